// Item and skill rows of the lists and the caption strip.
#include "menu/listrows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "field/gamemain.h"
#include "field/items.h"
#include "menu/menucanvas.h"

namespace {

// Game text (code page 936): remove the equipment / the skill, needed
// materials, SP cost, and the brackets of the caption.
constexpr const char* kRemoveEquip = "\xd0\xb6\xcf\xc2\xd7\xb0\xb1\xb8";
constexpr const char* kRemoveEquipStop = "\xd0\xb6\xcf\xc2\xd7\xb0\xb1\xb8\xa1\xa3";
constexpr const char* kRemoveSkill = "\xd0\xb6\xcf\xc2\xbc\xbc\xc4\xdc";
constexpr const char* kRemoveSkillStop = "\xd0\xb6\xcf\xc2\xbc\xbc\xc4\xdc\xa1\xa3";
constexpr const char* kNeededMaterials = "\xcb\xf9\xd0\xe8\xcb\xd8\xb2\xc4";
constexpr const char* kSpCost = "\xcf\xfb\xba\xc4\x53\x50";
constexpr const char* kColon = "\xa3\xba";
constexpr const char* kOpen = "\xa1\xbe";
constexpr const char* kClose = "\xa1\xbf";
constexpr const char* kSpCostOpen = "\xa3\xbc\xcf\xfb\xba\xc4\x53\x50\xa3\xba";
constexpr const char* kSpCostClose = "\xa3\xbe";

constexpr uint32_t kRowWhite = 0xFFFFFFFFu;
constexpr uint32_t kGrey = 0xFF7F7F7Fu;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kPaleYellow = 0xFFFFFF7Fu;
constexpr uint32_t kPaleGreen = 0xFF7FFF7Fu;

// The marker cell of "system/menucom.itp".
constexpr float kMarkerU0 = 576.0f, kMarkerU1 = 672.0f, kMarkerV0 = 96.0f, kMarkerV1 = 192.0f;

// Material columns in the order shown, as indices of the row's bytes.
constexpr int kMaterialColumns[8] = {kMatParam, kMatHP, kMatCri, kMatSP, kMatPoison, kMatParalyze, kMatFlame, kMatFreeze};
// Both symbol tables run parallel to kMaterialColumns: entry i is the icon drawn beside column i.
// The two differ in the first four entries and share the last four.
constexpr int kWeaponSymbols[8] = {16, 17, 18, 19, 20, 21, 22, 23};
constexpr int kArmourSymbols[8] = {24, 25, 26, 27, 20, 21, 22, 23};

int RoundInt(float v) { return static_cast<int>(std::lround(v)); }

// Looked up again on each call and not kept; the result can be null, so callers test it before
// use.
GameMain* RowField() { return FindCurrentGameMain(); }

// A row of the item table that stands for an item (free generated rows do not).
const ItemData* ItemRow(GameMain* gm, int item) {
    // Negative ids are markers, not items (-1 empty, -2 the remove row), so they must not reach
    // the table lookup.
    if (!gm || item < 0) return nullptr;
    const ItemData* row = gm->GetItemRow(item);
    return row && row->id >= 0 ? row : nullptr;
}

// "%s", or "%s+%d" with the material total for generated ids.
void ItemName(GameMain* gm, const ItemData& row, int item, char* out, size_t size, const char* open,
              const char* close) {
    const char* name = row.name ? row.name : "";
    // Ids below 1000 skip the material query and show the plain name. A total of 3 appends "+3"; a
    // total of 0 appends nothing.
    const int total = item >= 1000 ? gm->GetItemMatTotal(item) : 0;
    if (total >= 1) std::snprintf(out, size, "%s%s+%d%s", open, name, total, close);
    else std::snprintf(out, size, "%s%s%s", open, name, close);
}

void Marker(MenuCanvas& canvas, float x, float y, float size, float alpha) {
    const int slot = canvas.MenuComTexture();
    const float w = static_cast<float>(canvas.TextureWidth(slot)), h = static_cast<float>(canvas.TextureHeight(slot));
    // Guards the divisions below, which turn the marker cell's texel edges into texture
    // coordinates: on a 1024 wide texture, 576 becomes 0.5625.
    if (w <= 0 || h <= 0) return;
    canvas.SpriteQuad(slot, x, y, x + size, y + size, kMarkerU0 / w, kMarkerV0 / h, kMarkerU1 / w, kMarkerV1 / h,
                      alpha, 0.0f, kRowWhite, 0);
}

// The row's points for size factor 1, moved about its centre for f.
struct RowFrame {
    // x, y is the row's top left corner, cx, cy half its size and f the size factor. With cx 200
    // and f 0.5, X(30) gives x + 200 - 85 = x + 115, so points draw in towards the centre.
    float x, y, cx, cy, f;
    float X(float px) const { return x + cx + (px - cx) * f; }
    float Y(float py) const { return y + cy + (py - cy) * f; }
};

}  // namespace

