// The field HUD's main-thread work, headless on the software renderer:
//  - a HUD frame: PrepareHud's lists, their draw, DrawHud (minimap disc,
//    markers, dots, party marks, clock) and the 128 x 128 minimap render,
//    recorded into a kernel frame (goal: under 0.3 ms);
//  - the 512 x 512 render of the large map view (goal: under 1 ms);
//  - in the same run, the baseline: copying the 256 KB raster once.
// The party, a boss-free field with explored ground and 60 markers, the
// sample's HUD pictures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "actor/player.h"
#include "app/game.h"
#include "bench_support.h"
#include "field/fieldrecords.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/mapscene.h"
#include "field/ui/automap.h"
#include "field/ui/hud.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/sample_gauges.h"
#include "fixtures/sample_hud.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "platform/clock.h"

namespace {

// The kernel and the images are made in Build and deleted by main, while game and gm belong to
// main. The scene is held by value and gm.mapScene points into it, so that pointer must be cleared
// before this object goes.
struct HudWorld {
    C3DKV2* kernel = nullptr;
    CGame* game = nullptr;
    GameMain* gm = nullptr;
    MapScene scene;
    HudTextures textures;
    FieldImages* images = nullptr;
};
HudWorld* g_world = nullptr;
benchsupport::Figure g_frameUs, g_largeUs, g_copyUs;  // each repetition's median

int Texture(const char* name, const fixtures::SamplePicture& p) {
    return fixtures::MakeTexture32(name, p.width, p.height, p.argb);
}

// Builds everything the three benchmarks share and returns false if the kernel or the minimap
// cannot be made. The kernel comes first because the texture manager is initialised with it, and
// the pictures are turned into textures after that.
bool Build(HudWorld& w, CGame& game, GameMain& gm) {
    w.kernel = fixtures::MakeWindowedKernel(960, 544);
    if (!w.kernel) return false;
    w.kernel->pacingOff = 1;  // the frame end's wait lies outside the measure
    w.game = &game, w.gm = &gm;
    game.kernel = w.kernel;
    TexMgr().Init(w.kernel);
    w.textures.atlas = Texture("if_btl", fixtures::HudAtlasPicture());
    w.textures.plates = Texture("if_mesen", fixtures::CharacterPlatePicture());
    w.textures.skills = Texture("sklicon2", fixtures::SkillIconSheetPicture());
    w.textures.mapIcons = Texture("map_icon", fixtures::MapIconPicture());
    GameFlagsClear();
    game.gameMain = &gm;
    gm.owner = &game;
    gm.interfaceFade[0] = 1.0f;
    gm.hud.minimapFade = 1.0f;
    w.images = new FieldImages();
    gm.images = w.images;
    gm.markerLock.Init("rwlockMapMarker");
    w.scene.sceneName = "smp01";
    w.scene.worldMapArea = 0;
    w.scene.exploredField[0] = 2300, w.scene.exploredField[1] = 1300;
    w.scene.exploredField[2] = -1150, w.scene.exploredField[3] = -650;
    gm.mapScene = &w.scene;
    gm.currentMap.minimapFlag = 1;
    game.minimapMode = 1;
    // Three party members stand at (0, 0), (1, -2) and (2, -4). Active slot i names party row i,
    // and the leader is the actor of row 0, so the rows must be filled before the leader is set.
    for (int i = 0; i < 3; ++i) {
        auto* m = new CPlayer;
        m->kind = 1, m->typeCode = i + 1, m->hp = 60, m->maxHp = 90, m->level = 7;
        m->SetPos(static_cast<float>(i), -2.0f * static_cast<float>(i), 0.0f);
        game.tables.party[i].actor = m;
        gm.activeSlots[i] = i;
    }
    game.leader = game.tables.party[0].actor;
    gm.fieldState.gold = 123456;
    gm.spPool.store(6500);
    gm.SetFlag(435, 40000);
    gm.SetFlag(537, 1);
    // Marks every third cell in both directions: 24 columns from 150 to 219 times 17 rows from 80
    // to 128, 408 calls in all.
    for (int c = 150; c < 220; c += 3)
        for (int r = 80; r < 130; r += 3) AutoMap::MarkExplored(c, r, &w.scene);
    // The markers form a grid of 10 by 6 points, 9 units apart, from (-45, -27) to (36, 18).
    // Marker 37, for example, lies at (18, 0) and gets 2 as its first argument.
    for (int k = 0; k < 60; ++k) {
        const float x = static_cast<float>(k % 10) * 9.0f - 45.0f, y = static_cast<float>(k / 10) * 9.0f - 27.0f;
        float mx, my;
        // A point the conversion refuses adds no marker, so 60 is the upper limit. mx and my are
        // read only after a success.
        if (WorldToMinimap(x, y, &mx, &my, 1)) AutoMap::AddMarker(1 + k % 3, 0, -1, int(mx), int(my), x, y, k, 0);
    }
    // The minimap's texture is copied into the HUD's set only after Init has succeeded, because
    // Init is what makes it.
    if (!gm.minimap.Init(0)) return false;
    w.textures.minimap = gm.minimap.textures[0];
    return true;
}

void BM_HudFrame(benchmark::State& state) {
    HudWorld& w = *g_world;
    CGame& game = *w.game;
    GameMain& gm = *w.gm;
    // The large view benchmark runs with flag 434 at 1, so it is put to 0 here and the frame is
    // measured with the small render in whatever order the benchmarks run.
    gm.SetFlag(434, 0);
    std::vector<double> us;
    for (auto _ : state) {
        // A recorded frame as the game's: the list opened, then submitted and replayed.
        w.kernel->BeginFrame();
        w.kernel->SetDrawState(24);
        // The clock starts after the draw state that opens the list and stops before the states
        // that submit it and wait for the replay. The figure is therefore the calling thread's
        // work, without the render thread's drawing.
        const uint64_t t0 = plat::NowUs();
        PrepareHudLists(game, gm, w.textures);
        {
            // The block ends the canvas's life before the minimap render, still inside the timed
            // part. The lists drawn here are the ones PrepareHudLists has just filled, so the two
            // steps cannot change places.
            DeviceHudCanvas canvas(game);
            DrawHudLists(gm.hud.lists, canvas, w.textures, OverlayTint(gm));
            DrawHudOn(game, gm, canvas, w.textures);
        }
        gm.minimap.Render(Vector4(0, 0, 0, 1), 45, 45);
        const double t = static_cast<double>(plat::NowUs() - t0);
        w.kernel->SetDrawState(29);
        w.kernel->SetDrawState(33);
        w.kernel->EndFrame();
        us.push_back(t);
        // The library expects seconds here, so 250 us is passed as 0.00025. The benchmark is
        // registered with UseManualTime, which makes this value the reported time.
        state.SetIterationTime(t / 1e6);
    }
    g_frameUs.Add(benchsupport::Median(us));
}

void BM_LargeRender(benchmark::State& state) {
    GameMain& gm = *g_world->gm;
    gm.SetFlag(434, 1);
    std::vector<double> us;
    for (auto _ : state) {
        const uint64_t t0 = plat::NowUs();
        // Unlike the HUD frame, no kernel frame is opened around this render. Reading a raster
        // byte afterwards keeps the result in use.
        gm.minimap.Render(Vector4(0, 0, 0, 1), 120, 130);
        benchmark::DoNotOptimize(gm.minimap.raster[1000]);
        const double t = static_cast<double>(plat::NowUs() - t0);
        us.push_back(t);
        state.SetIterationTime(t / 1e6);
    }
    gm.SetFlag(434, 0);
    g_largeUs.Add(benchsupport::Median(us));
}

// The baseline: one copy of the raster.
void BM_RasterCopy(benchmark::State& state) {
    // One byte per pixel gives 262,144 bytes, the 256 KB of the summary. The vector fills itself
    // with zeros, so its memory has been touched before the first timed copy.
    std::vector<uint8_t> out(512 * 512);
    const uint8_t* raster = g_world->gm->minimap.raster;
    std::vector<double> us;
    for (auto _ : state) {
        const uint64_t t0 = plat::NowUs();
        std::memcpy(out.data(), raster, out.size());
        benchmark::DoNotOptimize(out.data());
        const double t = static_cast<double>(plat::NowUs() - t0);
        us.push_back(t);
        state.SetIterationTime(t / 1e6);
    }
    g_copyUs.Add(benchsupport::Median(us));
}

class HudReporter : public benchmark::ConsoleReporter {
public:
    // The library calls this once the benchmarks have run, so the figures are complete and the
    // summary follows the usual table. A repeated benchmark has added one median per repetition,
    // and the median of those is printed.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nHUD frame (lists, their draw, minimap, marks, clock, 128 x 128 render): median %.1f us "
                    "(goal: under 300 us)\n",
                    g_frameUs.Median());
        std::printf("large map view render (512 x 512): median %.1f us (goal: under 1000 us)\n", g_largeUs.Median());
        // The copy median divides both ratios, so the line is left out when it is 0. A frame of
        // 150 us against a copy of 10 us would print 15.00.
        if (g_copyUs.Median() > 0)
            std::printf("baseline: one 256 KB raster copy %.1f us; HUD frame / copy %.2f, large render / copy %.2f\n",
                        g_copyUs.Median(), g_frameUs.Median() / g_copyUs.Median(), g_largeUs.Median() / g_copyUs.Median());
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!benchmark::ReportUnrecognizedArguments(argc, argv)) {
        CGame game;
        GameMain gm;
        benchsupport::GamePools pools(game, gm);
        HudWorld world;
        // Build runs only when the pools are ready. The benchmarks use g_world without a null
        // check, so it is set, and they are registered, only after both steps have succeeded.
        if (!pools.Ready() || !Build(world, game, gm)) {
            std::fprintf(stderr, "bench_hud: no device for the HUD frame\n");
            return 1;
        }
        g_world = &world;
        benchmark::RegisterBenchmark("HudFrame", BM_HudFrame)->Iterations(600)->UseManualTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("MinimapLarge", BM_LargeRender)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("RasterCopy", BM_RasterCopy)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
        HudReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // The minimap and the textures are released while the kernel still exists, and the texture
        // manager then lets go of it. The pointers in game and gm are cleared before the objects
        // behind them are deleted, because game and gm outlive the world.
        gm.minimap.Release();
        TexMgr().ReleaseAll();
        TexMgr().Init(nullptr);
        game.kernel = nullptr;
        gm.images = nullptr;
        gm.mapScene = nullptr;
        for (int i = 0; i < 3; ++i) game.tables.party[i].actor = nullptr;
        game.leader = nullptr;
        delete world.images;
        delete world.kernel;
        g_world = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
