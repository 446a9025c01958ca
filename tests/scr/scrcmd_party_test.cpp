// The party, status, level and equipment commands on the frame-stepping
// harness, against a field that records the party operations they call.
#include <cstring>
#include <string>
#include <vector>

#include "../actor/actor_support.h"
#include "app/atode.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "scr_support.h"

namespace {

using namespace actortest;
using scrtest::FrameRunner;

// Each override writes one line of text to calls instead of doing the work, so a test can compare
// which operations a command reached, in which order and with which arguments. Apart from Equip,
// which also writes the record, nothing changes in the party.
class PartyCmdField : public RecordingGameMain {
public:
    // The two flags are written side by side as digits, so "AddEX 250 10" reads as amount 250,
    // noRecord 1, noBonus 0.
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
    // Extra slots follow the weapon (0) and the second slot (1), so n = 1 is logged and stored as
    // slot 3.
    int EquipExtraSlot(int member, int item, int n, int rebuild, int preview) override {
        return Equip(member, 2 + n, item, rebuild, preview);
    }
    // Common end of the three equip overrides. Besides logging, it stores the item in the record,
    // so a command that looks at the equipment again sees the slot as changed. The record pointer
    // is used without a check, so the member number must have a record. An item of -1 empties the
    // slot.
    int Equip(int member, int slot, int item, int rebuild, int preview) {
        calls.push_back("Equip " + std::to_string(member) + " " + std::to_string(slot) + " " + std::to_string(item) +
                        " " + std::to_string(rebuild) + std::to_string(preview));
        GetPartyRecord(member)->equipped[slot] = static_cast<int16_t>(item);
        return 1;
    }
    // Nothing is taken from a list here; a test sees only the request.
    int ConsumeItem(int id, int count) override {
        calls.push_back("ConsumeItem " + std::to_string(id) + " " + std::to_string(count));
        return 0;
    }
    // The active slots are left as they were. A test that needs them different after this call has
    // to write field.activeSlots itself.
    void SetPartyMembers(const int32_t m[3], int reset) override {
        calls.push_back("SetPartyMembers " + std::to_string(m[0]) + " " + std::to_string(m[1]) + " " +
                        std::to_string(m[2]) + " " + std::to_string(reset));
    }
    // Points for the next level: 100 x (level + 1) of the slot asked for.
    int GetPartySkillNextPoints(int member, int slot) override {
        const PartyRecord* r = GetPartyRecord(member);
        return r && slot >= 0 && slot < PartyRecord::kSkillSlots ? 100 * (r->skillSlots[slot].level + 1) : -1;
    }
    // The level is not raised here, so a test sees the level the command left just before the
    // call. A null record is logged as experience -1, which keeps it apart from a real block
    // holding 0.
    void LevelUp(void* record, int notify, int who) override {
        const auto* gain = static_cast<const CharStatusBlock*>(record);
        calls.push_back("LevelUp " + std::to_string(gain ? gain->experience : -1.0f) + " " + std::to_string(notify) +
                        " " + std::to_string(who));
    }
    std::vector<std::string> calls;
};

// Keeps the names of the effect groups in the order they are unloaded, so a test can tell which
// ones were left loaded.
class GroupEfx : public RecordingEfx {
public:
    int UnloadGroup(const char* group) override {
        unloaded.push_back(group);
        return 1;
    }
    std::vector<std::string> unloaded;
};

// At file scope because the task handler is a free function and cannot reach the fixture. SetUp
// empties it so that tasks of one test do not show up in the next.
std::vector<std::pair<int32_t, uintptr_t>> g_tasks;
void RecordPartyTask(int32_t kind, uintptr_t data) { g_tasks.push_back({kind, data}); }

// Puts the recording field, the task queue and the effect recorder in place of the real services,
// and gives four party entries a name. A test makes a member live with Actor; without it the
// commands meet only the stored record.
class ScriptPartyTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetGameServices(nullptr);
        GameFlagsClear();
        fixtures::SetUpScriptEngine();
        atode.Init(&game.stepCounter);
        atode.SetTaskHandler(RecordPartyTask);
        SetGlobalAtode(&atode);
        g_tasks.clear();
        game.efx = &groupEfx;
        // Members 0 to 3 get the names the scripts use. The commands find a member by this name,
        // so two entries with the same name are both candidates.
        const char* names[] = {"Aria", "Bren", "Cato", "Dell"};
        for (int m = 0; m < 4; ++m) std::snprintf(game.tables.party[m].name, sizeof game.tables.party[m].name, "%s", names[m]);
        // Every slot starts from a blank record, blank stored status and bonus, and the absent
        // state. Tests set just the values they depend on.
        for (int m = 0; m < GameMain::kPartySlots; ++m) {
            field.charData[m].Record() = PartyRecord{};
            field.storedStatus[m] = StatusBlock{};
            field.storedBonus[m] = StatusBonusBlock{};
            field.partyState[m] = kPartyAbsent;
        }
    }
    // The global queue pointer is cleared before the queue is released, and the scripts are
    // released while the engine is still up. The item index is emptied because a test may have
    // pointed it at rows of its own that no longer exist.
    void TearDown() override {
        SetGlobalAtode(nullptr);
        atode.Release();
        game.tables.itemIndex.clear();
        for (int32_t id : scripts_) ReleaseScript(id);
        fixtures::TearDownScriptEngine();
        // The table entries would otherwise carry actors and names over to a later test, where a
        // lookup by name could find them.
        for (auto& p : game.tables.party) {
            p.actor = nullptr;
            p.name[0] = 0;
        }
        game.leader = nullptr;
        GameFlagsClear();
        ActorTest::TearDown();
    }
    // Wraps the lines in a "main" function, runs it and returns the frames it took, or -1 if it
    // could not start. A script whose commands all finish at once takes 1 frame; one command that
    // ends the frame makes it 2. The limit of 10 keeps a waiting command from hanging the test.
    int Run(const std::string& lines, CCharMgr* self = nullptr) {
        // The count of scripts so far makes each name different ("pt0", "pt1"), since earlier
        // scripts stay loaded until TearDown.
        const int32_t id = scrtest::LoadAssembled("pt" + std::to_string(scripts_.size()),
                                                   "function main\n" + lines + "\n End\n");
        EXPECT_GT(id, 0);
        scripts_.push_back(id);
        FrameRunner r;
        if (!r.Start(id, "main", self)) return -1;
        return r.RunToEnd(10);
    }
    // Makes a live character with 100 of 100 HP and links it into the party table. That link is
    // what puts the member on the field for the commands; the type code has to agree with the
    // member number.
    CCharMgr* Actor(int member, const char* name) {
        auto* c = new CCharMgr;
        c->kind = 1;
        c->typeCode = member + 1;  // party type codes 1..6 are characters 0..5
        Named(c, name);
        c->registered = 1;
        c->maxHp = c->hp = 100.0f;
        game.tables.party[member].actor = c;
        return c;
    }

    // Renames one entry, mostly to give two records the same name and see which of them a command
    // picks.
    void Name(int member, const char* name) {
        std::snprintf(game.tables.party[member].name, sizeof game.tables.party[member].name, "%s", name);
    }

    // SetUp hands out the addresses of the field, the queue and the effect recorder, so they are
    // members and live until TearDown has run.
    PartyCmdField field;
    plat::AlertSink alerts;
    Atode atode;
    GroupEfx groupEfx;

