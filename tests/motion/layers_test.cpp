// The animation layers: requests and sets, the layer rules of the queries,
// the flag words, and the numbered character variables.
#include <cmath>
#include <cstring>

#include "field/gameservices.h"
#include "field/map/fieldobj.h"
#include "runner_support.h"

namespace motiontest {
namespace {

// The tests name animations by their index in this set: 0 is ANI_WAIT with priority 1, 1 is
// ANI_RUN with 3, 2 is ANI_LOW with 0 and 3 is ANI_STAGGER with 0. Reordering the list would
// change the meaning of the numbers in all of them.
class LayersTest : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        // The long waits keep an animation from ending by itself, so a change of animation comes
        // from the call under test.
        set = BuildSet({}, {{"ANI_WAIT", "Wait(1000)", 1},
                            {"ANI_RUN", "Wait(1000)", 3},
                            {"ANI_LOW", "Wait(1000)", 0},
                            {"ANI_STAGGER", "Wait(1000)", 0}});
    }
    int set = -1;
};

TEST_F(LayersTest, AnInactiveUpperLayerReadsAsLayerZero) {
    CCharMgr* c = Character(set);
    c->SetAnime(1, 0, 1);
    c->layers[1].curAnime = 2;  // not what an inactive layer shows
    EXPECT_EQ(c->GetAnime(1), 1);
    EXPECT_EQ(c->GetAnime(-1), 1);
    // A layer counts as active once it has a model node. From here on layer 1 shows its own
    // animation, and the query for -1 prefers it to layer 0.
    c->layerNode[1] = c->modelRoot->AddChild("upper", -1);
    EXPECT_EQ(c->GetAnime(1), 2);
    EXPECT_EQ(c->GetAnime(-1), 2);
    EXPECT_EQ(c->GetAnime(0), 1);
    EXPECT_STREQ(c->GetAnimeData(0)->name, "ANI_RUN");
    c->layers[1].curAnime = -1;
    EXPECT_STREQ(c->GetAnimeData(1)->name, "");  // the shared empty entry
    // -1 needs layer 0 and the active layer to match; -2 either.
    c->layers[1].curAnime = 0;
    // Layer 0 plays ANI_RUN and layer 1 now plays ANI_WAIT. No single name fits both, so -1 fails,
    // while -2 accepts either of the two names.
    EXPECT_EQ(c->IsAnimeName(-1, "ANI_RUN"), 0);
    EXPECT_EQ(c->IsAnimeName(-2, "ANI_RUN"), 1);
    EXPECT_EQ(c->IsAnimeName(-2, "ANI_WAIT"), 1);
    EXPECT_EQ(c->IsAnimeName(1, "ANI_WAIT"), 1);
    EXPECT_EQ(c->IsAnimeName(0, nullptr), 0);
    EXPECT_EQ(c->HasAnime("ANI_LOW"), 1);
    EXPECT_EQ(c->HasAnime("ANI_NONE"), 0);
}

TEST_F(LayersTest, RequestsRespectPriorityAndHold) {
    CCharMgr* c = Character(set);
    c->SetAnime(1, -1, 1);  // priority 3
    // Priority 0 against the running 3 is refused, yet the wish is kept in reqAnime. A return of 0
    // therefore does not mean that the request left no trace.
    EXPECT_EQ(c->RequestAnime(2, 0, 1), 0);
    EXPECT_EQ(c->layers[0].reqAnime, 2);
    EXPECT_EQ(c->GetAnime(0), 1);
    // Without the check it sets, and (the check being the replace flag)
    // keeps the base animation.
    EXPECT_EQ(c->RequestAnime(2, 0, 0), 1);
    EXPECT_EQ(c->GetLastSetAnime(0), 2);
    EXPECT_EQ(c->GetAnime(0), 1);
    EXPECT_EQ(c->layers[0].reqAnime, -1);
    EXPECT_EQ(c->RequestAnime(2, -1, 1), 1);  // priority 0 now: allowed on both layers
    EXPECT_EQ(c->GetAnime(0), 2);
    EXPECT_EQ(c->RequestAnime(2, -1, 1), 0);  // already counted: nothing to do
    EXPECT_EQ(c->RequestAnime(9, -1, 0), 0);  // no such animation
    // Priority 1 over the running 0 is accepted. Together with 0 over 0 above and 0 over 3
    // refused, this shows that a request must not rank below what is playing.
    EXPECT_EQ(c->RequestAnimeByName("ANI_WAIT", -1, 1), 1);
    EXPECT_EQ(c->GetAnime(0), 0);
    // A held layer records the request; the runner applies it when the hold goes.
    c->layers[0].hold = 1;
    // The hold wins even though priority 3 would beat the running 1.
    EXPECT_EQ(c->RequestAnime(1, 0, 1), 0);
    EXPECT_EQ(c->layers[0].reqAnime, 1);
    c->layers[0].hold = 0;
    Step(c);
    EXPECT_EQ(c->GetAnime(0), 1);
}

