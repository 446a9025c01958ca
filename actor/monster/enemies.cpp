// The enemy classes' hooks. They run on the pass workers: other monsters
// are read through their published positions and HP, and every change to
// another monster (alerting kin, reviving minions) waits until the pass is
// over (ChangeAfterPass).
#include "actor/monster/enemies.h"

#include "actor/monster/bossbase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/registry.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {

// Monsters are parked at x -100000; pool searches take an x below this limit as parked and not in
// play.
constexpr float kParkedX = -50000.0f;

// Matches a substring, so "KNOCKDOWN" finds any animation name containing it; without animation
// data the answer is false.
bool AnimeNameContains(CCharMgr* c, const char* text) {
    const SAnimeSet* a = c->SharedAnimeData();  // others set their own on their workers
    return a && std::strstr(a->name, text);
}

void SetIntVar33(CCharMgr* c, int32_t value) {
    ScrValue v;
    v.SetInt(value);
    c->SetChrVar(v, 33);
}

// A push outward in a random direction.
Vector4 RandomPush(float scale) {
    Vector4 f(0.0f, -scale * RandomFloat(), 0.0f);
    f.RotateZ(RandomFloat() * 6.2831855f);
    return f;
}

}  // namespace

// The callback runs after the pass with whatever ReviveActor returned, so it must handle null.
// Counters it changes therefore move later than the call that asked for the minion.
void ReviveMinion(int32_t type, const Vector4& at, int32_t flag, std::function<void(CCharMgr*)> then) {
    ChangeAfterPass(nullptr, [type, at, flag, then = std::move(then)] { then(ReviveActor(type, at, nullptr, flag)); });
}

// == Action patterns ==

int CMonsInitFirst::Action() {
    InitOnce(0);
    return CMonsSAI::Action();
}

// Unlike CMonsInitFirst, which goes on whatever InitOnce returns, this one holds the pattern back
// until InitOnce succeeds.
int CMonsInitGate::Action() { return InitOnce(0) ? CMonsSAI::Action() : 0; }

int CMonsInitThink::Action() {
    if (!InitOnce(0) || !Think()) return 0;
    return CMonsSAI::Action();
}

// == E0114: waves ==

int32_t CMonsE0114::AllowedWaves() const {
    // Full HP gives ceil(0.05) = 1 wave and half HP gives ceil(1.55) = 2. The third opens below 35
    // percent and the fourth below about 1.7 percent, the 0.05 moving each step slightly earlier.
    // A maxHp of 0 counts as no HP left and gives 4.
    const float ratio = maxHp > 0.0f ? hp / maxHp : 0.0f;
    return static_cast<int32_t>(std::ceil((1.0f - ratio) * 3.0f + 0.05f));
}

// Opens the summoning hook when HP allows another wave, fewer than four minions are near and at
// least one is free to revive. On success it resets the state AIWaitHook1 runs on, so the hook
// relies on this having returned 1 first.
int CMonsE0114::CustomAICond1() {
    if (waves > 3 || AllowedWaves() <= waves) return 0;
    const Vector4 me = Position();
    int near = 0, available = 0;
    for (int i = 0, n = ArrangePool::Count(); i < n; ++i) {
        CCharMgr* c = ToCharMgr(ArrangePool::At(i));
        if (!c || c == this || !(c->kind & 0x4) || c->typeCode != kMinionType) continue;
        const Vector4 p = c->SharedPosition();
        // A minion still fading out is not yet free to come back.
        if ((c->hp >= 1.0f || c->deathHold >= 0.1f) && p.x >= kParkedX) {
            // Nearness is the sum of the three axis distances, not a radius. A living minion
            // farther away counts neither as near nor as available.
            if (std::fabs(p.x - me.x) + std::fabs(p.y - me.y) + std::fabs(p.z - me.z) < 20.0f) ++near;
        } else {
            ++available;
        }
    }
    nearMinions = near;
    if (near >= 4 || available == 0) return 0;
    hookFrame = 0;
    waveAtStart = waves;
    return 1;
}

