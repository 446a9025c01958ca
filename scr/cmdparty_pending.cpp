// Stand-ins for the party, growth and item operations the party commands
// call, until those areas land.
#include "scr/cmdparty_pending.h"

#include "field/gamemain.h"

namespace cmdparty_pending {

namespace {
// These tables live for the whole process and are shared by all GameMain objects, as the accessors
// ignore that argument. They hold ten members and the index is not checked, so member must be 0 to
// 9.
Record g_records[10];
Status g_status[10];
Bonus g_bonus[10];
int32_t g_states[10];
int32_t g_saved[3] = {-1, -1, -1};
}  // namespace

// Returns a reference into the table, so what a caller writes is there at the next call.
Record& PartyRec(GameMain&, int member) { return g_records[member]; }
Status& StoredStatus(GameMain&, int member) { return g_status[member]; }
Bonus& StoredBonus(GameMain&, int member) { return g_bonus[member]; }
int32_t& EventPartyState(GameMain&, int member) { return g_states[member]; }
int32_t* SavedMembers(GameMain&) { return g_saved; }
// Copies exactly three entries and ignores the count, so members must point to at least three
// values.
void SetPartyMembers(GameMain& gm, const int32_t* members, int) {
    for (int i = 0; i < 3; ++i) gm.activeSlots[i] = members[i];
}
void SpawnMember(int, int) {}
void PlaceAroundLeader(int) {}
// Always null, so callers must test before use.
SkillEntry* FindPartySkillSlotPtr(GameMain&, int, int) { return nullptr; }
void SetPartySkillSlot(GameMain&, int, int, int, int) {}
float GetExpForLevel(GameMain&, int, CCharMgr*) { return 0.0f; }
void LevelUpParty(GameMain&, int) {}
// The level is stored in 16 bits; values above 32767 don't fit.
void SetCharacterLevel(GameMain&, Status& record, int, int level) { record.level = static_cast<int16_t>(level); }
void CalcEnemyStats(GameMain&, Status&, int, float, float, int) {}
void EquipWeapon(GameMain& gm, int member, int item) { gm.EquipWeapon(member, item); }
void EquipSecondSlot(GameMain& gm, int member, int item) { gm.EquipSecondSlot(member, item); }
void EquipExtraSlot(GameMain& gm, int member, int item, int) { gm.EquipExtraSlot(member, item); }
void ReleaseGeneratedItem(GameMain&, int) {}
// With a count of 0, a loop over the groups never asks for a name or member.
int EffectGroupCount(GameMain&) { return 0; }
const char* EffectGroupName(GameMain&, int) { return ""; }
int EffectGroupMember(GameMain&, int) { return -1; }
void RemoveEffectGroup(GameMain&, int) {}

}  // namespace cmdparty_pending
