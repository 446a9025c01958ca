// The party: slot compaction, joins, separation, member replacement, the
// leader switch, placement, the order list, the ability, effect files and
// voices, on party characters made from their party-table entries.
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../motion/runner_support.h"
#include "actor/chartemplate.h"
#include "actor/player.h"
#include "app/gamesetup.h"
#include "field/gameservices.h"
#include "actor/followtrail.h"
#include "field/gametables.h"
#include "field/growth.h"
#include "field/map/argobject.h"
#include "field/partydata.h"
#include "platform/alert.h"
#include "platform/random.h"
#include "scr/calctext.h"
#include "sound/sequeue.h"

namespace {

using actortest::CallLog;
using actortest::Fmt;

// Effect files load when their group is not refused.
class EfxFiles : public CEfxMgr {
public:
    int LoadEfxFile(const char* path) override {
        log.Add(std::string("Load ") + path);
        return 1;
    }
    int LoadEffectModels(int, int) override {
        log.Add("Models");
        return 1;
    }
    int UnloadGroup(const char* group) override {
        log.Add(std::string("Unload ") + group);
        return 1;
    }
    int StopByOwner(void*, int, int) override { return 0; }
    CallLog log;
};

// Positional sounds as played: voices apart from sound effects (a voice
// through the effect table once raised an alert on every tactics switch).
class VoiceSink : public SE3DSink {
public:
    void Play(int32_t id, const Vector4&, int32_t, float) override { effects.push_back(id); }
    void PlayVoice(int32_t id, const Vector4&, int32_t) override { voices.push_back(id); }
    std::vector<int> effects, voices;
};

// The field with a map that is a wall everywhere when asked, and voices recorded.
class PartyField : public actortest::RecordingGameMain {
public:
    int HitCheck(const Vector4& start, const Vector4& delta, Vector4* point, Vector4*, uint32_t, void*) override {
        if (!wall) return 0;
        if (delta.x == 0.0f && delta.y == 0.0f) return 0;  // nothing below
        if (point) *point = start;
        return 1;
    }
    void PlayPartyVoice(int m, int k) override { GameMain::PlayPartyVoice(m, k); }
    void LevelUp(void* record, int notify, int who) override { GameMain::LevelUp(record, notify, who); }
    void SetCharacterLevel(int c, int level) override {
        levels.push_back(c * 100 + level);
        GameMain::SetCharacterLevel(c, level);
    }
    bool wall = false;
    std::vector<int> levels;  // character x 100 + level
};

class Party : public motiontest::RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        field.owner = &game;
        SetCurrentGameMain(&field);
        SetSE3DSink(&sounds);
        game.efx = &files;
        GameFlagsClear();
        for (int c = 0; c < 6; ++c) {
            char name[8];
            std::snprintf(name, sizeof name, "pc%02d", c + 1);
            CCharMgr* source = CreateCharObject(c + 1);
            ASSERT_NE(source, nullptr);
            source->typeCode = c + 1;
            ASSERT_NE(RegisterCharTemplate(name, c + 1, source), nullptr);
            PartyEntry& e = game.tables.party[c];
            e = PartyEntry{};
            std::snprintf(e.name, sizeof e.name, "MEMBER%d", c);
            std::snprintf(e.charName, sizeof e.charName, "Member%d", c);
            std::memcpy(e.className, name, std::strlen(name));
        }
    }
    void TearDown() override {
        for (auto& e : game.tables.party) e.actor = nullptr;
        game.leader = nullptr;
        game.efx = &efx;
        SetCurrentGameMain(&gm);
        SetSE3DSink(nullptr);
        DeleteAllArranges();
        ReleaseAllCharTemplates();
        GameFlagsClear();
        RunnerTest::TearDown();
    }
    CCharMgr* Actor(int c) { return game.tables.party[c].actor; }
    // Character 0 leads; the others join in order.
    void StartParty(std::initializer_list<int> members) {
        field.activeSlots[0] = 0;
        field.partyState[0] = kPartyLeader;
        field.SpawnPartyMember(-1, 0);
        ASSERT_NE(game.leader, nullptr);
        for (int c : members) ASSERT_EQ(field.JoinParty(c, 0), 1);
    }
    std::vector<int> Slots() const { return {field.activeSlots, field.activeSlots + 4}; }
    void Down(int c) {
        Actor(c)->hp = 0.0f;
        Actor(c)->hpBonus = 0.0f;
    }

    EfxFiles files;
    PartyField field;
    VoiceSink sounds;
};

