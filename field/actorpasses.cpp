// The field's per-step passes over the placed objects: master jobs on the
// calling thread, list jobs on "ArgCalcULT", and the serial update.
#include "field/actorpasses.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/crosschange.h"
#include "actor/debris.h"
#include "actor/surroundings.h"
#include "app/game.h"
#include "app/touchinput.h"
#include "effect/efxmgr.h"
#include "field/gamemain.h"
#include "gfx/kernel.h"
#include "model/obj.h"
#include "platform/clock.h"

using namespace ActorPasses;

namespace {

constexpr int kOwnPoolSize = 256 * 1024;

bool Parked(CArrangeBase* o) { return o->GetPos()->x < -50000.0f; }

// The pool's objects with their characters and the pool index of each
// character's parent (-1: none, or a parent that is not in the pool).
struct Gathered {
    int n = 0;
    CArrangeBase* objects[kListCapacity];
    CCharMgr* chars[kListCapacity];
    int16_t parent[kListCapacity];
};

void Gather(CArrangeBase* const* objects, int n, Gathered& g) {
    g.n = std::clamp(n, 0, kListCapacity);
    struct Key {
        const CArrangeBase* object;
        int16_t index;
    };
    Key sorted[kListCapacity];
    bool owned = false;
    for (int i = 0; i < g.n; ++i) {
        g.objects[i] = objects[i];
        g.chars[i] = ToCharMgr(objects[i]);
        g.parent[i] = -1;
        owned = owned || (g.chars[i] && g.chars[i]->ownerChar);
        sorted[i] = {objects[i], static_cast<int16_t>(i)};
    }
    // The parents are looked up only when some character has one.
    if (!owned) return;
    std::sort(sorted, sorted + g.n, [](const Key& a, const Key& b) { return a.object < b.object; });
    for (int i = 0; i < g.n; ++i) {
        const CCharMgr* c = g.chars[i];
        if (!c || !c->ownerChar) continue;
        // Compared as an address only: a parent outside the pool may be gone.
        const CArrangeBase* p = static_cast<const CArrangeBase*>(c->ownerChar);
        const Key* it = std::lower_bound(sorted, sorted + g.n, p,
                                         [](const Key& k, const CArrangeBase* v) { return k.object < v; });
        if (it != sorted + g.n && it->object == p && it->index != i) g.parent[i] = it->index;
    }
}

void GatherPool(Gathered& g) {
    CArrangeBase* objects[kListCapacity];
    const int n = std::min(ArrangePool::Count(), kListCapacity);
    for (int i = 0; i < n; ++i) objects[i] = ArrangePool::At(i);
    Gather(objects, n, g);
}

void Append(ActorPassLists& out, int list, int index) {
    out.items[list][out.count[list]++] = static_cast<int16_t>(index);
}

void ClearLists(ActorPassLists& out) { std::fill(std::begin(out.count), std::end(out.count), 0); }

bool ActiveInField(const CArrangeBase* leader, GameMain* gm, CCharMgr* c) {
    if (c == leader) return true;
    if (!gm) return false;
    const int member = gm->GetPartyIndexOfActor(c);
    return member >= 0 && member < GameMain::kPartySlots && gm->partyState[member] == kPartyMember;
}

bool FarByItself(CCharMgr* c) { return !c->IsSubAtari() && c->modelRoot && Parked(c); }

void SendTouchRegionAway(CArrangeBase* o) {
    TouchInput* touch = ArrangeTouch();
    if (!touch || o->arrangeId == CArrangeBase::kNoArrangeId) return;
    const int id = o->arrangeId + CArrangeBase::kTouchRegionBase;
    touch->SetRegionArea(id, -100.0f, -100.0f, -100.0f, -100.0f);
    touch->SetRegionFlag(id, 0, 0);
}

// -- Job records --

struct VecRecord {
    int32_t count;
    CArrangeBase** objects;
    CCharMgr** characters;  // the object when it is a character, else null
};

struct CalcRecord {
    int32_t count;
    int32_t lastStep;
    CArrangeBase** objects;
    CCharMgr** characters;  // the object when it is a character, else null
    CCharMgr** parents;     // the parent in the pool, else null
};

struct PreRecord {
    int32_t count;
    CArrangeBase** objects;
    uint8_t* phases;
    CCharMgr** characters;  // the object when it is a character, else null
};

// A block of the kernel's frame heap (or of the field's own pool) taken on
// the main thread; the master job carves its list records out of it.
uint8_t* AllocBlock(GameMain& gm, uint32_t size) {
    CGame* game = gm.owner ? gm.owner : ArrangeGame();
    if (game && game->kernel && game->kernel->renderCommandList.Started())
        if (void* p = game->kernel->FrameAlloc(size)) return static_cast<uint8_t*>(p);
    if (!gm.passes.ownPool.Base()) gm.passes.InitOwnPool();
    return static_cast<uint8_t*>(gm.passes.ownPool.Alloc(static_cast<int>(size)));
}

void* TakeFromBlock(MasterJobRecord* m, size_t size) {
    if (!m || !m->block || m->blockUsed + size > m->blockSize) return nullptr;
    void* p = m->block + m->blockUsed;
    m->blockUsed += static_cast<uint32_t>(size);
    return p;
}

template <class T>
size_t ArrayBytes(size_t n) {
    return (n * sizeof(T) + 15) & ~size_t(15);
}

// A pass's records in one piece of the master block: the chunk headers,
// then the arrays of every listed object in list order, which the chunks'
// headers point into. Without room in the block the pass runs here.
struct PassLayout {
    uint8_t* base = nullptr;
    size_t used = 0;
    bool here = false;
    std::vector<uint8_t> local;
    void Make(MasterJobRecord* m, size_t bytes) {
        base = static_cast<uint8_t*>(TakeFromBlock(m, bytes));
        if (!base) {
            local.assign(bytes + 16, 0);
            base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(local.data()) + 15) & ~uintptr_t(15));
            here = true;
        }
    }
    template <class T>
    T* Take(size_t n) {
        T* p = reinterpret_cast<T*>(base + used);
        used += ArrayBytes<T>(n);
        return p;
    }
};

