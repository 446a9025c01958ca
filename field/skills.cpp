// The skill table and the party's skill slots.
#include "field/skills.h"

#include <algorithm>

#include "actor/player.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "libmisc/libcpu.h"

namespace {

// Null while no game is current, so callers test it before touching the table.
std::vector<SkillRecord>* SkillTable() {
    CGame* game = CurrentGame();
    return game ? &game->tables.skills : nullptr;
}

// Character m's record when m is a main character (the only ones with skills).
PartyRecord* SkillOwner(GameMain& gm, int m) { return m >= 0 && m < kSkillCharacters ? gm.GetPartyRecord(m) : nullptr; }

// Null covers a character outside 0..5, a slot outside 0..12 and an empty slot, whose key is
// negative, so callers need a single test.
const SkillSlotRecord* SlotOf(GameMain& gm, int m, int s) {
    PartyRecord* rec = SkillOwner(gm, m);
    return rec && s >= 0 && s < kSkillSlotCount && rec->skillSlots[s].key >= 0 ? &rec->skillSlots[s] : nullptr;
}

// The record of the form in force in slot s of character m.
const SkillRecord* FormRecord(GameMain& gm, int m, int s) {
    const SkillSlotRecord* slot = SlotOf(gm, m, s);
    return slot ? gm.FindSkillRecord(gm.ResolveSkillForm(*slot)) : nullptr;
}

// Shortcut entries 4..6 of characters 0..5: their special skills.
constexpr int16_t kSpecialShortcuts[kSkillCharacters][3] = {
    {37, 38, 37}, {69, 70, 69}, {101, 102, 101}, {133, 134, 133}, {165, 166, 165}, {197, 198, 197},
};

}  // namespace

// A record without a level 3 form keeps its level 2 form at level 3 as well. Levels 0 and 1 use
// the slot's own id, which is also the answer when the record is null.
int SkillFormInForce(const SkillRecord* r, int id, int level) {
    if (!r) return id;
    if (r->level3Form == -1) return r->level2Form != -1 && level > 1 ? r->level2Form : id;
    if (level > 2) return r->level3Form;
    if (level > 1) return r->level2Form;
    return id;
}

// Runs before any lookup by id, because FindSkill searches the order made here. Sorting moves
// records within the table, so a record pointer obtained earlier may afterwards point at a
// different skill.
void GameMain::BuildAttackSkillList() {
    FreeAttackSkillList();
    std::vector<SkillRecord>* table = SkillTable();
    if (!table) return;
    // Ids compare as unsigned, exactly as in FindSkill's search; a negative id therefore sorts
    // last. Changing one comparison without the other breaks the lookup.
    std::sort(table->begin(), table->end(), [](const SkillRecord& a, const SkillRecord& b) {
        return static_cast<uint32_t>(a.id) < static_cast<uint32_t>(b.id);
    });
    // The menus and the HUD take the texts as strings: a full field from the file is cut.
    for (SkillRecord& r : *table) {
        r.name[sizeof r.name - 1] = 0;
        r.text2[sizeof r.text2 - 1] = 0;
        r.description[sizeof r.description - 1] = 0;
    }
    int count = 0;
    // Counts with the same test as the filling loop below, so the allocation holds exactly the
    // entries written. Records with id 0 are left out.
    for (const SkillRecord& r : *table) count += r.id != 0 ? 1 : 0;
    if (count == 0) return;
    attackSkills = static_cast<AttackSkillEntry*>(
        CoreMalloc(static_cast<uint32_t>(count) * sizeof(AttackSkillEntry), "enumatk"));
    // On a failed allocation the count is still 0 from the free above, so the list reads as empty.
    if (!attackSkills) return;
    for (const SkillRecord& r : *table)
        if (r.id != 0)
            attackSkills[attackSkillCount++] = {static_cast<int16_t>(r.id), static_cast<int16_t>(r.spCost)};
}

// The count is reset with the pointer because BuildAttackSkillList appends at attackSkillCount.
void GameMain::FreeAttackSkillList() {
    CoreFree(attackSkills);
    attackSkills = nullptr;
    attackSkillCount = 0;
}

