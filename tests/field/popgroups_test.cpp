// Spawn groups: the group bookkeeping (frames, cooldowns, hour slots, deaths,
// per-slot maxima, the away counter) against a field whose placement is
// recorded, the making of members, and the placement rules on small scenes.
#include <cmath>
#include <vector>

#include "actor/monster/monster.h"
#include "field/gametables.h"
#include "field/map/placement.h"
#include "field/popgroups.h"
#include "mapscene_support.h"
#include "platform/random.h"

namespace {

using namespace scenetest;
using fixtures::FlatSquare;
using fixtures::WallAtX;

// A field whose placements succeed (or not) at the leader and are recorded.
class PlacingField : public GameMain {
public:
    int PlacePopMember(CCharMgr* actor, int category, MapScene*, const Vector4*) override {
        placed.push_back({actor, category});
        if (!succeed) return 0;
        actor->SetPos(1.0f, 2.0f, 0.0f);
        actor->hitEnabled = 0;
        if (auto* m = dynamic_cast<CMonster*>(actor)) m->onScreen = 0;
        return 1;
    }
    float GetClockHour() override { return hour; }
    struct Call {
        CCharMgr* actor;
        int category;
    };
    std::vector<Call> placed;
    bool succeed = true;
    float hour = 12.0f;
};

// Values F3..F13 of a "[RANDOM_POP]" line: category, spare, (max, chance) per slot, delay.
std::vector<int32_t> Line(int category, const int (&maxima)[4], int chance, int delay) {
    std::vector<int32_t> v = {category, 0};
    for (int m : maxima) {
        v.push_back(m);
        v.push_back(chance);
    }
    v.push_back(delay);
    return v;
}

class PopBook : public actortest::ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        field.owner = &game;
        game.leader = &leader;
    }
    void TearDown() override {
        field.popGroups.FreeGroups();
        game.leader = nullptr;
        ActorTest::TearDown();
    }
    // One group of n monsters made here (the pool's own class lookup is
    // tested below), every member parked.
    SRandPop& Group(const int (&maxima)[4], int chance = 1000, int delay = 100) {
        field.popGroups.AllocGroups(1);
        const std::vector<int32_t> v = Line(0, maxima, chance, delay);
        field.popGroups.CreateGroup("x", "", "", v.data(), 0);
        SRandPop& g = field.popGroups.groups[0];
        for (int j = 0; j < g.memberCount; ++j) {
            auto* m = new CMonster;
            m->SetPos(-999999.0f, 0.0f, 0.0f);
            m->hp = m->maxHp = 10.0f;
            m->popMember = 1;
            g.members[j] = m;
        }
        return g;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) field.popGroups.Update();
    }
    // What the monster update does for a placed member in sight.
    static void Seen(CCharMgr* c, bool hittable) {
        dynamic_cast<CMonster*>(c)->onScreen = 1;
        c->hitEnabled = hittable ? 1 : 0;
    }

    PlacingField field;
    CCharMgr leader;
};

TEST_F(PopBook, WithoutGroupsOnlyFramesAreCounted) {
    Steps(200);
    EXPECT_EQ(field.popGroups.frameCounter, 200);
    EXPECT_EQ(field.popGroups.cooldownTimer, 0);
    EXPECT_TRUE(field.placed.empty());
}

// The 60-step cooldown a map change leaves: the first evaluation that may
// place is the one at step 60.
TEST_F(PopBook, NothingIsPlacedInTheFirstSixtySteps) {
    Group({4, 4, 4, 4});
    Steps(59);
    EXPECT_TRUE(field.placed.empty());
    Steps(1);
    ASSERT_EQ(field.placed.size(), 1u);
    EXPECT_EQ(field.popGroups.groups[0].respawnMarks[0], -1);
}

