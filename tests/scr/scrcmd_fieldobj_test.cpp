// The field object, event area and harvesting commands on the frame-stepping
// harness: the nearest-body and nearest-point harvests, event marks, the
// gauge start, scripted damage through the stop flag, and the commands that
// reach doors, levers, memory points and trigger volumes by name.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../actor/actor_support.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/groupobjects.h"
#include "field/objects/eventchrmgr.h"
#include "field/objects/hagitoriobj.h"
#include "field/objects/lever.h"
#include "field/objects/memorypt.h"
#include "field/objects/objdoor.h"
#include "field/partydata.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr_support.h"

// Runs script commands end to end against real field objects. A test places objects by name, hands
// command lines to Run, which assembles them into a "main" and steps it to its end, and then
// checks object fields, game flags and logged calls. The rare rate test is the exception and calls
// ScrHarvestRareRate directly. Item gifts and sounds go to field.log, balloons to balloons.log and
// character calls to log. These logs add up over several Run calls in a test, so a count covers
// everything since the last Clear.
int ScrHarvestRareRate(int rate, int bonus);

namespace {

using namespace actortest;
using scrtest::FrameRunner;

// Answers the engine's questions about items and party places, and logs gifts and sounds so that a
// test can count them.
class HarvestField : public RecordingGameMain {
public:
    int AddItem(int id) override {
        log.Add(Fmt("AddItem %g", id));
        return 1;
    }
    // The height is left out of the entry: "SE 10 2 1" is sound 10 at x 2, y 1.
    void PlaySE3DAt(int id, const Vector4& p) override { log.Add(Fmt("SE %g %g %g", id, p.x, p.y)); }
    // Item 7 alone has a row. The rare item 8 gets nullptr, yet its gift is still logged through
    // AddItem. The row is a member, so the returned pointer stays good while the fixture lives.
    const void* GetItemData(int id) override {
        if (id != kKnownItem) return nullptr;
        row.icon = 12;
        row.name = "Herb";
        return &row;
    }
    // The actor stored in member counts as party slot 0, which makes charData[0] the record its
    // harvest bonus is read from.
    int GetPartyIndexOfActor(CCharMgr* actor) override { return actor == member ? 0 : -1; }

    static constexpr int kKnownItem = 7;
    ItemData row{};
    CCharMgr* member = nullptr;
};

class BalloonUi : public RecordingFieldUi {
public:
    // Writes "-" for a missing actor, and adds " rare" when the kind is 4 and a rare text was
    // passed.
    int AttachBalloon(int kind, CCharMgr* actor, const char* text, const char* rare, const char*, int) override {
        log.Add(std::string("balloon ") + (actor ? actor->placeName : "-") + " " + text +
                (kind == 4 && rare ? " rare" : ""));
        return 1;
    }
};

class ScrFieldObjTest : public ActorTest {
protected:
    void SetUp() override {
        // The base set-up comes first, so that the field and balloon doubles installed below are
        // the ones in force during the test.
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetFieldUiServices(&balloons);
        SetGameServices(nullptr);  // names resolve through the game's arrange pool
        GameFlagsClear();
        // The stop flags also live in game.fieldFlags; TearDown clears both places.
        GameFieldFlags().store(0);
        fixtures::SetUpScriptEngine();
        // A fixed seed makes the harvest draws the same on each run.
        plat::SeedRand(1);
    }
    void TearDown() override {
        fixtures::TearDownScriptEngine();
        // Done while log still exists, because the placed characters hold a pointer to it.
        DeleteAllArranges();
        game.leader = nullptr;
        game.fieldFlags = 0;
        GameFieldFlags().store(0);
        GameFlagsClear();
        ActorTest::TearDown();
    }

