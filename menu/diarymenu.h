#pragma once
// The diary: a row of tabs over six pages (story, quest, monster and
// material books, the manual and the record book). Only the page of the
// current tab is open; the tab and story shown last come back on the next
// opening. The tab control serves the request board, memory and map menus.
#include <cstdint>
#include <vector>

#include "menu/diarylist.h"

class AsyncRequest;
struct DiaryTables;
struct QuestEntry;
struct StoryEntry;
struct StoryMessage;
struct RecordEntry;
struct MonsterLibEntry;
struct MaterialLibEntry;

// The diary tables of the running game (null without one).
const DiaryTables* CurrentDiaryTables();

class CZumoTab : public CZumoWindowBase {
public:
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void SetOpen(int on, int instant, int deep) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;

    int SelectByKey(int key);
    void Next();
    void Prev();
    void SetTabEnabled(int key, int enabled);
    int GetCurrentKey() const;
    void SetShowDisabled(int flag) { showDisabled = flag; }
    void Reopen();

    std::vector<CZumoWindowBase*> tabs;
    std::vector<int32_t> keys;
    std::vector<int32_t> enabled;
    int32_t current = 0;
    int32_t showDisabled = 0;

private:
    void Step(int direction);
};

class CZumoStoryContents;
class CZumoQuestContents;

class CZumoStoryMenu : public CZumoWindowBase {
public:
    struct Entry {
        const StoryEntry* story;
        std::vector<const StoryMessage*> messages;  // by flag value, locked last
        int32_t listed;
    };
    CZumoStoryMenu();
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void SetOpen(int on, int instant, int deep) override;
    void SelectStory(int entry);
    // The entries in display order (built at construction from the flags).
    static std::vector<Entry> BuildIndex(const DiaryTables& d);

    std::vector<Entry> index;
    CZumoDiaryListMenu* list = nullptr;
    CZumoStoryContents* contents = nullptr;
    CZumoWindowBase* title = nullptr;
    CZumoWindowBase* scrollMsg = nullptr;
    int32_t current = 0;
};

class CZumoStoryContents : public CZumoDiaryContents {
public:
    // The unlocked leading lines of an entry, at least 10 rows.
    void BuildLines(int entryIndex, const CZumoStoryMenu::Entry* entry);
};

class CZumoQuestMenu : public CZumoWindowBase {
public:
    void Destroy(int deep) override;
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void SetOpen(int on, int instant, int deep) override;
    void SelectQuest(int quest);
    int RowCount() const { return list ? list->GetRowCount() : 0; }

    CZumoDiaryListMenu* list = nullptr;
    CZumoQuestContents* contents = nullptr;
    CZumoWindowBase *title = nullptr, *scrollMsg = nullptr, *completeMark = nullptr, *failureMark = nullptr;
    int32_t current = -1;
    std::vector<DiaryListRow> rows;
};

// The heading of a quest region: codes 1..6 name a region, anything else
// takes the heading of 7 ("others").
const char* QuestRegionHeading(int region);

class CZumoQuestContents : public CZumoDiaryContents {
public:
    CZumoQuestContents() { k5 = 0.2f; }
    void BuildLines(int quest, const DiaryTables* tables);
    bool ShowsScrollBar() const override { return lineCount > 10 && current >= 0; }
};

class CZumoMonsterContents;
class CZumoMaterialContents;
class CZumoDropMonsListMenu;
class CZumoAsyncLoadDraw;
class CZumoRecordContents;

// A picture file read in the background and faded in over 7 steps. Each
// request carries a sequence number (never 0..2): a read that completes for
// an older request is dropped. The texture goes through the deferred release.
struct DiaryPicture {
    DiaryPicture();
    ~DiaryPicture();
    DiaryPicture(const DiaryPicture&) = delete;
    DiaryPicture& operator=(const DiaryPicture&) = delete;
    // The texture of another picture: the held one is released.
    void Set(const char* pictureName);
    // path: the file to read (relative to the data root).
    void StartLoad(const char* path);
    // One step: the fade, the completed read, a new request when idle; false
    // when there is nothing to load.
    void Step(const char* path);
    void Release();

    char name[260] = {};
    int32_t textureSlot = -1, drawnSlot = -1;
    int32_t sequence = 0;
    int32_t fade = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    AsyncRequest* request = nullptr;
    int32_t inFlight = 0;  // sequence number of the running read, 0 none
};

class CZumoMonsterMenu : public CZumoWindowBase {
public:
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void SelectMonster(int key);
    int RowCount() const { return list ? list->GetRowCount() : 0; }

