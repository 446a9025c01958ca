#pragma once
// Name registries that let models loaded from the same file share their
// meshes and motions, and the node bone block in its two forms.
//
// Keys are the file name followed by the node name, kept whole: two files
// whose names agree only in a prefix never share an entry.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/mathlib.h"

struct CObj;
struct CVPack;
struct IndexArray;
struct KeyMatrix;
struct RenderMesh;

// The 4-byte motion block of a node: the registry slot of its matrix animation.
struct MotionBlock {
    int32_t slot;
};

// Name index of a registry: key to the lowest slot that holds it. Open
// addressing over (hash, slot) cells; keys themselves stay in the registry's
// entries, so a lookup touches one cell and the entry it then shares.
class RegistryIndex {
public:
    explicit RegistryIndex(int cellsPow2) : cells_(static_cast<size_t>(cellsPow2)), mask_(cells_.size() - 1) {}
    // Keys are short (a file name and a node name): eight bytes a step, then
    // a final mix so that the low bits the cells use depend on every byte.
    static size_t HashOf(std::string_view key) {
        uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
        size_t i = 0;
        for (; i + 8 <= key.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, key.data() + i, 8);
            h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
        }
        uint64_t tail = 0;
        if (i < key.size()) std::memcpy(&tail, key.data() + i, key.size() - i);
        h = (h ^ tail) * 0x94D049BB133111EBull;
        h ^= h >> 31;
        return static_cast<size_t>(h);
    }

    void Clear() { std::fill(cells_.begin(), cells_.end(), Cell{}); }
    // Entries are E with name and hash; -1 when the key is not indexed.
    template <typename E>
    int Find(const E* table, std::string_view key, size_t hash) const {
        const Cell* c = Locate(table, key, hash);
        return c && c->slot >= 0 ? c->slot : -1;
    }
    // Indexes slot under its entry's name unless a lower slot holds it already.
    template <typename E>
    void Add(const E* table, int slot) {
        const E& e = table[slot];
        Cell* c = Locate(table, e.name, e.hash);
        if (c->slot < 0)
            *c = Cell{static_cast<uint32_t>(e.hash), slot};
        else if (slot < c->slot)
            c->slot = slot;
    }
    // Before slot's name changes: the key moves to the next slot holding it, or goes.
    template <typename E>
    void Remove(const E* table, int count, int slot) {
        const E& e = table[slot];
        if (e.name.empty()) return;
        Cell* c = Locate(table, e.name, e.hash);
        if (c->slot != slot) return;
        for (int i = slot + 1; i < count; ++i)
            if (table[i].hash == e.hash && table[i].name == e.name) {
                c->slot = i;
                return;
            }
        Erase(static_cast<size_t>(c - cells_.data()));
    }

private:
    struct Cell {
        uint32_t hash = 0;
        int32_t slot = -1;  // -1 = empty
    };
    // The cell holding key, else the empty cell that ends its probe.
    template <typename E>
    Cell* Locate(const E* table, std::string_view key, size_t hash) const {
        const uint32_t h = static_cast<uint32_t>(hash);
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            Cell& c = const_cast<Cell&>(cells_[i]);
            if (c.slot < 0) return &c;
            if (c.hash == h && table[c.slot].hash == hash && table[c.slot].name == key) return &c;
        }
    }
    // Backward-shift deletion keeps every probe chain unbroken.
    void Erase(size_t i) {
        for (size_t j = (i + 1) & mask_; cells_[j].slot >= 0; j = (j + 1) & mask_) {
            const size_t home = cells_[j].hash & mask_;
            const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!between) {
                cells_[i] = cells_[j];
                i = j;
            }
        }
        cells_[i] = Cell{};
    }
    std::vector<Cell> cells_;
    size_t mask_;
};

class ObjNameRegistry {
public:
    static constexpr int kSlots = 640;
    struct Entry {
        std::string name;  // empty = free
        size_t hash = 0;   // of name, compared first
        int32_t refs = 0;
        RenderMesh* mesh = nullptr;
        CVPack* packs = nullptr;
        IndexArray* indices = nullptr;
        int32_t packCount = 0;
    };
    Entry slots[kSlots];
    // Key to the lowest slot that holds it; kept by every change of a name.
    RegistryIndex index{2048};

    void Clear();
    int FindOrReserve(const char* file, const char* node, int* freeSlot, int flags);
    void SetName(int slot, const char* file, const char* node);
    void Register(int slot, RenderMesh* mesh, CVPack* packs, IndexArray* indices, int packCount);
    int AddRef(const RenderMesh* mesh, bool readOnly);
    int Release(const RenderMesh* mesh);
    int UsedCount() const;
    // Empties a slot whatever its count (a reserved slot the reader could not fill).
    void Forget(int slot);
    const Entry* Get(int slot) const { return slot >= 0 && slot < kSlots ? &slots[slot] : nullptr; }
    Entry* Get(int slot) { return slot >= 0 && slot < kSlots ? &slots[slot] : nullptr; }
};

