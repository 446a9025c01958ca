// Pose rules of a node, the recursive and flat passes, colours, clip queues
// and pose blends. Nothing here locks: a tree is posed by one thread at a
// time, key sets shared between trees are only read.
#include "model/animate.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "gfx/rendermesh.h"
#include "model/keycurve.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "platform/random.h"

namespace {

// Plug slots that can hold clip lists, in the order they are tried. In MapClips the frame that
// leaves slot 6 goes into slot 7, so swapping the two changes the result.
constexpr int kClipSlots[2] = {6, 7};

IkBlock* IkOf(const CObj* n) { return reinterpret_cast<IkBlock*>(n->m_ik); }

// The block stores its own size in its first four bytes, little-endian. A slot without a block
// counts as size 0.
size_t PlugSize(const CObj* n, int slot) {
    const uint8_t* b = n->m_plugdata[slot];
    return b ? ReadU32LE(b) : 0;
}

bool IsClipSlot(const CObj* n, int slot) {
    return n->m_plugvalue[slot] == AnimClipQueue::kPlugValue && n->m_plugdata[slot] != nullptr;
}

// Maps f through the node's clip lists; stored follows the mapped frame for
// lists with flag 0x2.
void MapClips(const CObj* n, float& f, float* stored) {
    // An empty slot 6 ends the mapping at once, so a list in slot 7 takes effect here only while
    // slot 6 is in use.
    if (n->m_plugvalue[6] == 0) return;
    for (int slot : kClipSlots) {
        if (!IsClipSlot(n, slot)) continue;
        const size_t size = PlugSize(n, slot);
        f = AnimClipQueue::MapFrame(n->m_plugdata[slot], size, f);
        // stored is the frame the children inherit. Without flag 0x2 the clip list moves this node
        // alone and the subtree carries on with the unmapped frame.
        if (stored && (AnimClipQueue::ListFlags(n->m_plugdata[slot], size) & 2)) *stored = f;
    }
}

bool KeyAnimated(const CObj* n) { return (n->m_flags & NF_KEY_ANIM) && n->m_keymat; }
bool Animated(const CObj* n) { return KeyAnimated(n) || (n->m_animat && n->m_numframe > 0); }
bool IkActive(const CObj* n) { return (n->m_flags & 0x4C3000u) && !(n->m_flags2 & NF2_IK_FROZEN); }
bool OffsetZero(const CObj* n) { return n->m_offset.x == 0.0f && n->m_offset.y == 0.0f && n->m_offset.z == 0.0f; }

// Turns a negative frame into a zero-based transition step: -1 gives 0, -2 and -2.5 give 1. Frames
// between -1 and 0 truncate to 0, which would give -1, hence the clamp.
int TransitionStep(float f) {
    const int s = -mathdetail::TruncToInt(f) - 1;
    return s < 0 ? 0 : s;
}

// Rule 1 without the static fallback: false when the static pose applies.
bool AnimatedPose(const CObj* n, float f, Matrix4& out, bool keyTransitionAlways) {
    // Negative frames address a running transition instead of the animation. A key-animated node
    // evaluates it from the blend fields; otherwise the stored matrices serve, with steps past the
    // end held at the last one. With neither, the caller falls back to the static pose.
    if (f < 0.0f) {
        const int s = TransitionStep(f);
        // The low five bits hold the step count, and zero means that no key transition is set up.
        // GetWorldMatrixAt passes keyTransitionAlways and so evaluates the transition even then.
        if (KeyAnimated(n) && ((n->m_blendsteps & 31) || keyTransitionAlways)) {
            n->m_keymat->EvaluateTransition(out, n->m_blendto, static_cast<float>(s), n->m_blendsteps & 31,
                                            n->m_blendpose);
            return true;
        }
        if (n->m_posehist) {
            out = n->m_posehist[s < kPoseHistory - 1 ? s : kPoseHistory - 1];
            return true;
        }
        return false;
    }
    if (KeyAnimated(n)) {
        n->m_keymat->Evaluate(out, f);
        return true;
    }
    if (n->m_animat && n->m_numframe > 0) {
        const int i = mathdetail::TruncToInt(f);
        // A frame past the end holds the last matrix: with 10 matrices, frame 12 reads index 9.
        out = n->m_animat[(i >= 0 && i < n->m_numframe) ? i : n->m_numframe - 1];
        return true;
    }
    return false;
}

// Scales the translation of a bone's pose and leaves its rotation alone. With a current length of
// 2 and stretch[1] of 3 the factor is 1.5. The current length comes from the node's own matrix
// when NF2_STRETCH_OWN is set and the node is animated, otherwise from stretch[0].
void Stretch(const CObj* n, Matrix4& pose, bool flat) {
    const BoneBlock* b = n->m_bone;
    if (!b) return;
    if (flat && (n->m_boneflags & 1)) return;  // lengths equal
    const float r = ((n->m_flags2 & NF2_STRETCH_OWN) && Animated(n)) ? n->m_matrix.CopyTranslation().Length3()
                                                                      : b->stretch[0];
    const float k = BoneStretchFactor(r, b->stretch[1]);
    // BoneStretchFactor returns 0 for a bone of almost no length that has no usable ratio; such a
    // pose stays unscaled instead of collapsing onto its parent.
    if (k > 0.0f && k != 1.0f) {
        pose.m[12] *= k;
        pose.m[13] *= k;
        pose.m[14] *= k;
    }
}

void AddOffset(const CObj* n, Matrix4& pose) {
    pose.m[12] += n->m_offset.x;
    pose.m[13] += n->m_offset.y;
    pose.m[14] += n->m_offset.z;
}

// Static pose with the offset; the identity shortcut holds only while the
// whole offset is zero, so both passes keep an x or z offset.
bool StaticPose(const CObj* n, Matrix4& pose) {
    // Returning false lets the caller copy the parent's matrix and save a multiplication. pose is
    // left unset in that case and must not be read.
    if ((n->m_flags2 & NF2_IDENTITY_LOCAL) && OffsetZero(n)) return false;  // world = parent's
    pose = n->m_matrix;
    AddOffset(n, pose);
    return true;
}

// World matrix of a bone node (rule 3). Returns true when the static pose was used.
bool FormBone(CObj* n, const Matrix4& PW, float f, bool flat) {
    Matrix4 P;
    bool isStatic = false;
    const bool animated = Animated(n);
    // Under active IK an animated bone takes m_matrix and does not sample the frame. The stretch
    // applies here, the offset does not.
    if (animated && IkActive(n)) {
        P = n->m_matrix;
        Stretch(n, P, flat);
    } else if (!animated || (!flat && (n->m_flags & 0x4C3000u) && (n->m_flags2 & NF2_IK_FROZEN))) {
        // Bones without animation land here, and in the recursive pass also animated ones whose IK
        // is frozen. The flat pass samples the animation for those, so the two passes differ on
        // this point. No stretch is applied to this pose.
        isStatic = true;
        if (!StaticPose(n, P)) {
            n->m_world = PW;
            return true;
        }
    } else {
        // A bone can count as animated and still have no pose for a negative frame. It then takes
        // the static matrix, still with offset and stretch, and reports itself as static.
        if (!AnimatedPose(n, f, P, false)) {
            isStatic = true;
            P = n->m_matrix;
        }
        AddOffset(n, P);
        Stretch(n, P, flat);
    }
    MatrixMultiply(n->m_world, P, PW);
    return isStatic;
}

// World matrix of another node. Returns true when the static pose was used.
bool FormNode(CObj* n, const Matrix4& PW, float f) {
    Matrix4 P;
    // An animated pose is used as it is: for these nodes m_offset counts only together with the
    // static pose, unlike for bones, where FormBone adds it to sampled poses too.
    if (AnimatedPose(n, f, P, false)) {
        MatrixMultiply(n->m_world, P, PW);
        return false;
    }
    if (!StaticPose(n, P))
        n->m_world = PW;
    else
        MatrixMultiply(n->m_world, P, PW);
    return true;
}

// Runs after the world matrix is formed. The absolute form replaces it, so parent and pose no
// longer matter; the other form is multiplied in ahead of the world matrix and thus acts in the
// node's own space.
void ApplyExtra(CObj* n) {
    if (!n->m_extramat) return;
    if (n->m_flags2 & NF2_EXTRA_ABSOLUTE)
        n->m_world = *n->m_extramat;
    else
        MatrixMultiply(n->m_world, *n->m_extramat, n->m_world);
}

// Builds a pure scaling matrix from the lengths of the three axis rows, so that a scale can be put
// back after the rotation has been replaced.
Matrix4 RowScale(const Matrix4& m) {
    const float sx = std::sqrt(m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2]);
    const float sy = std::sqrt(m.m[4] * m.m[4] + m.m[5] * m.m[5] + m.m[6] * m.m[6]);
    const float sz = std::sqrt(m.m[8] * m.m[8] + m.m[9] * m.m[9] + m.m[10] * m.m[10]);
    return MatrixScaling(sx, sy, sz);
}

