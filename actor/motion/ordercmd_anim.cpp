// Motion-order commands that play clips, wait, switch animations and take
// the player's input.
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actor/motion/objset.h"
#include "actor/motion/orderrunner.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/padstate.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {

// Runs one layer's share of a motion script: each handler reads its arguments by slot, edits the
// layer's record and answers with a code that moves the runner on or keeps it waiting. Animation
// sets the clip, speed and blend that the frame waits then test; other waits look at order time,
// ground contact or a value left by Process. Switching orders go through SetAnime and then point
// the script at the start of the layer's stream. Event orders either switch both layers now or
// store a trigger in the record.
constexpr int kWeaponsAwayFlagOrdercmdAnim = 409;

LayerRecord& Layer(CCharMgr& c, const OrderContext& x) { return c.layers[x.layer]; }

// The exact compare with zero works because Animation clamps its countdown to 0; a negative
// remainder would read as a blend still running.
bool Blending(const LayerRecord& l) { return l.blendRemaining != 0.0f; }
// The frame the waits test: the blend's target while a blend runs.
float WaitFrame(const LayerRecord& l) { return Blending(l) ? l.blendFrame : l.frame; }

// False means no library or no range for the clip. The waits take that as finished, since such a
// layer has no end frame to reach.
bool ClipRange(CCharMgr& c, const LayerRecord& l, int* start, int* end) {
    const ObjSetLibrary* lib = c.ObjSets();
    return lib && lib->GetMotionRange(c.objSetId, l.clip, start, end);
}

// The frame has reached the end of the clip in the direction of play, or
// the clip stands still.
bool AtClipEnd(const LayerRecord& l, float frame, int start, int end) {
    if (l.clipSpeed > 0.0f) return frame >= static_cast<float>(end);
    if (l.clipSpeed < 0.0f) return frame <= static_cast<float>(start);
    return true;
}

int FindAnime(CCharMgr& c, const char* name) {
    const ObjSetLibrary* lib = c.ObjSets();
    return lib ? lib->FindAnime(c.objSetId, name) : -1;
}

void MissingAnimeAlert(CCharMgr& c, const char* keyword, const char* name) {
    const CObj* model = c.modelRoot;
    if (!model)
        if (const ObjSetLibrary* lib = c.ObjSets(); lib && c.objSetId >= 0 && c.objSetId < kObjectSetCount)
            model = const_cast<ObjSetLibrary*>(lib)->GetSet(c.objSetId)->model;
    char text[256];
    std::snprintf(text, sizeof text,
                  "\"%s\" %s\n\xE5\xAD\x98\xE5\x9C\xA8\xE3\x81\x97\xE3\x81\xAA\xE3\x81\x84\xE3\x82\xA2\xE3\x83\x8B"
                  "\xE3\x83\xA1\xE3\x83\xBC\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3\xE3\x82\x92\xE5\x91\xBC\xE3\x81\xB3"
                  "\xE5\x87\xBA\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\n\"%s\"",
                  model ? model->m_file : "", keyword, name);
    plat::Alert(text);
}

// Switches layer n to the animation and points it at its first order.
void SwitchLayer(CCharMgr& c, int n, int id, int replace) {
    // The stream is read after SetAnime, which may have put a new one in place. This writes
    // orderPtr because x.pc belongs to the layer now running.
    LayerRecord& o = c.layers[n];
    o.reqAnime = id;
    c.SetAnime(id, n, replace);
    o.orderTime = 0.0f;
    o.orderPtr = o.orderStream;
}

