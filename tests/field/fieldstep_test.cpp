// The field's per-step update: the early return without a leader, the
// transitions (map-entry walk, warp), the fight timer, the buttons of normal
// play, the zoom lever, fast-forward and the screen closer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../actor/actor_support.h"
#include "../app/fake_input.h"
#include "app/atode.h"
#include "app/global.h"
#include "field/fieldstep.h"
#include "field/gameservices.h"
#include "field/map/fieldobj.h"
#include "app/pools.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"
#include "menu/menuwindows.h"
#include "platform/alert.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "scr/scrcmd.h"
#include "sound/envse.h"
#include "sound/seplayer.h"

using namespace actortest;
using namespace FieldStep;

namespace {

class StepGameMain : public RecordingGameMain {
public:
    int UseItem(int item, CCharMgr*) override {
        calls.push_back("UseItem " + std::to_string(item));
        return 0;
    }
    // A window that is never created: the next step's update answers 1 and the screen ends.
    void* OpenMenu(const char* name, float x, float y, int closePrevious, int layer, int keep) override {
        calls.push_back(std::string("OpenMenu ") + name);
        if (realMenus) return GameMain::OpenMenu(name, x, y, closePrevious, layer, keep);
        return opens ? &menuWindow : nullptr;
    }
    bool realMenus = false;
    CZumoWindowBase menuWindow;
    bool opens = true;
    void BuildSaveData(int type) override { calls.push_back("BuildSaveData " + std::to_string(type)); }
    std::vector<std::string> calls;
};

// Keys pressed since the last read, as the platform's latch answers them.
class LatchInput : public inputtest::FakeInput {
public:
    bool TakeKeyPress(int code) override {
        const bool was = latch[code] != 0;
        latch[code] = 0;
        return was;
    }
    uint8_t latch[256] = {};
};

class FieldStepTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        game.gameMain = &field;
        game.buttonMap.SetDefaults(&pad);
        atode.Init(&game.stepCounter);
        SetGlobalAtode(&atode);
        // Entry areas of the map: entries 5 and 7 lead to entry 7 of "m02".
        EntRecord areas[8] = {};
        std::strcpy(areas[5].destMap, "m02");
        areas[5].destIndex = 7;
        areas[7] = areas[5];
        field.entBase.Assign(areas, 8);
        GameFlagsClear();
        game.fieldFlags = 0;
        game.sound.playSe = [this](int id, int volume) { sounds.push_back(id * 1000 + volume); };
    }
    void TearDown() override {
        field.entBase.Clear();
        SetGlobalAtode(nullptr);
        atode.Release();
        GameFlagsClear();
        game.gameMain = nullptr;
        ActorTest::TearDown();
    }

    // A party member in active slot `slot` as party character `slot`.
    RecordingChar* Member(int slot, float hp) {
        auto* c = new RecordingChar(nullptr, 1);
        c->hp = hp;
        game.tables.party[slot].actor = c;
        field.activeSlots[slot] = slot;
        return c;
    }
    RecordingChar* WithLeader() {
        RecordingChar* c = Member(0, 100.0f);
        game.leader = c;
        return c;
    }
    // Entries of that kind waiting in the deferred queues.
    int Queued(int kind) const {
        int n = 0;
        for (int q = 0; q < Atode::kQueues; ++q)
            for (int i = 0; i < Atode::kEntries; ++i) n += atode.KindAt(q, i) == kind;
        return n;
    }
    void Press(int logical) {
        pad.pressed[PadState::BitIndex(PhysicalButtonBit(game.buttonMap.Resolve(logical)))] = 1;
    }
    void Hold(int logical) { pad.held[PadState::BitIndex(PhysicalButtonBit(game.buttonMap.Resolve(logical)))] = 1; }
    void Release() {
        std::memset(pad.pressed, 0, sizeof pad.pressed);
        std::memset(pad.held, 0, sizeof pad.held);
    }
    int Step(int isLast = 1, int isFirst = 1) {
        ++game.stepCounter;
        return game.UpdateField(isLast, isFirst);
    }
    std::vector<std::string> Menus() const {
        std::vector<std::string> out;
        for (const std::string& c : field.calls)
            if (c.rfind("OpenMenu", 0) == 0) out.push_back(c);
        return out;
    }

    StepGameMain field;
    PadState pad;
    Atode atode;
    std::vector<int> sounds;
};

