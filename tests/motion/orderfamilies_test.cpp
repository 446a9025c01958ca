// The order families of movement and state, of attacks and effects, and the
// area shocks: handlers called as the runner calls them, attack descriptors
// captured from a recording field mode, blasts and roars against recording
// targets, and the least attack volumes resolving a hit.
#include <cmath>
#include <cstring>

#include "actor/charatari.h"
#include "app/game.h"
#include "effect/efxmgr.h"
#include "field/attacks.h"
#include "field/gameservices.h"
#include "sound/sequeue.h"
#include "runner_support.h"

namespace motiontest {
namespace {

struct FamilyArg {
    std::string text;
    ScrValue value;
    static FamilyArg I(int v) { return {"", ScrValue::Int(v)}; }
    static FamilyArg F(float v) { return {"", ScrValue::Float(v)}; }
    static FamilyArg S(const std::string& s) { return {s, ScrValue::Int(0)}; }
};

// The field mode keeping a copy of every descriptor.
class CapturingMain : public actortest::RecordingGameMain {
public:
    int AddAttack(AttackDesc* d, const float* scale) override {
        attacks.push_back(*d);
        scales.push_back(scale);
        return 1;
    }
    CArrangeBase* FindObjectByName(const char* name, CArrangeBase*) override {
        return named && std::strcmp(name, named->name) == 0 ? named : nullptr;
    }
    CCharMgr* FindNearestActor(CCharMgr*, float, uint32_t, int, int, int) override { return nearest; }
    std::vector<AttackDesc> attacks;
    std::vector<const float*> scales;
    CCharMgr* named = nullptr;
    CCharMgr* nearest = nullptr;
};

// A character that records its reactions.
class Target : public CCharMgr {
public:
    struct Reaction {
        uint32_t flags;
        Vector4 impulse;
        int level;
        float a, b;
        int down;
        CCharMgr* attacker;
    };
    void ReactToHit(void*, int, int, uint32_t flags, const Vector4* d, int level, float a, float b, int down,
                    CCharMgr* attacker) override {
        reactions.push_back({flags, *d, level, a, b, down, attacker});
    }
    std::vector<Reaction> reactions;
};

class OrderFamilies : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        SetCurrentGameMain(&main);
        game.efx->ClearInstances();
    }
    void TearDown() override {
        game.efx->ClearInstances();
        game.efx->ClearHooks();
        RunnerTest::TearDown();
    }
    // The handler of the opcode on the layer; slots past the arguments keep
    // the leftover value (as the runner's slots do).
    int Run(CCharMgr* c, int op, const std::vector<FamilyArg>& args, int layer = 0, ScrValue leftover = ScrValue::Int(0)) {
        ScrArgSlot slots[kOrderArgSlots];
        for (ScrArgSlot& s : slots) {
            s.Clear();
            s.value = leftover;
        }
        for (size_t i = 0; i < args.size(); ++i) {
            slots[i].value = args[i].value;
            slots[i].SetText(args[i].text.c_str());
        }
        float s0 = 1.0f, s1 = 1.0f;
        const uint8_t* pc = nullptr;
        OrderContext x{slots, layer, 1 - layer, 0, 0, &s0, &s1, &pc};
        return MotionOrderHandler(op - 0xC000)(*c, x);
    }
    template <class T = CCharMgr>
    T* At(int set, int kindValue, float x, float y, float z = 0.0f) {
        T* c = Character<T>(set, false, kindValue);
        c->SetPos(x, y, z);
        c->onGround = 1;
        c->hp = c->maxHp = 100.0f;
        return c;
    }
    int Set() { return BuildSet({{"a", 0, 10}}, {{"ANI_WAIT", "Wait(1000)"}, {"ANI_FEAR_S", "Wait(1000)"},
                                                  {"ANI_STAGGER", "Wait(1000)"}, {"ANI_STEP_B", "Wait(1000)"}}); }
    CapturingMain main;
};

constexpr float kPi = 3.141593f;