    CZumoDiaryListMenu* list = nullptr;
    CZumoMonsterContents* contents = nullptr;
    int32_t current = -1;
    std::vector<DiaryListRow> rows;
};

class CZumoMonsterContents : public CZumoWindowBase {
public:
    void DeletingDtor(int flags) override;
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;
    void SetMonster(int record, const DiaryTables* tables);

    int32_t current = -1;
    int32_t weakness = -1;
    DiaryPicture picture;  // "visual/topic/tp_SYMBOL.itp"
};

class CZumoMaterialMenu : public CZumoWindowBase {
public:
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void SetOpen(int on, int instant, int deep) override;
    void SelectMaterial(int key);
    int RowCount() const { return list ? list->GetRowCount() : 0; }

    CZumoDiaryListMenu* list = nullptr;
    CZumoMaterialContents* contents = nullptr;
    CZumoWindowBase *title = nullptr, *scrollMsg = nullptr;
    int32_t current = -1;
    int32_t longDrops = 0;
    std::vector<DiaryListRow> rows;
};

class CZumoMaterialContents : public CZumoDiaryContents {
public:
    CZumoMaterialContents() { k3 = 0.1f; }
    void Draw(MenuCanvas& canvas) override;
    void SetOpen(int on, int instant, int deep) override;
    // 0 nothing shown, 1 shown, 2 shown with a drop list of 5 or more.
    int SetMaterial(int record, const DiaryTables* tables);
    float LowestPosition() const override { return lowest; }
    bool Scrollable() const override { return scrollable != 0; }
    bool ShowsScrollBar() const override { return false; }
    void SetUpScroll();

    int32_t icon = -1;
    int32_t scrollable = 0;
    float lowest = 0;
};

class CZumoDropMonsListMenu : public CZumoWindowBase {
public:
    void BindChildren() override;
    void Draw(MenuCanvas& canvas) override;
    // 0 no dropper, 1 one to four, 2 five or more.
    int SetItem(int item, const DiaryTables* tables);

    struct Dropper {
        const char* name;
        int32_t known;
    };
    int32_t item = -1;
    CZumoWindowBase* back = nullptr;
    std::vector<Dropper> droppers;
};

// The manual's picture pane: "visual/vitatv/NAME.itp" when that file exists,
// else "visual/NAME.itp", drawn over the window's hit rectangle.
class CZumoAsyncLoadDraw : public CZumoWindowBase {
public:
    void DeletingDtor(int flags) override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;
    void SetPicture(int index, const char* name);
    void StartLoad();
    bool PicturePath(char* out, int size) const;

    int32_t current = -1;
    DiaryPicture picture;
};

class CZumoManualMenu : public CZumoWindowBase {
public:
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;

    CZumoDiaryListMenu* list = nullptr;
    CZumoAsyncLoadDraw* pane = nullptr;
    int32_t current = -1;
    std::vector<DiaryListRow> rows;
};

class CZumoRecordMenu : public CZumoWindowBase {
public:
    void BindChildren() override;
    CZumoRecordContents* contents = nullptr;
    int32_t shown = 0;
};

// The value text of a record row. The row's format text is checked against
// the values its kind passes: a format that does not fit is shown as it is.
void FormatRecordValue(char* out, int size, const RecordEntry& row);
// Whether a format takes exactly `count` values of these kinds ('d' an
// integer conversion, 's' a string) and nothing else but "%%".
bool RecordFormatFits(const char* format, const char* kinds);

class CZumoRecordContents : public CZumoDiaryContents {
public:
    void BuildLines(int count, const DiaryTables* tables);
};

class CZumoDiaryTopMenu : public CZumoWindowBase {
public:
    void Setup() override;
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void SelectPage(int key, int story);
    void HandleExit(int event);

    CZumoTab* tab = nullptr;
    CZumoWindowBase* pages[6] = {};
    PendingHit pending;
    int32_t shownKey = 0;
};

// Tab keys of the diary's pages.
enum DiaryTabKey : int {
    kDiaryStoryTab = 146,
    kDiaryQuestTab = 147,
    kDiaryMonsterTab = 148,
    kDiaryMaterialTab = 149,
    kDiaryManualTab = 150,
    kDiaryRecordTab = 151,
};

// The diary's classes by layout class id (53..69); null for other ids.
bool IsDiaryMenuClass(int classId);
CZumoWindowBase* NewDiaryMenuWindow(int classId);