TEST(PartySlotsTable, CompactionClosesGapsOfTheFirstThree) {
    struct Case {
        int32_t in[4], out[4];
    };
    const Case cases[] = {
        {{-1, 3, -1, 7}, {3, -1, -1, 7}},
        {{-1, -1, 4, -1}, {4, -1, -1, -1}},
        {{2, -1, 5, 9}, {2, 5, -1, 9}},
        {{-1, 1, 2, -1}, {1, 2, -1, -1}},
        {{0, 1, 2, -1}, {0, 1, 2, -1}},
    };
    for (const Case& k : cases) {
        int32_t s[4];
        std::memcpy(s, k.in, sizeof s);
        CompactPartySlots(s);
        EXPECT_EQ(std::vector<int32_t>(s, s + 4), std::vector<int32_t>(k.out, k.out + 4));
    }
}

TEST(PartySlotsTable, AbilityFromThreeAttackAttributes) {
    struct Case {
        std::vector<int32_t> attributes;
        int ability;
    };
    const Case cases[] = {{{24, 25}, 0}, {{24, 25, 26}, 1}, {{24, 60, 24}, 2}, {{60, 60, 60}, 2}, {{}, 0}};
    for (const Case& k : cases)
        EXPECT_EQ(PartyAbilityOf(k.attributes.data(), static_cast<int>(k.attributes.size())), k.ability);
}

TEST_F(Party, JoinFillsMembersThenTheGuestSlot) {
    StartParty({1, 2});
    EXPECT_EQ(Slots(), (std::vector<int>{0, 1, 2, -1}));
    EXPECT_EQ(field.JoinParty(3, 0), 1);
    EXPECT_EQ(Slots(), (std::vector<int>{0, 1, 2, 3}));
    ASSERT_NE(Actor(3), nullptr);
    EXPECT_EQ(field.levels.back(), 301) << "a character without a level joins at level 1";
    EXPECT_EQ(field.JoinParty(4, 0), 0) << "no slot is free";
    EXPECT_EQ(Actor(4), nullptr);
    EXPECT_EQ(field.JoinParty(10, 0), 0);
    EXPECT_EQ(field.JoinParty(-1, 0), 0);
    EXPECT_EQ(game.activeParty[3], Actor(3));
}

TEST_F(Party, SeparatingTheLeaderNeedsAMemberAbleToLead) {
    StartParty({1, 2});
    Down(1);
    Down(2);
    EXPECT_EQ(field.SeparateParty(0), 0);
    EXPECT_EQ(Slots(), (std::vector<int>{0, 1, 2, -1}));
    EXPECT_EQ(field.partyState[0], kPartyLeader);

    Actor(2)->hp = 50.0f;
    EXPECT_EQ(field.SeparateParty(0), 1);
    EXPECT_EQ(field.partyState[0], kPartyOut);
    EXPECT_LT(Actor(0)->Position().x, -50000.0f) << "parked";
    EXPECT_EQ(field.activeSlots[2], -1);
    EXPECT_EQ(field.SeparateParty(0), 0) << "no longer in a slot";
    EXPECT_EQ(field.SeparateParty(12), 0);
}

