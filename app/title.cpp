/*
 * Runs the title screen as a state machine on game.mode, from the menu through loading or the
 * choice of difficulty to the start of the field. EnterTitle allocates the CTitle and installs the
 * callbacks: UpdateTitleScreen moves the state, DrawTitleScreen shows it, and StartGameMain waits
 * for kTitleStartField to tear the title down and create the game. TitleTouch feeds the same state
 * through cursor, difficulty and decideFlash. The counters slide and fade, stepped once per
 * update, drive both the picture and the changes of mode.
 */
#include "app/title.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/game.h"
#include "app/global.h"
#include "app/shelldraw.h"
#include "field/fieldframe.h"
#include "field/fieldmode.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "core/math_view.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "model/draw.h"
#include "model/obj.h"
#include "model/wholemodel.h"
#include "menu/savemenu.h"

// The first two belong to the menu, the other four to the difficulty list. The groups overlap
// (6002 and 6006 have the same rectangle), so only one group may be active at a time.
const TitleRegion kTitleRegions[6] = {
    {6001, {358, 168, 486, 210}}, {6002, {358, 216, 486, 258}}, {6003, {358, 90, 486, 132}},
    {6004, {358, 132, 486, 174}}, {6005, {358, 174, 486, 216}}, {6006, {358, 216, 486, 258}},
};

namespace {

constexpr int kSeCursor = 2, kSeDecide = 0, kSeCancel = 1;

void PlaySe(CGame& game, int id) {
    if (game.sound.playSe) game.sound.playSe(id, 100);
}

TouchInput* Touch(CGame& game) { return game.global ? &game.global->touch : nullptr; }

void SetRegions(CGame& game, int first, int last, int value) {
    if (TouchInput* t = Touch(game)) t->SetRegionsActive(first, last, value, 0);
}

// loadRestore is read before the clearing and written back after it, so that a pending value
// outlives the reset when the caller asks for it.
void ClearGameFlags(CGame& game, bool keepLoadRestore) {
    const int32_t keep = game.loadRestore;
    GameFlagsClear();
    GameFieldFlags().store(0);
    game.fieldFlags = 0;
    if (keepLoadRestore) game.loadRestore = keep;
}

// base is the lower edge of the label; the bar reaches from 38 above it to 10 below. An unselected
// row sits 8 units further right and takes its label from the right half of the texture.
TitleItemRects ItemRects(float base, float x, float labelV, bool selected) {
    TitleItemRects r{};
    const float dx = selected ? 0.0f : 8.0f;
    const float l = x + dx;
    const float bar[4] = {l, base - 38, l + 128, base + 10};
    const float label[4] = {l, base - 32, l + 128, base};
    const float barUv[4] = {0, 0, 0.5f, 0.1875f};
    const float labelUv[4] = {selected ? 0.0f : 0.5f, labelV, selected ? 0.5f : 1.0f, labelV + 0.125f};
    std::memcpy(r.bar, bar, sizeof bar);
    std::memcpy(r.label, label, sizeof label);
    std::memcpy(r.barUv, barUv, sizeof barUv);
    std::memcpy(r.labelUv, labelUv, sizeof labelUv);
    return r;
}

}  // namespace

// Slide 0 is the resting place at x 358, slide 5 puts the row at 486, beyond the 480 units of the
// screen's width. The division is in integers: slide 1 moves it by 25, slide 2 by 51. Selected
// item 1 at rest has base 254 and a bar from (358, 216) to (486, 264).
TitleItemRects TitleMenuItem(int item, bool selected, int slide) {
    return ItemRects(206.0f + 48.0f * item, 358.0f + static_cast<float>(128 * slide / 5), 0.25f + 0.125f * item,
                     selected);
}

// Runs against the menu: at slide 0 this list is off the right edge, at slide 5 it rests at 358.
// One counter thus swaps the two lists.
TitleItemRects TitleDifficultyItem(int item, bool selected, int slide) {
    return ItemRects(128.0f + 42.0f * item, 486.0f - static_cast<float>(128 * slide / 5), 0.5f + 0.125f * item,
                     selected);
}