TEST_F(LayersTest, SettingAnAnimationResetsTheLayer) {
    CCharMgr* c = Character(set, true);
    c->SetAnime(0, -1, 1);
    LayerRecord& l = c->layers[0];
    // Every bit is set beforehand, so the words read back after the reset are exactly the masks of
    // bits that survive it.
    l.layerFlags = 0xFFFFFFFFu;
    l.layerFlags2 = 0xFFFFFFFFu;
    l.stepsInAnime = 7;
    l.blockDepth = 2;
    l.pushDuration = 40;
    // This flag decides whether a push outlives a change of animation. Layer 0 has it at 0 and
    // keeps its 40, while layer 1 has it at 1 and loses them.
    l.pushEndsWithAnime = 0;
    l.synchroAnime = l.processValue = l.catchUpProcess = 3;
    l.hitFloatPow = 2.0f;
    l.eventChangeKinds[2] = 5;
    l.pendingAttrFlags = 0x44;
    c->layers[1].pushDuration = 40;
    c->layers[1].pushEndsWithAnime = 1;
    // Again with replace: the count goes on.
    EXPECT_EQ(c->SetAnime(0, -1, 1), 1);
    EXPECT_EQ(l.stepsInAnime, 7);
    // Bits 31, 11 and 0 survive in the first word and bits 4 to 10 in the second. A new flag that
    // has to last over a change of animation must be added to these masks.
    EXPECT_EQ(l.layerFlags, 0x80000801u);
    EXPECT_EQ(l.layerFlags2, 0x7F0u);
    EXPECT_EQ(l.blockDepth, 0);
    EXPECT_EQ(l.synchroAnime, -1);
    EXPECT_EQ(l.processValue, -1);
    EXPECT_EQ(l.hitFloatPow, 1.0f);
    EXPECT_EQ(l.eventChangeKinds[2], 0);
    EXPECT_EQ(l.eventChangeAnimes[2], -1);
    EXPECT_EQ(l.priority, 1);
    EXPECT_EQ(l.pushDuration, 40);  // the push survives
    EXPECT_EQ(c->layers[1].pushDuration, 0);
    // The pending attribute flags are handed to the character when the animation is set, and the
    // layer's copy goes back to -1, meaning nothing pending.
    EXPECT_EQ(c->condFlags, 0x44u);
    EXPECT_EQ(l.pendingAttrFlags, -1);
    EXPECT_EQ(c->stateFlags, c->GetLayerFlags());
    c->SetAnime(1, 0, 1);
    // The step count starts again because the animation is a different one. Setting the same one
    // above left it at 7.
    EXPECT_EQ(l.stepsInAnime, 0);
    EXPECT_EQ(l.prevAnime, 0);
    // Without replace the base stays.
    c->SetAnime(2, 0, 0);
    EXPECT_EQ(l.curAnime, 1);
    EXPECT_EQ(l.lastSetAnime, 2);
    EXPECT_EQ(l.countedAnime, 1);
    // An id the set lacks changes nothing.
    LayerRecord before;
    // The whole record is compared as raw bytes, so a rejected call must not touch even a field
    // that no other check names.
    std::memcpy(&before, &l, sizeof l);
    EXPECT_EQ(c->SetAnime(17, -1, 1), 0);
    EXPECT_EQ(std::memcmp(&before, &l, sizeof l), 0);
    // Animation 0 exists, so the 0 returned here comes from the layer number 3.
    EXPECT_EQ(c->SetAnime(0, 3, 1), 0);
}