class MotionNameRegistry {
public:
    static constexpr int kSlots = 1152;
    struct MotionEntry {
        std::string name;
        size_t hash = 0;
        uint64_t file = 0;  // FileKey of the file part of name, 0 = none
        int16_t refs = 0;
        MotionBlock* block = nullptr;
        Matrix4* frames = nullptr;
        int16_t frameCount = 0;
    };
    struct KeyEntry {
        std::string name;
        size_t hash = 0;
        uint64_t file = 0;  // FileKey of the file part of name, 0 = none
        int16_t refs = 0;
        KeyMatrix* keys = nullptr;
    };
    MotionEntry motions[kSlots];
    KeyEntry keys[kSlots];
    RegistryIndex motionIndex{4096};
    RegistryIndex keyIndex{4096};
    // Changes whenever a key slot takes or loses a name: a look-up remembered
    // at one value gives the same slot while it lasts.
    uint64_t keyNamesVersion = 1;

    // Empty a slot whatever its count (a reserved slot the reader could not fill).
    void ForgetMotion(int slot);
    void ForgetKey(int slot);

    void Clear();
    int FreeMotionSlot();
    int FreeKeySlot();
    void SetMotionName(int slot, const char* file, const char* node);
    void SetKeyName(int slot, const char* file, const char* node);
    // model non-null: also accept the "Bone_"/"Mesh_"/"Null_" twins of the node name.
    int FindOrReserveMotion(const char* file, const char* node, int* freeSlot, const CObj* model);
    int FindOrReserveKey(const char* file, const char* node, int* freeSlot, const CObj* model);
    int AddRefMotion(const MotionBlock* block);
    int AddRefKey(const KeyMatrix* keys);
    int ReleaseMotion(const MotionBlock* block);
    int ReleaseKey(const KeyMatrix* keys);

    // Entries named after a file, counted per file: what a reader noted about
    // the file holds as long as the file's entries stay registered. The era
    // is 0 while the file has none and changes whenever its last one goes.
    static uint64_t FileKey(const char* file);
    uint64_t FileEra(const char* file) const;
    // An entry takes its file's name (Hold) or gives it up (Drop).
    void Hold(uint64_t& entryFile, const char* file);
    void Drop(uint64_t& entryFile);

private:
    struct FileLife {
        int32_t live = 0;
        uint64_t era = 0;
    };
    std::unordered_map<uint64_t, FileLife> files_;  // nodes stay put: lastLife_ lasts until erased
    uint64_t nextEra_ = 0;
    uint64_t lastFile_ = 0;
    FileLife* lastLife_ = nullptr;
};

// The registries of the process (kept with the texture manager's work area
// in the design; cleared by ClearModelRegistries at start-up).
ObjNameRegistry& ObjRegistry();
MotionNameRegistry& MotionRegistry();
void ClearModelRegistries();
// Drops what the motion reader noted about the files it read (load.cpp).
void ForgetMotionFileNotes();
// Forgets which model and motion files were said damaged, so that the next
// game says each again (once).
void ForgetDamagedModelFiles();

// Bone block. Bone-part form: skip = 1, the fields up to boneCount.
// Skin form: skip = 0 with the bone lists in one "BoneCreate" block.
struct BoneBlock {
    Matrix4 bindOffset;
    float stretch[2];  // rest length, animated length
    CObj* refNode;     // chain root
    CObj* skinnedMesh;
    CObj* paletteSource;
    uint8_t skip;
    uint8_t state;
    uint8_t setup;
    uint8_t pad;
    int16_t boneCount;
    int16_t slotCount;
    CObj** bones;
    CObj** rootBones;
    char** names1;
    char** names2;
    char rootName[40];
    uint8_t* storage;

    static constexpr int kNameSize = 40;
    // Bytes of one entry of the "BoneCreate" block: palette matrix, four
    // pointer lists and the two 40-byte names.
    static constexpr size_t kEntrySize = 64 + 4 * sizeof(void*) + 2 * kNameSize;

    void Clear();
    int BoneCreate(int c);
    void FreeBones();
    void InitBonePart();
    bool IsSkin() const { return skip == 0 && storage != nullptr; }
    Matrix4* Palette() const { return reinterpret_cast<Matrix4*>(storage); }
    int Capacity() const { return storage ? slotCount + 4 : 0; }
};

// Links skinned nodes of the update list to earlier ones with the same bones.
void ShareSkinMatrices(CObj* root);