// Multiplies two colours byte by byte, alpha included, with 255 counting as 1. White leaves the
// other colour unchanged; 127 by 127 gives 63, as the division truncates.
uint32_t MenuModulate(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) out |= (((a >> s) & 255u) * ((b >> s) & 255u) / 255u) << s;
    return out;
}

// Draws one line of text, narrowed to fit when it is wider than limit. A limit of zero or less
// turns the fitting off, and null or empty text draws nothing.
void MenuRowText(MenuCanvas& canvas, float x, float y, const char* text, float scale, uint32_t colour, float alpha,
                 float limit, float measureScale) {
    if (!text || !*text) return;
    float squeeze = 1.0f;
    if (limit > 0) {
        int w = 0;
        // The width is taken at measureScale, not at the drawing scale, so limit must be given in
        // pixels of the measured size.
        canvas.MeasureText(text, RoundInt(16.0f * measureScale), 1.0f, &w, nullptr);
        // The text is narrowed and keeps its height: 460 pixels against a limit of 368 give a
        // squeeze of 0.8.
        if (static_cast<float>(w) > limit) squeeze = limit / static_cast<float>(w);
    }
    canvas.Text(RoundInt(x), RoundInt(y), text, RoundInt(16.0f * scale), alpha, squeeze, colour, 0);
}

void DrawSkillRatingBars(MenuCanvas& canvas, float x, float y, const int ratings[4], float alpha,
                         uint32_t windowColour, int width, int height, int pitch) {
    static const uint32_t kBarColours[4] = {0xFFFF0000u, 0xFFFFFF00u, 0xFF00FFFFu, 0xFF00FF00u};
    for (int i = 0; i < 4; ++i) {
        const int top = RoundInt(y) + pitch * i, left = RoundInt(x);
        // The black bar goes first at full width and is not tinted by the window colour; the
        // coloured part then covers its left end.
        canvas.FillRectInt(left, top, left + width, top + height, 0xFF000000u, alpha);
        // A rating of 10 fills the bar: 7 on a width of 50 colours 35 pixels. Zero and negative
        // ratings leave it black.
        const float share = static_cast<float>(ratings[i]) / 10.0f;
        if (share > 0.01f)
            canvas.FillRectInt(left, top, left + RoundInt(share * static_cast<float>(width)), top + height,
                               MenuModulate(kBarColours[i], windowColour), alpha);
    }
}

// With a comparison the colour tells better, worse or equal and the style stays 1 even for
// negative values: -3 against -5 is green. Without one, the sign decides: negative values take
// style 2 in red, others the plain window colour.
MaterialValueLook MaterialValueStyle(int value, int compared, bool hasComparison, uint32_t windowColour) {
    if (hasComparison)
        return {1, MenuModulate(value > compared ? kPaleGreen : value < compared ? kRed : kRowWhite, windowColour)};
    if (value < 0) return {2, MenuModulate(kRed, windowColour)};
    return {1, windowColour};
}

// Turns the list's kind into the mode that steers CZumoItemListBtn::DrawEntry. Modes 0, 3, 4 and 6
// show the owned count, 2 to 5 a price, 2 and 5 grey the row when there is no room, 5 lists needed
// materials and 6 reduces the material values of categories 1 and 2. Mode 1 shows neither count
// nor price. Unlisted kinds fall back to 0, the mode of a row without sub data.
int ItemEntryMode(int kind) {
    if (kind == 9) return 1;
    if (kind == 0) return 2;
    if (kind == 1) return 3;
    if (kind == 2) return 4;
    if (kind >= 3 && kind <= 7) return 5;
    if (kind == 8) return 6;
    return 0;
}

// ---------------------------------------------------------------- item row

CZumoItemListBtn::CZumoItemListBtn() = default;

void CZumoItemListBtn::DeletingDtor(int flags) { CZumoWindowBase::DeletingDtor(flags); }

