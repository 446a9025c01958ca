// The arm boss's attacks, arms, rests and revivals, and its anchors and risers.
#include "actor/monster/bossb003.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "core/math_matrix.h"
#include "core/math_util.h"
#include "effect/efxmgr.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {

// Runs a boss that turns in place, poses its arms through hook matrices and revives minions.
// PlanCombo alternates a rest with an attack and restarts the attack clock; Act then steers the
// facing and the arm goals from the attack number, that clock and the animation's process value.
// Target distance sets the arm angles, and a history of target speed sets how far ahead the swing
// aims. Anchors and risers keep a pointer to the boss. Their deaths reach its HP and counters
// through ChangeAfterPass, and its revivals reach them the same way, because they step on
// different workers.
constexpr float kDegB003 = 0.0174533f;
const char* const kB003Animes[CMonsB003::kAnimes] = {"ANI_WAIT", "ANI_ATK1", "ANI_ATK2", "ANI_ATK3", "ANI_ATK4"};

// A locked target wins over the party leader. The result can be null, so Act falls back to its own
// facing and the helpers it calls test for it.
CCharMgr* TargetB003(CCharMgr* self) {
    if (self->lockTarget) return self->lockTarget;
    GameMain* gm = ArrangeGameMain();
    return gm ? gm->GetLeader() : nullptr;
}

// The difference runs from the target to the boss, not the other way, because a character faces
// down -(sin, cos) of its angle.
float HeadingFrom(const Vector4& me, const Vector4& there) { return AngleOf(me.x - there.x, me.y - there.y); }

}  // namespace

// The flag is one for all callers, so a single miss is printed per run; it is atomic because
// minions on different workers may ask at once.
CMonsB003* FindB003(const char* asker) {
    CGame* game = ArrangeGame();
    auto* b = game ? dynamic_cast<CMonsB003*>(game->FindObjectByTypeName("b003")) : nullptr;
    static std::atomic<bool> warned{false};
    if (!b && !warned.exchange(true))
        std::fprintf(stderr, "%s: no boss of type name b003; the minion fights on its own\n", asker);
    return b;
}

// == The boss ==

CMonsB003::Row CMonsB003::RowOf(int32_t mode) {
    // Each row is rest, riser limit, revive delay. Mode 3, for example, rests 35 and holds up to
    // three risers.
    static const Row rows[4] = {{55.0f, 3, 3}, {45.0f, 3, 2}, {35.0f, 3, 2}, {20.0f, 4, 1}};
    return rows[std::clamp(mode, 1, 4) - 1];
}

// Returns the exact end values outside 0 to 1, so callers may pass a clock that has not started or
// has run past the end.
float CMonsB003::EaseValue(float p, float q, float t) {
    if (t <= 0.0f) return p;
    if (t >= 1.0f) return q;
    return p + (q - p) * Ease(t);
}

// Starts from the turn of a that lies nearest to b, so the ease never goes the long way round:
// from 350 to 10 degrees it runs from -10 to 10.
float CMonsB003::EaseAngleTo(float a, float b, float t) { return EaseValue(b - AngleDelta(a, b), b, t); }

void CMonsB003::OnInit() {
    moveClock = restTimer = 0.0f;
    attack = spinStep = 0;
    hurtPending = swingFlag = 0;
    riserCount = 0;
    anchorCount = 4;
    // The first attack only lowers this to 0, so the second attack is the earliest that can revive
    // a riser.
    respawnCountdown = 1;
    bodyHook.Bind(this, "Null_all");
    rightArmHook.Bind(this, "Null_Rarm_root");
    leftArmHook.Bind(this, "Null_Larm_root");
    rangeFactor = armX = armY = armXGoal = armYGoal = 0.0f;
    lastPick = pickCount = 0;
    thinkDelay = 90;
    defaultMoveOrder = 3;
    SetupCamera();
    ailmentImmune = 0xFFFFFFFFu;
    CGame* game = ArrangeGame();
    if (game) game->currentBoss = this;
    const ObjSetLibrary* lib = ObjSets();
    for (int i = 0; i < kAnimes; ++i) anims[i] = lib ? lib->FindAnime(objSetId, kB003Animes[i]) : -1;
    for (int i = 0; i < 5; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "e5321_%d", i + 1);
        risers[i] = game ? game->FindObjectByName(name, this, 0) : nullptr;
    }
    spinFrom = spinTo = sampleClock = 0.0f;
    std::fill(std::begin(speedSamples), std::end(speedSamples), 0.0f);
}

