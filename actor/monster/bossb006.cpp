// The orb keeper's planner, orb parts, phase change and camera.
#include "actor/monster/bossb006.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "actor/charatari.h"
#include "actor/motion/objset.h"
#include "actor/monster/bossparts.h"
#include "app/game.h"
#include "app/global.h"
#include "core/math_util.h"
#include "effect/efxlocal.h"
#include "effect/efxmgr.h"
#include "field/camera.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "platform/random.h"
#include "sound/seplayer.h"
#include "sound/sequeue.h"

namespace {
constexpr float kPiB006 = 3.1415927f;
constexpr float kDegB006 = 0.0174533f;

// The corridor field goes to corridorGoal and the rest to WriteRow. UpdateCamera uses the blended
// corridor as the largest x, either way from 0, that the focus may take.
struct B006Preset {
    float corridor;
    int32_t style;
    float goals[5];  // distance, perspective (deg), height, yaw (deg), pitch (deg)
    float speed;
    uint8_t yaw, clamp;
    int32_t state, frames;  // frames -1: kept
};
// Types 1, 2, 3 and 5 with their variant rows; type 4 by kind; type 6.
constexpr B006Preset kB006Base[6] = {
    {10.0f, 2, {12, 38, 0.5f, 0, 16}, 1.0f / 40, 1, 0, 0, -1},
    {8.0f, 2, {14, 38, 0.5f, 0, 16}, 1.0f / 30, 1, 0, 0, -1},
    {8.0f, 2, {14, 38, 0.5f, 0, 22}, 1.0f / 40, 1, 0, 0, -1},
    {0, 0, {0, 0, 0, 0, 0}, 0, 0, 0, 0, -1},  // type 4: by kind
    {10.0f, 2, {8, 38, 1.2f, 0, 10}, 1.0f / 45, 1, 0, 0, -1},
    {10.0f, 3, {12, 34, 0.5f, 0, 20}, 1.0f, 1, 1, 2, 60},
};
// Rows match kB006Base by index and are used while the variant is 1, that is, while the boss
// stands on the camera's side of the leader. Types 1, 2, 3 and 5 then get a larger distance and a
// narrower corridor; type 6 is the same in both tables.
constexpr B006Preset kB006Variant[6] = {
    {7.5f, 2, {16, 38, -0.5f, 0, 20}, 1.0f / 40, 1, 0, 0, -1},
    {6.5f, 2, {17, 38, -0.5f, 0, 20}, 1.0f / 30, 1, 0, 0, -1},
    {6.5f, 2, {17, 38, -0.5f, 0, 25}, 1.0f / 40, 1, 0, 0, -1},
    {0, 0, {0, 0, 0, 0, 0}, 0, 0, 0, 0, -1},
    {7.5f, 2, {11, 38, 1.2f, 0, 16}, 1.0f / 45, 1, 0, 0, -1},
    {10.0f, 3, {12, 34, 0.5f, 0, 20}, 1.0f, 1, 1, 2, 60},
};
// Indexed by the kind UpdateCamera derives from the phase change stage: below 10, 10 to 19, 20 to
// 30, and from 31 on.
constexpr B006Preset kB006Kinds[4] = {
    {10.0f, 2, {10, 38, 2.5f, 0, -3}, 1.0f, 0, 0, 2, 20},
    {10.0f, 2, {10, 37.5f, 2.5f, 0, -3.5f}, 1.0f, 0, 0, 2, 80},
    {10.0f, 2, {10, 44, 1.5f, 0, 9}, 1.0f, 0, 0, 0, 90},
    {5.0f, 2, {16, 44, 0, 0, 30}, 1.0f / 30, 0, 0, 0, -1},
};

// The boss steps on a worker: the stop waits in the sound queue for the
// main thread, as the plays do.
void StopSEB006(int32_t id) { StopQueuedSE(id, 1, 0); }

}  // namespace

// Where the boss walks at the start of a phase change, before it plays the motions of that change.
const Vector4 CMonsB006::kGroundPoint(0.0f, 27.0f, 0.0f);

// An entry whose motion was not found holds a negative number and must never count as playing,
// even when GetAnime itself returns a negative value.
bool CMonsB006::Plays(int32_t entry) {
    const int32_t a = attackTable[entry].anime;
    return a >= 0 && GetAnime(-1) == a;
}

