// The pack leader's planner, forms, minions, arm attacks, special and camera.
#include "actor/monster/bossb005.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "actor/motion/objset.h"
#include "actor/monster/bossparts.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/effectseams.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {
constexpr float kPiB005 = 3.1415927f;
constexpr float kDegB005 = 0.0174533f;

// The random part adds 0 to 3 and each difficulty level takes off 7, so level 1 gives 23 to 26.
// The variant below gives 7 to 10 at level 1.
int32_t WaitAtkB005(int32_t r, int32_t L) { return (r & 3) - 7 * L + 30; }
int32_t WaitAtk3B005(int32_t r, int32_t L) { return (r & 3) - 3 * L + 10; }
int32_t Roll100B005() { return static_cast<int32_t>(plat::Rand() % 100); }
}  // namespace

// The fixed point from which RequestMinions casts its wall probes and around which UpdateSpecial
// circles.
const Vector4 CMonsB005::kGroundPoint(-1080.0f, 150.0f, 5.0f);

bool CMonsB005::Plays(int32_t entry) {
    // The sign test keeps "no animation" from matching a table entry whose own id is negative.
    const int32_t a = attackTable[entry].anime;
    return a >= 0 && GetAnime(-1) == a;
}

void CMonsB005::OnInit() {
    CBossSAI_C::OnInit();
    SetDefaults();
    if (CGame* game = ArrangeGame()) game->bossGaugeLayers = 1;
    waitTurnScale = 1.0f;
    ailmentImmune = ~0x80u;
    // Zero differs from the preset 1 requested further down; if it already held 1 with the same
    // variant and kind, SetCameraPreset would return without writing the goals.
    cameraPreset = 0;
    planState = 1;
    pattern = 2;
    stepWait = -1;
    waitUntil = 0, waitFrames = 0, waitReturn = 2;
    SetIntVar(-1, 0);
    SetFloatVar(-1, 0.0f);
    lastPart2Hits = 0;
    for (int n = 0; n <= 2; ++n) ResetPartDamageStats(n);
    SetCoreParts(0);
    hopAnime = ObjSets() ? ObjSets()->FindAnime(objSetId, "ANI_ATK9B") : -1;
    // Kept before anything scales maxSpeed. The later speed changes are worked out from this base,
    // so they replace one another instead of piling up.
    baseRunSpeed = maxSpeed;
    summonEscalated = 0;
    speedFactor = turnFactor = 1.0f;
    SetStunGuard(true);
    attackTable[0] = waitAnime;
    static const char* const kNames[15] = {"ANI_ATK1", "ANI_ATK2",   "ANI_ATK3",   "ANI_ATK4",   "ANI_ATK5",
                                           "ANI_ATK6", "ANI_ATK7",   "ANI_ATK8",   "ANI_ATK9",   "ANI_ATK10",
                                           "ANI_STEP_F", "ANI_STEP_B", "ANI_STEP_R", "ANI_STEP_L", "ANI_UNI1"};
    static const int32_t kActions[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 39, 38, 40, 41, 25};
    // Entries 1 to 10 are the attacks, 11 to 14 the steps forward, back, right and left, and 15
    // the transformation. QueueStep adds its direction code to 11, so the four steps must stay in
    // this order.
    for (int i = 0; i < 15; ++i) attackTable[i + 1].Set(this, kNames[i], kActions[i]);
    swoonAnime = ObjSets() ? ObjSets()->FindAnime(objSetId, "ANI_SWOON") : -1;
    limitMode = 0;
    SetCameraPreset(1, 0, 0);
    SnapChannels();
    blendFrames = 60;
    // Comes after SetCameraPreset, since writing preset 1 sets state to 0.
    state = kEntering;
    tailNodes[0] = modelRoot ? modelRoot->FindNode("Bone_coretail01") : nullptr;
    tailNodes[1] = modelRoot ? modelRoot->FindNode("Bone_coretail02") : nullptr;
    spine.Bind(this, "Bone_spine");
    CObj* r = modelRoot ? modelRoot->FindNode("Rarm") : nullptr;
    CObj* l = modelRoot ? modelRoot->FindNode("Larm") : nullptr;
    // These point into the model's own nodes, so they follow the arms as they move and hold only
    // as long as those nodes exist. They stay null when a node isn't found, which RunArmAttacks
    // checks.
    rightArm = r ? &r->m_world : nullptr;
    leftArm = l ? &l->m_world : nullptr;
    summon.Setup(this, kMinionGroup, kMinions, 2005090, 318, 10.0f);
    summonAngle = 0;
    std::fill(std::begin(latches), std::end(latches), 0);
}

int CMonsB005::Update(int argument, int phase, int fieldObject) {
    if (initDone) {
        // The lock is held for the camera, arm and minion work and released before the base
        // update, which runs the rest of the boss.
        ArrangePassLock lock(*this);
        UpdateCamera();
        Apply(this, 1.5f, 0.0f, 2.0f * kPiB005, 30.0f, 3.0f);
        UpdateTailSwing();
        RunArmAttacks();
        summon.Update();
        UpdateMinions();
    }
    return CBossSAI_C::Update(argument, phase, fieldObject);
}

int CMonsB005::OnDefeat(int argument) {
    // Writes the defeat preset directly, once at the start, and records kind 0. UpdateCamera keeps
    // that kind until defeatTimer passes 60.
    if (defeatTimer == 0.0f && !(cameraPreset == 7 && cameraKind == 0)) {
        WritePreset(7, cameraVariant, 0);
        Retarget();
        cameraPreset = 7;
        cameraKind = 0;
    }
    if (defeatTimer < 100.0f) SetPartyLayerFlag(true);
    return CBossSAI::OnDefeat(argument);
}

