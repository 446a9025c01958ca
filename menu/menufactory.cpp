// The window factory: a menu block of the layout table built into a window
// of its class with one child per element row, sub-menus built from their
// own blocks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/game.h"
#include "image/font_mgr.h"
#include "menu/boardmenu.h"
#include "menu/campmenu.h"
#include "menu/diarymenu.h"
#include "menu/itemmenu.h"
#include "menu/listbtn.h"
#include "menu/mapmenu.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"
#include "menu/memorymenu.h"
#include "menu/menuwindows.h"
#include "menu/shopmenu.h"
#include "menu/systemmenu.h"

namespace {

// The blocks whose windows are being built, outermost first: a sub-menu
// naming one of them would build without end.
std::vector<const MenuWindowRecord*> g_building;
// When set, this takes the place of the font manager for every measurement, even with fonts
// loaded.
MenuTextMeasure g_textMeasure = nullptr;

// Cuts the text to N - 1 bytes and zeroes the rest of the array, so the result is terminated
// whatever it held before. src must not be null.
template <size_t N>
void CopyText(char (&dst)[N], const char* src) {
    const size_t n = strnlen(src, N - 1);
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, N - n);
}

// The common values of every element kind.
MenuCreateInfo ElementInfo(const MenuElementRecord& e, const MenuCreateInfo& parentInfo) {
    MenuCreateInfo in;
    ResetCreateInfo(&in);
    in.openEffect = e.openEffect;
    in.activeEffect = e.activeEffect;
    in.flags = e.flags;
    in.screenSpace = e.screenSpace;
    in.fixedPitch = e.fixedPitch;
    CopyText(in.name, e.name);
    // Hashed from the copy, not from the record, so that hash and stored name agree even if the
    // copy was cut.
    in.nameHash = MenuNameHash(in.name);
    // The class of the menu block around the element, not a class of the element itself.
    in.ownerClass = parentInfo.ownerClass;
    in.x = e.x;
    in.y = e.y;
    return in;
}

// Pulls each edge in by half a unit, so that sampling runs between the centres of the outer texels
// and filtering does not mix in neighbouring pictures. A source from 64 to 96 becomes 64.5 to
// 95.5.
void SourceRect(MenuCreateInfo& in, const MenuElementRecord& e) {
    in.srcLeft = e.srcLeft + 0.5f;
    in.srcTop = e.srcTop + 0.5f;
    in.srcRight = e.srcRight - 0.5f;
    in.srcBottom = e.srcBottom - 0.5f;
}

// Both size pairs start equal. A sub-menu in CreateMenuWindow does not come through here and sets
// only width and height.
void Sizes(MenuCreateInfo& in, float w, float h) {
    in.width0 = in.width = w;
    in.height0 = in.height = h;
}

// A plain window created from the info; its texture when the index names one.
CZumoWindowBase* Build(const MenuLayout& layout, const MenuCreateInfo& in, int textureIndex) {
    CZumoWindowBase* w = NewMenuWindow<CZumoWindowBase>();
    if (!w) return nullptr;
    w->Create(in);
    // Class id 1 marks a plain element window; the named menu classes start at 2.
    w->classId = 1;
    // A textureIndex of -1 means no texture. A valid index can still lead to a slot of -1, when
    // that texture failed to load, and the slot is handed on as it is.
    if (textureIndex >= 0 && textureIndex < layout.textureCount &&
        textureIndex < static_cast<int>(layout.textureSlots.size()))
        w->SetTexture(layout.textureSlots[static_cast<size_t>(textureIndex)]);
    return w;
}

// Images and buttons: a textured picture of their size with their effects.
MenuCreateInfo PictureInfo(const MenuElementRecord& e, const MenuCreateInfo& parent) {
    MenuCreateInfo in = ElementInfo(e, parent);
    // Draw kind 1 is for pictures. Window rows bring 2 to 5, or 0, from the table, belts use 6,
    // and text keeps the reset value.
    in.drawKind = 1;
    in.focusEffects = e.focusEffects;
    in.inputEffects = e.inputEffects;
    Sizes(in, e.width, e.height);
    SourceRect(in, e);
    return in;
}