private:
    // Ids of the loaded scripts, kept so that TearDown can release them.
    std::vector<int32_t> scripts_;
};

TEST_F(ScriptPartyTest, AddEXKeepsThousandthsRoundedHalfAway) {
    // The amount is passed on in thousandths: 0.25 becomes 250, 0.0005 is half a thousandth and
    // becomes 1, and 0.0004 falls to 0. The call is still made when the amount is 0.
    Run(" AddEX 0.25\n AddEX 0.0005\n AddEX 0.0004");
    EXPECT_EQ(field.calls, (std::vector<std::string>{"AddEX 250 10", "AddEX 1 10", "AddEX 0 10"}));
}

// Each type's timer, with the strength and defence pair crossed.
TEST_F(ScriptPartyTest, SetConditionSetsTheTimerOfItsType) {
    CCharMgr* a = Actor(0, "Aria");
    // The bounds are equal where the time is fixed and differ where it may vary: type 0 may give
    // 1800 to 2699, type 4 gives 45 to 89.
    struct Case {
        int type, timer;
        float low, high;
    } cases[] = {{7, 8, 900, 900}, {8, 7, 900, 900}, {3, 3, 90, 90}, {0, 0, 1800, 2699}, {4, 4, 45, 89}};
    for (const Case& c : cases) {
        // Cleared before each case, so a value left by the case before cannot pass for a new one.
        std::fill_n(a->conditionTimers, 15, 0.0f);
        Run(" SetCondition \"Aria\", " + std::to_string(c.type));
        EXPECT_GE(a->conditionTimers[c.timer], c.low) << c.type;
        EXPECT_LE(a->conditionTimers[c.timer], c.high) << c.type;
        // The other fourteen timers must stay at 0, which catches a write to the wrong index as
        // well as an extra one.
        for (int t = 0; t < 15; ++t) {
            if (t == c.timer) continue;
            EXPECT_EQ(a->conditionTimers[t], 0.0f) << c.type << " " << t;
        }
    }
    // Unknown types and a character down change nothing.
    std::fill_n(a->conditionTimers, 15, 0.0f);
    Run(" SetCondition \"Aria\", 11\n SetCondition \"Aria\", -1");
    // Type 3 worked in the table above, so if nothing changes now it is the 0 HP that stops it.
    a->hp = 0.0f;
    Run(" SetCondition \"Aria\", 3");
    for (float t : a->conditionTimers) EXPECT_EQ(t, 0.0f);
}

