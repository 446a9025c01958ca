#include "menu/savemenu.h"

#include <cstring>

namespace {
bool g_slotScreenActive = false;
}

// Least bodies until the slot screen is built: it closes at once, cancelled.
void SysUtilInit(C3DKV2*, void*) {}
void SaveMenu_Open(int) {}
int SaveMenu_Frame(int) { return 1; }
void SaveMenu_SelectedName(char* destination, int capacity) {
    if (destination && capacity > 0) destination[0] = 0;
}
int SaveData_Verify(int) { return 0; }
void SaveMenu_ReleaseAll() {}

bool SaveMenu_IsSlotScreenActive() { return g_slotScreenActive; }

void SaveMenu_SetSlotScreenActive(bool active) { g_slotScreenActive = active; }
