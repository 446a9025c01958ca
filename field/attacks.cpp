// Attack registration: a descriptor becomes the attack block and start
// matrix of a new effect instance; plain effects start through the same
// road with a neutral block.
#include "field/attacks.h"

#include <algorithm>
#include <cmath>

#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/gamesetup.h"
#include "field/gamemain.h"

namespace {

// Works in stages that depend on each other. AddAttack first gathers the attack flags, from the
// motion, layer and attribute of a party attacker or the status block of a monster. The hit-kind
// rules then read those finished flags, and FillAttackBytes reads the finished hit kind, so moving
// a stage changes the result. Last comes the start matrix, and StartEffect receives it with the
// block. SpawnEffect only fills a request for StartFieldEffect, which ends in the same StartEffect
// call without the flag stages.
constexpr int16_t kShrinkTransform = 736;

// Party motions (CPlayer::aniParty) that count as the special motions of
// the attack flag rules: the charged swim attack with the charge attack,
// the mattock, and the three rushing attacks.
constexpr int kSecondSpecial = 16;                  // "ANI_SWIMTAMEATK"
constexpr int kThirdSpecial = 17;                   // "ANI_MATTOCK"
constexpr int kFurtherSpecials[3] = {15, 18, 11};   // "ANI_SWIMATK", "ANI_DASH_ATK", "ANI_DASH_E"

CPlayer* AsPlayer(CCharMgr* c) { return IsPartyKind(c) ? dynamic_cast<CPlayer*>(c) : nullptr; }

// A negative motion number means no such motion, so it never matches, whatever GetAnime returns.
bool Playing(CCharMgr& c, int anime) { return anime >= 0 && c.GetAnime(-1) == anime; }

// Attack flags a party attacker adds by what it plays and holds.
uint32_t PartyAttackFlags(GameMain& gm, CPlayer& p, AttackBlock& b) {
    // The block is changed as well as the flags returned: hpFraction is scaled by the charge, so
    // this must run once per block and after AddAttack has copied hpFraction in.
    uint32_t add = 0;
    if (&p == gm.GetLeader() && (Playing(p, p.aniTameAtk1) || Playing(p, p.aniParty[kSecondSpecial]))) add |= 0x2000;
    if (Playing(p, p.aniParty[kThirdSpecial])) add |= 0x20000000;
    if (p.GetLayerFlags() & 0x80000) add |= 0x4000;
    // Runs after the layer test because it takes back the 0x4000 set there and puts 0x8100000 in
    // its place. Either result still meets the 0x104000 test in AddAttack, which spares the hit
    // kind of a party member who is not the leader.
    for (int m : kFurtherSpecials)
        if (Playing(p, p.aniParty[m])) {
            add = (add & ~0x4000u) | 0x8100000u;
            break;
        }
    switch (p.GetAttackAttribute()) {
    case 24: add |= 0x2000000; break;
    case 25: add |= 0x1000000; break;
    case 26: add |= 0x4000000; break;
    // Attribute 60 sets the bits of 24, 25 and 26 together: 0x2000000 + 0x1000000 + 0x4000000 =
    // 0x7000000.
    case 60: add |= 0x7000000; break;
    default: break;
    }
    b.hpFraction *= p.chargeAttackScale;
    if (p.comboCount != 0) add |= 0x80000;
    return add;
}

}  // namespace

// The flags of all matching pairs add up, but there is one strength, so the last match wins;
// without a match it keeps the caller's value. The division is on integers: a value of 50 gives
// 12750 / 100 = 127, and 100 gives 255.
uint32_t MonsterAilmentFlags(CCharMgr& monster, int32_t* strength) {
    static constexpr uint32_t kAilment[7] = {0x40, 0x20000, 0x8, 0x80, 0x2, 0x1, 0x8000};  // types 53..59
    const CharStatusBlock* s = monster.GetStatusBlock();
    if (!s) return 0;
    uint32_t flags = 0;
    for (int i = 0; i < 6; ++i) {
        const int type = s->attributes[i * 2], value = s->attributes[i * 2 + 1];
        if (type < 53 || type > 59) continue;
        flags |= kAilment[type - 53];
        *strength = value * 255 / 100;
    }
    return flags;
}

