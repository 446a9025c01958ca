// The item menu's top window and its inventory grid.
#include "menu/itemmenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/playrecords.h"
#include "menu/diarymenu.h"
#include "menu/listrows.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"

namespace {

// Game text (code page 936): "key items".
constexpr const char* kKeyItems = "\xd6\xd8\xd2\xaa\xce\xef\xc6\xb7";
constexpr int kFlagNoInventory = 446;
constexpr int kFirstCellId = 38;

GameMain* ItemField() { return FindCurrentGameMain(); }

CGame* ItemGame() { return MenuGame() ? MenuGame() : CurrentGame(); }

}  // namespace

// ---------------------------------------------------------------- top

void CZumoItemMenuTop::BindChildren() {
    CZumoWindowBase::BindChildren();
    tab = dynamic_cast<CZumoTab*>(ChildNamed(this, "TAB"));
    usePage = ChildNamed(this, "USEITEM");
    magicPage = ChildNamed(this, "MAGICITEM");
    inventory = ChildNamed(this, "INVENTORY");
    caption = dynamic_cast<CZumoItemCaption*>(ChildNamed(this, "ITEMCAPTION"));
    if (auto* inv = dynamic_cast<CZumoInventoryMenu*>(inventory)) inv->caption = caption;
}

void CZumoItemMenuTop::Setup() {
    CZumoWindowBase::Setup();
    GameMain* gm = ItemField();
    int key = gm && gm->menuFirstPage ? gm->menuFirstPage : kItemUsePage;
    if (gm && gm->GetFlag(kFlagNoInventory) != 0) {
        if (tab) tab->SetTabEnabled(kItemInventoryPage, 0);
        if (key == kItemInventoryPage) key = kItemUsePage;
    }
    if (tab) tab->SelectByKey(key);
    ShowPage(key);
}

void CZumoItemMenuTop::ShowPage(int key) {
    if (key == -1) key = kItemUsePage;
    for (CZumoWindowBase* p : {usePage, magicPage, inventory})
        if (p) p->SetOpen(0, 0, 1);
    CZumoWindowBase* page = usePage;
    if (key == kItemMagicPage) page = magicPage;
    else if (key == kItemInventoryPage) page = inventory;
    else key = kItemUsePage;
    if (page) page->SetOpen(1, 0, 1);
    if (caption && key != kItemInventoryPage) caption->mode = 0;
    shownKey = key;
    if (GameMain* gm = ItemField()) gm->menuFirstPage = key;
}

CZumoWindowBase* CZumoItemMenuTop::HitTest(int key, int gesture, int phase, int value) {
    return pending.Test(this, key, gesture, phase, value);
}

int CZumoItemMenuTop::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                             int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    if (!(MenuFieldFlags() & 8)) {
        if (MenuPressed(kBtnCancel) || MenuPressed(kBtnItemMenu) == 1) {
            pending.Set(1, 3, ChildNamed(this, "EXITBTN1"));
        } else if (!MenuPointerMode() && tab && tab->CanInput()) {
            if (MenuPressed(5)) tab->Next();
            else if (MenuPressed(4)) tab->Prev();
        }
    }
    if (pending.id == 1) HandleExit(pending.event);
    else if (tab && tab->GetCurrentKey() != shownKey) ShowPage(tab->GetCurrentKey());
    if (CZumoWindowBase* b = ChildNamed(this, "EXITBTN2")) b->SetOpen(0, 1, 1);
    TickChildTimers(1);
    pending.Clear();
    return 0;
}

void CZumoItemMenuTop::HandleExit(int event) {
    CZumoWindowBase* b = pending.window ? pending.window : ChildNamed(this, "EXITBTN1");
    if (b && b->CanInput()) b->SetFocus(1, 0);
    if (event != 3) return;
    MenuPlaySE(1);
    RequestClose();
}

// ---------------------------------------------------------------- inventory

