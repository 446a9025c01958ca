// The puzzle player over small tables: the jigsaw snap, the toggle grid's
// neighbourhoods, the scale's pan and balance, dial turns and their flags,
// cancel and close, and the damaged values the table may carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "actor/arrangebase.h"
#include "app/game.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "field/frameservices.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/puzzleplayer.h"
#include "fixtures/gametable_writer.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/random.h"
#include "scr/scrcmd.h"
#include "scr/scrvm.h"

namespace {

// Piece angles are in radians; the tests state them in degrees and multiply by this, so 45 *
// kDegree is about 0.785.
constexpr float kDegree = 3.14159265358979f / 180.0f;

struct PieceSpec {
    PuzzlePieceDef def;
};

// Each test gets its own game, field, pad and touch, wired together in SetUp. A test fills pad or
// touch, runs UpdatePuzzle through Step and reads the player, the flags and the recorded sounds.
class PuzzlePlay : public ::testing::Test {
protected:
    // Another suite in the same process may have set the core up already, so a failed init is
    // accepted as long as the core is up.
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    // The game flags outlive a test, so they are cleared here and again in TearDown. The fixed
    // seed makes the random tray places and angles repeat from run to run.
    void SetUp() override {
        GameFlagsClear();
        gm = std::make_unique<GameMain>();
        SetCurrentGameMain(gm.get());
        game.gameMain = gm.get();
        game.buttonMap.SetDefaults(&pad);
        game.sound.playSe = [this](int id, int) { sounds.push_back(id); };
        game.stepCounter = 1000;
        SetArrangeTouch(&touch);
        plat::SeedRand(1);
        InitPuzzlePlayer(player, game);
    }
    // The puzzle closes first, while its table and the GameMain still exist, because closing also
    // clears the screen object held by GameMain. The global touch and GameMain pointers are reset
    // last, since they point into this fixture.
    void TearDown() override {
        if (player.info) ClosePuzzle(player);
        ReleasePuzzleTable(game.puzzleTable);
        SetArrangeTouch(nullptr);
        SetCurrentGameMain(nullptr);
        GameFlagsClear();
    }
    // One puzzle of id 1 with these pieces.
    void Load(int32_t type, int32_t options, int32_t startAtTarget, const std::vector<PuzzlePieceDef>& pieces,
              int32_t resultFlag = 900, int32_t judged = 1) {
        fixtures::PuzzleFileBuilder b;
        const int32_t board = b.Name("board"), piece = b.Name("piece");
        // The copy is deliberate: the name offset is known only once the builder has stored the
        // name, so it is filled in here and the caller's definitions stay as they were.
        for (PuzzlePieceDef d : pieces) {
            d.nameOffset = piece;
            b.Piece(d);
        }
        b.Info({1, board, resultFlag, options, int32_t(pieces.size()), 0, startAtTarget, type, judged, 0});
        const std::vector<uint8_t> bytes = b.Bytes();
        // Dropping the previous table lets one test load several puzzles. Those tests call
        // ClosePuzzle before the next Load, so no running puzzle loses its table.
        ReleasePuzzleTable(game.puzzleTable);
        ASSERT_EQ(LoadPuzzleTableFromMemory(game.puzzleTable, bytes.data(), bytes.size()), 1);
        ASSERT_EQ(StartPuzzle(player, 1), 1);
        // Alerts raised during loading are dropped, so a test counts those that follow the start.
        alerts.Clear();
    }
    // Runs n updates and returns the result of the last one. Button presses and a tap last for the
    // first update alone, while the touch's drag state and the pad axes stay until the test
    // changes them.
    int Step(int n = 1) {
        int r = 0;
        for (int i = 0; i < n; ++i) {
            r = UpdatePuzzle(player);
            ++game.stepCounter;
            ClearPad();
            if (touch.tapped) touch.tapped = 0;
        }
        return r;
    }
    // Directions arrive as stick presses. Other logical buttons go through the button map to their
    // physical bit, as the game resolves them, so the tests don't depend on which button confirms.
    void Press(int logical) {
        if (logical >= kBtnLeft && logical <= kBtnDown) {
            // The stick array has the first two directions the other way round: kBtnLeft sets
            // entry 1 and the button after it entry 0.
            static constexpr int kStick[4] = {1, 0, 2, 3};
            pad.stickPressed[kStick[logical - kBtnLeft]] = 1;
            return;
        }
        const uint32_t bit = PhysicalButtonBit(game.buttonMap.Resolve(logical));
        pad.pressed[PadState::BitIndex(bit)] = 1;
    }
    // The axes are left alone, so a test that pushes a stick must set it back to 0 itself.
    void ClearPad() {
        for (auto& v : pad.pressed) v = 0;
        for (auto& v : pad.stickPressed) v = 0;
    }
    // A touch that begins (state 1) or stays down (2) at a point.
    void TouchAt(float x, float y, int state) {
        // The start point is written only when the touch begins, so a later call with state 2
        // keeps where the finger came down. The delta is zeroed, so a test that drags sets it
        // after this call.
        touch.touchActive = 1;
        touch.dragState = state;
        touch.holdState = 0;
        touch.dragPos[0] = x;
        touch.dragPos[1] = y;
        if (state == 1) {
            touch.dragStartPos[0] = x;
            touch.dragStartPos[1] = y;
        }
        touch.dragDelta[0] = touch.dragDelta[1] = 0;
    }
    // Letting go takes two calls with a step after each: the first sets state 3, the second goes
    // from 3 back to 0.
    void Release() { touch.dragState = touch.dragState == 3 ? 0 : 3; }
    void Tap(float x, float y) {
        touch.touchActive = 1;
        touch.tapped = 1;
        touch.tapCount = 1;
        touch.touchPos[0] = x;
        touch.touchPos[1] = y;
    }
    int CountSound(int id) const { return int(std::count(sounds.begin(), sounds.end(), id)); }

