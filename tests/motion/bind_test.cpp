// Binding characters to object sets of the game's motion scripts: the
// standard motion ids with their fallbacks, the layer and timer nodes, the
// light records and the sub-hit parts; and the set-up from the template.
#include <cmath>

#include "actor/charlight.h"
#include "actor/motion/motionscr.h"
#include "field/map/fieldobj.h"
#include "runner_support.h"

namespace motiontest {
namespace {

// The gaps matter as much as the entries: there is no ANI_ROTATE_L, no plain knockdown and no
// SUBATARI(1), and the second light names a node that the test models lack. The set "bare" has one
// animation and neither parts nor lights.
const char* const kScript =
    "[MOTIONSET]\r\nNAME \"b01\"\r\n"
    "SET(\"wait\", 0, 10)\r\n"
    "ANIMATION(ANI_RUN, 0) { Wait(1) }\r\n"
    "ANIMATION(ANI_WAIT, 0) { Wait(1) }\r\n"
    "ANIMATION(ANI_DAMAGE, 0) { Wait(1) }\r\n"
    "ANIMATION(ANI_KNOCKDOWN_L, 0) { Wait(1) }\r\n"
    "ANIMATION(ANI_ROTATE_R, 0) { Wait(1) }\r\n"
    "ANIMATION(ANI_SLIDE, 0) { Wait(1) }\r\n"
    "ANIMATION(ANI_STAGGER, 0) { Wait(1) }\r\n"
    "SUBATARI(0)\r\n{\r\n SUBATARI_TYPE(1, 0, 3, 2.0, 4.0, 6.0)\r\n SUBATARI_POS(\"head\", 1.0, 2.0, 3.0)\r\n}\r\n"
    "SUBATARI(2)\r\n{\r\n SUBATARI_TYPE(3, 1, 0, 0.5, 2.0, 0.0)\r\n}\r\n"
    "SUBATARI(3)\r\n{\r\n SUBATARI_TYPE(2, 0, 0, 0.578, 0.0, 0.0)\r\n}\r\n"
    "LIGHT_SET(0, \"head\", 2.5, 1.0, 0.8, 255, 200, 120, 0)\r\n"
    "LIGHT_SET(1, \"nothing\", 1.0, 1.0, 1.0, 10, 20, 30, 1)\r\n"
    "[MOTIONSET_END]\r\n"
    "[MOTIONSET]\r\nNAME \"bare\"\r\nANIMATION(ANI_WALK, 0) { Wait(1) }\r\n[MOTIONSET_END]\r\n";

class BindTest : public RunnerTest {
protected:
    // The tests compare motionScriptId with 0, so this script must be the first one loaded. The
    // punctuation table is put in place before the text is read.
    void SetUp() override {
        RunnerTest::SetUp();
        CMotionScr* m = AddMotionScript(&game);
        ASSERT_NE(m, nullptr);
        m->punctuation = fixtures::LoadMtdPunct();
        ASSERT_GT(m->ReadScriptText("motion/b01.mtd", kScript, std::strlen(kScript)), 0);
        ASSERT_EQ(game.FindMotionScr("b01"), 0);
    }
    // Characters go first, while the scripts and sets they refer to still exist.
    void TearDown() override {
        DeleteAllArranges();  // their release drops their set references
        ReleaseAllMotionScripts();
        RunnerTest::TearDown();
    }
    // A character with a model of the named nodes below its root.
    template <class T = CCharMgr>
    T* Placed(int kindValue, std::initializer_list<const char*> nodes = {}) {
        // The character starts without a set (-1). Its nodes are added here, ahead of any bind,
        // because binding looks nodes up by name in the model as it stands.
        T* c = Character<T>(-1, false, kindValue);
        for (const char* n : nodes) c->modelRoot->AddChild(n, -1);
        return c;
    }
};

TEST_F(BindTest, StandardMotionsAndTheirFallbacks) {
    auto* c = Placed<CPlayer>(1);
    // The text is script name, colon, set name; both happen to be b01 here.
    ASSERT_EQ(c->BindMotionSet("b01:b01", 0), 1);
    EXPECT_EQ(c->motionScriptId, 0);
    ASSERT_GE(c->objSetId, 0);
    const ObjSetLibrary& lib = Lib();
    const int run = lib.FindAnime(c->objSetId, "ANI_RUN"), wait = lib.FindAnime(c->objSetId, "ANI_WAIT");
    const int damage = lib.FindAnime(c->objSetId, "ANI_DAMAGE");
    EXPECT_EQ(c->aniRun, run);
    EXPECT_EQ(c->aniWait, wait);
    EXPECT_EQ(c->aniRotateL, run);  // no ANI_ROTATE_L
    EXPECT_EQ(c->aniRotateR, lib.FindAnime(c->objSetId, "ANI_ROTATE_R"));
    // The script has just the plain ANI_DAMAGE, so all four directional slots fall back to it.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c->aniDamage[i], damage) << i;
    EXPECT_EQ(c->aniKnockdown[2], lib.FindAnime(c->objSetId, "ANI_KNOCKDOWN_L"));
    EXPECT_EQ(c->aniKnockdown[0], -1);  // neither the direction nor the plain one
    EXPECT_EQ(c->aniDead, -1);
    EXPECT_EQ(c->aniParty[19], lib.FindAnime(c->objSetId, "ANI_SLIDE"));
    EXPECT_EQ(c->aniParty[20], wait);  // slides fall back to waiting
    EXPECT_EQ(c->aniParty[21], wait);
    EXPECT_EQ(c->aniParty[CPlayer::kAniStagger], lib.FindAnime(c->objSetId, "ANI_STAGGER"));
    EXPECT_EQ(c->aniParty[0], -1);

    // A set that is not there: everything -1 but the rotations and the party's own.
    c->aniRotateL = 7;
    // The 7 set above is a marker: a failed bind must leave the rotation id alone, while aniRun
    // and the damage ids are cleared. The party slide id likewise survives from the successful
    // bind.
    EXPECT_EQ(c->BindMotionSet("b01:nothing", 0), 0);
    EXPECT_EQ(c->objSetId, -1);
    EXPECT_EQ(c->aniRun, -1);
    EXPECT_EQ(c->aniDamage[0], -1);
    EXPECT_EQ(c->aniRotateL, 7);
    EXPECT_EQ(c->aniParty[20], wait);
}

TEST_F(BindTest, SetTexts) {
    CCharMgr* c = Placed(4);
    // A stale id, so that the reset to -1 by a null text can be seen.
    c->objSetId = 3;
    EXPECT_EQ(c->BindMotionSet(nullptr, 0), 1);
    EXPECT_EQ(c->objSetId, -1);
    EXPECT_EQ(c->motionScriptId, -1);
    // This text counts as a successful request for no set, unlike an unknown name, which returns
    // 0.
    EXPECT_EQ(c->BindMotionSet("-none-", 0), 1);
    // Without its colon a text names no set; long names are cut to their field.
    EXPECT_EQ(c->BindMotionSet("b01bare", 0), 0);
    EXPECT_EQ(c->motionScriptId, -1);
    EXPECT_EQ(c->BindMotionSet("b01:bare", 0), 1);
    // ANI_WALK is the sole animation of this set, so its index is 0.
    EXPECT_EQ(c->aniWalk, 0);
    // Both halves are far too long: 303 characters before the colon and 300 after it. The bind
    // must fail cleanly with 0 rather than match b01 by its first letters.
    const std::string longText = "b01" + std::string(300, 'x') + ":" + std::string(300, 'y');
    EXPECT_EQ(c->BindMotionSet(longText.c_str(), 0), 0);
    EXPECT_EQ(c->BindMotionSet(":", 0), 0);
    EXPECT_EQ(c->BindMotionSet("b01:", 0), 0);
    EXPECT_EQ(c->motionScriptId, 0);  // the script is found, the set is not
}

TEST_F(BindTest, SubHitPartsAndLights) {
    CCharMgr* c = Placed(4, {"head", "tail"});
    // Set before the bind, because the parts take their starting place from the owner at that
    // moment.
    c->Position() = Vector4(5.0f, 6.0f, 7.0f, 1.0f);
    const int before = ArrangePool::Count();
    ASSERT_EQ(c->BindMotionSet("b01:b01", 0), 1);
    // The list is sized by the highest index, not by the number of entries: indices 0, 2 and 3
    // give four slots, with slot 1 left null. Code that walks the list has to allow for such
    // holes, and the pool grows by three.
    ASSERT_EQ(c->partCount, 4);
    ASSERT_NE(c->partList, nullptr);
    EXPECT_EQ(c->partList[1], nullptr);  // type 0: no part
    EXPECT_EQ(ArrangePool::Count(), before + 3);

    CSubAtari* box = c->partList[0];
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->ownerChar, c);
    EXPECT_EQ(box->ownerNode, c->modelRoot->FindNode("head"));
    EXPECT_EQ(box->kind, 4);
    EXPECT_EQ(box->Position().x, 5.0f);  // starts at its owner's place
    EXPECT_EQ(box->offset.z, 3.0f);
    EXPECT_EQ(box->objSetId, -1);
    EXPECT_EQ(box->lights, nullptr);
    EXPECT_EQ(box->partList, nullptr);
    ASSERT_NE(box->modelRoot, nullptr);
    ASSERT_NE(box->modelRoot, c->modelRoot);
    // The part reads no node of its owner's model, which may go before it.
    EXPECT_EQ(box->boundsNode, box->modelRoot);
    EXPECT_EQ(box->deathEffectNode, nullptr);
    const CObj* n = box->modelRoot;
    // The box sizes in the script are full lengths centred on the node: 2, 4 and 6 become half
    // extents of 1, 2 and 3.
    EXPECT_EQ(n->m_bbox.min.x, -1.0f);
    EXPECT_EQ(n->m_bbox.min.y, -2.0f);
    EXPECT_EQ(n->m_bbox.min.z, -3.0f);
    EXPECT_EQ(n->m_bbox.max.z, 3.0f);
    // The mask also covers 0x400 and 0x800, so this proves that the sphere and capsule shape bits
    // are clear.
    EXPECT_EQ(n->m_flags & 0xF80u, 0x200u | 0x80u | 0x100u);  // box, body contact, attack target
    EXPECT_EQ(n->m_flags2 & 0x100u, 0u);
    EXPECT_EQ(n->m_hitgroup, 4);
    EXPECT_EQ(n->m_hitmask, 15);

