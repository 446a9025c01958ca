#include "model/registry.h"

#include <cstring>
#include <new>

#include "gfx/rendermesh.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {
std::string Key(const char* file, const char* node) {
    std::string k = file ? file : "";
    k += node ? node : "";
    return k;
}
}  // namespace

ObjNameRegistry& ObjRegistry() {
    static ObjNameRegistry registry;
    return registry;
}

MotionNameRegistry& MotionRegistry() {
    static MotionNameRegistry registry;
    return registry;
}

void ClearModelRegistries() {
    ObjRegistry().Clear();
    MotionRegistry().Clear();
}

// ---------------------------------------------------------------------------
// Object registry

void ObjNameRegistry::Clear() {
    for (Entry& e : slots) e = Entry();
}

int ObjNameRegistry::FindOrReserve(const char* file, const char* node, int* freeSlot, int flags) {
    const std::string key = Key(file, node);
    int free = -1;
    for (int i = 0; i < kSlots; ++i) {
        Entry& e = slots[i];
        if (!e.name.empty()) {
            if (!(flags & 1) && e.name == key) {
                if (freeSlot) *freeSlot = free;
                return i;
            }
        } else if (free < 0) {
            free = i;
            e.refs = 0;
        }
    }
    if (freeSlot) *freeSlot = free;
    if (free < 0) {
        plat::Alert("Obj aki nasi");
        return -1;
    }
    slots[free].name = key;
    return -1;
}

void ObjNameRegistry::SetName(int slot, const char* file, const char* node) {
    if (Entry* e = Get(slot)) e->name = Key(file, node);
}

void ObjNameRegistry::Register(int slot, RenderMesh* mesh, CVPack* packs, IndexArray* indices, int packCount) {
    Entry* e = Get(slot);
    if (!e) return;
    e->mesh = mesh;
    e->packs = packs;
    e->indices = indices;
    e->packCount = packCount;
}

int ObjNameRegistry::AddRef(const RenderMesh* mesh, bool readOnly) {
    if (!mesh) return 0;
    Entry* e = Get(mesh->registrySlot);
    if (!e) return 0;
    if (!readOnly) ++e->refs;
    return e->refs;
}

int ObjNameRegistry::Release(const RenderMesh* mesh) {
    if (!mesh) return 0;
    Entry* e = Get(mesh->registrySlot);
    if (!e) return 0;
    --e->refs;
    if (e->refs < 1) {
        *e = Entry();
        return 0;
    }
    return e->refs;
}

int ObjNameRegistry::UsedCount() const {
    int n = 0;
    for (const Entry& e : slots) n += e.name.empty() ? 0 : 1;
    return n;
}

// ---------------------------------------------------------------------------
// Motion registry

void MotionNameRegistry::Clear() {
    for (MotionEntry& e : motions) e = MotionEntry();
    for (KeyEntry& e : keys) e = KeyEntry();
}

int MotionNameRegistry::FreeMotionSlot() {
    for (int i = 0; i < kSlots; ++i)
        if (motions[i].name.empty()) return i;
    plat::Alert("Mot aki nai");
    return -1;
}

int MotionNameRegistry::FreeKeySlot() {
    for (int i = 0; i < kSlots; ++i)
        if (keys[i].name.empty()) return i;
    plat::Alert("mot aki nasi");
    return -1;
}

void MotionNameRegistry::SetMotionName(int slot, const char* file, const char* node) {
    if (slot >= 0 && slot < kSlots) motions[slot].name = Key(file, node);
}

void MotionNameRegistry::SetKeyName(int slot, const char* file, const char* node) {
    if (slot >= 0 && slot < kSlots) keys[slot].name = Key(file, node);
}

namespace {
template <typename E>
int FindOrReserveIn(E* table, const char* file, const char* node, int* freeSlot, const CObj* model,
                    const char* fullAlert) {
    const std::string key = Key(file, node);
    int free = -1;
    for (int i = 0; i < MotionNameRegistry::kSlots; ++i) {
        E& e = table[i];
        if (!e.name.empty()) {
            if (e.name == key) {
                if (freeSlot) *freeSlot = free;
                return i;
            }
        } else if (free < 0) {
            free = i;
            e.refs = 0;
        }
    }
    if (model && node && std::strlen(node) >= 5 &&
        (std::strncmp(node, "Bone_", 5) == 0 || std::strncmp(node, "Mesh_", 5) == 0 ||
         std::strncmp(node, "Null_", 5) == 0)) {
        const char* prefixes[3] = {"Bone_", "Mesh_", "Null_"};
        std::string alt[3];
        for (int p = 0; p < 3; ++p) alt[p] = std::string(file ? file : "") + prefixes[p] + (node + 5);
        for (int i = 0; i < MotionNameRegistry::kSlots; ++i) {
            const E& e = table[i];
            if (e.name.empty()) continue;
            if (e.name == alt[0] || e.name == alt[1] || e.name == alt[2]) {
                if (freeSlot) *freeSlot = free;
                return i;
            }
        }
    }
    if (freeSlot) *freeSlot = free;
    if (free < 0) {
        plat::Alert(fullAlert);
        return -1;
    }
    table[free].name = key;
    return -1;
}
}  // namespace

