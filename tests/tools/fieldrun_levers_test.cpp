// The green's mechanisms played headless: the leader pushes the crate one
// cell, strikes the lever (whose label opens the gate once the start box's
// script has ended), rests on the warp point hurt and walks up to the
// memory stone, first inside its radius, then within its lighting reach;
// and steps onto the puzzle stone twice.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/sample_cmds.h"
#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

int RunIn(const fs::path& dir, const std::string& command, const fs::path& out) {
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 " +
                            command + " > '" + out.string() + "' 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int PlayLevers(const fs::path& dir, const std::string& args, std::string* text) {
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    if (!sampleset::MakeSampleSet(tools + "/makesample", dir / "sample")) return -1;
    const int status = RunIn(dir, "'" + tools + "/fieldrun' sample " + args, dir / "out.txt");
    std::ifstream log(dir / "out.txt");
    text->assign((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return status;
}

TEST(FieldRunLevers, CrateLeverWarpAndMemoryWorkOnTheGreen) {
    using F = fixtures::SampleSceneFlags;
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_levers_" + std::to_string(::getpid()));
    std::string text;
    // Field frames: south of the crate (5, -1) pushing north until it slides;
    // beside the lever, a stroke; hurt, onto the warp point; 7.5 and then 3.5
    // south of the memory stone (-6.5, -1, radius 8).
    const std::string args =
        "--frames 135 --place '10:5,-2.4,0,180;78:2.5,-8.8,0,180;100:6,-8.6,0,180;112:-6.5,-8.5,0,180;"
        "122:-6.5,-4.5,0,180' --press 12-58:10,82:0 --hurt 98:100 --sketch-at 62:crate.png";
    ASSERT_EQ(PlayLevers(dir, args, &text), 0) << text;
    const auto at = [&](const std::string& s, size_t from = 0) { return text.find(s, from); };
    const size_t npos = std::string::npos;

    // One cell north on the grid, and no second slide: the push let go.
    const size_t slide = at("push box box1: slides toward +y");
    ASSERT_NE(slide, npos) << text;
    EXPECT_NE(at("push box box1: rests at (5.00, 0.00, 0.00)", slide), npos) << text;
    EXPECT_EQ(at("push box box1: slides", text.find('\n', slide)), npos) << text;
    EXPECT_TRUE(fs::file_size(dir / "crate.png") > 0);

    // The stroke flips the lever and runs its label: the gate opens (open
    // and recorded in its word) and the label's own flag is set.
    const size_t lever = at("lever lever1: on");
    ASSERT_NE(lever, npos) << text;
    EXPECT_NE(at("event: start smp01:lever"), npos) << text;
    EXPECT_NE(at("flag " + std::to_string(F::kGate) + ": 0 -> 3"), npos) << text;
    EXPECT_NE(at("flag " + std::to_string(F::kLever) + ": 0 -> 1"), npos) << text;
    EXPECT_EQ(at("lever lever1: off"), npos) << "one stroke, one flip";

    // Hurt, then healed to full on the warp point, which joins the discovered
    // set and asks for the checkpoint (flag 437), which the field serves.
    const size_t hurt = at("party hurt: Aren 293/393");
    ASSERT_NE(hurt, npos) << text;
    const size_t heal = at("warp point warp1: heals the party (cooldown 60): Aren 393/393", hurt);
    ASSERT_NE(heal, npos) << text;
    EXPECT_NE(at("warp point warp1: number 1 in the discovered set", hurt), npos) << text;
    const size_t request = at("flag 437: 0 -> 1", hurt);
    ASSERT_NE(request, npos) << text;
    EXPECT_NE(at("step: checkpoint", request), npos) << text;
    EXPECT_EQ(at("heals the party", text.find('\n', heal)), npos) << "the cooldown holds while the leader stays";

    // Inside the radius (8) the stone flashes one of its five pictures but
    // stays dark; within 5 it lights.
    const auto away = [&](size_t line) {
        const size_t d = text.find("the leader ", line);
        return d == npos ? -1.0f : std::stof(text.substr(d + 11, 8));
    };
    const size_t flash = at("memory point memory1: flashes picture ");
    ASSERT_NE(flash, npos) << text;
    EXPECT_NE(at(" of 5, the leader", flash), npos) << text.substr(flash, 120);
    EXPECT_GT(away(flash), 5.0f);
    EXPECT_LT(away(flash), 8.0f);
    const int picture = std::atoi(text.c_str() + flash + std::string("memory point memory1: flashes picture ").size());
    EXPECT_TRUE(picture >= 0 && picture < 5) << text.substr(flash, 120);
    const size_t lit = at("memory point memory1: lit, the leader");
    ASSERT_NE(lit, npos) << text;
    EXPECT_LT(away(lit), 5.0f);
    EXPECT_LT(flash, lit);
    EXPECT_EQ(at("ALERT"), npos) << text;
    // A failed run keeps its folder (the output and the sketch) to look at.
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir, ec);
}

// The green's puzzle stone in its north-west corner: the leader walks onto
// it (up, in the corner's view, goes toward the corner) and its board opens;
// cancel closes it; back off the stone and onto it again, and the board opens
// again, as the clearing's stone does.
TEST(FieldRunLevers, ThePuzzleStoneOpensItsBoardOnEveryStepOntoIt) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_puzzlestone_" + std::to_string(::getpid()));
    std::string text;
    ASSERT_EQ(PlayLevers(dir, "--frames 260 --place 30:-11,9,0,135 --press 40-100:10,130:13,150-170:11,190-230:10", &text),
              0)
        << text;
    const size_t npos = std::string::npos;
    const size_t first = text.find("event: start smp02:puzzle");
    ASSERT_NE(first, npos) << text;
    const size_t open = text.find("puzzle: puzzle 2 open", first);
    ASSERT_NE(open, npos) << text;
    const size_t closed = text.find("puzzle: puzzle 2 closed", open);
    ASSERT_NE(closed, npos) << text;
    const size_t again = text.find("event: start smp02:puzzle", closed);
    ASSERT_NE(again, npos) << "the second step onto the stone\n" << text;
    EXPECT_NE(text.find("puzzle: puzzle 2 open", again), npos) << text;
    EXPECT_EQ(text.find("ALERT"), npos) << text;
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir, ec);
}

