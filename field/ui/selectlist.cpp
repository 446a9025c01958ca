// The select list: the field's choice menu on one slot of the touch list
// control. The chosen value (or -1 on cancel) goes into a game flag.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "app/global.h"
#include "app/padstate.h"
#include "field/gamemain.h"
#include "field/ui/msgwindows.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/menuwindows.h"
#include "menu/touchlist.h"
#include "platform/alert.h"

namespace {

// The one state behind every function here, so only a single select list can exist at a time.
SelectList g_select;
// When set, it replaces the game's own control; setting null brings that one back.
CTouchList* g_selectTouchOverride = nullptr;
MenuCanvas* g_selectCanvas = nullptr;  // set while the list draws
uint32_t g_selectFrame = 0;

// Null when there is no game or no global data, so callers check the result.
CTouchList* SelectTouchList() {
    if (g_selectTouchOverride) return g_selectTouchOverride;
    CGame* game = CurrentGame();
    return game && game->global ? &game->global->panels.touchList : nullptr;
}

// The result flag goes through the field's flag access, whose range check
// refuses an index the script got wrong.
int32_t ReadResult() { return CurrentGameMain().GetFlag(g_select.resultFlag); }
// The flag number comes from the list's state, so write before ResetSelectMenu sets it to 0.
void WriteResult(int32_t v) { CurrentGameMain().SetFlag(g_select.resultFlag, v); }

void SelectSound(int id) {
    if (CGame* g = CurrentGame(); g && g->sound.playSe) g->sound.playSe(id, 100);
}

void SelectEvent(const TouchListEvent* e) {
    // Events of other slots, or without a row, are dropped. The rest only record row numbers;
    // UpdateSelectMenu turns a decision into a result.
    if (!e || e->slot != g_select.slot || !e->item) return;
    const int row = e->item->id;
    switch (e->kind) {
    case kTouchListDecide:
        g_select.decided = g_select.cursor = row;
        break;
    case kTouchListCursorMoved:
        g_select.cursor = row;
        SelectSound(2);
        break;
    case kTouchListRowPressed:
        // A press sounds only when it changes the row, while a cursor move always does.
        if (row != g_select.cursor) SelectSound(2);
        g_select.cursor = row;
        break;
    default:
        break;
    }
}

void SelectDrawRow(const TouchListDrawInfo* info, const TouchListItemDrawInfo* row) {
    MenuCanvas* canvas = g_selectCanvas;
    // The callback gets no canvas of its own, so it draws only while DrawSelectMenuWith has set
    // one.
    if (!canvas || !info || !row || !row->item || info->slot != g_select.slot) return;
    const int i = row->item->id;
    if (i < 0 || i >= g_select.count) return;
    float a = g_select.length > 0 ? static_cast<float>(g_select.animation) / static_cast<float>(g_select.length) : 0;
    if (row->visibility < 0) {
        // Rows leaving the view fade by a square: visibility -0.25 gives 0.5 and so a quarter of
        // the alpha, -0.5 and below gives 0.
        const float v = (std::max(row->visibility, -0.5f) + 0.5f) * 2.0f;
        a *= v * v;
    }
    const bool lit = (row->pressed && row->underFinger) || row->cursor || i == g_select.cursor;
    uint32_t added = 0;
    if (lit) {
        // A pulse over 64 frames: the wave falls to 0 at frame 31 and rises to 1 at frame 63,
        // which takes the added grey from 63 to 140.
        const float wave = std::fabs((static_cast<float>(g_selectFrame % 64) - 31.0f) / 32.0f);
        const auto g = static_cast<uint32_t>(static_cast<int>((wave * 0.3f + 0.25f) * 255.0f)) & 255u;
        added = 0xFF000000u | g << 16 | g << 8 | g;
    }
    // Rows are laid out in touch units: doubled for the 960 x 544 screen.
    const float x = row->x, y = row->y;
    CGame* game = CurrentGame();
    const int plates = game && game->global ? game->global->systemTextures[10] : -1;
    if (plates >= 0)
        canvas->SpriteQuad(plates, 2 * x, 2 * y, 2 * (x + 328), 2 * (y + 40), 0.0f, 0.375f, 0.640625f, 0.453125f, a,
                           0, 0xFFFFFFFFu, added);
    int w = 0;
    canvas->MeasureText(g_select.texts[i], 28, 1.125f, &w, nullptr);
    float scale = 1.125f;
    int left = static_cast<int>(2 * (x + 161)) - w / 2;
    // Text wider than 580 is shrunk to fit and starts at the left margin instead of being centred:
    // a width of 725 gives a scale of 0.9.
    if (w > 2 * 290) {
        scale = 1.125f * 580.0f / static_cast<float>(w);
        left = static_cast<int>(2 * (x + 16));
    }
    canvas->Text(left, static_cast<int>(2 * (y + 8)), g_select.texts[i], 28, a, scale, 0xFFFFFFFFu, 0);
}

void LayOutSelectList(int x, int y, int height) {
    SelectList& s = g_select;
    s.width = 322;
    s.x = x == -1 ? 79 : x;
    // The default centres up to six rows on 139: three rows start at 79, six or more at 19.
    s.y = y == -1 ? 139 - ((std::min(s.count, 6) * 40) >> 1) : y;
    // Counts the whole rows between y and the bottom at 272: from y 79 that is 4, limited by the
    // item count. At least 1 keeps the view from being empty.
    s.visibleRows = std::max(std::min((272 - s.y) / 40, s.count), 1);
    s.height = height == -1 ? std::min(s.count, s.visibleRows) * 40 : std::min(height, s.visibleRows * 40);
    CTouchList* list = SelectTouchList();
    if (!list) return;
    // The old slot is given back before a new one is taken, so reopening never holds two.
    if (s.slot >= 0) list->Free(s.slot);
    s.slot = list->Alloc();
    // With no slot the list is not drawn, but UpdateSelectMenu still accepts confirm and cancel.
    if (s.slot < 0) return;
    const CGame* game = CurrentGame();
    const uint32_t cancelBit = game && game->buttonMap.padState ? game->buttonMap.GetButtonBit(kBtnCancel, 0) : 0;
    const uint32_t decideBit = game && game->buttonMap.padState ? game->buttonMap.GetButtonBit(kBtnConfirm, 0) : 0;
    CPad* pad = game && game->global ? &game->global->pad : nullptr;
    list->SetDrawCallback(s.slot, SelectDrawRow, nullptr, nullptr);
    list->SetEventCallback(s.slot, SelectEvent);
    list->SetPadInput(s.slot, true, true, cancelBit, decideBit, pad);
    list->SetKeyRepeat(s.slot, true);  // a held key stops at the ends; a new press wraps
    list->SetFriction(s.slot, 0.75f);
    list->SetScrollSpeed(s.slot, 0.75f);
    list->SetOverscrollMode(s.slot, 0);
    list->SetPosition(s.slot, s.x, s.y);
    list->SetViewSize(s.slot, 322, s.height);
    // The items carry row numbers, not script values, so events and drawing can index texts and
    // values directly.
    list->SetItems(s.slot, reinterpret_cast<const TouchListItem*>(s.listItems), s.count, 40, 40);
    list->SetCursor(s.slot, 0, 1);
    list->SetTouchEnabled(s.slot, true, false);
    list->SetCursorRange(s.slot, 0, s.visibleRows);
    list->Open(s.slot, MenuPointerMode() == 0);
}

}  // namespace