TEST_F(OrderFamilies, TurnsAndDashes) {
    const int set = Set();
    CCharMgr* c = At(set, 4, 0, 0);
    CCharMgr* behind = At(set, 4, 0, 3);  // heading 0 faces -y: +y is straight behind
    c->lockTarget = behind;
    // A rejected filter dashes by nothing but still turns to the target.
    EXPECT_EQ(Run(c, 0xC010, {FamilyArg::I(0), FamilyArg::F(2.0f)}, 1), 2);
    EXPECT_NEAR(std::fabs(c->facing), kPi, 1e-5f);
    EXPECT_LE(std::fabs(c->targetFacing), kPi);
    EXPECT_EQ(c->motionVec5.Length2(), 0.0f);
    // Accepted: the dash follows the new heading (toward +y).
    Run(c, 0xC010, {FamilyArg::I(-1), FamilyArg::F(2.0f)});
    EXPECT_NEAR(c->motionVec5.y, 2.0f, 1e-4f);
    EXPECT_NEAR(c->motionVec5.x, 0.0f, 1e-4f);

    struct {
        float start, degrees, facing;
    } turns[] = {{0.0f, 270.0f, -kPi / 2}, {0.0f, -90.0f, -kPi / 2}, {3.0f, 90.0f, 3.0f + kPi / 2 - 2 * kPi}};
    for (const auto& t : turns) {
        c->facing = t.start;
        Run(c, 0xC030, {FamilyArg::I(-1), FamilyArg::F(t.degrees)});
        EXPECT_NEAR(c->facing, t.facing, 1e-4f) << t.degrees;
        EXPECT_EQ(c->targetFacing, c->facing);
    }
    // Dash2 ignores the target: degrees from the facing, targetFacing kept.
    c->facing = 0.0f, c->targetFacing = 1.0f;
    c->forceVec = Vector4();
    Run(c, 0xC015, {FamilyArg::I(-1), FamilyArg::F(1.0f), FamilyArg::F(90.0f)});
    EXPECT_NEAR(c->forceVec.x, 1.0f, 1e-4f);
    EXPECT_EQ(c->targetFacing, 1.0f);
}

TEST_F(OrderFamilies, JumpsAndLayerState) {
    const int set = Set();
    CCharMgr* c = At(set, 4, 0, 0);
    // AddJump while falling at -4 with 2: a + v + sqrt(-v).
    struct {
        float v;
        uint8_t ground;
        uint32_t cond;
        float amount, result;
    } jumps[] = {
        {-4.0f, 0, 0, 2.0f, 2.0f - 4.0f + 2.0f}, {-0.5f, 0, 0, 2.0f, 1.75f}, {1.0f, 0, 0, 2.0f, 2.5f},
        {3.0f, 0, 0, 2.0f, 3.5f},  {1.0f, 0, 0, -0.5f, 0.5f}, {1.0f, 1, 0, 2.0f, 1.0f},
        {1.0f, 1, 0x8000000, 2.0f, 2.5f}, {-4.0f, 0, 0x4000000, 2.0f, 1.5f - 4.0f + 2.0f},
    };
    for (const auto& j : jumps) {
        c->vertSpeed = j.v, c->onGround = j.ground, c->condFlags = j.cond;
        Run(c, 0xC060, {FamilyArg::I(-1), FamilyArg::F(j.amount)});
        EXPECT_NEAR(c->vertSpeed, j.result, 1e-5f) << j.v << " " << j.amount;
    }
    c->condFlags = 0;
    Run(c, 0xC068, {FamilyArg::I(-1), FamilyArg::I(-3)});
    EXPECT_EQ(c->layers[0].hitSlowTime, 0);
    // SetInfoFlag twice: the next animation puts back the word from before the first.
    c->SetAnime(0, -1, 1);
    c->condFlags = 0x5;
    Run(c, 0xC062, {FamilyArg::I(-1), FamilyArg::I(1), FamilyArg::I(0x100)});
    Run(c, 0xC062, {FamilyArg::I(-1), FamilyArg::I(0), FamilyArg::I(0x1)});
    EXPECT_EQ(c->condFlags, 0x104u);
    c->SetAnime(0, -1, 1);
    EXPECT_EQ(c->condFlags, 0x5u);
    // Stun multipliers are the party's: a monster keeps none, a member both with -1.
    auto* p = At<CPlayer>(set, 1, 5, 5);
    Run(c, 0xC052, {FamilyArg::I(-1), FamilyArg::F(3.0f)});
    Run(p, 0xC052, {FamilyArg::I(-1), FamilyArg::F(-2.0f)});
    EXPECT_EQ(p->stunMul[0], 0.0f);
    EXPECT_EQ(p->stunMul[1], 0.0f);
    Run(p, 0xC052, {FamilyArg::I(1), FamilyArg::F(2.0f)}, 1);
    EXPECT_EQ(p->stunMul[1], 2.0f);
    EXPECT_EQ(p->stunMul[0], 0.0f);
}

