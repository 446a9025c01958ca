// The rooted giant's plan, scatter attack, sub-parts and camera setups.
#include "actor/monster/bossb900.h"

#include <cmath>
#include <mutex>

#include "actor/charatari.h"
#include "actor/monster/bossparts.h"
#include "app/game.h"
#include "field/camera.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "platform/random.h"

namespace {
// Plans and runs a boss that stays in place and turns toward its target. PlanCombo is a state
// machine: state 3 waits and turns, state 2 picks an attack state by HP, and that state queues a
// command and goes back to the wait. State 9 instead stays current while the scatter attack plays,
// and Act then reads the integer variables to move the camera and spawn volumes. Update places the
// sub-parts and handles the stun camera before the shared boss update runs. planState, subStep,
// repeatCount and pendingWait carry the plan from one call to the next.
constexpr float kDegB900 = 0.0174533f;
constexpr float kTwoPiB900 = 6.2831855f;

struct B900Setup {
    float distance, pitchDeg, height;
    int32_t blendFrames, style;
};
// Indexed by camera mode minus one, so mode 1 is the first entry. SetCameraMode checks the range 1
// to 5 before it reads the table.
constexpr B900Setup kB900Setups[5] = {
    {20.0f, 20.0f, 1.5f, 30, 3}, {14.0f, 15.0f, 1.0f, 40, 3}, {17.0f, 15.0f, 3.5f, 15, 2},
    {20.0f, 15.0f, 2.5f, 45, 3}, {25.0f, 15.0f, 1.5f, 15, 3},
};

}  // namespace

void CMonsB900::Queue(int32_t command) { PushCombo(static_cast<int8_t>(command), 0, 0, 0, 0, 0, 0, 0); }

void CMonsB900::QueueWait(int32_t frames) {
    // A wait of 0 queues nothing, so two attacks can follow each other without a gap.
    if (frames > 0) PushCombo(kWaitAction, static_cast<int16_t>(frames), 0, 0, 0, 0, 0, 0);
}

// Leaves pendingWait alone: the caller sets it, and state 3 turns it into a deadline on its first
// pass.
void CMonsB900::ToWait(float speed, int32_t next) {
    waitTurnSpeed = speed;
    nextState = next;
    planState = 3;
}

// Queues one round and comes back to the same state through the wait, until repeatCount runs out.
// With repeatCount 2 the first round has no wait and a faster turn, the second has the closing
// wait, and the third call finds 0 and returns to state 2.
void CMonsB900::RepeatedAttackStep(int32_t state, int32_t level, int32_t lastWaitStep) {
    float speed;
    int32_t wait;
    if (!RepeatRound(level, lastWaitStep, &speed, &wait)) {
        pendingWait = 0;
        ToWait();
        return;
    }
    ClearCombo();
    if (state == 7)
        QueueBearingAttack(wait, 0, 0);
    else
        QueueRangeAttack(wait, 0);
    --repeatCount;
    rSpdScale = 0.0f;
    thinkDelayReload = 0;
    pendingWait = 0;
    ToWait(speed, state);
}

void CMonsB900::OnInit() {
    // The base comes first because it fills waitAnime, copied into attackTable below, and
    // difficultyLevel.
    CBossSAI_C::OnInit();
    // This sets cameraMode to 0, so the SetCameraMode(1) below counts as a change and is not
    // skipped.
    ResetPlan();
    if (CGame* game = ArrangeGame()) game->bossGaugeLayers = 0;
    SetCameraMode(1);
    {
        HitListReadGuard lock;
        SetHitEntryFlags(this, 0x2A11);
    }
    attackTable[0] = waitAnime;
    const char* names[8] = {"ANI_ATK1", "ANI_ATK2", "ANI_ATK7", "ANI_ATK3", "ANI_ATK4", "ANI_ATK6", "ANI_ATK5", "ANI_ATK8"};
    // Table index and command differ from the third entry on: index 3 holds command 7 and index 4
    // holds command 3. Index 8 is the scatter attack, which Act looks up by that index.
    const int32_t commands[8] = {1, 2, 7, 3, 4, 6, 5, 8};
    for (int i = 0; i < 8; ++i) attackTable[i + 1].Set(this, names[i], commands[i]);
}

int CMonsB900::ResetPlan() {
    waitTurnSpeed = 1.0f;
    cameraMode = 0;
    planState = 1;
    waitDeadline = 0;
    pendingWait = 0;
    nextState = 2;
    return 0;
}

