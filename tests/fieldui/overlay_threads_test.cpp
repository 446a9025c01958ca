// Four workers add markers, log pick-ups, add emotion icons and register
// prompts while the main thread steps the prompts and the log, draws the log
// and the HUD's marker pass and builds the save image: no duplicate marker,
// no lost line, every icon kept.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "field/saveimage.h"
#include "hud_support.h"
#include "libmisc/libcpu.h"

using namespace hudtest;

namespace {

TEST_F(FieldUiTest, OverlayRegistriesFromFourThreadsWhileTheMainThreadStepsAndDraws) {
    constexpr int kWorkers = 4, kRounds = 24;  // 96 lines: the ring keeps 99
    CSema sema;
    sema.Init("EmoSema");
    gm.emotions.sema = &sema;
    gm.emotions.Init();
    CPlayer* leader = Member(0, 0, 1, 100, 100);
    game.leader = leader;
    std::vector<CCharMgr*> owners;
    for (int i = 0; i < kWorkers * kRounds; ++i) owners.push_back(new CCharMgr);
    std::vector<uint8_t> image(819200);

    std::atomic<bool> go{false};
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                // Every worker adds the same markers: each is stored once.
                AutoMap::AddMarker(2, 0, -1, 100 + i, 200, static_cast<float>(i), 0.0f, i, 0);
                char line[32];
                std::snprintf(line, sizeof line, "Get!#1I%d-%d", t, i);
                FieldLog::AddLine(0, line, -1);
                CCharMgr* o = owners[static_cast<size_t>(t * kRounds + i)];
                EmotionMgr::Add(o, 0, 1.0f, 40, 43, 5, 0, 0, 1.0f, 1, 0);
                gm.AddObjectPrompt(-1, Vector4(static_cast<float>(i), 1, 0, 0), "obj", "PA_obj", o, leader);
            }
            done.fetch_add(1);
        });
    go = true;
    MapMarker markers[AutoMap::kMarkerCount];
    while (done.load() < kWorkers) {
        gm.UpdateActionPrompts();
        gm.fieldLog.Update();
        gm.fieldLog.Draw(1.0f);
        AutoMap::ReadMarkers(markers);
        gm.emotions.LiveIcons();
        SaveLayout::WriteImage(gm, image.data());
    }
    for (std::thread& w : workers) w.join();

    EXPECT_EQ(AutoMap::CountMarkersOfKinds(2, 2), kRounds);
    std::set<std::string> lines;
    for (int n = gm.fieldLog.oldest; n != gm.fieldLog.write; n = (n + 1) % FieldLog::kLines)
        lines.insert(gm.fieldLog.lines[n]);
    EXPECT_EQ(lines.size(), static_cast<size_t>(kWorkers * kRounds));
    EXPECT_EQ(gm.emotions.LiveIcons(), kWorkers * kRounds);
    EXPECT_LE(gm.prompts.Listed(), PromptTable::kSlots);
    gm.emotions.sema = nullptr;
}

}  // namespace
