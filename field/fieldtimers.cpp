// The field timers, once per step: the hit-stop and slow-motion scales, the
// global time scale, every placed object's time scale and countdowns, and
// the stun gauges of the monsters.
#include <algorithm>
#include <cmath>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/screenfade.h"
#include "field/gamemain.h"
#include "field/slowmotion.h"
#include "model/obj.h"

namespace {
constexpr int kFlagMapViewFieldtimers = 434;
constexpr int kFlagEventAttackOn = 539;
constexpr int kFlagDoorEventDone = 559;
constexpr uint32_t kEventHoldsFieldtimers = 0x001, kTalkOpenFieldtimers = 0x008, kYesNoOpenFieldtimers = 0x200;
constexpr uint32_t kHudFades = 0x10, kLetterbox = 0x20;
constexpr int kStunEffect = 100210;
constexpr int kAniStepF = 5, kAniStepB = 6;  // in CPlayer::aniParty

bool IsParty(const CArrangeBase& o) { return (o.kind & 0xFF) == 0x01; }
bool IsMonster(const CArrangeBase& o) { return (o.kind & 0xFF) == 0x04; }

bool PlaysAnime(CCharMgr& c, int anime) { return anime >= 0 && c.GetAnime(-1) == anime; }

// A screen fade that has ended holding its colour layer.
bool FadeHoldsColour(const CGame* game) {
    return game && game->screenFade.IsActive() == 0 && game->screenFade.mode == 3;
}

// The two fades run in opposite senses: a set HUD bit drives the interface towards 0, a set
// letterbox bit drives the bars towards 1. Each full fade takes about ten steps of 0.1. With no
// game the flags read as 0, so the HUD fades in and the bars fade out.
void StepInterfaceFades(GameMain& gm, const CGame* game) {
    const uint32_t ff = game ? game->fieldFlags : 0;
    float& hud = gm.interfaceFade[0];
    if (ff & kHudFades) {
        // Under a held colour layer the value jumps straight to its end instead of fading.
        if (FadeHoldsColour(game)) hud = 0.0f;
        hud = std::max(0.0f, hud - 0.1f);
    } else {
        hud = std::min(1.0f, hud + 0.1f);
    }
    float& bars = gm.interfaceFade[1];
    if (ff & kLetterbox) {
        if (FadeHoldsColour(game)) bars = 1.0f;
        bars = std::min(1.0f, bars + 0.1f);
    } else {
        bars = std::max(0.0f, bars - 0.1f);
    }
}

Vector4 StunPoint(CCharMgr& c) {
    if (c.nodePiyo) return c.nodePiyo->m_world.CopyTranslation();
    return c.Position();
}

// A party member's timers run on its own time scale: the step-chain window
// waits while a step plays and ends the chain when it runs out.
void StepPartyTimers(CPlayer& p) {
    const float dt = p.timeStep;
    const int cur = p.GetAnime(-1);
    // The cur >= 0 test keeps a negative result from counting as a step, even if an aniParty slot
    // holds the same negative number.
    const bool stepping = cur >= 0 && (cur == p.aniParty[kAniStepF] || cur == p.aniParty[kAniStepB]);
    if (p.stepChainTimer > 0.0f && !stepping) {
        p.stepChainTimer -= dt;
        if (p.stepChainTimer <= 0.0f) p.stepChainTimer = 0.0f, p.stepChain = 0;
    }
    if (p.skillInvincibility > 0.0f) p.skillInvincibility = std::max(0.0f, p.skillInvincibility - dt);
    p.fieldTimeAccum += dt;
}

}  // namespace