int CMonsB005::Act() {
    // One branch runs per call, and the order matters: a playing hop or summon animation goes
    // before the planner states 15 and 11.
    if (Plays(9))
        UpdateHop();
    else if (Plays(3))
        RequestMinions();
    else if (planState == 15)
        UpdateMinionRun();
    else if (planState == 11)
        UpdateSpecial();
    else if (Plays(15))
        UpdateTransformPush();
    spareFlag = stunTime != 0.0f ? 1 : 0;
    return 1;
}

// == Queueing ==

void CMonsB005::Queue(int32_t entry, int32_t wait, int32_t (*defaultWait)(int32_t, int32_t)) {
    PushCombo(static_cast<int8_t>(attackTable[entry].action), 0, 0, 0, 0, 0, 0, 0);
    // A negative wait draws one from the given formula; any other value, 0 included, is used as it
    // is.
    if (wait < 0) wait = defaultWait(static_cast<int32_t>(plat::Rand()), difficultyLevel);
    thinkDelayReload = static_cast<int16_t>(wait);
}

void CMonsB005::QueueAtk(int32_t s) {
    // State numbers are not table entries: state 5 plays entry 1 and state 12 plays entry 9. State
    // 9 plays entry 5 in form 0 and entry 8 in any other.
    switch (s) {
    case 5: Queue(1, stepWait, WaitAtkB005); break;
    case 6: Queue(2, stepWait, WaitAtkB005); break;
    case 7: Queue(3, stepWait, WaitAtk3B005); break;
    case 8: Queue(4, stepWait, WaitAtkB005); break;
    case 9: Queue(Form() == 0 ? 5 : 8, stepWait, WaitAtkB005); break;
    case 10: QueueSide(side, stepWait); break;
    case 12: Queue(9, stepWait, WaitAtkB005); break;
    default: break;
    }
}

void CMonsB005::QueueSide(int32_t s, int32_t wait) {
    // Entry 6 is the right arm's attack and entry 10 the left arm's. Side 0 or 1 fixes the choice;
    // any other value goes by the leader's bearing, with a coin toss within 10 degrees of straight
    // ahead.
    int32_t entry;
    if (s == 0)
        entry = 6;
    else if (s == 1)
        entry = 10;
    else if (leaderBearing < -10.0f * kDegB005)
        entry = 6;
    else if (leaderBearing > 10.0f * kDegB005)
        entry = 10;
    else
        entry = (plat::Rand() & 1) ? 6 : 10;
    Queue(entry, wait, WaitAtkB005);
}

void CMonsB005::QueueTransform(int32_t wait) {
    Queue(15, wait, WaitAtkB005);
    SetCoreParts(1);
    speedFactor = 2.5f;
    turnFactor = 3.0f;
    // Scaled from the saved base, so a base of 2 gives 5 however often this runs. The factors are
    // kept as well, because waits and minion runs build their own speeds from them.
    maxSpeed = baseRunSpeed * 2.5f;
    rSpdScale = 3.0f;
}

void CMonsB005::QueueStep(int32_t direction, int32_t wait) {
    GameMain* gm = ArrangeGameMain();
    // Tests for an obstacle from the boss to an offset in its own frame, where +y is ahead and +x
    // is right. Without a running field the way counts as clear.
    auto clear = [&](float x, float y) {
        Vector4 v(x, y, 0.0f);
        v.RotateZ(kPiB005 - facing);
        return !gm || !gm->HitCheck(Position(), v, nullptr, nullptr, 3, nullptr);
    };
    auto push = [&](int32_t code) { PushCombo(static_cast<int8_t>(attackTable[11 + code].action), 0, 0, 0, 0, 0, 0, 0); };
    if (direction == 4 || direction == 5) {
        // Direction 4 prefers back, then left, right and forward; direction 5 prefers right, then
        // left, back and forward. The first clear one is taken, and if all four are blocked a
        // random one is queued anyway.
        static const int32_t kOrder[2][4] = {{1, 3, 2, 0}, {2, 3, 1, 0}};
        static const float kOffsets[4][2] = {{0, 6}, {0, -6}, {6, 0}, {-6, 0}};
        const int32_t* order = kOrder[direction - 4];
        int32_t pick = -1;
        for (int i = 0; i < 4 && pick < 0; ++i)
            if (clear(kOffsets[order[i]][0], kOffsets[order[i]][1])) pick = order[i];
        push(pick >= 0 ? pick : order[plat::Rand() & 3]);
    } else if (direction == 6) {
        // Direction 6 queues two steps, out to one side and back again. A wall on the right makes
        // the left step come first, and the reverse; with both sides clear it is a coin toss.
        const bool rightHit = !clear(5.0f, 0.0f);
        const bool leftHit = !rightHit && !clear(-5.0f, 0.0f);
        bool rightFirst;
        if (rightHit)
            rightFirst = false;
        else if (leftHit)
            rightFirst = true;
        else
            rightFirst = (plat::Rand() & 1) != 0;
        push(rightFirst ? 2 : 3);
        push(rightFirst ? 3 : 2);
    } else {
        push(direction >= 0 && direction <= 3 ? direction : 0);
    }
    // Level 1 gives 6 to 13.
    if (wait < 0) wait = static_cast<int32_t>(plat::Rand() & 7) - 5 * difficultyLevel + 11;
    thinkDelayReload = static_cast<int16_t>(wait);
}

int32_t CMonsB005::EndStep() {
    const int32_t form = Form();
    ++attackCount;
    stepWait = -1;
    // Hands control back to the running pattern, or to state 2 when a single action was chosen, as
    // pattern is 2 then. Resetting stepWait keeps a zero wait from reaching the next action.
    planState = pattern;
    defaultMoveOrder = form != 0 ? 3 : 1;
    return form;
}

