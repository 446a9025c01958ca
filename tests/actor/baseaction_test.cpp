// The base action in a fake world (marks, wander, notice, pursuit, move
// orders), and the map triggers, talk targets, damage floors, labels and
// attribute letters.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charatari.h"
#include "actor/player.h"
#include "fakeworld.h"
#include "field/gameservices.h"
#include "field/map/fieldobj.h"
#include "fixtures/collision_writer.h"
#include "model/obj.h"
#include "platform/random.h"

namespace actortest {
namespace {

// The balloons and prompt marks the characters ask for.
class MarkUi : public RecordingFieldUi {
public:
    void EmotionAdd(CCharMgr*, float, float, int first, int last, int, int mode, int, float, int, int) override {
        log.Add(Fmt("EmotionAdd %g %g %g", first, last, mode));
    }
    void EmotionSetPromptMarks(CCharMgr*, CCharMgr* second, int first, int, int, int disabled, float,
                               int) override {
        log.Add(Fmt("Prompt %g %g ", first, disabled) + (second ? second->name : "-"));
    }
};

// The map's tables: entry areas as squares of half-size r about a centre,
// from r below it to r above; event boxes holding the origin.
class MapTables {
public:
    explicit MapTables(GameMain& g) : gm(g) {}
    void Area(const Vector4& c, float r, int32_t destination) {
        EntRecord e{};
        e.active = 1;
        e.pos[0] = c.x, e.pos[1] = c.y, e.pos[2] = c.z - r;
        e.halfX = e.halfY = r;
        e.height = 2.0f * r;
        e.destIndex = destination;
        areas.push_back(e);
        gm.entBase.Assign(areas.data(), static_cast<int>(areas.size()));
    }
    void Box(EvBoxRecord b) {
        b.enabled = 1;
        b.pos[2] = -5.0f;
        b.size1 = b.size2 = 5.0f;
        b.height = 10.0f;
        boxes.push_back(b);
        gm.evBox.Assign(boxes.data(), static_cast<int>(boxes.size()));
    }
    void Clear() {
        gm.entBase.Clear();
        gm.evBox.Clear();
    }
    GameMain& gm;
    std::vector<EntRecord> areas;
    std::vector<EvBoxRecord> boxes;
};

class WorldTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&world);
        SetFieldUiServices(&marks);
        GameFlagsClear();
        plat::SeedRand(1);
        leader = Make(1, Vector4(0, 0, 0));
        game.leader = leader;
        world.AddFloor(0.0f);
    }
    void TearDown() override {
        events.Clear();
        GameFlagsClear();
        ActorTest::TearDown();
        game.leader = nullptr;
    }
    CCharMgr* Make(int kindBits, const Vector4& at) {
        CCharMgr* c = kindBits == 1 ? new CPlayer : new CCharMgr;
        c->kind = kindBits;
        c->Position() = Vector4(at.x, at.y, at.z, 1.0f);
        c->prevPos = c->Position();
        c->FillMotionCache();  // no object set: every motion id -1
        return c;
    }
    // A monster at the point that sees 10 units wide and chases 20.
    CCharMgr* Monster(const Vector4& at) {
        CCharMgr* m = Make(4, at);
        m->sightRange = 10.0f, m->sightAngle = 3.2f, m->chaseRange = 20.0f, m->chaseAngle = 3.2f;
        m->leashRange = 50.0f, m->chasePatience = 5;
        m->maxSpeed = m->baseMaxSpeed = 0.1f, m->turnFactor = m->baseTurnFactor = 1.0f, m->rSpd = 0.1f;
        return m;
    }
    // Steps of the frame step's timers and the action.
    void Step(CCharMgr* c, int n = 1) {
        for (int i = 0; i < n; ++i) {
            c->Action();
            if (c->aiTimer) --c->aiTimer;
            if (c->detourTimer) --c->detourTimer;
            ++c->aiTick;
            ++game.stepCounter;
        }
    }
    FakeWorld world;
    MarkUi marks;
    MapTables events{world};
    CCharMgr* leader = nullptr;
};

