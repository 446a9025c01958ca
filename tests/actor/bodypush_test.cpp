// Body collision between characters: the weight share, immovable and
// knock-back-immune bodies, the standing rule, coincident bodies, shoves by
// static bodies (queued for the shoved character), queries with an offset,
// the companion step-back, the ray test, the entries a tester leaves out (its
// own sub-hit parts, a part's owner) and the two facing helpers.
#include <cmath>

#include "actor/bodyshapes.h"
#include "actor/charatari.h"
#include "actor/player.h"
#include "fakeworld.h"
#include "field/objects/subatari.h"
#include "fixtures/character_model.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {

using namespace actortest;

class BodyPush : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        FillShapeContactTable();
        SetCurrentGameMain(&world);
    }
    // A character with one body volume (a unit box unless shape says
    // otherwise) at x, y, z; static bodies carry the node's static bit.
    template <class C = CCharMgr>
    C* Body(float x, float y, float z, float weightValue, uint32_t shape = 0x200, bool isStatic = false) {
        auto* c = new C;
        c->kind = 4;
        c->hp = c->maxHp = 100.0f;
        c->weight = weightValue;
        c->activeCount = 1;
        c->timeStep = 1.0f;
        c->collR = 0.5f;
        c->modelRoot = fixtures::BodyNodeModel({.shapeFlags = shape, .flags2 = 0x1u | (isStatic ? 0x100u : 0u)});
        Place(c, x, y, z);
        c->BuildHitList(0x11);
        return c;
    }
    static void Place(CCharMgr* c, float x, float y, float z) {
        c->SetPos(x, y, z);
        c->prevPos = Vector4(x, y, z);
        CObj* n = c->modelRoot->m_child[0];
        n->m_world.m[12] = x, n->m_world.m[13] = y, n->m_world.m[14] = z;
    }
    static int Push(CCharMgr* c) { return c->CollideBodies(0x30, 0, nullptr, 15, 0, 0, 0); }

    FakeWorld world;
};

struct WeightCase {
    const char* name;
    float w1, w2;
    float push1, push2;  // x of each pushVec after both passes
};

TEST_F(BodyPush, WeightsShareThePush) {
    // Boxes 0.6 apart: a = 0.4 along -x for the first, L = 1.0.
    const WeightCase cases[] = {
        {"1 and 3", 1.0f, 3.0f, -0.75f, 0.25f},
        {"600 is immovable", 600.0f, 1.0f, 0.0f, 1.0f},
        {"0 and 0 share equally", 0.0f, 0.0f, -0.5f, 0.5f},
    };
    for (const WeightCase& k : cases) {
        SCOPED_TRACE(k.name);
        CCharMgr* a = Body(0, 0, 0, k.w1);
        CCharMgr* b = Body(0.6f, 0, 0, k.w2);
        EXPECT_EQ(Push(a), 1);
        EXPECT_EQ(Push(b), 1);
        EXPECT_NEAR(a->pushVec.x, k.push1, 1e-5f);
        EXPECT_NEAR(b->pushVec.x, k.push2, 1e-5f);
        EXPECT_EQ(a->pushVec.y, 0.0f);
        a->ClearHitList();
        b->ClearHitList();
    }
}

TEST_F(BodyPush, KnockbackImmuneBodiesArePushedOnlyByTheirLike) {
    CCharMgr* plain = Body(0, 0, 0, 1.0f);
    CCharMgr* immune = Body(0.6f, 0, 0, 1.0f);
    immune->condFlags |= 0x800;
    Push(plain);
    Push(immune);
    EXPECT_NEAR(plain->pushVec.x, -1.0f, 1e-5f);  // the full L from an immune body
    EXPECT_EQ(immune->pushVec.x, 0.0f);
    // Two immune bodies push each other fully, unless the other is a party
    // member in a special action.
    CCharMgr* second = Body(0.6f, 2.0f, 0, 1.0f);
    second->condFlags |= 0x800;
    CPlayer* member = Body<CPlayer>(0, 2.0f, 0, 1.0f);
    member->kind = 1;
    member->condFlags |= 0x800;
    member->specialState = 2;
    Push(second);
    EXPECT_EQ(second->pushVec.x, 0.0f);
    member->specialState = 0;
    Push(second);
    EXPECT_NEAR(second->pushVec.x, 1.0f, 1e-5f);
}

