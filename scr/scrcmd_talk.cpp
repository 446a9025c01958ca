// Fade, select menu, yes/no, sound, talk and message commands. The windows,
// the select list and the box belong to the main thread: a behaviour step
// on a worker that reaches one of them is refused with an alert (the
// yes/no question then takes its default answer). Sound commands may run
// anywhere: the sound front end has its own lock.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/global.h"
#include "field/gamemain.h"
#include "field/ui/msgwindows.h"
#include "field/ui/portraits.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

namespace {

// Set while WaitPrompt waits for a button with no window open (main thread).
int g_promptArmed = 0;

// True on the main thread, or on any thread outside the actors' passes.
bool OnUiThread() { return IsMainThread() || ArrangePassDepth() == 0; }

// The field's windows when the command may touch them; else null (an
// alert when a worker tried).
GameMain* UiField(const char* command) {
    if (!OnUiThread()) {
        char text[96];
        std::snprintf(text, sizeof text, "%s: main thread only", command);
        plat::Alert(text);
        return nullptr;
    }
    // No alert on this path: with no field running the result is simply null, so callers test one
    // pointer for both cases and skip the work, while the command itself still finishes.
    return FindCurrentGameMain();
}

// The entries of the sound front end are function pointers that may be unset, so the commands
// below test the pointer they call as well as this result.
GameSound* TalkSound() {
    CGame* game = CurrentGame();
    return game ? &game->sound : nullptr;
}

const char* TextOrNone(const ScrArgSlot& a) { return a.text[0] ? a.text : nullptr; }

// Leaves *done untouched, unlike Finish and FinishFrameEnd, and ends this frame's stepping. The
// command therefore stays current and its handler is entered again from the top at the next step,
// so whatever runs before this return must bear being repeated.
const uint8_t* WaitNextStep(ScrCmdState* state, const uint8_t* next) {
    state->goOn = 0;
    return next;
}

}  // namespace

GameMain* scrcmd::ScrUiField(const char* command) { return UiField(command); }

int ScrPromptArmed() { return g_promptArmed; }
void SetScrPromptArmed(int on) { g_promptArmed = on; }

// n shortened while the field runs fast-forward: halved from a hold of 45,
// quartered from 90, at least 1.
int ScrCrossFadeFrames(int n, int8_t counter) {
    // Without fast-forward n passes through unchanged, even 0 or below; the minimum of 1 holds
    // only for a positive counter. With n = 30 a counter of 44 keeps 30, 45 gives 15 and 90 gives
    // 7; n = 3 at 90 would give 0 and is raised to 1.
    if (counter <= 0) return n;
    if (counter >= 90)
        n >>= 2;
    else if (counter >= 45)
        n >>= 1;
    return n < 1 ? 1 : n;
}

// ---------------------------------------------------------------------------
// Fades

SCR_HANDLER(FadeOut) {
    (void)func, (void)self;
    if (CGame* game = CurrentGame(); game && UiField("FadeOut")) {
        game->screenFade.FadeOut(Int(args[0]), Int(args[1]));
        // Takes the fade's first step within this command. Finish lets the next command run in the
        // same frame, so the fade has already begun when that one runs.
        game->screenFade.Step();
    }
    return Finish(done, state, next);
}

SCR_HANDLER(FadeIn) {
    (void)func, (void)self;
    if (CGame* game = CurrentGame(); game && UiField("FadeIn")) {
        game->screenFade.FadeIn(Int(args[0]), Int(args[1]));
        game->screenFade.Step();
    }
    return Finish(done, state, next);
}

SCR_HANDLER(CrossFade) {
    (void)func, (void)self;
    CGame* game = CurrentGame();
    GameMain* gm = UiField("CrossFade");
    if (game && gm) {
        // gm is needed for its fast-forward counter as well as for permission, so without a field
        // no cross fade starts. Unlike the two fades above, this command ends the frame's stepping
        // whether or not it started one.
        game->screenFade.StartCrossFade(ScrCrossFadeFrames(Int(args[0]), gm->fastForward));
        game->screenFade.Step();
    }
    return FinishFrameEnd(done, state, next);
}

