#pragma once
// The save-slot screen's active flag, as far as the input code reads it: while
// it is set the pad reads nothing and the touch panels drop their fingers.

// Whether the save-slot screen is open.
bool SaveMenu_IsSlotScreenActive();
// Set by the slot screen as it opens and closes (and by tests).
void SaveMenu_SetSlotScreenActive(bool active);