void CMonsB006::StopLoopSounds() {
    StopSEB006(230);
    StopSEB006(325);
}

void CMonsB006::OnInit() {
    CBossSAI_C::OnInit();
    SetDefaults();
    if (CGame* game = ArrangeGame()) game->bossGaugeLayers = 1;
    waitTurnScale = 1.0f;
    lastHp = hp;
    // State 1 makes the first plan a wait of 50 ticks before the first decision.
    planState = 1;
    ailmentImmune = ~0x80u;
    cameraPreset = 0;
    pattern = 2;
    stepWait = -1;
    phaseChanges = 0;
    waitFrames = 0;
    waitUntil = 0;
    waitReturn = 2;
    walkFrames = 0;
    SetIntVar(-1, 0);
    SetFloatVar(-1, 0.0f);
    ResetPartDamageStats(0);
    SetStunGuard(true);
    attackTable[0] = waitAnime;
    static const char* const kNames[12] = {"ANI_ATK1", "ANI_ATK2", "ANI_ATK3", "ANI_ATK4", "ANI_ATK5", "ANI_ATK6",
                                           "ANI_ATK7", "ANI_ATK8", "ANI_STEP_F", "ANI_STEP_B", "ANI_STEP_R", "ANI_STEP_L"};
    // The order matters: entries 1 to 8 are attacks whose index equals their action, and 9 to 12
    // are the steps forward, back, right and left, so QueueStep can add a direction 0 to 3 to 9.
    static const int32_t kActions[12] = {1, 2, 3, 4, 5, 6, 7, 8, 39, 38, 40, 41};
    for (int i = 0; i < 12; ++i) attackTable[i + 1].Set(this, kNames[i], kActions[i]);
    swoonAnime = ObjSets() ? ObjSets()->FindAnime(objSetId, "ANI_SWOON") : -1;
    focusRing.Clear();
    focusLocked = false;
    limitMode = 1;
    roll = corridor = BossBlend{};
    // cameraPreset is still 0 here, so this call differs from the stored preset and does write its
    // row. SnapChannels has to come after it to work on these goals.
    SetCameraPreset(1, 0, 1);
    SnapChannels();
    blendFrames = 60;
    state = kEntering;
    for (int n = 1; n <= kOrbs; ++n) SetPartValue(n, 1);
    for (int i = 0; i < kOrbs; ++i) {
        orbSerials[i] = 0;  // not -1: the release below must run
        ReleaseOrbPart(i);
    }
}

int CMonsB006::Update(int argument, int phase, int fieldObject) {
    // The helpers touch the part and camera state only once OnInit is done. The lock is released
    // at the end of this block, before the base update runs.
    if (initDone) {
        ArrangePassLock lock(*this);
        UpdateCamera();
        UpdateCameraRoll();
        UpdateOrbParts();
        UpdateHurtVoice();
    }
    return CBossSAI_C::Update(argument, phase, fieldObject);
}

int CMonsB006::OnDefeat(int argument) {
    if (defeatTimer == 0.0f) {
        // This writes the row directly instead of calling SetCameraPreset. Setting kind 0 matters:
        // UpdateCamera passes the stored kind on when HP is below 1, so it then finds the same
        // preset and does not start it again.
        if (!(cameraPreset == 6 && cameraKind == 0)) {
            WritePreset(6, cameraVariant, 0);
            Retarget();
            corridor.speed = CBossC_Camera::speed;
            corridor.Retarget(corridorGoal);
            cameraPreset = 6;
            cameraKind = 0;
        }
        StopLoopSounds();
    }
    return CBossSAI::OnDefeat(argument);
}

int CMonsB006::Act() {
    // In state 11 the planner queues nothing, and this call alone moves the phase change forward
    // until it sets another planState.
    if (planState == 11) RunPhaseChange();
    spareFlag = stunTime != 0.0f ? 1 : 0;
    return 1;
}

// == Queueing ==

