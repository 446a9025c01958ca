// What party hits earn: coins and items knocked loose, skill points, extra
// gauge, stun, kill bonuses, treasure from defeated enemies.
#include <algorithm>
#include <cmath>

#include "actor/charmgr.h"
#include "actor/hitresolve.h"
#include "actor/monster/monster.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/camera.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "effect/effectseams.h"
#include "field/playrecords.h"
#include "field/ui/worldpopups.h"
#include "platform/random.h"

namespace {

// Turns a party hit on an enemy into skill points, extra gauge, stun, coins and items.
// GrantHitRewards books the hit on the owner that RewardOwner finds, compares its class with that
// of the previous hit, and pays more when leader and companions alternate. The item path runs
// through DropTreasure, which draws on the enemy's dropTable (laid out by this enum) and its
// dropsLeft counter. The coin helpers size their drops from the enemy's gold, and coinBonus raises
// the amount.
enum DropWord { kItem, kItemPct, kItemMin, kItemMax, kRare, kRarePct, kUsedDrops, kReserved, kRare2, kRare2Pct };

Vector4 Above(CCharMgr* c, float h) {
    Vector4 p = c->Position();
    p.z += h;
    return p;
}

// True while a damage, knockdown, stun or defeat motion plays. Negative indexes are refused first,
// so they cannot match an animation field that is itself negative.
bool PlaysReactionMotion(CCharMgr* c) {
    const int a = c->GetAnime(0);
    if (a < 0) return false;
    for (int i = 0; i < 4; ++i)
        if (a == c->aniDamage[i] || a == c->aniKnockdown[i]) return true;
    return a == c->aniSwoonS || a == c->aniSwoon || a == c->aniSwoonE || c->InDefeatAnime();
}

int PickupType(const CharCombatRecord* rec) {
    if (!rec) return 0;
    return (rec->pickupBit1 ? 0x1 : 0) | (rec->pickupBit2 ? 0x2 : 0);
}

}  // namespace

// The climb stops at the first character that is not a sub-hit part or has no owner. A null
// argument passes through as null.
CMonster* RewardOwner(CCharMgr* c) {
    while (c && c->IsSubAtari() && c->ownerChar) c = c->ownerChar;
    return (c && (c->kind & 4)) ? dynamic_cast<CMonster*>(c) : nullptr;
}

// Returns 1 when a drop was used up, even if the roll produced no item, and 0 when nothing was
// taken. Sub-hit parts are resolved to their owner first, so the counters of the whole enemy are
// used.
int CCharMgr::DropTreasure(CCharMgr* attacker, int generous) {
    CCharMgr* e = this;
    while (e->IsSubAtari() && e->ownerChar) e = e->ownerChar;
    CMonster* m = dynamic_cast<CMonster*>(e);
    if (!m || !(m->kind & 4) || !attacker || !(attacker->kind & 1)) return 0;
    GameMain* gm = ArrangeGameMain();
    int32_t* t = m->dropTable;
    // Both stocks must be spent before the enemy counts as empty: with kItemMin 3 and kUsedDrops 1
    // the roll still goes ahead at dropsLeft 0. An empty enemy yields 3 to 7 coins on a generous
    // call.
    if (m->dropsLeft <= 0 && t[kItemMin] - t[kUsedDrops] <= 0) {
        m->dropsLeft = 0;
        if (generous && gm) gm->DropGold(plat::Rand() % 5 + 3, 9, Above(m, 2.0f), 1.0f);
        return 0;
    }
    const CharCombatRecord* rec = CombatRecordOf(attacker);
    // Each point of itemFind adds 4 percent to the two rare weights: 5 points give 1.2, so a
    // weight of 10 becomes 12. The kItem weight is not scaled.
    const float b = 1.0f + (rec ? rec->itemFind : 0) * 2 * 0.02f;
    int c = static_cast<int>(std::lround(t[kRare2Pct] * b));
    int d = static_cast<int>(std::lround(b * t[kRarePct]));
    if (gm && gm->partyBoostMode == 1) {
        c = static_cast<int>(std::lround(c * 3.0f));
        d = static_cast<int>(std::lround(d * 2.0f));
    }
    if (gm && (gm->timeOfDay <= 4 || gm->timeOfDay >= 6)) {
        c = static_cast<int>(std::lround(c * 1.2f));
        d = static_cast<int>(std::lround(d * 1.2f));
    }
    // These are weights, not percentages, so any positive sum picks one of the three entries.
    // Generous example without bonuses: kRare2Pct 2, kRarePct 5 and kItemPct 40 give 16, 20 and
    // 40, so rolls 0-15 pick kRare2, 16-35 kRare and 36-75 kItem.
    const int f = generous ? 8 * c : c;
    const int g = generous ? 4 * d : d;
    const int h = g + t[kItemPct] + f;
    if (h > 0) {
        const int r = plat::Rand() % h;
        int item, tier;
        if (r < f)
            item = t[kRare2], tier = 8;
        else if (r < f + g)
            item = t[kRare], tier = 7;
        else
            item = t[kItem], tier = 6;
        // A negative item means an empty entry: nothing spawns and no bestiary bit is set. The
        // typeCode range keeps the bestiary index within 0 to 191.
        if (item >= 0 && gm) {
            if (m->typeCode >= 0x100000 && m->typeCode <= 0x1000BF)
                gm->bestiary[m->typeCode - 0x100000] |= static_cast<uint16_t>(1u << tier);
            gm->RequestSpawn(item, m->Position(), 0x10000, 1.0f);
        }
    }
    if (generous && plat::Rand() % 1000 < 900) ++t[kUsedDrops];
    --m->dropsLeft;
    return 1;
}

