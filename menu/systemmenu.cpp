// The system menu, the sound option menu, the slider and the text state.
#include "menu/systemmenu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "app/game.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "core/config.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "gfx/kernel.h"
#include "menu/campmenu.h"
#include "menu/configmenu.h"
#include "menu/listrows.h"
#include "menu/menugame.h"
#include "platform/alert.h"
#include "platform/random.h"

namespace {

// Game text (code page 936).
// 可以关闭菜单吗？
constexpr const char* kSysAskClose = "\xbf\xc9\xd2\xd4\xb9\xd8\xb1\xd5\xb2\xcb\xb5\xa5\xc2\xf0\xa3\xbf";
// 要返回标题画面吗？ / （未保存的游戏进度将丢失。）
constexpr const char* kSysAskTitle =
    "\xd2\xaa\xb7\xb5\xbb\xd8\xb1\xea\xcc\xe2\xbb\xad\xc3\xe6\xc2\xf0\xa3\xbf\n\xa3\xa8\xce\xb4\xb1\xa3\xb4\xe6\xb5"
    "\xc4\xd3\xce\xcf\xb7\xbd\xf8\xb6\xc8\xbd\xab\xb6\xaa\xca\xa7\xa1\xa3\xa3\xa9";
// 要返回记忆菜单吗？
constexpr const char* kSysAskMemory = "\xd2\xaa\xb7\xb5\xbb\xd8\xbc\xc7\xd2\xe4\xb2\xcb\xb5\xa5\xc2\xf0\xa3\xbf";
// #4C接下来将无法返回。 / 建议将存档保存在新位置。
constexpr const char* kSysNoReturn =
    "#4C\xbd\xd3\xcf\xc2\xc0\xb4\xbd\xab\xce\xde\xb7\xa8\xb7\xb5\xbb\xd8\xa1\xa3\n\xbd\xa8\xd2\xe9\xbd\xab\xb4\xe6"
    "\xb5\xb5\xb1\xa3\xb4\xe6\xd4\xda\xd0\xc2\xce\xbb\xd6\xc3\xa1\xa3";
// Time Attack中无法变更难易度。
constexpr const char* kSysTimeAttack =
    "Time Attack\xd6\xd0\xce\xde\xb7\xa8\xb1\xe4\xb8\xfc\xc4\xd1\xd2\xd7\xb6\xc8\xa1\xa3";
// 下调难易度后， / 直至通关都无法恢复原难易度，可以吗？
constexpr const char* kSysAskLower =
    "\xcf\xc2\xb5\xf7\xc4\xd1\xd2\xd7\xb6\xc8\xba\xf3\xa3\xac\n\xd6\xb1\xd6\xc1\xcd\xa8\xb9\xd8\xb6\xbc\xce\xde\xb7"
    "\xa8\xbb\xd6\xb8\xb4\xd4\xad\xc4\xd1\xd2\xd7\xb6\xc8\xa3\xac\xbf\xc9\xd2\xd4\xc2\xf0\xa3\xbf";
// 要将音量设定恢复初始设置吗？
constexpr const char* kSysAskSoundDefault =
    "\xd2\xaa\xbd\xab\xd2\xf4\xc1\xbf\xc9\xe8\xb6\xa8\xbb\xd6\xb8\xb4\xb3\xf5\xca\xbc\xc9\xe8\xd6\xc3\xc2\xf0\xa3\xbf";

// One caption per element id. The second line is null where one line is enough, and an id without
// an entry yields null for both.
struct SysCaption {
    int id;
    const char* first;
    const char* second;
};
const SysCaption kSysCaptions[] = {
    // 　保存游戏进度。 　读取存档。 　更改游戏设置。 　更改按键设置。
    {kSysSave, "\xa1\xa1\xb1\xa3\xb4\xe6\xd3\xce\xcf\xb7\xbd\xf8\xb6\xc8\xa1\xa3", nullptr},
    {kSysLoad, "\xa1\xa1\xb6\xc1\xc8\xa1\xb4\xe6\xb5\xb5\xa1\xa3", nullptr},
    {kSysSound, "\xa1\xa1\xb8\xfc\xb8\xc4\xd3\xce\xcf\xb7\xc9\xe8\xd6\xc3\xa1\xa3", nullptr},
    {kSysConfig, "\xa1\xa1\xb8\xfc\xb8\xc4\xb0\xb4\xbc\xfc\xc9\xe8\xd6\xc3\xa1\xa3", nullptr},
    // 　删除存档。 　返回标题画面。 　返回记忆菜单。
    {kSysDelete, "\xa1\xa1\xc9\xbe\xb3\xfd\xb4\xe6\xb5\xb5\xa1\xa3", nullptr},
    {kSysTitle, "\xa1\xa1\xb7\xb5\xbb\xd8\xb1\xea\xcc\xe2\xbb\xad\xc3\xe6\xa1\xa3", nullptr},
    {kSysSkip, "\xa1\xa1\xb7\xb5\xbb\xd8\xbc\xc7\xd2\xe4\xb2\xcb\xb5\xa5\xa1\xa3", nullptr},
    // 　更改ＢＧＭ音量。 　更改ＳＥ音量。 　更改语音音量。 　更改伙伴行动方式。
    {kSysBgmSlider, "\xa1\xa1\xb8\xfc\xb8\xc4\xa3\xc2\xa3\xc7\xa3\xcd\xd2\xf4\xc1\xbf\xa1\xa3", nullptr},
    {kSysSeSlider, "\xa1\xa1\xb8\xfc\xb8\xc4\xa3\xd3\xa3\xc5\xd2\xf4\xc1\xbf\xa1\xa3", nullptr},
    {kSysVoiceSlider, "\xa1\xa1\xb8\xfc\xb8\xc4\xd3\xef\xd2\xf4\xd2\xf4\xc1\xbf\xa1\xa3", nullptr},
    {kSysAiState, "\xa1\xa1\xb8\xfc\xb8\xc4\xbb\xef\xb0\xe9\xd0\xd0\xb6\xaf\xb7\xbd\xca\xbd\xa1\xa3", nullptr},
    // 　更改游戏难易度。 / 　（※游戏难易度只可以向下更改。）
    {kSysDifficultyState, "\xa1\xa1\xb8\xfc\xb8\xc4\xd3\xce\xcf\xb7\xc4\xd1\xd2\xd7\xb6\xc8\xa1\xa3",
     "\xa1\xa1\xa3\xa8\xa1\xf9\xd3\xce\xcf\xb7\xc4\xd1\xd2\xd7\xb6\xc8\xd6\xbb\xbf\xc9\xd2\xd4\xcf\xf2\xcf\xc2\xb8\xfc"
     "\xb8\xc4\xa1\xa3\xa3\xa9"},
};

// kFlagPendingReturn is more than on or off: 1 asks for the fade-out, 2 waits for it, and any
// other value except 0 closes the system menu.
constexpr int kFlagPendingReturn = 405, kFlagNoSave = 412, kFlagTimeAttack = 446, kFlagMemoryScene = 521,
              kFlagMemoryScene2 = 522, kFlagNoReturn = 543, kFlagLowered = 549;
// Serves both as the level that the default button restores and as the level reported when the
// sound callbacks are not there.
constexpr int kDefaultLevel = 6;


GameMain* SysField() { return FindCurrentGameMain(); }

// The game that keeps the settings (the companions' tactics among them).
CGame* SysGame() {
    GameMain* gm = SysField();
    return gm && gm->owner ? gm->owner : CurrentGame();
}

int SysFlag(int n) {
    GameMain* gm = SysField();
    return gm ? gm->GetFlag(n) : 0;
}


// Only the answer 1 counts as yes. Without a field no question can be shown, and the result is no,
// so nothing is done unasked.
int SysAsk(const char* question) {
    GameMain* gm = SysField();
    return gm && gm->OpenYesNo(question, nullptr, nullptr, 1, 5, 0, 0, 10, 0, 0) == 1;
}

void SysNotice(const char* text) {
    if (GameMain* gm = SysField()) gm->OpenYesNo(text, nullptr, nullptr, 0, 5, 1, 0, 10, 0, 0);
}

// Stops the button from being selected or used but leaves its open state alone; SysShow is the
// separate step for that.
void SysDisable(CZumoWindowBase* menu, const char* name) {
    if (CZumoWindowBase* b = MenuChildNamed(menu, name)) {
        b->SetSelected(0, 1, 1);
        b->SetActive(0, 1, 1);
    }
}

void SysShow(CZumoWindowBase* menu, const char* name, int on) {
    if (CZumoWindowBase* b = MenuChildNamed(menu, name)) b->SetOpen(on, 1, 1);
}

// A save or load request holds the game's save image (a delete marks it).
bool SaveRequestHoldsImage(const CGame* g) { return g && (g->saveImage || g->saveImageMarked); }

// The child with the focus, or null.
CZumoWindowBase* FocusedChild(const CZumoWindowBase* w) {
    // Children without a positive element id are passed over, since a caption could not be looked
    // up for them. The first match in child order wins.
    for (int i = 0; i < w->childCount; ++i)
        if (CZumoWindowBase* c = w->children[i]; c && c->IsFocused() && c->info.elementId > 0) return c;
    return nullptr;
}

// The caption strip follows the focused child: its lines when the id
// changes, cleared once when nothing has the focus.
void FollowCaption(const CZumoWindowBase* menu, CZumoItemCaption* caption, int32_t& shown) {
    // The shown id belongs to the calling menu and is -1 when nothing is captioned. Comparing it
    // first means the texts are set on a change and not on every frame.
    if (!caption) return;
    if (const CZumoWindowBase* f = FocusedChild(menu)) {
        if (f->info.elementId == shown) return;
        shown = f->info.elementId;
        caption->SetTexts(SystemCaptionFirst(shown), SystemCaptionSecond(shown));
    } else if (shown != -1) {
        shown = -1;
        caption->SetItem(-1);
    }
}

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

CZumoWindowBase* MenuChildNamed(const CZumoWindowBase* w, const char* name) {
    return w ? w->FindChildByName(name, MenuNameHash(name)) : nullptr;
}

// Null means that the button is missing or cannot take input. The menu handlers use this as their
// gate, so a disabled entry does nothing however it was reached.
CZumoWindowBase* FocusMenuButton(CZumoWindowBase* menu, const char* name) {
    CZumoWindowBase* b = MenuChildNamed(menu, name);
    if (!b || !b->CanInput()) return nullptr;
    b->SetFocus(1, 0);
    return b;
}

const char* SystemCaptionFirst(int id) {
    for (const SysCaption& c : kSysCaptions)
        if (c.id == id) return c.first;
    return nullptr;
}

const char* SystemCaptionSecond(int id) {
    for (const SysCaption& c : kSysCaptions)
        if (c.id == id) return c.second;
    return nullptr;
}

// The callback may be unset, and the default level then stands in; the same holds for the two
// levels below.
int MenuBgmLevel() {
    const CGame* g = MenuGame();
    return g && g->sound.bgmVolume ? g->sound.bgmVolume() : kDefaultLevel;
}
int MenuSeLevel() {
    const CGame* g = MenuGame();
    return g && g->sound.seVolume ? g->sound.seVolume() : kDefaultLevel;
}
int MenuVoiceLevel() {
    const CGame* g = MenuGame();
    return g && g->sound.voiceVolume ? g->sound.voiceVolume() : kDefaultLevel;
}

// ---------------------------------------------------------------- system menu

void CZumoSystemMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    caption = dynamic_cast<CZumoItemCaption*>(MenuChildNamed(this, "ITEMCAPTION"));
}

