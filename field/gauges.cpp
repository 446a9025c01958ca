// The party's status reads for members off the field, the SP pool and the
// extra gauge that hits fill, and two small queries of the menus and the
// monster placement.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/effectseams.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"

namespace {

constexpr float kPartyCap = 9999.0f;
constexpr int kSPPoolMax = 10000;
constexpr int kEXGaugeMax = 100000;
constexpr int kFlagEXGauge = 435, kFlagEXFills = 440;

uint32_t FrameNow() {
    const CGame* game = CurrentGame();
    return game ? game->stepCounter : 0;
}

// Null stands for no game, an index out of range and an empty slot alike, so callers need just one
// test.
CCharMgr* PartyActorGauges(int member) {
    const CGame* game = CurrentGame();
    return game && member >= 0 && member < GameMain::kPartySlots ? game->tables.party[member].actor : nullptr;
}

CCharMgr* RecentEnemyOf(CCharMgr* c) {
    auto* p = dynamic_cast<CPlayer*>(c);
    return p ? p->recentEnemy : nullptr;
}

// The chain bonus, difficulty scale and member bonuses of a gauge gain from
// a giver. Every other party member on the same monster adds to the gain.
struct GainRule {
    // For each ally on the target the gain grows by the fraction F of the running amount, then by
    // the flat K. The leader pair applies when the giver leads the party.
    int leaderK;
    float leaderF;
    int otherK;
    float otherF;
    float scale;
    bool sp;  // SP takes the material bonus, EX does not
};

// The ally bonus compounds, since each pass works on the amount already raised. With 100 SP from
// the leader and two allies on the target: 100 + 3 + 10 = 113, then 113 + 3 + 10 = 126, the
// fraction being cut off each time. The mode scale and the giver's own percentages follow on that
// sum.
int ScaleGain(GameMain& gm, int amount, CCharMgr* giver, CCharMgr* target, const GainRule& rule) {
    // A lock target of another kind counts as none, and a gain aimed at anyone but the locked
    // target skips the ally loop.
    CCharMgr* t = giver->lockTarget && giver->lockTarget->kind == 4 ? giver->lockTarget : nullptr;
    if (t && target == t) {
        const bool leader = giver->IsLeader();
        const int k = leader ? rule.leaderK : rule.otherK;
        const float f = leader ? rule.leaderF : rule.otherF;
        for (int i = 0; i < GameMain::kPartySlots; ++i) {
            CCharMgr* a = PartyActorGauges(i);
            if (!a || a == giver) continue;
            if (a->lockTarget == t || RecentEnemyOf(a) == t)
                amount += static_cast<int>(static_cast<float>(amount) * f) + k;
        }
    }
    amount = RoundToInt(rule.scale * static_cast<float>(amount));
    if (giver->kind == 1) {
        const int i = gm.GetPartyIndexOfActor(giver);
        if (i >= 0 && i < GameMain::kPartySlots) {
            const CharDataValues& d = gm.charData[i];
            const int pct = rule.sp ? d.spBonusPercent : d.params.Get(kParamExpBonus);
            // The material bonus below works on the amount after this one. With 200 SP, 10 percent
            // here gives 220, then 5 percent of material adds 220 * 5 / 100 = 11, for 231.
            if (pct) amount += RoundToInt(static_cast<float>(amount) * static_cast<float>(pct) * 0.01f);
            if (rule.sp) amount += amount * gm.GetMatSPBonus(d.spMaterial) / 100;
        }
    }
    return amount;
}

// Hands whole orbs out of the accumulator toward the target's gauge.
// Gains with a giver come from the pass workers too (condition upkeep, hit
// rewards): the two accumulators are shared by them.
std::mutex& OrbAccumLock() {
    static std::mutex lock;
    return lock;
}

// The caller must hold OrbAccumLock and pass a giver that is not null. A null target leaves the
// accumulator as it is, so the gain waits for a later call. With 400 stored and a unit of 150, two
// orbs spawn and 100 stays.
void SpawnOrbs(float& accum, float unit, int kind, CCharMgr* giver, CCharMgr* target) {
    if (!target) return;
    while (accum >= unit) {
        accum -= unit;
        float angle = giver->facing;
        if (giver != target) {
            const Vector4& g = giver->Position();
            const Vector4& p = target->Position();
            // The direction from giver to target is turned by half a circle. A giver who is also
            // the target has no such direction, so the facing is used instead.
            angle = AngleOf(p.x - g.x, p.y - g.y) + 3.14159265f;
        }
        SpawnGaugeOrb(kind, target->Position(), angle);
    }
}

}  // namespace

// Returns the change that really took place: a pool of 9900 given 300 stops at 10000 and returns
// 100. The sum is made in 64 bits so that a large delta cannot overflow before the clamp.
int GameMain::AdjustSPPool(int delta) {
    int32_t old = spPool.load(std::memory_order_relaxed);
    int32_t now;
    do {
        now = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(old) + delta, 0, kSPPoolMax));
    } while (!spPool.compare_exchange_weak(old, now, std::memory_order_relaxed));
    return now - old;
}

