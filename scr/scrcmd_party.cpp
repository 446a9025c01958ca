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
#include "field/frameservices.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/ui/worldpopups.h"
#include "platform/random.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

namespace {

// Changes party members' levels, bonuses, skills, equipment and condition timers for event
// scripts. A name or index argument becomes a member index, and ActorOf then decides where a value
// lives: on the live actor if the member has one, otherwise in the status, bonus or party record
// that GameMain keeps. SetLevel, HP_ORecover and SetCondition also reach characters outside the
// party through Chr. Event characters follow an order: SetEventPartyChr marks a member, and
// ReleaseEventPartyChr later removes the marked actors and the effect files left without an owner.
// Model rebuilds and leader switches are queued with SetAtode, not done in the handler.
constexpr int kMembers = GameMain::kPartySlots;
constexpr int kFlagLowerLevel = 560;  // SetLevel and CopyStatus may lower a level
constexpr int kFlagJoined = 413;      // + party index: the character has joined
constexpr int kAtodeReleaseActor = 10;
constexpr int kAtodeRebuildMember = 31;
constexpr int kAtodeSwitchLeader = 33;
constexpr int kArmourKinds = 56;  // item kinds below: weapons and armour
constexpr int kFirstGenerated = 1000;

bool ValidMember(int m) { return m >= 0 && m < kMembers; }

// Null covers three cases: no game, an index out of range, and a member without an actor. Callers
// read it as the sign to use the stored data instead.
CCharMgr* ActorOf(int member) {
    CGame* game = CurrentGame();
    return game && ValidMember(member) ? game->tables.party[member].actor : nullptr;
}

// The index is not checked here, unlike in ActorOf, so it must already lie in 0 to kMembers - 1.
const char* NameOf(int member) {
    CGame* game = CurrentGame();
    return game ? game->tables.party[member].name : "";
}

// Upper bound for strnlen, so a name that fills its array with no terminator is still measured
// without reading past it.
constexpr size_t kNameBytes = sizeof(PartyEntry::name);

// The record's name equals the text byte for byte; an unnamed record matches nothing.
bool NameIs(int member, const char* text) {
    const char* name = NameOf(member);
    const size_t n = strnlen(name, kNameBytes);
    // The lengths are compared first, so memcmp reads n bytes that exist on both sides, and a text
    // that merely begins with the name does not match.
    return n > 0 && std::strlen(text) == n && std::memcmp(name, text, n) == 0;
}

// Folds only the ASCII letters A to Z (65 becomes 97); other bytes must be equal as they stand.
// The length rule is that of NameIs.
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

// Differs from LastNamed only when records share a name: with the name in records 2 and 5 this
// gives 2 and LastNamed gives 5. Both give -1 when nothing matches.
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
constexpr size_t kStatusBytes = sizeof(StatusBlock);
constexpr size_t kActorBonusBytes = sizeof(CharStatusBlock) - kStatusBytes;
// CopyStatus and SetLevel copy raw bytes on either side of this boundary, so a field inserted
// between the status head and levelBonus has to stop the build.
static_assert(offsetof(CharStatusBlock, levelBonus) == kStatusBytes, "the status record is 40 bytes");
// Lets CopyStatus move kActorBonusBytes into and out of a StatusBonusBlock without running over
// its end.
static_assert(kActorBonusBytes <= sizeof(StatusBonusBlock), "the actor's bonus fields fit the bonus record");

// The static_cast comes first so that the pointer is moved to the CharStatusBlock base wherever it
// sits in the actor; reinterpreting the CCharMgr pointer directly would skip that adjustment.
uint8_t* ActorStatusBytes(CCharMgr* a) { return reinterpret_cast<uint8_t*>(static_cast<CharStatusBlock*>(a)); }

// Raises an actor to the level from scratch: its experience is set just past
// the level's threshold and the level-up runs from level 0.
void ReLevelActor(GameMain& gm, CCharMgr* actor, int level, int key) {
    // For level 10 the threshold is asked for 9, and the added 0.1 puts the experience above it
    // instead of exactly on it. This must be set before LevelUp runs.
    actor->experience = static_cast<float>(gm.GetExpForLevel(level - 1, actor)) + 0.1f;
    // Starting from 0 lets one path serve both raising and lowering. LevelUp is not handed the
    // actor, only the key: SetLevel passes the member index, CopyStatus -1.
    actor->level = 0;
    CharStatusBlock noGain{};
    gm.LevelUp(&noGain, 1, key);
}

// Counterpart of ReLevelActor for a member without an actor: the stored level is cleared first, so
// SetCharacterLevel starts from 0 and not from the old level.
void ReLevelStored(GameMain& gm, int member, int level) {
    gm.storedStatus[member].level = 0;
    gm.SetCharacterLevel(member, level);
}

// Hands out the array itself, not a copy, so writes take effect at once. The index must be valid,
// because the fallback dereferences the party record unchecked.
float* TimersOf(GameMain& gm, int member) {
    if (CCharMgr* a = ActorOf(member)) return a->conditionTimers;
    return gm.GetPartyRecord(member)->conditionTimers;
}

// The script's condition type is the row's position in the table, while timer is the index into
// conditionTimers; the two are not always equal.
struct ConditionRow {
    int timer;
    int base, spread;  // frames: base + rand() mod spread (spread 0: none drawn)
    const char* text;
    uint32_t colour;
    int ailment;  // the popup's style: ailments sink away
};

// The row order is what scripts rely on, so rows must not be sorted: type 7 drives timer 8 and
// type 8 drives timer 7. In row 0 a random remainder of 250 gives 1800 + 250 = 2050 frames.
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
    // Both ends are included, so a single timer has first equal to last.
    int first, last;
};
// Bits combine: flags 0x48 are 0x40 and 0x8, which clear timers 0 and 2.
constexpr CureBit kCureBits[] = {
    {0x40, 0, 0}, {0x20000, 1, 1}, {0x8, 2, 2}, {0x80, 3, 3}, {0x2, 4, 4}, {0x1, 5, 5}, {0x8000, 6, 6}, {0x10000, 7, 11},
};

