// Drawing of the puzzle screen: the board, the pieces of each puzzle type,
// the rotation ring, the tray, help strips and the close button.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "app/touchinput.h"
#include "field/gamemain.h"
#include "field/puzzleplayer.h"
#include "gfx/kernel.h"
#include "gfx/prim2d.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"

namespace puzzledraw {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kBlendCode = 0;  // kernel draw state: 0 normal, 1 additive

// Help texts in the game's code page.
constexpr const char* kSelect = "#12P\xA3\xBA\xD1\xA1\xD4\xF1";
constexpr const char* kConfirm = "#0P\xA3\xBA\xC8\xB7\xB6\xA8";
constexpr const char* kMove = "#12P\xA3\xBA\xD2\xC6\xB6\xAF";
constexpr const char* kRotate = "#13P\xA3\xBA\xD0\xFD\xD7\xAA";
constexpr const char* kLift = "#0P\xA3\xBA\xC4\xC3\xC6\xF0";
constexpr const char* kDrop = "#0P\xA3\xBA\xB7\xC5\xCF\xC2";
constexpr const char* kHere = "\xCB\xF9\xD4\xDA\xB5\xD8";
constexpr const char* kPanelPlace = "\xB2\xD9\xD7\xF7\xC5\xCC\xCE\xBB\xD6\xC3";
constexpr const char* kDialSelect = "#9P #8P\xA3\xBA\xD1\xA1\xD4\xF1";

// While set, 2D primitives take 960 x 544 pixel units.
class PuzzlePixels {
public:
    // Saves both kernel fields before setting them, so scopes may nest. Open one only around draws
    // given in 960 x 544 units: everything else here works in 480 x 272, and a scope left open
    // would change its scale. A null kernel makes both ends do nothing.
    explicit PuzzlePixels(C3DKV2* k) : k_(k) {
        if (!k_) return;
        unscaled_ = k->unscaledCoords;
        force_ = k->forceScale;
        k->unscaledCoords = 1;
        k->forceScale = 1;
    }
    ~PuzzlePixels() {
        if (!k_) return;
        k_->unscaledCoords = unscaled_;
        k_->forceScale = force_;
    }
    // A copy would restore the fields a second time, at the end of its own life.
    PuzzlePixels(const PuzzlePixels&) = delete;
    PuzzlePixels& operator=(const PuzzlePixels&) = delete;

private:
    C3DKV2* k_;
    int32_t unscaled_ = 0, force_ = 0;
};

// Built once per DrawPuzzle call and passed down by reference. k can be null, and tick stays 0
// without a game, which freezes the pulses.
struct Ctx {
    PuzzlePlayer& p;
    C3DKV2* k;
    CTexMgr& tex;
    uint32_t tick;
    bool touch;
};

// The mode stays set for later draws, so each additive draw must be followed by Blend(c, 0).
void Blend(Ctx& c, int mode) {
    if (c.k) c.k->SetDrawState(kBlendCode, mode);
}

// Clamped first, because converting a float outside 0..255 to uint8_t is undefined. The fraction
// is cut: 127.5 gives 127.
uint8_t Byte(float a) { return static_cast<uint8_t>(std::clamp(a, 0.0f, 255.0f)); }

// A textured quad from four corners (top-left, top-right, bottom-left,
// bottom-right), u and v from 0 to 1.
void Quad(Ctx& c, int slot, const float x[4], const float y[4], float u0, float v0, float u1, float v1,
          uint32_t rgb, float alpha) {
    // A slot that is negative or not in use draws nothing, so callers needn't check that an image
    // was loaded.
    if (slot < 0 || !c.tex.IsUsed(slot)) return;
    const float w = static_cast<float>(c.tex.GetWidth(slot)), h = static_cast<float>(c.tex.GetHeight(slot));
    // The vertices take texels, not fractions: u1 = 0.9375 on a texture 1,024 wide becomes 960.
    const float us[4] = {u0 * w, u1 * w, u0 * w, u1 * w}, vs[4] = {v0 * h, v0 * h, v1 * h, v1 * h};
    // Two triangles that share the diagonal from the top-right to the bottom-left corner.
    static constexpr int kOrder[6] = {0, 1, 2, 2, 1, 3};
    TexVertex2D v[6];
    for (int i = 0; i < 6; ++i) {
        const int n = kOrder[i];
        v[i] = {us[n], vs[n], uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), Byte(alpha * 255.0f),
                x[n],  y[n],  0xFFFF,           0};
    }
    c.tex.DrawTexturedPrims2D(slot, v, 2, 0, 0);
}