// Guards the cast in LayOutSelectList. It checks the size only, so the id must also stay the first
// member.
static_assert(sizeof(TouchListItem) == 2 * sizeof(int32_t), "the list items are {id, value} pairs");

SelectList& TheSelectList() { return g_select; }
void SetSelectTouchList(CTouchList* list) { g_selectTouchOverride = list; }

void FieldMessageWindows::InitSelectMenu() {
    SelectList& s = g_select;
    s.count = s.animation = s.length = s.open = s.resultFlag = s.resetWhenClosed = 0;
    for (int i = 0; i < SelectList::kItems; ++i) s.listItems[i][0] = s.listItems[i][1] = i;
    // No slot held; a 0 here would make the next layout free a slot the list does not own.
    s.slot = -1;
}

// Keeps the slot number, which the next layout frees before it takes another.
int FieldMessageWindows::ResetSelectMenu() {
    SelectList& s = g_select;
    s.count = s.animation = s.length = s.open = s.resultFlag = s.cursor = s.resetWhenClosed = 0;
    return 1;
}

// Items must be added before OpenSelectMenu, which sizes the list from their count. Long text is
// cut to the buffer, and a full list refuses the item.
int FieldMessageWindows::AddSelectItem(const char* text, int value) {
    SelectList& s = g_select;
    if (s.count >= SelectList::kItems) {
        plat::Alert("SelectMenu Item Over\n");
        return 0;
    }
    std::snprintf(s.texts[s.count], sizeof s.texts[0], "%s", text ? text : "");
    s.values[s.count++] = value;
    return 1;
}

// The unnamed fourth parameter is ignored: the list is always 322 wide.
void FieldMessageWindows::OpenSelectMenu(int resultFlag, int x, int y, int, int height, int length, int cancel) {
    SelectList& s = g_select;
    for (int i = 0; i < SelectList::kItems; ++i) s.listItems[i][0] = s.listItems[i][1] = i;
    LayOutSelectList(x, y, height);
    // At least 1, because the length divides the fade.
    s.length = std::max(length, 1);
    s.open = 1;
    s.resultFlag = resultFlag;
    s.cancelAllowed = cancel;
    s.decided = -1;
    // Read after resultFlag is set. The flag's old value picks the starting row, the first one if
    // several share it; with no match the cursor starts at 0 and the flag becomes -1.
    const int32_t current = ReadResult();
    int row = -1;
    for (int i = 0; i < s.count && row < 0; ++i)
        if (s.values[i] == current) row = i;
    if (row < 0) {
        s.cursor = 0;
        WriteResult(-1);
    } else {
        s.cursor = row;
    }
    // The layout has put the cursor at row 0, so the row found here must be set again.
    if (CTouchList* list = SelectTouchList(); list && s.slot >= 0) list->SetCursor(s.slot, s.cursor, 1);
}

