#pragma once
// The save utility: one load, save or delete request at a time on numbered
// slot folders below the save root, the slot chosen on the slot screen. The
// game starts a request and polls SaveUtil_Update once per frame.
//
// Layout below the save root:
//   savedata/vitasave/slot%04d/SAVEDATA.DAT   the save image, checksum trailer last
//   savedata/vitasave/slot%04d/info.txt       title, subtitle, detail, date
//   savedata/vitasave/slot%04d/icon0.png      the slot picture
//   savedata/_smemory.dat                     64 KB system memory and its hash
//   savefile/icon0.png, savefile/icon_new.png default and empty-slot pictures
// Slot folder names are only ever "slot%04d" of a number 0..255.
#include <cstddef>
#include <cstdint>
#include <string>

class C3DKV2;

// Copies the screen title and the second text and sets up the slot screen
// (font: the font manager the screen draws with, may be null).
int SaveUtil_Setup(C3DKV2* kernel, void* font, const char* title, int unused, const char* second);
// The save root; a '/' is appended unless it ends with '/' or '\'.
void SaveUtil_SetRoot(const char* folder);
// Slot numbers 0..255 in the order shown; others are dropped.
void SaveUtil_SetSlotList(const int32_t* numbers, int count);
// Up to 1,023 names of 20 bytes (kept; slots are always chosen by number).
void SaveUtil_SetSlotNames(const char (*names)[20], int count);
// Always 1: slots are numbered folders.
int SaveUtil_UsesSlotNumbers();
// choice 2: through the slot screen; slot >= 0 fixes the slot.
int SaveUtil_StartLoad(int kind, void* buffer, int length, int unused1, int unused2, int choice, int slot);
// Writes the checksum trailer into the last 8 bytes of data first.
int SaveUtil_StartSave(int kind, void* data, int length, int unused1, int unused2, int choice, int slot, int unused3);
int SaveUtil_StartDelete();
// Delete of a fixed slot, without the slot screen.
int SaveUtil_StartDeleteSlot(int slot);
// Writes the trailer and keeps the name; its poll writes nothing and answers 1.
int SaveUtil_StartSaveNoFiles(int kind, void* data, int length, const char* slotName);

// One entry of the slot folder list.
struct SaveDateFields {
    uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
struct SaveListRecord {
    uint32_t zero;
    SaveDateFields created, accessed, written;  // of the folder's SAVEDATA.DAT (zero when missing)
    char name[20];
};
// Lists the slot folders into records (capacity entries) on the next poll;
// *count receives the number filled.
int SaveUtil_StartList(SaveListRecord* records, int capacity, int* count);

// One poll: 0 while running or idle, else the request's result:
//   load   2 loaded and intact, -32 damaged, -1 cannot open, 1 cancelled
//   save   2 written, -2 cancelled, kSaveResultWriteFailed not written
//   delete 2 deleted, 1 cancelled
//   list and save without files: 1
int SaveUtil_Update(int steps);
// A save that chose its slot and could not write it (never a cancel).
constexpr int kSaveResultWriteFailed = -3;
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

// The local date written into info.txt; tests install a fixed one
// (nullptr restores the system's local time).
struct SaveDate {
    int year, month, day, hour, minute;
};
void SaveUtil_SetDateSource(SaveDate (*source)());

// Checksum trailer: word sum and complement sum of the bytes 0 .. length - 9
// (32-bit little-endian words; 1 to 3 remaining bytes packed big-endian).
void SaveData_Checksum(const uint8_t* data, size_t length, uint32_t* sum, uint32_t* complement);
// Writes the trailer into the last 8 bytes; false when length < 8.
bool SaveData_WriteTrailer(uint8_t* data, size_t length);
// True when length >= 8 and both trailer words match.
bool SaveData_TrailerOk(const uint8_t* data, size_t length);

// The texts of one info.txt (each NUL-terminated within its field).
struct SlotInfoText {
    char title[128];
    char subtitle[128];
    char detail[1024];
    char date[20];
};
constexpr int kInfoTextWriteSize = 1297;
constexpr int kInfoTextReadSize = 1300;
// Fields from the bytes of a file (missing bytes read as zero).
void ParseInfoText(const uint8_t* bytes, size_t size, SlotInfoText* out);
// The file bytes (1,297) from UTF-8 texts converted to the ANSI code page.
void BuildInfoText(const char* title, const char* subtitle, const char* detail, const SaveDate& date,
                   uint8_t out[kInfoTextWriteSize]);

// 65,536 bytes of system memory in "savedata/_smemory.dat" with a hash.
constexpr int kSystemMemorySize = 65536;
int SaveSystemMemory();
// Removes the temporaries that interrupted writes left (plat::RemoveStaleTemporaries)
// in "savedata" and in the slot folder slotName; with an empty name in the
// save root and every slot folder instead. SaveUtil_SetRoot does it for a new
// root, saves for their own folders. Returns the number removed.
int RemoveSaveTemporaries(const char* slotName);
// The first max bytes of a file (a shorter one whole); false when it cannot
// be opened.
bool SaveFile_ReadHead(const std::string& path, size_t max, std::string& out);
// Where SaveSystemMemory writes (root 4 + "savedata/_smemory.dat").
std::string SaveUtil_SystemMemoryPath();
int ReadSystemMemory(void* destination, int count, int offset);
int WriteSystemMemory(const void* source, int count, int offset);
uint32_t SystemMemoryHash(const uint8_t* data, size_t size);

// Writes size bytes to path, creating its folders; "ab" extends when mode
// holds 'a' or 'A'. The previous file is replaced only once the new one is
// whole on disk. 0 written, 1 while saving is disabled, 64 when the file
// cannot be written, 3 when its folder cannot be made.
constexpr int kSaveFileCannotCreate = 64;
constexpr int kSaveFileFolderError = 3;
constexpr int kSaveFileDisabled = 1;
int SaveFileWrite(const char* path, const void* data, int size, const char* mode, const char* second);
int WriteFileNow(const char* path, const void* data, int size, const char* mode);
void SaveFile_SetDisabled(bool disabled);

// ANSI code page <-> UTF-8 (the result's length, 0 on failure). The result
// is cut at a whole character to fit capacity - 1 bytes.
int AnsiToUtf8(char* out, int capacity, const char* text);
int Utf8ToAnsi(char* out, int capacity, const char* text);
// Display width of UTF-8 text: 2 per multi-byte character, 1 per byte below 0x80.
int Utf8DisplayWidth(const char* text);
// Byte offset at which the display width reaches width (never inside a character).
int Utf8AdvanceWidth(const char* text, int width);
// "a/b" unless a ends with '/' or ':'.
int JoinPath(char* out, int capacity, const char* a, const char* b);
// Frees a caller's read buffer and resets its size to 2,048.
void ReleaseReadBuffer(uint8_t** buffer, int* size);
