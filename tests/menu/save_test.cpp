// Save files on disk and the slot screen, driven through the screen's own pad
// with scripted keys: results of every request, the files a save leaves, the
// checks before a load or delete, cursor and stick repeat, the close delay,
// the system memory file, the file writer and the temporaries interrupted
// writes leave.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/fake_input.h"
#include "core/bytes.h"
#include "core/config.h"
#include "fixtures/file_layer.h"
#include "fixtures/save_writer.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "menu/savemenu.h"
#include "menu/saveutil.h"
#include "platform/alert.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "support/scoped.h"

namespace {

// Scan codes of the default keys: decide, cancel, detail, and the arrows.
constexpr int kKeyDecide = 0x2D, kKeyCancel = 0x2E, kKeyDetail = 0x1F, kKeyUp = 0xC8, kKeyDown = 0xD0;

// A fixed clock makes the date in info.txt predictable: these values are written as "2024/03/02
// 09:05".
SaveDate FixedDate() { return {2024, 3, 2, 9, 5}; }

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Turns a byte vector into the type ReadAll returns, so that whole files compare with one
// EXPECT_EQ, zero bytes included.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The text fields of info.txt are stored in code page 936, while the literals here are UTF-8.
// Expected texts go through this conversion before they are compared with file contents.
std::string Ansi(const char* utf8) {
    std::string out;
    plat::ConvertText(utf8, plat::CodePage::Utf8, plat::CodePage::Cp936, out);
    return out;
}

// Gives each test its own temporary save root and scripted keys. A request is started with a
// SaveUtil_Start function and then advanced by SaveUtil_Update, one step per Frame, which answers
// 0 while the request runs and its result once it ends. The second last number of a load, or the
// one before the slot in a save, chooses the way: 2 opens the slot screen, 1 goes straight to the
// given slot.
class SaveFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        filetest::StartFileLayer();
        root = filetest::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        std::memcpy(g_config.KeyboardMap, kConfigDefaultKeyboard, sizeof g_config.KeyboardMap);
        std::memcpy(g_config.GamePadMap, kConfigDefaultGamePad, sizeof g_config.GamePadMap);
        SaveUtil_Setup(nullptr, nullptr, "New save", 0, "");
        SaveUtil_SetRoot(root.c_str());
        SaveUtil_SetDateSource(FixedDate);
        // Texts, picture and the writer's switch are held outside the fixture and outlast a test,
        // so each is put back to its default here.
        SaveUtil_SetTexts("", "", "");
        SaveUtil_SetIcon(nullptr, 0);
        SaveFile_SetDisabled(false);
    }
    void TearDown() override {
        // A request a failed test left running ends here.
        for (int i = 0; i < 64 && SaveUtil_Mode() != 0; ++i) Frame({kKeyCancel}), Frame({});
        // Back to the utility's own clock, so FixedDate does not reach tests outside this fixture.
        SaveUtil_SetDateSource(nullptr);
        SaveMenu_ReleaseAll();
        FlushTextureReleases();
        filetest::RemoveFolder(root);
    }

    // The position in this list is the row on the screen: after Slots({6, 8}), row 0 is slot 6 and
    // row 1 is slot 8.
    void Slots(std::initializer_list<int32_t> numbers) {
        std::vector<int32_t> v(numbers);
        SaveUtil_SetSlotList(v.data(), int(v.size()));
    }
    // Slot 7 gives the folder "slot0007"; a null file names the folder itself.
    std::string SlotPath(int number, const char* file) {
        char name[20];
        std::snprintf(name, sizeof name, "slot%04d", number);
        return root + "/savedata/vitasave/" + name + (file ? std::string("/") + file : std::string());
    }
    // One frame of one step with these keys held.
    int Frame(std::initializer_list<int> keys) {
        // Keys are held for this one frame only; a key that should stay down must be passed again
        // in the next call.
        input.ClearKeys();
        for (int k : keys) input.Key(k, true);
        return SaveUtil_Update(1);
    }
    // The screen reads no buttons for its first ten steps.
    void Settle() {
        for (int i = 0; i < 10; ++i) ASSERT_EQ(Frame({}), 0);
        ASSERT_EQ(SaveMenu_State(), kSaveMenuList);
    }
    // A press and its release; the result of whichever frame ended the request.
    int Press(int key) {
        // The release frame is skipped when the press already ended the request, so its result is
        // handed back and not lost to another update.
        const int r = Frame({key});
        return r != 0 ? r : Frame({});
    }
    // Frames until the request ends (at most limit); frames counted in *used.
    int Finish(int limit, int* used = nullptr) {
        // The count starts at 1, so *used is the number of updates made. If the limit runs out the
        // answer is 0 and *used stays untouched.
        for (int i = 1; i <= limit; ++i)
            if (const int r = Frame({})) {
                if (used) *used = i;
                return r;
            }
        return 0;
    }
    // Sets the data length the screen checks files against.
    void KeepLength(int length) {
        std::vector<uint8_t> buffer(static_cast<size_t>(length));
        // This load names slot -1 and fails at once with -1. What matters is that the length
        // passed to it is remembered, and later checks of files use it.
        SaveUtil_StartLoad(0, buffer.data(), length, 0, 0, 0, -1);
        ASSERT_EQ(SaveUtil_Update(1), -1);
    }

    inputtest::FakeInput input;
    std::string root;
};

// ---- checksum trailer ----

TEST(SaveChecksum, TrailerWordsOverWordsAndRemainder) {
    struct Case {
        std::vector<uint8_t> body;
        uint32_t sum, complement;
    };
    // The first word is the sum of all 32-bit words, the second the sum of their complements, both
    // wrapping. In the last case 0xFFFFFFFF twice gives 0xFFFFFFFE, and the remainder 2 wraps it
    // to 0. The complements are 0, 0 and 0xFFFFFFFD, so the second word is not simply the
    // complement of the first, which would be 0xFFFFFFFF.
    const std::vector<Case> cases = {
        {{}, 0, 0},
        {{'a', 'b', 'c'}, 0x00616263u, 0xFF9E9D9Cu},  // remainder packed big-endian
        {{1, 0, 0, 0}, 1, 0xFFFFFFFEu},               // little-endian words
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2}, 0xFFFFFFFEu + 2, 0u + 0xFFFFFFFDu},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = c.body;
        // Room for the trailer's two words; the length passed on includes these eight bytes.
        image.resize(image.size() + 8);
        // Both start at 1 so that the empty body, which must give 0 and 0, proves the results are
        // set and not added to.
        uint32_t s = 1, k = 1;
        SaveData_Checksum(image.data(), image.size(), &s, &k);
        EXPECT_EQ(s, c.sum) << c.body.size();
        EXPECT_EQ(k, c.complement) << c.body.size();
        ASSERT_TRUE(SaveData_WriteTrailer(image.data(), image.size()));
        EXPECT_TRUE(SaveData_TrailerOk(image.data(), image.size()));
        // The writer of the fixtures agrees.
        std::vector<uint8_t> other = image;
        // Writing the trailer again with the fixtures' own code must change nothing, which ties
        // the files the other tests prepare to the format the utility uses.
        fixtures::PutSaveTrailer(other);
        EXPECT_EQ(other, image);
    }
    // One byte less than the trailer itself: both functions must refuse and not reach in front of
    // the buffer.
    uint8_t tiny[7] = {};
    EXPECT_FALSE(SaveData_WriteTrailer(tiny, sizeof tiny));
    EXPECT_FALSE(SaveData_TrailerOk(tiny, sizeof tiny));
}