void CMonsB006::QueueAtk(int32_t n, int32_t wait) {
    // Attack 4 needs four free orb slots. When refused, nothing is queued and thinkDelayReload
    // keeps its value, but the caller still runs AfterAction, so the pattern moves on to its next
    // step.
    if (n == 4 && CountFreeOrbSlots() < 4) return;
    PushCombo(static_cast<int8_t>(attackTable[n].action), 0, 0, 0, 0, 0, 0, 0);
    // A negative wait asks for the random default, which shrinks as difficultyLevel rises. At
    // level 2, attack 1 gives 6 to 9, attack 2 gives 9 to 12 and the others 10 to 17.
    if (wait < 0) {
        const int32_t r = plat::Rand(), L = difficultyLevel;
        switch (n) {
        case 1: wait = (r & 3) - 7 * L + 20; break;
        case 2: wait = (r & 3) - 8 * L + 25; break;
        default: wait = (r & 7) + 10 * (3 - L); break;
        }
    }
    thinkDelayReload = static_cast<int16_t>(wait);
}

int32_t CMonsB006::ProbeStep(int32_t direction) {
    // Directions 0 to 3 are taken as they are, without a probe, and those above 5 become 0. Only 4
    // and 5 search for a free way: 4 tries back, left, right, forward, and 5 tries left, right,
    // back, forward.
    if (direction != 4 && direction != 5) return direction > 3 ? 0 : direction;
    static const int32_t kOrder[2][4] = {{1, 3, 2, 0}, {3, 2, 1, 0}};
    static const float kOffsets[4][2] = {{0, 5}, {0, -5}, {5, 0}, {-5, 0}};
    const int32_t* order = kOrder[direction - 4];
    GameMain* gm = ArrangeGameMain();
    for (int i = 0; i < 4; ++i) {
        Vector4 v(kOffsets[order[i]][0], kOffsets[order[i]][1], 0.0f);
        // The offsets are in the boss's own frame, 5 units long, and are turned by its facing
        // before the hit check from its position.
        v.RotateZ(kPiB006 - facing);
        if (!gm || !gm->HitCheck(Position(), v, nullptr, nullptr, 3, nullptr)) return order[i];
    }
    // With all four ways blocked a random one is still returned, so QueueStep always has a step to
    // queue.
    return order[plat::Rand() & 3];
}

void CMonsB006::QueueStep(int32_t direction, int32_t wait) {
    const int32_t d = ProbeStep(direction);
    PushCombo(static_cast<int8_t>(attackTable[9 + d].action), 0, 0, 0, 0, 0, 0, 0);
    // At level 1 this gives 6 to 13.
    if (wait < 0) wait = (plat::Rand() & 7) - 5 * difficultyLevel + 11;
    thinkDelayReload = static_cast<int16_t>(wait);
}

void CMonsB006::BeginPhaseChange(int32_t wait) {
    // repeatCount is also the stage of the phase change. The planner calls this on each plan while
    // in state 11, and a stage other than 0 means the change has begun and must not restart.
    if (repeatCount != 0) return;
    phaseWait = static_cast<int16_t>(wait >= 0 ? wait : (plat::Rand() & 3) - 5 * difficultyLevel + 11);
    repeatCount = 1;
    walkFrames = 0;
}

// == Planner ==

void CMonsB006::EnterWait(int32_t frames, float scale, int32_t next) {
    // State 3 turns this count into a deadline once and clears it. With 0 frames the old deadline
    // stands, which has already passed, so the wait lasts a single planning call, enough for one
    // turn toward the target.
    waitFrames = frames;
    waitTurnScale = scale;
    waitReturn = next;
    planState = 3;
}

void CMonsB006::AfterAction() {
    // Inside a pattern this returns to the pattern's state, where subStep already points at the
    // next step. After a single action chosen by state 2, pattern is 2 and a new decision follows.
    planState = pattern;
    ++attackCount;
    defaultMoveOrder = 3;
    stepWait = -1;
}

