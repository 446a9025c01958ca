// Operations of the skills and companion AI that the party member's action
// step calls. Until those land each keeps the neutral body of its slot: no
// skill runs or ends, a companion keeps its mode and nothing is targeted.
#include "actor/player.h"

void CPlayer::EnterFollowMode() {}
int CPlayer::FindEnemyTarget(int) { return 0; }
void CPlayer::CheckDisengage() {}
void CPlayer::RunCompanionAI(int) {}
int CPlayer::FightEnemy() { return 0; }
int CPlayer::FollowLeader() { return 0; }
int CPlayer::TryClassAction() { return 0; }
int CPlayer::ApproachPickup() { return 0; }
int CPlayer::ApproachObjectTarget() { return 0; }
int CPlayer::SteerToTarget() { return 0; }
