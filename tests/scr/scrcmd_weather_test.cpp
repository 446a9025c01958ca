// The weather, fog, shadow and camera-roll commands, run from assembled
// scripts on the frame-stepping harness against a recording field.
#include <cmath>
#include <string>

#include "../actor/actor_support.h"
#include "effect/fieldlists.h"
#include "effect/weather.h"
#include "field/mapscene.h"
#include "model/obj.h"
#include "scr_support.h"

namespace {

using namespace actortest;
using scrtest::FrameRunner;

// One degree in radians, for comparing script arguments in degrees with stored angles.
constexpr float kWDeg = 0.0174533f;

// Runs short scripts against a recording field. The weather is global, so it is cleared after each
// test.
class WeatherCommandTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetGameServices(nullptr);
        fixtures::SetUpScriptEngine();
        // The effect lists are created only if none exist and released only by the fixture that
        // created them, so lists set up elsewhere are left alone.
        ownLists_ = g_weatherParticles.items == nullptr;
        if (ownLists_) InitFieldEffectLists();
    }
    void TearDown() override {
        // Comes before the lists are released, while the particle storage still exists.
        ClearWeather();
        if (ownLists_) ReleaseFieldEffectLists();
        fixtures::TearDownScriptEngine();
        ActorTest::TearDown();
    }
    // The body must end with a line break, because End is added straight after it. The script is
    // released at once, which lets each run use the same name again.
    int Run(const std::string& body, int maxFrames = 1000) {
        const int32_t id = scrtest::LoadAssembled("wx", "function main\n" + body + " End\n");
        EXPECT_GT(id, 0);
        FrameRunner r;
        EXPECT_TRUE(r.Start(id, "main", nullptr));
        const int frames = r.RunToEnd(maxFrames);
        ReleaseScript(id);
        return frames;
    }
    RecordingGameMain field;
    CallLog log;
    bool ownLists_ = false;
};

TEST_F(WeatherCommandTest, ParticlesStartChangeAndStop) {
    // The arguments are the kind, four vectors of three values, an angle and a last number. Each
    // vector takes four places from index 3 on, so the first one's z is at 5 and the third one's z
    // at 13.
    Run(" Set3DParticle 1, 0, 0, -0.5, 0.1, 0.1, 0.1, 0, 0, -0.01, 0, 0, 0, 30, 6\n");
    EXPECT_EQ(Weather().kind, 1);
    EXPECT_FLOAT_EQ(Weather().current.v[0], 0.3f);
    EXPECT_FLOAT_EQ(Weather().current.v[2], 75.0f);
    EXPECT_FLOAT_EQ(Weather().current.v[5], -0.5f);
    EXPECT_FLOAT_EQ(Weather().current.v[13], -0.01f);
    EXPECT_FLOAT_EQ(Weather().current.v[6], 0.0f);  // the vectors' fourth value
    EXPECT_NEAR(Weather().current.v[19], 30.0f * kWDeg, 1e-6f);
    // The parameters change over 10 frames; the vectors are kept.
    Run(" Change3DParticleParam 10, 0.6, 0.05, 50, 30, 6\n");
    EXPECT_FLOAT_EQ(Weather().target.v[0], 0.6f);
    // Taken over from the current vectors, as this command names none.
    EXPECT_FLOAT_EQ(Weather().target.v[5], -0.5f);
    EXPECT_FLOAT_EQ(Weather().transLength, 10.0f);
    // A change of the vectors with 0 frames starts from that pending target.
    Run(" Change3DParticleVec 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0\n");
    EXPECT_FLOAT_EQ(Weather().current.v[5], -1.0f);
    // No update has run since the change to 0.6 was asked for, so finding it in the current values
    // shows that the pending target was used as the start.
    EXPECT_FLOAT_EQ(Weather().current.v[0], 0.6f);
    EXPECT_FLOAT_EQ(Weather().transLength, 0.0f);
    Run(" Stop3DParticle 60\n");
    // With a length the kind stays until the particles have faded; with 0 it is cleared in the
    // call.
    EXPECT_EQ(Weather().kind, 1);
    EXPECT_FLOAT_EQ(Weather().transLength, 60.0f);
    Run(" Stop3DParticle 0\n");
    EXPECT_EQ(Weather().kind, 0);
    // Snow replaces nothing of an unknown kind: kinds above 3 are refused.
    Run(" Set3DParticle 2, 0, 0, -0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n");
    Run(" Set3DParticle 4, 0, 0, -0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n");
    EXPECT_EQ(Weather().kind, 2);
    EXPECT_EQ(Weather().capacity, 45 * 6 + 6);
    // A negative kind is refused like one that is too high, while 0 switches the weather off.
    Run(" Set3DParticle -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n");
    EXPECT_EQ(Weather().kind, 2);
    Run(" Set3DParticle 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n");
    EXPECT_EQ(Weather().kind, 0);
}

