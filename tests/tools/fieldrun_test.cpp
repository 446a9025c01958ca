// The sample's new game headless: makesample writes the sample set, fieldrun
// plays the title's "New game" into the field, runs its frames and returns to
// the title through the exit request; "system:gamestart" runs on the way and
// enters the first sample map, whose start box's script sends the party, left
// standing at the start, on to the second through its exit when the game was
// started with the trip flag (--flag 1222=1).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/sample_cmds.h"

#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

int RunCommand(const fs::path& dir, const std::string& command, const fs::path& out) {
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 " +
                            command + " > '" + out.string() + "' 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Makes the sample in a folder of its own and plays it with the fieldrun
// arguments: the exit status, and the output in `text`.
int PlaySample(const fs::path& dir, const std::string& args, std::string* text) {
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    if (!sampleset::MakeSampleSet(tools + "/makesample", dir / "sample")) return -1;
    const int status = RunCommand(dir, "'" + tools + "/fieldrun' sample " + args, dir / "out.txt");
    std::ifstream log(dir / "out.txt");
    text->assign((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return status;
}

// The distances of the figures from the leader in the party lines from
// `from` on ("... 3.82 from the leader").
std::vector<float> DistancesFromLeader(const std::string& text, size_t from) {
    std::vector<float> d;
    for (size_t at = text.find("from the leader", from); at != std::string::npos;
         at = text.find("from the leader", at + 1)) {
        const size_t number = text.rfind(' ', at - 2) + 1;
        d.push_back(std::stof(text.substr(number, at - number)));
    }
    return d;
}

TEST(FieldRun, NewGameEntersTheFieldRunsGamestartAndReturns) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_" + std::to_string(::getpid()));
    std::string text;
    ASSERT_EQ(PlaySample(dir, "--frames 140 --flag 1222=1", &text), 0) << text;
    const size_t init = text.find("init: new game, difficulty 0");  // the title's default choice
    const size_t queued = text.find("queue system:gamestart (loaded)");
    const size_t started = text.find("event: started");
    const size_t ended = text.find("event: ended");
    const size_t entered = text.find("field entered");
    const size_t exit = text.find("exit requested");
    const size_t back = text.find("back at the title");
    ASSERT_NE(init, std::string::npos) << text;
    ASSERT_NE(queued, std::string::npos) << text;
    ASSERT_NE(entered, std::string::npos) << text;
    ASSERT_NE(back, std::string::npos) << text;
    EXPECT_LT(init, queued);
    EXPECT_LT(queued, entered);
    // "system:gamestart" runs to its end in the field's first frames.
    ASSERT_NE(started, std::string::npos) << text;
    ASSERT_NE(ended, std::string::npos) << text;
    EXPECT_LT(queued, started);
    EXPECT_LT(started, ended);
    EXPECT_LT(ended, exit);
    EXPECT_LT(entered, exit);
    EXPECT_LT(exit, back);
    // gamestart's "LoadArg" enters the first map; its start box's "Entry"
    // leaves for the second, whose arrangement marks the visit (flag 1200).
    const size_t first = text.find("change map map/smp01/smp01.arg (new)");
    const size_t walk = text.find("entry walk: map change to map/smp02/smp02.arg");
    const size_t second = text.find("change map map/smp02/smp02.arg (new)");
    const size_t visited = text.find("flag 1200: 0 -> 1");
    // The clearing runs its clock, set once to half past five (ticks 8,550).
    const size_t clock = text.find("flag 537: 0 -> 1");
    const size_t hour = text.find("flag 514: 0 -> 8550");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(started, first);
    EXPECT_LT(first, walk);
    EXPECT_LT(walk, second);
    EXPECT_LT(second, visited);
    EXPECT_LT(visited, exit);
    EXPECT_LT(second, clock);
    EXPECT_LT(second, hour);
    EXPECT_LT(hour, exit);
    // gamestart made the party before the first map: a member and a guest
    // joined, items given (the field map among them) and worn, levels set.
    EXPECT_NE(text.find("party: slot 0 character 0 state 2 level 5 HP 393/393 equipped 2 -1 -1 -1"), std::string::npos) << text;
    EXPECT_NE(text.find("party: slot 1 character 1 state 1 level 4 HP 279/279 equipped 3 14 -1 -1"), std::string::npos) << text;
    EXPECT_NE(text.find("party: slot 3 character 7 state 3 level 3"), std::string::npos) << text;
    EXPECT_NE(text.find("party: items 0x3 4x1 24x2 25x1 26x1 27x1 28x1 685x1 686x1 736x1"), std::string::npos) << text;
    // Every member and the guest has a figure on the second map, following
    // close behind the leader.
    const size_t last = text.find("the party", second);
    ASSERT_NE(last, std::string::npos) << text;
    const std::vector<float> placed = DistancesFromLeader(text, last);
    EXPECT_EQ(placed.size(), 2u) << text.substr(last, 600);
    for (float d : placed) EXPECT_LT(d, 4.0f) << text.substr(last, 600);
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    EXPECT_NE(text.find("field: shutdown"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The boss camera on the sample: started on each map, handed over in 30
// steps, sketched into a PNG.
TEST(FieldRun, PresetCameraRunsOnTheMapAndIsSketched) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_preset_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    const int status =
        RunCommand(dir, "'" + tools + "/fieldrun' sample --frames 140 --flag 1222=1 --preset 3 --sketch-at 139:view.png", dir / "out.txt");
    std::ifstream log(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << text;
    const size_t second = text.find("change map map/smp02/smp02.arg (new)");
    ASSERT_NE(second, std::string::npos) << text;
    const size_t started = text.find("camera: preset mode 3 started", second);
    ASSERT_NE(started, std::string::npos) << text;
    // The hand-over counts down to the computed view.
    EXPECT_NE(text.find("ease 29", started), std::string::npos) << text.substr(started, 2000);
    const size_t settled = text.find("ease 0", started);
    ASSERT_NE(settled, std::string::npos) << text.substr(started, 2000);
    EXPECT_NE(text.find("camera: sketch of frame 139 written to view.png"), std::string::npos) << text;
    std::ifstream png(dir / "view.png", std::ios::binary);
    char head[4] = {};
    png.read(head, 4);
    EXPECT_EQ(std::string(head + 1, 3), "PNG");
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The leader walks up the clearing from its arrival; the member and the
// guest, placed beside the arrival's entry area, follow it out of that area.
// Serial: the order the workers happen to step the three in (a loaded
// machine changes it) moves where the followers end, as in play.
TEST(FieldRun, CompanionsFollowTheWalkingLeader) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_follow_" + std::to_string(::getpid()));
    std::string text;
    ASSERT_EQ(PlaySample(dir, "--serial --frames 300 --flag 1222=1 --press 150-290:10", &text), 0) << text;
    const size_t second = text.find("change map map/smp02/smp02.arg (new)");
    ASSERT_NE(second, std::string::npos) << text;
    const size_t arrived = text.find("map: leader Aren at (", second);
    const size_t last = text.rfind("party: slot 0 ");
    ASSERT_NE(arrived, std::string::npos) << text;
    ASSERT_NE(last, std::string::npos) << text;
    ASSERT_GT(last, arrived);
    // The second coordinate of the first "(x, y, z)" after a position.
    auto y = [&](size_t from) {
        const size_t open = text.find('(', from), comma = text.find(',', open);
        return std::stof(text.substr(comma + 1));
    };
    EXPECT_GT(y(last) - y(arrived), 10.0f) << text.substr(last, 600);
    const std::vector<float> near = DistancesFromLeader(text, last);
    EXPECT_EQ(near.size(), 2u) << text.substr(last, 600);
    for (float d : near) EXPECT_LT(d, 6.0f) << text.substr(last, 600);
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The weather overlay started on each map fades in over its 30 steps and
// builds its strip; a kind outside 0..2 is refused with the usage.
TEST(FieldRun, WeatherOverlayFadesInOnTheMap) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_weather_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    ASSERT_EQ(RunCommand(dir, "'" + tools + "/fieldrun' sample --weather 7", dir / "bad.txt"), 2);
    ASSERT_EQ(RunCommand(dir, "'" + tools + "/fieldrun' sample --frames 140 --flag 1222=1 --weather 1", dir / "out.txt"), 0);
    std::ifstream log(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    const size_t second = text.find("change map map/smp02/smp02.arg (new)");
    ASSERT_NE(second, std::string::npos) << text;
    const size_t started = text.find("weather overlay 1 started", second);
    ASSERT_NE(started, std::string::npos) << text;
    const size_t half = text.find("weather ratio 0.500, strip of", started);
    const size_t full = text.find("weather ratio 1.000, strip of", started);
    ASSERT_NE(half, std::string::npos) << text.substr(started, 4000);
    ASSERT_NE(full, std::string::npos) << text.substr(started, 4000);
    EXPECT_LT(half, full);
    const size_t count = full + std::string("weather ratio 1.000, strip of ").size();
    const int vertices = std::atoi(text.c_str() + count);
    EXPECT_TRUE(vertices == 62 || vertices == 70) << vertices;
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The clearing's bats come onto the floor near the leader once the map's
// first 60 steps have passed.
TEST(FieldRun, SpawnGroupsPlaceMonstersNearTheLeader) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_pop_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    ASSERT_EQ(RunCommand(dir, "'" + tools + "/fieldrun' sample --frames 260 --flag 1222=1", dir / "out.txt"), 0);
    std::ifstream log(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    const size_t second = text.find("change map map/smp02/smp02.arg (new)");
    ASSERT_NE(second, std::string::npos) << text;
    int placed = 0;
    for (size_t at = text.find("pop: CHR_BAT placed at", second); at != std::string::npos;
         at = text.find("pop: CHR_BAT placed at", at + 1)) {
        const size_t away = text.find("the leader ", at) + 11;
        const float d = std::stof(text.substr(away, 8));
        EXPECT_GE(d, 6.9f) << text.substr(at, 100);
        EXPECT_LE(d, 17.1f) << text.substr(at, 100);
        ++placed;
    }
    EXPECT_GE(placed, 1) << text.substr(second, 4000);
    EXPECT_LE(placed, 2) << text.substr(second, 4000);  // the group's maximum
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The clearing's puzzle stone: the leader put on it opens the toggle grid;
// the pad chooses the four edge cells (up, confirm; down, left, confirm;
// right twice, confirm; left, down, confirm), which leaves only the corners
// flipped: the puzzle is solved, sets its flag and closes by itself.
TEST(FieldRun, ThePuzzleStoneOpensTheToggleGridThatThePadSolves) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_puzzle_" + std::to_string(::getpid()));
    std::string text;
    ASSERT_EQ(PlaySample(dir,
                         "--frames 340 --flag 1222=1 --place '150:6,-8.5,0,180' --press 170:10,176:12,182:11,188:8,194:12,200:9,"
                         "206:9,212:12,218:8,224:11,230:12",
                         &text),
              0)
        << text;
    const size_t open = text.find("puzzle: puzzle 2 open");
    ASSERT_NE(open, std::string::npos) << text;
    EXPECT_LT(text.find("event: start smp02:puzzle"), open);
    const size_t solved = text.find("flag 711: 0 -> 1", open);
    ASSERT_NE(solved, std::string::npos) << text;
    EXPECT_NE(text.find("puzzle: puzzle 2 closed, flag 711 = 1", solved), std::string::npos) << text;
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The green's object scene, played from the start: the start box's label
// runs (its flag), a stroke breaks the grass tuft beside the leader, whose
// drop is picked up, and the walk up onto the plate runs the plate's label.
// A leader that has moved keeps the green: no tour to the clearing.
TEST(FieldRun, TheGreensSceneRunsItsLabelsAndBreaksTheGrass) {
    using F = fixtures::SampleSceneFlags;
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_scene_" + std::to_string(::getpid()));
    std::string text;
    // A step up and right, a stroke, then the walk north onto the plate.
    ASSERT_EQ(PlaySample(dir, "--frames 200 --press 20-24:9,20-24:10,30:0,40-90:10", &text), 0) << text;
    const auto set = [&](int flag) { return text.find("flag " + std::to_string(flag) + ": 0 -> 1"); };
    const size_t first = text.find("change map map/smp01/smp01.arg (new)");
    ASSERT_NE(first, std::string::npos) << text;
    const size_t scene = text.find("event: start smp01:scene", first);
    ASSERT_NE(scene, std::string::npos) << text;
    EXPECT_LT(scene, set(F::kWelcome));
    ASSERT_NE(set(F::kWelcome), std::string::npos) << text;
    ASSERT_NE(set(F::kGrass), std::string::npos) << text;
    ASSERT_NE(set(F::kPlate), std::string::npos) << text;
    // The tuft's drop (item 6) is in the bag after the stroke.
    const size_t items = text.find("party: items", set(F::kGrass));
    ASSERT_NE(items, std::string::npos) << text;
    EXPECT_NE(text.substr(items, text.find('\n', items) - items).find(" " + std::to_string(fixtures::kSampleGrassDrop) + "x"),
              std::string::npos)
        << text.substr(items, 200);
    EXPECT_EQ(text.find("smp02"), std::string::npos) << "the green keeps a party that moved";
    EXPECT_EQ(set(F::kStill), std::string::npos);
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The clearing's slime fights by its cues: the leader set down beside its
// home (after the trip from the green) is noticed, and the slime charges its
// death attack at once (the leader is within 4: cue 0, command 30), which
// fires 150 steps later; then it strikes at close range (command 1) with its
// follow-up chain after: the step back (record 8) and, through the light
// record 16, the turn (24).
TEST(FieldRun, TheSlimeFightsByItsCues) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_slime_" + std::to_string(::getpid()));
    std::string text;
    ASSERT_EQ(PlaySample(dir, "--serial --frames 660 --flag 1222=1 --place 140:8,-2,0,180", &text), 0) << text;
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    const size_t fight = text.find("monster slime1: alert 5");
    ASSERT_NE(fight, std::string::npos) << text;
    const size_t charge = text.find("slime1: alert 5, cue 0, command 30, charging death attack 1", fight);
    ASSERT_NE(charge, std::string::npos) << text.substr(fight, 4000);
    const size_t fires = text.find("monster: slime1 fires death attack 1", charge);
    ASSERT_NE(fires, std::string::npos) << text.substr(charge, 4000);
    const size_t strike = text.find("slime1: alert 5, cue 1, command 1,", fires);
    ASSERT_NE(strike, std::string::npos) << text.substr(fires, 4000);
    const size_t back = text.find("slime1: alert 5, cue 8, command 38", strike);
    ASSERT_NE(back, std::string::npos) << text.substr(strike, 4000);
    EXPECT_NE(text.find("slime1: alert 5, cue 24, command 45", back), std::string::npos) << text.substr(back, 4000);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The clearing's bats keep to the night: from six in the evening (the clock
// runs there from half past five) they come in, fading in for 20 steps (the
// death clock's fade-in, at HP 0 inside), and then are at full HP; no line
// shows a present bat at HP 0.
TEST(FieldRun, TheBatsComeAtDusk) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_dusk_" + std::to_string(::getpid()));
    std::string text;
    ASSERT_EQ(PlaySample(dir, "--frames 700 --flag 1222=1", &text), 0) << text;
    const size_t second = text.find("change map map/smp02/smp02.arg (new)");
    ASSERT_NE(second, std::string::npos) << text;
    // A bat's line from `from` on: its HP and whether it is out.
    struct Bat {
        size_t at = std::string::npos;
        int hp = 0, full = 0;
        bool absent = true;
    };
    auto bat = [&text](size_t from) {
        Bat b;
        b.at = text.find("monster CHR_BAT:", from);
        if (b.at == std::string::npos) return b;
        const size_t end = text.find('\n', b.at), hp = text.find("HP ", b.at);
        if (hp < end) std::sscanf(text.c_str() + hp, "HP %d/%d", &b.hp, &b.full);
        b.absent = text.compare(end - 8, 8, ", absent") == 0;
        return b;
    };
    const Bat first = bat(second);
    ASSERT_NE(first.at, std::string::npos) << text.substr(second, 3000);
    EXPECT_TRUE(first.absent) << text.substr(first.at, 200);
    EXPECT_GT(first.full, 0) << text.substr(first.at, 200);
    // The clock's ticks (flag 514) read 9,000 at six.
    const size_t six = text.find("flag 514: 8999 -> 9000", second);
    ASSERT_NE(six, std::string::npos) << text.substr(second, 3000);
    Bat out = first;
    while (out.at != std::string::npos && out.absent) out = bat(out.at + 1);
    ASSERT_NE(out.at, std::string::npos) << text.substr(six, 6000);
    EXPECT_GT(out.at, six);
    EXPECT_NE(text.substr(out.at, text.find('\n', out.at) - out.at).find(", fading in to HP "), std::string::npos)
        << text.substr(out.at, 200);
    Bat whole = out;
    while (whole.at != std::string::npos && (whole.absent || whole.hp != whole.full || whole.hp <= 0)) {
        EXPECT_FALSE(!whole.absent && whole.full > 0 && whole.hp == 0) << text.substr(whole.at, 200);
        whole = bat(whole.at + 1);
    }
    EXPECT_NE(whole.at, std::string::npos) << text.substr(out.at, 6000);
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(FieldRun, MalformedArgumentsGiveTheUsage) {
    for (const char* press : {"5-2:9", "5:19", "x:9", "5:9,"}) {
        SCOPED_TRACE(press);
        const std::string cmd = "'" + std::string(TOOLS_DIR) + "/fieldrun' nodata --press '" + press + "' > /dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    }
    for (const char* args : {"--preset 0", "--preset 4", "--preset x", "--sketch-at 5", "--sketch-at x:a.png",
                             "--sketch-at 5:a.png,", "--sketch-at :a.png"}) {
        SCOPED_TRACE(args);
        const std::string cmd = "'" + std::string(TOOLS_DIR) + "/fieldrun' nodata " + args + " > /dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    }
}

}  // namespace

namespace {

// The whole party falls: the game-over event starts once, its "GameOver"
// command opens the menu, and the phases run to the choice (without a
// checkpoint the menu offers the load) and on, with no alert and never a
// second start of the event.
TEST(FieldRun, AFallenPartyReachesTheGameOverChoice) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_gameover_" + std::to_string(::getpid()));
    std::string text;
    ASSERT_EQ(PlaySample(dir, "--frames 200 --hurt 30:all", &text), 0) << text;
    const size_t event = text.find("event: start system:gameover");
    ASSERT_NE(event, std::string::npos) << text;
    EXPECT_EQ(text.find("event: start system:gameover", event + 1), std::string::npos) << "started again";
    size_t at = event;
    for (int phase : {1, 2, 3, 4, 5}) {
        at = text.find("game over: phase " + std::to_string(phase), at);
        ASSERT_NE(at, std::string::npos) << "phase " << phase << "\n" << text;
    }
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
