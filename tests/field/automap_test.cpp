// The explored-area bitmap, the map markers and the minimap's coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "../actor/actor_support.h"
#include "field/fieldrecords.h"
#include "field/gameservices.h"
#include "field/mapscene.h"
#include "field/ui/automap.h"

using namespace actortest;

namespace {

// These tests mark cells in an explored-ground bitmap, store markers in a table, and check both
// through the static AutoMap calls and the raster that MinimapImage draws. Each fixture test runs
// on a scene and bitmap owned by the fixture and reached through raw pointers in the global game
// state, so set-up must link them before an AutoMap call and tear-down must unlink them. The
// scene's area number and extent choose which bits a mark lands in, and its name key ties a marker
// to a map. MinimapRender adds a raster buffer over the same state, so its tests explore first and
// render afterwards. Two tests run worker threads against the shared table.
class AutoMapTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        GameFlagsClear();
        game.gameMain = &gm;
        // The fixture owns the bitmap and gm only borrows it, so the pointer has to be cleared in
        // TearDown before the member is destroyed.
        images = std::make_unique<FieldImages>();
        gm.images = images.get();
        gm.markerLock.Init("rwlockMapMarker");
        gm.mapScene = &scene;
        MainField(scene);
        scene.sceneName = "m01";
        // This key is what AddMarker stores as the marker's map id; changing it later in a test
        // stands for moving to another map.
        scene.nameKey[0] = 0x3130306d, scene.nameKey[1] = 0;
    }
    void TearDown() override {
        gm.mapScene = nullptr;
        gm.images = nullptr;
        game.gameMain = nullptr;
        GameFlagsClear();
        ActorTest::TearDown();
    }
    // Area 0 is the large field. The first pair is its extent and the second its lowest corner:
    // 2300 / 6.25 = 368 columns and 1300 / 6.25 = 208 rows, which gives the 76,544 bits in front
    // of the small areas.
    static void MainField(MapScene& s) {
        s.worldMapArea = 0;
        s.exploredField[0] = 2300, s.exploredField[1] = 1300;
        s.exploredField[2] = -1150, s.exploredField[3] = -650;
    }
    // Small area k of w x d world units at the origin.
    static void SmallArea(MapScene& s, int k, int w, int d) {
        s.worldMapArea = k;
        s.exploredField[0] = w, s.exploredField[1] = d;
        s.exploredField[2] = 0, s.exploredField[3] = 0;
    }
    // Counts the set bits in the half-open range from..to-1, so adjoining ranges can be checked
    // without counting a bit twice.
    int SetBits(int from, int to) const {
        int n = 0;
        for (int b = from; b < to; ++b) n += AutoMap::TestExploredBit(b);
        return n;
    }
    int FieldBits() const { return SetBits(0, AutoMap::kAreaBitBase); }
    // Bits run row by row from the north-west cell, so row grows southward while world y grows
    // northward.
    bool Cell(int column, int row) const { return AutoMap::TestExploredBit(row * AutoMap::kFieldColumns + column); }

    std::unique_ptr<FieldImages> images;
    MapScene scene;
};

TEST_F(AutoMapTest, DiscAroundACellIsClippedToTheGrid) {
    const struct {
        int column, row;
        int16_t effect;
        int cells;
    } cases[] = {
        {184, 104, -1, 61},    // dx^2 + dy^2 < 20
        {184, 104, 9999, 137}, // the widening item: < 42
        {0, 104, -1, 35},      // only columns 0..4 of the disc
        {367, 0, -1, 20},      // the north-east corner
        {-10, 104, -1, 0},     // a disc wholly outside
    };
    for (const auto& c : cases) {
        // Marks only ever add bits here, so each case needs an empty bitmap for its count to stand
        // alone.
        std::memset(images->explored, 0, sizeof images->explored);
        gm.fieldState.transformCode = c.effect;
        AutoMap::MarkExplored(c.column, c.row, &scene);
        EXPECT_EQ(FieldBits(), c.cells) << c.column << " " << c.row;
    }
    EXPECT_EQ(SetBits(AutoMap::kAreaBitBase, AutoMap::kExploredBits), 0);
}

