// The key configuration menu, the key menu and the button widget.
#include "menu/configmenu.h"

#include <algorithm>
#include <cmath>

#include "app/game.h"
#include "app/padstate.h"
#include "field/buttonglyph.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"
#include "menu/listrows.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/systemmenu.h"

// Lets the player reassign six actions to six pad buttons by swapping, so that two actions trade
// places and none is left without a button. The configuration menu shows one button widget per
// action; picking a row opens the key menu, which swaps the row's button with the picked one in
// the game's button map and in the option bytes. When the configuration menu is set up again it
// reads the map and flashes the rows that changed. In both menus, pad presses and touch hits fill
// one pending record, which the next update empties and carries out.
const int kFactoryButtons[kConfigActions] = {0, 1, 2, 3, 4, 5};

namespace {

// 要将按键设定恢复初始设置吗？
constexpr const char* kCfgAskDefault =
    "\xd2\xaa\xbd\xab\xb0\xb4\xbc\xfc\xc9\xe8\xb6\xa8\xbb\xd6\xb8\xb4\xb3\xf5\xca\xbc\xc9\xe8\xd6\xc3\xc2\xf0\xa3\xbf";

// One row of the configuration menu: the child's layout name, its element id, the action it sets
// and up to two caption lines.
struct ConfigRow {
    const char* name;
    int id;
    int action;
    const char* first;
    const char* second;
};
// The ids must stay consecutive and in this order, because RowOf and the caption code turn an id
// into an index by subtracting the first id. Row order is not action order: row 1 is step, which
// is action 3, so button lookups go through the action field.
const ConfigRow kConfigRows[kConfigActions] = {
    // 　设定『攻击』按键。
    {"ATTACKBTN", 123, kBtnAttack, "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xb9\xa5\xbb\xf7\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
     nullptr},
    // 　设定『回避』按键。
    {"STEPBTN", 124, kBtnStep, "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xbb\xd8\xb1\xdc\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
     nullptr},
    // 　设定『防御』按键。
    {"GUARDBTN", 125, kBtnGuard, "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xb7\xc0\xd3\xf9\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
     nullptr},
    // 　设定『换人』按键。
    {"CHANGEBTN", 126, kBtnChange, "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xbb\xbb\xc8\xcb\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
     nullptr},
    // 　设定『EXTRA技能』按键。
    {"EXTRABTN", 127, kBtnExtra,
     "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba"
     "EXTRA\xbc\xbc\xc4\xdc\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
     nullptr},
    // 　设定『技能』按键。 / 　（只能设置为Ｌ键·Ｒ键。）
    {"SKILLBTN", 128, kBtnSkill, "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xbc\xbc\xc4\xdc\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
     "\xa1\xa1\xa3\xa8\xd6\xbb\xc4\xdc\xc9\xe8\xd6\xc3\xce\xaa\xa3\xcc\xbc\xfc\xa1\xa4\xa3\xd2\xbc\xfc\xa1\xa3\xa3\xa9"},
};

// The key menu's buttons by physical number, and the physical number of its ids 28..33.
constexpr const char* kKeyNames[6] = {"CIRCLEBTN", "TRIANGLEBTN", "SQUAREBTN", "CROSSBTN", "LBTN", "RBTN"};
// Id 29 gives entry 1, which is physical button 3, the cross.
constexpr int kKeyOfId[6] = {0, 3, 2, 1, 4, 5};
constexpr int kFirstKeyId = 28;
constexpr int kCfgExit = 1, kCfgDefault = 27;


int CfgButtonOf(const CGame& g, int action) { return g.buttonMap.GetButton(action); }

// The map and the option byte are written together so that play and the saved configuration agree.
// Action 5 goes to option byte 7 + 5 = 12.
void CfgSetAction(CGame& g, int action, int physical) {
    g.buttonMap.SetButton(action, physical);
    g.option[kConfigKeyByte + action] = static_cast<uint8_t>(physical);
}

}  // namespace