int CMonsE0114::AIWaitHook1() {
    if (hookFrame == 0) {
        const int before = GetAnime(-1);
        RequestAnimeByName("ANI_ATK4", -1, 1);
        const int after = GetAnime(-1);
        // If the request left the animation number unchanged, -10000 matches no playing animation,
        // and the next call ends the hook. Otherwise the hook lasts as long as the requested
        // animation plays.
        hookAnime = after != before ? after : -10000;
    } else if (GetAnime(-1) != hookAnime) {
        return 0;
    }
    // Nothing is drawn while four minions are near.
    if (hookFrame >= 30 && nearMinions < 4 &&
        (hookFrame == 30 || (hookFrame % 8 == 0 && plat::Rand() % 1000 < 100))) {
        Vector4 at = Position();
        at.z += 10.0f;
        ReviveMinion(kMinionType, at, typeCode == 0x100015 ? 1 : 0, [this](CCharMgr* m) {
            if (!m) return;
            // The hook does not recount the pool, so arrivals raise the count here and stop
            // further summons at four.
            ++nearMinions;
            // Comparing with the value at the start makes one performance use up one wave, however
            // many minions it brings.
            if (waves == waveAtStart) ++waves;
            m->SetAnimeByName("ANI_UNI2", -1, 1);
            const Vector4 f = RandomPush(2.0f);
            m->SetForceVec(f.x, f.y, f.z);
        });
    }
    ++hookFrame;
    return 1;
}

// == E0103, E5100: kin ==

int CMonsE0103::CustomAICond1() {
    // The kin step on other workers: they are alerted after the pass.
    ChangeAfterPass(nullptr, [this] {
        const Vector4 me = Position();
        for (int i = 0, n = ArrangePool::Count(); i < n; ++i) {
            CCharMgr* c = ToCharMgr(ArrangePool::At(i));
            if (!c || c == this || !(c->kind & 0x4) || c->typeCode != typeCode || c->hp < 1.0f || c->aiState != 3)
                continue;
            const Vector4& p = c->Position();
            const float dx = p.x - me.x, dy = p.y - me.y;
            // The axis sum rejects distant kin before the squares are computed. An offset of (20,
            // 14) passes with 34 and 596; (20, 15) fails with a sum of 35.
            if (std::fabs(dx) + std::fabs(dy) >= 35.0f || dx * dx + dy * dy >= 625.0f) continue;
            const float hx = p.x - c->homePos.x, hy = p.y - c->homePos.y;
            // The kin stays within the range it may follow from home.
            if (std::fabs(hx) > c->leashRange || std::fabs(hy) > c->leashRange) continue;
            c->aiState = 4;
        }
    });
    return 0;
}

// == E0205, E0303: self-destruct ==

void CMonsE0205::OnInit() {
    HitListReadGuard lock;
    SetHitEntryFlags(this, 0x201);
}

// Puts the monster into its death state directly, without a killing hit. The hit entry flags set
// in OnInit are cleared again here under the same guard.
void CMonsE0205::SelfDestruct() {
    SetIntVar33(this, 1);
    hp = 0.0f;
    // The death clock past the rewards: the blast pays nothing.
    defeatTimer = 5.0f;
    if (aniDead >= 0) SetAnime(aniDead, -1, 1);
    {
        HitListReadGuard lock;
        ClearHitEntryFlags(this, 0x201);
    }
    aiState = 0;
}

int CMonsE0205::AIWaitHook1() {
    // Only the height difference is tested, against the target's published position; horizontal
    // distance plays no part here.
    if (lockTarget && std::fabs(lockTarget->SharedPosition().z - Position().z) < 1.0f) SelfDestruct();
    return 0;
}

