// The companion logic of party members the player does not steer: following
// the leader's trail, fights, pick-ups, field objects and skill casts, the
// warp back to the leader, the regeneration step every member runs, and the
// monsters' water-surface test. Runs on the workers under the member's lock.
#include <algorithm>
#include <cmath>

#include "actor/charatari.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/effectseams.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/groupobjects.h"
#include "field/map/fieldobj.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {

constexpr float kPiCompanionai = 3.14159265f;

// A facing lies half a turn from the angle of the direction walked. Comparing a facing with
// AngleOf directly would turn the member backwards.
float HeadingOf(float x, float y) { return WrapPi(AngleOf(x, y) + kPiCompanionai); }
Vector4 NodeWorldPos(const CObj* n) { return Vector4(n->m_world.m[12], n->m_world.m[13], n->m_world.m[14], 0.0f); }
Vector4 Up(const Vector4& p, float h) { return Vector4(p.x, p.y, p.z + h, 0.0f); }
bool IsMonsterChar(const CCharMgr* c) { return c && c->kind == 4; }
// A character placed this far out counts as off the field, and FightEnemy gives it up as a target.
bool Parked(CCharMgr* c) { return c->SharedPosition().x < -50000.0f; }  // c moves on its own worker

uint32_t Frame() {
    const CGame* g = ArrangeGame();
    // Without a game the count stays 0, so the tests made on every fourth step then run on each
    // step.
    return g ? g->stepCounter : 0;
}
bool BossFight() {
    const CGame* g = ArrangeGame();
    return g && g->currentBoss;
}
CCharMgr* Leader() {
    const CGame* g = ArrangeGame();
    return g ? g->leader : nullptr;
}
CPlayer* AsPlayerCompanionai(CCharMgr* c) { return dynamic_cast<CPlayer*>(c); }

// A map hit between the two points: the line of sight is blocked.
bool Blocked(const Vector4& from, const Vector4& to, uint32_t mask) {
    // HitCheck takes a start and a displacement, not two end points, hence the subtraction.
    return CurrentGameMain().HitCheck(from, to.Sub(from), nullptr, nullptr, mask, nullptr) != 0;
}

// Every hit entry of the target is on and targetable (entries read under the
// hit-list lock).
bool EntriesLive(const CCharMgr* t) {
    HitListReadGuard g;
    for (int i = 0; i < t->ataCount; ++i) {
        const CharAtari* e = t->ataList ? t->ataList[i] : nullptr;
        // Empty places are skipped, so a target with no entries at all passes as live.
        if (!e) continue;
        const uint32_t f = e->Flags();
        if (!(f & ATA_ON) || !(f & ATA_TARGET) || (f & ATA_NOTARGET)) return false;
    }
    return true;
}

// The point to aim at: the first body entry of the target that is on, with
// its radius. False when the target has none.
bool EntryAim(const CCharMgr* t, Vector4* aim, float* r) {
    HitListReadGuard g;
    for (int i = 0; i < t->ataCount; ++i) {
        const CharAtari* e = t->ataList ? t->ataList[i] : nullptr;
        const CObj* n = e ? e->node : nullptr;
        // An entry counts only when both its node and its own ATA_ON flag are on.
        if (!n || !(n->m_flags & 0x100) || !(e->Flags() & ATA_ON)) continue;
        if (n->m_flags & 0xC00) {
            *aim = NodeWorldPos(n);
            *r = n->m_bsphere.w * 0.578f;
            return true;
        }
        if (n->m_flags & 0x200) {
            const Vector4 ext = n->m_bbox.max.Sub(n->m_bbox.min);
            *aim = NodeWorldPos(n).Add(ext.Scale(0.5f));
            // The radius is half the longest edge: a box of 2 by 4 by 6 gives 3.
            aim->w = 0.0f;
            *r = 0.5f * std::max(std::max(ext.x, ext.y), ext.z);
            return true;
        }
    }
    return false;
}

// How far (squared) a companion may stray from the leader for an item or an
// object: 18 units at the camera's base distance of 14, scaled with it.
float LeashSq(GameMain& gm) {
    // A camera at 14 gives 18 units, or 324 squared; at 28 it gives 36 units, or 1296. Without a
    // camera the base distance is used.
    const float r = (gm.camera ? gm.camera->DistanceUnderLock() : 14.0f) * 18.0f / 14.0f;
    return r * r;
}

// The active party slot of the member, -1 none.
int ActiveSlotOf(const CCharMgr* c) {
    const CGame* g = ArrangeGame();
    if (!g) return -1;
    for (int k = 0; k < 4; ++k)
        if (g->activeParty[k] == c) return k;
    return -1;
}

}  // namespace

// The mask of this logic's sight and sphere tests: 0x457, without bit 0x2
// while passing through (0x1000 or layer flag 0x800000), without 0x400 for a
// negative size class or a party member on map 736.
uint32_t CPlayer::SightMask() {
    uint32_t m = ((condFlags & 0x1000u) || (GetLayerFlags() & 0x800000u)) ? 0x455u : 0x457u;
    if (sizeClass < 0 || ((kind & 1) && CurrentGameMain().mapNo == 736)) m &= ~0x400u;
    return m;
}

// A squared distance: 196 is 14 units, the same reach FindPartyTarget is given unsquared. A boss
// fight widens it.
float CPlayer::ReachSq() { return BossFight() ? 9999.0f : 196.0f; }

void CPlayer::StandardDisengage() {
    if (aiMode == 0 || aiMode == 1) return;
    // The limit of 16 units lies beyond the 14 at which a fight may start, so a member at the edge
    // does not drop in and out. A running attack is not cut short.
    if (leaderDistSq > (BossFight() ? 9999.0f : 256.0f) && !attackFlag) aiMode = 0;
}

// Only resets the scale; the callers raise attackFlag themselves to start the swing.
void CPlayer::StartBasicAttack() { chargeAttackScale = 1.0f; }