void CZumoItemListBtn::BindChildren() {
    CZumoWindowBase::BindChildren();
    // May be null when the layout has no such child; Draw then uses the row's own alpha.
    button = FindChildByName("ITEMLISTBTN", MenuNameHash("ITEMLISTBTN"));
}

// entry points to an int32 item id; null makes the row empty. The fields set from sub data are
// reset first, so a button reused for another entry keeps nothing of the previous one.
void CZumoItemListBtn::SetEntry(const void* entry, int v, const void* subData, int subSize) {
    item = entry ? *static_cast<const int32_t*>(entry) : -1;
    value = v;
    compareItem = -1;
    labelSet = -1;
    entryMode = 0;
    if (subData && subSize > 0) {
        ItemSubEntry sub;
        // The smaller of the two sizes is copied, so a longer record cannot overrun sub and a
        // shorter one is not read past its end.
        std::memcpy(&sub, subData, std::min<size_t>(sizeof sub, static_cast<size_t>(subSize)));
        labelSet = sub.labelSet;
        compareItem = sub.compareItem;
        entryMode = ItemEntryMode(sub.kind);
        SetSelected(1, 0, 1);
    }
}

void CZumoItemListBtn::Draw(MenuCanvas& canvas) {
    // Leaves before the transform is saved, so there is nothing to restore on this path.
    if (hidden) {
        ClearUpdated();
        return;
    }
    const int token = canvas.SaveTransform();
    canvas.SetScreenTransform();
    // Taken before the base Draw so that the test below uses the state the row had on entry,
    // whatever that call does to the flag.
    const int wasUpdated = updated;
    CZumoWindowBase::Draw(canvas);
    if (wasUpdated && alpha > 0.001f) {
        // The contents fade with the button child, while the test above looks at the row's own
        // alpha.
        const float a = button ? button->alpha : alpha;
        DrawEntry(canvas, rect[0], rect[1], info.width, info.height, a, 0, 0);
    }
    canvas.RestoreTransform(token);
}

