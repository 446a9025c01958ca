#pragma once
// The field's per-step passes over the placed objects. Each pass is a master
// job, run on the thread that asks for it, that splits the arrange pool into
// up to six lists and runs them on "ArgCalcULT": the pending pushes, the
// updates and the preparation for drawing. The lists of a pass are handed
// out at once in chunks of a few objects; with more than one worker the
// master job claims chunks too and sleeps only once none is left, so a
// worker that loses its core holds back one small chunk at most. A pass over
// few objects runs all its lists on the calling thread. A child is always
// put into its parent's list, behind it, and a family stays in one chunk, so
// a job never waits for another one; a parent that is not in the pool
// counts as none, and objects whose parents form a cycle are stepped in pool
// order.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "libmisc/libcpu.h"

class CArrangeBase;
class CCharMgr;
class GameMain;

namespace ActorPasses {
// Indices into CArrangeBase::passFlags.
enum : int { kCalcDone = 0, kCalcList = 1, kPreCalcList = 2, kPreCalcDone = 3 };
constexpr uint8_t kFarAway = 0xFF;
constexpr int kLists = 6;
constexpr int kListCapacity = 512;  // the arrange pool's capacity
enum : int { kVecPass = 0, kCalcPass = 1, kPrePass = 2 };
}  // namespace ActorPasses

// What the passes' weighing measures, on the thread that runs the passes: a
// monotonic time in microseconds (only its differences count: a pass's
// time) and how many times that thread has lost its core. Unset: the steady
// clock and plat::ThreadPreemptions; a test gives its own to drive the
// weighing whatever the machine's load.
struct ActorPassMeasures {
    std::function<double()> nowUs;
    std::function<uint64_t()> preemptions;
};

// What a field keeps for its passes.
struct ActorPassState {
    ActorPassState() = default;
    ~ActorPassState() { ownPool.Release(); }
    // Lays ownPool over a buffer of its own: it outlives any core heap.
    void InitOwnPool();
    ActorPassState(const ActorPassState&) = delete;
    ActorPassState& operator=(const ActorPassState&) = delete;

    // Job records come from the kernel's frame heap; without a running kernel
    // (tools, tests) from this pool, emptied whenever the master pool is idle.
    MallocVHeap ownPool;
    std::unique_ptr<uint8_t[]> ownBuffer;
    // Non-empty lists the last split of each pass made.
    std::atomic<int32_t> listJobs[3] = {};
    // Per pass (on the thread that runs the passes), as the passes weigh the
    // workers' help: the wall time per object, in microseconds, of the passes
    // run on the workers and of those run on the calling thread alone (0:
    // none yet), and which of the two is now the best; the way the pass now
    // running takes, whether that is a try of the other way and whether it
    // changed the way (then it is not counted); passes left before the next
    // try, the gap between tries, and the passes left in the try running.
    float workersUs[3] = {};
    float aloneUs[3] = {};
    bool bestAlone[3] = {};
    bool alone[3] = {};
    bool trying[3] = {};
    bool warming[3] = {};
    int32_t tryLeft[3] = {};
    int32_t tryGap[3] = {};
    int32_t tryRunLeft[3] = {};
    // The calling thread's count of lost cores when the last pass began, and
    // the passes since it last grew.
    uint64_t preemptions = 0;
    int32_t calmPasses = 0;
    ActorPassMeasures measures;
};

// The lists one split makes: pool indices in list order.
struct ActorPassLists {
    int32_t count[ActorPasses::kLists] = {};
    int16_t items[ActorPasses::kLists][ActorPasses::kListCapacity];
};

// The splits over the objects (n at most 512) as the master jobs make them;
// they set the objects' list bytes. frame staggers the pre-calc phase flags.
void SplitVecCalc(CArrangeBase* const* objects, int n, ActorPassLists& out);
void SplitCalc(CArrangeBase* const* objects, int n, const CArrangeBase* leader, GameMain* gm, ActorPassLists& out);
void SplitPreCalc(CArrangeBase* const* objects, int n, ActorPassLists& out);

// Creates the pools when they are missing: "MasterULT" (64 jobs, 1 worker)
// and "ArgCalcULT" (1,024 jobs, 1 or 3 workers; one worker runs the lists in
// a fixed order). 0, or -1 when a pool could not be made.
int StartActorPasses(GameMain& gameMain, int workers);
// Process-wide, set before a field starts: serial passes make no
// "ArgCalcULT", so every list runs on the calling thread in list order and
// every draw comes from that thread's generator (runs played again draw for
// draw).
void SetSerialActorPasses(bool serial);
bool SerialActorPasses();

// The field step's use of the passes (main thread). SubmitActorUpdates takes
// the pick-up snapshot and submits "MArgBaseVecCalc" and "MArgBaseCalc";
// FinishActorUpdates waits for them and then runs what the updates queued
// for the main thread; SubmitActorPrePass submits "MArgBasePreCalc";
// WaitActorPasses waits for every master job.
void SubmitActorUpdates(GameMain& gameMain, int32_t lastStep);
void FinishActorUpdates(GameMain& gameMain);
void SubmitActorPrePass(GameMain& gameMain);
void WaitActorPasses(GameMain& gameMain);

// The most objects a pass runs on the calling thread rather than on the
// workers, by the value of the workers switch (ENGINE_PASSES_ON_WORKERS): a
// whole number other than 0 hands every pass to the workers (0); unset,
// empty, 0 or anything else keeps the limit (64).
int InlineObjectsFor(const char* passesOnWorkers);

// The three passes of one logic step, waited for (no draw flags cleared, so a
// second call in the same frame prepares nothing again).
int RunActorPasses(GameMain& gameMain, int32_t lastStep);
// One logic step of the field's objects as tools and tests drive it: the
// draw flags cleared (as the field step does), the three passes, then the
// effect hits. The pools are started with three workers when missing.
int StepFieldActors(GameMain& gameMain, int32_t lastStep);
