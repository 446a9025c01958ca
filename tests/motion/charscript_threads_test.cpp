// Behaviour scripts stepped by the characters on the workers: camera
// commands and camera orders from several workers while another thread
// reads the camera under its lock, two characters whose scripts change
// each other or move each other (the changes wait for the end of the pass,
// so neither worker waits for the other's lock), head look across workers
// and the party's follow points reset from a script.
#include <atomic>
#include <cmath>
#include <string>
#include <vector>
#include <thread>

#include "actor/crosschange.h"
#include "field/actorpasses.h"
#include "field/camera.h"
#include "field/gameservices.h"
#include "runner_support.h"
#include "scr/scrvm.h"
#include "support/hang_guard.h"

namespace motiontest {
namespace {

// The camera orders' calls kept in plain fields, as a real camera keeps its
// quake and zoom: only the lock keeps them from racing with the reader.
class ShakingCamera : public GameCamera {
public:
    void StartQuake(float, float, int steps) override {
        ++quakes;
        quakeSteps = steps;
    }
    void StartZoomFOV(CCharMgr* chr, int steps, float z, float second) override {
        GameCamera::StartZoomFOV(chr, steps, z, second);
        ++zooms;
    }
    int quakes = 0, quakeSteps = 0, zooms = 0;
};

class CharScriptThreads : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        SetGameServices(nullptr);  // names resolve through the arrange pool
        gm.camera = &camera;
        wait = BuildSet({{"a", 0, 10}}, {{"WAIT", "Wait(1) Next(\"WAIT\")"}});
    }
    void TearDown() override {
        gm.argCalcUlt.Destroy();
        for (CCharMgr* c : scripted) {
            ScrMemFree(c->ownScriptMem);
            c->ownScriptMem = nullptr;
            c->ownScriptCursor = nullptr;
            c->ownScriptKey = -1;
        }
        if (script > 0) ReleaseScript(script);
        gm.camera = &gm.cam;
        RunnerTest::TearDown();
    }

    void LoadScript(const std::string& source) {
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(fixtures::AssembleScp(source, file, error)) << error;
        script = LoadScriptFromMemory("behave", file.data(), file.size());
        ASSERT_GT(script, 0);
    }

    // A named character stepped wherever the camera is, running function fn
    // of the loaded script as its own script.
    CCharMgr* Scripted(const char* name, float x, const char* fn, int set = -1) {
        CCharMgr* c = Character(set >= 0 ? set : wait, false, 2);
        Named(c, name);
        c->registered = 1;
        c->hp = c->maxHp = 100.0f;
        c->onGround = 1;
        c->inTimeWindow = 1;
        c->condFlags |= 0x400;
        c->SetPos(x, 0.0f, 0.0f);
        c->SetAnime(0, -1, 1);
        if (fn) {
            const int fi = FindScriptFunction(script, fn);
            EXPECT_GE(fi, 0) << fn;
            c->ownScriptMem = GetScriptFunc(script, fi);
            c->ownScriptCursor = c->ownScriptMem ? c->ownScriptMem->code : nullptr;
            c->ownScriptKey = script;
            scripted.push_back(c);
        }
        return c;
    }

    ShakingCamera camera;
    int wait = -1;
    int32_t script = -1;
    std::vector<CCharMgr*> scripted;
};

