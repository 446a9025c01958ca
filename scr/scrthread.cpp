/*
 * Keeps a fixed table of script threads and advances the live ones on each run. A record is free
 * while its age is negative; starting claims the first free one, and stopping releases what it
 * holds and frees it. Kind 0 threads run a copy of a loaded script's function, while the others
 * own their code bytes and hold a reference on a host script. The lock is held during a step and
 * the commands in it may start or stop threads, so it must allow the same caller to enter again.
 */
#include <cstring>
#include <memory>

#include "field/gameservices.h"
#include "core/path.h"
#include "libmisc/util.h"
#include "platform/alert.h"
#include "scr/scroperator.h"
#include "scr/scrvm.h"

struct ScrThreadTable {
    ScrThread threads[kScrThreadCount];
    int32_t idCounter = kScrThreadIdFirst;
    CSema lock;
    // The record being stepped by RunScriptThreads, and what a stop of it
    // during its own step leaves to free once the step has returned.
    int stepping = -1;
    std::vector<ScrFuncContext*> deadCopies;
    std::vector<std::vector<uint8_t>> deadCode;
    ScrThreadTable() { lock.Init("ScrThreads"); }
};

ScrThreadTable& ScrThreads() {
    static ScrThreadTable table;
    return table;
}

namespace {

// Opcodes that, when cut short, require the moved character's base speed to be put back.
bool IsMovingCommand(int op) {
    return (op >= 0x800C && op <= 0x8012) || op == 0x801C || op == 0x808A || op == 0x80EF;
}

// Expects the lock to be held and a live record. It may be called from within the record's own
// step, in which case the code that step is still reading is set aside instead of freed.
void StopOne(ScrThreadTable& t, int index) {
    ScrThread& th = t.threads[index];
    // A finished command has left -1 as its opcode, so this matches only a move that was still in
    // progress.
    if (IsMovingCommand(th.state.opcode)) {
        if (CCharMgr* chr = ScrGetMovedChr(th.state)) Game().RestoreBaseMoveSpeed(chr);
    }
    const bool running = t.stepping == index;
    if (th.kind == 0) {
        if (th.funcCopy) {
            // A thread that stops itself: its step still uses the copy.
            if (running)
                t.deadCopies.push_back(th.funcCopy);
            else
                ScrMemFree(th.funcCopy);
        }
        th.funcCopy = nullptr;
        ReleaseScript(th.scriptId, -1);
        th.scriptId = -1;
    } else {
        // Moving the vector keeps its buffer at the same address, so the pointers the running step
        // holds stay valid until FreeDead.
        if (running)
            t.deadCode.push_back(std::move(th.inlineCode));
        std::vector<uint8_t>().swap(th.inlineCode);
        ReleaseScriptRecord(th.inlineContext.owner);
        th.inlineContext.owner = nullptr;
    }
    th.position = nullptr;
    // The id and name stay behind in the free record, which is why the searches below test the age
    // first.
    th.age = -1;
}

// Call only when no step is using these buffers any more.
void FreeDead(ScrThreadTable& t) {
    for (ScrFuncContext* f : t.deadCopies) ScrMemFree(f);
    t.deadCopies.clear();
    t.deadCode.clear();
}

}  // namespace

int InitScriptThreads(ScrThreadTable& t) {
    ScrLockGuard g(t.lock);
    for (auto& th : t.threads) {
        if (th.funcCopy) ScrMemFree(th.funcCopy);
        th = ScrThread();
        th.age = -1;
    }
    t.idCounter = kScrThreadIdFirst;
    FreeDead(t);
    return 1;
}

