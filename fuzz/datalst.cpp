// The pack directory reader: the checks made when data.lst is opened, and
// the walk of paths through whatever the checks let pass (the walk keeps
// itself inside the image either way).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> image(data, data + size);
    ValidatePackDirectory(image.data(), image.size());
    static const char* const kPaths[] = {
        "root/system/font.itf", "root/a.txt",          "root/a/b/c.dat", "root/abcdefgh/abcdefgh.abc",
        "root/x.y.z",           "root\\dir\\file.bin", "root/.t",        "root/a/b/c/d/e/f/g/h.i",
    };
    for (const char* path : kPaths) {
        uint32_t sector = 0, member = 0;
        LookupInDirectory(image.data(), static_cast<uint32_t>(image.size()), path, 5, &sector, &member);
    }
    return 0;
}
