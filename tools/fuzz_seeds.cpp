// Writes the seed corpus of every fuzz target: <dir>/<target>/<n>, made by the
// fixture writers so that no seed comes from outside the project.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/seeds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <dir>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const auto& seed : fixtures::AllFuzzSeeds()) {
        const auto dir = root / seed.target;
        std::filesystem::create_directories(dir);
        std::ofstream out(dir / seed.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
    }
    return 0;
}
