// Trigger volumes: the latch of the trigger check, the shapes of each class
// and what the item, press-action and enemy volumes do inside.
#include <cmath>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../actor/actor_support.h"
#include "actor/crosschange.h"
#include "field/map/argobject.h"
#include "field/map/fieldobj.h"
#include "model/obj.h"

namespace {

constexpr float kVolumePi = 3.14159265f;

class PromptGameMain : public actortest::RecordingGameMain {
public:
    int AddObjectPrompt(int kind, const Vector4& p, const char* name, const char* key, CArrangeBase* owner,
                        CCharMgr* leader) override {
        prompts.push_back({kind, p, name, key, owner, leader});
        return 1;
    }
    struct Prompt {
        int kind;
        Vector4 pos;
        std::string name, key;
        CArrangeBase* owner;
        CCharMgr* leader;
    };
    std::vector<Prompt> prompts;
};

class PromptUi : public actortest::RecordingFieldUi {
public:
    void EmotionSetPromptMarks(CCharMgr* owner, CCharMgr* second, int first, int last, int steps, int, float,
                               int) override {
        log.Add(actortest::Fmt("SetPromptMarks %g %g %g", first, last, steps));
        marked = owner;
        EXPECT_EQ(second, nullptr);
    }
    CCharMgr* marked = nullptr;
};

// A monster that records what the enemy box does to it.
class WaitingMonster : public CCharMgr {
public:
    int Update(int a, int b, int c) override {
        log.push_back("Update " + std::to_string(a) + std::to_string(b) + std::to_string(c));
        return 1;
    }
    int SetAnimeByName(const char* name, int layer, int replace) override {
        log.push_back(std::string("Anime ") + name + " " + std::to_string(layer) + " " + std::to_string(replace));
        return 1;
    }
    std::vector<std::string> log;
};

class EventVolumes : public actortest::ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetFieldUiServices(&promptUi);
    }
    void TearDown() override {
        SetFieldUiServices(nullptr);
        ActorTest::TearDown();
    }
    template <class T>
    T* Volume(int32_t code, const char* label = "ev:enter") {
        CEventChrMgr* v = CreateEventArea(code);
        EXPECT_NE(v, nullptr);
        std::snprintf(v->placeName, sizeof v->placeName, "vol");
        std::snprintf(v->talkLabel, sizeof v->talkLabel, "%s", label);
        auto* t = dynamic_cast<T*>(v);
        EXPECT_NE(t, nullptr) << code;
        return t;
    }
    int Labels() {
        int n = 0;
        EventLabel e;
        while (game.TakeEventLabel(&e)) ++n;
        return n;
    }
    PromptGameMain field;
    PromptUi promptUi;
};

TEST_F(EventVolumes, FactoryMakesEachClass) {
    EXPECT_NE(Volume<CEventBox>(0x100), nullptr);
    EXPECT_NE(Volume<CEventCircle>(0x200), nullptr);
    auto* item = Volume<CEventItemBox>(0x400);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->eventValue, 1);  // kept out of the collect mode
    EXPECT_NE(Volume<CEventBox2>(0x800), nullptr);
    EXPECT_NE(Volume<CEventPACircle>(0x1000), nullptr);
    EXPECT_NE(Volume<CEventEnemyBox>(0x2000), nullptr);
    CEventChrMgr* plain = CreateEventArea(0x7);
    EXPECT_EQ(plain->Test(Vector4(0, 0, 0), 10.0f, 1), 0);
}

// Standing still inside runs the event once; a step out and back runs it
// again; a disabled volume forgets the character and, enabled again with
// the character inside, runs it at the next step.
TEST_F(EventVolumes, LatchRunsOncePerEntry) {
    auto* box = Volume<CEventBox>(0x100);
    box->SetShape(0, 0, 0, 4, 4, 4, 0, 0, 0);
    const Vector4 in(2, 2, 1), out(10, 2, 1);
    struct Step {
        const char* what;
        Vector4 p;
        int disabled;
        int result, events;
    };
    const Step steps[] = {
        {"enters", in, 0, 1, 1},         {"stands still", in, 0, 1, 0}, {"still", in, 0, 1, 0},
        {"steps out", out, 0, 0, 0},     {"back in", in, 0, 1, 1},      {"disabled inside", in, 1, 0, 0},
        {"enabled inside", in, 0, 1, 1}, {"stays", in, 0, 1, 0},
    };
    for (const Step& s : steps) {
        box->disabled = s.disabled;
        EXPECT_EQ(CEventChrMgr::CheckTrigger(box, s.p, 0.5f, 0, 1), s.result) << s.what;
        EXPECT_EQ(Labels(), s.events) << s.what;
    }
    // Peek mode tests without running or latching.
    box->latch = 0;
    EXPECT_EQ(CEventChrMgr::CheckTrigger(box, in, 0.5f, 1, 1), 1);
    EXPECT_EQ(box->latch, 0);
    EXPECT_EQ(Labels(), 0);
}