void CZumoSystemMenu::Setup() {
    CZumoWindowBase::Setup();
    if (caption) {
        caption->SetTexts(nullptr, nullptr);
        caption->mode = 3;
    }
    // -1 makes FollowCaption treat the first focused child as new and write its caption.
    captionId = -1;
    ApplyEnablingRules();
}

// Starts from the layout and mostly takes entries away, according to the field's flags and the
// script's menu mode. The SKIPBTN and TITLEBTN entries trade places: a memory scene offers the
// first, everything else the second.
void CZumoSystemMenu::ApplyEnablingRules() {
    if (SysFlag(kFlagNoSave)) SysDisable(this, "SAVEBTN");
    if (SysFlag(kFlagMemoryScene)) {
        SysDisable(this, "SAVEBTN");
        SysDisable(this, "TITLEBTN");
        SysShow(this, "TITLEBTN", 0);
        if (CZumoWindowBase* b = MenuChildNamed(this, "SKIPBTN")) {
            b->SetActive(1, 1, 1);
            b->SetSelected(1, 1, 1);
            b->SetOpen(1, 1, 1);
        }
    } else {
        SysDisable(this, "SKIPBTN");
        SysShow(this, "SKIPBTN", 0);
        // This must come before the script mode below, because mode 2 opens SYSTEMBACK again after
        // it was hidden here.
        if (!SysFlag(kFlagMemoryScene2)) SysShow(this, "SYSTEMBACK", 0);
    }
    // Mode 0 means no script opened the menu. Mode 1 also takes saving away, while mode 2 leaves
    // saving alone and takes the two settings menus away.
    if (const int mode = ScriptMenuMode()) {
        SysDisable(this, "TITLEBTN");
        SysDisable(this, "LOADBTN");
        if (mode == 1) SysDisable(this, "SAVEBTN");
        if (mode == 2) {
            SysShow(this, "SYSTEMBACK", 1);
            SysDisable(this, "SOUNDBTN");
            SysDisable(this, "CONFIGBTN");
        }
    }
}

