// The camp menu, its status windows, the party list with its dot strip and
// the portrait view.
#include "menu/campmenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/atode.h"
#include "app/game.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "core/async.h"
#include "core/filecache.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/partydata.h"
#include "field/playrecords.h"
#include "image/texmgr.h"
#include "menu/charapreview.h"
#include "menu/equipmenu.h"
#include "menu/itemlist.h"
#include "menu/listrows.h"
#include "menu/partymenu.h"
#include "menu/skillmenu.h"
#include "menu/statuspanels.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"

namespace {

int g_scriptMenuMode = 0;

// Game text (code page 936).
constexpr const char* kAskClose = "\xbf\xc9\xd2\xd4\xb9\xd8\xb1\xd5\xb2\xcb\xb5\xa5\xc2\xf0\xa3\xbf";
// Indexed by the field's partyAbility, which CZumoPartyAbility::Update checks to be 0 to 2 first.
constexpr const char* kAbilityTexts[3] = {
    "\xce\xde",
    "\xcf\xa1\xd3\xd0\xb5\xc0\xbe\xdf\xb3\xf6\xcf\xd6\xc2\xca\xcc\xe1\xc9\xfd",
    "\xc9\xcb\xba\xa6\xcc\xe1\xc9\xfd",
};

constexpr int kMapItem = 686;
constexpr int kDiaryItem = 685;
// The child windows that CZumoPartyList::Build places, one per party place. NewCampMenuWindow
// makes neither class.
constexpr int kClassChara2DViewWnd = 9;
constexpr int kClassLargeStatusOya = 11;
// In member order: party number n, counted from 1, has the dot at n - 1.
constexpr const char* kDotNames[6] = {"TUMODOT", "MAKTODOT", "SULDEDOT", "IRVAXDOT", "OVIMARADOT", "QUELBADOT"};

// A null window gives null, so a lookup can be made on the result of another one.
CZumoWindowBase* Child(const CZumoWindowBase* w, const char* name) {
    return w ? w->FindChildByName(name, MenuNameHash(name)) : nullptr;
}

GameMain* Field() { return FindCurrentGameMain(); }

// The usual opening of a button handler: the button, focused, when it can take input.
CZumoWindowBase* FocusButton(CZumoWindowBase* menu, const char* name) {
    CZumoWindowBase* b = Child(menu, name);
    if (!b || !b->CanInput()) return nullptr;
    b->SetFocus(1, 0);
    return b;
}

void SetChildText(CZumoWindowBase* w, const char* name, const char* text) {
    if (CZumoWindowBase* c = Child(w, name)) c->SetText(text);
}

bool BattleRole(const GameMain* gm, int member) {
    // The range check has to come before partyState is indexed, as callers pass member numbers
    // unchecked.
    if (!gm || member < 0 || member >= GameMain::kPartySlots) return false;
    const int role = gm->partyState[member];
    return role == kPartyLeader || role == kPartyMember;
}


}  // namespace

uint32_t PartyBeltColour(GameMain* gm, int member) {
    // Tested before the role, so a leader who cannot fight is red and not teal. A missing field
    // gives red too.
    if (!gm || gm->GetPartyStatus(member, 2) < 1.0f) return 0x7F7F0000u;
    return BattleRole(gm, member) ? 0x7F007F7Fu : 0x7F3F1F00u;
}

int ScriptMenuMode() { return g_scriptMenuMode; }
void SetScriptMenuMode(int mode) { g_scriptMenuMode = mode; }

// ---------------------------------------------------------------- camp

CZumoCampMenu::CZumoCampMenu() {
    // The party list and the dot strip both read partyOrder when they are built, so it is brought
    // up to date as the camp is constructed.
    if (GameMain* gm = Field()) gm->UpdatePartyOrder();
}