void CMonsB006::PlanCombo() {
    const float D = leaderDistSq2;
    // States that only choose another state loop again in the same call; the call ends when an
    // action is queued, a wait is running or a phase change is under way.
    for (;;) {
        const int32_t s = planState;
        switch (s) {
        case 0:
        // A finished pattern arrives here through state 0, so one planning call passes without an
        // action before the next decision.
        case 4: planState = 2; return;
        case 1: EnterWait(50, 1.0f, 2); return;
        case 2: {
            ClearCombo();
            planState = 0;
            repeatCount = 0;
            subStep = 0;
            waitReturn = 2;
            pattern = 2;
            stepWait = -1;
            SetIntVar(-1, 0);
            SetFloatVar(-1, 0.0f);
            const int32_t P = GetHPPercent();
            bool chosen = false;
            // The limit is 50% for the first change and 15% for the second. A third would need
            // less than -20%, so there are at most two. The count rises at the decision, so a
            // change cut short by a stun is not repeated.
            if (P < 50 - 35 * phaseChanges) {
                planState = 11;
                ++phaseChanges;
                TraceBoss("phase change %d at HP %d%%", phaseChanges, P);
                chosen = true;
            }
            GameMain* gm = ArrangeGameMain();
            if (!chosen && gm && gm->specialItem == 741 && D < 5.0f) {
                CCharMgr* leader = gm->GetLeader();
                const int32_t step = leader && leader->ObjSets() ? leader->ObjSets()->FindAnime(leader->objSetId, "ANI_STEP_F") : -1;
                if (step >= 0 && leader->SharedAnime() == step) {
                    // The rolls are nested: state 9 has a 50% chance, state 10 has 25%, pattern 23
                    // has 12.5%, and the last 12.5% falls through to the ordinary choices below.
                    if (plat::Rand() % 100 < 50) {
                        planState = 9, stepWait = 0, chosen = true;
                    } else if (plat::Rand() % 100 < 50) {
                        planState = 10, stepWait = 0, chosen = true;
                    } else if (D < 5.0f && plat::Rand() % 100 < 50) {
                        planState = 23, chosen = true;
                    }
                }
            }
            if (!chosen && D < 5.0f) {
                // Pattern 23 has a 20% chance and the single step 20% of the remaining 80%, so
                // 16%; the other 64% goes on to the attack patterns.
                if (plat::Rand() % 100 < 20) {
                    planState = 23, chosen = true;
                } else if (plat::Rand() % 100 < 20) {
                    planState = 12, stepDirection = 4, stepWait = 0, chosen = true;
                }
            }
            if (!chosen) {
                if (plat::Rand() % 100 < 50) {
                    static const int32_t kClose[6] = {17, 18, 19, 20, 21, 22};
                    // Lower HP opens more of the list, and the leader's flag drops its first
                    // entry. At 60% HP the choice is 17 to 19, or 18 and 19 with the flag; above
                    // 80% with the flag only 18 is left.
                    const int32_t hi = P > 80 ? 1 : P > 50 ? 2 : P > 25 ? 3 : 5;
                    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
                    const int32_t lo = leader && (leader->stateFlags & 0x100u) ? 1 : 0;
                    planState = kClose[plat::Rand() % (hi - lo + 1) + lo];
                } else if (D < 110.0f) {
                    static const int32_t kFar[4] = {16, 14, 13, 15};
                    planState = kFar[plat::Rand() % 4];
                } else {
                    planState = 15;
                }
            }
            lastHPPercent = P;
            TraceBoss("plan %d at HP %d%%", planState, P);
            continue;
        }
        case 3:
            if (waitFrames > 0) {
                waitUntil = static_cast<uint32_t>(aiTick) + static_cast<uint32_t>(waitFrames);
                waitFrames = 0;
            }
            rSpdScale = waitTurnScale;
            TurnToTarget(-180.0f, 180.0f, (plat::Rand() & 7) + 10);
            // The call returns even when the deadline is reached, so the next state runs on the
            // following plan.
            if (static_cast<uint32_t>(aiTick) >= waitUntil) planState = waitReturn;
            return;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
            // States 5 and 6 first turn to the target through a wait of 0 frames, then come back
            // here with repeatCount at 1 and queue the attack. stepWait is kept through the
            // detour. The pattern code clears repeatCount before each step, so every such attack
            // gets its turn.
            if ((s == 5 || s == 6) && repeatCount == 0) {
                repeatCount = 1;
                EnterWait(0, 1.0f, s);
                return;
            }
            // State 5 queues attack 1, and so on up to state 10 with attack 6.
            QueueAtk(s - 4, stepWait);
            AfterAction();
            return;
        case 11: BeginPhaseChange(stepWait); return;
        case 12:
            QueueStep(stepDirection, stepWait);
            AfterAction();
            return;
        default:
            if (s >= 13 && s <= 23) {
                // AfterAction reads this to come back to the pattern once the step's action is
                // queued.
                pattern = s;
                // One action of the pattern: {state, step direction, no wait}; state 0 ends.
                struct Step {
                    int32_t state, direction;
                    bool noWait;
                };
                const int32_t closeStep = D < 40.0f ? 4 : 5;
                Step st{0, 0, false};
                int32_t K = subStep;
                if (s >= 17 && s <= 22) {
                    // Indexed by pattern minus 17, these are the first and second attack states.
                    // Pattern 21 steps, uses state 8, steps again if the target is nearer than 5,
                    // and ends with state 10.
                    static const int32_t kX[6] = {7, 8, 10, 9, 8, 9}, kY[6] = {7, 8, 10, 9, 10, 7};
                    // subStep must skip along with K. If only K changed, the increment below would
                    // lead to 3 and the second attack would be queued twice.
                    if (K == 2 && D >= 5.0f) K = subStep = 3;
                    if (K == 0) st = {12, closeStep, true};
                    else if (K == 1) st = {kX[s - 17], 0, true};
                    else if (K == 2) st = {12, 4, true};
                    else if (K == 3) st = {kY[s - 17], 0, false};
                } else {
                    // Pattern and step are packed into one key, so 13 at step 1 is 105. Capping
                    // the step at 7 keeps a high step from running into the next pattern's keys:
                    // 13 at step 8 would otherwise equal 14 at step 0.
                    switch (s * 8 + std::min(K, 7)) {
                    case 13 * 8 + 0: st = {12, 4, true}; break;
                    case 13 * 8 + 1: st = {6, 0, true}; break;
                    case 13 * 8 + 2: st = {6, 0, false}; break;
                    case 14 * 8 + 0: st = {5, 0, true}; break;
                    case 14 * 8 + 1: st = {5, 0, false}; break;
                    case 15 * 8 + 0: st = {12, 0, true}; break;
                    case 15 * 8 + 1: st = {5, 0, true}; break;
                    case 15 * 8 + 2: st = {12, 0, true}; break;
                    case 15 * 8 + 3: st = {6, 0, false}; break;
                    case 16 * 8 + 0: st = {12, 5, true}; break;
                    case 16 * 8 + 1: st = {D < 110.0f ? 5 : 6, 0, false}; break;
                    case 23 * 8 + 0: st = {12, 4, true}; break;
                    case 23 * 8 + 1: st = {12, 4, true}; break;
                    case 23 * 8 + 2: st = {12, 5, true}; break;
                    default: break;
                    }
                }
                ++subStep;
                repeatCount = 0;
                if (st.state == 0) {
                    planState = 0;
                    continue;
                }
                if (st.state == 12) stepDirection = st.direction;
                // A wait of 0 chains the next action directly; -1 lets the queue functions roll
                // their default.
                stepWait = st.noWait ? 0 : -1;
                planState = st.state;
                continue;
            }
            EnterWait(0, 1.0f, 2);
            return;
        }
    }
}