void Rect(Ctx& c, int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
          uint32_t rgb = 0xFFFFFF, float alpha = 1.0f) {
    const float x[4] = {x0, x1, x0, x1}, y[4] = {y0, y0, y1, y1};
    Quad(c, slot, x, y, u0, v0, u1, v1, rgb, alpha);
}

// A board region given in texels of its 1,024-pixel texture.
void BoardRegion(Ctx& c, float tx0, float ty0, float tx1, float ty1, float x0, float y0, float x1, float y1,
                 float alpha = 1.0f, uint32_t rgb = 0xFFFFFF) {
    // The divisor is fixed at 1,024 while Quad multiplies by the real size, so a board texture of
    // another size still shows the same share of its image.
    Rect(c, c.p.boardTexture, x0, y0, x1, y1, tx0 / 1024.0f, ty0 / 1024.0f, tx1 / 1024.0f, ty1 / 1024.0f, rgb, alpha);
}

// A piece's image with its pivot at (px, py), turned by angle, scaled about
// the pivot; flip f in 0..1 narrows it to the pivot and opens it mirrored.
void PieceImage(Ctx& c, const PuzzlePiece& pc, float px, float py, float angle, float scale, float flip,
                uint32_t rgb, float alpha, int slot = -2) {
    // Pivots are stored in 960 x 544 units and halved here; width and height are used as they are.
    const float hx = static_cast<float>(pc.def->pivotX) * 0.5f, hy = static_cast<float>(pc.def->pivotY) * 0.5f;
    float left = -hx, right = static_cast<float>(pc.width) - hx;
    // Both edges move through the pivot and come out on the other side. With hx = 10 and width 30
    // they start at -10 and 20, meet at 0 when flip is 0.5, and end at 10 and -20 when flip is 1,
    // which mirrors the image.
    left += 2.0f * flip * hx;
    right -= 2.0f * flip * (static_cast<float>(pc.width) - hx);
    const float top = -hy, bottom = static_cast<float>(pc.height) - hy;
    const float lx[4] = {left, right, left, right}, ly[4] = {top, top, bottom, bottom};
    const float cs = std::cos(angle), sn = std::sin(angle);
    float x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        // Scaling and turning happen while the pivot is still the origin; only then is (px, py)
        // added. As y runs down the screen, a positive angle turns clockwise.
        const float ax = lx[i] * scale, ay = ly[i] * scale;
        x[i] = px + ax * cs - ay * sn;
        y[i] = py + ax * sn + ay * cs;
    }
    // -2 stands for the piece's own texture, since -1 is already a slot that Quad refuses.
    Quad(c, slot == -2 ? pc.texture : slot, x, y, 0, 0, 1, 1, rgb, alpha);
}

// flipped already holds the side being turned to, and flip / 5 is the part of the turn still to
// go. A flipped piece with flip 2 gives 1 - 0.4 = 0.6, and at flip 0 it rests at 1.
float FlipAmount(const PuzzlePiece& pc) {
    if (pc.flip > 0) {
        const float f = static_cast<float>(pc.flip) / 5.0f;
        return pc.flipped ? 1.0f - f : f;
    }
    return pc.flipped ? 1.0f : 0.0f;
}

// Alphas here run from 0 to 255, not 0 to 1. The black strip fades in from a to b and holds 175
// from b to e, so text should start at b or later.
void HelpStrip(Ctx& c, float a, float b, float e) {
    const float y0 = 250, y1 = 266;
    auto band = [&](float x0, float x1, float al0, float al1) {
        const Vertex2D v[6] = {{0, 0, 0, Byte(al0), x0, y0, 0xFFFF, 0}, {0, 0, 0, Byte(al1), x1, y0, 0xFFFF, 0},
                               {0, 0, 0, Byte(al0), x0, y1, 0xFFFF, 0}, {0, 0, 0, Byte(al0), x0, y1, 0xFFFF, 0},
                               {0, 0, 0, Byte(al1), x1, y0, 0xFFFF, 0}, {0, 0, 0, Byte(al1), x1, y1, 0xFFFF, 0}};
        c.tex.DrawPrims2D(v, 2, 0, 0);
    };
    band(a, b, 0, 175);
    band(b, e, 175, 175);
}