TEST_F(LayersTest, PartyMembersStaggerAndCountCombos) {
    auto* p = Character<CPlayer>(set, false, 1);
    p->FillMotionCache();
    // The checks below expect index 3 from the party animation cache. If the name was not found
    // there, going on would tell nothing.
    ASSERT_EQ(p->aniParty[CPlayer::kAniStagger], 3);
    p->boundTime2() = 5.0f;
    p->animScriptByte = 9;
    // With bound time running, the request for animation 0 still counts as done and returns 1, but
    // the stagger animation 3 is what plays. The caller has to ask GetAnime to learn which one it
    // got.
    EXPECT_EQ(p->SetAnime(0, -1, 1), 1);
    EXPECT_EQ(p->GetAnime(0), 3);
    EXPECT_EQ(p->animScriptByte, 0);
    p->effectHold = 1;  // held by an effect: no stagger
    p->SetAnime(0, -1, 1);
    EXPECT_EQ(p->GetAnime(0), 0);
    p->boundTime2() = 0.0f;
    struct Case {
        uint8_t attack;
        int8_t count, step, countAfter, stepAfter;
    };
    // Columns are attack flag, count and step before, then count and step after. An attack takes 3
    // to 4 and sets the step to 1, but at 16 both go back to 0. Without an attack the step
    // decides: 0 clears the count, 1 goes on from 7 to 8, and 2 starts again at 1.
    const Case cases[] = {
        {1, 3, 0, 4, 1}, {0, 3, 0, 0, 0}, {1, 16, 0, 0, 0}, {0, 3, 2, 1, 2}, {0, 7, 1, 8, 1},
    };
    for (const Case& k : cases) {
        // All three inputs are written anew for each row, since SetAnime changes the count and the
        // step.
        p->attackFlag = k.attack;
        p->comboCount = k.count;
        p->comboStep = k.step;
        p->SetAnime(1, -1, 1);
        EXPECT_EQ(p->comboCount, k.countAfter) << int(k.count) << " " << int(k.step);
        EXPECT_EQ(p->comboStep, k.stepAfter);
    }
    // The stun factor belongs to the animation that set it, so starting another one puts it back
    // to 1.
    p->stunMul[0] = 3.0f;
    p->SetAnime(1, 0, 1);
    EXPECT_EQ(p->stunMul[0], 1.0f);
}

TEST_F(LayersTest, SubHitPartsNeverAnimate) {
    auto* part = new CSubAtari;
    part->kind = 4;
    part->objSetId = set;
    // The set is valid and contains animation 0, so -1 is the answer of the part itself. It
    // differs from the 0 that a missing animation gives on an ordinary character.
    EXPECT_EQ(part->SetAnime(0, -1, 1), -1);
    EXPECT_EQ(part->GetAnime(0), -1);
}

TEST_F(LayersTest, FlagWordsOfTheLayers) {
    CCharMgr* c = Character(set);
    c->layers[0].layerFlags = 0x10;
    c->layers[1].layerFlags = 0x20;
    // Layer 1 inactive: -1 sets layer 0 only and returns its old word.
    EXPECT_EQ(c->SetLayerFlags(-1, 0x4), 0x10u);
    EXPECT_EQ(c->layers[1].layerFlags, 0x20u);
    // On the inactive layer this returns 0 and writes nothing. The bit 0x4 would otherwise survive
    // the clearing of 0x30 below and layer 1 would not read 0.
    EXPECT_EQ(c->SetLayerFlags(1, 0x4), 0u);
    // Clearing with -1 reaches the inactive layer too, unlike setting. Layer 0 goes from 0x14 to
    // 0x4 and layer 1 from 0x20 to 0.
    EXPECT_EQ(c->ClearLayerFlags(-1, 0x30), 0u);
    EXPECT_EQ(c->layers[0].layerFlags, 0x4u);
    EXPECT_EQ(c->layers[1].layerFlags, 0x0u);
    EXPECT_EQ(c->stateFlags, 0x4u);
    c->layerNode[1] = c->modelRoot->AddChild("upper", -1);
    c->layers[1].layerFlags = 0x100;
    // With both layers active the old words are returned combined, 0x4 | 0x100 = 0x104, and each
    // layer gains the new bit. Clearing 0x101 on layer 1 then leaves only layer 0's 0x5 in
    // stateFlags.
    EXPECT_EQ(c->SetLayerFlags(-1, 0x1), 0x104u);
    EXPECT_EQ(c->ClearLayerFlags(1, 0x101), 0x101u);
    EXPECT_EQ(c->stateFlags, 0x5u);
    EXPECT_EQ(c->SetLayerFlags2(0, 0x8), 0u);
    EXPECT_EQ(c->stateFlags2, 0x8u);
    EXPECT_EQ(c->ClearLayerFlags2(-1, 0x8), 0u);
    EXPECT_EQ(c->stateFlags2, 0u);
    // The hit float power: layer 1's unless layer 0 has its own and is larger.
    struct Pow {
        float a, b, result;
    };
    for (const Pow& k : {Pow{1.0f, 3.0f, 3.0f}, Pow{2.0f, 1.0f, 2.0f}, Pow{2.0f, 3.0f, 3.0f}, Pow{4.0f, 3.0f, 4.0f},
                         Pow{1.0f, 1.0f, 1.0f}}) {
        c->layers[0].hitFloatPow = k.a;
        c->layers[1].hitFloatPow = k.b;
        EXPECT_EQ(c->GetHitFloatPow(), k.result) << k.a << " " << k.b;
    }
}