TEST_F(OrderFamilies, AttackDescs) {
    const int set = Set();
    auto* leader = At<CPlayer>(set, 1, 1, 2);
    CCharMgr* monster = At(set, 4, 5, 5);
    CObj* hand = leader->modelRoot->AddChild("hand", -1);
    leader->facing = 0.5f, leader->targetFacing = 0.25f;
    leader->layers[1].hitStopTime = 7;
    leader->layers[1].hitSlowTime = 3;
    leader->layers[1].hitFloatPow = 2.0f;
    // Effect on layer 1: team of a party member, orientation, hit-stop and -slow of the layer.
    Run(leader, 0xC046, {FamilyArg::I(100), FamilyArg::F(0), FamilyArg::F(-1), FamilyArg::F(0), FamilyArg::F(90), FamilyArg::I(1), FamilyArg::I(0x10),
                         FamilyArg::I(0x20), FamilyArg::F(1.5f), FamilyArg::F(4.0f), FamilyArg::I(9)}, 1);
    monster->SetAnime(0, -1, 1);
    Run(monster, 0xC046, {FamilyArg::I(101), FamilyArg::F(0), FamilyArg::F(0), FamilyArg::F(0), FamilyArg::F(0), FamilyArg::I(0), FamilyArg::I(0),
                          FamilyArg::I(0), FamilyArg::F(1.0f), FamilyArg::F(0.0f), FamilyArg::I(0)});
    // Effect2 with nodes the model lacks: the root; the known node itself.
    Run(leader, 0xC047, {FamilyArg::I(102), FamilyArg::S("nothing"), FamilyArg::S("hand"), FamilyArg::F(0), FamilyArg::I(0), FamilyArg::I(0),
                         FamilyArg::F(1), FamilyArg::F(0), FamilyArg::I(0)});
    // SystemEffect carries no extra flags: the leftover of the slot is not read.
    Run(leader, 0xC049, {FamilyArg::I(103), FamilyArg::F(0), FamilyArg::F(0), FamilyArg::F(0), FamilyArg::F(0), FamilyArg::I(2), FamilyArg::I(0), FamilyArg::I(0),
                         FamilyArg::F(1.0f), FamilyArg::I(0)}, 0, ScrValue::Int(77));
    Run(leader, 0xC04A, {FamilyArg::I(104), FamilyArg::S("hand"), FamilyArg::S(""), FamilyArg::F(0), FamilyArg::I(0), FamilyArg::I(0), FamilyArg::F(1),
                         FamilyArg::I(0)}, 0, ScrValue::Int(77));
    // ChrEffect of an object that does not exist starts nothing; of one that does, it owns it.
    Run(leader, 0xC044, {FamilyArg::S("nobody"), FamilyArg::I(105)});
    Named(monster, "boar");
    main.named = monster;
    monster->layers[0].hitFloatPow = 3.0f;
    Run(leader, 0xC044, {FamilyArg::S("boar"), FamilyArg::I(106), FamilyArg::F(0), FamilyArg::F(0), FamilyArg::F(0), FamilyArg::F(0), FamilyArg::I(0),
                         FamilyArg::I(0), FamilyArg::I(0), FamilyArg::F(1), FamilyArg::F(0), FamilyArg::I(0)});
    ASSERT_EQ(main.attacks.size(), 6u);
    const AttackDesc& e = main.attacks[0];
    EXPECT_EQ(e.attacker, leader);
    EXPECT_EQ(e.targetMask, 12);
    EXPECT_EQ(e.effectId, 100);
    EXPECT_EQ(e.facingMode, 1);
    EXPECT_NEAR(e.yawOffset, kPi / 2, 1e-4f);
    EXPECT_EQ(e.offset.y, -1.0f);
    EXPECT_EQ(e.hitKindFlags, 0x10u);
    EXPECT_EQ(e.extraBits, 0x20u);
    EXPECT_EQ(e.hpFraction, 1.5f);
    EXPECT_EQ(e.hpAmount, 4.0f);
    EXPECT_EQ(e.attackFlags, 9u);
    EXPECT_EQ(e.countA, 7);
    EXPECT_EQ(e.countB, 3);
    EXPECT_EQ(e.extraFactor, 2.0f);
    EXPECT_EQ(main.scales[0], nullptr);
    EXPECT_EQ(main.attacks[1].targetMask, 3);
    EXPECT_EQ(main.attacks[1].countA, 2);  // the default of a fresh layer record
    const AttackDesc& n = main.attacks[2];
    EXPECT_EQ(n.sourceMatrix, &leader->modelRoot->m_world);
    EXPECT_EQ(n.startArgument, hand);
    EXPECT_EQ(n.facingMode, 1);
    EXPECT_EQ(n.userA, leader);
    EXPECT_EQ(main.attacks[3].attackFlags, 0u);
    EXPECT_EQ(main.attacks[3].facingMode, 2);
    EXPECT_EQ(main.scales[3], SystemEffectScale());
    EXPECT_EQ(main.attacks[4].attackFlags, 0u);
    EXPECT_EQ(main.attacks[4].sourceMatrix, &hand->m_world);
    // The named owner: its float power, the runner's team.
    EXPECT_EQ(main.attacks[5].attacker, monster);
    EXPECT_EQ(main.attacks[5].targetMask, 12);
    EXPECT_EQ(main.attacks[5].extraFactor, 3.0f);
}

