// The flag, work, party and recovery commands on the frame-stepping harness:
// the talk stop and its release, the special stop values, game and
// character work values, party joins and heals.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../actor/actor_support.h"
#include "actor/player.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/playrecords.h"
#include "model/obj.h"
#include "scr_support.h"

namespace {

using namespace actortest;
using scrtest::FrameRunner;

constexpr float kPi = 3.14159265f;

// A party character whose motion requests and companion events are logged.
class Member : public CPlayer {
public:
    explicit Member(CallLog* log) : log_(log) {}
    int SetAnimeByName(const char* anime, int layer, int replace) override {
        log_->Add(std::string("anime ") + name + " " + anime);
        return CPlayer::SetAnimeByName(anime, layer, replace);
    }
    void NotifyEvent(int code) override { log_->Add(std::string("notify ") + name + Fmt(" %g", code)); }

private:
    CallLog* log_;
};

class PartyField : public RecordingGameMain {
public:
    int JoinParty(int member, int makeLeader) override {
        log.Add(Fmt("JoinParty %g %g", member, makeLeader));
        return 1;
    }
    int JoinGuest(int member) override {
        log.Add(Fmt("JoinGuest %g", member));
        return 1;
    }
    int SeparateParty(int member) override {
        log.Add(Fmt("SeparateParty %g", member));
        return 1;
    }
    int AddSP(int amount, CCharMgr*, CCharMgr*, int noRecord, int noBonus) override {
        log.Add(Fmt("AddSP %g %g %g", amount, noRecord, noBonus));
        return amount;
    }
};

class StopUi : public RecordingFieldUi {
public:
    void EmotionStop(int key) override { log.Add(Fmt("EmotionStop %g", key)); }
};

class ScrFlagTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetFieldUiServices(&ui);
        SetGameServices(nullptr);  // names resolve through the game's arrange pool
        GameFlagsClear();
        GameFieldFlags().store(0);
        fixtures::SetUpScriptEngine();
    }
    void TearDown() override {
        fixtures::TearDownScriptEngine();
        ClearWorld();
        GameFlagsClear();
        GameFieldFlags().store(0);
        ActorTest::TearDown();
    }
    void ClearWorld() {
        DeleteAllArranges();
        for (auto& p : game.tables.party) p = PartyEntry{};
        for (int32_t& s : field.activeSlots) s = -1;
        game.leader = nullptr;
        game.fieldFlags = 0;
        GameFieldFlags().store(0);
    }

    // Party character `member` named `name` (active slot `slot`, -1 none),
    // standing at `at` with a model, 40 of 100 hit points.
    Member* Join(int slot, int member, const char* name, const Vector4& at) {
        auto* c = new Member(&log);
        c->kind = 1;
        Named(c, name);
        c->registered = 1;
        c->hp = 40.0f;
        c->maxHp = 100.0f;
        c->worldMatrix.SetTranslation(Vector4(at.x, at.y, at.z, 0.0f));
        c->modelRoot = NewObj("root");
        c->modelRoot->m_world.SetTranslation(Vector4(at.x, at.y, at.z + 1.0f, 0.0f));
        std::snprintf(game.tables.party[member].name, sizeof game.tables.party[member].name, "%s", name);
        game.tables.party[member].actor = c;
        if (slot >= 0) field.activeSlots[slot] = member;
        return c;
    }
    // A placed non-player character.
    RecordingChar* Npc(const char* name, const Vector4& at, float yaw) {
        auto* c = new RecordingChar(&log, 2);
        Named(c, name);
        c->registered = 1;
        c->hp = c->maxHp = 10.0f;
        c->facing = c->targetFacing = yaw;
        c->worldMatrix.SetTranslation(Vector4(at.x, at.y, at.z, 0.0f));
        c->modelRoot = NewObj("root");
        return c;
    }
    // A party character off the field: stored hit points of its maximum.
    void Stored(int member, const char* name, float hp, float maxHp) {
        std::snprintf(game.tables.party[member].name, sizeof game.tables.party[member].name, "%s", name);
        field.storedStatus[member].level = 1;
        field.storedStatus[member].hp = hp;
        field.storedStatus[member].maxHp = maxHp;
    }

    // Runs "main" with these lines to its end; the frames it took.
    int Run(const std::string& lines, CCharMgr* self = nullptr) {
        const int32_t id = scrtest::LoadAssembled("flag", "function main\n" + lines + "\n End\n");
        EXPECT_GT(id, 0);
        FrameRunner r;
        EXPECT_TRUE(r.Start(id, "main", self));
        const int frames = r.RunToEnd(20);
        ReleaseScript(id);
        return frames;
    }
    size_t Logged(const std::string& call) const {
        size_t n = 0;
        for (const std::string& c : log.Calls()) n += c == call;
        return n;
    }
    static float Toward(const Vector4& from, const Vector4& to) { return AngleOf(to.x - from.x, to.y - from.y) + kPi; }

    PartyField field;
    StopUi ui;
    CallLog log;  // outlives the logging characters
    plat::AlertSink alerts;
};

