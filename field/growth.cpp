// Party growth, the experience award, monster stats and the difficulty scalars.
#include "field/growth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "actor/charmgr.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/effectseams.h"
#include "field/ui/worldpopups.h"
#include "field/gamemain.h"
#include "field/gametables.h"

namespace {

// Flag that gives monsters without a level pull one of their own in RefreshCharacterStats.
constexpr int kFlagClearedGame = 548;

const StatusRow* StatusRowOf(int32_t id) {
    const CGame* game = CurrentGame();
    return game ? game->tables.FindStatusRow(id) : nullptr;
}

// Null for an empty or out-of-range slot value as well, so CalcEnemyStats can pass activeSlots
// entries unchecked.
CCharMgr* ActorOf(int character) {
    const CGame* game = CurrentGame();
    return game && character >= 0 && character < kPartyCount ? game->tables.party[character].actor : nullptr;
}

// The exponent that bends a fixed curve by a grade (50 = average).
float GradeExponent(float grade, float below, float above) {
    // Both branches meet at 1 for grade 50. With below 0.2, grade 25 gives 1 - 0.2 x 25 x 0.02 =
    // 0.9; with above 0.5, grade 100 gives 1.5.
    return grade < 50.0f ? 1.0f - below * (50.0f - grade) * 0.02f : 1.0f + above * (grade - 50.0f) * 0.02f;
}

// A grade far outside 0..100 (a table that holds an HP amount in the grade
// column) raises the curve to a huge power, up to infinity: every stat stays
// finite and within what the gauges and damage sums carry.
constexpr float kMaxMonsterStat = 9999999.0f;

float BoundedStat(float v) {
    // NaN has to be caught first: it fails both comparisons of the clamp and would come out
    // unchanged.
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, 0.0f, kMaxMonsterStat);
}

// Rounded HP of 4 or more digits goes up to the next multiple of 10^(digits - 3).
float RoundMonsterHp(float hp) {
    hp = std::max(hp, 1.0f);
    const int64_t n = std::llround(static_cast<double>(hp));
    // Three digits or fewer keep their fraction. Above that, 12345 finds m = 100 and becomes 12300
    // + 100 = 12400; an exact multiple moves up too, so 1000 becomes 1010.
    if (n < 1000) return hp;
    int64_t m = 1;
    for (int64_t v = n; v >= 1000; v /= 10) m *= 10;
    return static_cast<float>(n - n % m + m);
}

}  // namespace

float GetModeGoldScale() {
    switch (GetModeIndex()) {
        case 1: return 1.5f;
        case 3: return 0.75f;
        case 4: return 0.5f;
        default: return 1.0f;
    }
}

// The first term is just min and the 99th is max; n below 1 gives 0. Growth passes level - 1 for
// the total that reaches a level, while LevelUp and GetExpForLevel pass the level itself for the
// total that leaves it.
int32_t SumExpCurve(int n, float min, float max) {
    float sum = 0.0f;
    for (int i = 1; i <= n; ++i)
        sum += min + (max - min) * std::pow(static_cast<float>(i - 1) / 98.0f, 2.5f);
    return static_cast<int32_t>(std::llround(static_cast<double>(sum)));
}

const StatusRow* PartyStatusRow(int character) {
    return character >= 0 && character < kPartyCount ? StatusRowOf(character + 1) : nullptr;
}

