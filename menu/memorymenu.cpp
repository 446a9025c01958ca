// The memory menu, its thumbnail walls and the collection percentage.
#include "menu/memorymenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/atode.h"
#include "app/game.h"
#include "app/global.h"
#include "app/padstate.h"
#include "core/math_view.h"
#include "field/deferredtask.h"
#include "field/fieldframe.h"
#include "field/gamemain.h"
#include "field/playrecords.h"
#include "field/ui/asciitext.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "menu/diarymenu.h"
#include "menu/diarytables.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"
#include "model/draw.h"
#include "model/obj.h"
#include "model/wholemodel.h"

namespace {

// IsMemoryMenuClass tests for the range from the first to the last of these, so they have to stay
// consecutive.
constexpr int kMemoryMenuClass = 83, kContentsClass = 84, kRatioClass = 85;
constexpr int kExitButton = 1;
constexpr int kFlagMemoryStart = 521, kFlagMemoryStart2 = 522, kFlagBossTab = 548;
// Both are the first of a run of flags: scene picture n reads 1301 + n, and boss picture i takes
// its best time from 4951 + i.
constexpr int kFlagSceneThumbs = 1301, kFlagBestTimes = 4951;
constexpr int kFlagChallenge = 4973, kFlagNewRecords = 4974, kFlagMenuSeen = 4988;
// Side of a picture in the texture, and the height on the wall to which the selected picture is
// brought.
constexpr float kThumbSize = 168.0f, kThumbPlace = 190.0f;
constexpr int kNoTime = 1800000;

// Game text (code page 936): "not obtained" after a colour mark, and the
// two questions.
constexpr const char* kLocked = "#944c\xce\xb4\xbb\xf1\xb5\xc3\xbc\xc7\xd2\xe4\xa1\xa3";
constexpr const char* kAskChallenge = "\xd2\xaa\xcc\xf4\xd5\xbd\xa1\xba%s\xa1\xbb\xc2\xf0\xa3\xbf";
constexpr const char* kAskRecall =
    "\xd2\xaa\xbb\xd8\xcf\xeb\xd2\xbb\xcf\xc2\n\xbc\xc7\xd2\xe4\xa1\xba%s\xa1\xbb\xc2\xf0\xa3\xbf";

// Items a challenge starts with (three each) and those it takes away.
constexpr int kChallengeItems[] = {670, 671, 672, 678, 679};
constexpr int kChallengeRemoved[] = {673, 674, 675, 681, 725, 726, 727, 728, 729, 730, 731, 732};

int32_t Flag(int n) { return DiaryFlag(n); }

const std::vector<MemoryEntry>* Entries() {
    const DiaryTables* d = CurrentDiaryTables();
    return d ? &d->memories : nullptr;
}

// Null for an index outside the table, which covers the key -1 of a locked row, so callers can
// pass a row key unchecked.
const MemoryEntry* EntryAt(int i) {
    const std::vector<MemoryEntry>* e = Entries();
    return e && i >= 0 && i < static_cast<int>(e->size()) ? &(*e)[static_cast<size_t>(i)] : nullptr;
}

// The background model read through the file layer and built for drawing;
// null when the file is missing or unreadable.
CObj* LoadBackModel() {
    CGame* game = MenuGame() ? MenuGame() : CurrentGame();
    // The kernel is needed as well as the game; without either the menu runs with no background.
    if (!game || !game->global || !TexMgr().Kernel()) return nullptr;
    return LoadWholeModel(game->global->MakeRootPath("system/memory.it3"), "memback");
}

}  // namespace

void PrepareBossChallengeItems() {
    GameMain* gm = FindCurrentGameMain();
    if (!gm) return;
    // Counts are set outright, not added to, so whatever the player held of these items is
    // replaced. Decide calls this after BuildSaveData for that reason.
    for (int id : kChallengeItems) gm->inventory.counts[id] = 3;
    for (int id : kChallengeRemoved) gm->inventory.counts[id] = 0;
}

// ---------------------------------------------------------------- walls

