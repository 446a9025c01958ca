// The party menu and the large status windows of its places.
#include "menu/partymenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actor/charmgr.h"
#include "app/game.h"
#include "app/padstate.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/growth.h"
#include "field/partydata.h"
#include "menu/campmenu.h"
#include "menu/listrows.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"

namespace {

// Game text (code page 936): "no order whose battle members all cannot fight".
constexpr const char* kRefused =
    "\xa1\xf9\xd5\xbd\xb6\xb7\xb3\xc9\xd4\xb1\xc8\xab\xcc\xe5\xce\xde\xb7\xa8\xd5\xbd\xb6\xb7\xca\xb1\xa3\xac\xce\xde"
    "\xb7\xa8\xd7\xe9\xb3\xc9\xa1\xa3";
constexpr int kFirstPlaceId = 112;
constexpr int kConditionIcons[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1, -1, -1};
constexpr int kTopLevel = 60;
constexpr int kExtraSkillAccessory = 197;

GameMain* PartyField() { return FindCurrentGameMain(); }

CZumoWindowBase* Named(const CZumoWindowBase* w, const char* name) {
    return w ? w->FindChildByName(name, MenuNameHash(name)) : nullptr;
}

// A child anywhere in the tree by element id.
CZumoWindowBase* ById(CZumoWindowBase* w, int id) {
    // Searches depth first: each child is tested before its own subtree, and w itself is never
    // tested. If an id occurs twice, the first in that order wins.
    if (!w) return nullptr;
    for (int i = 0; i < w->childCount; ++i) {
        CZumoWindowBase* c = w->children[i];
        if (!c) continue;
        if (c->info.elementId == id) return c;
        if (CZumoWindowBase* d = ById(c, id)) return d;
    }
    return nullptr;
}

CZumoWindowBase* Deep(CZumoWindowBase* w, const char* name) {
    if (!w) return nullptr;
    if (CZumoWindowBase* c = Named(w, name)) return c;
    for (int i = 0; i < w->childCount; ++i)
        if (CZumoWindowBase* d = Deep(w->children[i], name)) return d;
    return nullptr;
}

CZumoChara2DView* ViewOf(CZumoWindowBase* place) { return dynamic_cast<CZumoChara2DView*>(Named(place, "CHARA2DVIEW")); }

int Digit(const CZumoWindowBase* w) {
    // The place number is the last character of the name, so a name ending in 3 gives 3 and an
    // empty name gives -1. One digit is enough for places 0 to 5.
    const size_t n = strnlen(w->info.name, sizeof w->info.name);
    return n ? w->info.name[n - 1] - '0' : -1;
}


}  // namespace

int CanTradeBattlePlaces(const int32_t order[6], int a, int b, const float hp[10]) {
    // Tries the trade without changing the order. With order 0, 1, 2, 3 and a = 1, b = 3 the first
    // three places read 0, 3, 2, so the HP of character 3 counts and that of character 1 does not.
    // Empty places (negative) are skipped, and HP below 1 counts as unable to fight.
    for (int i = 0; i < 3; ++i) {
        const int c = order[i] == a ? b : order[i] == b ? a : order[i];
        if (c >= 0 && c < 10 && hp[c] >= 1.0f) return 1;
    }
    return 0;
}

void CZumoPartyMenu::Setup() {
    if (auto* list = dynamic_cast<CZumoPartyList*>(Named(this, "PARTYLIST"))) list->Build(1, nullptr);
    pendingId = -1;
    pendingEvent = 0;
    picked = nullptr;
    CZumoWindowBase::Setup();
}

CZumoWindowBase* CZumoPartyMenu::HitTest(int key, int gesture, int phase, int value) {
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    if (hit && MenuHitFollowsConvention(key, value)) {
        // The exit button (id 1) acts at once. Any other hit is only stored and carried out at the
        // start of the next Update, so a later hit before then replaces it.
        if (hit->info.elementId == 1) {
            OnExitBtn(phase);
        } else {
            pendingId = hit->info.elementId;
            pendingEvent = phase;
        }
    }
    return hit;
}

int CZumoPartyMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    // A repeated call before the flag is cleared must not act on the same pad press twice.
    if (updated) return 0;
    // A yes/no box runs over the menu.
    if (MenuFieldFlags() & 0x200) return 0;
    // Set when a stored request is taken up in this step; outside pointer mode the pad is then
    // ignored until the next one.
    bool consumed = false;
    if (pendingId != -1) {
        if (CZumoWindowBase* c = ById(this, pendingId)) c->SetFocus(1, 0);
        // Phase 3 alone picks or trades, and only for the six places, ids 112 to 117; other phases
        // just give focus.
        if (pendingEvent == 3 && pendingId >= kFirstPlaceId && pendingId < kFirstPlaceId + 6) SelectMember(pendingId);
        consumed = true;
        pendingId = -1;
    }
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (MenuPointerMode()) {
        if (MenuPressed(kBtnCancel)) OnExitBtn(3);
    } else if (CanInput() && !consumed) {
        if (MenuPressed(kBtnCancel)) {
            OnExitBtn(3);
        } else if (MenuPressed(kBtnConfirm) && selectedChild) {
            // A pad confirm is stored as the same request a touch makes, so both reach
            // SelectMember through the next Update.
            pendingId = selectedChild->info.elementId;
            pendingEvent = 3;
        }
    }
    if (picked) picked->SetFocus(1, 0);
    for (int i = 0; i < 6; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "LARGECHARASTWNDOYA%d", i);
        if (CZumoWindowBase* w = Deep(this, name)) w->SetFocus(1, 0);
    }
    TickChildTimers(0);
    return r;
}

void CZumoPartyMenu::Draw(MenuCanvas& canvas) {
    const int wasUpdated = updated;
    CZumoWindowBase::Draw(canvas);
    if (!wasUpdated || !picked) return;
    const int slot = canvas.MenuComTexture();
    const float w = static_cast<float>(canvas.TextureWidth(slot)), h = static_cast<float>(canvas.TextureHeight(slot));
    if (w <= 0 || h <= 0) return;
    // The marker is 96 x 96 and starts 24 left of the place's centre and 24 above its top: a place
    // from x 100 to 300 with its top at 200 gets the marker from 176, 176 to 272, 272. The
    // half-texel inset keeps filtering from picking up neighbouring images.
    const float x = picked->rect[0] + (picked->rect[2] - picked->rect[0]) * 0.5f - 24.0f, y = picked->rect[1] - 24.0f;
    canvas.SpriteQuad(slot, x, y, x + 96, y + 96, 928.5f / w, 640.5f / h, 1023.5f / w, 735.5f / h, 1.0f, 0.0f,
                      0xFFFFFFFFu, 0);
}

void CZumoPartyMenu::OnExitBtn(int event) {
    CZumoWindowBase* b = Named(this, "EXITBTN");
    // The button's own input state gates touch and pad alike, so cancel does nothing while the
    // button cannot take input.
    if (!b || !b->CanInput()) return;
    b->SetFocus(1, 0);
    if (event != 3) return;
    MenuPlaySE(1);
    // With a place picked, exit only undoes the pick and the menu stays open; it takes another
    // exit to close it. The cursor goes back to the place only if there was a selected child.
    if (picked) {
        if (selectedChild) selectedChild = picked;
        picked->SetSelected(1, 0, 0);
        picked = nullptr;
        pendingId = -1;
        return;
    }
    RequestClose();
}

