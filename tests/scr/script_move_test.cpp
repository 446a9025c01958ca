// The character movement commands on the frame-stepping harness: each test
// assembles a script, steps it a frame at a time and moves the character
// by hand where its own update would travel.
#include <cmath>
#include <string>
#include <vector>

#include "../actor/actor_support.h"
#include "scr/scrcmd_util.h"
#include "scr_support.h"

namespace {

using namespace actortest;
using scrtest::FrameRunner;

constexpr float kMovePi = 3.14159265f;
constexpr float kMoveDeg = 0.0174533f;

// A character that records the motions asked of it.
class Mover : public CCharMgr {
public:
    int RequestAnimeByName(const char* anime, int layer, int) override {
        motions.push_back(std::string(anime) + (layer == -1 ? "" : "?"));
        return 1;
    }
    int SetAnimeByName(const char* anime, int layer, int) override {
        motions.push_back(std::string("set ") + anime + " " + std::to_string(layer));
        return 1;
    }
    int RequestAnime(int id, int, int) override {
        motions.push_back("id " + std::to_string(id));
        return 1;
    }
    std::string Last() const { return motions.empty() ? "" : motions.back(); }
    std::vector<std::string> motions;
};

class ScriptMoveTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetGameServices(nullptr);  // names resolve through the game's arrange pool
        GameFlagsClear();
        fixtures::SetUpScriptEngine();
    }
    void TearDown() override {
        for (int32_t id : scripts_) ReleaseScript(id);
        fixtures::TearDownScriptEngine();
        ActorTest::TearDown();
    }

    Mover* Place(const char* name, const Vector4& at = Vector4(), float yaw = 0.0f, int kindValue = 4) {
        auto* c = new Mover;
        c->kind = kindValue;
        Named(c, name);
        c->registered = 1;
        c->facing = c->targetFacing = c->aimFacing = yaw;
        c->maxSpeed = c->baseMaxSpeed = 0.2f;
        c->scaleXY = 1.0f;
        c->worldMatrix.SetTranslation(Vector4(at.x, at.y, at.z, 0.0f));
        c->prevPos = Vector4(at.x, at.y, at.z, 0.0f);
        return c;
    }
    // Starts "main" of a script with these lines.
    bool Start(FrameRunner& r, const std::string& body) {
        const int32_t id = scrtest::LoadAssembled("mv" + std::to_string(scripts_.size()), body);
        EXPECT_GT(id, 0);
        scripts_.push_back(id);
        return r.Start(id, "main");
    }
    static std::string Main(const std::string& line) { return "function main\n " + line + "\n End\n"; }
    // Moves the character as its own update would.
    static void Walk(CCharMgr* c, float x, float y) {
        c->prevPos = c->Position();
        c->SetPos(x, y, c->Position().z);
    }
    static void ExpectStopped(CCharMgr* c, const FrameRunner& r) {
        EXPECT_EQ(c->maxSpeed, c->baseMaxSpeed);
        EXPECT_EQ(c->homePos.x, c->Position().x);
        EXPECT_EQ(c->homePos.y, c->Position().y);
        EXPECT_EQ(ScrGetMovedChr(r.state), nullptr);
    }

    plat::AlertSink alerts;

private:
    std::vector<int32_t> scripts_;
};

TEST_F(ScriptMoveTest, MoveWalksForItsFramesAndStops) {
    struct Case {
        const char* args;
        int moving;  // calls that move before the stopping one
        float length;
    } const cases[] = {
        {"1, 1, 0, 0.5, 3", 3, 1.0f},
        {"0, 0, 0, 0.5, 3", 3, 0.0f},  // no direction: stands in its walk motion
        {"1, 0, 0, 0.5, 0", 0, 0.0f},  // nothing to do: stops at once
    };
    for (const Case& c : cases) {
        Mover* npc = Place("walker");
        FrameRunner r;
        ASSERT_TRUE(Start(r, Main(std::string("Move \"walker\", ") + c.args)));
        for (int i = 0; i < c.moving; ++i) {
            ASSERT_TRUE(r.Frame()) << c.args;
            EXPECT_NEAR(npc->maxSpeed, 0.75f, 1e-6f);
            EXPECT_EQ(ScrGetMovedChr(r.state), npc);
            EXPECT_NEAR(std::hypot(npc->walkVec.x, npc->walkVec.y), c.length, 1e-5f) << c.args;
            EXPECT_EQ(npc->Last(), "ANI_RUN");
        }
        EXPECT_FALSE(r.Frame()) << c.args;
        ExpectStopped(npc, r);
        EXPECT_EQ(npc->Last(), "ANI_WAIT");
        npc->DeletingDtor(1);
    }
}

