// Flat drawing through the texture manager into a render target with a
// depth surface, read back and compared texel by texel.
#include <cstring>

#include "image/font_texsink.h"
#include "tex_fixture.h"

using textest::TexDevice;

namespace {

class TexDraw : public TexDevice {
protected:
    void SetUp() override {
        TexDevice::SetUp();
        kernel->unscaledCoords = 1;
        rt = CreateRenderTarget(64, 64, 0, 1, 1);
        ASSERT_NE(rt, nullptr);
        kernel->unscaledCoords = 0;
    }
    void TearDown() override {
        ReleaseRenderTarget(rt);
        TexDevice::TearDown();
    }
    // An 8 x 8 texture of four colour quadrants (each 4 x 4 texels).
    int Quadrants() {
        std::vector<uint32_t> px(64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                px[y * 8 + x] = y < 4 ? (x < 4 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 4 ? 0xFF0000FFu : 0xFFFFFFFFu);
        return Make32("quad", 8, 8, px);
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * 64 + x] | 0xFF000000u; }
    RenderTarget* rt = nullptr;
};

TEST_F(TexDraw, TargetRecordAndDepth) {
    EXPECT_EQ(rt->width, 64);
    EXPECT_EQ(m->GetWidth(rt->slot), 64);
    ASSERT_NE(rt->depth, nullptr);
    EXPECT_EQ(rt->ownsDepth, 1);
    EXPECT_EQ(rt->depth->width, 64);
    char name[10];
    m->GetName(rt->slot, name);
    EXPECT_EQ(std::strncmp(name, "urtg", 4), 0);
    // Default mode: 20 x 20 doubles to 40 and the texture is rounded up.
    RenderTarget* small = CreateRenderTarget(20, 20, 1, 0, 0);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->width, 64);
    EXPECT_EQ(m->GetWidth(small->slot), 64);
    EXPECT_EQ(small->depth, nullptr);
    RenderTarget* shared = CreateRenderTarget(300, 200, 2, 1, 1, 0, 0, 0, rt->depth);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->width, 600);
    EXPECT_EQ(m->GetWidth(shared->slot), 1024);
    EXPECT_EQ(shared->depth, rt->depth);
    EXPECT_EQ(shared->ownsDepth, 0);
    ReleaseRenderTarget(shared);  // leaves the shared record alone
    EXPECT_NE(rt->depth->surface, nullptr);
    ReleaseRenderTarget(small);
    EXPECT_EQ(CreateRenderTarget(8, 8, 3, 0, 0), nullptr);
}

TEST_F(TexDraw, ThousandNamesTakenFailsWithAnAlert) {
    char name[16];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(name, sizeof name, "urtg%03d", i);
        if (m->FindByName(name) < 0) {
            ASSERT_GE(m->CreateTexture(name, 1, 1, nullptr, nullptr, 0), 0);
        }
    }
    plat::AlertSink alerts;
    EXPECT_EQ(CreateRenderTarget(8, 8, 0, 0, 0), nullptr);
    EXPECT_EQ(alerts.CountOf("urtg names full"), 1u);
    m->ReleaseTextureByName("urtg500");
    RenderTargetCounter() = 498;
    RenderTarget* again = CreateRenderTarget(8, 8, 0, 0, 0);
    ASSERT_NE(again, nullptr);
    m->GetName(again->slot, name);
    EXPECT_STREQ(name, "urtg500");  // the next free number
    ReleaseRenderTarget(again);
}

