// The camera along the sample maps' walls, played through fieldrun: in every
// map of the sample (the green, the clearing, the arenas behind it, the hall
// of gates, its fifteen arenas and its two halls of enemies) the leader walks
// along each of the four walls, and no frame may have a wall between the
// leader and the camera's eye (fieldrun's --eye-walls lines); in the boss
// arenas the bosses' cameras take part (the party kept at full HP through
// their fights). And the view a player walks with
// (fieldrun's --view-turns lines): it does not turn, tilt or cut on the ways
// to the exits, a camera box's view looks from inside the map and goes back
// to the follow view once the leader has left the box.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/sample_arenas2.h"
#include "fixtures/sample_maps.h"
#include "support/sample_set.h"
#include "support/sanitized.h"

namespace {

namespace fs = std::filesystem;

using testsupport::kSanitized;

// A way out in a north or south wall: its middle and half-width.
struct Gap {
    bool north;
    float x, half;
};

// Where the party is taken, how, the floor's rectangle there, how far from
// the walls the walks along them start, and the ways out along them.
struct MapCase {
    std::string name;   // "smp01"
    std::string flags;  // fieldrun arguments that take the party there
    bool viaStone;      // the leader is put on the clearing's gate stone first
    float x0, y0, x1, y1, z;
    float in = 2.5f;
    std::vector<Gap> gaps = {};
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

std::string FlagOn(int n, int v = 1) { return " --flag " + std::to_string(n) + "=" + std::to_string(v); }

std::vector<MapCase> EveryMap() {
    using L = fixtures::SampleMapLayout;
    using A = fixtures::SampleArena;
    using B = fixtures::SampleBossArenas;
    using D = fixtures::SampleDuelArena;
    using H = fixtures::SampleGateHall;
    const std::string clearing = FlagOn(1222);
    const float g = L::kGapHalf;
    const std::vector<Gap> south = {{false, 0, g}};
    // The clearing's exit back in the south wall. Its four gates (entry
    // areas of half-width 1) stand 2.5 in front of that wall: a leader
    // pressed against it walks past below them.
    static_assert(A::kGate[1] == -L::kHalfB + 2.5f && B::kRingGate[1] == A::kGate[1] &&
                  B::kSummonGate[1] == A::kGate[1] && D::kGate[1] == A::kGate[1]);
    const std::vector<Gap> clearingGaps = south;
    std::vector<MapCase> maps = {
        {"smp01", "", false, -L::kHalfA, -L::kHalfA, L::kHalfA, L::kHalfA, 0, 2.5f, {{true, 0, g}}},
        {"smp02", clearing, false, -L::kHalfB, -L::kHalfB, L::kHalfB, L::kHalfB, 0, 5.0f, clearingGaps},
        {"smp03", clearing + FlagOn(A::kTripFlag), false, A::kCentre[0] - A::kHalf, A::kCentre[1] - A::kHalf,
         A::kCentre[0] + A::kHalf, A::kCentre[1] + A::kHalf, 0, 2.5f,
         {{false, A::kCentre[0], g}, {true, A::kCentre[0] - A::kWayX, g}, {true, A::kCentre[0] + A::kWayX, g}}},
        {"smp04", clearing + FlagOn(A::kTripFlag) + FlagOn(A::kGiantFlag), false, -A::kHalf, -A::kHalf, A::kHalf, A::kHalf, 0,
         2.5f, south},
        {"smp05", clearing + FlagOn(A::kTripFlag) + FlagOn(A::kKeeperFlag), false, -A::kKeeperHalfX, A::kKeeperY0,
         A::kKeeperHalfX, A::kKeeperY1, 0, 2.5f, south},
        {"smp06", clearing + FlagOn(B::kRingTripFlag), false, -B::kRingHalf, -B::kRingHalf, B::kRingHalf, B::kRingHalf, 0,
         2.5f, south},
        {"smp07", clearing + FlagOn(B::kSummonTripFlag), false, -B::kSummonHalf, -B::kSummonHalf, B::kSummonHalf,
         B::kSummonHalf, 0, 2.5f, south},
        {"smp08", clearing + FlagOn(D::kDuelTripFlag), false, -D::kHalf, -D::kHalf, D::kHalf, D::kHalf, 0, 2.5f, south},
    };
    MapCase hall{"smp09", clearing, true, -H::kHalfX, -H::kHalfY, H::kHalfX, H::kHalfY, 0};
    for (const auto& [x, north] : fixtures::SampleHallGaps()) hall.gaps.push_back({north, x, g});
    maps.push_back(hall);
    auto mapOf = [](int gate) {
        const int n = H::kFirstMap + gate;
        return std::string("smp") + (n < 10 ? "0" : "") + std::to_string(n);
    };
    for (const fixtures::SampleArenaBoss& b : fixtures::SampleArenaBosses())
        maps.push_back({mapOf(b.gate), clearing + FlagOn(H::kGateFlag, b.gate + 1), true, b.cx - b.halfX, b.cy - b.halfY,
                        b.cx + b.halfX, b.cy + b.halfY, b.cz, 2.5f, {{false, b.cx, g}}});
    for (int gate : {fixtures::SampleEnemyHalls::kGateA, fixtures::SampleEnemyHalls::kGateB})
        maps.push_back({mapOf(gate), clearing + FlagOn(H::kGateFlag, gate + 1), true, -20, -20, 20, 20, 0, 2.5f, south});
    return maps;
}

class FieldRunCamera : public ::testing::TestWithParam<MapCase> {
protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("fieldrun_camera_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        made = sampleset::MakeSampleSet(std::string(TOOLS_DIR) + "/makesample", dir / "sample");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string Run(const std::string& name, const std::string& args) {
        const std::string out = name + ".txt";
        const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 '" +
                                std::string(TOOLS_DIR) + "/fieldrun' sample --serial --eye-walls --view-turns " + args +
                                " > " + out + " 2>&1";
        const int status = std::system(cmd.c_str());
        std::ifstream log(dir / out);
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
        return text;
    }
    // The yaws the view was printed with from at on, up to before.
    static std::vector<int> Yaws(const std::string& text, size_t at, size_t before = std::string::npos) {
        std::vector<int> yaws;
        for (size_t p = text.find("  camera: view yaw ", at); p < before; p = text.find("  camera: view yaw ", p + 1))
            yaws.push_back(std::atoi(text.c_str() + p + 19));
        return yaws;
    }
    static inline fs::path dir;
    static inline bool made = false;
};

// Whether a point of a north or south wall lies by one of its ways out (within 1 of it).
bool ByAWayOut(const MapCase& m, bool north, float x) {
    for (const Gap& gap : m.gaps)
        if (gap.north == north && std::fabs(gap.x - x) < gap.half + 1.0f) return true;
    return false;
}

TEST_P(FieldRunCamera, NoFrameHasAWallBetweenTheLeaderAndTheEyeAlongEveryWall) {
    ASSERT_TRUE(made);
    const MapCase& m = GetParam();
    // Under the sanitizers the maps behind the gate stone (whose walls are
    // made as the arenas' before them) play in the optimised suite only.
    if (kSanitized && m.viaStone) GTEST_SKIP() << "the hall's maps play in the optimised suite";
    // The party reaches the map by frame 300 (the hall's maps through the
    // gate stone, on which the leader is put once on the clearing).
    int f = 300;
    std::string places = m.viaStone ? "150:" + std::to_string(fixtures::SampleGateHall::kStone[0]) + "," +
                                          std::to_string(fixtures::SampleGateHall::kStone[1]) + ",0,0"
                                    : "";
    auto place = [&](float x, float y) {
        places += (places.empty() ? "" : ";") + std::to_string(f) + ":" + std::to_string(x) + "," + std::to_string(y) +
                  "," + std::to_string(m.z) + ",0";
    };
    std::string press;
    auto hold = [&](int button, int frames) {
        press += (press.empty() ? "" : ",") + std::to_string(f) + "-" + std::to_string(f + frames - 1) + ":" +
                 std::to_string(button);
        f += frames;
    };
    bool walked[4] = {};  // west, east, south, north
    if (m.name == "smp01" || m.name == "smp02") {
        // The green and the clearing, whose camera follows the party as the
        // map looks (no boss turns it), and whose lids lift its eye as the
        // party nears a wall: from each corner, m.in from both walls, the
        // leader is pushed against one wall, then walks along it toward the
        // middle, stopping 4 short of it and 1 short of a way out; and
        // again for the other wall. A push lasts long enough to reach the
        // wall at a walk (about 0.12 a step); where a way out lies there,
        // the push and the walk along that wall are left out.
        for (int sx : {-1, 1})
            for (int sy : {-1, 1})
                for (bool northSouth : {true, false}) {
                    const float x = sx < 0 ? m.x0 + m.in : m.x1 - m.in, y = sy < 0 ? m.y0 + m.in : m.y1 - m.in;
                    const bool north = sy > 0;
                    float along = std::fabs(northSouth ? (m.x0 + m.x1) / 2 - x : (m.y0 + m.y1) / 2 - y) - 4.0f;
                    if (northSouth) {
                        if (ByAWayOut(m, north, x)) continue;
                        // A way out ahead of the walk (toward the middle) ends it.
                        for (const Gap& gap : m.gaps)
                            if (gap.north == north && (gap.x - x) * static_cast<float>(-sx) > 0.0f)
                                along = std::min(along, std::fabs(gap.x - x) - gap.half - 1.0f);
                    }
                    place(x, y);
                    f += 20;
                    const int steps = std::max(0, static_cast<int>(along / 0.12f));
                    // 8 left, 9 right, 10 up, 11 down.
                    if (northSouth)
                        hold(north ? 10 : 11, 60), hold(sx < 0 ? 9 : 8, steps), walked[north ? 3 : 2] = true;
                    else
                        hold(sx < 0 ? 8 : 9, 60), hold(north ? 11 : 10, steps), walked[sx < 0 ? 0 : 1] = true;
                    f += 10;
                }
    } else {
        // The arenas and halls, where a boss's camera may look from any side
        // (and the buttons move the leader as it looks): the leader is put
        // down along each wall, where it would stand pressed against it,
        // every 2 units but by the ways out, for 6 frames at each.
        constexpr float kAgainst = 0.6f, kStep = 2.0f;
        for (float x = m.x0 + 1.0f; x <= m.x1 - 1.0f; x += kStep)
            for (bool north : {false, true})
                if (!ByAWayOut(m, north, x)) place(x, north ? m.y1 - kAgainst : m.y0 + kAgainst), f += 6;
        for (float y = m.y0 + 1.0f; y <= m.y1 - 1.0f; y += kStep)
            for (bool east : {false, true}) place(east ? m.x1 - kAgainst : m.x0 + kAgainst, y), f += 6;
    }
    // The party is kept at full HP: a boss's fight does not end the survey.
    const std::string text = Run(m.name, "--keep-party " + m.flags + " --frames " + std::to_string(f + 20) + " --place '" +
                                             places + "'" + (press.empty() ? "" : " --press " + press));
    const size_t arrived = text.find("field: change map map/" + m.name + "/" + m.name + ".arg");
    ASSERT_NE(arrived, std::string::npos) << text;
    const size_t at = text.find("  leader placed at", arrived);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t left = text.find("field: change map", arrived + 1);
    EXPECT_EQ(left, std::string::npos) << "the party stayed in the map: " << text.substr(left, 200);
    // The leader stood on the floor inside the walls (the low walls still stop
    // it), and went along each wall it walked against (within 1.5 of it).
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (size_t p = text.find("  leader at (", at); p < left; p = text.find("  leader at (", p + 1)) {
        float x = 0, y = 0, z = 0;
        if (std::sscanf(text.c_str() + p, "  leader at (%f, %f, %f", &x, &y, &z) != 3) continue;
        lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y), lo[2] = std::min(lo[2], z);
        hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y), hi[2] = std::max(hi[2], z);
    }
    EXPECT_GT(lo[2], m.z - 0.5f);
    EXPECT_LT(hi[2], m.z + 0.9f);
    EXPECT_GT(lo[0], m.x0);
    EXPECT_LT(hi[0], m.x1);
    EXPECT_GT(lo[1], m.y0);
    EXPECT_LT(hi[1], m.y1);
    if (walked[0]) {
        EXPECT_LT(lo[0], m.x0 + 1.5f);
    }
    if (walked[1]) {
        EXPECT_GT(hi[0], m.x1 - 1.5f);
    }
    if (walked[2]) {
        EXPECT_LT(lo[1], m.y0 + 1.5f);
    }
    if (walked[3]) {
        EXPECT_GT(hi[1], m.y1 - 1.5f);
    }
    const size_t behind = text.find("camera: eye behind a wall", arrived);
    EXPECT_EQ(behind, std::string::npos) << text.substr(text.rfind("frame ", behind), 400);
    // On the green and the clearing, whose eye follows the party from
    // behind, no wall hides the leader's lower part either: lids over the
    // ground beyond their south walls lift the eye as the party nears them.
    if (m.name == "smp01" || m.name == "smp02") {
        const size_t lower = text.find("camera: wall before the leader's lower part", arrived);
        EXPECT_EQ(lower, std::string::npos) << text.substr(text.rfind("frame ", lower), 400);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMap, FieldRunCamera, ::testing::ValuesIn(EveryMap()),
                         [](const ::testing::TestParamInfo<MapCase>& info) { return info.param.name; });

// The ways to the exits, as a player walks them: the view neither turns
// nor tilts (its pitch is printed once per map, at the arrival) and the
// picture is never held over a cut. The green: from the start up through
// the north exit. The clearing: from the arrival west to the gate stone,
// south-west to the ring arena's gate, and round the north of the moss's
// puzzle stone to the south-east gate of the arena.
TEST_F(FieldRunCamera, TheViewHoldsStillOnTheWaysToTheExits) {
    ASSERT_TRUE(made);
    struct Way {
        const char* name;
        std::string args;
        const char* from;  // the map walked
        const char* to;    // the map the exit leads to
    };
    const Way ways[] = {
        {"north", "--frames 300 --press 20-290:10", "smp01", "smp02"},
        {"stone", "--frames 330 --flag 1222=1 --press 200-265:8,266-330:10", "smp02", "smp09"},
        {"ring", "--frames 420 --flag 1222=1 --press 200-300:8,301-410:11", "smp02", "smp06"},
        {"southeast", "--frames 330 --flag 1222=1 --press 110-128:10,129-190:9,191-300:11,191-240:9", "smp02", "smp03"},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        const std::string text = Run(w.name, w.args);
        const size_t arrived = text.find(std::string("field: change map map/") + w.from + "/" + w.from + ".arg");
        ASSERT_NE(arrived, std::string::npos) << text;
        const size_t left = text.find(std::string("field: change map map/") + w.to + "/" + w.to + ".arg", arrived);
        ASSERT_NE(left, std::string::npos) << text;
        const std::string way = text.substr(arrived, left - arrived);
        EXPECT_EQ(Yaws(text, arrived, left), std::vector<int>{0}) << way;
        size_t pitches = 0;
        for (size_t p = way.find("camera: view pitch "); p != std::string::npos; p = way.find("camera: view pitch ", p + 1))
            ++pitches;
        EXPECT_EQ(pitches, 1u) << way;
        EXPECT_EQ(way.find("camera: picture held"), std::string::npos) << way;
        EXPECT_EQ(way.find("camera: eye behind a wall"), std::string::npos) << way;
    }
}

// The camera boxes: into the green's north-west corner's map camera box,
// the view turns to look into the corner, and wherever the leader goes
// round the puzzle stone there its eye stays inside the walls, the leader
// in sight; out of it to the south the view comes back to the follow view.
// The same entered from the east. Into the rail along the east wall and out
// of it to the west, into the ledge's zone in the green's north-east
// corner, into the clearing's cut box in its north-east corner and by the
// stump, and out of them, the view turns and comes back too, looking from
// inside the map wherever a camera box turns it; the cut holds the picture
// as it turns.
TEST_F(FieldRunCamera, TheViewTurnsOnlyInTheCameraBoxesAndComesBack) {
    ASSERT_TRUE(made);
    // The corner: from (-13, 5) up into the box; then round the stone at
    // (-13, 11), 3.5 from it, a few steps at each place; down out of it.
    // Then from (-3, 16) west into it, and back out east.
    std::string places = "20:-13,5,0,0";
    std::string press = "30-70:10";
    int f = 75;
    for (const auto& [x, y, button] : {std::tuple{-16.5f, 11.0f, 10}, std::tuple{-15.5f, 13.5f, 9},
                                       std::tuple{-13.0f, 14.5f, 9}, std::tuple{-10.5f, 13.5f, 11},
                                       std::tuple{-9.5f, 11.0f, 11}, std::tuple{-11.0f, 8.5f, 8}}) {
        places += ";" + std::to_string(f) + ":" + std::to_string(x) + "," + std::to_string(y) + ",0,0";
        press += "," + std::to_string(f + 2) + "-" + std::to_string(f + 8) + ":" + std::to_string(button);
        f += 15;
    }
    const int ring = f;
    press += "," + std::to_string(f) + "-" + std::to_string(f + 60) + ":11";
    f += 80;
    const int east = f;
    places += ";" + std::to_string(f) + ":-3,16,0,0";
    press += "," + std::to_string(f + 10) + "-" + std::to_string(f + 70) + ":8," + std::to_string(f + 90) + "-" +
             std::to_string(f + 150) + ":9";
    f += 170;
    std::string text = Run("corner", "--frames " + std::to_string(f) + " --place '" + places + "' --press " + press);
    auto frameAt = [&text](int field) {
        // The first field frame bears the number of "field entered".
        const size_t entered = text.find(": field entered");
        const int first = std::atoi(text.c_str() + text.rfind("frame ", entered) + 6);
        return text.find("\nframe " + std::to_string(first + field) + ":\n");
    };
    const size_t in = frameAt(75), out = frameAt(ring), fromEast = frameAt(east), end = text.size();
    ASSERT_NE(in, std::string::npos) << text;
    ASSERT_NE(out, std::string::npos) << text;
    ASSERT_NE(fromEast, std::string::npos) << text;
    for (int y : Yaws(text, in, out)) EXPECT_TRUE(y >= 40 && y <= 50) << "it kept the corner's view: " << y;
    for (const auto& [from, to, what] : {std::tuple{size_t{0}, out, "from the south"}, std::tuple{fromEast, end, "from the east"}}) {
        SCOPED_TRACE(what);
        const std::vector<int> yaws = Yaws(text, from, to);
        ASSERT_GE(yaws.size(), 2u) << text.substr(from, to - from);
        EXPECT_TRUE(std::any_of(yaws.begin(), yaws.end(), [](int y) { return y >= 40 && y <= 50; })) << "it turned";
        const std::string part = text.substr(from, to - from);
        EXPECT_EQ(part.find("eye beyond a wall"), std::string::npos) << part;
        EXPECT_EQ(part.find("eye behind a wall"), std::string::npos) << part;
    }
    EXPECT_LT(std::abs(Yaws(text, out, fromEast).back()), 10) << "and came back";
    EXPECT_LT(std::abs(Yaws(text, fromEast, end).back()), 10) << "and came back";
    // The rail: from (10, 1) right to x 17, then left to x 9. The ledge's
    // zone: from (10, 10) up and right into the north-east corner, then back
    // down and left. The cut: from (8, 12) on the clearing's north bank right
    // into the box, then down out of it. The glade's zone: from (5, 13) by
    // the stump, then down over the stream.
    for (const auto& [name, args, turn] :
         {std::tuple{"rail", "--frames 280 --place '20:10,1,0,0' --press 30-90:9,100-260:8", 20},
          std::tuple{"ledge", "--frames 300 --place '20:10,10,0,0' --press 30-100:9,30-100:10,120-280:8,120-280:11", 30},
          std::tuple{"cut", "--frames 420 --flag 1222=1 --place '150:8,12,0,0' --press 160-200:9,230-330:11", 20},
          std::tuple{"glade", "--frames 420 --flag 1222=1 --place '150:5,13,0,0' --press 200-330:11", 20}}) {
        SCOPED_TRACE(name);
        text = Run(name, args);
        const size_t placed = text.find("leader placed at");
        ASSERT_NE(placed, std::string::npos) << text;
        const std::vector<int> yaws = Yaws(text, placed);
        ASSERT_GE(yaws.size(), 2u) << text.substr(placed);
        const int least = turn;  // a copy: clang 14 captures no structured binding
        EXPECT_TRUE(std::any_of(yaws.begin(), yaws.end(), [least](int y) { return std::abs(y) >= least; })) << "it turned";
        EXPECT_LT(std::abs(yaws.back()), 10) << "and came back";
        EXPECT_EQ(text.find("eye beyond a wall", placed), std::string::npos) << text.substr(placed);
        if (std::string(name) == "cut") {
            EXPECT_NE(text.find("camera: picture held 4 frames", placed), std::string::npos) << text.substr(placed);
        }
    }
}

}  // namespace

