// Warp points (the heal cooldown, the discovered set, the checkpoint
// request) and memory points (lighting and the zap layers).
#include <gtest/gtest.h>

#include "../actor/fakeworld.h"
#include "field/objects/memorypt.h"
#include "field/objects/warppt.h"
#include "field/frameservices.h"
#include "field/ui/automap.h"

namespace {

using namespace actortest;

class WarpPoints : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        leader = new RecordingChar(nullptr, 1);
        leader->hp = leader->maxHp = 100.0f;
        game.tables.party[0].actor = leader;
        game.leader = leader;
        point = new CWarpPt;
        point->kind = 0x48;
        point->Init();
        point->warpNumber = 3;
    }
    void TearDown() override {
        game.tables.party[0].actor = nullptr;
        gm.SetFlag(401, 0);
        gm.SetFlag(437, 0);
        gm.SetFlag(532, 0);
        gm.SetFlag(533, 0);
        ActorTest::TearDown();
    }
    // The point's first step has run: its box is where it stands.
    void Ready() {
        point->firstStep = 0;
        point->boxMin = Vector4(-2.5f, -2.5f, -2.5f);
        point->boxMax = Vector4(2.5f, 2.5f, 2.5f);
    }
    int Heals() {
        const int n = static_cast<int>(gm.log.Count("AddAttack"));
        gm.log.Clear();
        return n;
    }
    RecordingChar* leader = nullptr;
    CWarpPt* point = nullptr;
};

TEST_F(WarpPoints, HealsAtOnceThenHoldsTheCooldownAtOneUntilSomebodyIsHurt) {
    Ready();
    point->Activate(0);
    EXPECT_EQ(Heals(), 1);
    EXPECT_EQ(point->healCooldown, 60);
    EXPECT_EQ(gm.TestBit(3), 1);  // registered
    EXPECT_EQ(gm.GetFlag(437), 1);
    for (int i = 0; i < 100; ++i) point->Activate(0);
    EXPECT_EQ(point->healCooldown, 1);
    EXPECT_EQ(Heals(), 0);
    leader->hp = 40.0f;
    point->Activate(0);
    EXPECT_EQ(Heals(), 1);
    EXPECT_EQ(leader->hp, leader->maxHp);
    EXPECT_EQ(point->healCooldown, 60);
}

// A map that sits off the area's minimap (flags 532 and 533) moves the
// point's marker by its offsets, on the minimap and in the world position.
TEST_F(WarpPoints, TheMarkerAddsTheMapOffsets) {
    gm.SetFlag(532, 100);
    gm.SetFlag(533, -50);
    point->Position() = Vector4(10.4f, 20.6f, 0.0f);
    ASSERT_EQ(point->IsMarkerPending(), 1);
    point->AddMapMarker();
    EXPECT_EQ(point->IsMarkerPending(), 0);
    MapMarker m;
    bool found = false;
    for (int n = 0; n < AutoMap::kMarkerCount && !found; ++n)
        found = AutoMap::GetMarker(n, &m) && m.kind == 12;
    ASSERT_TRUE(found);
    EXPECT_EQ(m.value & 0xFFFFFFu, 3u);
    // (110.4, -29.4): u = 110.4 / 2300 + 0.5, v = 0.5 + 29.4 / 1300 of 736 x
    // 416 gives (403, 217); the marker table then moves it by a third of the
    // shift, as it does every marker (+33, +16).
    EXPECT_EQ(m.mapX, 403 + 33);
    EXPECT_EQ(m.mapY, 217 + 16);
    EXPECT_FLOAT_EQ(m.worldX, 110.0f);
    EXPECT_FLOAT_EQ(m.worldY, -29.0f);
}

// The heal also clears the overhead countdown of a member on the field and
// the ailments recorded for a character off it, whose HP is filled.
TEST_F(WarpPoints, TheHealClearsCountdownsAndRecordedAilments) {
    Ready();
    leader->countdownWord = 120;
    gm.storedStatus[4].level = 3;
    gm.storedStatus[4].maxHp = 80.0f;
    gm.storedStatus[4].hp = 5.0f;
    gm.charData[4].conditionTimers[0] = 300.0f;  // poisoned
    gm.charData[4].conditionTimers[6] = 50.0f;   // cursed
    point->Activate(0);
    EXPECT_EQ(leader->countdownWord, 0);
    EXPECT_EQ(gm.storedStatus[4].hp, gm.GetPartyStatus(4, 1));
    for (float t : gm.charData[4].conditionTimers) EXPECT_EQ(t, 0.0f);
    gm.storedStatus[4] = StatusBlock{};
}

