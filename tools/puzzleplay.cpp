// Plays one puzzle of a data folder's "text/puzzle.dat" to its end headless,
// with scripted touch (jigsaw, toggle grid) and pad input (scale, dial), and
// writes pictures of the screen along the way.
//   puzzleplay <data> <id> [--out DIR]
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actor/arrangebase.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "core/pack.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/puzzleplayer.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/sample_puzzle.h"
#include "gfx/kernel.h"
#include "platform/png_writer.h"
#include "platform/random.h"
#include "tools/toolargs.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: puzzleplay <data> <id> [--out DIR]\n"
                 "  Opens puzzle <id> of <data>/text/puzzle.dat and plays it to its end: a jigsaw\n"
                 "  and a toggle grid by touch (the pieces carried, flipped and turned on their\n"
                 "  rings), a scale and a dial puzzle by pad. Writes puzzle<id>_NN_<moment>.png\n"
                 "  pictures (960 x 544) into DIR (default .) and prints the result flag. Flag %d\n"
                 "  is set first, so the sample jigsaw's third piece is available.\n",
                 fixtures::kSampleJigsawNeedsFlag);
}

// Drives a puzzle by writing the touch and pad fields directly, without SDL events, and then
// calling Step. The references belong to main and must outlive this object. A failed picture
// clears ok, which makes main report failure.
struct Player {
    CGame& game;
    GameMain& gm;
    PuzzlePlayer& p;
    TouchInput& touch;
    PadState& pad;
    C3DKV2* k;
    std::string out;
    int id;
    int shots = 0;
    int steps = 0;
    bool ok = true;

    // Runs the puzzle and then clears the one-shot inputs, so a press or tap set beforehand is
    // seen by exactly one update. Axes and drag state are left alone and last until changed. Once
    // the puzzle has closed, further calls do nothing and aren't counted in steps.
    void Step(int n = 1) {
        for (int i = 0; i < n && p.running; ++i) {
            UpdatePuzzle(p);
            ++game.stepCounter;
            ++steps;
            for (auto& v : pad.pressed) v = 0;
            for (auto& v : pad.stickPressed) v = 0;
            touch.tapped = 0;
        }
    }
    // Only marks the button; the caller must Step afterwards for the puzzle to see it. Directions
    // go to stickPressed, whose order is right, left, up, down, so kStick swaps the first two:
    // left goes to slot 1 and right to slot 0.
    void Press(int logical) {
        if (logical >= kBtnLeft && logical <= kBtnDown) {
            static constexpr int kStick[4] = {1, 0, 2, 3};
            pad.stickPressed[kStick[logical - kBtnLeft]] = 1;
            return;
        }
        // Other buttons go from logical number through the button map to a physical bit, and from
        // that bit to its slot in pressed, so the script follows whatever map the game has.
        pad.pressed[PadState::BitIndex(PhysicalButtonBit(game.buttonMap.Resolve(logical)))] = 1;
    }
    // The touch emulation's drag as the puzzle reads it.
    void Down(float x, float y) {
        // Start and current position are equal and the delta is zero, so the first step of a drag
        // carries no movement. State 1 lasts for this one step.
        touch.touchActive = 1;
        touch.dragState = 1;
        touch.dragPos[0] = touch.dragStartPos[0] = x;
        touch.dragPos[1] = touch.dragStartPos[1] = y;
        touch.dragDelta[0] = touch.dragDelta[1] = 0;
        Step();
    }
    void Move(float x, float y) {
        touch.dragState = 2;
        // The delta is taken from the old position, so it must be computed before dragPos is
        // overwritten: going from 100 to 110 gives 10.
        touch.dragDelta[0] = x - touch.dragPos[0];
        touch.dragDelta[1] = y - touch.dragPos[1];
        touch.dragPos[0] = x;
        touch.dragPos[1] = y;
        Step();
    }
    void Up() {
        // The release state 3 is shown for one step and then cleared to 0 with another, so letting
        // go takes two steps. Without the second part the next update would see the release again.
        touch.dragState = 3;
        Step();
        touch.dragState = 0;
        Step();
    }
    void DoubleTap(float x, float y) {
        touch.touchActive = 1;
        touch.tapped = 1;
        // Step clears tapped but not tapCount or touchPos; these keep their values and count only
        // together with tapped.
        touch.tapCount = 2;
        touch.touchPos[0] = x;
        touch.touchPos[1] = y;
        Step();
    }
    // Draws the current state without advancing the puzzle, so pictures don't affect the step
    // count or the result. The number in the name rises with each call, as in puzzle5_00_start.png
    // and then puzzle5_01_carried.png.
    void Shot(const char* moment) {
        k->BeginFrame();
        k->SetDrawState(24);
        k->SetDrawState(21, 0x000000);
        k->SetDrawState(2, 1, 15);
        DrawPuzzle(p);
        k->SetDrawState(29);
        k->SetDrawState(33);
        k->EndFrame();
        std::string error;
        char name[64];
        std::snprintf(name, sizeof name, "puzzle%d_%02d_%s.png", id, shots++, moment);
        const std::string path = (std::filesystem::path(out) / name).string();
        if (!fixtures::WriteBackBufferPng(k, path, &error)) {
            std::fprintf(stderr, "puzzleplay: could not write %s %s\n", path.c_str(), error.c_str());
            ok = false;
            return;
        }
        std::printf("puzzleplay: wrote %s\n", path.c_str());
    }
    // Lets a solved puzzle flash, then run out its 60 steps and close.
    void Finish() {
        // Both waits are bounded, so a puzzle that never completes costs at most 200 + 20 + 200 =
        // 420 steps here, and main then closes it.
        for (int i = 0; i < 200 && p.running && p.completion == 0; ++i) Step();
        Step(20);
        Shot("solved");
        for (int i = 0; i < 200 && p.running; ++i) Step();
    }
};

