// Party skills: the SP test, the pad's skill start and the extra gauge,
// skill use (payment, levels, follow-up requests), mid-fight learning with
// the seeded generator, the companions' affordable list and the overrides
// of a running skill.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actor/monster/monster.h"
#include "actor/player.h"
#include "actor_support.h"
#include "arena_camera_turner.h"
#include "app/padstate.h"
#include "field/camera.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/playrecords.h"
#include "platform/random.h"

namespace {

using namespace actortest;

// The field mode with a small skill table and the party skill look-ups over
// the members' data records.
class SkillField : public RecordingGameMain {
public:
    const void* FindSkill(int key) override {
        for (const SkillRecord& r : skills)
            if (r.id == key) return &r;
        return nullptr;
    }
    int FindPartySkillSlot(int member, int key) override {
        if (member < 0 || member >= kPartySlots) return -1;
        for (int s = 0; s < CharDataValues::kSkillSlots; ++s)
            if (charData[member].skillSlots[s].key == key) return s;
        return -1;
    }
    int GetPartySkillNextPoints(int member, int slot) override {
        const SkillSlotRecord& s = charData[member].skillSlots[slot];
        const auto* r = static_cast<const SkillRecord*>(FindSkill(s.key));
        return r && s.level < 3 ? r->thresholds[std::max(s.level, 0) + 1] : -1;
    }
    int GetActorSkillShortcut(CCharMgr*, int shortcut) override { return shortcut == 1 ? 2 : -1; }

    SkillRecord& AddSkill(int id, int cost, int requirement = 0) {
        SkillRecord r{};
        std::snprintf(r.name, sizeof r.name, "Skill%d", id);
        r.id = id;
        r.spCost = cost;
        r.value = requirement;
        r.thresholds[1] = 10, r.thresholds[2] = 20, r.thresholds[3] = 30;
        const float power = 0.5f;
        std::memcpy(&r.unused0, &power, sizeof power);
        skills.push_back(r);
        return skills.back();
    }
    std::vector<SkillRecord> skills;
};

class Member : public CPlayer {
public:
    int StartSkill(const SkillRecord*) override { return startResult; }
    int startResult = 1;
};

class Monster : public CCharMgr {
public:
    int IsMonster() override { return 1; }
};

class PopupLog : public RecordingFieldUi {
public:
    int AddTextPopup(const char* text, uint32_t colour, float, CCharMgr*, float, int) override {
        char hex[16];
        std::snprintf(hex, sizeof hex, " %x", colour);
        log.Add(std::string("popup ") + text + hex);
        return 1;
    }
    int AttachBalloon(int, CCharMgr*, const char* text, const char*, const char*, int) override {
        log.Add(std::string("balloon ") + text);
        return 1;
    }
};

class SkillTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        GameFlagsClear();
        SetCurrentGameMain(&field);
        SetFieldUiServices(&popups);
        field.skills.reserve(16);
        leader = AddMember(0, 1);
        game.leader = leader;
        buttons.SetDefaults(&pad);
        game.buttonMap = buttons;
        game.buttonMap.padState = &pad;
        savedSeed = plat::RandState();
    }
    void TearDown() override {
        plat::SeedRand(savedSeed);
        GameFlagsClear();
        for (int i = 0; i < kPartyCount; ++i) game.tables.party[i].actor = nullptr;
        SetFieldUiServices(nullptr);
        ActorTest::TearDown();
    }
    Member* AddMember(int index, int type) {
        auto* m = new Member;
        m->kind = 1;
        m->typeCode = type;
        m->hp = m->maxHp = 100.0f;
        game.tables.party[index].actor = m;
        field.activeSlots[index] = index;
        return m;
    }
    void Press(int physical) { pad.pressed[PadState::BitIndex(PhysicalButtonBit(physical))] = 1; }
    void Hold(int physical) { pad.held[PadState::BitIndex(PhysicalButtonBit(physical))] = 1; }
    SkillSlotRecord& Slot(int member, int s, int key, int level = 1, int points = 10) {
        SkillSlotRecord& slot = field.charData[member].skillSlots[s];
        slot.key = static_cast<int16_t>(key);
        slot.level = level;
        slot.points = points;
        return slot;
    }

    SkillField field;
    PopupLog popups;
    PadState pad;
    ButtonMap buttons;
    Member* leader = nullptr;
    uint32_t savedSeed = 1;
};

