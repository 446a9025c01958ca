#pragma once
// What hit resolution, damage, conditions and rewards keep and pass around:
// the per-character combat fields, the party member's combat values, the
// attack parameters of an effect instance and the on-hit entries of its
// definition.
#include <cstdint>

#include "core/math_vector.h"

class CCharMgr;

// Per-character combat state; zeroed by Reset and Clear. (An enemy's hit
// counts and drops are the monster's own.)
struct CharCombatBlock {
    CCharMgr* lastHpSource = nullptr;  // the source of the last ChangeHP
    int32_t downTimer = 0;             // party: 1 while down; above 899 the next OnDefeat revives
    int32_t hitStopCount = 0;
    int32_t hitReactTimer = 0;
    uint32_t ailmentImmune = 0;  // bit i resists ailment i outright
    uint32_t hitFlagsSeen = 0;   // OR of every hit's flags
    int32_t lastAttackId = -1;   // recorded by on-hit entries of sub-kind 13
    uint8_t keepKnock = 0;       // knock a target even on its lethal hit
    uint8_t hitMade = 0;         // the character's attack struck something
    float baseTimeStep = 1.0f;   // the step's time factor before hit-stop slowing
    // Field timers: the hit-stop of the field passes it by; a party member
    // holding its freeze word stops the monsters; steps at 0.3 time; the
    // leader's boost that the end of a slow motion raises.
    uint8_t ignoresHitStop = 0;
    int32_t freezeWord = 0;
    int16_t slowCount = 0;
    float boostValue = 0.0f;
    void (*hitCallback)(CCharMgr* attacker, CCharMgr* target) = nullptr;
};

// The combat values of a party member's data record.
struct CharCombatRecord {
    int8_t ailmentResist[68] = {};  // by attribute code: 10..16 per ailment, 22 all
    int8_t pickupBit1 = 0, pickupBit2 = 0;
    int8_t coinBonus = 0;
    int8_t itemFind = 0;
    int8_t doubleKillBonus = 0;
    int8_t steady = 0;
    int8_t painSP = 0, painEX = 0;
    int8_t guardHeal = 0;  // per mille of maximum HP healed by a Flash Guard
    int8_t critRate = 0;   // percent
    int8_t desperation = 0;
    int8_t inflictRate[7] = {};
    int8_t autoRevive = 0;
    int16_t weaponItem = -1, armourItem = -1;
};

// Knock flags of a reaction.
constexpr uint32_t kKnockFlinch = 0x1, kKnockBack = 0x2;

// The attack parameters an effect instance carries.
struct AttackParams {
    float base = 0.0f;
    uint32_t hitFlags = 0;
    uint32_t hitFlags2 = 0;
    uint32_t ailmentPower = 0;
    uint32_t dropFlags = 0;
    float power = 0.0f;
    float factor = 1.0f;
    int32_t hitStop = 0;
    int32_t downTime = 0;
    float stunPower = 1.0f;
    uint8_t knockNum = 0, knockKind = 0;
    uint8_t dirMode = 0;
    uint8_t downLevel = 0;
    uint8_t chainCount = 0;
    CCharMgr* owner = nullptr;
    uint8_t groupMask = 0;
    float knockFactor = 1.0f;  // scales impulses and reactions
    int32_t attackId = -1;
    float instanceTime = 0.0f;
};

// One on-hit entry of an effect definition.
struct OnHitEntry {
    int32_t kind = 0, subKind = 0, value = 0, value2 = 0;
};

struct EffectDefinitionHits {
    uint32_t flags = 0;  // 0x200: effects start at the struck node
    OnHitEntry onHit[4];
};

// Sub-kind 14 of the on-hit entries: the effect jumps from the struck
// character to the nearest actors of the attack's groups.
void ChainEffect(CCharMgr* attacker, CCharMgr* target, const AttackParams* params, int effect,
                 const Vector4& hitPoint);

// The party member's combat values, or null for other characters.
const CharCombatRecord* CombatRecordOf(const CCharMgr* chr);
CharCombatRecord* CombatRecordOf(CCharMgr* chr);
