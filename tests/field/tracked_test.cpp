// The tracked actors behind the enemy HP gauges and the lock-on search:
// adding and replacing the farthest, rows closing up, the gauge's shown
// ratio, the leave rules with and without a boss, the scan of every seventh
// actor; and the touches on objects and on the fixed field buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../actor/actor_support.h"
#include "actor/charatari.h"
#include "actor/player.h"
#include "field/frameservices.h"
#include "field/registry.h"
#include "field/tracked.h"
#include "fixtures/character_model.h"

namespace {

using namespace actortest;

class Tracked : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        set = game.objSets.CreateObjectSet("mon", "slime");
        leader = Member(0, Vector4(0, 0, 0, 0));
        game.leader = leader;
    }
    CCharMgr* Member(int slot, const Vector4& at) {
        auto* c = new CPlayer;
        c->kind = 1;
        c->hp = c->maxHp = 100.0f;
        c->SetPosVec(at);
        game.tables.party[slot].actor = c;
        gm.activeSlots[slot] = slot;
        return c;
    }
    CCharMgr* Monster(const Vector4& at, float hp = 100.0f) {
        auto* c = new CCharMgr;
        c->kind = 4;
        c->maxHp = 100.0f;
        c->hp = hp;
        c->objSetId = set;
        c->SetPosVec(at);
        c->modelRoot = fixtures::SphereTargetModel();
        c->BuildHitList(0x11);
        return c;
    }
    TrackedActorTable& T() { return gm.trackedActors; }
    void Steps(int n, int scan = 1) {
        for (int i = 0; i < n; ++i) {
            ++game.stepCounter;
            T().Update(gm, scan);
        }
    }
    int set = -1;
    CCharMgr* leader = nullptr;
};

TEST_F(Tracked, The33rdMonsterReplacesTheFarthestOnlyWhenCloser) {
    std::vector<CCharMgr*> m;
    for (int i = 0; i < 32; ++i) {
        m.push_back(Monster(Vector4(1, 0, 0, 0)));
        // Entry 5 is the farthest.
        EXPECT_EQ(T().Add(m.back(), i == 5 ? 100.0f : 10.0f + i, nullptr), i);
    }
    EXPECT_EQ(T().Add(m[3], 1.0f, nullptr), -1);  // already tracked
    T().highlight = 5;
    CCharMgr* far = Monster(Vector4(9, 0, 0, 0));
    EXPECT_EQ(T().Add(far, 110.0f, nullptr), -1);  // farther than every entry
    CCharMgr* near = Monster(Vector4(2, 0, 0, 0));
    ASSERT_EQ(T().Add(near, 50.0f, nullptr), 5);
    EXPECT_EQ(T().entries[5].actor, near);
    EXPECT_EQ(T().highlight, -1);
    // Rows behind the replaced one close up; the newcomer goes last.
    EXPECT_EQ(T().entries[4].row, 4);
    EXPECT_EQ(T().entries[4].rowOffset, 0);
    EXPECT_EQ(T().entries[6].row, 5);
    EXPECT_EQ(T().entries[6].rowOffset, -17);
    EXPECT_EQ(T().entries[5].row, 31);
    EXPECT_EQ(T().entries[5].slide, 5);
    EXPECT_FLOAT_EQ(T().entries[5].shown, 1.0f);

    CCharMgr* noSet = Monster(Vector4(1, 0, 0, 0));
    noSet->objSetId = -1;
    T().Reset();
    EXPECT_EQ(T().Add(noSet, 1.0f, nullptr), -1);
    noSet->objSetId = set + 1;  // a set that holds nothing
    EXPECT_EQ(T().Add(noSet, 1.0f, nullptr), -1);
}