// Looks for a monster and enters mode 2 when one is found. A nonzero force skips the wait between
// searches and the companionActive test, but not the refusals at the top or the HP roll.
void CPlayer::FindEnemyTarget(int force) {
    GameMain& gm = CurrentGameMain();
    const CGame* game = ArrangeGame();
    if (gm.GetFlag(409) || EffectiveHP() < 2.0f || (game && game->partyTactics == 1) || orderFlag) return;
    // A member already engaged keeps its monster and returns to the fight without a new search or
    // roll.
    if (IsMonsterChar(lockTarget) && engageCount >= 1) {
        aiMode = 2;
        return;
    }
    if (aiMode == 1 || aiMode == 2) return;
    if (!force) {
        // Unforced searches run at ticks 10, 20, 30 and so on. FightEnemy zeroes the count, so a
        // fresh wait follows a fight.
        if (aiTicks < 10 || aiTicks % 10 != 0) return;
        if (aiMode == 0 && !companionActive) return;
    }
    if (aiMode == 0) {
        const float maxHp = GetStatus(1);
        const float ratio = maxHp > 0.0f ? std::max(0.0f, GetStatus(2) / maxHp) : 0.0f;
        // The chance falls with HP and depends on whether the leader attacked lately. At one
        // sixteenth of full HP the root gives 0.5, so the roll passes about 5000 times in 10000
        // with the leader attacking, and about 5 otherwise.
        const float base = gm.leaderAttackTimer.load(std::memory_order_relaxed) > 0 ? 10000.0f : 10.0f;
        const int p = RoundToInt(base * std::pow(ratio, 0.25f));
        if (plat::Rand() % 10000 > p) return;
    }
    if (!(leaderDistSq < ReachSq())) return;
    CCharMgr* t = gm.FindPartyTarget(this, BossFight() ? 9999.0f : 14.0f, 4, 0, 1);
    if (!t) return;
    // The voice line needs a monster of size class 2 that is above 95% HP, and no recent enemy, so
    // it does not repeat within a running fight.
    if (!recentEnemy && IsMonsterChar(t) && t->sizeClass == 2) {
        const float m = t->GetStatus(1);
        if (m > 0.0f && t->GetStatus(2) / m > 0.95f) gm.PlayPartyVoice(typeCode - 1, 3);
    }
    lockTarget = t;
    aiMode = 2;
    // FightEnemy ends a fight whose engageCount and orderFlag are both zero, so the count must be
    // set along with the mode.
    engageCount = 1;
}

// Picks a skill and a target and enters mode 14; the cast itself is made later by SteerToTarget.
// Returns 1 when that is set up, and 0 with the mode unchanged otherwise.
int CPlayer::TrySkillUse(int flags, int costLimit) {
    if (hp < 2.0f) return 0;
    GameMain& gm = CurrentGameMain();
    CCharMgr* leader = Leader();
    bool leaderLed = false;
    // Bit 2 marks a request (a script or another member's skill): no roll.
    if (!(flags & 2)) {
        // A leader with this layer flag and a monster locked lets the member skip the roll.
        // Otherwise an unrequested call goes on 50 times in 10000.
        if (leader && (leader->GetLayerFlags() & 0x80000) && IsMonsterChar(leader->lockTarget))
            leaderLed = true;
        else if (plat::Rand() % 10000 < 9950)
            return 0;
    }
    const int party = PartyIndexFromType(typeCode);
    int candidates[13];
    int n = 0;
    // At most 16 entries are read, and the bound of 13 keeps writes inside candidates.
    for (int i = 0; i < std::min(gm.skillCandidateCount, 16) && n < 13; ++i) {
        const SkillCandidate& c = gm.skillCandidates[i];
        // The limit is in hundredths of a cost: 100 admits a cost of 1 but not 2.
        if (c.key <= 0 || c.cost * 100 > costLimit) continue;
        const int slot = gm.FindPartySkillSlot(party, c.key);
        if (slot < 0 || gm.GetPartySkillLevel(party, slot) <= 0) continue;
        candidates[n++] = c.key;
    }
    if (n == 0) return 0;
    const int id = candidates[plat::Rand() % n];
    const auto* record = static_cast<const SkillRecord*>(gm.FindSkill(id));
    if (!record) return 0;
    if (!lockTarget) {
        // A target already locked is kept. Otherwise the leader's target is taken when the
        // leader's state prompted the cast, and the nearest one in reach when not.
        if (leaderLed && leader->lockTarget && leader->lockTarget->kind)
            lockTarget = leader->lockTarget;
        else
            lockTarget = gm.FindNearestTarget(this, ReachSq(), 4);
        if (!lockTarget) return 0;
    }
    skillTimer = 0.0f;
    castSkill = gm.GetPartySkillForm(party, gm.FindPartySkillSlot(party, id));
    aiMode = 14;
    skillTimeLimit = 100;
    const float range = static_cast<float>(record->value);
    // Ranges are compared squared, and attackRangeFar is squared already: a skill value of 5 gives
    // 25, raised to the normal attack range if that is larger.
    skillRangeSq = std::max(range * range, attackRangeFar);
    return 1;
}

