// The message windows' typing (speed, instant runs, voices, skipping), the
// close and the stock queue; the talk placement codes and layout; the select
// list's layout and scroll bar; the portraits' easing, change-over and
// shake; the comic panels' slide and close; the banner's timeline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/game.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/ui/msgwindows.h"
#include "field/ui/portrait3d.h"
#include "field/ui/portraits.h"
#include "fixtures/menu_canvas.h"
#include "libmisc/libcpu.h"
#include "menu/touchlist.h"
#include "platform/alert.h"

namespace {

// The button state the windows read. In() returns a copy of it on each call, so a test presses a
// button by assigning g_in and releases it by assigning a fresh MessageInput; until then the
// button counts as held in every update.
MessageInput g_in;
MessageInput In() { return g_in; }

class MessageWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        // The current game and game main are global pointers to members of this fixture, so
        // TearDown has to clear them before the members are destroyed.
        SetCurrentGame(&game);
        SetCurrentGameMain(&gm);
        SetMessageInput(In);
        g_in = MessageInput();
        // One list keeps typing sounds, voices and voice stops in the order they happen: a sound
        // is logged as its id, a voice as 1000 + id and a stop as -1000 - id. Voice 12 therefore
        // shows up as 1012 and stopping it as -1012.
        game.sound.playSe = [this](int id, int) { sounds.push_back(id); };
        game.sound.playVoice = [this](int id, int) { sounds.push_back(1000 + id); };
        game.sound.stopVoice = [this](int id) { sounds.push_back(-1000 - id); };
        GameFlagsClear();
    }
    void TearDown() override {
        SetMessageInput(nullptr);
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
    }
    // Steps until the cursor passes `upTo` bytes; the steps taken.
    std::vector<int> RevealSteps(FieldMessageWindows& w, int steps) {
        // Runs exactly `steps` updates and records the cursor after each, so element 0 is the
        // state after the first update.
        std::vector<int> cursors;
        for (int i = 0; i < steps; ++i) {
            w.UpdateMessage();
            cursors.push_back(w.cursor);
        }
        return cursors;
    }

    CGame game;
    GameMain gm;
    std::vector<int> sounds;
    plat::AlertSink alerts;
};

