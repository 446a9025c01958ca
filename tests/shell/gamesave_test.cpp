// The game object's save services against a fake save utility: slot id
// lists, the description text and what is handed over, play time, the poll
// that frees the buffers, the title's load path; and the save thumbnail from
// a capture through the texture manager, with a palette logo, as PNG.
#include "app/gamesave.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/saveicon.h"
#include "app/title.h"
#include "core/config.h"
#include "field/fieldmode.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/playrecords.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/file_layer.h"
#include "fixtures/image_writer.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/saveutil.h"
#include "platform/png_reader.h"

#include "support/sample_set.h"

namespace {

// A save utility that does what the test tells it and records the calls.
struct FakeUtility {
    // Follows the running job: 1 after a load start, 2 after a save start, 3 after a delete start.
    // It returns to 0 when a poll hands out a non-zero result.
    int modeWord = 0;
    std::vector<int> results;  // returned by successive polls (then 0)
    std::vector<int> ticks;
    std::vector<int32_t> slots;
    std::string root, title, titleLine, detail;
    const uint8_t* icon = nullptr;
    int iconSize = -1;
    void* loadBuffer = nullptr;
    int loadLength = 0, starts = 0;

    // Each closure holds a pointer to this object, so it has to stay at the same address for as
    // long as the game may call the links.
    void Bind(CGame& g) {
        SaveUtilLink& l = g.saveUtil;
        // The ids are copied, so a test can still look at the list after the call that built it
        // has returned.
        l.setSlotList = [this](const int32_t* ids, int n) { slots.assign(ids, ids + n); };
        l.setRoot = [this](const char* r) { root = r; };
        l.startLoad = [this](void* b, int n) {
            loadBuffer = b;
            loadLength = n;
            modeWord = 1;
            // The counter is shared by all three start calls, so the return value is never zero
            // and grows over a test: the first job gives 1, the next 2.
            return ++starts;
        };
        l.startSave = [this](void*, int) {
            modeWord = 2;
            return ++starts;
        };
        l.startDelete = [this] {
            modeWord = 3;
            return ++starts;
        };
        // One queued result is used up per poll. With an empty queue the poll returns 0 and leaves
        // modeWord alone, so a started job stays busy until a test queues a non-zero value. For
        // example {0, 2} means busy for one poll, then finished on the second.
        l.update = [this](int t) {
            ticks.push_back(t);
            if (results.empty()) return 0;
            const int r = results.front();
            results.erase(results.begin());
            if (r != 0) modeWord = 0;
            return r;
        };
        l.mode = [this] { return modeWord; };
        l.setTexts = [this](const char* a, const char* b, const char* c) {
            title = a;
            titleLine = b;
            detail = c;
        };
        l.setIcon = [this](const uint8_t* p, int n) {
            // Only the pointer is kept, not the bytes. That lets tests compare it with the game's
            // own block and check that it is taken back when the block is freed.
            icon = p;
            iconSize = n;
        };
    }
};

class GameSave : public ::testing::Test {
protected:
    // The core is set up once per process. The second half of the condition accepts a core that
    // something else in the same test program has already started.
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        game.Init(nullptr);
        util.Bind(game);
        field.mapName = "Town";
        // The game flags are global rather than part of the game object. They are cleared here and
        // again in TearDown so that a value such as flag 404 cannot carry over into another test.
        GameFlagsClear();
    }
    void TearDown() override {
        game.Release();
        GameFlagsClear();
    }
    // Feeds one pad state and runs the current update callback once. The default -1 means no
    // button, which leaves 0 free as a valid button number. Neither the post callback nor
    // TickPlayTime runs here, so tests that need them call them in the order they want.
    int Step(int button = -1) {
        const int axes[4] = {0, 0, 0, 0};
        game.padState->Step(button >= 0 ? game.buttonMap.GetButtonBit(button, 1) : 0, axes, 0);
        return game.callbacks.update ? game.callbacks.update(game, 1, 1) : 0;
    }
    CGame game;
    FakeUtility util;
    FieldState field;
};

