// The attack road: descriptors turned into attack blocks and start
// matrices, plain effects, the hit hooks against the hit list with their
// records and the flash move, and the map sphere's category rules.
#include <atomic>
#include <cstring>
#include <string>
#include <cmath>
#include <thread>
#include <vector>

#include "../actor/combat_support.h"
#include "actor/arrangebase.h"
#include "actor/charatari.h"
#include "actor/monster/bossb007.h"
#include "actor/monster/bossb900.h"
#include "app/gamesetup.h"
#include "field/attacks.h"
#include "field/efxhooks.h"
#include "field/gameservices.h"
#include "fixtures/character_model.h"
#include "mapscene_support.h"
#include "model/obj.h"
#include "support/efx_fake.h"

namespace {

using namespace actortest;

// The real attack road, with the characters' effect calls logged too.
class AttackField : public CombatGameMain {
public:
    int AddAttack(AttackDesc* d, const float* link) override { return GameMain::AddAttack(d, link); }
    void* SpawnEffect(int id, const Vector4& p, const Vector4& r, const void* at, CCharMgr* o, const float* t,
                      int f) override {
        RecordingGameMain::SpawnEffect(id, p, r, at, o, t, f);
        return GameMain::SpawnEffect(id, p, r, at, o, t, f);
    }
};

class Attacks : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        GameFlagWrite(404, 0);  // the normal difficulty, whatever a test before left
        SetCurrentGameMain(&field);
        field.owner = &game;
        game.gameMain = &field;
        game.efx = &fx;
        fx.SetHook(kEfxHookAttackHit, EfxAttackHitHook);
        fx.SetHook(kEfxHookMapHit, EfxMapHitHook);
        SetSE3DSink(&sound);
        leader = new CombatPlayer(1);
        leader->typeCode = 1;
        game.leader = leader;
    }
    void TearDown() override {
        SetSE3DSink(nullptr);
        game.gameMain = nullptr;
        game.leader = nullptr;
        game.efx = &efx;
        ActorTest::TearDown();
    }
    // A character with one box-shaped target node of the hit group at a point.
    template <class T = CombatChar>
    T* Target(const Vector4& at, int kindValue = 4, uint8_t group = 4) {
        auto* t = new T(kindValue);
        t->recordReactions = true;
        t->SetPosVec(at);
        CObj* root = NewObj("root");
        CObj* body = root->AddChild("body", -1);
        body->m_flags = 0x200 | 0x100;
        body->m_flags2 = 0x1;
        body->m_hitgroup = group;
        body->m_hitmask = 15;
        body->m_bbox.min = Vector4(-0.4f, -0.4f, 0.0f);
        body->m_bbox.max = Vector4(0.4f, 0.4f, 1.0f);
        body->m_bsphere.w = 0.7f;
        body->m_world.Identity();
        body->m_world.TranslationRow() = Vector4(at.x, at.y, at.z, 1.0f);
        t->modelRoot = root;
        t->BuildHitList(0x11);
        return t;
    }
    // A character with a row of box-shaped target nodes along x, 1 apart,
    // from a point.
    CombatChar* RowTarget(const Vector4& at, int nodes) {
        auto* t = new CombatChar(4);
        t->SetPosVec(at);
        t->hp = t->maxHp = 1e9f;
        fixtures::GiveHitRow(t, nodes, {Vector4(-0.4f, -0.4f, 0.0f), Vector4(0.4f, 0.4f, 1.0f)},
                             [&](int k) { return Vector4(at.x + float(k), at.y, at.z); });
        return t;
    }
    // A live instance of definition 500 (hit interval 3) carrying an attack
    // of the attacker on the mask.
    EfxInstance& Attack(CCharMgr* attacker, uint8_t mask, int32_t interval = 3) {
        fx.Define(500, 0, interval);
        EfxInstance& n = fx.Make(500, Vector4(), attacker);
        n.block.attacker = attacker;
        n.block.targetMask = mask;
        return n;
    }
    int Hit(EfxInstance& n, const Vector4& at, float radius = 0.5f) { return fx.CallHit(1, n, at, radius); }
    // The character update's count-down of the hit records, one step.
    void Tick(CCharMgr* c) {
        ++game.stepCounter;
        c->TickHitCooldowns();
    }

    FakeEfxMgr fx;
    AttackField field;
    RecordingSound sound;
    CombatPlayer* leader = nullptr;
};

// == Registration ==

TEST_F(Attacks, PartyMembersOtherThanTheLeaderStrikeLightly) {
    auto* member = new CombatPlayer(1);
    auto* monster = new CombatChar(4);
    const struct {
        const char* what;
        CCharMgr* attacker;
        uint32_t attackFlags;
        int16_t transform;
        uint32_t hitKind;
        int32_t countA;
    } cases[] = {
        {"member", member, 0, -1, 0x100, 0},
        {"member with 0x104000", member, 0x4000, -1, 0x41, 7},
        {"member with 0x100000", member, 0x100000, -1, 0x41, 7},
        {"leader", leader, 0, -1, 0x41, 7},
        {"shrunk leader", leader, 0, 736, 0x100, 7},
        {"shrunk leader with 0x104000", leader, 0x100000, 736, 0x8, 7},
        {"monster", monster, 0, 736, 0x41, 7},
    };
    for (const auto& c : cases) {
        field.fieldState.transformCode = c.transform;
        AttackDesc d;
        d.attacker = c.attacker;
        d.effectId = 9;
        d.targetMask = 4;
        d.hitKindFlags = 0x41;
        d.attackFlags = c.attackFlags;
        d.countA = 7;
        ASSERT_GE(field.AddAttack(&d, nullptr), 0) << c.what;
        const AttackBlock b = fx.Starts().back().block;
        EXPECT_EQ(b.hitKindFlags, c.hitKind) << c.what;
        EXPECT_EQ(d.hitKindFlags, c.hitKind) << c.what;
        EXPECT_EQ(b.countA, c.countA) << c.what;
        EXPECT_EQ(b.attacker, c.attacker) << c.what;
    }
}