// Halves a stored coordinate: 301 becomes 150.5.
float Target(int32_t v) { return static_cast<float>(v) * 0.5f; }

// Takes the pieces one at a time: carry, then flip if face down, then turn if still unsolved. The
// solved flag is read again before the flip and the turn, because an earlier action may already
// have placed the piece.
void PlayJigsaw(Player& pl) {
    PuzzlePlayer& p = pl.p;
    pl.Step();
    pl.Shot("start");
    for (int k = 0; k < p.pieceCount && p.running; ++k) {
        if (!p.pieces[k].available || p.pieces[k].solved) continue;
        const PuzzlePieceDef& d = *p.pieces[k].def;
        const float tx = Target(d.targetX), ty = Target(d.targetY);
        // From the tray slot to the target in ten moves.
        const float sx = 451.0f, sy = 40.0f + 48.0f * k;
        pl.Down(sx, sy);
        // Ten equal moves ending exactly on the target: from x = 451 to 151, each covers 30. The
        // starting slot depends on the piece's index, not on how many pieces were skipped, so
        // piece 2 is picked up at y = 40 + 96 = 136.
        for (int i = 1; i <= 10; ++i) pl.Move(sx + (tx - sx) * i / 10.0f, sy + (ty - sy) * i / 10.0f);
        if (k == 0) pl.Shot("carried");
        pl.Up();
        if (p.pieces[k].flipped && !p.pieces[k].solved) {
            pl.DoubleTap(tx, ty);
            // The flip gets six steps before solved is tested again to decide on the turn.
            pl.Step(6);
        }
        if (!p.pieces[k].solved) {
            // Turned upright on its ring: from the ring's right to the angle's opposite.
            const float a = p.pieces[k].angle, r = (static_cast<float>(d.ringInner) + d.ringOuter) * 0.5f;
            // Grabs the ring midway between its inner and outer radius, for example at 50 for 40
            // and 60. These radii are used as stored, without the halving that Target applies to
            // positions.
            pl.Down(tx + r, ty);
            for (int i = 1; i <= 8 && !p.pieces[k].solved; ++i) {
                // Turns by the opposite of the piece's angle in eight equal parts, so a quarter
                // turn goes in steps of 11.25 degrees. The angle was copied before the drag
                // because the piece's own value changes as it turns.
                const float t = -a * i / 8.0f;
                pl.Move(tx + r * std::cos(t), ty + r * std::sin(t));
                if (k == 0 && i == 4) pl.Shot("turning");
            }
            pl.Up();
        }
        pl.Step(3);
    }
    pl.Finish();
}

