// The explored-area recording (cells and trail) and the map view's pan.
#include <gtest/gtest.h>

#include "../actor/actor_support.h"
#include "mapscene_support.h"
#include "field/explore.h"
#include "field/gameservices.h"

using namespace actortest;

namespace {

// Fixture for the explored-area recording and the pan of the map view. It links a scene and a
// leader into the game, moves the leader by writing its matrix, and lets the recorder look at that
// position once per move. The trail lives in the field's interface blocks, so tests read its write
// index and its rounded points back from there. The cell conversion is tested without the fixture,
// as it needs only a scene and a position. The pan tests write the camera target in place, pan,
// and read the same target again.
class ExploreTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        GameFlagsClear();
        game.gameMain = &gm;
        gm.mapScene = &scene;
        scene.sceneName = "m01";
        // Area 0 uses the default map extent and allows recording; the tests below show areas -1
        // and 2 recording nothing.
        scene.worldMapArea = 0;
        ResetExploreTrail(gm.interfaceBlocks);
        leader = new RecordingChar(nullptr, 1);
        game.leader = leader;
    }
    void TearDown() override {
        // The links to the leader and to this fixture's scene are cut first, so the base teardown
        // runs without them.
        game.leader = nullptr;
        gm.mapScene = nullptr;
        game.gameMain = nullptr;
        GameFlagsClear();
        ActorTest::TearDown();
    }
    void WalkTo(float x, float y) {
        // The recorder takes the leader's position from the world matrix, so setting the
        // translation is enough and no step has to run.
        leader->worldMatrix.SetTranslation(Vector4(x, y, 0.0f, 0.0f));
        AutoMap::ExploreAroundLeader();
    }
    int Index() const { return GetExploreTrailIndex(gm.interfaceBlocks); }
    void Point(int n, int16_t* x, int16_t* y) const { GetExploreTrailPoint(gm.interfaceBlocks, n, x, y); }

    MapScene scene;
    RecordingChar* leader = nullptr;
};

TEST(ExploreCells, CellOfAPositionInTheDefaultAndACustomArea) {
    MapScene def;
    def.worldMapArea = 0;
    MapScene custom;
    custom.worldMapArea = 3;
    // The first pair is the size and the second the low corner, so x runs from -50 to 50 and y
    // from -25 to 25. At 6.25 units a cell, 100 / 6.25 gives 16 columns and 50 / 6.25 gives 8
    // rows.
    custom.exploredField[0] = 100, custom.exploredField[1] = 50;  // 16 x 8 cells
    custom.exploredField[2] = -50, custom.exploredField[3] = -25;
    // Columns count from the west edge and rows from the north edge down. In the default area x =
    // 0 gives 1150 / 6.25 = 184 and y = 0 gives 650 / 6.25 = 104.
    const struct {
        const MapScene* scene;
        float x, y;
        int32_t ox, oy;
        int cx, cy;
        bool inside;
    } cases[] = {
        {&def, 0.0f, 0.0f, 0, 0, 184, 104, true},
        {&def, 3.125f, -3.125f, 0, 0, 185, 105, true},  // halves round away from zero
        {&def, -1150.0f, 650.0f, 0, 0, 0, 0, true},
        {&def, 1150.0f, 0.0f, 0, 0, 368, 104, false},    // one past the east edge
        {&def, 10.0f, 0.0f, 5, 0, 186, 104, true},      // the offset counts as well
        {&custom, -50.0f, 0.0f, 0, 0, 0, 4, true},
        {&custom, 0.0f, -25.0f, 0, 0, 8, 8, false},      // the south edge lies outside
    };
    for (const auto& c : cases) {
        const ExploreCell cell = ExploreCellOf(*c.scene, c.x, c.y, c.ox, c.oy);
        EXPECT_EQ(cell.x, c.cx) << c.x << " " << c.y;
        EXPECT_EQ(cell.y, c.cy) << c.x << " " << c.y;
        EXPECT_EQ(cell.inside, c.inside) << c.x << " " << c.y;
    }
}

