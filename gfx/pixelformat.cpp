/*
 * Translates an image's flag word or legacy code into the fields of a descriptor, turns those
 * fields back into flags, and checks them against each other. Resetting comes before applying
 * flags, because some flag words leave a field as it was. The queries work from the current
 * fields, so they follow later changes, including the repairs made by the check.
 */
#include "gfx/pixelformat.h"

#include <algorithm>
#include <cstring>
#include <string>

void PixelFormat::ResetForRead() {
    baseFormat = pixelBitFormat = useAlpha = -1;
    compression = pixelFormat = mipmap = multiPlane = 0;
    itpRevision = 3;
}

// Codes outside the table pass through as flag words when bit 31 or bit 30 is set. The rest, such
// as 5, give 0, which SetFromFlags turns into an unset base, compression and layout.
uint32_t PixelFormat::LegacyCodeToFlags(int32_t code) {
    switch (code) {
        case 999: return 0x108802;
        case 1000: return 0x108801;
        case 1001: return 0x110802;
        case 1002: return 0x110801;
        case 1003: return 0x110402;
        case 1004: return 0x110401;
        case 1005: return 0x210401;
        case 1006: return 0x400401;
        default: break;
    }
    if (code < 0 || (code & 0x40000000)) return uint32_t(code);  // already a flag word
    return 0;
}

// In each group of bits the first match wins. Legacy code 999 gives 0x108802: 0x2 makes it 16-bit
// with bit format 2, 0x8000 sets compression 0, 0x800 sets layout 0, and useAlpha becomes -1 for
// want of either alpha bit.
void PixelFormat::SetFromFlags(uint32_t f) {
    if (f & 0x1) {
        // If none of these three bits accompanies 0x1, baseFormat keeps its earlier value; after
        // ResetForRead that is -1.
        if (f & 0x100000) baseFormat = 0;
        else if (f & 0x200000) baseFormat = 1;
        else if (f & 0x400000) baseFormat = 2;
        pixelBitFormat = 0;
    } else if (f & 0xE) {
        baseFormat = 4;
        pixelBitFormat = (f & 0x8) ? 1 : (f & 0x2) ? 2 : 3;
    } else if (f & 0x10) {
        baseFormat = 5;
        pixelBitFormat = 5;
    } else if (f & 0x7000000) {
        baseFormat = (f & 0x1000000) ? 6 : (f & 0x2000000) ? 7 : 8;
        pixelBitFormat = 6;
    } else {
        baseFormat = -1;
    }
    // With 0x8000 clear, 0x20000 counts only beside 0x10000: 0x30000 gives 2, 0x20000 alone gives
    // -1.
    compression = (f & 0x8000) ? 0 : (f & 0x10000) ? ((f & 0x20000) ? 2 : 1) : -1;
    // baseFormat must be settled before this step, since 0x2000 means layout 3 except for
    // block-compressed data, where it gives layout 0.
    if (f & 0x400) pixelFormat = 1;
    else if (f & 0x800) pixelFormat = 0;
    else if (f & 0x1000) pixelFormat = 2;
    else if (f & 0x2000) pixelFormat = IsBlockCompressed() ? 0 : 3;
    else if (f & 0x4000) pixelFormat = 4;
    else pixelFormat = -1;
    mipmap = (f & 0x8000000) ? 1 : 0;
    useAlpha = (f & 0x10000000) ? 1 : (f & 0x20000000) ? 0 : -1;
}

int PixelFormat::GetBitsPerPixel() const {
    switch (baseFormat) {
        case 0: case 1: case 2: case 7: case 8: return 8;
        case 4: return 16;
        case 5: return 32;
        case 6: return 4;
        default: return 0;
    }
}

uint32_t PixelFormat::GetColourFlag() const {
    if (IsIndexed()) return 0x1;
    if (baseFormat == 4) return pixelBitFormat == 1 ? 0x8 : pixelBitFormat == 2 ? 0x2 : pixelBitFormat == 3 ? 0x4 : 0;
    if (baseFormat == 5 && pixelBitFormat == 5) return 0x10;
    return 0;
}