// A boss fight as a player presses it, in the arenas whose cameras look
// past the leader from low behind it (the sky raptor's, the twin-arm
// core's, the pack leader's): through the hall's gate, a walk up (button 10), the lock-on
// (16), then every 20 frames six frames of walking on, a step (3) and a
// blow (0). The members follow the leader into the fight, and the view
// keeps the leader: over the 280 frames the leader never stands under the
// HUD's panels, and in the core's arena a member stands in the eye's line to
// it at most 5 times (a member a frame): one stepping across the line behind
// the leader is in it for a frame or two, while members lined up behind the
// leader stood in it some 60 times in such a fight. The pack leader's camera
// sits nearest behind the leader (10.5 units behind, a little above it), and
// the raptor's steps (up to some 12 units at a time) bring it to the leader
// near the arrival, where the leader stands to fight it; a member following
// the leader (companion mode 0), within its follow distance, stands in the
// line or at the picture's bottom edge. So under the HUD there stands only a
// member that follows the leader, within 7.07 of it (beyond that it hurries
// to catch up); a member that fights (mode 2) closes on the boss, out from
// under the panels.
TEST_F(FieldRunCamera, TheMembersKeepOutOfTheEyesLineToTheLeaderInABossFight) {
    ASSERT_TRUE(made);
    if (kSanitized) GTEST_SKIP() << "the hall's maps play in the optimised suite";
    using H = fixtures::SampleGateHall;
    constexpr int kStart = 240, kFrames = 520;  // the party arrives in the arena by frame 220
    std::string press = std::to_string(kStart) + "-" + std::to_string(kStart + 29) + ":10," +
                        std::to_string(kStart + 30) + "-" + std::to_string(kStart + 31) + ":16";
    for (int f = kStart + 40; f < kFrames - 10; f += 20)
        press += "," + std::to_string(f) + "-" + std::to_string(f + 5) + ":10," + std::to_string(f + 7) + "-" +
                 std::to_string(f + 7) + ":3," + std::to_string(f + 10) + "-" + std::to_string(f + 10) + ":0";
    for (const char* key : {"b053", "b0033", "b005"}) {
        SCOPED_TRACE(key);
        int gate = -1;
        for (const fixtures::SampleArenaBoss& b : fixtures::SampleArenaBosses())
            if (std::string(b.key) == key) gate = b.gate;
        ASSERT_GE(gate, 0);
        const std::string text =
            Run(std::string("fight_") + key, "--keep-party" + FlagOn(1222) + FlagOn(H::kGateFlag, gate + 1) +
                                                 " --frames " + std::to_string(kFrames) + " --place '150:" +
                                                 std::to_string(H::kStone[0]) + "," + std::to_string(H::kStone[1]) +
                                                 ",0,0' --press " + press);
        const int n = H::kFirstMap + gate;
        const size_t arrived = text.find("field: change map map/smp" + std::to_string(n) + "/");
        ASSERT_NE(arrived, std::string::npos) << text;
        ASSERT_NE(text.find("monster " + std::string(key) + ":", arrived), std::string::npos) << "its boss is there";
        int inLine = 0;
        for (size_t p = text.find("between the eye and the leader", arrived); p != std::string::npos;
             p = text.find("between the eye and the leader", p + 1))
            ++inLine;
        if (std::string(key) == "b0033") {
            EXPECT_LE(inLine, 5) << text.substr(arrived);
        }
        const size_t named = text.find("map: leader ", arrived);
        ASSERT_NE(named, std::string::npos) << text;
        const std::string leader = text.substr(named + 12, text.find(" at (", named) - named - 12);
        EXPECT_EQ(text.find("camera: " + leader + " under the HUD", arrived), std::string::npos) << text.substr(arrived);
        // "camera: NAME under the HUD at (...), its panel (...), companion mode M, D from the leader"
        for (size_t p = text.find(" under the HUD at ", arrived); p != std::string::npos;
             p = text.find(" under the HUD at ", p + 1)) {
            const std::string line = text.substr(p, text.find('\n', p) - p);
            const size_t m = line.find(", companion mode ");
            ASSERT_NE(m, std::string::npos) << line;
            float distance = 0.0f;
            int mode = -1;
            ASSERT_EQ(std::sscanf(line.c_str() + m, ", companion mode %d, %f from the leader", &mode, &distance), 2) << line;
            EXPECT_EQ(mode, 0) << line;
            EXPECT_LE(distance, 7.07f) << line;
        }
        EXPECT_EQ(text.find("field: change map", arrived + 1), std::string::npos) << "the fight stayed in the arena";
    }
}