void CMonsB003::SetupCamera() {
    if (hp < 1.0f) return;
    SetBossCamera(15.0f, 0.6981317f, 0.1047198f, 2.5f, 0.0f, 1, 1, 1.25f, 2, &Position(), 1, 1.0f, 1600.0f, 0, 1, 0, 0,
                  0, 0.0f, 0.0f, 10.0f, 1.5f);
}

int CMonsB003::OnDefeat(int argument) {
    // The timer is still 0 on the first call of a defeat, which keeps the effects and the risers
    // from being ended again on later calls.
    if (defeatTimer == 0.0f) {
        if (CGame* game = ArrangeGame())
            for (int id : {2003010, 2003030, 2003000, 2003050, 2003055, 2003060, 2003170, 2003180})
                game->efx->StopById(id, 0, 10);
        for (CArrangeBase* r : risers) {
            auto* c = dynamic_cast<CCharMgr*>(r);
            if (!c) continue;
            // The risers step on other workers: they fall after the pass.
            ChangeAfterPass(c, [c] {
                // Tested when the deferred change runs, not when it is queued, so a riser that is
                // already down takes no second blow.
                if (c->hp < 1.0f) return;
                const Vector4 at = c->Position();
                c->ApplyDamage(at, at, c->GetStatus(2), 256, 0);
            });
        }
    }
    return CBossSAI::OnDefeat(argument);
}

void CMonsB003::UpdateRangeFactor(CCharMgr* target) {
    if (!target) return;
    const Vector4 d = Position().Sub(target->SharedPosition());  // moved by its own worker
    const float q = d.x * d.x + d.y * d.y + d.z * d.z;
    // 0 at a distance of 7.1 and 1 at 13.2, unclamped: nearer targets give a negative factor. At
    // distance 0 the last factor stays.
    if (q != 0.0f) rangeFactor = (std::sqrt(q) - 7.1f) / 6.1f;
}

void CMonsB003::TakeSpeedSample(CCharMgr* target) {
    // One sample is stored whenever the clock crosses a whole number, so the history spans the
    // same time at any step length up to 1.
    const float before = std::floor(sampleClock);
    sampleClock += timeStep;
    if (std::floor(sampleClock) == before) return;
    // Moves the history one place up and drops the oldest sample. The ranges overlap, so the copy
    // has to run from the back.
    std::copy_backward(speedSamples, speedSamples + kSamples - 1, speedSamples + kSamples);
    float v = 0.0f;
    if (target) {
        // The target moves on its own worker: what its last step left.
        const Vector4 w = target->SharedVelocity();
        const float h = std::sqrt(w.x * w.x + w.y * w.y);
        // The leader's timed speed factor is defined nowhere: the move speed
        // counts at factor 1. The dash meter is above 0 exactly while the
        // leader dashes: its 1.5 joins the move speed, weighed as that is.
        float b = target->SharedSpeed();
        GameMain* gm = ArrangeGameMain();
        if (gm && target->IsLeader() && gm->SharedDashMeter() > 0.0f) b += 1.5f;
        v = 0.75f * h + 0.35f * b;
    }
    speedSamples[0] = std::clamp(v, 0.0f, 5.0f);
}

float CMonsB003::LeadOf() const {
    float sum = 0.0f;
    for (float s : speedSamples) sum += s;
    // Twice the mean sample, so between 0 and 10: a steady 3 gives a lead of 6. OnInit zeroes the
    // history, so the lead builds up over 45 samples.
    return sum / kSamples * 2.0f;
}

