// Menu, time-attack and game-flow commands: the field's menus and boards
// opened from an event, the extended yes/no question, the time-attack
// battles and the countdown, movies, the place name, diary and trophy
// records, the return to the title or the memory menu. Windows, menus and
// the box belong to the main thread: a worker that reaches one of those
// commands is refused with an alert (as the dialogue commands are).
#include <cstdio>
#include <cstring>

#include "actor/arrangebase.h"
#include "app/game.h"
#include "app/global.h"
#include "field/gamemain.h"
#include "field/playrecords.h"
#include "field/ui/msgwindows.h"
#include "libmisc/libcpu.h"
#include "menu/campmenu.h"
#include "menu/memorymenu.h"
#include "platform/alert.h"
#include "field/ui/automap.h"
#include "scr/calctext.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;


namespace {

constexpr int kFlagTimerFrames = 447;
constexpr int kFlagBattle = 448;
constexpr int kFlagMemoryStart = 521;
constexpr int kFlagReturnRequest = 405;
constexpr int kFlagTimeAtkGate = 13;
constexpr int kReturnFromMemory = 300;
constexpr int kScreenMap = 1;
constexpr int kFirstBattle = 1, kLastBattle = 20;

// Waits for the next step.
const uint8_t* Wait(ScrCmdState* state, const uint8_t* next) {
    state->goOn = 0;
    return next;
}

// A menu screen opened from the event; the event waits while it is up.
CZumoWindowBase* OpenScriptMenu(GameMain& gm, const char* name) {
    if (!gm.OpenMenuScreen(name, 1)) return nullptr;
    return static_cast<CZumoWindowBase*>(gm.screenObject);
}

int32_t Flag(int n) { return GameFlagRead(n); }

}  // namespace

// ---------------------------------------------------------------------------
// Menus and boards

SCR_HANDLER(WarpMenu) {
    (void)func, (void)self;
    if (ScrUiField("WarpMenu")) AutoMap::OpenMapScreen(Int(args[0]));
    return Finish(done, state, next);
}

// Commands of menus this game does not have: nothing to do.
#define SCR_NOTHING(name)                   \
    SCR_HANDLER(name) {                     \
        (void)func, (void)args, (void)self; \
        return Finish(done, state, next);   \
    }
SCR_NOTHING(TopicMenu)
SCR_NOTHING(PartyMenu)
SCR_NOTHING(AutoSave)
SCR_NOTHING(MPMenu)
#undef SCR_NOTHING

SCR_HANDLER(TimeStop) {
    (void)func, (void)self;
    if (GameMain* gm = FindCurrentGameMain()) gm->timeStopCounter = Int(args[0]);
    return Finish(done, state, next);
}

// kind 1 the camp, 2 the system menu; the command finishes on the call after
// the opening (the event stood still while the menu was up).
SCR_HANDLER(CampMenu) {
    (void)func, (void)self;
    if (state->frames > 0) {
        SetScriptMenuMode(0);
        return Finish(done, state, next);
    }
    GameMain* gm = ScrUiField("CampMenu");
    if (!gm) return Finish(done, state, next);
    const int kind = Int(args[0]);
    if (kind == 1 || kind == 2) {
        SetScriptMenuMode(kind);
        OpenScriptMenu(*gm, kind == 1 ? "CAMPMENU" : "SYSTEMMENU");
        gm->menuWord = 2;
    }
    return Wait(state, next);
}

SCR_HANDLER(QuestBoard) {
    (void)func, (void)self;
    if (GameMain* gm = ScrUiField("QuestBoard")) {
        gm->boardRegion = Int(args[0]);
        OpenScriptMenu(*gm, "BOARDMENU");
        gm->menuWord = 2;
    }
    return FinishFrameEnd(done, state, next);
}

// The memory menu in the mode in which one given scene must be picked.
SCR_HANDLER(MemoryMenu) {
    (void)func, (void)self;
    if (GameMain* gm = ScrUiField("MemoryMenu")) {
        SetScriptMenuMode(1);
        if (auto* m = dynamic_cast<CZumoMemoryMenu*>(OpenScriptMenu(*gm, "MEMORYMENU")))
            m->SetScriptMode(Int(args[0]));
        gm->menuWord = 2;
    }
    return Finish(done, state, next);
}

SCR_HANDLER(ReturnMemoryMenu) {
    (void)func, (void)args, (void)self;
    if (Flag(kFlagMemoryStart)) SetGameFlag(kFlagReturnRequest, kReturnFromMemory);
    return FinishFrameEnd(done, state, next);
}

SCR_HANDLER(SetMapViewPos) {
    (void)func, (void)self;
    GameMain* gm = ScrUiField("SetMapViewPos");
    if (gm && gm->screenObject && gm->screenKind == kScreenMap)
        gm->SetMapViewPos(static_cast<float>(Int(args[0])), static_cast<float>(Int(args[1])));
    return Finish(done, state, next);
}

// (flag, question, b, c): the answer (1 yes, 0 no) into game flag `flag`;
// b = 0 starts on yes. c takes the place of the plain command's spare 0,
// which the box has no use for.
SCR_HANDLER(YesNoMenuEx) {
    (void)func, (void)self;
    const int flag = Int(args[0]);
    const int initial = Int(args[2]) == 0 ? 1 : 0;
    if (!IsMainThread() && ArrangePassDepth() != 0) {
        plat::Alert("YesNoMenuEx: main thread only");
        SetGameFlag(flag, initial);
        return Finish(done, state, next);
    }
    GameMain* gm = FindCurrentGameMain();
    if (!gm) return Finish(done, state, next);
    // Another runner's box is open: ask once it has closed.
    if (gm->yesNoBox) return Wait(state, next);
    SetGameFlag(flag, gm->OpenYesNo(args[1].text, nullptr, nullptr, initial, 5, 0, 0, 10, 0, 0));
    return Finish(done, state, next);
}