TEST_F(FieldStepTest, WithoutLeaderTheStepStopsAfterTheGoldCap) {
    field.fieldState.gold = 12000000;
    field.SetFlag(4975, 5);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(field.fieldState.gold, 9999999u);
    EXPECT_EQ(field.GetFlag(4975), 9999999);  // the richest record follows the gold
    field.checkpointNotice = 3;
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(field.checkpointNotice, 2);
    game.screenFade.FadeOut(0, 2);  // an exit waits for this fade: it must end without a leader
    for (int i = 0; i < 4; ++i) Step();
    EXPECT_EQ(game.screenFade.IsActive(), 0);
    game.gameMain = nullptr;
    EXPECT_EQ(Step(), 0);  // no field at all
}

// The step places the 3D sound listener behind the camera target and steps
// the map's environment sounds: a point emitter starts, and the sound
// server's mix of it grows louder as the camera's target walks up to it.
TEST_F(FieldStepTest, TheListenerFollowsTheCameraAndTheEmittersAreStepped) {
    void* block = CoreMalloc(sizeof(CGlobal), "CGLOBAL");
    ASSERT_NE(block, nullptr);
    auto* global = new (block) CGlobal;
    global->se = std::make_unique<SEPlayer>();
    global->envSe = std::make_unique<EnvSEManager>();
    global->envSe->InitEnvSE(nullptr, nullptr);  // nothing to play into: the states alone
    const Vector4 chime(0.0f, 20.0f, 1.0f, 0.0f);
    ASSERT_GE(global->envSe->AddEnvSE(37, 2, 1, 100, 1, 24.0f, &chime, nullptr, -1), 0);
    game.global = global;
    RecordingChar* leader = WithLeader();
    GameCamera& cam = *field.camera;
    cam.cur.distance = 12.0f;  // a follow camera 12 units off, looking down a little
    cam.cur.pitch = 0.4f;
    auto gainAt = [&](float y) {
        leader->Position() = Vector4(0.0f, y, 0.0f, 1.0f);
        cam.focusActor = leader;
        cam.viewTarget = cam.lookAt = cam.followPoint = Vector4(0.0f, y, 0.0f, 1.0f);
        Step();
        const float* l = global->se->listener;
        // The listener stands behind the target (by 0.8 of the eye's horizontal offset).
        const Vector4 t = cam.GetTarget();
        Vector4 offset(0.0f, cam.GetDistance(), 0.0f, 0.0f);
        offset.RotateX(cam.GetPitch());
        offset.RotateZ(cam.GetYaw());
        EXPECT_NEAR(l[0], t.x - 0.8f * offset.x, 1e-3f);
        EXPECT_NEAR(l[1], t.y - 0.8f * offset.y, 1e-3f);
        plat::Mixer mix;
        mix.SetListener(l, global->se->direction);
        const float at[3] = {chime.x, chime.y, chime.z};
        float left = 0.0f, right = 0.0f;
        mix.PlacementGains(at, 24.0f, left, right);
        return left + right;
    };
    const float far = gainAt(-30.0f), middle = gainAt(0.0f), near = gainAt(15.0f);
    EXPECT_LT(far, middle);
    EXPECT_LT(middle, near);
    EXPECT_LT(global->envSe->emitters[0].state, 0) << "asked to start (it has no player to sound in)";
    game.global = nullptr;
    global->~CGlobal();
    CoreFree(block);
}

TEST_F(FieldStepTest, RestrictedEventRunOnlyOnStepsAfterTheFirst) {
    WithLeader();
    // An idle run clears the idle bits 0x080 and 0x040: only a run does.
    game.fieldFlags = 0x0C0;
    Step(0, 1);
    EXPECT_EQ(game.fieldFlags & 0x0C0, 0x0C0u);
    Step(1, 0);
    EXPECT_EQ(game.fieldFlags & 0x0C0, 0u);
    game.fieldFlags = 0x0C0;
    game.gameMain = nullptr;  // no field: no run either
    Step(1, 0);
    EXPECT_EQ(game.fieldFlags & 0x0C0, 0x0C0u);
}

