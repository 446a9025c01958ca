// The diary list with its row windows, and the contents pane of template
// lines the books share.
#include "menu/diarylist.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "field/gamemain.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"

namespace {

// Game text (code page 936): "no items."
constexpr const char* kNoEntries = "\xc3\xbb\xd3\xd0\xce\xef\xc6\xb7\xa1\xa3";

// Indexed by the list's Kind(), which SetRows limits to 0 to 6. The last entry belongs to
// kMemoryKind, so the order matters.
const char* const kRowTemplates[7] = {"STORYLISTBTNMENU",    "QUESTLISTBTNMENU",  "MONSTERLISTBTNMENU",
                                      "MATERIALLISTBTNMENU", "MANUALLISTBTNMENU", "BOARDLISTBTNMENU",
                                      "MEMORYLISTBTNMENU"};
constexpr const char* kHeadingTemplate = "GROUPLISTBTNMENU";
// Row windows get element ids from here up, one per slot. Update and HitTest know a row by that
// range and subtract this number to get its slot.
constexpr int kFirstListRowId = 38;
constexpr int kMemoryKind = 6;

CFontMgr_V* DiaryFonts() {
    CGame* g = MenuGame() ? MenuGame() : CurrentGame();
    return g ? g->FontManager() : nullptr;
}

// One step of the elastic motion shared by the list and the panes: speed
// carried and damped, pulled back past either end.
void ElasticStep(float& position, float& speed, float lowest) {
    // Position is 0 at the top and negative further down, with lowest at or below 0. From position
    // 10 at rest the speed becomes -1, then the position 9, so an overshoot creeps back. Within
    // 0.1 of the end it snaps there and stops.
    if (speed != 0) {
        position += speed;
        speed *= 0.9f;
    }
    if (position > 0) {
        speed = 0.5f * speed - 0.5f * 0.2f * position;
        if (position < 0.1f) position = 0, speed = 0;
    } else if (position < lowest) {
        speed = 0.5f * speed - 0.5f * 0.2f * (position - lowest);
        if (position - lowest > -0.1f) position = lowest, speed = 0;
    }
}

// Tests where the drag started, not where the finger is now, so a drag that leaves the area goes
// on steering it. dy is written just when a drag is going on, so callers set it to 0 first.
bool DragInside(const CZumoWindowBase& w, float* dy) {
    const TouchInput* t = MenuTouch();
    if (!t || !t->GetDragState()) return false;
    float sx = 0, sy = 0, dx = 0;
    t->GetDragStart(&sx, &sy);
    t->GetDragDelta(&dx, dy);
    const float k = kTouchUnitsPerScreenUnit;
    // The layout shift is taken off the plain rectangle, so the area stays in place while the
    // contents scroll. The result is scaled to touch units, the units of the drag's start point.
    const float left = (w.plainRect[0] - w.info.shiftX + w.info.hitLeft) * k;
    const float top = (w.plainRect[1] - w.info.shiftY + w.info.hitTop) * k;
    const float right = (w.plainRect[0] - w.info.shiftX + w.info.hitRight) * k;
    const float bottom = (w.plainRect[1] - w.info.shiftY + w.info.hitBottom) * k;
    return sx >= left && sx < right && sy >= top && sy < bottom;
}

}  // namespace

CZumoWindowBase* ChildNamed(const CZumoWindowBase* w, const char* name) {
    return w ? w->FindChildByName(name, MenuNameHash(name)) : nullptr;
}

// Gives 0 without a running field or for a flag number below 1. Callers rely on this to treat "no
// flag" like a flag that is not set.
int32_t DiaryFlag(int flag) {
    GameMain* gm = FindCurrentGameMain();
    return gm && flag > 0 ? gm->GetFlag(flag) : 0;
}

// The qualified name calls the base version directly. A window whose own HitTest comes through
// here would otherwise call itself without end. The hit is returned whether or not it was
// recorded.
CZumoWindowBase* PendingHit::Test(CZumoWindowBase* w, int key, int gesture, int phase, int value) {
    CZumoWindowBase* hit = w->CZumoWindowBase::HitTest(key, gesture, phase, value);
    if (hit && MenuHitFollowsConvention(key, value)) Set(hit->info.elementId, phase, hit);
    return hit;
}

const MenuLayout* DiaryLayout() {
    CGame* g = MenuGame() ? MenuGame() : CurrentGame();
    return g ? &g->menuLayout : nullptr;
}

// ---------------------------------------------------------------- row window

