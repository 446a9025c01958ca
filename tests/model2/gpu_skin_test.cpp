// A skinned model posed by a motion, drawn headless through the real device,
// against the same mesh skinned and rasterised on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/config.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/it3_writer.h"
#include "gfx/kernel.h"
#include "gfx/rendercmd.h"
#include "gfx/rendermesh.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/draw.h"
#include "model/it3stream.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {

// Picture size shared by the kernel, the CPU rasteriser and the readback, whose pixel indices must
// agree.
constexpr int kW = 320, kH = 180;

// Holds the file bytes next to the tree read from them. The motion is read into the already loaded
// root, and bones, meshes and flat lists are then prepared from that combined tree.
struct Loaded {
    std::vector<uint8_t> body, walk;
    CObj* root = NewObj();
    Loaded() {
        body = fixtures::BuildIt3(fixtures::SkinnedModel(600, 8, false));
        walk = fixtures::BoneMotionFile(8, 60, 1.0f);
        It3MemoryStream s(body.data(), body.size(), "skin.it3");
        root->ReadIt3(s, 0, 0, 0, 0, 0, 0);
        root->FreeChildNames();
        It3MemoryStream ms(walk.data(), walk.size(), "skin_walk.it3");
        root->ReadMotion(ms, 0, 1, 0);
        root->SetupBones();
        root->BuildMeshes(1, 0, 0);
        root->BuildFlatLists();
    }
    ~Loaded() { DeleteObj(root); }
};

// Collects nodes with a built mesh, parents before children. Empty child slots are skipped, and
// the pointers stay owned by the tree.
void MeshNodes(CObj* n, std::vector<CObj*>& out) {
    if (n->m_mesh && n->m_mesh->built) out.push_back(n);
    for (int i = 0; i < n->m_numchild; ++i)
        if (n->m_child[i]) MeshNodes(n->m_child[i], out);
}

// Coverage of the CPU-skinned triangles at pixel centres.
std::vector<uint8_t> CpuCoverage(const std::vector<CObj*>& nodes) {
    std::vector<uint8_t> mask(kW * kH, 0);
    for (CObj* n : nodes) {
        const RenderMesh& m = *n->m_mesh;
        for (int p = 0; p < m.partCount; ++p) {
            const RenderMeshPart& part = m.parts[p];
            for (int t = 0; t + 2 < part.indexCount; t += 3) {
                float x[3], y[3];
                for (int k = 0; k < 3; ++k) {
                    // Indices count from the start of the whole mesh, while SkinVertexCpu wants a
                    // vertex number within the part.
                    const int v = m.indices[part.indexStart + t + k] - part.vertexStart;
                    const Vector4 q = SkinVertexCpu(m, p, v, n->m_world);
                    // Maps -1..1 to pixels with y pointing down: x = -1 gives 0 and x = 1 gives
                    // 320, while y = 1 gives row 0. No division by w is needed because the view
                    // and projection used for drawing are both identity.
                    x[k] = (q.x + 1) * 0.5f * kW;
                    y[k] = (1 - q.y) * 0.5f * kH;
                }
                // The bounding box is clamped to the picture. A triangle wholly outside ends up
                // with an empty range and writes nothing.
                const int x0 = std::max(0, static_cast<int>(std::floor(std::min({x[0], x[1], x[2]}))));
                const int x1 = std::min(kW - 1, static_cast<int>(std::ceil(std::max({x[0], x[1], x[2]}))));
                const int y0 = std::max(0, static_cast<int>(std::floor(std::min({y[0], y[1], y[2]}))));
                const int y1 = std::min(kH - 1, static_cast<int>(std::ceil(std::max({y[0], y[1], y[2]}))));
                // The sign tells on which side of the line from a to b the point lies.
                auto edge = [](float ax, float ay, float bx, float by, float px, float py) {
                    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
                };
                for (int py = y0; py <= y1; ++py)
                    for (int px = x0; px <= x1; ++px) {
                        const float cx = px + 0.5f, cy = py + 0.5f;
                        const float e0 = edge(x[0], y[0], x[1], y[1], cx, cy),
                                    e1 = edge(x[1], y[1], x[2], y[2], cx, cy),
                                    e2 = edge(x[2], y[2], x[0], y[0], cx, cy);
                        // Accepting all signs positive or all negative makes the winding
                        // irrelevant. Centres exactly on an edge count as covered.
                        if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0))
                            mask[static_cast<size_t>(py) * kW + px] = 1;
                    }
            }
        }
    }
    return mask;
}

