// The map screen, its menu and the warp stones: the relief's border alpha
// from a synthetic explored bitmap, marker groups, the cursor's snap score,
// the view clamps, setting and clearing the navigation target, the warp
// tables (binary and text, a count of 46, names without terminator), the
// unlock bits, the warp confirmation, the map menu's pulses and list scroll,
// and markers added by workers while the screen is open.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/game.h"
#include "app/padstate.h"
#include "app/pools.h"
#include "app/touchinput.h"
#include "core/bytes.h"
#include "field/fieldrecords.h"
#include "field/fieldstep.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/mapscene.h"
#include "field/ui/automap.h"
#include "fixtures/menudef_writer.h"
#include "fixtures/sample_map.h"
#include "fixtures/scp_writer.h"
#include "libmisc/libcpu.h"
#include "menu/mapmenu.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"
#include "menu/menuwindows.h"
#include "platform/alert.h"

namespace {

using AutoMap::MapScreen;

// The field with a scripted answer to the yes/no box.
class MapField : public GameMain {
public:
    // Answers the box within the same call, so ConfirmWarp gets its reply without a frame loop.
    // Each request is kept with its mode, and a null message is stored as an empty string because
    // std::string can't be built from null.
    int OpenYesNo(const char* message, const char*, const char*, int, int, int mode, int, int, int, int) override {
        asked.push_back({message ? message : "", mode});
        return answer;
    }
    struct Asked {
        std::string message;
        int mode;
    };
    std::vector<Asked> asked;
    // The reply given to every box until a test changes it: 1 accepts, 0 declines.
    int answer = 1;
};

// Wires a game, a field, a pad, touch input and a scene together through process-wide pointers.
// Tests open the screen with Open, queue buttons with Press and advance it with Step.
class MapScreenTest : public ::testing::Test {
protected:
    // Runs once for the suite; the second operand accepts a core that is already set up when the
    // init call doesn't return 1.
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        fixtures::SetUpScriptEngine();
        // The window table is global and TearDown doesn't release it, so only the first test that
        // finds it empty creates it.
        if (!g_menuWindows.items) g_menuWindows.Init(4096, "ZuCW", 1);
        GameFlagsClear();
        game.buttonMap.SetDefaults(&pad);
        // Records the sound ids in order, so a test can read the latest one with sounds.back().
        game.sound.playSe = [this](int id, int) { sounds.push_back(id); };
        gm.owner = &game;
        game.gameMain = &gm;
        // These globals point at members of this fixture, so TearDown has to reset them before the
        // members are destroyed.
        SetCurrentGame(&game);
        SetCurrentGameMain(&gm);
        SetMenuGame(&game);
        SetMenuTouch(&touch);
        images = std::make_unique<FieldImages>();
        std::memset(images->explored, 0, sizeof images->explored);
        gm.images = images.get();
        gm.markerLock.Init("rwlockMapMarker");
        scene.worldMapArea = 0;
        // The field is 2300 x 1300 units with its corner at (-1150, -650). Over 46 x 26 blocks
        // that makes 50 units a block, and world (0, 0) falls in the middle of the map.
        scene.exploredField[0] = 2300, scene.exploredField[1] = 1300;
        scene.exploredField[2] = -1150, scene.exploredField[3] = -650;
        gm.mapScene = &scene;
        WriteI32LE(gm.interfaceBlocks.exploredHeader + 8, -2);  // no target
        fixtures::MenuDef d;
        d.textures = {{"menucom", "system/menucom.itp"}};
        fixtures::AddSampleMapBlocks(d);
        const std::vector<uint8_t> bytes = d.Bytes();
        // Every texture name gets the handle 7, so the layout built in memory needs no image
        // behind it.
        game.menuLayout.loadTexture = [](const char*) { return 7; };
        LoadMenuLayoutFromMemory(game.menuLayout, bytes.data(), bytes.size());
        game.menuLayout.loadTexture = [](const char*) { return 7; };
    }
    void TearDown() override {
        // Closed first, while the field, the scene and the current-game pointers are still set and
        // the menu window the screen points to still exists. A test may also have closed the
        // screen itself, hence the check.
        if (gm.screenKind == 1) AutoMap::CloseMapScreen();
        DestroyAllMenuWindows();
        ReleaseMenuLayout(game.menuLayout);
        gm.mapScene = nullptr;
        gm.images = nullptr;
        game.gameMain = nullptr;
        SetMenuTouch(nullptr);
        SetMenuGame(nullptr);
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        GameFlagsClear();
        touch.RemoveAllRegions();
        fixtures::TearDownScriptEngine();
    }
    // Every cell of main-field block (c, r).
    void ExploreBlock(int c, int r) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Cells are numbered row by row across the whole field, 8 x 8 to a block, and
                // packed 32 to a word with the lowest bit first. The first cell of block (5, 0) is
                // number 40: word 1, bit 8.
                const int bit = (r * 8 + y) * AutoMap::kFieldColumns + c * 8 + x;
                images->explored[bit >> 5] |= 1u << (bit & 31);
            }
    }
    // The reference is good only until CloseMapScreen. EXPECT is used because gtest's ASSERT
    // macros need a function that returns void.
    MapScreen& Open(int warpStone = 0) {
        AutoMap::OpenMapScreen(&gm, warpStone);
        MapScreen* s = AutoMap::CurrentMapScreen();
        EXPECT_NE(s, nullptr);
        return *s;
    }
    // One field step of the open screen, as the field runs it.
    int Step() {
        // Regions and updated flags are cleared before the update. The screen runs ahead of its
        // windows, so what a window raises in this step is seen by the screen in the next one.
        ClearMenuTouchRegions();
        ClearMenuUpdatedFlags();
        const int r = AutoMap::UpdateWarpMenu(1);
        UpdateAllMenuWindows();
        // A press lasts for one step. The stick axes are left alone, so a push set by a test holds
        // until the test changes it.
        std::memset(pad.pressed, 0, sizeof pad.pressed);
        std::memset(pad.stickPressed, 0, sizeof pad.stickPressed);
        return r;
    }
    // Goes from the logical button through the current mapping to the physical bit and then to its
    // place in the pressed array, so tests don't depend on the default layout.
    void Press(int logical) { pad.pressed[PadState::BitIndex(PhysicalButtonBit(game.buttonMap.Resolve(logical)))] = 1; }
    // Takes map pixels with y downward, while the mesh holds y negated, hence the sum in the
    // comparison. Gives the alpha of the first vertex found there, or -1 when there is none, which
    // can't be confused with an alpha of 0.
    static int AlphaAt(const MapScreen& s, float x, float y) {
        for (const PrimVertex3D& v : s.mesh)
            if (std::fabs(v.x - x) < 0.01f && std::fabs(v.y + y) < 0.01f) return v.a;
        return -1;
    }

    CGame game;
    MapField gm;
    PadState pad;
    TouchInput touch;
    MapScene scene;
    std::unique_ptr<FieldImages> images;
    std::vector<int> sounds;
    // Collects the alerts raised during a test; it keeps adding up until Clear is called.
    plat::AlertSink alerts;
};

