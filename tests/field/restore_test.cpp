// The restore of the field from a save image (the request's dispatch, the
// memory-mode records, the image check, the rebuild) and the game over that
// leads to a retry, a load or a return.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/pools.h"
#include "field/deferredtask.h"
#include "field/fieldframe.h"
#include "field/fieldmode.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/restore.h"
#include "field/saveimage.h"
#include "image/texmgr.h"
#include "field/ui/msgwindows.h"
#include "fixtures/file_layer.h"
#include "fixtures/save_writer.h"
#include "libmisc/libcpu.h"
#include "menu/menuwindows.h"
#include "scr/scrcmd.h"
#include "platform/alert.h"

namespace {

// The player decides the game-over row of that value: the list writes it
// into game flag 1 and is gone.
void ChooseGameOverRow(GameMain& gm, int value) {
    // Flag 1 carries the choice to the next game-over step: 0 is retry, 1 is load, and 2 is the
    // way back to the title or, in memory mode, to the memory menu.
    FieldMessageWindows::ResetSelectMenu();
    gm.SetFlag(1, value);
}

// A field whose yes/no box, menus and map change are scripted.
class ScriptedField : public GameMain {
public:
    // The answer comes back in the same call, so a question never holds up the step that asks it.
    // Tests set answerYes beforehand and check the texts afterwards.
    int OpenYesNo(const char* text, const char*, const char*, int, int, int, int, int, int, int) override {
        questions.push_back(text);
        return answerYes;
    }
    // Hands out the address of a member, so the window stays valid as long as the field and nobody
    // has to free it.
    void* OpenMenu(const char* name, float, float, int, int, int) override {
        menus.push_back(name);
        return &menuWindow;
    }
    CZumoWindowBase menuWindow;
    // Nothing is loaded here. The path and the restore argument are joined into one string, so a
    // single comparison such as "<path> 1" checks both.
    void ChangeMap(const char* path, int restore) override {
        maps.push_back(std::string(path) + " " + std::to_string(restore));
    }
    // Actors for the characters on the field (states 1..3), the leader in slot 0.
    int SpawnPartyMember(int, int) override {
        // The arguments are ignored and the whole party is looked at. A character that already has
        // an actor is skipped, so a repeated call neither replaces nor duplicates it.
        for (int c = 0; c < kPartySlots; ++c) {
            if (partyState[c] < 1 || partyState[c] > 3 || owner->tables.party[c].actor) continue;
            auto* actor = new CCharMgr();
            actor->kind = 1;
            owner->tables.party[c].actor = actor;
        }
        // An empty first slot is negative, so it has to be tested before it can serve as an index.
        // The leader is null in that case.
        owner->leader = activeSlots[0] >= 0 ? owner->tables.party[activeSlots[0]].actor : nullptr;
        // Counts calls, not actors made, so zero means that the rebuild never reached the spawning
        // step.
        ++spawns;
        return 1;
    }
    int answerYes = 1, spawns = 0;
    std::vector<std::string> questions, menus, maps;
};

// Records each update's (frozen, snap) and runs it.
class RecordingCamera : public GameCamera {
public:
    void Update(int frozen, int snap) override {
        // Noted before the base class runs, so the list keeps the order in which the updates were
        // asked for.
        calls.emplace_back(frozen, snap);
        GameCamera::Update(frozen, snap);
    }
    std::vector<std::pair<int, int>> calls;
};

// Builds a real game, task queue and field around a temporary data folder for each test, with the
// field's boxes, menus and map changes scripted. Tests put an image where a restore would read it,
// then either step the game over or request a restore through flag 405 or a direct call.
class Restore : public ::testing::Test {
protected:
    // The core is shared by the whole process, so another suite may have started it already.
    // Either outcome is accepted.
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        filetest::StartFileLayer();
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        Game().SetDataRoot(dir.c_str());
        InitGamePools();
        game.Init(nullptr);
        SetCurrentGame(&game);
        atode.Init(&game.stepCounter);
        // The handler and the global queue are in place before the field exists, so tasks queued
        // from its Init on have somewhere to go.
        atode.SetTaskHandler(HandleDeferredTask);
        SetGlobalAtode(&atode);
        GameFlagsClear();
        field = new ScriptedField;
        // The test owns this state. The field and the game point to the same object, so TearDown
        // deletes it once and clears the game's pointer first.
        field->shellState = new FieldState;
        game.gameMain = field;
        game.field = field->shellState;
        SetCurrentGameMain(field);
        field->Init(&game, 0, 1);
        // Init may already have spawned the party. Starting again from zero makes the count cover
        // what the test itself causes.
        field->spawns = 0;
    }
    void TearDown() override {
        // The field shuts down first, while the game, the pools and the task queue it works with
        // still exist. The pointers to it are cleared before it is deleted.
        field->Shutdown();
        game.gameMain = nullptr;
        game.field = nullptr;
        delete field->shellState;
        delete field;
        DeleteAllArranges();
        SetCurrentGameMain(nullptr);
        // Runs tasks still queued after the deletes. This must come before the queue is unhooked
        // and released, or they would be left undone.
        CalcAtode(0, 1);
        SetGlobalAtode(nullptr);
        atode.Release();
        CoreFree(game.saveImage);
        game.saveImage = nullptr;
        game.Release();
        SetCurrentGame(nullptr);
        GameFlagsClear();
        Game().SetDataRoot(".");
        filetest::RemoveFolder(dir);
    }
    // The image where a restore of the type reads it.
    void PutImage(int type, const std::vector<uint8_t>& image) {
        // A loaded image lives in a heap block owned by the game, so the earlier block is freed
        // first. The new one is zeroed because a single image does not fill it: the second half,
        // where a checkpoint would be, then reads as zeros.
        if (type == kRestoreLoaded) {
            CoreFree(game.saveImage);
            game.saveImage = static_cast<uint8_t*>(CoreMalloc(kSaveImageSize, "loaded"));
            std::memset(game.saveImage, 0, kSaveImageSize);
            std::memcpy(game.saveImage, image.data(), std::min<size_t>(image.size(), kSaveImageSize));
        } else if (type == kRestoreCheckpoint) {
            // This copy has a fixed length, so the vector must hold at least kImageSize bytes. The
            // other two branches shorten the copy to fit instead.
            std::memcpy(field->images->checkpoint, image.data(), SaveLayout::kImageSize);
        } else {
            std::memcpy(field->images->memory, image.data(), std::min<size_t>(image.size(), kSaveImageSize));
        }
    }
    // Steps the game over n times.
    void Step(int n) {
        // Advances the game over alone, without the TickPlayTime of a full frame. Tests using this
        // helper therefore set and clear flag 403, the open slot screen, by hand.
        for (int i = 0; i < n; ++i) field->UpdateGameOver();
    }
    std::string dir;
    CGame game;
    Atode atode;
    ScriptedField* field = nullptr;
};

