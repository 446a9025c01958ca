#pragma once
// The rows of the scrolling item and skill lists and the caption strip
// above them. An item row draws one item (icon, name, effect line, owned
// count, price, material values or mix recipe) in one of seven entry modes
// that the list's sub-entry data pick; a skill row draws one learned skill
// with its level, points, SP cost and four rating bars; the caption shows
// an item, a skill or two lines of text.
#include <cstdint>

#include "menu/listbtn.h"

class GameMain;

// What a list hands an item row beside the item: the entry kind picks the
// entry mode (see ItemEntryMode), the label set 2 the armour labels.
struct ItemSubEntry {
    int32_t kind = -1;
    int32_t labelSet = -1;
    int32_t compareItem = -1;
};

// Entry mode of an entry kind: none or above 9 -> 0, 9 -> 1, 0 -> 2,
// 1 -> 3, 2 -> 4, 3..7 -> 5, 8 -> 6.
int ItemEntryMode(int kind);

// How a material value is drawn: number style and colour. Against a
// comparison item greater is green, smaller red; alone a negative value is red.
struct MaterialValueLook {
    int style;
    uint32_t colour;
};
MaterialValueLook MaterialValueStyle(int value, int compared, bool hasComparison, uint32_t windowColour);

class CZumoItemListBtn : public CZumoListBtn {
public:
    CZumoItemListBtn();
    void DeletingDtor(int flags) override;
    void BindChildren() override;
    void Draw(MenuCanvas& canvas) override;
    // Draws at the row's position with the child's alpha; the size factor is the window's scale.
    void DrawEntry(MenuCanvas& canvas, float x, float y, float width, float height, float alpha, int flags,
                   int extra) override;
    // entry: the item id (an int); subData: an ItemSubEntry of subSize bytes, or none.
    void SetEntry(const void* entry, int value, const void* subData, int subSize) override;
    void SetUserInt1(int v) override { row = v; }
    int GetUserInt1() const override { return row; }
    void SetUserInt2(int v) override { hidden = v; }
    int GetUserInt2() const override { return hidden; }

    int32_t item = 0;         // -2 removal row, -1 empty
    int32_t compareItem = 0;  // -1 none
    int32_t value = 0;        // non-zero shows the marker
    int32_t hidden = 0;
    int32_t row = 0;
    int32_t entryMode = 0;
    int32_t labelSet = 0;
    CZumoWindowBase* button = nullptr;  // "ITEMLISTBTN"
};

class CZumoSkillListBtn : public CZumoListBtn {
public:
    CZumoSkillListBtn();
    void DeletingDtor(int flags) override;
    void BindChildren() override;
    void Draw(MenuCanvas& canvas) override;
    void DrawEntry(MenuCanvas& canvas, float x, float y, float width, float height, float alpha, int flags,
                   int extra) override;
    // entry: the skill slot (an int); subData: the member as its first int, or none.
    void SetEntry(const void* entry, int value, const void* subData, int subSize) override;
    void SetUserInt1(int v) override { row = v; }
    int GetUserInt1() const override { return row; }
    void SetUserInt2(int v) override { hidden = v; }
    int GetUserInt2() const override { return hidden; }
    void Set(int member, int slot, int value, int shortcut);
    // The resolved skill of the slot and its numbers (0 without a field).
    int GetSkill() const;
    int GetLevel() const;
    int GetPoints() const;
    int GetNextPoints() const;
    int GetProgress() const;

    int32_t member = 0;
    int32_t slot = -1;  // -2 removal row, -1 empty
    int32_t value = 0;
    int32_t hidden = 0;
    int32_t shortcut = 0;  // 0..3, -1 none
    int32_t row = 0;
    CZumoWindowBase* button = nullptr;  // "SKILLLISTBTN"
};

class CZumoItemCaption : public CZumoWindowBase {
public:
    void Draw(MenuCanvas& canvas) override;
    // Each text up to 255 bytes, null empties it.
    void SetTexts(const char* first, const char* second);
    void SetItem(int item);
    void SetSkill(int member, int slot);

    char first[256] = {};   // item mode: the item id; skill mode: member and slot
    char second[256] = {};
    int32_t mode = 0;       // 0 nothing, 1 item, 2 skill, 3 texts
};

// The four rating bars of a skill from (x, y), one under the other: black
// `width` wide, then the rating's share in red, yellow, cyan and green.
void DrawSkillRatingBars(MenuCanvas& canvas, float x, float y, const int ratings[4], float alpha, uint32_t windowColour,
                         int width = 108, int height = 4, int pitch = 8);
// A menu text of the game's text size (16 pixels at scale 1), squeezed
// horizontally when a limit is given and its width at measureScale exceeds it.
void MenuRowText(MenuCanvas& canvas, float x, float y, const char* text, float scale, uint32_t colour, float alpha,
                 float limit = 0, float measureScale = 1.0f);
// Colour channels multiplied (value x colour / 255).
uint32_t MenuModulate(uint32_t a, uint32_t b);
