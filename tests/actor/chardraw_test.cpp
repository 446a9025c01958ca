// Presentation of a character on a recording renderer: the final colour,
// the blob shadow strip, the draw flags, the head look, the model frame and
// its named nodes, and the small operations around them.
#include <cmath>
#include <cstring>
#include <limits>

#include "actor/charatari.h"
#include "actor/partyclasses.h"
#include "actor_support.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {

using namespace actortest;

// Fixture for the drawing tests. A test puts values on a character, calls Draw or DrawShadow, and
// reads what the recording renderer gathered in gfx. Those lists keep growing during a test, so a
// check either looks at the last entry or compares sizes before and after.
class Presentation : public ActorTest {
protected:
    // Builds the least a character needs to be drawn: a model root and a nonzero animState, since
    // Draw skips a character whose animState is 0. The kind matters for the lighting: 4 takes the
    // character light, 8 the object ambient.
    CCharMgr* Drawn(int kindValue = 4) {
        auto* c = new CCharMgr;
        c->kind = kindValue;
        c->modelRoot = NewObj("root");
        c->animState = 1;
        return c;
    }
    // Valid only after a draw that recorded a model, because back() on an empty vector is
    // undefined.
    const RecordingGraphics::ModelDraw& LastModel() { return gfx.models.back(); }
};

// Uses EXPECT rather than ASSERT so that one wrong channel does not hide the other three. The
// label tells apart several calls within one test.
void ExpectColour(const Vector4& v, float r, float g, float b, float a, const char* what) {
    EXPECT_NEAR(v.x, r, 1e-5f) << what;
    EXPECT_NEAR(v.y, g, 1e-5f) << what;
    EXPECT_NEAR(v.z, b, 1e-5f) << what;
    EXPECT_NEAR(v.w, a, 1e-5f) << what;
}

TEST_F(Presentation, ColourCombinesLightsTintsAndTheFirstCondition) {
    gm.charLightColor = Vector4(0.5f, 1.0f, 1.0f, 1.0f);
    gm.globalCharColor = Vector4(1.0f, 1.0f, 0.5f, 1.0f);
    CCharMgr* c = Drawn();
    // Both timers run, but only the lower index, 3, may count. If condition 4 tinted the model as
    // well, the colour check below would fail.
    c->conditionTimers[4] = 10.0f;  // FREEZE
    c->conditionTimers[3] = 10.0f;  // FLAME comes first
    c->tintState[0].current = Vector4(0.25f, 0.0f, 0.0f, 0.0f);
    c->tintState[2].current = Vector4(0.0f, 0.5f, 0.0f, 0.0f);
    c->tintState[3].current = Vector4(1.0f, 0.8f, 1.0f, 1.0f);
    c->thirdColor = Vector4(0.1f, 0.1f, 0.1f, 0.0f);
    EXPECT_EQ(c->Draw(nullptr, nullptr, 0), 1);
    ASSERT_EQ(gfx.models.size(), 1u);
    // Light, global colour and tint 3 multiply to (0.5, 0.8, 0.5). The condition then halves green
    // and blue, which gives (0.5, 0.4, 0.25).
    ExpectColour(LastModel().colour, 0.5f, 0.4f, 0.25f, 1.0f, "FLAME only");
    // The offset is a sum: red is 0.25 from tint 0 plus 0.1 from thirdColor, and the condition
    // adds the last 0.05. Green is 0.5 from tint 2 plus 0.1.
    ExpectColour(LastModel().offset, 0.4f, 0.6f, 0.1f, 0.0f, "flashes and the flame glow");
    EXPECT_EQ(LastModel().flags, 0xFFFFFFFFu);
    EXPECT_EQ(LastModel().root, c->modelRoot);

    // Objects take the map's object ambient (B, G, R, A) instead of the character light.
    const uint8_t ambient[4] = {255, 102, 51, 255};
    // Byte 51 is the red, 51 / 255 = 0.2, and byte 102 gives green 0.4. Byte 255 gives blue 1.0,
    // which the global colour set above halves to 0.5.
    std::memcpy(gm.objectAmbient, ambient, 4);
    CCharMgr* lever = Drawn(8);
    lever->Draw(nullptr, nullptr, 0);
    ExpectColour(LastModel().colour, 0.2f, 0.4f, 0.5f, 1.0f, "object ambient");
    // The second colour, the leader's blink and the swoon.
    gm.secondColorSwitch = 1;
    // This factor multiplies on top of the object ambient, and the swoon multiplies again by (0.8,
    // 0.8, 0.4). Blue therefore ends at 0.5 * 0.5 * 0.4 = 0.1.
    gm.secondColor = Vector4(0.5f, 0.5f, 0.5f, 1.0f);
    gm.leaderBlink = 9;
    game.leader = lever;
    lever->stunTime = 3.0f;
    lever->aniSwoon = 4;
    lever->layers[0].curAnime = 4;
    lever->Draw(nullptr, nullptr, 0);
    ExpectColour(LastModel().colour, 0.2f * 0.5f * 0.8f, 0.4f * 0.5f * 0.8f, 0.5f * 0.5f * 0.4f, 1.0f, "swoon");
    ExpectColour(LastModel().offset, 0.45f, 0.45f, 0.3f, 0.0f, "blink and swoon glow");
    game.leader = nullptr;
}

