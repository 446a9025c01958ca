/*
 * Runs a full-screen puzzle from opening to closing. StartPuzzle builds the piece array from the
 * table, UpdatePuzzle advances it one step at a time, and ClosePuzzle queues the textures for
 * release, frees the pieces and gives the screen back to the field. Within a step, touch is read
 * first, then the pad routine for the puzzle type runs, then pieces are animated and judged, and
 * last the carried piece is placed and completion is counted. These stages talk through
 * PuzzlePlayer (selected, padHolding, completion, closing) and the held, tray and solved values of
 * each piece, so their order matters. InitPuzzlePlayer has to run before the first StartPuzzle,
 * which looks the puzzle up in the table bound there.
 */
#include "field/puzzleplayer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "actor/arrangebase.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/touchinput.h"
#include "core/math_util.h"
#include "field/fieldframe.h"
#include "field/frameservices.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/random.h"

namespace puzzleplayer {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;
// A carried piece at or right of this x counts as over the tray. The tray slots themselves begin
// one unit further, at 427.
constexpr float kTrayX = 426.0f;
constexpr int kOwnMusic = 6, kMusicFade = 30;

// Sounds.
constexpr int kSndPick = 0, kSndCancel = 1, kSndMove = 2, kSndRefuse = 6, kSndSnap = 17, kSndSolved = 18,
              kSndToggle = 700, kSndLand = 701, kSndPan = 702, kSndDial = 703;

// The sound hooks are function pointers that may be unset, so a missing game or hook means
// silence.
void Sound(const PuzzlePlayer& p, int id) {
    if (p.game && p.game->sound.playSe) p.game->sound.playSe(id, 100);
}

int32_t Flag(const PuzzlePlayer& p, int n) { return p.field ? p.field->GetFlag(n) : GameFlagRead(n); }
// Table flag numbers go through SetFlag: its range check reports a bad one.
void PutFlag(const PuzzlePlayer& p, int n, int32_t v) {
    // Without a field the write is dropped, whereas Flag still reads through GameFlagRead.
    if (p.field) p.field->SetFlag(n, v);
}

uint32_t Tick(const PuzzlePlayer& p) { return p.game ? p.game->stepCounter : 0u; }

TouchInput* Touch() { return ArrangeTouch(); }
bool TouchMode() {
    const TouchInput* t = Touch();
    return t && t->touchActive;
}

// Null when there is no game or no pad state. The press helpers then report nothing pressed, and
// other callers must test the pointer themselves.
const ButtonMap* Buttons(const PuzzlePlayer& p) {
    return p.game && p.game->buttonMap.padState ? &p.game->buttonMap : nullptr;
}
// Any pressed state (first press or repeat) and the first press alone.
bool AnyPress(const PuzzlePlayer& p, int logical) {
    const ButtonMap* b = Buttons(p);
    return b && b->IsPressedWithStick(logical) != 0;
}
bool FirstPress(const PuzzlePlayer& p, int logical) {
    const ButtonMap* b = Buttons(p);
    return b && b->IsPressed(logical, 1) == 1;
}

// Maps +pi to -pi. For 3.5 rad: 3.5 + pi = 6.642, fmod by 2 pi leaves 0.358, and taking pi off
// gives -2.783.
float WrapHalfOpen(float a) {
    // [-pi, pi); an angle inside stays exactly as it is.
    if (a >= -kPi && a < kPi) return a;
    a = std::fmod(a + kPi, 2.0f * kPi);
    // fmod keeps the sign of its dividend, so a negative remainder needs one more turn to land in
    // the range.
    if (a < 0) a += 2.0f * kPi;
    return a - kPi;
}
// Unlike WrapHalfOpen this keeps both ends, so +pi stays +pi. It works off one turn per pass,
// which suits angles only a few turns out.
float WrapClosed(float a) {
    while (a > kPi) a -= 2.0f * kPi;
    while (a < -kPi) a += 2.0f * kPi;
    return a;
}
// Turns radians into degrees counted from 0 upward: -90 degrees comes back as 270. The dial code
// depends on this when it divides by 45.
float NonNegativeDegrees(float a) {
    float d = a / kDeg;
    d = std::fmod(d, 360.0f);
    if (d < 0) d += 360.0f;
    return d;
}

// The cast cuts toward zero, so negative values are mirrored first: 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(float v) { return v >= 0 ? static_cast<int>(v + 0.5f) : -static_cast<int>(-v + 0.5f); }

// Converts to float before halving, so an odd table value keeps its half: 301 gives 150.5.
float Half(int32_t v) { return static_cast<float>(v) * 0.5f; }

// Compares squared distances, which spares the square root. Both edges of the ring count as
// inside.
bool InRing(const PuzzlePiece& pc, float px, float py) {
    const float dx = px - pc.x, dy = py - pc.y, d = dx * dx + dy * dy;
    const float in = static_cast<float>(pc.def->ringInner), out = static_cast<float>(pc.def->ringOuter);
    return in * in <= d && d <= out * out;
}

// Slot k is 48 high and starts at y = 16 + 48k, so slot 1 covers 64 to 112. Neighbours share an
// edge: y = 64 hits slots 0 and 1, and the strict comparison in UpdatePuzzle then keeps the lower
// index.
bool InTraySlot(int k, float px, float py) {
    return px >= 427.0f && px <= 475.0f && py >= 16.0f + 48.0f * k && py <= 64.0f + 48.0f * k;
}

bool Judged(const PuzzlePlayer& p) { return p.info->judged != 0; }
bool Has(const PuzzlePlayer& p, int32_t option) { return (p.info->options & option) != 0; }

// Gives -1 when there is no name or no path can be made. QueuePuzzleTexture skips such a negative
// slot at closing.
int LoadBoardImage(const char* name) {
    if (!name) return -1;
    char rel[300], path[600];
    std::snprintf(rel, sizeof rel, "puzzle/%s.itp", name);
    const char* full = Game().MakeRootPath(rel, path, sizeof path);
    return full ? TexMgr().LoadTexture(full) : -1;
}

// The render thread may still draw it: released three frames later.
void QueuePuzzleTexture(int slot) {
    if (slot < 0) return;
    CTexMgr& tex = TexMgr();
    // A marked slot down to its last reference raises an alert, but its release is queued all the
    // same.
    if (tex.ProtectMark(slot) && tex.RefCount(slot) <= 1) {
        char text[64];
        std::snprintf(text, sizeof text, "tex_ProtectErr33!! %d", slot);
        plat::Alert(text);
    }
    SetAtode(kAtodeReleaseTexture, static_cast<uintptr_t>(static_cast<uint32_t>(slot)), 1);
}

// The touch reading of one step (step 3).
struct TouchStep {
    int drag = 0;  // 0 none, 1 begins, 2 held, 3 released
    bool tap = false;
    int tapCount = 0;
    // Current point, start point and movement. A hold or tap sets the start equal to the current
    // point and leaves the movement at 0.
    float px = 0, py = 0, sx = 0, sy = 0, dx = 0, dy = 0;
    bool Active() const { return drag == 1 || drag == 2; }
};

TouchStep ReadTouch(const PuzzlePlayer& p, bool* quit) {
    TouchStep s;
    const TouchInput* t = Touch();
    // Once completion has begun the reading stays empty, so touch can no longer move pieces or ask
    // to quit.
    if (!t || p.completion > 0) return s;
    const int drag = t->GetDragState(), hold = t->GetHoldState();
    const bool tap = t->IsTapped() != 0;
    // A press that has not become a drag is read from the hold state. A tap takes this branch even
    // while a drag is reported.
    if (((drag == 0 || drag == 3) && (hold == 1 || hold == 2)) || tap) {
        // Hold state 3 gets here only together with a tap; it becomes 0 so that the step counts as
        // a tap and not as an active drag.
        s.drag = hold == 3 ? 0 : hold;
        t->GetTouchPos(&s.px, &s.py);
        s.sx = s.px;
        s.sy = s.py;
        s.tap = tap;
        s.tapCount = t->GetTapCount();
        // A tap in the 16 by 16 square at the lower left of the 480 x 272 screen asks to leave the
        // puzzle.
        if (tap && s.px >= 6 && s.px <= 22 && s.py >= 250 && s.py <= 266) *quit = true;
    } else if (drag == 1 || drag == 2) {
        s.drag = drag;
        t->GetDragPos(&s.px, &s.py);
        t->GetDragStart(&s.sx, &s.sy);
        t->GetDragDelta(&s.dx, &s.dy);
    }
    return s;
}

// Option 0x08's pick: the first ring holding the point with rotation, else
// the nearest pivot whose selection box holds it.
int SelectPieceAt(const PuzzlePlayer& p, float px, float py) {
    if (Has(p, kPuzzleRotate)) {
        for (int k = 0; k < p.pieceCount; ++k)
            if (InRing(p.pieces[k], px, py)) return k;
        return -1;
    }
    int found = -1;
    float best = 9999999.0f;
    for (int k = 0; k < p.pieceCount; ++k) {
        const PuzzlePiece& pc = p.pieces[k];
        const PuzzlePieceDef& d = *pc.def;
        const float rx = px - pc.x, ry = py - pc.y;
        if (rx < d.hitLeft || rx > d.hitRight || ry < d.hitTop || ry > d.hitBottom) continue;
        const float dist = rx * rx + ry * ry;
        // Strictly less, so of two pieces at the same distance the lower index is kept.
        if (dist < best) {
            best = dist;
            found = k;
        }
    }
    return found;
}

// Unsolved pieces on the board but the selected one go back to the tray.
void ReturnPiecesToTray(PuzzlePlayer& p, bool defaultSelection) {
    for (int k = 0; k < p.pieceCount; ++k) {
        PuzzlePiece& pc = p.pieces[k];
        if (pc.solved) continue;
        if (pc.tray == 0 && k != p.selected) pc.tray = 1;
        pc.held = 0;
        pc.highlight = 0;
    }
    // Gives the pad a piece to start from when touch had left nothing selected.
    if (defaultSelection && p.selected < 0 && p.pieceCount > 0) p.selected = 0;
}

// The % operator keeps the sign of its dividend, hence the added n: Wrap(-1, 9) is 8. An n of 0
// yields 0 instead of dividing by zero.
int Wrap(int v, int n) { return n > 0 ? ((v % n) + n) % n : 0; }

// Up and down step the selection round the n pieces; true when one did.
bool StepSelection(PuzzlePlayer& p, int n) {
    // Solved and unavailable pieces are stepped onto as well. From no selection (-1), down lands
    // on piece 0.
    if (AnyPress(p, kBtnUp))
        p.selected = Wrap(p.selected - 1, n);
    else if (AnyPress(p, kBtnDown))
        p.selected = Wrap(p.selected + 1, n);
    else
        return false;
    Sound(p, kSndMove);
    return true;
}

void MovePadPiece(const PuzzlePlayer& p, PuzzlePiece& pc, bool turn) {
    const ButtonMap* b = Buttons(p);
    if (!b) return;
    // A stick reading of 64 moves the piece 64 / 128 * 5 = 2.5 units in one step.
    pc.x += static_cast<float>(b->GetMoveX()) / 128.0f * 5.0f;
    pc.y += static_cast<float>(b->GetMoveY()) / 128.0f * 5.0f;
    if (turn) pc.angle += static_cast<float>(b->GetStick2X()) / 128.0f * 0.1f;
    // The limit of 379 lies left of kTrayX, so a piece carried by the pad never counts as being
    // over the tray.
    pc.x = std::fmin(std::fmax(pc.x, 0.0f), 379.0f);
    pc.y = std::fmin(std::fmax(pc.y, 0.0f), 271.0f);
}

// Returns true when a cancel press was spent on the held piece; UpdatePuzzle then drops the quit
// request that the same press raised.
bool PadControlJigsaw(PuzzlePlayer& p, bool touch) {
    const int n = p.pieceCount;
    const int s = p.selected;
    // Worked out afresh from the piece's state each step, so holding ends by itself once the piece
    // is solved or leaves the board.
    p.padHolding = s >= 0 && s < n && !p.pieces[s].solved && p.pieces[s].tray == 0;
    // touchModeSeen still has the previous step's value here, so this runs on the step that
    // changes from touch to pad.
    if (!touch && p.touchModeSeen) ReturnPiecesToTray(p, true);
    if (p.closing || p.completion || touch || n == 0) return false;
    if (!p.padHolding) {
        if (!StepSelection(p, n) && FirstPress(p, kBtnConfirm) && p.selected >= 0) {
            PuzzlePiece& pc = p.pieces[p.selected];
            if (pc.available && !pc.solved) {
                pc.tray = 0;
                // The piece enters at the right end of the pad's range, level with its slot: piece
                // 2 starts at y = 16 + 96 = 112.
                pc.x = 379.0f;
                pc.y = 16.0f + 48.0f * p.selected;
                p.padHolding = 1;
                Sound(p, kSndPick);
            } else {
                Sound(p, kSndRefuse);
            }
        }
        return false;
    }
    PuzzlePiece& pc = p.pieces[p.selected];
    const bool cancel = FirstPress(p, kBtnCancel);
    if (pc.solved || cancel) {
        if (!pc.solved) pc.tray = 1;
        p.padHolding = 0;
        ReturnPiecesToTray(p, false);
        if (cancel) Sound(p, kSndCancel);
        return true;
    }
    // held stays 0 during a pad carry, so in a judged puzzle CheckJigsawPiece can snap the piece
    // in mid-move, with no press to drop it.
    MovePadPiece(p, pc, true);
    return false;
}

// The cursor is a cell of a 3 x 3 grid, row * 3 + column. Under touch it follows the selection;
// under the pad the selection is cleared each step and set only by a confirm press.
bool PadControlToggle(PuzzlePlayer& p, bool touch) {
    if (touch) {
        if (p.selected >= 0) p.cursor = p.selected;
    } else {
        p.selected = -1;
    }
    if (p.closing || p.completion) return false;
    int row = p.cursor / 3, col = p.cursor % 3;
    if (AnyPress(p, kBtnConfirm)) {
        // The flip follows on the next step: step 4 of UpdatePuzzle takes this selection as new,
        // because pad mode sets its earlier selection to -1, and then this routine clears it
        // again.
        p.selected = p.cursor;
    } else if (AnyPress(p, kBtnUp) || AnyPress(p, kBtnDown)) {
        // Only the row wraps and the column stays: up from cell 1 goes to row 2, cell 7.
        row = Wrap(row + (AnyPress(p, kBtnUp) ? -1 : 1), 3);
        Sound(p, kSndMove);
    } else if (AnyPress(p, kBtnLeft) || AnyPress(p, kBtnRight)) {
        col = Wrap(col + (AnyPress(p, kBtnLeft) ? -1 : 1), 3);
        Sound(p, kSndMove);
    }
    p.cursor = row * 3 + col;
    return false;
}

bool PadControlScale(PuzzlePlayer& p, bool touch) {
    const int n = p.pieceCount;
    if (touch) {
        // Follows the touch carry, so a change to the pad in mid-carry goes on holding the same
        // weight.
        p.padHolding = p.selected >= 0 && p.selected < n && p.pieces[p.selected].held == 1;
    } else if (p.touchModeSeen) {
        if (p.selected < 0 && n > 0) p.selected = 0;
        if (p.selected < 0) p.padHolding = 0;
    }
    if (p.closing || p.completion || touch || n == 0 || p.selected < 0) return false;
    PuzzlePiece& pc = p.pieces[p.selected];
    if (!p.padHolding) {
        if (!StepSelection(p, n) && FirstPress(p, kBtnConfirm)) {
            Sound(p, kSndPick);
            // A weight from the tray appears at the right end of the pad's range, level with its
            // slot, while one already out is lifted 48 units from where it stands.
            if (pc.tray != 0) {
                pc.x = 379.0f;
                pc.y = 16.0f + 48.0f * p.selected;
            } else {
                pc.y -= 48.0f;
            }
            pc.tray = 0;
            pc.held = 1;
            p.padHolding = 1;
        }
        return false;
    }
    if (FirstPress(p, kBtnCancel)) {
        pc.tray = 1;
        pc.held = 0;
        p.padHolding = 0;
        Sound(p, kSndCancel);
        return true;
    }
    // With padHolding at 0, step 14 of UpdatePuzzle no longer marks the weight as carried, and
    // step 16 tests the place where it was let go.
    if (FirstPress(p, kBtnConfirm)) {
        p.padHolding = 0;  // the next step drops it
        return false;
    }
    MovePadPiece(p, pc, false);
    return false;
}

// A stick push turns the dial under the cursor by 45 degrees over 7 ticks, eased by a cosine. Two
// ticks into a turn from 0, the factor (1 - cos(2 pi / 7)) / 2 is about 0.19, so the dial stands
// near 8.5 degrees. Tick values are widened to 64 bits so that adding 7 to turnStart cannot
// overflow.
bool PadControlDial(PuzzlePlayer& p, bool touch) {
    const int n = p.pieceCount;
    const int64_t tick = Tick(p);
    if (tick <= int64_t(p.turnStart) + 7 && n > 0) {
        // A running turn shuts touch out, so a finger cannot take over the dial halfway.
        if (TouchInput* t = Touch()) t->touchActive = 0;
        touch = false;
        const float t = static_cast<float>(tick - p.turnStart) / 7.0f;
        float a = p.turnFrom + (p.turnTo - p.turnFrom) * (1.0f - std::cos(kPi * t)) / 2.0f;
        if (tick == int64_t(p.turnStart) + 7) {
            const float d = NonNegativeDegrees(a);
            // The last tick puts the dial on an exact multiple of 45 so that rounding errors don't
            // add up over turns. The half degree lets a value just short still count: 89.8 gives
            // 90.3 / 45, floored to 2, so 90.
            a = std::floor((d + 0.5f) / 45.0f) * 45.0f * kDeg;
        }
        p.pieces[Wrap(p.cursor, n)].angle = a;
    }
    if (touch) {
        if (p.selected >= 0) p.cursor = p.selected;
    } else {
        p.selected = -1;
    }
    // Input is accepted again on the very tick that ends a turn, when the angle has just been set
    // exactly.
    if (!p.closing && !p.completion && tick >= int64_t(p.turnStart) + 7 && n > 0) {
        if (AnyPress(p, kBtnRight) || AnyPress(p, kBtnDown) || AnyPress(p, kBtnSkill)) {
            p.cursor = Wrap(p.cursor + 1, n);
            Sound(p, kSndMove);
        } else if (AnyPress(p, kBtnLeft) || AnyPress(p, kBtnUp) || AnyPress(p, kBtnExtra)) {
            p.cursor = Wrap(p.cursor - 1, n);
            Sound(p, kSndMove);
        } else if (const ButtonMap* b = Buttons(p)) {
            const int sx = b->GetStick2X(), sy = b->GetStick2Y();
            // The stronger stick axis decides, and it must pass 64 either way before a turn
            // starts.
            const int v = std::abs(sx) >= std::abs(sy) ? sx : sy;
            if (v < -64 || v > 64) {
                PuzzlePiece& pc = p.pieces[Wrap(p.cursor, n)];
                p.turnFrom = pc.angle;
                p.turnTo = pc.angle + (v < 0 ? -kPi / 4 : kPi / 4);
                p.turnStart = static_cast<int32_t>(tick);
            }
        }
    }
    // Keeps the dial under the cursor selected, which exempts it from the pull toward the nearest
    // stop in SnapDial.
    if (!touch && p.closing == 0 && !AnyPress(p, kBtnCancel) && n > 0) p.selected = p.cursor;
    return false;
}

// Pulls a dial that is not selected to its nearest 45 degree stop, then stores the stop reached in
// the dial's own flag, resultFlag + k.
void SnapDial(PuzzlePlayer& p, int k) {
    PuzzlePiece& pc = p.pieces[k];
    if (k != p.selected) {
        const float d = NonNegativeDegrees(pc.angle);
        // Signed gap to the nearest stop. At 50 degrees it is 45 - 50 = -5, so the dial moves 2.5
        // back this step and half the rest on the next; a gap under 0.2 closes at once.
        const float g = std::floor(d / 45.0f + 0.5f) * 45.0f - d;
        pc.angle += (std::fabs(g) < 0.2f ? g : g / 2.0f) * kDeg;
        pc.angle = WrapClosed(pc.angle);
    }
    const float d = NonNegativeDegrees(pc.angle);
    const int n = static_cast<int>(std::floor((d + 23.0f) / 45.0f));
    // Between stops the flag keeps its old value; only a dial within 5 degrees of a stop is
    // recorded.
    if (std::fabs(d - 45.0f * n) > 5.0f) return;
    const int flag = p.info->resultFlag + k;
    // Stops are stored as 1 to 8. At 358 degrees n is 8, and 8 % 8 + 1 gives 1, the same as at 0
    // degrees. A flag still at 0 has no stop stored yet, so its first write makes no sound.
    const int32_t want = n % 8 + 1, was = Flag(p, flag);
    if (was == want) return;
    PutFlag(p, flag, want);
    if (was != 0) Sound(p, kSndDial);
}

// Marks a piece solved when it is let go, unflipped, less than 10 units from its target on each
// axis and nearly upright. Nothing here clears the mark again.
void CheckJigsawPiece(PuzzlePlayer& p, int k) {
    PuzzlePiece& pc = p.pieces[k];
    const PuzzlePieceDef& d = *pc.def;
    if (pc.held || !pc.available || pc.flipped) return;
    if (std::fabs(pc.x - Half(d.targetX)) >= 10.0f || std::fabs(pc.y - Half(d.targetY)) >= 10.0f) return;
    // 8 degrees: a piece turned by exactly that much stays where it is.
    if (std::fabs(WrapClosed(pc.angle)) >= 8.0f * kDeg) return;
    pc.solved = 1;
    bool last = true;
    // This piece is already marked, so the loop comes out true exactly when it was the last one,
    // and the solved sound replaces the snap sound.
    for (int i = 0; i < p.pieceCount; ++i) last = last && p.pieces[i].solved;
    Sound(p, last ? kSndSolved : kSndSnap);
}

// Solved means the middle row and column (cells 1, 3, 4, 5, 7) are unflipped and the corners
// flipped. It is judged anew each step, so a later flip can undo it.
void CheckTogglePiece(PuzzlePlayer& p, int k) {
    PuzzlePiece& pc = p.pieces[k];
    const bool middle = k % 3 == 1 || k / 3 == 1;
    pc.solved = middle ? !pc.flipped : pc.flipped;
}

// Every available weight gets the same verdict, those in the tray included: the placed sum must
// equal the target and the moving balance must have caught up with it.
void CheckScalePiece(PuzzlePlayer& p, int k, const PuzzleScaleSums& s) {
    PuzzlePiece& pc = p.pieces[k];
    pc.solved = s.placed == s.target && std::fabs(p.balance - static_cast<float>(s.placed)) < 0.001f;
    if (!pc.solved) p.completion = 0;
}

}  // namespace
}  // namespace puzzleplayer

