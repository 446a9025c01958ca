#pragma once
// The scrolling list of the diary books, the request board and the memory
// menu: up to 1,000 rows of a label with an optional badge, grouped under
// headings that stay pinned at the top while their section scrolls. Ten
// recycled row windows show the rows; each heading row has a window of its
// own. Also the contents pane the books share: text lines built from a
// template block of the layout table and scrolled with inertia.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "menu/menuwindows.h"

struct DiaryListRow {
    int32_t key = -1;  // the owner's index of the entry, -1 none
    const char* label = "";
    int32_t heading = 0;
    int32_t badgeFlag = 0;  // game flag of the badge, 0 none
    int32_t isNew = 0;
};

// The button a menu's hit test took this frame, acted on by its update.
struct PendingHit {
    int32_t id = -1, event = 0;
    CZumoWindowBase* window = nullptr;
    // The base hit test of w; a hit of this frame's gesture is kept.
    CZumoWindowBase* Test(CZumoWindowBase* w, int key, int gesture, int phase, int value);
    void Set(int elementId, int ev, CZumoWindowBase* win) { id = elementId, event = ev, window = win; }
    void Clear() { Set(-1, 0, nullptr); }
};

// A window's descendant of that name (null for a null window or none).
CZumoWindowBase* ChildNamed(const CZumoWindowBase* w, const char* name);
template <class T>
T* ChildNamedAs(const CZumoWindowBase* w, const char* name) {
    return dynamic_cast<T*>(ChildNamed(w, name));
}

// The value of a game flag of the running field (0 without one).
int32_t DiaryFlag(int flag);

class CZumoDiaryListBtn : public CZumoWindowBase {
public:
    void BindChildren() override;
    void Draw(MenuCanvas& canvas) override;
    virtual void DrawEntry(MenuCanvas& canvas, float x, float y, float alpha, float m);
    void SetEntry(int key, const char* label, int headingStyle, int badgeFlag, int isNew);
    // Key -1, no label, no badge, hidden.
    void Empty();

    CZumoWindowBase* button = nullptr;  // "DIARYLISTBTN"
    int32_t key = -1;
    const char* label = "";
    int32_t slot = 0;
    int32_t hidden = 0;
    int32_t headingStyle = 0;
    int32_t badge = -1;  // -1 none, 0 new, 3 failed, 99 completed
    int32_t row = -1;    // heading windows: their row
};

class CZumoDiaryListMenu : public CZumoWindowBase {
public:
    static constexpr int kMaxRows = 1000;
    static constexpr int kMaxHeadings = 32;
    static constexpr int kSlots = 10;
    static constexpr float kPitch = 48.0f;

    CZumoDiaryListMenu();
    void Destroy(int deep) override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void CursorInput() override;

    // Replaces the rows; the old row and heading windows are destroyed first.
    void SetRows(const DiaryListRow* rows, int count);
    CZumoDiaryListBtn* ScrollTo(int row, int jump);
    CZumoDiaryListBtn* SelectByKey(int key, int jump);
    int GetCurrentKey() const;
    int GetCurrentRow() const;
    int GetRowCount() const { return rowCount; }
    // Lays the windows out for the scroll position; the row of slot 0.
    int RefreshButtons();
    int Kind() const { return info.fixedPitch; }
    CZumoDiaryListBtn* RowWindow(int slot) const;
    // The row of the cursor (top + slot - 2).
    int CursorRow() const { return topRow + cursorSlot - 2; }

    float scroll = 0, speed = 0;
    int32_t cursorSlot = 2;
    int32_t topRow = 0;
    int32_t rowCount = 0;
    std::vector<DiaryListRow> rows;
    int32_t pendingKey = -1, pendingEvent = 0;
    int32_t decidedRow = -1, decidedKey = -1;
    int32_t headingCount = 0;

private:
    int SelectedKey() const;
    // Moves the focus to the row window w (null clears it).
    void Select(CZumoWindowBase* w);
    bool FirstHeadingPinned() const;
    bool IsHeadingRow(int row) const { return row >= 0 && row < rowCount && rows[static_cast<size_t>(row)].heading; }
    // Keeps slot and top within their bounds (scrolling as needed).
    void Normalise(int lowest);
    void PlaceCursorOnRow(int row, int lowest);
    int lastPrevKey = -1;
};

// A contents pane of text lines made from a template block: line i holds
// the template's elements named with the line number, 36 units further down.
class CZumoDiaryContents : public CZumoWindowBase {
public:
    static constexpr float kLinePitch = 36.0f;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;

    // Destroys the children and builds `lines` lines of the template (text
    // elements take text(i), "" for lines without one). Nothing while the
    // pane is closed and closing.
    template <class TextOf>
    bool BuildLines(const char* templateName, int lines, TextOf text);
    // The destroying half of a rebuild; false while closed and closing.
    bool ClearLines();
    // Appends the elements of a template block as children at line `line`
    // (each bound, closed, then opened: at once when the pane was filled
    // before the rebuild, else animated; alpha 0).
    struct Made {
        CZumoWindowBase* window;
        int kind;          // the element kind of the template row
        const char* name;  // the template row's name, without the line number
    };
    std::vector<Made> AddTemplate(const char* templateName, int line, bool wasFilled);
    // The lowest scroll position and whether the pane scrolls.
    virtual float LowestPosition() const;
    virtual bool Scrollable() const { return lineCount > 10; }
    virtual bool ShowsScrollBar() const { return lineCount > 10; }

    int32_t current = -1;
    int32_t lineCount = 0;
    float position = 0, speed = 0;
    float k5 = 0.15f, k3 = 0.2f;
    int32_t hadChildren = 0;
};

template <class TextOf>
bool CZumoDiaryContents::BuildLines(const char* templateName, int lines, TextOf text) {
    const int before = childCount;
    if (!ClearLines()) return false;
    for (int i = 0; i < lines; ++i)
        for (const Made& e : AddTemplate(templateName, i, before > 0))
            if (e.kind == 6) {
                const char* t = text(i);
                e.window->SetText(t ? t : "");
            }
    lineCount = lines;
    position = speed = 0;
    return true;
}

// The game's layout (the one a test set through the menu game first).
const struct MenuLayout* DiaryLayout();
