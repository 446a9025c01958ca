// The diary top menu, the tab control, and the story and quest books.
#include "menu/diarymenu.h"

#include <algorithm>
#include <cstring>

#include "app/game.h"
#include "app/padstate.h"
#include "field/gamemain.h"
#include "menu/diarytables.h"
#include "menu/menugame.h"

namespace {

// Lookups by name can leave a page or mark null, so a null window is skipped here and callers need
// no test of their own.
void DiaryOpenAnimated(CZumoWindowBase* w, bool on) {
    if (w) w->SetOpen(on ? 1 : 0, 0, 1);
}

void DiarySetText(CZumoWindowBase* w, const char* text) {
    if (w) w->SetText(text ? text : "");
}

// Game text (code page 936): "▼" and a region of the world; 7 "▼others".
const char* const kRegionHeadings[7] = {
    "\xa8\x8b\xb6\xab\xd4\xad", "\xa8\x8b\xba\xfe\xc5\xcf", "\xa8\x8b\xb9\xc5\xc1\xd6", "\xa8\x8b\xc9\xbd\xd4\xc0",
    "\xa8\x8b\xc9\xb0\xba\xa3", "\xa8\x8b\xcd\xf5\xb6\xbc", "\xa8\x8b\xc6\xe4\xcb\xfc",
};

// The order matters: SelectPage finds a page by its tab key's distance from kDiaryStoryTab, so a
// name's place here must match its tab key.
constexpr const char* kPageNames[6] = {"STORY", "QUEST", "MONSTER", "MATERIAL", "MANUAL", "RECORD"};

GameMain* DiaryField() { return FindCurrentGameMain(); }

}  // namespace

// The menu game's tables win over the running game's. The pointer leads into the game object, so
// the caller doesn't own it, and it is null when there is no game.
const DiaryTables* CurrentDiaryTables() {
    CGame* g = MenuGame() ? MenuGame() : CurrentGame();
    return g ? &g->diary : nullptr;
}

// Regions 1 to 6 map to entries 0 to 5; any other number, such as 0 or 9, takes entry 6, the
// "others" heading.
const char* QuestRegionHeading(int region) {
    return kRegionHeadings[region >= 1 && region <= 6 ? region - 1 : 6];
}

// ---------------------------------------------------------------- tab control

void CZumoTab::BindChildren() {
    CZumoWindowBase::BindChildren();
    // tabs, keys and enabled run in parallel: one index means the same tab in all three, so they
    // are cleared and filled together.
    tabs.clear();
    keys.clear();
    enabled.clear();
    for (int i = 0; i < childCount; ++i)
        if (CZumoWindowBase* c = children[i]; c && c->info.elementId > 0) {
            tabs.push_back(c);
            keys.push_back(c->info.elementId);
            enabled.push_back(1);
        }
    current = 0;
    Reopen();
}

// Runs the layout in SetOpen again after the set of enabled tabs changed. A closed control is left
// alone and gets its layout when it opens.
void CZumoTab::Reopen() {
    if (IsOpen()) SetOpen(1, 0, 1);
}

void CZumoTab::SetOpen(int on, int instant, int deep) {
    // The base call comes first because it works on the children too; the disabled tabs and the L
    // and R buttons are then corrected on top of it.
    CZumoWindowBase::SetOpen(on, instant, deep);
    std::vector<CZumoWindowBase*> counted;
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (!enabled[i]) {
            if (!showDisabled) {
                tabs[i]->SetOpen(0, 1, 1);
                continue;
            }
            // With showDisabled set, a disabled tab keeps its place in the row and is only
            // deselected; without it the tab is closed and takes no place.
            tabs[i]->SetSelected(0, 1, 1);
        }
        counted.push_back(tabs[i]);
    }
    const int n = static_cast<int>(counted.size());
    // Tabs are packed to the right, 82 units apart. With six of them the first lands at 500 - 492
    // = 8 and the last at 418; LBTN then goes to 492 - 492 = 0, 8 units left of the first tab.
    for (int k = 0; k < n; ++k) counted[static_cast<size_t>(k)]->info.x = static_cast<float>(500 - 82 * (n - k));
    if (n > 1) {
        if (CZumoWindowBase* l = ChildNamed(this, "LBTN")) l->info.x = static_cast<float>(492 - 82 * n);
    } else {
        // With one tab or none there is nothing to switch to, so both step buttons are closed at
        // once.
        for (const char* b : {"LBTN", "RBTN"})
            if (CZumoWindowBase* w = ChildNamed(this, b)) w->SetOpen(0, 1, 1);
    }
}

