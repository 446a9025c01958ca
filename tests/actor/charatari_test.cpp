// Hit entries: building from the model's shape nodes, the pool limit, the
// flag setters, body contact, attack targets and the sub-hit parts.
#include <cstring>

#include "actor/charatari.h"
#include "actor/motion/objset.h"
#include "actor_support.h"
#include "field/map/fieldobj.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {

using namespace actortest;

// A model whose root has count shape children of the given node flags.
CObj* ShapeModel(int count, uint32_t flags, uint32_t flags2 = 0x1) {
    // The root itself gets no shape flags, so the model has exactly count shapes. With 300, the
    // root takes s0 to s59, s59 takes s60 to s119, s119 the next 60 and so on. The nodes that
    // carry a deeper level are shapes too.
    CObj* root = NewObj("root");
    for (int i = 0; i < count; ++i) {
        // AddChild holds 64 children a node: deeper levels carry the rest.
        CObj* parent = root;
        while (parent->m_numchild >= 60) parent = parent->m_child[parent->m_numchild - 1];
        char name[16];
        std::snprintf(name, sizeof name, "s%d", i);
        CObj* n = parent->AddChild(name, -1);
        n->m_flags = flags;
        n->m_flags2 = flags2;
        n->m_hitgroup = 4;
        n->m_hitmask = 15;
    }
    return root;
}

int CountShapes(CObj* n) {
    // 0xE00 covers the three shape bits 0x200, 0x400 and 0x800. A node with any of them counts
    // once, and the walk goes on below nodes without a shape.
    int c = (n->m_flags & 0xE00) ? 1 : 0;
    for (int i = 0; i < n->m_numchild; ++i) c += CountShapes(n->m_child[i]);
    return c;
}

class HitEntries : public ActorTest {
protected:
    // Kind 4 makes the character an enemy for the attack target tests, where the attackers pass 1
    // instead. Hit entries are not built here: each test calls BuildHitList itself, so it controls
    // the order of entries in the pool.
    CCharMgr* Character(CObj* model, int kindValue = 4) {
        auto* c = new CCharMgr;
        c->kind = kindValue;
        c->modelRoot = model;
        c->hp = c->maxHp = 100.0f;
        return c;
    }
    // Counts in the shared pool instead of the character's own list, so entries left behind by an
    // earlier build show up even when the list looks right.
    int OwnedInPool(const CCharMgr* c) {
        int n = 0;
        for (int i = 0; i < HitEntryCount(); ++i) n += HitEntryAt(i)->owner == c;
        return n;
    }
};

