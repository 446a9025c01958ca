// The scrolling item and skill list.
#include "menu/itemlist.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/padstate.h"
#include "app/touchinput.h"
#include "menu/equipmenu.h"
#include "menu/listbtn.h"
#include "menu/listrows.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"

namespace {

// Game text (code page 936): no items, no skills.
constexpr const char* kNoItems = "\xc3\xbb\xd3\xd0\xce\xef\xc6\xb7\xa1\xa3";
constexpr const char* kNoSkills = "\xc3\xbb\xd3\xd0\xbc\xbc\xc4\xdc\xa1\xa3";

CZumoListBtn* ItemListRow(const CZumoWindowBase* list, int i) {
    return dynamic_cast<CZumoListBtn*>(list->GetChild(i));
}

}  // namespace

CZumoItemListMenu::CZumoItemListMenu() {
    std::fill(std::begin(ids), std::end(ids), -1);
    std::fill(std::begin(values), std::end(values), 0);
}

void CZumoItemListMenu::DeletingDtor(int flags) {
    subData.clear();
    subData.shrink_to_fit();
    CZumoWindowBase::DeletingDtor(flags);
}

void CZumoItemListMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    // The layout's fixedPitch selects the kind of list: 1 makes skill rows, other values item
    // rows, and 2 is also passed on to each row.
    const int kind = info.fixedPitch;
    listKind = kind == 1 ? 1 : 0;
    const char* rowName = listKind ? "SKILLLISTBTNMENU" : "ITEMLISTBTNMENU";
    const char* buttonName = listKind ? "SKILLLISTBTN" : "ITEMLISTBTN";
    if (childCount < kRowWindows) SetChildCount(kRowWindows);
    // Tested again because SetChildCount may not have reached the wanted number; without the
    // windows no row is made.
    if (childCount < kRowWindows) return;
    for (int i = 0; i < kRowWindows; ++i) {
        CZumoWindowBase* row = CreateMenuWindow(rowName, 0.0f, kRowPitch * static_cast<float>(i));
        SetChild(i, row);
        if (!row) continue;
        const CZumoWindowBase* button = row->FindChildByName(buttonName, MenuNameHash(buttonName));
        if (!button) continue;
        if (kind == 2) row->info.fixedPitch = 2;
        // The row takes the size of the button inside it, so that hits cover just the visible
        // button.
        row->info.width = button->info.width;
        row->info.height = button->info.height;
        row->info.hitLeft = 0;
        row->info.hitTop = 0;
        row->info.hitRight = button->info.width;
        row->info.hitBottom = button->info.height;
        row->info.shiftX = row->info.shiftY = 0;
        row->info.elementId = kFirstRowId + i;
        row->info.selectable = 1;
        row->OnCreate();
        row->info.focusEffects = 3;
        row->info.inputEffects = 1;
        row->info.flags = 3;
        // The row remembers its window number, from which CursorInput finds the cursor in pointer
        // mode.
        if (auto* r = dynamic_cast<CZumoListBtn*>(row)) r->SetUserInt1(i);
    }
}

void CZumoItemListMenu::ClearEntries() {
    position = velocity = 0;
    top = 0;
    // Windows 2 to 5 are the four visible places, with spare windows around them for scrolling.
    // The entry under the cursor is therefore top + cursor - 2, a rule the whole class relies on.
    cursor = 2;
    count = 0;
    std::fill(std::begin(ids), std::end(ids), -1);
    std::fill(std::begin(values), std::end(values), 0);
    decidedElement = -1;
    decidedEvent = 0;
    decidedRow = -1;
    decidedId = -1;
    decidedValue = 0;
    subData.clear();
}