// == Phase change ==

void CMonsB006::RunPhaseChange() {
    // S is the stage itself, stored in repeatCount, which UpdateCamera also reads to pick its
    // kind. A new number here must fit the ranges used there.
    int32_t& S = repeatCount;
    // A stun breaks off the change at whatever stage it is in. Stage 100 then waits for the stun
    // to end.
    if (stunTime != 0.0f && S < 100) {
        StopLoopSounds();
        S = 100;
    }
    GameMain* gm = ArrangeGameMain();
    if (S < 20) {
        const float y = Position().y;
        // Until stage 20, members whose y is above the boss's y minus 12 are pushed along negative
        // y. With the boss at y 27 this covers members above y 15.
        PushPresentMembers([y](const Vector4& m) { return y - m.y < 12.0f; }, Vector4(0.0f, -0.15f, 0.0f));
    }
    const Vector4& me = Position();
    switch (S) {
    case 1: {
        SetIntVar(0, 1);
        const float to = WrapAnglePi(AngleOf(kGroundPoint.x - me.x, kGroundPoint.y - me.y) + kPiB006);
        const float d = WrapAnglePi(to - WrapAnglePi(facing));
        // The motion follows the side on which the ground point lies, so the boss need not turn
        // first: within 45 degrees forward, from 135 degrees back, and between them right for a
        // positive angle and left for a negative one.
        int32_t entry = 9;  // forward
        if (std::fabs(d) >= 3.0f * kPiB006 / 4.0f)
            entry = 10;
        else if (std::fabs(d) >= kPiB006 / 4.0f)
            entry = d > 0.0f ? 11 : 12;
        SetAnime(attackTable[entry].anime, -1, 1);
        timers[0] = 15.0f;
        if (gm) gm->PlaySE3DAt(210, me);
        S = 2;
        walkFrames = 0;
        [[fallthrough]];
    }
    case 2: {
        ScreenBlur::Start(0, 0.5f, 10);
        const float vx = kGroundPoint.x - me.x, vy = kGroundPoint.y - me.y;
        const float len = std::sqrt(vx * vx + vy * vy);
        // The step limit ends the walk if the boss cannot get within 4 units. Testing the length
        // first also keeps the division below away from 0.
        if (len <= 4.0f || ++walkFrames > kWalkLimit) {
            S = 5;
        } else {
            // The length is above 4 here, so the clamp gives 2: at a distance of 10, k is 0.2 and
            // the move is 2 units long.
            const float k = std::clamp(len, 0.5f, 2.0f) / len;
            SetMoveVec(vx * k, vy * k, 0.0f);
        }
        break;
    }
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        thinkDelay = 3;
        defaultMoveOrder = 3;
        aimMode = 2;
        // Stages 5 to 8 pass one per call. Stage 9 holds until no step motion plays and timers[0]
        // has run out, so the next motion does not cut off the walk.
        if (S < 9 || (!Plays(9) && !Plays(10) && !Plays(11) && !Plays(12) && timers[0] <= 0.0f)) {
            SetIntVar(0, 2);
            ++S;
        }
        break;
    case 10:
        // Without its two motions (an object set that lacks them) the change
        // would wait for ever: it ends here.
        if (attackTable[7].anime < 0 || attackTable[8].anime < 0) {
            SetStunGuard(true);
            thinkDelay = phaseWait;
            planState = pattern;
            S = 99;
            break;
        }
        SetAnime(attackTable[7].anime, -1, 1);
        S = 11;
        break;
    case 11:
        if (layers[0].processValue >= 1) {
            // From this mark until entry 7 stops playing the stun guard is down; stage 20 puts it
            // back.
            if (stunGuard) {
                stunGuard = 0;
                ClearLayerFlags2(-1, 1);
            }
            S = 12;
        }
        break;
    case 12:
        if (layers[0].processValue >= 2) S = 20;
        break;
    case 20:
        if (!Plays(7)) {
            SetStunGuard(true);
            S = 30;
        }
        break;
    case 30:
        // Entry 8 is not started here. The stage waits until it is playing and has reached its
        // third mark, which also moves the camera to its last kind.
        if (Plays(8) && layers[0].processValue >= 3) S = 31;
        break;
    case 31:
        if (!Plays(8)) {
            thinkDelay = phaseWait;
            planState = pattern;
            S = 99;
        }
        break;
    case 100:
        // The rest of the change is dropped: the guard is restored and the planner decides anew,
        // without the wait held in phaseWait.
        if (stunTime == 0.0f) {
            SetStunGuard(true);
            planState = pattern;
        }
        break;
    default: break;
    }
}

