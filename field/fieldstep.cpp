/*
 * Runs one step of the field mode. CGame::UpdateField filters the button presses, chooses one of
 * four paths from the game flags, the open screen and the pause bits, does that path's work and
 * ends in a tail common to them all. The helpers above it each carry out one stage and pass
 * results on mostly through GameMain fields, game flags and queued tasks. Order matters
 * throughout: the actor passes are submitted partway through the step, and what touches the actors
 * they work on has to wait for them.
 */
#include "field/fieldstep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/global.h"
#include "app/touchinput.h"
#include "effect/damagepopup.h"
#include "effect/efxmgr.h"
#include "effect/fieldeffects.h"
#include "effect/ripple.h"
#include "field/attacks.h"
#include "field/actorpasses.h"
#include "field/fieldframe.h"
#include "field/frameservices.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/hudpanels.h"
#include "field/map/fieldobj.h"
#include "field/playrecords.h"
#include "field/stepservices.h"
#include "field/ui/automap.h"
#include "field/ui/msgwindows.h"
#include "field/ui/worldpopups.h"
#include "field/ui/yesno.h"
#include "menu/menuwindows.h"
#include "platform/input.h"
#include "gfx/kernel.h"
#include "image/mmv3.h"
#include "platform/alert.h"

using namespace FieldStep;

