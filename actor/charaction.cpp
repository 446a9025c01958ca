// The base action of a character: map marks, the measurement of the leader
// (or a monster's target), the AI state machine of monsters (wander, notice,
// pursue, the twelve move orders) and the locomotion motion, or the
// character's own script. Runs on the update workers under the character's
// own lock; other characters are only read.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "actor/charmgr.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "field/ui/worldpopups.h"
#include "platform/random.h"
#include "scr/scrvm.h"

namespace {

constexpr float kPiCharaction = 3.1415930f;
constexpr uint32_t kRun = 0x1, kMove = 0x2, kTurn = 0x4;
// Timer values from here up ask for a new wander goal. It is a range, so 0xFFFFFFFF still matches
// after being lowered a few counts between calls.
constexpr uint32_t kNewGoal = 0xFFFFFFF0u;
constexpr uint32_t kHeld = 999999;

// Brings an angle into -pi to pi, the upper end excluded, so that the sign of a difference gives
// the shorter way round: 4.0 becomes about -2.283.
float Wrap(float a) {
    while (a >= kPiCharaction) a -= 2.0f * kPiCharaction;
    while (a < -kPiCharaction) a += 2.0f * kPiCharaction;
    return a;
}

// Heading of a horizontal direction.
float Bearing(float dx, float dy) { return AngleOf(dx, dy) + kPiCharaction; }
float Bearing(const Vector4& d) { return Bearing(d.x, d.y); }
Vector4 FacingVector(float h) { return Vector4(-std::sin(h), -std::cos(h), 0.0f, 0.0f); }
float HorizontalSq(const Vector4& v) { return v.x * v.x + v.y * v.y; }

// Staggered periodic test: true on one step in n, the phase set by the
// character's place in the pool (the pool changes only between passes). Not
// by its address, which differs from run to run and made runs part ways.
bool OnPhase(const CCharMgr& c, uint32_t n) {
    // With n = 10, the character at index 23 has phase 3 and passes at ticks 3, 13, 23, which
    // spreads the costly ray tests over the steps.
    const auto phase = static_cast<uint32_t>(ArrangePool::IndexOf(&c)) % n;
    return static_cast<uint32_t>(c.aiTick) % n == phase;
}

// Balloon frames of a mark kind.
void MarkFrames(int kind, int* first, int* last) {
    switch (kind) {
    case 1: *first = 62, *last = 63; break;
    case 2: *first = 52, *last = 53; break;
    case 0:
    case 3: *first = 60, *last = 61; break;
    default: *first = *last = 255; break;
    }
}

bool MarkApplies(GameMain& gm, const CharMarkRecord& r) {
    const bool shown = r.showFlag == -1 || gm.GetFlag(r.showFlag) != 0;
    return shown && gm.GetFlag(r.hideFlag) == 0;
}

}  // namespace

