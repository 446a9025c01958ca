// Slots of the texture manager: sharing by name, reference counts, keep
// levels, protect marks, the full table, and creation by kind.
#include <cstring>
#include <string>

#include "tex_fixture.h"

using textest::TexDevice;

namespace {

class TexSlots : public TexDevice {
protected:
    int Load(const char* name) { return Make32(name, 2, 2, std::vector<uint32_t>(4, 0xFF102030u)); }
};

TEST_F(TexSlots, SharingByNameCountsReferences) {
    const int a = Load("stone");
    ASSERT_GE(a, 0);
    EXPECT_EQ(Load("STONE"), a);  // names compare case-insensitively
    EXPECT_EQ(m->RefCount(a), 2);
    EXPECT_EQ(m->ReleaseTexture(a, 0), 1);
    EXPECT_TRUE(m->IsUsed(a));
    EXPECT_EQ(m->ReleaseTexture(a, 0), 0);
    EXPECT_FALSE(m->IsUsed(a));
    // A release of a free slot (its holder kept the index after the texture
    // went) does nothing and is counted; "no texture" (-1) is not such a release.
    const uint32_t stale = m->StaleReleases();
    EXPECT_EQ(m->ReleaseTexture(a, 0), -1);
    EXPECT_EQ(m->ReleaseTexture(-1, 0), -1);
    EXPECT_EQ(m->StaleReleases(), stale + 1);

    const int b = Load("wood");
    Load("wood");
    Load("wood");
    EXPECT_EQ(m->ReleaseTexture(b, 1), 0);  // forced: gone whatever the count
    EXPECT_FALSE(m->IsUsed(b));
    EXPECT_EQ(m->FindByName("wood"), -1);
}

// Names are whole: long names sharing their first nine characters are
// different textures, each found again by its own name; only the fixed
// name field shows nine characters.
TEST_F(TexSlots, LongNamesAreKeptWhole) {
    const int a = Load("abcdefghijkl");
    const int b = Load("abcdefghiXYZ");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(m->FindByName("ABCDEFGHIJKL"), a);
    EXPECT_EQ(m->FindByName("abcdefghixyz"), b);
    EXPECT_EQ(m->FindByName("abcdefghi"), -1);
    EXPECT_EQ(Load("abcdefghijkl"), a);  // shared, not a third slot
    EXPECT_EQ(m->RefCount(a), 2);
    EXPECT_EQ(m->RefCount(b), 1);
    char name[CTexMgr::kNameSize + 1];
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(m->GetName(b, name), 1);
    EXPECT_STREQ(name, "abcdefghi");
    EXPECT_EQ(name[CTexMgr::kNameSize], 'x');  // nothing past the field
    // A rename keeps the whole new name and refuses one in use.
    m->RenameSlot(b, "renamed-texture");
    EXPECT_EQ(m->FindByName("renamed-texture"), b);
    m->RenameSlot(b, "abcdefghijkl");
    EXPECT_EQ(m->FindByName("renamed-texture"), b);
    EXPECT_EQ(m->ReleaseTextureByName("dir/ABCDEFGHIJKL.itp"), 1);
    EXPECT_EQ(m->RefCount(a), 1);
}

TEST_F(TexSlots, LowestFreeSlotIsTakenAndEmptyNamesRefused) {
    const int a = Load("a"), b = Load("b"), c = Load("c");
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    m->ReleaseTexture(b, 1);
    EXPECT_EQ(Load("d"), b);
    EXPECT_EQ(Load(""), -1);
    EXPECT_EQ(m->CreateTexture("", 4, 4, nullptr, nullptr, 0), -1);
}

TEST_F(TexSlots, KeepLevelsTable) {
    // (keep before, call, level) -> keep after
    struct Case {
        int before;
        bool raise;
        int level;
        int after;
    };
    const Case cases[] = {
        {0, true, 0, 1}, {0, true, 2, 3}, {3, true, 1, 2}, {2, true, 4, 2},  // raise only lowers a stamp
        {3, false, 1, 0}, {2, false, 2, 2}, {0, false, 0, 0},                // lower drops deeper stamps
    };
    const int s = Load("k");
    for (const Case& c : cases) {
        m->LowerKeepLevel(s, -1);  // clears (any stamp > -1)
        if (c.before) m->RaiseKeepLevel(s, c.before - 1);
        ASSERT_EQ(m->KeepLevel(s), c.before);
        if (c.raise) m->RaiseKeepLevel(s, c.level);
        else m->LowerKeepLevel(s, c.level);
        EXPECT_EQ(m->KeepLevel(s), c.after) << c.before << (c.raise ? " raise " : " lower ") << c.level;
    }
}

TEST_F(TexSlots, BulkReleaseKeepsEarlierPhasesAndNonImageKinds) {
    const int early = Load("early");
    const int target = m->CreateTexture("rt", 64, 64, nullptr, nullptr, 5);
    const int page = m->CreateTexture("page", 32, 64, nullptr, nullptr, 9);
    ASSERT_GE(target, 0);
    ASSERT_GE(page, 0);
    m->KeepAllLoaded(0);
    const int late = Load("late");
    const int deep = Load("deep");
    m->RaiseKeepLevel(deep, 3);  // stamped deeper than the purge level
    const int claimed = Load("claim");
    m->RaiseKeepLevel(claimed, 0);
    m->ReleaseByKeepLevel(0);
    EXPECT_TRUE(m->IsUsed(early));
    EXPECT_TRUE(m->IsUsed(claimed));
    EXPECT_FALSE(m->IsUsed(late));
    EXPECT_FALSE(m->IsUsed(deep));
    EXPECT_TRUE(m->IsUsed(target));
    EXPECT_TRUE(m->IsUsed(page));
    m->ReleaseByKeepLevel(-1);  // every unprotected image
    EXPECT_FALSE(m->IsUsed(early));
    EXPECT_TRUE(m->IsUsed(target));
}

TEST_F(TexSlots, ProtectMarks) {
    plat::AlertSink alerts;
    const int s = Load("prot");
    EXPECT_EQ(m->SetProtectMark(s, 3, 1), 1);
    EXPECT_EQ(alerts.Count(), 0u);
    m->SetProtectMark(s, 4, 1);  // a different mark is already set
    EXPECT_EQ(alerts.CountOf("tex_ProtectErr!! " + std::to_string(s) + " : prot\n"), 1u);
    m->ReleaseByKeepLevel(-1);  // protected images survive the full purge
    EXPECT_TRUE(m->IsUsed(s));
    m->ReleaseTexture(s, 0);
    EXPECT_EQ(alerts.CountOf("tex_ProtectErr22!! " + std::to_string(s) + " : prot\n"), 1u);
    EXPECT_FALSE(m->IsUsed(s));
    EXPECT_EQ(m->ProtectMark(s), 4);  // the mark outlives the release
    EXPECT_EQ(m->SetProtectMark(-1, 1, 1), 0);
}

TEST_F(TexSlots, FullTableAlertsOnLoadButNotOnCreate) {
    plat::AlertSink alerts;
    char name[16];
    EXPECT_EQ(m->FindByName("white"), kernel->whiteTexture);  // made by the set-up
    EXPECT_EQ(m->RefCount(kernel->whiteTexture), 1);
    for (int i = 1; i < CTexMgr::kSlots; ++i) {
        std::snprintf(name, sizeof name, "t%d", i);
        ASSERT_GE(m->CreateTexture(name, 1, 1, nullptr, nullptr, 0), 0) << i;
    }
    EXPECT_EQ(m->CreateTexture("extra", 1, 1, nullptr, nullptr, 0), -1);
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_EQ(Load("extra"), -1);
    EXPECT_EQ(alerts.CountOf("Tex aki nasi"), 1u);
}

TEST_F(TexSlots, CreateTextureByKind) {
    using namespace plat::gpu;
    struct Case {
        int kind;
        bool alpha;
        Format format;
        int systemKind, base, bits;
    };
    const Case cases[] = {
        {0, false, FMT_R5G6B5, 1, 4, 3},    {0, true, FMT_A4R4G4B4, 2, 4, 1}, {2, false, FMT_A8R8G8B8, 0, 5, 5},
        {6, false, FMT_A8R8G8B8, 0, 5, 5},  {5, false, FMT_R5G6B5, 0, 4, 3},  {7, false, FMT_R5G6B5, 1, 4, 3},
        {9, false, FMT_A4R4G4B4, 2, 4, 1},
    };
    std::vector<uint8_t> alpha(16 * 16 * 3, 0x80);
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "kind" + std::to_string(n++);
        const int s = m->CreateTexture(name.c_str(), 16, 16, nullptr, c.alpha ? alpha.data() : nullptr, c.kind);
        ASSERT_GE(s, 0) << c.kind;
        const TexEntry* e = m->Entry(s);
        EXPECT_EQ(e->SurfaceFormat(), c.format) << c.kind;
        EXPECT_EQ(e->systemKind, c.systemKind) << c.kind;
        EXPECT_EQ(e->format.baseFormat, c.base) << c.kind;
        EXPECT_EQ(e->format.pixelBitFormat, c.bits) << c.kind;
        EXPECT_EQ(e->systemKind != 0, e->vramSlot >= 0) << c.kind;
        EXPECT_EQ(e->ByteSize(), 16 * 16 * (c.base == 5 ? 4 : 2)) << c.kind;
    }
    EXPECT_EQ(m->CreateTexture("kind0", 8, 8, nullptr, nullptr, 2), m->FindByName("kind0"));  // existing name
    EXPECT_EQ(m->CreateTexture("bc", 8, 8, nullptr, nullptr, 11), -1);
    EXPECT_EQ(m->CreateTexture("huge", 4097, 8, nullptr, nullptr, 0), -1);
    EXPECT_EQ(m->FindByName("huge"), -1);  // a failed creation leaves the slot free
}