// Returns true while the menu must hold still. During a request busy climbs to 6 and waits there;
// afterwards it runs 7, 8, 9, 10, 11 and back to 0, which keeps input shut for five more updates
// after the request ends.
bool CZumoSystemMenu::StepBusyCounter() {
    CGame* g = MenuGame();
    GameMain* gm = SysField();
    // A load the slot screen finished: the field restores it once the menu has faded out.
    if (g && gm && g->loadRestore && gm->GetFlag(kFlagPendingReturn) == 0) gm->SetFlag(kFlagPendingReturn, 1);
    // (The field keeps the presses made meanwhile for when the menu reads:
    // CanInput is false.)
    if (SaveRequestHoldsImage(g) || SysFlag(kFlagPendingReturn)) {
        // Stopping at 6 leaves the counter on the value that starts the fade-in, however long the
        // request lasts.
        if (busy < 6) ++busy;
        return true;
    }
    // A request that ends early still gets here: from 3 the counter goes on through 4 and 5 to 6,
    // so the screen that was faded out for it always comes back.
    if (busy == 6 && g) g->screenFade.FadeIn(5, 5);
    if (busy >= 1 && busy <= 10) ++busy;
    else if (busy >= 11) busy = 0;
    return busy != 0;
}

int CZumoSystemMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                            int ignored) {
    // One update per frame is enough; a second would step the busy counter and the return flag
    // twice.
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    // Runs before the flag is read, because a finished load sets it to 1 in there and the fade-out
    // can then start in the same update.
    const bool held = StepBusyCounter();
    if (GameMain* gm = SysField()) {
        CGame* g = MenuGame();
        const int pending = gm->GetFlag(kFlagPendingReturn);
        if (pending == 1) {
            if (g) g->screenFade.FadeOut(6, 5);
            gm->SetFlag(kFlagPendingReturn, 2);
        } else if (pending == 2) {
            // Waits until the fade has ended, then stores 100, which closes the menu on the next
            // update. Without a game there is no fade to wait for.
            if (!g || !g->screenFade.IsActive()) gm->SetFlag(kFlagPendingReturn, 100);
        } else if (pending != 0) {
            // The flag is left set when the menu closes. The 300 from OnSkip comes straight here,
            // without a fade-out.
            RequestClose();
            return 1;
        }
    }
    if (!held && !RefusesInput()) {
        // With the pointer in use only cancel is read here, since presses on buttons arrive
        // through HitTest. Otherwise confirm acts on the selected entry, with event 3 as a
        // completed press.
        if (MenuPointerMode()) {
            if (MenuPressed(kBtnCancel)) OnExit(3);
        } else if (CanInput()) {
            if (MenuPressed(kBtnCancel)) OnExit(3);
            else if (MenuPressed(kBtnConfirm) && selectedChild && selectedChild->info.elementId >= kSysSave &&
                     selectedChild->info.elementId <= kSysSkip)
                Dispatch(selectedChild->info.elementId, 3);
        }
    }
    FollowCaption(this, caption, captionId);
    TickChildTimers(0);
    return 0;
}