TEST_F(AutoMapTest, SmallAreasKeepToTheirOwnThousandBits) {
    // Area 3, 20 x 10 cells: bits from 76,544 + 3,072.
    SmallArea(scene, 3, 125, 63);
    // Each small area has a fixed slot of kAreaBits behind the field's bits, indexed by its area
    // number, whatever its real size.
    const int base = AutoMap::kAreaBitBase + 3 * AutoMap::kAreaBits;
    AutoMap::MarkExplored(0, 0, &scene);
    // A quarter disc with its axes has 5 + 5 + 4 + 4 + 2 = 20 cells, all within the area's 20 x 10
    // = 200 bits.
    EXPECT_EQ(SetBits(base, base + 200), 20);
    EXPECT_TRUE(AutoMap::TestExploredBit(base));
    // Row 2, column 3 is at distance 4 + 9 = 13, inside the limit of 20. The row stride is the
    // area's own 20 columns, not the field's 368.
    EXPECT_TRUE(AutoMap::TestExploredBit(base + 2 * 20 + 3));
    EXPECT_EQ(FieldBits(), 0);
    // A grid of more than 1,024 cells stops at its own last bit.
    std::memset(images->explored, 0, sizeof images->explored);
    SmallArea(scene, 5, 250, 250);  // 40 x 40 cells
    // The disc covers rows 26 to 34, and row 26 already starts at bit 26 * 40 = 1,040, beyond the
    // slot. Without the limit these marks would appear in area 6.
    AutoMap::MarkExplored(20, 30, &scene);
    const int next = AutoMap::kAreaBitBase + 6 * AutoMap::kAreaBits;
    EXPECT_EQ(SetBits(next, next + AutoMap::kAreaBits), 0);
    EXPECT_EQ(SetBits(next - AutoMap::kAreaBits, next), 0) << "rows 25.. lie past 1,024 cells";
    // Rows 20 to 28 straddle the limit: bit 1,023 is row 25, column 23, so the upper part of the
    // disc is kept and the rest dropped.
    AutoMap::MarkExplored(20, 24, &scene);
    EXPECT_GT(SetBits(next - AutoMap::kAreaBits, next), 0);
    EXPECT_EQ(SetBits(next, next + AutoMap::kAreaBits), 0);
    // An area whose bits would lie past the bitmap marks nothing.
    std::memset(images->explored, 0, sizeof images->explored);
    SmallArea(scene, 1973, 50, 50);
    AutoMap::MarkExplored(2, 2, &scene);
    EXPECT_EQ(SetBits(0, AutoMap::kExploredBits), 0);
    SmallArea(scene, 1972, 200, 200);  // the last area that fits: 32 x 32 cells
    AutoMap::MarkExplored(31, 31, &scene);
    // Cell (31, 31) is bit 31 * 32 + 31 = 1,023, the last one of area 1972's slot.
    EXPECT_TRUE(AutoMap::TestExploredBit(AutoMap::kAreaBitBase + 1973 * AutoMap::kAreaBits - 1));
}

