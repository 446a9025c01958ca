// Status values by type, the setter by type and a monster's stun gauge.
// Every reading of level, HP, attack or defence goes through GetStatus.
#include <algorithm>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/efxmgr.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"

namespace {

// GetStatus applies this cap last, after the rate multiplier, and only for kind 1. Types 0, 25 and
// 26 return before reaching it.
constexpr float kPartyCap = 9999.0f;

// The data record of a party character on the field, or null.
const CharDataValues* DataOf(CCharMgr* c) {
    GameMain& gm = CurrentGameMain();
    const int i = gm.GetPartyIndexOfActor(c);
    return i >= 0 && i < GameMain::kPartySlots ? &gm.charData[i] : nullptr;
}

}  // namespace

// Most types end as (base + flat bonus) * (1 + rate). With attack 100, attackBonus 20 and
// attackRate 0.5, type 31 gives 120 * 1.5 = 180. Composite types call back into this function, so
// a change to 30, 31 or 32 also reaches 1, 7, 8, 19 and 20.
float CCharMgr::GetStatus(int type) {
    const bool party = kind == 1;
    float v = 0.0f, m = 1.0f;
    switch (type) {
    case 0: return static_cast<float>(std::min(level + levelBonus, 99));
    case 25: return experience;
    case 26: return gold;
    case 1:
        v = GetStatus(30);
        // This read also writes: hp above the current maximum is cut down in the character itself,
        // for instance after maxHpBonus drops.
        if (hp > v) hp = v;
        break;
    case 2: v = hp + hpBonus; break;
    case 7: v = GetStatus(31); break;
    case 8: v = GetStatus(32); break;
    case 13:
        if (!party) return 0.0f;
        v = static_cast<float>(CurrentGameMain().GetEquipAttack(CurrentGameMain().GetPartyIndexOfActor(this)));
        m = 1.0f + equipAttackRate;
        break;
    case 14:
        if (!party) return 0.0f;
        v = static_cast<float>(CurrentGameMain().GetEquipDefense(CurrentGameMain().GetPartyIndexOfActor(this)));
        m = 1.0f + equipDefenceRate;
        break;
    // Both parts arrive already multiplied and, for the party, capped, so the sum is capped once
    // more. Outside the party type 13 is 0, leaving type 7 alone.
    case 19: v = GetStatus(13) + GetStatus(7); break;
    case 20: v = GetStatus(14) + GetStatus(8); break;
    case 30:
        v = maxHp + maxHpBonus;
        if (party)
            if (const CharDataValues* d = DataOf(this)) v += 10.0f * static_cast<float>(d->params.Get(kParamMaxHpUp));
        break;
    case 31:
        v = attack + attackBonus;
        m = 1.0f + attackRate;
        break;
    case 32:
        v = defense + defenseBonus;
        m = 1.0f + defenseRate;
        break;
    default: return 0.0f;
    }
    const float r = m * v;
    return party ? std::min(r, kPartyCap) : r;
}

// Writes base values without clamping. The numbering is not GetStatus's throughout: maxHp is 4
// here but 30 there, experience 15 but 25. Other types are ignored.
int CCharMgr::SetParam(int type, float value, int intValue, int useFloat) {
    const float v = useFloat ? value : static_cast<float>(intValue);
    switch (type) {
    case 0: level = static_cast<int16_t>(useFloat ? RoundToInt(value) : intValue); break;
    case 1: hp = v; break;
    case 4: maxHp = v; break;
    case 7: attack = v; break;
    case 8: defense = v; break;
    case 15: experience = v; break;
    case 16: gold = v; break;
    default: break;
    }
    return 0;
}

int CCharMgr::AddStun(int amount, int direct) {
    CCharMgr* c = this;
    // A part hands a non-negative amount to its owner, through every level.
    while (c->IsSubAtari()) {
        if (amount < 0 || !c->ownerChar) return 0;
        c = c->ownerChar;
    }
    if (c->kind != 4) return 0;
    if (amount <= 0) {
        c->stunValue += amount;
    } else if (direct) {
        c->stunValue += amount;
        // Clearing stunTime lets a full gauge pass the check below and start the stun afresh, even
        // during a running one.
        if (c->stunValue >= c->stunPiyoReg)
            c->stunTime = 0.0f;
        else if (c->stunTime > 0.0f)
            c->stunTime = static_cast<float>(c->stunValue);
    } else if (c->stunTime == 0.0f) {
        // Counts only while no stun runs, and adds at least 1: amount 3 at scale 0.1 rounds to 0
        // but still adds 1.
        const int n = std::max(RoundToInt(GetModeStunScale() * static_cast<float>(amount)), 1);
        c->stunValue += n;
        GameMain& gm = CurrentGameMain();
        gm.stunRecord.total += n;
        const CGame* game = CurrentGame();
        gm.stunRecord.frame = game ? game->stepCounter : 0;
    }
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    c->stunValue = std::clamp(c->stunValue, 0, std::max(c->stunPiyoReg, 0));
    if (c->stunValue < c->stunPiyoReg || c->stunTime > 0.0f) return 0;
    if (!(c->GetStatus(2) > 1.0f) && !(c->condFlags & 0x200)) return 0;
    // The full gauge becomes the stun's starting time. Being above zero, it also makes further
    // indirect hits add nothing.
    c->stunTime = static_cast<float>(c->stunValue);
    c->stunTimeStep = -1.0f;
    CGame* game = CurrentGame();
    if (game && game->efx) game->efx->StopByOwner(c, 0, 0);
    c->motionVec5 = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    const int cur = c->GetAnime(-1);
    // A swoon animation already playing is not restarted.
    if (cur < 0 || (cur != c->aniSwoonS && cur != c->aniSwoon && cur != c->aniSwoonE))
        c->SetAnimeByName("ANI_SWOON_S", -1, 1);
    const Vector4 rot(0.0f, 0.0f, c->aimActive ? c->aimFacing : c->facing, 0.0f);
    CurrentGameMain().SpawnEffect(110440, c->Position(), rot, nullptr, c, &c->timeStep, 0);
    if (c->IsEventAttackTarget() && game && game->eventAttackSwitch) c->RegisterEvAtkPrompt();
    return 1;
}

// A skillCost of 3 reports 300. Only the leader sees the shared pool; others get a fixed 10000.
int CPlayer::GetSkillCost(int* cost, int* available, int, int skillCost, int) {
    if (cost) *cost = skillCost * 100;
    if (available) *available = IsLeader() ? CurrentGameMain().spPool.load(std::memory_order_relaxed) : 10000;
    return 0;
}