// ---------------------------------------------------------------------------
// Select menu and yes/no box

SCR_HANDLER(MenuReset) {
    (void)func, (void)args, (void)self;
    if (UiField("MenuReset")) FieldMessageWindows::ResetSelectMenu();
    return Finish(done, state, next);
}

SCR_HANDLER(MenuAdd) {
    (void)func, (void)self;
    // The script gives the number first and the text second; the list takes them the other way
    // round.
    if (UiField("MenuAdd")) FieldMessageWindows::AddSelectItem(args[1].text, Int(args[0]));
    return Finish(done, state, next);
}

// The script passes one value more than the list takes (a trailing 0): the
// seven arguments go on in order.
SCR_HANDLER(MenuOpen) {
    (void)func, (void)self;
    if (UiField("MenuOpen"))
        FieldMessageWindows::OpenSelectMenu(Int(args[0]), Int(args[1]), Int(args[2]), Int(args[3]), Int(args[4]),
                                            Int(args[5]), Int(args[6]));
    return Finish(done, state, next);
}

SCR_HANDLER(MenuClose) {
    (void)func, (void)self;
    if (GameMain* gm = UiField("MenuClose")) {
        FieldMessageWindows::CloseSelectMenu(Int(args[0]), Int(args[1]));
        gm->CloseScreen();
    }
    return Finish(done, state, next);
}

SCR_HANDLER(YesNoMenu) {
    (void)func, (void)self;
    const int flag = Int(args[0]);
    // The script's third value is inverted: 0 makes this 1, another value makes it 0. The same
    // number is handed to the box and is written as the answer when a worker asks.
    const int initial = Int(args[2]) == 0 ? 1 : 0;
    if (!OnUiThread()) {
        plat::Alert("YesNoMenu: main thread only");
        // Writing the flag even here keeps a script that branches on it from reading an answer
        // left by an earlier question.
        SetGameFlag(flag, initial);
        return Finish(done, state, next);
    }
    GameMain* gm = FindCurrentGameMain();
    // With no field there is nobody to ask: the command finishes and the flag keeps its old value.
    if (!gm) return Finish(done, state, next);
    // A box already open (another runner asked): ask once it has closed.
    if (gm->yesNoBox) return WaitNextStep(state, next);
    // The script's extra fifth value (0) has no place in the box's request.
    const int answer = gm->OpenYesNo(args[1].text, nullptr, nullptr, initial, 5, 0, 0, 10, 0, 0);
    SetGameFlag(flag, answer);
    return Finish(done, state, next);
}

SCR_HANDLER(MiniGame) {
    (void)func, (void)self;
    // Going through uint32_t keeps a negative number from being sign-extended where uintptr_t has
    // 64 bits: -1 is passed on as 0xFFFFFFFF.
    SetAtode(19, static_cast<uintptr_t>(static_cast<uint32_t>(Int(args[0]))), 2);
    return Finish(done, state, next);
}

// ---------------------------------------------------------------------------
// Sound

SCR_HANDLER(PlayBGM) {
    (void)func, (void)self;
    CGame* game = CurrentGame();
    if (game && game->sound.playBgm) {
        // 1 only while the global record exists and its movie is not idle; without the record the
        // music starts as if no movie ran.
        const int movie = game->global && !game->global->IsMovieIdle() ? 1 : 0;
        game->sound.playBgm(Int(args[0]), 0, movie, Int(args[1]));
    }
    return Finish(done, state, next);
}

SCR_HANDLER(StopBGM) {
    (void)func, (void)self;
    if (GameSound* s = TalkSound(); s && s->stopBgm) s->stopBgm(Int(args[0]));
    return Finish(done, state, next);
}