int StartScriptThread(ScrThreadTable& t, const void* labelOrCode, int32_t id, int kind, CScript* host, int length,
                      CCharMgr* self) {
    if (!labelOrCode) return 0;
    ScrLockGuard g(t.lock);
    int index = -1;
    for (int i = 0; i < kScrThreadCount; ++i) {
        if (t.threads[i].age < 0) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        // The start commands go on as if it had started; say that it did not.
        plat::Alert("StartScriptThread thread table full\n");
        return 0;
    }
    // The record still counts as free until its age is set at the very end, so the failure returns
    // below need not undo the claim.
    ScrThread& th = t.threads[index];
    ScrCmdState fresh;
    fresh.opcode = 0;
    if (kind == 0) {
        const char* label = static_cast<const char*>(labelOrCode);
        char script[32], function[32];
        if (std::strlen(label) > 63 || !SplitScriptLabel(label, script, function)) return 0;
        int32_t sid = LoadScript(script);
        if (sid < 0) return 0;
        int fi = FindScriptFunction(sid, function);
        ScrFuncContext* copy = fi >= 0 ? GetScriptFunc(sid, fi) : nullptr;
        if (!copy) {
            // Gives back the reference that LoadScript took, since no thread will hold it.
            ReleaseScript(sid, -1);
            return 0;
        }
        th.funcCopy = copy;
        th.scriptId = sid;
        th.funcIndex = fi;
        th.position = copy->code;
        CopyText(th.name, label, sizeof th.name);
    } else {
        if (!host || length <= 0) return 0;
        const auto* bytes = static_cast<const uint8_t*>(labelOrCode);
        // The context and position point into this copy, so it must not be resized while the
        // thread lives.
        th.inlineCode.assign(bytes, bytes + length);
        host->AddRef();
        th.inlineContext = ScrFuncContext();
        th.inlineContext.owner = host;
        th.inlineContext.code = th.inlineCode.data();
        th.inlineContext.length = length;
        th.inlineContext.codeEnd = th.inlineCode.data() + length;
        th.position = th.inlineCode.data();
        if (kind == 1) {
            const char* text = reinterpret_cast<const char*>(bytes);
            size_t n = strnlen(text, static_cast<size_t>(length));
            const char* paren = static_cast<const char*>(std::memchr(text, '(', n));
            // The name stops at the bracket: "Foo(1,2)" is found and stopped as "Foo".
            size_t nameLen = paren ? static_cast<size_t>(paren - text) : n;
            if (nameLen > sizeof th.name - 1) nameLen = sizeof th.name - 1;
            std::memcpy(th.name, text, nameLen);
            th.name[nameLen] = '\0';
            // The text ends before its NUL.
            th.inlineContext.codeEnd = th.inlineCode.data() + n;
        } else {
            th.name[0] = '\0';
        }
    }
    if (id == -1) {
        id = t.idCounter++;
        // After 0x7FFFFFFE is handed out the counter starts over, so it never overflows into
        // negative ids.
        if (t.idCounter > 0x7FFFFFFE) t.idCounter = kScrThreadIdFirst;
    }
    th.id = id;
    th.kind = kind;
    th.self = self;
    th.state = ScrCmdState();
    th.state.opcode = 0;
    // Lets RunScriptThreads notice that a record was stopped and taken again during a step, which
    // the age alone would not show.
    th.generation += 1;
    th.age = 0;
    return 1;
}

int FindThreadById(ScrThreadTable& t, int32_t id) {
    ScrLockGuard g(t.lock);
    for (auto& th : t.threads)
        if (th.age >= 0 && th.id == id) return 1;
    return 0;
}

int FindThreadByName(ScrThreadTable& t, const char* name) {
    if (!name) return 0;
    ScrLockGuard g(t.lock);
    for (auto& th : t.threads)
        if (th.age >= 0 && std::strcmp(th.name, name) == 0) return 1;
    return 0;
}

// Ids need not be unique, so the loop goes on to stop every thread that has this one. Finding none
// also returns 1.
int StopScriptThreadsById(ScrThreadTable& t, int32_t id) {
    ScrLockGuard g(t.lock);
    for (int i = 0; i < kScrThreadCount; ++i)
        if (t.threads[i].age >= 0 && t.threads[i].id == id) StopOne(t, i);
    return 1;
}