void FieldMessageWindows::CloseSelectMenu(int closingSteps, int result) {
    SelectList& s = g_select;
    // A result of -999 leaves the flag alone for callers that write it themselves. Testing open
    // first keeps a second close from overwriting the result.
    if (s.open && result != -999) WriteResult(result);
    s.length = closingSteps + 1;
    s.open = 0;
    if (CTouchList* list = SelectTouchList(); list && s.slot >= 0) {
        list->Close(s.slot);
        list->SetTouchEnabled(s.slot, false, false);
    }
}

// Stays true during the fade-out, until the animation reaches 0.
int FieldMessageWindows::IsSelectMenuActive() { return g_select.open || g_select.animation > 0; }

void FieldMessageWindows::UpdateSelectMenu() {
    SelectList& s = g_select;
    if (!s.open) {
        if (s.animation > 0) {
            // The items are cleared only once the fade is over, since the rows are still drawn
            // until then.
            if (--s.animation == 0) ResetSelectMenu();
        } else if (s.resetWhenClosed) {
            ResetSelectMenu();
        }
        return;
    }
    s.animation = std::min(s.animation + 1, s.length);
    // Nothing is decided in the first half of the opening: with a length of 10 the first accepted
    // step is 6. A row decided by touch earlier is kept and acted on then.
    if (s.animation <= s.length / 2) return;
    // The touch list reads the pad device itself; the button map's confirm
    // (which scripted and remapped presses reach) decides the cursor row too.
    if (s.decided < 0 && ReadMessageInput().confirm == 1) s.decided = s.cursor;
    if (s.decided >= 0 && s.decided < s.count) {
        const int32_t value = s.values[s.decided];
        // Closes with -999 so that the value is written once, below. The flag number survives the
        // close.
        CloseSelectMenu(7, -999);
        SelectSound(0);
        WriteResult(value);
    } else if (s.cancelAllowed && ReadMessageInput().cancel == 1) {
        CloseSelectMenu(7, -999);
        SelectSound(1);
        WriteResult(-1);
    } else {
        // While the choice is open the flag reads 0, and a cancel leaves -1.
        WriteResult(0);
    }
}

void FieldMessageWindows::DrawSelectMenuWith(MenuCanvas& canvas, uint32_t frameCounter) {
    SelectList& s = g_select;
    if (s.animation <= 0 || s.count <= 0) return;
    CTouchList* list = SelectTouchList();
    if (!list || s.slot < 0) return;
    g_selectCanvas = &canvas;
    g_selectFrame = frameCounter;
    list->Draw(s.slot);
    // Cleared right after drawing, so the row callback cannot use a canvas that is gone.
    g_selectCanvas = nullptr;
    if (s.count > s.visibleRows) {
        const float pos = list->GetScrollPos(s.slot);
        // The bar's ends are fractions of all rows: 10 items with 5 visible, scrolled to row 2,
        // give 0.2 to 0.7.
        const float top = std::clamp(pos / static_cast<float>(s.count), 0.0f, 1.0f);
        const float bottom =
            std::max(std::clamp((pos + static_cast<float>(s.visibleRows)) / static_cast<float>(s.count), 0.0f, 1.0f),
                     top);
        const float alpha = std::min(static_cast<float>(s.animation) / static_cast<float>(std::max(s.length, 1)), 1.0f);
        DrawScrollBar(canvas, static_cast<float>(2 * (s.x + 322) + 16), static_cast<float>(2 * s.y),
                      static_cast<float>(2 * s.height), alpha, top, bottom);
    }
}

void FieldMessageWindows::DrawSelectMenu() {
    CGame* game = CurrentGame();
    MenuCanvas* canvas = GameMenuCanvas();
    if (!game || !canvas) return;
    // Both early exits come before the save, so each saved transform is restored.
    const int token = canvas->SaveTransform();
    canvas->SetScreenTransform();
    DrawSelectMenuWith(*canvas, game->stepCounter);
    canvas->RestoreTransform(token);
}

int FieldMessageWindows::SelectItemCount() { return g_select.count; }
const char* FieldMessageWindows::SelectItemText(int i) {
    return i >= 0 && i < g_select.count ? g_select.texts[i] : nullptr;
}
int FieldMessageWindows::SelectItemAnswer(int i) { return i >= 0 && i < g_select.count ? g_select.values[i] : -1; }
