// One contact of an attack with a character: gates, guard, dodge and evade,
// support effects, damage, popup and sound, HP, knock-back and reaction,
// rewards, ailments, defeat and tint.
#include "actor/hitresolve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "actor/charmgr.h"
#include "actor/evadecheck.h"
#include "actor/monster/bossbase.h"
#include "actor/monster/monster.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/effectseams.h"
#include "effect/efxmgr.h"
#include "field/fieldframe.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/playrecords.h"
#include "field/ui/worldpopups.h"
#include "platform/random.h"
#include "sound/sequeue.h"

namespace {

constexpr float kPiHitresolve = 3.14159265f;

// Drops the height difference, so each knock and recoil direction built from this lies in the
// ground plane.
Vector4 Flat(const Vector4& a, const Vector4& b) { return Vector4(a.x - b.x, a.y - b.y, 0.0f); }

// Makes a planar unit vector. A zero-length input comes back as zero instead of being divided by
// zero, so a source standing exactly on the target gives no push direction at all.
Vector4 Normal2(Vector4 v) {
    v.z = 0.0f;
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    if (l > 0.0f) v.x /= l, v.y /= l;
    return v;
}

// Compares only as many characters as the prefix has, so "ANI_DAMAGE" also matches animation names
// that carry a suffix after it.
bool AnimeNameStarts(CCharMgr* c, const char* prefix) {
    return std::strncmp(c->GetAnimeData(0)->name, prefix, std::strlen(prefix)) == 0;
}

// FREEZE, hidden or dizzy: no step to dodge with.
bool Unsteady(const CCharMgr* c) {
    return c->conditionTimers[4] > 0.0f || c->conditionTimers[12] > 0.0f || c->conditionTimers[13] > 0.0f;
}

// The party member the field has singled out (its focused entry) does not dodge.
bool SingledOut(const GameMain& gm, const CGame& game, const CCharMgr* c) {
    // The range test has to come first: focusedEntry may be negative or lie past the party slots,
    // and it is used as an array index right after.
    return gm.focusedEntry >= 0 && gm.focusedEntry < GameMain::kPartySlots &&
           game.tables.party[gm.focusedEntry].actor == c;
}

// Body parts resolve to the character they belong to. Stun, tint, guard outcome flags and the
// reaction timer are read and written there, so a blow on a part affects the whole body.
CCharMgr* OwnerOf(CCharMgr* c) { return (c->IsSubAtari() && c->ownerChar) ? c->ownerChar : c; }

// Element response of a party attack against the target's attributes.
int ElementCode(uint32_t hitFlags, const CCharMgr* target, int leaderAttr, bool* excellent) {
    // The attributes are pairs of id and value, and only the ids at even positions are read here.
    // Ids 24, 25 and 26 each set one bit, while 60 sets all three and ends the search. The caller
    // turns the code into evasion (1 and 3), damage cuts (2 and 4) or a strong hit (5 and 6).
    uint32_t mask = 0;
    for (int i = 0; i < 6; ++i) {
        const int code = target->attributes[2 * i];
        if (code == 24) mask |= 1;
        if (code == 25) mask |= 2;
        if (code == 26) mask |= 4;
        if (code == 60) {
            mask = 7;
            break;
        }
    }
    *excellent = leaderAttr == 60 || (leaderAttr == 26 && (mask & 4)) || (leaderAttr == 25 && (mask & 2)) ||
                 (leaderAttr == 24 && (mask & 1));
    // No matching attribute means a neutral hit. The excellent flag is already set by then, and a
    // leader attribute of 60 makes it true even with an empty mask.
    if (!mask) return 0;
    // Within a case the first matching bit wins, so the order of the tests matters for targets
    // with several attributes. Flag 0x1000000 against a target holding just id 25 gives 6, just 26
    // gives 3 and just 24 gives 2. Two of the three flags together match no case and give 0.
    switch (hitFlags & 0x7000000) {
    case 0x1000000:
        if (mask & 2) return 6;
        if (mask & 4) return 3;
        return 2;
    case 0x2000000:
        if (mask & 1) return 6;
        if (mask & 4) return 1;
        return 2;
    case 0x4000000:
        if (mask & 4) return 5;
        if (mask & 1) return 2;
        return 4;
    case 0x7000000: return 6;
    default: return 0;
    }
}

// Negative ids are passed over, so an animation slot that was never filled cannot match a
// character whose current animation is also negative.
bool PlaysAny(CCharMgr* c, std::initializer_list<int> ids) {
    const int a = c->GetAnime(0);
    for (int id : ids)
        if (id >= 0 && a == id) return true;
    return false;
}

bool PlaysReaction(CCharMgr* c) {
    return PlaysAny(c, {c->aniDamage[0], c->aniDamage[1], c->aniDamage[2], c->aniDamage[3], c->aniKnockdown[0],
                        c->aniKnockdown[1], c->aniKnockdown[2], c->aniKnockdown[3], c->aniSwoonS, c->aniSwoon,
                        c->aniSwoonE}) ||
           c->InDefeatAnime();
}

// Spawns each on-hit effect of kind 8 whose subKind is the one asked for, with the attacker handed
// on to SpawnEffect. ResolveAttackHit calls it with 2 for the blow itself and 12 for the end of
// the contact.
void StartOnHit(const EffectDefinitionHits* def, int subKind, CCharMgr* attacker, CCharMgr* target,
                const Vector4& at) {
    GameMain* gm = ArrangeGameMain();
    if (!def || !gm) return;
    for (const OnHitEntry& e : def->onHit)
        if (e.kind == 8 && e.subKind == subKind) gm->SpawnEffect(e.value, at, Vector4(), nullptr, attacker, nullptr, 0);
    (void)target;
}

// The trace's line for a blow that cost a boss (struck itself or through a
// part) or the leader HP: who struck, what it cost, what is left.
void TraceHit(const CCharMgr* attacker, const CCharMgr* target, const CCharMgr* owner, float hpBefore) {
    // Written as a negated "less than", so unchanged HP and healing both leave without a line.
    if (!CurrentFieldTrace() || !(owner->hp < hpBefore)) return;
    // The boss test looks at the owner, so a blow on a part is reported for the boss it belongs
    // to. The leader test looks at the struck character itself.
    const bool boss = dynamic_cast<const CBossSAI*>(owner) != nullptr, leader = target->IsLeader();
    if (!boss && !leader) return;
    auto nameOf = [](const CCharMgr* c) { return c ? (c->placeName[0] ? c->placeName : c->name) : "nothing"; };
    // Floored at zero so that overkill is not counted: HP going from 50 to -30 is reported as a
    // blow of 50 with 0 left.
    const float left = std::max(static_cast<float>(owner->hp), 0.0f);
    FieldTracef("hit", "%s%s %s by %.0f from %s, HP %d/%d", leader ? "the leader " : "boss ", nameOf(owner),
                leader ? "hurt" : "struck", static_cast<double>(hpBefore - left), nameOf(attacker),
                static_cast<int>(left), static_cast<int>(owner->maxHp));
}

}  // namespace