TEST_F(WarpPoints, LeavingForSixtyStepsResetsTheCooldown) {
    Ready();
    point->Activate(0);
    Heals();
    leader->SetPos(10.0f, 0.0f, 0.0f);
    for (int i = 0; i < 59; ++i) point->Activate(0);
    EXPECT_EQ(point->healCooldown, 1);
    point->Activate(0);
    leader->SetPos(2.5f, -2.5f, 0.0f);  // the box is inclusive
    point->Activate(0);
    EXPECT_EQ(Heals(), 1);
}

TEST_F(WarpPoints, NothingBeforeTheFirstStepOrWhileAnEventHoldsTheField) {
    point->Activate(0);  // first step not run yet
    Ready();
    game.fieldFlags = 0x1;
    point->Activate(0);
    EXPECT_EQ(Heals(), 0);
    EXPECT_EQ(gm.TestBit(3), 0);
    // After a warp the point is activated by force.
    ActivateWarpPointNear(Vector4(9.0f, -9.0f, 0.0f), 10.0f);
    EXPECT_EQ(gm.TestBit(3), 1);
    EXPECT_EQ(point->healCooldown, 60);
    EXPECT_EQ(Heals(), 0);  // no heal effect while the field is held
    game.fieldFlags = 0;
}

class MemoryPoints : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&world);  // on a floor: the point stays where it stands
        world.AddFloor(0.0f);
        leader = new RecordingChar(nullptr, 1);
        game.leader = leader;
        point = new CMemoryPt;
        point->kind = 0x8;
        point->Init();
        CMemoryPt::SetParam(point, 8.0f);
        CMemoryPt::LoadPictures(point, "memory/none");  // no ".": nothing loaded
    }
    void StepAt(float x) {
        leader->SetPos(x, 0.0f, 0.0f);
        point->Update(0, 0, 1);
    }
    const ZapLayer& Pictures() { return world.screenFx.zap.layer2; }
    FakeWorld world;
    RecordingChar* leader = nullptr;
    CMemoryPt* point = nullptr;
};

TEST_F(MemoryPoints, ZapsFromTheRadiusAndLightsWithinFive) {
    StepAt(8.5f);
    EXPECT_EQ(Pictures().lifetime, 0);
    StepAt(7.5f);  // just in: a full flash without a picture
    EXPECT_EQ(Pictures().lifetime, 10);
    EXPECT_EQ(Pictures().strength, 1.0f);
    EXPECT_EQ(Pictures().flashImage, -1);
    EXPECT_GT(world.screenFx.zap.layer1.strength, 0.0f);
    EXPECT_EQ(point->discovered, 0);
    for (int i = 0; i < 10; ++i) StepAt(7.5f);
    EXPECT_EQ(Pictures().lifetime, 2);  // staying inside: weak short layers
    EXPECT_LT(Pictures().strength, 0.2f);
    StepAt(5.5f);
    EXPECT_EQ(point->discovered, 0);
    StepAt(4.9f);
    EXPECT_EQ(point->discovered, 1);
    for (int i = 0; i < 10; ++i) StepAt(20.0f);
    EXPECT_EQ(point->discovered, 1);  // lit for good
    EXPECT_EQ(point->brightness, 1.0f);
    EXPECT_EQ(point->inside, 0);
}

// The draw shows the brightness as an added glow: none while dark, all of
// it once lit, rising by steps; a colour someone else added stays under it.
TEST_F(MemoryPoints, GlowsByItsBrightnessOverTheColourOthersAdd) {
    point->thirdColor = Vector4(0.1f, 0.0f, 0.0f, 0.0f);
    StepAt(7.5f);
    EXPECT_EQ(point->thirdColor.x, 0.1f);
    EXPECT_EQ(point->thirdColor.z, 0.0f);
    StepAt(4.0f);  // lit: one step of 0.1
    EXPECT_NEAR(point->thirdColor.x, 0.1f + 0.1f * CMemoryPt::kGlow[0], 1e-5f);
    for (int i = 0; i < 12; ++i) StepAt(20.0f);
    EXPECT_EQ(point->brightness, 1.0f);
    EXPECT_NEAR(point->thirdColor.x, 0.1f + CMemoryPt::kGlow[0], 1e-5f);
    EXPECT_NEAR(point->thirdColor.y, CMemoryPt::kGlow[1], 1e-5f);
    EXPECT_NEAR(point->thirdColor.z, CMemoryPt::kGlow[2], 1e-5f);
}

}  // namespace