namespace {

constexpr float kPiFieldstep = 3.14159265f;
constexpr int kTaskMapChange = 12, kTaskPassLeadFieldstep = 33, kTaskReleaseCapture = 37, kTaskTransform735 = 41,
              kTaskMinimap = 45;
constexpr int32_t kScreenMenus = 2;  // the screen kind of menu windows

int32_t Flag(GameMain& gm, int n) { return gm.GetFlag(n); }

// Nearest integer, halves away from zero.
int RoundAway(float v) { return static_cast<int>(v < 0.0f ? v - 0.5f : v + 0.5f); }

// Without a pad state nothing counts as pressed, so callers need no test of their own. Held below
// follows the same rule.
bool Pressed(CGame& game, int logical) { return game.buttonMap.padState && game.buttonMap.IsPressed(logical, 1); }
bool Held(CGame& game, int logical) { return game.buttonMap.padState && game.buttonMap.IsHeld(logical, 1); }

// An index outside the party table gives null, so the content of an empty active slot can be
// passed in unchecked.
CCharMgr* PartyMember(CGame& game, int character) {
    return character >= 0 && character < GameMain::kPartySlots ? game.tables.party[character].actor : nullptr;
}
// The member of an active slot, null when the slot is empty or has no actor.
CCharMgr* SlotMember(CGame& game, GameMain& gm, int slot) { return PartyMember(game, gm.activeSlots[slot]); }

bool IsMonsterFieldstep(const CCharMgr* c) { return c && (c->kind & 0x04); }
// StepEntryWalk parks fallen characters who are not in the active party at x = -100000, which
// fails this test. Fallen active members are put at x = 0, z = -10000 and still count as on the
// map.
bool OnMap(CCharMgr* c) { return c->Position().x > -50000.0f; }

void ResetRepeat(CGame& game) {
    if (game.buttonMap.padState) game.buttonMap.padState->ResetRepeat(nullptr);
}

// The press that opened a menu is the field's: the menu sees neither it nor
// its repeats until the button is let go.
void TakeHeld(CGame& game) {
    if (game.buttonMap.padState) game.buttonMap.padState->TakeHeld();
}

void QueueTask(int kind, uintptr_t word = 0) { SetAtode(kind, word, 0); }

// The camera's default set-up, as a map change leaves it.
void CameraToDefault(GameCamera& cam) {
    cam.MoveTo(-1, 0.0f, 0.0f, GameCamera::kBaseElevation, 0.0f, 0, nullptr, nullptr);
    cam.speeds[0] = cam.speeds[1] = 0.0f;
}

void PlaySound(CGame& game, int id, int volume) {
    if (game.sound.playSe) game.sound.playSe(id, volume);
}

// == Touch ==

// What the map view and the zoom lever read of the touch input.
struct FieldTouch {
    int dragActive = 0;
    float dragStartX = 0, dragStartY = 0, dragX = 0, dragY = 0, dragDx = 0, dragDy = 0;
    int pinchActive = 0;
    float pinchStep = 0;
    int pinchMs = 0;
};

// Drag and pinch are read independently. Whatever is not in progress keeps its zeros, also when
// there is no touch input at all, so a caller tests dragActive or pinchActive before using the
// numbers.
FieldTouch ReadFieldTouch(CGame&) {
    FieldTouch t;
    const TouchInput* touch = ArrangeTouch();
    if (!touch) return t;
    const TouchInput& in = *touch;
    if (in.GetDragState() != 0) {
        t.dragActive = 1;
        in.GetDragStart(&t.dragStartX, &t.dragStartY);
        in.GetDragPos(&t.dragX, &t.dragY);
        in.GetDragDelta(&t.dragDx, &t.dragDy);
    }
    if (in.GetPinchState() != 0) {
        t.pinchActive = 1;
        t.pinchStep = in.GetPinchStep();
        t.pinchMs = in.GetPinchDuration();
    }
    return t;
}

void RecordPinchTime(CGame&) {
    if (TouchInput* t = ArrangeTouch()) t->SetLastPinchTimeNow();
}

void SetTouchRegionsActive(CGame&, int first, int last, int value) {
    if (TouchInput* t = ArrangeTouch()) t->SetRegionsActive(first, last, value, 0);
}

// The monster whose active lock-on region this is, null none.
CCharMgr* LockOnRegionActor(CGame&, int regionId) {
    TouchInput* t = ArrangeTouch();
    const TouchRegion* r = t ? t->FindRegion(regionId) : nullptr;
    // An inactive region counts as no region. UpdateField switches the whole 2000 to 2999 range
    // off in every step that gets that far, so a monster is found here only if its region was
    // switched on again since.
    if (!r || !r->active) return nullptr;
    // The region number is the arrange id plus kTouchRegionBase, so the owner is found by scanning
    // the pool for the object whose sum matches.
    for (int i = 0; i < ArrangePool::Count(); ++i)
        if (CArrangeBase* o = ArrangePool::At(i); o && o->arrangeId + CArrangeBase::kTouchRegionBase == regionId)
            return ToCharMgr(o);
    return nullptr;
}

void SetLockOnMarkerRegion(CGame&, int regionId, float x0, float y0, float x1, float y1) {
    TouchInput* touch = ArrangeTouch();
    if (!touch) return;
    TouchInput& in = *touch;
    // The region is added on first use; later calls only move it and set its flag again, which
    // lets the marker call this every step.
    if (!in.FindRegion(regionId)) in.AddRegion(regionId);
    in.SetRegionArea(regionId, x0, y0, x1, y1);
    in.SetRegionFlag(regionId, 1, 0);
}

// The main event runs (as the event runner sees it).
bool EventRunning(const CGame& game) { return game.eventScript >= 0 && game.eventCode; }

// == Screens ==

// Runs the open screen (step 14): true when it decided to close.
bool StepScreen(CGame& game, GameMain& gm, int isLast) {
    // Returning true makes UpdateField call CloseScreen. An unknown kind ends at once through the
    // default case, and CloseScreen then raises its alert.
    switch (gm.screenKind) {
    case 1: return AutoMap::UpdateWarpMenu(isLast) != 0;
    case 3:
        UpdatePuzzle();
        return !IsPuzzleRunning();
    case 2: {
        // The path taken while a screen is open skips UpdateDayLight, so the tint and the time of
        // day are stepped here instead.
        gm.UpdateScreenTint();
        gm.UpdateTimeOfDay();
        ClearMenuTouchRegions();
        ClearMenuUpdatedFlags();
        // The window is kept in a local because its Update may put another menu into
        // gm.screenObject; comparing the two afterwards shows whether that happened.
        auto* top = static_cast<CZumoWindowBase*>(gm.screenObject);
        // Frozen under the yes/no box: only the windows step (below).
        if (game.fieldFlags & kYesNoOpen) return false;
        // 1 answers a window that is no longer created: the screen ends.
        if (top->Update(0.0f, 0.0f, nullptr, -9999.0f, -9999.0f, 9999.0f, 9999.0f, 0) == 1) return true;
        // The window opened another menu over itself: that one is the screen now.
        if (gm.screenObject != top) return false;
        if (!top->IsCloseRequested() && top->IsOpen()) return false;
        // A window beneath takes over instead of the screen ending. With menuBackCount at 1, entry
        // 0 is taken, its place cleared and the count left at 0. The window is then opened, made
        // active, selected and set up again before the upper one closes, and false keeps the
        // screen alive.
        if (gm.menuBackCount > 0) {
            auto* below = static_cast<CZumoWindowBase*>(gm.menuBackStack[--gm.menuBackCount]);
            gm.menuBackStack[gm.menuBackCount] = nullptr;
            gm.screenObject = below;
            if (below) {
                below->SetOpen(1, 0, 1);
                below->SetActive(1, 0, 1);
                below->SetSelected(1, 0, 1);
                below->Setup();
            }
            top->Close();
            return false;
        }
        // With nothing beneath, the screen ends only when the window is no longer visible. Until
        // then the field stays held and this is reached again in the next step.
        top->Close();
        return !top->IsVisible();
    }
    default: return true;
    }
}

// == Map view (step 15) ==

void StepMapView(CGame& game, GameMain& gm) {
    if (Pressed(game, kBtnFreeView) || Pressed(game, kBtnMenu) || Pressed(game, kBtnCancel) ||
        (game.fieldFlags & 0x401)) {
        if (game.kernel) game.kernel->FreezeScreen(10);
        // The flag is 1 whenever this function is called, so adding one and masking gives 0 and
        // the next step is normal play again. Field flags in 0x401 force the same exit without a
        // button.
        gm.SetFlag(kFlagMapView, (Flag(gm, kFlagMapView) + 1) & 1);
        QueueTask(kTaskMinimap);
        // StepButtons saved this target when the view opened; putting it back undoes all the
        // panning done since.
        gm.camera->SetTargetPoint(Vector4(gm.savedCameraTarget[0], gm.savedCameraTarget[1],
                                          gm.savedCameraTarget[2], 0.0f));
        return;
    }
    int x = 0, y = 0, vertical = 0;
    const FieldTouch touch = ReadFieldTouch(game);
    if (touch.dragActive) {
        // Where the drag began decides its meaning for its whole length. From right of x = 448 it
        // is a height slider: y = 16 is the highest view, y = 256 the lowest, and values beyond
        // are clamped. With heights 0 to 20, y = 136 gives v = 0.5 and a height of 10. What is
        // passed on is the difference from the current height, not the height itself.
        if (touch.dragStartX > 448.0f) {
            const float v = std::clamp((touch.dragY - 16.0f) / 240.0f, 0.0f, 1.0f);
            const float low = static_cast<float>(gm.sceneRecord.viewHeightLow), high = static_cast<float>(gm.sceneRecord.viewHeightHigh);
            const float height = low + (high - low) * (1.0f - v);
            vertical = RoundAway((height - gm.camera->GetTarget().z) * 10.0f);
        } else {
            // The delta is negated so that the map follows the finger. A drag of 4 to the right
            // gives x = -40, and the factor 0.05 below turns that into a pan of -2.
            x = RoundAway(-touch.dragDx * 10.0f);
            y = RoundAway(-touch.dragDy * 10.0f);
        }
    } else {
        x = game.buttonMap.padState ? game.buttonMap.GetMoveX() : 0;
        y = game.buttonMap.padState ? game.buttonMap.GetMoveY() : 0;
        vertical = game.buttonMap.padState ? -game.buttonMap.GetStick2Y() : 0;
        // The two buttons replace the second stick with a full deflection, which the division by
        // 127 below turns into -1 or +1. With both held, kBtnSkill wins.
        if (Held(game, kBtnSkill)) vertical = -127;
        else if (Held(game, kBtnExtra)) vertical = 127;
    }
    gm.PanMapView(0.05f * static_cast<float>(x), -0.05f * static_cast<float>(y),
                  static_cast<float>(vertical) / 127.0f);
}

// == Transformations (step 17) ==

void StepTransformations(CGame& game, GameMain& gm) {
    // Code 736 shrinks the party, unless keeper mode or the kNoSmallParty field flag forbids it.
    // Losing any of these conditions makes the party grow back without the code itself changing.
    const bool small = Flag(gm, kFlagKeeper) == 0 && gm.fieldState.transformCode == 736 && !(game.fieldFlags & kNoSmallParty);
    // The motions are requested only in the step where the state flips; asking in every step would
    // keep restarting them. Fallen members are left out.
    if (small != (gm.smallPartyState != 0)) {
        gm.smallPartyState = small;
        for (int s = 0; s < GameMain::kActiveSlots; ++s)
            if (CCharMgr* m = SlotMember(game, gm, s); m && m->hp >= 1.0f)
                m->SetAnimeByName(small ? "ANI_SMALL" : "ANI_BIG", 0, 0);
    }
    const int before = gm.partyScaleCounter;
    // The counter moves one a step between 0 and 10, so a full change takes ten steps and may turn
    // round halfway. At 5 the scale is 1 - 0.5 x 0.7 = 0.65, at 10 it is 0.3. The scale is written
    // only when the counter moved.
    gm.partyScaleCounter = std::clamp(gm.partyScaleCounter + (small ? 1 : -1), 0, 10);
    if (gm.partyScaleCounter != before)
        gm.partyScale = 1.0f - static_cast<float>(gm.partyScaleCounter) / 10.0f * 0.7f;

    // Code 735 has exceptions that 736 lacks: kFlagSmallParty lifts the keeper mode ban, and
    // kFlagTransform735 lifts the kNoSmallParty one. The new state is stored along with queuing
    // the task, so each change queues it once.
    const bool t735 = gm.fieldState.transformCode == 735 &&
                      (Flag(gm, kFlagKeeper) == 0 || Flag(gm, kFlagSmallParty) != 0) &&
                      (!(game.fieldFlags & kNoSmallParty) || Flag(gm, kFlagTransform735) != 0);
    if (t735 != (gm.transform735State != 0)) {
        gm.transform735State = t735;
        QueueTask(kTaskTransform735);
    }
}

// == Fight timer (step 27) ==

void StepFightTimer(CGame& game, GameMain& gm) {
    // The script's time stop runs out here, one a step.
    if (gm.timeStopCounter > 0) --gm.timeStopCounter;
    // Mode 1 and memory mode count up while a boss is alive, stopping at kFightTimerMax. Mode 2
    // counts down, but only when the first branch does not apply, so a living boss in memory mode
    // suspends the countdown.
    const bool memory = Flag(gm, kFlagMemoryMode) != 0;
    if ((gm.timeMode == 1 || memory) && game.currentBoss && game.currentBoss->hp >= 1.0f) {
        gm.SetFlag(kFlagFightTimer, std::min(Flag(gm, kFlagFightTimer) + 1, kFightTimerMax));
        if (Flag(gm, kFlagSecondTimerOn))
            gm.SetFlag(kFlagSecondTimer, std::min(Flag(gm, kFlagSecondTimer) + 1, kFightTimerMax));
    } else if (gm.timeMode == 2 && Flag(gm, kFlagFightTimer) > 0) {
        const int32_t left = Flag(gm, kFlagFightTimer) - 1;
        gm.SetFlag(kFlagFightTimer, left);
        // The event starts on the step from 1 to 0. After that the test for a value above 0 fails,
        // and the emptied label keeps a timer that is set again from repeating the event.
        if (left == 0 && gm.timeOutLabel[0]) {
            game.RunEventByLabel(gm.timeOutLabel, nullptr);
            gm.timeOutLabel[0] = 0;
        }
    }
}

// == Zoom lever (step 29) ==

void StepZoom(CGame& game, GameMain& gm) {
    const FieldTouch touch = ReadFieldTouch(game);
    // A pinch excludes the keys, the stick and the reset button for this step.
    if (touch.pinchActive) {
        gm.camera->AdjustZoomLever(touch.pinchStep, touch.pinchMs > 100 ? 1 : 0);
        return;
    }
    float move = 0.0f;
    bool moved = true;
    // The stick has a dead zone of 64 either side of the centre, and the movement grows from its
    // edge: 100 gives 3.6 and -100 gives -3.6. At 127 it reaches 6.3, about the 6.4 of the two
    // keys, which take precedence over the stick.
    const int sx = game.buttonMap.padState ? game.buttonMap.GetStick2X() : 0;
    if (plat::WasKeyPressed(plat::scan::Next))
        move = 6.4f;
    else if (plat::WasKeyPressed(plat::scan::Prior))
        move = -6.4f;
    else if (sx > 64)
        move = static_cast<float>(sx - 64) * 0.1f;
    else if (sx < -64)
        move = static_cast<float>(sx + 64) * 0.1f;
    else
        moved = false;
    if (moved) {
        gm.camera->AdjustZoomLever(move, 0);
        RecordPinchTime(game);
    }
    if (Pressed(game, kBtnCameraReset)) {
        gm.camera->ResetZoomLever();
        RecordPinchTime(game);
    }
}

// == Companion target sights (step 30) ==

// The companions' marks over their foes: the red marker.
constexpr int kCompanionSightIcon = 1;

// The larger of the x and y extents of the monster's eight box corners.
float SightSize(CCharMgr* m) {
    // Corners with x below -99999 are unset and skipped; if none is left the size falls back to 1.
    // Corners spanning x from 100 to 140 and y from 50 to 70 give 40.
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    bool any = false;
    for (const Vector4& p : m->touchPoints) {
        if (p.x < -99999.0f) continue;
        any = true;
        lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
        lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
    }
    return any ? std::max(hi[0] - lo[0], hi[1] - lo[1]) : 1.0f;
}

// Only companions in aiState 2 with a monster as lock target get a mark. The mark is named after
// the target and not the companion, so two companions on monster 2005 both ask for "m02005".
void StepCompanionSights(CGame& game) {
    for (int c = 0; c < 4; ++c) {
        CCharMgr* a = PartyMember(game, c);
        if (!a || a == game.leader || !IsPartyKind(a) || a->aiState != 2) continue;
        CCharMgr* t = a->lockTarget;
        if (!t || !IsMonsterFieldstep(t)) continue;
        char name[16];
        std::snprintf(name, sizeof name, "m%05d", t->arrangeId);
        const Vector4 at = t->Position();
        SetTargetSight(name, &at, SightSize(t), kCompanionSightIcon, 0);
    }
}

// The camp menu may open while someone of slots 0..2 stands and a guest in slot 3 is not down.
bool CampMenuAllowed(CGame& game, GameMain& gm) {
    bool standing = false;
    for (int s = 0; s < 3; ++s)
        if (CCharMgr* m = SlotMember(game, gm, s); m && m->hp >= 1.0f) standing = true;
    CCharMgr* guest = SlotMember(game, gm, 3);
    return standing && (!guest || guest->hp >= 1.0f);
}

void OpenFieldMenu(CGame& game, GameMain& gm, const char* name) {
    // The sound plays only when the window really opened.
    FieldTracef("step", "open %s", name);
    if (gm.OpenMenuScreen(name, 1, 1)) PlaySound(game, 51, 100);
}

// == Presses on their way to the menus ==

// Which of this step's presses reach their reader (see PressQueue). A
// window still opening, a box not yet asking or closing, a pending return
// take none: their presses wait for the next reader that can, in order, so
// that none is lost however many steps the way takes. A menu that opened by
// itself out of play (the way back after a fall, an event's menu) instead
// drops what comes before it can be read and is seen whole: those presses
// were made for the play it interrupted. One back from a fight or a memory
// waits further for a deliberate press: one after half a second with
// nothing down, so that keys mashed on through the fall and the way back
// never close it or start another challenge from it.
bool PressedAny(const PadState& pad) {
    for (int i = 0; i < 18; ++i)
        if (pad.pressed[i] == 1) return true;
    for (int d = 0; d < 4; ++d)
        if (pad.stickPressed[d] == 1) return true;
    return false;
}

// The first matching case decides, so the order is part of the rule: a save outranks a yes/no box,
// the box outranks a talk window, and so on down to the menu on screen. Keep holds the presses for
// a later step, Take delivers them and Drop discards them.
PressQueue::Gate PressGate(CGame& game, GameMain& gm) {
    using Gate = PressQueue::Gate;
    // A save or a load on its way: what comes after it reads them.
    if (game.saveBusy) return Gate::Keep;
    if (gm.yesNoBox) {
        if (gm.yesNoBox->state == 1) return Gate::Take;
        return gm.screenKind == kScreenMenus && !gm.openingSwallows ? Gate::Keep : Gate::Drop;
    }
    // Another reader holds the field (a talk window): the presses are its.
    if (game.fieldFlags & kTalkOpen) return Gate::Take;
    // A restore or return is pending: what the presses are for comes after it
    // (the restore decides whether they are kept).
    if (gm.GetFlag(kFlagRestoreRequest) != 0) return Gate::Keep;
    if (gm.screenKind == kScreenMenus && gm.screenObject) {
        const auto* top = static_cast<const CZumoWindowBase*>(gm.screenObject);
        // Fully open since its last update, when it also made its first
        // selection: a direction waiting for it moves the cursor from there.
        const bool ready = top->CanInput();
        // openingSwallows is 0 for a menu the player opened: its early presses are kept until the
        // window can take input. A nonzero value marks a menu that came up by itself, whose early
        // presses are dropped, also while the screen fade is still running.
        if (!gm.openingSwallows) return ready ? Gate::Take : Gate::Keep;
        if (!ready || game.screenFade.IsActive()) return Gate::Drop;
        // The value 2 asks for more than a ready window: kDeliberateQuiet steps with nothing down
        // must have passed before a press gets through.
        if (gm.openingSwallows == 2 && gm.quietSteps < GameMain::kDeliberateQuiet) {
            if (game.buttonMap.padState && PressedAny(*game.buttonMap.padState))
                FieldTracef("press", "none for the menu back by itself: keys still come from the play before it");
            return Gate::Drop;
        }
        // The first step that delivers presses ends the special treatment, and from then on the
        // menu is handled like one the player opened.
        gm.openingSwallows = 0;
        return Gate::Take;
    }
    // No menu is on screen any more, so a leftover mark must not affect the next one.
    gm.openingSwallows = 0;
    return Gate::Take;
}

void GatePresses(CGame& game, GameMain& gm) {
    PadState* pad = game.buttonMap.padState;
    if (!pad) return;
    // The gate reads the quiet before this step; this step's input then counts.
    const bool down = pad->AnyDown();
    // Whether anything is down is read above, before the queue may alter the pad. The gate still
    // sees the old quietSteps: a press that follows a full quiet is let through, and only then
    // does the count go back to 0. The count stops at kDeliberateQuiet, the very value the gate
    // compares it with.
    gm.pressQueue.Apply(*pad, PressGate(game, gm));
    gm.quietSteps = down ? 0 : std::min(gm.quietSteps + 1, GameMain::kDeliberateQuiet);
}

// The buttons of normal play (step 30): true when a menu opened.
bool StepButtons(CGame& game, GameMain& gm, CCharMgr* candidate) {
    const bool memory = Flag(gm, kFlagMemoryMode) != 0;
    const bool systemMenu = !memory && (Flag(gm, kFlagSystemMenu1) || Flag(gm, kFlagSystemMenu2));
    bool opened = false;
    // The branches form one chain, so a step serves a single button and an earlier branch hides
    // the later ones. A menu button refused by CampMenuAllowed still uses up the step.
    if (Pressed(game, kBtnMenu) || gm.touchRequests[0]) {
        if (CampMenuAllowed(game, gm)) {
            // Only physical buttons 0 to 3 have a flash, kept in entries 4 to 7 of the two arrays;
            // a menu key mapped elsewhere opens the menu without one.
            const int physical = game.buttonMap.Resolve(kBtnMenu);
            if (physical >= 0 && physical <= 3) {
                gm.buttonFlash[4 + physical] = 10;
                gm.buttonFlashSize[4 + physical] = 20.0f;
            }
            OpenFieldMenu(game, gm, systemMenu ? "SYSTEMMENU" : "CAMPMENU");
            gm.touchRequests[0] = 0;
            TakeHeld(game);
            opened = true;
        }
    } else if (Pressed(game, kBtnMap)) {
        PlaySound(game, 0, 100);
        gm.UseItem(686, game.leader);
    } else if (Pressed(game, kBtnFreeView) || gm.touchRequests[1]) {
        // The free view needs a view model in the scene and is refused during timed play, memory
        // mode and boss fights. The request and the key repeat are used up below even when it is
        // refused.
        if (gm.sceneRecord.mapViewModel && gm.timeMode == 0 && !memory && !game.currentBoss) {
            const int32_t v = (Flag(gm, kFlagMapView) + 1) & 1;
            gm.SetFlag(kFlagMapView, v);
            QueueTask(kTaskMinimap);
            if (v == 1) {
                if (game.kernel) game.kernel->FreezeScreen(10);
                // The target has to be saved before the first PanMapView call; StepMapView puts it
                // back when the view closes.
                const Vector4 t = gm.camera->GetTarget();
                gm.savedCameraTarget[0] = t.x, gm.savedCameraTarget[1] = t.y, gm.savedCameraTarget[2] = t.z;
                AutoMap::GetExploredBounds(gm.exploredBounds);
                gm.PanMapView(0.0f, 0.0f, 0.0f);
            }
        }
        ResetRepeat(game);
        for (int i = 0; i < 4; ++i) gm.touchRequests[i] = 0;
    } else if (Pressed(game, kBtnItemMenu) || gm.touchRequests[2] || gm.touchRequests[3]) {
        if (!systemMenu) {
            // Touch request 2 wins over 3 if both are set; the plain button asks for page 0.
            gm.menuFirstPage = gm.touchRequests[2] ? 157 : gm.touchRequests[3] ? 156 : 0;
            TakeHeld(game);
            OpenFieldMenu(game, gm, "ITEMMENUTOP");
            for (int i = 0; i < 4; ++i) gm.touchRequests[i] = 0;
            opened = true;
        }
    } else if (Pressed(game, kBtnTargetLock)) {
        // The button toggles: an existing lock is dropped, otherwise the candidate found at the
        // start of the step is taken. A null candidate leaves the lock off.
        gm.lockOnTarget = gm.lockOnTarget ? nullptr : candidate;
        hud::TraceLockOnPanel(gm.lockOnTarget);
    }
    // A camp menu or free view request that was not served is dropped here, so it cannot open
    // something in a later step.
    gm.touchRequests[0] = gm.touchRequests[1] = 0;
    if (opened) TakeHeld(game);
    return opened;
}

// == Map-entry walk and warp ==

// Requests the motion unless it is -1.
void Motion(CCharMgr* c, int anime) {
    if (anime != -1) c->RequestAnime(anime, 0, 0);
}

// "#M" in the entry's text (not always terminated) makes the walk a standing one.
bool HasStandMark(const char* text, size_t size) {
    const size_t n = strnlen(text, size);
    // The bound is written as i + 1 < n because n is unsigned: for an empty text n - 1 would wrap
    // to a huge number. It also keeps text[i + 1] inside the measured length.
    for (size_t i = 0; i + 1 < n; ++i)
        if (text[i] == '#' && text[i + 1] == 'M') return true;
    return false;
}

// Walks the party out of one map and into the next. State 1 leads towards the exit and, after more
// than 12 steps, queues the map change and becomes 2. State 2 starts the fade-in and becomes 3,
// and the walk in ends at 0 with entryNumber at -1. The entry is looked up anew in every call, so
// from the step after the change is queued entryNumber means the destination's entry.
void StepEntryWalk(CGame& game, GameMain& gm, bool& mapChangeQueued) {
    const EntRecord* entry = gm.entBase.GetEntry(gm.entryNumber);
    // Without the entry the walk could never finish, so the transition is cleared and a darkened
    // screen is brought back.
    if (!entry) {
        gm.SetFlag(kFlagTransition, 0);
        if (game.screenFade.IsActive()) game.screenFade.FadeIn(0, 0);
        plat::Alert("Not Found Entry No");
        return;
    }
    const bool standing = HasStandMark(entry->name, sizeof entry->name);
    const bool keeper = Flag(gm, kFlagKeeper) != 0;
    // Unsigned subtraction gives the right distance even when the step counter has wrapped past
    // its maximum.
    const uint32_t since = game.stepCounter - gm.entryStartFrame;
    int32_t state = Flag(gm, kFlagTransition);
    Vector4 dir(0.0f, 1.0f, 0.0f, 0.0f);
    if (state == 1) {
        if (since > 12) {
            gm.entryStartFrame = game.stepCounter;
            gm.entryNumber = entry->destIndex;
            // A name too long for the file name leaves it empty: the map change then finds no file.
            const int len = static_cast<int>(strnlen(entry->destMap, sizeof entry->destMap));
            // A destination "abc" becomes "map/abc/abc.arg". The name goes in twice beside nine
            // fixed characters and the terminator, so names of up to 27 characters fit the 64
            // bytes.
            const int n = std::snprintf(gm.fieldState.pendingMapFile, sizeof gm.fieldState.pendingMapFile, "map/%.*s/%.*s.arg", len,
                                        entry->destMap, len, entry->destMap);
            if (n < 0 || n >= static_cast<int>(sizeof gm.fieldState.pendingMapFile)) gm.fieldState.pendingMapFile[0] = 0;
            // The task's word holds an address, so the path is built in the field state, which
            // outlives this call, and not in a local buffer.
            QueueTask(kTaskMapChange, reinterpret_cast<uintptr_t>(gm.fieldState.pendingMapFile));
            FieldTracef("step", "entry walk: map change to %s", gm.fieldState.pendingMapFile);
            state = 2;
            gm.SetFlag(kFlagTransition, state);
            mapChangeQueued = true;
            CameraToDefault(*gm.camera);
        }
        // The party leaves along +y turned by the entry's angle. The arrival branch turns by half
        // a circle more, so there the same angle leads the opposite way, from the edge into the
        // map.
        dir.RotateZ(-entry->angle);
    } else {
        for (int i = 0; i < ArrangePool::Count(); ++i) {
            CCharMgr* c = ToCharMgr(ArrangePool::At(i));
            if (!c) continue;
            if (c->hp >= 1.0f) {
                c->SetAnimeByName("ANI_WAIT", 0, 0);
                if (c == game.leader) c->speed = 0.0f;
            } else if (keeper) {
                c->ChangeHP(1.0f, 1, nullptr);
                c->SetAnimeByName("ANI_WAIT", 0, 0);
                c->ResetToWait();
            } else {
                // Without keeper mode the fallen are moved out of sight instead of being revived.
                // Active members go far below the map but keep an x that OnMap accepts, so the
                // loop at the end still gives them their motion.
                bool active = false;
                for (int s = 0; s < GameMain::kActiveSlots; ++s) active |= SlotMember(game, gm, s) == c;
                if (active)
                    c->SetPos(0.0f, 0.0f, -10000.0f);
                else
                    c->SetPos(-100000.0f, 0.0f, 0.0f);
            }
        }
        // The walk in lasts until more than 10 steps have passed, or more than 5 for a standing
        // entry. An event that holds the field ends it at once.
        if (since > 10 || (game.fieldFlags & kEventHolds) || (standing && since > 5)) {
            state = 0;
            gm.SetFlag(kFlagTransition, 0);
            gm.entryNumber = -1;
        }
        // Moving the flag on to 3 makes sure that the fade-in and the camera reset happen only
        // once per arrival.
        if (state == 2) {
            game.screenFade.Step();
            game.screenFade.FadeIn(0, 10);
            state = 3;
            gm.SetFlag(kFlagTransition, 3);
            gm.camera->ResetObserver(0);
        }
        dir.RotateZ(kPiFieldstep - entry->angle);
    }
    CCharMgr* leader = game.leader;
    // The speed is read once before the loop because the leader fills a slot too, and the loop may
    // reduce its speed. At speed 10 in keeper mode the leader gets 4; reading it again for the
    // next member would give 0.4 x 4 = 1.6 instead of 4.
    const float leaderSpeed = leader ? leader->speed : 0.0f;
    for (int s = 0; s < GameMain::kActiveSlots; ++s) {
        CCharMgr* m = SlotMember(game, gm, s);
        if (!m || !OnMap(m)) continue;
        if (state == 0) {
            m->speed = leaderSpeed;
            continue;
        }
        if (m->hp < 1.0f) {
            Motion(m, m->aniDead);
            continue;
        }
        // In keeper mode only the leader walks out of the old map while the others wait; on
        // arrival they all move.
        const bool waits = standing || (state == 1 && keeper && m != leader);
        if (waits) {
            Motion(m, m->aniWait);
            continue;
        }
        m->SetMoveVec(dir.x, dir.y, dir.z);
        m->facing = AngleOf(dir.x, dir.y) + kPiFieldstep;
        m->speed = leaderSpeed;
        // Slot 3 and everyone in keeper mode walk at 0.4 of the leader's speed; the others run.
        const bool walk = keeper || s == 3;
        if (walk) m->speed = 0.4f * leaderSpeed;
        Motion(m, walk ? m->aniWalk : m->aniRun);
    }
}

// Runs a warp by counting steps in the warp record. State 101 covers the departure: effects at
// step 1, lifting the members at 50, a ten-step fade-out from 70 and the map change at 81, once
// the fade has had its time. State 102 covers the arrival, counting again from 1, and ends by
// freeing the record.
void StepWarp(CGame& game, GameMain& gm, bool& mapChangeQueued) {
    WarpRecord* w = static_cast<WarpRecord*>(gm.entryWarp);
    const int32_t state = Flag(gm, kFlagTransition);
    // A missing record or an unexpected state clears the transition, so the field cannot hang in
    // it.
    if (!w || (state != 101 && state != 102)) {
        gm.SetFlag(kFlagTransition, 0);
        return;
    }
    const int step = ++w->counter;
    if (state == 101) {
        if (step == 1) {
            PlaySound(game, 44, 100);
            for (int s = 0; s < GameMain::kActiveSlots; ++s)
                if (CCharMgr* m = SlotMember(game, gm, s); m && OnMap(m))
                    gm.SpawnEffect(100300, m->Position(), Vector4(), nullptr, m, nullptr, 0);
        } else if (step == 50) {
            gm.camera->ReleasePathOf(game.leader);
            for (int s = 0; s < GameMain::kActiveSlots; ++s)
                if (CCharMgr* m = SlotMember(game, gm, s); m && OnMap(m)) LiftDrawHeight(m, 10000.0f);
        } else if (step == 70) {
            game.screenFade.FadeOut(0, 10);
        } else if (step == 81) {
            gm.entryNumber = 100;
            // The whole path goes to the map change; the save's 64-byte
            // field keeps it only when it fits (the map change stores it too).
            std::snprintf(gm.warpPath, sizeof gm.warpPath, "%.*s", static_cast<int>(strnlen(w->path, sizeof w->path)),
                          w->path);
            if (std::strlen(gm.warpPath) < sizeof gm.fieldState.pendingMapFile)
                std::memcpy(gm.fieldState.pendingMapFile, gm.warpPath, std::strlen(gm.warpPath) + 1);
            QueueTask(kTaskMapChange, reinterpret_cast<uintptr_t>(gm.warpPath));
            FieldTracef("step", "warp: map change to %s", gm.warpPath);
            gm.SetFlag(kFlagTransition, 102);
            mapChangeQueued = true;
            CameraToDefault(*gm.camera);
            // State 102 must begin at step 1, where the party is placed; the counter is raised
            // before it is read.
            w->counter = 0;
        }
        return;
    }
    if (step == 1) {
        CCharMgr* leader = game.leader;
        if (leader) {
            // The leader is put on the ground found within 1.5 below the warp position, or at the
            // position itself when nothing is hit.
            Vector4 ground = w->position, contact, normal;
            const Vector4 down(0.0f, 0.0f, -1.5f, 0.0f);
            if (gm.HitCheck(w->position, down, &contact, &normal, 0xFFFFFFFFu, nullptr)) ground = contact;
            leader->SetPos(ground.x, ground.y, ground.z);
            leader->facing = 0.0f;
        }
        // The leader has to stand in place first: the companions are arranged around it, and the
        // camera then follows its new position.
        PartySlots::PlaceAroundLeader();
        gm.ResetActorPositions(0x407);
        gm.camera->SetFollowTarget(leader ? leader->GetPos() : nullptr, leader);
        gm.camera->ResetObserver(0);
        for (int s = 0; s < GameMain::kActiveSlots; ++s) {
            CCharMgr* m = SlotMember(game, gm, s);
            // One active member standing in a box found by this search is enough to set code 736,
            // the one for which StepTransformations shrinks the party.
            if (m && gm.evBox.FindAt(m->Position(), 0.0f, 12, 0) >= 0) {
                gm.fieldState.transformCode = 736;
                break;
            }
        }
        if (leader) ActivateWarpPointNear(leader->Position(), 10.0f);
        // This comes after the placing because the living take the position they now have as their
        // home.
        for (int s = 0; s < GameMain::kActiveSlots; ++s) {
            CCharMgr* m = SlotMember(game, gm, s);
            if (!m) continue;
            if (m->hp < 1.0f)
                m->SetAnimeByName("ANI_DEAD2", 0, 0);
            else
                m->homePos = m->Position();
        }
    } else if (step == 5) {
        if (!(game.fieldFlags & kEventHolds)) game.screenFade.FadeIn(0, 10);
    } else if (step == 15) {
        gm.entryNumber = -1;
        // The field owns the warp record. It is deleted through its real type, and clearing both
        // the pointer and the flag keeps later steps from reaching it.
        delete w;
        gm.entryWarp = nullptr;
        gm.SetFlag(kFlagTransition, 0);
    }
}

// == Field step tail pieces ==

void StepSkillHighlight(CGame& game, GameMain& gm) {
    if (!gm.gameOverPhase && Flag(gm, kFlagTransition) == 0 && !(game.fieldFlags & 0x401)) {
        gm.skillHighlight = 0;
        // The first active member in slot order with a running skill phase takes the highlight,
        // and the search stops there.
        for (int s = 0; s < GameMain::kActiveSlots; ++s) {
            CCharMgr* m = SlotMember(game, gm, s);
            if (IsPartyKind(m) && SkillPhaseRunning(m)) {
                gm.skillHighlight = 2;
                SetSkillHighlightTime(m, 7.0f);
                break;
            }
        }
        return;
    }
    // During a transition, a game over or field flags in 0x401, running phases are cut off for all
    // active members. The zoom factor is only raised, to at least 1; a larger one stays.
    for (int s = 0; s < GameMain::kActiveSlots; ++s)
        if (CCharMgr* m = SlotMember(game, gm, s); IsPartyKind(m)) ClearSkillPhase(m);
    gm.skillDisplay[0] = gm.skillDisplay[1] = 0;
    gm.skillZoomFactor = std::max(gm.skillZoomFactor, 1.0f);
    gm.skillHighlight = 0;
}

void StepWaveStrength(CGame& game, GameMain& gm) {
    CCharMgr* leader = game.leader;
    if (!IsPartyKind(leader)) return;
    float depth = 0.0f;
    int32_t& w = gm.fieldState.waveStrength;
    // The strength eases towards the level of the leader's surroundings instead of jumping. In
    // case 1 it climbs from 0 to 50 by 2 a step, taking 25 steps, and sinks from 100 to 50 by 4,
    // taking 13. Leaving for any other surroundings lowers it by 8 a step down to 0.
    switch (LeaderEnvironment(leader, &depth)) {
    case 1: w = w < 50 ? std::min(w + 2, 50) : std::max(w - 4, 50); break;
    case 2:
    case 3: w = w < 100 ? std::min(w + 4, 100) : std::max(w - 4, 100); break;
    case 4: {
        // The target grows with depth: 110 gives (110 - 30) x 100 / 160 = 50, and from 190 on it
        // is 100. This case only raises the strength, so a shallower depth leaves it where it was.
        const int target = std::min(100, static_cast<int>((depth - 30.0f) * 100.0f / 160.0f));
        if (w < target) w = std::min(w + 4, target);
        break;
    }
    default: w = std::max(w - 8, 0); break;
    }
}

void PlaceListener(GameMain& gm) {
    GameCamera& cam = *gm.camera;
    // The offset points from the listener towards the camera's target, so its normalised form
    // serves as the listening direction. The listener stands back from the target by 0.8 of it in
    // x and y but stays at the target's height: with distance 100 and no rotation it is 80 away
    // along -y.
    Vector4 offset(0.0f, cam.GetDistance(), 0.0f, 0.0f);
    offset.RotateX(cam.GetPitch());
    offset.RotateZ(cam.GetYaw());
    const Vector4 t = cam.GetTarget();
    const Vector4 at(t.x - 0.8f * offset.x, t.y - 0.8f * offset.y, t.z, 0.0f);
    Vector4 facing = offset;
    facing.Normalize3();
    PlaceSoundListener(at, facing);
    StepEnvironmentSounds(t);
}

}  // namespace

