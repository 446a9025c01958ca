// The factory by type code and the character templates: registration,
// copies into later characters, references and the release sweeps.
#include <strings.h>

#include <cstring>
#include <typeinfo>

#include "actor/chartemplate.h"
#include "actor/monster/monsters_pending.h"
#include "actor/partyclasses.h"
#include "actor_support.h"
#include "app/pools.h"
#include "field/map/fieldobj.h"
#include "platform/alert.h"

namespace {

using namespace actortest;
using Factory = ActorTest;

// Checks how characters are made from type codes and how templates carry a spawned monster's data
// into later ones. A character is created by code, filled in by Spawned and registered, which
// copies its data into a template with one reference. Creating by name then makes a new character
// of the template's code and adds a reference, and the release functions take references away or
// free templates. Characters and templates live in shared pools of fixed size, so the tests read
// counts and indices that depend on what was created before.
struct CodeCase {
    int32_t code;
    const std::type_info& type;
};

TEST_F(Factory, TypeCodesMakeTheirClasses) {
    // The codes sit on range edges as well as inside: 0x100001 and 0x1000BF are still monsters,
    // while their neighbours 0x100000 and 0x1000C0 give the plain CCharMgr, as do 0 and -1.
    const CodeCase cases[] = {
        {1, typeid(CTumo)},           {6, typeid(CTalvene)},        {7, typeid(CVosk)},
        {8, typeid(CVosk)},           {0x101, typeid(CLever)},      {0x10E, typeid(CObjDoor)},
        {0x117, typeid(CCharMgr)},    {0x105, typeid(CCharMgr)},    {0x100000, typeid(CCharMgr)},
        {0x100001, typeid(CMonsSAI)}, {0x1000BF, typeid(CMonsSAI)}, {0x1000C0, typeid(CCharMgr)},
        {0x10001F, typeid(CMonsE0211)}, {0x100091, typeid(CMonsB051)}, {0x10009E, typeid(CMonsB900)},
        {0, typeid(CCharMgr)},        {-1, typeid(CCharMgr)},
    };
    for (const CodeCase& c : cases) {
        CCharMgr* o = CreateCharObject(c.code);
        ASSERT_NE(o, nullptr) << std::hex << c.code;
        // Dereferencing makes typeid report the class of the object itself; on the pointer it
        // would report the pointer type in each case.
        EXPECT_EQ(typeid(*o), c.type) << std::hex << c.code;
        EXPECT_EQ(o->typeCode, -1) << "the factory sets no type code";
        EXPECT_EQ(o->kind, 0) << "nor a kind";
        o->DeletingDtor(1);
    }
    // Monster classes of the range are monsters; the event-attack targets answer so.
    CCharMgr* m = CreateCharObject(0x10006A);
    EXPECT_EQ(m->IsMonster(), 1);
    EXPECT_EQ(m->IsEventAttackTarget(), 1);
    m->DeletingDtor(1);
    // Field objects that start in behaviour state 6.
    for (int32_t code : {0x101, 0x104, 0x107, 0x109, 0x10A}) {
        CCharMgr* o = CreateCharObject(code);
        EXPECT_EQ(o->aiState, 6) << std::hex << code;
        o->DeletingDtor(1);
    }
}

// The pool holds 512 characters. The next request returns null and raises one alert, so a caller
// has to test the result.
TEST_F(Factory, FullArrangePoolGivesNull) {
    plat::AlertSink alerts;
    std::vector<CCharMgr*> made;
    for (int i = 0; i < 512; ++i) made.push_back(CreateCharObject(0x100010));
    EXPECT_EQ(ArrangePool::Count(), 512);
    EXPECT_EQ(CreateCharObject(3), nullptr);
    EXPECT_EQ(alerts.Count(), 1u);
}

// A monster as a spawn leaves it: the fields a template keeps.
CCharMgr* Spawned(int32_t code, float maxHp) {
    CCharMgr* c = CreateCharObject(code);
    c->typeCode = code;
    c->kind = 4;
    c->maxHp = c->hp = maxHp;
    c->attack = 12, c->defense = 7, c->experience = 30, c->gold = 5;
    c->maxSpeed = 0.3f;
    c->sizeClass = 2;
    c->level = 17;
    c->dropTable[0] = 651, c->dropTable[1] = 250;
    c->chasePatience = 40;
    c->sabWord0 = -1;
    // The low byte read as signed gives 0xFE = -2; the upper byte 0x01 plays no part in the move
    // order.
    c->sabWord2 = 0x1FE;  // low byte 0xFE: default move order -2
    std::snprintf(c->modelKey, sizeof c->modelKey, "e0103");
    std::snprintf(c->displayName, sizeof c->displayName, "Slime");
    std::snprintf(c->deathEffectNodeName, sizeof c->deathEffectNodeName, "Null_dead");
    return c;
}

TEST_F(Factory, TemplatesCopyIntoLaterCharactersAndCountReferences) {
    CCharMgr* first = Spawned(0x10000C, 80.0f);
    first->hp = 3.0f;  // a wounded first monster: the copy starts whole
    CharTemplate* t = RegisterCharTemplate("slime", 0x10000C, first);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->references, 1);
    EXPECT_STREQ(t->modelKey, "e0103");