TEST_F(BodyPush, StandingOnAStandableBodyPushesNothing) {
    CCharMgr* below = Body(0, 0, 0, 1.0f);
    below->modelRoot->m_child[0]->m_flags |= 0x4;  // can be stood on: stand height 0.25
    CCharMgr* above = Body(0.6f, 0, 0.5f, 1.0f);
    Push(above);
    EXPECT_EQ(above->pushVec.x, 0.0f);
    Place(above, 0.6f, 0, 0.2f);  // below the stand height: pushed
    Push(above);
    EXPECT_GT(above->pushVec.x, 0.0f);
}

TEST_F(BodyPush, CoincidentBodiesNeverMakeNaN) {
    plat::AlertSink alerts;
    CCharMgr* a = Body(1, 1, 0, 1.0f, 0x400);
    CCharMgr* b = Body(1, 1, 0, 1.0f, 0x400);
    EXPECT_EQ(Push(a), 1);
    EXPECT_EQ(Push(b), 1);
    for (CCharMgr* c : {a, b}) {
        EXPECT_FALSE(std::isnan(c->pushVec.x) || std::isnan(c->pushVec.y) || std::isnan(c->pushVec.z));
        EXPECT_EQ(c->pushVec.LengthSq3(), 0.0f);
    }
    EXPECT_EQ(alerts.CountOf("nan"), 0u);
}

TEST_F(BodyPush, StaticBodyShovesThroughTheQueue) {
    CCharMgr* wall = Body(0, 0, 0, 1.0f, 0x200, true);
    CCharMgr* guest = Body(0.6f, 0, 0, 1.0f);
    guest->pushVec = Vector4(-1.0f, 0, 0);  // against the shove: cleared
    guest->forceVec = Vector4(0, 1.0f, 0);  // across it: kept
    EXPECT_EQ(Push(wall), 1);
    // The shover writes nothing of the guest but its queue.
    EXPECT_FLOAT_EQ(guest->Position().x, 0.6f);
    EXPECT_EQ(guest->shoveCount, 1);
    guest->ApplyQueuedShoves();
    EXPECT_NEAR(guest->Position().x, 1.0f, 1e-5f);
    EXPECT_EQ(guest->pushVec.x, 0.0f);
    EXPECT_EQ(guest->forceVec.y, 1.0f);
    EXPECT_EQ(guest->shoveCount, 0);

    // Shoved into map geometry: back to where the step began.
    world.AddBox(Vector4(1.0f, -5, 0), Vector4(3.0f, 5, 5));
    Place(guest, 0.6f, 0, 0);
    guest->prevPos = Vector4(0.7f, 0, 0);
    Push(wall);
    guest->ApplyQueuedShoves();
    EXPECT_FLOAT_EQ(guest->Position().x, 0.7f);
}

TEST_F(BodyPush, QueryStopsAtTheFirstContactAndRestoresTheNodes) {
    CCharMgr* a = Body(0, 0, 0, 1.0f);
    Body(3.0f, 0, 0, 1.0f);
    CObj* n = a->modelRoot->m_child[0];
    const Vector4 offset(2.8f, 0, 0);
    EXPECT_EQ(a->CollideBodies(0x20 | 0x10, 1, &offset, 15, 0, 0, 0), 1);
    EXPECT_EQ(n->m_world.m[12], 0.0f);
    const Vector4 away(10.0f, 0, 0);
    EXPECT_EQ(a->CollideBodies(0x30, 1, &away, 15, 0, 0, 0), 0);
    EXPECT_EQ(n->m_world.m[12], 0.0f);
    EXPECT_EQ(a->pushVec.LengthSq3(), 0.0f);  // a query pushes nothing
    CCharMgr* list[4] = {};
    EXPECT_EQ(a->CollideBodiesList(0x30, 1, &offset, 15, 0, list, 4), 1);
    EXPECT_NE(list[0], nullptr);
}

TEST_F(BodyPush, CompanionBumpingAMonsterStepsBack) {
    CallLog log;
    CPlayer* companion = Body<CPlayer>(0, 0, 0, 1.0f);
    companion->kind = 1;
    Body(0.6f, 0, 0, 1.0f);  // a monster
    for (int pass = 1; pass <= 30; ++pass) {
        Push(companion);
        if (pass == 12) {
            EXPECT_EQ(companion->stuckFlag, 0);
        }
        if (pass == 13) {
            EXPECT_EQ(companion->stuckFlag, 1);
        }
        if (pass < 30) {
            EXPECT_EQ(companion->stuckPush, 5 * pass);
            EXPECT_EQ(companion->stateFlags & 0x400, 0u);
        }
    }
    EXPECT_EQ(companion->stuckPush, 72);
    EXPECT_NE(companion->stateFlags & 0x400, 0u);
    const float turn = std::fabs(companion->steerHeading - companion->facing);
    EXPECT_GT(turn, 3.14159f - 0.9f - 0.31f);
    EXPECT_LT(turn, 3.14159f + 0.9f + 0.31f);
}

