#pragma once
// Stand-ins for the party, growth and item operations the party commands
// call, until those areas land; each goes when its real name is merged.
#include <cstdint>

class CCharMgr;
class GameMain;

namespace cmdparty_pending {

struct SkillEntry {
    int16_t id;
    int16_t lock;
    int32_t level;
    int32_t points;
};

// The fields of a party record the commands touch.
struct Record {
    SkillEntry skills[13];
    int16_t shortcuts[8];
    int32_t attackAttr;
    int8_t params[68];
    int16_t equipped[4];  // weapon, second slot, extra slots 0 and 1
    float timers[15];
    int32_t hidden;
};

struct Status {
    int16_t level;
    int16_t sizeClass;
    float maxHp, hp, str, def, exp, gold;
    uint8_t attributes[12];
};
static_assert(sizeof(Status) == 40);

struct Bonus {
    int32_t levelBonus;
    float maxHpBonus, hpBonus, strBonus, defBonus;
    float words[5];
};
static_assert(sizeof(Bonus) == 40);

Record& PartyRec(GameMain& gm, int member);
Status& StoredStatus(GameMain& gm, int member);
Bonus& StoredBonus(GameMain& gm, int member);
int32_t& EventPartyState(GameMain& gm, int member);
int32_t* SavedMembers(GameMain& gm);
void SetPartyMembers(GameMain& gm, const int32_t* members, int mode);
void SpawnMember(int target, int mode);
void PlaceAroundLeader(int mode);
SkillEntry* FindPartySkillSlotPtr(GameMain& gm, int member, int skill);
void SetPartySkillSlot(GameMain& gm, int member, int shortcut, int entry, int mode);
float GetExpForLevel(GameMain& gm, int level, CCharMgr* actor);
void LevelUpParty(GameMain& gm, int key);
void SetCharacterLevel(GameMain& gm, Status& record, int member, int level);
void CalcEnemyStats(GameMain& gm, Status& record, int type, float a, float b, int c);
void EquipWeapon(GameMain& gm, int member, int item);
void EquipSecondSlot(GameMain& gm, int member, int item);
void EquipExtraSlot(GameMain& gm, int member, int item, int slot);
void ReleaseGeneratedItem(GameMain& gm, int id);
// The party effect-group list: count, names and party index of each.
int EffectGroupCount(GameMain& gm);
const char* EffectGroupName(GameMain& gm, int i);
int EffectGroupMember(GameMain& gm, int i);
void RemoveEffectGroup(GameMain& gm, int i);

}  // namespace cmdparty_pending
