/*
 * Runs save, load, delete and list requests as a small state machine over one shared record,
 * g_save. A start function stores the request and its mode, and the SaveUtil_Update polls that
 * follow pass it to the matching Run function, which waits for the slot screen where one is used,
 * does the file work in a single poll and goes idle through Finish. The save root has to be set
 * before a request, since the slot paths are built from it, and caller buffers have to outlive the
 * poll that uses them. Saved images carry a checksum trailer that a load checks again, and file
 * writes go through SaveFileWrite. A separate system memory block is loaded on first use and
 * written back on demand. The text helpers at the end convert, cut and measure strings without
 * cutting a character in half.
 */
#include "menu/saveutil.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/bytes.h"
#include "core/safefile.h"
#include "gfx/kernel.h"
#include "menu/savemenu.h"
#include "platform/alert.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace {

constexpr const char* kSlotFolder = "savedata/vitasave/";
constexpr const char* kDataFile = "SAVEDATA.DAT";
constexpr const char* kSystemMemoryFile = "savedata/_smemory.dat";
// The default slot picture is a small PNG; anything larger is not it.
constexpr size_t kMaxDefaultIcon = 4u << 20;
constexpr size_t kMaxSystemMemoryFile = 1u << 20;

// The single request in progress together with the settings that outlast it. Finish resets only
// mode, so the root, slot list, texts, icon and dataLength carry over to the next request.
struct SaveUtility {
    int mode = 0;
    // Borrowed from the caller and never copied: a save reads it and a load fills it during a
    // later poll, so it must stay valid until SaveUtil_Update has answered.
    uint8_t* data = nullptr;
    int length = 0;
    int kind = 0;
    // 2 takes the slot from the slot screen; with other values TakeSlot uses slotName, provided
    // slotSet is true.
    int choice = 0;
    char slotName[20] = {};
    bool slotSet = false;
    std::string root;
    std::vector<int32_t> slots;
    std::vector<std::string> slotNames;
    std::string title, second;
    std::string descTitle, descSubtitle, descDetail;
    std::vector<uint8_t> icon;
    // Length of the most recent load or save request (the slot screen's check).
    int dataLength = 0;
    // Caller memory for a list request, filled by RunList on the next poll, so the array and the
    // counter must live until then.
    SaveListRecord* list = nullptr;
    int listCapacity = 0;
    int* listCount = nullptr;
};

SaveUtility g_save;
// Atomic, so the switch may be flipped on one thread while another is about to write.
// SaveFileWrite reads it once at its start, so a write already past that point still completes.
std::atomic<bool> g_writesDisabled{false};
SaveDate (*g_dateSource)() = nullptr;

// System memory block, loaded on first use.
uint8_t g_systemMemory[kSystemMemorySize];
// Set by the first load attempt, even a failed one, and cleared by SaveSystemMemory so that the
// next access reads the file again.
bool g_systemMemoryLoaded = false;

// The range check keeps the name at eight characters, for example 7 gives "slot0007" and 255 gives
// "slot0255". Outside 0 to 255 it returns false and leaves out untouched, so callers must look at
// the result before using the name.
bool MakeSlotName(int slot, char out[20]) {
    if (slot < 0 || slot > 255) return false;
    std::snprintf(out, 20, "slot%04d", slot);
    return true;
}

std::string SlotDir(const char* name) { return g_save.root + kSlotFolder + name; }

// Cuts text to at most capacity - 1 bytes without splitting a character.
int CopyCut(char* out, int capacity, const std::string& text, bool utf8) {
    if (!out || capacity <= 0) return 0;
    // Text that already fits skips the cut. For UTF-8 the cut steps back while the first dropped
    // byte is a continuation byte: a three-byte character in a buffer of 3 starts with n = 2,
    // steps back to 0 and yields an empty string rather than two stray bytes.
    size_t n = text.size();
    if (n > size_t(capacity) - 1) {
        n = size_t(capacity) - 1;
        if (utf8) {
            while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
        } else {
            // Double-byte text: count lead bytes from the start.
            size_t i = 0;
            // In double-byte text a trail byte can have the same value as a lead byte, so a
            // boundary cannot be found by looking backwards. Walking from the start, "A" plus one
            // two-byte character with n = 2 stops at i = 1, because 1 + 2 exceeds 2, and only "A"
            // is kept.
            while (i < n) {
                const size_t step = uint8_t(text[i]) >= 0x81 ? 2 : 1;
                if (i + step > n) break;
                i += step;
            }
            n = i;
        }
    }
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return int(n);
}