// stunTime is the running gauge and stunValue its rounded copy. The copy argument is the object's
// scale before the monster slow-down and its own slow and hit-stop counts, so those do not
// lengthen a stun; freezeRequested stops the drain altogether.
void StepStunGauge(GameMain& gm, CCharMgr& c, float copy) {
    if (!(c.stunTime > 0.0f)) {
        // Not stunned: the stun gathered so far wears off.
        // (AddStun with nothing gathered would stun a monster whose limit is 0.)
        if (c.stunValue > 0 && c.piyoSubNorm > 0) c.AddStun(-c.piyoSubNorm, 0);
        if (PlaysAnime(c, c.aniSwoon)) c.SetAnimeByName("ANI_SWOON_E", -1, 1);
        return;
    }
    const float scale = gm.fieldTimers.freezeRequested ? 0.0f : copy;
    // The divisor is kept at 1 or more. With stunPiyoReg 300 and piyoSubStun 100, a step drains 3
    // at scale 1 and 1.5 at scale 0.5.
    const float drain = static_cast<float>(c.stunPiyoReg / std::max(c.piyoSubStun, 1)) * scale;
    float g = c.stunTime;
    if (g - drain >= 0.0f && c.hp >= 1.0f) {
        // The effect is spawned again each time 15 scaled steps have run down, so a frozen gauge
        // spawns no repeats.
        if (c.stunTimeStep <= 0.0f) {
            gm.SpawnEffect(kStunEffect, StunPoint(c), Vector4(), nullptr, &c, &c.timeStep, 0);
            c.stunTimeStep = 15.0f;
        }
        g -= drain;
        c.stunTimeStep -= scale;
        // Any of the three swoon animations counts as already swooning; otherwise the opening one
        // would restart every step.
        if (!PlaysAnime(c, c.aniSwoonS) && !PlaysAnime(c, c.aniSwoon) && !PlaysAnime(c, c.aniSwoonE))
            c.SetAnimeByName("ANI_SWOON_S", -1, 1);
    } else {
        g = 0.0f;
    }
    c.stunTime = g;
    c.stunValue = RoundToInt(g);
    const bool eventTarget = c.IsEventAttackTarget() != 0;
    // If the gauge empties before the aniSwoon animation plays, this is skipped, and the
    // not-stunned path at the top ends that animation on a later step.
    if (g <= 0.0f && PlaysAnime(c, c.aniSwoon)) {
        c.SetAnimeByName("ANI_SWOON_E", -1, 1);
        if (eventTarget && c.hp <= 2.0f) {
            // An event target almost out of hp gets a quarter of status 1 back, so 400 gives 100.
            c.hp = c.GetStatus(1) * 0.25f;
            if (gm.GetFlag(kFlagDoorEventDone) == 0 && gm.GetFlag(kFlagEventAttackOn) == 0) {
                if (CGame* game = CurrentGame()) game->RunEventByLabel("mp6321:EV_Door_not_broken", nullptr);
                gm.SetFlag(kFlagDoorEventDone, 1);
            }
        }
    } else if (eventTarget && g > 0.0f && gm.GetFlag(kFlagEventAttackOn)) {
        c.RegisterEvAtkPrompt();
    }
}

