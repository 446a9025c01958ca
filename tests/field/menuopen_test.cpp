// The field's small services: the menu opener's back stack, the game-over
// select menu, the item cue queue over real compiled scripts, the icon sheet
// cells and the wave grid's geometry and colours.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/game.h"
#include "core/math_matrix.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/menuopen.h"
#include "field/ui/msgwindows.h"
#include "fixtures/scp_writer.h"
#include "libmisc/libcpu.h"
#include "menu/menulayout.h"
#include "menu/menuwindows.h"
#include "app/pools.h"
#include "scr/scrvm.h"

namespace {

// ---------------------------------------------------------------- menus

class MenuOpen : public ::testing::Test {
protected:
    // The core is initialised at most once per process and TearDown leaves it up, so a later test
    // passes on CoreIsSetUp() instead. The window pool follows the same pattern: it is built only
    // while its items pointer is null, and only the windows in it are destroyed between tests. The
    // flags are global too, hence cleared on both sides.
    void SetUp() override {
        ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
        GameFlagsClear();
        if (!g_menuWindows.items) g_menuWindows.Init(4096, "ZuCW", 1);
        // Every block has one selectable button; "MISSING" has none.
        for (const char* name : {"CAMPMENU", "EQUIPMENU", "W"}) {
            // The element count is stored apart from the element vector, so both have to be filled
            // in together.
            MenuWindowRecord r{};
            std::snprintf(r.name, sizeof r.name, "%s", name);
            r.classId = 5;
            MenuElementRecord e{};
            e.kind = kMenuElementSelectButton;
            e.width = e.height = 10;
            e.selectable = 1;
            r.elements.push_back(e);
            r.elementCount = 1;
            game.menuLayout.windows.push_back(r);
        }
        // The link runs both ways: gm reaches the game through owner, the game reaches gm through
        // gameMain. Both must be set before a menu is opened.
        gm = std::make_unique<GameMain>();
        gm->owner = &game;
        SetCurrentGameMain(gm.get());
        game.gameMain = gm.get();
    }
    // This runs before the fixture's members are destroyed, so the windows go while gm and game
    // still exist. Clearing the current GameMain keeps the global from pointing at the freed gm
    // when the next test starts.
    void TearDown() override {
        DestroyAllMenuWindows();
        SetCurrentGameMain(nullptr);
        GameFlagsClear();
    }
    // Opens as the field's callers do: the screen becomes a menu screen.
    CZumoWindowBase* Open(const char* name, int closePrevious = 0, int keepPreviousOpen = 0) {
        void* w = gm->OpenMenu(name, 0.0f, 0.0f, closePrevious, 0, keepPreviousOpen);
        if (w) gm->screenKind = 2;
        return static_cast<CZumoWindowBase*>(w);
    }
    // Declared before gm so that gm is destroyed first, while the game its owner pointer names is
    // still alive.
    CGame game;
    std::unique_ptr<GameMain> gm;
};

TEST_F(MenuOpen, TheNewWindowIsTheOpenActiveScreen) {
    CZumoWindowBase* w = Open("CAMPMENU");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gm->screenObject, w);
    // Active at once, opening and selected with the animation, the whole tree.
    EXPECT_EQ(w->active, 1);
    EXPECT_EQ(w->activeCount, 5);
    EXPECT_EQ(w->open, 1);
    EXPECT_EQ(w->openCount, 0);
    EXPECT_EQ(w->selected, 1);
    ASSERT_NE(w->GetChild(0), nullptr);
    EXPECT_EQ(w->GetChild(0)->open, 1);
    EXPECT_STREQ(w->info.name, "CAMPMENU");
    EXPECT_EQ(gm->menuBackCount, 0);
}

// The flags decide only whether the previous window is stacked, visible or closing. In each case
// it loses its active state.
TEST_F(MenuOpen, PreviousWindowByFlags) {
    struct Case {
        int closePrevious, keepPreviousOpen;
        bool stacked, open, closing;
    };
    const Case cases[] = {
        {0, 0, true, false, false},   // hidden under the new one, returned to later
        {0, 1, true, true, false},    // stays visible under it
        {1, 0, false, false, true},   // replaced: closes at its next update
    };
    for (const Case& c : cases) {
        // The trace packs both flags into one number: 10 is closePrevious alone, 1 is
        // keepPreviousOpen alone.
        SCOPED_TRACE(c.closePrevious * 10 + c.keepPreviousOpen);
        // Without this reset the CAMPMENU opened next would find the last case's window as its
        // predecessor and stack it, and the expected count of 0 or 1 would be off.
        gm->screenKind = 0;
        gm->screenObject = nullptr;
        gm->menuBackCount = 0;
        CZumoWindowBase* camp = Open("CAMPMENU");
        CZumoWindowBase* equip = Open("EQUIPMENU", c.closePrevious, c.keepPreviousOpen);
        ASSERT_NE(equip, nullptr);
        EXPECT_EQ(gm->menuBackCount, c.stacked ? 1 : 0);
        if (c.stacked) {
            EXPECT_EQ(gm->menuBackStack[0], camp);
        }
        EXPECT_EQ(camp->active, 0);
        EXPECT_EQ(camp->open != 0, c.open);
        EXPECT_EQ(camp->closing != 0, c.closing);
    }
}

