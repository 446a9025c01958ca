/*
 * Keeps a copy of a linked model's pose and draws it through the meshes the live model uses.
 * BuildSubMeshes comes first: it makes one entry per mesh node, takes registry references and
 * allocates the palette copies. CopyMatrices then refreshes the pose in place, and Draw passes the
 * entries to the renderer one by one. Entries keep plain pointers to the live nodes and read their
 * flags while drawing, so the model must outlive the instance or Release must run first. Each
 * build starts by releasing the previous one.
 */
#include "model/instance.h"

#include <cstring>
#include <strings.h>

#include "gfx/kernel.h"
#include "gfx/meshdraw.h"
#include "gfx/rendermesh.h"
#include "model/draw.h"
#include "model/obj.h"
#include "model/registry.h"

namespace {

// Null when the node has no usable bones. With a palette source, that node's block is returned
// instead, so counts must be taken from the returned block.
const BoneBlock* PaletteBlock(const CObj* n) {
    const BoneBlock* b = n->m_bone;
    if (!b || b->boneCount <= 0 || b->skip != 0) return nullptr;
    if (b->paletteSource && b->paletteSource->m_bone) return b->paletteSource->m_bone;
    return b;
}

int PaletteCount(const BoneBlock* b) { return b->boneCount < b->Capacity() ? b->boneCount : b->Capacity(); }

}  // namespace

int ModelInst::BuildSubMeshes(CObj* top, int) {
    Release();
    if (!top || !top->m_linked || !top->m_meshnodes) return 0;
    count = top->m_nmeshnode;
    model = top;
    // The parentheses zero the entries, and at least one is allocated so that subs is valid for a
    // model without mesh nodes.
    subs = new ModelInstSub[count > 0 ? count : 1]();
    for (int i = 0; i < count; ++i) {
        ModelInstSub& s = subs[i];
        CObj* n = top->m_meshnodes[i];
        s.node = n;
        s.slot = -1;
        s.world.Identity();
        s.colour = Vector4(1, 1, 1, 1);
        if (n && n->m_mesh && n->m_nvpack != 0) {
            s.mesh = n->m_mesh;
            s.slot = n->m_mesh->registrySlot;
            const bool readOnly = n->m_isbone || ((n->m_flags & 0x20) && (n->m_flags & 0x4)) || (n->m_flags & NF_SHAPE_MASK);
            ObjRegistry().AddRef(n->m_mesh, readOnly);
            // Must mirror the AddRef above: Release gives back only references marked here.
            s.counted = !readOnly && s.slot >= 0;
        }
        if (const BoneBlock* b = n ? PaletteBlock(n) : nullptr) {
            s.boneCount = PaletteCount(b);
            s.bones = new Matrix4[s.boneCount > 0 ? s.boneCount : 1];
            std::memcpy(static_cast<void*>(s.bones), b->Palette(), sizeof(Matrix4) * static_cast<size_t>(s.boneCount));
        }
    }
    return 1;
}

int ModelInst::CopyMatrices() {
    if (!model) return 0;
    modelMatrix = model->m_world;
    for (int i = 0; i < count; ++i) {
        ModelInstSub& s = subs[i];
        if (!s.node) continue;
        s.world = s.node->m_world;
        s.colour = s.node->m_colmul;
        s.offset = s.node->m_coladd;
        if (s.bones)
            if (const BoneBlock* b = PaletteBlock(s.node)) {
                // The palette may have changed size since the build; the smaller count keeps the
                // copy inside both arrays.
                const int n = PaletteCount(b) < s.boneCount ? PaletteCount(b) : s.boneCount;
                std::memcpy(static_cast<void*>(s.bones), b->Palette(), sizeof(Matrix4) * static_cast<size_t>(n));
            }
    }
    return 1;
}