// Any of the four equipment models differs between the old and the new slots.
bool EquipModelsDiffer(CPlayer* p, const int16_t before[4], const int16_t after[4]) {
    // strcmp must not see a null, so nulls are settled first: two nulls count as equal, one null
    // as a difference.
    auto differ = [](const char* a, const char* b) {
        if (!a || !b) return a != b;
        return std::strcmp(a, b) != 0;
    };
    // Model names are compared, not item numbers, so swapping two items that share a model reports
    // no difference. Each slot has its own lookup: slot 1 uses type 0, slot 0 type 1, and slots 2
    // and 3 type 3 with a side of 0 or 1.
    return differ(p->FindEquipModelType0(before[1]), p->FindEquipModelType0(after[1])) ||
           differ(p->FindEquipModelType1(before[0]), p->FindEquipModelType1(after[0])) ||
           differ(p->FindEquipModelType3(before[2], 0), p->FindEquipModelType3(after[2], 0)) ||
           differ(p->FindEquipModelType3(before[3], 1), p->FindEquipModelType3(after[3], 1));
}

}  // namespace

SCR_HANDLER(ResetPartyPos) {
    (void)func, (void)args, (void)self;
    PartySlots::PlaceAroundLeader(0);
    return Finish(done, state, next);
}

SCR_HANDLER(CurePoison) {
    (void)func, (void)args, (void)self;
    // ActorOf filters out entries that are no valid member. Members outside the active slots keep
    // their poison timer.
    for (int32_t member : CurrentGameMain().activeSlots)
        if (CCharMgr* a = ActorOf(member)) a->conditionTimers[0] = 0.0f;
    return Finish(done, state, next);
}

