// The animated window kit: its pool, factory, animation steps and layers.
#include "menu/aniwin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/game.h"
#include "app/global.h"
#include "app/pools.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "image/texmgr.h"
#include "menu/menucanvas.h"

namespace {

// The eighteen classes that draw nothing beyond their frame.
#define ANIWIN_PLAIN_CLASS(Name)                          \
    class Name : public CCAniWin {                        \
    public:                                               \
        int Draw(MenuCanvas&) override { return 1; }      \
    };
ANIWIN_PLAIN_CLASS(CCAWS_Button)
ANIWIN_PLAIN_CLASS(CCAWS_ItemInfo)
ANIWIN_PLAIN_CLASS(CCAWS_ItemSkill)
ANIWIN_PLAIN_CLASS(CCAWS_Gold)
ANIWIN_PLAIN_CLASS(CCAWS_CampTop)
ANIWIN_PLAIN_CLASS(CCAWS_Equip)
ANIWIN_PLAIN_CLASS(CCAWS_Equip_ItemList)
ANIWIN_PLAIN_CLASS(CCAWS_Equip_Skill)
ANIWIN_PLAIN_CLASS(CCAWS_PartyEdit)
ANIWIN_PLAIN_CLASS(CCAWS_Item)
ANIWIN_PLAIN_CLASS(CCAWS_Option)
ANIWIN_PLAIN_CLASS(CCAWS_KeyConfig)
ANIWIN_PLAIN_CLASS(CCAWS_Files)
ANIWIN_PLAIN_CLASS(CCAWS_ShopTitle)
ANIWIN_PLAIN_CLASS(CCAWS_ShopCommand)
ANIWIN_PLAIN_CLASS(CCAWS_ShopItemList)
ANIWIN_PLAIN_CLASS(CCAWS_ShopMixNeedList)
ANIWIN_PLAIN_CLASS(CCAWS_ShopYesNo)
#undef ANIWIN_PLAIN_CLASS

constexpr int kPoolSize = 32;
// The start value of removeIn. It runs 3, 2, 1, 0, and the window goes on the step below 0.
constexpr int kRemovalDelay = 3;

PtrArray<CCAniWin>& Pool() { return reinterpret_cast<PtrArray<CCAniWin>&>(g_aniWin); }

// Linear search over the pool. A type names at most one window, because CreateAniWin refuses a
// type already present.
CCAniWin* FindAniWin(int type) {
    PtrArray<CCAniWin>& pool = Pool();
    for (int i = 0; i < pool.count; ++i)
        if (pool.items[i] && pool.items[i]->type == type) return pool.items[i];
    return nullptr;
}

template <class T>
CCAniWin* Make() {
    // The pool supplies raw bytes for the exact class and the constructor runs in them, so a
    // window has to be ended through DeletingDtor, which runs the destructor and drops the pool
    // entry, and not with delete.
    void* p = Pool().Add(static_cast<uint32_t>(sizeof(T)));
    return p ? new (p) T() : nullptr;
}

// A class of the table by set and type, made in the pool (kind only when make is false).
CCAniWin* MakeOfClass(int type, int set, bool make, const char** name) {
// Each use returns from the function, so the switch sees only the types that the range tests
// before it left over, and no case needs a break. The name is written even when nothing is made.
#define ANIWIN_CLASS(Name)                     \
    {                                          \
        *name = #Name;                         \
        return make ? Make<Name>() : nullptr;  \
    }
    if (set == 0) {
        if (type >= 1 && type <= 3) ANIWIN_CLASS(CCAWS_Cursor)
        if (type >= 4 && type <= 8) ANIWIN_CLASS(CCAWS_Button)
        if (type == 9 || type == 15 || (type >= 21 && type <= 33)) ANIWIN_CLASS(CCAWS_Status)
        switch (type) {
        case 10: ANIWIN_CLASS(CCAWS_ItemInfo)
        case 11: ANIWIN_CLASS(CCAWS_ItemSkill)
        case 12: ANIWIN_CLASS(CCAWS_Gold)
        case 13: ANIWIN_CLASS(CCAWS_CampTop)
        case 14: ANIWIN_CLASS(CCAWS_Equip)
        case 17: ANIWIN_CLASS(CCAWS_Equip_ItemList)
        case 18: ANIWIN_CLASS(CCAWS_Equip_Skill)
        case 20: ANIWIN_CLASS(CCAWS_PartyEdit)
        case 34: ANIWIN_CLASS(CCAWS_Item)
        case 35: ANIWIN_CLASS(CCAWS_Option)
        case 36: ANIWIN_CLASS(CCAWS_KeyConfig)
        case 37: ANIWIN_CLASS(CCAWS_Files)
        default: ANIWIN_CLASS(CCAniWin)
        }
    }
    if (set == 1) {
        if (type >= 2 && type <= 8) ANIWIN_CLASS(CCAWS_Status)
        switch (type) {
        case 1: ANIWIN_CLASS(CCAWS_Cursor)
        case 9: ANIWIN_CLASS(CCAWS_ShopTitle)
        case 10: ANIWIN_CLASS(CCAWS_ShopCommand)
        case 11: ANIWIN_CLASS(CCAWS_ItemInfo)
        case 12: ANIWIN_CLASS(CCAWS_ItemSkill)
        case 13: ANIWIN_CLASS(CCAWS_Gold)
        case 14:
        case 15: ANIWIN_CLASS(CCAWS_ShopItemList)
        case 16: ANIWIN_CLASS(CCAWS_ShopMixNeedList)
        case 17: ANIWIN_CLASS(CCAWS_ShopYesNo)
        default: ANIWIN_CLASS(CCAniWin)
        }
    }
    if (set == 2) ANIWIN_CLASS(CCAniWin)
#undef ANIWIN_CLASS
    *name = nullptr;
    return nullptr;
}

// One animated value: closes a growing fraction of the distance each update.
template <class V>
void Step(V& value, V target, float& progress, float& speed, float snap) {
    if (speed == 0) return;
    // The snap distance ends the approach early. Step clears the speed only here, so a value that
    // lands on its target through the Lerp below still counts as animating until the next update.
    if (std::fabs(static_cast<float>(value) - static_cast<float>(target)) <= snap || progress >= 0.99f) {
        value = target;
        progress = 1.0f;
        speed = 0;
        return;
    }
    progress = std::min(progress + speed, 1.0f);
    // The fraction applies to the distance left, not to the original one. From 0 to 100 at speed
    // 0.25 an integer goes 25, 62, 90, 100: 62 is 25 + 75 * 0.5 cut to a whole number.
    value = static_cast<V>(Lerp(static_cast<float>(value), static_cast<float>(target), progress));
}

// Puts the value at its starting point and arms Step. The direct path leaves progress alone, which
// does not matter since Step returns before reading it at speed 0. A newSpeed of 0 with differing
// ends leaves the value at from, as Step treats it as resting.
template <class V>
void Start(V& value, V& target, float& progress, float& speed, V from, V to, float newSpeed) {
    value = from;
    target = to;
    if (newSpeed == 1.0f || from == to) {
        value = to;
        speed = 0;
    } else {
        progress = 0;
        speed = newSpeed;
    }
}

uint32_t FrameCounter() {
    const CGame* g = CurrentGame();
    return g && g->global ? g->global->framesShown : 0;
}

// Frame style s (1..7): a nine-part cell of 16-unit borders, the style's
// 48 x 48 cell down the left edge of the frame texture.
void DrawFrame(MenuCanvas& canvas, const CCAniWin& w, int style, uint32_t colour) {
    // frameTexture is read through its pointer at each draw, so the number it points to has to
    // outlive the window. A null pointer, a negative number or style 0 draws no frame.
    if (!w.frameTexture || *w.frameTexture < 0 || style < 1 || style > 7) return;
    const float x0 = static_cast<float>(w.x), y0 = static_cast<float>(w.y);
    const float x1 = x0 + static_cast<float>(w.width), y1 = y0 + static_cast<float>(w.height);
    const float v = static_cast<float>(style - 1) * 48.0f;
    SliceRecord cell;
    SetSpriteCell(&cell, x0, x0 + 16, x1 - 16, x1, y0, y0 + 16, y1 - 16, y1, 0, v, 48, v + 48);
    canvas.SpriteCell(*w.frameTexture, cell, w.alpha, colour);
}

}  // namespace

