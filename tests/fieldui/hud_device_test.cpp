// One HUD frame drawn on the real device from the sample pictures (the lists
// of PrepareHud, then the minimap, a marker, the party mark and the clock),
// read back and compared with the expected picture in data/hud_frame.png.
// HUD_WRITE_EXPECTED=1 writes that picture instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/demo_kernel.h"
#include "fixtures/sample_gauges.h"
#include "fixtures/sample_hud.h"
#include "gfx/kernel.h"
#include "gfx/rendertarget.h"
#include "hud_support.h"
#include "image/texmgr.h"
#include "platform/png_reader.h"
#include "platform/png_writer.h"

using namespace hudtest;

namespace {

int Texture(const char* name, const fixtures::SamplePicture& p) {
    return fixtures::MakeTexture32(name, p.width, p.height, p.argb);
}

class HudDevice : public FieldUiTest {};

// The game state and draw lists are built first, then one frame goes to an offscreen target, and
// the pixels are copied out before the device is torn down. The comparison at the end works on
// that copy alone.
TEST_F(HudDevice, OneFrameMatchesTheExpectedPicture) {
    C3DKV2* kernel = fixtures::MakeWindowedKernel(960, 544);
    ASSERT_NE(kernel, nullptr);
    game.kernel = kernel;
    CTexMgr& m = TexMgr();
    m.Init(kernel);
    HudTextures t;
    t.atlas = Texture("if_btl", fixtures::HudAtlasPicture());
    t.plates = Texture("if_mesen", fixtures::CharacterPlatePicture());
    t.skills = Texture("sklicon2", fixtures::SkillIconSheetPicture());
    t.mapIcons = Texture("map_icon", fixtures::MapIconPicture());
    ASSERT_GE(t.atlas, 0);
    // The field: a leader at two thirds of its HP, a second member, gold,
    // SP, EX, a skill, explored ground with a marker, the clock running.
    CPlayer* leader = Member(0, 0, 1, 60, 90);
    Member(1, 1, 2, 50, 50);
    game.leader = leader;
    gm.fieldState.gold = 12345;
    gm.spPool.store(6500);
    gm.SetFlag(435, 40000);
    gm.SetFlag(537, 1);
    gm.SetFlag(514, 900 * 5 + 450);
    SkillRecord r{};
    r.id = 1, r.spCost = 12, r.icon = 7, r.level2Form = r.level3Form = -1;
    game.tables.skills = {r};
    gm.charData[0].Record().skillSlots[0] = SkillSlotRecord{1, 0, 1, 0};
    gm.charData[0].Record().shortcuts[2] = 0;
    leader->animScriptByte = 2;  // attack attribute 25
    ASSERT_EQ(gm.minimap.Init(0), 1);
    AutoMap::MarkExplored(184, 104, &scene);
    AutoMap::MarkExplored(187, 102, &scene);
    float mx, my;
    // The marker takes both positions: the map cell, cut to whole numbers from mx and my, and the
    // world point (15, 10) it was worked out from.
    ASSERT_TRUE(WorldToMinimap(15, 10, &mx, &my, 1));
    AutoMap::AddMarker(1, 0, -1, int(mx), int(my), 15, 10, -1, 0);
    gm.camera->viewTarget = Vector4(0, 0, 0, 1);
    gm.minimap.Render(Vector4(0, 0, 0, 1), 45, 45);
    gm.minimap.Upload();
    // Picked after Render and Upload, so the handle matches the index those calls leave in
    // current.
    t.minimap = gm.minimap.textures[gm.minimap.current];
    t.usedWidth = t.usedHeight = gm.minimap.count;
    game.minimapMode = 1;
    gm.hud.minimapFade = 1.0f;
    // Needs the finished texture set and state above; the lists it leaves in gm.hud.lists are
    // drawn further down.
    PrepareHudLists(game, gm, t);

    RenderTarget* rt = CreateRenderTarget(960, 544, 0, 0, 1);
    ASSERT_NE(rt, nullptr);
    ASSERT_EQ(kernel->BeginFrame(), 1);
    kernel->SetDrawState(24);
    UseRenderTarget(kernel, rt);
    kernel->SetDrawState(35, 0);
    kernel->SetDrawState(3, 1);
    kernel->SetDrawState(1, 1);
    kernel->SetDrawState(0, 0, 0);
    kernel->SetDrawState(34, 1);
    {
        // The inner block ends the canvas's life while the target is still bound and the frame
        // still open.
        DeviceHudCanvas canvas(game);
        kernel->unscaledCoords = 1, kernel->forceScale = 1;
        kernel->SetDrawState(7, 0);
        kernel->SetDrawState(5, 0);
        kernel->SetDrawState(6, 0);
        kernel->SetDrawState(2, 1, 15);
        // The prepared lists go first, so what DrawHudOn draws lands on top of them.
        DrawHudLists(gm.hud.lists, canvas, t, OverlayTint(gm));
        EXPECT_EQ(DrawHudOn(game, gm, canvas, t), 1);
        kernel->unscaledCoords = 0, kernel->forceScale = 0;
    }
    UseRenderTarget(kernel, nullptr);
    kernel->SetDrawState(29);
    kernel->SetDrawState(33);
    ASSERT_EQ(kernel->EndFrame(), 1);
    std::vector<uint32_t> px;
    ASSERT_EQ(kernel->Device()->ReadRenderTarget(m.Entry(rt->slot)->surface, &px), plat::gpu::OK);
    // The width must be read before the target is released. Rows follow from the pixel count:
    // 1,048,576 pixels at a stride of 1024 would give 1024 rows.
    const int stride = m.Entry(rt->slot)->width, rows = static_cast<int>(px.size()) / stride;
    ReleaseRenderTarget(rt);
    gm.minimap.Release();
    m.ReleaseAll();
    m.Init(nullptr);
    // Cleared before the kernel is deleted, so the fixture's game keeps no dangling pointer into
    // its own teardown.
    game.kernel = nullptr;
    delete kernel;
    // The target's texture may be wider and taller: the 960 x 544 corner.
    const int w = 960, h = 544;
    ASSERT_GE(stride, w);
    ASSERT_GE(rows, h);
    std::vector<uint32_t> frame;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame.push_back(px[size_t(y) * size_t(stride) + size_t(x)] | 0xFF000000u);
    px.swap(frame);

    const std::string expected = std::string(TEST_SOURCE_DIR) + "/data/hud_frame.png";
    // Being set is enough, whatever the value, even 0. The test then returns without comparing
    // anything.
    if (std::getenv("HUD_WRITE_EXPECTED")) {
        std::string error;
        ASSERT_TRUE(plat::WritePng(expected, w, h, px.data(), false, &error)) << error;
        return;
    }
    std::ifstream in(expected, std::ios::binary);
    ASSERT_TRUE(in) << expected;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t ew = 0, eh = 0;
    std::vector<uint32_t> want;
    ASSERT_TRUE(plat::DecodePngMemory(bytes.data(), bytes.size(), &ew, &eh, &want));
    // Both sizes must match, because the loop below indexes want by the length of px.
    ASSERT_EQ(ew, 960u);
    ASSERT_EQ(eh, 544u);
    // The software rasteriser may differ by a unit here and there.
    int off = 0;
    // Shifts 0, 8 and 16 visit the three colour channels; alpha is left out.
    for (size_t i = 0; i < px.size(); ++i)
        for (int s = 0; s < 24; s += 8) {
            const int a = (px[i] >> s) & 0xFF, b = (want[i] >> s) & 0xFF;
            // A difference of 24 still passes and 25 counts. The break counts a pixel once, even
            // if several channels are off.
            if (std::abs(a - b) > 24) {
                ++off;
                break;
            }
        }
    // Up to 199 of the 522,240 pixels may differ.
    EXPECT_LT(off, 200) << "pixels that differ from " << expected;
}

}  // namespace
