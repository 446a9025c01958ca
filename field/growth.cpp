// Party growth, the experience award, monster stats and the difficulty scalars.
#include "field/growth.h"

#include "field/gamemain.h"

float GetModeGoldScale() {
    switch (GetModeIndex()) {
        case 1: return 1.5f;
        case 3: return 0.75f;
        case 4: return 0.5f;
        default: return 1.0f;
    }
}

int32_t SumExpCurve(int, float, float) { return 0; }
const StatusRow* PartyStatusRow(int) { return nullptr; }

int GameMain::SetCharacterLevel(int character, int level) {
    if (IsPartyCharacter(character)) storedStatus[character].level = static_cast<int16_t>(level);
    return 0;
}
int GameMain::SetCharacterLevel(CharStatusBlock*, int, int) { return 0; }
int GameMain::GetExpForLevel(int, CCharMgr*) { return kNoExpLevel; }
void GameMain::LevelUp(void*, int, int) {}
void GameMain::CalcEnemyStats(CharStatusBlock*, int, float, float, int) {}
int GameMain::RefreshCharacterStats(CCharMgr*, int) { return 1; }