TEST_F(OrderFamilies, NodesAndLights) {
    const int set = Set();
    CCharMgr* c = At(set, 4, 0, 0);
    CObj* arm = c->modelRoot->AddChild("arm", -1);
    CObj* hand = arm->AddChild("hand", -1);
    c->SetAnime(0, -1, 1);
    arm->m_flags |= 0x20;
    // Hidden already: remembered with bit 1; hiding again forgets it, so the
    // next animation leaves what the orders did.
    Run(c, 0xC053, {FamilyArg::S("arm"), FamilyArg::I(0)});
    EXPECT_FALSE(hand->m_flags & 0x20);
    c->SetAnime(0, -1, 1);
    EXPECT_TRUE(arm->m_flags & 0x20);
    EXPECT_TRUE(hand->m_flags & 0x20);
    Run(c, 0xC053, {FamilyArg::S("arm"), FamilyArg::I(1)});
    Run(c, 0xC053, {FamilyArg::S("arm"), FamilyArg::I(1)});
    Run(c, 0xC053, {FamilyArg::S("arm"), FamilyArg::I(0)}, 1);  // layer 1: nothing
    EXPECT_TRUE(arm->m_flags & 0x20);
    arm->ClearFlagsRecursive(0x20);
    c->SetAnime(0, -1, 1);
    EXPECT_FALSE(arm->m_flags & 0x20);
    // NodeAnime on layer 1 remembers nothing.
    Run(c, 0xC054, {FamilyArg::S("arm"), FamilyArg::S("clip"), FamilyArg::I(0)}, 1);
    EXPECT_EQ(c->clipNodes[0], nullptr);
    Run(c, 0xC054, {FamilyArg::S("arm"), FamilyArg::S("clip"), FamilyArg::I(-1)});
    EXPECT_EQ(c->clipNodes[0], arm);
    Run(c, 0xC06A, {FamilyArg::S("arm")});
    EXPECT_EQ(c->clipNodes[0], nullptr);
    // A light key the character lacks: nothing (and nothing breaks).
    EXPECT_EQ(Run(c, 0xC06F, {FamilyArg::I(5), FamilyArg::F(1), FamilyArg::F(2), FamilyArg::F(3)}), 2);
    // IKOn: off sets the bit on the subtree, on clears it.
    Run(c, 0xC06B, {FamilyArg::I(-1), FamilyArg::S("arm"), FamilyArg::I(0)});
    EXPECT_TRUE(hand->m_flags2 & 0x1000);
    Run(c, 0xC06B, {FamilyArg::I(-1), FamilyArg::S("arm"), FamilyArg::I(1)});
    EXPECT_FALSE(hand->m_flags2 & 0x1000);
}

