#include "menu/menulayout.h"

// The layout and its window factory come with the menus; until then no
// layout is loaded.
int LoadMenuLayout(const char*, C3DKV2*, void*) { return 0; }

void ReleaseMenuLayout() {}