TEST_F(Presentation, AlphaFadesWithTheActiveCountAndTheDefeat) {
    CCharMgr* c = Drawn();
    c->activeCount = 5;
    c->alpha = 0.5f;
    c->defeatTimer = 1.0f;
    c->deathHold = 0.5f;
    c->Draw(nullptr, nullptr, 0);
    // The factors multiply: a count of 5 gives 0.5, alpha gives 0.5, and the defeat gives the
    // remaining 0.5. In the second draw a count of 1 gives 0.1, so 0.1 * 0.05 = 0.005.
    EXPECT_NEAR(c->tint.w, 0.125f, 1e-6f);
    EXPECT_EQ(gfx.models.size(), 1u);
    // At 0.01 or less the model is not drawn.
    c->activeCount = 1;
    c->alpha = 0.05f;
    c->defeatTimer = 0.0f;
    c->Draw(nullptr, nullptr, 0);
    // The tint is updated even though the model is left out. DrawShadow reads this stored alpha
    // later, so it must not keep the value of an earlier frame.
    EXPECT_NEAR(c->tint.w, 0.005f, 1e-6f);
    EXPECT_EQ(gfx.models.size(), 1u);

    // Skips: out of range, not processed, never drawn.
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything; all they
        // need comes through the argument.
        void (*set)(CCharMgr*);
        bool drawn;
    };
    const Case cases[] = {
        {"out of range", [](CCharMgr* x) { x->outOfRange = 1; }, false},
        {"out of range, always drawn", [](CCharMgr* x) { x->outOfRange = 1, x->condFlags |= 0x400; }, true},
        {"not processed", [](CCharMgr* x) { x->animState = 0; }, false},
        {"invisible", [](CCharMgr* x) { x->condFlags |= 0x4; }, false},
    };
    for (const Case& k : cases) {
        // A fresh character for each case, because the flags a case sets would otherwise carry
        // over into the next one.
        CCharMgr* d = Drawn();
        k.set(d);
        const size_t before = gfx.models.size();
        d->Draw(nullptr, nullptr, 0);
        EXPECT_EQ(gfx.models.size() - before, k.drawn ? 1u : 0u) << k.what;
    }
}

