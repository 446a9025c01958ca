// Control-flow commands: the end of a function, compiled branches and jumps,
// thread start, wait and stop, event cues and the plain waits.
#include <cmath>
#include <cstdint>
#include <vector>

#include "field/gameservices.h"
#include "platform/alert.h"
#include "scr/scrcmd.h"

namespace {

// next + a signed distance, without forming an out-of-range pointer: the
// stepper checks the result against the function's code.
const uint8_t* Jump(const uint8_t* next, int32_t distance) {
    // Going through intptr_t extends the sign before the unsigned addition, so a distance of -12
    // wraps round to an address 12 bytes before next.
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(next) + static_cast<uintptr_t>(static_cast<intptr_t>(distance)));
}

// Marks the command as done and names the place to continue from. Handlers that wait return next
// without calling this, which leaves done and goOn as they were.
const uint8_t* FinishScrcmdFlow(int32_t* done, ScrCmdState* state, const uint8_t* to, int goOn = 1) {
    *done = 1;
    state->goOn = goOn;
    return to;
}

}  // namespace

// All modes lead from 0 at t = 0 to 1 at t = 1. At 0.25, mode 2 gives about 0.146 with a slow
// start and end, mode 4 gives about 0.383 with a fast start, and other modes give 0.25. t is not
// clamped, so callers keep it in range.
float ScrEase(float t, int mode) {
    constexpr float kPi = 3.14159265f;
    if (mode == 2) return (1.0f - std::cos(kPi * t)) * 0.5f;
    if (mode == 4) return std::sin(kPi * t * 0.5f);
    return t;
}

SCR_HANDLER(End) {
    (void)next, (void)func, (void)args, (void)self;
    return FinishScrcmdFlow(done, state, nullptr, 0);
}

// A branchFlag of 1 tells a following ElseIf or Else that no earlier arm was taken. The true path
// enters the body and leaves the flag as it found it.
SCR_HANDLER(If) {
    (void)self;
    if (args[0].value.GetInt() == 0) {
        func->branchFlag = 1;
        return FinishScrcmdFlow(done, state, Jump(next, args[1].value.GetInt()));
    }
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(ElseIf) {
    (void)self;
    // A flag of 0 means an earlier arm ran, so this one is skipped without looking at its
    // condition. A false condition takes the same jump but sets the flag to 1 for the next arm.
    if (func->branchFlag == 0) return FinishScrcmdFlow(done, state, Jump(next, args[1].value.GetInt()));
    if (args[0].value.GetInt() == 0) {
        func->branchFlag = 1;
        return FinishScrcmdFlow(done, state, Jump(next, args[1].value.GetInt()));
    }
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(Else) {
    (void)self;
    if (func->branchFlag == 0) return FinishScrcmdFlow(done, state, Jump(next, args[0].value.GetInt()));
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(Switch) {
    (void)self;
    // Both values live in the function's state because Case and Default run later as separate
    // commands.
    func->switchValue = args[0].value.GetInt();
    func->branchFlag = 1;
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(Goto) {
    (void)func, (void)self;
    return FinishScrcmdFlow(done, state, Jump(next, args[0].value.GetInt()));
}

SCR_HANDLER(Break) {
    (void)func, (void)self;
    return FinishScrcmdFlow(done, state, Jump(next, args[0].value.GetInt()));
}

SCR_HANDLER(BlockEnd) {
    (void)func, (void)args, (void)self;
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(Case) {
    (void)self;
    // After Switch stored 3, a Case of 2 jumps on and a Case of 3 enters its body. With the flag
    // at 0 the value is not compared at all, which lets one case run on into the next.
    if (func->branchFlag != 0 && args[0].value.GetInt() != func->switchValue) {
        func->branchFlag = 1;
        return FinishScrcmdFlow(done, state, Jump(next, args[1].value.GetInt()));
    }
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(Default) {
    (void)self;
    // Here a flag of 0 skips the body, the opposite of what it does in Case.
    if (func->branchFlag == 0) return FinishScrcmdFlow(done, state, Jump(next, args[0].value.GetInt()));
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(ExecuteCmd) {
    (void)self;
    const int32_t id = args[0].value.GetInt();
    const int32_t length = args[1].value.GetInt();
    // The inline code must lie inside the function's code.
    const uintptr_t room = func->codeEnd ? static_cast<uintptr_t>(func->codeEnd - next) : UINTPTR_MAX;
    // With 20 bytes left, a length of 24 raises the alert and ends the function. When codeEnd is
    // null, only the test for a positive length can fail.
    if (length <= 0 || static_cast<uintptr_t>(length) > room) {
        plat::Alert("ExecuteCmd length over\n");
        return FinishScrcmdFlow(done, state, nullptr, 0);
    }
    std::vector<uint8_t> tmp(next, next + length);  // "execute_tmp"
    StartScriptThread(ScrThreads(), tmp.data(), id > 0 ? id : -1, 2, func->owner, length, nullptr);
    // Continues behind the inline bytes, so the calling thread does not run the code it handed to
    // the new one.
    return FinishScrcmdFlow(done, state, next + length);
}

SCR_HANDLER(ExecuteFunc) {
    (void)func, (void)self;
    const int32_t id = args[0].value.GetInt();
    StartScriptThread(ScrThreads(), args[1].text, id > 0 ? id : -1, 0, nullptr, 0, nullptr);
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(WaitThread) {
    (void)func, (void)self;
    // While the thread exists the command stays unfinished and is tried again; an id that matches
    // no thread passes at once.
    if (FindThreadById(ScrThreads(), args[0].value.GetInt())) return next;
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(WaitThread2) {
    (void)func, (void)self;
    if (FindThreadByName(ScrThreads(), args[0].text)) return next;
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(StopThread) {
    (void)func, (void)self;
    StopScriptThreadsById(ScrThreads(), args[0].value.GetInt());
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(StopThread2) {
    (void)func, (void)self;
    StopScriptThreadsByName(ScrThreads(), args[0].text);
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(EventCue) {
    (void)func, (void)self;
    Game().RunEventByLabel(args[0].text, nullptr);
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(Wait) {
    (void)func, (void)self;
    if (state->frames >= args[0].value.GetInt()) return FinishScrcmdFlow(done, state, next);
    return next;
}

SCR_HANDLER(WaitFade) {
    (void)func, (void)args, (void)self;
    if (Game().IsFadeActive()) return next;
    return FinishScrcmdFlow(done, state, next);
}

SCR_HANDLER(WaitMenu) {
    (void)func, (void)self;
    GameServices& game = Game();
    // The bit is raised on every poll and lowered only on the finishing one.
    GameFieldFlags().fetch_or(0x2000u);
    const int n = args[0].value.GetInt();
    const bool idle = !game.IsSelectMenuActive() && game.ScreenKind() != 1;
    // The frame limit counts only when positive; with 0 the command waits until no select menu is
    // active and the screen kind is not 1.
    if (idle || (n > 0 && state->frames >= n)) {
        GameFieldFlags().fetch_and(~0x2000u);
        return FinishScrcmdFlow(done, state, next);
    }
    return next;
}
