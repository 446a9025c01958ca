/*
 * Runs the windows of the map screen: tabs, place name, marker information and the set/release
 * button. A place name and an AutoMap::MapInfo enter through the top window, which hands them to
 * the information window and so to its list. SetPlace has to come before SetOpen, because opening
 * sizes the frame and sets the list's clip range from the name and row count held at that moment.
 * That clip range then tells both Update and Draw of the list whether it scrolls. User input
 * leaves as closeRequest and decideRequest, which Update counts down again.
 */
#include "menu/mapmenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "app/global.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/items.h"
#include "menu/diarylist.h"
#include "menu/diarymenu.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"

namespace {

// Row n starts at 4 + 28n, so row 2 is at 60, and a 24 unit icon leaves 4 units to the next row.
constexpr float kRowPitch = 28.0f;
constexpr float kRowTop = 4.0f;
constexpr int kTextSize = 24;
// Text beside an icon starts at 24, so 198 units of it end at 222, the x at which Draw puts the
// scroll bar.
constexpr float kTextWidth = 198.0f;
constexpr int kMapIconSheet = 17;  // the system texture slot of "system/map_icon.itp"
// "－－－－－－－－", "#13P滚动" and "×%d" in the game's code page.
constexpr const char* kNotTaken = "\xA3\xAD\xA3\xAD\xA3\xAD\xA3\xAD\xA3\xAD\xA3\xAD\xA3\xAD\xA3\xAD";
constexpr const char* kScrollHint = "#13P\xB9\xF6\xB6\xAF";
constexpr const char* kCountFormat = "\xA1\xC1%d";

GameMain* MapField() { return FindCurrentGameMain(); }

// Gives -1 while there is no game or no global data; RowIcon then draws nothing.
int IconSheet() {
    CGame* g = MenuGame() ? MenuGame() : CurrentGame();
    return g && g->global ? g->global->systemTextures[kMapIconSheet] : -1;
}

// Cell n of the 8 x 8 icon sheet as texture fractions.
void SheetCell(int n, float* u0, float* v0, float* u1, float* v1) {
    // Cells count from 1 and begin in the sheet's second row: cell 1 is column 0, row 1, and cell
    // 11 is column 2, row 2, which gives u and v from 0.25 to 0.375.
    const int column = (n - 1) & 7, row = (n + 7) >> 3;
    *u0 = static_cast<float>(column) * 0.125f;
    *v0 = static_cast<float>(row) * 0.125f;
    *u1 = *u0 + 0.125f;
    *v1 = *v0 + 0.125f;
}

int TextWidth(MenuCanvas& canvas, const char* text, float scale) {
    int w = 0;
    canvas.MeasureText(text, kTextSize, scale, &w, nullptr);
    return w;
}

// One line of a row: the text squeezed to 198 units.
void RowText(MenuCanvas& canvas, float x, float y, const char* text, float alpha, uint32_t colour) {
    // An item without data arrives here as an empty line and is dropped, though its row keeps its
    // place in the list.
    if (!text || !text[0]) return;
    const int w = TextWidth(canvas, text, 1.0f);
    // A text 264 wide gets 198 / 264 = 0.75; one that fits keeps scale 1 and is not stretched.
    const float scale = w > kTextWidth ? kTextWidth / static_cast<float>(w) : 1.0f;
    canvas.Text(static_cast<int>(x), static_cast<int>(y), text, kTextSize, alpha, scale, colour, 0);
}

void RowIcon(MenuCanvas& canvas, float x, float y, int cell, float alpha) {
    const int slot = IconSheet();
    if (slot < 0) return;
    float u0, v0, u1, v1;
    SheetCell(cell, &u0, &v0, &u1, &v1);
    canvas.SpriteQuad(slot, x, y, x + 24.0f, y + 24.0f, u0, v0, u1, v1, alpha, 0.0f, 0xFFFFFFFFu, 0);
}

// "#%dI%s": the item's icon number and name.
void ItemLine(int id, char* out, size_t size) {
    GameMain* gm = MapField();
    const ItemData* row = gm ? static_cast<const ItemData*>(gm->GetItemData(id)) : nullptr;
    if (!row) {
        out[0] = 0;
        return;
    }
    // The icon number goes into the text itself as a "#...I" mark, so an item row needs no RowIcon
    // call. Longer names are cut at the buffer's size.
    std::snprintf(out, size, "#%dI%s", row->icon, row->name ? row->name : "");
}

}  // namespace