TEST_F(PopBook, HourSlots) {
    const struct {
        float hour;
        int slot;
    } cases[] = {{8.0f, 1}, {20.0f, 3}, {3.0f + 59.0f / 60.0f, 3}, {4.0f, 0}, {7.99f, 0}, {16.0f, 2}, {19.99f, 2}};
    for (const auto& c : cases) EXPECT_EQ(PopHourSlot(c.hour), c.slot) << c.hour;
}

// The largest of the four maxima makes the members; a slot's own maximum
// caps the group and 0 places nobody.
TEST_F(PopBook, PerSlotMaximaZeroZeroThreeOne) {
    SRandPop& g = Group({0, 0, 3, 1});
    EXPECT_EQ(g.memberCount, 3);
    const struct {
        float hour;
        size_t placed;
    } cases[] = {{6.0f, 0}, {12.0f, 0}, {17.0f, 3}, {22.0f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hour);
        for (int j = 0; j < g.memberCount; ++j) {
            g.members[j]->SetPos(-999999.0f, 0.0f, 0.0f);
            g.respawnMarks[j] = 0;
        }
        field.placed.clear();
        field.hour = c.hour;
        field.popGroups.cooldownTimer = 0;
        for (int e = 0; e < 6; ++e) {
            Steps(30);
            for (int j = 0; j < g.memberCount; ++j)
                if (g.respawnMarks[j] == -1) Seen(g.members[j], true);
        }
        EXPECT_EQ(field.placed.size(), c.placed);
    }
}

// Eight deaths (the default budget) start the slot's 1,800-step cooldown;
// each death counts once however long the member lies there.
TEST_F(PopBook, EightDeathsStartTheCooldown) {
    SRandPop& g = Group({8, 8, 8, 8}, 1000, 1);
    field.popGroups.cooldownTimer = 0;
    for (int j = 0; j < 8; ++j) {
        g.members[j]->SetPos(0.0f, 0.0f, 0.0f);
        g.respawnMarks[j] = -1;
        Seen(g.members[j], true);
        g.members[j]->hp = 0.0f;
    }
    Steps(5);
    EXPECT_EQ(field.popGroups.respawnCounter, 8);
    Steps(30 - 5);  // the evaluation at step 30
    EXPECT_EQ(field.popGroups.cooldownTimer, 1800);
    EXPECT_EQ(field.popGroups.respawnCounter, 0);
    // The dead lie parked (their defeat ended): nothing comes back until the cooldown ran out.
    for (int j = 0; j < 8; ++j) g.members[j]->SetPos(-999999.0f, 0.0f, 0.0f);
    Steps(1800 - 1);
    EXPECT_TRUE(field.placed.empty());
    Steps(30);
    EXPECT_FALSE(field.placed.empty());
}

TEST_F(PopBook, NothingHappensWhileTheFieldHoldsOrAMapIsEntered) {
    Group({4, 4, 4, 4});
    field.popGroups.cooldownTimer = 0;
    game.fieldFlags = 0x400;
    Steps(60);
    EXPECT_EQ(field.popGroups.frameCounter, 0);
    game.fieldFlags = 0;
    field.SetFlag(406, 1);
    Steps(60);
    EXPECT_TRUE(field.placed.empty());
    field.SetFlag(406, 0);
    field.SetFlag(517, 1);
    Steps(60);
    EXPECT_TRUE(field.placed.empty());
    field.SetFlag(517, 0);
}

// A member that stays in sight without becoming hittable is parked after
// 150 counted steps, and after a later placement it counts from 0 again.
TEST_F(PopBook, AwayMembersAreParkedAndCountAfreshWhenPlacedAgain) {
    SRandPop& g = Group({1, 1, 1, 1});
    field.popGroups.cooldownTimer = 0;
    Steps(30);
    ASSERT_EQ(field.placed.size(), 1u);
    CCharMgr* m = g.members[0];
    Seen(m, false);
    Steps(150);
    EXPECT_GE(m->Position().x, -20000.0f);
    Steps(1);
    EXPECT_LT(m->Position().x, -50000.0f);
    EXPECT_EQ(g.respawnMarks[0], 0);
    EXPECT_EQ(dynamic_cast<CMonster*>(m)->onScreen, 0);
    EXPECT_FLOAT_EQ(m->spawnVec.x, -999999.0f);
    // Placed again at the next evaluation, then seen and not yet hittable:
    // it stays (its counter started afresh).
    while (field.placed.size() < 2) Steps(1);
    Seen(m, false);
    Steps(10);
    EXPECT_GE(m->Position().x, -20000.0f);
    EXPECT_EQ(g.awayCounters[0], 10);
}