void CZumoInventoryMenu::BuildCells(const std::vector<int>& totals, const std::vector<int>& obtained,
                                    const std::vector<int>& ids, std::vector<int32_t>& out, std::vector<Group>& groups) {
    out.clear();
    groups.clear();
    size_t next = 0;
    const int n = static_cast<int>(totals.size());
    for (int g = 0; g < n; ++g) {
        const int kinds = totals[static_cast<size_t>(g)];
        const bool shown = obtained[static_cast<size_t>(g)] > 0 || g == n - 1;
        if (shown) {
            Group grp{g, static_cast<int32_t>(out.size()) / kColumns, 0, obtained[static_cast<size_t>(g)], kinds};
            out.insert(out.end(), kColumns, -2);
            for (int k = 0; k < kinds; ++k) {
                const size_t i = next + static_cast<size_t>(k);
                out.push_back(i < ids.size() ? ids[i] : -1);
            }
            while (out.size() % kColumns) out.push_back(-2);
            grp.rows = static_cast<int32_t>(out.size()) / kColumns - grp.headerRow;
            groups.push_back(grp);
        }
        next += static_cast<size_t>(std::max(kinds, 0));
    }
}

void CZumoInventoryMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    Rebuild();
}

void CZumoInventoryMenu::Rebuild() {
    const CGame* g = ItemGame();
    const int groupCount = g ? static_cast<int>(g->tables.invLists.size()) + 1 : 1;
    std::vector<int> totals(static_cast<size_t>(groupCount) + 1, 0), obtained(totals.size(), 0);
    std::vector<int> ids(2048, -1);
    int shown = 0, idCount = 0;
    PlayRecords::GetListRate(totals.data(), obtained.data(), &shown, ids.data(), &idCount);
    totals.resize(static_cast<size_t>(groupCount));
    obtained.resize(static_cast<size_t>(groupCount));
    ids.resize(static_cast<size_t>(std::clamp(idCount, 0, 2048)));
    BuildCells(totals, obtained, ids, cells, groups);

    for (int i = 0; i < childCount; ++i)
        if (CZumoWindowBase* c = children[i]) {
            DestroyMenuWindowTree(c, 1);
            children[i] = nullptr;
        }
    selectedChild = nullptr;
    const MenuLayout* layout = DiaryLayout();
    SetChildCount(kButtons + static_cast<int>(groups.size()));
    for (int i = 0; i < kButtons && layout; ++i) {
        CZumoWindowBase* w = CreateMenuWindow(*layout, "INVLISTBTNMENU", 5.0f + kPitch * static_cast<float>(i % kColumns),
                                              kPitch * static_cast<float>(i / kColumns) - 42.0f, nullptr, nullptr);
        if (!w) continue;
        SetChild(i, w);
        w->info.elementId = kFirstCellId + i;
        w->info.selectable = 1;
        w->info.hitLeft = w->info.hitTop = 0;
        w->info.hitRight = w->info.hitBottom = 96;
        w->info.width = w->info.height = 96;
        w->info.flags |= 6;
        w->OnCreate();
    }
    const int last = g ? static_cast<int>(g->tables.invLists.size()) : 0;
    for (size_t h = 0; h < groups.size() && layout; ++h) {
        CZumoWindowBase* w = CreateMenuWindow(*layout, "GROUPINVBTNMENU", 0,
                                              kPitch * static_cast<float>(groups[h].headerRow), nullptr, nullptr);
        if (!w) continue;
        SetChild(kButtons + static_cast<int>(h), w);
        w->info.flags |= 6;
        const char* name = groups[h].index < last ? g->tables.invLists[static_cast<size_t>(groups[h].index)].name
                                                  : kKeyItems;
        if (auto* b = dynamic_cast<CZumoGroupInvBtn*>(w)) b->SetGroup(name, groups[h].obtained, groups[h].kinds);
    }
    if (IsOpen())
        for (int i = 0; i < childCount; ++i)
            if (children[i]) children[i]->SetOpen(1, 1, 1);
    extent = std::max(0.0f, kPitch * static_cast<float>(Rows()) - 560.0f);
    selected = 0;
    while (selected < static_cast<int>(cells.size()) && cells[static_cast<size_t>(selected)] == -2) ++selected;
    scroll = velocity = 0;
    firstRow = 0;
    Layout();
}

