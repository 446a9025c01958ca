// The party, status, level and equipment commands on the frame-stepping
// harness, against a field that records the party operations they call.
#include <cstring>
#include <string>
#include <vector>

#include "../actor/actor_support.h"
#include "field/gamemain.h"
#include "scr_support.h"

namespace {

using namespace actortest;
using scrtest::FrameRunner;

class PartyField : public RecordingGameMain {
public:
    int AddEX(int amount, CCharMgr*, CCharMgr*, int noRecord, int noBonus) override {
        calls.push_back("AddEX " + std::to_string(amount) + " " + std::to_string(noRecord) + std::to_string(noBonus));
        return amount;
    }
    int EquipWeapon(int member, int item, int rebuild, int preview) override {
        return Equip(member, 0, item, rebuild, preview);
    }
    int EquipSecondSlot(int member, int item, int rebuild, int preview) override {
        return Equip(member, 1, item, rebuild, preview);
    }
    int EquipExtraSlot(int member, int item, int n, int rebuild, int preview) override {
        return Equip(member, 2 + n, item, rebuild, preview);
    }
    int Equip(int member, int slot, int item, int rebuild, int preview) {
        calls.push_back("Equip " + std::to_string(member) + " " + std::to_string(slot) + " " + std::to_string(item) +
                        " " + std::to_string(rebuild) + std::to_string(preview));
        GetPartyRecord(member)->equipped[slot] = static_cast<int16_t>(item);
        return 1;
    }
    void LevelUp(void* record, int notify, int who) override {
        const auto* gain = static_cast<const CharStatusBlock*>(record);
        calls.push_back("LevelUp " + std::to_string(gain ? gain->experience : -1.0f) + " " + std::to_string(notify) +
                        " " + std::to_string(who));
    }
    std::vector<std::string> calls;
};

class ScriptPartyTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetGameServices(nullptr);
        GameFlagsClear();
        fixtures::SetUpScriptEngine();
        const char* names[] = {"Aria", "Bren", "Cato", "Dell"};
        for (int m = 0; m < 4; ++m) std::snprintf(game.tables.party[m].name, sizeof game.tables.party[m].name, "%s", names[m]);
        for (int m = 0; m < GameMain::kPartySlots; ++m) {
            field.charData[m].Record() = PartyRecord{};
            field.storedStatus[m] = StatusBlock{};
            field.storedBonus[m] = StatusBonusBlock{};
            field.partyState[m] = kPartyAbsent;
        }
    }
    void TearDown() override {
        for (int32_t id : scripts_) ReleaseScript(id);
        fixtures::TearDownScriptEngine();
        for (auto& p : game.tables.party) {
            p.actor = nullptr;
            p.name[0] = 0;
        }
        game.leader = nullptr;
        GameFlagsClear();
        ActorTest::TearDown();
    }
    int Run(const std::string& lines, CCharMgr* self = nullptr) {
        const int32_t id = scrtest::LoadAssembled("pt" + std::to_string(scripts_.size()),
                                                   "function main\n" + lines + "\n End\n");
        EXPECT_GT(id, 0);
        scripts_.push_back(id);
        FrameRunner r;
        if (!r.Start(id, "main", self)) return -1;
        return r.RunToEnd(10);
    }
    CCharMgr* Actor(int member, const char* name) {
        auto* c = new CCharMgr;
        c->kind = 1;
        Named(c, name);
        c->registered = 1;
        c->maxHp = c->hp = 100.0f;
        game.tables.party[member].actor = c;
        return c;
    }

    PartyField field;
    plat::AlertSink alerts;

private:
    std::vector<int32_t> scripts_;
};

TEST_F(ScriptPartyTest, AddEXKeepsThousandthsRoundedHalfAway) {
    Run(" AddEX 0.25\n AddEX 0.0005\n AddEX 0.0004");
    EXPECT_EQ(field.calls, (std::vector<std::string>{"AddEX 250 10", "AddEX 1 10", "AddEX 0 10"}));
}

