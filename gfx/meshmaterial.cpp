/*
 * Fills a render material with defaults or from a legacy record, and compares two materials by
 * state; FromLegacy starts from Init, so a clear flag bit leaves the default in place.
 */
#include "gfx/meshmaterial.h"

#include <cstring>

#include "core/bytes.h"

void MeshMaterial::Init() {
    blendMode = auxFlag = blendFlag = alphaTest = cullMode = 0;
    alphaRef = 255;
    std::memset(params, 0, sizeof(params));
    for (MaterialStage& s : stage) s = {1, 0, 0, -1};
}

// Leaves out params and the stage textures, so two materials that differ only there compare equal.
bool MeshMaterial::SameState(const MeshMaterial& o) const {
    if (blendMode != o.blendMode || auxFlag != o.auxFlag || blendFlag != o.blendFlag || alphaTest != o.alphaTest ||
        cullMode != o.cullMode || alphaRef != o.alphaRef)
        return false;
    for (int i = 0; i < 4; ++i)
        if (stage[i].filter != o.stage[i].filter || stage[i].addressU != o.stage[i].addressU ||
            stage[i].addressV != o.stage[i].addressV)
            return false;
    return true;
}

void MeshMaterial::FromLegacy(const uint8_t* r) {
    Init();
    const uint32_t f = ReadU32LE(r + 380);
    alphaRef = ReadI32LE(r + 372);
    if (f & 0x1) cullMode = 2;
    // One mode is kept and the lowest set bit wins: 0x6 gives mode 1, not 2.
    if (f & 0x2)
        blendMode = 1;
    else if (f & 0x4)
        blendMode = 2;
    else if (f & 0x400)
        blendMode = 3;
    else if (f & 0x800)
        blendMode = 4;
    else if (f & 0x2000)
        blendMode = 5;
    if (f & 0x10000000u) auxFlag = 1;
    if (f & 0x1000) blendFlag = 1;
    if (f & 0x100) alphaTest = 1;
    const int u = (f & 0x40) ? 1 : ((f & 0x80) ? 2 : 0);
    const int v = (f & 0x10) ? 1 : ((f & 0x20) ? 2 : 0);
    for (MaterialStage& s : stage) {
        if (f & 0x200) s.filter = 0;
        s.addressU = u;
        s.addressV = v;
    }
}