void CMonsB003::Spin() {
    // Runs once per attack: the direction and both end angles are fixed here, and later calls only
    // read them. 540 degrees is one and a half turns.
    if (spinStep == 1) {
        spinStep = 2;
        TraceBoss("spin %d", ++spins);
        const float d = (plat::Rand() & 0x4000) ? -1.0f : 1.0f;
        spinFrom = facing;
        spinTo = facing + d * 540.0f * kDegB003;
    }
    // The spin starts 52 into the attack and lasts 103. The fractions are 15/103 and 88/103, so
    // the eased ends meet the even middle part without a jump. Before 52, u is negative and
    // EaseValue holds the starting angle.
    const float u = moveClock - 52.0f, span = spinTo - spinFrom;
    if (u <= 15.0f) {
        facing = EaseValue(spinFrom, spinFrom + span * 0.14563107f, u / 15.0f);
    } else if (u >= 88.0f && u <= 103.0f) {
        facing = EaseValue(spinFrom + span * 0.8543689f, spinTo, (u - 88.0f) / 15.0f);
    } else if (u <= 103.0f) {
        facing = spinFrom + span * u / 103.0f;
        armYGoal = (2.5f - 23.0f * rangeFactor) * kDegB003;
    }
}

int CMonsB003::Act() {
    const float s = timeStep;
    // The floor of exactly 0 matters: PlanCombo compares the rest with 0 to start the next attack.
    restTimer = std::max(restTimer - s, 0.0f);
    CCharMgr* t = TargetB003(this);
    float h = t ? HeadingFrom(Position(), t->SharedPosition()) : facing;
    float rate = 2.2f;
    bool tracking = false;
    UpdateRangeFactor(t);
    TakeSpeedSample(t);
    const int32_t phase = layers[0].processValue;
    switch (attack) {
    case 1:
        aimMode = 0;
        aimTimer = 999999;
        armXGoal = 0.0f;
        // The heading is taken once at the start of the turn, so a target that moves during these
        // 12 is only followed afterwards, by the tracking.
        if (moveClock <= 12.0f) {
            if (spinStep == 0) {
                spinStep = 1;
                spinFrom = facing;
                spinTo = h;
                armYGoal = (2.5f - 24.0f * rangeFactor) * kDegB003;
            }
            facing = EaseAngleTo(spinFrom, spinTo, moveClock / 12.0f);
        } else if (phase == 0) {
            tracking = true;
        } else if (phase == 1 && spinStep >= 1) {
            Spin();
        }
        break;
    case 2:
        swingFlag = 1;
        armXGoal = (4.0f + 10.0f * rangeFactor) * kDegB003;
        armYGoal = armY = 0.0f;
        if ((phase == 21 || phase == 22) && t) {
            // Degrees per unit of time: the boss turns fast while process value 21 lasts, then
            // nearly holds its aim in 22.
            rate = phase == 21 ? 8.8f : 0.55f;
            tracking = true;
            // Aimed where the target will be: ahead of it along its facing
            // (a character faces down -(sin, cos) of its facing angle).
            const float lead = LeadOf();
            const Vector4 p = t->SharedPosition();  // the target moves on its own worker
            const float f = t->SharedFacing();
            // With a lead of 6 and a target facing 0, the aim point is 6 lower in y than the
            // target.
            const Vector4 ahead(p.x - lead * std::sin(f), p.y - lead * std::cos(f), p.z);
            h = HeadingFrom(Position(), ahead) - 4.0f * kDegB003;
        }
        break;
    default: break;
    }
    if (tracking) {
        // The turn is capped before it is scaled by the step: a gap of 10 degrees at rate 2.2
        // closes by 2.2 in a step of 1, and by 1.1 in a step of 0.5.
        const float delta = std::clamp(AngleDelta(facing, h), -rate * kDegB003, rate * kDegB003);
        facing += s * delta;
    }
    // Arms: smoothed toward their goals, snapped within 0.001.
    const float a = 0.05f * s, b = 0.075f * s;
    // Covers a share of the remaining gap, 5% here and 7.5% for X at a step of 1. Such a approach
    // never quite arrives, hence the snap.
    armY = a * armYGoal + (1.0f - a) * armY;
    if (std::fabs(armY - armYGoal) < 0.001f) armY = armYGoal;
    armX = b * armXGoal + (1.0f - b) * armX;
    if (std::fabs(armX - armXGoal) < 0.001f) armX = armXGoal;
    const float x = WrapAngle2Pi(armX), y = WrapAngle2Pi(armY);
    Matrix4 rx;
    MatrixRotationX(rx, x);
    // Both arms share the X tilt and take opposite Y angles, so they open and close as mirror
    // images.
    MatrixMultiply(rightArmHook.matrix, MatrixRotationY(y), rx);
    MatrixMultiply(leftArmHook.matrix, MatrixRotationY(-y), rx);
    moveClock += s;
    return 1;
}