TEST_F(HitEntries, FlagsComeFromTheNodes) {
    CObj* m = NewObj("root");
    m->AddChild("body", -1)->m_flags = 0x200 | 0x80;             // box, body shape
    m->AddChild("target", -1)->m_flags = 0x400 | 0x100;          // sphere, attack target
    // The static mark is bit 0x100 of m_flags2. The same bit in m_flags, as on the node above,
    // marks an attack target. A static entry loses movable and gains solid, although the build
    // asks for 0x11 for all of them.
    CObj* s = m->AddChild("static", -1);
    s->m_flags = 0x800 | 0x80;
    s->m_flags2 = 0x100;
    m->AddChild("plain", -1);                                     // no shape: no entry
    CCharMgr* c = Character(m);
    c->BuildHitList(0x11);
    // Entries follow the order of the children, so indices 0 to 2 are body, target and static.
    ASSERT_EQ(c->ataCount, 3);
    EXPECT_EQ(c->ataList[0]->Flags(), ATA_ON | ATA_MOVABLE | ATA_BODY);
    EXPECT_EQ(c->ataList[1]->Flags(), ATA_ON | ATA_MOVABLE | ATA_TARGET);
    EXPECT_EQ(c->ataList[2]->Flags(), ATA_ON | ATA_STATIC | ATA_SOLID | ATA_BODY);
    EXPECT_FLOAT_EQ(c->ataList[1]->multipliers[7], 1.0f);

    // Or-ing movable into static entries keeps them static and solid.
    SetHitEntryFlags(c, ATA_MOVABLE);
    EXPECT_EQ(c->ataList[2]->Flags() & (ATA_MOVABLE | ATA_SOLID), ATA_SOLID);
    EXPECT_TRUE(c->ataList[0]->Has(ATA_MOVABLE));
    ClearHitEntryFlags(c, ATA_ON);
    // The result is the number of entries reached. The loop then checks that setting one flag did
    // not bring back the one just cleared.
    EXPECT_EQ(c->SetAtaListFlags(ATA_NOTARGET), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->ataList[i]->Flags() & (ATA_ON | ATA_NOTARGET), ATA_NOTARGET);

    // Index -1 writes to every entry, so it has to come first: the next call then overrides entry
    // 1 alone, giving 0.5, 2.0 and 0.5. The two calls with an index out of range leave these
    // values as they are.
    c->SetAtaListValue(-1, 3, 0.5f);
    c->SetAtaListValue(1, 3, 2.0f);
    c->SetAtaListValue(3, 3, 9.0f);  // beyond the list
    c->SetAtaListValue(0, 8, 9.0f);  // no such multiplier
    EXPECT_FLOAT_EQ(c->ataList[0]->multipliers[3], 0.5f);
    EXPECT_FLOAT_EQ(c->ataList[1]->multipliers[3], 2.0f);
    EXPECT_FLOAT_EQ(c->ataList[2]->multipliers[3], 0.5f);

    c->ClearHitList();
    EXPECT_EQ(c->ataCount, 0);
    EXPECT_EQ(c->ataList, nullptr);
    EXPECT_EQ(HitEntryCount(), 0);
}

TEST_F(HitEntries, ThreeHundredShapesFillThePoolAndAlertForTheRest) {
    // The sink has to exist before the build, which raises the alerts it counts.
    plat::AlertSink alerts;
    CObj* model = ShapeModel(300, 0x200 | 0x80);
    ASSERT_EQ(CountShapes(model), 300);
    CCharMgr* c = Character(model);
    c->BuildHitList(0x11);
    EXPECT_EQ(HitEntryCount(), CharAtari::kPoolCapacity);
    EXPECT_EQ(c->ataCount, CharAtari::kPoolCapacity);
    // One alert for each shape that found no room: 300 shapes less 44 alerts leaves the 256
    // entries of the pool.
    EXPECT_EQ(alerts.CountOf("AtariMaxOver"), 44u);
    // A second character finds the pool full and owns what it really got: nothing.
    CCharMgr* d = Character(ShapeModel(2, 0x400));
    d->BuildHitList(0x11);
    EXPECT_EQ(d->ataCount, 0);
    EXPECT_EQ(OwnedInPool(d), 0);
}

// Building again without clearing first: the list holds the character's
// entries once, however often it was built.
TEST_F(HitEntries, RebuildingReplacesTheOldEntries) {
    // This character's entries go into the pool first and must survive the rebuilding of the
    // other's, which makes 2 + 5 = 7 in the end. The last build passes 0x2011, and finding every
    // entry solid proves that the list comes from that build and not from an earlier one.
    CCharMgr* other = Character(ShapeModel(2, 0x200));
    other->BuildHitList(0x11);
    CCharMgr* c = Character(ShapeModel(5, 0x200));
    c->BuildHitList(0x11);
    c->BuildHitList(0x11);
    c->BuildHitList(0x2011);
    EXPECT_EQ(c->ataCount, 5);
    EXPECT_EQ(OwnedInPool(c), 5);
    EXPECT_EQ(HitEntryCount(), 7);
    for (int i = 0; i < c->ataCount; ++i) EXPECT_TRUE(c->ataList[i]->Has(ATA_SOLID));
    EXPECT_EQ(other->ataCount, 2);
}

