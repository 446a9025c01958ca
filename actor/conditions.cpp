// The fifteen condition timers: infliction by attacks and the per-step upkeep.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "actor/charmgr.h"
#include "actor/hitresolve.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/effectseams.h"
#include "effect/efxmgr.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "field/ui/worldpopups.h"
#include "platform/random.h"
#include "sound/sequeue.h"

namespace {

// The hitFlag bit is tested against an attack's hitFlags; the other fields feed the popup and the
// sound when the ailment lands or is resisted.
struct Ailment {
    uint32_t hitFlag;
    const char* text;
    const char* resistText;
    uint32_t colour;
    int sound;
};

// A row's position is the condition number: it also indexes conditionTimers, inflictRate and the
// resist columns from 10 up, and picks the bit in ailmentImmune. Reordering rows would cross these
// tables.
const Ailment kAilments[7] = {
    {0x40, "POISON", "RESIST POISON", 0xFFFF3FFF, 284},
    {0x20000, "PARALYZE", "RESIST PARALYZE", 0xFFFFFF3F, 283},
    {0x8, "HEAVY", "RESIST HEAVY", 0xFF7FAFFF, 280},
    {0x80, "FLAME", "RESIST FLAME", 0xFFFF7F00, 282},
    {0x2, "FREEZE", "RESIST FREEZE", 0xFFAFAFFF, 281},
    {0x1, "MISFORTUNE", "RESIST MISFORTUNE", 0xFF7F3FFF, 280},
    {0x8000, "CURSE", "RESIST CURSE", 0xFF3FFF3F, 280},
};

int Rnd(int n) { return plat::Rand() % n; }

// Lengths are in the units that timeStep takes off the timers. Only conditions 0 and 1 last longer
// on party members: condition 0 gives them 1800 to 2699, others 900 to 1799.
float Duration(int i, bool party) {
    switch (i) {
    case 0: return party ? 1800.0f + Rnd(900) : 900.0f + Rnd(900);
    case 1: return party ? 900.0f + Rnd(900) : 450.0f + Rnd(450);
    case 2: return 300.0f + Rnd(300);
    case 3: return 90.0f;
    case 4: return 45.0f + Rnd(45);
    default: return 1800.0f + Rnd(1800);
    }
}

struct Aura {
    int id;
    int anchor;  // 0 head, 1 upper body, 2 feet
    int phase;
};

// Indexed by condition number. Conditions 12 to 14 have no row, so UpdateConditions must test i <
// 12 before reading it.
const Aura kAuras[12] = {{100120, 0, 0}, {100250, 1, 6}, {100230, 2, 1}, {100110, 2, 2},
                         {100245, 1, 6}, {100215, 0, 3}, {100220, 1, 3}, {100260, 2, 3},
                         {100265, 2, 3}, {100400, 1, 3}, {100405, 1, 3}, {100255, 2, 3}};

// Every n steps of the character's own clock.
bool Every(uint32_t frame, float t, float period) {
    // A period of 60 gives 60 frames at t = 1 and 120 at t = 0.5. The floor of 1 avoids a modulo
    // by zero when t exceeds the period; t itself must be above zero.
    const int n = std::max(1, static_cast<int>(period / t));
    return frame % static_cast<uint32_t>(n) == 0;
}

}  // namespace