// -- List jobs --

int32_t ArgBaseVecCalcJob(void* record) {
    VecRecord& r = *static_cast<VecRecord*>(record);
    for (int k = 0; k < r.count; ++k) {
        if (CCharMgr* c = r.characters[k]) {
            {
                SpinGuard g(c->dispLock);
                c->externalVec.x += c->externalPending.x;
                c->externalVec.y += c->externalPending.y;
                c->externalVec.z += c->externalPending.z;
                c->externalPending = Vector4();
            }
            c->ApplyQueuedShoves();
        }
        // Where it stands as the update pass begins, for the objects that
        // read it on other workers while its owner moves it: the update
        // follows this pass directly. Under its lock: a script or another
        // character may set its animation now.
        ArrangePassLock lock(*r.objects[k]);
        r.objects[k]->PublishPosition();
        if (CCharMgr* c = r.characters[k]) c->PublishMotion();
    }
    return 0;
}

int32_t ArgBaseCalcJob(void* record) {
    CalcRecord& r = *static_cast<CalcRecord*>(record);
    // Parents stand before their children in the list: one walk in order.
    for (int k = 0; k < r.count; ++k) {
        CArrangeBase* o = r.objects[k];
        if (o->passFlags[kCalcDone] == 1) continue;
        int third = 0;
        if (CCharMgr* c = r.characters[k]) {
            CCharMgr* p = r.parents[k];
            if ((p && Parked(p) && Parked(c)) || FarByItself(c)) {
                if (c->modelRoot && (c->modelRoot->m_flags2 & NF2_MATRIX_DONE)) {
                    SpinGuard pose(c->poseLock);  // other characters' body tests read the flag word
                    c->modelRoot->ClearFlags2Recursive(NF2_MATRIX_DONE);
                }
                o->passFlags[kCalcDone] = 1;
                continue;
            }
            if (o->kind & 0x78) {
                third = 1;
                if (c->aiState & 0x2) c->aiState |= 0x4;
                c->aiState |= 0x2;
            }
        } else if (o->kind & 0xF0000) {
            if (auto* item = dynamic_cast<CDebris2D*>(o)) item->CheckPickup();
        }
        o->Update(0, r.lastStep, third);
        {
            ArrangePassLock lock(*o);  // a change from another worker may move it now
            o->PublishPosition();
        }
        o->passFlags[kCalcDone] = 1;
    }
    return 0;
}

int32_t ArgBasePreCalcJob(void* record) {
    PreRecord& r = *static_cast<PreRecord*>(record);
    for (int k = 0; k < r.count; ++k) {
        CArrangeBase* o = r.objects[k];
        if (o->passFlags[kPreCalcDone] == 1) continue;
        o->PreCalc(r.phases[k]);
        if (CCharMgr* c = r.characters[k]) {
            ArrangePassLock lock(*c);
            c->UpdateHeadLook();
        }
        o->UpdateTouchRegion();
        o->passFlags[kPreCalcDone] = 1;
        o->passFlags[kCalcList] = 0;
    }
    return 0;
}

}  // namespace

// Passes whose work is small run on the calling thread: their lists take
// less than handing them to the workers and waiting for them: every pass
// over at most 64 objects. The thread sanitizer's runs of the real field
// switch that off: their maps hold fewer objects, and their lists must still
// meet on different threads.
int InlineObjectsFor(const char* passesOnWorkers) {
    if (!passesOnWorkers) return 64;
    char* end = nullptr;
    const long on = std::strtol(passesOnWorkers, &end, 10);
    return end != passesOnWorkers && *end == '\0' && on != 0 ? 0 : 64;
}