TEST_F(CharScriptThreads, CameraCommandsAndOrdersWhileTheMainThreadReads) {
    LoadScript(
        "function turn\n@top:\n RotateCamera 0, 90, 2\n ChangeCameraDistance 0, 12, 0\n MoveCameraAt 1, 2, 3, 0, 0\n"
        " SaveCamera\n ChangeCameraElevation 0, 30, 0\n RestoreCamera 0, 0\n SetCameraZPlane 2, 500\n Wait 1\n"
        " Goto @top\n"
        "function move\n@top:\n MoveCamera 0, 1, 12, 5, 0\n ChangeCameraZoom 0, 1.5, 0\n ResetCameraZPlane\n"
        " ChangeCameraPers 0, 50, 0\n MoveCameraAt 0, -4, 1, 0, 2\n RestoreCamera 2, 0\n Wait 1\n Goto @top\n");
    const int shaker = BuildSet({{"a", 0, 10}}, {{"QUAKE", "EarthQuake(0.1, 0.2, 5) ZoomFOV(-1, 1.2, 5, 0.5) Wait(1) "
                                                           "Next(\"QUAKE\")"}});
    ASSERT_EQ(StartActorPasses(gm, 3), 0);
    for (int i = 0; i < 2; ++i) {
        Scripted(i ? "t1" : "t0", static_cast<float>(i) * 4.0f, "turn");
        Scripted(i ? "m1" : "m0", static_cast<float>(i) * 4.0f + 2.0f, "move");
        Scripted(i ? "q1" : "q0", static_cast<float>(i) * 4.0f + 1.0f, nullptr, shaker);
    }

    // The main thread's view of the camera: every set-up it sees is whole
    // (the eye where distance, yaw and pitch place it from the target).
    std::atomic<bool> stop{false};
    int reads = 0, torn = 0, quakes = 0;
    std::thread reader([&] {
        // At least one read, however late this thread starts.
        do {
            std::lock_guard<std::mutex> lock(GameCameraLock());
            const Vector4 eye = camera.GetEye(), at = camera.GetViewTarget();
            const float dx = eye.x - at.x, dy = eye.y - at.y, dz = eye.z - at.z - camera.cur.heightOffset;
            if (std::fabs(std::sqrt(dx * dx + dy * dy + dz * dz) - camera.GetDistance()) > 1e-3f * camera.cur.distance + 1e-3f)
                ++torn;
            quakes = camera.quakes;
            ++reads;
        } while (!stop.load());
    });
    constexpr int kSteps = 60;
    for (uint32_t step = 0; step < kSteps; ++step) {
        game.stepCounter = step;
        ASSERT_EQ(StepFieldActors(gm, 0), 1);
    }
    stop.store(true);
    reader.join();

    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_GE(camera.quakes, kSteps);  // both shakers, about every other step
    EXPECT_GE(camera.zooms, kSteps);
    EXPECT_LE(quakes, camera.quakes);
    EXPECT_EQ(camera.quakeSteps, 5);
    EXPECT_TRUE(camera.cur.nearClip == 1.0f || camera.cur.nearClip == 2.0f) << camera.cur.nearClip;  // whichever plane command ran last
    for (CCharMgr* c : scripted) EXPECT_NE(c->ownScriptCursor, nullptr) << c->name;
}

TEST_F(CharScriptThreads, TwoCharactersWhoseScriptsChangeEachOtherFinish) {
    // Each script changes the other character every step: alpha, colour,
    // head gesture, look, node flags, place, and a walk that arrives at once
    // (the other's lock is tried, never waited for).
    auto other = [](const char* me, const char* them, float x) {
        const std::string t = std::string("\"") + them + "\"";
        return std::string("function ") + me + "\n@top:\n ChrAlpha " + t + ", 0.5, 0\n ChrColor " + t +
               ", 1, 0, 0, 1, 1, 1, 0, 10, 0\n HeadYes " + t + ", 2, 12\n LookChr " + t + ", \"" + me + "\"\n" +
               " MoveToEx3 " + t + ", 0, 1, 0, 5, 0.1, 1, 0\n ChrNodeHide " + t + ", \"root\", 1, 0\n" +
               " SetArgInitPos " + t + ", " + std::to_string(x) + ", 0, 0\n ResetMoveVec " + t +
               "\n Wait 1\n Goto @top\n";
    };
    LoadScript(other("ann", "bob", 7.0f) + other("bob", "ann", -7.0f));
    ASSERT_EQ(StartActorPasses(gm, 3), 0);
    CCharMgr* ann = Scripted("ann", 0.0f, "ann");
    CCharMgr* bob = Scripted("bob", 1.0f, "bob");

    constexpr int kSteps = 40;
    for (uint32_t step = 0; step < kSteps; ++step) {
        game.stepCounter = step;
        ASSERT_EQ(StepFieldActors(gm, 0), 1);
    }
    struct Want {
        CCharMgr *c, *by;
        float initX;
    };
    for (const Want& w : {Want{ann, bob, -7.0f}, Want{bob, ann, 7.0f}}) {
        SCOPED_TRACE(w.c->name);
        EXPECT_FLOAT_EQ(w.c->alpha, 0.5f);
        EXPECT_EQ(w.c->gestureLength, 12);
        EXPECT_EQ(w.c->lookAtTarget, w.by);
        EXPECT_TRUE(w.c->modelRoot->m_flags & 0x20);
        EXPECT_FLOAT_EQ(w.c->arrangePos.x, w.initX);
        EXPECT_EQ(w.c->lockWord.load(), 0);
        EXPECT_NE(w.c->ownScriptCursor, nullptr);
    }
}