// Blasts from a monster at the origin, on recording targets.
TEST_F(OrderFamilies, Blast) {
    const int set = Set();
    CCharMgr* blaster = At(set, 4, 0, 0);
    struct Case {
        const char* what;
        int kind;
        Vector4 at;
        int set, flags, size, airborne;
        bool onGround;
        float weight;
        bool reacts;
    } cases[] = {
        {"member, set 1", 1, {1, 0, 0}, 1, 0x1, 9, 0, true, 1, true},
        {"monster, set 1", 4, {1, 0, 0}, 1, 0x1, 9, 0, true, 1, false},
        {"monster, set 0", 4, {1, 0, 0}, 0, 0x1, 9, 0, true, 1, true},
        {"member, set 5", 1, {1, 0, 0}, 5, 0x1, 9, 0, true, 1, false},
        {"on the radius", 1, {2, 0, 0}, 0, 0x1, 9, 0, true, 1, false},
        {"in the air", 1, {1, 0, 0}, 0, 0x1, 9, 0, false, 1, false},
        {"in the air, airborne on", 1, {1, 0, 0}, 0, 0x1, 9, 1, false, 1, true},
        {"larger than size", 1, {1, 0, 0}, 0, 0x1, 0, 0, true, 1, false},
    };
    for (const Case& k : cases) {
        Target* t = At<Target>(set, k.kind, k.at.x, k.at.y, k.at.z);
        t->onGround = k.onGround ? 1 : 0;
        t->sizeClass = 1;
        t->weight = k.weight;
        blaster->ApplyBlast(*blaster->GetPos(), k.set, 2.0f, k.flags, k.size, k.airborne);
        EXPECT_EQ(t->reactions.size(), k.reacts ? 1u : 0u) << k.what;
        t->SetPos(-100000.0f, 0.0f, 0.0f);
        t->activeCount = 0;
    }
    // Power, knock level, flags and resistances.
    struct {
        int flags;
        float power;
        int level;
        uint32_t knock;
        float a, b;
        float weight;
    } shocks[] = {
        {0x108 | 0x10, 0.7071069f * 0.5f * 0.1f * 0.3f, 0, 1, 0, 2, 1},
        {0x2 | 0x20 | 0x800, 0.7071069f * 4.0f / 3.0f, 5, 2, 0, 0, 1},
        {0x1 | 0x80 | 0x4, 0.7071069f, 4, 2, 0, 0, 1},
        {0x80 | 0x4, 0.7071069f, 0, 0, 1, 1, 500},
    };
    for (const auto& s : shocks) {
        Target* t = At<Target>(set, 1, 0, -1);
        t->weight = s.weight;
        t->downTimer = 3;
        blaster->ApplyBlast(*blaster->GetPos(), 0, 2.0f, s.flags, 9, 0);
        ASSERT_EQ(t->reactions.size(), 1u) << s.flags;
        const Target::Reaction& r = t->reactions[0];
        EXPECT_NEAR(r.impulse.y, -s.power, 1e-6f) << s.flags;
        EXPECT_EQ(r.level, s.level) << s.flags;
        EXPECT_EQ(r.flags, s.knock) << s.flags;
        EXPECT_EQ(r.a, s.a);
        EXPECT_EQ(r.b, s.b);
        EXPECT_EQ(r.down, 1);
        EXPECT_EQ(r.attacker, blaster);
        t->activeCount = 0;
    }
    // BlastPos: the offset is in the blaster's own frame; the order only records it.
    Target* t = At<Target>(set, 1, -3, 0);
    blaster->facing = kPi / 2;
    Run(blaster, 0xC067, {FamilyArg::I(-1), FamilyArg::F(0), FamilyArg::F(-3), FamilyArg::F(0), FamilyArg::F(0.5f), FamilyArg::I(1), FamilyArg::I(9), FamilyArg::I(1),
                          FamilyArg::I(0)});
    EXPECT_TRUE(t->reactions.empty());
    ApplyQueuedAreaShocks();
    EXPECT_EQ(t->reactions.size(), 1u);
    EXPECT_EQ(blaster->areaShockCount, 0);
}

