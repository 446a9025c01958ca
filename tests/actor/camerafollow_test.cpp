// The leader's camera follow: the follow height, the zoom bounds with and
// without a lock target, the move blend and the pitch offset.
#include <gtest/gtest.h>

#include <cmath>

#include "actor/player.h"
#include "actor_support.h"

using namespace actortest;

namespace {

class CameraFollowTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        leader = new CPlayer();
        leader->kind = 1;
        game.leader = leader;
    }
    GameCamera& cam() { return *gm.camera; }
    // Style -1 is the configured "none"; 0..2 come from the camera's style word.
    void SetStyle(int style) {
        cam().styleWord = style >= 0 ? static_cast<uint8_t>(style) : 255;
        game.cameraStyleOption = static_cast<int8_t>(style);
    }
    CPlayer* leader = nullptr;
};

TEST_F(CameraFollowTest, FollowHeightSnapsSmoothsAndLagsInTheAir) {
    CPlayer& p = *leader;
    p.Position().z = 3.0f;
    p.UpdateCameraFollow(1);
    EXPECT_EQ(p.follow.height, 3.0f);
    EXPECT_EQ(p.follow.speed, 0.0f);
    EXPECT_EQ(p.cameraFollow, &p.follow);

    p.onGround = 1;
    p.Position().z = 4.0f;
    p.UpdateCameraFollow(0);
    EXPECT_NEAR(p.follow.height, 3.2f, 1e-5f);

    // In the air near the screen's vertical centre: only v x 0.01, v decays.
    p.onGround = 0;
    p.follow.height = 0.0f;
    p.follow.speed = 2.0f;
    p.Position() = cam().viewTarget;
    p.Position().z += 0.01f;
    p.UpdateCameraFollow(0);
    EXPECT_NEAR(p.follow.height, 0.02f, 1e-5f);
    EXPECT_NEAR(p.follow.speed, 1.8f, 1e-5f);

    // Not the leader: the record only, the camera untouched.
    game.leader = nullptr;
    cam().zoom = 0.3f;
    p.UpdateCameraFollow(0);
    EXPECT_EQ(cam().zoom, 0.3f);
}

TEST_F(CameraFollowTest, LockTargetFarOffScreenNeverZoomsBelowItsFloor) {
    struct Case {
        float base;
        bool boss;
        float zoom;
    } cases[] = {{1.0f, false, 0.78f}, {0.6f, false, 0.78f}, {0.6f, true, 1.0f}, {1.0f, true, 1.0f}};
    auto* foe = new CPlayer();
    foe->kind = 4;
    foe->Position() = Vector4(60.0f, 40.0f, 0.0f);
    SetStyle(-1);  // a current boss turns it to 0: no lock-on floor then
    for (const Case& c : cases) {
        game.currentBoss = c.boss ? foe : nullptr;
        cam().zoomBase = c.base;
        cam().zoom = 1.0f;
        leader->lockTarget = foe;
        leader->UpdateCameraFollow(0);
        EXPECT_NEAR(cam().zoom, c.zoom, 1e-5f) << c.base << " " << c.boss;
    }
    game.currentBoss = nullptr;
    // A target that stopped being a character is dropped.
    leader->lockTarget = foe;
    foe->kind = 0;
    leader->UpdateCameraFollow(0);
    EXPECT_EQ(leader->lockTarget, nullptr);
}

TEST_F(CameraFollowTest, ZoomNeverExceedsOne) {
    struct Case {
        int style;
        float base, start;
    } cases[] = {{0, 0.9f, 0.5f}, {0, 1.2f, 0.5f}, {-1, 0.95f, 0.5f}, {-1, 1.5f, 0.9f}, {0, 0.5f, 0.3f}};
    for (const Case& c : cases) {
        SetStyle(c.style);
        cam().zoomBase = c.base;
        cam().zoom = c.start;
        for (int i = 0; i < 3; ++i) leader->UpdateCameraFollow(0);
        EXPECT_LE(cam().zoom, 1.0f) << c.style << " " << c.base;
        EXPECT_GE(cam().zoom, c.start) << "zooming in only";
    }
    SetStyle(0);
    cam().zoomBase = 0.5f;
    cam().zoom = 0.3f;
    leader->UpdateCameraFollow(0);
    EXPECT_NEAR(cam().zoom, 0.7f, 1e-5f) << "Z x 1.5 kept within Z + 0.05 .. Z + 0.2";
}

TEST_F(CameraFollowTest, PitchOffsetSettlesAtMinusTwoDegreesAtRest) {
    SetStyle(2);
    cam().moveBlend = 0.5f;
    cam().secondOffset = 1.0f;
    for (int i = 0; i < 600; ++i) leader->UpdateCameraFollow(0);
    EXPECT_LT(cam().moveBlend, 0.01f);
    EXPECT_NEAR(cam().pitchOffset, -0.03491f, 1e-3f);
    EXPECT_LT(std::fabs(cam().secondOffset), 0.05f);
    EXPECT_GT(std::fabs(cam().secondOffset), 0.0f) << "the second offset stops decaying";
}

}  // namespace