void CZumoDiaryListBtn::BindChildren() {
    CZumoWindowBase::BindChildren();
    // The button carries the row's texture and alpha, and its fixedPitch field holds the list kind
    // that DrawEntry reads.
    button = FindChildByName("DIARYLISTBTN", 0);
}

void CZumoDiaryListBtn::SetEntry(int k, const char* text, int style, int badgeFlag, int isNew) {
    key = k;
    label = text ? text : "";
    headingStyle = style;
    // Without a badge flag there is no badge. Flag values 3 and 99 are kept as they are; otherwise
    // a new entry gets 0 and an old one 1. DrawEntry has pictures for 0, 3 and 99, so 1 draws
    // nothing.
    if (badgeFlag < 1) {
        badge = -1;
    } else {
        const int v = DiaryFlag(badgeFlag);
        badge = v == 3 || v == 99 ? v : isNew ? 0 : 1;
    }
}

// A key of -1 marks the slot as holding no row. The slot keeps its window, and RefreshButtons
// fills it again when a row scrolls into it.
void CZumoDiaryListBtn::Empty() {
    SetEntry(-1, "", 0, 0, 0);
    hidden = 1;
}

void CZumoDiaryListBtn::Draw(MenuCanvas& canvas) {
    // A hidden row skips drawing but still clears its updated mark, so that its next Update is not
    // skipped.
    if (hidden) {
        ClearUpdated();
        return;
    }
    const int wasUpdated = updated;
    CZumoWindowBase::Draw(canvas);
    if (!wasUpdated || alpha <= 0.001f) return;
    float x = rect[0], y = rect[1];
    // -1 means that no motion is running. Otherwise the label goes from takeOverRect at count 0 to
    // plainRect at count 7, fast at first: count 4 is already about 76 percent of the way.
    if (takeOverCount != -1) {
        const float v = std::sqrt(static_cast<float>(takeOverCount) / 7.0f);
        x = takeOverRect[0] * (1.0f - v) + plainRect[0] * v;
        y = takeOverRect[1] * (1.0f - v) + plainRect[1] * v;
    }
    DrawEntry(canvas, x, y, button ? button->alpha : alpha, scale);
}

void CZumoDiaryListBtn::DrawEntry(MenuCanvas& canvas, float x, float y, float a, float m) {
    if (key == -1) return;
    const float cx = x + info.width * 0.5f, cy = y + info.height * 0.5f;
    // Scales a point about the centre of the row. At scale 0.5 and width 208, a point at x + 16
    // moves to x + 60.
    auto blend = [&](float px, float py, float* ox, float* oy) {
        *ox = cx + (px - cx) * m;
        *oy = cy + (py - cy) * m;
    };
    const int kind = button ? button->info.fixedPitch : 0;
    float tx, ty;
    if (headingStyle) blend(x + 24, y + 6, &tx, &ty);
    else if (kind == kMemoryKind) blend(x - 32, y + 9, &tx, &ty);
    else blend(x + 16, y + 9, &tx, &ty);
    const int size = static_cast<int>(28.0f * m);
    // A label wider than the limit is narrowed to fit, not cut. A width of 320 against a limit of
    // 160 gives a squeeze of 0.5.
    const float limit = (kind == kMemoryKind ? 200.0f : 160.0f) * m;
    float squeeze = 1.0f;
    int w = 0;
    canvas.MeasureText(label, size, 1.0f, &w, nullptr);
    if (w > 0 && static_cast<float>(w) > limit) squeeze = limit / static_cast<float>(w);
    canvas.Text(static_cast<int>(std::lround(tx)), static_cast<int>(std::lround(ty)), label, size, a, squeeze, color, 0);
    int rowTop;
    // Picks the row of the badge in the button's texture. Any other value, including -1 and 1,
    // ends the drawing after the label.
    switch (badge) {
    case 0: rowTop = 224; break;
    case 99: rowTop = 256; break;
    case 3: rowTop = 288; break;
    default: return;
    }
    const int tex = button ? button->texture : texture;
    const float tw = static_cast<float>(canvas.TextureWidth(tex)), th = static_cast<float>(canvas.TextureHeight(tex));
    // Guards the divisions below, since a texture that is not there may have no size.
    if (tw <= 0 || th <= 0) return;
    float bx, by;
    blend(x + 112, y - 7, &bx, &by);
    canvas.SpriteQuad(tex, bx, by, bx + 96 * m, by + 32 * m, 608 / tw, static_cast<float>(rowTop) / th, 704 / tw,
                      static_cast<float>(rowTop + 32) / th, a, 0, color, 0);
}

