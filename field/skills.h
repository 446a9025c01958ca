#pragma once
// The skill table and the party's skill slots: lookup by id, the form a slot's
// level puts in force, shortcuts and the queries menus, the HUD and the
// player's control read. The operations are GameMain's (field/gamemain.h,
// "Skills"); this header holds what they share with their callers.
#include <cstdint>

struct SkillRecord;

constexpr int kSkillSlotCount = 13;      // per party record
constexpr int kSkillShortcutCount = 8;   // 0..3 slot numbers, 4..7 skill ids
constexpr int kSkillButtonCount = 4;
constexpr int kSkillMaxId = 198;
constexpr int kSkillCharacters = 6;      // only the main characters have skills

// First skill id of main characters 0..5.
constexpr int kSkillFirstId[kSkillCharacters] = {1, 39, 71, 103, 135, 167};

// One "enumatk" entry: a skill that exists and what it costs.
struct AttackSkillEntry {
    int16_t id;
    int16_t spCost;
};

// The form in force for a slot {id, level} given its record (null: the id itself).
int SkillFormInForce(const SkillRecord* record, int id, int level);