// The result is blocks * 1000 / 730 rounded down and held at 1000. One block gives 1.37, so 1; 729
// give 998.6, so 998. The field has 46 * 26 = 1,196 blocks, so full completion needs only part of
// them.
TEST_F(AutoMapTest, CompletionCountsBlocksUpToSevenHundredThirty) {
    // One small disc in the middle of each block, row by row from the north-west.
    auto explore = [](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            // Blocks are 8 x 8 cells. The offset of 4 keeps a disc of radius 1 on cells 3 to 5 of
            // its block, so it can't touch a neighbour and spoil the count.
            const int column = (b % 46) * 8 + 4, row = (b / 46) * 8 + 4;
            AutoMap::RevealAroundMarker(static_cast<float>(column - 184) * 6.25f,
                                        static_cast<float>(104 - row) * 6.25f, 1);
        }
    };
    const struct {
        int blocks, perMille;
    } cases[] = {{0, 0}, {1, 1}, {365, 500}, {729, 998}, {730, 1000}, {1196, 1000}};
    for (const auto& c : cases) {
        std::memset(images->explored, 0, sizeof images->explored);
        explore(c.blocks);
        EXPECT_EQ(AutoMap::GetCompletionPerMille(), c.perMille) << c.blocks;
    }
    // A block counts from any of its 64 cells: its south-east corner here.
    std::memset(images->explored, 0, sizeof images->explored);
    // Cell (31, 23) is the last column and row of block (3, 2). One step east or south enters
    // another block, but the disc has no diagonal cell, hence three blocks and not four.
    AutoMap::RevealAroundMarker(static_cast<float>(8 * 3 + 7 - 184) * 6.25f, static_cast<float>(104 - (8 * 2 + 7)) * 6.25f, 1);
    uint8_t summary[26 * 46];
    AutoMap::BuildBlockSummary(summary);
    int set = 0;
    for (uint8_t s : summary) set += s != 0;
    EXPECT_EQ(summary[2 * 46 + 3], 127);
    EXPECT_EQ(set, 3) << "the disc of radius 1 reaches the blocks east and south";
}

TEST_F(AutoMapTest, ExploredBoundsKeepTheViewOverExploredGround) {
    int32_t b[4];
    // With nothing explored the bounds fall back to 100 units either side of the saved camera
    // target. For x = 40.5 that gives -60 and 140, so the fraction is dropped downward at both
    // ends.
    gm.savedCameraTarget[0] = 40.5f, gm.savedCameraTarget[1] = -20.0f;
    AutoMap::GetExploredBounds(b);
    EXPECT_EQ(b[0], -60);
    EXPECT_EQ(b[1], -120);
    EXPECT_EQ(b[2], 140);
    EXPECT_EQ(b[3], 80);
    // One disc is narrower than the view's margins: the bounds close on its middle.
    AutoMap::MarkExplored(184, 104, &scene);
    AutoMap::GetExploredBounds(b);
    const int32_t one[4] = {9, -3, 9, -3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], one[i]) << i;
    // 1,000 units apart along x.
    AutoMap::MarkExplored(104, 104, &scene);
    AutoMap::MarkExplored(264, 104, &scene);
    AutoMap::GetExploredBounds(b);
    // The disc centres lie at (104 - 184) * 6.25 = -500 and +500, and the margins pull the limits
    // inward to -410 and 429. In y the ground is still one disc high, so both limits stay at -3.
    const int32_t wide[4] = {-410, -3, 429, -3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], wide[i]) << i;
    // Only the current area counts.
    SmallArea(scene, 2, 100, 100);
    // Area 2 has no bits of its own, so the camera fallback returns although the field's discs are
    // still in the bitmap.
    AutoMap::GetExploredBounds(b);
    EXPECT_EQ(b[0], -60);
}

// The map has 0.32 pixels per world unit, measured from the north-west corner: x = 100 gives (100
// + 1150) * 0.32 = 400 and y = 50 gives (650 - 50) * 0.32 = 192.
TEST(AutoMapCoordinates, WorldToMinimapAndBack) {
    const struct {
        float x, y;
        int clamp;
        int result;
        float mapX, mapY;
    } cases[] = {
        {0.0f, 0.0f, 0, 1, 368.0f, 208.0f},
        {-1150.0f, 650.0f, 0, 1, 0.0f, 0.0f},
        {1150.0f, -650.0f, 0, 1, 736.0f, 416.0f},
        {100.0f, 50.0f, 0, 1, 400.0f, 192.0f},
        {-1160.0f, 0.0f, 1, 1, 0.0f, 208.0f},  // a little west: pulled onto the edge
        {-1160.0f, 0.0f, 0, 0, 0.0f, 0.0f},
        {-1400.0f, 0.0f, 1, 0, 0.0f, 0.0f},    // too far
        {0.0f, 700.0f, 1, 1, 368.0f, 0.0f},
        {0.0f, -700.0f, 1, 1, 368.0f, 416.0f},
        {1200.0f, 700.0f, 1, 1, 736.0f, -16.0f},  // one correction only: u
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that a rejected point still writes both outputs, as 0. In the
        // last case u = 752 is pulled to 736, and v = -16 is left outside the map even though the
        // call returns 1.
        float mx = -1.0f, my = -1.0f;
        EXPECT_EQ(WorldToMinimap(c.x, c.y, &mx, &my, c.clamp), c.result) << c.x << " " << c.y;
        EXPECT_FLOAT_EQ(mx, c.mapX) << c.x << " " << c.y;
        EXPECT_FLOAT_EQ(my, c.mapY) << c.x << " " << c.y;
    }
    float x, y;
    MinimapToWorld(0.0f, 0.0f, &x, &y);
    EXPECT_FLOAT_EQ(x, -1150.0f);
    EXPECT_FLOAT_EQ(y, 650.0f);
    MinimapToWorld(400.0f, 192.0f, &x, &y);
    EXPECT_NEAR(x, 100.0f, 1e-3f);
    EXPECT_NEAR(y, 50.0f, 1e-3f);
}