void CZumoPartyMenu::SelectMember(int id) {
    // The first call picks a place and the second names its partner. The pick is deselected, and
    // the pad cursor, if there is one, moves one step right.
    if (!picked) {
        picked = ById(this, id);
        if (!picked) return;
        picked->SetSelected(0, 0, 0);
        if (selectedChild) MoveCursor(1.0f, 0.0f);
        return;
    }
    CZumoWindowBase* target = ById(this, id);
    // Choosing the picked place again changes nothing and leaves the pick standing.
    if (!target || target == picked) return;
    CZumoChara2DView *va = ViewOf(picked), *vb = ViewOf(target);
    auto* list = dynamic_cast<CZumoPartyList*>(Named(this, "PARTYLIST"));
    GameMain* gm = PartyField();
    if (!va || !vb || !list || !gm) return;
    const int a = va->character, b = vb->character;
    int32_t order[6];
    list->GetOrder(order);
    float hp[10];
    for (int c = 0; c < 10; ++c) hp[c] = gm->GetPartyStatus(c, 2);
    // The check comes before the first change, so a refusal leaves the order as it was. The pick
    // is kept, and another partner can be tried.
    if (!CanTradeBattlePlaces(order, a, b, hp)) {
        MenuPlaySE(6);
        gm->OpenYesNo(kRefused, nullptr, nullptr, 1, 5, 1, 0, 10, 0, 0);
        return;
    }
    // 4.1 - 4.3: the places and their status windows cross over.
    CrossTakeOver(picked, target);
    va->SetChara(b, va->greyed);
    vb->SetChara(a, vb->greyed);
    va->LoadPortrait();
    vb->LoadPortrait();
    char na[32], nb[32];
    // A place and the holder of its status window share their final digit, which is how one is
    // found from the other.
    std::snprintf(na, sizeof na, "LARGECHARASTWNDOYA%d", Digit(picked));
    std::snprintf(nb, sizeof nb, "LARGECHARASTWNDOYA%d", Digit(target));
    CZumoWindowBase *sa = Deep(this, na), *sb = Deep(this, nb);
    CrossTakeOver(sa, sb);
    auto* sta = dynamic_cast<CZumoLargeCharaStatusWnd*>(Named(sa, "STWINDOW"));
    auto* stb = dynamic_cast<CZumoLargeCharaStatusWnd*>(Named(sb, "STWINDOW"));
    if (sta) sta->character = b;
    if (stb) stb->character = a;
    // 4.4.
    picked->SetSelected(1, 0, 0);
    picked = nullptr;
    // 4.5.
    list->GetOrder(order);
    // Taken from the order as read again after the trade; the copy used for the check still had
    // the old places.
    const int32_t members[3] = {order[0], order[1], order[2]};
    // Must be read before SetPartyMembers, which can put another character in slot 0. Only then
    // are the leader pointer, footing and camera redone.
    const int oldLeader = gm->activeSlots[0];
    gm->SetPartyMembers(members, 0);
    if (gm->activeSlots[0] != oldLeader)
        if (CCharMgr* leader = gm->GetLeader()) {
            if (CGame* game = CurrentGame()) game->leader = leader;
            for (int i = 0; i < 3; ++i) leader->ApplyGravity();
            leader->StickToGround(1);
            leader->Move(1, 0);
            if (gm->camera) {
                // The new target has to be set before the six camera updates, or they would still
                // follow the old leader.
                gm->camera->SetFollowTarget(leader->GetPos(), leader);
                for (int i = 0; i < 6; ++i) gm->camera->Update(0);
            }
        }
    // 4.6.
    for (int i = 0; i < 6; ++i) gm->partyOrder[i] = order[i] >= 0 ? order[i] + 1 : 0;
    // 4.7.
    if (sta)
        if (CZumoWindowBase* belt = Named(sa, "WINDOWBELT")) belt->info.fillColor = PartyBeltColour(gm, sta->character);
    if (stb)
        if (CZumoWindowBase* belt = Named(sb, "WINDOWBELT")) belt->info.fillColor = PartyBeltColour(gm, stb->character);
    MenuPlaySE(56);
}

// ---------------------------------------------------------------- large status