// Tries the party names first. A member's level only goes up unless the flag allows lowering; any
// other character takes the level either way and has its status worked out afresh.
SCR_HANDLER(SetLevel) {
    (void)func;
    GameMain& gm = CurrentGameMain();
    const int level = Int(args[1]);
    const bool mayLower = gm.GetFlag(kFlagLowerLevel) != 0;
    const int member = FirstNamed(args[0].text);
    if (member >= 0) {
        if (CCharMgr* a = ActorOf(member)) {
            // With the flag clear, a level 12 member asked for 10 or 12 stays as it is, and 15 is
            // applied. With the flag set, even an equal level is run again from scratch.
            if (mayLower || static_cast<float>(level) > a->GetStatus(0)) ReLevelActor(gm, a, level, member);
        } else if (mayLower || static_cast<float>(level) > gm.GetPartyStatus(member, 0)) {
            ReLevelStored(gm, member, level);
        }
        return Finish(done, state, next);
    }
    CCharMgr* chr = Chr(args[0], self);
    if (!chr || level == chr->level) return Finish(done, state, next);
    // The calculation works on a copy of the whole block, so the actor changes only in the final
    // copy.
    CharStatusBlock record = *static_cast<CharStatusBlock*>(chr);
    record.level = static_cast<int16_t>(level);
    // The template's base values replace the ones the character carries now, so the calculation
    // does not build on numbers already worked out for another level. Without a template the
    // current values are used.
    if (const CharTemplate* t = FindCharTemplateByType(chr->typeCode)) {
        record.maxHp = record.hp = t->maxHp;
        record.attack = t->stats[0];
        record.defense = t->stats[1];
        record.experience = t->stats[2];
        record.gold = t->stats[3];
        std::memcpy(record.attributes, t->attributes, sizeof record.attributes);
    }
    gm.CalcEnemyStats(&record, chr->typeCode, 0.0f, 1.0f, 1);
    // Only the status head goes back; the bonus fields that the copy also held are left alone on
    // the actor.
    std::memcpy(ActorStatusBytes(chr), &record, kStatusBytes);
    return Finish(done, state, next);
}

SCR_HANDLER(EquipWeapon) {
    (void)func, (void)self;
    // With a shared name the highest index is equipped, whereas SetLevel picks the lowest. An
    // unknown name changes nothing.
    const int member = LastNamed(args[0].text);
    if (member >= 0) CurrentGameMain().EquipWeapon(member, Int(args[1]), 1, 0);
    return Finish(done, state, next);
}

SCR_HANDLER(EquipArmor) {
    (void)func, (void)self;
    const int member = LastNamed(args[0].text);
    if (member >= 0) CurrentGameMain().EquipSecondSlot(member, Int(args[1]), 1, 0);
    return Finish(done, state, next);
}

SCR_HANDLER(EquipShield) {
    (void)func, (void)args, (void)self;
    return Finish(done, state, next);
}

SCR_HANDLER(EquipAccessory) {
    (void)func, (void)self;
    const int member = LastNamed(args[0].text);
    // The third argument chooses the extra slot, 0 or 1, which RemovePartyEquip matches with
    // equipped[2] and equipped[3].
    if (member >= 0) CurrentGameMain().EquipExtraSlot(member, Int(args[1]), Int(args[2]), 1, 0);
    return Finish(done, state, next);
}

// Raises a skill one level at a time and never lowers it. A request for 12 is cut to 10, so a
// skill at level 7 goes through three rounds.
SCR_HANDLER(GetSkill) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    const int member = Int(args[0]), skill = Int(args[1]);
    const int target = std::min(Int(args[2]), 10);
    if (SkillSlotRecord* e = gm.FindPartySkillSlotPtr(member, skill)) {
        while (e->level < target) {
            // The points must be fetched before the level is raised, since they belong to the
            // level being left. After the loop the skill holds the points fetched in the last
            // round.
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
    // The third argument names a skill, but what is assigned is the position of that skill in the
    // member's slot list.
    gm.SetPartySkillSlot(member, Int(args[1]), gm.FindPartySkillSlot(member, Int(args[2])));
    return Finish(done, state, next);
}

// A script value of 0.25 is passed on as 250.
SCR_HANDLER(AddEX) {
    (void)func, (void)self;
    // The extra gauge counts thousandths.
    CurrentGameMain().AddEX(RoundToInt(Float(args[0]) * 1000.0f), nullptr, nullptr, 1, 0);
    return Finish(done, state, next);
}

SCR_HANDLER(SetPartyMember) {
    (void)func, (void)self;
    const int32_t members[3] = {Int(args[0]), Int(args[1]), Int(args[2])};
    CurrentGameMain().SetPartyMembers(members, 1);
    return FinishFrameEnd(done, state, next);
}

SCR_HANDLER(SavePartyMember) {
    (void)func, (void)args, (void)self;
    GameMain& gm = CurrentGameMain();
    // There is one saved set, so a second save overwrites the first.
    std::memcpy(gm.savedMembers, gm.activeSlots, 3 * sizeof(int32_t));
    return Finish(done, state, next);
}

SCR_HANDLER(RestorePartyMember) {
    (void)func, (void)args, (void)self;
    GameMain& gm = CurrentGameMain();
    int32_t members[3];
    // SetPartyMembers gets a local copy, so it does not read from savedMembers while it changes
    // the party. The saved set is kept and can be restored again.
    std::memcpy(members, gm.savedMembers, sizeof members);
    gm.SetPartyMembers(members, 1);
    return FinishFrameEnd(done, state, next);
}

// Marks the first member of that name, ignoring case. Only an absent member changes state, so one
// who already belongs to the party is not turned into an event character and later released.
SCR_HANDLER(SetEventPartyChr) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    for (int m = 0; m < kMembers; ++m)
        if (NameIsNoCase(m, args[0].text)) {
            int32_t& s = gm.partyState[m];
            if (s == kPartyAbsent) s = kPartyEvent;
            break;
        }
    return Finish(done, state, next);
}