void CZumoItemListMenu::SetItems(const int32_t* newIds, const int32_t* newValues, int n, const void* sub,
                                 int subSize) {
    // Clearing comes first, so the pointers given must not lead into this list's own arrays. Null
    // ids then leave -1 and null values leave 0. The extra data is copied and need not outlive the
    // call.
    ClearEntries();
    n = std::clamp(n, 0, kMaxEntries);
    count = n;
    if (sub && subSize > 0) {
        const auto* p = static_cast<const uint8_t*>(sub);
        subData.assign(p, p + subSize);
    }
    if (newIds) std::copy(newIds, newIds + n, ids);
    if (newValues) std::copy(newValues, newValues + n, values);
}

void CZumoItemListMenu::BuildEquipList(GameMain& gm, int member, int type, int excludedIcon) {
    std::vector<int32_t> list;
    BuildEquipEntries(gm, member, type, excludedIcon, list);
    SetItems(list.data(), nullptr, static_cast<int>(list.size()), nullptr, 0);
}

// Hands the entries out to the row windows for the present scroll position and returns the entry
// number of window 0, which is negative near the top. With b = -3, window 2 shows entry 3 and the
// result is 1.
int CZumoItemListMenu::RefreshRows() {
    const int b = static_cast<int>((position - 40.0f) / kRowPitch);
    const void* sub = subData.empty() ? nullptr : subData.data();
    const int subSize = static_cast<int>(subData.size());
    for (int i = 0; i < kRowWindows; ++i) {
        CZumoListBtn* row = ItemListRow(this, i);
        if (!row) continue;
        const int e = i - b - 2;
        if (e < 0 || e >= count) {
            const int32_t none = -1;
            row->SetEntry(&none, 0, sub, subSize);
            // Marks the window as empty, so that HitTest does not accept it.
            row->SetUserInt2(1);
        } else {
            row->SetEntry(&ids[e], values[e], sub, subSize);
            row->SetUserInt2(0);
        }
        // The height follows the entry and not the window, so a window that takes over another
        // entry lands in the right place.
        row->info.y = position + static_cast<float>(e) * kRowPitch;
    }
    return -b - 2;
}

void CZumoItemListMenu::PlaceCursor(int index, int instant) {
    // The first four entries leave the list at the top; later ones go to the lowest visible place.
    // Index 6 gives top 3 and cursor 5.
    top = index >= 4 ? index - 3 : 0;
    cursor = index - top + 2;
    const float kept = position;
    position = static_cast<float>(top) * -kRowPitch;
    // The rows are filled for the final position, so that the selected window already holds its
    // entry. Without instant the old position is then put back, and Update glides to the new one.
    RefreshRows();
    if (CZumoWindowBase* row = GetChild(cursor)) selectedChild = row;
    if (instant) velocity = 0;
    else position = kept;
}

// The first entry with this id wins; an unknown id leaves the cursor where it is.
void CZumoItemListMenu::SelectItem(int id, int instant) {
    for (int i = 0; i < count; ++i)
        if (ids[i] == id) {
            PlaceCursor(i, instant);
            return;
        }
}

void CZumoItemListMenu::SelectIndex(int index, int instant) { PlaceCursor(std::clamp(index, 0, count), instant); }

int CZumoItemListMenu::GetCursorIndex() const {
    const CZumoWindowBase* row = GetChild(cursor);
    // A row without focus counts as no cursor, which lets the equipment menu clear its panels.
    return row && row->IsFocused() ? top + cursor - 2 : -1;
}

int CZumoItemListMenu::GetCursorItem() const {
    const int index = GetCursorIndex();
    return index >= 0 && index < kMaxEntries ? ids[index] : -1;
}

int CZumoItemListMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated || !created) return CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    // 1.
    const int r = RefreshRows();
    // 2.
    if (CanInput()) {
        if (MenuPointerMode()) {
            // While the pointer scrolls, top follows the position. Pulled below its upper end the
            // list would give a negative number, hence the limit.
            top = std::max(r + 2, 0);
            const TouchInput* t = MenuTouch();
            if (t && t->GetDragState() && count > 4) {
                float sx = 0, sy = 0, dx = 0, dy = 0;
                t->GetDragStart(&sx, &sy);
                t->GetDragDelta(&dx, &dy);
                sx /= kTouchUnitsPerScreenUnit;
                sy /= kTouchUnitsPerScreenUnit;
                const float left = rect[0] + info.hitLeft, topEdge = rect[1] + info.hitTop;
                const float right = rect[0] + info.hitRight, bottom = rect[1] + info.hitBottom;
                // The start of the drag decides, so a drag that began elsewhere does not scroll
                // the list. The new speed is 70 percent of twice the movement and 30 percent of
                // the old speed: from rest, dy = 10 gives 14.
                if (sx > left && sx < right && sy > topEdge && sy < bottom)
                    velocity = dy * 2.0f * 0.7f + velocity * 0.3f;
            }
        } else {
            // Only the first tick of a press decides, so holding the button does not decide again
            // and again.
            if (MenuPressed(kBtnConfirm) == 1 && selectedChild) {
                decidedElement = selectedChild->info.elementId;
                decidedEvent = 3;
            }
            const float target = static_cast<float>(top) * -kRowPitch;
            // Each update covers 30 percent of the way that is left: 100 units away means a step
            // of 30. Steps are at least 0.1 long, as otherwise the approach would go on in ever
            // smaller ones.
            float step = (target - position) * 0.3f;
            if (step != 0 && std::fabs(step) < 0.1f) step = step > 0 ? 0.1f : -0.1f;
            const float next = position + velocity + step;
            // Reaching or crossing the target snaps to it and stops, so the list does not swing
            // around its place.
            const bool passes = (step > 0 && next >= target) || (step < 0 && next <= target);
            if (passes) {
                position = target;
                velocity = 0;
            } else if (step != 0) {
                velocity = step;
            }
        }
    }
    // 3.
    if (velocity != 0) {
        // The rows were placed before this movement and show it at the next update.
        position += velocity;
        velocity *= 0.9f;
    }
    // 4.
    const float bottom = count >= 5 ? static_cast<float>(count - 4) * -kRowPitch : 0.0f;
    if (position > 0) {
        // Past an end the list is pulled back by a tenth of the excess, with half the speed kept:
        // 50 units over at rest gives -5. Within 0.1 it snaps to the end.
        velocity = position * -0.1f + velocity * 0.5f;
        if (position < 0.1f) position = velocity = 0;
    } else if (position < bottom) {
        velocity = (position - bottom) * -0.1f + velocity * 0.5f;
        if (bottom - position < 0.1f) {
            position = bottom;
            velocity = 0;
        }
    }
    // 5.
    decidedRow = -1;
    // A decision lasts for one update, so the owner has to read it after this list's update and
    // before the next.
    decidedId = -1;
    decidedValue = 0;
    if (decidedElement >= kFirstRowId && decidedElement < kFirstRowId + kRowWindows) {
        CZumoWindowBase* row = GetChild(decidedElement - kFirstRowId);
        if (row && row->CanInput()) {
            row->SetFocus(1, 0);
            if (decidedEvent == 3) {
                // The element number gives the window, and top turns it into an entry: window 3
                // with top 5 is entry 6.
                const int entry = decidedElement + top - kFirstRowId - 2;
                if (entry >= 0 && entry < kMaxEntries) {
                    decidedRow = entry;
                    decidedId = ids[entry];
                    decidedValue = values[entry];
                }
            }
        }
    }
    decidedElement = -1;
    // 6.
    const int result = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    TickChildTimers(0);
    return result;
}

CZumoWindowBase* CZumoItemListMenu::HitTest(int key, int gesture, int phase, int value) {
    if (!IsOpen()) return nullptr;
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    if (hit && MenuHitFollowsConvention(key, value)) {
        const int id = hit->info.elementId;
        if (id >= kFirstRowId && id < kFirstRowId + kRowWindows) {
            const CZumoListBtn* row = ItemListRow(this, id - kFirstRowId);
            // Rows that are faded or empty are hit but decide nothing. An accepted hit is stored
            // for the next Update.
            if (row && row->alpha >= 0.75f && !row->GetUserInt2()) {
                decidedElement = id;
                decidedEvent = phase;
            }
        }
    }
    return hit;
}