// Character 0 gets ids 1..12 in slots 0..11; character 1 gets 39..48 in slots 0..9. Points of -1
// mark a slot as not learned, while 0 means learned without points. Shortcuts 0..3 and 7 are left
// as they were.
void GameMain::SetDefaultSkills(int character) {
    PartyRecord* rec = SkillOwner(*this, character);
    if (!rec) return;
    const int filled = character == 0 ? 12 : 10;
    for (int s = 0; s < kSkillSlotCount; ++s) {
        SkillSlotRecord& slot = rec->skillSlots[s];
        slot = SkillSlotRecord{};
        if (s < filled) {
            slot.key = static_cast<int16_t>(kSkillFirstId[character] + s);
            slot.level = 0;
            slot.points = -1;
        }
    }
    for (int e = 0; e < 3; ++e) rec->shortcuts[4 + e] = kSpecialShortcuts[character][e];
}

// An actor that is not a CPlayer is ignored.
void GameMain::LearnSkill(CCharMgr* actor, int skill) {
    if (auto* player = dynamic_cast<CPlayer*>(actor)) player->LearnSkill(skill);
}

const void* GameMain::FindSkill(int id) {
    const std::vector<SkillRecord>* table = SkillTable();
    // The unsigned cast turns a negative id into a huge value, so this one test rejects both ends
    // of the range.
    if (!table || static_cast<uint32_t>(id) > kSkillMaxId) return nullptr;
    // BuildAttackSkillList sorted the table by id.
    const auto it = std::lower_bound(table->begin(), table->end(), static_cast<uint32_t>(id),
                                     [](const SkillRecord& r, uint32_t key) { return static_cast<uint32_t>(r.id) < key; });
    return it != table->end() && it->id == id ? &*it : nullptr;
}

int GameMain::ResolveSkillForm(const SkillSlotRecord& slot) {
    return SkillFormInForce(FindSkillRecord(slot.key), slot.key, slot.level);
}

// Besides the slot's own key, a slot matches when its key equals the level2Form of the record
// asked for. Testing key >= 0 first keeps an empty slot from matching a level2Form of -1.
int GameMain::FindPartySkillSlot(int member, int id) {
    PartyRecord* rec = GetPartyRecord(member);
    if (!rec) return -1;
    const SkillRecord* r = FindSkillRecord(id);
    for (int s = 0; s < kSkillSlotCount; ++s) {
        const int key = rec->skillSlots[s].key;
        if (key >= 0 && (key == id || (r && key == r->level2Form))) return s;
    }
    return -1;
}

SkillSlotRecord* GameMain::FindPartySkillSlotPtr(int member, int id) {
    const int s = FindPartySkillSlot(member, id);
    // A slot index of 0 or more proves that the member's record exists, so it is used without
    // another check.
    return s >= 0 ? &GetPartyRecord(member)->skillSlots[s] : nullptr;
}

void GameMain::SetPartySkillSlot(int member, int entry, int value) {
    PartyRecord* rec = GetPartyRecord(member);
    if (!rec || entry < 0 || entry >= kSkillShortcutCount) return;
    if (value < 0) {
        rec->shortcuts[entry] = -1;
        return;
    }
    rec->shortcuts[entry] = static_cast<int16_t>(value);
    // A button set to a slot not learned yet makes it learned.
    if (entry < kSkillButtonCount && value < kSkillSlotCount && rec->skillSlots[value].points < 0)
        rec->skillSlots[value].points = 0;
}

int GameMain::GetPartySkillShortcut(int member, int entry) {
    const PartyRecord* rec = GetPartyRecord(member);
    if (!rec || entry < 0 || entry >= kSkillShortcutCount) return -1;
    if (entry < kSkillButtonCount) return rec->shortcuts[entry];
    // The stored skill id is turned into a slot number, so callers get a slot for either kind of
    // entry, or -1.
    return FindPartySkillSlot(member, rec->shortcuts[entry]);
}

int GameMain::GetActorSkillShortcut(CCharMgr* actor, int entry) {
    return GetPartySkillShortcut(GetPartyIndexOfActor(actor), entry);
}

