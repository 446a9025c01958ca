// Set-up after reading: render meshes, collision triangles, bounds, bones and
// the three flat node lists of the root.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "gfx/rendermesh.h"
#include "model/obj.h"
#include "model/draw.h"
#include "model/vpack.h"
#include "platform/alert.h"

namespace {
// BuildFlatLists stores the collision and mesh counts in uint8_t fields, so this limit has to stay
// at or below 255.
constexpr int kListLimit = 254;
// Past this a vertex coordinate is damage, not a place on a map.
constexpr float kCollisionCoordLimit = 1.0e9f;
// The update count ends up in an int16_t, whose top value is 32767, so a higher limit has to stay
// below that.
constexpr int kUpdateLimit = 30000;

// Prefix test without regard to case: "Bip01 Spine" and "BONE_arm" both count as bones.
bool IsBoneName(const char* n) { return strncasecmp(n, "bip", 3) == 0 || strncasecmp(n, "bone", 4) == 0; }

// Clear has to come before InitBonePart, because BoneBlock's plain fields have no initialisers and
// start with undefined contents.
BoneBlock* NewBonePart() {
    auto* b = new BoneBlock;
    b->Clear();
    b->InitBonePart();
    return b;
}

// Whole name, then prefix; the name is shortened while nothing matches.
CObj* FindShortening(CObj* tree, const char* name, size_t maxLength) {
    // maxLength may be at most kNameSize, since buf has room for 40 characters and the closing
    // zero. A null tree or name gives null.
    if (!tree || !name) return nullptr;
    char buf[BoneBlock::kNameSize + 1];
    size_t len = strnlen(name, maxLength);
    std::memcpy(buf, name, len);
    buf[len] = 0;
    // "Bip01 L" is tried as "Bip01 L", then "Bip01 ", then "Bip01" and so on down to "B", with the
    // whole-name search before the prefix search at each length. The longest part that matches
    // wins, though a very short rest can also match some unrelated node. An empty name never
    // enters the loop.
    while (len > 0) {
        int n = 0;
        if (CObj* f = tree->FindExact(buf, &n)) return f;
        n = 0;
        if (CObj* f = tree->FindPrefix(buf, &n)) return f;
        buf[--len] = 0;
    }
    return nullptr;
}
}  // namespace

// Returns the build result of this node alone; the results of the children are dropped. The
// recursion passes force on unchanged.
int CObj::BuildMeshes(int recursive, int force, int b2) {
    if (m_matrix.IsIdentity()) m_flags2 |= NF2_IDENTITY_LOCAL;
    // Only a zero low half lets the two upper bits through to m_flags: 0x60 sets both flags, 0x20
    // sets the first and clears the second, and 0x61 leaves both as they were.
    if ((m_lightbyte & 0x0F) == 0) {
        m_flags = (m_flags & ~0x40000000u) | ((m_lightbyte & 0x20) ? 0x40000000u : 0u);
        m_flags = (m_flags & ~0x8000u) | ((m_lightbyte & 0x40) ? 0x8000u : 0u);
    }
    m_flags2 &= ~NF2_STATIC_DONE;
    int built = 0;
    // Bones, shape nodes and nodes with both 0x20 and 0x4 set build nothing here; either of those
    // two bits alone does not prevent a build.
    const bool noMesh = m_isbone || ((m_flags & 0x20) && (m_flags & 0x4)) || (m_flags & NF_SHAPE_MASK);
    if (!noMesh && m_mesh) {
        if (m_vpack && m_nvpack > 0)
            built = m_mesh->Build(m_vpack, m_vpackindex, m_nvpack, m_material, m_nmaterial, m_rtype,
                                  m_bone ? m_bone->boneCount : 0, force);
        // A shared mesh built by its first owner draws here too, also once
        // the owner let its packs go (a later load of the file gets none).
        if (built || m_mesh->built) m_drawbyte = 1;
    }
    // Render types the platform does not draw become the plain skinned or static type.
    if (m_mesh && !IsPcRenderType(m_rtype)) m_rtype = m_mesh->skinned ? 0 : 8;
    if (recursive)
        for (int i = 0; i < m_numchild; ++i)
            if (m_child[i]) m_child[i]->BuildMeshes(recursive, force, b2);
    return built;
}