TEST_F(AutoMapTest, MarkersAreAddedOnceAndMatchedByKeyOrPlace) {
    EXPECT_EQ(AutoMap::AddMarker(1, 0, -1, 100, 200, 10.0f, 20.0f, -1, 0), 1);
    // The world position and the value differ, yet the marker counts as a duplicate: neither takes
    // part in matching, and the stored record keeps its first values.
    EXPECT_EQ(AutoMap::AddMarker(1, 0, -1, 100, 200, 99.0f, 99.0f, 5, 0), 0) << "same kind, key, place and map";
    EXPECT_EQ(AutoMap::AddMarker(1, 1, -1, 100, 200, 0.0f, 0.0f, -1, 0), 1) << "another key";
    EXPECT_EQ(AutoMap::AddMarker(7, 0, 3, 1, 1, 0.0f, 0.0f, -1, 1), 1);
    // Key and place both differ here. A sub key other than -1 decides the match by itself, whereas
    // -1 means matching by key and place.
    EXPECT_EQ(AutoMap::AddMarker(7, 9, 3, 5, 5, 0.0f, 0.0f, -1, 1), 0) << "the sub key alone matches";
    MapMarker m;
    ASSERT_TRUE(AutoMap::GetMarker(0, &m));
    EXPECT_EQ(m.kind, 1);
    EXPECT_EQ(m.subKey, -1);
    EXPECT_EQ(m.mapX, 100);
    EXPECT_EQ(m.mapY, 200);
    EXPECT_FLOAT_EQ(m.worldX, 10.0f);
    EXPECT_EQ(m.mapIdA, 0x3130306d);
    EXPECT_EQ(m.value, 0xFFFFFFFFu);
    ASSERT_TRUE(AutoMap::GetMarker(2, &m));
    EXPECT_EQ(m.mapIdA, 0) << "valid on every map";
    // On another map the first marker no longer matches; the any-map one does.
    scene.nameKey[0] = 0x3230306d;
    EXPECT_EQ(AutoMap::FindMarker(1, 0, -1, 100, 200), -1);
    EXPECT_EQ(AutoMap::AddMarker(1, 0, -1, 100, 200, 0.0f, 0.0f, -1, 0), 1);
    EXPECT_EQ(AutoMap::AddMarker(7, 0, -1, 1, 1, 0.0f, 0.0f, -1, 0), 0) << "an any-map marker matches by place too";
    // The count takes an inclusive range of kinds and ignores the current map: three markers were
    // added before the key changed and one after it.
    EXPECT_EQ(AutoMap::CountMarkersOfKinds(1, 7), 4);
    // The map shift moves stored positions by a third of it, and matching alike.
    gm.SetFlag(532, 30);
    gm.SetFlag(533, -31);
    EXPECT_EQ(AutoMap::AddMarker(2, 0, -1, 50, 60, 0.0f, 0.0f, 77, 0), 1);
    const int at = AutoMap::FindMarker(2, 0, -1, 50, 60);
    ASSERT_GE(at, 0);
    AutoMap::GetMarker(at, &m);
    EXPECT_EQ(m.mapX, 60);
    EXPECT_EQ(m.mapY, 70);
    // Callers pass unshifted positions. Searching for the stored 60, 70 shifts it again, to 70,
    // 80, and finds nothing.
    EXPECT_EQ(AutoMap::FindMarker(2, 0, -1, 60, 70), -1);
}

