// The map's entry areas and event boxes: both event-box file forms, squared
// cylinder radii, damaged files, the box and cylinder tests, the entering
// latch and the name operations.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "field/map/placement.h"
#include "fixtures/file_layer.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/placement_writer.h"
#include "platform/alert.h"

namespace {

using fixtures::MakeBox;
using fixtures::MakeEntry;

// Fixture for the tests that go through real files. Write puts bytes into the test's directory and
// hands back the path for Load.
class PlacementTest : public filetest::FileLayerTest {
protected:
    // The check is an EXPECT because ASSERT needs a void function. After a failed write the path
    // is still returned, and the test goes on to Load.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(fixtures::WriteFileBytes(dir, name, bytes));
        return Path(name);
    }
    // gtest builds a new fixture object per test, so alert counts start afresh and can be compared
    // exactly.
    plat::AlertSink alerts;
};

TEST_F(PlacementTest, LegacyAndCurrentEventBoxFilesGiveEqualRecords) {
    const std::vector<EvBoxRecord> boxes = {
        MakeBox("cam01@m10", "short", 0, 0, 1, 2, 3, 4, 5, 6, 0.25f),
        MakeBox("pool", "D5", 6, 1, -7, 8, -9, 3, 11, 12, 0.5f, 0),
    };
    EvBox current, legacy;
    ASSERT_EQ(current.Load(Write("a.evb", fixtures::EvbFile(boxes)).c_str()), 1);
    ASSERT_EQ(legacy.Load(Write("b.evb", fixtures::EvbLegacyFile(boxes)).c_str()), 1);
    ASSERT_EQ(current.Count(), 2);
    ASSERT_EQ(legacy.Count(), 2);
    // memcmp also covers the bytes behind each name's terminator, so both loaders must leave the
    // same contents there, not just equal strings.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(std::memcmp(current.GetBox(i), legacy.GetBox(i), sizeof(EvBoxRecord)), 0) << i;
    // The file's radius 3 is kept squared; a box's sizes are not.
    EXPECT_EQ(current.GetBox(1)->size1, 9.0f);
    // Only size1 of a cylinder is squared: 3 becomes 9 while size2 stays 11. Box 0 has shape 0, so
    // its 4 stays 4 and not 16.
    EXPECT_EQ(current.GetBox(1)->size2, 11.0f);
    EXPECT_EQ(current.GetBox(0)->size1, 4.0f);
    EXPECT_EQ(current.GetBox(1)->enabled, 0);
    EXPECT_STREQ(legacy.GetBox(0)->name2, "short");
    EXPECT_EQ(alerts.Count(), 0u);
    // A second name of more than 15 characters loses its tail in the legacy form.
    const std::vector<EvBoxRecord> longName = {MakeBox("n", "0123456789abcdefXYZ", 1, 0, 0, 0, 0, 1, 1, 1)};
    ASSERT_EQ(legacy.Load(Write("c.evb", fixtures::EvbLegacyFile(longName)).c_str()), 1);
    // The name has 19 characters. The first 15 survive, so "f", the 16th, is already gone.
    EXPECT_STREQ(legacy.GetBox(0)->name2, "0123456789abcde");
}