SaveDate LocalDateNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

// Breaks a file time down into local calendar fields. The milliseconds stay zero, dayOfWeek counts
// from Sunday as 0, and a time that cannot be converted gives all zeros.
SaveDateFields DateFieldsOf(std::filesystem::file_time_type ft) {
    SaveDateFields f{};
    const auto sys = std::chrono::file_clock::to_sys(ft);
    const std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return f;
    f.year = uint16_t(tm.tm_year + 1900);
    f.month = uint16_t(tm.tm_mon + 1);
    f.dayOfWeek = uint16_t(tm.tm_wday);
    f.day = uint16_t(tm.tm_mday);
    f.hour = uint16_t(tm.tm_hour);
    f.minute = uint16_t(tm.tm_min);
    f.second = uint16_t(tm.tm_sec);
    return f;
}

// Ends the request and passes its result through. The result is therefore seen in exactly one
// poll; later polls find mode 0 and answer 0.
int Finish(int result) {
    g_save.mode = 0;
    return result;
}

// The request's slot: chosen on the screen (choice 2) or fixed. 0 while the
// screen runs, 1 with a name, -1 without one (cancelled or none set).
int TakeSlot(int steps, char name[20]) {
    // An empty name is the sign for "no slot", so it is set first and stays that way when neither
    // branch fills it. The screen also reports a cancel as an empty name.
    name[0] = 0;
    if (g_save.choice == 2) {
        if (!SaveMenu_Frame(steps)) return 0;
        SaveMenu_SelectedName(name, 20);
    } else if (g_save.slotSet) {
        std::memcpy(name, g_save.slotName, 20);
    }
    name[19] = 0;
    return name[0] ? 1 : -1;
}

// Loads the data file into the caller's buffer once the slot is known. The file goes into a
// temporary string first, so a missing or short file leaves the buffer as it was, while an image
// of the right length with a bad trailer has already been copied when -32 is returned.
int RunLoad(int steps) {
    char name[20];
    const int slot = TakeSlot(steps, name);
    if (slot == 0) return 0;
    // Without a name, a screen request was cancelled (1), whereas a fixed request had no valid
    // slot number (-1).
    if (slot < 0) return Finish(g_save.choice == 2 ? 1 : -1);
    const std::string path = SlotDir(name) + "/" + kDataFile;
    // Fewer than 8 bytes cannot hold the trailer. The check also rules out a negative length
    // before the casts to size_t below.
    if (!g_save.data || g_save.length < 8) return Finish(-1);
    // The buffer's length is read and checked (a longer file's head is the
    // image); a shorter file is damaged.
    std::string bytes;
    if (!SaveFile_ReadHead(path, size_t(g_save.length), bytes)) return Finish(-1);
    if (bytes.size() != size_t(g_save.length)) return Finish(-32);
    std::memcpy(g_save.data, bytes.data(), bytes.size());
    return Finish(SaveData_TrailerOk(g_save.data, size_t(g_save.length)) ? 2 : -32);
}

// Returns the picture for a save that was given none. An empty result is allowed and makes RunSave
// leave out icon0.png.
std::vector<uint8_t> DefaultIcon() {
    const std::string path = g_save.root + "savefile/icon0.png";
    std::string bytes;
    if (plat::ReadRegularFile(path, kMaxDefaultIcon, bytes)) return {bytes.begin(), bytes.end()};
    // The game's own data may sit in its archive.
    CSafeFile f;
    if (!f.Open(path.c_str(), "rb")) return {};
    std::vector<uint8_t> out;
    const int size = f.GetSize();
    if (size > 0 && size_t(size) <= kMaxDefaultIcon) {
        out.resize(size_t(size));
        out.resize(size_t(f.Read(out.data(), 1, size)));
    }
    f.Close();
    return out;
}