// The pool's classes: an unknown one leaves its members out; the member
// count is bounded; a known one is made parked, a monster with its touch region.
class PopMembers : public PopBook {
protected:
    void SetUp() override {
        PopBook::SetUp();
        StatusRow r{};
        std::snprintf(r.chrIdText, sizeof r.chrIdText, "%s", "e_slime");
        r.chrId = 0x100001;
        game.tables.status.push_back(r);
    }
};

TEST_F(PopMembers, UnknownClassesAndBadCounts) {
    field.popGroups.AllocGroups(3);
    const std::vector<int32_t> unknown = Line(0, {2, 0, 0, 0}, 1000, 10);
    const std::vector<int32_t> huge = Line(0, {0, 0, 0, 100000}, 1000, 10);
    const std::vector<int32_t> negative = Line(0, {-5, -1, -7, -2}, 1000, 10);
    EXPECT_EQ(field.popGroups.CreateGroup("nobody", "", "", unknown.data(), 1), 1);
    EXPECT_EQ(field.popGroups.CreateGroup("nobody", "", "", huge.data(), 1), 1);
    EXPECT_EQ(field.popGroups.CreateGroup("nobody", "", "", negative.data(), 1), 1);
    EXPECT_EQ(field.popGroups.groups[0].memberCount, 2);
    EXPECT_EQ(field.popGroups.groups[0].members[0], nullptr);
    EXPECT_EQ(field.popGroups.groups[1].memberCount, 512);
    EXPECT_EQ(field.popGroups.groups[2].memberCount, 0);
    field.popGroups.cooldownTimer = 0;
    Steps(90);  // evaluations over null members place nothing
    EXPECT_TRUE(field.placed.empty());
}

TEST_F(PopMembers, MembersAreMadeParkedWithTouchRegions) {
    field.popGroups.AllocGroups(1);
    field.touchRegionCounter = 7;
    const std::vector<int32_t> v = Line(0, {1, 2, 0, 0}, 500, 10);
    ASSERT_EQ(field.popGroups.CreateGroup("E_SLIME", "", "--------", v.data(), 1), 1);
    // Every record in use: nothing more is made.
    EXPECT_EQ(field.popGroups.CreateGroup("E_SLIME", "", "--------", v.data(), 1), 0);
    const SRandPop& g = field.popGroups.groups[0];
    ASSERT_EQ(g.memberCount, 2);
    EXPECT_EQ(g.chance[0], 500);
    EXPECT_EQ(g.groupMax[1], 2);
    EXPECT_EQ(g.respawnDelay, 10);
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        auto* m = dynamic_cast<CMonster*>(g.members[j]);
        ASSERT_NE(m, nullptr);
        EXPECT_FLOAT_EQ(m->Position().x, -999999.0f);
        EXPECT_EQ(m->kind, 4);
        EXPECT_EQ(m->popMember, 1);
        EXPECT_STREQ(m->name, "E_SLIME");
        EXPECT_STREQ(m->eventLabel, "-");
        EXPECT_GE(m->hp, 1.0f);
        EXPECT_EQ(m->arrangeId, 7 + j);
        EXPECT_NE(touch.FindRegion(2007 + j), nullptr);
    }
    EXPECT_EQ(field.touchRegionCounter, 9);
}

