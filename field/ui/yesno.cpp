// The yes/no box: its steps, drawing and touch, the modal frame loop of
// GameMain::OpenYesNo, and the field touch dispatcher.
#include "field/ui/yesno.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/game.h"
#include "app/global.h"
#include "app/modalframe.h"
#include "app/padstate.h"
#include "app/title.h"
#include "app/touchpanels.h"
#include "app/touchinput.h"
#include "field/frameservices.h"
#include "field/gamemain.h"
#include "field/tracked.h"
#include "field/ui/automap.h"
#include "gfx/kernel.h"
#include "libmisc/libcpu.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/menuwindows.h"
#include "platform/alert.h"

namespace {

// Runs a modal question or notice inside its own frame loop and returns the result to the caller.
// RunYesNoBox allocates the box, publishes it in gm.yesNoBox and calls Update for the steps of a
// frame, while Draw only reads the state Update left. Touch events reach the box through
// FieldTouchCallback for as long as that pointer is set. OnTouch and the pad both write answer and
// choiceTaken, and the next active step of a question acts on them. The box coordinates come in
// two scales: regions and message layout use 480 x 272 units, drawing uses 960 x 544.
constexpr uint32_t kYesNoFreezesMenus = 0x200;
constexpr int kScreenMapTouch = 1, kScreenMenuTouch = 2;
// The default answers in the game's code page: "是" and "否".
constexpr const char* kYes = "\xCA\xC7";
constexpr const char* kNo = "\xB7\xF1";
// 60 bytes of text, the three bytes of a "#0P" prefix and the terminator fill the 64-byte label
// exactly. A longer prefix needs a smaller limit here.
constexpr int kCallerText = 60;

// Null text selects the fallback, while an empty string stays empty. The zeroed buffer is one byte
// longer than the copy limit, so the cut text is always terminated.
void Label(char (&out)[64], const char* glyph, const char* text, const char* fallback) {
    char caller[kCallerText + 1] = {};
    const char* t = text ? text : fallback;
    std::memcpy(caller, t, strnlen(t, kCallerText));
    std::snprintf(out, sizeof out, "%s%s", glyph, caller);
}

void ShapeRegion(TouchInput& t, int id, bool question, float x0, float x1) {
    t.AddRegion(id);
    TouchRegion r;
    r.id = id;
    r.dragGroup = 1;
    r.active = 0;
    r.shape = 0;
    if (question) {
        r.geometry[0] = x0, r.geometry[1] = 184.0f, r.geometry[2] = x1, r.geometry[3] = 232.0f;
    } else {
        // A notice has no plates, so its regions shrink to a point off the screen.
        r.geometry[0] = r.geometry[1] = r.geometry[2] = r.geometry[3] = -100.0f;
    }
    r.gestures = kTouchTap | kTouchDrag;
    r.value = 0;
    t.SetRegionRect(id, r);
}

void SetRegions(int active) {
    if (TouchInput* t = MenuTouch()) {
        t->SetRegionFlag(kYesNoRegionYes, active, 0);
        t->SetRegionFlag(kYesNoRegionNo, active, 0);
    }
}

void RemoveRegions() {
    if (TouchInput* t = MenuTouch()) {
        t->RemoveRegion(kYesNoRegionYes);
        t->RemoveRegion(kYesNoRegionNo);
    }
}

}  // namespace

// Fields are set for a fresh run: no answer, opening state, counter at zero. The message is cut to
// 127 bytes, so the zeroed last byte ends it. Both regions are added in every mode, which lets the
// removal be the same for questions and notices.
void YesNoBox::Init(const char* text, const char* yesText, const char* noText, int boxMode, int wait, int fade) {
    std::memset(message, 0, sizeof message);
    if (text) std::memcpy(message, text, strnlen(text, sizeof message - 1));
    Label(yesLabel, "#0P", yesText, kYes);
    Label(noLabel, "#1P", noText, kNo);
    answer = highlighted = -1;
    mode = boxMode;
    waitFrames = wait;
    state = 0;
    counter = 0;
    // Open and Draw divide by fadeFrames, so it must be at least 1.
    fadeFrames = std::max(fade, 1);
    choiceTaken = 0;
    if (TouchInput* t = MenuTouch()) {
        // Yes is the right-hand plate and No the left-hand one.
        ShapeRegion(*t, kYesNoRegionYes, mode == 0, 248.0f, 480.0f);
        ShapeRegion(*t, kYesNoRegionNo, mode == 0, 0.0f, 232.0f);
    }
}