TEST_F(MapScreenTest, TheReliefFadesAcrossTheBorderOfTheExploredBlocks) {
    // A 3 x 3 patch around block (20, 10) and one lone block (40, 20).
    for (int r = 9; r <= 11; ++r)
        for (int c = 19; c <= 21; ++c) ExploreBlock(c, r);
    ExploreBlock(40, 20);
    MapScreen s;
    AutoMap::BuildWorldMapMesh(s);
    EXPECT_EQ(s.meshBlocks, 10);
    // Twelve vertices a block: four triangles, one from each side to the centre, which lets the
    // centre keep its own alpha while the corners fade.
    EXPECT_EQ(s.mesh.size(), 10u * 12u);
    // Completion is in thousandths of 730 blocks, rounded down: 10000 / 730 gives 13.
    EXPECT_EQ(s.completion, 10 * 1000 / 730);
    // Map pixels: a block is 16 wide, drawn with the 16-pixel border.
    auto corner = [](int c, int r) { return std::pair<float, float>(c * 16.0f + 16.0f, r * 16.0f + 16.0f); };
    // Corner (20, 10) is shared by blocks 19 to 20 across and 9 to 10 down, all of them in the
    // patch. Corner (19, 9) also touches column 18 and row 8, which are unexplored.
    const auto inner = corner(20, 10), outer = corner(19, 9);
    EXPECT_EQ(AlphaAt(s, inner.first, inner.second), 255);  // shared only by explored blocks
    EXPECT_EQ(AlphaAt(s, outer.first, outer.second), 0);    // touches unexplored ground
    EXPECT_EQ(AlphaAt(s, 20 * 16.0f + 24.0f, 10 * 16.0f + 24.0f), 255);  // a centre
    EXPECT_EQ(AlphaAt(s, 40 * 16.0f + 24.0f, 20 * 16.0f + 24.0f), 255);  // the lone block's centre
    EXPECT_EQ(AlphaAt(s, corner(40, 20).first, corner(40, 20).second), 0);
    // Bounds: from the first block's start to the last one's start + 32.
    EXPECT_EQ(s.bounds[0], 19 * 16.0f + 16.0f);
    // The 32 is the block's own 16 pixels plus 16 more beyond its edge, so the right bound is 688
    // although the block ends at 672.
    EXPECT_EQ(s.bounds[2], 40 * 16.0f + 16.0f + 32.0f);
    EXPECT_EQ(s.bounds[3], 20 * 16.0f + 16.0f + 32.0f);
}