TEST_F(FieldStepTest, MapEntryWalkQueuesTheChangeAfter12FramesAndEndsAfter10) {
    WithLeader();
    field.SetFlag(kFlagTransition, 1);
    field.entryNumber = 5;
    field.entryStartFrame = game.stepCounter;
    for (int i = 0; i < 12; ++i) ASSERT_EQ(Step(), 1) << i;
    EXPECT_EQ(Queued(12), 0);
    EXPECT_EQ(Step(), 0);  // frame 13: the map change is queued and the frame's steps stop
    EXPECT_EQ(Queued(12), 1);
    EXPECT_EQ(field.GetFlag(kFlagTransition), 2);
    EXPECT_STREQ(field.fieldState.pendingMapFile, "map/m02/m02.arg");
    EXPECT_EQ(field.entryNumber, 7);

    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(field.GetFlag(kFlagTransition), 3);  // faded in
    for (int i = 0; i < 9; ++i) Step();
    EXPECT_EQ(field.GetFlag(kFlagTransition), 3);  // 10 frames since the change
    Step();
    EXPECT_EQ(field.GetFlag(kFlagTransition), 0);
    EXPECT_EQ(field.entryNumber, -1);
    // The queued task names the file the change goes to.
    static std::string changedTo;
    changedTo.clear();
    const AtodeTaskHandler handler = atode.TaskHandler();
    atode.SetTaskHandler([](int32_t kind, uintptr_t data) {
        if (kind == 12 && data) changedTo = reinterpret_cast<const char*>(data);
    });
    atode.Calc(0, 1);
    atode.SetTaskHandler(handler);
    EXPECT_EQ(changedTo, "map/m02/m02.arg");
}

TEST_F(FieldStepTest, StandingEntryWalkEndsAfter5FramesWithoutMovingTheParty) {
    RecordingChar* leader = WithLeader();
    std::strcpy(field.entBase.GetEntry(5)->name, "door#M");
    field.SetFlag(kFlagTransition, 3);
    field.entryNumber = 5;
    field.entryStartFrame = game.stepCounter;
    leader->walkVec = Vector4(0, 0, 0, 0);
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(field.GetFlag(kFlagTransition), 3);
    Step();
    EXPECT_EQ(field.GetFlag(kFlagTransition), 0);
    EXPECT_EQ(leader->walkVec.x, 0.0f);
    EXPECT_EQ(leader->walkVec.y, 0.0f);
}

TEST_F(FieldStepTest, MissingEntryRecordEndsTheWalkWithAnAlert) {
    WithLeader();
    field.SetFlag(kFlagTransition, 1);
    field.entryNumber = 9;
    plat::AlertSink alerts;
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(alerts.CountOf("Not Found Entry No"), 1u);
    EXPECT_EQ(field.GetFlag(kFlagTransition), 0);
    EXPECT_EQ(Queued(12), 0);
}

TEST_F(FieldStepTest, EntryMapNameFillingItsFieldIsReadNoFurther) {
    WithLeader();
    EntRecord* e = field.entBase.GetEntry(5);
    std::memset(e->destMap, 'a', sizeof e->destMap);  // no terminator
    field.SetFlag(kFlagTransition, 1);
    field.entryNumber = 5;
    field.entryStartFrame = game.stepCounter;
    for (int i = 0; i < 13; ++i) Step();
    EXPECT_EQ(Queued(12), 1);
    EXPECT_STREQ(field.fieldState.pendingMapFile, "map/aaaaaaaaaaaaaaaa/aaaaaaaaaaaaaaaa.arg");
}

