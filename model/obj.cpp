/*
 * Manages a tree of model nodes: creating and linking them, looking them up and renaming them by
 * name, classifying them, copying whole subtrees, freeing them and estimating their memory. A
 * parent owns its children, so Release and Dup recurse downwards. Meshes with their vertex packs,
 * and motions, can be shared between nodes; they are counted in ObjRegistry and MotionRegistry,
 * and a node frees one only when the registry's release call returns zero. Reset only overwrites
 * fields, so whatever a node owns has to go through Release first. Dup releases its target, copies
 * the plain fields, then lets BindMotion and CopyMesh attach shared or fresh data before it
 * recurses.
 */
#include "model/obj.h"
#include "model/animate.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <strings.h>

#include "gfx/rendermesh.h"
#include "image/texmgr.h"
#include "model/material.h"
#include "model/vpack.h"
#include "core/bytes.h"
#include "platform/alert.h"
#include <cstdio>

namespace {
// Shared by every node that Reset has touched, so m_iktarget is non-null from the start. It is
// static storage and must not be deleted through that pointer.
const Vector4 kDefaultIkTarget(0, 0, 0, 0);

bool StartsWithNoCase(const char* s, const char* prefix) {
    return strncasecmp(s, prefix, std::strlen(prefix)) == 0;
}

// Cuts src to capacity - 1 characters and zero-fills the rest, so the result is terminated and
// holds no stale bytes. With capacity 4, "abcdef" becomes "abc" plus one zero. A null src clears
// the whole field.
void CopyCut(char* dst, size_t capacity, const char* src) {
    size_t n = 0;
    if (src)
        while (n + 1 < capacity && src[n]) ++n;
    if (n) std::memcpy(dst, src, n);
    std::memset(dst + n, 0, capacity - n);
}
}  // namespace

// The memset covers fields that Reset leaves alone, such as m_file and m_motfile; Reset then sets
// the defaults that are not zero. Returns null when allocation fails.
CObj* NewObj(const char* name) {
    CObj* o = new (std::nothrow) CObj;
    if (!o) return nullptr;
    std::memset(static_cast<void*>(o), 0, sizeof(CObj));
    o->Reset();
    if (name) o->SetName(name);
    return o;
}

// Does not take the node out of its parent's child array. Unlink it first, as RemoveChild does, or
// the parent keeps a dangling pointer.
void DeleteObj(CObj* obj) {
    if (!obj) return;
    obj->Release(false);
    delete obj;
}

// Overwrites owning pointers without freeing them, so it is only for a fresh node or for the end
// of Release. m_file and m_motfile keep their contents.
int CObj::Reset() {
    m_matrix.Identity();
    m_world.Identity();
    m_world.m[12] = 10000.0f;
    CopyCut(m_name, sizeof(m_name), "root");
    m_cdlgroup = 255;
    m_element = 0;
    m_fade = 30;
    m_hitgroup = 255;
    m_hitmask = 255;
    m_shape = 0;
    m_ncolnode = m_nmeshnode = 0;
    m_childcap = 0;
    m_numchild = 0;
    m_rtype = 0;
    m_savedrtype = 0;
    m_blendsteps = 0;
    m_renderbyte = 0;
    m_lightbyte = 224;
    m_camera[0] = 0;
    m_camera[1] = 45;
    m_camera[2] = m_camera[3] = 0;
    m_camnear = m_camfar = 0.0f;
    m_camheight = 1.0f;
    m_boneflags = 0;
    m_linked = 0;
    m_drawbyte = 0;
    m_isbone = 0;
    m_iscamera = 0;
    m_nmaterial = 0;
    m_nvpack = 0;
    m_ncolpart = 0;
    m_nupdate = 0;
    m_numframe = 0;
    m_frame = 0.0f;
    m_flags = m_flags2 = 0;
    m_header = 3.84f;
    m_attr = 0;
    m_savedflags = 0;
    m_renderword = 0;
    m_vpack = nullptr;
    m_vpackindex = nullptr;
    m_vpackindexsp = nullptr;
    m_vptree = nullptr;
    m_extralist = nullptr;
    m_material = nullptr;
    m_iktarget = &kDefaultIkTarget;
    m_word = 0;
    m_frameptr = nullptr;
    m_motion = nullptr;
    m_animat = nullptr;
    m_offset = Vector4();
    m_keymat = nullptr;
    m_extramat = nullptr;
    m_colmul = Vector4(1, 1, 1, 1);
    m_coladd = Vector4();
    m_ik = nullptr;
    m_cdl = nullptr;
    m_blendto = 0;
    m_lightintensity = 1.0f;
    m_lightcone[0] = 0.0f;
    m_lightcone[1] = 45.0f;
    m_lightcone[2] = m_lightcone[3] = 0.0f;
    m_blendpose = KeyPose();
    m_mesh = nullptr;
    std::memset(m_plugvalue, 0, sizeof(m_plugvalue));
    for (auto& p : m_plugdata) p = nullptr;
    m_posehist = nullptr;
    m_bsphere = Vector4();
    m_bone = nullptr;
    m_lightcol = Vector4(1, 1, 1, 1);
    m_alpha = 0;
    m_zfnk = 0;
    m_drawfunc = nullptr;
    m_parent = nullptr;
    m_child = nullptr;
    m_childname = nullptr;
    m_colnodes = m_meshnodes = m_updatenodes = nullptr;
    m_listcap[0] = m_listcap[1] = m_listcap[2] = 0;
    return 0;
}