TEST_F(MapScreenTest, NothingExploredShowsNoBlocksAndTheCursorStays) {
    MapScreen& s = Open();
    EXPECT_TRUE(s.mesh.empty());
    EXPECT_EQ(s.completion, 0);
    // Copied as values, because s refers to the live screen and its cursor would change under the
    // comparison.
    const float x = s.cursor[0], y = s.cursor[1];
    for (int logical : {kBtnLeft, kBtnRight, kBtnUp, kBtnDown}) {
        Press(logical);
        Step();
    }
    EXPECT_FLOAT_EQ(s.cursor[0], x);
    EXPECT_FLOAT_EQ(s.cursor[1], y);
}

TEST_F(MapScreenTest, SmallAreaMarkersGroupAtTheNearestEntranceOrStandAlone) {
    AutoMap::AddMarker(43, 0, 1, 300, 200, 100.0f, 100.0f, 7, 1);   // entrance A
    AutoMap::AddMarker(44, 0, 2, 320, 200, 160.0f, 100.0f, 8, 1);   // entrance B
    // About 14 units from A and 51 from B, so it belongs to A.
    AutoMap::AddMarker(1, 5, 10, 0, 0, 110.0f, 90.0f, -1, 1);       // chest near A
    AutoMap::AddMarker(1, 5, 11, 0, 0, 105.0f, 95.0f, -1, 1);       // chest near A
    // 10 units from B and 50 from A: the nearest entrance wins, not the first one added.
    AutoMap::AddMarker(11, 5, 12, 0, 0, 150.0f, 100.0f, 33, 1);     // quest nearer B
    AutoMap::AddMarker(9, 6, 13, 0, 0, 100.0f, 170.0f, -1, 1);      // 70 units off in y: loose
    AutoMap::AddMarker(12, 6, 14, 0, 0, 100.0f, 100.0f, 3, 1);      // warp points never group
    MapScreen s;
    AutoMap::BuildMarkerGroups(s);
    ASSERT_EQ(s.groups.size(), 2u);
    // The order of the groups is left open. The entrance is identified by its marker index, and A
    // was added first, so it has index 0.
    const AutoMap::MarkerGroup* a = s.groups[0].entrance == 0 ? &s.groups[0] : &s.groups[1];
    const AutoMap::MarkerGroup* b = a == &s.groups[0] ? &s.groups[1] : &s.groups[0];
    // The group's icon takes the kind of what it holds, 1 for the chests and 11 for the quest, not
    // the entrance's own 43 or 44.
    EXPECT_EQ(a->iconKind, 1);
    ASSERT_EQ(a->count, 1);
    EXPECT_EQ(a->entries[0].type, 2);
    EXPECT_EQ(a->entries[0].value, 2);  // two chests in one entry
    EXPECT_EQ(b->iconKind, 11);
    ASSERT_EQ(b->count, 1);
    EXPECT_EQ(b->entries[0].type, 0);
    ASSERT_EQ(s.loose.size(), 1u);
    EXPECT_EQ(s.markers[0].kind, 0);  // the screen's copy is only filled when opened
}

