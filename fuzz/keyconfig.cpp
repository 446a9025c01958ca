// The pad's key configuration reader: any file, of any length, fills the two
// tables with byte values and zeroes what it does not reach.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/pad.h"
#include "core/filesystem.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {
// The reader takes a path, so each input is written to one file, loaded into a new CPad and
// compared with the input byte by byte. The path is built once at start-up, with the process id
// keeping parallel runs apart, and an exit handler removes the file.
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::SetAlertHandler([](const std::string&) { return true; });
    CoreSystemInit();
    FileSystemInit();
    const char* tmp = std::getenv("TMPDIR");
    g_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_keyconfig_" + std::to_string(getpid()) + ".bin";
    std::atexit([] { std::remove(g_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // Mode "wb" truncates, so no tail of a longer earlier input remains.
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    CPad pad;
    if (!pad.LoadKeyConfigFile(g_path.c_str())) return 0;
    for (int i = 0; i < 29; ++i) {
        const int expect = static_cast<size_t>(i) < size ? data[i] : 0;
        if (pad.padMap[i] != expect) std::abort();
    }
    for (int i = 0; i < 39; ++i) {
        // With 30 bytes, keyMap[0] is data[29] and the other 38 entries must be 0.
        const int expect = static_cast<size_t>(29 + i) < size ? data[29 + i] : 0;
        if (pad.keyMap[i] != expect) std::abort();
    }
    return 0;
}