// Mode 1 swaps parts 0 and 7 for parts 1 to 6 and 8; another mode does the reverse. Parts 3 to 6
// get a defence of 9999 as they are enabled, and closing them turns off their hits without undoing
// that.
void CMonsB005::SetCoreParts(int32_t mode) {
    const bool open = mode == 1;
    SetPartHitEnabled(0, open ? 0 : 1);
    SetPartHitEnabled(1, open ? 1 : 0);
    SetPartHitEnabled(2, open ? 1 : 0);
    for (int n = 3; n <= 6; ++n) {
        SetPartHitEnabled(n, open ? 1 : 0);
        if (!open) continue;
        if (CSubAtari* p = GetPart(n)) {
            p->stateFlags |= 0x2000u;
            p->defense = 9999.0f;
            // Held just while the flags of this part's hit entries are written.
            HitListReadGuard lock;
            SetHitEntryFlags(p, 4096);
        }
        SetPartNoRecoil(n, 1);
    }
    SetPartHitEnabled(7, open ? 0 : 1);
    SetPartHitEnabled(8, open ? 1 : 0);
}

int CMonsB005::StartApproach(int32_t frames, float rangeSq) {
    // State 4 makes the planner give up its turn and choose again on the next call, so an approach
    // isn't followed by a queued attack. A range of 400 is squared and stands for 20 units.
    planState = 4;
    ApproachOrTurn(frames, rangeSq);
    return 1;
}

void CMonsB005::EnterWait(int32_t frames, float scale, int32_t next) {
    waitFrames = frames, waitTurnScale = scale, waitReturn = next, planState = 3;
}

// == Planner ==