namespace {

// The values party growth moves, in a stored block or an actor's own.
struct GrowthView {
    // References let GrowTo write a StatusBlock and an actor, whose fields have other names.
    // Current HP is left out because the callers refill it by different rules.
    int16_t& level;
    float& maxHp;
    float& str;
    float& def;
    float& exp;
};

void GrowTo(const GrowthView& v, const StatusRow& row, int level) {
    // Level 1 maps to 0 and level 99 to 1, so the party's cap of 60 reaches only 59 / 98, about
    // 0.6. The floor at 0 keeps level 0 from raising a negative base to a fractional power, which
    // would be NaN.
    const float g = std::max(static_cast<float>(level - 1) / 98.0f, 0.0f);
    v.maxHp = std::max(row.hpMin + std::pow(g, 1.15f) * (row.hpMax - row.hpMin), 1.0f);
    v.str = row.strMin + std::pow(g, 1.2f) * (row.strMax - row.strMin);
    v.def = row.defMin + std::pow(g, 1.2f) * (row.defMax - row.defMin);
    // Experience is only ever raised to the level's total: a surplus earned past the threshold
    // survives, and setting a lower level takes none away.
    v.exp = std::max(v.exp, static_cast<float>(SumExpCurve(level - 1, row.expMin, row.expMax)));
}

// The full max HP of a stored character (the bonus block and parameter 27 added).
float StoredFullMaxHp(GameMain& gm, int c) {
    // Each point of parameter 27 is worth 10 HP. LevelUp uses this sum for a character without an
    // actor, where an actor would answer GetStatus(30).
    return gm.storedStatus[c].maxHp + gm.storedBonus[c].maxHpBonus +
           10.0f * static_cast<float>(gm.charData[c].params.Get(kParamMaxHpUp));
}

// Experience is worth less against weaker monsters and more against stronger ones.
float LevelGapFactor(int gap, float downBase) {
    // The gap is the character's level minus the defeated one's. With downBase 1.5 a gap of 3
    // gives 1 / 3.375, about 0.30, and a gap of -3 gives 1.331. The factor stops changing at 10
    // levels above and 5 below.
    if (gap >= 10) return 1.0f / std::pow(downBase, 10.0f);
    if (gap >= 1) return 1.0f / std::pow(downBase, static_cast<float>(gap));
    if (gap == 0) return 1.0f;
    if (gap >= -4) return std::pow(1.1f, static_cast<float>(-gap));
    return std::pow(1.1f, 5.0f);
}

float DifficultyExpFactor() {
    switch (GetModeIndex()) {
        case 1: return 1.5f;
        case 3: return 0.75f;
        case 4: return 0.5f;
        default: return 1.0f;
    }
}

// First of a run of joined flags, indexed by adding the party character's number.
constexpr int kFlagJoinedFirst = 413;

// The stored copy of an actor's status block (the bonus block stays).
void CopyStatusBlock(const CCharMgr& actor, StatusBlock& stored) {
    // The copy relies on StatusBlock matching the head of CharStatusBlock byte for byte up to
    // levelBonus; a field added to only one of them stops the build here. The cast to the base
    // takes the address of the status part, not of the whole actor.
    static_assert(offsetof(CharStatusBlock, levelBonus) == sizeof(StatusBlock), "status block head");
    std::memcpy(static_cast<void*>(&stored), static_cast<const CharStatusBlock*>(&actor), sizeof(StatusBlock));
}

}  // namespace

void GameMain::SetCharacterLevel(int character, int level) {
    if (IsPartyCharacter(character)) SetCharacterLevel(&storedStatus[character], character, level);
}

int GameMain::SetCharacterLevel(StatusBlock* block, int character, int level) {
    // Setting the level it already has returns 0 and changes nothing, so this cannot be used to
    // refill HP.
    if (!block || !IsPartyCharacter(character) || level == block->level) return 0;
    block->level = static_cast<int16_t>(level);
    if (const StatusRow* row = PartyStatusRow(character)) {
        GrowTo({block->level, block->maxHp, block->str, block->def, block->exp}, *row, level);
        // Only the character's own stored block has a bonus block and parameters behind it; any
        // other block is filled to its bare maximum. This must follow GrowTo, which writes the
        // maxHp being read.
        block->hp = block == &storedStatus[character] ? StoredFullMaxHp(*this, character) : block->maxHp;
    }
    return 1;
}