// One step of a companion: it advances the trail, runs the mode's own step, follows the leader in
// mode 0, does the upkeep and picks the motion. With passive set the member still follows, but
// turns at a fifth of the rate, is capped in speed and neither warps nor hops.
void CPlayer::RunCompanionAI(int passive) {
    GameMain& gm = CurrentGameMain();
    const CGame* game = ArrangeGame();
    CCharMgr* leader = Leader();
    const uint32_t mask = SightMask();
    Vector4 P = Position();
    Vector4 H = trail.point;

    // Trail advance: the head is passed or the next point is in plain reach.
    {
        const Vector4 moved = P.Sub(prevPos), ahead = H.Sub(prevPos);
        // A dot product of zero or less means the last move did not go toward the head; standing
        // still counts too.
        const float dot = moved.x * ahead.x + moved.y * ahead.y + moved.z * ahead.z;
        const float d0 = P.DistanceSq2(H);
        if (dot <= 0.0f && d0 < 1.0f && trail.next) {
            const Vector4 raised = Up(P, 1.0f);
            const Vector4 next = trail.next->point;
            // Within half a unit the head counts as reached without further tests. Farther out,
            // the next point needs a clear line and a body sweep without a hit.
            bool advance = d0 < 0.25f;
            if (!advance && !Blocked(raised, next, mask)) {
                const Vector4 off = next.Sub(P);
                advance = CollideBodies(0x20, 1, &off, 15, 0, 0, 0) == 0;
            }
            if (advance) {
                trail.Advance();
                // H is a copy, so it must be read again after the trail moves on, or the rest of
                // the step would steer to the old head.
                H = trail.point;
            }
        }
    }

    // The engaged modes' steps; a fight or approach that ends here falls back
    // to following in the same step; a cast asked for below starts next step.
    switch (aiMode) {
        case 2: FightEnemy(); break;
        case 11: ApproachPickup(); break;
        case 12: ApproachObjectTarget(); break;
        case 14: SteerToTarget(); break;
        default: break;
    }

    // A skill asked for by another member or a script.
    if ((aiMode == 0 || aiMode == 5 || aiMode == 6 || aiMode == 8 || aiMode == 10) && skillRequest) {
        // The request doubles as the cost limit. It is cleared before the attempt, so a failed one
        // is not repeated on the next step.
        const int request = skillRequest;
        skillRequest = 0;
        // The search overwrites the lock, so the old target is kept to be put back when no cast
        // comes of it.
        CCharMgr* old = lockTarget;
        lockTarget = gm.FindPartyTarget(this, BossFight() ? 9999.0f : 14.0f, 4, 0, 1);
        if (lockTarget && TrySkillUse(3, request))
            engageCount = std::max<int8_t>(engageCount, 3);
        else
            lockTarget = old;
    }

    bool warped = false;
    if (aiMode == 0 && TryClassAction() == 0) {
        const float g = gm.partyScale;
        // A party scale of 1 gives 1, and 0.5 gives 0.75 cubed, about 0.42, so smaller parties
        // keep closer together.
        float F = std::pow(1.0f - (1.0f - g) * (1.0f - g), 3.0f);
        float K = 2.0f;
        if (game && game->partyTactics == 1) {
            F *= 0.2f;
            K = 0.25f;
        }
        const Vector4 G = GetFollowGoal();
        const CPlayer* lp = AsPlayerCompanionai(leader);
        const int leaderDashE = lp ? lp->aniParty[11] : -1;
        // The id test matters: without it an unset dash motion of -1 would match a leader with no
        // motion playing.
        const bool calm = gm.dashMeter < 150.0f && !(leader && leader->layers[0].curAnime == leaderDashE && leaderDashE >= 0);
        float d, dGH;
        if (calm) {
            // All these distances are squared, and the largest one governs. While calm the height
            // counts less and the member's own distance to the goal is included; in a dash it is
            // left out.
            const float dPG = P.DistanceSqScaledZ(G, 0.25f), dPH = P.DistanceSqScaledZ(H, 0.25f);
            dGH = G.DistanceSqScaledZ(H, 0.25f);
            d = std::max(std::max(dPG, dPH), dGH);
        } else {
            const float dPH = P.DistanceSq3(H);
            dGH = G.DistanceSq3(H);
            d = std::max(dPH, dGH);
        }
        const bool goalOnHead = dGH < 0.01f;
        // At a factor of 1 this is about 3.5 units. Inside it the speed limit fades by a tenth per
        // step until the member stops, and companionActive lets FindEnemyTarget search while
        // following.
        if (d < 12.0f * F) {
            maxSpeed *= 0.9f;
            if (maxSpeed < 0.01f) walkVec = Vector4();
            companionActive = 1;
        } else {
            walkVec = Vector4(H.x - P.x, H.y - P.y, 0.0f, 0.0f);
            walkVec.Normalize3();
            // When the trail head is the goal itself, the member veers 20 degrees to its own side.
            // The original direction comes back if a sphere one collision radius ahead would touch
            // the map.
            if (!passive && goalOnHead && std::fabs(walkVec.x) + std::fabs(walkVec.y) >= 0.001f) {
                const Vector4 kept = walkVec;
                walkVec.RotateZ(stepBackSide ? 0.34907f : -0.34907f);
                const Vector4 probe(P.x + collR * walkVec.x, P.y + collR * walkVec.y,
                                    P.z + collR * (2.0f * collR + 1.0f), 0.0f);
                if (gm.HitTestMap(probe, collR + 0.01f, nullptr, mask, nullptr, nullptr)) walkVec = kept;
            }
            const float turn = turnFactor;
            // UpdateFacing reads turnFactor, so it is lowered for this one call and restored right
            // after.
            if (passive) turnFactor *= 0.2f;
            UpdateFacing();
            turnFactor = turn;
        }
        // Speed: catch up when far behind, ease off near the goal.
        const float s = 10.0f * K;
        // With K at 2 and F at 1, catching up starts at a squared distance of 50. There r is 15,
        // adding 15/40 of the extra speed; from 100 on r is 40 and adds all of it. The limit moves
        // a tenth of the way per step, which avoids jumps.
        if (d >= 2.5f * s * F) {
            const float leaderBase = followTarget ? followTarget->baseMaxSpeed : baseMaxSpeed;
            const float extra = std::max(0.0f, 3.0f * leaderBase - baseMaxSpeed);
            const float r = std::min(40.0f, (d - s) * 10.0f / s);
            maxSpeed = 0.9f * maxSpeed + 0.1f * (r * extra * 0.025f + walkMul * baseMaxSpeed);
        } else {
            // The wanted speed shrinks with the squared distance: at d equal to s it is full
            // walking speed, at half of s half of that.
            maxSpeed = 0.9f * maxSpeed + 0.1f * d * baseMaxSpeed * walkMul / s;
            if (speed > maxSpeed) speed = 0.5f * (speed + maxSpeed);
        }
        if (!passive) {
            // The member must have been 20 units or more away until the timer reached 60. The test
            // comes before this step's time is added.
            if (warpTimer >= 60.0f && leaderDistSq >= (BossFight() ? 9999.0f : 400.0f)) {
                WarpToLeader();
                warped = true;
            } else if (leader) {
                const Vector4 L = leader->Position();
                const bool hopCase = (!onGround && P.z <= L.z + 0.1f) ||
                                     ((condFlags & 0x08000000u) && (leader->condFlags & 0x08000000u));
                const int cur = layers[0].curAnime;
                // A hop needs a point outside the event boxes, a member that is not swimming or
                // falling fast, and a walk or run motion. The motion test also stops a new hop
                // while the step motion plays.
                if (hopCase && CurrentGameMain().evBox.FindAt(P, 0.0f, -1, 0) == -1 && !(condFlags & 0x80000u) &&
                    vertSpeed >= -0.5f && cur >= 0 && (cur == aniWalk || cur == aniRun)) {
                    onGround = 1;
                    Bounce(0.05f);
                    stepChain = 1;
                    stepChainTimer = 1.0f;
                    SetAnimeByName("ANI_STEP_F", -1, 1);
                    // All three headings are set to the current one, so no turn is left pending
                    // when the hop starts.
                    targetFacing = steerHeading = facing;
                    stateFlags |= 0x400u;
                    layers[0].layerFlags |= 0x400u;
                    layers[1].layerFlags |= 0x400u;
                }
            }
            // Time spent out of reach counts toward the warp; back in reach it starts over.
            if (!warped) warpTimer = leaderDistSq >= (BossFight() ? 9999.0f : 400.0f) ? warpTimer + timeStep : 0.0f;
        } else {
            maxSpeed = std::min(maxSpeed, 1.3f * baseMaxSpeed);
            // A passive member does not warp, so it stands still once 20 units away.
            if (leaderDistSq >= 400.0f) maxSpeed = 0.0f;
        }
    }

    // Upkeep.
    if (aiMode != 2) {
        if (!attackFlag && !gm.GetFlag(409)) skillCooldown -= timeStep;
        // Mode 14 keeps the count, so an engagement outlasts the approach to a cast.
        if (aiMode != 14) engageCount = 0;
    }
    // A cast cannot go on without its target. With castSkill at 0, SteerToTarget leaves mode 14 on
    // its next call.
    if (!lockTarget) {
        orderFlag = 0;
        castSkill = 0;
        skillTimer = 0.0f;
        skillTimeLimit = 0;
    }
    FollowLeader();
    if (stepBackWait > 0) --stepBackWait;
    if (stepBackWait <= 0) {
        const int slot = ActiveSlotOf(this);
        // Party slots 1 and 2 hold fixed, opposite sides; others draw one at random. The choice
        // stands for 60 to 119 steps.
        stepBackSide = slot == 1 ? 0 : slot == 2 ? 1 : (plat::Rand() & 1);
        stepBackWait = 60 + plat::Rand() % 60;
    }
    if (EffectiveHP() >= 1.0f && !IsLeader() && !attackFlag && stuckPush > 0) {
        // Each comparison adds 1 when true, so a large push drains faster: 110 loses 4 per step,
        // 80 loses 2 and 50 loses 1.
        stuckPush -= 1 + (stuckPush > 100) + (stuckPush > 85) + (stuckPush > 70);
    } else {
        stuckFlag = 0;
        stuckPush = 0;
    }
    if (!passive && stuckFlag) {
        const float a = static_cast<float>(std::max(30, std::min(stuckPush, 115) - 30));
        // The detour grows with the push: 60 gives a = 30 and 10 degrees, while 115 or more gives
        // a = 85 and about 46 degrees. The two formulas meet at a = 60 with 20 degrees, so the
        // path does not jerk there.
        float theta = a < 60.0f ? a / 30.0f * 0.17453f : ((a - 60.0f) * 0.0043633f + 0.17453f) * a / 30.0f;
        if (stepBackSide == 0) theta = -theta;
        walkVec.RotateZ(theta);
    }
    // WarpToLeader has set the wait motion, which the choices below could replace at once.
    if (warped) return;

    // Motions.
    if (aiMode == 2 && attackFlag) return;
    const int cur = layers[0].curAnime;
    const int swimS = aniParty[12], swimL = aniParty[13], swimStep = aniParty[14];
    const int swimAtk = aniParty[15], swimTameAtk = aniParty[16];
    const int dashS = aniParty[9], dashL = aniParty[10], dashE = aniParty[11];
    const int slide = aniParty[19], slideL = aniParty[20], slideR = aniParty[21];
    // Unset motion ids are negative and must not match a layer that plays nothing.
    auto is = [&](int id) { return id >= 0 && cur == id; };
    const bool moving = maxSpeed != 0.0f && std::fabs(walkVec.x) + std::fabs(walkVec.y) >= 0.01f;
    if (cur < 0 || conditionTimers[12] > 0.0f) {
        RequestAnime(aniWait, -1, 1);
        return;
    }
    if (condFlags & 0x80000u) {
        // The swim step and attacks play to their end; restarting the stroke here would cut them
        // off.
        if (is(swimStep) || is(swimAtk) || is(swimTameAtk)) return;
        const int want = moving ? swimL : swimS;
        if (!is(want)) SetAnime(want, -1, 1);
        return;
    }
    // The member has left the water with a swim motion still playing, so the closing motion comes
    // before the land motions.
    if (is(swimS) || is(swimL) || is(swimStep)) {
        SetAnimeByName("ANI_SWIM_E", -1, 1);
        return;
    }
    if (sliding) {
        const float wanted = moving ? HeadingOf(walkVec.x, walkVec.y) : facing;
        const float diff = WrapPi(wanted - facing);
        // The side slides need a wanted turn of more than 20 degrees; below that the straight
        // slide is kept.
        const int want = diff > 0.34907f ? slideR : diff < -0.34907f ? slideL : slide;
        if (!is(want)) RequestAnime(want, -1, 1);
        return;
    }
    if ((is(slide) || is(slideL) || is(slideR)) && cur != aniWait) {
        targetFacing = facing;
        SetAnimeByName("ANI_SLIDE_END", -1, 1);
        return;
    }
    // There is no return here: the dash choice below may still replace the jump, and the ground
    // motions are held back further on.
    if (!onGround && !attackFlag) {
        RequestAnime(aniJump, 1, 1);
        RequestAnime(aniJump, 0, 1);
    }
    const bool dashing = is(dashS) || is(dashL) || is(dashE);
    if (gm.mapNo == 740 && (gm.dashMeter >= 75.0f || dashing) && moving && leader) {
        const CPlayer* lp = AsPlayerCompanionai(leader);
        const int lDashE = lp ? lp->aniParty[11] : -1;
        const int lcur = leader->layers[0].curAnime;
        int want;
        // The cases run by priority: an unfinished dash end is kept, a standing leader ends the
        // dash, a slow member runs up first, and at full speed the dash starts. Once started it
        // keeps its motion and spawns effects every eighth and fourth step.
        if (is(dashE) && (GetLayerFlags() & 0x40)) {
            want = dashE;
        } else if (lcur == leader->aniWait ||
                   std::fabs(leader->stepDelta.x) + std::fabs(leader->stepDelta.y) < 0.1f) {
            want = dashE;
        } else if (speed < baseMaxSpeed) {
            want = (lDashE >= 0 && lcur == lDashE) ? dashE : aniRun;
        } else if (!is(dashS) && !is(dashL)) {
            want = dashS;
        } else {
            want = cur;
            if (gm.dashMeter >= 150.0f) {
                const uint32_t f = Frame();
                if ((f & 7) == 0) gm.SpawnEffect(100060, P, Vector4(), nullptr, this, &timeStep, 0);
                if ((f & 3) == 0) gm.SpawnEffect(100065, P, Vector4(), nullptr, this, &timeStep, 0);
            }
        }
        RequestAnime(want, -1, 1);
        return;
    }
    // The dash conditions no longer hold, so the dash goes through its end motion before walking
    // or waiting.
    if (is(dashS) || is(dashL)) {
        RequestAnime(dashE, -1, 1);
        return;
    }
    if (!onGround) return;
    const int steps = layers[0].stepsInAnime;
    if (moving) {
        const int want = maxSpeed >= 0.5f * baseMaxSpeed ? aniRun : aniWalk;
        if (cur == want) return;
        // A gait just begun is held for more than 5 steps, or a speed hovering around the
        // threshold would flip the motion back and forth.
        if ((cur == aniWalk || cur == aniRun) && steps <= 5) return;
        RequestAnime(want, -1, 1);
        layers[0].stepsInAnime = 0;
        return;
    }
    if ((cur == aniWalk || cur == aniRun || is(dashS) || is(dashL)) && steps > 5) {
        RequestAnime(aniWait, -1, 1);
        layers[0].stepsInAnime = 0;
    } else if (cur == aniWait && layerNode[1] && (layers[1].curAnime == aniWalk || layers[1].curAnime == aniRun)) {
        // The lower layer already waits; this brings the second layer out of its walk or run.
        RequestAnime(aniWait, 1, 1);
        layers[1].stepsInAnime = 0;
    }
}