TEST_F(FieldStepTest, WarpHandsOverAPathLongerThanTheSavedName) {
    WithLeader();
    auto* warp = new WarpRecord;
    field.entryWarp = warp;
    const std::string dir(100, 'd');
    const std::string path = "map/" + dir + "/" + dir + ".arg";
    std::snprintf(warp->path, sizeof warp->path, "%s", path.c_str());
    std::strcpy(field.fieldState.pendingMapFile, "map/old/old.arg");
    field.SetFlag(kFlagTransition, 101);
    for (int s = 1; s <= 81; ++s) Step();
    EXPECT_EQ(Queued(12), 1);
    EXPECT_EQ(std::string(field.warpPath), path);
    // The 64-byte saved name keeps what it held rather than a cut path.
    EXPECT_STREQ(field.fieldState.pendingMapFile, "map/old/old.arg");
    // The warp's second timetable, which frees the record, is not stepped here.
    delete static_cast<WarpRecord*>(field.entryWarp);
    field.entryWarp = nullptr;
}

TEST_F(FieldStepTest, WarpRunsItsTwoStateTimetables) {
    RecordingChar* leader = WithLeader();
    auto* warp = new WarpRecord;
    field.entryWarp = warp;
    std::strcpy(warp->path, "map/m09/m09.arg");
    warp->position = Vector4(3, 4, 5, 0);
    field.SetFlag(kFlagTransition, 101);
    EXPECT_EQ(Step(), 1);  // step 1: the warp sound
    EXPECT_EQ(sounds, std::vector<int>{44100});
    for (int s = 2; s < 70; ++s) Step();
    EXPECT_EQ(game.screenFade.IsActive(), 0);
    Step();  // 70: fade out
    EXPECT_NE(game.screenFade.IsActive(), 0);
    for (int s = 71; s < 81; ++s) ASSERT_EQ(Step(), 1);
    EXPECT_EQ(Step(), 0);  // 81: the map change
    EXPECT_EQ(Queued(12), 1);
    EXPECT_EQ(field.GetFlag(kFlagTransition), 102);
    EXPECT_STREQ(field.fieldState.pendingMapFile, "map/m09/m09.arg");
    EXPECT_STREQ(field.warpPath, "map/m09/m09.arg");
    EXPECT_EQ(field.entryNumber, 100);
    EXPECT_EQ(warp->counter, 0);

    Step();  // 102, step 1: the leader lands at the record's position (no ground below)
    EXPECT_EQ(leader->Position().x, 3.0f);
    EXPECT_EQ(leader->Position().y, 4.0f);
    for (int s = 2; s < 15; ++s) Step();
    ASSERT_NE(field.entryWarp, nullptr);
    Step();  // 15: the record goes
    EXPECT_EQ(field.entryWarp, nullptr);
    EXPECT_EQ(field.entryNumber, -1);
    EXPECT_EQ(field.GetFlag(kFlagTransition), 0);
}

TEST_F(FieldStepTest, WarpStateWithoutRecordEnds) {
    WithLeader();
    field.SetFlag(kFlagTransition, 101);
    Step();
    EXPECT_EQ(field.GetFlag(kFlagTransition), 0);
}

TEST_F(FieldStepTest, FightTimerStopsAt1799999) {
    WithLeader();
    RecordingChar boss;
    boss.hp = 50.0f;
    game.currentBoss = &boss;
    field.timeMode = 1;
    field.SetFlag(kFlagFightTimer, kFightTimerMax - 1);
    field.SetFlag(kFlagSecondTimerOn, 1);
    field.SetFlag(kFlagSecondTimer, 10);
    Step();
    Step();
    EXPECT_EQ(field.GetFlag(kFlagFightTimer), kFightTimerMax);
    EXPECT_EQ(field.GetFlag(kFlagSecondTimer), 12);
    boss.hp = 0.0f;  // a defeated boss stops the clock
    field.SetFlag(kFlagFightTimer, 5);
    Step();
    EXPECT_EQ(field.GetFlag(kFlagFightTimer), 5);
    game.currentBoss = nullptr;
}