// == GameMain operations of the step ==

void GameMain::CloseScreen() {
    if (!screenObject) return;
    switch (screenKind) {
    case 1: AutoMap::CloseMapScreen(); break;
    case 2: {
        CloseAllMenuWindows();
        screenObject = nullptr;
        menuWord = 0;
        // A captured screen is released by a queued task, and the -1 written at once keeps a
        // second close from queuing it again.
        if (CGame* game = CurrentGame(); game && game->capturedScreen != -1) {
            SetAtode(kTaskReleaseCapture, static_cast<uintptr_t>(game->capturedScreen), 0);
            game->capturedScreen = -1;
        }
        break;
    }
    case 3: ClosePuzzle(); break;
    default: plat::Alert("NOT FOUND MENU TYPE!"); break;
    }
    screenObject = nullptr;
    screenKind = 0;
}

// Picks the living, targetable monster with the lowest score among the active regions 2000 to
// 2499. The score is the squared flat distance weighted by direction: d points from the monster to
// the leader, so straight ahead gives dot = -1 and a weight of 2.25, beside 6.25 and behind 12.25.
// At equal height, a monster 10 ahead scores 225 and one 4 behind scores 196, so the latter wins.
// On a tie the lower region number stays.
CCharMgr* GameMain::FindLockOnTarget() {
    CGame* game = CurrentGame();
    CCharMgr* leader = game ? game->leader : nullptr;
    if (!leader) return nullptr;
    Vector4 facing(0.0f, -1.0f, 0.0f, 0.0f);
    facing.RotateZ(leader->facing);
    const Vector4 lp = leader->Position();
    CCharMgr* best = nullptr;
    float bestScore = 0.0f;
    for (int id = 2000; id <= 2499; ++id) {
        CCharMgr* m = LockOnRegionActor(*game, id);
        if (!m || !IsMonsterFieldstep(m) || m->hp < 1.0f || !IsLockOnTargetable(m)) continue;
        const Vector4 mp = m->Position();
        Vector4 d(lp.x - mp.x, lp.y - mp.y, lp.z - mp.z, 0.0f);
        // The differences are set aside because the normalising below overwrites d, and the score
        // still needs the real distance.
        const float dx = d.x, dy = d.y;
        d.Normalize3();
        const float dot = d.x * facing.x + d.y * facing.y + d.z * facing.z;
        const float score = (dot + 2.5f) * (dot + 2.5f) * (dx * dx + dy * dy);
        if (!best || score < bestScore) best = m, bestScore = score;
    }
    return best;
}

