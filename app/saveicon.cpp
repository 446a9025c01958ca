#include "app/saveicon.h"

#include <algorithm>
#include <cstring>

#include "app/global.h"
#include "core/safefile.h"
#include "image/imagestream.h"
#include "image/itp.h"
#include "platform/png_writer.h"

std::vector<uint8_t> ShrinkToThumbnail(const void* pixels, int bytesPerPixel, int pitchPixels, int w, int h) {
    std::vector<uint8_t> out(size_t(kThumbWidth) * kThumbHeight * 3, 0);
    if (!pixels || w <= 0 || h <= 0 || (bytesPerPixel != 2 && bytesPerPixel != 4)) return out;
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    for (int v = 0; v < kThumbHeight; ++v)
        for (int u = 0; u < kThumbWidth; ++u) {
            const int x0 = u * w / kThumbWidth, x1 = (u + 1) * w / kThumbWidth;
            const int y0 = v * h / kThumbHeight, y1 = (v + 1) * h / kThumbHeight;
            uint64_t sum[3] = {0, 0, 0};
            int count = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* p = bytes + (size_t(y) * size_t(pitchPixels) + size_t(x)) * size_t(bytesPerPixel);
                    if (bytesPerPixel == 2) {
                        const uint32_t c = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
                        const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
                        sum[0] += r * 8 + r / 4;
                        sum[1] += g * 4 + g / 16;
                        sum[2] += b * 8 + b / 4;
                    } else {
                        sum[0] += p[0];
                        sum[1] += p[1];
                        sum[2] += p[2];
                    }
                    ++count;
                }
            uint8_t* o = &out[(size_t(v) * kThumbWidth + size_t(u)) * 3];
            for (int c = 0; c < 3; ++c) o[c] = count ? uint8_t(std::min<uint64_t>(255, sum[c] / uint64_t(count))) : 0;
        }
    return out;
}

void BlendThumbnailLogo(std::vector<uint8_t>& rgb, const uint8_t* indices, const uint8_t* paletteRgba, int logoWidth,
                        int logoHeight) {
    if (!indices || !paletteRgba || logoWidth <= 0 || logoHeight <= 0) return;
    if (rgb.size() < size_t(kThumbWidth) * kThumbHeight * 3) return;
    const int firstRow = std::max(0, 86 - logoHeight);
    const int lastColumn = std::min(logoWidth + 4, kThumbWidth) - 1;
    for (int ty = firstRow; ty <= 85; ++ty) {
        // Bottom rows of a tall logo: its row for thumbnail row 85 is its last.
        const int ly = logoHeight - 1 - (85 - ty);
        for (int tx = 4; tx <= lastColumn; ++tx) {
            const uint8_t* pal = paletteRgba + size_t(indices[size_t(ly) * size_t(logoWidth) + size_t(tx - 4)]) * 4;
            const uint32_t a = pal[3];
            uint8_t* o = &rgb[(size_t(ty) * kThumbWidth + size_t(tx)) * 3];
            for (int c = 0; c < 3; ++c) o[c] = uint8_t((pal[c] * a + o[c] * (255 - a)) / 255);
        }
    }
}

std::vector<uint8_t> EncodeThumbnail(const std::vector<uint8_t>& rgb) {
    if (rgb.size() < size_t(kThumbWidth) * kThumbHeight * 3) return {};
    std::vector<uint32_t> argb(size_t(kThumbWidth) * kThumbHeight);
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = 0xFF000000u | (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
    return plat::EncodePng(kThumbWidth, kThumbHeight, argb.data(), false);
}

std::vector<uint8_t> MakeSaveIcon() {
    if (!g_global || !g_global->kernel.Device() || !g_global->kernel.backBuffer) return {};
    C3DKV2& k = g_global->kernel;
    std::vector<uint32_t> screen;
    if (plat::gpu::Failed(k.Device()->ReadRenderTarget(k.backBuffer, &screen))) return {};
    const int pitch = k.windowWidth;
    if (screen.size() < size_t(pitch) * size_t(k.windowHeight)) return {};
    // The capture is 0xAARRGGBB: bytes 2, 1, 0 are red, green, blue.
    for (uint32_t& p : screen) p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16);
    std::vector<uint8_t> rgb = ShrinkToThumbnail(screen.data(), 4, pitch, std::min(pitch, k.windowWidth),
                                                 k.windowHeight);
    CSafeFile f;
    if (f.Open(g_global->MakeRootPath("system/logo.itp"), "rb")) {
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max(0, f.GetSize())));
        const bool read = !bytes.empty() && f.Read(bytes.data(), 1, static_cast<int>(bytes.size())) ==
                                                static_cast<int>(bytes.size());
        f.Close();
        DecodedImage logo;
        ImageStream s(bytes.data(), bytes.size());
        if (read && DecodeItp(s, ItpReadOptions{}, &logo) && logo.indexed &&
            logo.indices.size() >= size_t(logo.width) * logo.height)
            BlendThumbnailLogo(rgb, logo.indices.data(), logo.palette.data(), static_cast<int>(logo.width),
                               static_cast<int>(logo.height));
    }
    return EncodeThumbnail(rgb);
}