    // A placed character of the kind at (x, y, z).
    RecordingChar* Place(const char* name, int kindValue, float x, float y, float z = 0.0f) {
        // The tests never delete the character themselves; DeleteAllArranges clears it away.
        auto* c = new RecordingChar(&log, kindValue);
        Named(c, name);
        c->registered = 1;
        c->hp = c->maxHp = 10.0f;
        c->worldMatrix.SetTranslation(Vector4(x, y, z, 0.0f));
        return c;
    }
    // A defeated monster that gives the normal item for sure.
    RecordingChar* Body(const char* name, float x, float y, float z = 0.0f) {
        RecordingChar* m = Place(name, 4, x, y, z);
        m->hp = 0.0f;
        m->harvest.count = 1;
        // A small start value, so that a harvested body, whose timer becomes 9999, can be told
        // from one left alone.
        m->harvest.corpseTimer = 1.0f;
        m->harvest.normalItem = HarvestField::kKnownItem;
        m->harvest.normalChance = 1000;
        return m;
    }

    // Takes command lines with a leading space and adds the function head and the End. A failed
    // load is reported with EXPECT, since gtest's ASSERT macros need a function returning void. A
    // script that keeps waiting is given up after 20 frames, and the result is then 20.
    int Run(const std::string& lines, CCharMgr* self = nullptr) {
        const int32_t id = scrtest::LoadAssembled("fobj", "function main\n" + lines + "\n End\n");
        EXPECT_GT(id, 0);
        FrameRunner r;
        EXPECT_TRUE(r.Start(id, "main", self));
        const int frames = r.RunToEnd(20);
        ReleaseScript(id);
        return frames;
    }
    // Counts entries equal to the whole text; an entry that merely starts with it does not count.
    size_t Logged(const CallLog& l, const std::string& call) const {
        size_t n = 0;
        for (const std::string& c : l.Calls()) n += c == call;
        return n;
    }