TEST_F(Tracked, AFreedRowLetsTheRowsBelowCloseUpOverFiveSteps) {
    CCharMgr* m[4];
    for (int i = 0; i < 4; ++i) {
        m[i] = Monster(Vector4(2.0f + i, 0, 0, 0));
        ASSERT_EQ(T().Add(m[i], 4.0f, nullptr), i);
    }
    T().entries[1].away = 121;  // about to go
    m[1]->SetPosVec(Vector4(50, 0, 0, 0));  // and not found again by the scan
    Steps(1);
    EXPECT_EQ(T().entries[1].state, -1);
    EXPECT_EQ(T().entries[0].row, 0);
    EXPECT_EQ(T().entries[2].row, 1);
    EXPECT_EQ(T().entries[3].row, 2);
    const int expected[] = {-13, -9, -5, -1, 0};
    for (int s = 0; s < 5; ++s) {
        if (s) Steps(1);
        EXPECT_EQ(T().entries[2].rowOffset, expected[s]) << "step " << s;
        EXPECT_EQ(T().entries[3].rowOffset, expected[s]) << "step " << s;
    }
    // Iteration in row order.
    TrackedEntry* e = T().NextEntry(nullptr);
    std::vector<CCharMgr*> order;
    for (; e; e = T().NextEntry(e)) order.push_back(e->actor);
    EXPECT_EQ(order, (std::vector<CCharMgr*>{m[0], m[2], m[3]}));
}

TEST_F(Tracked, ShownRatioFallsByTwoHundredthsAndJumpsUpAtOnce) {
    CCharMgr* m = Monster(Vector4(2, 0, 0, 0));
    ASSERT_EQ(T().Add(m, 4.0f, nullptr), 0);
    TrackedEntry& e = T().entries[0];
    m->hp = 50.0f;
    Steps(1);
    EXPECT_NEAR(e.shown, 0.98f, 1e-5);
    Steps(23);
    EXPECT_NEAR(e.shown, 0.52f, 1e-4);
    Steps(3);
    EXPECT_FLOAT_EQ(e.shown, 0.5f);  // never below the real fraction
    m->hp = 80.0f;
    Steps(1);
    EXPECT_FLOAT_EQ(e.shown, 0.8f);
    EXPECT_EQ(e.away, 0);
}

TEST_F(Tracked, HighlightLastsWhileTheHpKeepsChanging) {
    CCharMgr* m = Monster(Vector4(2, 0, 0, 0));
    ASSERT_EQ(T().Add(m, 4.0f, nullptr), 0);
    T().Highlight(m, nullptr);
    EXPECT_EQ(T().highlight, 0);
    Steps(200);
    m->hp = 90.0f;  // a change renews it
    Steps(1);
    EXPECT_EQ(T().highlightTimer, 300);
    Steps(299);
    EXPECT_EQ(T().highlight, 0);
    Steps(1);
    EXPECT_EQ(T().highlight, -1);
    T().Highlight(Monster(Vector4(3, 0, 0, 0)), nullptr);  // not tracked: nothing
    EXPECT_EQ(T().highlight, -1);
}

TEST_F(Tracked, LeaversSlideOutAndGoUnlessTheyAreTheBoss) {
    CCharMgr* gone = Monster(Vector4(2, 0, 0, 0));
    CCharMgr* hidden = Monster(Vector4(3, 0, 0, 0));
    CCharMgr* boss = Monster(Vector4(60, 0, 0, 0));
    ASSERT_EQ(T().Add(gone, 4.0f, nullptr), 0);
    ASSERT_EQ(T().Add(hidden, 9.0f, nullptr), 1);
    ASSERT_EQ(T().Add(boss, 3600.0f, nullptr), 2);
    game.currentBoss = boss;
    T().Forget(gone);  // deleted during a boss fight: starts leaving at 75 too
    gone->SetPosVec(Vector4(-100000, 0, 0, 0));  // and out of the scan's reach
    {
        HitListReadGuard lock;
        ClearHitEntryFlags(hidden, ATA_ON);  // not hittable during a boss fight: starts at 75
    }
    game.stepCounter = 100;  // no distance check of these entries for a while
    Steps(1);
    EXPECT_EQ(T().entries[0].away, 75);
    EXPECT_EQ(T().entries[1].away, 75);
    Steps(45);
    EXPECT_EQ(T().entries[1].away, 120);
    EXPECT_EQ(T().entries[1].slide, (119 - 90) * 75 / 30 - 54);
    Steps(1);
    EXPECT_EQ(T().entries[1].slide, 21);  // fully out
    Steps(1);
    EXPECT_EQ(T().entries[0].state, -1);
    EXPECT_EQ(T().entries[1].state, -1);
    // The boss, far away, never starts leaving while its HP lasts.
    Steps(200);
    EXPECT_EQ(T().entries[2].state, 1);
    EXPECT_EQ(T().entries[2].away, 0);
    EXPECT_EQ(T().entries[2].row, 0);
}