int ModelInstSub::Draw(const Matrix4& view, const Matrix4& projection, void* lights, uint32_t mask,
                       const Vector4* colour, const Vector4* offset, int arg1, int arg2, const Vector4* override) {
    if (!ModelFrameCheck()) return 0;
    C3DKV2* k = g_kernel;
    ModelDrawWords& w = ModelDraw();
    ++w.drawDepth;
    const uint8_t drawn = w.modelDrawn;
    // Set aside for this part and put back at the end, so the caller's value survives.
    w.modelDrawn = 0;
    const Vector4 c = colour ? *colour : Vector4(1, 1, 1, 1), o = offset ? *offset : Vector4(0, 0, 0, 0);
    CObj* n = node;
    // A node with no flags passes any mask. Under hideModels only nodes with flag 0x1000000 are
    // drawn.
    const bool drawable = n && (n->m_flags == 0 || (n->m_flags & mask)) &&
                          (!w.hideModels || (n->m_flags & 0x1000000)) && !n->m_isbone &&
                          !(n->m_flags & NF_SHAPE_MASK) && !(n->m_flags & NF_HIDDEN) && n->m_drawbyte && mesh &&
                          mesh->built;
    // Translucent parts are not part of an after-image; opaque ones need a current live matrix.
    if (drawable && !(n->m_flags & 0x2) && (n->m_flags2 & NF2_MATRIX_DONE)) {
        // The mesh is shared with the live model, so this copy's bones have to be loaded right
        // before its draw.
        if (bones && mesh->skinned) mesh->SetBoneMatrices(bones, boneCount, world);
        k->SetDrawState(1, 0);
        if (n->m_flags & NF_NO_DEPTH_WRITE) k->SetDrawState(5, 0);
        Vector4 dc = c.Mul(this->colour);
        dc.w *= NodeFadeFactor(n);
        Vector4 dofs = o.Add(this->offset);
        // For these render types the sum is replaced, by the caller's override or else by the
        // copied offset alone.
        if (w.offsetOverride[n->m_rtype]) dofs = override ? *override : this->offset;
        const int oldDepth = k->depthFuncMode;
        if (n->m_zfnk >= 1 && n->m_zfnk <= 4) {
            static const int kFunc[5] = {0, 0, 2, 3, 4};
            k->SetDrawState(8, kFunc[n->m_zfnk]);
        }
        const int32_t savedWord = k->alphaWord;
        if (n->m_alpha) k->alphaWord = static_cast<int32_t>(n->m_alpha);
        DrawModel(*mesh, world, view, projection, n->m_rtype, static_cast<int>(n->m_flags),
                  static_cast<LightBlock*>(lights), &dc, &dofs, arg1, arg2);
        // The shared kernel words go back to their earlier values, or later draws would inherit
        // this node's settings.
        k->alphaWord = savedWord;
        k->SetDrawState(8, oldDepth);
        k->SetDrawState(5, 1);
    }
    // Runs even when the mesh itself was not drawn.
    if (n && n->m_drawfunc) n->m_drawfunc(&world, view, projection, lights, mask, c.Mul(this->colour), o.Add(this->offset));
    w.modelDrawn = drawn;
    --w.drawDepth;
    return 1;
}

int ModelInst::Draw(const Matrix4& view, const Matrix4& projection, void* lights, uint32_t mask,
                    const Vector4* colour, const Vector4* offset, int arg1, int arg2, const Vector4* override) {
    if (!model) return 0;
    // A root named fogset carries fog in its light fields: cone entries 2 and 3 are start and end,
    // and intensity is density.
    if (!model->m_parent && model->m_name[0] == 'f' && strncasecmp(model->m_name, "fogset", 6) == 0)
        SetFogParams(model->m_lightcol, model->m_lightcone[2], model->m_lightcone[3], model->m_lightintensity);
    for (int i = 0; i < count; ++i) subs[i].Draw(view, projection, lights, mask, colour, offset, arg1, arg2, override);
    return 1;
}

void ModelInst::Release() {
    for (int i = 0; i < count && subs; ++i) {
        ModelInstSub& s = subs[i];
        delete[] s.bones;
        if (s.mesh && s.counted && ObjRegistry().Release(s.mesh) == 0) {
            // The instance held the last reference: the mesh goes with it.
            s.mesh->Release();
            delete s.mesh;
        }
        // Cleared fields and a zero count make a second Release, such as the destructor's, do
        // nothing.
        s = ModelInstSub{};
        s.slot = -1;
    }
    delete[] subs;
    subs = nullptr;
    model = nullptr;
    count = 0;
}