// Works out the whole set of cells first and then taps each once. Flips cancel in pairs, so
// neither order nor repetition could help.
void PlayToggle(Player& pl) {
    PuzzlePlayer& p = pl.p;
    pl.Step();
    pl.Shot("start");
    // The cells to choose: the one set whose plus shapes flip exactly the
    // wrong cells (corners must be flipped, the cross not).
    int wrong = 0;
    for (int c = 0; c < 9 && c < p.pieceCount; ++c) {
        // In the 3 x 3 grid the middle column and middle row are cells 1, 3, 4, 5 and 7; the
        // corners are 0, 2, 6 and 8. If no cell starts flipped, the four corners are wrong and the
        // mask is 1 + 4 + 64 + 256 = 325.
        const bool cross = c % 3 == 1 || c / 3 == 1;
        if (p.pieces[c].flipped != (cross ? 0 : 1)) wrong |= 1 << c;
    }
    int choice = -1;
    // Tries the 512 subsets of nine cells. XOR makes two flips of one cell cancel, and the row and
    // column tests keep a plus from wrapping round an edge. Choosing cell 0 alone flips cells 0, 1
    // and 3, a mask of 11.
    for (int set = 0; set < 512 && choice < 0; ++set) {
        int flips = 0;
        for (int c = 0; c < 9; ++c) {
            if (!(set >> c & 1)) continue;
            const int r = c / 3, col = c % 3;
            flips ^= 1 << c;
            if (r > 0) flips ^= 1 << (c - 3);
            if (r < 2) flips ^= 1 << (c + 3);
            if (col > 0) flips ^= 1 << (c - 1);
            if (col < 2) flips ^= 1 << (c + 1);
        }
        if (flips == wrong) choice = set;
    }
    // A choice of 0 means the grid is already right and -1 that no set was found; in both cases
    // nothing is tapped.
    for (int c = 0; c < 9 && choice > 0; ++c) {
        if (!(choice >> c & 1)) continue;
        pl.Down(p.pieces[c].x, p.pieces[c].y);
        pl.Up();
        // Two steps after the release the picture catches the flip under way; four more pass
        // before the next cell is touched.
        pl.Step(2);
        pl.Shot("flip");
        pl.Step(4);
    }
    pl.Finish();
}