void Billboard(CObj* n, const Matrix4& PW, const Matrix4* V) {
    if (!(n->m_flags & NF_BILLBOARD) || !V) return;
    Matrix4& W = n->m_world;
    const uint32_t f = n->m_flags;
    // The upright form is tested first and therefore wins over the scaled and keep-roll flags when
    // several are set. It takes a single angle from the view and turns about Z alone.
    if (f & NF_BILLBOARD_UPRIGHT) {
        const float a = AngleOf(V->m[2], V->m[6]);
        Matrix4 M;
        MatrixMultiply(M, RowScale(*V), MatrixRotationZ(-a));
        MatrixMultiply(M, M, PW);
        W.CopyRotationTransposed(M);
    } else if ((f & NF_BILLBOARD_SCALED) && (f & NF_BILLBOARD_KEEP_ROLL)) {
        // Scale and roll have to be read from W before the view's rotation overwrites the rows
        // they are measured from.
        const Matrix4 s = RowScale(W);
        const float r = W.AxisXAngleXZ();
        W.CopyRotationTransposed(*V);
        MatrixMultiply(W, s, W);
        MatrixMultiply(W, MatrixRotationZ(-r), W);
    } else if (f & NF_BILLBOARD_SCALED) {
        const Matrix4 s = RowScale(W);
        W.CopyRotationTransposed(*V);
        MatrixMultiply(W, s, W);
    } else if (f & NF_BILLBOARD_KEEP_ROLL) {
        const float r = W.AxisXAngleXZ();
        W.CopyRotationTransposed(*V);
        MatrixMultiply(W, MatrixRotationZ(-r), W);
    } else {
        W.CopyRotationTransposed(*V);
    }
}