// Turns the index triples of each vertex pack into triangles with a plane and whole-unit bounds,
// then decides whether the packs can go. Steps that still read m_vpack, such as ComputeBounds,
// have to run before that release.
void CObj::BuildCollisionTriangles(int loadFlags) {
    bool built = false;
    if (IsCollisionMesh()) {
        // The old block goes first, whether or not the conditions below then allow a new one.
        if (m_vpackindexsp) {
            delete[] m_vpackindexsp->parts;
            delete[] m_vpackindexsp->triangles;
            delete m_vpackindexsp;
            m_vpackindexsp = nullptr;
        }
        if (m_vpack && m_nvpack > 0 && !m_vptree && m_vpackindex) {
            // An upper bound: triangles rejected below leave unused room at the end of the block.
            size_t total = 0;
            for (int i = 0; i < m_nvpack; ++i) total += static_cast<size_t>(m_vpackindex[i].count / 3);
            auto* block = new CollisionBlock{m_nvpack, new CollisionPart[static_cast<size_t>(m_nvpack)],
                                             new CollisionTriangle[total ? total : 1], 0};
            // One cursor runs through all parts, so the triangles stay packed without gaps. If a
            // first part of 10 rejects 2, the second part begins at triangle 8.
            CollisionTriangle* out = block->triangles;
            for (int i = 0; i < m_nvpack; ++i) {
                CollisionPart& part = block->parts[i];
                // The zero triangleCount set here is what marks the first accepted triangle
                // further down. A part that accepts none keeps a zero box.
                std::memset(&part, 0, sizeof(part));
                part.triangles = out;
                const CVPack& p = m_vpack[i];
                const IndexArray& ix = m_vpackindex[i];
                // One or two indices left over at the end are ignored: a count of 7 gives two
                // triangles, in line with the count / 3 used for the size.
                for (int t = 0; t + 2 < ix.count; t += 3) {
                    CollisionTriangle tri;
                    bool inRange = true;
                    for (int k = 0; k < 3; ++k) {
                        const uint32_t v = ix.At(t + k);
                        inRange &= v < static_cast<uint32_t>(p.vertexCount);
                        tri.corner[k] = p.Position(static_cast<int>(v));
                    }
                    if (!inRange) continue;
                    PlaneFromPoints(tri.plane, tri.corner[0], tri.corner[1], tri.corner[2]);
                    // A triangle without area has no plane: its distance test would pass anything.
                    if (tri.plane.a == 0.0f && tri.plane.b == 0.0f && tri.plane.c == 0.0f) continue;
                    const float* c0 = &tri.corner[0].x;
                    const float* c1 = &tri.corner[1].x;
                    const float* c2 = &tri.corner[2].x;
                    // A damaged file's corner far past any map (or not a number)
                    // has no whole-unit bounds: such a triangle collides with nothing.
                    bool bounded = true;
                    // A comparison with a NaN is false, so it clears bounded as well. The limit
                    // also keeps the int32_t conversions below defined, with room for the margin
                    // of 40.
                    for (const float* c : {c0, c1, c2})
                        for (int a = 0; a < 3; ++a) bounded &= std::fabs(c[a]) < kCollisionCoordLimit;
                    if (!bounded) continue;
                    for (int a = 0; a < 3; ++a) {
                        const float lo = std::min({c0[a], c1[a], c2[a]});
                        const float hi = std::max({c0[a], c1[a], c2[a]});
                        // The cast cuts toward zero, which alone could shrink the box; the margin
                        // more than makes up for it. A low of -10.7 becomes -50 and a high of 10.7
                        // becomes 50.
                        tri.min[a] = static_cast<int32_t>(lo) - 40;
                        tri.max[a] = static_cast<int32_t>(hi) + 40;
                    }
                    // The first triangle sets the part's box outright. Merging it with the zeroed
                    // box would pull the origin into every part.
                    if (part.triangleCount == 0) {
                        for (int a = 0; a < 3; ++a) {
                            part.min[a] = static_cast<float>(tri.min[a]);
                            part.max[a] = static_cast<float>(tri.max[a]);
                        }
                    } else {
                        for (int a = 0; a < 3; ++a) {
                            part.min[a] = std::min(part.min[a], static_cast<float>(tri.min[a]));
                            part.max[a] = std::max(part.max[a], static_cast<float>(tri.max[a]));
                        }
                    }
                    *out++ = tri;
                    ++part.triangleCount;
                }
            }
            // Counts the accepted triangles, which may be fewer than the block has room for.
            block->triangleCount = static_cast<int32_t>(out - block->triangles);
            m_vpackindexsp = block;
            m_ncolpart = m_nvpack;
            built = true;
        }
    }
    // With non-zero loadFlags a node that has just built its triangles keeps its packs as well.
    if (built && loadFlags != 0) return;
    if (m_mesh && m_mesh->registrySlot >= 0) {
        ObjNameRegistry::Entry* e = ObjRegistry().Get(m_mesh->registrySlot);
        // Packs are freed only while this mesh is the sole user of its registry slot; with more
        // references another node may still read the same arrays.
        if (e && e->refs == 1 && e->mesh == m_mesh && m_vpack) {
            // The render mesh keeps the drawable copy; the packs go.
            e->packCount = -1;
            // The entry must drop its pointers along with the packs, or a later look-up of the
            // same name would hand out freed memory.
            e->packs = nullptr;
            e->indices = nullptr;
            for (int i = 0; i < m_nvpack; ++i) {
                m_vpack[i].Release();
                if (m_vpackindex) m_vpackindex[i].Release();
            }
            delete[] m_vpack;
            delete[] m_vpackindex;
            m_vpack = nullptr;
            m_vpackindex = nullptr;
            // -1 tells "packs released" apart from "no packs"; ComputeBounds checks for it, and
            // BuildMeshes then relies on the mesh being built already.
            m_nvpack = -1;
        }
    }
    // Reached with a block only when the node is not a collision mesh, since for collision meshes
    // the old block was deleted at the top.
    if (!built && m_vpackindexsp) {
        delete[] m_vpackindexsp->parts;
        delete[] m_vpackindexsp->triangles;
        delete m_vpackindexsp;
        m_vpackindexsp = nullptr;
    }
}