// The two button kinds differ only in the selectable value passed in. The hit rectangle and the
// cursor anchor are copied without change.
CZumoWindowBase* BuildButtonKind(const MenuLayout& layout, const MenuElementRecord& e, const MenuCreateInfo& parent,
                                 int selectable) {
    MenuCreateInfo in = PictureInfo(e, parent);
    in.elementId = e.elementId;
    in.selectable = selectable;
    in.hitLeft = e.hitLeft;
    in.hitTop = e.hitTop;
    in.hitRight = e.hitRight;
    in.hitBottom = e.hitBottom;
    in.cursorX = e.anchorX;
    in.cursorY = e.anchorY;
    return Build(layout, in, e.textureIndex);
}

// The measure hook comes first, then the fonts. With neither, both outputs are 0 and so is the
// result, so callers can use the sizes without a check.
int MeasureWithFonts(CFontMgr_V* fonts, const char* text, int size, float scale, int* width, int* height) {
    *width = *height = 0;
    if (g_textMeasure) return g_textMeasure(text, size, scale, width, height);
    if (!fonts || !fonts->IsLoaded()) return 0;
    // The height is the line count times the line height: 3 lines of 24 give 72. The width is
    // written by MeasureMessage and is also the return value.
    int lines = 0, lineHeight = 0;
    MeasureMessage(*fonts, text, size, scale, width, &lines, &lineHeight);
    *height = lines * lineHeight;
    return *width;
}

}  // namespace

void SetMenuTextMeasure(MenuTextMeasure measure) { g_textMeasure = measure; }

// Takes a null text as an empty one. The hook, if set, answers even when there is no game.
int MeasureMenuText(const char* text, int size, float scale, int* width, int* height) {
    CGame* game = MenuGame() ? MenuGame() : CurrentGame();
    return MeasureWithFonts(game ? game->FontManager() : nullptr, text ? text : "", size, scale, width, height);
}

// An id that no menu family claims still gives a plain window instead of null, so a block with an
// unknown class name can be built.
CZumoWindowBase* NewMenuWindowOfClass(int classId) {
    if (IsCampMenuClass(classId)) return NewCampMenuWindow(classId);
    if (IsSystemMenuClass(classId)) return NewSystemMenuWindow(classId);
    if (IsDiaryMenuClass(classId)) return NewDiaryMenuWindow(classId);
    if (IsItemMenuClass(classId)) return NewItemMenuWindow(classId);
    if (IsShopMenuClass(classId)) return NewShopMenuWindow(classId);
    if (IsMapMenuClass(classId)) return NewMapMenuWindow(classId);
    if (IsBoardMenuClass(classId)) return NewBoardMenuWindow(classId);
    if (IsMemoryMenuClass(classId)) return NewMemoryMenuWindow(classId);
    return NewMenuWindow<CZumoWindowBase>();
}

CZumoWindowBase* BuildImageElement(const MenuLayout& layout, const MenuElementRecord& e, const MenuCreateInfo& parent) {
    MenuCreateInfo in = PictureInfo(e, parent);
    // Already in radians; the table loader converted it from degrees.
    in.rotation = e.rotation;
    return Build(layout, in, e.textureIndex);
}

CZumoWindowBase* BuildButtonElement(const MenuLayout& layout, const MenuElementRecord& e,
                                    const MenuCreateInfo& parent) {
    return BuildButtonKind(layout, e, parent, 0);
}

CZumoWindowBase* BuildSelectButtonElement(const MenuLayout& layout, const MenuElementRecord& e,
                                          const MenuCreateInfo& parent) {
    return BuildButtonKind(layout, e, parent, 1);
}

