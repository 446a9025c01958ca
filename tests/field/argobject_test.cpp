// Arranged objects: the factories, the character-line and common set-ups,
// own-script binding, touch numbering and names, party placement, and event
// nodes following a node of the scene.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../motion/runner_support.h"
#include "actor/chartemplate.h"
#include "actor/monster/monster.h"
#include "actor/player.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/map/argobject.h"
#include "field/map/evnode.h"
#include "field/map/fieldobj.h"
#include "field/map/placement.h"
#include "fixtures/placement_writer.h"
#include "fixtures/scp_writer.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvm.h"

namespace {

using motiontest::Anime;
using motiontest::Clip;

class ArgObject : public motiontest::RunnerTest {
protected:
    void TearDown() override {
        DeleteAllArranges();
        ReleaseAllCharTemplates();
        motiontest::RunnerTest::TearDown();
    }

    // A template character of the type code under name.
    void Template(const char* name, int32_t typeCode) {
        CCharMgr* source = CreateCharObject(typeCode);
        ASSERT_NE(source, nullptr);
        source->typeCode = typeCode;
        ASSERT_NE(RegisterCharTemplate(name, typeCode, source), nullptr);
    }

    // A status-table monster of that id.
    void MonsterRow(const char* id, int32_t code) {
        StatusRow r{};
        std::snprintf(r.chrIdText, sizeof r.chrIdText, "%s", id);
        r.chrId = code;
        game.tables.status.push_back(r);
    }

    // A set with a run, a wait and a damage animation, but no rotations and
    // no directed damage.
    int PlainSet() {
        return BuildSet({{"a", 0, 10}}, {{"ANI_RUN", "Wait(1)"}, {"ANI_WAIT", "Wait(1)"}, {"ANI_DAMAGE", "Wait(1)"}});
    }
};

// "----..." makes a plain character, names go to the template table in any
// case, then to the monster table; the caller's text is left alone.
TEST_F(ArgObject, FactoryByClassTemplateOrMonsterName) {
    Template("tbox", 0x100200);
    MonsterRow("e_slime", 0x100001);
    struct Case {
        const char* name;
        bool made;
        int32_t typeCode;
    };
    const Case cases[] = {{"----", true, -1},          {"----anything", true, -1}, {"TBOX", true, 0x100200},
                          {"tbox", true, 0x100200},    {"E_SLIME", true, 0x100001}, {"nobody", false, 0},
                          {"---x", false, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        char text[32];
        std::snprintf(text, sizeof text, "%s", k.name);
        CCharMgr* c = MakeArgObject(text);
        EXPECT_STREQ(text, k.name);
        ASSERT_EQ(c != nullptr, k.made);
        if (c) {
            EXPECT_EQ(c->typeCode, k.typeCode);
        }
    }
    EXPECT_EQ(MakeArgObject(nullptr), nullptr);
}

// A monster's drop on defeat comes from its row whether it is the first of
// its type on the map (made from the monster table) or a later one (made
// from the template the first registered).
TEST_F(ArgObject, LaterMonstersOfATypeKeepTheirDefeatDrops) {
    MonsterRow("e_slime", 0x100001);
    game.tables.status.back().item = 6;
    game.tables.status.back().itemRate = 50;
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        char text[] = "e_slime";
        auto* m = dynamic_cast<CMonster*>(MakeArgObject(text));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->defeatDrops[0].item, 6);
        EXPECT_EQ(m->defeatDrops[0].chance, 50);
    }
}

// Every trigger-volume code gives a volume until the pool is full.
TEST_F(ArgObject, EventAreaForEveryCode) {
    for (int32_t code : {0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x7, 0}) {
        CEventChrMgr* v = CreateEventArea(code);
        ASSERT_NE(v, nullptr) << code;
        EXPECT_EQ(ArrangePool::IndexOf(v), ArrangePool::Count() - 1);
    }
    plat::AlertSink full;
    while (new CCharMgr) {
    }
    EXPECT_EQ(CreateEventArea(0x100), nullptr);
}

