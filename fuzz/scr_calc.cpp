// The expression compiler and evaluator on arbitrary bytes: the text is
// compiled into a small buffer and run, and the bytes are run as code.
#include <cstdint>
#include <string>

#include "fixtures/scp_writer.h"
#include "platform/alert.h"
#include "scr/calctext.h"
#include "scr/scrvm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        plat::SetAlertHandler([](const std::string&) { return true; });
        fixtures::SetUpScriptEngine();
        return true;
    }();
    (void)ready;
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    uint8_t code[256];
    int n = CompileCalcText(&ScrOpePunc(), code, text.c_str(), sizeof code, 1, nullptr, nullptr, nullptr);
    if (n > static_cast<int>(sizeof code)) __builtin_trap();
    if (n > 0) CalcText(code, nullptr, ScrResolveSymbol, nullptr, n);
    CalcText(data, nullptr, ScrResolveSymbol, nullptr, static_cast<int>(size));
    return 0;
}