int CZumoTab::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                     int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    // Focus is given again on every full update, so it follows current however that was changed:
    // by a hit, a step or a call from the page menu.
    if (current >= 0 && current < static_cast<int>(tabs.size())) tabs[static_cast<size_t>(current)]->SetFocus(1, 0);
    return 0;
}

CZumoWindowBase* CZumoTab::HitTest(int key, int gesture, int phase, int value) {
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    if (hit && IsOpen() && MenuHitFollowsConvention(key, value)) {
        // The selection changes during the hit test itself, and the top menu notices the new key
        // in its next update. A hit on an element that is not an enabled tab matches no key, so
        // neither the selection nor the sound is triggered.
        const int before = GetCurrentKey();
        SelectByKey(hit->info.elementId);
        if (GetCurrentKey() != before) MenuPlaySE(2);
    }
    return hit;
}

// Returns the index of the tab, or the number of tabs when the key is unknown or its tab disabled;
// current then stays as it was.
int CZumoTab::SelectByKey(int key) {
    const int n = static_cast<int>(tabs.size());
    for (int i = 0; i < n; ++i)
        if (keys[static_cast<size_t>(i)] == key && enabled[static_cast<size_t>(i)]) {
            current = i;
            return i;
        }
    return n;
}

void CZumoTab::Step(int direction) {
    const int n = static_cast<int>(tabs.size());
    if (n == 0) return;
    const int start = current;
    int i = start;
    do {
        // Adding n keeps a backward step from going negative: from tab 0 of 6, (0 - 1 + 6) % 6 is
        // 5. Disabled tabs are passed over, and coming back to the start ends the loop when no
        // other tab is enabled.
        i = (i + direction + n) % n;
    } while (i != start && !enabled[static_cast<size_t>(i)]);
    if (i != current) {
        current = i;
        MenuPlaySE(2);
    }
}

void CZumoTab::Next() { Step(1); }
void CZumoTab::Prev() { Step(-1); }

void CZumoTab::SetTabEnabled(int key, int on) {
    for (size_t i = 0; i < tabs.size(); ++i)
        if (keys[i] == key) {
            enabled[i] = on;
            tabs[i]->SetSelected(on, 0, 1);
            Reopen();
            return;
        }
}

// Returns 0 when there is no current tab. Tabs are bound only with element ids above 0, so 0 can't
// be mistaken for one.
int CZumoTab::GetCurrentKey() const {
    return current >= 0 && current < static_cast<int>(keys.size()) ? keys[static_cast<size_t>(current)] : 0;
}

// ---------------------------------------------------------------- diary top

void CZumoDiaryTopMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    tab = ChildNamedAs<CZumoTab>(this, "TAB");
    for (int i = 0; i < 6; ++i) pages[i] = ChildNamed(this, kPageNames[i]);
    // Disabled books keep their tab visible, so the row of tabs doesn't shift when a book is
    // empty.
    if (tab) tab->SetShowDisabled(1);
}

void CZumoDiaryTopMenu::Setup() {
    for (int i = 0; i < childCount; ++i)
        if (children[i]) children[i]->Setup();
    GameMain* gm = DiaryField();
    // A negative remembered tab becomes 0 here, which keeps it out of SelectPage's special
    // handling of negative keys.
    const int key = gm ? std::max(gm->diaryLastTab, 0) : 0;
    SelectPage(key, key == kDiaryStoryTab && gm ? gm->diaryLastStory : -1);
    if (!tab) return;
    auto* quest = dynamic_cast<CZumoQuestMenu*>(pages[1]);
    auto* monster = dynamic_cast<CZumoMonsterMenu*>(pages[2]);
    auto* material = dynamic_cast<CZumoMaterialMenu*>(pages[3]);
    // A page that is absent or of another class counts as empty. Only these three books can lose
    // their tab here; the story, manual and record tabs are left as they are.
    if (!quest || quest->RowCount() == 0) tab->SetTabEnabled(kDiaryQuestTab, 0);
    if (!monster || monster->RowCount() == 0) tab->SetTabEnabled(kDiaryMonsterTab, 0);
    if (!material || material->RowCount() == 0) tab->SetTabEnabled(kDiaryMaterialTab, 0);
}