void CMonsB005::PlanCombo() {
    const int32_t L = difficultyLevel;
    // "continue" goes on to the new state in the same call; "return" waits for the next one. State
    // 2 chooses, 3 waits, 5 to 15 carry out one action, and 16 to 24 are patterns that feed
    // actions to those states one step at a time.
    for (;;) {
        const float D = leaderDistSq2, A = leaderBearing;
        const int32_t s = planState;
        if (s == 0 || s == 4) {
            planState = 2;
            return;
        }
        if (s == 1) {
            EnterWait(90, 1.0f, 2);
            return;
        }
        if (s > 24 || s < 0) {
            EnterWait(0, 1.0f, 2);
            return;
        }
        if (s == 3) {
            // The deadline is fixed on the first pass and waitFrames cleared, so later passes
            // don't extend it. With waitFrames 0 the old deadline has normally passed and the
            // state lasts one turning pass.
            if (waitFrames > 0) {
                waitUntil = static_cast<uint32_t>(aiTick) + static_cast<uint32_t>(waitFrames);
                waitFrames = 0;
            }
            rSpdScale = waitTurnScale * turnFactor;
            TurnToTarget(-180.0f, 180.0f, (plat::Rand() & 7) + 10);
            if (static_cast<uint32_t>(aiTick) >= waitUntil) planState = waitReturn;
            return;
        }
        if (s == 2) {
            ClearCombo();
            planState = 0, repeatCount = 0, subStep = 0, waitReturn = 2, pattern = 2, stepWait = -1;
            for (int n = 1; n <= 3; ++n) SetIntVar(n, 0);
            SetFloatVar(-1, 0.0f);
            const int32_t P = GetHPPercent();
            const bool first = Form() == 0;
            int32_t choice = 0;
            // The conditions are tried in order of weight. Form 0 transforms at 50% HP or less;
            // above that it turns to its minions once HP is at most 95% of maxHp at level 1 and
            // timers[4] has run out. The other form starts its special at 40% or less when
            // timers[1] is 0.
            if (first && P <= 50) {
                planState = 13;
            } else if (first && hp <= (0.9f + 0.05f * static_cast<float>(L)) * maxHp && timers[4] == 0.0f) {
                planState = 18;
            } else if (!first && P <= 40 && timers[1] == 0.0f) {
                planState = 11;
            } else if (first) {
                // Beyond 400 each roll is made only if the ones before it failed. With a free
                // minion slot that gives 50% approach, 25% summon, 12.5% state 6, and 6.25% each
                // for state 9 and a forward step.
                if (D <= 80.0f)
                    planState = 16;
                else if (D <= 400.0f)
                    planState = 17;
                else if (Roll100B005() < 50)
                    StartApproach(30, 400.0f);
                else if (Roll100B005() < 50 && summon.CountFree() > 0)
                    planState = 7;
                else if (Roll100B005() < 50)
                    planState = 6;
                else if (Roll100B005() < 50)
                    planState = 9;
                else
                    planState = 14, stepDirection = 0;
            } else {
                // With the leader more than 60 degrees off the front, the rolls give 40% a step,
                // 24% pattern 23 and 10.8% the hop. The remaining 25.2% leaves choice at 0 and
                // falls through to the distance choice.
                if (std::fabs(A) > 60.0f * kDegB005) {
                    if (Roll100B005() < 40)
                        choice = 14, stepDirection = 4;
                    else if (Roll100B005() < 40)
                        choice = 23;
                    else if (Roll100B005() < 30)
                        choice = 12;
                }
                if (choice == 0) {
                    if (D <= 400.0f) {
                        if (Roll100B005() < 30)
                            choice = 19;
                        else if (Roll100B005() < 30)
                            choice = 20;
                        else if (Roll100B005() < 30)
                            choice = 24;
                        else if (D <= 80.0f && Roll100B005() < 30)
                            choice = 22;
                        else if (Roll100B005() < 30)
                            choice = 21;
                        else if (D <= 80.0f)
                            choice = 23;
                        else if (lastChoice == 14)
                            choice = 24;
                        else
                            choice = 14, stepDirection = 6;
                    } else if (Roll100B005() < 40) {
                        choice = 24;
                    } else if (Roll100B005() < 50) {
                        choice = 14, stepDirection = 0;
                    } else {
                        StartApproach(30, 400.0f);
                    }
                }
                // An approach leaves choice at 0, so the state 4 that StartApproach has set isn't
                // overwritten. Keeping the last choice stops the near branch from ending in a side
                // step twice running.
                if (choice != 0) planState = choice, lastChoice = choice;
            }
            lastHPPercent = P;
            decided = planState == 4 ? 0 : planState;
            continue;
        }
        if (s >= 5 && s <= 12) {
            // The first visit makes one turning pass through state 3 and returns with repeatCount
            // 1, so the boss faces its target before it strikes. State 9 outside form 0 skips
            // this, and so does the special, which uses repeatCount for its phases.
            if (repeatCount == 0 && !(s == 9 && Form() != 0) && s != 11) {
                repeatCount = 1;
                EnterWait(0, 1.0f, s);
                return;
            }
            if (s == 11) {
                // No EndStep here: the planner comes back to this state until UpdateSpecial ends
                // it, and BeginSpecial ignores the repeated calls.
                BeginSpecial(stepWait);
                return;
            }
            QueueAtk(s);
            EndStep();
            return;
        }
        if (s == 13) {
            QueueTransform(stepWait);
            EndStep();
            return;
        }
        if (s == 14) {
            QueueStep(stepDirection, stepWait);
            EndStep();
            return;
        }
        if (s == 15) {
            StartMinionRun(stepWait);
            return;
        }
        // Patterns: one action a step; 0 ends.
        pattern = s;
        const int32_t K = subStep;
        int32_t next = 0, dir = -1;
        bool noWait = false;
        auto pick = [](const int32_t* from, int n) { return from[plat::Rand() % static_cast<uint32_t>(n)]; };
        switch (s) {
        case 16:
            if (K == 0) {
                static const int32_t k0[3] = {5, 7, 9};
                next = lastChoice = pick(k0, 3), noWait = true;
            } else if (K == 1) {
                static const int32_t a5[3] = {7, 8, 9}, a7[3] = {5, 8, 9}, a9[3] = {5, 7, 8};
                // The second attack comes from a list without the first one: after 5 it is 7, 8 or
                // 9. Pattern 17 works alike, except that state 6 may follow itself.
                next = lastChoice == 5 ? pick(a5, 3) : lastChoice == 7 ? pick(a7, 3) : lastChoice == 9 ? pick(a9, 3) : 0;
            }
            break;
        case 17:
            if (K == 0) {
                static const int32_t k0[3] = {6, 7, 9};
                next = lastChoice = pick(k0, 3), noWait = true;
            } else if (K == 1) {
                static const int32_t a6[3] = {7, 6, 9}, a7[2] = {6, 9}, a9[2] = {6, 7};
                next = lastChoice == 6 ? pick(a6, 3) : lastChoice == 7 ? pick(a7, 2) : lastChoice == 9 ? pick(a9, 2) : 0;
            }
            break;
        case 18:
            if (K == 0) {
                // A near leader, within about 8.9 units, is first stepped away from. Otherwise the
                // step is skipped and the loop moves straight on to step 1.
                if (D <= 80.0f) next = 14, dir = 4, noWait = true;
                else next = -1;  // nothing this step
            } else if (K == 1) {
                // With at least one slot in use the boss runs to a minion; with none it summons.
                // The first summon sets a pause of 150, and a further one with no run between sets
                // 450.
                if (summon.CountFree() < kMinions) {
                    next = 15;
                    summonEscalated = 0;
                    timers[4] = 450.0f;
                } else {
                    next = 7;
                    timers[4] = std::max(timers[4], summonEscalated ? 450.0f : 150.0f);
                    summonEscalated = 1;
                }
            }
            break;
        case 19:
            if (K == 0) next = 14, dir = D <= 80.0f ? 5 : 0, noWait = true;
            else if (K == 1) next = 10, side = 2;
            break;
        case 20:
            if (K == 0) next = 10, side = 2, noWait = true;
            else if (K == 1) next = 10, side = 2;
            break;
        case 21:
            if (K == 0) {
                ClearCombo();
                const float a = A / kDegB005;
                // Moves at a right angle to the leader's bearing, on the side nearer the front: a
                // bearing of 30 degrees gives -60, and -30 gives 60.
                PushCombo(48, 130, a >= 0.0f ? a - 90.0f : a + 90.0f, 0, 0, 0, 0, 0);
                thinkDelayReload = 0;
                next = -1;
            } else if (K == 1) {
                next = 9;
            }
            break;
        case 22:
            if (K == 0) {
                const float a = std::fabs(A);
                next = 14, dir = a < 60.0f * kDegB005 ? 0 : a < 120.0f * kDegB005 ? 5 : 4, noWait = true;
            } else if (K == 1) {
                next = 9;
            }
            break;
        case 23:
            if (K == 0) next = 14, dir = 5, noWait = true;
            else if (K == 1) next = 14, dir = 4;
            break;
        case 24:
            // Up to two steps bring the leader to the front before the hop. Beyond 67.5 degrees it
            // steps back, beyond 22.5 it steps to the leader's side, and inside that it goes on at
            // once.
            if (K <= 1) {
                const float a = std::fabs(A);
                if (a > 67.5f * kDegB005) next = 14, dir = 1, noWait = true;
                else if (A < -22.5f * kDegB005) next = 14, dir = 2, noWait = true;
                else if (A > 22.5f * kDegB005) next = 14, dir = 3, noWait = true;
                else next = -1;
            } else if (K == 2) {
                next = 12;
            }
            break;
        default: break;
        }
        // Must come before the returns below, so that the next visit takes the following step;
        // repeatCount is cleared so the chosen action gets its turning pass.
        ++subStep;
        repeatCount = 0;
        if (next == -1) {
            // This step does nothing: the pattern goes on at once, or waits
            // for the combo it queued.
            if (s == 21) return;
            continue;
        }
        if (next == 0) {
            planState = 0;
            continue;
        }
        if (dir >= 0) stepDirection = dir;
        // An opening step passes 0 so that its follow-up comes without a pause; -1 lets the action
        // draw its random wait.
        stepWait = noWait ? 0 : -1;
        planState = next;
    }
}