TEST_F(SkillTest, SpNeededAfterTheReduction) {
    Member* companion = AddMember(1, 2);
    const SkillRecord& s25 = field.AddSkill(1, 25);
    const SkillRecord& s101 = field.AddSkill(2, 101);
    struct Case {
        CPlayer* who;
        const SkillRecord* skill;
        int cut, pool, expect;
    } const cases[] = {
        {leader, &s25, 10, 2300, 1},   // 2,500 - 2 x 100
        {leader, &s25, 10, 2299, 0},
        {leader, &s25, 0, 2300, 0},
        {leader, &s25, 100, 0, 1},     // the whole cost cut
        {companion, &s25, 0, 0, 1},    // companions always have 10,000
        {companion, &s101, 0, 10000, 0},
    };
    for (const Case& c : cases) {
        field.charData[0].params.Set(kParamSkillCostCut, c.cut);
        field.charData[1].params.Set(kParamSkillCostCut, c.cut);
        field.spPool = c.pool;
        EXPECT_EQ(c.who->HasSpForSkill(c.skill, 0), c.expect) << c.pool << " " << c.cut;
    }
    EXPECT_EQ(leader->HasSpForSkill(nullptr, 0), 0);
}

TEST_F(SkillTest, UseSkillPaysLevelsOncePerUseAndAsksCompanions) {
    field.AddSkill(5, 25);
    field.charData[0].params.Set(kParamSkillCostCut, 10);
    field.charData[0].skillPointBonus = 2;
    // Points that already pass two thresholds raise the level by one.
    SkillSlotRecord& slot = Slot(0, 3, 5, 1, 35);
    Member* follower = AddMember(1, 2);
    Member* busy = AddMember(2, 3);
    busy->aiMode = 5;  // not a following mode
    auto* monster = new Monster;
    monster->kind = 4;
    leader->lockTarget = monster;
    field.spPool = 5000;

    ASSERT_EQ(leader->UseSkill(5, &slot), 1);
    EXPECT_EQ(slot.points, 38);
    EXPECT_EQ(slot.level, 2);
    EXPECT_EQ(field.spPool, 2700);
    EXPECT_FLOAT_EQ(leader->chargeAttackScale, 1.5f);  // power 0.5 x (2 - 1) + 1
    EXPECT_EQ(leader->skillCharge, 2500);
    EXPECT_EQ(leader->skillGuard, 2500);
    EXPECT_EQ(leader->killBonusPool, 1250);
    EXPECT_EQ(leader->skillCooldown, 196.0f);
    EXPECT_EQ(follower->skillRequest.load(), 3500);
    EXPECT_EQ(busy->skillRequest.load(), 0);
    EXPECT_EQ(field.lastSkillUser, 1);
    EXPECT_EQ(field.skillBannerTimer, 30);
    EXPECT_EQ(popups.log.Count("popup Skill Level Up! ff7fff7f"), 1u);
    EXPECT_EQ(field.log.Count("PlayPartyVoice 0 7"), 1u);
    EXPECT_EQ(popups.log.Count("balloon #0ISkill5"), 1u);

    // The same use again: one more level, then the points stop at their cap.
    field.spPool = 5000;
    ASSERT_EQ(leader->UseSkill(5, &slot), 1);
    EXPECT_EQ(slot.level, 3);
    slot.points = 99998;
    field.spPool = 5000;
    ASSERT_EQ(leader->UseSkill(5, &slot), 1);
    EXPECT_EQ(slot.points, 99999);
    EXPECT_EQ(slot.level, 3);

    // Evasion chosen on the second stick asks nobody; without SP nothing changes.
    follower->skillRequest = 0;
    pad.axis[3] = 127;
    field.GameMain::SetPartyTactics();
    pad.axis[3] = 0;
    ASSERT_EQ(game.partyTactics, 1);
    field.spPool = 2000;
    EXPECT_EQ(leader->UseSkill(5, &slot), 0);
    EXPECT_EQ(field.spPool, 2000);
    field.spPool = 5000;
    ASSERT_EQ(leader->UseSkill(5, &slot), 1);
    EXPECT_EQ(follower->skillRequest.load(), 0);
    EXPECT_EQ(leader->UseSkill(99, nullptr), 0);  // no record
}

TEST_F(SkillTest, NegativeCostRefillsUpToTheTop) {
    field.AddSkill(7, -8);
    field.spPool = 9500;
    ASSERT_EQ(leader->UseSkill(7, nullptr), 1);
    EXPECT_EQ(field.spPool, 10000);
    EXPECT_EQ(field.spRefill.total, 800);
}