// Without an actor the stored timers of every record of that name change,
// only while its stored HP is at least 1.
TEST_F(ScriptPartyTest, SetConditionFallsBackToStoredRecords) {
    // Records 1 and 2 are both called Bren. The first has 5 HP and takes the 900, the second has
    // 0.5 and stays at 0, although it is above zero.
    field.storedStatus[1].hp = 5.0f;
    field.storedStatus[2].hp = 0.5f;
    Name(2, "Bren");
    Run(" SetCondition \"Bren\", 9");
    EXPECT_EQ(field.charData[1].conditionTimers[9], 900.0f);
    EXPECT_EQ(field.charData[2].conditionTimers[9], 0.0f);
}

TEST_F(ScriptPartyTest, CureClearsTheTimersOfItsBits) {
    CCharMgr* a = Actor(0, "Aria");
    // The argument is a set of bits and one call may clear several timers. 0x41 holds two bits and
    // clears timers 0 and 5, while the single bit 0x10000 clears the five timers 7 to 11.
    struct Case {
        int flags;
        std::vector<int> cleared;
    } cases[] = {{0x41, {0, 5}}, {0x10000, {7, 8, 9, 10, 11}}, {0x20000 | 0x8 | 0x80, {1, 2, 3}}, {0x8002, {4, 6}}};
    for (const Case& c : cases) {
        // Starting from 50 rather than 0 makes a cleared timer differ from one that was left
        // alone.
        std::fill_n(a->conditionTimers, 15, 50.0f);
        // Cure takes no name; it works on the character that runs the script, so the actor is
        // passed as self.
        Run(" Cure " + std::to_string(c.flags), a);
        for (int t = 0; t < 15; ++t) {
            const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), t) != c.cleared.end();
            EXPECT_EQ(a->conditionTimers[t], cleared ? 0.0f : 50.0f) << c.flags << " timer " << t;
        }
    }
}

// Count 2 with three wearers: the first two slots found in party order.
TEST_F(ScriptPartyTest, RemovePartyEquipStopsAtTheCount) {
    // Flag 413 + m marks member m as joined. Here 413, 415 and 416 are set, so member 1 with flag
    // 414 clear is passed over even though it wears the item.
    for (int m : {0, 2, 3}) field.SetFlag(413 + m, 1);
    field.charData[0].equipped[1] = 42;
    field.charData[1].equipped[0] = 42;  // not joined: skipped
    field.charData[2].equipped[0] = 42;
    field.charData[3].equipped[0] = 42;
    // The second command has a count of 0 and must add no call.
    Run(" RemovePartyEquip 42, 2\n RemovePartyEquip 42, 0");
    // Item -1 takes the piece off, and the last digits are rebuild 1, preview 0. Member 0 wears it
    // in slot 1 and member 2 in slot 0, so the search looks beyond the weapon slot.
    EXPECT_EQ(field.calls, (std::vector<std::string>{"Equip 0 1 -1 10", "Equip 2 0 -1 10"}));
    EXPECT_EQ(field.charData[1].equipped[0], 42);
    // Still worn, because the count of 2 was used up before member 3.
    EXPECT_EQ(field.charData[3].equipped[0], 42);
}

