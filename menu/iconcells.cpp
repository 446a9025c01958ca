#include "menu/iconcells.h"

#include <algorithm>
#include <cstdint>

IconUV GetItemIconUV(int n) {
    return {static_cast<float>(n % 16) * 0.0625f, static_cast<float>(n / 16) * 0.0625f};
}

IconUV GetItemIconUV48(int n) {
    return {static_cast<float>(n % 10) * 0.09375f, static_cast<float>(n / 10) * 0.09375f + 0.5f};
}

IconTexel GetSkillIconCell(int n) { return {(n % 10) * 48, (n / 10) * 48}; }

int GetSheetCell48x128(int n, IconTexel* out) {
    if (out) *out = {(n % 5) * 48, (n / 5) * 128};
    return (n / 5) * 5;
}

IconTexel GetSheetCell48x64(int n) { return {(n % 5) * 48, (n / 5) * 64}; }

int ClampSignedPercent(int a, int b) {
    const int sum = static_cast<int8_t>(a & 0xFF) + static_cast<int8_t>(b & 0xFF);
    return std::clamp(sum, -100, 100);
}