void CMonsB003::RequestNamed(int which) { RequestAnime(anims[which], -1, 1); }

void CMonsB003::PlanCombo() {
    const Row row = RowOf(GetModeIndex());
    // Ending an attack and choosing the next take separate calls; in between, calls made while the
    // rest still runs only reset the step and the clock below.
    if (attack != 0) {
        attack = 0;
        restTimer = row.rest;
        RequestNamed(kWait);
        armYGoal = armXGoal = 0.0f;
    } else if (restTimer == 0.0f) {
        armXGoal = 0.0f;
        if (hurtPending) {
            hurtPending = 0;
            attack = 4;
            RequestNamed(kAtk4);
            pickCount = 0;
        } else if (pickCount >= 3) {
            attack = 3;
            RequestNamed(kAtk3);
            pickCount = 0;
        } else {
            int32_t pick = 0;
            // Draws up to three times to avoid the last pick, so with even draws a repeat comes
            // once in eight. After OnInit the last pick is 0 and the first draw stands.
            for (int draw = 0; draw < 3; ++draw) {
                pick = (plat::Rand() & 0x4000) ? 1 : 2;
                if (pick != lastPick) break;
            }
            lastPick = attack = pick;
            RequestNamed(pick == 1 ? kAtk1 : kAtk2);
            // The swing aims ahead of the target by the lead its speed samples give.
            if (pick == 2) TraceBoss("swing %d, lead %.2f", ++swings, static_cast<double>(LeadOf()));
            ++pickCount;
            swingFlag = 0;
        }
        // Counts attacks, not time. A delay of 3 is lowered by the next three attacks, so the
        // fourth may revive again. The delay restarts even when the limit blocks the revival.
        if (respawnCountdown == 0) {
            respawnCountdown = row.reviveDelay;
            int32_t limit = row.riserLimit;
            // The percentage is cut to a whole number, so 50.9% already counts as half. From there
            // the delay is one shorter and one more riser may stand, up to five in mode 4.
            if (maxHp > 0.0f && static_cast<int32_t>(hp * 100.0f / maxHp) <= 50) {
                respawnCountdown = std::max(row.reviveDelay - 1, 0);
                ++limit;
            }
            if (riserCount < limit) ReviveRiser();
        } else {
            --respawnCountdown;
        }
    }
    spinStep = 0;
    moveClock = 0.0f;
}

void CMonsB003::ReviveRiser() {
    // The pool and the risers belong to other workers: after the pass.
    ChangeAfterPass(this, [this] {
        // Checked again here because the count may have changed since the call was queued.
        if (riserCount > 4) return;
        for (int i = 0, n = ArrangePool::Count(); i < n; ++i) {
            auto* m = dynamic_cast<CMonster*>(ArrangePool::At(i));
            if (!m || !(m->kind & 0x4) || m->typeCode != kRiserType) continue;
            if (!(m->hp < 1.0f || m->Position().x <= -50000.0f)) continue;
            CBossSAI_C::ReviveMinion(m, RoundToInt(GetStatus(0)));
            Vector4 at = m->Position();
            // A fallen riser was parked at x -100000. Home and goal must move too, since the
            // riser's Act puts it back on its home x and y while it rises.
            at.x = 0.0f;
            m->SetPosVec(at);
            m->homePos = m->moveGoal = at;
            m->aiState = 4;
            if (auto* r = dynamic_cast<CMonsE5321*>(m)) {
                r->Reset();
                r->boss = this;
            }
            ++riserCount;
            TraceBoss("rise %d", ++rises);
            return;
        }
    });
}

// == The anchor ==

void CMonsE5320::OnInit() {
    ailmentImmune = 0xFFFFFFFFu;
    deathCounted = 0;
    boss = FindB003("e5320");
    // A random start of 0 to 3 keeps the anchors' cycles from running in step.
    cycleTimer = static_cast<float>((plat::Rand() >> 8) & 3);
}