    CGame game;
    std::unique_ptr<GameMain> gm;
    PadState pad;
    TouchInput touch;
    // This refers to the game's own player, so what the script command opens through the game is
    // what the tests inspect. It needs game to be declared above it.
    PuzzlePlayer& player = game.puzzlePlayer;
    std::vector<int> sounds;
    plat::AlertSink alerts;
};

// Targets are in half units: a target of 120, 80 stands at 60, 40 on the screen. The box reaches
// 16 to each side of the pivot.
PuzzlePieceDef Jig(int32_t tx, int32_t ty, int32_t flag = -1) {
    return {flag, 0, 32, 32, -16, -16, 16, 16, 20, 40, tx, ty};
}

// ---------------------------------------------------------------- start

TEST_F(PuzzlePlay, UnknownIdAlertsAndOpensNothing) {
    // Load leaves puzzle 1 open. It is closed first, so that the empty screen object below shows
    // that the failed start opened nothing.
    Load(kPuzzleJigsaw, 0, 0, {Jig(100, 100)});
    ClosePuzzle(player);
    EXPECT_EQ(StartPuzzle(player, 77), 0);
    EXPECT_EQ(alerts.CountOf("Not Exist PuzzleInfo ID"), 1u);
    EXPECT_EQ(player.running, 0);
    EXPECT_EQ(gm->screenObject, nullptr);
    EXPECT_EQ(UpdatePuzzle(player), 0);
}

// The script command opens the puzzle on its first run and finishes once
// it has closed; an unknown id opens nothing and finishes on the next run.
TEST_F(PuzzlePlay, TheScriptCommandWaitsUntilThePuzzleCloses) {
    // Load is used for its table here; closing the puzzle leaves id 1 for the command to open. The
    // command finds the player through the current game, hence SetCurrentGame.
    Load(kPuzzleToggle, 0, 0, {});
    ClosePuzzle(player);
    SetCurrentGame(&game);
    struct Case {
        int32_t id;
        bool opens;
    };
    for (const Case& c : {Case{1, true}, Case{77, false}}) {
        SCOPED_TRACE(c.id);
        alerts.Clear();
        ScrArgSlot args[1];
        args[0].value.SetInt(c.id);
        ScrCmdState state;
        int32_t done = 0;
        const uint8_t after[1] = {};
        // Even for the unknown id the first run reports neither done nor goOn. The same done and
        // state are passed to the later runs.
        EXPECT_EQ(ScrCmd_PuzzleOpen(after, &done, nullptr, &state, args, nullptr), after);
        EXPECT_EQ(done, 0);
        EXPECT_EQ(state.goOn, 0);
        EXPECT_EQ(player.running, c.opens ? 1 : 0);
        EXPECT_EQ(gm->screenKind, c.opens ? 3 : 0);
        EXPECT_EQ(alerts.CountOf("Not Exist PuzzleInfo ID"), c.opens ? 0u : 1u);
        if (c.opens) {
            ScrCmd_PuzzleOpen(after, &done, nullptr, &state, args, nullptr);
            EXPECT_EQ(done, 0) << "waits while the puzzle runs";
            EXPECT_EQ(player.running, 1) << "not opened again";
            ClosePuzzle(player);
        }
        ScrCmd_PuzzleOpen(after, &done, nullptr, &state, args, nullptr);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(state.goOn, 1);
    }
    // The game is a member of the fixture and dies with it, and TearDown does not reset this
    // pointer.
    SetCurrentGame(nullptr);
}

TEST_F(PuzzlePlay, StartPlacesPiecesOnTheScreenOrAtTheirTargets) {
    // The flag has to be set before Load, because a piece's availability is settled at the start:
    // flag 650 is set and frees piece 1, 651 is not and piece 2 stays unavailable.
    GameFlagWrite(650, 1);
    // A box taller than the screen leaves no room below it: its top goes to 0.
    Load(kPuzzleJigsaw, kPuzzleRotate, 0, {Jig(100, 60), Jig(200, 60, 650), Jig(300, 60, 651),
                                           {-1, 0, 0, 0, -10, -200, 10, 200, 0, 0, 0, 0}});
    EXPECT_EQ(gm->screenKind, 3);
    EXPECT_EQ(player.running, 1);
    EXPECT_EQ(player.selected, -1);
    EXPECT_EQ(player.pieces[1].available, 1);
    EXPECT_EQ(player.pieces[2].available, 0);
    // The box runs from -200 to 200 around the pivot, so a pivot at 200 puts its top at 0.
    EXPECT_FLOAT_EQ(player.pieces[3].y, 200.0f);
    // Piece 2 is checked too: an unavailable piece still gets a place in the tray. With a half
    // size of 16 on a 480 x 272 screen, y stays within 16 to 256 and x within a strip 40 wide at
    // either side.
    for (int k = 0; k < 3; ++k) {
        const PuzzlePiece& pc = player.pieces[k];
        EXPECT_EQ(pc.tray, 1);
        EXPECT_GE(pc.y, 16.0f);
        EXPECT_LE(pc.y, 256.0f);
        EXPECT_TRUE((pc.x >= 16 && pc.x < 56) || (pc.x > 424 && pc.x <= 464)) << pc.x;
        EXPECT_GE(pc.angle, 0.0f);
        EXPECT_LT(pc.angle, 6.2832f);
    }
    ClosePuzzle(player);
    // Starting at the targets puts the piece on the board, tray 0, at half of 100, 60.
    Load(kPuzzleJigsaw, 0, 1, {Jig(100, 60)});
    EXPECT_FLOAT_EQ(player.pieces[0].x, 50.0f);
    EXPECT_FLOAT_EQ(player.pieces[0].y, 30.0f);
    EXPECT_EQ(player.pieces[0].tray, 0);
}

TEST_F(PuzzlePlay, TheFieldsScreenCloserEndsThePuzzle) {
    SetCurrentGame(&game);
    Load(kPuzzleJigsaw, 0, 0, {Jig(100, 100)});
    EXPECT_EQ(IsPuzzleRunning(), 1);
    // The field closes the screen here without calling ClosePuzzle itself, and the player must
    // still stop and free its pieces.
    gm->CloseScreen();
    EXPECT_EQ(IsPuzzleRunning(), 0);
    EXPECT_EQ(player.pieces, nullptr);
    EXPECT_EQ(gm->screenKind, 0);
    SetCurrentGame(nullptr);
}

// ---------------------------------------------------------------- jigsaw

TEST_F(PuzzlePlay, JigsawSnapsWithinTenUnitsAndEightDegrees) {
    // Both limits are exclusive: 9.9 units with 7 degrees snaps, while exactly 10 units or exactly
    // 8 degrees does not. A flipped piece does not snap even right on its target.
    struct Case {
        float dx, degrees;
        int flipped;
        bool snaps;
    } const cases[] = {
        {9.9f, 7.0f, 0, true}, {-9.9f, -7.0f, 0, true}, {10.0f, 0.0f, 0, false},
        {0.0f, 8.0f, 0, false}, {0.0f, 0.0f, 1, false},
    };
    for (const Case& c : cases) {
        Load(kPuzzleJigsaw, kPuzzleRotate | kPuzzleFlip, 0, {Jig(120, 80), Jig(300, 80)});
        Step();  // the first pad step returns the pieces and selects piece 0
        ASSERT_EQ(player.selected, 0);
        PuzzlePiece& pc = player.pieces[0];
        pc.tray = 0;
        pc.x = 60.0f + c.dx;
        pc.y = 40.0f;
        pc.angle = c.degrees * kDegree;
        pc.flipped = c.flipped;
        player.pieces[1].flipped = 0;
        sounds.clear();
        Step();
        EXPECT_EQ(pc.solved == 1, c.snaps) << c.dx << " " << c.degrees << " " << c.flipped;
        // Piece 1 is still unsolved, so the snap plays 17 and not 18, the sound of the last piece.
        EXPECT_EQ(CountSound(17), c.snaps ? 1 : 0);
        if (c.snaps) {
            Step(15);  // the snap pulls it onto its target, upright
            EXPECT_FLOAT_EQ(pc.x, 60.0f);
            EXPECT_NEAR(pc.angle, 0.0f, 1e-6f);
        } else {
            // Twenty steps are more than the fifteen a snap is given above, so a late snap would
            // show as well.
            Step(20);
            EXPECT_EQ(pc.solved, 0);
        }
        ClosePuzzle(player);
    }
}

TEST_F(PuzzlePlay, JigsawLastPieceSolvesAndClosesWithItsFlag) {
    // Both pieces start on their targets, so a single step solves the two: the first plays 17, the
    // last 18.
    Load(kPuzzleJigsaw, 0, 1, {Jig(120, 80), Jig(300, 80)});
    Step();
    EXPECT_EQ(player.pieces[0].solved + player.pieces[1].solved, 2);
    EXPECT_EQ(CountSound(17) + CountSound(18), 2);
    EXPECT_EQ(CountSound(18), 1);
    EXPECT_EQ(player.completion, 0);  // counted from the next step
    Step();
    EXPECT_EQ(player.completion, 1);
    // Taps on the close button during the completion do nothing.
    Tap(14, 258);
    // The completion stood at 1, so 58 more steps bring it to 59. The next step is the 60th, which
    // starts the closing and writes the flag.
    Step(58);
    EXPECT_EQ(player.closing, 0);
    EXPECT_EQ(gm->GetFlag(900), 0);
    Step();
    EXPECT_EQ(player.closing, 1);
    EXPECT_EQ(gm->GetFlag(900), 1);
    // Closing stands at 1 and 29 more steps finish it; then the info, the screen object and the
    // screen kind are cleared.
    EXPECT_EQ(Step(29), 1);
    EXPECT_EQ(player.running, 0);
    EXPECT_EQ(player.info, nullptr);
    EXPECT_EQ(gm->screenObject, nullptr);
    EXPECT_EQ(gm->screenKind, 0);
}

TEST_F(PuzzlePlay, JigsawTouchCarriesFromTheTrayAndDropsOnTheBoard) {
    Load(kPuzzleJigsaw, kPuzzleTouchPick, 0, {Jig(120, 80), Jig(300, 80)});
    TouchAt(451, 40, 1);  // piece 0's tray slot
    Step();
    EXPECT_EQ(player.selected, 0);
    EXPECT_EQ(player.pieces[0].held, 1);
    EXPECT_EQ(player.pieces[0].tray, 2);
    TouchAt(200, 100, 2);  // dragged off the tray onto the board
    // TouchAt has zeroed the delta, so the move is given by hand: from 451, 40 to 200, 100 is
    // -251, 60.
    touch.dragDelta[0] = -251;
    touch.dragDelta[1] = 60;
    Step();
    EXPECT_EQ(player.pieces[0].tray, 0);
    EXPECT_FLOAT_EQ(player.pieces[0].x, 200.0f);
    // The finger ends at 62, 41, two units and one unit from the target at 60, 40, well inside the
    // snap distance.
    TouchAt(62, 41, 2);
    touch.dragDelta[0] = 62 - 200;
    touch.dragDelta[1] = 41 - 100;
    Step();
    Release();
    Step();
    EXPECT_EQ(player.pieces[0].held, 0);
    Release();
    Step();
    EXPECT_EQ(player.pieces[0].solved, 1);
}

TEST_F(PuzzlePlay, CancelReturnsACarriedPieceThenQuitsWithoutTheFlag) {
    Load(kPuzzleJigsaw, 0, 0, {Jig(120, 80), Jig(300, 80)});
    Step();
    Press(kBtnConfirm);
    Step();
    EXPECT_EQ(player.pieces[0].tray, 0);
    EXPECT_FLOAT_EQ(player.pieces[0].x, 379.0f);
    EXPECT_EQ(CountSound(0), 1);
    Step();
    EXPECT_EQ(player.padHolding, 1);
    // While a piece is carried, cancel puts it back in the tray and the puzzle goes on. With
    // nothing carried, the second cancel starts the closing.
    Press(kBtnCancel);
    Step();
    EXPECT_EQ(player.pieces[0].tray, 1);
    EXPECT_EQ(player.closing, 0);
    EXPECT_EQ(CountSound(1), 1);
    Press(kBtnCancel);
    Step();
    EXPECT_EQ(player.closing, 1);
    EXPECT_EQ(CountSound(1), 2);
    Step(30);
    EXPECT_EQ(player.running, 0);
    // Quitting runs the same closing as a solved puzzle but leaves the result flag unwritten.
    EXPECT_EQ(gm->GetFlag(900), 0);
}

// ---------------------------------------------------------------- toggle grid

std::vector<PuzzlePieceDef> Grid() {
    // Cell k stands in column k % 3 and row k / 3, 60 apart from 100, 40, so cell 5 is at 220,
    // 100. The targets are doubled, as the table holds half units. Boxes of 50 leave gaps of 10,
    // so a touch at a centre hits one cell.
    std::vector<PuzzlePieceDef> cells;
    for (int k = 0; k < 9; ++k)
        cells.push_back({-1, 0, 50, 50, -25, -25, 25, 25, 0, 0, 2 * (100 + 60 * (k % 3)), 2 * (40 + 60 * (k / 3))});
    return cells;
}

TEST_F(PuzzlePlay, ToggleFlipsThePlusAroundTheChosenCell) {
    struct Case {
        int cell;
        std::vector<int> flips;
    } const cases[] = {{4, {1, 3, 4, 5, 7}}, {0, {0, 1, 3}}, {1, {0, 1, 2, 4}}, {8, {5, 7, 8}}};
    for (const Case& c : cases) {
        Load(kPuzzleToggle, kPuzzleTouchSelect, 1, Grid());
        // The start position has the middle cell unflipped and the other eight flipped.
        for (int k = 0; k < 9; ++k) EXPECT_EQ(player.pieces[k].flipped, k == 4 ? 0 : 1) << k;
        TouchAt(100.0f + 60 * (c.cell % 3), 40.0f + 60 * (c.cell / 3), 1);
        Step();
        std::vector<int> got;
        // After one step the chosen cells are still turning, so the test looks at flip, the
        // running turn, and not at flipped, which changes later.
        for (int k = 0; k < 9; ++k)
            if (player.pieces[k].flip > 0) got.push_back(k);
        EXPECT_EQ(got, c.flips) << c.cell;
        ClosePuzzle(player);
    }
}

TEST_F(PuzzlePlay, AHeldCellFlipsOnceAndAgainOnTheNextTouch) {
    Load(kPuzzleToggle, kPuzzleTouchSelect, 1, Grid());
    TouchAt(100, 40, 1);
    Step();
    TouchAt(100, 40, 2);
    Step(10);
    EXPECT_EQ(CountSound(700), 1);
    EXPECT_EQ(player.pieces[0].flipped, 0);  // one flip of the corner
    // The touch has to pass through both release states; the next TouchAt then counts as a new
    // touch and flips the cell back.
    Release();
    Step();
    Release();
    Step();
    TouchAt(100, 40, 1);
    Step();
    EXPECT_EQ(CountSound(700), 2);
    Step(5);
    EXPECT_EQ(player.pieces[0].flipped, 1);
}

TEST_F(PuzzlePlay, TogglePadConfirmFlipsOnTheNextStepAndSolves) {
    Load(kPuzzleToggle, kPuzzleTouchSelect, 1, Grid());
    // Corners flipped, the cross not: from the start, choosing the four edge
    // cells does it; the first pad step runs first.
    Step();
    // Each edge cell flips itself, the middle and its two neighbouring corners. Over the four
    // choices an edge turns once, from 1 to 0, a corner twice and the middle four times, so these
    // last two keep their start values of 1 and 0.
    for (int cell : {1, 3, 5, 7}) {
        player.cursor = cell;
        Press(kBtnConfirm);
        Step();
        // These steps let the flip finish before the next cell is chosen.
        Step(6);
    }
    int flippedCorners = 0, flippedCross = 0;
    // The middle column or the middle row makes up the cross, cells 1, 3, 4, 5 and 7; the other
    // four are the corners.
    for (int k = 0; k < 9; ++k) (k % 3 == 1 || k / 3 == 1 ? flippedCross : flippedCorners) += player.pieces[k].flipped;
    EXPECT_EQ(CountSound(700), 4);
    EXPECT_EQ(flippedCorners, 4);
    EXPECT_EQ(flippedCross, 0);
    EXPECT_GT(player.completion, 0);
    EXPECT_EQ(CountSound(18), 1);
}

// ---------------------------------------------------------------- scale

// Weights 1, 2 and 4; the target is 3. The pan spans 80..300 (edges 160, 600).
std::vector<PuzzlePieceDef> Weights() {
    // For the scale the two target fields carry a piece's weight and its share of the target: 1 +
    // 2 + 0 = 3.
    return {{-1, 0, 20, 20, -10, -10, 10, 10, 160, 600, 1, 1},
            {-1, 0, 20, 20, -10, -10, 10, 10, 160, 600, 2, 2},
            {-1, 0, 20, 20, -10, -10, 10, 10, 160, 600, 4, 0}};
}

TEST_F(PuzzlePlay, ScaleWeightsMissTheyPanOrLandOnIt) {
    Load(kPuzzleScale, kPuzzleTouchPick, 0, Weights());
    for (int k = 0; k < 3; ++k) player.pieces[k].height = 20;
    const float pan = PuzzlePanTop(player, SumScaleWeights(player));
    // 7 is the total weight and 4 that total less the target of 3: 198 - 54.25 is 143.75, and
    // halfway to 118 gives 130.875.
    EXPECT_FLOAT_EQ(pan, ((198.0f - 7 * 31 / 4.0f) + 118.0f) / 2.0f);
    struct Case {
        // The x cases lie one unit outside the pan's span. The others try the bottom line just
        // past and just within 5 below the pan top, then 60 above it, from where the weight drops
        // onto the pan.
        float x, bottom;  // pivot x and the bottom line when released
        bool lands;
    } const cases[] = {{79, 100, false}, {301, 100, false}, {150, pan + 5.1f, false}, {150, pan + 4.9f, true},
                       {150, pan - 60, true}};
    for (const Case& c : cases) {
        PuzzlePiece& pc = player.pieces[0];
        // Held is 1 while no touch is down, so the next step treats the weight as just released.
        pc.tray = 0;
        pc.held = 1;
        pc.x = c.x;
        // A bottom of 100 gives y = 90, and 90 - 10 + 20 is 100 again.
        pc.y = c.bottom + 10 - 20;  // b = y - pY/2 + height
        sounds.clear();
        Step();
        if (!c.lands) {
            EXPECT_EQ(pc.tray, 1) << c.x << " " << c.bottom;
            EXPECT_EQ(CountSound(6), 1);
            continue;
        }
        EXPECT_EQ(pc.held, 2);
        Step(8);
        EXPECT_EQ(pc.held, 0) << c.bottom;
        EXPECT_EQ(CountSound(701), 1);
        EXPECT_EQ(CountSound(702), 1);
        // The weight leaves the pan before the next case, since the pan height was worked out
        // once, before any weight lay on it.
        pc.tray = 1;
        Step();
    }
}

TEST_F(PuzzlePlay, ScaleCompletesOnlyOnceTheBalanceHasMoved) {
    Load(kPuzzleScale, kPuzzleTouchPick, 0, Weights());
    Step();
    for (int k : {0, 1}) {
        // Weights 1 and 2 are put straight on the pan. Their sum is the target at once, yet
        // completion has to wait for the balance to climb there.
        player.pieces[k].tray = 0;
        player.pieces[k].held = 0;
    }
    int steps = 0;
    // The bound of 40 ends the test with a failure if the puzzle never completes.
    while (player.completion == 0 && steps < 40) {
        Step();
        ++steps;
    }
    EXPECT_EQ(steps, 12);  // 3 in steps of 0.25
    EXPECT_FLOAT_EQ(player.balance, 3.0f);
    EXPECT_EQ(CountSound(18), 1);
    Step(60);
    EXPECT_EQ(gm->GetFlag(900), 1);
}

TEST_F(PuzzlePlay, ScaleWithTheTotalAtTheTargetKeepsThePanAtItsBase) {
    // Total and target are both 2, so the difference that divides in the pan formula is 0. The pan
    // then takes its base height, 158, and no piece may end up at an infinite or undefined place.
    Load(kPuzzleScale, kPuzzleTouchPick, 0, {{-1, 0, 20, 20, -10, -10, 10, 10, 160, 600, 2, 2}});
    EXPECT_FLOAT_EQ(PuzzlePanTop(player, SumScaleWeights(player)), (198.0f + 118.0f) / 2.0f);
    player.pieces[0].tray = 0;
    Step(3);
    EXPECT_TRUE(std::isfinite(player.pieces[0].y));
}

// ---------------------------------------------------------------- dial

std::vector<PuzzlePieceDef> Dials() {
    std::vector<PuzzlePieceDef> d;
    for (int k = 0; k < 3; ++k) d.push_back({-1, 0, 24, 24, -24, -24, 24, 24, 0, 40, 2 * (100 + 100 * k), 200});
    return d;
}

TEST_F(PuzzlePlay, DialTurnsBySticksAndWritesItsFlag) {
    // Dial k keeps its position in flag resultFlag + k, counted from 1 in steps of 45 degrees: 3
    // means (3 - 1) * 45 = 90.
    GameFlagWrite(902, 3);  // dial 2 starts at 90 degrees
    Load(kPuzzleDial, kPuzzleRotate | kPuzzleTouchSelect, 1, Dials());
    EXPECT_NEAR(player.pieces[2].angle, 90 * kDegree, 1e-5f);
    EXPECT_EQ(player.cursor, 2);
    Step();
    // The dials whose flags were 0 get their first position without a sound.
    EXPECT_EQ(gm->GetFlag(900), 1);
    EXPECT_EQ(gm->GetFlag(901), 1);
    EXPECT_EQ(CountSound(703), 0);
    // One step with the stick pushed turns the dial by a single 45 degree notch. The axis goes
    // back to 0 before the turn has finished, so that no second notch follows.
    pad.axis[2] = 127;
    Step();
    pad.axis[2] = 0;
    Step(7);
    EXPECT_NEAR(player.pieces[2].angle, 135 * kDegree, 1e-4f);
    // 135 / 45 + 1 = 4.
    EXPECT_EQ(gm->GetFlag(902), 4);
    EXPECT_EQ(CountSound(703), 1);
    // The next dial, and a turn the other way past zero.
    Press(kBtnLeft);
    Step();
    EXPECT_EQ(player.cursor, 1);
    pad.axis[3] = -100;
    Step();
    pad.axis[3] = 0;
    Step(7);
    EXPECT_NEAR(player.pieces[1].angle, -45 * kDegree, 1e-4f);
    // The angle itself may be negative, but the flag counts within one turn: -45 is 315 degrees,
    // and 315 / 45 + 1 = 8.
    EXPECT_EQ(gm->GetFlag(901), 8);
    // Never solved: cancel leaves it.
    Press(kBtnCancel);
    Step(31);
    EXPECT_EQ(player.running, 0);
    // Cancelling does not undo the dial flags; they were written as the dials moved.
    EXPECT_EQ(gm->GetFlag(900), 1);
}

TEST_F(PuzzlePlay, AFreeDialEasesToTheNearestOctant) {
    Load(kPuzzleDial, kPuzzleRotate | kPuzzleTouchSelect, 1, Dials());
    // The touch is active but no drag is going on, so nothing holds the dial at its 50 degrees.
    touch.touchActive = 1;
    player.pieces[0].angle = 50 * kDegree;
    Step(12);
    EXPECT_NEAR(player.pieces[0].angle, 45 * kDegree, 1e-4f);
    // 45 degrees is the second position.
    EXPECT_EQ(gm->GetFlag(900), 2);
}

// ---------------------------------------------------------------- no pieces, bad flags

TEST_F(PuzzlePlay, NoPiecesIsSolvedAtOnceAndClosesAfterSixtySteps) {
    Load(kPuzzleJigsaw, kPuzzleTouchPick, 0, {});
    EXPECT_EQ(player.pieces, nullptr);
    EXPECT_EQ(Step(), 1);
    Step(59);
    EXPECT_EQ(player.closing, 1);
    EXPECT_EQ(gm->GetFlag(900), 1);
    // Sound 1 belongs to cancelling, and a puzzle that solves itself must not play it.
    EXPECT_EQ(CountSound(1), 0);
}

TEST_F(PuzzlePlay, ResultFlagsOutsideTheFlagBlockAreReportedNotWritten) {
    // The flag block ends at 4999, so 5000 is the first number outside it. The alert comes when
    // the completion runs out and the flag would be written.
    Load(kPuzzleJigsaw, 0, 0, {}, 5000);
    Step(60);
    EXPECT_EQ(alerts.CountOf("SetFlag flag_no over"), 1u);
    ClosePuzzle(player);
    // The three dials write 4998, 4999 and 5000. The last is reported and the one before it is
    // still written. Load cleared the alerts, so the count starts again from 0.
    Load(kPuzzleDial, kPuzzleTouchSelect, 1, Dials(), 4998);
    Step();
    EXPECT_EQ(alerts.CountOf("SetFlag flag_no over"), 1u);  // dial 2's flag, 5000
    EXPECT_EQ(gm->GetFlag(4999), 1);
}

}  // namespace