// The counter rises while opening and falls while closing, so one formula serves both fades: with
// fadeFrames 8 and counter 2 the box is a quarter open.
float YesNoBox::Open() const {
    return std::clamp(static_cast<float>(counter) / static_cast<float>(fadeFrames), 0.0f, 1.0f);
}

// Advances the box by one step through opening, active and closing. The final result comes only
// when the closing fade has run out, so even with fadeFrames 1 a question takes three steps: one
// opens it, one takes the choice, one closes it.
int YesNoBox::Update(int decideSound, int cancelSilent) {
    switch (state) {
    case 0:
        if (++counter >= fadeFrames) {
            state = 1;
            if (mode == 0) SetRegions(1);
        }
        return 2;
    case 1:
        if (mode == 0) {
            // Cancel is tested first, so pressing both buttons in one step counts as no.
            if (MenuPressed(kBtnCancel)) {
                answer = 1;
                choiceTaken = 1;
            } else if (MenuPressed(kBtnConfirm)) {
                answer = 0;
                choiceTaken = 1;
            }
            // A touch since the last step set the answer as a button does.
            highlighted = answer;
            // A held drag sets answer without choiceTaken. The highlight has just copied it, and
            // clearing it here keeps the drag from being taken as a decision; the highlight lasts
            // only while drag events keep coming.
            if (!choiceTaken) answer = -1;
            if (answer == 0) {
                state = 2;
                if (decideSound == 0) MenuPlaySE(0);
                else if (decideSound == 2) MenuPlaySE(12);
            } else if (answer == 1) {
                state = 2;
                if (!cancelSilent) MenuPlaySE(1);
            }
        } else if (mode == 1) {
            if (MenuPressed(kBtnCancel)) {
                answer = 0;
                state = 2;
            } else if (MenuPressed(kBtnConfirm)) {
                state = 2;
            } else if (const TouchInput* t = MenuTouch(); t && t->IsTapped()) {
                state = 2;
            }
        } else if (waitFrames > 0) {
            // With waitFrames 2, two active steps count down and the third starts the closing. The
            // answer is then 0, so a timed notice ends with result 1.
            --waitFrames;
        } else {
            answer = 0;
            state = 2;
        }
        return 2;
    default:
        if (mode == 0) SetRegions(0);
        // The counter starts from fadeFrames here, so closing takes as many steps as opening did.
        if (--counter < 1) {
            RemoveRegions();
            return answer == 0 ? 1 : 0;
        }
        return 2;
    }
}

// Only records the touch; sounds and state changes wait for Update. A tap, or a drag in phase 3,
// commits the choice. Regions other than the two plates are ignored.
void YesNoBox::OnTouch(int regionId, int gesture, int phase, int lastValue) {
    const int choice = regionId == kYesNoRegionYes ? 0 : regionId == kYesNoRegionNo ? 1 : -1;
    if (choice < 0) return;
    if (gesture == kTouchTap || (gesture == kTouchDrag && phase == 3)) {
        answer = choice;
        choiceTaken = 1;
    } else if (gesture == kTouchDrag && lastValue == 0) {
        answer = choice;  // a held drag only moves the highlight
    }
}