TEST_F(SkillTest, PadSkillAndTheExtraGauge) {
    field.AddSkill(3, 10);
    field.AddSkill(9, 0);
    field.charData[0].extraSkill = 9;
    Slot(0, 2, 3);
    struct Case {
        int32_t gauge;
        int result;
        int32_t after;
    } const extra[] = {
        {99999, 0, 99999},       // not yet full
        {100000, 1, 0},          // available; a gauge below 1,000,000 empties
        {1000000, 1, 0},
        {2500000, 1, 1500000},
    };
    for (const Case& c : extra) {
        pad = PadState();
        Press(4);  // Extra
        leader->stateFlags = 0;
        leader->hp = 0.5f;
        field.SetFlag(435, c.gauge);
        EXPECT_EQ(leader->TrySkillInput(), c.result) << c.gauge;
        EXPECT_EQ(field.GetFlag(435), c.after) << c.gauge;
        EXPECT_EQ(leader->hp, c.result ? 1.0f : 0.5f);
    }

    // Skill held with raw button 3 gives shortcut 1 (slot 2 here).
    pad = PadState();
    leader->stateFlags = 0;
    field.spPool = 1000;
    Hold(5);
    Press(3);
    ASSERT_EQ(leader->TrySkillInput(), 1);
    EXPECT_EQ(field.spPool, 0);
    EXPECT_NE(leader->stateFlags & CPlayer::kSkillRunning, 0u);
    EXPECT_NE(leader->layers[0].layerFlags & CPlayer::kSkillRunning, 0u);
    EXPECT_EQ(field.log.Count("SetButtonFeedback 1 10 20"), 1u);
    EXPECT_EQ(field.combatTimer1, 150);
    // Running already, or no SP: nothing starts.
    EXPECT_EQ(leader->TrySkillInput(), 0);
    leader->stateFlags = 0;
    EXPECT_EQ(leader->TrySkillInput(), 0);
    // Raw button 0 is shortcut 0, which holds no slot.
    pad = PadState();
    Hold(5);
    Press(0);
    field.spPool = 10000;
    EXPECT_EQ(leader->TrySkillInput(), 0);
    EXPECT_EQ(field.skillPaletteCounter, 4);  // four calls with Skill held
}

TEST_F(SkillTest, LearningChanceWithTheSeededGenerator) {
    // Strength equal to the requirement, no bonus: k = 1, so the leader
    // learns when rand() % 1000 < 10 and a companion when it is below 3.
    Member* companion = AddMember(1, 2);
    field.AddSkill(11, 25, 40);
    struct Case {
        CPlayer* who;
        int member, limit;
    } const cases[] = {{leader, 0, 10}, {companion, 1, 3}};
    for (const Case& c : cases) {
        Slot(c.member, 4, 11, 0, 0);
        uint32_t state = 12345;
        int expected = -1;
        for (int i = 0; i < 5000 && expected < 0; ++i) {
            state = state * 214013u + 2531011u;
            if (static_cast<int>((state >> 16) & 0x7FFF) % 1000 < c.limit) expected = i;
        }
        ASSERT_GE(expected, 0);
        plat::SeedRand(12345);
        field.spPool = 9000;
        int tries = 0;
        for (; tries < 5000 && field.charData[c.member].skillSlots[4].level == 0; ++tries) {
            for (int k = 0; k < 32; ++k) c.who->LearnSkills(40, 0);  // a try every 32 calls
        }
        EXPECT_EQ(tries - 1, expected);
        const SkillSlotRecord& slot = field.charData[c.member].skillSlots[4];
        EXPECT_EQ(slot.level, 1);
        EXPECT_EQ(slot.points, 10 + 1);  // the learning points, then the use at once
        EXPECT_EQ(field.skillByte, 1);
        EXPECT_EQ(c.who->specialKind, 11);
        // Only the leader's learning credits the pool, and never past the top:
        // 9,000 + 2,500 stops at 10,000, and the use takes 2,500 from there.
        EXPECT_EQ(field.spPool, c.who == leader ? 7500 : 9000);
    }
}