TEST_F(ScriptMoveTest, RunOrWalkByKindAtTheSameSpeed) {
    // Speed 0.4 with a base speed of 1.0: a party member runs, others walk.
    struct Case {
        int kind;
        uint32_t flags;
        const char* motion;
    } const cases[] = {{1, 0, "ANI_RUN"}, {4, 0, "ANI_WALK"}, {1, 0x80000, "ANI_SWIM_L"}};
    for (const Case& c : cases) {
        Mover* npc = Place("walker", Vector4(), 0.0f, c.kind);
        npc->maxSpeed = npc->baseMaxSpeed = 1.0f;
        npc->condFlags = c.flags;
        FrameRunner r;
        ASSERT_TRUE(Start(r, Main("Move \"walker\", 0, 1, 0, 0.4, 2")));
        ASSERT_TRUE(r.Frame());
        EXPECT_EQ(npc->Last(), c.motion) << c.kind;
        npc->DeletingDtor(1);
    }
}

TEST_F(ScriptMoveTest, MoveToArrivesInsideItsRadius) {
    Mover* npc = Place("walker", Vector4(0, 0, 0, 0));
    // Started inside the radius: one call, it only stops and records where.
    FrameRunner in;
    ASSERT_TRUE(Start(in, Main("MoveTo \"walker\", 0.5, 0.5, 0, 1, 0.4")));
    EXPECT_FALSE(in.Frame());
    EXPECT_EQ(npc->motions, std::vector<std::string>{"ANI_WAIT"});
    ExpectStopped(npc, in);

    // From afar: walks, the turn rate grows from 0, arrives on the ground plane.
    npc->facing = npc->targetFacing = 1.0f;
    FrameRunner r;
    ASSERT_TRUE(Start(r, Main("MoveTo \"walker\", 10, 0, 50, 1, 0.4")));
    ASSERT_TRUE(r.Frame());
    EXPECT_EQ(npc->facing, 1.0f);  // rate 0 on the first call
    EXPECT_NEAR(npc->maxSpeed, 0.6f, 1e-6f);
    EXPECT_EQ(ScrGetMovedChr(r.state), npc);
    Walk(npc, 5, 0);
    ASSERT_TRUE(r.Frame());
    EXPECT_NE(npc->facing, 1.0f);
    Walk(npc, 9.5f, 0.5f);  // far below the goal's height: still arrives
    EXPECT_FALSE(r.Frame());
    ExpectStopped(npc, r);
    EXPECT_NEAR(npc->homePos.x, 9.5f, 1e-6f);
}

TEST_F(ScriptMoveTest, MoveToExFacingOptionParksAndRestoresTheYaw) {
    Mover* npc = Place("walker", Vector4(0, 0, 0, 0), 0.3f);
    FrameRunner r;
    ASSERT_TRUE(Start(r, Main("MoveToEx \"walker\", 0, -10, 0, 1, 0.4, 0, 1")));
    ASSERT_TRUE(r.Frame());
    EXPECT_TRUE(npc->motions.empty());  // motions off
    EXPECT_EQ(npc->aimActive, 1);
    EXPECT_EQ(npc->aimFacing, 0.3f);
    EXPECT_NEAR(WrapPi(npc->facing), 0.0f, 1e-5f);  // facing along (0, -1)
    Walk(npc, 0, -9.5f);
    EXPECT_FALSE(r.Frame());
    EXPECT_EQ(npc->aimActive, 0);
    EXPECT_EQ(npc->facing, 0.3f);
    EXPECT_EQ(npc->walkVec.y, 0.0f);
}