void CObj::SetName(const char* name) { CopyCut(m_name, sizeof(m_name), name); }

// ---------------------------------------------------------------------------
// Children

bool CObj::ReserveChildren(int count, bool withNames) {
    // A count of zero drops both arrays but does not delete the nodes they point to; the caller
    // must have dealt with those already.
    if (count <= 0) {
        delete[] m_child;
        delete[] m_childname;
        m_child = nullptr;
        m_childname = nullptr;
        m_childcap = 0;
        m_numchild = 0;
        return true;
    }
    // Capacity and child count are stored in uint8_t fields, so 255 is the largest count they can
    // hold.
    if (count > 255) return false;
    // Existing storage is enough only if the name table is there whenever the caller asks for one.
    if (count <= m_childcap && (!withNames || m_childname)) return true;
    CObj** fresh = new (std::nothrow) CObj*[static_cast<size_t>(count)]();
    if (!fresh) return false;
    for (int i = 0; i < m_numchild && i < count; ++i) fresh[i] = m_child[i];
    delete[] m_child;
    m_child = fresh;
    char(*names)[kChildNameSize] = nullptr;
    // The old name table is deleted below in either case, so reallocating without withNames
    // discards the names. If only the name allocation fails, the function still returns true and
    // leaves m_childname null; callers that need names must check it.
    if (withNames) {
        names = new (std::nothrow) char[static_cast<size_t>(count)][kChildNameSize]();
        if (names && m_childname)
            for (int i = 0; i < m_numchild && i < count; ++i) std::memcpy(names[i], m_childname[i], kChildNameSize);
    }
    delete[] m_childname;
    m_childname = names;
    m_childcap = static_cast<uint8_t>(count);
    return true;
}

// The new child belongs to this node and inherits its file names. Returns null, with the existing
// children untouched, when the limit is reached or an allocation fails.
CObj* CObj::AddChild(const char* name, int index) {
    if (m_numchild >= kMaxChildrenAdded) return nullptr;
    if (!ReserveChildren(m_numchild + 1, false)) return nullptr;
    CObj* c = NewObj();
    if (!c) return nullptr;
    c->m_parent = this;
    std::memcpy(c->m_file, m_file, sizeof(m_file));
    std::memcpy(c->m_motfile, m_motfile, sizeof(m_motfile));
    c->m_rtype = 8;
    c->m_flags = 0x40;
    c->SetName(name ? name : "none");
    const int n = m_numchild;
    // A negative or too large index appends. With three children and index 1, the loop moves slot
    // 2 to 3 and slot 1 to 2, then the new node goes into slot 1. It runs from the end so that no
    // pointer is overwritten before it is moved.
    const int at = (index < 0 || index >= n) ? n : index;
    for (int i = n; i > at; --i) m_child[i] = m_child[i - 1];
    m_child[at] = c;
    m_numchild = static_cast<uint8_t>(n + 1);
    return c;
}

// Closes the gap before deleting, so the array never holds a freed node. With keep set, the child
// is only detached and the caller becomes its owner. A pointer that is not a direct child changes
// nothing.
void CObj::RemoveChild(CObj* child, bool keep) {
    for (int i = 0; i < m_numchild; ++i) {
        if (m_child[i] != child) continue;
        for (int j = i; j + 1 < m_numchild; ++j) {
            m_child[j] = m_child[j + 1];
            if (m_childname) std::memcpy(m_childname[j], m_childname[j + 1], kChildNameSize);
        }
        --m_numchild;
        m_child[m_numchild] = nullptr;
        if (!keep) DeleteObj(child);
        else child->m_parent = nullptr;
        return;
    }
}