// Key -1 asks for the story tab with its default story. Other negative keys open the story page
// without touching the tab control, and a key that fits no case leaves the pages closed.
void CZumoDiaryTopMenu::SelectPage(int key, int story) {
    if (key == -1) key = kDiaryStoryTab, story = -1;
    if (story < -1) story = -1;
    // All pages are told to close first, so that only the one chosen below is opened again.
    for (CZumoWindowBase* p : pages)
        if (p) p->SetOpen(0, 0, 1);
    if (key < 0) {
        DiaryOpenAnimated(pages[0], true);
        return;
    }
    if (tab) tab->SelectByKey(key);
    switch (key) {
    case kDiaryStoryTab:
        // The story is chosen before the page opens because CZumoStoryMenu::SetOpen selects its
        // current story again. That second selection fills the pane if it refused to build while
        // closing.
        if (auto* s = dynamic_cast<CZumoStoryMenu*>(pages[0])) s->SelectStory(story);
        DiaryOpenAnimated(pages[0], true);
        break;
    case kDiaryQuestTab:
        DiaryOpenAnimated(pages[1], true);
        if (auto* q = dynamic_cast<CZumoQuestMenu*>(pages[1])) q->SelectQuest(q->current);
        break;
    case kDiaryMonsterTab:
    case kDiaryMaterialTab:
    case kDiaryManualTab:
    // Works only while the tab keys are consecutive and in the order of kPageNames.
    case kDiaryRecordTab: DiaryOpenAnimated(pages[key - kDiaryStoryTab], true); break;
    default: break;
    }
}

CZumoWindowBase* CZumoDiaryTopMenu::HitTest(int key, int gesture, int phase, int value) {
    // The hit is only recorded here; Update acts on it once the children have been updated.
    return pending.Test(this, key, gesture, phase, value);
}

int CZumoDiaryTopMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                              int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    if (MenuPointerMode()) {
        // Cancel is turned into event 3 on element 1, so it leaves through the same HandleExit
        // path as a hit on the exit button, and it replaces a hit already recorded this frame.
        if (MenuPressed(kBtnCancel)) pending.Set(1, 3, nullptr);
    } else if (CanInput()) {
        // Buttons 5 and 4 step through the tabs only outside pointer mode, and cancel comes first
        // when pressed together with them.
        if (MenuPressed(kBtnCancel)) pending.Set(1, 3, nullptr);
        else if (tab && MenuPressed(5)) tab->Next();
        else if (tab && MenuPressed(4)) tab->Prev();
    }
    const int key = tab ? tab->GetCurrentKey() : 0;
    // Pages follow the tab by comparing keys, so a change made by pointer, button or call is
    // handled in this one place. The new tab is also remembered in the field for the next time the
    // diary opens.
    if (key != shownKey) {
        shownKey = key;
        GameMain* gm = DiaryField();
        if (gm) gm->diaryLastTab = key;
        SelectPage(key, key == kDiaryStoryTab && gm ? gm->diaryLastStory : -1);
    }
    if (pending.id == 1) HandleExit(pending.event);
    // Cleared after use so that one hit acts once. The early returns above skip this and leave the
    // hit pending.
    pending.Clear();
    TickChildTimers(1);
    return 0;
}

void CZumoDiaryTopMenu::HandleExit(int event) {
    CZumoWindowBase* b = ChildNamed(this, "EXITBTN");
    if (b && b->CanInput()) b->SetFocus(1, 0);
    // Other events only move the focus to the button; event 3 plays the sound and asks for the
    // close.
    if (event == 3) {
        MenuPlaySE(1);
        RequestClose();
    }
}