// A live actor answers for itself; otherwise the value is built from the stored blocks. Composite
// types call back into this method, as 19 adds 13 and 7, and 7 reads 31, so each part is capped
// before the sum is.
float GameMain::GetPartyStatus(int member, int type) {
    if (member < 0 || member >= kPartySlots) return 0.0f;
    if (CCharMgr* a = PartyActorGauges(member)) return a->GetStatus(type);
    StatusBlock& s = storedStatus[member];
    const StatusBonusBlock& b = storedBonus[member];
    float v = 0.0f;
    switch (type) {
    case 0: return static_cast<float>(std::min<int>(s.level, 99));
    case 1:
        v = GetPartyStatus(member, 30);
        // Reading the maximum also writes: stored HP of 1100 drops to 1000 once the maximum is
        // 1000.
        s.hp = std::min(std::min(s.hp, v), kPartyCap);
        break;
    case 2: v = s.hp + b.hpBonus; break;
    case 7: v = GetPartyStatus(member, 31); break;
    case 8: v = GetPartyStatus(member, 32); break;
    case 13: v = static_cast<float>(GetEquipAttack(member)); break;
    case 14: v = static_cast<float>(GetEquipDefense(member)); break;
    case 19: v = GetPartyStatus(member, 13) + GetPartyStatus(member, 7); break;
    case 20: v = GetPartyStatus(member, 14) + GetPartyStatus(member, 8); break;
    case 25: v = s.exp; break;
    case 30: v = s.maxHp + b.maxHpBonus + 10.0f * static_cast<float>(charData[member].params.Get(kParamMaxHpUp)); break;
    case 31: v = s.str + b.strBonus; break;
    case 32: v = s.def + b.defBonus; break;
    default: return 0.0f;
    }
    return std::min(v, kPartyCap);
}

// Losses and gains without a giver change the pool at once. A gain with a giver just fills the
// accumulator and may spawn orbs, leaving the pool alone here. The returned amount is the gain
// after scaling, not what the pool had room for.
int GameMain::AddSP(int amount, CCharMgr* giver, CCharMgr* target, int noRecord, int noBonus) {
    if (amount < 0) {
        AdjustSPPool(amount);
        return 0;
    }
    if (!giver) {
        if (!noRecord) {
            spRecord.total += amount;
            spRecord.frame = FrameNow();
        }
        AdjustSPPool(amount);
        return amount;
    }
    const GainRule rule{10, 0.03f, 5, 0.01f, GetModeSPGainScale(), true};
    if (!noBonus) {
        amount = ScaleGain(*this, amount, giver, target, rule);
    } else {
        // Skipping the bonuses still applies the mode scale; AddEX leaves such an amount unscaled.
        amount = RoundToInt(rule.scale * static_cast<float>(amount));
    }
    {
        std::lock_guard<std::mutex> hold(OrbAccumLock());
        spOrbAccum += static_cast<float>(amount);
        SpawnOrbs(spOrbAccum, 150.0f, 0, giver, target);
    }
    return amount;
}

int GameMain::AddEX(int amount, CCharMgr* giver, CCharMgr* target, int noRecord, int noBonus) {
    // A clear fill flag blocks gains, but losses still go through.
    if (amount >= 0 && !GetFlag(kFlagEXFills)) return 0;
    int32_t c = GetFlag(kFlagEXGauge);
    if (amount < 0) {
        SetFlag(kFlagEXGauge, std::max(0, c + amount));
        return 0;
    }
    if (giver) {
        const GainRule rule{10, 0.05f, 5, 0.01f, GetModeEXGainScale(), false};
        if (!noBonus) amount = ScaleGain(*this, amount, giver, target, rule);
        std::lock_guard<std::mutex> hold(OrbAccumLock());
        exOrbAccum += static_cast<float>(amount);
        SpawnOrbs(exOrbAccum, 1000.0f, 2, giver, target);
        return amount;
    }
    CGame* game = CurrentGame();
    const uint32_t fieldFlags = game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
    // Effect and sound belong to the call that crosses the limit: 99500 + 750 passes it, while a
    // gauge already at 100000 stays silent. Bit 0 of the field flags suppresses both.
    if (!(fieldFlags & 0x1) && c < kEXGaugeMax && c + amount >= kEXGaugeMax) {
        if (CCharMgr* leader = GetLeader()) {
            const Vector4 rot(0.0f, 0.0f, leader->facing, 0.0f);
            SpawnEffect(110320, leader->Position(), rot, nullptr, leader, &leader->timeStep, 0);
        }
        if (game && game->sound.playSe) game->sound.playSe(16, 100);
    }
    if (!noRecord) {
        exRecord.total += amount;
        exRecord.frame = FrameNow();
    }
    SetFlag(kFlagEXGauge, std::min(c + amount, kEXGaugeMax));
    return amount;
}

int GameMain::GetMemberAttackAttr(int member) {
    return member >= 0 && member < kPartySlots ? charData[member].attackAttr : 0;
}

float GameMain::NightSizeBonus() {
    // Hours 0 to 3 and 19 to 23 give the bonus; 4 and 18 still count as day.
    const int hour = static_cast<int>(GetClockHour());
    return hour < 4 || hour > 18 ? 0.3f : 0.0f;
}