// == Minions ==

void CMonsB005::RequestMinions() {
    int32_t& s = layers[0].processValue;
    if (s <= 0) return;
    // The animation's stage sets how many slots may be filled: 12 at stage 1, then 6, 5 and 4.
    // Minions already there count towards it, so the call only tops the number up.
    const int32_t allowed = s == 1 ? 12 : s == 2 ? 6 : s == 3 ? 5 : 4;
    GameMain* gm = ArrangeGameMain();
    int probes = 0;
    // The probe limit ends the loop even when each spot found is taken.
    while (kMinions - summon.CountFree() < allowed && probes < kProbeLimit && gm) {
        ++probes;
        ++wallProbes;
        // Each probe turns by 50.625 degrees and repeats a direction only after 64 probes, which
        // spreads the minions around the arena. The counter survives the call, so the next summon
        // goes on from where this one stopped.
        const float angle = static_cast<float>(summonAngle++) * 0.28125f * kPiB005;
        const Vector4 from(kGroundPoint.x, kGroundPoint.y, 6.0f);
        const Vector4 along(100.0f * std::cos(angle), 100.0f * std::sin(angle), 0.0f);
        Vector4 hit;
        if (!gm->HitCheck(from, along, &hit, nullptr, 3, nullptr)) break;
        const float dx = from.x - hit.x, dy = from.y - hit.y, len = std::sqrt(dx * dx + dy * dy);
        // Moves the spot 0.75 off the wall, back towards the centre.
        if (len > 0.0f) hit.x += dx / len * 0.75f, hit.y += dy / len * 0.75f;
        hit.z = Position().z;
        bool blocked = false;
        for (int i = 0; i < kMinions && !blocked; ++i)
            if (CCharMgr* m = summon.GetActor(i); m && summon.slots[i].state == CBossC_Summon::kBound) {
                const Vector4 p = m->SharedPosition();
                // The gap is the sum of the x and y distances: a bound minion at 1.2 and 0.5 gives
                // 1.7 and blocks the spot.
                blocked = std::fabs(p.x - hit.x) + std::fabs(p.y - hit.y) < 2.0f;
            }
        if (blocked) continue;
        summon.Request(hit);
        TraceBoss("summon %d", ++summons);
    }
    // Clears the stage so that one stage summons once, even when a probe found no wall and broke
    // off the loop.
    s = 0;
}

void CMonsB005::UpdateMinions() {
    if (hp < 1.0f) return;
    const Vector4& me = Position();
    const float reach = collR + 4.0f;
    for (int i = 0; i < kMinions; ++i) {
        auto* m = dynamic_cast<CMonster*>(summon.GetActor(i));
        if (!m || summon.slots[i].state != CBossC_Summon::kBound || m->hp < 1.0f) {
            // An empty slot or a dead minion clears its latch, so the next minion there can attack
            // at once.
            latches[i] = 0;
            continue;
        }
        const Vector4 p = m->SharedPosition();
        const float d = p.DistanceSq2(me);
        // The latch allows one attack per approach: it sets within about 7.7 units and is released
        // only beyond about 14.1, so a minion moving around the edge doesn't restart its attack.
        const bool attack = latches[i] == 0 && d < 60.0f;
        if (attack) latches[i] = 1;
        else if (latches[i] == 1 && d > 200.0f) latches[i] = 0;
        // The minion steps on another worker: its alert state and its
        // attack's stage are read and written under its own lock, once the
        // pass is over, and the heal its stage brings follows from there.
        const bool near = d < reach * reach;
        ChangeCharacter(*m, [this, m, attack, near] {
            if (m->aiState != 4 && m->aiState != 5) m->aiState = 4;
            if (attack) m->RequestAnimeByName("ANI_ATK1", -1, 1);
            if (near && m->attackFlag && m->layers[0].processValue == 111) {
                // Moving the stage from 111 to 112 marks the heal as taken; without it the boss
                // would be healed on each update that finds the minion near.
                m->layers[0].processValue = 112;
                HealByMinion();
            }
        });
    }
}

void CMonsB005::HealByMinion() {
    // 3% of maxHp at level 1, one point more per level: with maxHp 100000 that is 3000.
    const float h = (0.01f * static_cast<float>(difficultyLevel) + 0.02f) * maxHp;
    ChangeHP(h, 0, nullptr);
    ++heals;
    AddDamagePopup(8, static_cast<int>(h), 0.0f, 0.0f, 4.0f, 1.143f, this);
    if (GameMain* gm = ArrangeGameMain()) {
        const Vector4 me = Position();
        gm->SpawnEffect(100200, me, Vector4(), nullptr, this, nullptr, 0);
        gm->PlaySE3DAt(7, me);
    }
}

void CMonsB005::StartMinionRun(int32_t) {
    // The planner calls this again while the run lasts. A non-zero repeatCount means the orders
    // are already given, and UpdateMinionRun ends the state.
    if (repeatCount != 0) return;
    const Vector4& me = Position();
    int best = -1;
    float bestD = 0.0f;
    Vector4 at;
    for (int i = 0; i < kMinions; ++i) {
        CCharMgr* m = summon.GetActor(i);
        if (!m || summon.slots[i].state != CBossC_Summon::kBound || m->hp < 1.0f) continue;
        const Vector4 p = m->SharedPosition();
        const float d = p.DistanceSq3(me);
        if (best < 0 || d < bestD) best = i, bestD = d, at = p;
    }
    // With no living minion bound the step ends at once, or the planner would stay in this state.
    if (best < 0) {
        EndStep();
        return;
    }
    moveOrder = 7;
    moveGoal = at;
    aimMode = 0;
    aiTimer = aimTimer = 150;
    orderParam[0] = 5.0f;
    maxSpeed = speedFactor * baseRunSpeed * 1.25f;
    rSpdScale = turnFactor * 1.25f;
    // Lets the chosen minion attack again as soon as it is close, even if it has just done so.
    latches[best] = 0;
    repeatCount = 1;
}

