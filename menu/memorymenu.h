#pragma once
// The memory menu: replay an unlocked story scene or fight a boss again.
// Two pages behind a tab (scenes, bosses), each a list beside a wall of
// thumbnails; the scene page shows the collection percentage. An animated
// model stands behind the windows. A script can open it in a mode in which
// only one given scene may be picked.
#include <cstdint>
#include <vector>

#include "menu/diarylist.h"

class CZumoTab;
struct CObj;
struct MemoryEntry;

// A wall of thumbnails (its children holding a "THUMB" image each).
class CZumoMemoryContents : public CZumoWindowBase {
public:
    void BindChildren() override;
    void Draw(MenuCanvas& canvas) override;
    // Page 0: scenes, a locked thumbnail shows nothing; 1: bosses, every
    // thumbnail from the next texture of the layout.
    void SetUpThumbnails(int pageFlag);
    // The y of thumbnail i within the wall (0 when there is none).
    float ThumbnailY(int i) const;

    std::vector<CZumoWindowBase*> thumbs;
    int32_t page = 0;
    float offset = 0;  // the wall's scroll
};

// The percentage of scenes collected, drawn in digit sprites.
class CZumoMemoryCollectRatio : public CZumoWindowBase {
public:
    CZumoMemoryCollectRatio();
    void Draw(MenuCanvas& canvas) override;
    int32_t percent = 0;
};

class CZumoMemoryMenu : public CZumoWindowBase {
public:
    static constexpr int kSceneTab = 167, kBossTab = 168;

    CZumoMemoryMenu();
    void Destroy(int deep) override;
    void BindChildren() override;
    void Setup() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;

    // Only the entry whose unlock flag index is `required` may be decided.
    void SetScriptMode(int required);
    void ShowPage(int tabKey);
    // Scrolls the page's list to the entry; for an entry (0 or more) it is
    // selected and its thumbnail placed 190 units down the wall.
    void SelectEntry(int index);
    // The entry's position among the entries of its kind (its thumbnail).
    static int ThumbnailIndex(int index);
    // What a decided entry does; true when the menu closes.
    bool Decide(int index);

    CZumoDiaryListMenu* lists[2] = {};
    CZumoMemoryContents* walls[2] = {};
    CZumoWindowBase* message = nullptr;
    CZumoWindowBase* ratio = nullptr;
    CZumoTab* tab = nullptr;
    int32_t required = -1;
    int32_t selectedEntry = -1;
    int32_t page = 0;
    int32_t lastRowKey = -2;
    PendingHit pending;
    CObj* model = nullptr;  // "memback"
    float modelTime = 0, blend = 0;
};

// The boss items a challenge hands out and those it takes away.
void PrepareBossChallengeItems();

// Class ids 83..85 of the layout's class table.
bool IsMemoryMenuClass(int classId);
CZumoWindowBase* NewMemoryMenuWindow(int classId);