int CMonsB900::StartWait(int32_t frames, float turnSpeed, int32_t next) {
    waitTurnSpeed = turnSpeed;
    pendingWait = frames;
    planState = 3;
    nextState = next;
    return 1;
}

int CMonsB900::Update(int argument, int phase, int fieldObject) {
    // The lock's scope ends before the base update, which takes the pass lock itself.
    if (initDone) {
        ArrangePassLock lock(*this);
        UpdateSwoonCamera();
        PlaceSubParts();
    }
    return CBossSAI_C::Update(argument, phase, fieldObject);
}

int CMonsB900::OnDefeat(int argument) {
    // A defeat timer of 0 marks the first defeat step, so the framing is reset once, before the
    // base step runs.
    if (defeatTimer == 0.0f) SetCameraMode(1);
    return CBossSAI::OnDefeat(argument);
}

int32_t CMonsB900::BearingCommand() {
    const int32_t L = difficultyLevel;
    // At level 2 the HP limit is 100, so command 7 has a 29% chance at any HP; at level -1 it
    // needs 85% or less and has 23%.
    if (GetHPPercent() <= L * 5 + 90 && RollChance(L * 2 + 25)) return 7;
    const float b = leaderBearing;
    // Beyond 5 degrees the side decides between 1 and 2; within that band it is an even draw.
    if (b < -5.0f * kDegB900) return 2;
    if (b > 5.0f * kDegB900) return 1;
    return (plat::Rand() & 1) ? 2 : 1;
}

int CMonsB900::QueueBearingAttack(int32_t wait, int32_t index, int32_t farDecline) {
    // Beyond about 8.7 units (the square root of 75) the attack may be declined: farDecline is the
    // percentage, and 100 or more declines without a draw. A return of 0 means nothing was queued.
    if (leaderDistSq2 > 75.0f && farDecline > 0 && (farDecline > 99 || plat::Rand() % 100 < farDecline)) return 0;
    const int32_t command = index != 0 ? attackTable[index].action : BearingCommand();
    // A negative wait asks for a random one: 3 to 6 frames at level 2, 12 to 15 at level -1.
    if (wait < 0) wait = (plat::Rand() & 3) + (3 - difficultyLevel) * 3;
    Queue(command);
    QueueWait(wait);
    return 1;
}

// Within about 7.7 units the command is 4. Farther out with the target ahead, 4, 6 and 5 are
// equally likely; with the target 5 degrees or more aside, 4 is redrawn as 6 or 5, which gives
// each of those one half.
int CMonsB900::QueueRangeAttack(int32_t wait, int32_t index) {
    const int32_t c[3] = {4, 6, 5};
    int32_t command;
    if (index != 0) {
        command = attackTable[index].action;
    } else {
        int32_t pick = c[plat::Rand() % 3];
        if (leaderDistSq2 < 60.0f) {
            pick = c[0];
        } else if (std::fabs(leaderBearing) >= 5.0f * kDegB900 && pick == c[0]) {
            pick = c[1 + plat::Rand() % 2];
        }
        command = pick;
    }
    if (wait < 0) wait = (plat::Rand() & 7) + (3 - difficultyLevel) * 4;
    Queue(command);
    QueueWait(wait);
    return 1;
}

int CMonsB900::QueueAtk3(int32_t wait) {
    if (wait < 0) wait = (plat::Rand() & 7) - difficultyLevel * 5 + 16;
    Queue(3);
    QueueWait(wait);
    return 1;
}

int CMonsB900::StartScatterAttack(int32_t wait) {
    // Variables 1 and 3 are read by Act as the camera request and the spawn switch, so leftovers
    // of an earlier scatter are cleared before the attack is queued.
    for (int n = 0; n < 4; ++n) SetIntVar(n, 0);
    lastSpawnTime = 0.0f;
    if (wait < 0) wait = (plat::Rand() & 7) - difficultyLevel * 6 + 22;
    SetIntVar(2, 1);
    Queue(8);
    QueueWait(wait);
    return 1;
}