void CMonsB005::UpdateMinionRun() {
    // The run lasts as long as the move order stays 7; only then are the speeds put back to the
    // form's own values.
    if (moveOrder == 7) return;
    maxSpeed = speedFactor * baseRunSpeed;
    rSpdScale = turnFactor;
    // Time left on the 150 tick timer means the order ended early, which sets the long pause of
    // 450 before pattern 18 may return. A run that used up its time sets 150.
    if (aiTimer != 0) {
        const int32_t L = difficultyLevel;
        moveOrder = 2;
        aiTimer = static_cast<uint32_t>(WaitAtkB005(static_cast<int32_t>(plat::Rand()), L));
        aimMode = 1;
        aimTimer = static_cast<uint32_t>(WaitAtkB005(static_cast<int32_t>(plat::Rand()), L));
        timers[4] = 450.0f;
    } else {
        timers[4] = 150.0f;
    }
    EndStep();
}

// == Special, hop, push ==

void CMonsB005::BeginSpecial(int32_t wait) {
    // During the special repeatCount holds the phase, from 10 upwards, so this test makes the
    // later planner calls do nothing.
    if (repeatCount >= 10) return;
    specialWait = static_cast<int16_t>(wait >= 0 ? wait : (plat::Rand() & 7) - 7 * difficultyLevel + 30);
    specialSpeed = 0.0f;
    repeatCount = 10;
    specialHeading = facing;
    rSpdScale = 1.0f + 0.1f * static_cast<float>(difficultyLevel);
}

void CMonsB005::UpdateSpecial() {
    // Phases: 10 starts the animation, 11 waits for int var 1 to become 1, 20 and 30 circle in
    // opposite directions, 40 and 41 are the breaks between them, 90 starts the closing stun and
    // 91 waits it out.
    int32_t& F = repeatCount;
    const int32_t L = difficultyLevel;
    const int32_t v = GetIntVar(1);
    const float top = maxSpeed, acc = accel * elapsed, turn = rSpdScale * 0.9f * rSpd * elapsed;
    switch (F) {
    case 10:
        SetIntVar(1, 0);
        SetAnime(attackTable[7].anime, -1, 1);
        F = 11;
        break;
    case 11:
        if (v == 1) {
            // timers[2] bounds the whole special, 510 at level 1, and timers[3] the current leg,
            // 105 to 134 at level 1.
            timers[2] = 450.0f + 60.0f * static_cast<float>(L);
            timers[3] = static_cast<float>(plat::Rand() % 30 + 120 - 15 * L);
            F = Roll100B005() < 50 ? 20 : 30;
        }
        break;
    case 20:
    case 30: {
        const Vector4& me = Position();
        const float goal =
            WrapAnglePi(AngleOf(me.x - kGroundPoint.x, me.y - kGroundPoint.y) + (F == 20 ? -0.49f : 0.49f) * kPiB005);
        const float diff = WrapAnglePi(goal - specialHeading);
        specialHeading = WrapAnglePi(specialHeading + std::clamp(diff, -turn, turn));
        facing = specialHeading;
        if (timers[3] == 0.0f) {
            timers[3] = static_cast<float>(plat::Rand() % 10 + 10 * L + 45);
            F = F == 20 ? 40 : 41;
        }
        break;
    }
    case 40:
    case 41:
        aimMode = 0;
        specialHeading = facing;
        aimTimer = 4;
        if (timers[3] == 0.0f) {
            timers[3] = static_cast<float>(plat::Rand() % 30 + 120 - 15 * L);
            // The break leads into the other direction: 20 goes through 40 to 30, and 30 through
            // 41 to 20.
            F = F == 40 ? 30 : 20;
        }
        break;
    case 90:
        SetIntVar(1, 3);
        rSpdScale = turnFactor;
        thinkDelay = specialWait;
        // The guard has to come off before the stun is added, and phase 91 puts it back when the
        // stun is over.
        SetStunGuard(false);
        AddStun(999999, 1);
        F = 91;
        break;
    case 91:
        if (stunTime == 0.0f) {
            SetStunGuard(true);
            // Between 1200 and 1649 must run down before the planner may choose the special again.
            timers[1] = static_cast<float>(plat::Rand() % 450 + 1200);
            SetIntVar(1, 0);
            EndStep();
        }
        return;
    default: break;
    }
    // Limited to the running phases, because timers[2] isn't set before phase 11 ends and would
    // cut the special off at its start.
    if (timers[2] == 0.0f && F >= 20 && F < 90) F = 90;
    if (v == 1 || v == 2) {
        // Speed builds up by the acceleration and stops at maxSpeed. It is added along the facing
        // only while the current walk vector is shorter than that.
        specialSpeed = std::min(specialSpeed + acc, top);
        if (std::hypot(walkVec.x, walkVec.y) < top) {
            Vector4 add(0.0f, specialSpeed, 0.0f);
            add.RotateZ(kPiB005 - facing);
            SetMoveVec(walkVec.x + add.x, walkVec.y + add.y, walkVec.z);
        }
    }
}

