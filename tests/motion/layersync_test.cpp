// A layer's frame step: the advance along the clip, the pose blends, and
// the synchronisation of one layer with the other.
#include "runner_support.h"

namespace motiontest {
namespace {

class LayerSyncTest : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        set = BuildSet({{"a", 0, 20}, {"b", 0, 40}}, {{"A", "Wait(1000)"}, {"B", "Wait(5) Wait(1000)"}});
        c = Character(set, true);
        for (CObj* node : c->layerNode) {
            node->m_flags |= NF_KEY_ANIM;
            node->EnsureKeySet();
        }
        c->SetAnime(0, -1, 1);
        for (LayerRecord& l : c->layers) l.clip = 0;
    }
    int set = -1;
    CCharMgr* c = nullptr;
};

TEST_F(LayerSyncTest, TheFrameMovesAlongTheClipAndStopsAtItsEnd) {
    LayerRecord& l = c->layers[0];
    l.clipSpeed = 2.0f;
    l.frame = 10.0f;
    const float expect[] = {12, 14, 16, 18, 20, 20, 20};
    for (float e : expect) {
        AdvanceLayerFrame(*c, 0, 1, 1.0f, 0, 20);
        EXPECT_EQ(l.frame, e);
    }
    // Played backwards from above the range: put at its end first.
    l.clipSpeed = -1.0f;
    l.frame = 35.0f;
    AdvanceLayerFrame(*c, 0, 1, 0.0f, 0, 20);
    EXPECT_EQ(l.frame, 20.0f);
    AdvanceLayerFrame(*c, 0, 1, 1.0f, 0, 20);
    EXPECT_EQ(l.frame, 19.0f);
    // And the other way round.
    l.clipSpeed = 0.5f;
    l.frame = -4.0f;
    AdvanceLayerFrame(*c, 0, 1, 1.0f, 5, 20);
    EXPECT_EQ(l.frame, 5.5f);
}

TEST_F(LayerSyncTest, ABlendIsReAimedEveryStepAndEndsOnItsTarget) {
    LayerRecord& l = c->layers[0];
    CObj* node = c->layerNode[0];
    l.clipSpeed = 1.0f;
    l.blendRemaining = 3.5f;
    l.blendFrame = 8.0f;
    l.frame = -1.0f;
    const int handed[] = {3, 2, 1};
    for (int i = 0; i < 3; ++i) {
        AdvanceLayerFrame(*c, 0, 1, 1.0f, 0, 20);
        EXPECT_EQ(l.frame, -1.0f) << i;
        EXPECT_EQ(node->m_blendsteps, handed[i]) << i;
        EXPECT_EQ(node->m_blendto, 9 + i) << i;
        EXPECT_EQ(c->GetAnimeFrame(0), 9.0f + static_cast<float>(i));
    }
    // The fourth step: the frame takes the target and advances in the same step.
    AdvanceLayerFrame(*c, 0, 1, 1.0f, 0, 20);
    EXPECT_EQ(l.blendRemaining, 0.0f);
    EXPECT_EQ(l.frame, 13.0f);
}

TEST_F(LayerSyncTest, AFollowingLayerTakesTheFrameOrBlendsToIt) {
    LayerRecord& l0 = c->layers[0];
    LayerRecord& l1 = c->layers[1];
    l0.synchroAnime = 0;  // layer 0 follows layer 1 (same animation, same clip)
    l0.clipSpeed = l1.clipSpeed = 0.0f;
    l0.frame = 12.0f;
    l1.frame = 12.5f;
    AdvanceLayerFrame(*c, 0, 1, 1.0f, 0, 20);
    EXPECT_EQ(l0.frame, 12.5f);
    EXPECT_EQ(l0.blendRemaining, 0.0f);
    l0.synchroAnime = 0;  // the positions were equal: it ended
    l0.frame = 12.0f;
    l1.frame = 20.0f;
    AdvanceLayerFrame(*c, 0, 1, 1.0f, 0, 20);
    EXPECT_EQ(l0.frame, -1.0f);
    EXPECT_EQ(l0.blendLength, 5);
    EXPECT_EQ(l0.blendFrame, 20.0f);
    EXPECT_EQ(l0.blendRemaining, 3.0f);  // 5, less this step's synchronisation and advance
    EXPECT_EQ(c->layerNode[0]->m_blendto, 20);
    // Another clip: frames are left alone.
    l0.synchroAnime = 0;
    l0.blendRemaining = 0.0f;
    l0.frame = 3.0f;
    l1.clip = 1;
    AdvanceLayerFrame(*c, 0, 1, 1.0f, 0, 20);
    EXPECT_EQ(l0.frame, 3.0f);
}