TEST_F(BodyPush, RayFindsTheNearestOtherBox) {
    CCharMgr* self = Body(0, 0, 0, 1.0f);
    Body(5.0f, 0, 0, 1.0f);
    Body(10.0f, 0, 0, 1.0f);
    Vector4 hit;
    ASSERT_EQ(self->RayHitBodies(Vector4(0, 0.1f, 0.5f), Vector4(20.0f, 0, 0), &hit, ATA_ON), 1);
    EXPECT_NEAR(hit.x, 4.5f, 1e-4f);  // its own box, around the start, is never hit
    EXPECT_EQ(self->RayHitBodies(Vector4(0, 0.1f, 0.5f), Vector4(20.0f, 0, 0), nullptr, ATA_ON), 1);
    EXPECT_EQ(self->RayHitBodies(Vector4(0, 0.1f, 0.5f), Vector4(3.0f, 0, 0), &hit, ATA_ON), 0);
    EXPECT_EQ(self->RayHitBodies(Vector4(0, 0.1f, 0.5f), Vector4(20.0f, 0, 0), &hit, ATA_TARGET), 0);
    // Straight down onto a box's top.
    EXPECT_EQ(self->RayHitBodies(Vector4(5.1f, 0.2f, 3.0f), Vector4(0, 0, -10.0f), &hit, ATA_ON), 1);
    EXPECT_NEAR(hit.z, 1.0f, 1e-4f);
}

// The owner's part is masked for the owner's own tests only, and the shared
// flag word is never written for it: another tester meets the part.
CharAtari* g_watchedEntry = nullptr;
uint32_t g_maskBitsSeen = 0;
int WatchingContact(int, CObj*, CObj*, Vector4* a, Vector4* b, float, float, const Vector4&, const Vector4&) {
    if (g_watchedEntry) g_maskBitsSeen |= g_watchedEntry->Flags() & ATA_MASKED;
    if (a) *a = Vector4(1, 0, 0);
    if (b) *b = Vector4(-1, 0, 0);
    return 1;
}

class BodyMask : public BodyPush {
protected:
    // An owner at x with one sub-hit part (a box) at partX.
    CCharMgr* OwnerWithPart(float x, float partX, bool staticPart = false) {
        CCharMgr* owner = Body(x, 0, 0, 1.0f);
        part = Body<CSubAtari>(partX, 0, 0, 1.0f, 0x200, staticPart);
        part->ownerChar = owner;
        owner->partCount = 1;
        owner->partList = static_cast<CSubAtari**>(CoreMalloc(sizeof(CSubAtari*), "salist"));
        owner->partList[0] = part;
        return owner;
    }
    static std::vector<CCharMgr*> Touched(CCharMgr* tester, const Vector4* offset) {
        CCharMgr* list[8] = {};
        tester->CollideBodiesList(0x30, 0, offset, 15, 0, list, 8);
        std::vector<CCharMgr*> out;
        for (CCharMgr* c : list)
            if (c) out.push_back(c);
        return out;
    }
    CSubAtari* part = nullptr;
};