// ---------------------------------------------------------------- text fitting

void SetFittedText(CZumoWindowBase* element, const char* text) {
    if (!element) return;
    element->SetText(text ? text : "");
    int w = 0, h = 0;
    // Measured at scale 1 from the text the element now holds, so a squeeze left by an earlier
    // text has no part in the result.
    MeasureMenuText(element->info.text, static_cast<int>(std::lround(element->info.fontSize)), 1.0f, &w, &h);
    // A text line is as wide as its box, else as its laid-out text.
    const float width = element->info.textBoxWidth > 0.0f ? element->info.textBoxWidth : element->info.width;
    // A text 300 wide in a width of 240 gets 0.8. A fitting or empty text sets the scale back to
    // 1, and the test for w >= 1 keeps the division away from zero.
    element->info.textScaleX = (w >= 1 && static_cast<float>(w) > width) ? width / static_cast<float>(w) : 1.0f;
}

// ---------------------------------------------------------------- top window

void CZumoMapMenu::Setup() {
    // Passes Setup on to the children without running the base class version.
    for (int i = 0; i < childCount; ++i)
        if (children[i]) children[i]->Setup();
}

// The base call comes first, then the children are looked up by their layout names. A pointer may
// stay null, so each use elsewhere tests it first.
void CZumoMapMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    tab = ChildNamedAs<CZumoTab>(this, "TAB");
    placeName = ChildNamed(this, "NOWPOSNAME");
    matWnd = ChildNamedAs<CZumoMapMatWnd>(this, "MATWND");
    setButton = ChildNamedAs<CZumoMapSetObjPtBtn>(this, "SETOBJPTBTN");
    layerHelp = ChildNamed(this, "LAYERHELP");
    warpHelp = ChildNamed(this, "WARPHELP");
}

int CZumoMapMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                         int ignored) {
    // Until updated is cleared, a second call ends here, so the requests are not lowered twice and
    // one key press does not turn two tabs.
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    // Lowered before the keys are read: a request set to 1 further down stays up until the next
    // Update gets here and takes it to 0.
    if (closeRequest > 0) --closeRequest;
    if (decideRequest > 0) --decideRequest;
    // With a pointer the two closing keys work without the CanInput test and the tab keys do
    // nothing, since tabs are then chosen through HitTest.
    if (MenuPointerMode()) {
        if (MenuPressed(kBtnCancel) || MenuPressed(kBtnMap)) closeRequest = 1;
    } else if (CanInput()) {
        if (MenuPressed(kBtnCancel) || MenuPressed(kBtnMap))
            closeRequest = 1;
        else if (tab && MenuPressed(5))
            tab->Next();
        else if (tab && MenuPressed(4))
            tab->Prev();
    }
    TickChildTimers(0);
    return 0;
}

CZumoWindowBase* CZumoMapMenu::HitTest(int key, int gesture, int phase, int value) {
    if (!CanInput()) return nullptr;
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    // A hit that does not follow the menu's convention is returned to the caller without any
    // effect on tabs or requests.
    if (!hit || !MenuHitFollowsConvention(key, value)) return hit;
    const int id = hit->info.elementId;
    if (id == kMapTabMarkers || id == kMapTabWarp) {
        SelectTab(id);
    } else if (id == kMapExitButton || id == kMapSetButton) {
        // Both requests are dropped first, so a hit never leaves close and decide raised together.
        // Phase 3 raises the one that belongs to the button; other phases only give the button the
        // focus.
        closeRequest = decideRequest = 0;
        if (phase == 3)
            (id == kMapExitButton ? closeRequest : decideRequest) = 1;
        else
            hit->SetFocus(1, 0);
    }
    return hit;
}

