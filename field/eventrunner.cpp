// The event runner: queued requests become the one main event, which then
// advances with the script threads. Restricted runs (every logic step but a
// frame's first) only move, turn, wait and work the camera; full runs start
// requests and execute everything.
#include <cstdint>

#include "actor/charmgr.h"
#include "app/game.h"
#include "field/fieldframe.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "scr/scrvm.h"

namespace {

constexpr int kFlagMapViewEventrunner = 434;
constexpr uint32_t kFieldTalkOpen = 0x008;
constexpr uint32_t kFieldYesNoOpen = 0x200;
constexpr uint32_t kFieldIdleBits = 0x080 | 0x040;
// Requests one run may start: the ring's size, so every request waiting when
// a run begins still starts in it. An event that queues itself again as it
// ends would otherwise keep the run from ever returning; past the bound its
// request waits for the next full run.
constexpr int kStartsPerRun = 64;

// A screen of the field other than a plain talk window holds the main event.
bool FieldLetsEventAdvance(const GameMain* gm) {
    if (!gm) return true;
    if (gm->pauseBits & ~1u) return false;
    return !(gm->menuWord != 0 && gm->screenKind != 1);
}

void ClearFirstSpeaker(GameMain* gm) {
    if (gm) gm->messageWindows[0].SetSpeakerName("", 1);
}

}  // namespace

int CGame::RunEvents(int checkTriggers, int restricted) {
    evcueSema_.Enter();
    GameMain* gm = FindCurrentGameMain();
    const bool mapView = GameFlagRead(kFlagMapViewEventrunner) == 1;
    int starts = 0;
    for (;;) {
        const bool running = eventScript >= 0 && eventCode;
        if (!restricted && !running && labelCount > 0 && !(fieldFlags & kFieldTalkOpen) && !mapView &&
            starts < kStartsPerRun) {
            ++starts;
            ClearFirstSpeaker(gm);
            EventLabel request;
            TakeEventLabel(&request);
            // A label that does not load leaves no main event; the next
            // request waits for the next full run.
            const int loaded = LoadEventFunction(request.label, request.owner);
            if (!loaded) eventCode = nullptr;
            FieldTracef("event", "start %.32s%s", request.label, loaded ? "" : " (not found)");
            eventStarted = 1;
            eventState = ScrCmdState();
        }
        bool ended = false;
        while (FieldLetsEventAdvance(gm) && eventScript >= 0 && eventCode && eventStarted &&
               !(fieldFlags & kFieldYesNoOpen) && !mapView) {
            eventCode = StepScript(eventCode, eventFunc, &eventState, static_cast<CCharMgr*>(eventOwner), restricted);
            if (!eventCode) {
                ended = true;
                break;
            }
            if (!eventState.goOn) break;
        }
        if (!ended) break;
        // An ended event takes its threads with it, and the next request may
        // start in the same run.
        ScrMemFree(eventFunc);
        eventFunc = nullptr;
        ReleaseScript(eventScript, -1);
        eventScript = -1;
        eventFunction = -1;
        eventOwner = nullptr;
        ClearFirstSpeaker(gm);
        StopAllScriptThreads(ScrThreads());
    }
    eventStarted = 1;
    if (!mapView) RunScriptThreads(ScrThreads(), restricted);
    if (eventScript < 0 && labelCount == 0) fieldFlags &= ~kFieldIdleBits;
    if (checkTriggers && leader) leader->CheckMapTriggers(0, 1, nullptr, 0);
    evcueSema_.Leave();
    return 1;
}