// Every path returns 1. Several move orders return as soon as they finish, which skips the motion
// request, the own script and the prevAiState update for that step.
int CCharMgr::Action() {
    GameMain& gm = CurrentGameMain();
    CGame* game = ArrangeGame();
    const uint32_t frame = game ? game->stepCounter : 0;

    // 1. Marks: the balloon of the applying records, in turn every 50 frames.
    // The turn counts only the applying records, so a hidden one never shows.
    {
        int n = 0;
        for (const CharMarkRecord& r : markRecords) {
            // A show flag of 0 ends the list, while -1 means the record has no show condition.
            // Both loops must stop at the same record, or pick would count differently from n.
            if (r.showFlag == 0) break;
            n += MarkApplies(gm, r) ? 1 : 0;
        }
        if (n > 0 && (n == 1 || frame % 50 == 0)) {
            // With three applying records, frame 200 gives 4 % 3 = 1, the second of them. A single
            // record is added again each step instead of every 50 frames.
            int pick = static_cast<int>((frame / 50) % static_cast<uint32_t>(n));
            const CharMarkRecord* chosen = nullptr;
            for (const CharMarkRecord& r : markRecords) {
                if (r.showFlag == 0) break;
                if (MarkApplies(gm, r) && pick-- == 0) {
                    chosen = &r;
                    break;
                }
            }
            int first = 255, last = 255;
            if (chosen) MarkFrames(chosen->markKind, &first, &last);
            EmotionMgr::Add(this, 0, 0, first, last, 5, n == 1 ? 0 : 6, 0, 1.0f, 1, 1);
        }
    }

    // 2. Objects stop here; the leader only keeps its state.
    if (kind & 0x8) return 1;
    if (IsLeader()) {
        prevAiState = aiState;
        return 1;
    }

    // 3. Measure the focus: a monster's target, else the leader.
    CCharMgr* leader = game ? game->leader : nullptr;
    CCharMgr* focus = (kind == 4 && lockTarget) ? lockTarget : leader;
    Vector4& pos = Position();
    // One copy serves the whole step, so all tests below agree on where the focus is. Without a
    // focus the own position stands in, and offset and distances become 0.
    const Vector4 focusPos = focus ? focus->SharedPosition() : pos;  // focus moves on its own worker
    leaderOffset = focusPos.Sub(pos);
    leaderOffset.w = 0.0f;
    // leaderDistSq2 is the horizontal square alone; leaderDistSq adds the height. The ranges for
    // sight and chase compare with the latter.
    leaderDistSq2 = HorizontalSq(leaderOffset);
    leaderDistSq = leaderDistSq2 + leaderOffset.z * leaderOffset.z;
    leaderBearing = Wrap(Bearing(leaderOffset) - (aimActive ? aimFacing : facing));
    if (kind == 4) UpdateWaterSurface();

    uint32_t sightFlags = 0x45F;
    if ((condFlags & 0x1000) || (GetLayerFlags() & 0x800000)) sightFlags = 0x45D;
    if (sizeClass < 0 || (kind == 1 && gm.mapNo == 736)) sightFlags &= ~0x400u;
    auto clear = [&](const Vector4& from, const Vector4& to) {
        return gm.HitCheck(from, to.Sub(from), nullptr, nullptr, sightFlags, nullptr) == 0;
    };
    const Vector4 up(0.0f, 0.0f, 1.0f, 0.0f);
    // Taken before the aim turns below, so orders 3, 9 and 12 compare with the heading the step
    // began with.
    const float heading = aimActive ? aimFacing : facing;
    auto runChoice = [&] { moveRequest = walkOnly == 0 ? (moveRequest | kRun) : (moveRequest & ~kRun); };
    // Returns control to the default order from the next step on. It leaves aiTimer and orderStep
    // alone, so an order that uses orderStep has to clear it itself.
    auto endOrder = [&] {
        moveOrder = 0;
        for (float& p : orderParam) p = 0.0f;
        maxSpeed = baseMaxSpeed;
        turnFactor = baseTurnFactor;
    };
    // Landing rule: slow down so that the goal is not overshot; true when it applies.
    auto landing = [&]() {
        // Applies when the walk direction is within about 26 degrees of the goal and the squared
        // distance is under speed * k. With a speed multiplier of 1, k is 0.15: at speed 4 and gSq
        // 0.3, under the limit of 0.6, maxSpeed becomes 2. The dot product needs walkVec at unit
        // length.
        const Vector4 g = moveGoal.Sub(pos);
        const float k = GetSpdMul() * 0.15f;
        Vector4 dir(g.x, g.y, g.z, 0.0f);
        dir.Normalize3();
        const float gSq = HorizontalSq(g);
        if (Dot3(walkVec, dir) >= 0.9f && gSq < speed * k) {
            if (k > 0.001f) maxSpeed = gSq / k;
            return true;
        }
        return false;
    };

    // 4. The AI state machine.
    switch (aiState) {
    // State 0 falls through to wandering in the same step. Only this state sets homePos here, so a
    // monster that gives up a chase (state 2) keeps its old home.
    case 0:
        aiState = 1;
        homePos = pos;
        [[fallthrough]];
    case 1:
    case 2:
        aiState = 3;
        aimMode = 0;
        aimTimer = 0;
        // The body takes over the aim heading before aiming ends; otherwise the measured heading
        // would jump back to the old body facing.
        if (aimActive) {
            aimActive = 0;
            facing = aimFacing;
        }
        waitHook = 0;
        if (kind & 0x6) aiTimer = detourTimer = 0;
        [[fallthrough]];
    case 3:
        if (!(kind & 0x4)) break;
        // The wander cycle lives in ranges of aiTimer: 0 starts a rest at 1015 to 1074, which
        // lasts until exactly 1000; that becomes 0xFFFFFFFF, which picks a goal and gives 60 to
        // 209 counts of walking. A countdown that jumped over 1000 would walk toward the old goal.
        if (standStill == 1) {
            moveRequest &= ~(kMove | kTurn);
        } else if (aiTimer == 0) {
            aiTimer = 1015 + static_cast<uint32_t>(plat::Rand() % 60);
        } else if (aiTimer >= kNewGoal) {
            // The goal is laid out around homePos, not the current position, so one walk after
            // another does not carry the monster away from home.
            Vector4 goal(0.0f, 2.0f + 4.0f * RandomFloat(), 0.0f, 0.0f);
            goal.RotateZ(2.0f * kPiCharaction * RandomFloat());
            moveGoal = goal.Add(homePos);
            aiTimer = 60 + static_cast<uint32_t>(plat::Rand() % 150);
        } else if (aiTimer == 1000) {
            aiTimer = 0xFFFFFFFFu;
            moveRequest &= ~(kMove | kTurn);
        } else if (aiTimer > 1000) {
            moveRequest &= ~(kMove | kTurn);
        } else if (std::fabs(moveGoal.y - pos.y) + std::fabs(moveGoal.x - pos.x) <= 0.05f) {
            moveRequest &= ~(kMove | kTurn);  // arrived: the timer runs out
        } else {
            walkVec = Vector4(moveGoal.x - pos.x, moveGoal.y - pos.y, 0.0f, 0.0f);
            // Stuck means that speed and velocity ask for movement while the position has not
            // changed since the last step. The goal is then set to the current place and a rest
            // begins, instead of pushing on against a wall.
            const bool stuck = speed >= 0.001f && std::fabs(velocityVec.x) + std::fabs(velocityVec.y) >= 0.01f &&
                               std::fabs(prevPos.y - pos.y) + std::fabs(prevPos.x - pos.x) <= 0.0001f;
            if (stuck) {
                walkVec = velocityVec.Scale(-0.001f);
                moveGoal = pos;
                moveRequest &= ~(kMove | kTurn);
                aiTimer = 1015 + static_cast<uint32_t>(plat::Rand() % 60);
            } else {
                // The product uses the previous position and the unnormalised walkVec, so it falls
                // as the goal nears and turns negative once it is passed. With 2 left before and 1
                // left now it is 2 and the walk goes on; with 1 and 0.5 it is 0.5, and the rest
                // begins.
                const float d = (moveGoal.x - prevPos.x) * walkVec.x + (moveGoal.y - prevPos.y) * walkVec.y;
                if (d >= 0.75f) {
                    walkVec.Normalize3();
                    moveRequest = (moveRequest & ~(kRun | kTurn)) | kMove;
                } else {
                    moveRequest &= ~(kMove | kTurn);
                    aiTimer = 0;
                }
                targetFacing = Bearing(walkVec);
                UpdateFacing();
                running = 0;
            }
        }
        // Sight, one step in ten.
        if (OnPhase(*this, 10) && gm.mapNo != 735 && std::fabs(leaderBearing) <= sightAngle &&
            leaderDistSq < sightRange * sightRange &&
            !((!game || !game->leaderFoe) && pos.DistanceSq3(homePos) > leashRange * leashRange)) {
            // The ray comes last, after the cheap tests. Beyond leashRange from home the focus is
            // not noticed unless leaderFoe is set.
            if (clear(pos.Add(up), pos.Add(leaderOffset).Add(up))) aiState = 4;
        }
        break;
    case 4:
        aiState = 5;
        // Kinds without bit 0x4 still move to state 5, but do nothing there.
        if (kind & 0x4) {
            chaseTrailCount = 0;
            chaseTrail[0] = focusPos;
            aiTimer = detourTimer = 0;
        } else {
            break;
        }
        [[fallthrough]];
    case 5: {
        if (!(kind & 0x4)) break;
        // Lost sight: the pursuit ends after chasePatience steps out of range.
        if (std::fabs(leaderBearing) > chaseAngle || leaderDistSq > chaseRange * chaseRange) {
            // A patience of 60 ends the chase on the 61st step out of range in a row, since one
            // step in range resets the count. The rest of this case still runs once after the
            // state changes.
            if (++lostSightCount > chasePatience) aiState = 2;
        } else {
            lostSightCount = 0;
        }
        // Trail of corners, one test in thirty steps.
        if (chaseTrailCount < 4 && OnPhase(*this, 30)) {
            // The slot at chaseTrailCount is live and holds the focus point of the step before. If
            // the last fixed corner no longer sees the focus but does see that slot, raising the
            // count freezes it as a corner. This has to happen before the live slot is overwritten
            // below.
            const Vector4 origin = chaseTrailCount == 0 ? pos : chaseTrail[chaseTrailCount - 1];
            if (!clear(origin.Add(up), focusPos.Add(up)) && clear(origin.Add(up), chaseTrail[chaseTrailCount]))
                ++chaseTrailCount;
        }
        if (chaseTrailCount < 4) chaseTrail[chaseTrailCount] = focusPos;
        // Wait hook.
        if (waitHook) {
            int held = 0;
            switch (waitHook) {
            case 1: held = AIWaitHook1(); break;
            case 2: held = AIWaitHook2(); break;
            case 3: held = AIWaitHook3(); break;
            case 4: held = AIWaitHook4(); break;
            default: break;
            }
            // A hook that still holds pins both timers at kHeld, so neither aim nor order runs
            // out. Once it lets go, both become 0 and the aim mode and the timed order end in this
            // same step.
            if (held && waitHook >= 1 && waitHook <= 4) {
                aimTimer = aiTimer = kHeld;
            } else {
                aimTimer = aiTimer = 0;
                waitHook = 0;
            }
        }
        // Aim.
        aimActive = 1;
        if (aimMode >= 1 && aimMode <= 3) {
            if (aimModeFresh) {
                aimModeFresh = 1;
                aimFacing = facing;
            }
            if (aimMode != 1) {
                // Mode 2 follows the focus, mode 3 aimVector, and mode 1 keeps its heading. The
                // turn goes the short way and is limited per step: from -3.0 toward 3.0 the
                // wrapped difference is about -0.283, so a limit of 0.1 gives -3.1.
                const float want = aimMode == 2 ? Bearing(focusPos.Sub(pos)) : Bearing(aimVector);
                const float limit = rSpd * turnFactor * timeStep;
                float d = Wrap(want - aimFacing);
                d = d > limit ? limit : (d < -limit ? -limit : d);
                aimFacing += d;
            }
        } else {
            aimFacing = facing;
        }
        if (aimTimer == 0) {
            aimModeFresh = 0;
            if (aimMode == 1 || aimMode == 2) facing = aimFacing;
            aimMode = 0;
            aimTimer = 30;
        } else if (aimTimer < kHeld) {
            --aimTimer;
        }
        // Move order.
        const int order = moveOrder ? moveOrder : defaultMoveOrder;
        float* p = orderParam;
        bool steer = false;
        switch (order) {
        case 1: {
            runChoice();
            moveRequest = (moveRequest | kMove) & ~kTurn;
            // Read before the trail shifts, so a change of corner shows in the heading one step
            // later. With no corner stored, slot 0 is live and this points straight at the focus.
            const float b = Bearing(chaseTrail[0].Sub(pos));
            if (chaseTrailCount > 0) {
                if (pos.DistanceSq3(chaseTrail[chaseTrailCount - 1]) < 0.57f) {
                    for (int i = chaseTrailCount; i <= 2; ++i) chaseTrail[i - 1] = chaseTrail[i];
                    --chaseTrailCount;
                } else if (OnPhase(*this, 5) && clear(pos.Add(up), focusPos.Add(up))) {
                    chaseTrailCount = 0;
                    chaseTrail[0] = focusPos;
                }
            }
            // In orders 1, 4 and 12 moveGoal is a direction of length 1, whereas orders 7, 10 and
            // 11 keep a point in it.
            moveGoal = FacingVector(b);
            targetFacing = Wrap(Bearing(moveGoal));
            if (p[0] > 0.0f && pos.DistanceSq3(focusPos) < p[0] * p[0]) aiTimer = 0;
            if (aiTimer == 0) endOrder();
            steer = true;
            break;
        }
        case 2:
            moveRequest &= ~(kMove | kTurn);
            if (aiTimer == 0) {
                moveOrder = 0;
                return 1;
            }
            break;
        case 3:
            runChoice();
            moveRequest = (moveRequest | kTurn) & ~kMove;
            targetFacing = Wrap(Bearing(focusPos.Sub(pos)));
            // Facing the focus is not enough to stop: the wait motion must be playing, or the
            // current one be past frame 30 or at frame 0, so a turn just begun is not cut off.
            if (std::fabs(Wrap(targetFacing - heading)) < 0.08727f &&
                (GetAnime(0) == aniWait || layers[0].frame > 30.0f || layers[0].frame == 0.0f))
                moveRequest &= ~(kMove | kTurn);
            if (aiTimer == 0) moveOrder = 0;
            break;
        case 4: {
            runChoice();
            moveRequest |= kMove;
            chaseTrailCount = 0;
            const float b = Bearing(focusPos.Sub(pos));
            moveGoal = FacingVector(b);
            targetFacing = kPiCharaction - AngleOf(moveGoal.x, moveGoal.y);
            // While blockedCount stays above 30, a new angle is drawn each step. It does not pile
            // up, because targetFacing is worked out afresh every time.
            if (blockedCount > 30) {
                detourAngle = 2.0f * kPiCharaction * RandomFloat();
                detourTimer = 30 + static_cast<uint32_t>(plat::Rand() % 60);
            }
            if (detourTimer) targetFacing += detourAngle;
            targetFacing = Wrap(targetFacing);
            if (p[0] > 0.0f && pos.DistanceSq3(focusPos) > p[0] * p[0]) aiTimer = 0;
            if (aiTimer == 0) endOrder();
            steer = true;
            break;
        }
        case 5:
        case 6:
            moveRequest = kRun | kMove;
            chaseTrailCount = 0;
            targetFacing = Wrap(Bearing(moveGoal));
            if (aiTimer == 0) {
                const Vector4 v = homePos.Sub(pos);
                const float range = chaseRange * chaseRange;
                const int n = range > 100.0f ? static_cast<int>(range) : 100;
                const int r = plat::Rand() % n;
                // Order 5 always becomes order 6, which heads for home at 1.5 times the speed.
                // Order 6 ends by chance, more likely near home: with chaseRange 20, n is 400, and
                // at 10 from home 299 of the 400 values of r end it. At 20 or more it goes on.
                if (order == 6 && HorizontalSq(v) < static_cast<float>(r)) {
                    aiState = 2;
                    moveOrder = 0;
                    maxSpeed = baseMaxSpeed;
                } else {
                    moveGoal = Vector4(v.x, v.y, v.z, 0.0f);
                    moveOrder = 6;
                    maxSpeed = baseMaxSpeed * 1.5f;
                }
                aiTimer = 30 + static_cast<uint32_t>(plat::Rand() % 30);
                return 1;
            }
            steer = order == 6;
            break;
        case 7:
            runChoice();
            moveRequest |= kMove;
            targetFacing = Wrap(Bearing(moveGoal.Sub(pos)));
            // Arrival is horizontal only and adds 0.75 to the wanted radius: p[0] = 1.25 ends the
            // order within 2 of the goal.
            if (aiTimer == 0 || HorizontalSq(moveGoal.Sub(pos)) < (p[0] + 0.75f) * (p[0] + 0.75f)) {
                endOrder();
                return 1;
            }
            steer = true;
            break;
        case 8:
            moveRequest &= ~(kMove | kTurn);
            // The jump waits until the character has faded out. The bearing to the focus must be
            // taken after SetPosVec, from the new place. With 20 counts left, alpha then rises by
            // 0.05 a step.
            if (alpha <= 0.0f) {
                SetPosVec(moveGoal);
                alphaTarget = 1.0f;
                // A zero timer ends the order this step: the fade-in completes at once.
                alphaStep = aiTimer ? 1.0f / static_cast<float>(aiTimer) : 1.0f;
                if (p[0] != 0.0f) facing = aimFacing = targetFacing = Bearing(focusPos.Sub(Position()));
            }
            if (aiTimer == 0) {
                for (int i = 0; i < 4; ++i) p[i] = 0.0f;
                tintBase = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
                moveOrder = 0;
                return 1;
            }
            break;
        case 9:
            runChoice();
            moveRequest = (moveRequest | kTurn) & ~kMove;
            targetFacing = orderFacing;
            if (std::fabs(Wrap(orderFacing - heading)) < 0.017453f) aiTimer = 0;
            if (targetFacing == facing || aiTimer == 0) {
                moveRequest &= ~(kMove | kTurn);
                moveOrder = 0;
                return 1;
            }
            break;
        case 10:
            // Each visit to step 0 sets the next point of a circle around the focus, at the
            // current distance. p[1] counts degrees and p[0] is a start angle in radians: p[2] = 1
            // moves the point on by 20 degrees. Reaching it, or the landing rule, asks for the
            // next one.
            if (orderStep == 0) {
                orderStep = 1;
                p[1] += p[2] * 20.0f;
                if (p[1] >= 360.0f)
                    p[1] = -360.0f;
                else if (p[1] <= -360.0f)
                    p[1] = 360.0f;
                Vector4 g(0.0f, pos.Distance3(focusPos), 0.0f, 0.0f);
                g.RotateZ(p[1] * 0.0174533f + p[0]);
                moveGoal = g.Add(focusPos);
            } else if (orderStep > 0) {
                ++orderStep;
                if (pos.DistanceSq3(moveGoal) < 0.57f) orderStep = 0;
                if (landing()) orderStep = 0;
            }
            targetFacing = Wrap(Bearing(moveGoal.Sub(pos)));
            if (aiTimer == 0) {
                orderStep = 0;
                endOrder();
            }
            steer = true;
            break;
        case 11: {
            runChoice();
            moveRequest |= kMove;
            const float dist = pos.Distance3(focusPos);
            bool backing = false;
            // With p[0] = 5 and p[1] = 1 the character backs off below 4 and closes in above 6; in
            // between, the last goal and speed stay. The retreat goal mirrors the focus through
            // the own position: from 5, with the focus at 3, it is 7.
            if (dist < p[0] - p[1]) {
                maxSpeed = p[2];
                turnFactor = p[3];
                moveGoal = pos.Scale(2.0f).Sub(focusPos);
                backing = true;
            } else if (dist > p[0] + p[1]) {
                maxSpeed = baseMaxSpeed;
                turnFactor = baseTurnFactor;
                moveGoal = focusPos;
            }
            targetFacing = Wrap(Bearing(moveGoal.Sub(pos)));
            if (aiTimer == 0)
                endOrder();
            else if (backing && aimActive && std::fabs(Wrap(targetFacing + kPiCharaction - facing)) < kPiCharaction / 2.0f)
                facing += kPiCharaction;
            steer = true;
            break;
        }
        case 12: {
            runChoice();
            moveRequest |= kMove;
            chaseTrailCount = 0;
            moveGoal = FacingVector(heading);
            if (blockedCount > 2) targetFacing += detourAngle + 0.5f;
            // Here detourAngle is a side, -1 or 1, so an angle left over from order 4 is replaced.
            // Keeping one side makes the character round an obstacle instead of wavering before
            // it.
            if (detourTimer && (detourAngle == 1.0f || detourAngle == -1.0f)) {
                ++detourTimer;  // holds while the order runs
            } else {
                detourTimer = 90 + static_cast<uint32_t>(plat::Rand() % 300);
                detourAngle = (plat::Rand() % 2 == 0) ? -1.0f : 1.0f;
            }
            targetFacing = Wrap(targetFacing);
            Vector4 probe(0.0f, -8.0f, 16.0f, 0.0f);
            probe.RotateZ(-targetFacing);
            const Vector4 from(pos.x, pos.y, pos.z + 0.5f, 0.0f);
            bool turn = gm.HitCheck(from, probe, nullptr, nullptr, 0x4B, nullptr) != 0;
            if (!turn) {
                Vector4 dir(probe.x, probe.y, 0.0f, 0.0f);
                dir.Normalize3();
                const Vector4 off(leaderOffset.x, leaderOffset.y, 0.0f, 0.0f);
                Vector4 offN = off;
                offN.Normalize3();
                // If the ray meets nothing, the focus itself may be in the way: it counts when it
                // lies less than 8 ahead and within about 37 degrees of the direction walked.
                const float along = Dot3(dir, off);
                turn = along > 0.0f && along < 8.0f && Dot3(dir, offN) > 0.8f;
            }
            if (turn) targetFacing += turnFactor * detourAngle;
            if (activeCount == 0) SetPos(-100000.0f, 0.0f, 0.0f);
            if (aiTimer == 0) {
                moveOrder = 0;
                for (int i = 0; i < 4; ++i) p[i] = 0.0f;
                // Order 4 would otherwise still add the leftover detourAngle to its heading.
                detourTimer = 0;
                maxSpeed = baseMaxSpeed;
                turnFactor = baseTurnFactor;
            }
            steer = true;
            break;
        }
        default: break;
        }
        if (steer) {
            // Walks halfway between the facing and the target, which gives a curve instead of a
            // corner: a difference of 1.0 walks at 0.5. When the half left is under 0.17453, as
            // with 0.3, it takes the target itself.
            const float diff = Wrap(targetFacing - facing);
            float mid = facing + diff * 0.5f;
            if (std::fabs(Wrap(targetFacing - mid)) < 0.17453f) mid = targetFacing;
            walkVec = FacingVector(mid);
            UpdateFacing();
            // Needs the walkVec just set. A timer of 1 lets order 7 run out even if the slowed
            // walk stops short of its radius.
            if (order == 7 && landing()) aiTimer = 1;
        }
        break;
    }
    case 6: break;
    case 7: ChantStep(); break;
    case 8:
        // Spends this step on the reset, so pursuit resumes on the next with a zero timer and the
        // default order.
        aiState = 5;
        moveOrder = 0;
        aiTimer = 0;
        break;
    default: break;
    }

    // 5. Locomotion motion, unless an own script moves the character.
    const uint32_t fieldFlags = game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
    if (ownScriptKey < 0 && !(fieldFlags & 0x2)) {
        running = (moveRequest & kRun) ? 1 : 0;
        int motion = aniWait;
        if (moveRequest & kMove) {
            motion = running ? aniRun : aniWalk;
        } else if (moveRequest & kTurn) {
            const float d = Wrap(targetFacing - (aimActive ? aimFacing : facing));
            motion = d > 0.0f ? aniRotateR : (d < 0.0f ? aniRotateL : aniRun);
        }
        RequestAnime(motion, -1, 1);
        const int now = GetAnime(0);
        const bool locomotion =
            now == aniRun || now == aniWalk || now == aniWait || now == aniRotateR || now == aniRotateL;
        const SAnimeSet* data = GetAnimeData(0);
        const bool attack = data && std::strncmp(data->name, "ANI_ATK", 7) == 0;
        // The motion is read back after the request, since another may still be playing. Unless
        // that is an attack, locomotion or an extra move motion, walking and turning are
        // cancelled, or the character would slide through it.
        if (!attack && !locomotion && !IsExtraMoveAnime()) {
            walkVec = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
            targetFacing = facing;
        }
    }

    // 6. The own script runs until it yields.
    while (ownScriptKey >= 0 && ownScriptMem && ownScriptCursor) {
        // The conditions are tested again after each command, so a script that clears its own key,
        // memory or cursor also ends the loop.
        ownScriptCursor = StepScript(ownScriptCursor, ownScriptMem, &ownScript, this, 0);
        if (!ownScript.goOn) break;
    }
    prevAiState = aiState;
    return 1;
}

// What a chant does is given nowhere: the step ends it at once, back to
// pursuit (state 8).
void CCharMgr::ChantStep() { aiState = 8; }