int GameMain::SetCharacterLevel(CCharMgr* actor, int character, int level) {
    if (!actor || !IsPartyCharacter(character) || level == actor->level) return 0;
    actor->level = static_cast<int16_t>(level);
    if (const StatusRow* row = PartyStatusRow(character)) {
        GrowTo({actor->level, actor->maxHp, actor->attack, actor->defense, actor->experience}, *row,
               level);
        actor->hp = actor->GetStatus(30);
    }
    // Runs even without a status row, so that the stored level still follows the actor's.
    CopyStatusBlock(*actor, storedStatus[character]);
    return 1;
}

// The total experience at which the given level is left for the next, the same threshold LevelUp
// tests. A null actor has no row and gets kNoExpLevel.
int GameMain::GetExpForLevel(int level, CCharMgr* actor) {
    const int c = actor ? PartyIndexFromType(actor->typeCode) : -1;
    const StatusRow* row = PartyStatusRow(c);
    return row ? SumExpCurve(level, row->expMin, row->expMax) : kNoExpLevel;
}

void GameMain::LevelUp(void* record, int notify, int who) {
    // The pointer arrives untyped, so the caller must have converted it from a CharStatusBlock
    // pointer; one made from a derived object directly may not point at the block. Only level and
    // experience are read.
    const auto* defeated = static_cast<const CharStatusBlock*>(record);
    if (!defeated) return;
    float base = defeated->experience;
    // notify marks an ordinary award: without it the difficulty, the experience bonus, the effects
    // and the notice are all skipped.
    if (notify) base *= DifficultyExpFactor();
    int first = 0, last = 5;
    if (who != -1) {
        if (!IsPartyCharacter(who)) return;
        first = last = who;
    }
    CGame* game = CurrentGame();
    for (int c = first; c <= last; ++c) {
        CCharMgr* actor = GetPartyActor(c);
        const bool joined = GetFlag(kFlagJoinedFirst + c) != 0;
        const int bonus = charData[c].params.Get(kParamExpBonus);
        StatusBlock& stored = storedStatus[c];
        // level and exp are references, so they show what SetCharacterLevel writes further down.
        // hp is a copy on purpose: it keeps the value from before the level-up refill.
        int16_t& level = actor ? actor->level : stored.level;
        const float hp = actor ? actor->hp.load() : stored.hp;
        float& exp = actor ? actor->experience : stored.exp;
        const int gap = level - defeated->level;
        float amount = base;
        if (actor) {
            // The fallen earn nothing, and a character who has not joined earns only while in an
            // active slot.
            if (level >= 1 && hp < 1.0f) continue;
            if (!joined && GetActivePartySlot(actor) < 0) continue;
            amount *= LevelGapFactor(gap, 1.5f);
            // For a base of 100, a gap of 2 leaves 44.4, an actor that is neither member nor
            // leader gets 22.2, and a bonus of 20 makes it 26.7.
            if (partyState[c] != kPartyMember && partyState[c] != kPartyLeader) amount *= 0.5f;
            if (notify) amount += amount * static_cast<float>(bonus) / 100.0f;
        } else {
            if (!joined || (level <= 0 && notify) || hp < 1.0f) continue;
            if (notify) {
                // Characters without an actor get half, but lose less to the level gap: base 100
                // at a gap of 2 gives 100 / 1.21 x 0.5, about 41.3. Without notify they get the
                // plain amount.
                amount *= LevelGapFactor(gap, 1.1f) * 0.5f;
                amount += amount * static_cast<float>(bonus) / 100.0f;
            }
        }
        exp += amount;
        const StatusRow* row = PartyStatusRow(c);
        if (!row) continue;
        // One award can pass several levels; the loop finds the last one reached before any stat
        // is changed.
        int next = level;
        while (next < kMaxPartyLevel && static_cast<float>(SumExpCurve(next, row->expMin, row->expMax)) <= exp) ++next;
        if (next != level) {
            // Must be read before SetCharacterLevel raises the maximum. The share of HP is kept:
            // 50 of 200 becomes 60 of 240.
            const float fullBefore = actor ? actor->GetStatus(30) : StoredFullMaxHp(*this, c);
            const float ratio = fullBefore > 0.0f ? hp / fullBefore : 1.0f;
            if (actor) {
                SetCharacterLevel(actor, c, next);
                actor->hp = actor->GetStatus(30) * ratio;
                // SetCharacterLevel has already copied the block, but with full HP; this second
                // copy carries the scaled value.
                CopyStatusBlock(*actor, stored);
            } else {
                SetCharacterLevel(&stored, c, next);
                stored.hp = StoredFullMaxHp(*this, c) * ratio;
            }
            if (notify) {
                if (actor && GetActivePartySlot(actor) >= 0) {
                    const Vector4 at = actor->Position();
                    SpawnEffect(100180, at, Vector4(), nullptr, actor, &actor->timeStep, 0);
                    if (game && game->sound.playSe) game->sound.playSe(5, 100);
                    AddTextPopup("Level Up!", 0xFFFFFF00u, 1.0f, actor, 1.5f);
                    PlayPartyVoice(c, 6);
                }
                PushNotice(0, c, -1, 0);
            }
        }
        // At the cap the total of level 99 keeps it from levelling further.
        if (level >= kMaxPartyLevel) {
            exp = static_cast<float>(SumExpCurve(98, row->expMin, row->expMax)) + 0.0001f;
            if (actor) CopyStatusBlock(*actor, stored);
        }
    }
}

