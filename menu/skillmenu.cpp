// The skill menu, its shortcut window and the skill panel.
#include "menu/skillmenu.h"

#include <cstdio>
#include <vector>

#include "app/padstate.h"
#include "field/gamemain.h"
#include "field/partydata.h"
#include "menu/campmenu.h"
#include "menu/itemlist.h"
#include "menu/listrows.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/statuspanels.h"

namespace {

// Game text (code page 936): the caption of an empty shortcut.
constexpr const char* kSetSkillText = "\xa1\xa1\xa1\xa1\xa1\xa1#32S\xc9\xe8\xd6\xc3\xbc\xbc\xc4\xdc\xa1\xa3";
// Stored in hover to force a refresh. It matches no element id, learned slot or -1, so the next
// Update sees a change.
constexpr int kSkillMenuForceRefresh = -99999;
constexpr int kLearnedSlots = 13;

CZumoWindowBase* SkillChild(const CZumoWindowBase* w, const char* name) {
    return w ? w->FindChildByName(name, MenuNameHash(name)) : nullptr;
}

void ShowSkillChild(const CZumoWindowBase* w, const char* name, int on, int instant = 0) {
    if (CZumoWindowBase* c = SkillChild(w, name)) c->SetOpen(on, instant, 1);
}

}  // namespace

// ---------------------------------------------------------------- shortcut window

void CZumoEquipSkillList::BindChildren() {
    CZumoWindowBase::BindChildren();
    for (int i = 0; i < 4; ++i) {
        char name[32];
        // Child names count from 1: buttons[0] is EQUIPSKILLBTN1 and buttons[3] is EQUIPSKILLBTN4.
        // A child that is absent or of another type leaves a null entry, which SetMember skips.
        std::snprintf(name, sizeof name, "EQUIPSKILLBTN%d", i + 1);
        buttons[i] = dynamic_cast<CZumoSkillListBtn*>(SkillChild(this, name));
    }
}

void CZumoEquipSkillList::CursorInput() { CZumoWindowBase::CursorInput(); }

void CZumoEquipSkillList::SetMember(int m) {
    // An out-of-range member is ignored, and the buttons keep showing the previous one.
    if (m < 0 || m > 9) return;
    member = m;
    GameMain* gm = FindCurrentGameMain();
    for (int i = 0; i < 4; ++i)
        if (buttons[i]) buttons[i]->Set(m, gm ? gm->GetPartySkillShortcut(m, i) : -1, 0, i);
}

// ---------------------------------------------------------------- skill panel

void CZumoSkillInfo::BindChildren() {
    CZumoWindowBase::BindChildren();
    name = SkillChild(this, "SKILLNAME");
    level = SkillChild(this, "SKILLLEVEL");
    nextPoints = SkillChild(this, "SKILLNEXP");
    spCost = SkillChild(this, "SKILLSP");
    // Placeholders shown until the first SetSkill call.
    if (level) level->SetText("--");
    if (nextPoints) nextPoints->SetText("----");
    if (spCost) spCost->SetText("---");
}