// The green's puzzle stone, its face 0.7 across each way from (-13, 11),
// taken wherever the leader comes onto it: walked onto from the north,
// south, east and west, walked across each corner of the face only (its
// middle well clear of the leader's path), and set down at points across
// the face, its corners and edges among them. The corner's view looks from
// the south-east: up walks north-west, right north-east, down south-east,
// left south-west. Each time the board opens and cancel closes it; the
// leader is set down away from the stone, in the corner's view, before
// the next.
TEST(FieldRunLevers, ThePuzzleStoneOpensWhereverTheLeaderComesOntoItsFace) {
    struct Way {
        const char* what;
        float dx, dy;  // from the stone's middle
        std::vector<int> hold;
    };
    const float d = 2.5f / std::sqrt(2.0f), c = 0.6f;  // corner walks: 0.6 + 0.6 off the middle
    const Way ways[] = {{"from the north", 0, 2.5f, {11, 8}},
                        {"from the south", 0, -2.5f, {10, 9}},
                        {"from the east", 2.5f, 0, {10, 8}},
                        {"from the west", -2.5f, 0, {11, 9}},
                        {"across the north-east corner", c - d, c + d, {11}},
                        {"across the north-west corner", -c - d, c - d, {9}},
                        {"across the south-east corner", c - d, -c - d, {9}},
                        {"across the south-west corner", -c - d, -c + d, {11}},
                        {"on the middle", 0, 0, {}},
                        {"on the north-east corner", 0.65f, 0.65f, {}},
                        {"on the north-west corner", -0.65f, 0.65f, {}},
                        {"on the south-east corner", 0.65f, -0.65f, {}},
                        {"on the south-west corner", -0.65f, -0.65f, {}},
                        {"on the north edge", 0.3f, 0.68f, {}},
                        {"on the west edge", -0.68f, -0.3f, {}}};
    std::string places, press;
    int f = 30;
    for (const Way& w : ways) {
        const auto at = [](int frame, float x, float y) {
            return std::to_string(frame) + ":" + std::to_string(x) + "," + std::to_string(y) + ",0,0;";
        };
        places += at(f, -10.0f, 17.0f) + at(f + 5, -13.0f + w.dx, 11.0f + w.dy);
        for (int b : w.hold) press += std::to_string(f + 7) + "-" + std::to_string(f + 45) + ":" + std::to_string(b) + ",";
        press += std::to_string(f + 70) + ":13,";  // the board takes some 30 frames to close
        f += 110;
    }
    places.pop_back();
    press.pop_back();
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_puzzleface_" + std::to_string(::getpid()));
    std::string text;
    ASSERT_EQ(PlayLevers(dir, "--frames " + std::to_string(f) + " --place '" + places + "' --press " + press, &text), 0)
        << text;
    const size_t npos = std::string::npos;
    size_t from = 0;
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        const size_t away = text.find("leader placed at", from);
        ASSERT_NE(away, npos) << text;
        const size_t set = text.find("leader placed at", away + 1);
        ASSERT_NE(set, npos) << text;
        const size_t next = text.find("leader placed at", set + 1);
        const size_t open = text.find("puzzle: puzzle 2 open", set);
        EXPECT_TRUE(open != npos && open < next) << text.substr(set, next == npos ? npos : next - set);
        from = set + 1;
    }
    EXPECT_EQ(text.find("ALERT"), npos) << text;
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir, ec);
}

// The green's floor plate (its top 0.7 across each way from (0, -5)) goes
// down under a leader set down on the top's south-east corner: its label
// runs.
TEST(FieldRunLevers, ThePlateGoesDownUnderALeaderOnItsCorner) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_platecorner_" + std::to_string(::getpid()));
    std::string text;
    ASSERT_EQ(PlayLevers(dir, "--frames 80 --place 30:0.65,-5.65,0,0", &text), 0) << text;
    const size_t set = text.find("leader placed at (0.65, -5.65");
    ASSERT_NE(set, std::string::npos) << text;
    EXPECT_NE(text.find("event: start smp01:plate", set), std::string::npos) << text;
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir, ec);
}

TEST(FieldRunLevers, MalformedHurtsGiveTheUsage) {
    for (const char* hurt : {"5:0", "-1:5", "5:x", "5:10;", "5", ":5", "5:10x"}) {
        SCOPED_TRACE(hurt);
        const std::string cmd =
            "'" + std::string(TOOLS_DIR) + "/fieldrun' nodata --hurt '" + hurt + "' > /dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    }
}

}  // namespace
