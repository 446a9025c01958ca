// CCPI blocks from arbitrary bytes, both layouts, into outputs of exactly
// the size the header asks for.
#include <cstdint>
#include <vector>

#include "image/ccpi.h"
#include "platform/alert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        plat::SetAlertHandler([](const std::string&) { return true; });
        return true;
    }();
    (void)ready;
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> in(data, data + size);
    CcpiInfo info;
    if (!ReadCcpiHeaderInfo(in.data(), in.size(), &info)) return 0;
    for (int layout : {0, 1}) {
        const size_t need = CcpiPixelBytes(info, layout);
        if (need == 0 || need > (4u << 20)) continue;
        std::vector<uint8_t> pixels(need), palette(1024);
        LoadCcpi(palette.data(), pixels.data(), pixels.size(), in.data(), in.size(), layout);
    }
    GetCcpiName(in.data(), in.size());
    return 0;
}
