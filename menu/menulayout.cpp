/*
 * Turns a menu layout table into the window and element records from which menu windows are built.
 * The reader first sorts the rows by kind, then loads the textures, fills the window records and
 * last the elements, which refer to textures by index and to other windows by pointer. Loading
 * starts by releasing what the layout held. Both load functions return 1 even when nothing could
 * be read, so success shows only in the layout's contents. Element pointers lead into the layout's
 * own window vector, which must not be resized while they are in use.
 */
#include "menu/menulayout.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/atode.h"
#include "core/csvbuffer.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "image/texmgr.h"
#include "platform/alert.h"

namespace {

// Class names of ids 2, 3, ... in order.
const char* const kClassNames[] = {
    "CPartyAbilityMenu",   "CPlayTimeMenu",       "CMoneyMenu",         "CCampMenu",
    "CPartyChara",         "CPartyList",          "CPartyMiniList",     "CChara2DViewWnd",
    "CChara2DView",        "CLargeCharaStWndOya", "CLargeCharaStatusWnd", "CEquipMenu",
    "CCharaPreview",       "CItemCaption",        "CCharaStatus",       "CItemInfo",
    "CCampCharaSelect",    "CEquipItemListMenu",  "CItemListBtnMenu",   "CItemList",
    "CSkillMenu",          "CSkillInfo",          "CEquipSkillListMenu", "CSkillListBtnMenu",
    "CSystemMenu",         "CSoundOptionMenu",    "CSliderMenu",        "CTextStateMenu",
    "CConfigMenu",         "CConfigBtnMenu",      "CConfigBtnMenu2",    "CConfigKeyMenu",
    "CShopTopMenu",        "CShopBuy",            "CShopBuySub",        "CShopSell",
    "CShopSellSub",        "CShopMix",            "CShopMixSub",        "CShopTemper",
    "CShopTemperSub",      "CShopCharaList",      "CShopItemNum",       "CShopMoney",
    "CShopTab",            "CShopNumSelectMenu",  "CShopDrumMenu",      "CShopEquipMenu",
    "CShopMixInfo",        "CShopMatSelCheck",    "CShopTemperCheck",   "CDiaryTopMenu",
    "CDiaryTab",           "CStoryMenu",          "CStoryContents",     "CDiaryListMenu",
    "CDiaryListBtnMenu",   "CQuestMenu",          "CQuestContents",     "CMonsterMenu",
    "CMonsterContents",    "CMaterialMenu",       "CMaterialContents",  "CDropMonsListMenu",
    "CManualMenu",         "CAsyncLoadDraw",      "CRecordMenu",        "CRecordContents",
    "CMapMenu",            "CMapMatWnd",          "CMapMatList",        "CMapSetObjPtBtn",
    "CItemMenuTop",        "CUseItemMenu",        "CMagicItemMenu",     "CMagicItemBtnMenu",
    "CInventoryMenuTop",   "CInventoryMenu",      "CInventoryListBtnMenu", "CGroupInvBtnMenu",
    "CBoardMenu",          "CMemoryMenu",         "CMemoryContents",    "CMemoryCollectRatio",
};
// The position in the list fixes the id, so a name added or removed in the middle would shift the
// ids after it.
static_assert(sizeof kClassNames / sizeof kClassNames[0] == 84, "class ids 2..85");

// Turns a missing cell into an empty string, so the results can go straight into strcmp and the
// copy functions.
const char* Cell(const CSVBuffer& t, int c, int r) {
    const char* s = t.GetCell(c, r);
    return s ? s : "";
}

// Cuts to N - 1 bytes and zeroes the rest, so the stored name is terminated.
template <size_t N>
void CopyName(char (&dst)[N], const char* src) {
    const size_t n = strnlen(src, N - 1);
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, N - n);
}

// Empty cells, cells starting with a space or tab, and // comments are no elements. Such rows take
// up no child index.
bool SkippedInBlock(const char* c) { return !c[0] || c[0] == ' ' || c[0] == '\t' || (c[0] == '/' && c[1] == '/'); }

}  // namespace

