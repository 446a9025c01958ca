#pragma once
// File materials (a render material with its name and texture names), the
// stored material blocks ("MATM" info + "MATE" names) and the 384-byte legacy
// record.
#include <cstddef>
#include <cstdint>

#include "gfx/meshmaterial.h"

constexpr size_t kLegacyMaterialSize = 384;
constexpr size_t kMaterialInfoSize = 192;
constexpr size_t kMaterialNamesMax = 256;
constexpr uint32_t kMaterialVersion = 0x00010000u;

struct FileMaterial {
    MeshMaterial material;
    char name[64];
    char textureName[4][32];

    void Init();
    void CopyFrom(const FileMaterial& s);
    const char* GetName() const { return name; }
    const char* GetTextureName(int j) const { return textureName[j & 3]; }
    void FromLegacy(const uint8_t* record);
    void FromLegacyDefaultAlpha(const uint8_t* record);
};

namespace CMaterialLoadBuffer {
// block: one stored material of size bytes (info block, then names block at 192).
bool LoadInfo(MeshMaterial& out, const uint8_t* block, size_t size);
bool Load(FileMaterial& out, const uint8_t* block, size_t size);
// Writer of the stored form (448 bytes: info and names with stride 32).
constexpr size_t kStoredSize = 448;
void Write(const FileMaterial& m, int stageCount, uint8_t* out);
}  // namespace CMaterialLoadBuffer

// Writer of the legacy record (name, textures, alpha reference, flag word).
void WriteLegacyMaterial(uint8_t* out, const char* name, const char* const textures[4], int alphaRef, uint32_t flags);
