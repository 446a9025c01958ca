// MMV palette movies from arbitrary bytes: every frame decoded, looping once
// round; runs and skips must never leave the frame.
#include <cstdint>
#include <vector>

#include "image/mmv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    MmvMovie movie;
    std::vector<uint8_t> bytes(data, data + size);
    if (!movie.OpenAllFromBytes(std::move(bytes), nullptr, true)) return 0;
    for (int i = 0; i < 64 && movie.IsActive(); ++i) movie.Update();
    return 0;
}
