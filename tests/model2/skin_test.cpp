/*
 * Poses skinned actors built from shared bone key sets in two ways, recursively and through the
 * flat pass, and checks that both give the same bone palettes. Each test animates its actors,
 * copies the palettes out and compares the copies, so a later pose cannot disturb an earlier
 * result. The threaded test repeats this on a worker pool and judges the outcome against one tree
 * posed on the test's own thread. Actors are freed before the key sets they were built from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fixtures/actor_writer.h"
#include "gfx/kernel.h"
#include "libmisc/libcpu.h"
#include "model/keymatrix.h"
#include "model/obj.h"
#include "model/registry.h"

namespace {

// Returns a copy, not a view: the switch test keeps rest palettes and compares them after further
// Animate calls on the same actors.
std::vector<Matrix4> Palette(const CObj* actor) {
    int n = 0;
    const auto* p = static_cast<const Matrix4*>(fixtures::ActorPalette(actor, &n));
    return std::vector<Matrix4>(p, p + n);
}

// The size check comes first because b is indexed by a's length. A failed ASSERT here leaves just
// this helper, so the calling test still reaches its clean-up. A tolerance of 0 demands equal
// elements.
void ExpectPalettesNear(const std::vector<Matrix4>& a, const std::vector<Matrix4>& b, float tol) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 16; ++k) ASSERT_NEAR(a[i].m[k], b[i].m[k], tol) << "bone " << i << " element " << k;
}

TEST(SkinPalette, FlatAndRecursivePassesAgree) {
    auto keys = fixtures::MakeBoneKeySets(12);
    CObj* rec = fixtures::BuildSkinnedActor(keys, false);
    CObj* flat = fixtures::BuildSkinnedActor(keys, true);
    // The placement has to cancel out of the palette, which is relative to the mesh: at frame 0
    // bone 0 still shows 1 in element 13, despite the -2 offset.
    const Matrix4 model = MatrixMultiply(MatrixRotationZ(0.3f), MatrixTranslation(5, -2, 1));
    for (float frame : {0.0f, 7.5f, 22.0f}) {
        rec->Animate(&model, nullptr, nullptr, frame);
        flat->Animate(&model, nullptr, nullptr, frame);
        const auto a = Palette(rec), b = Palette(flat);
        ExpectPalettesNear(a, b, 1e-5f);
        // Bone i of the chain sits i + 1 steps up in the mesh's frame at rest.
        if (frame == 0.0f) {
            for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i].m[13], static_cast<float>(i + 1), 1e-4f);
        }
    }
    // A palette entry maps the bone's frame into the mesh's: W_i x inverse(W_mesh).
    const CObj* mesh = rec->m_child[0];
    // Both world matrices still hold the loop's last pose, frame 22, as does the palette read
    // below.
    const CObj* bone = mesh->m_bone->bones[5];
    Matrix4 inv, want;
    MatrixInverseAffine(inv, mesh->m_world);
    MatrixMultiply(want, bone->m_world, inv);
    ExpectPalettesNear({Palette(rec)[5]}, {want}, 1e-5f);
    fixtures::FreeSkinnedActor(rec);
    fixtures::FreeSkinnedActor(flat);
    fixtures::FreeKeySets(keys);
}

// The kernel's skinning switch decides whether palettes are computed at all;
// the flat pass's palette sharing follows it too.
TEST(SkinPalette, KernelSkinningSwitch) {
    auto keys = fixtures::MakeBoneKeySets(6);
    CObj* rec = fixtures::BuildSkinnedActor(keys, false);
    CObj* flat = fixtures::BuildSkinnedActor(keys, true);
    const Matrix4 model = MatrixTranslation(3, 0, 0);
    rec->Animate(&model, nullptr, nullptr, 0.0f);
    flat->Animate(&model, nullptr, nullptr, 0.0f);
    const auto restRec = Palette(rec), restFlat = Palette(flat);
    {
        C3DKV2 kernel;
        C3DKV2* const before = g_kernel;
        // The local kernel must be unhooked before this block ends, or g_kernel would point at a
        // destroyed object.
        g_kernel = &kernel;
        kernel.modelDraw.skinning = 0;
        rec->Animate(&model, nullptr, nullptr, 22.0f);
        flat->Animate(&model, nullptr, nullptr, 22.0f);
        // With skinning off, posing at frame 22 must leave the frame 0 palette untouched, hence
        // the zero tolerance.
        ExpectPalettesNear(Palette(rec), restRec, 0.0f);
        ExpectPalettesNear(Palette(flat), restFlat, 0.0f);
        kernel.modelDraw.skinning = 1;
        rec->Animate(&model, nullptr, nullptr, 22.0f);
        flat->Animate(&model, nullptr, nullptr, 22.0f);
        ExpectPalettesNear(Palette(rec), Palette(flat), 1e-5f);
        // Guards against a hollow match above: two palettes both stuck at rest would agree too, so
        // bone 5 must have moved.
        EXPECT_GT(std::abs(Palette(rec)[5].m[12] - restRec[5].m[12]) + std::abs(Palette(rec)[5].m[13] - restRec[5].m[13]),
                  1e-3f);
        g_kernel = before;
    }
    fixtures::FreeSkinnedActor(rec);
    fixtures::FreeSkinnedActor(flat);
    fixtures::FreeKeySets(keys);
}

struct Job {
    std::vector<CObj*> actors;
    float frame;
    Matrix4 model;
};

// Poses each tree at 20 successive frames; from 3 the last is 3 + 19 = 22. The Job is borrowed, so
// it must outlive the pool's work.
int32_t AnimateJob(void* arg) {
    auto* job = static_cast<Job*>(arg);
    for (int rep = 0; rep < 20; ++rep)
        for (CObj* a : job->actors) a->Animate(&job->model, nullptr, nullptr, job->frame + static_cast<float>(rep));
    return 0;
}

// Three workers of a core pool pose trees whose bones share key sets.
TEST(ModelAnimationThreads, TreesSharingKeySetsOnThreeWorkers) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    auto keys = fixtures::MakeBoneKeySets(16);
    Job jobs[3];
    for (int j = 0; j < 3; ++j) {
        // Odd trees take the flat pass and even ones the recursive pass, so both kinds read the
        // same keys at once.
        for (int i = 0; i < 4; ++i) jobs[j].actors.push_back(fixtures::BuildSkinnedActor(keys, (i & 1) != 0));
        jobs[j].frame = 3.0f;
        jobs[j].model = MatrixTranslation(static_cast<float>(j), 0, 0);
    }
    CUserLevelThread pool;
    ASSERT_EQ(pool.Create("ArgCalcULT", 8, 3), 0);
    for (Job& j : jobs) ASSERT_EQ(pool.Submit("anim", AnimateJob, &j), 0);
    pool.Wait(-1, nullptr);
    pool.Destroy();
    // Every tree ends posed at the last frame, as one thread would pose it.
    CObj* reference = fixtures::BuildSkinnedActor(keys, false);
    for (Job& j : jobs) {
        reference->Animate(&j.model, nullptr, nullptr, j.frame + 19.0f);
        for (CObj* a : j.actors) ExpectPalettesNear(Palette(a), Palette(reference), 1e-5f);
    }
    fixtures::FreeSkinnedActor(reference);
    for (Job& j : jobs)
        for (CObj* a : j.actors) fixtures::FreeSkinnedActor(a);
    fixtures::FreeKeySets(keys);
}

}  // namespace