void CObj::FreeChildNames() {
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->FreeChildNames();
    delete[] m_childname;
    m_childname = nullptr;
}

// Counts the node itself, so a leaf gives 1; empty child slots are skipped.
int CObj::CountNodes() const {
    int n = 1;
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) n += m_child[i]->CountNodes();
    return n;
}

// ---------------------------------------------------------------------------
// Lookup

CObj* CObj::FindPrefix(const char* prefix, int* n) {
    // n is the number of matches still to skip, shared by pointer through the whole recursion so
    // that matches in one branch count for the next. The walk is depth first, parent before
    // children. With *n at 1, the first match lowers it to 0 and the second is returned.
    if (StartsWithNoCase(m_name, prefix)) {
        if (*n <= 0) return this;
        --*n;
    }
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i])
            if (CObj* r = m_child[i]->FindPrefix(prefix, n)) return r;
    return nullptr;
}

CObj* CObj::FindExact(const char* name, int* n) {
    if (strcasecmp(m_name, name) == 0) {
        if (*n <= 0) return this;
        --*n;
    }
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i])
            if (CObj* r = m_child[i]->FindExact(name, n)) return r;
    return nullptr;
}

// A leading '@' selects prefix matching on the rest of the name; otherwise the whole name must
// match. Both ignore case. n is the number of matches to pass over, so 0 gives the first one, and
// the caller's value is left unchanged.
CObj* CObj::FindNode(const char* name, int n) {
    if (!name) return nullptr;
    int count = n;
    if (name[0] == '@') return FindPrefix(name + 1, &count);
    return FindExact(name, &count);
}

// Works in two modes. With oldName it changes no node name, only the bone names stored in skins of
// this subtree, and returns 1. Without it, this node is renamed and the call starts the first mode
// from the root; that returns 0.
int CObj::RenameNode(const char* newName, const char* oldName) {
    if (!newName) return 0;
    if (oldName) {
        if (m_bone && m_bone->IsSkin()) {
            BoneBlock* b = m_bone;
            auto fix = [&](char* field) {
                if (strcasecmp(field, oldName) == 0) CopyCut(field, BoneBlock::kNameSize, newName);
            };
            fix(b->rootName);
            // boneCount can exceed the name arrays, so the loop is limited to the smaller of the
            // two.
            const int n = b->boneCount < b->Capacity() ? b->boneCount : b->Capacity();
            for (int i = 0; i < n; ++i) {
                fix(b->names1[i]);
                fix(b->names2[i]);
            }
        }
        for (int i = 0; i < m_numchild; ++i)
            if (m_child[i]) m_child[i]->RenameNode(newName, oldName);
        return 1;
    }
    // Skins refer to bones by name and may sit anywhere in the tree, so the rewrite has to start
    // at the topmost node rather than here.
    CObj* top = this;
    while (top->m_parent) top = top->m_parent;
    char old[kNodeNameSize];
    std::memcpy(old, m_name, sizeof(old));
    top->RenameNode(newName, old);
    SetName(newName);
    return 0;
}

// ---------------------------------------------------------------------------
// Node kinds

const char* CObj::BaseName() const {
    // Strips a fixed-length tag: six characters after "CDL", seven after "OvF", both matched with
    // case. "CDL001CAbox" gives "CAbox". A tagged name shorter than the tag gives an empty string
    // instead of a pointer past its end. The result points into m_name or to a literal, so a
    // rename changes it.
    if (std::strncmp(m_name, "CDL", 3) == 0) return std::strlen(m_name) >= 6 ? m_name + 6 : "";
    if (std::strncmp(m_name, "OvF", 3) == 0) return std::strlen(m_name) >= 7 ? m_name + 7 : "";
    return m_name;
}

// Names starting with "Bip" or "Bone" and nodes with shape bits are ruled out first. A node that
// is not hidden then passes; a hidden one needs the private mesh flag or a matching base name.
bool CObj::CanHoldMesh() const {
    if (StartsWithNoCase(m_name, "Bip") || StartsWithNoCase(m_name, "Bone")) return false;
    if (m_flags & NF_SHAPE_MASK) return false;
    const char* b = BaseName();
    // b[0] is tested before b[1] so that an empty base name is not read past its terminator.
    return !(m_flags & NF_HIDDEN) || (m_flags & NF_PRIVATE_MESH) || b[0] == 'C' ||
           (b[0] && (b[1] == 'A' || b[1] == 'S' || b[1] == 'T'));
}