TEST_F(AutoMapTest, RemovalFreesEveryMatchAndTheNavigationTarget) {
    AutoMap::AddMarker(11, 4, -1, 10, 10, 0.0f, 0.0f, 1, 0);
    AutoMap::AddMarker(11, 4, 8, 10, 10, 0.0f, 0.0f, 2, 1);  // any map, own sub key
    AutoMap::AddMarker(11, 4, -1, 11, 10, 0.0f, 0.0f, 3, 0);
    AutoMap::AddMarker(12, 4, -1, 10, 10, 0.0f, 0.0f, 4, 0);
    uint8_t* header = gm.interfaceBlocks.exploredHeader;
    const float where = 5.0f;
    std::memcpy(header, &where, 4);
    // Only the low byte of the 32-bit index is written, so this reads as 1 only while the three
    // bytes above it are zero.
    header[8] = 1;  // the target is record 1
    // A removal doesn't stop at the first match: records 0 and 1 share kind, key and place and
    // both go. As record 1 was the target, its index becomes -2 and the leading float is cleared.
    AutoMap::RemoveMarker(11, 4, -1, 10, 10);
    EXPECT_EQ(AutoMap::CountMarkersOfKinds(11, 11), 1) << "only the one 11 units along stays";
    EXPECT_EQ(AutoMap::CountMarkersOfKinds(12, 12), 1);
    int32_t index;
    std::memcpy(&index, header + 8, 4);
    EXPECT_EQ(index, -2);
    EXPECT_EQ(header[0] | header[1] | header[2] | header[3], 0);
    // A removal by sub key leaves a target on another record alone.
    AutoMap::AddMarker(11, 0, 9, 0, 0, 0.0f, 0.0f, 0, 0);
    // The index was left at -2, whose upper bytes are 0xFF, so they have to be cleared as well
    // before it can read as 2.
    header[8] = 2, header[9] = header[10] = header[11] = 0;
    AutoMap::RemoveMarker(11, 0, 9, 0, 0);
    EXPECT_EQ(header[8], 2);
}

TEST_F(AutoMapTest, TableHoldsSixHundredAndHarvestFlagsFindTheirPoint) {
    for (int i = 0; i < 600; ++i) ASSERT_EQ(AutoMap::AddMarker(3, 0, -1, i, 0, 0.0f, 0.0f, i, 0), 1) << i;
    // A full table returns 0, the same as a duplicate does. Only the search that follows tells the
    // two apart.
    EXPECT_EQ(AutoMap::AddMarker(3, 0, -1, 600, 0, 0.0f, 0.0f, 600, 0), 0);
    EXPECT_EQ(AutoMap::FindMarker(3, 0, -1, 600, 0), -1);
    // Marker i was added with value i, and the flags go to the marker whose value carries that
    // point id. The extra high bit must be masked off or point 42 would not be found.
    AutoMap::SetMarkerFlags(0x01000000 | 42, 1, 0);  // the point id is the low 24 bits
    AutoMap::SetMarkerFlags(43, 0, 1);
    MapMarker m;
    AutoMap::GetMarker(42, &m);
    EXPECT_EQ(m.value, 42u | AutoMap::kMarkerNormalTaken);
    AutoMap::GetMarker(43, &m);
    EXPECT_EQ(m.value, 43u | AutoMap::kMarkerRareTaken);
    // Flags accumulate: passing 0 for the rare one leaves the earlier mark in place.
    AutoMap::SetMarkerFlags(43, 1, 0);
    AutoMap::GetMarker(43, &m);
    EXPECT_EQ(m.value, 43u | AutoMap::kMarkerRareTaken | AutoMap::kMarkerNormalTaken);
}