TEST_F(ScriptMoveTest, MoveToChrFollowsTheGoalAndFallsBackToTheOrigin) {
    Mover* npc = Place("walker", Vector4(5, 5, 0, 0));
    Mover* goal = Place("goal", Vector4(5, 20, 0, 0));
    FrameRunner r;
    ASSERT_TRUE(Start(r, Main("MoveToChr \"walker\", \"goal\", 1, 0.4")));
    ASSERT_TRUE(r.Frame());
    goal->SetPos(5, 5.5f, 0);  // re-read every call
    EXPECT_FALSE(r.Frame());

    FrameRunner nobody;
    ASSERT_TRUE(Start(nobody, Main("MoveToChr \"walker\", \"nobody\", 1, 0.4")));
    ASSERT_TRUE(nobody.Frame());
    Walk(npc, 0.2f, -0.2f);
    EXPECT_FALSE(nobody.Frame());
}

TEST_F(ScriptMoveTest, TurnsTakeTheShortWayAndRateZeroNeverArrives) {
    struct Case {
        const char* line;
        float start;
        float firstYaw;  // degrees after the first call
        float goal;      // degrees
        int frames;      // -1: still turning after 50
        bool motions;
    } const cases[] = {
        // 195 degrees away: 165 the other way, 16 steps and the last call.
        {"Turn \"walker\", 195, 10", 0.0f, -10.0f, 195.0f, 17, true},
        {"Turn \"walker\", 30, 0", 0.0f, 0.0f, 0.0f, -1, true},
        {"Turn \"walker\", 30, 0", 30.0f * kMoveDeg, 30.0f, 30.0f, 1, true},  // already facing it exactly
        {"Turn2 \"walker\", -90, 40, 0", 1.0f, 1.0f / kMoveDeg - 40.0f, 1.0f / kMoveDeg - 90.0f, 3, false},
        {"TurnToVec \"walker\", 1, 0, 0, 400", 0.0f, 270.0f, 270.0f, 1, true},
        {"TurnTo \"walker\", 0, 10, 0, 400", 0.0f, 180.0f, 180.0f, 1, true},
    };
    for (const Case& c : cases) {
        Mover* npc = Place("walker", Vector4(), c.start);
        FrameRunner r;
        ASSERT_TRUE(Start(r, Main(c.line)));
        int frames = 1;
        bool running = r.Frame();
        EXPECT_NEAR(WrapPi(npc->facing - c.firstYaw * kMoveDeg), 0.0f, 1e-4f) << c.line;
        while (running && frames < 50) running = r.Frame(), ++frames;
        EXPECT_EQ(npc->facing, npc->targetFacing);
        EXPECT_EQ(npc->facing, npc->aimFacing);
        if (c.frames < 0) {
            EXPECT_TRUE(running) << c.line;
            EXPECT_EQ(npc->Last(), "ANI_WALK");
        } else {
            EXPECT_EQ(frames, c.frames) << c.line;
            EXPECT_NEAR(WrapPi(npc->facing - c.goal * kMoveDeg), 0.0f, 1e-4f) << c.line;
            EXPECT_EQ(npc->Last(), c.motions ? "ANI_WAIT" : "") << c.line;
        }
        npc->DeletingDtor(1);
    }
}

TEST_F(ScriptMoveTest, TurnStepsFromTheParkedYaw) {
    Mover* npc = Place("walker", Vector4(), 0.0f);
    npc->aimActive = 1;
    npc->aimFacing = 1.0f;
    FrameRunner r;
    ASSERT_TRUE(Start(r, Main("Turn \"walker\", 90, 10")));
    ASSERT_TRUE(r.Frame());
    EXPECT_NEAR(npc->facing, 1.0f + 10.0f * kMoveDeg, 1e-5f);
    EXPECT_EQ(npc->aimFacing, npc->facing);
}

