// The monster behaviour-file reader on arbitrary bytes: it reads only what
// is there, and every link and expression it gives stays inside the cue block.
#include <cstdint>
#include <cstring>
#include <vector>

#include "actor/monsterspawn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so that a read past it is caught.
    std::vector<uint8_t> image(data, data + size);
    std::vector<uint8_t> cues(kSabCueBlockSize);
    SabHeader h;
    const SabRead r = ParseSabImage(image.data(), image.size(), h, cues.data());
    if (r == SabRead::BadMagic) return 0;
    for (size_t at = 0; at < kSabCueBlockSize; at += kSabCueSize) {
        const uint8_t* cue = cues.data() + at;
        for (int link = 29; link <= 30; ++link) {
            const int offset = SabLinkOffset(cue[link]);
            if (offset >= 0 && static_cast<size_t>(offset) + kSabCueSize > kSabCueBlockSize) __builtin_trap();
        }
        for (int e = 0; e < 3; ++e) {
            int length = 0;
            const char* text = SabCueExpression(cue, e, &length);
            if (length < 0 || length > 32 || text + length > reinterpret_cast<const char*>(cues.data() + at + 128))
                __builtin_trap();
        }
    }
    return 0;
}
