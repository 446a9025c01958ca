#include "model/draw.h"

#include "gfx/meshdraw.h"
#include "gfx/rendermesh.h"
#include "model/obj.h"
#include "model/registry.h"

namespace {

void ThreeRowsOf(const Matrix4& m, float out[12]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = m.m[4 * c + r];
}

void LoadSkin(CObj* n) {
    RenderMesh* m = n->m_mesh;
    const BoneBlock* b = n->m_bone;
    if (!m || !m->skinned || !b || !b->IsSkin() || b->boneCount <= 0) return;
    const CObj* src = b->paletteSource ? b->paletteSource : n;
    const BoneBlock* pb = src->m_bone;
    const int count = pb->boneCount < pb->Capacity() ? pb->boneCount : pb->Capacity();
    m->SetBoneMatrices(pb->Palette(), count, n->m_world);
}

int DrawNode(CObj* n, const Matrix4& view, const Matrix4& projection) {
    if (n->m_flags & NF_HIDDEN) return 0;
    int drawn = 0;
    if (RenderMesh* m = n->m_mesh; m && m->built) {
        LoadSkin(n);
        DrawModel(*m, n->m_world, view, projection, ModelShaderId(0, m->skinned != 0), n->m_flags, nullptr,
                  &n->m_colmul, nullptr, -1, -1);
        ++drawn;
    }
    for (int i = 0; i < n->m_numchild; ++i)
        if (n->m_child[i]) drawn += DrawNode(n->m_child[i], view, projection);
    return drawn;
}

}  // namespace

int ModelShaderId(int id, bool skinned) {
    switch (id) {
        case 0: case 8: case 9: case 23: case 24: case 30: case 31: case 44: case 45: case 51: case 52: case 54:
        case 55: case 56:
            return id;
        default:
            return skinned ? 0 : 8;
    }
}

void LoadSkinMatrices(CObj* n) {
    if (!n) return;
    LoadSkin(n);
    for (int i = 0; i < n->m_numchild; ++i) LoadSkinMatrices(n->m_child[i]);
}

int DrawModelTree(CObj* root, const Matrix4& view, const Matrix4& projection) {
    CollectDeferredMeshReleases();
    return root ? DrawNode(root, view, projection) : 0;
}

Vector4 SkinVertexCpu(const RenderMesh& mesh, int part, int vertex, const Matrix4& world) {
    const MeshVertex& v = mesh.vertices[mesh.parts[part].vertexStart + vertex];
    const Vector4 p(v.position.x, v.position.y, v.position.z, 1);
    if (!mesh.skinned || !mesh.boneMatrices) {
        Vector4 out;
        return TransformCoord(out, p, world);
    }
    // Register 8 + bone index: 8..10 the world matrix, 11 + 3e palette entry e.
    auto rows = [&](int boneIndex, float r[12]) {
        const int reg = 8 + boneIndex;
        if (reg < 11) {
            ThreeRowsOf(world, r);
            return;
        }
        const int e = (reg - 11) / 3;
        const int b = e < 8 ? mesh.parts[part].bonePalette[e] : 0;
        if (b <= 0 || b > kMeshBoneMatrices)
            ThreeRowsOf(world, r);
        else
            for (int c = 0; c < 12; ++c) r[c] = mesh.boneMatrices[b - 1][c];
    };
    Vector4 out(0, 0, 0, 1);
    const float w[2] = {v.weights.x, v.weights.y};
    const int idx[2] = {static_cast<int>(v.bones.x + 0.5f), static_cast<int>(v.bones.y + 0.5f)};
    for (int k = 0; k < 2; ++k) {
        float r[12];
        rows(idx[k], r);
        out.x += w[k] * (r[0] * p.x + r[1] * p.y + r[2] * p.z + r[3]);
        out.y += w[k] * (r[4] * p.x + r[5] * p.y + r[6] * p.z + r[7]);
        out.z += w[k] * (r[8] * p.x + r[9] * p.y + r[10] * p.z + r[11]);
    }
    return out;
}