// The id is the list position plus 2: "CMoneyMenu" at position 2 gives 4. A null or unknown name
// gives 0.
int MenuClassIdFromName(const char* name) {
    if (!name) return 0;
    for (size_t i = 0; i < sizeof kClassNames / sizeof kClassNames[0]; ++i)
        if (std::strcmp(kClassNames[i], name) == 0) return static_cast<int>(i) + 2;
    return 0;
}

// The result is used directly as the element kind, so the order here must match the kMenuElement
// constants. "TEXT" at position 5 gives 6, and an unknown keyword gives 0.
int MenuElementKindFromName(const char* keyword) {
    static const char* const kKinds[] = {"IMAGE", "SUBMENU", "BUTTON", "SELECTBUTTON", "WINDOW", "TEXT", "BELT"};
    if (!keyword) return 0;
    for (int i = 0; i < 7; ++i)
        if (std::strcmp(kKinds[i], keyword) == 0) return i + 1;
    return 0;
}

namespace {

void ReadLayoutTable(MenuLayout& layout, CSVBuffer& t) {
    if (t.columns <= 0) t.rows = 0;  // rows without cells
    TableSymbols sym("script/inccc.scp");

    // Rows by kind: texture rows, window rows and the element rows of each block.
    std::vector<int> textureRows, windowRows;
    // blocks[w] holds the element rows of windowRows[w]; the two grow together.
    std::vector<std::vector<int>> blocks;
    bool inside = false;
    // Row 0 is not read.
    for (int r = 1; r < t.rows; ++r) {
        const char* c = Cell(t, 0, r);
        // TEX and [MENU] count only outside a block. Inside one they would be kept as elements of
        // unknown kind, so each block needs its [MENUEND] before the next begins; the last may run
        // to the end of the table.
        if (!inside) {
            if (std::strcmp(c, "TEX") == 0) {
                textureRows.push_back(r);
            } else if (std::strcmp(c, "[MENU]") == 0) {
                windowRows.push_back(r);
                blocks.emplace_back();
                inside = true;
            }
        } else if (std::strcmp(c, "[MENUEND]") == 0) {
            inside = false;
        } else if (!SkippedInBlock(c)) {
            blocks.back().push_back(r);
        }
    }

    // Textures, in table order.
    layout.textureSlots.assign(textureRows.size(), -1);
    layout.textureCount = static_cast<int32_t>(textureRows.size());
    std::vector<const char*> textureNames;
    int loaded = 0;
    for (size_t i = 0; i < textureRows.size(); ++i) {
        // These pointers lead into the table's cells, so the table must stay loaded until the
        // element rows are done.
        textureNames.push_back(Cell(t, 1, textureRows[i]));
        char full[600];
        const char* file = Game().MakeRootPath(Cell(t, 2, textureRows[i]), full, sizeof full);
        int slot = -1;
        if (file) {
            // The layout's own load function goes before the texture manager. With neither, or
            // without a path, the slot stays -1.
            if (layout.loadTexture)
                slot = layout.loadTexture(file);
            else if (layout.textures)
                slot = layout.textures->LoadTexture(file);
        }
        // A failed texture keeps its place with -1, so the later indices still match the names.
        layout.textureSlots[i] = slot;
        loaded += slot >= 0 ? 1 : 0;
    }
    // One alert covers the whole table, and reading goes on with the textures that did load.
    if (loaded != layout.textureCount) plat::Alert("tex kazu awanai.");
    // Gives the position in textureSlots, not the slot itself. The first of two equal names wins,
    // and -1 means no texture.
    auto textureIndex = [&](const char* name) {
        for (size_t i = 0; i < textureNames.size(); ++i)
            if (std::strcmp(textureNames[i], name) == 0) return static_cast<int32_t>(i);
        return -1;
    };

    // Window records first, so that sub-menu rows can point at any of them.
    layout.windows.resize(windowRows.size());
    layout.windowCount = static_cast<int32_t>(windowRows.size());
    for (size_t w = 0; w < windowRows.size(); ++w) {
        const int r = windowRows[w];
        MenuWindowRecord& rec = layout.windows[w];
        CopyName(rec.name, Cell(t, 1, r));
        rec.classId = MenuClassIdFromName(Cell(t, 2, r));
        rec.clipLeft = t.GetFloat(3, r);
        rec.clipTop = t.GetFloat(4, r);
        rec.clipRight = t.GetFloat(5, r);
        rec.clipBottom = t.GetFloat(6, r);
        rec.userValue = t.GetInt(7, r);
        rec.hasCursor = t.GetInt(8, r);
        for (int k = 0; k < 5; ++k) rec.values[k] = t.GetInt(9 + k, r);
    }
    // A second pass over the same rows, run when all window names are known, so a sub-menu may
    // name a block further down the table.
    for (size_t w = 0; w < windowRows.size(); ++w) {
        MenuWindowRecord& rec = layout.windows[w];
        // Each record starts from default values, because a row fills only the fields of its own
        // kind.
        rec.elements.assign(blocks[w].size(), MenuElementRecord{});
        rec.elementCount = static_cast<int32_t>(blocks[w].size());
        for (size_t j = 0; j < blocks[w].size(); ++j) {
            const int r = blocks[w][j];
            MenuElementRecord& e = rec.elements[j];
            auto F = [&](int c) { return t.GetFloat(c, r); };
            auto I = [&](int c) { return t.GetInt(c, r); };
            auto S = [&](int c) { return sym.Cell(t, c, r); };
            auto H = [&](int c) { return static_cast<uint32_t>(t.GetHex(c, r)); };
            e.kind = MenuElementKindFromName(Cell(t, 0, r));
            CopyName(e.name, Cell(t, 1, r));
            const int open = S(11), active = S(12);
            // Values outside the known effects become 0: an opening effect of 6 or an active
            // effect of 3 is dropped.
            e.openEffect = open >= 1 && open <= 5 ? open : 0;
            e.activeEffect = active == 1 || active == 2 ? active : 0;
            e.flags = S(20);
            e.screenSpace = I(23);
            e.fixedPitch = I(24);
            // Sub-menu, text and belt rows keep this -1; a 0 would mean the first texture.
            e.textureIndex = -1;
            e.x = F(3);
            e.y = F(4);
            // The table gives position and size, the record keeps edges: left 64 and width 32 give
            // a right edge of 96.
            auto sourceRect = [&]() {
                e.srcLeft = F(7);
                e.srcTop = F(8);
                e.srcRight = F(7) + F(9);
                e.srcBottom = F(8) + F(10);
            };
            auto hitAndAnchor = [&]() {
                e.hitLeft = F(16);
                e.hitTop = F(17);
                e.hitRight = F(18);
                e.hitBottom = F(19);
                e.anchorX = F(21);
                e.anchorY = F(22);
            };
            // The kind decides what the later columns mean. Column 15, for example, is an angle
            // for an image, an element id for a button, a style for a window and a colour for a
            // text.
            switch (e.kind) {
            case kMenuElementImage:
                e.textureIndex = textureIndex(Cell(t, 2, r));
                e.width = F(5);
                e.height = F(6);
                sourceRect();
                // Degrees to radians: 90 becomes about 1.5708.
                e.rotation = F(15) * 0.0174533f;
                e.focusEffects = S(13);
                e.inputEffects = S(14);
                break;
            case kMenuElementSubMenu:
                // Points into layout.windows, which already has its final size. It is null when no
                // block has that name, and the child slot then stays empty.
                e.subMenu = FindMenuWindowRecord(layout, Cell(t, 2, r));
                e.width = F(5);
                e.height = F(6);
                e.elementId = S(15);
                e.selectable = e.elementId > 0 ? 1 : 0;
                hitAndAnchor();
                // A sub-menu has no source rectangle, so columns 7 and 8 hold its cursor shift.
                e.cursorShiftX = F(7);
                e.cursorShiftY = F(8);
                e.focusEffects = S(13);
                e.inputEffects = S(14);
                break;
            case kMenuElementButton:
            case kMenuElementSelectButton:
                e.textureIndex = textureIndex(Cell(t, 2, r));
                e.width = F(5);
                e.height = F(6);
                sourceRect();
                e.elementId = S(15);
                e.selectable = e.kind == kMenuElementSelectButton ? 1 : 0;
                hitAndAnchor();
                e.focusEffects = S(13);
                e.inputEffects = S(14);
                break;
            case kMenuElementWindow: {
                e.textureIndex = textureIndex(Cell(t, 2, r));
                e.width = F(5);
                e.height = F(6);
                sourceRect();
                e.fillColor = H(13);
                e.frameThickness = I(14);
                const int style = S(15);
                // Styles 0 to 3 become draw kinds 2 to 5, so style 1 gives 3. Any other style
                // gives 0.
                e.drawKind = style >= 0 && style <= 3 ? style + 2 : 0;
                // The order here is left, right, top, bottom, unlike the left, top, right, bottom
                // of the hit rectangle in the same columns.
                e.leftCap = F(16);
                e.rightCapStart = F(17);
                e.topCap = F(18);
                e.bottomCapStart = F(19);
                break;
            }
            case kMenuElementText:
                // Column 2 is the text itself here, not a texture or block name.
                CopyName(e.text, Cell(t, 2, r));
                e.boxWidth = F(5);
                e.style = I(6);
                e.align = I(7);
                e.textColor = H(15);
                e.fontSize = F(16);
                e.scaleX = F(17);
                e.maxWidth = F(18);
                e.column19 = I(19);
                break;
            case kMenuElementBelt:
                CopyName(e.text, Cell(t, 2, r));
                e.width = F(5);
                e.height = F(6);
                e.textX = F(7);
                e.textY = F(8);
                e.fadeInWidth = F(9);
                e.fadeOutStart = F(10);
                e.fillColor = H(13);
                e.textColor = H(15);
                e.fontSize = F(16);
                e.scaleX = F(17);
                e.style = I(18);
                e.column19 = I(19);
                break;
            // A row with an unknown keyword stays in the list as kind 0, so the rows after it keep
            // their child index.
            default:
                break;
            }
        }
    }
}

}  // namespace