void CMonsB900::PlaceSubParts() {
    CSubAtari* p0 = GetPart(0);
    if (!p0) return;
    SetPartValue(0, 1);
    SetPartValue(1, 1);
    const Vector4& me = Position();
    // The offsets are along the world axes and do not turn with the boss.
    PlacePartAtWorld(*this, *p0, Vector4(me.x - 3.0f, me.y + 5.0f, me.z));
    if (CSubAtari* p1 = GetPart(1)) PlacePartAtWorld(*this, *p1, Vector4(me.x + 3.0f, me.y + 5.0f, me.z));
}

void CMonsB900::SetCameraMode(int32_t mode) {
    // Repeated calls with one mode do nothing, so the preset is not saved and eased in again.
    if (mode == cameraMode) return;
    GameMain* gm = ArrangeGameMain();
    if (gm && gm->camera) {
        std::lock_guard<std::mutex> lock(GameCameraLock());
        if (mode >= 1 && mode <= 5) {
            const B900Setup& s = kB900Setups[mode - 1];
            PresetCameraParams p;
            p.distance = s.distance;
            p.perspective = 40.0f * kDegB900;
            p.pitch = s.pitchDeg * kDegB900;
            p.lookHeight = s.height;
            p.easeFrames = s.blendFrames;
            // This passes the address of the boss's position, not a copy of it.
            p.otherPoint = &Position();
            gm->camera->SavePreset(s.style, 0, 0);
            gm->camera->SetBossCameraParams(p);
        } else {
            gm->camera->ReleasePreset();
        }
    }
    cameraMode = mode;
    TraceBoss("camera %d", mode);
}

// spareFlag remembers that the stun was handled, so the camera and the values change only when a
// stun begins or ends.
void CMonsB900::UpdateSwoonCamera() {
    const bool stunned = stunTime > 0.0f;
    if (stunned && !spareFlag) {
        SetCameraMode(2);
        SetAllAtaValues(2.0f);
        spareFlag = 1;
    } else if (!stunned && spareFlag) {
        SetCameraMode(1);
        SetAllAtaValues(1.0f);
        spareFlag = 0;
    }
}

void CMonsB900::PlanCombo() {
    const int32_t L = difficultyLevel;
    // Only state 2 loops, to run the state it has just chosen in the same call; the other states
    // return.
    for (;;) {
        switch (planState) {
        case 1:
            pendingWait = 90;
            ToWait();
            return;
        case 2: {
            ClearCombo();
            repeatCount = 0;
            subStep = 0;
            nextState = 2;
            for (int n = 0; n < 4; ++n) SetIntVar(n, 0);
            const int32_t h = GetHPPercent();
            if (h >= 50) {
                // r rises from 0 at full HP to 100 at half, so the chance of state 4 falls from
                // 70% to 45%.
                const int32_t r = (100 - h) * 100 / 50;
                if (RollChance(70 - r / 4)) {
                    // Near full HP the boss may idle instead: the limit is 98% at level 2 and 86%
                    // at level -1.
                    planState = 4;
                } else if (h >= L * 4 + 90) {
                    pendingWait = (plat::Rand() & 3) + 6;
                    ToWait();
                } else {
                    planState = RollChance(75 - r / 4) ? 5 : 6;
                }
            } else {
                const int32_t r = (50 - h) * 100 / 50;
                // Crossing below half resets the count, so the first plan there is the scatter
                // attack; it then returns after every eighth counted attack.
                if (lastHPPercent >= 50) attackCount = 0;
                if (attackCount % 8 == 0)
                    planState = 9;
                else if (RollChance(20 + r / 8))
                    planState = 7;
                else if (RollChance(20 + r / 8))
                    planState = 8;
                else if (plat::Rand() % 100 < 20)
                    planState = 6;
                else
                    planState = RollChance(20 + r / 16) ? 5 : 4;
            }
            lastHPPercent = h;
            TraceBoss("plan %d at HP %d%%", planState, h);
            continue;
        }
        case 3:
            // The deadline is set once, when pendingWait is not 0. With 0 the earlier deadline
            // stands, and if it has passed the state lasts a single call.
            if (pendingWait != 0) {
                waitDeadline = static_cast<uint32_t>(aiTick) + static_cast<uint32_t>(pendingWait);
                pendingWait = 0;
            }
            rSpdScale = waitTurnSpeed;
            // The limits bound the facing itself, so the boss stays within 45 degrees of facing 0,
            // however far round the target goes.
            TurnToTarget(-45.0f, 45.0f, (plat::Rand() & 7) + 10);
            if (static_cast<uint32_t>(aiTick) >= waitDeadline) planState = nextState;
            return;
        case 4: {
            int32_t wait;
            // The decline chance for a far target is 60% at level 2 and 90% at level -1. A
            // declined attack is not counted and gives a plain wait instead.
            if (QueueBearingAttack(-1, 0, (8 - L) * 10)) {
                ++attackCount;
                wait = 0;
            } else {
                wait = plat::Rand() % 11 - L * 3 + 10;
            }
            thinkDelayReload = 0;
            rSpdScale = 0.0f;
            pendingWait = wait;
            ToWait();
            return;
        }
        case 5:
            QueueRangeAttack(-1, 0);
            ++attackCount;
            rSpdScale = 0.0f;
            thinkDelayReload = 0;
            pendingWait = 0;
            ToWait();
            return;
        case 6:
            QueueAtk3(-1);
            thinkDelayReload = 0;
            rSpdScale = 0.0f;
            pendingWait = (plat::Rand() & 7) - L * 5 + 16;
            ++attackCount;
            ToWait();
            return;
        case 7: {
            // subStep 0 sets the number of rounds once; the wait between rounds returns here with
            // subStep 1.
            if (subStep == 0) {
                subStep = 1;
                ++attackCount;
                repeatCount = (plat::Rand() & 1) + 2;
            }
            if (subStep == 1) RepeatedAttackStep(7, L, 4);
            return;
        }
        case 8: {
            if (subStep == 0) {
                repeatCount = (plat::Rand() & 3) == 3 ? 3 : 2;
                subStep = 1;
                ++attackCount;
            }
            if (subStep == 1) RepeatedAttackStep(8, L, 5);
            return;
        }
        case 9:
            // After queuing, planState stays 9 and subStep 1, which is the condition for Act to
            // work. The next plan call ends that by going to the wait.
            if (subStep == 0) {
                StartScatterAttack(-1);
                rSpdScale = 0.0f;
                ++attackCount;
                subStep = 1;
                thinkDelayReload = 0;
            } else if (subStep == 1) {
                pendingWait = 0;
                ToWait();
            }
            return;
        default:
            pendingWait = 0;
            ToWait();
            return;
        }
    }
}