int CMonsE0205::OnDefeat(int argument) {
    // Repeated while the death animation plays, this holds the clock at 5 for ordinary deaths too.
    // A clock of 0 is left alone so that the base still sees the start of the defeat.
    if (aniDead >= 0 && GetAnime(-1) == aniDead && defeatTimer != 0.0f) defeatTimer = 5.0f;
    return CMonster::OnDefeat(argument);
}

void CMonsE0303::OnInit() {
    fuseEnd = -1.0f;
    nextFlash = 0.0f;
    CMonsE0205::OnInit();
}

int CMonsE0303::AIWaitHook1() {
    // A negative fuseEnd means unlit, so the first call lights it. Lit at 100, it flashes at 100
    // and about every 10 after that, and blows at 190. The end is an absolute time, so pausing the
    // hook does not stop the fuse.
    if (fuseEnd < 0.0f) fuseEnd = globalTimer + 90.0f;
    if (fuseEnd > globalTimer) {
        if (globalTimer >= nextFlash) {
            tintState[0].Start(0, 0, 0, 0.8f, 0.2f, 0, 0, 1.0f, 20);
            if (GameMain* gm = ArrangeGameMain())
                gm->SpawnEffect(1030370, Position(), Vector4(), modelRoot, this, nullptr, 0);
            nextFlash = globalTimer + 10.0f;
        }
        // The orders last only 10, so they are renewed on each call while the fuse burns.
        moveOrder = 1;
        aiTimer = 10;
        aimMode = 2;
        aimTimer = 10;
        return 1;
    }
    SelfDestruct();
    return 0;
}

int CMonsE0303::OnDefeat(int argument) {
    if (aniDead >= 0 && GetAnime(-1) == aniDead && defeatTimer != 0.0f) {
        aiState = 0;
        defeatTimer = 5.0f;
    }
    return CMonster::OnDefeat(argument);
}

// == E5202, E5250: split ==

void CMonsE5202::OnInit() {
    splitDone = 0;
    splitType = 0x10004E;
}

void CMonsE5250::OnInit() {
    splitDone = 0;
    splitType = 0x10004F;
}

int CMonsE5202::OnDefeat(int argument) {
    // The weak death animation at clock 0 marks the split as done, which suppresses it. This must
    // be noticed at the start, because the split itself waits until the clock has passed 5.
    if (defeatTimer == 0.0f && aniDeadWeak >= 0 && GetAnime(-1) == aniDeadWeak) splitDone = 1;
    if (defeatTimer > 5.0f && !splitDone) {
        const Vector4 at = Position();
        for (int i = 0; i < 2; ++i)
            ReviveMinion(splitType, at, 0, [at](CCharMgr* m) {
                if (!m) return;
                m->moveGoal = at;
                Vector4 f(0.0f, -RandomFloat(), 0.0f);
                // The angle covers only half a turn, unlike the full circle of RandomPush.
                f.RotateZ(RandomFloat() * 3.1415927f);
                m->SetForceVec(f.x, f.y, f.z);
            });
        // Set when the two revivals are queued, not when they succeed, so later defeat calls do
        // not ask again.
        splitDone = 1;
    }
    return CMonster::OnDefeat(argument);
}

// == E0950, E0960: periodic effect ==

void CMonsPeriodicEffect::OnInit() {
    CObj* n = modelRoot ? modelRoot->FindNode(nodeName_) : nullptr;
    // Keeps a pointer into the model's node, so the effect follows the bone; null means the model
    // or the node was not found.
    effectNode = n ? &n->m_world : nullptr;
    nextEffect = 0.0f;
}

int CMonsPeriodicEffect::Act() {
    if (!initDone || nextEffect > globalTimer) return 1;
    // Advanced before the node check, so a missing node is also looked at only once per 10 units.
    nextEffect = globalTimer + 10.0f;
    if (!effectNode) {
        // Without the node there is nowhere to put the effect.
        if (!warned_) std::fprintf(stderr, "monster %s: no node %s, no periodic effect\n", modelKey, nodeName_);
        warned_ = true;
        return 1;
    }
    if (GameMain* gm = ArrangeGameMain())
        gm->SpawnEffect(effectId_, effectNode->CopyTranslation(), Vector4(), effectNode, this, nullptr, 0);
    return 1;
}