// The first open has no predecessor, so opens 2 to 17 push opened[0] to opened[15] and fill the
// stack. Open 18 would push opened[16], finds no room, and still succeeds.
TEST_F(MenuOpen, TheBackStackHoldsSixteen) {
    std::vector<CZumoWindowBase*> opened;
    for (int i = 0; i < 18; ++i) opened.push_back(Open("W"));
    EXPECT_EQ(gm->menuBackCount, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(gm->menuBackStack[i], opened[i]);
    // The 17th was left behind the 18th: inactive, not closing, not stacked.
    EXPECT_EQ(opened[16]->active, 0);
    EXPECT_EQ(opened[16]->closing, 0);
    EXPECT_EQ(gm->screenObject, opened[17]);
}

// A failed open does not fall back to the window beneath. The stack count of 1 drops to 0 and the
// screen object and kind are cleared with it.
TEST_F(MenuOpen, AMissingLayoutClosesTheScreen) {
    Open("CAMPMENU");
    Open("EQUIPMENU");
    ASSERT_EQ(gm->menuBackCount, 1);
    EXPECT_EQ(gm->OpenMenu("MISSING"), nullptr);
    EXPECT_EQ(gm->screenObject, nullptr);
    EXPECT_EQ(gm->screenKind, 0);
    EXPECT_EQ(gm->menuBackCount, 0);
}

TEST_F(MenuOpen, GameOverRows) {
    const std::string retry = "\xD6\xD8\xD0\xC2\xCC\xF4\xD5\xBD", load = "\xB6\xC1\xC8\xA1\xB4\xE6\xB5\xB5",
                      title = "\xB7\xB5\xBB\xD8\xB1\xEA\xCC\xE2\xBB\xAD\xC3\xE6",
                      memory = "\xB7\xB5\xBB\xD8\xBC\xC7\xD2\xE4\xB2\xCB\xB5\xA5";
    // A checkpoint adds the retry row with value 0, and memory mode swaps the load and title rows
    // for one row of value 2. With previous at -1, flag 1 ends at 0 when the retry row is there
    // and at 1 when it is not; in the fourth case no row has the value 1, so it reads -1.
    struct Case {
        int checkpoint, memoryMode, previous;
        std::vector<std::pair<std::string, int>> rows;
        int answer;  // game flag 1 afterwards (it starts at 7)
    };
    const Case cases[] = {
        {1, 0, -1, {{retry, 0}, {load, 1}, {title, 2}}, 0},
        {0, 0, -1, {{load, 1}, {title, 2}}, 1},
        {1, 1, -1, {{retry, 0}, {memory, 2}}, 0},
        {0, 1, -1, {{memory, 2}}, -1},  // the preset 1 is no row's value
        {1, 0, 2, {{retry, 0}, {load, 1}, {title, 2}}, -1},  // reopened: a value no row carries reads -1
        {0, 0, 1, {{load, 1}, {title, 2}}, -1},
    };
    for (const Case& c : cases) {
        // Previous is added in as it is, so the first case traces as 100 + 0 - 1 = 99 and the
        // second as -1. The six numbers all differ.
        SCOPED_TRACE(c.checkpoint * 100 + c.memoryMode * 10 + c.previous);
        gm->SetFlag(438, c.checkpoint);
        gm->SetFlag(446, c.memoryMode);
        // No case expects 7, so a menu that leaves the flag untouched fails every one of them.
        gm->SetFlag(1, 7);
        game.OpenGameOverMenu(c.previous);
        std::vector<std::pair<std::string, int>> rows;
        for (int i = 0; i < FieldMessageWindows::SelectItemCount(); ++i)
            rows.emplace_back(FieldMessageWindows::SelectItemText(i), FieldMessageWindows::SelectItemAnswer(i));
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(gm->GetFlag(1), c.answer);
    }
}

// ---------------------------------------------------------------- icons

TEST(SheetIcon, CellsOfTheEightByEightSheet) {
    // The expected cells follow from n + 7: the quotient by 8 is the row and the remainder the
    // column. For n = 9, 16 gives row 2, column 0; for n = 0, 7 gives row 0, column 7; n = -7
    // lands on the very first cell.
    struct Case {
        int n, column, row;
    };
    const Case cases[] = {{1, 0, 1}, {8, 7, 1}, {9, 0, 2}, {0, 7, 0}, {-7, 0, 0}, {64, 7, 8}};
    // Half a texel of the 256 x 128 sheet in each direction. Cells are inset by it on all four
    // sides, which keeps filtering from picking up the neighbouring cell: column 0 spans u 0.00195
    // to 0.12305 rather than 0 to 0.125.
    const float hu = 0.5f / 256.0f, hv = 0.5f / 128.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        float u0, v0, u1, v1;
        SheetIconUV(256, 128, c.n, &u0, &v0, &u1, &v1);
        EXPECT_FLOAT_EQ(u0, c.column * 0.125f + hu);
        EXPECT_FLOAT_EQ(v0, c.row * 0.125f + hv);
        EXPECT_FLOAT_EQ(u1, (c.column + 1) * 0.125f - hu);
        EXPECT_FLOAT_EQ(v1, (c.row + 1) * 0.125f - hv);
    }
}

