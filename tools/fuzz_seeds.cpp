// Writes the seed corpus of every fuzz target: <dir>/<target>/<n>, made by the
// fixture writers so that no seed comes from outside the project.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "fixtures/seeds.h"
#include "tools/toolargs.h"

namespace {
// Takes one folder argument, asks the fixtures for the whole list of seeds and writes each one to
// its own binary file, making the target's folder first and stopping at the first seed that fails.
void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: fuzz_seeds <dir>\n"
                 "  Writes the seed corpus of every fuzz target into <dir>/<target>/.\n");
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        // With one argument the rejected word is argv[1]; with more, argv[1] could be the folder
        // and argv[2] is the surplus one.
        if (argc >= 2) BadArgument("fuzz_seeds", argv[argc == 2 ? 1 : 2]);
        Usage(stderr);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const auto& seed : fixtures::AllFuzzSeeds()) {
        const auto dir = root / seed.target;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::ofstream out(dir / seed.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        // A folder error waits in ec until here, so its message wins over the plain "write
        // failed".
        if (ec || !out) {
            std::fprintf(stderr, "fuzz_seeds: cannot write %s: %s\n", (dir / seed.name).string().c_str(),
                         ec ? ec.message().c_str() : "write failed");
            return 1;
        }
    }
    return 0;
}