// ---------------------------------------------------------------- list

CZumoDiaryListMenu::CZumoDiaryListMenu() : rows(kMaxRows) {}

// With no rows left, the cursor and scroll code finds nothing to work on after the windows are
// gone.
void CZumoDiaryListMenu::Destroy(int deep) {
    CZumoWindowBase::Destroy(deep);
    rowCount = 0;
}

// Gives null for a slot outside the range, a missing child or a child of another class. Heading
// windows come after the kSlots row windows and cannot be reached through it.
CZumoDiaryListBtn* CZumoDiaryListMenu::RowWindow(int slot) const {
    return slot >= 0 && slot < kSlots && slot < childCount ? dynamic_cast<CZumoDiaryListBtn*>(children[slot]) : nullptr;
}

// Rebuilds the list for new rows. A fixed set of row windows is made and reused while scrolling,
// plus one window per heading. The input must not point into this list's own rows, as those are
// reset before the copy.
void CZumoDiaryListMenu::SetRows(const DiaryListRow* in, int count) {
    // The old row and heading windows go first: refilling a list on each
    // opening must not leave orphans in the window store.
    for (int i = 0; i < childCount; ++i)
        if (CZumoWindowBase* c = children[i]) {
            DestroyMenuWindowTree(c, 1);
            children[i] = nullptr;
        }
    // Pointed at one of the windows just destroyed.
    selectedChild = nullptr;
    cursorShown = 0;
    count = std::clamp(count, 0, kMaxRows);
    for (DiaryListRow& r : rows) r = DiaryListRow{};
    scroll = speed = 0;
    // Slot 2 is the row at topRow; slots 0 and 1 lie above it. The row under the cursor is topRow
    // + cursorSlot - 2 throughout this class.
    cursorSlot = 2;
    topRow = 0;
    rowCount = count;
    pendingKey = -1;
    pendingEvent = 0;
    for (int i = 0; i < count; ++i) rows[static_cast<size_t>(i)] = in[i];
    std::vector<int> headings;
    // Headings past kMaxHeadings get no window of their own.
    for (int i = 0; i < count && static_cast<int>(headings.size()) < kMaxHeadings; ++i)
        if (rows[static_cast<size_t>(i)].heading) headings.push_back(i);
    headingCount = static_cast<int32_t>(headings.size());
    // Row windows take children 0 to kSlots - 1, and the headings follow them. RefreshButtons,
    // RowWindow and FirstHeadingPinned depend on this split.
    SetChildCount(kSlots + headingCount);
    const MenuLayout* layout = DiaryLayout();
    const int kind = std::clamp(Kind(), 0, 6);
    for (int j = 0; j < kSlots && layout; ++j) {
        CZumoWindowBase* w = CreateMenuWindow(*layout, kRowTemplates[kind], 0, kPitch * static_cast<float>(j),
                                              DiaryFonts(), nullptr);
        if (!w) continue;
        SetChild(j, w);
        // Hands the kind to the button, where DrawEntry finds it when it places the label.
        if (CZumoWindowBase* b = w->FindChildByName("DIARYLISTBTN", 0)) b->info.fixedPitch = Kind();
        MenuCreateInfo& in2 = w->info;
        in2.elementId = kFirstListRowId + j;
        in2.selectable = 1;
        in2.shiftX = in2.shiftY = 0;
        in2.cursorX = in2.cursorY = 0;
        in2.width = 208;
        in2.height = 48;
        in2.hitLeft = 0, in2.hitTop = 0, in2.hitRight = 208, in2.hitBottom = 48;
        in2.cursorLeft = -16, in2.cursorRight = 16, in2.cursorTop = 0, in2.cursorBottom = 0;
        // Memory rows are wider to the left, so their hit area and cursor move with them.
        if (Kind() == kMemoryKind) {
            in2.width = 256;
            in2.hitLeft = -48;
            in2.cursorLeft = -72, in2.cursorRight = -40;
        }
        w->OnCreate();
        in2.focusEffects = 33;
        in2.inputEffects = 1;
        in2.flags = 3;
        if (auto* b = dynamic_cast<CZumoDiaryListBtn*>(w)) b->slot = j;
    }
    // A heading stands at the height of its row in the full list and is moved by its shift alone.
    // With element id 0 and no hit area it cannot be picked.
    for (int h = 0; h < headingCount && layout; ++h) {
        const int r = headings[static_cast<size_t>(h)];
        CZumoWindowBase* w =
            CreateMenuWindow(*layout, kHeadingTemplate, 0, kPitch * static_cast<float>(r), DiaryFonts(), nullptr);
        if (!w) continue;
        SetChild(kSlots + h, w);
        if (CZumoWindowBase* b = w->FindChildByName("DIARYLISTBTN", 0)) b->info.fixedPitch = 7;
        MenuCreateInfo& in2 = w->info;
        in2.elementId = 0;
        in2.selectable = 0;
        in2.width = 208;
        in2.height = 48;
        in2.hitLeft = in2.hitTop = in2.hitRight = in2.hitBottom = 0;
        in2.focusEffects = in2.inputEffects = 0;
        in2.flags = 3;
        // RefreshButtons uses this to find the heading's row. A window without it is skipped
        // there.
        if (auto* b = dynamic_cast<CZumoDiaryListBtn*>(w)) b->row = r;
        w->SetSelected(0, 1, 1);
    }
    // A list opened already shows its new windows.
    if (IsOpen())
        for (int i = 0; i < childCount; ++i)
            if (children[i]) children[i]->SetOpen(1, 1, 1);
    decidedRow = decidedKey = -1;
    // Fills the new windows at once, so that ScrollTo and the first Draw find rows and not empty
    // slots.
    RefreshButtons();
}