// Either the base name or the flags are enough. The name test respects case, unlike the light and
// camera tests below.
bool CObj::IsCollisionMesh() const {
    const char* b = BaseName();
    if (std::strncmp(b, "CA", 2) == 0 || std::strncmp(b, "CS", 2) == 0 || std::strncmp(b, "CT", 2) == 0) return true;
    return (m_flags & 0x4) || (m_flags & 0xF00);
}

bool CObj::IsLight() const {
    const char* b = BaseName();
    return (m_flags & NF_LIGHT) || StartsWithNoCase(b, "omn") || StartsWithNoCase(b, "spot");
}

bool CObj::IsCamera() const { return m_iscamera || StartsWithNoCase(BaseName(), "camera"); }

// ---------------------------------------------------------------------------
// Release

void CObj::ReleaseKeyAnimation() {
    // The key set may be shared; it is freed only when the registry reports no users left, but
    // this node's pointer is cleared either way.
    if (!m_keymat) return;
    if (MotionRegistry().ReleaseKey(m_keymat) == 0) {
        m_keymat->Free();
        delete m_keymat;
    }
    m_keymat = nullptr;
}

void CObj::ReleaseMatrixAnimation() {
    // m_motion and m_animat are freed under the one count held for m_motion, so a node must take
    // and drop them as a pair.
    if (m_motion) {
        if (MotionRegistry().ReleaseMotion(m_motion) == 0) {
            delete m_motion;
            delete[] m_animat;
        }
    } else if (m_numframe > 1) {
        plat::Alert("Release miss");
    }
    m_motion = nullptr;
    m_animat = nullptr;
    m_numframe = 0;
}

void CObj::ReleasePlugData() {
    // Most nodes hold none: one pass to find out, the freeing pass only then.
    uintptr_t any = 0;
    // ORs the pointers together, so the result is nonzero as soon as one slot is in use.
    for (const uint8_t* data : m_plugdata) any |= reinterpret_cast<uintptr_t>(data);
    if (any)
        for (uint8_t*& data : m_plugdata) {
            delete[] data;
            data = nullptr;
        }
    std::memset(m_plugvalue, 0, sizeof(m_plugvalue));
}

namespace {
// Each element is released before its array is deleted. count must be the size of both arrays;
// either pointer may be null.
void FreePacks(CVPack* packs, IndexArray* indices, int count) {
    if (packs) {
        for (int i = 0; i < count; ++i) packs[i].Release();
        delete[] packs;
    }
    if (indices) {
        for (int i = 0; i < count; ++i) indices[i].Release();
        delete[] indices;
    }
}

// nodes, leaves and indices point into block, as CopyMesh sets them up, so they must not be freed
// separately.
void FreeTree(VPackTree* t) {
    if (!t) return;
    delete[] t->block;
    delete t;
}

// The triangle pointers in the parts point into the one triangles array, which is why the parts
// are not freed one by one.
void FreeCollision(CollisionBlock* c) {
    if (!c) return;
    delete[] c->parts;
    delete[] c->triangles;
    delete c;
}
}  // namespace

