// The party member's action step, its movement wrapper and its defeat:
// companion upkeep, walking rewards, wall wander, the leader's walking
// record, the down state, revival and the game-over hand-off. All run on the
// field's workers under the member's own spin lock; the shared skill-point
// pool and walking record are atomics.
#include <algorithm>
#include <cmath>

#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/effectseams.h"
#include "effect/efxmgr.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/groupobjects.h"
#include "field/map/fieldobj.h"
#include "field/playrecords.h"
#include "field/ui/worldpopups.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {

constexpr float kPiPlayeraction = 3.14159265f;
constexpr uint32_t kWalkRecordMax = 999999999;

Vector4 FacingVec(float h) { return Vector4(-std::sin(h), -std::cos(h), 0.0f, 0.0f); }

uint32_t FramePlayeraction() {
    const CGame* game = CurrentGame();
    return game ? game->stepCounter : 0;
}

uint32_t FieldFlagsNow() {
    const CGame* game = CurrentGame();
    return game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
}

bool Plays(CCharMgr& c, int anime) { return anime >= 0 && c.GetAnime(-1) == anime; }

// Slot state of the member in the party table: 0 when it holds none.
int CompanionState(const CCharMgr* c) {
    const CGame* game = CurrentGame();
    const GameMain& gm = CurrentGameMain();
    if (!game) return 0;
    for (int i = 0; i < GameMain::kPartySlots; ++i)
        if (game->tables.party[i].actor == c && (gm.partyState[i] == 1 || gm.partyState[i] == 3))
            return gm.partyState[i];
    return 0;
}

CCharMgr* ActiveMember(int k) {
    const CGame* game = CurrentGame();
    const int m = CurrentGameMain().activeSlots[k];
    return game && m >= 0 && m < GameMain::kPartySlots ? game->tables.party[m].actor : nullptr;
}

int ActiveSlotOfPlayeraction(const CCharMgr* c) {
    for (int k = 0; k < GameMain::kActiveSlots; ++k)
        if (c && ActiveMember(k) == c) return k;
    return -1;
}

// Adds to the leader's walking record (a play record, kept in the game
// flags), capped. Only the leader's step writes it.
void AddWalkDistance(uint32_t add) {
    const uint32_t old = static_cast<uint32_t>(GameFlagRead(PlayRecords::kFlagWalkDistance));
    const uint64_t now = std::min<uint64_t>(static_cast<uint64_t>(old) + add, kWalkRecordMax);
    GameFlagWrite(PlayRecords::kFlagWalkDistance, static_cast<int32_t>(now));
}

// Experience of a walking step at effective level L: less while stuck on a
// wall, none once stuck for long.
float WalkExperience(int level, int stuck) {
    float e = std::pow(static_cast<float>(level), 0.975f);
    if (stuck > 120) return 0.0f;
    if (stuck > 30) e /= static_cast<float>(stuck - 30) * 0.1f + 1.0f;
    return e;
}

// Every n-th frame for a walking interval n; an interval whose half is below 1
// (a stored 1) counts as off rather than dividing by zero.
bool WalkIntervalDue(int interval, bool halved, uint32_t frame) {
    const int n = halved ? interval / 2 : interval;
    return n >= 1 && frame % static_cast<uint32_t>(n) == 0;
}

}  // namespace

