// The character object: what Reset keeps and Clear drops, the layer
// accessors, the small setters, and the once-per-frame re-hit countdown.
#include "actor/player.h"
#include "actor_support.h"
#include "field/map/fieldobj.h"
#include "model/obj.h"

namespace {

using namespace actortest;

using CharacterTest = ActorTest;

// Picks values that differ from the fresh ones: hp 35 is neither maxHp nor the fresh 1, and
// typeCode is not -1. A Reset that refilled hp to 100 or dropped it to 1 would therefore show up
// in the tests that use this.
CCharMgr* HurtCharacterWithModel() {
    auto* c = new CCharMgr;
    c->kind = 4;
    c->maxHp = 100.0f;
    c->hp = 35.0f;
    c->modelRoot = NewObj("body");
    c->typeCode = 0x100010;
    std::snprintf(c->modelKey, sizeof c->modelKey, "e0100");
    return c;
}

// The constructor and Clear have to agree: the Clear test below expects several of these values
// again, such as hp 1 and typeCode -1. The light index is unset at 255 and not at 0, since 0 is an
// index the light table may hand out.
TEST_F(CharacterTest, AFreshCharacterIsTheClearedState) {
    auto* c = new CCharMgr;
    EXPECT_EQ(c->modelRoot, nullptr);
    EXPECT_EQ(c->typeCode, -1);
    EXPECT_EQ(c->hp, 1.0f);
    EXPECT_EQ(c->maxHp, 1.0f);
    EXPECT_EQ(c->motionScriptId, -1);
    EXPECT_EQ(c->ownScriptKey, -1);
    EXPECT_EQ(c->lightIndex, 255);
    EXPECT_EQ(c->activeCount, 10);
    EXPECT_EQ(c->collR, 0.5f);
    EXPECT_EQ(c->shadowSize, 0.65f);
    EXPECT_EQ(c->scaleXY, 1.0f);
    EXPECT_EQ(c->preDispWord, -1);
    EXPECT_EQ(c->byteBeforeTypeCode, 255);
    EXPECT_TRUE(c->worldMatrix.IsIdentity());
    EXPECT_EQ(c->GetSpdGain(), 99999.0f);
    for (const LayerRecord& l : c->layers) {
        EXPECT_EQ(l.curAnime, -1);
        EXPECT_EQ(l.clip, -1);
        EXPECT_EQ(l.pendingAttrFlags, -1);
        EXPECT_EQ(l.speedMul, 1.0f);
    }
    // Flashes neutral at 0, the multiplying record at 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->tintState[i].mode, 0);
    EXPECT_EQ(c->tintState[3].mode, 1);
    EXPECT_EQ(c->tintState[3].current.w, 1.0f);
    EXPECT_EQ(c->tintBase.x, 1.0f);
    EXPECT_EQ(c->tint.y, 1.0f);
    // Made and deleted without set-up: nothing to free, no region touched.
    touch.AddRegion(2005);
    c->DeletingDtor(1);
    EXPECT_NE(touch.FindRegion(2005), nullptr);
    EXPECT_EQ(ArrangePool::Count(), 0);
}

// Each field is first moved off its fresh value, then Reset and Clear run on the same object, so a
// kept field and a dropped one can be told apart.
TEST_F(CharacterTest, ResetKeepsModelIdentityHpAndPartsClearDropsThem) {
    CCharMgr* c = HurtCharacterWithModel();
    CCharMgr* owner = new CCharMgr;
    CObj* root = c->modelRoot;
    c->ownerChar = owner;
    // The array comes from CoreMalloc because CoreFree gives it back further down. Its two slots
    // are nulled, so partCount 2 covers no real part.
    c->partList = static_cast<CSubAtari**>(CoreMalloc(sizeof(CSubAtari*) * 2, "salist"));
    c->partList[0] = c->partList[1] = nullptr;
    c->partCount = 2;
    c->objSetId = 3;
    c->motionScriptId = -1;  // no script to drop a set reference from
    // The same object as ownerChar, yet Reset must keep that pointer and null this one: what
    // survives depends on the field, not on what it points to.
    c->lockTarget = owner;
    c->collR = 2.0f;
    c->worldMatrix.SetTranslation(Vector4(5, 6, 7, 0));
    // The second number is the cooldown, so 12 steps are left here and Reset must bring them to 0.
    c->rehit[4] = {77, 12};
    c->hits = 9;
    c->aiState = 3;
    c->layers[1].curAnime = 8;
    c->timeStep = 0.5f;

    ASSERT_EQ(c->Init(), 1);  // the Init slot is Reset
    EXPECT_EQ(c->hp, 35.0f);
    EXPECT_EQ(c->maxHp, 100.0f);
    EXPECT_EQ(c->modelRoot, root);
    EXPECT_EQ(c->typeCode, 0x100010);
    EXPECT_STREQ(c->modelKey, "e0100");
    EXPECT_EQ(c->ownerChar, owner);
    EXPECT_NE(c->partList, nullptr);
    EXPECT_EQ(c->partCount, 2);
    EXPECT_EQ(c->objSetId, 3);
    EXPECT_EQ(c->lockTarget, nullptr);
    EXPECT_EQ(c->collR, 0.5f);
    EXPECT_EQ(c->Position().x, 0.0f);
    EXPECT_EQ(c->rehit[4].cooldown, 0);
    EXPECT_EQ(c->hits, 0);
    EXPECT_EQ(c->aiState, 0);
    EXPECT_EQ(c->layers[1].curAnime, -1);
    EXPECT_EQ(c->timeStep, 1.0f);

    // Clear zeroes the part array without freeing it (Release frees it first).
    CoreFree(c->partList);
    // Clear would overwrite the only pointer to the array and leak it, so the test frees it
    // beforehand and nulls the pointer to leave nothing dangling.
    c->partList = nullptr;
    ASSERT_EQ(c->Clear(), 1);
    EXPECT_EQ(c->hp, 1.0f);
    EXPECT_EQ(c->maxHp, 1.0f);
    EXPECT_EQ(c->modelRoot, nullptr);
    EXPECT_EQ(c->typeCode, -1);
    EXPECT_EQ(c->modelKey[0], 0);
    EXPECT_EQ(c->motionScriptId, -1);
    EXPECT_EQ(c->ownerChar, nullptr);
    EXPECT_EQ(c->partCount, 0);
    CCharMgr* partsOwner = HurtCharacterWithModel();
    partsOwner->partList = static_cast<CSubAtari**>(CoreMalloc(sizeof(CSubAtari*), "salist"));
    partsOwner->partCount = 1;
    // Release has to end in the cleared state as well as give up the array: hp goes from 35 to 1
    // and the model root is dropped.
    EXPECT_EQ(partsOwner->Release(), 1);
    EXPECT_EQ(partsOwner->partList, nullptr);
    EXPECT_EQ(partsOwner->partCount, 0);
    EXPECT_EQ(partsOwner->modelRoot, nullptr);
    EXPECT_EQ(partsOwner->hp, 1.0f);
}

// Three ways of merging are covered: the attack flag, turn lock and invincibility take the larger
// value, the speed multiplier and gain limit the smaller, and the two flag words are ORed.
TEST_F(CharacterTest, LayerAccessorsTakeTheLargerOrSmallerOfBothRecords) {
    auto* c = new CCharMgr;
    c->layers[0].attackFlag = 2, c->layers[1].attackFlag = 5;
    c->layers[0].turnLock = 0, c->layers[1].turnLock = 1;
    // The values separate OR from maximum: 0x11 | 0x801 is 0x811, while the larger alone would be
    // 0x801. Likewise 0x4 | 0x20 gives 0x24.
    c->layers[0].layerFlags = 0x11, c->layers[1].layerFlags = 0x801;
    c->layers[0].layerFlags2 = 0x4, c->layers[1].layerFlags2 = 0x20;
    c->layers[0].speedMul = 0.5f, c->layers[1].speedMul = 2.0f;
    // Layer 1 keeps its fresh limit. A fresh character reports 99999 as the smaller of both, so
    // this 3 must win.
    c->layers[0].speedGainLimit = 3.0f;
    c->layers[0].invincibility = 7, c->layers[1].invincibility = 30;
    EXPECT_EQ(c->GetAttackFlag(), 5);
    EXPECT_EQ(c->IsTurnLocked(), 1);
    EXPECT_EQ(c->GetLayerFlags(), 0x811u);
    EXPECT_EQ(c->GetLayerFlags2(), 0x24u);
    EXPECT_EQ(c->GetSpdMul(), 0.5f);
    EXPECT_EQ(c->GetSpdGain(), 3.0f);
    EXPECT_EQ(c->GetMutekiTime(), 30);
    // The answer is the masked bits themselves, not 0 or 1: 0x1000 lies outside the mask and gives
    // 0, while 0x1801 gives 0x801. Callers should test for nonzero and not compare with 1.
    c->condFlags = 0x1000;
    EXPECT_EQ(c->IsKnockbackImmune(), 0);
    c->condFlags = 0x1801;
    EXPECT_EQ(c->IsKnockbackImmune(), 0x801);

    // The turn speed reads layer 1 only while layer 1 has a node.
    c->layers[0].turnSpeedScale = 2.0f;
    c->layers[1].turnSpeedScale = 3.0f;
    // The expected speeds are products of the scales: 2 * 0.5 = 1 without a node on layer 1, then
    // 2 * 3 * 0.5 = 3 with one, and 2 * 3 * 1 = 6 after the scale is set to 1.
    c->SetRSpdScale(0.5f);
    EXPECT_EQ(c->GetRSpd(), 1.0f);
    EXPECT_EQ(c->rSpd, 1.0f);
    CObj node{};
    c->layerNode[1] = &node;
    EXPECT_EQ(c->GetRSpd(), 3.0f);
    c->SetRSpdScale(1.0f);
    EXPECT_EQ(c->rSpd, 6.0f);
    // The node lives on this test's stack while the character was made with new and outlives the
    // body, so the pointer must go before the scope ends.
    c->layerNode[1] = nullptr;
}

TEST_F(CharacterTest, SettersStoreVectorsWithoutW) {
    CallLog log;
    auto* c = new RecordingChar(&log);
    // The w of 9 is there to be ignored. The recording character logs the SetPos call that
    // SetPosVec ends in, with three numbers only.
    c->SetPosVec(Vector4(1, 2, 3, 9));
    EXPECT_EQ(log.Calls().back(), "SetPos 1 2 3");
    // The position has no copy of its own: GetPos hands out the translation row of the world
    // matrix, so the pointer follows later moves.
    EXPECT_EQ(c->GetPos(), &c->worldMatrix.TranslationRow());
    EXPECT_EQ(c->GetPos()->z, 3.0f);
    c->SetMoveVec(1, 2, 3);
    c->SetPushVec(4, 5, 6);
    c->SetForceVec(7, 8, 9);
    EXPECT_TRUE(c->walkVec.Equal3(Vector4(1, 2, 3)) && c->walkVec.w == 0.0f);
    EXPECT_TRUE(c->pushVec.Equal3(Vector4(4, 5, 6)) && c->pushVec.w == 0.0f);
    EXPECT_TRUE(c->forceVec.Equal3(Vector4(7, 8, 9)) && c->forceVec.w == 0.0f);
    // Casting to the base first matters, because a base subobject may sit at another address than
    // the whole object. Both sides become void pointers to compare plain addresses.
    EXPECT_EQ(static_cast<void*>(c->GetStatusBlock()), static_cast<void*>(static_cast<CharStatusBlock*>(c)));
}

// Each special class must answer 1 to its own question and 0 to the other five, and a plain
// character 0 to all six. A new class needs a row here and a new question a column.
TEST_F(CharacterTest, TypeTestsAnswerByClass) {
    struct Case {
        CCharMgr* c;
        int monster, treasure, door, warp, memory, subAtari;
    } cases[] = {
        {new CCharMgr, 0, 0, 0, 0, 0, 0},  {new CObjTBox, 0, 1, 0, 0, 0, 0}, {new CObjDoor, 0, 0, 1, 0, 0, 0},
        {new CWarpPt, 0, 0, 0, 1, 0, 0},   {new CMemoryPt, 0, 0, 0, 0, 1, 0}, {new CSubAtari, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& k : cases) {
        ASSERT_NE(k.c, nullptr);
        EXPECT_EQ(k.c->IsMonster(), k.monster);
        EXPECT_EQ(k.c->IsTreasureBox(), k.treasure);
        EXPECT_EQ(k.c->IsDoor(), k.door);
        EXPECT_EQ(k.c->IsWarpPt(), k.warp);
        EXPECT_EQ(k.c->IsMemoryPt(), k.memory);
        EXPECT_EQ(k.c->IsSubAtari(), k.subAtari);
        EXPECT_EQ(k.c->CanReceiveHit(nullptr), 1);
    }
    auto* lever = new CLever;
    EXPECT_EQ(lever->aiState, 6);
    lever->leverWords[1] = 4;
    lever->hp = 3.0f;
    // The lever's Init clears its own words too, yet follows the Reset rule for hp: 3 stays 3 and
    // does not fall back to the fresh 1.
    lever->Init();
    EXPECT_EQ(lever->leverWords[1], 0);
    EXPECT_EQ(lever->hp, 3.0f);
}

// Entry 0 goes 2, 1, 0 over two frames. Entry 31 reaches 0 in the first and must stay there, and
// entry 5 starts at 0 and must not go negative.
TEST_F(CharacterTest, HitCooldownsDropOncePerFrame) {
    auto* c = new CCharMgr;
    c->rehit[0] = {1, 2};
    c->rehit[31] = {2, 1};
    c->rehit[5] = {3, 0};
    // The step counter is what tells frames apart, so the second call at 10 changes nothing and
    // moving to 11 lets the countdown run again.
    game.stepCounter = 10;
    c->TickHitCooldowns();
    c->TickHitCooldowns();  // the same frame again: nothing
    EXPECT_EQ(c->rehit[0].cooldown, 1);
    EXPECT_EQ(c->rehit[31].cooldown, 0);
    EXPECT_EQ(c->rehit[5].cooldown, 0);
    game.stepCounter = 11;
    c->TickHitCooldowns();
    EXPECT_EQ(c->rehit[0].cooldown, 0);
    EXPECT_EQ(c->rehit[31].cooldown, 0);
}

TEST_F(CharacterTest, DeletionClearsTheGameWordsThatPointAtTheCharacter) {
    auto* foe = new CCharMgr;
    game.leaderFoe = foe;
    game.secondCharRef = foe;
    CCharMgr* other = new CCharMgr;
    // A pointer to someone else must survive, which shows that deletion compares each word with
    // the dying character before nulling it.
    game.leader = other;
    foe->DeletingDtor(1);
    EXPECT_EQ(game.leaderFoe, nullptr);
    EXPECT_EQ(game.secondCharRef, nullptr);
    EXPECT_EQ(game.leader, other);
}

TEST_F(CharacterTest, AGoneCharacterLeavesItsTimeLight) {
    auto* c = new CCharMgr;
    const int light = gm.timeLights.Add("chr");
    ASSERT_GE(light, 0);
    // The index is stored in a byte, where -1 would turn into 255, the fresh value. The check for
    // a nonnegative index has to come before this cast.
    c->lightIndex = static_cast<uint8_t>(light);
    c->DeletingDtor(1);
    EXPECT_EQ(gm.timeLights.Find("chr"), -1);
}

TEST_F(CharacterTest, TheClearOfAPartyMemberReleasesItsAfterImages) {
    auto* p = new CPlayer;
    p->kind = 1;
    p->modelRoot = NewObj("body");
    // The after-image shares the model root, so if Clear nulled only modelRoot, the image would
    // keep a pointer to a model the player has given up.
    p->afterImages[1].model = p->modelRoot;
    p->Clear();
    EXPECT_EQ(p->modelRoot, nullptr);
    EXPECT_EQ(p->afterImages[1].model, nullptr);
}

}  // namespace