int CMonsB900::Act() {
    if (planState != 9 || subStep != 1) return 1;
    const int32_t request = GetIntVar(1);
    switch (request) {
    case 1: SetCameraMode(3); break;
    case 2: SetCameraMode(4); break;
    case 3: SetCameraMode(5); break;
    case 4: SetCameraMode(1); break;
    default: break;
    }
    // Clearing the request makes each one act once.
    if (request != 0) SetIntVar(1, 0);
    // Volumes fall only while variable 3 is set and the scatter animation is playing; the check
    // for a negative id keeps a missing animation from matching.
    if (GetIntVar(3) == 0 || attackTable[8].anime < 0 || GetAnime(-1) != attackTable[8].anime) return 1;
    const int mode = GetModeIndex();
    float interval = 4.0f;
    int32_t cycle = 3;
    switch (mode) {
    case 1: interval = 8.0f, cycle = 4; break;
    case 2: interval = 4.0f, cycle = 3; break;
    case 3: interval = 4.0f, cycle = 2; break;
    case 4: interval = 3.0f, cycle = 2; break;
    default: break;
    }
    if (globalTimer - lastSpawnTime < interval) return 1;
    // repeatCount serves here as the volume counter. With a cycle of 3, volumes 2, 5 and 8 land
    // 0.5 to 0.75 units from the target and the others 0.75 to about 6.9.
    ++repeatCount;
    lastSpawnTime = globalTimer;
    float R;
    if (repeatCount % cycle == cycle - 1)
        R = 0.5f + 0.25f * static_cast<float>(plat::Rand() % 100) / 100.0f;
    else
        R = 0.75f + 6.25f * static_cast<float>(plat::Rand() % 100) / 100.0f;
    const float a = kTwoPiB900 * static_cast<float>(plat::Rand() % 100) / 100.0f;
    const Vector4 offset(leaderOffset.x + std::cos(a) * R, leaderOffset.y + std::sin(a) * R, 0.0f);
    AddAttackAtOffset(typeCode == kTypeCode ? kAttackId : kAttackIdAlt, mode < 4 ? 2 : 68, 0x10000, 1.0f, 0, &offset);
    ++scatterSpawns;
    TraceBoss("scatter %d", scatterSpawns);
    return 1;
}
