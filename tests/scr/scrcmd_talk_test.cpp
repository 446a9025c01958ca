// The talk, message, menu, fade and panel commands on the frame-stepping
// harness: speaker changes wait for the close, the joined lines of
// Message2, the bare prompt, the cross fade under fast-forward, the select
// list's result flag, the yes/no question and the panel and portrait checks.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../actor/actor_support.h"
#include "field/gamemain.h"
#include "field/ui/msgwindows.h"
#include "field/ui/portraits.h"
#include "field/ui/yesno.h"
#include "scr_support.h"

namespace {

using namespace actortest;
using scrtest::FrameRunner;

// A test presses a button by changing this value between frames; the windows read it through
// TestInput, which returns a copy of the state at that moment.
MessageInput g_input;
MessageInput TestInput() { return g_input; }

// Answers a yes/no question at once instead of opening a box, so a script goes on in the same
// frame, and notes what was asked.
class TalkField : public RecordingGameMain {
public:
    // The entry is the text, then default result, dim, mode and fade. The button texts and the
    // remaining numbers are not noted.
    int OpenYesNo(const char* text, const char*, const char*, int defaultResult, int dim, int mode, int, int fade,
                  int, int) override {
        asked.push_back(std::string(text) + "|" + std::to_string(defaultResult) + "," + std::to_string(dim) + "," +
                        std::to_string(mode) + "," + std::to_string(fade));
        return answer;
    }
    std::vector<std::string> asked;
    int answer = 1;
};

// Runs scripts against the real message windows, select list and panels of the field, with input
// and sound replaced. The windows move on only when Step is called, so a test decides how script
// frames and window updates alternate.
class ScrTalkTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetGameServices(nullptr);
        SetMessageInput(TestInput);
        g_input = MessageInput();
        GameFlagsClear();
        fixtures::SetUpScriptEngine();
        // A sound is kept as id x 1000 + volume: 4100 is sound 4 at volume 100, and plain 100 is
        // sound 0 at volume 100.
        game.sound.playSe = [this](int id, int volume) { sounds.push_back(id * 1000 + volume); };
        FieldMessageWindows::InitSelectMenu();
        // The portraits are set up first, since the panels are given a pointer to them.
        ThePortraits().Init();
        field.koma.Init(&ThePortraits());
    }
    void TearDown() override {
        fixtures::TearDownScriptEngine();
        SetMessageInput(nullptr);
        GameFlagsClear();
        ActorTest::TearDown();
    }
    // Starts "main" with these lines.
    bool Start(FrameRunner& r, const std::string& lines) {
        id_ = scrtest::LoadAssembled("talk" + std::to_string(serial_++), "function main\n" + lines + "\n End\n");
        return id_ > 0 && r.Start(id_, "main");
    }
    // One field step after the script's frame: the windows and the list update.
    void Step() {
        for (FieldMessageWindows& w : field.messageWindows) w.UpdateMessage();
        FieldMessageWindows::UpdateSelectMenu();
    }
    // Alternates script frames and field steps until the script ends. The frame in which it ends
    // is not counted, so a script without a wait returns 0. The limit stops one that never ends.
    int Run(const std::string& lines, int maxFrames = 50) {
        FrameRunner r;
        if (!Start(r, lines)) return -1;
        int frames = 0;
        while (r.Frame() && frames < maxFrames) {
            Step();
            ++frames;
        }
        return frames;
    }
    // Scripts address the character by the placed name, while the window shows the display name,
    // so the two are given separately.
    RecordingChar* Speaker(const char* placeName, const char* shown) {
        auto* c = new RecordingChar(nullptr, 1);
        Named(c, placeName);
        std::snprintf(c->displayName, sizeof c->displayName, "%s", shown);
        c->registered = 1;
        return c;
    }

    TalkField field;
    std::vector<int> sounds;
    plat::AlertSink alerts;
    int32_t id_ = 0;
    int serial_ = 0;
};

TEST_F(ScrTalkTest, SameSpeakerReplacesAtOnceAnotherWaitsForTheClose) {
    Speaker("elder", "Elder");
    Speaker("smith", "Smith");
    FrameRunner r;
    // The first two lines run in one frame. The wait then gives the window six frames before the
    // third line asks for another speaker.
    ASSERT_TRUE(Start(r, " TalkMes \"elder\", \"one\"\n TalkMes \"elder\", \"two\"\n Wait 6\n"
                         " TalkMes \"smith\", \"three\""));
    FieldMessageWindows& w = field.messageWindows[0];
    r.Frame();
    EXPECT_STREQ(w.text, "two\n\n");  // the same speaker: replaced in the same frame
    EXPECT_STREQ(w.name, "Elder");
    // The first frame has already run. The limit of 40 ends the loop if the third text never
    // appears.
    int frames = 1;
    while (std::strcmp(w.text, "three\n\n") != 0 && frames < 40) {
        Step();
        r.Frame();
        ++frames;
    }
    // Six frames of waiting, then the close animation runs down from 6.
    EXPECT_EQ(frames, 1 + 6 + 6);
    EXPECT_STREQ(w.name, "Smith");
    EXPECT_TRUE(w.IsMessageOpen());
}