void AllowedConfigButtons(int action, int current, int skillButton, bool allowed[6]) {
    if (action == kBtnSkill) {
        // Skill may only sit on L or R, so the one choice is the other shoulder button: 5 when it
        // is on 4, otherwise 4.
        for (int p = 0; p < 6; ++p) allowed[p] = p == (current == 4 ? 5 : 4);
        return;
    }
    // A pick is a swap, so taking skill's button from a row on 0 to 3 would push skill onto a face
    // button; that button is withheld. With current 0 and skill on 5, the choices are 1, 2, 3 and
    // 4. A row already on L or R may take it, since skill then lands on the other shoulder.
    const int e = current == 4 || current == 5 ? -1 : skillButton;
    for (int p = 0; p < 6; ++p) allowed[p] = p != current && p != e;
}

void SwapConfigButtons(CGame& g, int b, int c) {
    // Both actions are looked up before either is written, because the first write would change
    // what the second lookup finds. With attack on 0 and step on 3, swapping 0 and 3 puts attack
    // on 3 and step on 0.
    const int first = g.buttonMap.GetAssignedAction(b);
    const int second = g.buttonMap.GetAssignedAction(c);
    if (first >= 0 && first < kConfigActions) CfgSetAction(g, first, c);
    if (second >= 0 && second < kConfigActions) CfgSetAction(g, second, b);
}

void SetFactoryButtons(CGame& g) {
    for (int a = 0; a < kConfigActions; ++a) CfgSetAction(g, a, kFactoryButtons[a]);
}

void RebuildButtonGlyphs(CGame& g) {
    if (CFontMgr_V* fonts = g.FontManager()) BuildButtonGlyphTable(g.buttonMap, fonts->ButtonGlyphTable());
}

// ---------------------------------------------------------------- button widget

CZumoWindowBase* NewConfigBtn(int compact) {
    CZumoConfigBtn* b = NewMenuWindow<CZumoConfigBtn>();
    // Chooses between the two layouts in Draw: compact puts the glyph left of the label, the other
    // puts it on the right.
    if (b) b->compact = compact;
    return b;
}

void CZumoConfigBtn::BindChildren() {
    CZumoWindowBase::BindChildren();
    nameChild = MenuChildNamed(this, "CONFIGBTNNAME");
    back = MenuChildNamed(this, "CONFIGBTNBACK");
    texture3 = TexMgr().FindByName("menu_mt3");
    // Without the texture both sizes stay 0, and Draw stops after the base window's part.
    textureWidth = texture3 >= 0 ? TexMgr().GetWidth(texture3) : 0;
    textureHeight = texture3 >= 0 ? TexMgr().GetHeight(texture3) : 0;
}

void CZumoConfigBtn::Setup() {
    flashCounter = -1;
    CZumoWindowBase::Setup();
}

void CZumoConfigBtn::SetButton(int number, int flashIt) {
    // The comparison needs the old number, so it comes before the assignment. Setting the same
    // number again starts no flash.
    if (flashIt && number != button) flashCounter = 0;
    button = number;
}

int CZumoConfigBtn::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    // A flash started at 0 counts up to 9 and returns to -1, the idle value, on its tenth update.
    // The update mark tested above keeps it from advancing twice in a frame.
    if (flashCounter >= 0 && ++flashCounter > 9) flashCounter = -1;
    return r;
}

