// The slot screen's picture reader (a slot's icon0.png) on damaged files:
// the header within the screen's bounds, then the rows, each delivered once
// and in order, never past the picture. Bounds that keep each run short
// (hundreds a second): inputs up to 64 KB, rows decoded for pictures up to
// 256 x 256 (larger ones stop at the header check, as the screen's bound
// stops them at 1024).
#include <cstdint>
#include <cstdlib>

#include "platform/png_reader.h"

namespace {
constexpr size_t kMaxInput = 64u << 10;
constexpr uint32_t kScreenSide = 1024;
constexpr uint32_t kDecodedSide = 256;
volatile uint64_t g_sink = 0;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    plat::PngReader reader;
    if (!reader.OpenMemory(data, size)) return 0;
    const uint32_t w = reader.Width(), h = reader.Height();
    if (w == 0 || h == 0 || w > kScreenSide || h > kScreenSide) return 0;
    if (w > kDecodedSide || h > kDecodedSide) return 0;
    uint32_t next = 0;
    uint64_t sum = 0;
    reader.Decode([&](uint32_t y, const uint32_t* argb) {
        if (y != next || y >= h) std::abort();
        ++next;
        for (uint32_t x = 0; x < w; ++x) sum += argb[x];  // every pixel of the row is there
    });
    reader.Close();
    g_sink = sum;
    return 0;
}
