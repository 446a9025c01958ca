// ITP and legacy images from arbitrary bytes: never out of bounds, and an
// accepted image always has planes of its stated size.
#include <cstdint>
#include <vector>

#include "image/imagestream.h"
#include "image/itp.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        CoreSystemInit();
        plat::SetAlertHandler([](const std::string&) { return true; });
        return true;
    }();
    (void)ready;
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> in(data, data + size);
    ImageStream stream(in.data(), in.size());
    ItpReadOptions options;  // no palette table: named palettes stay unresolved
    options.halve = size % 2 == 1;
    DecodedImage img;
    if (DecodeItp(stream, options, &img)) {
        if (img.rgb.size() != size_t(img.width) * img.height * 3) __builtin_trap();
        if (!img.alpha.empty() && img.alpha.size() != img.rgb.size()) __builtin_trap();
    }
    return 0;
}