void CZumoConfigBtn::Draw(MenuCanvas& canvas) {
    // The base draw takes the frame's update mark.
    const bool drawn = updated != 0;
    CZumoWindowBase::Draw(canvas);
    if (!drawn || GetAlpha() < 0.0001f || texture3 < 0 || textureWidth <= 0 || textureHeight <= 0) return;
    // A triangle over the ten flash frames.
    const float t = flashCounter >= 0 ? 1.0f - std::fabs(static_cast<float>(flashCounter) / 10.0f * 2.0f - 1.0f) : 0.0f;
    // The colour added to the quads is a grey taken from the triangle: at counter 5, t is 1 and
    // all channels are 255; at counter 0 it adds black.
    uint32_t added = 0;
    if (flashCounter >= 0) {
        const uint32_t g = static_cast<uint32_t>(t * 255.0f);
        added = 0xFF000000u | g << 16 | g << 8 | g;
    }
    if (glow > 0) {
        const uint32_t g = static_cast<uint32_t>(std::min(glow, 1.0f) * 255.0f);
        // Glow and flash do not add up; the brighter one wins. The low byte is enough to compare
        // because the three channels are equal, and capping glow at 1 keeps it within a byte.
        const uint32_t mixed = std::max(added & 0xFFu, g);
        added = 0xFF000000u | mixed << 16 | mixed << 8 | mixed;
    }
    const float px = rect[0], py = rect[1];
    // The point that scaling leaves in place. The fallback is the centre of the non-compact glyph,
    // (261 + 325) / 2 = 293 and (9 + 73) / 2 = 41.
    float cx = 293.0f, cy = 41.0f;
    if (back) {
        cx = back->info.x + back->info.width * 0.5f;
        cy = back->info.y + back->info.height * 0.5f;
    }
    const float a = GetAlpha();
    const float tw = static_cast<float>(textureWidth), th = static_cast<float>(textureHeight);
    // Takes corners relative to the window and texture coordinates in texels. Corners are scaled
    // about the pivot and then moved to the window's position: at scale 1.5 with pivot 293, a left
    // edge of 261 becomes 293 - 48 = 245.
    auto quad = [&](float l, float t0, float r, float b, float u0, float v0, float u1, float v1) {
        canvas.SpriteQuad(texture3, px + cx + (l - cx) * scale, py + cy + (t0 - cy) * scale, px + cx + (r - cx) * scale,
                          py + cy + (b - cy) * scale, u0 / tw, v0 / th, u1 / tw, v1 / th, a, 0.0f, color, added);
    };
    // Indexed by physical button. The half-texel start and the span of 63 keep sampling between
    // the centres of the outer texels of a 64-texel cell, so linear filtering takes nothing from
    // the neighbouring cells.
    static const float kGlyphV[6] = {64.5f, 256.5f, 192.5f, 128.5f, 320.5f, 384.5f};
    const int n = std::clamp(static_cast<int>(button), 0, 5);
    if (compact) quad(8, 11, 72, 75, 960.5f, kGlyphV[n], 1023.5f, kGlyphV[n] + 63.0f);
    else quad(261, 9, 325, 73, 960.5f, kGlyphV[n], 1023.5f, kGlyphV[n] + 63.0f);
    // The action now on this button: attack, guard, change, step, extra, skill.
    static const float kLabel[6][2] = {{480, 704}, {480, 736}, {704, 736}, {704, 704}, {480, 768}, {480, 800}};
    const CGame* g = MenuGame();
    // The label follows the button map, so the key menu's labels move with a swap. Without a game
    // the button number serves as the action, which matches the factory table. A button with no
    // configurable action shows its glyph alone.
    const int action = g ? g->buttonMap.GetAssignedAction(n) : n;
    if (action < 0 || action >= kConfigActions) return;
    const float u = kLabel[action][0], v = kLabel[action][1];
    if (compact) quad(64, 27, 288, 59, u, v, u + 224, v + 32);
    else quad(16, 23, 240, 55, u, v, u + 224, v + 32);
}

// ---------------------------------------------------------------- configuration menu

void CZumoConfigMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    caption = dynamic_cast<CZumoItemCaption*>(MenuChildNamed(this, "ITEMCAPTION"));
    // A child that is absent or of another type leaves a null row, so each use of rows checks for
    // null.
    for (int i = 0; i < kConfigActions; ++i) rows[i] = dynamic_cast<CZumoConfigBtn*>(MenuChildNamed(this, kConfigRows[i].name));
}

CZumoConfigBtn* CZumoConfigMenu::RowOf(int id) const {
    // Also serves as the test for a row id: 126 gives index 3, while the idle id -1 falls below 0
    // and gives null.
    const int i = id - kConfigRows[0].id;
    return i >= 0 && i < kConfigActions ? rows[i] : nullptr;
}

void CZumoConfigMenu::Setup() {
    pending = ConfigPending{};
    const CGame* g = MenuGame();
    // The key menu still being found by name marks a return from it; only then does a changed
    // number start a flash. On a first opening the numbers are simply taken over.
    const bool returning = FindMenuWindowByName("CONFIGKEYMENU") != nullptr;
    for (int i = 0; i < kConfigActions; ++i) {
        if (!rows[i] || !g) continue;
        const int number = CfgButtonOf(*g, kConfigRows[i].action);
        if (returning && number != rows[i]->button) rows[i]->flashCounter = 0;
        rows[i]->button = number;
    }
    const int flashes[kConfigActions] = {rows[0] ? rows[0]->flashCounter : -1, rows[1] ? rows[1]->flashCounter : -1,
                                         rows[2] ? rows[2]->flashCounter : -1, rows[3] ? rows[3]->flashCounter : -1,
                                         rows[4] ? rows[4]->flashCounter : -1, rows[5] ? rows[5]->flashCounter : -1};
    // Selects the row that last opened the key menu, so the player comes back to the same place.
    if (openedRow) selectedChild = openedRow;
    CZumoWindowBase::Setup();
    // The rows' own set-up clears their flash; the flashes of this return stay.
    for (int i = 0; i < kConfigActions; ++i)
        if (rows[i]) rows[i]->flashCounter = flashes[i];
}

int CZumoConfigMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                            int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    if (MenuPointerMode()) {
        // In pointer mode the pad only cancels; rows and buttons are chosen through HitTest.
        if (MenuPressed(kBtnCancel)) pending = {kCfgExit, 3, nullptr};
    } else if (CanInput()) {
        if (MenuPressed(kBtnCancel)) pending = {kCfgExit, 3, nullptr};
        else if (MenuPressed(kBtnMap)) pending = {kCfgDefault, 3, nullptr};
        else if (MenuPressed(kBtnConfirm) && selectedChild && RowOf(selectedChild->info.elementId))
            pending = {selectedChild->info.elementId, 3, selectedChild};
    }
    // The caption follows the focused row.
    if (caption) {
        const CZumoWindowBase* focused = nullptr;
        for (CZumoConfigBtn* row : rows)
            if (row && row->IsFocused()) focused = row;
        // captionId remembers whose text is showing, so the caption is set only when the focus
        // moves to another row or leaves the rows.
        if (focused && focused->info.elementId != captionId) {
            captionId = focused->info.elementId;
            const ConfigRow& c = kConfigRows[captionId - kConfigRows[0].id];
            caption->SetTexts(c.first, c.second);
        } else if (!focused && captionId != -1) {
            captionId = -1;
            caption->SetItem(-1);
        }
    }
    // The request is copied and cleared before it is carried out, so it runs once and anything
    // queued by a handler waits for the next update. Handlers act only on event 3, which pad
    // presses use; other values at most move the focus.
    const ConfigPending p = pending;
    pending = ConfigPending{};
    if (p.id == kCfgExit) OnExit(p.event);
    else if (p.id == kCfgDefault) OnDefault(p.event);
    else if (RowOf(p.id)) OpenKeySelect(p.event, p.id, p.window ? p.window : RowOf(p.id));
    TickChildTimers(0);
    return 0;
}

CZumoWindowBase* CZumoConfigMenu::HitTest(int key, int gesture, int phase, int value) {
    if (!IsOpen()) return nullptr;
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    // The hit is only recorded here, with its phase as the event, and Update carries it out. A pad
    // press in that update replaces it.
    if (hit && MenuHitFollowsConvention(key, value)) pending = {hit->info.elementId, phase, hit};
    return hit;
}

void CZumoConfigMenu::OnExit(int event) {
    if (!FocusMenuButton(this, "EXITBTN") || event != 3) return;
    MenuPlaySE(1);
    RequestClose();
    // The glyph table follows the new buttons: "#%dB" mark-up shows them; a
    // "#%dP" glyph, such as the action prompts', stays its own picture.
    if (CGame* g = MenuGame()) RebuildButtonGlyphs(*g);
}

void CZumoConfigMenu::OnDefault(int event) {
    if (!FocusMenuButton(this, "DEFAULTBTN") || event != 3) return;
    GameMain* gm = FindCurrentGameMain();
    // Any answer but 1 leaves the assignment as it is.
    if (!gm || gm->OpenYesNo(kCfgAskDefault, nullptr, nullptr, 1, 5, 0, 0, 10, 0, 0) != 1) return;
    MenuPlaySE(13);
    CGame* g = MenuGame();
    if (!g) return;
    // The map is reset first, as the widgets read their labels from it; SetButton then flashes
    // just the rows whose number changes.
    SetFactoryButtons(*g);
    for (int i = 0; i < kConfigActions; ++i)
        if (rows[i]) rows[i]->SetButton(kFactoryButtons[kConfigRows[i].action], 1);
}