// Contact tests that report a touch for every pair.
int AlwaysTouch(int, CObj*, CObj*, Vector4* a, Vector4* b, float, float, const Vector4&, const Vector4&) {
    // The outputs are optional. The fixed vectors let a test recognise that the handler's result
    // reached the caller, as with va.x = 1 below.
    if (a) *a = Vector4(1, 0, 0);
    if (b) *b = Vector4(-1, 0, 0);
    return 1;
}

// Swaps every handler of the shape contact table for AlwaysTouch, so geometry plays no part and
// only the flag, owner and group filters decide a query. The table is global, so the saved
// handlers must go back or later tests would see touches everywhere.
class BodyContact : public HitEntries {
protected:
    void SetUp() override {
        HitEntries::SetUp();
        for (int i = 0; i < kCharContactHandlers; ++i) {
            saved[i] = ShapeContactTable()[i];
            ShapeContactTable()[i] = AlwaysTouch;
        }
    }
    void TearDown() override {
        for (int i = 0; i < kCharContactHandlers; ++i) ShapeContactTable()[i] = saved[i];
        HitEntries::TearDown();
    }
    CharContactHandler saved[kCharContactHandlers];
};

TEST_F(BodyContact, MaskBit40IgnoresMovableBodiesThatCanBePushed) {
    CCharMgr* self = Character(ShapeModel(1, 0x200 | 0x80));
    CCharMgr* a = Character(ShapeModel(1, 0x200 | 0x80));
    CCharMgr* b = Character(ShapeModel(1, 0x400 | 0x80));
    // The build order fixes the pool order: self is entry 0, a is entry 1 and b is entry 2. The
    // resume index and the choice of the first hit below depend on it.
    for (CCharMgr* c : {self, a, b}) c->BuildHitList(0x11);
    CharAtari* hit = nullptr;
    int resume = 0;
    Vector4 va, vb;
    EXPECT_EQ(self->ataList[0]->QueryBodyContact(0x41, 0, &va, &vb, &hit, &resume, 0xFF, 0), 0);

    // A knock-back immune body still counts, and the scan resumes after it.
    b->condFlags |= 0x1;
    // The scan starts at resume, so it is set back before each query. After this one it is 3, one
    // past b at index 2, and a query continuing from there would find nothing whatever the flags
    // say.
    resume = 0;
    ASSERT_EQ(self->ataList[0]->QueryBodyContact(0x41, 0, &va, &vb, &hit, &resume, 0xFF, 0), 1);
    EXPECT_EQ(hit->owner, b);
    EXPECT_EQ(resume, 3);
    EXPECT_FLOAT_EQ(va.x, 1.0f);

    // Without bit 0x40 every body counts; masked and inactive ones never.
    resume = 0;
    a->ataList[0]->OrFlags(ATA_MASKED);
    b->activeCount = 0;
    EXPECT_EQ(self->ataList[0]->QueryBodyContact(0x1, 0, &va, &vb, &hit, &resume, 0xFF, 0), 0);
    a->ataList[0]->ClearFlags(ATA_MASKED);
    resume = 0;
    ASSERT_EQ(self->ataList[0]->QueryBodyContact(0x1, 0, &va, &vb, &hit, &resume, 0xFF, 0), 1);
    EXPECT_EQ(hit->owner, a);
    // The group mask selects the other bodies' groups.
    resume = 0;
    // The shapes are in hit group 4, which shares no bit with 0x8, so neither body is considered.
    // The queries above pass 0xFF and let the group through.
    EXPECT_EQ(self->ataList[0]->QueryBodyContact(0x1, 0, &va, &vb, &hit, &resume, 0x8, 0), 0);
}