// A bank is 99 consecutive ids plus one more that skips a number: 1 to 99 then 101, and 102 to 200
// then 202. The second bank is therefore the first one shifted by 101. The cleared state picks the
// bank only when a single bank is asked for; with both requested the two rows expect the same
// list.
TEST_F(GameSave, SlotIdLists) {
    const struct {
        int both, cleared;
        size_t count;
        int32_t first, at98, at99, last;
    } cases[] = {
        {0, 0, 100, 1, 99, 101, 101},     // normal games
        {0, 1, 100, 102, 200, 202, 202},  // saved after the game was cleared
        {1, 0, 200, 1, 99, 101, 202},     // loading: bank 0, then bank 1
        {1, 1, 200, 1, 99, 101, 202},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "both " << c.both << " cleared " << c.cleared);
        game.gameCleared = c.cleared;
        util.slots.clear();
        game.BuildSaveSlotIds(c.both);
        ASSERT_EQ(util.slots.size(), c.count);
        EXPECT_EQ(util.slots[0], c.first);
        EXPECT_EQ(util.slots[98], c.at98);
        EXPECT_EQ(util.slots[99], c.at99);
        EXPECT_EQ(util.slots.back(), c.last);
        // The run of consecutive ids ends at index 98. Index 99 is left out because it jumps by
        // two, from 99 to 101.
        for (size_t i = 1; i < 99; ++i) ASSERT_EQ(util.slots[i], util.slots[i - 1] + 1);
        if (c.both) {
            // In the double list the second bank starts right after the first hundred entries, so
            // its consecutive part covers indices 100 to 198 and its odd last id is at 199.
            EXPECT_EQ(util.slots[100], 102);
            EXPECT_EQ(util.slots[198], 200);
        }
    }
}

TEST_F(GameSave, DescriptionTextWithPartyLines) {
    // Play time is counted in thirtieths of a second. 12:34:56 is 45296 seconds, or 1358880
    // counts, and the extra 29 are one short of another second, so the text must round down and
    // still show 56.
    field.playTime = (12 * 3600 + 34 * 60 + 56) * 30 + 29;
    auto& p = field.party;
    // The two flags are party membership and the presence of a character object. A line is written
    // only when both are true, which the next two entries check one flag at a time.
    p[0] = {"Alan", 12, true, true};
    p[1] = {"Ghost", 5, true, false};                 // no character object
    p[2] = {"Away", 7, false, true};                  // not in the party
    p[3] = {"\xC0\xEE\xCB\xC4", 3, true, true};       // a double-byte name
    p[4] = {"FourteenBytes!", 99, true, true};        // 16 bytes with the space: no padding
    p[5] = {"AVeryLongNameIndeed", 100, true, true};  // longer: neither padded nor cut
    p[6] = {"Seventh", 1, true, true};                // only six entries are read
    game.field = &field;
    // Names are padded by bytes, not by characters: the two-byte leading space, the name and the
    // filler make 16 bytes, so both "Alan" and the two-character name of four bytes get ten
    // spaces. The literals are split after \xA1\xA1 because a following A or F would otherwise be
    // read as part of the hex escape.
    EXPECT_EQ(game.SaveDescriptionText(),
              "\xA1\xB8Town\xA1\xB9 Normal\n"
              "Play Time  12:34:56\n"
              "\xA1\xA1"
              "Alan          LV 12\n"
              "\xA1\xA1\xC0\xEE\xCB\xC4          LV 3\n"
              "\xA1\xA1"
              "FourteenBytes!LV 99\n"
              "\xA1\xA1"
              "AVeryLongNameIndeedLV 100\n");
    // A cleared game shows a fixed text in the brackets in place of the map name. The search from
    // position 0 matches only at the start of the string, so it works as a prefix test.
    game.gameCleared = 1;
    GameFlagWrite(404, 2);  // hardest
    EXPECT_EQ(
        game.SaveDescriptionText().rfind("\xA1\xB8\xCD\xA8\xB9\xD8\xB4\xE6\xB5\xB5\xA1\xB9 Nightmare\nPlay Time", 0),
        0u);
}