// == Stop flags ==

// Both sides face each other during a talk; 0xC0 leaves the party's motions
// and tints alone. The release gives the partner its facing back and nobody
// keeps looking.
TEST_F(ScrFlagTest, TalkStopAndItsRelease) {
    struct Case {
        int bits;
        bool partyIdles;
    };
    for (const Case& k : {Case{0x40, true}, Case{0xC0, false}}) {
        SCOPED_TRACE(k.bits);
        ClearWorld();
        log.Clear();
        Member* leader = Join(0, 0, "Alm", Vector4(0, 0, 0));
        Member* second = Join(1, 2, "Brin", Vector4(10, 0, 0));
        RecordingChar* npc = Npc("Oldman", Vector4(0, 10, 0), 0.3f);
        game.leader = leader;
        leader->talkTarget = npc;
        leader->condFlags = 0x80000 | 0x1;  // swimming, and a flag the release drops
        second->weaponDrawn = 1;
        second->tint = Vector4(0.5f, 0.5f, 0.5f, 1.0f);
        game.leaderFoe = npc;
        field.cam.followFactors[0] = field.cam.followFactors[1] = 0.25f;

        Run(" SetStopFlag " + std::to_string(k.bits));
        EXPECT_EQ(game.fieldFlags, static_cast<uint32_t>(k.bits));
        EXPECT_EQ(npc->talkSavedFacing, 0.3f);
        EXPECT_NEAR(npc->targetFacing, Toward(npc->Position(), leader->Position()), 1e-5f);
        EXPECT_EQ(npc->lookAtTarget, leader);
        EXPECT_EQ(Logged("SetAnimeByName Oldman ANI_WAIT -1 1"), 1u);
        EXPECT_NEAR(leader->targetFacing, Toward(leader->Position(), npc->Position()), 1e-5f);
        EXPECT_NEAR(second->targetFacing, Toward(second->Position(), npc->Position()), 1e-5f);
        EXPECT_EQ(second->lookAtTarget, nullptr) << "members do not look at a non-player partner";
        EXPECT_EQ(Logged("anime Alm ANI_SWIM_S"), k.partyIdles ? 1u : 0u);
        EXPECT_EQ(Logged("anime Brin ANI_DISARM"), k.partyIdles ? 1u : 0u);
        EXPECT_EQ(second->tint.x, k.partyIdles ? 1.0f : 0.5f);
        EXPECT_EQ(game.leaderFoe, nullptr);
        EXPECT_EQ(field.stopCombat.value, -1.0f);
        EXPECT_EQ(field.cam.followFactors[0], 1.0f);
        EXPECT_EQ(field.cam.followFactors[1], 0.25f);

        Run(" ResetStopFlag " + std::to_string(k.bits));
        EXPECT_EQ(game.fieldFlags, 0u);
        EXPECT_EQ(npc->targetFacing, 0.3f);
        EXPECT_EQ(npc->lookAtTarget, nullptr);
        EXPECT_EQ(npc->lookAtPoint, nullptr);
        EXPECT_EQ(leader->condFlags, 0x80000u);
        EXPECT_EQ(field.cam.followFactors[1], 1.0f);
    }
}