TEST_F(Attacks, MonsterAilmentsBecomeFlagsAndStrength) {
    auto* monster = new CombatChar(4);
    const uint8_t pairs[12] = {53, 40, 1, 5, 57, 100, 0, 0, 0, 0, 0, 0};
    std::memcpy(monster->attributes, pairs, sizeof pairs);
    AttackDesc d;
    d.attacker = monster;
    d.targetMask = 1;
    ASSERT_GE(field.AddAttack(&d, nullptr), 0);
    const AttackBlock b = fx.Starts().back().block;
    EXPECT_EQ(b.attackFlags, 0x42u);
    EXPECT_EQ(b.baseAttackFlags, 0x42u);
    EXPECT_EQ(b.ailmentStrength, 255);
    EXPECT_EQ(b.damageFactor, 1.0f);
}

TEST_F(Attacks, MasksHitKindsAndTheirBytes) {
    auto* monster = new CombatChar(4);
    const struct {
        CCharMgr* attacker;
        uint8_t mask;
        uint32_t hitKind, attackFlags, extra;
        uint8_t wantMask;
        uint32_t wantKind;
        uint8_t a, b, group, knock;
    } cases[] = {
        {monster, 1, 0x2, 0, 0, 1, 0x2, 8, 3, 0, 0},
        {monster, 1, 0x108, 0, 0, 1, 0x108, 5, 254, 0, 0},
        {monster, 1, 0x200, 0, 0, 1, 0x204, 0, 255, 0, 0},  // a party target adds 0x4
        {monster, 2, 0x200, 0, 0, 2, 0x200, 0, 0, 0, 0},
        {monster, 1, 0x1 | 0x20 | 0x800, 0, 0, 1, 0x821, 0, 253, 0, 2},
        {monster, 1, 0x10 | 0x80, 0, 0x3000, 1, 0x90, 0, 0, 3, 4},
        {monster, 1, 0x100000, 0, 0, 4, 0x100000, 0, 0, 0, 0},  // side of the attacker's kind
        {leader, 4, 0x100000, 0, 0, 3, 0x100000, 0, 0, 0, 0},
        {monster, 1, 0x2, 0x10000000, 0, 7, 0x2, 8, 3, 0, 0},
        {monster, 1, 0x10002, 0, 0, 1, 0, 0, 0, 0, 0},  // 0x10000 with an attacker: none
    };
    for (const auto& c : cases) {
        AttackDesc d;
        d.attacker = c.attacker;
        d.targetMask = c.mask;
        d.hitKindFlags = c.hitKind;
        d.attackFlags = c.attackFlags;
        d.extraBits = c.extra;
        ASSERT_GE(field.AddAttack(&d, nullptr), 0);
        const AttackBlock b = fx.Starts().back().block;
        EXPECT_EQ(b.targetMask, c.wantMask) << std::hex << c.hitKind;
        EXPECT_EQ(b.hitKindFlags, c.wantKind) << std::hex << c.hitKind;
        EXPECT_EQ(int(b.reactionA), int(c.a)) << std::hex << c.hitKind;
        EXPECT_EQ(int(b.reactionB), int(c.b)) << std::hex << c.hitKind;
        EXPECT_EQ(int(b.groupByte), int(c.group)) << std::hex << c.hitKind;
        EXPECT_EQ(int(b.knockClass), int(c.knock)) << std::hex << c.hitKind;
    }
}

TEST_F(Attacks, StartMatrixFollowsTheFacingModes) {
    auto* monster = new CombatChar(4);
    monster->SetPosVec(Vector4(10, 20, 1));
    monster->facing = 0.5f, monster->targetFacing = 1.0f, monster->aimFacing = 2.0f;
    monster->aimActive = 1;
    // Mode 2 turns nothing, yet places from the attacker: a boss's volume
    // under its feet or round its target lands there, not by the world's origin.
    const struct {
        int mode;
        float angle;
        bool turned;
    } cases[] = {{0, 0.5f, true}, {1, 1.0f, true}, {3, 2.0f, true}, {2, 0.0f, false}};
    for (const auto& c : cases) {
        AttackDesc d;
        d.attacker = monster;
        d.facingMode = c.mode;
        d.yawOffset = 0.25f;
        d.offset = Vector4(0, -1, 0.5f);
        ASSERT_GE(field.AddAttack(&d, nullptr), 0);
        const FakeEfxMgr::Start s = fx.Starts().back();
        Vector4 want = d.offset;
        if (c.turned) want.RotateZ(-(c.angle + 0.25f));
        const Vector4 base(10, 20, 1);
        const Vector4 t = s.matrix.TranslationRow();
        EXPECT_NEAR(t.x, base.x + want.x, 1e-4f) << c.mode;
        EXPECT_NEAR(t.y, base.y + want.y, 1e-4f) << c.mode;
        EXPECT_NEAR(t.z, base.z + want.z, 1e-4f) << c.mode;
        // The matrix turns local forward the way the offset was turned.
        Vector4 fwd;
        TransformCoord(fwd, Vector4(0, -1, 0, 1), s.matrix);
        Vector4 turned(0, -1, 0);
        if (c.turned) turned.RotateZ(-(c.angle + 0.25f));
        EXPECT_NEAR(fwd.x - t.x, turned.x, 1e-4f) << c.mode;
        EXPECT_EQ(s.args.speedLink, &monster->timeStep);
        EXPECT_EQ(s.args.owner, monster);
    }
    // A source matrix: identity start, the matrix handed on; the given link wins.
    Matrix4 node;
    node.Identity();
    const float link = 0.5f;
    AttackDesc d;
    d.attacker = monster;
    d.sourceMatrix = &node;
    d.offset = Vector4(3, 3, 3);
    ASSERT_GE(field.AddAttack(&d, &link), 0);
    const FakeEfxMgr::Start s = fx.Starts().back();
    EXPECT_EQ(s.matrix.TranslationRow().x, 0.0f);
    EXPECT_EQ(s.args.source, &node);
    EXPECT_EQ(s.args.speedLink, &link);
}