// Monster lines: the HP scaled by difficulty and never below 1, HP full,
// the shadow kept, and the random size only for plain small monsters
// (0.3 larger at night).
TEST_F(ArgObject, MonsterLineHpAndSize) {
    struct Case {
        const char* what;
        float maxHp;
        uint32_t modeFlags;
        const char* eventLabel;
        int16_t sizeClass;
        float hour;
        float wantHp;
        float sizeLow, sizeHigh;
    };
    const Case cases[] = {
        {"HP 0.6 raised to 1", 0.6f, 0, "--------", 1, 12.0f, 1.0f, 0.75f, 1.25f},
        {"hardest scales HP", 100.0f, 2, "", 1, 12.0f, 110.0f, 0.75f, 1.25f},
        {"easiest scales HP", 100.0f, 4, "", 0, 12.0f, 80.0f, 0.75f, 1.25f},
        {"night makes it larger", 10.0f, 0, "-", 1, 20.0f, 10.0f, 1.05f, 1.55f},
        {"large keeps its size", 10.0f, 0, "--------", 2, 12.0f, 10.0f, 1.0f, 1.0f},
        {"event monster keeps its size", 10.0f, 0, "boss:beaten", 1, 12.0f, 10.0f, 1.0f, 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GameFlagWrite(404, static_cast<int32_t>(k.modeFlags));
        gm.hour = k.hour;
        CCharMgr* c = new CCharMgr;
        ASSERT_NE(c, nullptr);
        c->maxHp = k.maxHp;
        c->hp = 0.25f;
        c->shadowSize = 1.5f;
        c->sizeClass = k.sizeClass;
        c->SetEventLabel(k.eventLabel);
        SetupArgCharacterLine(c, kArgKindMonster);
        EXPECT_FLOAT_EQ(c->maxHp, k.wantHp);
        EXPECT_FLOAT_EQ(c->hp, k.wantHp);
        EXPECT_FLOAT_EQ(c->savedShadowSize, 1.5f);
        EXPECT_GE(c->scaleXY, k.sizeLow);
        EXPECT_LE(c->scaleXY, k.sizeHigh);
        EXPECT_FLOAT_EQ(c->scaleZ, c->scaleXY);
    }
    // Other character lines leave HP and size alone.
    GameFlagWrite(404, 2);
    CCharMgr* npc = new CCharMgr;
    npc->maxHp = npc->hp = 0.5f;
    SetupArgCharacterLine(npc, kArgKindNpc);
    EXPECT_FLOAT_EQ(npc->maxHp, 0.5f);
    EXPECT_FLOAT_EQ(npc->scaleXY, 1.0f);
    EXPECT_FLOAT_EQ(npc->savedShadowSize, 0.0f);
}

// Random sizes spread over the whole range.
TEST_F(ArgObject, RandomSizeSpreads) {
    float low = 10.0f, high = 0.0f;
    for (int i = 0; i < 200; ++i) {
        CCharMgr c;
        c.maxHp = 5.0f;
        SetupArgCharacterLine(&c, kArgKindMonster);
        low = std::min(low, c.scaleXY), high = std::max(high, c.scaleXY);
    }
    EXPECT_LT(low, 0.8f);
    EXPECT_GT(high, 1.2f);
}

// The common set-up: the wait animation started by the line, the motion
// cache with its fallbacks, the stored kind, the type-23 value, colours.
TEST_F(ArgObject, CommonSetupFillsCacheKindAndColours) {
    const int set = PlainSet();
    CCharMgr* c = Character(set, false, 0x8);
    c->tintBase = Vector4(0.2f, 0.3f, 0.4f, 0.5f);
    c->thirdColor = Vector4(0.1f, 0.1f, 0.1f, 0.1f);
    const uint8_t attrs[12] = {5, 9, 23, 40, 23, 41};
    std::memcpy(c->attributes, attrs, sizeof attrs);
    SetupArgCharacterLine(c, kArgKindObject);
    EXPECT_EQ(c->GetAnime(0), Lib().FindAnime(set, "ANI_WAIT"));
    SetupArgCharacter(c, 0x48);

    const int run = Lib().FindAnime(set, "ANI_RUN"), damage = Lib().FindAnime(set, "ANI_DAMAGE");
    ASSERT_GE(run, 0);
    EXPECT_EQ(c->aniRotateL, run);  // an object set without rotations turns with the run
    EXPECT_EQ(c->aniRotateR, run);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c->aniDamage[i], damage) << i;
    EXPECT_EQ(c->aniKnockdown[0], -1);
    EXPECT_EQ(c->kind, 0x48);
    EXPECT_EQ(c->attr23Value, 40);  // the first type-23 pair
    EXPECT_EQ(c->tintBase.x, 1.0f);
    EXPECT_EQ(c->tintBase.w, 1.0f);
    EXPECT_EQ(c->thirdColor.x, 0.0f);
    EXPECT_EQ(c->ownScriptKey, -1);

    // Without a type-23 pair the value stays; the party kind skips it.
    CCharMgr* p = Character(set, false, 1);
    p->attr23Value = 7;
    p->attributes[0] = 23, p->attributes[1] = 3;
    SetupArgCharacter(p, 1);
    EXPECT_EQ(p->attr23Value, 7);
}