TEST_F(OrderFamilies, Roar) {
    const int set = Set();
    CCharMgr* roarer = At(set, 4, 0, 0);
    auto* member = At<CPlayer>(set, 1, 1, 0);
    const int stepB = Lib().FindAnime(set, "ANI_STEP_B"), fear = Lib().FindAnime(set, "ANI_FEAR_S");
    const int stagger = Lib().FindAnime(set, "ANI_STAGGER");
    member->SetAnime(stepB, -1, 1);
    roarer->ApplyRoar(2, 3.0f);
    EXPECT_EQ(member->GetAnime(0), stepB);
    roarer->ApplyRoar(0, 3.0f);
    EXPECT_EQ(member->GetAnime(0), fear);
    EXPECT_EQ(member->fearTime(), 150.0f);
    member->SetAnime(0, -1, 1);
    roarer->ApplyRoar(2, 3.0f);
    EXPECT_EQ(member->GetAnime(0), stagger);
    // A roaring party member frightens nobody.
    auto* other = At<CPlayer>(set, 1, -1, 0);
    member->SetAnime(0, -1, 1);
    other->ApplyRoar(0, 3.0f);
    Run(other, 0xC050, {FamilyArg::I(-1), FamilyArg::I(0), FamilyArg::F(3.0f)});
    ApplyQueuedAreaShocks();
    EXPECT_EQ(member->GetAnime(0), 0);
}

// An Effect order of the leader starts an instance whose attack sphere
// strikes the monster in front of it once, however many steps it lives; a
// parked monster whose node kept its last pose in the sphere is out of the
// world.
TEST_F(OrderFamilies, AnAttackVolumeStrikesOnce) {
    GameMain field;
    SetCurrentGameMain(&field);
    game.gameMain = &field;
    game.efx->SetHook(kEfxHookAttackHit, EfxAttackHitHook);
    const int set = Set();
    auto* leader = At<CPlayer>(set, 1, 0, 0);
    game.leader = leader;
    leader->attack = 50.0f;
    auto monsterAt = [&](float x) {
        Target* t = At<Target>(set, 4, x, -1.5f);
        t->defense = 1.0f;
        CObj* body = t->modelRoot->AddChild("body", -1);
        body->m_flags = 0x200 | 0x80 | 0x100;
        body->m_flags2 = 0x1;
        body->m_hitgroup = 4;
        body->m_hitmask = 15;
        body->m_bbox.min = Vector4(-0.4f, -0.4f, 0.0f);
        body->m_bbox.max = Vector4(0.4f, 0.4f, 1.0f);
        body->m_bsphere.w = 0.7f;
        body->m_world.Identity();
        body->m_world.TranslationRow() = Vector4(0, -1.5f, 0, 1);
        t->BuildHitList(0x11);
        return t;
    };
    Target* monster = monsterAt(0.0f);
    Target* parked = monsterAt(-100000.0f);
    Run(leader, 0xC046, {FamilyArg::I(100), FamilyArg::F(0), FamilyArg::F(-1.5f), FamilyArg::F(0.5f), FamilyArg::F(0), FamilyArg::I(0), FamilyArg::I(0),
                         FamilyArg::I(0), FamilyArg::F(1.0f), FamilyArg::F(0), FamilyArg::I(0)});
    ASSERT_EQ(game.efx->LiveCount(), 1);
    const float hp = monster->hp;
    for (int i = 0; i < 9; ++i) game.efx->UpdateAll(nullptr);
    EXPECT_LT(monster->hp, hp);
    EXPECT_EQ(monster->hits, 1);
    EXPECT_EQ(parked->hits, 0);
    EXPECT_EQ(game.efx->LiveCount(), 0);
    game.gameMain = nullptr;
    SetCurrentGameMain(&main);
}

// The sound orders' gates, PlaySE's offset in the character's own frame,
// and the field's one footstep window.
class SoundMain : public CapturingMain {
public:
    void PlayBattleVoice(CCharMgr*, int a, int, int, int) override { voices.push_back(a); }
    void PlayGroundEffect(CCharMgr*, int part) override { ground.push_back(part); }
    std::vector<int> voices, ground;
};

class SoundCapture : public SE3DSink {
public:
    void Play(int32_t id, const Vector4& at, int32_t, float) override { plays.push_back({id, at}); }
    std::vector<std::pair<int32_t, Vector4>> plays;
};