TEST_F(ScriptMoveTest, MoveZOverItsFrames) {
    struct Case {
        const char* line;
        uint32_t flags;
        std::vector<float> heights;  // after each frame; the last frame ends
    } const cases[] = {
        {"MoveZ \"walker\", 5, 0, 0, 1", 0x1, {2.0f, 5.0f}},  // n 1: start kept, then the goal
        {"MoveZ \"walker\", 5, 1, 0, 2", 0x2, {2.0f, 4.5f, 7.0f}},   // relative
        {"MoveZ \"walker\", 4, 0, 2, 2", 0x80, {2.0f, 3.0f, 4.0f}},  // eased: half way at t 0.5
        {"MoveZ \"walker\", 5, 0, 0, 1", 0x4, {2.0f}},               // may not change height
    };
    for (const Case& c : cases) {
        Mover* npc = Place("walker", Vector4(1, 1, 2, 0));
        npc->condFlags = c.flags;
        FrameRunner r;
        ASSERT_TRUE(Start(r, Main(c.line)));
        for (size_t i = 0; i < c.heights.size(); ++i) {
            EXPECT_EQ(r.Frame(), i + 1 < c.heights.size()) << c.line << " frame " << i;
            EXPECT_NEAR(npc->Position().z, c.heights[i], 1e-5f) << c.line << " frame " << i;
        }
        npc->DeletingDtor(1);
    }
}

TEST_F(ScriptMoveTest, JumpAndDashes) {
    Mover* npc = Place("walker", Vector4(0, 0, 1, 0), kMovePi / 2);
    npc->airHitCount = 3;
    FrameRunner r;
    ASSERT_TRUE(Start(r, "function main\n Jump \"walker\", 0.7\n Dash \"walker\", 2, 90\n"
                         " ForceDash \"walker\", 1, 0\n ChangeAnimation \"walker\", \"ANI_ATK0\", 1, 1\n"
                         " ChangeAnimation \"walker\", \"ANI_WAIT\", -1, 0\n End\n"));
    EXPECT_FALSE(r.Frame());  // all at once
    EXPECT_EQ(npc->onGround, 0);
    EXPECT_EQ(npc->airHitCount, 0);
    EXPECT_EQ(npc->vertSpeed, 0.7f);
    EXPECT_NEAR(npc->Position().z, 1.2f, 1e-6f);
    // Yaw pi/2 looks along -x; turned by 90 more it looks along +y.
    EXPECT_NEAR(npc->velocityVec.x, 0.0f, 1e-5f);
    EXPECT_NEAR(npc->velocityVec.y, 2.0f, 1e-5f);
    EXPECT_NEAR(npc->forceVec.x, -1.0f, 1e-5f);
    EXPECT_NEAR(npc->forceVec.y, 0.0f, 1e-5f);
    EXPECT_EQ(npc->motions, (std::vector<std::string>{"set ANI_ATK0 1", "ANI_WAIT"}));
}

TEST_F(ScriptMoveTest, MoveRotateCirclesAndStandsOnTheCentre) {
    // From the centre: no circle, no NaN; the next call arrives.
    Mover* npc = Place("walker", Vector4(3, 3, 0, 0));
    FrameRunner r;
    ASSERT_TRUE(Start(r, Main("MoveRotate \"walker\", 3, 3, 0, 90, 0.5, 0, 0.4, 1, 0")));
    npc->speed = 0.3f;
    ASSERT_TRUE(r.Frame());
    EXPECT_FALSE(std::isnan(npc->walkVec.x) || std::isnan(npc->walkVec.y));
    EXPECT_EQ(npc->walkVec.x, 0.0f);
    EXPECT_EQ(ScrGetMovedChr(r.state), npc);
    EXPECT_FALSE(r.Frame());
    ExpectStopped(npc, r);
    EXPECT_FALSE(std::isnan(npc->Position().x));

    // On a circle of radius 5 from yaw pi (the point (0, 5)) toward yaw
    // pi/2 relative: the step turns the shorter way, toward (-5, 0).
    Mover* c = Place("circler", Vector4(0, 5, 0, 0), 0.0f);
    c->speed = 0.3f;
    c->accel = 0.1f;
    c->rSpd = 100.0f, c->turnFactor = 1.0f;
    FrameRunner circle;
    ASSERT_TRUE(Start(circle, Main("MoveRotate \"circler\", 0, 0, 0, -90, 0.5, 1, 1, 1, 0")));
    ASSERT_TRUE(circle.Frame());
    EXPECT_LT(c->walkVec.x, -0.9f);
    EXPECT_NEAR(c->maxSpeed, 1.5f, 1e-6f);
    Walk(c, -4.9f, 0.2f);
    EXPECT_FALSE(circle.Frame());
    EXPECT_EQ(c->Last(), "ANI_WAIT");
}

