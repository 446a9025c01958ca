// Drawing of the menu windows through a recording canvas: the slice cuts,
// the belt's stops, the scroll thumb, the squeezed text, the order of
// focused children, the blend of screen-space windows and the cursor frame;
// and one nine-slice window drawn on the real device and read back.
#include <cmath>

#include "fixtures/demo_kernel.h"
#include "fixtures/menu_canvas.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "menu_support.h"

namespace menutest {
namespace {

using fixtures::CanvasCall;
using fixtures::RecordingCanvas;

// Fixture for drawing tests that record canvas calls: Kind builds an open window of one draw kind,
// DrawOne updates it and draws the whole window store, and the tests read the calls back by name.
// The last test uses the windows but draws them through a device canvas instead.
class Drawing : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        // Slot 7 is the texture Kind gives its windows, 128 texels square to match its source
        // rectangle. Slot 900 is the sheet that the scroll thumb and the cursor frame are expected
        // to draw from.
        canvas.textureSizes = {{7, {128, 128}}, {900, {1024, 1024}}};
    }
    // A window of a draw kind over (x, y, w, h) with a 128 x 128 source.
    CZumoWindowBase* Kind(int kind, float x, float y, float w, float h) {
        // The info is changed after Make has already created the window, so these values reach the
        // drawing straight from info. The window belongs to the store and goes with
        // DestroyAllMenuWindows; callers must not keep the pointer past that.
        CZumoWindowBase* win = Make(x, y, w, h);
        win->info.drawKind = kind;
        win->info.srcLeft = 0.5f, win->info.srcTop = 0.5f, win->info.srcRight = 127.5f, win->info.srcBottom = 127.5f;
        win->info.sliceLeft = 32, win->info.sliceRight = 96, win->info.sliceTop = 32, win->info.sliceBottom = 96;
        win->SetTexture(7);
        FullyOpen(win);
        return win;
    }
    // Only w is updated, with its children through it, but the whole store is drawn, so leftovers
    // of an earlier case must be destroyed first. The calls are emptied between update and draw to
    // keep the drawing alone, and the canvas depth has to be back at 0 afterwards.
    void DrawOne(CZumoWindowBase* w) {
        ClearMenuUpdatedFlags();
        w->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
        canvas.calls.clear();
        DrawAllMenuWindows(canvas);
        EXPECT_EQ(canvas.depth, 0);
    }
    RecordingCanvas canvas;
};

TEST_F(Drawing, SliceCutsKeepTheCapsAndStretchTheMiddle) {
    struct Case {
        int kind, recordKind, orientation;
    };
    // Kind 4 is cut both ways, kind 3 only across and kind 2 only down, which is why the checks
    // below skip one axis for the latter two.
    const Case cases[] = {{4, 1, 0}, {3, 0, 0}, {2, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        DestroyAllMenuWindows();
        DrawOne(Kind(c.kind, 10, 20, 200, 100));
        const std::vector<CanvasCall> cells = canvas.Of("cell");
        ASSERT_EQ(cells.size(), 1u);
        const SliceRecord& r = cells[0].cell;
        EXPECT_EQ(cells[0].slot, 7);
        EXPECT_EQ(r.kind, c.recordKind);
        EXPECT_EQ(r.orientation, c.orientation);
        if (c.kind != 2) {  // across: caps of 32 and 31 (the inset source), the middle stretched
            // The window spans 10 to 210. The left cut is 10 + 32 = 42; the right cap runs from
            // 96.5 to 127.5 in the source, 31 wide, so its cut is 210 - 31 = 179. The 64 source
            // texels between them stretch over 137 units.
            const float xs[4] = {10, 42, 179, 210}, us[4] = {0.5f, 32.5f, 96.5f, 127.5f};
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r.x[i], xs[i]) << i;
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r.u[i], us[i]) << i;
        }
        if (c.kind != 3) {
            // The same sums downwards: 20 + 32 = 52 and 120 - 31 = 89.
            const float ys[4] = {20, 52, 89, 120};
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r.y[i], ys[i]) << i;
        } else {
            // Without cuts down the window, only the first two y values matter: its top and
            // bottom.
            EXPECT_FLOAT_EQ(r.y[0], 20);
            EXPECT_FLOAT_EQ(r.y[1], 120);
        }
    }
}