TEST_F(OrderFamilies, SoundOrders) {
    SoundMain field;
    SetCurrentGameMain(&field);
    SoundCapture sink;
    SetSE3DSink(&sink);
    const int set = Set();
    auto* c = At<CCharMgr>(set, 4, 2.0f, 3.0f);
    c->facing = AngleOf(1.0f, 0.0f) + 3.1415927f;  // faces +x

    struct Case {
        const char* what;
        int filter, layer, mute;
        float bound, hp;
        int active;
        bool sounds, voice;
    };
    const Case cases[] = {
        {"any layer", -1, 1, 0, 0.0f, 100.0f, 1, true, true},
        {"its layer", 0, 0, 0, 0.0f, 100.0f, 1, true, true},
        {"another layer", 1, 0, 0, 0.0f, 100.0f, 1, false, false},
        {"muted: the voice still speaks", -1, 0, 1, 0.0f, 100.0f, 1, false, true},
        {"bound", -1, 0, 0, 5.0f, 100.0f, 1, true, false},
        {"fallen and idle", -1, 0, 0, 0.0f, 0.0f, 0, true, false},
        {"fallen but active", -1, 0, 0, 0.0f, 0.0f, 1, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        sink.plays.clear();
        field.voices.clear();
        GameFlagWrite(550, k.mute);
        c->boundTime() = k.bound;
        c->hp = k.hp;
        c->activeCount = k.active;
        // PlaySE 7 one unit ahead and half a unit up.
        Run(c, 0xC029, {FamilyArg::I(k.filter), FamilyArg::I(7), FamilyArg::F(0), FamilyArg::F(-1.0f), FamilyArg::F(0.5f), FamilyArg::I(100), FamilyArg::I(0)},
            k.layer);
        FlushQueuedSE3D();
        Run(c, 0xC04D, {FamilyArg::I(k.filter), FamilyArg::I(3), FamilyArg::I(0), FamilyArg::I(0), FamilyArg::I(0)}, k.layer);
        ASSERT_EQ(sink.plays.size(), k.sounds ? 1u : 0u);
        if (k.sounds) {
            EXPECT_EQ(sink.plays[0].first, 7);
            EXPECT_NEAR(sink.plays[0].second.x, 3.0f, 1e-4f);
            EXPECT_NEAR(sink.plays[0].second.y, 3.0f, 1e-4f);
            EXPECT_NEAR(sink.plays[0].second.z, 0.5f, 1e-4f);
        }
        EXPECT_EQ(field.voices.size(), k.voice ? 1u : 0u);
    }
    GameFlagWrite(550, 0);
    c->boundTime() = 0.0f;
    c->hp = 100.0f;

    // PlaySE2 hands the front end both of its integers.
    std::vector<std::vector<int>> plain;
    game.sound.playSeWith = [&](int id, int volume, int more) { plain.push_back({id, volume, more}); };
    Run(c, 0xC02A, {FamilyArg::I(-1), FamilyArg::I(9), FamilyArg::I(80), FamilyArg::I(3)});
    EXPECT_EQ(plain, (std::vector<std::vector<int>>{{9, 80, 3}}));
    game.sound.playSeWith = nullptr;

    // FootSE: nothing in the air; one type opens the window for 30 steps,
    // in which another type only adds its second part.
    auto other = At<CCharMgr>(set, 4, 0.0f, 0.0f);
    c->typeCode = 11, other->typeCode = 12;
    struct Step {
        CCharMgr* who;
        uint32_t frame;
        int onGround;
        std::vector<int> parts;
    };
    const Step steps[] = {
        {c, 100000, 0, {}},       {c, 100000, 1, {0, 1}},  {other, 100010, 1, {1}},
        {c, 100020, 1, {0, 1}},   {other, 100051, 1, {0, 1}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frame);
        field.ground.clear();
        game.stepCounter = s.frame;
        s.who->onGround = s.onGround;
        Run(s.who, 0xC04C, {FamilyArg::I(-1)});
        EXPECT_EQ(field.ground, s.parts);
    }
    SetSE3DSink(nullptr);
    SetCurrentGameMain(&main);
}

}  // namespace
}  // namespace motiontest