void CMonsB005::UpdateHop() {
    if (hopAnime < 0 || layers[0].lastSetAnime != hopAnime || timers[0] != 0.0f) return;
    const int32_t L = difficultyLevel;
    const float root = std::sqrt(leaderDistSq2);
    // The push grows with the square of the distance up to a cap set by difficulty. At level 1 the
    // cap is 1.15: a leader 6 units away gives 0.9, one 10 away would give 2.5 and gets 1.15. The
    // product with abs keeps the sign, so negative levels lower the cap, down to 0.
    const float strength = std::min((root / 40.0f) * (root / 40.0f) * 40.0f,
                                    std::max(0.0f, 0.4f * static_cast<float>(L * std::abs(L)) + 0.75f));
    SetForceVec(std::sin(facing + kPiB005) * strength, std::cos(facing + kPiB005) * strength, 0.0f);
    // Spaces the pushes out, as a new one needs this timer back at 0.
    timers[0] = 3.0f;
}

void CMonsB005::UpdateTransformPush() {
    if (layers[0].processValue >= 40) return;
    const Vector4 me = Position();
    const float f = facing;
    Vector4 push(0.0f, 0.15f, 0.0f);
    push.RotateZ(kPiB005 - f);
    PushPresentMembers(
        [me, f](const Vector4& m) {
            Vector4 rel(m.x - me.x, m.y - me.y, m.z - me.z);
            // The reverse of the rotation used for the push brings the member into the boss's
            // frame. Only the forward distance is limited, so members beside or behind the boss
            // are pushed as well.
            rel.RotateZ(f - kPiB005);
            return rel.y < 12.0f;
        },
        push);
    SetPartyLayerFlag(true);
}

// == Arms and tail ==

void CMonsB005::RunArmAttacks() {
    const bool right = Plays(6), left = Plays(10);
    if (!right && !left) {
        // Outside the arm attacks the spine eases back to straight by 3 degrees a step.
        spine.z.speed = 3.0f * kDegB005;
        BoneTurner::SetTarget(spine.z, 0.0f);
    } else {
        int32_t& stage = layers[0].processValue;
        const float L = static_cast<float>(difficultyLevel);
        switch (stage) {
        case 1:
            // The range is wider on the attacking arm's side and grows with difficulty: at level 1
            // the right arm gets -10 to 20 degrees and the left one -20 to 10.
            if (right)
                BoneTurner::SetLimits(spine.z, -10.0f * kDegB005, (10.0f * L + 10.0f) * kDegB005);
            else
                BoneTurner::SetLimits(spine.z, -(10.0f * L + 10.0f) * kDegB005, 10.0f * kDegB005);
            spine.z.speed = (0.5f * L + 3.0f) * kDegB005;
            BoneTurner::SetTarget(spine.z, -leaderBearing);
            break;
        case 2:
        case 4: {
            const Matrix4* arm = right ? rightArm : leftArm;
            // Without the node no attack is registered, but the message is printed once and the
            // stage still moves on.
            if (!arm) {
                if (!armsMissingSaid) {
                    armsMissingSaid = 1;
                    std::fprintf(stderr, "boss %s: no node \"%s\", its arm attack registers nothing\n", placeName,
                                 right ? "Rarm" : "Larm");
                }
            } else {
                // The swing's angle goes with the spine's turn.
                const float angle = (right ? -30.0f : 30.0f) * kDegB005 - spine.z.angle;
                if (stage == 2) {
                    // A copy of the arm's matrix lowered to the ground. It is a member, so the
                    // address handed over stays valid after this call; stage 4 passes the live arm
                    // matrix instead.
                    armDrop = *arm;
                    Vector4 at = armDrop.TranslationRow();
                    at.z = groundPoint.z;
                    armDrop.SetTranslation(at);
                    AddAttackOnNode(2005200, 2084, 0x10000, 1.0f, 0, &armDrop, angle);
                } else {
                    AddAttackOnNode(2005120, 0, 0, 1.0f, 0, arm, angle);
                }
                TraceBoss("arm %d", ++armVolumes);
            }
            // Moves to stage 3 or 5, so each strike is registered once; those stages fall to the
            // default branch, which holds the spine still.
            ++stage;
            break;
        }
        case 6:
            spine.z.speed = 3.0f * kDegB005;
            BoneTurner::SetTarget(spine.z, 0.0f);
            break;
        default: spine.z.speed = 0.0f; break;
        }
    }
    spine.Update();
}

void CMonsB005::UpdateTailSwing() {
    const int32_t n = std::max(GetPartHitCount(2), 0);
    // Any change in the count restarts the clips, a reset to zero included.
    if (n != lastPart2Hits)
        for (CObj* t : tailNodes)
            if (t) {
                QueueNodeClip(t, "swing", 0);
                QueueNodeClip(t, "open_keep", 1);
            }
    lastPart2Hits = n;
}

// == Camera ==

