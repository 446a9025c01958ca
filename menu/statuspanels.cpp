// The character status panel and the item information panel.
#include "menu/statuspanels.h"

#include <algorithm>
#include <cstdio>

#include "actor/charmgr.h"
#include "app/game.h"
#include "app/global.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/growth.h"
#include "field/partydata.h"
#include "menu/listrows.h"
#include "menu/menucanvas.h"

namespace {

// Game text (code page 936): equipped already, cannot equip.
constexpr const char* kAlreadyEquipped = "\xd2\xd1\xd7\xb0\xb1\xb8\xa1\xa3";
constexpr const char* kCannotEquip = "\xce\xde\xb7\xa8\xd7\xb0\xb1\xb8\xa1\xa3";
// Material labels of weapons and armour, in material order.
constexpr const char* kWeaponLabels[8] = {
    "#16s\xb9\xa5\xbb\xf7", "#22s\xc8\xbc\xc9\xd5", "#23s\xb6\xb3\xbd\xe1", "#21s\xc2\xe9\xb1\xd4",
    "#20s\xb6\xbe",         "#17s\xce\xfc\xca\xd5", "#18s\xb1\xd8\xc9\xb1", "#19s\xa3\xd3\xa3\xd0"};
constexpr const char* kArmourLabels[8] = {
    "#24s\xb7\xc0\xd3\xf9", "#22s\xc8\xbc\xc9\xd5", "#23s\xb6\xb3\xbd\xe1", "#21s\xc2\xe9\xb1\xd4",
    "#20s\xb6\xbe",         "#25s\xbb\xd8\xb8\xb4", "#26s\xbb\xd8\xb1\xdc", "#27s\xcb\xd9\xb6\xc8"};
// The index in this table also picks the label text and the entry of ItemData::materials, so all
// of these orders must stay in step. Each string is a child window name too: "ZOKUATK" holds a
// label and "NZOKUATK" its value.
constexpr const char* kMaterialTexts[8] = {"ZOKUATK", "ZOKUFRAME", "ZOKUFREEZE", "ZOKUPARA",
                                           "ZOKUPOISON", "ZOKUABS", "ZOKUCRI", "ZOKUSP"};

constexpr uint32_t kPanelWhite = 0xFFFFFFFFu;
constexpr uint32_t kPanelDim = 0xFF3F3F3Fu;
constexpr uint32_t kPanelPaleYellow = 0xFFFFFF7Fu;
constexpr uint32_t kPanelCannotColour = 0xFFFF3F3Fu;

// System textures of the game: "system/if_btl.itp", "system/if_mesen.itp".
constexpr int kIfBtlTexture = 8;
constexpr int kIfMesenTexture = 12;

PanelNumberSink g_numberSink = nullptr;

// Gives -1 when no game or no global data exists. PanelCell draws nothing for a negative slot, so
// callers pass the result straight on.
int PanelSystemTexture(int index) {
    const CGame* game = CurrentGame();
    return game && game->global ? game->global->systemTextures[index] : -1;
}

// A texel cell of a texture drawn at (x, y) with its own size.
void PanelCell(MenuCanvas& canvas, int slot, float u, float v, float w, float h, float x, float y, float dw, float dh,
          float alpha, uint32_t colour) {
    // The source cell is given in texels and the quad wants fractions of the texture, so the size
    // is needed first. On a texture 512 wide, u = 128 with w = 32 becomes 0.25 to 0.3125. A size
    // of zero would divide by zero and is turned away below.
    const float tw = static_cast<float>(canvas.TextureWidth(slot)), th = static_cast<float>(canvas.TextureHeight(slot));
    if (slot < 0 || tw <= 0 || th <= 0) return;
    canvas.SpriteQuad(slot, x, y, x + dw, y + dh, u / tw, v / th, (u + w) / tw, (v + h) / th, alpha, 0.0f, colour, 0);
}

// A sink replaces the field's own drawing completely and works without a field. Without one,
// nothing is drawn unless the field, the game and its global data all exist.
void PanelNumber(GameMain* gm, int style, float x, float y, const char* text, float alpha, uint32_t colour) {
    if (g_numberSink) g_numberSink(style, x, y, text, alpha, colour);
    else if (gm && CurrentGame() && CurrentGame()->global) gm->DrawNumberText(style, x, y, text, alpha, colour);
}

const ItemData* PanelItemOf(GameMain* gm, int item) {
    return gm && item >= 0 ? static_cast<const ItemData*>(gm->GetItemData(item)) : nullptr;
}

}  // namespace

void SetPanelNumberSink(PanelNumberSink sink) { g_numberSink = sink; }