// Each type's timer, with the strength and defence pair crossed.
TEST_F(ScriptPartyTest, SetConditionSetsTheTimerOfItsType) {
    CCharMgr* a = Actor(0, "Aria");
    struct Case {
        int type, timer;
        float low, high;
    } cases[] = {{7, 8, 900, 900}, {8, 7, 900, 900}, {3, 3, 90, 90}, {0, 0, 1800, 2699}, {4, 4, 45, 89}};
    for (const Case& c : cases) {
        std::fill_n(a->conditionTimers, 15, 0.0f);
        Run(" SetCondition \"Aria\", " + std::to_string(c.type));
        EXPECT_GE(a->conditionTimers[c.timer], c.low) << c.type;
        EXPECT_LE(a->conditionTimers[c.timer], c.high) << c.type;
        for (int t = 0; t < 15; ++t) {
            if (t == c.timer) continue;
            EXPECT_EQ(a->conditionTimers[t], 0.0f) << c.type << " " << t;
        }
    }
    // Unknown types and a character down change nothing.
    std::fill_n(a->conditionTimers, 15, 0.0f);
    Run(" SetCondition \"Aria\", 11\n SetCondition \"Aria\", -1");
    a->hp = 0.0f;
    Run(" SetCondition \"Aria\", 3");
    for (float t : a->conditionTimers) EXPECT_EQ(t, 0.0f);
}

// Without an actor the stored timers of every record of that name change,
// only while its stored HP is at least 1.
TEST_F(ScriptPartyTest, SetConditionFallsBackToStoredRecords) {
    field.storedStatus[1].hp = 5.0f;
    field.storedStatus[2].hp = 0.5f;
    std::snprintf(game.tables.party[2].name, sizeof game.tables.party[2].name, "Bren");
    Run(" SetCondition \"Bren\", 9");
    EXPECT_EQ(field.charData[1].conditionTimers[9], 900.0f);
    EXPECT_EQ(field.charData[2].conditionTimers[9], 0.0f);
}

TEST_F(ScriptPartyTest, CureClearsTheTimersOfItsBits) {
    CCharMgr* a = Actor(0, "Aria");
    struct Case {
        int flags;
        std::vector<int> cleared;
    } cases[] = {{0x41, {0, 5}}, {0x10000, {7, 8, 9, 10, 11}}, {0x20000 | 0x8 | 0x80, {1, 2, 3}}, {0x8002, {4, 6}}};
    for (const Case& c : cases) {
        std::fill_n(a->conditionTimers, 15, 50.0f);
        Run(" Cure " + std::to_string(c.flags), a);
        for (int t = 0; t < 15; ++t) {
            const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), t) != c.cleared.end();
            EXPECT_EQ(a->conditionTimers[t], cleared ? 0.0f : 50.0f) << c.flags << " timer " << t;
        }
    }
}

// Count 2 with three wearers: the first two slots found in party order.
TEST_F(ScriptPartyTest, RemovePartyEquipStopsAtTheCount) {
    for (int m : {0, 2, 3}) field.SetFlag(413 + m, 1);
    field.charData[0].equipped[1] = 42;
    field.charData[1].equipped[0] = 42;  // not joined: skipped
    field.charData[2].equipped[0] = 42;
    field.charData[3].equipped[0] = 42;
    Run(" RemovePartyEquip 42, 2\n RemovePartyEquip 42, 0");
    EXPECT_EQ(field.calls, (std::vector<std::string>{"Equip 0 1 -1 10", "Equip 2 0 -1 10"}));
    EXPECT_EQ(field.charData[1].equipped[0], 42);
    EXPECT_EQ(field.charData[3].equipped[0], 42);
}

TEST_F(ScriptPartyTest, AddStatusReachesTheLiveBonus) {
    CCharMgr* a = Actor(0, "Aria");
    Run(" AddStatus 0, 10, 5\n AddStatus 0, 11, 3\n AddStatus 0, 12, -2\n AddStatus 0, 13, 9\n"
        " AddStatus 1, 10, 7\n AddStatus 10, 10, 7\n AddStatus -1, 10, 7");
    EXPECT_EQ(a->maxHpBonus, 5.0f);
    EXPECT_EQ(a->attackBonus, 3.0f);
    EXPECT_EQ(a->defenseBonus, -2.0f);
    EXPECT_EQ(field.storedBonus[1].maxHpBonus, 7.0f);
    EXPECT_EQ(alerts.Count(), 0u);
}

}  // namespace