SCR_HANDLER(PlaySE) {
    (void)func, (void)self;
    if (GameSound* s = TalkSound()) {
        // The fuller entry is preferred because it takes the third argument; the plain one is the
        // fallback and drops it.
        if (s->playSeWith)
            s->playSeWith(Int(args[0]), Int(args[1]), Int(args[2]));
        else if (s->playSe)
            s->playSe(Int(args[0]), Int(args[1]));
    }
    return Finish(done, state, next);
}

SCR_HANDLER(PlaySE3D) {
    (void)func, (void)self;
    if (GameSound* s = TalkSound(); s && s->playSe3D)
        s->playSe3D(Int(args[0]), Float(args[1]), Float(args[2]), Float(args[3]), Int(args[4]), Int(args[5]));
    return Finish(done, state, next);
}

SCR_HANDLER(StopSE) {
    (void)func, (void)self;
    if (GameSound* s = TalkSound()) {
        const int id = Int(args[0]);
        // -1 stands for all sound effects at once and is not passed to stopSe, even when stopAllSe
        // is unset.
        if (id == -1) {
            if (s->stopAllSe) s->stopAllSe();
        } else if (s->stopSe) {
            s->stopSe(id);
        }
    }
    return Finish(done, state, next);
}

SCR_HANDLER(SetEnvSEPlayState) {
    (void)func, (void)self;
    if (GameSound* s = TalkSound(); s && s->setEnvSeState) s->setEnvSeState(Int(args[0]), Int(args[1]));
    return Finish(done, state, next);
}

// ---------------------------------------------------------------------------
// Talk and messages

SCR_HANDLER(Message) {
    (void)func, (void)self;
    // Uses window 2, while SetName, TalkMes and Message2 work on window 0, so this message neither
    // closes a talk nor goes through its speaker checks.
    if (GameMain* gm = UiField("Message")) gm->messageWindows[2].ShowMessage(nullptr, args[0].text, nullptr, nullptr, 0);
    return FinishFrameEnd(done, state, next);
}

SCR_HANDLER(SetName) {
    (void)func, (void)self;
    GameMain* gm = UiField("SetName");
    if (!gm) return Finish(done, state, next);
    FieldMessageWindows& w = gm->messageWindows[0];
    const char* name = args[0].text;
    // An active message may not change its speaker in place. When both names are non-empty and
    // differ, the window is closed and the command waits; it runs again until the window is no
    // longer active or shows no name, and only then sets the new one. An equal name, or an empty
    // one on either side, is set at once.
    if (w.IsMessageActive() && name[0]) {
        const char* cur = w.CurrentName();
        if (cur[0] && std::strcmp(cur, name) != 0) {
            w.Close();
            return WaitNextStep(state, next);
        }
    }
    w.SetSpeakerName(name, 0);
    return Finish(done, state, next);
}

// A speaker that names no placed object may name a party member by its key:
// the member's display name is shown (empty when no member matches).
SCR_HANDLER(TalkMes) {
    (void)func;
    GameMain* gm = UiField("TalkMes");
    if (!gm) return Finish(done, state, next);
    FieldMessageWindows& w = gm->messageWindows[0];
    CArrangeBase* object = Chr(args[0], self);
    std::string member;
    bool isMember = false;
    // The party is searched only when no placed object answers to the name, so an object wins over
    // a member with the same key. A negative index means no match and leaves isMember false.
    if (!object)
        if (const CGame* game = CurrentGame())
            if (const int i = game->FindPartyCharIndex(args[0].text); i >= 0) {
                const char* shown = game->tables.party[i].charName;
                // strnlen stops after kNameBytes - 1 bytes even if no NUL has come, and the same
                // shortened name serves for the comparison and for the display below.
                member.assign(shown, strnlen(shown, FieldMessageWindows::kNameBytes - 1));
                isMember = true;
            }
    if (w.IsMessageActive()) {
        // The name the window shows if the same speaker goes on: an override set on the window
        // comes first, then the object's name, then the member's.
        const char* expected = w.overrideName[0] ? w.overrideName
                               : object          ? SpeakerDisplayName(object)
                               : isMember        ? member.c_str()
                                                 : nullptr;
        // With no expected name, or with a different one, the active message is closed first and
        // the command tries again at a later step; a speaker who goes on talking keeps the window.
        if (!expected || std::strcmp(expected, w.CurrentName()) != 0) {
            w.Close();
            return WaitNextStep(state, next);
        }
    }
    // ShowTalk also gets the case where neither was found, with a null object; only a party member
    // goes by name through ShowMessage.
    if (object || !isMember)
        w.ShowTalk(object, args[1].text, TextOrNone(args[2]), TextOrNone(args[3]), 0);
    else
        w.ShowMessage(member.c_str(), args[1].text, TextOrNone(args[2]), TextOrNone(args[3]), 0);
    return Finish(done, state, next);
}