namespace {

int InlineObjects() {
    static const int n = InlineObjectsFor(std::getenv("ENGINE_PASSES_ON_WORKERS"));
    return n;
}

// A pass's lists are handed out in chunks of a few objects: a worker that
// loses its core holds back one chunk at most, and the calling thread and
// the other workers take the rest (a worker that wakes late finds nothing
// left). A family (a parent with everything attached to it) stays in one
// chunk in list order, so a child still follows its parent on one thread;
// in the update pass the party's members share one chunk as they share list 0.
constexpr int kChunkObjects = 8;
// Every chunk but the last of a list holds at least kChunkObjects objects.
constexpr int kMaxChunks = kListCapacity / kChunkObjects + kLists;

struct Chunk {
    int16_t start, count;  // in PassChunks::order
};

struct PassChunks {
    int total = 0;                 // objects listed
    int lists = 0;                 // non-empty lists
    int16_t order[kListCapacity];  // pool indices: list 0, then list 1, ...
    int count = 0;
    Chunk chunks[kMaxChunks];
};

int FamilyOf(int16_t* up, int i) {
    while (up[i] != i) {
        up[i] = up[up[i]];
        i = up[i];
    }
    return i;
}

// gather: each family's objects brought together in the list (in list
// order, at its first member's place), so that a family far apart in its
// list (the party in list 0) makes one small chunk, not one as long as the
// span. Only for chunks that meet on several threads, whose order among
// each other is open anyway: one thread steps the lists in list order.
void MakeChunks(const Gathered& g, const ActorPassLists& lists, bool families, bool party, bool gather,
                PassChunks& out) {
    int16_t up[kListCapacity];
    for (int i = 0; i < g.n; ++i) up[i] = static_cast<int16_t>(i);
    auto join = [&](int a, int b) {
        a = FamilyOf(up, a), b = FamilyOf(up, b);
        if (a != b) up[std::max(a, b)] = static_cast<int16_t>(std::min(a, b));
    };
    if (families)
        for (int i = 0; i < g.n; ++i)
            if (g.chars[i] && g.parent[i] >= 0) join(i, g.parent[i]);
    if (party) {
        int first = -1;
        for (int i = 0; i < g.n; ++i) {
            if (!(g.objects[i]->kind & 0x01)) continue;
            if (first < 0) first = i;
            else join(first, i);
        }
    }
    // By family, for the list being cut: its last place, and (gathering) the
    // next free place of its run and the list it was last seen in.
    int16_t last[kListCapacity], next[kListCapacity];
    int8_t seenIn[kListCapacity];
    std::fill(seenIn, seenIn + g.n, int8_t(-1));
    out.total = out.lists = out.count = 0;
    for (int l = 0; l < kLists; ++l) {
        const int n = lists.count[l];
        if (n == 0) continue;
        ++out.lists;
        int16_t* items = out.order + out.total;
        if (gather) {
            for (int k = 0; k < n; ++k) {
                const int f = FamilyOf(up, lists.items[l][k]);
                if (seenIn[f] != l) seenIn[f] = static_cast<int8_t>(l), next[f] = 0;
                ++next[f];  // members so far
            }
            int place = 0;
            for (int k = 0; k < n; ++k) {
                const int f = FamilyOf(up, lists.items[l][k]);
                if (seenIn[f] == l) {  // the family's first member: its run starts here
                    const int members = next[f];
                    next[f] = static_cast<int16_t>(place);
                    place += members;
                    seenIn[f] = static_cast<int8_t>(l + kLists);
                }
                items[next[f]++] = lists.items[l][k];
            }
        } else {
            std::copy(lists.items[l], lists.items[l] + n, items);
        }
        for (int k = 0; k < n; ++k) last[FamilyOf(up, items[k])] = static_cast<int16_t>(k);
        int start = 0, reach = -1;
        for (int k = 0; k < n; ++k) {
            reach = std::max<int>(reach, last[FamilyOf(up, items[k])]);
            if (k == n - 1 || (k == reach && k - start + 1 >= kChunkObjects)) {
                out.chunks[out.count++] = {static_cast<int16_t>(out.total + start), static_cast<int16_t>(k - start + 1)};
                start = k + 1;
            }
        }
        out.total += n;
    }
}

// Whether a pass weighs the workers' help: several workers, and not the
// thread sanitizer's runs that must meet on different threads.
bool Weighs(GameMain& gm) { return gm.argCalcUlt.Workers() > 1 && InlineObjects() > 0; }

// Whether a pass over n objects meets on several threads (its families are
// then gathered into chunks).
bool Gathers(GameMain& gm, int pass, int n) {
    return n > InlineObjects() && gm.argCalcUlt.Workers() > 1 && !(Weighs(gm) && gm.passes.alone[pass]);
}

// Each pass runs the way whose wall time per object has been lower, on the
// workers or on the calling thread alone, and now and then tries the other
// way. Each way's figure follows its passes' whole wall time, waits
// included, a pass of the chosen way weighing 1/64 and a try's 1/16: a
// stall (a worker that lost its core holding a chunk) raises the workers'
// figure by what it cost, so stalls that come often keep the passes on the
// calling thread and rare ones leave them on the workers, which still win on
// average. A pass counts at most kCap times the other way's figure, and a
// figure stays within kCap times the other, so that one long stall (the
// first pass's too) decides only the next passes.
//
// The first pass after a change of way pays for the change (the workers
// wake, the objects' lines move to other caches) and is not counted: a try
// runs kTryRun passes in a row. The passes go to the workers once they win
// by a tenth and back to the calling thread once it wins: between the two
// the way stays, as each change costs. The other way is tried after
// kFirstTry passes, twice as late after each try it loses and half as late
// after each it wins (its last pass beat the way chosen), within kFirstTry
// and kLatestTry.
constexpr int kFirstTry = 8, kLatestTry = 512, kTryRun = 5;
constexpr float kChosenWeight = 1.0f / 64, kTryWeight = 1.0f / 16, kWorkersMargin = 0.9f, kCap = 8.0f;

bool AloneIsBest(const ActorPassState& s, int pass) {
    const float workers = s.workersUs[pass], alone = s.aloneUs[pass];
    if (workers <= 0.0f) return false;  // the workers are weighed first
    if (alone <= 0.0f) return true;     // then the calling thread
    return s.bestAlone[pass] ? workers >= kWorkersMargin * alone : alone < workers;
}

// Decides the way of the pass about to begin (on the thread that runs the
// passes).
void ChooseWay(GameMain& gm, int pass) {
    ActorPassState& s = gm.passes;
    const bool before = s.alone[pass], best = s.bestAlone[pass];
    bool alone = best;
    s.trying[pass] = false;
    if (s.tryRunLeft[pass] > 0 && before != best) {  // the try goes on
        --s.tryRunLeft[pass];
        alone = before;
        s.trying[pass] = true;
    } else if (s.workersUs[pass] > 0.0f && s.aloneUs[pass] > 0.0f && --s.tryLeft[pass] <= 0) {
        alone = !best;
        s.trying[pass] = true;
        s.tryRunLeft[pass] = kTryRun - 1;
    } else {
        s.tryRunLeft[pass] = 0;
    }
    s.warming[pass] = alone != before;
    s.alone[pass] = alone;
}

// What the weighing measures: the field's own measures, else the real ones.
double PassNowUs(const ActorPassState& s) {
    if (s.measures.nowUs) return s.measures.nowUs();
    // From a start of its own: small values keep a double's precision.
    static const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - origin).count();
}