TEST_F(WeatherCommandTest, FogSettingsAndTheirTransition) {
    CObj* model = NewObj("map");
    MapScene scene;
    scene.mainModel = model;
    scene.fogColour[0] = 1.0f;  // red fog on screen
    scene.fogNear = 10.0f;
    scene.fogFar = 20.0f;
    field.mapScene = &scene;
    // Four colours, then four pairs of near and far, then the frames. The third pair is 5, 6 and
    // the last far value is 8.
    Run(" SetFog 0x102030, 0x405060, 0xFF, 0, 1, 2, 3, 4, 5, 6, 7, 8, 4\n");
    EXPECT_EQ(scene.fogSet, 2);
    // Red is the high byte, 0x10 = 16, and blue the low byte, 0x60 = 96, each divided by 255.
    EXPECT_FLOAT_EQ(scene.fogColors[0].x, 16.0f / 255.0f);
    EXPECT_FLOAT_EQ(scene.fogColors[1].z, 96.0f / 255.0f);
    EXPECT_FLOAT_EQ(scene.fogColors[3].w, 1.0f);  // the alpha byte 0xFF added
    EXPECT_FLOAT_EQ(scene.fogNears[2], 5.0f);
    EXPECT_FLOAT_EQ(scene.fogFars[3], 8.0f);
    const MapScene::FogTransition& t = scene.fogTransition;
    EXPECT_EQ(t.active, 1);
    EXPECT_EQ(t.framesLeft, 4);
    // The change keeps a copy of the fog on screen as its start, with red 1.0 stored as 255.
    EXPECT_EQ(t.colour[0], 255);
    EXPECT_FLOAT_EQ(t.nearZ, 10.0f);
    // The day clock eases from the old fog to the setting of the hour.
    field.UpdateTimeOfDay();
    const float firstNear = scene.fogNear;
    EXPECT_GT(scene.fogColour[0], 0.5f);
    // Three more updates make four, the length that was set, so the change must be over.
    for (int i = 0; i < 3; ++i) field.UpdateTimeOfDay();
    EXPECT_EQ(t.active, 0);
    EXPECT_LT(scene.fogNear, firstNear);
    EXPECT_LT(scene.fogColour[0], 0.5f);
    // Frames 0 use one.
    Run(" SetFog 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0\n");
    EXPECT_EQ(t.framesLeft, 1);
    // The scene is a local object and the field outlives it, so the pointer is cleared before the
    // test ends.
    field.mapScene = nullptr;
    DeleteObj(model);
}

TEST_F(WeatherCommandTest, ShadowBoundsQuakeAndFadeColour) {
    MapScene scene;
    scene.shadowRange[0] = 10.0f;
    scene.shadowRange[1] = 24.0f;
    field.mapScene = &scene;
    Run(" SetShadowBound 100, 384\n");
    EXPECT_FLOAT_EQ(field.cam.shadowNear, 100.0f);
    EXPECT_FLOAT_EQ(field.cam.shadowFar, 384.0f);
    EXPECT_FLOAT_EQ(field.cam.shadowScale, 2.0f);
    // The bounds come back from the scene's own range of 10 to 24, and the scale is worked out
    // anew with them.
    Run(" ResetShadowBound\n");
    EXPECT_FLOAT_EQ(field.cam.shadowNear, 10.0f);
    EXPECT_FLOAT_EQ(field.cam.shadowScale, 0.5f);
    Run(" EarthQuake 0.5, 0.25, 30\n");
    EXPECT_EQ(field.cam.log.Count("StartQuake 0.5 0.25 30"), 1u);
    // Each component as its low byte.
    Run(" SetFadeColor 256, 128, 7\n");
    EXPECT_EQ(game.screenFade.colour[0], 0);
    EXPECT_EQ(game.screenFade.colour[1], 128);
    EXPECT_EQ(game.screenFade.colour[2], 7);
    field.mapScene = nullptr;
}