// ---------------------------------------------------------------- wave grid

class WaveGrid : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitSinCosTables(); }
    // Undoes v = (row + 0.5) / 272, so a v of 68.5 / 272 reads back as texel row 68.
    static float TexelRow(const MeshVertex3D& v) { return v.uv[1] * 272.0f - 0.5f; }
};

TEST_F(WaveGrid, StretchMovesInnerRowsButNotTheirTexture) {
    WaveGridParams p;
    p.stretch = 3.0f;
    p.speed = 0.65f;
    p.strength = 40;
    std::vector<MeshVertex3D> v;
    BuildWaveGrid(p, v);
    ASSERT_EQ(v.size(), 58u);  // (5 + 1) x 5 x 2 - 2
    const float y[5] = {0.0f, 63.5f, 134.5f, 205.5f, 272.0f};
    // Texel rows stay evenly spaced by 68 while the drawn rows shift: row 1 is drawn at 63.5 but
    // still samples row 68.
    const float texel[5] = {0.0f, 68.0f, 136.0f, 204.0f, 272.0f};
    for (int col = 0; col < 5; ++col)
        for (int r = 0; r < 5; ++r)
            for (int side = 0; side < 2; ++side) {
                // A column takes 12 vertices: 5 rows of a left and a right one, then 2 that join
                // it to the next column. Column 2, row 3, left is 24 + 6 = 30. The last column has
                // no joining pair, so index 48 + 8 + 1 = 57 is the final vertex.
                const MeshVertex3D& m = v[static_cast<size_t>(col * 12 + r * 2 + side)];
                SCOPED_TRACE(col * 100 + r * 10 + side);
                EXPECT_FLOAT_EQ(m.position[1], y[r]);
                EXPECT_NEAR(TexelRow(m), texel[r], 1e-3);
                EXPECT_FLOAT_EQ(m.position[0], static_cast<float>((col + side) * 96));
            }
}

TEST_F(WaveGrid, SwayKeepsTheOuterEdgesAndJoinsColumnsAtTheirRightEdge) {
    WaveGridParams p;
    p.a1 = 2.5f;
    p.a2 = 1.5f;
    p.a3 = 2.0f;
    p.stretch = 3.0f;
    p.speed = 0.65f;
    p.frame = 37;
    p.strength = 100;
    std::vector<MeshVertex3D> v;
    BuildWaveGrid(p, v);
    ASSERT_EQ(v.size(), 58u);
    for (int r = 0; r < 5; ++r) {
        EXPECT_FLOAT_EQ(v[static_cast<size_t>(r * 2)].position[0], 0.0f);
        EXPECT_FLOAT_EQ(v[static_cast<size_t>(4 * 12 + r * 2 + 1)].position[0], 480.0f);
    }
    // Stops at 4 because the last column has neither a joining pair nor a right-hand neighbour.
    // For column 0 the joining vertices are 10 and 11, and both must take the x of vertex 1, the
    // right end of row 0. The last check compares vertex 14, the left end of row 1 in column 1,
    // with that same vertex, so it also requires the sway to be equal in both rows.
    for (int col = 0; col < 4; ++col) {
        const MeshVertex3D& right = v[static_cast<size_t>(col * 12 + 1)];
        const MeshVertex3D& top = v[static_cast<size_t>(col * 12 + 10)];
        const MeshVertex3D& bottom = v[static_cast<size_t>(col * 12 + 11)];
        SCOPED_TRACE(col);
        EXPECT_NE(right.position[0], static_cast<float>((col + 1) * 96));  // it sways
        EXPECT_FLOAT_EQ(top.position[0], right.position[0]);
        EXPECT_FLOAT_EQ(bottom.position[0], right.position[0]);
        EXPECT_FLOAT_EQ(top.position[1], 0.0f);
        EXPECT_FLOAT_EQ(bottom.position[1], 544.0f);
        EXPECT_FLOAT_EQ(top.uv[1], 0.0f);
        EXPECT_FLOAT_EQ(bottom.uv[1], 272.0f);
        EXPECT_FLOAT_EQ(top.uv[0], right.uv[0]);
        // the columns' left and right edges meet
        EXPECT_FLOAT_EQ(v[static_cast<size_t>((col + 1) * 12 + 2)].position[0], right.position[0]);
    }
}