// A texture rewritten every frame (the minimap, a movie) keeps its device
// copy: the next draw fills the same copy again and shows the new texels.
TEST_F(TexDraw, RewrittenTextureKeepsItsCopyAndShowsTheNewTexels) {
    const int tex = Make32("rewritten", 8, 8, std::vector<uint32_t>(64, 0xFFFF0000u));
    ASSERT_GE(tex, 0);
    TexEntry* e = m->Entry(tex);
    VramTexturePool& pool = m->TexturePool();
    const uint32_t colours[] = {0xFF00FF00u, 0xFF0000FFu};
    plat::gpu::Texture* first = nullptr;
    int made = 0;  // device textures created after the first round
    kernel->Device()->SetCreateFailureHook([&](plat::gpu::CreateKind kind, plat::gpu::Format, uint32_t) {
        if (kind == plat::gpu::CreateKind::Texture && first) ++made;
        return plat::gpu::OK;
    });
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            uint8_t* p = m->LockPixels(tex);
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < 64; ++i) std::memcpy(p + 4 * i, &colours[round - 1], 4);
            ASSERT_EQ(m->UnlockPixels(tex, p), 1);
        }
        const int64_t bytes = pool.BytesInUse();
        BeginTargetFrame(rt, 0x000000);
        m->DrawRect(tex, 0, 0, 8, 8, 0, 0, 1, 1, 0.5f, 1.0f);
        EndTargetFrame();
        const auto px = ReadTarget(rt);
        EXPECT_EQ(At(px, 3, 3), round == 0 ? 0xFFFF0000u : colours[round - 1]) << "round " << round;
        ASSERT_TRUE(pool.HasCopy(e->vramSlot));
        plat::gpu::Texture* copy = pool.Acquire(e->vramSlot, e->texture, e->width, e->height, e->systemKind);
        if (round == 0) first = copy;
        EXPECT_EQ(copy, first) << "round " << round << ": the copy was made anew";
        if (round > 0) {
            EXPECT_EQ(pool.BytesInUse(), bytes);
        }
    }
    EXPECT_EQ(made, 0);
}

TEST_F(TexDraw, RectanglesSpritesGlyphsAndPanelsPixelExact) {
    const int tex = Quadrants();
    ASSERT_GE(tex, 0);
    BeginTargetFrame(rt, 0x000000);
    m->FillRect(0, 0, 8, 8, 0x123456, 0.5f, 1.0f);                   // opaque fill
    m->FillRect(8, 0, 16, 8, 0xFF0000, 0.5f, 0.5f);                  // half over black
    m->DrawRect(tex, 16, 0, 24, 8, 0, 0, 1, 1, 0.5f, 1.0f);          // four 4x4 quadrants
    m->DrawRect(tex, 24.9f, 0, 32, 8, 0, 0, 1, 1, 0.5f, 1.0f, 0, 0x808080);  // truncated corner, modulated
    m->DrawGlyphQuad(tex, 32, 0, 40, 8, 0, 0, 1, 1, 0.5f, 1.0f, 0xFFFFFF);  // axes exchanged
    SliceRecord panel;
    // A 12-wide bar: 2-texel ends, stretched middle, from the bottom half of the texture.
    InitThreeSliceH(&panel, 0, 2, 10, 12, 8, 10, 0, 4, 8, 6);
    m->DrawSpriteCell(tex, panel, 0, 1.0f, 0xFFFFFFFF);
    EndTargetFrame();
    const auto px = ReadTarget(rt);
    ASSERT_EQ(px.size(), 64u * 64u);
    int bad = 0;
    auto expect = [&](int x, int y, uint32_t want) {
        if (At(px, x, y) != want && ++bad <= 8)
            ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex << At(px, x, y) << " want " << want;
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            expect(x, y, 0xFF123456u);
            expect(8 + x, y, 0xFF7F0000u);
            const uint32_t q = y < 4 ? (x < 4 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 4 ? 0xFF0000FFu : 0xFFFFFFFFu);
            expect(16 + x, y, q);
            // The glyph quad reads u along y and v along x: the quadrants mirror about the diagonal.
            const uint32_t g = x < 4 ? (y < 4 ? 0xFFFF0000u : 0xFF00FF00u) : (y < 4 ? 0xFF0000FFu : 0xFFFFFFFFu);
            expect(32 + x, y, g);
        }
    // Modulated by 0x80 and starting at column 24.
    expect(24, 0, 0xFF800000u);
    expect(31, 7, 0xFF808080u);
    for (int x = 0; x < 12; ++x) {
        if (x < 2) expect(x, 8, 0xFF0000FFu);
        if (x >= 10) expect(x, 8, 0xFFFFFFFFu);
    }
    expect(0, 9, 0xFF0000FFu);
    expect(11, 9, 0xFFFFFFFFu);
    expect(0, 10, 0xFF000000u);  // nothing below the bar
    expect(40, 0, 0xFF000000u);
    EXPECT_EQ(bad, 0);
}

