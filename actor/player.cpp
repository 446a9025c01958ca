// The party character class: construction and teardown, the placement
// guard, reference forgetting, invincibility, the companions' pick-up and
// object searches, the lock-on from hits, the kind proximity test and the
// avoidance of effect areas.
#include "actor/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "actor/charatari.h"
#include "app/atode.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/efxmgr.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/map/fieldobj.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/random.h"

namespace {

// Keeps a party member's links to other actors current and picks new ones: a companion's next item
// or object, the leader's lock-on, the carrier of a grab. Both companion searches run one shared
// scan of the arrangement pool and leave their result in lockTarget, pickupTarget and aiMode. The
// action step tries the item search first and skips the object search once mode 11 is set. Hits
// move the leader's lock separately, and the hazard test looks along targetFacing, which the
// avoidance then turns.
float GroundDistSqPlayer(const Vector4& a, const Vector4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Active party slot (0..3) of the member; 0 when it holds none.
int ActiveSlotIndex(const CCharMgr* c) {
    // An active slot holds a party index, which leads to the actor. The 0 for "none" equals slot
    // 0, so use the result for staggering, not as a membership test.
    const CGame* game = CurrentGame();
    const GameMain& gm = CurrentGameMain();
    if (!game) return 0;
    for (int k = 0; k < GameMain::kActiveSlots; ++k) {
        const int m = gm.activeSlots[k];
        if (m >= 0 && m < GameMain::kPartySlots && game->tables.party[m].actor == c) return k;
    }
    return 0;
}

}  // namespace

CPlayer::CPlayer() {
    speed = 0.0f;
    accel = 0.01f;
    decel = 0.01f;
    maxSpeed = 0.05f;
    turnFactor = 0.75f;
    swimDepth = 0.9f;
    surfaceHeight = -100000.0f;
    shortcutFrom = -1;
    shortcutTo = 0;
}

int CPlayer::IsOutOfParty() {
    const GameMain* gm = ArrangeGameMain();
    if (!gm || !charData) return 0;
    // The record's offset in the party array is the member index; a record outside the party slots
    // fails the range check and counts as not out.
    const std::ptrdiff_t c = charData - gm->charData;
    return c >= 0 && c < GameMain::kPartySlots && gm->partyState[c] == kPartyOut ? 1 : 0;
}

CPlayer::~CPlayer() {
    // The head node is embedded in the member, so only the chain behind it is freed.
    if (trail.next) trail.next->FreeChain();
    trail.next = nullptr;
    if (ownTexture >= 0) {
        CTexMgr& tex = TexMgr();
        if (tex.ProtectMark(ownTexture) && tex.RefCount(ownTexture) <= 1) {
            char text[64];
            std::snprintf(text, sizeof text, "tex_ProtectErr33!! %d", ownTexture);
            plat::Alert(text);
        }
        // The render thread may still draw with it: released three frames later.
        if (GlobalAtode())
            SetAtode(kAtodeReleaseTexture, static_cast<uintptr_t>(static_cast<uint32_t>(ownTexture)), 1);
        else
            tex.ReleaseTexture(ownTexture, 0);
        ownTexture = -1;
    }
}

int CPlayer::Init() {
    plat::Alert("Set Player at ARG");
    return 1;
}

void CPlayer::ForgetRefsTo(CArrangeBase* object) {
    // Each pointer is cleared with its paired value, so the action step cannot start a pending
    // skill whose target is gone.
    if (object && pendingSkillTarget == object) pendingSkillTarget = nullptr, pendingSkill = 0;
    if (object && recentEnemy == object) recentEnemy = nullptr, recentEnemyTimer = 0.0f;
    if (object && pickupTarget == object) pickupTarget = nullptr;
    if (object && carrier == object) carrier = nullptr, carriedState = 0.0f;
    CCharMgr::ForgetRefsTo(object);
}

void CPlayer::SeizeBy(CCharMgr* by, float state) {
    // Clearing the word drops both kGrabBits, so IsSeizable() stays false until they are set
    // again.
    grabFlags = 0;
    onGround = 0;
    carrier = by;
    carriedState = state;
}

void CPlayer::ReleaseFromCarrier() {
    carrier = nullptr;
    carriedState = 0.0f;
    releaseCountdown = kReleaseFrames;
}

int CPlayer::GetMutekiTime() {
    const int field = CurrentGameMain().invincibilityTimer;
    if (field >= 1) return field;
    // Here 1 is only a flag, not the time left; the field-wide timer takes precedence and returns
    // its real count.
    if (skillInvincibility > 0.0f) return 1;
    return CCharMgr::GetMutekiTime();
}

namespace {

// The companions' searches share everything but the candidates and the mode.
int SearchTarget(CPlayer& p, bool objects) {
    GameMain& gm = CurrentGameMain();
    CGame* game = CurrentGame();
    if (p.orderFlag || (objects && gm.actionLock)) return 0;
    // An engaged companion goes back to fighting; the 0 still means that nothing was found to
    // collect.
    if (p.lockTarget && p.engageCount > 0) {
        p.aiMode = 2;
        return 0;
    }
    const uint32_t frame = game ? game->stepCounter : 0;
    // Searches run on every fourth frame, and not while a pick-up or object mode is already
    // active.
    if ((frame & 3) || p.aiMode == 11 || p.aiMode == 12 || !p.followTarget) return 0;
    const float r = gm.camera->DistanceUnderLock() / 14.0f * 18.0f;
    if (GroundDistSqPlayer(p.Position(), p.followTarget->Position()) > r * r) return 0;
    CCharMgr* leader = game && game->leader ? game->leader : p.followTarget;
    // The leader, the items and the objects move on their own workers.
    const Vector4 lp = leader->SharedPosition();
    CArrangeBase* best = nullptr;
    float bestD = 0.0f;
    const int n = ArrangePool::Count();
    // Each search samples a fifth of the pool, offset by slot so companions look at different
    // entries. Slot 1 at frame 8 starts at (1 + 8) % 5 = 4 and visits 4, 9, 14; as frames advance
    // by 4, five searches cover every start.
    for (int i = static_cast<int>((static_cast<uint32_t>(ActiveSlotIndex(&p)) + frame) % 5); i < n; i += 5) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o || o == &p) continue;
        if (objects) {
            CCharMgr* c = ToCharMgr(o);
            if (!c || !(c->kind & 8) || !c->IsTargetableObject() || FieldObjectRemaining(c) <= 0) continue;
        } else if (!(o->kind & 0x10000)) {
            continue;
        }
        const Vector4 cp = o->SharedPosition();
        if (std::fabs(cp.z - lp.z) > 4.0f) continue;
        const float d = cp.DistanceSq3(lp);
        if (best && d >= bestD) continue;
        best = o, bestD = d;
        // A coin flip after each improvement may end the scan, so the result is not necessarily
        // the candidate nearest the leader.
        if (plat::Rand() & 1) break;
    }
    if (!best) return 0;
    const Vector4 pp = p.Position(), bp = best->SharedPosition();
    const Vector4 start(pp.x, pp.y, pp.z + 5.0f);
    // The ray runs level, 5 above the companion, so only what reaches that height blocks it. A
    // blocked candidate leaves the modes and targets untouched.
    if (gm.HitCheck(start, Vector4(bp.x - pp.x, bp.y - pp.y, 0.0f), nullptr, nullptr, 3, nullptr)) return 0;
    p.engageCount = 0;
    // Dropped items are no characters: the lock holds field objects only.
    p.lockTarget = ToCharMgr(best);
    p.pickupTarget = objects ? nullptr : best;
    p.aiMode = objects ? 12 : 11;
    return 1;
}

}  // namespace

