// The item cue queue.
#include "field/itemcues.h"

#include <cstring>

#include "app/game.h"
#include "field/gamemain.h"

namespace {

// Keeps named script cues in a ring and plays them one at a time. Push writes at writeIndex;
// Update takes the entry at readIndex, has StartCue load its script and steps it until goOn clears
// or the script ends. Push, Waiting, Clear and Update hold the semaphore, while StartCue and
// ReleaseRunning take no lock themselves and rely on their caller.
constexpr uint32_t kFieldTalkOpenItemcues = 0x008;

// RAII over the queue's semaphore; CSema sets itself up again on first use
// after a Destroy.
struct CueLock {
    explicit CueLock(CSema& s) : sema(s) { sema.Enter(); }
    ~CueLock() { sema.Leave(); }
    CueLock(const CueLock&) = delete;
    CueLock& operator=(const CueLock&) = delete;
    CSema& sema;
};

}  // namespace

ItemCueQueue::~ItemCueQueue() { ReleaseRunning(); }

void ItemCueQueue::ReleaseRunning() {
    if (scriptId >= 0) ReleaseScript(scriptId, -1);
    ScrMemFree(func);
    func = nullptr;
    state = nullptr;
    scriptId = -1;
}

void ItemCueQueue::Init() {
    ReleaseRunning();
    readIndex = writeIndex = 0;
    functionIndex = 0;
    object = nullptr;
    context = ScrCmdState();
    for (Entry& e : ring) e = Entry();
    sema.Init("itemcuesema");
}

// The inner block ends the lock first; otherwise its destructor would leave a semaphore already
// destroyed.
void ItemCueQueue::Clear() {
    {
        CueLock lock(sema);
        ReleaseRunning();
        object = nullptr;
        readIndex = writeIndex;
    }
    sema.Destroy();
}

// One slot stays free to tell full from empty, so at most 127 cues wait.
int ItemCueQueue::Push(const char* name, CCharMgr* who) {
    if (!name) return 0;
    CueLock lock(sema);
    const int next = (writeIndex + 1) % kEntries;
    // A full ring would wrap onto the oldest waiting cue and lose all of them.
    if (next == readIndex) return 0;
    Entry& e = ring[writeIndex];
    std::strncpy(e.name, name, kNameSize - 1);
    e.name[kNameSize - 1] = 0;
    e.object = who;
    writeIndex = next;
    return 1;
}

int ItemCueQueue::Waiting() {
    CueLock lock(sema);
    // Adding kEntries keeps a wrapped difference positive: read 126, write 2 gives 4.
    return (writeIndex - readIndex + kEntries) % kEntries;
}

// A label that cannot be split leaves the running cue alone; later failures end with nothing
// running and the script released.
int ItemCueQueue::StartCue(const char* name, CCharMgr* who) {
    char script[kScrFunctionNameSize], function[kScrFunctionNameSize];
    if (!SplitScriptLabel(name, script, function)) return 0;
    ReleaseRunning();
    scriptId = LoadScript(script);
    if (scriptId < 0) {
        scriptId = -1;
        return 0;
    }
    functionIndex = FindScriptFunction(scriptId, function);
    if (functionIndex >= 0) {
        object = who;
        func = GetScriptFunc(scriptId, functionIndex);
        if (func && func->code) {
            state = func->code;
            return 1;
        }
    }
    ReleaseRunning();
    return 0;
}

void ItemCueQueue::Update(uint32_t fieldFlags) {
    CueLock lock(sema);
    for (;;) {
        // The talk flag holds back new cues only; one already running is still stepped.
        if (!Running() && readIndex != writeIndex && !(fieldFlags & kFieldTalkOpenItemcues)) {
            const Entry& e = ring[readIndex];
            // A cue that does not start is dropped; the queue moves on.
            StartCue(e.name, e.object);
            readIndex = (readIndex + 1) % kEntries;
            context = ScrCmdState();
            context.goOn = 1;
            if (!Running()) continue;
        }
        if (!Running()) return;
        while (state && context.goOn) state = StepScript(state, func, &context, object, 0);
        // The script paused: goOn is set again so that the next frame resumes from state.
        if (state) {
            context.goOn = 1;
            return;
        }
        // Ended: the next cue may start in this same call.
        ReleaseRunning();
    }
}

void UpdateItemCues(GameMain& gm) {
    const CGame* game = gm.owner;
    gm.itemCues.Update(game ? game->fieldFlags.load(std::memory_order_relaxed) : 0);
}

void ClearItemCues(GameMain& gm) { gm.itemCues.Clear(); }
