// The camera, effect/look/emotion and placement commands, run from
// assembled scripts on the frame-stepping harness against real characters
// found by name in the arrange pool.
#include <cmath>
#include <cstring>
#include <vector>

#include "../actor/actor_support.h"
#include "effect/effectparams.h"
#include "field/attacks.h"
#include "field/map/fieldobj.h"
#include "model/obj.h"
#include "scr/scrcmd_util.h"
#include "scr_support.h"

namespace {

using namespace actortest;
using scrtest::FrameRunner;

// Rounded to six digits, so degree values differ slightly from exact multiples of pi: 180 *
// 0.0174533 is 3.141594. Angles converted with it are compared within a tolerance.
constexpr float kCmdPi = 3.14159265f;
constexpr float kCmdDeg = 0.0174533f;

// AddAttack with the descriptors copied as they arrive.
class CapturingGameMain : public RecordingGameMain {
public:
    // Copies the descriptor by value, so a test can read it after the script has ended. Pointers
    // inside the copy still refer to the test's characters and nodes, so read them while those are
    // alive.
    int AddAttack(AttackDesc* d, const float*) override {
        attacks.push_back(*d);
        return 1;
    }
    std::vector<AttackDesc> attacks;
};

// The field order must match the braced list in EmotionAdd, which fills this struct by position. A
// swap among the ints would compile and mix up the values.
struct EmotionCall {
    int first, last, count, mode;
    float size;
    int noSound;
};

// Keeps the part of each emotion request that the script arguments decide. The character, the
// position floats and the unnamed ints are dropped, so tests tell calls apart by their order.
class CapturingUi : public FieldUiServices {
public:
    void EmotionAdd(CCharMgr*, float, float, int first, int last, int count, int mode, int, float size, int noSound,
                    int) override {
        emotions.push_back({first, last, count, mode, size, noSound});
    }
    std::vector<EmotionCall> emotions;
};

// Shared stage for the command tests. The recorders are members, so they stay valid through
// TearDown, while each Run loads and releases its own script. What a test checks after a Run must
// therefore live in the camera, the characters, the flags or the recorders.
class ScriptCommandTest : public ActorTest {
protected:
    void SetUp() override {
        // The base set-up comes first, so that the field, UI and services installed below are the
        // ones in force when a script runs.
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetFieldUiServices(&ui);
        SetGameServices(nullptr);  // names resolve through the game's arrange pool
        GameFlagsClear();
        fixtures::SetUpScriptEngine();
    }
    void TearDown() override {
        fixtures::TearDownScriptEngine();
        // Models built by hand for a map belong to no character, so nothing else frees them. A
        // test only has to push the root, since its children go with it.
        for (CObj* m : mapModels) DeleteObj(m);
        ActorTest::TearDown();
    }

    // A registered character of that name, with a model when asked.
    template <class T = CCharMgr>
    T* Place(const char* name, const Vector4& at = Vector4(), float yaw = 0.0f, bool model = true) {
        T* c = new T;
        c->kind = 4;
        Named(c, name);
        c->registered = 1;
        c->hp = c->maxHp = 10.0f;
        // All three yaws start equal, so no turn is pending and a later change of facing comes
        // from the command under test.
        c->facing = c->targetFacing = c->aimFacing = yaw;
        c->maxSpeed = c->baseMaxSpeed = 0.2f;
        c->worldMatrix.SetTranslation(Vector4(at.x, at.y, at.z, 0.0f));
        if (model) {
            c->modelRoot = NewObj("root");
            // The model root sits one unit above the character, so the model's position and the
            // character's own differ in z.
            c->modelRoot->m_world.SetTranslation(Vector4(at.x, at.y, at.z + 1.0f, 0.0f));
        }
        return c;
    }

    // Runs "main" of the script text to its end; the frames it took.
    int Run(const std::string& body, CCharMgr* self = nullptr, int maxFrames = 1000) {
        // The body must bring its own leading spaces and closing newline, because it is pasted
        // between the function header and End. EXPECT is used here and below since gtest's ASSERT
        // macros need a function that returns void.
        const int32_t id = scrtest::LoadAssembled("cmds", "function main\n" + body + " End\n");
        EXPECT_GT(id, 0);
        FrameRunner r;
        EXPECT_TRUE(r.Start(id, "main", self));
        const int frames = r.RunToEnd(maxFrames);
        ReleaseScript(id);
        return frames;
    }

    GameCamera& Cam() { return field.cam; }
    // Brings an angle difference into -pi to pi: a raw step of 340 degrees comes out as -20, so
    // crossing the half turn does not count as nearly a full circle.
    static float Wrapped(float a) { return std::remainder(a, 2.0f * kCmdPi); }