void CCAniWin::DeletingDtor(int) {
    PtrArray<CCAniWin>& pool = Pool();
    for (int i = 0; i < pool.count; ++i)
        if (pool.items[i] == this) {
            // The loop is left at once after the removal, because this object no longer exists. A
            // window that is not in the pool is left untouched.
            this->~CCAniWin();
            pool.RemoveAt(i);
            return;
        }
}

int CCAniWin::Draw(MenuCanvas&) { return 0; }

int CCAWS_Cursor::Draw(MenuCanvas& canvas) {
    const uint32_t f = FrameCounter();
    // The periods of 51, 45 and 32 frames differ, so the three channels drift apart. Their peaks
    // are 255, 253 and 253, which keeps each inside its byte when they are packed.
    const uint32_t r = 155 + (f % 51) * 2, g = 165 + (f % 45) * 2, b = 191 + (f % 32) * 2;
    const CCAniWin& self = *this;
    DrawFrame(canvas, self, 3, 0xFF000000u | r << 16 | g << 8 | b);
    // A triangle wave over 32 frames: 52/255 at frame 0, 20/255 at frame 16. The fill takes the
    // smaller of glow and alpha, so the highlight fades out with the window.
    const float glow = (20.0f + 2.0f * std::fabs(static_cast<float>(f % 32) - 16.0f)) / 255.0f;
    canvas.FillRectInt(x, y, x + width, y + height, 0xFFFFFFFFu, std::min(glow, alpha));
    return 1;
}