TEST_F(PlacementTest, EntryFileFieldsAndEmptyTables) {
    const std::vector<EntRecord> areas = {
        MakeEntry("gate#M", 1, 2, 3, 4, 5, 6, 0.75f, "m02", 3),
        MakeEntry("inner", 7, 8, 9, 1, 1, 2, 0.0f, "", -1, 0),
    };
    EntBase t;
    ASSERT_EQ(t.Load(Write("m01.ent", fixtures::EntFile(areas)).c_str()), 1);
    ASSERT_EQ(t.Count(), 2);
    // Entry areas come back byte for byte as written; unlike a cylinder's radius, no size is
    // converted on loading.
    EXPECT_EQ(std::memcmp(t.GetEntry(0), &areas[0], sizeof(EntRecord)), 0);
    EXPECT_EQ(std::memcmp(t.GetEntry(1), &areas[1], sizeof(EntRecord)), 0);
    EXPECT_EQ(t.GetEntry(2), nullptr);
    EXPECT_EQ(t.GetEntry(-1), nullptr);
    // The stored flag is normalised: 7 is kept as 1. The return value only tells whether the index
    // exists, so index 2 of a two-area table gives 0.
    EXPECT_EQ(t.SetActive(1, 7), 1);
    EXPECT_EQ(t.GetEntry(1)->active, 1);
    EXPECT_EQ(t.SetActive(2, 1), 0);

    // A count of 0 allocates nothing: the failed allocation's alert, an
    // empty table and a failed load.
    EvBox boxes;
    // The table is filled first so that the count of 0 below shows the old records were dropped by
    // the failed load. t still holds its two areas for the same reason.
    ASSERT_EQ(boxes.Assign(std::vector<EvBoxRecord>{MakeBox("x", "", 0, 0, 0, 0, 0, 1, 1, 1)}.data(), 1), 1);
    EXPECT_EQ(t.Load(Write("e.ent", fixtures::EntFile({})).c_str()), 0);
    EXPECT_EQ(boxes.Load(Write("e.evb", fixtures::EvbFile({})).c_str()), 0);
    EXPECT_EQ(boxes.Load(Write("f.evb", fixtures::EvbLegacyFile({})).c_str()), 0);
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(boxes.Count(), 0);
    // Searching an emptied table must report no hit, even with kind -1, which accepts any kind.
    EXPECT_EQ(t.FindAt(0, 0, 0, 1, 0), -1);
    EXPECT_EQ(boxes.FindAt(Vector4(0, 0, 0), 1, -1, 0), -1);
    EXPECT_EQ(alerts.CountOf("mem tarin : m_pEntry nai\n"), 1u);
    EXPECT_EQ(alerts.CountOf("mem tarin : m_pEvBox nai\n"), 2u);
    // One alert from the entry table and two from the box table, one per file form. The total of 3
    // rules out any further message.
    EXPECT_EQ(alerts.Count(), 3u);
    alerts.Clear();

    // A missing file leaves the table empty without a word.
    ASSERT_EQ(t.Load(Write("again.ent", fixtures::EntFile(areas)).c_str()), 1);
    // The table was refilled just before, so a count of 0 means that a failed open also discards
    // the old areas.
    EXPECT_EQ(t.Load(Path("none.ent").c_str()), 0);
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(alerts.Count(), 0u);
}