int CPlayer::Action() {
    GameMain& gm = CurrentGameMain();
    CGame* game = CurrentGame();
    const uint32_t frame = FramePlayeraction();
    if (!IsLeader()) {
        stepChainTimer = 1.0f;
        stepChain = 2;
    }
    // Remembered enemy.
    if (lockTarget && (lockTarget->kind & 4) && lockTarget->hp >= 1.0f) {
        recentEnemy = lockTarget;
        recentEnemyTimer = std::max(recentEnemyTimer, 300.0f);
    } else if (recentEnemy) {
        if (recentEnemy->hp < 1.0f || !IsValidAttackTarget(recentEnemy)) recentEnemyTimer = 0.0f;
        if (recentEnemyTimer < 1.0f)
            recentEnemy = nullptr, recentEnemyTimer = 0.0f;
        else
            recentEnemyTimer -= 1.0f;
    }
    // Walking rewards.
    const int cur = GetAnime(-1);
    const bool walking = cur >= 0 && (cur == aniWalk || cur == aniRun || cur == aniParty[9] || cur == aniParty[10] ||
                                      cur == aniParty[11]);
    const CharDataValues* data = walking ? SkillData() : nullptr;
    if (data) {
        if (WalkIntervalDue(data->walkExpInterval, false, frame)) {
            const int partyIndex = PartyIndexFromType(typeCode);
            if (partyIndex >= 0) {
                CharStatusBlock rec{};
                rec.level = static_cast<int16_t>(std::min(level + levelBonus, 99));
                rec.experience = WalkExperience(rec.level, stuckCount);
                gm.LevelUp(&rec, 1, partyIndex);
            }
        }
        if (WalkIntervalDue(data->walkSpInterval, true, frame)) gm.AdjustSPPool(150);
    }
    UpdateSurroundings(1);
    // Disarm after a long rest.
    if (weaponDrawn) {
        const bool waiting = layers[0].curAnime == aniWait && (!layerNode[1] || layers[1].curAnime == aniWait);
        if (waiting && layers[0].stepsInAnime > 90 && idleCount >= 90) SetAnimeByName("ANI_DISARM", -1, 1);
    }
    // A skill a script or the menu asked for.
    if (aiMode != 14 && pendingSkill > 0 && !(GetLayerFlags() & 0x20)) {
        if (HasSpForSkill(static_cast<const SkillRecord*>(gm.FindSkill(pendingSkill)), 0) == 1) UseSkill(pendingSkill, nullptr);
        pendingSkill = 0;
        pendingSkillTarget = nullptr;
    }
    EndFinishedSkill(0);

    const int state = CompanionState(this);
    if (!state) return 0;
    const bool passive = state == 3;
    if (passive) weaponDrawn = 0;
    // Follow geometry.
    if (followTarget) {
        const Vector4 p = Position(), t = followTarget->Position();
        leaderOffset = Vector4(t.x - p.x, t.y - p.y, t.z - p.z, 0.0f);
        leaderDistSq2 = leaderOffset.x * leaderOffset.x + leaderOffset.y * leaderOffset.y;
        leaderDistSq = leaderDistSq2 + leaderOffset.z * leaderOffset.z;
        leaderBearing = WrapPi(AngleOf(leaderOffset.x, leaderOffset.y) + kPiPlayeraction - facing);
    }
    // Wall detection: pushing without moving starts a wander turn.
    const bool pushing = std::fabs(walkVec.x) + std::fabs(walkVec.y) > 0.1f &&
                         std::fabs(velocityVec.x) + std::fabs(velocityVec.y) > 0.1f;
    if (pushing) {
        const Vector4 p = Position();
        if (p.DistanceSq3(smoothedPos) < 0.001f) {
            wallCount = static_cast<int8_t>(std::min(wallCount + 1, 127));
            stuckCount = static_cast<int8_t>(std::min(stuckCount + 1, 127));
        } else {
            if (wallCount > 0) --wallCount;
            stuckCount = static_cast<int8_t>(stuckCount / 2);
        }
        smoothedPos = Vector4(p.x * 0.2f + smoothedPos.x * 0.8f, p.y * 0.2f + smoothedPos.y * 0.8f,
                              p.z * 0.2f + smoothedPos.z * 0.8f, p.w * 0.2f + smoothedPos.w * 0.8f);
    } else {
        if (wallCount > 0) --wallCount;
        stuckCount = static_cast<int8_t>(stuckCount / 2);
    }
    if (wallCount > 5) {
        wallCount = 0;
        steerTimer = static_cast<int8_t>(5 + plat::Rand() % 10);
        steerHeading = targetFacing + (RandomFloat() - 0.5f) * kPiPlayeraction;
    }
    if (steerTimer > 0) --steerTimer;

    if (companionActive) ++aiTicks;
    UpdateTrail();
    if (aiMode != 14) {
        EnterFollowMode();
        if (aiMode != 2 && !passive) FindEnemyTarget(0);
        CheckDisengage();
        if (!passive && (aiMode != 2 || (game && game->partyTactics == 3))) {
            FindPickupTarget();
            if (aiMode != 11) FindObjectTarget();
        }
    }
    RunCompanionAI(passive ? 1 : 0);
    UpdateRegen();
    RequestFollowUp();
    actionWord = 90;
    if (onGround) {
        if (aniJump >= 0 && layerNode[1] && layers[1].curAnime == aniJump) SetAnimeByName("ANI_WAIT", 1, 1);
        if (aniJump >= 0 && layers[0].curAnime == aniJump) SetAnimeByName("ANI_WAIT", 0, 1);
    }
    return 0;
}