void InflictAilments(CCharMgr* attacker, CCharMgr* target, const AttackParams& p, const int8_t* resist) {
    GameMain* gm = ArrangeGameMain();
    const bool partyAttacker = attacker && (attacker->kind & 1);
    const bool partyVictim = (target->kind & 1) != 0;
    int c[15] = {};
    // Chances are in thousandths. Power 51 gives 200 and 255 gives 1000, while a power of zero
    // means an even 500, not no chance.
    for (int i = 0; i < 7; ++i)
        if (p.hitFlags & kAilments[i].hitFlag) c[i] = p.ailmentPower ? static_cast<int>(p.ailmentPower * 1000 / 255) : 500;
    if (partyAttacker) {
        const CharCombatRecord* rec = CombatRecordOf(attacker);
        // The rate closes a percentage of the gap to 1000, so bonuses give less as the chance
        // rises: 500 with a rate of 20 becomes 600.
        for (int i = 0; i < 7 && rec; ++i)
            if (c[i]) c[i] += rec->inflictRate[i] * (1000 - c[i]) / 100;
        const CPlayer* pl = dynamic_cast<const CPlayer*>(attacker);
        if (gm && pl) {
            const int w = pl->equipItems[0];
            const int m[4] = {gm->GetMatPoisonInflict(w), gm->GetMatParalyzeInflict(w), gm->GetMatFlameInflict(w),
                              gm->GetMatFreezeInflict(w)};
            // Maps the four weapon bonuses to their conditions. These work in thousandths of the
            // remaining gap: 600 with a bonus of 100 becomes 640.
            const int idx[4] = {0, 1, 3, 4};
            for (int k = 0; k < 4; ++k)
                if (c[idx[k]]) c[idx[k]] += m[k] * (1000 - c[idx[k]]) / 1000;
        }
    }
    // For a part with an owner, the timer, immunity and popups belong to the owner, while the odds
    // still use the part's own kind and the resist table passed in.
    CCharMgr* victim = (target->IsSubAtari() && target->ownerChar) ? target->ownerChar : target;
    // Mode index 2 is neutral. A chance of 600 against the party becomes 300 at index 1 and 800 at
    // index 3; against others it becomes 700 and 400.
    const int d = 2 - GetModeIndex();
    bool landedOnParty = false;
    for (int i = 0; i < 15; ++i) {
        // Entries 7 to 14 of c stay zero, so this value also keeps the loop from reading past the
        // seven rows of kAilments.
        int ci = c[i];
        // The ailment lands on the victim (a part's owner): a running one is not rolled again.
        if (ci < 1 || victim->conditionTimers[i] > 0.0f) continue;
        if (partyVictim) {
            if (d > 0) ci >>= d;
            if (d < 0) ci += (1000 - ci) - ((1000 - ci) >> -d);
        } else {
            if (d < 0) ci -= std::min(ci, -d * (ci / 3));
            if (d > 0) ci += ((1000 - ci) - ((1000 - ci) >> d)) / 2;
        }
        if (Rnd(1000) >= ci) continue;
        const int r = Rnd(100);
        // One roll is held against both resist values, so the higher one decides and they do not
        // add up. A value of 100 always resists.
        if (r < resist[10 + i] || r < resist[22] || (victim->ailmentImmune & (1u << i))) {
            AddTextPopup(kAilments[i].resistText, 0xFFFFFFFF, 0.85f, victim, 0.5f + RandomFloat());
            continue;
        }
        float f = 1.0f;
        // Size shortens condition 1 only: a rolled 600 lasts 240 on size class 2.
        if (i == 1) f = victim->sizeClass == 1 ? 0.7f : victim->sizeClass == 2 ? 0.4f : 1.0f;
        if (partyVictim && gm && (i == 0 || i == 1 || i == 3 || i == 4)) {
            const CPlayer* pl = dynamic_cast<const CPlayer*>(victim);
            const int armour = pl ? pl->equipItems[1] : -1;
            f *= i == 0 ? gm->GetMatPoisonResist(armour)
                 : i == 1 ? gm->GetMatParalyzeResist(armour)
                 : i == 3 ? gm->GetMatFlameResist(armour)
                          : gm->GetMatFreezeResist(armour);
        }
        victim->conditionTimers[i] = Duration(i, partyVictim) * f;
        AddTextPopup(kAilments[i].text, kAilments[i].colour, 0.85f, victim, 0.5f + RandomFloat());
        PlaySE3DAt(kAilments[i].sound, victim->Position(), 100, 0, 0, 0, 1.0f, 0);
        if (victim->kind & 1) landedOnParty = true;
    }
    // Played after the loop so that several ailments from one hit give a single voice line.
    if (landedOnParty && gm) gm->PlayPartyVoice(gm->GetPartyIndexOfActor(victim), 1);
}