TEST_F(GameSave, DescriptionHandedOverWithIconUnlessCleared) {
    field.party[0] = {"Alan", 12, true, true};
    game.field = &field;
    // The text is split at its first line break: the line before it becomes the title line without
    // the break, and the rest becomes the detail. The utility's title is the separate constant
    // kGameTitle.
    game.MakeSaveDescription();
    EXPECT_EQ(util.title, kGameTitle);
    EXPECT_EQ(util.titleLine.find('\n'), std::string::npos);
    EXPECT_EQ(util.detail.rfind("Play Time   0:00:00\n", 0), 0u);
    EXPECT_NE(util.detail.find("LV 12\n"), std::string::npos);
    // The thumbnail: without a device a black 160 x 90 picture.
    ASSERT_NE(util.icon, nullptr);
    EXPECT_EQ(util.icon, game.iconWithoutGlobal);
    ASSERT_GT(util.iconSize, 0);
    EXPECT_EQ(util.iconSize, game.saveIconSize);
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(plat::DecodePngMemory(util.icon, size_t(util.iconSize), &w, &h, &px));
    EXPECT_EQ(w, 160u);
    EXPECT_EQ(h, 90u);
    // The decoded pixel has alpha in its top byte, so this is opaque black and not an empty pixel.
    EXPECT_EQ(px[0], 0xFF000000u);

    // After the game is cleared: no icon, the block freed.
    game.gameCleared = 1;
    // The block from the first call is still held at this point, so this call has to free it as
    // well as hand over a null icon.
    game.MakeSaveDescription();
    EXPECT_EQ(util.icon, nullptr);
    EXPECT_EQ(util.iconSize, 0);
    EXPECT_EQ(game.iconWithoutGlobal, nullptr);
    // The detail arrives in UTF-8: the full-width space leads the party line.
    EXPECT_EQ(util.detail,
              "Play Time   0:00:00\n\xE3\x80\x80"
              "Alan          LV 12\n");
}

TEST_F(GameSave, DescriptionInUtf8) {
    game.gameCleared = 1;
    // The test has attached no field yet, and the title line for a cleared game must come out
    // complete without a map name.
    game.MakeSaveDescription();
    EXPECT_EQ(util.titleLine, "\xE3\x80\x8C\xE9\x80\x9A\xE5\x85\xB3\xE5\xAD\x98\xE6\xA1\xA3\xE3\x80\x8D Normal");
    field.party[0] = {"\xC0\xEE\xCB\xC4", 3, true, true};
    game.field = &field;
    game.gameCleared = 0;
    game.MakeSaveDescription();
    EXPECT_EQ(util.titleLine, "\xE3\x80\x8CTown\xE3\x80\x8D Normal");
    // Padding is worked out before the conversion to UTF-8. The name has four bytes then and gets
    // ten spaces; it grows to six bytes in UTF-8, but the ten spaces stay.
    EXPECT_EQ(util.detail, "Play Time   0:00:00\n\xE3\x80\x80\xE6\x9D\x8E\xE5\x9B\x9B          LV 3\n");
}

// Each tick adds its steps to the total and to the leader's own counter, and both stop at
// kPlayTimeMax. Starting 3 below the limit, 8 steps bring the total to the limit while the
// leader's counter gains the full 8. Leaders outside 1 to 6 still advance the total.
TEST_F(GameSave, PlayTimeStopsAtTheLimit) {
    game.field = &field;
    const struct {
        uint32_t start;
        int leader, steps;
        uint32_t total;
        int32_t leaderTime;
    } cases[] = {
        {0, 1, 2, 2, 2},
        {CGame::kPlayTimeMax - 3, 2, 8, CGame::kPlayTimeMax, 8},
        {CGame::kPlayTimeMax, 6, 0x7FFFFFFF, CGame::kPlayTimeMax, CGame::kPlayTimeMax},  // never wraps
        {100, 0, 5, 105, 0},                                                             // no character 0 time
        {100, 7, 5, 105, 0},
    };
    for (const auto& c : cases) {
        GameFlagsClear();
        field.playTime = c.start;
        field.leader = c.leader;
        game.TickPlayTime(c.steps);
        EXPECT_EQ(field.playTime, c.total) << c.start;
        // Leader times sit in six consecutive flags, so leader 1 uses the first. Outside this
        // range the index would point at a flag that is not a leader time.
        if (c.leader >= 1 && c.leader <= 6) {
            EXPECT_EQ(GameFlagRead(PlayRecords::kFlagLeaderTime + c.leader - 1), c.leaderTime) << c.leader;
        }
    }
    // Every tick polls once, so index 2 belongs to the third row. Steps are doubled for the
    // utility, and twice 0x7FFFFFFF does not fit in an int.
    EXPECT_EQ(util.ticks[2], 0x7FFFFFFF);  // the tick count saturates too
}

