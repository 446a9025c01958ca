// menuview on the sample data set: the demonstration block with the default
// input (cursor moves, a take-over, a flick of the clipped list, a question
// answered by a tap), the camp menu with a cancel, and the forge's mix and
// temper menus over the sample's tables; pictures read back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/png_reader.h"
#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

struct ViewRun {
    int status = -1;
    std::string out;
};

ViewRun MenuView(const fs::path& dir, const std::string& args) {
    const fs::path out = dir / "out.txt";
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '" +
                            std::string(TOOLS_DIR) + "/menuview' " + args + " > '" + out.string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream f(out);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>())};
}

// Share of a rectangle's pixels near a colour (960 x 544 pictures).
double Share(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1, int r, int g, int b) {
    int near = 0, count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = px[size_t(y) * 960 + size_t(x)];
            near += std::abs(int((p >> 16) & 255) - r) < 50 && std::abs(int((p >> 8) & 255) - g) < 50 &&
                    std::abs(int(p & 255) - b) < 50;
            ++count;
        }
    return count ? double(near) / count : 0.0;
}

std::vector<uint32_t> Picture(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    if (!plat::DecodePngMemory(bytes.data(), bytes.size(), &w, &h, &px) || w != 960 || h != 544) px.clear();
    return px;
}

TEST(MenuView, PlaysTheDemonstrationAndTheCampMenu) {
    const fs::path dir = fs::temp_directory_path() / ("menuview_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(sampleset::MakeSampleSet(std::string(TOOLS_DIR) + "/makesample", dir / "data"));

    const ViewRun demo = MenuView(dir, "data MENUDEMO --out demo");
    ASSERT_EQ(demo.status, 0) << demo.out;
    EXPECT_NE(demo.out.find("touched list (element 15)"), std::string::npos) << demo.out;
    EXPECT_NE(demo.out.find("the question was answered yes"), std::string::npos) << demo.out;
    EXPECT_EQ(demo.out.find("ALERT"), std::string::npos) << demo.out;
    const size_t at = demo.out.find("list at ");
    ASSERT_NE(at, std::string::npos) << demo.out;
    EXPECT_GT(std::atof(demo.out.c_str() + at + 8), 5.0) << "the flick scrolled the list";
    // After three presses the cursor frame (yellow corners) is on the third select button.
    const std::vector<uint32_t> cursor = Picture(dir / "demo-2.png");
    ASSERT_FALSE(cursor.empty());
    EXPECT_GT(Share(cursor, 450, 394, 462, 446, 255, 224, 64), 0.15);
    EXPECT_LT(Share(cursor, 210, 394, 222, 446, 255, 224, 64), 0.02);
    // The question's plates light the lower strip.
    const std::vector<uint32_t> asked = Picture(dir / "demo-7.png");
    ASSERT_FALSE(asked.empty());
    EXPECT_GT(Share(asked, 520, 380, 940, 450, 0x28, 0x50, 0x30), 0.3);

    // The camp menu closes on cancel.
    const ViewRun camp = MenuView(dir, "data CAMPMENU 8:shot,12:cancel --frames 16 --out camp");
    ASSERT_EQ(camp.status, 0) << camp.out;
    EXPECT_NE(camp.out.find("frame 12: the window asks to close"), std::string::npos) << camp.out;
    EXPECT_FALSE(Picture(dir / "camp-1.png").empty());

    const ViewRun missing = MenuView(dir, "data NOSUCHBLOCK");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("no block NOSUCHBLOCK"), std::string::npos) << missing.out;
    EXPECT_EQ(MenuView(dir, "data MENUDEMO 5:jump").status, 2);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The forge (shop 2) with ore, herbs and a sword: the refining list with its
// recipe panel, then tempering the sword with a herb up to the check panel.
// The pictures are kept in the build tree's field-pictures folder.
TEST(MenuView, DrawsTheForgesRefiningAndTemperScreens) {
    const fs::path dir = fs::temp_directory_path() / ("menuview_shop_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(sampleset::MakeSampleSet(std::string(TOOLS_DIR) + "/makesample", dir / "data"));
    const std::string bag = " --shop 2 --gold 900 --own 2:1,6:4,7:5,21:3";

    const ViewRun mix = MenuView(dir, "data SHOPRMIXMENU 12:shot,14:confirm,24:shot --out refine" + bag);
    ASSERT_EQ(mix.status, 0) << mix.out;
    EXPECT_EQ(mix.out.find("ALERT"), std::string::npos) << mix.out;
    const std::vector<uint32_t> list = Picture(dir / "refine-1.png");
    ASSERT_FALSE(list.empty());
    // The recipe panel's frame on the right (the sample's gold rim).
    EXPECT_GT(Share(list, 560, 150, 920, 370, 0xE0, 0xC0, 0x70) + Share(list, 560, 150, 920, 370, 0xD8, 0xC8, 0x90), 0.01);
    EXPECT_FALSE(Picture(dir / "refine-2.png").empty());

    const ViewRun temper =
        MenuView(dir, "data SHOPTEMPERMENU 12:shot,14:confirm,26:shot,28:confirm,40:shot --out temper" + bag);
    ASSERT_EQ(temper.status, 0) << temper.out;
    EXPECT_EQ(temper.out.find("ALERT"), std::string::npos) << temper.out;
    for (const char* shot : {"temper-1.png", "temper-2.png", "temper-3.png"}) EXPECT_FALSE(Picture(dir / shot).empty()) << shot;
    // The base list and the check panel differ where the list stood.
    const std::vector<uint32_t> base = Picture(dir / "temper-1.png"), check = Picture(dir / "temper-3.png");
    ASSERT_FALSE(base.empty() || check.empty());
    int changed = 0;
    for (size_t i = 0; i < base.size(); ++i) changed += base[i] != check[i];
    EXPECT_GT(changed, 5000);

    const fs::path keep = fs::path(TOOLS_DIR) / "field-pictures";
    std::error_code ec;
    fs::create_directories(keep, ec);
    fs::copy_file(dir / "refine-2.png", keep / "shop_refine_count.png", fs::copy_options::overwrite_existing, ec);
    fs::copy_file(dir / "temper-3.png", keep / "shop_temper_check.png", fs::copy_options::overwrite_existing, ec);
    fs::remove_all(dir, ec);
}

}  // namespace
