// MMV3 movies from arbitrary bytes: start, then decode frames until the
// movie ends or stops on damage.
#include <cstdint>
#include <cstring>

#include "image/mmv3.h"
#include "libmisc/libcpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (CoreSystemInit(), true);
    (void)ready;
    if (size == 0 || size > (1u << 20)) return 0;
    // Pictures above 1024 x 1024 only cost the fuzzer time.
    if (size >= 26 && (uint32_t(data[22] | data[23] << 8) > 1024 || uint32_t(data[24] | data[25] << 8) > 1024))
        return 0;
    auto* image = static_cast<uint8_t*>(CoreMalloc(uint32_t(size), "MMV3s"));
    if (!image) return 0;
    std::memcpy(image, data, size);
    Mmv3Movie movie;
    if (!movie.Start(image, size, nullptr)) return 0;
    movie.SetLoop(size % 2 == 1);
    for (int i = 0; i < 24 && movie.Update(); ++i) {
    }
    return 0;
}