// ---------------------------------------------------------------------------
// Time attack and the countdown

// Only battles 1..20 have a record: another number would index past the
// best times and the record bits, so it starts nothing.
SCR_HANDLER(TimeAtkStart) {
    (void)func, (void)self;
    const int battle = Int(args[0]);
    if (battle < kFirstBattle || battle > kLastBattle) {
        char text[64];
        std::snprintf(text, sizeof text, "TimeAtkStart: battle %d out of range", battle);
        plat::Alert(text);
        return Finish(done, state, next);
    }
    if (GameMain* gm = FindCurrentGameMain()) {
        SetGameFlag(kFlagTimerFrames, 0);
        SetGameFlag(kFlagBattle, battle);
        gm->timeMode = 1;
    }
    return Finish(done, state, next);
}

SCR_HANDLER(TimeAtkEnd) {
    (void)func, (void)args, (void)self;
    if (GameMain* gm = FindCurrentGameMain()) {
        SetGameFlag(kFlagTimeAtkGate, 0);
        gm->timeMode = 0;
    }
    return Finish(done, state, next);
}

SCR_HANDLER(TimeAtkMenuReset) {
    (void)func, (void)args, (void)self;
    if (ScrUiField("TimeAtkMenuReset")) FieldMessageWindows::ResetSelectMenu();
    return Finish(done, state, next);
}

SCR_HANDLER(TimeAtkMenuAdd) {
    (void)func, (void)self;
    if (ScrUiField("TimeAtkMenuAdd")) FieldMessageWindows::AddSelectItem(args[0].text, Int(args[1]));
    return Finish(done, state, next);
}

// Default placement, 15 frames, the row of the work slot's value
// preselected; the trailing 1 has no place in the list's request.
SCR_HANDLER(TimeAtkMenuOpen) {
    (void)func, (void)self;
    if (ScrUiField("TimeAtkMenuOpen")) FieldMessageWindows::OpenSelectMenu(Int(args[0]), -1, -1, -1, -1, 15, 0);
    return Finish(done, state, next);
}

// The battle's best time and records, then the script ends.
SCR_HANDLER(EndTimeAtk) {
    (void)next, (void)args, (void)self;
    PlayRecords::EndTimeAtk();
    func->blockDepth = 0;
    *done = 1;
    state->goOn = 0;
    return nullptr;
}

// seconds >= 1 counts down and runs the label at 0; else the countdown stops.
SCR_HANDLER(Timer) {
    (void)func, (void)self;
    GameMain* gm = FindCurrentGameMain();
    if (!gm) return Finish(done, state, next);
    const int seconds = Int(args[0]);
    if (seconds >= 1) {
        gm->timeMode = 2;
        std::snprintf(gm->timeOutLabel, sizeof gm->timeOutLabel, "%s", args[1].text);
        SetGameFlag(kFlagTimerFrames, seconds * 30);
    } else {
        gm->timeMode = 0;
        SetGameFlag(kFlagTimerFrames, 0);
        gm->timeOutLabel[0] = 0;
    }
    return Finish(done, state, next);
}

// ---------------------------------------------------------------------------
// Movies, place name, records and leaving

// (name, a, b): the movie's mode is a for skipping, b for its music.
SCR_HANDLER(Movie) {
    (void)func, (void)self;
    CGame* game = CurrentGame();
    if (game && game->global && ScrUiField("Movie"))
        game->global->StartMovie(args[0].text, 0, (Int(args[1]) != 0 ? 1 : 0) + 2 * (Int(args[2]) != 0 ? 1 : 0));
    return Finish(done, state, next);
}

SCR_HANDLER(WaitMovie) {
    (void)func, (void)args, (void)self;
    CGame* game = CurrentGame();
    if (game && game->global && !game->global->IsMovieIdle()) return Wait(state, next);
    return Finish(done, state, next);
}

SCR_HANDLER(SetPlaceName) {
    (void)func, (void)self;
    if (GameMain* gm = FindCurrentGameMain())
        std::snprintf(gm->placeName, sizeof gm->placeName, "%s", args[0].text);
    return Finish(done, state, next);
}

// The play time in frames (held within the signed range) or 0.
SCR_HANDLER(SetDiaryFlag) {
    (void)func, (void)self;
    int32_t value = 0;
    if (Int(args[1]) != 0) {
        const CGame* game = CurrentGame();
        const uint32_t t = game && game->field ? game->field->playTime : 0;
        value = t > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(t);
    }
    ScrOpePunc().CSOC_SetFlag(Int(args[0]), value);
    return Finish(done, state, next);
}

SCR_HANDLER(GetTrophy) {
    (void)func, (void)self;
    if (CGame* game = CurrentGame()) PlayRecords::UnlockTrophy(*game, Int(args[0]));
    return Finish(done, state, next);
}

SCR_HANDLER(ReturnTitle) {
    (void)func, (void)args, (void)self;
    if (GameMain* gm = FindCurrentGameMain()) gm->exitRequest = 1;
    return Finish(done, state, next);
}