TEST_F(Attacks, PartyAttackersScaleWithTheParty) {
    field.partyScale = 0.5f;
    leader->SetPosVec(Vector4(1, 1, 0));
    leader->chargeAttackScale = 2.0f;
    leader->stunMul[0] = 1.5f, leader->stunMul[1] = 3.0f;
    leader->comboCount = 1;
    AttackDesc d;  // no attacker: the leader's attack
    d.offset = Vector4(0, 4, 0);
    d.hpFraction = 0.25f;
    ASSERT_GE(field.AddAttack(&d, nullptr), 0);
    const FakeEfxMgr::Start s = fx.Starts().back();
    EXPECT_EQ(s.args.speedFactor, 1.0f) << "the leader was not the descriptor's attacker";
    d = AttackDesc();
    d.attacker = leader;
    d.offset = Vector4(0, 4, 0);
    d.hpFraction = 0.25f;
    ASSERT_GE(field.AddAttack(&d, nullptr), 0);
    const FakeEfxMgr::Start t = fx.Starts().back();
    EXPECT_EQ(t.args.speedFactor, 0.5f);
    EXPECT_NEAR(t.matrix.TranslationRow().y, 1.0f + 2.0f, 1e-4f);
    EXPECT_EQ(t.block.hpFraction, 0.5f);
    EXPECT_EQ(t.block.damageFactor, 3.0f);
    EXPECT_EQ(t.block.attackFlags & 0x80000u, 0x80000u);
}

TEST_F(Attacks, RefusedStartsAndPlainEffects) {
    fx.refuseStarts = true;
    AttackDesc d;
    d.attacker = leader;
    EXPECT_EQ(field.AddAttack(&d, nullptr), -1);
    fx.refuseStarts = false;

    field.partyScale = 0.5f;
    const Vector4 angles(0, 0, 1.0f), scale(2, 2, 2);
    EffectSpawn e;
    e.id = 77;
    e.position = Vector4(1, 2, 3);
    e.angles = &angles;
    e.scale = &scale;
    e.owner = leader;
    e.speedSource = leader;
    ASSERT_NE(field.StartFieldEffect(e), nullptr);
    const FakeEfxMgr::Start s = fx.Starts().back();
    EXPECT_EQ(s.block.attacker, leader);
    EXPECT_EQ(s.block.extraFactor, 1.0f);
    EXPECT_EQ(s.block.damageFactor, 1.0f);
    EXPECT_EQ(s.block.attackFlags, 0u);
    EXPECT_EQ(s.args.speedLink, &leader->timeStep);
    EXPECT_EQ(s.args.speedFactor, 0.5f);
    Vector4 x;
    TransformCoord(x, Vector4(1, 0, 0, 1), s.matrix);
    EXPECT_NEAR(x.x - 1.0f, 2.0f * std::cos(1.0f), 1e-4f);  // scaled, then turned
    EXPECT_NEAR(x.z, 3.0f, 1e-4f);
}

// A removed attacker takes itself and its model's node out of its
// instances: the next update reads neither.
TEST_F(Attacks, RemovedAttackersLeaveTheirInstances) {
    auto* monster = new CombatChar(4);
    auto* node = new Matrix4;
    node->Identity();
    fx.SetHook(kEfxHookOwnerRemoved, EfxOwnerRemovedHook);
    fx.Define(500);
    AttackDesc d;
    d.attacker = monster;
    d.effectId = 500;
    d.sourceMatrix = node;
    const int slot = field.AddAttack(&d, nullptr);
    ASSERT_GE(slot, 0);
    fx.DetachOwner(monster, sizeof(CCharMgr));
    delete node;
    const EfxInstance* n = fx.InstanceAt(slot);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->linkA, nullptr);
    EXPECT_EQ(n->owner, nullptr);
    EXPECT_EQ(n->block.attacker, nullptr);
    EXPECT_EQ(n->follow, nullptr) << "its pace was the attacker's time step";
    fx.UpdateAll();
}

// == Hits ==

TEST_F(Attacks, AnInstanceStrikesOnceUntilItsRecordRunsOut) {
    CombatChar* monster = Target(Vector4(0, 0, 0));
    EfxInstance& n = Attack(leader, 4, 3);
    EXPECT_EQ(Hit(n, Vector4(0, 0, 0.5f)), 1);
    EXPECT_EQ(monster->rehit[0].source, n.serial);
    EXPECT_EQ(Hit(n, Vector4(0, 0, 0.5f)), 0) << "struck already";
    EXPECT_EQ(Hit(n, Vector4(5, 0, 0.5f)), 0) << "out of reach";
    for (int i = 0; i < 2; ++i) Tick(monster);
    EXPECT_EQ(Hit(n, Vector4(0, 0, 0.5f)), 0) << "one step of the record left";
    Tick(monster);
    EXPECT_EQ(Hit(n, Vector4(0, 0, 0.5f)), 1);
    EXPECT_EQ(fx.hitChildren.size(), 2u);
    EXPECT_EQ(n.attackHitFollow, &field.timeScale);
}

