#pragma once
// What the game object's save services use of the save utility, and the
// fixed values of a save: the title text, the slot id banks, the buffers.
#include <cstdint>
#include <functional>
#include <vector>

// The short title shown by the save screen and written with every save.
constexpr const char* kGameTitle = "Varnok";
constexpr int kSaveDescriptionSize = 1024;  // UTF-8 description, title at 512
constexpr int kSaveIconSize = 57600;        // PNG bytes of the thumbnail at most
// The notice after a save that could not be written (game text).
constexpr const char* kSaveFailedNotice =
    "\xce\xde\xb7\xa8\xb1\xa3\xb4\xe6\xd3\xce\xcf\xb7\xbd\xf8\xb6\xc8\xa1\xa3\n"
    "\xc7\xeb\xc8\xb7\xc8\xcf\xb4\xe6\xb4\xa2\xbf\xd5\xbc\xe4\xa1\xa3";

// Slot ids of one bank (0 normal games, 1 saved after the game was cleared):
// 1..99 and 101, or 102..200 and 202.
std::vector<int32_t> SaveSlotIds(int bank);

// The save utility's entry points as the game calls them; tests replace them.
struct SaveUtilLink {
    std::function<void(const int32_t* ids, int count)> setSlotList;
    std::function<void(const char* root)> setRoot;
    std::function<int(void* buffer, int length)> startLoad;
    std::function<int(void* data, int length)> startSave;
    std::function<int()> startDelete;
    std::function<int(int ticks)> update;
    std::function<int()> mode;
    std::function<void(const char* title, const char* titleLine, const char* detail)> setTexts;
    std::function<void(const uint8_t* png, int size)> setIcon;
    SaveUtilLink();  // bound to the save utility itself
};