TEST_F(Drawing, BeltStopsFadeInHoldAndFadeOut) {
    struct Case {
        float sliceLeft, sliceRight;
        float xs[4];  // left, a, b, right
    };
    // The stops are kept in order and inside the belt: 250 and 300 are both held to the width of
    // 200, and a right stop of 50 is raised to the left one at 100, leaving no stretch of full
    // strength between the fades.
    const Case cases[] = {
        {40, 160, {0, 40, 160, 200}},
        {250, 300, {0, 200, 200, 200}},  // past the width: one fade over the whole belt
        {100, 50, {0, 100, 100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sliceLeft);
        DestroyAllMenuWindows();
        CZumoWindowBase* w = Kind(6, 0, 0, 200, 20);
        // The colour is split when drawn: its alpha 0x80 becomes the 128 of the two inner stops,
        // and the remaining FF2010 is the strip's added colour.
        w->info.fillColor = 0x80FF2010u;
        w->info.sliceLeft = c.sliceLeft;
        w->info.sliceRight = c.sliceRight;
        DrawOne(w);
        const std::vector<CanvasCall> strips = canvas.Of("strip");
        ASSERT_EQ(strips.size(), 1u);
        const std::vector<float>& v = strips[0].v;
        ASSERT_EQ(v.size(), 24u);  // 8 vertices: x, y, alpha
        const float alphas[4] = {0, 128, 128, 0};
        // Vertices come in pairs, one pair for each stop, the bottom one (y 20) first and then the
        // top one (y 0); i / 2 picks the stop and i % 2 the edge.
        for (int i = 0; i < 8; ++i) {
            EXPECT_FLOAT_EQ(v[size_t(i * 3)], c.xs[i / 2]) << i;
            EXPECT_FLOAT_EQ(v[size_t(i * 3 + 1)], i % 2 ? 0.0f : 20.0f) << i;
            EXPECT_FLOAT_EQ(v[size_t(i * 3 + 2)], alphas[i / 2]) << i;
        }
        EXPECT_EQ(strips[0].added, 0xFF2010u);
        // Drawn under the alpha test, which is put back afterwards.
        const std::vector<CanvasCall> tests = canvas.Of("alphatest");
        ASSERT_EQ(tests.size(), 2u);
        EXPECT_EQ(tests[0].v, (std::vector<float>{1, 1}));
        EXPECT_EQ(tests[1].v[0], 0.0f);
    }
}

TEST_F(Drawing, ScrollThumbIsAtLeast48AndStaysOnTheTrack) {
    struct Case {
        float start, end;
        float top, bottom;
    };
    // The first thumb would be 20 high, so it grows to 48 around its centre at 200: 176 to 224.
    // The second would then run from -14 to 34 and is moved down to 0; the third from 372 to 420
    // and is moved up to end at 400. The last is 320 high and needs neither.
    const Case cases[] = {
        {0.475f, 0.525f, 176, 224},  // 5 % of 400 centred
        {0.0f, 0.05f, 0, 48},        // would start above the track
        {0.98f, 1.0f, 352, 400},     // would end below it
        {0.1f, 0.9f, 40, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        canvas.calls.clear();
        DrawScrollBar(canvas, 900, 50, 400, 0.8f, c.start, c.end);
        const std::vector<CanvasCall> fills = canvas.Of("fill");
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].v, (std::vector<float>{900, 50, 906, 450}));
        // The track is drawn at half the given alpha of 0.8, while the thumb below has all of it:
        // 0.8 * 255 = 204.
        EXPECT_FLOAT_EQ(fills[0].alpha, 0.4f);
        const std::vector<CanvasCall> strips = canvas.Of("texstrip");
        ASSERT_EQ(strips.size(), 1u);
        EXPECT_EQ(strips[0].slot, 900);
        const std::vector<float>& v = strips[0].v;
        ASSERT_EQ(v.size(), 40u);  // 8 vertices: x, y, u, v, alpha
        // The thumb has end caps of 16 and a middle that stretches. At the least height of 48 all
        // three parts are 16 high, so the caps never overlap.
        const float ys[4] = {50 + c.top, 50 + c.top + 16, 50 + c.bottom - 16, 50 + c.bottom};
        for (int i = 0; i < 8; ++i) {
            const float* p = &v[size_t(i * 5)];
            // The thumb is 16 wide and centred on the 6 wide track: 903 - 8 = 895 and 903 + 8 =
            // 911. Texture coordinates in these strips are in texels of the sheet, not fractions
            // as in the quads.
            EXPECT_FLOAT_EQ(p[0], i % 2 ? 911.0f : 895.0f);
            EXPECT_FLOAT_EQ(p[1], ys[i / 2]) << i;
            EXPECT_FLOAT_EQ(p[2], i % 2 ? 1024.0f : 1008.0f);
            EXPECT_FLOAT_EQ(p[3], 976.0f + 16.0f * static_cast<float>(i / 2));
            EXPECT_FLOAT_EQ(p[4], 204.0f);
        }
    }
}

