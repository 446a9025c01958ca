#pragma once
// The animated window kit: framed rectangles keyed by a type number that
// glide to a position, grow to a size and fade, drawn in three layers. The
// camp and shop screens are built on the menu windows instead, so nothing
// makes kit windows; the kit keeps its pool of 32 and its operations.
#include <cstdint>

class MenuCanvas;

enum AniWinFlags : int32_t {
    kAniWinUpper = 0x1,
    kAniWinTop = 0x2,
    kAniWinHidden = 0x8,
    kAniWinRemoveWhenDone = 0x1000,
    kAniWinHideWhenDone = 0x2000,
    kAniWinRemoveWhenMoved = 0x4000,
    kAniWinNoStatus = 0x40000000,
};

class CCAniWin {
public:
    virtual ~CCAniWin() = default;
    // Takes the window out of the pool and frees it.
    virtual void DeletingDtor(int flags);
    // What the class draws over its frame; 1 drawn, 0 nothing of its own.
    virtual int Draw(MenuCanvas& canvas);

    void* game = nullptr;
    void* owner = nullptr;
    void* owner2 = nullptr;
    const int32_t* frameTexture = nullptr;
    int32_t updates = 0;
    int32_t flags = 0;
    int32_t type = 0;
    int32_t frameStyle = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    float alpha = 0;
    int32_t colour = 0;
    int32_t drawMode = 0;
    int32_t targetX = 0, targetY = 0, targetWidth = 0, targetHeight = 0;
    float targetAlpha = 0;
    float progressX = 0, speedX = 0, progressY = 0, speedY = 0;
    float progressW = 0, speedW = 0, progressH = 0, speedH = 0;
    float progressA = 0, speedA = 0;
    int32_t partyIndex = 0;
    // Updates left before a queued removal is carried out; -1 none.
    int32_t removeIn = -1;
};

class CCAWS_Cursor : public CCAniWin {
public:
    int Draw(MenuCanvas& canvas) override;
};
class CCAWS_Status : public CCAniWin {
public:
    int Draw(MenuCanvas& canvas) override;
};

// The class name a factory set (0 camp, 1 shop, 2 plain) gives a type, as
// "CCAniWin", "CCAWS_Cursor" and so on; null for other sets.
const char* AniWinClassName(int type, int set);

void InitAniWinPool();
void ReleaseAniWinPool();
// 1 and a new window of the set's class, or 0 when the pool is full or the type exists.
int CreateAniWin(int type, int set, void* owner, const int32_t* frameTexture);
int AniWinExists(int type);
int AniWinIndexOf(int type);
int AniWinCount();
CCAniWin* AniWinAt(int index);
void SetAniWin(int type, int frameStyle, int x, int y, int width, int height, float alpha, int colour, int drawMode);
void SetAniWinColour(int type, int colour);
void SetAniWinDrawMode(int type, int mode);
void SetAniWinAlpha(int type, float alpha);
void SetAniWinPartyIndex(int type, int index);
void SetAniWinFlags(int type, int bits);
void ClearAniWinFlags(int type, int bits);
int GetAniWinX(int type);
int GetAniWinY(int type);
int GetAniWinTargetX(int type);
int GetAniWinTargetY(int type);
int GetAniWinWidth(int type);
int GetAniWinHeight(int type);
float GetAniWinAlpha(int type);
float GetAniWinTargetAlpha(int type);
int GetAniWinFlags(int type);
// A speed of 1, or a target equal to the value, sets the value at once.
void MoveAniWin(int type, int x, int y, int targetX, int targetY, float speedX, float speedY);
void ResizeAniWin(int type, int width, int height, int targetWidth, int targetHeight, float speedW, float speedH);
void FadeAniWin(int type, float alpha, float target, float speed);
int IsAniWinAnimating(int type);
int IsAniWinMoving(int type);
int IsAniWinResizing(int type);
// direction 0 any, 1 rising, 2 falling.
int IsAniWinFading(int type, int direction);
int AnyAniWinAnimating();
// Queued: carried out three updates later.
void RemoveAniWin(int type);
void RemoveAllAniWin();
void UpdateAllAniWin();
// Three passes: plain windows, then the upper layer, then the top layer.
void DrawAllAniWin(MenuCanvas& canvas);