// Shows one learned skill of a member. An out-of-range pair, a level of 0 or a null name clears
// the panel instead, so callers pass -1 as the slot to empty it.
void CZumoSkillInfo::SetSkill(int m, int s) {
    member = m;
    slot = s;
    GameMain* gm = FindCurrentGameMain();
    auto set = [](CZumoWindowBase* w, const char* t) {
        if (w) w->SetText(t);
    };
    const bool inRange = gm && m >= 0 && m <= 9 && s >= 0 && s < kLearnedSlots;
    const int lv = inRange ? gm->GetPartySkillLevel(m, s) : 0;
    const char* skillName = lv > 0 ? gm->GetPartySkillName(m, s) : nullptr;
    if (!skillName) {
        set(name, "");
        set(level, "----");
        set(nextPoints, "----");
        set(spCost, "----");
        // Draw reads the ratings directly, so they must be cleared along with the texts or the
        // last skill's values would stay in the bars.
        for (int32_t& r : ratings) r = 0;
        return;
    }
    char text[32];
    set(name, skillName);
    std::snprintf(text, sizeof text, "%4d", lv);
    set(level, text);
    const int next = gm->GetPartySkillNextPoints(m, s);
    // Shows the points still missing, not the threshold: a threshold of 300 with 120 points earned
    // gives 180. A negative threshold has no next level to count towards and shows dashes.
    if (next < 0) std::snprintf(text, sizeof text, "----");
    else std::snprintf(text, sizeof text, "%4d", next - gm->GetPartySkillPoints(m, s));
    set(nextPoints, text);
    std::snprintf(text, sizeof text, "%4d", gm->GetPartySkillSpCost(m, s));
    set(spCost, text);
    ratings[0] = gm->GetPartySkillRating1(m, s);
    ratings[1] = gm->GetPartySkillRating2(m, s);
    ratings[2] = gm->GetPartySkillRating3(m, s);
    ratings[3] = gm->GetPartySkillRating4(m, s);
}

void CZumoSkillInfo::Draw(MenuCanvas& canvas) {
    // Read ahead of the base Draw, so the decision rests on the value from before that call.
    const bool drawn = updated != 0;
    CZumoWindowBase::Draw(canvas);
    if (!drawn || alpha <= 0.001f) return;
    const int token = canvas.SaveTransform();
    // The bar position is computed from rect in screen coordinates, so the current transform must
    // be replaced while drawing and restored through the token afterwards.
    canvas.SetScreenTransform();
    DrawSkillRatingBars(canvas, rect[0] + 112.0f, rect[1] + 134.0f, ratings, alpha, color, 112, 8, 24);
    canvas.RestoreTransform(token);
}

// ---------------------------------------------------------------- the menu

void CZumoSkillMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    view = dynamic_cast<CZumoChara2DView*>(SkillChild(this, "CHARA2DVIEW"));
    list = dynamic_cast<CZumoItemListMenu*>(SkillChild(this, "SKILLLIST"));
    caption = dynamic_cast<CZumoItemCaption*>(SkillChild(this, "ITEMCAPTION"));
    status = dynamic_cast<CZumoCharaStatus*>(SkillChild(this, "CHARASTATUS"));
    info = dynamic_cast<CZumoSkillInfo*>(SkillChild(this, "SKILLINFO"));
    select = dynamic_cast<CZumoCampCharaSelect*>(SkillChild(this, "CHARASELECT"));
    shortcuts = dynamic_cast<CZumoEquipSkillList*>(SkillChild(this, "EQUIPSKILLLIST"));
    equipped = dynamic_cast<CZumoSkillListBtn*>(SkillChild(this, "EQUIPEDSKILL"));
}

void CZumoSkillMenu::Setup() {
    // The list, its panel and the equipped skill belong to mode 1; they are closed at once,
    // without a transition, so the menu opens on the shortcuts.
    for (const char* n : {"SKILLLIST", "EQUIPEDSKILL", "SKILLINFO"}) ShowSkillChild(this, n, 0, 1);
    ChangeMember(select ? select->GetCurrent() : 0);
    // Replaces the refresh value that ChangeMember has just set. With no shortcut focused, Update
    // then has nothing to clear again.
    hover = -1;
    CZumoWindowBase::Setup();
}

// Points the status, shortcut, view and caption children at the member and empties the skill
// panel, since no skill of the new member is focused yet. SetMember also reads the shortcuts
// again, which makes this the way to refresh them.
void CZumoSkillMenu::ChangeMember(int m) {
    member = m;
    if (status && m >= 0 && m <= 9) status->SetChara(m);
    if (shortcuts) shortcuts->SetMember(m);
    if (view && m >= 0) view->SetChara(m, 0);
    if (caption) caption->SetSkill(select ? select->GetCurrent() : m, -1);
    if (info) info->SetSkill(-1, -1);
    hover = kSkillMenuForceRefresh;
}