void CZumoMemoryContents::BindChildren() {
    CZumoWindowBase::BindChildren();
    // Emptied first so that binding twice does not list a child twice. The list holds the frames
    // around the pictures, in child order, and that position is the picture number used for flags,
    // texture cells and ThumbnailIndex.
    thumbs.clear();
    for (int i = 0; i < childCount; ++i)
        if (CZumoWindowBase* c = children[i]; c && c->FindChildByName("THUMB", 0)) thumbs.push_back(c);
}

// Call this once per wall: on the boss page each call moves a picture's texture one slot further
// in the layout's list.
void CZumoMemoryContents::SetUpThumbnails(int pageFlag) {
    page = pageFlag;
    const MenuLayout* layout = DiaryLayout();
    for (size_t i = 0; i < thumbs.size(); ++i) {
        CZumoWindowBase* t = thumbs[i]->FindChildByName("THUMB", 0);
        if (!t) continue;
        const int n = static_cast<int>(i);
        MenuCreateInfo& in = t->info;
        // Boss pictures always show; a scene picture needs its own flag.
        const bool shown = page == 1 || Flag(kFlagSceneThumbs + n) != 0;
        if (shown) {
            // The texture has six pictures to a row: number 8 is column 2, row 1, so its cell
            // starts at 336.5, 168.5. The half texel inside the edge keeps filtering from picking
            // up the neighbouring picture.
            in.srcLeft = kThumbSize * static_cast<float>(n % 6) + 0.5f;
            in.srcTop = kThumbSize * static_cast<float>(n / 6) + 0.5f;
            in.srcRight = in.srcLeft + in.width - 1.0f;
            in.srcBottom = in.srcTop + in.height - 1.0f;
        } else {
            // A locked picture gets an empty source rectangle and a colour with zero alpha, so its
            // frame stays on the wall without an image.
            in.srcLeft = in.srcTop = 0.5f;
            in.srcRight = in.srcBottom = -0.5f;
            t->color = 0x00FFFFFFu;
        }
        if (page == 1 && layout) {
            // The boss pictures follow the scene pictures in the layout's textures.
            const std::vector<int32_t>& slots = layout->textureSlots;
            // Finds the slot the picture uses now and takes the one after it. A texture that is
            // not in the list, or is the last one, is left as it is.
            const auto at = std::find(slots.begin(), slots.end(), t->texture);
            if (at != slots.end() && at + 1 != slots.end()) t->SetTexture(*(at + 1));
        }
    }
}

// Gives 0 for a number outside the wall, including the -1 that ThumbnailIndex returns for an
// unknown entry.
float CZumoMemoryContents::ThumbnailY(int i) const {
    return i >= 0 && i < static_cast<int>(thumbs.size()) ? thumbs[static_cast<size_t>(i)]->info.y : 0.0f;
}

void CZumoMemoryContents::Draw(MenuCanvas& canvas) {
    // Read before the base Draw, so nothing that call does to updated or alpha decides whether the
    // times follow.
    const bool drawn = updated != 0 && alpha > 0.001f;
    CZumoWindowBase::Draw(canvas);
    if (!drawn || page != 1) return;
    // Bit i marks a new record for boss picture i, which is why the loop below ends at 32
    // pictures.
    const uint32_t bits = static_cast<uint32_t>(Flag(kFlagNewRecords));
    const CGame* game = MenuGame() ? MenuGame() : CurrentGame();
    const uint32_t counter = game ? game->stepCounter : 0;
    // The rectangles used below are in screen coordinates. The loop only skips with continue, so
    // the saved transform is always put back.
    const int token = canvas.SaveTransform();
    canvas.SetScreenTransform();
    for (size_t i = 0; i < thumbs.size() && i < 32; ++i) {
        const int32_t best = Flag(kFlagBestTimes + static_cast<int>(i));
        char text[16];
        // A boss without a stored time shows the placeholder value instead.
        FormatTimerText(text, best > 0 ? best : kNoTime, 0, 0);
        uint32_t colour = 0xFFFFFFFFu;
        if (bits & (1u << i)) {
            // A new best pulses between pale green and white every 32 frames.
            const float p = 0.5f - 0.5f * std::cos(static_cast<float>(counter % 32u) / 32.0f * 6.2831853f);
            // At counter 0 red and blue are 127, a pale green; at 16 they reach 255, which is
            // white, and by 32 they are back.
            const uint32_t rb = 127u + static_cast<uint32_t>(128.0f * p);
            colour = 0xFF000000u | (rb << 16) | 0xFF00u | rb;
        }
        // A time belongs to its picture: it fades with it at the wall's clip.
        const CZumoWindowBase* t = thumbs[i];
        if (t->alpha <= 0.001f) continue;
        int w = 0, lines = 0;
        canvas.MeasureText(text, 16, 1.25f, &w, &lines);
        // 84 is half of a picture's 168, so the time is centred under it. The width has to be
        // measured at the same 1.25 scale it is drawn with.
        const float x = t->rect[0] + 84.0f - static_cast<float>(w) / 2.0f;
        const float y = t->rect[1] + 144.0f;
        canvas.Text(static_cast<int>(x), static_cast<int>(y), text, 16, t->alpha, 1.25f, colour, 0);
    }
    canvas.RestoreTransform(token);
}

