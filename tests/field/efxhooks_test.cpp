// The field's effect hooks as the manager calls them: sound keys through the
// script symbols, homing that finds (or never finds) a target and turns by
// its limit, the event keys (area pull, proximity sound, the companion, the
// return to the owner), the water side and the removal of an object.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/pools.h"
#include "field/actorpasses.h"
#include "field/efxhooks.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/homing.h"
#include "fixtures/file_layer.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/sample_hooks.h"
#include "fixtures/scp_writer.h"
#include "libmisc/libcpu.h"
#include "scr/scroperator.h"
#include "support/efx_fake.h"

namespace {

// The angle of one steering step, in radians as the sine and cosine checks below use it.
constexpr float kTurn = homing::kTurnUnit;

// One recorded sound request. For a positioned sound, at is the place; for one without a position,
// at.x carries the volume instead.
struct Played {
    int id;
    Vector4 at;
    bool positioned;
};

// Stands in for the field and records positioned sounds instead of playing them, so the tests can
// count them and check their order.
class HookField : public GameMain {
public:
    void PlaySE3DAt(int id, const Vector4& p) override { played.push_back({id, p, true}); }
    std::vector<Played> played;
};

// Runs the real hooks on a fake effect manager. Tests make instances by hand, set time, velocity
// and mask themselves, and then call one hook slot at a time, so nothing moves between calls
// unless the test moves it.
class EfxHooks : public ::testing::Test {
protected:
    // The core is set up once for the suite. The second condition accepts a process in which an
    // earlier suite has already done it.
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        // The pools and the current game and field are set before the hooks are installed and the
        // first character is created. TearDown undoes this in roughly the reverse order.
        InitGamePools();
        SetCurrentGame(&game);
        SetCurrentGameMain(&field);
        game.gameMain = &field;
        game.efx = &efx;
        InstallFieldEffectHooks(efx);
        // Sounds without a position go through this callback and land in the same list as the
        // positioned ones, marked false. It captures the fixture, so it must not be called after
        // the test object is gone.
        game.sound.playSe = [this](int id, int volume) {
            field.played.push_back({id, Vector4(static_cast<float>(volume), 0, 0), false});
        };
        // Characters are created with new and not deleted one by one; DeleteAllArranges in
        // TearDown is the call that disposes of them.
        leader = new CCharMgr;
        leader->kind = 1;
        leader->hp = leader->maxHp = 10.0f;
        game.leader = leader;
    }
    void TearDown() override {
        // Only the sound-key test loads symbols and makes a folder; for the others symbols stays
        // -1 and dir empty, so both blocks are skipped. The symbols are released while the script
        // engine is still up.
        if (symbols > 0) ScrText().Release(symbols, 0);
        if (!dir.empty()) {
            fixtures::TearDownScriptEngine();
            Game().SetDataRoot(".");
            filetest::RemoveFolder(dir);
        }
        // The leader pointer is cleared before the characters go, so the game never holds a
        // pointer to a deleted one. The pools are released last.
        game.leader = nullptr;
        DeleteAllArranges();
        game.gameMain = nullptr;
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        ReleaseGamePools();
    }
    // The game's symbol table as the sample sets it up: "script/inccc2.scp"
    // includes the sound-key names.
    void LoadSoundKeySymbols() {
        filetest::StartFileLayer();
        fixtures::SetUpScriptEngine();
        // The folder is stored in the member straight away, so TearDown removes it even if a later
        // step here fails.
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        Game().SetDataRoot(dir.c_str());
        ASSERT_TRUE(fixtures::WriteFileText(dir, "script/inccc2.scp", "#define PARTY_MAX 4\r\n"));
        ASSERT_TRUE(fixtures::WriteSoundKeySymbols(dir));
        ScrOperatorBase& ops = ScrText();
        symbols = ops.LoadSource((dir + "/script/inccc2.scp").c_str(), ops.NormalSet());
        ASSERT_GT(symbols, 0);
        // The hooks turn a key number into a sound id through this source, so it has to be set
        // before any sound key is called.
        game.definitionSource = symbols;
    }
    // A moving instance at a point with velocity v.
    EfxInstance& Flying(const Vector4& at, const Vector4& v, float time) {
        // The previous position lies one velocity step back and the previous time one frame back,
        // so the instance looks as if it had just flown a frame at v.
        EfxInstance& inst = efx.Make(900, at);
        inst.previousWorldPosition = Vector4(at.x - v.x, at.y - v.y, at.z - v.z);
        inst.velocity = v;
        inst.time = time;
        inst.previousTime = time - 1.0f;
        return inst;
    }