// Characters of several entries side by side in the pool: a sphere that
// misses a character's first entries still finds its later ones, one that
// spans two entries strikes once, and the next character is reached too.
TEST_F(Attacks, SeveralEntriesOfACharacterGiveOneStrike) {
    CombatChar* a = RowTarget(Vector4(0, 0, 0), 3);   // entries at x = 0, 1, 2
    CombatChar* b = RowTarget(Vector4(2.9f, 0, 0), 2);  // at 2.9, 3.9
    const struct {
        const char* what;
        float x, radius;
        int hit;
        int recordsA, recordsB;
    } cases[] = {
        {"last entry of the first", 2.0f, 0.3f, 1, 1, 0},
        {"between two entries", 1.5f, 0.3f, 1, 1, 0},
        {"both characters", 2.45f, 0.3f, 1, 1, 1},
        {"only the second", 3.9f, 0.3f, 1, 0, 1},
        {"gap after the second", 5.0f, 0.3f, 0, 0, 0},
    };
    for (const auto& c : cases) {
        for (CombatChar* t : {a, b})
            for (RehitEntry& r : t->rehit) r = RehitEntry{};
        EfxInstance& n = Attack(leader, 4);
        EXPECT_EQ(Hit(n, Vector4(c.x, 0, 0.5f), c.radius), c.hit) << c.what;
        const auto records = [&](CombatChar* t) {
            int k = 0;
            for (const RehitEntry& r : t->rehit) k += r.cooldown != 0 && r.source == n.serial;
            return k;
        };
        EXPECT_EQ(records(a), c.recordsA) << c.what;
        EXPECT_EQ(records(b), c.recordsB) << c.what;
    }
}

TEST_F(Attacks, RecordCountsFollowTheSpeed) {
    const struct {
        float speed;
        int32_t interval, count;
    } cases[] = {{1.0f, 10, 10}, {0.5f, 10, 20}, {4.0f, 10, 3}, {100.0f, 10, 1}, {0.0f, 1, 10000}};
    float x = 0.0f;
    for (const auto& c : cases) {
        CombatChar* monster = Target(Vector4(x, 0, 0));
        EfxInstance& n = Attack(leader, 4, c.interval);
        n.follow = &c.speed;
        ASSERT_EQ(Hit(n, Vector4(x, 0, 0.5f)), 1) << c.speed;
        EXPECT_EQ(monster->rehit[0].source, n.serial);
        EXPECT_EQ(monster->rehit[0].cooldown, c.count) << c.speed;
        x += 10.0f;
    }
}

TEST_F(Attacks, BusyRecordsGiveWayToTheSmallest) {
    const struct {
        int32_t replaceable;  // index holding 255, -1 none
        int32_t want;
    } cases[] = {{-1, 5}, {20, 20}};
    float x = 0.0f;
    for (const auto& c : cases) {
        CombatChar* monster = Target(Vector4(x, 0, 0));
        for (int i = 0; i < CCharMgr::kRehitEntries; ++i) monster->rehit[i] = {1000 + i, 50 - (i == 5 ? 45 : 0)};
        monster->rehit[9].cooldown = 5;  // as small, but later
        if (c.replaceable >= 0) monster->rehit[c.replaceable].cooldown = 255;
        EfxInstance& n = Attack(leader, 4, 8);
        ASSERT_EQ(Hit(n, Vector4(x, 0, 0.5f)), 1);
        EXPECT_EQ(monster->rehit[c.want].source, n.serial) << c.replaceable;
        EXPECT_EQ(monster->rehit[c.want].cooldown, 8);
        x += 10.0f;
    }
}

TEST_F(Attacks, TargetsTheAttackMayNotReach) {
    const struct {
        const char* what;
        void (*set)(CombatChar& t, AttackField& f);
        uint32_t defFlags;
        int hit;
    } cases[] = {
        {"plain", [](CombatChar&, AttackField&) {}, 0, 1},
        {"hit off", [](CombatChar& t, AttackField&) { t.hitEnabled = 0; }, 0, 0},
        {"attribute 0x40", [](CombatChar& t, AttackField&) { t.condFlags = 0x40; }, 0, 0},
        {"attribute 0x40, support", [](CombatChar& t, AttackField&) { t.condFlags = 0x40; }, 0x400, 1},
        {"state 0x400", [](CombatChar& t, AttackField&) { t.stateFlags = 0x400; }, 0, 0},
        {"hits off", [](CombatChar&, AttackField& f) { f.SetFlag(407, 1); }, 0, 0},
        {"parked", [](CombatChar& t, AttackField&) { t.SetPosVec(Vector4(-100000, 0, 0)); }, 0, 0},
    };
    float x = 0.0f;
    for (const auto& c : cases) {
        CombatChar* t = Target(Vector4(x, 0, 0));
        c.set(*t, field);
        fx.Define(501, 0, 5, c.defFlags);
        EfxInstance& n = fx.Make(501, Vector4(), leader);
        n.block.attacker = leader;
        n.block.targetMask = 4;
        EXPECT_EQ(Hit(n, Vector4(x, 0, 0.5f)), c.hit) << c.what;
        field.SetFlag(407, 0);
        x += 10.0f;
    }
}