CZumoWindowBase* BuildWindowElement(const MenuLayout& layout, const MenuElementRecord& e,
                                    const MenuCreateInfo& parent) {
    MenuCreateInfo in = ElementInfo(e, parent);
    // Chosen by the loader from the row's style; 0 stands for a style outside its range.
    in.drawKind = e.drawKind;
    Sizes(in, e.width, e.height);
    SourceRect(in, e);
    in.sliceLeft = e.leftCap;
    in.sliceTop = e.topCap;
    in.sliceRight = e.rightCapStart;
    in.sliceBottom = e.bottomCapStart;
    in.fillColor = e.fillColor;
    in.frameThickness = e.frameThickness;
    return Build(layout, in, e.textureIndex);
}

// The element's size is not in the table but measured here, so text, font size and scale must be
// in place before the measuring call.
CZumoWindowBase* BuildTextElement(const MenuLayout& layout, const MenuElementRecord& e, CFontMgr_V* fonts,
                                  const MenuCreateInfo& parent) {
    MenuCreateInfo in = ElementInfo(e, parent);
    CopyText(in.text, e.text);
    in.textBoxWidth = e.boxWidth;
    in.textStyle = e.style;
    in.textAlign = e.align;
    in.textColor = e.textColor;
    in.fontSize = e.fontSize;
    in.textScaleX = e.scaleX;
    in.textMaxWidth = e.maxWidth;
    int w = 0, h = 0;
    // Only the measurement uses a whole font size: 17.5 is measured as 18, while the window keeps
    // 17.5. Without hook or loaded fonts the size is 0 by 0.
    MeasureWithFonts(fonts, in.text, static_cast<int>(std::lround(in.fontSize)), in.textScaleX, &w, &h);
    Sizes(in, static_cast<float>(w), static_cast<float>(h));
    return Build(layout, in, -1);
}

// A belt has no source rectangle or texture. The left and right slice fields carry its fade
// positions instead, and its size comes from the row even though it has text.
CZumoWindowBase* BuildBeltElement(const MenuLayout& layout, const MenuElementRecord& e, const MenuCreateInfo& parent) {
    MenuCreateInfo in = ElementInfo(e, parent);
    in.drawKind = 6;
    Sizes(in, e.width, e.height);
    in.sliceLeft = e.fadeInWidth;
    in.sliceRight = e.fadeOutStart;
    in.fillColor = e.fillColor;
    CopyText(in.text, e.text);
    in.textX = e.textX;
    in.textY = e.textY;
    in.textStyle = e.style;
    in.textColor = e.textColor;
    in.fontSize = e.fontSize;
    in.textScaleX = e.scaleX;
    return Build(layout, in, -1);
}

// A null result is normal for an unknown kind or a sub-menu whose block was not found; the caller
// stores it as an empty child slot.
CZumoWindowBase* CreateMenuElement(const MenuLayout& layout, const MenuElementRecord& e, CFontMgr_V* fonts,
                                   const MenuCreateInfo& parentInfo) {
    switch (e.kind) {
    case kMenuElementImage: return BuildImageElement(layout, e, parentInfo);
    case kMenuElementSubMenu:
        // The row gives position and behaviour, the block gives class and contents. parentInfo is
        // not passed on, because a sub-menu's children take the sub-menu's own class as owner.
        return e.subMenu ? CreateMenuWindow(layout, e.subMenu->name, e.x, e.y, fonts, &e) : nullptr;
    case kMenuElementButton: return BuildButtonElement(layout, e, parentInfo);
    case kMenuElementSelectButton: return BuildSelectButtonElement(layout, e, parentInfo);
    case kMenuElementWindow: return BuildWindowElement(layout, e, parentInfo);
    case kMenuElementText: return BuildTextElement(layout, e, fonts, parentInfo);
    case kMenuElementBelt: return BuildBeltElement(layout, e, parentInfo);
    default: return nullptr;
    }
}