// Without packs the earlier box and sphere stay untouched.
void CObj::ComputeBounds() {
    if (m_nvpack == -1 || !m_vpack) return;
    // The box starts inside out, so the first pack that reports bounds replaces both ends.
    Vector4 mn(999999.0f, 999999.0f, 999999.0f, 1.0f), mx(-999999.0f, -999999.0f, -999999.0f, 1.0f);
    const char* b = BaseName();
    // True for base names beginning with "CA", "CS" or "CT", in capitals only.
    const bool named = b[0] == 'C' && (b[1] == 'A' || b[1] == 'S' || b[1] == 'T');
    for (int i = 0; i < m_nvpack; ++i) {
        CVPack& p = m_vpack[i];
        const bool radius = p.sphere.w != 0.0f || (m_flags & NF_PRIVATE_MESH) || named;
        if (!p.ComputeBounds(Vector4(), Vector4(), radius)) continue;
        mn.x = std::min(mn.x, p.box.min.x); mn.y = std::min(mn.y, p.box.min.y); mn.z = std::min(mn.z, p.box.min.z);
        mx.x = std::max(mx.x, p.box.max.x); mx.y = std::max(mx.y, p.box.max.y); mx.z = std::max(mx.z, p.box.max.z);
    }
    const Vector4 d(mx.x - mn.x, mx.y - mn.y, mx.z - mn.z, 0);
    // The sphere sits at the middle of the box with half its diagonal as radius, so it encloses
    // the box: sides of 6, 8 and 0 give a radius of 5.
    m_bsphere = Vector4((mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f, (mn.z + mx.z) * 0.5f, d.Length3() * 0.5f);
    m_bbox.min = mn;
    m_bbox.max = mx;
}

// ---------------------------------------------------------------------------
// Bones

namespace {
// World matrices at frame 0 of the tree being set up (null outside SetupBones).
std::unordered_map<const CObj*, Matrix4>* g_world0 = nullptr;

// Goes from parent to child and hands each finished matrix down, so each node costs one
// multiplication instead of a climb to the top.
void FillWorld0(const CObj* n, const Matrix4& parent, std::unordered_map<const CObj*, Matrix4>& out) {
    Matrix4 w;
    MatrixMultiply(w, n->PoseAtFrame0(), parent);
    out[n] = w;
    for (int i = 0; i < n->m_numchild; ++i)
        if (n->m_child[i]) FillWorld0(n->m_child[i], w, out);
}
}  // namespace

Matrix4 CObj::WorldAtFrame0() const {
    // During SetupBones the nodes of the tree are found here; a node outside it falls through to
    // the climb below.
    if (g_world0) {
        auto it = g_world0->find(this);
        if (it != g_world0->end()) return it->second;
    }
    Matrix4 w = PoseAtFrame0();
    // Own pose first, then each ancestor's, the same order as in FillWorld0. The result is also an
    // operand, so MatrixMultiply has to allow that.
    for (const CObj* p = m_parent; p; p = p->m_parent) MatrixMultiply(w, w, p->PoseAtFrame0());
    return w;
}

// Resolves the names stored in skin blocks to nodes under R and marks the bones it finds.
// SetupBoneChains depends on the refNode links made here.
void CObj::BindBones(CObj* R) {
    if (IsBoneName(m_name)) {
        m_isbone = 1;
        if (!m_bone) m_bone = NewBonePart();
    }
    BoneBlock* b = m_bone;
    if (!m_isbone && b && b->IsSkin() && b->boneCount > 0) {
        CObj* tree = R;
        // A skin directly under another skin with the same root name searches only below the chain
        // root of the parent's first bone, not the whole tree. This works because a node is bound
        // before its children.
        if (m_parent && m_parent->m_bone && m_parent->m_bone->IsSkin() && !m_parent->m_isbone &&
            std::strncmp(m_parent->m_bone->rootName, b->rootName, 40) == 0 && m_parent->m_bone->bones &&
            m_parent->m_bone->bones[0] && m_parent->m_bone->bones[0]->m_bone &&
            m_parent->m_bone->bones[0]->m_bone->refNode)
            tree = m_parent->m_bone->bones[0]->m_bone->refNode;
        CObj* skinRoot = FindShortening(tree, b->rootName, 38);
        // Capacity is slotCount + 4, so the four spare entries are reset and looked up too.
        const int cap = b->Capacity();
        for (int i = 0; i < cap; ++i) {
            b->bones[i] = nullptr;
            // Slots without a name, and names that match nothing, leave a null in the list;
            // readers of bones have to check each entry.
            if (!b->names1[i][0]) continue;
            CObj* bone = FindShortening(tree, b->names1[i], BoneBlock::kNameSize - 1);
            b->bones[i] = bone;
            if (!bone) continue;
            bone->m_isbone = 1;
            if (!bone->m_bone) {
                bone->m_bone = new BoneBlock;
                bone->m_bone->Clear();
                bone->m_bone->InitBonePart();
            }
            // State 1 makes the node ask for a world matrix in NeedsWorldMatrix. ListBuilder::Walk
            // later changes it to 2 for bones a mesh part uses, or to 0 for the others.
            bone->m_bone->state = 1;
            // A bone named by several skins ends up with the chain root of the skin bound last.
            bone->m_bone->refNode = skinRoot;
        }
        // Stays true while each node found is a bone or has no children, and never comes back once
        // false; missing names do not end it. If slot 1 is a bone, slot 2 a plain node with
        // children and slot 3 a bone, only slot 1 gets the chain root.
        bool chain = true;
        for (int i = 0; i < cap; ++i) {
            b->rootBones[i] = nullptr;
            if (!b->names2[i][0]) continue;
            // The extra zero byte ends a name that fills all 40 bytes.
            char name[BoneBlock::kNameSize + 1] = {};
            std::memcpy(name, b->names2[i], BoneBlock::kNameSize);
            CObj* n = tree ? tree->FindNode(name, 0) : nullptr;
            b->rootBones[i] = n;
            if (!n) continue;
            if (IsBoneName(n->m_name)) n->m_isbone = 1;
            chain = chain && (n->m_isbone || n->m_numchild == 0);
            if (i >= 1 && chain) {
                if (!n->m_bone) n->m_bone = NewBonePart();
                n->m_bone->refNode = skinRoot;
            }
        }
    }
    auto ensureIk = [this] {
        EnsureIkBlock();
    };
    // Any one of the three flags asks for the block. With both spring flags and no look flag the
    // call comes twice, so EnsureIkBlock has to bear repetition.
    if (!(m_flags & NF_IK_LOOK)) {
        if (m_flags & NF_SPRING) ensureIk();
        if (m_flags & NF_SPRING_COLLIDER) ensureIk();
    } else {
        ensureIk();
    }
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->BindBones(R);
}

// Measures each bone's length and works out its offset from the chain root. The setup mark makes
// this happen once per bone block.
void CObj::SetupBoneChains() {
    if (m_isbone && m_bone && !m_bone->setup) {
        BoneBlock* b = m_bone;
        Matrix4 rest;
        // Without this flag rest and animated pose are the same matrix, so the two lengths agree
        // and the bone counts as unstretched.
        if (m_flags2 & NF2_STRETCH_OWN)
            rest = m_matrix;
        else
            rest = PoseAtFrame0();
        b->stretch[0] = rest.CopyTranslation().Length3();
        b->stretch[1] = PoseAtFrame0().CopyTranslation().Length3();
        // Bit 0 means the length does not change: 10 against 10.0005 sets it, 10 against 10.5
        // clears it.
        if (std::fabs(b->stretch[1] - b->stretch[0]) < 0.001f)
            m_boneflags |= 1;
        else
            m_boneflags &= static_cast<uint8_t>(~1u);
        // A chain root that refers to itself needs no offset, so the link is cut and the block
        // below is passed over.
        if (b->refNode == this) b->refNode = nullptr;
        if (b->refNode) {
            const Matrix4 B = WorldAtFrame0();
            const Matrix4 W = b->refNode->WorldAtFrame0();
            Matrix4 rel, inv;
            // rel is the bone's place as seen from the chain root, and its inverse leads from root
            // space into bone space. Without rotation, a root at z = 10 and a bone at z = 25 give
            // 15 in rel and -15 in bindOffset.
            MatrixMultiply(rel, B, MatrixInverseAffine(W));
            MatrixInverseAffine(inv, rel);
            MatrixRemoveScaling(b->bindOffset, inv);
        }
        b->setup = 1;
    }
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->SetupBoneChains();
}

// The order matters: binding creates the bone blocks and refNode links, the matrix table comes
// next, and the chain step reads both.
int CObj::SetupBones() {
    BindBones(this);
    std::unordered_map<const CObj*, Matrix4> worlds;
    Matrix4 top = Matrix4().Identity();
    // Includes the ancestors above this node, so the table agrees with what WorldAtFrame0 would
    // get by climbing.
    for (const CObj* p = m_parent; p; p = p->m_parent) MatrixMultiply(top, top, p->PoseAtFrame0());
    FillWorld0(this, top, worlds);
    g_world0 = &worlds;
    SetupBoneChains();
    // The table is a local variable, so the pointer has to be cleared before returning. Being
    // shared by the whole file, it serves one set-up at a time.
    g_world0 = nullptr;
    return 1;
}

// ---------------------------------------------------------------------------
// Flat lists

bool CObj::NeedsWorldMatrix() {
    // A side effect of the question: the x and y extents become a square around the same centre,
    // with the radius kept in min.w. Half sizes of 3 and 4 give r = 5 * 0.7072 = 3.536. Walk
    // repeats the call for nested nodes, but a square box returns almost the same r, so the result
    // barely moves.
    if (m_flags & NF_CYLINDER) {
        const float hx = (m_bbox.max.x - m_bbox.min.x) * 0.5f, hy = (m_bbox.max.y - m_bbox.min.y) * 0.5f;
        const float cx = (m_bbox.max.x + m_bbox.min.x) * 0.5f, cy = (m_bbox.max.y + m_bbox.min.y) * 0.5f;
        const float r = std::sqrt(hx * hx + hy * hy) * 0.7072f;
        m_bbox.min.x = cx - r;
        m_bbox.min.y = cy - r;
        m_bbox.max.x = cx + r;
        m_bbox.max.y = cy + r;
        m_bbox.min.w = r;
        m_bbox.max.w = 0.0f;
    }
    bool need = m_vptree || (m_flags & NF_SHAPE_MASK) || m_vpack || m_mesh || IsLight() || m_attr ||
                (m_bone && m_bone->state) || m_vpackindexsp || m_ik || (m_flags & 0x2F00) ||
                (m_parent && (m_parent->m_flags & NF_SPRING));
    // There is no early exit once need is true, because the call also reshapes the boxes of
    // cylinder nodes further down.
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i] && m_child[i]->NeedsWorldMatrix()) need = true;
    return need;
}