TEST_F(MapScreenTest, SnapScoreFavoursNearIconsAhead) {
    const struct {
        float dx, dy;
        float score;  // < 0: not ahead
    } cases[] = {
        {10, 0, 100},              // close and ahead: its squared distance
        {15, 10, 325},             // close, 34 degrees off: still its squared distance
        {100, 0, 10000},           // far ahead: d^2 x (2 - 1)^2
        {100, 100, 20000.0f * (2 - 0.70710678f) * (2 - 0.70710678f)},
        {0, 100, -1},              // square to the side
        {-10, 0, -1},              // behind
    };
    // A lower score is the better candidate. The close case (15, 10) shows that the angle is
    // ignored nearby: with the far formula its 325 would become about 443. At (100, 100) the
    // cosine 0.707 raises 20000 to about 33431, so icons off the direction lose to those straight
    // ahead.
    for (const auto& c : cases) EXPECT_NEAR(AutoMap::SnapScore(1, 0, c.dx, c.dy), c.score, 0.5f) << c.dx << "," << c.dy;
}

TEST_F(MapScreenTest, ZoomAndPitchStayInTheirRangesWhateverTheSticks) {
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 46; ++c) ExploreBlock(c, r);
    MapScreen& s = Open();
    const int axes[][2] = {{32767, 0}, {-32768, 0}, {0, 32767}, {0, -32768}};
    for (const auto& a : axes) {
        pad.axis[2] = a[0], pad.axis[3] = a[1];
        // The axis stays pushed through all 400 steps, long enough to run into a limit, and the
        // range is checked after each step so that a brief overshoot fails too.
        for (int i = 0; i < 400; ++i) {
            Step();
            ASSERT_GE(s.zoom, AutoMap::kMinZoom);
            ASSERT_LE(s.zoom, AutoMap::kMaxZoom);
            ASSERT_GE(s.pitch, AutoMap::kMinPitch);
            ASSERT_LE(s.pitch, AutoMap::kMaxPitch);
        }
    }
    EXPECT_FLOAT_EQ(s.pitch, AutoMap::kMaxPitch);  // the last push was upward
}