TEST_F(BodyContact, PredictedMoveIsUndone) {
    CCharMgr* self = Character(ShapeModel(1, 0x200 | 0x80));
    CCharMgr* other = Character(ShapeModel(1, 0x200 | 0x80));
    self->BuildHitList(0x11);
    other->BuildHitList(0x11);
    // The velocity is non-zero on every axis, so a predicted shift left in the node's matrix would
    // show. Elements 12 and 14 hold the x and z of the translation and must read 1 and 3 again.
    other->velocityVec = Vector4(5, 6, 7);
    CObj* node = other->ataList[0]->node;
    node->m_world.SetTranslation(Vector4(1, 2, 3));
    CharAtari* hit = nullptr;
    int resume = 0;
    EXPECT_EQ(self->ataList[0]->QueryBodyContact(0x1, 1, nullptr, nullptr, &hit, &resume, 0xFF, 1), 1);
    EXPECT_EQ(resume, 0) << "query form keeps the resume index";
    EXPECT_FLOAT_EQ(node->m_world.m[12], 1.0f);
    EXPECT_FLOAT_EQ(node->m_world.m[14], 3.0f);
}

TEST_F(HitEntries, AttackTargetsNeedATargetEntry) {
    CCharMgr* attacker = Character(ShapeModel(1, 0x200), 1);
    CCharMgr* enemy = Character(ShapeModel(2, 0x400 | 0x100));
    enemy->BuildHitList(0x11);
    // The untouched pair is valid, which is what gives the zeros below their meaning. The attacker
    // has no hit entries at all: only the enemy's count.
    EXPECT_EQ(attacker->IsValidAttackTarget(enemy), 1);
    EXPECT_EQ(attacker->IsValidAttackTarget(nullptr), 0);

    // The entry keeps its target flag, but ATA_NOTARGET overrules it until cleared.
    SetHitEntryFlags(enemy, ATA_NOTARGET);
    EXPECT_EQ(attacker->IsValidAttackTarget(enemy), 0) << "struck, never chosen";
    ClearHitEntryFlags(enemy, ATA_NOTARGET);

    // Each case spoils one condition on a fresh pair that would otherwise be valid, so a zero can
    // only come from that change. The lambdas capture nothing, which lets them convert to plain
    // function pointers.
    struct Case {
        const char* what;
        void (*change)(CCharMgr* attacker, CCharMgr* enemy);
    };
    const Case cases[] = {
        {"attacker nearly dead", [](CCharMgr* a, CCharMgr*) { a->hp = 1.5f; }},
        {"not an enemy", [](CCharMgr*, CCharMgr* e) { e->kind = 2; }},
        {"enemy dead", [](CCharMgr*, CCharMgr* e) { e->hp = 0.5f; }},
        {"parked", [](CCharMgr*, CCharMgr* e) { e->Position().x = -100000.0f; }},
        {"untargetable", [](CCharMgr*, CCharMgr* e) { e->condFlags |= 0x10; }},
        {"gone", [](CCharMgr*, CCharMgr* e) { e->activeCount = 0; }},
        {"defence 9999", [](CCharMgr*, CCharMgr* e) { e->defense = 9999.0f; }},
        {"layer flag", [](CCharMgr*, CCharMgr* e) { e->stateFlags |= 0x40000000u; }},
    };
    for (const Case& k : cases) {
        CCharMgr* a = Character(ShapeModel(1, 0x200), 1);
        CCharMgr* e = Character(ShapeModel(1, 0x400 | 0x100));
        e->BuildHitList(0x11);
        k.change(a, e);
        EXPECT_EQ(a->IsValidAttackTarget(e), 0) << k.what;
        e->ClearHitList();
    }
}