// The fill is the HP share of 85 pixels, cut down to a whole number. 200 of 200 gives 85 in
// yellow; 10 of 100 gives 8.5, so 8 in orange. A maximum of zero counts as a share of 0 instead of
// dividing by it.
HpGaugeLook StatusHpGauge(float hp, float maxHp) {
    const float ratio = maxHp > 0 ? hp / maxHp : 0.0f;
    HpGaugeLook look{std::clamp(static_cast<int>(ratio * 85.0f), 0, 85), kPanelWhite};
    if (look.width == 85) {
        // The gauge shows full only at full HP.
        if (ratio >= 1.0f) look.colour = 0xFFFFFF00u;
        else look.width = 84;
    } else if (ratio < 0.25f) {
        // HP is a float and the panel prints it cut to an integer, so anything below 1 reads as 0
        // and gets the red of an empty gauge.
        if (hp < 1.0f) {
            look.colour = 0xFFFF0000u;
        } else {
            look.colour = 0xFFFF7F00u;
            // A living member keeps at least one pixel of gauge: 1 of 200 works out at 0.425,
            // which would otherwise be cut to 0.
            look.width = std::max(look.width, 1);
        }
    }
    return look;
}

uint32_t StatChangeColour(int change, uint32_t c) {
    if (change > 0) return MenuModulate(0xFFAFFFAFu, c);
    if (change < 0) return MenuModulate(0xFFFF0000u, c);
    return c;
}

// ---------------------------------------------------------------- status

CZumoCharaStatus::CZumoCharaStatus() : field(FindCurrentGameMain()) {}

// Clears only what a check or preview produced. The item, kind and accessory stay, and the caller
// sets those itself.
void CZumoCharaStatus::ClearResult() {
    ok = strBase = defBase = attackChange = defenceChange = maxHpChange = 0;
}

// A member out of range leaves the panel as it was. The old change values need no clearing here,
// because with item -1 Draw takes the plain layout, which never reads them.
void CZumoCharaStatus::SetChara(int m) {
    if (m < 0 || m > 9) return;
    member = m;
    item = -1;
    kind = 0;
    ok = 0;
}

// Takes one of three ways: a usable item is checked against the member's actor, anything to equip
// goes through the field's preview, and item -1 with kind 0 empties the panel. The first two leave
// their verdict in ok, which IsOk returns and Draw uses for dimming.
void CZumoCharaStatus::SetItem(int newItem, int newKind, int acc) {
    GameMain* gm = field ? field : FindCurrentGameMain();
    if (newKind == kEquipKindUsable) {
        ClearResult();
        const ItemData* row = PanelItemOf(gm, newItem);
        // Without a field, an item row or an actor, ok keeps the 0 that ClearResult gave it, so
        // the item counts as not usable.
        CCharMgr* actor = gm && row ? gm->GetPartyActor(member) : nullptr;
        if (actor) {
            if (row->always == 1) ok = actor->GetStatus(2) >= 1.0f;
            else if (row->always == 2) ok = 1;
            else ok = actor->attackFlag == 0;
        }
        accessory = acc;
        item = newItem;
        kind = kEquipKindUsable;
        return;
    }
    // Item -1 with a kind other than 0 still asks for a preview; just the pair -1 and 0 means that
    // nothing is under consideration.
    if (newItem != -1 || newKind != 0) {
        if (newItem != item) {
            item = newItem;
            kind = newKind;
            accessory = acc;
        }
        // The preview runs again even for the same item, so a change in the member's stats shows
        // up. The result starts zeroed, which without a field means not ok and no changes.
        EquipPreview r{};
        if (gm) gm->PreviewEquip(member, item, kind, &r, accessory);
        ok = r.ok;
        strBase = r.strBase;
        defBase = r.defBase;
        attackChange = r.attack;
        defenceChange = r.defense;
        maxHpChange = r.maxHp;
        return;
    }
    item = -1;
    kind = 0;
    ClearResult();
}