// Marks cycle among the records that apply: a hidden record never shows and
// the later ones all get their turn.
TEST_F(WorldTest, MarksTakeTurnsAmongApplyingRecords) {
    CCharMgr* npc = Make(2, Vector4(5, 0, 0));
    GameFlagWrite(10, 1);  // hides the first record
    npc->markRecords[0] = {-1, 10, 1};
    npc->markRecords[1] = {-1, 11, 2};
    npc->markRecords[2] = {12, 11, 3};
    GameFlagWrite(12, 1);
    game.stepCounter = 0;
    npc->Action();
    game.stepCounter = 50;
    npc->Action();
    game.stepCounter = 51;  // two records: only every 50 frames
    npc->Action();
    EXPECT_EQ(marks.log.Calls(), (std::vector<std::string>{"EmotionAdd 52 53 6", "EmotionAdd 60 61 6"}));
    marks.log.Clear();
    GameFlagWrite(12, 0);  // one record left: shown every step, mode 0
    npc->Action();
    EXPECT_EQ(marks.log.Calls(), (std::vector<std::string>{"EmotionAdd 52 53 0"}));
}

// A monster that stands still notices and pursues all the same; map 735
// hides the leader; a foe of the leader lifts the leash.
TEST_F(WorldTest, NoticeRules) {
    struct Case {
        int standStill;
        int map;
        bool foe;
        Vector4 home;  // far from the leader: outside the leash
        bool notices;
    };
    const Case cases[] = {{1, 1, false, Vector4(3, 0, 0), true},
                          {0, 735, false, Vector4(3, 0, 0), false},
                          {0, 1, false, Vector4(300, 0, 0), false},
                          {0, 1, true, Vector4(300, 0, 0), true}};
    for (const Case& k : cases) {
        CCharMgr* m = Monster(Vector4(3, 0, 0));
        m->standStill = k.standStill;
        world.mapNo = static_cast<int16_t>(k.map);
        game.leaderFoe = k.foe ? m : nullptr;
        // The sight test runs one step in ten at a phase taken from the
        // object's place in the pool: keep it off the first step, which settles home.
        m->aiTick = static_cast<decltype(m->aiTick)>((static_cast<uint32_t>(ArrangePool::IndexOf(m)) + 1u) % 10u);
        Step(m);
        m->homePos = k.home;
        bool moved = false;
        for (int i = 0; i < 12 && m->aiState == 3; ++i) {
            Step(m);
            moved = moved || (m->moveRequest & 0x2);
        }
        if (m->aiState == 4) Step(m);  // noticed: the pursuit starts on the next step
        EXPECT_EQ(m->aiState == 5, k.notices) << k.map << " " << k.foe;
        if (k.standStill) {
            EXPECT_FALSE(moved);
        }
        game.leaderFoe = nullptr;
    }
}

// A leg that makes no progress while the velocity says it moves is given up:
// a tiny step back and a wait of 15..74 steps.
TEST_F(WorldTest, StuckLegIsGivenUp) {
    CCharMgr* m = Monster(Vector4(30, 0, 0));
    Step(m);  // settles at home
    m->aiTimer = 100;
    m->moveGoal = Vector4(35, 0, 0);
    m->speed = 0.5f;
    m->velocityVec = Vector4(0.1f, 0.0f, 0.0f);
    m->prevPos = m->Position();
    m->Action();
    EXPECT_NEAR(m->walkVec.x, -0.0001f, 1e-7f);
    EXPECT_EQ(m->moveGoal.x, 30.0f);
    EXPECT_GE(m->aiTimer, 1015u);
    EXPECT_LE(m->aiTimer, 1074u);
    EXPECT_EQ(m->moveRequest & 0x6, 0u);
}

// Patience 0: one step out of range ends the pursuit; a held wait hook keeps
// both timers until it lets go.
class HookChar : public CCharMgr {
public:
    int AIWaitHook2() override { return hold; }
    int hold = 1;
};