SCR_HANDLER(Message2) {
    (void)func, (void)self;
    GameMain* gm = UiField("Message2");
    if (!gm) return FinishFrameEnd(done, state, next);
    std::string joined;
    // Slots 3 to 12 hold up to ten lines. A break is added only when a later slot has text, so
    // gaps inside are kept and trailing empty slots add nothing: "A", "", "B" and seven empty
    // slots give A, an empty line and B.
    for (int i = 3; i <= 12; ++i) {
        joined += args[i].text;
        bool later = false;
        for (int k = i + 1; k <= 12 && !later; ++k) later = args[k].text[0] != 0;
        if (later) joined += '\n';
    }
    FieldMessageWindows& w = gm->messageWindows[0];
    w.SetSpeakerName(nullptr, 0);
    w.ShowMessage(nullptr, joined.c_str(), nullptr, nullptr, 1);
    // Position, speaker flag and frame are written after ShowMessage, so these values stand
    // whatever that call sets up. The coordinates are narrowed to 16 bits.
    w.x = static_cast<int16_t>(Int(args[1]));
    w.y = static_cast<int16_t>(Int(args[2]));
    w.speakerFlag = 0;
    w.frameless = Int(args[0]) != 0 ? 1 : 0;
    return FinishFrameEnd(done, state, next);
}

// Has two ways to wait. With a message window open it waits until none is open; with none open at
// the first step it arms g_promptArmed and waits for a button itself. It is entered again step by
// step until neither reason holds, and state->frames tells the first step from later ones.
SCR_HANDLER(WaitPrompt) {
    (void)func, (void)args, (void)self;
    GameMain* gm = UiField("WaitPrompt");
    if (!gm) return Finish(done, state, next);
    bool anyOpen = false;
    for (FieldMessageWindows& w : gm->messageWindows)
        if (w.IsMessageOpen()) {
            // Set again at each step, so a window that opens while the command is already waiting
            // gets its prompt too.
            w.prompt = 1;
            anyOpen = true;
        }
    if (state->frames == 0) {
        // Written at the first step of each wait, which also clears a value left armed by an
        // earlier one. Input is not read in this step, so a button counts from the next step on.
        g_promptArmed = anyOpen ? 0 : 1;
        if (!anyOpen) return WaitNextStep(state, next);
    } else if (g_promptArmed) {
        const MessageInput in = ReadMessageInput();
        if (in.button0 == 1 || in.confirm == 1 || in.cancel == 1 || in.tapped) {
            g_promptArmed = 0;
            // Flag 529 silences the confirming sound; the prompt has been disarmed either way.
            if (!GameFlagRead(529))
                if (GameSound* s = TalkSound(); s && s->playSe) s->playSe(4, 100);
        }
    }
    if (!anyOpen && !g_promptArmed) return Finish(done, state, next);
    return WaitNextStep(state, next);
}

SCR_HANDLER(ClosePrompt) {
    (void)func, (void)args, (void)self;
    if (GameMain* gm = UiField("ClosePrompt"))
        for (FieldMessageWindows& w : gm->messageWindows) w.Close();
    return Finish(done, state, next);
}

// ---------------------------------------------------------------------------
// Portraits and comic panels

