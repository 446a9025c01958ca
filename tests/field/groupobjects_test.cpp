// Group objects: attacks with cell HP, cooldown, required flags, filters and
// drops; touch breaking and touch damage; the hit test; destroying units;
// the camera fades; the deferred release; and units broken from three
// workers at once, bonus units from two.
#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "../actor/combat_support.h"
#include "actor/crosschange.h"
#include "app/atode.h"
#include "field/deferredtask.h"
#include "field/gameservices.h"
#include "field/groupobjects.h"

namespace {

using namespace actortest;

// Builds small groups of breakable units, drives them through the attack, touch, destroy, update
// and release calls, and reads the outcome from unit states, the effect log, sound counts and game
// flags. The fixture turns plain specs into live groups, characters and attack records, so a test
// names just the values it varies. Groups live in one global list that the calls search, so a
// table case must release its group before the next one starts. Cooldowns and fades advance when a
// test steps UpdateGroupObjects. The threaded tests line workers up on a counter so that their
// touches overlap, and check results after the join.
class OrbEffects : public RecordingEffects {
public:
    void SpawnGaugeOrb(int kind, const Vector4&, float) override { log.Add(Fmt("SpawnGaugeOrb %g", kind)); }
};

// Lets a test put the camera target wherever it wants; the cell fades are measured from this
// point.
class TargetCamera : public GameCamera {
public:
    Vector4 GetTarget() override { return at; }
    Vector4 at;
};

// The four effect and sound numbers differ from each other, so a log entry or sound count tells a
// hit (7 and 8) from a break (5 and 6).
struct GroupSpec {
    int kind = 1;
    int solid = 1;
    int filter = -1;
    int required = 0;
    int hitEffect = 7, hitSound = 8, breakEffect = 5, breakSound = 6;
    float touchDamage = -1.0f;
    int bonus = 0;
};

// By default the first hit breaks a unit and nothing drops. Chances of 1000 are used in the tests
// as certain, which takes the item roll out of the result.
struct CellSpec {
    int hp = 1;
    int flag = 0;
    int minDrops = 0, maxDrops = 0;
    int normalItem = -1, normalChance = 0, rareItem = -1, rareChance = 0;
};

class GroupObjects : public CombatTest {
protected:
    // The base set-up runs first and the fixture then puts its own services over it. Flags are
    // cleared because a unit whose flag is already set is refused by SetUnit, so a leftover flag
    // would leave a group without that unit.
    void SetUp() override {
        CombatTest::SetUp();
        SetEffectServices(&orbs);
        GameFlagsClear();
        gm.owner = &game;
        gm.fieldState.transformCode = -1;
        camera = new TargetCamera;
        savedCamera = gm.camera;
        gm.camera = camera;
    }
    void TearDown() override {
        while (GroupObjectCount() > 0) ReleaseGroupObjectNow(GroupObjectAt(0));
        // The saved camera goes back before the test camera is deleted, so gm never holds a
        // dangling pointer.
        gm.camera = savedCamera;
        delete camera;
        for (CCharMgr* c : chars) delete c;
        game.leader = nullptr;
        GameFlagsClear();
        CombatTest::TearDown();
    }
    // A group of 1 x 1 units with one cell per list of unit positions.
    GroupObject* Group(const GroupSpec& g, const std::vector<std::vector<Vector4>>& cells, const CellSpec& c = {}) {
        GroupObject* group = AddGroupObject();
        GroupSetup s;
        s.unitWidth = s.unitDepth = 1.0f;
        s.kind = g.kind;
        s.p[0] = g.filter;
        s.p[1] = g.required;
        s.p[2] = g.breakEffect;
        s.p[3] = g.breakSound;
        s.p[4] = g.hitEffect;
        s.p[5] = g.hitSound;
        s.p7 = g.touchDamage;
        s.q = g.solid;
        s.cellCount = static_cast<int>(cells.size());
        EXPECT_EQ(CreateGroupObject(group, s, g.bonus), 1);
        for (size_t k = 0; k < cells.size(); ++k) {
            // The box starts inverted so that the first unit sets both corners. Each unit widens
            // it by 1 in x and y: units at x = 0 and 5 give -1 to 6. Height is fixed at -5 to 10.
            Vector4 lo(1e9f, 1e9f, -5.0f), hi(-1e9f, -1e9f, 10.0f);
            for (const Vector4& p : cells[k]) {
                lo.x = std::min(lo.x, p.x - 1), lo.y = std::min(lo.y, p.y - 1);
                hi.x = std::max(hi.x, p.x + 1), hi.y = std::max(hi.y, p.y + 1);
            }
            group->SetCell(static_cast<int>(k), lo, hi, static_cast<int>(cells[k].size()), c.flag, c.minDrops,
                           c.maxDrops, c.normalItem, c.normalChance, c.rareItem, c.rareChance, 0, c.hp);
            for (size_t u = 0; u < cells[k].size(); ++u) group->SetUnit(static_cast<int>(k), static_cast<int>(u), cells[k][u], 0);
        }
        return group;
    }
    // The fixture owns the character and deletes it in TearDown, after the groups are gone. Tests
    // use kind value 1 for party members and 4 for monsters. The collision radius of 1 is what the
    // box sizes in the tests are worked out from.
    template <class T = CombatChar>
    T* Char(const Vector4& at, int kindValue) {
        auto* c = new T(kindValue);
        c->SetPosVec(at);
        c->collR = 1.0f;
        chars.push_back(c);
        return c;
    }
    // An instance record as the hit hook sees it: its definition, where it
    // stands and its collision radius.
    EfxInstance& Attack(CCharMgr* attacker, const Vector4& at, float radius = 1.0f, uint32_t flags = 0) {
        instances.emplace_back();
        EfxInstance& n = instances.back();
        static const EfxDef definition{};
        n.def = &definition;
        n.worldPosition = at;
        n.collision[0] = radius;
        n.block.attacker = attacker;
        n.block.baseAttackFlags = flags;
        return n;
    }
    static int Active(GroupObject* g, int cell, int unit) { return g->cells[cell].units[unit].active; }
    // Counts spawn requests for any item over the whole log, so a test that counts per group has
    // to clear the log first.
    size_t Spawns() const { return gm.log.Count("RequestSpawn"); }

