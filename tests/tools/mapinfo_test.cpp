// mapinfo enters a map of a data folder with the game's map change and
// prints the scene, the placed objects, entry areas and event boxes, and
// writes the top-down picture.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "field/map/placement.h"
#include "fixtures/arg_writer.h"
#include "fixtures/it3_writer.h"
#include "fixtures/module_writer.h"
#include "fixtures/placement_writer.h"

namespace {

namespace fs = std::filesystem;

// Builds the smallest data folder the tool can enter, runs mapinfo on it as a separate process,
// then judges the run by its exit status, its printed text and the picture it leaves.
TEST(MapInfo, PrintsTheEnteredMapAndDrawsIt) {
    const fs::path dir = fs::temp_directory_path() / ("mapinfo_" + std::to_string(::getpid()));
    const fs::path data = dir / "data";
    fs::create_directories(data / "inc");
    fs::create_directories(data / "map/m01");
    fs::create_directories(data / "map/entry");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool starts.
    std::ofstream(data / "inc/argpunc.txt") << fixtures::kArgPuncText;
    ASSERT_TRUE(fixtures::WriteBytes((data / "map/m01/m01.it3").string(),
                                     fixtures::BuildIt3({fixtures::It3Node("MAP")})));
    // Only "gate#M" names a destination, which the output must show as "-> m02"; the folder holds
    // no m02 map.
    ASSERT_TRUE(fixtures::WriteBytes((data / "map/entry/m01.ent").string(),
                                     fixtures::EntFile({fixtures::MakeEntry("gate#M", 0, 4, 0, 1, 1, 2, 0, "m02", 0),
                                                        fixtures::MakeEntry("back", 6, 0, 0, 1, 1, 2, 1.5f)})));
    ASSERT_TRUE(fixtures::WriteBytes((data / "map/m01/m01.evb").string(),
                                     fixtures::EvbFile({fixtures::MakeBox("well", "", 12, 1, -3, -3, 0, 2, 0, 2)})));
    fixtures::ArgWriter w;
    w.Section("[MAP]", {"map/m01/m01.it3", "-", "0", "0", "0"}).Section("[ZPLANE]", {"0.5", "600"});
    // This EVBOX row is counted under "placed objects: 1", apart from the .evb file's "well" under
    // "event boxes: 1".
    w.Section("[ARRANGEMENT]").Line({"EVBOX", "box1", "box1", "0", "0", "0", "2", "2", "2", "0", "--------"});
    ASSERT_TRUE(fixtures::WriteArgFile(data.string(), "m01", w.Text()));

    const fs::path out = dir / "out.txt";
    const std::string cmd = "cd '" + data.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 600 '" +
                            std::string(TOOLS_DIR) + "/mapinfo' '" + data.string() + "' m01 --png '" +
                            (dir / "top.png").string() + "' > '" + out.string() + "' 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    std::ifstream f(out);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // WEXITSTATUS means something only after a normal exit. A run cut off by timeout still exits
    // normally, with 124, and so fails the next check instead.
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    for (const char* part : {"map: map/m01/m01.arg (loaded)", "scene: m01", "categories: @SHADE_=0", "placed objects: 1",
                             "box1", "entry areas: 2", "gate#M", "-> m02", "event boxes: 1", "well", "cylinder",
                             "picture: "})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    std::ifstream png(dir / "top.png", std::ios::binary);
    // A PNG starts with byte 0x89 and then the letters "PNG", hence the skip of one. The zeroed
    // buffer makes a missing picture fail the comparison.
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    // With an error code, a failed cleanup doesn't throw and fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