TEST_F(Party, LeaderSwitchKeepsTheCyclicOrder) {
    StartParty({1, 2});
    struct Step {
        int which;
        std::vector<int> slots;
        int result;
    };
    const Step steps[] = {
        {-1, {1, 2, 0, -1}, 1},
        {-1, {2, 0, 1, -1}, 1},
        {-2, {1, 2, 0, -1}, 1},
        {0, {0, 1, 2, -1}, 1},
        {0, {0, 1, 2, -1}, 0},  // already leading
        {5, {0, 1, 2, -1}, 0},  // not a member
        {11, {0, 1, 2, -1}, 0},
        {2, {2, 0, 1, -1}, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.which);
        EXPECT_EQ(field.ChangeLeader(s.which), s.result);
        EXPECT_EQ(Slots(), s.slots);
        EXPECT_EQ(game.leader, Actor(field.activeSlots[0]));
        EXPECT_EQ(field.partyState[field.activeSlots[0]], kPartyLeader);
        EXPECT_EQ(field.partyState[field.activeSlots[1]], kPartyMember);
    }
    // A member that is down is passed over; with nobody able the previous-member walk keeps the leader.
    Down(0);
    EXPECT_EQ(field.ChangeLeader(-1), 1);
    EXPECT_EQ(Slots(), (std::vector<int>{1, 2, 0, -1}));
    Down(2);
    Down(1);
    EXPECT_EQ(field.ChangeLeader(-1), 0);
}

// Each place keeps its follow trail: the characters that moved trade trails
// (a trail is not collapsed by the change).
TEST_F(Party, ALeaderChangeTradesTrailsWithThePlaces) {
    StartParty({1, 2});
    auto trail = [&](int c) -> TrailNode& { return dynamic_cast<CPlayer*>(Actor(c))->trail; };
    for (int c = 0; c < 3; ++c) trail(c).point = Vector4(static_cast<float>(c), 50.0f, 0.0f);
    ASSERT_EQ(field.ChangeLeader(-1), 1);
    ASSERT_EQ(Slots(), (std::vector<int>{1, 2, 0, -1}));
    EXPECT_EQ(trail(1).point.x, 0.0f) << "the new leader took slot 0's trail";
    EXPECT_EQ(trail(2).point.x, 1.0f);
    EXPECT_EQ(trail(0).point.x, 2.0f);
    EXPECT_EQ(trail(0).point.y, 50.0f) << "not collapsed onto the leader";
}

// The script evaluator's reads of the game, the party and the characters, as
// a map script asks them of the running shell's services.
TEST_F(Party, ScriptsReadTheStepCounterThePartyAndTheLeadersWalk) {
    StartParty({1, 2});
    ASSERT_EQ(field.ChangeLeader(2), 1);
    InstallShellServices(game);
    auto eval = [](const char* text, CCharMgr* chr = nullptr) {
        return EvalCalcText(&ScrOpePunc(), text, chr, nullptr, nullptr, 1, 0);
    };
    game.stepCounter = 77;
    EXPECT_EQ(eval("SETFLAG_TIME"), 77);
    struct Member {
        int n, in;
    } const members[] = {{2, 1}, {0, 1}, {1, 1}, {3, 0}, {9, 0}, {10, 0}, {-1, 0}};
    for (const Member& m : members)
        EXPECT_EQ(eval(("IsPartyIn(" + std::to_string(m.n) + ")").c_str()), m.in) << m.n;
    EXPECT_EQ(eval("GetPlayerType()"), 3) << "character 2 is of type 3";
    EXPECT_EQ(eval("IsGuestOK()"), 1) << "no guest";

    // Walking straight on: the speed rises to the top one and the step's
    // travel settles at a full-speed walk (0.152 x the speed), 100 percent.
    CCharMgr* leader = game.leader;
    EXPECT_EQ(eval("GetMoveSpd() > 0", leader), 0);
    EXPECT_EQ(eval("GetSpdRatio()", leader), 0);
    for (int i = 0; i < 200; ++i) {
        leader->walkVec = Vector4(0.0f, 1.0f, 0.0f, 0.0f);
        leader->Move(1, 0);
    }
    EXPECT_EQ(eval("GetMoveSpd() > 0", leader), 1);
    EXPECT_EQ(eval("GetMoveSpd() * 1000", leader), static_cast<int>(leader->maxSpeed * 1000.0f + 0.5f));
    EXPECT_NEAR(eval("GetSpdRatio()", leader), 100, 4);
    // Stopped, the ratio falls back to 0.
    for (int i = 0; i < 200; ++i) leader->Move(1, 0);
    EXPECT_EQ(eval("GetSpdRatio()", leader), 0);
    RemoveShellServices(&game);
}

