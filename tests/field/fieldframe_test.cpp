// The field mode's life (new game or load, difficulty, the exit to the
// title, textures, release) and its deferred tasks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/global.h"
#include "app/modalframe.h"
#include "app/padstate.h"
#include "app/pools.h"
#include "core/async.h"
#include "field/deferredtask.h"
#include "field/fieldframe.h"
#include "field/fieldmode.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/stepservices.h"
#include "field/ui/msgwindows.h"
#include "field/ui/portraits.h"
#include "field/ui/textpopups.h"
#include "field/ui/yesno.h"
#include "field/ui/worldpopups.h"
#include "scr/scroperator.h"
#include "fixtures/file_layer.h"
#include "fixtures/gametable_writer.h"
#include "sound/soundhost.h"
#include "fixtures/image_writer.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/menugame.h"

namespace {

std::vector<std::string> g_lines;

void Record(const char* kind, const char* text) { g_lines.push_back(std::string(kind) + ": " + text); }

bool Traced(const std::string& part) {
    for (const std::string& l : g_lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

std::vector<uint8_t> SmallItp() {
    fixtures::ItpDesc s;
    s.width = s.height = 4;
    s.base = 5;
    s.bitFormat = 5;
    s.useAlpha = 1;
    s.levels = {std::vector<uint8_t>(4 * 4 * 4, 0x80)};
    return fixtures::WriteItp(s);
}

class FieldFrame : public ::testing::Test {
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
        // Deferred texture releases reach the texture manager, as in the game.
        AtodeHooks hooks;
        hooks.releaseTexture = [](int32_t id) { TexMgr().ReleaseTexture(id, 0); };
        atode.Init(&game.stepCounter, hooks);
        atode.SetTaskHandler(HandleDeferredTask);
        SetGlobalAtode(&atode);
        GameFlagsClear();
        g_lines.clear();
        trace.line = Record;
        SetFieldTrace(&trace);
    }
    void TearDown() override {
        if (game.gameMain) DestroyGameMain(game);
        DeleteAllArranges();
        SetFieldTrace(nullptr);
        SetCurrentGameMain(nullptr);
        CalcAtode(0, 1);
        SetGlobalAtode(nullptr);
        atode.Release();
        game.Release();
        SetCurrentGame(nullptr);
        GameFlagsClear();
        Game().SetDataRoot(".");
        filetest::RemoveFolder(dir);
    }
    GameMain& Enter(int choice) {
        GameMain* gm = CreateGameMain(game, 0, choice);
        EXPECT_NE(gm, nullptr);
        return *gm;
    }
    std::string dir;
    CGame game;
    Atode atode;
    FieldTrace trace;
};

TEST_F(FieldFrame, NewGameQueuesTheStartEventAndALoadRestoresInstead) {
    struct Case {
        int32_t restore;
        bool newGame;
    } cases[] = {{0, true}, {100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restore);
        g_lines.clear();
        GameFlagsClear();
        game.loadRestore = c.restore;
        GameMain& gm = Enter(0);
        EXPECT_EQ(Traced("queue system:gamestart"), c.newGame);
        EXPECT_EQ(gm.activeSlots[0], c.newGame ? 0 : -1);
        EXPECT_EQ(gm.fieldState.version, 2304);
        EXPECT_EQ(gm.fieldState.transformCode, -1);
        EXPECT_EQ(gm.GetFlag(405), c.restore);
        // The first frame's end takes the restore; a new game has none.
        EXPECT_EQ(game.EndFieldFrame(1), c.newGame ? 1 : 0);
        EXPECT_EQ(gm.GetFlag(405), 0);
        EXPECT_EQ(game.loadRestore, 0);
        DestroyGameMain(game);
    }
}

TEST_F(FieldFrame, DifficultyFollowsTheTitleChoice) {
    struct Case {
        int choice;
        int32_t flag404;
        int modeIndex;
    } cases[] = {{0, 4, 1}, {1, 0, 2}, {2, 1, 3}, {3, 2, 4}, {7, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        GameMain& gm = Enter(c.choice);
        EXPECT_EQ(gm.GetFlag(404), c.flag404);
        EXPECT_EQ(GetModeIndex(), c.modeIndex);
        DestroyGameMain(game);
    }
}

TEST_F(FieldFrame, ExitWaitsForTheFadeUnlessTheGameOverEnded) {
    struct Case {
        int8_t phase;
        bool fading;
        bool leaves;
    } cases[] = {{0, true, false}, {3, true, false}, {7, true, true}, {0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.phase) << " " << c.fading);
        game.screenFade.Clear();
        GameMain& gm = Enter(1);
        ASSERT_TRUE(game.screenFade.IsActive());  // Init fades in
        if (!c.fading) game.screenFade.Clear();
        gm.exitRequest = 1;
        gm.gameOverPhase = c.phase;
        const int returns = game.titleReturns;
        game.EndFieldFrame(1);
        EXPECT_EQ(game.gameMain == nullptr, c.leaves);
        EXPECT_EQ(game.titleReturns, returns + (c.leaves ? 1 : 0));
        if (c.leaves) {
            EXPECT_NE(game.title, nullptr);
            EXPECT_EQ(game.field, nullptr);
            EXPECT_NE(&CurrentGameMain(), &gm);
        } else {
            DestroyGameMain(game);
        }
    }
}

// A question asked while the field is on its way out (a script's return to
// the title, then its question) runs its own frames, each ending with the
// field's end of frame: the field stays while the box is open, so the box
// never steps or draws into a field that is gone, and ends after it.
TEST_F(FieldFrame, AnOpenQuestionHoldsTheExitUntilItReturns) {
    struct Host : ModalFrameHost {
        int BeginFrame() override { return 1; }
        int FrameSteps() override { return 1; }
        bool FrameOpen() override { return false; }
        void PresentCallerFrame() override {}
        void ReopenCallerFrame() override {}
        void Draw(const std::function<void()>& extra) override {
            if (extra) extra();
        }
        void StepInput() override {
            const int axes[4] = {};
            ++steps;
            game->padState->Step(steps == 12 ? game->buttonMap.GetButtonBit(kBtnConfirm, 1) : 0, axes, 0);
        }
        int UpdateMode(int, int) override {
            fieldThere.push_back(game->gameMain == field);
            return 1;
        }
        void ProcessLoads() override {}
        int PresentFrame() override { return 1; }
        void EndOfFrame() override { game->EndFieldFrame(1); }
        CTouchList* TouchLists() override { return nullptr; }
        CGame* game = nullptr;
        GameMain* field = nullptr;
        int steps = 0;
        std::vector<bool> fieldThere;
    } host;
    GameMain& gm = Enter(1);
    host.game = &game;
    host.field = &gm;
    SetMenuGame(&game);
    game.screenFade.Clear();
    gm.exitRequest = 1;
    const int returns = game.titleReturns;
    const int answer = RunYesNoBox(gm, {"?", nullptr, nullptr, 0, 5, 0, 0, 10, 0, 0}, &host);
    SetMenuGame(nullptr);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(host.steps, 22);  // opened over 10 steps, the yes on the 12th, closed over 10 more
    EXPECT_EQ(host.fieldThere, std::vector<bool>(22, true));
    EXPECT_EQ(game.gameMain, &gm);
    EXPECT_EQ(game.titleReturns, returns);
    game.EndFieldFrame(1);
    EXPECT_EQ(game.gameMain, nullptr);
    EXPECT_EQ(game.titleReturns, returns + 1);
}

TEST_F(FieldFrame, TexturesFromBeforeTheFieldOutliveIt) {
    const std::vector<uint8_t> itp = SmallItp();
    for (const char* name : {"system/m_noise.itp", "system/m_stripe.itp", "before.itp", "during.itp"})
        ASSERT_TRUE(fixtures::WriteFileBytes(dir, name, itp));
    const int before = TexMgr().LoadTexture((dir + "/before.itp").c_str());
    ASSERT_GE(before, 0);
    GameMain& gm = Enter(1);
    const int noise = gm.zapTextures[1], stripe = gm.zapTextures[0];
    ASSERT_GE(noise, 0);
    ASSERT_GE(stripe, 0);
    const int during = TexMgr().LoadTexture((dir + "/during.itp").c_str());
    ASSERT_GE(during, 0);
    gm.exitRequest = 1;
    game.screenFade.Clear();
    game.EndFieldFrame(1);
    ASSERT_EQ(game.gameMain, nullptr);
    EXPECT_TRUE(TexMgr().IsUsed(before));
    EXPECT_FALSE(TexMgr().IsUsed(during));
    EXPECT_FALSE(TexMgr().IsUsed(noise));
    EXPECT_FALSE(TexMgr().IsUsed(stripe));
    TexMgr().ReleaseTexture(before, 1);
}

// On the way out every owner lets its textures go before the purge takes
// what the field loaded: a release that came after it would meet a free slot,
// or the texture of whoever loaded into that slot in between (as the deferred
// texture reads do on the way out). Both ways back to the title; what was
// loaded before the field keeps its slot, what the field loaded is gone.
TEST_F(FieldFrame, OnTheWayOutEachReleaseMeetsTheTextureItsOwnerStillHolds) {
    const std::vector<uint8_t> itp = SmallItp();
    for (const char* name : {"system/m_noise.itp", "system/m_stripe.itp", "before.itp", "visual/f_00001.itp",
                             "visual/talk.itp", "tex/pict7.itp"})
        ASSERT_TRUE(fixtures::WriteFileBytes(dir, name, itp));
    ASSERT_EQ(CAsyncMgr::CreatePool(8), 1);
    const int before = TexMgr().LoadTexture((dir + "/before.itp").c_str());
    ASSERT_GE(before, 0);
    const struct Case {
        const char* exit;
        int8_t gameOverPhase;
    } cases[] = {{"the system menu's title", 0}, {"the game over's return to the title", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit);
        GameMain& gm = Enter(1);
        // The talk window's face and an event portrait, each let go by its
        // owner on the way out, and a texture read finished too late for the
        // frame's deferred loads.
        MessageFace::Load(1);
        const int face = MessageFace::Texture();
        ThePortraits().Load(0, (dir + "/visual/talk.itp").c_str());
        const int portrait = ThePortraits().slots[0].picture;
        ASSERT_GE(face, 0);
        ASSERT_GE(portrait, 0);
        AsyncRequest* read = CAsyncMgr::AddRequest();
        ASSERT_NE(read, nullptr);
        read->AllocBuffer(uint32_t(itp.size()));
        read->Start((dir + "/tex/pict7.itp").c_str(), 1);
        const uint32_t stale = TexMgr().StaleReleases();
        gm.exitRequest = 1;
        gm.gameOverPhase = c.gameOverPhase;
        game.screenFade.Clear();
        game.EndFieldFrame(1);
        ASSERT_EQ(game.gameMain, nullptr);
        EXPECT_EQ(TexMgr().StaleReleases(), stale) << "a release met a slot its owner no longer held";
        EXPECT_EQ(CAsyncMgr::Count(), 0) << "the read is taken up on the way out";
        EXPECT_FALSE(TexMgr().IsUsed(face));
        EXPECT_FALSE(TexMgr().IsUsed(portrait));
        EXPECT_EQ(TexMgr().FindByName("pict7"), -1);
        EXPECT_EQ(TexMgr().FindByName("before"), before);
        EXPECT_EQ(TexMgr().RefCount(before), 1);
    }
    TexMgr().ReleaseTexture(before, 1);
    CAsyncMgr::ReleasePool();
}

TEST_F(FieldFrame, ShutdownLeavesNothingBehind) {
    // Two rounds: the first warms up what the game keeps for its whole life.
    int32_t freeAfter[2] = {};
    for (int round = 0; round < 2; ++round) {
        GameMain& gm = Enter(1);
        EXPECT_NE(gm.images, nullptr);
        EXPECT_NE(gm.screenBlur.capture, nullptr);
        EXPECT_EQ(gm.masterUlt.Workers(), 1);
        EXPECT_EQ(gm.argCalcUlt.Workers(), 3);
        SetAtode(36, reinterpret_cast<uintptr_t>(CoreMalloc(64, "capture")), 1);  // a capture buffer queued
        gm.SetFlag(307, 5);  // map-local
        gm.SetFlag(308, 6);
        DestroyGameMain(game);
        EXPECT_EQ(GameFlagRead(307), 0);
        EXPECT_EQ(GameFlagRead(308), 6);
        EXPECT_EQ(atode.Pending(), 0);
        freeAfter[round] = CoreHeap().FreeTotal();
    }
    EXPECT_EQ(freeAfter[1], freeAfter[0]);
    EXPECT_EQ(game.gameMain, nullptr);
    EXPECT_EQ(game.field, nullptr);
}

// The music ducks by the field's own byte while the field lives, and by the
// host's plain value once it has gone.
TEST_F(FieldFrame, TheSoundHostReadsTheFieldsDuckByte) {
    auto global = std::make_unique<CGlobal>();
    global->soundHost = std::make_unique<SoundHost>();
    CGlobal* before = g_global;
    g_global = global.get();
    GameMain& gm = Enter(1);
    gm.bgmDuck = 2;
    EXPECT_EQ(global->soundHost->BgmDuckState(), 2);
    gm.bgmDuck = 3;
    EXPECT_EQ(global->soundHost->BgmDuckState(), 3);
    DestroyGameMain(game);
    EXPECT_EQ(global->soundHost->duckOwner, nullptr);
    EXPECT_EQ(global->soundHost->BgmDuckState(), 0);
    g_global = before;
}

TEST_F(FieldFrame, EndOfFrameBlendsTheFogAndHoldsTheRestoreWhileAScreenIsOpen) {
    GameMain& gm = Enter(1);
    gm.mapScene = &gm.sceneRecord;
    gm.sceneRecord.fogNear = 10.0f;
    gm.sceneRecord.fogFar = 100.0f;
    LightBlend& b = gm.lightBlend;
    b.active = 1;
    b.stepsLeft = 2;
    b.target[0] = 255;
    b.targetNear = 20.0f;
    b.targetFar = 200.0f;
    // Two frames: halfway, then the target, and the blend ends.
    const float red[2] = {0.5f, 1.0f}, nearZ[2] = {15.0f, 20.0f}, farZ[2] = {150.0f, 200.0f};
    for (int i = 0; i < 2; ++i) {
        gm.sceneRecord.fogChanged = 0;
        EXPECT_EQ(game.EndFieldFrame(1), 1);
        EXPECT_FLOAT_EQ(gm.sceneRecord.fogColour[0], red[i]);
        EXPECT_FLOAT_EQ(b.current[0], red[i]);
        EXPECT_FLOAT_EQ(gm.sceneRecord.fogColour[1], 0.0f);
        EXPECT_FLOAT_EQ(gm.sceneRecord.fogNear, nearZ[i]);
        EXPECT_FLOAT_EQ(gm.sceneRecord.fogFar, farZ[i]);
        EXPECT_EQ(gm.sceneRecord.fogChanged, 2);
    }
    EXPECT_EQ(b.active, 0);
    EXPECT_EQ(b.stepsLeft, 0);
    gm.sceneRecord.fogChanged = 0;
    game.EndFieldFrame(1);
    EXPECT_EQ(gm.sceneRecord.fogChanged, 0);

    // A restore waits while a screen is open or a game over runs.
    gm.SetFlag(405, 1);
    gm.screenKind = 2;
    EXPECT_EQ(game.EndFieldFrame(1), 1);
    gm.screenKind = 0;
    gm.gameOverPhase = 3;
    EXPECT_EQ(game.EndFieldFrame(1), 1);
    EXPECT_EQ(gm.GetFlag(405), 1);
    gm.gameOverPhase = 7;
    EXPECT_EQ(game.EndFieldFrame(1), 0);
    EXPECT_EQ(gm.GetFlag(405), 0);
    EXPECT_EQ(gm.GetFlag(433), 0);
}

// ---- deferred tasks ----

// A field mode that records the later parts' calls the tasks make.
class RecordingField : public GameMain {
public:
    void ChangeMap(const char* path, int restore) override {
        calls.push_back("ChangeMap " + std::string(path) + " " + std::to_string(restore));
    }
    int SeparateParty(int c) override {
        calls.push_back("SeparateParty " + std::to_string(c));
        return 1;
    }
    int JoinParty(int c, int leader) override {
        calls.push_back("JoinParty " + std::to_string(c) + " " + std::to_string(leader));
        return 1;
    }
    int SpawnPartyMember(int target, int mode) override {
        calls.push_back("SpawnPartyMember " + std::to_string(target) + " " + std::to_string(mode));
        return 1;
    }
    void LevelUp(void* record, int grant, int index) override {
        const auto* r = static_cast<const CharStatusBlock*>(record);
        calls.push_back("LevelUp " + std::to_string(r->level) + " " + std::to_string(int(r->experience)) + " " +
                        std::to_string(grant) + " " + std::to_string(index));
    }
    std::vector<std::string> calls;
};

class FieldTasks : public FieldFrame {
protected:
    void SetUp() override {
        FieldFrame::SetUp();
        field.owner = &game;
        SetCurrentGameMain(&field);
    }
    void TearDown() override {
        game.gameMain = nullptr;
        game.leader = nullptr;
        for (PartyEntry& e : game.tables.party) e.actor = nullptr;
        FieldFrame::TearDown();
    }
    void Run(int32_t kind, uintptr_t data) {
        SetAtode(kind, data, 1);
        CalcAtode(0, 1);
    }
    CCharMgr* Member(int character, float hp = 100.0f) {
        auto* c = new CCharMgr();
        c->kind = 1;
        c->hp = hp;
        c->maxHp = 100.0f;
        game.tables.party[character].actor = c;
        std::snprintf(game.tables.party[character].name, sizeof game.tables.party[character].name, "m%d", character);
        return c;
    }
    RecordingField field;
};

TEST_F(FieldTasks, FieldKindsReachTheFieldOnlyWhileItRuns) {
    static const char kMap[] = "map/m01/m01.arg";
    const int32_t join[2] = {4, 0};  // joins without becoming the leader
    struct Case {
        int32_t kind;
        uintptr_t data;
        std::string call;
    } cases[] = {
        {12, reinterpret_cast<uintptr_t>(kMap), "ChangeMap " + dir + "/map/m01/m01.arg 0"},
        {15, 3, "SeparateParty 3"},
        {16, reinterpret_cast<uintptr_t>(join), "JoinParty 4 0"},
        {17, 2, "SpawnPartyMember -1 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        for (bool running : {false, true}) {
            field.calls.clear();
            game.gameMain = running ? &field : nullptr;
            Run(c.kind, c.data);
            EXPECT_EQ(field.calls, running ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        }
    }
}

TEST_F(FieldTasks, KindsWithoutWorkLeaveEverythingAlone) {
    CCharMgr* c = Member(0);
    game.gameMain = &field;
    const int objects = ArrangePool::Count();
    for (int32_t kind : {9, 13, 19, 20, 46}) {
        SCOPED_TRACE(kind);
        HandleDeferredTask(kind, reinterpret_cast<uintptr_t>(c));
        EXPECT_EQ(ArrangePool::Count(), objects);
        EXPECT_TRUE(field.calls.empty());
    }
}

TEST_F(FieldTasks, ADuplicateDeletionIsCancelled) {
    for (int32_t kind : {10, 28}) {
        SCOPED_TRACE(kind);
        auto* c = new CCharMgr();
        const int objects = ArrangePool::Count();
        SetAtode(kind, reinterpret_cast<uintptr_t>(c), 1);
        SetAtode(kind, reinterpret_cast<uintptr_t>(c), 1);
        CalcAtode(0, 1);
        EXPECT_EQ(ArrangePool::Count(), objects - 1);
        EXPECT_EQ(ArrangePool::IndexOf(c), -1);
        EXPECT_EQ(atode.Pending(), 0);
    }
    Run(10, 0);  // null: nothing
}

TEST_F(FieldTasks, MinimapRedrawSizeFollowsTheMapView) {
    struct Case {
        int32_t view;
        int32_t x, y, width, height, mode;
    } cases[] = {{1, 10 - 3, 20 - 4, 120, 130, 2}, {0, 10 - 3, 20 - 4, 45, 45, 1}};  // the shift is taken off in both views
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        field.camera->viewTarget = Vector4(10.0f, 20.0f, 0.0f, 1.0f);
        field.SetFlag(434, c.view);
        field.SetFlag(532, 3);
        field.SetFlag(533, 4);
        const int uploads = field.minimap.uploads;
        Run(45, 0);
        EXPECT_EQ(field.minimap.centreX, c.x);
        EXPECT_EQ(field.minimap.centreY, c.y);
        EXPECT_EQ(field.minimap.width, c.width);
        EXPECT_EQ(field.minimap.height, c.height);
        EXPECT_EQ(game.minimapMode, c.mode);
        EXPECT_EQ(field.minimap.uploads, uploads + 3);  // all three textures hold it
    }
}

// A balloon (kind 24) and a text popup (kind 29) taken off a character stay
// in their pools until the deferred release runs, and then leave them.
TEST_F(FieldTasks, BalloonsAndTextPopupsLeaveTheirPoolsWhenTheirReleaseRuns) {
    CCharMgr* owner = Member(0);
    const int balloons = WorldPopups::BalloonCount(), popups = TextPopupCount();
    ASSERT_EQ(WorldPopups::MakeBalloon(2, owner, "Hello", "", "", 60), 1);
    ASSERT_NE(AddTextPopupRecord(owner, nullptr, "Up!", 0xFFFFFF, 1.0f, 0), nullptr);
    ASSERT_EQ(WorldPopups::BalloonCount(), balloons + 1);
    ASSERT_EQ(TextPopupCount(), popups + 1);
    WorldPopups::RemoveBalloonsOf(owner);
    RemoveTextPopupsOfOwner(owner);
    EXPECT_EQ(WorldPopups::BalloonCount(), balloons + 1) << "queued, not yet gone";
    EXPECT_EQ(TextPopupCount(), popups + 1);
    CalcAtode(0, 1);
    EXPECT_EQ(WorldPopups::BalloonCount(), balloons);
    EXPECT_EQ(TextPopupCount(), popups);
}

// Kind 18 lets go of one reference of a shared definition table: the table
// stays while another object set still holds it, and goes with the last.
TEST_F(FieldTasks, ADefinitionTableGoesWithItsLastReference) {
    const std::string text = "#define SHARED_A 3\r\n";
    ASSERT_TRUE(fixtures::WriteFileBytes(dir, "defs.scp", std::vector<uint8_t>(text.begin(), text.end())));
    ScrOperatorBase& ops = ScrText();
    const int before = ops.SymbolTableCount();
    ScrSymbolTable* first = ops.FindOrLoadTable("defs.scp");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(ops.FindOrLoadTable("defs.scp"), first) << "shared";
    ASSERT_EQ(ops.SymbolTableCount(), before + 1);
    Run(18, reinterpret_cast<uintptr_t>(first));
    EXPECT_EQ(ops.SymbolTableCount(), before + 1) << "one holder left";
    Run(18, reinterpret_cast<uintptr_t>(first));
    EXPECT_EQ(ops.SymbolTableCount(), before);
}

TEST_F(FieldTasks, LeaderSwitchTakesTheNextAbleMember) {
    struct Case {
        const char* name;
        int32_t slots[3];
        float hp1;          // the member after the leader
        float hold1, down1;  // its bound times: held by a boss, down
        uint32_t fieldFlags;
        int32_t mode;
        int newLeader;      // character, -1 unchanged
        int8_t countdown;
    } cases[] = {
        {"next", {0, 1, 2}, 100, 0, 0, 0, 0, 1, 14},
        {"next without HP: the one before", {0, 1, 2}, 0, 0, 0, 0, 0, 2, 14},
        {"next held: the one before", {0, 1, 2}, 100, 30, 0, 0, 0, 2, 14},
        {"next held even with permission", {0, 1, -1}, 100, 30, 0, 0, 1, -1, 0},
        {"only the leader", {0, -1, -1}, 100, 0, 0, 0, 0, -1, 0},
        {"busy: no highlight", {0, 1, 2}, 100, 0, 0, 0x001, 0, 1, 0},
        {"silent", {0, 1, 2}, 100, 0, 0, 0, 2, 1, 0},
        // A downed member takes over only with permission, and only when
        // no member stands.
        {"down, no permission", {0, 1, -1}, 100, 0, 20, 0, 0, -1, 0},
        {"down, a standing leader withdraws the permission", {0, 1, -1}, 100, 0, 20, 0, 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteAllArranges();
        CCharMgr* members[3] = {Member(0), Member(1, c.hp1), Member(2)};
        members[1]->boundTime() = c.hold1;
        members[1]->boundTime2() = c.down1;
        std::memcpy(field.activeSlots, c.slots, sizeof c.slots);
        field.activeSlots[3] = -1;
        game.leader = members[0];
        game.fieldFlags = c.fieldFlags;
        field.leaderSwitchCountdown = 0;
        field.passLeadPending = 1;
        Run(33, static_cast<uintptr_t>(c.mode));
        EXPECT_EQ(game.leader, c.newLeader < 0 ? members[0] : members[c.newLeader]);
        EXPECT_EQ(field.leaderSwitchCountdown, c.countdown);
        EXPECT_EQ(field.passLeadPending, 0);
    }
    game.fieldFlags = 0;
}

// The new leader takes over the old one's environment mode and kind (the
// wave distortion reads them from the leader), not its depth; a leader that
// is no party character hands nothing over.
TEST_F(FieldTasks, LeaderSwitchHandsTheSurroundingsOver) {
    for (bool playerOld : {true, false}) {
        SCOPED_TRACE(playerOld);
        DeleteAllArranges();
        CCharMgr* old = playerOld ? new CPlayer() : new CCharMgr();
        auto* next = new CPlayer();
        for (int i = 0; i < 2; ++i) {
            CCharMgr* c = i ? next : old;
            c->kind = 1;
            c->hp = c->maxHp = 100.0f;
            game.tables.party[i].actor = c;
        }
        if (auto* p = dynamic_cast<CPlayer*>(old)) {
            p->envMode = 4;
            p->envKind = 3;
            p->envDepth = 70.0f;
        }
        next->envDepth = 10.0f;
        const int32_t slots[4] = {0, 1, -1, -1};
        std::memcpy(field.activeSlots, slots, sizeof slots);
        game.leader = old;
        Run(33, 0);
        ASSERT_EQ(game.leader, next);
        float depth = 0.0f;
        int kind = -1;
        EXPECT_EQ(LeaderEnvironment(game.leader, &depth, &kind), playerOld ? 4 : 0);
        EXPECT_EQ(kind, playerOld ? 3 : 0);
        EXPECT_EQ(depth, 10.0f);
    }
    float depth = 1.0f;
    int kind = 1;
    EXPECT_EQ(LeaderEnvironment(nullptr, &depth, &kind), 0);
    EXPECT_EQ(depth, 0.0f);
    EXPECT_EQ(kind, 0);
}

TEST_F(FieldTasks, PartyTasksRebuildAndLevelTheLeader) {
    CCharMgr* leader = Member(0);
    leader->level = 7;
    game.leader = leader;
    Run(31, static_cast<uintptr_t>(-1));
    Run(42, 250);
    EXPECT_EQ(field.calls, (std::vector<std::string>{"SpawnPartyMember -1 0", "LevelUp 7 250 1 -1"}));

    // A stat record applies only with a count and a value of at least 1; a
    // flagged record that leaves the member without HP makes it untargetable.
    FieldStatRecord r{};
    r.character = 0;
    r.count = 1;
    r.value = 1.0f;
    r.flag = 1;
    uint8_t a[kStatusBlockBytes], b[kStatusBlockBytes];
    leader->maxHp = 300.0f;
    leader->hp = 0.5f;
    ReadStatusBlocks(*leader, a, b);
    std::memcpy(r.blockA, a, sizeof a);
    std::memcpy(r.blockB, b, sizeof b);
    leader->maxHp = leader->hp = 1.0f;
    r.value = 0.5f;
    Run(34, reinterpret_cast<uintptr_t>(&r));
    EXPECT_EQ(leader->maxHp, 1.0f);
    EXPECT_EQ(leader->hitEnabled, 1);
    r.value = 1.0f;
    Run(34, reinterpret_cast<uintptr_t>(&r));
    EXPECT_EQ(leader->maxHp, 300.0f);
    EXPECT_EQ(leader->hitEnabled, 0);
}

}  // namespace