// The defeat of a member ends parked, not deleted, so its group keeps it;
// a placed monster stays to come back at home, and only one that never
// comes back (bit 0x200) is deleted once its dead motion plays and it faded.
TEST_F(PopMembers, DefeatedMembersStayForTheirGroup) {
    auto* m = new CMonster;
    m->popMember = 1;
    m->SetPos(0.0f, 0.0f, 0.0f);
    m->hp = 0.0f;
    m->defeatTimer = 25.0f;
    EXPECT_EQ(m->OnDefeat(0), 0);
    EXPECT_LT(m->Position().x, -50000.0f);
    auto* plain = new CMonster;
    plain->defeatTimer = 25.0f;
    EXPECT_EQ(plain->OnDefeat(0), 0);
    EXPECT_GE(plain->Position().x, -50000.0f);
    auto* once = new CMonster;
    once->condFlags = 0x200;
    once->aniDead = 3;
    once->layers[0].curAnime = 3;
    once->defeatTimer = 25.0f;
    EXPECT_EQ(once->OnDefeat(0), 1);
}

// Floors of one slope under every spot: only the normal decides.
class SlopedField : public GameMain {
public:
    int HitCheck(const Vector4& start, const Vector4&, Vector4* contact, Vector4* normal, uint32_t categories,
                 void*) override {
        if (categories != 3) return 0;
        if (contact) *contact = Vector4(start.x, start.y, 0.0f, 0.0f);
        if (normal) *normal = Vector4(std::sqrt(1.0f - up * up), 0.0f, up, 0.0f);
        ++casts;
        return 1;
    }
    int HitTestMap(const Vector4&, float, Vector4*, uint32_t, void*, Vector4*) override { return 0; }
    float up = 1.0f;
    int casts = 0;
};

TEST_F(PopBook, FloorsSteeperThanTheLimitAreRejected) {
    SlopedField sloped;
    sloped.owner = &game;
    SetCurrentGameMain(&sloped);
    const struct {
        float up;
        int placed, casts;
    } cases[] = {{0.2f, 0, 10}, {0.24f, 0, 10}, {0.25f, 1, 1}, {0.9f, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.up);
        auto* m = new CMonster;
        m->SetPos(-999999.0f, 0.0f, 0.0f);
        sloped.up = c.up;
        sloped.casts = 0;
        EXPECT_EQ(sloped.PlacePopMember(m, 0, nullptr, nullptr), c.placed);
        EXPECT_EQ(sloped.casts, c.casts);
    }
    SetCurrentGameMain(&field);
}

// Placement on small scenes: a flat floor 40 wide around the leader at the origin.
class PopPlace : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        game.leader = &leader;
        leader.SetPos(0.0f, 0.0f, 0.0f);
        member = new CMonster;
        member->collR = 0.5f;
        member->SetPos(-999999.0f, 0.0f, 0.0f);
        plat::SeedRand(7);
    }
    void TearDown() override {
        game.leader = nullptr;
        field.entBase.Clear();
        SceneTest::TearDown();
    }
    static MapModelNode Node(const char* name, std::vector<fixtures::Triangle> tris, int32_t key = 0) {
        MapModelNode n(name);
        n.tris = std::move(tris);
        n.key = key;
        return n;
    }
    // Walls every step along x over the whole floor.
    static std::vector<fixtures::Triangle> Comb(float step) {
        std::vector<fixtures::Triangle> t;
        for (float x = -30.0f; x <= 30.0f; x += step) {
            auto w = WallAtX(x, -30, 30, -1, 5);
            t.insert(t.end(), w.begin(), w.end());
        }
        return t;
    }
    int Place(int category = 0) { return field.PlacePopMember(member, category, nullptr, nullptr); }

    CCharMgr leader;
    CMonster* member = nullptr;
};