TEST(ModelDrawGpu, SkinnedModelMatchesTheCpuSkinnedReference) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    C3DKV2* kernel = fixtures::MakeWindowedKernel(kW, kH);
    if (!kernel) GTEST_SKIP() << "no device";
    TexMgr().Init(kernel);
    {
        // The model lives in this inner scope so that it is destroyed before the textures and the
        // kernel are released below.
        Loaded model;
        std::vector<CObj*> nodes;
        MeshNodes(model.root, nodes);
        ASSERT_FALSE(nodes.empty());
        ASSERT_TRUE(nodes[0]->m_mesh->skinned);
        ASSERT_GE(nodes[0]->m_mesh->vramSlot, 0);
        // Pose at frame 25, then fit the model into the picture (x, y in -0.8..0.8, z in 0.1..0.9).
        const Matrix4 I = Matrix4().Identity();
        // Posed under the identity first, so the loop below measures the model's own extent, from
        // which fit is made.
        model.root->Animate(&I, nullptr, nullptr, 25);
        LoadSkinMatrices(model.root);
        // The bounds start inside out, so the first vertex replaces both.
        Vector4 mn(1e30f, 1e30f, 1e30f), mx(-1e30f, -1e30f, -1e30f);
        for (CObj* n : nodes)
            for (int p = 0; p < n->m_mesh->partCount; ++p)
                for (int v = 0; v < n->m_mesh->parts[p].vertexCount; ++v) {
                    const Vector4 q = SkinVertexCpu(*n->m_mesh, p, v, n->m_world);
                    mn = Vector4(std::min(mn.x, q.x), std::min(mn.y, q.y), std::min(mn.z, q.z));
                    mx = Vector4(std::max(mx.x, q.x), std::max(mx.y, q.y), std::max(mx.z, q.z));
                }
        // One scale for x and y keeps the proportions: an extent of 2 by 4 gives 0.4 and fills 0.8
        // by 1.6. The lower bound of 1e-3 prevents division by zero for a flat model.
        const float s = 1.6f / std::max({mx.x - mn.x, mx.y - mn.y, 1e-3f});
        const float sz = 0.8f / std::max(mx.z - mn.z, 1e-3f);
        Matrix4 fit = MatrixScaling(s, s, sz);
        // Moves the scaled centre to 0. With x from 1 to 3 and s = 0.8 the shift is -1.6, giving
        // -0.8..0.8.
        fit.m[12] = -(mn.x + mx.x) * 0.5f * s;
        fit.m[13] = -(mn.y + mx.y) * 0.5f * s;
        fit.m[14] = 0.1f - mn.z * sz;
        // Static nodes keep the matrix of their first forming: a new model matrix re-forms them.
        model.root->SetFlags2Recursive(NF2_STATIC_DONE, false);
        // The same frame 25 as in the measurement, otherwise the extents would no longer match the
        // pose.
        model.root->Animate(&fit, nullptr, nullptr, 25);

        kernel->renderCommandList.WaitAndRelease(0);
        ASSERT_EQ(kernel->BeginFrame(), 1);
        kernel->SetDrawState(24);
        kernel->clipMatrix.Identity();
        kernel->settings.fogEnabled = 0;
        kernel->SetDrawState(21, 0x000000);
        kernel->SetDrawState(7, 1);
        kernel->SetDrawState(6, 1);
        kernel->UnbindTextures();
        // Identity view and projection leave the fitted world positions as clip positions, just as
        // CpuCoverage reads them.
        EXPECT_EQ(DrawModelTree(model.root, I, I), static_cast<int>(nodes.size()));
        kernel->SetDrawState(29);
        kernel->SetDrawState(33);
        ASSERT_EQ(kernel->EndFrame(), 1);
        std::vector<uint32_t> px;
        ASSERT_EQ(kernel->Device()->ReadRenderTarget(kernel->backBuffer, &px), plat::gpu::OK);
        ASSERT_EQ(px.size(), static_cast<size_t>(kW * kH));
        const std::vector<uint8_t> cpu = CpuCoverage(nodes);
        // Tolerance: coverage may differ only on pixels whose 3 x 3 neighbourhood
        // in the CPU picture holds both covered and empty pixels (triangle edges).
        int covered = 0, bad = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Any colour other than black counts as drawn; the mask drops the top byte.
                const bool gpu = (px[static_cast<size_t>(y) * kW + x] & 0xFFFFFFu) != 0;
                const bool ref = cpu[static_cast<size_t>(y) * kW + x] != 0;
                covered += ref;
                if (gpu == ref) continue;
                bool mixed = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // Clamping repeats the border pixel, so the neighbourhood never leaves the
                        // picture.
                        const int xx = std::clamp(x + dx, 0, kW - 1), yy = std::clamp(y + dy, 0, kH - 1);
                        mixed |= (cpu[static_cast<size_t>(yy) * kW + xx] != 0) != ref;
                    }
                // Every mismatch away from an edge raises bad, but only the first five are
                // printed.
                if (!mixed && ++bad <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " gpu " << gpu;
            }
        // Of 57,600 pixels, more than 2,880 and fewer than 28,800 must be covered, so an empty or
        // full picture cannot pass.
        EXPECT_GT(covered, kW * kH / 20);
        EXPECT_LT(covered, kW * kH / 2) << "the model fills the picture";
        EXPECT_EQ(bad, 0);
    }
    TexMgr().ReleaseAll();
    // Waits for the command list before the kernel that owns it is deleted.
    kernel->renderCommandList.WaitAndRelease(0);
    delete kernel;
}

}  // namespace