TEST_F(MessageWindowsTest, TypingCodesPaceRevealAndVoice) {
    struct Case {
        const char* text;
        int steps;
        std::vector<int> cursors;
        std::vector<int> sounds;
    };
    // Cursors are byte offsets and include the codes. "#5W" takes 3 bytes, so the cursor rests at
    // 3 for five waiting steps and reaches 4 on the sixth. In "a#R1234#Rbc" the second step
    // crosses the 8 bytes from 1 to 9 and the 'b' as well, giving 10 with a single sound. The
    // cut-off "#12" is swallowed in one step without a sound.
    const Case cases[] = {
        // One character a step.
        {"ab", 3, {1, 2, 2}, {3, 3}},
        // W5: every sixth step.
        {"#5Wab", 12, {3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5}, {3, 3}},
        // The characters between two R codes come with the one after them.
        {"a#R1234#Rbc", 3, {1, 10, 11}, {3, 3, 3}},
        // A voice silences the typing.
        {"#12Vab", 2, {5, 6}, {1012}},
        // A code cut off by the end of the text.
        {"a#12", 2, {1, 4}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sounds.clear();
        // Type 2 keeps the text as given. Type 0 would pad it with line breaks, and the cursor
        // would run on past the bytes listed in the cases.
        FieldMessageWindows w(2);
        w.ShowMessage(nullptr, c.text);
        EXPECT_EQ(RevealSteps(w, c.steps), c.cursors);
        EXPECT_EQ(sounds, c.sounds);
    }
}

TEST_F(MessageWindowsTest, DelayKeepsForTheNextMessageUntilTheWindowCloses) {
    FieldMessageWindows w(2);
    w.ShowMessage(nullptr, "#2Wa");
    RevealSteps(w, 3);
    EXPECT_EQ(w.charDelay, 2);
    w.ShowMessage(nullptr, "bc");
    // The new text has no W code, yet it waits two steps before 'b' appears because the delay of 2
    // is still in force.
    EXPECT_EQ(RevealSteps(w, 3), (std::vector<int>{0, 0, 1}));
    w.Close();
    // Close only starts the closing. The text and the delay are cleared by the updates that
    // follow, and ten are enough.
    RevealSteps(w, 10);
    EXPECT_EQ(w.charDelay, 0);
    EXPECT_STREQ(w.text, "");
}

TEST_F(MessageWindowsTest, SkipAndCloseFollowThePromptAndTheDelay) {
    struct Case {
        const char* text;
        int prompt;
        MessageInput in;
        bool skipped;
    };
    MessageInput cancel;
    cancel.cancel = 1;
    MessageInput repeat;
    repeat.cancel = 2;
    MessageInput confirm;
    confirm.confirm = 1;
    const Case cases[] = {
        {"abcdef", 1, cancel, true},
        {"abcdef", 0, cancel, false},    // no prompt: no skip
        {"#2Wabcdef", 1, cancel, false}, // delay 2: no skip
        {"#1Wabcdef", 1, cancel, true},
        {"abcdef", 1, repeat, true},     // the talk window takes auto-repeat
        {"abcdef", 1, confirm, false},   // confirm never skips
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.prompt));
        FieldMessageWindows w(0);
        w.ShowMessage(nullptr, c.text, nullptr, nullptr, 1);
        w.prompt = static_cast<uint8_t>(c.prompt);
        // The first update runs with no button down, so typing has started before the press
        // arrives. Six letters cannot be typed out in two ordinary updates, so Complete() can be
        // true here only through a skip.
        g_in = MessageInput();
        w.UpdateMessage();
        g_in = c.in;
        w.UpdateMessage();
        g_in = MessageInput();
        EXPECT_EQ(w.Complete(), c.skipped);
    }
    // Complete during an event: confirm closes only after the prompt.
    game.fieldFlags = 0x9;
    FieldMessageWindows w(0);
    w.ShowMessage(nullptr, "a", nullptr, nullptr, 1);
    w.UpdateMessage();
    g_in = confirm;
    w.UpdateMessage();
    EXPECT_TRUE(w.IsMessageOpen());
    // Confirm is still held from the update above, where it closed nothing because prompt was 0.
    // Setting prompt is the only change, so the close and its sound 4 come from that alone.
    w.prompt = 1;
    sounds.clear();
    w.UpdateMessage();
    EXPECT_FALSE(w.IsMessageOpen());
    EXPECT_EQ(sounds, std::vector<int>{4});
    g_in = MessageInput();
    // Bit 0x8 stays set for the whole closing, not just while the message is open: it is still
    // there after two updates and gone after eleven.
    for (int i = 0; i < 2; ++i) w.UpdateMessage();
    EXPECT_EQ(game.fieldFlags & 0x8u, 0x8u);  // still closing
    for (int i = 0; i < 9; ++i) w.UpdateMessage();
    EXPECT_EQ(game.fieldFlags & 0x8u, 0u);  // closed: the field goes on
    game.fieldFlags = 0;
}

TEST_F(MessageWindowsTest, TalkTextsFillToThreeLinesAndTheStockQueuesSixteen) {
    FieldMessageWindows talk(0), plain(2);
    // Type 0 fills the text up to two line breaks, whatever the number of strings: "a" gains both,
    // while "a" and "b" are joined by one and followed by the other.
    talk.ShowMessage(nullptr, "a");
    plain.ShowMessage(nullptr, "a");
    EXPECT_STREQ(talk.text, "a\n\n");
    EXPECT_STREQ(plain.text, "a");
    talk.ShowMessage(nullptr, "a", "b");
    EXPECT_STREQ(talk.text, "a\nb\n");

    FieldMessageWindows w(2);
    // The seventeenth push is the one refused. The queue does not drop its oldest entry to make
    // room, which is why "s0" is still the first to open.
    for (int i = 0; i < 17; ++i) w.PushStock(("s" + std::to_string(i)).c_str());
    EXPECT_EQ(alerts.CountOf("SetStockMessage : stock over!\n"), 1u);
    EXPECT_EQ(w.stockCount, 16);
    w.UpdateMessage();  // idle: the first stock text opens
    EXPECT_STREQ(w.text, "s0");
    EXPECT_EQ(w.stockCount, 15);
    EXPECT_EQ(game.fieldFlags & 0x8u, 0x8u);
    game.fieldFlags = 0;
}

