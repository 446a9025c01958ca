// The effect tools on the sample's effects: efxview draws each kind (a
// sprite, a ring, a dome, a plane, a model and a trail) into pictures, kept
// in the build tree (efx-pictures/) for a person to look at; itepack packs
// the common container with its textures and model and lists them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/sample_effects.h"
#include "platform/png_reader.h"

namespace {

namespace fs = std::filesystem;
using fixtures::SampleEffects;

// The args hold a whole shell command, quoted tool path first, run with dir as the working folder
// so that relative names resolve there. Both output streams go to one out.txt, overwritten by each
// run, and its content replaces *text.
int RunTool(const std::string& args, std::string* text, const fs::path& dir) {
    const fs::path out = dir / "out.txt";
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 600 " +
                            args + " > '" + out.string() + "' 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    std::ifstream f(out);
    *text = std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // std::system gives a wait status, not an exit code: an exit with 1 arrives as 256 on Linux,
    // so it has to be unpacked before it is compared.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Pixels that are not the viewer's background.
size_t Drawn(const fs::path& png) {
    std::ifstream f(png, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    // A missing or undecodable picture counts as 0 pixels, which fails the caller's lower bound.
    if (!plat::DecodePngMemory(bytes.data(), bytes.size(), &w, &h, &px)) return 0;
    size_t n = 0;
    // The mask drops the top byte, so 0xFF182430 still counts as background while 0xFF182431
    // counts as drawn.
    for (uint32_t c : px) n += (c & 0xFFFFFF) != 0x182430;
    return n;
}

TEST(EfxTools, EfxviewDrawsEachKindAndItepackPacksTheirFiles) {
    const fs::path dir = fs::temp_directory_path() / ("efxtools_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(fixtures::WriteSampleEffects(dir.string()));
    const std::string tools = TOOLS_DIR;
    // Kept outside dir, which is deleted at the end of the test.
    const fs::path keep = fs::path(tools) / "efx-pictures";
    fs::create_directories(keep);
    const struct {
        int id;
        const char* what;
    } effects[] = {{SampleEffects::kSpark, "spark"}, {SampleEffects::kRing, "ring"},
                   {SampleEffects::kAura, "dome"},   {SampleEffects::kMark, "plane"},
                   {SampleEffects::kCrystal, "model"}, {SampleEffects::kSwing, "trail"}};
    for (const auto& e : effects) {
        std::string text;
        const std::string prefix = (dir / e.what).string();
        ASSERT_EQ(RunTool("'" + tools + "/efxview' --frames 8 --every 4 --out '" + prefix + "' efx/common.ite " +
                          std::to_string(e.id),
                      &text, dir),
                  0)
            << text;
        EXPECT_NE(text.find("frame 8:"), std::string::npos) << text;
        const fs::path png = prefix + "_008.png";
        EXPECT_GT(Drawn(png), 100u) << e.what;
        std::error_code ec;
        // With an error_code a failed copy neither throws nor fails the test; overwriting replaces
        // the pictures of an earlier run.
        fs::copy_file(png, keep / (std::string(e.what) + ".png"), fs::copy_options::overwrite_existing, ec);
    }
    std::string text;
    // Exactly 1 is expected, so a timeout (124) or a death by signal (128 or more) does not pass
    // as a clean refusal.
    EXPECT_EQ(RunTool("'" + tools + "/efxview' efx/common.ite 4242", &text, dir), 1);
    EXPECT_NE(text.find("no effect 4242"), std::string::npos) << text;

    ASSERT_EQ(RunTool("'" + tools + "/itepack' efx/common.ite pack.ccl list.txt", &text, dir), 0) << text;
    std::ifstream list(dir / "list.txt");
    const std::string listed((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    for (const char* name : {"ef_glow.itp", "ef_ring.itp", "ef_band.itp", "ef_haze.itp", "ef_trail.itp", "efx_crys.it3"})
        EXPECT_NE(listed.find(name), std::string::npos) << name << "\n" << listed;
    // Equal first and last positions mean a single occurrence; two absent results would be equal
    // too, but the loop above has already looked for the name.
    EXPECT_EQ(listed.find("ef_ring.itp"), listed.rfind("ef_ring.itp")) << "each file once";
    EXPECT_GT(fs::file_size(dir / "pack.ccl"), fs::file_size(dir / "efx/common.ite"));
    std::error_code ec;
    // A failed ASSERT returns before this, leaving the folder and its logs in place.
    fs::remove_all(dir, ec);
}

}  // namespace
