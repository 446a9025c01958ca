// Ambient emitters: fades, audibility of the nearest two, positions.
#include <gtest/gtest.h>

#include "frontend_fixture.h"
#include "model/animtrack.h"
#include "model/keymatrix.h"
#include "model/obj.h"
#include "sound/envse.h"
#include "sound/seplayer.h"

using namespace soundtest;
using namespace sndproto;

namespace {

class SoundEnvSE : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        Write("text/setbl.tbb", fixtures::SeTableBytes({{"wind"}, {"river"}}));
        se.InitSoundTables(&host, &sound, 10.0f);
        env.InitEnvSE(&se, &host);
        env.SetEnvSEVolume(9);
        server.SetReply(654, 0);  // nothing plays until started
        server.Take();
    }
    int Point(int key, float x, float y = 0) {
        Vector4 p(x, y, 0);
        return env.AddEnvSE(1, 2, key, 100, 1, 1.0f, &p, nullptr, -1);
    }
    SEPlayer se;
    EnvSEManager env;
    Vector4 origin;
};

TEST_F(SoundEnvSE, OnlyTheNearestTwoPositionedEmittersSound) {
    Point(1, 2), Point(2, 3), Point(3, 4);  // squared distances 4, 9, 16
    env.UpdateEnvSE(origin);
    EXPECT_EQ(env.emitters[0].state, -1);
    EXPECT_EQ(env.emitters[1].state, -1);
    EXPECT_EQ(env.emitters[2].state, 30);
    env.UpdateEnvSE(origin);  // starts the two
    EXPECT_EQ(env.emitters[0].state, -2);
    std::vector<uint32_t> codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 516u), 2);

    // Moving away from the first makes it the third: it fades out.
    env.UpdateEnvSE(Vector4(4, 0, 0));
    EXPECT_EQ(env.emitters[0].state, 27);  // -3 + 30
    EXPECT_LT(env.emitters[2].state, 0);

    // Equal distances at the threshold are silent.
    EnvSEManager tie;
    tie.InitEnvSE(nullptr, &host);
    Vector4 a(2, 0, 0), b(3, 0, 0), c(0, 3, 0), d(4, 0, 0);
    tie.AddEnvSE(1, 2, 1, 100, 1, 1, &a, nullptr, -1);
    tie.AddEnvSE(1, 2, 2, 100, 1, 1, &b, nullptr, -1);
    tie.AddEnvSE(1, 2, 3, 100, 1, 1, &c, nullptr, -1);
    tie.AddEnvSE(1, 2, 4, 100, 1, 1, &d, nullptr, -1);
    tie.UpdateEnvSE(origin);
    EXPECT_EQ(tie.emitters[0].state, -1);
    EXPECT_EQ(tie.emitters[1].state, 30);
    EXPECT_EQ(tie.emitters[2].state, 30);
}

TEST_F(SoundEnvSE, FlatEmitterFadesInToFullVolumeOnce) {
    EXPECT_EQ(env.AddEnvSE(0, 1, 9, 100, 1, 0, nullptr, nullptr, -1), 1);
    EXPECT_EQ(env.AddEnvSE(0, 1, 9, 100, 1, 0, nullptr, nullptr, -1), 1);  // reused
    int used = 0;
    for (const EnvSEEmitter& e : env.emitters) used += e.kind != 0;
    EXPECT_EQ(used, 1);
    env.UpdateEnvSE(origin);
    std::vector<uint32_t> first = Codes();
    EXPECT_EQ(std::count(first.begin(), first.end(), 516u), 1);
    server.SetReply(654, 1);  // started and playing
    for (int i = 0; i < 30; ++i) env.UpdateEnvSE(origin);
    EXPECT_EQ(env.emitters[0].state, 0);
    std::vector<Rec> got = server.Take();
    auto last = std::find(got.rbegin(), got.rend(), Cmd(651, 9));
    ASSERT_NE(last, got.rend());
    EXPECT_EQ(*(last + 1), SlotF(0, 1.0f));
    // Steady: no volume message while the volume stands.
    env.UpdateEnvSE(origin);
    std::vector<uint32_t> codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 651u), 0);
}

TEST_F(SoundEnvSE, DisablingFadesOutAndStopsEnablingFadesBackFromWhereItStands) {
    env.AddEnvSE(0, 1, 9, 100, 1, 0, nullptr, nullptr, -1);
    env.UpdateEnvSE(origin);
    server.SetReply(654, 1);
    for (int i = 0; i < 30; ++i) env.UpdateEnvSE(origin);
    ASSERT_EQ(env.emitters[0].state, 0);
    server.Take();
    env.SetEnvSEPlayState(9, 0);
    EXPECT_EQ(env.emitters[0].state, 1);
    for (int i = 0; i < 9; ++i) env.UpdateEnvSE(origin);
    EXPECT_EQ(env.emitters[0].state, 10);
    env.SetEnvSEPlayState(9, 1);
    env.UpdateEnvSE(origin);  // 10 -> 11, then the level of 11 fading in
    EXPECT_EQ(env.emitters[0].state, -19);
    env.SetEnvSEPlayState(9, 0);
    for (int i = 0; i < 30; ++i) env.UpdateEnvSE(origin);
    EXPECT_EQ(env.emitters[0].state, 30);
    std::vector<uint32_t> codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 650u), 1);

    // Disabled in the middle of a fade-in (-10): continues from 5 and fades out.
    env.emitters[0].state = -10;
    env.emitters[0].enabled = 0;
    env.UpdateEnvSE(origin);
    EXPECT_EQ(env.emitters[0].state, 6);

    server.Take();
    env.StopAllEnvSE();
    EXPECT_EQ(env.emitters[0].kind, 0);
    EXPECT_EQ(Codes(), std::vector<uint32_t>{650});
}