// The key held by the selected window. This can differ from GetCurrentKey, which goes by the
// cursor's row in the table.
int CZumoDiaryListMenu::SelectedKey() const {
    const auto* b = dynamic_cast<const CZumoDiaryListBtn*>(selectedChild);
    return b ? b->key : -1;
}

// Moves the focus along with the selection, taking it from the old window first. Passing null just
// clears the selection.
void CZumoDiaryListMenu::Select(CZumoWindowBase* w) {
    if (selectedChild == w) return;
    if (selectedChild) selectedChild->SetFocus(0, 0);
    selectedChild = w;
    if (w) w->SetFocus(1, 0);
}

int CZumoDiaryListMenu::RefreshButtons() {
    // The row shown in slot 0. At rest scroll is -kPitch * topRow, which gives topRow - 2 as long
    // as kPitch is more than 40. The 40 makes the windows change rows shortly before a full pitch
    // has been scrolled.
    const int base = -2 - static_cast<int>(std::trunc((scroll - 40.0f) / kPitch));
    const int prevKey = lastPrevKey;
    for (int s = 0; s < kSlots; ++s) {
        CZumoDiaryListBtn* w = RowWindow(s);
        if (!w) continue;
        const int r = base + s;
        // Slots above the first or below the last row stay in place but are emptied and hidden.
        if (r < 0 || r >= rowCount) {
            w->Empty();
        } else {
            const DiaryListRow& row = rows[static_cast<size_t>(r)];
            w->SetEntry(row.key, row.label, 0, row.badgeFlag, row.isNew);
            CZumoWindowBase* first = w->GetChild(0);
            CZumoWindowBase* second = w->GetChild(1);
            const bool filled = row.key != -1;
            // The first child is the look of a filled row and the second that of an empty one, so
            // one opens as the other closes.
            if (first) first->SetOpen(filled ? 1 : 0, 0, 1);
            if (second) second->SetOpen(filled ? 0 : 1, 0, 1);
            w->hidden = 0;
            // When scrolling gives the selected row to another window, the selection follows the
            // key to that window. Setting lastPrevKey to -1 beforehand turns this off, as ScrollTo
            // and CursorInput do when they select a row themselves.
            if (prevKey != -1 && prevKey == w->key && !row.heading && w->alpha >= 0.75f && selectedChild != w &&
                selectedChild)
                Select(w);
        }
        w->info.y = kPitch * static_cast<float>(r) + scroll;
        // The heading has a window of its own, so the ordinary slot at this row is hidden and
        // cannot be selected.
        if (IsHeadingRow(r)) {
            w->SetSelected(0, 1, 1);
            w->hidden = 1;
        } else {
            w->SetSelected(1, 1, 1);
        }
    }
    for (int h = 0; h < headingCount; ++h) {
        auto* w = dynamic_cast<CZumoDiaryListBtn*>(GetChild(kSlots + h));
        if (!w || w->row < 0) continue;
        // Headings scroll with the rows until they would leave the top, where the shift cancels
        // their height and pins them. A heading at y 0 with scroll -96 gets shift 0 and stays at
        // the top.
        w->info.shiftY = scroll;
        if (scroll + w->info.y < 0) w->info.shiftY = -w->info.y;
        const DiaryListRow& row = rows[static_cast<size_t>(w->row)];
        w->SetEntry(row.key, row.label, 1, row.badgeFlag, row.isNew);
        w->hidden = 0;
    }
    return base;
}