// In a scale puzzle targetX is a piece's weight, and the targetY values add up to the target.
PuzzleScaleSums SumScaleWeights(const PuzzlePlayer& p) {
    using namespace puzzleplayer;
    PuzzleScaleSums s;
    for (int k = 0; k < p.pieceCount; ++k) {
        const PuzzlePiece& pc = p.pieces[k];
        s.total += pc.def->targetX;
        s.target += pc.def->targetY;
        // A weight counts only once it rests on the pan; while carried or falling its held is not
        // 0.
        if (pc.tray == 0 && pc.held == 0) s.placed += pc.def->targetX;
    }
    return s;
}

// A smaller y is higher on screen, and the pan sinks as balance grows. With total 10 and target 8,
// balance 0 gives a lift of 155 and a top of 80.5, balance 8 gives 31 and 142.5, and balance 10
// gives 0 and 158.
float PuzzlePanTop(const PuzzlePlayer& p, const PuzzleScaleSums& s) {
    // A table whose total weight equals the target leaves the pan at its base.
    const float lift = s.total == s.target ? 0.0f
                                           : (static_cast<float>(s.total) - p.balance) * 31.0f /
                                                 static_cast<float>(s.total - s.target);
    return ((198.0f - lift) + 118.0f) / 2.0f;
}

