// Changes of the camera's setup: derivation from map camera nodes, the
// transitions (linear, smooth, step, cut), the rail time and step, saved
// views and the camera's record of the save image.
#include <cmath>
#include <cstring>
#include <vector>

#include "field/camera.h"
#include "mapscene_support.h"

namespace {

using namespace scenetest;
constexpr float kSetupPi = 3.14159265f;

MapModelNode Point(const char* name, const Vector4& at) {
    MapModelNode n(name);
    n.flags = 0;
    n.offset = at;
    return n;
}

// A map with the camera node "cam" 10 behind and 10 above its target at the origin.
class CameraSetupTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        Load({Point("cam", Vector4(0, -10, 10)), Point("cam.Target", Vector4(0, 0, 0))});
        node = field.mapScene->mainModel->FindNode("cam");
        target = field.mapScene->mainModel->FindNode("cam.Target");
        ASSERT_TRUE(node && target);
        // Posed as the arrangement leaves them.
        node->m_world.SetTranslation(Vector4(0, -10, 10));
        target->m_world.SetTranslation(Vector4(0, 0, 0));
        node->m_camera[1] = 50;
        node->m_camera[2] = 20;
        cam().Init(&field);
        gfx.log.Clear();
    }
    GameCamera& cam() { return *field.camera; }
    // The node's own setup, the flags and frames given.
    void MoveToNode(uint8_t flags, int frames) {
        node->m_camera[0] = flags;
        cam().MoveTo(-1, -1.0f, -10001.0f, -1.0f, -1.0f, frames, node, target);
    }
    // A rail key track on a node: positions at integer frames.
    static void Keys(CObj* n, int track, std::initializer_list<std::pair<int, Vector4>> keys) {
        KeyMatrix* k = n->EnsureKeySet();
        for (const auto& [frame, p] : keys) {
            AnimKeyDesc d;
            d.SetValue(p.x, p.y, p.z, p.w);
            ASSERT_TRUE(k->track[track].SetKey(frame, d));
        }
    }
    CObj* node = nullptr;
    CObj* target = nullptr;
};

TEST_F(CameraSetupTest, NodeFlagsChooseTheTransitionAndTheRailMode) {
    const struct {
        uint8_t flags;
        int transType, mode;
        size_t freezes;
    } cases[] = {
        {0x00, 1, 0, 0}, {0x04, 2, 0, 0}, {0x10, 3, 0, 0}, {0x08, 0, 0, 1},  // 0x8 cuts at once
        {0x01, 1, 2, 0}, {0x02, 1, 3, 0},
    };
    for (const auto& c : cases) {
        cam().MoveTo(-1, 0, 0, GameCamera::kBaseElevation, 0, 0, nullptr, nullptr);
        gfx.log.Clear();
        MoveToNode(c.flags, 20);
        EXPECT_EQ(cam().transType, c.transType) << int(c.flags);
        EXPECT_EQ(cam().mode, c.mode) << int(c.flags);
        EXPECT_EQ(gfx.log.Count("FreezeScreen 20"), c.freezes) << int(c.flags);
        const CameraSetup& s = c.transType ? cam().to : cam().cur;
        EXPECT_NEAR(s.distance, std::sqrt(200.0f), 1e-3f);
        EXPECT_NEAR(s.pitch, kSetupPi / 4, 1e-4f);
        EXPECT_NEAR(s.yaw, 0.0f, 1e-4f);
        EXPECT_NEAR(s.perspective, 50 * 0.0174533f, 1e-4f);
    }
}

TEST_F(CameraSetupTest, UnknownCameraReturnsToTheDefaultAtOnce) {
    MoveToNode(0, 0);
    cam().MoveTo(-1, 0.0f, 0.0f, GameCamera::kBaseElevation, 0.0f, 0, nullptr, nullptr);
    EXPECT_EQ(cam().transType, 0);
    EXPECT_EQ(cam().mode, 0);
    EXPECT_EQ(cam().cur.cameraNode, nullptr);
    EXPECT_FLOAT_EQ(cam().cur.distance, 14.0f);
    EXPECT_FLOAT_EQ(cam().cur.pitch, 0.40492f);
    EXPECT_FLOAT_EQ(cam().cur.perspective, 0.69813f);
}