TEST_F(MapScreenTest, DecideSetsAFreeTargetAndClearsItOnTheTarget) {
    // The whole field is explored, so the cursor has revealed ground beneath it wherever the
    // screen starts it.
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 46; ++c) ExploreBlock(c, r);
    MapScreen& s = Open();
    const float x = s.cursor[0], y = s.cursor[1];
    Press(kBtnConfirm);
    Step();
    EXPECT_EQ(s.targetShown, 1);
    EXPECT_EQ(s.cursorIcon, AutoMap::kIconTarget);
    // The stored target is -1 for a free spot and -2 for none.
    EXPECT_EQ(ReadI32LE(gm.interfaceBlocks.exploredHeader + 8), -1);
    // The cursor counts the 16-pixel border around the map and the stored target doesn't, so the
    // two differ by 16 on both axes.
    EXPECT_FLOAT_EQ(s.targetPos[0], x - 16.0f);
    EXPECT_FLOAT_EQ(s.targetPos[1], y - 16.0f);
    EXPECT_EQ(sounds.back(), 16);
    EXPECT_EQ(s.window->GetMarkerButtonMode(), 0);  // the button now releases
    // The cursor hasn't moved since the target was set, so the same button now finds it on the
    // target and removes it.
    Press(kBtnConfirm);
    Step();
    EXPECT_EQ(s.targetShown, 0);
    EXPECT_EQ(ReadI32LE(gm.interfaceBlocks.exploredHeader + 8), -2);
    EXPECT_EQ(sounds.back(), 1);
}

TEST_F(MapScreenTest, SetMapViewPosOffTheMapLeavesTheCursor) {
    EXPECT_EQ(gm.SetMapViewPos(0.0f, 0.0f), 1);  // no screen: nothing to move
    MapScreen& s = Open();
    const float x = s.cursor[0];
    // The field begins at x = -1150, so -1400 lies to the left of it. The call reports 0 and must
    // not clamp the cursor to the edge.
    EXPECT_EQ(gm.SetMapViewPos(-1400.0f, 0.0f), 0);
    EXPECT_FLOAT_EQ(s.cursor[0], x);
    EXPECT_EQ(gm.SetMapViewPos(0.0f, 0.0f), 1);
    // World 0 is 1150 of 2300 units across a map of 46 x 16 = 736 pixels, which gives 368, plus
    // the border. Downward, 650 of 1300 over 416 pixels gives 208.
    EXPECT_FLOAT_EQ(s.cursor[0], 368.0f + 16.0f);
    EXPECT_FLOAT_EQ(s.cursor[1], 208.0f + 16.0f);
}

TEST_F(MapScreenTest, ClosingKeepsTheZoomAndFreesTheScreen) {
    MapScreen& s = Open();
    EXPECT_TRUE(CoreHeap().Contains(&s)) << "the open screen lives in the core heap";
    s.zoom = 2.5f;
    // From here s no longer refers to a live screen, so the checks go through the field and the
    // touch input instead.
    AutoMap::CloseMapScreen();
    EXPECT_EQ(gm.screenKind, 0);
    EXPECT_EQ(gm.screenObject, nullptr);
    EXPECT_EQ(touch.FindRegion(AutoMap::kRegionTarget), nullptr);
    MapScreen& again = Open();
    // The zoom has to be kept outside the screen object, since this is a newly opened one.
    EXPECT_FLOAT_EQ(again.zoom, 2.5f);
}

// ---- warp stones ----