// Clears info and pieces without releasing anything, so a puzzle that is open must go through
// ClosePuzzle first.
void InitPuzzlePlayer(PuzzlePlayer& p, CGame& game) {
    using namespace puzzleplayer;
    p.game = &game;
    p.textures = &TexMgr();
    p.kernel = game.kernel;
    p.table = &game.puzzleTable;
    p.info = nullptr;
    p.pieces = nullptr;
    p.pieceCount = 0;
    p.running = 0;
    p.balance = 0;
}

int StartPuzzle(PuzzlePlayer& p, int32_t id) {
    using namespace puzzleplayer;
    const PuzzleInfo* info = p.table ? FindPuzzleInfo(*p.table, id) : nullptr;
    // An unknown id is turned away before anything changes, so a puzzle already open carries on.
    if (!info) {
        plat::Alert("Not Exist PuzzleInfo ID");
        return 0;
    }
    // Has to come before the new state is set, because ClosePuzzle frees the old pieces and also
    // clears field.
    if (p.info) ClosePuzzle(p);
    const PuzzleTable& table = *p.table;
    p.info = info;
    p.field = p.game ? p.game->gameMain : nullptr;
    if (p.field) {
        p.field->screenKind = 3;
        p.field->screenObject = &p;
    }
    p.boardTexture = LoadBoardImage(GetPuzzleName(table, info->nameOffset));
    p.pieceCount = info->pieceCount;
    p.pieces = nullptr;
    if (p.pieceCount > 0) {
        p.pieces = static_cast<PuzzlePiece*>(CoreMalloc(sizeof(PuzzlePiece) * p.pieceCount, "PUZPIECE"));
        // CoreMalloc returns raw memory, so each piece is constructed in place to get its default
        // values.
        for (int k = 0; k < p.pieceCount; ++k) new (&p.pieces[k]) PuzzlePiece();
    }
    for (int k = 0; k < p.pieceCount; ++k) {
        PuzzlePiece& pc = p.pieces[k];
        pc.def = GetPuzzlePiece(table, info->firstPiece + k);
        const PuzzlePieceDef& d = *pc.def;
        // Read once at opening: a flag that changes while the puzzle is open does not make a piece
        // available.
        pc.available = d.availableFlag == -1 ? 1 : Flag(p, d.availableFlag);
        pc.flipped = Has(p, kPuzzleFlip) ? plat::Rand() % 2 : 0;
        pc.angle = Has(p, kPuzzleRotate) ? RandomFloat() * 2.0f * kPi : 0.0f;
        pc.texture = LoadBoardImage(GetPuzzleName(table, d.nameOffset));
        if (pc.texture >= 0) {
            // Sizes are kept at half the image's, rounded: an image 101 wide gives 51.
            pc.width = RoundHalfAway(static_cast<float>(TexMgr().GetWidth(pc.texture)) / 2.0f);
            pc.height = RoundHalfAway(static_cast<float>(TexMgr().GetHeight(pc.texture)) / 2.0f);
        }
        // Picks a side at random: the piece's box starts up to 39 units in from the left edge, or
        // ends as far in from the right edge.
        if (plat::Rand() % 2 == 0)
            pc.x = static_cast<float>(plat::Rand() % 40 - d.hitLeft);
        else
            pc.x = static_cast<float>(480 - d.hitRight - plat::Rand() % 40);
        // A box taller than the screen has no room: its top goes to the top.
        const int room = 272 + d.hitTop - d.hitBottom;
        pc.y = static_cast<float>((room > 0 ? plat::Rand() % room : 0) - d.hitTop);
        // Replaces the random spot with the target and puts the piece on the board instead of in
        // the tray.
        if (info->startAtTarget) {
            pc.x = Half(d.targetX);
            pc.y = Half(d.targetY);
            pc.tray = 0;
        } else {
            pc.tray = 1;
        }
        // Overrides the random flip: every cell starts flipped but the centre one.
        if (info->type == kPuzzleToggle) pc.flipped = k != 4;
        if (info->type == kPuzzleDial) {
            const int32_t v = Flag(p, info->resultFlag + k);
            // Reverses the numbering of SnapDial: a stored 3 gives (3 - 1) * 45 = 90 degrees. A
            // flag of 1, or one outside 1 to 8, starts at 0.
            pc.angle = v >= 2 && v <= 8 ? static_cast<float>(v - 1) * 45.0f * kDeg : 0.0f;
        }
    }
    p.ringAngle = 0;
    p.balance = 0;
    p.running = 1;
    p.selected = -1;
    p.completion = 0;
    p.closing = 0;
    p.pulse = 0;
    if (p.game) {
        GameSound& s = p.game->sound;
        // Read before the puzzle's own music starts, or ClosePuzzle would bring back the wrong
        // track.
        p.savedMusic = s.currentBgm ? s.currentBgm() : 0;
        p.savedMusicState = s.queryBgm ? s.queryBgm() : 0;
        if (info->ownMusic) {
            if (s.stopBgm) s.stopBgm(kMusicFade);
            if (s.playBgm) s.playBgm(kOwnMusic, 0, 0, 0);
        }
    }
    // Set although touch is switched off just below, so that the first pad step looks like a
    // change from touch and gives jigsaw and scale a default selection.
    p.touchModeSeen = 1;
    if (TouchInput* t = Touch()) t->touchActive = 0;
    p.padHolding = 0;
    p.cursor = info->type == kPuzzleToggle ? 4 : info->type == kPuzzleDial ? 2 : 0;
    p.turnStart = 0;
    FieldTracef("puzzle", "puzzle %d open", static_cast<int>(info->id));
    return 1;
}