namespace {

// Collects the three lists in one depth-first walk. Skinned nodes take a detour through their
// skeleton, and skinStack holds the skins whose skeleton is being walked at the moment.
struct ListBuilder {
    std::vector<CObj*> col, mesh, update;
    std::vector<CObj*> skinStack;
    bool colFull = false, meshFull = false, updateFull = false;

    // The matrix flag doubles as the visited mark. A node without a mesh that arrives with it set
    // is left out, so the walk expects it clear at the start.
    static bool Visited(const CObj* n) { return (n->m_flags2 & NF2_MATRIX_DONE) != 0; }
    static void MarkVisited(CObj* n) { n->m_flags2 |= NF2_MATRIX_DONE; }

    // Past the limits the alert fires and nothing more is appended.
    void Append(std::vector<CObj*>& list, CObj* n, size_t limit) {
        if (list.size() >= limit) {
            plat::Alert("oosugi");
            return;
        }
        list.push_back(n);
    }

    // Static passes down the tree: a node qualifies only if its parent is static and it has no
    // animation of its own. The parent's flag is read here, which is why Walk sets it before going
    // to the children.
    static void SetStatic(CObj* n) {
        const bool parentStatic = !n->m_parent || (n->m_parent->m_flags2 & NF2_STATIC);
        if (parentStatic && !(n->m_flags2 & NF2_NEVER_STATIC) && !n->m_keymat && !n->m_animat)
            n->m_flags2 |= NF2_STATIC;
        else
            n->m_flags2 &= ~NF2_STATIC;
    }

