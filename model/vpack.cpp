/*
 * Stores vertices as one interleaved block whose layout follows from a 16-bit mask, and converts
 * such blocks to and from a "VPAC" byte image and from exported mesh records. SetFormat turns the
 * mask into attribute tables and a zeroed block; copying, building and loading call it first and
 * fill the header fields and vertices afterwards, because it clears both. Attributes are then
 * found through the tables by their mask bit. CVPack, IndexArray and ExportMesh have no
 * destructors, so an owned block needs an explicit release, and plain assignment of a pack shares
 * its block.
 */
#include "model/vpack.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/bytes.h"
#include "platform/alert.h"

namespace {
float F32Vpack(const uint8_t* p) {
    const uint32_t u = ReadU32LE(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
void PutF32(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    WriteU32LE(p, u);
}
// A float outside int's range (or NaN) has no int: it saturates, NaN reads 0.
int Trunc(float v) {
    if (!(v == v)) return 0;
    // As a float, 2147483647 rounds up to 2147483648, so this catches values from 2^31 up. The
    // largest float below that, 2147483520, still converts exactly.
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(v);
}
uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 1 ? 0 : (v >= 255 ? 255 : v)); }
}  // namespace

// The test bit & (bit - 1) is nonzero when more than one bit is set, so 0x0011 gives 0. The ranges
// 0x0001-0x0008 and 0x0100-0x0800 are four floats each; the other bits take four bytes.
int VPackBitSize(uint32_t bit) {
    if (bit == 0 || (bit & (bit - 1)) || bit > 0x8000) return 0;
    if (bit <= 0x0008 || (bit >= 0x0100 && bit <= 0x0800)) return 16;
    return 4;
}

// Must keep the same ranges as VPackBitSize: type 1 goes with 16 bytes, types 2 and 3 with 4.
int VPackBitType(uint32_t bit) {
    if (bit == 0 || (bit & (bit - 1)) || bit > 0x8000) return 0;
    if (bit <= 0x0008 || (bit >= 0x0100 && bit <= 0x0800)) return 1;
    if (bit == 0x0010 || bit == 0x0020) return 2;
    return 3;
}

// Mask 0x51D1 has two 16-byte attributes and five 4-byte ones, so its stride is 2 * 16 + 5 * 4 =
// 52. Bits above 0x8000 add nothing.
int VPackStride(uint32_t mask) {
    int s = 0;
    for (uint32_t b = 1; b <= 0x8000; b <<= 1)
        if (mask & b) s += VPackBitSize(b);
    return s;
}

Vector4 DecodeSByte4(const uint8_t b[4], bool normalise) {
    float v[4];
    for (int i = 0; i < 4; ++i) {
        int s = static_cast<int8_t>(b[i]);
        // -128 has no positive twin: it reads as -127, so -1.0 keeps its sign.
        if (normalise) {
            if (s == -128) s = -127;
            v[i] = static_cast<float>(s) / 127.0f;
        } else {
            v[i] = static_cast<float>(s);
        }
    }
    return Vector4(v[0], v[1], v[2], v[3]);
}

Vector4 DecodeUByte4(const uint8_t b[4], bool normalise) {
    const float k = normalise ? 1.0f / 255.0f : 1.0f;
    return Vector4(b[0] * k, b[1] * k, b[2] * k, b[3] * k);
}

// Fractions are cut toward zero, not rounded: normalised 0.5 becomes 63.5 and is stored as 63.
// Normalised input never yields -128, since the clamp stops at -1.0, which is -127. A NaN passes
// both comparisons of the clamp and ends as 0 in Trunc.
void EncodeSByte4(const Vector4& v, bool normalise, uint8_t out[4]) {
    const float in[4] = {v.x, v.y, v.z, v.w};
    for (int i = 0; i < 4; ++i) {
        float f = in[i];
        if (normalise) {
            f = f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
            f *= 127.0f;
        } else {
            f = f < -128.0f ? -128.0f : (f > 127.0f ? 127.0f : f);
        }
        out[i] = static_cast<uint8_t>(static_cast<int8_t>(Trunc(f)));
    }
}

void EncodeUByte4(const Vector4& v, bool normalise, uint8_t out[4]) {
    const float in[4] = {v.x, v.y, v.z, v.w};
    for (int i = 0; i < 4; ++i) {
        float f = in[i];
        if (normalise) {
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            // Adding a half before the cut rounds to nearest: 0.5 gives 128.0 and is stored as
            // 128, while 1.0 gives 255.5 and still fits as 255.
            f = f * 255.0f + 0.5f;
        } else {
            f = f < 0.0f ? 0.0f : (f > 255.0f ? 255.0f : f);
        }
        out[i] = static_cast<uint8_t>(Trunc(f));
    }
}