// Volumes far off their nodes, turned, of each shape, struck by spheres and
// cylinders just inside and just outside their reach: the pass finds every
// contact the volume tests give, however far the volume lies from its node
// and the attack's span from its point.
TEST_F(Attacks, StrikesAtTheEdgeOfEachVolumeShapeLand) {
    // A node of a shape at (3, -2, 1) heading 0.6 rad. A box from (1.5, 0.5,
    // 0) to (2.5, 1.2, 0.4) in its own frame; a sphere of radius 0.5; an
    // upright cylinder of radius 0.5 spanning 1.5 to 2 above the node.
    const auto shaped = [&](uint32_t shapeBits, float x) {
        auto* t = new CombatChar(4);
        t->hp = t->maxHp = 1e9f;
        t->SetPosVec(Vector4(x + 3.0f, -2.0f, 1.0f));
        CObj* root = NewObj("root");
        CObj* body = root->AddChild("body", -1);
        body->m_flags = shapeBits | 0x100;
        body->m_flags2 = 0x1;
        body->m_hitgroup = 4;
        body->m_hitmask = 15;
        body->m_bbox.min = Vector4(1.5f, 0.5f, 0.0f);
        body->m_bbox.max = Vector4(2.5f, 1.2f, 0.4f);
        if (shapeBits == 0x800) {
            body->m_bbox.min = Vector4(-0.5f, -0.5f, 1.5f, 0.5f);  // w: the radius
            body->m_bbox.max = Vector4(0.5f, 0.5f, 2.0f, 0.0f);
        }
        body->m_bsphere.w = 0.5f / 0.578f;
        body->m_world.Identity();
        body->m_world.m[4] = std::sin(0.6f), body->m_world.m[5] = std::cos(0.6f);
        body->m_world.TranslationRow() = Vector4(x + 3.0f, -2.0f, 1.0f, 1.0f);
        t->modelRoot = root;
        t->BuildHitList(0x11);
        return body;
    };
    // Points in the node's own frame (turned by the heading for boxes).
    const float r = 0.3f, k = 1.0f / std::sqrt(3.0f), d = 0.7071f;
    const struct {
        const char* what;
        uint32_t shape, defFlags;
        Vector4 at;
        float height, base;  // the cylinder's span (definition flag 0x10)
        int hit;
    } cases[] = {
        // Past the far corner on the diagonal: each projection comes within
        // r while the point itself is 1.2 r away.
        {"box, far corner, 1.2 r", 0x200, 0, Vector4(2.5f + 1.2f * r * k, 1.2f + 1.2f * r * k, 0.4f + 1.2f * r * k), 0, 0, 1},
        {"box, far corner, 1.25 r", 0x200, 0, Vector4(2.5f + 1.25f * r * k, 1.2f + 1.25f * r * k, 0.4f + 1.25f * r * k), 0, 0, 0},
        {"sphere, 0.98 of both radii", 0x400, 0, Vector4(0.8f * 0.98f * k, 0.8f * 0.98f * k, 0.8f * 0.98f * k), 0, 0, 1},
        {"sphere, 1.02 of both radii", 0x400, 0, Vector4(0.8f * 1.02f * k, 0.8f * 1.02f * k, 0.8f * 1.02f * k), 0, 0, 0},
        {"cylinder, beside the rim", 0x800, 0, Vector4(0.78f * d, 0.78f * d, 1.75f), 0, 0, 1},
        {"cylinder, off the rim", 0x800, 0, Vector4(0.82f * d, 0.82f * d, 1.75f), 0, 0, 0},
        // An attack cylinder whose point lies far below: its span, 5 up,
        // reaches 0.05 into the box's top beside the far corner.
        {"box, span over the corner", 0x200, 0x10, Vector4(2.5f + 0.95f * r * d, 1.2f + 0.95f * r * d, -5.0f), 2.0f, 5.35f, 1},
        {"box, span past the corner", 0x200, 0x10, Vector4(2.5f + 1.05f * r * d, 1.2f + 1.05f * r * d, -5.0f), 2.0f, 5.35f, 0},
        {"box, span short of the box", 0x200, 0x10, Vector4(2.0f, 0.8f, -5.0f), 2.0f, 2.9f, 0},
        {"sphere, span over it", 0x400, 0x10, Vector4(0.0f, 0.0f, -5.0f), 2.0f, 5.45f, 1},
    };
    float x = 0.0f;
    for (const auto& c : cases) {
        const CObj* node = shaped(c.shape, x);
        Vector4 w = c.at;
        if (c.shape == 0x200) w.RotateZ(-node->m_world.AxisYAngleXY());
        fx.Define(502, c.defFlags, 5);
        EfxInstance& n = fx.Make(502, Vector4(), leader);
        n.block.attacker = leader;
        n.block.targetMask = 4;
        n.collision[1] = c.height;
        n.collision[2] = c.base;
        EXPECT_EQ(Hit(n, Vector4(x + 3.0f + w.x, -2.0f + w.y, 1.0f + w.z), r), c.hit) << c.what;
        x += 20.0f;
    }
}

// A boss's own volume, registered by its step: its second attribute word
// gives the knock direction source, its damage scale is the hit's damage
// factor and its speed the knock factor. The rooted giant's scatter volume
// (words 2 and 0x10000, damage scale 1.0) struck with no strength against
// no defence deals the blow of factor 1: q = 100 / 20, about 5 HP of the
// leader's, not the 1 HP of a blow without a factor.
TEST_F(Attacks, ABossVolumeStrikesWithItsDamageScale) {
    struct Giant : CMonsB900 {
        Giant() {
            kind = 4;
            maxHp = hp = 1000.0f;
            typeCode = kTypeCode;
        }
        int RequestAnime(int, int, int) override { return 1; }
        int RunOrders(float, float, int) override { return 0; }
    };
    auto* giant = new Giant;
    giant->OnInit();
    for (int i = 0; i < 9; ++i) giant->attackTable[i].anime = 100 + i;
    // The scatter attack plays with its volumes on.
    giant->planState = 9;
    giant->subStep = 1;
    giant->layers[0].curAnime = giant->attackTable[8].anime;
    giant->SetIntVar(3, 1);
    giant->globalTimer = 100.0f;
    giant->Act();
    ASSERT_EQ(fx.Starts().size(), 1u);
    const FakeEfxMgr::Start s = fx.Starts().back();
    EXPECT_EQ(s.args.id, 2900060);
    EXPECT_EQ(s.block.hitKindFlags, 2u);
    EXPECT_EQ(s.block.groupByte, 0x10);
    EXPECT_EQ(s.block.attackFlags, 0u);
    EXPECT_FLOAT_EQ(s.block.hpFraction, 1.0f);
    EXPECT_FLOAT_EQ(s.block.extraFactor, 1.0f);
    EfxInstance* n = fx.InstanceAt(s.slot);
    ASSERT_NE(n, nullptr);
    auto* member = Target<CombatPlayer>(Vector4(0, -3, 0), 1, 1);
    member->maxHp = member->hp = 400.0f;
    game.leader = member;
    ASSERT_EQ(Hit(*n, Vector4(0, -3, 0.5f)), 1);
    EXPECT_GE(400.0f - member->hp, 4.5f);
    EXPECT_LE(400.0f - member->hp, 5.5f);
    game.leader = leader;
}