int CCAWS_Status::Draw(MenuCanvas& canvas) {
    if (flags & kAniWinNoStatus) return 1;
    DrawFrame(canvas, *this, 4, static_cast<uint32_t>(colour));
    GameMain* gm = FindCurrentGameMain();
    const CGame* game = CurrentGame();
    if (partyIndex < 0 || partyIndex > 9 || !gm) return 1;
    if (game) canvas.Text(x + 40, y + 3, game->tables.party[partyIndex].name, 12, alpha, 1.0f, 0xFFFFFFFFu, 0);
    char level[16];
    std::snprintf(level, sizeof level, "Lv:%2d", static_cast<int>(gm->GetPartyStatus(partyIndex, 0)));
    canvas.Text(x + 115, y + 3, level, 12, alpha, 1.0f, 0xFFFFFFFFu, 0);
    const float hp = gm->GetPartyStatus(partyIndex, 2), maxHp = gm->GetPartyStatus(partyIndex, 1);
    // The test on maxHp also prevents a division by zero. A full bar is 101 units wide: 50 of 200
    // gives 25.25, drawn as 25.
    if (maxHp > 0 && hp > 0)
        canvas.FillRectInt(x + 39, y + 23, x + 39 + static_cast<int>(101.0f * hp / maxHp), y + 26, 0xFF13C193u, alpha);
    return 1;
}

const char* AniWinClassName(int type, int set) {
    const char* name = nullptr;
    MakeOfClass(type, set, false, &name);
    return name;
}

void InitAniWinPool() {
    if (!g_aniWin.items) g_aniWin.Init(kPoolSize, "CCAniWin", 1);
}

void ReleaseAniWinPool() {
    PtrArray<CCAniWin>& pool = Pool();
    while (pool.count > 0) pool.items[0]->DeletingDtor(1);
}

int CreateAniWin(int type, int set, void* owner, const int32_t* frameTexture) {
    // A window waiting for removal still holds its type, so that type cannot be created again
    // until UpdateAllAniWin has deleted it.
    if (Pool().count >= kPoolSize || FindAniWin(type)) return 0;
    const char* name = nullptr;
    CCAniWin* w = MakeOfClass(type, set, true, &name);
    if (!w) return 0;
    w->game = CurrentGame();
    w->owner = owner;
    w->owner2 = owner;
    w->frameTexture = frameTexture;
    w->type = type;
    return 1;
}