void CZumoConfigMenu::OpenKeySelect(int event, int rowId, CZumoWindowBase* rowWindow) {
    auto* row = dynamic_cast<CZumoConfigBtn*>(rowWindow);
    if (!row || !row->CanInput()) return;
    row->SetFocus(1, 0);
    if (event != 3) return;
    MenuPlaySE(0);
    const CGame* g = MenuGame();
    const int action = kConfigRows[rowId - kConfigRows[0].id].action;
    bool allowed[6];
    // Without a game, skill is taken to be on 5, its factory button.
    AllowedConfigButtons(action, row->button, g ? CfgButtonOf(*g, kBtnSkill) : 5, allowed);
    GameMain* gm = FindCurrentGameMain();
    auto* keys = gm ? static_cast<CZumoWindowBase*>(gm->OpenMenu("CONFIGKEYMENU", 0, 0, 0, 0, 0)) : nullptr;
    auto* keyMenu = dynamic_cast<CZumoConfigKeyMenu*>(keys);
    openedRow = row;
    if (!keyMenu) return;
    keyMenu->SetRow(row);
    keyMenu->DisableKeys(allowed);
    keyMenu->ClearSelection();
}

// ---------------------------------------------------------------- key menu

void CZumoConfigKeyMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    for (int p = 0; p < 6; ++p) {
        buttons[p] = dynamic_cast<CZumoConfigBtn*>(MenuChildNamed(this, kKeyNames[p]));
        // The index is the physical number, so the widget draws that button's glyph and OnPick can
        // find it by the same number.
        if (buttons[p]) buttons[p]->button = p;
    }
    now = dynamic_cast<CZumoConfigBtn*>(MenuChildNamed(this, "NOWBTN"));
}

void CZumoConfigKeyMenu::SetRow(CZumoConfigBtn* r) {
    row = r;
    // Besides showing the row's present button, this number is what OnPick later swaps away from,
    // so SetRow has to run before a pick.
    if (now && r) now->button = r->button;
}

void CZumoConfigKeyMenu::DisableKeys(const bool allowed[6]) {
    // Touches only the keys that are not allowed; the others keep the state they had.
    for (int p = 0; p < 6; ++p)
        if (buttons[p] && !allowed[p]) buttons[p]->SetSelected(0, 1, 1);
}

int CZumoConfigKeyMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                               int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    if (CanInput() || MenuPointerMode()) {
        // Unlike the configuration menu, this one also takes the pad's confirm in pointer mode. A
        // selected child with another id is dropped by the range test below.
        if (MenuPressed(kBtnCancel)) pending = {kCfgExit, 3, nullptr};
        else if (MenuPressed(kBtnConfirm) && selectedChild) pending = {selectedChild->info.elementId, 3, selectedChild};
    }
    const ConfigPending p = pending;
    pending = ConfigPending{};
    if (p.id == kCfgExit) OnExit(p.event);
    else if (p.id >= kFirstKeyId && p.id < kFirstKeyId + 6) OnPick(p.id, p.event);
    TickChildTimers(0);
    return 0;
}

CZumoWindowBase* CZumoConfigKeyMenu::HitTest(int key, int gesture, int phase, int value) {
    if (!IsOpen()) return nullptr;
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    if (hit && MenuHitFollowsConvention(key, value)) pending = {hit->info.elementId, phase, hit};
    return hit;
}

void CZumoConfigKeyMenu::OnExit(int event) {
    // Cancel leaves even when the layout has no exit button.
    if (CZumoWindowBase* b = MenuChildNamed(this, "EXITBTN"); b && b->CanInput()) b->SetFocus(1, 0);
    if (event != 3) return;
    MenuPlaySE(1);
    RequestClose();
}

void CZumoConfigKeyMenu::OnPick(int id, int event) {
    // Id 31 gives entry 3, physical button 1, the triangle.
    const int c = kKeyOfId[id - kFirstKeyId];
    CZumoConfigBtn* picked = buttons[c];
    if (!picked || !picked->CanInput()) return;
    picked->SetFocus(1, 0);
    if (event != 3) return;
    MenuPlaySE(13);
    CGame* g = MenuGame();
    // The opening row is not updated here; the configuration menu compares its old number with the
    // map in its Setup. Message glyphs are rebuilt when that menu exits.
    if (g && now) SwapConfigButtons(*g, now->button, c);
    RequestClose();
}
