// The map tests over the scene's category lists: codes and rows, the
// nearest point against the last row's code, keyed walls, the transformed
// party, moving spheres with their outputs and the actor's entry areas,
// water and ground heights, camera zones, queries from several threads, and
// the companions' target search with its turn to a monster's sub-hit parts.
#include <atomic>
#include <thread>

#include "actor/motion/objset.h"
#include "actor/player.h"
#include "field/map/fieldobj.h"
#include "field/objects/subatari.h"
#include "field/mapcollide.h"
#include "fixtures/character_model.h"
#include "fixtures/placement_writer.h"
#include "mapscene_support.h"

namespace {

using namespace scenetest;
using fixtures::FlatSquare;
using fixtures::WallAtX;

MapModelNode CollideSurface(const char* name, std::vector<fixtures::Triangle> tris, int32_t key = 0) {
    MapModelNode n(name);
    n.tris = std::move(tris);
    n.key = key;
    return n;
}

// Along +x from the origin at height 1: a "@CA_" wall at x 5, a "@CE_" wall
// at x 9 and a "@CC_" wall at x 7; a "@CA_" floor at 0 over [-20, 20]; a
// "@CD_" floor at 4 and a "@LA_" floor at 6 over y 30..40; water at 2 and 3
// over y 50..60 (the lower listed first), "@CH_" and "@CHS_" zones across y 70.
class MapCollide : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        Load({
            CollideSurface("CA_floor", FlatSquare(-20, -20, 20, 20, 0)),
            CollideSurface("CA_wall", WallAtX(5, -20, 20, -1, 5)),
            CollideSurface("CC_wall", WallAtX(7, -20, 20, -1, 5)),
            CollideSurface("CE_gate", WallAtX(9, -20, 20, -1, 5), -736),
            CollideSurface("CD_slide", FlatSquare(-20, 30, 20, 40, 4)),
            CollideSurface("LA_deck", FlatSquare(-20, 30, 20, 40, 6)),
            CollideSurface("WL_low", FlatSquare(-20, 50, 20, 60, 2)),
            CollideSurface("WL_high", FlatSquare(-20, 50, 20, 60, 3)),
            CollideSurface("CH_zone", WallAtX(0, 65, 75, -5, 5), 1),
            CollideSurface("CHS_zone", WallAtX(1, 65, 75, -5, 5), 1),
        });
    }
    void Transform(int code) { field.fieldState.transformCode = static_cast<int16_t>(code); }
};

