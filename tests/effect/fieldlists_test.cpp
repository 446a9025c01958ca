// The field effect lists: tags, capacities and placement as set up, the
// full-list alert, removal by pointer keeping the order, and a second set-up.
#include <gtest/gtest.h>

#include <cstring>

#include "effect/fieldlists.h"
#include "platform/alert.h"

namespace {

// The records are opaque here: 12 words.
constexpr uint32_t kSize = 48;
// The tests work on seven global lists that the fixture sets up and releases around each test.
// Capacity and mode are checked for all seven, while adding, removing and clearing are tried on
// g_efxConts, which fills up after just 8 records. Records are viewed as plain words, and the
// first word numbers them so that their order can be followed.
int32_t* Words(CEfxCont* record) { return reinterpret_cast<int32_t*>(record); }

class FieldLists : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override { InitFieldEffectLists(); }
    void TearDown() override { ReleaseFieldEffectLists(); }
};

TEST_F(FieldLists, CapacitiesAndPlacement) {
    struct Case {
        int capacity, mode;
    };
    // The order has to match the capacities below, as the two arrays are compared by index.
    const Case got[] = {{g_targetSights.capacity, g_targetSights.mode},   {g_ripples.capacity, g_ripples.mode},
                        {g_hudNotices.capacity, g_hudNotices.mode},       {g_weatherParticles.capacity, g_weatherParticles.mode},
                        {g_gaugeOrbs.capacity, g_gaugeOrbs.mode},         {g_efxConts.capacity, g_efxConts.mode},
                        {g_seConts.capacity, g_seConts.mode}};
    const int capacities[] = {32, 64, 128, 512, 128, 8, 16};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(got[i].capacity, capacities[i]) << i;
        EXPECT_EQ(got[i].mode, 1) << i;  // records from the back of the heap
    }
    ReleaseFieldEffectLists();
    EXPECT_EQ(g_seConts.items, nullptr);
    EXPECT_EQ(g_weatherParticles.capacity, 0);
}

TEST_F(FieldLists, FullListAlertsAndRemovalKeepsTheOrder) {
    CEfxCont* records[8];
    for (int i = 0; i < 8; ++i) {
        records[i] = AddEfxContRecord(kSize);
        ASSERT_NE(records[i], nullptr);
        for (int w = 0; w < 12; ++w) EXPECT_EQ(Words(records[i])[w], 0);  // cleared
        // Leaves no zero behind except the number of record 0, so the last check cannot pass on a
        // reused record that was not cleared.
        for (int w = 0; w < 12; ++w) Words(records[i])[w] = w == 0 ? i : -1;
    }
    plat::AlertSink alerts;
    EXPECT_EQ(AddEfxContRecord(kSize), nullptr);
    EXPECT_EQ(alerts.CountOf("yabeeeeeeeeee\n"), 1u);
    EXPECT_EQ(RemoveEfxContRecord(records[2]), 1);
    EXPECT_EQ(RemoveEfxContRecord(records[2]), 0);  // already gone
    ASSERT_EQ(g_efxConts.count, 7);
    // With record 2 gone the later ones move down: places 0 to 6 hold 0, 1, 3, 4, 5, 6, 7.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Words(g_efxConts.items[i])[0], i < 2 ? i : i + 1);
    EXPECT_EQ(g_efxConts.items[7], nullptr);
    CEfxCont* again = AddEfxContRecord(kSize);  // room again, cleared also where a record was
    ASSERT_NE(again, nullptr);
    for (int w = 0; w < 12; ++w) EXPECT_EQ(Words(again)[w], 0);
}

TEST_F(FieldLists, SecondSetUpAlertsAndStartsEmpty) {
    ASSERT_NE(AddEfxContRecord(kSize), nullptr);
    plat::AlertSink alerts;
    // Set up again with no release in between, which gives one alert for each of the seven lists
    // and drops the record added above.
    InitFieldEffectLists();
    EXPECT_EQ(alerts.CountOf("OKASHI\n"), 7u);
    EXPECT_EQ(g_efxConts.count, 0);
    EXPECT_EQ(g_efxConts.capacity, 8);
}

}  // namespace