// == E0403: reeling targets ==

int CMonsE0403::CustomAICond1() {
    // The condition fails only in modes 0 to 3 while the target is reeling; from mode 4 on, the
    // target's animation is ignored.
    if (lockTarget && GetModeIndex() < 4 &&
        (AnimeNameContains(lockTarget, "DAMAGE") || AnimeNameContains(lockTarget, "KNOCKDOWN")))
        return 0;
    return 1;
}

// == E5302: warp sound ==

int CMonsE5302::Act() {
    if (initDone) {
        // The sound belongs to the change into order 8. Recording the order on each initialised
        // call keeps a lasting 8 from replaying it.
        if (moveOrder == 8 && lastMoveMode != 8)
            if (GameMain* gm = ArrangeGameMain()) gm->PlaySE3DAt(276, Position());
        lastMoveMode = moveOrder;
    }
    return 1;
}

// == B051: stays dead ==

int CMonsB051::OnDefeat(int argument) {
    // Pulling the clock back to 5 before the base runs keeps the defeat from advancing further,
    // and deathHold is refilled each time.
    if (defeatTimer > 5.0f) {
        defeatTimer = 5.0f;
        deathHold = 1.0f;
    }
    return CMonster::OnDefeat(argument);
}

// == B099 family: attacker limit ==

int CMonsB099Base::CustomAICond1() {
    const int mode = GetModeIndex();
    if (mode > 3) return 1;
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    // Modes 0 and 1 allow three attackers, modes 2 and 3 four, with one fewer while the leader is
    // knocked down. Higher modes, or no leader, lift the limit.
    int limit = mode < 2 ? 3 : 4;
    if (leader && AnimeNameContains(leader, "KNOCKDOWN")) --limit;
    if (!leader) return 1;
    const Vector4 lp = leader->SharedPosition();
    int attackers = 0;
    for (int i = 0, n = ArrangePool::Count(); i < n; ++i) {
        CCharMgr* c = ToCharMgr(ArrangePool::At(i));
        // Both type codes share one limit, and this monster is not excluded: it counts too if it
        // is already attacking within five units of the leader.
        if (!c || !(c->kind & 0x4) || (c->typeCode != 0x10009A && c->typeCode != 0x100080) || c->hp < 1.0f) continue;
        const Vector4 p = c->SharedPosition();
        if (p.x < kParkedX || c->aiState != 5 || !AnimeNameContains(c, "ANI_ATK")) continue;
        if (p.DistanceSq2(lp) <= 25.0f) ++attackers;
    }
    return attackers < limit ? 1 : 0;
}

// == E5650: group merge ==

void CMonsE5650::OnInit() {
    ReleaseGroup();
    groupState = 0;
}

// Claims must be given back before the pointers are cleared, or the claimed monsters would stay
// tied to this leader. Also resets grouped and moves the gather point to the unused mark, so it
// serves init, a failed search and a finished merge.
void CMonsE5650::ReleaseGroup() {
    for (CMonster*& m : members) {
        if (m) m->Unclaim(this);
        m = nullptr;
    }
    if (fuseTarget) fuseTarget->Unclaim(this);
    fuseTarget = nullptr;
    grouped.store(0);
    gatherPoint = Vector4(-100000.0f, 0.0f, 0.0f);
}

int CMonsE5650::LiveMembers() const {
    int n = 0;
    for (CMonster* m : members) n += m && m->hp >= 1.0f;
    return n;
}