// One step of mode 2: it checks the target, steers into the attack band, then tries a skill or a
// swing. Returns 0 when the fight is off and 1 otherwise, including the step in which a blocked
// view ends it.
int CPlayer::FightEnemy() {
    GameMain& gm = CurrentGameMain();
    CCharMgr* leader = Leader();
    aiTicks = 0;
    auto endFight = [&] {
        aiMode = 0;
        lockTarget = nullptr;
        engageCount = 0;
        maxSpeed = walkMul * baseMaxSpeed;
    };
    {
        CCharMgr* t = lockTarget;
        // A dead, parked or missing target, low HP or a spent engagement ends the fight. The
        // forced search then may lock a new monster in the same step, and the code below goes on
        // with it.
        if (EffectiveHP() < 2.0f || (!engageCount && !orderFlag) || !IsMonsterChar(t) || t->EffectiveHP() < 1.0f ||
            Parked(t)) {
            endFight();
            FindEnemyTarget(1);
        }
    }
    if (!IsMonsterChar(lockTarget)) {
        recentEnemy = nullptr;
        recentEnemyTimer = 0.0f;
        return 0;
    }
    // The target cannot be hit for now. FindEnemyTarget puts mode 2 back at once while engageCount
    // is at least 1 and nothing forbids fighting, so such a target is usually kept.
    if ((lockTarget->condFlags & 0x2000u) || !lockTarget->activeCount || !EntriesLive(lockTarget)) {
        aiMode = 0;
        FindEnemyTarget(0);
        if (aiMode == 0) return 0;
    }
    maxSpeed = baseMaxSpeed;
    companionActive = 0;
    // The ranges are squared, and so is their middle: 4 and 16 give 10, not the square of the
    // middle distance.
    const float nearSq = attackRangeNear, farSq = attackRangeFar, mid = 0.5f * (nearSq + farSq);
    if (attackFlag) return 1;

    Vector4 aim;
    float r = 0.0f;
    CCharMgr* leaderTarget = leader ? leader->lockTarget : nullptr;
    // With no body entry to aim at, the leader's target is tried next, by its entry and then by
    // its plain position. A target the leader does not share is given up.
    if (!EntryAim(lockTarget, &aim, &r)) {
        if (lockTarget == leaderTarget) {
            aim = lockTarget->SharedPosition();
            r = 0.0f;
        } else if (leaderTarget && leaderTarget->kind && EntryAim(leaderTarget, &aim, &r)) {
            lockTarget = leaderTarget;
        } else if (leaderTarget && leaderTarget->kind) {
            lockTarget = leaderTarget;
            aim = lockTarget->SharedPosition();
            r = 0.0f;
        } else {
            endFight();
            return 0;
        }
    }
    const Vector4 P = Position();
    Vector4 v(aim.x - P.x, aim.y - P.y, 0.0f, 0.0f);
    // The gap is the squared distance less the squared radius: 5 units away with a radius of 3
    // gives 16. It goes negative inside the radius, which counts as too near.
    const float gap = v.LengthSq3() - r * r;
    v.Normalize3();
    // Too near, the member walks away from the target. The heading is taken from this vector, so
    // it faces away as well.
    if (gap < nearSq) v = v.Scale(-1.0f);
    walkVec = v;
    const float wanted = HeadingOf(v.x, v.y);
    targetFacing = wanted;
    const float limit = rSpd * turnFactor * timeStep;
    const float turn = std::clamp(WrapPi(wanted - facing), -limit, limit);
    // The turn is limited per step and then damped, more strongly in the near half of the band and
    // closer.
    facing = WrapPi(facing + turn * (gap < mid ? 0.1f : 0.5f));
    UpdateFacing();
    // In the far half of the band the rest of the angle is halved again, without the limit.
    if (gap >= mid && gap < farSq) facing = WrapPi(facing + 0.5f * WrapPi(wanted - facing));

    // The cooldown must fall below 1 before a skill is tried. The flags lack bit 2, so the attempt
    // still has to pass the roll.
    if (skillCooldown >= 1.0f) {
        skillCooldown -= timeStep;
    } else if (TrySkillUse(1, 100)) {
        facing = targetFacing = wanted;
        if (engageCount > 0) --engageCount;
        return 1;
    }
    if (gap >= nearSq && gap < farSq) {
        NotifyEvent(0);
        StartBasicAttack();
        facing = targetFacing = wanted;
        attackFlag = 1;
        // With no leader attack lately the engagement is spent on this swing: the next step's
        // opening check ends it unless an order holds it.
        if (gm.leaderAttackTimer.load(std::memory_order_relaxed) <= 0) engageCount = 0;
        return 1;
    }
    if ((Frame() & 3) == 0) {
        // The line of sight is tested on every fourth step. A target shared with the leader is
        // kept even when hidden.
        if (Blocked(Up(P, 5.0f), lockTarget->SharedPosition(), 3) && lockTarget != leaderTarget) {
            endFight();
            return 1;
        }
        if (AvoidHazardAhead(10.0f, 2.0f)) endFight();
    }
    return 1;
}