// Advances the puzzle by one step; the numbers in the comments mark its stages. carried names the
// piece moved in this step, by finger or pad, and decides in steps 15 and 16 what is held and what
// is let go.
int UpdatePuzzle(PuzzlePlayer& p) {
    using namespace puzzleplayer;
    // 1, 2.
    if (!p.info) return 0;
    if (p.closing > 0) {
        // closing starts at 1, so the puzzle is closed on the 29th step after the request.
        // Returning right away matters, since ClosePuzzle clears info and the pieces.
        if (++p.closing > 29) ClosePuzzle(p);
        return 1;
    }
    const PuzzleInfo& info = *p.info;
    const int type = info.type;
    const int startSelected = p.selected;
    // 3. The touch panels report no twist, so that branch (6) stays out.
    bool quit = false;
    const TouchStep t = ReadTouch(p, &quit);
    bool touch = TouchMode();
    // 4.
    bool keepSelection = false;
    if (Has(p, kPuzzleTouchSelect)) {
        int before = p.selected;
        if (touch) {
            p.selected = -1;
            if (t.Active()) p.selected = SelectPieceAt(p, t.sx, t.sy);
        } else {
            before = -1;
        }
        keepSelection = p.selected >= 0;
        // Comparing with the earlier selection makes a finger resting on a cell flip it once and
        // not on each step.
        if (type == kPuzzleToggle && p.pieceCount > 0 && p.selected >= 0 && p.selected != before) {
            const int r = p.selected / 3, c = p.selected % 3;
            for (int k = 0; k < p.pieceCount && k < 9; ++k) {
                const int kr = k / 3, kc = k % 3;
                // The cell and its direct neighbours flip, without wrapping: cell 0 flips 0, 1 and
                // 3. A flip already under way is not restarted.
                const bool plus = (kr == r && std::abs(kc - c) <= 1) || (kc == c && std::abs(kr - r) <= 1);
                if (plus && p.pieces[k].flip < 1) p.pieces[k].flip = 1;
            }
            Sound(p, kSndToggle);
        }
    }
    // 5.
    int carried = -1;
    bool rotating = false;
    if (p.selected >= 0 && p.selected < p.pieceCount && !p.pieces[p.selected].solved && !t.tap && t.Active()) {
        PuzzlePiece& pc = p.pieces[p.selected];
        if (pc.held) {
            pc.x += t.dx;
            pc.y += t.dy;
            carried = p.selected;
        } else if (pc.tray == 0 && Has(p, kPuzzleRotate) && InRing(pc, t.sx, t.sy)) {
            rotating = true;
            // The turn is measured from where the drag began and added to dragAngle, not to the
            // current angle; otherwise the same turn would be added again on each step.
            const float turn = std::atan2(t.py - pc.y, t.px - pc.x) - std::atan2(t.sy - pc.y, t.sx - pc.x);
            const float next = WrapHalfOpen(pc.dragAngle + turn);
            p.ringAngle = WrapHalfOpen(p.ringAngle + (next - pc.angle));
            pc.angle = next;
        }
    }
    // 7.
    bool allSolved = true;
    // Starts from the marks of the step before. An unavailable piece is never judged and so holds
    // this at false, though a balanced scale overrides it in step 13.
    for (int k = 0; k < p.pieceCount; ++k) allSolved = allSolved && p.pieces[k].solved;
    // 8.
    if (!rotating) p.pulse = (p.pulse + 1) % 32;
    // 9, 10.
    if (AnyPress(p, kBtnCancel)) quit = true;
    bool handled = false;
    switch (type) {
    case kPuzzleJigsaw: handled = PadControlJigsaw(p, touch); break;
    case kPuzzleToggle: handled = PadControlToggle(p, touch); break;
    case kPuzzleScale: handled = PadControlScale(p, touch); break;
    case kPuzzleDial: handled = PadControlDial(p, touch); break;
    default: break;
    }
    // The pad routine used the cancel press to put a piece back, so the same press must not close
    // the screen.
    if (handled) quit = false;
    // 11. (A running dial turn may have cleared the flag.)
    touch = TouchMode();
    // Updated only after the pad routines, which compare the old value with the current mode to
    // notice a change.
    p.touchModeSeen = touch ? 1 : 0;
    // 12.
    if (Has(p, kPuzzleRotate))
        for (int k = 0; k < p.pieceCount; ++k) p.pieces[k].angle = WrapHalfOpen(p.pieces[k].angle);
    // 13.
    PuzzleScaleSums sums;
    if (type == kPuzzleScale) {
        sums = SumScaleWeights(p);
        const float placed = static_cast<float>(sums.placed);
        // Balance follows the placed weight by 0.25 a step, so going from 0 to 8 takes 32 steps.
        // The fmin and fmax stop it exactly on the placed value, which the equality test below
        // relies on.
        if (p.balance < placed)
            p.balance = std::fmin(p.balance + 0.25f, placed);
        else if (p.balance > placed)
            p.balance = std::fmax(p.balance - 0.25f, placed);
        if (p.balance == placed && sums.placed == sums.target) allSolved = true;
    }
    // 14.
    int candidate = -1;
    float best = 999999.0f;
    // A new piece is picked only as a press begins or on a tap, and not while another is being
    // dragged or turned.
    const bool picking = carried < 0 && !rotating && (t.drag == 1 || t.tap);
    float px = t.px, py = t.py;
    for (int k = 0; k < p.pieceCount; ++k) {
        PuzzlePiece& pc = p.pieces[k];
        if (!pc.available) continue;
        const PuzzlePieceDef& d = *pc.def;
        if (picking && !pc.solved) {
            if (pc.tray == 0) {
                if (px >= pc.x + Half(d.hitLeft) && px <= pc.x + Half(d.hitRight) && py >= pc.y + Half(d.hitTop) &&
                    py <= pc.y + Half(d.hitBottom)) {
                    const float dx = px - pc.x, dy = py - pc.y, dist = dx * dx + dy * dy;
                    if (dist < best) {
                        best = dist;
                        candidate = k;
                    }
                }
            } else if (InTraySlot(k, px, py) && 0.0f < best) {
                // Distance 0 lets a tray slot win over a board piece whose pivot is not exactly
                // under the pointer.
                best = 0.0f;
                candidate = k;
            }
        }
        // Follows the angle until a rotation starts, then stays fixed as the base for the turn in
        // step 5.
        if (!(rotating && k == p.selected)) pc.dragAngle = pc.angle;
        if (pc.held) {
            if (pc.highlight < 4) ++pc.highlight;
        } else if (pc.highlight > 0) {
            --pc.highlight;
        }
        // flipped changes only when the counter passes 4, so the checks judge the old face until
        // the flip ends.
        if (pc.flip > 0 && ++pc.flip > 4) {
            pc.flip = 0;
            pc.flipped ^= 1;
        }
        if (pc.snap > 0 && ++pc.snap > 15) pc.snap = 0;
        if (type == kPuzzleJigsaw && pc.snap > 0) {
            // Each step covers a growing share of the distance left. At snap 15 the share is 1, so
            // the piece lands exactly on its target and upright.
            const float f = static_cast<float>(pc.snap) / 15.0f;
            pc.x += f * (Half(d.targetX) - pc.x);
            pc.y += f * (Half(d.targetY) - pc.y);
            pc.angle += f * (0.0f - pc.angle);
        } else if (type == kPuzzleScale && !touch && p.padHolding && k == p.selected) {
            // A weight held by the pad is treated as carried at its own position, so step 16 does
            // not drop it.
            carried = k;
            px = pc.x;
            py = pc.y;
        } else if (type == kPuzzleDial) {
            SnapDial(p, k);
        }
        if (Judged(p)) {
            if (type == kPuzzleJigsaw && !pc.solved)
                CheckJigsawPiece(p, k);
            else if (type == kPuzzleToggle)
                CheckTogglePiece(p, k);
            else if (type == kPuzzleScale)
                CheckScalePiece(p, k, sums);
        }
        // One available piece left unsolved is enough to set the completion count back to 0.
        if (!pc.solved) {
            pc.glow = 0;
            pc.snap = 0;
            allSolved = false;
            p.completion = 0;
        } else if (pc.glow == 0) {
            if (pc.snap == 15)
                pc.glow = 1;
            else if (pc.snap == 0)
                pc.snap = 1;
        } else if (++pc.glow > 59) {
            pc.glow -= 30;
        }
    }
    if (candidate >= 0) carried = candidate;
    // 15.
    if (carried >= 0 && !p.pieces[carried].solved) {
        PuzzlePiece& pc = p.pieces[carried];
        // A board piece is not put under the pointer here, since step 5 already moved it by the
        // drag and so keeps the spot where it was grabbed. A piece from the tray has no such spot
        // and jumps to the pointer.
        if (pc.tray == 0) {
            if (px >= kTrayX) {
                pc.tray = 2;
                pc.x = px;
                pc.y = py;
            }
        } else {
            pc.tray = px >= kTrayX ? 2 : 0;
            pc.x = px;
            pc.y = py;
        }
    }
    // 16.
    const float pan = type == kPuzzleScale ? PuzzlePanTop(p, sums) : 0.0f;
    for (int k = 0; k < p.pieceCount; ++k) {
        PuzzlePiece& pc = p.pieces[k];
        if (!pc.available) continue;
        const PuzzlePieceDef& d = *pc.def;
        if (k == carried && Has(p, kPuzzleTouchPick)) {
            // Sounds as a resting weight is lifted off the pan; on the following steps held is
            // already 1.
            if (type == kPuzzleScale && pc.held == 0 && pc.tray == 0) Sound(p, kSndPan);
            pc.held = 1;
            p.selected = k;
            if (Has(p, kPuzzleFlip) && t.tap && t.tapCount == 2) pc.flip = 1;
        } else if (type == kPuzzleScale) {
            // Lower edge of the weight, from which its landing is judged. The lines that set pc.y
            // further down undo the same sum.
            float b = pc.y - Half(d.pivotY) + static_cast<float>(pc.height);
            const int quarter = pc.height >= 0 ? pc.height / 4 : -((-pc.height + 3) / 4);
            if (pc.held == 1) {
                // In a scale puzzle the ring radii serve as the pan's left and right limits. The
                // lower edge may be up to a quarter of the height below the pan: with the pan at
                // 142.5 and height 40, down to 152.5. Anything else goes back to the tray.
                if (pc.x < Half(d.ringInner) || pc.x > Half(d.ringOuter) || b - static_cast<float>(quarter) > pan) {
                    pc.tray = 1;
                    pc.held = 0;
                    Sound(p, kSndRefuse);
                } else {
                    pc.held = 2;
                    // A weight let go once the puzzle is solved returns to the tray, so it cannot
                    // upset the balance.
                    if (p.completion > 0 || allSolved) {
                        pc.tray = 1;
                        pc.held = 0;
                    }
                }
            } else if (pc.held == 2) {
                // Falls 10 units a step. A weight let go slightly below the pan's top lands at
                // once and is raised onto it.
                if (b < pan) b += 10.0f;
                // A weight that comes down exactly on the pan lands too
                // (it would hang there, never counted).
                if (b >= pan) {
                    pc.held = 0;
                    b = pan;
                    Sound(p, kSndLand);
                    Sound(p, kSndPan);
                }
                pc.y = b + Half(d.pivotY) - static_cast<float>(pc.height);
            } else if (pc.tray == 0) {
                // Resting weights ride up and down with the pan.
                pc.y = pan + Half(d.pivotY) - static_cast<float>(pc.height);
            }
        } else {
            // A piece not carried in this step is let go without any release event, and one let go
            // over the tray becomes a tray piece.
            pc.held = 0;
            if (pc.tray == 2) pc.tray = 1;
        }
    }
    // 17, 18.
    if (carried < 0 && !rotating && (t.Active() || t.tap) && !keepSelection) p.selected = -1;
    if (p.selected != startSelected) p.ringAngle = 0;
    // 19.
    if (allSolved) {
        if (p.completion == 0)
            for (int k = 0; k < p.pieceCount; ++k) p.pieces[k].snap = 1;
        ++p.completion;
        // Jigsaw is left out because CheckJigsawPiece plays this sound with its last piece.
        if ((type == kPuzzleToggle || type == kPuzzleScale) && p.completion == 1) Sound(p, kSndSolved);
    }
    // 20.
    if (p.closing == 0 && ((p.completion == 0 && quit) || p.completion > 59)) {
        if (p.completion < 60) Sound(p, kSndCancel);
        // The result flag is written as closing begins, so a puzzle left unsolved does not set it
        // here.
        if (allSolved) PutFlag(p, info.resultFlag, 1);
        p.closing = 1;
        if (p.game) p.game->screenFade.FadeOut(0, 15);
    }
    return allSolved ? 1 : 0;
}