TEST_F(CharScriptThreads, TwoCharactersWhoseScriptsMoveEachOtherKeepGoing) {
    // Each script walks, turns, pushes and animates the other character: a
    // worker never waits for the other's lock while holding its own, so both
    // loops go round; before, both workers waited on each other for good.
    auto mover = [](const char* me, const char* them, int flag) {
        const std::string t = std::string("\"") + them + "\"", m = std::string("\"") + me + "\"";
        const std::string f = std::to_string(flag);
        return std::string("function ") + me + "\n@top:\n ChangeAnimation " + t + ", \"WAIT\", -1, 1\n" +
               " Move " + t + ", 1, 0, 0, 0.1, 2\n Turn " + t + ", 90, 45\n Turn2 " + t + ", -90, 45, 1\n" +
               " MoveTo " + t + ", 0, 0, 0, 100, 0.1\n MoveToChr " + t + ", " + m + ", 100, 0.1\n" +
               " MoveToEx2 " + t + ", 1, 0, 0, 100, 0.1, 1, 1\n TurnToChr " + t + ", " + m + ", 360\n" +
               " Jump " + t + ", 0.1\n Dash " + t + ", 0.01, 0\n ResetFollowPoint\n" +
               " SetFlag " + f + ", {FLAG[" + f + "] + 1}\n Wait 1\n Goto @top\n";
    };
    LoadScript(mover("ann", "bob", 100) + mover("bob", "ann", 101));
    ASSERT_EQ(StartActorPasses(gm, 3), 0);
    CCharMgr* ann = Scripted("ann", 0.0f, "ann");
    CCharMgr* bob = Scripted("bob", 1.0f, "bob");
    GameFlagWrite(100, 0);
    GameFlagWrite(101, 0);

    constexpr int kSteps = 200;
    {
        testsupport::HangGuard guard("TwoCharactersWhoseScriptsMoveEachOtherKeepGoing");
        for (uint32_t step = 0; step < kSteps; ++step) {
            game.stepCounter = step;
            ASSERT_EQ(StepFieldActors(gm, 0), 1);
        }
    }
    // A round is a dozen steps or so, one more for each move that finished
    // after the pass.
    EXPECT_GE(GameFlagRead(100), 5);
    EXPECT_GE(GameFlagRead(101), 5);
    for (CCharMgr* c : {ann, bob}) {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(c->lockWord.load(), 0);
        EXPECT_NE(c->ownScriptCursor, nullptr);
    }
}

TEST_F(CharScriptThreads, HeadLookThreadsFollowCharactersPosedOnOtherWorkers) {
    // A ring of characters, each looking at the next one's model: the
    // pre-draw pass poses the next one on another worker while the head
    // look reads its node (under the pose lock of the one it looks at).
    LoadScript("function none\n End\n");
    ASSERT_EQ(StartActorPasses(gm, 3), 0);
    std::vector<CCharMgr*> ring;
    for (int i = 0; i < 12; ++i) {
        const float a = 0.52f * static_cast<float>(i);
        CCharMgr* c = Scripted(("r" + std::to_string(i)).c_str(), 0.0f, nullptr);
        c->SetPos(std::cos(a) * 6.0f, std::sin(a) * 6.0f, 0.0f);
        c->nodeHead = c->modelRoot;
        ring.push_back(c);
    }
    for (size_t i = 0; i < ring.size(); ++i) {
        CCharMgr* next = ring[(i + 1) % ring.size()];
        ring[i]->lookAtPoint = &next->modelRoot->m_world.TranslationRow();
        ring[i]->lookAtTarget = next;
    }
    for (uint32_t step = 0; step < 30; ++step) {
        game.stepCounter = step;
        ASSERT_EQ(StepFieldActors(gm, 0), 1);
    }
    for (CCharMgr* c : ring) {
        SCOPED_TRACE(c->name);
        EXPECT_NE(c->headYaw, 0.0f);  // turned toward the next one
        EXPECT_EQ(c->poseLock.load(), 0);
    }
}