void CZumoCampMenu::Setup() {
    if (GameMain* gm = Field()) gm->StorePartyStatus();
    if (auto* list = dynamic_cast<CZumoPartyList*>(Child(this, "PARTYLIST"))) list->Build(0, nullptr);
    ApplyEnablingRules();
    CZumoWindowBase::Setup();
}

// The rules only grey or hide buttons and turn none back on, so calling this again after a flag
// changes does not undo an earlier result. Without a field the flags read 0, which greys the party
// button and hides map, diary and memory.
void CZumoCampMenu::ApplyEnablingRules() {
    GameMain* gm = Field();
    auto flag = [gm](int n) { return gm ? gm->GetFlag(n) : 0; };
    auto grey = [this](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (CZumoWindowBase* b = Child(this, n)) b->SetSelected(0, 1, 1);
    };
    auto hide = [this](const char* n) {
        if (CZumoWindowBase* b = Child(this, n)) b->SetOpen(0, 1, 1);
    };
    if (flag(412)) grey({"EQUIPBTN", "PARTYBTN", "DIARYBTN", "MEMORYBTN", "MAPBTN"});
    if (ScriptMenuMode()) grey({"MEMORYBTN", "MAPBTN", "DIARYBTN", "ITEMBTN", "SYSTEMBTN"});
    int joined = 0;
    // Counts how many of the six flags 413 to 418 are set. With one set there is nobody to arrange
    // and the party button is greyed; with two it stays usable unless flag 554 is set.
    for (int n = 413; n <= 418; ++n) joined += flag(n) != 0;
    if (flag(554) || joined <= 1) grey({"PARTYBTN"});
    if (flag(555)) grey({"MEMORYBTN"});
    if (flag(556)) grey({"DIARYBTN"});
    if (flag(557)) grey({"MAPBTN"});
    if (!gm || gm->GetItemCount(kMapItem) < 1) hide("MAPBTN");
    if (!gm || gm->GetItemCount(kDiaryItem) < 1) hide("DIARYBTN");
    if (!flag(526)) hide("MEMORYBTN");
}

void CZumoCampMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    auto* mini = dynamic_cast<CZumoPartyMiniList*>(Child(this, "PARTYMINILIST"));
    const CZumoWindowBase* list = Child(this, "PARTYLIST");
    if (!mini || !list) return;
    // The strip takes its measures from the list's left edge on a 960 by 544 screen. With the list
    // at 40, the drag area runs from 40 to 920 across and from 32 to 480 down, and the strip is
    // 880 wide.
    const float left = list->info.x;
    const float width = static_cast<float>(static_cast<int>(960.0f * 1.0f));
    const float height = static_cast<float>(static_cast<int>(544.0f * 1.0f));
    mini->dragLeft = left;
    mini->dragTop = 32.0f;
    mini->dragRight = width - left;
    mini->dragBottom = height - 64.0f;
    mini->stripWidth = width - 2.0f * left;
    // At most three places are in view at once, so five members still get a third of the strip
    // each: 880 / 3 is about 293. An empty party keeps a width of 0, which UpdateScroll and
    // PlaceDots test before dividing.
    const int shown = std::min(mini->count, 3);
    mini->slotWidth = shown > 0 ? mini->stripWidth / static_cast<float>(shown) : 0.0f;
}

int CZumoCampMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                          int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    // In pointer mode only closing is read here, as button hits arrive through HitTest. With the
    // pad, confirm sends the selected button the same event 3, except for exit, which cancel and
    // menu serve.
    if (MenuPointerMode()) {
        if (MenuPressed(kBtnCancel) || MenuPressed(kBtnMenu)) OnExitBtn(3);
    } else if (CanInput()) {
        if (MenuPressed(kBtnCancel) || MenuPressed(kBtnMenu)) OnExitBtn(3);
        else if (MenuPressed(kBtnConfirm) && selectedChild && selectedChild->info.elementId != kCampExit)
            Dispatch(selectedChild->info.elementId, 3);
    }
    CZumoWindowBase* list = Child(this, "PARTYLIST");
    const auto* mini = dynamic_cast<const CZumoPartyMiniList*>(Child(this, "PARTYMINILIST"));
    // The strip owns the scroll position and the portrait list follows it with the sign turned: a
    // position of 293 moves the portraits 293 to the left.
    if (list && mini) list->offsetX = -mini->position;
    TickChildTimers(0);
    return 0;
}