TEST_F(FieldStepTest, CountdownTimerRunsItsLabelAtZero) {
    WithLeader();
    field.timeMode = 2;
    std::strcpy(field.timeOutLabel, "ev:timeout");
    static const uint8_t code[4] = {};
    game.eventScript = 0;  // an event runs: the label waits
    game.eventCode = code;
    field.SetFlag(kFlagFightTimer, 2);
    Step();
    EXPECT_EQ(game.PendingLabels(), 0);
    Step();
    EXPECT_EQ(field.GetFlag(kFlagFightTimer), 0);
    EXPECT_EQ(game.PendingLabels(), 1);
    EXPECT_EQ(field.timeOutLabel[0], 0);
    game.eventScript = -1;
    game.eventCode = nullptr;
    EventLabel taken;
    ASSERT_TRUE(game.TakeEventLabel(&taken));
    EXPECT_STREQ(taken.label, "ev:timeout");
}

// The script's countdown: "Timer 10" runs its label on the 300th step;
// "Timer 0" stops it without running the label. The time stop runs out.
TEST_F(FieldStepTest, TimerCommandRunsItsLabel300StepsLaterAndZeroCancels) {
    WithLeader();
    const uint8_t after[1] = {};
    auto timer = [&](int seconds, const char* label) {
        ScrArgSlot args[2];
        args[0].value.SetInt(seconds);
        std::snprintf(args[1].text, sizeof args[1].text, "%s", label);
        ScrCmdState state;
        int32_t done = 0;
        ScrCmd_Timer(after, &done, nullptr, &state, args, nullptr);
        EXPECT_EQ(done, 1);
    };
    static const uint8_t code[4] = {};
    game.eventScript = 0;  // an event runs: the label waits in the queue
    game.eventCode = code;
    timer(10, "ev:late");
    field.timeStopCounter = 2;
    for (int i = 0; i < 299; ++i) Step();
    EXPECT_EQ(field.timeStopCounter, 0);
    EXPECT_EQ(game.PendingLabels(), 0);
    Step();
    ASSERT_EQ(game.PendingLabels(), 1);
    EventLabel taken;
    ASSERT_TRUE(game.TakeEventLabel(&taken));
    EXPECT_STREQ(taken.label, "ev:late");
    timer(10, "ev:late");
    for (int i = 0; i < 100; ++i) Step();
    timer(0, "");
    for (int i = 0; i < 300; ++i) Step();
    EXPECT_EQ(game.PendingLabels(), 0);
    EXPECT_EQ(field.timeMode, 0);
    game.eventScript = -1;
    game.eventCode = nullptr;
}

TEST_F(FieldStepTest, CampMenuNeedsSomeoneStandingInSlots0To2AndAGuestNotDown) {
    struct Case {
        float hp[4];  // -1: slot empty
        const char* menu;
    } cases[] = {
        {{0, 0, 0, -1}, nullptr},
        {{0, 0, 5, -1}, "OpenMenu CAMPMENU"},
        {{5, 0, 0, 0}, nullptr},  // the guest in slot 3 is down
        {{5, -1, -1, 5}, "OpenMenu CAMPMENU"},
    };
    for (const Case& c : cases) {
        field.calls.clear();
        field.menuWord = 0;
        field.screenKind = 0;
        field.screenObject = nullptr;
        for (int s = 0; s < 4; ++s) {
            field.activeSlots[s] = -1;
            game.tables.party[s].actor = nullptr;
        }
        std::vector<RecordingChar*> made;
        for (int s = 0; s < 4; ++s)
            if (c.hp[s] >= 0) made.push_back(Member(s, c.hp[s]));
        RecordingChar lead;
        lead.kind = 1;
        lead.hp = 1.0f;
        game.leader = &lead;
        Press(kBtnMenu);
        Step();
        Release();
        if (c.menu) {
            EXPECT_EQ(Menus(), std::vector<std::string>{c.menu}) << c.hp[0];
            EXPECT_EQ(field.menuWord, 2);
            EXPECT_EQ(field.screenKind, 2);
        } else {
            EXPECT_TRUE(Menus().empty()) << c.hp[0] << " " << c.hp[3];
        }
        game.leader = nullptr;
        for (RecordingChar* m : made) delete m;
        for (auto& p : game.tables.party) p.actor = nullptr;
    }
}