CZumoWindowBase* CZumoSkillMenu::HitTest(int key, int gesture, int phase, int value) {
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    // Element 1 is the exit button. The phase is passed on as the event, so earlier phases only
    // focus the button and phase 3 acts.
    if (hit && MenuHitFollowsConvention(key, value) && hit->info.elementId == 1) OnExitBtn(phase);
    return hit;
}

int CZumoSkillMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    // Sampled before Next or Prev can run. As those also set consumed, which skips step 2.2, a
    // member change made on the pad reaches ChangeMember in a later Update.
    const int current = select ? select->GetCurrent() : member;
    // 1.
    bool consumed = false;
    if (MenuPointerMode()) {
        // Event 3 makes the cancel key act like a completed press of the exit button. From the
        // skill list this returns to mode 0 at once, and consumed keeps the rest of this Update
        // from also acting on a shortcut.
        if (MenuPressed(kBtnCancel)) OnExitBtn(3), consumed = true;
    } else if (CanInput()) {
        if (MenuPressed(kBtnCancel)) OnExitBtn(3), consumed = true;
        else if (mode == 0 && select && MenuPressed(5)) select->Next(), consumed = true;
        else if (mode == 0 && select && MenuPressed(4)) select->Prev(), consumed = true;
    }
    GameMain* gm = FindCurrentGameMain();
    if (mode == 0 && shortcuts) {
        // 2.1 The caption and the panel follow the focused shortcut.
        CZumoWindowBase* focused = shortcuts->selectedChild;
        // Compared with hover so that the texts are set once per focus change rather than on each
        // frame.
        if (focused && focused->IsFocused() && focused->info.elementId != hover) {
            hover = focused->info.elementId;
            const auto* b = dynamic_cast<const CZumoSkillListBtn*>(focused);
            const int slot = b ? b->slot : -1;
            // An empty shortcut has no skill to describe, so the caption invites the player to set
            // one.
            if (slot < 0) {
                if (caption) caption->SetTexts(kSetSkillText, nullptr);
            } else {
                if (caption) caption->SetSkill(current, slot);
                if (info) info->SetSkill(member, slot);
            }
        } else if (!(focused && focused->IsFocused()) && hover != -1) {
            if (caption) caption->SetSkill(current, -1);
            if (info) info->SetSkill(-1, -1);
            // Marks the cleared state, which stops this branch from running again until a shortcut
            // has been focused.
            hover = -1;
        }
        // 2.2.
        if (!consumed && select) {
            if (current == member) {
                const int id = shortcuts->pendingId;
                // Turns the element id into a shortcut index: kFirstId + 2 becomes 2. Ids outside
                // the four buttons are ignored.
                if (id >= CZumoEquipSkillList::kFirstId && id < CZumoEquipSkillList::kFirstId + 4)
                    OnShortcut(shortcuts->pendingEvent, id - CZumoEquipSkillList::kFirstId);
            } else {
                // The buttons still show the previous member here, so a pending shortcut press is
                // dropped and only the member is switched.
                ChangeMember(current);
            }
        }
    } else if (mode == 1 && list) {
        // 3.1.
        const int slot = list->GetCursorItem();
        const CZumoWindowBase* row = list->selectedChild;
        // In this mode hover holds a learned slot instead of an element id. On the removal row the
        // slot is -2, for which SetSkill empties the panel.
        if (slot != hover && row && row->IsFocused()) {
            if (info) info->SetSkill(current, slot);
            if (caption) caption->SetSkill(current, slot);
            hover = slot;
        } else if (slot != hover) {
            if (info) info->SetSkill(current, -1);
            if (caption) caption->SetSkill(current, -1);
            hover = -1;
        }
        // 3.2 A decided row goes on the shortcut (the removal row empties it).
        if (!consumed && list->decidedRow >= 0) {
            // The button that opened the list tells which shortcut to fill.
            const int id = shortcutButton ? shortcutButton->info.elementId : -1;
            if (id >= CZumoEquipSkillList::kFirstId && id < CZumoEquipSkillList::kFirstId + 4) {
                MenuPlaySE(13);
                // decidedId is the learned slot from the chosen row, or -2 for the removal row.
                if (gm) gm->SetPartySkillSlot(member, id - CZumoEquipSkillList::kFirstId, list->decidedId);
            }
            // The list closes after any decision, even when no shortcut could be written.
            BackToSlots();
        }
    }
    // 4.
    if (shortcuts) shortcuts->pendingId = -1;
    TickChildTimers(0);
    return r;
}

