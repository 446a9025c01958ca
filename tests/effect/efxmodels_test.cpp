// Model effects take their posed node from the cache of 64 copies; the 65th
// live instance gets a private copy, and every node goes back (or is freed)
// when the instances go. A full cache gives way from its oldest unused copy.
#include <gtest/gtest.h>

#include <cstring>

#include "effect/efxmgr.h"
#include "fixtures/sample_effects.h"
#include "model/obj.h"

namespace {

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
    def->model = fixtures::ReadEffectCrystal();
    def->modelName = orb;
    d.id = 2;
    EfxDef* other = efx.DefineEffect(d);
    other->model = fixtures::ReadEffectCrystal();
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

// Names of 15 characters that differ in the last one are two models.
TEST(EfxModels, TheCacheKeepsWholeNames) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    CObj* model = fixtures::ReadEffectCrystal();
    EfxModelCache cache;
    ASSERT_EQ(cache.Add(model, "effect_model_01"), 1);
    ASSERT_EQ(cache.Add(model, "effect_model_02"), 1);
    CObj* second = cache.Acquire("effect_model_02");
    EXPECT_EQ(second, cache.models[1]);
    EXPECT_EQ(cache.Acquire("effect_model_02"), nullptr) << "its only copy is lent";
    EXPECT_EQ(cache.Return(second), 1);
    EXPECT_EQ(cache.Return(second), -1);
    EXPECT_EQ(cache.Return(model), 0);
    cache.FreeAll();
    EXPECT_EQ(cache.CountUsed(), 0);
    DeleteObj(model);
}

}  // namespace
