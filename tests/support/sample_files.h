// Writes the sample's map files (models, arrangements, tables, scripts)
// under a folder, as the game's data root holds them.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/sample_maps.h"

namespace supporttest {

// The files written are left in `files`; false with the reason in `error`.
inline bool WriteSampleMapFiles(const std::string& dir, std::vector<fixtures::PackFile>* files, std::string* error) {
    if (!fixtures::SampleMapFiles(files, error)) return false;
    for (const fixtures::PackFile& f : *files) {
        const std::filesystem::path p = std::filesystem::path(dir) / f.path;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        if (!out) {
            *error = "cannot write " + p.string();
            return false;
        }
    }
    return true;
}

}  // namespace supporttest
