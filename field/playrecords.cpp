#include "field/playrecords.h"

#include "app/game.h"

// Trophies belong to the field mode: until it records them, no check awards one.
namespace PlayRecords {
void CheckLeaderTimeTrophy1(FieldState&) {}
void CheckLeaderTimeTrophy2(FieldState&) {}
void CheckLeaderTimeTrophy3(FieldState&) {}
void CheckLeaderTimeTrophy4(FieldState&) {}
void CheckLeaderTimeTrophy5(FieldState&) {}
void CheckLeaderTimeTrophy6(FieldState&) {}
void CheckMapTrophy(FieldState&) {}
void CheckSkillMasterTrophy() {}
void CheckWalkTrophy() {}
void CountFlashGuard() {}
void CountSkillFinish() {}
void CountAerialCombo() {}
void CountExcellentKill() {}

void SplitPlayTime(const FieldState& field, int* hours, int* minutes, int* seconds) {
    const uint32_t s = field.playTime / 30;
    if (hours) *hours = static_cast<int>(s / 3600);
    if (minutes) *minutes = static_cast<int>(s / 60 % 60);
    if (seconds) *seconds = static_cast<int>(s % 60);
}
}  // namespace PlayRecords