// The old textures must be released before layout.textures is replaced, since their slots belong
// to the old manager. A null path or an unreadable file leaves an empty layout.
int LoadMenuLayout(MenuLayout& layout, const char* path, C3DKV2* kernel, CTexMgr* textures) {
    ReleaseMenuLayout(layout);
    layout.kernel = kernel;
    layout.textures = textures;
    if (!path) return 1;
    CSVBuffer t;
    if (t.LoadBinary(GameTables::TbbPath(path).c_str(), 1) != 1) return 1;
    ReadLayoutTable(layout, t);
    t.Release();
    return 1;
}

// Leaves kernel and textures as the caller set them, so a texture manager already in the layout is
// used for this table too.
int LoadMenuLayoutFromMemory(MenuLayout& layout, const void* data, size_t size) {
    ReleaseMenuLayout(layout);
    CSVBuffer t;
    if (!data || t.LoadBinaryFromMemory(data, size) != 1) return 1;
    ReadLayoutTable(layout, t);
    t.Release();
    return 1;
}

void ReleaseMenuTexture(CTexMgr& m, int slot) {
    if (slot < 0) return;
    // Warns when a protected texture is about to lose its last reference; the release goes ahead
    // all the same.
    if (m.ProtectMark(slot) && m.RefCount(slot) <= 1) {
        char text[64];
        std::snprintf(text, sizeof text, "tex_ProtectErr33!! %d", slot);
        plat::Alert(text);
    }
    // The render thread may still draw with it: released three frames later.
    if (GlobalAtode()) {
        // Without the queue for delayed work, the other branch releases the slot at once.
        SetAtode(kAtodeReleaseTexture, static_cast<uintptr_t>(static_cast<uint32_t>(slot)), 1);
    } else {
        m.ReleaseTexture(slot, 0);
    }
}

// Slots go back through layout.textures, whichever loader supplied them; without a manager they
// are only forgotten. Records found earlier are invalid afterwards. A second call finds nothing
// left to release.
void ReleaseMenuLayout(MenuLayout& layout) {
    for (int32_t slot : layout.textureSlots)
        if (slot >= 0 && layout.textures) ReleaseMenuTexture(*layout.textures, slot);
    layout.windows.clear();
    layout.windowCount = 0;
    layout.textureSlots.clear();
    layout.textureCount = 0;
}

// Compares case-sensitively and returns the first match. The pointer holds only until the layout
// is released or loaded again.
const MenuWindowRecord* FindMenuWindowRecord(const MenuLayout& layout, const char* name) {
    if (!name) return nullptr;
    for (const MenuWindowRecord& w : layout.windows)
        if (std::strcmp(w.name, name) == 0) return &w;
    return nullptr;
}