TEST(SaveChecksum, AnyChangedByteOfTheGameImageIsDamage) {
    std::vector<uint8_t> image = fixtures::MakeSaveImage(kSaveImageLength, 3);
    ASSERT_TRUE(SaveData_TrailerOk(image.data(), image.size()));
    // The last three positions are the edges of the trailer: the final body byte, the first byte
    // of the sum and the last byte of the complement. Damage to the trailer counts just as damage
    // to the body does.
    for (size_t at : {size_t(0), size_t(1), size_t(409600), image.size() - 9, image.size() - 8, image.size() - 1}) {
        std::vector<uint8_t> bad = image;
        bad[at] ^= 0x10;
        EXPECT_FALSE(SaveData_TrailerOk(bad.data(), bad.size())) << at;
    }
}

// ---- load, save and delete ----

TEST_F(SaveFilesTest, LoadOfAFixedSlotReportsIntactDamagedAndMissing) {
    const std::vector<uint8_t> image = fixtures::MakeSaveImage(kSaveImageLength, 1);
    std::vector<uint8_t> damaged = image;
    damaged[1234] ^= 1;
    fixtures::WriteSlot(root, 1, {.image = image});
    fixtures::WriteSlot(root, 2, {.image = damaged});
    fixtures::WriteSlot(root, 3, {.image = std::vector<uint8_t>(image.begin(), image.end() - 4)});
    // A longer file: the buffer's length is read, and that is the image.
    std::vector<uint8_t> longer = image;
    // Sixteen bytes follow the image's own trailer. Only as many bytes as the buffer holds are
    // read, so the trailer is found where it belongs and the load succeeds.
    longer.insert(longer.end(), 16, 0xAB);
    fixtures::WriteSlot(root, 5, {.image = longer});
    struct Case {
        int slot, result;
    };
    // Result 2 is a good load, -32 a file that is damaged or four bytes short, and -1 a slot
    // without a file; slot 4 is left unwritten for that.
    for (const Case& c : {Case{1, 2}, Case{2, -32}, Case{3, -32}, Case{4, -1}, Case{5, 2}}) {
        std::vector<uint8_t> buffer(kSaveImageLength);
        // With a slot given there is no screen, and a single update both does the work and ends
        // the request.
        ASSERT_EQ(SaveUtil_StartLoad(0, buffer.data(), int(buffer.size()), 0, 0, 1, c.slot), 1);
        EXPECT_EQ(SaveUtil_Mode(), 1);
        EXPECT_EQ(SaveUtil_Update(1), c.result) << "slot " << c.slot;
        EXPECT_EQ(SaveUtil_Mode(), 0);
        // The buffer's contents are checked for good loads only; nothing is said here about what a
        // failed load leaves in it.
        if (c.result == 2) {
            EXPECT_EQ(buffer, image);
        }
    }
}

// A cancelled save answers -2 where a cancelled load or delete answers 1, so a caller has to read
// the result by the kind of request. The close takes the same three frames for each kind, counted
// from the one after the cancel key.
TEST_F(SaveFilesTest, CancelledScreenEndsTheRequestThreeFramesLater) {
    Slots({1, 2});
    std::vector<uint8_t> data(64);
    struct Case {
        const char* name;
        int result;
    };
    for (const Case& c : {Case{"load", 1}, Case{"save", -2}, Case{"delete", 1}}) {
        SCOPED_TRACE(c.name);
        const std::string kind = c.name;
        if (kind == "load") SaveUtil_StartLoad(0, data.data(), int(data.size()), 0, 0, 2, -1);
        if (kind == "save") SaveUtil_StartSave(0, data.data(), int(data.size()), 0, 0, 2, -1, 0);
        if (kind == "delete") SaveUtil_StartDelete();
        EXPECT_TRUE(SaveMenu_IsSlotScreenActive());
        Settle();
        EXPECT_EQ(Frame({kKeyCancel}), 0);
        EXPECT_EQ(SaveMenu_State(), kSaveMenuClosing);
        EXPECT_EQ(Frame({}), 0);
        EXPECT_EQ(Frame({}), 0);
        // Closing, it reads no more keys: the game's pad has them again.
        EXPECT_FALSE(SaveMenu_IsSlotScreenActive());
        EXPECT_EQ(Frame({}), c.result);
        EXPECT_FALSE(SaveMenu_IsSlotScreenActive());
        EXPECT_EQ(SaveUtil_Mode(), 0);
    }
    // Opening the save screen and backing out must not create the slot's folder.
    EXPECT_FALSE(std::filesystem::exists(SlotPath(1, nullptr)));
}

TEST_F(SaveFilesTest, SaveThroughTheScreenWritesTheSlotFolder) {
    Slots({7});
    std::vector<uint8_t> data = fixtures::MakeSaveImage(64, 9);
    data[0] ^= 0xFF;  // the trailer is the utility's to write
    const std::vector<uint8_t> picture = fixtures::MakeSlotPicture(160, 90, 1);
    SaveUtil_SetTexts("存档一", "第二章", "行一\r\n行二");
    SaveUtil_SetIcon(picture.data(), int(picture.size()));
    ASSERT_EQ(SaveUtil_StartSave(0, data.data(), int(data.size()), 0, 0, 2, -1, 0), 1);
    // The trailer is already right before the first update: StartSave writes it into the caller's
    // own buffer, whose last eight bytes are therefore overwritten. The changed first byte above
    // made the old trailer wrong, so this passes only if it was written anew.
    EXPECT_TRUE(SaveData_TrailerOk(data.data(), data.size()));
    Settle();
    // The first decide picks the row and opens the question, the second answers it; the files are
    // written after that.
    EXPECT_EQ(Press(kKeyDecide), 0);
    EXPECT_EQ(SaveMenu_State(), kSaveMenuConfirm);
    EXPECT_EQ(Press(kKeyDecide), 0);
    EXPECT_EQ(Finish(5), 2);

    EXPECT_EQ(ReadAll(SlotPath(7, "SAVEDATA.DAT")), Bytes(data));
    const std::string info = ReadAll(SlotPath(7, "info.txt"));
    // Title, subtitle and detail are fields of fixed size at 0, 128 and 256, and the date starts
    // at 1280. Its 16 characters and terminator bring the size to 1280 + 17 = 1297.
    ASSERT_EQ(info.size(), 1297u);
    EXPECT_EQ(std::string(info.c_str()), Ansi("存档一"));
    EXPECT_EQ(std::string(info.c_str() + 128), Ansi("第二章"));
    EXPECT_EQ(std::string(info.c_str() + 256), Ansi("行一\r\n行二"));
    // The length 17 is passed explicitly so that the terminator in the literal is compared too.
    EXPECT_EQ(info.substr(1280), std::string("2024/03/02 09:05\0", 17));
    EXPECT_EQ(ReadAll(SlotPath(7, "icon0.png")), Bytes(picture));
}

