// Assembles script text into a compiled script file ("ZUK_SCP").
//   scpasm <input.txt> <output.bin>
// The syntax is described by fixtures::AssembleScp: "function Name" lines,
// "@label:" lines and "Keyword arg, ..." instructions whose arguments are
// numbers, "texts", {expressions} and @labels.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/toolargs.h"
#include "fixtures/scp_writer.h"

namespace {

// Hands the code back so that main can print the help and return in one statement: 0 on stdout for
// --help, 2 on stderr for a bad command line.
int Usage(FILE* to, int code) {
    std::fprintf(to,
                 "usage: scpasm <input.txt> <output.bin>\n"
                 "Assembles script text into a compiled script file.\n"
                 "  function Name          starts a function\n"
                 "  @label:                marks a position\n"
                 "  Keyword a, b, ...      an instruction: 12, 1.5, \"text\", {FLAG[3] + 1}, @label\n"
                 "  version 2              writes the extended header\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Help is recognised only as the sole argument; next to others, the loop below rejects it like
    // any unknown option.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return Usage(stdout, 0);
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') {
            BadArgument("scpasm", argv[i]);
            return Usage(stderr, 2);
        }
    if (argc != 3) return Usage(stderr, 2);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "scpasm: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The engine must be up while the text is assembled. It is torn down before the result is
    // looked at, so success and failure share one clean-up.
    fixtures::SetUpScriptEngine();
    std::vector<uint8_t> file;
    std::string error;
    bool ok = fixtures::AssembleScp(source, file, error);
    fixtures::TearDownScriptEngine();
    if (!ok) {
        std::fprintf(stderr, "scpasm: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Opened only after assembly has succeeded, so a script with errors leaves an existing output
    // file as it was.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // A failed open leaves the stream in its failed state through the write, so this one test
    // covers both.
    if (!out) {
        std::fprintf(stderr, "scpasm: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %zu bytes\n", argv[2], file.size());
    return 0;
}