    OrbEffects orbs;
    TargetCamera* camera = nullptr;
    GameCamera* savedCamera = nullptr;
    std::vector<CCharMgr*> chars;
    std::deque<EfxInstance> instances;
};

TEST_F(GroupObjects, CellHpFlashesTwiceThenBreaksAndLaterHitsBreakAtOnce) {
    // The units are 5 apart and an attack of radius 1 reaches 1.2, so each attack touches one
    // unit, while both draw on the same 3 HP.
    GroupObject* g = Group({}, {{Vector4(0, 0, 0), Vector4(5, 0, 0)}}, CellSpec{.hp = 3, .flag = 12});
    CCharMgr* leader = Char(Vector4(-3, 0, 0), 1);
    for (int hit = 1; hit <= 2; ++hit) {
        EXPECT_EQ(HitGroupObjectsByAttack(&Attack(leader, Vector4(0, 0, 0))), 1);
        EXPECT_EQ(Active(g, 0, 0), 1);
        EXPECT_EQ(g->cells[0].hitCooldown, 20);
        // While the cooldown runs the cell takes no hits.
        EXPECT_EQ(HitGroupObjectsByAttack(&Attack(leader, Vector4(0, 0, 0))), 0);
        // Twenty steps of 1.0 run the cooldown out, so the next hit counts again. Without them the
        // second hit would be refused.
        for (int s = 0; s < 20; ++s) UpdateGroupObjects(1.0f);
    }
    EXPECT_EQ(gm.log.Count("SpawnEffect 7"), 2u);
    EXPECT_EQ(sound.Count(8), 2);
    EXPECT_EQ(gm.GetFlag(12), 0);
    // Two hits have taken the HP from 3 to 1, so this third one breaks the unit and sets the flag.
    // The hit on the other unit follows without a step between them, so a breaking hit must not
    // leave a cooldown that blocks it.
    EXPECT_EQ(HitGroupObjectsByAttack(&Attack(leader, Vector4(0, 0, 0))), 1);
    EXPECT_EQ(Active(g, 0, 0), 0);
    EXPECT_EQ(gm.GetFlag(12), 1);
    EXPECT_EQ(gm.log.Count("SpawnEffect 5"), 1u);
    // The other unit of the cell breaks at the first hit.
    EXPECT_EQ(HitGroupObjectsByAttack(&Attack(leader, Vector4(5, 0, 0))), 1);
    EXPECT_EQ(Active(g, 0, 1), 0);
    EXPECT_EQ(gm.log.Count("SpawnEffect 5"), 2u);
    // A broken unit stays broken: its flag refuses it at the next load.
    EXPECT_EQ(g->SetUnit(0, 0, Vector4(0, 0, 0), 0), 0);
}

// With radius 1 the reach is 0.45 + 0.75 = 1.2 across, so 1.1 hits and 1.25 misses, and 2.25 in
// height, so 2.3 misses. A radius of 0 hits nothing even at the unit's centre. The leader stands 3
// away throughout: the attack's own position counts, not the attacker's.
TEST_F(GroupObjects, AttackReachAndKinds) {
    struct Case {
        const char* what;
        int kind;
        Vector4 at;
        float radius;
        int broken;
    };
    // Unit at the origin, size 1: reach 0.45 + 0.75 r horizontally, 3 x 0.75 r vertically.
    const Case cases[] = {
        {"inside", 1, Vector4(1.1f, 0, 0), 1.0f, 1},
        {"just out in x", 1, Vector4(1.25f, 0, 0), 1.0f, 0},
        {"too high", 1, Vector4(0, 0, 2.3f), 1.0f, 0},
        {"kind 0 breaks only on touch", 0, Vector4(0, 0, 0), 1.0f, 0},
        {"kind 2 breaks by attacks too", 2, Vector4(0, 0, 0), 1.0f, 1},
        {"no sphere", 1, Vector4(0, 0, 0), 0.0f, 0},
    };
    CCharMgr* leader = Char(Vector4(-3, 0, 0), 1);
    for (const Case& c : cases) {
        GroupSpec spec;
        spec.kind = c.kind;
        GroupObject* g = Group(spec, {{Vector4(0, 0, 0)}});
        HitGroupObjectsByAttack(&Attack(leader, c.at, c.radius));
        EXPECT_EQ(Active(g, 0, 0), c.broken ? 0 : 1) << c.what;
        ReleaseGroupObjectNow(g);
    }
}

// Both refusals return 0, so the deflect sound 22 is what tells them apart: a party attack lacking
// the flag plays it, a monster's does not. The last attack comes with no step in between, so a
// deflected hit must not start the cooldown.
TEST_F(GroupObjects, RequiredFlagsDeflectThePartyAndIgnoreMonsters) {
    GroupSpec spec;
    spec.required = 0x20000000;
    GroupObject* g = Group(spec, {{Vector4(0, 0, 0)}});
    CCharMgr* monster = Char(Vector4(-3, 0, 0), 4);
    CCharMgr* leader = Char(Vector4(-3, 0, 0), 1);
    EXPECT_EQ(HitGroupObjectsByAttack(&Attack(monster, Vector4(0, 0, 0))), 0);
    EXPECT_EQ(sound.Count(22), 0);
    EXPECT_EQ(HitGroupObjectsByAttack(&Attack(leader, Vector4(0, 0, 0))), 0);
    EXPECT_EQ(sound.Count(22), 1);
    EXPECT_EQ(Active(g, 0, 0), 1);
    // The mattock's flag breaks it.
    EXPECT_EQ(HitGroupObjectsByAttack(&Attack(leader, Vector4(0, 0, 0), 1.0f, 0x20000000)), 1);
    EXPECT_EQ(Active(g, 0, 0), 0);
}

// CollideGroupObjects returns 1 both when the unit blocks and when it breaks, so the unit's active
// state has to be read as well. The hit test is asked before the touch, while the unit is still
// there to be passed through.
TEST_F(GroupObjects, TransformationFilter) {
    GroupSpec spec;
    spec.kind = 2;
    spec.filter = 12;
    GroupObject* g = Group(spec, {{Vector4(0, 0, 0)}});
    CCharMgr* leader = Char(Vector4(0, 0, 0), 1);
    game.leader = leader;
    gm.fieldState.transformCode = 13;
    // Solid but never broken.
    EXPECT_EQ(HitTestGroupObjects(leader, Vector4(0.5f, 0, 0)), 1);
    EXPECT_EQ(CollideGroupObjects(leader), 1);
    HitGroupObjectsByAttack(&Attack(leader, Vector4(0, 0, 0)));
    EXPECT_EQ(Active(g, 0, 0), 1);
    // Under its own code it breaks on touch and does not block.
    gm.fieldState.transformCode = 12;
    EXPECT_EQ(HitTestGroupObjects(leader, Vector4(0.5f, 0, 0)), 0);
    EXPECT_EQ(CollideGroupObjects(leader), 1);
    EXPECT_EQ(Active(g, 0, 0), 0);
}

// The edge itself counts as a hit: half the unit (0.5) plus c gives 1.0, so 1.0 hits and 1.01 does
// not. Kind 2 at 0.95 lies outside its 0.925. Upwards the limit is 3 x 0.5 + 5 = 6.5, so 6.6 is
// clear.
TEST_F(GroupObjects, HitTestBoxes) {
    struct Case {
        const char* what;
        int kind;
        int solid;
        Vector4 at;
        int hit;
    };
    // collR 1: c = 0.5; box half-width 1.0 (kind 1) or 0.925 (kind 0 / 2).
    const Case cases[] = {
        {"on the edge", 1, 1, Vector4(1.0f, 0, 0), 1},
        {"past the edge", 1, 1, Vector4(1.01f, 0, 0), 0},
        {"narrowed box of kind 2", 2, 1, Vector4(0.95f, 0, 0), 0},
        {"below within 3c + 5", 1, 1, Vector4(0, 0, -1.5f), 1},
        {"above", 1, 1, Vector4(0, 0, 6.6f), 0},
        {"not solid", 1, 0, Vector4(0, 0, 0), 0},
    };
    CCharMgr* chr = Char(Vector4(0, 0, 0), 4);
    gm.fieldState.transformCode = 99;  // kind 2 with filter -1 would break on touch
    for (const Case& c : cases) {
        GroupSpec spec;
        spec.kind = c.kind;
        spec.solid = c.solid;
        // Filter 5 does not match code 99, so the kind 2 group stays solid and its narrower box
        // can be measured.
        spec.filter = c.kind == 2 ? 5 : -1;
        GroupObject* g = Group(spec, {{Vector4(0, 0, 0)}});
        EXPECT_EQ(HitTestGroupObjects(chr, c.at), c.hit) << c.what;
        ReleaseGroupObjectNow(g);
    }
}

TEST_F(GroupObjects, DropCountsAndRolls) {
    struct Case {
        int minDrops, maxDrops;
        std::set<size_t> counts;
    };
    // The upper bound is left out when it lies above the lower one: 1..4 gives 1, 2 or 3. When it
    // is equal or lower, the minimum is the count, so 3..1 gives 3.
    const Case cases[] = {{2, 2, {2}}, {1, 4, {1, 2, 3}}, {3, 1, {3}}, {0, 0, {0}}};
    CCharMgr* leader = Char(Vector4(-3, 0, 0), 1);
    for (const Case& c : cases) {
        std::set<size_t> seen;
        // Comparing whole sets asks for two things: no count outside the range, and each allowed
        // count seen at least once. Forty fixed seeds give the range room to show up and keep the
        // result repeatable.
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            plat::SeedRand(seed);
            gm.log.Clear();
            CellSpec cell;
            cell.minDrops = c.minDrops, cell.maxDrops = c.maxDrops;
            cell.normalItem = 40, cell.normalChance = 1000;
            GroupObject* g = Group({}, {{Vector4(0, 0, 0)}}, cell);
            HitGroupObjectsByAttack(&Attack(leader, Vector4(0, 0, 0)));
            seen.insert(Spawns());
            ReleaseGroupObjectNow(g);
        }
        EXPECT_EQ(seen, c.counts) << c.minDrops << ".." << c.maxDrops;
    }
    // The rare item is rolled first; a sure rare item leaves the normal one out.
    gm.log.Clear();
    CellSpec cell;
    cell.minDrops = cell.maxDrops = 2;
    cell.normalItem = 40, cell.normalChance = 1000, cell.rareItem = 41, cell.rareChance = 1000;
    Group({}, {{Vector4(0, 0, 0)}}, cell);
    HitGroupObjectsByAttack(&Attack(leader, Vector4(0, 0, 0)));
    EXPECT_EQ(gm.log.Count("RequestSpawn 41"), 2u);
    EXPECT_EQ(gm.log.Count("RequestSpawn 40"), 0u);
}

