// The record book's value text on arbitrary formats: the first byte picks the
// row kind, the rest is the format text. No format may crash or overrun.
#include <cstdint>
#include <cstring>
#include <string>

#include "libmisc/libcpu.h"
#include "menu/diarymenu.h"
#include "menu/diarytables.h"
#include "platform/alert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int ready = [] {
        CoreSystemInit();
        plat::SetAlertHandler([](const std::string&) { return true; });
        return 1;
    }();
    (void)ready;
    if (size < 1) return 0;
    const std::string format(reinterpret_cast<const char*>(data + 1), size - 1);
    RecordEntry row{0, data[0] % 50, 0, 0, "label", format.c_str()};
    char out[64];
    FormatRecordValue(out, sizeof out, row);
    if (std::strlen(out) >= sizeof out) __builtin_trap();
    return 0;
}