TEST_F(TexDraw, DepthSurfaceOfTheTargetHidesFartherRectangles) {
    BeginTargetFrame(rt, 0x000000);
    kernel->SetDrawState(22, 0x10000);  // depth cleared to 1
    kernel->SetDrawState(7, 1);
    kernel->SetDrawState(5, 1);
    kernel->SetDrawState(8, 0);
    m->FillRect(0, 0, 16, 16, 0x00FF00, 0.1f, 1.0f);  // near (z = 0.1)
    m->FillRect(8, 8, 24, 24, 0xFF0000, 0.9f, 1.0f);  // far (z = 0.9), hidden where they overlap
    kernel->SetDrawState(7, 0);
    EndTargetFrame();
    const auto px = ReadTarget(rt);
    ASSERT_EQ(px.size(), 64u * 64u);
    EXPECT_EQ(At(px, 4, 4), 0xFF00FF00u);
    EXPECT_EQ(At(px, 12, 12), 0xFF00FF00u);
    EXPECT_EQ(At(px, 20, 20), 0xFFFF0000u);
}

TEST_F(TexDraw, FontSinkPagesUploadAndDraw) {
    TexFontSink sink(*m);
    const int page = sink.CreatePage("fpage", 32, 32, nullptr, nullptr);
    ASSERT_GE(page, 0);
    EXPECT_EQ(m->Entry(page)->SurfaceFormat(), plat::gpu::FMT_A4R4G4B4);
    std::vector<uint16_t> rows(32 * 32, 0xF0F0u);  // opaque green
    sink.UploadRows16(page, rows.data(), 32, 64);
    BeginTargetFrame(rt, 0x000000);
    EXPECT_TRUE(sink.SetFineCoordinates(true));
    const FontQuad q{{4, 12, 12, 4}, {4, 4, 12, 12}, {0, 1, 1, 0}, {0, 0, 1, 1}};
    sink.DrawQuad(page, q, 0xFFFFFF, 255, 0.5f);
    EndTargetFrame();
    const auto px = ReadTarget(rt);
    EXPECT_EQ(At(px, 4, 4), 0xFF00FF00u);
    EXPECT_EQ(At(px, 11, 11), 0xFF00FF00u);
    EXPECT_EQ(At(px, 12, 12), 0xFF000000u);
    EXPECT_EQ(sink.FrameSerial(), kernel->frameSerial);
}

TEST_F(TexDraw, CheckedEntryPointsOutsideAFrameAlert) {
    plat::AlertSink alerts;
    const Vertex2D v[3] = {};
    EXPECT_EQ(m->DrawPrims2D(v, 1, 0, 0), 0);
    EXPECT_EQ(alerts.CountOf("lock shitenai\n"), 1u);
    TexVertex2D t[3] = {};
    EXPECT_EQ(m->DrawTexturedPrims2D(-1, t, 1, 0, 0), 0);
    EXPECT_EQ(alerts.CountOf("TexID hen"), 1u);
    EXPECT_EQ(m->DrawRect(-1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1), 0);
    EXPECT_EQ(alerts.CountOf("tex id hen"), 1u);
    Vertex2D c[12] = {};
    EXPECT_EQ(m->DrawColoredPrim16(c, 1, 0, 5, 0xFFFFFFFF), 0);  // kind 5 refused before any check
    EXPECT_EQ(alerts.Count(), 3u);
    EXPECT_EQ(m->DrawPrims(-1, nullptr, nullptr, nullptr, nullptr, 3, 0, nullptr, nullptr), 0);
    EXPECT_EQ(alerts.CountOf("TexID 変"), 1u);
    EXPECT_EQ(m->DrawSpriteQuad(-1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0), -1);  // silently
    EXPECT_EQ(alerts.Count(), 4u);
    // Inside a frame whose list was handed to the render thread: "now drawing".
    kernel->SetDrawState(24);
    g_listState |= 8;
    EXPECT_EQ(m->DrawPrims2D(v, 1, 0, 0), 0);
    EXPECT_EQ(alerts.CountOf("now drawing\n"), 1u);
    g_listState &= ~8u;
    EXPECT_EQ(m->DrawPrims2D(v, 1, 0, 0), 1);
    kernel->SetDrawState(33);
}

