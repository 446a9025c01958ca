#pragma once
// The render material of a mesh part: blend, alpha test and cull states and
// four texture stages.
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
    // The 384-byte legacy material record.
    void FromLegacy(const uint8_t* record);
};