void HelpText(Ctx& c, int x, int y, const char* text, int size = 12, float alpha = 1.0f) {
    CFontMgr_V* font = c.p.game ? c.p.game->FontManager() : nullptr;
    if (!font) return;
    const uint32_t colour = c.touch ? 0xFF5F5F5Fu : 0xFFFFFFFFu;
    DrawMessage(*font, x, y, text, size, alpha, 1.0f, static_cast<int>(std::strlen(text)), 0, colour, 0);
}

void DrawJigsawPieces(Ctx& c) {
    PuzzlePlayer& p = c.p;
    auto one = [&](int k) {
        const PuzzlePiece& pc = p.pieces[k];
        // A held piece grows with its highlight count: 2 gives 1.05 and 4 gives 1.1.
        const float scale = pc.held ? 1.0f + static_cast<float>(pc.highlight) / 4.0f * 0.1f : 1.0f;
        const float flip = FlipAmount(pc);
        if (k == p.selected && !pc.solved) {
            // One sine wave every 64 ticks, moved into 0..1; the halo's alpha then runs from 128
            // to 255.
            const float pulse = 0.5f + 0.5f * std::sin(static_cast<float>(c.tick % 64) / 64.0f * 2.0f * kPi);
            Blend(c, 1);
            // Two additive passes at a slightly larger scale strengthen the halo. The normal image
            // drawn afterwards covers its middle and leaves a bright rim.
            for (int i = 0; i < 2; ++i)
                PieceImage(c, pc, pc.x, pc.y, pc.angle, scale + 0.05f, flip, 0xFFFFFF, (128.0f + 127.0f * pulse) / 255);
            Blend(c, 0);
        }
        PieceImage(c, pc, pc.x, pc.y, pc.angle, scale, flip, 0xFFFFFF, 1.0f);
        // The snap echo is widest when faintest. At snap 15 it is 10 units wider than the piece
        // and fully transparent; at snap 3 it is 2 units wider with alpha 0.8. The max keeps a
        // zero width from dividing.
        if (pc.snap > 0) {
            Blend(c, 1);
            const float s = static_cast<float>(pc.snap);
            PieceImage(c, pc, pc.x, pc.y, pc.angle, scale + s / 15.0f * 10.0f / std::max(1, pc.width), flip,
                       0xFFFFFF, (15.0f - s) / 15.0f);
            Blend(c, 0);
        }
        if (pc.glow > 0) {
            // A triangle wave: with period 30 the alpha is 0.35 at tick 0 and 0 at tick 15. Once
            // the puzzle is complete the period halves and the glow beats twice as fast.
            const uint32_t period = p.completion > 0 ? 15 : 30;
            const float a = std::fabs(static_cast<float>(c.tick % period) - period / 2.0f) / (period / 2.0f) * 0.35f;
            Blend(c, 1);
            PieceImage(c, pc, pc.x, pc.y, pc.angle, scale, flip, 0xFFFFFF, a);
            Blend(c, 0);
        }
    };
    // Each piece on the board matches exactly one pass: snapping or glowing pieces at the bottom,
    // plain ones above them, the selected one on top. Inside a pass the array order decides.
    for (int layer = 0; layer < 3; ++layer)
        for (int k = 0; k < p.pieceCount; ++k) {
            const PuzzlePiece& pc = p.pieces[k];
            // Pieces still in the tray are left to DrawTray.
            if (!pc.available || pc.tray != 0) continue;
            const bool sel = k == p.selected, lit = pc.snap > 0 || pc.glow > 0;
            if ((layer == 0 && !sel && lit) || (layer == 1 && !sel && !lit) || (layer == 2 && sel)) one(k);
        }
    HelpStrip(c, 240, 304, 480);
    HelpText(c, 304, 252, p.padHolding ? kMove : kSelect);
    HelpText(c, 364, 252, p.padHolding ? kRotate : kConfirm);
}

