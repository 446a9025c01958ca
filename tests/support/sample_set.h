// The sample data set for a test that plays it. makesample takes seconds
// under the sanitizers and dozens of cases play the set, so a test run makes
// it once (the test "sample_set", a fixture of the cases that use it) and each
// case copies that. Without it, or when it is older than the makesample
// program (a case run by hand after a rebuild), the set is made here.
//
// The copy plays in a 960 x 540 window instead of the set's 1280 x 720: the
// cases measure pictures in logical-screen units (960 x 544, so a logical
// pixel stays a pixel), and the software rasteriser, most of a played frame's
// time, draws little more than half the pixels.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

namespace sampleset {

constexpr int kTestWindowWidth = 960, kTestWindowHeight = 540;

// Sets the window size in the set's "config.ini", its other lines kept.
inline bool SetWindowSize(const std::filesystem::path& set, int width, int height) {
    const std::filesystem::path ini = set / "config.ini";
    std::ifstream in(ini, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    bool changed = false;
    for (const auto& [key, value] : {std::pair<std::string, int>{"WindowWidth=", width}, {"WindowHeight=", height}}) {
        const size_t at = text.find(key);
        if (at == std::string::npos) continue;
        const size_t end = text.find_first_of("\r\n", at);
        text.replace(at, (end == std::string::npos ? text.size() : end) - at, key + std::to_string(value));
        changed = true;
    }
    if (!changed) return false;
    std::ofstream out(ini, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

inline bool MakeFullSizeSampleSet(const std::string& makesample, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
#ifdef SAMPLE_SET_DIR
    std::error_code ec, ecTool;
    const fs::path made = SAMPLE_SET_DIR;
    const auto madeAt = fs::last_write_time(made.string() + ".done", ec);
    const auto toolAt = fs::last_write_time(makesample, ecTool);
    if (!ec && !ecTool && madeAt >= toolAt) {
        fs::remove_all(to, ec);
        fs::create_directories(to.parent_path(), ec);
        fs::copy(made, to, fs::copy_options::recursive, ec);
        if (!ec) return true;
        fs::remove_all(to, ec);
    }
#endif
    const std::string cmd = "'" + makesample + "' '" + to.string() + "' > /dev/null 2>&1 < /dev/null";
    return std::system(cmd.c_str()) == 0;
}

inline bool MakeSampleSet(const std::string& makesample, const std::filesystem::path& to) {
    return MakeFullSizeSampleSet(makesample, to) && SetWindowSize(to, kTestWindowWidth, kTestWindowHeight);
}

}  // namespace sampleset