// ---------------------------------------------------------------- story book

std::vector<CZumoStoryMenu::Entry> CZumoStoryMenu::BuildIndex(const DiaryTables& d) {
    // Sort key of a flag value: locked (0) after every unlocked value.
    auto order = [](int32_t v) { return v == 0 ? INT64_MAX : static_cast<int64_t>(v); };
    std::vector<Entry> out;
    std::vector<int64_t> firstValue;
    for (const StoryEntry& s : d.stories) {
        // The entry keeps pointers to the story and its messages, so the tables must outlive the
        // index.
        Entry e{&s, {}, 0};
        std::vector<std::pair<int64_t, const StoryMessage*>> m;
        for (const StoryMessage& msg : s.messages) m.push_back({order(DiaryFlag(msg.unlockFlag)), &msg});
        // The flag's value serves as the order of unlocking: values 5, 0 and 2 give the messages
        // in the order 2, 5, locked. The stable sort keeps table order between equal values.
        std::stable_sort(m.begin(), m.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& p : m) e.messages.push_back(p.second);
        // Whether a story is listed depends on the first message in table order, not on the one
        // sorted to the front.
        e.listed = !s.messages.empty() && DiaryFlag(s.messages.front().unlockFlag) > 0;
        firstValue.push_back(m.empty() ? INT64_MAX : m.front().first);
        out.push_back(std::move(e));
    }
    // Positions are sorted instead of the entries, so firstValue can still be looked up by the
    // original place. First values 7, locked and 3 give the order 2, 0, 1.
    std::vector<size_t> idx(out.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return firstValue[a] < firstValue[b]; });
    std::vector<Entry> sorted;
    for (size_t i : idx) sorted.push_back(std::move(out[i]));
    return sorted;
}

CZumoStoryMenu::CZumoStoryMenu() {
    // The order and the listed marks come from the flags as they stand at construction; the
    // methods below only read them.
    if (const DiaryTables* d = CurrentDiaryTables()) index = BuildIndex(*d);
}

void CZumoStoryMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    list = ChildNamedAs<CZumoDiaryListMenu>(this, "STORYLIST");
    contents = ChildNamedAs<CZumoStoryContents>(this, "SCONTENTS");
    title = ChildNamed(this, "TITLE");
    scrollMsg = ChildNamed(this, "SCROLLMSG");
    std::vector<DiaryListRow> rows;
    for (size_t i = 0; i < index.size(); ++i)
        if (index[i].listed) rows.push_back({static_cast<int32_t>(i), index[i].story->name, 0, 0, 0});
    if (list) list->SetRows(rows.data(), static_cast<int>(rows.size()));
    GameMain* gm = DiaryField();
    SelectStory(gm ? gm->diaryLastStory : -1);
    // Moves the cursor to the story just selected; otherwise the next Update would see another key
    // in the list and select that one.
    if (list) list->SelectByKey(current, 1);
}

void CZumoStoryMenu::SelectStory(int i) {
    const int rowCount = list ? list->GetRowCount() : 0;
    // A negative index means the last listed story, which the sort makes the one begun latest;
    // with no rows it becomes 0.
    if (i < 0) i = rowCount > 0 ? list->rows[static_cast<size_t>(rowCount - 1)].key : 0;
    current = i;
    if (GameMain* gm = DiaryField()) gm->diaryLastStory = i;
    const Entry* e = i >= 0 && i < static_cast<int>(index.size()) ? &index[static_cast<size_t>(i)] : nullptr;
    // A story not reached yet shows nothing of itself.
    if (e && !e->listed) e = nullptr;
    DiarySetText(title, e ? e->story->title : "");
    if (contents) {
        contents->BuildLines(i, e);
        const float lowest = contents->LowestPosition();
        // Has to follow BuildLines, which puts the position back to 0.
        contents->position = lowest;
        contents->speed = 0;
    }
    DiaryOpenAnimated(scrollMsg, e && e->story->messages.size() > 10);
}

int CZumoStoryMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                           int ignored) {
    if (updated) return 0;
    if (list) {
        const int key = list->GetCurrentKey();
        const int rowCount = list->GetRowCount();
        // Resolves a missing key just as SelectStory does. Comparing the raw -1 with current would
        // never match and would rebuild the pane every frame.
        const int target = key >= 0 ? key : rowCount > 0 ? list->rows[static_cast<size_t>(rowCount - 1)].key : 0;
        if (target != current) SelectStory(key);
    }
    return CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
}

void CZumoStoryMenu::SetOpen(int on, int instant, int deep) {
    CZumoWindowBase::SetOpen(on, instant, deep);
    // The pane doesn't build while it is closed and closing, so the text is built again when the
    // page opens.
    if (on) SelectStory(current);
}

void CZumoStoryContents::BuildLines(int entryIndex, const CZumoStoryMenu::Entry* e) {
    int n = 0;
    // Stopping at the first locked message is enough because BuildIndex sorted the locked ones to
    // the end.
    if (e)
        while (n < static_cast<int>(e->messages.size()) && DiaryFlag(e->messages[static_cast<size_t>(n)]->unlockFlag) > 0)
            ++n;
    // The pane gets at least 10 lines: 3 unlocked messages leave 7 blank ones below them.
    const bool built = CZumoDiaryContents::BuildLines("STORYCONTENTSMODEL", std::max(n, 10), [&](int line) {
        return line < n ? e->messages[static_cast<size_t>(line)]->text : "";
    });
    if (built) current = entryIndex;
}

// ---------------------------------------------------------------- quest book

void CZumoQuestMenu::Destroy(int deep) {
    // Only marks still held: a tree destruction deletes the children first.
    for (int i = 0; i < childCount; ++i)
        if (CZumoWindowBase* c = children[i]; c && (c == failureMark || c == completeMark || c == scrollMsg))
            c->SetOpen(0, 1, 1);
    // The bound pointers are dropped before the base destroys the children, so none is left
    // pointing at a deleted window.
    failureMark = completeMark = scrollMsg = title = nullptr;
    list = nullptr;
    contents = nullptr;
    CZumoWindowBase::Destroy(deep);
}

void CZumoQuestMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    list = ChildNamedAs<CZumoDiaryListMenu>(this, "QUESTLIST");
    contents = ChildNamedAs<CZumoQuestContents>(this, "QCONTENTS");
    title = ChildNamed(this, "TITLE");
    scrollMsg = ChildNamed(this, "SCROLLMSG");
    completeMark = ChildNamed(this, "COMPLETEMARK");
    failureMark = ChildNamed(this, "FAILUREMARK");
    // Cleared because binding appends to a member; a second binding would otherwise list each
    // quest twice.
    rows.clear();
    GameMain* gm = DiaryField();
    if (const DiaryTables* d = CurrentDiaryTables()) {
        int previousRegion = -1;
        for (size_t q = 0; q < d->quests.size(); ++q) {
            const QuestEntry& e = d->quests[q];
            if (DiaryFlag(e.stateFlag) == 0) continue;
            // A heading is added whenever the region differs from that of the last listed quest:
            // regions 1, 1, 2 give a heading, two rows, a heading and a row. Quests of one region
            // must therefore be adjacent in the table, or their heading repeats.
            if (e.region != previousRegion) rows.push_back({0, QuestRegionHeading(e.region), 1, 0, 0});
            previousRegion = e.region;
            rows.push_back({static_cast<int32_t>(q), e.name, 0, e.stateFlag, 0});
            // Binding also writes game state: a received quest whose failure flag is set gets
            // state 3, failed. The row holds the number of the state flag, not its value.
            if (gm && e.failureFlag > 0 && DiaryFlag(e.failureFlag) != 0) gm->SetFlag(e.stateFlag, 3);
        }
    }
    if (list) list->SetRows(rows.data(), static_cast<int>(rows.size()));
    SelectQuest(0);
}