TEST_F(Tracked, AMonsterFarFromThePartyStartsLeavingAndComesBack) {
    CCharMgr* m = Monster(Vector4(2, 0, 0, 0));
    ASSERT_EQ(T().Add(m, 4.0f, nullptr), 0);
    game.stepCounter = 31;  // the next step checks entry 0's distance
    m->SetPosVec(Vector4(20, 0, 0, 0));
    Steps(1);
    EXPECT_EQ(T().entries[0].away, 1);
    EXPECT_FLOAT_EQ(T().entries[0].distance, 400.0f);
    m->SetPosVec(Vector4(3, 0, 0, 0));
    Steps(32);
    EXPECT_EQ(T().entries[0].away, 0);
    EXPECT_EQ(T().entries[0].state, 1);
}

TEST_F(Tracked, TheScanAddsEverySeventhMonsterInsideAMembersBox) {
    // Pool index 0 is the leader; 1..14 monsters.
    std::vector<CCharMgr*> m;
    for (int i = 1; i <= 14; ++i) m.push_back(Monster(Vector4(static_cast<float>(i % 4) * 4.0f, 0, 0, 0)));
    m[6]->hp = 0.0f;  // index 7: dead
    game.stepCounter = 0;
    T().Update(gm, 1);  // frame 0: indices 0, 7, 14
    EXPECT_EQ(T().FindNth(m[6], 0, 0), nullptr);
    ASSERT_NE(T().FindNth(m[13], 0, 0), nullptr);  // index 14 at x = 8: squared 64
    EXPECT_FLOAT_EQ(T().FindNth(m[13], 0, 0)->distance, 64.0f);
    EXPECT_EQ(T().FindNth(m[9], 0, 0), nullptr);
    game.stepCounter = 3;
    T().Update(gm, 1);  // indices 3, 10
    EXPECT_EQ(T().FindNth(m[2], 0, 0), nullptr);  // x = 12: in the box, but 144 is not below the limit
    EXPECT_NE(T().FindNth(m[9], 0, 0), nullptr);  // x = 8
}

TEST_F(Tracked, TouchingAMonsterLocksOnUnlessGuardedOrDown) {
    CCharMgr* m = Monster(Vector4(2, 0, 0, 0));
    m->arrangeId = 100;
    EXPECT_EQ(TouchRegionObject(2100), m);
    struct Case {
        uint8_t guard;
        float hp;
        uint8_t hitEnabled;
        uint32_t fieldFlags;
        bool locks;
    } cases[] = {
        {0, 50.0f, 1, 0, true},
        {1, 50.0f, 1, 0, false},
        {0, 0.5f, 1, 0, false},
        {0, 50.0f, 0, 0, false},
        {0, 50.0f, 1, 0x400, false},
    };
    for (const Case& c : cases) {
        gm.lockOnTarget = nullptr;
        m->lockGuard = c.guard, m->hp = c.hp, m->hitEnabled = c.hitEnabled;
        game.fieldFlags = c.fieldFlags;
        gm.SelectTouchTarget(2100, TouchRegionObject(2100), 2, 3, 0);
        EXPECT_EQ(gm.lockOnTarget == m, c.locks) << int(c.guard) << " " << c.hp << " " << c.fieldFlags;
    }
    game.fieldFlags = 0;
    gm.lockOnTarget = m;
    gm.SelectTouchTarget(6507, nullptr, 2, 1, 0);  // pressed only
    EXPECT_EQ(gm.lockOnTarget, m);
    gm.SelectTouchTarget(6507, nullptr, 2, 3, 0);
    EXPECT_EQ(gm.lockOnTarget, nullptr);
}