CZumoWindowBase* CZumoSystemMenu::HitTest(int key, int gesture, int phase, int value) {
    if (!IsOpen()) return nullptr;
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    // The hit is returned even when no action follows, so the caller still learns which window was
    // touched.
    if (!hit || RefusesInput() || !MenuHitFollowsConvention(key, value)) return hit;
    // The phase is passed on as the event. Phases other than 3 merely move the focus to the
    // button.
    Dispatch(hit->info.elementId, phase);
    return hit;
}

int CZumoSystemMenu::CanInput() const { return CZumoWindowBase::CanInput() && !RefusesInput() ? 1 : 0; }

// Covers a pending return, a save in progress, a requested exit to the title and the busy counter.
// A handler that starts one of these thereby blocks a second choice during the wait.
bool CZumoSystemMenu::RefusesInput() const {
    const CGame* g = MenuGame();
    const GameMain* gm = SysField();
    return SysFlag(kFlagPendingReturn) || (g && g->saveBusy) || (gm && gm->exitRequest) || busy;
}

void CZumoSystemMenu::Dispatch(int id, int event) {
    switch (id) {
    case kSysExit: OnExit(event); break;
    case kSysSave: OnSave(event); break;
    case kSysLoad: OnLoad(event); break;
    case kSysSound: OnSound(event); break;
    case kSysConfig: OnConfig(event); break;
    case kSysDelete: OnDelete(event); break;
    case kSysTitle: OnTitle(event); break;
    case kSysSkip: OnSkip(event); break;
    default: break;
    }
}

void CZumoSystemMenu::OnExit(int event) {
    // The focus moves first, for every event, and the action follows for event 3 alone. The other
    // handlers of this menu open with the same line.
    if (!FocusMenuButton(this, "EXITBTN") || event != 3) return;
    // In script mode 2 leaving needs a yes; any other answer keeps the menu open without a sound.
    if (ScriptMenuMode() == 2 && !SysAsk(kSysAskClose)) return;
    MenuPlaySE(1);
    RequestClose();
}

