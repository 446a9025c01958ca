// What the end-to-end cases share: a folder holding a fresh sample data set,
// the game run headless on it with its output in a log, its pictures read
// back and measured in logical-screen units (960 x 544), and pictures kept
// in the build tree for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/png_reader.h"
#include "support/sample_set.h"
#include "support/sanitized.h"
#include "support/undrawn_frames.h"

namespace gameshots {

using testsupport::kSanitized;

namespace fs = std::filesystem;

// A fresh folder named by tag and process, with the sample set in "data".
inline std::string MakeSampleFolder(const std::string& tag) {
    const std::string dir = (fs::temp_directory_path() / (tag + "_" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    EXPECT_TRUE(sampleset::MakeSampleSet(MAKESAMPLE_PATH, dir + "/data"));
    return dir;
}

// The frame number of a trace line ("frame N ...").
inline int FrameOf(const std::string& line) { return std::atoi(line.c_str() + 6); }

inline void RemoveFolder(const std::string& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

inline std::string ReadText(const std::string& path) {
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs the game on dir's data set, headless, its output in log; on a failure
// the log is shown. One logic step a frame, unpaced: what a frame shows is the
// same however loaded the machine is; with --serial among the arguments the
// whole run is the same every time (else the field's workers and the clock's
// seed decide the random draws). The software GL driver keeps allocations of
// its own at exit.
//
// Only the frames a picture is taken of are drawn (--skip-unwritten): shading
// is most of a played frame's time on the software renderer. A run that then
// needs a frame it did not draw (a menu's capture of the screen, a fade from
// the last picture) ends with status 3 naming it, and is played again from
// the files it started with, drawing that frame too; past a few such frames
// it is played drawing every frame. The pictures are the same either way.
inline int RunGame(const std::string& dir, const std::string& args, const std::string& log) {
    const fs::path data = fs::path(dir) / "data", before = fs::path(dir) / ("data.before." + fs::path(log).filename().string());
    const int status = undrawn::Run(data, before, log, true, [&](const std::string& extra) {
        const std::string cmd = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
                                std::string(GAME_PATH) + " --data " + data.string() + " --one-step --no-pace " +
                                (extra.empty() ? "" : extra + " ") + args + " > " + log + " 2>&1";
        return std::system(cmd.c_str());
    });
    if (status != 0) std::cerr << ReadText(log);
    return status;
}

// RunGame for a run whose end a line of its output tells: once stop(line)
// holds, the game is asked to close (SIGTERM, which closes it as a confirmed
// close of the window does) and its output is read to its end, so a fight
// costs no frames after the one the case looks for; what the case reads up to
// that line is the same whenever the game then stops. A run so stopped that
// meets a frame it did not draw past that line is not played again. Without
// such a line the run plays to its --frames as RunGame's does.
inline int RunGameUntil(const std::string& dir, const std::string& args, const std::string& log,
                        const std::function<bool(const std::string&)>& stop) {
    const fs::path data = fs::path(dir) / "data", before = fs::path(dir) / ("data.before." + fs::path(log).filename().string());
    const int status = undrawn::Run(data, before, log, true, [&](const std::string& extra) {
        const std::string cmd = "exec env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
                                std::string(GAME_PATH) + " --data " + data.string() + " --one-step --no-pace " +
                                (extra.empty() ? "" : extra + " ") + args;
        int out[2];
        if (::pipe(out) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(out[0]), ::close(out[1]);
            return -1;
        }
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]), ::close(out[1]);
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::ofstream file(log, std::ios::binary | std::ios::trunc);
        std::string pending;
        bool stopped = false;
        char buffer[4096];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            file.write(buffer, n);
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                if (!stopped && stop(pending.substr(0, end))) {
                    stopped = true;
                    ::kill(pid, SIGTERM);
                }
        }
        ::close(out[0]);
        int result = 0;
        while (::waitpid(pid, &result, 0) < 0 && errno == EINTR) {
        }
        return stopped && WIFEXITED(result) && WEXITSTATUS(result) == undrawn::kStatus ? 0 : result;
    });
    if (status != 0) std::cerr << ReadText(log);
    return status;
}

// Copies a picture into the build tree's field-pictures folder as name:
// beside first, then put in place whole (cases may run at once).
inline void Keep(const fs::path& picture, const std::string& name) {
    const fs::path keep = FIELD_PICTURES_DIR, part = keep / (name + "." + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(keep, ec);
    fs::copy_file(picture, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(part, keep / name, ec);
    EXPECT_FALSE(ec) << ec.message();
}

// A picture the game wrote, as 0xRRGGBB words.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;

    bool Read(const std::string& path) {
        pixels.clear();
        width = height = 0;
        std::ifstream f(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return !bytes.empty() && plat::DecodePngMemory(bytes.data(), bytes.size(), &width, &height, &pixels);
    }
    // Pixels of a logical-screen rectangle for which test(r, g, b) holds, and their count.
    template <class Test>
    void Tally(float x0, float y0, float x1, float y1, Test test, int* hits, int* count) const {
        const float sx = float(width) / 960.0f, sy = float(height) / 544.0f;
        *hits = *count = 0;
        for (int y = int(y0 * sy); y < int(y1 * sy) && y < int(height); ++y)
            for (int x = int(x0 * sx); x < int(x1 * sx) && x < int(width); ++x) {
                const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
                *hits += bool(test(int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)));
                ++*count;
            }
    }
    template <class Test>
    int Count(float x0, float y0, float x1, float y1, Test test) const {
        int hits, count;
        Tally(x0, y0, x1, y1, test, &hits, &count);
        return hits;
    }
    template <class Test>
    double Share(float x0, float y0, float x1, float y1, Test test) const {
        int hits, count;
        Tally(x0, y0, x1, y1, test, &hits, &count);
        return count ? double(hits) / count : 0.0;
    }
    // Share of the rectangle within tolerance of a colour, in each channel.
    double Near(float x0, float y0, float x1, float y1, int r, int g, int b, int tolerance = 40) const {
        return Share(x0, y0, x1, y1, [&](int pr, int pg, int pb) {
            return std::abs(pr - r) < tolerance && std::abs(pg - g) < tolerance && std::abs(pb - b) < tolerance;
        });
    }
    double Near(float x0, float y0, float x1, float y1, uint32_t rgb, int tolerance) const {
        return Near(x0, y0, x1, y1, int(rgb >> 16 & 255), int(rgb >> 8 & 255), int(rgb & 255), tolerance);
    }
    // Mean brightness and mean blue of the rectangle.
    void Area(float x0, float y0, float x1, float y1, double* bright, double* blue) const {
        double sum = 0, sumBlue = 0;
        int hits, count;
        Tally(x0, y0, x1, y1,
              [&](int r, int g, int b) {
                  sum += r + g + b;
                  sumBlue += b;
                  return true;
              },
              &hits, &count);
        *bright = count ? sum / (3.0 * count) : 0;
        *blue = count ? sumBlue / count : 0;
    }
};

// A rectangle of the logical screen (960 x 544 units).
struct Area {
    float x0 = 0, y0 = 0, x1 = 960, y1 = 544;
};

// Compares a picture the game wrote with the expected one committed under
// tests/shell/expected/NAME, over an area of the screen (the whole frame by
// default): a pixel differs when a channel is off by more than `tolerance`;
// up to `allowed` differing pixels pass (the software rasteriser may round an
// edge otherwise in another build, and the field's workers may place a
// figure behind a translucent panel a little differently). On a failure the
// differing count is reported and the actual picture is kept beside the
// build's pictures as NAME with ".actual.png" for a look. With
// UPDATE_EXPECTED_PNGS=1 in the environment the expected picture is replaced
// by the actual one instead (to be looked at before it is committed).
inline ::testing::AssertionResult MatchesExpected(const std::string& actual, const std::string& name, int tolerance,
                                                  int allowed, Area area = {}) {
    Picture got, want;
    const std::string expected = std::string(TEST_SOURCE_DIR) + "/expected/" + name;
    if (!got.Read(actual)) return ::testing::AssertionFailure() << "cannot read " << actual;
    if (const char* update = std::getenv("UPDATE_EXPECTED_PNGS"); update && std::string(update) == "1") {
        std::error_code ec;
        fs::copy_file(actual, expected, fs::copy_options::overwrite_existing, ec);
        if (ec) return ::testing::AssertionFailure() << "cannot update " << expected << ": " << ec.message();
        return ::testing::AssertionSuccess() << expected << " updated";
    }
    int differing = -1;
    if (want.Read(expected) && want.width == got.width && want.height == got.height) {
        differing = 0;
        const float sx = float(got.width) / 960.0f, sy = float(got.height) / 544.0f;
        for (uint32_t y = uint32_t(area.y0 * sy); y < uint32_t(area.y1 * sy) && y < got.height; ++y)
            for (uint32_t x = uint32_t(area.x0 * sx); x < uint32_t(area.x1 * sx) && x < got.width; ++x) {
                const size_t i = size_t(y) * got.width + x;
                const uint32_t a = got.pixels[i], b = want.pixels[i];
                for (int sh = 0; sh <= 16; sh += 8)
                    if (std::abs(int(a >> sh & 255) - int(b >> sh & 255)) > tolerance) {
                        ++differing;
                        break;
                    }
            }
        if (differing <= allowed)
            return ::testing::AssertionSuccess() << differing << " pixels differ from " << name;
    }
    const std::string keep = name.substr(0, name.rfind('.')) + ".actual.png";
    Keep(actual, keep);
    auto failure = ::testing::AssertionFailure();
    if (differing < 0)
        failure << expected << " is missing or of another size (" << want.width << " x " << want.height << ", got "
                << got.width << " x " << got.height << ")";
    else
        failure << differing << " pixels differ from " << name << " by more than " << tolerance << " (at most "
                << allowed << " may)";
    return failure << "; the actual picture is " << FIELD_PICTURES_DIR << "/" << keep;
}

}  // namespace gameshots