void CMonsB005::WritePreset(int32_t type, int32_t variant, int32_t kind) {
    const bool v1 = variant == 1;
    // Negative arguments mean "leave as it is", with a lower bound of their own for height, yaw
    // and pitch, where small negative values are real goals. The speed is written each time.
    auto set = [&](float distance, int32_t styleValue, int yaw, int clamp, int stateValue, int frames, float persp,
                   float height, float yawGoal, float pitch, float speedValue) {
        if (distance >= 0.0f) goals[kDistance] = distance;
        if (styleValue >= 0) style = styleValue;
        if (yaw >= 0) limitsOn = static_cast<uint8_t>(yaw);
        if (clamp >= 0) clampOn = static_cast<uint8_t>(clamp);
        if (stateValue >= 0) state = stateValue;
        if (frames >= 0) blendFrames = frames;
        if (persp >= 0.0f) goals[kPerspective] = persp * kDegB005;
        if (height > -100.0f) goals[kHeight] = height;
        if (yawGoal > -1000.0f) goals[kYaw] = yawGoal * kDegB005;
        if (pitch > -100.0f) goals[kPitch] = pitch * kDegB005;
        CBossC_Camera::speed = speedValue;
    };
    constexpr float keep = -1000.0f;
    switch (type) {
    case 1: set(10.5f, 1, 1, 0, 0, -1, 42, 2.5f, 0, v1 ? 2 : 7, 1.0f / 40); break;
    case 2: set(v1 ? 13.5f : 10.5f, 1, 1, 0, 0, -1, 46, 2.5f, 0, v1 ? 22 : 7, 1.0f / 30); break;
    case 3:
        set(10.5f, 1, 1, 0, 0, -1, kind == 0 ? 48 : 42, kind == 0 ? 4.0f : 2.5f, 0, kind == 0 ? -2 : v1 ? 2 : 7,
            1.0f / 25);
        break;
    case 4: set(10.5f, 1, 1, 0, 0, -1, 45, 3.5f, 0, v1 ? 20 : 15, 1.0f / 40); break;
    case 5:
        switch (kind) {
        case 1: {
            const float a = std::clamp(leaderBearing / kDegB005, -22.5f, 22.5f);
            set(10.5f, 2, 0, 0, 0, 20, 40, 4.0f, -facing / kDegB005 - a, keep, 1.0f);
            break;
        }
        case 2: set(8.0f, -1, 0, -1, -1, -1, 26, 5.5f, keep, keep, 1.0f / 40); break;
        case 3: {
            // Relative to the yaw goal in force, so each write of this kind moves it by another
            // 11.25 degrees.
            const float add = leaderBearing < -11.25f * kDegB005 ? 11.25f : -11.25f;
            set(8.5f, -1, 0, -1, -1, -1, 42, 3.5f, goals[kYaw] / kDegB005 + add, 7, 1.0f / 150);
            break;
        }
        case 4: set(10.5f, 1, 1, 0, 0, 60, 42, 2.5f, 0, 7, 1.0f); break;
        default: break;
        }
        break;
    case 6: set(v1 ? 9.0f : 10.0f, 1, 1, 0, 0, -1, 38, v1 ? 2.0f : 2.25f, 0, v1 ? 4 : 7, 1.0f / 40); break;
    case 7: set(10.0f, 1, 1, 0, 2, 120, 38, 2.5f, 0, 0, 1.0f); break;
    default: break;
    }
}

void CMonsB005::SetCameraPreset(int32_t type, int32_t variant, int32_t kind) {
    // Writing only on a change keeps the running blend from being restarted on each update, and
    // keeps the relative yaw goal from adding up.
    if (type == cameraPreset && variant == cameraVariant && kind == cameraKind) return;
    WritePreset(type, variant, kind);
    Retarget();
    cameraPreset = type, cameraVariant = variant, cameraKind = kind;
}

bool CMonsB005::IsMinionInView() {
    CameraView view;
    if (!ReadCameraView(view)) return false;
    const Vector4 &eye = view.eye, &target = view.target;
    for (int i = 0; i < kMinions; ++i) {
        CCharMgr* m = summon.GetActor(i);
        if (!m || summon.slots[i].state != CBossC_Summon::kBound) continue;
        const Vector4 p = m->SharedPosition();
        // Measured on the ground plane: a minion within 4 units of the line from eye to target
        // counts as in view.
        if (Vector2(p.x, p.y).SegmentDistanceSq2(Vector2(eye.x, eye.y), Vector2(target.x, target.y)) < 16.0f)
            return true;
    }
    return false;
}

void CMonsB005::UpdateCamera() {
    // The checks run from the strongest claim to the weakest, and kind keeps its last value unless
    // a branch sets it.
    int32_t type, kind = cameraKind;
    if (hp < 1.0f) {
        type = 7;
        kind = defeatTimer > 60.0f ? 1 : cameraKind;
    } else if (swoonAnime >= 0 && GetAnime(-1) == swoonAnime) {
        type = 6;
    } else if (Plays(15)) {
        type = 5;
        // The tens digit of the stage selects the shot: stage 23 gives kind 2. Stages below 10
        // give kind 0, for which WritePreset changes nothing.
        kind = layers[0].processValue / 10;
    } else if (Plays(5) || Plays(8)) {
        type = 4;
    } else if (Plays(9)) {
        type = 3;
        kind = (Position().z - groundPoint.z > 8.0f || vertSpeed > 0.0f) ? 0 : 1;
    } else if (planState == 11) {
        type = 2;
    } else {
        type = 1;
    }
    const float e = DistSqToLeader();
    int32_t variant = cameraVariant;
    // Two limits keep the variant steady: the near one starts below a squared distance of 80 and
    // ends above 100, so at 90 the current one stays.
    if (variant == 1) {
        if (e > 100.0f) variant = 0;
    } else {
        variant = e < 80.0f ? 1 : 0;
    }
    // A minion near the line of sight overrides the distance and forces variant 0.
    if (IsMinionInView()) variant = 0;
    GameMain* gm = ArrangeGameMain();
    const Vector4& me = Position();
    CameraView view;
    if (gm && ReadCameraView(view)) {
        float vx = view.target.x - view.eye.x, vy = view.target.y - view.eye.y, vz = view.target.z - view.eye.z;
        const float len = std::sqrt(vx * vx + vy * vy + vz * vz);
        if (len > 0.0f) vx /= len, vy /= len;
        CCharMgr* leader = gm->GetLeader();
        // The focus lies up to 4 units from the boss towards the camera. The direction is scaled
        // by its full length, so a steep view shortens the shift: with 0.8 of it horizontal, the
        // shift is 3.2.
        focus = Vector4(me.x - 4.0f * vx, me.y - 4.0f * vy, type == 5 || !leader ? me.z : leader->SharedPosition().z);
    }
    SetCameraPreset(type, variant, kind);
    StepChannels();
}