TEST_F(LayersTest, KeysAndMovement) {
    CCharMgr* c = Character(set);
    CCharMgr* foe = Character(set);
    EXPECT_EQ(c->IsKey(0), 0);  // no target
    c->lockTarget = foe;
    // The seed is fixed, and wide bounds are used instead of an exact count. The middle of the
    // range is 1,300 of 2,000, about 65 percent, and the swimming range below is centred on half
    // of that, 650.
    plat::SeedRand(3);
    int hits = 0;
    for (int i = 0; i < 2000; ++i) hits += c->IsKey(0);
    EXPECT_GT(hits, 1200);
    EXPECT_LT(hits, 1400);
    c->condFlags = 0x80000;  // swimming: half the chance
    hits = 0;
    for (int i = 0; i < 2000; ++i) hits += c->IsKey(0);
    EXPECT_GT(hits, 550);
    EXPECT_LT(hits, 750);
    // Standing still is walking.
    EXPECT_EQ(c->IsMoving(), 0);
    EXPECT_EQ(c->IsWalking(), 1);
    c->velocityVec = Vector4(0.0f, 0.2f, 0.0f, 0.0f);
    c->speed = 0.2f;
    // The speed stays at 0.2 in both checks and only the limit changes. A limit of 0.4 against the
    // base of 1.0 reads as walking and 0.6 does not, so the limit is what counts.
    c->baseMaxSpeed = 1.0f;
    c->maxSpeed = 0.4f;
    EXPECT_EQ(c->IsMoving(), 1);
    EXPECT_EQ(c->IsWalking(), 1);
    c->maxSpeed = 0.6f;
    EXPECT_EQ(c->IsWalking(), 0);
    // The leader reads the stick.
    PadState pad;
    game.padState = &pad;
    game.buttonMap.SetDefaults(&pad);
    game.leader = c;
    // The velocity set above is still there, but for the leader the centred stick decides, so it
    // is not moving. A deflection of 127 then reads as running and 60 as walking.
    EXPECT_EQ(c->IsMoving(), 0);
    pad.axis[0] = 127;
    EXPECT_EQ(c->IsMoving(), 1);
    EXPECT_EQ(c->IsWalking(), 0);
    pad.axis[0] = 60;
    EXPECT_EQ(c->IsWalking(), 1);
    // The pad is a local variable, so the game's pointers to it have to be cleared before the
    // function returns.
    game.leader = nullptr;
    game.padState = nullptr;
    // The evaluator's reads of the running layer.
    c->SetAnime(2, -1, 1);
    // The services are given no layer number, so the layer whose orders are running has to be set
    // on the character first.
    c->orderLayer = 0;
    GameServices services;
    EXPECT_EQ(services.GetAnimeNo(c), 2);
    EXPECT_EQ(services.IsWalking(c), 0);
}