    HarvestField field;
    BalloonUi balloons;
    CallLog log;
    plat::AlertSink alerts;
};

TEST_F(ScrFieldObjTest, HagitoriTakesTheNearestBodyOnTheGroundPlaneAndTheEarlierOnATie) {
    struct Case {
        const char* what;
        Vector4 a, b;        // the two bodies, a placed first
        const char* winner;  // nullptr: none harvested
    };
    // The limit applies to the squared distance: 316.3 squared is about 100,046 and out, 316.2
    // squared about 99,982 and in. In the height case a full distance would give 6,401 against 4
    // and let b win; on the ground plane it is 1 against 4.
    const Case cases[] = {
        {"tie", Vector4(3, 0, 0), Vector4(0, 3, 0), "a"},
        {"height ignored", Vector4(1, 0, 80), Vector4(2, 0, 0), "a"},
        {"later nearer", Vector4(5, 0, 0), Vector4(0, 2, 0), "b"},
        {"at 99,999 or beyond", Vector4(316.3f, 0, 0), Vector4(0, 317, 0), nullptr},
        {"just inside", Vector4(316.3f, 0, 0), Vector4(0, 316.2f, 0), "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingChar* hero = Place("hero", 2, 0, 0);
        // The order matters: on a tie the body placed first wins, so a must be created before b.
        RecordingChar* a = Body("a", c.a.x, c.a.y, c.a.z);
        RecordingChar* b = Body("b", c.b.x, c.b.y, c.b.z);
        field.log.Clear();
        Run(" Hagitori", hero);
        const RecordingChar* won = c.winner ? (c.winner[0] == 'a' ? a : b) : nullptr;
        for (RecordingChar* m : {a, b}) {
            EXPECT_EQ(m->harvest.count, m == won ? 0 : 1) << m->placeName;
            EXPECT_EQ(m->harvest.corpseTimer, m == won ? 9999.0f : 1.0f) << m->placeName;
        }
        EXPECT_EQ(Logged(field.log, "AddItem 7"), won ? 1u : 0u);
        // Bodies left over from this case would compete in the next one.
        DeleteAllArranges();
    }
}

TEST_F(ScrFieldObjTest, HagitoriSpendsABodyOfCountOneEvenWhenTheDrawGivesNothing) {
    RecordingChar* hero = Place("hero", 2, 0, 0);
    // Ten steps of 0.01 give the limit of 0.1 checked below.
    hero->rSpd = 0.01f;
    hero->targetFacing = 0.0f;
    game.leader = hero;
    RecordingChar* m = Body("m", 0, 4);
    m->harvest.normalChance = 0;  // no item
    Run(" Hagitori", hero);
    EXPECT_EQ(m->harvest.count, 0);
    EXPECT_EQ(m->harvest.corpseTimer, 9999.0f);
    EXPECT_EQ(Logged(field.log, "AddItem 7"), 0u);
    // The turn toward the body is held to ten turn steps.
    EXPECT_NEAR(std::fabs(hero->targetFacing), 0.1f, 1e-5f);
    EXPECT_EQ(Logged(log, "SetAnimeByName hero ANI_HAGIHAGI -1 1"), 1u);

    // Spent: a second harvest finds no count and does nothing.
    log.Clear();
    // Timer and chance are put back to values that would allow a harvest, so the count of 0 is all
    // that can stop it.
    m->harvest.corpseTimer = 1.0f;
    m->harvest.normalChance = 1000;
    Run(" Hagitori", hero);
    EXPECT_EQ(Logged(field.log, "AddItem 7"), 0u);
    EXPECT_EQ(Logged(log, "SetAnimeByName hero ANI_HAGIHAGI -1 1"), 0u);
}

TEST_F(ScrFieldObjTest, HagitoriGivesTheItemWithItsBalloonOverTheLeaderAndTheSoundAtTheBody) {
    RecordingChar* hero = Place("hero", 2, 0, 0);
    game.leader = hero;
    Body("m", 2, 1);
    Run(" Hagitori");  // no self: the leader harvests
    EXPECT_EQ(Logged(field.log, "AddItem 7"), 1u);
    // The sound is placed at the body's (2, 1), while the balloon below hangs over the leader at
    // the origin. The 12 in its text is the icon of the item row.
    EXPECT_EQ(Logged(field.log, "SE 10 2 1"), 1u);
    EXPECT_EQ(Logged(balloons.log, "balloon hero #12IHerb"), 1u);
}

TEST_F(ScrFieldObjTest, HarvestRareRateTakesTheSmallerBonusAndReportsRatesAbove100) {
    struct Case {
        int rate, bonus, want;
    };
    // With a negative bonus the smaller value is the larger loss: 40 loses 8 and becomes 32, not
    // 34.
    const Case cases[] = {
        {40, 10, 46},               // min(8, 6)
        {40, -10, 32},              // min(-8, -6)
        {0, 50, 0},                 // no bonus on 0
        {90, 100, 100}, {3, 7, 3},  // both parts truncate to 0
    };
    for (const Case& c : cases) EXPECT_EQ(ScrHarvestRareRate(c.rate, c.bonus), c.want) << c.rate << " " << c.bonus;
    // Checked before the next call, so that the one alert counted below can only come from the
    // rate of 130, which is also cut to 100.
    EXPECT_TRUE(alerts.Messages().empty());
    EXPECT_EQ(ScrHarvestRareRate(130, 0), 100);
    ASSERT_EQ(alerts.Messages().size(), 1u);
    EXPECT_NE(alerts.Messages()[0].find("１００％超えてる"), std::string::npos);
}

TEST_F(ScrFieldObjTest, SetEventNPCFillsTheFirstFreeEntryAndMinusOneClearsThemAll) {
    RecordingChar* npc = Place("guide", 2, 0, 0);
    // Entry 0 is taken, so the command has to use entry 1 and leave this one as it is.
    npc->markRecords[0] = CharMarkRecord{5, 6, 1};
    Run(" SetEventNPC \"guide\", 0, 30, 2");
    // A show flag of 0 in the script is stored as -1, because 0 in this field marks a free entry.
    EXPECT_EQ(npc->markRecords[1].showFlag, -1);  // always shown...
    EXPECT_EQ(npc->markRecords[1].hideFlag, 30);  // ...until flag 30
    EXPECT_EQ(npc->markRecords[1].markKind, 2);
    EXPECT_EQ(npc->markRecords[0].showFlag, 5);

    // Hide flag and kind stay 0 here, and the entries still count as taken: showFlag alone
    // decides.
    for (int i = 2; i < 8; ++i) npc->markRecords[i] = CharMarkRecord{100 + i, 0, 0};
    Run(" SetEventNPC \"guide\", 40, 41, 3");  // full: nothing added
    for (int i = 0; i < 8; ++i) EXPECT_NE(npc->markRecords[i].showFlag, 40);

    Run(" SetEventNPC \"guide\", -1, 0, 0");
    for (const CharMarkRecord& m : npc->markRecords) EXPECT_EQ(m.showFlag, 0);
    Run(" SetEventNPC \"nobody\", 3, 4, 1");  // no such character: no effect
}

TEST_F(ScrFieldObjTest, EventAttackStartsTheGaugeWithModeFirstAndEventDamageLandsThroughTheStopFlag) {
    // The script gives the frames (120) before the mode (2). The start value follows from the
    // maximum: half of 40 is 20.
    Run(" EventAttack 120, 2, 15, 40, 25");
    const EventAttackGauge& g = field.eventAttackGauge;
    EXPECT_EQ(g.mode, 2);
    EXPECT_EQ(g.frames, 120);
    EXPECT_EQ(g.workSlot, 15);
    EXPECT_EQ(g.maximum, 40);
    EXPECT_EQ(g.decayPerMille, 25);
    EXPECT_FLOAT_EQ(g.value, 20.0f);  // mode 2 starts half full

    RecordingChar* npc = Place("post", 2, 1, 1);
    // Both copies of the stop flags are set, and both must read 0x11 again after the hit. The
    // damage still lands in between: 10 - 4 leaves 6.
    game.fieldFlags = 0x1 | 0x10;
    GameFieldFlags().store(0x1 | 0x10);
    Run(" EventDamage \"post\", 4");
    EXPECT_FLOAT_EQ(npc->hp, 6.0f);
    EXPECT_EQ(game.fieldFlags, 0x11u);  // held again afterwards
    EXPECT_EQ(GameFieldFlags().load(), 0x11u);
    game.fieldFlags = 0;
    GameFieldFlags().store(0);
    // With no stop held the command must not leave one behind. The amount may be a fraction: 6 -
    // 1.5 is 4.5.
    Run(" EventDamage \"post\", 1.5");
    EXPECT_FLOAT_EQ(npc->hp, 4.5f);
    EXPECT_EQ(game.fieldFlags, 0u);
}

// A harvest point of the sample's kind: normal item 7, rare item 8.
CHagitoriObj_BreakVer* HarvestPoint(const char* name, float x, float y, int rareRate, int flagIndex, int uses) {
    auto* p = new CHagitoriObj_BreakVer;
    std::snprintf(p->placeName, sizeof p->placeName, "%s", name);
    p->kind = 8;
    p->typeCode = 0x108;
    p->registered = 1;
    // Hit points above 0 are needed, since a point at 0 counts as broken.
    p->hp = p->maxHp = 1.0f;
    p->worldMatrix.SetTranslation(Vector4(x, y, 0.0f, 0.0f));
    p->normalItem = 7;
    p->rareItem = 8;
    p->rareRate = static_cast<uint8_t>(rareRate);
    p->flagIndex = flagIndex;
    // Used when flagIndex is -1. With a flag the count comes from the flag word, so the first
    // point of the next test gives its item although uses is 0 here.
    p->uses = static_cast<uint8_t>(uses);
    return p;
}

// A seed whose first draw mod 100 falls in [from, to).
uint32_t SeedDrawing(int from, int to) {
    // Tries seeds from 1 upward with no end, so the range must hold at least one value from 0 to
    // 99. The search leaves the generator one draw further on; callers must seed again with the
    // result.
    for (uint32_t seed = 1;; ++seed) {
        plat::SeedRand(seed);
        const int r = plat::Rand() % 100;
        if (r >= from && r < to) return seed;
    }
}

TEST_F(ScrFieldObjTest, Hagitori2SpendsAUseFromTheFlagWordOrTheOwnByteAndStopsAtNone) {
    RecordingChar* hero = Place("hero", 2, 0, 0);
    game.leader = hero;
    CHagitoriObj_BreakVer* flagged = HarvestPoint("rock", 2, 0, 0, 900, 0);
    // The low part counts uses and the high part must survive: 0x0502 becomes 0x0501.
    GameFlagWrite(900, 0x0502);  // two uses, regain part 5
    Run(" Hagitori2");
    EXPECT_EQ(GameFlagRead(900), 0x0501);
    EXPECT_EQ(Logged(field.log, "AddItem 7"), 1u);
    EXPECT_EQ(Logged(field.log, "SE 10 2 0"), 1u);
    EXPECT_EQ(Logged(balloons.log, "balloon hero #12IHerb"), 1u);
    // The word itself is not 0 here; the harvest must look at the low part alone to see that the
    // point is spent.
    GameFlagWrite(900, 0x0500);  // spent: nothing at all
    Run(" Hagitori2");
    EXPECT_EQ(GameFlagRead(900), 0x0500);
    EXPECT_EQ(Logged(field.log, "AddItem 7"), 1u);

    // Without a flag the point counts its own uses; a broken one (HP 0) is passed over.
    flagged->hp = 0.0f;
    // Farther away than the first point (30 against 2), so a harvest here proves that the broken
    // one was skipped.
    CHagitoriObj_BreakVer* own = HarvestPoint("rock2", 30, 0, 0, -1, 2);
    Run(" Hagitori2");
    EXPECT_EQ(own->uses, 1);
    EXPECT_EQ(Logged(field.log, "AddItem 7"), 2u);
    EXPECT_EQ(Logged(field.log, "SE 10 30 0"), 1u);
}

TEST_F(ScrFieldObjTest, Hagitori2RaisesTheRareRateByTheHarvestersBonus) {
    RecordingChar* hero = Place("hero", 1, 0, 0);
    game.leader = hero;
    // Makes the harvester party slot 0, whose parameters the loop below changes.
    field.member = hero;
    // Nine uses outlast the four harvests of this test.
    HarvestPoint("rock", 1, 1, 40, -1, 9);
    // A first draw of 40..45 is rare only with the bonus (40 -> 46).
    const uint32_t seed = SeedDrawing(40, 46);
    struct Case {
        int bonus;
        const char* item;
    };
    // The -10 case cannot show a lowered rate by itself, as a draw of 40 or more is already not
    // rare at 40. The run after the loop does that.
    for (const Case c : {Case{0, "AddItem 7"}, Case{10, "AddItem 8"}, Case{-10, "AddItem 7"}}) {
        field.charData[0].params.Set(kParamRareItem, c.bonus);
        field.log.Clear();
        plat::SeedRand(seed);
        Run(" Hagitori2");
        EXPECT_EQ(Logged(field.log, c.item), 1u) << c.bonus;
    }
    // -10 takes 40 to 32: a draw of 32..39 is no longer rare.
    field.charData[0].params.Set(kParamRareItem, -10);
    field.log.Clear();
    // SeedDrawing has used up the wanted draw, so its result is seeded again. Such a draw would be
    // rare at the plain rate of 40.
    plat::SeedRand(SeedDrawing(32, 40));
    Run(" Hagitori2");
    EXPECT_EQ(Logged(field.log, "AddItem 7"), 1u);
}

// A volume that keeps the shape it is given.
class ShapeVolume : public CEventChrMgr {
public:
    void SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i) override {
        const float v[9] = {a, b, c, d, e, f, g, h, i};
        std::copy(v, v + 9, shape);
    }
    // Starts at zero, so a volume the command never reached can be recognised.
    float shape[9] = {};
};

TEST_F(ScrFieldObjTest, EventAreaCommandsReachEveryVolumeOfTheNameAndNothingElse) {
    auto volume = [](const char* name, int kindValue) {
        auto* v = new ShapeVolume;
        std::snprintf(v->placeName, sizeof v->placeName, "%s", name);
        v->kind = kindValue;
        return v;
    };
    ShapeVolume* box = volume("gate", 0x100);
    ShapeVolume* enemy = volume("gate", 0x2000);
    // Shares its first letters with "gate", which shows that the whole name is compared.
    ShapeVolume* other = volume("gates", 0x100);
    // Has the same name but is no volume; the commands must pass it over.
    RecordingChar* object = Place("gate", 8, 0, 0);
    Run(" EventAreaEnable \"gate\", 0");
    EXPECT_EQ(box->disabled, 1);
    EXPECT_EQ(enemy->disabled, 1);
    EXPECT_EQ(other->disabled, 0);
    // Enabling with 3 shows that the argument need not be exactly 1.
    Run(" EventAreaEnable \"gate\", 3");
    EXPECT_EQ(box->disabled, 0);
    EXPECT_EQ(enemy->disabled, 0);

    Run(" SetEventParam \"gate\", 1, 2.5, 3, 4, 5, 6");
    // The script gives six numbers; the remaining three shape values arrive as 0.
    const float want[9] = {1, 2.5f, 3, 4, 5, 6, 0, 0, 0};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(box->shape[k], want[k]) << k;
        EXPECT_EQ(enemy->shape[k], want[k]) << k;
        EXPECT_EQ(other->shape[k], 0.0f) << k;
    }
    (void)object;
}