void CZumoLargeCharaStatusWnd::Draw(MenuCanvas& canvas) {
    const int wasUpdated = updated;
    CZumoWindowBase::Draw(canvas);
    GameMain* gm = PartyField();
    CGame* game = CurrentGame();
    // Below this line character is 0 to 9 and can index the party tables; -1, its initial value,
    // stops here.
    if (!wasUpdated || alpha <= 0.001f || character < 0 || character > 9 || !gm) return;
    const float x = rect[0], y = rect[1], a = alpha;
    const uint32_t white = 0xFFFFFFFFu;
    // 1. The attack attribute.
    const int sheet = gm->NumberSheet();
    const float sw = static_cast<float>(canvas.TextureWidth(sheet)), sh = static_cast<float>(canvas.TextureHeight(sheet));
    const int attr = gm->GetMemberAttackAttr(character);
    if (sw > 0 && sh > 0 && attr >= 24) {
        // Attributes from 24 up have one 32-texel cell each, starting at the second column: 24
        // gives u = 32 and 26 gives u = 96.
        const float u = static_cast<float>((attr - 24) * 32 + 32), v = 128.0f;
        canvas.SpriteQuad(sheet, x - 2, y - 2, x + 30, y + 30, u / sw, v / sh, (u + 32) / sw, (v + 32) / sh, a, 0, white, 0);
    }
    // 2. Conditions, in rows of four going up.
    if (const PartyRecord* rec = gm->GetPartyRecord(character)) {
        int shown = 0;
        for (int k = 0; k < 15; ++k) {
            if (rec->conditionTimers[k] <= 0 || kConditionIcons[k] < 0) continue;
            // Counts the icons drawn, not the conditions, so skipped ones leave no gap. The fifth
            // icon (shown = 4) starts the second row at x + 12, y - 71.
            const float ix = x + 12 + 32.0f * static_cast<float>(shown % 4), iy = y - 39 - 32.0f * static_cast<float>(shown / 4);
            gm->DrawLargeIcon(k, ix, iy, a, 1.0f, white);
            ++shown;
        }
    }
    const int level = static_cast<int>(gm->GetPartyStatus(character, 0));
    const int hp = static_cast<int>(gm->GetPartyStatus(character, 2)), maxHp = static_cast<int>(gm->GetPartyStatus(character, 1));
    const int exp = static_cast<int>(gm->GetPartyStatus(character, 25));
    // 3. HP.
    if (hp >= 1 && maxHp > 0) {
        // A full gauge is 94 wide: with x = 100 and 50 of 200 HP the bar runs from 141 to 164. The
        // max below gives even 1 HP a visible pixel.
        const float end = x + 41 + static_cast<float>(hp) / static_cast<float>(maxHp) * 94.0f;
        const int x0 = static_cast<int>(x + 41), x1 = std::max(static_cast<int>(end), x0 + 1);
        canvas.FillRectInt(x0, static_cast<int>(y + 34), x1, static_cast<int>(y + 40), 0xFF13C193u, a);
    }
    // 4. Experience.
    const StatusRow* row = PartyStatusRow(character);
    int prev = 0, next = 0;
    if (row && level < kTopLevel) {
        // The experience totals at which this level and the next begin; level 1 begins at 0. With
        // totals of 100 and 300, an exp of 150 is a share of 0.25 and a bar 23 wide.
        prev = level >= 2 ? SumExpCurve(level - 1, row->expMin, row->expMax) : 0;
        next = SumExpCurve(level, row->expMin, row->expMax);
        if (next > prev) {
            const float share = std::floor(static_cast<float>(exp - prev)) / static_cast<float>(next - prev);
            const int x0 = static_cast<int>(x + 41);
            canvas.FillRectInt(x0, static_cast<int>(y + 54), x0 + static_cast<int>(std::clamp(share, 0.0f, 1.0f) * 94.0f),
                               static_cast<int>(y + 60), 0xFFC19313u, a);
        }
    }
    // 5. Texts.
    auto text = [&](float tx, float ty, const char* s, float scale) { MenuRowText(canvas, tx, ty, s, scale, white, a); };
    auto rightAligned = [&](float endX, float ty, const char* s) {
        // Reckons 7 units per character, so a text of six characters starts 42 left of endX.
        const float w = static_cast<float>(std::strlen(s)) * 7.0f;
        text(endX - w, ty, s, 0.875f);
    };
    if (game) text(x + 32, y + 6, game->tables.party[character].name, 1.125f);
    char buf[48];
    std::snprintf(buf, sizeof buf, "Lv %2d", level);
    text(x + 105, y + 10, buf, 0.875f);
    text(x + 10, y + 30, "HP", 0.875f);
    text(x + 10, y + 50, "EXP", 0.875f);
    text(x + 10, y + 70, "EXTRA SKILL", 0.875f);
    // The right-aligned figures count on equal character widths; the pitch is set back to 0 before
    // the skill name is drawn.
    canvas.SetFixedPitch(16);
    std::snprintf(buf, sizeof buf, "%d/%d", hp, maxHp);
    rightAligned(x + 133, y + 30, buf);
    if (level >= kTopLevel) {
        text(x + 77, y + 50, "--------", 0.875f);
    } else {
        std::snprintf(buf, sizeof buf, "%d/%d", exp - prev, next - prev);
        rightAligned(x + 133, y + 50, buf);
    }
    canvas.SetFixedPitch(0);
    if (const PartyRecord* rec = gm->GetPartyRecord(character)) {
        // The accessory counts in either of these two equipped entries and switches the display
        // from skill slot 4 to slot 5.
        const bool sixth = rec->equipped[2] == kExtraSkillAccessory || rec->equipped[3] == kExtraSkillAccessory;
        const SkillSlotRecord& s = rec->skillSlots[sixth ? 5 : 4];
        if (s.key >= 0)
            if (const auto* name = static_cast<const char*>(gm->FindSkill(s.key))) text(x + 10, y + 84, name, 1.125f);
    }
}
