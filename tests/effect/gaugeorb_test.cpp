// Gauge orbs: every orb credits its gauge once on arrival, an orb about to
// overshoot snaps on and is credited at once, many in flight are credited
// without a sprite, clearing credits what still flies, and the purge removes
// only the dead.
#include <gtest/gtest.h>

#include <cmath>

#include "effect/fieldlists.h"
#include "effect/gaugeorb.h"
#include "libmisc/libcpu.h"
#include "platform/random.h"

namespace {

// The tests spawn orbs into the global list g_gaugeOrbs and step it by hand. UpdateGaugeOrbs moves
// the orbs, credits those that arrive and marks them dead with kind -1; PurgeGaugeOrbs then takes
// the dead out. Gauges sums the credits by kind, so a lost or doubled one shows in the totals, and
// it reports both gauges as 0, the value the expected target is computed with.
struct Gauges final : OrbGauges {
    int sp = 0, ex = 0;
    void Credit(int kind) override { (kind == kOrbEX ? ex : sp) += kind == kOrbEX ? kOrbEXValue : kOrbSPValue; }
    int SPValue() override { return 0; }
    int EXValue() override { return 0; }
};

class Orbs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        // A fixed seed makes each run repeat the same random numbers.
        plat::SeedRand(3);
        InitFieldEffectLists();
        view.Identity();
        proj.Identity();
    }
    void TearDown() override { ReleaseFieldEffectLists(); }
    void Spawn(int kind) { SpawnGaugeOrb(gauges, screen, Vector4(0, 0, 0, 1), 0.5f, view, proj, kind); }
    // The list also holds sparks and dead records, so Count() alone would be too high; only kinds
    // 0 and 2 are orbs.
    int Orbs_() const {
        int n = 0;
        for (int i = 0; i < g_gaugeOrbs.Count(); ++i) n += g_gaugeOrbs.items[i]->kind == 0 || g_gaugeOrbs.items[i]->kind == 2;
        return n;
    }
    Gauges gauges;
    ViewportRect screen{0, 0, 480, 272};
    Matrix4 view, proj;
};

TEST_F(Orbs, EachOrbCreditsOnceOnArrival) {
    for (int i = 0; i < 3; ++i) Spawn(kOrbSP);
    Spawn(kOrbEX);
    EXPECT_EQ(Orbs_(), 4);
    EXPECT_EQ(gauges.sp + gauges.ex, 0);
    int steps = 0;
    bool sparks = false;
    while (Orbs_() > 0 && steps < 400) {
        UpdateGaugeOrbs(gauges);
        // Looked at after each update, because sparks may come and go before the last orb lands.
        sparks |= GaugeSparksInFlight() > 0;
        PurgeGaugeOrbs();
        ++steps;
    }
    EXPECT_LT(steps, 400);
    EXPECT_TRUE(sparks);
    EXPECT_EQ(gauges.sp, 3 * kOrbSPValue);
    EXPECT_EQ(gauges.ex, kOrbEXValue);
    for (int i = 0; i < 30; ++i) UpdateGaugeOrbs(gauges), PurgeGaugeOrbs();
    EXPECT_EQ(g_gaugeOrbs.Count(), 0);  // the sparks fade out too
    EXPECT_EQ(gauges.sp, 3 * kOrbSPValue);
}

TEST_F(Orbs, AnOrbThatWouldOvershootSnapsOn) {
    const Vector4 target = GaugeOrbTarget(kOrbSP, 0, 0);
    // Built by hand 8 units left of the target, near enough for a single update to bring it in.
    OrbSprite* s = AddGaugeOrbRecord(sizeof(OrbSprite));
    *s = OrbSprite{Vector4(target.x - 8.0f, target.y, 0, 0), kOrbSP, 4.0f, 1.0f, 0.0f, -1, 10};
    UpdateGaugeOrbs(gauges);
    EXPECT_EQ(gauges.sp, kOrbSPValue);
    // The record may still be read here, since a dead orb stays in the list until the purge.
    EXPECT_EQ(s->kind, -1);
    // The dead orb at index 0 and its three sparks make 4; the purge leaves 3.
    EXPECT_EQ(g_gaugeOrbs.Count(), 4);  // three sparks at the gauge
    EXPECT_FLOAT_EQ(g_gaugeOrbs.items[1]->pv.x, target.x);
    PurgeGaugeOrbs();
    EXPECT_EQ(g_gaugeOrbs.Count(), 3);
}

TEST_F(Orbs, ManyInFlightAreCreditedAtOnce) {
    // Up to nine in flight: every gain makes an orb.
    for (int i = 0; i < 9; ++i) Spawn(kOrbSP);
    // Refreshes the number in flight, which spawning goes by.
    UpdateGaugeOrbs(gauges);
    EXPECT_EQ(GaugeOrbsInFlight(), 9);
    Spawn(kOrbSP);
    EXPECT_EQ(Orbs_(), 10);
    EXPECT_EQ(gauges.sp, 0);
    // None of these may be credited at once: 10 + 11 = 21 orbs is just what the check after the
    // next update asks for.
    for (int i = 0; i < 11; ++i) Spawn(kOrbEX);
    UpdateGaugeOrbs(gauges);
    ASSERT_EQ(GaugeOrbsInFlight(), Orbs_());
    ASSERT_GE(GaugeOrbsInFlight(), 21);
    const int before = g_gaugeOrbs.Count();
    for (int i = 0; i < 5; ++i) Spawn(kOrbEX);
    EXPECT_EQ(g_gaugeOrbs.Count(), before);
    EXPECT_EQ(gauges.ex, 5 * kOrbEXValue);
}

TEST_F(Orbs, ClearingCreditsTheOrbsInFlight) {
    for (int i = 0; i < 3; ++i) Spawn(kOrbSP);
    for (int i = 0; i < 2; ++i) Spawn(kOrbEX);
    UpdateGaugeOrbs(gauges);
    ClearGaugeOrbs(gauges);
    EXPECT_EQ(g_gaugeOrbs.Count(), 0);
    EXPECT_EQ(gauges.sp, 3 * kOrbSPValue);
    EXPECT_EQ(gauges.ex, 2 * kOrbEXValue);
    // A second clear finds no orbs, so the totals must not rise.
    ClearGaugeOrbs(gauges);
    EXPECT_EQ(gauges.sp, 3 * kOrbSPValue);
}

TEST(GaugeOrbTargets, MoveAlongTheGaugeWithItsValue) {
    const Vector4 sp0 = GaugeOrbTarget(kOrbSP, 0, 0), spFull = GaugeOrbTarget(kOrbSP, 10000, 0);
    // The offset is cut towards zero: -0.8387 x 34 = -28.5 becomes -28, which gives x = 413.
    // Rounding down would give 412.
    EXPECT_FLOAT_EQ(sp0.x, 441.0f + std::trunc(-std::sin(0.99484f) * 34.0f));
    EXPECT_FLOAT_EQ(sp0.y, 243.0f + std::trunc(std::cos(0.99484f) * 34.0f));
    EXPECT_FLOAT_EQ(spFull.y, 243.0f - 33.0f);  // near the top of the arc
    const Vector4 ex0 = GaugeOrbTarget(kOrbEX, 0, 0);
    // 0.2588 x 27 = 6.99 is cut to 6, so x is 448, not 449.
    EXPECT_FLOAT_EQ(ex0.x, 442.0f + std::trunc(std::sin(0.2618f) * 27.0f));
}

}  // namespace