// The figure is worked out once, when the window is made, and Draw does not ask for it again.
CZumoMemoryCollectRatio::CZumoMemoryCollectRatio() : percent(PlayRecords::GetWorkRate36() / 10) {}

void CZumoMemoryCollectRatio::Draw(MenuCanvas& canvas) {
    const bool drawn = updated != 0 && alpha > 0.001f;
    const float left = rect[0], top = rect[1];
    CZumoWindowBase::Draw(canvas);
    if (!drawn) return;
    // The digits are cells of the menus' sprite sheet.
    const int sheet = canvas.MenuComTexture();
    const float tw = static_cast<float>(canvas.TextureWidth(sheet)), th = static_cast<float>(canvas.TextureHeight(sheet));
    // The source coordinates are divided by the sheet's size, so nothing is drawn while that is
    // zero.
    if (tw <= 0 || th <= 0) return;
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(percent));
    const int token = canvas.SaveTransform();
    canvas.SetScreenTransform();
    for (int i = 0; i < n; ++i) {
        const int d = digits[i] - '0';
        if (d < 0 || d > 9) continue;
        // Right-aligned: the last digit starts 188 from the left edge and each one before it 24
        // further left, so "100" sits at 140, 164 and 188. The cells are 32 wide and overlap by 8.
        const float x = left + 220.0f - 32.0f - 24.0f * static_cast<float>(n - 1 - i);
        const float y = top + 64.0f;
        // The digits lie side by side from 512: a 7 is cut from 736 to 768, in the band from 320
        // to 384.
        const float sx = 512.0f + 32.0f * static_cast<float>(d);
        canvas.SpriteQuad(sheet, x, y, x + 32.0f, y + 64.0f, sx / tw, 320.0f / th, (sx + 32.0f) / tw, 384.0f / th,
                          alpha, 0, 0xFFFFFFFFu, 0);
    }
    canvas.RestoreTransform(token);
}

// ---------------------------------------------------------------- menu

CZumoMemoryMenu::CZumoMemoryMenu() {
    GameMain* gm = FindCurrentGameMain();
    // Decide raises this flag when it starts an entry, so finding it set means the menu comes back
    // from one. The screen then fades in if that entry asks for it, and the flags are cleared so
    // that this happens once.
    if (gm && Flag(kFlagMemoryStart)) {
        const MemoryEntry* last = EntryAt(gm->memoryEntry);
        CGame* game = MenuGame() ? MenuGame() : CurrentGame();
        if (last && last->value5 != 0 && game) {
            game->screenFade.Clear();
            game->screenFade.FadeIn(1, 30);
        }
        gm->SetFlag(kFlagMemoryStart, 0);
        gm->SetFlag(kFlagMemoryStart2, 0);
    }
    // May stay null; Draw and Destroy both test for it.
    model = LoadBackModel();
    // These two nodes take their frame from the menu's own blend instead of the model's time, so
    // Update can speed them up while the wall moves.
    if (model)
        for (const char* node : {"l04:A_blend", "l05:A_blend"})
            if (CObj* n = model->FindNode(node)) n->m_frameptr = &blend;
}