void GameMain::UpdateFieldTimers() {
    CGame* game = CurrentGame();
    FieldTimerState& t = fieldTimers;
    const uint32_t ff = game ? game->fieldFlags : 0;
    // 1, 2, 3.
    t.indicator = t.indicator > 0.0f ? t.indicator - 0.075f : 0.0f;
    StepInterfaceFades(*this, game);
    if (mapChange.groundEffectHold > 0) --mapChange.groundEffectHold;
    // 4. Hit-stop.
    int32_t& counterA = mapChange.hitStop;
    if (counterA > 0) {
        --counterA;
        // Halving from 1 gives 0.5, 0.25 and so on, then settles at 0.005, so the scale never
        // becomes zero.
        t.hitStopScale = t.hitStopScale > 0.005f ? t.hitStopScale * 0.5f : 0.005f;
    } else {
        // Each step closes 35% of the gap to 1: from 0.005 the scale goes to about 0.35, 0.58,
        // 0.73.
        t.hitStopScale = t.hitStopScale * 0.65f + 0.35f;
    }
    if (counterA != 0 || std::fabs(t.hitStopScale - 1.0f) > 0.3f) t.indicator = 1.0f;
    // 5. Slow motion; the counter rests at 1 until its setter clears it.
    int32_t& counterB = mapChange.slowMotionCount;
    CCharMgr* leader = GetLeader();
    if (counterB > 0) {
        // The leader's boost is granted once, on the step from 2 to 1. Resting at 1 keeps the
        // slow-motion branch active without granting it again.
        if (counterB > 1 && --counterB == 1 && leader) leader->boostValue += 10.0f;
        t.slowScale = t.slowScale > 0.1f ? t.slowScale * 0.5f : 0.1f;
    } else {
        t.slowScale = t.slowScale * 0.65f + 0.35f;
    }
    // 6, 7.
    StepSlowMotionSlots();
    // The slots must be stepped first, as this reads their result. Nearly all of a change arrives
    // at once: a drop from 1 to 0.5 gives 0.505.
    t.globalScale = GetSlowMotionScale() * 0.99f + t.globalScale * 0.01f;
    if (t.freezeRequested && partyFreeze == 0) t.freezeRequested = 0;
    // 8. Every placed object.
    const bool countdowns = !pauseBits && !menuWord && !(ff & (kEventHoldsFieldtimers | kTalkOpenFieldtimers | kYesNoOpenFieldtimers)) &&
                            GetFlag(kFlagMapViewFieldtimers) == 0 && !screenObject;
    bool freezeHeld = false;
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o) continue;
        CCharMgr* c = ToCharMgr(o);
        const bool ignores = c && c->ignoresHitStop;
        float scale;
        if (IsParty(*o)) {
            // While slow motion is on, the leader runs at 1.3 times normal speed.
            const float s = (c && c == leader && counterB > 0) ? 1.3f : 1.0f;
            scale = ignores ? s : s * t.hitStopScale;
            // Monsters earlier in the pool have already been scaled this step, so they freeze from
            // the next one.
            if (c && c->freezeWord != 0) t.partyHoldsFreeze = 1, freezeHeld = true;
        } else {
            scale = ignores ? 1.0f : t.hitStopScale;
        }
        scale *= t.globalScale;
        // Taken before the freeze and slowScale are applied, for baseTimeStep and the stun gauge.
        const float copy = scale;
        if (c) c->baseTimeStep = copy;
        if (IsMonster(*o)) {
            if (t.partyHoldsFreeze || t.freezeRequested) scale = 0.0f;
            scale *= t.slowScale;
        }
        o->timeStep = scale;
        if (!c || o->kind == 0 || !countdowns) continue;
        // These multiply the scale just stored, so they must follow that assignment and come
        // before StepPartyTimers reads timeStep.
        if (c->slowCount > 0) --c->slowCount, c->timeStep *= 0.3f;
        if (c->hitStopCount > 0) --c->hitStopCount, c->timeStep *= 0.0001f;
        for (int8_t* part : {&c->partTimerA, &c->partTimerB, &c->partTimerC})
            if (*part > 0) --*part;
        if (c->countdownWord > 0) --c->countdownWord;
        if (c->hpBarCounter > 0) --c->hpBarCounter;
        if (c->trapLock > 0) --c->trapLock;
        if (c->hitReactTimer > 0) --c->hitReactTimer;
        if (c->voiceTimer.load(std::memory_order_relaxed) > 0) c->voiceTimer.fetch_sub(1, std::memory_order_relaxed);
        if (c->Position().x < -20000.0f) c->hpBarCounter = 0, c->hitReactTimer = 0;  // parked: nothing to show or react to
        if (IsParty(*o))
            if (auto* p = dynamic_cast<CPlayer*>(c)) StepPartyTimers(*p);
        if (!c->IsSubAtari()) StepStunGauge(*this, *c, copy);
    }
    // 9.
    timeScale = t.hitStopScale * t.globalScale;
    // The hold is dropped only after a whole pass in which no party member had freezeWord set.
    if (!freezeHeld) t.partyHoldsFreeze = 0;
}