bool CZumoDiaryListMenu::FirstHeadingPinned() const {
    const CZumoWindowBase* h = headingCount > 0 ? GetChild(kSlots) : nullptr;
    // The shift is greater than the scroll just when RefreshButtons has pinned the heading. It
    // then covers the top row, so the cursor should not rest there.
    return h && h->info.shiftY > scroll;
}

CZumoDiaryListBtn* CZumoDiaryListMenu::ScrollTo(int row, int jump) {
    if (row < 0 || rowCount <= 0 || row >= rowCount) return nullptr;
    // Rows 0 to 5 are reached with the list at the top. Row 8 gives topRow 3 and cursorSlot 7.
    topRow = row >= 6 ? row - 5 : 0;
    cursorSlot = row - topRow + 2;
    const float old = scroll;
    // The windows are filled for the target position, so that the right one can be selected.
    // Without a jump the old scroll is put back, and in button mode Update glides to topRow from
    // there.
    scroll = -kPitch * static_cast<float>(topRow);
    lastPrevKey = -1;
    RefreshButtons();
    CZumoDiaryListBtn* w = RowWindow(cursorSlot);
    Select(w);
    if (w) cursorShown = 1;
    if (jump) speed = 0;
    else scroll = old;
    return w;
}

// Takes the first row with this key, or row 0 if there is none. An empty list gives null.
CZumoDiaryListBtn* CZumoDiaryListMenu::SelectByKey(int key, int jump) {
    for (int i = 0; i < rowCount; ++i)
        if (rows[static_cast<size_t>(i)].key == key) return ScrollTo(i, jump);
    return ScrollTo(0, jump);
}

int CZumoDiaryListMenu::GetCurrentKey() const {
    const int r = CursorRow();
    // The table may still have a key at the cursor's row while nothing is selected, so the
    // selection is tested as well.
    if (!selectedChild || r < 0 || r >= kMaxRows) return -1;
    return rows[static_cast<size_t>(r)].key;
}

int CZumoDiaryListMenu::GetCurrentRow() const {
    const int r = CursorRow();
    // Stricter than GetCurrentKey: the selected window has to have the focus too.
    return selectedChild && selectedChild->IsFocused() && r >= 0 && r < kMaxRows ? r : -1;
}

int CZumoDiaryListMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                               int ignored) {
    if (updated) return 0;
    // 1.
    const int before = SelectedKey();
    // Kept for RefreshButtons, so the selection stays with its row when the windows change rows in
    // this step.
    lastPrevKey = before;
    const int slot0 = RefreshButtons();
    // 2.
    if (CanInput()) {
        if (MenuPointerMode()) {
            const int oldTop = topRow;
            // With a pointer the scroll leads and topRow follows it. In button mode it is the
            // other way round.
            topRow = std::max(slot0 + 2, 0);
            float dy = 0;
            if (rowCount > 6 && DragInside(*this, &dy)) {
                // Most of the new speed comes from the finger, 1.4 times its movement, and 0.3 of
                // the old speed is kept to smooth it.
                speed = 0.7f * 2.0f * dy + 0.3f * speed;
            } else {
                if (topRow != oldTop) {
                    const bool headingAt9 = IsHeadingRow(slot0 + 9);
                    // Shifts the cursor against the change of topRow, so it stays on the same row
                    // until that row leaves the range. From slot 4, a topRow rising from 2 to 3
                    // gives slot 3.
                    cursorSlot = std::clamp(cursorSlot + oldTop - topRow, 2, headingAt9 ? 6 : 7);
                }
                // Once the list has nearly stopped with the cursor under a pinned heading, it is
                // drawn one row back so that the row comes out from below the heading.
                if (std::fabs(speed) < 1.0f && FirstHeadingPinned() && cursorSlot < 3) {
                    const float target = -kPitch * static_cast<float>(topRow - 1);
                    speed = 0.5f * speed + 0.5f * 0.2f * (target - scroll);
                }
            }
        } else {
            // Confirm goes the same way as a touch: it leaves a pending row and event 3, and the
            // code below decides on it.
            if (MenuPressed(kBtnConfirm) == 1 && selectedChild) {
                pendingKey = selectedChild->info.elementId;
                pendingEvent = 3;
            }
            const float target = -kPitch * static_cast<float>(topRow);
            const float d = target - scroll;
            if (d != 0) {
                // Covers 30 percent of the distance per update, but at least 0.1, so the glide
                // does come to an end. For a distance of -100 the step is -30. A step that would
                // pass the target lands on it.
                float step = 0.3f * d;
                if (std::fabs(step) < 0.1f) step = d > 0 ? 0.1f : -0.1f;
                if (std::fabs(step) >= std::fabs(d)) {
                    scroll = target;
                    speed = 0;
                } else {
                    scroll += step;
                }
            }
        }
    }
    // 3.
    ElasticStep(scroll, speed, rowCount > 6 ? -kPitch * static_cast<float>(rowCount - 6) : 0.0f);
    // 4.
    decidedRow = -1;
    // Handles the hit left by HitTest or Confirm. Event 3 makes it a decision; other events just
    // move the selection. decidedRow is reset on each full update, so an owner has to read it
    // before the next one.
    if (pendingKey >= kFirstListRowId && pendingKey < kFirstListRowId + kSlots) {
        CZumoWindowBase* w = GetChild(pendingKey - kFirstListRowId);
        if (w && w->CanInput()) {
            Select(w);
            if (pendingEvent == 3) {
                decidedRow = topRow + (pendingKey - kFirstListRowId) - 2;
                decidedKey = decidedRow >= 0 && decidedRow < kMaxRows ? rows[static_cast<size_t>(decidedRow)].key : -1;
            }
        }
    }
    pendingKey = -1;
    // 5.
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    // The selection can change here by touch or by scrolling, and the cursor sound is played once
    // for it. Button moves play theirs in CursorInput.
    if (MenuPointerMode() && before != -1 && SelectedKey() != before) MenuPlaySE(2);
    TickChildTimers(0);
    return 0;
}