SCR_HANDLER(LoadEventPartyChr) {
    (void)func, (void)args, (void)self;
    PartySlots::SpawnMember(-1, 1);
    return FinishFrameEnd(done, state, next);
}

// Works in two passes that must keep their order: the first clears the actor pointers of event
// members, the second drops effect files whose owner no longer has an actor.
SCR_HANDLER(ReleaseEventPartyChr) {
    (void)func, (void)args, (void)self;
    GameMain& gm = CurrentGameMain();
    CGame* game = CurrentGame();
    if (!game) return FinishFrameEnd(done, state, next);
    for (int m = 0; m < kMembers; ++m) {
        CCharMgr*& actor = game->tables.party[m].actor;
        if (!actor) continue;
        int32_t& s = gm.partyState[m];
        if (s == kPartyEvent) {
            s = 0;
            // The queued release is keyed by the actor's address, so it is cancelled before the
            // object goes; otherwise it could run later on a deleted actor.
            CancelAtode(kAtodeReleaseActor, reinterpret_cast<uintptr_t>(actor));
            CCharMgr* gone = actor;
            // The table entry is emptied before the deletion, so ActorOf cannot return the dying
            // actor. The pool check then skips an actor that is no longer placed there.
            actor = nullptr;
            if (ArrangePool::IndexOf(gone) >= 0) gone->DeletingDtor(1);
        } else if (s == kPartyOut) {
            // A member who is out of the party keeps the actor, which is only moved far away from
            // the field.
            actor->SetPos(-100000.0f, 0.0f, 0.0f);
        }
    }
    CEfxMgr* efx = game->efx;
    // The texture hold is lifted before groups are unloaded and taken again after the list is
    // rebuilt, so the unloading sits between the two calls.
    if (efx) efx->UnkeepTextures(1);
    int kept = 0;
    // Closes the list up in place; kept never passes i, so no entry is overwritten before it is
    // read. With four entries, of which the second and fourth lost their owners, entries 0 and 2
    // end up at 0 and 1 and the count becomes 2.
    for (int i = 0; i < gm.partyEffectCount && i < GameMain::kPartyEffectFiles; ++i) {
        const PartyEffectFile& f = gm.partyEffects[i];
        if (!ActorOf(f.owner)) {
            if (efx) efx->UnloadGroup(f.group);
            continue;
        }
        gm.partyEffects[kept++] = f;
    }
    // Clears through the end of the array, not just to the old count, so no stale group remains
    // behind the new count.
    for (int i = kept; i < GameMain::kPartyEffectFiles; ++i) gm.partyEffects[i] = PartyEffectFile{};
    gm.partyEffectCount = static_cast<int8_t>(kept);
    if (efx) efx->KeepTextures(1);
    return FinishFrameEnd(done, state, next);
}

SCR_HANDLER(PartyChrHide) {
    (void)func, (void)self;
    CGame* game = CurrentGame();
    const int member = game ? game->FindPartyCharIndex(args[0].text) : -1;
    if (ValidMember(member)) {
        // HP_ORecover reads this mark too and shows no popup for a hidden member.
        CurrentGameMain().GetPartyRecord(member)->hideGauges = 1;
        CCharMgr* a = ActorOf(member);
        // A non-null actor implies that a game exists, so game->leader can be read here. Hiding
        // the leader queues a switch to be made later.
        if (a && a == game->leader) SetAtode(kAtodeSwitchLeader, 2, 0);
    }
    return Finish(done, state, next);
}