// == Orb parts ==

int32_t CMonsB006::CountFreeOrbSlots() const {
    return static_cast<int32_t>(std::count_if(std::begin(orbSerials), std::end(orbSerials), [](int32_t s) { return s < 0; }));
}

int32_t CMonsB006::BindOrbPart(int32_t serial) {
    if (serial < 0) return -1;
    // UpdateOrbParts passes in orbs that are already bound, so the serial is looked up first;
    // otherwise one orb would take a second slot.
    for (int i = 0; i < kOrbs; ++i)
        if (orbSerials[i] == serial) return i;
    int slot = 0;
    while (slot < kOrbs && orbSerials[slot] >= 0) ++slot;
    // With all slots taken the orb goes on without a part and is tried again on the next pass.
    if (slot == kOrbs) return -1;
    orbSerials[slot] = serial;
    CSubAtari* part = GetPart(slot + 1);
    const SSubAtariSet* entry = nullptr;
    if (part && ObjSets() && ObjSets()->GetSubAtari(objSetId, slot + 1, &entry) && entry) {
        ResetSubAtari(part, entry);
        // Full HP matters, as UpdateOrbParts takes any value below the maximum as a broken orb.
        part->hp = part->maxHp;
        part->partValue = 0;
        {
            HitListReadGuard lock;
            ClearHitEntryFlags(part, 4096);
        }
        part->deadEffect = part->weakEffect = kOrbHitEffect;
        SetPartHitEnabled(slot + 1, 1);
        part->gaugeCount = 0;
    }
    TraceBoss("orb %d bound", slot + 1);
    return slot;
}

