#include "menu/saveutil.h"

#include <cstring>
#include <string>
#include <vector>

// Least bodies until the save utility is built: no request ever runs.
namespace {
std::string g_root, g_title;
std::vector<int32_t> g_slots;
}

int SaveUtil_Setup(C3DKV2*, void*, const char* title, int, const char*) {
    g_title = title ? title : "";
    return 1;
}
void SaveUtil_SetRoot(const char* folder) {
    g_root = folder ? folder : "";
    if (g_root.empty() || (g_root.back() != '/' && g_root.back() != '\\')) g_root += '/';
}
void SaveUtil_SetSlotList(const int32_t* numbers, int count) {
    g_slots.clear();
    for (int i = 0; numbers && i < count && g_slots.size() < 256; ++i)
        if (numbers[i] >= 0 && numbers[i] <= 255) g_slots.push_back(numbers[i]);
}
int SaveUtil_StartLoad(int, void*, int, int, int, int, int) { return 1; }
int SaveUtil_StartSave(int, void*, int, int, int, int, int, int) { return 1; }
int SaveUtil_StartDelete() { return 1; }
int SaveUtil_Update(int) { return 0; }
int SaveUtil_Mode() { return 0; }
void SaveUtil_SetTexts(const char*, const char*, const char*) {}
void SaveUtil_SetIcon(const uint8_t*, int) {}
int SaveUtil_DataLength() { return 0; }
const char* SaveUtil_Root() { return g_root.c_str(); }
int SaveUtil_SlotCount() { return static_cast<int>(g_slots.size()); }
int SaveUtil_SlotNumber(int index) {
    return index >= 0 && index < SaveUtil_SlotCount() ? g_slots[static_cast<size_t>(index)] : -1;
}
const char* SaveUtil_ScreenTitle() { return g_title.c_str(); }
int SaveSystemMemory() { return 0; }
int ReadSystemMemory(void*, int, int) { return 0; }
int WriteSystemMemory(const void*, int, int) { return 0; }
int AnsiToUtf8(char* out, int capacity, const char* text) {
    if (!out || capacity <= 0) return 0;
    std::strncpy(out, text ? text : "", static_cast<size_t>(capacity) - 1);
    out[capacity - 1] = 0;
    return static_cast<int>(std::strlen(out));
}
int Utf8ToAnsi(char* out, int capacity, const char* text) { return AnsiToUtf8(out, capacity, text); }