// The unit breaks at the first touch and pays 500 SP and 750 EX. The second touch returns 0
// because nothing is left to meet, so the gain cannot repeat.
TEST_F(GroupObjects, BonusGroupGivesSpAndEx) {
    GroupSpec spec;
    spec.kind = 0;
    spec.bonus = 1;
    Group(spec, {{Vector4(0, 0, 0)}});
    CCharMgr* leader = Char(Vector4(0.2f, 0, 0), 1);
    game.leader = leader;
    EXPECT_EQ(CollideGroupObjects(leader), 1);
    EXPECT_EQ(gm.sp, 500);
    EXPECT_EQ(gm.ex, 750);
    // Touched once only.
    EXPECT_EQ(CollideGroupObjects(leader), 0);
    EXPECT_EQ(gm.sp, 500);
}

TEST_F(GroupObjects, TouchDamageHasACooldownAndSparesOtherMembers) {
    GroupSpec spec;
    spec.touchDamage = 10.0f;
    Group(spec, {{Vector4(0, 0, 0)}});
    // Both stand at the same spot and differ only in who is game.leader, which decides who is
    // hurt.
    auto* leader = Char(Vector4(0.2f, 0, 0), 1);
    auto* member = Char(Vector4(0.2f, 0, 0), 1);
    game.leader = leader;
    const float before = leader->hp;
    EXPECT_EQ(CollideGroupObjects(leader), 1);
    EXPECT_EQ(leader->trapLock, 10);
    EXPECT_LT(leader->hp, before);
    const float after = leader->hp;
    // The unit still blocks, so the result is 1 again, but the running trapLock keeps the HP where
    // it was. The lock is held per character, so the leader's lock is not what spares the member.
    EXPECT_EQ(CollideGroupObjects(leader), 1);
    EXPECT_EQ(leader->hp, after);
    EXPECT_EQ(CollideGroupObjects(member), 1);  // blocked, not hurt
    EXPECT_EQ(member->trapLock, 0);
}