TEST_F(WorldTest, PursuitEndsAndHooksHold) {
    CCharMgr* m = Monster(Vector4(3, 0, 0));
    m->chasePatience = 0;
    m->aiState = 5;
    m->Position() = Vector4(40, 0, 0, 1);  // out of chase range
    Step(m);
    EXPECT_EQ(m->aiState, 2);
    Step(m);
    EXPECT_EQ(m->aiState, 3);

    auto* h = new HookChar;
    h->kind = 4;
    h->chaseRange = h->chaseAngle = 100.0f;
    h->aiState = 5;
    h->waitHook = 2;
    for (int i = 0; i < 3; ++i) {
        h->Action();
        EXPECT_EQ(h->aiTimer, 999999u);
        EXPECT_EQ(h->aimTimer, 999999u);
    }
    h->hold = 0;
    h->Action();
    EXPECT_EQ(h->waitHook, 0);
    EXPECT_EQ(h->aiTimer, 0u);
}

// Order 6 near home ends the pursuit with the chance that
// rand() % max(100, chaseRange²) exceeds the squared distance from home.
TEST_F(WorldTest, ReturnHomeEndsByChance) {
    struct Case {
        float distance;
        int ended;  // of 200 tries
        int slack;
    };
    const Case cases[] = {{0.0f, 198, 2}, {5.0f, 150, 25}, {20.0f, 0, 0}};
    for (const Case& k : cases) {
        int ended = 0;
        for (int i = 0; i < 200; ++i) {
            CCharMgr* m = Monster(Vector4(k.distance, 0, 0));
            m->chaseRange = 1.0f;  // max(100, 1) = 100
            m->aiState = 5;
            m->homePos = Vector4(0, 0, 0, 1);
            m->moveOrder = 6;
            m->Action();
            ended += m->aiState == 2;
            if (m->aiState != 2) {
                EXPECT_EQ(m->moveOrder, 6);
                EXPECT_FLOAT_EQ(m->maxSpeed, 0.15f);
            }
            EXPECT_GE(m->aiTimer, 30u);
            m->DeletingDtor(1);
        }
        EXPECT_NEAR(ended, k.ended, k.slack) << k.distance;
    }
}

TEST_F(WorldTest, RoamingParksAnInactiveCharacter) {
    CCharMgr* m = Monster(Vector4(3, 0, 0));
    m->aiState = 5;
    m->moveOrder = 12;
    m->aiTimer = 50;
    m->activeCount = 0;
    m->Action();
    EXPECT_EQ(m->Position().x, -100000.0f);
}

// == Entry areas and map triggers ==

TEST_F(WorldTest, EntryAreasRefuseCompanionsAndMonsters) {
    events.Area(Vector4(10, 0, 0), 1.0f, 5);
    CCharMgr* companion = Make(1, Vector4(7, 0, 0));
    CCharMgr* monster = Make(4, Vector4(7, 0, 0));
    struct Case {
        CCharMgr* who;
        int result;
    };
    // A living leader is never refused.
    EXPECT_EQ(leader->CheckEntryAreasAt(Vector4(10, 0, 0)), 0);
    for (CCharMgr* c : {companion, monster}) {
        EXPECT_EQ(c->CheckEntryAreasAt(Vector4(8, 0, 0)), 0);  // outside: remembered
        c->Position() = Vector4(8.5f, 0, 0, 1);
        const int r = c->CheckEntryAreasAt(Vector4(10, 0, 0));
        EXPECT_EQ(r, c == companion ? 4 : 1);
        EXPECT_EQ(c->Position().x, 7.0f);  // put back where it stood at its last accepted test
    }
    // A companion already inside (suspended test, then rebuilt) stays accepted.
    game.fieldFlags = 1;
    EXPECT_EQ(companion->CheckEntryAreasAt(Vector4(10, 0, 0)), 0);
    EXPECT_EQ(companion->areaCount, -1);
    game.fieldFlags = 0;
    EXPECT_EQ(companion->CheckEntryAreasAt(Vector4(10, 0, 0)), 0);
    EXPECT_EQ(companion->CheckEntryAreasAt(Vector4(10.2f, 0, 0)), 0);
    EXPECT_EQ(companion->areaList[0], 1000);
}