uint64_t PassPreemptions(const ActorPassState& s) {
    return s.measures.preemptions ? s.measures.preemptions() : plat::ThreadPreemptions();
}

// Counts a pass: n objects in us microseconds of wall time.
void WeighPass(GameMain& gm, int pass, int n, double us) {
    ActorPassState& s = gm.passes;
    if (n <= 0 || (s.warming[pass] && s.workersUs[pass] > 0.0f && s.aloneUs[pass] > 0.0f)) return;
    const bool alone = s.alone[pass], trying = s.trying[pass], wasBest = s.bestAlone[pass];
    float& mean = alone ? s.aloneUs[pass] : s.workersUs[pass];
    const float other = alone ? s.workersUs[pass] : s.aloneUs[pass];
    float perObject = static_cast<float>(us / n);
    if (other > 0.0f) perObject = std::min(perObject, kCap * other);
    mean = mean <= 0.0f ? perObject : mean + (perObject - mean) * (trying ? kTryWeight : kChosenWeight);
    if (other > 0.0f) (alone ? s.workersUs[pass] : s.aloneUs[pass]) = std::min(other, kCap * mean);
    const bool best = AloneIsBest(s, pass);
    s.bestAlone[pass] = best;
    if (best != wasBest) {
        s.tryGap[pass] = kFirstTry;
        s.tryRunLeft[pass] = 0;
    } else if (trying && s.tryRunLeft[pass] == 0) {  // the try's last pass
        const bool won = alone ? perObject < other : perObject < kWorkersMargin * other;
        s.tryGap[pass] = won ? std::max(s.tryGap[pass] / 2, kFirstTry)
                             : std::min(2 * std::max(s.tryGap[pass], kFirstTry), kLatestTry);
    }
    if (trying || best != wasBest) s.tryLeft[pass] = std::max(s.tryGap[pass], kFirstTry);
}