CZumoWindowBase* CZumoCampMenu::HitTest(int key, int gesture, int phase, int value) {
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    // The hit is returned whether or not it was dispatched, so the caller still learns which
    // window was under it.
    if (hit && MenuHitFollowsConvention(key, value)) Dispatch(hit->info.elementId, phase);
    return hit;
}

void CZumoCampMenu::Dispatch(int id, int event) {
    switch (id) {
    case kCampExit: OnExitBtn(event); break;
    case kCampEquip: OnEquipBtn(event); break;
    case kCampSkill: OnSkillBtn(event); break;
    case kCampParty: OnPartyBtn(event); break;
    case kCampSystem: OnSystemBtn(event); break;
    case kCampItem: OnItemBtn(event); break;
    case kCampMap: OnMapBtn(event); break;
    case kCampDiary: OnDiaryBtn(event); break;
    case kCampMemory: OnMemoryBtn(event); break;
    default: break;
    }
}

void CZumoCampMenu::OnExitBtn(int event) {
    // As in the other button handlers, any event focuses the button and only event 3 goes on to
    // act.
    if (!FocusButton(this, "EXITBTN") || event != 3) return;
    MenuPlaySE(1);
    if (ScriptMenuMode()) {
        GameMain* gm = Field();
        // While a script holds the camp, only the answer 1 closes it. Without a field the question
        // cannot be asked, so the camp stays open.
        if (!gm || gm->OpenYesNo(kAskClose, nullptr, nullptr, 1, 5, 0, 0, 10, 0, 0) != 1) return;
    }
    RequestClose();
}

namespace {

// A sub-menu over the camp: the camp goes on the back stack, and for the
// four character menus its frame and back image stay in view.
void OpenOverCamp(CZumoCampMenu* camp, const char* button, const char* menu, bool keepFrame, int event) {
    if (!FocusButton(camp, button) || event != 3) return;
    MenuPlaySE(0);
    GameMain* gm = Field();
    // When the menu fails to open, the camp is left as it is.
    if (!gm || !gm->OpenMenu(menu, 0, 0, 0, 0, 0) || !keepFrame) return;
    // The frame and the back image are opened one by one with deep 0, so the camp's other children
    // are not opened along with them.
    camp->SetOpen(1, 0, 0);
    if (CZumoWindowBase* back = Child(camp, "BACKIMAGE")) back->SetOpen(1, 0, 0);
}

}  // namespace

void CZumoCampMenu::OnEquipBtn(int event) { OpenOverCamp(this, "EQUIPBTN", "EQUIPMENU", true, event); }
void CZumoCampMenu::OnSkillBtn(int event) { OpenOverCamp(this, "SKILLBTN", "SKILLMENU", true, event); }
void CZumoCampMenu::OnPartyBtn(int event) { OpenOverCamp(this, "PARTYBTN", "PARTYCHARAMENU", true, event); }
void CZumoCampMenu::OnSystemBtn(int event) { OpenOverCamp(this, "SYSTEMBTN", "SYSTEMMENU", true, event); }
void CZumoCampMenu::OnItemBtn(int event) { OpenOverCamp(this, "ITEMBTN", "ITEMMENUTOP", false, event); }
void CZumoCampMenu::OnDiaryBtn(int event) { OpenOverCamp(this, "DIARYBTN", "DIARYTOPMENU", false, event); }

void CZumoCampMenu::OnMapBtn(int event) {
    if (!FocusButton(this, "MAPBTN") || event != 3) return;
    // The map has no menu of its own to open here: the camp is closed with its children and the
    // map item is then used on the leader's behalf.
    SetOpen(0, 0, 1);
    MenuPlaySE(0);
    if (GameMain* gm = Field()) gm->UseItem(kMapItem, gm->GetLeader());
}

