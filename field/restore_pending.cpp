// Stand-ins for names of other shares of the field mode (menus).
#include "field/restore.h"

void OpenGameOverMenu(CGame&, int) {}
