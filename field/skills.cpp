// The skill table and the party's skill slots.
#include "field/skills.h"

#include "field/gamemain.h"
#include "field/gametables.h"

int SkillFormInForce(const SkillRecord*, int id, int) { return id; }

void GameMain::BuildAttackSkillList() {}
void GameMain::FreeAttackSkillList() {}
void GameMain::SetDefaultSkills(int) {}
void GameMain::LearnSkill(CCharMgr*, int) {}
const void* GameMain::FindSkill(int) { return nullptr; }
int GameMain::ResolveSkillForm(const SkillSlotRecord& slot) { return slot.key; }
int GameMain::FindPartySkillSlot(int, int) { return -1; }
SkillSlotRecord* GameMain::FindPartySkillSlotPtr(int, int) { return nullptr; }
void GameMain::SetPartySkillSlot(int, int, int) {}
int GameMain::GetPartySkillShortcut(int, int) { return -1; }
int GameMain::GetActorSkillShortcut(CCharMgr*, int) { return -1; }
int GameMain::GetPartySkillForm(int, int) { return -1; }
int GameMain::GetPartySkillIcon(int, int) { return -1; }
int GameMain::GetPartySkillLevel(int, int) { return 0; }
int GameMain::GetPartySkillProgress(int, int) { return 0; }
const char* GameMain::GetPartySkillName(int, int) { return nullptr; }
const char* GameMain::GetPartySkillDescription(int, int) { return nullptr; }
int GameMain::GetPartySkillSpCost(int, int) { return 0; }
int GameMain::GetPartySkillRating1(int, int) { return 0; }
int GameMain::GetPartySkillRating2(int, int) { return 0; }
int GameMain::GetPartySkillRating3(int, int) { return 0; }
int GameMain::GetPartySkillRating4(int, int) { return 0; }
int GameMain::GetPartySkillPoints(int, int) { return -1; }
int GameMain::GetPartySkillNextPoints(int, int) { return -1; }