void CZumoSystemMenu::OnSave(int event) {
    if (!FocusMenuButton(this, "SAVEBTN") || event != 3) return;
    // The notice is information and not a refusal: the save goes on after it.
    if (SysFlag(kFlagNoReturn)) {
        MenuPlaySE(46);
        SysNotice(kSysNoReturn);
    } else {
        MenuPlaySE(0);
    }
    CGame* g = MenuGame();
    GameMain* gm = SysField();
    if (!g || !gm) return;
    g->screenFade.FadeOut(5, 5);
    gm->BuildSaveData(0);
    // BuildSaveData leaves its result in saveImage, and null there means that it failed.
    if (g->saveImage) {
        // Starts the counter that StepBusyCounter carries on; that is also what fades the screen
        // in again when the request is over.
        busy = 1;
        if (g->kernel) g->kernel->SetDrawState(33);
        g->BeginSaveGame(g->saveImage, static_cast<int>(kSaveImageSize));
    } else {
        plat::Alert("cant save...\n");
        // busy is still 0 on this path, so StepBusyCounter would never bring the screen back and
        // it has to be done here.
        g->screenFade.FadeIn(5, 1);
    }
}

void CZumoSystemMenu::OnLoad(int event) {
    if (!FocusMenuButton(this, "LOADBTN") || event != 3) return;
    MenuPlaySE(0);
    if (CGame* g = MenuGame()) {
        g->screenFade.FadeOut(5, 5);
        // Set before the request begins, so the menu refuses input from this point. Even if the
        // request holds no image, the counter still passes 6 and lifts the fade.
        busy = 1;
        g->BeginLoadGame(0);
    }
}

void CZumoSystemMenu::OnSound(int event) {
    if (!FocusMenuButton(this, "SOUNDBTN") || event != 3) return;
    MenuPlaySE(0);
    if (GameMain* gm = SysField()) gm->OpenMenu("SOUNDOPTMENU", 0, 0, 0, 0, 0);
}

void CZumoSystemMenu::OnConfig(int event) {
    if (!FocusMenuButton(this, "CONFIGBTN") || event != 3) return;
    MenuPlaySE(0);
    if (GameMain* gm = SysField()) gm->OpenMenu("CONFIGMENU", 0, 0, 0, 0, 0);
}

void CZumoSystemMenu::OnDelete(int event) {
    if (!FocusMenuButton(this, "DELETEBTN") || event != 3) return;
    MenuPlaySE(0);
    if (CGame* g = MenuGame()) {
        g->screenFade.FadeOut(5, 5);
        // A delete relies on the same counter as saving and loading for the fade-in and the return
        // of input.
        busy = 1;
        g->BeginDeleteSave();
    }
}

void CZumoSystemMenu::OnTitle(int event) {
    if (!FocusMenuButton(this, "TITLEBTN") || event != 3) return;
    MenuPlaySE(0);
    if (!SysAsk(kSysAskTitle)) return;
    if (CGame* g = MenuGame()) g->screenFade.FadeOut(0, 10);
    // The exit is only requested here. From now on RefusesInput is true, so nothing else can be
    // chosen during the fade.
    if (GameMain* gm = SysField()) gm->exitRequest = 1;
}

void CZumoSystemMenu::OnSkip(int event) {
    if (!FocusMenuButton(this, "SKIPBTN") || event != 3) return;
    MenuPlaySE(0);
    // The question comes first and the flag is read after the answer, so the return happens only
    // if the memory scene is still on at that moment.
    if (!SysAsk(kSysAskMemory) || !SysFlag(kFlagMemoryScene)) return;
    if (GameMain* gm = SysField()) {
        // 300 is neither 1 nor 2, so the next update closes the menu at once. It also keeps
        // StepBusyCounter from starting a load restore.
        gm->SetFlag(kFlagPendingReturn, 300);
        // The player chose the way back: presses made on it are for the memory menu.
        gm->returnAsked = 1;
    }
}

// ---------------------------------------------------------------- slider and text state

void CZumoSlider::BindChildren() {
    CZumoWindowBase::BindChildren();
    knob = MenuChildNamed(this, "SLIDER");
    bar = MenuChildNamed(this, "SLIDERBACK2");
    // The knob's place in the layout is the lowest value. It must be read here, before the first
    // update, because Update overwrites the same field.
    knobStart = knob ? knob->info.x : 0.0f;
    // The layout's fixedPitch gives the knob's travel in pixels. Without a knob, 1 keeps HitTest
    // from dividing by zero.
    knobSpan = knob ? static_cast<float>(knob->info.fixedPitch) : 1.0f;
}

void CZumoSlider::SetValue(int v) { value = ClampInt(v, minimum, maximum); }

