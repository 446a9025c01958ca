// Zooms started in the characters' steps on the pass workers beside other
// workers' zooms: the camera keeps its zoom in plain fields, so every start
// takes the camera's lock, as the motion orders' and the hit rewards' do.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "actor/monster/bossb000.h"
#include "field/camera.h"
#include "monster_support.h"
#include "platform/random.h"

namespace actortest {
namespace {

// A camera that keeps the zoom in its own fields, as the view reads them.
class ZoomCamera : public ProjectingCamera {
public:
    void StartZoomFOV(CCharMgr* actor, int steps, float goal, float height) override {
        GameCamera::StartZoomFOV(actor, steps, goal, height);
    }
};

class ArenaBoss : public CMonsB000 {
public:
    ArenaBoss() {
        kind = 4;
        maxHp = hp = 1000.0f;
        typeCode = 0x100081;
        maxSpeed = 0.2f;
        SetPos(kCentre.x, kCentre.y, kCentre.z);
    }
    int RequestAnimeByName(const char*, int, int) override { return 1; }
    int SetAnimeByName(const char*, int, int) override { return 1; }
    int RunOrders(float, float, int) override { return 0; }
};

class ZoomThreads : public MonsterTest {
protected:
    void SetUp() override {
        MonsterTest::SetUp();
        gm.camera = &camera;
    }
    void TearDown() override {
        gm.camera = &gm.projecting;
        MonsterTest::TearDown();
    }
    ZoomCamera camera;
};

// The arena boss plans its heavy charge (lost a fifth of its HP since its
// mark) in its step on one worker while another character's motion order
// zooms on another: the camera keeps one of the two zooms whole.
TEST_F(ZoomThreads, TheArenaBossChargesWhileAnOrderZooms) {
    // A roll below 2,500: the charge's band.
    uint32_t seed = 1;
    for (;; ++seed) {
        plat::SeedRand(seed);
        if (plat::Rand() % 10000 < 2500) break;
    }
    std::atomic<bool> stop{false};
    std::thread order([&] {
        do {
            std::lock_guard<std::mutex> lock(GameCameraLock());
            camera.StartZoomFOV(&leader, 30, 0.8f, 0.5f);
        } while (!stop.load());
    });
    int charges = 0;
    // The last boss lives until the camera is read: a character that goes
    // takes its own zoom with it.
    std::unique_ptr<ArenaBoss> b;
    for (int i = 0; i < 100; ++i) {
        b = std::make_unique<ArenaBoss>();
        b->OnInit();
        leader.SetPos(CMonsB000::kCentre.x, CMonsB000::kCentre.y - 10.0f, CMonsB000::kCentre.z);  // in front
        b->leaderDistSq2 = b->leaderDistSq = 100.0f;
        b->lockTarget = &leader;
        b->hp = 400.0f;
        plat::SeedRand(seed);
        ArrangePassLock pass(*b);
        b->PlanCombo();
        charges += b->lastPlan == 0;
    }
    stop = true;
    order.join();
    EXPECT_EQ(charges, 100);
    {
        std::lock_guard<std::mutex> lock(GameCameraLock());
        const bool charge = camera.zoomLength == 90 && camera.zoomGoal == 1.65f && camera.zoomHeight == 3.0f;
        const bool byOrder = camera.zoomLength == 30 && camera.zoomGoal == 0.8f && camera.zoomHeight == 0.5f;
        EXPECT_TRUE(charge || byOrder) << camera.zoomLength << " " << camera.zoomGoal << " " << camera.zoomHeight;
    }
}

}  // namespace
}  // namespace actortest