TEST_F(SkillTest, LearningGates) {
    field.AddSkill(12, 10, 40);
    field.AddSkill(13, 10, 10);
    SkillSlotRecord& hard = Slot(0, 0, 12, 0, 0);
    SkillSlotRecord& easy = Slot(0, 1, 13, 0, 0);
    // Bonus 1 at the requirement: k = 2, a 4 % chance, and the first draw
    // from seed 1 (41) misses; the slot above the strength is not tried.
    plat::SeedRand(1);
    leader->LearnSkills(10, 1);
    EXPECT_EQ(easy.level, 0);
    // Flag 551 makes a bonus try succeed, and goes.
    field.SetFlag(551, 1);
    plat::SeedRand(1);
    leader->LearnSkills(10, 1);
    EXPECT_EQ(hard.level, 0);
    EXPECT_EQ(easy.level, 1);
    EXPECT_EQ(field.GetFlag(551), 0);
    // Flag 552 and swimming stop learning; the counter still counts.
    easy.level = 0;
    field.SetFlag(551, 1);
    field.SetFlag(552, 1);
    leader->learnCounter = 0;
    leader->LearnSkills(99, 1);
    EXPECT_EQ(easy.level, 0);
    EXPECT_EQ(leader->learnCounter, 1);
    field.SetFlag(552, 0);
    leader->condFlags = 0x80000;
    leader->LearnSkills(99, 1);
    EXPECT_EQ(easy.level, 0);
}

// The deferred teaching of a skill: a new slot is learned, a learned one
// rises a level with that level's points, the top level stays; each step
// shows its popup and notice, and the last slot to reach level 3 queues the
// skill-master trophy. The mid-fight learning shares the new-slot step.
TEST_F(SkillTest, LearnSkillTeachesThenRaisesAndQueuesTheMasterTrophy) {
    field.AddSkill(7, 10);
    SkillSlotRecord& slot = Slot(0, 2, 7, 0, -1);
    std::memset(game.trophyState + PlayRecords::kTrophies, -1, PlayRecords::kPendingSlots);
    auto queued = [&] {
        const auto* pending = reinterpret_cast<const int8_t*>(game.trophyState + PlayRecords::kTrophies);
        return std::count(pending, pending + PlayRecords::kPendingSlots, 11);
    };
    struct Step {
        int level, points;
        const char *popup, *voice, *notice;
        long trophy;
    } const steps[] = {
        {1, 10, "popup Skill Get!! ff7fff7f", "PlayPartyVoice 0 5", "PushNotice 1 0 2 1", 0},
        {2, 20, "popup Skill Level Up! ff7fff7f", "PlayPartyVoice 0 7", "PushNotice 1 0 2 2", 0},
        {3, 30, "popup Skill Level Up! ff7fff7f", "PlayPartyVoice 0 7", "PushNotice 1 0 2 3", 1},
    };
    for (const Step& st : steps) {
        popups.log.Clear();
        field.log.Clear();
        effects.log.Clear();
        field.GameMain::LearnSkill(leader, 7);
        EXPECT_EQ(slot.level, st.level);
        EXPECT_EQ(slot.points, st.points);
        EXPECT_EQ(popups.log.Count(st.popup), 1u) << st.level;
        EXPECT_EQ(field.log.Count(st.voice), 1u) << st.level;
        EXPECT_EQ(effects.log.Count(st.notice), 1u) << st.level;
        EXPECT_EQ(queued(), st.trophy) << st.level;
    }
    // At the top, and for a skill the member does not hold, nothing changes.
    effects.log.Clear();
    leader->LearnSkill(7);
    leader->LearnSkill(99);
    field.GameMain::LearnSkill(nullptr, 7);
    EXPECT_EQ(slot.level, 3);
    EXPECT_EQ(slot.points, 30);
    EXPECT_EQ(effects.log.Count("PushNotice 1 0 2 3"), 0u);
}

TEST_F(SkillTest, AffordableSkillsOfLearnedUsableSlots) {
    field.skillCandidates[0] = {3, 10};
    field.skillCandidates[1] = {4, 50};  // too dear
    field.skillCandidates[2] = {5, 10};  // locked
    field.skillCandidates[3] = {6, 10};  // not learned
    field.skillCandidates[4] = {8, 20};
    field.skillCandidateCount = 5;
    Slot(0, 0, 3);
    Slot(0, 1, 4);
    Slot(0, 2, 5).lock = 1;
    Slot(0, 3, 6, 0);
    Slot(0, 4, 8);
    leader->hp = 500.0f;
    int32_t keys[16] = {};
    ASSERT_EQ(leader->ListAffordableSkills(keys, 1, 2000), 2);
    EXPECT_EQ(keys[0], 3);
    EXPECT_EQ(keys[1], 8);
    EXPECT_EQ(leader->hp, 100.0f);
    EXPECT_EQ(leader->ListAffordableSkills(keys, 0, 2000), 0);
}