TEST_F(TexDraw, StripPiecesAndColourModulation) {
    // The strip is drawn through DrawColoredPrim24; its vertex layout is read from the recorded command.
    const int tex = Quadrants();
    BeginTargetFrame(rt, 0);
    const uint32_t before = kernel->renderCommandList.Count(0);
    m->DrawStripH(tex, 0, 0, 150, 10, 0, 0, 4, 4, 0.5f, 1.0f, 0x80FFFFFF);
    const RenderCommand* c = kernel->renderCommandList.Commands(0);
    const TmpVtex* out = nullptr;
    uint32_t prims = 0;
    for (uint32_t i = before; i < kernel->renderCommandList.Count(0); ++i)
        if (c[i].Type() == CMD_DRAW_IMMEDIATE) {
            out = CmdAs<const TmpVtex>(c[i].w[3]);
            prims = uint32_t(c[i].w[2]);
        }
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(prims, 6u);  // pairs at 0, 64, 128 and 150
    const float xs[4] = {0, 64, 128, 150};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(out[2 * i].x, xs[i]);
        EXPECT_FLOAT_EQ(out[2 * i + 1].y, 10);
        EXPECT_EQ(out[2 * i].diffuse >> 24, 0x80u);
    }
    EndTargetFrame();
    PackedVertex2D p[3] = {{200, 100, 50, 255, 0, 0, 0, 0}, {}, {}};
    Vertex2D w[3] = {{200, 100, 50, 255, 0, 0, 0, 0}, {}, {}};
    plat::AlertSink alerts;  // between frames: nothing drawn, vertices modulated in place
    m->DrawColoredPrim12(p, 1, 0, 0, 0x80FF0000u);
    m->DrawColoredPrim16(w, 1, 0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(p[0].r, 200);
    EXPECT_EQ(p[0].g, 0);
    EXPECT_EQ(p[0].a, 128);
    EXPECT_EQ(w[0].g, 100);
}

}  // namespace