// Removes a slot folder's files and then the folder; what cannot be deleted stays.
void RemoveSlotFolder(const std::string& dir) {
    const std::string resolved = plat::ResolvePath(dir);
    // Only direct files are removed. A subfolder stays, and then the folder itself stays too,
    // because filesystem::remove does not delete a folder that still has contents; the error code
    // keeps that from throwing.
    for (const plat::DirEntry& e : plat::ListDirectory(dir))
        if (!e.isDirectory) plat::RemoveFile(resolved + "/" + e.name);
    std::error_code ec;
    std::filesystem::remove(resolved, ec);
    // The folder was removed directly through std::filesystem, so plat's directory cache is
    // dropped here to keep later listings from showing it.
    plat::InvalidateDirectoryCache();
}

// The folder a slot's new files are written to before they become the slot
// (a leading dot: no slot list shows it).
std::string StagingDir(const char* name) { return g_save.root + kSlotFolder + "." + name + ".new"; }

// Writes the save in the poll in which the slot becomes known. A fixed slot gets only its data
// file, while a slot chosen on the screen gets description, picture and data through a staging
// folder.
int RunSave(int steps) {
    char name[20];
    const int slot = TakeSlot(steps, name);
    if (slot == 0) return 0;
    if (slot < 0) return Finish(-2);
    if (!g_save.data || g_save.length < 8) return Finish(kSaveResultWriteFailed);
    const std::string dir = SlotDir(name);
    // The slot folder is made before anything is staged, so both the direct write and the
    // file-by-file fallback have a destination.
    plat::CreateDirectories(dir);
    RemoveSaveTemporaries(name);
    // Only SAVEDATA.DAT is replaced here, so an info.txt and icon0.png already in the slot stay as
    // they are. SaveFileWrite replaces that one file whole, which is why no staging folder is
    // needed.
    if (g_save.choice != 2) {
        const int r = SaveFileWrite((dir + "/" + kDataFile).c_str(), g_save.data, g_save.length, "wb", nullptr);
        return Finish(r == 0 ? 2 : kSaveResultWriteFailed);
    }
    // Description, picture and data are written to a folder of their own and
    // swapped in whole, so a save cut off anywhere leaves the slot as it was
    // or as it is now, never a description newer than its data.
    const std::string stage = StagingDir(name);
    RemoveSlotFolder(stage);  // what a cut-off save left
    plat::CreateDirectories(stage);
    // Description and picture: failures here are not reported.
    uint8_t info[kInfoTextWriteSize];
    const SaveDate date = g_dateSource ? g_dateSource() : LocalDateNow();
    BuildInfoText(g_save.descTitle.c_str(), g_save.descSubtitle.c_str(), g_save.descDetail.c_str(), date, info);
    SaveFileWrite((stage + "/info.txt").c_str(), info, kInfoTextWriteSize, "wb", nullptr);
    const std::vector<uint8_t> icon = g_save.icon.empty() ? DefaultIcon() : g_save.icon;
    if (!icon.empty()) SaveFileWrite((stage + "/icon0.png").c_str(), icon.data(), int(icon.size()), "wb", nullptr);
    const int r = SaveFileWrite((stage + "/" + kDataFile).c_str(), g_save.data, g_save.length, "wb", nullptr);
    // Only the data file decides whether the staged save goes on. On failure the staging folder is
    // dropped before the slot's own files have been touched.
    if (r != 0) {
        RemoveSlotFolder(stage);
        return Finish(kSaveResultWriteFailed);
    }
    if (plat::ReplaceFolder(stage, dir)) {
        RemoveSlotFolder(stage);  // now the previous save
        return Finish(2);
    }
    // A file system that cannot swap folders: the files move one by one, the data last.
    bool moved = true;
    for (const char* file : {"info.txt", "icon0.png", kDataFile}) {
        std::string bytes;
        if (!plat::ReadRegularFile(stage + "/" + file, size_t(g_save.length) + kMaxDefaultIcon, bytes)) continue;
        const int w = SaveFileWrite((dir + "/" + file).c_str(), bytes.data(), int(bytes.size()), "wb", nullptr);
        if (std::strcmp(file, kDataFile) == 0) moved = w == 0;
    }
    RemoveSlotFolder(stage);
    return Finish(moved ? 2 : kSaveResultWriteFailed);
}

int RunDelete(int steps) {
    char name[20];
    const int slot = TakeSlot(steps, name);
    if (slot == 0) return 0;
    if (slot < 0) return Finish(1);
    RemoveSlotFolder(SlotDir(name));
    return Finish(2);
}