TEST_F(Drawing, TextIsAlignedAndSqueezedIntoItsWidth) {
    struct Case {
        float scaleX, maxWidth;
        int align;
        float scale, x;
    };
    // 30 bytes at size 16: 300 units wide (the canvas measures 10 a byte).
    const Case cases[] = {
        {1.0f, 200, 0, 2.0f / 3.0f, 10},
        {0.5f, 200, 0, 0.5f, 10},
        {1.0f, 0, 1, 1.0f, 10 + 50},   // centred in 400
        {1.0f, 0, 2, 1.0f, 10 + 100},  // right-aligned in 400
    };
    // Makes the 30 letters 300 wide: a limit of 200 squeezes them to 2/3, but at a scale of 0.5
    // they take 150 and are left alone. A limit of 0 means no limit. In the box of 400 there are
    // 100 units to spare, half of them before centred text and all before right-aligned text.
    canvas.advance = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale * 100 + c.align);
        DestroyAllMenuWindows();
        CZumoWindowBase* w = Kind(0, 10, 40, 0, 0);
        w->SetText(std::string(30, 'a').c_str());
        w->info.fontSize = 16.4f;
        w->info.textScaleX = c.scaleX;
        w->info.textMaxWidth = c.maxWidth;
        w->info.textAlign = c.align;
        w->info.textBoxWidth = 400;
        w->info.textColor = 0xFF80FFFFu;
        DrawOne(w);
        const std::vector<CanvasCall> texts = canvas.Of("text");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_FLOAT_EQ(texts[0].v[0], c.x);
        EXPECT_FLOAT_EQ(texts[0].v[1], 40);
        EXPECT_FLOAT_EQ(texts[0].v[2], 16);  // the nearest size
        EXPECT_NEAR(texts[0].v[3], c.scale, 1e-6);
        EXPECT_EQ(texts[0].colour, 0xFF80FFFFu);
    }
}