// Gate for both passes: there must be a bone table with at least one root bone, palette storage,
// and skinning switched on. FillPalette relies on the storage tested here.
bool SkinQualifies(const CObj* n) {
    const BoneBlock* b = n->m_bone;
    return b && b->boneCount > 0 && b->skip == 0 && b->rootBones && b->rootBones[0] && b->storage &&
           RenderSkinningEnabled();
}

// Expresses the bones relative to the skinned node by multiplying their world matrices with the
// inverse of the node's own. The bones must be posed first, or the palette mixes this step's node
// with an earlier step's bones.
void FillPalette(CObj* n) {
    BoneBlock* b = n->m_bone;
    Matrix4 inv;
    MatrixInverseAffine(inv, n->m_world);
    Matrix4* pal = b->Palette();
    const int count = b->boneCount < b->Capacity() ? b->boneCount : b->Capacity();
    for (int i = 0; i < count; ++i) {
        const CObj* bone = b->bones[i];
        // A bone that is missing or has no state is passed over, and its palette entry keeps the
        // value it had before.
        if (!bone || !bone->m_bone || !bone->m_bone->state) continue;
        Matrix4 rel;
        MatrixMultiply(rel, bone->m_world, inv);
        if (bone->m_bone->refNode)
            MatrixMultiply(pal[i], bone->m_bone->bindOffset, rel);
        else
            pal[i] = rel;
    }
}

Vector4 TrackValue(const AnimTrack& t, float f) {
    Vector4 v;
    EvaluateTrack(t, f, &v.x, &v.y, &v.z, &v.w, false, false);
    return v;
}