// Next, Next2, Change, Change2: other is true for the forms that switch the
// other layer first when it plays the same (counted or base) animation.
int SwitchAnime(CCharMgr& c, OrderContext& x, const char* keyword, int replace, bool other) {
    LayerRecord& l = Layer(c, x);
    const char* name = ArgText(x, 0);
    const int id = FindAnime(c, name);
    if (id < 0) {
        MissingAnimeAlert(c, keyword, name);
        l.reqAnime = -1;
        return kOrderNext;
    }
    // Tested before this layer's own SetAnime below, while l still holds the animation being left
    // and the two layers can be compared.
    if (other) {
        const LayerRecord& o = c.layers[x.partner];
        if (replace ? o.curAnime == l.curAnime : o.countedAnime == l.countedAnime) SwitchLayer(c, x.partner, id, replace);
    }
    // The request is stored even if SetAnime turns it down, so CheckChange can try it again. Only
    // a result of 1 restarts the script; otherwise the orders after this one go on.
    l.reqAnime = id;
    if (c.SetAnime(id, x.layer, replace) == 1) *x.pc = l.orderStream;
    return kOrderNext;
}

// The change triggers: register, or switch at once when the event holds now.
int EventAnime(CCharMgr& c, OrderContext& x, const char* keyword, int option) {
    const int32_t filter = ArgInt(x, 0), kind = ArgInt(x, 1);
    const char* name = ArgText(x, 2);
    const int id = FindAnime(c, name);
    // The name is looked up before filter and kind are tested, so a bad name raises the alert
    // either way, and even a clearing order (kind 0) needs a name that resolves.
    if (id < 0) {
        MissingAnimeAlert(c, keyword, name);
        return kOrderNext;
    }
    if (!FilterAllows(x, filter)) return kOrderNext;
    LayerRecord& l = Layer(c, x);
    if (kind == 0) {
        for (int k = 0; k < 4; ++k) {
            l.eventChangeKinds[k] = 0;
            l.eventChangeAnimes[k] = -1;
            l.eventChangeOptions[k] = 0;
        }
        return kOrderNext;
    }
    bool now = (kind == 9 && c.onGround) || (kind == 11 && !c.onGround && c.vertSpeed < 0.0f);
    if (c.condFlags & 0x2000000) {
        // Takes bits 16 to 23: a word of 0x00020000 gives mode 2, with which kind 9 also holds in
        // the air for a character with kind bit 4.
        const int waterMode = static_cast<int>((c.sabWord1 >> 16) & 0xFF);
        if (kind == 12) now = true;
        if (kind == 9 && !c.onGround && (c.kind & 4) && (waterMode == 1 || waterMode == 2)) now = true;
    }
    if (now) {
        // Both layers switch, whichever one ran the order. Unlike SwitchAnime, this does not test
        // the result of SetAnime: the script goes to the stream's start in either case.
        c.layers[0].reqAnime = c.layers[1].reqAnime = id;
        if (option == 0) {
            c.SetAnime(id, -1, 1);
        } else {
            c.SetAnime(id, 0, 0);
            c.SetAnime(id, 1, 0);
        }
        *x.pc = l.orderStream;
        return kOrderNext;
    }
    // Kind 0 marks an empty slot, and the first one is taken. With all four in use the trigger is
    // dropped without a message, and kind 15 then leaves the layer flags alone.
    for (int k = 0; k < 4; ++k) {
        if (l.eventChangeKinds[k] != 0) continue;
        l.eventChangeKinds[k] = static_cast<int8_t>(kind);
        l.eventChangeAnimes[k] = static_cast<int16_t>(id);
        l.eventChangeOptions[k] = static_cast<int8_t>(option);
        if (kind == 15) {
            c.ClearLayerFlags(0, 0x1);
            c.ClearLayerFlags(1, 0x1);
        }
        break;
    }
    return kOrderNext;
}

bool IsReverse(const char* direction) { return std::strcmp(direction, "reverse") == 0; }

// Wait2 and Wait3: the clip end or the given frame in the direction of play.
int WaitForFrame(CCharMgr& c, OrderContext& x, int32_t target, const int* range) {
    const LayerRecord& l = Layer(c, x);
    if (Blending(l)) return kOrderWait;
    const float f = WaitFrame(l);
    const int start = range[0], end = range[1];
    if (l.clipSpeed == 0.0f) return kOrderDone;
    // The clip's end finishes the wait too: on a clip of 10 to 40, a forward target of 500 is met
    // at 40. Rounding lets frame 19.6 meet a target of 20.
    if (l.clipSpeed > 0.0f)
        return f >= static_cast<float>(end) || RoundToInt(f) >= target ? kOrderDone : kOrderWait;
    return f <= static_cast<float>(start) || RoundToInt(f) <= target ? kOrderDone : kOrderWait;
}