TEST_F(LayersTest, Variables) {
    CCharMgr* c = Character(set);
    CCharMgr* foe = Character(set);
    foe->Position() = Vector4(3.0f, 4.0f, 0.0f, 1.0f);
    auto read = [&](int n) {
        // The result starts at -77, a value no variable here returns, so a read that leaves its
        // output alone can be recognised.
        ScrValue v = ScrValue::Int(-77);
        c->GetChrVar(v, n);
        return v;
    };
    EXPECT_EQ(read(54).GetFloat(), 999999.0f);  // no target
    // The distance is remembered until this call. It comes before the target is set so that the
    // next read is worked out afresh and does not repeat the answer for no target.
    c->ClearDrawFlags();
    c->lockTarget = foe;
    EXPECT_EQ(read(54).GetFloat(), 5.0f);
    foe->Position().x = 30.0f;
    EXPECT_EQ(read(54).GetFloat(), 5.0f);  // once per step
    c->ClearDrawFlags();
    // The foe moved to (30, 4, 0), so the distance is the root of 900 + 16, about 30.27, where the
    // remembered value was 5.
    EXPECT_NEAR(read(54).GetFloat(), std::sqrt(30.0f * 30.0f + 16.0f), 1e-3);
    game.leader = c;
    EXPECT_EQ(read(53).GetFloat(), 0.0f);
    game.leader = nullptr;

    // Variable 23 can only raise the time left: writing 4 leaves the 10 in place, while 12.5 is
    // taken and reads back as 13.
    c->layers[0].invincibility = 10;
    c->SetChrVar(ScrValue::Int(4), 23);
    EXPECT_EQ(c->layers[0].invincibility, 10);
    c->SetChrVar(ScrValue::Float(12.5f), 23);
    EXPECT_EQ(read(23).GetInt(), 13);

    struct Case {
        int n;
        ScrValue write;
        ScrValue read;
    };
    // Each variable has its own type, whatever type is written. Integer ones round halves away
    // from zero, so 2.5 becomes 3 and -1.5 becomes -2, and variable 42 turns the integer 6 into
    // 6.0.
    const Case cases[] = {
        {2, ScrValue::Int(1), ScrValue::Int(1)},
        {3, ScrValue::Float(2.5f), ScrValue::Int(3)},
        {4, ScrValue::Int(1), ScrValue::Int(1)},
        {25, ScrValue::Int(-8), ScrValue::Int(-8)},
        {30, ScrValue::Float(0.25f), ScrValue::Float(0.25f)},
        {36, ScrValue::Float(-1.5f), ScrValue::Int(-2)},
        {42, ScrValue::Int(6), ScrValue::Float(6.0f)},
        {24, ScrValue::Int(-3), ScrValue::Int(-3)},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c->SetChrVar(k.write, k.n), 1) << k.n;
        const ScrValue v = read(k.n);
        // GetFloat converts integers as well, so the type has to be compared separately.
        EXPECT_EQ(v.IsFloat(), k.read.IsFloat()) << k.n;
        EXPECT_EQ(v.GetFloat(), k.read.GetFloat()) << k.n;
    }
    EXPECT_EQ(c->condFlags & 0x80u, 0x80u);
    EXPECT_EQ(read(24).GetInt(), -3);
    EXPECT_EQ(read(40).GetInt(), -77);  // no variable: untouched
    EXPECT_EQ(c->SetChrVar(ScrValue::Int(1), 49), 0);
    // Read-only views of the character.
    c->onGround = 0;
    // Off the ground, variable 44 reads 1 whatever the direction, while 45 reads 1 only when the
    // vertical speed is negative.
    c->vertSpeed = 0.3f;
    EXPECT_EQ(read(44).GetInt(), 1);
    EXPECT_EQ(read(45).GetInt(), 0);
    c->vertSpeed = -0.3f;
    EXPECT_EQ(read(45).GetInt(), 1);
    EXPECT_EQ(read(50).GetFloat(), -0.3f);
    // A running timer is read as 1 and not as its remaining time. Variable 62 stays 0, so this
    // timer does not show up in its neighbours.
    c->conditionTimers[5] = 1.0f;  // misfortune
    EXPECT_EQ(read(64).GetInt(), 1);
    EXPECT_EQ(read(62).GetInt(), 0);
    c->defaultMoveOrder = 6;
    EXPECT_EQ(read(57).GetInt(), 6);
    c->hp = 40.0f;
    c->maxHp = 80.0f;
    EXPECT_EQ(read(6).GetFloat(), 40.0f);
    EXPECT_EQ(read(7).GetFloat(), 80.0f);
    // Weapons: the monster's state, the member's flag unless flag 409 is set.
    c->aiState = 5;
    EXPECT_EQ(read(1).GetInt(), 1);
    auto* p = Character<CPlayer>(set, false, 1);
    p->SetChrVar(ScrValue::Int(1), 1);
    ScrValue v;
    p->GetChrVar(v, 1);
    EXPECT_EQ(v.GetInt(), 1);
    GameFlagWrite(409, 1);
    p->GetChrVar(v, 1);
    EXPECT_EQ(v.GetInt(), 0);
    // After the read under flag 409 the member's own field is 0 too, so the drawn state does not
    // come back when the flag is cleared.
    EXPECT_EQ(p->weaponDrawn, 0);
    GameFlagWrite(409, 0);
    p->SetChrVar(ScrValue::Int(5), 56);
    p->GetChrVar(v, 56);
    EXPECT_EQ(v.GetInt(), 5);
    // Monster attributes 24..26 as bits.
    c->attributes[0] = 3, c->attributes[1] = 50;
    c->attributes[2] = 25, c->attributes[3] = 100;
    EXPECT_EQ(read(52).GetInt(), 2);
    // The value 5 is binary 101, so 24 and 26 are wanted and 25 is not. The place of 25 is taken
    // over by 24, and 26 goes to the next pair with the value 100, while the unrelated attribute 3
    // stays where it was.
    c->SetChrVar(ScrValue::Int(5), 52);
    EXPECT_EQ(read(52).GetInt(), 5);
    EXPECT_EQ(c->attributes[0], 3);
    EXPECT_EQ(c->attributes[2], 24);
    EXPECT_EQ(c->attributes[4], 26);
    EXPECT_EQ(c->attributes[5], 100);
}