TEST_F(Presentation, PartyMemberDrawsItsAfterImagesNewestFirst) {
    auto* p = new CTumo;
    p->kind = 1;
    p->modelRoot = NewObj("root");
    p->animState = 1;
    // The copies form a ring and afterNext is the slot to be written next, so the newest copy is
    // in slot 0 and the walk goes backwards, wrapping to slot 2. Slot 1 has no life left and is
    // skipped.
    p->afterNext = 1;
    p->afterLife[0] = 5, p->afterStart[0] = 10;
    p->afterLife[1] = 0, p->afterStart[1] = 10;
    p->afterLife[2] = 1, p->afterStart[2] = 4;
    p->Draw(nullptr, nullptr, 0);
    ASSERT_EQ(gfx.afterImages.size(), 2u);
    EXPECT_EQ(gfx.afterImages[0].first, &p->afterImages[0]);
    // The alpha is remaining life over starting life: 5 / 10 = 0.5 here, and 1 / 4 = 0.25 for slot
    // 2.
    ExpectColour(gfx.afterImages[0].second, 0.5f, 0.5f, 1.0f, 0.5f, "copy 0");
    EXPECT_EQ(gfx.afterImages[1].first, &p->afterImages[2]);
    EXPECT_NEAR(gfx.afterImages[1].second.w, 0.25f, 1e-6f);
    // In the special pass the model is drawn with one flag instead of the full mask and no
    // after-images are added, so their count stays at 2.
    gm.specialDrawPass = 1;
    p->Draw(nullptr, nullptr, 0);
    EXPECT_EQ(gfx.afterImages.size(), 2u);
    EXPECT_EQ(LastModel().flags, 0x40000000u);
}

TEST_F(Presentation, ShadowIsOneStripOfFourVertices) {
    CCharMgr* c = Drawn();
    c->shadowSize = 0.5f;
    c->Position() = Vector4(1, 2, 0);
    c->groundPoint = Vector4(1, 2, 0);
    // Draw has to come first: it computes the tint alpha that the shadow is scaled by.
    c->Draw(nullptr, nullptr, 0);
    Matrix4 view;
    view.Identity();
    c->DrawShadow(nullptr, &view, nullptr, 1.0f);
    ASSERT_EQ(gfx.prims.size(), 1u);
    const RecordingGraphics::PrimDraw& d = gfx.prims[0];
    EXPECT_EQ(d.texture, 77);
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.view, &view);
    ASSERT_EQ(d.vertices.size(), 4u);
    ASSERT_EQ(gfx.frames.size(), 1u);
    // 96 is four vertices of 24 each.
    EXPECT_EQ(gfx.frames[0].size(), 96u);
    // Corners lie 0.5 either side of the centre (1, 2), in zigzag order for a strip. The texture
    // coordinates are 0.5, 63.5, 192.5 and 255.5 over 256, half a step inside the edges of a
    // quarter-wide tile.
    const float expect[4][4] = {{0.5f, 1.5f, 0.001953125f, 0.998046875f},
                                {0.5f, 2.5f, 0.001953125f, 0.751953125f},
                                {1.5f, 1.5f, 0.248046875f, 0.998046875f},
                                {1.5f, 2.5f, 0.248046875f, 0.751953125f}};
    for (int i = 0; i < 4; ++i) {
        const PrimVertex3D& v = d.vertices[size_t(i)];
        EXPECT_FLOAT_EQ(v.x, expect[i][0]) << i;
        EXPECT_FLOAT_EQ(v.y, expect[i][1]) << i;
        EXPECT_FLOAT_EQ(v.z, 0.0f);
        EXPECT_FLOAT_EQ(v.u, expect[i][2]) << i;
        EXPECT_FLOAT_EQ(v.v, expect[i][3]) << i;
        // The bitwise AND is 255 only if all three channels are 255.
        EXPECT_EQ(v.r & v.g & v.b, 255);
        EXPECT_EQ(v.a, 153) << "(0.55 + 0.05) x 255 on the ground";
    }

    // Six or more above the ground: a faint alpha and 1.5 times the size.
    c->Position().z = 8.0f;
    c->DrawShadow(nullptr, nullptr, nullptr, 1.0f);
    // With the ground point still at 0 the height is 8, so only the constant part of the alpha is
    // left: 0.05 * 255 = 12.75, rounded to 13. The half size becomes 0.75, which puts the far
    // corner at 1 + 0.75.
    EXPECT_EQ(gfx.prims.back().vertices[0].a, 13);
    EXPECT_FLOAT_EQ(gfx.prims.back().vertices[3].x, 1.75f);
}