TEST_F(WaveGrid, ColoursRedderDownwardWithStrength) {
    struct Case {
        int strength;
        uint32_t frame;
        // The greens agree with w: 255 - 112 = 143, and 143 x 0.96 + 255 x 0.04 = 147.48, expected
        // as 147. For w = 15, 240 x 0.96 + 10.2 = 240.6, expected as 240. The fraction is dropped,
        // not rounded.
        float bottomGreen;  // of the last row (k = 0.04)
        float alpha;
    };
    // frame 0: phase 0, sin 0; v 100: q = 25 + 50, w = 112; v 40: q = 10, w = 15;
    // frame 100 at speed 0.9: 90 x 4 = 0 degrees again.
    const Case cases[] = {{100, 0, 147.0f, 215.0f}, {40, 0, 240.0f, 172.0f}, {100, 100, 147.0f, 215.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        WaveGridParams p;
        p.speed = 0.9f;
        p.frame = c.frame;
        p.strength = c.strength;
        std::vector<MeshVertex3D> v;
        BuildWaveGrid(p, v);
        ASSERT_EQ(v.size(), 58u);
        const MeshVertex3D& first = v[0];
        // Index 8 is the left vertex of row 4 in column 0, the lowest row of the grid.
        const MeshVertex3D& last = v[8];
        EXPECT_NEAR(first.colour[1] * 255.0f, 255.0f, 1e-3);  // row 0 blends k = 1: white
        EXPECT_NEAR(last.colour[1] * 255.0f, c.bottomGreen, 1e-3);
        EXPECT_NEAR(last.colour[0] * 255.0f, 255.0f, 1e-3);
        EXPECT_NEAR(last.colour[3] * 255.0f, c.alpha, 1e-3);
    }
}

TEST_F(WaveGrid, DegenerateGridsBuildNothing) {
    for (auto [columns, rows] : {std::pair{0, 5}, std::pair{5, 1}, std::pair{-1, -1}}) {
        WaveGridParams p;
        p.columns = columns;
        p.rows = rows;
        // Starts with three stale vertices, so the builder has to empty the output even when it
        // has nothing to build.
        std::vector<MeshVertex3D> v(3);
        BuildWaveGrid(p, v);
        EXPECT_TRUE(v.empty());
    }
}

// ---------------------------------------------------------------- item cues

class MenuCueServices : public GameServices {
public:
    // The scripts' EventCue commands end up here, so the recorded labels show which script
    // functions ran and in what order.
    int RunEventByLabel(const char* label, CCharMgr*) override {
        cues.emplace_back(label);
        return 1;
    }
    std::vector<std::string> cues;
};

// Each function cues its own label, which makes the order of play visible. The last name has 26
// characters, so with "item:" it is exactly 31 long: the test's longer name, cut at 31, loses XYZ
// and matches this function.
const char* const kMenuItemScript =
    "function a\n EventCue \"a\"\n End\n"
    "function b\n EventCue \"b\"\n End\n"
    "function slow\n Wait 2\n EventCue \"slow\"\n End\n"
    "function f2345678901234567890123456\n EventCue \"long\"\n End\n";

class ItemCues : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        fixtures::SetUpScriptEngine();
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(fixtures::AssembleScp(kMenuItemScript, file, error)) << error;
        scriptId = LoadScriptFromMemory("item", file.data(), file.size());
        ASSERT_GT(scriptId, 0);
        // Read after loading and before the queue exists, so it is the baseline a finished or
        // cleared queue must return to.
        references = ScriptReferences(scriptId);
        SetGameServices(&services);
        queue = std::make_unique<ItemCueQueue>();
        queue->Init();
    }
    void TearDown() override {
        // The queue goes first, while the script engine its cues run on is still up.
        queue.reset();
        SetGameServices(nullptr);
        fixtures::TearDownScriptEngine();
    }
    MenuCueServices services;
    std::unique_ptr<ItemCueQueue> queue;
    int32_t scriptId = -1;
    int references = 0;
};

