// The field's hit hooks: an instance's attack sphere against the hit list
// (after the leader's chance to dodge), its map sphere against the map's
// collision categories.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "actor/arrangebase.h"
#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/pools.h"
#include "effect/efxmgr.h"
#include "field/attacks.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/playrecords.h"
#include "field/slowmotion.h"
#include "field/ui/worldpopups.h"
#include "model/obj.h"

namespace {

constexpr uint32_t kSupportKinds = 0x810D04;  // no dodge for these
constexpr uint32_t kAnyTarget = 0x810C04;     // reach the attacker itself, the invincible and the protected
constexpr int kFlagHitsOff = 407;
constexpr float kParkedX = -50000.0f;

GameMain* HookGameMain() {
    CGame* g = CurrentGame();
    return g ? g->gameMain : nullptr;
}

// The characters' hit resolution reads the block under its own names.
AttackParams ParamsOf(const EfxInstance& n) {
    const AttackBlock& b = n.block;
    AttackParams p;
    p.base = b.power;
    p.hitFlags = b.attackFlags;
    p.hitFlags2 = b.baseAttackFlags;
    p.ailmentPower = static_cast<uint32_t>(b.ailmentStrength);
    p.dropFlags = b.hitKindFlags;
    p.power = b.hpAmount;
    p.factor = b.hpFraction;
    p.hitStop = b.countA;
    p.downTime = b.countB;
    p.knockFactor = b.extraFactor;
    p.stunPower = b.damageFactor;
    p.knockNum = b.reactionA;
    p.knockKind = b.reactionB;
    p.dirMode = b.groupByte;
    p.downLevel = b.knockClass;
    p.chainCount = b.chainCount;
    p.owner = b.attacker;
    p.groupMask = b.targetMask;
    p.attackId = n.def ? n.def->Id() : -1;
    p.instanceTime = n.time;
    return p;
}

}  // namespace

void StoreAttackParams(AttackBlock& b, const AttackParams& p) {
    b.power = p.base;
    b.attackFlags = p.hitFlags;
    b.baseAttackFlags = p.hitFlags2;
    b.ailmentStrength = static_cast<int32_t>(p.ailmentPower);
    b.hitKindFlags = p.dropFlags;
    b.hpAmount = p.power;
    b.hpFraction = p.factor;
    b.countA = p.hitStop;
    b.countB = p.downTime;
    b.extraFactor = p.knockFactor;
    b.damageFactor = p.stunPower;
    b.reactionA = p.knockNum;
    b.reactionB = p.knockKind;
    b.groupByte = p.dirMode;
    b.knockClass = p.downLevel;
    b.chainCount = p.chainCount;
    b.attacker = p.owner;
    b.targetMask = p.groupMask;
}