void CZumoCampMenu::OnMemoryBtn(int event) {
    if (!FocusButton(this, "MEMORYBTN") || event != 3) return;
    // The camp is asked to close before the memory menu opens, unlike the menus that go through
    // OpenOverCamp and keep it underneath.
    RequestClose();
    MenuPlaySE(0);
    if (GameMain* gm = Field()) gm->OpenMenu("MEMORYMENU", 0, 0, 1, 0, 0);
}

// ---------------------------------------------------------------- status windows

CZumoPartyAbility::CZumoPartyAbility() : field(Field()) {}
// The field is looked up once, at construction, and not again; the Update methods test it for null
// each time.
CZumoPlayTime::CZumoPlayTime() : field(Field()) {}
CZumoMoney::CZumoMoney() : field(Field()) {}

int CZumoPartyAbility::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    // A value outside 0 to 2 leaves the text as it was.
    if (field && field->partyAbility >= 0 && field->partyAbility <= 2)
        SetChildText(this, "PARTYABILITY_ABILITY", kAbilityTexts[field->partyAbility]);
    return r;
}

int CZumoPlayTime::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (field && field->shellState) {
        int h = 0, m = 0, s = 0;
        PlayRecords::SplitPlayTime(*field->shellState, &h, &m, &s);
        char text[32];
        // Hours are padded to three places to keep the colons still: 5 h 7 min 9 s gives "
        // 5:07:09".
        std::snprintf(text, sizeof text, "%3d:%02d:%02d", h, m, s);
        SetChildText(this, "PLAYTIME_TIME", text);
    }
    return r;
}

int CZumoMoney::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (field) {
        char text[32];
        // Right-aligned in eight places, so the G stays put as the sum grows: 1234 gives "    1234
        // G".
        std::snprintf(text, sizeof text, "%8d G", static_cast<int>(field->fieldState.gold));
        SetChildText(this, "MONEY_GOLD", text);
    }
    return r;
}

// ---------------------------------------------------------------- party list

CZumoPartyList::CZumoPartyList() : field(Field()) {}

int CZumoPartyList::SlotWidth(int mode, int count, float listX) {
    // An empty party order has no places (and nothing to divide by).
    if (count <= 0) return 0;
    // The camp shows three places at most and scrolls to the rest: five members with listX 40 give
    // 880 / 3, cut to 293.
    if (mode == 0) return static_cast<int>((960.0f - 2.0f * listX) / static_cast<float>(std::min(count, 3)));
    // The party menu fits everyone on the screen without scrolling: five members get 192 each.
    if (mode == 1) return 960 / count;
    return 0;
}