TEST_F(MapScreenTest, BinaryWarpTablesKeepAtMost45RecordsWithTerminatedTexts) {
    std::vector<fixtures::WarpRow> rows = fixtures::SampleWarpRows();
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // The number of records read, or -1 when the table is refused. Too many records are cut to
        // 45 without an alert, while a count that the bytes can't hold (4 for three rows, or 3
        // followed by two bytes) refuses the table with one alert.
        int kept;
        size_t alerts;
    } cases[] = {
        {"sample", fixtures::WarpBinary(rows), 3, 0},
        {"count 46", fixtures::WarpBinary(std::vector<fixtures::WarpRow>(46, rows[2])), 45, 0},
        {"count above the block", fixtures::WarpBinary(rows, 4), -1, 1},
        {"truncated", std::vector<uint8_t>{3, 0, 0, 0, 9, 9}, -1, 1},
        {"empty", fixtures::WarpBinary({}), 0, 0},
    };
    for (const auto& c : cases) {
        // The sink adds up over the cases, so it is emptied before each one.
        alerts.Clear();
        AutoMap::WarpStone out[AutoMap::kWarpStones];
        EXPECT_EQ(AutoMap::ReadWarpBinary(c.bytes.data(), c.bytes.size(), out), c.kept) << c.what;
        EXPECT_EQ(alerts.Count(), c.alerts) << c.what;
    }
    AutoMap::WarpStone out[AutoMap::kWarpStones];
    // Both temporary tables live until the end of the full expression, so the pointer from the
    // first stays valid during the call, and the second has the same size.
    ASSERT_EQ(AutoMap::ReadWarpBinary(fixtures::WarpBinary(rows).data(), fixtures::WarpBinary(rows).size(), out), 3);
    EXPECT_STREQ(out[2].name, "Hill Stone");
    EXPECT_STREQ(out[2].path, "map/smp02/smp02.arg");
    EXPECT_EQ(out[2].kind, 3);
    EXPECT_EQ(out[0].mapX, rows[0].mapX);
    fixtures::WarpRow full = rows[0];
    full.name = std::string(80, 'n');
    full.path = std::string(80, 'p');
    const std::vector<uint8_t> bytes = fixtures::WarpBinary({full});
    ASSERT_EQ(AutoMap::ReadWarpBinary(bytes.data(), bytes.size(), out), 1);
    // 80 characters are cut to 63, which leaves the last byte of a 64-byte field for the
    // terminator.
    EXPECT_EQ(std::strlen(out[0].name), 63u);
    EXPECT_EQ(std::strlen(out[0].path), 63u);
}

TEST_F(MapScreenTest, TextWarpTableFillsRecordsByIndex) {
    std::vector<fixtures::WarpRow> rows = fixtures::SampleWarpRows();
    // The row's own index decides its slot, not its position in the text, so the second row must
    // turn up in record 30.
    rows[1].index = 30;
    std::string text = fixtures::WarpText(rows);
    // Three lines that must not count: index 45 is one past the last record, one line is empty,
    // and one has too few fields. The result stays at the three sample rows.
    text += "45 \"Out\" 0 0 \"map/x/x.arg\" 0 0 0 1\r\n\r\n7 \"short\" 1\r\n";
    AutoMap::WarpStone out[AutoMap::kWarpStones];
    EXPECT_EQ(AutoMap::ReadWarpTextFromMemory(text.data(), text.size(), out), 3);
    EXPECT_STREQ(out[30].name, "Meadow Stone");
    EXPECT_EQ(out[30].mapX, rows[1].mapX);
    EXPECT_EQ(out[30].mapY, rows[1].mapY);
    EXPECT_FLOAT_EQ(out[30].x, -8.0f);
    EXPECT_EQ(out[2].kind, 3);
    EXPECT_STREQ(out[7].name, "");  // too few fields
}

TEST_F(MapScreenTest, Flags401And402UnlockTheirRecords) {
    AutoMap::WarpStone stones[AutoMap::kWarpStones];
    gm.SetFlag(401, 1 << 30);
    gm.SetFlag(402, 1);
    AutoMap::UnlockWarpStones(gm, stones);
    // A flag carries 31 stones, leaving out the sign bit: bit 30 of flag 401 is stone 30, and
    // stone 31 continues at bit 0 of flag 402.
    for (int i = 0; i < AutoMap::kWarpStones; ++i) EXPECT_EQ(stones[i].unlocked, i == 30 || i == 31 ? 1 : 0) << i;
}