// Fills the block from the type's status row; without a row it is left untouched. On entry
// out->level is the wanted level, 0 meaning the row's own.
void GameMain::CalcEnemyStats(CharStatusBlock* out, int typeCode, float pull, float size, int nightBonus) {
    const StatusRow* s = out ? StatusRowOf(typeCode) : nullptr;
    if (!s) return;
    // Row 1 is the first party character's; its experience range scales the monster's reward
    // below.
    const StatusRow* r = StatusRowOf(1);
    int level = out->level != 0 ? out->level : s->lv;
    if (nightBonus) {
        const float hour = GetClockHour();
        // A fifth more from 18:00 through midnight to 4:00, in whole levels: 23 gains 4 and
        // becomes 27.
        if (hour <= 4.0f || hour >= 18.0f) level += level * 100 / 500;
    }
    // The party's average level pulls the monster toward it.
    int sum = 0, count = 0;
    for (int slot = 0; slot < 3; ++slot)
        if (CCharMgr* a = ActorOf(activeSlots[slot])) {
            sum += a->level;
            ++count;
        }
    int statLevel = level, rewardLevel = level;
    const float average = count ? static_cast<float>(sum) / static_cast<float>(count) : 0.0f;
    // The pull only raises. Level 20 against an average of 30 with pull 0.4 fights at 24 but
    // rewards as 22, since the reward takes half the pull.
    if (average > static_cast<float>(level)) {
        const float gap = average - static_cast<float>(level);
        statLevel = RoundToInt(static_cast<float>(level) + pull * gap);
        rewardLevel = RoundToInt(static_cast<float>(level) + pull * 0.5f * gap);
    }
    const float g = static_cast<float>(statLevel - 1) / 98.0f;
    const float h = std::max(static_cast<float>(rewardLevel - 1) / 98.0f, 0.0f);
    // Size 0.75 to 1.25 runs from the Min to the Max column; size 1 lands halfway.
    const float t = (size - 0.75f) / 0.5f;
    float hp, str, def, exp;
    // With dRange 0, or a level below 1, the Min columns are the stats themselves; otherwise the
    // columns are grades that bend the fixed curves.
    if (g < 0.0f || s->dRange == 0.0f) {
        hp = s->hpMin, str = s->strMin, def = s->defMin, exp = s->expMin;
    } else {
        auto grade = [t](float lo, float hi) { return lo + t * (hi - lo); };
        hp = std::pow(28.0f + (1600.0f - 28.0f) * std::pow(g, 1.15f),
                      GradeExponent(grade(s->hpMin, s->hpMax), 0.2f, 0.2f));
        str = std::pow(8.0f + (900.0f - 8.0f) * std::pow(g, 1.2f),
                       GradeExponent(grade(s->strMin, s->strMax), 0.2f, 0.2f));
        def = std::pow(3.0f + (700.0f - 3.0f) * std::pow(g, 1.2f),
                       GradeExponent(grade(s->defMin, s->defMax), 0.2f, 0.2f));
        const float rMin = r ? r->expMin : 0.0f, rMax = r ? r->expMax : 0.0f;
        // Uses h, the half-pulled level, and runs from 4 percent of row 1's minimum to 2 percent
        // of its maximum before the grade bends it.
        exp = std::pow(0.04f * rMin + std::pow(h, 2.34f) * (0.02f * rMax - 0.04f * rMin),
                       GradeExponent(grade(s->expMin, s->expMax), 0.6f, 0.5f));
    }
    // Bounding comes first, because rounding an infinite or NaN value to an integer has no defined
    // result.
    hp = RoundMonsterHp(BoundedStat(hp));
    str = BoundedStat(str), def = BoundedStat(def), exp = BoundedStat(exp);
    out->level = static_cast<int16_t>(rewardLevel);
    out->maxHp = out->hp = hp;
    out->attack = str;
    out->defense = def;
    out->experience = exp;
}