TEST_F(SkillTest, RunningSkillOverrides) {
    field.charData[0].attackAttr = 9;
    struct Case {
        uint8_t byte;
        int attribute;
    } const cases[] = {{0, 9}, {7, 60}, {1, 24}, {3, 24}, {2, 25}, {6, 25}, {4, 26}, {8, 9}};
    for (const Case& c : cases) {
        leader->animScriptByte = c.byte;
        EXPECT_EQ(leader->GetAttackAttribute(), c.attribute) << int(c.byte);
    }

    EXPECT_EQ(leader->IsKnockbackImmune(), 0);
    leader->specialKind = 5;
    leader->specialState = 2;
    EXPECT_EQ(leader->IsKnockbackImmune(), 1);
    leader->EndFinishedSkill(0);  // not finished yet
    EXPECT_EQ(leader->specialKind, 5);
    leader->specialState = 3;
    leader->attackFlag = 1;
    leader->EndFinishedSkill(0);  // still attacking
    EXPECT_EQ(leader->specialKind, 5);
    leader->attackFlag = 0;
    field.skillByte = 1;
    leader->EndFinishedSkill(0);
    EXPECT_EQ(leader->specialKind, -1);
    EXPECT_EQ(leader->specialState, 0);
    EXPECT_EQ(field.skillByte, 0);

    // A reset of the motion vectors cancels only when asked to.
    leader->specialKind = 5, leader->specialState = 2, leader->skillInvincibility = 3.0f;
    leader->slideVel = Vector4(1, 1, 0, 0);
    leader->ResetMoveVec(0);
    EXPECT_EQ(leader->slideVel.x, 0.0f);
    EXPECT_EQ(leader->specialKind, 5);
    leader->ResetMoveVec(1);
    EXPECT_EQ(leader->specialKind, -1);
    EXPECT_EQ(leader->specialState, 0);
    EXPECT_EQ(leader->skillInvincibility, 0.0f);
}

TEST_F(SkillTest, ChargeEffects) {
    Member* companion = AddMember(1, 2);
    struct Case {
        int counter;
        int every5, every25;
        int after;
    } const cases[] = {{5, 1, 0, 5}, {7, 0, 0, 7}, {25, 1, 1, 0}, {50, 1, 1, 0}};
    for (const Case& c : cases) {
        field.log.Clear();
        field.chargeCounter = c.counter;
        leader->ChargeEffectEvery5();
        leader->ChargeEffectEvery25();
        EXPECT_EQ(field.log.Count("SpawnEffect 110310"), static_cast<size_t>(c.every5)) << c.counter;
        EXPECT_EQ(field.log.Count("SpawnEffect 110315"), static_cast<size_t>(c.every25)) << c.counter;
        EXPECT_EQ(field.chargeCounter, c.after);
    }
    // Only the leader's charge is reset.
    field.chargeCounter = 9, field.chargeLevel = 1;
    companion->ResetCharge();
    EXPECT_EQ(field.chargeCounter, 9);
    leader->ResetCharge();
    EXPECT_EQ(field.chargeCounter, 0);
    EXPECT_EQ(field.chargeLevel, 0);
}

}  // namespace