TEST_F(TexSlots, RenderTargetFallsBackWhenTheFirstFormatIsRefused) {
    using namespace plat::gpu;
    kernel->Device()->SetCreateFailureHook([](CreateKind kind, Format f, uint32_t) {
        return kind == CreateKind::RenderTargetTexture && f == FMT_A8R8G8B8 ? ERR_NOTAVAILABLE : OK;
    });
    const int s = m->CreateTexture("fallback", 32, 32, nullptr, nullptr, 1);
    ASSERT_GE(s, 0);
    EXPECT_EQ(m->Entry(s)->SurfaceFormat(), FMT_A1R5G5B5);
    plat::AlertSink alerts;
    kernel->Device()->SetCreateFailureHook([](CreateKind, Format, uint32_t) { return ERR_OUTOFVIDEOMEMORY; });
    EXPECT_EQ(m->CreateTexture("nomem", 32, 32, nullptr, nullptr, 1), -1);
    EXPECT_EQ(alerts.CountOf("CreateTex miss 1 : D3DERR_OUTOFVIDEOMEMORY\n"), 1u);
}

// The kernel's drawing reaches the slots the manager registered when made;
// with none registered no render target can be made, and releasing one
// touches no slot.
TEST_F(TexSlots, DrawingReachesTheRegisteredSlots) {
    EXPECT_EQ(GetTextureSlots(), static_cast<TextureSlots*>(m));
    RenderTarget* rt = CreateRenderTarget(64, 64, 0, 0, 1);
    ASSERT_NE(rt, nullptr);
    const int slot = rt->slot;
    ASSERT_TRUE(m->IsUsed(slot));
    SetTextureSlots(nullptr);
    EXPECT_EQ(CreateRenderTarget(64, 64, 0, 0, 1), nullptr);
    ReleaseRenderTarget(rt);
    EXPECT_TRUE(m->IsUsed(slot));
    SetTextureSlots(m);
    rt = CreateRenderTarget(64, 64, 0, 0, 1);
    ASSERT_NE(rt, nullptr);
    const int second = rt->slot;
    ReleaseRenderTarget(rt);
    EXPECT_FALSE(m->IsUsed(second));
    m->ReleaseTexture(slot, 1);
}