// Starts from nothing each time: the places are read from partyOrder, the child windows are
// matched to them and, given a source list, its look is taken over before it is put away.
void CZumoPartyList::Build(int newMode, CZumoWindowBase* source) {
    mode = newMode;
    count = 0;
    std::fill(std::begin(members), std::end(members), -1);
    std::fill(std::begin(battle), std::end(battle), 0);
    std::fill(std::begin(views), std::end(views), nullptr);
    if (field)
        for (int n : field->partyOrder) {
            // Order entries are member numbers plus one, with 0 or less for an empty place. The
            // limit of 6 keeps count inside the arrays.
            if (n <= 0 || n > GameMain::kPartySlots || count >= 6) continue;
            members[count] = n - 1;
            battle[count] = BattleRole(field, n - 1) ? 1 : 0;
            ++count;
        }
    const int width = SlotWidth(mode, count, info.x);
    for (int i = 0; i < childCount; ++i) {
        CZumoWindowBase* c = children[i];
        if (!c || (c->classId != kClassChara2DViewWnd && c->classId != kClassLargeStatusOya)) continue;
        const size_t len = strnlen(c->info.name, sizeof c->info.name);
        // The last character of a child's name is its place, 0 to 5; a child with any other ending
        // is left alone. The length is bounded by the field in case the name fills it without a
        // terminator.
        const int p = len ? c->info.name[len - 1] - '0' : -1;
        if (p < 0 || p > 5) continue;
        // Places past the end of the party are shut and cannot be selected, which matters when a
        // rebuild finds fewer members.
        if (p >= count) {
            c->SetOpen(0, 1, 1);
            c->SetSelected(0, 1, 1);
            continue;
        }
        // The child starts 160 left of the middle of its place. With a width of 293, place 1 has
        // its middle at 293 + 146 = 439, so x is 279.
        c->info.x = static_cast<float>(width * p + width / 2 - 160);
        // Portraits can be selected in the party menu only.
        c->SetSelected(mode == 1 ? 1 : 0, 1, 1);
        if (c->classId == kClassChara2DViewWnd) {
            if (auto* view = dynamic_cast<CZumoChara2DView*>(Child(c, "CHARA2DVIEW"))) {
                views[p] = view;
                view->SetChara(members[p], battle[p] ? 0 : 1);
            }
        } else {
            if (auto* status = dynamic_cast<CZumoLargeCharaStatusWnd*>(Child(c, "STWINDOW"))) status->character = members[p];
            if (CZumoWindowBase* belt = Child(c, "WINDOWBELT")) belt->info.fillColor = PartyBeltColour(field, members[p]);
        }
        if (source && i < source->childCount && source->children[i]) {
            // Children are paired by index, not by name, so both lists need the same child order
            // for a portrait to continue from its own old place. A closed source child has no
            // useful rectangle, and this child's own is used instead.
            const CZumoWindowBase* from = source->children[i];
            c->takeOverCount = 0;
            std::memcpy(c->takeOverRect, from->IsOpen() ? from->rect : c->rect, sizeof c->takeOverRect);
            c->takeOverAlpha = from->alpha;
        }
    }
    offsetX = offsetY = 0;
    if (source) {
        // The source is put away only after the loop, which needs its children as they were.
        // ClearUpdated comes before Update because an Update with updated set returns at once, and
        // the closed state would not be worked through.
        source->SetOpen(0, 1, 0);
        source->alpha = 0;
        source->ClearUpdated();
        source->Update(0, 0, nullptr, -99999, -99999, 99999, 99999, 0);
    }
}

// Keeps the mode this list already has; only the look comes from the source.
void CZumoPartyList::OnTakeOver(CZumoWindowBase* source) { Build(mode, source); }

int CZumoPartyList::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    TickChildTimers(0);
    return r;
}

void CZumoPartyList::GetOrder(int32_t out[6]) const {
    // Read from the views and not from members, so a character set on a view since Build is
    // included. A place without a view gives -1.
    for (int i = 0; i < 6; ++i) out[i] = views[i] ? views[i]->character : -1;
}

// ---------------------------------------------------------------- dot strip

CZumoPartyMiniList::CZumoPartyMiniList() : field(Field()) {
    if (!field) return;
    // An order of 2, 1, 4, 3 gives a count of 4 and sets present for members 0 to 3. Both are
    // taken once, here; PlaceDots reads the order itself afresh.
    for (int n : field->partyOrder)
        if (n > 0 && n <= 6) {
            ++count;
            present[n - 1] = 1;
        }
}

void CZumoPartyMiniList::Setup() {
    auto hide = [this](const char* name) {
        if (CZumoWindowBase* c = Child(this, name)) c->SetOpen(0, 1, 1);
    };
    // Three members or fewer fit without scrolling, so the frame, the dots and the help text have
    // nothing to say.
    if (count <= 3) hide("DOTFRAME");
    for (int k = 0; k < 6; ++k)
        if (!present[k] || count <= 3) hide(kDotNames[k]);
    if (count <= 3) {
        hide("PARTYLISTHELP_BACK");
        hide("PARTYLISTHELP");
    }
    CZumoWindowBase::Setup();
}