TEST_F(GameSave, PollKeepsBuffersWhileBusyAndFreesThemAfter) {
    game.field = &field;
    uint8_t image[64] = {};
    // The fake ignores the data it is asked to save, so a small zeroed buffer is enough. The
    // result 1 is its first start number.
    EXPECT_EQ(game.BeginSaveGame(image, sizeof image), 1);
    EXPECT_EQ(util.slots.size(), 100u);
    EXPECT_EQ(util.root, ".");
    ASSERT_NE(game.saveDescription, nullptr);
    ASSERT_NE(game.iconWithoutGlobal, nullptr);
    // The first poll reports busy and the second reports a finished save, which lets the test look
    // at the buffers on both sides of the change.
    util.results = {0, 2};
    game.TickPlayTime(3);
    EXPECT_EQ(util.ticks.back(), 6);  // 60 Hz ticks
    EXPECT_EQ(game.saveBusy, 1);
    EXPECT_NE(game.saveDescription, nullptr);
    game.TickPlayTime(1);  // the save finishes
    EXPECT_EQ(game.saveBusy, 0);
    EXPECT_EQ(game.loadRestore, 0);  // a finished save restores nothing
    EXPECT_EQ(game.saveDescription, nullptr);
    EXPECT_EQ(game.iconWithoutGlobal, nullptr);
    EXPECT_EQ(util.icon, nullptr);  // the utility keeps no pointer into freed blocks
}

TEST_F(GameSave, FailedSaveTellsThePlayerAndACancelDoesNot) {
    // Stands in for the field so that the notice can be caught. It records the window mode
    // together with the text, so an expected entry reads "1:" followed by the message.
    struct NoticeField : GameMain {
        int OpenYesNo(const char* text, const char*, const char*, int, int, int mode, int, int, int, int) override {
            notices.push_back(std::to_string(mode) + ":" + text);
            return 0;
        }
        std::vector<std::string> notices;
    };
    auto gm = std::make_unique<NoticeField>();
    game.gameMain = gm.get();
    uint8_t image[64] = {};
    for (const int result : {-2, kSaveResultWriteFailed, 2}) {
        SCOPED_TRACE(result);
        gm->notices.clear();
        // The start number rises with every round of the loop, so only a non-zero value can be
        // expected here.
        ASSERT_NE(game.BeginSaveGame(image, sizeof image), 0);
        util.results = {result};
        game.TickPlayTime(1);
        // All three results end the job, but only the write failure may leave an entry in the
        // list. The comparison of whole lists also catches a notice shown twice.
        EXPECT_EQ(game.saveBusy, 0);
        const std::vector<std::string> expected =
            result == kSaveResultWriteFailed ? std::vector<std::string>{std::string("1:") + kSaveFailedNotice}
                                             : std::vector<std::string>{};
        EXPECT_EQ(gm->notices, expected);
    }
    // The game holds a plain pointer and the local field dies when this body ends, before TearDown
    // releases the game. Without this line the release would see a dangling pointer.
    game.gameMain = nullptr;
}

