/*
 * Turns a picture number into a sheet cell, with the remainder as column and the quotient as row,
 * and adds two helpers that sum signed bytes and list the party.
 */
#include "menu/iconcells.h"

#include <algorithm>
#include <cstdint>

#include "field/gamemain.h"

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
    // A low byte of 0xF6 counts as -10, so with b = 30 the result is 20.
    const int sum = static_cast<int8_t>(a & 0xFF) + static_cast<int8_t>(b & 0xFF);
    return std::clamp(sum, -100, 100);
}

int BuildPartyOrder(GameMain& gm, int* list, int mode) {
    const int size = mode == 1 ? 10 : 4;
    for (int i = 0; i < size; ++i) list[i] = -1;
    int first = 0;
    for (int s = 0; s < 3; ++s)
        if (gm.activeSlots[s] == 0) {
            first = s;
            break;
        }
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        // Active slots holding 1, 0, 2 start at slot 1 and list 0, 2, 1; if none holds member 0,
        // the start is slot 0.
        const int member = gm.activeSlots[(first + k) % 3];
        if (member >= 0) list[count++] = member;
    }
    if (!mode) return count;
    for (int k = 0; k < 10 && count < size; ++k) {
        if (!gm.GetFlag(413 + k)) continue;
        bool active = false;
        for (int s = 0; s < GameMain::kActiveSlots; ++s) active |= gm.activeSlots[s] == k;
        if (!active) list[count++] = k;
    }
    return count;
}