// Finds a subset of weights by trial, then moves its pieces to the scale one by one with the pad.
void PlayScale(Player& pl) {
    PuzzlePlayer& p = pl.p;
    pl.Step();
    pl.Shot("start");
    // The first set of weights that makes the target.
    const PuzzleScaleSums sums = SumScaleWeights(p);
    int choice = -1;
    // Bit k stands for piece k. With weights 3, 5 and 7 and a target of 12, sets 1 to 5 give 3, 5,
    // 8, 7 and 10, and set 6 matches with 5 + 7. The search runs only below 16 pieces, which keeps
    // it under 32768 sets.
    for (int set = 1; set < (1 << p.pieceCount) && choice < 0 && p.pieceCount < 16; ++set) {
        int w = 0;
        // In a scale puzzle targetX holds the piece's weight, not a position as in the jigsaw.
        for (int k = 0; k < p.pieceCount; ++k)
            if (set >> k & 1) w += p.pieces[k].def->targetX;
        if (w == sums.target) choice = set;
    }
    for (int k = 0; k < p.pieceCount && choice > 0; ++k) {
        if (!(choice >> k & 1)) continue;
        // Moves the selection down until it reaches piece k; the limit of 16 keeps the script from
        // hanging if it never gets there.
        for (int i = 0; i < 16 && p.selected != k; ++i) {
            pl.Press(kBtnDown);
            pl.Step();
        }
        pl.Press(kBtnConfirm);
        pl.Step();
        const PuzzlePieceDef& d = *p.pieces[k].def;
        // Here ringInner and ringOuter are the two ends of a horizontal range in half units.
        // Values of 100 and 200 give the middle, 75.
        const float tx = (Target(d.ringInner) + Target(d.ringOuter)) * 0.5f, ty = 60.0f;
        for (int i = 0; i < 120; ++i) {
            PuzzlePiece& pc = p.pieces[k];
            const float ex = tx - pc.x, ey = ty - pc.y;
            if (std::fabs(ex) < 1 && std::fabs(ey) < 1) break;
            // Steers in proportion to the remaining distance, at 25.6 axis units per unit of
            // distance. Ten units away gives 256, cut to 127; three away gives 76, which slows the
            // piece so that it doesn't overshoot. The loop ends within one unit on both axes.
            pl.pad.axis[0] = static_cast<int>(std::fmax(-127.0f, std::fmin(127.0f, ex * 128.0f / 5.0f)));
            pl.pad.axis[1] = static_cast<int>(std::fmax(-127.0f, std::fmin(127.0f, ey * 128.0f / 5.0f)));
            pl.Step();
        }
        // Axes survive Step, so they must be centred by hand or the piece would go on moving
        // before it is put down.
        pl.pad.axis[0] = pl.pad.axis[1] = 0;
        pl.Shot("lifted");
        pl.Press(kBtnConfirm);
        pl.Step(24);
    }
    pl.Finish();
}