// The chunks one master job hands to "ArgCalcULT", all at once when the
// pass's lists are made: the workers and the calling thread claim them
// through the pool's claim word, the longest first, and the master job
// returns when every chunk has run. With one worker they stay in list order
// on it. A pass of small work runs all its chunks here, and so does a pass
// the weighing gives to the calling thread alone.
class ListBatch {
public:
    ListBatch(GameMain& gm, int pass, bool here)
        : gm_(gm), pass_(pass), here_(here || gm.argCalcUlt.Capacity() == 0) {
        if (!here_ && Weighs(gm)) {
            weigh_ = true;
            here_ = gm.passes.alone[pass];
            start_ = PassNowUs(gm.passes);
        }
    }
    void Run(ULTJobFunc fn, void* record, int length) {
        objects_ += length;
        if (here_) {
            fn(record);
            return;
        }
        fn_ = fn;
        pooled_[count_++] = {record, length};
    }
    void Finish() {
        if (count_ > 0) {
            const bool help = gm_.argCalcUlt.Workers() > 1;
            // Longest first: the last chunk taken is a short one.
            if (help)
                std::stable_sort(pooled_, pooled_ + count_,
                                 [](const Pooled& a, const Pooled& b) { return a.length > b.length; });
            void* records[kMaxChunks];
            for (int k = 0; k < count_; ++k) records[k] = pooled_[k].record;
            gm_.argCalcUlt.RunBatch(fn_, records, count_, help);
            count_ = 0;
        }
        if (weigh_) WeighPass(gm_, pass_, objects_, PassNowUs(gm_.passes) - start_);
        weigh_ = false;
    }

private:
    struct Pooled {
        void* record;
        int length;
    };
    GameMain& gm_;
    int pass_;
    bool here_;
    bool weigh_ = false;
    double start_ = 0.0;
    ULTJobFunc fn_ = nullptr;
    int count_ = 0, objects_ = 0;
    Pooled pooled_[kMaxChunks];
};

// The workers watch for the next pass while the calling thread has kept its
// core for the last kCalmPasses passes. Once it loses it, the machine has
// no core to spare: a watching worker would take one from the threads with
// work (the calling thread among them), so the workers sleep at once and
// the passes pay their wake-ups.
constexpr int kCalmPasses = 64;

void WatchTheCores(GameMain& gm) {
    ActorPassState& s = gm.passes;
    const uint64_t preemptions = PassPreemptions(s);
    if (preemptions != s.preemptions) {
        s.preemptions = preemptions;
        s.calmPasses = 0;
    } else if (s.calmPasses < kCalmPasses) {
        ++s.calmPasses;
    }
    const bool watch = s.calmPasses >= kCalmPasses;
    if (gm.argCalcUlt.IdleWatch() != watch) gm.argCalcUlt.SetIdleWatch(watch);
}

// Chooses the way of a pass and, when it is the workers', wakes the sleeping
// ones as it begins: they wake while the pool is split (on a loaded machine
// a wake-up takes longer than the split) and meet the lists awake.
void WakeForPass(GameMain& gm, int pass) {
    if (ArrangePool::Count() <= InlineObjects()) return;  // a pass of small work runs here, unweighed
    if (Weighs(gm)) {
        WatchTheCores(gm);
        ChooseWay(gm, pass);
        if (gm.passes.alone[pass]) return;  // this pass runs here
    }
    if (gm.argCalcUlt.Capacity() > 0) gm.argCalcUlt.WakeAll();
}

uint32_t FrameCounter(GameMain& gm) {
    const CGame* game = gm.owner ? gm.owner : ArrangeGame();
    return game ? game->stepCounter : 0u;
}

// Record blocks: a header per chunk and the arrays of every listed object,
// with room to spare.
constexpr uint32_t kVecBlock = 16 * 1024, kCalcBlock = 16 * 1024, kPreBlock = 12 * 1024;

// A master job runs on the calling thread: it splits the pool, hands the
// lists to "ArgCalcULT" itself and helps with them, with no hop through
// "MasterULT" (whose worker would only have to wake, split and wait too).
void RunMasterJob(GameMain& gm, const char*, ULTJobFunc fn, int32_t word, uint32_t blockSize) {
    auto* record = reinterpret_cast<MasterJobRecord*>(AllocBlock(gm, sizeof(MasterJobRecord) + blockSize));
    if (!record) return;
    *record = MasterJobRecord{&gm, word, 0};
    record->block = reinterpret_cast<uint8_t*>(record) + sizeof(MasterJobRecord);
    record->blockSize = blockSize;
    fn(record);
}

}  // namespace

void ActorPassState::InitOwnPool() {
    if (ownPool.Base()) return;
    ownBuffer.reset(new uint8_t[kOwnPoolSize + 16]);
    ownPool.Init(kOwnPoolSize + 16, ownBuffer.get());
}