// Lists folders in the order ListDirectory gives them, in one poll and without the slot screen.
// Hidden names are skipped, which also keeps staging folders such as ".slot0003.new" out of the
// list.
int RunList() {
    int n = 0;
    const std::string dir = g_save.root + kSlotFolder;
    for (const plat::DirEntry& e : plat::ListDirectory(dir)) {
        // Tested before each entry, so a null array or a capacity of 0 ends with a count of 0 and
        // nothing is written.
        if (n >= g_save.listCapacity || !g_save.list) break;
        if (!e.isDirectory || e.name.empty() || e.name[0] == '.') continue;
        SaveListRecord& r = g_save.list[n++];
        // Clears what the caller's array held, so the dates read as zero when the data file is
        // missing.
        r = SaveListRecord{};
        CopyCut(r.name, sizeof r.name, e.name, true);
        std::error_code ec;
        const auto when = std::filesystem::last_write_time(plat::ResolvePath(dir + e.name + "/" + kDataFile), ec);
        // All three dates take the data file's last write time, the only time read here.
        if (!ec) r.created = r.accessed = r.written = DateFieldsOf(when);
    }
    if (g_save.listCount) *g_save.listCount = n;
    return Finish(1);
}

// Stores what load and save have in common. It must run before SaveMenu_Open, because the screen
// reads the request's length through SaveUtil_DataLength.
void StartRequest(int mode, int kind, void* data, int length, int choice, int slot) {
    g_save.mode = mode;
    g_save.kind = kind;
    g_save.data = static_cast<uint8_t*>(data);
    g_save.length = length;
    g_save.dataLength = length;
    g_save.choice = choice;
    g_save.slotSet = MakeSlotName(slot, g_save.slotName);
    if (!g_save.slotSet) g_save.slotName[0] = 0;
    // A fixed slot becomes the whole slot list, so SaveUtil_SlotCount answers 1 until
    // SaveUtil_SetSlotList is called again.
    if (g_save.slotSet) g_save.slots.assign(1, slot);
}

// With a kernel the path comes from its MakePath, otherwise from the save root. Loading and saving
// both call this, so they agree on the file as long as neither source changes in between.
std::string SystemMemoryPath() {
    if (g_kernel) return g_kernel->MakePath(kSystemMemoryFile);
    return g_save.root + kSystemMemoryFile;
}

void LoadSystemMemory() {
    if (g_systemMemoryLoaded) return;
    // Set before reading, so a missing or damaged file is tried once and not again on every
    // access.
    g_systemMemoryLoaded = true;
    std::memset(g_systemMemory, 0, sizeof g_systemMemory);
    std::string bytes;
    const std::string path = SystemMemoryPath();
    const bool read = plat::ReadRegularFile(path, kMaxSystemMemoryFile, bytes);
    if (!read && !plat::FileExists(path)) return;
    // A damaged file leaves the block zeroed, never an error: one line.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // The file must hold the block and the 4-byte hash behind it, 65,540 bytes at least; bytes
    // beyond that are ignored. The size test comes first so that the hash is never read past the
    // end.
    if (!read || bytes.size() < size_t(kSystemMemorySize) + 4 ||
        ReadU32LE(p + kSystemMemorySize) != SystemMemoryHash(p, kSystemMemorySize)) {
        std::fprintf(stderr, "damaged system memory file %s: starting from a zeroed block\n", path.c_str());
        return;
    }
    std::memcpy(g_systemMemory, p, kSystemMemorySize);
}

// Offset and count cut to the block; -1 when nothing is in range.
int ClampRange(int count, int offset) {
    // Comparing count with the room left, instead of adding offset and count, cannot overflow. An
    // offset of 65,530 with a count of 10 leaves 6 bytes.
    if (count <= 0 || offset < 0 || offset >= kSystemMemorySize) return -1;
    return count < kSystemMemorySize - offset ? count : kSystemMemorySize - offset;
}

}  // namespace

// ---------------------------------------------------------------------------
// Requests

int SaveUtil_Setup(C3DKV2* kernel, void* font, const char* title, int, const char* second) {
    g_save.title = title ? title : "";
    g_save.second = second ? second : "";
    SysUtilInit(kernel, font);
    return 1;
}