int GameMain::GetPartySkillForm(int m, int s) {
    const SkillSlotRecord* slot = SlotOf(*this, m, s);
    return slot ? ResolveSkillForm(*slot) : -1;
}

int GameMain::GetPartySkillIcon(int m, int s) {
    const SkillRecord* r = FormRecord(*this, m, s);
    return r ? r->icon : -1;
}

// An unlearned slot gives -1 even though it has a key and a level.
int GameMain::GetPartySkillLevel(int m, int s) {
    const SkillSlotRecord* slot = SlotOf(*this, m, s);
    return slot && slot->points != -1 ? slot->level : -1;
}

// Percentage of the way from the current level's threshold to the next: at level 1 with thresholds
// 100 and 300, 150 points give 25. Thresholds come from the record of the slot's key, not of the
// form in force. Level 3 gives -1, as there is no next level.
int GameMain::GetPartySkillProgress(int m, int s) {
    const SkillSlotRecord* slot = SlotOf(*this, m, s);
    const SkillRecord* r = slot ? FindSkillRecord(slot->key) : nullptr;
    if (!r) return 0;
    if (slot->level == 3) return -1;
    if (slot->level < 0 || slot->level > 2) return 0;
    const int from = slot->level == 0 ? 0 : r->thresholds[slot->level];
    const int to = r->thresholds[slot->level + 1];
    // Equal thresholds would divide by zero.
    if (to == from) return 0;
    // Unlearned slots hold -1 points, which count as 0 here.
    const int points = std::max(slot->points, 0);
    return static_cast<int>(static_cast<float>(points - from) / static_cast<float>(to - from) * 100.0f);
}

const char* GameMain::GetPartySkillName(int m, int s) {
    // The last slots SetDefaultSkills fills: 0..11 for character 0, 0..9 for the others.
    if (s > (m == 0 ? 11 : 9)) return nullptr;
    const SkillRecord* r = FormRecord(*this, m, s);
    return r ? r->name : nullptr;
}

const char* GameMain::GetPartySkillDescription(int m, int s) {
    const SkillRecord* r = FormRecord(*this, m, s);
    return r ? r->description : nullptr;
}

int GameMain::GetPartySkillSpCost(int m, int s) {
    const SkillRecord* r = FormRecord(*this, m, s);
    if (!r) return 0;
    const int cost = r->spCost;
    // A form record was found, so the party record exists.
    const int cut = GetPartyRecord(m)->params.Get(kParamSkillCostCut);
    // The cut is a percentage and the reduction rounds down: a cost of 15 with a cut of 10 loses 1
    // and becomes 14.
    return cut >= 1 ? cost - cost * cut / 100 : cost;
}

// Ratings follow the form in force, so they can change with the slot's level.
int GameMain::GetPartySkillRating1(int m, int s) {
    const SkillRecord* r = FormRecord(*this, m, s);
    return r ? r->ratings[0] : 0;
}
int GameMain::GetPartySkillRating2(int m, int s) {
    const SkillRecord* r = FormRecord(*this, m, s);
    return r ? r->ratings[1] : 0;
}
int GameMain::GetPartySkillRating3(int m, int s) {
    const SkillRecord* r = FormRecord(*this, m, s);
    return r ? r->ratings[2] : 0;
}
int GameMain::GetPartySkillRating4(int m, int s) {
    const SkillRecord* r = FormRecord(*this, m, s);
    return r ? r->ratings[3] : 0;
}

// -1 stands for an unlearned slot as well as an empty or invalid one.
int GameMain::GetPartySkillPoints(int m, int s) {
    const SkillSlotRecord* slot = SlotOf(*this, m, s);
    return slot ? slot->points : -1;
}

// The total needed for the next level, not the remainder: level 1 gives thresholds[2]. At level 3
// it is -1.
int GameMain::GetPartySkillNextPoints(int m, int s) {
    const SkillSlotRecord* slot = SlotOf(*this, m, s);
    const SkillRecord* r = slot ? FindSkillRecord(slot->key) : nullptr;
    if (!r || slot->level >= 3) return -1;
    return r->thresholds[std::max(slot->level, 0) + 1];
}