// == Splits ==

void SplitVecCalc(CArrangeBase* const*, int n, ActorPassLists& out) {
    ClearLists(out);
    n = std::clamp(n, 0, kListCapacity);
    for (int i = 0; i < n; ++i) Append(out, i % kLists, i);
}

namespace {

// The update split over gathered objects (the calc bytes are set).
void SplitCalcGathered(const Gathered& g, const CArrangeBase* leader, GameMain* gm, ActorPassLists& out) {
    ClearLists(out);
    int8_t listOf[kListCapacity];
    std::fill(listOf, listOf + g.n, int8_t(-1));
    int cursor = 0, left = g.n;
    auto assign = [&](int i, int list) {
        listOf[i] = static_cast<int8_t>(list);
        g.objects[i]->passFlags[kCalcDone] = 0;
        g.objects[i]->passFlags[kCalcList] = static_cast<uint8_t>(list + 1);
        Append(out, list, i);
        --left;
    };
    while (left > 0) {
        const int before = left;
        for (int i = 0; i < g.n; ++i) {
            if (listOf[i] >= 0) continue;
            CCharMgr* c = g.chars[i];
            const int p = g.parent[i];
            if (c && p >= 0) {
                if (listOf[p] < 0) continue;  // the next sweep
                // Into the parent's list, behind it: the job never waits.
                cursor = listOf[p];
                const int list = cursor;
                if (!(c->kind & 0x01)) cursor = (cursor + 1) % kLists;
                assign(i, list);
                continue;
            }
            if (g.objects[i]->kind & 0x01) {
                assign(i, ActiveInField(leader, gm, c) ? 0 : cursor);
                continue;
            }
            int list = cursor;
            cursor = (cursor + 1) % kLists;
            if (list == 0 && out.count[0] > out.count[1]) list = 1;
            assign(i, list);
        }
        if (left == before) {
            // Parents in a cycle: the rest in pool order.
            for (int i = 0; i < g.n; ++i)
                if (listOf[i] < 0) assign(i, cursor);
        }
    }
}

void SplitPreCalcGathered(const Gathered& g, uint32_t frame, ActorPassLists& out, uint8_t* phases) {
    ClearLists(out);
    int cursor = 0;
    auto far = [&](int i) {
        g.objects[i]->passFlags[kCalcList] = 0;
        g.objects[i]->passFlags[kPreCalcList] = kFarAway;
        SendTouchRegionAway(g.objects[i]);
    };
    auto assign = [&](int i, int list) {
        g.objects[i]->passFlags[kPreCalcList] = static_cast<uint8_t>(list + 1);
        if (phases) phases[i] = ((static_cast<uint32_t>(i) ^ frame) & 3u) == 0 ? 1 : 0;
        Append(out, list, i);
    };
    for (;;) {
        bool waited = false, progress = false;
        for (int i = 0; i < g.n; ++i) {
            if (g.objects[i]->passFlags[kPreCalcList] != 0) continue;
            CCharMgr* c = g.chars[i];
            const int p = g.parent[i];
            bool isFar = false;
            if (c && p >= 0) {
                const uint8_t pl = g.objects[p]->passFlags[kPreCalcList];
                if (pl == 0) {
                    waited = true;
                    continue;
                }
                if (pl == kFarAway) {
                    isFar = true;
                } else {
                    cursor = pl - 1;
                    if (Parked(c) && Parked(g.objects[p])) isFar = true;
                }
            }
            if (!isFar && c && FarByItself(c)) isFar = true;
            progress = true;
            if (isFar) {
                far(i);
                continue;
            }
            assign(i, cursor);
            cursor = (cursor + 1) % kLists;
        }
        if (!waited) break;
        if (!progress) {
            // Parents in a cycle: the rest in pool order.
            for (int i = 0; i < g.n; ++i) {
                if (g.objects[i]->passFlags[kPreCalcList] != 0) continue;
                if (g.chars[i] && FarByItself(g.chars[i]))
                    far(i);
                else
                    assign(i, cursor);
            }
            break;
        }
    }
}

}  // namespace

void SplitCalc(CArrangeBase* const* objects, int n, const CArrangeBase* leader, GameMain* gm, ActorPassLists& out) {
    Gathered g;
    Gather(objects, n, g);
    SplitCalcGathered(g, leader, gm, out);
}

void SplitPreCalc(CArrangeBase* const* objects, int n, ActorPassLists& out) {
    Gathered g;
    Gather(objects, n, g);
    SplitPreCalcGathered(g, 0, out, nullptr);
}

// == Submitters (on the master worker) ==