void SaveUtil_SetRoot(const char* folder) {
    const std::string before = g_save.root;
    g_save.root = folder ? folder : "";
    // An empty root stays relative: it never becomes the file system's root.
    if (!g_save.root.empty() && g_save.root.back() != '/' && g_save.root.back() != '\\') g_save.root += '/';
    // A new root (the start-up): what interrupted writers left behind goes.
    if (g_save.root != before) RemoveSaveTemporaries("");
}

// Called with a slot name before each save's writes, and with an empty name when the root changes.
// The empty form walks every folder below the slot folder, so it costs more and is kept out of the
// save path.
int RemoveSaveTemporaries(const char* slotName) {
    const std::string slots = g_save.root + kSlotFolder;
    int removed = plat::RemoveStaleTemporaries(g_save.root + "savedata");
    if (slotName && *slotName) return removed + plat::RemoveStaleTemporaries(slots + slotName);
    removed += plat::RemoveStaleTemporaries(g_save.root.empty() ? "." : g_save.root);
    for (const plat::DirEntry& e : plat::ListDirectory(slots)) {
        if (!e.isDirectory) continue;
        // A save cut off before its swap left its whole staging folder (up to
        // a full save): it never becomes a slot, so it goes here.
        const std::string& n = e.name;
        // Matches the names StagingDir builds, a leading dot and a trailing ".new"; the length
        // test asks for at least one character between them. Folders that do not match are kept
        // and only cleared of stale temporaries.
        if (n.size() > 5 && n[0] == '.' && n.compare(n.size() - 4, 4, ".new") == 0) {
            RemoveSlotFolder(slots + n);
            ++removed;
        } else {
            removed += plat::RemoveStaleTemporaries(slots + n);
        }
    }
    return removed;
}

// Replaces the list, keeping order and duplicates. Numbers outside 0 to 255 are dropped without
// using up one of the 256 places, and a null pointer leaves the list empty.
void SaveUtil_SetSlotList(const int32_t* numbers, int count) {
    g_save.slots.clear();
    for (int i = 0; numbers && i < count && g_save.slots.size() < 256; ++i)
        if (numbers[i] >= 0 && numbers[i] <= 255) g_save.slots.push_back(numbers[i]);
}

void SaveUtil_SetSlotNames(const char (*names)[20], int count) {
    g_save.slotNames.clear();
    // strnlen stops at 20 bytes, so a name that fills its field without a terminating NUL is still
    // read within bounds.
    for (int i = 0; names && i < count && i < 1023; ++i) g_save.slotNames.emplace_back(names[i], strnlen(names[i], 20));
}

int SaveUtil_UsesSlotNumbers() { return 1; }

int SaveUtil_StartLoad(int kind, void* buffer, int length, int, int, int choice, int slot) {
    StartRequest(1, kind, buffer, length, choice, slot);
    if (choice == 2) SaveMenu_Open(1);
    return 1;
}

int SaveUtil_StartSave(int kind, void* data, int length, int, int, int choice, int slot, int) {
    // The trailer goes into the caller's own buffer now, but the file is written in a later poll.
    // Changing the data in between would leave the trailer out of step, and a later load would
    // report the save as damaged.
    if (data && length >= 8) SaveData_WriteTrailer(static_cast<uint8_t*>(data), size_t(length));
    StartRequest(2, kind, data, length, choice, slot);
    if (choice == 2) SaveMenu_Open(0);
    return 1;
}

// Leaves dataLength alone, so the slot screen goes on checking files against the length of the
// last load or save.
int SaveUtil_StartDelete() {
    g_save.mode = 3;
    g_save.choice = 2;
    g_save.slotSet = false;
    SaveMenu_Open(2);
    return 1;
}

// A number out of range leaves slotSet false, and the poll then answers 1 without deleting
// anything.
int SaveUtil_StartDeleteSlot(int slot) {
    g_save.mode = 3;
    g_save.choice = 0;
    g_save.slotSet = MakeSlotName(slot, g_save.slotName);
    return 1;
}