// Without a tab strip the menu counts as showing the marker layer.
int CZumoMapMenu::GetCurrentTab() const { return tab ? tab->GetCurrentKey() : kMapTabMarkers; }

void CZumoMapMenu::SelectTab(int key) {
    if (tab) tab->SelectByKey(key);
}

void CZumoMapMenu::DisableTab(int key, int showDisabled) {
    if (!tab) return;
    tab->SetShowDisabled(showDisabled);
    tab->SetTabEnabled(key, 0);
    // A strip that is already open gets SetOpen once more after its flags changed; a closed one
    // stays closed.
    if (tab->IsOpen()) tab->SetOpen(1, 0, 1);
}

void CZumoMapMenu::SetPlaceName(const char* text) { SetFittedText(placeName, text); }

void CZumoMapMenu::SetMaterialPlace(const char* name, const AutoMap::MapInfo* info) {
    if (matWnd) matWnd->SetPlace(name, info);
}

void CZumoMapMenu::ShowMaterialWindow(int open) {
    if (matWnd) matWnd->SetOpen(open, 0, 1);
}

// The two help lines exclude each other: a non-zero value closes the layer help and opens the warp
// help, zero does the reverse.
void CZumoMapMenu::SetWarpHelp(int warp) {
    if (layerHelp) layerHelp->SetOpen(warp ? 0 : 1, 0, 1);
    if (warpHelp) warpHelp->SetOpen(warp ? 1 : 0, 0, 1);
}

void CZumoMapMenu::ShowTabs(int open, int instant) {
    if (tab) tab->SetOpen(open, instant, 1);
}

void CZumoMapMenu::ShowExitButton(int open, int instant) {
    // These two windows are not bound in BindChildren, so they are looked up at each call, and a
    // missing one is passed over.
    for (const char* name : {"EXITBTN", "EXITBACK"})
        if (CZumoWindowBase* w = ChildNamed(this, name)) w->SetOpen(open, instant, 1);
}

void CZumoMapMenu::SetMarkerButton(int canSet) {
    if (setButton) setButton->SetMode(canSet);
}

void CZumoMapMenu::ShowMarkerButton(int open) {
    if (!setButton) return;
    setButton->SetOpen(open, 0, 1);
    // SetMode runs after SetOpen, so the pair of children that setMode picks has the last word
    // over what the deep open did to them.
    setButton->SetMode(setButton->setMode);
}

int CZumoMapMenu::GetMarkerButtonMode() const { return setButton ? setButton->setMode : 0; }

CZumoMapMatList* CZumoMapMenu::List() const { return matWnd ? matWnd->list : nullptr; }

// ---------------------------------------------------------------- information window

void CZumoMapMatWnd::BindChildren() {
    CZumoWindowBase::BindChildren();
    frame = ChildNamed(this, "WINDOW");
    posName = ChildNamed(this, "POSNAME");
    posNameBar = ChildNamed(this, "POSNAMEBAR");
    list = ChildNamedAs<CZumoMapMatList>(this, "MATLIST");
    // The height from the layout is kept here because SetOpen overwrites the frame's own. It is
    // the upper limit of the window, so binding again after a SetOpen would take over a shrunken
    // height.
    baseHeight = frame ? frame->info.height : 0.0f;
}

// Hands over the place without changing the size: the clip range and frame keep their old values
// until the next SetOpen. The group is held by pointer, so it has to stay valid as long as the
// list shows it. Null info empties the list.
void CZumoMapMatWnd::SetPlace(const char* name, const AutoMap::MapInfo* info) {
    if (list) {
        list->group = info ? info->group : nullptr;
        list->infoKind = info ? info->infoKind : 0;
        list->value1 = info ? info->value1 : 0;
        list->value2 = info ? info->value2 : 0;
    }
    SetFittedText(posName, name);
}