int GameMain::SubmitArgBaseVecCalc(MasterJobRecord* master) {
    WakeForPass(*this, kVecPass);
    Gathered g;
    GatherPool(g);
    ActorPassLists lists;
    SplitVecCalc(g.objects, g.n, lists);
    PassChunks chunks;
    MakeChunks(g, lists, false, false, Gathers(*this, kVecPass, g.n), chunks);
    PassLayout rec;
    rec.Make(master, ArrayBytes<VecRecord>(chunks.count) + 2 * ArrayBytes<CArrangeBase*>(chunks.total));
    VecRecord* records = rec.Take<VecRecord>(chunks.count);
    CArrangeBase** objects = rec.Take<CArrangeBase*>(chunks.total);
    CCharMgr** characters = rec.Take<CCharMgr*>(chunks.total);
    for (int k = 0; k < chunks.total; ++k) {
        objects[k] = g.objects[chunks.order[k]];
        characters[k] = g.chars[chunks.order[k]];
    }
    ListBatch batch(*this, kVecPass, g.n <= InlineObjects() || rec.here);
    for (int c = 0; c < chunks.count; ++c) {
        const Chunk& ch = chunks.chunks[c];
        records[c] = {ch.count, objects + ch.start, characters + ch.start};
        batch.Run(ArgBaseVecCalcJob, &records[c], ch.count);
    }
    passes.listJobs[kVecPass].store(chunks.lists);
    batch.Finish();
    return 1;
}

int GameMain::SubmitArgBaseCalc(int32_t lastStep, int32_t, MasterJobRecord* master) {
    WakeForPass(*this, kCalcPass);
    Gathered g;
    GatherPool(g);
    // The pending pushes' pass, always run just before, published where
    // everything stands as this pass begins.
    ActorPassLists lists;
    const CGame* game = owner ? owner : ArrangeGame();
    SplitCalcGathered(g, game ? game->leader : nullptr, this, lists);
    PassChunks chunks;
    MakeChunks(g, lists, true, true, Gathers(*this, kCalcPass, g.n), chunks);
    PassLayout rec;
    rec.Make(master, ArrayBytes<CalcRecord>(chunks.count) + 3 * ArrayBytes<CArrangeBase*>(chunks.total));
    CalcRecord* records = rec.Take<CalcRecord>(chunks.count);
    CArrangeBase** objects = rec.Take<CArrangeBase*>(chunks.total);
    CCharMgr** characters = rec.Take<CCharMgr*>(chunks.total);
    CCharMgr** parents = rec.Take<CCharMgr*>(chunks.total);
    for (int k = 0; k < chunks.total; ++k) {
        const int i = chunks.order[k];
        objects[k] = g.objects[i];
        characters[k] = g.chars[i];
        parents[k] = g.parent[i] >= 0 ? g.chars[g.parent[i]] : nullptr;
    }
    ListBatch batch(*this, kCalcPass, g.n <= InlineObjects() || rec.here);
    for (int c = 0; c < chunks.count; ++c) {
        const Chunk& ch = chunks.chunks[c];
        records[c] = {ch.count, lastStep, objects + ch.start, characters + ch.start, parents + ch.start};
        batch.Run(ArgBaseCalcJob, &records[c], ch.count);
    }
    passes.listJobs[kCalcPass].store(chunks.lists);
    batch.Finish();
    return 1;
}

int GameMain::SubmitArgBasePreCalc(MasterJobRecord* master) {
    WakeForPass(*this, kPrePass);
    Gathered g;
    GatherPool(g);
    ActorPassLists lists;
    uint8_t phases[kListCapacity];
    SplitPreCalcGathered(g, FrameCounter(*this), lists, phases);
    PassChunks chunks;
    MakeChunks(g, lists, true, false, Gathers(*this, kPrePass, g.n), chunks);
    PassLayout rec;
    rec.Make(master, ArrayBytes<PreRecord>(chunks.count) + 2 * ArrayBytes<CArrangeBase*>(chunks.total) +
                         ArrayBytes<uint8_t>(chunks.total));
    PreRecord* records = rec.Take<PreRecord>(chunks.count);
    CArrangeBase** objects = rec.Take<CArrangeBase*>(chunks.total);
    CCharMgr** characters = rec.Take<CCharMgr*>(chunks.total);
    uint8_t* phaseOf = rec.Take<uint8_t>(chunks.total);
    for (int k = 0; k < chunks.total; ++k) {
        const int i = chunks.order[k];
        objects[k] = g.objects[i];
        phaseOf[k] = phases[i];
        characters[k] = g.chars[i];
    }
    ListBatch batch(*this, kPrePass, g.n <= InlineObjects() || rec.here);
    for (int c = 0; c < chunks.count; ++c) {
        const Chunk& ch = chunks.chunks[c];
        records[c] = {ch.count, objects + ch.start, phaseOf + ch.start, characters + ch.start};
        batch.Run(ArgBasePreCalcJob, &records[c], ch.count);
    }
    passes.listJobs[kPrePass].store(chunks.lists);
    batch.Finish();
    return 1;
}

