#pragma once
// The menu layout table "text/menudef": the textures menus use, then one
// block per menu window (name, class, clip rectangle) with one row per
// element (image, sub-menu, button, select button, framed window, text line,
// belt). Read once at set-up from the compiled twin into fixed records, so
// that opening a menu parses no text; the window factory builds windows from
// these records.
#include <cstddef>
#include <cstdint>
#include <vector>

class C3DKV2;
class CTexMgr;

enum MenuElementKind : int32_t {
    kMenuElementNone = 0,
    kMenuElementImage = 1,
    kMenuElementSubMenu = 2,
    kMenuElementButton = 3,
    kMenuElementSelectButton = 4,
    kMenuElementWindow = 5,
    kMenuElementText = 6,
    kMenuElementBelt = 7,
};

struct MenuWindowRecord;

// One element row; the fields its kind does not read stay zero.
struct MenuElementRecord {
    int32_t kind;
    char name[32];
    int32_t openEffect, activeEffect, flags, screenSpace, fixedPitch;
    int32_t textureIndex;              // image, buttons, window: -1 when the name is unknown
    const MenuWindowRecord* subMenu;   // sub-menu: the block named in column 2, null when none
    float x, y, width, height;
    float srcLeft, srcTop, srcRight, srcBottom;  // left, top, left + width, top + height
    float rotation;                    // image, radians
    int32_t focusEffects, inputEffects;
    int32_t elementId, selectable;
    float hitLeft, hitTop, hitRight, hitBottom;
    float anchorX, anchorY;
    float cursorShiftX, cursorShiftY;  // sub-menu
    uint32_t fillColor;                // window: frame and belt colour; belt: belt colour
    int32_t frameThickness;
    int32_t drawKind;                  // window: style + 2 for styles 0..3, else 0
    float leftCap, topCap, rightCapStart, bottomCapStart;
    char text[96];
    float boxWidth;                    // text
    int32_t style, align;
    uint32_t textColor;
    float fontSize, scaleX;
    int32_t column19;
    float maxWidth;
    float textX, textY, fadeInWidth, fadeOutStart;  // belt
    int32_t unsetValue;
};

struct MenuWindowRecord {
    char name[32];
    int32_t classId;
    float clipLeft, clipTop, clipRight, clipBottom;
    int32_t userValue;
    int32_t hasCursor;
    int32_t values[5];  // columns 9..13
    std::vector<MenuElementRecord> elements;
    int32_t elementCount = 0;
};

struct MenuLayout {
    C3DKV2* kernel = nullptr;
    CTexMgr* textures = nullptr;
    std::vector<MenuWindowRecord> windows;
    int32_t windowCount = 0;
    std::vector<int32_t> textureSlots;
    int32_t textureCount = 0;
    // Loads a texture file (full path) and gives its slot, -1 when it cannot;
    // null uses the texture manager. Tests replace it.
    int (*loadTexture)(const char* path) = nullptr;
};

// Reads the layout from the compiled twin of path (the root path of
// "text/menudef.csv"); a table that cannot be read leaves it empty. 1.
int LoadMenuLayout(MenuLayout& layout, const char* path, C3DKV2* kernel, CTexMgr* textures);
// The same from the bytes of a .tbb table (no texture manager: textures
// load through layout.loadTexture only, keeping the kernel and textures).
int LoadMenuLayoutFromMemory(MenuLayout& layout, const void* data, size_t size);
// Queues the release of the layout's textures and frees the records.
void ReleaseMenuLayout(MenuLayout& layout);
// A menu texture released three frames later (at once without the queue).
void ReleaseMenuTexture(CTexMgr& textures, int slot);
const MenuWindowRecord* FindMenuWindowRecord(const MenuLayout& layout, const char* name);

// Class id of a window row's class name, 0 for names not in the class table.
int MenuClassIdFromName(const char* name);
// Kind of an element keyword, 0 when not recognised.
int MenuElementKindFromName(const char* keyword);