    const CObj* capsule = c->partList[2]->modelRoot;
    // The narrower mask looks at the shape bits alone: type 3 gives 0x800 here, and type 2 gives
    // 0x400 for the sphere below.
    EXPECT_EQ(capsule->m_flags & 0xE00u, 0x800u);
    // For a capsule the first size, 0.5, is a radius and is not halved; the second, 2.0, is the
    // upper z.
    EXPECT_EQ(capsule->m_bbox.min.x, -0.5f);
    EXPECT_EQ(capsule->m_bbox.max.z, 2.0f);
    // The bounding radius is the script's size divided by 0.578: 0.5 gives about 0.865, and the
    // sphere's 0.578 gives 1.
    EXPECT_NEAR(capsule->m_bsphere.w, 0.5f / 0.578f, 1e-5);
    EXPECT_EQ(capsule->m_flags2 & 0x100u, 0x100u);
    const CObj* sphere = c->partList[3]->modelRoot;
    EXPECT_EQ(sphere->m_flags & 0xE00u, 0x400u);
    EXPECT_NEAR(sphere->m_bsphere.w, 1.0f, 1e-5);

    ASSERT_EQ(c->lightCount, 2);
    EXPECT_EQ(c->lights[0].node, c->modelRoot->FindNode("head"));
    // A light whose node is not found keeps its record with a null node, so users of the list must
    // check for that.
    EXPECT_EQ(c->lights[1].node, nullptr);
    EXPECT_EQ(c->lights[0].def.state, 1);
    EXPECT_EQ(c->lights[0].def.radius, 2.5f);
    EXPECT_EQ(c->lights[1].def.color[2], 30);
    for (int i = 0; i < 2; ++i) {
        // The phase differs from light to light but stays within one turn, from 0 up to 2 pi;
        // radius and brightness start at 0 whatever the entry says.
        EXPECT_GE(c->lights[i].phase, 0.0f);
        EXPECT_LT(c->lights[i].phase, 6.2832f);
        EXPECT_EQ(c->lights[i].radius, 0.0f);
        EXPECT_EQ(c->lights[i].brightness, 0.0f);
    }