void YesNoBox::Draw(MenuCanvas& canvas, int dimLevel, uint32_t frameCounter, const Pictures& pictures) const {
    const float t = Open();
    // 1. The field behind darkens with the opening.
    if (dimLevel > 0 && counter > 0) {
        // dimLevel counts in tenths of full black. Level 5 with counter 4 of 8 gives 5 * 4 * 255 /
        // 80 = 63. The cap below covers levels above 10.
        const int a = dimLevel * counter * 255 / (fadeFrames * 10);
        const float alpha = static_cast<float>(std::min(a, 255)) / 255.0f;
        if (pictures.white >= 0)
            canvas.SpriteQuad(pictures.white, 0, 0, 960, 544, 0, 0, 1, 1, alpha, 0, 0xFF000000u, 0);
        else
            canvas.FillRectInt(0, 0, 960, 544, 0xFF000000u, alpha);
    }
    // 2. The framed message, measured in half units (480 x 272).
    if (message[0]) {
        int w = 0, n = 0;
        canvas.MeasureText(message, 14, 1.0f, &w, &n);
        n = std::max(n, 1);
        // The extra 72 units are a margin of 36 on each side, which is why the text starts at X0 +
        // 36.
        const int W = std::max(w + 72, 112);
        const int X0 = 240 - W / 2;
        const int Y0 = mode == 0 ? 88 - 10 * n : 136 - 5 * n;
        // The frame is at least 160 high because its fixed top and bottom slices take 88 + 68 =
        // 156. The text block stays where it is, and a short message gets the extra height split
        // above and below it.
        const int Hc = 18 * n + 14, H = std::max(Hc, 160);
        const float x0 = static_cast<float>(2 * X0), x1 = static_cast<float>(2 * (X0 + W));
        const float y0 = static_cast<float>(2 * Y0 - (H - Hc) / 2), y1 = y0 + static_cast<float>(H);
        if (pictures.frame >= 0) {
            SliceRecord frame;
            SetSpriteCell(&frame, x0, x0 + 80, x1 - 80, x1, y0, y0 + 88, y1 - 68, y1, 0, 0, 256, 160);
            canvas.SpriteCell(pictures.frame, frame, t, 0xFFFFFFFFu);
        }
        canvas.Text(2 * (X0 + 36), 2 * (Y0 - 9), message, 28, t, 1.0f, 0xFFFFFFFFu, 0);
    }
    // 3. The answer plates of a question; the highlighted one pulses.
    if (mode != 0) return;
    // The wave falls from about 1 to 0 and climbs back over 64 counts. The grey level g therefore
    // moves between 63 and 140.
    const float wave = std::fabs((static_cast<float>(frameCounter % 64) - 31.0f) / 32.0f);
    const uint32_t g = static_cast<uint32_t>(static_cast<int>((wave * 0.3f + 0.25f) * 255.0f)) & 255u;
    const uint32_t pulse = 0xFF000000u | g << 16 | g << 8 | g;
    if (pictures.plates >= 0) {
        canvas.SpriteQuad(pictures.plates, 0, 368, 464, 464, 0.0f, 0.28125f, 0.453125f, 0.375f, t, 0, 0xFFFFFFFFu,
                          highlighted == 1 ? pulse : 0);
        canvas.SpriteQuad(pictures.plates, 496, 368, 960, 464, 0.453125f, 0.28125f, 0.90625f, 0.375f, t, 0,
                          0xFFFFFFFFu, highlighted == 0 ? pulse : 0);
    }
    // The No label is measured so that it ends at x = 400, and Yes starts at 560; both keep 80
    // units from the screen centre at 480.
    int noWidth = 0;
    canvas.MeasureText(noLabel, 40, 1.0f, &noWidth, nullptr);
    canvas.Text(400 - noWidth, 388, noLabel, 40, t, 1.0f, 0xFFFFFFFFu, 0);
    canvas.Text(560, 388, yesLabel, 40, t, 1.0f, 0xFFFFFFFFu, 0);
}

// A picture that cannot be looked up keeps -1, and Draw then leaves it out or, for the dimming,
// fills a plain rectangle.
YesNoBox::Pictures GameYesNoPictures() {
    YesNoBox::Pictures p;
    CGame* game = CurrentGame();
    if (!game) return p;
    p.frame = game->setupTextures[5];
    if (CGlobal* g = game->global) {
        p.plates = g->systemTextures[10];
        p.white = g->whiteTexture;
    }
    return p;
}