// Goes through CopyCut rather than MakeSlotName, so the name may be any text of up to 19 bytes and
// is not held to the numbered form.
int SaveUtil_StartSaveNoFiles(int kind, void* data, int length, const char* slotName) {
    if (data && length >= 8) SaveData_WriteTrailer(static_cast<uint8_t*>(data), size_t(length));
    g_save.mode = 6;
    g_save.kind = kind;
    g_save.data = static_cast<uint8_t*>(data);
    g_save.length = length;
    g_save.choice = 0;
    CopyCut(g_save.slotName, sizeof g_save.slotName, slotName ? slotName : "", true);
    g_save.slotSet = g_save.slotName[0] != 0;
    return 1;
}

int SaveUtil_StartList(SaveListRecord* records, int capacity, int* count) {
    g_save.mode = 5;
    g_save.list = records;
    g_save.listCapacity = capacity > 0 ? capacity : 0;
    g_save.listCount = count;
    // Zeroed at once, so the caller reads a valid count even before the poll has run.
    if (count) *count = 0;
    return 1;
}

// Call once per frame until it answers something other than 0. Idle also answers 0, so
// SaveUtil_Mode is what tells a waiting request from none.
int SaveUtil_Update(int steps) {
    switch (g_save.mode) {
        case 1: return RunLoad(steps);
        case 2: return RunSave(steps);
        case 3: return RunDelete(steps);
        case 5: return RunList();
        case 6: return Finish(1);
        default: return 0;
    }
}

int SaveUtil_Mode() { return g_save.mode; }

// The texts are copied and stay in force for later saves until they are set again; null counts as
// empty.
void SaveUtil_SetTexts(const char* title, const char* subtitle, const char* detail) {
    g_save.descTitle = title ? title : "";
    g_save.descSubtitle = subtitle ? subtitle : "";
    g_save.descDetail = detail ? detail : "";
}

// The bytes are copied, so the caller may free them. Null or a size of 0 or less clears the
// picture, and saves then use the default one.
void SaveUtil_SetIcon(const uint8_t* png, int size) {
    if (png && size > 0) g_save.icon.assign(png, png + size);
    else g_save.icon.clear();
}

int SaveUtil_DataLength() { return g_save.dataLength; }
// Points into g_save.root, so the pointer is good only until the next SaveUtil_SetRoot.
const char* SaveUtil_Root() { return g_save.root.c_str(); }
int SaveUtil_SlotCount() { return static_cast<int>(g_save.slots.size()); }
int SaveUtil_SlotNumber(int index) {
    return index >= 0 && index < SaveUtil_SlotCount() ? g_save.slots[static_cast<size_t>(index)] : -1;
}
const char* SaveUtil_ScreenTitle() { return g_save.title.c_str(); }

void SaveUtil_SetDateSource(SaveDate (*source)()) { g_dateSource = source; }

// ---------------------------------------------------------------------------
// Checksum trailer and info.txt

void SaveData_Checksum(const uint8_t* data, size_t length, uint32_t* sum, uint32_t* complement) {
    uint32_t s = 0, c = 0;
    const size_t body = length >= 8 ? length - 8 : 0;
    size_t i = 0;
    for (; i + 4 <= body; i += 4) {
        const uint32_t w = ReadU32LE(data + i);
        s += w;
        c += ~w;
    }
    // One to three bytes are left over. They are packed first byte highest, so 01 02 adds 0x0102;
    // the order is part of the file format and changing it would make existing saves of such
    // lengths fail their check.
    if (i < body) {
        uint32_t v = 0;
        for (; i < body; ++i) v = (v << 8) | data[i];
        s += v;
        c += ~v;
    }
    *sum = s;
    *complement = c;
}

bool SaveData_WriteTrailer(uint8_t* data, size_t length) {
    if (!data || length < 8) return false;
    uint32_t s, c;
    SaveData_Checksum(data, length, &s, &c);
    WriteU32LE(data + length - 8, s);
    WriteU32LE(data + length - 4, c);
    return true;
}

bool SaveData_TrailerOk(const uint8_t* data, size_t length) {
    if (!data || length < 8) return false;
    uint32_t s, c;
    SaveData_Checksum(data, length, &s, &c);
    // The complement sum catches a zeroed file: 12 zero bytes give sum 0 but complement
    // 0xFFFFFFFF, which does not match a zero trailer.
    return ReadU32LE(data + length - 8) == s && ReadU32LE(data + length - 4) == c;
}