int AiMode(CCharMgr& c) {
    const CPlayer* p = (c.kind & 1) ? dynamic_cast<CPlayer*>(&c) : nullptr;
    return p ? p->aiMode : 0;
}

}  // namespace

namespace ordercmd {

int Animation(CCharMgr& c, OrderContext& x) {
    LayerRecord& l = Layer(c, x);
    const ObjSetLibrary* lib = c.ObjSets();
    const int clip = lib ? lib->FindMotion(c.objSetId, ArgText(x, 0)) : -1;
    float speed = ArgFloat(x, 2);
    if (IsReverse(ArgText(x, 1))) speed = -speed;
    const int oldClip = l.clip;
    const float oldFrame = l.frame;
    const bool wasBlending = l.blendRemaining > 0.0f;
    l.clip = clip;
    l.clipSpeed = speed;
    if (clip != oldClip) {
        // The first clip has no pose to blend from, so its blend length is 0. Ordering the same
        // clip again restarts it without a new blend.
        const int32_t frames = oldClip < 0 ? 0 : ArgInt(x, 3);
        l.blendLength = frames;
        l.blendRemaining = static_cast<float>(frames);
    }
    int start = 0, end = 0;
    if (ClipRange(c, l, &start, &end)) l.frame = static_cast<float>(speed < 0.0f ? end : start);
    // While a blend runs, blendFrame holds the target frame and frame is -1, hence WaitFrame. A
    // blend that interrupts another passes -1 as its old frame instead of a frame number.
    if (l.blendRemaining > 0.0f) {
        l.blendFrame = l.frame;
        if (CObj* node = c.layerNode[x.layer])
            node->StartPoseBlend(wasBlending ? -1 : RoundToInt(oldFrame), RoundToInt(l.frame),
                                 PoseBlendFrames(l.blendRemaining), c.layerNode[x.partner]);
        l.frame = -1.0f;
        // This step already counts towards the blend: 8 frames with a step of 1 leave 7. It comes
        // off after StartPoseBlend has the full length, and a step longer than the rest must stop
        // at 0 for Blending to turn false.
        l.blendRemaining -= LayerStep(x);
        if (l.blendRemaining < 0.0f) l.blendRemaining = 0.0f;
    }
    return kOrderNext;
}

int StopAnimation(CCharMgr& c, OrderContext& x) {
    Layer(c, x).clipSpeed = 0.0f;
    return kOrderNext;
}

int StartAnimation(CCharMgr& c, OrderContext& x) {
    const float speed = ArgFloat(x, 1);
    Layer(c, x).clipSpeed = IsReverse(ArgText(x, 0)) ? -speed : speed;
    return kOrderNext;
}

int Wait(CCharMgr& c, OrderContext& x) {
    return Layer(c, x).orderTime >= static_cast<float>(ArgInt(x, 0)) ? kOrderDone : kOrderWait;
}

int WaitAnimation(CCharMgr& c, OrderContext& x) {
    const LayerRecord& l = Layer(c, x);
    int start = 0, end = 0;
    if (!ClipRange(c, l, &start, &end)) return kOrderDone;
    // A blend holds the wait even if its target is already the last frame, because the clip itself
    // has not played yet.
    if (Blending(l) || !AtClipEnd(l, WaitFrame(l), start, end)) return kOrderWait;
    // A one-frame clip "ends" at once: it counts as played after a step.
    if (start == end && !(l.stepsInAnime > 1 && l.orderTime > 1.0f)) return kOrderWait;
    return kOrderDone;
}

int Wait2(CCharMgr& c, OrderContext& x) {
    int range[2];
    if (!ClipRange(c, Layer(c, x), &range[0], &range[1])) return kOrderDone;
    return WaitForFrame(c, x, ArgInt(x, 0), range);
}

int Wait3(CCharMgr& c, OrderContext& x) {
    int range[2];
    if (!ClipRange(c, Layer(c, x), &range[0], &range[1])) return kOrderDone;
    // The percentage counts from the lower frame in both directions. On a clip of 10 to 50, 25
    // gives 10 + 10 = frame 20; in reverse that frame comes after three quarters of the clip.
    const int lo = range[0] < range[1] ? range[0] : range[1], hi = range[0] < range[1] ? range[1] : range[0];
    const int32_t target = lo + RoundToInt(static_cast<float>(ArgInt(x, 0)) * 0.01f * static_cast<float>(hi - lo));
    return WaitForFrame(c, x, target, range);
}

int Wait4(CCharMgr& c, OrderContext& x) {
    const LayerRecord& l = Layer(c, x);
    int start = 0, end = 0;
    if (!ClipRange(c, l, &start, &end)) return kOrderDone;
    // A script's frame count may be any int: the sums are taken wide.
    const int64_t frames = ArgInt(x, 0);
    const int64_t f = static_cast<int>(WaitFrame(l));
    // Counts frames from where play began, kept inside the clip: 5 frames on a clip of 10 to 40
    // end the wait at 15 forward and at 35 in reverse. A stopped clip takes the forward test.
    if (l.clipSpeed < 0.0f) return f <= std::max<int64_t>(end - frames, start) ? kOrderDone : kOrderWait;
    return f >= std::min<int64_t>(start + frames, end) ? kOrderDone : kOrderWait;
}

int Wait5(CCharMgr& c, OrderContext& x) {
    const LayerRecord& l = Layer(c, x);
    int start = 0, end = 0;
    if (!ClipRange(c, l, &start, &end)) return kOrderDone;
    const int64_t frames = ArgInt(x, 0);
    const int64_t f = static_cast<int>(WaitFrame(l));
    // Counts back from the end of play: 5 frames on a clip of 10 to 40 give 35 forward and 15 in
    // reverse. A count longer than the clip is met at the first frame.
    if (l.clipSpeed < 0.0f) return f <= std::min<int64_t>(start + frames, end) ? kOrderDone : kOrderWait;
    return f >= std::max<int64_t>(end - frames, start) ? kOrderDone : kOrderWait;
}

int WaitKey(CCharMgr& c, OrderContext& x) {
    LayerRecord& l = Layer(c, x);
    l.keyAccepted = 0;
    int start = 0, end = 0;
    // Worked out before the key test, as the answer when no press is accepted. An accepted press
    // moves on at once, even in the middle of the clip or a blend.
    const int clipDone =
        !ClipRange(c, l, &start, &end) || (!Blending(l) && AtClipEnd(l, c.GetAnimeFrame(x.layer), start, end))
            ? kOrderDone
            : kOrderWait;
    CGame* game = ArrangeGame();
    GameMain* gm = ArrangeGameMain();
    if (FilterAllows(x, ArgInt(x, 0)) && c.IsLeader() && game && gm) {
        const ButtonMap& b = game->buttonMap;
        // A new press only: auto-repeat pulses do not count.
        if (!b.IsHeld(kBtnSkill, 1) && b.IsPressed(kBtnAttack, 1) == 1 && GameFlagRead(kWeaponsAwayFlagOrdercmdAnim) == 0 &&
            gm->inputBlockWord == 0 && (game->fieldFlags & 0x401) == 0 && AiMode(c) != 13) {
            gm->SetButtonFeedback(4, 10, 20.0f);
            l.keyAccepted = 1;
            return kOrderNext;
        }
    }
    return clipDone;
}

int WaitFling(CCharMgr& c, OrderContext& x) {
    return c.onGround || Layer(c, x).orderTime > 90.0f || (c.condFlags & 0x80000) ? kOrderNext : kOrderWait;
}

int WaitJumping(CCharMgr& c, OrderContext& x) {
    return c.vertSpeed < 0.0f || c.onGround || Layer(c, x).orderTime > 90.0f ? kOrderNext : kOrderWait;
}

int WaitFling2(CCharMgr& c, OrderContext& x) {
    const float limit = static_cast<float>(ArgInt(x, 0));
    return c.onGround || Layer(c, x).orderTime > limit || (c.condFlags & 0x80000) ? kOrderNext : kOrderWait;
}

int WaitJumping2(CCharMgr& c, OrderContext& x) {
    const float limit = static_cast<float>(ArgInt(x, 0));
    return c.vertSpeed < 0.0f || c.onGround || Layer(c, x).orderTime > limit ? kOrderNext : kOrderWait;
}

int WaitProcess(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    const int32_t process = Layer(c, x).processValue, value = ArgInt(x, 1);
    // An unknown comparison mode leaves this false, so the order keeps waiting. With 3 stored by
    // Process on this layer and 5 asked for, modes 1 and 2 hold.
    bool holds = false;
    switch (ArgInt(x, 2)) {
    case 0: holds = process == value; break;
    case 1: holds = process < value; break;
    case 2: holds = process <= value; break;
    case 3: holds = process > value; break;
    case 4: holds = process >= value; break;
    default: break;
    }
    return holds ? kOrderNext : kOrderWait;
}

int Next(CCharMgr& c, OrderContext& x) { return SwitchAnime(c, x, "Next", 0, false); }
int Next2(CCharMgr& c, OrderContext& x) { return SwitchAnime(c, x, "Next2", 0, true); }
int Change(CCharMgr& c, OrderContext& x) { return SwitchAnime(c, x, "Change", 1, false); }
int Change2(CCharMgr& c, OrderContext& x) { return SwitchAnime(c, x, "Change2", 1, true); }

int CheckChange(CCharMgr& c, OrderContext& x) {
    LayerRecord& l = Layer(c, x);
    // Retries the request SwitchAnime left in reqAnime, with replace 1 even when Next made it.
    if (l.reqAnime >= 0 && c.SetAnime(l.reqAnime, x.layer, 1) == 1) *x.pc = l.orderStream;
    return kOrderNext;
}

int EnableChange(CCharMgr& c, OrderContext& x) {
    // The script says enable and the record keeps hold, so the value is inverted: 0 sets hold,
    // anything else clears it.
    if (FilterAllows(x, ArgInt(x, 0))) Layer(c, x).hold = ArgInt(x, 1) ? 0 : 1;
    return kOrderNext;
}

int Priority(CCharMgr& c, OrderContext& x) {
    Layer(c, x).priority = ArgInt(x, 0);
    return kOrderNext;
}

int Synchro(CCharMgr& c, OrderContext& x) {
    if (FilterAllows(x, ArgInt(x, 0))) Layer(c, x).synchroAnime = FindAnime(c, ArgText(x, 1));
    return kOrderNext;
}

int SetEventChangeAnime(CCharMgr& c, OrderContext& x) { return EventAnime(c, x, "SetEventChangeAnime", 0); }
int SetEventNextAnime(CCharMgr& c, OrderContext& x) { return EventAnime(c, x, "SetEventNextAnime", 1); }

int InputStart(CCharMgr& c, OrderContext& x) {
    LayerRecord& l = Layer(c, x);
    // Cleared before the filter test, so an earlier accepted press is forgotten even when the
    // window does not open.
    l.keyAccepted = 0;
    if (FilterAllows(x, ArgInt(x, 0))) l.inputWindow = 1;
    return kOrderNext;
}

int InputEnd(CCharMgr& c, OrderContext& x) {
    if (FilterAllows(x, ArgInt(x, 0))) Layer(c, x).inputWindow = 0;
    return kOrderNext;
}

int Process(CCharMgr& c, OrderContext& x) {
    Layer(c, x).processValue = ArgInt(x, 0);
    return kOrderNext;
}

int NoEffect(CCharMgr&, OrderContext&) { return kOrderNext; }

}  // namespace ordercmd