// The process dies at the n-th write or commit of the save's files.
std::atomic<int> g_killAt{0}, g_writes{0};
// Counts the writes and commits and ends the process at the chosen one. _exit runs no destructors
// and flushes nothing, which leaves the disk as a kill would. Returning true lets the others go
// ahead. The count starts at 1, so a g_killAt of 0 never matches.
bool DieAtTheChosenWrite(int64_t, size_t) {
    if (++g_writes == g_killAt) _exit(3);
    return true;
}

// A save through the screen killed at any step between its files leaves the
// slot whole: description, picture and data all of the previous save, or
// all of the new one.
TEST_F(SaveFilesTest, SaveKilledAtAnyStepLeavesAConsistentSlot) {
    Slots({7});
    // Brings a save up to the question and stops there, with nothing written yet. The decide that
    // follows is left to the caller, so that for the new save only the child process gives it.
    // Data is taken by reference because the request works on that buffer until it ends.
    auto save = [&](const char* title, const std::vector<uint8_t>& picture, std::vector<uint8_t>& data) {
        SaveUtil_SetTexts(title, "", "");
        SaveUtil_SetIcon(picture.data(), int(picture.size()));
        ASSERT_EQ(SaveUtil_StartSave(0, data.data(), int(data.size()), 0, 0, 2, -1, 0), 1);
        Settle();
        Press(kKeyDecide);
        ASSERT_EQ(SaveMenu_State(), kSaveMenuConfirm);
    };
    const std::vector<uint8_t> oldPicture = fixtures::MakeSlotPicture(16, 9, 1);
    const std::vector<uint8_t> newPicture = fixtures::MakeSlotPicture(16, 9, 2);
    std::vector<uint8_t> oldData = fixtures::MakeSaveImage(64, 1), newData = fixtures::MakeSaveImage(64, 2);
    // The slot first gets a complete old save, so that there is something to fall back to.
    save("old", oldPicture, oldData);
    Press(kKeyDecide);
    ASSERT_EQ(Finish(5), 2);
    bool completed = false;
    // Each round kills one step later than the last. Once the step lies beyond the last write, the
    // child finishes by itself and the loop ends; the limit of 40 only keeps a failure from
    // looping on.
    for (int step = 1; step < 40 && !completed; ++step) {
        save("new", newPicture, newData);
        // The child inherits the request waiting at its question and does the writing. Hook and
        // counter are changed in its copy of memory alone, so each round counts from 0 again and
        // the parent is never killed.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_killAt = step;
            plat::SetWriteFailureHook(DieAtTheChosenWrite);
            Press(kKeyDecide);
            // Three exit codes tell the rounds apart: 3 for a kill by the hook, 0 for a save that
            // completed with result 2, and 1 for a save that ended otherwise, which fails the
            // test.
            _exit(Finish(5) == 2 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 1) << "kill at " << step;
        completed = WEXITSTATUS(status) == 0;
        // This process's own request is left unanswered: cancelled.
        for (int i = 0; i < 64 && SaveUtil_Mode() != 0; ++i) Frame({kKeyCancel}), Frame({});
        // The child changed the folders without this process knowing, so cached directory listings
        // must be dropped before the slot is looked at again.
        plat::InvalidateDirectoryCache();
        const std::string info = ReadAll(SlotPath(7, "info.txt"));
        // The title decides which save the slot claims to be, and picture and data must then
        // belong to the same one.
        const bool isNew = std::string(info.c_str()) == "new";
        EXPECT_EQ(std::string(info.c_str()), isNew ? "new" : "old") << "kill at " << step;
        EXPECT_EQ(ReadAll(SlotPath(7, "icon0.png")), Bytes(isNew ? newPicture : oldPicture)) << "kill at " << step;
        EXPECT_EQ(ReadAll(SlotPath(7, "SAVEDATA.DAT")), Bytes(isNew ? newData : oldData)) << "kill at " << step;
        // Stricter than a whole slot alone: after a kill at any counted step the old save must
        // still stand, and the new one may appear only when the child ran to its end.
        EXPECT_EQ(isNew, completed) << "kill at " << step;
    }
    EXPECT_TRUE(completed);
    // Nothing a cut-off save left shows as a slot.
    int count = 0;
    // Room for eight, so that a staging folder wrongly taken for a slot would raise the count
    // above 1.
    std::vector<SaveListRecord> list(8);
    SaveUtil_StartList(list.data(), int(list.size()), &count);
    EXPECT_EQ(SaveUtil_Update(1), 1);
    EXPECT_EQ(count, 1);
}

// SetUp clears the picture, so the save has to fall back to savefile/icon0.png below the root, and
// the slot must receive an exact copy of it.
TEST_F(SaveFilesTest, SaveWithoutAPictureCopiesTheDefaultOne) {
    std::filesystem::create_directories(root + "/savefile");
    const std::vector<uint8_t> fallback = fixtures::MakeSlotPicture(16, 9, 4);
    std::ofstream(root + "/savefile/icon0.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(fallback.data()), std::streamsize(fallback.size()));
    Slots({3});
    std::vector<uint8_t> data(40, 0x5A);
    SaveUtil_StartSave(0, data.data(), int(data.size()), 0, 0, 2, -1, 0);
    Settle();
    Press(kKeyDecide);
    Press(kKeyDecide);
    EXPECT_EQ(Finish(5), 2);
    EXPECT_EQ(ReadAll(SlotPath(3, "icon0.png")), Bytes(fallback));
}

TEST_F(SaveFilesTest, UnwritableDataFileFailsTheSave) {
    // The slot's data file is a folder: nothing can replace it.
    std::filesystem::create_directories(SlotPath(2, "SAVEDATA.DAT"));
    std::vector<uint8_t> data(32, 1);
    // A save straight into slot 2, without the screen; the one update that follows must report the
    // failed write.
    SaveUtil_StartSave(0, data.data(), int(data.size()), 0, 0, 1, 2, 0);
    EXPECT_EQ(SaveUtil_Update(1), kSaveResultWriteFailed);
    // Without files: nothing is written and the poll answers 1.
    SaveUtil_StartSaveNoFiles(0, data.data(), int(data.size()), "slot0009");
    EXPECT_EQ(SaveUtil_Update(1), 1);
    EXPECT_FALSE(std::filesystem::exists(SlotPath(9, nullptr)));
}

TEST_F(SaveFilesTest, FailedWriteThroughTheScreenIsNotACancel) {
    std::vector<uint8_t> data(32, 1);
    // Each case sets up one obstacle, or none, and names the last key pressed. A failed write and
    // a cancel must answer differently, or a caller would take a lost save for a decision of the
    // player.
    struct Case {
        const char* what;
        bool blocked, disabled;
        int key;
        int result;
    } const cases[] = {
        // A file where the slot folders belong: nothing below it can be made
        // (permissions would not stop a test run as root).
        {"slot folders cannot be made", true, false, kKeyDecide, kSaveResultWriteFailed},
        {"writer refuses", false, true, kKeyDecide, kSaveResultWriteFailed},
        {"cancelled", false, false, kKeyCancel, -2},
    };
    const std::string slots = root + "/savedata/vitasave";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(slots);
        std::filesystem::create_directories(root + "/savedata");
        // The stream is a temporary, so the file is closed and on disk by the end of the
        // statement.
        if (c.blocked) std::ofstream(slots) << "x";
        // Folders were removed and made behind the file layer's back; stale listings would hide
        // the change from the save.
        plat::InvalidateDirectoryCache();
        SaveFile_SetDisabled(c.disabled);
        Slots({4});
        SaveUtil_StartSave(0, data.data(), int(data.size()), 0, 0, 2, -1, 0);
        Settle();
        // The decide cases need two presses, one for the row and one for the question. The cancel
        // case leaves from the list with a single press.
        if (c.key == kKeyDecide) Press(kKeyDecide);
        Press(c.key);
        EXPECT_EQ(Finish(5), c.result);
        // Switched back on inside the loop, so that the next case starts with a working writer.
        SaveFile_SetDisabled(false);
        EXPECT_FALSE(std::filesystem::exists(SlotPath(4, "SAVEDATA.DAT")));
    }
    std::filesystem::remove_all(slots);
}