int AniWinExists(int type) { return FindAniWin(type) ? 1 : 0; }
int AniWinCount() { return Pool().count; }
CCAniWin* AniWinAt(int index) { return index >= 0 && index < Pool().count ? Pool().items[index] : nullptr; }

int AniWinIndexOf(int type) {
    for (int i = 0; i < Pool().count; ++i)
        if (Pool().items[i]->type == type) return i;
    // A missing type gives the count, one past the last index, and AniWinAt turns that into null.
    return Pool().count;
}

void SetAniWin(int type, int frameStyle, int x, int y, int width, int height, float alpha, int colour, int drawMode) {
    CCAniWin* w = FindAniWin(type);
    if (!w) return;
    w->frameStyle = frameStyle;
    w->x = x, w->y = y, w->width = width, w->height = height;
    w->alpha = alpha;
    w->colour = colour;
    w->drawMode = drawMode;
    w->progressX = w->speedX = w->progressY = w->speedY = 0;
    w->progressW = w->speedW = w->progressH = w->speedH = 0;
    w->progressA = w->speedA = 0;
    // Flags are wiped as well, so SetAniWinFlags belongs after this call. partyIndex and a pending
    // removal are kept.
    w->flags = 0;
}

// A type with no window is ignored. Setting alpha during a fade does not stop it; the next Step
// goes on from the new value.
#define ANIWIN_SET(Name, Field, Type)               \
    void Name(int type, Type v) {                   \
        if (CCAniWin* w = FindAniWin(type)) w->Field = v; \
    }
ANIWIN_SET(SetAniWinColour, colour, int)
ANIWIN_SET(SetAniWinDrawMode, drawMode, int)
ANIWIN_SET(SetAniWinAlpha, alpha, float)
ANIWIN_SET(SetAniWinPartyIndex, partyIndex, int)
#undef ANIWIN_SET

void SetAniWinFlags(int type, int bits) {
    if (CCAniWin* w = FindAniWin(type)) w->flags |= bits;
}
void ClearAniWinFlags(int type, int bits) {
    if (CCAniWin* w = FindAniWin(type)) w->flags &= ~bits;
}

#define ANIWIN_GET(Name, Field, Type)               \
    Type Name(int type) {                           \
        const CCAniWin* w = FindAniWin(type);             \
        return w ? w->Field : Type{};               \
    }
ANIWIN_GET(GetAniWinX, x, int)
ANIWIN_GET(GetAniWinY, y, int)
ANIWIN_GET(GetAniWinTargetX, targetX, int)
ANIWIN_GET(GetAniWinTargetY, targetY, int)
ANIWIN_GET(GetAniWinWidth, width, int)
ANIWIN_GET(GetAniWinHeight, height, int)
ANIWIN_GET(GetAniWinAlpha, alpha, float)
ANIWIN_GET(GetAniWinTargetAlpha, targetAlpha, float)
ANIWIN_GET(GetAniWinFlags, flags, int)
#undef ANIWIN_GET

void MoveAniWin(int type, int x, int y, int targetX, int targetY, float speedX, float speedY) {
    CCAniWin* w = FindAniWin(type);
    if (!w) return;
    Start(w->x, w->targetX, w->progressX, w->speedX, x, targetX, speedX);
    Start(w->y, w->targetY, w->progressY, w->speedY, y, targetY, speedY);
}

void ResizeAniWin(int type, int width, int height, int targetWidth, int targetHeight, float speedW, float speedH) {
    CCAniWin* w = FindAniWin(type);
    if (!w) return;
    Start(w->width, w->targetWidth, w->progressW, w->speedW, width, targetWidth, speedW);
    Start(w->height, w->targetHeight, w->progressH, w->speedH, height, targetHeight, speedH);
}

void FadeAniWin(int type, float alpha, float target, float speed) {
    CCAniWin* w = FindAniWin(type);
    if (!w) return;
    Start(w->alpha, w->targetAlpha, w->progressA, w->speedA, alpha, target, speed);
}