TEST_F(ScriptMoveTest, FreeMoveRadiusZeroWalksToTheCentre) {
    Mover* npc = Place("walker", Vector4(5, 0, 0, 0), AngleOf(-1, 0) + kMovePi);
    npc->aniRotateR = 7;
    FrameRunner r;
    ASSERT_TRUE(Start(r, Main("FreeMove \"walker\", 0, 0, 0, 0, 2")));
    ASSERT_TRUE(r.Frame());  // picks the goal
    EXPECT_TRUE(npc->motions.empty());
    ASSERT_TRUE(r.Frame());  // facing it: walks
    EXPECT_NEAR(npc->maxSpeed, 0.4f, 1e-6f);
    EXPECT_EQ(npc->Last(), "ANI_RUN");
    EXPECT_EQ(ScrGetMovedChr(r.state), npc);
    Walk(npc, 2, 0);
    ASSERT_TRUE(r.Frame());
    Walk(npc, -0.5f, 0);  // passed the centre
    EXPECT_FALSE(r.Frame());
    EXPECT_EQ(npc->maxSpeed, npc->baseMaxSpeed);
    EXPECT_EQ(npc->Last(), "ANI_WAIT");

    // Not yet facing the goal and not walking: the turn motion of its side.
    Mover* t = Place("turner", Vector4(5, 0, 0, 0), AngleOf(-1, 0) + kMovePi + 0.5f);
    t->aniRotateR = 7;
    t->aniRotateL = -1;
    FrameRunner turn;
    ASSERT_TRUE(Start(turn, Main("FreeMove \"turner\", 0, 0, 0, 0, 2")));
    ASSERT_TRUE(turn.Frame());
    ASSERT_TRUE(turn.Frame());
    EXPECT_EQ(t->Last(), "ANI_WALK");  // v > 0 and no second turn motion
    t->facing -= 1.0f;
    ASSERT_TRUE(turn.Frame());
    EXPECT_EQ(t->Last(), "id 7");

    // Nobody named: finishes and alerts.
    FrameRunner nobody;
    ASSERT_TRUE(Start(nobody, Main("FreeMove \"nobody\", 0, 0, 0, 3, 2")));
    EXPECT_FALSE(nobody.Frame());
    EXPECT_EQ(alerts.CountOf("ScpFreeMove chr_id hen"), 1u);
}

TEST_F(ScriptMoveTest, StoppingAThreadMidMoveRestoresTheSpeed) {
    // The stop finds the moved character in word 8 of the scratch, in word
    // 11 for MoveRotate.
    const char* moves[] = {"Move \"walker\", 1, 0, 0, 0.5, 100", "MoveToEx \"walker\", 50, 0, 0, 1, 0.5, 1, 1",
                           "MoveRotate \"walker\", 0, 0, 0, 180, 0.1, 0, 0.5, 1, 0",
                           "FreeMove \"walker\", 40, 0, 0, 0, 3"};
    int n = 0;
    for (const char* move : moves) {
        Mover* npc = Place("walker", Vector4(10, 0, 0, 0), AngleOf(1, 0) + kMovePi);
        const std::string name = "thread" + std::to_string(n++);
        const int32_t id = scrtest::LoadAssembled(name, "function main\n ExecuteFunc 5, \"" + name +
                                                            ":walk\"\n Wait 3\n StopThread 5\n End\n"
                                                            "function walk\n " + move + "\n End\n");
        FrameRunner r;
        ASSERT_TRUE(r.Start(id, "main"));
        ASSERT_TRUE(r.Frame());
        ASSERT_TRUE(r.Frame());
        EXPECT_GT(npc->maxSpeed, npc->baseMaxSpeed) << move;
        r.RunToEnd(20);
        EXPECT_EQ(LiveThreadCount(ScrThreads()), 0);
        EXPECT_EQ(npc->maxSpeed, npc->baseMaxSpeed) << move;
        ReleaseScript(id);
        npc->DeletingDtor(1);
    }
}

}  // namespace