TEST_F(GameSave, FinishedLoadRestoresOnlyWhenVerified) {
    const struct {
        int result, restore;
        // Only result 2 asks for a restore and keeps the image. Every other ending in the table
        // must drop it, positive or negative.
        bool imageKept;
    } cases[] = {{2, 1, true}, {1, 0, false}, {-1, 0, false}, {-32, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        // The first row leaves a restore pending, so the value is reset to let each row show its
        // own outcome.
        game.loadRestore = 0;
        ASSERT_EQ(game.BeginLoadGame(1), util.starts);
        EXPECT_EQ(util.slots.size(), 200u);
        ASSERT_NE(game.saveImage, nullptr);
        // The utility writes straight into the game's image block, so the block must be allocated
        // at full size before the load starts and stay in place while it runs.
        EXPECT_EQ(util.loadBuffer, game.saveImage);
        EXPECT_EQ(util.loadLength, int(kSaveImageSize));
        util.results = {0, c.result};
        game.TickPlayTime(1);
        EXPECT_EQ(game.saveBusy, 1);
        game.TickPlayTime(1);
        EXPECT_EQ(game.saveBusy, 0);
        EXPECT_EQ(game.loadRestore, c.restore);
        EXPECT_EQ(game.saveImage != nullptr, c.imageKept);
    }
    // Once restored, the next idle poll frees the image.
    game.loadRestore = 0;
    game.TickPlayTime(1);
    EXPECT_EQ(game.saveImage, nullptr);
}

TEST_F(GameSave, DeleteMarksTheImageOnlyInTheField) {
    EXPECT_EQ(game.BeginDeleteSave(), 1);
    EXPECT_FALSE(game.saveImageMarked);
    // A delete before any load or save of the run still lists the slots.
    EXPECT_EQ(util.slots.size(), 100u);
    // No poll has ended the first delete, so the fake would still report mode 3. Setting it idle
    // by hand lets a second delete start from a clean state.
    util.modeWord = 0;
    CreateGameMain(game, 0, 1);
    // The block comes from the core allocator because the game itself releases it when the delete
    // begins.
    game.saveImage = static_cast<uint8_t*>(CoreMalloc(16));  // released, not dropped
    game.BeginDeleteSave();
    EXPECT_TRUE(game.saveImageMarked);
    EXPECT_EQ(game.saveImage, nullptr);
    // The mark lasts only as long as the delete does: the poll that sees the result clears it
    // together with the busy state.
    util.results = {2};
    game.TickPlayTime(1);
    EXPECT_FALSE(game.saveImageMarked);
    EXPECT_EQ(game.saveBusy, 0);
}

// Walks loadRestore through its whole life: the finished load makes it non-zero, the title raises
// it to 100 when it starts to fade, and the field's post callback sets it back to 0. The image
// must survive every poll until that last change.
TEST_F(GameSave, TitleWaitsForTheLoadAndRestoresIt) {
    EnterTitle(game);
    for (int i = 0; i < 7; ++i) Step();
    Step(kBtnConfirm);  // the cursor starts on load
    // The step count is limited, so a title that never reaches the wait fails at the assertion
    // below and does not hang the test.
    for (int i = 0; i < 10 && game.mode != kTitleLoadWait; ++i) Step();
    ASSERT_EQ(game.mode, kTitleLoadWait);
    EXPECT_EQ(util.modeWord, 1);
    ASSERT_NE(util.loadBuffer, nullptr);
    // Nothing is queued, so this poll reports busy and the title has to stay in its wait mode
    // through the following steps.
    game.TickPlayTime(1);  // the slot screen runs
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(game.mode, kTitleLoadWait);
    util.results = {2};
    game.TickPlayTime(1);
    Step();
    EXPECT_EQ(game.mode, kTitleFadeOut);
    EXPECT_EQ(game.loadRestore, 100);
    // The utility is idle now, and an idle poll normally frees the image. The pending restore
    // value is what holds it back.
    game.TickPlayTime(1);
    EXPECT_NE(game.saveImage, nullptr);  // kept for the field's restore
    for (int i = 0; i < 12 && game.mode != kTitleStartField; ++i) Step();
    ASSERT_EQ(game.mode, kTitleStartField);
    game.callbacks.post(game, 1, 0);  // the field starts
    ASSERT_NE(game.gameMain, nullptr);
    Step();
    game.TickPlayTime(1);
    game.callbacks.post(game, 1, 0);  // and takes the restore at the end of its frame
    EXPECT_EQ(game.loadRestore, 0);
    // With the restore taken, the next idle poll may free the image.
    game.TickPlayTime(1);
    EXPECT_EQ(game.saveImage, nullptr);
}

// ---- the thumbnail ----

TEST(SaveThumbnail, BoxAveragesOfSixteenAndThirtyTwoBitCaptures) {
    // 320 x 180: every 2 x 2 block holds four different values.
    std::vector<uint16_t> px16(320 * 180);
    std::vector<uint32_t> px32(320 * 180);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) {
            // Numbers the pixels of each 2 x 2 block. At 320 x 180 one such block is exactly one
            // thumbnail pixel, so the expected averages can be worked out by hand.
            const int k = (x & 1) + 2 * (y & 1);  // 0..3
            // R5 1..4 -> 8, 16, 24, 33; G6 63; B5 31 on the right half, else 0.
            px16[size_t(y) * 320 + x] = uint16_t((k + 1) << 11 | 63 << 5 | (x >= 160 ? 31 : 0));
            // Red is in the low byte here. The averages are 60 / 4 = 15 for red and 806 / 4 = 201
            // for green, rounded down.
            px32[size_t(y) * 320 + x] = uint32_t(k * 10) | uint32_t(200 + k) << 8 | uint32_t(x >= 160 ? 255 : 1) << 16;
        }
    const auto at = [](const std::vector<uint8_t>& rgb, int u, int v, int c) {
        return int(rgb[(size_t(v) * 160 + size_t(u)) * 3 + size_t(c)]);
    };
    std::vector<uint8_t> a = ShrinkToThumbnail(px16.data(), 2, 320, 320, 180);
    ASSERT_EQ(a.size(), 160u * 90u * 3u);
    // Five-bit values are widened by repeating their top bits, so 4 becomes 32 + 1 = 33 and not
    // 32. The sum of 81 then gives 20.
    EXPECT_EQ(at(a, 0, 0, 0), (8 + 16 + 24 + 33) / 4);
    EXPECT_EQ(at(a, 0, 0, 1), 255);
    EXPECT_EQ(at(a, 0, 0, 2), 0);
    EXPECT_EQ(at(a, 159, 89, 2), 255);
    std::vector<uint8_t> b = ShrinkToThumbnail(px32.data(), 4, 320, 320, 180);
    EXPECT_EQ(at(b, 3, 7, 0), 15);
    EXPECT_EQ(at(b, 3, 7, 1), 201);
    EXPECT_EQ(at(b, 3, 7, 2), 1);
    EXPECT_EQ(at(b, 100, 50, 2), 255);
    // Only the visible area counts: a pitch wider than it, the rest ignored.
    std::vector<uint32_t> wide(512 * 90, 0xFFFFFFu);
    // The columns past 160 keep the white fill, so reading beyond the visible width or mistaking
    // it for the pitch would change the last pixel checked below.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x) wide[size_t(y) * 512 + x] = 0x102030u;
    std::vector<uint8_t> c = ShrinkToThumbnail(wide.data(), 4, 512, 160, 90);
    EXPECT_EQ(at(c, 159, 89, 0), 0x30);
}