// The step of mode 14: it walks into skill range, turns to the target and casts. Each way out sets
// castSkill to 0, and the following call leaves the mode.
void CPlayer::SteerToTarget() {
    if (castSkill < 1 || EffectiveHP() < 2.0f) {
        aiMode = 0;
        lockTarget = nullptr;
        castSkill = 0;
        return;
    }
    if (!lockTarget || !IsValidAttackTarget(lockTarget)) {
        lockTarget = nullptr;
        castSkill = 0;
    } else {
        maxSpeed = baseMaxSpeed;
        if (!attackFlag) {
            Vector4 aim;
            float r = 0.0f;
            if (!EntryAim(lockTarget, &aim, &r)) aim = lockTarget->SharedPosition();
            const Vector4 P = Position();
            Vector4 v(aim.x - P.x, aim.y - P.y, 0.0f, 0.0f);
            const float gap = v.LengthSq3() - r * r;
            v.Normalize3();
            if (gap < attackRangeNear) v = v.Scale(-1.0f);
            const float wanted = HeadingOf(v.x, v.y);
            targetFacing = wanted;
            const float limit = rSpd * turnFactor * timeStep;
            facing = WrapPi(facing + 0.5f * std::clamp(WrapPi(wanted - facing), -limit, limit));
            // Out of range the member walks on. In range it stops and turns instead, even where
            // walkVec would have led it away from a near target.
            if (gap >= skillRangeSq) {
                walkVec = v;
                UpdateFacing();
                if ((Frame() & 3) == 0 && Blocked(Up(P, 5.0f), lockTarget->Position(), 3)) {
                    lockTarget = nullptr;
                    castSkill = 0;
                } else if ((Frame() & 3) == 0 && AvoidHazardAhead(10.0f, 2.0f)) {
                    lockTarget = nullptr;
                    castSkill = 0;
                }
            } else {
                walkVec = Vector4();
                facing = WrapPi(facing + 0.5f * WrapPi(wanted - facing));
                // The cast waits until the heading is within 30 degrees; then the facing snaps to
                // the target, so the skill starts straight at it.
                if (std::fabs(WrapPi(wanted - facing)) < 0.5236f) {
                    facing = targetFacing = wanted;
                    UseSkill(castSkill, nullptr);
                    // Cleared after the call, so the skill is cast once and the next step leaves
                    // the mode.
                    castSkill = 0;
                }
            }
        }
    }
    if (!attackFlag) {
        // The time limit runs only outside an attack. It gives up on a target that cannot be
        // reached.
        skillTimer += timeStep;
        if (skillTimer > static_cast<float>(skillTimeLimit)) castSkill = 0;
    }
}