TEST_F(MapCollide, SegmentCodesByRow) {
    const Vector4 origin(0, 0, 1), along(20, 0, 0), down(0, 0, -10);
    const struct {
        Vector4 start, delta;
        uint32_t flags;
        int code;
    } cases[] = {
        {Vector4(0, 0, 5), down, 0x1, 1},      {Vector4(0, 0, 5), down, 0x2, 0},
        {Vector4(0, 35, 10), down, 0x80, 0},   // without a point "@CD_" takes keyed nodes only
        {origin, along, 0x800, 1},             {origin, along, 0x10, 2},
        {Vector4(0, 35, 10), down, 0x400, 1},  {origin, along, 0x0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(field.HitCheck(c.start, c.delta, nullptr, nullptr, c.flags, nullptr), c.code) << c.flags;
}

TEST_F(MapCollide, PointOutputTakesTheNearestHitAndTheLastRowsCode) {
    Vector4 point(7, 7, 7), normal;
    MapNodeRecord node;
    // "@CA_" at distance 5, "@CE_" at 9: the code of the later row, the point of the nearer hit.
    EXPECT_EQ(field.HitCheck(Vector4(0, 0, 1), Vector4(20, 0, 0), &point, &normal, 0x11, &node), 2);
    EXPECT_NEAR(point.x, 5.0f, 1e-4f);
    EXPECT_EQ(node.found, 1);
    ASSERT_NE(node.node, nullptr);
    EXPECT_STREQ(node.node->m_name, "CE_gate");
    EXPECT_EQ(node.effectId, -1);
    // The arrangement's footstep effect of the node met travels in the record.
    field.argLoader.nodeEffects.push_back({node.node, 41, 6});
    node = MapNodeRecord{};
    EXPECT_EQ(field.HitCheck(Vector4(0, 0, 1), Vector4(20, 0, 0), &point, &normal, 0x11, &node), 2);
    EXPECT_EQ(node.effectId, 41);
    EXPECT_EQ(node.interval, 6);
    field.argLoader.nodeEffects.clear();
    // "@CD_" with a point takes unkeyed nodes: code 3 with its point.
    EXPECT_EQ(field.HitCheck(Vector4(0, 35, 10), Vector4(0, 0, -10), &point, nullptr, 0x80, nullptr), 3);
    EXPECT_NEAR(point.z, 4.0f, 1e-4f);
    // Flags 0: nothing is touched.
    point = Vector4(7, 7, 7);
    EXPECT_EQ(field.HitCheck(Vector4(0, 0, 5), Vector4(0, 0, -10), &point, &normal, 0, nullptr), 0);
    EXPECT_FLOAT_EQ(point.x, 7.0f);
}

TEST_F(MapCollide, KeyedWallsFollowTheTransformation) {
    MapScene& s = field.sceneRecord;
    CObj* gate = s.List(kCatCE)[0];
    const struct {
        int32_t key;
        int transform;
        int code;
    } cases[] = {{-736, -1, 2}, {-736, 736, 0}, {736, -1, 0}, {736, 736, 2}, {0, -1, 0}, {0, 736, 0}};
    for (const auto& c : cases) {
        gate->m_attr = static_cast<uint32_t>(c.key);
        for (int i = 0; i < gate->m_ncolnode; ++i) gate->m_colnodes[i]->m_attr = static_cast<uint32_t>(c.key);
        Transform(c.transform);
        EXPECT_EQ(field.HitCheck(Vector4(8, 0, 1), Vector4(5, 0, 0), nullptr, nullptr, 0x10, nullptr), c.code)
            << c.key << " " << c.transform;
        EXPECT_EQ(field.HitCheckMovingSphere(Vector4(8, 0, 1), Vector4(10, 0, 1), 0.3f, nullptr, 0x10, nullptr, nullptr,
                                             nullptr, 0),
                  c.code)
            << c.key << " " << c.transform;
    }
    Transform(-1);
}

TEST_F(MapCollide, TransformedPartyPassesTheLaSurfaces) {
    Transform(736);
    EXPECT_EQ(field.HitCheck(Vector4(0, 35, 10), Vector4(0, 0, -5), nullptr, nullptr, 0x400, nullptr), 0);
    EXPECT_EQ(field.HitCheckMovingSphere(Vector4(0, 35, 7), Vector4(0, 35, 5), 0.5f, nullptr, 0x400, nullptr, nullptr,
                                         nullptr, 0),
              0);
    Transform(-1);
    EXPECT_EQ(field.HitCheck(Vector4(0, 35, 10), Vector4(0, 0, -5), nullptr, nullptr, 0x400, nullptr), 1);
}

TEST_F(MapCollide, MovingSphereOutputsOnlyForCarryingSurfaces) {
    Vector4 point(7, 7, 7), normal(7, 7, 7);
    EXPECT_EQ(field.HitCheckMovingSphere(Vector4(0, 35, 5), Vector4(0, 35, 4.2f), 0.5f, nullptr, 0x80, nullptr, &point,
                                         &normal, 1),
              3);
    EXPECT_NEAR(point.z, 4.0f, 1e-4f);
    EXPECT_NEAR(normal.z, 1.0f, 1e-4f);
    point = Vector4(7, 7, 7);
    EXPECT_EQ(field.HitCheckMovingSphere(Vector4(3, 0, 1), Vector4(6, 0, 1), 0.5f, nullptr, 0x1, nullptr, &point,
                                         nullptr, 1),
              1);
    EXPECT_FLOAT_EQ(point.x, 7.0f);
    // Walls only: a sphere along the floor is free; "@CC_" is a segment row only.
    EXPECT_EQ(field.HitCheckMovingSphere(Vector4(-10, 0, 0.3f), Vector4(-5, 0, 0.3f), 0.5f, nullptr, 0x1, nullptr,
                                         nullptr, nullptr, 1),
              0);
    EXPECT_EQ(field.HitCheckMovingSphere(Vector4(-10, 0, 0.3f), Vector4(-5, 0, 0.3f), 0.5f, nullptr, 0x1, nullptr,
                                         nullptr, nullptr, 0),
              1);
    EXPECT_EQ(field.HitCheckMovingSphere(Vector4(6, 0, 1), Vector4(8, 0, 1), 0.5f, nullptr, 0x800, nullptr, nullptr,
                                         nullptr, 0),
              0);
}

TEST_F(MapCollide, MovingSphereEndsWithTheActorsEntryAreaTest) {
    // An entry area everywhere: a monster's end point is refused.
    const EntRecord everywhere = fixtures::MakeEntry("all", 0, 0, -500, 1000, 1000, 1000, 0);
    field.entBase.Assign(&everywhere, 1);
    auto* monster = new CCharMgr;
    monster->kind = 4;
    monster->SetPosVec(Vector4(-10, 0, 1));
    EXPECT_EQ(field.HitCheckMovingSphere(Vector4(-10, 0, 1), Vector4(-9, 0, 1), 0.3f, nullptr, 0x1, nullptr, nullptr,
                                         nullptr, 1),
              0);
    EXPECT_EQ(field.HitCheckMovingSphere(Vector4(-10, 0, 1), Vector4(-9, 0, 1), 0.3f, monster, 0x1, nullptr, nullptr,
                                         nullptr, 1),
              1);
    field.entBase.Clear();
    EXPECT_EQ(field.HitCheckMovingSphere(Vector4(-10, 0, 1), Vector4(-9, 0, 1), 0.3f, monster, 0x1, nullptr, nullptr,
                                         nullptr, 1),
              0);
}

TEST_F(MapCollide, WaterAndGroundHeights) {
    // The first listed water surface wins though a later one lies higher.
    EXPECT_NEAR(field.GetWaterHeight(Vector4(0, 55, 0)), 2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(field.GetWaterHeight(Vector4(0, 0, 0)), -100000.0f);
    // The ground is the highest collision surface under the point.
    EXPECT_NEAR(field.GetGroundHeight(Vector4(0, 0, 0)), 0.0f, 1e-4f);
    EXPECT_NEAR(field.GetGroundHeight(Vector4(0, 35, 0)), 6.0f, 1e-4f);
    EXPECT_FLOAT_EQ(field.GetGroundHeight(Vector4(100, 100, 0)), -100000.0f);
    field.ReleaseMapScene();
    EXPECT_FLOAT_EQ(field.GetWaterHeight(Vector4(0, 55, 0)), -100000.0f);
    EXPECT_FLOAT_EQ(field.GetGroundHeight(Vector4(0, 0, 0)), -100000.0f);
    EXPECT_EQ(field.HitCheck(Vector4(0, 0, 5), Vector4(0, 0, -10), nullptr, nullptr, 0xFFF, nullptr), 0);
}

TEST_F(MapCollide, CameraZonesReportTheMeshNodeUnlessSwitchedOff) {
    CObj* node = nullptr;
    EXPECT_EQ(field.HitCameraZone(Vector4(-1, 70, 0), Vector4(0.5f, 70, 0), &node), 1);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->m_name, "CH_zone");
    EXPECT_EQ(field.HitCameraZoneS(Vector4(-1, 70, 0), Vector4(0.5f, 70, 0), nullptr), 0);
    EXPECT_EQ(field.HitCameraZoneS(Vector4(-1, 70, 0), Vector4(2, 70, 0), &node), 1);
    EXPECT_STREQ(node->m_name, "CHS_zone");
    game.fieldFlags |= 0x004;
    EXPECT_EQ(field.HitCameraZone(Vector4(-1, 70, 0), Vector4(0.5f, 70, 0), nullptr), 0);
    game.fieldFlags &= ~0x004u;
}

class MapCollideThreads : public MapCollide {};

TEST_F(MapCollideThreads, ThreeThreadsQueryALoadedMap) {
    std::atomic<int> wrong{0};
    auto worker = [&](int seed) {
        for (int i = 0; i < 300; ++i) {
            const float y = static_cast<float>((i * 7 + seed) % 40) - 19.5f;
            Vector4 point;
            if (field.HitCheck(Vector4(0, y, 1), Vector4(20, 0, 0), &point, nullptr, 0x11, nullptr) != 2 ||
                std::fabs(point.x - 5.0f) > 1e-3f)
                ++wrong;
            if (field.HitCheckMovingSphere(Vector4(3, y, 1), Vector4(6, y, 1), 0.5f, nullptr, 0x1, nullptr, nullptr,
                                           nullptr, 1) != 1)
                ++wrong;
            if (std::fabs(field.GetWaterHeight(Vector4(y, 55, 0)) - 2.0f) > 1e-3f) ++wrong;
            if (std::fabs(field.GetGroundHeight(Vector4(y, 0, 0))) > 1e-3f) ++wrong;
        }
    };
    std::thread a(worker, 1), b(worker, 2), c(worker, 3);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

namespace {

using namespace scenetest;

// Two monsters at equal distance from a companion, a third behind the
// "@CA_" wall at x 5.
class PartyTarget : public MapCollide {
protected:
    void SetUp() override {
        MapCollide::SetUp();
        // Below the floor's height: the sight line at +5 crosses the wall's middle.
        member = Make(1, Vector4(0, 0, -2));
        leader = Make(1, Vector4(-5, -5, -2));
        game.leader = leader;
        a = Make(4, Vector4(-3, 0, -2));
        b = Make(4, Vector4(0, 3, -2));
        walled = Make(4, Vector4(8, 0, -2));
    }
    void TearDown() override {
        game.leader = nullptr;
        game.partyTactics = 0;
        MapCollide::TearDown();
    }
    CCharMgr* Make(int kind, const Vector4& at) {
        auto* c = new CCharMgr;
        c->kind = kind;
        c->hp = c->maxHp = 10.0f;
        c->activeCount = 1;
        c->SetPosVec(at);
        if (kind == 4) {
            c->modelRoot = fixtures::SphereTargetModel();
            c->BuildHitList(0x11);
        }
        return c;
    }
    CCharMgr* Find(std::vector<CCharMgr*> list, uint32_t mask = 4) {
        return FindPartyTargetAmong(field, member, 10.0f, mask, list.data(), static_cast<int>(list.size()));
    }
    CCharMgr *member, *leader, *a, *b, *walled;
};

TEST_F(PartyTarget, TiesAndTheLeadersTarget) {
    const struct {
        uint8_t tactics;
        bool leaderOnA;
        int expect;  // 0 a, 1 b
    } cases[] = {
        {0, false, 1},  // without tactics the last acceptable candidate wins
        {0, true, 0},   // ... unless it was the leader's target
        {1, false, 0},  // with tactics the nearest, the earlier on a tie
        {1, true, 1},   // the leader's target is kept aside while another is found
    };
    for (const auto& c : cases) {
        game.partyTactics = c.tactics;
        leader->lockTarget = c.leaderOnA ? a : nullptr;
        EXPECT_EQ(Find({a, b}), c.expect ? b : a) << int(c.tactics) << c.leaderOnA;
    }
    // Tactics with only the leader's target in reach: it is taken.
    game.partyTactics = 1;
    leader->lockTarget = a;
    EXPECT_EQ(Find({a}), a);
}

TEST_F(PartyTarget, SightMaskAndRangeRuleCandidatesOut) {
    EXPECT_EQ(Find({walled}), nullptr);  // behind a wall
    EXPECT_EQ(Find({a, b}, 0x2), nullptr);
    b->SetPosVec(Vector4(0, 11, -2));
    EXPECT_EQ(Find({b}), nullptr);  // out of range
    // Nothing found: the leader's target when it is a monster.
    leader->lockTarget = walled;
    EXPECT_EQ(Find({}), walled);
    leader->lockTarget = member;
    EXPECT_EQ(Find({}), nullptr);
}

// A monster whose body is no attack target (a sphere without the target
// flag) but whose sub-hit part may be one, seen by a companion's fight search
// through the tracked actors.
class PartyTargetParts : public PartyTarget {
protected:
    void SetUp() override {
        PartyTarget::SetUp();
        companion = new CPlayer;
        companion->kind = 1;
        companion->hp = companion->maxHp = 1000.0f;
        companion->activeCount = 1;
        companion->SetPosVec(Vector4(0, 0, -2));
        companion->PublishHp();
        field.leaderAttackTimer = 30;  // the search's chance roll always passes
        boss = new CCharMgr;
        boss->kind = 4;
        boss->hp = boss->maxHp = 400.0f;
        boss->activeCount = 1;
        boss->SetPosVec(Vector4(-3, 0, -2));
        boss->objSetId = game.objSets.CreateObjectSet("mon", "boss");  // the tracked table keeps only these
        boss->modelRoot = fixtures::SphereTargetModel(0x400);
        boss->BuildHitList(0x11);
    }
    // The boss's one part, bound from a set entry: a sphere that the entry's
    // flag 0x2 makes an attack target.
    CSubAtari* BindPart(int entryFlags, int hp = 250, int extraDefence = 0) {
        if (boss->partList) CoreFree(boss->partList);
        auto* part = new CSubAtari;
        part->SetPosVec(boss->Position());
        part->modelRoot = fixtures::SphereTargetModel((entryFlags & 2) ? 0x400 | 0x100 : 0x400);
        boss->partCount = 1;
        boss->partList = static_cast<CSubAtari**>(CoreMalloc(sizeof(CSubAtari*), "salist"));
        boss->partList[0] = part;
        SSubAtariSet e{};
        e.kind = 2;
        e.flags = entryFlags;
        e.hp = hp;  // per mille of the boss's maximum
        e.paramB[1] = extraDefence;
        boss->InitSubAtari(part, &e, 1);
        return part;
    }
    CCharMgr* Search(CCharMgr* tracked) {
        field.trackedActors.Add(tracked, 9.0f, nullptr);  // as its scan near the party does
        companion->lockTarget = nullptr;
        companion->aiMode = 0;
        companion->FindEnemyTarget(1);
        return companion->aiMode == 2 ? companion->lockTarget : nullptr;
    }
    CPlayer* companion = nullptr;
    CCharMgr* boss = nullptr;
};

TEST_F(PartyTargetParts, AnUnattackableBodyOffersItsFirstOpenPart) {
    ASSERT_EQ(companion->IsValidAttackTarget(boss), 0);
    EXPECT_EQ(Search(boss), nullptr);  // no parts: passed over
    CSubAtari* part = BindPart(0x2);
    EXPECT_EQ(Search(boss), part);
}

TEST_F(PartyTargetParts, APartClosedToAttackIsPassedOver) {
    struct Case {
        const char* what;
        int entryFlags, hp, extraDefence;
        void (*close)(CCharMgr& boss, CSubAtari& part);
    };
    const auto none = [](CCharMgr&, CSubAtari&) {};
    const Case cases[] = {
        {"no attack-target shape", 0x0, 250, 0, none},
        {"kept out of target searches", 0x2 | 0x8, 250, 0, none},
        {"no HP of its own", 0x2, 0, 0, none},
        {"a defence of 9,999", 0x2, 250, 9999, none},
        {"its hits switched off", 0x2, 250, 0, [](CCharMgr& b, CSubAtari&) { b.SetPartHitEnabled(0, 0); }},
        {"not hit-enabled", 0x2, 250, 0, [](CCharMgr&, CSubAtari& p) { p.hitEnabled = 0; }},
        // The owner's words reach the part when the part copies them.
        {"letter G", 0x2, 250, 0, [](CCharMgr& b, CSubAtari& p) {
             b.ParseFlagLetters("G");
             p.SyncFromOwner();
         }},
        {"untargetable", 0x2, 250, 0, [](CCharMgr& b, CSubAtari& p) {
             b.condFlags = b.condFlags | 0x2000u;
             p.SyncFromOwner();
         }},
        {"absorbing blows", 0x2, 250, 0, [](CCharMgr& b, CSubAtari& p) {
             b.SetLayerFlags(0, 0x40000000u);
             p.SyncFromOwner();
         }},
    };
    for (const Case& c : cases) {
        c.close(*boss, *BindPart(c.entryFlags, c.hp, c.extraDefence));
        EXPECT_EQ(Search(boss), nullptr) << c.what;
        // An open part bound in its place is found.
        boss->condFlags = 0;
        boss->ClearLayerFlags(0, 0x40000000u);
        CSubAtari* open = BindPart(0x2);
        EXPECT_EQ(Search(boss), open) << c.what;
    }
}

}  // namespace