TEST_F(Presentation, ShadowAlphaRoundsHalfToEven) {
    CCharMgr* c = Drawn();
    c->Draw(nullptr, nullptr, 0);  // tint alpha 1
    // A scale that puts the byte exactly on 76.5.
    const float base = ((6.0f * 0.55f) / 6.0f + 0.05f) * 255.0f;
    float s = 76.5f / base;
    // The division may miss by a rounding error, so s moves one representable float at a time
    // towards the exact product. The assertion after it stops the test if no such value is found,
    // since rounding a tie could not be tested then.
    for (int i = 0; i < 8 && base * s != 76.5f; ++i) s = std::nextafter(s, base * s < 76.5f ? 1.0f : 0.0f);
    ASSERT_EQ(base * s, 76.5f);
    c->DrawShadow(nullptr, nullptr, nullptr, s);
    ASSERT_EQ(gfx.prims.size(), 1u);
    // Rounding half up would give 77; a tie goes to the even neighbour, 76.
    EXPECT_EQ(gfx.prims[0].vertices[0].a, 76);
}

TEST_F(Presentation, ShadowSkips) {
    struct Case {
        const char* what;
        void (*set)(CCharMgr*);
    };
    const Case cases[] = {
        {"state flag", [](CCharMgr* x) { x->stateFlags |= 0x400000; }},
        {"no shadow", [](CCharMgr* x) { x->condFlags |= 0x20; }},
        {"invisible", [](CCharMgr* x) { x->condFlags |= 0x4; }},
        {"faded out", [](CCharMgr* x) { x->tint.w = 0.0f; }},
        {"out of range", [](CCharMgr* x) { x->outOfRange = 1; }},
    };
    for (const Case& k : cases) {
        CCharMgr* c = Drawn();
        c->Draw(nullptr, nullptr, 0);
        // Applied after Draw, not before: Draw would overwrite a tint alpha of 0, and the other
        // conditions must be seen by DrawShadow itself.
        k.set(c);
        c->DrawShadow(nullptr, nullptr, nullptr, 1.0f);
        EXPECT_TRUE(gfx.prims.empty()) << k.what;
    }
    CCharMgr* c = Drawn();
    c->Draw(nullptr, nullptr, 0);
    c->passFlags[2] = 1;
    // Ends the drawn state of the character: with animState back at 0 the shadow is refused,
    // although Draw ran just before.
    c->ClearDrawFlags();
    EXPECT_EQ(c->animState, 0);
    EXPECT_EQ(c->passFlags[2], 0);
    c->DrawShadow(nullptr, nullptr, nullptr, 1.0f);
    EXPECT_TRUE(gfx.prims.empty()) << "cleared flags";
}

class HeadLook : public Presentation {
protected:
    // Adds the head node that UpdateHeadLook turns. Its identity world matrix puts the head at the
    // origin, so the look directions follow directly from the target point.
    CCharMgr* Looker() {
        CCharMgr* c = Drawn();
        c->nodeHead = c->modelRoot->AddChild("Bone_head", -1);
        c->nodeHead->m_world.Identity();
        return c;
    }
};