// The bounds are stored before the value, which SetValue clamps to them. Note the argument order:
// maximum first, then minimum.
void CZumoSlider::SetRange(int maxV, int minV, int v) {
    maximum = maxV;
    minimum = minV;
    SetValue(v);
}

int CZumoSlider::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    // An empty range would divide by zero, so the knob then stays where it is. With a range of 0
    // to 9, a span of 90 and the value 6, the knob stands 60 pixels from its start.
    if (minimum < maximum) {
        const float t =
            static_cast<float>(value - minimum) / static_cast<float>(maximum - minimum) * knobSpan;
        if (knob) knob->info.x = knobStart + t;
        if (bar) {
            // The bar reaches 8 pixels past the knob's left edge, and the floor keeps the
            // uncovered part to whole pixels.
            const float width = std::floor(knobStart + t - bar->info.x) + 8.0f;
            // The bar image is uncovered, not stretched.
            bar->info.width = width;
            bar->info.srcRight = bar->info.srcLeft + width;
        }
    }
    return CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
}

CZumoWindowBase* CZumoSlider::HitTest(int key, int gesture, int phase, int v) {
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, v);
    const TouchInput* touch = MenuTouch();
    // Only a hit on the slider itself counts, and a span of zero would have no positions to map.
    if (hit != this || !touch || knobSpan == 0.0f) return hit;
    const int drag = touch->GetDragState();
    if (drag < 1 || drag > 3) return hit;
    float tx = 0, ty = 0;
    touch->GetDragPos(&tx, &ty);
    // Touch units are half the screen's; rect[0] is the slider's left edge with every offset.
    const float f = (2.0f * tx - rect[0] - knobStart) / knobSpan * static_cast<float>(maximum - minimum);
    // Rounds to the nearest step, and SetValue catches positions beyond either end. With a left
    // edge of 50, a knob start of 10, a span of 90 and a range of 0 to 9, tx = 55 gives (110 - 50
    // - 10) / 90 * 9 = 5.
    SetValue(minimum + static_cast<int>(std::lround(f)));
    return hit;
}

void CZumoTextState::BindChildren() {
    CZumoWindowBase::BindChildren();
    // A starting count; the sound option menu sets its own for both of its rows.
    count = 5;
}

// Stops at the ends and does not wrap around. A count of 0 gives state 0 instead of an upper bound
// of -1.
void CZumoTextState::SetState(int v) { state = count > 0 ? ClampInt(v, 0, count - 1) : 0; }

int CZumoTextState::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    // Child i stands for state i: the current one is white, other allowed ones dark grey, and
    // those from count upwards dark red because they cannot be chosen.
    for (int i = 0; i < childCount; ++i)
        if (CZumoWindowBase* c = children[i])
            c->info.textColor = i == state ? 0xFFFFFFFFu : (i < count ? 0xFF3F3F3Fu : 0xFF7F0000u);
    return CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
}

// ---------------------------------------------------------------- sound option menu

void CZumoSoundOptionMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    // A child that is missing or of another class becomes null, and the code below works without
    // it.
    bgm = dynamic_cast<CZumoSlider*>(MenuChildNamed(this, "BGMSLIDER"));
    se = dynamic_cast<CZumoSlider*>(MenuChildNamed(this, "SESLIDER"));
    voice = dynamic_cast<CZumoSlider*>(MenuChildNamed(this, "VOICESLIDER"));
    ai = dynamic_cast<CZumoTextState*>(MenuChildNamed(this, "AISTATE"));
    difficulty = dynamic_cast<CZumoTextState*>(MenuChildNamed(this, "DIFFICULTSTATE"));
    caption = dynamic_cast<CZumoItemCaption*>(MenuChildNamed(this, "ITEMCAPTION"));
    if (se) se->SetRange(9, 0, MenuSeLevel());
    if (bgm) bgm->SetRange(9, 0, MenuBgmLevel());
    if (voice) voice->SetRange(9, 0, MenuVoiceLevel());
    if (ai) {
        ai->count = 2;
        const CGame* game = SysGame();
        // Read as a signed byte, so 255 becomes -1 and falls back to state 0; anything above 1 is
        // taken as 1.
        const int tactics = game ? static_cast<int8_t>(game->partyTactics) : 0;
        ai->SetState(tactics < 0 ? 0 : std::min(tactics, 1));
    }
    LimitDifficultyRow();
}

// The mode index counts from 1 and the states from 0. At index 3 the row has count 3 and state 2,
// so the current setting is the highest one allowed and the player can only move down.
void CZumoSoundOptionMenu::LimitDifficultyRow() {
    if (!difficulty) return;
    difficulty->count = GetModeIndex();
    difficulty->SetState(difficulty->count - 1);
}