namespace {

// The portraits are not reached through GameMain, so UiField serves only as the permission check;
// its null also covers the time when no field runs.
EventPortraits* UiPortraits(const char* command) { return UiField(command) ? &ThePortraits() : nullptr; }

CKomaWindow* UiPanels(const char* command) {
    GameMain* gm = UiField(command);
    return gm ? &gm->koma : nullptr;
}

// The path under the data root (empty when it does not fit).
std::string RootPath(const char* relative) {
    // The buffer is local, so the path leaves as a std::string. Callers pass c_str() of that
    // temporary straight on, which holds for the length of the call but not beyond it.
    char path[300];
    const char* p = Game().MakeRootPath(relative, path, sizeof path);
    return p ? p : "";
}

uint32_t RgbOf(int v) { return static_cast<uint32_t>(v) & 0x00FFFFFFu; }

}  // namespace

SCR_HANDLER(Portrait_Load) {
    (void)func, (void)self;
    if (EventPortraits* p = UiPortraits("Portrait_Load")) p->Load(Int(args[0]), RootPath(args[1].text).c_str());
    return Finish(done, state, next);
}

SCR_HANDLER(Portrait_Unload) {
    (void)func, (void)self;
    if (EventPortraits* p = UiPortraits("Portrait_Unload")) p->Unload(Int(args[0]));
    return Finish(done, state, next);
}

SCR_HANDLER(Portrait_Create) {
    (void)func, (void)self;
    if (EventPortraits* p = UiPortraits("Portrait_Create")) {
        const float alpha = Float(args[7]);
        // The factor is scaled to 0..255 and limited at both ends: 0 or below gives 0, 0.5 gives
        // 127, 1.0 and above gives 255. It becomes the top byte of the first colour, while the
        // second colour gets a top byte of 255 whatever the script says.
        const uint32_t a = alpha <= 0 ? 0u : static_cast<uint32_t>(std::min(static_cast<int>(alpha * 255.0f), 255));
        p->Create(Int(args[0]), Float(args[1]), Float(args[2]), Float(args[3]), Float(args[4]), Float(args[5]),
                  Float(args[6]), RgbOf(Int(args[8])) | a << 24, RgbOf(Int(args[9])) | 0xFF000000u);
    }
    return Finish(done, state, next);
}

SCR_HANDLER(Portrait_Close) {
    (void)func, (void)self;
    if (EventPortraits* p = UiPortraits("Portrait_Close")) p->Close(Int(args[0]));
    return Finish(done, state, next);
}

SCR_HANDLER(Portrait_Anime) {
    (void)func, (void)self;
    if (EventPortraits* p = UiPortraits("Portrait_Anime"))
        p->SetAnime(Int(args[0]), Int(args[1]), Float(args[2]), Float(args[3]), Float(args[4]), Float(args[5]),
                    Int(args[6]));
    return Finish(done, state, next);
}

SCR_HANDLER(Portrait_Change) {
    (void)func, (void)self;
    if (EventPortraits* p = UiPortraits("Portrait_Change"))
        p->Change(Int(args[0]), RootPath(args[1].text).c_str(), Int(args[2]));
    return Finish(done, state, next);
}

SCR_HANDLER(Portrait_SetKoma) {
    (void)func, (void)self;
    if (EventPortraits* p = UiPortraits("Portrait_SetKoma")) p->SetPanel(Int(args[0]), Int(args[1]));
    return Finish(done, state, next);
}

SCR_HANDLER(VibratePortrait) {
    (void)func, (void)self;
    if (EventPortraits* p = UiPortraits("VibratePortrait"))
        p->Vibrate(Int(args[0]), Int(args[1]), Int(args[2]), Int(args[3]), Int(args[4]), Int(args[5]), Int(args[6]),
                   Int(args[7]), Int(args[8]));
    return Finish(done, state, next);
}