// A playing emitter whose sound ended restarts on its own slot of the
// kernel's frame counter (counter modulo 32 = emitter index).
TEST_F(SoundEnvSE, StoppedEmitterRestartsOnItsFrameOfTheKernelCounter) {
    uint32_t kernelFrame = 33;
    host.frameOwner = &kernelFrame;
    host.frameCounter = 0;  // would match index 0, but the owner answers
    Point(1, 2);
    env.emitters[0].state = 0;
    env.UpdateEnvSE(origin);
    EXPECT_EQ(env.emitters[0].state, 0);
    kernelFrame = 64;
    env.UpdateEnvSE(origin);
    EXPECT_EQ(env.emitters[0].state, -1);
}

TEST_F(SoundEnvSE, PathAndEventBoxPositionsFollowTheListener) {
    // A model node whose key path runs from (0, 50, 0) to (100, 50, 0).
    CObj* line = NewObj("path");
    for (int frame : {0, 10}) {
        AnimKeyDesc d;
        d.SetValue(10.0f * static_cast<float>(frame), 50, 0, 0);
        line->EnsureKeySet()->track[0].SetKey(frame, d);
    }
    env.AddEnvSE(0, 3, 21, 100, 1, 1, nullptr, line, -1);
    env.AddEnvSE(0, 5, 22, 100, 1, 1, nullptr, nullptr, 0);
    env.AddEnvSE(0, 5, 23, 100, 1, 1, nullptr, nullptr, 1);
    host.fieldActive = true;
    env.getBox = [](int32_t index, EnvSEBox& b) {
        if (index == 0) {
            b.shape = 1, b.base[0] = 0, b.base[1] = 0, b.base[2] = 0, b.width = 10, b.height = 5;
        } else {
            b.shape = 0, b.base[0] = 100, b.base[1] = 0, b.base[2] = 0, b.width = 10, b.halfDepth = 2, b.height = 5;
            b.rotation = 0;
        }
        return true;
    };
    env.UpdateEnvSE(Vector4(30, 40, 8));
    EXPECT_FLOAT_EQ(env.emitters[0].position[0], 30);
    EXPECT_FLOAT_EQ(env.emitters[0].position[1], 50);
    // Cylinder: on the rim toward the listener, height clamped.
    EXPECT_NEAR(env.emitters[1].position[0], 6, 1e-4);
    EXPECT_NEAR(env.emitters[1].position[1], 8, 1e-4);
    EXPECT_FLOAT_EQ(env.emitters[1].position[2], 5);
    // Box: the nearest point of the box.
    EXPECT_FLOAT_EQ(env.emitters[2].position[0], 90);
    EXPECT_FLOAT_EQ(env.emitters[2].position[1], 2);
    std::vector<Rec> got = server.Take();
    EXPECT_EQ(RecordingServer::Codes(got), (std::vector<uint32_t>{652, 652, 652}));
    // Inside the cylinder: the listener's own x, y.
    env.UpdateEnvSE(Vector4(1, 2, 3));
    EXPECT_FLOAT_EQ(env.emitters[1].position[0], 1);
    EXPECT_FLOAT_EQ(env.emitters[1].position[2], 3);
    // Beyond the path's end the emitter stays at its last key.
    env.UpdateEnvSE(Vector4(130, 0, 0));
    EXPECT_FLOAT_EQ(env.emitters[0].position[0], 100);
    EXPECT_FLOAT_EQ(env.emitters[0].position[1], 50);
    env.StopAllEnvSE();
    line->ReleaseKeyAnimation();
    DeleteObj(line);
}

// Boxes whose sizes are negative span the other way from their base point;
// a listener inside one hears the emitter at its own place.
TEST_F(SoundEnvSE, EventBoxesOfNegativeSizeSpanTheOtherWay) {
    env.AddEnvSE(0, 5, 31, 100, 1, 1, nullptr, nullptr, 0);
    env.AddEnvSE(0, 5, 32, 100, 1, 1, nullptr, nullptr, 1);
    host.fieldActive = true;
    env.getBox = [](int32_t index, EnvSEBox& b) {
        b.shape = index == 0 ? 1 : 0;
        b.width = -10, b.halfDepth = -4, b.height = -6;
        return true;
    };
    env.UpdateEnvSE(Vector4(3, 2, -2));
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(env.emitters[i].position[0], 3);
        EXPECT_FLOAT_EQ(env.emitters[i].position[1], 2);
        EXPECT_FLOAT_EQ(env.emitters[i].position[2], -2);
    }
    // Outside: on the rim or the face, at the nearest height within the span.
    env.UpdateEnvSE(Vector4(20, 0, -9));
    EXPECT_FLOAT_EQ(env.emitters[0].position[0], 10);
    EXPECT_FLOAT_EQ(env.emitters[0].position[2], -6);
    EXPECT_FLOAT_EQ(env.emitters[1].position[0], 10);
    EXPECT_FLOAT_EQ(env.emitters[1].position[1], 0);
    EXPECT_FLOAT_EQ(env.emitters[1].position[2], -6);
    env.StopAllEnvSE();
}

}  // namespace