    CapturingGameMain field;
    CapturingUi ui;
    CallLog log;  // outlives the recording characters deleted in TearDown
    plat::AlertSink alerts;
    std::vector<CObj*> mapModels;
};

// == Camera ==

TEST_F(ScriptCommandTest, RotateCameraTurnsTheShortWay) {
    // From -170 to 170 degrees the short way is 20 degrees across the half turn, the long way 340
    // through zero. Both end on the same yaw, so the test has to add up the path as well.
    Cam().MoveTo(0, 10.0f, -170.0f * kCmdDeg, 0.4f, 0.8f, 0, nullptr, nullptr);
    const int32_t id = scrtest::LoadAssembled("rot", "function main\n RotateCamera 0, 170, 10\n End\n");
    FrameRunner r;
    ASSERT_TRUE(r.Start(id, "main"));
    float turned = 0.0f, last = Cam().GetYaw();
    int frames = 0;
    while (r.Frame()) {
        turned += std::fabs(Wrapped(Cam().GetYaw() - last));
        last = Cam().GetYaw();
        ++frames;
    }
    // The Frame call that returns false still carries out the last step of the turn, which the
    // loop body never sees. Without this line the sum would fall short of 20 degrees.
    turned += std::fabs(Wrapped(Cam().GetYaw() - last));
    EXPECT_EQ(frames, 10);
    EXPECT_NEAR(turned, 20.0f * kCmdDeg, 1e-3f);
    EXPECT_NEAR(Wrapped(Cam().GetYaw() - 170.0f * kCmdDeg), 0.0f, 1e-4f);
    ReleaseScript(id);
}

TEST_F(ScriptCommandTest, TimedValuesInZeroFramesAndZPlanes) {
    // With a length of 0 neither command waits, so both and End run within one frame.
    EXPECT_EQ(Run(" ChangeCameraDistance 0, 300, 0\n ChangeCameraElevation 2, 30, 0\n"), 1);
    EXPECT_FLOAT_EQ(Cam().cur.distance, 300.0f);
    EXPECT_NEAR(Cam().cur.pitch, 30.0f * kCmdDeg, 1e-5f);

    // A distance eased over 4 frames: start kept on the first call, the goal on the last.
    Cam().cur.distance = 10.0f;
    const int32_t id = scrtest::LoadAssembled("dist", "function main\n ChangeCameraDistance 2, 20, 4\n End\n");
    FrameRunner r;
    ASSERT_TRUE(r.Start(id, "main"));
    std::vector<float> seen;
    while (r.Frame()) seen.push_back(Cam().cur.distance);
    // The values are 10 + 10 * ease(k / 4) for k = 0 to 3, and curve 2 gives exactly one half at
    // the midpoint, hence 15. The goal of 20 is missing here because it is set in the frame that
    // ends the script.
    EXPECT_EQ(seen,
              (std::vector<float>{10.0f, 10.0f + 10.0f * ScrEase(0.25f, 2), 15.0f, 10.0f + 10.0f * ScrEase(0.75f, 2)}));
    EXPECT_FLOAT_EQ(Cam().cur.distance, 20.0f);
    ReleaseScript(id);

    // The near plane is held at 1 or more from either source: 0.5 given by the script and 0.5
    // taken from the defaults both become 1. The far plane passes through unchanged.
    Cam().defaultNear = 0.5f;
    Cam().defaultFar = 800.0f;
    Run(" SetCameraZPlane 0.5, 5000\n");
    EXPECT_EQ(Cam().cur.nearClip, 1.0f);
    EXPECT_EQ(Cam().cur.farClip, 5000.0f);
    // Near is set to 3 first, so that reading 1 afterwards proves the reset took place.
    Run(" SetCameraZPlane 3, 4000\n ResetCameraZPlane\n");
    EXPECT_EQ(Cam().cur.nearClip, 1.0f);
    EXPECT_EQ(Cam().cur.farClip, 800.0f);

    // The boss camera given back by a script.
    Cam().SavePreset(2, 0, 0);
    // A style other than the expected 255 and changed planes are put in place, so each check below
    // sees a value that ResetPresetCamera had to restore.
    Cam().SetStyle(1);
    Run(" SetCameraZPlane 3, 4000\n ResetPresetCamera\n");
    EXPECT_EQ(Cam().presetMode, 0);
    EXPECT_EQ(Cam().presetSnapshot, nullptr);
    EXPECT_EQ(Cam().styleWord, 255);
    EXPECT_EQ(Cam().cur.nearClip, 1.0f);
    EXPECT_EQ(Cam().cur.farClip, 800.0f);
}

// Modes 1 and 3 turn the camera toward the gliding target, while 0 and 2 leave yaw and pitch
// alone. In all four the distance stays 10, so the target moves without any zoom.
TEST_F(ScriptCommandTest, MoveCameraAtModes) {
    struct Case {
        int mode;
        bool reaims;
    } const cases[] = {{0, false}, {1, true}, {3, true}, {2, false}};
    for (const Case& c : cases) {
        Cam().SetTargetPoint(Vector4(0, 0, 0, 0));
        Cam().MoveTo(0, 10.0f, 0.0f, 0.4f, 0.8f, 0, nullptr, nullptr);
        char text[96];
        std::snprintf(text, sizeof text, "function main\n MoveCameraAt %d, 6, 0, 0, 4\n End\n", c.mode);
        const int32_t id = scrtest::LoadAssembled("at", text);
        FrameRunner r;
        ASSERT_TRUE(r.Start(id, "main"));
        r.Frame();  // keeps the start
        // Read before the glide step, because the next Frame moves the eye, and the expected yaw
        // is worked out from where it stood until then.
        const Vector4 eye = Cam().GetEye();
        r.Frame();  // the first glide step
        const Vector4 t = Cam().GetViewTarget();
        EXPECT_GT(t.x, 0.0f) << c.mode;
        EXPECT_LT(t.x, 6.0f) << c.mode;
        if (c.reaims) {
            // Aimed from the eye of the call before toward the new point.
            EXPECT_NEAR(Cam().GetYaw(), kCmdPi - AngleOf(eye.x - t.x, eye.y - t.y), 1e-4f) << c.mode;
            // Guards the check above: a yaw left at its start value of 0 would mean that no turn
            // took place.
            EXPECT_NE(Cam().cur.yaw, 0.0f);
        } else {
            EXPECT_EQ(Cam().cur.yaw, 0.0f) << c.mode;
            EXPECT_EQ(Cam().cur.pitch, 0.4f) << c.mode;
        }
        EXPECT_EQ(Cam().cur.distance, 10.0f) << c.mode;
        r.RunToEnd();
        // The final step lands on the goal itself, after the partial positions between 0 and 6
        // seen above.
        EXPECT_FLOAT_EQ(Cam().GetViewTarget().x, 6.0f) << c.mode;
        ReleaseScript(id);
    }
}

TEST_F(ScriptCommandTest, MoveCameraPlacesTheEye) {
    // The target stays at (1, 2, 0) and the eye goes to (1, 12, 5). The offset is (0, 10, 5), so
    // the distance must come out as the root of 100 + 25.
    Cam().SetTargetPoint(Vector4(1, 2, 0, 0));
    Run(" MoveCamera 0, 1, 12, 5, 3\n");
    EXPECT_NEAR(Cam().GetEye().x, 1.0f, 1e-4f);
    EXPECT_NEAR(Cam().GetEye().y, 12.0f, 1e-4f);
    EXPECT_NEAR(Cam().GetEye().z, 5.0f, 1e-4f);
    EXPECT_NEAR(Cam().cur.distance, std::sqrt(125.0f), 1e-4f);
}

// The outcome depends on the name: a node with a partner named with \".Target\" becomes the view,
// a node without one changes nothing, and a name not in the map brings back the default set-up.
TEST_F(ScriptCommandTest, ChangeCameraCutsToTheMapCamera) {
    CObj* map = NewObj("map");
    mapModels.push_back(map);
    // Makes room for the slots 0 to 2 that the AddChild calls below fill by index.
    map->ReserveChildren(3, true);
    CObj* cam = map->AddChild("cam01", 0);
    CObj* target = map->AddChild("cam01.Target", 1);
    CObj* lone = map->AddChild("cam02", 2);
    cam->m_matrix.SetTranslation(Vector4(0, 20, 10, 0));
    target->m_matrix.SetTranslation(Vector4(0, 0, 0, 0));
    cam->m_camera[0] = 8;
    // This entry is the perspective angle in degrees; it arrives in the camera as radians, about
    // 0.785 for 45.
    cam->m_camera[1] = 45;
    cam->m_camera[2] = 30;
    lone->m_matrix.SetTranslation(Vector4(50, 0, 0, 0));
    CObj* models[] = {map};
    MapScene scene;
    scene.models = models;
    scene.modelCount = 1;
    field.mapScene = &scene;

    // Gives the camera a distance found nowhere else in the test, so an ignored command shows as 7
    // still in place.
    Cam().MoveTo(0, 7.0f, 1.0f, 0.3f, 0.8f, 0, nullptr, nullptr);
    Run(" ChangeCamera \"cam02\"\n");  // no partner: nothing happens
    EXPECT_EQ(Cam().cur.distance, 7.0f);
    EXPECT_EQ(Cam().cur.cameraNode, nullptr);

    Run(" ChangeCamera \"cam01\"\n");
    EXPECT_EQ(Cam().mode, 0);  // a cut: no rail
    EXPECT_EQ(Cam().cur.cameraNode, cam);
    EXPECT_EQ(Cam().cur.targetNode, target);
    EXPECT_NEAR(Cam().cur.perspective, 45.0f * kCmdDeg, 1e-5f);
    const Vector4 eye = Cam().GetEye();
    EXPECT_NEAR(eye.x, 0.0f, 1e-3f);
    EXPECT_NEAR(eye.y, 20.0f, 1e-3f);
    EXPECT_NEAR(eye.z, 10.0f, 1e-3f);

    // A name the map does not hold: the default set-up at once.
    Run(" ChangeCamera \"nowhere\"\n");
    EXPECT_EQ(Cam().cur.cameraNode, nullptr);
    EXPECT_EQ(Cam().cur.distance, Cam().kDefaultDistance);
    EXPECT_NEAR(Cam().cur.pitch, GameCamera::kBaseElevation, 1e-6f);
    // The scene and its model array are locals of this test, while the field lives on into
    // TearDown. Left set, the pointer would dangle.
    field.mapScene = nullptr;
}

TEST_F(ScriptCommandTest, SaveAndRestoreCamera) {
    Cam().SetTargetPoint(Vector4(3, 4, 5, 0));
    Cam().MoveTo(0, 12.0f, 0.5f, 0.6f, 0.9f, 0, nullptr, nullptr);
    // Zero lengths make each change complete before the script ends. The saved set-up outlives
    // this script, since RestoreCamera is run from another one.
    Run(" SaveCamera\n ChangeCameraDistance 0, 40, 0\n RotateCamera 0, 90, 0\n MoveCameraAt 0, 9, 9, 9, 0\n");
    EXPECT_EQ(Cam().cur.distance, 40.0f);
    // Kind 2 over 10 steps: a smooth transition toward the saved setup.
    Run(" RestoreCamera 2, 10\n");
    EXPECT_EQ(Cam().transType, 2);
    EXPECT_EQ(Cam().transLength, 10);
    // During a transition the saved values stand in the goal set-up, not yet in the current one.
    // The view target, in contrast, already reads the saved point.
    EXPECT_EQ(Cam().to.distance, 12.0f);
    EXPECT_NEAR(Cam().to.yaw, 0.5f, 1e-6f);
    EXPECT_EQ(Cam().to.pitch, 0.6f);
    EXPECT_EQ(Cam().to.perspective, 0.9f);
    EXPECT_EQ(Cam().GetViewTarget().x, 3.0f);
    // Kind 0 without steps: at once.
    Run(" RestoreCamera 0, 0\n");
    // The same saved set-up serves a second time, so restoring does not use it up.
    EXPECT_EQ(Cam().transType, 0);
    EXPECT_EQ(Cam().cur.distance, 12.0f);
    EXPECT_NEAR(Cam().cur.yaw, 0.5f, 1e-6f);
}

// == Effects, looks and emotions ==

TEST_F(ScriptCommandTest, SeventeenLooksKeepEveryCharactersPoint) {
    // Each character needs a look point of its own. If points came from a shared store with fewer
    // than 17 places, a later LookTo would overwrite an earlier one, and that character would show
    // the wrong x.
    std::vector<CCharMgr*> chars;
    std::string body;
    for (int i = 0; i < 17; ++i) {
        char name[16], line[64];
        std::snprintf(name, sizeof name, "npc%d", i);
        chars.push_back(Place(name));
        // The x value is i + 1, so every point is different and none equals a zeroed one.
        std::snprintf(line, sizeof line, " LookTo \"%s\", %d, 0, 0\n", name, i + 1);
        body += line;
    }
    Run(body);
    for (int i = 0; i < 17; ++i) {
        ASSERT_NE(chars[i]->lookAtPoint, nullptr);
        EXPECT_EQ(chars[i]->lookAtPoint->x, static_cast<float>(i + 1)) << i;
    }
    // LookChr follows the target's model; LookReset forgets it.
    Run(" LookChr \"npc0\", \"npc1\"\n");
    EXPECT_EQ(chars[0]->lookAtTarget, chars[1]);
    chars[1]->modelRoot->m_world.SetTranslation(Vector4(7, 8, 9, 0));
    // No script ran since the model was moved, yet the point reads 7: it refers to the target
    // model's world position and is not a copy made when LookChr ran. The model must therefore
    // outlive the look.
    EXPECT_EQ(chars[0]->lookAtPoint->x, 7.0f);
    // An unknown name is passed over, and the script goes on to its end.
    Run(" LookReset \"npc0\"\n LookTo \"nobody\", 1, 1, 1\n");
    EXPECT_EQ(chars[0]->lookAtPoint, nullptr);
    EXPECT_EQ(chars[0]->lookAtTarget, nullptr);
}

TEST_F(ScriptCommandTest, LookDirectionsFollowTheFacing) {
    CCharMgr* c = Place("hero", Vector4(0, 0, 0, 0), kCmdPi / 2);
    Run(" Look \"hero\", 0, 0\n");  // straight ahead: (0, -1) turned by the facing
    ASSERT_NE(c->lookAtPoint, nullptr);
    Vector4 ahead(0.0f, -1.0f, 0.0f, 0.0f);
    // The expected direction is built with the same RotateZ and the negated yaw, so the check
    // holds to the engine's own sense of rotation.
    ahead.RotateZ(-kCmdPi / 2);
    // The look point is placed 100000 units away along the direction; dividing brings it back to a
    // unit vector.
    EXPECT_NEAR(c->lookAtPoint->x / 100000.0f, ahead.x, 1e-4f);
    EXPECT_NEAR(c->lookAtPoint->y / 100000.0f, ahead.y, 1e-4f);
    // The vector's length does not matter: (0, 5, 0) is normalised to (0, 1, 0) before it is
    // turned by the facing and stretched to the far point.
    Run(" LookVec \"hero\", 0, 5, 0\n");
    Vector4 v(0.0f, 1.0f, 0.0f, 0.0f);
    v.RotateZ(-kCmdPi / 2);
    EXPECT_NEAR(c->lookAtPoint->x / 100000.0f, v.x, 1e-4f);
    EXPECT_NEAR(c->lookAtPoint->y / 100000.0f, v.y, 1e-4f);
    // Without a model the look commands do nothing.
    CCharMgr* bare = Place("bare", Vector4(), 0.0f, false);
    Run(" LookTo \"bare\", 1, 2, 3\n Look \"bare\", 10, 10\n");
    EXPECT_EQ(bare->lookAtPoint, nullptr);
}

// Each row sets option and high bits and lists the bytes they must produce. The flag byte is the
// high value shifted down by 12 bits: 0x3000 gives 3 and 0x12000 gives 0x12. Option 0x100 alone
// gives the pair 5, 254, and adding 0x004 turns the second byte into 255.
TEST_F(ScriptCommandTest, EffectParameterBlocks) {
    struct Case {
        int option, high;
        uint8_t pair0, pair1, mode, flag;
    } const cases[] = {
        {0x000, 0, 0, 0, 0, 0},      {0x104, 0, 5, 255, 0, 0},        {0x100, 0, 5, 254, 0, 0}, {0x002, 0, 8, 3, 0, 0},
        {0x00A, 0, 8, 3, 0, 0},      {0x00C, 0, 7, 255, 0, 0},        {0x0E1, 0, 0, 0, 4, 0},   {0x021, 0, 0, 0, 2, 0},
        {0x010, 0x3000, 0, 0, 0, 3}, {0x000, 0x12000, 0, 0, 0, 0x12},
    };
    for (const Case& c : cases) {
        const EffectStartParams p = scrcmd::ScrBuildEffectParams(2.5f, 0x1FF, c.option, c.high, 77);
        EXPECT_EQ(p.pair[0], c.pair0) << std::hex << c.option;
        EXPECT_EQ(p.pair[1], c.pair1) << std::hex << c.option;
        EXPECT_EQ(p.modeByte, c.mode) << std::hex << c.option;
        EXPECT_EQ(p.flagByte, c.flag) << std::hex << c.option;
        // The value passed is 0x1FF, of which only the low byte is kept.
        EXPECT_EQ(p.byteValue, 0xFF);
        EXPECT_EQ(p.wordA, 77);
        EXPECT_EQ(p.wordB, 77);
        EXPECT_EQ(p.scaleA, 1.0f);
        EXPECT_EQ(p.startValue, 2.5f);
    }
}

TEST_F(ScriptCommandTest, ChrEffectDescriptors) {
    CCharMgr* npc = Place("npc");
    npc->kind = 2;
    // The two layers hold different stop times so that the source of countA can be told: it must
    // be 5, from layer 1, and not the 3 of layer 0.
    npc->layers[0].hitStopTime = 3;
    npc->layers[1].hitStopTime = 5;
    npc->layers[1].hitSlowTime = 9;
    CCharMgr* mon = Place("mon");
    CObj* hand = mon->modelRoot->AddChild("hand", 0);
    CCharMgr* down = Place("down");
    down->hp = 0.0f;

    Run(" ChrEffect \"npc\", 41, 1, 2, 3, 90, 0, 7, 8, 0.5, 0.25, 9\n"
        " ChrEffect2 \"mon\", 42, \"hand\", \"missing\", 180, 1, 2, 3.5, 4.5, 6\n"
        " ChrEffect \"down\", 43, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n"
        " ChrEffect \"nobody\", 44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n");
    ASSERT_EQ(field.attacks.size(), 2u);  // the knocked-out one registers nothing
    const AttackDesc& a = field.attacks[0];
    EXPECT_EQ(a.attacker, npc);
    EXPECT_EQ(a.effectId, 41);
    // The mask depends on the attacker's kind: the npc of kind 2 gets 12, and the monster of kind
    // 4 below gets 3.
    EXPECT_EQ(a.targetMask, 12);
    EXPECT_EQ(a.hitKindFlags, 7u);
    EXPECT_EQ(a.extraBits, 8u);
    EXPECT_EQ(a.offset.x, 1.0f);
    EXPECT_EQ(a.offset.z, 3.0f);
    EXPECT_NEAR(a.yawOffset, kCmdPi / 2, 1e-5f);
    // Watch the order: the script gives 0.5 before 0.25, and the first goes to hpFraction, the
    // second to hpAmount.
    EXPECT_EQ(a.hpAmount, 0.25f);
    EXPECT_EQ(a.hpFraction, 0.5f);
    EXPECT_EQ(a.attackFlags, 9u);
    EXPECT_EQ(a.countA, 5);
    EXPECT_EQ(a.countB, 9);
    EXPECT_EQ(a.extraFactor, 1.0f);
    const AttackDesc& b = field.attacks[1];
    EXPECT_EQ(b.targetMask, 3);
    // The descriptor points at the node's own world matrix, so the node must live as long as the
    // descriptor is used.
    EXPECT_EQ(b.sourceMatrix, &hand->m_world);
    EXPECT_EQ(b.startArgument, mon->modelRoot);  // a missing node falls back to the root
    EXPECT_EQ(b.userA, mon);
    EXPECT_EQ(b.hpAmount, 4.5f);
    EXPECT_EQ(b.attackFlags, 6u);
}

TEST_F(ScriptCommandTest, EmotionsGesturesTintsAndSwitches) {
    CCharMgr* npc = Place("npc");
    Run(" Emotion \"npc\", 1.5, 10, 12, 0, -3\n Emotion \"npc\", 1.5, 10, 12, 4, 2\n"
        " EmotionEx \"npc\", 1, 3, 4, 1, 1, 0, 2.5\n Emotion \"nobody\", 1, 1, 1, 1, 1\n");
    ASSERT_EQ(ui.emotions.size(), 3u);
    // A count of 0 is raised to 1 and a mode of -3 becomes 0, while the 4 and 2 of the second call
    // pass unchanged.
    EXPECT_EQ(ui.emotions[0].count, 1);
    EXPECT_EQ(ui.emotions[0].mode, 0);
    EXPECT_EQ(ui.emotions[0].size, 1.0f);
    EXPECT_EQ(ui.emotions[0].noSound, 0);
    EXPECT_EQ(ui.emotions[1].count, 4);
    EXPECT_EQ(ui.emotions[1].mode, 2);
    // EmotionEx supplies its own size and sound setting, where plain Emotion uses 1.0 and 0.
    EXPECT_EQ(ui.emotions[2].size, 2.5f);
    EXPECT_EQ(ui.emotions[2].noSound, 1);

    Run(" HeadYes \"npc\", 2, 12\n");
    // The script gives the repeats first and the length second. HeadYes and HeadNo share these
    // fields and differ in the kind, 0 or 1.
    EXPECT_EQ(npc->gestureLength, 12);
    EXPECT_EQ(npc->gestureRepeats, 2);
    EXPECT_EQ(npc->gestureKind, 0);
    Run(" HeadNo \"npc\", 1, 8\n ChrSpecular \"npc\", 0, 0, 0, 1, 1, 1, 2, 3, 4\n ChrColor \"npc\", 1, 1, 1, 0.5, 0.5, "
        "0.5, 5, 6, 7\n");
    EXPECT_EQ(npc->gestureKind, 1);
    // Specular and colour tints keep separate states, 2 and 3, so the two commands in one script
    // do not disturb each other. The first of the three closing numbers is the fade-in and the
    // second the hold.
    EXPECT_EQ(npc->tintState[2].fadeIn, 2.0f);
    EXPECT_EQ(npc->tintState[2].mode, 0);
    EXPECT_EQ(npc->tintState[3].hold, 6.0f);
    EXPECT_EQ(npc->tintState[3].mode, 1);

    auto* floorSwitch = Place<CObjFSwitch>("fumi");
    // Found by name like the switch but of another class. The command must check the type first;
    // otherwise it would write switch state into a character that has none.
    auto* other = new RecordingChar(&log);
    Named(other, "lever");
    other->registered = 1;
    Run(" SetFumiSwitch \"lever\"\n SetFumiSwitch \"fumi\"\n");
    EXPECT_EQ(floorSwitch->switchState, 3);
    EXPECT_EQ(log.Count("SetAnimeByName"), 0u);
}

// == Placement, motion and tests ==

TEST_F(ScriptCommandTest, MoveToEx3WalksRelativeToTheStart) {
    // The offset (0, 10, 0) is turned by the yaw the character had at the start.
    struct Case {
        // From (2, 3) the offset (0, 10) leads to (2, 13) at yaw 0 and to (12, 3) at a quarter
        // turn. Each row's other place is the goal of the other yaw, so a walk using the wrong yaw
        // would arrive there.
        float yaw;
        Vector4 goal, elsewhere;
    } const cases[] = {{0.0f, Vector4(2, 13, 0, 0), Vector4(12, 3, 0, 0)},
                       {kCmdPi / 2, Vector4(12, 3, 0, 0), Vector4(2, 13, 0, 0)}};
    for (const Case& c : cases) {
        CCharMgr* npc = Place("walker", Vector4(2, 3, 0, 0), c.yaw);
        const int32_t id =
            scrtest::LoadAssembled("walk", "function main\n MoveToEx3 \"walker\", 0, 10, 0, 0.5, 0.3, 0, 0\n End\n");
        FrameRunner r;
        ASSERT_TRUE(r.Start(id, "main"));
        ASSERT_TRUE(r.Frame());
        // Differs from the base speed of 0.2, so the return to the base on arrival can be seen.
        EXPECT_NEAR(npc->maxSpeed, 0.45f, 1e-6f);
        EXPECT_EQ(ScrGetMovedChr(r.state), npc);
        npc->facing = c.yaw + 1.0f;  // a later turn does not move the goal
        npc->SetPos(c.elsewhere.x, c.elsewhere.y, 0);
        EXPECT_TRUE(r.Frame(1)) << c.yaw;
        // Arriving (also in the restricted steps): speed back to the base,
        // the return point where it stands.
        npc->SetPos(c.goal.x, c.goal.y + 0.3f, 0);
        EXPECT_TRUE(r.Frame(1)) << c.yaw;  // the restricted step stops before End
        EXPECT_EQ(npc->maxSpeed, npc->baseMaxSpeed);
        EXPECT_NEAR(npc->homePos.x, c.goal.x, 1e-4f);
        EXPECT_EQ(ScrGetMovedChr(r.state), nullptr);
        EXPECT_FALSE(r.Frame());
        ReleaseScript(id);
        // Removed before the next round, which places another \"walker\": with both in the pool,
        // the name could find the old one.
        npc->DeletingDtor(1);
    }
}

TEST_F(ScriptCommandTest, MoveToEx3FacingModeAndRadiusZero) {
    CCharMgr* npc = Place("walker", Vector4(0, 0, 0, 0), 0.0f);
    // Facing mode: the yaw snaps toward the goal once and is held; on
    // arrival the saved yaw comes back and the walk stops.
    const int32_t id =
        scrtest::LoadAssembled("walk", "function main\n MoveToEx3 \"walker\", 10, 0, 0, 1, 0.3, 0, 1\n End\n");
    FrameRunner r;
    ASSERT_TRUE(r.Start(id, "main"));
    EXPECT_TRUE(r.Frame());
    EXPECT_EQ(npc->aimActive, 1);
    // The yaw before the walk is kept here, and arrival restores from it.
    EXPECT_EQ(npc->aimFacing, 0.0f);
    EXPECT_NEAR(npc->facing, AngleOf(1, 0) + kCmdPi, 1e-5f);
    npc->facing = 2.0f;  // not turned again
    EXPECT_TRUE(r.Frame());
    EXPECT_EQ(npc->facing, 2.0f);
    // Half a unit from the goal at x 10, within the radius of 1. The facing comes back as the
    // saved 0, not as the 2.0 set above.
    npc->SetPos(9.5f, 0, 0);
    EXPECT_FALSE(r.Frame());
    EXPECT_EQ(npc->aimActive, 0);
    EXPECT_EQ(npc->facing, 0.0f);
    EXPECT_EQ(npc->targetFacing, 0.0f);
    EXPECT_EQ(npc->walkVec.x, 0.0f);
    ReleaseScript(id);

    // Radius 0: even standing on the goal it never arrives.
    const int32_t id2 =
        scrtest::LoadAssembled("walk2", "function main\n MoveToEx3 \"walker\", 0, 0, 0, 0, 0.3, 0, 0\n End\n");
    FrameRunner r2;
    ASSERT_TRUE(r2.Start(id2, "main"));
    // The offset is zero, so the goal is the spot where the character stands. A distance of 0 is
    // not below a radius of 0, so the command waits on, and the script is released while still
    // running.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(r2.Frame());
    ReleaseScript(id2);
}

// Angles are measured from the first character's yaw, and yaw 0 looks along -y: (0, -5) lies at 0
// degrees, (-5, 0) at 90 and (0, 5) at 180. A range whose low end exceeds its high end runs
// through the wrap, so 300 to 60 accepts 0 but not 90.
TEST_F(ScriptCommandTest, CheckChrAngleAndDistance) {
    CCharMgr* a = Place("a", Vector4(0, 0, 0, 0), 0.0f);
    CCharMgr* b = Place("b");
    struct Case {
        Vector4 at;
        float lo, hi;
        int expect;
    } const cases[] = {
        {Vector4(0, -5, 0, 0), 300, 60, 1},   // ahead, the range wraps through zero
        {Vector4(0, 5, 0, 0), 300, 60, 0},    // behind
        {Vector4(-5, 0, 0, 0), 300, 60, 0},   // to the side
        {Vector4(-5, 0, 0, 0), 60, 120, 1},   // in a plain range
        {Vector4(0, 5, 0, 0), 170, -170, 1},  // a range across the back
    };
    for (const Case& c : cases) {
        b->SetPos(c.at.x, c.at.y, c.at.z);
        char line[96];
        std::snprintf(line, sizeof line, " CheckChrAngle 12, \"a\", \"b\", %g, %g\n", c.lo, c.hi);
        // Preset to a value the command does not write, so an expected 0 proves that the flag was
        // set and not merely left alone.
        GameFlagWrite(12, -1);
        Run(line);
        EXPECT_EQ(GameFlagRead(12), c.expect) << c.at.x << "," << c.at.y << " " << c.lo << ".." << c.hi;
    }
    // A running facing-mode walk measures from the saved yaw.
    b->SetPos(0, -5, 0);
    // Turned away, b would lie at 180 degrees, outside -10 to 10. Only the saved yaw of 0 puts it
    // inside the range.
    a->facing = kCmdPi;
    a->aimActive = 1;
    a->aimFacing = 0.0f;
    Run(" CheckChrAngle 12, \"a\", \"b\", -10, 10\n");
    EXPECT_EQ(GameFlagRead(12), 1);

    b->SetPos(0, 0, 3);  // height counts
    // The pair is 3 apart in z alone, so 2.9 to 3.1 holds and 3.1 to 9 does not. The last two
    // ranges are wide open, so the missing character is what leaves their flags at 0.
    Run(" CheckChrDistance 13, \"a\", \"b\", 2.9, 3.1\n CheckChrDistance 14, \"a\", \"b\", 3.1, 9\n"
        " CheckChrDistance 15, \"a\", \"nobody\", 0, 99\n CheckChrAngle 16, \"nobody\", \"b\", 0, 360\n");
    EXPECT_EQ(GameFlagRead(13), 1);
    EXPECT_EQ(GameFlagRead(14), 0);
    EXPECT_EQ(GameFlagRead(15), 0);
    EXPECT_EQ(GameFlagRead(16), 0);
}

TEST_F(ScriptCommandTest, WaitAnimationNoticesOnlyAChangeThatStays) {
    CCharMgr* npc = Place("npc");
    npc->layers[0].curAnime = 4;
    const int32_t id = scrtest::LoadAssembled("wa", "function main\n WaitAnimation \"npc\", 0, 0\n End\n");
    FrameRunner r;
    ASSERT_TRUE(r.Start(id, "main"));
    EXPECT_TRUE(r.Frame());
    npc->layers[0].curAnime = 5;  // changed and back within one frame
    // The command compares once per frame with the animation it saw at the start, 4, so a change
    // undone between two frames goes unnoticed.
    npc->layers[0].curAnime = 4;
    EXPECT_TRUE(r.Frame());
    npc->layers[0].curAnime = 6;
    EXPECT_FALSE(r.Frame());
    ReleaseScript(id);
    // A missing character ends the wait at once instead of blocking the script for good.
    EXPECT_EQ(Run(" WaitAnimation \"nobody\", 0, 0\n"), 1);
}

TEST_F(ScriptCommandTest, PlacementAlphaParentAndNodes) {
    CCharMgr* g1 = Place("guard");
    CCharMgr* g2 = Place("guard");
    // One vector is set on each guard, so the checks show that SetChrPos clears both kinds of
    // motion and reaches every character of the name.
    g1->walkVec = g2->pushVec = Vector4(1, 1, 1, 0);
    Run(" SetChrPos \"guard\", 4, 5, 6\n SetArgInitPos \"guard\", 7, 8, 9\n");
    for (CCharMgr* g : {g1, g2}) {
        EXPECT_EQ(g->Position().x, 4.0f);
        // SetChrPos moves the return point along with the character. SetArgInitPos then changes
        // the arrange position alone, so these still read 4 and 6.
        EXPECT_EQ(g->homePos.z, 6.0f);
        EXPECT_EQ(g->arrangePos.y, 8.0f);
        EXPECT_EQ(g->walkVec.x, 0.0f);
        EXPECT_EQ(g->pushVec.x, 0.0f);
    }

    g1->alpha = 1.0f;
    Run(" ChrAlpha \"guard\", 0.2, 0\n");
    EXPECT_FLOAT_EQ(g1->alpha, 0.2f);
    Run(" ChrAlpha \"guard\", 1, 4\n");
    EXPECT_FLOAT_EQ(g1->alpha, 0.2f);
    EXPECT_FLOAT_EQ(g1->alphaTarget, 1.0f);
    // The step is the remaining way divided by the frames: (1 - 0.2) / 4 = 0.2. The command just
    // sets up the fade, so alpha itself has not moved yet.
    EXPECT_FLOAT_EQ(g1->alphaStep, 0.2f);

    CCharMgr* horse = Place("horse");
    CObj* saddle = horse->modelRoot->AddChild("saddle", 0);
    Run(" SetParent \"guard\", \"horse\", \"saddle\"\n");
    EXPECT_EQ(g1->ownerChar, horse);
    EXPECT_EQ(g1->ownerNode, saddle);
    // A node name the owner does not have undoes the existing bond instead of keeping the old one.
    Run(" SetParent \"guard\", \"horse\", \"stirrup\"\n");
    EXPECT_EQ(g1->ownerChar, nullptr);
    EXPECT_EQ(g1->ownerNode, nullptr);

    CObj* strap = saddle->AddChild("strap", 0);
    // The first number hides or shows, the second says whether the nodes below are included. The
    // second call leaves them out, so the strap stays hidden under a visible saddle.
    Run(" ChrNodeHide \"horse\", \"saddle\", 1, 1\n");
    EXPECT_TRUE(saddle->m_flags & 0x20);
    EXPECT_TRUE(strap->m_flags & 0x20);
    Run(" ChrNodeHide \"horse\", \"saddle\", 0, 0\n");
    EXPECT_FALSE(saddle->m_flags & 0x20);
    EXPECT_TRUE(strap->m_flags & 0x20);
}

TEST_F(ScriptCommandTest, ResetMotionAndMoveVecByGroup) {
    auto* alive = new RecordingChar(&log, 4);
    Named(alive, "m1");
    auto* dead = new RecordingChar(&log, 4);
    Named(dead, "m2");
    // Only the HP differs from the first character, which separates the HP test from the kind
    // test.
    dead->hp = 0.0f;
    auto* prop = new RecordingChar(&log, 0x100);  // a character of no kind in 0x7
    Named(prop, "m3");
    for (auto* c : {alive, dead, prop}) c->registered = 1, c->walkVec = Vector4(1, 0, 0, 0);
    Run(" ResetMotion \"ALL\", 1\n");
    EXPECT_EQ(log.Count("SetAnimeByName m1 ANI_WAIT"), 1u);
    EXPECT_EQ(log.Count("SetAnimeByName m2"), 0u);
    // The third character has HP but no matching kind, so \"ALL\" passes over it here and in
    // ResetMoveVec.
    EXPECT_EQ(log.Count("SetAnimeByName m3"), 0u);
    Run(" ResetMoveVec \"ALL\"\n");
    EXPECT_EQ(alive->walkVec.x, 0.0f);
    EXPECT_EQ(dead->walkVec.x, 0.0f);  // no HP test here
    EXPECT_EQ(prop->walkVec.x, 1.0f);
    // Drops the entry made for m1, so the count below covers the named command alone.
    log.Clear();
    Run(" ResetMotion \"m2\", 0\n");
    // The HP test also holds when the character is named directly and not reached through \"ALL\".
    EXPECT_EQ(log.Count("SetAnimeByName"), 0u);
}

// == Screen effects ==

TEST_F(ScriptCommandTest, BlurZappingAndToneCommandsReachTheField) {
    Run(" Blur 6, 0.5, 0\n StartZapping 30, 0.75\n ChangeHDRSoftFocus 2, 0.6, 0\n");
    EXPECT_EQ(field.screenBlur.kind, 6);
    EXPECT_FLOAT_EQ(field.screenBlur.target, 0.5f);
    // A length of 0 is stored as one step, so the new value is reached by the next field step; the
    // soft focus change below does the same.
    EXPECT_EQ(field.screenBlur.stepsLeft, 1);
    EXPECT_TRUE(field.IsZapping());
    EXPECT_EQ(field.screenFx.zap.rampLength, 30);
    EXPECT_FLOAT_EQ(field.screenFx.zap.rampTarget, 0.75f);
    const ToneTransition& soft = field.screenFx.tone.transitions[1];
    EXPECT_EQ(soft.stepsLeft, 1);
    EXPECT_EQ(soft.curve, 2);
    // The transition starts from the value in force, 0.1, which is also the soft focus default
    // that ResetHDRParam returns to below.
    EXPECT_FLOAT_EQ(soft.start, 0.1f);
    EXPECT_FLOAT_EQ(soft.target, 0.6f);

    Run(" StopZapping 12\n ResetHDRParam 1, 20\n");
    EXPECT_FALSE(field.IsZapping());
    // Zapping counts as off at once, although the fade-out of 12 is still held in the ramp.
    EXPECT_EQ(field.screenFx.zap.rampPosition, 12);
    // The defaults in the order of the transitions. The reset starts all three with the same
    // length and curve, replacing the soft focus change still waiting from above.
    const float targets[3] = {0.3f, 0.1f, 15.0f};
    for (int i = 0; i < 3; ++i) {
        const ToneTransition& t = field.screenFx.tone.transitions[i];
        EXPECT_EQ(t.stepsLeft, 20) << i;
        EXPECT_EQ(t.curve, 1) << i;
        EXPECT_FLOAT_EQ(t.target, targets[i]) << i;
    }
}

}  // namespace
