// Palette-block data: byte 0 and 1 give the picture's size shifts, the rest
// is the block data, decoded into an output of exactly w x h bytes.
#include <cstdint>
#include <vector>

#include "image/imagedata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const uint32_t w = 1u << (4 + data[0] % 4), h = 1u << (3 + data[1] % 4);
    uint8_t palette[1024];
    for (int i = 0; i < 1024; ++i) palette[i] = uint8_t(i * 7);
    std::vector<uint8_t> in(data + 2, data + size);
    std::vector<uint8_t> out(size_t(w) * h);
    DecodePaletteBlocks(palette, in.data(), in.size(), out.data(), w, h);
    return 0;
}