// Does nothing when no puzzle is open, so it may be called twice. It closes at once; the fade out
// beforehand belongs to UpdatePuzzle.
void ClosePuzzle(PuzzlePlayer& p) {
    using namespace puzzleplayer;
    if (!p.info) return;
    FieldTracef("puzzle", "puzzle %d closed, flag %d = %d", static_cast<int>(p.info->id),
                static_cast<int>(p.info->resultFlag), static_cast<int>(GameFlagRead(p.info->resultFlag)));
    p.balance = 0;
    if (p.info->ownMusic && p.game) {
        GameSound& s = p.game->sound;
        if (s.stopBgm) s.stopBgm(kMusicFade);
        if (s.playBgm) s.playBgm(p.savedMusic, 0, 0, 0);
    }
    // The texture slots are stored in the pieces, so they are queued before the array is freed.
    for (int k = 0; k < p.pieceCount; ++k) QueuePuzzleTexture(p.pieces[k].texture);
    if (p.pieces) CoreFree(p.pieces);
    p.pieces = nullptr;
    p.pieceCount = 0;
    if (p.game) p.game->screenFade.FadeIn(0, 0);
    QueuePuzzleTexture(p.boardTexture);
    p.boardTexture = -1;
    if (p.field) {
        p.field->menuWord = 0;
        p.field->screenObject = nullptr;
        // The field's screen closer skips a screen without its object: the
        // kind goes too, or the field would stay behind a blank screen.
        if (p.field->screenKind == 3) p.field->screenKind = 0;
    }
    // A null info marks the puzzle as closed for UpdatePuzzle and for a second call here. It is
    // cleared late because the music and trace code above still read it.
    p.info = nullptr;
    p.running = 0;
    p.field = nullptr;
}

// The player is a member of the game, so the pointer must not outlive it.
PuzzlePlayer* CurrentPuzzlePlayer() {
    CGame* g = CurrentGame();
    return g ? &g->puzzlePlayer : nullptr;
}

// The field step's and the screen closer's forms.
void UpdatePuzzle() {
    if (PuzzlePlayer* p = CurrentPuzzlePlayer()) UpdatePuzzle(*p);
}
// Without a game this reports 0, the same as no puzzle open.
int IsPuzzleRunning() {
    const PuzzlePlayer* p = CurrentPuzzlePlayer();
    return p ? p->running : 0;
}
void ClosePuzzle() {
    if (PuzzlePlayer* p = CurrentPuzzlePlayer()) ClosePuzzle(*p);
}