void CZumoMapMatWnd::SetOpen(int on, int instant, int deep) {
    const bool named = posName && posName->info.text[0];
    const int rows = list ? list->RowCount() : 0;
    // With neither a name nor rows there is nothing to show, and a request to open closes the
    // window instead.
    if (on && !named && rows == 0) {
        CZumoWindowBase::SetOpen(0, instant, deep);
        return;
    }
    CZumoWindowBase::SetOpen(on, instant, deep);
    if (!on) return;
    // Start of the list and height of the part above it, for a window with name and rows. The two
    // cases below close what is not needed and move the list up; they run after the base SetOpen
    // so that their closing holds.
    float listY = 48.0f, header = 40.0f;
    if (!named) {
        if (posName) posName->SetOpen(0, instant, 1);
        if (posNameBar) posNameBar->SetOpen(0, instant, 1);
        listY = 8.0f, header = 0.0f;
    } else if (rows == 0) {
        if (posNameBar) posNameBar->SetOpen(0, instant, 1);
        listY = 42.0f, header = 34.0f;
    }
    // Five rows under a name make 5 x 28 + 40 = 180 units, and the frame becomes 196 high with its
    // 16 units of margin.
    const float content = static_cast<float>(rows) * kRowPitch + header;
    float visible = content;
    if (list) {
        list->info.y = listY;
        // Too tall for the layout's frame: with a base height of 200, six named rows need 208
        // against 184. The list is then clipped at 184 - 48 = 136, measured from its own top, and
        // takes drags 8 units beyond both ends.
        if (content > baseHeight - 16.0f) {
            list->clipTop = 0.0f;
            list->clipBottom = baseHeight - 16.0f - listY;
            list->touchTop = -8.0f;
            list->touchBottom = baseHeight - 8.0f - listY;
            visible = baseHeight - 16.0f;
        } else {
            // A clipBottom of 9999 is what IsScrollable reads as not scrolling. The drag range is
            // made empty along with it.
            list->clipTop = -9999.0f;
            list->clipBottom = 9999.0f;
            list->touchTop = list->touchBottom = -9999.0f;
        }
    }
    // A scrolling window ends up at exactly baseHeight; a short one shrinks to its content, though
    // not below 32.
    if (frame) frame->info.height = std::max(visible + 16.0f, 32.0f);
}

// ---------------------------------------------------------------- information list

int CZumoMapMatList::RowCount() const {
    // SetOpen takes the height and Update the scroll limit from this count, so a new kind of row
    // has to be added here as well as in Draw. Kinds 4 and 5 put one heading row before the
    // group's entries.
    int n = group ? group->count : 0;
    if (infoKind == 1) n += (value1 != 0 && value2 != 0) ? 2 : 1;
    if (infoKind == 4 || infoKind == 5) n += 1;
    return n;
}

int CZumoMapMatList::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                            int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    // A list that fits goes back to the top, so an offset from a longer list shown earlier does
    // not carry over.
    if (!IsScrollable()) {
        scroll = scrollSpeed = 0.0f;
        return 0;
    }
    const bool pointer = MenuPointerMode() != 0;
    if (pointer) {
        if (const TouchInput* t = MenuTouch(); t && t->GetDragState()) {
            float sx = 0, sy = 0, dx = 0, dy = 0;
            t->GetDragStart(&sx, &sy);
            t->GetDragDelta(&dx, &dy);
            // The start in logical units, relative to the list.
            const float ly = sy / kTouchUnitsPerScreenUnit - plainRect[1];
            const float lx = sx / kTouchUnitsPerScreenUnit - plainRect[0];
            // Where the drag began decides, not where the finger is now. The doubled movement is
            // blended with the old speed: 10 units from rest give 14, and 10 more in the next step
            // 18.2.
            if (ly >= touchTop && ly < touchBottom && lx >= -8.0f && lx < 240.0f)
                scrollSpeed = 0.7f * (dy * 2.0f) + 0.3f * scrollSpeed;
        }
    }
    // The lowest scroll allowed, negative because rows move up: 10 rows with clipBottom 136 give
    // -(280 - 136) = -144.
    const float bottom = -(static_cast<float>(RowCount()) * kRowPitch - clipBottom);
    // A list pulled back from past an end stops at that end, not beyond it.
    const bool pastTop = scroll > 0.0f, pastBottom = scroll < bottom;
    if (scrollSpeed != 0.0f) {
        scroll += scrollSpeed;
        // A drag glides on, losing a tenth of its speed per step, while scrolling by AddScroll all
        // but stops: 20 becomes 2, then 0.2.
        scrollSpeed *= pointer ? 0.9f : 0.1f;
    }
    if (scroll > 0.0f || (pastTop && scroll < 0.1f)) {
        // Past the top a pointer list is drawn back softly: 10 units over at rest give a speed of
        // -1. Otherwise the speed is the whole way back, so the next step lands on 0, where
        // pastTop lets the snap below clear the rest.
        scrollSpeed = pointer ? -0.2f * scroll * 0.5f + scrollSpeed * 0.5f : -scroll;
        if (scroll < 0.1f) scroll = scrollSpeed = 0.0f;
    } else if (scroll < bottom || (pastBottom && scroll > bottom - 0.1f)) {
        // The same for the lower end, where over is negative when the list has gone too far.
        const float over = scroll - bottom;
        scrollSpeed = pointer ? -0.2f * over * 0.5f + scrollSpeed * 0.5f : -over;
        if (over > -0.1f) scroll = bottom, scrollSpeed = 0.0f;
    }
    return 0;
}