TEST(SaveThumbnail, LogoLargerThanTheCornerIsClipped) {
    // 200 x 100, opaque; each row its own colour: only the bottom 86 rows
    // and the first 156 columns show.
    std::vector<uint8_t> indices(200 * 100);
    // The index equals the row number, so a pixel's red value tells which logo row landed there,
    // and green is its complement.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) indices[size_t(y) * 200 + x] = uint8_t(y);
    std::vector<uint8_t> palette(1024, 0);
    for (int i = 0; i < 256; ++i) {
        palette[size_t(i) * 4] = uint8_t(i);
        palette[size_t(i) * 4 + 1] = uint8_t(255 - i);
        palette[size_t(i) * 4 + 3] = 255;
    }
    // The value 7 marks pixels the blend has not touched, which is how the margins are checked.
    std::vector<uint8_t> rgb(160 * 90 * 3, 7);
    BlendThumbnailLogo(rgb, indices.data(), palette.data(), 200, 100);
    const auto at = [&](int u, int v, int c) { return int(rgb[(size_t(v) * 160 + size_t(u)) * 3 + size_t(c)]); };
    // The logo's last row, 99, lies on thumbnail row 85, so row v shows logo row 14 + v and the
    // top 14 rows are cut off. Columns 4 to 159 are covered; column 3 and row 86 keep the
    // background.
    for (int v = 0; v <= 85; ++v) {
        EXPECT_EQ(at(4, v, 0), 14 + v);
        EXPECT_EQ(at(159, v, 1), 255 - 14 - v);
        EXPECT_EQ(at(3, v, 0), 7);
    }
    for (int u = 0; u < 160; ++u) EXPECT_EQ(at(u, 86, 0), 7);
}

// A headless kernel with a real device and the texture manager over it.
class SaveIconDevice : public ::testing::Test {
protected:
    void SetUp() override {
        filetest::StartFileLayer();
        owned.reset(fixtures::MakeWindowedKernel(480, 272));
        ASSERT_NE(owned, nullptr);
        kernel = owned.get();
        TexMgr().Init(kernel);
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        // The textures belong to the device, so they are released while the kernel still exists.
        // The manager is global and then gets a null kernel, so that it does not keep a pointer to
        // the one destroyed next.
        TexMgr().ReleaseAll();
        TexMgr().Init(nullptr);
        owned.reset();
        std::filesystem::remove_all(dir);
    }
    std::unique_ptr<C3DKV2> owned;
    C3DKV2* kernel = nullptr;
    std::string dir;
};