void DrawToggleCells(Ctx& c) {
    PuzzlePlayer& p = c.p;
    for (int k = 0; k < p.pieceCount; ++k) {
        const PuzzlePiece& pc = p.pieces[k];
        // Here flipped means gone: the cell image fades out and the board below shows through.
        // With flip 4, a flipped cell has alpha 0.8 and an unflipped one 0.2.
        float a = pc.flipped ? 0.0f : 1.0f;
        if (pc.flip > 0) {
            const float f = static_cast<float>(pc.flip) / 5.0f;
            a = pc.flipped ? f : 1.0f - f;
        }
        if (a < 0.01f) continue;
        PieceImage(c, pc, pc.x, pc.y, 0, 1, 0, 0xFFFFFF, a);
    }
    // The cursor is for pad play only and disappears once the puzzle closes or completes. The
    // range test must come before cursor is used as an index.
    if (!c.touch && !p.closing && !p.completion && p.cursor >= 0 && p.cursor < p.pieceCount) {
        const PuzzlePiece& pc = p.pieces[p.cursor];
        // The frame sits 4 units inside the cell on every side. A cell with x 100, pivotX 60 and
        // width 60 spans 70 to 130, and its frame 74 to 126.
        const float x0 = pc.x - pc.def->pivotX * 0.5f + 4, y0 = pc.y - pc.def->pivotY * 0.5f + 4;
        const float x1 = x0 + pc.width - 8, y1 = y0 + pc.height - 8;
        // Alpha swings between 63 and 191 of 255, so the frame never vanishes entirely.
        const float a = static_cast<float>(std::abs(static_cast<int>(c.tick & 63) - 31) * 4 + 63) / 255.0f;
        const uint32_t cyan = 0x3FFFFF;
        c.tex.FillRect(x0, y0, x1, y0 + 1, cyan, 0, a);
        c.tex.FillRect(x0, y1 - 1, x1, y1, cyan, 0, a);
        c.tex.FillRect(x0, y0, x0 + 1, y1, cyan, 0, a);
        c.tex.FillRect(x1 - 1, y0, x1, y1, cyan, 0, a);
    }
    HelpStrip(c, 288, 352, 528);
    HelpText(c, 352, 252, kSelect);
    HelpText(c, 412, 252, kConfirm);
    if (p.completion > 0) {
        // The finished picture is copied pixel for pixel, 384 x 480, and added over the cells. It
        // reaches full strength at completion 30; at 15 it is at half.
        PuzzlePixels px(c.k);
        Blend(c, 1);
        BoardRegion(c, 640, 544, 1024, 1024, 288, 48, 672, 528, std::min(1.0f, p.completion / 60.0f * 2.0f));
        Blend(c, 0);
    }
}

void DrawScale(Ctx& c) {
    PuzzlePlayer& p = c.p;
    const PuzzleScaleSums s = SumScaleWeights(p);
    // Maps the balance to a pan height: 0 when it equals the total, 31 when it equals the target.
    // With total 10, target 6 and balance 8 the lift is 15.5 and top is 182. Equal sums are
    // handled apart because they would divide by zero.
    const float lift = s.total == s.target ? 0.0f : (s.total - p.balance) * 31.0f / static_cast<float>(s.total - s.target);
    // The fraction is cut so that the pan image stays on whole pixels.
    const float top = static_cast<float>(static_cast<int>(198.0f - lift));
    auto panAndWeights = [&](float alpha) {
        {
            // The inner block ends the pixel scope before the weights, which are placed in 480 x
            // 272 units.
            PuzzlePixels px(c.k);
            BoardRegion(c, 0, 672, 480, 1024, 205, top, 685, top + 352, alpha);
        }
        for (int k = 0; k < p.pieceCount; ++k) {
            const PuzzlePiece& pc = p.pieces[k];
            if (pc.tray == 0 && pc.available) PieceImage(c, pc, pc.x, pc.y, 0, 1, 0, 0xFFFFFF, alpha);
        }
    };
    panAndWeights(1.0f);
    {
        PuzzlePixels px(c.k);
        // Drawn after the pan and weights, so it covers them where they overlap.
        BoardRegion(c, 480, 544, 960, 768, 208, 320, 688, 544);
    }
    if (p.completion > 0) {
        // A single flash: f climbs to 1 at completion 15, is back to 0 at 30 and stays there. The
        // pan and weights are then drawn again additively at half of f.
        float f = p.completion * 4.0f / 60.0f;
        if (f > 1) f = 2 - f;
        if (f < 0) f = 0;
        Blend(c, 1);
        panAndWeights(f / 2);
        Blend(c, 0);
    }
    HelpStrip(c, 240, 304, 480);
    HelpText(c, 304, 252, p.padHolding ? kMove : kSelect);
    HelpText(c, 364, 252, p.padHolding ? kDrop : kLift);
}

