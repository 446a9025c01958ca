// Model effects take their posed node from the cache of 64 copies; the 65th
// live instance gets a private copy, and every node goes back (or is freed)
// when the instances go. A full cache gives way from its oldest unused copy.
#include <gtest/gtest.h>

#include <cstring>

#include "effect/efxmgr.h"
#include "fixtures/sample_effects.h"
#include "model/it3stream.h"
#include "model/obj.h"

namespace {

// The sample's crystal, read from memory and set up as a definition's model is.
CObj* Crystal() {
    const std::vector<uint8_t> bytes = fixtures::EffectCrystalModel();
    CObj* o = NewObj();
    It3MemoryStream s(bytes.data(), bytes.size(), "efx_crys.it3");
    o->ReadIt3(s, 0, 0, 0, 0, 0, 0);
    o->FreeChildNames();
    o->SetupBones();
    o->BuildMeshes(1, 0, 0);
    o->LinkChildren();
    return o;
}

TEST(EfxModels, SixtyFiveInstancesLendSixtyFourCopiesAndMakeOne) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    CEfxMgr efx;
    efx.Init(nullptr, 1);
    static char orb[16] = "orb.it3", cube[16] = "cube.it3";
    EfxDefinition d;
    d.id = 1;
    d.kind = kEfxKindModel;
    d.length = 100;
    d.radius = 0.0f;
    EfxDef* def = efx.DefineEffect(d);
    def->model = Crystal();
    def->modelName = orb;
    d.id = 2;
    EfxDef* other = efx.DefineEffect(d);
    other->model = Crystal();
    other->modelName = cube;

    std::vector<EfxInstance*> live;
    for (int i = 0; i < 65; ++i) live.push_back(efx.StartAt(1, Vector4(float(i), 0, 0), nullptr));
    Matrix4 view;
    view.Identity();
    efx.AnimateInstanceModels(&view, &view);
    EfxModelCache& cache = efx.ModelCache();
    EXPECT_EQ(cache.CountLent(), 64);
    int cached = 0;
    for (EfxInstance* n : live) {
        ASSERT_NE(n->nodeModel, nullptr);
        EXPECT_NE(n->nodeModel, def->model);
        ASSERT_EQ(n->nodeModel->m_numchild, 1) << "a copy of the whole tree";
        for (CObj* m : cache.models) cached += m == n->nodeModel;
    }
    EXPECT_EQ(cached, 64) << "the 65th is a private copy";
    // Posed where its instance stands.
    EXPECT_FLOAT_EQ(live[3]->nodeModel->m_child[0]->m_world.m[12], 3.0f);

    efx.ClearInstances();
    EXPECT_EQ(cache.CountLent(), 0);
    EXPECT_EQ(cache.CountUsed(), 64) << "the copies stay for the next starts";
    // The cache is full of unused copies: another model takes the place of the oldest.
    efx.StartAt(2, Vector4(), nullptr);
    efx.AnimateInstanceModels(&view, &view);
    EXPECT_STREQ(cache.names[0], "cube.it3");
    EXPECT_EQ(cache.CountLent(), 1);
    efx.ClearInstances();
    def->modelName = other->modelName = nullptr;
    efx.Release();
}

}  // namespace
