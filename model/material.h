#pragma once
// Render materials, file materials and the stored material blocks
// ("MATM" info + "MATE" names) and the 384-byte legacy record.
#include <cstddef>
#include <cstdint>

struct MaterialStage {
    int32_t filter;
    int32_t addressU;
    int32_t addressV;
    int32_t texture;  // texture slot, -1 none
};

struct MeshMaterial {
    int32_t blendMode;
    int32_t auxFlag;
    int32_t blendFlag;
    int32_t alphaTest;
    int32_t cullMode;
    int32_t alphaRef;
    float params[4][4];
    MaterialStage stage[4];

    void Init();
    void CopyFrom(const MeshMaterial& s) { *this = s; }
    void SetBlendMode(int v) { blendMode = v; }
    void SetAuxFlag(int v) { auxFlag = v; }
    void SetBlendFlag(int v) { blendFlag = v; }
    void SetStageTexture(int s, int slot) {
        if (s >= 0 && s < 4) stage[s].texture = slot;
    }
    int GetBlendMode() const { return blendMode; }
    int GetBlendFlag() const { return blendFlag; }
    int GetAlphaTest() const { return alphaTest; }
    int GetCullMode() const { return cullMode; }
    int GetStageFilter(int s) const { return stage[s & 3].filter; }
    int GetStageAddressU(int s) const { return stage[s & 3].addressU; }
    int GetStageAddressV(int s) const { return stage[s & 3].addressV; }
    int GetStageTexture(int s) const { return stage[s & 3].texture; }
    bool SameState(const MeshMaterial& o) const;
    // record: 384 bytes.
    void FromLegacy(const uint8_t* record);
};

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