class SubParts : public HitEntries {
protected:
    // The owner stands at (5, 6, 7) and part i at (i, 0, 0), so a position tells whose it is. With
    // no parts the list still has room for one pointer, which is left unset: partCount is what
    // says that there is nothing to read.
    CCharMgr* Owner(int parts) {
        CObj* m = NewObj("root");
        m->AddChild("Null_arm", -1);
        CCharMgr* owner = Character(m);
        owner->maxHp = owner->hp = 2000.0f;
        owner->Position() = Vector4(5, 6, 7);
        owner->partCount = static_cast<int16_t>(parts);
        owner->partList = static_cast<CSubAtari**>(CoreMalloc(sizeof(CSubAtari*) * (parts ? parts : 1), "salist"));
        for (int i = 0; i < parts; ++i) {
            auto* p = new CSubAtari;
            p->modelRoot = ShapeModel(1, 0x400);
            p->Position() = Vector4(float(i), 0, 0);
            owner->partList[i] = p;
        }
        return owner;
    }
};

TEST_F(SubParts, OperationsReachOneOrEveryPart) {
    CCharMgr* none = Owner(0);
    none->SetPartHitEnabled(-1, 0);  // no parts: nothing to do
    EXPECT_EQ(none->GetPart(0), nullptr);

    CCharMgr* owner = Owner(2);
    for (int i = 0; i < 2; ++i) owner->GetPart(i)->BuildHitList(0x11);
    EXPECT_FLOAT_EQ(owner->GetPartPos(1).x, 1.0f);
    EXPECT_FLOAT_EQ(owner->GetPartPos(7).x, 5.0f) << "no part 7: the owner's own position";
    // Index -1 switches off every part, then part 1 alone is switched on again.
    owner->SetPartHitEnabled(-1, 0);
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(owner->GetPart(i)->ataList[0]->Has(ATA_ON));
    owner->SetPartHitEnabled(1, 1);
    EXPECT_TRUE(owner->GetPart(1)->ataList[0]->Has(ATA_ON));
    // Starting timer C cancels timer B but leaves the gauge maximum of 80 that B's start stored.
    owner->StartPartTimerB(0, 40, 80, 3);
    owner->StartPartTimerC(0);
    EXPECT_EQ(owner->GetPart(0)->partTimerC, 90);
    EXPECT_EQ(owner->GetPart(0)->partTimerB, 0);
    EXPECT_EQ(owner->GetPart(0)->gaugeMax, 80);
    owner->StartPartTimerA(-1);
    EXPECT_EQ(owner->GetPart(1)->partTimerA, 90);
    owner->SetPartAtaValue(1, 2, -100000.0f);
    EXPECT_FLOAT_EQ(owner->GetPart(1)->ataList[0]->multipliers[2], -100000.0f);
    EXPECT_FLOAT_EQ(owner->GetPart(0)->ataList[0]->multipliers[2], 1.0f);
    owner->GetPart(1)->totalDamage = 55.0f;
    owner->GetPart(1)->hits = 4;
    EXPECT_FLOAT_EQ(owner->GetPartTotalDamage(1), 55.0f);
    owner->ResetPartDamageStats(1);
    EXPECT_EQ(owner->GetPartHitCount(1), 0);
    // The getters answer -1 for a part that does not exist. For them index -1 is such a part too,
    // unlike in the setters, where it means every part.
    EXPECT_EQ(owner->GetPartHitCount(2), -1);
    EXPECT_FLOAT_EQ(owner->GetPartTotalDamage(-1), -1.0f);
}

