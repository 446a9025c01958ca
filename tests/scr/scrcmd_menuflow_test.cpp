// The menu, time-attack and game-flow commands on the frame-stepping
// harness: what each sets and how many frames it runs, the refused battle
// numbers, the question asked again once another box has closed, and the
// end of the script after a time-attack battle.
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../actor/actor_support.h"
#include "field/gamemain.h"
#include "field/playrecords.h"
#include "field/ui/yesno.h"
#include "menu/campmenu.h"
#include "scr_support.h"

namespace {

using namespace actortest;
using scrtest::FrameRunner;

// A field whose yes/no question is answered at once with a preset value. The text, default, dim
// and fade are kept in one string, such as "Go?|1,5,10".
class FlowField : public RecordingGameMain {
public:
    int OpenYesNo(const char* text, const char*, const char*, int defaultResult, int dim, int, int, int fade, int,
                  int) override {
        asked.push_back(std::string(text) + "|" + std::to_string(defaultResult) + "," + std::to_string(dim) + "," +
                        std::to_string(fade));
        return answer;
    }
    std::vector<std::string> asked;
    int answer = 1;
};

// Runs scripts frame by frame against one recording field. Game flags and the script menu mode are
// cleared on both sides of a test, because they are reached through free functions and not through
// the fixture.
class ScrFlowTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetGameServices(nullptr);
        GameFlagsClear();
        fixtures::SetUpScriptEngine();
        SetScriptMenuMode(0);
    }
    void TearDown() override {
        SetScriptMenuMode(0);
        fixtures::TearDownScriptEngine();
        GameFlagsClear();
        ActorTest::TearDown();
    }
    bool Start(FrameRunner& r, const std::string& lines) {
        // The serial number gives the scripts of one test distinct names (flow0, flow1 and so on),
        // as they stay loaded after their run. A failed load returns false without starting the
        // runner.
        const int32_t id = scrtest::LoadAssembled("flow" + std::to_string(serial_++), "function main\n" + lines + "\n End\n");
        return id > 0 && r.Start(id, "main");
    }

public:
    // Public because the checks in the case table reach these members through a ScrFlowTest
    // reference, which a derived test class may not do with protected ones.
    FlowField field;
    plat::AlertSink alerts;
    int serial_ = 0;
};