void CPlayer::ApproachPickup() {
    GameMain& gm = CurrentGameMain();
    // Dropped items are no characters: the search keeps them apart from the lock.
    CArrangeBase* t = pickupTarget;
    // In mode 11 the item is dropped once the leader is farther away than the leash, so it does
    // not pull the member off.
    bool ok = t && (t->kind & 0xF0000u) && !(aiMode == 11 && leaderDistSq2 > LeashSq(gm));
    const Vector4 P = Position();
    // The item falls and bounces on its own worker: its published position.
    if (ok && (Frame() & 3) == 0) ok = !Blocked(Up(P, 5.0f), t->SharedPosition(), 3);
    if (!ok) {
        engageCount = 0;
        lockTarget = nullptr;
        pickupTarget = nullptr;
        aiMode = 0;
        maxSpeed = walkMul * baseMaxSpeed;
        return;
    }
    const Vector4 T = t->SharedPosition();
    walkVec = Vector4(T.x - P.x, T.y - P.y, 0.0f, 0.0f);
    walkVec.Normalize3();
    UpdateFacing();
    maxSpeed = 1.2f * walkMul * baseMaxSpeed;
}

void CPlayer::ApproachObjectTarget() {
    // While this motion plays the member is left alone, with its target and mode unchanged.
    if (aniHagihagi >= 0 && layers[0].curAnime == aniHagihagi) return;
    GameMain& gm = CurrentGameMain();
    CCharMgr* t = lockTarget;
    const Vector4 P = Position();
    // The target must be a field object with something left, and the leader must be within the
    // leash.
    bool ok = t && t->kind == 8 && FieldObjectRemaining(t) > 0 && !(aiMode == 12 && leaderDistSq2 > LeashSq(gm));
    // The object steps on its own worker: its published position.
    const Vector4 T = t ? t->SharedPosition() : P;
    if (ok && (Frame() & 3) == 0) ok = !Blocked(Up(P, 0.5f), T, 3);
    if (!ok) {
        engageCount = 0;
        lockTarget = nullptr;
        aiMode = 0;
        maxSpeed = walkMul * baseMaxSpeed;
        return;
    }
    walkVec = Vector4(T.x - P.x, T.y - P.y, 0.0f, 0.0f);
    walkVec.Normalize3();
    UpdateFacing();
    // Reach: the object's hit box size beyond 2 units.
    float size = 0.0f;
    if (t->activeCount) {
        HitListReadGuard g;
        for (int i = 0; i < t->ataCount; ++i) {
            const CharAtari* e = t->ataList ? t->ataList[i] : nullptr;
            const CObj* n = e ? e->node : nullptr;
            // The first entry with a node decides the size; later ones are not looked at.
            if (!n) continue;
            if (n->m_flags & 0xC00) {
                size = n->m_bsphere.w * 0.578f;
            } else {
                const Vector4 ext = n->m_bbox.max.Sub(n->m_bbox.min);
                size = std::max(ext.x, ext.y);
            }
            break;
        }
    }
    // A box size of 1 gives a reach of 3 units, compared as 9. Outside it the member keeps
    // walking, inside it strikes.
    const float reach = std::max(2.0f, 2.0f + size);
    if (P.DistanceSq2(T) > reach * reach) {
        maxSpeed = walkMul * baseMaxSpeed;
        return;
    }
    StartBasicAttack();
    facing = targetFacing = HeadingOf(T.x - P.x, T.y - P.y);
    attackFlag = 1;
    // As in FightEnemy, the engagement ends with this blow unless the leader has attacked lately.
    if (gm.leaderAttackTimer.load(std::memory_order_relaxed) <= 0) engageCount = 0;
    maxSpeed = 0.0f;
}