TEST_F(AutoMapTest, PlaceMarkersRevealTheirSurroundings) {
    AutoMap::AddMarker(12, 0, -1, 0, 0, 0.0f, 0.0f, -1, 0);  // a warp point: nothing
    EXPECT_EQ(FieldBits(), 0);
    // The kind decides whether adding a marker also explores. Kind 43 marks the wide disc of 137
    // cells around its world position, and the map position of 0, 0 plays no part in it.
    AutoMap::AddMarker(43, 0, -1, 0, 0, 100.0f, 50.0f, 7, 0);
    EXPECT_EQ(FieldBits(), 137);
    // 100 / 6.25 = 16 columns east and 50 / 6.25 = 8 rows north of the centre cell.
    EXPECT_TRUE(Cell(184 + 16, 104 - 8));
}

// Field objects add markers from the pass workers while the main thread
// reads the table and the leader's step sets explored bits.
TEST_F(AutoMapTest, MarkersFromThreeThreadsWhileTheMainThreadReads) {
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 150; ++i) {
                // The worker number is part of key and place, so no two calls match and all 3 *
                // 150 markers fit below the table's limit of 600.
                AutoMap::AddMarker(2 + (i & 1), t, -1, i, t, static_cast<float>(i), 0.0f, t * 1000 + i, 0);
                AutoMap::RevealAroundMarker(static_cast<float>(i * 3), static_cast<float>(t * 40), 2);
            }
        });
    go = true;
    int seen = 0;
    for (int round = 0; round < 200; ++round) {
        seen = std::max(seen, AutoMap::CountMarkersOfKinds(2, 3));
        MapMarker m;
        AutoMap::GetMarker(round, &m);
        // These discs overlap the cells worker 0 reveals along row 104, so both threads set bits
        // in the same part of the bitmap.
        AutoMap::MarkExplored(184 + round % 50, 104, &scene);
        AutoMap::GetCompletionPerMille();
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(AutoMap::CountMarkersOfKinds(2, 3), 450);
    // The last i is 149, an odd number, so each worker's final marker is of kind 3.
    for (int t = 0; t < 3; ++t) EXPECT_GE(AutoMap::FindMarker(3, t, -1, 149, t), 0) << t;
    // Worker 2 gets there at i = 48: 184 + 144 / 6.25 = 207 and 104 - 80 / 6.25 = 91.2. The main
    // thread's discs stay around row 104, so a worker must have set this bit.
    EXPECT_TRUE(Cell(207, 91));  // around (144, 80), from worker 2
    EXPECT_LE(seen, 450);
}

TEST_F(AutoMapTest, AMarkerAddedAtOnceFromTwoThreadsIsStoredOnce) {
    // Round after round two workers add the same marker at the same moment:
    // the search and the insert are one writer section, so one copy is kept.
    for (int round = 0; round < 200; ++round) {
        // Each thread reports in and spins until both have, which brings the two calls close
        // together. Thread start-up alone could let one finish before the other begins.
        std::atomic<int> ready{0};
        std::atomic<int> added{0};
        auto add = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            added += AutoMap::AddMarker(2, 0, -1, round, 7, static_cast<float>(round), 0.0f, round, 0);
        };
        std::thread a(add), b(add);
        a.join();
        b.join();
        // AddMarker returns 1 for the call that stored the marker and 0 for the one that found it,
        // so the sum must be exactly 1.
        ASSERT_EQ(added.load(), 1) << round;
    }
    EXPECT_EQ(AutoMap::CountMarkersOfKinds(2, 2), 200);
}

// == The minimap raster ==

class MinimapRender : public AutoMapTest {
protected:
    void SetUp() override {
        AutoMapTest::SetUp();
        // The non-zero fill makes pixels that Render fails to write show up as drawn ones.
        buffer.assign(512 * 512, 0xAA);
        mm.raster = buffer.data();
    }
    void TearDown() override {
        mm.raster = nullptr;
        AutoMapTest::TearDown();
    }
    // Rows are 512 bytes apart even when only 128 x 128 pixels are in use, so mm.count must not
    // serve as the stride.
    uint8_t At(int row, int column) const { return buffer[static_cast<size_t>(row) * 512 + column]; }
    int CountAtLeast(uint8_t v) const {
        int n = 0;
        for (int i = 0; i < mm.count; ++i)
            for (int j = 0; j < mm.count; ++j) n += At(i, j) >= v;
        return n;
    }

