// What the characters rely on of their neighbours: the monster base, the
// difficulty scales and party types, the camera's geometry, the field
// flags, the collision-box inset of a model and the evaluator's reads.
#include <cmath>

#include "actor/monster/monster.h"
#include "actor/monster/monsters_pending.h"
#include "actor_support.h"
#include "field/fieldseams.h"
#include "field/gameservices.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "scr/scrvalue.h"

namespace {

using namespace actortest;

using SeamTest = ActorTest;

// The window includes its start hour and excludes its end hour. A start later than the end wraps
// past midnight: 22 to 4 holds 23.5 and 2.0, but not 4.0 or 12.0. Equal bounds such as 8 to 8 make
// an empty window, while 0 to 24 covers the day.
TEST_F(SeamTest, MonsterAppearanceWindowFollowsTheDayClock) {
    struct Case {
        float start, end, hour;
        int inside;
    } cases[] = {
        {22, 4, 23.5f, 1}, {22, 4, 2.0f, 1}, {22, 4, 12.0f, 0}, {22, 4, 4.0f, 0}, {22, 4, 22.0f, 1},
        {6, 18, 6.0f, 1},  {6, 18, 17.9f, 1}, {6, 18, 18.0f, 0}, {8, 8, 8.0f, 0},  {0, 24, 13.0f, 1},
    };
    auto* m = new CMonster;
    for (const Case& c : cases) {
        m->acStartTime = c.start;
        m->acEndTime = c.end;
        gm.hour = c.hour;
        m->Update(0, 0, 0);
        EXPECT_EQ(m->inTimeWindow, c.inside) << c.start << ".." << c.end << " at " << c.hour;
    }
}

// The order is the low byte of sabWord2, so 0x12345605 gives 5 and the upper bytes play no part.
TEST_F(SeamTest, MonsterTakesItsMoveOrderOnItsFirstUpdateOnly) {
    auto* m = new CMonster;
    m->sabWord2 = 0x12345605;
    m->Update(0, 0, 0);
    EXPECT_EQ(m->defaultMoveOrder, 5);
    // Word and order are given different values so that a second read would show: it would turn
    // the 9 into 7.
    m->sabWord2 = 0x07;
    m->defaultMoveOrder = 9;
    m->Update(0, 0, 0);
    EXPECT_EQ(m->defaultMoveOrder, 9);
    auto* signedOrder = new CMonster;
    signedOrder->sabWord2 = 0xFF;  // the byte is signed
    signedOrder->Update(0, 0, 0);
    EXPECT_EQ(signedOrder->defaultMoveOrder, -1);
}

TEST_F(SeamTest, MonsterDefaults) {
    auto* m = new CMonsSAI;
    EXPECT_EQ(m->IsMonster(), 1);
    EXPECT_EQ(m->Act(), 1);
    EXPECT_EQ(m->OnDeathAttack1(), 0);
    EXPECT_EQ(m->OnDeathAttack8(), 0);
    EXPECT_EQ(m->IsEventAttackTarget(), 0);
    auto* e = new CMonsE5610;
    EXPECT_EQ(e->IsEventAttackTarget(), 1);
    EXPECT_EQ(e->IsMonster(), 1);
    // A monster is a character: it is found as one in the pool.
    e->kind = 4;
    // The lookup goes by the kind field and not by the C++ type, so the same object is a character
    // at kind 4 and null at kind 0x100.
    EXPECT_EQ(ToCharMgr(e), e);
    e->kind = 0x100;
    EXPECT_EQ(ToCharMgr(e), nullptr);
}

// The bits of flag 404 have a precedence when several are set: 4 beats 2, and 2 beats 1. So 7
// gives the row of 4 (index 1) and 3 gives the row of 2 (index 4). With no bit set the index is 2
// and each scale is 1.
TEST_F(SeamTest, DifficultyScalesFollowTheModeBits) {
    struct Case {
        uint32_t flags;
        int index;
        float attack, damage, damage2, stun, sp, ex;
    } cases[] = {
        {0, 2, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},      {1, 3, 1.0f, 1.75f, 1.25f, 0.85f, 1.0f, 0.8f},
        {2, 4, 0.9f, 3.5f, 1.5f, 0.4f, 1.0f, 0.5f},      {4, 1, 1.25f, 0.5f, 0.25f, 1.2f, 1.5f, 1.5f},
        {7, 1, 1.25f, 0.5f, 0.25f, 1.2f, 1.5f, 1.5f},    {3, 4, 0.9f, 3.5f, 1.5f, 0.4f, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        GameFlagWrite(404, static_cast<int32_t>(c.flags));
        EXPECT_EQ(GetModeIndex(), c.index) << c.flags;
        EXPECT_EQ(GetModeAttackScale(), c.attack) << c.flags;
        EXPECT_EQ(GetModeDamageScale(), c.damage) << c.flags;
        EXPECT_EQ(GetModeDamageScale2(), c.damage2) << c.flags;
        EXPECT_EQ(GetModeStunScale(), c.stun) << c.flags;
        EXPECT_EQ(GetModeSPGainScale(), c.sp) << c.flags;
        EXPECT_EQ(GetModeEXGainScale(), c.ex) << c.flags;
    }
    // Types 1 and 6 map to one less than themselves, but 7 and 8 map to themselves. Values outside
    // 1 to 8 give -1, so a caller must check before indexing with the result.
    const int types[][2] = {{0, -1}, {1, 0}, {6, 5}, {7, 7}, {8, 8}, {9, -1}, {-1, -1}};
    for (const auto& t : types) EXPECT_EQ(PartyIndexFromType(t[0]), t[1]) << t[0];
}

TEST_F(SeamTest, CameraBlendAndPathBookkeeping) {
    GameCamera cam;
    EXPECT_EQ(cam.SetMoveBlend(0.5f), 0.5f);
    // The return value is the blend in force, not the argument: a step of 0.00005 leaves 0.5
    // standing.
    EXPECT_EQ(cam.SetMoveBlend(0.50005f), 0.5f);  // too small a change
    int owner = 0, other = 0;
    int record = 0;
    // The owner serves only as an address to compare. It points at a plain int here, so SetPath
    // must not read through it.
    cam.SetPath(&record, reinterpret_cast<CCharMgr*>(&owner));
    cam.ReleasePathOf(&other);
    EXPECT_EQ(cam.path, &record);
    cam.ReleasePathOf(&owner);
    EXPECT_EQ(cam.path, nullptr);
    cam.mode = 5;  // a scripted path is not replaced
    cam.SetPath(&record, nullptr);
    // The path was already null after the release, so null here shows that mode 5 made SetPath
    // refuse the record.
    EXPECT_EQ(cam.path, nullptr);
}

TEST_F(SeamTest, FieldFlagsClockAndLeader) {
    plat::AlertSink alerts;
    GameMain field;
    field.SetFlag(435, 7);
    EXPECT_EQ(field.GetFlag(435), 7);
    field.SetFlag(5000, 1);
    EXPECT_EQ(alerts.CountOf("SetFlag flag_no over"), 1u);
    field.SetFlag(435, 0);
    // Pairs of flag 514 and the hour in hundredths. The clock reads 8 + flag / 900: 450 gives 8.5,
    // and -7200 gives 8 - 8 = 0.
    const int32_t clocks[][2] = {{0, 800}, {900, 900}, {450, 850}, {-7200, 0}};
    for (const auto& c : clocks) {
        field.SetFlag(514, c[0]);
        EXPECT_NEAR(field.GetClockHour() * 100.0f, static_cast<float>(c[1]), 0.01f) << c[0];
    }
    auto* lead = new CCharMgr;
    // The leader is set on the shared game object, and a separately built GameMain must still find
    // it.
    game.leader = lead;
    EXPECT_EQ(field.GetLeader(), lead);
}

TEST_F(SeamTest, TheEvaluatorAsksTheCharacter) {
    auto* c = new CCharMgr;
    c->layers[0].layerFlags = 0x30;
    c->layers[1].layerFlags = 0x1;
    GameServices services;
    // The flags of the layers are joined by OR: 0x30 | 0x1 = 0x31. A null character gives 0.
    EXPECT_EQ(services.GetLayerFlags(c), 0x31u);
    EXPECT_EQ(services.GetLayerFlags(nullptr), 0u);
    EXPECT_EQ(services.IsLeader(c), 0);
    game.leader = c;
    EXPECT_EQ(services.IsLeader(c), 1);
    ScrValue v;
    v.SetInt(5);
    // The result tells whether the variable exists; callers that ignore a 0 keep working with
    // their old value.
    EXPECT_EQ(services.GetChrVar(c, v, 38), 0);
    EXPECT_EQ(v.GetInt(), 5);  // a number without a variable leaves it untouched
    c->SetChrVar(ScrValue::Int(9), 3);
    EXPECT_EQ(services.GetChrVar(c, v, 3), 1);
    EXPECT_EQ(v.GetInt(), 9);
}

// Each minimum rises by 39 and each maximum drops by 39, for the part and for its triangles alike:
// -45 becomes -6, and 41 becomes 2.
TEST_F(SeamTest, InsetBoxesPullsEveryCollisionBoxInBy39) {
    CObj* root = NewObj("root");
    CObj* child = root->AddChild("col", -1);
    auto* block = new CollisionBlock{1, new CollisionPart[1], new CollisionTriangle[2], 2};
    block->parts[0] = CollisionPart{};
    block->parts[0].triangleCount = 2;
    // The part and the block point at the same two triangles. Each must be inset once only, since
    // a second pass would take -6 on to 33.
    block->parts[0].triangles = block->triangles;
    for (int a = 0; a < 3; ++a) {
        block->parts[0].min[a] = -45.0f;
        block->parts[0].max[a] = 50.0f + a;
        block->triangles[0].min[a] = -45, block->triangles[0].max[a] = 41;
        block->triangles[1].min[a] = -40, block->triangles[1].max[a] = 50 + a;
    }
    // The block hangs on the child while the call goes to the root, so the inset has to walk down
    // the tree.
    child->m_vpackindexsp = block;
    root->InsetBoxes();
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(block->parts[0].min[a], -6.0f);
        EXPECT_EQ(block->parts[0].max[a], 11.0f + a);
        EXPECT_EQ(block->triangles[0].min[a], -6);
        EXPECT_EQ(block->triangles[0].max[a], 2);
        EXPECT_EQ(block->triangles[1].min[a], -1);
        EXPECT_EQ(block->triangles[1].max[a], 11 + a);
    }
    DeleteObj(root);
}

}  // namespace