void DrawDials(Ctx& c) {
    PuzzlePlayer& p = c.p;
    {
        PuzzlePixels px(c.k);
        // Each row holds a source rectangle in board texels, then its place on screen. Both have
        // the same size, so keep them equal to avoid stretching.
        static constexpr float kPanel[4][8] = {{0, 640, 304, 960, 208, 0, 512, 320},
                                               {322, 640, 578, 848, 512, 112, 768, 320},
                                               {576, 640, 816, 864, 272, 320, 512, 544},
                                               {832, 640, 976, 784, 544, 336, 688, 480}};
        for (const auto& r : kPanel) BoardRegion(c, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    }
    for (int k = 0; k < p.pieceCount; ++k) {
        const PuzzlePiece& pc = p.pieces[k];
        PieceImage(c, pc, pc.x, pc.y, pc.angle, 1, 0, 0xFFFFFF, 1.0f);
        // While a dial is selected, every dial gets a second layer: the chosen one is brightened
        // additively, the others are darkened with half-transparent black.
        if (p.selected >= 0) {
            Blend(c, k == p.selected ? 1 : 0);
            PieceImage(c, pc, pc.x, pc.y, pc.angle, 1, 0, k == p.selected ? 0x7F7F7F : 0x000000, 0.5f);
            Blend(c, 0);
        }
    }
    // The location map: the place nearest the leader is red.
    static constexpr int kPlaces[6][2] = {{0, -100}, {-80, -2}, {-50, -2}, {50, -2}, {80, -2}, {0, 88}};
    // Runs parallel to kPlaces: square i marks place i, so entries must be added or moved in both
    // tables.
    static constexpr float kSquares[6][2] = {{480, 524}, {229, 273}, {342, 273}, {617, 273}, {730, 273}, {480, 20}};
    // Stays -1 without a game or leader, and then no square is red.
    int nearest = -1;
    if (p.game && p.game->leader) {
        const Vector4& lp = p.game->leader->Position();
        const int lx = static_cast<int>(lp.x), ly = static_cast<int>(lp.y);
        double best = 99999999.0;
        for (int i = 0; i < 6; ++i) {
            // Height is ignored and a tie keeps the earlier place. A leader at (-60, 0) is 404
            // from place 1 and 104 from place 2, both squared, so square 2 turns red.
            const double dx = lx - kPlaces[i][0], dy = ly - kPlaces[i][1], d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
    }
    {
        PuzzlePixels px(c.k);
        for (int i = 0; i < 6; ++i)
            c.tex.FillRect(kSquares[i][0] - 6, kSquares[i][1] - 6, kSquares[i][0] + 6, kSquares[i][1] + 6,
                           i == nearest ? 0xFF0000 : 0x00FFFF, 0, 1.0f);
    }
    // The frame and legend are in 480 x 272 units, so they come after the pixel scope has closed.
    if (p.field) p.field->DrawWindowFrame(1, 360, 199, 472, 247, 1.0f, 0xFFFFFF);
    CFontMgr_V* font = p.game ? p.game->FontManager() : nullptr;
    c.tex.FillRect(368, 208, 374, 214, 0xFF0000, 0, 1.0f);
    c.tex.FillRect(368, 228, 374, 234, 0x00FFFF, 0, 1.0f);
    if (font) {
        font->PrintShadow(380, 204, kHere, 0, 0, 480, 272, 0xFFFFFFFFu, 0.0f, 1.0f, 1.5f * 12.0f / 16.0f, 1.0f, 0);
        font->PrintShadow(380, 224, kPanelPlace, 0, 0, 480, 272, 0xFFFFFFFFu, 0.0f, 1.0f, 1.5f * 12.0f / 16.0f, 1.0f,
                          0);
    }
    HelpStrip(c, 288, 352, 528);
    HelpText(c, 342, 252, kDialSelect);
    HelpText(c, 412, 252, kRotate);
    if (!c.touch && p.selected >= 0) {
        // q runs from 0 to 0.5, so the two button marks beside the dials swing between sizes 7 and
        // 14.
        const float q = std::fabs(static_cast<float>(c.tick & 31) - 15.0f) / 32.0f;
        HelpText(c, 264, 128, "#9P", static_cast<int>(14 * (0.5f + q)));
        HelpText(c, 376, 128, "#8P", static_cast<int>(14 * (0.5f + q)));
    }
}

void DrawRing(Ctx& c) {
    PuzzlePlayer& p = c.p;
    // The index test guards the array access below. The ring belongs to touch play and to puzzles
    // with the twist option.
    if (!c.touch || !(p.info->options & kPuzzleTwist) || p.selected < 0 || p.selected >= p.pieceCount) return;
    const PuzzlePiece& pc = p.pieces[p.selected];
    if (pc.held || pc.tray != 0 || pc.solved) return;
    // Unlike the pivots, the ring radii are not halved.
    const float in = static_cast<float>(pc.def->ringInner), out = static_cast<float>(pc.def->ringOuter);
    const int pulse = p.pulse;
    // For pulse 0 to 31: a rise over 8 steps, a hold at 255, then a slower fall, such as 127.5 at
    // pulse 24.
    const float markAlpha = pulse <= 7 ? pulse * 255.0f / 8 : pulse <= 15 ? 255.0f : (32 - pulse) * 255.0f / 16;
    for (int i = 0; i < 16; ++i) {
        // Sixteen flat segments of 22.5 degrees, two triangles each, make up the half-transparent
        // black ring.
        const float a0 = i * 2 * kPi / 16, a1 = (i + 1) * 2 * kPi / 16;
        const Vertex2D v[6] = {
            {0, 0, 0, 127, pc.x + in * std::cos(a0), pc.y + in * std::sin(a0), 0xFFFF, 0},
            {0, 0, 0, 127, pc.x + out * std::cos(a0), pc.y + out * std::sin(a0), 0xFFFF, 0},
            {0, 0, 0, 127, pc.x + in * std::cos(a1), pc.y + in * std::sin(a1), 0xFFFF, 0},
            {0, 0, 0, 127, pc.x + in * std::cos(a1), pc.y + in * std::sin(a1), 0xFFFF, 0},
            {0, 0, 0, 127, pc.x + out * std::cos(a0), pc.y + out * std::sin(a0), 0xFFFF, 0},
            {0, 0, 0, 127, pc.x + out * std::cos(a1), pc.y + out * std::sin(a1), 0xFFFF, 0},
        };
        c.tex.DrawPrims2D(v, 2, 0, 0);
    }
    // Four marks turned by the ring angle; every other one pulses.
    const float mid = (in + out) * 0.5f;
    for (int i = 0; i < 4; ++i) {
        const float a = p.ringAngle + i * kPi / 2;
        const float mx = pc.x + mid * std::cos(a), my = pc.y + mid * std::sin(a);
        c.tex.FillRect(mx - 2, my - 2, mx + 2, my + 2, 0xFFCFCF, 0, (i % 2 ? markAlpha : 255.0f) / 255.0f);
    }
}

void DrawTray(Ctx& c) {
    PuzzlePlayer& p = c.p;
    if (!(p.info->options & kPuzzleTouchPick)) return;
    // Dial puzzles get the piece icons without the tray panel behind them.
    if (p.info->type != kPuzzleDial)
        Rect(c, p.boardTexture, 426, 0, 475, 272, 0.83203125f, 0, 0.927734375f, 0.53125f);
    for (int k = 0; k < p.pieceCount; ++k) {
        const PuzzlePiece& pc = p.pieces[k];
        // Icons lie 96 texels apart in one row of the board texture. Starting half a texel in and
        // spanning 95 keeps filtering from picking up the neighbour: icon 2 covers 192.5 to 287.5.
        // Its slot is centred at y 136.
        const float u0 = 0.00048828f + 0.09375f * k, cy = 40.0f + 48.0f * k;
        // White while the piece is in the tray, grey once it has left it. An unavailable piece
        // overrides both with faint red.
        uint32_t rgb = pc.tray != 0 ? 0xFFFFFF : 0x5F5F5F;
        float alpha = 1.0f;
        if (!pc.available) {
            rgb = 0xFF0000;
            alpha = 0.65f;
        }
        const float cs = std::cos(pc.angle), sn = std::sin(pc.angle);
        const float lx[4] = {-24, 24, -24, 24}, ly[4] = {-24, -24, 24, 24};
        float x[4], y[4];
        for (int i = 0; i < 4; ++i) {
            x[i] = 451 + lx[i] * cs - ly[i] * sn;
            y[i] = cy + lx[i] * sn + ly[i] * cs;
        }
        Quad(c, p.boardTexture, x, y, u0, 0.53173828f, u0 + 0.092773f, 0.62451128f, rgb, alpha);
    }
    // A second loop, so that a piece in tray state 2, drawn at its own position, lies over every
    // slot rather than only the earlier ones.
    for (int k = 0; k < p.pieceCount; ++k) {
        const PuzzlePiece& pc = p.pieces[k];
        if (pc.tray != 2) continue;
        const float u0 = 0.00048828f + 0.09375f * k;
        Rect(c, p.boardTexture, pc.x - 24, pc.y - 24, pc.x + 24, pc.y + 24, u0, 0.53173828f, u0 + 0.092773f,
             0.62451128f);
    }
    if (!c.touch && !p.padHolding && p.selected >= 0) {
        // The frame is centred on the slot: selection 1 gives 66 to 110 around y 88. Its alpha
        // falls to 0 at tick 31, so it blinks out fully.
        const float y0 = 18.0f + 48.0f * p.selected, y1 = y0 + 44;
        const float a = static_cast<float>(std::abs(static_cast<int>(c.tick & 63) - 31) * 4) / 255.0f;
        c.tex.FillRect(429, y0, 473, y0 + 1, 0x3FFFFF, 0, a);
        c.tex.FillRect(429, y1 - 1, 473, y1, 0x3FFFFF, 0, a);
        c.tex.FillRect(429, y0, 430, y1, 0x3FFFFF, 0, a);
        c.tex.FillRect(472, y0, 473, y1, 0x3FFFFF, 0, a);
    }
}

}  // namespace
}  // namespace puzzledraw