void CZumoPartyMiniList::SetOpen(int on, int instant, int deep) {
    // Drops any speed left from the last time, so the strip does not drift on when it opens again.
    // The position is kept.
    if (on) velocity = 0;
    CZumoWindowBase::SetOpen(on, instant, deep);
}

void CZumoPartyMiniList::SetDragArea(float left, float top, float right, float bottom) {
    dragLeft = left, dragTop = top, dragRight = right, dragBottom = bottom;
}

int CZumoPartyMiniList::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (IsActive()) {
        UpdateScroll();
        PlaceDots();
    }
    return r;
}

void CZumoPartyMiniList::UpdateScroll() {
    // Three places are in view, so scrolling starts with the fourth member. The width test also
    // guards the division below.
    if (count < 4 || slotWidth <= 0) return;
    // The last position that still fills the strip: five members at 293 give 2 * 293 = 586.
    const float end = static_cast<float>(count - 3) * slotWidth;
    if (MenuPointerMode()) {
        // The index follows the position while the pointer scrolls, so the pad takes over from the
        // nearest place: 340 / 293 rounds to 1.
        scrollIndex = static_cast<int>(std::lround(position / slotWidth));
        const TouchInput* t = MenuTouch();
        if (t && t->GetDragState()) {
            float sx = 0, sy = 0, dx = 0, dy = 0;
            t->GetDragStart(&sx, &sy);
            t->GetDragDelta(&dx, &dy);
            // Only drags that began inside the area count. Moving the finger left scrolls forward:
            // a speed of 4 and a dx of -10 give 2 + 10 = 12.
            if (sx > dragLeft && sx < dragRight && sy > dragTop && sy < dragBottom) velocity = velocity * 0.5f - dx;
        }
    } else {
        if (MenuPressed(5)) ++scrollIndex;
        if (MenuPressed(4)) --scrollIndex;
        scrollIndex = std::clamp(scrollIndex, 0, count - 3);
        const float target = static_cast<float>(scrollIndex) * slotWidth;
        // Each update covers a fifth of the remaining way, but at least 0.1, since the steps would
        // otherwise shrink without arriving. From 0 to 293 the first step is 58.6.
        float step = (target - position) * 0.2f;
        if (step != 0 && std::fabs(step) < 0.1f) step = step < 0 ? -0.1f : 0.1f;
        const float next = position + step + velocity;
        // The old speed counts towards the overshoot test, so a fast strip stops on the target
        // instead of passing it. At 200 with a step of 18.6 and a speed of 80, next is 298.6, and
        // the position becomes 293.
        if ((step > 0 && next >= target) || (step < 0 && next <= target)) {
            position = target;
            velocity = 0;
        } else if (step != 0) {
            velocity = step;
        }
    }
    if (velocity != 0) {
        // Shared by both modes: the pad's step and the pointer's leftover speed are applied here.
        // A released drag fades out, with a speed of 10 moving 10, then 9, then 8.1.
        position += velocity;
        velocity *= 0.9f;
    }
    // Past either end the strip is pulled back rather than cut off. At -20 with a speed of -4 the
    // new speed is 1 - 3 = -2, so it slows before turning back; within 0.1 of the end it snaps and
    // stops.
    if (position < 0) {
        velocity = position * -0.05f + velocity * 0.75f;
        if (position > -0.1f) position = 0, velocity = 0;
    } else if (position > end) {
        velocity = (position - end) * -0.05f + velocity * 0.75f;
        if (position - end < 0.1f) position = end, velocity = 0;
    }
}