void CZumoInventoryMenu::Layout() {
    firstRow = -static_cast<int>(std::trunc((scroll - 82.0f) / kPitch)) - 1;
    for (int i = 0; i < kButtons && i < childCount; ++i) {
        auto* b = dynamic_cast<CZumoInventoryListBtn*>(children[i]);
        if (!b) continue;
        const int row = firstRow + i / kColumns, cell = row * kColumns + i % kColumns;
        b->item = row >= 0 && cell < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(cell)] : -2;
        b->info.y = kPitch * static_cast<float>(row) + scroll - 42.0f;
        if (cell == selected && selectedChild != b) {
            if (selectedChild) selectedChild->SetFocus(0, 0);
            selectedChild = b;
            b->SetFocus(1, 0);
            cursorShown = 1;
        }
    }
    for (size_t h = 0; h < groups.size(); ++h)
        if (CZumoWindowBase* w = GetChild(kButtons + static_cast<int>(h)))
            w->info.y = kPitch * static_cast<float>(groups[h].headerRow) + scroll;
}

void CZumoInventoryMenu::ShowCaption(int item) {
    if (!caption) return;
    if (item < 0) caption->mode = 0;
    else caption->SetItem(item);
}

void CZumoInventoryMenu::CursorInput() {
    if (MenuPointerMode()) {
        if (!selectedChild) selectedChild = FirstSelectable();
        return;
    }
    const int n = static_cast<int>(cells.size());
    if (n == 0) return;
    const int rows = Rows();
    auto cell = [&](int i) { return i >= 0 && i < n ? cells[static_cast<size_t>(i)] : -2; };
    auto rowUsable = [&](int r) {
        for (int c = 0; c < kColumns; ++c)
            if (cell(r * kColumns + c) != -2) return true;
        return false;
    };
    const int before = selected;
    int row = selected / kColumns, col = selected % kColumns;
    auto settleLeft = [&](int r, int c) {
        while (c > 0 && cell(r * kColumns + c) == -2) --c;
        return r * kColumns + c;
    };
    if (MenuPressedWithStick(kBtnUp) || MenuPressedWithStick(kBtnDown)) {
        const int step = MenuPressedWithStick(kBtnUp) ? -1 : 1;
        int r = row;
        for (int guard = 0; guard < rows; ++guard) {
            r = (r + step + rows) % rows;
            if (rowUsable(r)) break;
        }
        selected = settleLeft(r, col);
    } else if (MenuPressedWithStick(kBtnRight)) {
        const int next = selected + 1;
        selected = col + 1 >= kColumns || cell(next) == -2 ? row * kColumns : next;
    } else if (MenuPressedWithStick(kBtnLeft)) {
        if (col == 0) {
            int c = kColumns - 1;
            while (c > 0 && cell(row * kColumns + c) == -2) --c;
            selected = row * kColumns + c;
        } else {
            selected = selected - 1;
        }
    }
    if (selected != before) {
        ShowCaption(cell(selected));
        MenuPlaySE(2);
    }
    row = selected / kColumns;
    if (row < firstRow + 1) firstRow = row - 1;
    else if (row - firstRow >= 4) firstRow = row - 3;
    firstRow = std::max(firstRow, 0);
}

CZumoWindowBase* CZumoInventoryMenu::HitTest(int key, int gesture, int phase, int value) {
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    if (!hit || !MenuHitFollowsConvention(key, value)) return hit;
    CZumoWindowBase* w = hit;
    while (w && w->parent != this) w = w->parent;
    const auto* b = dynamic_cast<const CZumoInventoryListBtn*>(w);
    if (b && b->alpha >= 0.75f && b->item != -2) pendingKey = b->info.elementId;
    return hit;
}

int CZumoInventoryMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                               int ignored) {
    if (updated) return 0;
    Layout();
    if (MenuPointerMode()) {
        const TouchInput* t = MenuTouch();
        if (t && t->GetDragState() && cells.size() > 69) {
            float dx = 0, dy = 0;
            t->GetDragDelta(&dx, &dy);
            velocity = dy * 2.0f * 0.7f + velocity * 0.3f;
        }
    } else {
        const float target = -kPitch * static_cast<float>(firstRow);
        const float d = target - scroll;
        if (d != 0) {
            float step = 0.3f * d;
            if (std::fabs(step) < 0.1f) step = d > 0 ? 0.1f : -0.1f;
            if (std::fabs(step) >= std::fabs(d)) scroll = target, velocity = 0;
            else scroll += step;
        }
    }
    scroll += velocity;
    velocity *= 0.9f;
    const float lowest = -extent - 42.0f;
    if (scroll > 0) {
        velocity = 0.5f * (velocity - 0.2f * scroll);
        if (scroll < 0.1f) scroll = 0, velocity = 0;
    } else if (scroll < lowest) {
        velocity = 0.5f * (velocity - 0.2f * (scroll - lowest));
        if (scroll - lowest > -0.1f) scroll = lowest, velocity = 0;
    }
    if (pendingKey >= kFirstCellId && pendingKey < kFirstCellId + kButtons) {
        auto* b = dynamic_cast<CZumoInventoryListBtn*>(GetChild(pendingKey - kFirstCellId));
        if (b && b->CanInput()) {
            if (selectedChild && selectedChild != b) selectedChild->SetFocus(0, 0);
            selectedChild = b;
            b->SetFocus(1, 0);
            ShowCaption(b->item);
            selected = (firstRow + (pendingKey - kFirstCellId) / kColumns) * kColumns + (pendingKey - kFirstCellId) % kColumns;
        }
    }
    pendingKey = -1;
    return CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
}

void CZumoInventoryMenu::Draw(MenuCanvas& canvas) {
    const int wasUpdated = updated;
    CZumoWindowBase::Draw(canvas);
    const float total = kPitch * static_cast<float>(Rows());
    if (wasUpdated && extent > 0 && total > 0)
        DrawScrollBar(canvas, rect[0] + 863, rect[1], 352, alpha, -scroll / total, (560.0f - scroll) / total);
}

void CZumoInventoryListBtn::Draw(MenuCanvas& canvas) {
    const int wasUpdated = updated;
    if (item == -2) {
        ClearUpdated();
        return;
    }
    CZumoWindowBase::Draw(canvas);
    GameMain* gm = ItemField();
    if (!wasUpdated || item < 0 || !gm) return;
    const auto* row = static_cast<const ItemData*>(gm->GetItemData(item));
    if (!row) return;
    const int owned = gm->GetItemCount(item);
    const uint32_t grey = 0xFF7F7F7Fu;
    gm->DrawIcon(row->icon, rect[0] + 16, rect[1] + 16, alpha, 4.0f, owned > 0 ? color : MenuModulate(color, grey));
    char text[16];
    std::snprintf(text, sizeof text, "%d", owned);
    int w = 0;
    canvas.MeasureText(text, 18, 1.0f, &w, nullptr);
    const uint32_t colour = owned <= 0 ? grey : gm->GetItemRoomLeft(item) <= 0 ? 0xFFFFFF7Fu : 0xFFFFFFFFu;
    canvas.Text(static_cast<int>(rect[0] + 80) - w, static_cast<int>(rect[1] + 62), text, 18, alpha, 1.0f,
                MenuModulate(colour, color), 0);
}

void CZumoGroupInvBtn::SetGroup(const char* name, int got, int kinds) {
    if (CZumoWindowBase* n = ChildNamed(this, "GROUPNAME")) n->SetText(name);
    char text[32];
    std::snprintf(text, sizeof text, "%2d / %d", got, kinds);
    if (CZumoWindowBase* c = ChildNamed(this, "GROUPNUM")) c->SetText(text);
}

// ---------------------------------------------------------------- class table

bool IsItemMenuClass(int classId) {
    return classId == 74 || classId == 79 || classId == 80 || classId == 81;
}

CZumoWindowBase* NewItemMenuWindow(int classId) {
    switch (classId) {
    case 74: return NewMenuWindow<CZumoItemMenuTop>();
    case 79: return NewMenuWindow<CZumoInventoryMenu>();
    case 80: return NewMenuWindow<CZumoInventoryListBtn>();
    case 81: return NewMenuWindow<CZumoGroupInvBtn>();
    default: return nullptr;
    }
}
