// The two halls of enemies on the sample data set. The game program walks
// the party from the clearing through the hall of gates into each hall and
// on among its enemies, and its picture is kept. fieldrun plays the same
// trip (serial, one field step a frame) and lists every monster as the
// party arrives: each enemy class of the hall stands there alive. The
// leader then stands by one group after another, and the partners each
// class looks for answer: the blast pod and the fuse beetle blow themselves
// up, a howler alerts its kin out of sight of the party, the caller calls
// its kin, the hive its drones, the blobs gather into their mound, the
// felled splitter comes apart in two halves and the fuser and its mate fuse
// into their hulk. The walks run once, in the
// optimised suite: under the sanitizers the game is too slow for them.
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/sample_arenas2.h"
#include "gameshots.h"

namespace {

namespace fs = std::filesystem;
using Halls = fixtures::SampleEnemyHalls;
using Hall = fixtures::SampleGateHall;

struct Placed {
    const char* name;  // its placement name
    const char* what;  // the class it stands for
};

// Each hall's enemies as the party meets them, one or more of each class.
const std::vector<Placed> kHallA = {
    {"howler1", "the howler that alerts its kin"}, {"homer", "the imp that goes back to its mark"},
    {"pod", "the blast pod"},                      {"beetle", "the fuse beetle"},
    {"burrower", "the low-spot seeker"},           {"crab", "the turret crab"},
    {"pup", "the maw pup"},                        {"knight", "the fair knight"},
    {"caller", "the caller"},                      {"ember", "the ember wisp"},
    {"frost", "the frost wisp"},                   {"hive2", "the deep hive"},
};
const std::vector<Placed> kHallB = {
    {"packa", "the pack howler"},   {"splitter", "the splitter"},    {"gunner", "the gunner"},
    {"gunner2", "the heavy gunner"}, {"warper", "the warper"},        {"statue", "the calm statue"},
    {"statue2", "the still statue"}, {"lurker", "the slope lurker"},  {"fuser", "the fuser"},
    {"mate", "the fuser's mate"},    {"husk", "the husk"},            {"shell", "the shell"},
    {"hardshell", "the hard shell"}, {"chief", "the pack chief"},     {"imp1", "the pack imp"},
    {"stayer", "the stayer"},        {"blob4", "the blob"},
};

// The monster lines fieldrun printed for name, in order.
std::vector<std::string> Lines(const std::string& text, const std::string& name) {
    std::vector<std::string> lines;
    const std::string head = "  monster " + name + ": ";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1))
        lines.push_back(text.substr(at + head.size(), text.find('\n', at) - at - head.size()));
    return lines;
}

// Whether name ever stood on the map (not parked) with HP left.
bool CameIn(const std::string& text, const std::string& name) {
    for (const std::string& l : Lines(text, name))
        if (l.find("parked") == std::string::npos && l.find(", HP 0/") == std::string::npos) return true;
    return false;
}

// Whether name blew itself up: its wait hook's cue (command 79) took its HP.
bool BlewUp(const std::string& text, const std::string& name) {
    for (const std::string& l : Lines(text, name))
        if (l.find("command 79, HP 0/") != std::string::npos) return true;
    return false;
}

class EnemyHallRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override {
        if (gameshots::kSanitized) GTEST_SKIP() << "the walks run in the optimised suite";
        dir = gameshots::MakeSampleFolder("enemyhalls_e2e");
    }
    void TearDown() override {
        if (!dir.empty()) gameshots::RemoveFolder(dir);
    }
    static int GateFlag(int gate) { return gate + 1; }

    // fieldrun's output from the hall's arrival on: down the title, from
    // the clearing's arrival north and west onto the gate stone, and the
    // leader set down by the groups named.
    std::string FieldRun(int gate, int frames, const std::string& press, const std::string& place) const {
        const std::string out = dir + "/fieldrun" + std::to_string(gate) + ".txt";
        const std::string fieldrun = (fs::path(GAME_PATH).parent_path() / "fieldrun").string();
        const std::string cmd = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '" + fieldrun + "' '" + dir +
                                "/data' --serial --frames " + std::to_string(frames) +
                                " --flag 1222=1 --flag " + std::to_string(Hall::kGateFlag) + "=" +
                                std::to_string(GateFlag(gate)) + " --press '100-180:10,181-262:8" + press +
                                "' --place '" + place + "' > '" + out + "' 2>&1";
        const int status = std::system(cmd.c_str());
        const std::string text = gameshots::ReadText(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
        const std::string map = "smp" + std::to_string(Hall::kFirstMap + gate);
        const size_t at = text.find("change map map/" + map + "/" + map + ".arg");
        EXPECT_NE(at, std::string::npos) << text;
        return at == std::string::npos ? std::string() : text.substr(at);
    }

    // The game's walk into the hall and among its enemies; its picture kept.
    void Walk(int gate, const std::string& keep) {
        const std::string map = "smp" + std::to_string(Hall::kFirstMap + gate);
        const std::string log = dir + "/" + map + ".log", png = dir + "/" + map + ".png";
        std::string press = "70:11,75:12,90:12,205-283:10,284-365:8,400-440:10";
        for (int f = 450; f < 515; f += 10) press += "," + std::to_string(f) + ":0";
        ASSERT_EQ(gameshots::RunGame(dir, "--serial --no-sound --trace --frames 520 --flag 1222=1 --flag " +
                                              std::to_string(Hall::kGateFlag) + "=" + std::to_string(GateFlag(gate)) +
                                              " --press " + press + " --png-at 515:" + png,
                                     log),
                  0);
        const std::string text = gameshots::ReadText(log);
        EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
        EXPECT_NE(text.find("event: start arenas:hall"), std::string::npos) << "the gate stone\n" << text;
        EXPECT_NE(text.find("change map map/" + map + "/" + map + ".arg"), std::string::npos) << text;
        ASSERT_TRUE(Read(png));
        gameshots::Keep(png, keep);
    }

    // Every enemy of the list listed alive as the party arrives.
    static void AllStandAlive(const std::string& text, const std::vector<Placed>& enemies) {
        const size_t next = text.find("\nframe ", text.find("monster "));
        const std::string arrival = text.substr(0, next);
        for (const Placed& p : enemies) {
            SCOPED_TRACE(p.what);
            const std::vector<std::string> lines = Lines(arrival, p.name);
            ASSERT_FALSE(lines.empty()) << p.name << " is not listed\n" << arrival;
            EXPECT_EQ(lines.back().find("parked"), std::string::npos) << lines.back();
            EXPECT_EQ(lines.back().find(", HP 0/"), std::string::npos) << lines.back();
        }
    }

    std::string dir;
};

TEST_F(EnemyHallRun, EveryEnemyClassStandsInItsHallAndItsPartnersCome) {
    // The first hall: by the pod and the beetle, below the howlers (the
    // third out of the leader's sight), before the caller and by the hive.
    const std::string a = FieldRun(Halls::kGateA, 1100, "", "330:4,-8,0,180;500:-12,-9,0,180;700:8,9,0,180;900:14,-10,0,180");
    AllStandAlive(a, kHallA);
    EXPECT_TRUE(BlewUp(a, "pod")) << a;
    EXPECT_TRUE(BlewUp(a, "beetle")) << a;
    bool alerted = false;
    for (const std::string& l : Lines(a, "howler3")) alerted = alerted || l.find("alert 4") == 0;
    EXPECT_TRUE(alerted) << "the howler out of sight, alerted by its kin";
    EXPECT_TRUE(CameIn(a, "called1")) << "the caller's kin";
    EXPECT_TRUE(CameIn(a, "drone4")) << "the hive's drones";

    // The second hall: by the blobs at the arrival, then striking the
    // splitter until it falls, then before the fuser and its mate.
    std::string strikes;
    for (int f = 700; f <= 1000; f += 10) strikes += "," + std::to_string(f) + ":0";
    const std::string b = FieldRun(Halls::kGateB, 2200, strikes, "330:5,-17,0,0;700:0,-7,0,180;1200:-5,16,0,180");
    AllStandAlive(b, kHallB);
    EXPECT_TRUE(CameIn(b, "mound2")) << "the blobs' mound";
    EXPECT_TRUE(CameIn(b, "half1") && CameIn(b, "half2")) << "the splitter's two halves";
    EXPECT_TRUE(CameIn(b, "hulk")) << "the hulk the fuser and its mate fuse into";

    // Played in the game: each hall with its enemies about the party.
    Walk(Halls::kGateA, "enemyhall_a.png");
    Walk(Halls::kGateB, "enemyhall_b.png");
}

}  // namespace