TEST_F(FieldStepTest, SystemMenuFlagsOpenTheSystemMenuOutsideMemoryMode) {
    WithLeader();
    field.SetFlag(kFlagSystemMenu2, 1);
    Press(kBtnMenu);
    Step();
    EXPECT_EQ(Menus(), std::vector<std::string>{"OpenMenu SYSTEMMENU"});
}

// The button that opened a menu, still held, reads up in the menu (neither
// held nor a repeat pulse) until it is let go; a fresh press then counts.
class FieldMenuPressTest : public FieldStepTest, public ::testing::WithParamInterface<int> {};

TEST_P(FieldMenuPressTest, TheOpeningButtonStillHeldIsNotSeenByTheMenu) {
    WithLeader();
    const int noAxes[4] = {};
    const uint32_t bit = PhysicalButtonBit(game.buttonMap.Resolve(GetParam()));
    const int index = PadState::BitIndex(bit);
    pad.Step(bit, noAxes, 0);
    Step();
    ASSERT_EQ(Menus().size(), 1u);
    for (int i = 0; i < 40; ++i) {
        pad.Step(bit, noAxes, 0);
        EXPECT_EQ(pad.held[index], 0) << i;
        EXPECT_EQ(pad.pressed[index], 0) << i;
    }
    pad.Step(0, noAxes, 0);
    pad.Step(bit, noAxes, 0);
    EXPECT_EQ(pad.pressed[index], 1);
}
INSTANTIATE_TEST_SUITE_P(CampAndItemMenus, FieldMenuPressTest, ::testing::Values(kBtnMenu, kBtnItemMenu));

TEST_F(FieldStepTest, MapButtonUsesItem686EvenWhenTheItemMenuIsRefused) {
    WithLeader();
    field.SetFlag(kFlagSystemMenu1, 1);  // refuses the item menu
    Press(kBtnMap);
    Step();
    Release();
    EXPECT_EQ(field.calls, std::vector<std::string>{"UseItem 686"});
    EXPECT_EQ(sounds, std::vector<int>{100});
    Press(kBtnItemMenu);
    Step();
    EXPECT_TRUE(Menus().empty());
    field.SetFlag(kFlagSystemMenu1, 0);
    Step();
    EXPECT_EQ(Menus(), std::vector<std::string>{"OpenMenu ITEMMENUTOP"});
}

TEST_F(FieldStepTest, ZoomLeverMovesByPageKeysPressedSinceTheLastStep) {
    WithLeader();
    LatchInput keys;
    keys.latch[plat::scan::Next] = 1;
    keys.latch[plat::scan::Prior] = 1;  // Page Down wins this step; Page Up waits for the next
    pad.axis[2] = 127;                  // a key press leaves the stick out
    Step();
    EXPECT_NEAR(field.camera->zoomLever, 0.0128f, 1e-6f);  // 0.002 a unit
    pad.axis[2] = 0;
    Step();
    EXPECT_NEAR(field.camera->zoomLever, 0.0f, 1e-4f);
    Step();  // the latch was read: nothing more
    EXPECT_NEAR(field.camera->zoomLever, 0.0f, 1e-4f);
}

TEST_F(FieldStepTest, ZoomLeverFollowsTheSecondStickBeyond64) {
    WithLeader();
    struct Case {
        int x;
        float lever;
    } cases[] = {{100, 0.0072f}, {-100, -0.0072f}, {64, 0.0f}, {-64, 0.0f}};
    for (const Case& c : cases) {
        field.camera->zoomLever = 0.0f;
        pad.axis[2] = c.x;
        Step();
        EXPECT_NEAR(field.camera->zoomLever, c.lever, 1e-6f) << c.x;
    }
    pad.axis[2] = 0;
    field.camera->zoomLever = 0.3f;
    Press(kBtnCameraReset);
    Step();
    EXPECT_EQ(field.camera->zoomLever, 0.0f);
}