    CCharMgr* second = CreateCharFromTemplate("SLIME");  // any case
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(typeid(*second), typeid(CMonsE0103));
    EXPECT_EQ(t->references, 2);
    EXPECT_EQ(second->typeCode, 0x10000C);
    EXPECT_FLOAT_EQ(second->maxHp, 80.0f);
    // Hit points come from maxHp, not from the 3 that the first monster had left.
    EXPECT_FLOAT_EQ(second->hp, 80.0f);
    // The template's speed reaches the copy as its base speed, taken from the maxSpeed of 0.3 set
    // in Spawned.
    EXPECT_FLOAT_EQ(second->baseMaxSpeed, 0.3f);
    EXPECT_EQ(second->sizeClass, 2);
    EXPECT_EQ(second->level, 17);
    EXPECT_EQ(second->dropTable[1], 250);
    EXPECT_EQ(second->chasePatience, 40);
    EXPECT_EQ(second->defaultMoveOrder, -2);
    EXPECT_STREQ(second->displayName, "Slime");
    EXPECT_STREQ(second->deathEffectNodeName, "Null_dead");

    EXPECT_EQ(CreateCharFromTemplate("bat"), nullptr);
    // A failed look-up leaves the reference count alone.
    EXPECT_EQ(t->references, 2);
}

// Two templates share one code here, so the tests can tell which is used: copying and finding by
// type both take the one registered first, with 10 hit points rather than 20.
TEST_F(Factory, TheFrontTemplateIsCopiedAndTheLastReleasedFirst) {
    RegisterCharTemplate("a", 0x100020, Spawned(0x100020, 10.0f));
    RegisterCharTemplate("b", 0x100020, Spawned(0x100020, 20.0f));
    CCharMgr* c = CreateCharObject(0x100020);
    CopyTemplateData(0x100020, c);
    EXPECT_FLOAT_EQ(c->maxHp, 10.0f);
    EXPECT_EQ(FindCharTemplateByType(0x100020), CharTemplateAt(0));
    CCharMgr* untouched = CreateCharObject(0x100020);
    CopyTemplateData(0x100999, untouched);  // no template: nothing copied
    EXPECT_EQ(untouched->typeCode, -1);

    CharTemplateAt(0)->references = 3;
    // One call handles both templates of the code: a drops from 3 references to 2, and b drops
    // from 1 to 0 and is freed. The result is 2 when a template was freed, 1 when references
    // merely went down and 0 when the code has no template.
    EXPECT_EQ(ReleaseCharTemplates(0x100020, 0), 2) << "b had one reference and goes";
    ASSERT_EQ(CharTemplateCount(), 1);
    EXPECT_EQ(CharTemplateAt(0)->references, 2);
    EXPECT_EQ(ReleaseCharTemplates(0x100020, 0), 1);
    EXPECT_EQ(CharTemplateAt(0)->references, 1);
    EXPECT_EQ(ReleaseCharTemplates(0x555, 0), 0);
    // Template a has one reference left at this point, so it is freed and the result is 2 again.
    EXPECT_EQ(ReleaseCharTemplates(0x100020, 1), 2);
    EXPECT_EQ(CharTemplateCount(), 0);
}