// Needs fuseTarget set. Tries eight directions 45 degrees apart, at 1.5 times the target's scaled
// radius, and takes the first one the map test leaves free.
bool CMonsE5650::FindGatherPoint() {
    GameMain* gm = ArrangeGameMain();
    const float r = fuseTarget->collR * fuseTarget->scaleXY;
    const Vector4 me = Position();
    for (int k = 0; k < 8; ++k) {
        Vector4 p(0.0f, 1.5f * r, 0.0f);
        p.RotateZ(3.1415927f - facing + static_cast<float>(k) * 0.78539824f);
        // The test sphere has radius r + 0.25 and its centre is r + 0.35 up, so it clears the
        // starting height by 0.1 and does not hit level ground.
        p = Vector4(me.x + p.x, me.y + p.y, me.z + r + 0.35f);
        if (gm && gm->HitTestMap(p, r + 0.25f, nullptr, 3, nullptr, nullptr)) continue;
        gatherPoint = Vector4(p.x, p.y, me.z);
        return true;
    }
    gatherPoint = Vector4(-100000.0f, 0.0f, 0.0f);
    return false;
}

int CMonsE5650::CustomAICond1() {
    // Values from 100 up are a cooldown after a failed search: 100 blocks one call and 103 blocks
    // four, then the state returns to 0.
    if (groupState >= 100) {
        if (--groupState < 100) groupState = 0;
        return 0;
    }
    if (grouped.load() || claimOwner.load()) return 1;
    // The first defeated monster of the bigger type: claimed or not, the search stops.
    for (int i = 0, n = ArrangePool::Count(); i < n; ++i) {
        auto* c = dynamic_cast<CMonster*>(ArrangePool::At(i));
        if (!c || c->typeCode != kMergedType) continue;
        if (c->hp >= 1.0f && c->SharedPosition().x >= kParkedX) continue;
        // The claim decides between leaders searching at the same time on different workers; a
        // failed claim leaves fuseTarget null and the search falls through to the release.
        if (c->Claim(this)) fuseTarget = c;
        break;
    }
    int count = 0;
    if (fuseTarget) {
        // Raised before members are collected, so another searching leader skips this monster.
        grouped.store(1);
        claimOwner.store(nullptr);
        const Vector4 me = Position();
        for (int i = 0, n = ArrangePool::Count(); i < n && count < kMembers; ++i) {
            auto* c = dynamic_cast<CMonsE5650*>(ArrangePool::At(i));
            if (!c || c == this || c->typeCode != typeCode || c->hp < 1.0f || c->grouped.load()) continue;
            const Vector4 p = c->SharedPosition();
            if (p.x < kParkedX || p.DistanceSq2(me) > 64.0f) continue;
            if (c->Claim(this)) members[count++] = c;
        }
    }
    // A group needs this leader and at least two members. FindGatherPoint comes second because it
    // is only worth its map tests, and fuseTarget is only known to be set, once members were
    // found.
    if (count >= 2 && FindGatherPoint()) {
        // The members step on other workers: they are alerted after the pass.
        CMonster* list[kMembers];
        std::copy(std::begin(members), std::end(members), list);
        for (CMonster* m : list)
            if (m) ChangeCharacter(*m, [m] { m->aiState = 4; });
        groupState = 0;
        return 1;
    }
    ReleaseGroup();
    groupState = (plat::Rand() & 3) | 100;
    return 0;
}

// For the leader, the first two calls raise the state to 2, where Act starts gathering; 99, set
// after the merge step, ends the hook. A claimed member leaves at once, since its leader gives it
// orders.
int CMonsE5650::AIWaitHook1() {
    if (claimOwner.load()) return 0;
    if (groupState < 2) ++groupState;
    return groupState < 99 ? 1 : 0;
}