// Later tests override earlier ones, so their order is the priority. For hitKind 0x102, reactionA
// is 8 and reactionB goes from 3 to 254; for 0x21, knockClass ends as 2.
void FillAttackBytes(AttackBlock& b, uint32_t hitKind, uint32_t extraBits) {
    b.reactionA = (hitKind & 0x2) ? 8 : (hitKind & 0x108) ? 5 : 0;
    b.reactionB = (hitKind & 0x2) ? 3 : (hitKind & 0x108) ? 10 : 0;
    if (hitKind & 0x100) b.reactionB = 254;
    if (hitKind & 0x4) b.reactionB = 255;
    if (hitKind & 0x800) b.reactionB = 253;
    // The cast keeps bits 12 to 19 of extraBits. Bit 12 shares the lowest bit with hit kind 0x10:
    // extraBits 0x3000 gives 3 with or without it.
    b.groupByte = static_cast<uint8_t>(((hitKind & 0x10) ? 1 : 0) | (extraBits >> 12));
    b.knockClass = 0;
    if (hitKind & 0x1) b.knockClass = 1;
    if (hitKind & 0x20) b.knockClass = 2;
    if (hitKind & 0x40) b.knockClass = 3;
    if (hitKind & 0x80) b.knockClass = 4;
}

// Rewrites targetMask and hitKindFlags in the caller's descriptor, so a descriptor used again
// starts from the changed values. Returns the instance's slot, or -1 without a descriptor, a game
// or a started effect.
int GameMain::AddAttack(AttackDesc* d, const float* speedLink) {
    if (!d) return -1;
    AttackBlock b;
    b.damageFactor = 1.0f;
    b.extraFactor = d->extraFactor;
    b.power = static_cast<float>(d->power);
    b.hpAmount = d->hpAmount;
    b.hpFraction = d->hpFraction;
    b.countA = d->countA;
    b.countB = d->countB;
    b.userA = d->userA;
    b.userB = d->userB;
    CCharMgr* attacker = d->attacker;

    // Tests the caller's hit kind, before the rules below can clear it. The 0x10000000 test comes
    // second and so wins with mask 7.
    if ((d->hitKindFlags & 0x100000) && attacker) d->targetMask = (attacker->kind & 0x3) ? 3 : 4;
    if (d->attackFlags & 0x10000000) d->targetMask = 7;
    // Taken before a missing attacker is replaced by the leader, so such an attack runs at scale 1
    // and gets no party flags although it starts from the leader.
    const float s = IsPartyKind(attacker) ? partyScale : 1.0f;

    uint32_t flags = d->attackFlags;
    if (CPlayer* p = AsPlayer(attacker)) {
        flags |= PartyAttackFlags(*this, *p, b);
        b.damageFactor = std::max(p->stunMul[0], p->stunMul[1]);
    } else if (IsMonsterKind(attacker)) {
        flags |= MonsterAilmentFlags(*attacker, &b.ailmentStrength);
    }

    uint32_t hitKind = d->hitKindFlags;
    if (IsPartyKind(attacker)) {
        constexpr uint32_t kCleared = 0xFF | 0x800 | 0x10000;
        // A party member other than the leader, with neither 0x4000 nor 0x100000 in the flags, is
        // cut down to the plain kind: 0x10803 becomes 0x100, which FillAttackBytes turns into
        // reactions 5 and 254 with knock class 0.
        if (attacker != GetLeader() && !(flags & 0x104000)) {
            hitKind = (hitKind & ~kCleared) | 0x100;
            b.countA = 0;
        } else if (fieldState.transformCode == kShrinkTransform) {
            hitKind = (hitKind & ~kCleared) | ((flags & 0x104000) ? 0x8u : 0x100u);
        }
    }
    if (!attacker) attacker = GetLeader();
    // Clears the whole hit kind. The party rules above have already removed 0x10000 where they
    // applied, so their 0x100 or 0x8 survives this line.
    if ((hitKind & 0x10000) && attacker) hitKind = 0;
    // The added 0x4 makes reactionB 255 in FillAttackBytes, unless 0x800 is also set, which gives
    // 253.
    if ((d->targetMask & 0x1) && (hitKind & 0x600)) hitKind |= 0x4;
    d->hitKindFlags = hitKind;

    b.attackFlags = b.baseAttackFlags = flags;
    b.hitKindFlags = hitKind;
    b.targetMask = d->targetMask;
    b.attacker = attacker;
    FillAttackBytes(b, hitKind, d->extraBits);

    Matrix4 m;
    m.Identity();
    if (!d->sourceMatrix && attacker) {
        float angle = attacker->facing;
        switch (d->facingMode) {
        case 1: angle = attacker->targetFacing; break;
        case 3: angle = attacker->aimActive ? attacker->aimFacing : attacker->targetFacing; break;
        default: break;
        }
        angle += d->yawOffset;
        // Mode 2 turns nothing: its offsets are the world's axes, from the
        // attacker (a boss's volumes round a target, under its feet).
        Vector4 at = attacker->Position();
        if (d->facingMode != 2) MatrixRotationZ(m, angle);
        // The pitch is combined with the turn before the translation is set, so it tilts the
        // volume without moving its start point.
        if (d->pitch != 0.0f) {
            Matrix4 pitch, turned;
            MatrixRotationX(pitch, d->pitch);
            MatrixMultiply(turned, pitch, m);
            m = turned;
        }
        Vector4 offset = d->offset;
        if (d->facingMode != 2) offset.RotateZ(-angle);
        // Only the turned offset is scaled; localOffset is added at full size. With a party scale
        // of 0.5, an offset of length 2 moves the start by 1.
        at = Vector4(at.x + offset.x * s, at.y + offset.y * s, at.z + offset.z * s, 1.0f);
        if (d->localOffset) at = Vector4(at.x + d->localOffset->x, at.y + d->localOffset->y, at.z + d->localOffset->z, 1.0f);
        m.SetTranslation(at);
    }

    // The link is a pointer to the time step, not a copy of its value. It stays null when there is
    // neither an attacker nor a leader.
    if (!speedLink && attacker) speedLink = &attacker->timeStep;
    CGame* game = owner ? owner : CurrentGame();
    if (!game) return -1;
    static const Vector4 kZero;
    EfxStart st;
    st.id = d->effectId;
    st.vector = d->effectVector ? d->effectVector : &kZero;
    st.source = d->sourceMatrix;
    st.startArgument = d->startArgument;
    // The matrix and the block are locals of this call, so these pointers are valid only until it
    // returns.
    st.matrix = &m;
    st.block = &b;
    st.owner = attacker;
    st.speedFactor = s;
    st.speedLink = speedLink;
    const EfxInstance* n = StartEffect(*game, st);
    return n ? n->slot : -1;
}

