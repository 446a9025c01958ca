#pragma once
// The save and load slot screen: the full-screen list in which the player
// picks a slot; the save utility opens it and runs one frame of it per poll.

class C3DKV2;

// Binds the kernel and the font, clears the state, builds the screen's pad.
void SysUtilInit(C3DKV2* kernel, void* font);
// mode: 0 save, 1 load, 2 delete.
void SaveMenu_Open(int mode);
// One frame; 1 once the screen has closed.
int SaveMenu_Frame(int steps);
// The chosen slot's folder name ("slot%04d"), empty when cancelled.
void SaveMenu_SelectedName(char* destination, int capacity);
// 1 when the slot's data file has the request's length and a good trailer.
int SaveData_Verify(int slotIndex);
void SaveMenu_ReleaseAll();

// Whether the save-slot screen is open: while it is, the pad reads nothing
// and the touch panels drop their fingers.
bool SaveMenu_IsSlotScreenActive();
// Set by the slot screen as it opens and closes (and by tests).
void SaveMenu_SetSlotScreenActive(bool active);