// Empties the node and deletes everything below it, but leaves the node itself allocated, linked
// to its parent and ready for reuse. Returns the parent.
CObj* CObj::Release(bool withTextures) {
    CObj* parent = m_parent;
    delete[] m_posehist;
    m_posehist = nullptr;
    // Only m_colnodes is deleted; the other two list pointers are just cleared along with it.
    delete[] m_colnodes;
    m_colnodes = m_meshnodes = m_updatenodes = nullptr;
    m_linked = 0;
    m_ncolnode = m_nmeshnode = 0;
    m_nupdate = 0;

    ReleaseKeyAnimation();
    if (m_bone) {
        m_bone->FreeBones();
        delete m_bone;
        m_bone = nullptr;
    }
    delete[] m_ik;
    m_ik = nullptr;
    delete[] m_cdl;
    m_cdl = nullptr;
    // Has to run before the materials and mesh are dropped: the parts give the material index and
    // the materials give the texture names. Only texture names 0 and 3 are looked up, and once per
    // part, so a material used by two parts is handled twice.
    if (withTextures && m_material && m_mesh) {
        for (int i = 0; i < m_mesh->partCount; ++i) {
            const int mi = m_mesh->parts[i].material;
            if (mi < 0 || mi >= m_nmaterial) continue;
            for (int s : {0, 3}) {
                const char* name = m_material[mi].textureName[s];
                if (!name[0]) continue;
                const int slot = TexMgr().FindByName(name);
                if (slot >= 0) TexMgr().ReleaseTexture(slot, 0);
            }
        }
    }
    delete[] m_material;
    m_material = nullptr;
    m_nmaterial = 0;
    ReleaseMatrixAnimation();
    FreeCollision(m_vpackindexsp);
    m_vpackindexsp = nullptr;
    FreeTree(m_vptree);
    m_vptree = nullptr;
    if (m_mesh) {
        // The packs and index arrays are shared together with the mesh, so they may be freed only
        // when its last user goes.
        if (ObjRegistry().Release(m_mesh) == 0) {
            m_mesh->Release();
            delete m_mesh;
            FreePacks(m_vpack, m_vpackindex, m_nvpack);
        }
    } else if (m_nvpack > 0) {
        // Packs without a mesh have no registry count to consult, so this is reported and they are
        // freed directly.
        char text[128];
        std::snprintf(text, sizeof(text), "Release miss O : %s(%s)\n", m_name, m_file);
        plat::Alert(text);
        FreePacks(m_vpack, m_vpackindex, m_nvpack);
    }
    m_mesh = nullptr;
    m_vpack = nullptr;
    m_vpackindex = nullptr;
    m_nvpack = 0;
    ReleasePlugData();
    for (int i = 0; i < m_numchild; ++i) {
        if (!m_child[i]) continue;
        m_child[i]->Release(withTextures);
        delete m_child[i];
    }
    delete[] m_child;
    delete[] m_childname;
    // Reset clears m_parent, so the saved pointer is put back afterwards.
    Reset();
    m_parent = parent;
    return parent;
}

// Creates the key set on first use. The result is null if the allocation fails.
KeyMatrix* CObj::EnsureKeySet() {
    if (!m_keymat) {
        m_keymat = new (std::nothrow) KeyMatrix;
        if (m_keymat) m_keymat->Init();
    }
    return m_keymat;
}

int CObj::SetFlags2Recursive(uint32_t bits, bool set) {
    if (set)
        m_flags2 |= bits;
    else
        m_flags2 &= ~bits;
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->SetFlags2Recursive(bits, set);
    return 1;
}

// No material name: every material of the node and below.
int CObj::SetMaterialTexture(const char* materialName, int slot, int stage) {
    if (m_mesh && m_material)
        for (int i = 0; i < m_mesh->partCount; ++i) {
            // The material is matched by name, but the mesh is addressed by part number i, so each
            // part that uses the material is updated.
            const int mi = m_mesh->parts[i].material;
            if (mi >= 0 && mi < m_nmaterial && (!materialName || strcasecmp(m_material[mi].name, materialName) == 0))
                m_mesh->SetMaterialTexture(i, slot, 0, stage);
        }
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->SetMaterialTexture(materialName, slot, stage);
    return 1;
}

// ---------------------------------------------------------------------------
// Duplication