TEST_F(ScriptPartyTest, AddStatusReachesTheLiveBonus) {
    CCharMgr* a = Actor(0, "Aria");
    // The arguments are member, status number and amount. Numbers 10, 11 and 12 reach maximum HP,
    // attack and defence; 13 leaves those three as they are. Members 10 and -1 lie outside the
    // party and are passed over without an alert.
    Run(" AddStatus 0, 10, 5\n AddStatus 0, 11, 3\n AddStatus 0, 12, -2\n AddStatus 0, 13, 9\n"
        " AddStatus 1, 10, 7\n AddStatus 10, 10, 7\n AddStatus -1, 10, 7");
    EXPECT_EQ(a->maxHpBonus, 5.0f);
    EXPECT_EQ(a->attackBonus, 3.0f);
    EXPECT_EQ(a->defenseBonus, -2.0f);
    // Member 1 has no actor, so the amount goes to the stored bonus.
    EXPECT_EQ(field.storedBonus[1].maxHpBonus, 7.0f);
    EXPECT_EQ(alerts.Count(), 0u);
}

// A lower level is taken only while flag 560 is set, for a member on the
// field (re-levelled from 0 through LevelUp) and one off it (the stored record).
TEST_F(ScriptPartyTest, SetLevelLowersOnlyWithFlag560) {
    CCharMgr* a = Actor(0, "Aria");
    // Both members start each case at level 20. Asking for 20 again changes nothing, so without
    // the flag the new level has to be higher, not just equal.
    struct Case {
        int flag, level;
        bool actorChanged;
        int storedLevel;
    } cases[] = {{0, 10, false, 20}, {0, 20, false, 20}, {0, 30, true, 30}, {1, 10, true, 10}};
    for (const Case& c : cases) {
        field.calls.clear();
        a->level = 20;
        field.storedStatus[1].level = 20;
        field.SetFlag(560, c.flag);
        // One script covers both paths: Aria has an actor, Bren has just the stored record.
        Run(" SetLevel \"Aria\", " + std::to_string(c.level) + "\n SetLevel \"Bren\", " + std::to_string(c.level));
        if (c.actorChanged) {
            // One call, for Aria alone: experience 0, notify 1, member 0. Bren's stored level is
            // set without LevelUp.
            EXPECT_EQ(field.calls, std::vector<std::string>{"LevelUp 0.000000 1 0"}) << c.flag << " " << c.level;
            EXPECT_EQ(a->level, 0) << "LevelUp counts up from 0";
        } else {
            EXPECT_TRUE(field.calls.empty()) << c.flag << " " << c.level;
            EXPECT_EQ(a->level, 20);
        }
        EXPECT_EQ(field.storedStatus[1].level, c.storedLevel) << c.flag << " " << c.level;
    }
}