// Each case: the lines, the frames until the function has ended, and what
// must hold then.
TEST_F(ScrFlowTest, CommandsSetTheirStateAndRunTheirFrames) {
    // frames is the exact number RunToEnd must return, so a command that yields a frame too many
    // or too few fails even if its state is right.
    struct Case {
        const char* name;
        std::string lines;
        int frames;
        std::function<void(ScrFlowTest&)> check;
    };
    const std::string longLabel(70, 'x');
    const std::vector<Case> cases = {
        {"timer counts down from seconds x 30", " Timer 10, \"ev:late\"", 1,
         [](ScrFlowTest& t) {
             EXPECT_EQ(t.field.timeMode, 2);
             // 10 seconds times 30 gives 300, held in flag 447.
             EXPECT_EQ(t.field.GetFlag(447), 300);
             EXPECT_STREQ(t.field.timeOutLabel, "ev:late");
         }},
        {"timer 0 cancels", " Timer 10, \"ev:late\"\n Timer 0, \"ev:other\"", 1,
         [](ScrFlowTest& t) {
             // A timer of 0 clears mode, count and label together; the label passed along with it
             // isn't stored.
             EXPECT_EQ(t.field.timeMode, 0);
             EXPECT_EQ(t.field.GetFlag(447), 0);
             EXPECT_STREQ(t.field.timeOutLabel, "");
         }},
        {"timer label keeps 63 characters", " Timer 2, \"" + longLabel + "\"", 1,
         [&](ScrFlowTest& t) { EXPECT_EQ(std::string(t.field.timeOutLabel), longLabel.substr(0, 63)); }},
        {"camp menu finishes on its second call", " CampMenu 1", 2,
         [](ScrFlowTest&) { EXPECT_EQ(ScriptMenuMode(), 0); }},
        {"another kind opens nothing and finishes next", " CampMenu 7", 2,
         [](ScrFlowTest& t) { EXPECT_EQ(t.field.screenKind, 0); }},
        {"yes/no b = 0 starts on yes", " YesNoMenuEx 30, \"Go?\", 0, 9", 1,
         [](ScrFlowTest& t) {
             ASSERT_EQ(t.field.asked.size(), 1u);
             // The command's b is turned round on its way to the box: 0 arrives as default 1
             // (yes), and 1 as default 0 in the next case.
             EXPECT_EQ(t.field.asked[0], "Go?|1,5,10");
             // The flag named by the first argument receives the box's result, here the preset
             // answer of 1.
             EXPECT_EQ(t.field.GetFlag(30), 1);
         }},
        {"yes/no b = 1 starts on no", " YesNoMenuEx 30, \"Go?\", 1, 0", 1,
         [](ScrFlowTest& t) { EXPECT_EQ(t.field.asked.at(0), "Go?|0,5,10"); }},
        {"battle 0 refused", " SetFlag 448, 5\n TimeAtkStart 0", 1,
         [](ScrFlowTest& t) {
             EXPECT_EQ(t.field.timeMode, 0);
             // The flag was set to 5 beforehand to show that a refused number leaves the stored
             // battle as it was.
             EXPECT_EQ(t.field.GetFlag(448), 5);
             EXPECT_EQ(t.alerts.CountOf("TimeAtkStart: battle 0 out of range"), 1u);
         }},
        {"battle 21 refused", " TimeAtkStart 21", 1,
         [](ScrFlowTest& t) {
             EXPECT_EQ(t.field.timeMode, 0);
             EXPECT_EQ(t.alerts.CountOf("TimeAtkStart: battle 21 out of range"), 1u);
         }},
        {"battle 20 starts the clock", " SetFlag 447, 99\n TimeAtkStart 20", 1,
         [](ScrFlowTest& t) {
             EXPECT_EQ(t.field.timeMode, 1);
             // 20 is the highest number accepted, as 21 is refused above. The 99 put into flag 447
             // must be gone, since the clock starts from 0.
             EXPECT_EQ(t.field.GetFlag(448), 20);
             EXPECT_EQ(t.field.GetFlag(447), 0);
         }},
        {"end of battle stops the clock", " TimeAtkStart 3\n SetFlag 13, 1\n TimeAtkEnd", 1,
         [](ScrFlowTest& t) {
             EXPECT_EQ(t.field.timeMode, 0);
             EXPECT_EQ(t.field.GetFlag(13), 0);
         }},
        // The battle's record is kept and the lines after it never run.
        {"EndTimeAtk ends the script", " TimeAtkStart 3\n SetFlag 447, 1500\n EndTimeAtk\n SetFlag 40, 1", 1,
         [](ScrFlowTest& t) {
             EXPECT_EQ(t.field.GetFlag(40), 0);
             // Records are indexed by battle number minus one, so battle 3 lands at offset 2 with
             // the 1500 taken from flag 447.
             EXPECT_EQ(t.field.GetFlag(PlayRecords::kFlagTimeAtkBest + 2), 1500);
             EXPECT_EQ(t.field.GetFlag(4988), 1);
         }},
        {"board id, then the frame ends", " QuestBoard 4\n SetFlag 40, 1", 2,
         [](ScrFlowTest& t) {
             EXPECT_EQ(t.field.boardRegion, 4);
             // Set by the line after QuestBoard, which runs in the second frame; hence the count
             // of 2.
             EXPECT_EQ(t.field.GetFlag(40), 1);
         }},
        {"back to the memory menu only from a memory", " ReturnMemoryMenu\n SetFlag 521, 1\n ReturnMemoryMenu", 3,
         [](ScrFlowTest& t) { EXPECT_EQ(t.field.GetFlag(405), 300); }},
        {"time stop", " TimeStop 45", 1, [](ScrFlowTest& t) { EXPECT_EQ(t.field.timeStopCounter, 45); }},
        {"place name", " SetPlaceName \"Old Mill\"", 1,
         [](ScrFlowTest& t) { EXPECT_STREQ(t.field.placeName, "Old Mill"); }},
        {"return to the title", " ReturnTitle", 1, [](ScrFlowTest& t) { EXPECT_EQ(t.field.exitRequest, 1); }},
        {"no movie: WaitMovie goes on", " WaitMovie\n TopicMenu\n PartyMenu\n AutoSave\n MPMenu 1, 2", 1,
         [](ScrFlowTest&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one field, so flags, questions, clock mode, label and alerts are reset
        // here. Otherwise a value or alert left by an earlier case could satisfy or spoil a later
        // check.
        GameFlagsClear();
        field.asked.clear();
        field.timeMode = 0;
        field.timeOutLabel[0] = 0;
        alerts.Clear();
        FrameRunner r;
        ASSERT_TRUE(Start(r, c.lines));
        EXPECT_EQ(r.RunToEnd(10), c.frames);
        c.check(*this);
    }
}

TEST_F(ScrFlowTest, CampMenuMarksTheScriptsMenuUntilItsSecondCall) {
    FrameRunner r;
    ASSERT_TRUE(Start(r, " CampMenu 2"));
    // Frame returns true while the script still has work and false on the step that ends it. The
    // menu mode holds the command's argument, 2, between the two calls.
    EXPECT_TRUE(r.Frame());
    EXPECT_EQ(ScriptMenuMode(), 2);
    EXPECT_FALSE(r.Frame());
    EXPECT_EQ(ScriptMenuMode(), 0);
}

TEST_F(ScrFlowTest, YesNoMenuExWaitsWhileABoxIsOpenAndAsksOnALaterStep) {
    YesNoBox box{};
    // A non-null pointer is what makes the command see an open box. It points at a local, so it is
    // cleared below before the box goes out of scope.
    field.yesNoBox = &box;
    field.answer = 0;
    FrameRunner r;
    ASSERT_TRUE(Start(r, " YesNoMenuEx 50, \"Go?\", 0, 0"));
    EXPECT_TRUE(r.Frame());
    EXPECT_TRUE(r.Frame());
    EXPECT_TRUE(field.asked.empty());
    field.yesNoBox = nullptr;
    // The question is asked and the script finishes within this one frame, as the preset answer
    // comes back at once.
    EXPECT_FALSE(r.Frame());
    ASSERT_EQ(field.asked.size(), 1u);
    EXPECT_EQ(field.GetFlag(50), 0);
}

// A worker in an actor pass may not open menus or the box: refused with an
// alert, the question takes its default answer.
TEST_F(ScrFlowTest, AWorkerInAnActorPassIsRefusedTheMenus) {
    auto* c = new RecordingChar(nullptr, 1);
    FrameRunner r;
    ASSERT_TRUE(Start(r, " YesNoMenuEx 60, \"Q\", 0, 0\n QuestBoard 3\n TimeAtkMenuReset"));
    std::thread worker([&] {
        // The pass is entered on the worker itself, and the script is stepped there until it ends,
        // so the commands run on a thread other than the main one. The same thread leaves the pass
        // again.
        c->LockForPass();
        while (r.Frame()) {
        }
        c->UnlockPass();
    });
    // Joining first means the worker's writes to flags, field and alerts are complete before they
    // are read.
    worker.join();
    EXPECT_TRUE(field.asked.empty());
    // With b = 0 the default is yes, so the flag becomes 1 although no question was recorded.
    EXPECT_EQ(field.GetFlag(60), 1);
    EXPECT_EQ(field.boardRegion, 0);
    // One alert for each of the three commands shows that a refusal doesn't end the script: the
    // following lines still ran.
    EXPECT_EQ(alerts.CountOf("YesNoMenuEx: main thread only"), 1u);
    EXPECT_EQ(alerts.CountOf("QuestBoard: main thread only"), 1u);
    EXPECT_EQ(alerts.CountOf("TimeAtkMenuReset: main thread only"), 1u);
}

}  // namespace