// A member placed inside an area (beside an arrival) is not thrown back to
// where it stood before; tests at points it does not go to (a trail
// shortcut, a placement candidate) change neither its memory nor its place.
TEST_F(WorldTest, PlacedCompanionLeavesTheAreaItStandsIn) {
    events.Area(Vector4(10, 0, 0), 1.0f, 5);
    CCharMgr* companion = Make(1, Vector4(-30, 0, 0));
    EXPECT_EQ(companion->CheckEntryAreasAt(Vector4(-30.1f, 0, 0)), 0);  // remembered far away
    companion->Position() = Vector4(10, 0, 0, 1);
    companion->ForgetEntryAreas();
    {
        EntryAreaQuery query(*companion);
        EXPECT_EQ(companion->CheckEntryAreasAt(Vector4(20, 0, 0)), 0);
    }
    EXPECT_EQ(companion->CheckEntryAreasAt(Vector4(10.1f, 0, 0)), 0);  // a step inside
    companion->Position() = Vector4(10.1f, 0, 0, 1);
    {
        EntryAreaQuery query(*companion);
        EXPECT_EQ(companion->CheckEntryAreasAt(Vector4(20, 0, 0)), 0);
    }
    EXPECT_EQ(companion->CheckEntryAreasAt(Vector4(10.2f, 0, 0)), 0);  // still free inside
    EXPECT_EQ(companion->CheckEntryAreasAt(Vector4(20, 0, 0)), 0);     // and out
    // A refused query answers as the step would, and the member stays put.
    companion->Position() = Vector4(19, 0, 0, 1);
    {
        EntryAreaQuery query(*companion);
        EXPECT_EQ(companion->CheckEntryAreasAt(Vector4(10, 0, 0)), 4);
    }
    EXPECT_EQ(companion->Position().x, 19.0f);
    EXPECT_EQ(companion->areaCount, 0);
    EXPECT_EQ(companion->lastGoodPos.x, 10.1f);  // where the last accepted step began
}

// Stepping into an exit starts the map change, unless the member of the
// fourth slot is 20 or more units away: then the lost-member event runs.
TEST_F(WorldTest, ExitOrLostMember) {
    events.Area(Vector4(0, 0, 0), 1.0f, 7);
    CCharMgr* straggler = Make(1, Vector4(20, 0, 0));
    game.activeParty[3] = straggler;
    world.leaderSwitchRequest = 1;
    game.RunEventByLabel("queued:before", nullptr);
    leader->CheckMapTriggers(0, 0, nullptr, 0);
    EventLabel label;
    ASSERT_TRUE(game.TakeEventLabel(&label));
    ASSERT_TRUE(game.TakeEventLabel(&label));
    EXPECT_STREQ(label.label, "system:vosk_lost");
    EXPECT_EQ(game.mapChangeState, 0);
    EXPECT_EQ(world.entryNumber, -1);
    EXPECT_EQ(world.GetFlag(406), 0);
    EXPECT_EQ(world.leaderSwitchRequest, 1);

    straggler->Position() = Vector4(19.9f, 0, 0, 1);
    game.RunEventByLabel("queued:before", nullptr);
    game.stepCounter = 77;
    leader->CheckMapTriggers(0, 0, nullptr, 0);
    EXPECT_EQ(game.mapChangeState, 1);
    // The field's map-entry walk starts from this area at this step.
    EXPECT_EQ(world.entryNumber, 0);
    EXPECT_EQ(world.entryStartFrame, 77u);
    EXPECT_EQ(world.GetFlag(406), 1);
    EXPECT_EQ(world.leaderSwitchRequest, 0);
    EXPECT_EQ(game.PendingLabels(), 0);  // the waiting events were dropped
    game.activeParty[3] = nullptr;
}

