// A behaviour script on a worker, inside an actor pass, issuing the talk,
// menu, yes/no, portrait, panel and sound commands while the main thread
// types, draws and steps the windows, the select list and the panels: the
// worker is refused everything but the sound, and nothing races.
#include <atomic>
#include <string>
#include <thread>

#include "../actor/actor_support.h"
#include "field/gamemain.h"
#include "field/ui/msgwindows.h"
#include "field/ui/portraits.h"
#include "fixtures/menu_canvas.h"
#include "scr_support.h"

namespace {

using namespace actortest;
using scrtest::FrameRunner;

class TalkThreads : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetGameServices(nullptr);
        GameFlagsClear();
        fixtures::SetUpScriptEngine();
        game.sound.playSe = [this](int, int) { played.fetch_add(1); };
        FieldMessageWindows::InitSelectMenu();
        ThePortraits().Init();
        gm.koma.Init(&ThePortraits());
    }
    void TearDown() override {
        fixtures::TearDownScriptEngine();
        GameFlagsClear();
        ActorTest::TearDown();
    }
    std::atomic<int> played{0};
    plat::AlertSink alerts;
};

TEST_F(TalkThreads, AWorkerBehaviourIsRefusedWhileTheMainThreadTypesAndDraws) {
    const int32_t id = scrtest::LoadAssembled(
        "behave", "function main\n"
                  " TalkMes \"elder\", \"hi\"\n Message \"note\"\n MenuAdd 1, \"row\"\n"
                  " MenuOpen 40, -1, -1, 0, -1, 4, 1\n YesNoMenu 41, \"Q\", 0\n"
                  " Portrait_Create 0, 0, 0, 0, 0, 8, 8, 1.0, 0, 0\n CreateKoma 1, 0, 0, 9, 0, 9, 9, 0, 9, 5, 0, 0, 0, 0\n"
                  " WaitPrompt\n PlaySE 3, 100, 0\n End\n");
    ASSERT_GT(id, 0);
    auto* who = new RecordingChar(nullptr, 1);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int round = 0; round < 20; ++round) {
            FrameRunner r;
            if (!r.Start(id, "main")) break;
            who->LockForPass();
            for (int f = 0; f < 4 && r.Frame(); ++f) {
            }
            who->UnlockPass();
        }
        done.store(true);
    });
    FieldMessageWindows& w = gm.messageWindows[2];
    fixtures::RecordingCanvas canvas;
    // The main thread steps and draws until the worker is through, however late it starts.
    for (int i = 0; i < 400 || !done.load(); ++i) {
        if (i % 50 == 0) w.ShowMessage(nullptr, "#R12#R typing on the main thread");
        w.UpdateMessage();
        FieldMessageWindows::UpdateSelectMenu();
        ThePortraits().Update();
        gm.koma.Update();
        canvas.calls.clear();
        w.DrawWith(canvas, -1, static_cast<uint32_t>(i), 0);
        gm.koma.DrawWith(canvas, nullptr);
    }
    worker.join();
    EXPECT_EQ(FieldMessageWindows::SelectItemCount(), 0);
    EXPECT_FALSE(ThePortraits().slots[0].active);
    EXPECT_FALSE(gm.koma.Exists(1));
    EXPECT_GT(played.load(), 0);
    EXPECT_GT(alerts.CountOf("TalkMes: main thread only"), 0u);
    ReleaseScript(id);
}

}  // namespace