// The status row of member 2 (character id 2), with an experience curve.
StatusRow MemberRow() {
    StatusRow row{};
    row.chrId = 2;
    row.hpMin = 100, row.hpMax = 5000, row.strMin = 10, row.strMax = 900, row.defMin = 5, row.defMax = 700;
    row.expMin = 10, row.expMax = 1000;
    row.dRange = 1.0f;
    return row;
}

// A re-created member holds at least the experience of reaching its stored
// level, and its level follows the experience it holds.
TEST_F(Party, ARecreatedMemberGrowsIntoItsExperience) {
    game.tables.status.push_back(MemberRow());
    StartParty({});
    struct Case {
        int16_t level;
        float exp;
        int16_t wantLevel;
        float wantExp;
    };
    const float reached6 = static_cast<float>(SumExpCurve(5, 10, 1000));
    const float beyond4 = static_cast<float>(SumExpCurve(4, 10, 1000)) + 1.0f;
    const Case cases[] = {{6, 0.0f, 6, reached6}, {3, beyond4, 5, beyond4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        if (CCharMgr* parked = Actor(1)) {
            // Joining again re-creates it from what it holds.
            field.SeparateParty(1);
            parked->level = c.level;
            parked->maxHp = parked->hp = 300.0f;
            parked->experience = c.exp;
        } else {
            field.storedStatus[1] = StatusBlock{};
            field.storedStatus[1].level = c.level;
            field.storedStatus[1].maxHp = field.storedStatus[1].hp = 300.0f;
            field.storedStatus[1].exp = c.exp;
        }
        ASSERT_EQ(field.JoinParty(1, 0), 1);
        ASSERT_NE(Actor(1), nullptr);
        EXPECT_EQ(Actor(1)->level, c.wantLevel);
        EXPECT_FLOAT_EQ(Actor(1)->experience, c.wantExp);
        EXPECT_EQ(field.storedStatus[1].level, c.wantLevel);
    }
    game.tables.status.clear();
}

// A member felled by a blow goes down on its defeat step (the revive word
// set); made again from its stored status with no HP it stays down with the
// word cleared, goes down again on its next step, and a revival through the
// recovery the scripts use raises the word past 899 so that the next step
// revives it and clears the word.
TEST_F(Party, AFelledMemberMadeAgainStaysDownUntilRevived) {
    game.tables.status.push_back(MemberRow());
    StartParty({1});
    auto* felled = dynamic_cast<CPlayer*>(Actor(1));
    ASSERT_NE(felled, nullptr);
    felled->level = 5;  // a grown member: its status is stored and made again
    felled->maxHp = felled->hp = 300.0f;
    ASSERT_EQ(felled->ChangeHP(-100000.0f, 0, game.leader), 1);
    ASSERT_LT(felled->EffectiveHP(), 1.0f);
    felled->OnDefeat(0);
    EXPECT_EQ(felled->downTimer, 1) << "down";
    // The map change makes every member again from its stored status.
    ASSERT_EQ(field.SpawnPartyMember(-1, 0), 1);
    auto* again = dynamic_cast<CPlayer*>(Actor(1));
    ASSERT_NE(again, nullptr);
    EXPECT_LT(again->EffectiveHP(), 1.0f);
    EXPECT_EQ(again->downTimer, 0);
    again->OnDefeat(0);
    EXPECT_EQ(again->downTimer, 1) << "down again on its next step";
    ASSERT_EQ(again->ChangeHP(50.0f, 1, nullptr), 1);
    EXPECT_EQ(again->downTimer, 0) << "revived: the word cleared";
    EXPECT_GE(again->EffectiveHP(), 1.0f);
    game.tables.status.clear();
}

TEST_F(Party, KeepModeReplacementKeepsPlaces) {
    StartParty({1, 2});
    Actor(1)->SetPos(5.0f, 6.0f, 0.0f);
    const int32_t members[3] = {0, 1, 3};
    field.SetPartyMembers(members, 0);
    EXPECT_EQ(Slots(), (std::vector<int>{0, 1, 3, -1}));
    EXPECT_EQ(Actor(1)->Position().x, 5.0f);
    EXPECT_EQ(Actor(1)->Position().y, 6.0f);
    EXPECT_EQ(field.partyState[2], kPartyOut);
    EXPECT_LT(Actor(2)->Position().x, -50000.0f);
    ASSERT_NE(Actor(3), nullptr);
    EXPECT_GT(Actor(3)->Position().x, -50000.0f) << "the new member is placed by the leader";

    field.SetPartyMembers(members, 1);
    EXPECT_NE(Actor(1)->Position().x, 5.0f) << "reset places everyone around the leader";
}

TEST_F(Party, PlacementAgainstAWallEndsOnTheLeadersRaisedPoint) {
    StartParty({1});
    game.leader->SetPos(2.0f, 3.0f, 4.0f);
    field.wall = true;
    PartySlots::PlaceAroundLeader(0);
    const Vector4 p = Actor(1)->Position();
    EXPECT_EQ(p.x, 2.0f);
    EXPECT_EQ(p.y, 3.0f);
    EXPECT_EQ(p.z, 5.0f);
    EXPECT_EQ(game.leader->Position().z, 4.0f) << "the leader is not moved";

    field.wall = false;
    PartySlots::PlaceAroundLeader(0);
    EXPECT_NE(Actor(1)->Position().x, 2.0f) << "an open map puts the member beside the leader";
}

TEST_F(Party, OrderListHoldsJoinedMainCharactersWithoutGaps) {
    StartParty({1, 2});
    field.SetFlag(413, 1);
    field.SetFlag(415, 1);
    field.SetFlag(418, 1);
    field.UpdatePartyOrder();
    // The active characters keep their places; the joined one that is not active fills the first gap.
    EXPECT_EQ(std::vector<int>(field.partyOrder, field.partyOrder + 6), (std::vector<int>{1, 6, 3, 0, 0, 0}));
    field.SetFlag(414, 1);
    field.SetFlag(415, 0);
    field.UpdatePartyOrder();
    EXPECT_EQ(std::vector<int>(field.partyOrder, field.partyOrder + 6), (std::vector<int>{1, 2, 6, 0, 0, 0}));
}

TEST_F(Party, EleventhPartyEffectFileIsRefused) {
    StartParty({});
    // Entries of another character fill the list; character 0 asks for an eleventh.
    field.DropAbsentPartyEffects();
    for (int i = 0; i < 10; ++i) {
        field.partyEffects[i].owner = 0;
        std::snprintf(field.partyEffects[i].group, sizeof field.partyEffects[i].group, "efx_x%d", i);
    }
    field.partyEffectCount = 10;
    alerts.Clear();
    field.JoinParty(1, 0);
    EXPECT_EQ(alerts.CountOf("PLAYER EFXFile OVER"), 1u);
    EXPECT_EQ(field.partyEffectCount, 10);
}

TEST_F(Party, MonsterEffectFilesStopAfterSixtyFour) {
    for (int i = 0; i < 70; ++i) {
        auto* m = new actortest::RecordingChar(nullptr, 4);
        m->typeCode = 0x100001 + i;
        std::snprintf(m->modelKey, sizeof m->modelKey, "mon%02d", i);
    }
    alerts.Clear();
    field.LoadMonsterEffects();
    EXPECT_EQ(field.mapChange.monsterGroupCount, 64);
    EXPECT_EQ(files.log.Count("Load efx/mon00.ite"), 1u);
    EXPECT_EQ(files.log.Count("Load efx/mon63.ite"), 1u);
    EXPECT_EQ(files.log.Count("Load efx/mon64"), 0u);
    EXPECT_EQ(files.log.Count("Models"), 1u);
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(Party, VoicesFollowChanceAndCooldown) {
    StartParty({1});
    plat::SeedRand(1);
    sounds.voices.clear();
    field.PlayPartyVoice(0, 2);  // chance 400: the first draws of seed 1 pass
    ASSERT_EQ(sounds.voices.size(), 1u);
    EXPECT_EQ(field.voiceCooldowns[2], 1800);
    field.PlayPartyVoice(0, 2);
    EXPECT_EQ(sounds.voices.size(), 1u) << "cooling down";
    field.voiceCooldowns[2] = 0;
    field.PlayPartyVoice(0, 2);
    EXPECT_EQ(sounds.voices.size(), 1u) << "still speaking";
    // The field's timers count the speaking time down.
    for (int i = 0; i < 45; ++i) field.UpdateFieldTimers();
    EXPECT_EQ(Actor(0)->voiceTimer.load(), 0);
    game.fieldFlags |= 0x001;
    field.PlayPartyVoice(0, 2);
    EXPECT_EQ(sounds.voices.size(), 1u) << "an event is running";
    game.fieldFlags = 0;
    field.PlayPartyVoice(6, 0);
    field.PlayPartyVoice(3, 0);  // no actor
    EXPECT_EQ(sounds.voices.size(), 1u);
    field.PlayPartyVoice(1, 10);
    ASSERT_EQ(sounds.voices.size(), 2u);
    EXPECT_TRUE(sounds.voices[1] == 1010 || sounds.voices[1] == 1011);
    EXPECT_TRUE(sounds.effects.empty());

    // Situation 8 plays about one time in five.
    int played = 0;
    for (int i = 0; i < 1000; ++i) {
        field.voiceCooldowns[8] = 0;
        Actor(0)->voiceTimer = 0;
        const size_t before = sounds.voices.size();
        field.PlayPartyVoice(0, 8);
        played += sounds.voices.size() > before;
    }
    EXPECT_GT(played, 150);
    EXPECT_LT(played, 250);
}

TEST_F(Party, IndexOfAnActorBySlotTableOrTypeCode) {
    StartParty({1});
    auto* stray = new actortest::RecordingChar(nullptr, 1);
    auto* odd = new actortest::RecordingChar(nullptr, 1);
    auto* monster = new actortest::RecordingChar(nullptr, 4);
    stray->typeCode = 3;
    odd->typeCode = 20;
    monster->typeCode = 3;
    auto* eighth = new actortest::RecordingChar(nullptr, 1);
    eighth->typeCode = 8;
    game.tables.party[8].actor = eighth;
    struct Case {
        CCharMgr* actor;
        int index, slot;
    };
    const Case cases[] = {{Actor(0), 0, 0}, {Actor(1), 1, 1},  {eighth, 8, -1}, {stray, 2, -1},
                          {odd, -1, -1},    {monster, -1, -1}, {nullptr, -1, -1}};
    for (const Case& k : cases) {
        EXPECT_EQ(field.GetPartyIndexOfActor(k.actor), k.index) << k.index;
        EXPECT_EQ(field.GetActivePartySlot(k.actor), k.slot) << k.index;
    }
    game.tables.party[8].actor = nullptr;
}

// A member deleted by another path than the party's own (a defeat queues its
// delete) leaves no member entry, leader, slot or lock-on pointing at it: the
// gauges and the leader's step would use it after it was gone.
TEST_F(Party, AMemberDeletedElsewhereLeavesNoReferenceBehind) {
    StartParty({1});
    CCharMgr* leader = Actor(0);
    CCharMgr* other = Actor(1);
    ASSERT_EQ(game.leader, leader);
    game.activeParty[0] = leader;
    game.activeParty[1] = other;
    field.lockOnTarget = leader;
    leader->DeletingDtor(1);
    EXPECT_EQ(Actor(0), nullptr);
    EXPECT_EQ(field.GetPartyActor(0), nullptr);
    EXPECT_EQ(game.leader, nullptr);
    EXPECT_EQ(game.activeParty[0], nullptr);
    EXPECT_EQ(field.lockOnTarget, nullptr);
    EXPECT_EQ(Actor(1), other);
    EXPECT_EQ(game.activeParty[1], other);
}

// Hit resolution asks for voices from the pass workers: one cooldown lets one through.
class PartyThreads : public Party {};

TEST_F(PartyThreads, OneWorkerTakesTheVoiceCooldown) {
    StartParty({});
    sounds.voices.clear();
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([this] {
            for (int i = 0; i < 200; ++i) field.PlayPartyVoice(0, 0);
        });
    for (std::thread& w : workers) w.join();
    FlushQueuedSE3D();
    EXPECT_EQ(sounds.voices.size(), 1u);
    EXPECT_EQ(field.voiceCooldowns[0], 30);
}

}  // namespace
