#pragma once
// Name registries that let models loaded from the same file share their
// meshes and motions, and the node bone block in its two forms.
//
// Keys are the file name followed by the node name, kept whole: two files
// whose names agree only in a prefix never share an entry.
#include <cstdint>
#include <string>
#include <unordered_map>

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
    std::unordered_map<std::string, int> index;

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
        int16_t refs = 0;
        MotionBlock* block = nullptr;
        Matrix4* frames = nullptr;
        int16_t frameCount = 0;
    };
    struct KeyEntry {
        std::string name;
        size_t hash = 0;
        int16_t refs = 0;
        KeyMatrix* keys = nullptr;
    };
    MotionEntry motions[kSlots];
    KeyEntry keys[kSlots];
    std::unordered_map<std::string, int> motionIndex;
    std::unordered_map<std::string, int> keyIndex;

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
};

// The registries of the process (kept with the texture manager's work area
// in the design; cleared by ClearModelRegistries at start-up).
ObjNameRegistry& ObjRegistry();
MotionNameRegistry& MotionRegistry();
void ClearModelRegistries();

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
