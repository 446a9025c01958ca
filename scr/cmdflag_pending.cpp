// Stand-ins for the party records' operations until the party lands.
#include "field/gamemain.h"

int CmdflagJoinGuest(GameMain&, int) { return 0; }
float* CmdflagStoredHP(GameMain& gm, int member) { return &gm.storedStatus[member].hp; }
void CmdflagSetKeptVar9(GameMain&, int, int) {}
bool CmdflagNoPopups(GameMain& gm, int member) { return gm.fieldState.party[member].hideGauges != 0; }
