// Party, status, level and equipment commands: who is in the active party,
// levels, bonuses, skills, equipment, conditions and recovery, and the
// temporary party characters of events.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "actor/arrangebase.h"
#include "actor/chartemplate.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/atode.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/effectseams.h"
#include "effect/efxmgr.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/ui/worldpopups.h"
#include "platform/random.h"
#include "scr/cmdparty_pending.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;
namespace pp = cmdparty_pending;

namespace {

constexpr int kMembers = GameMain::kPartySlots;
constexpr int kFlagLowerLevel = 560;  // SetLevel and CopyStatus may lower a level
constexpr int kFlagJoined = 413;      // + party index: the character has joined
constexpr int kAtodeReleaseActor = 10;
constexpr int kAtodeRebuildMember = 31;
constexpr int kAtodeSwitchLeader = 33;
constexpr int kEventCharacter = 4;
constexpr int kKeptOff = 5;
constexpr int kArmourKinds = 56;  // item kinds below: weapons and armour
constexpr int kFirstGenerated = 1000;
constexpr int kSkillEntries = 13;
constexpr int kTimers = 15;

bool ValidMember(int m) { return m >= 0 && m < kMembers; }

CCharMgr* ActorOf(int member) {
    CGame* game = CurrentGame();
    return game && ValidMember(member) ? game->tables.party[member].actor : nullptr;
}

const char* NameOf(int member) {
    CGame* game = CurrentGame();
    return game ? game->tables.party[member].name : "";
}

constexpr size_t kNameBytes = sizeof(PartyEntry::name);

// The record's name equals the text byte for byte; an unnamed record matches nothing.
bool NameIs(int member, const char* text) {
    const char* name = NameOf(member);
    const size_t n = strnlen(name, kNameBytes);
    return n > 0 && std::strlen(text) == n && std::memcmp(name, text, n) == 0;
}

bool NameIsNoCase(int member, const char* text) {
    const char* name = NameOf(member);
    const size_t n = strnlen(name, kNameBytes);
    if (n == 0 || std::strlen(text) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(name[i]), b = static_cast<unsigned char>(text[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

int FirstNamed(const char* text) {
    for (int m = 0; m < kMembers; ++m)
        if (NameIs(m, text)) return m;
    return -1;
}

int LastNamed(const char* text) {
    for (int m = kMembers - 1; m >= 0; --m)
        if (NameIs(m, text)) return m;
    return -1;
}

// The actor's status record is the head of its status fields, its bonus
// record what follows them.
constexpr size_t kStatusBytes = sizeof(pp::Status);
constexpr size_t kActorBonusBytes = sizeof(CharStatusBlock) - kStatusBytes;
static_assert(offsetof(CharStatusBlock, levelBonus) == kStatusBytes, "the status record is 40 bytes");
static_assert(kActorBonusBytes <= sizeof(pp::Bonus), "the actor's bonus fields fit the bonus record");

uint8_t* ActorStatusBytes(CCharMgr* a) { return reinterpret_cast<uint8_t*>(static_cast<CharStatusBlock*>(a)); }

// Raises an actor to the level from scratch: its experience is set just past
// the level's threshold and the level-up runs from level 0.
void ReLevelActor(GameMain& gm, CCharMgr* actor, int level, int key) {
    actor->experience = pp::GetExpForLevel(gm, level - 1, actor) + 0.1f;
    actor->level = 0;
    pp::LevelUpParty(gm, key);
}

void ReLevelStored(GameMain& gm, int member, int level) {
    pp::Status& s = pp::StoredStatus(gm, member);
    s.level = 0;
    pp::SetCharacterLevel(gm, s, member, level);
}

float* TimersOf(GameMain& gm, int member) {
    if (CCharMgr* a = ActorOf(member)) return a->conditionTimers;
    return pp::PartyRec(gm, member).timers;
}

struct ConditionRow {
    int timer;
    int base, spread;  // frames: base + rand() mod spread (spread 0: none drawn)
    const char* text;
    uint32_t colour;
    int ailment;
};

constexpr ConditionRow kConditions[] = {
    {0, 1800, 900, "POISON", 0xFFFF3FFF, 1},      {1, 900, 900, "PARALYZE", 0xFFFFFF3F, 1},
    {2, 300, 300, "HEAVY", 0xFF7FAFFF, 1},        {3, 90, 0, "FLAME", 0xFFFF7F00, 1},
    {4, 45, 45, "FREEZE", 0xFFAFAFFF, 1},         {5, 1800, 1800, "MISFORTUNE", 0xFF7F3FFF, 1},
    {6, 1800, 1800, "CURSE", 0xFF3FFF3F, 1},      {8, 900, 0, "STRENGTH UP!", 0xFFFFAFAF, 0},
    {7, 900, 0, "DEFENSE UP!", 0xFFFFFFAF, 0},    {9, 900, 0, "HP HEALING!", 0xFFAFFFAF, 0},
    {10, 900, 0, "SP HEALING!", 0xFFAFAFFF, 0},
};

// Cure's flag bits and the timers they clear (0x10000: 7 to 11).
struct CureBit {
    uint32_t bit;
    int first, last;
};
constexpr CureBit kCureBits[] = {
    {0x40, 0, 0}, {0x20000, 1, 1}, {0x8, 2, 2}, {0x80, 3, 3}, {0x2, 4, 4}, {0x1, 5, 5}, {0x8000, 6, 6}, {0x10000, 7, 11},
};

// Frame end: the runner stops stepping for this frame.
const uint8_t* FinishFrame(int32_t* done, ScrCmdState* state, const uint8_t* next) {
    *done = 1;
    state->goOn = 0;
    return next;
}

// Any of the four equipment models differs between the old and the new slots.
bool EquipModelsDiffer(CPlayer* p, const int16_t before[4], const int16_t after[4]) {
    auto differ = [](const char* a, const char* b) {
        if (!a || !b) return a != b;
        return std::strcmp(a, b) != 0;
    };
    return differ(p->FindEquipModelType0(before[1]), p->FindEquipModelType0(after[1])) ||
           differ(p->FindEquipModelType1(before[0]), p->FindEquipModelType1(after[0])) ||
           differ(p->FindEquipModelType3(before[2], 0), p->FindEquipModelType3(after[2], 0)) ||
           differ(p->FindEquipModelType3(before[3], 1), p->FindEquipModelType3(after[3], 1));
}

}  // namespace

SCR_HANDLER(ResetPartyPos) {
    (void)func, (void)args, (void)self;
    pp::PlaceAroundLeader(0);
    return Finish(done, state, next);
}

SCR_HANDLER(CurePoison) {
    (void)func, (void)args, (void)self;
    for (int32_t member : CurrentGameMain().activeSlots)
        if (CCharMgr* a = ActorOf(member)) a->conditionTimers[0] = 0.0f;
    return Finish(done, state, next);
}

SCR_HANDLER(SetLevel) {
    (void)func;
    GameMain& gm = CurrentGameMain();
    const int level = Int(args[1]);
    const bool mayLower = gm.GetFlag(kFlagLowerLevel) != 0;
    const int member = FirstNamed(args[0].text);
    if (member >= 0) {
        if (CCharMgr* a = ActorOf(member)) {
            if (mayLower || static_cast<float>(level) > a->GetStatus(0)) ReLevelActor(gm, a, level, member);
        } else if (mayLower || static_cast<float>(level) > gm.GetPartyStatus(member, 0)) {
            ReLevelStored(gm, member, level);
        }
        return Finish(done, state, next);
    }
    CCharMgr* chr = Chr(args[0], self);
    if (!chr || level == chr->level) return Finish(done, state, next);
    pp::Status record{};
    std::memcpy(&record, ActorStatusBytes(chr), kStatusBytes);
    record.level = static_cast<int16_t>(level);
    if (const CharTemplate* t = FindCharTemplateByType(chr->typeCode)) {
        record.maxHp = record.hp = t->maxHp;
        record.str = t->stats[0];
        record.def = t->stats[1];
        record.exp = t->stats[2];
        record.gold = t->stats[3];
        std::memcpy(record.attributes, t->attributes, sizeof record.attributes);
    }
    pp::CalcEnemyStats(gm, record, chr->typeCode, 0.0f, 1.0f, 1);
    std::memcpy(ActorStatusBytes(chr), &record, kStatusBytes);
    return Finish(done, state, next);
}

SCR_HANDLER(EquipWeapon) {
    (void)func, (void)self;
    const int member = LastNamed(args[0].text);
    if (member >= 0) pp::EquipWeapon(CurrentGameMain(), member, Int(args[1]));
    return Finish(done, state, next);
}

SCR_HANDLER(EquipArmor) {
    (void)func, (void)self;
    const int member = LastNamed(args[0].text);
    if (member >= 0) pp::EquipSecondSlot(CurrentGameMain(), member, Int(args[1]));
    return Finish(done, state, next);
}

SCR_HANDLER(EquipShield) {
    (void)func, (void)args, (void)self;
    return Finish(done, state, next);
}

SCR_HANDLER(EquipAccessory) {
    (void)func, (void)self;
    const int member = LastNamed(args[0].text);
    if (member >= 0) pp::EquipExtraSlot(CurrentGameMain(), member, Int(args[1]), Int(args[2]));
    return Finish(done, state, next);
}

SCR_HANDLER(GetSkill) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    const int member = Int(args[0]), skill = Int(args[1]);
    const int target = std::min(Int(args[2]), 10);
    if (pp::SkillEntry* e = pp::FindPartySkillSlotPtr(gm, member, skill)) {
        while (e->level < target) {
            const int points = gm.GetPartySkillNextPoints(member, gm.FindPartySkillSlot(member, skill));
            ++e->level;
            e->points = points;
        }
    }
    return Finish(done, state, next);
}

SCR_HANDLER(SetSkillShortCut) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    const int member = Int(args[0]);
    pp::SetPartySkillSlot(gm, member, Int(args[1]), gm.FindPartySkillSlot(member, Int(args[2])), 0);
    return Finish(done, state, next);
}

SCR_HANDLER(AddEX) {
    (void)func, (void)self;
    // The extra gauge counts thousandths.
    CurrentGameMain().AddEX(RoundToInt(Float(args[0]) * 1000.0f), nullptr, nullptr, 1, 0);
    return Finish(done, state, next);
}

SCR_HANDLER(SetPartyMember) {
    (void)func, (void)self;
    const int32_t members[3] = {Int(args[0]), Int(args[1]), Int(args[2])};
    pp::SetPartyMembers(CurrentGameMain(), members, 1);
    return FinishFrame(done, state, next);
}

SCR_HANDLER(SavePartyMember) {
    (void)func, (void)args, (void)self;
    GameMain& gm = CurrentGameMain();
    std::memcpy(pp::SavedMembers(gm), gm.activeSlots, 3 * sizeof(int32_t));
    return Finish(done, state, next);
}

SCR_HANDLER(RestorePartyMember) {
    (void)func, (void)args, (void)self;
    GameMain& gm = CurrentGameMain();
    int32_t members[3];
    std::memcpy(members, pp::SavedMembers(gm), sizeof members);
    pp::SetPartyMembers(gm, members, 1);
    return FinishFrame(done, state, next);
}

SCR_HANDLER(SetEventPartyChr) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    for (int m = 0; m < kMembers; ++m)
        if (NameIsNoCase(m, args[0].text)) {
            int32_t& s = pp::EventPartyState(gm, m);
            if (s == 0) s = kEventCharacter;
            break;
        }
    return Finish(done, state, next);
}

SCR_HANDLER(LoadEventPartyChr) {
    (void)func, (void)args, (void)self;
    pp::SpawnMember(-1, 1);
    return FinishFrame(done, state, next);
}

SCR_HANDLER(ReleaseEventPartyChr) {
    (void)func, (void)args, (void)self;
    GameMain& gm = CurrentGameMain();
    CGame* game = CurrentGame();
    if (!game) return FinishFrame(done, state, next);
    for (int m = 0; m < kMembers; ++m) {
        CCharMgr*& actor = game->tables.party[m].actor;
        if (!actor) continue;
        int32_t& s = pp::EventPartyState(gm, m);
        if (s == kEventCharacter) {
            s = 0;
            CancelAtode(kAtodeReleaseActor, reinterpret_cast<uintptr_t>(actor));
            CCharMgr* gone = actor;
            actor = nullptr;
            if (ArrangePool::IndexOf(gone) >= 0) gone->DeletingDtor(1);
        } else if (s == kKeptOff) {
            actor->SetPos(-100000.0f, 0.0f, 0.0f);
        }
    }
    CEfxMgr* efx = game->efx;
    if (efx) efx->UnkeepTextures(1);
    for (int i = 0; i < pp::EffectGroupCount(gm);) {
        if (ActorOf(pp::EffectGroupMember(gm, i))) {
            ++i;
            continue;
        }
        if (efx) efx->UnloadGroup(pp::EffectGroupName(gm, i));
        pp::RemoveEffectGroup(gm, i);
    }
    if (efx) efx->KeepTextures(1);
    return FinishFrame(done, state, next);
}

SCR_HANDLER(PartyChrHide) {
    (void)func, (void)self;
    CGame* game = CurrentGame();
    const int member = game ? game->FindPartyCharIndex(args[0].text) : -1;
    if (ValidMember(member)) {
        pp::PartyRec(CurrentGameMain(), member).hidden = 1;
        CCharMgr* a = ActorOf(member);
        if (a && a == game->leader) SetAtode(kAtodeSwitchLeader, 2, 0);
    }
    return Finish(done, state, next);
}

SCR_HANDLER(CopyStatus) {
    (void)func, (void)self;
    const int to = Int(args[0]), from = Int(args[1]);
    if (!ValidMember(to) || !ValidMember(from) || to == from) return Finish(done, state, next);
    GameMain& gm = CurrentGameMain();
    CCharMgr* a = ActorOf(to);
    CCharMgr* b = ActorOf(from);

    const int level = RoundToInt(gm.GetPartyStatus(from, 0));
    if (a)
        ReLevelActor(gm, a, level, -1);
    else
        ReLevelStored(gm, to, level);

    pp::Bonus bonus{};
    if (b)
        std::memcpy(&bonus, ActorStatusBytes(b) + kStatusBytes, kActorBonusBytes);
    else
        bonus = pp::StoredBonus(gm, from);
    if (a)
        std::memcpy(ActorStatusBytes(a) + kStatusBytes, &bonus, kActorBonusBytes);
    else
        pp::StoredBonus(gm, to) = bonus;

    pp::Record& rt = pp::PartyRec(gm, to);
    pp::Record& rf = pp::PartyRec(gm, from);
    for (int k = 0; k < kSkillEntries; ++k) {
        rt.skills[k].lock = rf.skills[k].lock;
        rt.skills[k].level = rf.skills[k].level;
        rt.skills[k].points = rf.skills[k].points;
    }
    for (int k = 0; k < 7; ++k) rt.shortcuts[k] = rf.shortcuts[k];

    int16_t before[4];
    std::memcpy(before, rt.equipped, sizeof before);
    for (int k = 0; k < 4; ++k) {
        rt.equipped[k] = rf.equipped[k];
        rf.equipped[k] = -1;
    }
    rt.attackAttr = rf.attackAttr;
    std::memcpy(rt.params, rf.params, sizeof rt.params);
    std::memset(rf.params, 0, sizeof rf.params);

    if (a && a->kind == 1 && EquipModelsDiffer(static_cast<CPlayer*>(a), before, rt.equipped))
        SetAtode(kAtodeRebuildMember, static_cast<uintptr_t>(to), 2);
    return FinishFrame(done, state, next);
}

SCR_HANDLER(Cure) {
    (void)func;
    if (self) {
        const uint32_t flags = static_cast<uint32_t>(Int(args[0]));
        for (const CureBit& c : kCureBits)
            if (flags & c.bit)
                for (int t = c.first; t <= c.last; ++t) self->conditionTimers[t] = 0.0f;
    }
    return Finish(done, state, next);
}

SCR_HANDLER(RemovePartyEquip) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    const int item = Int(args[0]);
    int count = Int(args[1]);
    for (int m = 0; m < kMembers && count > 0; ++m) {
        if (!gm.GetFlag(kFlagJoined + m)) continue;
        const int16_t* slots = pp::PartyRec(gm, m).equipped;
        for (int k = 0; k < 4 && count > 0; ++k) {
            if (slots[k] != item) continue;
            if (k == 0)
                pp::EquipWeapon(gm, m, -1);
            else if (k == 1)
                pp::EquipSecondSlot(gm, m, -1);
            else
                pp::EquipExtraSlot(gm, m, -1, k - 2);
            --count;
        }
    }
    return Finish(done, state, next);
}