    // mm.raster points into this vector, so the vector must not be resized after SetUp. Being
    // declared first, it also outlives mm.
    std::vector<uint8_t> buffer;
    MinimapImage mm;
};

TEST_F(MinimapRender, ExploredGroundOutlineAndGrid) {
    AutoMap::MarkExplored(184, 104, &scene);  // the disc around the origin
    mm.Render(Vector4(0.0f, 0.0f, 0.0f, 0.0f), 45, 45);
    ASSERT_EQ(mm.count, 128);
    // 0.225 cells a pixel from cell (169.6, 89.6) at the south-west corner.
    EXPECT_EQ(At(64, 64), MinimapImage::kExplored);
    EXPECT_EQ(At(10, 10), MinimapImage::kUnexplored);
    // Walks along the middle row to the disc's west edge. The bound of 128 and the check below it
    // stop a blank raster from passing as an edge.
    int first = 0;
    while (first < 128 && At(64, first) != MinimapImage::kExplored) ++first;
    ASSERT_LT(first, 100);
    EXPECT_EQ(At(64, first - 1), MinimapImage::kOutline);
    // Three pixels out is already unexplored, so the outline is at most two pixels wide.
    EXPECT_EQ(At(64, first - 3), MinimapImage::kUnexplored);
    int last = first;
    while (At(64, last + 1) == MinimapImage::kExplored) ++last;
    EXPECT_EQ(At(64, last + 1), MinimapImage::kOutline);
    // Cell 96 (rows) and 176 (columns) are grid lines: pixel 29 of each.
    EXPECT_EQ(At(28, 10), MinimapImage::kUnexplored);
    // Pixel 28 is at cell 89.6 + 28 * 0.225 = 95.9 and pixel 29 at 96.1, the first one on the grid
    // line's cell.
    EXPECT_EQ(At(29, 10), MinimapImage::kGridDark);
    EXPECT_EQ(At(10, 29), MinimapImage::kGridDark);
    EXPECT_EQ(At(29, 29), MinimapImage::kGridDark) << "a crossing is raised once";
    EXPECT_EQ(At(64, 29), MinimapImage::kGridDark);
    // Row 0 of the raster is the window's south edge.
    int south = 0;
    while (At(south, 64) != MinimapImage::kExplored) ++south;
    // Counted from the south, the disc's lowest row 108 is 207 - 108 = 99, and pixel 42 is the
    // first to reach it: 89.6 + 42 * 0.225 = 99.05.
    EXPECT_EQ(south, 42) << "cell row 99; from the north it would be 46";
}

TEST_F(MinimapRender, WindowOverTheWestEdge) {
    AutoMap::MarkExplored(0, 104, &scene);
    mm.Render(Vector4(-1148.0f, 0.0f, 0.0f, 0.0f), 45, 45);
    // The window starts 14.08 cells west of the grid: drawing starts at pixel
    // 62 (cell -0.13, taken as cell 0); west of it nothing is drawn.
    for (int j = 0; j < 60; ++j) ASSERT_EQ(At(64, j), MinimapImage::kUnexplored) << j;
    EXPECT_EQ(At(64, 60), MinimapImage::kOutline);
    EXPECT_EQ(At(64, 61), MinimapImage::kOutline);
    EXPECT_EQ(At(64, 62), MinimapImage::kGridExplored) << "cell 0 is also a grid column";
    // Pixel 63 is still in cell 0, at -14.08 + 63 * 0.225 = 0.095, but shows plain explored
    // ground: a grid line takes just the first pixel of its cell.
    EXPECT_EQ(At(64, 63), MinimapImage::kExplored);
}