// 0x87 stops emotions and running skills but neither idles the party nor
// clears its conditions; 0x53 does both (and, having bit 0x40, is a talk stop).
TEST_F(ScrFlagTest, SpecialValuesCancelSkillsAndOnlyTheHardOnesIdleTheParty) {
    struct Case {
        int bits;
        bool hard;
    };
    for (const Case& k : {Case{0x87, false}, Case{0x197, false}, Case{0x53, true}}) {
        SCOPED_TRACE(k.bits);
        ClearWorld();
        log.Clear();
        ui.log.Clear();
        Member* m = Join(0, 0, "Alm", Vector4(0, 0, 0));
        m->specialKind = 12;
        m->specialState = 2;
        m->skillTimer = 5.0f;
        m->conditionTimers[0] = 50.0f;
        field.charData[6].conditionTimers[3] = 20.0f;  // a member off the field
        field.stateWord = 4;
        field.skillByte = 1;
        field.gameOverPhase = 3;
        field.dashMeter = 90.0f;

        Run(" SetStopFlag " + std::to_string(k.bits));
        EXPECT_EQ(ui.log.Count("EmotionStop 0"), 1u);
        EXPECT_EQ(ui.log.Count("EndByKey 0"), 1u);
        EXPECT_EQ(m->specialKind, -1);
        EXPECT_EQ(m->specialState, 0);
        EXPECT_EQ(m->skillTimer, 0.0f);
        EXPECT_EQ(field.stateWord, 0);
        EXPECT_EQ(field.skillByte, 0);
        EXPECT_EQ(field.gameOverPhase, 0);
        EXPECT_EQ(field.dashMeter, 0.0f) << "every special value has bit 0x1";
        EXPECT_EQ(m->conditionTimers[0], k.hard ? 0.0f : 50.0f);
        EXPECT_EQ(field.charData[6].conditionTimers[3], k.hard ? 0.0f : 20.0f);
        EXPECT_EQ(Logged("anime Alm ANI_WAIT") > 0, k.hard);
    }
}

// The end of an event: a knocked-out member stands up at full health, an
// off-field member's stored hit points fill up, the temporary save is due.
TEST_F(ScrFlagTest, EventEndRestoresTheWholeParty) {
    Member* down = Join(0, 0, "Alm", Vector4(0, 0, 0));
    down->hp = 0.0f;
    Member* hurt = Join(1, 2, "Brin", Vector4(2, 0, 0));
    Stored(4, "Cass", 12.0f, 80.0f);
    Run(" SetStopFlag 311");
    EXPECT_EQ(down->hp, 100.0f);
    EXPECT_EQ(hurt->hp, 100.0f);
    EXPECT_EQ(field.storedStatus[4].hp, field.GetPartyStatus(4, 1));
    EXPECT_GT(field.storedStatus[4].hp, 12.0f);
    EXPECT_EQ(game.tempSaveRequest, 1);
    EXPECT_EQ(game.fieldFlags, 0x137u);
}

// The release runs for one of the four special values even when none of
// their bits were set; other bits that were not set release nothing.
TEST_F(ScrFlagTest, ReleaseOfASpecialValueRunsEvenWhenNotSet) {
    struct Case {
        int bits;
        bool releases;
    };
    for (const Case& k : {Case{0x87, true}, Case{0x53, true}, Case{0x4, false}}) {
        SCOPED_TRACE(k.bits);
        ClearWorld();
        Member* m = Join(0, 0, "Alm", Vector4(0, 0, 0));
        Member* other = Join(1, 1, "Brin", Vector4(3, 0, 0));
        m->condFlags = 0x2000000 | 0x10;
        m->lookAtTarget = other;
        field.eventPause = 3;
        Run(" ResetStopFlag " + std::to_string(k.bits));
        EXPECT_EQ(m->condFlags, k.releases ? 0x2000000u : 0x2000010u);
        EXPECT_EQ(m->lookAtTarget, k.releases ? nullptr : other);
        EXPECT_EQ(field.eventPause, 0) << "neither 0x1 nor 0x400 is held";
    }
}

TEST_F(ScrFlagTest, InfoFlagsOfANamedCharacter) {
    RecordingChar* npc = Npc("Oldman", Vector4(), 0.0f);
    npc->condFlags = 0x1;
    Run(" SetChrInfoFlag \"Oldman\", 6\n ResetChrInfoFlag \"Oldman\", 3\n SetChrInfoFlag \"Nobody\", 8");
    EXPECT_EQ(npc->condFlags, 0x4u);
}

// == Flags and work values ==