TEST_F(ItemCues, FramesPlayQueuedCuesInTurn) {
    struct Case {
        const char* what;
        std::vector<std::string> pushes;
        uint32_t fieldFlags;
        // An inner list holds only what that update adds. In the slow case nothing shows for two
        // updates, then the third ends the wait and plays the next cue as well.
        std::vector<std::vector<std::string>> perFrame;  // cues seen after each update
        int waitingAfter;
    };
    const Case cases[] = {
        {"two in one update", {"item:a", "item:b"}, 0, {{"a", "b"}}, 0},
        {"no colon: dropped", {"itema", "item:b"}, 0, {{"b"}}, 0},
        {"missing function", {"item:zz", "item:a"}, 0, {{"a"}}, 0},
        {"missing script", {"nothere:a", "item:a"}, 0, {{"a"}}, 0},
        {"a talk window holds them", {"item:a"}, 0x008, {{}, {}}, 1},
        {"a waiting cue holds the next",
         {"item:slow", "item:a"},
         0,
         {{}, {}, {"slow", "a"}},
         0},
        {"long name cut at 31", {"item:f2345678901234567890123456XYZ"}, 0, {{"long"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        queue->Init();
        services.cues.clear();
        // A result of 1 means only that there was room. Cues without a colon or with an unknown
        // script or function are accepted too, and never play.
        for (const std::string& s : c.pushes) EXPECT_EQ(queue->Push(s.c_str(), nullptr), 1);
        std::vector<std::string> expected;
        for (const auto& frame : c.perFrame) {
            queue->Update(c.fieldFlags);
            // The recorded cues are not cleared between updates, so the expectation grows along
            // with them.
            expected.insert(expected.end(), frame.begin(), frame.end());
            EXPECT_EQ(services.cues, expected);
        }
        EXPECT_EQ(queue->Waiting(), c.waitingAfter);
        // The talk window case ends with a cue still waiting, which is dropped here before the
        // next case calls Init.
        queue->Clear();
    }
}

// The ring takes 1 + 126 = 127 cues and refuses the next. The odd one out is pushed first, so "b"
// at the front shows that the refused push did not overwrite the oldest cue, and "a" at the back
// that "slow" was not queued. None of the 127 waits, so one update plays them all.
TEST_F(ItemCues, AFullRingRefusesAndKeepsTheWaitingCues) {
    ASSERT_EQ(queue->Push("item:b", nullptr), 1);
    for (int i = 0; i < 126; ++i) ASSERT_EQ(queue->Push("item:a", nullptr), 1);
    EXPECT_EQ(queue->Waiting(), 127);
    EXPECT_EQ(queue->Push("item:slow", nullptr), 0);
    queue->Update(0);
    ASSERT_EQ(services.cues.size(), 127u);
    EXPECT_EQ(services.cues.front(), "b");
    EXPECT_EQ(services.cues.back(), "a");
    // Room again once played.
    EXPECT_EQ(queue->Push("item:b", nullptr), 1);
}

TEST_F(ItemCues, ClearStopsTheRunningCueAndDropsTheRest) {
    queue->Push("item:slow", nullptr);
    queue->Push("item:a", nullptr);
    // Starts the slow cue, which is then in its wait, with the second cue still queued behind it.
    queue->Update(0);
    ASSERT_TRUE(queue->Running());
    queue->Clear();
    EXPECT_FALSE(queue->Running());
    EXPECT_EQ(queue->Waiting(), 0);
    // Left alone, the slow cue would have played by its third update, so four more are enough to
    // show that it was stopped and not merely delayed.
    for (int i = 0; i < 4; ++i) queue->Update(0);
    EXPECT_TRUE(services.cues.empty());
    // The semaphore is made again on the next use.
    EXPECT_EQ(queue->Push("item:b", nullptr), 1);
    queue->Update(0);
    EXPECT_EQ(services.cues, std::vector<std::string>{"b"});
    // Every cue gave its script back.
    EXPECT_EQ(ScriptReferences(scriptId), references);
}

}  // namespace