uint32_t PixelFormat::GetLayoutFlag() const {
    // Indexed by layout, so 0x800 precedes 0x400. A block-compressed image read with 0x2000 comes
    // back as 0x800.
    static const uint32_t kFlags[5] = {0x800, 0x400, 0x1000, 0x2000, 0x4000};
    return pixelFormat >= 0 && pixelFormat <= 4 ? kFlags[pixelFormat] : 0;
}

// With fix, fields that raise a warning are repaired; those that raise an error stay as they are.
// The range checks run after the repairs, so a 32-bit format whose one bad field is bit format 9
// gives a single warning with fix, but a warning and an error without it.
int PixelFormat::Validate(char* buffer, int capacity, int* errors, int* warnings, bool fix) {
    std::string text;
    int e = 0, w = 0;
    auto warn = [&](const char* m, int32_t& field, int32_t value) {
        text += m;
        ++w;
        if (fix) field = value;
    };
    auto error = [&](const char* m) {
        text += m;
        ++e;
    };
    if (IsIndexed()) {
        if (pixelBitFormat != 0) warn("warning: Pixel bit format type is not match for 256 color.\n", pixelBitFormat, 0);
        if (pixelFormat != 0 && pixelFormat != 1 && pixelFormat != 2 && pixelFormat != 4)
            warn("warning: Pixel format type is not match for 256 color.\n", pixelFormat, 0);
    } else if (baseFormat == 4) {
        if (pixelBitFormat == 4) warn("warning: Pixel bit format type is 16_auto.\n", pixelBitFormat, 1);
        else if (pixelBitFormat < 1 || pixelBitFormat > 3) warn("warning: Pixel bit format type is not match for 16bit color.\n", pixelBitFormat, 1);
        if (pixelFormat != 0 && pixelFormat != 2 && pixelFormat != 4) warn("warning: Pixel format type is not match for 16bit color.\n", pixelFormat, 0);
    } else if (baseFormat == 5) {
        if (pixelBitFormat != 5) warn("warning: Pixel bit format type is not match for 32bit color.\n", pixelBitFormat, 5);
        if (pixelFormat != 0 && pixelFormat != 2 && pixelFormat != 4) warn("warning: Pixel format type is not match for 32bit color.\n", pixelFormat, 0);
    } else if (IsBlockCompressed()) {
        if (pixelBitFormat != 6) warn("warning: BC format type must be set pixel bit format \"COMPRESSION\".\n", pixelBitFormat, 6);
        if (pixelFormat != 0 && pixelFormat != 3 && pixelFormat != 4) warn("warning: Pixel format type is not match for BC.\n", pixelFormat, 0);
    } else if (baseFormat == -1) {
        error("error: Base format type is invalid.\n");
    }
    if (baseFormat < -1 || baseFormat > 8) error("error: Base format type is undefined value.\n");
    if (pixelBitFormat < -1 || pixelBitFormat > 6) error("error: Pixel bit format type is undefined value.\n");
    if (pixelFormat < -1 || pixelFormat > 7) error("error: Pixel format type is undefined value.\n");
    if (compression < -1 || compression > 2) error("error: Compression type is undefined value.\n");
    if (mipmap < -1 || mipmap > 1) error("error: Mipmap type is undefined value.\n");
    if (useAlpha < -1 || useAlpha > 1) error("error: UseAlpha type is undefined value.\n");
    if (multiPlane < -1 || multiPlane > 2) error("error: MultiPlane type is undefined value.\n");
    if (itpRevision < 0 || itpRevision > 3) error("error: Itp revision type is undefined value.\n");
    if (text.empty()) text = "No error and warning.\n";
    if (buffer && capacity > 0) {
        // One byte is kept for the terminator, so a capacity of 1 yields an empty string.
        const size_t n = std::min(text.size(), size_t(capacity - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    if (errors) *errors = e;
    if (warnings) *warnings = w;
    return e;
}
