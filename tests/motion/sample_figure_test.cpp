// The sample's figures posed as a character poses its model: the plain
// nodes hung under a bone (the emotion anchor, a boss's upper-body layer)
// follow their bone, so the code that reads them finds them on the figure.
#include <cmath>
#include <string>
#include <vector>

#include "actor/charmgr.h"
#include "fixtures/character_model.h"
#include "fixtures/mtd_writer.h"
#include "model/obj.h"
#include "runner_support.h"

namespace motiontest {
namespace {

using SampleFigure = RunnerTest;

// Every plain node whose parent is a bone, below n.
void HungUnderBones(CObj* n, std::vector<CObj*>& out) {
    for (int i = 0; i < n->m_numchild; ++i) {
        CObj* c = n->m_child[i];
        if (!c) continue;
        if (n->m_isbone && !c->m_isbone) out.push_back(c);
        HungUnderBones(c, out);
    }
}

TEST_F(SampleFigure, NodesHungUnderABoneArePosedWithTheirBone) {
    struct Case {
        const char* what;
        std::vector<uint8_t> model;
        size_t hung;  // the emotion anchor, and the bat's layer
    };
    const Case cases[] = {{"party member", fixtures::PartyFigureModel("pc01", true), 1},
                          {"bat with its layer", fixtures::BatFigureModel(true), 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CObj* source = fixtures::ReadIt3Memory(k.model, "figure.it3", true);
        ASSERT_NE(source, nullptr);
        CCharMgr* c = Character(-1);
        DeleteObj(c->modelRoot);
        c->modelRoot = nullptr;
        c->SetupModelFrames(source);
        ASSERT_NE(c->modelRoot, nullptr);
        // Posed as the character's step poses it, somewhere off the origin.
        const Matrix4 place = MatrixTranslation(3.0f, -2.0f, 1.0f);
        c->modelRoot->Animate(&place, nullptr, nullptr, 0.0f);
        std::vector<CObj*> hung;
        HungUnderBones(c->modelRoot, hung);
        ASSERT_EQ(hung.size(), k.hung);
        for (CObj* n : hung) {
            SCOPED_TRACE(n->m_name);
            // A node's world matrix is its local matrix times its parent's.
            Matrix4 want;
            MatrixMultiply(want, n->m_matrix, n->m_parent->m_world);
            for (int i = 12; i < 15; ++i) EXPECT_NEAR(n->m_world.m[i], want.m[i], 1e-4f) << i;
        }
        DeleteObj(source);
    }
}

}  // namespace
}  // namespace motiontest
