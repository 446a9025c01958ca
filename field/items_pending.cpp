// Stand-ins until the party records and the item cue queue land: nothing is
// worn, nothing regenerates, a cue is dropped.
#include "field/items_pending.h"

int ItemWornInSlot(GameMain&, int, int) { return -1; }
int CharacterRegenItem(GameMain&, const void*) { return -1; }
int PushItemCue(GameMain&, const char*, CCharMgr*) { return 0; }