void CZumoQuestMenu::SelectQuest(int i) {
    if (i < 0) i = 0;
    current = i;
    const DiaryTables* d = CurrentDiaryTables();
    const QuestEntry* q = d && i < static_cast<int>(d->quests.size()) ? &d->quests[static_cast<size_t>(i)] : nullptr;
    // A quest not received shows nothing of itself.
    if (q && DiaryFlag(q->stateFlag) == 0) q = nullptr;
    DiarySetText(title, q ? q->title : "");
    // A quest that is not shown is passed as -1, which makes the contents build blank lines.
    if (contents) contents->BuildLines(q ? i : -1, d);
    const int state = q ? DiaryFlag(q->stateFlag) : 0;
    if (state == 99) {
        DiaryOpenAnimated(completeMark, true);
        if (failureMark) failureMark->SetOpen(0, 1, 1);
    } else {
        DiaryOpenAnimated(completeMark, false);
        // Either state 3 or the quest's own failure flag shows the mark; a failureFlag of 0 means
        // the quest has none.
        DiaryOpenAnimated(failureMark, q && (state == 3 || (q->failureFlag != 0 && DiaryFlag(q->failureFlag) != 0)));
    }
    // Reads the lineCount that BuildLines has just set, so it has to stay after it.
    DiaryOpenAnimated(scrollMsg, contents && contents->lineCount > 10);
}

int CZumoQuestMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                           int ignored) {
    if (updated) return 0;
    if (list) {
        const int key = list->GetCurrentKey();
        // The key is raised to 0 as in SelectQuest; otherwise a list without a current key would
        // rebuild the contents every frame.
        if (std::max(key, 0) != current) SelectQuest(key);
    }
    return CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
}

void CZumoQuestMenu::SetOpen(int on, int instant, int deep) {
    CZumoWindowBase::SetOpen(on, instant, deep);
    if (on) SelectQuest(current);
}

void CZumoQuestContents::BuildLines(int i, const DiaryTables* d) {
    const QuestEntry* q = d && i >= 0 && i < static_cast<int>(d->quests.size()) ? &d->quests[static_cast<size_t>(i)]
                                                                                 : nullptr;
    if (!q) {
        // Without a quest the pane holds ten blank lines and no QUESTADDITEM block, so client,
        // reward and separators are gone too.
        if (CZumoDiaryContents::BuildLines("QUESTCONTENTSMODEL", 10, [](int) { return ""; })) current = -1;
        return;
    }
    const int b = q->briefCount;
    std::vector<const char*> progress;
    GameMain* gm = FindCurrentGameMain();
    // While the field has a boardRegion set, the progress messages are left out and only the brief
    // is shown.
    if (!gm || gm->boardRegion == 0)
        for (const QuestMessage& m : q->messages)
            if (DiaryFlag(m.unlockFlag) > 0) progress.push_back(m.text);
    const int m = static_cast<int>(progress.size());
    const int lines = std::max(b + m + 4, 10);
    // Taken before ClearLines destroys the children; it decides whether the new lines open at once
    // or animated.
    const int before = childCount;
    if (!ClearLines()) return;
    for (const Made& e : AddTemplate("QUESTADDITEM", 0, before > 0)) {
        if (std::strcmp(e.name, "CLIENTNAME") == 0) e.window->SetText(q->client);
        else if (std::strcmp(e.name, "REWARDTEXT") == 0) e.window->SetText(q->reward);
        else if (std::strcmp(e.name, "SEPARATOR1") == 0) e.window->info.y += kLinePitch * 2;
        else if (std::strcmp(e.name, "SEPARATOR2") == 0) e.window->info.y += kLinePitch * static_cast<float>(b + 3);
    }
    for (int line = 0; line < lines; ++line) {
        const char* text = "";
        // briefCount must not exceed the entries in brief, since the index is not checked against
        // its size.
        if (line >= 3 && line < b + 3) text = q->brief[static_cast<size_t>(line - 3)];
        else if (line >= b + 4 && line < b + m + 4) text = progress[static_cast<size_t>(line - b - 4)];
        for (const Made& e : AddTemplate("QUESTCONTENTSMODEL", line, before > 0))
            if (e.kind == 6) e.window->SetText(text ? text : "");
    }
    // This build bypasses the base BuildLines, so it must leave the same state itself: the line
    // count set and the scrolling at rest at 0.
    lineCount = lines;
    position = speed = 0;
    current = i;
}