namespace {

// Every boss challenge of the memory menu, chosen on the green as a player
// chooses it (the camp, the memory button, its boss page, down the list,
// decide and yes): wherever the leader faced on the green (it stands there
// facing south), in the arena it arrives facing the
// boss, as the boss stood when it took the fight. Facings in degrees, 0
// toward -y, as fieldrun prints them.
TEST_F(FieldRunCamera, EveryChallengeBringsTheLeaderInFacingTheBoss) {
    ASSERT_TRUE(made);
    if (kSanitized) GTEST_SKIP() << "the hall's maps play in the optimised suite";
    struct Boss {
        std::string key;
        bool takesTheFight;  // becomes the fight's boss as it is placed (fieldrun prints where it stands)
        float x, y;          // else where it is placed
    };
    std::vector<Boss> bosses = {{"b000", true, 0, 0}};
    // The rail stalker only flies beside the party: it never takes the fight.
    for (const fixtures::SampleArenaBoss& b : fixtures::SampleArenaBosses())
        bosses.push_back({b.key, std::string(b.key) != "b0032", b.x, b.y});
    for (const fixtures::SampleArenaChallenge& a : fixtures::SampleArenaChallengesBehindClearing())
        bosses.push_back({a.boss, true, 0, 0});
    ASSERT_EQ(bosses.size(), 21u);
    auto check = [](int row, const Boss& b) {
        // Field frames: the camp (6), down to the memory button, decide, the
        // boss page (5), down the list to the row, decide and yes.
        std::string press = "25:6,35:11,39:11,43:11,51:11,61:12,95:5";
        for (int i = 0; i < row; ++i) press += "," + std::to_string(115 + 6 * i) + ":11";
        press += "," + std::to_string(130 + 6 * row) + ":12," + std::to_string(150 + 6 * row) + ":12";
        const std::string text = Run("challenge" + std::to_string(row), "--flag 526=1 --flag 548=1 --frames " +
                                                                          std::to_string(220 + 6 * row) + " --press " + press);
        // The challenge's map change is the run's last.
        const size_t arrived = text.rfind("field: change map map/");
        ASSERT_NE(arrived, std::string::npos) << text;
        ASSERT_EQ(text.substr(arrived, text.find('\n', arrived) - arrived).find("smp01"), std::string::npos);
        float bx = b.x, by = b.y;
        size_t placed = arrived;  // the party is placed and turned within a frame of the boss's arrival
        if (b.takesTheFight) {
            placed = text.find("  map: boss ", arrived);
            ASSERT_NE(placed, std::string::npos) << text.substr(arrived);
            char name[32] = {};
            ASSERT_EQ(std::sscanf(text.c_str() + placed, "  map: boss %31s at (%f, %f", name, &bx, &by), 3);
            EXPECT_EQ(std::string(name), b.key);
        }
        // Where the leader stood and faced once the party was placed: the
        // line printed last within five frames of then (no press moves it).
        size_t until = placed;
        for (int i = 0; i < 5 && until != std::string::npos; ++i) until = text.find("\nframe ", until + 1);
        const size_t line = text.rfind("  leader at (", until);
        ASSERT_TRUE(line != std::string::npos && line > arrived) << text.substr(arrived);
        float x = 0, y = 0, z = 0, facing = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + line, "  leader at (%f, %f, %f) facing %f", &x, &y, &z, &facing), 4)
            << text.substr(line, 80);
        const float toward = std::atan2(bx - x, by - y) * 57.29578f + 180.0f;
        EXPECT_LT(std::fabs(std::remainder(facing - toward, 360.0f)), 2.0f)
            << "at (" << x << ", " << y << ") facing " << facing << ", the boss at (" << bx << ", " << by << ")";
    };
    for (int row = 0; row < static_cast<int>(bosses.size()); ++row) {
        SCOPED_TRACE(bosses[size_t(row)].key);
        check(row, bosses[size_t(row)]);
    }
}

}  // namespace