namespace {

// What the resolution changed goes back into the instance.
void StoreParams(EfxInstance& n, const AttackParams& p) {
    AttackBlock& b = n.block;
    b.attackFlags = p.hitFlags;
    b.baseAttackFlags = p.hitFlags2;
    b.ailmentStrength = static_cast<int32_t>(p.ailmentPower);
    b.chainCount = p.chainCount;
}

// The record a new hit of the instance takes, or null when the instance
// has struck this character already.
RehitEntry* PickRecord(CCharMgr& target, int32_t id, bool* already) {
    RehitEntry* freeOne = nullptr;
    RehitEntry* smallest = nullptr;
    int32_t best = 0;
    *already = false;
    for (RehitEntry& r : target.rehit) {
        if (r.cooldown != 0 && r.source == id) {
            *already = true;
            return nullptr;
        }
        if (r.cooldown == 0 && !freeOne) freeOne = &r;
        const int32_t count = r.cooldown == 255 ? 0 : r.cooldown;
        if (!smallest || count < best) smallest = &r, best = count;
    }
    return freeOne ? freeOne : smallest;
}

int32_t RecordCount(const EfxInstance& n, const CCharMgr* attacker) {
    const int32_t interval = n.def ? n.def->HitInterval() : 0;
    if (!n.follow) return interval;
    // A link to the attacker's own time step reads its time scale (what
    // the step is without the hit-stop slowing).
    const float speed = attacker && n.follow == &attacker->timeStep ? attacker->baseTimeStep : *n.follow;
    if (speed == 1.0f) return interval;
    return std::max(1, static_cast<int32_t>(std::lround(interval / std::max(speed, 0.0001f))));
}

// A character's entries sit side by side in the pool: its pose lock is held
// across their volume tests and dropped before any other character's checks
// and before a hit is resolved.
class PoseLockRun {
public:
    PoseLockRun() = default;
    ~PoseLockRun() { Drop(); }
    PoseLockRun(const PoseLockRun&) = delete;
    PoseLockRun& operator=(const PoseLockRun&) = delete;
    const CCharMgr* Held() const { return held_; }
    void Hold(CCharMgr* c) {
        if (c == held_) return;
        Drop();
        SpinLock(c->poseLock);
        held_ = c;
    }
    void Drop() {
        if (held_) SpinUnlock(held_->poseLock);
        held_ = nullptr;
    }

private:
    CCharMgr* held_ = nullptr;
};

void StartFlashMove(GameMain& gm, CPlayer& leader) {
    leader.guardState = 0;
    gm.flashMoveTimer = 70;
    AddTextPopup("Flash Move!", 0xFFCFCFFF, 1.0f, &leader, 1.5f);
    if (gm.camera) {
        std::lock_guard<std::mutex> lock(GameCameraLock());  // the scripts' threads move it too
        gm.camera->StartZoomFOV(&leader, 30, 0.8f, 0.5f);
    }
    AddSlowMotion(0.1f, 30);
    gm.SpawnEffect(110235, leader.Position(), Vector4(), nullptr, &leader, &leader.timeStep, 0);
    gm.PlaySE3DAt(58, leader.Position());
    leader.PushAfterImage(10);
    PlayRecords::CountFlashMove();
    gm.PlayPartyVoice(gm.GetPartyIndexOfActor(&leader), 9);
    const int bonus = leader.charData ? leader.charData->flashBonus : 0;
    if (bonus > 0) gm.flashMoveTimer += gm.flashMoveTimer * bonus / 100;
}

// The checks of the struck character itself (not of its entry).
bool OpenToHit(CCharMgr& target, const EfxInstance& n, const EfxDef& def, const CCharMgr* attacker,
               int fieldInvincibility) {
    // A parked object is out of the world; its nodes keep the pose of
    // wherever it was last stepped.
    if (!target.hitEnabled || target.Position().x < kParkedX) return false;
    if (!(def.AttackFlags() & kAnyTarget) &&
        (&target == attacker || (target.condFlags & 0x48) || target.GetMutekiTime() != 0))
        return false;
    if (IsPartyKind(&target) && (fieldInvincibility != 0 || target.GetStatus(2) < 1.0f) &&
        !(n.block.attackFlags & kAnyTarget))
        return false;
    return (n.block.attackFlags & kAnyTarget) || !(target.stateFlags & 0x400);
}

}  // namespace

int FlashMoveProbe(const Vector4& c, float radius, const Vector4& body, float bodyRadius, float bodyHeight,
                   const EfxInstance* instance, float extentA, float extentB) {
    float zLow = c.z - radius, zHigh = c.z + radius;
    if (instance && instance->def && (instance->def->collisionFlags & 0x10)) {
        zLow = c.z + extentB;
        zHigh = zLow + extentA;
    }
    return c.x - radius < body.x + bodyRadius && c.x + radius > body.x - bodyRadius &&
           c.y - radius < body.y + bodyRadius && c.y + radius > body.y - bodyRadius && zLow < body.z + bodyHeight &&
           zHigh > body.z;
}

