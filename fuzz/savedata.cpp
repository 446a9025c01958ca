// The save slot readers: any bytes as info.txt fields, as a checksum-trailed
// image, and as the data file of a slot loaded by the save utility. Every
// field stays terminated, and a load answers 2 exactly when the bytes carry
// their own trailer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/filesystem.h"
#include "libmisc/libcpu.h"
#include "menu/saveutil.h"
#include "platform/alert.h"

namespace {
std::string g_root;

// A new file each time: rewriting one in place makes the file system flush
// it on close, which would take most of each run.
void Put(const std::string& path, const uint8_t* data, size_t size) {
    std::remove(path.c_str());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Longer inputs reach nothing new: the text fields end at 1,297 bytes and
// the trailer is the same sum whatever the length.
constexpr size_t kMaxInput = 4096;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::SetAlertHandler([](const std::string&) { return true; });
    CoreSystemInit();
    FileSystemInit();
    const char* tmp = std::getenv("TMPDIR");
    g_root = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_savedata_" + std::to_string(getpid());
    std::filesystem::create_directories(g_root + "/savedata/vitasave/slot0000");
    std::atexit([] { std::filesystem::remove_all(g_root); });
    SaveUtil_SetRoot(g_root.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    SlotInfoText text;
    ParseInfoText(data, size, &text);
    if (strnlen(text.title, sizeof text.title) == sizeof text.title ||
        strnlen(text.subtitle, sizeof text.subtitle) == sizeof text.subtitle ||
        strnlen(text.detail, sizeof text.detail) == sizeof text.detail ||
        strnlen(text.date, sizeof text.date) == sizeof text.date)
        std::abort();

    // A load reads the data file alone (the slot screen reads the others).
    Put(g_root + "/savedata/vitasave/slot0000/SAVEDATA.DAT", data, size);
    std::vector<uint8_t> buffer(size + 1);
    SaveUtil_StartLoad(0, buffer.data(), int(size), 0, 0, 0, 0);
    const int result = SaveUtil_Update(1);
    const bool intact = SaveData_TrailerOk(data, size);
    if (size < 8 ? result != -1 : result != (intact ? 2 : -32)) std::abort();
    if (result == 2 && std::memcmp(buffer.data(), data, size) != 0) std::abort();
    return 0;
}