// Level 15 stops at 10; each step takes the points read for the slot before it rises.
TEST_F(ScriptPartyTest, GetSkillRaisesUpToTenWithThePointsOfEachStep) {
    // In each slot the first value is the skill id, the third the level and the fourth the points.
    // From level 7 the steps read 800, 900 and 1000 points, and each reading replaces the one
    // before, so 1000 is left and the old 5 is gone.
    SkillSlotRecord* slots = field.charData[1].skillSlots;
    slots[3] = {77, 0, 7, 5};
    slots[4] = {88, 0, 12, 5};
    Run(" GetSkill 1, 77, 15\n GetSkill 1, 88, 15\n GetSkill 1, 99, 15\n GetSkill 12, 77, 15");
    EXPECT_EQ(slots[3].level, 10);
    EXPECT_EQ(slots[3].points, 1000);  // read while the slot stood at 9
    // A slot already above 10 is neither lowered to the limit nor given new points.
    EXPECT_EQ(slots[4].level, 12);
    EXPECT_EQ(slots[4].points, 5);
    slots[3] = {77, 0, 7, 5};
    // Asking for a level below the present one leaves the slot alone.
    Run(" GetSkill 1, 77, 4");
    EXPECT_EQ(slots[3].level, 7);
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(ScriptPartyTest, SkillShortcutNamesTheSlotHoldingTheSkill) {
    // Points of -1 mark a skill that is not learned yet. The shortcut stores the slot index 5, not
    // the skill id 61.
    field.charData[2].skillSlots[5] = {61, 0, 0, -1};
    Run(" SetSkillShortCut 2, 1, 61\n SetSkillShortCut 2, 3, 62\n SetSkillShortCut 10, 1, 61");
    EXPECT_EQ(field.charData[2].shortcuts[1], 5);
    EXPECT_EQ(field.charData[2].skillSlots[5].points, 0) << "a button on the slot makes it learned";
    EXPECT_EQ(field.charData[2].shortcuts[3], -1) << "a skill not held clears the shortcut";
}

// The last record of the name is the one equipped; the shield does nothing.
TEST_F(ScriptPartyTest, EquipCommandsGoToTheLastRecordOfTheName) {
    // Records 0 and 2 now share the name Aria, so the weapon must go to member 2.
    Name(2, "Aria");
    Run(" EquipWeapon \"Aria\", 5\n EquipArmor \"Bren\", 6\n EquipAccessory \"Dell\", 7, 1\n"
        " EquipShield \"Aria\", 8\n EquipWeapon \"Nobody\", 9");
    // The accessory's last argument picks the extra slot: 1 becomes slot 3. Neither the shield nor
    // the unknown name leaves an entry.
    EXPECT_EQ(field.calls, (std::vector<std::string>{"Equip 2 0 5 10", "Equip 1 1 6 10", "Equip 3 3 7 10"}));
}

// Everything moves from the source to the target; the source keeps its
// skill ids and loses its equipment and parameter block.
TEST_F(ScriptPartyTest, CopyStatusMovesEquipmentAndCopiesTheRest) {
    field.storedStatus[1].level = 12;
    field.storedStatus[0].level = 3;
    field.storedBonus[1].strBonus = 4.0f;
    PartyRecord& from = field.charData[1];
    PartyRecord& to = field.charData[0];
    // The same slot holds skill 40 in the source and 50 in the target. After the copy the target
    // slot still reads 50, but with level 3 and 250 points.
    from.skillSlots[2] = {40, 1, 3, 250};
    to.skillSlots[2] = {50, 0, 0, -1};
    for (int k = 0; k < 8; ++k) from.shortcuts[k] = static_cast<int16_t>(k);
    // The source holds 7 in this place, so a target still reading 70 proves that the last shortcut
    // is not copied.
    to.shortcuts[7] = 70;
    const int16_t worn[4] = {100, 200, 300, 301};
    std::copy(worn, worn + 4, from.equipped);
    from.attackAttr = 25;
    // The parameter block is moved, not shared: afterwards the target reads 6 and the source 0.
    from.params.Set(27, 6);

    EXPECT_EQ(Run(" CopyStatus 0, 1"), 2) << "the command ends the frame";
    EXPECT_EQ(field.storedStatus[0].level, 12);
    EXPECT_EQ(field.storedBonus[0].strBonus, 4.0f);
    EXPECT_EQ(to.skillSlots[2].key, 50);
    EXPECT_EQ(to.skillSlots[2].level, 3);
    EXPECT_EQ(to.skillSlots[2].points, 250);
    EXPECT_EQ(to.shortcuts[6], 6);
    EXPECT_EQ(to.shortcuts[7], 70);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(to.equipped[k], worn[k]);
        EXPECT_EQ(from.equipped[k], -1);
    }
    EXPECT_EQ(to.attackAttr, 25);
    EXPECT_EQ(to.params.Get(27), 6);
    EXPECT_EQ(from.params.Get(27), 0);
    EXPECT_EQ(from.skillSlots[2].key, 40);

    // Outside 0..9, or onto itself (which would drop the equipment): nothing.
    for (const char* line : {" CopyStatus 1, 10", " CopyStatus -1, 0", " CopyStatus 0, 0"}) {
        // A refused command does not end the frame, so the script takes 1 frame instead of 2.
        EXPECT_EQ(Run(line), 1) << line;
        EXPECT_EQ(to.equipped[0], 100) << line;
    }
}

