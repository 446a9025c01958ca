#pragma once
// The save utility: one load, save or delete request at a time on numbered
// slot folders below the save root, the slot chosen on the slot screen. The
// game starts a request and polls SaveUtil_Update once per frame.
#include <cstdint>

class C3DKV2;

// Copies the screen title and the second text and sets up the slot screen.
int SaveUtil_Setup(C3DKV2* kernel, void* font, const char* title, int unused, const char* second);
// The save root; a '/' is appended unless it ends with '/' or '\'.
void SaveUtil_SetRoot(const char* folder);
// Slot numbers 0..255 in the order shown; others are dropped.
void SaveUtil_SetSlotList(const int32_t* numbers, int count);
// choice 2: through the slot screen; slot >= 0 fixes the slot.
int SaveUtil_StartLoad(int kind, void* buffer, int length, int unused1, int unused2, int choice, int slot);
int SaveUtil_StartSave(int kind, void* data, int length, int unused1, int unused2, int choice, int slot, int unused3);
int SaveUtil_StartDelete();
// One poll: 0 while running or idle, else the request's result (2 done).
int SaveUtil_Update(int steps);
// 0 idle, 1 load, 2 save, 3 delete, 5 list, 6 save without files.
int SaveUtil_Mode();

// The description handed over before a save (UTF-8 texts, PNG bytes).
void SaveUtil_SetTexts(const char* title, const char* subtitle, const char* detail);
void SaveUtil_SetIcon(const uint8_t* png, int size);

// What the slot screen reads of the request.
int SaveUtil_DataLength();
const char* SaveUtil_Root();
int SaveUtil_SlotCount();
int SaveUtil_SlotNumber(int index);
const char* SaveUtil_ScreenTitle();

// 65,536 bytes of system memory in "savedata/_smemory.dat" with a hash.
int SaveSystemMemory();
int ReadSystemMemory(void* destination, int count, int offset);
int WriteSystemMemory(const void* source, int count, int offset);

// ANSI code page <-> UTF-8 (the result's length, 0 on failure).
int AnsiToUtf8(char* out, int capacity, const char* text);
int Utf8ToAnsi(char* out, int capacity, const char* text);
