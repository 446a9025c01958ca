#include "menu/touchlist.h"

// No touch list exists until the menus do.
void CTouchList::Init(TouchPanels&) {}

void CTouchList::Update(TouchPanels&, int) {}