void CMonsB006::ReleaseOrbPart(int32_t slot) {
    if (slot < 0 || slot >= kOrbs) return;
    // The slot is freed even when the part or its set entry cannot be found, so a lookup failure
    // does not block it.
    orbSerials[slot] = -1;
    orbBytes[slot] = 0;
    CSubAtari* part = GetPart(slot + 1);
    const SSubAtariSet* entry = nullptr;
    if (part && ObjSets() && ObjSets()->GetSubAtari(objSetId, slot + 1, &entry) && entry) {
        part->hp = 0.0f;
        {
            HitListReadGuard lock;
            SetHitEntryFlags(part, 4096);
        }
        SetPartHitEnabled(slot + 1, 0);
    }
}

void CMonsB006::UpdateOrbParts() {
    CGame* game = ArrangeGame();
    CEfxMgr* efx = game ? game->efx : nullptr;
    if (!efx) return;
    struct Orb {
        int32_t serial = -1, handle = -1;
        Vector4 at;
    };
    Orb bound[kOrbs];  // the bound slots' instances still running
    Orb live[64];      // the orb instances the area walk finds
    int liveCount = 0;
    {
        // Other workers start and stop effects meanwhile: the records are
        // read under the manager's lock, and nothing else is taken inside it.
        EfxSemaLock lock(efx->sema);
        for (int i = 0; i < kOrbs; ++i) {
            const EfxSlot* s = orbSerials[i] >= 0 ? efx->FindRunningInstance(orbSerials[i]) : nullptr;
            // Serial, handle and position are copied, so no instance pointer is used after the
            // lock is released.
            if (s && s->instance) bound[i] = {orbSerials[i], s->instance->handle, s->instance->worldPosition};
        }
        int at = 0;
        while (const EfxSlot* s = efx->NextAreaInstance(at, &at)) {
            ++at;
            const EfxInstance* e = s->instance;
            if (e && e->def && e->def->Id() == kOrbEffect && liveCount < 64)
                live[liveCount++] = {e->serial, e->handle, e->worldPosition};
        }
    }
    // Ended orbs are released before new ones are bound, so a slot freed here can be reused in the
    // same pass.
    for (int i = 0; i < kOrbs; ++i)
        if (orbSerials[i] >= 0 && bound[i].serial < 0) ReleaseOrbPart(i);
    for (int k = 0; k < liveCount; ++k) {
        const int32_t slot = BindOrbPart(live[k].serial);
        // A newly bound orb takes its data from the walk and is placed in this pass, while slots
        // already filled above keep theirs.
        if (slot >= 0 && bound[slot].serial < 0) bound[slot] = live[k];
    }
    GameMain* gm = ArrangeGameMain();
    for (int i = 0; i < kOrbs; ++i) {
        if (orbSerials[i] < 0 || bound[i].serial != orbSerials[i]) continue;
        CSubAtari* part = GetPart(i + 1);
        if (!part) continue;
        PlacePartAtWorld(*this, *part, bound[i].at);
        // Any damage at all breaks the orb: its effect is stopped, the sound plays and the slot
        // becomes free for another.
        if (part->hp < part->maxHp) {
            efx->StopByHandle(bound[i].handle, 0);
            if (gm) gm->PlaySE3DAt(322, Position());
            TraceBoss("orb %d broken", i + 1);
            ReleaseOrbPart(i);
        }
    }
}

void CMonsB006::UpdateHurtVoice() {
    CGame* game = ArrangeGame();
    // lastHp is not updated on this path, so HP lost while the flag is set counts as a hurt on the
    // first pass after it clears.
    if ((game && (game->fieldFlags & 0x1)) || hp < 1.0f) return;
    if (hp < lastHp) {
        const bool swoon = aniSwoon >= 0 && GetAnime(-1) == aniSwoon;
        if (RollChance(swoon ? 15 : 10))
            if (GameMain* gm = ArrangeGameMain()) gm->PlayBattleVoice(this, 773, 774, 775, 100);
    }
    lastHp = hp;
}

// == Camera ==

