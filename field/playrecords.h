#pragma once
// The field's play records as the game object's play time reaches them:
// trophy checks of leader time and the explored map, play time split.
#include <cstdint>

struct FieldState;
class CGame;

namespace PlayRecords {
// Leader-time trophies of characters 1..6.
void CheckLeaderTimeTrophy1(FieldState& field);
void CheckLeaderTimeTrophy2(FieldState& field);
void CheckLeaderTimeTrophy3(FieldState& field);
void CheckLeaderTimeTrophy4(FieldState& field);
void CheckLeaderTimeTrophy5(FieldState& field);
void CheckLeaderTimeTrophy6(FieldState& field);
void CheckMapTrophy(FieldState& field);
// The characters' trophy checks and event counts.
void CheckSkillMasterTrophy();
void CheckWalkTrophy();
void CountFlashGuard();
void CountSkillFinish();
void CountAerialCombo();
void CountExcellentKill();
// The field play time (30 steps a second) as hours, minutes and seconds.
// Queues trophy n once (stand-in in field/step_pending.cpp).
void UnlockTrophy(CGame& game, int n);
void SplitPlayTime(const FieldState& field, int* hours, int* minutes, int* seconds);
}  // namespace PlayRecords