// Builds depth first: CreateMenuElement calls back here for each sub-menu row. sub is that row, or
// null for a menu opened by itself.
CZumoWindowBase* CreateMenuWindow(const MenuLayout& layout, const char* name, float x, float y, CFontMgr_V* fonts,
                                  const MenuElementRecord* sub) {
    const MenuWindowRecord* rec = FindMenuWindowRecord(layout, name);
    if (!rec) return nullptr;
    // Only blocks still under construction count. Two sibling rows may name the same block, since
    // the first has been popped before the second starts.
    if (std::find(g_building.begin(), g_building.end(), rec) != g_building.end()) {
        // A block reached again through its own sub-menus (the design would
        // build it for ever): that slot stays empty. The table's rows are
        // valid as such, so one line on the error stream says it.
        std::fprintf(stderr, "menudef: SUBMENU loop at %.31s; that sub-menu stays empty\n", rec->name);
        return nullptr;
    }
    CZumoWindowBase* w = NewMenuWindowOfClass(rec->classId);
    if (!w) return nullptr;
    MenuCreateInfo in;
    ResetCreateInfo(&in);
    in.ownerClass = rec->classId;
    in.clipLeft = rec->clipLeft;
    in.clipTop = rec->clipTop;
    in.clipRight = rec->clipRight;
    in.clipBottom = rec->clipBottom;
    in.x = x;
    in.y = y;
    if (sub) {
        in.openEffect = sub->openEffect;
        in.activeEffect = sub->activeEffect;
        in.flags = sub->flags;
        in.screenSpace = sub->screenSpace;
        in.fixedPitch = sub->fixedPitch;
        in.focusEffects = sub->focusEffects;
        in.inputEffects = sub->inputEffects;
        CopyText(in.name, sub->name);
        in.elementId = sub->elementId;
        // A sub-menu can be selected only with a positive element id, the same rule the loader
        // applies.
        in.selectable = sub->elementId > 0 ? 1 : 0;
        in.width = sub->width;
        in.height = sub->height;
        in.hitLeft = sub->hitLeft;
        in.hitTop = sub->hitTop;
        in.hitRight = sub->hitRight;
        in.hitBottom = sub->hitBottom;
        in.cursorX = sub->anchorX;
        in.cursorY = sub->anchorY;
        // The table has one shift per axis, which serves both opposite sides.
        in.cursorLeft = in.cursorRight = sub->cursorShiftX;
        in.cursorTop = in.cursorBottom = sub->cursorShiftY;
    } else {
        CopyText(in.name, rec->name);
    }
    // Must follow both branches, as the name comes either from the sub-menu row or from the block.
    in.nameHash = MenuNameHash(in.name);
    w->Create(in);
    w->hasCursor = rec->hasCursor;
    w->classId = rec->classId;
    w->SetUserValue(rec->userValue);
    w->SetChildCount(rec->elementCount);
    g_building.push_back(rec);
    // The count and the vector are separate fields, so the smaller one limits the reads.
    const int n = std::min(rec->elementCount, static_cast<int32_t>(rec->elements.size()));
    // Null children are stored as well, which keeps the child index equal to the element row
    // index.
    for (int j = 0; j < n; ++j) w->SetChild(j, CreateMenuElement(layout, rec->elements[static_cast<size_t>(j)], fonts, in));
    g_building.pop_back();
    // Runs once all slots are filled; the sub-menus among them have already bound their own
    // children.
    w->BindChildren();
    return w;
}

// Opens a top-level menu from the game's own layout and fonts. The result is null without a game
// or without a block of that name.
CZumoWindowBase* CreateMenuWindow(const char* name, float x, float y) {
    CGame* game = MenuGame() ? MenuGame() : CurrentGame();
    if (!game) return nullptr;
    return CreateMenuWindow(game->menuLayout, name, x, y, game->FontManager(), nullptr);
}