// A behaviour script resets the party's follow trails: the other members'
// trails change after the pass, while no worker steps them.
TEST_F(CharScriptThreads, ResetFollowPointThreadsWaitsForTheMembersPass) {
    LoadScript("function reset\n ResetFollowPoint\n End\n");
    CCharMgr* npc = Scripted("npc", 0.0f, nullptr);
    auto* leader = Character<CPlayer>(wait, false, 1);
    auto* member = Character<CPlayer>(wait, false, 1);
    leader->SetPos(4.0f, 0.0f, 0.0f);
    member->SetPos(1.0f, 0.0f, 0.0f);
    game.leader = leader;
    game.activeParty[0] = leader;
    game.activeParty[1] = member;
    auto lay = [&] {
        member->trail.Reset(Vector4(2.0f, 0.0f, 0.0f), 1);
        TrailNode::New(Vector4(3.0f, 0.0f, 0.0f), 0, &member->trail);
    };
    lay();
    const int fi = FindScriptFunction(script, "reset");
    ASSERT_GE(fi, 0);
    auto runReset = [&] {
        ScrFuncContext* f = GetScriptFunc(script, fi);
        ScrCmdState state;
        const uint8_t* pos = f->code;
        do pos = StepScript(pos, f, &state, npc, 0);
        while (pos && state.goOn);
        ScrMemFree(f);
    };
    {
        ArrangePassLock pass(*npc);
        runReset();
        EXPECT_EQ(member->trail.Count(), 2) << "changed inside the pass";
    }
    ApplyQueuedCharChanges();
    EXPECT_EQ(member->trail.Count(), 1);
    EXPECT_EQ(member->trail.point.x, 4.0f);
    EXPECT_EQ(member->followGoal.x, 4.0f);

    // The member's own step lays its trail on one worker while the script
    // runs on another, again and again.
    std::thread memberStep([&] {
        for (int i = 0; i < 300; ++i) {
            ArrangePassLock pass(*member);
            lay();
        }
    });
    std::thread npcStep([&] {
        for (int i = 0; i < 300; ++i) {
            ArrangePassLock pass(*npc);
            runReset();
        }
    });
    memberStep.join();
    npcStep.join();
    ApplyQueuedCharChanges();
    EXPECT_EQ(member->trail.Count(), 1);
    member->trail.Reset(member->trail.point, 1);
    game.activeParty[0] = game.activeParty[1] = nullptr;
    game.leader = nullptr;
}

// A change to the running character itself, or made outside a pass,
// applies at once; one to another character inside a pass waits.
TEST_F(CharScriptThreads, OnlyChangesToOthersInsideAPassWait) {
    CCharMgr* a = Scripted("a", 0.0f, nullptr);
    CCharMgr* b = Scripted("b", 1.0f, nullptr);
    int applied = 0;
    ChangeCharacter(*b, [&] { ++applied; });
    EXPECT_EQ(applied, 1);
    {
        ArrangePassLock lock(*a);
        ChangeCharacter(*a, [&] { ++applied; });
        EXPECT_EQ(applied, 2);
        ChangeCharacter(*b, [&] { ++applied; });
        EXPECT_EQ(applied, 2);
    }
    ApplyQueuedCharChanges();
    EXPECT_EQ(applied, 3);
    // A target deleted before the queue runs loses its change.
    {
        ArrangePassLock lock(*a);
        ChangeCharacter(*b, [&] { ++applied; });
    }
    b->DeletingDtor(1);
    ApplyQueuedCharChanges();
    EXPECT_EQ(applied, 3);
}

}  // namespace
}  // namespace motiontest