void CMonsB006::WritePreset(int32_t type, int32_t variant, int32_t kind) {
    const B006Preset* p = nullptr;
    if (type == 4) {
        if (kind >= 0 && kind <= 3) p = &kB006Kinds[kind];
    } else if (type >= 1 && type <= 6) {
        p = variant == 1 ? &kB006Variant[type - 1] : &kB006Base[type - 1];
    }
    // A type or kind outside the tables leaves the current goals as they were.
    if (!p) return;
    corridorGoal = p->corridor;
    WriteRow(p->style, p->goals, p->speed, p->yaw, p->clamp, p->state, p->frames);
}

void CMonsB006::SetCameraPreset(int32_t type, int32_t variant, int32_t kind) {
    // UpdateCamera calls this on every pass, so only a real change may retarget the blends.
    if (type == cameraPreset && variant == cameraVariant && kind == cameraKind) return;
    WritePreset(type, variant, kind);
    Retarget();
    // The corridor is a blend of its own beside the base camera's channels, so it is given the
    // preset's speed and goal by hand.
    corridor.speed = CBossC_Camera::speed;
    corridor.Retarget(corridorGoal);
    cameraPreset = type;
    cameraVariant = variant;
    cameraKind = kind;
    TraceBoss("camera %d variant %d kind %d", type, variant, kind);
}

void CMonsB006::UpdateCamera() {
    int32_t type = cameraPreset, kind = cameraKind;
    focusLocked = false;
    // The first match wins: defeat, then stun, then attack motions, then the phase change. The
    // kind is changed only by the phase change and otherwise keeps its stored value.
    if (hp < 1.0f) {
        type = 6;
    } else if (stunTime != 0.0f) {
        type = 5;
    } else if (Plays(1) || Plays(2)) {
        type = 2;
    } else if (Plays(3) || Plays(4) || Plays(5) || Plays(6)) {
        type = 3;
    } else if (planState == 11) {
        const int32_t S = repeatCount;
        type = 4;
        kind = S >= 31 ? 3 : S >= 20 ? 2 : S >= 10 ? 1 : 0;
        focusLocked = true;
    } else {
        type = 1;
    }
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    int32_t variant = cameraVariant == 1 ? 1 : 0;
    const Vector4& me = Position();
    if (gm && gm->camera && leader) {
        const Vector4 l = leader->SharedPosition();
        CameraView view;
        ReadCameraView(view);
        float vx = view.target.x - view.eye.x, vy = view.target.y - view.eye.y;
        const float len = std::sqrt(vx * vx + vy * vy);
        if (len > 0.0f) vx /= len, vy /= len;
        // This is how far the boss lies beyond the leader along the view, negative when it is
        // nearer the camera. The two limits keep the variant from flickering: at -3 it stays as it
        // is, whichever it was.
        const float c = vx * (me.x - l.x) + vy * (me.y - l.y);
        if (variant == 0 && c < -5.0f)
            variant = 1;
        else if (variant == 1 && c > -1.0f)
            variant = 0;
        Vector4 mid = PullWithin(
            Vector4((me.x + l.x) * 0.5f, (me.y + l.y) * 0.5f, std::min(l.z, leader->SharedGroundZ() + 2.0f)), l, 3.0f);
        const float w = corridor.current;
        // With a corridor of 10 the focus stays between -10 and 10 in x; the current value is
        // used, so the limit moves smoothly between presets.
        mid.x = std::clamp(mid.x, -w, w);
        focus = focusRing.Push(mid);
    }
    // The phase change looks at the boss itself. The ring is still fed above, so it holds recent
    // points when the lock ends.
    if (focusLocked) focus = me;
    SetCameraPreset(type, variant, kind);
    StepChannels();
    corridor.Step();
}

void CMonsB006::UpdateCameraRoll() {
    // Presets without the yaw limits roll back to 0, yet the frame still
    // applies its limits.
    const bool wasOff = !limitsOn;
    const float goal = wasOff ? 0.0f : 45.0f * kDegB006;
    limitsOn = 1;
    roll.speed = CBossC_Camera::speed;
    roll.Retarget(goal);
    roll.Step();
    Apply(this, 1.5f, -roll.current, roll.current, 12.0f, 3.0f);
    // The preset's own setting is put back; left at 1, the next pass would blend toward 45 degrees
    // instead of 0.
    if (wasOff) limitsOn = 0;
}