int CMonsE5320::Act() {
    if (hp >= 1.0f) cycleTimer = cycleTimer <= 0.0f ? 5.0f : cycleTimer - timeStep;
    return 1;
}

int CMonsE5320::OnDefeat(int argument) {
    // OnDefeat runs repeatedly while the anchor falls; without this flag each call would cost the
    // boss another quarter.
    if (!deathCounted) {
        deathCounted = 1;
        if (CMonsB003* b = boss) {
            // Its circle node: "circle" and the seventh letter of the anchor's name.
            const char digit = std::strlen(placeName) >= 7 ? placeName[6] : '\0';
            ChangeAfterPass(b, [b, digit] {
                --b->anchorCount;
                const Vector4 at = b->Position();
                b->ApplyDamage(at, at, b->GetStatus(1) / 4.0f, 256, 0);
                // Only a boss that survives the blow answers with the fourth attack, at the next
                // PlanCombo that finds the rest over.
                if (b->hp >= 1.0f) b->hurtPending = 1;
                const char node[8] = {'c', 'i', 'r', 'c', 'l', 'e', digit, '\0'};
                if (digit && b->modelRoot) CBossSAI_C::QueueNodeClip(b->modelRoot->FindNode(node), "dead", 0);
            });
        }
    }
    // The position test makes the parking happen once; -50000 is the same bound by which
    // ReviveRiser knows a parked minion.
    if (defeatTimer > 0.0f && deathHold < 0.1f && Position().x > -50000.0f) {
        Vector4 p = Position();
        p.x = -100000.0f;
        SetPosVec(p);
    }
    return CMonster::OnDefeat(argument);
}

// == The riser ==

void CMonsE5321::OnInit() {
    ailmentImmune = 0xFFFFFFFFu;
    boss = FindB003("e5321");
    homePos = Position();
    scaleXY = scaleZ = 1.0f;
}

void CMonsE5321::Reset() {
    charge = pulse = 0.0f;
    deathCounted = 0;
    SetAnimeByName("ANI_WAIT", -1, 1);
    tint = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    thirdColor = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
}

int CMonsE5321::Act() {
    if (hp < 1.0f) return 1;
    const Vector4 p = Position();
    // Climbs 0.025 per call whatever the step length, so a rise of 2 takes 80 calls, and stops
    // exactly at kRiseTop.
    if (p.z < kRiseTop) SetPosVec(Vector4(homePos.x, homePos.y, std::min(p.z + 0.025f, kRiseTop)));
    const float s = timeStep;
    const SAnimeSet* a = GetAnimeData(-1);
    const bool charging = a && std::strcmp(a->name, "ANI_ATK1") == 0 && layers[0].processValue == 1;
    const float oldCharge = charge, oldPulse = pulse;
    if (charging) {
        charge = std::min(charge + s, 6.0f);
        pulse += s;
    } else {
        // The charge drains at the rate it grew while the pulse stands still; at 0 both restart,
        // so the next glow begins from dark.
        charge -= s;
        if (charge <= 0.0f) charge = pulse = 0.0f;
    }
    if (charge != oldCharge || pulse != oldPulse) {
        // The charge sets the strength, full at 6, and the sine the hue: its positive half glows
        // red and green, its negative half blue. At half charge and a sine of 1 the colour is
        // 0.25, 0.35, 0.
        const float w = std::sin(pulse * 1.25f), f = charge / 6.0f;
        thirdColor = Vector4(f * std::max(w, 0.0f) * 0.5f, f * std::max(w, 0.0f) * 0.7f, f * std::max(-w, 0.0f), 0.0f);
    }
    return 1;
}

int CMonsE5321::OnDefeat(int argument) {
    // The riser leaves the count only as it is parked, so it still fills a place under the limit
    // while its fall plays.
    if (deathHold < 0.1f && defeatTimer > 0.0f && !deathCounted) {
        deathCounted = 1;
        if (CMonsB003* b = boss) ChangeAfterPass(b, [b] { b->riserCount = std::max(b->riserCount - 1, 0); });
        Vector4 p = Position();
        p.x = -100000.0f;
        SetPosVec(p);
        thirdColor = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    return CMonster::OnDefeat(argument);
}
