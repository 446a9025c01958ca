#pragma once
// Text popups: short words over a character ("Level Up!", condition names)
// whose letters pop in one by one, hold, then drift away and fade. At most
// 8, from the "CStrPopup" pool; a finished popup leaves the pool three frames
// later (deferred task 29). Drawn in the ASCII font.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;

struct CStrPopup {
    float screenX, screenY;
    float rest[2];
    Vector4 offset;
    CCharMgr* owner;  // the anchor: the owner's position is followed
    int32_t style;    // 0 letters leave upward (lifetime constant 32), else they sink (64)
    int32_t age;
    uint32_t colour;  // alpha forced to 255; 0: finished
    float size;
    int32_t letters;
    float growth[32];
    int32_t yOffset[32];  // 9999: not shown yet
    char text[32];
    uint8_t alpha[32];
};

// The popup (null when refused: an empty text, an equal one of the owner
// still shown, or 8 in the pool).
CStrPopup* AddTextPopupRecord(CCharMgr* owner, const Vector4* offset, const char* text, uint32_t rgb, float size,
                              int style);
void UpdateTextPopups();
void DrawTextPopups();
void RemoveTextPopupsOfOwner(CCharMgr* owner);
void ClearTextPopups();
// One step of a popup once its screen point is known (the projection's x
// already centred); finishes it at its end.
void StepTextPopup(CStrPopup& p);
// Deferred task 29: the popup leaves the pool.
void ReleaseTextPopup(CStrPopup* popup);
int TextPopupCount();
CStrPopup* TextPopupAt(int i);