void CObj::CopyMesh(const CObj* s, int flags) {
    // Expects a node without packs, collision data, tree or materials, as Release leaves it: those
    // pointers are overwritten here without being freed. m_file and m_name must already be set,
    // because they are the registry key.
    m_flags2 &= ~NF2_MATRIX_DONE;
    if (s->m_vpack && s->m_nvpack > 0) {
        int free = -1;
        ObjNameRegistry& reg = ObjRegistry();
        const int found = reg.FindOrReserve(m_file, m_name, &free, flags & 1);
        const ObjNameRegistry::Entry* e = reg.Get(found);
        // An existing entry is shared by taking its pointers and adding a reference. Flag 2 makes
        // a node with NF_PRIVATE_MESH skip this and build its own copy.
        if (e && e->mesh && !((flags & 2) && (m_flags & NF_PRIVATE_MESH))) {
            m_mesh = e->mesh;
            m_vpack = e->packs;
            m_vpackindex = e->indices;
            m_nvpack = static_cast<int16_t>(e->packCount);
            reg.AddRef(m_mesh, false);
        } else {
            if (m_mesh) {
                plat::Alert("copymesh miss");
                if (reg.Release(m_mesh) == 0) {
                    m_mesh->Release();
                    delete m_mesh;
                    FreePacks(m_vpack, m_vpackindex, m_nvpack);
                }
                m_mesh = nullptr;
                m_vpack = nullptr;
                m_vpackindex = nullptr;
            }
            const int n = s->m_nvpack;
            m_vpack = new CVPack[static_cast<size_t>(n)];
            m_vpackindex = new IndexArray[static_cast<size_t>(n)];
            for (int i = 0; i < n; ++i) {
                m_vpackindex[i].Init();
                m_vpack[i].CopyFrom(s->m_vpack[i], s->m_vpack[i].mask, 1);
                if (s->m_vpackindex) m_vpackindex[i].CopyFrom(&s->m_vpackindex[i]);
            }
            m_nvpack = static_cast<int16_t>(n);
            m_mesh = new RenderMesh;
            m_mesh->Clear();
            // Remembers which registry slot was reserved. If free is still negative, the mesh is
            // not registered as an entry.
            m_mesh->registrySlot = free;
            if (free >= 0) reg.Register(free, m_mesh, m_vpack, m_vpackindex, n);
            reg.AddRef(m_mesh, false);
        }
    } else if (s->m_mesh && s->m_mesh->registrySlot >= 0) {
        // Packs already dropped: share the drawable mesh by its registry entry.
        m_mesh = s->m_mesh;
        m_nvpack = s->m_nvpack;
        ObjRegistry().AddRef(m_mesh, false);
    }
    m_ncolpart = s->m_ncolpart;
    if (s->m_vpackindexsp) {
        const CollisionBlock* c = s->m_vpackindexsp;
        auto* d = new CollisionBlock{c->partCount, nullptr, nullptr, c->triangleCount};
        d->parts = new CollisionPart[static_cast<size_t>(c->partCount)];
        d->triangles = new CollisionTriangle[static_cast<size_t>(c->triangleCount > 0 ? c->triangleCount : 1)];
        if (c->triangleCount > 0)
            std::memcpy(d->triangles, c->triangles, sizeof(CollisionTriangle) * static_cast<size_t>(c->triangleCount));
        // The copied part still points into the source's triangles, so the pointer is rebased: a
        // part that started at triangle 12 of the old array starts at triangle 12 of the new one.
        for (int i = 0; i < c->partCount; ++i) {
            d->parts[i] = c->parts[i];
            d->parts[i].reserved = 0.0f;
            d->parts[i].triangles = d->triangles + (c->parts[i].triangles - c->triangles);
        }
        m_vpackindexsp = d;
    }
    if (s->m_vptree) {
        const VPackTree* t = s->m_vptree;
        // The block holds 76-byte records, then 32-byte records, then 16-bit indices. With
        // nodeCount 2 and leafCount 1, leaves start at byte 152 and indices at byte 184. The
        // pointers copied from the source are recomputed below to refer to the new block.
        const size_t bytes = static_cast<size_t>(t->nodeCount) * 76 + static_cast<size_t>(t->leafCount) * 32 +
                             static_cast<size_t>(t->indexCount) * 2;
        auto* d = new VPackTree(*t);
        d->block = new uint8_t[bytes ? bytes : 1];
        if (bytes) std::memcpy(d->block, t->block, bytes);
        d->nodes = d->block;
        d->leaves = d->block + static_cast<size_t>(t->nodeCount) * 76;
        d->indices = reinterpret_cast<uint16_t*>(d->leaves + static_cast<size_t>(t->leafCount) * 32);
        m_vptree = d;
    }
    if (s->m_material && s->m_nmaterial) {
        m_material = new FileMaterial[s->m_nmaterial];
        for (int i = 0; i < s->m_nmaterial; ++i) m_material[i].CopyFrom(s->m_material[i]);
        m_nmaterial = s->m_nmaterial;
        if (m_mesh) m_mesh->LoadMaterialTextures(m_material, m_nmaterial, 0);
    }
    m_rtype = s->m_rtype;
    m_bsphere = s->m_bsphere;
    m_bbox = s->m_bbox;
}

