// The module table reader: an image module made from the input is checked,
// mounted, and every member it names is opened and read through CSafeFile.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/filesystem.h"
#include "core/module.h"
#include "core/safefile.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::SetAlertHandler([](const std::string&) { return true; });
    CoreSystemInit();
    FileSystemInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    ValidateCCLmImage(data, size);
    CCLmModule* m = MakeCCLmImage(data, static_cast<uint32_t>(size));
    if (!m) return 0;
    SetCCLm(m, 0);
    std::vector<uint8_t> buffer;
    for (int i = 0; i < GetCCLmEntryCount(0) && i < 64; ++i) {
        CCLmEntry e;
        if (!GetCCLmEntry(0, i, &e)) break;
        char name[17] = {};
        std::memcpy(name, e.name, 16);
        CSafeFile f;
        if (!f.Open(name, "rb")) continue;
        buffer.resize(static_cast<size_t>(f.GetSize()) + 1);
        f.Read(buffer.data(), 1, f.GetSize());
        f.Seek(0, 0);
        f.ReadCompressed(buffer.data(), static_cast<int>(buffer.size()));
        f.Close();
    }
    DeleteCCLm(m);
    return 0;
}