int CPlayer::Move(int notFocus, int phase) {
    const uint32_t flags = FieldFlagsNow();
    const bool frozen = (flags & 0x401) != 0;
    if (steerTimer != 0 && GameFlagRead(406) == 0 && !frozen) {
        float d = WrapPi(steerHeading - facing);
        const float limit = rSpd * turnFactor * timeStep;
        if (std::fabs(d) > limit) d = d < 0.0f ? -limit : limit;
        if (speed >= 0.001f)
            walkVec = FacingVec(facing + d);
        else
            facing = WrapPi(facing + d);
    }
    GameMain& gm = CurrentGameMain();
    if (gm.stopAll) ResetMoveVec(0);
    const Vector4 before = Position();
    CollideGroupObjects(this);
    const int result = CCharMgr::Move(notFocus, phase);
    CGame* game = CurrentGame();
    if (game && IsLeader() && !frozen) {
        const Vector4 after = Position();
        const float dx = after.x - before.x, dy = after.y - before.y;
        const long moved = std::lround(std::sqrt(dx * dx + dy * dy) * 100.0f);
        if (moved > 0) AddWalkDistance(static_cast<uint32_t>(std::min<long>(moved, kWalkRecordMax)));
        PlayRecords::CheckWalkTrophy();
    }
    return result;
}

namespace {

// The whole party is down: every occupied slot of the first three holds a
// downed member and the fourth is empty or holds one at 0 HP.
bool PartyDown() {
    for (int k = 0; k < 3; ++k) {
        CCharMgr* m = ActiveMember(k);
        if (!m) continue;
        auto* p = dynamic_cast<CPlayer*>(m);
        if (m->EffectiveHP() >= 1.0f || !p || p->downTimer == 0) return false;
    }
    CCharMgr* fourth = ActiveMember(3);
    return !fourth || fourth->EffectiveHP() < 1.0f;
}

// No event is starting or running: a label taken while the test ran would
// make the game over premature.
bool EventsIdle(const CGame& game, const GameMain& gm) {
    return gm.eventPause <= 1 && game.PendingLabels() == 0 && game.eventRunState == 0;
}

// Once: the game over already under way (its event holding the field, or
// its menu up) is not started again by the next fallen member or frame.
void GameOverTest() {
    if (!PartyDown() || GameFlagRead(405) != 0) return;
    // The hand-over moves the camera, stops the script threads and closes
    // the windows: on the main thread after the pass, when no worker steps
    // a character; the party may have been revived by then.
    ChangeAfterPass(nullptr, [] {
        if (CurrentGameMain().gameOverPhase != 0 || !PartyDown() || GameFlagRead(405) != 0) return;
        if (CGame* game = CurrentGame()) game->HandleGameOver();
    });
}

}  // namespace

