// The render mesh of a model node made from the node's vertex packs, index
// lists and file materials.
#include <cstring>
#include <new>

#include "gfx/rendermesh.h"
#include "image/texmgr.h"
#include "model/material.h"
#include "model/vpack.h"

namespace {

// Byte offsets of the attributes a mesh vertex takes from a pack (-1 absent),
// looked up once per pack.
struct PackLayout {
    int position, normal, color, texCoord, color2, bones, weights;
    explicit PackLayout(const CVPack& p) {
        auto at = [&](uint32_t bit) {
            // A pack without data gets -1 for every attribute, and FindAttribute is not called on
            // it.
            const int a = p.data ? p.FindAttribute(bit) : -1;
            return a < 0 ? -1 : p.attrOffset[a];
        };
        position = at(kAttrPosition);
        normal = at(kAttrNormal);
        color = at(kAttrColor);
        texCoord = at(kAttrTexCoord);
        color2 = at(kAttrColor2);
        bones = at(kAttrBoneIndices);
        weights = at(kAttrWeights);
    }
};

// Attributes the pack lacks keep the values a default MeshVertex has. The vertex number v is not
// checked against the pack's count.
MeshVertex Convert(const CVPack& p, const PackLayout& l, int v) {
    MeshVertex o;
    if (!p.data) return o;
    const uint8_t* base = p.data + static_cast<size_t>(v) * static_cast<size_t>(p.stride);
    if (l.position >= 0) std::memcpy(&o.position, base + l.position, 16);
    if (l.normal >= 0) o.normal = DecodeSByte4(base + l.normal, true);
    if (l.color >= 0) o.color = DecodeUByte4(base + l.color, true);
    if (l.texCoord >= 0) {
        float uv[2];
        std::memcpy(uv, base + l.texCoord, 8);
        o.uv = Vector4(uv[0], uv[1], 0, 0);
    }
    if (l.color2 >= 0) o.color2 = DecodeUByte4(base + l.color2, true);
    if (l.bones >= 0) o.bones = DecodeUByte4(base + l.bones, false).Scale(3.0f);
    if (l.weights >= 0) {
        o.weights = DecodeUByte4(base + l.weights, true);
        // The first two weights are rescaled to sum to 1, so 0.25 and 0.25 become 0.5 and 0.5. A
        // zero sum is left alone to avoid dividing by it.
        const float s = o.weights.x + o.weights.y;
        if (s > 0.0f) {
            o.weights.x /= s;
            o.weights.y /= s;
        }
    }
    return o;
}

}  // namespace

// Looks the layout up again for each vertex; a loop over a whole pack should build it once, as
// Build does.
MeshVertex ConvertPackVertex(const CVPack& p, int v) { return Convert(p, PackLayout(p), v); }