// The width, height, flags and extra arguments are ignored: the layout comes from info and scale.
// Positions are written for size factor 1 and pass through p; sizes are multiplied by f.
void CZumoItemListBtn::DrawEntry(MenuCanvas& canvas, float x, float y, float, float, float a, int, int) {
    GameMain* gm = RowField();
    const RowFrame p{x, y, info.width * 0.5f, info.height * 0.5f, scale};
    const float f = scale;
    // 1.
    if (item == -2) {
        // The remove row has no table row, so it must be handled before ItemRow, which rejects
        // negative ids. It shows this text alone, without marker or price.
        MenuRowText(canvas, p.X(30), p.Y(8), kRemoveEquip, 1.75f * f, MenuModulate(kRowWhite, color), a, 368.0f * f);
        return;
    }
    const ItemData* r = ItemRow(gm, item);
    if (!r) return;
    // 2.
    const bool needsRoom = entryMode == 2 || entryMode == 5;
    // g is shared by the icon, the name and an affordable price, so a row without room greys as a
    // whole. The room is queried just for modes 2 and 5.
    const uint32_t g = MenuModulate(needsRoom && gm->GetItemRoomLeft(item) < 1 ? kGrey : kRowWhite, color);
    // 3.
    gm->DrawIcon(r->icon, p.X(376), p.Y(10), a, 4.0f * f, g);
    // 4.
    if (entryMode == 0 || entryMode == 3 || entryMode == 4 || entryMode == 6) {
        char digits[16];
        const int count = gm->GetItemCount(item);
        const int n = std::snprintf(digits, sizeof digits, "%d", count);
        const int s = RoundInt(18.0f * f), half = s / 2;
        // The count is right-aligned: end is fixed and each digit takes half the text size. At f 1
        // and x 0, end is 416 + 27 = 443, so a count of 12 starts at 425.
        const int end = RoundInt(p.X(416)) + 3 * half, top = RoundInt(p.Y(54));
        canvas.FillRectInt(end - n * half, top, end, top + s, 0xFF000000u, a * 0.5f);
        // Yellow tells that the owned count has reached the item's maximum.
        const uint32_t c = count >= gm->GetItemMaxCount(item) ? kPaleYellow : kRowWhite;
        // The fixed pitch is canvas state, so it must be set back to 0 or the texts drawn
        // afterwards would keep it.
        canvas.SetFixedPitch(16);
        canvas.Text(end - n * half, top, digits, s, a, 1.0f, MenuModulate(c, color), 1);
        canvas.SetFixedPitch(0);
    }
    // 5.
    char name[160];
    ItemName(gm, *r, item, name, sizeof name, "", "");
    MenuRowText(canvas, p.X(30), p.Y(8), name, 1.75f * f, g, a, 368.0f);
    // 6.
    MenuRowText(canvas, p.X(62), p.Y(38), r->effectComment, 1.25f * f, MenuModulate(kPaleYellow, color), a, 226.0f);
    if (entryMode == 5) {
        // 7.
        MenuRowText(canvas, p.X(64), p.Y(58), kNeededMaterials, f, MenuModulate(kRowWhite, color), a);
        int labelWidth = 0;
        // Measured at the size it is drawn, so the first material icon starts 8 pixels behind the
        // label at any size factor.
        canvas.MeasureText(kNeededMaterials, RoundInt(16.0f * f), 1.0f, &labelWidth, nullptr);
        float mx = p.X(64) + static_cast<float>(labelWidth) + 8.0f;
        CGame* game = CurrentGame();
        const MixEntry* mix = game ? game->tables.GetMixEntry(r->id) : nullptr;
        for (int i = 0; mix && i < 4; ++i) {
            // An unused slot is skipped before mx moves on, so the remaining materials close up
            // without a gap.
            if (mix->items[i] < 0 || mix->counts[i] <= 0) continue;
            const ItemData* m = ItemRow(gm, mix->items[i]);
            if (m) gm->DrawIcon(m->icon, mx, p.Y(58), a, f, MenuModulate(kRowWhite, color));
            // Red marks a shortage: needing 3 and owning 2 is red, owning 3 is white. The number
            // shown is the needed amount.
            const uint32_t c = gm->GetItemCount(mix->items[i]) < mix->counts[i] ? kRed : kRowWhite;
            gm->DrawNumber(3, mx + 16.0f * f, p.Y(58), mix->counts[i], 0, a, MenuModulate(c, color));
            mx += 56.0f * f;
        }
    } else if (r->kind < 56 || r->kind == 135 || r->kind == 137 || r->kind == 139) {
        // 8.
        const int category = gm->GetItemCategoryBit(item);
        // Sub data with labelSet 2 selects the armour symbols even when the item's own category is
        // not 2.
        const int* symbols = category == 2 || labelSet == 2 ? kArmourSymbols : kWeaponSymbols;
        int8_t bytes[kMatCount];
        // Works on a copy because ReduceMaterialBytes changes the bytes in place and the row
        // belongs to the shared item table.
        std::memcpy(bytes, r->materials, sizeof bytes);
        if (entryMode == 6 && (category == 1 || category == 2)) ReduceMaterialBytes(bytes);
        // Without a valid compareItem this stays null, and the values are coloured by their sign
        // instead.
        const ItemData* cmp = compareItem >= 0 ? ItemRow(gm, compareItem) : nullptr;
        for (int i = 0; i < 8; ++i) {
            // At size factor 1 the eight columns stand 41 pixels apart, from 36 to 323.
            const float cx = p.X(36.0f + 41.0f * static_cast<float>(i)), cy = p.Y(56);
            gm->DrawLargeIcon(symbols[i], cx, cy, a, f, MenuModulate(kRowWhite, color));
            const int v = bytes[kMaterialColumns[i]];
            const MaterialValueLook look =
                MaterialValueStyle(v, cmp ? cmp->materials[kMaterialColumns[i]] : 0, cmp != nullptr, color);
            for (int twice = 0; twice < 2; ++twice) gm->DrawNumber(look.style, cx + 16.0f, cy, v, 0, a, look.colour);
        }
    }
    // 9.
    if (value) Marker(canvas, p.X(359), p.Y(-9), 96.0f * f, a);
    // 10.
    if (entryMode >= 2 && entryMode <= 5) {
        const int price = gm->GetItemCost(item, entryMode);
        // Mode 5 leaves out a price below 1; modes 2 to 4 print it even as "0G".
        if (entryMode != 5 || price >= 1) {
            char text[24];
            // n counts the G as well and shifts the text left by 22 pixels for every two
            // characters: "12G" moves by 22 and "1200G" by 44 at size factor 1.
            const int n = std::snprintf(text, sizeof text, "%dG", price);
            // Mode 3 is never marked as too dear. Both sides are widened to 64 bits, so a signed
            // price is not converted to an unsigned type in the comparison.
            const bool tooDear = entryMode != 3 && static_cast<int64_t>(price) > static_cast<int64_t>(gm->fieldState.gold);
            canvas.SetFixedPitch(16);
            MenuRowText(canvas, p.X(356) - static_cast<float>(n / 2) * 22.0f * f, p.Y(12), text, 1.375f * f,
                        tooDear ? MenuModulate(kRed, color) : g, a);
            canvas.SetFixedPitch(0);
        }
    }
}