TEST_F(FieldStepTest, FastForwardCountsOnLastStepsWhileAnEventAllowsIt) {
    WithLeader();
    game.fieldFlags = kEventHolds | kFastForwardAllowed;
    Hold(kBtnCancel);
    for (int f = 0; f < 45; ++f) {
        Step(0, 1);
        Step(1, 0);
    }
    EXPECT_EQ(field.fastForward, 45);
    EXPECT_EQ(FastForwardSteps(1, 0x31, field.fastForward), 2);  // the frame loop doubles the steps
    for (int f = 0; f < 45; ++f) Step();
    EXPECT_EQ(field.fastForward, 90);
    EXPECT_EQ(FastForwardSteps(1, 0x31, field.fastForward), 4);
    for (int f = 0; f < 45; ++f) Step();
    EXPECT_EQ(field.fastForward, 120);
    Release();
    Step();
    EXPECT_EQ(field.fastForward, 0);
    Hold(kBtnCancel);
    game.fieldFlags = kEventHolds;  // without bit 0x002 nothing counts
    Step();
    EXPECT_EQ(field.fastForward, 0);
}

TEST_F(FieldStepTest, CheckpointIsBuiltOnlyWithoutTransitionAndWaitingEvents) {
    WithLeader();
    field.SetFlag(kFlagCheckpointRequest, 1);
    field.SetFlag(kFlagTransition, 100);  // cleared by the step, so the request waits a step
    Step();
    EXPECT_TRUE(field.calls.empty());
    Step();
    EXPECT_EQ(field.calls, std::vector<std::string>{"BuildSaveData 1"});
    EXPECT_EQ(field.GetFlag(kFlagCheckpointRequest), 0);
    EXPECT_EQ(field.GetFlag(kFlagCheckpoint), 1);
    EXPECT_EQ(field.checkpointNotice, 80);
    Step();
    EXPECT_EQ(field.checkpointNotice, 79);
}

TEST_F(FieldStepTest, AMenuFromTheFieldStaysUntilItAsksToClose) {
    WithLeader();
    if (!g_menuWindows.items) g_menuWindows.Init(4096, "ZuCW", 1);
    SetMenuGame(&game);
    field.realMenus = true;
    field.owner = &game;
    MenuWindowRecord camp{};
    std::snprintf(camp.name, sizeof camp.name, "CAMPMENU");
    camp.classId = 5;  // the camp: cancel closes it through its exit button
    MenuElementRecord exit{};
    exit.kind = kMenuElementSelectButton;
    std::snprintf(exit.name, sizeof exit.name, "EXITBTN");
    exit.width = exit.height = 10;
    exit.elementId = 1;
    exit.selectable = 1;
    camp.elements.push_back(exit);
    camp.elementCount = 1;
    game.menuLayout.windows.push_back(camp);
    Press(kBtnMenu);
    Step();
    Release();
    auto* window = static_cast<CZumoWindowBase*>(field.screenObject);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(field.screenKind, 2);
    EXPECT_EQ(field.menuWord, 2);
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_EQ(field.screenObject, window);
    EXPECT_TRUE(window->IsFullyOpen());
    Press(kBtnCancel);
    Step();
    Release();
    EXPECT_TRUE(window->IsCloseRequested());
    // It closes over five steps, then the screen ends and the window goes.
    int steps = 0;
    while (field.screenObject && steps < 20) Step(), ++steps;
    EXPECT_EQ(steps, 6);
    EXPECT_EQ(field.menuWord, 0);
    // The camp first, its exit button (left without a parent) a frame later.
    for (int frame = 0; frame < 2; ++frame) {
        ClearMenuUpdatedFlags();  // as the frame's draw does
        Step();
    }
    EXPECT_EQ(MenuWindowCount(), 0);
    // A name the layout lacks leaves the field running.
    Press(kBtnItemMenu);
    Step();
    Release();
    EXPECT_EQ(field.screenObject, nullptr);
    EXPECT_EQ(field.screenKind, 0);
    EXPECT_EQ(field.menuWord, 0);
    SetMenuGame(nullptr);
    game.menuLayout.windows.clear();
}