TEST_F(LayerSyncTest, BlendingLayersFollowTheOthersBlend) {
    LayerRecord& l0 = c->layers[0];
    LayerRecord& l1 = c->layers[1];
    l1.synchroAnime = 0;  // layer 1 follows layer 0
    l0.clipSpeed = l1.clipSpeed = 0.0f;
    // Only the other blends, close to this frame: the same blend.
    l0.blendRemaining = 4.0f;
    l0.blendFrame = 10.0f;
    l1.frame = 10.5f;
    AdvanceLayerFrame(*c, 1, 0, 1.0f, 0, 20);
    EXPECT_EQ(l1.blendFrame, 10.0f);
    EXPECT_EQ(l1.blendRemaining, 4.0f);
    // Only this one blends, toward the other's frame: the blend ends there.
    l1.synchroAnime = 0;
    l0.blendRemaining = 0.0f;
    l0.frame = 6.0f;
    l1.blendRemaining = 2.0f;
    l1.blendFrame = 6.5f;
    AdvanceLayerFrame(*c, 1, 0, 1.0f, 0, 20);
    EXPECT_EQ(l1.blendRemaining, 0.0f);
    EXPECT_EQ(l1.frame, 6.0f);
    // Both blend, far apart: a new blend of at least 5.
    l1.synchroAnime = 0;
    l0.blendRemaining = 2.0f;
    l0.blendFrame = 18.0f;
    l1.blendRemaining = 3.0f;
    l1.blendFrame = 4.0f;
    AdvanceLayerFrame(*c, 1, 0, 1.0f, 0, 20);
    EXPECT_EQ(l1.blendFrame, 18.0f);
    EXPECT_EQ(l1.blendLength, 5);
    EXPECT_EQ(l1.blendRemaining, 4.0f);  // 5, less this step
    EXPECT_EQ(l1.frame, -1.0f);
}

TEST_F(LayerSyncTest, AFollowingLayerTakesTheOrderPositionOfTheOther) {
    LayerRecord& l0 = c->layers[0];
    LayerRecord& l1 = c->layers[1];
    const uint8_t* s = l0.orderStream;
    l1.synchroAnime = 0;
    // Ahead: put back to the other's position with its open blocks.
    l0.orderPtr = s + 4;
    l0.blockDepth = 1;
    l0.blockEnds[0] = s + 8;
    l1.orderPtr = s + 6;
    AdvanceLayerFrame(*c, 1, 0, 1.0f, 0, 20);
    EXPECT_EQ(l1.orderPtr, s + 4);
    EXPECT_EQ(l1.blockDepth, 1);
    EXPECT_EQ(l1.blockEnds[0], s + 8);
    EXPECT_EQ(l1.synchroAnime, 0);
    // In step: synchronisation ends.
    AdvanceLayerFrame(*c, 1, 0, 1.0f, 0, 20);
    EXPECT_EQ(l1.synchroAnime, -1);
    // Behind: catches up to the other's position.
    l1.synchroAnime = 0;
    l1.orderPtr = s;
    AdvanceLayerFrame(*c, 1, 0, 1.0f, 0, 20);
    EXPECT_EQ(l1.catchUpPos, s + 4);
    // Another process value: catches up to that.
    l1.catchUpPos = nullptr;
    l0.processValue = 3;
    AdvanceLayerFrame(*c, 1, 0, 1.0f, 0, 20);
    EXPECT_EQ(l1.catchUpProcess, 3);
    // Its own animation is another: synchronisation ends.
    l0.processValue = -1;
    l1.curAnime = 1;
    l0.curAnime = 0;
    l1.synchroAnime = 0;
    AdvanceLayerFrame(*c, 1, 0, 1.0f, 0, 20);
    EXPECT_EQ(l1.synchroAnime, -1);
}

// A layer that catches up skips the orders that wait on something else
// than time and the clip; the waits of the pending set still wait.
TEST_F(LayerSyncTest, ACatchingUpLayerSkipsWhatTheOtherHasPassed) {
    const int s2 = BuildSet({{"a", 0, 20}}, {{"A", "Animation(\"a\", \"\", 1.0, 0) Synchro(1, \"A\") Process(1) "
                                               "WaitFling() Process(2) Wait(1000)"}});
    CCharMgr* d = Character(s2, true);
    d->SetAnime(0, -1, 1);
    d->onGround = 1;
    Step(d, 1.0f, 0);  // layer 0 alone: on the ground, through to the last wait
    ASSERT_EQ(d->layers[0].processValue, 2);
    d->onGround = 0;
    Step(d, 1.0f, 1);  // layer 1: Synchro, then held in the air
    ASSERT_EQ(d->layers[1].processValue, 1);
    Step(d, 1.0f, 1);  // it follows: the fling wait is skipped
    EXPECT_EQ(d->layers[1].catchUpProcess, 2);
    EXPECT_EQ(d->layers[1].processValue, 2);
    EXPECT_EQ(d->layers[1].orderPtr, d->layers[0].orderPtr);
    EXPECT_EQ(d->layers[1].frame, d->layers[0].frame);
}

}  // namespace
}  // namespace motiontest
