// Levers, switches, pressure plates and the push box: group firing, the
// push box's neighbour rules, its continuous-push count, clearance and
// slide.
#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../actor/fakeworld.h"
#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "field/objects/boxp.h"
#include "field/objects/lever.h"
#include "field/objects/leverd.h"
#include "field/objects/objfswitch.h"
#include "field/objects/switchs.h"
#include "fixtures/character_model.h"
#include "model/obj.h"

namespace {

using namespace actortest;

// A field object that plays motions by name without an object set: the
// last motion set is what its base layer shows.
template <class Base>
class Shown : public Base {
public:
    int SetAnimeByName(const char* anime, int, int) override {
        shown = anime;
        ++plays;
        return 1;
    }
    std::string shown;
    int plays = 0;
};

// The same for the classes that read their base layer through the seam.
template <class Base>
class ShownMotion : public Shown<Base> {
public:
    int BaseMotionIs(const char* anime) override { return this->shown == anime; }
};

class Mechanisms : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        FillShapeContactTable();
        SetCurrentGameMain(&world);
    }
    // The labels queued for the event runner, oldest first.
    std::vector<std::string> Labels() {
        std::vector<std::string> out;
        EventLabel e;
        while (game.TakeEventLabel(&e)) out.push_back(e.label);
        return out;
    }
    // One unit body volume (a 2 x 2 box for boxes) at the character's place.
    template <class C>
    C* Body(C* c, float x, float y, float z, int kindValue, float half = 0.5f) {
        c->kind = kindValue;
        c->typeCode = kindValue == 8 ? c->typeCode : -1;
        c->hp = c->maxHp = 10.0f;
        c->activeCount = 1;
        c->collR = half;
        c->modelRoot = fixtures::BodyNodeModel({.half = half});
        c->SetPos(x, y, z);
        Sync(c);
        c->BuildHitList(0x11);
        return c;
    }
    static void Sync(CCharMgr* c) {
        const Vector4 p = c->Position();
        CObj* n = c->modelRoot->m_child[0];
        n->m_world.m[12] = p.x, n->m_world.m[13] = p.y, n->m_world.m[14] = p.z;
    }

    FakeWorld world;
};

// == Levers ==

TEST_F(Mechanisms, LeverFlipsOnDefeatUnlessNoChange) {
    auto* lever = new Shown<CLever>;
    lever->kind = 8;
    lever->typeCode = 0x101;
    lever->maxHp = 5.0f;
    std::snprintf(lever->eventLabel, sizeof lever->eventLabel, "gimmick:lever");
    lever->hp = 0.0f;
    EXPECT_EQ(lever->OnDefeat(0), 0);
    EXPECT_EQ(lever->shown, "ANI_LEVER_ON");
    EXPECT_EQ(lever->LeverState(), 1);
    EXPECT_EQ(lever->hp, 5.0f);
    lever->hp = 0.0f;
    lever->OnDefeat(0);
    EXPECT_EQ(lever->shown, "ANI_LEVER_OFF");
    EXPECT_EQ(lever->LeverState(), 0);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"gimmick:lever", "gimmick:lever"}));

    lever->SetNotChange(1);
    lever->hp = 0.0f;
    lever->shown.clear();
    lever->OnDefeat(0);
    EXPECT_EQ(lever->shown, "");
    EXPECT_EQ(lever->LeverState(), 0);
    EXPECT_EQ(lever->hp, 5.0f);
    EXPECT_TRUE(Labels().empty());
}

TEST_F(Mechanisms, LeverStateByNameSelectsLeversOfThatName) {
    auto* a = new Shown<CLever>;
    auto* b = new Shown<CLever>;
    auto* other = new Shown<CLever>;
    for (CLever* l : {static_cast<CLever*>(a), static_cast<CLever*>(b), static_cast<CLever*>(other)}) {
        l->kind = 8;
        l->typeCode = 0x101;
    }
    Named(a, "gate");
    Named(b, "gate");
    Named(other, "door");
    EXPECT_EQ(CLever::SetStateByName("gate", 1), 2);
    EXPECT_EQ(a->shown, "ANI_STOP2");
    EXPECT_EQ(b->LeverState(), 1);
    EXPECT_EQ(other->plays, 0);
    EXPECT_EQ(CLever::SetNotChangeByName("door", 1), 1);
    EXPECT_EQ(other->NoChange(), 1);
}

// == Step switches and connecting levers ==

struct Group {
    ShownMotion<CSwitchS>* a;
    ShownMotion<CSwitchS>* b;
};