int CPlayer::FindPickupTarget() { return SearchTarget(*this, false); }
int CPlayer::FindObjectTarget() { return SearchTarget(*this, true); }

int CPlayer::OnHitTarget(CCharMgr* monster, const AttackParams* attack) {
    if (!IsLeader()) return attack && attack->knockNum == 5 && attack->knockKind == 10 ? 1 : 0;
    if (!monster) return 0;
    const Vector4 mp = monster->Position();
    if (lockTarget && (lockTarget->kind & 4)) {
        const Vector4 lp = lockTarget->Position();
        // A hit within 3 units on both axes of the locked enemy, including on that enemy itself,
        // keeps the lock and skips the highlight.
        if (std::fabs(lp.x - mp.x) <= 3.0f && std::fabs(lp.y - mp.y) <= 3.0f) return 0;
    }
    if (!(monster->condFlags & 0x2000)) {
        bool live = monster->activeCount != 0;
        if (live && monster->ataList) {
            HitListReadGuard g;
            for (int i = 0; i < monster->ataCount && live; ++i) {
                const CharAtari* e = monster->ataList[i];
                // One null entry, one lacking either bit of 0x201 or one with 0x1000 set prevents
                // the lock; an empty list does not.
                live = e && (e->Flags() & 0x201) == 0x201 && !(e->Flags() & 0x1000);
            }
        }
        if (live) lockTarget = monster;
    }
    TrackedActors::Highlight(monster);
    return 0;
}