    FakeEfxMgr efx;
    CGame game;
    HookField field;
    CCharMgr* leader = nullptr;
    int32_t symbols = -1;
    std::string dir;
};

TEST_F(EfxHooks, SoundKeysPlayTheNamedSymbolPositionedOrNot) {
    LoadSoundKeySymbols();
    EfxInstance& inst = efx.Make(900, Vector4(3, 4, 5));
    // The last two arguments are the type and the key number. Type 1 plays at the element, type 2
    // without a position, and type 7 plays nothing but still returns 1.
    EXPECT_EQ(efx.Call(kEfxHookSoundKey, inst, 0, 1, 2), 1);   // SE_002, at the element
    EXPECT_EQ(efx.Call(kEfxHookSoundKey2, inst, 0, 2, 1), 1);  // SE_001, no position
    EXPECT_EQ(efx.Call(kEfxHookSoundKey, inst, 0, 7, 1), 1);   // other types play nothing
    ASSERT_EQ(field.played.size(), 2u);
    EXPECT_EQ(field.played[0].id, fixtures::SampleSoundKeys::kIds[2]);
    EXPECT_TRUE(field.played[0].positioned);
    EXPECT_FLOAT_EQ(field.played[0].at.z, 5.0f);
    EXPECT_EQ(field.played[1].id, fixtures::SampleSoundKeys::kIds[1]);
    EXPECT_FALSE(field.played[1].positioned);
    EXPECT_FLOAT_EQ(field.played[1].at.x, 100.0f);  // the volume

    const EfxDef* def = inst.def;
    inst.def = nullptr;  // no element data
    EXPECT_EQ(efx.Call(kEfxHookSoundKey, inst, 0, 1, 2), 0);
    // The definition is put back first, so the next 0 can only come from the missing field.
    inst.def = def;
    game.gameMain = nullptr;  // outside the field
    EXPECT_EQ(efx.Call(kEfxHookSoundKey, inst, 0, 1, 2), 0);
    EXPECT_EQ(field.played.size(), 2u);
}

TEST_F(EfxHooks, HomingWithoutPartyOrMonsterMaskFliesStraight) {
    auto* monster = new CCharMgr;
    monster->kind = 4;
    monster->SetPosVec(Vector4(5, 5, 0));
    for (int slot : {kEfxHookHoming, kEfxHookPlanarHoming}) {
        // Time 20 is past the start frame, so the hook is free to seek a target. Only the mask,
        // which names neither party nor monsters, keeps the nearby monster from being chosen.
        EfxInstance& inst = Flying(Vector4(), Vector4(0, 1, 0), 20.0f);
        inst.block.targetMask = 0x2;
        // Time advances with every call; otherwise the steering interval alone could explain an
        // unchanged flight.
        for (int step = 0; step < 5; ++step, inst.time += 1.0f) efx.Call(slot, inst);
        EXPECT_EQ(inst.block.homingTarget, nullptr) << slot;
        EXPECT_FLOAT_EQ(inst.velocity.x, 0.0f) << slot;
        EXPECT_FLOAT_EQ(inst.velocity.y, 1.0f) << slot;
    }
}