// A file of the summoner's signal minions: once one falls (its defeat turns
// its entries off), the next blows of the same attack and of new ones still
// reach the others, and none reaches the fallen one.
TEST_F(Attacks, BlowsReachTheNextSignalMinionAfterOneFalls) {
    struct Signal : CMonsE700X {
        explicit Signal(const char* typeName) {
            kind = 4;
            hp = maxHp = 30.0f;
            SetName(typeName);
        }
    };
    Signal* file[3] = {new Signal("0sig"), new Signal("1sig"), new Signal("2sig")};
    for (int k = 0; k < 3; ++k) {
        const Vector4 at(0, -5.0f + 4.0f * k, 0);
        file[k]->SetPosVec(at);
        fixtures::GiveHitRow(file[k], 1, {Vector4(-0.4f, -0.4f, 0.0f), Vector4(0.4f, 0.4f, 1.0f)},
                             [at](int) { return at; });
        file[k]->OnInit();  // no summoner here: the minion stands alone
    }
    // (A definition made again stops its instances: the later blows are
    // more instances of the same one.)
    EfxInstance& sweep = Attack(leader, 4, 1);
    auto blow = [&]() -> EfxInstance& {
        EfxInstance& n = fx.Make(500, Vector4(), leader);
        n.block.attacker = leader;
        n.block.targetMask = 4;
        return n;
    };
    ASSERT_EQ(Hit(sweep, Vector4(0, -5, 0.5f)), 1);
    file[0]->hp = 0.0f;
    file[0]->OnDefeat(0);
    EXPECT_EQ(Hit(blow(), Vector4(0, -5, 0.5f)), 0) << "the fallen one takes no blows";
    EXPECT_EQ(Hit(sweep, Vector4(0, -1, 0.5f)), 1) << "the same attack on the next";
    for (float y : {-1.0f, 3.0f}) {
        Tick(file[1]);
        EXPECT_EQ(Hit(blow(), Vector4(0, y, 0.5f)), 1) << y;
    }
}

// == The flash move ==

class FlashMove : public Attacks {
protected:
    void SetUp() override {
        Attacks::SetUp();
        leader->SetPosVec(Vector4(0, 0, 0));
        leader->guardState = 4;
        leader->evadeRadius = 0.5f;
        leader->evadeHeight = 2.0f;
        monster = new CombatChar(4);
        SetFieldUiServices(&popups);
    }
    void TearDown() override {
        SetFieldUiServices(nullptr);
        Attacks::TearDown();
    }
    // Text popups recorded.
    class PopupUi : public RecordingFieldUi {
    public:
        int AddTextPopup(const char* text, uint32_t colour, float, CCharMgr*, float height, int) override {
            log.Add(std::string("AddTextPopup ") + text + " " + std::to_string(colour) + Fmt(" %g", height));
            return 1;
        }
    } popups;
    CombatChar* monster = nullptr;
};

TEST_F(FlashMove, TheLeaderDodgesOnce) {
    CharDataValues data;
    data.flashBonus = 50;
    leader->charData = &data;
    EfxInstance& n = Attack(monster, 1);
    Hit(n, Vector4(0.6f, 0, 1));
    EXPECT_EQ(leader->guardState, 0);
    EXPECT_EQ(field.flashMoveTimer, 105);
    EXPECT_EQ(popups.log.Count("AddTextPopup Flash Move! 4291809279 1.5"), 1u);
    EXPECT_EQ(field.log.Count("SpawnEffect 110235"), 1u);
    EXPECT_EQ(field.log.Count("PlayPartyVoice"), 1u);
    EXPECT_EQ(field.cam.log.Count("StartZoomFOV 30 0.8 0.5"), 1u);
    EXPECT_EQ(sound.Count(58), 1);
    EXPECT_EQ(field.GetFlag(4978), 1) << "counted";
    Hit(n, Vector4(0.6f, 0, 1));
    EXPECT_EQ(field.GetFlag(4978), 1) << "the window was used";
    leader->charData = nullptr;
}

TEST_F(FlashMove, NoDodgeWhenTheProbeOrTheRulesSayNo) {
    const struct {
        const char* what;
        Vector4 at;
        uint8_t mask;
        uint32_t defFlags;
        bool leaderAttacks;
    } cases[] = {
        {"out of the box", Vector4(1.0f, 0, 1), 1, 0, false},
        {"above the body", Vector4(0, 0, 2.5f), 1, 0, false},
        {"monsters only", Vector4(0, 0, 1), 4, 0, false},
        {"support", Vector4(0, 0, 1), 1, 0x10000, false},
        {"own attack", Vector4(0, 0, 1), 1, 0, true},
    };
    for (const auto& c : cases) {
        leader->guardState = 4;
        fx.Define(502, 0, 5, c.defFlags);
        CCharMgr* attacker = c.leaderAttacks ? static_cast<CCharMgr*>(leader) : monster;
        EfxInstance& n = fx.Make(502, Vector4(), attacker);
        n.block.attacker = attacker;
        n.block.targetMask = c.mask;
        Hit(n, c.at);
        EXPECT_EQ(leader->guardState, 4) << c.what;
        EXPECT_EQ(field.flashMoveTimer, 0) << c.what;
    }
}

