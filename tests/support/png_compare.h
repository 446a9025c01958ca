// A picture compared with the expected one kept in the source tree. Two
// rasterisers (or one at another optimisation) may round an edge pixel
// differently, so a pixel differs only when a channel is more than the
// tolerance away, and a few such pixels (1 in 500) pass. On a failure the
// number of differing pixels is reported and the actual picture is kept
// beside the test's working folder as "<expected name>.actual.png".
// With UPDATE_EXPECTED_PNGS=1 in the environment the expected picture is
// replaced by the actual one instead (to be looked at before committing).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/png_reader.h"

namespace pngcompare {

inline bool ReadPng(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint32_t>* pixels) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return !bytes.empty() && plat::DecodePngMemory(bytes.data(), bytes.size(), width, height, pixels);
}

// Pixels of two same-sized pictures whose channels differ by more than tolerance.
inline size_t CountDiffering(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = int(a[i] >> shift & 255) - int(b[i] >> shift & 255);
            if (d > tolerance || d < -tolerance) {
                ++n;
                break;
            }
        }
    return n;
}

}  // namespace pngcompare

inline void ExpectMatchesPng(const std::string& actualPath, const std::string& expectedPath, int tolerance) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (const char* update = std::getenv("UPDATE_EXPECTED_PNGS"); update && std::string(update) == "1") {
        fs::copy_file(actualPath, expectedPath, fs::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << "cannot update " << expectedPath << ": " << ec.message();
        return;
    }
    uint32_t aw = 0, ah = 0, ew = 0, eh = 0;
    std::vector<uint32_t> actual, expected;
    ASSERT_TRUE(pngcompare::ReadPng(actualPath, &aw, &ah, &actual)) << "cannot read " << actualPath;
    ASSERT_TRUE(pngcompare::ReadPng(expectedPath, &ew, &eh, &expected)) << "cannot read " << expectedPath;
    const size_t differing = aw == ew && ah == eh ? pngcompare::CountDiffering(actual, expected, tolerance) : actual.size();
    const size_t allowed = expected.size() / 500;
    if (aw == ew && ah == eh && differing <= allowed) return;
    const fs::path kept = fs::current_path() / (fs::path(expectedPath).stem().string() + ".actual.png");
    fs::copy_file(actualPath, kept, fs::copy_options::overwrite_existing, ec);
    ADD_FAILURE() << actualPath << " does not match " << expectedPath << ": " << aw << " x " << ah << " against " << ew
                  << " x " << eh << ", " << differing << " pixels differ by more than " << tolerance << " (" << allowed
                  << " allowed); the actual picture is kept as " << (ec ? "(cannot copy)" : kept.string());
}