void CZumoItemListMenu::CursorInput() {
    if (!created || !IsActive()) return;
    if (MenuPointerMode()) {
        selectedChild = FirstSelectable();
        if (const auto* row = dynamic_cast<const CZumoListBtn*>(selectedChild)) cursor = row->GetUserInt1();
        return;
    }
    const CZumoWindowBase* before = selectedChild;
    const int topBefore = top;
    const int entry = top + cursor - 2;
    const bool atFirst = entry == 0, atLast = entry == count - 1;
    // A first press is the first tick of a press (1), not an auto-repeat pulse (3).
    if (const int up = MenuPressedWithStick(kBtnUp)) {
        // Only a fresh press wraps round; a held button stops at the end. With 10 entries and top
        // 0 the cursor becomes 11, which the scrolling below turns into top 6 and cursor 5, the
        // last entry.
        cursor = up == 1 && atFirst ? count - top + 1 : cursor - 1;
    } else if (const int down = MenuPressedWithStick(kBtnDown)) {
        cursor = down == 1 && atLast ? 2 - top : cursor + 1;
    } else if (const int pageDown = MenuPressedWithStick(kBtnRight)) {
        // The first press goes to the lowest visible row, the next ones four entries further; the
        // left button mirrors this.
        cursor = pageDown == 1 && atLast ? 2 - top : cursor == 5 ? cursor + 4 : 5;
    } else if (const int pageUp = MenuPressedWithStick(kBtnLeft)) {
        cursor = pageUp == 1 && atFirst ? count - top + 1 : cursor == 2 ? cursor - 4 : 2;
    } else if (!selectedChild) {
        cursor = 2;
    }
    // A cursor outside 2..5 is turned into scrolling by the same amount, so the entry it stands
    // for stays the same.
    if (cursor < 2) top += cursor - 2, cursor = 2;
    if (cursor > 5) top += cursor - 5, cursor = 5;
    top = std::max(std::min(top, count - 4), 0);
    // After the limit on top, only lists of fewer than four entries get here. With 2 entries and
    // cursor 5 the result is top 0 and cursor 3, the last entry. An empty list gets cursor 1,
    // which selects nothing below.
    if (top + cursor - 2 > count - 1) {
        top = count + 1 - cursor;
        if (top < 0) top = 0, cursor = count + 1;
    }
    if (count >= 1 && cursor >= 2 && cursor <= 5) {
        selectedChild = GetChild(cursor);
        if (selectedChild) {
            cursorShown = 1;
            selectedChild->SetFocus(1, 0);
        }
    } else {
        selectedChild = nullptr;
    }
    // The top is compared too, because scrolling can keep the same window selected. Without an
    // earlier selection the first placing is silent.
    if (before && (selectedChild != before || top != topBefore)) MenuPlaySE(2);
}

void CZumoItemListMenu::Draw(MenuCanvas& canvas) {
    const int token = canvas.SaveTransform();
    canvas.SetScreenTransform();
    if (updated && alpha > 0.001f) {
        // The scroll bar takes the position as fractions of this height: 10 entries scrolled by 3
        // rows begin at 0.3. It is zero for an empty list, but the division is made only with more
        // than four entries.
        const float total = static_cast<float>(count) * kRowPitch;
        if (count > 4)
            DrawScrollBar(canvas, rect[0] + 468.0f, rect[1] - 12.0f, 352.0f, alpha, -position / total,
                          (328.0f - position) / total);
        else if (count == 0)
            MenuRowText(canvas, rect[0], rect[1], listKind ? kNoSkills : kNoItems, 1.5f, color, alpha);
    }
    CZumoWindowBase::Draw(canvas);
    canvas.RestoreTransform(token);
}