void ParseInfoText(const uint8_t* bytes, size_t size, SlotInfoText* out) {
    // A zeroed copy of fixed size lets a short or null input read as empty fields and cuts off a
    // longer one. The fields end at 1280 + 20 = 1300 bytes, exactly the size of this buffer.
    uint8_t file[kInfoTextReadSize] = {};
    if (bytes) std::memcpy(file, bytes, size < sizeof file ? size : sizeof file);
    auto field = [&](char* dst, size_t offset, size_t width) {
        std::memcpy(dst, file + offset, width);
        // Ends each text inside its own field even when the file holds no NUL there, at the cost
        // of the field's last byte.
        dst[width - 1] = 0;
    };
    field(out->title, 0, sizeof out->title);
    field(out->subtitle, 128, sizeof out->subtitle);
    field(out->detail, 256, sizeof out->detail);
    field(out->date, 1280, sizeof out->date);
}

void BuildInfoText(const char* title, const char* subtitle, const char* detail, const SaveDate& date,
                   uint8_t out[kInfoTextWriteSize]) {
    // Clears the whole image first, so the bytes behind each text are zero and not leftovers from
    // the caller's stack.
    std::memset(out, 0, kInfoTextWriteSize);
    Utf8ToAnsi(reinterpret_cast<char*>(out), 128, title);
    Utf8ToAnsi(reinterpret_cast<char*>(out + 128), 128, subtitle);
    Utf8ToAnsi(reinterpret_cast<char*>(out + 256), 1024, detail);
    char text[32];
    // The remainders hold each part of a non-negative date to its width, so the text is always 16
    // characters, such as "2024/03/09 08:05". With the NUL at 1296 that makes the 1,297 bytes of
    // the file.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", date.year % 10000, date.month % 100, date.day % 100,
                  date.hour % 100, date.minute % 100);
    std::memcpy(out + 1280, text, 16);
    out[1296] = 0;
}

// ---------------------------------------------------------------------------
// System memory

uint32_t SystemMemoryHash(const uint8_t* data, size_t size) {
    // Each step multiplies by 33, wrapping at 32 bits, and then mixes in one byte. A single byte 1
    // gives 5381 * 33 = 177573, and with the exclusive or 177572. The starting value, the factor
    // and the order must stay, or existing files would read as damaged.
    uint32_t h = 5381;
    for (size_t i = 0; i < size; ++i) h = (h * 33u) ^ data[i];
    return h;
}

std::string SaveUtil_SystemMemoryPath() { return SystemMemoryPath(); }

bool SaveFile_ReadHead(const std::string& path, size_t max, std::string& out) {
    // Only a regular file: a FIFO or a device would block or never end.
    if (plat::FileSize(path) < 0) return false;
    std::FILE* f = plat::OpenFile(path.c_str(), "rb");
    if (!f) return false;
    out.resize(max);
    // Shrinks to what was actually read, so a file shorter than max gives a shorter string and
    // still true. Callers that need the full length must compare sizes, as RunLoad does.
    out.resize(std::fread(out.data(), 1, out.size(), f));
    std::fclose(f);
    return true;
}

// The block as it stands: nothing in the game reads or writes it, so the
// file written at close holds a zeroed block and its hash, whatever the
// file held before.
int SaveSystemMemory() {
    const std::string path = SystemMemoryPath();
    plat::RemoveStaleTemporaries(path.substr(0, path.find_last_of("/\\") + 1));
    std::vector<uint8_t> file(size_t(kSystemMemorySize) + 4);
    std::memcpy(file.data(), g_systemMemory, kSystemMemorySize);
    WriteU32LE(file.data() + kSystemMemorySize, SystemMemoryHash(g_systemMemory, kSystemMemorySize));
    const int r = SaveFileWrite(path.c_str(), file.data(), int(file.size()), "wb", nullptr);
    // Makes the next read or write fetch the block from the file again.
    g_systemMemoryLoaded = false;
    return r == 0 ? 1 : 0;
}

// Returns the number of bytes copied, which is less than count when the range runs past the block,
// and 0 for a null pointer or an offset outside it.
int ReadSystemMemory(void* destination, int count, int offset) {
    LoadSystemMemory();
    const int n = ClampRange(count, offset);
    if (n < 0 || !destination) return 0;
    std::memcpy(destination, g_systemMemory + offset, size_t(n));
    return n;
}