// Works in two passes: the first lays out the parts and totals the vertices and indices, the
// second fills arrays allocated to those totals. Returns 1 only when this call built the mesh, so
// 0 also covers a mesh that was already built and not forced.
int RenderMesh::Build(const CVPack* packs, const IndexArray* idx, int count, const FileMaterial* materials,
                      int materialCount, int, int bones, int force) {
    if (built && !force) return 0;
    Release();
    built = 0;
    skinned = 0;
    if (!packs || count < 1) return 0;
    // The first pack alone decides whether the whole mesh is skinned.
    skinned = packs[0].IsSkinned() ? 1 : 0;
    boneCount = bones;
    parts = new (std::nothrow) RenderMeshPart[static_cast<size_t>(count)]();
    if (!parts) return 0;
    if (skinned) {
        boneMatrices = new (std::nothrow) float[kMeshBoneMatrices][12]();
        if (!boneMatrices) {
            Release();
            return 0;
        }
    }
    int V = 0, I = 0;
    for (int i = 0; i < count; ++i) {
        RenderMeshPart& p = parts[i];
        const CVPack& pk = packs[i];
        p.mat.Init();
        p.material = pk.materialIndex;
        // V can reach 65536, which wraps to 0 here, but then every later pack with vertices is
        // refused, so only empty parts get the wrapped start.
        p.vertexStart = static_cast<uint16_t>(V);
        p.indexStart = I;
        if (skinned)
            for (int j = 0; j < 8; ++j) p.bonePalette[j] = static_cast<int16_t>(pk.bonePalette[j]);
        const int icount = idx ? idx[i].count : 0;
        p.vertexCount = pk.vertexCount;
        p.indexCount = icount;
        // 16-bit indices and part starts: a mesh holds at most 65,536 vertices.
        if (pk.vertexCount > 0 && V + pk.vertexCount <= 65536) {
            // Totals grow only for accepted packs. After 60000 vertices a pack of 6000 is refused,
            // yet a later one of 5000 still fits.
            V += pk.vertexCount;
            I += icount;
            p.mergeFlag = 0;
            const Vector4& s = pk.GetBoundingSphere();
            if (s.w != 0.0f) {
                // The flag is the sphere word's whole part; a file's word past an
                // int's range (or NaN) carries none.
                const bool inRange = s.w >= -2147483648.0f && s.w < 2147483648.0f;
                p.mergeFlag = static_cast<int8_t>(inRange ? static_cast<int>(s.w) : 0);
                p.sphere = s;
                // The flag above was taken from the original w, so this override has to come after
                // it.
                if (pk.sphereFlag) p.sphere.w = -1.0f;
            }
            p.box = pk.GetBoundingBox();
            if (materials && pk.materialIndex >= 0 && pk.materialIndex < materialCount)
                p.mat.CopyFrom(materials[pk.materialIndex].material);
        } else {
            // A refused or empty pack keeps its slot, so parts[i] still matches packs[i]; the zero
            // counts make the fill pass skip it.
            p.vertexCount = 0;
            p.indexCount = 0;
        }
        // One past the part's last vertex, capped because 65536 would wrap to 0 in 16 bits.
        p.vertexEnd = static_cast<uint16_t>(V > 65535 ? 65535 : V);
        p.indexEnd = I;
    }
    firstPart = 0;
    partCount = count;
    partLimit = static_cast<int16_t>(count > 0x7FFF ? 0x7FFF : count);
    // Every vertex and index is written once below: the arrays are not
    // cleared first.
    vertices = static_cast<MeshVertex*>(AllocModelBlock(sizeof(MeshVertex) * static_cast<size_t>(V ? V : 1)));
    indices = static_cast<uint16_t*>(AllocModelBlock(sizeof(uint16_t) * static_cast<size_t>(I ? I : 1)));
    if (!vertices || !indices) {
        Release();
        return 0;
    }
    // An empty mesh still gets one default vertex and one zero index, so neither array holds unset
    // memory.
    if (V == 0) new (vertices) MeshVertex();
    if (I == 0) indices[0] = 0;
    for (int i = 0; i < count; ++i) {
        const RenderMeshPart& p = parts[i];
        if (p.vertexCount <= 0) continue;
        // Indices are rebased from the pack to the mesh: index 5 of a part starting at vertex 100
        // becomes 105. A null idx gave every part a count of 0, so idx[i] is not read then.
        for (int j = 0; j < p.indexCount; ++j)
            indices[p.indexStart + j] = static_cast<uint16_t>((idx[i].At(j) & 0xFFFF) + p.vertexStart);
        const PackLayout layout(packs[i]);
        for (int v = 0; v < p.vertexCount; ++v)
            new (&vertices[p.vertexStart + v]) MeshVertex(Convert(packs[i], layout, v));
    }
    vertexCount = V;
    indexCount = I;
    // On failure built stays 0, so the next call tries again without force and begins with
    // Release.
    if (!MakeBuffers()) return 0;
    built = 1;
    return 1;
}

// Needs the parts made by Build. Parts whose material index is out of range are skipped, and an
// empty name leaves that stage's texture as it was. Parts sharing a material each request its
// textures again.
void RenderMesh::LoadMaterialTextures(const FileMaterial* materials, int count, int) {
    if (!materials || !parts) return;
    for (int i = 0; i < partCount; ++i) {
        const int m = parts[i].material;
        if (m < 0 || m >= count) continue;
        for (int s = 0; s < 4; ++s) {
            const char* name = materials[m].textureName[s];
            if (!name[0]) continue;
            parts[i].mat.SetStageTexture(s, TexMgr().LoadTexture(name));
        }
    }
}
