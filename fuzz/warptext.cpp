// The text warp-stone table on arbitrary text: only indexes 0..44 are
// filled and every text ends within its field.
#include <cstdint>
#include <cstring>

#include "core/filesystem.h"
#include "field/gameservices.h"
#include "field/ui/automap.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int ready = [] {
        CoreSystemInit();
        FileSystemInit();
        FileSysBuffersInit();
        Game().SetDataRoot("/nonexistent-fuzz-root");
        ScrText().InitNormalPunct();
        plat::SetAlertHandler([](const std::string&) { return true; });
        return 1;
    }();
    (void)ready;
    AutoMap::WarpStone out[AutoMap::kWarpStones];
    const int n = AutoMap::ReadWarpTextFromMemory(reinterpret_cast<const char*>(data), size, out);
    if (n < 0) __builtin_trap();
    for (const AutoMap::WarpStone& w : out)
        if (std::strlen(w.name) >= sizeof w.name || std::strlen(w.path) >= sizeof w.path) __builtin_trap();
    return 0;
}