// Colour offsets are inherited by adding in both passes: an offset is what
// drawing adds, and a product with the parent's (mostly zero) offset would
// erase the child's own.
void ColorsRecursive(CObj* n, float f) {
    // A key set without a colour flag leaves that colour as it stands, normally the value written
    // by the reset before the pass. Nodes without a key set get white and a zero offset here.
    if (const KeyMatrix* k = n->m_keymat) {
        if (k->colorFlag) n->m_colmul = TrackValue(k->track[3], f);
        if (k->genericFlag) n->m_coladd = TrackValue(k->track[4], f);
    } else {
        n->m_colmul = Vector4(1, 1, 1, 1);
        n->m_coladd = Vector4(0, 0, 0, 0);
    }
    const CObj* p = n->m_parent;
    if (p && p->m_keymat) {
        // The parent's colour counts only if its track has at least one key. Multipliers combine
        // by product, so 0.5 under 0.5 gives 0.25.
        if (p->m_keymat->colorFlag && p->m_keymat->track[3].count >= 1) n->m_colmul = n->m_colmul.Mul(p->m_colmul);
        if (p->m_keymat->genericFlag && p->m_keymat->track[4].count >= 1) n->m_coladd = n->m_coladd.Add(p->m_coladd);
    }
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void ColorsFlat(CObj* n, float f) {
    if (const KeyMatrix* k = n->m_keymat) {
        if (k->colorFlag) {
            n->m_colmul = TrackValue(k->track[3], f);
            // The multiplier is limited to 0..1 before the parent's colour is multiplied in;
            // camera nodes keep values outside that range.
            if (!n->m_iscamera)
                n->m_colmul = Vector4(Clamp01(n->m_colmul.x), Clamp01(n->m_colmul.y), Clamp01(n->m_colmul.z),
                                      Clamp01(n->m_colmul.w));
        } else {
            n->m_colmul = Vector4(1, 1, 1, 1);
        }
        n->m_coladd = k->genericFlag ? TrackValue(k->track[4], f) : Vector4(0, 0, 0, 0);
    } else {
        n->m_colmul = Vector4(1, 1, 1, 1);
        n->m_coladd = Vector4(0, 0, 0, 0);
    }
    const CObj* p = n->m_parent;
    if (p && p->m_keymat) {
        if (p->m_keymat->colorOption) n->m_colmul = n->m_colmul.Mul(p->m_colmul);
        if (p->m_keymat->genericOption) n->m_coladd = n->m_coladd.Add(p->m_coladd);
    }
}

// Arguments of one flat pass, bundled so that FlatSkin can start the same pass again from inside
// it.
struct FlatCall {
    CObj* root;
    const Matrix4* model;
    const Matrix4* view;
    void* context;
    float frame;
};

void FlatPass(const FlatCall& c);

// Trees of many actors do not stay in cache between steps: the update list is
// walked in order, so the nodes ahead are fetched while the current one is
// posed. Only the lines the pose reads: the whole record is far larger, and
// fetching it all costs bandwidth that every core shares.
inline void PrefetchNode(const CObj* n) {
    if (!n) return;
    __builtin_prefetch(&n->m_world);
    // The world matrix is 64 bytes long and may straddle two cache lines, so its last element is
    // fetched as well.
    __builtin_prefetch(&n->m_world.m[15]);
    __builtin_prefetch(&n->m_flags2);
    __builtin_prefetch(&n->m_frameptr);
    __builtin_prefetch(&n->m_keymat);
    __builtin_prefetch(&n->m_coladd);
    __builtin_prefetch(&n->m_ik);
    __builtin_prefetch(&n->m_plugvalue[6]);
    __builtin_prefetch(&n->m_bone);
    __builtin_prefetch(&n->m_parent);
}

void FlatSkin(CObj* n, const FlatCall& c) {
    if (!SkinQualifies(n) || n->m_bone->paletteSource) return;
    const BoneBlock* b = n->m_bone;
    if (b->bones && b->bones[0] && !(b->bones[0]->m_flags2 & NF2_MATRIX_DONE)) {
        // The node is marked before the re-entry. Otherwise the nested pass would pose it again,
        // find its first bone still open and recurse without end.
        n->m_flags2 |= NF2_MATRIX_DONE;
        FlatPass(c);  // keep-colours re-entry: poses the bones that follow in the list
    }
    FillPalette(n);
}

void FlatPass(const FlatCall& c) {
    CObj* root = c.root;
    if (!root->m_updatenodes) return;
    CObj* springs[kSpringListSize];
    int springCount = 0;
    // A node with neither a parent nor a posed anchor uses whatever PW holds at that moment. The
    // model matrix therefore reaches the root only if no node ahead of it in the list has replaced
    // PW.
    Matrix4 PW = c.model ? *c.model : Matrix4().Identity();
    for (int i = 0; i < root->m_nupdate; ++i) {
        CObj* n = root->m_updatenodes[i];
        if (i + 2 < root->m_nupdate) PrefetchNode(root->m_updatenodes[i + 2]);
        if (!n) continue;
        const CObj* anchor = n->m_bone ? n->m_bone->refNode : nullptr;
        // A bone with a posed reference node hangs in the space of that node's parent, not in that
        // of its own parent.
        if (anchor && (anchor->m_flags2 & NF2_MATRIX_DONE) && anchor->m_parent) {
            PW = anchor->m_parent->m_world;
        } else if (n->m_parent) {
            // A child whose parent is not posed yet is skipped by this walk, so the update list
            // has to hold parents ahead of their children.
            if (!(n->m_parent->m_flags2 & NF2_MATRIX_DONE)) continue;
            PW = n->m_parent->m_world;
        }
        // Besides nodes posed earlier, this catches those that a nested pass from FlatSkin has
        // already handled.
        if (n->m_flags2 & NF2_MATRIX_DONE) continue;
        // The frame comes from the parent's stored frame, or from the caller at the top; a frame
        // pointer on the node overrides both. Clip mapping follows, and m_frame then hands the
        // result on to the children.
        float f = n->m_parent ? n->m_parent->m_frame : c.frame;
        if (n->m_frameptr) f = *n->m_frameptr;
        float stored = f;
        MapClips(n, f, &stored);
        ColorsFlat(n, f);
        n->m_frame = stored;
        const bool absolute = n->m_extramat && (n->m_flags2 & NF2_EXTRA_ABSOLUTE);
        // A static node that has been formed once keeps its world matrix, even if its parent
        // moves, until NF2_STATIC_DONE is cleared.
        const bool keep = (n->m_flags2 & NF2_STATIC) && (n->m_flags2 & NF2_STATIC_DONE);
        if (!absolute && !keep) {
            if (n->m_ik && !(n->m_flags2 & (NF2_IK_FROZEN | NF2_MATRIX_DONE))) {
                n->SolveIk(PW, f);
                // Spring nodes are collected here and stepped after the whole list is posed. Once
                // the array is full, further ones are solved but not stepped.
                if ((n->m_flags & NF_SPRING) && springCount < kSpringListSize) springs[springCount++] = n;
            }
            const bool isStatic = n->m_isbone ? FormBone(n, PW, f, true) : FormNode(n, PW, f);
            if (isStatic) n->m_flags2 |= NF2_STATIC_DONE;
        }
        // The extra matrix must be in place before the palette is filled, because the palette is
        // built on the inverse of the final world matrix.
        ApplyExtra(n);
        FlatSkin(n, c);
        if ((n->m_flags & NF_BILLBOARD) && c.view) {
            Billboard(n, PW, c.view);
            // Turning to the view has replaced the rotation and the view may change by the next
            // step, so the world matrix has to be formed afresh then.
            n->m_flags2 &= ~NF2_STATIC_DONE;
        }
        n->m_flags2 |= NF2_MATRIX_DONE;
    }
    for (int i = 0; i < springCount; ++i)
        if (!(springs[i]->m_flags2 & NF2_IK_FROZEN)) springs[i]->SpringStep();
}

}  // namespace

