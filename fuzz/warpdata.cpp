// The binary warp-stone table on arbitrary bytes: whatever is accepted keeps
// at most 45 records whose texts end within their fields.
#include <cstdint>
#include <cstring>

#include "field/ui/automap.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int ready = [] {
        CoreSystemInit();
        plat::SetAlertHandler([](const std::string&) { return true; });
        return 1;
    }();
    (void)ready;
    AutoMap::WarpStone out[AutoMap::kWarpStones];
    const int n = AutoMap::ReadWarpBinary(data, size, out);
    if (n > AutoMap::kWarpStones) __builtin_trap();
    for (int i = 0; i < n; ++i)
        if (std::strlen(out[i].name) >= sizeof out[i].name || std::strlen(out[i].path) >= sizeof out[i].path)
            __builtin_trap();
    return 0;
}