SCR_HANDLER(AddStatus) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    const int member = Int(args[0]), kind = Int(args[1]);
    const float amount = static_cast<float>(Int(args[2]));
    if (!ValidMember(member) || kind < 10 || kind > 12) return Finish(done, state, next);
    if (CCharMgr* a = ActorOf(member)) {
        float* field = kind == 10 ? &a->maxHpBonus : kind == 11 ? &a->attackBonus : &a->defenseBonus;
        *field += amount;
    } else {
        pp::Bonus& s = pp::StoredBonus(gm, member);
        float* field = kind == 10 ? &s.maxHpBonus : kind == 11 ? &s.strBonus : &s.defBonus;
        *field += amount;
    }
    return Finish(done, state, next);
}

SCR_HANDLER(HP_ORecover) {
    (void)func;
    GameMain& gm = CurrentGameMain();
    const float amount = Float(args[1]);
    if (CCharMgr* chr = Chr(args[0], self)) {
        chr->ChangeHP(amount, 1, nullptr);
        CGame* game = CurrentGame();
        const uint32_t stopFlags = game ? game->fieldFlags : 0;
        if (!(stopFlags & 0x1) && amount > 0.99998f) {
            const int member = chr->kind == 1 ? gm.GetPartyIndexOfActor(chr) : -1;
            const bool hidden = ValidMember(member) && pp::PartyRec(gm, member).hidden;
            if (!hidden) AddDamagePopup(8, RoundToInt(amount), 0.0f, 0.0f, 0.5f, 1.143f, chr);
        }
        if (chr != self && chr->kind == 1) static_cast<CPlayer*>(chr)->NotifyEvent(3);
        return Finish(done, state, next);
    }
    for (int m = 0; m < kMembers; ++m) {
        if (!NameIs(m, args[0].text)) continue;
        pp::Status& s = pp::StoredStatus(gm, m);
        s.hp = std::min(s.hp + amount, gm.GetPartyStatus(m, 1));
    }
    return Finish(done, state, next);
}