TEST_F(CameraSetupTest, NodesWithoutClipPlanesUseTheDefaults) {
    cam().defaultNear = 1.0f;
    cam().defaultFar = 600.0f;
    MoveToNode(0, 0);
    EXPECT_FLOAT_EQ(cam().cur.nearClip, 1.0f);
    EXPECT_FLOAT_EQ(cam().cur.farClip, 600.0f);
    node->m_camnear = 2.5f;
    node->m_camfar = 900.0f;
    MoveToNode(0, 0);
    EXPECT_FLOAT_EQ(cam().cur.nearClip, 2.5f);
    EXPECT_FLOAT_EQ(cam().cur.farClip, 900.0f);
}

TEST_F(CameraSetupTest, StepTransitionSwitchesAtHalfItsLength) {
    cam().MoveTo(0, 20.0f, 0.0f, 0.5f, 0.7f, 0, nullptr, nullptr);
    cam().MoveTo(3, 8.0f, 0.0f, 0.5f, 0.7f, 9, nullptr, nullptr);
    for (int frame = 1; frame <= 9; ++frame) {
        cam().StepTransitionCut();
        EXPECT_FLOAT_EQ(cam().cur.distance, frame < 4 ? 20.0f : 8.0f) << frame;
    }
    EXPECT_EQ(cam().transType, 0);
}

TEST_F(CameraSetupTest, YawTransitionTakesTheShortWayRound) {
    cam().MoveTo(0, 14.0f, 3.0f, 0.5f, 0.7f, 0, nullptr, nullptr);
    cam().MoveTo(1, 14.0f, -3.0f, 0.5f, 0.7f, 10, nullptr, nullptr);
    float turned = 0.0f, last = cam().cur.yaw;
    for (int i = 0; i < 10; ++i) {
        cam().StepTransitionLinear();
        turned += std::fabs(WrapPi(cam().cur.yaw - last));
        last = cam().cur.yaw;
        EXPECT_GT(std::fabs(cam().cur.yaw), 2.9f) << i;  // never through zero
    }
    EXPECT_NEAR(turned, 2 * kSetupPi - 6.0f, 1e-3f);
    EXPECT_NEAR(WrapPi(cam().cur.yaw), -3.0f, 1e-4f);
}

TEST_F(CameraSetupTest, RailTimeIsTheFrameNearestTheFollowPoint) {
    const struct {
        Vector4 point;
        float frame;
    } cases[] = {
        {Vector4(0, -4, 0), 0.0f},  {Vector4(3, 2, 0), 9.0f}, {Vector4(10, 1, 0), 33.0f},
        {Vector4(10, 7, 0), 51.0f}, {Vector4(10, 30, 0), 60.0f},  // beyond the last key
    };
    Keys(target, 0, {{0, Vector4(0, 0, 0)}, {30, Vector4(10, 0, 0)}, {60, Vector4(10, 10, 0)}});
    for (const auto& c : cases) {
        cam().mode = 3;
        cam().viewTarget = c.point;
        cam().leadOffset = cam().rideOffset = Vector4();
        EXPECT_NEAR(cam().FindRailTime(node, target), c.frame, 1e-3f) << c.point.x << " " << c.point.y;
    }
    // A track of one key has no segment.
    target->m_keymat->track[0].count = 1;
    EXPECT_EQ(cam().FindRailTime(node, target), 0.0f);
}

TEST_F(CameraSetupTest, SaveRecordKeepsTheTransitionsGoalAndFindsNodesByName) {
    cam().MoveTo(0, 20.0f, 0.0f, 0.5f, 0.7f, 0, nullptr, nullptr);
    MoveToNode(0x04, 20);  // a running transition toward the node's view
    cam().heightShift = 1.25f;
    uint8_t r[GameCamera::kSaveRecordSize];
    cam().WriteSaveRecord(r);
    float f[6];
    std::memcpy(f, r + 36, sizeof f);
    EXPECT_NEAR(f[0], std::sqrt(200.0f), 1e-3f);
    EXPECT_FLOAT_EQ(f[3], 50 * 0.0174533f);
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 72), "cam");
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 136), "cam.Target");
    int32_t style;
    std::memcpy(&style, r + 68, 4);
    EXPECT_EQ(style, -1);

    const struct {
        const char* name;  // null: both names fill their 64 bytes without a terminator
        bool found;
    } cases[] = {{"cam", true}, {"", false}, {"nothing", false}, {nullptr, false}};
    for (const auto& c : cases) {
        // Exactly the record's size, so that a read past a name's field is caught.
        std::vector<uint8_t> copy(r, r + GameCamera::kSaveRecordSize);
        if (c.name) {
            std::memset(copy.data() + 72, 0, 64);
            std::memcpy(copy.data() + 72, c.name, std::strlen(c.name));
        } else {
            std::memset(copy.data() + 72, 'c', 128);
        }
        cam().RestoreSaveRecord(copy.data());
        EXPECT_EQ(cam().cur.cameraNode, c.found ? node : nullptr) << (c.name ? c.name : "(unterminated)");
        EXPECT_EQ(cam().transType, 0);
        EXPECT_EQ(cam().mode, 0);
    }
}