TEST_F(ScrFieldObjTest, DestroyObjSwitchesOffUnitsOfEveryGroupWithinTheSphere) {
    GroupObject* grass = AddGroupObject();
    ASSERT_NE(grass, nullptr);
    GroupSetup setup;
    setup.kind = 0;  // breaks on touch only: not a solid group
    setup.cellCount = 1;
    ASSERT_EQ(CreateGroupObject(grass, setup, 0), 1);
    ASSERT_EQ(grass->SetCell(0, Vector4(-10, -10, -1), Vector4(10, 10, 3), 3, 0, 0, 0, 0, 0, 0, 0, 0, 1), 1);
    ASSERT_EQ(grass->SetUnit(0, 0, Vector4(1, 0, 0), 0), 1);
    // Height counts here, unlike in the Hagitori search: the distance is the root of 1.96 + 1.44,
    // still inside the radius of 2. The next unit, at 2.5, is outside.
    ASSERT_EQ(grass->SetUnit(0, 1, Vector4(0, 1.4f, 1.2f), 0), 1);  // 1.84 away
    ASSERT_EQ(grass->SetUnit(0, 2, Vector4(2.5f, 0, 0), 0), 1);
    Run(" DestroyObj 0, 0, 0, 2, 0");
    EXPECT_EQ(grass->cells[0].units[0].active, 0);
    EXPECT_EQ(grass->cells[0].units[1].active, 0);
    EXPECT_NE(grass->cells[0].units[2].active, 0);
    ReleaseGroupObjectNow(grass);
}