CZumoWindowBase* CZumoDiaryListMenu::HitTest(int key, int gesture, int phase, int value) {
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    if (!hit || !IsOpen() || !MenuHitFollowsConvention(key, value)) return hit;
    // The hit may be a part inside a row, so the parents are climbed to the list's direct child.
    // The row is just noted here, and Update acts on it.
    CZumoWindowBase* w = hit;
    while (w && w->parent != this) w = w->parent;
    const auto* b = dynamic_cast<const CZumoDiaryListBtn*>(w);
    if (b && b->info.elementId >= kFirstListRowId && b->info.elementId < kFirstListRowId + kSlots && !b->hidden &&
        b->alpha >= 0.75f) {
        pendingKey = b->info.elementId;
        pendingEvent = phase;
    }
    return hit;
}

void CZumoDiaryListMenu::Normalise(int lowest) {
    // Brings the cursor back to slots lowest to 8 by moving topRow instead, so the row stays the
    // same. A page down gives slot 14 at topRow 0, which becomes topRow 6 and slot 8: row 12 both
    // times.
    if (cursorSlot < lowest) {
        topRow -= lowest - cursorSlot;
        cursorSlot = lowest;
    } else if (cursorSlot >= 9) {
        topRow += cursorSlot - 8;
        cursorSlot = 8;
    }
    topRow = std::clamp(topRow, 0, std::max(rowCount - 6, 0));
    // Past the end the cursor is put on the last row. With 10 rows and slot 8, topRow becomes 3
    // and the row 3 + 8 - 2 = 9. Lists of up to six rows do not scroll, so the slot moves there.
    if (CursorRow() > rowCount - 1) {
        if (rowCount < 7) {
            topRow = 0;
            cursorSlot = rowCount + 1;
        } else {
            topRow = rowCount - cursorSlot + 1;
        }
    }
    if (CursorRow() < 0) {
        // Near the top the cursor slides up inside the window.
        cursorSlot = 2 - topRow;
    }
}

// Used when the cursor wraps around. For the last of 10 rows with lowest 2, topRow is 4 and the
// slot 7. The second limit keeps topRow from passing the row itself.
void CZumoDiaryListMenu::PlaceCursorOnRow(int row, int lowest) {
    row = std::clamp(row, 0, std::max(rowCount - 1, 0));
    topRow = std::clamp(row - (lowest - 2), 0, std::max(rowCount - 6, 0));
    if (row < topRow) topRow = row;
    cursorSlot = row - topRow + 2;
    Normalise(lowest);
}