void CZumoSoundOptionMenu::Setup() {
    CZumoWindowBase::Setup();
    // Cleared for each opening, so that Close knows whether the levels still have to be written.
    configWritten = 0;
    captionId = -1;
    if (caption) {
        caption->SetTexts(nullptr, nullptr);
        caption->mode = 3;
    }
}

int CZumoSoundOptionMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr,
                                 float cb, int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    if (MenuPointerMode()) {
        if (MenuPressed(kBtnCancel)) OnExit(3);
    } else if (CanInput()) {
        if (MenuPressed(kBtnCancel)) OnExit(3);
        else if (MenuPressed(kBtnMap)) OnDefault(3);
        else if (MenuPressed(kBtnConfirm) && selectedChild) Preview(selectedChild->info.elementId);
    }
    FollowCaption(this, caption, captionId);
    TickChildTimers(0);
    return 0;
}

// Lets the player hear a level: a sound effect for the SE slider, and voice 19 or 20 at random for
// the voice slider. Other ids stay silent.
void CZumoSoundOptionMenu::Preview(int id) {
    CGame* g = MenuGame();
    if (id == kSysSeSlider) MenuPlaySE(0);
    else if (id == kSysVoiceSlider && g && g->sound.playVoice) g->sound.playVoice(19 + (plat::Rand() & 1), 100);
}

void CZumoSoundOptionMenu::WriteConfig() {
    // The settings file the game read. A write that fails (a full disk) is
    // told as a failed save is: the levels would silently be lost at the next start.
    bool ok = WriteConfigInt("Sound", "VoiceVolume", MenuVoiceLevel());
    // The write stands before "&& ok" so that it runs even after an earlier one failed; the other
    // way round, one failure would skip the rest.
    ok = WriteConfigInt("Sound", "SeVolume", MenuSeLevel()) && ok;
    ok = WriteConfigInt("Sound", "BgmVolume", MenuBgmLevel()) && ok;
    // Set even after a failure, so Close does not try again and show the notice a second time.
    configWritten = 1;
    // With an empty configuration path there is no settings file to speak of, and the failure
    // passes without a notice.
    if (!ok && ConfigPath()[0]) SysNotice(kSettingsFailedNotice);
}

void CZumoSoundOptionMenu::OnExit(int event) {
    if (!FocusMenuButton(this, "EXITBTN") || event != 3) return;
    // Every way out keeps the levels already applied.
    WriteConfig();
    MenuPlaySE(1);
    RequestClose();
}

void CZumoSoundOptionMenu::Close() {
    // Catches a close that did not come through OnExit, which has already written the levels.
    if (!configWritten) WriteConfig();
    CZumoWindowBase::Close();
}

void CZumoSoundOptionMenu::OnDefault(int event) {
    if (!FocusMenuButton(this, "DEFAULTBTN") || event != 3) return;
    MenuPlaySE(0);
    if (!SysAsk(kSysAskSoundDefault)) return;
    if (CGame* g = MenuGame()) {
        if (g->sound.setSeVolume) g->sound.setSeVolume(kDefaultLevel);
        if (g->sound.setBgmVolume) g->sound.setBgmVolume(kDefaultLevel);
        if (g->sound.setVoiceVolume) g->sound.setVoiceVolume(kDefaultLevel);
    }
    // The sliders are set directly and not through ApplySlider, because the levels were applied
    // above and no tick should sound for each.
    for (CZumoSlider* s : {bgm, se, voice})
        if (s) s->SetRange(9, 0, kDefaultLevel);
}

CZumoWindowBase* CZumoSoundOptionMenu::HitTest(int key, int gesture, int phase, int value) {
    if (!IsOpen()) return nullptr;
    CZumoSlider* before[3] = {bgm, se, voice};
    int levels[3] = {};
    // The base HitTest moves the slider that was hit, so the old values have to be kept
    // beforehand; ApplySlider needs them to tell whether anything changed.
    for (int i = 0; i < 3; ++i) levels[i] = before[i] ? before[i]->value : 0;
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    if (!hit || !MenuHitFollowsConvention(key, value)) return hit;
    if (hit->info.elementId == kSysExit) OnExit(phase);
    else if (hit->info.elementId == kSysDefault) OnDefault(phase);
    const TouchInput* touch = MenuTouch();
    const int drag = touch ? touch->GetDragState() : 0;
    for (int i = 0; i < 3; ++i) {
        // Without touch input drag is 0, so every path past this line has a touch object to ask.
        if (hit != before[i] || drag < 1 || drag > 3) continue;
        ApplySlider(before[i], levels[i]);
        float dx = 0, dy = 0;
        touch->GetDragDelta(&dx, &dy);
        // A short touch that did not move plays the sample, while a real drag has the tick from
        // ApplySlider alone.
        if (drag == 3 && dx == 0 && dy == 0 && touch->GetDragDuration() < 500) Preview(hit->info.elementId);
    }
    return hit;
}

