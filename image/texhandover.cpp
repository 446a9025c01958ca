#include "image/texhandover.h"

#include <cstddef>

uint32_t DecodedImage::ArgbAt(uint32_t x, uint32_t y) const {
    if (x >= width || y >= height) return 0;
    const size_t i = (size_t(y) * width + x) * 3;
    if (i + 2 >= rgb.size()) return 0;
    const uint32_t a = alpha.empty() ? 0xFFu : alpha[i];
    return (a << 24) | (uint32_t(rgb[i + 2]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i];
}

namespace {
class PendingTarget final : public TextureTarget {
public:
    int CreateTexture32(const char*, uint32_t, uint32_t, const uint8_t*, const uint8_t*, int,
                        const DecodedImage*) override {
        return -1;
    }
    int CreatePaletteTexture(const char*, uint32_t, uint32_t, const uint8_t*, const uint8_t*, int) override {
        return -1;
    }
    int UploadPaletteFrame(int, const uint8_t*, uint32_t, uint32_t, uint32_t, const uint8_t*, int) override {
        return 0;
    }
};
}  // namespace

TextureTarget& PendingTextureManager() {
    static PendingTarget target;
    return target;
}