TEST_F(Mechanisms, SwitchGroupFiresOnceWhenAllAreHeld) {
    Group g{new ShownMotion<CSwitchS>, new ShownMotion<CSwitchS>};
    int x = 0;
    for (CSwitchS* s : {static_cast<CSwitchS*>(g.a), static_cast<CSwitchS*>(g.b)}) {
        s->kind = 8;
        s->typeCode = 0x103;
        s->hp = 1.0f;
        s->arrangeValue = 4;
        s->SetPos(static_cast<float>(x), 0.0f, 0.0f);
        x += 5;
        std::snprintf(s->groupLabel, sizeof s->groupLabel, "gimmick:open");
    }
    auto step = [&] {
        g.a->Action();
        g.b->Action();
    };
    g.a->shown = "ANI_STOP2";  // only one held
    step();
    step();
    EXPECT_TRUE(Labels().empty());
    g.b->shown = "ANI_STOP2";
    step();
    step();
    EXPECT_EQ(Labels(), std::vector<std::string>{"gimmick:open"});
    g.a->shown = g.b->shown = "ANI_STOP1";  // released and held again
    step();
    g.a->shown = g.b->shown = "ANI_STOP2";
    step();
    step();
    EXPECT_TRUE(Labels().empty());
}

TEST_F(Mechanisms, SwitchIsPressedByWhatStandsOnItButNotByMonsters) {
    auto* s = new ShownMotion<CSwitchS>;
    s->kind = 8;
    s->typeCode = 0x103;
    s->hp = 1.0f;
    auto* monster = new CCharMgr;
    monster->kind = 4;
    monster->hp = 5.0f;
    monster->SetPos(0.2f, 0.0f, 0.0f);
    s->Action();
    EXPECT_EQ(s->pressed, 0);
    auto* npc = new CCharMgr;
    npc->kind = 2;
    npc->hp = 5.0f;
    npc->SetPos(0.3f, 0.4f, 3.0f);  // 0.5 away on the ground plane, height ignored
    s->Action();
    EXPECT_EQ(s->pressed, 1);
    EXPECT_EQ(s->shown, "ANI_PATA1");
    npc->SetPos(0.31f, 0.4f, 0.0f);
    s->Action();
    EXPECT_EQ(s->pressed, 0);
    EXPECT_EQ(s->shown, "ANI_PATA2");
}

TEST_F(Mechanisms, ConnectingLeversFireWhenTheWholeGroupConnects) {
    auto* a = new ShownMotion<CLeverD>;
    auto* b = new ShownMotion<CLeverD>;
    for (CLeverD* l : {static_cast<CLeverD*>(a), static_cast<CLeverD*>(b)}) {
        l->kind = 8;
        l->typeCode = 0x102;
        l->hp = 1.0f;
        l->arrangeValue = 2;
        std::snprintf(l->groupLabel, sizeof l->groupLabel, "gimmick:bridge");
    }
    a->Action();
    b->Action();
    EXPECT_EQ(a->shown, "ANI_FIRST");
    EXPECT_EQ(a->ConnectState(), 0);
    a->SetConnectState(1);
    a->shown = "ANI_TUNAGI";
    a->Action();
    b->Action();
    EXPECT_EQ(a->ConnectState(), 1);  // b not connected yet
    b->shown = "ANI_TUNAGI";
    b->Action();
    a->Action();
    EXPECT_EQ(a->ConnectState(), 2);
    EXPECT_EQ(Labels(), std::vector<std::string>{"gimmick:bridge"});
    a->shown = "ANI_FIRST";
    a->Action();
    EXPECT_EQ(a->ConnectState(), 0);
}

// == Pressure plates ==

struct PlateCase {
    const char* name;
    int mode;
    int onPlate;      // party members standing on it
    float height;     // of the members above the plate's top
    bool pressed;
};

TEST_F(Mechanisms, PlateWantsTheLeaderOrThreeMembers) {
    const PlateCase cases[] = {
        {"leader on it", 0, 1, 0.0f, true},    {"leader 0.5 above", 0, 1, 0.5f, true},
        {"leader 0.6 above", 0, 1, 0.6f, false}, {"party: two", 1, 2, 0.0f, false},
        {"party: three", 1, 3, 0.0f, true},    {"mode 2 never", 2, 3, 0.0f, false},
    };
    for (const PlateCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto* plate = Body(new ShownMotion<CObjFSwitch>, 0.0f, 0.0f, 0.0f, 8, 1.0f);  // top at 1
        plate->arrangeValue = k.mode;
        CCharMgr* members[3];
        for (int i = 0; i < 3; ++i) {
            members[i] = new CCharMgr;
            members[i]->kind = 1;
            const bool on = i < k.onPlate;
            members[i]->SetPos(on ? 0.5f * static_cast<float>(i) - 0.5f : 5.0f, 0.9f, 1.0f + k.height);
            game.activeParty[i] = members[i];
        }
        game.leader = members[0];
        plate->Action();  // state 0 -> 1
        plate->Action();
        EXPECT_EQ(plate->switchState, k.pressed ? 2 : 1);
        if (k.pressed) {
            std::snprintf(plate->eventLabel, sizeof plate->eventLabel, "gimmick:plate");
            plate->Action();  // "ANI_PATA1" still plays
            EXPECT_EQ(plate->switchState, 2);
            plate->shown = "ANI_STOP2";
            plate->Action();
            plate->Action();
            EXPECT_EQ(plate->switchState, 3);
            EXPECT_EQ(Labels(), std::vector<std::string>{"gimmick:plate"});
        }
        DeleteAllArranges();
        for (CArrangeBase*& m : game.activeParty) m = nullptr;
        game.leader = nullptr;
    }
}