// The point is 0.4 from the first unit and 2.6 from the second, so a sphere of 1 takes one and a
// sphere of 3 takes both. The return value is the number of units switched off.
TEST_F(GroupObjects, DestroyUnits) {
    struct Case {
        const char* what;
        float radius;
        int solidOnly, boxTest;
        int groupKind;
        int off;
    };
    // Units at x = 0 and x = 3; the point at x = 0.4.
    const Case cases[] = {
        {"radius 0 switches off nothing", 0.0f, 0, 0, 1, 0},
        {"sphere of 1", 1.0f, 0, 0, 1, 1},
        {"sphere of 3", 3.0f, 0, 0, 1, 2},
        {"box test", 0.5f, 1, 1, 1, 1},
        {"solid only skips kind 0", 3.0f, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GroupSpec spec;
        spec.kind = c.groupKind;
        GroupObject* g = Group(spec, {{Vector4(0, 0, 0), Vector4(3, 0, 0)}});
        EXPECT_EQ(DestroyGroupObjectUnits(Vector4(0.4f, 0, 0), c.radius, 0, c.solidOnly, c.boxTest), c.off) << c.what;
        ReleaseGroupObjectNow(g);
    }
    EXPECT_EQ(Spawns(), 0u);
    EXPECT_EQ(gm.log.Count("SpawnEffect"), 0u);
    Group({}, {{Vector4(0, 0, 0)}});
    // The argument after the radius turns on the break effect and sound. It was 0 in the table
    // above, which is why no effect was logged there.
    EXPECT_EQ(DestroyGroupObjectUnits(Vector4(0, 0, 0), 1.0f, 1, 0, 0), 1);
    EXPECT_EQ(gm.log.Count("SpawnEffect 5"), 1u);
    EXPECT_EQ(sound.Count(6), 1);
}

TEST_F(GroupObjects, CellsFadeWithTheCameraTarget) {
    GroupObject* g = Group({}, {{Vector4(0, 0, 0)}, {Vector4(100, 0, 0)}});
    camera->at = Vector4(10, 0, 0);  // 9 past the first cell: inside the margin of 15
    // The fade moves by 0.1 a step, so 10 steps fill it and the other two show that it stops at 1.
    // The second cell begins at x = 99, 89 from the target, and stays at 0.
    for (int s = 0; s < 12; ++s) UpdateGroupObjects(1.0f);
    EXPECT_FLOAT_EQ(g->cells[0].fade, 1.0f);
    EXPECT_FLOAT_EQ(g->cells[1].fade, 0.0f);
    camera->at = Vector4(100, 0, 0);
    // Now the roles swap: three steps take the first cell from 1.0 to 0.7 and raise the second
    // from 0 to 0.3.
    for (int s = 0; s < 3; ++s) UpdateGroupObjects(1.0f);
    EXPECT_NEAR(g->cells[0].fade, 0.7f, 1e-5f);
    EXPECT_NEAR(g->cells[1].fade, 0.3f, 1e-5f);
}

TEST_F(GroupObjects, ReleaseGoesThroughDeferredKind25) {
    Atode atode;
    atode.Init(&game.stepCounter);
    // The handler has to be in place before CalcAtode runs, since it is what carries out the
    // queued release.
    atode.SetTaskHandler(HandleDeferredTask);
    SetGlobalAtode(&atode);
    Group({}, {{Vector4(0, 0, 0)}});
    Group({}, {{Vector4(5, 0, 0)}});
    ReleaseGroupObjects(gm);
    // ReleaseGroupObjects only queues the work, so both groups are still listed until CalcAtode
    // runs the tasks.
    EXPECT_EQ(GroupObjectCount(), 2);
    CalcAtode(0, 1);
    EXPECT_EQ(GroupObjectCount(), 0);
    // The global pointer is cleared before the local queue is released and goes out of scope, so
    // later code cannot reach a dead queue.
    SetGlobalAtode(nullptr);
    atode.Release();
}

// Adds nothing to the fixture but a suite name of its own, by which a test filter can pick the
// threaded tests.
class GroupObjectsThreads : public GroupObjects {};

TEST_F(GroupObjectsThreads, UnitsBrokenFromThreeWorkersDropAndFlagOnce) {
    // Three characters touch the same touch-breakable units at once: each
    // unit drops its item once whoever broke it.
    CellSpec cell;
    cell.flag = 30;
    cell.minDrops = cell.maxDrops = 1;
    cell.normalItem = 40, cell.normalChance = 1000;
    GroupSpec spec;
    spec.kind = 0;
    std::vector<Vector4> units;
    // The units span x = 0 to 0.63 and the walkers stand at 0.3, at most 0.33 away. That is well
    // inside the 0.925 touch box, so each walker meets all 64 units and competes for them.
    for (int i = 0; i < 64; ++i) units.push_back(Vector4(0.01f * i, 0, 0));
    GroupObject* g = Group(spec, {units}, cell);
    std::vector<CCharMgr*> walkers;
    for (int w = 0; w < 3; ++w) walkers.push_back(Char(Vector4(0.3f, 0, 0), 4));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (CCharMgr* c : walkers)
        threads.emplace_back([&ready, c] {
            // Each worker counts itself in and waits for the other two, so the touches start
            // together instead of one thread finishing before the next begins.
            ready.fetch_add(1);
            while (ready.load() < 3) std::this_thread::yield();
            CollideGroupObjects(c);
        });
    for (std::thread& t : threads) t.join();
    for (int u = 0; u < 64; ++u) EXPECT_EQ(g->cells[0].units[u].active, 0);
    // One drop for each of the 64 units. If each walker's break counted, there would be up to 192.
    EXPECT_EQ(gm.log.Count("RequestSpawn 40"), 64u);
    EXPECT_EQ(gm.GetFlag(30), 1);
}

TEST_F(GroupObjectsThreads, BonusUnitsBrokenByTwoMembersCreditEveryGain) {
    // Two members, each stepped on its own worker, touch their own bonus
    // units at once: every unit's SP and EX reach the field's real gauges
    // (credited after the pass, on one thread).
    auto field = std::make_unique<GameMain>();
    SetCurrentGameMain(field.get());
    constexpr int kUnits = 8;  // 2 x 8 x 500 SP stays below the pool's cap
    GroupSpec spec;
    spec.kind = 0;
    spec.bonus = 1;
    spec.breakEffect = spec.breakSound = -1;
    std::vector<CCharMgr*> members{Char(Vector4(0.3f, 0, 0), 1), Char(Vector4(50.3f, 0, 0), 1)};
    game.leader = members[0];
    int shortTrials = 0;
    // Lost gains depend on timing and need not show in a single run, so the race is repeated and
    // the short trials are counted.
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<Vector4> near, far;
        for (int i = 0; i < kUnits; ++i) {
            near.push_back(Vector4(0.01f * i, 0, 0));
            far.push_back(Vector4(50.0f + 0.01f * i, 0, 0));
        }
        // Two cells 50 apart: each member reaches only its own 8 units, so the contest is over the
        // shared gauges and not over the units.
        Group(spec, {near, far});
        // The totals are checked per trial, so the pool, the record and the EX value start from
        // zero each time.
        field->spPool.store(0);
        field->spRecord = FieldGainRecord{};
        GameFlagWrite(435, 0);
        GameFlagWrite(440, 1);  // the EX gauge fills
        std::atomic<int> ready{0};
        std::vector<std::thread> workers;
        for (CCharMgr* c : members)
            workers.emplace_back([&ready, c] {
                // The pass is taken before the worker counts itself in, so both members hold
                // theirs at the same time during the touches. A single lock shared by both would
                // leave the first worker waiting forever.
                ArrangePassLock pass(*c);
                ready.fetch_add(1);
                while (ready.load() < 2) std::this_thread::yield();
                CollideGroupObjects(c);
            });
        for (std::thread& t : workers) t.join();
        // Gains made inside a pass are queued and reach the gauges here, so this must come after
        // the join and before the totals are read.
        ApplyQueuedCharChanges();
        // Each trial must reach 2 x 8 x 500 = 8000 SP in both the pool and the record, and 2 x 8 x
        // 750 = 12000 EX.
        const bool whole = field->spPool.load() == 2 * kUnits * 500 && field->spRecord.total == 2 * kUnits * 500 &&
                           GameFlagRead(435) == 2 * kUnits * 750;
        shortTrials += whole ? 0 : 1;
        ReleaseGroupObjectNow(GroupObjectAt(0));
    }
    EXPECT_EQ(shortTrials, 0);
    game.leader = nullptr;
    // The fixture's field becomes current again before the local GameMain is destroyed, so
    // TearDown does not work on a dead object.
    SetCurrentGameMain(&gm);
}

}  // namespace