// A placed field object of the class, kind 8, under the name.
template <class T>
T* FieldObject(const char* name, int32_t typeCode) {
    // The type code is not derived from T, so the caller must pass the one that belongs to the
    // class, such as 0x101 for CLever.
    auto* o = new T;
    std::snprintf(o->placeName, sizeof o->placeName, "%s", name);
    std::snprintf(o->name, sizeof o->name, "%s", name);
    o->kind = 8;
    o->typeCode = typeCode;
    o->registered = 1;
    return o;
}

TEST_F(ScrFieldObjTest, LeverCommandsSetEveryLeverOfTheName) {
    CLever* a = FieldObject<CLever>("lever", 0x101);
    CLever* b = FieldObject<CLever>("lever", 0x101);
    CLever* other = FieldObject<CLever>("lever2", 0x101);
    Run(" SetLeverState \"lever\", 1\n SetLeverNotChange \"lever\", 1");
    for (CLever* l : {a, b}) {
        EXPECT_EQ(l->leverWords[0], 1);
        EXPECT_EQ(l->leverWords[1], 1);
    }
    EXPECT_EQ(other->leverWords[0], 0);
    EXPECT_EQ(other->leverWords[1], 0);
    // The not-change word is still 1 from the first run, and the script's own command sets the
    // state all the same.
    Run(" SetLeverState \"lever\", 0");
    EXPECT_EQ(a->leverWords[0], 0);
    EXPECT_EQ(b->leverWords[0], 0);
}