// A dead leader starts no exit but still moves the camera; camera-box names
// longer than the field are read within it.
TEST_F(WorldTest, DeadLeaderCameraBoxes) {
    events.Area(Vector4(0, 0, 0), 1.0f, 7);
    EvBoxRecord box{};
    std::snprintf(box.name, sizeof box.name, "90r45e10");
    box.kind = 1;
    events.Box(box);
    std::memset(&box, 0, sizeof box);
    std::memset(box.name, 'N', sizeof box.name);  // no terminator in the field
    box.kind = 0;
    events.Box(box);
    leader->hp = 0.0f;
    leader->CheckMapTriggers(0, 0, nullptr, 0);
    EXPECT_EQ(game.mapChangeState, 0);
    EXPECT_EQ(world.entryNumber, -1);
    // 90 steps back to the follow camera at the box's angles.
    EXPECT_EQ(world.cam.transType, 1);
    EXPECT_EQ(world.cam.transLength, 90);
    EXPECT_NEAR(world.cam.to.yaw, 45.0f * 0.0174533f, 1e-4f);
    EXPECT_NEAR(world.cam.to.pitch, GameCamera::kBaseElevation + 10.0f * 0.0174533f, 1e-4f);
    EXPECT_EQ(world.cameraBox, 1);  // the node box without its node is remembered, and does nothing
}

// While a boss holds the camera the camera boxes are not fired.
TEST_F(WorldTest, CameraBoxesWaitWhileTheBossCameraHolds) {
    events.Area(Vector4(0, 0, 0), 1.0f, 7);
    EvBoxRecord box{};
    std::snprintf(box.name, sizeof box.name, "90r45e10");
    box.kind = 1;
    events.Box(box);
    world.cam.SavePreset(1, 0, 0);
    leader->CheckMapTriggers(0, 0, nullptr, 0);
    EXPECT_EQ(world.cam.transType, 0);
    EXPECT_EQ(world.cameraBox, -1);
}

// == Talk targets ==

TEST_F(WorldTest, TalkTargetTiesAndDefeatedObjects) {
    leader->aniWait = 1;
    leader->layers[0].curAnime = 1;
    CCharMgr* a = Make(2, Vector4(1.5f, 0, 0));
    CCharMgr* b = Make(2, Vector4(-1.5f, 0, 0));
    for (CCharMgr* c : {a, b}) std::snprintf(c->talkLabel, sizeof c->talkLabel, "talk:hi");
    Named(a, "first");
    Named(b, "second");
    leader->UpdateTalkTarget();
    EXPECT_EQ(leader->talkTarget, a);
    EXPECT_EQ(marks.log.Count("Prompt 58 0 first"), 1u);
    EXPECT_EQ(effects.log.Count("PushTextNotice 3 #0B\xA3\xBA\xBD\xBB\xCC\xB8"), 1u);  // GBK

    // Used up: offered only within 1.5 squared.
    a->deathTime = 1.0f;
    b->deathTime = 1.0f;
    leader->UpdateTalkTarget();
    EXPECT_EQ(leader->talkTarget, nullptr);
    a->Position() = Vector4(1.2f, 0, 0, 1);
    leader->UpdateTalkTarget();
    EXPECT_EQ(leader->talkTarget, a);
    // A motion that is not calm drops it, unless the field keeps it.
    leader->layers[0].curAnime = 9;
    game.fieldFlags = 0x40;
    leader->UpdateTalkTarget();
    EXPECT_EQ(leader->talkTarget, a);
    game.fieldFlags = 0;
    leader->UpdateTalkTarget();
    EXPECT_EQ(leader->talkTarget, nullptr);
}

// == Damage floors ==