int IsAniWinMoving(int type) {
    const CCAniWin* w = FindAniWin(type);
    return w && (w->speedX != 0 || w->speedY != 0);
}
int IsAniWinResizing(int type) {
    const CCAniWin* w = FindAniWin(type);
    return w && (w->speedW != 0 || w->speedH != 0);
}
int IsAniWinFading(int type, int direction) {
    const CCAniWin* w = FindAniWin(type);
    if (!w || w->speedA == 0) return 0;
    if (direction == 1) return w->targetAlpha > w->alpha;
    if (direction == 2) return w->targetAlpha < w->alpha;
    return 1;
}
int IsAniWinAnimating(int type) { return IsAniWinMoving(type) || IsAniWinResizing(type) || IsAniWinFading(type, 0); }

int AnyAniWinAnimating() {
    for (int i = 0; i < Pool().count; ++i)
        if (IsAniWinAnimating(Pool().items[i]->type)) return 1;
    return 0;
}

void RemoveAniWin(int type) {
    // A repeated request must not restart the countdown: UpdateAllAniWin asks again on each update
    // while a finished window waits.
    if (CCAniWin* w = FindAniWin(type); w && w->removeIn < 0) w->removeIn = kRemovalDelay;
}

void RemoveAllAniWin() {
    for (int i = 0; i < Pool().count; ++i)
        if (Pool().items[i]->removeIn < 0) Pool().items[i]->removeIn = kRemovalDelay;
}

void UpdateAllAniWin() {
    PtrArray<CCAniWin>& pool = Pool();
    for (int i = 0; i < pool.count; ++i) {
        CCAniWin& w = *pool.items[i];
        ++w.updates;
        Step(w.x, w.targetX, w.progressX, w.speedX, 2.0f);
        Step(w.y, w.targetY, w.progressY, w.speedY, 2.0f);
        Step(w.width, w.targetWidth, w.progressW, w.speedW, 2.0f);
        Step(w.height, w.targetHeight, w.progressH, w.speedH, 2.0f);
        Step(w.alpha, w.targetAlpha, w.progressA, w.speedA, 0.05f);
        // Read after the steps, so an arrival counts in the same update. Resizing is not looked
        // at, so a window may be removed or hidden while its size is still changing.
        const bool moving = w.speedX != 0 || w.speedY != 0;
        // kAniWinRemoveWhenMoved goes by position alone; the two flags below also wait for the
        // fade. A window that was never moved counts as arrived, so the move has to be started
        // before the next update.
        if ((w.flags & kAniWinRemoveWhenMoved) && !moving) RemoveAniWin(w.type);
        if (!moving && w.speedA == 0) {
            if (w.flags & kAniWinRemoveWhenDone) RemoveAniWin(w.type);
            else if (w.flags & kAniWinHideWhenDone) w.flags |= kAniWinHidden;
        }
    }
    // Queued removals, three updates after they were asked for.
    for (int i = 0; i < pool.count;) {
        // Requests made in the loop above lose their first count here, in the same call. After a
        // deletion i stays where it is, since the loop counts on RemoveAt moving the next window
        // into this slot.
        CCAniWin* w = pool.items[i];
        if (w->removeIn >= 0 && --w->removeIn < 0) {
            w->DeletingDtor(1);
            continue;
        }
        ++i;
    }
}

void DrawAllAniWin(MenuCanvas& canvas) {
    PtrArray<CCAniWin>& pool = Pool();
    // Each pass is a mask and the value wanted under it. Flags of 0x1 give 1 under the first mask,
    // which wants 0, and match only the second pass. kAniWinHidden is in each mask but in no
    // wanted value, so a hidden window is skipped throughout.
    const int passes[3][2] = {{kAniWinUpper | kAniWinTop | kAniWinHidden, 0},
                              {kAniWinUpper | kAniWinHidden, kAniWinUpper},
                              {kAniWinTop | kAniWinHidden, kAniWinTop}};
    for (const auto& pass : passes)
        for (int i = 0; i < pool.count; ++i) {
            CCAniWin& w = *pool.items[i];
            // Plain windows without a texture pointer are skipped whole; upper and top ones still
            // get their Draw call.
            if ((w.flags & pass[0]) != pass[1] || (pass[1] == 0 && !w.frameTexture)) continue;
            DrawFrame(canvas, w, w.frameStyle, static_cast<uint32_t>(w.colour));
            w.Draw(canvas);
        }
}