// Placement: home position from the position set, both facings in radians.
TEST_F(ArgObject, PlacementSetsHomeAndFacing) {
    CCharMgr* c = new CCharMgr;
    SetArgPlacement(c, 3.0f, -4.0f, 5.0f, 90.0f);
    EXPECT_FLOAT_EQ(c->Position().x, 3.0f);
    EXPECT_FLOAT_EQ(c->homePos.y, -4.0f);
    EXPECT_FLOAT_EQ(c->homePos.z, 5.0f);
    EXPECT_NEAR(c->facing, 1.5707964f, 1e-5f);
    EXPECT_FLOAT_EQ(c->targetFacing, c->facing);
}

class ObjectScript : public ArgObject {
protected:
    void SetUp() override {
        ArgObject::SetUp();
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(fixtures::AssembleScp("function idle\n End\nfunction walk\n End\n", file, error)) << error;
        script = LoadScriptFromMemory("behave", file.data(), file.size());
        ASSERT_GT(script, 0);
    }
    void TearDown() override {
        ReleaseScript(script);
        ArgObject::TearDown();
    }
    int32_t script = -1;
};

// The label names the script before the colon and the function after it.
TEST_F(ObjectScript, LabelsBindOrLeaveNothing) {
    struct Case {
        const char* label;
        int result;
        bool bound;
        int references;  // of the loaded script afterwards
    };
    const Case cases[] = {{"behave:walk", 1, true, 2},
                          {"--------", -1, false, 1},
                          {"", -1, false, 1},
                          {"behave:run", 0, false, 1},
                          {"absent:walk", 1, false, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        CCharMgr* c = new CCharMgr;
        c->SetScriptLabel(k.label);
        EXPECT_EQ(BindObjectScript(c), k.result);
        EXPECT_EQ(ScriptReferences(script), k.references);
        if (k.bound) {
            EXPECT_EQ(c->ownScriptKey, script);
            EXPECT_EQ(c->ownScriptPos, 1);
            ASSERT_NE(c->ownScriptMem, nullptr);
            EXPECT_STREQ(c->ownScriptMem->name, "walk");
            EXPECT_EQ(c->ownScriptCursor, c->ownScriptMem->code);
        } else {
            EXPECT_EQ(c->ownScriptMem, nullptr);
            if (k.result == 1)
                EXPECT_LT(c->ownScriptKey, 0);  // the missing script's id is kept
            else
                EXPECT_EQ(c->ownScriptKey, -1);
        }
        delete c;
        EXPECT_EQ(ScriptReferences(script), 1);
    }
}

// The common end: field 0 is the placed name, field 1 the name searches
// find; every object takes a number, only characters a touch region and a
// place in the searches by name.
TEST_F(ArgObject, TouchNumbersAndNames) {
    int32_t counter = 1;
    CCharMgr* first = new CCharMgr;
    FinishArgObject(first, "chest01", "Old chest", 0x18, counter);
    CEventChrMgr* volume = CreateEventArea(0x100);
    FinishArgObject(volume, "ev01", "Gate", 0x100, counter);
    CCharMgr* npc = new CCharMgr;
    const std::string longName(40, 'n');
    FinishArgObject(npc, longName.c_str(), longName.c_str(), 0x2, counter);
    EXPECT_EQ(counter, 4);

    EXPECT_EQ(first->arrangeId, 1);
    EXPECT_STREQ(first->placeName, "chest01");
    EXPECT_STREQ(first->name, "Old chest");
    EXPECT_EQ(first->kind, 0x18);
    const TouchRegion* r = touch.FindRegion(2001);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->dragGroup, -999);
    EXPECT_EQ(r->active, 0);
    EXPECT_EQ(r->shape, 0);
    EXPECT_EQ(r->geometry[0], -100.0f);
    EXPECT_EQ(r->geometry[3], -100.0f);
    EXPECT_EQ(r->gestures, 8);

    EXPECT_EQ(volume->arrangeId, 2);  // a volume uses up a number
    EXPECT_EQ(touch.FindRegion(2002), nullptr);
    EXPECT_STREQ(volume->name, "Gate");
    EXPECT_EQ(npc->arrangeId, 3);
    EXPECT_NE(touch.FindRegion(2003), nullptr);
    EXPECT_EQ(std::strlen(npc->placeName), 31u);
    EXPECT_EQ(std::strlen(npc->name), 31u);

    // Found by the name it was placed under, not by its second name; a
    // trigger volume is not found at all.
    EXPECT_EQ(game.FindObjectByName("chest01", nullptr, 0), first);
    EXPECT_EQ(game.FindObjectByName("Old chest", nullptr, 0), nullptr);
    EXPECT_EQ(game.FindObjectByName("ev01", nullptr, 0), nullptr);

    // The object takes its region with it.
    delete first;
    EXPECT_EQ(touch.FindRegion(2001), nullptr);
}

