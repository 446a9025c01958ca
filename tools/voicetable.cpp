// Lists the voice table of a data folder as the sound front end loads it:
// "text/voice.tbb" with its symbolic cells evaluated through the script
// definitions "script/inccc.scp" and "script/inccc2.scp" of the same folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "core/csvbuffer.h"
#include "core/filesystem.h"
#include "field/gameservices.h"
#include "fixtures/tbb_writer.h"
#include "libmisc/libcpu.h"
#include "platform/fs.h"
#include "scr/scroperator.h"
#include "sound/soundtables.h"

namespace {

// Hands the given code back so main can print and exit in one statement: 0 with the text on
// standard output for --help, 2 on standard error for a bad command line.
int Usage(FILE* out, int code) {
    std::fprintf(out,
                 "usage: voicetable DIR [--sample]\n"
                 "  Reads DIR/text/voice.tbb, evaluates its symbolic cells (voice id, replacement\n"
                 "  rule, label) with the names of DIR/script/inccc.scp and DIR/script/inccc2.scp,\n"
                 "  and lists every voice record: id, file name, volume, 2D flag, rule, label.\n"
                 "  --sample  first writes a small table and the two definition files into DIR\n"
                 "  --help    this text\n");
    return code;
}

// The folder error is dropped because a folder that could not be made leaves the stream unopened,
// and the stream's state is the result. Binary mode keeps the \r\n line ends exactly as passed in.
// An existing file is replaced.
bool WriteText(const std::filesystem::path& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(f);
}

// The rows mix both kinds of cell: VO_GREETING has to be looked up and is defined as 12, while the
// last row gives id 41, rule 0 and label 7 as plain numbers.
bool WriteSample(const std::filesystem::path& dir) {
    bool ok = WriteText(dir / "script/inccc2.scp",
                        "#define VO_GREETING 12\r\n#define VO_WARNING 40\r\n"
                        "enum Rule { RULE_NONE, RULE_KEEP, RULE_OVER }\r\n");
    // &= still writes this file when the first one failed, and keeps that failure in ok for the
    // final result.
    ok &= WriteText(dir / "script/inccc.scp", "#define LBL_TALK 0x20\r\n#define LBL_BATTLE 0x21\r\n");
    const std::vector<uint8_t> table = fixtures::TbbTable({{"// id", "file", "value", "volume", "2D", "rule", "label"},
                                                           {"VO_GREETING", "v_hello", "0", "90", "0", "RULE_OVER", "LBL_TALK"},
                                                           {"VO_WARNING", "v_warn", "0", "100", "1", "RULE_KEEP", "LBL_BATTLE"},
                                                           {"41", "v_plain", "0", "80", "0", "0", "7"}});
    std::error_code ec;
    std::filesystem::create_directories(dir / "text", ec);
    std::ofstream f(dir / "text/voice.tbb", std::ios::binary);
    f.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    return ok && static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    bool sample = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return Usage(stdout, 0);
        if (a == "--sample") {
            // Options and folder may come in either order. An empty argument or a second folder
            // falls through to the error branch.
            sample = true;
        } else if (!a.empty() && a[0] != '-' && dir.empty()) {
            dir = a;
        } else {
            BadArgument("voicetable", a);
            return Usage(stderr, 2);
        }
    }
    if (dir.empty()) {
        std::fprintf(stderr, "voicetable: no data folder given\n");
        return Usage(stderr, 2);
    }
    // Has to run before the probe and the load below, which read the files it writes.
    if (sample && !WriteSample(dir)) {
        std::fprintf(stderr, "voicetable: cannot write the sample into %s\n", dir.c_str());
        return 1;
    }
    CoreSystemInit();
    FileSystemInit();
    // VoiceTableSymbols is given no path below, so the folder has to be set here before it is
    // built.
    Game().SetDataRoot(dir.c_str());
    const std::string path = dir + "/text/voice.tbb";
    {
        // The loader reads a missing or damaged table as an empty one; a
        // listing of nothing would hide that.
        CSVBuffer probe;
        probe.Init();
        const int read = probe.LoadBinary(path.c_str());
        probe.Release();
        if (read != 1) {
            std::fprintf(stderr, "voicetable: %s: %s\n", path.c_str(),
                         plat::FileExists(path) ? "not a readable table" : "no such file");
            // From FileSystemInit on, each way out of main has to call FileSystemEnd; the earlier
            // returns come before it.
            FileSystemEnd();
            return 1;
        }
    }
    // Static storage starts zeroed, so a slot that is never filled has an empty name.
    static VoiceEntry table[kVoiceTableSize];
    int stored = 0;
    {
        // Declared before symbols, which is built on it, so it is also destroyed after it.
        ScrOperatorBase ops;
        ops.InitNormalPunct();
        VoiceTableSymbols symbols(ops);
        stored = LoadVoiceTable(path.c_str(), table, symbols.Evaluator());
    }
    std::printf("%d voice records in %s\n", stored, path.c_str());
    std::printf("%5s  %-12s %6s %3s %5s %8s\n", "id", "file", "volume", "2D", "rule", "label");
    // The index is the voice id, so records come out in id order, not row order, and unnamed slots
    // are skipped: the sample lists 12, 40 and 41.
    for (int id = 0; id < kVoiceTableSize; ++id) {
        const VoiceEntry& e = table[id];
        if (!e.name[0]) continue;
        std::printf("%5d  %-12s %6d %3d %5d %#8x\n", id, e.name, e.volume, e.flat, e.replaceRule,
                    static_cast<unsigned>(e.label));
    }
    FileSystemEnd();
    return 0;
}