// A damaged slot (a changed byte, the wrong size) shows the damaged-file
// notice and stays; a sound one goes after the question.
TEST_F(SaveFilesTest, DeleteTakesSoundSlotsAfterTheQuestionAndNotDamagedOnes) {
    // Sets the expected length to 96. Slot 2 then has a sound trailer but only 40 bytes, so it is
    // refused for its size alone.
    KeepLength(96);
    std::vector<uint8_t> damaged = fixtures::MakeSaveImage(96, 3);
    damaged[20] ^= 8;
    fixtures::WriteSlot(root, 1, {.title = "bad", .image = damaged});
    fixtures::WriteSlot(root, 2, {.title = "short", .image = fixtures::MakeSaveImage(40, 2)});
    fixtures::WriteSlot(root, 3, {.title = "good", .image = fixtures::MakeSaveImage(96, 3)});
    for (int slot : {1, 2, 3}) {
        SCOPED_TRACE(slot);
        const bool sound = slot == 3;
        Slots({slot});
        SaveUtil_StartDelete();
        Settle();
        Press(kKeyDecide);
        // The question opens for damaged slots too; the file is checked only once it is answered.
        EXPECT_EQ(SaveMenu_State(), kSaveMenuConfirm);
        Press(kKeyDecide);
        if (!sound) {
            EXPECT_EQ(SaveMenu_State(), kSaveMenuDamaged);
            Press(kKeyDecide);  // the notice closes onto the list
            EXPECT_EQ(SaveMenu_State(), kSaveMenuList);
            Press(kKeyCancel);
        }
        // After the notice the request is still open and the cancel ends it with 1, while the
        // sound slot ends with 2. The data file must still exist in the first case and be gone in
        // the second.
        EXPECT_EQ(Finish(5), sound ? 2 : 1);
        EXPECT_EQ(std::filesystem::exists(SlotPath(slot, "SAVEDATA.DAT")), !sound);
    }
}

TEST_F(SaveFilesTest, LoadStartsOnTheNewestSaveAndReadsIt) {
    const std::vector<uint8_t> older = fixtures::MakeSaveImage(96, 1), newer = fixtures::MakeSaveImage(96, 2);
    fixtures::WriteSlot(root, 1, {.title = "old", .image = older});
    fixtures::WriteSlot(root, 2, {.title = "new", .image = newer});
    const auto now = std::filesystem::file_time_type::clock::now();
    // The time of info.txt tells which save is newest, so the times are set by hand; files written
    // moments apart might otherwise not differ. Slot 3 stays empty and must not be chosen.
    std::filesystem::last_write_time(SlotPath(1, "info.txt"), now - std::chrono::hours(2));
    std::filesystem::last_write_time(SlotPath(2, "info.txt"), now - std::chrono::hours(1));
    Slots({1, 2, 3});
    std::vector<uint8_t> buffer(96);
    SaveUtil_StartLoad(0, buffer.data(), int(buffer.size()), 0, 0, 2, -1);
    // The cursor is in place right after the start, before any update. It counts rows from 0, so 1
    // is slot 2.
    EXPECT_EQ(SaveMenu_Cursor(), 1);
    Settle();
    EXPECT_STREQ(SaveMenu_Row(1).title, "new");
    Press(kKeyDecide);
    EXPECT_EQ(SaveMenu_State(), kSaveMenuConfirm);
    Press(kKeyDecide);
    EXPECT_EQ(Finish(5), 2);
    EXPECT_EQ(buffer, newer);
}

TEST_F(SaveFilesTest, DamagedSlotShowsTheNoticeAndCannotBeLoaded) {
    std::vector<uint8_t> image = fixtures::MakeSaveImage(96, 5);
    image[10] ^= 4;
    fixtures::WriteSlot(root, 1, {.title = "bad", .image = image});
    Slots({1});
    std::vector<uint8_t> buffer(96);
    SaveUtil_StartLoad(0, buffer.data(), int(buffer.size()), 0, 0, 2, -1);
    Settle();
    Press(kKeyDecide);
    // The damage is noticed when the question is answered, and the request goes on: the update
    // still gives 0 and the notice is shown in place of a result.
    EXPECT_EQ(Press(kKeyDecide), 0);
    EXPECT_EQ(SaveMenu_State(), kSaveMenuDamaged);
    Press(kKeyDecide);
    EXPECT_EQ(SaveMenu_State(), kSaveMenuList);
    Press(kKeyCancel);
    // After a damaged slot the load ends as a cancel does, with 1 and not with the -32 of a load
    // without the screen.
    EXPECT_EQ(Finish(5), 1);
}

TEST_F(SaveFilesTest, EmptySlotTakesNeitherDecideNorDetailWhenLoading) {
    Slots({5});
    std::vector<uint8_t> buffer(96);
    SaveUtil_StartLoad(0, buffer.data(), int(buffer.size()), 0, 0, 2, -1);
    Settle();
    // Flag 0 marks a row whose slot holds no save. Such a row can still be chosen when saving, but
    // a load has nothing to show or read there.
    EXPECT_EQ(SaveMenu_Row(0).flag, 0);
    Press(kKeyDetail);
    EXPECT_EQ(SaveMenu_State(), kSaveMenuList);
    Press(kKeyDecide);
    EXPECT_EQ(SaveMenu_State(), kSaveMenuList);
    Press(kKeyCancel);
    EXPECT_EQ(Finish(5), 1);
}

TEST_F(SaveFilesTest, DetailViewOpensOnASaveAndClosesOnCancel) {
    fixtures::WriteSlot(root, 4, {.title = "t", .detail = "a\nb", .image = fixtures::MakeSaveImage(96, 1)});
    Slots({4});
    std::vector<uint8_t> buffer(96);
    SaveUtil_StartLoad(0, buffer.data(), int(buffer.size()), 0, 0, 2, -1);
    Settle();
    Press(kKeyDetail);
    EXPECT_EQ(SaveMenu_State(), kSaveMenuDetail);
    // Decide is ignored in the detail view, so a load cannot be started from it. Cancel goes back
    // one level, to the list, and a second cancel is needed to close the screen.
    Press(kKeyDecide);
    EXPECT_EQ(SaveMenu_State(), kSaveMenuDetail);
    Press(kKeyCancel);
    EXPECT_EQ(SaveMenu_State(), kSaveMenuList);
    Press(kKeyCancel);
    EXPECT_EQ(Finish(5), 1);
}