class PartyPlace : public ArgObject {
protected:
    PartyEntry& Entry(int i, const char* name, const char* charName, const char* className) {
        PartyEntry& e = game.tables.party[i];
        e = PartyEntry{};
        std::snprintf(e.name, sizeof e.name, "%s", name);
        std::snprintf(e.charName, sizeof e.charName, "%s", charName);
        std::memcpy(e.className, className, std::min(std::strlen(className), sizeof e.className));
        return e;
    }
};

// A new member: made from its class, named from the entry, labels cleared,
// its data record and stored level bound; an entry without a class gives
// nothing; a reused actor keeps its labels.
TEST_F(PartyPlace, NewAndReusedMembers) {
    Template("pc02", 2);
    gm.storedStatus[1].level = 12;
    PartyEntry& e = Entry(1, "ALICE", "Alice", "PC02");
    plat::AlertSink quiet;  // no face picture in this data
    CCharMgr* c = PlacePartyMember(&e, 0);
    ASSERT_NE(c, nullptr);
    auto* p = dynamic_cast<CPlayer*>(c);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(c->kind, 1);
    EXPECT_STREQ(c->placeName, "ALICE");
    EXPECT_STREQ(c->name, "Alice");
    EXPECT_STREQ(c->scriptLabel, "--------");
    EXPECT_STREQ(c->eventLabel, "--------");
    EXPECT_STREQ(c->talkLabel, "--------");
    EXPECT_EQ(c->tintBase.y, 1.0f);
    EXPECT_EQ(p->charData, &gm.charData[1]);
    EXPECT_EQ(c->level, 12);
    EXPECT_EQ(gm.storedStatus[1].level, 12);
    EXPECT_LT(c->faceTexture, 0);

    // The entry's actor is set up again in place; its labels stay.
    e.actor = c;
    c->SetTalkLabel("talk:alice");
    c->modelRoot = NewObj("root");
    c->boostValue = 0.5f;
    EXPECT_EQ(PlacePartyMember(&e, 1), c);
    EXPECT_STREQ(c->talkLabel, "talk:alice");
    EXPECT_EQ(c->boostValue, 0.0f) << "the slow motion's boost starts anew";
    EXPECT_EQ(c->onGround, 1);
    EXPECT_EQ(c->airborne, 0);

    PartyEntry& none = Entry(3, "NOBODY", "Nobody", "");
    EXPECT_EQ(PlacePartyMember(&none, 0), nullptr);
    EXPECT_EQ(PlacePartyMember(nullptr, 0), nullptr);
    // Reuse without an actor places nobody.
    PartyEntry& empty = Entry(4, "CARL", "Carl", "pc02");
    EXPECT_EQ(PlacePartyMember(&empty, 1), nullptr);
}