void CZumoMemoryMenu::Destroy(int deep) {
    if (model) {
        // The render thread may still draw it: released through the queue.
        auto* r = static_cast<FieldModelRecord*>(AtodeTempAlloc(sizeof(FieldModelRecord), 0));
        // The record carries the model to the release task. If no record or no queue is to be had,
        // the code waits until drawing is idle and deletes the model itself.
        if (r && GlobalAtode()) {
            r->model = model;
            r->mode = 0;
            SetAtode(kTaskReleaseModel, reinterpret_cast<uintptr_t>(r), 1);
        } else {
            WaitDrawIdle();
            DeleteObj(model);
        }
        // Cleared so that a second Destroy does not release the model again.
        model = nullptr;
    }
    // The children's pointers are dropped before the base class takes the window down.
    lists[0] = lists[1] = nullptr;
    walls[0] = walls[1] = nullptr;
    message = ratio = nullptr;
    tab = nullptr;
    CZumoWindowBase::Destroy(deep);
}

void CZumoMemoryMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    lists[0] = ChildNamedAs<CZumoDiaryListMenu>(this, "MEMORYLIST");
    lists[1] = ChildNamedAs<CZumoDiaryListMenu>(this, "BOSSLIST");
    walls[0] = ChildNamedAs<CZumoMemoryContents>(this, "MCONTENTS");
    walls[1] = ChildNamedAs<CZumoMemoryContents>(this, "MCONTENTS2");
    message = ChildNamed(this, "MSG");
    ratio = ChildNamed(this, "MEMCP");
    tab = ChildNamedAs<CZumoTab>(this, "TAB");
    // The boss page stays shut until its flag is set; Setup copes with a remembered page that can
    // no longer be chosen.
    if (tab && Flag(kFlagBossTab) == 0) tab->SetTabEnabled(kBossTab, 0);
    if (walls[0]) walls[0]->SetUpThumbnails(0);
    if (walls[1]) walls[1]->SetUpThumbnails(1);
}

void CZumoMemoryMenu::Setup() {
    CZumoWindowBase::Setup();
    GameMain* gm = FindCurrentGameMain();
    // 1.
    page = gm ? (gm->memoryPage != 0 ? 1 : 0) : 0;
    if (tab) {
        tab->SetOpen(1, 0, 1);
        // Tab keys are the scene tab plus the page number, so the boss tab has to be the very next
        // key.
        tab->SelectByKey(kSceneTab + page);
        // The tab did not accept the remembered page, for instance the boss page while it is
        // disabled. The page then follows the tab, and the remembered entry goes back to 0 because
        // it belonged to the other page.
        if (tab->GetCurrentKey() != kSceneTab + page) {
            page = tab->GetCurrentKey() != kSceneTab ? 1 : 0;
            if (gm) gm->memoryEntry = 0;
        }
    }
    // 2.
    if (gm) gm->SetFlag(kFlagMenuSeen, 1);
    // 3.
    std::vector<DiaryListRow> rows[2];
    // A row's key is the entry's index in the table. A locked scene keeps its place as a blank row
    // with key -1, so row numbers match the picture numbers on the wall; bosses are listed without
    // a flag test.
    if (const std::vector<MemoryEntry>* e = Entries())
        for (size_t i = 0; i < e->size(); ++i) {
            const MemoryEntry& m = (*e)[i];
            if (m.listKind == 1)
                rows[1].push_back({static_cast<int32_t>(i), m.name, 0, 0, 0});
            else if (m.listKind == 0)
                rows[0].push_back(Flag(m.unlockFlag) != 0 ? DiaryListRow{static_cast<int32_t>(i), m.name, 0, 0, 0}
                                                          : DiaryListRow{-1, "", 0, 0, 0});
        }
    for (int p = 0; p < 2; ++p)
        if (CZumoDiaryListMenu* l = lists[p]) {
            l->SetRows(rows[p].data(), static_cast<int>(rows[p].size()));
            l->SetOpen(1, 0, 1);
            l->SetSelected(1, 0, 1);
            l->SetActive(1, 0, 1);
        }
    // 4.
    if (gm) SelectEntry(gm->memoryEntry);
    // ShowPage below runs SelectEntry again, after both walls and lists have been opened or closed
    // for the page.
    blend = 3000;
    ShowPage(kSceneTab + page);
}