TEST_F(WorldTest, DamageFloorsHurtAndWait) {
    struct Case {
        const char* name;
        int32_t damage;
        uint32_t rate;
        int attribute, wait;
        float hpAfter;
    };
    const Case cases[] = {{"floor", 30, 100, 0, 8, 70.0f}, {"lava#M3#S20", 500, 0, 3, 20, 99.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CObj* mesh = NewObj(k.name);
        const float s = 5.0f;
        fixtures::MakeCollisionNode(mesh,
                                    {{{Vector4(-s, -s, 0), Vector4(s, s, 0), Vector4(s, -s, 0)}},
                                     {{Vector4(-s, -s, 0), Vector4(-s, s, 0), Vector4(s, s, 0)}}},
                                    false);
        mesh->m_flags |= 0x4;
        fixtures::LinkCollisionNodes(mesh, {mesh});
        mesh->m_linked = 1;
        DamageFloorMesh floors[1] = {{mesh, k.damage, k.rate}};
        MapScene scene;
        scene.damageFloors = floors;
        scene.damageFloorCount = 1;
        world.mapScene = &scene;

        CObj* body = NewObj("body");
        body->m_flags = 0x100 | 0x400;
        body->m_bsphere.w = 1.0f;
        body->m_world.SetTranslation(Vector4(0, 0, 0.3f, 0));
        CharAtari entry;
        entry.flags = ATA_ON;
        entry.node = body;
        CharAtari* list[1] = {&entry};
        leader->ataList = list;
        leader->ataCount = 1;
        leader->maxHp = leader->hp = 100.0f;
        leader->trapLock = 0;
        leader->CheckDamageFloors();
        EXPECT_FLOAT_EQ(leader->hp, k.hpAfter);
        EXPECT_EQ(leader->trapLock, k.wait);
        leader->CheckDamageFloors();  // waits
        EXPECT_FLOAT_EQ(leader->hp, k.hpAfter);
        leader->ataList = nullptr;
        leader->ataCount = 0;
        world.mapScene = nullptr;
        DeleteObj(body);
        DeleteObj(mesh);
    }
}

// == Labels and attribute letters ==

TEST_F(WorldTest, FlagLettersAndLabels) {
    struct Case {
        const char* text;
        uint32_t flags;
        int lastD;  // -1 none
    };
    const Case cases[] = {{"", 0, -1},
                          {"ACEFGHMNPRSTVWZ", 0x400 | 0x1000 | 0x10000 | 0x1 | 0x10 | 0x2 | 0x4000 | 0x40 | 0x800 |
                                                  0x200 | 0x20 | 0x8000 | 0x4 | 0x20000 | 0x8,
                           -1},
                          {"xDaD-c", 0x40000000, 3},
                          {"--S--", 0x20, -1}};
    CCharMgr* c = Make(2, Vector4(0, 0, 0));
    for (const Case& k : cases) {
        c->condFlags = 0xFFFFFFFF;
        const char* d = c->ParseFlagLetters(k.text);
        EXPECT_EQ(c->condFlags, k.flags) << k.text;
        EXPECT_EQ(d ? static_cast<int>(d - k.text) : -1, k.lastD) << k.text;
    }
    // Long arrangement text is cut at 31 characters; the source moves past it whole.
    const std::string longText = std::string(40, 'L');
    const std::string source = longText + '\0' + "next";
    const char* next = c->SetTalkLabel(source.c_str());
    EXPECT_EQ(std::string(c->talkLabel), std::string(31, 'L'));
    EXPECT_STREQ(next, "next");
    EXPECT_STREQ(c->SetScriptLabel(next) - 5, "next");
    EXPECT_STREQ(c->scriptLabel, "next");
    c->SetEventLabel(longText.c_str());
    EXPECT_EQ(std::strlen(c->eventLabel), 31u);
    std::memset(c->name, 'X', sizeof c->name);
    c->SetName("ab");
    EXPECT_STREQ(c->name, "ab");
    EXPECT_EQ(c->name[31], 'X');  // the last byte is never written
}

}  // namespace
}  // namespace actortest