namespace {

// The model file read through the file layer (pack, then disk) and built
// for drawing; null when missing or unreadable.
CObj* LoadTitleModel(CGame& game) {
    return game.global ? LoadWholeModel(game.global->MakeRootPath("system/title.it3"), "title.it3") : nullptr;
}

// The model under its fixed camera, posed at the frame counter, tinted by the fade.
void DrawTitleModel(CTitle& t, float tint) {
    if (!t.model || !TexMgr().Kernel()) return;
    Matrix4 view, projection;
    MatrixLookAt(view, Vector4(0, -2073.92f, 0), Vector4(0, 4, 0), Vector4(0, 1, 0), 0);
    MatrixPerspectiveFov(projection, 0.001745f, 1.76471f, 10, 5000);
    const Matrix4 identity = Matrix4().Identity();
    const Vector4 colour(tint, tint, tint, 1);
    // The title has no fog; the field sets its own.
    C3DKV2* k = TexMgr().Kernel();
    const int32_t fog = k->settings.fogEnabled;
    k->settings.fogEnabled = 0;
    // Emptied before drawing so that no earlier entries appear under this camera, and again
    // afterwards so that none of the title's stay behind.
    ResetModelDrawQueue();
    t.model->Animate(&identity, &view, nullptr, static_cast<float>(t.frame));
    t.model->Draw(nullptr, view, projection, nullptr, 0xFFFFFFFFu, &colour, nullptr, 0, 0, nullptr);
    for (int group = 0; group < 3; ++group) DrawQueuedModels(view, projection, nullptr, group);
    ResetModelDrawQueue();
    k->settings.fogEnabled = fog;
}

}  // namespace

void ReleaseTitleModel(CTitle& title) {
    if (!title.model) return;
    // Drawing already under way may still use the model, so it has to finish before the object is
    // deleted.
    WaitDrawIdle();
    DeleteObj(title.model);
    title.model = nullptr;
    title.modelLoaded = 0;
}

void InitTitleScreen(CTitle& title, CGame& game) {
    // Must come before the assignment below, which would overwrite the only pointer to a model
    // still loaded.
    ReleaseTitleModel(title);
    title = CTitle{};
    title.cursor = 1;
    title.difficulty = 1;
    // The menu starts off screen and slides in over five updates, while fade 10 starts from black
    // and clears over ten.
    title.slide = 5;
    title.frame = 0;
    title.fade = 10;
    if (ShellDraw* d = GetShellDraw()) {
        title.model = LoadTitleModel(game);
        title.modelLoaded = title.model ? 1 : 0;
        title.iconTexture =
            d->LoadTexture(game.global ? game.global->MakeRootPath("system/ti_icon.itp") : "system/ti_icon.itp");
    }
    ClearGameFlags(game, false);
    if (game.sound.stopAllSe) game.sound.stopAllSe();
    if (game.sound.playBgm) game.sound.playBgm(1, 0, 0, 0);
    if (TouchInput* t = Touch(game)) {
        // The title's units are the touch input's own (half the logical
        // screen). A tap on an item picks and confirms it, a press dragged
        // over the items follows the finger and confirms where it is lifted.
        for (const TitleRegion& r : kTitleRegions) {
            t->AddRegion(r.id);
            t->SetRegionArea(r.id, r.rect[0], r.rect[1], r.rect[2], r.rect[3]);
            t->SetRegionGestures(r.id, kTouchTap | kTouchDrag);
            t->SetRegionsActive(r.id, r.id, 0, 0);
        }
        t->SetRegionsActive(6001, 6002, 1, 0);
    }
}

void EnterTitle(CGame& game, bool afterPlay) {
    void* block = CoreMalloc(sizeof(CTitle), "tmpCTitle");
    game.title = block ? new (block) CTitle : nullptr;
    if (game.title) {
        InitTitleScreen(*game.title, game);
        // Set after InitTitleScreen, which resets the whole CTitle. If the allocation failed, the
        // callbacks are still installed and cope with a null title.
        if (afterPlay) game.title->quietWanted = GameMain::kDeliberateQuiet;
    }
    game.SetFrameCallbacks(UpdateTitleScreen, StartGameMain, DrawTitleScreen, nullptr);
}

// Moves the selection first and then marks the decision, so a tap confirms the item under the
// finger. The next update acts on it.
void TitleTouch(CGame& game, int id, int kind, int state) {
    CTitle* t = game.title;
    if (!t || game.gameMain || id < 6000 || id > 6007) return;
    if (id == 6001 || id == 6002) {
        if (t->cursor != id - 6001) PlaySe(game, kSeCursor);
        t->cursor = id - 6001;
    } else if (id >= 6003 && id <= 6006) {
        if (t->difficulty != id - 6003) PlaySe(game, kSeCursor);
        t->difficulty = id - 6003;
    }
    const bool decides = kind == kTouchTap || (kind == kTouchDrag && state == 3);
    // While the count from an earlier decision still runs, a further tap moves the selection but
    // does not decide.
    if (decides && t->decideFlash == 0) t->decideFlash = 1;
}