// Makes one member the double of another. Level, bonuses, skills and shortcuts are copied, but
// equipment and params are moved: the source ends with empty slots and blank params.
SCR_HANDLER(CopyStatus) {
    (void)func, (void)self;
    const int to = Int(args[0]), from = Int(args[1]);
    // Equal indices must stop here, because the move below would otherwise empty the member's own
    // equipment.
    if (!ValidMember(to) || !ValidMember(from) || to == from) return Finish(done, state, next);
    GameMain& gm = CurrentGameMain();
    CCharMgr* a = ActorOf(to);
    CCharMgr* b = ActorOf(from);

    const int level = RoundToInt(gm.GetPartyStatus(from, 0));
    if (a)
        ReLevelActor(gm, a, level, -1);
    else
        ReLevelStored(gm, to, level);

    // Zeroed first because a live source fills only the first kActorBonusBytes; when the target
    // has no actor the whole block is stored, and its tail must be defined.
    StatusBonusBlock bonus{};
    if (b)
        std::memcpy(static_cast<void*>(&bonus), ActorStatusBytes(b) + kStatusBytes, kActorBonusBytes);
    else
        bonus = gm.storedBonus[from];
    if (a)
        std::memcpy(ActorStatusBytes(a) + kStatusBytes, &bonus, kActorBonusBytes);
    else
        gm.storedBonus[to] = bonus;

    PartyRecord& rt = *gm.GetPartyRecord(to);
    PartyRecord& rf = *gm.GetPartyRecord(from);
    // Only lock, level and points are taken, slot by slot, so the copy fits only if slot k stands
    // for the same skill in both records.
    for (int k = 0; k < PartyRecord::kSkillSlots; ++k) {
        rt.skillSlots[k].lock = rf.skillSlots[k].lock;
        rt.skillSlots[k].level = rf.skillSlots[k].level;
        rt.skillSlots[k].points = rf.skillSlots[k].points;
    }
    for (int k = 0; k < 7; ++k) rt.shortcuts[k] = rf.shortcuts[k];

    // The old slots are saved before they are overwritten, since the model check at the end needs
    // both sets.
    int16_t before[4];
    std::memcpy(before, rt.equipped, sizeof before);
    for (int k = 0; k < 4; ++k) {
        rt.equipped[k] = rf.equipped[k];
        rf.equipped[k] = -1;
    }
    rt.attackAttr = rf.attackAttr;
    rt.params = rf.params;
    rf.params = ParamBlock{};

    auto* player = a && a->kind == 1 ? dynamic_cast<CPlayer*>(a) : nullptr;
    // The rebuild is queued only if a model really changes, and only for a live player character.
    if (player && EquipModelsDiffer(player, before, rt.equipped))
        SetAtode(kAtodeRebuildMember, static_cast<uintptr_t>(to), 2);
    return FinishFrameEnd(done, state, next);
}

SCR_HANDLER(Cure) {
    (void)func;
    if (self) {
        const uint32_t flags = static_cast<uint32_t>(Int(args[0]));
        // The bits are tested independently, and one of them covers a range: 0x10000 zeroes the
        // five timers 7 to 11.
        for (const CureBit& c : kCureBits)
            if (flags & c.bit)
                for (int t = c.first; t <= c.last; ++t) self->conditionTimers[t] = 0.0f;
    }
    return Finish(done, state, next);
}