// The two animation bytes go on as their low bytes; a direction above 7
// then gives no displacement.
SCR_HANDLER(CreateKoma) {
    (void)func, (void)self;
    if (CKomaWindow* k = UiPanels("CreateKoma")) {
        // The four points come as x, y pairs in slots 1 to 8 and are split into two arrays. Slot 9
        // goes last in the call, after the values that follow it in the script.
        const float x[4] = {Float(args[1]), Float(args[3]), Float(args[5]), Float(args[7])};
        const float y[4] = {Float(args[2]), Float(args[4]), Float(args[6]), Float(args[8])};
        k->Create(Int(args[0]), x, y, Int(args[10]) & 255, Int(args[11]) & 255, Float(args[12]), Float(args[13]),
                  Int(args[9]));
    }
    return Finish(done, state, next);
}

SCR_HANDLER(CloseKoma) {
    (void)func, (void)self;
    // The script's second value goes last here, behind the four animation values.
    if (CKomaWindow* k = UiPanels("CloseKoma"))
        k->Close(Int(args[0]), Int(args[2]) & 255, Int(args[3]) & 255, Float(args[4]), Float(args[5]), Int(args[1]));
    return Finish(done, state, next);
}

SCR_HANDLER(SetKomaInfo) {
    (void)func, (void)self;
    if (CKomaWindow* k = UiPanels("SetKomaInfo")) k->SetInfo(Int(args[0]), Int(args[1]), Int(args[2]));
    return Finish(done, state, next);
}

SCR_HANDLER(SetKomaColor) {
    (void)func, (void)self;
    if (CKomaWindow* k = UiPanels("SetKomaColor"))
        k->SetBackColor(Int(args[0]), Int(args[1]), Int(args[2]), Int(args[3]), Int(args[4]), Int(args[5]),
                        Int(args[6]));
    return Finish(done, state, next);
}

SCR_HANDLER(MoveKoma) {
    (void)func, (void)self;
    if (CKomaWindow* k = UiPanels("MoveKoma"))
        k->MoveRelative(Int(args[0]), Int(args[1]), Float(args[2]), Float(args[3]), Float(args[4]), Int(args[5]));
    return Finish(done, state, next);
}

SCR_HANDLER(MoveKomaEx) {
    (void)func, (void)self;
    if (CKomaWindow* k = UiPanels("MoveKomaEx")) {
        // The same split as in CreateKoma, but the pairs start at slot 2 because slot 1 is a value
        // of its own.
        const float x[4] = {Float(args[2]), Float(args[4]), Float(args[6]), Float(args[8])};
        const float y[4] = {Float(args[3]), Float(args[5]), Float(args[7]), Float(args[9])};
        k->Move(Int(args[0]), Int(args[1]), x, y, Float(args[10]), Int(args[11]));
    }
    return Finish(done, state, next);
}

SCR_HANDLER(VibrateKoma) {
    (void)func, (void)self;
    if (CKomaWindow* k = UiPanels("VibrateKoma"))
        k->Vibrate(Int(args[0]), Int(args[1]), Int(args[2]), Int(args[3]), Int(args[4]), Int(args[5]), Int(args[6]),
                   Int(args[7]));
    return Finish(done, state, next);
}

// The area-name banner: (picture path, layout 0..2).
SCR_HANDLER(VisualName) {
    (void)func, (void)self;
    // The banner does not hang on GameMain, so the field is asked for only as permission.
    if (UiField("VisualName")) TheBanner().Load(args[0].text, Int(args[1]));
    return Finish(done, state, next);
}

// The 3D portrait commands need the depth-texture option this build leaves
// off: they finish at once without effect.
#define SCR_NO_EFFECT(name)                          \
    SCR_HANDLER(name) {                              \
        (void)func, (void)args, (void)self;          \
        return Finish(done, state, next);            \
    }
SCR_NO_EFFECT(Portrait3D_Set)
SCR_NO_EFFECT(Portrait3D_Release)
SCR_NO_EFFECT(Portrait3D_Create)
SCR_NO_EFFECT(Portrait3D_Close)
SCR_NO_EFFECT(Portrait3D_Anime)
#undef SCR_NO_EFFECT