// Puts the member beside the leader at the first clear spot, or on the leader's own position when
// none is found. A fallen member and the leader itself do not warp.
void CPlayer::WarpToLeader() {
    CCharMgr* leader = Leader();
    if (EffectiveHP() < 1.0f || !leader || leader == this) return;
    GameMain& gm = CurrentGameMain();
    const uint32_t mask = SightMask();
    maxSpeed = 0.0f;
    const Vector4 leaderPos = leader->Position();
    // The old trail leads back to where the member was stuck, so it restarts at the leader.
    trail.Reset(leaderPos, 1);
    Vector4 o(0.0f, 1.0f, 1.0f, 0.0f);
    o.RotateZ(-leader->facing);
    const Vector4 L = Up(leaderPos, 1.0f);
    const Vector4 here = Position();
    auto fails = [&](const Vector4& C) {
        // A spot must be in view of the leader, clear of the map, of other bodies, of entry areas
        // and of group objects. The body test takes an offset from the member's present place, not
        // a point.
        if (Blocked(L, C, mask)) return true;
        if (gm.HitTestMap(C, collR, nullptr, mask, nullptr, nullptr)) return true;
        const Vector4 off = C.Sub(here);
        if (CollideBodies(0x30, 1, &off, 14, 0, 0, 0)) return true;
        {
            EntryAreaQuery query(*this);
            if (CheckEntryAreasAt(C) != 0) return true;
        }
        return HitTestGroupObjects(this, C) != 0;
    };
    Vector4 C = leaderPos;
    // The offset halves from 2 down to about 0.016, eight tries in all, so the spot closes in on
    // the leader. It shrinks in height too: the first try lies 3 units above the leader's feet.
    for (float s = 2.0f; s >= 0.01f; s *= 0.5f) {
        const Vector4 candidate = L.Add(o.Scale(s));
        if (fails(candidate)) continue;
        Vector4 ground;
        // A clear spot also needs ground below it, within 1000 units; without any, the next try
        // follows.
        if (gm.HitCheck(candidate, Vector4(0.0f, 0.0f, -1000.0f, 0.0f), &ground, nullptr, mask, nullptr)) {
            C = Vector4(ground.x, ground.y, ground.z, 0.0f);
            break;
        }
    }
    C.z += 0.2f;
    // The swim bits are dropped when the water at the leader is too shallow to swim in, or the
    // member would go on swimming on land.
    if ((condFlags & 0x80000u) && gm.GetGroundHeight(L) <= L.z + gm.partyScale * swimDepth)
        condFlags &= ~(0x80000u | 0x2000000u | 0x4000000u);
    SetPosVec(C);
    ForgetEntryAreas();
    vertSpeed = 0.0f;
    warpTimer = 0.0f;
    onGround = 1;
    SetAnimeByName("ANI_WAIT", -1, 1);
    gm.SpawnEffect(110240, C, Vector4(), nullptr, this, &timeStep, 0);
    // The effect at the old place is not tied to the member, which has already moved away.
    gm.SpawnEffect(110240, here, Vector4(), nullptr, nullptr, nullptr, 0);
}

