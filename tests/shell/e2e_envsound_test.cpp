// smp04's sound emitter, played by the game program headless with its sound
// server: the trip flags take the party on to the rooted giant's square, where
// the leader walks north from the arrival toward the jingle that rings on the
// way to the giant. The server's request log (TONVAULT_REQUEST_LOG, passed on
// to the server the game starts) says where the listener stands at every step
// and how loud the jingle is heard there.
// One logic step a frame, so a loaded machine does not move the frames.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/sample_maps.h"
#include "gameshots.h"

namespace {

using A = fixtures::SampleArena;

class EnvSoundRun : public ::testing::Test {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("envsound_e2e"); }
    void TearDown() override {
        ::unsetenv("TONVAULT_REQUEST_LOG");
        gameshots::RemoveFolder(dir);
    }
    std::string dir;
};

struct Heard {
    float distance;  // from the listener to the emitter
    float gain;      // the distance gain the server applies
};

TEST_F(EnvSoundRun, TheEmitterIsHeardLouderAsTheLeaderWalksUpToIt) {
    const std::string soundLog = dir + "/sound.log";
    ASSERT_EQ(::setenv("TONVAULT_REQUEST_LOG", soundLog.c_str(), 1), 0);
    // Down the title, then north from frame 275 once in the square.
    const std::string args = "--trace --frames 410 --flag 1222=1 --flag " + std::to_string(A::kTripFlag) +
                             "=1 --flag " + std::to_string(A::kGiantFlag) + "=1 --press 70:11,75:12,90:12,275-400:10";
    ASSERT_EQ(gameshots::RunGame(dir, args, dir + "/run.log"), 0);
    const std::string log = gameshots::ReadText(dir + "/run.log");
    ASSERT_NE(log.find("change map map/smp04/smp04.arg"), std::string::npos) << log;
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;

    const std::string sound = gameshots::ReadText(soundLog);
    // A point emitter at its place, range mode 1: the distance factor is the
    // distance scale (10) times the emitter's range (24).
    char play[128];
    std::snprintf(play, sizeof play, "play jingle label 37 at %.3f %.3f 1.000 factor 240", A::kChime[0], A::kChime[1]);
    ASSERT_NE(sound.find(play), std::string::npos) << sound;

    std::vector<Heard> heard;
    std::istringstream in(sound);
    std::string line;
    float lx = 0, ly = 0, lz = 0;
    while (std::getline(in, line)) {
        float volume = 0, gain = 0;
        int label = 0;
        if (std::sscanf(line.c_str(), "listener %f %f %f", &lx, &ly, &lz) == 3) continue;
        if (std::sscanf(line.c_str(), "heard label %d volume %f distance gain %f", &label, &volume, &gain) == 3 &&
            label == 37)
            heard.push_back({std::hypot(lx - A::kChime[0], ly - A::kChime[1], lz - 1.0f), gain});
    }
    ASSERT_GE(heard.size(), 2u) << sound;
    Heard nearest = heard.front(), farthest = heard.front();
    for (const Heard& h : heard) {
        if (h.distance < nearest.distance) nearest = h;
        if (h.distance > farthest.distance) farthest = h;
        // Beyond one unit, heard as loud as one unit off divided by the distance.
        EXPECT_NEAR(h.gain * h.distance, 1.0f, 0.02f) << h.distance;
    }
    // The walk brings the listener units nearer (about four from the arrival
    // to where the giant stops the leader), and the jingle louder.
    EXPECT_LT(nearest.distance, farthest.distance - 2.0f) << sound;
    EXPECT_GT(nearest.gain, farthest.gain * 1.15f) << sound;
}

}  // namespace