void CZumoCharaStatus::Draw(MenuCanvas& canvas) {
    // Read before the base draw, so the decision below does not depend on what that call does to
    // the flag.
    const bool drawn = updated != 0;
    CZumoWindowBase::Draw(canvas);
    if (!drawn || alpha <= 0.001f) return;
    GameMain* gm = field ? field : FindCurrentGameMain();
    if (!gm) return;
    // Every early return lies above this line, so the saved transform is restored on each path
    // that saved it.
    const int token = canvas.SaveTransform();
    canvas.SetScreenTransform();
    const float x = rect[0], y = rect[1];
    // An item the member cannot take dims the whole panel. With no item ok is 0 as well, hence the
    // test on item.
    const uint32_t c = item >= 0 && !ok ? MenuModulate(color, kPanelDim) : color;
    // Header.
    PanelCell(canvas, PanelSystemTexture(kIfMesenTexture), 10.0f, 32.0f * static_cast<float>(member) + 2.0f, 96, 28, x + 3,
         y + 3, 96, 28, alpha, c);
    // The attribute cells stand side by side, 32 texels apart: attribute 24 starts at u = 32 and
    // attribute 26 at u = 96.
    const int attr = gm->GetMemberAttackAttr(member);
    PanelCell(canvas, PanelSystemTexture(kIfBtlTexture), static_cast<float>((attr - 24) * 32 + 32), 128, 32, 32, x + 83, y + 1,
         32, 32, alpha, c);
    const CGame* game = CurrentGame();
    // SetChara lets members up to 9 through, so the index is held against the size of the party
    // table before it is used.
    if (game && member >= 0 && member < kPartyCount)
        MenuRowText(canvas, x + 116, y + 6, game->tables.party[member].name, 1.5f, c, alpha);
    char text[32];
    std::snprintf(text, sizeof text, "LV%2d", static_cast<int>(gm->GetPartyStatus(member, 0)));
    MenuRowText(canvas, x + 214, y + 12, text, 1.125f, c, alpha);
    // A usable item has no stat changes to compare, so it gets the plain layout and shows its
    // verdict through the dimming alone.
    if (kind == kEquipKindUsable || item < 0) DrawPlain(canvas, x, y, c);
    else DrawComparison(canvas, x, y, c);
    canvas.RestoreTransform(token);
}

// Draw has already made sure that a field exists, so it is used here without a test. The status
// numbers are 19 attack, 20 defence, 1 maximum HP and 2 current HP.
void CZumoCharaStatus::DrawPlain(MenuCanvas& canvas, float x, float y, uint32_t c) {
    GameMain* gm = field ? field : FindCurrentGameMain();
    const int btl = PanelSystemTexture(kIfBtlTexture);
    char text[32];
    PanelCell(canvas, btl, 0, 496, 32, 16, x + 10, y + 38, 32, 16, alpha, c);
    std::snprintf(text, sizeof text, "%4d", static_cast<int>(gm->GetPartyStatus(member, 19)));
    PanelNumber(gm, 0, x + 34, y + 37, text, alpha, c);
    PanelCell(canvas, btl, 32, 496, 32, 16, x + 86, y + 38, 32, 16, alpha, c);
    std::snprintf(text, sizeof text, "%4d", static_cast<int>(gm->GetPartyStatus(member, 20)));
    PanelNumber(gm, 0, x + 110, y + 37, text, alpha, c);
    const float hp = gm->GetPartyStatus(member, 2), maxHp = gm->GetPartyStatus(member, 1);
    const HpGaugeLook look = StatusHpGauge(hp, maxHp);
    const int com = canvas.MenuComTexture();
    PanelCell(canvas, com, 0, 832, 96, 16, x + 158, y + 40, 96, 16, alpha, c);
    // The same 32 texels are stretched to the fill width over the empty gauge drawn just before;
    // the order matters, since the other way round the background would cover the fill.
    PanelCell(canvas, com, 128, 832, 32, 16, x + 161, y + 40, static_cast<float>(look.width), 16, alpha, c);
    const uint32_t k = MenuModulate(look.colour, c);
    std::snprintf(text, sizeof text, "%4d", static_cast<int>(hp));
    PanelNumber(gm, 1, x + 172, y + 32, text, alpha, k);
    std::snprintf(text, sizeof text, "/%4d", static_cast<int>(maxHp));
    PanelNumber(gm, 1, x + 204, y + 32, text, alpha, k);
}