TEST_F(MessageWindowsTest, TalkPlacementCodesSetThePosition) {
    struct Case {
        const char* text;
        int x, y, placement, faceRight, width;
    };
    // Position 1 is flush right for a window 676 wide (960 - 676 = 284) and position 2 is half of
    // that, 142. Texts without a position code keep x and y at -1 and get the wide 908 layout. The
    // last literal is split in two because "\x231" would be read as one hex escape that takes in
    // the '1'.
    const Case cases[] = {
        {"#0Mhi", 0, 364, 0, 0, 256},
        {"#1Mhi", 284, 364, 0, 0, 256},
        {"#2Mhi", 142, 364, 0, 0, 256},
        {"#3Mhi", 0, 364, 1, 0, 256},
        {"#150phi", 150, 364, 2, 0, 256},
        {"#fhi", -1, -1, 0, 1, 908},
        {"\xb0\x23" "1Mhi", -1, -1, 0, 0, 908},  // a '#' as a trail byte is no code
    };
    fixtures::RecordingCanvas canvas;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FieldMessageWindows w(0);
        w.ShowTalk(nullptr, c.text);
        EXPECT_EQ(w.x, c.x);
        EXPECT_EQ(w.y, c.y);
        EXPECT_EQ(w.placement, c.placement);
        EXPECT_EQ(w.faceRight, c.faceRight);
        EXPECT_EQ(w.Layout(&canvas).width, c.width);
    }
    int v = 0;
    // The search passes over a complete code with another letter, negative number included, and
    // goes on to "#34p". A number with no letter after it is not a match.
    EXPECT_TRUE(FindPlacementCode("x#-12Wq#34p", 'p', &v));
    EXPECT_EQ(v, 34);
    EXPECT_FALSE(FindPlacementCode("#12", 'M', &v));
}

TEST_F(MessageWindowsTest, SpeakerWindowsKeepOnScreen) {
    fixtures::RecordingCanvas canvas;
    FieldMessageWindows w(0);
    w.ShowTalk(nullptr, "hi");
    w.speakerFlag = 1;
    // At x = 900 a window 676 wide would end at 1576, so the layout moves it left to 284. The text
    // then starts 72 further in, at 356.
    w.x = 900, w.y = 364;
    const MessageLayout r = w.Layout(&canvas);
    EXPECT_EQ(r.width, 676);
    EXPECT_EQ(r.left, 284);  // the right edge at 960
    EXPECT_EQ(r.textX, 284 + 72);
    // Placement 1 spans the full 960 and starts at 0, although x is still 900.
    w.placement = 1;
    EXPECT_EQ(w.Layout(&canvas).width, 960);
    EXPECT_EQ(w.Layout(&canvas).left, 0);
}