// Counts and names of a file are not trusted: a damaged file loads nothing
// and says so; names are cut inside their fields.
TEST_F(PlacementTest, DamagedFilesLoadNothing) {
    const std::vector<EntRecord> areas = {MakeEntry("a", 0, 0, 0, 1, 1, 1, 0), MakeEntry("b", 0, 0, 0, 1, 1, 1, 0)};
    const std::vector<EvBoxRecord> boxes = {MakeBox("a", "", 0, 0, 0, 0, 0, 1, 1, 1)};
    // Takes the bytes by value, so shortening them leaves the caller's vector as it was.
    auto cut = [](std::vector<uint8_t> v, size_t n) {
        v.resize(n);
        return v;
    };
    // The optional second argument of the file writers replaces the stored count while the records
    // stay as given. The count 0x7FFFFFFF would overflow a 32-bit int once multiplied by the
    // record size.
    struct Case {
        const char* what;
        bool ent;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"negative entry count", true, fixtures::EntFile(areas, -2)},
        {"entry count past the block", true, fixtures::EntFile(areas, 3)},
        {"huge entry count", true, fixtures::EntFile(areas, 0x7FFFFFFF)},
        {"entry block cut short", true, cut(fixtures::EntFile(areas), 20)},
        {"entry count without a block", true, fixtures::EntFile({}, 1)},
        {"count cut short", true, {1, 0}},
        {"negative box count", false, fixtures::EvbFile(boxes, -1)},
        {"box count past the block", false, fixtures::EvbFile(boxes, 2)},
        {"legacy count past the block", false, fixtures::EvbLegacyFile(boxes, 2)},
        {"box block cut short", false, cut(fixtures::EvbFile(boxes), 30)},
    };
    int n = 0;
    for (const Case& c : cases) {
        alerts.Clear();
        EntBase ents;
        EvBox evb;
        // Both tables start filled, so the zero count after Load comes from the load itself and
        // not from a table that was empty anyway.
        ASSERT_EQ(ents.Assign(areas.data(), 2), 1);
        ASSERT_EQ(evb.Assign(boxes.data(), 1), 1);
        const std::string path = Write("bad" + std::to_string(n++), c.bytes);
        EXPECT_EQ(c.ent ? ents.Load(path.c_str()) : evb.Load(path.c_str()), 0) << c.what;
        EXPECT_EQ((c.ent ? ents.Count() : evb.Count()), 0) << c.what;
        // At least one alert is required; the exact number is left open because the cases may fail
        // at different steps.
        EXPECT_GE(alerts.Count(), 1u) << c.what;
    }

    // Names filling their fields end inside them.
    EntRecord fullE = MakeEntry("", 0, 0, 0, 1, 1, 1, 0);
    // Fills the whole field and leaves no terminator, so the loader has to place one itself or
    // strlen below would run into the next field.
    std::memset(fullE.name, 'N', sizeof fullE.name);
    std::memset(fullE.destMap, 'M', sizeof fullE.destMap);
    EvBoxRecord fullB = MakeBox("", "", 0, 0, 0, 0, 0, 1, 1, 1);
    std::memset(fullB.name, 'A', sizeof fullB.name);
    std::memset(fullB.name2, 'B', sizeof fullB.name2);
    EntBase ents;
    EvBox evb;
    ASSERT_EQ(ents.Load(Write("full.ent", fixtures::EntFile({fullE})).c_str()), 1);
    ASSERT_EQ(evb.Load(Write("full.evb", fixtures::EvbFile({fullB})).c_str()), 1);
    // The last byte of each field goes to the terminator, which leaves 31 characters of a name and
    // 15 of destMap.
    EXPECT_EQ(std::strlen(ents.GetEntry(0)->name), 31u);
    EXPECT_EQ(std::strlen(ents.GetEntry(0)->destMap), 15u);
    EXPECT_EQ(std::strlen(evb.GetBox(0)->name), 31u);
    EXPECT_EQ(std::strlen(evb.GetBox(0)->name2), 31u);
}