// s must not be this node or one below it, since Release runs before anything is read from it. The
// node keeps its own place under its parent.
int CObj::Dup(const CObj* s, int newMotionSlots, int flags) {
    CObj* parent = m_parent;
    Release(false);
    m_parent = parent;
    // Name and file are copied before CopyMesh, which looks the mesh up by them.
    std::memcpy(m_name, s->m_name, sizeof(m_name));
    std::memcpy(m_file, s->m_file, sizeof(m_file));
    std::memcpy(m_motfile, s->m_motfile, sizeof(m_motfile));
    m_matrix = s->m_matrix;
    m_world = s->m_world;
    m_flags = s->m_flags;
    m_flags2 = s->m_flags2;
    m_header = s->m_header;
    m_attr = s->m_attr;
    m_lightbyte = s->m_lightbyte;
    m_lightcol = s->m_lightcol;
    m_lightintensity = s->m_lightintensity;
    std::memcpy(m_lightcone, s->m_lightcone, sizeof(m_lightcone));
    std::memcpy(m_camera, s->m_camera, sizeof(m_camera));
    m_camnear = s->m_camnear;
    m_camfar = s->m_camfar;
    m_camheight = s->m_camheight;
    m_iscamera = s->m_iscamera;
    m_alpha = s->m_alpha;
    m_zfnk = s->m_zfnk;
    m_drawfunc = s->m_drawfunc;
    m_bsphere = s->m_bsphere;
    m_bbox = s->m_bbox;
    m_rtype = s->m_rtype;
    m_renderbyte = s->m_renderbyte;
    if (s->m_ik) {
        m_ik = new uint8_t[kIkBlockBytes];
        std::memcpy(m_ik, s->m_ik, kIkBlockBytes);
    }
    BindMotion(s, newMotionSlots, 0);  // plug data, matrix and motion
    CopyMesh(s, flags);
    if (s->m_bone) {
        m_bone = new BoneBlock;
        m_bone->Clear();
        const BoneBlock* b = s->m_bone;
        if (b->IsSkin()) {
            m_bone->skip = 0;
            m_bone->BoneCreate(b->slotCount);
            std::memcpy(m_bone->rootName, b->rootName, sizeof(b->rootName));
            m_bone->boneCount = b->boneCount;
            // Copies all slots up to Capacity rather than only boneCount; BoneCreate was given the
            // same slot count just above.
            for (int i = 0; i < b->Capacity(); ++i) {
                std::memcpy(m_bone->names1[i], b->names1[i], BoneBlock::kNameSize);
                std::memcpy(m_bone->names2[i], b->names2[i], BoneBlock::kNameSize);
            }
        } else {
            m_bone->InitBonePart();
        }
        m_isbone = 0;
        m_bone->bindOffset = b->bindOffset;
        m_bone->stretch[0] = b->stretch[0];
        m_bone->stretch[1] = b->stretch[1];
        m_bone->state = b->state;
        m_bone->setup = b->setup;
    }
    // Room is reserved for the full source count, but empty slots are skipped, so children end up
    // packed at the front: sources A, null, B give A, B and a count of 2. The child name table is
    // not copied.
    if (s->m_numchild > 0 && ReserveChildren(s->m_numchild, false)) {
        int n = 0;
        for (int i = 0; i < s->m_numchild; ++i) {
            if (!s->m_child[i]) continue;
            CObj* c = NewObj();
            c->m_parent = this;
            c->Dup(s->m_child[i], newMotionSlots, flags);
            m_child[n++] = c;
        }
        m_numchild = static_cast<uint8_t>(n);
    }
    // The flag came over with m_flags2; clearing it marks the copy's matrix as not yet computed.
    m_flags2 &= ~NF2_MATRIX_DONE;
    return 1;
}

// ---------------------------------------------------------------------------
// Memory estimate and keep levels