TEST_F(SaveFilesTest, NoSlotsClosesAsCancelled) {
    // An empty list is given as a null pointer with count 0, and the screen has to close by itself
    // without any key.
    SaveUtil_SetSlotList(nullptr, 0);
    std::vector<uint8_t> buffer(96);
    SaveUtil_StartLoad(0, buffer.data(), int(buffer.size()), 0, 0, 2, -1);
    int frames = 0;
    EXPECT_EQ(Finish(10, &frames), 1);
    // Frame 1 starts the list, frame 2 finds it empty, three frames later it closes.
    EXPECT_EQ(frames, 5);
}

TEST_F(SaveFilesTest, DeleteRemovesTheChosenSlotFolder) {
    KeepLength(96);
    fixtures::WriteSlot(root, 6, {.title = "gone", .image = fixtures::MakeSaveImage(96, 6),
                                  .picture = fixtures::MakeSlotPicture(8, 8, 1)});
    fixtures::WriteSlot(root, 8, {.title = "kept", .image = fixtures::MakeSaveImage(96, 8)});
    const auto now = std::filesystem::file_time_type::clock::now();
    // Slot 8 is made an hour older so that the cursor starts on slot 6, in row 0, and the two
    // decides below delete that one.
    std::filesystem::last_write_time(SlotPath(8, "info.txt"), now - std::chrono::hours(1));
    Slots({6, 8});
    SaveUtil_StartDelete();
    Settle();
    EXPECT_EQ(SaveMenu_Cursor(), 0);
    Press(kKeyDecide);
    Press(kKeyDecide);
    EXPECT_EQ(Finish(5), 2);
    // The whole folder must go, with description and picture, and not the data file alone.
    EXPECT_FALSE(std::filesystem::exists(SlotPath(6, nullptr)));
    EXPECT_TRUE(std::filesystem::exists(SlotPath(8, "SAVEDATA.DAT")));
    // A fixed slot is deleted without the screen; a number outside 0..255 names no slot.
    SaveUtil_StartDeleteSlot(8);
    // Result 2 means the slot was deleted; the number out of range below answers 1, as a cancel
    // does.
    EXPECT_EQ(SaveUtil_Update(1), 2);
    EXPECT_FALSE(std::filesystem::exists(SlotPath(8, nullptr)));
    SaveUtil_StartDeleteSlot(256);
    EXPECT_EQ(SaveUtil_Update(1), 1);
}

TEST_F(SaveFilesTest, ListNamesTheSlotFoldersUpToTheCapacity) {
    fixtures::WriteSlot(root, 1, {.image = fixtures::MakeSaveImage(16, 1)});
    // This slot has a folder but no data file. It is still listed, with a year of 0 in place of a
    // time.
    fixtures::WriteSlot(root, 2, {.info = false});
    std::filesystem::create_directories(root + "/savedata/vitasave/.hidden");
    SaveListRecord records[4];
    int count = -1;
    // Two slot folders exist but only one record fits: the count must stay at the capacity and not
    // tell how many there are.
    SaveUtil_StartList(records, 1, &count);
    EXPECT_EQ(SaveUtil_Update(1), 1);
    EXPECT_EQ(count, 1);
    SaveUtil_StartList(records, 4, &count);
    EXPECT_EQ(SaveUtil_Update(1), 1);
    // The folder whose name starts with a dot is left out; otherwise there would be three.
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(records[0].name, "slot0001");
    EXPECT_GE(records[0].written.year, 2000);
    EXPECT_STREQ(records[1].name, "slot0002");
    EXPECT_EQ(records[1].written.year, 0);  // no data file
}

TEST_F(SaveFilesTest, VerifyAcceptsOnlyTheRightLengthWithAGoodTrailer) {
    KeepLength(96);
    std::vector<uint8_t> bad = fixtures::MakeSaveImage(96, 2);
    // Byte 95 is the last of the trailer, so here the body is sound and the stored checksum is
    // not.
    bad[95] ^= 1;
    fixtures::WriteSlot(root, 1, {.image = fixtures::MakeSaveImage(96, 1)});
    fixtures::WriteSlot(root, 2, {.image = bad});
    fixtures::WriteSlot(root, 3, {.image = fixtures::MakeSaveImage(100, 3)});
    // SaveData_Verify takes a row and not a slot number: row 0 is slot 1. Row 2 has a good trailer
    // but 100 bytes in place of 96, row 3 is a slot without files, and row 4 lies behind the end
    // of the list.
    Slots({1, 2, 3, 4});
    EXPECT_EQ(SaveData_Verify(0), 1);
    EXPECT_EQ(SaveData_Verify(1), 0);
    EXPECT_EQ(SaveData_Verify(2), 0);
    EXPECT_EQ(SaveData_Verify(3), 0);
    EXPECT_EQ(SaveData_Verify(4), 0);
    // Before any load or save has given a length, files are checked against
    // the game's image length (a delete would otherwise refuse every slot).
    KeepLength(0);
    // With the remembered length at 0 the expectation turns round: the full-size image in row 3
    // now passes, and the 96 bytes in row 0, good a moment ago, are refused.
    fixtures::WriteSlot(root, 4, {.image = fixtures::MakeSaveImage(kSaveImageLength, 4)});
    EXPECT_EQ(SaveData_Verify(0), 0);
    EXPECT_EQ(SaveData_Verify(3), 1);
}

// ---- the list ----

TEST_F(SaveFilesTest, NewestSlotFarDownIsScrolledIntoView) {
    const auto now = std::filesystem::file_time_type::clock::now();
    for (int n = 0; n < 7; ++n) {
        // Slot 6 is one hour old and the others 10 to 15 hours, so the newest save stands in the
        // last row.
        fixtures::WriteSlot(root, n, {.title = "s"});
        std::filesystem::last_write_time(SlotPath(n, "info.txt"), now - std::chrono::hours(n == 6 ? 1 : 10 + n));
    }
    Slots({0, 1, 2, 3, 4, 5, 6});
    std::vector<uint8_t> buffer(96);
    SaveUtil_StartLoad(0, buffer.data(), int(buffer.size()), 0, 0, 2, -1);
    EXPECT_EQ(SaveMenu_Cursor(), 6);
    Frame({});  // the start; the list state begins on the next step
    EXPECT_EQ(SaveMenu_Scroll(), 0);
    Frame({});
    // Five rows fit on the screen: to show row 6 at the bottom the list scrolls to 6 - 4 = 2.
    EXPECT_EQ(SaveMenu_Scroll(), 2);
    // SaveMenu_Row counts from the first visible row, so 4 here is row 2 + 4 = 6 of the list.
    EXPECT_STREQ(SaveMenu_Row(4).name, "slot0006");
}