SCR_HANDLER(CureAll) {
    (void)func, (void)args, (void)self;
    GameMain& gm = CurrentGameMain();
    for (int m = 0; m < kMembers; ++m) std::fill_n(TimersOf(gm, m), kTimers, 0.0f);
    return Finish(done, state, next);
}

SCR_HANDLER(SetCondition) {
    (void)func;
    const int type = Int(args[1]);
    if (type < 0 || type >= static_cast<int>(std::size(kConditions))) return Finish(done, state, next);
    const ConditionRow& c = kConditions[type];
    const float frames = static_cast<float>(c.base + (c.spread ? plat::Rand() % c.spread : 0));
    GameMain& gm = CurrentGameMain();
    if (CCharMgr* chr = Chr(args[0], self)) {
        if (chr->GetStatus(2) >= 1.0f) {
            chr->conditionTimers[c.timer] = frames;
            AddTextPopup(c.text, c.colour, 0.85f, chr, 0.5f + RandomFloat());
        }
        return Finish(done, state, next);
    }
    for (int m = 0; m < kMembers; ++m)
        if (NameIs(m, args[0].text) && pp::StoredStatus(gm, m).hp >= 1.0f) pp::PartyRec(gm, m).timers[c.timer] = frames;
    return Finish(done, state, next);
}

SCR_HANDLER(RemoveEquipAll) {
    (void)func, (void)args, (void)self;
    GameMain& gm = CurrentGameMain();
    // Straight in the records: no model rebuild, no bonus recount.
    for (int m = 0; m < 6; ++m) {
        if (!ActorOf(m)) continue;
        pp::Record& r = pp::PartyRec(gm, m);
        r.equipped[0] = r.equipped[1] = -1;
    }
    for (int n = 2015; n >= 0; --n) {
        const ItemIndexEntry* e = gm.GetSortedItemEntry(n);
        if (!e || !e->row || e->row->kind >= kArmourKinds) continue;
        if (e->id < kFirstGenerated)
            gm.ConsumeItem(e->id, 9);
        else
            pp::ReleaseGeneratedItem(gm, e->id);
    }
    return Finish(done, state, next);
}
