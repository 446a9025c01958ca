#include "menu/savemenu.h"

namespace {
bool g_slotScreenActive = false;
}

bool SaveMenu_IsSlotScreenActive() { return g_slotScreenActive; }

void SaveMenu_SetSlotScreenActive(bool active) { g_slotScreenActive = active; }