// The equipped test comes before the verdict, so an item already worn is never reported as one
// that cannot be equipped. The accessory number is clamped because it selects one of two
// neighbouring slots.
void CZumoCharaStatus::DrawComparison(MenuCanvas& canvas, float x, float y, uint32_t c) {
    GameMain* gm = field ? field : FindCurrentGameMain();
    const PartyRecord* rec = gm->GetPartyRecord(member);
    if (rec && (item == rec->equipped[kEquipWeaponSlot] || item == rec->equipped[kEquipSecondSlot] ||
                item == rec->equipped[kEquipExtraSlot + std::clamp(accessory, 0, 1)])) {
        MenuRowText(canvas, x + 10, y + 38, kAlreadyEquipped, 1.125f, MenuModulate(kPanelPaleYellow, c), alpha);
        return;
    }
    if (ok != 1) {
        // The window colour is left out on purpose of contrast: c is already dimmed for a refused
        // item, and the message would darken with it.
        MenuRowText(canvas, x + 10, y + 38, kCannotEquip, 1.125f, kPanelCannotColour, alpha);
        return;
    }
    const int btl = PanelSystemTexture(kIfBtlTexture);
    float rx = x + 10;
    int rows = 0;
    char text[32];
    // Zero takes the plus sign too and reads "+0". The text buffer is shared with statRow, which
    // must therefore draw its own number before calling this.
    auto change = [&](int v) {
        std::snprintf(text, sizeof text, v >= 0 ? "+%d" : "%d", v);
        PanelNumber(gm, 0, rx + 74, y + 37, text, alpha, StatChangeColour(v, c));
    };
    auto statRow = [&](float iconU, int status, int delta) {
        PanelCell(canvas, btl, iconU, 496, 32, 16, rx, y + 38, 32, 16, alpha, c);
        std::snprintf(text, sizeof text, "%4d", static_cast<int>(gm->GetPartyStatus(member, status)));
        PanelNumber(gm, 0, rx + 32, y + 37, text, alpha, c);
        change(delta);
        // Moves on only after change has drawn at rx + 74. The second row then starts 122 pixels
        // to the right.
        rx += 122;
        ++rows;
    };
    // An item with a base value gets its row even when the change is 0, so a swap between equal
    // weapons still shows "+0".
    if (attackChange != 0 || strBase != 0) statRow(0, 19, attackChange);
    if (defenceChange != 0 || defBase != 0) statRow(32, 20, defenceChange);
    // There is room for two rows, so the maximum HP change appears only if attack and defence left
    // one free.
    if (rows < 2 && maxHpChange != 0) {
        std::snprintf(text, sizeof text, "HP %4d", static_cast<int>(gm->GetPartyStatus(member, 1)));
        PanelNumber(gm, 0, rx, y + 37, text, alpha, c);
        change(maxHpChange);
    }
}

// ---------------------------------------------------------------- item information

void CZumoItemInfo::BindChildren() {
    CZumoWindowBase::BindChildren();
    auto find = [&](const char* n) { return FindChildByName(n, MenuNameHash(n)); };
    name = find("ITEMNAME");
    strLabel = find("STR");
    defLabel = find("DEF");
    strValue = find("NSTR");
    defValue = find("NDEF");
    for (int i = 0; i < kMaterials; ++i) {
        // A child the layout lacks stays null, and Show skips it when setting texts.
        labels[i] = find(kMaterialTexts[i]);
        char n[32];
        std::snprintf(n, sizeof n, "N%s", kMaterialTexts[i]);
        values[i] = find(n);
    }
}

void CZumoItemInfo::Draw(MenuCanvas& canvas) {
    const int token = canvas.SaveTransform();
    canvas.SetScreenTransform();
    CZumoWindowBase::Draw(canvas);
    canvas.RestoreTransform(token);
}

// An unknown item, -1 included, shows dashes and empty material rows. compareItem may be -1 as
// well; the materials then carry no marks.
void CZumoItemInfo::Show(int newItem, int compareItem) {
    item = newItem;
    GameMain* gm = FindCurrentGameMain();
    const ItemData* row = PanelItemOf(gm, newItem);
    auto set = [](CZumoWindowBase* w, const char* t) {
        if (w) w->SetText(t);
    };
    auto clearMaterials = [&] {
        for (int i = 0; i < kMaterials; ++i) set(labels[i], ""), set(values[i], "");
    };
    if (!row) {
        set(name, "");
        set(strValue, "---");
        set(defValue, "---");
        clearMaterials();
        return;
    }
    char text[128];
    // A row was found, so gm cannot be null here. Items numbered below 1000 are not asked for a
    // total and show the bare name; a total of 3 adds "+3".
    const int total = newItem >= 1000 ? gm->GetItemMatTotal(newItem) : 0;
    if (total >= 1) std::snprintf(text, sizeof text, "%s+%d", row->name ? row->name : "", total);
    else std::snprintf(text, sizeof text, "%s", row->name ? row->name : "");
    set(name, text);
    auto base = [&](CZumoWindowBase* w, int v) {
        if (v < 1) return set(w, "---");
        std::snprintf(text, sizeof text, "%3d", v);
        set(w, text);
    };
    base(strValue, row->strBase);
    base(defValue, row->defBase);
    const char* const* texts = row->kind >= 1 && row->kind <= 7     ? kWeaponLabels
                               : row->kind >= 32 && row->kind <= 55 ? kArmourLabels
                                                                     : nullptr;
    // Kinds outside the weapon and armour ranges have no material labels, and rows left by the
    // previous item must be emptied.
    if (!texts) return clearMaterials();
    const ItemData* other = PanelItemOf(gm, compareItem);
    for (int i = 0; i < kMaterials; ++i) {
        set(labels[i], texts[i]);
        const int v = row->materials[i];
        const char* mark = "";
        // The prefix tells how this item compares with the other: 5 against 3 gives "#595c5", 3
        // against 5 gives "#900c3", and equal values stay unmarked.
        if (other) mark = other->materials[i] < v ? "#595c" : other->materials[i] > v ? "#900c" : "";
        std::snprintf(text, sizeof text, "%s%d", mark, v);
        set(values[i], text);
    }
}
