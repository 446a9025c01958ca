// Equipment: the four slots of a party record, the parameter block and the
// equipment's attack and defence.
#include "field/gamemain.h"
#include "field/growth.h"

int DefaultAttackAttr(int character) {
    switch (character) {
        case 0: case 5: return 24;
        case 1: case 4: return 25;
        case 2: case 3: return 26;
        default: return 0;
    }
}

int GameMain::EquipToSlot(int, int16_t*, int, int, int) { return 1; }
int GameMain::EquipWeapon(int, int, int, int) { return 1; }
int GameMain::EquipSecondSlot(int, int, int, int) { return 1; }
int GameMain::EquipExtraSlot(int, int, int, int, int) { return 1; }
int GameMain::CanEquipItem(int, int, int) { return kEquipNo; }
int GameMain::PreviewEquip(int, int, int, EquipPreview*, int) { return 0; }
void GameMain::BuildParamBlock(int8_t* out, int, CCharMgr*) {
    for (int i = 0; i < kParamCount; ++i) out[i] = 0;
}
float GameMain::GetEquipAttack(int) { return 0.0f; }
float GameMain::GetEquipDefense(int) { return 0.0f; }