int StopScriptThreadsByName(ScrThreadTable& t, const char* name) {
    if (!name) return 1;
    ScrLockGuard g(t.lock);
    for (int i = 0; i < kScrThreadCount; ++i)
        if (t.threads[i].age >= 0 && std::strcmp(t.threads[i].name, name) == 0) StopOne(t, i);
    return 1;
}

int StopAllScriptThreads(ScrThreadTable& t) {
    ScrLockGuard g(t.lock);
    for (int i = 0; i < kScrThreadCount; ++i)
        if (t.threads[i].age >= 0) StopScriptThreadsById(t, t.threads[i].id);
    return 1;
}

int ReleaseScriptThreads(ScrThreadTable& t) { return StopAllScriptThreads(t); }

// Steps the records in table order. A thread started during the run gets its first step at once if
// its record comes later in the table, otherwise on the next run.
int RunScriptThreads(ScrThreadTable& t, int restricted) {
    ScrLockGuard g(t.lock);
    for (int i = 0; i < kScrThreadCount; ++i) {
        ScrThread& th = t.threads[i];
        if (th.age < 0) continue;
        const uint32_t generation = th.generation;
        t.stepping = i;
        bool stopped = false;
        // Each step is checked: a command may stop this very thread (and a
        // new one may take its record) while it runs.
        auto alive = [&]() { return th.age >= 0 && th.generation == generation; };
        if (th.kind == 0) {
            // A loop that never waits (a damaged script) would hold the frame
            // for good: past the bound the thread goes on where it stopped on
            // the next run.
            int steps = 0;
            do {
                const uint8_t* pos = StepScript(th.position, th.funcCopy, &th.state, th.self, restricted);
                // The returned position belongs to the old code. Storing it would damage a new
                // thread that has taken the record.
                if (!alive()) {
                    stopped = true;
                    break;
                }
                th.position = pos;
            } while (th.state.goOn && th.position && ++steps < kScrThreadStepsPerRun);
        } else {
            // Inline threads get one step per run, even if the command asks to go on.
            const uint8_t* pos = StepScript(th.position, &th.inlineContext, &th.state, th.self, restricted);
            if (!alive())
                stopped = true;
            else
                th.position = pos;
        }
        // Cleared before the stop below, so that a thread that has ended is freed directly and not
        // set aside.
        t.stepping = -1;
        FreeDead(t);
        if (stopped) continue;
        th.age += 1;
        if (!th.position) {
            // The id is changed first so that the stop hits only this thread; others that shared
            // its old id keep running.
            th.id = -2;
            StopScriptThreadsById(t, -2);
        }
    }
    return 1;
}

int LiveThreadCount(ScrThreadTable& t) {
    ScrLockGuard g(t.lock);
    int n = 0;
    for (auto& th : t.threads) n += th.age >= 0;
    return n;
}

// A name buffer must hold 64 bytes, and any output may be null. A free record also returns true,
// so the caller has to check for a negative age.
bool ThreadSnapshot(ScrThreadTable& t, int index, char* name, int32_t* id, int32_t* age, int32_t* kind) {
    if (index < 0 || index >= kScrThreadCount) return false;
    ScrLockGuard g(t.lock);
    const ScrThread& th = t.threads[index];
    if (name) CopyText(name, th.name, 64);
    if (id) *id = th.id;
    if (age) *age = th.age;
    if (kind) *kind = th.kind;
    return true;
}

// Hands out the record itself, not a copy, and does so for free records too; only a bad index
// gives null.
ScrThread* ThreadRecord(ScrThreadTable& t, int index) {
    return (index >= 0 && index < kScrThreadCount) ? &t.threads[index] : nullptr;
}

void SetThreadIdCounter(ScrThreadTable& t, int32_t next) {
    ScrLockGuard g(t.lock);
    t.idCounter = next;
}