uint32_t CObj::CalcMemorySize(bool withRender) const {
    // Gives an estimate built from fixed sizes, not a measurement. A bare node with room for three
    // children counts 688 + 3 * 44 = 820. The capacity is charged, not the number of children in
    // use.
    uint64_t total = 688;
    if (m_vpackindexsp && m_vpackindex && m_nvpack > 0) {
        total += 44u * static_cast<uint32_t>(m_nvpack);
        // Three indices make one triangle, so a pack with 300 indices adds 100 * 76 = 7600 bytes
        // on top of its 44.
        for (int i = 0; i < m_nvpack; ++i) total += 76u * static_cast<uint32_t>(m_vpackindex[i].count / 3);
    } else if (m_vpackindexsp) {
        total += 44u * static_cast<uint32_t>(m_vpackindexsp->partCount) + 76u * m_vpackindexsp->triangleCount;
    }
    if (m_vptree) {
        total += 20 + 32u * m_vptree->nodeCount + 76u * m_vptree->leafCount + 2u * m_vptree->indexCount;
    }
    total += 44u * m_childcap;
    if (m_ik) total += 240;
    total += 344u * m_nmaterial;
    if (m_posehist) total += 1024;
    for (int g = 0; g < kPlugSlots; ++g)
        if (m_plugdata[g]) total += ReadU32LE(m_plugdata[g]);
    if (m_bone) {
        if (m_bone->skip || m_bone->boneCount == 0)
            total += 88;
        else
            total += 152 + 160u * static_cast<uint32_t>(m_bone->slotCount);
    }
    total += 4u * (static_cast<uint32_t>(m_ncolnode) + m_nmeshnode + static_cast<uint32_t>(m_nupdate));
    if (m_cdl) total += 6144;
    if (withRender) {
        if (m_keymat) {
            uint64_t caps = 0;
            for (const AnimTrack& t : m_keymat->track) caps += static_cast<uint32_t>(t.capacity);
            total += 272 + 72 * caps;
        }
        if (m_mesh) {
            total += 76;
            // The skinned formula needs both a type in this list and a bone block. Type 23 is
            // listed but 24 is not, so 24 gets its larger constant from the plain formula.
            static const uint8_t kSkinnedTypes[] = {0,  1,  2,  4,  5,  6,  18, 19, 23, 27, 28, 32, 33,
                                                    34, 35, 36, 38, 44, 45, 54, 58, 59};
            bool skinType = false;
            for (uint8_t t : kSkinnedTypes) skinType |= (t == m_rtype);
            const bool big = m_rtype == 23 || m_rtype == 24;
            // A node that shares a mesh without packs has m_vpack null, so the counts come from
            // the drawable mesh instead. One plain pack with 300 indices adds 159 + 8400 + 176 =
            // 8735.
            const int packs = m_vpack ? m_nvpack : m_mesh->partCount;
            for (int i = 0; i < packs; ++i) {
                const uint32_t ic = m_vpackindex ? static_cast<uint32_t>(m_vpackindex[i].count)
                                                 : static_cast<uint32_t>(m_mesh->parts[i].indexCount);
                if (skinType && m_bone)
                    total += 160 + 36u * ic + (big ? 794 : 282);
                else
                    total += 159 + 28u * ic + (big ? 540 : 176);
            }
            if (skinType && m_bone)
                total += 52u * static_cast<uint32_t>(m_bone->boneCount) + 356;
            else
                total += 240;
        }
        if (m_motion) total += 4;
        if (m_animat) total += 64u * static_cast<uint32_t>(m_numframe > 0 ? m_numframe : 0);
    }
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) total += m_child[i]->CalcMemorySize(withRender);
    // The sum is kept in 64 bits within a node, but each call returns 32 bits, so a subtree of 4
    // GiB or more wraps.
    return static_cast<uint32_t>(total);
}

namespace {
// Calls fn with the texture slot of each named stage, children first. A slot used by several parts
// or stages is passed once for each use, not once per texture.
template <typename Fn>
void KeepLevels(CObj* o, Fn fn) {
    for (int i = 0; i < o->m_numchild; ++i)
        if (o->m_child[i]) KeepLevels(o->m_child[i], fn);
    if (!o->m_mesh || o->m_nvpack == 0 || !o->m_material) return;
    for (int i = 0; i < o->m_mesh->partCount; ++i) {
        const RenderMeshPart& p = o->m_mesh->parts[i];
        if (p.material < 0 || p.material >= o->m_nmaterial) continue;
        for (int s = 0; s < 4; ++s) {
            if (!o->m_material[p.material].textureName[s][0]) continue;
            // The file material only tells whether a texture is named; the slot comes from the
            // render mesh part and is range-checked before use.
            const int slot = p.mat.stage[s].texture;
            if (slot >= 0 && slot < CTexMgr::kSlots) fn(slot);
        }
    }
}
}  // namespace

// Uses the same walk as LowerTextureKeepLevel, so both reach the same slots equally often as long
// as the tree, meshes and materials do not change in between.
int CObj::RaiseTextureKeepLevel(int level) {
    KeepLevels(this, [level](int slot) { TexMgr().RaiseKeepLevel(slot, level); });
    return 1;
}

int CObj::LowerTextureKeepLevel(int level) {
    KeepLevels(this, [level](int slot) { TexMgr().LowerKeepLevel(slot, level); });
    return 1;
}

// Ignores its argument and returns 0, for places that need a setup function with nothing to do.
int ModelSetupStub(void*) { return 0; }