TEST_F(ScrFlagTest, SetFlagWritesAndChecksTheCollectionTrophy) {
    std::memset(game.trophyState + PlayRecords::kTrophies, 0xFF, PlayRecords::kPendingSlots);  // no trophy queued
    for (int n = 1301; n <= 1335; ++n) GameFlagWrite(n, 1);
    Run(" SetFlag 1336, 2\n SetFlag 5000, 1");
    EXPECT_EQ(GameFlagRead(1336), 2);
    EXPECT_EQ(game.trophyState[PlayRecords::kTrophies], 2) << "the last flag of the set queues trophy 2";
    EXPECT_EQ(alerts.Count(), 1u) << "flag 5000 is out of range";
}

TEST_F(ScrFlagTest, SetWorkByIndex) {
    struct Case {
        const char* line;
        int flag404;  // expected, 7 untouched
    };
    // Difficulty choices are compared exactly: 2.5 is none of 1, 2, 3.
    const Case cases[] = {{"SetWork 10, 1", 4}, {"SetWork 10, 2", 0}, {"SetWork 10, 3", 1},
                          {"SetWork 10, 2.5", 2}, {"SetWork 10, 0", 7}, {"SetWork 10, 9", 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        GameFlagWrite(404, 7);
        Run(std::string(" ") + k.line);
        EXPECT_EQ(GameFlagRead(404), k.flag404);
    }

    Run(" SetWork 0, 1234\n SetWork 1, 12\n SetWork 11, 3\n SetWork 15, 30\n SetWork 2, 99");
    EXPECT_EQ(field.fieldState.gold, 1234u);
    EXPECT_EQ(game.pendingBgm, 12);
    EXPECT_EQ(field.eventPause, 3);
    EXPECT_EQ(GameFlagRead(514), -1800) << "30 o'clock wraps once to 6";
    EXPECT_EQ(GameFlagRead(536), -1800);
    GameFlagWrite(451, 1);
    Run(" SetWork 1, 40");
    EXPECT_EQ(game.pendingBgm, 12) << "flag 451 blocks the music";
}

// The special item: a kind-127 row names its key item under parameter 45.
TEST_F(ScrFlagTest, SetWorkSelectsTheSpecialItem) {
    game.tables.items.assign(kItemRowCount, ItemData{});
    for (ItemData& r : game.tables.items) ClearItemRow(r);
    auto row = [&](int id, int kind, int param) {
        ItemData& r = game.tables.items[id];
        r.id = id;
        r.kind = static_cast<uint8_t>(kind);
        if (param >= 0) r.attrs[2] = {45, static_cast<int16_t>(param)};
    };
    row(5, 127, 9);
    row(9, 127, 9);
    row(6, 127, -1);
    row(7, 3, 9);
    struct Case {
        int id, item, mismatch;
    };
    for (const Case& k : {Case{5, 9, 1}, Case{9, 9, 0}, Case{6, -1, 0}, Case{7, -1, 0}, Case{2015, -1, 0}}) {
        SCOPED_TRACE(k.id);
        field.specialItemMismatch = 0;
        Run(" SetWork 3, " + std::to_string(k.id));
        EXPECT_EQ(field.specialItem, k.item);
        EXPECT_EQ(field.specialItemMismatch, k.mismatch);
    }
    field.specialItemMismatch = 1;
    Run(" SetWork 3, 7");
    EXPECT_EQ(field.specialItemMismatch, 1) << "a row of another kind leaves the flag";
    game.tables.items.clear();
}

// A placed character takes the value as it is; a member off the field keeps
// variable 9 in its record, one less; other variables of absent names go nowhere.
TEST_F(ScrFlagTest, SetChrWorkOnPlacedAndAbsentCharacters) {
    RecordingChar* npc = Npc("Oldman", Vector4(), 0.0f);
    Stored(4, "Dara", 10.0f, 60.0f);
    Run(" SetChrWork \"Oldman\", 25, 7\n SetChrWork \"Oldman\", 29, 2.5\n SetChrWork \"Dara\", 9, 5\n"
        " SetChrWork \"Cass\", 9, 8\n SetChrWork \"Dara\", 10, 3");
    ScrValue v;
    npc->GetChrVar(v, 25);
    EXPECT_EQ(v.GetInt(), 7);
    npc->GetChrVar(v, 29);
    EXPECT_EQ(v.GetFloat(), 2.5f);
    for (int m = 0; m < GameMain::kPartySlots; ++m) EXPECT_EQ(field.charData[m].unusedWord, m == 4 ? 4 : 0) << m;
}

// == Party ==

// SeparateParty ends the frame's stepping: the command after it runs a frame later.
TEST_F(ScrFlagTest, PartyCommandsAndSeparateEndsTheFrame) {
    const int32_t id = scrtest::LoadAssembled(
        "party", "function main\n JoinParty 3\n JoinGuest 7\n SeparateParty 2\n SP_Recover 4\n End\n");
    FrameRunner r;
    ASSERT_TRUE(r.Start(id, "main"));
    r.Frame();
    EXPECT_EQ(field.log.Count("JoinParty 3 0"), 1u);
    EXPECT_EQ(field.log.Count("JoinGuest 7"), 1u);
    EXPECT_EQ(field.log.Count("SeparateParty 2"), 1u);
    EXPECT_EQ(field.log.Count("AddSP"), 0u);
    r.RunToEnd(5);
    EXPECT_EQ(field.log.Count("AddSP 400 1 0"), 1u);
    ReleaseScript(id);
}

// == Heals ==

// A knocked-out character is not healed; a small amount or held events
// show no number; a healed party member other than self hears of it.
TEST_F(ScrFlagTest, HealOneCharacter) {
    struct Case {
        float hp;
        const char* amount;
        uint32_t stop;
        float expected;
        bool popup;
        bool hideGauges = false;
    };
    const Case cases[] = {{40.0f, "25", 0, 65.0f, true},
                          {0.0f, "25", 0, 0.0f, false},
                          {40.0f, "0.5", 0, 40.5f, false},
                          {40.0f, "25", 0x1, 65.0f, false},
                          {40.0f, "25", 0, 65.0f, false, true},
                          {90.0f, "25", 0, 100.0f, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hp);
        ClearWorld();
        log.Clear();
        effects.log.Clear();
        Member* m = Join(0, 0, "Alm", Vector4());
        m->hp = k.hp;
        field.charData[0].hideGauges = k.hideGauges;
        game.fieldFlags = k.stop;
        Run(std::string(" HP_Heal \"Alm\", ") + k.amount);
        EXPECT_EQ(m->hp, k.expected);
        EXPECT_EQ(effects.log.Count("AddDamagePopup 8 25"), k.popup ? 1u : 0u);
        EXPECT_EQ(Logged("notify Alm 3"), k.hp >= 1.0f ? 1u : 0u);
    }
}

// A member off the field is healed in its stored record, up to its maximum,
// unless it is down.
TEST_F(ScrFlagTest, HealStoredMembersByName) {
    Stored(3, "Cass", 30.0f, 60.0f);
    Stored(4, "Dara", 0.0f, 60.0f);
    const float max = field.GetPartyStatus(3, 1);
    Run(" HP_Heal \"Cass\", 20\n HP_Heal \"Dara\", 20");
    EXPECT_EQ(field.storedStatus[3].hp, 50.0f);
    EXPECT_EQ(field.storedStatus[4].hp, 0.0f);
    Run(" HP_Heal \"Cass\", 5000");
    EXPECT_EQ(field.storedStatus[3].hp, max);
}

// HP_Recover gives its amount to every party actor (a fallen one gets up)
// and to every stored record.
TEST_F(ScrFlagTest, RecoverTheWholeParty) {
    Member* a = Join(0, 0, "Alm", Vector4());
    Member* b = Join(-1, 5, "Eda", Vector4(-100000.0f, 0, 0));
    b->hp = 0.0f;
    Stored(7, "Gil", 10.0f, 60.0f);
    Run(" HP_Recover 30", a);
    EXPECT_EQ(a->hp, 70.0f);
    EXPECT_GE(b->hp, 1.0f);
    EXPECT_EQ(field.storedStatus[7].hp, 40.0f);
    EXPECT_EQ(Logged("notify Alm 3"), 0u) << "self is not told";
    EXPECT_EQ(Logged("notify Eda 3"), 1u);
    EXPECT_EQ(effects.log.Count("AddDamagePopup 8 30"), 2u);

    a->hp = 5.0f;
    Run(" HPMax_Recover 0");
    EXPECT_EQ(a->hp, a->GetStatus(1));
}

}  // namespace
