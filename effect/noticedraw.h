#pragma once
// How the HUD notices look: the level-up panel in the lower middle, the skill
// panel sliding in from the right edge and the two banner rows, in the HUD's
// 480 x 272 coordinates. The layout is worked out apart from the drawing so
// that the panels' sizes and movement can be checked without a device.
#include <cstddef>
#include <cstdint>

#include "effect/notices.h"

class GameMain;

struct NoticeLook {
    bool shown = false;
    // The window frame (level-up and skill panels) or the dark band (banners).
    float left = 0, top = 0, width = 0, height = 0;
    float frameAlpha = 0;
    // The text, drawn when its alpha is above 0.
    float textX = 0, textY = 0, textAlpha = 0;
    // The member's face (level-up type 0 and skill panels), 12 x 16 units,
    // flashing white with that strength while it is above 0.
    bool face = false;
    float faceX = 0, faceY = 0, flash = 0;
    // Banners: the band's opacity 0..175 away from its soft ends.
    int bandOpacity = 0;
};

// The look of a notice at its timer, for its text of that width and number
// of lines and the visibility level 0..7.
NoticeLook LayoutNotice(const HudNotice& n, int visibility, int textWidth, int lines);

// The notice's text (GBK mark-up): the member's name, level, skill name and
// skill level come from the field; types 2 to 4 have their own text.
void NoticeText(const HudNotice& n, GameMain* gm, char* out, size_t capacity);

// The band of a banner as a strip of eight coloured vertices (x, y, alpha
// byte), transparent at both ends.
struct NoticeBandVertex {
    float x, y;
    uint8_t alpha;
};
void NoticeBand(const NoticeLook& look, NoticeBandVertex (&out)[8]);