// Code 3 stays although no such character lives, because it is one of the first six party codes.
// Code 7 lies outside them and has no live character, so it goes together with 0x100010.
TEST_F(Factory, UnusedSweepKeepsTheFirstSixPartyCodesAndLiveCodes) {
    for (int32_t code : {3, 7, 0x100010, 0x100012}) RegisterCharTemplate("t", code, Spawned(code, 1.0f));
    // Only 0x100012 lives on the map (the spawned characters have kind 4).
    DeleteAllArranges();
    Spawned(0x100012, 1.0f);
    ReleaseUnusedCharTemplates();
    ASSERT_EQ(CharTemplateCount(), 2);
    EXPECT_EQ(CharTemplateAt(0)->typeCode, 3);
    EXPECT_EQ(CharTemplateAt(1)->typeCode, 0x100012);
    ReleaseAllCharTemplates();
    EXPECT_EQ(CharTemplateCount(), 0);
}

// More than 128 codes in use must not free a template still used.
TEST_F(Factory, UnusedSweepCountsEveryLiveCode) {
    // The class comes from a valid monster code, 0x100001 to 0x1000BE, and the type code is then
    // overwritten so that all 200 characters carry different codes, 0x200000 to 0x2000C7.
    for (int i = 0; i < 200; ++i) Spawned(0x100001 + (i % 190), 1.0f)->typeCode = 0x200000 + i;
    // Index 199 is the last one spawned, so a sweep that gathered fewer than 200 codes would miss
    // it and free its template.
    CCharMgr* last = ToCharMgr(ArrangePool::At(199));
    RegisterCharTemplate("late", last->typeCode, last);
    ReleaseUnusedCharTemplates();
    EXPECT_EQ(CharTemplateCount(), 1) << "the template of the 200th live code stays";
}

// Registering the same name and code again makes a new entry each time, which is how one character
// fills all 128 places. The next try returns null with one alert, and the character keeps its data
// and its pool place.
TEST_F(Factory, FullTemplatePoolFailsTheRegistrationAndKeepsTheCharacter) {
    plat::AlertSink alerts;
    CCharMgr* c = Spawned(0x100010, 5.0f);
    for (int i = 0; i < 128; ++i) ASSERT_NE(RegisterCharTemplate("m", 0x100010, c), nullptr);
    EXPECT_EQ(RegisterCharTemplate("m", 0x100010, c), nullptr);
    EXPECT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(CharTemplateCount(), 128);
    EXPECT_FLOAT_EQ(c->maxHp, 5.0f);
    EXPECT_EQ(ArrangePool::IndexOf(c), 0);
}

TEST_F(Factory, LongNamesAreCutAndFoundAgain) {
    CCharMgr* c = Spawned(0x100010, 5.0f);
    std::snprintf(c->modelKey, sizeof c->modelKey, "averyverylongmodelkey");
    std::snprintf(c->displayName, sizeof c->displayName, "A display name of 23 ch");
    CharTemplate* t = RegisterCharTemplate("GreatDragonLord", 0x100010, c);
    ASSERT_NE(t, nullptr);
    // Name and model key are cut to nine characters, while the 23 characters of the display name
    // fit whole.
    EXPECT_STREQ(t->name, "GreatDrag");
    EXPECT_STREQ(t->modelKey, "averyvery");
    EXPECT_EQ(std::strlen(t->displayName), 23u);
    EXPECT_NE(CreateCharFromTemplate("greatdragonlord"), nullptr) << "the same cut key finds the template";
    EXPECT_EQ(CharTemplateCount(), 1);
}

}  // namespace