// ---------------------------------------------------------------- skill row

CZumoSkillListBtn::CZumoSkillListBtn() = default;

void CZumoSkillListBtn::DeletingDtor(int flags) { CZumoWindowBase::DeletingDtor(flags); }

void CZumoSkillListBtn::BindChildren() {
    CZumoWindowBase::BindChildren();
    button = FindChildByName("SKILLLISTBTN", MenuNameHash("SKILLLISTBTN"));
}

void CZumoSkillListBtn::SetEntry(const void* entry, int v, const void* subData, int subSize) {
    // Without sub data the member from the previous call stays in force, unlike the item row,
    // which resets its sub data fields.
    if (subData && subSize >= static_cast<int>(sizeof(int32_t))) std::memcpy(&member, subData, sizeof member);
    slot = entry ? *static_cast<const int32_t*>(entry) : -1;
    value = v;
    // A list entry carries no shortcut; one is given through Set, which replaces the four fields
    // together.
    shortcut = -1;
}

void CZumoSkillListBtn::Set(int m, int s, int v, int sc) {
    member = m;
    slot = s;
    value = v;
    shortcut = sc;
}

// This and the four getters below answer 0 without a field or for a negative slot (-1 empty, -2
// remove), so those markers never reach the party queries.
int CZumoSkillListBtn::GetSkill() const {
    GameMain* gm = RowField();
    return gm && slot >= 0 ? gm->GetPartySkillForm(member, slot) : 0;
}
int CZumoSkillListBtn::GetLevel() const {
    GameMain* gm = RowField();
    return gm && slot >= 0 ? gm->GetPartySkillLevel(member, slot) : 0;
}
int CZumoSkillListBtn::GetPoints() const {
    GameMain* gm = RowField();
    return gm && slot >= 0 ? gm->GetPartySkillPoints(member, slot) : 0;
}
int CZumoSkillListBtn::GetNextPoints() const {
    GameMain* gm = RowField();
    return gm && slot >= 0 ? gm->GetPartySkillNextPoints(member, slot) : 0;
}
int CZumoSkillListBtn::GetProgress() const {
    GameMain* gm = RowField();
    return gm && slot >= 0 ? gm->GetPartySkillProgress(member, slot) : 0;
}

void CZumoSkillListBtn::Draw(MenuCanvas& canvas) {
    if (hidden) {
        ClearUpdated();
        return;
    }
    // Read ahead of the base Draw for the same reason as in the item row. No transform is saved or
    // changed here.
    const int wasUpdated = updated;
    CZumoWindowBase::Draw(canvas);
    if (wasUpdated && alpha > 0.001f) {
        const float a = button ? button->alpha : alpha;
        DrawEntry(canvas, rect[0], rect[1], info.width, info.height, a, 0, 0);
    }
}