void ShakeLooseCoins(CMonster* m, CCharMgr* attacker, float height, int pieceLimit) {
    GameMain* gm = ArrangeGameMain();
    const int v = static_cast<int>(std::lround(m->gold));
    const int a = plat::Rand() % 3, b = plat::Rand() % 3;
    // With gold 100 the first branch wins six of nine rolls and gives 1 to 3 coins, that is 1 to 3
    // percent of the gold. From gold 300 up it always wins; otherwise the amount is 0 to 2.
    int amount = b < ((a + 1) * v) / 100 ? ((plat::Rand() % 3 + 1) * v) / 100 : plat::Rand() % 3;
    if (const CharCombatRecord* rec = CombatRecordOf(attacker)) amount += amount * rec->coinBonus / 100;
    if (m->gold > 0.0f && gm) gm->DropGold(amount, pieceLimit, Above(m, height), 1.0f);
}

void ShakeDefeatedEnemy(CMonster* m, CCharMgr* attacker) {
    // The drop comes before the test, so the blow that takes the last one already moves deathTime.
    m->DropTreasure(attacker, 0);
    if (m->dropsLeft < 1) m->deathTime = 9999.0f;
    ShakeLooseCoins(m, attacker, 1.0f, 0);
}

void ExcellentKillDrops(CMonster* m, CCharMgr* attacker) {
    // DropTreasure gives nothing (and takes no drop) when the enemy or the
    // attacker takes no part, so the loop runs at most the drops it started with.
    for (int rounds = m->dropsLeft; rounds > 0 && m->dropsLeft > 0; --rounds) {
        ShakeLooseCoins(m, attacker, 1.0f, 0);
        m->DropTreasure(attacker, 1);
    }
    // Set even if no round ran, unlike ShakeDefeatedEnemy, which waits until the drops are gone.
    m->deathTime = 9999.0f;
}

void DropOnHit(CCharMgr* attacker, CCharMgr* target, const AttackParams& p) {
    GameMain* gm = ArrangeGameMain();
    if (!gm) return;
    const bool leader = target->IsLeader();
    if (p.dropFlags & 0x200) {
        if (!leader) {
            if (CMonster* m = RewardOwner(target)) {
                // Counted before use, so the payout shrinks from the first hit: gold 1000 gives
                // 300, 90, 27, 8 and 2, then 1 coin for each later hit.
                const int n = ++m->coinHits;
                int amount = n <= 5 ? std::max(1, static_cast<int>(std::lround(std::pow(0.3, n) * m->gold))) : 1;
                if (const CharCombatRecord* rec = CombatRecordOf(attacker)) amount += amount * rec->coinBonus / 100;
                if (m->gold > 0.0f) gm->DropGold(amount, 9, Above(m, 1.1f), 1.0f);
            }
        } else {
            // Integer division: a party with 100 coins loses 12, and one with fewer than 8 loses
            // nothing.
            const int amount = gm->partyCoins / 8;
            gm->DropGold(amount, 9, Above(target, 2.0f), 1.0f);
            gm->partyCoins -= amount;
        }
    }
    if (p.dropFlags & 0x400) {
        if (!leader) {
            if (target->kind & 4) target->DropTreasure(attacker, 1);
        } else {
            for (int item = 670; item <= 673; ++item) {
                const int owned = Game().GetItemCount(item);
                if (owned <= 0 || plat::Rand() % 1000 >= 500) continue;
                // With several owned at least one stays behind: 5 owned lose 0 to 4. A single one
                // is lost on half of these rolls.
                const int n = owned > 1 ? plat::Rand() % owned : plat::Rand() % 2;
                for (int i = 0; i < n; ++i) gm->RequestSpawn(item, Above(target, 2.0f), 0x10000, 1.0f);
                if (n > 0) gm->ConsumeItem(item, n);
            }
        }
    }
}