float BoneStretchFactor(float r, float t) {
    // Both lengths near zero give 1, a near-zero r alone gives 0, which Stretch reads as no
    // scaling. The test also keeps the division below away from zero.
    if (r < 0.001f) return t < 0.001f ? 1.0f : 0.0f;
    if (std::fabs(t - r) < 0.001f) return 1.0f;
    return t / r;
}

// ---------------------------------------------------------------------------
// Passes

int CObj::ResetColors() {
    m_colmul = Vector4(1, 1, 1, 1);
    m_coladd = Vector4(0, 0, 0, 0);
    // Without clearing this flag the next pass would take the node for posed and leave its old
    // world matrix.
    m_flags2 &= ~NF2_MATRIX_DONE;
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->ResetColors();
    return 1;
}

int CObj::Animate(const Matrix4* model, const Matrix4* view, void* context, float frame, const Matrix4* boneMarker,
                  int keepColors) {
    // keepColors also keeps the posed marks, so nodes that are already done are not formed again
    // and the call only completes the rest.
    if (!keepColors) {
        if (m_linked && m_updatenodes) {
            // The flat pass only visits the update list: resetting the list
            // instead of walking the tree touches each posed node once.
            for (int i = 0; i < m_nupdate; ++i)
                if (CObj* n = m_updatenodes[i]) {
                    if (i + 4 < m_nupdate) PrefetchNode(m_updatenodes[i + 4]);
                    // The bone block is a record of its own that the pose reads next.
                    if (const BoneBlock* b = n->m_bone) {
                        __builtin_prefetch(&b->refNode);
                        __builtin_prefetch(&b->bones);
                    }
                    n->m_colmul = Vector4(1, 1, 1, 1);
                    n->m_coladd = Vector4(0, 0, 0, 0);
                    n->m_flags2 &= ~NF2_MATRIX_DONE;
                }
        } else {
            ResetColors();
        }
    }
    // The flat pass makes no use of boneMarker; that argument matters to the recursive walk alone.
    // A linked root without an update list poses nothing.
    if (m_linked) {
        FlatPass(FlatCall{this, model, view, context, frame});
        return 1;
    }
    const Matrix4 pw = model ? *model : Matrix4().Identity();
    return UpdateTree(pw, view, context, frame, boneMarker, 0);
}

int CObj::AnimateIntFrame(const Matrix4* model, const Matrix4* view, void* context, int frame,
                          const Matrix4* boneMarker, int keepColors) {
    return Animate(model, view, context, static_cast<float>(frame), boneMarker, keepColors);
}