// The dials to octants 3, 6 and 8 (flags hold octant + 1), then cancel.
void PlayDial(Player& pl, std::vector<int>* want) {
    PuzzlePlayer& p = pl.p;
    pl.Step();
    pl.Shot("start");
    static constexpr int kWanted[3] = {3, 6, 8};
    for (int k = 0; k < p.pieceCount && k < 3; ++k) {
        // Records the value for each dial that is tried, so main later checks exactly those flags.
        want->push_back(kWanted[k]);
        for (int i = 0; i < 8 && p.cursor != k; ++i) {
            // Heads toward dial k from whichever side the cursor is on, one press per step.
            pl.Press(k < p.cursor ? kBtnLeft : kBtnRight);
            pl.Step();
        }
        // Reads the result flag after each turn and stops at the wanted value. Eight tries cover a
        // full round of the octants, whose flags run from 1 to 8.
        for (int i = 0; i < 8 && pl.gm.GetFlag(p.info->resultFlag + k) != kWanted[k]; ++i) {
            // The stick is pushed fully for one step and then centred for eight, so the turns come
            // as separate pushes instead of one long one.
            pl.pad.axis[2] = 127;
            pl.Step();
            pl.pad.axis[2] = 0;
            pl.Step(8);
        }
    }
    pl.Shot("set");
    // This puzzle is left by cancelling instead of by being solved, so Finish isn't used; up to 40
    // steps are allowed for it to close.
    pl.Press(kBtnCancel);
    pl.Step();
    for (int i = 0; i < 40 && p.running; ++i) pl.Step();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string out = ".";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (!a.empty() && a[0] != '-' && positional.size() < 2) {
            positional.push_back(a);
        } else {
            BadArgument("puzzleplay", a);
            Usage(stderr);
            return 2;
        }
    }
    char* end = nullptr;
    const long id = positional.size() == 2 ? std::strtol(positional[1].c_str(), &end, 10) : 0;
    // The first test also covers the case where strtol was never called and end is still null. A
    // non-zero *end means text after the number, so "12x" is refused.
    if (positional.size() != 2 || !end || *end) {
        Usage(stderr);
        return 2;
    }
    const std::string data = positional[0];
    C3DKV2* kernel = fixtures::StartDemoKernel("puzzleplay");
    if (!kernel) return 1;
    // The archive is optional: without data.lst nothing is opened, and the data root below is set
    // either way.
    if (std::filesystem::exists(data + "/data.lst"))
        OpenPackArchive((data + "/data.lst").c_str(), (data + "/data.psa").c_str());
    Game().SetDataRoot(data.c_str());
    std::error_code ec;
    // A failure isn't reported here; it shows when the first picture can't be written, which makes
    // the run fail.
    std::filesystem::create_directories(out, ec);

    auto game = std::make_unique<CGame>();
    auto gm = std::make_unique<GameMain>();
    Atode atode;
    atode.Init(&game->stepCounter);
    SetGlobalAtode(&atode);
    // The flag write further down takes no GameMain argument, so the current one has to be set
    // before it.
    SetCurrentGameMain(gm.get());
    game->gameMain = gm.get();
    game->kernel = kernel;
    game->stepCounter = 1000;
    PadState pad;
    game->buttonMap.SetDefaults(&pad);
    TouchInput touch;
    SetArrangeTouch(&touch);
    // A fixed seed keeps random draws the same from run to run.
    plat::SeedRand(7);
    GameFlagWrite(fixtures::kSampleJigsawNeedsFlag, 1);

    int status = 0;
    char path[600];
    // Failures from here on set status instead of returning, so the teardown at the end still
    // runs.
    if (!Game().MakeRootPath("text/puzzle.dat", path, sizeof path) || !LoadPuzzleTable(game->puzzleTable, path)) {
        std::fprintf(stderr, "puzzleplay: no puzzle table in %s\n", data.c_str());
        status = 1;
    }
    PuzzlePlayer& p = game->puzzlePlayer;
    InitPuzzlePlayer(p, *game);
    // The status test comes first so that no puzzle is started without a loaded table.
    if (status == 0 && !StartPuzzle(p, static_cast<int32_t>(id))) {
        std::fprintf(stderr, "puzzleplay: no puzzle %ld\n", id);
        status = 1;
    }
    if (status == 0) {
        // Copied by value because the type and flag number are still needed after the puzzle has
        // closed.
        const PuzzleInfo info = *p.info;
        Player pl{*game, *gm, p, touch, pad, kernel, out, static_cast<int>(id)};
        std::vector<int> dialWant;
        switch (info.type) {
        case kPuzzleJigsaw: PlayJigsaw(pl); break;
        case kPuzzleToggle: PlayToggle(pl); break;
        case kPuzzleScale: PlayScale(pl); break;
        case kPuzzleDial: PlayDial(pl, &dialWant); break;
        default: std::fprintf(stderr, "puzzleplay: puzzle %ld has unknown type %d\n", id, info.type); break;
        }
        if (p.running) ClosePuzzle(p);
        // Success also needs each picture to have been written. A dial run then compares every
        // tried dial's flag with its wanted value; the other types need a result flag of exactly
        // 1.
        bool done = pl.ok;
        if (info.type == kPuzzleDial) {
            for (size_t k = 0; k < dialWant.size(); ++k) {
                const int v = gm->GetFlag(info.resultFlag + int(k));
                std::printf("puzzleplay: dial %zu flag %d = %d\n", k, info.resultFlag + int(k), v);
                done = done && v == dialWant[k];
            }
        } else {
            const int v = gm->GetFlag(info.resultFlag);
            std::printf("puzzleplay: puzzle %ld %s after %d steps, flag %d = %d\n", id, v ? "solved" : "not solved",
                        pl.steps, info.resultFlag, v);
            done = done && v == 1;
        }
        status = done ? 0 : 1;
    }
    atode.Calc(1, 1);
    // The globals point at objects local to main, so they are cleared before those objects go
    // away.
    SetArrangeTouch(nullptr);
    SetCurrentGameMain(nullptr);
    SetGlobalAtode(nullptr);
    // The table lives inside the game object, so it is released before game is reset. The game
    // goes before gm because it holds a pointer to it, and the kernel is ended last.
    ReleasePuzzleTable(game->puzzleTable);
    game.reset();
    gm.reset();
    fixtures::EndDemoKernel(kernel);
    return status;
}