// From 170 to -170 degrees the roll turns 20 degrees through 180.
TEST_F(WeatherCommandTest, RollTurnsTheShortWay) {
    // Turning the long way from 170 to -170 would cover 340 degrees, so the sum of the steps tells
    // the two ways apart.
    field.cam.roll = 170.0f * kWDeg;
    const int32_t id = scrtest::LoadAssembled("roll", "function main\n RollCamera 0, -170, 10\n End\n");
    FrameRunner r;
    ASSERT_TRUE(r.Start(id, "main"));
    float turned = 0.0f, last = field.cam.roll;
    int frames = 0;
    while (r.Frame()) {
        // The remainder folds each step into half a turn either way. The jump in value from 180 to
        // -180 degrees then counts as the small step it is.
        turned += std::fabs(std::remainder(field.cam.roll - last, 2.0f * 3.14159265f));
        last = field.cam.roll;
        ++frames;
    }
    // The last frame ends the loop but may still have moved the roll, so its step is added here.
    turned += std::fabs(std::remainder(field.cam.roll - last, 2.0f * 3.14159265f));
    EXPECT_EQ(frames, 10);
    EXPECT_NEAR(turned, 20.0f * kWDeg, 1e-3f);
    EXPECT_FLOAT_EQ(field.cam.roll, -170.0f * kWDeg);
    ReleaseScript(id);
    // The view turns with it.
    field.cam.roll = 0.0f;
    field.cam.Rebuild();
    const Matrix4 level = field.cam.view;
    // With 0 frames the roll is set within the command.
    Run(" RollCamera 0, 90, 0\n");
    field.cam.Rebuild();
    EXPECT_GT(std::fabs(field.cam.view.m[0] - level.m[0]), 0.5f);
}

TEST_F(WeatherCommandTest, ForceChangeCameraCutsAtOnce) {
    CObj* map = NewObj("map");
    map->ReserveChildren(2, true);
    CObj* cam = map->AddChild("cam01", 0);
    // The camera's aim is a second node, named after the camera with ".Target" added.
    CObj* target = map->AddChild("cam01.Target", 1);
    cam->m_matrix.SetTranslation(Vector4(0, 20, 10, 0));
    target->m_matrix.SetTranslation(Vector4(0, 0, 0, 0));
    cam->m_camera[1] = 45;
    cam->m_camera[2] = 30;  // ChangeCamera would ease over 30 frames
    CObj* models[] = {map};
    MapScene scene;
    scene.models = models;
    scene.modelCount = 1;
    field.mapScene = &scene;
    // Starts the camera away from the node, so that reaching it is a real change.
    field.cam.MoveTo(0, 7.0f, 1.0f, 0.3f, 0.8f, 0, nullptr, nullptr);
    Run(" ForceChangeCamera \"cam01\"\n");
    EXPECT_EQ(field.cam.cur.cameraNode, cam);
    EXPECT_EQ(field.cam.transType, 0);
    const Vector4 eye = field.cam.GetEye();
    // The eye is already at the node's height of 20 with no update in between.
    EXPECT_NEAR(eye.y, 20.0f, 1e-3f);
    Run(" ChangeCamera \"cam01\"\n");
    EXPECT_EQ(field.cam.transLength, 30);
    // Without the node: back to the default set-up.
    Run(" ForceChangeCamera \"nowhere\"\n");
    EXPECT_EQ(field.cam.cur.cameraNode, nullptr);
    EXPECT_EQ(field.cam.cur.distance, field.cam.kDefaultDistance);
    // The field lets go of the scene before the map is deleted, since the scene's model list
    // points at it.
    field.mapScene = nullptr;
    DeleteObj(map);
}

}  // namespace