namespace {

TEST_F(TexDraw, RenderTargetReadBackAsBlueGreenRed) {
    kernel->unscaledCoords = 1;
    RenderTarget* big = CreateRenderTarget(256, 256, 0, 0, 1);
    kernel->unscaledCoords = 0;
    ASSERT_NE(big, nullptr);
    BeginTargetFrame(big, 0x000000);
    m->FillRect(0, 0, 256, 128, 0x102030, 0.5f, 1.0f);
    EndTargetFrame();
    std::vector<uint8_t> bgr(256 * 256 * 3, 0xAA);
    ASSERT_EQ(m->CopyToRGB888(big->slot, bgr.data()), 1);
    EXPECT_EQ(bgr[0], 0x30);
    EXPECT_EQ(bgr[1], 0x20);
    EXPECT_EQ(bgr[2], 0x10);
    EXPECT_EQ(bgr[(200 * 256 + 5) * 3 + 2], 0x00);
    plat::AlertSink alerts;
    EXPECT_EQ(m->CopyToRGB888(-1, bgr.data()), 0);
    EXPECT_EQ(alerts.CountOf("TexID hen"), 1u);
    EXPECT_EQ(m->CopyToRGB888(rt->slot, bgr.data()), 0);  // only 256 x 256 targets
    ReleaseRenderTarget(big);
}

TEST_F(TexDraw, BeginRenderTargetClampsTheViewportToTheScreen) {
    const int s = m->CreateTexture("bigrt", 1024, 512, nullptr, nullptr, 2);
    ASSERT_GE(s, 0);
    SetClipTransform(kernel, 2, 3, 4, 5, 6, 7);
    EXPECT_FLOAT_EQ(kernel->clipMatrix.m[13], 6.0f);
    ASSERT_EQ(m->BeginRenderTarget(s), 1);
    EXPECT_TRUE(kernel->clipMatrix.IsIdentity());
    EXPECT_EQ(int(kernel->viewport.width), kernel->renderWidth);
    EXPECT_EQ(int(kernel->viewport.height), kernel->renderHeight);
    EXPECT_EQ(m->BeginRenderTarget(-1), -1);
    kernel->Device()->SetRenderTarget(0, nullptr);
    kernel->Device()->SetDepthStencilSurface(kernel->autoDepth);
    // The viewport setter converts 2D units to pixels.
    kernel->renderCommandList.BeginRecording(0);
    kernel->unscaledCoords = 1;
    SetViewport(kernel, 10, 20, 110, 70);
    const RenderCommand& c = kernel->renderCommandList.Commands(0)[kernel->renderCommandList.Count(0) - 1];
    EXPECT_EQ(c.Type(), CMD_SET_VIEWPORT);
    EXPECT_EQ(c.w[1], 10u);
    EXPECT_EQ(c.w[4], 70u);
    EXPECT_EQ(kernel->viewport.width, 100u);
    plat::AlertSink quiet;
    kernel->renderCommandList.Flush(0);
}

}  // namespace

namespace {

// A lost device: render targets are made again, images keep their pixels and
// only lose their device copies; the next frame draws both again.
TEST_F(TexDraw, LostDeviceRemakesTargetsAndKeepsImages) {
    const int tex = Quadrants();
    BeginTargetFrame(rt, 0);
    m->DrawRect(tex, 0, 0, 8, 8, 0, 0, 1, 1, 0.5f, 1);
    EndTargetFrame();
    EXPECT_GT(m->TexturePool().BytesInUse(), 0);
    plat::gpu::Texture* imageTexture = m->Entry(tex)->texture;
    plat::AlertSink sink;
    kernel->Device()->SimulateDeviceLost(1);
    kernel->unscaledCoords = 0;
    BeginTargetFrame(rt, 0x0000FF);  // the frame begin resets the device
    m->DrawRect(tex, 8, 8, 16, 16, 0, 0, 1, 1, 0.5f, 1);
    EndTargetFrame();
    EXPECT_EQ(kernel->lastResetFailed, 0);
    EXPECT_EQ(kernel->Device()->TestCooperativeLevel(), plat::gpu::OK);
    EXPECT_EQ(m->Entry(tex)->texture, imageTexture);
    const auto px = ReadTarget(rt);
    ASSERT_EQ(px.size(), 64u * 64u);
    EXPECT_EQ(At(px, 0, 0), 0xFF0000FFu);   // cleared after the reset
    EXPECT_EQ(At(px, 8, 8), 0xFFFF0000u);   // the image drawn again from system memory
    EXPECT_EQ(At(px, 15, 15), 0xFFFFFFFFu);
}

}  // namespace

namespace {

// The frame end's blit changes the stage bindings: a texture drawn last in one
// frame is bound again in the next.
TEST_F(TexDraw, TextureDrawnLastIsBoundAgainNextFrame) {
    const int tex = Quadrants();
    for (int frame = 0; frame < 2; ++frame) {
        BeginTargetFrame(rt, 0);
        m->DrawRect(tex, float(frame * 8), 0, float(frame * 8 + 8), 8, 0, 0, 1, 1, 0.5f, 1);
        EndTargetFrame();
    }
    const auto px = ReadTarget(rt);
    ASSERT_EQ(px.size(), 64u * 64u);
    EXPECT_EQ(At(px, 8, 0), 0xFFFF0000u);
    EXPECT_EQ(At(px, 15, 7), 0xFFFFFFFFu);
}

}  // namespace