TEST_F(ScrFieldObjTest, DiscoverMemoryMarksOnlyAMemoryPoint) {
    CMemoryPt* point = FieldObject<CMemoryPt>("memory", 0x10B);
    RecordingChar* npc = Place("npc", 2, 0, 0);
    // One name belongs to a character that is no memory point, the other to nobody; neither may
    // mark the point.
    Run(" DiscoverMemory \"npc\"\n DiscoverMemory \"nobody\"");
    EXPECT_EQ(point->discovered, 0);
    Run(" DiscoverMemory \"memory\"");
    EXPECT_EQ(point->discovered, 1);
    (void)npc;
}

TEST_F(ScrFieldObjTest, DoorOpenWithLockOneOpensAKeyDoorAndHoldsItAgainstThePlayer) {
    CObjDoor* door = FieldObject<CObjDoor>("door", 0x10E);
    door->kind = 0x28;
    door->keyItem = 25;  // not carried
    door->flagIndex = 950;
    door->lock = 3;  // a script's earlier lock does not stop the script
    // The second argument chooses between at once (1) and with the motion (0); the third becomes
    // the door's lock value.
    Run(" DoorOpen \"door\", 1, 1");
    EXPECT_EQ(door->state, 3);  // open at once
    EXPECT_EQ(door->lock, 1);
    // Bit 0x1 follows the door, set when opened and cleared when closed. Bit 0x2 stays set after
    // the first opening, so the pair reads 3, then 2 after closing, then 3 again.
    EXPECT_EQ(GameFlagRead(950) & 3, 3);
    // The player's own operations do nothing while it is locked.
    CObjDoor::Close(door, 0);
    // Neither the player's close nor the key may move the door out of state 3 while lock is 1.
    UseKeyOnDoor(door, 0);
    EXPECT_EQ(door->state, 3);
    EXPECT_EQ(GameFlagRead(950) & 1, 1);

    Run(" DoorClose \"door\", 1, 0");
    EXPECT_EQ(door->state, 1);  // closed at once
    EXPECT_EQ(door->lock, 0);
    EXPECT_EQ(GameFlagRead(950) & 3, 2);
    Run(" DoorOpen \"door\", 0, 0");  // the opening motion, no key asked
    EXPECT_EQ(door->state, 4);
    EXPECT_EQ(GameFlagRead(950) & 3, 3);
    Run(" DoorClose \"door\", 0, 2");  // the closing motion, then locked
    EXPECT_EQ(door->state, 6);
    EXPECT_EQ(door->lock, 2);
    EXPECT_EQ(balloons.log.Size(), 0u);  // no key message on the way

    RecordingChar* npc = Place("npc", 2, 0, 0);
    // Nothing is checked afterwards; the point is that the script runs to its end with a target
    // that is no door and with a missing one.
    Run(" DoorOpen \"npc\", 1, 1\n DoorClose \"nobody\", 1, 1");  // not doors: nothing
    (void)npc;
}

}  // namespace