TEST(PlacementShapes, BoxAndCylinderTests) {
    // Box of half-size 2 x 1, height 3, based at (10, 0, 0); cylinder of radius 2.
    const EvBoxRecord box = MakeBox("b", "", 0, 0, 10, 0, 0, 2, 1, 3);
    // After the turn the box reaches 1 along x and 2 along y. So y = 1.9 is inside, while x = 11.5
    // lies 1.5 from the centre and is outside.
    EvBoxRecord turned = box;
    turned.angle = 1.5707964f;  // a quarter turn swaps the half-sizes
    // This record does not pass through a loader, so the test supplies the square itself: 4 for
    // radius 2. At x = 2 the comparison is 4 < 4, which fails; 1.99 gives 3.9601 and passes.
    EvBoxRecord cyl = MakeBox("c", "", 0, 1, 0, 0, 0, 4, 0, 3);  // radius squared
    EvBoxRecord odd = box;
    // Shape 2 is neither box nor cylinder and contains nothing, not even a point above its own
    // base centre.
    odd.shape = 2;
    struct Case {
        const EvBoxRecord* b;
        float x, y, z, margin;
        bool inside;
    } const cases[] = {
        {&box, 12, 1, 0, 0, true},     // on the corner faces
        {&box, 12.01f, 0, 0, 0, false},
        {&box, 12.5f, 0, 0, 0.5f, true},
        {&box, 10, 0, 3.5f, 0.5f, true},  // height + margin
        {&box, 10, 0, 3.6f, 0.5f, false},
        {&box, 10, 0, -0.5f, 0.5f, true},
        {&turned, 10, 1.9f, 0, 0, true},
        {&turned, 11.5f, 0, 0, 0, false},
        {&cyl, 2, 0, 1, 0, false},     // exactly at the radius
        {&cyl, 1.99f, 0, 1, 0, true},
        {&cyl, 2.1f, 0, 1, 1.0f, false},  // the margin does not widen it
        {&cyl, 0, 0, 3.9f, 1.0f, true},   // but raises its top
        {&odd, 10, 0, 1, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvBoxContains(*c.b, c.x, c.y, c.z, c.margin), c.inside)
            << c.b->shape << " " << c.x << " " << c.y << " " << c.z << " " << c.margin;

    const EntRecord e = MakeEntry("e", 0, 0, 0, 1, 1, 2, 0);
    // The two margins are separate: 0.25 widens the half-size 1 to 1.25, and 0.5 stretches the
    // height range 0..2 to -0.5..2.5. Edges count as inside, and these values are exact in binary,
    // so rounding cannot blur the check.
    EXPECT_TRUE(EntContains(e, 1.25f, 0, -0.5f, 0.25f, 0.5f));
    EXPECT_FALSE(EntContains(e, 1.25f, 0, -0.75f, 0.25f, 0.5f));
    EXPECT_TRUE(EntContains(e, 0, 0, 2.5f, 0.25f, 0.5f));
}

// Fixture for queries on records assigned directly, without files. A cylinder's size1 must
// therefore be given already squared.
class EvBoxQueries : public ::testing::Test {
protected:
    static void SetUpTestSuite() { filetest::StartFileLayer(); }
    void Use(const std::vector<EvBoxRecord>& records) {
        // A failed ASSERT leaves only this helper; the calling test would still carry on.
        ASSERT_EQ(t.Assign(records.data(), static_cast<int>(records.size())), 1);
    }
    EvBox t;
};

TEST_F(EvBoxQueries, FindAtByKind) {
    Use({MakeBox("w", "", 6, 0, 0, 0, 0, 5, 5, 5),           // other kind
         MakeBox("off", "", 12, 0, 0, 0, 0, 5, 5, 5, 0, 0),  // disabled
         MakeBox("small", "", 12, 1, 0, 0, 0, 25, 0, 5),     // cylinder of radius 5
         MakeBox("box12", "", 12, 0, 0, 0, 0, 5, 5, 5)});
    const Vector4 p(1, 1, 1);
    // The last argument is the index where the search starts. Box 0 has another kind and box 1 is
    // disabled, so the cylinder at 2 is the first hit; passing 3 continues behind it.
    EXPECT_EQ(t.FindAt(p, 0, 12, 0), 2);
    EXPECT_EQ(t.Latch(2), 1);  // a cylinder found is latched
    EXPECT_EQ(t.FindAt(p, 0, 12, 3), 3);
    EXPECT_EQ(t.Latch(3), 0);  // a box is not
    EXPECT_EQ(t.FindAt(p, 0, -1, 0), 0);
    // Starting at 1 passes over the disabled box even though kind -1 accepts any kind.
    EXPECT_EQ(t.FindAt(p, 0, -1, 1), 2);
    EXPECT_EQ(t.FindAt(p, 0, 7, 0), -1);
    EXPECT_EQ(t.FindAt(Vector4(50, 0, 0), 0, -1, 0), -1);
}

TEST_F(EvBoxQueries, EnteringIsReportedOncePerStay) {
    Use({MakeBox("a", "", 0, 0, 0, 0, 0, 2, 2, 2), MakeBox("b", "", 1, 1, 0, 0, 0, 4, 0, 2)});
    // The search stops at the first newly entered box, so b is neither reported nor latched until
    // the second call starts at 1.
    EXPECT_EQ(t.FindEntered(0, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(t.FindEntered(0, 0, 1, 0, 1, 0), 1);
    EXPECT_EQ(t.FindEntered(0, 0, 1, 0, 0, 0), -1);  // standing still
    // Peeking reports both, every time, and leaves their latches alone.
    t.SetLatch(0, 0);
    for (int k = 0; k < 2; ++k) {
        // The last argument 1 peeks: a latch neither hides a box nor gets changed. Here a is
        // unlatched and b latched, and both are reported.
        EXPECT_EQ(t.FindEntered(0, 0, 1, 0, 0, 1), 0);
        EXPECT_EQ(t.FindEntered(0, 0, 1, 0, 1, 1), 1);
    }
    EXPECT_EQ(t.Latch(0), 0);
    EXPECT_EQ(t.Latch(1), 1);
    // Out of box b (still in a), then back in: b is reported again.
    EXPECT_EQ(t.FindEntered(1.9f, 1.9f, 1, 0, 0, 0), 0);
    // The point is outside b, as 1.9² + 1.9² = 7.22 exceeds 4. The call before stopped at a, so it
    // takes this one, starting at 1, to clear b's latch.
    EXPECT_EQ(t.FindEntered(1.9f, 1.9f, 1, 0, 1, 0), -1);
    EXPECT_EQ(t.Latch(1), 0);
    // Now a is latched from the call at (1.9, 1.9) and passed over, which leaves b as the new
    // entry.
    EXPECT_EQ(t.FindEntered(0, 0, 1, 0, 0, 0), 1);
    // A disabled box is skipped and keeps its latch.
    EXPECT_EQ(t.SetEnabled(0, 0), 1);
    EXPECT_EQ(t.FindEntered(50, 0, 1, 0, 0, 0), -1);
    EXPECT_EQ(t.Latch(0), 1);
    EXPECT_EQ(t.SetEnabled(2, 1), 0);
}

TEST_F(EvBoxQueries, NameOperationsTakeTheFirstMatch) {
    Use({MakeBox("door", "gate", 3, 0, 0, 0, 0, 1, 1, 1, 0, 0), MakeBox("door", "gate", 3, 0, 5, 0, 0, 1, 1, 1, 0, 0),
         MakeBox("Door", "trap", 4, 0, 9, 0, 0, 1, 1, 1, 0, 0)});
    // The value is stored as given, so 5 stays 5, unlike SetActive, which reduces it to 1.
    EXPECT_EQ(t.SetEnabledByName("door", 5), 1);
    EXPECT_EQ(t.GetBox(0)->enabled, 5);
    EXPECT_EQ(t.GetBox(1)->enabled, 0);
    EXPECT_EQ(t.SetEnabledByName("DOOR", 1), 0);  // case counts
    EXPECT_EQ(t.SetEnabledByName2("trap", 1), 1);
    EXPECT_EQ(t.GetBox(2)->enabled, 1);
    EXPECT_EQ(t.IndexOfName("Door"), 2);
    // "gate" exists only as a second name, and IndexOfName compares first names alone.
    EXPECT_EQ(t.IndexOfName("gate"), -1);
    EXPECT_EQ(t.FindByName("door"), t.GetBox(0));
    EXPECT_EQ(t.FindByName(""), nullptr);
    // A shape record: a cylinder's radius is squared, a box's sizes are not.
    ASSERT_EQ(t.SetShapeByName2("gate", {1, 1, 2, 3, 3, 7, 4, 0.5f}), 1);
    // The pointer is taken once and also shows the second SetShapeByName2 call, since the record
    // is changed in place.
    const EvBoxRecord* b = t.GetBox(0);
    EXPECT_EQ(b->shape, 1);
    EXPECT_EQ(b->size1, 9.0f);
    EXPECT_EQ(b->pos[2], 3.0f);
    ASSERT_EQ(t.SetShapeByName2("gate", {0, 0, 0, 0, 3, 7, 4, 0.5f}), 1);
    // The size comes anew from the shape record, so the earlier squared 9 leaves no trace when the
    // shape goes back to a box.
    EXPECT_EQ(b->size1, 3.0f);
    EXPECT_EQ(b->angle, 0.5f);
    EXPECT_EQ(t.SetShapeByName2("none", {0, 0, 0, 0, 3, 7, 4, 0.5f}), 0);
}

TEST(EntBaseQueries, FindAtSkipsInactiveAreasAndContinues) {
    filetest::StartFileLayer();
    const std::vector<EntRecord> areas = {MakeEntry("a", 0, 0, 0, 1, 1, 2, 0, "m", 1, 0),
                                          MakeEntry("b", 0, 0, 0, 1, 1, 2, 0, "m", 2),
                                          MakeEntry("c", 0.5f, 0, 0, 1, 1, 2, 0.7f, "m", 3)};
    EntBase t;
    ASSERT_EQ(t.Assign(areas.data(), 3), 1);
    EXPECT_EQ(t.FindAt(0, 0, 1, 0, 0), 1);
    // c is turned by 0.7, but the point is only 0.5 from its centre and the half-size is 1, so it
    // is inside at any angle.
    EXPECT_EQ(t.FindAt(0, 0, 1, 0, 2), 2);
    // One margin serves both sides and height here: the top is 2 + 0.2 = 2.2, below 2.3. FindAt2D
    // takes a height margin of 0.5, which raises the top to 2.5.
    EXPECT_EQ(t.FindAt(0, 0, 2.3f, 0.2f, 0), -1);
    EXPECT_EQ(t.FindAt2D(0, 0, 2.3f, 0.2f, 0.5f, 0), 1);  // its own height margin
    EXPECT_EQ(t.FindAt(-1.05f, 0, 1, 0.1f, 0), 1);
}

// Pass workers query the boxes (latching cylinders) while one moves them.
TEST(EvBoxThreads, QueriesWhileBoxesMove) {
    filetest::StartFileLayer();
    EvBox t;
    std::vector<EvBoxRecord> boxes;
    // Even indices become boxes and odd ones cylinders, one per unit of x, so both shapes are
    // queried while they move.
    for (int i = 0; i < 16; ++i) boxes.push_back(MakeBox("b" + std::to_string(i), "", i % 3, i % 2, float(i), 0, 0, 1, 1, 2));
    ASSERT_EQ(t.Assign(boxes.data(), 16), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            for (int k = 0; k < 2000; ++k) {
                const float x = float((k + w) % 16);
                if (t.FindAt(Vector4(x, 0, 1), 0.5f, -1, 0) >= 0) found.fetch_add(1);
                // Only worker 0 updates the entering latches; the other two peek, so changing and
                // non-changing queries overlap.
                t.FindEntered(x, 0, 1, 0.5f, 0, w == 0 ? 0 : 1);
                // Each worker copies the record into its own variable instead of reading through a
                // pointer while the mover changes it.
                EvBoxRecord copy;
                t.CopyBox(k % 16, &copy);
            }
        });
    std::thread mover([&] {
        // Each box keeps its x and its base moves by at most 0.1, so a query at height 1 finds one
        // whatever the interleaving. As 16 is even, even boxes get height 0 and odd ones 0.1.
        for (int k = 0; !stop.load(); ++k) t.SetPosition(k % 16, float(k % 16), 0.0f, float(k % 2) * 0.1f);
    });
    // The workers finish first so that the mover runs during all their queries. stop has to be set
    // before joining the mover, whose loop ends on nothing else.
    for (auto& th : workers) th.join();
    stop = true;
    mover.join();
    EXPECT_GT(found.load(), 0);
}

}  // namespace