// Takes the input lock, the memory, the box pointer and the freeze flag in that order. Once the
// box exists, every way out must go through finish, which gives them all back.
int RunYesNoBox(GameMain& gm, const YesNoRequest& r, ModalFrameHost* host) {
    if (gm.yesNoBox) {
        // The running box keeps its regions and its answer.
        plat::Alert("OpenYesNo: a box is already open");
        return r.defaultResult;
    }
    CGame* game = gm.owner ? gm.owner : CurrentGame();
    if (!host) host = GameModalFrameHost();
    if (!host || !game) return r.defaultResult;
    CTouchList* list = host->TouchLists();
    // 1.
    const bool previousLock = list ? list->SetInputLock(true) : false;
    // 2.
    void* memory = CoreMallocBack(sizeof(YesNoBox));
    // The box does not exist yet, so only the input lock has to be undone.
    if (!memory) {
        if (list) list->SetInputLock(previousLock);
        return r.defaultResult;
    }
    YesNoBox* box = new (memory) YesNoBox();
    box->Init(r.message, r.yesText, r.noText, r.mode, r.waitFrames, r.fadeFrames);
    gm.yesNoBox = box;
    // Only this one bit is remembered. A caller that had already frozen the menus finds them still
    // frozen, and other flags changed during the loop survive.
    const uint32_t frozenBefore = game->fieldFlags & kYesNoFreezesMenus;
    // The regions are removed here as well because a failed frame can end the loop before Update
    // reaches its closing step. The pointer is cleared before the memory is freed, so
    // FieldTouchCallback cannot find a dead box.
    auto finish = [&](int value) {
        game->fieldFlags = (game->fieldFlags & ~kYesNoFreezesMenus) | frozenBefore;
        RemoveRegions();
        gm.yesNoBox = nullptr;
        CoreFree(box);
        if (list) list->SetInputLock(previousLock);
        return value;
    };
    // 3.
    const bool callerFrame = host->FrameOpen();
    if (callerFrame) host->PresentCallerFrame();
    // 4.
    game->fieldFlags |= kYesNoFreezesMenus;
    // 5.
    const YesNoBox::Pictures pictures = GameYesNoPictures();
    int result = r.defaultResult;
    bool done = false;
    for (bool firstFrame = true;; firstFrame = false) {
        // When no frame can be begun, the caller gets the default result, with its own frame
        // opened again if it had one.
        if (!host->BeginFrame()) {
            if (callerFrame) host->ReopenCallerFrame();
            return finish(r.defaultResult);
        }
        const int steps = host->FrameSteps();
        // The first frame only steps: the box is drawn once it has been updated.
        if (!firstFrame) host->Draw([&] {
            if (MenuCanvas* canvas = GameMenuCanvas()) {
                // Drawn flat over whatever the layers before it left: with
                // no menu open (the game over's question) the scene's depth
                // test would hide its frame behind the field.
                C3DKV2* k = game->kernel;
                // Both depth states are read before they are switched off and put back after the
                // box is drawn, so later drawing finds them unchanged.
                const bool depthTest = k && k->rsShadow[plat::gpu::RS_ZENABLE] != 0;
                const bool depthWrite = k && k->rsShadow[plat::gpu::RS_ZWRITEENABLE] != 0;
                if (k) k->SetDrawState(7, 0), k->SetDrawState(5, 0);
                const int token = canvas->SaveTransform();
                canvas->SetScreenTransform();
                box->Draw(*canvas, r.dimLevel, game->stepCounter, pictures);
                canvas->RestoreTransform(token);
                if (k) k->SetDrawState(7, depthTest ? 1 : 0), k->SetDrawState(5, depthWrite ? 1 : 0);
            }
        });
        for (int i = 0; i < steps && !done; ++i) {
            host->StepInput();
            // A refused mode update ends the steps of this frame but not the loop; the box is
            // still presented and tries again next frame.
            if (!host->UpdateMode(i == steps - 1, i == 0)) break;
            const int v = box->Update(r.decideSound, r.cancelSilent);
            if (v != 2) {
                done = true;
                result = v != 0 ? 1 : 0;
            }
        }
        host->ProcessLoads();
        // The caller's frame goes on in this one.
        if (done && callerFrame) break;
        if (!host->PresentFrame()) {
            if (callerFrame) host->ReopenCallerFrame();
            return finish(r.defaultResult);
        }
        host->EndOfFrame();
        if (done) break;
    }
    // 6.
    return finish(result);
}

void FieldTouchCallback(int regionId, int userValue, int gesture, int phase, int lastValue) {
    CGame* game = CurrentGame();
    if (!game) return;
    GameMain* gm = game->gameMain;
    if (!gm) {
        TitleTouch(*game, regionId, gesture, phase);
        return;
    }
    // An open box takes every event, including those for regions that are not its own, so nothing
    // behind it reacts.
    if (gm->yesNoBox) {
        gm->yesNoBox->OnTouch(regionId, gesture, phase, lastValue);
        return;
    }
    if (gm->screenKind && gm->screenObject) {
        if (gm->screenKind == kScreenMapTouch)
            AutoMap::OnMapTouch(regionId, userValue, gesture, phase, lastValue);
        else if (gm->screenKind == kScreenMenuTouch)
            static_cast<CZumoWindowBase*>(gm->screenObject)->HitTest(regionId, gesture, phase, lastValue);
        return;
    }
    // Events are dropped while a screen kind is set without its object, or while a puzzle runs.
    if (gm->screenKind || IsPuzzleRunning()) return;
    gm->SelectTouchTarget(regionId, TouchRegionObject(regionId), gesture, phase, userValue);
}