// Returns null without a game or when StartEffect gives no instance.
EfxInstance* GameMain::StartFieldEffect(const EffectSpawn& e) {
    AttackBlock b;
    b.extraFactor = b.damageFactor = 1.0f;
    b.attacker = e.owner;
    b.userA = e.userA;
    b.userB = e.userB;
    Matrix4 m;
    if (e.scale) MatrixScaling(m, e.scale->x, e.scale->y, e.scale->z);
    else m.Identity();
    if (e.angles) {
        const float a[3] = {e.angles->x, e.angles->y, e.angles->z};
        for (int axis = 0; axis < 3; ++axis) {
            // Tiny angles are skipped to save a multiplication. The others are applied in the
            // fixed order x, y, z on top of the scale; another order would give another
            // orientation.
            if (std::fabs(a[axis]) <= 0.0001f) continue;
            Matrix4 r, out;
            if (axis == 0) MatrixRotationX(r, a[axis]);
            else if (axis == 1) MatrixRotationY(r, a[axis]);
            else MatrixRotationZ(r, a[axis]);
            MatrixMultiply(out, m, r);
            m = out;
        }
    }
    m.SetTranslation(Vector4(e.position.x, e.position.y, e.position.z, 1.0f));
    float factor = 1.0f;
    const float* link = e.speedLink;
    // A speed source overrides speedLink, and only this path can apply the party scale; a bare
    // link runs at factor 1.
    if (e.speedSource) {
        link = &e.speedSource->timeStep;
        if (IsPartyKind(e.speedSource)) factor = partyScale;
    }
    CGame* game = owner ? owner : CurrentGame();
    if (!game) return nullptr;
    static const Vector4 kZero;
    EfxStart st;
    st.id = e.id;
    st.vector = &kZero;
    st.source = e.attach;
    st.startArgument = e.startArgument;
    st.matrix = &m;
    st.block = &b;
    st.owner = e.owner;
    st.speedFactor = factor;
    st.speedLink = link;
    return StartEffect(*game, st);
}

// The characters' form: the owner paces the effect when its own time step
// is the link (and scales it with the party), else the link alone does.
void* GameMain::SpawnEffect(int id, const Vector4& position, const Vector4& rotation, const void* placement,
                            CCharMgr* effectOwner, const float* ownerTimeStep, int flag) {
    EffectSpawn e;
    e.id = id;
    e.position = position;
    e.angles = &rotation;
    e.attach = static_cast<const Matrix4*>(placement);
    e.owner = effectOwner;
    // The start argument reaches the effect as its link B (a model node):
    // the callers' flag word is never one, so it is not passed on.
    (void)flag;
    // Compares addresses, not values: a link to another float that holds the same step is passed
    // as a bare link, without the party scale.
    if (effectOwner && ownerTimeStep == &effectOwner->timeStep) e.speedSource = effectOwner;
    else e.speedLink = ownerTimeStep;
    return StartFieldEffect(e);
}

const float* SystemEffectScale() {
    static const float scale = 1.0f;
    return &scale;
}