TEST_F(BodyMask, TesterNeverMeetsItsOwnPartsOthersDo) {
    CCharMgr* owner = OwnerWithPart(0, 0.5f);
    CCharMgr* other = Body(1.2f, 0, 0, 1.0f);  // overlaps the part only
    using List = std::vector<CCharMgr*>;
    EXPECT_EQ(Touched(owner, nullptr), List{}) << "the owner's own part is left out";
    EXPECT_EQ(Touched(other, nullptr), List{part}) << "another tester meets the part";
    const Vector4 probe(0.7f, 0, 0);  // the owner probed onto both
    EXPECT_EQ(Touched(owner, &probe), List{other});
    EXPECT_EQ(owner->CollideBodies(0x30, 1, &probe, 15, 0, 0, 0), 1);
    EXPECT_EQ(owner->modelRoot->m_child[0]->m_world.m[12], 0.0f) << "a probe moves no node";

    // The part's update leaves its owner out, and only for the part's test.
    {
        HitMaskScope mask(*owner);
        EXPECT_EQ(Touched(part, nullptr), List{other});
        EXPECT_EQ(Touched(other, nullptr), List{part});
    }
    EXPECT_EQ(Touched(part, nullptr), (List{owner, other}));
    // Scopes nest, and the script-set bit still leaves an entry out for all.
    {
        HitMaskScope a(*owner);
        HitMaskScope b(*other);
        EXPECT_EQ(Touched(part, nullptr), List{});
    }
    other->ataList[0]->OrFlags(ATA_MASKED);
    EXPECT_EQ(Touched(part, nullptr), List{owner});
    other->ataList[0]->ClearFlags(ATA_MASKED);

    // No flag word is written to mask: a contact test sees the part's bits clean.
    CharContactHandler saved[kCharContactHandlers];
    for (int i = 0; i < kCharContactHandlers; ++i) saved[i] = ShapeContactTable()[i];
    g_watchedEntry = part->ataList[0];
    g_maskBitsSeen = 0;
    for (int i = 0; i < kCharContactHandlers; ++i) ShapeContactTable()[i] = WatchingContact;
    EXPECT_EQ(Touched(owner, &probe), List{other});
    for (int i = 0; i < kCharContactHandlers; ++i) ShapeContactTable()[i] = saved[i];
    g_watchedEntry = nullptr;
    EXPECT_EQ(g_maskBitsSeen, 0u);
    for (CCharMgr* c : {owner, static_cast<CCharMgr*>(part), other})
        EXPECT_EQ(c->ataList[0]->Flags() & ATA_MASKED, 0u);
}

TEST_F(BodyMask, LandingAndRayLeaveOutTheTestersParts) {
    CCharMgr* owner = OwnerWithPart(0, 5.0f, true);
    part->modelRoot->m_child[0]->m_flags |= 0x4;  // a body one may stand on
    CCharMgr* other = Body(10.0f, 0, 0, 1.0f);
    Vector4 hit;
    ASSERT_EQ(owner->RayHitBodies(Vector4(0, 0.1f, 0.5f), Vector4(20.0f, 0, 0), &hit, ATA_ON), 1);
    EXPECT_NEAR(hit.x, 9.5f, 1e-4f) << "through its own part to the other body";
    ASSERT_EQ(other->RayHitBodies(Vector4(10.0f, 0.1f, 0.5f), Vector4(-20.0f, 0, 0), &hit, ATA_ON), 1);
    EXPECT_NEAR(hit.x, 5.5f, 1e-4f) << "the other meets the part";

    // Above the part: the owner falls through it, the other lands on it.
    float top = -1000.0f;
    owner->SetPos(5.0f, 0, 2.0f);
    owner->modelRoot->m_child[0]->m_world.SetTranslation(Vector4(5.0f, 0, 2.0f));
    EXPECT_EQ(owner->TestBodyHit(0x20, Vector4(5.0f, 0, 2.0f), Vector4(5.0f, 0, 0.5f), &top), 0);
    other->SetPos(5.0f, 0, 2.0f);
    other->modelRoot->m_child[0]->m_world.SetTranslation(Vector4(5.0f, 0, 2.0f));
    EXPECT_EQ(other->TestBodyHit(0x20, Vector4(5.0f, 0, 2.0f), Vector4(5.0f, 0, 0.5f), &top), 1);
    EXPECT_FLOAT_EQ(top, 1.0f);
}

TEST_F(BodyPush, FacingHelpers) {
    CCharMgr c;
    c.facing = 0.0f;  // faces -y
    c.rSpd = 0.2f, c.turnFactor = 1.0f, c.timeStep = 1.0f;
    c.walkVec = Vector4(0.01f, 2.0f, 0.7f);  // nearly straight behind
    c.UpdateFacing();
    EXPECT_NEAR(std::sqrt(c.walkVec.x * c.walkVec.x + c.walkVec.y * c.walkVec.y), std::hypot(0.01f, 2.0f), 1e-4f);
    EXPECT_EQ(c.walkVec.z, 0.0f);
    // 0.2 from the facing, on the side of the wrapped difference.
    EXPECT_NEAR(AngleOf(c.walkVec.x, c.walkVec.y) + 3.1415930f - 2.0f * 3.1415930f, -0.2f, 1e-4f);
    EXPECT_EQ(c.facing, 0.0f);

    c.TurnTowardPoint(1.0f, 0.0f, 1.0f);  // toward +x: heading -pi/2
    EXPECT_NEAR(c.facing, -1.5707963f, 1e-5f);
    EXPECT_EQ(c.targetFacing, c.facing);
    c.facing = 0.0f;
    c.TurnTowardPoint(1.0f, 0.0f, 0.5f);
    EXPECT_NEAR(c.facing, -0.785398f, 1e-5f);
}

}  // namespace