TEST_F(Drawing, FocusedChildrenComeLastAndTransparentWindowsDrawNothing) {
    CZumoWindowBase* parent = Kind(0, 0, 0, 400, 400);
    parent->SetChildCount(3);
    for (int i = 0; i < 3; ++i) {
        CZumoWindowBase* c = Kind(1, 10.0f * static_cast<float>(i), 0, 10, 10);
        // The middle child is drawn first and is the one whose texture coordinates are checked, so
        // it gets the 128 texel texture. The parent is of kind 0 and adds no quad of its own.
        c->SetTexture(i == 1 ? 7 : 900);
        c->info.elementId = 0;
        parent->SetChild(i, c);
    }
    // Focus goes to the first child, which would otherwise be drawn first; the expected order by x
    // is therefore 10, 20, 0.
    parent->GetChild(0)->SetFocus(1, 1);
    DrawOne(parent);
    const std::vector<CanvasCall> quads = canvas.Of("quad");
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_FLOAT_EQ(quads[0].v[0], 10);
    EXPECT_FLOAT_EQ(quads[1].v[0], 20);
    EXPECT_FLOAT_EQ(quads[2].v[0], 0);
    // Half-texel inset: the sampled area lies a texel inside the source.
    EXPECT_FLOAT_EQ(quads[0].v[4], 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(quads[0].v[6], 127.0f / 128.0f);

    ClearMenuUpdatedFlags();
    parent->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
    // Set after the update and followed by a direct Draw, since DrawOne would update the window
    // again first.
    parent->alpha = 0.001f;
    canvas.calls.clear();
    parent->Draw(canvas);
    EXPECT_TRUE(canvas.Of("quad").empty());
    // The child's flag still standing at 1 is the sign that the draw stopped at the parent and did
    // not go on to its children.
    EXPECT_EQ(parent->GetChild(0)->updated, 1);  // not drawn through it
}

TEST_F(Drawing, ScreenSpaceWindowsBlendTheirOwnBodyOnly) {
    CZumoWindowBase* parent = Kind(5, 0, 0, 100, 100);
    parent->info.screenSpace = 2;
    parent->info.frameThickness = 2;
    parent->SetChildCount(1);
    parent->SetChild(0, Kind(1, 0, 0, 10, 10));
    DrawOne(parent);
    std::vector<std::string> order;
    for (const CanvasCall& c : canvas.calls)
        if (c.what != "screen") order.push_back(c.what + (c.what == "blend" ? std::to_string(int(c.v[0])) : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"blend2", "strip", "blend0", "quad"}));
}

TEST_F(Drawing, TheCursorFrameSitsAroundTheSelectedChild) {
    CZumoWindowBase* menu = Kind(0, 0, 0, 960, 544);
    menu->hasCursor = 1;
    menu->SetChildCount(1);
    CZumoWindowBase* button = Kind(0, 100, 200, 200, 50);
    button->info.selectable = 1;
    // The offsets widen the button's box of 100 to 300 by 200 to 250 into 96 to 304 by 196 to 254,
    // which the cursor frame has to fit.
    button->info.cursorLeft = -4, button->info.cursorTop = -4, button->info.cursorRight = 4;
    button->info.cursorBottom = 4;
    menu->SetChild(0, button);
    DrawOne(menu);  // the update's cursor input selects it
    const std::vector<CanvasCall> quads = canvas.Of("quad");
    ASSERT_EQ(quads.size(), 4u);
    // Four corners of 48 by 48, in the order top left, top right, bottom left, bottom right. The
    // right ones start at 304 - 48 = 256 and the lower ones at 254 - 48 = 206, so upper and lower
    // corners overlap on a box only 58 high.
    const float at[4][2] = {{96, 196}, {256, 196}, {96, 206}, {256, 206}};
    const float uv[4][2] = {{384, 0}, {432, 0}, {384, 48}, {432, 48}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(quads[size_t(i)].slot, 900);
        EXPECT_FLOAT_EQ(quads[size_t(i)].v[0], at[i][0]) << i;
        EXPECT_FLOAT_EQ(quads[size_t(i)].v[1], at[i][1]) << i;
        EXPECT_FLOAT_EQ(quads[size_t(i)].v[2], at[i][0] + 48) << i;
        EXPECT_FLOAT_EQ(quads[size_t(i)].v[4], uv[i][0] / 1024.0f) << i;
        EXPECT_FLOAT_EQ(quads[size_t(i)].v[5], uv[i][1] / 1024.0f) << i;
    }
    EXPECT_EQ(menu->cursorShown, 0);  // shown once per update
    // With the pointer driving the touch panel no cursor is drawn.
    touch.touchActive = 1;
    DrawOne(menu);
    EXPECT_TRUE(canvas.Of("quad").empty());
}