// Resolves one contact from start to end, with later steps reading flags that earlier ones set. It
// returns 0 when the contact is refused or a companion dodges it, and 1 when it is used up, which
// includes the leader's guard lock and the timed boosts that leave early. The attack parameters
// are changed in place (downTime, downLevel), so the caller sees those changes afterwards.
int CCharMgr::ResolveAttackHit(CCharMgr* attacker, CCharMgr* target, CObj* node, int nodeSpecialId,
                               AttackParams* params, const EffectDefinitionHits* def, const Vector4& hitPoint,
                               const Vector4& nodePos, float multiplier, const Vector4& contact) {
    GameMain* gm = ArrangeGameMain();
    CGame* game = ArrangeGame();
    if (!target || !params || !gm || !game) return 0;
    AttackParams& p = *params;
    // 1. Gates.
    if (gm->partyFreeze || gm->eventPause) return 0;
    bool special = false;
    if (nodeSpecialId != 0) {
        // A non-zero node id is accepted from the leader alone and only within 20000 to 20004.
        // Such a special contact later ignores the field flag 1 protection and the condition flag
        // that otherwise blocks damage.
        if (!attacker || !attacker->IsLeader() || nodeSpecialId < 20000 || nodeSpecialId > 20004) return 0;
        special = true;
    }
    const bool targetParty = IsPartyKind(target), targetLeader = target->IsLeader();
    // Later code dereferences the attacker on the strength of this flag alone, so IsPartyKind has
    // to answer false for a null attacker.
    const bool attackerParty = IsPartyKind(attacker);
    CPlayer* targetPlayer = targetParty ? dynamic_cast<CPlayer*>(target) : nullptr;
    const CharCombatRecord* targetRec = CombatRecordOf(target);
    // 2. Set-up.
    const float popupSize = ((attackerParty && !attacker->IsLeader()) || (targetParty && !targetLeader)) ? 0.857f
                                                                                                          : 1.143f;
    // Taken before the sync and before any loss of HP. Steps 19 and 24 use it to tell a body that
    // was already beaten when the blow landed from one beaten by this blow.
    float effHp = target->EffectiveHP();
    target->SyncFromOwner();
    // Spread added to the attack value, centred on zero: a draw of 0.5 adds nothing.
    const float r3 = 6.0f * RandomFloat() - 3.0f;
    CCharMgr* owner = OwnerOf(target);
    // Kept for the trace, which compares it with the owner's HP once everything has been settled.
    const float ownerHpBefore = owner->hp;
    bool down = owner->stunTime != 0.0f;
    // 3. Attacker terms.
    float levelAdj = 0.0f, levelRandom = 1.0f;
    int critical = 0, code = 0;
    bool excellent = false;
    // A party attacker's own answer makes the hit soft (a quarter of the knock-back).
    CPlayer* attackerPlayer = attackerParty ? dynamic_cast<CPlayer*>(attacker) : nullptr;
    // The call is made for its effects as well as its answer, and it receives the parameters
    // before the damage terms are read from them.
    const bool soft = attackerPlayer && attackerPlayer->OnHitTarget(target, &p) != 0;
    const float maxHp = targetParty ? std::min(target->GetStatus(1), 9999.0f) : target->GetStatus(1);
    if (attacker) {
        if (attacker->IsLeader()) gm->leaderAttackTimer.store(30, std::memory_order_relaxed);
        if (attackerParty && target->hp > 1.0f) {
            const CCharMgr* leader = game->leader;
            const int attr = leader ? const_cast<CCharMgr*>(leader)->GetAttackAttribute() : 0;
            code = ElementCode(p.hitFlags, target, attr, &excellent);
            // A stunned target loses its elemental defence: codes 1 to 4 become 7, which costs a
            // quarter of the damage. Without this, codes 1 and 3 would lead to evasion and 2 and 4
            // would cut 60 or 70 percent.
            if (down && code >= 1 && code <= 4) code = 7;
        }
        const float delta = std::min(attacker->GetStatus(0), 99.0f) - std::min(target->GetStatus(0), 99.0f);
        levelRandom = 0.98f + 0.03f * RandomFloat();
        critical = attacker->CheckCritical(attacker, target);
        float t;
        const float ratio = maxHp > 0.0f ? effHp / maxHp : 0.0f;
        // The gap counts more than linearly. Ten levels up give 10^1.2 = 15.8, so about 16 percent
        // more damage. Ten levels down cost the same 16 percent here, but attackers with kind bit
        // 4 use the exponent 1.1 and lose only about 12.6 percent.
        if (!(attacker->kind & 4)) {
            if (delta < -5 && (target->kind & 4) && ratio >= 0.95f)
                gm->PlayPartyVoice(gm->GetPartyIndexOfActor(attacker), 2);
            t = delta >= 0 ? std::pow(delta, 1.2f) : -std::pow(-delta, 1.2f);
        } else {
            if (delta > 5 && targetParty && ratio > 0.95f) gm->PlayPartyVoice(gm->GetPartyIndexOfActor(target), 2);
            t = delta >= 0 ? std::pow(delta, 1.2f) : -std::pow(-delta, 1.1f);
        }
        // The clamp keeps the factor 1 + levelAdj between 0.01 and 1.99, so a huge gap can neither
        // cancel the damage nor turn it negative. The upper end is reached at a gap of about 46.
        levelAdj = std::clamp(0.01f * t, -0.99f, 0.99f);
        if (attackerParty && (p.hitFlags & 0x80000)) critical = 2;
    }
    // 4. Leader's guard.
    bool guarded = false, absorbed = false, guardTinted = false;
    if (targetLeader) {
        gm->battleTimer = std::max(gm->battleTimer, 225);
        // Bits 0x400 and 0x1000 mark healing and revival in step 7, and those must reach the
        // leader instead of being guarded away.
        if (targetPlayer && !(p.hitFlags & 0x1400)) {
            CPlayer& L = *targetPlayer;
            if (L.justGuardTimer > 0) {
                // The timing window is spent by the first contact it catches. The lock of 20 set
                // next then swallows further contacts in the branch below.
                L.justGuardTimer = 0;
                L.guardLock = 20;
                guarded = true;
                const bool supportFromParty = p.owner && IsPartyKind(p.owner) && (p.groupMask & 1) &&
                                              (p.hitFlags & 0x810C04);
                // Support coming from the party raises guardCount to at least 1, which steers it
                // into the small reward below. Any other blow raises comboStep to at least 50 and
                // leaves guardCount alone.
                if (!supportFromParty)
                    L.comboStep = static_cast<int8_t>(std::max<int>(L.comboStep, 50));
                else
                    L.guardCount = static_cast<int8_t>(std::max<int>(L.guardCount, 1));
                if (L.guardState < 0) L.guardState = 0;
                // The full reward needs guardCount at zero. It is set to 20 at the end of either
                // branch, so a further guard earns just 25 SP and 375 EX until the count has run
                // out.
                if (L.guardCount == 0) {
                    gm->AddSP(1500, &L, &L, 0, 0);
                    gm->AddEX(3000, &L, &L, 0, 0);
                    L.guardState = -30;  // the cool-down byte: 226 as a signed byte
                    AddTextPopup("Flash Guard!", 0xFFCFCFFF, 1.0f, &L, 1.5f);
                    PlayRecords::CountFlashGuard();
                    if (targetRec && targetRec->guardHeal > 0) {
                        // guardHeal is in thousandths of maximum HP: 20 with 5000 HP restores 100.
                        const float heal = targetRec->guardHeal * maxHp * 0.001f;
                        L.ChangeHP(heal, 1, nullptr);
                        AddDamagePopup(8, static_cast<int>(std::lround(heal)), 0, 0, 0.5f, popupSize, &L);
                        // The sum is capped at 127 before the cast because comboStep is a signed
                        // byte and would otherwise wrap to a negative value.
                        L.comboStep = static_cast<int8_t>(std::min(127, L.comboStep + 15));
                    }
                } else {
                    gm->AddSP(25, &L, &L, 0, 0);
                    gm->AddEX(375, &L, &L, 0, 0);
                    L.guardState = -30;
                }
                L.SetAnimeByName("ANI_GUARDFIN", -1, 0);
                L.guardCount = 20;
                if (gm->guardFlashCounter == 0) gm->guardFlashCounter = 23;
                // An absorbed blow takes the path without damage in step 15, and the guard tint
                // also halves the push in step 21.
                absorbed = guardTinted = true;
            } else if (L.guardLock > 0) {
                // Still locked from a recent guard: the contact counts as made, yet nothing more
                // happens to the leader.
                return 1;
            }
        }
    }
    // A grabbing blow marks the member it touches as one its carrier may seize
    // (the carrier spends the mark in the member's own step).
    if (targetPlayer && !absorbed && (p.hitFlags & CPlayer::kGrabBits) == CPlayer::kGrabBits)
        targetPlayer->grabFlags |= CPlayer::kGrabBits;
    // 5. Companion guard and dodge.
    bool companionGuard = false, companionDodge = false;
    if (targetParty && !targetLeader && !(game->fieldFlags & 0x401) && !(p.hitFlags & 0x8000100)) {
        // In this state the companion blocks instead of rolling a dodge. Blocking later rules out
        // evasion, HP loss and the damage number.
        if (target->aiState == 10) {
            companionGuard = true;
        } else if (!SingledOut(*gm, *game, target) && !(game->fieldFlags & 1) && !game->eventRunState && attacker &&
                   !(p.hitFlags & 0x810D04) &&
                   (!(target->stateFlags & 0x40) || AnimeNameStarts(target, "ANI_DAMAGE") ||
                    AnimeNameStarts(target, "ANI_KNOCKDOWN"))) {
            CCharMgr* leader = game->leader;
            bool dodge;
            // With the leader beaten a companion dodges 20 percent of the time. Otherwise a
            // non-zero tactics setting makes the dodge certain, and without one the chance is 65
            // percent.
            if (leader && leader->GetStatus(2) < 1.0f)
                dodge = plat::Rand() % 1000 < 200;
            else
                dodge = game->partyTactics != 0 || plat::Rand() % 1000 < 650;
            // Companions copy a leader who is stepping or guarding, whatever the roll said,
            // provided the leader is not held by one of the conditions in Unsteady.
            if (leader && !Unsteady(leader) &&
                (leader->IsAnimeName(0, "ANI_STEP_F") || leader->IsAnimeName(0, "ANI_STEP_B") ||
                 leader->IsAnimeName(0, "ANI_GUARD")))
                dodge = true;
            // Has to stay after the leader rule, since it overrides every reason to dodge when the
            // companion itself is unable to move.
            if ((target->condFlags & 0x80000) || Unsteady(target)) dodge = false;
            if (dodge && targetPlayer) {
                int q;
                // Finds the nearest quarter turn of the facing, then turns back by it, so the step
                // ends within 45 degrees of heading zero. A facing of 100 degrees gives q = 1 and
                // a step towards 10 degrees. In other states the quarter is random.
                if (target->aiState == 0) {
                    float yaw = std::fmod(target->facing, 2.0f * kPiHitresolve);
                    if (yaw < 0.0f) yaw += 2.0f * kPiHitresolve;
                    q = static_cast<int>(std::lround(yaw / (kPiHitresolve / 2.0f)));
                    // Rounding can reach 4, for example 350 degrees is 3.9 quarters, and that is
                    // the same direction as 0.
                    if (q > 3) q -= 4;
                } else {
                    q = plat::Rand() % 4;
                }
                const float turn = q == 1 ? -kPiHitresolve / 2.0f : q == 3 ? kPiHitresolve / 2.0f : q == 2 ? kPiHitresolve : 0.0f;
                target->SetAnimeByName(q == 2 ? "ANI_STEP_B" : "ANI_STEP_F", -1, 1);
                target->stateFlags |= 0x400;
                target->SetLayerFlags(0, 0x400);
                target->SetLayerFlags(1, 0x400);
                targetPlayer->stepFacing = WrapPi(target->facing + turn);
                target->targetFacing = targetPlayer->stepFacing;
                // The function carries on so that popup and sound rules still see the dodge, but
                // HP is left alone and step 21 returns 0.
                companionDodge = true;
            }
        }
    }
    // 6. Evade.
    int evade = 0;
    if (attacker && target->hp > 1.0f && !(p.hitFlags & 0x810D04) && !(target->GetLayerFlags() & 0x40000000) &&
        !(p.hitFlags & 0x8000000) && !companionGuard) {
        auto* evader = targetParty ? nullptr : dynamic_cast<EvadeCheck*>(target);
        // The target's own evasion is tried first. Element code 3 then always evades and code 1
        // does so 95 percent of the time.
        const bool ev = (targetParty ? target->RollBodyItemEvade(attacker, target) != 0
                                     : evader && evader->CheckEvade(target, attacker) != 0) || code == 3 ||
                        (code == 1 && plat::Rand() % 1000 < 950);
        if (ev) {
            if (targetParty) {
                // Only the value 3 is told apart later: it leaves 5 percent of the damage, while 1
                // and 2 leave 30 or 40 percent depending on the element code.
                evade = 3;
            } else if (code != 5 || plat::Rand() % 1000 < 10) {
                evade = (attackerParty && code != 3) ? 1 : 2;
                if (!attacker->IsLeader()) AddDamagePopup(21, 0, contact.x, contact.y, contact.z + 1.0f, popupSize, target);
            }
        }
    }
    // 7. Support hits on party targets.
    int support = 0;
    float resistA = 0.0f, resistB = 0.0f;
    bool stagger = false, fear = false;
    // The branches below are tried in order and the first match wins. Revival needs a fallen
    // member, while healing and both boosts refuse one with 0.
    if (targetParty && (p.hitFlags & 0x810D34)) {
        stagger = (p.hitFlags & 0x10) != 0;
        fear = (p.hitFlags & 0x20) != 0;
        if ((p.hitFlags & 0x1000) && target->hp < 1.0f) {
            resistA = resistB = 2.0f;
            // Here factor is a share of maximum HP: 0.3 of 1000 restores 300. Plain healing
            // further down uses power as a flat amount instead.
            const float heal = maxHp * p.factor;
            target->ChangeHP(heal, 0, attacker);
            AddDamagePopup(8, static_cast<int>(std::lround(heal)), 0, 0, 0.5f, popupSize, target);
            if (targetPlayer && target != attacker) targetPlayer->NotifyEvent(3);
            support = 1;
        } else if (p.hitFlags & 0x400) {
            if (target->hp < 1.0f) return 0;
            target->ChangeHP(p.power, 0, attacker);
            AddDamagePopup(8, static_cast<int>(std::lround(p.power)), 0, 0, 0.5f, popupSize, target);
            if (targetPlayer) targetPlayer->NotifyEvent(3);
            support = 1;
        } else if (p.hitFlags & 0x4) {
            if (target->hp < 1.0f) return 0;
            if (targetPlayer && target != attacker) targetPlayer->NotifyEvent(3);
            // The boost lasts 450 times the party skill level, so level 2 gives 900. It returns at
            // once, skipping damage, reaction and tint.
            target->strengthUpTimer() = 450.0f * gm->GetPartySkillLevel(5, 3);
            AddTextPopup("STRENGTH UP!", 0xFFFFAFAF, 0.85f, target, 0.5f + RandomFloat());
            return 1;
        } else if (p.hitFlags & 0x800000) {
            if (target->hp < 1.0f) return 0;
            if (targetPlayer && target != attacker) targetPlayer->NotifyEvent(3);
            target->defenseUpTimer() = 450.0f * gm->GetPartySkillLevel(3, 3);
            AddTextPopup("DEFENSE UP!", 0xFFFFFFAF, 0.85f, target, 0.5f + RandomFloat());
            return 1;
        } else if (p.hitFlags & 0x1000) {
            // Reached by a revival that touches a member still standing; the contact is refused
            // and nothing is spent on it.
            return 0;
        }
        if (p.hitFlags & 0x810804) {
            resistA = resistB = 2.0f;
            support = 2;
        }
    }
    // 8. Protection.
    const bool protectedTarget = (target->condFlags & 0x2000) || game->eventRunState ||
                                 target->boundTime() > 0.0f || ((game->fieldFlags & 1) && !special) ||
                                 (targetParty && (game->fieldFlags & 0x400));
    // Hits of this sort still run through the damage formula, effects and reaction, but skip the
    // critical and guard adjustments and never reach the HP step.
    const bool supportOnly = (p.hitFlags & 0x810D04) || protectedTarget;
    // 9. Resistance table.
    int8_t resist[68] = {};
    if (attacker) {
        if (attackerParty) {
            for (int i = 0; i < 6; ++i)
                if (target->attributes[2 * i] < 68)
                    resist[target->attributes[2 * i]] = static_cast<int8_t>(target->attributes[2 * i + 1]);
        } else if (targetRec) {
            std::memcpy(resist, targetRec->ailmentResist, sizeof resist);
        }
    }
    // 10. Knock direction.
    Vector4 dir;
    bool moving = false;
    const Vector4 tpos = target->Position();
    // The modes are tested in this order: away from the node, away from the attacker, then a sweep
    // ahead of the attacker. With none of them set, the push runs from the hit point to the
    // target.
    if (p.dirMode & 0x20) {
        dir = Flat(tpos, nodePos);
    } else if (attacker && (p.dirMode & 0x40)) {
        dir = Flat(tpos, attacker->Position());
    } else if (attacker && (p.dirMode & 0x80)) {
        const Vector4 a = attacker->Position();
        // Facing 0 looks along negative y, and the same convention is used for the guard arcs in
        // step 13.
        const Vector4 f(-std::sin(attacker->facing), -std::cos(attacker->facing), 0.0f);
        const Vector4 l = Normal2(Flat(tpos, a));
        // Picks a point on the attacker's forward line two units beyond the target's projection,
        // and never closer than three units ahead.
        const float along = std::max(1.0f, f.x * (tpos.x - a.x) + f.y * (tpos.y - a.y)) + 2.0f;
        const Vector4 pt(a.x + f.x * along, a.y + f.y * along, 0.0f);
        const Vector4 v = Normal2(Flat(tpos, pt));
        // Blends the push away from the attacker with the push away from that point. The second
        // weighs 0.6 when both agree and 1.0 when they are opposed. A target five units straight
        // ahead has the point at seven, so the two are opposed and the push runs back towards the
        // attacker.
        const float w = 0.6f + 0.4f * std::fabs(WrapPi(AngleOf(v.x, v.y) - AngleOf(l.x, l.y))) / kPiHitresolve;
        dir = Vector4(l.x * (1.0f - w) + v.x * w, l.y * (1.0f - w) + v.y * w, 0.0f);
    } else {
        dir = Flat(tpos, hitPoint);
    }
    dir = Normal2(dir);
    if (attacker) moving = std::fabs(attacker->velocityVec.x) > 0.1f || std::fabs(attacker->velocityVec.y) > 0.1f;
    // 11. Attack and defence.
    const float attack = attacker ? attacker->GetStatus(19) : 0.0f;
    float defence = std::max(0.0f, target->GetStatus(20));
    // Since the line above floors defence at zero, -1 can serve as a signal: step 15 treats a
    // negative defence as a blow that does no damage.
    if ((target->condFlags & 0x10) && !special) defence = -1.0f;
    // 12. Knock resistance levels.
    bool steady = false;
    if (targetParty && ((target->GetLayerFlags() & 0x80000) || (target->condFlags & 0x100)) && targetRec &&
        targetRec->steady > 0) {
        // Steadiness also shortens the hit stop in step 15 and halves the push in step 19.
        resistA = std::max(resistA, 2.0f), resistB = std::max(resistB, 2.0f);
        steady = true;
    }
    // Two flags per resistance stand for levels 1 and 2. Taking the maximum means a flag can raise
    // what support or steadiness has already given, but not lower it.
    if (target->stateFlags & 0x1000000) resistA = std::max(resistA, 1.0f);
    if (target->stateFlags & 0x8000000) resistA = std::max(resistA, 2.0f);
    if (target->stateFlags & 0x2000000) resistB = std::max(resistB, 1.0f);
    if (target->stateFlags & 0x4000000) resistB = std::max(resistB, 2.0f);
    if (p.knockKind == 0xFE) resistB = 2.0f, steady = true;
    bool unblockable = false;
    if (attacker && attacker->typeCode == 0x100096 && attacker->hp > 1.0f && attacker->aiState == 11) {
        attacker->ClearLayerFlags(0, 0x40000380);
        attacker->ClearLayerFlags(1, 0x40000380);
        unblockable = true;
    }
    // 13. Guard arcs.
    bool halved = false, guardDamage = false;
    if (target->stateFlags & 0x380) {
        // An aiming character guards the way it aims.
        const float yaw = target->aimActive ? target->aimFacing : target->facing;
        // The dot product of the facing and the push direction. A blow from the front pushes
        // against the facing: a target facing 0 and struck from negative y has dir (0, 1) and d =
        // -1. The front arc takes d below -0.25, the sides anything within 0.55 of zero and the
        // back above 0.25, so neighbouring arcs overlap.
        const float d = -std::sin(yaw) * dir.x - std::cos(yaw) * dir.y;
        const uint32_t sf = target->stateFlags;
        if (((sf & 0x80) && d < -0.25f) || ((sf & 0x100) && d > -0.55f && d < 0.55f) || ((sf & 0x200) && d > 0.25f)) {
            // The arc is tested on the part that was struck, but the owner decides what the guard
            // does: halve the damage, absorb it, or reduce it by game mode for party members.
            if (owner->CanReceiveHit(attacker)) {
                guarded = true;
                if (owner->stateFlags & 0x20000000)
                    halved = true;
                else if (owner->stateFlags & 0x40000000)
                    absorbed = true;
                else if (IsPartyKind(owner))
                    guardDamage = true;
            }
        }
    }
    // Placed after both guard steps because each of them sets these flags. Rewards already paid
    // for the leader's guard in step 4 are kept.
    if (unblockable) guarded = halved = absorbed = guardDamage = guardTinted = false;
    // 14. Event-attack targets.
    if (target->IsEventAttackTarget() && down) absorbed = true;
    target->SetLayerFlags2(-1, 0x200);
    // 15 and 16. Damage.
    float damage = 0.0f;
    bool noDamagePath = false;
    HitRewardState rs;
    rs.down = down;
    // A negative multiplier means no damage at all and ends up here. A multiplier of exactly zero
    // takes the other branch and is set to zero near its end, so it still passes through hit stop
    // and drops.
    if (absorbed || target->defense >= 9999.0f || defence < 0.0f || multiplier < 0.0f) {
        if (evade) return 0;
        dir = attacker ? Normal2(Flat(tpos, attacker->Position())) : Vector4();
        if (!target->noRecoil && target->hp > 1.0f)
            AddDamagePopup(20, 0, contact.x, contact.y, contact.z + 1.0f, popupSize, target);
        noDamagePath = true;
    } else {
        int h = std::max(2, p.hitStop);
        // A steady target stops for half the time: a hit stop of 9 becomes 4. A companion's blow
        // that sets no hit stop skips the minimum of 2 and stops nobody.
        if (steady) h = (attackerParty && !attacker->IsLeader() && p.hitStop == 0) ? 0 : h / 2;
        if (p.downTime < 0) p.downTime = 0;
        if (attacker && !(p.hitFlags & 0x850E04)) {
            // Taking the larger count keeps a short stop from cutting off a longer one that is
            // still running.
            attacker->hitStopCount = std::max(attacker->hitStopCount, h);
            target->hitStopCount = std::max(target->hitStopCount, h);
        }
        if (!companionDodge && !(p.hitFlags & 0x40000) && !protectedTarget)
            target->hitStopCount = std::max(target->hitStopCount, h);
        if (attackerParty) DropOnHit(attacker, target, p);
        const float power = p.power + std::max(0.0f, attack + r3);
        // While stunned, stunDef is the percentage of defence that remains: 50 turns 200 into 100.
        // The floor of 1 keeps the value from reaching zero or below.
        if (down) defence = std::max(1.0f, defence * owner->stunDef * 0.01f);
        // Power 100 against defence 200 gives (1585 + 100) / (80 + 20), about 16.8, before the
        // other factors. Defence is not negative in this branch, so the divisor is at least 20.
        const float q = (std::pow(power, 1.6f) + 100.0f) / (0.4f * defence + 20.0f);
        damage = p.factor * (p.base + levelRandom * q * (1.0f + levelAdj)) * multiplier;
        if (attackerParty) {
            if (gm->partyBoostMode == 2) damage *= 1.1f;
            if ((attacker->condFlags & 0x6000000) && gm->mapNo == 738 && gm->mapCounter > 0) damage *= 2.0f;
            if ((p.hitFlags & 0x20000000) && gm->mapNo == 741 && gm->mapCounter > 0) damage *= 3.0f;
        }
        // The two boosts do not combine: when the target has its defence boost, the attacker's
        // strength boost is not looked at.
        if (target->defenseUpTimer() > 0.0f)
            damage *= 0.9f;
        else if (attacker && attacker->strengthUpTimer() > 0.0f)
            damage *= 1.1f;
        if (gm->mapNo == 736 && gm->mapCounter == 0) {
            if (attackerParty) damage *= 0.25f;
            else if (targetParty) damage *= 4.0f;
        }
        // Codes 1 and 3 have no line here because they work through evasion. Code 7 is the milder
        // cut for a stunned target.
        if (code == 4) damage *= 0.3f;
        if (code == 2) damage *= 0.4f;
        if (code == 7) damage *= 0.75f;
        damage *= target->damageTakenMul;
        if (attacker && !attackerParty && targetParty) {
            const CPlayer* tp = targetPlayer;
            damage *= gm->GetMatParamGuard(tp ? tp->equipItems[1] : -1) * GetModeDamageScale();
            if (target->GetLayerFlags() & 0x80000) {
                // Example: a skillGuard of 1000 gives 1 - 0.2 = 0.8, and 0.8^1.8 is about 0.67, so
                // a third is taken off. The next line keeps at least a tenth of the damage however
                // high the skill goes.
                const float k = std::pow(1.0f - std::clamp((tp ? tp->skillGuard : 0) * 0.0002f, 0.0f, 1.0f), 1.8f);
                damage *= std::max(0.1f, std::min(1.0f, k));
            }
        } else if (attackerParty) {
            damage *= GetModeAttackScale();
            const CharCombatRecord* ar = CombatRecordOf(attacker);
            const float amax = attacker->GetStatus(1);
            // The bonus grows as the attacker's HP falls: a desperation of 50 at half HP adds 0.5
            // * 0.5, or 25 percent.
            if (ar && ar->desperation > 0 && amax > 0.0f)
                damage += 0.01f * ar->desperation * damage * (1.0f - attacker->hp / amax);
        }
        if (evade) {
            // Small blows between 1 and 5 are set to 1 instead of being scaled, which would push
            // them below a full point. A blow of 100 becomes 5, 30 or 40.
            if (damage >= 1.0f && damage < 5.0f)
                damage = 1.0f;
            else
                damage *= evade == 3 ? 0.05f : code == 3 ? 0.3f : 0.4f;
        }
        if (target->conditionTimers[4] > 0.0f) {
            const int d = 2 - GetModeIndex();
            damage *= d == -1 ? 0.7f : d == -2 ? 0.65f : 0.75f;
        }
        if (attacker && !attackerParty && targetParty) {
            // Damage of 99999 and above is exempt from this halving and from the halved guard
            // further down.
            if (!targetLeader && damage < 99999.0f) damage *= 0.5f;
            if (companionGuard) damage *= 0.75f;
            else if (!targetLeader && targetPlayer) targetPlayer->NotifyEvent(1);
        } else if (attackerParty && (target->kind & 4)) {
            // The body is already beaten and its death is still running, so the blow shakes it
            // instead of meeting a live enemy.
            if (!target->IsSubAtari() && target->hp < 1.0f && !(target->condFlags & 0x200))
                if (CMonster* m = dynamic_cast<CMonster*>(target))
                    if (m->deathTime > 0.0f) ShakeDefeatedEnemy(m, attacker);
            // A companion deals half on every hit, as it takes half from enemies.
            if (!attacker->IsLeader()) damage *= 0.5f;
        }
        if (halved && damage < 99999.0f) damage *= 0.5f;
        // Anything below one point becomes 0 against a kind 4 target when the level gap does not
        // favour the attacker, and 1 in all other cases.
        if (damage < 1.0f) damage = ((target->kind & 4) && levelAdj <= 0.0f) ? 0.0f : 1.0f;
        // Must follow the minimum above, which could otherwise raise a blow with a zero multiplier
        // to 1.
        if (multiplier == 0.0f) damage = 0.0f;
        if (!supportOnly) {
            // A critical adds 25 percent, or 40 percent for the forced kind (20 with flag 0x200).
            // The random floor keeps it noticeable on weak blows. Against a party member it also
            // breaks the guard, which is why it comes before the guard reduction.
            if (critical && !(target->kind & 8) && target->hp >= 1.0f && damage >= 1.0f) {
                const float m = critical == 2 ? ((p.hitFlags & 0x200) ? 1.2f : 1.4f) : 1.25f;
                damage = std::max(damage * m,
                                  1.0f + RandomFloat() * (attacker ? attacker->GetStatus(0) / 4.0f : 1.0f));
                if (targetParty) guarded = guardDamage = false;
            }
            if (guardDamage && targetParty) {
                const int d = 2 - GetModeIndex();
                // The share let through depends on the mode index: 0.2 at index 2, 0.35 at 3, 0.5
                // above that and nothing below 2.
                damage *= d == 0 ? 0.2f : d == -1 ? 0.35f : d < -1 ? 0.5f : 0.0f;
                noDamagePath = true;
            }
            if (target->kind & (2 | 4 | 8)) owner->hitReactTimer = 90;
            if (targetParty && target->conditionTimers[5] > 0.0f) MisfortuneCoinLoss(target, damage);
        }
        if (!(target->kind & 8) && !companionGuard && !companionDodge && target->hp >= 1.0f) {
            // The cap is for the number on screen alone; the damage taken from HP is not limited
            // by it.
            const float shown = std::min(damage, 99999.0f);
            int kind = (target->kind & 3) ? 2 : 4;
            if (critical) kind = (target->kind & 3) ? 3 : 6;
            else if (evade) kind = targetParty ? 2 : 5;
            // On an enemy the number tells the hit's strength: yellow strong, blue weak.
            float r = 1.0f, g = 1.0f, b = 1.0f;
            if (target->kind & 4) {
                const float m = std::clamp(multiplier, 0.5f, 1.5f);
                // A non-zero element code decides the colour by itself. The multiplier counts only
                // for neutral hits, where above 1.25 is strong and 0.75 or less is weak.
                if ((code == 0 && m > 1.25f) || code == 5 || code == 6) {
                    b = 0.0f;
                } else if ((code == 0 && m <= 0.75f) || code != 0) {
                    r = g = 0.45f;
                }
            }
            AddDamagePopup(kind, static_cast<int>(std::lround(shown)), contact.x - tpos.x, contact.y - tpos.y,
                           contact.z - tpos.z, popupSize, target, r, g, b);
        }
        if (attackerParty && targetParty) {
            gm->battle.friendlyDealt += damage;
            if (!attacker->IsLeader()) gm->battle.friendlyTaken += damage;
        } else if (attackerParty) {
            rs.damage = damage;
            rs.excellent = excellent;
            rs.contact = contact;
            GrantHitRewards(rs, attacker, target, p);
            // Read back after the rewards, so the reaction in step 22 gets the stun state as it
            // stands then, not the one from set-up.
            down = rs.down;
        }
    }
    // 17. Sound.
    if (!(target->kind & 8)) {
        // The order matters: a dodge leaves the computed damage in place, so it has to be tested
        // before the damage is looked at.
        const int se = companionDodge ? 23 : damage < 1.0f ? 22 : critical ? 21 : 20;
        PlaySE3DAt(se, tpos, 100, 0, 0, 0, 1.0f, 0);
    }
    // 18. HP.
    const float hpBefore = target->hp;
    if (!supportOnly && target->hp >= 1.0f && !companionDodge && !companionGuard && !noDamagePath) {
        target->ChangeHP(-damage, 0, attacker);
        if (targetParty) {
            if (targetRec && targetRec->painSP) gm->AddSP(targetRec->painSP * 100 / 50, target, target, 0, 0);
            if (targetRec && targetRec->painEX) gm->AddEX(targetRec->painEX * 750 / 50, target, target, 0, 0);
            // Plays on the blow that crosses a quarter of maximum HP: with 1000 HP, going from 300
            // to 200 does, and from 200 to 100 does not.
            if (hpBefore > maxHp / 4 && target->hp < maxHp / 4)
                gm->PlayPartyVoice(gm->GetPartyIndexOfActor(target), 0);
            if (damage > 0.0f) game->noDamageStreak = 0;
        }
        if (damage > 0.0f) {
            target->totalDamage += damage;
            target->lastDamage = damage;
            ++target->hits;
            target->sinceLastDamage = 0.0f;
            target->maxDamage = std::max(target->maxDamage, damage);
        }
    }
    // True for the one blow that takes the target below 1 HP. Later hits on the same body start
    // below 1 and do not count.
    const bool slain = hpBefore >= 1.0f && target->hp < 1.0f;
    // 19. Knock strength.
    uint32_t knock = 0;
    int level = 0;
    // A killing blow enters this block only when the target has keepKnock set, so the slain case
    // further down applies to those targets alone.
    if (target->weight < 500.0f && !(target->condFlags & 1) && !(slain && !target->keepKnock)) {
        // Push falls with relative weight: equal weights give 1, a target four times as heavy
        // gives 0.5. The default stands for targets no heavier than half the attacker, and for
        // blows without an attacker.
        float b = 0.7071069f;
        if (attacker && target->weight > 0.0f && target->weight > attacker->weight * 0.5f)
            b = std::sqrt(attacker->weight / target->weight);
        float k;
        // The top values are special codes and the rest form a fraction: knockNum 3 over knockKind
        // 2 gives 0.975 * b. Zero needs its own case because it would be the divisor.
        switch (p.knockKind) {
        case 0xFE: k = 0.195f * b; break;
        case 0: k = 0.65f * b; break;
        case 0xFF: k = 1.4f, knock |= kKnockBack; break;
        case 0xFD:
            k = 4.2f, knock |= kKnockBack;
            if (p.downLevel == 2) p.downLevel = 5;
            break;
        default: k = static_cast<float>(p.knockNum) / p.knockKind * 0.65f * b; break;
        }
        if (steady) k *= 0.5f;
        // The share of maximum HP this blow cost. Losing 35 percent lifts a normal k of 0.65 to
        // 0.975 and adds a flinch; more than 60 percent knocks the target back.
        const float rho = (target->hp < 1.0f || maxHp <= 0.0f) ? 0.0f : damage / maxHp;
        if (damage > 0.0f && !soft) {
            if (rho > 0.6f)
                k = std::max(1.25f * k, 1.4f), knock |= kKnockBack;
            else if (rho > 0.3f)
                k = std::max(1.25f * k, 0.975f), knock |= kKnockFlinch;
        }
        if (target->hp >= 1.0f && critical && damage > 0.0f) k *= 1.25f;
        // The body was already beaten before this blow, so whatever was worked out so far is
        // replaced by one fixed small push at down level 4.
        if (effHp < 1.0f) {
            level = 4;
            knock = 0;
            k = 0.39f;
        }
        if (slain) {
            k = std::min(1.4f, 3.0f * k);
            level = std::max(level, 1);
            knock |= kKnockBack;
        }
        // A moving attacker adds force by squared speed: 0.5 along one axis gives s = 0.25 and k
        // grows by about 6 percent. At high speed s itself becomes the lower limit.
        if (attacker && moving && !(knock & kKnockBack)) {
            const float s = attacker->velocityVec.x * attacker->velocityVec.x +
                            attacker->velocityVec.y * attacker->velocityVec.y;
            k = std::max(k * (1.0f + std::min(1.0f, s) / 4.0f), s);
        }
        if (soft) k *= 0.25f;
        // From here dir carries strength as well as direction. Its length becomes 0.7 * k, so a k
        // of 0.65 leaves 0.455.
        dir.x *= 0.7f * k, dir.y *= 0.7f * k;
    }
    // The bodies left out keep the unit direction: the reaction's resistance
    // or the body's no-knock flag is what holds a heavy one in place.
    // 20. Down level.
    if (p.dirMode & 0x1) knock |= kKnockFlinch;
    // An airborne target goes down at level 1 or more even if the attack asks for none, unless one
    // of these condition flags holds it up.
    if ((target->airborne || p.downLevel) && !(target->condFlags & 0x80003))
        level = std::max(level, std::max(1, static_cast<int>(p.downLevel)));
    if (slain) level = 0;
    // 21. Guard endings.
    if (companionDodge) return 0;
    if (companionGuard) {
        // Zeroing the damage sends a blocked blow to ResolveNoDamageHit in step 22 and past
        // ailments, defeat and tint. The push is halved, and halved again below if an arc guard
        // also caught the blow.
        dir.x *= 0.5f, dir.y *= 0.5f;
        knock &= ~kKnockBack;
        damage = 0.0f;
        target->RequestAnimeByName("ANI_GUARD", -1, 1);
    }
    if (guardTinted || (guarded && targetParty)) dir.x *= 0.5f, dir.y *= 0.5f;
    if (guardTinted) owner->tintState[0].Start(0, 0, 0, 0.25f, 0.25f, 0.75f, 0, 0, 8);
    // 22. Effects and reaction.
    const Vector4 recoil = attacker ? Normal2(Flat(attacker->Position(), contact)) : Vector4();
    bool skipToEnd = false;
    // The exact comparison works because the steps above assign a plain zero when a blow does
    // nothing. An evaded blow of this sort gets no reaction either.
    if (damage == 0.0f) {
        if (!evade) ResolveNoDamageHit(attacker, target, node, &p, def, dir, recoil, contact, knock, level);
        skipToEnd = true;
    } else if (noDamagePath) {
        ResolveNoDamageHit(attacker, target, node, &p, def, dir, recoil, contact, knock, level);
    } else {
        const Vector4 at = (def && (def->flags & 0x200)) ? nodePos : contact;
        StartOnHit(def, 2, attacker, target, at);
        if (def)
            for (const OnHitEntry& e : def->onHit)
                if (e.kind == 8 && e.subKind == 14) ChainEffect(attacker, target, &p, e.value, hitPoint);
        // A pure support stagger skips the normal reaction, as the stagger animation is started
        // further down instead.
        if (!(stagger && supportOnly)) {
            const float v = WrapPi(AngleOf(hitPoint.x - contact.x, hitPoint.y - contact.y) + kPiHitresolve - target->facing);
            // Splits the angle between the blow and the target's facing into quarters: within 45
            // degrees gives 0, the two sides give 1 and 2, and the rest keeps 3. The index picks
            // the matching damage and knockdown animations.
            int i = 3;
            if (v >= -0.7854f && v < 0.7854f) i = 0;
            else if (v >= -2.35619f && v < -0.7854f) i = 2;
            else if (v >= 0.7854f && v < 2.35619f) i = 1;
            target->ReactToHit(&p, target->aniDamage[i], target->aniKnockdown[i], knock, &dir, level, resistA, resistB,
                               down, attacker);
        }
    }
    if (!skipToEnd) {
        const bool stepping =
            targetPlayer && (target->IsAnimeName(0, "ANI_STEP_F") || target->IsAnimeName(0, "ANI_STEP_B"));
        // A party member in the middle of a step keeps it; the stagger does not interrupt the
        // movement.
        if (stagger && !stepping) {
            target->SetAnimeByName("ANI_STAGGER", -1, 1);
        } else if (fear) {
            target->SetAnimeByName("ANI_FEAR_S", -1, 1);
            // An ailmentPower of zero means no duration was given, and 150 is used.
            target->fearTime() = p.ailmentPower ? static_cast<float>(p.ailmentPower) : 150.0f;
        }
        // 23. Ailments.
        if (!(game->fieldFlags & 1) && (targetParty || (target->kind & 4)) && !companionDodge && damage > 1.0f &&
            target->GetStatus(2) > 1.0f)
            InflictAilments(attacker, target, p, resist);
        // 24. Defeat.
        if (target->hp < 1.0f) {
            // Companions cannot be defeated here: their HP is put back to 1.
            if (targetParty && !targetLeader) {
                target->hp = 1.0f;
            } else if (target->IsEventAttackTarget() && effHp >= 1.0f) {
                // An event target is kept alive and given a huge stun instead of being defeated.
                // Step 14 absorbs further blows for as long as the owner's stun time is set.
                target->hp = 1.0f;
                target->AddStun(999999999, 1);
            } else if (target->InDefeatAnime()) {
                // The body is already in its defeat animation, so it is not defeated a second
                // time. Only a kind 4 body in one of these two poses is jolted again, and the test
                // for a negative id avoids matching unset slots.
                if ((target->kind & 4) && target->GetAnime(0) >= 0 &&
                    (target->GetAnime(0) == target->aniDead2 || target->GetAnime(0) == target->aniDeadKnock))
                    target->SetAnimeByName("ANI_DEAD_KNOCK", -1, 1);
            } else {
                if (attacker && game->efx) game->efx->StopByOwner(attacker, 1, 0);
                RemoveTextPopupsOf(target);
                // This flag comes from the leader's attack attribute even when a companion lands
                // the blow, and it can be set only for party attackers.
                if (excellent) {
                    AddTextPopup("Excellent Kill!", 0xFF7FFF7F, 1.0f, target, 2.0f + 0.5f * RandomFloat());
                    target->SetAnimeByName("ANI_DEAD_WEAK", -1, 1);
                    target->OnDefeat(0);
                    if (attacker) gm->PlayPartyVoice(gm->GetPartyIndexOfActor(attacker), 8);
                    PlayRecords::CountExcellentKill();
                    CMonster* m = dynamic_cast<CMonster*>(target);
                    if (m && attackerParty && !m->IsSubAtari() && !(m->condFlags & 0x200) && m->deathTime > 0.0f &&
                        m->dropsLeft > 0)
                        ExcellentKillDrops(m, attacker);
                } else {
                    target->SetAnimeByName("ANI_DEAD", -1, 1);
                }
                if (targetParty) target->ResetMoveVec(0);
            }
        }
        // 25. Tint.
        TintState& t = owner->tintState[0];
        // The tint follows step 7: 0 is an ordinary blow, 1 healing or revival, and 2 the other
        // support hits.
        if (support == 0)
            t.Start(0, 0, 0, 0.75f, 0.25f, 0, 0, 0, 8);
        else if (support == 1)
            t.Start(0, 0, 0, 0, 0.75f, 0, 8, 0, 8);
        else
            t.Start(0, 0, 0, 0, 0.25f, 0.5f, 8, 0, 8);
    }
    // 26. After the reaction.
    if (PlaysReaction(target) || unblockable) {
        // The maximum keeps a longer slow-down that is already running.
        if (CMonster* m = dynamic_cast<CMonster*>(target)) m->slowTimer = std::max(m->slowTimer, static_cast<float>(p.downTime));
        const Vector4 at = (def && (def->flags & 0x200)) ? nodePos : tpos;
        StartOnHit(def, 12, attacker, target, at);
        if (def)
            for (const OnHitEntry& e : def->onHit)
                if (e.kind == 8 && e.subKind == 13 && p.instanceTime >= e.value && p.instanceTime < e.value2)
                    target->lastAttackId = p.attackId;
    }
    StartOnHit(def, 12, attacker, target, tpos);
    // Placed after step 24, which may put HP back to 1, so the line shows what the target is
    // really left with.
    TraceHit(attacker, target, owner, ownerHpBefore);
    target->hitFlagsSeen |= p.hitFlags;
    if (attacker) {
        // Contacts that returned earlier, such as a companion's dodge or the leader's guard lock,
        // do not reach this point, so they neither count as made nor run the callback. The
        // callback comes last and sees the settled HP and animation.
        attacker->hitMade = 1;
        if (attacker->hitCallback) attacker->hitCallback(attacker, target);
    }
    return 1;
}