void CZumoDiaryListMenu::CursorInput() {
    if (MenuPointerMode()) {
        if (!selectedChild) Select(FirstSelectable());
        // With a pointer, the cursor is just kept off headings: it moves up one slot, or the
        // selection is dropped if it is already at the top.
        const int r = CursorRow();
        if (IsHeadingRow(r)) {
            if (cursorSlot > 2) --cursorSlot;
            else Select(nullptr);
        }
        return;
    }
    if (rowCount <= 0) return;
    // A pinned heading covers slot 2, so the cursor may rise no further than slot 3.
    const int lowest = FirstHeadingPinned() ? 3 : 2;
    const int oldTop = topRow, oldSlot = cursorSlot;
    // Remembered so that placing the cursor for the first time makes no sound.
    const bool hadSelection = selectedChild != nullptr;
    int dir = 0;  // 1 up, 2 down, 3 page down, 4 page up
    int pulse = 0;
    if ((pulse = MenuPressedWithStick(kBtnUp))) dir = 1;
    else if ((pulse = MenuPressedWithStick(kBtnDown))) dir = 2;
    else if ((pulse = MenuPressedWithStick(kBtnRight))) dir = 3;
    else if ((pulse = MenuPressedWithStick(kBtnLeft))) dir = 4;
    const int last = rowCount - 1;
    // Moves the cursor once in direction dir, which it reads at the time of the call, so the
    // heading loop can change it. At either end it wraps if allowed and otherwise leaves the
    // cursor alone.
    auto move = [&](bool wrapAllowed) {
        const int row = CursorRow();
        switch (dir) {
        case 1:
            if (row <= 0) {
                if (wrapAllowed) PlaceCursorOnRow(last, lowest);
                return;
            }
            --cursorSlot;
            break;
        case 2:
            if (row >= last) {
                if (wrapAllowed) PlaceCursorOnRow(0, lowest);
                return;
            }
            ++cursorSlot;
            break;
        case 3:
            if (row >= last) {
                if (wrapAllowed) PlaceCursorOnRow(0, lowest);
                return;
            }
            // The first page press goes to the lowest slot. From there the cursor goes six rows
            // further, and Normalise turns that into scrolling. Page up mirrors this.
            cursorSlot = cursorSlot < 8 ? 8 : 14;
            break;
        case 4:
            if (row <= 0) {
                if (wrapAllowed) PlaceCursorOnRow(last, lowest);
                return;
            }
            cursorSlot = cursorSlot > lowest ? lowest : lowest - 6;
            break;
        default: break;
        }
        Normalise(lowest);
    };
    if (dir) {
        // Wrapping is allowed for a pulse of 1. On other pulses the cursor stops at the end of the
        // list.
        move(pulse == 1);
        // Goes on until the cursor is on an entry, and may wrap to find one. The guard ends the
        // loop in a list that holds nothing but headings.
        for (int guard = 0; IsHeadingRow(CursorRow()) && guard <= rowCount; ++guard) {
            if (dir >= 3) {
                // A page landing on a heading steps one row down past it.
                if (CGame* g = MenuGame(); g && g->buttonMap.padState) g->buttonMap.padState->RestartRepeat(nullptr);
                const int saved = dir;
                dir = 2;
                move(true);
                dir = saved;
            } else {
                move(true);
            }
        }
    } else if (!selectedChild) {
        // Nothing is selected yet, so the cursor starts at the top row and steps down past
        // headings.
        cursorSlot = 2;
        topRow = std::clamp(topRow, 0, std::max(rowCount - 6, 0));
        if (IsHeadingRow(CursorRow())) {
            dir = 2;
            for (int guard = 0; IsHeadingRow(CursorRow()) && guard <= rowCount; ++guard) move(true);
        }
    }
    if (topRow != oldTop || cursorSlot != oldSlot) {
        // Same method as in ScrollTo: the windows are filled for the new position so the selection
        // below finds its window, then the old scroll returns and Update glides there.
        lastPrevKey = -1;
        const float saved = scroll;
        scroll = -kPitch * static_cast<float>(topRow);
        RefreshButtons();
        scroll = saved;
        if (hadSelection) MenuPlaySE(2);
    }
    // If the cursor is still on a heading, the selection stays as it was.
    if (!IsHeadingRow(CursorRow())) {
        Select(RowWindow(cursorSlot));
        cursorShown = 1;
    }
}

void CZumoDiaryListMenu::Draw(MenuCanvas& canvas) {
    // Drawn before the base Draw, as that call may clear the updated mark. The bar runs from the
    // scrolled share of the full height to 288 units further.
    if (updated && rowCount > 6) {
        const float total = kPitch * static_cast<float>(rowCount);
        DrawScrollBar(canvas, rect[0] + 208, rect[1] - 12, 400, alpha, -scroll / total, (288 - scroll) / total);
    }
    if (updated && rowCount == 0 && Kind() == 0)
        canvas.Text(static_cast<int>(rect[0]), static_cast<int>(rect[1]), kNoEntries, 24, alpha, 1.0f,
                    color, 0);
    CZumoWindowBase::Draw(canvas);
}