TEST_F(ScriptPartyTest, HPRecoverShowsTheHealUnlessHiddenStoppedOrSmall) {
    CCharMgr* a = Actor(0, "Aria");
    // One case shows the popup; each of the others changes a single condition and expects none.
    // The stop flags are written to the field flags.
    struct Case {
        const char* amount;
        int hidden;
        uint32_t stopFlags;
        size_t popups;
    } cases[] = {{"10", 0, 0, 1}, {"10", 1, 0, 0}, {"10", 0, 1, 0}, {"0.5", 0, 0, 0}};
    for (const Case& c : cases) {
        // The count below has to belong to this case alone.
        effects.log.Clear();
        a->hp = 50.0f;
        field.charData[0].hideGauges = c.hidden;
        game.fieldFlags = c.stopFlags;
        Run(std::string(" HP_ORecover \"Aria\", ") + c.amount);
        EXPECT_EQ(effects.log.Count("AddDamagePopup 8"), c.popups) << c.amount << " " << c.hidden << c.stopFlags;
        // The healing itself happens in every case; just the popup is held back.
        EXPECT_GT(a->hp, 50.0f);
    }
    // Neither SetUp nor TearDown of this fixture resets the field flags.
    game.fieldFlags = 0;
}

// Off the field every record of the name heals, up to its full HP.
TEST_F(ScriptPartyTest, HPRecoverFallsBackToStoredRecordsWithinTheirMaximum) {
    Name(2, "Bren");
    for (int m : {1, 2}) {
        field.storedStatus[m].maxHp = 100.0f;
        field.storedStatus[m].hp = 10.0f;
    }
    field.storedStatus[2].hp = 95.0f;
    Run(" HP_ORecover \"Bren\", 20");
    // 10 + 20 gives 30, while 95 + 20 would be 115 and stops at the maximum of 100.
    EXPECT_EQ(field.storedStatus[1].hp, 30.0f);
    EXPECT_EQ(field.storedStatus[2].hp, 100.0f);
}

TEST_F(ScriptPartyTest, CureAllAndCurePoisonReachTheLiveTimers) {
    CCharMgr* a = Actor(0, "Aria");
    CCharMgr* b = Actor(1, "Bren");
    // Only Aria is put in an active slot. CurePoison clears timer 0 of active members and leaves
    // their other timers.
    field.activeSlots[0] = 0;
    std::fill_n(a->conditionTimers, 15, 9.0f);
    std::fill_n(b->conditionTimers, 15, 9.0f);
    Run(" CurePoison");
    EXPECT_EQ(a->conditionTimers[0], 0.0f);
    EXPECT_EQ(a->conditionTimers[1], 9.0f);
    EXPECT_EQ(b->conditionTimers[0], 9.0f) << "not in an active slot";
    // Dell has no actor, so CureAll has to reach the stored timers too, and Bren's although he is
    // not in an active slot.
    std::fill_n(field.charData[3].conditionTimers, 15, 9.0f);
    Run(" CureAll");
    for (int t = 0; t < 15; ++t) {
        EXPECT_EQ(b->conditionTimers[t], 0.0f);
        EXPECT_EQ(field.charData[3].conditionTimers[t], 0.0f);
    }
}

TEST_F(ScriptPartyTest, MemberSlotsSavedAndRestored) {
    field.activeSlots[0] = 2, field.activeSlots[1] = 0, field.activeSlots[2] = -1;
    EXPECT_EQ(Run(" SavePartyMember\n SetPartyMember 1, 3, 4"), 2);
    // The recorder never applied the new members, so the slot is changed by hand. The restore must
    // then use the saved 2, 0, -1 and not what the slots hold now.
    field.activeSlots[0] = 1;
    EXPECT_EQ(Run(" RestorePartyMember"), 2);
    EXPECT_EQ(field.calls, (std::vector<std::string>{"SetPartyMembers 1 3 4 1", "SetPartyMembers 2 0 -1 1"}));
}