TEST_F(MapScreenTest, WarpConfirmationByKindAndAnswer) {
    MapScreen& s = Open(1);
    s.openMode = 1;
    s.warps[0].kind = 2, s.warps[1].kind = 3;
    std::snprintf(s.warps[0].name, sizeof s.warps[0].name, "Home");
    const std::string longPath = "map/" + std::string(40, 'q') + "/" + std::string(40, 'q') + ".arg";
    std::snprintf(s.warps[0].path, sizeof s.warps[0].path, "map/smp01/smp01.arg");
    s.warps[0].x = 1, s.warps[0].y = 2, s.warps[0].z = 3;
    // Only stones whose kind equals flag 542 can be used, so with 2 here record 0 is accepted and
    // record 1, of kind 3, is turned down.
    gm.SetFlag(542, 2);
    // Leaves an event label waiting, so the check after the accepted warp can show that it was
    // dropped.
    ASSERT_EQ(game.RunEventByLabel("pending:cue", nullptr), 1);
    // Another kind: the notice only.
    s.decided = 1;
    // The scripted answer is still 1 here, so the 0 comes from the stone's kind and not from the
    // reply. Box mode 1 is the notice, mode 0 the question.
    EXPECT_EQ(AutoMap::ConfirmWarp(s, gm), 0);
    ASSERT_EQ(gm.asked.size(), 1u);
    EXPECT_EQ(gm.asked[0].mode, 1);
    EXPECT_EQ(sounds.back(), 6);
    // Declined: nothing requested.
    gm.answer = 0;
    s.decided = 0;
    EXPECT_EQ(AutoMap::ConfirmWarp(s, gm), 0);
    EXPECT_EQ(gm.asked.back().mode, 0);
    EXPECT_NE(gm.asked.back().message.find("Home"), std::string::npos);
    EXPECT_EQ(gm.entryWarp, nullptr);
    // Yes: the request with the path, flag 406 = 101, the cues dropped.
    gm.answer = 1;
    EXPECT_EQ(AutoMap::ConfirmWarp(s, gm), 1);
    auto* w = static_cast<WarpRecord*>(gm.entryWarp);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->path, "map/smp01/smp01.arg");
    EXPECT_EQ(w->position.z, 3.0f);
    EXPECT_EQ(gm.GetFlag(406), 101);
    EXPECT_FALSE(game.TakeEventLabel(nullptr));
    // The portal: its map name in both places of the path.
    std::snprintf(gm.warpMarker.mapName, sizeof gm.warpMarker.mapName, "smp02");
    // The portal isn't a record of the table: its destination comes from the field's warp marker,
    // and the name smp02 is used both as folder and as file name.
    s.openMode = 0;
    s.decided = AutoMap::kPortal;
    EXPECT_EQ(AutoMap::ConfirmWarp(s, gm), 1);
    w = static_cast<WarpRecord*>(gm.entryWarp);
    EXPECT_STREQ(w->path, "map/smp02/smp02.arg");
    // The request is handed over through an untyped pointer, so the test deletes it by its real
    // type and then clears the field's pointer.
    delete w;
    gm.entryWarp = nullptr;
}

// ---- the map menu ----

TEST_F(MapScreenTest, CancelRaisesTheClosePulseForOneUpdate) {
    MapScreen& s = Open();
    CZumoMapMenu* menu = s.window;
    ASSERT_NE(menu, nullptr);
    for (int i = 0; i < 10; ++i) Step();  // opened
    // The menu is updated directly below, without Step, so the test has to clear the flags and
    // later the press itself.
    ClearMenuUpdatedFlags();
    Press(kBtnCancel);
    menu->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
    EXPECT_EQ(menu->closeRequest, 1);
    std::memset(pad.pressed, 0, sizeof pad.pressed);
    ClearMenuUpdatedFlags();
    menu->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
    EXPECT_EQ(menu->closeRequest, 0);
    // On the screen, the pulse closes it.
    Press(kBtnCancel);
    // Step runs the screen before the windows. The first step therefore ends with the pulse raised
    // but unread, and the second one reads it and closes.
    EXPECT_EQ(Step(), 0);  // the menu raises it this step
    EXPECT_EQ(Step(), 1);
}