TEST_F(HeadLook, FarUpAndToTheSideSettlesOnTheEllipse) {
    CCharMgr* c = Looker();
    // Up and to the left of a character facing -y (facing 0).
    const Vector4 point(-10.0f, -1.0f, 30.0f);
    // The character keeps a pointer, not a copy, so the point has to outlive the updates.
    c->lookAtPoint = &point;
    // The head eases towards its goal a little per update; 200 updates are enough for it to
    // settle.
    for (int i = 0; i < 200; ++i) c->UpdateHeadLook();
    EXPECT_NEAR(c->headPitch, 0.6938f, 2e-3f);
    EXPECT_NEAR(c->headYaw, 0.6170f, 2e-3f);
    // The point is about 71 degrees up (30 over a distance of 10.05), but the pitch stays under 50
    // degrees, 0.87266 radians.
    EXPECT_LT(c->headPitch, 0.87266f);
    EXPECT_EQ(c->nodeHead->m_extramat, &c->headMatrix);
    // Looking away again: the head returns and the override goes.
    c->lookAtPoint = nullptr;
    for (int i = 0; i < 200; ++i) c->UpdateHeadLook();
    EXPECT_EQ(c->nodeHead->m_extramat, nullptr);
    ExpectColour(c->headQuat, 0, 0, 0, 1, "rest");
}

TEST_F(HeadLook, NodRepeatsOncePerLength) {
    CCharMgr* c = Looker();
    c->gestureLength = 10;
    c->gestureRepeats = 2;
    c->gestureKind = 0;
    float deepest = 0.0f;
    int deepestStep = -1;
    for (int i = 1; i <= 20; ++i) {
        c->UpdateHeadLook();
        const float x = c->headQuat.x;
        // Only the first nod is searched; the second one reaches the same depth again.
        if (i <= 10 && x < deepest) deepest = x, deepestStep = i;
    }
    EXPECT_EQ(deepestStep, 5);
    // A quaternion holds the sine of half the angle, so this is a nod of 20 degrees, 0.34907
    // radians, downwards at the middle step.
    EXPECT_NEAR(deepest, std::sin(-0.34907f / 2.0f), 1e-4f);
    EXPECT_EQ(c->gestureLength, 0) << "two nods of ten steps";
    EXPECT_EQ(c->gestureRepeats, 0);
}

TEST_F(Presentation, ModelFrameDuplicatesSplitsPivotsAndFindsNodes) {
    CObj* src = NewObj("src");
    src->AddChild("_RBB", -1);
    src->AddChild("Null_head", -1);
    src->AddChild("Null_dead", -1);
    CObj* sphere = src->AddChild("a_sphere_node_with_a_very_long_name_xyz", -1);
    // These three bits have to move to the split node together; the parent is left with none of
    // them and gets 0x20, the hidden bit, instead.
    sphere->m_flags = 0x400 | 0x80 | 0x100;
    sphere->m_offset = Vector4(0, 0, 1.5f);
    CObj* cyl = src->AddChild("cyl", -1);
    cyl->m_flags = 0x800;
    cyl->m_bbox.min = Vector4(1, 1, 0);
    cyl->m_bbox.max = Vector4(3, 2, 2);
    auto* c = new CCharMgr;
    c->kind = 4;
    std::snprintf(c->deathEffectNodeName, sizeof c->deathEffectNodeName, "Null_dead");
    c->SetupModelFrames(src);
    ASSERT_NE(c->modelRoot, nullptr);
    // The character works on its own duplicate, so the test still owns src and deletes it at the
    // end.
    EXPECT_NE(c->modelRoot, src);
    EXPECT_STREQ(c->boundsNode->m_name, "_RBB");
    EXPECT_STREQ(c->nodeHead->m_name, "Null_head") << "no Bone_head: the null";
    EXPECT_EQ(c->nodeCondition, c->modelRoot);
    EXPECT_EQ(c->nodePiyo, nullptr);
    EXPECT_STREQ(c->deathEffectNode->m_name, "Null_dead");
    // The name is already 39 characters long, so the suffix csp replaces its last three characters
    // instead of being appended.
    CObj* split = c->modelRoot->FindNode("a_sphere_node_with_a_very_long_name_csp");
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(std::strlen(split->m_name), 39u);
    EXPECT_EQ(split->m_flags & 0x580u, 0x580u);
    // The pivot offset of the source node has become the translation of the split node's matrix.
    EXPECT_FLOAT_EQ(split->m_matrix.m[14], 1.5f);
    CObj* parent = split->m_parent;
    EXPECT_EQ(parent->m_flags & 0x5A0u, 0x20u);
    // The cylinder's box is centred on its node (the model's list pass then
    // squares it around that centre).
    CObj* centred = c->modelRoot->FindNode("cyl");
    EXPECT_NEAR(centred->m_bbox.min.x + centred->m_bbox.max.x, 0.0f, 1e-6f);
    EXPECT_NEAR(centred->m_bbox.min.y + centred->m_bbox.max.y, 0.0f, 1e-6f);
    // Only x and y are centred: x from 1..3 becomes -1..1, while z keeps its top at 2.
    EXPECT_FLOAT_EQ(centred->m_bbox.max.z, 2.0f);
    EXPECT_TRUE(centred->m_flags2 & 0x40);
    // The split sphere is what the hit list sees.
    c->BuildHitList(0x11);
    ASSERT_EQ(c->ataCount, 2);
    EXPECT_EQ(c->ataList[0]->node, split);
    DeleteObj(src);
}