int CPlayer::OnDefeat(int) {
    GameMain& gm = CurrentGameMain();
    CGame* game = CurrentGame();
    const uint32_t frame = FramePlayeraction();
    const uint32_t flags = FieldFlagsNow();
    if (specialState == 3) {
        specialKind = -1;
        specialState = 0;
        gm.skillByte = 0;
    }
    if (Plays(*this, aniDead2) && activeCount > 0) activeCount = static_cast<int8_t>(activeCount - 1);
    const bool settled = !(flags & 0x401) && activeCount != 0;
    // Greyed while down; restarting the fade every step would hold it at its base.
    TintState& grey = tintState[3];
    if (grey.target.x != 0.4f || grey.target.y != 0.4f || grey.target.z != 0.4f || grey.time > grey.fadeIn + grey.hold)
        grey.Start(tintBase.x, tintBase.y, tintBase.z, 0.4f, 0.4f, 0.4f, 20.0f, 1.0e9f, 0.0f);

    if (downTimer == 0) {
        downTimer = 1;
        castSkill = 0;
        thirdColor.x = thirdColor.y = thirdColor.z = 0.0f;
        tintBase.x = tintBase.y = tintBase.z = 1.0f;
        if (game && game->efx) game->efx->StopByOwner(this, 0, 0);
        if (!InDefeatAnime()) {
            WorldPopups::EndByKey(0, this);
            SetAnimeByName("ANI_DEAD", -1, 1);
            ResetMoveVec(0);
        }
        if (game && eventLabel[0] && eventLabel[0] != '-') game->RunEventByLabel(eventLabel, this);
        GameOverTest();
        return 0;
    }
    if (downTimer > 899) {
        downTimer = 0;
        activeCount = 10;
        SetAtaListFlags(ATA_ON);
        SetAnimeByName("ANI_OKIAGARI", -1, 1);
        tintBase.x = tintBase.y = tintBase.z = 1.0f;
        tintState[3].Start(1.0f, 1.0f, 1.0f, tintBase.x, tintBase.y, tintBase.z, 10.0f, 0.0f, 0.0f);
        if (flags != 0x137 && !(flags & 0x40)) NotifyEvent(5);
        return 0;
    }
    // Down: carried behind the leader, or parked while bound.
    if ((frame & 3) == 3 && activeCount == 0) {
        if (boundTime() <= 0.0f) {
            const int slot = ActiveSlotOfPlayeraction(this);
            CCharMgr* leader = game ? game->leader : nullptr;
            if (leader && (slot == 1 || slot == 2)) {
                const float side = slot == 1 ? 1.0f : -1.0f;
                const float a = -leader->facing, c = std::cos(a), s = std::sin(a);
                const Vector4 lp = leader->Position();
                Vector4 p(lp.x + side * c, lp.y + side * s, lp.z - 0.2f, lp.w);
                const Vector4 up(0.0f, 0.0f, 2.0f);
                Vector4 hit;
                if (gm.HitCheck(p, up, &hit, nullptr, 0x800, nullptr))
                    p.z = hit.z - 2.1f * collR;
                else if (gm.HitCheck(p, up, &hit, nullptr, 3, nullptr))
                    p.z = hit.z + 0.1f + collR;
                else
                    p.z += collR + 0.1f;
                const Vector4 d(p.x - lp.x, p.y - lp.y, p.z - lp.z);
                if (!gm.HitTestMap(p, collR, nullptr, 0x43, nullptr, nullptr) &&
                    !gm.HitCheck(lp, d, nullptr, nullptr, 0x803, nullptr))
                    SetPosVec(p);
            }
        } else {
            // Parked off the map, where the passes skip it.
            SetPos(-100000.0f, 0.0f, 0.0f);
            if ((frame & 15) == 15) TrackedActors::Forget(this);
        }
    }
    if (game && EventsIdle(*game, gm)) GameOverTest();
    if (settled && !InDefeatAnime()) {
        WorldPopups::EndByKey(0, this);
        SetAnimeByName("ANI_DEAD", -1, 1);
        ResetMoveVec(0);
    }
    return 0;
}
