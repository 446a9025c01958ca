// The request board menu.
#include "menu/boardmenu.h"

#include "app/padstate.h"
#include "field/gamemain.h"
#include "field/ui/automap.h"
#include "menu/diarymenu.h"
#include "menu/diarytables.h"
#include "menu/menugame.h"

namespace {

constexpr int kBoardMenuClass = 82;
constexpr int kExitButton = 1;
constexpr int kReceived = 1, kFailed = 3, kCompleted = 99;

void OpenAnimated(CZumoWindowBase* w, bool on) {
    if (w) w->SetOpen(on ? 1 : 0, 0, 1);
}

}  // namespace

// Each row starts with the quest's index in the table, not its place in the list, since quests are
// skipped on the way.
std::vector<DiaryListRow> CZumoBoardMenu::ListQuests(const DiaryTables& d, int region) {
    std::vector<DiaryListRow> out;
    GameMain* gm = FindCurrentGameMain();
    for (size_t i = 0; i < d.quests.size(); ++i) {
        const QuestEntry& q = d.quests[i];
        if (q.region != region) continue;
        if (q.boardFlag != 0 && DiaryFlag(q.boardFlag) == 0) continue;
        // A prerequisite has to have reached 99, the value of kCompleted: at 98 the quest stays
        // off the board.
        if (q.prerequisiteFlag >= 1 && DiaryFlag(q.prerequisiteFlag) <= 98) continue;
        // Listing also writes state. The failure goes in before the row is built, because the
        // row's last fields are taken from the state flag.
        if (gm && q.failureFlag > 0 && DiaryFlag(q.failureFlag) != 0) gm->SetFlag(q.stateFlag, kFailed);
        out.push_back({static_cast<int32_t>(i), q.name, 0, q.stateFlag, DiaryFlag(q.stateFlag) == 0 ? 1 : 0});
    }
    return out;
}

void CZumoBoardMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    list = ChildNamedAs<CZumoDiaryListMenu>(this, "BOARDLIST");
    contents = ChildNamedAs<CZumoQuestContents>(this, "BCONTENTS");
    title = ChildNamed(this, "TITLE");
    scrollMsg = ChildNamed(this, "SCROLLMSG");
    completeMark = ChildNamed(this, "COMPLETEMARK");
    failureMark = ChildNamed(this, "FAILUREMARK");
    GameMain* gm = FindCurrentGameMain();
    const DiaryTables* d = CurrentDiaryTables();
    // The rows live in a member, not a local, so the pointer handed to SetRows outlasts this call.
    rows = d && gm ? ListQuests(*d, gm->boardRegion) : std::vector<DiaryListRow>{};
    if (list) list->SetRows(rows.data(), static_cast<int>(rows.size()));
}

void CZumoBoardMenu::Destroy(int deep) {
    list = nullptr;
    contents = nullptr;
    title = scrollMsg = completeMark = failureMark = nullptr;
    // The board's region lasts as long as its menu.
    if (GameMain* gm = FindCurrentGameMain()) gm->boardRegion = 0;
    CZumoWindowBase::Destroy(deep);
}

void CZumoBoardMenu::ShowQuest(int i) {
    // Stored before the range check, so that a key without a quest is remembered too and Update
    // does not clear the view again every frame.
    shown = i;
    const DiaryTables* d = CurrentDiaryTables();
    const QuestEntry* q =
        d && i >= 0 && i < static_cast<int>(d->quests.size()) ? &d->quests[static_cast<size_t>(i)] : nullptr;
    if (!q) {
        OpenAnimated(completeMark, false);
        OpenAnimated(failureMark, false);
        OpenAnimated(scrollMsg, false);
        if (title) title->SetText("");
        if (contents) contents->BuildLines(-1, d);
        return;
    }
    GameMain* gm = FindCurrentGameMain();
    // Only state 0 gets in here, and the flag is set at once, so a second look adds no second
    // marker. A zero first value or a failed map conversion leaves the marker out, but the quest
    // still counts as received.
    if (gm && DiaryFlag(q->stateFlag) == 0) {
        gm->SetFlag(q->stateFlag, kReceived);
        float mx = 0, my = 0;
        if (q->values11[0] != 0 && WorldToMinimap(q->floats[0], q->floats[1], &mx, &my, 1))
            AutoMap::AddMarker(q->values11[0], q->values11[1], q->values11[2], static_cast<int>(mx),
                               static_cast<int>(my), q->floats[2], q->floats[3], q->value18, 1);
    }
    if (title) title->SetText(q->title ? q->title : "");
    if (contents) contents->BuildLines(i, d);
    const int state = DiaryFlag(q->stateFlag);
    OpenAnimated(completeMark, state == kCompleted);
    // Completion wins over failure, so the two marks are not opened together.
    OpenAnimated(failureMark,
                 state != kCompleted && (state == kFailed || (q->failureFlag > 0 && DiaryFlag(q->failureFlag) != 0)));
    // lineCount has to be read after BuildLines, which lays out the texts of this quest.
    OpenAnimated(scrollMsg, contents && contents->lineCount > 10);
}

CZumoWindowBase* CZumoBoardMenu::HitTest(int key, int gesture, int phase, int value) {
    return pending.Test(this, key, gesture, phase, value);
}

int CZumoBoardMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                           int ignored) {
    if (updated) return 0;
    const int key = list ? list->GetCurrentKey() : -1;
    if (key != shown) ShowQuest(key);
    // The cancel button is turned into a hit on the exit button, so pad and pointer share the
    // closing code below. In pointer mode it works without CanInput.
    if ((MenuPointerMode() || CanInput()) && MenuPressed(kBtnCancel)) pending.Set(kExitButton, 3, nullptr);
    if (pending.id == kExitButton) {
        CZumoWindowBase* b = ChildNamed(this, "EXITBTN");
        if (b && b->CanInput()) b->SetFocus(1, 0);
        if (pending.event == 3) {
            MenuPlaySE(1);
            RequestClose();
        }
    }
    // A hit lasts for one update; left in place it would request closing again in the next.
    pending.Clear();
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    TickChildTimers(1);
    return 0;
}

void CZumoBoardMenu::SetOpen(int on, int instant, int deep) {
    CZumoWindowBase::SetOpen(on, instant, deep);
    // Runs after the base call, so the marks and the scroll hint end up matching the shown quest
    // whatever opening the window did to them.
    if (on) ShowQuest(shown);
}

bool IsBoardMenuClass(int classId) { return classId == kBoardMenuClass; }

CZumoWindowBase* NewBoardMenuWindow(int classId) {
    return classId == kBoardMenuClass ? NewMenuWindow<CZumoBoardMenu>() : nullptr;
}