// Only overwrites the fields and frees nothing, so it also works on the raw memory of a new pack
// and on one whose block now belongs to another pack. Use Release when the block is owned.
void CVPack::Reset() {
    sphere = Vector4();
    box.min = Vector4();
    box.max = Vector4();
    data = nullptr;
    vertexCount = stride = 0;
    mask = 0;
    attrCount = 0;
    std::memset(attrType, 0, sizeof(attrType));
    std::memset(attrOffset, 0, sizeof(attrOffset));
    std::memset(attrSize, 0, sizeof(attrSize));
    std::memset(attrBit, 0, sizeof(attrBit));
    storage = 0;
    materialIndex = 0;
    sphereFlag = boneCount = 0;
    std::memset(bonePalette, 0, sizeof(bonePalette));
}

// Storage 0 marks data the pack does not own, which is dropped without being freed. A second call
// does nothing more, because Reset has set storage to 0.
void CVPack::Release() {
    if (storage != 0) FreeModelBlock(data);
    Reset();
}

// Drops the old contents before checking anything, so a false return leaves an empty pack.
// Attributes are laid out in rising bit order: mask 0x0111 puts 0x0001 at offset 0, 0x0010 at 16
// and 0x0100 at 20, with a stride of 36.
bool CVPack::SetFormat(int count, uint32_t m, int storageKind) {
    Release();
    if (count <= 0) return false;
    int offset = 0, n = 0;
    for (uint32_t b = 1; b <= 0x8000; b <<= 1) {
        if (!(m & b)) continue;
        attrType[n] = VPackBitType(b);
        attrSize[n] = VPackBitSize(b);
        attrOffset[n] = offset;
        attrBit[n] = b;
        offset += attrSize[n];
        ++n;
    }
    if (n == 0) {
        Reset();
        return false;
    }
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(offset);
    auto* block = static_cast<uint8_t*>(AllocModelBlock(bytes));
    if (!block) {
        Reset();
        return false;
    }
    // Attributes that the caller has no source for stay zero, which CopyFrom and CVPackLoadBuffer
    // rely on when they skip one.
    std::memset(block, 0, bytes);
    attrCount = n;
    stride = offset;
    vertexCount = count;
    mask = m & 0xFFFFu;
    data = block;
    // Whatever kind is asked for, the stored value is nonzero, so Release will free the block.
    storage = storageKind == 3 ? 3 : 1;
    return true;
}

void CVPack::CopyHeader(const CVPack& s) {
    sphere = s.sphere;
    box = s.box;
    materialIndex = s.materialIndex;
    sphereFlag = s.sphereFlag;
    boneCount = s.boneCount;
    std::memcpy(bonePalette, s.bonePalette, sizeof(bonePalette));
}

// Any out pointer may be null. An index out of range writes zeros through the others and returns
// false, so a caller can loop until the first false.
bool CVPack::GetAttribute(int i, int* type, uint32_t* bit, int* size, int* offset) const {
    const bool ok = i >= 0 && i < attrCount;
    if (type) *type = ok ? attrType[i] : 0;
    if (bit) *bit = ok ? attrBit[i] : 0;
    if (size) *size = ok ? attrSize[i] : 0;
    if (offset) *offset = ok ? attrOffset[i] : 0;
    return ok;
}

int CVPack::FindAttribute(uint32_t bit) const {
    for (int i = 0; i < attrCount; ++i)
        if (attrBit[i] == bit) return i;
    return -1;
}

// With a positive count all eight entries are copied, whatever the count is, so palette must hold
// eight. With zero or less it is not read and the stored palette is cleared.
void CVPack::SetBonePalette(int count, const int32_t palette[8]) {
    boneCount = static_cast<uint8_t>(count);
    std::memset(bonePalette, 0, sizeof(bonePalette));
    if (count > 0) std::memcpy(bonePalette, palette, sizeof(bonePalette));
}

Vector4 CVPack::Position(int v) const {
    const int a = FindAttribute(kAttrPosition);
    if (a < 0 || !data || v < 0 || v >= vertexCount) return Vector4();
    const uint8_t* p = data + static_cast<size_t>(v) * static_cast<size_t>(stride) + static_cast<size_t>(attrOffset[a]);
    float f[4];
    std::memcpy(f, p, 16);
    return Vector4(f[0], f[1], f[2], f[3]);
}

