// The sample data set for a test that plays it. makesample takes seconds
// under the sanitizers and dozens of cases play the set, so a test run makes
// it once (the test "sample_set", a fixture of the cases that use it) and each
// case copies that. Without it, or when it is older than the makesample
// program (a case run by hand after a rebuild), the set is made here.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace sampleset {

inline bool MakeSampleSet(const std::string& makesample, const std::filesystem::path& to) {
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

}  // namespace sampleset