// Changes only the block in memory; the file follows when SaveSystemMemory is called. Loading
// first matters, since a later load would otherwise replace the bytes written here.
int WriteSystemMemory(const void* source, int count, int offset) {
    LoadSystemMemory();
    const int n = ClampRange(count, offset);
    if (n < 0 || !source) return 0;
    std::memcpy(g_systemMemory + offset, source, size_t(n));
    return n;
}

// ---------------------------------------------------------------------------
// The file writer

int SaveFileWrite(const char* path, const void* data, int size, const char* mode, const char*) {
    if (g_writesDisabled.load()) return kSaveFileDisabled;
    // An empty file is allowed: null data is refused only when size is above 0.
    if (!path || !*path || size < 0 || (size > 0 && !data)) return kSaveFileCannotCreate;
    const bool append = mode && (std::strchr(mode, 'a') || std::strchr(mode, 'A'));
    const std::string full(path);
    const size_t cut = full.find_last_of("/\\");
    // A path without a folder part, or directly below the file system's root, has no folder to
    // create.
    if (cut != std::string::npos && cut > 0 && !plat::CreateDirectories(full.substr(0, cut)))
        return kSaveFileFolderError;
    // The previous file stays whole until the new one is complete on disk.
    return plat::WriteFileAtomic(full, data, static_cast<size_t>(size), append) ? 0 : kSaveFileCannotCreate;
}

int WriteFileNow(const char* path, const void* data, int size, const char* mode) {
    return SaveFileWrite(path, data, size, mode, nullptr);
}

void SaveFile_SetDisabled(bool disabled) { g_writesDisabled.store(disabled); }

// ---------------------------------------------------------------------------
// Text helpers

int AnsiToUtf8(char* out, int capacity, const char* text) {
    if (!out || capacity <= 0) return 0;
    std::string converted;
    plat::ConvertText(text ? text : "", plat::CodePage::Cp936, plat::CodePage::Utf8, converted);
    return CopyCut(out, capacity, converted, true);
}

// The result is double-byte text, so it is cut with the lead-byte walk of CopyCut and not with the
// UTF-8 rule.
int Utf8ToAnsi(char* out, int capacity, const char* text) {
    if (!out || capacity <= 0) return 0;
    std::string converted;
    plat::ConvertText(text ? text : "", plat::CodePage::Utf8, plat::CodePage::Cp936, converted);
    return CopyCut(out, capacity, converted, false);
}

// The terminating NUL is not a continuation byte, so the inner loop also stops at the end of a
// text that breaks off inside a character.
int Utf8DisplayWidth(const char* text) {
    int w = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : ""); *p;) {
        if (*p < 0x80) {
            ++w;
            ++p;
            continue;
        }
        w += 2;
        ++p;
        while ((*p & 0xC0) == 0x80) ++p;
    }
    return w;
}

int Utf8AdvanceWidth(const char* text, int width) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text ? text : "");
    const uint8_t* p = s;
    int w = 0;
    while (*p) {
        const int cw = *p < 0x80 ? 1 : 2;
        // A wide character that would pass the limit is left out whole. For "A", a three-byte
        // character and "B", width 2 gives offset 1 and width 3 gives offset 4.
        if (w + cw > width) break;
        w += cw;
        ++p;
        if (cw == 2)
            while ((*p & 0xC0) == 0x80) ++p;
    }
    return int(p - s);
}

int JoinPath(char* out, int capacity, const char* a, const char* b) {
    if (!out || capacity <= 0) return 0;
    std::string joined = a ? a : "";
    // An empty first part adds no slash, so the result stays relative instead of starting at the
    // file system's root.
    if (!joined.empty() && joined.back() != '/' && joined.back() != ':') joined += '/';
    joined += b ? b : "";
    return CopyCut(out, capacity, joined, true);
}

void ReleaseReadBuffer(uint8_t** buffer, int* size) {
    if (buffer) {
        // The buffer must come from malloc or its relatives, not from new. A null buffer is fine,
        // and clearing the caller's pointer makes a second call harmless.
        std::free(*buffer);
        *buffer = nullptr;
    }
    if (size) *size = 2048;
}