// A party member's variables 0, 9..12 and 15..22 are its party record's:
// out of the party, the record word (+1), three values, the four equipped
// items and the skills of the four shortcuts.
TEST_F(LayersTest, PartyRecordVariables) {
    GameMain& gm = CurrentGameMain();
    auto* p = Character<CPlayer>(set, false, 1);
    auto read = [&](int n) {
        ScrValue v = ScrValue::Int(-77);
        p->GetChrVar(v, n);
        return v;
    };
    // Without a record the reads still give an answer: 0 for the word and -1 for an item, the same
    // -1 that marks an empty slot.
    EXPECT_EQ(read(9).GetInt(), 0) << "no record bound";
    EXPECT_EQ(read(15).GetInt(), -1);
    CharDataValues& r = gm.charData[2];
    p->charData = &r;
    r.unusedWord = 4;
    const int16_t worn[4] = {11, 12, -1, 14};
    std::memcpy(r.equipped, worn, sizeof worn);
    // A shortcut holds the index of a skill slot and not a skill. Shortcut 0 points to slot 3, so
    // variable 19 reads 40, and the -1 in shortcut 1 is passed on as -1.
    r.skillSlots[3] = SkillSlotRecord{40, 0, 1, 0};
    r.shortcuts[0] = 3;
    r.shortcuts[1] = -1;
    EXPECT_EQ(read(9).GetInt(), 5);
    EXPECT_EQ(p->SetChrVar(ScrValue::Int(7), 9), 1);
    // The shift by one works both ways: a stored 4 reads as 5, and writing 7 stores 6.
    EXPECT_EQ(r.unusedWord, 6);
    EXPECT_EQ(p->SetChrVar(ScrValue::Float(1.5f), 11), 1);
    EXPECT_EQ(r.charValues[1], 1.5f);
    EXPECT_TRUE(read(11).IsFloat());
    EXPECT_EQ(read(11).GetFloat(), 1.5f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(read(15 + k).GetInt(), worn[k]) << k;
    EXPECT_EQ(read(19).GetInt(), 40);
    EXPECT_EQ(read(20).GetInt(), -1);
    EXPECT_EQ(read(0).GetInt(), 0);
    // The party state is looked up with the index of the bound record, 2, and not with a number
    // kept in the script variable.
    gm.partyState[2] = kPartyOut;
    EXPECT_EQ(read(0).GetInt(), 1);
    gm.partyState[2] = kPartyAbsent;
    // The record and the party state belong to the shared game object, so they are put back for
    // the tests that follow, and the member lets go of the record.
    r = CharDataValues{};
    p->charData = nullptr;
}

}  // namespace
}  // namespace motiontest