TEST_F(Tracked, TouchingACoinSendsTheOtherMembersToCollectIt) {
    auto* second = static_cast<CPlayer*>(Member(1, Vector4(1, 0, 0, 0)));
    auto* coin = new CArrangeBase;
    coin->kind = 0x10000;
    coin->arrangeId = 7;
    gm.SelectTouchTarget(2007, TouchRegionObject(2007), 2, 3, 0);
    EXPECT_EQ(second->pickupTarget, coin);
    EXPECT_EQ(second->aiMode, 11);
    EXPECT_EQ(static_cast<CPlayer*>(leader)->aiMode, 0);  // the leader stays
}

TEST_F(Tracked, MenuButtonsSetTheirRequestsOnReleaseAndOnly6502StaysDown) {
    struct Case {
        int id, kind, value;
        int down[3];
        int requests[4];  // open menu, map view, item menu first and second kind
    } cases[] = {
        {6501, 1, 0, {0, 0, 0}, {0, 0, 0, 0}},  // touched: its flag stays 0
        {6502, 1, 0, {0, 1, 0}, {0, 0, 0, 0}},
        {6503, 1, 0, {0, 0, 0}, {0, 0, 0, 0}},
        {6501, 3, 0, {0, 0, 0}, {0, 0, 1, 0}},
        {6502, 3, 0, {0, 0, 0}, {1, 0, 0, 0}},
        {6503, 3, 0, {0, 0, 0}, {0, 0, 0, 1}},
        {6502, 1, 5, {0, 0, 0}, {0, 0, 0, 0}},  // a value cancels without a request
        {6504, 1, 0, {0, 0, 0}, {0, 0, 0, 0}},
        {6504, 3, 0, {0, 0, 0}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        for (int& d : gm.menuTouchDown) d = 0;
        for (int& r : gm.touchRequests) r = 0;
        gm.menuTouchDown[1] = c.id == 6502 && c.value ? 1 : 0;
        gm.SelectTouchTarget(c.id, nullptr, 2, c.kind, c.value);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(gm.menuTouchDown[k], c.down[k]) << c.id << " kind " << c.kind;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(gm.touchRequests[k], c.requests[k]) << c.id << " kind " << c.kind;
    }
}

TEST_F(Tracked, ZoomSliderAndResetSetTheCameraZoom) {
    const struct {
        float x, zoom;
    } cases[] = {{368, 0.0f}, {592, 1.0f}, {632, 1.5f}, {700, 2.0f}, {300, 0.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(ZoomSliderValue(c.x), c.zoom) << c.x;
        touch.dragPos[0] = c.x / 2.0f;
        touch.lastPinchTime = 0xFFFFFFFFu;
        gm.SelectTouchTarget(6506, nullptr, 8, 1, 0);
        GameCamera expected;
        expected.SetZoomLever(c.zoom);
        EXPECT_FLOAT_EQ(gm.camera->zoomLever, expected.zoomLever) << c.x;
        EXPECT_NE(touch.lastPinchTime, 0xFFFFFFFFu);
    }
    gm.SelectTouchTarget(6505, nullptr, 2, 3, 0);
    GameCamera standard;
    standard.ResetZoomLever();
    EXPECT_FLOAT_EQ(gm.camera->zoomLever, standard.zoomLever);
}

TEST_F(Tracked, TheRegistryReadsInUseEntriesAndPartsCountOnTheirOwner) {
    CCharMgr* m = Monster(Vector4(2, 0, 0, 0));
    ASSERT_EQ(T().Add(m, 4.0f, nullptr), 0);
    EXPECT_EQ(TrackedActors::Count(), 32);
    EXPECT_EQ(TrackedActors::At(0), m);
    EXPECT_EQ(TrackedActors::At(1), nullptr);
    TrackedActors::Forget(m);
    EXPECT_EQ(TrackedActors::At(0), nullptr);
    TrackedActors::Update(1);
    EXPECT_EQ(T().entries[0].away, 1);  // no boss: a deleted actor's gauge starts leaving at 1
    EXPECT_FLOAT_EQ(TrackedActors::HpFraction(nullptr), 0.0f);
    m->hp = 0.5f;
    EXPECT_FLOAT_EQ(TrackedActors::HpFraction(m), 0.0f);  // below 1 HP
    m->hp = 25.0f;
    EXPECT_FLOAT_EQ(TrackedActors::HpFraction(m), 0.25f);
}

}  // namespace