TEST_F(CameraSetupTest, SavedViewRestoresTheSetupAndTheLookPoint) {
    cam().MoveTo(0, 9.0f, 1.0f, 0.3f, 0.6f, 0, nullptr, nullptr);
    cam().cur.nearClip = 0.5f;
    cam().viewTarget = Vector4(4, 5, 6);
    SavedCameraSetup saved;
    cam().SaveState(saved);
    cam().MoveTo(0, 20.0f, 0.0f, 0.5f, 0.7f, 0, nullptr, nullptr);
    cam().viewTarget = Vector4();
    cam().RestoreState(0, 0, saved);
    EXPECT_FLOAT_EQ(cam().cur.distance, 9.0f);
    EXPECT_FLOAT_EQ(cam().cur.yaw, 1.0f);
    EXPECT_FLOAT_EQ(cam().cur.nearClip, 1.0f);  // never below 1
    EXPECT_FLOAT_EQ(cam().viewTarget.y, 5.0f);
    EXPECT_FLOAT_EQ(cam().followPoint.z, 6.0f);
    EXPECT_FLOAT_EQ(cam().lastLook.x, 4.0f);
}

}  // namespace

namespace {

TEST_F(CameraSetupTest, RailFollowsTheTargetsPathAndEasesTheSetup) {
    // The path runs along +x; the camera keeps 10 behind and 5 above it.
    Keys(target, 0, {{0, Vector4(0, 0, 0)}, {60, Vector4(10, 0, 0)}});
    Keys(node, 0, {{0, Vector4(0, -10, 5)}, {60, Vector4(0, -10, 5)}});
    Vector4 walker(5, 0, -1);
    cam().followTarget = &walker;
    MoveToNode(0x01, 0);
    ASSERT_EQ(cam().mode, 2);
    EXPECT_NEAR(cam().followPoint.x, 5.0f, 1e-4f);  // the point of the path at the walker
    walker.x = 8.0f;
    cam().StepRail(0);
    EXPECT_NEAR(cam().followPoint.x, 0.6f * 8.0f + 0.4f * 5.0f, 1e-4f);
    EXPECT_NEAR(cam().cur.distance, 0.4f * std::sqrt(200.0f) + 0.6f * std::sqrt(125.0f), 1e-3f);
    EXPECT_NEAR(node->m_camheight, 0.6f, 1e-4f);  // toward the flat height curve of 1
    // A rail whose nodes are gone falls back to the follow camera.
    cam().cur.targetNode = nullptr;
    cam().StepRail(0);
    EXPECT_EQ(cam().mode, 0);
    EXPECT_FLOAT_EQ(cam().cur.distance, 14.0f);
}

TEST_F(CameraSetupTest, ObserverResetCentresOnTheLeaderAndKeepsTheFrozenFlag) {
    actortest::RecordingChar leader;
    leader.Position() = Vector4(3, 4, 0, 1);
    game.leader = &leader;
    game.fieldFlags = 0x004;
    cam().lookAt = Vector4(50, 50, 0);
    cam().ResetObserver(0);
    EXPECT_EQ(cam().focusActor, &leader);
    EXPECT_NEAR(cam().lookAt.x, 3.0f, 1e-3f);
    // The follow point stands one unit (the party scale) back toward the eye.
    EXPECT_NEAR(cam().lookAt.y, 4.0f - std::cos(0.40492f), 1e-3f);
    EXPECT_NEAR(cam().lastLook.x, cam().lookAt.x, 1e-6f);
    EXPECT_EQ(game.fieldFlags & 0x004, 0x004u);
    game.leader = nullptr;
}

}  // namespace