TEST_F(SaveIconDevice, CaptureAndPaletteLogoDecodeBack) {
    int cw = 0, ch = 0;
    uint16_t* capture = kernel->AllocCaptureBuffer(-1, -1, &cw, &ch);
    ASSERT_NE(capture, nullptr);
    // Top half one colour, bottom half another (R5G6B5).
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
            capture[size_t(y) * cw + x] = y < ch / 2 ? uint16_t(16 << 11 | 32 << 5 | 1) : 0x07E0;
    // The 16-bit colours after widening: red 16 gives 128 + 4, green 32 gives 128 + 2 and blue 1
    // gives 8. The bottom colour is full green.
    const int top[3] = {16 * 8 + 4, 32 * 4 + 2, 8}, bottom[3] = {0, 255, 0};

    // A 32 x 32 palette logo with an uneven pattern, so that a wrong untiling shows.
    std::vector<uint8_t> logo(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            logo[size_t(y) * 32 + x] = uint8_t((x + 3 * y) % 7 == 0 ? 1 : (x * y) % 11 == 5 ? 2 : 0);
    // The three entries cover the blend's cases: transparent, opaque and partly transparent. White
    // at alpha 128 over the green half gives (128, 255, 128).
    const uint8_t pal[3][4] = {{0, 0, 0, 0}, {200, 10, 20, 255}, {255, 255, 255, 128}};
    // The same logo pixels are written in each layout and must give the same thumbnail.
    for (int layout : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        fixtures::ItpDesc itp;
        itp.width = itp.height = 32;
        itp.base = 0;
        itp.layout = layout;
        itp.palette = {fixtures::Rgba(0, 0, 0, 0), fixtures::Rgba(200, 10, 20, 255),
                       fixtures::Rgba(255, 255, 255, 128)};
        itp.levels = {logo};
        const std::string path = dir + "/logo" + std::to_string(layout) + ".itp";
        ASSERT_TRUE(fixtures::WriteBytes(path, fixtures::WriteItp(itp)));

        std::vector<uint8_t> png(kSaveIconSize);
        const SaveCapture cap{capture, cw, ch};
        const int n = EncodeSaveIcon(kernel, cap, path.c_str(), png.data(), int(png.size()));
        ASSERT_GT(n, 0);
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> px;
        ASSERT_TRUE(plat::DecodePngMemory(png.data(), size_t(n), &w, &h, &px));
        ASSERT_EQ(w, 160u);
        ASSERT_EQ(h, 90u);
        // Decoded pixels have red in bits 16 to 23, and the mask drops the alpha byte.
        const auto rgb = [&](int u, int v) { return px[size_t(v) * 160 + size_t(u)] & 0xFFFFFFu; };
        const auto pack = [](const int c[3]) { return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]); };
        EXPECT_EQ(rgb(100, 5), pack(top));
        EXPECT_EQ(rgb(100, 80), pack(bottom));
        // The logo: bottom row on row 85, first column on column 4.
        for (int ly = 0; ly < 32; ++ly)
            for (int lx = 0; lx < 32; ++lx) {
                // A 32-row logo that ends on row 85 starts on row 54. That is below the middle row
                // 45, so only the bottom colour lies under it.
                const int u = 4 + lx, v = 54 + ly;
                const int* under = bottom;
                const uint8_t* c = pal[logo[size_t(ly) * 32 + lx]];
                int want[3];
                for (int k = 0; k < 3; ++k) want[k] = (c[k] * c[3] + under[k] * (255 - c[3])) / 255;
                ASSERT_EQ(rgb(u, v), pack(want)) << lx << "," << ly;
            }
        EXPECT_EQ(rgb(4, 53), pack(bottom));  // above the logo
        EXPECT_EQ(rgb(4, 86), pack(bottom));  // below it
    }
    // No logo file: the capture alone.
    std::vector<uint8_t> png(kSaveIconSize);
    const int n = EncodeSaveIcon(kernel, SaveCapture{capture, cw, ch}, (dir + "/none.itp").c_str(), png.data(), 4000);
    ASSERT_GT(n, 0);
    // 40 bytes are too few for the picture, and the encoder must report this as 0. The null path
    // also shows that a logo is optional.
    EXPECT_EQ(EncodeSaveIcon(kernel, SaveCapture{capture, cw, ch}, nullptr, png.data(), 40), 0);  // encoder fails
    kernel->FreeCaptureBuffer(capture);
}