// == Master jobs ==

int32_t MasterJobArgBaseVecCalc(void* record) {
    auto* m = static_cast<MasterJobRecord*>(record);
    GameMain* gm = m->gameMain;
    gm->SubmitArgBaseVecCalc(m);
    if (gm->argCalcUlt.Capacity() > 0) gm->argCalcUlt.Wait(-1, nullptr);
    return 0;
}

int32_t MasterJobArgBaseCalc(void* record) {
    auto* r = static_cast<MasterJobRecord*>(record);
    r->gameMain->SubmitArgBaseCalc(r->word, r->zero, r);
    if (r->gameMain->argCalcUlt.Capacity() > 0) r->gameMain->argCalcUlt.Wait(-1, nullptr);
    return 0;
}

int32_t MasterJobArgBasePreCalc(void* record) {
    auto* m = static_cast<MasterJobRecord*>(record);
    GameMain* gm = m->gameMain;
    gm->SubmitArgBasePreCalc(m);
    if (gm->argCalcUlt.Capacity() > 0) gm->argCalcUlt.Wait(-1, nullptr);
    return 0;
}

// == Main thread ==

namespace {
std::atomic<bool> g_serialPasses{false};
}

void SetSerialActorPasses(bool serial) { g_serialPasses.store(serial, std::memory_order_relaxed); }

bool SerialActorPasses() { return g_serialPasses.load(std::memory_order_relaxed); }

int StartActorPasses(GameMain& gm, int workers) {
    if (gm.masterUlt.Capacity() == 0 && gm.masterUlt.Create("MasterULT", 64, 1, 0x20000, 1, 63) != 0) return -1;
    if (SerialActorPasses()) return 0;
    const int want = workers == 1 ? 1 : 3;
    if (gm.argCalcUlt.Capacity() > 0 && gm.argCalcUlt.Workers() == want) return 0;
    return gm.argCalcUlt.Create("ArgCalcULT", 1024, want, 0x20000, 1, 63) == 0 ? 0 : -1;
}

void SubmitActorUpdates(GameMain& gm, int32_t lastStep) {
    // The workers' pick-up tests read this snapshot of the party.
    PrepareDebrisStep();
    RunMasterJob(gm, "MArgBaseVecCalc", MasterJobArgBaseVecCalc, 0, kVecBlock);
    RunMasterJob(gm, "MArgBaseCalc", MasterJobArgBaseCalc, lastStep, kCalcBlock);
}

void FinishActorUpdates(GameMain& gm) {
    if (gm.masterUlt.Capacity() > 0) gm.masterUlt.Wait(-1, nullptr);
    // Roars, blasts, lightning, pick-ups and the scripts' changes to other
    // characters reach other objects and the inventory: only now, with no
    // worker stepping one.
    ApplyQueuedAreaShocks();
    ApplyQueuedCharChanges();
    ApplyQueuedSurroundings();
    ApplyQueuedPickups();
}

void SubmitActorPrePass(GameMain& gm) {
    RunMasterJob(gm, "MArgBasePreCalc", MasterJobArgBasePreCalc, 0, kPreBlock);
}

void WaitActorPasses(GameMain& gm) {
    if (gm.masterUlt.Capacity() > 0) gm.masterUlt.Wait(-1, nullptr);
    // Nothing is in flight: the records' own pool is free again.
    gm.passes.ownPool.Reset();
}

int RunActorPasses(GameMain& gm, int32_t lastStep) {
    SubmitActorUpdates(gm, lastStep);
    FinishActorUpdates(gm);
    SubmitActorPrePass(gm);
    WaitActorPasses(gm);
    return 1;
}

int StepFieldActors(GameMain& gm, int32_t lastStep) {
    if ((gm.masterUlt.Capacity() == 0 || gm.argCalcUlt.Capacity() == 0) && StartActorPasses(gm, 3) != 0) return 0;
    for (int i = 0; i < ArrangePool::Count(); ++i)
        if (CArrangeBase* o = ArrangePool::At(i)) o->ClearDrawFlags();
    RunActorPasses(gm, lastStep);
    // The effects of the step (their hit hooks) follow the passes.
    if (CGame* game = gm.owner ? gm.owner : CurrentGame())
        game->efx->UpdateAll(1.0f, &gm.GetViewBlockA(), &gm.GetViewBlockB());
    return 1;
}

// == Serial update (main thread) ==

void GameMain::UpdateSerialActors() {
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o) continue;
        bool run = (o->kind & 0x8000) != 0;
        if (!run && (o->kind & 0x08))
            if (CCharMgr* c = ToCharMgr(o); c && c->IsTreasureBox() && c->modelRoot && !Parked(c)) run = true;
        if (run) o->Update(0, 1, 0);
    }
}