void CZumoSkillListBtn::DrawEntry(MenuCanvas& canvas, float x, float y, float, float, float a, int, int) {
    // May be null: the shortcut mark and the remove and EMPTY rows draw without it, and the skill
    // branch tests it.
    GameMain* gm = RowField();
    const RowFrame p{x, y, info.width * 0.5f, info.height * 0.5f, scale};
    const float f = scale;
    const uint32_t white = MenuModulate(kRowWhite, color);
    // 1.
    if (shortcut >= 0 && shortcut <= 3) {
        // For shortcut 2 the string becomes "#8B#2P". Values outside 0 to 3 draw no mark.
        char mark[16];
        std::snprintf(mark, sizeof mark, "#%dB#%dP", 8, shortcut);
        canvas.Text(RoundInt(p.X(300)), RoundInt(p.Y(4)), mark, RoundInt(32.0f * f), a, 1.0f, white, 0);
    }
    // 2.
    if (slot == -2 || slot == -1) {
        MenuRowText(canvas, p.X(30), p.Y(6), slot == -2 ? kRemoveSkill : "EMPTY", 1.75f * f, white, a, 365.0f);
    } else if (gm && slot >= 0 && gm->GetPartySkillLevel(member, slot) >= 1) {
        // 3.
        gm->DrawIconTile(gm->GetPartySkillIcon(member, slot), p.X(373), p.Y(4), a, 72.0f * f / 20.0f);
        // Measured at 1.75 whatever f is, so the limit of 236 applies to the unscaled width and
        // the squeeze stays the same while the row changes size.
        MenuRowText(canvas, p.X(30), p.Y(6), gm->GetPartySkillName(member, slot), 1.75f * f, white, a, 236.0f, 1.75f);
        char text[48];
        std::snprintf(text, sizeof text, "LV%2d", gm->GetPartySkillLevel(member, slot));
        MenuRowText(canvas, p.X(244), p.Y(10), text, 1.5f * f, white, a);
        MenuRowText(canvas, p.X(44), p.Y(37), "NEXT", 1.25f * f, white, a);
        MenuRowText(canvas, p.X(44), p.Y(53), kSpCost, 1.25f * f, white, a);
        const int next = gm->GetPartySkillNextPoints(member, slot);
        // A negative threshold shows dashes. Otherwise the points still missing are shown: 500
        // needed with 320 earned prints 180.
        if (next < 0) std::snprintf(text, sizeof text, "%s----", kColon);
        else std::snprintf(text, sizeof text, "%s%4d", kColon, next - gm->GetPartySkillPoints(member, slot));
        canvas.SetFixedPitch(16);
        MenuRowText(canvas, p.X(104), p.Y(37), text, 1.25f * f, white, a);
        std::snprintf(text, sizeof text, "%s%4d", kColon, gm->GetPartySkillSpCost(member, slot));
        MenuRowText(canvas, p.X(104), p.Y(53), text, 1.25f * f, white, a);
        canvas.SetFixedPitch(0);
        const char* labels[4] = {"POWER", "STUN", "RANGE", "AREA"};
        for (int i = 0; i < 4; ++i) MenuRowText(canvas, p.X(184), p.Y(38) + 8.0f * f * static_cast<float>(i), labels[i], 0.625f * f, white, a);
        // The order must match labels, since bar i is drawn for label i.
        const int ratings[4] = {gm->GetPartySkillRating1(member, slot), gm->GetPartySkillRating2(member, slot),
                                gm->GetPartySkillRating3(member, slot), gm->GetPartySkillRating4(member, slot)};
        DrawSkillRatingBars(canvas, p.X(224), p.Y(42), ratings, a, color);
    }
    // 4.
    if (value) Marker(canvas, x + 359.0f + (1.0f - f) * 48.0f, y - 9.0f + (1.0f - f) * 48.0f, 96.0f * f, a);
}

// ---------------------------------------------------------------- caption

void CZumoItemCaption::SetTexts(const char* a, const char* b) {
    // Clearing first keeps the last byte of each buffer zero, as at most size - 1 bytes are
    // copied, and makes a null text an empty line. The arguments must not point into first or
    // second, because these are wiped before the copy.
    std::memset(first, 0, sizeof first);
    std::memset(second, 0, sizeof second);
    if (a) std::memcpy(first, a, strnlen(a, sizeof first - 1));
    if (b) std::memcpy(second, b, strnlen(b, sizeof second - 1));
    mode = 3;
}

void CZumoItemCaption::SetItem(int item) {
    // The id is stored in the text buffer's first bytes, and mode tells Draw how to read them. The
    // setters thus replace one another; the last call decides what is shown.
    std::memcpy(first, &item, sizeof item);
    mode = 1;
}

void CZumoItemCaption::SetSkill(int member, int slot) {
    std::memcpy(first, &member, sizeof member);
    // The slot goes directly behind the member, in the place where Draw reads n1.
    std::memcpy(first + sizeof member, &slot, sizeof slot);
    mode = 2;
}