void CZumoMapMatList::Draw(MenuCanvas& canvas) {
    CZumoWindowBase::Draw(canvas);
    if (alpha < 0.01f) return;
    const float ox = rect[0], oy = rect[1];
    const uint32_t white = 0xFFFFFFFFu;
    int n = 0;
    float firstRow = kRowTop;
    // Alpha of a row at list-relative y, faded at the clip edges; < 0 skipped.
    auto rowAlpha = [&](float y) {
        // With clipTop 0 a row at -10 has a quarter of the alpha, and one above -20 goes negative
        // and is skipped. With clipBottom 136 a row at 116 has half. The 9999 limits of a list
        // that does not scroll fade nothing.
        float a = alpha;
        if (y < clipTop) a *= (y + 20.0f - clipTop) / 40.0f;
        if (y > clipBottom - 40.0f) a *= (clipBottom - y) / 40.0f;
        return a;
    };
    char line[160];
    auto rowY = [&](int k) { return firstRow + kRowPitch * static_cast<float>(k) + scroll; };
    auto itemRow = [&](int value) {
        // The row number advances before the visibility test, so a skipped row still pushes the
        // later ones down.
        const float y = rowY(n++);
        const float a = rowAlpha(y);
        if (a < 0.0f) return;
        if (value == -1) {
            RowText(canvas, ox + 24.0f, oy + y, kNotTaken, a, white);
        } else {
            ItemLine(value, line, sizeof line);
            RowText(canvas, ox, oy + y, line, a, white);
        }
    };
    GameMain* gm = MapField();
    switch (infoKind) {
    case 1:
        // Zero means no item here, while -1 is a row of its own, drawn as dashes by itemRow.
        if (value1 != 0) itemRow(value1);
        if (value2 != 0) itemRow(value2);
        break;
    case 4:
    case 5: {
        const float y = rowY(n++);
        const float a = rowAlpha(y);
        if (a >= 0.0f) {
            RowIcon(canvas, ox, oy + y, infoKind == 4 ? 11 : 4, a);
            // Without a field the text is empty and only the icon shows.
            const char* text = gm ? (infoKind == 4 ? gm->GetEntryTextByKey(value1) : gm->GetListNameByKey(value1)) : "";
            RowText(canvas, ox + 24.0f, oy + y, text, a, white);
        }
        // The heading has used row 0, so the next row is number 1 and lands at 4 + 28 = 32.
        firstRow = 32.0f - kRowPitch;  // the rows continue at 32
        break;
    }
    default: break;
    }
    if (group && gm) {
        // Held over the whole walk, including GetMarkerLocked. Rows are left out with continue and
        // not with return, so that the unlock below is always reached.
        gm->markerLock.ReadLock();
        for (int k = 0; k < group->count && k < AutoMap::MarkerGroup::kMaxEntries; ++k) {
            const AutoMap::MarkerEntry& e = group->entries[k];
            if (e.type == 1) {
                itemRow(e.value);
                continue;
            }
            const float y = rowY(n++);
            const float a = rowAlpha(y);
            if (a < 0.0f) continue;
            switch (e.type) {
            case 0: {
                MapMarker m;
                // A marker that cannot be fetched counts as kind 0: its row stays blank but keeps
                // its height, as do kinds other than 4 and 11.
                const int kind = AutoMap::GetMarkerLocked(e.value, &m) ? m.kind : 0;
                // The lookup key is the low 24 bits of the marker's value; the top byte is masked
                // off.
                const int32_t v = static_cast<int32_t>(m.value & 0xFFFFFFu);
                if (kind == 4) {
                    RowIcon(canvas, ox, oy + y, 4, a);
                    RowText(canvas, ox + 24.0f, oy + y, gm->GetListNameByKey(v), a, white);
                } else if (kind == 11) {
                    RowIcon(canvas, ox, oy + y, 11, a);
                    RowText(canvas, ox + 24.0f, oy + y, gm->GetEntryTextByKey(v), a, white);
                }
                break;
            }
            case 2:
            case 3:
                RowIcon(canvas, ox, oy + y, e.type == 2 ? 1 : 9, a);
                std::snprintf(line, sizeof line, kCountFormat, e.value);
                RowText(canvas, ox + 24.0f, oy + y, line, a, white);
                break;
            default: break;
            }
        }
        gm->markerLock.ReadUnlock();
    }
    if (!IsScrollable()) return;
    // At least 1, as it divides the bar's ends. With 10 rows, clipBottom 136 and scroll -70 the
    // bar covers 70 / 280 = 0.25 to 206 / 280 = 0.74.
    const float total = std::max(static_cast<float>(RowCount()) * kRowPitch, 1.0f);
    DrawScrollBar(canvas, ox + 222.0f, oy, clipBottom, alpha, -scroll / total, (clipBottom - scroll) / total);
    if (!MenuPointerMode()) {
        const int w = TextWidth(canvas, kScrollHint, 1.0f);
        const float x1 = ox + 220.0f, y1 = oy + clipBottom;
        // The hint sits right-aligned in the list's lower corner, on a half-transparent black box
        // with 4 units on either side of the text.
        canvas.FillRectInt(static_cast<int>(x1) - w - 8, static_cast<int>(y1) - 28, static_cast<int>(x1),
                           static_cast<int>(y1), 0xFF000000u, 127.0f / 255.0f * alpha);
        canvas.Text(static_cast<int>(x1) - w - 4, static_cast<int>(y1) - 26, kScrollHint, kTextSize, alpha, 1.0f,
                    white, 0);
    }
}