// ---- game over ----

TEST_F(Restore, GameOverHandsTheFieldToTheGameOverEvent) {
    GameMain& gm = *field;
    // An event queued before the game over. It must be dropped, or it would be taken ahead of the
    // game-over event below.
    game.RunEventByLabel("map:waiting", nullptr);
    // 8 | 1 is 9, and 1 is expected afterwards: bit 8 goes and bit 1 stays, so the pause bits are
    // not simply zeroed.
    gm.pauseBits = 8 | 1;
    gm.SetFlag(434, 1);  // the map view is open
    gm.savedCameraTarget[0] = 7.0f;
    game.screenFade.FadeOut(1, 10);  // a colour fade to the screen (state 4)
    ASSERT_EQ(game.screenFade.IsActive(), 4);
    game.HandleGameOver();
    EXPECT_EQ(gm.gameOverPhase, 1);
    EXPECT_EQ(gm.pauseBits, 1u);
    EXPECT_EQ(gm.GetFlag(434), 0);
    EXPECT_FLOAT_EQ(gm.camera->viewTarget.x, 7.0f);
    EXPECT_EQ(game.screenFade.mode, 1);  // fading in again
    // Only the game-over event waits.
    EventLabel label;
    ASSERT_TRUE(game.TakeEventLabel(&label));
    EXPECT_STREQ(label.label, "system:gameover");
    EXPECT_FALSE(game.TakeEventLabel(&label));
}