TEST_F(EfxHooks, HomingTakesTheLeaderFromItsStartFrameAndTurnsByTheLimit) {
    leader->SetPosVec(Vector4(0, -10, -1));  // aim point (0, -10, 0): straight behind
    EfxInstance& inst = Flying(Vector4(), Vector4(0, 2, 0), 9.0f);
    inst.block.targetMask = 0x1;
    efx.Call(kEfxHookHoming, inst);  // before the start frame: nothing sought
    EXPECT_EQ(inst.block.homingTarget, nullptr);
    EXPECT_FLOAT_EQ(inst.velocity.x, 0.0f);

    inst.time = 10.0f;
    efx.Call(kEfxHookHoming, inst);
    EXPECT_EQ(inst.block.homingTarget, leader);
    // With an interval of 1, the next steering is due at frame 11. The repeated call below still
    // stands at 10 and must leave the velocity alone.
    EXPECT_FLOAT_EQ(inst.nextSteer, 11.0f);
    // One call turns the flight by kTurn at most and keeps its speed of 2, even though the target
    // lies directly behind.
    EXPECT_NEAR(inst.velocity.x, -2.0f * std::sin(kTurn), 1e-4f);
    EXPECT_NEAR(inst.velocity.y, 2.0f * std::cos(kTurn), 1e-4f);
    const Vector4 once = inst.velocity;
    efx.Call(kEfxHookHoming, inst);  // same frame: not yet time to steer again
    EXPECT_FLOAT_EQ(inst.velocity.x, once.x);

    // A vertical flight aimed straight down turns about x.
    leader->SetPosVec(Vector4(0, 0, -20));
    EfxInstance& up = Flying(Vector4(), Vector4(0, 0, 1), 12.0f);
    up.block.targetMask = 0x1;
    efx.Call(kEfxHookHoming, up);
    EXPECT_NEAR(up.velocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(up.velocity.y, std::sin(kTurn), 1e-4f);
    EXPECT_NEAR(up.velocity.z, std::cos(kTurn), 1e-4f);

    // Past the end frame nothing steers.
    EfxDef& def = efx.Define(901);
    // The last number, 30, is the end frame. At time 30 the hook still picks a target but leaves
    // the velocity as it was.
    def.children[0] = {8, 4, 1, 30};
    EfxInstance& late = efx.Make(901);
    late.velocity = Vector4(0, 2, 0);
    late.time = 30.0f;
    late.block.targetMask = 0x1;
    efx.Call(kEfxHookHoming, late);
    EXPECT_EQ(late.block.homingTarget, leader);
    EXPECT_FLOAT_EQ(late.velocity.y, 2.0f);
}

TEST_F(EfxHooks, PlanarHomingTurnsInTheGroundPlane) {
    leader->SetPosVec(Vector4(0, -10, 5));
    EfxInstance& inst = Flying(Vector4(), Vector4(0, 3, 4), 10.0f);
    inst.block.targetMask = 0x1;
    efx.Call(kEfxHookPlanarHoming, inst);
    EXPECT_FLOAT_EQ(inst.velocity.z, 0.0f);
    // Planar homing drops the vertical part but keeps the full speed: (0, 3, 4) has length 5, and
    // so has the result, now entirely in the ground plane. The leader's height of 5 plays no part.
    EXPECT_NEAR(inst.velocity.Length3(), 5.0f, 1e-4f);
    EXPECT_NEAR(inst.velocity.x, -5.0f * std::sin(kTurn), 1e-4f);
    EXPECT_FLOAT_EQ(inst.nextSteer, 10.0f);  // interval 0: every later frame
}

TEST_F(EfxHooks, ProximitySoundDecidesOnItsFirstCallOnly) {
    // The leader is 20 away and the limit is 10, so the first call decides against the sound.
    // hookState becomes 1, and moving to a distance of 1 afterwards changes nothing.
    leader->SetPosVec(Vector4(20, 0, 0));
    EfxInstance& far = efx.Make(900, Vector4());
    efx.Call(kEfxHookEvent, far, 8, 10, 44);
    leader->SetPosVec(Vector4(1, 0, 0));
    efx.Call(kEfxHookEvent, far, 8, 10, 44);
    EXPECT_TRUE(field.played.empty());
    EXPECT_EQ(far.block.hookState, 1);

    // The leader at (1, 0, 0) is about 2.24 from this element, so the first call plays the sound
    // and the second one stays silent.
    EfxInstance& near = efx.Make(900, Vector4(0, 0, 2));
    efx.Call(kEfxHookEvent, near, 8, 10, 44);
    efx.Call(kEfxHookEvent, near, 8, 10, 44);
    ASSERT_EQ(field.played.size(), 1u);
    EXPECT_EQ(field.played[0].id, 44);  // the number itself, no symbol
    EXPECT_FLOAT_EQ(field.played[0].at.z, 2.0f);
}

TEST_F(EfxHooks, ReturnToOwnerWaitsForItsStartThenSteersAndIsCaught) {
    EfxDef& def = efx.Define(902);
    def.length = 90;
    auto* owner = new CCharMgr;
    owner->kind = 1;
    owner->SetPosVec(Vector4(0, 0, 0));
    EfxInstance& inst = efx.Make(902, Vector4(0, 10, 2), owner);
    inst.previousWorldPosition = Vector4(0, 9, 2);
    inst.velocity = Vector4(0, 1, 0);
    inst.time = 5.0f;
    // startDelay serves as a marker here: it stays 7 until a catch sets it to 0.
    inst.startDelay = 7;
    efx.Call(kEfxHookEvent, inst, 9, 5, 50);  // before frame 10: neither steers nor catches
    EXPECT_FLOAT_EQ(inst.velocity.y, 1.0f);
    EXPECT_FLOAT_EQ(inst.position.z, 0.0f);
    EXPECT_FLOAT_EQ(inst.time, 5.0f);

    inst.time = 10.0f;
    // The last argument counts in hundredths, so 50 closes half of the height gap: from z 2 to the
    // owner's 0, that is a shift of -1. The flight turns by one kTurn in the same call.
    efx.Call(kEfxHookEvent, inst, 9, 5, 50);
    EXPECT_NEAR(inst.velocity.x, -std::sin(kTurn), 1e-4f);  // turning back toward the owner
    EXPECT_FLOAT_EQ(inst.position.z, -1.0f);              // (0 - 2) x 0.5
    EXPECT_FLOAT_EQ(inst.time, 10.0f);
    EXPECT_EQ(inst.startDelay, 7);

    // Passing over the owner this update catches it.
    inst.previousWorldPosition = Vector4(0, 0.6f, 0.3f);
    // The path from y 0.6 to -0.6 crosses the owner at y 0. A catch ends the effect by moving its
    // time to the definition's length of 90.
    inst.worldPosition = Vector4(0, -0.6f, 0.3f);
    efx.Call(kEfxHookEvent, inst, 9, 5, 50);
    EXPECT_EQ(inst.startDelay, 0);
    EXPECT_FLOAT_EQ(inst.time, 90.0f);

    // The attach point is the goal when there is one.
    Matrix4 attach;
    attach.Identity();
    attach.m[12] = 30.0f;
    // The owner stands at the origin, 30 away, while the attach point is only 0.2 away. Being
    // caught at once shows which of the two is the goal.
    EfxInstance& held = efx.Make(902, Vector4(30, 0.2f, 0), owner);
    held.linkA = &attach;
    held.time = 12.0f;
    held.startDelay = 3;
    efx.Call(kEfxHookEvent, held, 9, 5, 0);
    EXPECT_EQ(held.startDelay, 0);
}

TEST_F(EfxHooks, AreaPullMovesMatchingActorsInsideItsSphere) {
    struct Case {
        const char* what;
        int kind;
        Vector4 at;
        float hp, weight;
        int hold;
        bool pulled;
    };
    // The radius is 3. The corner case has both coordinates below 3 but lies about 4.1 away, so a
    // box test alone would wrongly pull it. Hit points of 0.5 count as defeated, and a weight of
    // 498 is still light enough where 499 is not.
    const Case cases[] = {
        {"monster inside", 4, {2, 0, 0}, 10, 10, 0, true},
        {"monster in the box corner", 4, {2.9f, 2.9f, 0}, 10, 10, 0, false},
        {"monster outside the box", 4, {3.5f, 0, 0}, 10, 10, 0, false},
        {"defeated monster", 4, {0, 2, 0}, 0.5f, 10, 0, false},
        {"heavy monster", 4, {0, 2, 0}, 10, 499, 0, false},
        {"light enough", 4, {0, -2, 0}, 10, 498, 0, true},
        {"NPC not in the mask", 2, {1, 0, 0}, 10, 10, 0, false},
        {"party member held", 1, {1, 1, 0}, 10, 10, 5, false},
        {"party member", 1, {-1, 0, 0}, 10, 10, 0, true},
    };
    std::vector<CCharMgr*> actors;
    for (const Case& k : cases) {
        auto* c = new CCharMgr;
        c->kind = k.kind;
        c->hp = k.hp;
        c->weight = k.weight;
        c->holdCount = k.hold;
        c->SetPosVec(k.at);
        actors.push_back(c);
    }
    // The leader is taken out of the game and moved far away, because mask 0x5 covers party
    // members (bit 0x1) as well as monsters (bit 0x4).
    game.leader = nullptr;
    leader->SetPosVec(Vector4(-100000, 0, 0));
    EfxInstance& pull = efx.Make(900, Vector4());
    pull.block.targetMask = 0x5;
    efx.Call(kEfxHookEvent, pull, 1, 3, 200);  // strength 2: 0.1 a call
    for (size_t i = 0; i < actors.size(); ++i) {
        // The hook does not move the actors itself. It adds to externalPending, so positions stay
        // as placed and the sums can be checked exactly.
        const Vector4 d = actors[i]->externalPending;
        if (!cases[i].pulled) {
            EXPECT_FLOAT_EQ(d.Length3(), 0.0f) << cases[i].what;
            continue;
        }
        EXPECT_NEAR(d.Length3(), 0.1f, 1e-5f) << cases[i].what;
        // The element is at the origin, so a displacement toward it points against the actor's own
        // position and the dot product is negative.
        EXPECT_LT(Dot3(d, cases[i].at), 0.0f) << cases[i].what << ": toward the element";
    }
    EfxInstance& push = efx.Make(900, Vector4());
    push.block.targetMask = 0x4;
    // The first pull left 0.1 toward the element on actors[0]. Strength -2 adds 0.1 the other way,
    // so the pending sum returns to zero.
    efx.Call(kEfxHookEvent, push, 1, 3, -200);  // a negative strength drives away
    EXPECT_NEAR(actors[0]->externalPending.Length3(), 0.0f, 1e-5f);
}

TEST_F(EfxHooks, CompanionHoversFliesOutShootsEveryFifthFrameAndComesBack) {
    auto* owner = new CPlayer;
    owner->kind = 1;
    owner->typeCode = 5;
    owner->SetPosVec(Vector4(10, 0, 0));
    owner->facing = 0.0f;
    EfxInstance& inst = efx.Make(903, Vector4(), owner);
    inst.time = 1.0f;
    efx.Call(kEfxHookEvent, inst, 5, 0, 0);  // state 0 follows at the side point
    EXPECT_EQ(inst.block.hookState, 0);
    // The side point is the owner's position plus (1, 0, 2), here (11, 0, 2). Elements 12 and 14
    // are the x and z translation.
    EXPECT_FLOAT_EQ(inst.base.m[12], 11.0f);
    EXPECT_FLOAT_EQ(inst.base.m[14], 2.0f);
    // The end of the parent effect is what moves the companion from following (0) to hovering (1).
    inst.parentSlot = kEfxParentEnded;
    efx.Call(kEfxHookEvent, inst, 5, 0, 0);
    ASSERT_EQ(inst.block.hookState, 1);

    // Hovering; the owner asks for a shot after frame 15.
    owner->companionWords[1] = 1;
    inst.time = 16.0f;
    efx.Call(kEfxHookEvent, inst, 5, 0, 0);
    ASSERT_EQ(inst.block.hookState, 2);
    EXPECT_EQ(owner->companionWords[0], 2);
    EXPECT_EQ(owner->companionWords[1], 0);
    EXPECT_FLOAT_EQ(inst.block.work[3], 10.0f);  // no target: 10 behind the owner
    EXPECT_FLOAT_EQ(inst.block.work[4], -10.0f);

    int frame = 16;
    int shots = 0, flights = 0;
    std::vector<int> shotFrames;
    // The limit on flights keeps the test from hanging if the companion never turns back.
    while (inst.block.hookState == 2 && flights < 200) {
        inst.previousTime = static_cast<float>(frame);
        // previousTime takes the old frame and time the new one. The order matters, because a shot
        // is due when a multiple of five lies between them.
        inst.time = static_cast<float>(++frame);
        const size_t before = efx.StartCount(115219);
        efx.Call(kEfxHookEvent, inst, 5, 0, 0);
        if (efx.StartCount(115219) > before) shotFrames.push_back(frame), ++shots;
        ++flights;
    }
    ASSERT_EQ(inst.block.hookState, 3);
    ASSERT_FALSE(shotFrames.empty());
    for (int f : shotFrames) EXPECT_EQ(f % 5, 0) << f;
    // Counts the multiples of five after frame 16 up to the last frame. If the flight ended at 32,
    // this would be 6 - 3 = 3 shots, at 20, 25 and 30.
    EXPECT_EQ(shots, (frame / 5) - (16 / 5));
    const auto starts = efx.Starts();
    EXPECT_EQ(starts.back().args.owner, owner);
    EXPECT_EQ(starts.back().args.parent, inst.slot);

    // Back to the side point, then following again.
    while (inst.block.hookState == 3 && flights < 400) {
        inst.time += 1.0f;
        efx.Call(kEfxHookEvent, inst, 5, 0, 0);
        ++flights;
    }
    EXPECT_EQ(inst.block.hookState, 4);
    EXPECT_EQ(efx.StartCount(115219), static_cast<size_t>(shots));

    // Owners of another type have no companion.
    auto* other = new CPlayer;
    // The companion belongs to type 5. For type 4 the hook returns without touching the base
    // matrix.
    other->typeCode = 4;
    EfxInstance& none = efx.Make(903, Vector4(), other);
    efx.Call(kEfxHookEvent, none, 5, 0, 0);
    EXPECT_FLOAT_EQ(none.base.m[12], 0.0f);
}

TEST(EfxCompanionShot, DueWhenTheTimeCrossesAMultipleOfFive) {
    struct Case {
        float previous, time;
        bool due;
    };
    // Reaching a multiple counts and leaving it does not: 4 to 5 is due, 5 to 6 is not. A step may
    // jump over it, as 9.5 to 10.2 does over 10. Arriving at 0 is due, but -5 is not.
    const Case cases[] = {{3.0f, 4.0f, false}, {4.0f, 5.0f, true},  {5.0f, 6.0f, false}, {9.5f, 10.2f, true},
                          {-1.0f, 0.0f, true}, {-6.0f, -5.0f, false}, {-1.0f, -0.5f, false}};
    for (const Case& c : cases) EXPECT_EQ(efxhooks::CompanionShotDue(c.previous, c.time), c.due) << c.previous;
}

TEST(EfxWaterSide, DrawFirstAlwaysBelowElseBySurface) {
    struct Case {
        bool drawFirst, slot9;
        uint32_t mask;
        uint8_t current;
        float water, height;
        uint8_t side;
    };
    // Side 0 is below, 1 above and 255 undecided. Masks 240 and 241 differ in the lowest bit,
    // which lets slot 9 keep a decided side: at height 5 over water at 2, a current 0 stays 0 with
    // 241 but becomes 1 with 240. A height equal to the surface counts as above.
    const Case cases[] = {
        {true, false, 240, 1, -100000.0f, 5.0f, 0},  // draw-first, above the water
        {false, false, 240, 255, -100000.0f, 5.0f, 1},  // no water: above
        {false, true, 240, 0, 2.0f, 5.0f, 1},        // the default mask keeps nothing
        {false, false, 240, 255, 2.0f, 1.0f, 0},     // under the surface
        {false, false, 240, 255, 2.0f, 2.0f, 1},     // on it
        {false, true, 241, 0, 2.0f, 5.0f, 0},        // slot 9 keeps a decided side
        {false, false, 241, 0, 2.0f, 5.0f, 1},       // slot 10 never does
    };
    for (const Case& c : cases)
        EXPECT_EQ(efxhooks::DecideWaterSide(c.drawFirst, c.slot9, c.mask, c.current, c.water, c.height), c.side);
}

TEST_F(EfxHooks, WaterHookDecidesDrawFirstWithoutTheField) {
    EfxDef& def = efx.Define(904);
    def.layer = 1;  // drawn first: not on the ground layer
    EfxInstance& first = efx.Make(904, Vector4(0, 0, 50));
    EfxInstance& plain = efx.Make(900, Vector4(0, 0, 50));
    // Their first update decided already: undecided again.
    first.groundByte = plain.groundByte = 255;
    // Without the field there is no water height to ask for. The draw-first effect needs none and
    // is decided as below, while the other stays at 255 until the field is back.
    game.gameMain = nullptr;
    efx.Call(kEfxHookWater, first, 1);
    efx.Call(kEfxHookWaterUndecided, plain);
    EXPECT_EQ(first.groundByte, 0);
    EXPECT_EQ(plain.groundByte, 255);  // needs the field
    game.gameMain = &field;
    efx.Call(kEfxHookWaterUndecided, plain);
    EXPECT_EQ(plain.groundByte, 1);  // no water on this map
}

TEST_F(EfxHooks, RemovedObjectsAreForgotten) {
    auto* attacker = new CCharMgr;
    auto* target = new CCharMgr;
    Matrix4 attach;
    attach.Identity();
    EfxInstance& inst = efx.Make(900, Vector4(), attacker);
    inst.block.attacker = attacker;
    inst.block.homingTarget = target;
    inst.linkA = &attach;
    inst.linkB = &attach;
    // The leader has no tie to this instance, so its removal must leave every pointer in place.
    efx.Call(kEfxHookOwnerRemoved, inst, reinterpret_cast<intptr_t>(leader));
    EXPECT_EQ(inst.block.attacker, attacker);
    EXPECT_NE(inst.linkA, nullptr);
    efx.Call(kEfxHookOwnerRemoved, inst, reinterpret_cast<intptr_t>(target));
    EXPECT_EQ(inst.block.homingTarget, nullptr);
    EXPECT_EQ(inst.block.attacker, attacker);
    // The attacker is also the owner the links hang on, so both links are cleared with it;
    // otherwise they would point into a character that is gone.
    efx.Call(kEfxHookOwnerRemoved, inst, reinterpret_cast<intptr_t>(attacker));
    EXPECT_EQ(inst.block.attacker, nullptr);
    EXPECT_EQ(inst.linkA, nullptr);
    EXPECT_EQ(inst.linkB, nullptr);
}

// The area pull runs on the main thread while the pass workers apply and
// add pushes of the same characters: every push arrives.
class EfxHooksThreads : public EfxHooks {
protected:
    // The characters go before the two task systems that ran their passes. The base TearDown then
    // calls DeleteAllArranges again, which has to cope with an empty list.
    void TearDown() override {
        DeleteAllArranges();
        field.masterUlt.Destroy();
        field.argCalcUlt.Destroy();
        EfxHooks::TearDown();
    }
};

// A character whose update pushes another one upward by 1. Updates run on the pass workers, so
// these pushes can meet the main thread's pulls on the same target.
class Pushing : public CCharMgr {
public:
    int Update(int, int, int) override {
        if (pushTarget) pushTarget->AddExternalDisplacement(Vector4(0, 0, 1));
        return 1;
    }
    int PreCalc(int) override { return 1; }
    CCharMgr* pushTarget = nullptr;
};

TEST_F(EfxHooksThreads, AreaPullAddsPushesWhileThePassesRun) {
    ASSERT_EQ(StartActorPasses(field, 3), 0);
    game.leader = nullptr;
    leader->SetPosVec(Vector4(-100000, 0, 0));
    std::vector<Pushing*> ring;
    for (int i = 0; i < 60; ++i) {
        auto* c = new Pushing;
        c->kind = 4;
        c->hp = c->maxHp = 10.0f;
        // Sixty steps of 0.1 stay below a full circle, so no two characters share a place. The
        // ring's radius of 2 keeps all of them inside the pull's 3.
        const float a = 0.1f * static_cast<float>(i);
        c->SetPosVec(Vector4(std::cos(a) * 2.0f, std::sin(a) * 2.0f, 0.0f));
        ring.push_back(c);
    }
    // The shift by 13 wraps round the ring, for instance from 50 to 3. Each character is thus the
    // target of exactly one other and gets one push per step.
    for (size_t i = 0; i < ring.size(); ++i) ring[i]->pushTarget = ring[(i + 13) % ring.size()];
    EfxInstance& pull = efx.Make(900, Vector4());
    pull.block.targetMask = 0x4;
    constexpr int kSteps = 8, kPulls = 20;
    for (int step = 0; step < kSteps; ++step) {
        game.stepCounter = static_cast<uint32_t>(step);
        SubmitActorUpdates(field, 1);
        // The pulls sit between submitting and finishing the updates, so they overlap with the
        // workers. Moving them after FinishActorUpdates would leave nothing to race against.
        for (int k = 0; k < kPulls; ++k) efx.Call(kEfxHookEvent, pull, 1, 3, 100);
        FinishActorUpdates(field);
        SubmitActorPrePass(field);
        WaitActorPasses(field);
    }
    for (Pushing* c : ring) {
        // A push may have been applied already or may still be pending when the loop ends, so only
        // the sum of both is fixed.
        const Vector4 total(c->externalVec.x + c->externalPending.x, c->externalVec.y + c->externalPending.y,
                            c->externalVec.z + c->externalPending.z);
        // Each pull draws 0.05 toward the centre, in the plane; the pushes are upward.
        EXPECT_NEAR(std::hypot(total.x, total.y), 0.05f * kSteps * kPulls, 1e-3f);
        EXPECT_FLOAT_EQ(total.z, static_cast<float>(kSteps));
        // A count other than 0 would mean that some push left the displacement lock held.
        EXPECT_EQ(c->dispLock.load(), 0);
    }
}

}  // namespace