// The level is applied on every call, but the tick sounds only if the value differs from before.
// Pushing against the end of the range is therefore silent.
void CZumoSoundOptionMenu::ApplySlider(CZumoSlider* s, int before) {
    CGame* g = MenuGame();
    if (!s || !g) return;
    if (s == bgm && g->sound.setBgmVolume) g->sound.setBgmVolume(s->value);
    if (s == se && g->sound.setSeVolume) g->sound.setSeVolume(s->value);
    if (s == voice && g->sound.setVoiceVolume) g->sound.setVoiceVolume(s->value);
    if (s->value != before) MenuPlaySE(2);
}

// The row has already taken its new state when this runs, so each refusal has to put the old one
// back with SetState.
void CZumoSoundOptionMenu::OnTextStateChanged(CZumoTextState* t) {
    MenuPlaySE(2);
    GameMain* gm = SysField();
    if (t == ai) {
        if (CGame* game = SysGame()) game->partyTactics = static_cast<uint8_t>(t->state);
        return;
    }
    if (t != difficulty || !gm) return;
    const int d = GetModeIndex();
    const int s = t->state;
    // Difficulty is fixed in this mode: the row returns to the current setting, and the flag is
    // tested before anything is stored.
    if (gm->GetFlag(kFlagTimeAttack)) {
        MenuPlaySE(6);
        SysNotice(kSysTimeAttack);
        t->SetState(d - 1);
        return;
    }
    // CursorInput calls this even when SetState stopped at the end of the row, so an unchanged
    // state must end here without a question.
    if (s + 1 == d) return;
    // The question is asked once. After the first yes the flag lets further steps down pass
    // directly. Going from index 3 to state 1 sets difficulty 2.
    if (gm->GetFlag(kFlagLowered)) {
        gm->SetDifficulty(s + 1);
    } else if (SysAsk(kSysAskLower)) {
        gm->SetDifficulty(s + 1);
        gm->SetFlag(kFlagLowered, 1);
    } else {
        t->SetState(d - 1);
        return;
    }
    // A lowered difficulty cannot be raised again in the same menu.
    LimitDifficultyRow();
}

void CZumoSoundOptionMenu::CursorInput() {
    if (!hasCursor || !IsActive()) return;
    if (MenuPointerMode()) {
        // The pointer needs no visible cursor, so a selection is kept ready but is not given the
        // focus.
        if (CZumoWindowBase* w = FirstSelectable()) selectedChild = w;
        return;
    }
    // Right wins if both are pressed. Left and right change the selected row's value, while up and
    // down choose the row.
    const int step = MenuPressedWithStick(kBtnRight) ? 1 : (MenuPressedWithStick(kBtnLeft) ? -1 : 0);
    if (step != 0 && selectedChild) {
        if (auto* s = dynamic_cast<CZumoSlider*>(selectedChild)) {
            const int before = s->value;
            s->SetValue(before + step);
            ApplySlider(s, before);
        } else if (auto* t = dynamic_cast<CZumoTextState*>(selectedChild)) {
            t->SetState(t->state + step);
            OnTextStateChanged(t);
        }
    } else if (MenuPressedWithStick(kBtnUp)) {
        MoveCursor(0.0f, -1.0f);
    } else if (MenuPressedWithStick(kBtnDown)) {
        MoveCursor(0.0f, 1.0f);
    } else if (!selectedChild) {
        // With nothing selected yet, a diagonal step down and to the right, of length 1, finds a
        // first row.
        MoveCursor(0.707107f, 0.707107f);
    }
    if (selectedChild) {
        cursorShown = 1;
        // The focus is renewed on each call, and FollowCaption goes by it when choosing the
        // caption.
        selectedChild->SetFocus(1, 0);
    }
}

// ---------------------------------------------------------------- factory

bool IsSystemMenuClass(int classId) { return (classId >= 26 && classId <= 33); }

// The cases must cover the same ids as IsSystemMenuClass, 26 to 33; an id accepted there without a
// case here would yield null.
CZumoWindowBase* NewSystemMenuWindow(int classId) {
    switch (classId) {
    case 26: return NewMenuWindow<CZumoSystemMenu>();
    case 27: return NewMenuWindow<CZumoSoundOptionMenu>();
    case 28: return NewMenuWindow<CZumoSlider>();
    case 29: return NewMenuWindow<CZumoTextState>();
    case 30: return NewMenuWindow<CZumoConfigMenu>();
    case 31: return NewConfigBtn(0);
    case 32: return NewConfigBtn(1);
    case 33: return NewMenuWindow<CZumoConfigKeyMenu>();
    default: return nullptr;
    }
}
