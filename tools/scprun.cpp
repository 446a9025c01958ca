// Runs a script function frame by frame against the least game services and
// prints what it does: every instruction stepped, the event labels it queues,
// the script threads it starts and when it ends.
//   scprun [options] <file> <function>
// <file> is a compiled script (.bin), script text for the assembler (.asm)
// or a text-dialect script (.scr: "name { statements }" blocks).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "core/bytes.h"
#include "field/gameservices.h"
#include "fixtures/scp_writer.h"
#include "scr/scrvm.h"

namespace {

// Returns the code it is given, so main can print the help and leave in one statement.
int Usage(FILE* to, int code) {
    std::fprintf(to,
                 "usage: scprun [options] <file> <function>\n"
                 "Runs a script function and prints each step.\n"
                 "  <file>             .bin compiled script, .asm script text to assemble, .scr text dialect\n"
                 "  --frames N         stop after N frames (default 600)\n"
                 "  --flag N=V         set game flag N to V before running (repeatable)\n"
                 "  --restricted       step every second tick restricted, as the field update does\n"
                 "  --quiet            print only events, threads and the end\n");
    return code;
}

// Overrides a single service, so that queued events appear in the trace; the other services keep
// the behaviour of GameServices.
class PrintingGame : public GameServices {
public:
    int RunEventByLabel(const char* label, CCharMgr*) override {
        std::printf("  event queued: \"%s\"\n", label);
        return 1;
    }
};

// Reads in binary mode, so compiled scripts arrive byte for byte. False means the file could not
// be opened; an empty file gives true and an empty string.
bool ReadFile(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return true;
}

// The length test comes first because s.size() - n would wrap around for a string shorter than the
// tail. Case matters: "A.SCR" does not match ".scr" and would be loaded as a compiled script.
bool EndsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Gives the trace text for the instruction at pos without running it. Text scripts yield their
// source line, compiled ones an offset, an opcode and a keyword; a null pos stands for the end of
// the function.
std::string Describe(const ScrFuncContext* f, const uint8_t* pos) {
    if (!pos) return "(end)";
    if (f->owner && f->owner->kind != kScrCompiledKind) {
        std::string t(reinterpret_cast<const char*>(pos), strnlen(reinterpret_cast<const char*>(pos),
                                                                   static_cast<size_t>(f->codeEnd - pos)));
        // If only blanks are left, the search returns npos and erase empties the string.
        t.erase(0, t.find_first_not_of(" \t\r\n"));
        size_t cut = t.find_first_of("\r\n");
        if (cut != std::string::npos) t.resize(cut);
        if (t.size() > 60) t = t.substr(0, 60) + "...";
        return t;
    }
    // An opcode takes two bytes, so this keeps the read below inside the function's code.
    if (f->codeEnd - pos < 2) return "(past the end)";
    const uint16_t op = ReadU16LE(pos);
    char buf[96];
    // The keyword table is indexed from kScrOpcodeFirst. Opcodes outside it keep a null name and
    // print as "?", apart from the three named below.
    const int i = op - kScrOpcodeFirst;
    const char* name = (i >= 0 && i < kScrOpcodeCount) ? kScrKeywords[i].keyword : nullptr;
    if (op == 0x8000) name = "End";
    if (op == 0x8085) name = "Goto";
    if (op == 0x8087) name = "BlockEnd";
    // The offset counts from the function's first byte, in hex: an instruction 26 bytes in shows
    // as +001a.
    std::snprintf(buf, sizeof buf, "+%04zx %04X %s", static_cast<size_t>(pos - f->code), op, name ? name : "?");
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 600;
    bool restricted = false, quiet = false;
    std::vector<std::pair<int, int>> flags;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") return Usage(stdout, 0);
        // Without a value after it, --frames or --flag fails this kind of test and ends up in the
        // bad argument branch.
        if (a == "--frames" && i + 1 < argc) {
            // atoi returns 0 for text that is not a number, which the frames <= 0 test after the
            // loop turns into a usage error.
            frames = std::atoi(argv[++i]);
        } else if (a == "--flag" && i + 1 < argc) {
            int n = 0, v = 0;
            if (std::sscanf(argv[++i], "%d=%d", &n, &v) != 2) return Usage(stderr, 2);
            flags.push_back({n, v});
        } else if (a == "--restricted") {
            restricted = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (!a.empty() && a[0] == '-') {
            BadArgument("scprun", a);
            return Usage(stderr, 2);
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() != 2 || frames <= 0) return Usage(stderr, 2);
    std::string path = positional[0];
    std::string data;
    if (!ReadFile(path.c_str(), data)) {
        std::fprintf(stderr, "scprun: cannot read %s\n", path.c_str());
        return 1;
    }
    PrintingGame game;
    // The engine gets a pointer to a local object, so each way out below tears the engine down and
    // then clears the pointer before game goes out of scope.
    SetGameServices(&game);
    fixtures::SetUpScriptEngine();
    for (auto& f : flags) GameFlagWrite(f.first, f.second);
    // Without a slash find_last_of returns npos, and adding 1 wraps it to 0, which keeps the whole
    // name. The title then ends at the first dot: "dir/intro.v2.bin" becomes "intro".
    std::string title = path.substr(path.find_last_of("/\\") + 1);
    title = title.substr(0, title.find('.'));
    int32_t id = -1;
    if (EndsWith(path, ".scr")) {
        id = LoadTextScript(title.c_str(), data.c_str());
    } else {
        // Starts as the raw file contents. For .asm the assembler's output is used instead; any
        // other ending is passed to the loader as already compiled.
        std::vector<uint8_t> file(data.begin(), data.end());
        if (EndsWith(path, ".asm")) {
            std::string error;
            if (!fixtures::AssembleScp(data, file, error)) {
                std::fprintf(stderr, "scprun: %s: %s\n", path.c_str(), error.c_str());
                fixtures::TearDownScriptEngine();
                SetGameServices(nullptr);
                return 1;
            }
        }
        id = LoadScriptFromMemory(title.c_str(), file.data(), file.size());
    }
    int result = 0;
    // A failed load, an unknown function and a missing context all end in a null f, so one message
    // covers them.
    int fi = id >= 0 ? FindScriptFunction(id, positional[1]) : -1;
    ScrFuncContext* f = fi >= 0 ? GetScriptFunc(id, fi) : nullptr;
    if (!f) {
        std::fprintf(stderr, "scprun: %s: no script or no function \"%s\"\n", path.c_str(), positional[1]);
        result = 1;
    } else {
        std::printf("script \"%s\" (id %d), function \"%s\"\n", title.c_str(), id, f->name);
        // Lives outside the loops because an instruction that waits is stepped again on later
        // ticks and needs the state it left behind.
        ScrCmdState state;
        const uint8_t* pos = f->code;
        int frame = 0;
        for (; frame < frames && pos; ++frame) {
            // With --restricted each frame has a normal tick and then a restricted one, marked "r"
            // in the trace.
            const int ticks = restricted ? 2 : 1;
            for (int tick = 0; tick < ticks && pos; ++tick) {
                const int r = tick > 0;
                do {
                    // Taken before the step, while pos still points at the instruction about to
                    // run.
                    std::string what = Describe(f, pos);
                    const uint8_t* next = StepScript(pos, f, &state, nullptr, r);
                    // A waiting instruction returns its own position. It is printed while
                    // state.frames is at most 1 and again when it moves on, so a long wait does
                    // not fill the output. "(held)" marks a restricted tick on an opcode that
                    // ScrIsRestricted does not accept.
                    if (!quiet && (next != pos || state.frames <= 1))
                        std::printf("frame %4d%s  %-40s %s\n", frame, r ? "r" : " ", what.c_str(),
                                    next == pos ? (r && !ScrIsRestricted(state.opcode) ? "(held)" : "(waits)")
                                                : "");
                    pos = next;
                } while (pos && state.goOn);
                // Threads run after the main function in each tick. Counting on both sides lets
                // the listing run in the tick where the last thread ends as well as where the
                // first one appears.
                const int before = LiveThreadCount(ScrThreads());
                RunScriptThreads(ScrThreads(), r);
                const int after = LiveThreadCount(ScrThreads());
                if (before || after) {
                    for (int k = 0; k < kScrThreadCount; ++k) {
                        char name[64];
                        int32_t tid, age, kind;
                        ThreadSnapshot(ScrThreads(), k, name, &tid, &age, &kind);
                        // A negative age marks a thread slot with nothing to show.
                        if (age >= 0 && !quiet)
                            std::printf("           thread %2d id 0x%08X kind %d age %d \"%s\"\n", k, tid, kind, age,
                                        name);
                    }
                }
            }
        }
        // When the function ends, the loop still adds one to frame before it tests pos, hence
        // frame - 1: a function that ends at once reports frame 0. If the limit was reached, frame
        // equals the number of frames run.
        std::printf(pos ? "stopped after %d frames (function still running)\n" : "function ended in frame %d\n",
                    pos ? frame : frame - 1);
        // Freed while the script engine is still up, and after the last use of f.
        ScrMemFree(f);
    }
    fixtures::TearDownScriptEngine();
    SetGameServices(nullptr);
    return result;
}