TEST_F(Presentation, PartyModelPacksItsHandNodes) {
    std::snprintf(game.tables.party[0].name, sizeof game.tables.party[0].name, "tumo");
    CObj* src = NewObj("src");
    src->AddChild("Null_tg_Lhand", -1);
    src->AddChild("Null_tg_Rhand", -1);
    auto* p = new CTumo;
    p->kind = 1;
    std::snprintf(p->placeName, sizeof p->placeName, "tumo");
    p->SetupModelFrames(src);
    // The right hand comes first although the left was added first: the order is set by the setup,
    // not by the model. Unused entries stay null.
    EXPECT_STREQ(p->handNodes[0]->m_name, "Null_tg_Rhand");
    EXPECT_STREQ(p->handNodes[1]->m_name, "Null_tg_Lhand");
    EXPECT_EQ(p->handNodes[2], nullptr);
    EXPECT_EQ(p->handNodes[0]->m_flags & 0x20u, 0u) << "shown again while weaponShown is -1";
    EXPECT_EQ(efx.log.Count("StopByOwner 1"), 1u);
    // With a weapon marked as shown, a new setup resets the mark to 0 and leaves the hand node
    // hidden.
    p->weaponShown = 1;
    p->SetupModelFrames(src);
    EXPECT_EQ(p->weaponShown, 0);
    EXPECT_NE(p->handNodes[0]->m_flags & 0x20u, 0u);
    p->SetupModelFrames(nullptr);
    EXPECT_EQ(p->modelRoot, nullptr);
    DeleteObj(src);
}

TEST_F(Presentation, DetachReachesEveryWorldService) {
    CCharMgr* c = Drawn();
    CObj* shape = c->modelRoot->AddChild("s", -1);
    // Gives the character a hit shape, so that the hit list has something to remove; otherwise the
    // zero counts at the end would prove nothing.
    shape->m_flags = 0x200;
    c->BuildHitList(0x11);
    gm.cam.pathOwner = c;
    gm.cam.path = c;
    gm.cam.zoomActor = c;
    gm.actorRef = c;
    game.leaderFoe = c;
    c->DetachFromWorld();
    for (const char* call : {"UnbindFollowPoints", "RemoveEffectContinues", "RemoveSEContinues"})
        EXPECT_EQ(effects.log.Count(call), 1u) << call;
    for (const char* call : {"RemoveBalloon", "EmotionRemoveByOwner", "RemoveTextPopupsOf"})
        EXPECT_EQ(ui.log.Count(call), 1u) << call;
    EXPECT_EQ(efx.log.Count("DetachOwner"), 1u);
    EXPECT_EQ(gm.cam.path, nullptr);
    EXPECT_EQ(gm.actorRef, nullptr);
    EXPECT_EQ(game.leaderFoe, nullptr);
    EXPECT_EQ(c->ataCount, 0);
    EXPECT_EQ(HitEntryCount(), 0);
}