void CZumoPartyMiniList::PlaceDots() {
    // Centres the row of dots, 20 apart, about 120: four members start at 40 and six at 0.
    const float start = 120.0f - static_cast<float>(count) * 20.0f;
    if (count <= 3) {
        for (const char* n : kDotNames)
            if (CZumoWindowBase* d = Child(this, n)) d->SetOpen(0, 1, 1);
        return;
    }
    // The frame moves one dot for each place scrolled, and by fractions in between, so it slides
    // along with the portraits.
    if (CZumoWindowBase* frame = Child(this, "DOTFRAME"))
        frame->info.x = slotWidth > 0 ? position / slotWidth * 20.0f + start : start;
    float x = start;
    if (!field) return;
    for (int n : field->partyOrder) {
        if (n <= 0 || n > 6) continue;
        // Dots belong to members and are lined up in party order: if member number 3 comes first,
        // the third name's dot takes the first spot.
        if (CZumoWindowBase* d = Child(this, kDotNames[n - 1])) d->info.x = x;
        x += 20.0f;
    }
}

// ---------------------------------------------------------------- portrait view

CZumoChara2DView::CZumoChara2DView() : field(Field()) {
    // One request serves the view for its whole life. The small buffer is replaced by one of the
    // file's size in LoadPortrait, and a missing request is tested for wherever it is used.
    request = CAsyncMgr::AddRequest();
    if (request) request->AllocBuffer(16);
}

void CZumoChara2DView::ReleasePortrait() {
    if (portrait >= 0) ReleaseMenuTexture(TexMgr(), portrait);
    portrait = -1;
}

void CZumoChara2DView::DeletingDtor(int flags) {
    // The texture and the request are given up before the base call, which is the last thing done
    // with the window here.
    ReleasePortrait();
    if (request) {
        request->Delete();
        request = nullptr;
    }
    CZumoWindowBase::DeletingDtor(flags);
}

void CZumoChara2DView::SetChara(int c, int grey) {
    // Setting the same character again would only reload a portrait that is already there.
    if (portrait >= 0 && character == c) return;
    ReleasePortrait();
    // Serials 0..2 never mark a request of this view.
    if (++serial < 3) serial = 3;
    character = c;
    greyed = grey;
}

void CZumoChara2DView::LoadPortrait() {
    if (character < 0) return;
    char name[24], relative[64], full[300];
    // Character 3 gives the name "sys_ch03" and the file "system/sys_ch03.itp".
    std::snprintf(name, sizeof name, "sys_ch%02d", character);
    std::snprintf(relative, sizeof relative, "system/%s.itp", name);
    const char* path = Game().MakeRootPath(relative, full, sizeof full);
    if (!path) return;
    CTexMgr& m = TexMgr();
    // A portrait the texture manager already holds is taken at once and shown at full strength.
    // Otherwise it is read in the background and fades in from 0.
    if (m.FindByName(name) >= 0) {
        portrait = m.LoadTexture(path);
        FitToTexture();
        fade = 7;
        return;
    }
    if (++serial < 3) serial = 3;
    fade = 0;
    if (pending || !request) return;
    request->Clear();
    request->AllocBuffer(GetFileSizeByName(path));
    // The serial travels with the read and comes back as userValue. A start that fails leaves
    // pending at 0, so the next Update tries again.
    pending = request->Start(path, serial) ? 1 : 0;
}

void CZumoChara2DView::FitToTexture() {
    if (portrait < 0) return;
    CTexMgr& m = TexMgr();
    textureWidth = m.GetWidth(portrait);
    textureHeight = m.GetHeight(portrait);
    info.drawKind = 1;
    info.width = static_cast<float>(textureWidth);
    info.height = static_cast<float>(textureHeight);
    // The source rectangle is drawn in by half a texel on each side, 0.5 to 255.5 for a width of
    // 256, so filtering does not reach past the edge.
    info.srcLeft = info.srcTop = 0.5f;
    info.srcRight = static_cast<float>(textureWidth) - 0.5f;
    info.srcBottom = static_cast<float>(textureHeight) - 0.5f;
}