// == Push box: neighbour cells ==

TEST(PushBoxCells, NeighboursLandInTheirCells) {
    struct Case {
        float dx, dy, dz;
        int cell;
    } cases[] = {
        {-2, -2, 0, 0},  {2, -2, 0, 4},   {0, 2, 0, 13},   {2, 2, 0, 15},  {-2, 0, 0, 7},   {2, 0, 0, 8},
        {-2, 1, 0, 9},   {2, -1, 0, 6},   {0, 0, 2, 20},   {0, -1, 2, 17}, {1, 1, 2, 24},   {-1, 1, 2, 22},
        {-1, -1, 2, 16}, {1, 0, 2, 21},   {0, 0, 2.5f, -1}, {3, 0, 0, -1}, {0, 0, 0.5f, -1}, {-2.4f, 0, -5, 7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.dx << " " << k.dy << " " << k.dz);
        EXPECT_EQ(boxp::NeighbourCell(k.dx, k.dy, k.dz), k.cell);
    }
}

TEST(PushBoxCells, RefusalRules) {
    auto cells = [](std::initializer_list<int> list) {
        uint32_t c = 0;
        for (int n : list) c |= 1u << n;
        return c;
    };
    struct Case {
        const char* name;
        uint32_t cells;
        int refused;
    } cases[] = {
        {"alone", 0, 0},
        {"square of four", cells({0, 2, 7}), 1},
        {"three in a row", cells({0, 1, 2}), 0},
        {"box on top", cells({20}), 1},
        {"half off -y, held by 2", cells({17, 2}), 0},
        {"half off -y, alone", cells({17}), 1},
        {"corner -x -y held by 5", cells({16, 5}), 0},
        // The +y corners mirror the -y ones.
        {"corner -x +y held by 9", cells({22, 9}), 0},
        {"corner -x +y held by 12", cells({22, 12}), 0},
        {"corner -x +y held only on the +x side", cells({22, 8, 10, 14, 15}), 1},
        {"corner -x +y alone", cells({22}), 1},
        {"corner +x +y held by 10", cells({24, 10}), 0},
        {"corner +x +y alone", cells({24}), 1},
        {"corner +x +y held only on the -x side", cells({24, 7, 9, 11, 12}), 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(boxp::PushRefused(k.cells), k.refused);
    }
}

TEST(PushBoxCells, DirectionIsAwayFromTheLeader) {
    const Vector4 box(10, 10, 0);
    EXPECT_EQ(boxp::PushDirection(Vector4(10.5f, 8, 0), box), 1);
    EXPECT_EQ(boxp::PushDirection(Vector4(10, 12, 0), box), 0);
    EXPECT_EQ(boxp::PushDirection(Vector4(8, 10.9f, 0), box), 3);
    EXPECT_EQ(boxp::PushDirection(Vector4(12, 10, 0), box), 2);
    EXPECT_EQ(boxp::PushDirection(Vector4(9, 9, 0), box), -1);  // diagonal
}

// == Push box in the world ==

class PushBox : public Mechanisms {
protected:
    void SetUp() override {
        Mechanisms::SetUp();
        Arrange();
    }
    // A 2 x 2 box at the origin on a floor and the leader pushing it toward +x.
    void Arrange() {
        DeleteAllArranges();
        world.boxes.clear();
        world.AddFloor(0.0f);
        box = Body(new CBoxP, 0.0f, 0.0f, 0.0f, 8, 1.0f);
        box->typeCode = 0x104;
        leader = Body(new CCharMgr, -1.45f, 0.0f, 0.0f, 1, 0.5f);
        leader->speed = 1.0f;
        game.leader = leader;
    }
    // One step of the box; the body volumes follow their characters.
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            box->Action();
            Sync(box);
            Sync(leader);
        }
    }
    CBoxP* box = nullptr;
    CCharMgr* leader = nullptr;
};

