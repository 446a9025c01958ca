// The restore of the field from a save image (the request's dispatch, the
// memory-mode records, the image check, the rebuild) and the game over that
// leads to a retry, a load or a return.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/pools.h"
#include "field/deferredtask.h"
#include "field/fieldframe.h"
#include "field/fieldmode.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/restore.h"
#include "fixtures/file_layer.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {

// A field whose yes/no box, menus and map change are scripted.
class ScriptedField : public GameMain {
public:
    int OpenYesNo(const char* text, int, int) override {
        questions.push_back(text);
        return answerYes;
    }
    void* OpenMenu(const char* name) override {
        menus.push_back(name);
        return nullptr;
    }
    void ChangeMap(const char* path, int restore) override {
        maps.push_back(std::string(path) + " " + std::to_string(restore));
    }
    int answerYes = 1;
    std::vector<std::string> questions, menus, maps;
};

class Restore : public ::testing::Test {
protected:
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
        atode.SetTaskHandler(HandleDeferredTask);
        SetGlobalAtode(&atode);
        GameFlagsClear();
        field = new ScriptedField;
        field->shellState = new FieldState;
        game.gameMain = field;
        game.field = field->shellState;
        SetCurrentGameMain(field);
        field->Init(&game, 0, 1);
    }
    void TearDown() override {
        field->Shutdown();
        game.gameMain = nullptr;
        game.field = nullptr;
        delete field->shellState;
        delete field;
        DeleteAllArranges();
        SetCurrentGameMain(nullptr);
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
    // Steps the game over n times.
    void Step(int n) {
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
    game.RunEventByLabel("map:waiting", nullptr);
    gm.pauseBits = 8 | 1;
    gm.SetFlag(434, 1);  // the map view is open
    gm.savedCameraTarget[0] = 7.0f;
    game.screenFade.FadeOut(1, 10);  // a colour fade to the screen (state 4)
    ASSERT_EQ(game.screenFade.IsActive(), 4);
    game.HandleGameOver();
    EXPECT_EQ(gm.gameOverPhase, 1);
    EXPECT_EQ(gm.pauseBits, 1u);
    EXPECT_EQ(gm.GetFlag(434), 0);
    EXPECT_FLOAT_EQ(gm.camera->target.x, 7.0f);
    EXPECT_EQ(game.screenFade.mode, 1);  // fading in again
    // Only the game-over event waits.
    EventLabel label;
    ASSERT_TRUE(game.TakeEventLabel(&label));
    EXPECT_STREQ(label.label, "system:gameover");
    EXPECT_FALSE(game.TakeEventLabel(&label));
}

// From the "GameOver" command's phase 2 to the choice's outcome.
TEST_F(Restore, GameOverPhasesLeadToTheChosenWayOut) {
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
        gm.exitRequest = 0;
        gm.SetFlag(405, 0);
        gm.SetFlag(438, c.checkpoint);
        gm.SetFlag(446, c.memory);
        gm.SetFlag(544, 1);
        field->answerYes = c.yes;
        field->questions.clear();
        gm.gameOverPhase = 2;
        Step(1);
        EXPECT_EQ(gm.gameOverPhase, 3);
        EXPECT_EQ(gm.gameOverRetry, c.retryByte);
        EXPECT_EQ(gm.gameOverChoice, c.retryByte);
        Step(14);
        EXPECT_EQ(gm.gameOverPhase, 3);
        Step(1);
        EXPECT_EQ(gm.gameOverPhase, 4);
        gm.SetFlag(1, c.choice);
        Step(30);
        EXPECT_EQ(gm.gameOverPhase, 4);  // the counter runs first
        Step(1);
        if (!c.loaded) {
            CoreFree(game.saveImage);  // nothing was loaded, or the slot screen was left
            game.saveImage = nullptr;
        }
        if (c.choice == 2) {
            ASSERT_EQ(field->questions.size(), 1u);
            EXPECT_EQ(field->questions[0], c.memory ? "\xD2\xAA\xB7\xB5\xBB\xD8\xBC\xC7\xD2\xE4\xB2\xCB\xB5\xA5\xC2\xF0\xA3\xBF"
                                                     : "\xD2\xAA\xB7\xB5\xBB\xD8\xB1\xEA\xCC\xE2\xBB\xAD\xC3\xE6\xC2\xF0\xA3\xBF");
        }
        // The timer falls from 15 to 0 before the way out is taken.
        Step(14);
        if (c.phase != 4) EXPECT_EQ(gm.gameOverPhase, 5);
        Step(1);
        EXPECT_EQ(gm.gameOverPhase, c.phase);
        EXPECT_EQ(gm.GetFlag(405), c.request);
        EXPECT_EQ(gm.exitRequest, c.exit);
        EXPECT_EQ(gm.GetFlag(544), c.request == 300 ? 0 : 1);
        if (c.phase == 7 || c.exit) {
            EXPECT_EQ(gm.gameOverTexture, -1);
            EXPECT_EQ(game.fieldFlags, 0u);
        }
        CoreFree(game.saveImage);
        game.saveImage = nullptr;
    }
}

TEST_F(Restore, ACancelledLoadReturnsToTheMenuAfterPhaseSix) {
    GameMain& gm = *field;
    gm.gameOverPhase = 2;
    Step(16);
    ASSERT_EQ(gm.gameOverPhase, 4);
    gm.SetFlag(1, 1);  // load
    Step(31);
    ASSERT_EQ(gm.gameOverPhase, 5);
    EXPECT_NE(game.saveImage, nullptr);  // the slot screen's buffer
    // The slot screen runs: the timer falls, but not below 7.
    gm.SetFlag(403, 1);
    Step(20);
    EXPECT_EQ(gm.gameOverPhase, 5);
    EXPECT_EQ(gm.gameOverTimer, 7);
    // Left without a load: phase 6 climbs back to 15, then the menu takes input.
    CoreFree(game.saveImage);
    game.saveImage = nullptr;
    gm.SetFlag(403, 0);
    Step(1);
    EXPECT_EQ(gm.gameOverPhase, 6);
    Step(7);
    EXPECT_EQ(gm.gameOverPhase, 6);
    Step(1);
    EXPECT_EQ(gm.gameOverPhase, 4);
}

TEST_F(Restore, DifficultyChoiceSetsItsFlag) {
    const int32_t expected[6] = {0, 4, 0, 1, 2, 0};
    for (int choice = 0; choice < 6; ++choice) {
        SCOPED_TRACE(choice);
        field->SetFlag(404, 77);
        field->SetDifficulty(choice);
        EXPECT_EQ(field->GetFlag(404), expected[choice]);
    }
}

}  // namespace