void MisfortuneCoinLoss(CCharMgr* target, float damage) {
    GameMain* gm = ArrangeGameMain();
    if (!gm) return;
    // Sets a floor of 1 to 5 for the gold dropped at the end.
    const int k = Rnd(5) + 1;
    const float maxHp = target->GetStatus(1);
    const float f = maxHp > 0.0f ? std::min(1.0f, damage / maxHp) : 0.0f;
    if (f <= 0.001f) return;
    int loss, dropped;
    if (target->IsLeader()) {
        // The leader's loss ignores the size of the hit: 10000 coins lose 300 and drop 150, while
        // 1000 coins would lose only 30, so 50 to 99 is used instead.
        loss = gm->partyCoins * 3 / 100;
        if (loss < 100) loss = 50 + Rnd(50);
        dropped = loss / 2;
    } else {
        loss = static_cast<int>(std::floor(gm->partyCoins * f));
        // Taken before the minimum loss is applied, so a small loss drops little: 400 coins at f =
        // 0.25 drop 75, though 100 to 199 are lost.
        dropped = loss / 4 + loss / 2;
        if (loss < 200) loss = 100 + Rnd(100);
    }
    // Keeps partyCoins from going below zero when the minimum loss exceeds the purse.
    loss = std::min(loss, gm->partyCoins);
    gm->partyCoins -= loss;
    Vector4 at = target->Position();
    at.z += 1.0f;
    gm->DropGold(std::max(dropped, k), 0, at, 2.0f);
}