// Recursive pose of a subtree, parent before child. marker is tested only for null: it tells bones
// that they are reached through a skinned node or on the caller's request. topCall is set when the
// skin loops call a bone directly, which lets the walk continue below it.
int CObj::UpdateTree(const Matrix4& PW, const Matrix4* view, void* context, float frame, const Matrix4* marker,
                     int topCall) {
    float f = m_frameptr ? *m_frameptr : frame;
    float stored = f;
    // The ordinary child walk passes no marker, so a bone met there stops the walk together with
    // its subtree.
    if (m_isbone && !marker) return 0;
    auto visitChildren = [&](const Matrix4* childMarker, int childTop) {
        for (int i = 0; i < m_numchild; ++i)
            if (m_child[i]) m_child[i]->UpdateTree(m_world, view, context, stored, childMarker, childTop);
    };
    // A posed node is not formed again, but its children are still walked because some of them may
    // be open.
    if (m_flags2 & NF2_MATRIX_DONE) {
        visitChildren(marker, 0);
        return 0;
    }
    MapClips(this, f, &stored);
    ColorsRecursive(this, f);
    m_frame = stored;
    int solved = 0;
    if (m_ik && !(m_flags2 & (NF2_IK_FROZEN | NF2_MATRIX_DONE))) solved = SolveIk(PW, f);
    // Decided before the children are walked, while the step itself runs after them. It is dropped
    // when SolveIk returns anything but 0.
    const bool springStep = (m_flags & NF_SPRING) && m_ik && !(m_flags2 & NF2_IK_FROZEN) && solved == 0;
    if (m_isbone) {
        FormBone(this, PW, f, false);
        m_flags2 |= NF2_MATRIX_DONE;
        if ((m_bone && m_bone->refNode) || topCall) {
            ApplyExtra(this);
            visitChildren(marker, 0);
            if (springStep) SpringStep();
        }
        return 0;
    }
    FormNode(this, PW, f);
    ApplyExtra(this);
    m_flags2 |= NF2_MATRIX_DONE;
    // Root bones are posed first, then the bones in the table, and the palette last since it needs
    // their world matrices. A skinned node returns here, so billboard, child walk and spring step
    // do not apply to it.
    if (SkinQualifies(this)) {
        const BoneBlock* b = m_bone;
        const Matrix4 inv = MatrixInverseAffine(m_world);
        for (int i = 0; i < b->Capacity() && b->rootBones[i]; ++i)
            b->rootBones[i]->UpdateTree(PW, view, context, stored, &inv, 1);
        for (int i = 0; i < b->boneCount && i < b->Capacity(); ++i)
            if (b->bones[i]) b->bones[i]->UpdateTree(PW, view, context, stored, &inv, 1);
        FillPalette(this);
        return 0;
    }
    Billboard(this, PW, view);
    visitChildren(nullptr, topCall);
    if (springStep) SpringStep();
    return 0;
}

// Computes a world matrix for any frame without touching the stored poses. The recursion climbs to
// the root first and multiplies on the way back down. It solves no IK and adds no offset or
// stretch, so it can differ from m_world.
int CObj::GetWorldMatrixAt(const Matrix4& start, float frame, Matrix4& out, int copyStart, int noRemap) const {
    // Only the outermost call should copy start; the recursion passes 0 because out already
    // carries the product. A caller that passes 0 must fill out beforehand.
    if (copyStart) out = start;
    if (m_parent) m_parent->GetWorldMatrixAt(start, frame, out, 0, noRemap);
    if (m_extramat && (m_flags2 & NF2_EXTRA_ABSOLUTE)) {
        // An absolute matrix discards what the ancestors have put into out.
        out = *m_extramat;
        return 1;
    }
    float f = m_frameptr ? *m_frameptr : frame;
    if (!noRemap) MapClips(this, f, nullptr);
    Matrix4 P;
    if (AnimatedPose(this, f, P, true))
        MatrixMultiply(out, P, out);
    else if (!(m_flags2 & NF2_IDENTITY_LOCAL))
        MatrixMultiply(out, m_matrix, out);
    if (m_extramat) MatrixMultiply(out, out, *m_extramat);
    return 1;
}

int CObj::GetWorldMatrixAtInt(const Matrix4& start, int frame, Matrix4& out, int copyStart, int noRemap) const {
    return GetWorldMatrixAt(start, static_cast<float>(frame), out, copyStart, noRemap);
}

int CObj::ShiftTranslation(float x, float y, float z, const Matrix4* reference) {
    if (!(m_flags2 & NF2_MATRIX_DONE)) return 1;
    // The reference translation is taken once: a reference inside the
    // subtree would otherwise move before the nodes after it.
    const Vector4 ref = (reference ? *reference : m_world).CopyTranslation();
    struct Walk {
        static void Run(CObj* n, float x, float y, float z, const Vector4& r) {
            // An unposed node ends the walk on its branch, so posed nodes below it stay where they
            // are.
            if (!(n->m_flags2 & NF2_MATRIX_DONE)) return;
            for (int i = 0; i < n->m_numchild; ++i)
                if (n->m_child[i]) Run(n->m_child[i], x, y, z, r);
            // Moves the reference point to x, y, z and keeps distances to it: with the reference
            // at 10, a node at 12 and x of 100, the node ends at 102.
            n->m_world.m[12] = x + (n->m_world.m[12] - r.x);
            n->m_world.m[13] = y + (n->m_world.m[13] - r.y);
            n->m_world.m[14] = z + (n->m_world.m[14] - r.z);
        }
    };
    Walk::Run(this, x, y, z, ref);
    return 1;
}

