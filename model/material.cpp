/*
 * Converts materials between memory, the stored pair of blocks and the legacy record. Load has
 * LoadInfo fill the render values and then copies the names itself; Write puts the same fields at
 * the same offsets, so a layout change has to be made on both sides. Readers reset their target
 * before filling it, so stages and names the source does not supply keep their Init values. Names
 * end in a zero byte, either because the buffer was cleared first or because Load writes one.
 */
#include "model/material.h"

#include <cstring>

#include "core/bytes.h"
#include "platform/alert.h"

namespace {
// Copies up to the first zero byte or the smallest of keep, srcLength and capacity - 1. As dst is
// cleared first and its last byte is not written again, the result is terminated even when src is
// not.
void CopyName(char* dst, size_t capacity, const uint8_t* src, size_t srcLength, size_t keep) {
    std::memset(dst, 0, capacity);
    size_t n = 0;
    while (n < keep && n < srcLength && n + 1 < capacity && src[n]) ++n;
    std::memcpy(dst, src, n);
}
}  // namespace

void FileMaterial::Init() {
    material.Init();
    std::memset(name, 0, sizeof(name));
    std::memset(textureName, 0, sizeof(textureName));
}

void FileMaterial::CopyFrom(const FileMaterial& s) {
    material = s.material;
    CopyName(name, sizeof(name), reinterpret_cast<const uint8_t*>(s.name), sizeof(s.name), 63);
    for (int j = 0; j < 4; ++j)
        CopyName(textureName[j], 32, reinterpret_cast<const uint8_t*>(s.textureName[j]), 32, 31);
}

void FileMaterial::FromLegacy(const uint8_t* r) {
    Init();
    material.FromLegacy(r);
    CopyName(name, sizeof(name), r, 64, 63);
    // The texture fields start at 64, 128, 192 and 256. Only 9 characters of each are kept, so a
    // 12-character name loses its last 3.
    for (int j = 0; j < 4; ++j) CopyName(textureName[j], 32, r + 64 + 64 * j, 64, 9);
}

void FileMaterial::FromLegacyDefaultAlpha(const uint8_t* r) {
    uint8_t copy[kLegacyMaterialSize];
    std::memcpy(copy, r, sizeof(copy));
    // Offset 372 is where WriteLegacyMaterial puts the alpha reference. It is replaced whatever
    // the record held, in a local copy, so the caller's record stays unchanged.
    WriteI32LE(copy + 372, 255);
    FromLegacy(copy);
}

