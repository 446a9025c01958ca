#pragma once
// Vertex packs: interleaved vertices described by a 16-bit attribute mask,
// the node's index arrays, and the exported mesh records of the older chunks.
#include <cstddef>
#include <cstdint>

#include "core/mathlib.h"
#include "gfx/modelblock.h"

constexpr uint32_t kVPackVersion = 0x00010000u;
constexpr size_t kVPackHeaderSize = 364;
constexpr uint32_t kVPackModelMask = 0x51D1u;

enum : uint32_t {
    kAttrPosition = 0x0001,
    kAttrNormal = 0x0010,
    kAttrColor = 0x0040,
    kAttrColor2 = 0x0080,
    kAttrTexCoord = 0x0100,
    kAttrWeights = 0x1000,
    kAttrBoneIndices = 0x4000,
};

// Size and type code of one mask bit (0, 0 for none or several bits).
int VPackBitSize(uint32_t bit);
int VPackBitType(uint32_t bit);
int VPackStride(uint32_t mask);

Vector4 DecodeSByte4(const uint8_t b[4], bool normalise);
Vector4 DecodeUByte4(const uint8_t b[4], bool normalise);
void EncodeSByte4(const Vector4& v, bool normalise, uint8_t out[4]);
void EncodeUByte4(const Vector4& v, bool normalise, uint8_t out[4]);

struct ExportMesh;

struct CVPack {
    Vector4 sphere;
    BoundingBox box;
    uint8_t* data;
    int32_t vertexCount;
    int32_t stride;
    uint32_t mask;
    int32_t attrCount;
    int32_t attrType[16];
    int32_t attrOffset[16];
    int32_t attrSize[16];
    uint32_t attrBit[16];
    int32_t storage;  // 0 none (data not owned), 1 or 3 engine heap (AllocModelBlock)
    int16_t materialIndex;
    uint8_t sphereFlag;
    uint8_t boneCount;
    int32_t bonePalette[8];

    CVPack() { Reset(); }
    void Reset();
    void Release();
    bool SetFormat(int count, uint32_t mask, int storage);
    // False when the mesh cannot be built: no vertices, or a bone index
    // outside the 256-bone palette (a damaged file).
    bool BuildFromExport(const ExportMesh& mesh, uint32_t mask, int storage, bool floatVertices);
    bool CopyFrom(const CVPack& source, uint32_t mask, int storage);
    void CopyHeader(const CVPack& source);
    bool ComputeBounds(const Vector4& margin, const Vector4& scale, bool withRadius);
    const Vector4& GetBoundingSphere() const { return sphere; }
    const BoundingBox& GetBoundingBox() const { return box; }
    int GetVertexCount() const { return vertexCount; }
    uint32_t GetFormatMask() const { return mask; }
    uint8_t* GetVertexData() const { return data; }
    int GetMaterialIndex() const { return materialIndex; }
    bool GetAttribute(int i, int* type, uint32_t* bit, int* size, int* offset) const;
    int FindAttribute(uint32_t bit) const;
    int IsSkinned() const { return boneCount; }
    const int32_t* GetBonePalette() const { return bonePalette; }
    void SetBonePalette(int count, const int32_t palette[8]);
    // Position of vertex v (w = 1), zero when the pack has no position.
    Vector4 Position(int v) const;
};

// Builds a pack from a stored "VPAC" block of size bytes (alerts on magic and
// version). The block must hold its header and count x stride bytes.
bool CVPackLoadBuffer(CVPack& pack, const uint8_t* block, size_t size, bool keepFormat, int storage);
// Writes the block of a pack; returns its size (364 + count x stride).
size_t CVPackBlockSize(const CVPack& pack);
void CVPackWriteBuffer(const CVPack& pack, uint8_t* out);

struct IndexArray {
    int32_t kind;  // 0 empty, 1 32-bit, 2 16-bit
    int32_t count;
    void* indices;

    void Init() {
        kind = 0;
        count = 0;
        indices = nullptr;
    }
    bool Alloc(int count, bool sixteenBit);
    void Release();
    bool CopyFrom(const IndexArray* source);
    uint32_t At(int i) const {
        return kind == 2 ? static_cast<const uint16_t*>(indices)[i] : static_cast<const uint32_t*>(indices)[i];
    }
};

// Exported piece: the 112-byte header of the older mesh chunks.
constexpr size_t kExportMeshHeaderSize = 112;
constexpr size_t kExportFloatVertexSize = 112;
constexpr size_t kExportPackedVertexSize = 40;

struct ExportMesh {
    float center[4];
    uint32_t owner;
    int16_t materialIndex;
    int32_t vertexCount;
    BoundingBox box;
    uint32_t sphereFlag;
    uint32_t boneCount;
    int32_t bonePalette[8];  // in units of three
    uint8_t* vertices;       // vertexCount x (112 or 40) bytes as stored

    void Init();
    // Fields of the stored header; vertices are set separately.
    void ReadHeader(const uint8_t* p);
    void AllocVertices(int count, size_t vertexSize);
    void FreeVertices();
};