int CMonsE5650::Act() {
    if (!initDone) return 1;
    // A claimer that died or left gives its group back.
    if (!grouped.load())
        if (CMonster* owner = claimOwner.load(); owner && (owner->hp < 1.0f || owner->SharedPosition().x < kParkedX))
            Unclaim(owner);
    // From here only a leader with a merge target goes on; it drives the whole group through state
    // 2, gathering, and state 3, performing.
    if (!grouped.load() || !fuseTarget) return 1;
    const Vector4 at = gatherPoint;
    auto walk = [at](CMonster* m) {
        m->moveOrder = 7;
        m->aiTimer = m->aimTimer = 10;
        m->aimMode = 0;
        m->orderParam[0] = 2.5f;
        m->moveGoal = at;
    };
    auto near = [at](CCharMgr* c) {
        const Vector4 p = c->SharedPosition();
        return (p.x - at.x) * (p.x - at.x) + (p.y - at.y) * (p.y - at.y) <= 25.0f;
    };
    if (groupState == 2) {
        walk(this);
        bool all = near(this);
        for (CMonster* m : members)
            if (m && m->hp >= 1.0f) {
                // Dead members are skipped, so they cannot hold up the group. Arrival means within
                // five units of the gather point, by published position.
                all = all && near(m);
                ChangeCharacter(*m, [m, walk] { walk(m); });
            }
        if (all) {
            SetAnimeByName("ANI_UNI5", -1, 1);
            for (CMonster* m : members)
                if (m && m->hp >= 1.0f) ChangeCharacter(*m, [m] { m->SetAnimeByName("ANI_UNI5", -1, 1); });
            groupState = 3;
        }
    } else if (groupState == 3) {
        auto face = [at](CCharMgr* c) {
            const Vector4& p = c->Position();
            c->facing = c->targetFacing = CBossSAI_C::WrapAnglePi(AngleOf(at.x - p.x, at.y - p.y) + 3.1415927f);
        };
        face(this);
        for (CMonster* m : members)
            if (m && m->hp >= 1.0f) ChangeCharacter(*m, [m, face] { face(m); });
        // Until the leader's own layer reports 1, the group is only kept turned relative to the
        // gather point.
        if (layers[0].processValue == 1) {
            // Members may have died since gathering, so two must still be alive. If not, the group
            // is released without a merge.
            if (LiveMembers() > 1) {
                CMonster* merged = fuseTarget;
                CMonster* list[kMembers];
                // ReleaseGroup below clears members and fuseTarget before the deferred change
                // runs, so it needs its own copies.
                std::copy(std::begin(members), std::end(members), list);
                // The revival and the parking change other monsters: after the pass.
                ChangeAfterPass(nullptr, [merged, list, at, this] {
                    if (CCharMgr* m = ReviveActor(merged->typeCode, at, merged, 0)) {
                        m->SetAnimeByName("ANI_UNI1", -1, 1);
                        m->moveGoal = at;
                    }
                    // Listed members and the leader move to the parking place, and publishing the
                    // position at once lets other monsters' searches see them as parked.
                    for (CMonster* c : list)
                        if (c) c->SetPos(-100000.0f, 0.0f, 0.0f), c->PublishPosition();
                    SetPos(-100000.0f, 0.0f, 0.0f);
                    PublishPosition();
                });
            }
            ReleaseGroup();
            groupState = 99;
        }
    }
    return 1;
}

// == E0601: summons while performing ==

void CMonsE0601::OnInit() {
    const ObjSetLibrary* lib = ObjSets();
    uni1Anime = lib ? lib->FindAnime(objSetId, "ANI_UNI1") : -1;
    summoned = 0;
    nextSummon = -1.0f;
}

int CMonsE0601::Act() {
    if (!initDone) return 1;
    // A missing ANI_UNI1 leaves -1 from OnInit and turns summoning off. The limit of four counts
    // minions that were really revived, because summoned rises in the callback.
    if (uni1Anime >= 0 && GetAnime(-1) == uni1Anime && layers[0].processValue == 1 && summoned < 4) {
        // Negative means no summon is scheduled. At time 100 the next one falls between 115 and
        // 134.
        if (nextSummon < 0.0f) nextSummon = globalTimer + 15.0f + static_cast<float>(plat::Rand() % 20);
        if (nextSummon <= globalTimer) {
            Vector4 at = Position();
            at.z += 10.0f;
            ReviveMinion(kMinionType, at, 0, [this](CCharMgr* m) {
                if (!m) return;
                m->SetAnimeByName("ANI_UNI1", -1, 1);
                const Vector4 f = RandomPush(2.0f);
                m->SetForceVec(f.x, f.y, f.z);
                ++summoned;
            });
            nextSummon = -1.0f;
        }
    } else {
        // Interrupting the performance drops the pending summon, so the next performance waits its
        // full time again.
        nextSummon = -1.0f;
    }
    return 1;
}