CObj* CObj::GetRoot() {
    CObj* n = this;
    while (n->m_parent) n = n->m_parent;
    return n;
}

// ---------------------------------------------------------------------------
// Clips and blends

int CObj::QueueAnimClip(const char* name, int start, int position) {
    for (int slot : kClipSlots) {
        if (!IsClipSlot(this, slot)) continue;
        const size_t size = PlugSize(this, slot);
        // Position 0 starts a new queue, so the old entries go first. The clip is queued in both
        // slots if both hold lists.
        if (position == 0) AnimClipQueue::ClearQueue(m_plugdata[slot], size);
        AnimClipQueue::QueueClip(m_plugdata[slot], size, position, name, start);
    }
    return 0;
}

// place 0 or 1 selects plug slot 6 or 7. The result points into the node's own block, so writes
// through it change the live list; on failure it is null and the size 0.
uint8_t* CObj::ClipList(int place, size_t* size) const {
    if (size) *size = 0;
    if (place < 0 || place > 1 || !IsClipSlot(this, kClipSlots[place])) return nullptr;
    if (size) *size = PlugSize(this, kClipSlots[place]);
    return m_plugdata[kClipSlots[place]];
}

int CObj::GetClipAtFrame(float frame, const char** name) const {
    if (name) *name = nullptr;
    for (int slot : kClipSlots) {
        if (!IsClipSlot(this, slot)) continue;
        const size_t size = PlugSize(this, slot);
        int position = -1, clip = -1;
        // Both lists are asked with the caller's frame, not chained as in MapClips, and the first
        // one that finds a clip answers.
        AnimClipQueue::MapFrame(m_plugdata[slot], size, frame, &position, &clip);
        if (position >= 0 && clip >= 0) {
            if (name) *name = AnimClipQueue::ClipName(m_plugdata[slot], size, clip);
            return position;
        }
    }
    return -1;
}

// Writes steps matrices from a at index 0 to b at the last index; 16 steps put the keys at 0 and
// 15. Rotation is interpolated. Without move, all matrices take b's translation at once.
int BuildPoseTransition(Matrix4* dst, const Matrix4& a, const Matrix4& b, int steps, int move) {
    if (steps > kPoseHistory) steps = kPoseHistory;
    Quaternion qa, qb;
    QuaternionRotationMatrix(qa, a, -1, nullptr);
    QuaternionRotationMatrix(qb, b, -1, nullptr);
    const Vector4 ta = a.CopyTranslation(), tb = b.CopyTranslation();
    KeyCurve2 rot, pos;
    rot.Clear();
    pos.Clear();
    rot.AppendKey(0, qa.x, qa.y, qa.z, qa.w, 0);
    rot.AppendKey(steps - 1, qb.x, qb.y, qb.z, qb.w, 0);
    if (move) {
        pos.AppendKey(0, ta.x, ta.y, ta.z, 0, 0);
        pos.AppendKey(steps - 1, tb.x, tb.y, tb.z, 0, 0);
    }
    for (int i = 0; i < steps; ++i) {
        Quaternion q;
        rot.Evaluate(i, &q.x, &q.y, &q.z, &q.w, true);
        MatrixRotationQuaternion(dst[i], q);
        Vector4 t = tb;
        if (move) pos.Evaluate(i, &t.x, &t.y, &t.z, &t.w, false);
        dst[i].SetTranslation(t);
    }
    return 1;
}

