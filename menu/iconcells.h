#pragma once
// Cells of the icon and picture sheets the menus, the HUD and the notices
// cut their icons from: fractions of an atlas or texel corners of a grid.
// Negative numbers follow C division (the callers pass 0 or more).

struct IconUV {
    float u = 0, v = 0;
};
struct IconTexel {
    int x = 0, y = 0;
};

// A 16 x 16 atlas: cells of 1/16.
IconUV GetItemIconUV(int n);
// 48-texel cells, 10 to a row, in the lower half of a 512-texel sheet.
IconUV GetItemIconUV48(int n);
// 48 x 48 texel cells, 10 to a row ("system/sklicon2.itp").
IconTexel GetSkillIconCell(int n);
// 48 x 128 texel cells, 5 to a row; the result is the first number of n's row.
int GetSheetCell48x128(int n, IconTexel* out);
// 48 x 64 texel cells, 5 to a row (the face sheet).
IconTexel GetSheetCell48x64(int n);
// The two low bytes of a and b as signed numbers, summed and held to -100..100.
int ClampSignedPercent(int a, int b);

class GameMain;
// The party in display order: 4 entries (10 in mode 1) from -1, then the
// three active slots from the first one that holds member 0 (empty ones
// skipped), and in a non-zero mode every joined member (flag 413 + k) not in
// the four active slots, as far as the list reaches. Gives the count listed.
int BuildPartyOrder(GameMain& gm, int* list, int mode);
