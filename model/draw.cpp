/*
 * Draws trees of model nodes: opaque meshes at once, translucent ones through a queue that is
 * drawn later, group by group. CObj::Draw is the main entry; it walks either the root's flat node
 * list or the child links, works out a colour and offset per node, then calls DrawOpaque or
 * QueueModelDraw. DrawQueuedModels replays the queue and leaves the entries in place, so
 * ResetModelDrawQueue has to empty it between frames. The walks share the kernel's ModelDraw
 * words, and the alpha word and shading are saved and put back around each run. DrawModelTree is a
 * simpler walk without queue or colour inheritance.
 */
#include "model/draw.h"

#include <array>
#include <cstring>
#include <strings.h>
#include <vector>

#include "gfx/kernel.h"
#include "gfx/meshdraw.h"
#include "gfx/meshshader.h"
#include "gfx/prim3d.h"
#include "gfx/rendercmd.h"
#include "gfx/rendermesh.h"
#include "model/keymatrix.h"
#include "model/obj.h"
#include "model/registry.h"
#include "platform/alert.h"

namespace {

// Turns the column-wise m.m into three rows of four, so the translation in m[12], m[13] and m[14]
// lands in out[3], out[7] and out[11].
void ThreeRowsOf(const Matrix4& m, float out[12]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = m.m[4 * c + r];
}

// Hands the node's bone palette to its mesh before a draw; rigid meshes and nodes without a skin
// block are left alone. A node may borrow another node's palette through paletteSource, and that
// source must have a bone block of its own because it is read unchecked. The world matrix is still
// the drawn node's.
void LoadSkin(CObj* n) {
    RenderMesh* m = n->m_mesh;
    const BoneBlock* b = n->m_bone;
    if (!m || !m->skinned || !b || !b->IsSkin() || b->boneCount <= 0) return;
    const CObj* src = b->paletteSource ? b->paletteSource : n;
    const BoneBlock* pb = src->m_bone;
    // boneCount can exceed what the palette holds, so the smaller of the two is passed on.
    const int count = pb->boneCount < pb->Capacity() ? pb->boneCount : pb->Capacity();
    m->SetBoneMatrices(pb->Palette(), count, n->m_world);
}

int DrawNode(CObj* n, const Matrix4& view, const Matrix4& projection, LightBlock* lights) {
    // A hidden node ends the walk here, so its whole subtree stays undrawn and adds nothing to the
    // count.
    if (n->m_flags & NF_HIDDEN) return 0;
    int drawn = 0;
    if (RenderMesh* m = n->m_mesh; m && m->built) {
        LoadSkin(n);
        DrawModel(*m, n->m_world, view, projection, lights ? 1 : ModelShaderId(0, m->skinned != 0), n->m_flags,
                  lights, &n->m_colmul, nullptr, -1, -1);
        ++drawn;
    }
    for (int i = 0; i < n->m_numchild; ++i)
        if (n->m_child[i]) drawn += DrawNode(n->m_child[i], view, projection, lights);
    return drawn;
}

}  // namespace

// Keeps the listed ids and maps the rest to a fallback: id 5 becomes 0 for a skinned mesh and 8
// for a rigid one.
int ModelShaderId(int id, bool skinned) {
    switch (id) {
        case 0: case 8: case 9: case 23: case 24: case 30: case 31: case 44: case 45: case 51: case 52: case 54:
        case 55: case 56:
            return id;
        default:
            return skinned ? 0 : 8;
    }
}

// Loads palettes for the whole subtree without drawing. Unlike DrawNode it does not stop at hidden
// nodes; null children end at the check on entry.
void LoadSkinMatrices(CObj* n) {
    if (!n) return;
    LoadSkin(n);
    for (int i = 0; i < n->m_numchild; ++i) LoadSkinMatrices(n->m_child[i]);
}

int DrawModelTree(CObj* root, const Matrix4& view, const Matrix4& projection, LightBlock* lights) {
    // Runs ahead of the walk and also when root is null, so pending releases are still collected.
    CollectDeferredMeshReleases();
    return root ? DrawNode(root, view, projection, lights) : 0;
}