// The event character leaves with its effect group; a member kept off the
// field is parked and keeps its group.
TEST_F(ScriptPartyTest, EventPartyCharactersComeAndGo) {
    field.partyState[1] = kPartyMember;
    // Names match without regard to case. Bren is already a full member and must not be turned
    // into an event character.
    Run(" SetEventPartyChr \"cATO\"\n SetEventPartyChr \"bren\"");
    EXPECT_EQ(field.partyState[2], kPartyEvent);
    EXPECT_EQ(field.partyState[1], kPartyMember);

    Actor(2, "Cato");
    CCharMgr* kept = Actor(3, "Dell");
    field.partyState[3] = kPartyOut;
    const char* groups[] = {"efx_cato", "efx_dell", "efx_none"};
    // Owner 2 leaves, owner 3 is kept off the field, and owner 5 has no actor at all; the group of
    // the last one is unloaded as well.
    const int owners[] = {2, 3, 5};
    for (int i = 0; i < 3; ++i) {
        field.partyEffects[i].owner = owners[i];
        std::snprintf(field.partyEffects[i].group, sizeof field.partyEffects[i].group, "%s", groups[i]);
    }
    field.partyEffectCount = 3;
    EXPECT_EQ(Run(" ReleaseEventPartyChr"), 2);
    EXPECT_EQ(game.tables.party[2].actor, nullptr);
    EXPECT_EQ(field.partyState[2], kPartyAbsent);
    EXPECT_EQ(kept->Position().x, -100000.0f);
    EXPECT_EQ(groupEfx.unloaded, (std::vector<std::string>{"efx_cato", "efx_none"}));
    // The entries left are moved together, so the kept group stands at index 0. The check stops
    // the test before an entry is read that may not be there.
    ASSERT_EQ(field.partyEffectCount, 1);
    EXPECT_STREQ(field.partyEffects[0].group, "efx_dell");
}

TEST_F(ScriptPartyTest, HidingTheLeaderPassesTheLead) {
    CCharMgr* a = Actor(0, "Aria");
    Actor(1, "Bren");
    game.leader = a;
    // Hiding a member who is not the leader sets the mark and queues no task; an unknown name does
    // nothing.
    Run(" PartyChrHide \"Bren\"\n PartyChrHide \"Nobody\"");
    EXPECT_EQ(field.charData[1].hideGauges, 1);
    EXPECT_EQ(atode.Pending(), 0);
    Run(" PartyChrHide \"Aria\"");
    EXPECT_EQ(field.charData[0].hideGauges, 1);
    // The change of leader is queued rather than done in the command. Running the queue hands the
    // task to RecordPartyTask.
    CalcAtode(0, 1);
    ASSERT_EQ(g_tasks.size(), 1u);
    EXPECT_EQ(g_tasks[0].first, 33);
    EXPECT_EQ(g_tasks[0].second, 2u);
}

// Weapons and armour of members on the field come off in the records only;
// the list is emptied of weapon and armour kinds.
TEST_F(ScriptPartyTest, RemoveEquipAllStripsMembersAndTheList) {
    Actor(0, "Aria");
    const int16_t worn[4] = {10, 11, 12, 13};
    std::copy(worn, worn + 4, field.charData[0].equipped);
    // Same equipment as member 0 but no actor, which is the difference being tested.
    std::copy(worn, worn + 4, field.charData[1].equipped);  // no actor: kept
    std::vector<ItemData> rows(3);
    for (ItemData& r : rows) ClearItemRow(r);
    // Kind 55 is still removed and kind 56 is not, which fixes the upper end of the weapon and
    // armour kinds.
    rows[0].kind = 10, rows[1].kind = 55, rows[2].kind = 56;
    game.tables.itemIndex = {{&rows[0], 10}, {&rows[1], 20}, {&rows[2], 30}};
    Run(" RemoveEquipAll");
    EXPECT_EQ(field.charData[0].equipped[0], -1);
    EXPECT_EQ(field.charData[0].equipped[1], -1);
    EXPECT_EQ(field.charData[0].equipped[2], 12);
    EXPECT_EQ(field.charData[1].equipped[0], 10);
    // Item 20 comes before item 10, so the list is worked through from its end. There is no Equip
    // entry, as the slots are cleared directly in the record.
    EXPECT_EQ(field.calls, (std::vector<std::string>{"ConsumeItem 20 9", "ConsumeItem 10 9"}));
}

}  // namespace
