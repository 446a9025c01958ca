// The compiled script loader on arbitrary bytes: a file it accepts has every
// function stepped for a while, with the threads its code starts.
#include <cstdint>
#include <string>

#include "fixtures/scp_writer.h"
#include "platform/alert.h"
#include "scr/scrvm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        plat::SetAlertHandler([](const std::string&) { return true; });
        fixtures::SetUpScriptEngine();
        return true;
    }();
    (void)ready;
    int32_t id = LoadScriptFromMemory("fuzz", data, size);
    if (id < 0) return 0;
    CScript* s = FindScriptById(id);
    const int count = s ? s->functionCount : 0;
    for (int i = 0; i < count && i < 8; ++i) {
        ScrFuncContext* f = GetScriptFunc(id, i);
        if (!f) __builtin_trap();
        ScrCmdState state;
        const uint8_t* pos = f->code;
        for (int step = 0; step < 256 && pos; ++step) {
            pos = StepScript(pos, f, &state, nullptr, step & 1);
            if (pos && (pos < f->code || pos > f->codeEnd)) __builtin_trap();
            if ((step & 7) == 7) RunScriptThreads(ScrThreads(), 0);
        }
        ScrMemFree(f);
    }
    StopAllScriptThreads(ScrThreads());
    while (ReleaseScript(id) == 1) {
    }
    return 0;
}
