// Raw colour/alpha images through the file layer: sizes are checked before
// any plane is made, and reads stay inside the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/filesystem.h"
#include "core/safefile.h"
#include "image/texload.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        CoreSystemInit();
        FileSystemInit();
        plat::SetAlertHandler([](const std::string&) { return true; });
        return "/tmp/fuzz_iti_" + std::to_string(getpid()) + ".iti";
    }();
    if (size > (1u << 20)) return 0;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CSafeFile file;
    if (!file.Open(path.c_str(), "rb", 1)) return 0;
    ImagePlanes planes;
    if (ReadRawImage(file, &planes) == 1 && (!planes.rgb || planes.width == 0 || planes.width > kCreate32MaxSide))
        __builtin_trap();
    file.Close();
    return 0;
}
