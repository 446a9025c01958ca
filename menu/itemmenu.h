#pragma once
// The item menu: a tab over three pages (tools, magic items, inventory), a
// caption and two exit buttons. The inventory is a grid of every item kind,
// ten cells a row, grouped under headers with the owned counts.
#include <cstdint>
#include <vector>

#include "menu/diarylist.h"

class CZumoTab;
class CZumoItemCaption;
class CZumoItemListMenu;
class GameMain;

// Page keys of the item menu's tab.
enum ItemMenuPage : int { kItemUsePage = 156, kItemMagicPage = 157, kItemInventoryPage = 158 };

class CZumoItemMenuTop : public CZumoWindowBase {
public:
    void Setup() override;
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void ShowPage(int key);
    void HandleExit(int event);
    // The use page is choosing the member for its item.
    bool SelectingMember() const;

    CZumoTab* tab = nullptr;
    CZumoWindowBase *usePage = nullptr, *magicPage = nullptr, *inventory = nullptr;
    CZumoItemCaption* caption = nullptr;
    PendingHit pending;
    int32_t shownKey = -1;
};

// The tools page: owned tools in the display order; a decided one picks the
// member it is used on from the party list.
class CZumoUseItemMenu : public CZumoWindowBase {
public:
    static constexpr int kFirstMemberId = 112;

    void BindChildren() override;
    void SetOpen(int on, int instant, int deep) override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;

    // Owned tools among the first 1,000 of the display order.
    static int ListTools(GameMain& gm, int32_t* out, int capacity);
    void BuildList();
    void SelectMember();
    void ReturnToList();
    // Uses the item on the member (character index 0..5); 1 when used.
    int UseOn(int character);

    int32_t state = -1;  // -1 closed, 0 item list, 1 member selection
    int32_t item = -1;
    int32_t lastMember = -1;
    PendingHit pending;
    CZumoItemListMenu* list = nullptr;
    CZumoWindowBase *charas = nullptr, *itemBtn = nullptr, *helpBelt = nullptr;
    CZumoItemCaption* caption = nullptr;
    CZumoTab* tab = nullptr;

private:
    CZumoWindowBase* MemberWindow(int place) const;
    int MemberOf(const CZumoWindowBase* w) const;
    void PlaceMembers();
};

// A magic item's button: its name and icon, grey while none is owned, and
// the in-use mark while its effect is the field's.
class CZumoMagicItemBtn : public CZumoWindowBase {
public:
    void Draw(MenuCanvas& canvas) override;
    int32_t item = -1;
};

class CZumoMagicItemMenu : public CZumoWindowBase {
public:
    static constexpr int kButtons = 8;
    static constexpr int kFirstButtonId = 159;

    void BindChildren() override;
    void Setup() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;

    // The item each button shows (-1 none) and whether it can be used: a
    // magic item ever obtained shows its last owned stronger version (same
    // effect key), else itself while owned.
    static void AssignButtons(GameMain& gm, int32_t items[kButtons], int32_t usable[kButtons]);
    void Refresh();
    int FocusedIndex() const;

    CZumoMagicItemBtn* buttons[kButtons] = {};
    int32_t items[kButtons] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t usable[kButtons] = {};
    int32_t focused = -1;
    PendingHit pending;
    CZumoItemCaption* caption = nullptr;
};

// The effect key of an item (its attribute 45; -1 without).
int MagicEffectKey(GameMain& gm, int item);

// One grid cell: an item kind's icon and owned count (-1 not obtained, -2 none).
class CZumoInventoryListBtn : public CZumoWindowBase {
public:
    void Draw(MenuCanvas& canvas) override;
    int32_t item = -2;
};

// A group's header: its name and "obtained / kinds".
class CZumoGroupInvBtn : public CZumoWindowBase {
public:
    void SetGroup(const char* name, int obtained, int kinds);
};

class CZumoInventoryMenu : public CZumoWindowBase {
public:
    static constexpr int kColumns = 10;
    static constexpr int kButtons = 70;
    static constexpr float kPitch = 80.0f;

    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void CursorInput() override;

    // The cells of the groups: header rows and fillers are -2, kinds not
    // obtained -1. groups: per shown group its first row.
    struct Group {
        int32_t index;
        int32_t headerRow;
        int32_t rows;
        int32_t obtained, kinds;
    };
    static void BuildCells(const std::vector<int>& totals, const std::vector<int>& obtained,
                           const std::vector<int>& ids, std::vector<int32_t>& cells, std::vector<Group>& groups);
    void Rebuild();
    // Lays the buttons out for the scroll position.
    void Layout();
    void ShowCaption(int item);
    int Rows() const { return static_cast<int>(cells.size()) / kColumns; }

    std::vector<int32_t> cells;
    std::vector<Group> groups;
    int32_t selected = 0;
    int32_t firstRow = 0;
    float scroll = 0, velocity = 0;
    float extent = 0;
    int32_t pendingKey = -1;
    CZumoItemCaption* caption = nullptr;
};

bool IsItemMenuClass(int classId);
CZumoWindowBase* NewItemMenuWindow(int classId);