namespace {

class SkillThreads : public SkillTest {};

// A camera that keeps the zoom in its own fields, as the view reads them.
class ZoomCamera : public RecordingCamera {
public:
    void StartZoomFOV(CCharMgr* actor, int steps, float goal, float height) override {
        GameCamera::StartZoomFOV(actor, steps, goal, height);
    }
};

// The leader's skill, asked for in its own step with the stick at rest,
// turns it to its target while the target's step moves it on another
// worker: toward where the target stood as the pass began.
TEST_F(SkillThreads, TheLeaderFacesItsTargetWhileTheTargetsStepMovesIt) {
    field.AddSkill(5, 1);
    Slot(0, 0, 5, 1, 0);
    field.spPool = 10000;
    auto* monster = new Monster;
    monster->kind = 4;
    monster->SetPosVec(Vector4(5, 0, 0));
    leader->lockTarget = monster;
    constexpr int kUses = 50;
    int toward = 0;
    for (int i = 0; i < kUses; ++i) {
        monster->PublishPosition();  // as the pass that moves the pushes publishes it
        const Vector4 at = monster->Position(), me = leader->Position();
        std::thread walk([&] {
            ArrangePassLock pass(*monster);
            monster->Position().y += 0.5f;  // as its movement moves it
        });
        {
            ArrangePassLock pass(*leader);
            leader->facing = leader->targetFacing = 0.0f;
            leader->UseSkill(5, nullptr);
        }
        walk.join();
        toward += std::fabs(leader->facing - (AngleOf(at.x - me.x, at.y - me.y) + 3.14159265f)) < 1e-4f;
    }
    EXPECT_EQ(toward, kUses);
}

// The leader learns a skill in its step on a worker (its first use zooms on
// it) while another character's motion order zooms on another: the camera
// keeps one of the two zooms whole.
TEST_F(SkillThreads, TheLeaderLearnsASkillWhileAnOrderZooms) {
    ZoomCamera camera;
    field.camera = &camera;
    field.AddSkill(11, 1);
    field.spPool = 10000;
    std::atomic<bool> stop{false};
    Monster other;
    std::thread order([&] {
        do {
            std::lock_guard<std::mutex> lock(GameCameraLock());
            camera.StartZoomFOV(&other, 30, 0.8f, 0.5f);
        } while (!stop.load());
    });
    int learned = 0;
    for (int i = 0; i < 100; ++i) {
        SkillSlotRecord& slot = Slot(0, 4, 11, 0, 0);  // not learned yet
        ArrangePassLock pass(*leader);
        leader->LearnSkills(40, 1);  // a try at every call, sure to learn
        learned += slot.level == 1;
    }
    stop = true;
    order.join();
    field.camera = &field.cam;
    EXPECT_EQ(learned, 100);
    std::lock_guard<std::mutex> lock(GameCameraLock());
    const bool learning = camera.zoomLength == 45 && camera.zoomGoal == 0.6f && camera.zoomHeight == 1.0f;
    const bool byOrder = camera.zoomLength == 30 && camera.zoomGoal == 0.8f && camera.zoomHeight == 0.5f;
    EXPECT_TRUE(learning || byOrder) << camera.zoomLength << " " << camera.zoomGoal << " " << camera.zoomHeight;
}

// Members use skills from worker threads at once: each levels its own slot,
// asks the others to follow up and the leader pays from the shared pool.
TEST_F(SkillThreads, MembersUseSkillsOnWorkersAtOnce) {
    field.AddSkill(5, 1);
    auto* monster = new Monster;
    monster->kind = 4;
    Member* members[3] = {leader, AddMember(1, 2), AddMember(2, 3)};
    for (int m = 0; m < 3; ++m) {
        Slot(m, 0, 5, 1, 0);
        members[m]->lockTarget = monster;
    }
    field.spPool = 10000;
    constexpr int kUses = 50;
    std::vector<std::thread> workers;
    for (Member* m : members)
        workers.emplace_back([m] {
            for (int i = 0; i < kUses; ++i) m->UseSkill(5, nullptr);
        });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(field.spPool, 10000 - kUses * 100);
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(field.charData[m].skillSlots[0].points, kUses);
        EXPECT_EQ(members[m]->skillRequest.load(), 500);  // (100 + 500) / 1000 x 1000 + 500
        EXPECT_EQ(field.charData[m].skillSlots[0].level, 3);
    }
}

// The leader's skill, asked for in its own step on a worker, turns it to
// the stick as the camera shows it while a boss sets its arena camera on
// another worker.
TEST_F(SkillThreads, TheLeaderTurnsToTheStickWhileABossSetsTheCamera) {
    field.AddSkill(5, 1);
    Slot(0, 0, 5, 1, 0);
    field.spPool = 10000;
    // The follow camera at yaw 0 and the boss's view of the same eye and look
    // point turn the stick alike.
    field.cam.eye = Vector4(0, -14, 0);
    Hold(game.buttonMap.Resolve(kBtnRight));
    constexpr int kUses = 50;  // 100 SP each
    int used = 0, right = 0;
    {
        ArenaCameraTurner boss;
        for (int i = 0; i < kUses; ++i) {
            leader->facing = leader->targetFacing = 0.0f;
            used += leader->UseSkill(5, nullptr);
            // Facing +x: the heading of a step along +x.
            right += std::fabs(leader->facing - (AngleOf(1.0f, 0.0f) + 3.14159265f)) < 1e-4f;
        }
    }
    EXPECT_EQ(used, kUses);
    EXPECT_EQ(right, kUses);
}

}  // namespace