// From the "GameOver" command's phase 2 to the choice's outcome.
TEST_F(Restore, GameOverPhasesLeadToTheChosenWayOut) {
    // The first values are inputs: flag 438, flag 446, the chosen row, the yes/no answer and
    // whether an image remains. The rest are expected results. retryByte is 0 when a checkpoint
    // exists and 1 when it does not, which also makes load the row the menu starts on.
    struct Case {
        const char* name;
        int32_t checkpoint, memory, choice;
        int yes;
        bool loaded;  // the slot screen loaded an image
        int8_t retryByte, phase;
        int32_t request;
        int8_t exit;
    } cases[] = {
        {"retry", 1, 0, 0, 1, false, 0, 7, 200, 0},
        {"load", 0, 0, 1, 1, true, 1, 7, 0, 0},
        {"title", 1, 0, 2, 1, false, 0, 5, 0, 1},
        {"memory menu", 1, 1, 2, 1, false, 0, 7, 300, 0},
        {"title refused", 0, 0, 2, 0, false, 1, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameMain& gm = *field;
        // All cases share one field, so whatever an earlier case changed is put back. Flag 544
        // starts at 1 so that the memory menu case can show it being cleared.
        gm.exitRequest = 0;
        gm.SetFlag(405, 0);
        gm.SetFlag(438, c.checkpoint);
        gm.SetFlag(446, c.memory);
        gm.SetFlag(544, 1);
        field->answerYes = c.yes;
        field->questions.clear();
        gm.gameOverPhase = 2;
        // Phase 2 lasts one step and phase 3 fifteen: after 1 + 14 steps the phase is still 3, and
        // the 16th step opens the menu in phase 4. Later tests use Step(16) for the same stretch.
        Step(1);
        EXPECT_EQ(gm.gameOverPhase, 3);
        EXPECT_EQ(gm.gameOverRetry, c.retryByte);
        EXPECT_EQ(gm.gameOverChoice, c.retryByte);
        Step(14);
        EXPECT_EQ(gm.gameOverPhase, 3);
        Step(1);
        EXPECT_EQ(gm.gameOverPhase, 4);
        ChooseGameOverRow(gm, c.choice);
        // The choice is taken at once, the counter running on beside it.
        Step(1);
        EXPECT_EQ(gm.gameOverCounter, 1);
        // After a load choice, a remaining image means that the load succeeded and leads to phase
        // 7. A null pointer would send the game over back to the menu through phase 6.
        if (!c.loaded) {
            CoreFree(game.saveImage);  // nothing was loaded, or the slot screen was left
            game.saveImage = nullptr;
        }
        gm.SetFlag(403, 0);  // the slot screen is done
        if (c.choice == 2) {
            // Asked exactly once, in the step that took the choice, before the timer has run. Flag
            // 446 decides which of the two texts is shown.
            ASSERT_EQ(field->questions.size(), 1u);
            EXPECT_EQ(field->questions[0], c.memory ? "\xD2\xAA\xB7\xB5\xBB\xD8\xBC\xC7\xD2\xE4\xB2\xCB\xB5\xA5\xC2\xF0\xA3\xBF"
                                                     : "\xD2\xAA\xB7\xB5\xBB\xD8\xB1\xEA\xCC\xE2\xBB\xAD\xC3\xE6\xC2\xF0\xA3\xBF");
        }
        // The timer falls from 15 to 0 before the way out is taken.
        Step(14);
        // A refused question ends back in the menu, so that case has no phase 5 to hold here and
        // just its final phase is checked.
        if (c.phase != 4) {
            EXPECT_EQ(gm.gameOverPhase, 5);
        }
        Step(1);
        EXPECT_EQ(gm.gameOverPhase, c.phase);
        EXPECT_EQ(gm.GetFlag(405), c.request);
        EXPECT_EQ(gm.exitRequest, c.exit);
        EXPECT_EQ(gm.GetFlag(544), c.request == 300 ? 0 : 1);
        // The title is left through exitRequest while the phase stays 5, the other ways out
        // through phase 7. Both must have let go of the menu's texture and the field flags. The
        // refused case keeps its menu and is left out.
        if (c.phase == 7 || c.exit) {
            EXPECT_EQ(gm.gameOverTexture, -1);
            EXPECT_EQ(game.fieldFlags, 0u);
        }
        // In the load case the image is still there, since no restore has run to consume it.
        CoreFree(game.saveImage);
        game.saveImage = nullptr;
    }
}

TEST_F(Restore, ACancelledLoadReturnsToTheMenuAfterPhaseSix) {
    GameMain& gm = *field;
    gm.gameOverPhase = 2;
    Step(16);
    ASSERT_EQ(gm.gameOverPhase, 4);
    ChooseGameOverRow(gm, 1);  // load
    Step(1);  // the choice is taken at once
    ASSERT_EQ(gm.gameOverPhase, 5);
    // Choosing load allocates the buffer at once, before anything is read, so a non-null pointer
    // does not yet mean that a load succeeded.
    EXPECT_NE(game.saveImage, nullptr);  // the slot screen's buffer
    // The slot screen runs: the timer falls, but not below 7.
    gm.SetFlag(403, 1);
    // Twenty steps would take the timer from 15 past 0. It stops at 7 after eight of them and
    // waits there while flag 403 is set.
    Step(20);
    EXPECT_EQ(gm.gameOverPhase, 5);
    EXPECT_EQ(gm.gameOverTimer, 7);
    // Left without a load: phase 6 climbs back to 15, then the menu takes input.
    CoreFree(game.saveImage);
    game.saveImage = nullptr;
    gm.SetFlag(403, 0);
    Step(1);
    EXPECT_EQ(gm.gameOverPhase, 6);
    // The timer climbs from 7 to 15 in eight steps: after seven the phase is still 6, and the
    // eighth brings the menu back.
    Step(7);
    EXPECT_EQ(gm.gameOverPhase, 6);
    Step(1);
    EXPECT_EQ(gm.gameOverPhase, 4);
}

// The load through the real slot-screen hand-over: the screen stays open
// for a while, the game over waits on it (the load flag its start set), and
// the screen left without a load brings the menu back instead of phase 7,
// where nothing would ever restore.
TEST_F(Restore, TheGameOverWaitsForTheSlotScreenAndComesBackWhenItIsLeft) {
    int mode = 0;
    bool leave = false;
    game.saveUtil.startLoad = [&mode](void*, int) { return mode = 1; };
    game.saveUtil.mode = [&mode] { return mode; };
    // Reports 0 while the screen is open and 1 once when it is left. Resetting mode first keeps
    // later updates from reporting the same ending again.
    game.saveUtil.update = [&](int) {
        if (!leave || mode == 0) return 0;
        mode = 0;
        return 1;  // left without a load
    };
    GameMain& gm = *field;
    auto frames = [&](int n) {
        // The game over runs before TickPlayTime in each frame, so a screen that closes in
        // TickPlayTime is noticed by the next frame's update. That is why two frames are allowed
        // after leave is set.
        for (int i = 0; i < n; ++i) {
            field->UpdateGameOver();
            game.TickPlayTime(1);
        }
    };
    gm.gameOverPhase = 2;
    frames(16);
    ASSERT_EQ(gm.gameOverPhase, 4);
    ChooseGameOverRow(gm, 1);  // load
    frames(1);
    ASSERT_EQ(gm.gameOverPhase, 5);
    EXPECT_NE(gm.GetFlag(403), 0);
    // Forty frames are far more than the timer's fifteen steps, so the open screen must be what
    // holds phase 5.
    frames(40);
    EXPECT_EQ(gm.gameOverPhase, 5) << "the slot screen is still open";
    leave = true;
    frames(2);
    EXPECT_EQ(gm.GetFlag(403), 0);
    EXPECT_EQ(game.saveImage, nullptr);
    EXPECT_EQ(gm.gameOverPhase, 6);
    frames(16);
    EXPECT_EQ(gm.gameOverPhase, 4) << "the game-over menu again";
}

// The event's command starts the menu's phases and holds until phase 7.
TEST_F(Restore, GameOverCommandHoldsItsEventUntilTheWayOutIsTaken) {
    GameMain& gm = *field;
    game.HandleGameOver();
    ASSERT_EQ(gm.gameOverPhase, 1);
    static const uint8_t code[4] = {};
    ScrCmdState state{};
    // Phase 1 is the one the command moves on, to 2; the others stay as they are. It returns the
    // code pointer it was given, and sets done in phase 7 alone.
    const int8_t phases[] = {1, 3, 4, 5, 7};
    const int8_t after[] = {2, 3, 4, 5, 7};
    for (size_t i = 0; i < std::size(phases); ++i) {
        SCOPED_TRACE(int(phases[i]));
        gm.gameOverPhase = phases[i];
        int32_t done = 0;
        EXPECT_EQ(ScrCmd_GameOver(code, &done, nullptr, &state, nullptr, nullptr), code);
        EXPECT_EQ(gm.gameOverPhase, after[i]);
        EXPECT_EQ(done, phases[i] == 7 ? 1 : 0);
    }
}

TEST_F(Restore, DifficultyChoiceSetsItsFlagAndPlaysAtOnce) {
    // Flag value and mode index are numbered differently: choice 1 gives flag 4 and index 1,
    // choice 3 gives flag 1 and index 3, choice 4 gives flag 2 and index 4. Choices 0, 2 and 5
    // give flag 0 and index 2.
    const int32_t expected[6] = {0, 4, 0, 1, 2, 0};
    const int index[6] = {2, 1, 2, 3, 4, 2};
    for (int choice = 0; choice < 6; ++choice) {
        SCOPED_TRACE(choice);
        // 77 is no valid result, so a choice that should write 0 cannot pass by leaving the flag
        // alone.
        field->SetFlag(404, 77);
        field->SetDifficulty(choice);
        EXPECT_EQ(field->GetFlag(404), expected[choice]);
        EXPECT_EQ(GetModeIndex(), index[choice]);
    }
}

// ---- restore ----

TEST_F(Restore, ImageCheckAcceptsOnlyMapPathsUnderTheMapFolder) {
    // Case and the direction of slashes do not matter, and two dots inside a name are fine. Two
    // dots as a whole path part are refused, as are a leading slash, a drive and a bare folder.
    struct Case {
        const char* map;
        bool ok;
    } cases[] = {
        {"map/m01/m01.arg", true},     {"MAP\\m01\\m01.arg", true}, {"map/a..b/x.arg", true},
        {"map/../x.arg", false},       {"map/a/../../x", false},      {"/map/m01/m01.arg", false},
        {"pack/m01.arg", false},       {"", false},                    {"map/", false},
        {"c:/map/m01.arg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        fixtures::SaveImagePlan plan;
        plan.mapFile = c.map;
        const std::vector<uint8_t> image = fixtures::WriteFieldSaveImage(plan);
        // Null means accepted; any other result is a refusal.
        EXPECT_EQ(CheckRestoreImage(image.data(), image.size()) == nullptr, c.ok);
    }
    const std::vector<uint8_t> good = fixtures::WriteFieldSaveImage(fixtures::SaveImagePlan{});
    EXPECT_NE(CheckRestoreImage(good.data(), good.size() - 1), nullptr);
    EXPECT_NE(CheckRestoreImage(nullptr, 0), nullptr);
}

// Every fault of the image is found before the field is touched: the map
// stays, map-local flags and the checkpoint stay, and the alert names it.
TEST_F(Restore, DamagedImagesAreRefusedBeforeTheFieldIsTornDown) {
    const std::vector<uint8_t> checkpoint = fixtures::WriteFieldSaveImage(fixtures::SaveImagePlan{});
    const std::pair<fixtures::ImageDamage, const char*> reasons[] = {
        {fixtures::ImageDamage::Version, "version"},
        {fixtures::ImageDamage::SlotWord10, "slot word"},
        {fixtures::ImageDamage::PartyState6, "party state"},
        {fixtures::ImageDamage::Equipped2016, "equipped item"},
        {fixtures::ImageDamage::MapNameUnterminated, "map file name"},
        {fixtures::ImageDamage::MapNameParent, "map file name"},
        {fixtures::ImageDamage::MapNameAbsolute, "map file name"},
        {fixtures::ImageDamage::MapNameOutsideMap, "map file name"},
        {fixtures::ImageDamage::GuestMapUnterminated, "guest map name"},
    };
    // A kind of damage added to the fixtures fails here until it gets a row with its reason.
    EXPECT_EQ(std::size(reasons), std::size(fixtures::kImageDamages));
    for (const auto& [damage, reason] : reasons) {
        SCOPED_TRACE(fixtures::ImageDamageName(damage));
        GameMain& gm = *field;
        plat::AlertSink alerts;
        PutImage(kRestoreCheckpoint, checkpoint);
        PutImage(kRestoreLoaded, fixtures::WriteFieldSaveImage(fixtures::SaveImagePlan{}, damage));
        // With a map up, a refused load simply leaves play going on, so exitRequest stays 0.
        // Without one the field would have nothing to show and would go to the title, as the next
        // test checks.
        gm.mapScene = &gm.sceneRecord;  // a map is up
        gm.SetFlag(5, 9);
        gm.fieldState.gold = 123;
        gm.SetFlag(405, 1);
        game.EndFieldFrame(1);
        EXPECT_EQ(alerts.CountOf(std::string("RestoreFromImage : bad save image (") + reason + ")"), 1u);
        EXPECT_EQ(alerts.Count(), 1u);
        EXPECT_EQ(gm.GetFlag(405), 0);
        EXPECT_EQ(gm.GetFlag(5), 9);
        EXPECT_EQ(gm.fieldState.gold, 123u);
        EXPECT_EQ(gm.exitRequest, 0);
        EXPECT_TRUE(field->maps.empty());
        EXPECT_EQ(field->spawns, 0);
        // A refused image is released too, so it cannot be picked up by a later restore.
        EXPECT_EQ(game.saveImage, nullptr);
        EXPECT_EQ(std::memcmp(gm.images->checkpoint, checkpoint.data(), checkpoint.size()), 0);
        gm.mapScene = nullptr;
    }
}

TEST_F(Restore, ARefusedRetryGoesBackToTheGameOverMenuAndAFreshFieldToTheTitle) {
    GameMain& gm = *field;
    plat::AlertSink alerts;
    const std::vector<uint8_t> damaged =
        fixtures::WriteFieldSaveImage(fixtures::SaveImagePlan{}, fixtures::ImageDamage::PartyState6);
    // A retry reads the checkpoint and request 1 reads the loaded image, so both places get the
    // damaged image.
    PutImage(kRestoreCheckpoint, damaged);
    PutImage(kRestoreLoaded, damaged);
    // Phase 7 marks a way out already taken. The refusal steps back to 6, from where the menu
    // returns by itself.
    gm.gameOverPhase = 7;
    gm.SetFlag(405, kRestoreRetry);
    gm.RestoreSaveImage(kRestoreRetry);
    EXPECT_EQ(gm.gameOverPhase, 6);
    EXPECT_EQ(gm.exitRequest, 0);
    // A load that started the field has no map to go back to.
    gm.gameOverPhase = 0;
    gm.SetFlag(405, 1);
    gm.RestoreSaveImage(1);
    EXPECT_EQ(gm.exitRequest, 1);
    EXPECT_EQ(alerts.CountOf("RestoreFromImage : bad save image (party state)"), 2u);
}

TEST_F(Restore, ALoadedImageRebuildsTheFieldAndGoesToItsMap) {
    GameMain& gm = *field;
    fixtures::SaveImagePlan plan;
    // Slot 1 takes character 3. Slots from 4 on hold the saved members, so slot 4 comes back as
    // savedMembers[0].
    plan.slots[1] = 3;
    plan.slots[4] = 0;  // saved member
    plan.partyStates[3] = 1;
    plan.levels[3] = 12;
    plan.hp[3] = 55.0f;
    plan.equipped[3][0] = 1500;
    plan.slotPositions[0][0] = 7.0f;
    plan.gold = 4321;
    plan.spGauge = 2500;
    plan.playTime = 777;
    plan.transformCode = 735;
    plan.ability = 2;
    plan.flags = {{5, 11}, {600, 12}, {4999, 13}, {404, 2}};
    plan.itemCounts = {{10, 4}, {2015, 1}};
    plan.settings[7] = 3;  // attack on another button
    // The tactics byte lies inside the settings block, so its index is the distance between the
    // two image offsets.
    plan.settings[SaveLayout::kOfsTactics - SaveLayout::kOfsSettings] = 1;  // evasion first
    plan.mapFile = "map/m02/m02.arg";
    plan.guestMap = "m05";
    std::vector<uint8_t> current = fixtures::WriteFieldSaveImage(plan);
    fixtures::SaveImagePlan older;
    // A different amount of gold makes the two halves of the buffer differ, so the comparison at
    // the end can tell which half became the checkpoint.
    older.gold = 1;
    const std::vector<uint8_t> checkpoint = fixtures::WriteFieldSaveImage(older);
    PutImage(kRestoreLoaded, fixtures::WriteSaveBuffer(current, checkpoint));
    gm.SetFlag(200, 8);  // map-local, not in the image
    gm.gameOverPhase = 7;
    gm.SetFlag(405, 1);
    RecordingCamera camera;
    camera.Init(&gm);
    // Init may have updated the camera already. Emptying the list makes the first entry the
    // restore's own.
    camera.calls.clear();
    GameCamera* const own = gm.camera;
    gm.camera = &camera;
    EXPECT_EQ(game.EndFieldFrame(1), 0);
    // The recording camera is a local of this test, so the field must have its own camera back
    // before this one is destroyed.
    gm.camera = own;
    // The camera snaps once before the party is rebuilt, never frozen.
    ASSERT_FALSE(camera.calls.empty());
    EXPECT_EQ(camera.calls[0], std::make_pair(0, 1));
    EXPECT_EQ(gm.gameOverPhase, 0);
    EXPECT_EQ(gm.GetFlag(405), 0);
    EXPECT_EQ(gm.GetFlag(200), 0);
    EXPECT_EQ(gm.GetFlag(5), 11);
    EXPECT_EQ(gm.GetFlag(600), 12);
    EXPECT_EQ(gm.GetFlag(4999), 13);
    EXPECT_EQ(gm.GetFlag(530), 3);
    // The image's difficulty plays, not the one this field started with.
    EXPECT_EQ(GetModeIndex(), 4);
    EXPECT_EQ(GetModeDamageScale(), 3.5f);
    EXPECT_NE(game.SaveDescriptionText().find(" Nightmare\n"), std::string::npos);
    EXPECT_EQ(gm.fieldState.gold, 4321u);
    EXPECT_EQ(gm.spPool.load(), 2500);
    EXPECT_EQ(game.field->playTime, 777u);
    EXPECT_EQ(gm.fieldState.transformCode, 735);
    EXPECT_EQ(gm.transform735State, 1);
    EXPECT_EQ(gm.partyAbility, 2);
    EXPECT_EQ(gm.inventory.counts[10], 4);
    EXPECT_EQ(gm.inventory.counts[2015], 1);
    EXPECT_EQ(game.option[7], 3);
    EXPECT_EQ(game.partyTactics, 1);
    EXPECT_EQ(gm.activeSlots[0], 0);
    EXPECT_EQ(gm.activeSlots[1], 3);
    EXPECT_EQ(gm.savedMembers[0], 0);
    EXPECT_EQ(gm.partyState[3], 1);
    EXPECT_EQ(gm.charData[3].equipped[0], 1500);
    EXPECT_STREQ(gm.mapChange.guest.mapName, "m05");
    EXPECT_STREQ(gm.fieldState.pendingMapFile, "map/m02/m02.arg");
    ASSERT_EQ(field->maps.size(), 1u);
    // The change gets the full path under the data root with restore set to 1, while
    // pendingMapFile keeps the relative path from the image.
    EXPECT_EQ(field->maps[0], dir + "/map/m02/m02.arg 1");
    // The party stands where the image put it, with its stored status.
    CCharMgr* member = game.tables.party[3].actor;
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->level, 12);
    EXPECT_FLOAT_EQ(member->hp, 55.0f);
    ASSERT_EQ(game.leader, game.tables.party[0].actor);
    EXPECT_FLOAT_EQ(game.leader->Position().x, 7.0f);
    EXPECT_EQ(gm.storedStatus[3].level, 12);
    // The loaded block is gone; its second half is the checkpoint now.
    EXPECT_EQ(game.saveImage, nullptr);
    EXPECT_EQ(std::memcmp(gm.images->checkpoint, checkpoint.data(), checkpoint.size()), 0);
}

TEST_F(Restore, TheFieldsKeptTexturesOutliveTheRestore) {
    GameMain& gm = *field;
    // What the field keeps for its whole life (the minimap's pictures) against a map's own.
    CTexMgr& t = TexMgr();
    const int kept = gm.minimap.textures[0];
    ASSERT_GE(kept, 0);
    uint8_t pixels[16] = {}, palette[1024] = {};
    // Made after the field's Init, so it counts as the map's and must go with it.
    const int mapOwn = t.CreatePaletteTexture("restore_map_own", 4, 4, pixels, palette, 0);
    ASSERT_GE(mapOwn, 0);
    const std::vector<uint8_t> image = fixtures::WriteFieldSaveImage({});
    PutImage(kRestoreLoaded, fixtures::WriteSaveBuffer(image, image));
    gm.SetFlag(405, 1);
    game.EndFieldFrame(1);
    char name[CTexMgr::kNameSize];
    t.GetName(kept, name);
    // The name is compared because the index alone would prove little: a freed place could hold
    // another texture by now.
    EXPECT_STREQ(name, "_mmptex0");
    EXPECT_LT(t.FindByName("restore_map_own"), 0);
}

// Just the leader is raised, from 0 to 1 HP; the second member stays at 0.
TEST_F(Restore, WithEveryMemberDownTheLeaderStandsUpWithOneHP) {
    GameMain& gm = *field;
    fixtures::SaveImagePlan plan;
    plan.slots[1] = 1;
    plan.partyStates[1] = 1;
    plan.hp[0] = plan.hp[1] = 0.0f;
    PutImage(kRestoreCheckpoint, fixtures::WriteFieldSaveImage(plan));
    gm.SetFlag(405, kRestoreRetry);
    gm.RestoreSaveImage(kRestoreRetry);
    ASSERT_NE(game.leader, nullptr);
    EXPECT_EQ(game.leader, game.tables.party[0].actor);
    EXPECT_FLOAT_EQ(game.leader->hp, 1.0f);
    EXPECT_FLOAT_EQ(game.tables.party[1].actor->hp, 0.0f);
    EXPECT_EQ(gm.GetFlag(541), 1);  // a retry
}

// The memory-mode records across a retry and the return to the memory menu.
TEST_F(Restore, MemoryModeRecordsCarryOverTheRestore) {
    using Flags = std::vector<std::pair<int, int32_t>>;
    // On a retry, flags 446 and 544 must both be set beforehand: then the image's 4973 goes up by
    // one (4 to 5, at most 999) and the running 545 replaces the image's. Otherwise the image's
    // values stand. On the way to the memory menu, 4973 is a record where the smaller value wins:
    // 50 beats 80 but not 30. A 0 in the image counts as empty, and 0 on both sides is stored as
    // 99999999.
    struct Case {
        const char* name;
        int32_t request;
        Flags now;    // before the restore
        Flags image;  // in the image
        Flags after;
    } cases[] = {
        {"retry, no memory mode", kRestoreRetry, {{544, 1}, {545, 70}, {4973, 5}}, {{4973, 4}, {545, 9}},
         {{4973, 4}, {545, 9}}},
        {"retry counts", kRestoreRetry, {{446, 1}, {544, 1}, {545, 70}}, {{446, 1}, {4973, 4}, {545, 9}},
         {{4973, 5}, {545, 70}}},
        {"retry count stops at 999", kRestoreRetry, {{446, 1}, {544, 1}}, {{446, 1}, {4973, 999}}, {{4973, 999}}},
        {"retry without the second timer", kRestoreRetry, {{446, 1}, {545, 70}}, {{446, 1}, {4973, 4}, {545, 9}},
         {{4973, 4}, {545, 9}}},
        {"menu keeps the smaller", kRestoreMemoryMenu, {{446, 1}, {544, 1}, {4973, 50}}, {{4973, 80}},
         {{4973, 50}, {446, 0}, {544, 0}, {4988, 1}}},
        {"menu keeps the better record", kRestoreMemoryMenu, {{446, 1}, {544, 1}, {4973, 50}}, {{4973, 30}},
         {{4973, 30}}},
        {"menu fills an empty record", kRestoreMemoryMenu, {{446, 1}, {544, 1}, {4973, 50}}, {{4973, 0}},
         {{4973, 50}}},
        {"menu stores no time as the top", kRestoreMemoryMenu, {{446, 1}, {544, 1}, {4973, 0}}, {{4973, 0}},
         {{4973, 99999999}}},
        {"menu takes the run's records", kRestoreMemoryMenu, {{446, 1}, {447, 3}, {448, 4}, {4950, 6}, {4974, 7}},
         {{446, 1}, {447, 9}, {4950, 1}, {4974, 2}}, {{447, 0}, {448, 0}, {4950, 6}, {4974, 7}, {4988, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A flag left over from the case before, such as 446, would change which rule applies.
        GameFlagsClear();
        GameMain& gm = *field;
        fixtures::SaveImagePlan plan;
        plan.flags = c.image;
        const std::vector<uint8_t> image = fixtures::WriteFieldSaveImage(plan);
        // The checkpoint place holds a single image, the memory place a whole save buffer of two,
        // hence the different wrapping.
        PutImage(c.request == kRestoreRetry ? kRestoreCheckpoint : kRestoreMemory,
                 c.request == kRestoreRetry ? image : fixtures::WriteSaveBuffer(image, image));
        // Set before the restore, which has to read these values before the image replaces them.
        for (const auto& [f, v] : c.now) gm.SetFlag(f, v);
        gm.SetFlag(405, c.request);
        gm.RestoreSaveImage(c.request);
        for (const auto& [f, v] : c.after) EXPECT_EQ(gm.GetFlag(f), v) << "flag " << f;
    }
}

TEST_F(Restore, TheMemoryMenuOpensWhenItIsTheWayBack) {
    GameMain& gm = *field;
    fixtures::SaveImagePlan plan;
    plan.flags = {{521, 1}};
    const std::vector<uint8_t> image = fixtures::WriteFieldSaveImage(plan);
    for (int32_t request : {kRestoreRetry, kRestoreMemoryMenu}) {
        SCOPED_TRACE(request);
        field->menus.clear();
        gm.screenKind = 0;
        // Both places get the same image, flag 521 included, so the request alone decides whether
        // the menu opens.
        PutImage(kRestoreCheckpoint, image);
        PutImage(kRestoreMemory, fixtures::WriteSaveBuffer(image, image));
        gm.RestoreSaveImage(request);
        const bool menu = request == kRestoreMemoryMenu;
        EXPECT_EQ(field->menus, menu ? std::vector<std::string>{"MEMORYMENU"} : std::vector<std::string>{});
        EXPECT_EQ(gm.screenKind, menu ? 2 : 0);
        EXPECT_EQ(gm.menuWord, menu ? 2 : 0);
    }
}

}  // namespace
