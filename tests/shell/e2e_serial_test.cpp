// --serial: the same arguments play the same run. A short fight in the
// clearing (the party taken there, the leader striking every ten frames at the
// slimes that come) is played
// twice, each in a fresh sample folder; the traces (the folder's name made
// neutral) and the pictures must be the same byte for byte.
#include <string>

#include "gameshots.h"

namespace {

struct SerialRun {
    std::string dir, log;
};

// The run's output with its folder's name replaced.
std::string Neutral(const SerialRun& run) {
    std::string text = gameshots::ReadText(run.log);
    for (size_t at = text.find(run.dir); at != std::string::npos; at = text.find(run.dir, at))
        text.replace(at, run.dir.size(), "DIR");
    return text;
}

std::string Bytes(const std::string& path) { return gameshots::ReadText(path); }

TEST(SerialRun, TheSameFightPlaysTheSameTwice) {
    const int frames[] = {150, 260, 330, 400};
    std::string press = "70:11,75:12,90:12";
    for (int f = 210; f <= 400; f += 10) press += "," + std::to_string(f) + ":0";
    SerialRun runs[2];
    for (int i = 0; i < 2; ++i) {
        SerialRun& r = runs[i];
        r.dir = gameshots::MakeSampleFolder("serial_e2e_" + std::to_string(i));
        r.log = r.dir + "/run.log";
        std::string at;
        for (int f : frames) at += (at.empty() ? "" : ",") + std::to_string(f) + ":" + r.dir + "/f" + std::to_string(f) + ".png";
        ASSERT_EQ(gameshots::RunGame(r.dir, "--serial --frames 400 --trace --flag 1222=1 --press " + press + " --png-at " + at,
                                     r.log),
                  0);
    }
    const std::string first = Neutral(runs[0]), second = Neutral(runs[1]);
    EXPECT_EQ(first.find("ALERT"), std::string::npos) << first;
    // A fight took place: a slime charged at the party.
    EXPECT_NE(first.find(" charges death attack"), std::string::npos) << first;
    EXPECT_EQ(first, second);
    for (int f : frames) {
        const std::string name = "/f" + std::to_string(f) + ".png";
        const std::string a = Bytes(runs[0].dir + name), b = Bytes(runs[1].dir + name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == b) << name << " differs between the runs";
    }
    gameshots::Keep(runs[0].dir + "/f330.png", "serial_fight.png");
    for (const SerialRun& r : runs) gameshots::RemoveFolder(r.dir);
}

}  // namespace