// Needs the position attribute; without it, or without data, the old box and sphere are kept. The
// margin widens only the box, while the sphere is worked out from the bare extents.
bool CVPack::ComputeBounds(const Vector4& margin, const Vector4& scale, bool withRadius) {
    const int a = FindAttribute(kAttrPosition);
    if (!data || a < 0) return false;
    Vector4 mn(1e8f, 1e8f, 1e8f, 0), mx(-1e8f, -1e8f, -1e8f, 0);
    for (int v = 0; v < vertexCount; ++v) {
        const Vector4 p = Position(v);
        mn.x = std::fmin(mn.x, p.x); mn.y = std::fmin(mn.y, p.y); mn.z = std::fmin(mn.z, p.z);
        mx.x = std::fmax(mx.x, p.x); mx.y = std::fmax(mx.y, p.y); mx.z = std::fmax(mx.z, p.z);
    }
    box.min = Vector4(mn.x - margin.x, mn.y - margin.y, mn.z - margin.z, mn.w);
    box.max = Vector4(mx.x + margin.x, mx.y + margin.y, mx.z + margin.z, mx.w);
    const Vector4 c((mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f, (mn.z + mx.z) * 0.5f, 0);
    // Moves the minimum corner away from the centre by scale, so the radius is the half diagonal
    // of extents grown by 1 + scale. For a box from -1 to 1 on each axis, scale 0 gives about 1.73
    // and scale 1 about 3.46.
    const Vector4 m2(mn.x + (mn.x - c.x) * scale.x, mn.y + (mn.y - c.y) * scale.y, mn.z + (mn.z - c.z) * scale.z, 0);
    const float dx = m2.x - c.x, dy = m2.y - c.y, dz = m2.z - c.z;
    sphere = Vector4(c.x, c.y, c.z, withRadius ? std::sqrt(dx * dx + dy * dy + dz * dz) : 0.0f);
    return true;
}

// An empty source is refused before this pack is touched. After that the old contents are gone,
// and the header fields are copied even if the allocation fails.
bool CVPack::CopyFrom(const CVPack& s, uint32_t m, int storageKind) {
    if (s.vertexCount < 1 || !s.data) return false;
    SetFormat(s.vertexCount, m, storageKind);
    CopyHeader(s);
    if (!data) return false;
    // Equal masks mean equal offsets and stride, so the whole block can be copied at once.
    // Otherwise each attribute is copied across vertex by vertex, and those the source lacks stay
    // zero.
    if (mask == s.mask) {
        std::memcpy(data, s.data, static_cast<size_t>(vertexCount) * static_cast<size_t>(stride));
        return true;
    }
    for (int i = 0; i < attrCount; ++i) {
        const int j = s.FindAttribute(attrBit[i]);
        if (j < 0) continue;
        for (int v = 0; v < vertexCount; ++v)
            std::memcpy(data + static_cast<size_t>(v) * stride + attrOffset[i],
                        s.data + static_cast<size_t>(v) * s.stride + s.attrOffset[j], static_cast<size_t>(attrSize[i]));
    }
    return true;
}

// Float vertices are 28 floats in 112 bytes, packed ones 40 bytes; floatVertices must match what
// e.vertices holds, as nothing here can check it. A bad bone index returns false midway, with the
// pack still owning its partly filled block.
bool CVPack::BuildFromExport(const ExportMesh& e, uint32_t m, int storageKind, bool floatVertices) {
    if (e.vertexCount <= 0 || !e.vertices || !SetFormat(e.vertexCount, m, storageKind)) return false;
    sphere = Vector4(e.center[0], e.center[1], e.center[2], 0.0f);
    box = e.box;
    materialIndex = e.materialIndex;
    sphereFlag = static_cast<uint8_t>(e.sphereFlag);
    boneCount = static_cast<uint8_t>(e.boneCount);
    // The exported palette counts in units of three, so an entry of 12 becomes 4.
    for (int i = 0; i < 8; ++i) bonePalette[i] = e.bonePalette[i] / 3;
    const int aPos = FindAttribute(kAttrPosition), aNrm = FindAttribute(kAttrNormal), aCol = FindAttribute(kAttrColor),
              aTex = FindAttribute(kAttrTexCoord), aCol2 = FindAttribute(kAttrColor2),
              aWgt = FindAttribute(kAttrWeights), aIdx = FindAttribute(kAttrBoneIndices);
    const size_t vsize = floatVertices ? kExportFloatVertexSize : kExportPackedVertexSize;
    for (int v = 0; v < vertexCount; ++v) {
        const uint8_t* src = e.vertices + static_cast<size_t>(v) * vsize;
        uint8_t* dst = data + static_cast<size_t>(v) * stride;
        auto at = [&](int a) { return dst + attrOffset[a]; };
        auto putVec = [&](int a, float x, float y, float z, float w) {
            uint8_t* p = at(a);
            PutF32(p, x); PutF32(p + 4, y); PutF32(p + 8, z); PutF32(p + 12, w);
        };
        float w[4];
        if (floatVertices) {
            float f[28];
            for (int i = 0; i < 28; ++i) f[i] = F32Vpack(src + 4 * i);
            if (aPos >= 0) putVec(aPos, f[0], f[1], f[2], 1.0f);
            if (aNrm >= 0) EncodeSByte4(Vector4(f[4], f[5], f[6], f[7]), true, at(aNrm));
            if (aCol >= 0) EncodeUByte4(Vector4(f[8], f[9], f[10], f[11]), true, at(aCol));
            if (aTex >= 0) putVec(aTex, f[12], f[13], f[14], f[15]);
            if (aCol2 >= 0) EncodeUByte4(Vector4(f[16], f[17], f[18], 1.0f), true, at(aCol2));
            if (aIdx >= 0)
                for (int i = 0; i < 4; ++i) {
                    // The palette holds 256 bones; anything else is a damaged mesh.
                    const float b = f[20 + i] / 3.0f;
                    // Written as a negated range so that NaN is refused too. A stored 767 gives
                    // 255.67 and is kept as 255, while 768 gives 256 and fails.
                    if (!(b >= 0.0f && b < 256.0f)) return false;
                    at(aIdx)[i] = static_cast<uint8_t>(b);
                }
            for (int i = 0; i < 4; ++i) w[i] = f[24 + i];
        } else {
            // Widens a signed byte to the full unsigned range: 127 becomes 255, 64 becomes 129,
            // and negative values end at 0.
            auto color = [](int8_t c) { return ClampByte(Trunc(static_cast<float>(c) / 127.0f * 255.0f + 0.5f)); };
            if (aPos >= 0) putVec(aPos, F32Vpack(src), F32Vpack(src + 4), F32Vpack(src + 8), 1.0f);
            if (aNrm >= 0) {
                uint8_t* p = at(aNrm);
                p[0] = src[36]; p[1] = src[37]; p[2] = src[38]; p[3] = 127;
            }
            if (aCol >= 0) {
                uint8_t* p = at(aCol);
                for (int i = 0; i < 3; ++i) p[i] = color(static_cast<int8_t>(src[20 + i]));
                p[3] = src[23];
            }
            if (aTex >= 0) putVec(aTex, F32Vpack(src + 12), F32Vpack(src + 16), 0.0f, 0.0f);
            if (aCol2 >= 0) {
                uint8_t* p = at(aCol2);
                for (int i = 0; i < 3; ++i) p[i] = color(static_cast<int8_t>(src[24 + i]));
                p[3] = 0;
            }
            if (aIdx >= 0) std::memcpy(at(aIdx), src + 28, 4);
            // Byte 0x80 ends up as full weight: as a signed byte it is -128, giving -1.0 here, and
            // the step below turns negatives into 1.0. Byte 64 gives 0.5.
            for (int i = 0; i < 4; ++i) w[i] = static_cast<float>(static_cast<int8_t>(src[32 + i])) / 128.0f;
        }
        if (aWgt >= 0) {
            for (float& x : w)
                if (x < 0.0f) x = 1.0f;
            // The divisor is the sum of the first two weights: 0.5 and 0.25 become 0.667 and
            // 0.333, stored as 170 and 85. A sum under 0.001 stores zeros instead of dividing by
            // almost nothing.
            const float s = w[0] + w[1];
            for (float& x : w) x = s < 0.001f ? 0.0f : x / s;
            for (int i = 0; i < 4; ++i) at(aWgt)[i] = ClampByte(Trunc(w[i] * 255.0f + 0.5f));
        }
    }
    return true;
}

// Builds into a separate pack and replaces the caller's only at the end, so a false return leaves
// pack as it was. With keepFormat the stored mask is used; without it the result has all 16
// attributes and a stride of 160.
bool CVPackLoadBuffer(CVPack& pack, const uint8_t* b, size_t size, bool keepFormat, int storageKind) {
    if (!b || size < 8 || std::memcmp(b, "VPAC", 4) != 0) {
        plat::Alert("CVPackLoadBuffer : unknown header code.");
        return false;
    }
    const uint32_t version = ReadU32LE(b + 4);
    if ((version & ~0xFFu) != kVPackVersion) {
        plat::Alert("CVPackLoadBuffer : struct version error.");
        return false;
    }
    if (version & 0xFFu) {
        plat::Alert("CVPackLoadBuffer : vtx version error.");
        return false;
    }
    if (size < kVPackHeaderSize) return false;
    const int32_t count = ReadI32LE(b + 56);
    const int32_t storedStride = ReadI32LE(b + 60);
    const uint32_t m = ReadU32LE(b + 64) & 0xFFFFu;
    if (count <= 0) return false;
    // The stored stride and count must describe bytes that are really there.
    if (storedStride <= 0 || static_cast<uint64_t>(count) * static_cast<uint64_t>(storedStride) >
                                 static_cast<uint64_t>(size - kVPackHeaderSize))
        return false;
    // The copy below moves whole vertices, so the stored stride has to equal the one SetFormat
    // derives from the mask.
    if (keepFormat && storedStride != VPackStride(m)) return false;
    CVPack fresh;
    if (!fresh.SetFormat(count, keepFormat ? m : 0xFFFFu, storageKind)) return false;
    float f[12];
    for (int i = 0; i < 12; ++i) f[i] = F32Vpack(b + 8 + 4 * i);
    fresh.sphere = Vector4(f[0], f[1], f[2], f[3]);
    fresh.box.min = Vector4(f[4], f[5], f[6], f[7]);
    fresh.box.max = Vector4(f[8], f[9], f[10], f[11]);
    fresh.materialIndex = static_cast<int16_t>(ReadU16LE(b + 328));
    fresh.sphereFlag = b[330];
    fresh.boneCount = b[331];
    for (int i = 0; i < 8; ++i) fresh.bonePalette[i] = ReadI32LE(b + 332 + 4 * i);
    const uint8_t* src = b + kVPackHeaderSize;
    if (keepFormat) {
        std::memcpy(fresh.data, src, static_cast<size_t>(count) * static_cast<size_t>(storedStride));
    } else {
        const int32_t n = ReadI32LE(b + 68);
        for (int i = 0; i < n && i < 16; ++i) {
            const uint32_t bit = ReadU32LE(b + 264 + 4 * i);
            const int32_t off = ReadI32LE(b + 136 + 4 * i);
            const int j = fresh.FindAttribute(bit);
            // Entries with an unknown bit, or reaching past the stored vertex, are skipped and
            // stay zero. With stride 52, a 4-byte attribute fits at offset 48 but not at 49. The
            // 64-bit sum cannot overflow on a huge offset.
            if (j < 0 || off < 0 || static_cast<int64_t>(off) + fresh.attrSize[j] > storedStride) continue;
            for (int v = 0; v < count; ++v)
                std::memcpy(fresh.data + static_cast<size_t>(v) * fresh.stride + fresh.attrOffset[j],
                            src + static_cast<size_t>(v) * storedStride + off, static_cast<size_t>(fresh.attrSize[j]));
        }
    }
    pack.Release();
    pack = fresh;
    fresh.Reset();  // ownership moved
    return true;
}

size_t CVPackBlockSize(const CVPack& p) {
    return kVPackHeaderSize + static_cast<size_t>(p.vertexCount) * static_cast<size_t>(p.stride);
}

// The buffer must hold CVPackBlockSize bytes: 100 vertices of stride 52 need 364 + 5200 = 5564.
// The offsets here have to match those read by CVPackLoadBuffer.
void CVPackWriteBuffer(const CVPack& p, uint8_t* b) {
    std::memset(b, 0, kVPackHeaderSize);
    std::memcpy(b, "VPAC", 4);
    WriteU32LE(b + 4, kVPackVersion);
    const float f[12] = {p.sphere.x,  p.sphere.y,  p.sphere.z,  p.sphere.w,  p.box.min.x, p.box.min.y,
                         p.box.min.z, p.box.min.w, p.box.max.x, p.box.max.y, p.box.max.z, p.box.max.w};
    for (int i = 0; i < 12; ++i) PutF32(b + 8 + 4 * i, f[i]);
    WriteI32LE(b + 56, p.vertexCount);
    WriteI32LE(b + 60, p.stride);
    WriteU32LE(b + 64, p.mask);
    WriteI32LE(b + 68, p.attrCount);
    // All 16 slots are written, the unused ones as zeros left by Reset. The four tables take 64
    // bytes each, from 72 up to the material index at 328.
    for (int i = 0; i < 16; ++i) {
        WriteI32LE(b + 72 + 4 * i, p.attrType[i]);
        WriteI32LE(b + 136 + 4 * i, p.attrOffset[i]);
        WriteI32LE(b + 200 + 4 * i, p.attrSize[i]);
        WriteU32LE(b + 264 + 4 * i, p.attrBit[i]);
    }
    WriteU16LE(b + 328, static_cast<uint16_t>(p.materialIndex));
    b[330] = p.sphereFlag;
    b[331] = p.boneCount;
    for (int i = 0; i < 8; ++i) WriteI32LE(b + 332 + 4 * i, p.bonePalette[i]);
    if (p.data) std::memcpy(b + kVPackHeaderSize, p.data, static_cast<size_t>(p.vertexCount) * p.stride);
}

// Releases the old block first, so the array must have been through Init before its first use. A
// negative n or a failed allocation leaves it empty.
bool IndexArray::Alloc(int n, bool sixteenBit) {
    Release();
    if (n < 0) return false;
    const size_t bytes = static_cast<size_t>(n) * (sixteenBit ? 2u : 4u);
    // Zero indices still get a one-byte block, so an empty array succeeds with a non-null pointer
    // and a count of 0.
    auto* block = static_cast<uint8_t*>(AllocModelBlock(bytes ? bytes : 1));
    if (!block) return false;
    std::memset(block, 0, bytes ? bytes : 1);
    indices = block;
    count = n;
    kind = sixteenBit ? 2 : 1;
    return true;
}

void IndexArray::Release() {
    FreeModelBlock(indices);
    Init();
}

// A refused source leaves this array as it was. The index width is carried over, so 300 16-bit
// indices copy 600 bytes.
bool IndexArray::CopyFrom(const IndexArray* s) {
    if (!s || s->count <= 0 || !s->indices || s->kind == 0) return false;
    if (!Alloc(s->count, s->kind == 2)) return false;
    std::memcpy(indices, s->indices, static_cast<size_t>(count) * (kind == 2 ? 2u : 4u));
    return true;
}

// Has to run before the first AllocVertices or FreeVertices, which decide from owner whether to
// delete the old pointer.
void ExportMesh::Init() {
    std::memset(center, 0, sizeof(center));
    owner = 0;
    materialIndex = 0;
    vertexCount = 0;
    box.min = Vector4();
    box.max = Vector4();
    sphereFlag = boneCount = 0;
    std::memset(bonePalette, 0, sizeof(bonePalette));
    vertices = nullptr;
}

// Needs the full 112 header bytes at p. Neither owner nor vertices is touched, so vertexCount may
// be set while no vertices are there yet.
void ExportMesh::ReadHeader(const uint8_t* p) {
    for (int i = 0; i < 4; ++i) center[i] = F32Vpack(p + 4 * i);
    materialIndex = static_cast<int16_t>(ReadU16LE(p + 20));
    vertexCount = ReadI32LE(p + 28);
    float f[8];
    for (int i = 0; i < 8; ++i) f[i] = F32Vpack(p + 32 + 4 * i);
    box.min = Vector4(f[0], f[1], f[2], f[3]);
    box.max = Vector4(f[4], f[5], f[6], f[7]);
    sphereFlag = p[64];
    boneCount = p[68];
    for (int i = 0; i < 8; ++i) bonePalette[i] = ReadI32LE(p + 80 + 4 * i);
}

// On failure vertices is null but vertexCount keeps its earlier value, so test the pointer and not
// the count. The new bytes are uninitialised.
void ExportMesh::AllocVertices(int count, size_t vertexSize) {
    FreeVertices();
    if (count <= 0) return;
    vertices = new (std::nothrow) uint8_t[static_cast<size_t>(count) * vertexSize];
    if (!vertices) return;
    vertexCount = count;
    owner = 1;
}

// Only vertices with owner bit 1 set are deleted; others are just forgotten. It also clears
// boneCount, and AllocVertices starts here, so a bone count has to be set after allocating.
void ExportMesh::FreeVertices() {
    if (owner & 1) delete[] vertices;
    vertices = nullptr;
    owner = 0;
    boneCount = 0;
}
