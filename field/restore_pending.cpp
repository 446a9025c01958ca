// Stand-ins for names of other shares of the field mode (menus, party).
#include "app/game.h"
#include "field/gamemain.h"
#include "field/restore.h"

void OpenGameOverMenu(CGame&, int) {}
int GameMain::RestoreFromImage(int) { return 1; }