// Runs down each timer and applies its effect for this step. The early returns freeze the timers
// as well as the effects.
void CCharMgr::UpdateConditions() {
    GameMain* gm = ArrangeGameMain();
    CGame* game = ArrangeGame();
    if (!gm || !game || gm->conditionPause) return;
    const bool party = (kind & 1) != 0;
    if (IsLeader())
        if (const CPlayer* pl = dynamic_cast<const CPlayer*>(this); pl && pl->specialState) return;
    // Kept so the end of the function can tell a death during this call from an earlier one.
    const float hpAtEntry = hp;
    if (hp < 1.0f) {
        ResetToWait();
        return;
    }
    if (game->eventRunState || (game->fieldFlags & 3) || (party && (game->fieldFlags & 0x400))) return;
    // A negative resist keeps its condition running by topping the timer up to 5 on each call.
    if (const CharCombatRecord* rec = CombatRecordOf(this))
        for (int i = 0; i < 7; ++i)
            if (rec->ailmentResist[10 + i] < 0) conditionTimers[i] = std::max(conditionTimers[i], 5.0f);
    // Only the divisor is clamped; the timers below subtract the real timeStep, so a zero step
    // does not age them.
    const float t = std::max(0.0001f, timeStep);
    const uint32_t frame = game->stepCounter;
    const float s = GetModeDamageScale();
    const bool companion = party && !IsLeader();
    const float smallSize = companion ? 0.5715f : 1.143f;
    for (int i = 0; i < 15; ++i) {
        if (conditionTimers[i] <= 0.0f) continue;
        conditionTimers[i] = std::max(0.0f, conditionTimers[i] - timeStep);
        // A condition that expires on this step has no further effect.
        if (conditionTimers[i] <= 0.0f) continue;
        switch (i) {
        case 0: {
            const float lv = std::pow(std::min(GetStatus(0), 99.0f), 0.3f);
            const float u = party ? std::max(1.0f, 1.5f * lv * s) : std::max(1.0f, 1.5f * lv / s);
            if (Every(frame, t, 60.0f)) {
                const float eff = EffectiveHP();
                // Party members and event targets are left at 1 HP: with eff 6 and u 5.95 the
                // change is -5. Others can die of it.
                if ((party || IsEventAttackTarget()) && eff - u < 1.1f) {
                    ChangeHP(-(eff - 1.0f), 1, nullptr);
                } else {
                    ChangeHP(-u, 1, nullptr);
                    AddDamagePopup(10, std::max(1, static_cast<int>(std::lround(u))), 0, 0, 0.5f, smallSize, this);
                }
            }
            break;
        }
        case 1:
            // Rolled on every fourth step, and not while a hit stop is still running, so stops do
            // not stack.
            if (hitStopCount <= 0 && !(stateFlags & 0x6000000) && frame % 4 == 0) {
                const CPlayer* pl = party ? dynamic_cast<const CPlayer*>(this) : nullptr;
                const bool guarding = pl && IsAnimeName(1, "ANI_GUARD");
                if (Rnd(1000) < (guarding ? 300 : 100)) {
                    hitStopCount = 2 + Rnd(3);
                    SetAnime(aniDamage[0], -1, 1);
                }
            }
            break;
        case 3: {
            // A part whose hits go on to its owner burns by the owner's HP.
            CCharMgr* hpOwner = CSubAtari::HpHolderOf(this);
            const float m = hpOwner->GetStatus(1);
            // HP lost per unit of t. A maximum of 1000 gives about 1.11, or 33 over 30 steps at t
            // = 1, before scaling by s.
            float w = std::pow(m, 0.9f) * 0.066667f / 30.0f;
            if (party)
                w *= s;
            else
                w = s >= 1.0f ? w / (s * s * s) : w / s;
            // Even a tiny maximum burns about 1 HP per 30 units.
            w = std::max(w, 0.033333f);
            const float a = w * t;
            const float eff = EffectiveHP();
            // Unlike condition 0, this spares companions but not the leader, who can burn to
            // death.
            if ((companion || IsEventAttackTarget()) && eff - a < 1.0f)
                ChangeHP(party && eff > 9999.0f ? -9998.0f : -(eff - 1.0f), 1, nullptr);
            else
                ChangeHP(-a, 1, nullptr);
            if (EffectiveHP() < 1.0f) {
                if (CEfxMgr* efx = game->efx) efx->StopByOwner(this, 1, 0);
                RemoveTextPopupsOf(this);
                SetAnimeByName("ANI_DEAD", -1, 1);
                if (party) ResetMoveVec(0);
            }
            // Damage is applied on every step but shown once per period, so the number is 30
            // units' worth.
            if (Every(frame, t, 30.0f))
                AddDamagePopup((kind & (4 | 8)) ? 4 : 9, std::max(1, static_cast<int>(std::lround(30.0f * w))), 0, 0,
                               0.5f, companion ? 0.5715f : 1.143f, this);
            break;
        }
        case 9:
            if (Every(frame, t, 30.0f)) {
                float m = GetStatus(1);
                // Caps a party member's heal at about 150 per tick.
                if (party) m = std::min(m, 9999.0f);
                ChangeHP(0.015f * m, 1, nullptr);
                AddDamagePopup(8, std::max(1, static_cast<int>(std::lround(0.015f * m))), 0, 0, 0.5f, 1.143f, this);
            }
            break;
        case 10:
            if (Every(frame, t, 30.0f)) gm->AddSP(500, this, this, 0, 1);
            break;
        case 12: activeCount = 0; break;
        case 13:
            // Started only when not already playing, so the animation is not restarted on every
            // step.
            if (party && !effectHold && !IsAnimeName(0, "ANI_STAGGER")) SetAnimeByName("ANI_STAGGER", -1, 1);
            break;
        default: break;
        }
        if (i < 12) {
            const Aura& a = kAuras[i];
            if (a.phase == 3 && (kind & 4)) continue;
            // The phase shifts the frame so that different auras spawn on different steps: with n
            // = 10, phase 6 fires when frame % 10 is 4.
            if (Every(frame + static_cast<uint32_t>(a.phase), t, 10.0f)) {
                const Matrix4& anchor = a.anchor == 0 ? headAnchor : a.anchor == 1 ? upperBodyAnchor : feetAnchor;
                Vector4 at = const_cast<Matrix4&>(anchor).TranslationRow();
                gm->SpawnEffect(a.id, at, Vector4(), &anchor, this, &timeStep, 0);
            }
        }
    }
    // Catches deaths from any condition above; the InDefeatAnime test avoids restarting a defeat
    // animation already under way.
    if (hpAtEntry >= 1.0f && hp < 1.0f && !InDefeatAnime()) {
        if (CEfxMgr* efx = game->efx) efx->StopByOwner(this, 1, 0);
        SetAnimeByName("ANI_DEAD", -1, 1);
    }
}
