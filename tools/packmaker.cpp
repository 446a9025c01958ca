// packmaker <folder> <out-dir>: writes data.lst and data.psa holding every
// file below the folder (names lower-cased, as the engine names its files).
#include <cstdio>
#include <string>

#include "fixtures/pack_writer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: packmaker <folder> <out-dir>\n");
        return 2;
    }
    std::vector<fixtures::PackFile> files = fixtures::CollectFolder(argv[1]);
    std::string error;
    if (!fixtures::WritePack(argv[2], files, &error)) {
        std::fprintf(stderr, "packmaker: %s\n", error.c_str());
        return 1;
    }
    size_t bytes = 0;
    for (const auto& f : files) bytes += f.bytes.size();
    std::printf("packmaker: %zu files, %zu bytes\n", files.size(), bytes);
    return 0;
}