int GameMain::RefreshCharacterStats(CCharMgr* chr, int level) {
    // Without a status row the monster keeps the stats it has.
    if (!chr || !StatusRowOf(chr->typeCode)) return 1;
    // Only kind 4 varies its stats with its scale; the rest use the middle of the columns.
    const float size = chr->kind == 4 ? chr->scaleXY : 1.0f;
    // The difficulty moves the pull toward the party's level.
    float p = chr->levelRevision;
    const int mode = GetModeIndex();
    if (mode == 1) {
        p *= 0.5f;
    } else if (mode == 3 && p > 0.0f) {
        // The pull closes part of its distance to 1: 0.4 gains min(0.5, 0.15) and becomes 0.55
        // here, or 0.7 in mode 4. A pull of 1 or more gains nothing.
        p += std::min(1.25f * p, 0.25f * (1.0f - std::min(p, 1.0f)));
    } else if (mode == 4 && p > 0.0f) {
        p += std::min(2.0f * p, 0.5f * (1.0f - std::min(p, 1.0f)));
    }
    if (p == 0.0f && GetFlag(kFlagClearedGame) != 0) {
        // At level 50, q is 1.3, halved above 1 to 1.15; mode 3 then gives a pull of 0.805.
        float q = static_cast<float>(level + 80) / 100.0f;
        if (q > 1.0f) q = (q - 1.0f) * 0.5f + 1.0f;
        static constexpr float kByMode[5] = {0.5f, 0.25f, 0.5f, 0.7f, 0.9f};
        p = q * kByMode[mode >= 1 && mode <= 4 ? mode : 2];
    }
    chr->levelRevision = p;
    CharStatusBlock out{};
    out.level = static_cast<int16_t>(level);
    CalcEnemyStats(&out, chr->typeCode, p, size, 1);
    // Tests the defence the monster had, so it must stay ahead of the assignment below. One that
    // was under 9999 may not grow to reach it.
    if (chr->defense > 0.0f && chr->defense < 9999.0f) out.defense = std::clamp(out.defense, 0.0f, 9998.0f);
    // A level passed in is kept as it is, although the stats come from the pulled one; 0 takes the
    // level CalcEnemyStats settled on.
    chr->level = static_cast<int16_t>(level != 0 ? level : out.level);
    chr->maxHp = out.maxHp;
    chr->attack = out.attack;
    chr->defense = out.defense;
    chr->experience = out.experience;
    // Scaled after the rounding, so the final maximum need not be a round number.
    chr->maxHp = std::max(chr->maxHp * GetModeMonsterHPScale(), 1.0f);
    chr->hp = chr->maxHp;
    // Its parts were bound with the motion set, before the row set this
    // maximum: a share of it is taken now.
    chr->TakePartHpFromMaximum();
    return 1;
}