void GameMain::UpdateLockOnMarker() {
    // The touch mark is used up below, so it must be set again before every step for the fade to
    // go on rising to 5; one step without it drops the fade to 0.
    markerFade = markerTouched ? std::min(markerFade + 1, 5) : 0;
    // The blink runs from 0 to 69 and starts over, a cycle of 70 steps; a negative value means it
    // is off.
    if (markerBlink >= 0) markerBlink = markerBlink >= 69 ? 0 : markerBlink + 1;
    markerTouched = markerRequest = 0;
    CGame* game = CurrentGame();
    CCharMgr* t = lockOnTarget;
    const uint32_t ff = game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
    // A fallen monster keeps the lock while it is still fading out, that is while its alpha is
    // above 0. Failing any of the conditions drops the lock for good, not just for this step.
    if (t && IsMonsterFieldstep(t) && IsLockOnTargetable(t) && (t->hp >= 1.0f || t->alpha > 0.0f) && !(ff & 0x401)) {
        char name[16];
        // The prefix differs from the companions' "m", so monster 2005 can carry both marks,
        // "ifm02005" and "m02005".
        std::snprintf(name, sizeof name, "ifm%05d", t->arrangeId);
        const Vector4 at = t->Position();
        SetTargetSight(name, &at, SightSize(t), 2, 0);
        if (game) SetLockOnMarkerRegion(*game, 6507, 8.0f, 19.0f, 136.0f, 68.0f);
    } else {
        lockOnTarget = nullptr;
    }
}