TEST_F(MessageWindowsTest, SelectListLaysOutItsRowsAndScrollsBeyondSix) {
    CTouchList list;
    list.Init();
    SetSelectTouchList(&list);
    FieldMessageWindows::InitSelectMenu();
    struct Case {
        int items, y, visible, height;
        bool scrollBar;
    };
    // Rows are 40 high and at most six show, so ten items give 240, not 400. Both lists are
    // centred on y = 139: 79 + 60 and 19 + 120.
    const Case cases[] = {{3, 79, 3, 120, false}, {10, 19, 6, 240, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        // The select menu is static and shared by both cases, so each one resets it before adding
        // its own rows.
        FieldMessageWindows::ResetSelectMenu();
        for (int i = 0; i < c.items; ++i) FieldMessageWindows::AddSelectItem("row", i);
        FieldMessageWindows::OpenSelectMenu(30, -1, -1, 0, -1, 4, 1);
        const SelectList& s = TheSelectList();
        EXPECT_EQ(s.x, 79);
        EXPECT_EQ(s.y, c.y);
        EXPECT_EQ(s.visibleRows, c.visible);
        EXPECT_EQ(s.height, c.height);
        FieldMessageWindows::UpdateSelectMenu();
        fixtures::RecordingCanvas canvas;
        FieldMessageWindows::DrawSelectMenuWith(canvas, 0);
        bool bar = false;
        // The scroll bar is recognised by its texture: any call that draws from the menuCom slot
        // counts as the bar.
        for (const fixtures::CanvasCall& call : canvas.calls) bar = bar || call.slot == canvas.menuCom;
        EXPECT_EQ(bar, c.scrollBar);
        EXPECT_EQ(canvas.Of("text").size(), static_cast<size_t>(c.visible));
        FieldMessageWindows::CloseSelectMenu(0, -999);
    }
    // The list is a local variable, so the global pointer to it must be cleared before the test
    // returns.
    SetSelectTouchList(nullptr);
}

// ---------------------------------------------------------------- portraits

TEST(PortraitEasing, KindsEaseAsTheirCurves) {
    struct Case {
        int kind;
        float t, e, eased;
    };
    // The expected values can be checked by hand: 0.0625 is 0.5^4, 0.9375 is 1 - 0.5^4, 0.14644662
    // is (1 - cos(pi / 4)) / 2, and 0.25 for kind 10 is 0.5 squared.
    const Case cases[] = {
        {1, 0.5f, 0, 0.5f},          {6, 0.5f, 2, 0.0625f},           {6, 0.5f, 0.5f, 0.9375f},
        {7, 0.5f, 1, 0.5f},          {7, 0.25f, 1, 0.14644662f},      {10, 0.5f, 1, 0.25f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EasePortrait(c.kind, c.t, c.e), c.eased, 1e-5f) << c.kind << " " << c.t;
}

class PortraitsTest : public ::testing::Test {
protected:
    void SetUp() override { p.Init(); }
    EventPortraits p;
    plat::AlertSink alerts;
};

TEST_F(PortraitsTest, AnimationsReachTheirTargetsAndFree) {
    p.Create(0, 10, 20, 0, 0, 64, 64, 0xFFFFFFFFu, 0);
    // Two animations run on the same slot at once: kind 1 moves the position and kind 3 changes
    // the colour. The alpha of 0.5 ends as 0x7F because 127.5 is cut down, not rounded up.
    p.SetAnime(0, 1, 40, 80, 0, 0, 30);
    p.SetAnime(0, 3, 1, 0, 0, 0.5f, 30);
    // The last step has to land on the target exactly, so the checks after update 30 compare for
    // equality and allow no rounding error.
    for (int i = 0; i < 29; ++i) p.Update();
    EXPECT_NE(p.slots[0].x, 40.0f);
    p.Update();
    EXPECT_EQ(p.slots[0].x, 40.0f);
    EXPECT_EQ(p.slots[0].y, 80.0f);
    EXPECT_EQ(p.slots[0].colour, 0x7FFF0000u);
    for (const PortraitAnime& a : p.animes) EXPECT_EQ(a.kind, 0);
    // Closing stops running animations.
    p.SetAnime(0, 2, 3, 3, 0, 0, 10);
    // No update runs between starting the scale animation and closing, so a scale still at 1 shows
    // that not even one step of it was applied afterwards.
    p.Close(0);
    p.Update();
    EXPECT_EQ(p.slots[0].scaleX, 1.0f);
}

TEST_F(PortraitsTest, ChangeOverEndsByDroppingThePreviousPicture) {
    p.Create(1, 0, 0, 0, 0, 8, 8, 0xFFFFFFFFu, 0);
    p.slots[1].picture = -1;
    p.Change(1, "", 20);  // nothing loadable: the counters run all the same
    p.slots[1].previous = -1;
    EXPECT_EQ(p.slots[1].changeCounter, 20);
    // The counter drops by one per update, from 20 to 1 here. The update that brings it to 0 also
    // clears changeLength.
    for (int i = 0; i < 19; ++i) p.Update();
    EXPECT_EQ(p.slots[1].changeCounter, 1);
    p.Update();
    EXPECT_EQ(p.slots[1].changeCounter, 0);
    EXPECT_EQ(p.slots[1].changeLength, 0);
}

TEST_F(PortraitsTest, LargeShakesClampInsteadOfWrapping) {
    p.Create(2, 0, 0, 0, 0, 8, 8, 0xFFFFFFFFu, 0);
    // Amplitudes are stored in tenths within the range of a signed byte: 2 becomes 20, while 13
    // would be 130 and stops at 127.
    p.Vibrate(2, 0, 13, 2, 5, 1, 0, 0, 4);
    EXPECT_EQ(p.slots[2].ampX, 127);  // 130 tenths would wrap to -126
    EXPECT_EQ(p.slots[2].ampY, 20);
    EXPECT_EQ(p.slots[2].stepX, 127);
    // The shake's four steps run out first. The offsets are checked only after 30 more updates,
    // which leave time for the picture to return to rest.
    for (int i = 0; i < 4; ++i) p.Update();
    EXPECT_EQ(p.slots[2].shakeSteps, 0);
    for (int i = 0; i < 30; ++i) p.Update();
    EXPECT_EQ(p.slots[2].offX, 0);  // back at rest
    EXPECT_EQ(p.slots[2].offY, 0);
    p.Vibrate(5, 0, 1, 1, 1, 1, 0, 0, 4);
    EXPECT_EQ(alerts.CountOf("Portrait Vibrate not create portrait\n"), 1u);
}

// A panel table over its own portrait table; OpenSquareWithPortrait opens
// panel 3 (a square at the origin) and a portrait of picture 77.
struct PanelSet {
    PanelSet() {
        table.Init();
        // The panels look portraits up in this table when they draw, so a portrait created after
        // Init still counts.
        k.Init(&table);
    }
    void OpenSquareWithPortrait() {
        // Corners go in strip order: top left, top right, bottom left, bottom right.
        const float x[4] = {0, 100, 0, 100}, y[4] = {0, 0, 100, 100};
        k.Create(3, x, y, 0, 0, 0, 0, 1);
        k.Update();
        table.Create(0, 10, 10, 0, 0, 32, 32, 0xFFFFFFFFu, 0);
        table.slots[0].picture = 77;
    }
    CKomaWindow k;
    EventPortraits table;
};

TEST(ComicPanels, SlideInFastFirstAndCloseAway) {
    CKomaWindow k;
    EventPortraits table;
    table.Init();
    k.Init(&table);
    const float x[4] = {100, 300, 100, 300}, y[4] = {50, 50, 250, 250};
    k.Create(1, x, y, 6, 6, 100, 100, 20);
    k.Update();
    // The panel starts 100 to the left of its place and covers (1/20)^0.65, about 0.143, of the
    // way in the first of 20 steps. That puts the corner near 14.3, where a linear slide would be
    // at 5.
    const float u = std::pow(1.0f / 20.0f, 0.65f);
    EXPECT_NEAR(k.panels[0].fillX[0], 100 - 100 * (1 - u), 1e-3f);
    for (int i = 0; i < 19; ++i) k.Update();
    EXPECT_NEAR(k.panels[0].fillX[0], 100, 1e-4f);
    EXPECT_NEAR(k.panels[0].frameX[1], 300, 1e-4f);
    // A move of kind 1 with 0 steps jumps; kind 2 does nothing.
    const float x2[4] = {0, 200, 0, 200};
    k.Move(1, 2, x2, y, 1, 0);
    EXPECT_EQ(k.panels[0].cx[0], 100.0f);
    k.Move(1, 1, x2, y, 1, 0);
    EXPECT_EQ(k.panels[0].cx[0], 0.0f);
    k.Close(1, 2, 2, 50, 50, 10);
    for (int i = 0; i < 9; ++i) k.Update();
    EXPECT_TRUE(k.Exists(1));
    k.Update();
    EXPECT_FALSE(k.Exists(1));
}

TEST(ComicPanels, DrawNothingWithoutAPortraitAndMaskPortraitsInTheirPanel) {
    CKomaWindow k;
    EventPortraits table;
    table.Init();
    k.Init(&table);
    const float x[4] = {0, 100, 0, 100}, y[4] = {0, 0, 100, 100};
    k.Create(3, x, y, 0, 0, 0, 0, 1);
    k.Update();
    fixtures::RecordingCanvas canvas;
    // With no portrait in the table the whole panel is skipped, its fill and frame included.
    k.DrawWith(canvas, nullptr);
    EXPECT_TRUE(canvas.calls.empty());
    table.Create(0, 10, 10, 0, 0, 32, 32, 0xFFFFFFFFu, 0);
    table.slots[0].picture = 77;
    table.SetPanel(0, 3);
    k.DrawWith(canvas, nullptr);
    const auto strips = canvas.Of("strip");
    const auto tex = canvas.Of("texstrip");
    ASSERT_EQ(strips.size(), 2u);  // the fill, then the frame band
    ASSERT_EQ(tex.size(), 1u);
    EXPECT_EQ(tex[0].slot, 77);
}

// Info bit 1 draws the fill additively; the blend is put back before the
// portraits and the frame.
TEST(ComicPanels, FillBlendFollowsInfoBitOne) {
    PanelSet set;
    set.OpenSquareWithPortrait();
    // Both nonzero values select the additive fill, and one panel set serves all three passes, so
    // each SetInfo has to replace the value before it.
    for (int mode : {0, 2, 1}) {
        SCOPED_TRACE(mode);
        set.k.SetInfo(3, 1, mode);
        fixtures::RecordingCanvas canvas;
        set.k.DrawWith(canvas, nullptr);
        // Only blend changes and plain strips are kept. The portrait's own "texstrip" call is left
        // out, so it does not appear in the expected order.
        std::vector<std::string> order;
        for (const fixtures::CanvasCall& c : canvas.calls)
            if (c.what == "blend" || c.what == "strip")
                order.push_back(c.what == "blend" ? "blend" + std::to_string(static_cast<int>(c.v[0])) : c.what);
        const std::string fillBlend = mode == 0 ? "blend0" : "blend1";
        EXPECT_EQ(order, (std::vector<std::string>{fillBlend, "strip", "blend0", "strip"}));
    }
}

// Mode 1 is laid out from the bottom and raised by twice the window's extra
// height scale; the layers are drawn with the alpha test on, then put back.
TEST(Banner, DrawRaisesTheBottomLayoutAndTestsAlpha) {
    struct Case {
        int mode;
        float heightScale, raise;
    };
    // The raise is twice the scale above 1: (1.25 - 1) * 2 = 0.5, and 0 at scale 1. Mode 0 has no
    // raise at either scale.
    for (const Case& c : {Case{0, 1.25f, 0.0f}, Case{1, 1.0f, 0.0f}, Case{1, 1.25f, 0.5f}}) {
        SCOPED_TRACE(c.mode * 10 + c.heightScale);
        VisualNameBanner b;
        b.heightScale = c.heightScale;
        b.picture = 5;
        b.Start(c.mode);
        fixtures::RecordingCanvas canvas;
        // This sets the test value that the draw must find and restore. Clearing the calls
        // afterwards removes this setup call from the log, leaving just the draw's own two.
        canvas.SetAlphaTest(1, 15);
        canvas.calls.clear();
        b.DrawWith(canvas);
        const auto screen = canvas.Of("screen");
        ASSERT_EQ(screen.size(), 1u);
        EXPECT_FLOAT_EQ(screen[0].v.empty() ? 0.0f : screen[0].v[0], c.raise);
        EXPECT_EQ(canvas.Of("quad").size(), 3u);
        const auto tests = canvas.Of("alphatest");
        ASSERT_EQ(tests.size(), 2u);
        EXPECT_EQ(tests[0].v, (std::vector<float>{1, 0}));
        EXPECT_EQ(tests[1].v, (std::vector<float>{1, 15}));  // the caller's test again
        EXPECT_EQ(canvas.depth, 0);
        if (c.mode == 1) {
            EXPECT_FLOAT_EQ(b.layers[0].y, 544.0f * c.heightScale - 224.0f);
        }
    }
}

TEST(Banner, TimelineSlidesGlowsAndFades) {
    // Channels are capped one by one: F0 + 20 is 110 in hex and stays at FF without carrying into
    // its neighbour.
    EXPECT_EQ(AddColorSaturated(0xFFF0F0F0u, 0xFF202020u), 0xFFFFFFFFu);
    EXPECT_EQ(AddColorSaturated(0x10203040u, 0x01020304u), 0x11223344u);
    VisualNameBanner b;
    b.Start(0);
    EXPECT_EQ(b.timer, 200);
    // The outer layers start 150 to either side of x = 5, and each update keeps 0.94 of the
    // distance. After one update that is 141, so they stand at 146 and -136.
    b.Update();
    EXPECT_NEAR(b.layers[0].x, 5 + 150 * 0.94f, 1e-3f);
    EXPECT_NEAR(b.layers[2].x, 5 - 150 * 0.94f, 1e-3f);
    EXPECT_EQ(b.layers[1].x, 5.0f);
    float peak = 0;
    // Counting starts at 1 because one update has already run, so the loop ends at 140 of the 200.
    // The 60 below complete the timeline.
    for (int i = 1; i < 140; ++i) {
        b.Update();
        peak = std::max(peak, b.glow);
    }
    EXPECT_NEAR(peak, 0.5f, 1e-3f);
    EXPECT_EQ(b.layers[0].alpha, 1.0f);
    for (int i = 0; i < 60; ++i) b.Update();
    EXPECT_EQ(b.timer, 0);
    EXPECT_EQ(b.layers[0].alpha, 0.0f);
    // The banner is still active when its timer reaches 0; the update after that switches it off.
    b.Update();
    EXPECT_EQ(b.active, 0);
    b.Start(2);
    for (int i = 0; i < 100; ++i) b.Update();
    EXPECT_EQ(b.added, 0xFF000000u);  // no glow in mode 2
}

TEST(Portrait3D, CommandsMoveLinearlyOnActiveModelsOnly) {
    plat::AlertSink alerts;
    C3DPortraitMgr m;
    m.Clear();
    EXPECT_FALSE(m.AddCommand(0, Portrait3DPosition(10, 20, 10)));  // no model
    int model = 0;
    m.slots[0].model = &model;
    const float colour[2][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}}, shape[4] = {1, 0, 0, 0};
    m.Activate(0, 0, 0, colour, shape);
    ASSERT_TRUE(m.AddCommand(0, Portrait3DPosition(10, 20, 10)));
    // Alpha is the low byte in this colour: 0x80 ends as 128 / 255 in channel 3, unlike the
    // portraits' colours above, which hold alpha in the high byte.
    ASSERT_TRUE(m.AddCommand(0, Portrait3DColour(0xFF000080u, 0, 4)));
    // Five of the position's ten steps bring x from 0 to 5, halfway to 10, while the four-step
    // colour command has already finished.
    for (int i = 0; i < 5; ++i) m.Step();
    EXPECT_FLOAT_EQ(m.slots[0].x, 5.0f);
    EXPECT_FLOAT_EQ(m.slots[0].colour[0][1], 0.0f);  // the colour ended on step 4
    EXPECT_NEAR(m.slots[0].colour[0][3], 128.0f / 255.0f, 1e-6f);
    for (int i = 0; i < 5; ++i) m.Step();
    EXPECT_FLOAT_EQ(m.slots[0].y, 20.0f);
    for (const Portrait3DCommand& c : m.commands) EXPECT_EQ(c.kind, Portrait3DCommand::kFree);
    // The count of 1 also shows that nothing earlier raised an alert, the refused command at the
    // start included.
    m.CheckDepthOption(false);
    EXPECT_EQ(alerts.Count(), 1u);
    // `model` is declared after `m` and so is destroyed first; clearing the slot keeps `m` from
    // holding a pointer to it.
    m.slots[0].model = nullptr;
}

}  // namespace