namespace {

// A decision's press is the menu's: the next one waits for a new press.
void TakeHeldButtons(CGame& game) {
    if (game.padState) game.padState->TakeHeld();
}

}  // namespace

int UpdateTitleScreen(CGame& game, int last, int) {
    CTitle* t = game.title;
    if (!t) return 1;
    ++t->frame;
    const ButtonMap& map = game.buttonMap;
    // True for a single update, since the count at the end moves on from 1 whether or not the
    // current mode used the tap.
    const bool touched = t->decideFlash == 1;
    switch (game.mode) {
        case kTitleMenu:
            if (t->slide > 0) --t->slide;
            if (t->fade > 0) --t->fade;
            if (t->quietWanted > 0) {
                // Back from play: what is pressed or held now still comes
                // from it, and neither moves nor decides anything here.
                const bool down = (game.padState && game.padState->AnyDown()) || touched;
                if (map.IsConfirmPressed() || touched)
                    FieldTracef("title", "no decision yet: keys still come from the play before it");
                // Anything down restarts the count, so the menu opens only after kDeliberateQuiet
                // updates in a row without input.
                t->quietWanted = down ? GameMain::kDeliberateQuiet : t->quietWanted - 1;
                if (touched) t->decideFlash = 0;
                if (t->quietWanted == 0) FieldTracef("title", "menu takes presses");
                break;
            }
            if (map.IsPressedWithStick(kBtnUp)) {
                t->cursor = t->cursor == 0 ? 1 : t->cursor - 1;
                PlaySe(game, kSeCursor);
            } else if (map.IsPressedWithStick(kBtnDown)) {
                t->cursor = t->cursor == 1 ? 0 : t->cursor + 1;
                PlaySe(game, kSeCursor);
            }
            // The first five frames take no decision.
            if ((map.IsConfirmPressed() || touched) && t->frame >= 6) {
                t->decideFlash = 2;
                PlaySe(game, kSeDecide);
                game.mode = t->cursor == 0 ? kTitleDifficultyShow : kTitleLoadOpen;
                if (t->cursor == 1) SaveMenu_KeepPressesFromNow();
                TakeHeldButtons(game);
            }
            break;
        case kTitleFadeOut:
            // From fade 0 this takes eleven updates. Black is reached at 10, and the step to 11
            // keeps it black for one more update before the field may start.
            if (t->fade <= 10) {
                ++t->fade;
                if (t->fade == 11) game.mode = kTitleStartField;
            } else {
                --t->fade;
            }
            break;
        case kTitleLoadOpen:
            // Settles at 6, which leaves the title dimmed to 102 of 255 during loading. Loading
            // begins only on a call with last set.
            if (t->fade < 6) {
                ++t->fade;
            } else if (t->fade > 6) {
                --t->fade;
            }
            if (t->fade == 6 && last) {
                game.BeginLoadGame(1);
                game.mode = kTitleLoadWait;
            }
            break;
        case kTitleLoadWait:
            if (game.saveBusy) break;
            // Once the save system is idle there are three ways on. A loadRestore of 0 returns to
            // the menu, which fades up again from 6. A nonzero byte 1650 in the save image leads
            // to the difficulty list with a copy of the image. Otherwise the title fades out with
            // loadRestore at 100.
            if (game.loadRestore == 0) {
                game.mode = kTitleMenu;
            } else if (const uint8_t* image = SaveImage(game); image && image[1650] != 0) {
                game.loadRestore = 0;
                // The game owns this copy. An earlier one is freed first, and if the allocation
                // fails carryOver stays null while the difficulty list still opens.
                std::free(game.carryOver);
                game.carryOver = static_cast<uint8_t*>(std::malloc(kSaveImageSize));
                if (game.carryOver) std::memcpy(game.carryOver, image, kSaveImageSize);
                game.mode = kTitleDifficultyShow;
            } else {
                game.loadRestore = 100;
                game.mode = kTitleFadeOut;
            }
            break;
        case kTitleDifficultyShow:
            if (t->fade > 0) --t->fade;
            ++t->slide;
            if (t->slide > 4) {
                t->slide = 5;
                // The touch regions change over only when the list has reached its resting place,
                // where the rectangles match the rows.
                SetRegions(game, 6000, 6007, 0);
                SetRegions(game, 6003, 6006, 1);
                ClearGameFlags(game, true);
                game.mode = kTitleDifficulty;
            }
            break;
        case kTitleDifficulty:
            if (map.IsPressedWithStick(kBtnUp)) {
                // Adding 3 steps back by one without going negative: 0 becomes 3.
                t->difficulty = (t->difficulty + 3) % 4;
                PlaySe(game, kSeCursor);
            } else if (map.IsPressedWithStick(kBtnDown)) {
                t->difficulty = (t->difficulty + 1) % 4;
                PlaySe(game, kSeCursor);
            }
            if (map.IsConfirmPressed() || touched) {
                t->decideFlash = 2;
                PlaySe(game, kSeDecide);
                game.mode = kTitleFadeOut;
                TakeHeldButtons(game);
            } else if (map.IsCancelPressed()) {
                game.mode = kTitleDifficultyBack;
                TakeHeldButtons(game);
                PlaySe(game, kSeCancel);
                // Cancelling drops the copied save, so a new game chosen afterwards does not
                // inherit it. The null also keeps the free in kTitleLoadWait from releasing it
                // twice.
                std::free(game.carryOver);
                game.carryOver = nullptr;
            }
            break;
        case kTitleDifficultyBack:
            if (t->slide > 0) --t->slide;
            if (t->slide == 0) {
                SetRegions(game, 6000, 6007, 0);
                SetRegions(game, 6001, 6002, 1);
                game.mode = kTitleMenu;
            }
            break;
        default: break;
    }
    // A decision sets 2, which this raises to 3 in the same update; it then passes 4, 5 and 6 and
    // is back at 0 four updates later.
    if (t->decideFlash >= 1 && t->decideFlash <= 5)
        ++t->decideFlash;
    else if (t->decideFlash == 6)
        t->decideFlash = 0;
    return 1;
}