void CZumoSkillMenu::OnShortcut(int event, int index) {
    if (index < 0 || index > 3 || !shortcuts) return;
    CZumoSkillListBtn* b = shortcuts->buttons[index];
    if (!b || !b->CanInput()) return;
    // Any event moves the focus to the button, but only event 3 goes on to open the list.
    b->SetFocus(1, 0);
    if (event != 3) return;
    MenuPlaySE(0);
    shortcut = index;
    OpenList(index, b->slot, b);
}

// Switches to mode 1: the list, panel and equipped skill open while the shortcuts and the member
// selection close. This keeps the member fixed while a skill is chosen, as Update also ignores
// Next and Prev in this mode.
void CZumoSkillMenu::OpenList(int index, int slot, CZumoWindowBase* button) {
    mode = 1;
    shortcutButton = button;
    for (const char* n : {"SKILLLIST", "SKILLINFO", "EQUIPEDSKILL"}) ShowSkillChild(this, n, 1);
    const int current = select ? select->GetCurrent() : member;
    if (equipped) equipped->Set(current, slot, 1, index);
    for (const char* n : {"EQUIPSKILLLIST", "CHARASELECT"}) ShowSkillChild(this, n, 0);
    if (!list) return;
    GameMain* gm = FindCurrentGameMain();
    // The removal row comes first, followed by the slots with a level above 0. With slots 0, 3 and
    // 7 learned the rows are -2, 0, 3, 7.
    std::vector<int32_t> slots = {-2};
    for (int j = 0; j < kLearnedSlots; ++j)
        if (gm && gm->GetPartySkillLevel(member, j) > 0) slots.push_back(j);
    const int32_t sub = current;
    list->SetItems(slots.data(), nullptr, static_cast<int>(slots.size()), &sub, static_cast<int>(sizeof sub));
    // A row can have the same number as the last hovered element id, so the first Update must not
    // rely on the old value.
    hover = kSkillMenuForceRefresh;
}

void CZumoSkillMenu::BackToSlots() {
    mode = 0;
    ShowSkillChild(this, "EQUIPSKILLLIST", 1);
    ShowSkillChild(this, "CHARASELECT", 1);
    if (select) select->Setup();
    ShowSkillChild(this, "SKILLLIST", 0);
    ShowSkillChild(this, "EQUIPEDSKILL", 0);
    ShowSkillChild(this, "SKILLINFO", 0, 1);
    // Run even when the member is unchanged, because it reloads the shortcut buttons and so shows
    // the skill just assigned or removed.
    ChangeMember(select ? select->GetCurrent() : member);
    if (shortcuts && shortcuts->selectedChild) shortcuts->selectedChild->SetFocus(0, 1);
}

// Shared by the pointer and the cancel key. Nothing happens while the exit button cannot take
// input, so the key is blocked along with the button.
void CZumoSkillMenu::OnExitBtn(int event) {
    CZumoWindowBase* b = SkillChild(this, "EXITBTN");
    if (!b || !b->CanInput()) return;
    b->SetFocus(1, 0);
    if (event != 3) return;
    MenuPlaySE(1);
    // Leaves one level at a time: the skill list returns to the shortcuts, and only from there
    // does the menu close.
    if (mode == 1) BackToSlots();
    else RequestClose();
}