// ---------------------------------------------------------------- contents pane

bool CZumoDiaryContents::ClearLines() {
    // Returns false while the pane is closing, and the builders stop on that, so the old lines
    // stay up during the closing motion.
    if (!IsOpen() && closing) return false;
    hadChildren = childCount > 0;
    for (int i = 0; i < childCount; ++i)
        if (CZumoWindowBase* c = children[i]) {
            DestroyMenuWindowTree(c, 1);
            children[i] = nullptr;
        }
    SetChildCount(0);
    selectedChild = nullptr;
    return true;
}

// Adds one copy of a template's elements after the existing children and returns the windows made.
// An unknown template gives an empty result, and elements that cannot be created are left out of
// it.
std::vector<CZumoDiaryContents::Made> CZumoDiaryContents::AddTemplate(const char* templateName, int line,
                                                                     bool wasFilled) {
    std::vector<Made> made;
    const MenuLayout* layout = DiaryLayout();
    const MenuWindowRecord* rec = layout ? FindMenuWindowRecord(*layout, templateName) : nullptr;
    if (!rec) return made;
    const int n = std::min(rec->elementCount, static_cast<int32_t>(rec->elements.size()));
    const int first = childCount;
    SetChildCount(first + n);
    for (int j = 0; j < n; ++j) {
        const MenuElementRecord& e = rec->elements[static_cast<size_t>(j)];
        CZumoWindowBase* w = CreateMenuElement(*layout, e, DiaryFonts(), info);
        if (!w) continue;
        std::snprintf(w->info.name, sizeof w->info.name, "%.24s%d", e.name, line);
        w->info.nameHash = MenuNameHash(w->info.name);
        w->info.y += kLinePitch * static_cast<float>(line);
        SetChild(first + j, w);
        w->BindChildren();
        // Closed at once and then opened, so a pane that was empty plays its opening motion. When
        // lines are being replaced, the new ones open instantly.
        w->SetOpen(0, 1, 1);
        w->SetOpen(1, wasFilled ? 1 : 0, 1);
        w->SetAlpha(0);
        // The template's own name is returned, so builders can compare it without the line number.
        made.push_back({w, e.kind, e.name});
    }
    return made;
}

float CZumoDiaryContents::LowestPosition() const {
    // Ten lines fit without scrolling. With 14 lines the limit is four line pitches above the
    // start, as a negative number.
    return lineCount > 10 ? -kLinePitch * static_cast<float>(lineCount - 10) : 0.0f;
}

int CZumoDiaryContents::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                               int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    const float lowest = LowestPosition();
    const CGame* g = MenuGame();
    const PadState* pad = g ? g->buttonMap.padState : nullptr;
    const int axis5 = pad ? pad->axis[5] : 0;
    float dy = 0;
    // This axis comes before pointer and stick and sets the speed outright. ElasticStep then pulls
    // the pane back if it passes an end.
    if (axis5 != 0) {
        speed = static_cast<float>(axis5) * k5;
    } else if (MenuPointerMode()) {
        if (Scrollable() && DragInside(*this, &dy)) speed = 0.7f * 2.0f * dy + 0.3f * speed;
    } else if (Scrollable() && pad) {
        speed = -static_cast<float>(pad->axis[3]) * k3;
        // Cuts the speed so that the stick lands exactly on either end, without the elastic
        // overshoot a drag can have.
        if (position + speed > 0) speed = -position;
        if (position + speed < lowest) speed = lowest - position;
    }
    ElasticStep(position, speed, lowest);
    // All lines share one offset, so they move as a block and their own y values stay as they were
    // built.
    for (int i = 0; i < childCount; ++i)
        if (children[i]) children[i]->info.shiftY = position;
    return 0;
}

void CZumoDiaryContents::Draw(MenuCanvas& canvas) {
    if (alpha < 0.0001f) {
        ClearUpdated();
        return;
    }
    const int wasUpdated = updated;
    CZumoWindowBase::Draw(canvas);
    if (wasUpdated && ShowsScrollBar() && lineCount > 0) {
        const float total = kLinePitch * static_cast<float>(lineCount);
        // The visible part is 360 units high. The bar shows it as a share of the full height of
        // all lines, starting at the scrolled distance.
        DrawScrollBar(canvas, rect[0] + 644, rect[1] - 12, 366, alpha, -position / total, (360 - position) / total);
    }
}