TEST_F(TexSlots, DeviceResetPairRemakesRenderTargetsOnly) {
    const int image = Load("img");
    const int target = m->CreateTexture("tgt", 64, 32, nullptr, nullptr, 6);
    std::vector<uint8_t> rgb(4 * 4 * 3, 0x40);
    const int bc = m->CreateTexture32("bc1img", 4, 4, rgb.data(), nullptr, 10, nullptr);  // decoded from BC1
    ASSERT_GE(bc, 0);
    plat::gpu::Texture* imageTexture = m->Entry(image)->texture;
    plat::gpu::Texture* bcTexture = m->Entry(bc)->texture;
    m->ReleaseDeviceTextures();
    EXPECT_EQ(m->Entry(target)->texture, nullptr);
    EXPECT_EQ(m->Entry(image)->texture, imageTexture);
    EXPECT_EQ(m->Entry(bc)->texture, bcTexture);  // system memory: kept, not re-made as a target
    EXPECT_EQ(m->Entry(bc)->SurfaceFormat(), plat::gpu::FMT_X8R8G8B8);
    m->RecreateDeviceTextures();
    ASSERT_NE(m->Entry(target)->texture, nullptr);
    EXPECT_EQ(m->GetWidth(target), 64);
    EXPECT_EQ(m->GetHeight(target), 32);
}