TEST_F(PushBox, StartsOnThe31stStepAndSlidesOneUnit) {
    Step(30);
    EXPECT_EQ(box->pushState, 0);
    Step();
    EXPECT_EQ(box->pushState, 1);
    EXPECT_EQ(box->direction, 3);
    Step(19);
    EXPECT_EQ(box->pushState, 1);
    EXPECT_NEAR(box->Position().x, 0.95f, 1e-4f);
    EXPECT_NEAR(leader->Position().x, -0.5f, 1e-4f);
    Step();
    EXPECT_EQ(box->pushState, 0);
    EXPECT_EQ(box->Position().x, 1.0f);  // on the grid
    EXPECT_NEAR(leader->facing, WrapPi(AngleOf(1.0f, 0.0f) + 3.14159265f), 1e-5f);
    // Within the chain time the next push starts at once.
    leader->SetPos(-0.45f, 0.0f, 0.0f);
    Sync(leader);
    Step();
    EXPECT_EQ(box->pushState, 1);
}

TEST_F(PushBox, PushingMustBeContinuous) {
    Step(20);
    leader->speed = 0.0f;
    Step();
    leader->speed = 1.0f;
    Step(30);
    EXPECT_EQ(box->pushState, 0);
    Step();
    EXPECT_EQ(box->pushState, 1);
}

TEST_F(PushBox, BlockedPushesLeaveBothInPlace) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"diagonal leader", [&] { leader->SetPos(-1.45f, 1.2f, 0.0f); }},
        {"a wall ahead", [&] { world.AddBox(Vector4(1.5f, -1, 0.2f), Vector4(3, 1, 3)); }},
        {"a character ahead", [&] { Body(new CCharMgr, 1.6f, 0.0f, 0.0f, 4, 0.5f); }},
        {"a box on top", [&] {
             auto* top = Body(new CBoxP, 0.0f, 0.0f, 2.0f, 8, 1.0f);
             top->typeCode = 0x104;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Arrange();
        k.arrange();
        Sync(leader);
        Step(40);
        EXPECT_EQ(box->pushState, 0);
        EXPECT_EQ(box->Position().x, 0.0f);
    }
}

// == Pass workers ==

using LeverThreads = PushBox;

// Three workers step their share of one step, each object under its pass
// lock as the update pass holds it, while the main thread does what the
// passes do between steps (the changes held for the pass's end, the places
// and moves published for the next) and plays the motions: a group of three
// switches, each stood on by its own character, on two workers, and the
// push box with its leader on the third. The group fires once; the box
// slides its one unit and takes the leader with it.
TEST_F(LeverThreads, SwitchGroupAndPushBoxStepOnWorkers) {
    std::vector<ShownMotion<CSwitchS>*> switches;
    for (int i = 0; i < 3; ++i) {
        auto* s = new ShownMotion<CSwitchS>;
        s->kind = 8;
        s->typeCode = 0x103;
        s->hp = 1.0f;
        s->arrangeValue = 7;
        s->SetPos(10.0f + 3.0f * static_cast<float>(i), 10.0f, 0.0f);
        std::snprintf(s->groupLabel, sizeof s->groupLabel, "gimmick:gate");
        auto* stander = new CCharMgr;
        stander->kind = 2;
        stander->hp = 5.0f;
        stander->SetPos(10.0f + 3.0f * static_cast<float>(i), 10.2f, 0.0f);
        switches.push_back(s);
    }
    constexpr int kWorkers = 3, kSteps = 51;  // 31 steps of contact, 20 of slide
    std::barrier stepStart(kWorkers + 1), stepEnd(kWorkers + 1);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int step = 0; step < kSteps; ++step) {
                stepStart.arrive_and_wait();
                if (w == 0) {
                    ArrangePassLock lock(*box);
                    box->Action();
                } else {
                    for (size_t i = static_cast<size_t>(w - 1); i < switches.size(); i += kWorkers - 1) {
                        ArrangePassLock lock(*switches[i]);
                        switches[i]->Action();
                    }
                }
                stepEnd.arrive_and_wait();
            }
        });
    leader->PublishMotion();
    for (int step = 0; step < kSteps; ++step) {
        stepStart.arrive_and_wait();
        stepEnd.arrive_and_wait();
        ApplyQueuedCharChanges();
        Sync(box);
        Sync(leader);
        leader->PublishMotion();
        // The press motions end between steps.
        for (auto* s : switches)
            if (s->shown == "ANI_PATA1") s->shown = "ANI_STOP2";
    }
    for (std::thread& t : workers) t.join();
    for (auto* s : switches) EXPECT_EQ(s->pressed, 1);
    EXPECT_EQ(Labels(), std::vector<std::string>{"gimmick:gate"});
    EXPECT_EQ(box->pushState, 0);
    EXPECT_EQ(box->Position().x, 1.0f);
    EXPECT_NEAR(leader->Position().x, -0.45f, 1e-4f);
}

}  // namespace