// One nine-slice window on the real device: corners keep their texels, the
// middle stretches, nothing is drawn outside.
TEST_F(Drawing, NineSliceWindowOnTheDevice) {
    C3DKV2* kernel = fixtures::MakeWindowedKernel(960, 544);
    ASSERT_NE(kernel, nullptr);
    // The texture manager needs the kernel before CreateTexture32 can make the test texture on it.
    TexMgr().Init(kernel);
    // 64 x 64: a red border 16 wide, a green middle.
    std::vector<uint8_t> rgb(64 * 64 * 3), alpha(64 * 64 * 3, 255);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool edge = x < 16 || y < 16 || x >= 48 || y >= 48;
            uint8_t* p = &rgb[size_t(y * 64 + x) * 3];
            p[0] = 0, p[1] = edge ? 0 : 255, p[2] = edge ? 255 : 0;  // B, G, R
        }
    const int slot = TexMgr().CreateTexture32("nine", 64, 64, rgb.data(), alpha.data(), 0, nullptr);
    ASSERT_GE(slot, 0);
    CZumoWindowBase* w = Make(100, 100, 300, 200);
    w->info.drawKind = 4;
    w->info.srcLeft = 0.5f, w->info.srcTop = 0.5f, w->info.srcRight = 63.5f, w->info.srcBottom = 63.5f;
    // The window covers 100 to 400 by 100 to 300. The near caps are 16 units and the far ones 63.5
    // - 48.5 = 15, so the green middle should run from 116 to 385 across and from 116 to 285 down.
    w->info.sliceLeft = 16, w->info.sliceTop = 16, w->info.sliceRight = 48, w->info.sliceBottom = 48;
    w->SetTexture(slot);
    FullyOpen(w);
    ClearMenuUpdatedFlags();
    UpdateAllMenuWindows();
    ASSERT_EQ(kernel->BeginFrame(), 1);
    kernel->SetDrawState(24);
    kernel->SetDrawState(35, 0x000000);
    kernel->SetDrawState(7, 0);
    kernel->SetDrawState(5, 0);
    kernel->SetDrawState(3, 0);
    DeviceMenuCanvas device(kernel, nullptr);
    DrawAllMenuWindows(device);
    kernel->SetDrawState(29);
    kernel->SetDrawState(33);
    kernel->EndFrame();
    std::vector<uint32_t> px;
    ASSERT_EQ(kernel->Device()->ReadRenderTarget(kernel->backBuffer, &px), plat::gpu::OK);
    ASSERT_EQ(px.size(), 960u * 544u);
    // The top byte is masked off, so the checks compare colour alone and do not depend on the
    // alpha left in the target.
    auto at = [&](int x, int y) { return px[size_t(y) * 960 + size_t(x)] & 0xFFFFFFu; };
    EXPECT_EQ(at(105, 105), 0xFF0000u);  // corner
    EXPECT_EQ(at(250, 108), 0xFF0000u);  // top edge, stretched along
    EXPECT_EQ(at(395, 295), 0xFF0000u);  // far corner: its cap keeps 15 units
    EXPECT_EQ(at(250, 200), 0x00FF00u);  // the middle
    // This point tells slicing from plain stretching: a whole texture pulled to 300 units would
    // begin its right border at 100 + 300 * 48 / 64 = 325 and be red here, while the cap begins
    // only at 385.
    EXPECT_EQ(at(360, 200), 0x00FF00u);
    EXPECT_EQ(at(50, 50), 0u);
    EXPECT_EQ(at(450, 350), 0u);
    // Order matters: the windows go first, then the textures they use, then the manager lets go of
    // the kernel, and only then is the kernel deleted. Otherwise the manager would be left holding
    // a dead pointer for later tests.
    DestroyAllMenuWindows();
    TexMgr().ReleaseAll();
    TexMgr().Init(nullptr);
    delete kernel;
}

}  // namespace
}  // namespace menutest