// ---------------------------------------------------------------- set/release button

void CZumoMapSetObjPtBtn::BindChildren() {
    CZumoWindowBase::BindChildren();
    setBtn = ChildNamed(this, "SETBTN");
    setText = ChildNamed(this, "SETTEXT");
    releaseBtn = ChildNamed(this, "RELEASEBTN");
    releaseText = ChildNamed(this, "RELEASETEXT");
}

void CZumoMapSetObjPtBtn::SetMode(int canSet) {
    // Stored as 0 or 1, since it is passed straight on as the open state. One pair of button and
    // text is open and the other closed.
    setMode = canSet ? 1 : 0;
    for (CZumoWindowBase* w : {setBtn, setText})
        if (w) w->SetOpen(setMode, 1, 1);
    for (CZumoWindowBase* w : {releaseBtn, releaseText})
        if (w) w->SetOpen(!setMode, 1, 1);
}

// ---------------------------------------------------------------- factory

bool IsMapMenuClass(int classId) { return classId >= 70 && classId <= 73; }

// A class added here needs the id range in IsMapMenuClass widened too.
CZumoWindowBase* NewMapMenuWindow(int classId) {
    switch (classId) {
    case 70: return NewMenuWindow<CZumoMapMenu>();
    case 71: return NewMenuWindow<CZumoMapMatWnd>();
    case 72: return NewMenuWindow<CZumoMapMatList>();
    case 73: return NewMenuWindow<CZumoMapSetObjPtBtn>();
    default: return nullptr;
    }
}