// Values 0 and 1 are the leader's side, 2 and 3 the companions'. GrantHitRewards relies on this
// order when it tests for <= 1 or >= 2.
int HitClass(CCharMgr* attacker, const AttackParams& p) {
    const int skill = (p.hitFlags & 0x4000) ? 1 : 0;
    return (attacker->IsLeader() ? 0 : 2) + skill;
}

namespace {

float PartyTypeFactor(int typeCode) {
    switch (typeCode) {
    case 2: return 0.95f;
    case 3:
    case 4: return 1.2f;
    case 5: return 1.1f;
    default: return 1.0f;
    }
}

}  // namespace

// Must run while the target's status still holds the HP from before the blow, since s.damage is
// subtracted here. It changes both s and p for the caller.
void GrantHitRewards(HitRewardState& s, CCharMgr* attacker, CCharMgr* target, AttackParams& p) {
    GameMain* gm = ArrangeGameMain();
    CGame* game = ArrangeGame();
    CMonster* m = RewardOwner(target);
    if (!gm || !m || !attacker) return;
    const int cls = HitClass(attacker, p);
    const float hpNow = target->GetStatus(2);
    if (hpNow >= 1.0f) {
        gm->battle.lastHitFrame = game ? game->stepCounter : 0;
        ++gm->battle.hits;
        gm->battle.damageDealt += s.damage;
    }
    ++m->hitsTaken;
    m->lastHitTime = game ? static_cast<int32_t>(game->stepCounter) : 0;
    // Saved before being overwritten, because the alternation bonuses below compare this hit with
    // the one before.
    const int prev = m->lastHitClass;
    m->lastHitClass = cls;
    // Below 1 HP counts as defeated: 30 HP minus 29.5 leaves 0.5 and is lethal. The 0x40000 flag
    // keeps lethal set but withholds the kill and its bonuses.
    s.lethal = hpNow >= 1.0f && hpNow - s.damage < 1.0f && !target->IsEventAttackTarget();
    if (s.lethal && !(target->condFlags & 0x40000)) {
        m->killerType = attacker->typeCode;
        s.kill = true;
    }
    const float factor = PartyTypeFactor(attacker->typeCode);
    if (cls == 0 || cls == 2) {
        int sp = cls == 0 ? 35 : 4;
        if (s.down) sp = cls == 0 ? 300 : 100;
        // The flag is cleared in both words once paid, so the same AttackParams cannot earn this
        // bonus on a second target.
        if (p.hitFlags & 0x2000) {
            sp += 1600 + (s.down ? 1067 : 0);
            if (cls == 0 && game) game->chargedFinish = 1;
            p.hitFlags &= ~0x2000u;
            p.hitFlags2 &= ~0x2000u;
        }
        if (prev == 0 && cls == 2) sp += 5;
        if (prev == 2 && cls == 0) sp += 20;
        sp = static_cast<int>(std::lround(sp * factor));
        if (sp > 0) gm->AddSP(sp, attacker, m, 0, 0);
    } else {
        CPlayer* pl = dynamic_cast<CPlayer*>(attacker);
        float e = (pl ? pl->skillCharge : 0) * 0.001f * factor;
        // A charge of 500 at factor 1 gives about 392 for the leader and 39 for a companion; a
        // full 1000 gives 1000 and 100. Spending the charge leaves later hits the flat 100 until
        // it is refilled.
        e = cls == 1 ? std::pow(e, 1.35f) * 1000.0f : std::pow(e, 1.35f) * 100.0f;
        if (!pl || pl->skillCharge == 0)
            e = 100.0f;
        else
            pl->skillCharge = 0;
        if (s.down) e *= 1.5f;
        if (prev == 0 || prev == 1) e += cls == 1 ? 20.0f : 100.0f;
        if (prev == 2 && cls == 1) e += 10.0f;
        if (prev == 3 && cls == 1) e += 50.0f;
        gm->AddEX(static_cast<int>(std::lround(e)), attacker, m, 0, 0);
    }
    // Stun builds up faster when leader and companions take turns.
    if (!(target->GetLayerFlags2() & 0x1)) {
        int st = s.down ? 0 : 800;
        // True when the previous hit came from the other side, turning 800 into 960.
        if ((prev <= 1) != (cls <= 1)) st = static_cast<int>(st * 1.2f);
        st = static_cast<int>(p.stunPower * st);
        // A weaker attacker loses about a fifteenth per step: 5 below turns 960 into 640, and the
        // cut stops at 14 below. A stronger one gains 5 percent per step, up to half again.
        const int delta = static_cast<int>(attacker->GetStatus(0) - m->GetStatus(0));
        if (delta < 0)
            st = static_cast<int>((std::max(delta, -14) + 15) * st * 0.0667f);
        else
            st = static_cast<int>((std::min(delta, 10) * 0.05f + 1.0f) * st);
        // s.down is raised after the points were worked out, so the blow that stuns is paid at the
        // normal rate.
        if (s.damage >= 1.0f && hpNow >= 1.0f && m->AddStun(st, 0)) s.down = true;
    }
    if (s.kill) {
        // The bonus doubles when the previous hit came from the other side.
        switch (cls) {
        case 0: gm->AddSP(prev >= 2 ? 200 : 100, attacker, m, 0, 0); break;
        case 2: gm->AddSP(prev <= 1 ? 100 : 50, attacker, m, 0, 0); break;
        case 1: gm->AddEX(prev >= 2 ? 1500 : 750, attacker, m, 0, 0); break;
        default: gm->AddEX(prev <= 1 ? 750 : 375, attacker, m, 0, 0); break;
        }
        if (cls == 1 || (p.hitFlags2 & 0x100000)) {
            const CharCombatRecord* rec = CombatRecordOf(attacker);
            // Level 10 with sizeClass 1 drops (10 / 4 + 1) * 2 = 6 pickups.
            gm->DropPickups((m->level / 4 + 1) * (m->sizeClass + 1), 1, Above(m, 1.0f), PickupType(rec), 1.0f);
            if (CPlayer* pl = dynamic_cast<CPlayer*>(attacker)) {
                gm->AddSP(rec && rec->doubleKillBonus > 0 ? pl->killBonusPool * 2 : pl->killBonusPool, attacker, m,
                          0, 0);
                // Halved after payment: a pool of 400 pays 400, or 800 with doubleKillBonus, and
                // leaves 200.
                pl->killBonusPool >>= 1;
            }
            AddTextPopup("Skill Finish!", 0xFFA5A5FF, 1.5f, m, 1.5f + 0.5f * RandomFloat());
            gm->PlayPartyVoice(gm->GetPartyIndexOfActor(attacker), 8);
            if (gm->camera) {
                std::lock_guard<std::mutex> lock(GameCameraLock());
                gm->camera->StartZoomFOV(m, 30, 0.8f, 0.5f);
            }
            AddSlowMotion(0.25f, 30);
            PlayRecords::CountSkillFinish();
        }
    }
    // Battle counters of hits on living enemies.
    if (m->hp >= 1.0f) {
        BattleStats& b = gm->battle;
        b.counters[0] = std::min(b.counters[0] + 1, 1000);
        if (!attacker->IsLeader()) {
            b.counters[1] = std::min(b.counters[1] + 1, 1000);
            ++b.counters[2];
            b.companionDamage += s.damage;
            ++m->hitsAlive;
        }
    }
    if (s.lethal && !(m->condFlags & 0x40000) && !target->IsEventAttackTarget()) {
        // A sub-hit part that breaks starts its own two ids (a boss gives
        // them to an orb, a core or an arm) where the blow landed.
        const bool part = target != m && target->IsSubAtari();
        const CCharMgr& dying = part ? *target : *m;
        const int effect = s.excellent ? dying.weakEffect : dying.deadEffect;
        if (effect >= 0) {
            // A whole enemy with a model shows the effect at its own origin; parts and enemies
            // without a model use the contact point.
            const Vector4 at = !part && m->modelRoot ? m->worldMatrix.TranslationRow() : s.contact;
            gm->SpawnEffect(effect, at, Vector4(), nullptr, nullptr, nullptr, 0);
        }
    }
    // A member may learn a skill from a blow that leaves the enemy low.
    if (!(p.hitFlags2 & 0x100000) && hpNow - s.damage < 0.25f * target->GetStatus(1))
        if (CPlayer* pl = dynamic_cast<CPlayer*>(attacker)) pl->LearnSkills(m->level, s.lethal ? 1 : 0);
    // HP drain of the weapon.
    if (const CPlayer* pl = dynamic_cast<const CPlayer*>(attacker)) {
        const int d = gm->GetMatHPDrain(pl->equipItems[0], s.damage);
        // An attacker already below 1 HP gets nothing, so the drain cannot bring anyone back.
        if (d > 0 && attacker->hp >= 1.0f) {
            attacker->ChangeHP(static_cast<float>(d), 1, nullptr);
            AddDamagePopup(8, d, 0, 0, 0.5f, 1.143f, attacker);
        }
    }
    // A juggled enemy.
    if (m->airborne && !(m->condFlags & 0x84083) && (PlaysReactionMotion(m))) {
        ++m->airCombo;
        AddTextPopup("Aerial Combo!", 0xFFA5FFA5, 0.75f, attacker, 2.0f + 0.5f * RandomFloat());
        gm->DropGold(1, 0, Above(m, 2.0f), 1.0f);
        gm->AddSP(100, m, m, 0, 1);
        gm->DropPickups(1, 0, Above(m, 2.0f), PickupType(CombatRecordOf(attacker)), 1.0f);
        PlayRecords::CountAerialCombo();
    }
}