// No placed object by that name: a party member's key names the speaker by
// its display name (another member waits for the close); a key of nobody
// shows the text without a name.
TEST_F(ScrTalkTest, APartyKeyShowsTheMembersDisplayNameWithoutAPlacedObject) {
    // The name is the key a script uses and charName is the text shown; they differ here so that
    // the test can tell them apart.
    std::snprintf(game.tables.party[3].name, sizeof game.tables.party[3].name, "ashe");
    std::snprintf(game.tables.party[3].charName, sizeof game.tables.party[3].charName, "Ashe of the Vale");
    std::snprintf(game.tables.party[5].name, sizeof game.tables.party[5].name, "bran");
    std::snprintf(game.tables.party[5].charName, sizeof game.tables.party[5].charName, "Bran");
    FrameRunner r;
    ASSERT_TRUE(Start(r, " TalkMes \"ashe\", \"one\"\n TalkMes \"ashe\", \"two\"\n Wait 6\n"
                         " TalkMes \"bran\", \"three\"\n TalkMes \"nobody\", \"four\""));
    FieldMessageWindows& w = field.messageWindows[0];
    r.Frame();
    EXPECT_STREQ(w.name, "Ashe of the Vale");
    EXPECT_STREQ(w.text, "two\n\n");  // the same member replaced at once
    // There is no placed object behind the name, so the window has no speaker to point at.
    EXPECT_EQ(w.speaker, nullptr);
    int frames = 1;
    while (std::strcmp(w.text, "three\n\n") != 0 && frames < 40) {
        Step();
        r.Frame();
        ++frames;
    }
    EXPECT_GT(frames, 1 + 6 + 1);  // waited for Ashe's window to close
    EXPECT_STREQ(w.name, "Bran");
    while (std::strcmp(w.text, "four\n\n") != 0 && frames < 80) {
        Step();
        r.Frame();
        ++frames;
    }
    EXPECT_STREQ(w.name, "");
}

