// saveinfo prints a field save image row by row, from a bare image or either
// half of a slot buffer, and names fields a damaged image leaves unterminated.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "field/saveimage.h"
#include "fixtures/save_writer.h"

namespace {

namespace fs = std::filesystem;

// Builds save images with known values, runs the real saveinfo program on each through the shell,
// and checks the exit status and the printed text together. A Printed holds those two results of
// one run. The runs share one pair of files in the test's folder, so they must go one after
// another.
struct Printed {
    int status;
    std::string out;
};

Printed SaveInfo(const fs::path& dir, const std::vector<uint8_t>& bytes, const std::string& options) {
    const fs::path file = dir / "image.bin", out = dir / "out.txt";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the tool starts.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The options go in unquoted, so an empty string adds no argument.
    const std::string cmd = "'" + std::string(TOOLS_DIR) + "/saveinfo' " + options + " '" + file.string() + "' > '" +
                            out.string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream f(out);
    // A status of -1 means the shell did not exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>())};
}

TEST(SaveInfo, PrintsImagesAndBufferHalves) {
    const fs::path dir = fs::temp_directory_path() / ("saveinfo_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fixtures::SaveImagePlan now, then;
    now.gold = 5555;
    now.mapFile = "map/m02/m02.arg";
    now.slots[1] = 3;
    now.equipped[3][0] = 1200;
    // Flag 405 is zero and must not be listed: the expected text has 1300=7 directly after the
    // label.
    now.flags = {{405, 0}, {1300, 7}};
    now.itemCounts = {{12, 4}};
    // The two halves differ in gold, 5555 against 11, so the output shows which one was read.
    then.gold = 11;
    const std::vector<uint8_t> current = fixtures::WriteFieldSaveImage(now);
    const std::vector<uint8_t> checkpoint = fixtures::WriteFieldSaveImage(then);
    std::vector<uint8_t> damaged = current;
    fixtures::DamageFieldSaveImage(damaged, fixtures::ImageDamage::MapNameUnterminated);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* options;
        int status;
        std::vector<std::string> lines;
    };
    std::vector<uint8_t> slotFile = fixtures::WriteSaveBuffer(current, checkpoint);
    // Eight zero bytes after the buffer must not stop it from being taken as a slot buffer.
    slotFile.resize(slotFile.size() + 8);
    const Case cases[] = {
        {"bare image", current, "", 0,
         {"gold                   5555", "map file               \"map/m02/m02.arg\"",
          "slot words             0 3 -1 -1", "equipped 1200 -1 -1 -1", "game flags set         1300=7",
          "items owned            12:4"}},
        {"slot buffer", fixtures::WriteSaveBuffer(current, checkpoint), "", 0, {"gold                   5555"}},
        {"its checkpoint", slotFile, "--checkpoint", 0, {"gold                   11"}},
        {"unterminated name", damaged, "", 0, {"(unterminated)"}},
        {"checkpoint of a bare image", current, "--checkpoint", 2, {"needs a slot buffer"}},
        {"wrong size", std::vector<uint8_t>(1000), "", 1, {"1000 bytes is not a save image"}},
    };
    for (const Case& c : cases) {
        const Printed p = SaveInfo(dir, c.bytes, c.options);
        EXPECT_EQ(p.status, c.status) << c.what << "\n" << p.out;
        // Lines match as substrings, so other output around them is allowed.
        for (const std::string& line : c.lines) EXPECT_NE(p.out.find(line), std::string::npos) << c.what << ": " << line << "\n" << p.out;
    }
    std::error_code ec;
    // With the error code, a failed clean-up does not throw.
    fs::remove_all(dir, ec);
}

}  // namespace