    // withBones and inSkeleton are set while walking down from a skin's root bone; nested then
    // stops further skins from starting their own detour.
    void Walk(CObj* n, int withBones, int inSkeleton, int nested) {
        SetStatic(n);
        n->m_flags2 &= ~NF2_STATIC_DONE;
        // Outside a skeleton walk, a bone part and everything below it is passed over; the skin
        // that uses the skeleton reaches it through rootBones[0].
        if (!withBones && n->m_bone && n->m_bone->skip) return;
        // A visited node with a mesh still goes on, so its children are walked; the visited tests
        // below keep it from entering the collision and mesh lists again.
        if (Visited(n) && !n->m_mesh) return;
        if (withBones && n->m_bone && !inSkeleton && !n->m_bone->refNode) return;
        // "CDL07" gives group 7 and "CDL12x" gives 12. Two digits reach at most 99, so they cannot
        // clash with the 253 used for "OvF". Other nodes inherit from their parent, and a node
        // without a parent keeps its value.
        if (std::strncmp(n->m_name, "CDL", 3) == 0 && n->m_name[3] && n->m_name[4] &&
            n->m_name[3] >= '0' && n->m_name[3] <= '9' && n->m_name[4] >= '0' && n->m_name[4] <= '9')
            n->m_cdlgroup = static_cast<uint8_t>((n->m_name[3] - '0') * 10 + (n->m_name[4] - '0'));
        else if (std::strncmp(n->m_name, "OvF", 3) == 0)
            n->m_cdlgroup = 253;
        else if (n->m_parent)
            n->m_cdlgroup = n->m_parent->m_cdlgroup;
        const bool visited = Visited(n);
        // NF_HIDDEN is not tested here, so a hidden node still collides; it is only kept out of
        // the mesh list.
        if ((n->m_vptree || n->m_vpackindexsp || (n->m_flags & NF_SHAPE_MASK)) && !visited)
            Append(col, n, kListLimit);
        if ((n->m_vpack || n->m_mesh) && !(n->m_flags & NF_HIDDEN) && !(n->m_flags & NF_SHAPE_MASK) && !visited)
            Append(mesh, n, kListLimit);
        BoneBlock* b = n->m_bone;
        // A skin that lies inside its own skeleton would otherwise start the same detour again
        // without end.
        const bool onStack = std::find(skinStack.begin(), skinStack.end(), n) != skinStack.end();
        if (!(inSkeleton && nested) && !onStack && b && b->IsSkin() && b->boneCount > 0 && b->rootBones &&
            b->rootBones[0]) {
            CObj* S = b->rootBones[0];
            if (n->m_mesh) {
                const int count = std::min<int>(b->boneCount, b->Capacity());
                // Bones are first set to "not needed", except those at 2, which another skin's
                // mesh may have claimed already.
                for (int i = 0; i < count; ++i)
                    if (b->bones[i] && b->bones[i]->m_bone && b->bones[i]->m_bone->state != 2)
                        b->bones[i]->m_bone->state = 0;
                for (int p = 0; p < n->m_mesh->partCount; ++p)
                    for (int j = 0; j < 8; ++j) {
                        // Palette entries count from 1: a 5 means bone 4. An entry of 0 is raised
                        // to bone 0 as well, so that bone is marked even where the palette holds
                        // only zeros.
                        const int t = std::max(n->m_mesh->parts[p].bonePalette[j] - 1, 0);
                        if (t < count && b->bones[t] && b->bones[t]->m_bone) b->bones[t]->m_bone->state = 2;
                    }
            }
            int nested2 = 0;
            if ((S == n->m_parent || S == n) && Visited(n))
                nested2 = 1;
            else
                MarkVisited(n);
            skinStack.push_back(n);
            // The skeleton is walked before the skin is appended, so the bones it adds stand ahead
            // of the skin in the update list.
            Walk(S, 1, 1, nested2);
            skinStack.pop_back();
            n->m_flags2 &= ~NF2_MATRIX_DONE;
            if (S->m_bone) S->m_bone->skinnedMesh = n;
            Append(update, n, kUpdateLimit);
            MarkVisited(n);
            // The children are walked with the caller's flags, not those of the skeleton, and the
            // return keeps the plain path from listing the node again.
            for (int i = 0; i < n->m_numchild; ++i)
                if (n->m_child[i]) Walk(n->m_child[i], withBones, inSkeleton, nested);
            return;
        }
        // NeedsWorldMatrix stands first so that the short circuit never skips it, since it also
        // reshapes cylinder boxes.
        const bool wants = n->NeedsWorldMatrix() || n->m_vptree ||
                           (n->m_keymat && (n->m_keymat->colorFlag || n->m_keymat->genericFlag)) ||
                           (b && b->state) || n->m_vpack || n->m_mesh || (n->m_flags & 0x100) || n->m_vpackindexsp ||
                           n->m_ik || (n->m_flags & NF_IK_TWO_BONE) || (n->m_parent && (n->m_parent->m_flags & NF_SPRING));
        // Appended before the children, so a plain parent comes ahead of them in the update list.
        if (wants && !Visited(n)) Append(update, n, kUpdateLimit);
        for (int i = 0; i < n->m_numchild; ++i)
            if (n->m_child[i]) Walk(n->m_child[i], withBones, inSkeleton, nested);
        // A visible node with both a mesh and an extra list is entered twice, once before its
        // children and once after them.
        if (n->m_extralist && !Visited(n)) Append(mesh, n, kListLimit);
        // Marked only now, because the two tests above still ask whether the node was visited
        // earlier.
        MarkVisited(n);
    }
};

}  // namespace

