// The two per-step character operations: level of detail and the world
// matrix of the pre-calculation, activity, timers, motion orders, defeat,
// parking, the fade, the view-state freeze and the animation triggers of the
// update.
#include <cmath>

#include "actor/partyclasses.h"
#include "actor_support.h"
#include "model/obj.h"
#include "scr/scrvalue.h"

namespace {

using namespace actortest;

// A character that records the slot calls the frame steps make.
template <class Base>
class Stepper : public Base {
public:
    // Each override writes its slot name and arguments to the log and returns a fixed result, so
    // the real orders, animations and movement never run. The tests count calls by a leading part
    // of that text: Count("RunOrders") finds "RunOrders 1 1 -1" whatever its arguments.
    int RunOrders(float a, float b, int layer) override {
        log.Add(Fmt("RunOrders %g %g %g", a, b, layer));
        return 1;
    }
    int SetAnime(int id, int layer, int force) override {
        log.Add(Fmt("SetAnime %g %g %g", id, layer, force));
        return 1;
    }
    int SetAnimeByName(const char* name, int layer, int force) override {
        log.Add(std::string("SetAnimeByName ") + name + Fmt(" %g %g", layer, force));
        return 1;
    }
    // The result is settable because Update acts on it; the defeated party member test returns 1
    // here and expects no Action afterwards.
    int OnDefeat(int) override {
        log.Add("OnDefeat");
        return defeatResult;
    }
    int Action() override {
        log.Add("Action");
        return 1;
    }
    // Does not call the base, so a changed position in these tests comes from Update itself and
    // not from a walk.
    int Move(int notFocus, int phase) override {
        log.Add(Fmt("Move %g %g", notFocus, phase));
        return 0;
    }
    int CollideBodies(int mask, int, const Vector4*, int groups, int, int, int) override {
        log.Add(Fmt("CollideBodies %g %g", mask, groups));
        return 0;
    }
    CallLog log;
    int defeatResult = 0;
};

// Builds the characters and sets the step number by hand. Which characters animate, cast for
// ground or get parked depends on that number, so a test that cares about the turn calls At before
// the frame step.
class FrameSteps : public ActorTest {
protected:
    // A monster at (x, y, 0), in its appearance window, with a bare model.
    Stepper<CCharMgr>* Monster(float x, float y = 0.0f) {
        auto* c = new Stepper<CCharMgr>;
        c->kind = 4;
        // Without this flag Update treats the monster as out of range however near it is, as the
        // hidden monster in the activity test shows.
        c->inTimeWindow = 1;
        c->hp = c->maxHp = 10.0f;
        // Fixes the monster's turn: (step ^ 5) & 15 is 0 at steps 5, 21, 37 and so on. Tests that
        // pick a step with At rely on this value.
        c->arrangeId = 5;
        c->modelRoot = NewObj("root");
        c->Position() = Vector4(x, y, 0.0f);
        return c;
    }
    void At(uint32_t frame) { game.stepCounter = frame; }
};

// Below a distance of 34 a character animates at each step, below 50 at every second one and
// beyond that at every fourth. PreCalc returns 1 on the skipped steps too; only animState tells
// them apart, 1 for animated and 2 for skipped.
TEST_F(FrameSteps, LevelOfDetailAnimatesFarCharactersOnTheirOwnSteps) {
    struct Case {
        float distance;
        int animatedOf8;
    };
    for (const Case k : {Case{20.0f, 8}, Case{40.0f, 4}, Case{60.0f, 2}}) {
        // Half the distance goes on each axis, which tells the sum of the axes from a straight
        // line: for 40 the offsets are 20 and -20, a straight distance of about 28.3 that would
        // wrongly fall in the nearest band.
        auto* c = Monster(k.distance * 0.5f, -k.distance * 0.5f);  // d = |dx| + |dy|
        int animated = 0;
        for (uint32_t f = 0; f < 8; ++f) {
            At(f);
            EXPECT_EQ(c->PreCalc(0), 1);
            // Over steps 0 to 7 the middle band animates at 1, 3, 5 and 7, and the far band at 1
            // and 5, which gives the 4 and 2 of the table.
            const bool expect = k.distance < 34.0f || (k.distance < 50.0f ? (f & 1) == 1 : (f & 3) == 1);
            EXPECT_EQ(c->animState, expect ? 1 : 2) << k.distance << " frame " << f;
            animated += c->animState == 1;
            c->ClearDrawFlags();
        }
        EXPECT_EQ(animated, k.animatedOf8) << k.distance;
        c->DeletingDtor(1);
    }
}

TEST_F(FrameSteps, PreCalcBuildsTheWorldMatrixAnchorsAndCorners) {
    auto* c = Monster(3.0f, 4.0f);
    c->facing = 0.5f;
    c->scaleXY = 2.0f, c->scaleZ = 3.0f;
    c->shadowSize = 0.5f;
    CObj* box = c->modelRoot->AddChild("_RBB", -1);
    // The half sizes differ on each axis, so a corner built with swapped axes cannot match by
    // accident.
    box->m_bbox.min = Vector4(-1, -2, -3);
    box->m_bbox.max = Vector4(1, 2, 3);
    c->boundsNode = box;
    ASSERT_EQ(c->PreCalc(0), 1);
    // The translation has to come last. Applied before the scale, the position (3, 4) would itself
    // be doubled to (6, 8) and then turned. The scale is equal in x and y, so its order against
    // the turn about z makes no difference.
    const Matrix4 expect = MatrixMultiply(MatrixScaling(2, 2, 3), MatrixMultiply(MatrixRotationZ(0.5f), MatrixTranslation(3, 4, 0)));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(c->worldMatrix.m[i], expect.m[i], 1e-5f) << i;
    EXPECT_FLOAT_EQ(c->drawMatrix.m[12], expect.m[12]);
    EXPECT_FLOAT_EQ(c->feetAnchor.m[0], 1.0f);  // 2 x shadow size
    EXPECT_FLOAT_EQ(c->feetAnchor.m[13], expect.m[13]);
    // Corner 0: min x, max y, max z; corner 5: max x, min y, max z (through the box node's world).
    Vector4 c0, c5;
    TransformCoord(c0, Vector4(-1, 2, 3), box->m_world);
    TransformCoord(c5, Vector4(1, -2, 3), box->m_world);
    EXPECT_NEAR(c->touchPoints[0].x, c0.x, 1e-4f);
    EXPECT_NEAR(c->touchPoints[0].z, c0.z, 1e-4f);
    EXPECT_NEAR(c->touchPoints[5].y, c5.y, 1e-4f);

    // Code 0x117 writes no corners; without a model nothing is animated.
    auto* d = Monster(1.0f);
    d->typeCode = 0x117;
    d->boundsNode = d->modelRoot;
    d->PreCalc(0);
    // The bounds node is set here, so only the type code can have kept the corner at its far-off
    // value.
    EXPECT_LT(d->touchPoints[0].x, -99999.0f);
    auto* bare = Monster(1.0f);
    DeleteObj(bare->modelRoot);
    bare->modelRoot = nullptr;
    // The result 0, where a character with a model gives 1, is how PreCalc reports that there was
    // nothing to animate.
    EXPECT_EQ(bare->PreCalc(0), 0);
}

// The jitter goes into the model root's matrix only, while worldMatrix keeps the true place.
// Subtracting the two therefore leaves the bare offset, which is 0.02 per unit of j1 in x and of
// j2 in y.
TEST_F(FrameSteps, ShakingJitterFollowsTheGlobalTimer) {
    auto* c = Monster(1.0f, 1.0f);
    c->shakeTime = 10.0f;
    c->globalTimer = 5.0f;
    c->PreCalc(0);
    EXPECT_NEAR(c->modelRoot->m_world.m[12] - c->worldMatrix.m[12], 0.0f, 1e-6f);
    EXPECT_NEAR(c->modelRoot->m_world.m[13] - c->worldMatrix.m[13], -0.02f, 1e-6f);
    c->globalTimer = 2.0f;  // j1 = -1, j2 = 0
    c->PreCalc(0);
    EXPECT_NEAR(c->modelRoot->m_world.m[12] - c->worldMatrix.m[12], -0.02f, 1e-6f);
    EXPECT_NEAR(c->modelRoot->m_world.m[13] - c->worldMatrix.m[13], 0.0f, 1e-6f);
}

// An object of kind 8 is animated at once even at a distance of 500. The first PreCalc raises bit
// 0x1 and sets the count to 10; bit 0x8 follows only in a PreCalc that finds 0x4 set.
TEST_F(FrameSteps, FieldObjectsTakeTheVisibilityHandshake) {
    auto* o = Monster(500.0f);  // far away
    o->kind = 8;
    o->activeCount = 0;
    o->PreCalc(0);
    EXPECT_EQ(o->aiState & 0x9, 0x1);
    EXPECT_EQ(o->activeCount, 10);
    EXPECT_EQ(o->animState, 1);
    // No Update runs in this test, so the bit is set by hand in its place.
    o->aiState |= 0x4;  // the update pass saw 0x2
    o->PreCalc(0);
    EXPECT_EQ(o->aiState & 0x9, 0x9);
}

TEST_F(FrameSteps, ActivityRangeFollowsTheSizeClass) {
    At(1);  // not the projection turn of arrangeId 5
    auto* near = Monster(20.0f);
    near->sizeClass = 1;
    // Starts from zero because a running count keeps a character present by itself, as the leaving
    // monster below shows, and would hide the result of the range test.
    near->activeCount = 0;
    near->Update(0, 0, 0);
    EXPECT_EQ(near->outOfRange, 0);
    EXPECT_EQ(near->activeCount, 1);
    EXPECT_EQ(near->log.Count("RunOrders"), 1u);
    EXPECT_EQ(near->log.Count("Move 1 0"), 1u);
    EXPECT_EQ(near->log.Count("CollideBodies 48 15"), 1u);

    // With 20 inside and 23 outside, the limit for size class 1 is held between the two.
    auto* far = Monster(23.0f);
    far->sizeClass = 1;
    far->activeCount = 0;
    far->Update(0, 0, 0);
    EXPECT_EQ(far->outOfRange, 1);
    EXPECT_EQ(far->log.Count("RunOrders"), 0u);

    // Medium monsters reach 15.
    auto* medium = Monster(14.0f);
    medium->activeCount = 0;
    medium->Update(0, 0, 0);
    EXPECT_EQ(medium->outOfRange, 0);
    // Far off (no projection beyond 50), a running count keeps an ordinary character present.
    auto* leaving = Monster(60.0f);
    leaving->activeCount = 3;
    // The count drops by one, from 3 to 2, and the character still counts as in range although 60
    // is far beyond its reach.
    leaving->Update(0, 0, 0);
    EXPECT_EQ(leaving->activeCount, 2);
    EXPECT_EQ(leaving->outOfRange, 0);
    // Outside its appearance window a monster is never active.
    auto* hidden = Monster(1.0f);
    // At a distance of 1 the range cannot be the cause, so the result comes from the closed window
    // alone.
    hidden->inTimeWindow = 0;
    hidden->activeCount = 0;
    hidden->Update(0, 0, 0);
    EXPECT_EQ(hidden->outOfRange, 1);
}

TEST_F(FrameSteps, FadeMovesTowardItsTarget) {
    auto* c = Monster(1.0f);
    // The sign of the step is ignored and the target gives the direction: 0.2 goes up to 0.5 and
    // 0.8, then stops at 1.0 instead of reaching 1.1, and stays there.
    c->alpha = 0.2f, c->alphaTarget = 1.0f, c->alphaStep = -0.3f;
    for (float expect : {0.5f, 0.8f, 1.0f, 1.0f}) {
        c->Update(0, 0, 0);
        EXPECT_NEAR(c->alpha, expect, 1e-6f);
    }
    c->alphaTarget = 0.0f, c->alphaStep = 0.000001f;
    c->Update(0, 0, 0);
    EXPECT_EQ(c->alpha, 0.0f) << "a step that small takes the target at once";
}

TEST_F(FrameSteps, InactiveMonsterWithoutGroundIsParkedOnItsTurn) {
    auto* c = Monster(300.0f);
    c->activeCount = 0;
    At(1);  // (1 ^ 5) & 15 = 4: not its turn
    // Off its turn the monster neither moves nor asks the map for ground, which spreads the ground
    // checks of inactive monsters over sixteen steps.
    c->Update(0, 0, 0);
    EXPECT_FLOAT_EQ(c->Position().x, 300.0f);
    EXPECT_EQ(gm.log.Count("HitCheck"), 0u);
    At(5);  // (5 ^ 5) & 15 = 0
    c->Update(0, 0, 0);
    EXPECT_EQ(gm.log.Count("HitCheck 1119"), 1u);
    // The check found no ground, so the monster is moved far out of the field.
    EXPECT_FLOAT_EQ(c->Position().x, -100000.0f);
}

TEST_F(FrameSteps, DefeatedPartyMemberRunsOrdersAndCallsOnDefeat) {
    auto* p = new Stepper<CTumo>;
    p->kind = 1;
    p->hp = 0.0f;
    p->activeCount = 5;
    // With 1 returned from OnDefeat the step goes no further to Action, but the orders have
    // already run and stepCount has still gone up.
    p->defeatResult = 1;
    p->Update(0, 0, 0);
    EXPECT_EQ(p->log.Count("RunOrders 1 1 -1"), 1u);
    EXPECT_EQ(p->log.Count("OnDefeat"), 1u);
    EXPECT_EQ(p->log.Count("Action"), 0u);
    EXPECT_EQ(p->activeCount, 5) << "no growth below 1 HP";
    EXPECT_EQ(p->stepCount, 1);
}

TEST_F(FrameSteps, BoundCharacterWaitsAndDyingOneHoldsItsDeadPose) {
    auto* c = Monster(1.0f);
    // Two separate rules meet in one step. The bound time forces the waiting motion, clears the
    // active count and marks the character out of range; the death hold forces the dead pose and
    // lifts deathTime from 5 to 1200.
    c->boundTime() = 10.0f;
    c->deathHold = 1.0f, c->deathTime = 5.0f;
    c->aniWait = 3, c->aniDead2 = 8;
    c->Update(0, 0, 0);
    EXPECT_EQ(c->log.Count("SetAnimeByName ANI_WAIT -1 1"), 1u);
    EXPECT_EQ(c->activeCount, 0);
    EXPECT_EQ(c->outOfRange, 1);
    EXPECT_EQ(c->log.Count("SetAnimeByName ANI_DEAD2 -1 1"), 1u);
    EXPECT_EQ(ui.log.Count("EndByKey 0"), 1u);
    EXPECT_FLOAT_EQ(c->deathTime, 1200.0f);
}

TEST_F(FrameSteps, LeaderViewStateFreezesTheScreenOnChanges) {
    auto* p = new Stepper<CTumo>;
    p->kind = 1;
    // The view state is followed for the leader, so the character must hold that place before its
    // first Update.
    game.leader = p;
    gm.mapNo = 738;
    gm.cam.specialView = 1;
    p->Update(0, 0, 0);
    EXPECT_EQ(p->viewState, 3);
    EXPECT_EQ(gfx.log.Count("FreezeScreen 5"), 1u);
    p->Update(0, 0, 0);
    // The total is still one because an unchanged view state does not freeze the screen again;
    // leaving the special view is a change as well and brings the total to two.
    EXPECT_EQ(gfx.log.Count("FreezeScreen"), 1u);
    gm.cam.specialView = 0;
    p->Update(0, 0, 0);
    EXPECT_EQ(p->viewState, 0);
    EXPECT_EQ(gfx.log.Count("FreezeScreen"), 2u);
    game.leader = nullptr;
}

TEST_F(FrameSteps, GroundTriggerSwitchesBothLayers) {
    auto* c = Monster(1.0f);
    c->onGround = 1;
    c->condFlags |= 0x2;  // stands without a floor under it
    // The matching trigger sits in slot 2 of layer 1, yet the animation is set once with layer -1
    // and both layers record 12 as requested. The trigger on layer 0 must stay silent, or a second
    // set would appear.
    c->layers[1].eventChangeKinds[2] = 9;
    c->layers[1].eventChangeAnimes[2] = 12;
    c->layers[1].eventChangeOptions[2] = 1;
    c->layers[0].eventChangeKinds[0] = 12;  // needs the water flag
    c->Update(0, 0, 0);
    EXPECT_EQ(c->log.Count("SetAnime 12 -1 0"), 1u) << "one set for both layers";
    EXPECT_EQ(c->layers[0].reqAnime, 12);
    EXPECT_EQ(c->layers[1].reqAnime, 12);
}

TEST_F(FrameSteps, ChangedOrdersRunAgainUntilTheFirstAnimationComesBackTwice) {
    // A runner whose orders switch between two animations.
    struct Switcher : Stepper<CCharMgr> {
        // Flips the layer between animations 1 and 2 and raises 0x800 again, so that each run
        // leaves a fresh change behind and only the repeat rule can end the loop.
        int RunOrders(float, float, int layer) override {
            ++runs;
            // As an animation set does: the current and the last set id.
            LayerRecord& l = layers[layer];
            l.curAnime = l.lastSetAnime = l.curAnime == 1 ? 2 : 1;
            l.layerFlags |= 0x800;
            return 1;
        }
        int runs = 0;
    };
    auto* c = new Switcher;
    c->layers[0].curAnime = c->layers[0].lastSetAnime = 1;
    c->layers[0].layerFlags = 0x800;
    EXPECT_EQ(c->RunChangedOrders(), 1);
    // Starting from 1, the four runs leave 2, 1, 2 and 1, so the first animation has then come
    // back twice.
    EXPECT_EQ(c->runs, 4) << "1, 2, 1, 2, then 1 a third time stops";
    auto* quiet = new Switcher;
    // Nothing was flagged as changed on this character, so no orders run and the result is -1
    // instead of a layer's result.
    EXPECT_EQ(quiet->RunChangedOrders(), -1);
}

TEST_F(FrameSteps, IdleAndWaitMotions) {
    struct Case {
        const char* what;
        bool party, drawn, swimming;
        int force;
        const char* motion;
    };
    // Swimming wins over a drawn weapon, and a drawn weapon is put away first unless the change is
    // forced.
    const Case cases[] = {
        {"weapon out", false, true, false, 0, "ANI_DISARM"},
        {"weapon out, forced", false, true, false, 1, "ANI_WAIT"},
        {"swimming member, weapon out", true, true, true, 0, "ANI_SWIM_S"},
        {"swimming member", true, false, true, 0, "ANI_SWIM_S"},
        {"member", true, false, false, 0, "ANI_WAIT"},
    };
    for (const Case& k : cases) {
        CCharMgr* c = k.party ? static_cast<CCharMgr*>(new Stepper<CTumo>) : new Stepper<CCharMgr>;
        // The log belongs to the Stepper template and not to CCharMgr, so the pointer has to be
        // cast back to the very type created above; both lines must test the same flag.
        CallLog& log = k.party ? static_cast<Stepper<CTumo>*>(c)->log : static_cast<Stepper<CCharMgr>*>(c)->log;
        c->kind = k.party ? 1 : 4;
        c->weaponDrawn = k.drawn;
        if (k.swimming) c->condFlags |= 0x80000;
        c->ChangeToIdleAnime(k.force);
        EXPECT_EQ(log.Count(std::string("SetAnimeByName ") + k.motion), 1u) << k.what;
        if (k.party && !k.drawn) {
            EXPECT_EQ(c->weaponDrawn, 0) << k.what;
        }
    }
    // A stunned character is put back to waiting.
    auto* stunned = Monster(1.0f);
    stunned->aniSwoon = 6;
    // The current animation equals the character's own swoon id, which is how ResetToWait can tell
    // that it is stunned.
    stunned->layers[0].curAnime = 6;
    stunned->ResetToWait();
    EXPECT_EQ(stunned->log.Count("SetAnimeByName ANI_WAIT"), 1u);
}

}  // namespace