void CZumoMemoryMenu::SetScriptMode(int requiredFlag) {
    // Any value from 0 up switches Decide to script mode, in which only the entry with this unlock
    // flag is accepted. The boss tab and the exit button are taken out of play as well.
    required = requiredFlag;
    if (tab) tab->SetTabEnabled(kBossTab, 0);
    if (CZumoWindowBase* b = ChildNamed(this, "EXITBTN")) b->SetSelected(0, 0, 1);
}

void CZumoMemoryMenu::ShowPage(int key) {
    page = key == kSceneTab ? 0 : 1;
    FieldTracef("memory menu", "page %s", page ? "bosses" : "scenes");
    for (int p = 0; p < 2; ++p) {
        // Both pages are gone through, so the one left behind is closed in the same pass.
        if (walls[p]) walls[p]->SetOpen(p == page ? 1 : 0, 0, 1);
        if (lists[p]) lists[p]->SetOpen(p == page ? 1 : 0, 0, 1);
    }
    if (ratio) ratio->SetOpen(page == 0 ? 1 : 0, 0, 1);
    if (message) message->SetText("");
    selectedEntry = -1;
    // Row keys are -1 or higher, so -2 matches none, and the next Update treats the row under the
    // cursor as new and fills in the message just emptied.
    lastRowKey = -2;
    GameMain* gm = FindCurrentGameMain();
    // Remembered in the field so that the menu opens on this page next time.
    if (gm) gm->memoryPage = page;
    SelectEntry(gm ? gm->memoryEntry : -1);
}

int CZumoMemoryMenu::ThumbnailIndex(int index) {
    const std::vector<MemoryEntry>* e = Entries();
    const MemoryEntry* m = EntryAt(index);
    if (!e || !m) return -1;
    // Counts the earlier entries of the same list: with list kinds 0, 1, 0, 0 the entry at index 3
    // is picture 2.
    int n = 0;
    for (int i = 0; i < index; ++i)
        if ((*e)[static_cast<size_t>(i)].listKind == m->listKind) ++n;
    return n;
}

// Moves list and wall to an entry at once, where Update would glide there.
void CZumoMemoryMenu::SelectEntry(int index) {
    CZumoDiaryListMenu* l = lists[page];
    bool listed = false;
    if (l)
        for (int r = 0; r < l->GetRowCount(); ++r)
            if (l->rows[static_cast<size_t>(r)].key == index) {
                l->ScrollTo(r, 1);
                listed = true;
                break;
            }
    // An entry of the other page (the scene last looked at, on the boss
    // page) has no picture on this wall: the list keeps its cursor, and the
    // wall shows the entry of the row under it.
    if (!listed && l) {
        const int row = l->CursorRow();
        index = row >= 0 && row < l->GetRowCount() ? l->rows[static_cast<size_t>(row)].key : -1;
    }
    // The row under the cursor is locked or there is no list: selection and wall stay as they
    // were.
    if (index < 0) return;
    selectedEntry = index;
    if (CZumoMemoryContents* w = walls[page]) {
        // A picture at 600 gives an offset of 190 - 600 = -410, which brings it to 190.
        w->offset = kThumbPlace - w->ThumbnailY(ThumbnailIndex(index));
        w->info.shiftY = w->offset;
    }
}