// Does its work only when root is null, with this as the top of the tree; any other call returns
// at once.
void CObj::BuildFlatLists(CObj* root, int, int, int) {
    if (root) return;  // the recursion runs inside ListBuilder
    ListBuilder::SetStatic(this);
    m_nupdate = 0;
    m_linked = 1;
    m_ncolnode = m_nmeshnode = 0;
    // The three lists share one allocation that begins at m_colnodes, so this is the only delete,
    // and the other two pointers must be reset with it.
    delete[] m_colnodes;
    m_colnodes = m_meshnodes = m_updatenodes = nullptr;
    ResetColors();
    ListBuilder lb;
    lb.Walk(this, 0, 0, 0);
    const size_t total = lb.col.size() + lb.mesh.size() + lb.update.size();
    // With 3 collision, 5 mesh and 10 update nodes this is one array of 18, with the mesh list
    // starting at 3 and the update list at 8.
    m_colnodes = new CObj*[total ? total : 1];
    m_meshnodes = m_colnodes + lb.col.size();
    m_updatenodes = m_meshnodes + lb.mesh.size();
    // Moves the nodes flagged collision-first to the front, while both groups keep their walk
    // order.
    std::stable_partition(lb.col.begin(), lb.col.end(),
                          [](const CObj* n) { return (n->m_flags & NF_COLLISION_FIRST) != 0; });
    std::copy(lb.col.begin(), lb.col.end(), m_colnodes);
    std::copy(lb.mesh.begin(), lb.mesh.end(), m_meshnodes);
    std::copy(lb.update.begin(), lb.update.end(), m_updatenodes);
    // The narrowing casts lose nothing, because Append stops at 254 and 30000 entries.
    m_ncolnode = static_cast<uint8_t>(lb.col.size());
    m_nmeshnode = static_cast<uint8_t>(lb.mesh.size());
    m_nupdate = static_cast<int16_t>(lb.update.size());
    m_listcap[0] = static_cast<int32_t>(lb.col.size());
    m_listcap[1] = static_cast<int32_t>(lb.mesh.size());
    m_listcap[2] = static_cast<int32_t>(lb.update.size());
}