int GameMain::UpdateDayLight(int advanceMode) {
    UpdateScreenTint();
    // The tint goes on during a pause, while the light, the step time and the clock stop. The
    // return value tells the two cases apart.
    if (pauseBits) return 0;
    // A negative fixedLight lets the light follow the scene. Each step covers 5 percent of the
    // remaining difference, so about half of it is gone after 14 steps.
    if (fixedLight < 0) {
        const Vector4 s = SceneLightDirection();
        lightVector = Vector4(0.95f * lightVector.x + 0.05f * s.x, 0.95f * lightVector.y + 0.05f * s.y,
                              0.95f * lightVector.z + 0.05f * s.z, 0.0f);
    }
    CGame* game = CurrentGame();
    if (!(game && (game->fieldFlags & kTalkOpen))) {
        stepTimeAccum += timeScale;
        // At nearly normal speed the sum is drawn halfway to the nearest whole number, so small
        // rounding errors die away: 10.02 becomes 10.01. An open talk window stops the sum
        // altogether.
        if (std::fabs(timeScale - 1.0f) <= 0.01f) stepTimeAccum = (std::nearbyint(stepTimeAccum) + stepTimeAccum) * 0.5f;
    }
    UpdateTimeOfDay();
    AdvanceClock(advanceMode);
    return 1;
}