void CZumoItemCaption::Draw(MenuCanvas& canvas) {
    if (!updated) return;
    const int token = canvas.SaveTransform();
    canvas.SetScreenTransform();
    CZumoWindowBase::Draw(canvas);
    GameMain* gm = RowField();
    if (alpha > 0.001f && gm) {
        const float x = rect[0], y = rect[1], a = alpha;
        const uint32_t white = MenuModulate(kRowWhite, color), pale = MenuModulate(kPaleYellow, color);
        int32_t n0 = 0, n1 = 0;
        // Read in every mode, but n0 and n1 mean something in modes 1 and 2 alone; in mode 3 these
        // bytes are text.
        std::memcpy(&n0, first, sizeof n0);
        std::memcpy(&n1, first + sizeof n0, sizeof n1);
        if (mode == 1 && n0 == -2) {
            // Tested ahead of the item branch, since ItemRow returns null for -2 and the caption
            // would stay blank.
            MenuRowText(canvas, x + 68, y, kRemoveEquipStop, 2.0f, white, a);
        } else if (const ItemData* r = mode == 1 ? ItemRow(gm, n0) : nullptr) {
            SliceRecord frame;
            // The edges lie 16, 34 and 16 pixels apart both ways, 66 in all. The frame is drawn
            // before the icon so that the icon lies on top.
            SetSpriteCell(&frame, x, x + 16, x + 50, x + 66, y - 2, y + 14, y + 48, y + 64, 96, 16, 144, 64);
            canvas.SpriteCell(gm->WindowSkin(), frame, a, color);
            gm->DrawIcon(r->icon, x + 1, y - 1, a, 4.0f * scale, white);
            char name[160];
            ItemName(gm, *r, n0, name, sizeof name, kOpen, kClose);
            MenuRowText(canvas, x + 68, y, name, 2.0f, white, a);
            int w = 0;
            // 32 is the pixel size of the name's scale of 2, so ex falls 8 pixels behind its real
            // end.
            canvas.MeasureText(name, 32, 1.0f, &w, nullptr);
            const float ex = x + 68 + static_cast<float>(w) + 8.0f;
            // The comment may run up to screen x 880. It is measured at scale 1, so the room is
            // divided by the drawing scale: from ex 230, 650 pixels become a limit of 400.
            MenuRowText(canvas, ex, y + 4, r->effectComment, 1.625f, pale, a, (880.0f - ex) / 1.625f, 1.0f);
            if (r->comment && *r->comment) {
                int cw = 0;
                canvas.MeasureText(r->comment, 28, 1.0f, &cw, nullptr);
                // A comment wider than 632 pixels is narrowed to fit: 790 gives 0.8.
                const float squeeze = cw > 632 ? 632.0f / static_cast<float>(cw) : 1.0f;
                canvas.Text(RoundInt(x + 84), RoundInt(y + 36), r->comment, 28, a, squeeze, white, 0);
            }
        } else if (mode == 2 && n1 == -2) {
            // As with items, the remove marker needs its own branch, because the next one asks for
            // a slot of 0 or more.
            MenuRowText(canvas, x + 64, y + 2, kRemoveSkillStop, 2.0f, white, a);
        } else if (mode == 2 && n1 >= 0 && gm->GetPartySkillLevel(n0, n1) >= 1) {
            gm->DrawIconTile(gm->GetPartySkillIcon(n0, n1), x + 1, y - 1, a, 72.0f / 20.0f);
            float nx = x + 64;
            const char* skillName = gm->GetPartySkillName(n0, n1);
            // A skill without a name draws no empty brackets, and nx stays put, so the cost moves
            // left into its place.
            if (skillName && *skillName) {
                char name[160];
                std::snprintf(name, sizeof name, "%s%s%s", kOpen, skillName, kClose);
                MenuRowText(canvas, nx, y + 2, name, 2.0f, white, a);
                int w = 0;
                canvas.MeasureText(name, 32, 1.0f, &w, nullptr);
                nx += static_cast<float>(w);
            }
            char cost[48];
            std::snprintf(cost, sizeof cost, "%s%3d%s", kSpCostOpen, gm->GetPartySkillSpCost(n0, n1), kSpCostClose);
            MenuRowText(canvas, nx + 16, y + 6, cost, 1.5f, pale, a);
            MenuRowText(canvas, x + 88, y + 34, gm->GetPartySkillDescription(n0, n1), 1.75f, white, a, 656.0f);
        } else if (mode == 3) {
            // The lines are independent: an empty first one leaves its space free and the second
            // stays 32 pixels down.
            if (first[0]) canvas.Text(RoundInt(x), RoundInt(y), first, 28, a, 1.0f, white, 0);
            if (second[0]) canvas.Text(RoundInt(x), RoundInt(y + 32), second, 28, a, 1.0f, white, 0);
        }
    }
    // Also reached when the caption is transparent or there is no field, so the saved transform is
    // restored on those paths too.
    canvas.RestoreTransform(token);
}