int DrawTitleScreen(CGame& game, int, int) {
    CTitle* t = game.title;
    ShellDraw* d = GetShellDraw();
    if (!t || !d) return 0;
    // Fade 3 gives 255 - 76 = 179, which the multiplication below spreads to the grey 0xB3B3B3.
    // The clamp keeps fade 11 from going below zero.
    const int b = 255 - std::min(t->fade, 10) * 255 / 10;
    d->Clear(0);
    DrawTitleModel(*t, static_cast<float>(b) / 255.0f);
    const uint32_t rgb = static_cast<uint32_t>(b) * 0x010101u;
    const float s = kTitleToScreen;
    auto item = [&](const TitleItemRects& r) {
        d->DrawRect(t->iconTexture, r.bar[0] * s, r.bar[1] * s, r.bar[2] * s, r.bar[3] * s, r.barUv[0], r.barUv[1],
                    r.barUv[2], r.barUv[3], rgb, 1.0f);
        d->DrawRect(t->iconTexture, r.label[0] * s, r.label[1] * s, r.label[2] * s, r.label[3] * s, r.labelUv[0],
                    r.labelUv[1], r.labelUv[2], r.labelUv[3], rgb, 1.0f);
    };
    // Both lists are drawn in every mode; slide decides which of them is on screen.
    for (int i = 0; i < 2; ++i) item(TitleMenuItem(i, i == t->cursor, t->slide));
    for (int i = 0; i < 4; ++i) item(TitleDifficultyItem(i, i == t->difficulty, t->slide));
    return 0;
}

int StartGameMain(CGame& game, int, int) {
    // The order below matters: drawing must be idle before the model and texture go, the
    // difficulty is read before the CTitle is destroyed, and the game is created last. The
    // explicit destructor call and CoreFree match the placement new in EnterTitle.
    if (game.mode != kTitleStartField) return 1;
    WaitDrawIdle();
    CTitle* t = game.title;
    const int difficulty = t ? t->difficulty : 1;
    if (t) ReleaseTitleModel(*t);
    if (t && t->iconTexture >= 0)
        if (ShellDraw* d = GetShellDraw()) d->ReleaseTexture(t->iconTexture);
    if (TouchInput* touch = Touch(game))
        for (int id = 6000; id <= 6006; ++id) touch->RemoveRegion(id);
    game.SetFrameCallbacks(UpdateField, EndFieldFrame, DrawFieldScene, DrawFieldOverlay);
    game.mode = 0;
    if (t) {
        t->~CTitle();
        CoreFree(t);
    }
    game.title = nullptr;
    CreateGameMain(game, 0, difficulty);
    return 0;
}