// A monster's step stops its strike with forced steps on the calling thread,
// which steps characters of the passes too, while the leader's step counts
// its dodge window down on a worker. The strike's last steps (its hits, the
// flash move among them) wait for the effects' next update, where no
// character is stepped: the leader's own step alone changed its window.
TEST_F(FlashMove, ThreadsAStopsForcedStepsInAPassWaitForTheEffectsUpdate) {
    EfxInstance& n = Attack(monster, 1);
    const int slot = n.slot;
    std::thread leaderStep([&] {
        ArrangePassLock pass(*leader);
        leader->Control(0);
    });
    {
        ArrangePassLock pass(*monster);
        EXPECT_EQ(fx.StopById(500, 0, 3), 1);
    }
    leaderStep.join();
    EXPECT_EQ(leader->guardState, 3) << "counted down by its step alone";
    EXPECT_EQ(field.flashMoveTimer, 0);
    ASSERT_NE(fx.InstanceAt(slot), nullptr) << "the steps wait";
    fx.UpdateAll();
    EXPECT_EQ(leader->guardState, 0);
    EXPECT_EQ(field.flashMoveTimer, 70);
    EXPECT_EQ(field.cam.log.Count("StartZoomFOV 30 0.8 0.5"), 1u);
    EXPECT_EQ(fx.InstanceAt(slot), nullptr);
}

TEST_F(FlashMove, ProbeBoxes) {
    fx.Define(503, 0x10, 5);
    EfxInstance& rising = fx.Make(503);
    const Vector4 body(0, 0, 0);
    const struct {
        Vector4 c;
        float r;
        const EfxInstance* n;
        float a, b;
        int hit;
    } cases[] = {
        {Vector4(0.9f, 0, 1), 0.5f, nullptr, 0, 0, 1},
        {Vector4(1.0f, 0, 1), 0.5f, nullptr, 0, 0, 0},   // touching is not overlapping
        {Vector4(0, 0, -0.5f), 0.5f, nullptr, 0, 0, 0},
        {Vector4(0, 0, -3.0f), 0.5f, &rising, 2.0f, 2.5f, 1},  // z from -0.5 up by 2
        {Vector4(0, 0, -3.0f), 0.5f, &rising, 2.0f, 0.5f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlashMoveProbe(c.c, c.r, body, 0.5f, 2.0f, c.n, c.a, c.b), c.hit) << c.c.x << " " << c.c.z;
}

// == The map sphere ==

class MapSphere : public scenetest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        Load({
            Node("CA_wall", fixtures::WallAtX(5, -20, 20, -1, 5)),
            Node("CD_slope", fixtures::WallAtX(5.5f, -20, 20, -1, 5)),
            Node("CC_wall", fixtures::WallAtX(9, -20, 20, -1, 5)),
            Node("CE_gate", fixtures::WallAtX(12, -20, 20, -1, 5), -736),
        });
        field.owner = &game;
        game.gameMain = &field;
        game.efx = &fx;
        fx.SetHook(kEfxHookMapHit, EfxMapHitHook);
    }
    void TearDown() override {
        game.gameMain = nullptr;
        game.efx = &efx;
        SceneTest::TearDown();
    }
    static fixtures::MapModelNode Node(const char* name, std::vector<fixtures::Triangle> tris, int32_t key = 0) {
        fixtures::MapModelNode n(name);
        n.tris = std::move(tris);
        n.key = key;
        return n;
    }
    FakeEfxMgr fx;
};

