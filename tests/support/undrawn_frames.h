// Runs of the game that draw only the frames they keep pictures of
// (--skip-unwritten) end with status 3 when they need a frame they did not
// draw, naming it; such a run is played again from the files it started
// with, drawing that frame too (--draw-at). The game writes its files whole
// under new names (saves, settings), so links of the data's files keep what
// it held before a run. Runs may share a data folder: only the files a run
// changed are put back.
#pragma once

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace undrawn {

namespace fs = std::filesystem;

constexpr int kStatus = 3;
// Past this many named frames a run draws every frame.
constexpr int kRetries = 8;

inline bool Keep(const fs::path& data, const fs::path& before) {
    std::error_code ec;
    fs::remove_all(before, ec);
    fs::copy(data, before, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
    return !ec;
}

inline void PutBack(const fs::path& data, const fs::path& before) {
    std::error_code ec;
    std::vector<fs::path> added;
    for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && !fs::exists(before / fs::relative(it->path(), data), ec)) added.push_back(it->path());
    for (const fs::path& p : added) fs::remove(p, ec);
    for (auto it = fs::recursive_directory_iterator(before, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const fs::path to = data / fs::relative(it->path(), before);
        std::error_code same;
        if (fs::equivalent(it->path(), to, same) && !same) continue;
        fs::create_directories(to.parent_path(), ec);
        fs::remove(to, ec);
        fs::create_hard_link(it->path(), to, ec);
    }
}

// The frame a run's output names to draw, "" when it names none.
inline std::string NamedFrame(const std::string& output) {
    const std::string key = "run again with --draw-at ";
    const size_t at = output.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return output.substr(from, output.find_first_not_of("0123456789", from) - from);
}

// Plays play(extra) until a run names no frame it needs, and returns that
// run's status. extra is the game's options to add: empty for a run that
// draws every frame (when not skipping, or past kRetries named frames).
// A run's output is in log; data is put back from before after each run
// that named a frame.
template <class Play>
int Run(const fs::path& data, const fs::path& before, const fs::path& log, bool skipping, Play play) {
    std::string drawAt;
    for (int attempt = 0;; ++attempt) {
        const bool skip = skipping && attempt <= kRetries && Keep(data, before);
        const int status = play(skip ? "--skip-unwritten" + (drawAt.empty() ? "" : " --draw-at " + drawAt) : std::string());
        std::string frame;
        if (skip) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == kStatus) {
                std::ifstream f(log, std::ios::binary);
                frame = NamedFrame(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()));
            }
            if (!frame.empty()) PutBack(data, before);
            std::error_code ec;
            fs::remove_all(before, ec);
        }
        if (frame.empty()) return status;
        drawAt += (drawAt.empty() ? "" : ",") + frame;
    }
}

}  // namespace undrawn