TEST_F(Presentation, SmallOperations) {
    plat::AlertSink alerts;
    CCharMgr* c = Drawn();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    c->SetPos(nan, 2.0f, nan);
    // One alert for each NaN component. The value is reported but still stored.
    EXPECT_EQ(alerts.CountOf("nan_setpos"), 2u);
    EXPECT_TRUE(std::isnan(c->Position().x));
    EXPECT_FLOAT_EQ(c->Position().y, 2.0f);
    c->SetPosVec(Vector4(1, 2, 3, 9));
    EXPECT_FLOAT_EQ(c->Position().z, 3.0f);
    EXPECT_EQ(c->Control(0), 1);

    c->aimActive = 1, c->aimFacing = 1.25f, c->facing = 0.5f, c->speed = 3.0f, c->vertSpeed = -2.0f;
    // Everything that could move the character is given a value, so the reset has something to
    // clear. The facing is not cleared but taken over from the active aim.
    c->walkVec = c->pushVec = Vector4(1, 1, 1);
    c->ResetMoveVec(0);
    EXPECT_EQ(c->aimActive, 0);
    EXPECT_FLOAT_EQ(c->facing, 1.25f);
    EXPECT_FLOAT_EQ(c->targetFacing, 1.25f);
    EXPECT_FLOAT_EQ(c->walkVec.x + c->pushVec.y + c->speed + c->vertSpeed, 0.0f);

    c->conditionTimers[0] = 5.0f;
    c->stunTime = 2.0f, c->stunValue = 9;
    c->ResetToWait();
    EXPECT_FLOAT_EQ(c->conditionTimers[0], 0.0f);
    EXPECT_EQ(c->stunValue, 0);

    // A locked face texture holds against unlocked changes.
    c->modelRoot->AddChild("face", -1);
    EXPECT_EQ(c->SetNodeTexture(3, "face", "mat", 1), 1);
    EXPECT_EQ(c->SetNodeTexture(4, "face", "mat", 0), 0);
    // Texture -1 without a lock also returns 0, but it releases the lock, so the same change that
    // was refused before succeeds next.
    EXPECT_EQ(c->SetNodeTexture(-1, "face", "mat", 0), 0);
    EXPECT_EQ(c->textureLock, 0);
    EXPECT_EQ(c->SetNodeTexture(4, "face", "mat", 0), 1);

    // References to a departing object go.
    CCharMgr* other = Drawn();
    const Vector4 spot;
    c->lockTarget = c->talkTarget = c->lookAtTarget = c->ownerChar = other;
    // Points at a local, not into the departing object, yet it is cleared along with the look
    // target.
    c->lookAtPoint = &spot;
    c->ownerNode = other->modelRoot;
    c->ForgetRefsTo(other);
    EXPECT_EQ(c->lockTarget, nullptr);
    EXPECT_EQ(c->ownerNode, nullptr);
    EXPECT_EQ(c->lookAtPoint, nullptr);

    // The light table entry follows the character.
    c->lightIndex = static_cast<uint8_t>(gm.timeLights.Add("chr"));
    c->Position() = Vector4(4, 5, 6);
    c->UpdateLightAnchor();
    // The light sits 0.75 above the character: 6 + 0.75.
    EXPECT_FLOAT_EQ(gm.timeLights.lights[c->lightIndex].position.z, 6.75f);
    EXPECT_EQ(c->RollBodyItemEvade(nullptr, c), 0) << "not a party member";
}

}  // namespace