TEST_F(MapScreenTest, TenRowsInA200FrameScrollAndSpringBack) {
    MapScreen& s = Open();
    CZumoMapMenu* menu = s.window;
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->matWnd, nullptr);
    CZumoMapMatList* list = menu->List();
    ASSERT_NE(list, nullptr);
    AutoMap::MarkerGroup g;
    g.count = 10;
    // Each entry is a type and a value; ten of them make ten rows of 28 pixels, 280 in all.
    for (int k = 0; k < 10; ++k) g.entries[k] = {1, -1};
    AutoMap::MapInfo info;
    info.group = &g;
    menu->SetMaterialPlace("Cave", &info);
    menu->ShowMaterialWindow(1);
    EXPECT_EQ(list->RowCount(), 10);
    EXPECT_TRUE(list->IsScrollable());
    // The frame stops at 200, which leaves 136 for the rows, so 280 pixels of content have to
    // scroll.
    EXPECT_FLOAT_EQ(list->clipBottom, 200.0f - 16.0f - 48.0f);
    EXPECT_FLOAT_EQ(menu->matWnd->frame->info.height, 200.0f);
    // Pushed past the top it springs back to 0.
    list->scroll = 30.0f;
    for (int i = 0; i < 30; ++i) {
        ClearMenuUpdatedFlags();
        list->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
    }
    EXPECT_FLOAT_EQ(list->scroll, 0.0f);
    // Past the bottom it comes back to the last row's edge.
    list->scroll = -400.0f;
    for (int i = 0; i < 30; ++i) {
        ClearMenuUpdatedFlags();
        list->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
    }
    // The lowest resting place is 136 - 280 = -144, where the last row ends at the clip edge. The
    // spring only approaches it, hence the tolerance.
    EXPECT_NEAR(list->scroll, -(280.0f - list->clipBottom), 0.11f);
    // Two rows fit: no scrolling, the frame fits the content.
    g.count = 2;
    menu->SetMaterialPlace("Cave", &info);
    menu->ShowMaterialWindow(1);
    EXPECT_FALSE(list->IsScrollable());
    // Two rows take 56 pixels and the frame's own parts another 56, so 112 is below the limit of
    // 200 and the frame shrinks to fit.
    EXPECT_FLOAT_EQ(menu->matWnd->frame->info.height, 2 * 28.0f + 40.0f + 16.0f);
}

TEST_F(MapScreenTest, AChestWithoutNameOpensNoInformationWindow) {
    MapScreen& s = Open();
    CZumoMapMenu* menu = s.window;
    ASSERT_NE(menu, nullptr);
    for (int i = 0; i < 10; ++i) Step();
    AutoMap::MapInfo chest;
    chest.infoKind = 2;
    menu->SetMaterialPlace(nullptr, &chest);
    // Asks for the window to be shown, yet it must stay closed because the chest's place was set
    // with a null name.
    menu->ShowMaterialWindow(1);
    EXPECT_FALSE(menu->matWnd->IsOpen());
}

// ---- threads ----

TEST_F(MapScreenTest, MapScreenThreadsAddMarkersWhileTheScreenRuns) {
    for (int r = 8; r < 16; ++r)
        for (int c = 10; c < 30; ++c) ExploreBlock(c, r);
    MapScreen& s = Open();
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    // t is captured by value, since the loop variable changes while the earlier threads are
    // already running.
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 100; ++i)
                AutoMap::AddMarker(t & 1 ? 4 : 11, 0, -1, 200 + i, 100 + t * 20, static_cast<float>(i),
                                   static_cast<float>(t), i, 1);
        });
    go = true;
    for (int i = 0; i < 60; ++i) {
        Press(i % 2 ? kBtnRight : kBtnDown);
        Step();
    }
    for (std::thread& w : workers) w.join();
    // The screen shows its own copy of the markers, so one more step after the join picks up those
    // added after the last step of the loop.
    Step();
    int seen = 0;
    for (const MapMarker& m : s.markers) seen += m.kind == 4 || m.kind == 11;
    EXPECT_EQ(seen, 300);
}

}  // namespace