// Computes on the CPU the world position of one vertex, blending two bones. The vertex number is
// relative to the part's vertexStart. A mesh without skin or bone matrices is just transformed by
// world.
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
        // Each palette entry takes three registers: a vertex bone index of 14 gives register 22,
        // so e = (22 - 11) / 3 = 3. Indices 0 to 2 were caught above as the world matrix.
        const int e = (reg - 11) / 3;
        const int b = e < 8 ? mesh.parts[part].bonePalette[e] : 0;
        // Palette values count from 1, hence the b - 1 below. Zero, a value past the matrix array,
        // or an entry past the eighth falls back to the world matrix.
        if (b <= 0 || b > kMeshBoneMatrices)
            ThreeRowsOf(world, r);
        else
            for (int c = 0; c < 12; ++c) r[c] = mesh.boneMatrices[b - 1][c];
    };
    Vector4 out(0, 0, 0, 1);
    const float w[2] = {v.weights.x, v.weights.y};
    // Bone indices are stored as floats; adding 0.5 before the truncating cast rounds them, so
    // 2.999 still selects 3.
    const int idx[2] = {static_cast<int>(v.bones.x + 0.5f), static_cast<int>(v.bones.y + 0.5f)};
    for (int k = 0; k < 2; ++k) {
        float r[12];
        rows(idx[k], r);
        // The weights are used as they are, not normalised, so a pair that does not sum to 1 also
        // scales the translation.
        out.x += w[k] * (r[0] * p.x + r[1] * p.y + r[2] * p.z + r[3]);
        out.y += w[k] * (r[4] * p.x + r[5] * p.y + r[6] * p.z + r[7]);
        out.z += w[k] * (r[8] * p.x + r[9] * p.y + r[10] * p.z + r[11]);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Node drawing, queue and fog


namespace {

struct QueueEntry {
    // A plain pointer: the node has to stay alive until the queue is reset, since each
    // DrawQueuedModels call reads through it.
    CObj* node;
    int32_t group;
    uint8_t pass;
    // An index rather than a pointer, because g_lightBlocks moves its elements when it grows; the
    // same holds for matrix.
    int32_t light;   // index into the light blocks, -1 none
    int32_t matrix;  // index into the matrix pairs, -1 none
    Vector4 colour, offset, shading;
    float shadingScalar;
};
std::vector<QueueEntry> g_queue;
std::vector<std::array<uint8_t, 128>> g_lightBlocks;
std::vector<std::array<Matrix4, 2>> g_matrixPairs;
bool g_queueFullReported = false;

bool Shape(const CObj* n) { return (n->m_flags & NF_SHAPE_MASK) != 0; }

// Combines the inherited colour and offset with the node's own: colours multiply and offsets add,
// unless flag 0x800 makes the node's own values stand alone. Render types marked in offsetOverride
// then drop that offset for the caller's override or, without one, the node's m_coladd. Fading
// scales alpha only.
void NodeColour(const CObj* n, const Vector4& colour, const Vector4& offset, const Vector4* override, Vector4& c,
                Vector4& o, bool fade) {
    const bool own = (n->m_flags2 & 0x800) != 0;
    c = own ? n->m_colmul : n->m_colmul.Mul(colour);
    o = own ? n->m_coladd : n->m_coladd.Add(offset);
    if (ModelDraw().offsetOverride[n->m_rtype]) o = override ? *override : n->m_coladd;
    if (fade) c.w *= NodeFadeFactor(n);
}

bool Drawable(const CObj* n, uint32_t mask) {
    // A node with no flags at all passes the mask; any other must share at least one bit with it.
    if (n->m_flags != 0 && !(n->m_flags & mask)) return false;
    if (n->m_nvpack == 0) return false;
    if (ModelDraw().hideModels && !(n->m_flags & 0x1000000)) return false;
    return !n->m_isbone && !Shape(n) && !(n->m_flags & NF_HIDDEN) && n->m_drawbyte && n->m_mesh && n->m_mesh->built;
}

// Alpha word of the draw that is running (restored at its end).
int32_t savedAlpha = 0;

// Draws one node now. The depth settings it changes are put back afterwards, so the next node
// starts from the same state; write state 5 always returns to 1, not to an earlier value.
void DrawOpaque(CObj* n, const Matrix4& view, const Matrix4& projection, void* lights, const Vector4& c,
                const Vector4& o, int arg1, int arg2) {
    C3DKV2* k = g_kernel;
    LoadSkin(n);
    k->SetDrawState(1, 0);
    if (n->m_flags & NF_NO_DEPTH_WRITE) k->SetDrawState(5, 0);
    // Read before state 8 is changed, so that the previous mode can be put back after the draw.
    const int oldDepth = k->depthFuncMode;
    // Only modes 1 to 4 override the depth function, with 1 mapped to 0; other values keep the
    // current one.
    if (n->m_zfnk >= 1 && n->m_zfnk <= 4) {
        static const int kFunc[5] = {0, 0, 2, 3, 4};
        k->SetDrawState(8, kFunc[n->m_zfnk]);
    }
    // A zero m_alpha means the node has none of its own and takes the word saved when CObj::Draw
    // began.
    k->alphaWord = n->m_alpha ? static_cast<int32_t>(n->m_alpha) : savedAlpha;
    DrawModel(*n->m_mesh, n->m_world, view, projection, n->m_rtype, static_cast<int>(n->m_flags),
              static_cast<LightBlock*>(lights), &c, &o, arg1, arg2);
    k->SetDrawState(8, oldDepth);
    k->SetDrawState(5, 1);
    ModelDraw().modelDrawn = ModelDraw().modelDrawnClear[n->m_rtype] ? 0 : 1;
}

// Collision shapes are outlined at their world translation.
void OutlineShape(const CObj* n, const Matrix4& view, const Matrix4& projection) {
    // One outline at most is drawn: 0x400 is tested first, then 0x200, then 0x800. Only the
    // translation of the world matrix is used, so rotation and scale do not show.
    if (!(n->m_flags & NF_SHAPE_MASK) || !g_kernel) return;
    Matrix4 at = MatrixTranslation(n->m_world.m[12], n->m_world.m[13], n->m_world.m[14]);
    if (n->m_flags & 0x400) {
        const float r = 0.578f * n->m_bsphere.w;
        at.Translate(n->m_bsphere.x, n->m_bsphere.y, n->m_bsphere.z);
        DrawWireShape(*g_kernel, 0, Vector4(r, r, r), Vector4(), at, view, projection);
    } else if (n->m_flags & 0x200) {
        DrawWireShape(*g_kernel, 1, n->m_bbox.min, n->m_bbox.max, at, view, projection);
    } else if (n->m_flags & 0x800) {
        DrawWireShape(*g_kernel, 3, n->m_bbox.min, n->m_bbox.max, at, view, projection);
    }
}

// Bones shown as outlines towards their bone children (a sphere at a tip).
void OutlineBone(const CObj* n, const Matrix4& view, const Matrix4& projection) {
    if (!g_kernel) return;
    const ModelDrawWords& w = ModelDraw();
    // Both ends are already world positions, so the outline needs no further transform.
    const Matrix4 I = Matrix4().Identity();
    const float half = 0.5f * w.boneDisplaySize;
    const Vector4 at(n->m_world.m[12], n->m_world.m[13], n->m_world.m[14], half);
    bool any = false;
    for (int i = 0; i < n->m_numchild; ++i) {
        const CObj* c = n->m_child[i];
        if (!c || !c->m_isbone) continue;
        any = true;
        DrawWireShape(*g_kernel, 4, at, Vector4(c->m_world.m[12], c->m_world.m[13], c->m_world.m[14], half), I, view,
                      projection);
    }
    if (!any) {
        const float r = w.boneDisplaySize;
        DrawWireShape(*g_kernel, 0, Vector4(r, r, r), Vector4(), MatrixTranslation(at.x, at.y, at.z), view,
                      projection);
    }
}

// Colour handed to a node's callback after the recursive walk: the node's own
// colour only where its key set animates and inherits it.
void CallbackColour(const CObj* n, const Vector4& colour, const Vector4& offset, Vector4& c, Vector4& o) {
    const bool own = (n->m_flags2 & 0x800) != 0;
    const KeyMatrix* ks = n->m_keymat;
    // Without an inheriting colour animation, a node with its own colour hands on plain white and
    // any other the incoming colour. The offset below follows the same pattern with zero as its
    // neutral value.
    if (ks && ks->colorFlag && ks->colorOption) c = own ? n->m_colmul : n->m_colmul.Mul(colour);
    else c = own ? Vector4(1, 1, 1, 1) : colour;
    if (ks && ks->genericFlag && ks->genericOption) o = own ? n->m_coladd : n->m_coladd.Add(offset);
    else o = own ? Vector4(0, 0, 0, 0) : offset;
}

// Draws a node, then its children, then runs its callback. Children get the same colour and offset
// this node received, so a node's own colour does not build up down the tree.
void DrawRecursive(CObj* n, const Matrix4& view, const Matrix4& projection, void* lights, uint32_t mask,
                   const Vector4& colour, const Vector4& offset, int arg1, int arg2, const Vector4* override) {
    ModelDrawWords& w = ModelDraw();
    if (g_kernel) n->m_renderword = g_kernel->frameSerial;
    if (w.boneDisplay && n->m_isbone) {
        OutlineBone(n, view, projection);
    } else if (!Drawable(n, mask)) {
        if (n->m_mesh && w.shapeDisplay) OutlineShape(n, view, projection);
    } else {
        // The fade counter keeps its value here; it still scales opaque nodes.
        Vector4 c, o;
        if (n->m_flags & 0x2) {
            NodeColour(n, colour, offset, override, c, o, false);
            // The queue keeps the node, not its matrix: m_world is read when the queue is drawn.
            // m_word becomes the group that DrawQueuedModels must ask for.
            QueueModelDraw(n, nullptr, nullptr, nullptr, c, o, static_cast<int>(n->m_word));
        } else if (n->m_flags2 & NF2_MATRIX_DONE) {
            NodeColour(n, colour, offset, override, c, o, true);
            DrawOpaque(n, view, projection, lights, c, o, arg1, arg2);
        }
    }
    // A nonzero depth means a flat walk in CObj::Draw is still running and a callback led here;
    // only this node is drawn, without children or callback.
    if (w.drawDepth) return;
    for (int i = 0; i < n->m_numchild; ++i)
        if (n->m_child[i]) DrawRecursive(n->m_child[i], view, projection, lights, mask, colour, offset, arg1, arg2, override);
    if (n->m_drawfunc) {
        Vector4 c, o;
        CallbackColour(n, colour, offset, c, o);
        n->m_drawfunc(&n->m_world, view, projection, lights, mask, c, o);
    }
}

}  // namespace

// Without a kernel, callers get a static spare, so they need no null check. What is written there
// does not carry over to a kernel created later, and a reference taken earlier keeps pointing at
// the spare.
ModelDrawWords& ModelDraw() {
    static ModelDrawWords spare;
    return g_kernel ? g_kernel->modelDraw : spare;
}

// The accepted ids are the same ones ModelShaderId returns unchanged.
bool IsPcRenderType(int t) {
    switch (t) {
        case 0: case 8: case 9: case 23: case 24: case 30: case 31: case 44: case 45: case 51: case 52: case 54:
        case 55: case 56: return true;
        default: return false;
    }
}

// Tells whether a model may be drawn now: a kernel exists, a frame or one of the two command lists
// is open, one of the low two bits of g_listState is set, and the current list is not marked as
// drawing. The first failed test raises an alert and returns 0.
int ModelFrameCheck() {
    C3DKV2* k = g_kernel;
    if (!k) {
        plat::Alert("lock shitenai\n");
        return 0;
    }
    const RenderCommandList& L = k->renderCommandList;
    if (!k->frameOpen && !L.IsOpen(0) && !L.IsOpen(1)) {
        plat::Alert("lock shitenai\n");
        return 0;
    }
    if ((g_listState & 3) == 0) {
        plat::Alert("set shitenai\n");
        return 0;
    }
    const int cur = L.Current();
    // Each list has its own busy bit, 8 for list 0 and 0x10 for list 1, and only the current
    // list's bit counts.
    if ((cur == 0 && (g_listState & 8)) || (cur == 1 && (g_listState & 0x10))) {
        plat::Alert("now drawing\n");
        return 0;
    }
    return 1;
}

// The three arrays are cleared together because queue entries hold indices into the other two.
// This also re-arms the one-time report of a full queue.
int ResetModelDrawQueue() {
    g_queue.clear();
    g_lightBlocks.clear();
    g_matrixPairs.clear();
    g_queueFullReported = false;
    return 0;
}

int ModelDrawQueueLength() { return static_cast<int>(g_queue.size()); }

// Fade runs from 0 to 30, so 15 gives 0.5. The cast comes before the division to keep the
// fraction.
float NodeFadeFactor(const CObj* n) { return static_cast<float>(n->m_fade) / 30.0f; }

// Stores a draw for later. The light block is copied, so the caller may reuse its memory, but
// light must point to at least 128 readable bytes. The result is 0 whether the entry was kept or
// dropped.
int QueueModelDraw(CObj* node, const void* light, const Matrix4* a, const Matrix4* b, const Vector4& colour,
                   const Vector4& offset, int group) {
    // The queue grows instead of overwriting its last entry; only entries
    // past the limit are dropped, and that is reported once.
    if (static_cast<int>(g_queue.size()) >= kModelQueueLimit) {
        if (!g_queueFullReported) plat::Alert("model draw queue full: translucent draws dropped");
        g_queueFullReported = true;
        return 0;
    }
    // Pass byte and shading are captured now, because the shared words may have changed by the
    // time the entry is drawn.
    QueueEntry e{node, group, ModelDraw().passByte, -1, -1, colour, offset, ModelDraw().shading,
                 ModelDraw().shadingScalar};
    if (light) {
        std::array<uint8_t, 128> block;
        std::memcpy(block.data(), light, 128);
        g_lightBlocks.push_back(block);
        e.light = static_cast<int32_t>(g_lightBlocks.size() - 1);
    }
    // The matrices count only as a pair; if one is null the other is ignored and the entry stays
    // at -1.
    if (a && b) {
        g_matrixPairs.push_back({*a, *b});
        e.matrix = static_cast<int32_t>(g_matrixPairs.size() - 1);
    }
    g_queue.push_back(e);
    if (g_kernel && node) node->m_renderword = g_kernel->frameSerial;
    return 0;
}

// Draws the entries of one group in the order they were queued, without sorting. Nothing may be
// queued while the loop runs: growing the vectors would invalidate the loop's reference and the
// light pointer taken from g_lightBlocks.
int DrawQueuedModels(const Matrix4& view, const Matrix4& projection, void* lights, int group) {
    if (!ModelFrameCheck()) return 0;
    C3DKV2* k = g_kernel;
    ModelDrawWords& w = ModelDraw();
    const Vector4 savedShading = w.shading;
    const float savedScalar = w.shadingScalar;
    const int32_t savedWord = k->alphaWord;
    for (QueueEntry& e : g_queue) {
        CObj* n = e.node;
        if (!n) continue;
        // Comes before the group test, so nodes waiting in other groups are stamped with this
        // frame as well.
        n->m_renderword = k->frameSerial;
        if (e.group != group || !n->m_mesh) continue;
        LoadSkin(n);
        if (n->m_flags & NF_NO_DEPTH_WRITE) k->SetDrawState(5, 0);
        w.shading = e.shading;
        w.shadingScalar = e.shadingScalar;
        k->alphaWord = n->m_alpha ? static_cast<int32_t>(n->m_alpha) : savedWord;
        const int oldDepth = k->depthFuncMode;
        if (n->m_zfnk >= 1 && n->m_zfnk <= 4) {
            static const int kFunc[5] = {0, 0, 2, 3, 4};
            k->SetDrawState(8, kFunc[n->m_zfnk]);
        }
        LightBlock* lb = e.light >= 0 ? reinterpret_cast<LightBlock*>(g_lightBlocks[static_cast<size_t>(e.light)].data())
                                      : static_cast<LightBlock*>(lights);
        // Type 2 is drawn as type 4 with the entry's pass byte in force for that one call. Other
        // types ignore queued matrices and use the caller's view and projection.
        if (n->m_rtype == 2) {
            // Entries without their own matrices draw with the scene's.
            const Matrix4& v = e.matrix >= 0 ? g_matrixPairs[static_cast<size_t>(e.matrix)][0] : view;
            const Matrix4& p = e.matrix >= 0 ? g_matrixPairs[static_cast<size_t>(e.matrix)][1] : projection;
            const uint8_t pass = w.passByte;
            w.passByte = e.pass;
            k->SetDrawState(6, 2);
            k->SetDrawState(0, 0);
            DrawModel(*n->m_mesh, n->m_world, v, p, 4, static_cast<int>(n->m_flags), lb, &e.colour, &e.offset, -1, -1);
            w.passByte = pass;
            k->SetDrawState(6, 0);
        } else {
            DrawModel(*n->m_mesh, n->m_world, view, projection, n->m_rtype, static_cast<int>(n->m_flags), lb,
                      &e.colour, &e.offset, -1, -1);
        }
        k->SetDrawState(8, oldDepth);
        k->SetDrawState(5, 1);
    }
    w.shading = savedShading;
    w.shadingScalar = savedScalar;
    k->alphaWord = savedWord;
    return 0;
}

// Stores the fog both in the draw words and, if there is a kernel, in its settings, with the range
// as a reciprocal.
int SetFogParams(const Vector4& colour, float start, float end, float density) {
    ModelDrawWords& w = ModelDraw();
    w.fogColor = colour;
    w.fogStart = start;
    // With start 10 and end 110, density 1 gives a span of 100, while density 0.5 gives 110 + 100
    // / 0.5 - 10 = 300. Density 1 has its own case because the other formula would divide by zero.
    const float span = density == 1.0f ? end - start : end + (end - start) / (1.0f - density) - start;
    // An empty range yields a scale of 0 instead of a division by zero.
    w.fogScale = span != 0.0f ? 1.0f / span : 0.0f;
    if (g_kernel) {
        g_kernel->settings.fogColor = colour;
        g_kernel->settings.fogParams = Vector4(start, w.fogScale, 0, 0);
    }
    return 1;
}

// Marks the groups visible from one point. m_cdl holds 64 lists of 64 bytes, a count followed by
// group numbers, then from byte 4096 on 64 boxes of 32 bytes, so 6144 bytes must be readable.
// Where boxes overlap, their lists add up. Without a table the old marks stay.
int CObj::UpdateCdlVisibility() {
    if (!m_cdl) return 0;
    ModelDrawWords& w = ModelDraw();
    // The camera target (or, during a pass, the point kept for it).
    const Vector4 p = w.passByte ? w.passPoint : (g_kernel ? g_kernel->cameraTarget : Vector4());
    std::memset(w.groupVisible, 0, sizeof w.groupVisible);
    for (int i = 0; i < 64; ++i) {
        const uint8_t* list = m_cdl + 64 * i;
        // A count of zero marks an unused slot, so its box is not tested and the group itself is
        // not shown by it.
        if (list[0] == 0) continue;
        float box[8];
        std::memcpy(box, m_cdl + 4096 + 32 * i, 32);
        // Floats 0 to 2 are the lower corner and 4 to 6 the upper; a point exactly on a face
        // counts as inside.
        if (p.x < box[0] || p.x > box[4] || p.y < box[1] || p.y > box[5] || p.z < box[2] || p.z > box[6]) continue;
        w.groupVisible[i] = 1;
        // A list has room for 63 group numbers after its count byte, so a larger count is cut to
        // stay inside it.
        const int n = list[0] < 63 ? list[0] : 63;
        for (int j = 1; j <= n; ++j)
            if (list[j] < 64) w.groupVisible[list[j]] = 1;
    }
    return 1;
}

int CObj::Draw(const Matrix4*, const Matrix4& view, const Matrix4& projection, void* lights, uint32_t mask,
               const Vector4* colour, const Vector4* offset, int arg1, int arg2, const Vector4* override) {
    if (g_kernel) m_renderword = g_kernel->frameSerial;
    // Refusal comes before any shared state is touched, so the early return has nothing to
    // restore; only the frame stamp above has been written.
    if (!ModelFrameCheck()) return 0;
    // Matches a root whose name starts with "fogset" in any case, except that the f must be lower
    // case: "fogSet2" matches and "Fogset" does not. Its light fields then supply the fog values.
    if (!m_parent && strncasecmp(m_name, "fogset", 6) == 0 && m_name[0] == 'f')
        SetFogParams(m_lightcol, m_lightcone[2], m_lightcone[3], m_lightintensity);
    C3DKV2* k = g_kernel;
    const int savedAlphaRef = k->nodeAlphaRef;
    // A node callback may call Draw again, so the outer call's saved word is kept here and put
    // back at the end.
    const int32_t outerAlpha = savedAlpha;
    savedAlpha = k->alphaWord;
    const bool cdl = m_cdl && !ModelDraw().cdlSwitchOff;
    if (cdl) {
        UpdateCdlVisibility();
        ModelDraw().cdlCulling = 1;
    }
    const Vector4 c = colour ? *colour : Vector4(1, 1, 1, 1), o = offset ? *offset : Vector4(0, 0, 0, 0);
    ModelDrawWords& w = ModelDraw();
    CollectDeferredMeshReleases();
    if (m_linked && m_meshnodes) {
        if (w.drawDepth) {  // a draw reached from inside a flat walk: this node only
            if (Drawable(this, mask) && (m_flags2 & NF2_MATRIX_DONE) && !(m_flags & 0x2)) {
                Vector4 nc, no;
                NodeColour(this, c, o, override, nc, no, true);
                DrawOpaque(this, view, projection, lights, nc, no, arg1, arg2);
            }
        } else {
            // Raised for the whole walk so that draws started from callbacks handle a single node.
            // The continue statements below only skip to the next node, so the matching decrement
            // is always reached.
            ++w.drawDepth;
            for (int i = 0; i < m_nmeshnode; ++i) {
                CObj* n = m_meshnodes[i];
                if (!n) continue;
                OutlineShape(n, view, projection);
                const bool drawable = Drawable(n, mask);
                Vector4 nc, no;
                if (drawable) {
                    if (w.visibility) {
                        Vector4 centre;
                        TransformCoord(centre, Vector4(n->m_bsphere.x, n->m_bsphere.y, n->m_bsphere.z, 1), n->m_world);
                        centre.w = n->m_bsphere.w;
                        // The test gets the sphere's centre in world space with the unscaled
                        // radius in w. A zero result skips the node's callback too.
                        if (!w.visibility(centre, n, n->m_world, view, projection, w.visibilityArg)) continue;
                    }
                    // Fade of map parts by collision group.
                    if (n->m_cdlgroup == 255 || w.cdlSwitchOff) {
                        n->m_fade = 30;
                    } else if (w.cdlCulling && n->m_cdlgroup < 64) {
                        if (w.groupVisible[n->m_cdlgroup]) {
                            // A visible group gains one step per draw, so a part goes from 0 to 30
                            // in 30 draws; instantFade jumps there directly. Groups 64 to 254
                            // match neither case and keep their fade.
                            n->m_fade = w.instantFade ? 30 : static_cast<uint8_t>(n->m_fade < 30 ? n->m_fade + 1 : 30);
                        } else {
                            if (w.instantFade) n->m_fade = 0;
                            else if (n->m_fade > 0) --n->m_fade;
                            // A part faded out completely skips its callback as well as its draw.
                            if (n->m_fade == 0) continue;
                        }
                    }
                    if (n->m_flags & 0x2) {
                        NodeColour(n, c, o, override, nc, no, true);
                        QueueModelDraw(n, nullptr, nullptr, nullptr, nc, no, static_cast<int>(n->m_word));
                    } else if (n->m_flags2 & NF2_MATRIX_DONE) {
                        NodeColour(n, c, o, override, nc, no, true);
                        DrawOpaque(n, view, projection, lights, nc, no, arg1, arg2);
                    } else {
                        continue;  // no current matrix: no callback either
                    }
                }
                // Also reached by nodes that are not drawable, so a node without a mesh can still
                // run its callback. The colour passed is unfaded.
                if (n->m_drawfunc) {
                    NodeColour(n, c, o, override, nc, no, false);
                    n->m_drawfunc(&n->m_world, view, projection, lights, mask, nc, no);
                }
            }
            --w.drawDepth;
        }
    } else {
        DrawRecursive(this, view, projection, lights, mask, c, o, arg1, arg2, override);
    }
    k->nodeAlphaRef = savedAlphaRef;
    // Must come before savedAlpha is put back, or the kernel would receive the outer call's word
    // instead of the one this call started with.
    k->alphaWord = savedAlpha;
    savedAlpha = outerAlpha;
    if (cdl) ModelDraw().cdlCulling = 0;
    return 1;
}