    // A part released on its own keeps its owner's set.
    const int set = c->objSetId;
    c->partList[0]->DeletingDtor(1);
    // The owner's slot is emptied by hand so that it does not keep a pointer to the deleted part.
    c->partList[0] = nullptr;
    EXPECT_TRUE(Lib().GetSet(set)->setName[0]);
}

TEST_F(BindTest, LayerAndTimerNodesReadTheCharactersTimes) {
    CCharMgr* c = Placed(4, {"spine", "timer"});
    // This first bind serves to get a set id; the set's nodes are filled in below and take effect
    // at the second bind.
    ASSERT_EQ(c->BindMotionSet("b01:bare", 0), 1);
    // The set's nodes (of the set's model) name the nodes of the character's model.
    ObjectSet& s = *Lib().GetSet(c->objSetId);
    CObj* setModel = NewObj("root");
    s.layerNode[0] = setModel;
    s.layerNode[1] = setModel->AddChild("spine", -1);
    s.timers.push_back(setModel->AddChild("timer", -1));
    ASSERT_EQ(c->BindMotionSet("b01:bare", 0), 1);
    EXPECT_EQ(c->layerNode[0], c->modelRoot);
    EXPECT_EQ(c->layerNode[1], c->modelRoot->FindNode("spine"));
    // The model's nodes point straight at the character's own layer frames and global timer, so a
    // change of those values reaches the nodes without another bind.
    EXPECT_EQ(c->modelRoot->m_frameptr, &c->layers[0].frame);
    EXPECT_EQ(c->layerNode[1]->m_frameptr, &c->layers[1].frame);
    EXPECT_EQ(c->modelRoot->FindNode("timer")->m_frameptr, &c->globalTimer);
    // The set must let go of these nodes before their model is deleted, or it would keep dangling
    // pointers into the teardown.
    s.layerNode[0] = s.layerNode[1] = nullptr;
    s.timers.clear();
    DeleteObj(setModel);
}

TEST_F(BindTest, SetUpAgainFromTheTemplate) {
    auto* p = Placed<CPlayer>(1, {"Bone_head", "Null_shield", "Null_condtion"});
    ASSERT_EQ(p->BindMotionSet("b01:b01", 0), 1);
    // A wrong id and a shown weapon, both of which the set-up has to overwrite.
    p->aniRun = 99;
    p->weaponShown = 1;
    std::snprintf(p->deathEffectNodeName, sizeof p->deathEffectNodeName, "Null_shield");
    EXPECT_EQ(p->SetupFromTemplate(), 1);
    EXPECT_EQ(p->aniRun, Lib().FindAnime(p->objSetId, "ANI_RUN"));
    EXPECT_EQ(p->nodeHead, p->modelRoot->FindNode("Bone_head"));
    EXPECT_EQ(p->nodeCondition, p->modelRoot->FindNode("Null_condtion"));
    // With no matching node in the model the upper body falls back to the root, whereas nodePiyo
    // below stays null.
    EXPECT_EQ(p->nodeUpperBody, p->modelRoot);
    EXPECT_EQ(p->nodePiyo, nullptr);
    EXPECT_EQ(p->deathEffectNode, p->modelRoot->FindNode("Null_shield"));
    CObj* shield = p->modelRoot->FindNode("Null_shield");
    EXPECT_EQ(p->handNodes[0], shield);
    EXPECT_EQ(p->handNodes[1], nullptr);
    EXPECT_EQ(p->handNodes[2], nullptr);
    // The weapon state was 1, so the set-up hides the shield node and returns the state to 0.
    EXPECT_TRUE(shield->m_flags & NF_HIDDEN);
    EXPECT_EQ(p->weaponShown, 0);
    EXPECT_EQ(p->lightCount, 2);
    // Shown again while the weapon state is -1.
    p->weaponShown = -1;
    // The state -1 is kept as it is, and the hidden flag set by the previous call is cleared
    // again.
    p->SetupFromTemplate();
    EXPECT_FALSE(shield->m_flags & NF_HIDDEN);
    EXPECT_EQ(p->weaponShown, -1);
    // Without a set every id is -1 and there are no lights.
    p->objSetId = -1;
    p->SetupFromTemplate();
    EXPECT_EQ(p->aniRun, -1);
    // Here the party's slide ids are cleared too, unlike after a bind to an unknown set, which
    // leaves them.
    EXPECT_EQ(p->aniParty[20], -1);
    EXPECT_EQ(p->lightCount, 0);
    EXPECT_EQ(p->lights, nullptr);
}

TEST_F(BindTest, RebindTakesTheSetsModelAndBuildsItsLightsAnew) {
    // The model has no head node yet, so the first light can find its node just after the rebind.
    auto* c = Placed<CCharMgr>(4);
    ASSERT_EQ(c->BindMotionSet("b01:b01", 0), 1);
    ASSERT_EQ(c->lightCount, 2);
    // Switches the light's state away from the script's 1, so that a record carried over by the
    // rebind would be noticed.
    c->lights[0].SetState(0, 0);
    ObjectSet* s = Lib().GetSet(c->objSetId);
    CObj* model = NewObj("setmodel");
    model->AddChild("head", -1);
    s->model = model;
    EXPECT_EQ(c->RebindModel(), 1);
    ASSERT_NE(c->modelRoot, nullptr);
    EXPECT_NE(c->modelRoot, model) << "the character's own copy";
    EXPECT_EQ(c->layerNode[0], c->modelRoot);
    ASSERT_EQ(c->lightCount, 2);
    EXPECT_EQ(c->lights[0].node, c->modelRoot->FindNode("head"));
    EXPECT_EQ(c->lights[0].def.state, 1) << "built anew from the entry";
    EXPECT_EQ(c->lights[1].node, nullptr);
    // The set has only borrowed this model, so it is detached before the test deletes it.
    s->model = nullptr;
    DeleteObj(model);
}

}  // namespace
}  // namespace motiontest