// == The step ==

int CGame::UpdateField(int isLast, int isFirst) {
    // A frame may run several steps; isFirst and isLast mark its ends, and work needed once per
    // frame hangs on them. The result is 0 without a field or a leader and in the step that queues
    // a map change, otherwise 1.
    GameMain* gmp = gameMain;
    // 1.
    if ((fieldFlags & kStepCleared) && !(fieldFlags & kEventHolds)) fieldFlags &= ~kStepCleared;
    // Before anything reads this step's presses.
    if (gmp) GatePresses(*this, *gmp);
    // 2. The restricted run on every step of a frame but its first.
    if (!isFirst && gmp) RunEvents(0, 1);
    if (!gmp) return 0;
    GameMain& gm = *gmp;
    // Step 12 may lift a pause within this step. The value from the start is kept so that the
    // field timers still rest for such a step.
    const uint32_t pauseAtStart = gm.pauseBits;
    bool closedScreen = false, mapChangeQueued = false;
    // The actor passes run where the field made the pools (GameMain::Init).
    const bool passes = gm.masterUlt.Capacity() > 0;

    // 3. Lock-on candidate.
    CCharMgr* candidate = nullptr;
    // The search has to come before the regions are switched off below, because it accepts only
    // monsters whose region is active.
    if (!gm.pauseBits && !gm.menuWord && !gm.gameOverPhase && !(fieldFlags & 0x209) && Pressed(*this, kBtnTargetLock))
        candidate = gm.FindLockOnTarget();
    // 4.
    SetTouchRegionsActive(*this, 2000, 2999, 0);
    SetTouchRegionsActive(*this, 6500, 6508, 0);
    // 5. Gold and the richest record.
    gm.fieldState.gold = std::min(gm.fieldState.gold, kGoldMax);
    // The gold is capped first, so the record cannot go above kGoldMax either.
    PlayRecords::UpdateMaxMoney(static_cast<int>(gm.fieldState.gold));
    // 6.
    if (gm.checkpointNotice > 0) --gm.checkpointNotice;
    // 7. Without a leader nothing else steps; the fade still does, so that
    // an exit to the title, which waits for it, cannot hang.
    if (!leader) {
        screenFade.Step();
        return 0;
    }
    // 8.
    gm.UpdateAmbientColor();
    if (gm.groundEffectCountdown > 0) --gm.groundEffectCountdown;
    if (gm.secondCountdown > 0) --gm.secondCountdown;
    for (int32_t& v : gm.voiceCooldowns)
        if (v > 0) --v;
    // 9. Leader switch effect.
    if (gm.leaderSwitchCountdown > 0 && !gm.gameOverPhase && !(fieldFlags & 0x401) &&
        gm.GetFlag(kFlagTransition) <= 0) {
        // An effect starts each time the countdown reaches a multiple of 15, including 0: from 45
        // that is at 30, 15 and 0. A transition, a game over or field flags in 0x401 cancel
        // whatever is left.
        if (--gm.leaderSwitchCountdown % 15 == 0) {
            const Vector4 scale(gm.partyScale, gm.partyScale, gm.partyScale, 0.0f);
            EffectSpawn e;
            e.id = 100270;
            e.position = leader->Position();
            e.scale = &scale;
            e.owner = leader;
            gm.StartFieldEffect(e);
        }
    } else {
        gm.leaderSwitchCountdown = 0;
    }
    // 10. Billboard matrix: the view's rotation, transposed, without translation.
    {
        const Matrix4& v = gm.camera->view;
        Matrix4& b = gm.billboard;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) b.m[r * 4 + c] = r < 3 && c < 3 ? v.m[c * 4 + r] : (r == c ? 1.0f : 0.0f);
    }
    // 11.
    gm.cameraStyleOn = GetCameraStyle() != 0;
    // 12.
    if (gm.messageWindows[0].IsMessageOpen()) {
        ClearActionClaims();
        // Bit 0 of the pause bits belongs to the first message window and is worked out afresh
        // here in every step; the other bits are left alone.
        gm.pauseBits |= 1u;
    } else {
        gm.pauseBits &= ~1u;
    }

    // Tail goes straight to step 36. Paused does the reduced work of step 31, Field the full step
    // 33, and LeaderMove is Field with the leader moved first. All but Tail also run steps 34 and
    // 35, so queued events can start during a pause.
    enum class Path { Tail, Paused, Field, LeaderMove };
    Path path = Path::Field;
    if (gm.GetFlag(kFlagSuspended)) {
        path = Path::Tail;  // 13.
    } else if (gm.screenObject) {
        // 14. The open screen.
        ClearActionClaims();
        if (StepScreen(*this, gm, isLast)) {
            gm.CloseScreen();
            closedScreen = true;
        }
        UpdateAllMenuWindows();
        // The fade is stepped by hand here and in the map view, because Tail skips the places
        // where the other paths do it.
        screenFade.Step();
        path = Path::Tail;
    } else if (gm.GetFlag(kFlagMapView) == 1) {
        // 15.
        ClearActionClaims();
        StepMapView(*this, gm);
        screenFade.Step();
        path = Path::Tail;
    } else {
        // 16.
        for (int i = 0; i < ArrangePool::Count(); ++i)
            if (CArrangeBase* o = ArrangePool::At(i)) o->ClearDrawFlags();
        leader->UpdateTalkTarget();
        // 17.
        if (!gm.gameOverPhase) StepTransformations(*this, gm);
        // 18.
        if (gm.pauseBits || gm.menuWord || (fieldFlags & 0x208)) {
            path = Path::Paused;
        } else {
            // 19. Overlay movies at half rate.
            for (int i = 0; i < 2; ++i) {
                OverlayMovies& om = gm.overlayMovies;
                if (!om.movie[i]) continue;
                // The mark flips between 0 and 1 and the movie advances only on 1, so on every
                // second step. An Update that returns 0 ends the movie, and setting its slot to -1
                // afterwards stops UploadOverlayMovie from using the texture.
                om.halfRate[i] ^= 1;
                if (!om.halfRate[i] || om.movie[i]->Update()) continue;
                delete om.movie[i];  // releases it
                om.movie[i] = nullptr;
                if (om.textureSlot[i] >= 0)
                    SetAtode(kAtodeReleaseTexture, static_cast<uintptr_t>(om.textureSlot[i]), 0);
                om.textureSlot[i] = -1;
            }
            if (!gm.gameOverPhase) {
                // 20. Checkpoint, while no event runs or waits.
                EventSemaphore().Enter();
                // The request stays set until all the conditions hold, so a checkpoint asked for
                // during an event or a transition is delayed, not lost. The event semaphore is
                // held over both the test and the saving.
                if (gm.GetFlag(kFlagCheckpointRequest) && gm.GetFlag(kFlagTransition) == 0 && !EventRunning(*this) &&
                    PendingLabels() == 0) {
                    gm.checkpointNotice = 80;
                    // Both flags are changed before BuildSaveData runs, so during the save the
                    // request already reads as done.
                    gm.SetFlag(kFlagCheckpointRequest, 0);
                    gm.SetFlag(kFlagCheckpoint, 1);
                    gm.BuildSaveData(1);
                    FieldTracef("step", "checkpoint");
                }
                EventSemaphore().Leave();
                // 21.
                if (gm.pendingItemUse != -1) {
                    gm.UseItem(gm.pendingItemUse, leader);
                    gm.pendingItemUse = -1;
                }
            }
            // 22. Camera.
            if (!(gm.entryWarp && gm.GetFlag(kFlagTransition) == 101)) gm.camera->Update(fieldFlags & kCameraBit);
            const bool over = gm.gameOverPhase != 0;
            const int mx = over || !buttonMap.padState ? 0 : buttonMap.GetMoveX();
            const int my = over || !buttonMap.padState ? 0 : buttonMap.GetMoveY();
            gm.camera->UpdateLookAhead(mx, -my, gm.cameraStyleOn);
            // 23.
            gm.UpdateDayLight(1);
            gm.UpdateZapping();
            for (int i = 0; i < ArrangePool::Count(); ++i)
                if (CCharMgr* c = ToCharMgr(ArrangePool::At(i)); c && c->IsCharacterKind()) c->RunChangedOrders();

            if (gm.gameOverPhase) {
                gm.UpdateGameOver();  // 24.
            } else if (fieldFlags & kEventHolds) {
                // 25. An event holds the field.
                if ((fieldFlags & 0x003) == 0x003 && Held(*this, kBtnCancel)) {
                    // The count rises once per frame, not once per step, and stops at 120, within
                    // the range of its 8-bit field. Letting go of the button sets it back to 0.
                    if (isLast) gm.fastForward = static_cast<int8_t>(std::min<int>(gm.fastForward + 1, 120));
                } else {
                    gm.fastForward = 0;
                }
                if (!((fieldFlags & kKeepFollow) && LeaderHasRidingTarget(leader)))
                    gm.camera->followFactors[0] = gm.camera->followFactors[1] = 1.0f;
                ClearActionClaims();
            } else {
                // 26. Normal play.
                gm.fastForward = 0;
                fieldFlags &= ~kStepCleared;
                // Path is still Field here, so a requested exit skips the controls and buttons but
                // the rest of the field goes on stepping.
                if (gm.exitRequest) {
                    // straight to the field step
                } else if (gm.GetFlag(kFlagTransition) != 0 || (fieldFlags & 0x401)) {
                    gm.touchRequests[0] = 0;
                    gm.camera->followFactors[0] = gm.camera->followFactors[1] = 1.0f;
                    path = Path::LeaderMove;
                } else {
                    StepFightTimer(*this, gm);  // 27.
                    // 28. Leader control and keeper mode.
                    leader->Control(0);
                    // Keeper mode restores the whole party in every step: members with an actor
                    // through ChangeHP, the others through their stored status.
                    if (gm.GetFlag(kFlagKeeper)) {
                        for (int c = 0; c < GameMain::kPartySlots; ++c) {
                            if (CCharMgr* a = PartyMember(*this, c)) {
                                a->ChangeHP(1.0f, 1, nullptr);
                                a->ResetToWait();
                            } else {
                                gm.storedStatus[c].hp = gm.GetPartyStatus(c, 1);  // the maximum
                                ClearPartyConditionTimers(c);
                            }
                        }
                    }
                    // The pause bits were clear when this branch began, so a bit set now comes
                    // from the work done since. The zoom and the buttons are then left out, and
                    // this same step already goes on as paused.
                    if (gm.pauseBits) {
                        path = Path::Paused;
                    } else {
                        StepZoom(*this, gm);             // 29.
                        StepCompanionSights(*this);      // 30.
                        if (StepButtons(*this, gm, candidate)) path = Path::Paused;
                    }
                }
            }
        }
    }

    if (path == Path::Paused) {
        // 31.
        ClearActionClaims();
        gm.UpdateDayLight(0);
        gm.UpdateSerialActors();
        gm.UpdateActionPrompts();
        FadeTargetSights();
        UpdateRipples(0);
        UpdateGaugeOrbs();
        TrackedActors::Update(0);
        gm.fieldLog.Update();
        gm.UpdateLockOnMarker();
        screenFade.Step();
        // This comes last, so the step that sees the press still runs as paused and play resumes
        // with the next one.
        if ((gm.pauseBits & 8u) && Pressed(*this, kBtnMenu)) gm.pauseBits &= ~8u;
    } else if (path == Path::LeaderMove || path == Path::Field) {
        // 32.
        if (path == Path::LeaderMove && (fieldFlags & kLeaderMoves)) leader->Move(0, 0);
        // 33. The field step.
        StepSkillHighlight(*this, gm);
        if (!gm.exitRequest && !gm.gameOverPhase && gm.GetFlag(kFlagTransition) != 0) {
            const int32_t t = gm.GetFlag(kFlagTransition);
            // Value 100 only needs clearing, 1 to 3 belong to the entry walk, and everything else
            // goes to StepWarp, which clears values it does not know.
            if (t == 100)
                gm.SetFlag(kFlagTransition, 0);
            else if (t >= 1 && t <= 3)
                StepEntryWalk(*this, gm, mapChangeQueued);
            else
                StepWarp(*this, gm, mapChangeQueued);
        }
        efx->UpdateAll(1.0f, &gm.GetViewBlockA(), &gm.GetViewBlockB());
        if (gm.flashMoveTimer > 0) --gm.flashMoveTimer;
        gm.popGroups.Update();
        if (gm.camera) UpdateWeather(gm.camera->viewTarget, 1.0f, gm.camera->viewEye, gm.camera->viewTarget);
        PurgeWeatherParticles();
        BuildWeatherVertices();
        // 33.4. Passes 1 and 2 on "MasterULT".
        if (passes) SubmitActorUpdates(gm, isLast);
        gm.UpdateComboDisplay();
        gm.fieldLog.Update();
        // What follows reads and writes the actors the passes step (the
        // marker's target, game flags, positions and event boxes, the tracked
        // table the workers' searches read): only once the passes are done.
        if (passes) FinishActorUpdates(gm);
        gm.UpdateLockOnMarker();
        gm.TickTimedFlags();
        if (!gm.gameOverPhase && leader && !(fieldFlags & 0x401)) leader->CheckMapTriggers(0, 0, nullptr, 0);
        if (gm.partyChangeRequest) {
            SetAtode(kTaskPassLeadFieldstep, 0, 0);
            gm.partyChangeRequest = 0;
        }
        UpdateDamagePopups();
        gm.UpdateActionPrompts();
        FadeTargetSights();
        UpdateRipples(0);
        UpdateGaugeOrbs();
        UpdateTextPopups();
        TrackedActors::Update(1);
        WorldPopups::UpdateBalloons();
        PollArgMarks();
        UpdateTimeShiftZones(gm.cachedHour, leader->Position());
        UpdateEffectContinues();
        UpdateSEContinues();
        UpdateGroupObjects(gm.timeScale);
        screenFade.Step();
        ScreenBlur::Update();
    }
    if (path != Path::Tail) {
        // 34. The pre-draw pass on "MasterULT".
        if (passes) SubmitActorPrePass(gm);
        // Queued events start while no event runs and no talk window is open.
        EventSemaphore().Enter();
        // At most one queued event starts in a step. If its label is not found, eventCode becomes
        // null, which EventRunning reads as no event, so the next label can be taken in the
        // following step.
        if (!EventRunning(*this) && PendingLabels() > 0 && !(fieldFlags & kTalkOpen)) {
            EventLabel next;
            if (TakeEventLabel(&next)) {
                gm.messageWindows[0].SetSpeakerName("", 1);
                const int loaded = LoadEventFunction(next.label, next.owner);
                if (!loaded) eventCode = nullptr;
                FieldTracef("event", "start %.32s%s", next.label, loaded ? "" : " (not found)");
                eventStarted = 1;
                eventState = ScrCmdState();
            }
        }
        EventSemaphore().Leave();
        gm.eventAttackGauge.Update();
        StepWaveStrength(*this, gm);  // 35.
    }
    // 36. Common tail.
    UpdateAllMenuWindows();
    CVisualName::Update();
    // 37.
    if (isLast && !gm.screenObject) {
        // The minimap and the HUD are prepared once per frame, on its last step, and not at all
        // under an open screen.
        const Vector4 target = gm.camera->GetTarget();
        gm.minimap.RenderAround(target, gm.GetFlag(kFlagMinimapOffsetX), gm.GetFlag(kFlagMinimapOffsetY),
                                minimapMode == 2);
        PrepareHud();
    }
    // 38.
    FieldMessageWindows::UpdateSelectMenu();
    UpdatePortraitAnimations();
    UpdatePortraits();
    for (FieldMessageWindows& w : gm.messageWindows) w.UpdateMessage();
    MessageFace::Update();
    // 39.
    if (gm.GetFlag(kFlagMapView) != 1) PlaceListener(gm);
    // 40. The timers write the actors' time scales: after the pre-draw pass.
    if (!gm.pauseBits && !closedScreen && !pauseAtStart) {
        // The pre-draw pass from step 34 may still be running, so it must finish before the timers
        // change what it reads.
        WaitActorPasses(gm);
        gm.UpdateFieldTimers();
    }
    // 41.
    UpdateNotices();
    // Paused steps skip the wait above although step 34 submitted a pass for them too; waiting
    // here means that no path leaves the step with that pass still running.
    WaitActorPasses(gm);
    // The lights of step 37 follow nodes of the characters' models, which the
    // pre-draw pass poses: only once it is done.
    if (isLast && !gm.screenObject)
        gm.timeLights.Update(gm.timeScale, gm.camera->GetTarget(), gm.cachedHour, 4, 8, 16, 20, 18, 6);
    // 42.
    return mapChangeQueued ? 0 : 1;
}