TEST_F(SaveFilesTest, HeldStickMovesAtOnceThenAfterThirtyThenEveryEight) {
    std::vector<int32_t> many(20);
    for (int i = 0; i < 20; ++i) many[size_t(i)] = i;
    SaveUtil_SetSlotList(many.data(), 20);
    std::vector<uint8_t> buffer(96);
    SaveUtil_StartLoad(0, buffer.data(), int(buffer.size()), 0, 0, 2, -1);
    Settle();
    std::vector<int> moves;
    int last = SaveMenu_Cursor();
    // Records the steps at which the cursor moved while the key stayed down without a break. The
    // next move after 55 would come at step 63, outside these 60.
    for (int step = 1; step <= 60; ++step) {
        Frame({kKeyDown});
        if (SaveMenu_Cursor() != last) moves.push_back(step);
        last = SaveMenu_Cursor();
    }
    EXPECT_EQ(moves, (std::vector<int>{1, 31, 39, 47, 55}));
    // Five moves put the cursor on row 5, one more than the five visible rows reach, so the list
    // has scrolled by one.
    EXPECT_EQ(SaveMenu_Scroll(), 1);
    // Up presses move one each; the list stops at its ends.
    for (int i = 0; i < 8; ++i) Press(kKeyUp), Frame({});
    EXPECT_EQ(SaveMenu_Cursor(), 0);
    // The request has to end before another list is set and a new load is started.
    Press(kKeyCancel);
    Finish(5);

    Slots({1, 2, 3});
    SaveUtil_StartLoad(0, buffer.data(), int(buffer.size()), 0, 0, 2, -1);
    Settle();
    // In 80 steps the repeat fires at 1, 31, 39 and so on up to 79, eight times in all. Three rows
    // allow two moves, so the cursor has to stop at row 2 and not wrap round.
    for (int step = 0; step < 80; ++step) Frame({kKeyDown});
    EXPECT_EQ(SaveMenu_Cursor(), 2);
}

TEST_F(SaveFilesTest, RowsReadTextsAndPicturesAndReleaseThemOnClose) {
    fixtures::WriteSlot(root, 1, {.title = "with", .date = "2024/01/01 10:00", .picture = fixtures::MakeSlotPicture(160, 90, 2)});
    fixtures::WriteSlot(root, 2, {.title = "without"});
    // A damaged picture and an over-long info.txt still make a readable slot.
    fixtures::WriteSlot(root, 3, {.title = "broken", .picture = {0x89, 'P', 'N', 'G', 1, 2, 3}});
    // Appended behind the regular fields, so the texts in front of it must still be read.
    std::ofstream(SlotPath(3, "info.txt"), std::ios::app) << std::string(5000, 'x');
    Slots({1, 2, 3, 4});
    std::vector<uint8_t> buffer(96);
    SaveUtil_StartLoad(0, buffer.data(), int(buffer.size()), 0, 0, 2, -1);
    Frame({});
    const SlotInfo& a = SaveMenu_Row(0);
    EXPECT_EQ(a.flag, 1);
    EXPECT_STREQ(a.date, "2024/01/01 10:00");
    ASSERT_GE(a.picture, 0);
    // The texture is registered under the name of the slot's folder, which is also how the end of
    // the test checks that it is gone.
    EXPECT_EQ(TexMgr().FindByName("slot0001"), a.picture);
    // The picture lies in a texture with sides that are powers of two: 160 by 90 goes into 256 by
    // 128, and these are the parts of it the picture covers.
    EXPECT_FLOAT_EQ(a.pictureU, 160.0f / 256.0f);
    EXPECT_FLOAT_EQ(a.pictureV, 90.0f / 128.0f);
    EXPECT_EQ(SaveMenu_Row(1).flag, 1);
    EXPECT_EQ(SaveMenu_Row(1).picture, -1);
    // A picture that cannot be decoded costs the row only its picture: flag and title stay, and -1
    // stands for no texture, as in the row that never had one.
    EXPECT_EQ(SaveMenu_Row(2).flag, 1);
    EXPECT_STREQ(SaveMenu_Row(2).title, "broken");
    EXPECT_EQ(SaveMenu_Row(2).picture, -1);
    EXPECT_EQ(SaveMenu_Row(3).flag, 0);
    EXPECT_STREQ(SaveMenu_Row(3).name, "slot0004");
    // Lets the screen pass the first ten steps, in which it would ignore the cancel key.
    for (int i = 0; i < 12; ++i) Frame({});
    Press(kKeyCancel);
    EXPECT_EQ(Finish(5), 1);
    EXPECT_LT(TexMgr().FindByName("slot0001"), 0);
}

// ---- system memory and the writer ----

TEST_F(SaveFilesTest, SystemMemoryRoundTripsAndDamageGivesZeros) {
    const std::string path = root + "/savedata/_smemory.dat";
    const uint8_t marks[4] = {1, 2, 3, 4};
    // The result is the number of bytes taken. A write over the end is cut, so four bytes at size
    // - 2 give 2, and an offset at the end or below 0 gives 0.
    EXPECT_EQ(WriteSystemMemory(marks, 4, 100), 4);
    EXPECT_EQ(WriteSystemMemory(marks, 4, kSystemMemorySize - 2), 2);  // cut at the end
    EXPECT_EQ(WriteSystemMemory(marks, 4, kSystemMemorySize), 0);
    EXPECT_EQ(WriteSystemMemory(marks, 4, -1), 0);
    ASSERT_EQ(SaveSystemMemory(), 1);
    const std::string file = ReadAll(path);
    ASSERT_EQ(file.size(), size_t(kSystemMemorySize) + 4);
    const auto* p = reinterpret_cast<const uint8_t*>(file.data());
    // The hash follows the block as four bytes, lowest first; it is put together by hand here, so
    // that the layout in the file is tested and not just a round trip.
    const uint32_t stored = uint32_t(p[kSystemMemorySize]) | uint32_t(p[kSystemMemorySize + 1]) << 8 |
                            uint32_t(p[kSystemMemorySize + 2]) << 16 | uint32_t(p[kSystemMemorySize + 3]) << 24;
    EXPECT_EQ(stored, SystemMemoryHash(p, kSystemMemorySize));
    uint8_t back[4] = {};
    EXPECT_EQ(ReadSystemMemory(back, 4, 100), 4);  // loaded again from the file
    EXPECT_EQ(std::memcmp(back, marks, 4), 0);

    struct Damage {
        const char* name;
        std::string bytes;
    };
    std::string flipped = file;
    // Byte 100 holds the first mark. Without the check of the hash, the read below would return a
    // changed mark and not zeros.
    flipped[100] ^= 0x40;
    plat::AlertSink alerts;
    for (const Damage& d : {Damage{"changed byte", flipped}, Damage{"short", file.substr(0, file.size() - 1)},
                            Damage{"missing", ""}}) {
        SCOPED_TRACE(d.name);
        std::filesystem::remove(path);
        if (!d.bytes.empty()) std::ofstream(path, std::ios::binary) << d.bytes;
        ASSERT_EQ(SaveSystemMemory(), 1);  // unloads: the next read loads the file written
        // The save just made has written a sound file, so the damaged one has to be put in its
        // place again before the read.
        std::filesystem::remove(path);
        if (!d.bytes.empty()) std::ofstream(path, std::ios::binary) << d.bytes;
        alerts.Clear();
        testsupport::Captured captured;
        // Filled with nines, so that zeros afterwards can only have come from the read.
        uint8_t got[4] = {9, 9, 9, 9};
        EXPECT_EQ(ReadSystemMemory(got, 4, 100), 4);
        EXPECT_EQ(got[0] | got[1] | got[2] | got[3], 0);
        // A zeroed block, never an error: a damaged file gets one line of the
        // log, naming it; a missing one not even that.
        const std::string said = captured.Take();
        EXPECT_TRUE(alerts.Files().empty());
        EXPECT_EQ(alerts.Count(), 0u);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), d.bytes.empty() ? 0 : 1);
        if (!d.bytes.empty()) {
            EXPECT_NE(said.find(path), std::string::npos);
        }
        // The next save writes a sound file over it, which loads without a word.
        ASSERT_EQ(SaveSystemMemory(), 1);
        // Capture begins again after the first read's output was taken, so that this comparison
        // concerns the second read alone.
        captured.Start();
        EXPECT_EQ(ReadSystemMemory(got, 4, 100), 4);
        EXPECT_EQ(captured.Take(), "");
        const std::string sound = ReadAll(path);
        ASSERT_EQ(sound.size(), size_t(kSystemMemorySize) + 4);
        const auto* q = reinterpret_cast<const uint8_t*>(sound.data());
        EXPECT_EQ(ReadU32LE(q + kSystemMemorySize), SystemMemoryHash(q, kSystemMemorySize));
    }
}