int CCharMgr::HasKindInRange(float a, uint32_t k, int lineTest) {
    const Vector4 me = Position();
    GameMain& gm = CurrentGameMain();
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CCharMgr* c = ToCharMgr(ArrangePool::At(i));
        // The kind must match k exactly, not just share bits with it.
        if (!c || c == this || static_cast<uint32_t>(c->kind) != k || !(c->kind & 0xFF)) continue;
        if (c->EffectiveHP() < 1.0f || (c->condFlags & 0x8)) continue;
        const Vector4 p = c->Position();
        if (std::fabs(p.x - me.x) > a || std::fabs(p.y - me.y) > a || std::fabs(p.z - me.z) > a) continue;
        if (!lineTest) return 1;
        // The range test is a cube of half-size a, so this height limit matters only when a
        // exceeds 6. A blocked candidate does not end the search.
        if (std::fabs(p.z - me.z) > 6.0f) continue;
        const Vector4 start(me.x, me.y, std::max(me.z, p.z) + 0.5f);
        if (!gm.HitCheck(start, Vector4(p.x - start.x, p.y - start.y, p.z - start.z), nullptr, nullptr, 3, nullptr))
            return 1;
    }
    return 0;
}

int CPlayer::IsHazardAhead(float a, float b) {
    CEfxMgr* efx = CurrentGame() ? CurrentGame()->efx : nullptr;
    if (!efx) return 0;
    const float fx = -std::sin(targetFacing), fy = -std::cos(targetFacing);
    const Vector4 me = Position();
    int at = 0;
    while (const EfxSlot* slot = efx->NextAreaInstance(at, &at)) {
        // NextAreaInstance leaves the found index in at; stepping past it keeps the loop from
        // getting the same area again.
        ++at;
        const EfxInstance& area = *slot->instance;
        const Vector4 centre = area.worldPosition;
        const float radius = area.collision[0];
        const float dx = centre.x - me.x, dy = centre.y - me.y;
        const float ahead = dx * fx + dy * fy;
        const float side = dx * fy - dy * fx;
        // 0.57735 is tan 30°, giving a cone 60° wide: 10 ahead and 5 aside (0.5) passes, 6 aside
        // (0.6) does not. The first test also drops areas behind and avoids dividing by zero.
        if (ahead <= 0.01f || std::fabs(side) / ahead > 0.57735f) continue;
        const float groundSq = dx * dx + dy * dy;
        // Range a is measured on the ground to the centre, ignoring the radius; margin b is
        // measured in 3D from the area's edge.
        if (groundSq < a * a || me.Distance3(centre) < b + radius) return 1;
    }
    return 0;
}

int CPlayer::AvoidHazardAhead(float a, float b) {
    if (!IsHazardAhead(a, b)) return 0;
    // The goal swings by 80° at once, to the side stepBackSide selects, while facing follows
    // gradually.
    targetFacing = WrapPi(targetFacing + (stepBackSide ? -1.39626f : 1.39626f));
    const float d = WrapPi(targetFacing - facing);
    // Half the usual turn limit, or half the remaining gap if smaller, so the turn cannot
    // overshoot: a gap of 1.4 with a limit of 0.1 turns 0.05.
    const float step = std::min(std::fabs(d), rSpd * turnFactor * timeStep) * 0.5f;
    facing = WrapPi(facing + (d < 0.0f ? -step : step));
    UpdateFacing();
    // The second test uses the new targetFacing, so 1 means the way is still blocked after
    // turning.
    return IsHazardAhead(a, b);
}