// Returns true when the menu is about to close. An index outside the table, a wrong entry in
// script mode and a declined question all leave it open.
bool CZumoMemoryMenu::Decide(int index) {
    const MemoryEntry* m = EntryAt(index);
    if (!m) return false;
    GameMain* gm = FindCurrentGameMain();
    if (required >= 0) {
        // In script mode the right entry closes the menu with no question and no event; a wrong
        // one only plays a sound.
        if (m->unlockFlag != required) {
            MenuPlaySE(6);
            return false;
        }
        MenuPlaySE(0);
        RequestClose();
        return true;
    }
    MenuPlaySE(0);
    SelectEntry(index);
    if (gm) gm->memoryEntry = index;
    char question[512];
    std::snprintf(question, sizeof question, page == 1 ? kAskChallenge : kAskRecall, m->name ? m->name : "");
    // Only the answer 1 goes on. The entry was remembered before the question, so it stays the
    // current one after a refusal.
    if (!gm || gm->OpenYesNo(question, nullptr, nullptr, 1, 5, 0, 0, 10, 0, 0) != 1) return false;
    // The order matters: the flag is up before BuildSaveData runs, and the challenge's items and
    // flags are changed only afterwards, so the data are built from the inventory as the player
    // had it.
    gm->SetFlag(kFlagMemoryStart, 1);
    gm->BuildSaveData(2);
    CGame* game = MenuGame() ? MenuGame() : CurrentGame();
    if (game && m->text2) game->RunEventByLabel(m->text2, nullptr);
    if (game && m->value4 != 0) game->screenFade.FadeOut(1, 10);
    if (page == 1) {
        PrepareBossChallengeItems();
        gm->SetFlag(kFlagChallenge, 0);
        // Starts the challenge with no new-record bits, which are the ones Draw of the boss wall
        // pulses.
        gm->SetFlag(kFlagNewRecords, 0);
    }
    RequestClose();
    return true;
}

CZumoWindowBase* CZumoMemoryMenu::HitTest(int key, int gesture, int phase, int value) {
    // Only notes the hit; Update acts on it in step 7 and clears it at its end.
    return pending.Test(this, key, gesture, phase, value);
}

int CZumoMemoryMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                            int ignored) {
    // Keeps the animation counters and the glide of the wall to one step even if Update is called
    // again before updated is cleared.
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    // 1.
    modelTime += 1;
    blend += 1;
    // 2.
    if (MenuPressed(kBtnCancel)) pending.Set(kExitButton, 3, nullptr);
    // Turning pages by key is for pad input; in pointer mode the tab strip is used directly.
    if (tab && !MenuPointerMode() && CanInput()) {
        if (MenuPressed(5)) tab->Next();
        else if (MenuPressed(4)) tab->Prev();
    }
    // 3.
    if (tab && tab->GetCurrentKey() != kSceneTab + page && tab->GetCurrentKey() != 0) ShowPage(tab->GetCurrentKey());
    // 4. The list's current row, read every step: its focus lapses two
    // steps after the cursor stops, the row stays.
    GameMain* gm = FindCurrentGameMain();
    // Fetched only now, because step 3 may just have changed the page.
    CZumoDiaryListMenu* l = lists[page];
    if (l && l->selectedChild) {
        const int key = l->GetCurrentKey();
        if (key != lastRowKey) {
            lastRowKey = key;
            // A locked row stores -1 here and shows the locked text, but selectedEntry keeps its
            // last real entry, so the wall does not move.
            if (gm) gm->memoryEntry = key;
            const MemoryEntry* m = EntryAt(key);
            if (message) message->SetText(m ? (m->text3 ? m->text3 : "") : kLocked);
            if (key >= 0) selectedEntry = key;
        }
    }
    // 5.
    if (CZumoMemoryContents* w = walls[page]; w && selectedEntry >= 0) {
        const float before = w->offset;
        const float target = w->ThumbnailY(ThumbnailIndex(selectedEntry));
        const float distance = std::fabs(before + target - kThumbPlace);
        // Covers a tenth of the way per step: from -410 towards a picture at 990, whose goal is
        // -800, the offset becomes -369 - 80 = -449.
        w->offset = 0.9f * before - 0.1f * (target - kThumbPlace);
        // The background runs along with the wall: those 39 units add 9.75 frames to blend, on top
        // of the usual one.
        blend += -0.25f * (w->offset - before);
        C3DKV2* k = TexMgr().Kernel();
        // A jump of more than 2000 units freezes the screen for 20, unless a freeze is already
        // running.
        if (distance > 2000.0f && k && k->freezeCount == 0) k->FreezeScreen(20);
        w->info.shiftY = w->offset;
    }
    // 6.
    if (l && l->decidedRow >= 0 && l->decidedKey >= 0) {
        const int key = l->decidedKey;
        // Reset before Decide, which may open a question, so one choice is answered once. Locked
        // rows have a negative key and do not get here.
        l->decidedRow = -1;
        Decide(key);
    }
    // 7.
    if (pending.id == kExitButton) {
        CZumoWindowBase* b = ChildNamed(this, "EXITBTN");
        // Any hit on the exit button focuses it if it takes input; only event 3 closes. The cancel
        // key enters the same path through pending.Set above.
        if (b && b->CanInput()) b->SetFocus(1, 0);
        // A script's menu closes the same way: script mode only deselects the button.
        if (pending.event == 3) {
            FieldTracef("memory menu", "closed, back to the camp");
            MenuPlaySE(1);
            RequestClose();
            if (gm) gm->OpenMenu("CAMPMENU", 0, 0, 1, 0, 0);
        }
    }
    // 8.
    TickChildTimers(1);
    // A hit lasts for one Update, so it is cleared only after every step has had its chance to
    // read it.
    pending.Clear();
    return 0;
}