TEST_F(MinimapRender, WhatLeavesTheRasterDark) {
    AutoMap::MarkExplored(184, 104, &scene);
    const struct {
        int32_t area;
        int flag531;
        const char* why;
    } cases[] = {{-1, 0, "no explored area"}, {0, 1, "exploring off"}};
    for (const auto& c : cases) {
        // The refill removes the previous picture. A leftover 0xAA would count as drawn, so Render
        // has to blank the window even when it has nothing to show.
        std::fill(buffer.begin(), buffer.end(), 0xAA);
        scene.worldMapArea = c.area;
        gm.SetFlag(531, c.flag531);
        mm.Render(Vector4(0.0f, 0.0f, 0.0f, 0.0f), 45, 45);
        EXPECT_EQ(CountAtLeast(1), 0) << c.why;
    }
    // The large map view draws 512 pixels a side.
    gm.SetFlag(531, 0);
    scene.worldMapArea = 0;
    // With this flag set, the size given to Render yields 512 pixels a side, so the centre moves
    // from pixel 64 to 256.
    gm.SetFlag(434, 1);
    mm.Render(Vector4(0.0f, 0.0f, 0.0f, 0.0f), 120, 130);
    EXPECT_EQ(mm.count, 512);
    EXPECT_EQ(At(256, 256), MinimapImage::kExplored);
}

TEST_F(MinimapRender, PictureIsNorthUpOverTheGround) {
    std::fill(buffer.begin(), buffer.end(), 0);
    // Render isn't called here, so the size it would set is supplied by hand and the pixels are
    // written straight into the raster.
    mm.count = 128;
    buffer[0] = MinimapImage::kExplored;                // south-west corner
    buffer[127 * 512 + 127] = MinimapImage::kGridDark;  // north-east corner
    buffer[127 * 512 + 1] = MinimapImage::kOutline;
    std::vector<uint32_t> px;
    mm.Picture(0x204060u, &px);
    ASSERT_EQ(px.size(), 128u * 128u);
    // Raster row 0 is south and picture row 0 is north, so Picture flips the rows: the south-west
    // pixel ends up in the last picture row.
    EXPECT_EQ(px[127 * 128 + 0], 0xFF204060u) << "explored: the ground itself";
    EXPECT_EQ(px[0 * 128 + 127], 0xFF7F7F7Fu);
    EXPECT_EQ(px[0 * 128 + 0], 0xFF00001Fu) << "unexplored: opaque dark blue";
    // Half of 0x20, 0x40, 0x60 is 0x10, 0x20, 0x30, and half of the dark blue 0x1F adds 0x0F to
    // the last, giving 0x3F.
    EXPECT_EQ(px[0 * 128 + 1], 0xFF10203Fu) << "the outline lets half the ground through";
}

TEST_F(MinimapRender, SmallAreaHasNoGrid) {
    SmallArea(scene, 2, 200, 200);
    AutoMap::MarkExplored(16, 16, &scene);
    mm.Render(Vector4(100.0f, 100.0f, 0.0f, 0.0f), 45, 45);
    EXPECT_GT(CountAtLeast(1), 0);
    // Explored ground and outline stay below level 3, so any pixel at 3 or above would be a grid
    // line.
    EXPECT_EQ(CountAtLeast(3), 0);
    EXPECT_EQ(At(64, 64), MinimapImage::kExplored);
}

TEST_F(AutoMapTest, TheLeaderExploresAroundItselfEveryStep) {
    auto* leader = new RecordingChar(nullptr, 1);
    game.leader = leader;
    leader->worldMatrix.SetTranslation(Vector4(100.0f, 50.0f, 0.0f, 0.0f));
    AutoMap::ExploreAroundLeader();
    // The leader's world position (100, 50) is turned into cell 184 + 16, 104 - 8, the same
    // mapping the markers use.
    EXPECT_TRUE(Cell(200, 96));
    EXPECT_EQ(FieldBits(), 61);
    gm.SetFlag(531, 1);
    // This moves the leader to column 104, far from the first disc. If flag 531 failed to stop
    // exploring, the new cells would raise the count above 61.
    leader->worldMatrix.SetTranslation(Vector4(-500.0f, 50.0f, 0.0f, 0.0f));
    AutoMap::ExploreAroundLeader();
    EXPECT_EQ(FieldBits(), 61);
    game.leader = nullptr;
}

}  // namespace