TEST_F(SaveFilesTest, SystemMemoryThatCannotBeWrittenFailsAndKeepsTheOldFile) {
    const std::string path = root + "/savedata/_smemory.dat";
    ASSERT_EQ(SaveSystemMemory(), 1);
    const std::string before = ReadAll(path);
    const uint8_t marks[4] = {1, 2, 3, 4};
    // Changes the block in memory, so that a save which did reach the file would make it differ
    // from the copy read before.
    ASSERT_EQ(WriteSystemMemory(marks, 4, 0), 4);
    // The disk fills up half-way through the file.
    plat::SetWriteFailureHook([](int64_t written, size_t size) { return written + int64_t(size) <= 1000; });
    EXPECT_EQ(SaveSystemMemory(), 0);
    // The hook applies to writes of the whole process and must come off before anything else
    // writes.
    plat::SetWriteFailureHook(nullptr);
    EXPECT_EQ(ReadAll(path), before);
    // One entry is left in the folder, the old file: the failed save has to remove its own
    // temporary.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/savedata"), {}), 1);  // no temporary stays
}

// An interrupted save leaves its temporary beside the target; the start-up
// and the next save into that folder take away those of dead writers only.
TEST_F(SaveFilesTest, TemporariesOfInterruptedWritesGoAtStartAndBeforeASave) {
    const std::string slot = SlotPath(3, nullptr);
    std::filesystem::create_directories(slot);
    // A writer killed before it could finish: its temporary stays.
    auto interrupted = [](const std::string& target) {
        // The target is opened and written in a child process, so that the name of the temporary
        // carries a process number that is no longer in use afterwards.
        const pid_t child = fork();
        if (child == 0) {
            plat::AtomicFile f;
            if (f.Open(target)) f.Write("partial", 7);
            _exit(0);  // no commit, no clean-up: as killed
        }
        int status = 0;
        // Waiting also reaps the child. Until then its number would still count as a live process,
        // and its temporary would rightly be left alone.
        waitpid(child, &status, 0);
        return child;
    };
    const pid_t dead = interrupted(slot + "/SAVEDATA.DAT");
    interrupted(root + "/savedata/_smemory.dat");
    auto names = [](const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    ASSERT_EQ(names(slot).size(), 1u);
    // rfind with position 0 tests for a beginning: the name is the target's, then the writer's
    // process number, then a part not checked here.
    EXPECT_EQ(names(slot)[0].rfind("SAVEDATA.DAT." + std::to_string(dead) + ".", 0), 0u) << names(slot)[0];
    // Temporaries of this process and of other live ones, and files that
    // only look alike, stay.
    const std::string mine = "SAVEDATA.DAT." + std::to_string(getpid()) + ".7.tmp";
    const std::string parent = "SAVEDATA.DAT." + std::to_string(getppid()) + ".1.tmp";
    // Besides the two live writers these have no process number, one that is not a number, no
    // target name, or the number 0, and one is an ordinary file. None may be deleted.
    const std::vector<std::string> kept = {mine, parent, "SAVEDATA.DAT.tmp", "SAVEDATA.DAT.12x.0.tmp", ".1.0.tmp",
                                           "SAVEDATA.DAT.0.0.tmp", "notes.txt"};
    for (const std::string& n : kept) std::ofstream(slot + "/" + n) << "x";
    // The name fits and its writer is dead, but it is a folder, so the clean-up must leave it.
    const std::string folder = "icon0.png." + std::to_string(dead) + ".3.tmp";  // a folder, not a file
    std::filesystem::create_directory(slot + "/" + folder);

    // The start-up: a new save root.
    SaveUtil_SetRoot((root + "/elsewhere").c_str());
    // Going to another root and back makes this root a new one again, which sets off the clean-up
    // at start.
    SaveUtil_SetRoot(root.c_str());
    // What stays is the kept files and the folder; the temporary of the dead writer is gone.
    EXPECT_EQ(names(slot).size(), kept.size() + 1);
    EXPECT_EQ(names(root + "/savedata"), std::vector<std::string>{"vitasave"});

    // A save into the slot takes away what a writer killed since left there.
    interrupted(slot + "/SAVEDATA.DAT");
    // Two more than the kept files: the folder and the temporary just left behind.
    EXPECT_EQ(names(slot).size(), kept.size() + 2);
    std::vector<uint8_t> data(32, 1);
    SaveUtil_StartSave(0, data.data(), int(data.size()), 0, 0, 1, 3, 0);
    EXPECT_EQ(SaveUtil_Update(1), 2);
    std::vector<std::string> expected = kept;
    expected.push_back("SAVEDATA.DAT");
    expected.push_back(folder);
    std::sort(expected.begin(), expected.end());
    // The new data file has come and the dead writer's temporary is gone, without a change of root
    // this time; the comparison of whole lists also shows that the save left no temporary of its
    // own.
    EXPECT_EQ(names(slot), expected);
}

// A save killed before it swapped its staging folder in leaves that whole
// folder (hidden from the slot list); the start-up takes it away, the slot
// stays as it was.
TEST_F(SaveFilesTest, StagingFolderOfAKilledSaveGoesAtStart) {
    std::vector<uint8_t> old(24, 7);
    SaveUtil_StartSave(0, old.data(), int(old.size()), 0, 0, 1, 1, 0);
    ASSERT_EQ(SaveUtil_Update(1), 2);
    const pid_t child = fork();
    if (child == 0) {
        // Killed while the new data file is being written.
        plat::SetWriteFailureHook([](int64_t, size_t size) -> bool {
            // The data file is known by its length: 777 bytes were chosen so that no other write
            // is taken for it. Code 0 tells the parent that this point was reached.
            if (size == 777) _exit(0);
            return true;
        });
        Slots({1});
        std::vector<uint8_t> data(777, 9);
        SaveUtil_StartSave(0, data.data(), int(data.size()), 0, 0, 2, -1, 0);
        for (int i = 0; i < 10; ++i) Frame({});
        Press(kKeyDecide);
        Press(kKeyDecide);
        Finish(5);
        // Reached only if no such write came. The child must leave in any case, or it would go on
        // running the parent's tests.
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child never wrote the new data";
    const std::string stage = root + "/savedata/vitasave/.slot0001.new";
    ASSERT_TRUE(std::filesystem::is_directory(stage));
    // The description was already in the staging folder when the data was about to be written, so
    // the kill came in the middle of the save and not before it.
    EXPECT_TRUE(std::filesystem::exists(stage + "/info.txt"));

    SaveUtil_SetRoot((root + "/elsewhere").c_str());
    SaveUtil_SetRoot(root.c_str());
    EXPECT_FALSE(std::filesystem::exists(stage));
    // The slot's own folder was never touched by the killed save, and the clean-up must not touch
    // it either.
    EXPECT_EQ(ReadAll(SlotPath(1, "SAVEDATA.DAT")), Bytes(old));
    // Folders that only look alike stay.
    for (const char* keep : {"slot0002.new", ".new", ".slot0003.old"})
        std::filesystem::create_directories(root + "/savedata/vitasave/" + keep);
    SaveUtil_SetRoot((root + "/elsewhere").c_str());
    SaveUtil_SetRoot(root.c_str());
    // One lacks the leading dot, one has no slot name between dot and ending, and one ends
    // differently.
    for (const char* keep : {"slot0002.new", ".new", ".slot0003.old"})
        EXPECT_TRUE(std::filesystem::is_directory(root + "/savedata/vitasave/" + keep)) << keep;
}

TEST_F(SaveFilesTest, SystemMemoryFileGoesBelowTheKernelDataRoot) {
    auto kernel = std::make_unique<C3DKV2>();
    const std::string data = root + "/data";
    // Once a kernel is set, its data root decides where system memory goes, and the save root used
    // by the other tests must receive nothing.
    kernel->roots.SetRoot4(data.c_str());
    C3DKV2* const previous = g_kernel;
    g_kernel = kernel.get();
    EXPECT_EQ(SaveSystemMemory(), 1);
    // The old kernel is put back before this one is destroyed at the end of the test. The check
    // above is an EXPECT, which does not leave the function, so this line runs even if the save
    // fails.
    g_kernel = previous;
    EXPECT_EQ(std::filesystem::file_size(data + "/savedata/_smemory.dat"), size_t(kSystemMemorySize) + 4);
    EXPECT_FALSE(std::filesystem::exists(root + "/savedata/_smemory.dat"));
}

TEST_F(SaveFilesTest, FileWriterModesAndFailures) {
    const std::string target = root + "/a/b/c.bin";
    // Neither a nor a/b exists yet; the writer has to make the folders on the way to the file.
    EXPECT_EQ(SaveFileWrite(target.c_str(), "one", 3, "wb", nullptr), 0);
    // "Ab" appends to what is there, while "wb" further down replaces the whole file.
    EXPECT_EQ(WriteFileNow(target.c_str(), "two", 3, "Ab"), 0);
    EXPECT_EQ(ReadAll(target), "onetwo");
    EXPECT_EQ(WriteFileNow(target.c_str(), "new", 3, "wb"), 0);
    EXPECT_EQ(ReadAll(target), "new");
    // A folder that cannot be made: a file stands where it should be.
    EXPECT_EQ(SaveFileWrite((target + "/under.bin").c_str(), "x", 1, "wb", nullptr), kSaveFileFolderError);
    // A null path is answered with an error code of its own.
    EXPECT_EQ(SaveFileWrite(nullptr, "x", 1, "wb", nullptr), kSaveFileCannotCreate);
    SaveFile_SetDisabled(true);
    EXPECT_EQ(SaveFileWrite(target.c_str(), "off", 3, "wb", nullptr), kSaveFileDisabled);
    SaveFile_SetDisabled(false);
    // The refused write must leave the earlier content whole, and not an emptied file.
    EXPECT_EQ(ReadAll(target), "new");
}

// ---- text helpers ----

TEST(SaveText, CodePageConversionsCutAtWholeCharacters) {
    char ansi[64], utf8[64];
    ASSERT_GT(Utf8ToAnsi(ansi, sizeof ansi, "存档 A"), 0);
    EXPECT_EQ(std::string(ansi), Ansi("存档 A"));
    EXPECT_GT(AnsiToUtf8(utf8, sizeof utf8, ansi), 0);
    EXPECT_STREQ(utf8, "存档 A");
    // Three bytes of room: one double-byte character, never half of the next.
    EXPECT_EQ(Utf8ToAnsi(ansi, 4, "存档"), 2);
    // Five bytes leave room for four and the terminator. The first character takes three in UTF-8
    // and the second would need three more, so the result is 3; the terminator is not counted.
    EXPECT_EQ(AnsiToUtf8(utf8, 5, Ansi("存档").c_str()), 3);
    EXPECT_EQ(AnsiToUtf8(utf8, sizeof utf8, nullptr), 0);
}

TEST(SaveText, DisplayWidthsAndJoinedPaths) {
    struct Width {
        const char* text;
        int width, advance6;
    };
    // A Chinese character is two columns wide and three bytes long. The advance is the number of
    // bytes that fit in six columns: in the last text "a" and two characters fill 1 + 2 + 2 = 5, a
    // third would make 7, so it stops after 1 + 3 + 3 = 7 bytes.
    for (const Width& w : {Width{"", 0, 0}, Width{"abc", 3, 3}, Width{"存档ab", 6, 8}, Width{"a存档存", 7, 7}}) {
        EXPECT_EQ(Utf8DisplayWidth(w.text), w.width) << w.text;
        EXPECT_EQ(Utf8AdvanceWidth(w.text, 6), w.advance6) << w.text;
    }
    struct Join {
        const char *a, *b, *joined;
    };
    // A slash is added only where it is needed: not after a slash, not after the colon of a device
    // name, and not after an empty folder, which would turn a relative path into an absolute one.
    for (const Join& j : {Join{"dir", "f", "dir/f"}, Join{"dir/", "f", "dir/f"}, Join{"ms0:", "f", "ms0:f"},
                          Join{"", "f", "f"}}) {
        char out[32];
        JoinPath(out, sizeof out, j.a, j.b);
        EXPECT_STREQ(out, j.joined);
    }
}

TEST(SaveText, InfoTextFieldsAreCutAndTerminated) {
    std::vector<uint8_t> file = fixtures::WriteInfoText(std::string(200, 'T'), "sub", "d", "2024/03/02 09:05");
    std::fill(file.begin(), file.begin() + 128, 'T');  // no terminator in the title field
    SlotInfoText t;
    ParseInfoText(file.data(), file.size(), &t);
    // The field is 128 bytes long and full, so the last one gives way to the terminator and 127
    // characters remain.
    EXPECT_EQ(std::string(t.title), std::string(127, 'T'));
    EXPECT_STREQ(t.subtitle, "sub");
    EXPECT_STREQ(t.date, "2024/03/02 09:05");
    // 130 bytes are the title's 128 and two of the subtitle, which therefore reads "su". The same
    // SlotInfoText is used again, so the texts of the first parse must not show through.
    ParseInfoText(file.data(), 130, &t);  // cut short: the rest reads as empty
    EXPECT_STREQ(t.subtitle, "su");
    EXPECT_STREQ(t.detail, "");
}

}  // namespace