void CZumoMemoryMenu::Draw(MenuCanvas& canvas) {
    // A closed or invisible window skips the base Draw, so updated is cleared here.
    if (!IsOpen() || alpha < 0.01f) {
        updated = 0;
        return;
    }
    C3DKV2* k = TexMgr().Kernel();
    if (model && k) {
        const int token = canvas.SaveTransform();
        Matrix4 view, projection;
        // The angle is a tenth of a degree and the eye about 2078 units away, so only some 3.6
        // units are in view and the model appears almost without perspective.
        MatrixPerspectiveFov(projection, 0.001745f, 1.76471f, 10, 5000);
        MatrixLookAt(view, Vector4(0, -2073.92f, 0), Vector4(0, 4, 0), Vector4(0, 1, 0), 0);
        // The background's brightness and alpha follow openCount: 0 gives 0, 5 gives 1, 8 gives
        // 0.4 and 10 gives 0 again.
        const float f = (5.0f - std::fabs(5.0f - static_cast<float>(openCount))) / 5.0f;
        const Vector4 colour(f, f, f, f);
        const Matrix4 identity = Matrix4().Identity();
        // Fog is a setting shared with other drawing, so it is saved, turned off for this model
        // and put back afterwards.
        const int32_t fog = k->settings.fogEnabled;
        k->settings.fogEnabled = 0;
        // Emptied before and after, so the three passes draw this model's parts alone and leave
        // nothing queued for whatever is drawn next.
        ResetModelDrawQueue();
        model->Animate(&identity, &view, nullptr, modelTime);
        model->Draw(nullptr, view, projection, nullptr, 0xFFFFFFFFu, &colour, nullptr, 0, 0, nullptr);
        for (int group = 0; group < 3; ++group) DrawQueuedModels(view, projection, nullptr, group);
        ResetModelDrawQueue();
        k->settings.fogEnabled = fog;
        canvas.RestoreTransform(token);
    }
    // The windows come after the model, so they lie on top of it.
    CZumoWindowBase::Draw(canvas);
}

bool IsMemoryMenuClass(int classId) { return classId >= kMemoryMenuClass && classId <= kRatioClass; }

// Ids outside the three give null, in step with the range test above.
CZumoWindowBase* NewMemoryMenuWindow(int classId) {
    switch (classId) {
    case kMemoryMenuClass: return NewMenuWindow<CZumoMemoryMenu>();
    case kContentsClass: return NewMenuWindow<CZumoMemoryContents>();
    case kRatioClass: return NewMenuWindow<CZumoMemoryCollectRatio>();
    default: return nullptr;
    }
}