// Paints from back to front; the order of the steps decides what covers what.
void DrawPuzzle(PuzzlePlayer& p) {
    using namespace puzzledraw;
    // The steps below read p.info without testing it, so this check has to stay first.
    if (!p.info || p.closing >= 25) return;
    const TouchInput* t = ArrangeTouch();
    // Without touch input the flag is false, which selects the pad cursors.
    Ctx c{p, p.kernel, TexMgr(), p.game ? p.game->stepCounter : 0u, t && t->touchActive};
    if (c.k) {
        c.k->SetDrawState(9, 1);
        c.k->SetDrawState(5, 1);
        c.k->SetDrawState(7, 1);
    }
    // 1. The board: the top-left 960 x 544 pixels of its texture.
    Rect(c, p.boardTexture, 0, 0, 480, 272, 0, 0, 0.9375f, 0.53125f);
    // 2. The hint at the selected piece's target.
    const int type = p.info->type;
    if (type == kPuzzleJigsaw && p.selected >= 0 && p.selected < p.pieceCount) {
        const PuzzlePiece& pc = p.pieces[p.selected];
        if (pc.tray == 0 && !pc.solved) {
            const float a = 0.25f + 0.25f * (0.5f + 0.5f * std::sin((static_cast<float>(c.tick & 127) - 63.0f) / 64.0f *
                                                                   2.0f * kPi));
            Blend(c, 1);
            // Targets are stored in doubled units like the pivots: targetX 600 is drawn at 300.
            // The image is unturned and at normal scale, and lies under the pieces drawn next.
            PieceImage(c, pc, pc.def->targetX * 0.5f, pc.def->targetY * 0.5f, 0, 1, 0, 0x000000, a);
            Blend(c, 0);
        }
    }
    // 3.
    switch (type) {
    case kPuzzleJigsaw: DrawJigsawPieces(c); break;
    case kPuzzleToggle: DrawToggleCells(c); break;
    case kPuzzleScale: DrawScale(c); break;
    case kPuzzleDial: DrawDials(c); break;
    default: break;
    }
    // 4-6.
    DrawRing(c);
    DrawTray(c);
    // Drawn last, so neither pieces nor tray can hide it.
    Rect(c, p.boardTexture, 6, 250, 22, 266, 0.9725f, 0.0005f, 0.9995f, 0.03175f);
}