// == E0152: back to the marked point ==

void CMonsE0152::OnInit() {
    savedPoint = Vector4(-100000.0f, 0.0f, 0.0f);
    returnTime = 0.0f;
}

int CMonsE0152::Act() {
    // While the flag is set, each call moves the mark to the current position and restarts the
    // wait of 360, so the return is timed from the last marking.
    if (condFlags & 0x4000000u) {
        savedPoint = Position();
        returnTime = globalTimer + 360.0f;
    }
    return 1;
}

// The second test rejects the far-off value OnInit stores, since returnTime starts at 0 and would
// pass by itself.
int CMonsE0152::CustomAICond1() { return globalTimer >= returnTime && savedPoint.x > kParkedX ? 1 : 0; }

int CMonsE0152::AIWaitHook1() {
    if (savedPoint.x <= kParkedX) {
        ExecAct(76, 10, 6.0f, 1.0f, 0.0f, 1.0f, 1.0f);  // orbit the target at radius 6
        return 0;
    }
    const Vector4& p = Position();
    const float dx = savedPoint.x - p.x, dy = savedPoint.y - p.y, dz = savedPoint.z - p.z;
    // The walk order is renewed until the monster is within two units of the mark, height
    // included; then the hook ends.
    if (dx * dx + dy * dy + dz * dz > 4.0f) {
        moveOrder = 7;
        aiTimer = aimTimer = 10;
        aimMode = 0;
        moveGoal = savedPoint;
        return 1;
    }
    return 0;
}

// == E0209: upper body aim ==

void CMonsE0209::OnInit() {
    turner.Bind(this, "Bone_upperbody");
    // The turn is limited to 60 degrees either way, and the speed below is 3 degrees in radians.
    BoneTurner::SetLimits(turner.z, -1.0471979f, 1.0471979f);
    BoneTurner::SetSpeed(turner.z, 0.05235990f);
    const ObjSetLibrary* lib = ObjSets();
    atk2Anime = lib ? lib->FindAnime(objSetId, "ANI_ATK2") : -1;
}

int CMonsE0209::Update(int argument, int phase, int fieldObject) {
    if (initDone) {
        ArrangePassLock lock(*this);
        // A goal of 0 is the default, so whenever the attack, the target or the bone is absent the
        // turner is sent back to straight.
        float goal = 0.0f;
        if (atk2Anime >= 0 && GetAnime(-1) == atk2Anime && hp >= 1.0f && turner.GetNode() && lockTarget) {
            const Vector4 bone = turner.GetNode()->m_world.CopyTranslation();
            const Vector4 t = lockTarget->SharedPosition();
            // The bearing is taken from the bone, not the monster's origin, and made relative to
            // facing, because the override comes on top of the body's own turn. SetTarget wraps
            // the result.
            goal = -(AngleOf(t.x - bone.x, t.y - bone.y) + 3.1415927f - facing);
        }
        BoneTurner::SetTarget(turner.z, goal);
        // The turner steps before the base Update, and the lock's block has ended by then.
        turner.Update();
    }
    return CMonster::Update(argument, phase, fieldObject);
}

int CMonsE0209::OnDefeat(int argument) {
    // Once the death clock runs, the aim is dropped and the upper body is turned toward straight.
    if (defeatTimer > 0.0f) {
        BoneTurner::SetTarget(turner.z, 0.0f);
        turner.Update();
    }
    return CMonster::OnDefeat(argument);
}