TEST_F(ExploreTest, TrailGrowsEverySixteenUnits) {
    // The first point is compared with the empty entry 63 and written at once.
    WalkTo(10.0f, 20.0f);
    ASSERT_EQ(Index(), 1);
    int16_t x, y;
    Point(0, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    float mx, my;
    GetLeaderMapPosition(gm.interfaceBlocks, &mx, &my);
    EXPECT_FLOAT_EQ(mx, 10.0f);
    // The rows build on each other. Distance is measured from the last recorded point, not the
    // last position: 25 is skipped, so 26.5 is still compared with 10.
    const struct {
        float x, y;
        int index;
    } walk[] = {
        {10.0f, 20.0f, 1},   // standing still
        {25.0f, 20.0f, 1},   // 15 units
        {26.5f, 20.0f, 2},   // 16.5 units from the last point
        {-900.0f, 600.0f, 3},
        {5000.0f, 0.0f, 4},  // outside the area: no cell, still a point
    };
    for (const auto& w : walk) {
        WalkTo(w.x, w.y);
        EXPECT_EQ(Index(), w.index) << w.x;
    }
    Point(1, &x, &y);
    EXPECT_EQ(x, 27) << "the point is rounded by +0.5 and truncated";
    // Sixty-four more points wrap the index.
    for (int i = 0; i < 64; ++i) WalkTo(static_cast<float>(20 * i), 0.0f);
    // Steps of 20 units exceed the spacing, so each call adds a point: 4 + 64 = 68, which wraps to
    // 4 in a ring of 64.
    EXPECT_EQ(Index(), 4);
}

TEST_F(ExploreTest, NothingIsRecordedWhereTheMapAsksNot) {
    // Each row departs from the fixture's recording setup in one field only, so a failure points
    // to the condition that was missed.
    const struct {
        int flag531;
        int32_t area;
        const char* name;
    } cases[] = {{1, 0, "m01"}, {0, -1, "m01"}, {0, 0, ""}, {0, 2, "m01"}};
    for (const auto& c : cases) {
        // Without a fresh trail, a point wrongly recorded by one row would also fail the rows
        // after it.
        ResetExploreTrail(gm.interfaceBlocks);
        gm.SetFlag(531, c.flag531);
        scene.worldMapArea = c.area;
        scene.sceneName = c.name;
        WalkTo(40.0f, 40.0f);
        EXPECT_EQ(Index(), 0) << c.flag531 << " " << c.area << " '" << c.name << "'";
    }
}

TEST_F(ExploreTest, PanStopsAtTheExploredBoundsAndKeepsItsHeightRange) {
    // The order is low x, low y, high x, high y. With the offset of 10 below, x is held within
    // -110 to 90, while y keeps -50 to 50.
    gm.exploredBounds[0] = -100, gm.exploredBounds[1] = -50, gm.exploredBounds[2] = 100, gm.exploredBounds[3] = 50;
    scene.viewHeightLow = 0, scene.viewHeightHigh = 80;
    gm.SetFlag(532, 10);  // the bounds shift by minus the offset
    // A reference into the camera, so assigning it places the view and reading it after the pan
    // shows the result.
    Vector4& t = *gm.camera->TargetRef();
    const struct {
        Vector4 start;
        float dx, dy, dz;
        Vector4 end;
    } cases[] = {
        {Vector4(0, 0, 10, 0), 5.0f, -3.0f, 0.0f, Vector4(5, -3, 10, 0)},
        {Vector4(85, 0, 10, 0), 10.0f, 0.0f, 0.0f, Vector4(90, 0, 10, 0)},
        {Vector4(0, -45, 10, 0), 0.0f, -20.0f, 0.0f, Vector4(0, -50, 10, 0)},
        {Vector4(500, 0, 10, 0), 0.0f, 0.0f, 0.0f, Vector4(90, 0, 10, 0)},  // a zero pan clamps
        {Vector4(0, 0, 10, 0), 0.0f, 0.0f, 1.0f, Vector4(0, 0, 12, 0)},     // 80 / 40 per unit
        {Vector4(0, 0, 79, 0), 0.0f, 0.0f, 5.0f, Vector4(0, 0, 80, 0)},
        {Vector4(0, 0, 1, 0), 0.0f, 0.0f, -5.0f, Vector4(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        t = c.start;
        gm.PanMapView(c.dx, c.dy, c.dz);
        EXPECT_FLOAT_EQ(t.x, c.end.x) << c.start.x << " " << c.dx;
        EXPECT_FLOAT_EQ(t.y, c.end.y) << c.start.y << " " << c.dy;
        EXPECT_FLOAT_EQ(t.z, c.end.z) << c.start.z << " " << c.dz;
    }
}

class ExplorePanWalls : public scenetest::SceneTest {};

TEST_F(ExplorePanWalls, PanIntoAWallStopsAtTheWall) {
    fixtures::MapModelNode wall("wall");
    wall.tris = fixtures::WallAtX(20.0f, -50.0f, 50.0f, -10.0f, 30.0f);
    Load({wall});
    // Bounds far wider than the pan, so that only the wall at x = 20 can stop a move meant to
    // reach 40.
    field.exploredBounds[0] = -500, field.exploredBounds[1] = -500;
    field.exploredBounds[2] = 500, field.exploredBounds[3] = 500;
    Vector4& t = *field.camera->TargetRef();
    t = Vector4(0.0f, 3.0f, 5.0f, 0.0f);
    field.PanMapView(40.0f, 0.0f, 0.0f);
    EXPECT_NEAR(t.x, 20.0f, 1e-3f);
    EXPECT_NEAR(t.y, 3.0f, 1e-3f);
    t = Vector4(15.0f, 3.0f, 5.0f, 0.0f);
    field.PanMapView(-5.0f, 2.0f, 0.0f);  // away from it, free
    EXPECT_NEAR(t.x, 10.0f, 1e-3f);
    EXPECT_NEAR(t.y, 5.0f, 1e-3f);
}

}  // namespace