int CObj::StartPoseBlend(int from, int to, int steps, const CObj* stop) {
    // stop is compared with this node alone, since the recursion passes null to the children.
    if (this == stop) return 0;
    if (m_animat && m_numframe > 1) {
        // The transition block holds 16 matrices: longer blends and older
        // history frames are clamped to it. Only here: key transitions are
        // evaluated, not stored, and the children get the request unchanged.
        const int n = steps > kPoseHistory ? kPoseHistory : steps;
        const int a = from < -kPoseHistory ? -kPoseHistory : from;
        if (!m_posehist) {
            m_posehist = new Matrix4[kPoseHistory];
            // Filled with identity so that a first blend starting from a negative frame reads
            // defined matrices.
            for (int i = 0; i < kPoseHistory; ++i) m_posehist[i].Identity();
        }
        if (n > 0) {
            if (a < 0 && to >= 0 && to < m_numframe) {
                // Copied by value because the source lies in the same block that the transition is
                // written into. Frame -1 reads index 0, frame -16 index 15.
                const Matrix4 start = m_posehist[-a - 1];
                BuildPoseTransition(m_posehist, start, m_animat[to], n, 0);
            } else if (a >= 0 && a < m_numframe && to >= 0 && to < m_numframe) {
                BuildPoseTransition(m_posehist, m_animat[a], m_animat[to], n, 0);
            }
        }
    } else if (KeyAnimated(this)) {
        // Interrupting a running blend: its current pose is captured with the old target and step
        // count, so this must happen before the two are overwritten below. A from of -3 is
        // captured at 2.75.
        if (from < 0)
            m_keymat->CaptureTransitionPose(m_blendto, static_cast<float>(-from) - 0.25f, m_blendsteps & 31,
                                            m_blendpose);
        else
            m_keymat->CapturePose(static_cast<float>(from), m_blendpose);
        m_blendto = to;
        // The step count lives in five bits: a longer blend takes the most
        // they hold instead of wrapping to a short one (32 would mean none).
        m_blendsteps = static_cast<uint8_t>(steps < 0 ? 0 : (steps > kKeyBlendSteps ? kKeyBlendSteps : steps));
    }
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->StartPoseBlend(from, to, steps, nullptr);
    return 1;
}

// ---------------------------------------------------------------------------
// Flags and names

int CObj::SetFlagsRecursive(uint32_t bits) {
    m_flags |= bits;
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->SetFlagsRecursive(bits);
    return 1;
}

int CObj::ClearFlagsRecursive(uint32_t bits) {
    m_flags &= ~bits;
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->ClearFlagsRecursive(bits);
    return 1;
}

int CObj::SetFlags(uint32_t bits) {
    m_flags |= bits;
    return 1;
}

int CObj::ClearFlags(uint32_t bits) {
    m_flags &= ~bits;
    return 1;
}

namespace {
// Sets one hit byte on the collision-shape nodes of the subtree selected by mask.
void SetShapeByte(CObj* n, uint8_t CObj::*field, uint8_t value, uint32_t mask) {
    // A node must match the caller's mask and also be a collision shape. The children are searched
    // either way, so shapes below other nodes are found.
    if ((n->m_flags & mask) && (n->m_flags & NF_SHAPE_MASK)) n->*field = value;
    for (int i = 0; i < n->m_numchild; ++i)
        if (n->m_child[i]) SetShapeByte(n->m_child[i], field, value, mask);
}
}  // namespace

int CObj::SetHitGroup(uint8_t value, uint32_t mask) {
    SetShapeByte(this, &CObj::m_hitgroup, value, mask);
    return 0;
}

int CObj::SetHitTargetMask(uint8_t value, uint32_t mask) {
    SetShapeByte(this, &CObj::m_hitmask, value, mask);
    return 0;
}

int CObj::ClearFlags2Recursive(uint32_t bits) {
    m_flags2 &= ~bits;
    // Unfreezing also resets the solver state to 0, so the IK does not resume from the state it
    // was frozen in.
    if ((bits & NF2_IK_FROZEN) && m_ik) IkOf(this)->state = 0;
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->ClearFlags2Recursive(bits);
    return 1;
}

int CObj::MakeUniqueName() {
    CObj* root = GetRoot();
    char former[kNodeNameSize];
    std::memcpy(former, m_name, kNodeNameSize);
    former[kNodeNameSize - 1] = 0;
    char temp[kNodeNameSize];
    // Two separate statements fix the order of the random draws; as arguments of one call their
    // order would be unspecified.
    const int r1 = plat::Rand();
    const int r2 = plat::Rand();
    std::snprintf(temp, sizeof temp, "uni%d%d", r1, r2);
    // The temporary name keeps the search below from finding this node itself. The former name
    // thus survives if no other node in the tree bears it.
    SetName(temp);
    char candidate[kNodeNameSize];
    std::memcpy(candidate, former, kNodeNameSize);
    // Tries the former name, then numbered ones until one is free: arm, arm(1), arm(2).
    for (int k = 1; root->FindNode(candidate, 0); ++k) {
        // Shorten the base so that "(k)" always fits the 43 characters.
        char suffix[16];
        const int sl = std::snprintf(suffix, sizeof suffix, "(%d)", k);
        int base = static_cast<int>(std::strlen(former));
        if (base > kNodeNameSize - 1 - sl) base = kNodeNameSize - 1 - sl;
        std::snprintf(candidate, sizeof candidate, "%.*s%s", base, former, suffix);
    }
    SetName(candidate);
    return 1;
}