int GameMain::ResolveEffectHit(int mode, float x, float y, float z, float radius, EfxInstance* n, Vector4* point) {
    // An instance without a definition has no element to test.
    if (!n || !n->def || radius < 0.001f) return 0;
    const EfxDef& def = *n->def;
    CCharMgr* attacker = n->block.attacker;
    const Vector4 centre(x, y, z, 1.0f);
    float a = n->collision[1], b = n->collision[2];
    if (IsPartyKind(attacker)) {
        radius *= partyScale;
        if (def.collisionFlags & 0x10) a *= partyScale, b *= partyScale;
    }

    if (mode == 1) {
        const uint32_t kinds = def.collisionFlags;
        const uint32_t categories = ((kinds & 0x2) ? 1u : 0u) | ((kinds & 0x4) ? 2u : 0u);
        if (!HitTestMap(centre, radius, (kinds & 0x200) ? point : nullptr, categories, nullptr, nullptr)) return 0;
        // During the dodge window a monster's strike on the map does not
        // follow the field's slowed time.
        if (!(flashMoveTimer > 0 && IsMonsterKind(attacker))) n->mapHitFollow = &timeScale;
        return -1;
    }

    CCharMgr* leader = GetLeader();
    if (auto* lp = IsPartyKind(leader) ? dynamic_cast<CPlayer*>(leader) : nullptr;
        lp && lp->guardState > 0 && (n->block.targetMask & 0x1) && attacker != leader &&
        !(def.AttackFlags() & kSupportKinds) && lp->GetStatus(2) >= 1.0f &&
        FlashMoveProbe(centre, radius, lp->Position(), lp->evadeRadius, lp->evadeHeight, n, a, b))
        StartFlashMove(*this, *lp);

    if (GetFlag(kFlagHitsOff)) return 0;

    // The characters' hit resolution reads the collision flags and the child
    // entries as the definition's on-hit flag word and entries.
    EffectDefinitionHits onHit;
    onHit.flags = def.collisionFlags;
    for (int i = 0; i < 4; ++i)
        onHit.onHit[i] = {def.children[i].kind, def.children[i].time, def.children[i].arg1, def.children[i].arg2};

    int hit = 0;
    HitListReadGuard lock;
    PoseLockRun pose;
    const CCharMgr* judged = nullptr;
    bool open = false;
    // The pool is read in place under its read lock (a call for the count
    // and one for the entry were a tenth of the pass); a resolved hit may
    // change the count, so it is read again each time.
    for (int i = 0; i < g_charAtari.count; ++i) {
        CharAtari* e = g_charAtari.items[i];
        if (!e || !e->owner || !e->node) continue;
        if (e->owner != pose.Held()) pose.Drop();
        if (!(e->node->m_hitgroup & n->block.targetMask) || !e->Has(ATA_ON | ATA_TARGET)) continue;
        CCharMgr* target = e->owner;
        // The character's own checks hold for all its entries until a hit
        // is resolved (the only step here that changes what they read).
        if (target != judged) {
            judged = target;
            open = OpenToHit(*target, *n, def, attacker, invincibilityTimer);
        }
        if (!open) continue;
        // The volume test rejects nearly every entry, so it runs before the
        // record search (both only read). The node's flag word changes while
        // its owner is posed on another worker: it is read under the lock.
        pose.Hold(target);
        if (!(e->node->m_flags2 & 0x1)) continue;
        if (!TestHitNodeVolumePoseHeld(e, centre, radius, def.collisionFlags, a, b)) continue;
        // The hit resolution reads where the node stands: taken while posed.
        const Vector4 nodePos = e->node->m_world.TranslationRow();
        pose.Drop();
        bool already = false;
        RehitEntry* record = PickRecord(*target, n->serial, &already);
        if (already) continue;
        if (record) {
            record->source = n->serial;
            record->cooldown = RecordCount(*n, attacker);
        }
        Vector4 contact;
        ClampToHitNodeVolume(e, &contact, centre, radius, def.collisionFlags, a, b);
        if (point) *point = contact;
        n->block.attackFlags = n->block.baseAttackFlags | def.AttackFlags();
        if (n->block.ailmentStrength == 0) n->block.ailmentStrength = def.DefaultAilment();
        float factor = 1.0f;
        if (auto* p = IsPartyKind(attacker) ? dynamic_cast<CPlayer*>(attacker) : nullptr) {
            if (p->typeCode >= 1 && p->typeCode <= 6) factor = e->multipliers[p->typeCode];
            factor *= GetMatParamBoost(p->equipItems[0]);
        }
        AttackParams params = ParamsOf(*n);
        if (CCharMgr::ResolveAttackHit(attacker, target, e->node, 0, &params, &onHit, centre, nodePos, factor,
                                       contact))
            hit = 1;
        StoreParams(*n, params);
        judged = nullptr;
        n->attackHitFollow = &timeScale;
        if (CGame* g = owner ? owner : CurrentGame()) g->efx->SpawnHitChildren(n, contact);
    }
    return hit;
}

int EfxAttackHitHook(EfxInstance* instance, intptr_t sphere, intptr_t point, intptr_t) {
    GameMain* gm = HookGameMain();
    const auto* s = reinterpret_cast<const EfxSphere*>(sphere);
    if (!gm || !s) return 0;
    const int r = gm->ResolveEffectHit(0, s->centre.x, s->centre.y, s->centre.z, s->radius, instance,
                                       reinterpret_cast<Vector4*>(point));
    HitGroupObjectsByAttack(instance);
    return r;
}

int EfxMapHitHook(EfxInstance* instance, intptr_t sphere, intptr_t point, intptr_t) {
    GameMain* gm = HookGameMain();
    const auto* s = reinterpret_cast<const EfxSphere*>(sphere);
    if (!gm || !s) return 0;
    return gm->ResolveEffectHit(1, s->centre.x, s->centre.y, s->centre.z, s->radius, instance,
                                reinterpret_cast<Vector4*>(point));
}

const AttackBlock* DefaultEffectParams(CGame& game) {
    static const AttackBlock block = [] {
        AttackBlock b;
        b.extraFactor = b.damageFactor = 1.0f;
        return b;
    }();
    return game.gameMain ? &block : nullptr;
}
