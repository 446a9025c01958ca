// The sound table readers on arbitrary bytes: the first byte picks the BGM
// table, the SE table or the voice table; the rest is the file.
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/csvbuffer.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "sound/soundtables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int ready = [] {
        CoreSystemInit();
        plat::SetAlertHandler([](const std::string&) { return true; });
        return 1;
    }();
    (void)ready;
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    size_t n = size - 1;
    switch (data[0] % 3) {
    case 0: {
        static BGMEntry table[kBGMTableSize];
        int count = ParseBGMTable(body, n, table);
        if (count > kBGMTableSize) __builtin_trap();
        for (const BGMEntry& e : table)
            if (std::memchr(e.name, 0, sizeof e.name) == nullptr) __builtin_trap();
        break;
    }
    case 1: {
        static SEEntry table[kSETableSize];
        int count = ParseSETable(body, n, table);
        if (count > kSETableSize) __builtin_trap();
        for (const SEEntry& e : table)
            if (std::memchr(e.name, 0, sizeof e.name) == nullptr) __builtin_trap();
        break;
    }
    default: {
        static VoiceEntry table[kVoiceTableSize];
        CSVBuffer csv;
        csv.Init();
        if (csv.LoadBinaryFromMemory(body, n) == 1) {
            int stored = ParseVoiceTable(csv, table, nullptr);
            if (stored < 0) __builtin_trap();
            for (const VoiceEntry& e : table)
                if (std::memchr(e.name, 0, sizeof e.name) == nullptr) __builtin_trap();
            csv.Release();
        }
        break;
    }
    }
    return 0;
}
