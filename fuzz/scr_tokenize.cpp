// The text service on arbitrary bytes: a text loaded as a source slot is read
// line by line and token by token under every set, read again as a
// punctuation file, and stepped as a text-dialect script.
#include <cstdint>
#include <string>

#include "fixtures/scp_writer.h"
#include "platform/alert.h"
#include "scr/scroperator.h"
#include "scr/scrvm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        plat::SetAlertHandler([](const std::string&) { return true; });
        fixtures::SetUpScriptEngine();
        return true;
    }();
    (void)ready;
    ScrOperatorBase& ops = ScrText();
    const char* text = reinterpret_cast<const char*>(data);
    int32_t id = ops.LoadSourceFromMemory("fuzz.txt", text, size, ops.NormalSet());
    if (id > 0) {
        char line[128], f[4][32];
        for (int n = 0; n < 64; ++n)
            if (ops.ReadLineV(id, line, n, sizeof line, n & 1, 32, f[0], f[1], f[2], f[3]) == 0) break;
        ops.FindToken(id, "#include", nullptr, 0);
        ops.Release(id, 1);
    }
    for (int set = 0; set < kScrSetCount; ++set) {
        char buf[3][64];
        char* fields[3] = {buf[0], buf[1], buf[2]};
        const char* p = text;
        const char* end = text + size;
        for (int guard = 0; p && p < end && guard < 4096; ++guard) {
            const char* next = ops.Tokenize(set, p, static_cast<int>(end - p), guard & 1, fields, 64, 3, guard & 2,
                                            guard & 4, 1, guard & 8, nullptr);
            if (next && (next < p || next > end)) __builtin_trap();
            if (next == p) break;
            p = next;
        }
    }
    int set = ops.LoadPunctuationFromMemory("fuzzp.txt", text, size, "FUZZ");
    if (set >= 0) ops.FreePunctSet(set);

    const std::string script(text, size);
    const int32_t scriptId = LoadTextScript("fz", script.c_str());
    if (scriptId >= 0) {
        CScript* s = FindScriptById(scriptId);
        for (int i = 0; s && i < s->functionCount && i < 4; ++i) {
            ScrFuncContext* f = GetScriptFunc(scriptId, i);
            ScrCmdState state;
            const uint8_t* pos = f->code;
            for (int step = 0; step < 256 && pos; ++step) {
                pos = StepScript(pos, f, &state, nullptr, step & 1);
                if (pos && (pos < f->code || pos > f->codeEnd)) __builtin_trap();
                if ((step & 63) == 63) RunScriptThreads(ScrThreads(), 0);
            }
            ScrMemFree(f);
        }
        StopAllScriptThreads(ScrThreads());
        while (ReleaseScript(scriptId) == 1) {
        }
    }
    return 0;
}