// The sphere test: a face is touched only near an edge.
TEST_F(EventVolumes, BoxSphereNearFacesAndEdges) {
    auto* box = Volume<CEventBox>(0x100);
    box->SetShape(10, 10, 0, -10, -10, 2, 0, 0, 0);  // corners in any order
    EXPECT_EQ(box->minCorner.x, -10.0f);
    EXPECT_EQ(box->maxCorner.z, 2.0f);
    struct Case {
        const char* what;
        Vector4 p;
        float r;
        int want;
    };
    const Case cases[] = {
        {"centre inside", {0, 0, 1}, 0.0f, 1},
        {"inclusive corner", {10, 10, 2}, 0.0f, 1},
        {"over the middle of the top", {0, 0, 2.5f}, 1.0f, 0},
        {"over the top near an edge", {9.8f, 0, 2.5f}, 1.0f, 1},
        {"over the top near a corner", {9.8f, 9.8f, 2.5f}, 1.0f, 1},
        {"beside the middle of a side", {10.5f, 0, 1}, 1.0f, 0},
        {"clear of the box", {0, 0, 3.1f}, 1.0f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(box->Test(c.p, c.r, 0), c.want) << c.what;
}

// The move keeps the data's reference point: min plus half of max.
TEST_F(EventVolumes, BoxMoveUsesMinPlusHalfMax) {
    auto* box = Volume<CEventBox>(0x100);
    box->SetShape(2, 2, 2, 6, 6, 6, 0, 0, 0);
    box->SetPos(0, 0, 0);  // reference (2 + 3) moves to 0: shift -5
    EXPECT_EQ(box->minCorner.x, -3.0f);
    EXPECT_EQ(box->maxCorner.x, 1.0f);
    EXPECT_EQ(box->maxCorner.z, 1.0f);
}

TEST_F(EventVolumes, TurnedBoxAnglesAndTest) {
    auto* box = Volume<CEventBox2>(0x800);
    struct Angle {
        float degrees, radians;
    };
    for (const Angle a : {Angle{450, kVolumePi / 2}, Angle{-180, kVolumePi}, Angle{-190, 170 * kVolumePi / 180}, Angle{30, kVolumePi / 6}}) {
        box->SetShape(0, 0, 0, 1, 1, 1, a.degrees, 0, 0);
        EXPECT_NEAR(box->angle, a.radians, 1e-4f) << a.degrees;
    }
    // A long thin box turned a quarter: along y, not along x.
    box->SetShape(5, 5, 0, 4, 0.5f, 2, 90, 0, 0);
    EXPECT_NEAR(box->boundRadius, std::sqrt(16.25f), 1e-5f);
    EXPECT_EQ(box->centre.x, 5.0f);
    EXPECT_EQ(box->Test(Vector4(5, 8.5f, 1), 0.0f, 0), 1);
    EXPECT_EQ(box->Test(Vector4(8.5f, 5, 1), 0.0f, 0), 0);
    EXPECT_EQ(box->Test(Vector4(5, 5, -0.1f), 0.5f, 0), 0);  // below the base: bounding test
    EXPECT_EQ(box->Test(Vector4(5, 5, 2.0f), 0.5f, 0), 1);
}

TEST_F(EventVolumes, CylinderRadiusStrictHeightInclusive) {
    auto* c = Volume<CEventCircle>(0x200);
    c->SetShape(0, 0, 1, 2, 3, 0, 0, 0, 0);
    struct Case {
        Vector4 p;
        float r;
        int want;
    };
    const Case cases[] = {{{1, 0, 1}, 0.0f, 1}, {{2, 0, 1}, 0.0f, 0}, {{2.4f, 0, 1}, 0.5f, 1},
                          {{0, 0, 0.5f}, 0.5f, 1}, {{0, 0, 4.5f}, 0.5f, 1}, {{0, 0, 4.6f}, 0.5f, 0}};
    for (const Case& k : cases) EXPECT_EQ(c->Test(k.p, k.r, 0), k.want) << k.p.x << " " << k.p.z;
}

// The press-action circle never fires through the check; with the leader
// inside it registers its prompt at every step.
TEST_F(EventVolumes, PressActionCircleOnlyPrompts) {
    auto* c = Volume<CEventPACircle>(0x1000);
    c->SetShape(0, 0, 0, 2, 2, 2.5f, 1, 2, 3);
    EXPECT_EQ(c->promptKind, 3);  // 2.5 rounds away from zero
    auto* leader = new CCharMgr;
    game.leader = leader;
    for (int step = 0; step < 3; ++step) EXPECT_EQ(CEventChrMgr::CheckTrigger(c, Vector4(0, 0, 1), 0.5f, 0, 1), 0);
    EXPECT_EQ(CEventChrMgr::CheckTrigger(c, Vector4(0, 0, 1), 0.5f, 0, 0), 0);  // not the leader
    EXPECT_EQ(Labels(), 0);
    ASSERT_EQ(field.prompts.size(), 3u);
    const auto& p = field.prompts[0];
    EXPECT_EQ(p.key, "PA_vol");
    EXPECT_EQ(p.name, "vol");
    EXPECT_EQ(p.kind, 3);
    EXPECT_EQ(p.pos.z, 3.0f);
    EXPECT_EQ(p.owner, c);
    EXPECT_EQ(p.leader, leader);
}

// The item box answers only at the step an item was used inside it, and
// only to the leader; otherwise it shows the prompt mark.
TEST_F(EventVolumes, ItemBoxAnswersTheStepsItemUse) {
    auto* box = Volume<CEventItemBox>(0x400);
    box->SetShape(0, 0, 0, 4, 4, 4, 0, 0, 0);
    box->SetEventValue(1);
    EXPECT_EQ(box->eventValue, 1);
    auto* leader = new CCharMgr;
    game.leader = leader;
    const Vector4 in(2, 2, 1);

    EXPECT_EQ(CEventChrMgr::CheckTrigger(box, in, 0.5f, 0, 1), 0);
    EXPECT_EQ(promptUi.marked, leader);
    EXPECT_EQ(promptUi.log.Count("SetPromptMarks 0 1 5"), 1u);

    field.inventory.useBits |= 1u;
    EXPECT_EQ(CEventChrMgr::CheckTrigger(box, in, 0.5f, 0, 0), 0);  // another character
    EXPECT_EQ(CEventChrMgr::CheckTrigger(box, in, 0.5f, 0, 1), 1);
    EXPECT_EQ(CEventChrMgr::ItemInBox(), 1);
    EXPECT_EQ(Labels(), 1);
    CEventChrMgr::ClearStepWords();
    EXPECT_EQ(field.inventory.useBits & 1u, 0u);
    EXPECT_EQ(CEventChrMgr::ItemInBox(), 0);
    EXPECT_EQ(CEventChrMgr::CheckTrigger(box, in, 0.5f, 0, 1), 0);

    // No mark while the leader talks or the field is held.
    promptUi.log.Clear();
    leader->talkTarget = leader;
    box->Test(in, 0.5f, 1);
    leader->talkTarget = nullptr;
    game.fieldFlags |= 1u;
    box->Test(in, 0.5f, 1);
    EXPECT_EQ(promptUi.log.Count("SetPromptMarks"), 0u);
}

// An item box named like a node of the map model moves with that node.
TEST_F(EventVolumes, ItemBoxFollowsItsMapNode) {
    CObj* model = NewObj("MAP0");
    model->AddChild("altar", -1)->m_world.TranslationRow() = Vector4(100, 200, 5, 1);
    field.sceneRecord.mainModel = model;
    for (const char* second : {"altar", "nothing"}) {
        auto* box = Volume<CEventItemBox>(0x400);
        std::snprintf(box->name, sizeof box->name, "%s", second);
        box->SetShape(0, 0, 0, 4, 4, 4, 0, 0, 0);
        const bool moved = std::string(second) == "altar";
        EXPECT_EQ(box->minCorner.x, moved ? 100.0f : 0.0f) << second;
        EXPECT_EQ(box->maxCorner.z, moved ? 9.0f : 4.0f) << second;
    }
    field.sceneRecord.mainModel = nullptr;
    DeleteObj(model);
}

// The enemy box releases its monster once and parks itself; a missing
// monster still parks it.
TEST_F(EventVolumes, EnemyBoxFiresOnce) {
    auto* monster = new WaitingMonster;
    Named(monster, "wolf");
    monster->registered = 1;
    monster->kind = 4;
    for (int circle : {0, 1}) {
        monster->log.clear();
        auto* box = Volume<CEventEnemyBox>(0x2000, "");
        CEventEnemyBox::SetCircleMode(box, circle);
        CEventEnemyBox::SetMonster(box, circle ? "nobody" : "wolf", Vector4(7, 8, 9), "ANI_APPEAR_LONG_NAME_0123456789ABCDEF");
        box->SetShape(0, 0, 0, 3, 1, 2, 0, 0, 0);
        EXPECT_EQ(box->motion[31], 0);
        EXPECT_EQ(CEventChrMgr::CheckTrigger(box, Vector4(0, 0, 1), 0.5f, 0, 0), 0);  // only for the leader
        EXPECT_EQ(box->centre.x, 0.0f);
        EXPECT_EQ(CEventChrMgr::CheckTrigger(box, Vector4(0, 0, 1), 0.5f, 0, 1), 0);
        EXPECT_EQ(box->centre.x, -100000.0f) << circle;
        EXPECT_EQ(CEventChrMgr::CheckTrigger(box, Vector4(0, 0, 1), 0.5f, 0, 1), 0);
        if (!circle) {
            EXPECT_EQ(monster->Position().x, 7.0f);
            ASSERT_EQ(monster->log.size(), 2u);
            EXPECT_EQ(monster->log[0], "Update 010");
            EXPECT_EQ(monster->log[1], "Anime ANI_APPEAR_LONG_NAME_0123456789 -1 1");
        } else {
            EXPECT_TRUE(monster->log.empty());
        }
    }
    EXPECT_EQ(Labels(), 0);
}

// A downed leader's entry-area query (a peek with the leader's right to
// act) hits the enemy box on the leader's worker, twice at once, while the
// monster's own worker steps it: the box fires once, and the monster is
// placed, stepped and animated only after the pass.
TEST_F(EventVolumes, ThreadsEnemyBoxFiredFromTheLeadersWorkerStepsItsMonsterAfterThePass) {
    auto* monster = new WaitingMonster;
    Named(monster, "wolf");
    monster->registered = 1;
    monster->kind = 4;
    // The two queries run on two workers, each stepping its own character.
    CCharMgr* askers[2] = {new CCharMgr, new CCharMgr};
    auto* box = Volume<CEventEnemyBox>(0x2000, "");
    CEventEnemyBox::SetMonster(box, "wolf", Vector4(7, 8, 9), "ANI_APPEAR");
    box->SetShape(0, 0, 0, 3, 1, 2, 0, 0, 0);
    std::atomic<int> ready{0};
    std::thread monsterStep([&] {
        ready.fetch_add(1);
        for (int i = 0; i < 2000; ++i) {
            ArrangePassLock pass(*monster);
            monster->SetPos(1.0f, 1.0f, 0.0f);
        }
    });
    std::vector<std::thread> queries;
    for (CCharMgr* asker : askers)
        queries.emplace_back([&, asker] {
            ArrangePassLock pass(*asker);
            ready.fetch_add(1);
            while (ready.load() < 3) std::this_thread::yield();
            CEventChrMgr::CheckTrigger(box, Vector4(0, 0, 1), 0.5f, 1, 1);
        });
    for (std::thread& t : queries) t.join();
    monsterStep.join();
    EXPECT_TRUE(monster->log.empty()) << "stepped on the leader's worker";
    EXPECT_EQ(box->centre.x, 0.0f);
    EXPECT_EQ(CEventChrMgr::CheckTrigger(box, Vector4(0, 0, 1), 0.5f, 1, 1), 0);  // claimed: inert
    ApplyQueuedCharChanges();
    EXPECT_EQ(monster->Position().x, 7.0f);
    ASSERT_EQ(monster->log.size(), 2u);
    EXPECT_EQ(monster->log[0], "Update 010");
    EXPECT_EQ(monster->log[1], "Anime ANI_APPEAR -1 1");
    EXPECT_EQ(box->centre.x, -100000.0f);
}

// Other characters peek at the volumes from the pass workers while the
// leader's check, with the volume disabled and enabled, runs its event at
// each new entry.
TEST_F(EventVolumes, ThreadsPeekWhileTheLeaderChecks) {
    auto* box = Volume<CEventBox>(0x100);
    box->SetShape(0, 0, 0, 4, 4, 4, 0, 0, 0);
    auto* pac = Volume<CEventPACircle>(0x1000);
    pac->SetShape(2, 2, 0, 3, 3, 0, 0, 0, 0);
    const Vector4 in(2, 2, 1);
    std::atomic<bool> stop{false};
    std::atomic<int> peeks{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            while (!stop.load()) {
                CEventChrMgr::CheckTrigger(box, in, 0.5f, 1, 0);
                CEventChrMgr::CheckTrigger(pac, in, 0.5f, 1, 0);
                peeks.fetch_add(1);
            }
        });
    constexpr int kEntries = 300;
    int events = 0;
    for (int i = 0; i < kEntries; ++i) {
        box->disabled = 1;
        EXPECT_EQ(CEventChrMgr::CheckTrigger(box, in, 0.5f, 0, 1), 0);
        box->disabled = 0;
        EXPECT_EQ(CEventChrMgr::CheckTrigger(box, in, 0.5f, 0, 1), 1);
        events += Labels();
    }
    while (peeks.load() < 100) std::this_thread::yield();
    stop = true;
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(events, kEntries);
}

}  // namespace