// Count and amount share one word, so a drain never takes one without the other.
void CPlayer::QueueHeal(int amount) {
    // The count sits in the upper 32 bits and the amount in the lower: heals of 50 and 30 add up
    // to count 2, amount 80. Refusing amounts of zero or less keeps the sum from borrowing out of
    // the count.
    if (amount > 0) pendingHeals.fetch_add((int64_t{1} << 32) + amount, std::memory_order_relaxed);
}

void CPlayer::ApplyQueuedHeals() {
    // Taking and zeroing is one operation, so a heal queued meanwhile waits for the next call
    // instead of being lost.
    const int64_t queued = pendingHeals.exchange(0, std::memory_order_acq_rel);
    const int count = static_cast<int>(queued >> 32);
    const int amount = static_cast<int>(queued & 0xFFFFFFFF);
    if (count <= 0 || amount <= 0) return;
    const Vector4 at = Position();
    for (int i = 0; i < count; ++i) {
        // The single amounts are gone, so the total is shared out evenly with the remainder on the
        // first ones: 7 over 2 heals gives 4 and 3, and no point is lost.
        const int each = amount / count + (i < amount % count ? 1 : 0);
        ChangeHP(static_cast<float>(each), 0, nullptr);
        AddDamagePopup(8, each, 0.0f, 0.0f, 0.5f, 1.143f, this);
    }
    CurrentGameMain().SpawnEffect(100200, at, Vector4(), nullptr, this, &timeStep, 0);
    CurrentGameMain().PlaySE3DAt(7, at);
}

void CPlayer::PublishHp() {
    const float cur = EffectiveHP();
    const float m = GetStatus(1);
    // The two values are stored separately, so a reader may briefly see the new HP with the old
    // ratio.
    sharedHp.store(cur, std::memory_order_relaxed);
    sharedHpRatio.store(m > 0.0f ? cur / m : 0.0f, std::memory_order_relaxed);
}

// Queued heals come first and PublishHp last, so the published HP includes everything gained in
// this step.
void CPlayer::UpdateRegen() {
    ApplyQueuedHeals();
    GameMain& gm = CurrentGameMain();
    const CGame* game = ArrangeGame();
    const uint32_t fieldFlags = game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
    const int e = std::max(0, idleCount - 90);
    bool notIdle = false;
    auto plays = [&](int layer, int id) { return id >= 0 && layers[layer].curAnime == id; };
    if (gm.stateWord == 0 && !(fieldFlags & 0x1)) {
        ScrValue v;
        GetChrVar(v, 1);
        bool applied = false;
        if (v.GetInt() == 0 && (plays(0, aniWait) || (layerNode[1] && plays(1, aniWait)))) {
            // The division is whole, so the gain rises in steps: 0.1 more for every 150 counts
            // past 90, up to 5.0.
            const float m = static_cast<float>(std::min(e / 150, 50)) * 0.1f;
            // Both rest heals can apply in the same step.
            if (gm.GetFlag(410)) {
                ChangeHP(m + 0.1f, 1, nullptr);
                applied = true;
            }
            if (gm.mapNo == 742) {
                ChangeHP(m + (gm.stageCounter >= 1 ? 0.8f : 0.1f), 1, nullptr);
                applied = true;
            }
            // Resting to within half a point of full HP also ends the poison.
            if (applied && GetStatus(1) - GetStatus(2) <= 0.5f) conditionTimers[0] = 0.0f;
        }
        // A step without a rest heal resets the idle count, so the bonus builds up only while such
        // healing goes on. When this whole block is skipped, the count can still grow.
        if (!applied) notIdle = true;
        const int member = gm.GetPartyIndexOfActor(this);
        const void* record = member >= 0 && member < GameMain::kPartySlots ? &gm.charData[member] : nullptr;
        const int n = gm.GetMatHPRegen(record);
        if (n > 0) {
            const int before = static_cast<int>(hp);
            ChangeHP(static_cast<float>(n), 1, nullptr);
            // The popup shows the change in whole points actually made, so at full HP nothing
            // appears.
            const int diff = static_cast<int>(hp) - before;
            if (diff != 0) AddDamagePopup(8, diff, 0.0f, 0.0f, 0.5f, 1.143f, this);
        }
    }
    bool idle = !notIdle && !(fieldFlags & 0x1) && !BossFight() && plays(0, aniWait) &&
                (!layerNode[1] || plays(1, aniWait));
    // Timer 0, poison, is left out of the list: a poisoned member can still build up its rest
    // bonus.
    for (int t : {1, 2, 3, 4, 5, 6, 12, 13, 14})
        if (conditionTimers[t] > 0.0f) idle = false;
    if (idle && !(fieldFlags & 0x401))
        ++idleCount;
    else
        idleCount = 0;
    PublishHp();
}

void CCharMgr::UpdateWaterSurface() {
    // A reference, so the lift further down moves the character itself.
    Vector4& P = Position();
    const Vector4 R = nodeHead ? NodeWorldPos(nodeHead) : P;
    const float s = CurrentGameMain().GetGroundHeight(P);
    waterTop = s;
    // The water bits are worked out afresh on each call; a character at or above the surface
    // leaves with none of them.
    condFlags &= ~(0x2000000u | 0x4000000u | 0x80000u);
    if (P.z >= s) return;
    const uint8_t waterMode = static_cast<uint8_t>((sabWord1 >> 16) & 0xFF);
    // With the head under as well, both bits are set; with only the feet under, just the first.
    if (R.z <= s) {
        condFlags |= 0x2000000u | 0x4000000u;
    } else {
        if (waterMode == 1) {
            onGround = 1;
            // The character rises a twentieth of the way per call to 0.1 below the surface: with
            // the surface at 10, a height of 8 becomes 8.095.
            if (P.z < s - 0.1f) P.z = P.z * 0.95f + (s - 0.1f) * 0.05f;
        }
        condFlags |= 0x2000000u;
    }
    // Mode 2 swims as soon as the feet are under, whether or not the head is.
    if (waterMode == 2) condFlags |= 0x80000u;
}