// Strips up to count copies of an item, going by member index and then by slot, so the lowest
// members lose theirs first. Members whose joined flag is clear are passed over; member 2 is
// checked through flag 415.
SCR_HANDLER(RemovePartyEquip) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    const int item = Int(args[0]);
    int count = Int(args[1]);
    for (int m = 0; m < kMembers && count > 0; ++m) {
        if (!gm.GetFlag(kFlagJoined + m)) continue;
        const int16_t* slots = gm.GetPartyRecord(m)->equipped;
        // Each slot kind has its own unequip call, with -1 as the item. An item worn in both extra
        // slots counts twice.
        for (int k = 0; k < 4 && count > 0; ++k) {
            if (slots[k] != item) continue;
            if (k == 0)
                gm.EquipWeapon(m, -1, 1, 0);
            else if (k == 1)
                gm.EquipSecondSlot(m, -1, 1, 0);
            else
                gm.EquipExtraSlot(m, -1, k - 2, 1, 0);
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
    // Kinds 10, 11 and 12 are the bonuses to maximum HP, attack and defense; other kinds are
    // ignored.
    if (!ValidMember(member) || kind < 10 || kind > 12) return Finish(done, state, next);
    if (CCharMgr* a = ActorOf(member)) {
        float* field = kind == 10 ? &a->maxHpBonus : kind == 11 ? &a->attackBonus : &a->defenseBonus;
        *field += amount;
    } else {
        // The stored block names the same bonuses strBonus and defBonus. The amount is added
        // without a limit, so a negative one lowers the bonus.
        StatusBonusBlock& s = gm.storedBonus[member];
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
        const uint32_t stopFlags = game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
        // Amounts below about 1 heal without a popup: 0.5 shows nothing, 1.0 shows 1.
        if (!(stopFlags & 0x1) && amount > 0.99998f) {
            // Characters that are not players get -1, which ValidMember rejects, so they are never
            // treated as hidden.
            const int member = chr->kind == 1 ? gm.GetPartyIndexOfActor(chr) : -1;
            const bool hidden = ValidMember(member) && gm.GetPartyRecord(member)->hideGauges;
            if (!hidden) AddDamagePopup(8, RoundToInt(amount), 0.0f, 0.0f, 0.5f, 1.143f, chr);
        }
        if (chr != self && chr->kind == 1)
            if (auto* p = dynamic_cast<CPlayer*>(chr)) p->NotifyEvent(3);
        return Finish(done, state, next);
    }
    // Reached when no live character was found. There is no break, so each record bearing the name
    // is healed.
    for (int m = 0; m < kMembers; ++m) {
        if (!NameIs(m, args[0].text)) continue;
        StatusBlock& s = gm.storedStatus[m];
        // The sum is cut at maximum HP: 80 + 50 with a maximum of 100 stores 100.
        s.hp = std::min(s.hp + amount, gm.GetPartyStatus(m, 1));
    }
    return Finish(done, state, next);
}

SCR_HANDLER(CureAll) {
    (void)func, (void)args, (void)self;
    GameMain& gm = CurrentGameMain();
    // Covers every party index, joined or not, and clears helpful conditions along with ailments.
    for (int m = 0; m < kMembers; ++m) std::fill_n(TimersOf(gm, m), PartyRecord::kConditionTimers, 0.0f);
    return Finish(done, state, next);
}

SCR_HANDLER(SetCondition) {
    (void)func;
    const int type = Int(args[1]);
    if (type < 0 || type >= static_cast<int>(std::size(kConditions))) return Finish(done, state, next);
    const ConditionRow& c = kConditions[type];
    // Drawn before the target is looked up, so a random number is used up even if nobody is
    // affected. The test on spread avoids a division by zero.
    const float frames = static_cast<float>(c.base + (c.spread ? plat::Rand() % c.spread : 0));
    GameMain& gm = CurrentGameMain();
    if (CCharMgr* chr = Chr(args[0], self)) {
        // Status 2 is the current HP, so a fallen character is skipped. The timer is overwritten,
        // not extended: repeating a condition restarts it.
        if (chr->GetStatus(2) >= 1.0f) {
            chr->conditionTimers[c.timer] = frames;
            AddTextPopup(c.text, c.colour, 0.85f, chr, 0.5f + RandomFloat(), c.ailment);
        }
        return Finish(done, state, next);
    }
    for (int m = 0; m < kMembers; ++m)
        if (NameIs(m, args[0].text) && gm.storedStatus[m].hp >= 1.0f)
            gm.GetPartyRecord(m)->conditionTimers[c.timer] = frames;
    return Finish(done, state, next);
}

SCR_HANDLER(RemoveEquipAll) {
    (void)func, (void)args, (void)self;
    GameMain& gm = CurrentGameMain();
    // Straight in the records: no model rebuild, no bonus recount.
    for (int m = 0; m < 6; ++m) {
        if (!ActorOf(m)) continue;
        PartyRecord& r = *gm.GetPartyRecord(m);
        // Only the first two slots are emptied; the extra slots 2 and 3 keep their items.
        r.equipped[0] = r.equipped[1] = -1;
    }
    // Runs from the last index down, so if a removal closes up the list, the entries still to be
    // visited keep their places.
    for (int n = 2015; n >= 0; --n) {
        const ItemIndexEntry* e = gm.GetSortedItemEntry(n);
        if (!e || !e->row || e->row->kind >= kArmourKinds) continue;
        // Ids from 1000 up are generated items and are released one by one by id; lower ids are
        // ordinary items taken out by quantity.
        if (e->id < kFirstGenerated)
            gm.ConsumeItem(e->id, 9);
        else
            gm.ReleaseGeneratedItem(e->id);
    }
    return Finish(done, state, next);
}