TEST_F(SaveIconDevice, ASaveFromAMenuLeavesTheMenusCapturedBackground) {
    int cw = 0, ch = 0;
    uint16_t* capture = kernel->AllocCaptureBuffer(-1, -1, &cw, &ch);
    ASSERT_NE(capture, nullptr);
    // The menu screen draws the field it captured as "mencap".
    const int background = kernel->CreateCaptureTexture(capture, "mencap", -1, -1);
    ASSERT_GE(background, 0);
    std::vector<uint8_t> png(kSaveIconSize);
    // Making the icon from the same capture must neither release nor rename the texture that the
    // menu is still drawing from. The checks below look it up both by name and by number.
    EXPECT_GT(EncodeSaveIcon(kernel, SaveCapture{capture, cw, ch}, nullptr, png.data(), int(png.size())), 0);
    EXPECT_EQ(TexMgr().FindByName("mencap"), background);
    char name[CTexMgr::kNameSize];
    TexMgr().GetName(background, name);
    EXPECT_STREQ(name, "mencap");
    kernel->ReleaseCaptureTexture(background);
    kernel->FreeCaptureBuffer(capture);
}

#if defined(GAME_PATH) && defined(MAKESAMPLE_PATH)
// Appends to whatever the vector already holds. A false result means the file could not be opened.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

// The game on the sample data: the icon written at the end is the title
// screen it showed, shrunk, with the sample logo in its corner.
TEST(SaveIconRun, GameWritesTheThumbnailOfItsScreen) {
    const std::string dir = filetest::MakeTempFolder();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(sampleset::MakeSampleSet(MAKESAMPLE_PATH, dir + "/data"));
    // The variables in front let the game run without a display or sound device and turn off the
    // leak report, which could otherwise make the exit status non-zero. The test needs status 0
    // before it reads either picture.
    const std::string cmd = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
                            std::string(GAME_PATH) + " --data " + dir + "/data --no-sound --one-step --frames 120 --screenshot " +
                            dir + "/shot.png --save-icon " + dir + "/icon.png > " + dir + "/log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<uint8_t> shotBytes, iconBytes;
    ASSERT_TRUE(ReadFileBytes(dir + "/shot.png", &shotBytes));
    ASSERT_TRUE(ReadFileBytes(dir + "/icon.png", &iconBytes));
    uint32_t sw = 0, sh = 0, iw = 0, ih = 0;
    std::vector<uint32_t> shot, icon;
    ASSERT_TRUE(plat::DecodePngMemory(shotBytes.data(), shotBytes.size(), &sw, &sh, &shot));
    ASSERT_TRUE(plat::DecodePngMemory(iconBytes.data(), iconBytes.size(), &iw, &ih, &icon));
    ASSERT_EQ(iw, 160u);
    ASSERT_EQ(ih, 90u);
    // The box average of the screenshot under thumbnail pixel (u, v).
    const auto box = [&](int u, int v, int shift) {
        int sum = 0, count = 0;
        for (uint32_t y = uint32_t(v) * sh / 90; y < uint32_t(v + 1) * sh / 90; ++y)
            for (uint32_t x = uint32_t(u) * sw / 160; x < uint32_t(u + 1) * sw / 160; ++x, ++count)
                sum += int((shot[size_t(y) * sw + x] >> shift) & 255);
        return count ? sum / count : 0;
    };
    const auto channel = [&](int u, int v, int shift) {
        return int((icon[size_t(v) * 160 + size_t(u)] >> shift) & 255);
    };
    int away = 0;
    for (int v = 2; v < 88; v += 7)
        for (int u = 50; u < 158; u += 9) {
            // The logo starts at column 4 and ends on row 85, so it covers columns 4 to 67 and
            // rows 54 to 85. The grid starts at column 50 and would otherwise hit its right part.
            if (u < 68 && v >= 54) continue;  // under the 64 x 32 sample logo
            for (int shift : {0, 8, 16}) EXPECT_NEAR(channel(u, v, shift), box(u, v, shift), 10) << u << "," << v;
        }
    for (int v = 55; v <= 85; ++v)
        for (int u = 4; u < 40; ++u)
            if (std::abs(channel(u, v, 16) - box(u, v, 16)) > 40) ++away;
    EXPECT_GT(away, 20);  // the logo covers part of the corner
    std::filesystem::remove_all(dir);
}
#endif

}  // namespace
