// The event-box reader on arbitrary bytes (both forms): an accepted table
// answers every query inside its records, and every name is terminated.
#include <cstdint>
#include <cstring>
#include <string>

#include "field/map/placement.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int ready = [] {
        plat::SetAlertHandler([](const std::string&) { return true; });
        return CoreSystemInit();
    }();
    (void)ready;
    EvBox t;
    if (t.LoadFromMemory(data, size) == 1) {
        for (int i = 0; i < t.Count(); ++i) {
            EvBoxRecord b;
            if (!t.CopyBox(i, &b) || std::strlen(b.name) >= sizeof b.name || std::strlen(b.name2) >= sizeof b.name2)
                __builtin_trap();
            const Vector4 p(b.pos[0], b.pos[1], b.pos[2]);
            (void)t.FindAt(p, 0.5f, -1, i);
            (void)t.FindEntered(b.pos[0], b.pos[1], b.pos[2], 0.5f, 0, 0);
            if (t.IndexOfName(b.name) > i) __builtin_trap();
        }
        if (t.GetBox(t.Count()) || t.GetBox(-1)) __builtin_trap();
    } else if (t.Count() != 0) {
        __builtin_trap();
    }
    return 0;
}