namespace CMaterialLoadBuffer {

namespace {
bool CheckHeader(const uint8_t* b, const char* magic) {
    if (std::memcmp(b, magic, 4) != 0) {
        plat::Alert("CMaterialLoadBuffer : unknown header code.");
        return false;
    }
    const uint32_t v = ReadU32LE(b + 4);
    if ((v & ~0xFFu) != kMaterialVersion) {
        plat::Alert("CMaterialLoadBuffer : info version error.");
        return false;
    }
    // 0x00010001 passes the test above and stops here, while 0x00020000 has already stopped there.
    // Only exactly 0x00010000 is accepted.
    if (v & 0xFFu) {
        plat::Alert("CMaterialLoadBuffer : texinfo version error.");
        return false;
    }
    return true;
}
}  // namespace

bool LoadInfo(MeshMaterial& m, const uint8_t* b, size_t size) {
    if (!b || size < kMaterialInfoSize) return false;
    if (!CheckHeader(b, "MATM")) return false;
    if (ReadU32LE(b + 8) > kMaterialInfoSize) return false;
    // Reset only after the checks, so a refused block leaves m untouched.
    m.Init();
    m.blendMode = ReadI32LE(b + 16);
    m.auxFlag = ReadI32LE(b + 20);
    m.blendFlag = ReadI32LE(b + 24);
    m.alphaTest = ReadI32LE(b + 28);
    m.cullMode = ReadI32LE(b + 32);
    m.alphaRef = ReadI32LE(b + 36);
    for (int i = 0; i < 16; ++i) {
        const uint32_t u = ReadU32LE(b + 40 + 4 * i);
        std::memcpy(&m.params[i / 4][i % 4], &u, 4);
    }
    // A count above 4 is cut to the stage array; a negative one runs no loop and still succeeds.
    int stages = ReadI32LE(b + 108);
    if (stages > 4) stages = 4;
    for (int s = 0; s < stages; ++s) {
        m.stage[s].filter = ReadI32LE(b + 112 + 12 * s);
        m.stage[s].addressU = ReadI32LE(b + 116 + 12 * s);
        m.stage[s].addressV = ReadI32LE(b + 120 + 12 * s);
    }
    return true;
}

bool Load(FileMaterial& out, const uint8_t* b, size_t size) {
    out.Init();
    if (!LoadInfo(out.material, b, size)) return false;
    if (size < kMaterialInfoSize + 84) return false;
    const uint8_t* n = b + kMaterialInfoSize;
    if (!CheckHeader(n, "MATE")) return false;
    if (ReadU32LE(n + 8) > kMaterialNamesMax) return false;
    const int32_t L = ReadI32LE(n + 12);
    // A length below 1 would put the terminator before the name.
    if (L < 1) return false;
    // The stored length counts the terminator: 5 keeps four characters and puts a zero in name[4].
    const size_t len = L > 64 ? 64 : static_cast<size_t>(L);
    std::memcpy(out.name, n + 16, len);
    out.name[len - 1] = 0;
    const int32_t S = ReadI32LE(n + 80);
    int stages = ReadI32LE(b + 108);
    if (stages > 4) stages = 4;
    if (stages <= 0) return true;
    if (S < 1) return false;
    const size_t keep = S > 32 ? 32 : static_cast<size_t>(S);
    for (int j = 0; j < stages; ++j) {
        // S is the distance between names, keep the part of one that fits. With S = 40 the names
        // start at 276, 316 and so on, and 32 bytes of each are copied, the last of them
        // overwritten by zero.
        const size_t at = kMaterialInfoSize + 84 + static_cast<size_t>(j) * static_cast<size_t>(S);
        if (at + keep > size) return false;  // names must lie inside the record
        std::memcpy(out.textureName[j], b + at, keep);
        out.textureName[j][keep - 1] = 0;
    }
    return true;
}

// The buffer must hold kStoredSize bytes. All four stages and texture names are written whatever
// stageCount says, but Load takes back only the first stageCount of them.
void Write(const FileMaterial& m, int stageCount, uint8_t* b) {
    std::memset(b, 0, kStoredSize);
    std::memcpy(b, "MATM", 4);
    WriteU32LE(b + 4, kMaterialVersion);
    WriteU32LE(b + 8, kMaterialInfoSize);
    const MeshMaterial& r = m.material;
    const int32_t head[6] = {r.blendMode, r.auxFlag, r.blendFlag, r.alphaTest, r.cullMode, r.alphaRef};
    for (int i = 0; i < 6; ++i) WriteI32LE(b + 16 + 4 * i, head[i]);
    for (int i = 0; i < 16; ++i) {
        uint32_t u;
        std::memcpy(&u, &r.params[i / 4][i % 4], 4);
        WriteU32LE(b + 40 + 4 * i, u);
    }
    WriteI32LE(b + 108, stageCount);
    for (int s = 0; s < 4; ++s) {
        WriteI32LE(b + 112 + 12 * s, r.stage[s].filter);
        WriteI32LE(b + 116 + 12 * s, r.stage[s].addressU);
        WriteI32LE(b + 120 + 12 * s, r.stage[s].addressV);
    }
    uint8_t* n = b + kMaterialInfoSize;
    std::memcpy(n, "MATE", 4);
    WriteU32LE(n + 4, kMaterialVersion);
    WriteU32LE(n + 8, kMaterialNamesMax);
    WriteI32LE(n + 12, 64);
    std::memcpy(n + 16, m.name, 63);
    WriteI32LE(n + 80, 32);
    for (int j = 0; j < 4; ++j) std::memcpy(n + 84 + 32 * j, m.textureName[j], 31);
}

}  // namespace CMaterialLoadBuffer

void WriteLegacyMaterial(uint8_t* out, const char* name, const char* const textures[4], int alphaRef, uint32_t flags) {
    std::memset(out, 0, kLegacyMaterialSize);
    // At most 63 characters are copied, so the cleared last byte of the field stays as terminator.
    // A null name or texture leaves its field zero.
    if (name) std::strncpy(reinterpret_cast<char*>(out), name, 63);
    for (int j = 0; j < 4; ++j)
        if (textures && textures[j]) std::strncpy(reinterpret_cast<char*>(out + 64 + 64 * j), textures[j], 63);
    WriteI32LE(out + 372, alphaRef);
    WriteU32LE(out + 380, flags);
}