TEST_F(SubParts, InitSubAtariBindsHpStatsAndFlags) {
    CCharMgr* owner = Owner(1);
    owner->attack = 100.0f;
    owner->defense = 50.0f;
    CSubAtari* part = owner->GetPart(0);
    // The entry starts zeroed, and a zero parameter changes nothing: paramA[1] stays 0, yet the
    // defence is 50 + 5 = 55 and not 0 + 5.
    SSubAtariSet e{};
    e.kind = 2;
    e.flags = 0x8 | 0x10;
    std::snprintf(e.nodeName, sizeof e.nodeName, "Null_arm");
    e.hp = 250;  // per mille of the owner's maximum
    e.attributes[3] = 7;
    e.attributes[40] = 2;
    e.paramA[0] = 150;  // attack x 1.5
    e.paramB[1] = 5;    // defence + 5
    owner->InitSubAtari(part, &e, 1);
    EXPECT_EQ(part->ownerChar, owner);
    ASSERT_NE(part->ownerNode, nullptr);
    EXPECT_STREQ(part->ownerNode->m_name, "Null_arm");
    EXPECT_EQ(part->kind, 4);
    EXPECT_FLOAT_EQ(part->maxHp, 500.0f);
    EXPECT_FLOAT_EQ(part->hp, 500.0f);
    EXPECT_FLOAT_EQ(part->attack, 150.0f);
    EXPECT_FLOAT_EQ(part->defense, 55.0f);
    // The entry's attribute table is sparse, and the part keeps its non-zero elements as pairs of
    // index and value. Element 3 with value 7 becomes 3, 7, and the next pair opens with 40.
    EXPECT_EQ(part->attributes[0], 3);
    EXPECT_EQ(part->attributes[1], 7);
    EXPECT_EQ(part->attributes[2], 40);
    ASSERT_EQ(part->ataCount, 1);
    EXPECT_EQ(part->ataList[0]->Flags(), 0x811u | ATA_NOTARGET | ATA_SOLID);

    // Without rebuild the entries only change their flags.
    e.flags = 0;
    // In hpMode 1 the value is the HP itself. Read per mille it would give 2000 x 30 / 1000 = 60
    // instead of the 30 expected below.
    e.hpMode = 1;
    e.hp = 30;
    CharAtari* kept = part->ataList[0];
    owner->InitSubAtari(part, &e, 0);
    EXPECT_EQ(part->ataList[0], kept);
    EXPECT_EQ(kept->Flags(), 0x811u | ATA_SOLID) << "0x1811 goes, the solid bit stays";
    EXPECT_FLOAT_EQ(part->maxHp, 30.0f);

    // A null part is ignored. The entry of kind 0 is then tried with the HP set to 1, a value the
    // entry would replace with 30 if it were applied.
    owner->InitSubAtari(nullptr, &e, 1);
    e.kind = 0;  // unused entry
    part->hp = 1.0f;
    owner->InitSubAtari(part, &e, 1);
    EXPECT_FLOAT_EQ(part->hp, 1.0f);
}

TEST_F(SubParts, ResetSubAtariRebuildsFromTheEntry) {
    CCharMgr* owner = Owner(1);
    CSubAtari* part = owner->GetPart(0);
    CObj* shape = part->modelRoot->m_child[0];
    SSubAtariSet e{};
    e.kind = 1;
    e.flags = 0x1 | 0x2;
    e.option = 1;
    e.hpMode = 0;
    e.hp = 500;
    // The part's own model node is the shape (as the binding makes it).
    CObj* keep = part->modelRoot;
    part->modelRoot = shape;
    owner->ResetSubAtari(part, &e);
    EXPECT_FLOAT_EQ(part->maxHp, 1000.0f);
    // The reset writes the entry's settings into the node: flags 0x1 and 0x2 appear as the body
    // and target bits 0x80 and 0x100, and the option as the static bit of m_flags2. The new hit
    // entry shows the same three properties.
    EXPECT_EQ(shape->m_flags & 0x180u, 0x180u);
    EXPECT_TRUE(shape->m_flags2 & 0x100u);
    EXPECT_EQ(shape->m_hitgroup, 4);
    EXPECT_EQ(shape->m_hitmask, 15);
    ASSERT_EQ(part->ataCount, 1);
    EXPECT_EQ(part->ataList[0]->Flags(), 0x801u | ATA_BODY | ATA_TARGET | ATA_STATIC | ATA_SOLID) << "static: not movable";
    // The part gets its full model back, so the root above the shape is not lost to it.
    part->modelRoot = keep;
}

}  // namespace