TEST_F(PopPlace, OnAFloorNearTheLeader) {
    Load({Node("CA_floor", FlatSquare(-30, -30, 30, 30, 0))});
    member->hitEnabled = 1;
    member->onScreen = 1;
    member->hp = 0.0f;
    member->lockTarget = &leader;
    member->actWait = 9;
    ASSERT_EQ(Place(), 1);
    const Vector4 p = member->Position();
    const float d = std::sqrt(p.x * p.x + p.y * p.y);
    EXPECT_GE(d, 7.0f - 0.01f);
    EXPECT_LE(d, 17.0f + 0.01f);
    EXPECT_NEAR(p.z, 0.1f, 1e-3f);  // pushed out by radius + 0.1, lowered by the radius
    EXPECT_EQ(member->hitEnabled, 0);
    EXPECT_EQ(member->onScreen, 0);
    EXPECT_FLOAT_EQ(member->homePos.x, p.x);
    EXPECT_FLOAT_EQ(member->spawnVec.y, p.y);
    EXPECT_GE(member->hp, member->maxHp);  // a member that died comes back whole
    // Its AI starts afresh; its target stays.
    EXPECT_EQ(member->actWait, 0);
    EXPECT_EQ(member->lockTarget, &leader);
}

// Every spot rejected for one reason (each case fails without its own
// rule): ten tries, and the member stays parked.
TEST_F(PopPlace, RejectedSpots) {
    const struct {
        const char* what;
        std::vector<MapModelNode> nodes;
        bool exitArea;
    } cases[] = {
        // "@CM_" walls stop only the free-spot test.
        {"in a wall", {Node("CA_floor", FlatSquare(-30, -30, 30, 30, 0)), Node("CM_comb", Comb(0.8f))}, false},
        // "@CC_" walls stop only the line of sight.
        {"behind a wall",
         {Node("CA_floor", FlatSquare(-30, -30, 30, 30, 0)),
          Node("CC_ring", [] {
              auto t = WallAtX(-3, -3, 3, -1, 5), u = WallAtX(3, -3, 3, -1, 5);
              t.insert(t.end(), u.begin(), u.end());
              for (float y : {-3.0f, 3.0f}) {
                  t.push_back({{Vector4(-3, y, -1), Vector4(3, y, -1), Vector4(3, y, 5)}});
                  t.push_back({{Vector4(-3, y, -1), Vector4(3, y, 5), Vector4(-3, y, 5)}});
              }
              return t;
          }())},
         false},
        {"in an exit area", {Node("CA_floor", FlatSquare(-30, -30, 30, 30, 0))}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        field.ReleaseMapScene();
        Load(c.nodes);
        field.entBase.Clear();
        if (c.exitArea) {
            EntRecord e{};
            e.active = 1;
            e.halfX = e.halfY = 40.0f;
            e.height = 10.0f;
            e.pos[2] = -1.0f;
            e.destIndex = -1;
            ASSERT_EQ(field.entBase.Assign(&e, 1), 1);
        }
        member->SetPos(-999999.0f, 0.0f, 0.0f);
        EXPECT_EQ(Place(), 0);
        EXPECT_FLOAT_EQ(member->Position().x, -999999.0f);
    }
}

// Category: a floor tag stands only on "@FA_" nodes of that tag; 11 floats
// between the floor and one below the water surface.
TEST_F(PopPlace, FloorTagsAndWater) {
    Load({Node("CA_floor", FlatSquare(-30, -30, 30, 30, 0)), Node("FA_sand", FlatSquare(-30, -30, 0, 30, 0), 5),
          Node("WL_pond", FlatSquare(-30, -30, 30, 30, 4))});
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(Place(5), 1);
        EXPECT_LE(member->Position().x, 0.0f + 0.6f);
        member->SetPos(-999999.0f, 0.0f, 0.0f);
    }
    EXPECT_EQ(Place(6), 0);  // no node of that tag
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(Place(11), 1);
        const float z = member->Position().z;
        EXPECT_GE(z, 1.0f - 0.5f - 1e-3f);
        EXPECT_LE(z, 3.0f - 0.5f + 1e-3f);
    }
}

}  // namespace