TEST_F(TexSlots, BindingTwiceRecordsOneBindAndStageOneStaysStageOne) {
    const int s = Load("bind");
    kernel->renderCommandList.BeginRecording(0);
    kernel->UnbindTextures();
    const uint32_t before = kernel->renderCommandList.Count(0);
    m->BindStage0(s);
    m->BindStage0(s);
    const RenderCommand* c = kernel->renderCommandList.Commands(0);
    ASSERT_EQ(kernel->renderCommandList.Count(0), before + 2);  // cache + bind, once
    EXPECT_EQ(c[before].Type(), CMD_CACHE_TEXTURE);
    EXPECT_EQ(c[before + 1].Type(), CMD_BIND_TEXTURE);
    EXPECT_EQ(c[before + 1].w[1], 0u);
    m->BindStage1(s);
    EXPECT_EQ(c[before + 3].w[1], 1u);
    EXPECT_FALSE(m->NotUsedThisFrame(s));
    EXPECT_EQ(m->BindStage0(-1), -1);
    plat::AlertSink quiet;  // the unplayed list is thrown away
    kernel->renderCommandList.Flush(0);
}

TEST_F(TexSlots, ReleaseWhileAListNamesTheTextureWaitsForTheList) {
    const int s = Load("busy");
    kernel->renderCommandList.BeginRecording(0);
    m->BindStage0(s);
    TexEntry* e = m->Entry(s);
    EXPECT_EQ(e->pendingUses.load(), 1u);
    {
        plat::AlertSink alerts;
        m->ReleaseTexture(s, 1);
        EXPECT_EQ(alerts.CountOf("arien"), 1u);
    }
    EXPECT_EQ(DeferredTextureReleaseCount(), 1);  // kept for the list
    plat::AlertSink quiet;
    kernel->renderCommandList.Flush(0);
    CollectDeferredTextureReleases();
    EXPECT_EQ(DeferredTextureReleaseCount(), 0);
}

TEST(TexImageHelpers, HalvingAndPadding) {
    struct Case {
        int w[4];
        bool weighted;
        int want;
    };
    const Case cases[] = {{{1, 1, 1, 1}, false, 85}, {{1, 1, 1, 1}, true, 85}, {{3, 1, 0, 0}, true, 25},
                          {{0, 0, 0, 2}, true, 40}};
    for (const Case& c : cases) {
        // One output texel from top-left 0, top-right 100, bottom-left 200, bottom-right 40.
        uint8_t plane[12];
        const uint8_t v[4] = {0, 100, 200, 40};
        const int order[4] = {0, 1, 2, 3};
        for (int i = 0; i < 4; ++i) std::memset(plane + order[i] * 3, v[i], 3);
        ASSERT_EQ(HalveImage(nullptr, plane, 2, 2, c.weighted ? c.w : nullptr), 1);
        EXPECT_EQ(plane[0], c.want) << c.w[0] << c.w[1] << c.w[2] << c.w[3];
    }
    uint8_t image[8] = {'a', 'b', 'c', 'd', 'x', 'y', 'z', 'w'};
    PaddingPixel(image, 2, 2, 8, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 8), "abcdcdzw");  // gap bytes keep what was there
    PaddingPixel(image, 4, 2, 8, 4);  // no wider: nothing happens
    EXPECT_EQ(image[4], 'c');
}

TEST_F(TexSlots, CalcTextureBytesRoundsToPowersOfTwo) {
    EXPECT_EQ(CalcTextureBytes(100, 60, 3, 16), 21504);
    EXPECT_EQ(CalcTextureBytes(1, 1, 1, 32), 4);
    EXPECT_EQ(CalcTextureBytes(64, 64, 0, 32), 0);
}

}  // namespace