TEST_F(MapSphere, CategoryCodes) {
    Vector4 point;
    const struct {
        Vector4 c;
        uint32_t flags;
        bool output;
        int code;
    } cases[] = {
        {Vector4(5.2f, 0, 1), 0x81, false, 3},  // both: the first row that hits
        {Vector4(5.2f, 0, 1), 0x81, true, 1},   // both: the last row that hit
        {Vector4(5.2f, 0, 1), 0x01, false, 1},  {Vector4(5.2f, 0, 1), 0x02, false, 0},
        {Vector4(9.2f, 0, 1), 0x40, false, 2},  {Vector4(12.2f, 0, 1), 0x10, true, 2},
        {Vector4(20, 0, 1), 0xFFF, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(field.HitTestMap(c.c, 0.5f, c.output ? &point : nullptr, c.flags, nullptr, nullptr), c.code)
            << c.c.x << " " << c.flags << " " << c.output;
    // With the output the point is the nearest hit's (the "@CD_" wall at
    // 5.5) and the code the last row's ("@CA_").
    ASSERT_EQ(field.HitTestMap(Vector4(5.3f, 0, 1), 0.5f, &point, 0x81, nullptr, nullptr), 1);
    EXPECT_NEAR(point.x, 5.5f, 0.05f);
    // Shrunk by 736 the party passes the gate keyed -736.
    field.fieldState.transformCode = 736;
    EXPECT_EQ(field.HitTestMap(Vector4(12.2f, 0, 1), 0.5f, nullptr, 0x10, nullptr, nullptr), 0);
}

TEST_F(MapSphere, AMonsterDuringTheDodgeWindowKeepsItsTime) {
    auto* monster = new CombatChar(4);
    auto* member = new CombatPlayer(1);
    fx.Define(600, 0x2 | 0x200, 5);
    const struct {
        CCharMgr* attacker;
        int32_t timer;
        bool linked;
    } cases[] = {{monster, 70, false}, {monster, 0, true}, {member, 70, true}, {nullptr, 70, true}};
    for (const auto& c : cases) {
        field.flashMoveTimer = c.timer;
        EfxInstance& n = fx.Make(600, Vector4(), c.attacker);
        n.block.attacker = c.attacker;
        Vector4 point;
        EXPECT_EQ(fx.CallHit(kEfxHookMapHit, n, Vector4(5.2f, 0, 1), 0.5f, &point), -1);
        EXPECT_NEAR(point.x, 5.0f, 0.05f) << "definition 0x200 writes the point";
        EXPECT_EQ(n.mapHitFollow == &field.timeScale, c.linked) << c.timer;
    }
    EfxInstance& far = fx.Make(600);
    EXPECT_EQ(fx.CallHit(kEfxHookMapHit, far, Vector4(20, 0, 1), 0.5f), 0);
    EXPECT_EQ(far.mapHitFollow, nullptr);
}

// == Threads ==

class AttackThreads : public Attacks {
protected:
    // 300 strikes along the row of four characters set 5 apart, each at a
    // part of one; the hits they land. Direction mode 0x20 knocks the struck
    // character away from the part the blow met.
    int StrikeTheRow300Times(uint8_t dirMode = 0) {
        int hits = 0;
        for (int round = 0; round < 300; ++round) {
            EfxInstance& n = Attack(leader, 4);
            n.block.groupByte = dirMode;
            const int m = round % 4;
            hits += Hit(n, Vector4(float(m) * 5.0f + float(round % 4), 0, 0.5f), 0.3f);
        }
        return hits;
    }
};

// Workers start attacks and effects while the main thread steps the
// instances through the hit hooks and characters rebuild their hit lists.
TEST_F(AttackThreads, WorkersStartAttacksWhileHitsResolve) {
    std::vector<CombatChar*> monsters, attackers;
    for (int i = 0; i < 4; ++i) {
        monsters.push_back(Target(Vector4(float(i) * 3.0f, 0, 0)));
        monsters.back()->hp = monsters.back()->maxHp = 1e9f;
    }
    for (int i = 0; i < 3; ++i) attackers.push_back(new CombatChar(4));
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                AttackDesc d;
                d.attacker = attackers[size_t(t)];
                d.targetMask = 4;
                d.facingMode = 2;
                d.effectId = 700 + t;
                d.offset = Vector4(float(i % 4) * 3.0f, 0, 0.5f);
                field.AddAttack(&d, nullptr);
                field.SpawnEffect(800 + t, Vector4(), Vector4(), nullptr, nullptr, nullptr, 0);
            }
        });
    workers.emplace_back([&] {
        while (!stop.load()) {
            HitListWriteGuard w;
            for (CombatChar* m : monsters) m->BuildHitList(0x11);
        }
    });
    for (int s = 0; s < 200; ++s) fx.UpdateAll();
    for (int t = 0; t < 3; ++t) workers[size_t(t)].join();
    stop = true;
    workers.back().join();
    for (int s = 0; s < 10; ++s) fx.UpdateAll();
    EXPECT_EQ(fx.StartCount(700) + fx.StartCount(701) + fx.StartCount(702), 600u);
    EXPECT_EQ(fx.StartCount(800), 200u);
    EXPECT_EQ(fx.LiveCount(), 0);
}

// Strikes resolve on the main thread while a worker moves the characters'
// nodes under their pose locks, as the actor passes do.
TEST_F(AttackThreads, HitsResolveWhileWorkersMovePoses) {
    std::vector<CombatChar*> monsters;
    for (int i = 0; i < 4; ++i) monsters.push_back(RowTarget(Vector4(float(i) * 5.0f, 0, 0), 4));
    std::vector<std::vector<CObj*>> parts;
    for (CombatChar* m : monsters) {
        parts.emplace_back();
        for (int k = 0; k < m->ataCount; ++k) parts.back().push_back(m->ataList[k]->node);
    }
    std::atomic<bool> stop{false};
    std::thread mover([&] {
        for (int step = 0; !stop.load(); ++step)
            for (size_t i = 0; i < monsters.size(); ++i) {
                SpinGuard pose(monsters[i]->poseLock);
                for (CObj* part : parts[i]) part->m_world.TranslationRow().y = (step % 2) ? 0.1f : -0.1f;
            }
    });
    const int hits = StrikeTheRow300Times();
    stop = true;
    mover.join();
    EXPECT_EQ(hits, 300);
}

// The struck characters are posed on a worker as the update pass poses them
// (the model's animation rewrites each node's flag word and place under the
// pose lock) while strikes resolve on the main thread, each knocking its
// target away from the part it met.
TEST_F(AttackThreads, HitsResolveWhileWorkersAnimateTheStruckModels) {
    std::vector<CombatChar*> monsters;
    std::vector<Matrix4> places;
    for (int i = 0; i < 4; ++i) {
        const Vector4 at(float(i) * 5.0f, 0, 0);
        monsters.push_back(RowTarget(at, 4));
        // Each part sits k along x from its character's origin.
        for (int k = 0; k < monsters.back()->ataCount; ++k)
            monsters.back()->ataList[k]->node->m_matrix.TranslationRow() = Vector4(float(k), 0, 0, 1);
        places.push_back(MatrixTranslation(at.x, at.y, at.z));
    }
    std::atomic<bool> stop{false};
    std::thread animator([&] {
        while (!stop.load())
            for (size_t i = 0; i < monsters.size(); ++i) {
                SpinGuard pose(monsters[i]->poseLock);
                monsters[i]->modelRoot->Animate(&places[i], nullptr, nullptr, 0.0f);
            }
    });
    const int hits = StrikeTheRow300Times(0x20);
    stop = true;
    animator.join();
    EXPECT_EQ(hits, 300);
}

}  // namespace