TEST_F(FieldStepTest, AMenuOpenedFromTheTopMenuBecomesTheNewTop) {
    WithLeader();
    if (!g_menuWindows.items) g_menuWindows.Init(4096, "ZuCW", 1);
    SetMenuGame(&game);
    field.realMenus = true;
    field.owner = &game;
    // The camp with its item button, which closes the camp as it opens its menu.
    MenuWindowRecord camp{};
    std::snprintf(camp.name, sizeof camp.name, "CAMPMENU");
    camp.classId = 5;
    camp.hasCursor = 1;
    MenuElementRecord item{};
    item.kind = kMenuElementSelectButton;
    std::snprintf(item.name, sizeof item.name, "ITEMBTN");
    item.width = item.height = 10;
    item.elementId = 9;
    item.selectable = 1;
    camp.elements.push_back(item);
    camp.elementCount = 1;
    MenuWindowRecord items{};
    std::snprintf(items.name, sizeof items.name, "ITEMMENUTOP");
    game.menuLayout.windows = {camp, items};
    Press(kBtnMenu);
    Step();
    Release();
    auto* top = static_cast<CZumoWindowBase*>(field.screenObject);
    ASSERT_NE(top, nullptr);
    for (int i = 0; i < 20; ++i) Step();
    top->selectedChild = top->FindChildByName("ITEMBTN", MenuNameHash("ITEMBTN"));
    Press(kBtnConfirm);
    Step();
    Release();
    auto* opened = static_cast<CZumoWindowBase*>(field.screenObject);
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(opened, top);
    EXPECT_STREQ(opened->info.name, "ITEMMENUTOP");
    // The camp waits below it rather than coming back at once.
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(field.screenObject, opened);
    EXPECT_EQ(field.menuBackCount, 1);
    CloseAllMenuWindows(1);
    DestroyAllMenuWindows();
    field.CloseScreen();
    SetMenuGame(nullptr);
    game.menuLayout.windows.clear();
}

TEST_F(FieldStepTest, CloseScreenByKind) {
    plat::AlertSink alerts;
    int dummy = 0;
    field.screenObject = &dummy;
    field.screenKind = 2;
    field.menuWord = 2;
    game.capturedScreen = 17;
    field.CloseScreen();
    EXPECT_EQ(field.screenObject, nullptr);
    EXPECT_EQ(field.menuWord, 0);
    EXPECT_EQ(game.capturedScreen, -1);
    EXPECT_EQ(Queued(37), 1);  // the capture goes to the deferred releases

    field.screenObject = &dummy;
    field.screenKind = 9;
    field.CloseScreen();
    EXPECT_EQ(alerts.CountOf("NOT FOUND MENU TYPE!"), 1u);
    EXPECT_EQ(field.screenObject, nullptr);

    field.CloseScreen();  // nothing open: nothing happens
    EXPECT_EQ(alerts.Count(), 1u);
}

TEST_F(FieldStepTest, LockOnPicksTheLowestFacingWeightedScoreFirstOnTies) {
    RecordingChar* leader = WithLeader();
    leader->facing = 0.0f;  // facing (0, -1, 0)
    struct Spot {
        float x, y;
    } spots[] = {{0, -4}, {4, 0}, {-4, 0}, {0, 4}};
    std::vector<RecordingChar*> monsters;
    for (int i = 0; i < 4; ++i) {
        auto* m = new RecordingChar(nullptr, 4);
        m->hp = 10.0f;
        m->arrangeId = i;
        m->worldMatrix.SetTranslation(Vector4(spots[i].x, spots[i].y, 0, 0));
        touch.AddRegion(2000 + i);
        touch.SetRegionFlag(2000 + i, 1, 0);
        monsters.push_back(m);
    }
    // Ahead scores (-1 + 2.5)^2 x 16; the two sides tie at 2.5^2 x 16 and lose.
    EXPECT_EQ(field.FindLockOnTarget(), monsters[0]);
    monsters[0]->hp = 0.0f;
    EXPECT_EQ(field.FindLockOnTarget(), monsters[1]);  // the earlier of the tie
    touch.SetRegionFlag(2001, 0, 0);
    EXPECT_EQ(field.FindLockOnTarget(), monsters[2]);

    Press(kBtnTargetLock);
    Step();
    EXPECT_EQ(field.lockOnTarget, monsters[2]);
    Step();  // pressed again: off
    EXPECT_EQ(field.lockOnTarget, nullptr);
}

}  // namespace
