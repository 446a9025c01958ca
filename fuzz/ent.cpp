// The entry-area reader on arbitrary bytes: an accepted table answers every
// look-up and query inside its records, and every name is terminated.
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
    EntBase t;
    if (t.LoadFromMemory(data, size) == 1) {
        for (int i = 0; i < t.Count(); ++i) {
            const EntRecord* e = t.GetEntry(i);
            if (!e || std::strlen(e->name) >= sizeof e->name || std::strlen(e->destMap) >= sizeof e->destMap)
                __builtin_trap();
            (void)t.FindAt(e->pos[0], e->pos[1], e->pos[2], 0.5f, i);
            (void)t.FindAt2D(e->pos[0], e->pos[1], e->pos[2], 0.5f, 1.0f, 0);
        }
        if (t.GetEntry(t.Count()) || t.GetEntry(-1)) __builtin_trap();
    } else if (t.Count() != 0) {
        __builtin_trap();
    }
    return 0;
}