class EvNode : public ArgObject {
protected:
    void SetUp() override {
        ArgObject::SetUp();
        const EvBoxRecord boxes[2] = {fixtures::MakeBox("door", "", 2, 0, 7.0f, 8.0f, 9.0f, 1.0f, 1.0f, 2.0f),
                                      fixtures::MakeBox("lift", "", 2, 0, 7.0f, 8.0f, 9.0f, 1.0f, 1.0f, 2.0f)};
        ASSERT_EQ(gm.evBox.Assign(boxes, 2), 1);
        root = NewObj("map");
        node = root->AddChild("Null_lift", -1);
        Place(node, 1.0f, 2.0f, 3.0f);
        models[0] = root;
        scene.models = models;
        scene.modelCount = 1;
    }
    void TearDown() override {
        gm.evBox.Clear();
        gm.mapScene = nullptr;
        root->Release(true);
        delete root;
        ArgObject::TearDown();
    }
    static void Place(CObj* n, float x, float y, float z) { n->m_world.TranslationRow() = Vector4(x, y, z, 1.0f); }
    const float* Lift() { return gm.evBox.GetBox(1)->pos; }
    const float* Door() { return gm.evBox.GetBox(0)->pos; }

    CObj* root = nullptr;
    CObj* node = nullptr;
    CObj* models[1] = {};
    MapScene scene;
};

// The box takes the node's translation at once and at every update; the
// node's turn does not move it off the translation.
TEST_F(EvNode, BoxFollowsMovingNode) {
    gm.mapScene = &scene;
    CEvNode* ev = CreateEvNode("Null_lift", "lift");
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->modelNode, node);
    EXPECT_EQ(ev->eventBox, gm.evBox.GetBox(1));
    EXPECT_FLOAT_EQ(Lift()[0], 1.0f);
    EXPECT_FLOAT_EQ(Lift()[2], 3.0f);
    node->m_world = MatrixRotationZ(1.0f);
    Place(node, -4.0f, 5.5f, 12.0f);
    EXPECT_EQ(ev->Update(0, 0, 0), 0);
    EXPECT_FLOAT_EQ(Lift()[0], -4.0f);
    EXPECT_FLOAT_EQ(Lift()[1], 5.5f);
    EXPECT_FLOAT_EQ(Lift()[2], 12.0f);
    EXPECT_FLOAT_EQ(Door()[0], 7.0f);  // the other box stays

    int32_t counter = 5;
    FinishArgObject(ev, "evn", "lift node", kArgKindEventNode, counter);
    EXPECT_EQ(ev->arrangeId, 5);
    EXPECT_EQ(touch.FindRegion(2005), nullptr);
    EXPECT_EQ(game.FindObjectByName("lift node", nullptr, 0), nullptr);
}

// A missing node or box, or no scene yet, leaves every box where it was.
TEST_F(EvNode, MissingPartsMoveNothing) {
    struct Case {
        const char* what;
        bool scene;
        const char* node;
        const char* box;
    };
    const Case cases[] = {{"no scene", false, "Null_lift", "lift"},
                          {"no node", true, "Null_gone", "lift"},
                          {"no box", true, "Null_lift", "gone"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        gm.mapScene = k.scene ? &scene : nullptr;
        CEvNode* ev = CreateEvNode(k.node, k.box);
        ASSERT_NE(ev, nullptr);
        EXPECT_EQ(ev->AttachToModelNode(k.node, k.box), 0);
        gm.mapScene = &scene;
        Place(node, 50.0f, 50.0f, 50.0f);
        ev->Update(0, 0, 0);
        EXPECT_FLOAT_EQ(Lift()[0], 7.0f);
        EXPECT_FLOAT_EQ(Lift()[2], 9.0f);
        Place(node, 1.0f, 2.0f, 3.0f);
    }
}

}  // namespace

namespace {

// The update pass moves the box on a worker while the leader's trigger
// checks read the table on another.
class EvNodeThreads : public EvNode {};

TEST_F(EvNodeThreads, BoxMovesWhileTriggersRead) {
    gm.mapScene = &scene;
    CEvNode* ev = CreateEvNode("Null_lift", "lift");
    ASSERT_NE(ev, nullptr);
    Place(node, 0.0f, 0.0f, 0.0f);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            ArrangePassLock lock(*ev);
            ev->Update(0, 0, 0);
        }
        done = true;
    });
    while (!done) {
        EvBoxRecord copy;
        ASSERT_TRUE(gm.evBox.CopyBox(1, &copy));
        gm.evBox.FindEntered(0.0f, 0.0f, 0.5f, 0.0f, 0, 1);
    }
    worker.join();
    EXPECT_FLOAT_EQ(Lift()[0], 0.0f);
    EXPECT_EQ(gm.evBox.FindEntered(0.0f, 0.0f, 0.5f, 0.0f, 0, 1), 1);
}

}  // namespace