TEST_F(ScrTalkTest, Message2JoinsNonEmptyTextsWithEmptyLinesBetween) {
    struct Case {
        const char* args;
        const char* text;
    };
    // Each text adds a line break before it, but the breaks are written only once a non-empty text
    // follows. An empty text in the middle or at the start therefore leaves an empty line, and
    // those at the end leave nothing.
    const Case cases[] = {
        {"\"a\", \"\", \"b\"", "a\n\nb"},
        {"\"a\", \"b\", \"\", \"\"", "a\nb"},
        {"\"\", \"a\"", "\na"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Scripts count windows from 1, so window 1 is messageWindows[0].
        Run(std::string(" Message2 1, 100, 200, ") + c.args);
        const FieldMessageWindows& w = field.messageWindows[0];
        EXPECT_STREQ(w.text, c.text);
        EXPECT_EQ(w.x, 100);
        EXPECT_EQ(w.y, 200);
        EXPECT_EQ(w.frameless, 1);
        EXPECT_EQ(w.speakerFlag, 0);
    }
}

TEST_F(ScrTalkTest, WaitPromptWithoutAWindowWaitsForOnePress) {
    // With flag 529 set the press makes no sound; the waiting is the same either way.
    for (int silent : {0, 1}) {
        SCOPED_TRACE(silent);
        sounds.clear();
        GameFlagWrite(529, silent);
        FrameRunner r;
        ASSERT_TRUE(Start(r, " WaitPrompt"));
        // The round before left confirm pressed, which would end this wait in its first frame.
        g_input = MessageInput();
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(r.Frame());
        EXPECT_EQ(ScrPromptArmed(), 1);
        g_input.confirm = 1;
        EXPECT_FALSE(r.Frame());
        EXPECT_EQ(ScrPromptArmed(), 0);
        EXPECT_EQ(sounds, silent ? std::vector<int>{} : std::vector<int>{4100});
    }
}

TEST_F(ScrTalkTest, WaitPromptLetsTheOpenWindowCloseOnConfirmDuringAnEvent) {
    game.fieldFlags = 0x1;  // an event runs: confirm alone does not close
    FieldMessageWindows& w = field.messageWindows[2];
    w.ShowMessage(nullptr, "hi");
    // Confirm stays pressed through the whole test. Five steps with it do not close the window, so
    // what closes it later is the prompt set by the command.
    g_input.confirm = 1;
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_TRUE(w.IsMessageOpen());
    FrameRunner r;
    ASSERT_TRUE(Start(r, " WaitPrompt"));
    EXPECT_TRUE(r.Frame());
    EXPECT_EQ(w.prompt, 1);
    Step();
    EXPECT_FALSE(w.IsMessageOpen());
    // The script goes on in the frame after the window has closed.
    EXPECT_FALSE(r.Frame());
    game.fieldFlags = 0;
}

TEST(ScrCrossFade, FastForwardShortensTheFade) {
    struct Case {
        int n, counter, frames;
    };
    // The counter decides how much is cut: 30 frames stay 30 at counter 44, are halved to 15 at 60
    // and cut to a quarter, rounded down to 7, at 100. A length of 0 becomes 1, while -5 is
    // returned unchanged.
    const Case cases[] = {{30, 60, 15}, {30, 100, 7}, {0, 10, 1}, {30, 44, 30}, {-5, 0, -5}};
    for (const Case& c : cases)
        EXPECT_EQ(ScrCrossFadeFrames(c.n, static_cast<int8_t>(c.counter)), c.frames) << c.n << " " << c.counter;
}

TEST_F(ScrTalkTest, SelectMenuPreselectsWritesTheChoiceAndMenuCloseMayLeaveTheFlag) {
    field.SetFlag(40, 20);
    Run(" MenuReset\n MenuAdd 10, \"ten\"\n MenuAdd 20, \"twenty\"\n MenuOpen 40, -1, -1, 0, -1, 4, 1");
    SelectList& s = TheSelectList();
    EXPECT_EQ(s.cursor, 1);  // the row carrying the flag's value
    // The script ended before the list had its first update, so the flag still holds the old
    // value.
    EXPECT_EQ(field.GetFlag(40), 20);
    // Open and undecided: the flag reads 0.
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(field.GetFlag(40), 0);
    // Stands in for the player choosing row 0, whose value 10 goes to the flag at the next update.
    s.decided = 0;
    Step();
    EXPECT_EQ(field.GetFlag(40), 10);
    EXPECT_EQ(sounds.back(), 100);
    for (int i = 0; i < 8; ++i) Step();
    EXPECT_EQ(FieldMessageWindows::IsSelectMenuActive(), 0);
    EXPECT_EQ(FieldMessageWindows::SelectItemCount(), 0);  // the close emptied it

    // No row carries the value: row 0 and -1; MenuClose with -999 keeps it.
    field.SetFlag(40, 99);
    Run(" MenuAdd 1, \"one\"\n MenuOpen 40, -1, -1, 0, -1, 4, 0\n MenuClose 0, -999");
    EXPECT_EQ(field.GetFlag(40), -1);
    EXPECT_EQ(s.cursor, 0);
    // Any value other than -999 is written to the flag when the menu closes; here it replaces the
    // -1 with 5.
    Run(" MenuAdd 1, \"one\"\n MenuOpen 40, -1, -1, 0, -1, 4, 0\n MenuClose 0, 5");
    EXPECT_EQ(field.GetFlag(40), 5);
}

TEST_F(ScrTalkTest, SelectMenuRefusesABadResultFlagAndA25thItem) {
    Run(" MenuReset\n MenuAdd 1, \"one\"\n MenuOpen 6000, -1, -1, 0, -1, 4, 0");
    // The flag is read to find the first row and then written, so a number out of range gives one
    // alert for each.
    EXPECT_EQ(alerts.CountOf("GetFlag flag_no over"), 1u);
    EXPECT_EQ(alerts.CountOf("SetFlag flag_no over"), 1u);
    // One row is already there from the script, so the last of these 24 is the 25th and is
    // refused.
    for (int i = 0; i < 24; ++i) FieldMessageWindows::AddSelectItem("x", i);
    EXPECT_EQ(alerts.CountOf("SelectMenu Item Over\n"), 1u);
    EXPECT_EQ(FieldMessageWindows::SelectItemCount(), 24);
}

TEST_F(ScrTalkTest, YesNoMenuWritesTheAnswerAndWaitsWhileABoxIsOpen) {
    YesNoBox box{};
    // A box that is already open holds the command back: the script waits and nothing is asked
    // until the pointer is cleared.
    field.yesNoBox = &box;
    FrameRunner r;
    ASSERT_TRUE(Start(r, " YesNoMenu 50, \"Go?\", 0"));
    EXPECT_TRUE(r.Frame());
    EXPECT_TRUE(field.asked.empty());
    field.yesNoBox = nullptr;
    field.answer = 0;
    EXPECT_FALSE(r.Frame());
    ASSERT_EQ(field.asked.size(), 1u);
    // The script's last argument picks the default the other way round: 0 gives default result 1,
    // and 1 gives 0.
    EXPECT_EQ(field.asked[0], "Go?|1,5,0,10");
    EXPECT_EQ(field.GetFlag(50), 0);
    field.answer = 1;
    Run(" YesNoMenu 50, \"Stay?\", 1");
    EXPECT_EQ(field.asked.back(), "Stay?|0,5,0,10");
    EXPECT_EQ(field.GetFlag(50), 1);
}

TEST_F(ScrTalkTest, PanelAndPortraitCommandsPassTheirArgumentsAndCheckNumbers) {
    Run(" CreateKoma 2, 0, 0, 100, 0, 0, 100, 100, 100, 10, 6, 264, 50.0, 30.0\n SetKomaInfo 2, 1, 3");
    // Panels are numbered from 1 in scripts, so number 2 is index 1.
    const KomaPanel& p = field.koma.panels[1];
    EXPECT_EQ(p.cx[1], 100.0f);
    EXPECT_EQ(p.cy[2], 100.0f);
    EXPECT_EQ(p.length, 10);
    EXPECT_EQ(p.frameDir, 6);
    EXPECT_EQ(p.fillDir, 8);  // 264 as its low byte: beyond the table, no slide
    EXPECT_EQ(p.info, 7);
    // One update moves the frame, which has a valid direction, to the left of 0, while the fill
    // stays in place.
    field.koma.Update();
    EXPECT_EQ(p.fillX[0], 0.0f);
    EXPECT_LT(p.frameX[0], 0.0f);

    struct Case {
        const char* lines;
        const char* alert;
    };
    // Four lines use a number outside the table. The last uses a valid number, but no panel 5 was
    // created, and that has its own alert.
    const Case cases[] = {
        {" CloseKoma 21, 5, 0, 0, 0, 0", "koma no error : CKomaWindow::Close\n"},
        {" Portrait_SetKoma 32, 1", "Portrait SetKoma no okashi\n"},
        {" SetKomaInfo 0, 1, 0", "koma no error : CKomaWindow::SetInfo\n"},
        {" Portrait_Anime 40, 1, 0, 0, 0, 0, 5", "Portrait SetAnime no okashi\n"},
        {" VibrateKoma 5, 1, 1, 1, 1, 0, 0, 5", "Koma Vibrate not create koma\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        alerts.Clear();
        Run(c.lines);
        EXPECT_EQ(alerts.CountOf(c.alert), 1u);
    }
    Run(" SetKomaInfo 2, 1, 0");
    EXPECT_EQ(p.info, 1);
    // Bit 0 from the call before is gone, so each call replaces the whole value instead of adding
    // to it.
    Run(" SetKomaInfo 2, 0, 2");
    EXPECT_EQ(p.info, 2);
}

TEST_F(ScrTalkTest, AWorkerInAnActorPassIsRefusedTheWindows) {
    RecordingChar* c = Speaker("elder", "Elder");
    FrameRunner r;
    ASSERT_TRUE(Start(r, " TalkMes \"elder\", \"hi\"\n YesNoMenu 60, \"Q\", 0\n PlaySE 7, 100, 0"));
    // The whole script runs on the worker while it holds the character's pass lock. The join comes
    // before the checks, so nothing is read while the worker still writes.
    std::thread worker([&] {
        c->LockForPass();
        while (r.Frame()) {
        }
        c->UnlockPass();
    });
    worker.join();
    EXPECT_FALSE(field.messageWindows[0].IsMessageOpen());
    EXPECT_TRUE(field.asked.empty());
    // The refused question still writes its flag, so a script that branches on it gets a defined
    // value.
    EXPECT_EQ(field.GetFlag(60), 1);  // the default answer
    EXPECT_EQ(alerts.CountOf("TalkMes: main thread only"), 1u);
    EXPECT_EQ(alerts.CountOf("YesNoMenu: main thread only"), 1u);
    EXPECT_EQ(sounds, std::vector<int>{7100});  // sound stays callable
}

}  // namespace
