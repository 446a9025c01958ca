// The monster behaviour-file reader on arbitrary bytes: it reads only what
// is there, every link it gives stays inside the cue block, and every
// expression evaluates inside its 32-byte field.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "actor/monsterspawn.h"
#include "fixtures/scp_writer.h"
#include "platform/alert.h"
#include "scr/calctext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        plat::SetAlertHandler([](const std::string&) { return true; });
        fixtures::SetUpScriptEngine();
        return true;
    }();
    (void)ready;
    // A block of exactly the input's size, so that a read past it is caught.
    std::vector<uint8_t> image(data, data + size);
    std::vector<uint8_t> cues(kSabCueBlockSize);
    SabHeader h;
    ParseSabImage(image.data(), image.size(), h, cues.data());
    for (size_t at = 0; at < kSabCueBlockSize; at += kSabCueSize) {
        const uint8_t* cue = cues.data() + at;
        for (int link = 29; link <= 30; ++link) {
            const int offset = SabLinkOffset(cue[link]);
            if (offset >= 0 && static_cast<size_t>(offset) + kSabCueSize > kSabCueBlockSize) __builtin_trap();
        }
        for (int e = 0; e < 3; ++e) {
            // Each field copied alone: the evaluation must not read past it.
            const uint8_t* field = SabCueCode(cue, e);
            if (!field || field + kSabExpressionSize > cue + kSabCueSize) __builtin_trap();
            std::vector<uint8_t> code(field, field + kSabExpressionSize);
            CalcTextWithin(code.data(), nullptr, nullptr, nullptr, static_cast<int>(code.size()));
        }
    }
    return 0;
}