int MotionNameRegistry::FindOrReserveMotion(const char* file, const char* node, int* freeSlot, const CObj* model) {
    return FindOrReserveIn(motions, file, node, freeSlot, model, "Mot aki nasi");
}

int MotionNameRegistry::FindOrReserveKey(const char* file, const char* node, int* freeSlot, const CObj* model) {
    return FindOrReserveIn(keys, file, node, freeSlot, model, "MotK aki nasi");
}

int MotionNameRegistry::AddRefMotion(const MotionBlock* b) {
    if (!b || b->slot < 0 || b->slot >= kSlots) return 0;
    return ++motions[b->slot].refs;
}

int MotionNameRegistry::AddRefKey(const KeyMatrix* k) {
    if (!k || k->slot < 0 || k->slot >= kSlots) return 0;
    return ++keys[k->slot].refs;
}

int MotionNameRegistry::ReleaseMotion(const MotionBlock* b) {
    if (!b || b->slot < 0 || b->slot >= kSlots) return 0;
    MotionEntry& e = motions[b->slot];
    if (--e.refs < 1) {
        e = MotionEntry();
        return 0;
    }
    return e.refs;
}

int MotionNameRegistry::ReleaseKey(const KeyMatrix* k) {
    if (!k || k->slot < 0 || k->slot >= kSlots) return 0;
    KeyEntry& e = keys[k->slot];
    if (--e.refs < 1) {
        e = KeyEntry();
        return 0;
    }
    return e.refs;
}

// ---------------------------------------------------------------------------
// Bone blocks

void BoneBlock::Clear() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    bindOffset.Identity();
}

int BoneBlock::BoneCreate(int c) {
    FreeBones();
    if (c < 0 || c > 0x7FFF - 4) return 0;
    const size_t n = static_cast<size_t>(c) + 4;
    storage = new (std::nothrow) uint8_t[n * kEntrySize];
    if (!storage) return 0;
    std::memset(storage, 0, n * kEntrySize);
    slotCount = static_cast<int16_t>(c);
    uint8_t* p = storage + 64 * n;
    bones = reinterpret_cast<CObj**>(p);
    rootBones = reinterpret_cast<CObj**>(p + sizeof(void*) * n);
    names1 = reinterpret_cast<char**>(p + 2 * sizeof(void*) * n);
    names2 = reinterpret_cast<char**>(p + 3 * sizeof(void*) * n);
    char* text1 = reinterpret_cast<char*>(p + 4 * sizeof(void*) * n);
    char* text2 = text1 + kNameSize * n;
    for (size_t i = 0; i < n; ++i) {
        names1[i] = text1 + kNameSize * i;
        names2[i] = text2 + kNameSize * i;
    }
    return static_cast<int>(n);
}

void BoneBlock::FreeBones() {
    delete[] storage;
    storage = nullptr;
    bones = rootBones = nullptr;
    names1 = names2 = nullptr;
    slotCount = 0;
}

void BoneBlock::InitBonePart() {
    stretch[0] = stretch[1] = 0.0f;
    refNode = skinnedMesh = paletteSource = nullptr;
    skip = 1;
    state = 0;
    setup = 0;
}

void ShareSkinMatrices(CObj* root) {
    if (!root || !root->m_linked || !root->m_updatenodes) return;
    if (!RenderSkinningEnabled()) return;
    auto qualifies = [](const CObj* n) {
        const BoneBlock* b = n->m_bone;
        return b && b->skip == 0 && b->boneCount != 0 && b->rootBones && b->rootBones[0];
    };
    for (int i = 0; i < root->m_nupdate; ++i) {
        CObj* n = root->m_updatenodes[i];
        if (!qualifies(n)) continue;
        for (int j = 0; j < i; ++j) {
            CObj* m = root->m_updatenodes[j];
            if (!qualifies(m)) continue;
            if (m->m_bone->boneCount == n->m_bone->boneCount && m->m_bone->bones && n->m_bone->bones &&
                m->m_bone->bones[0] == n->m_bone->bones[0]) {
                n->m_bone->paletteSource = m;
                break;
            }
        }
    }
}