int CZumoChara2DView::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    if (portrait < 0 && character >= 0) {
        // Nothing is touched while the read is running; its buffer is looked at only once the
        // state has left kReading.
        if (pending && request && request->state != AsyncRequest::kReading) {
            if (request->state == AsyncRequest::kDone && request->userValue == serial) {
                char path[32];
                std::snprintf(path, sizeof path, "%.11s.itp", request->title);
                // The bytes are put in slot 1 under the file's name before LoadTexture is asked
                // for that file. The slot is cleared straight after, because the buffer belongs to
                // the request and is replaced by the next read.
                SetLoadCCSlot(path, static_cast<uint32_t>(request->capacity), request->buffer, 1);
                char relative[80], full[300];
                std::snprintf(relative, sizeof relative, "system/%s", path);
                if (const char* file = Game().MakeRootPath(relative, full, sizeof full))
                    portrait = TexMgr().LoadTexture(file);
                ClearLoadCCSlot(1);
                FitToTexture();
            }
            // A stale or failed read is dropped; the next frame asks again.
            pending = 0;
        } else if (!pending) {
            LoadPortrait();
        }
    }
    if (portrait >= 0) {
        SetTexture(portrait);
        if (fade < 7) ++fade;
    }
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    // Done after the base call, so the fade scales the alpha worked out for this frame. At fade 3
    // it is about 0.43 of it, and at 0 nothing shows until a portrait has arrived.
    alpha *= static_cast<float>(fade) / 7.0f;
    return r;
}

void CZumoChara2DView::Draw(MenuCanvas& canvas) {
    if (!updated) return;
    // The tint goes on for this draw only. Without the restore it would be multiplied in again at
    // each draw and the portrait would darken. A member who cannot fight gets the red tint even
    // when also greyed.
    const uint32_t saved = color;
    if (field && character >= 0 && field->GetPartyStatus(character, 2) < 1.0f) color = MenuModulate(color, 0xFF7F3F3Fu);
    else if (greyed) color = MenuModulate(color, 0xFF7F7F7Fu);
    CZumoWindowBase::Draw(canvas);
    color = saved;
}

// ---------------------------------------------------------------- factory

bool IsCampMenuClass(int classId) {
    // Has to list the same ids as the cases of NewCampMenuWindow, so a class added there is added
    // here too. 9 and 11 are in neither.
    for (int id : {2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})
        if (classId == id) return true;
    return false;
}

CZumoWindowBase* NewCampMenuWindow(int classId) {
    switch (classId) {
    case 2: return NewMenuWindow<CZumoPartyAbility>();
    case 3: return NewMenuWindow<CZumoPlayTime>();
    case 4: return NewMenuWindow<CZumoMoney>();
    case 5: return NewMenuWindow<CZumoCampMenu>();
    case 6: return NewMenuWindow<CZumoPartyMenu>();
    case 7: return NewMenuWindow<CZumoPartyList>();
    case 8: return NewMenuWindow<CZumoPartyMiniList>();
    case 10: return NewMenuWindow<CZumoChara2DView>();
    case 12: return NewMenuWindow<CZumoLargeCharaStatusWnd>();
    case 13: return NewMenuWindow<CZumoEquipMenu>();
    case 14: return NewMenuWindow<CZumoCharaPreview>();
    case 15: return NewMenuWindow<CZumoItemCaption>();
    case 16: return NewMenuWindow<CZumoCharaStatus>();
    case 17: return NewMenuWindow<CZumoItemInfo>();
    case 18: return NewMenuWindow<CZumoCampCharaSelect>();
    case 19: return NewMenuWindow<CZumoEquipItemList>();
    case 20: return NewMenuWindow<CZumoItemListBtn>();
    case 21: return NewMenuWindow<CZumoItemListMenu>();
    case 22: return NewMenuWindow<CZumoSkillMenu>();
    case 23: return NewMenuWindow<CZumoSkillInfo>();
    case 24: return NewMenuWindow<CZumoEquipSkillList>();
    case 25: return NewMenuWindow<CZumoSkillListBtn>();
    default: return nullptr;
    }
}
