// The effect manager: tables, lists, stops, detaching, the update pass and
// the queries. Starting, updating, drawing and loading are in their own
// sources.
#include "effect/efxmgr.h"

#include <algorithm>
#include <cstring>

#include "actor/crosschange.h"
#include "effect/efxlocal.h"
#include "effect/locus.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "model/obj.h"
#include "platform/alert.h"

// Keeps a fixed pool of effect instances and the definitions they run from. Each record has a slot
// of the same index, and the slots chain by index into one list of everything and one list per
// draw layer, with -1 as the end. Stops and ends do not unlink anything: they only move an
// instance's times, and the record stays listed until an update step removes it. The list walks
// hold the recursive semaphore, so a locked method can call another. Loads and forced steps that
// must not run where they were asked for are queued, and UpdateAll runs them before its own walk.
CEfxMgr::CEfxMgr()
    : defs_(new EfxDef[kMaxDefinitions]),
      sorted_(new EfxDef*[kMaxDefinitions]),
      slots_(new EfxSlot[kMaxInstances]),
      records_(new EfxInstance[kMaxInstances]) {
    sema.Init("EfxSema");
    for (int i = 0; i < kMaxDefinitions; ++i) {
        defs_[i] = EfxDef{};
        defs_[i].texSlot = defs_[i].reserved = -1;
        sorted_[i] = nullptr;
    }
    headHeap_.Init(sizeof(EfxDefHead));
    vectorHeap_.Init(sizeof(EfxVectorBlock));
    nameHeap_.Init(kEfxNameSize);
    ResetTables();
}

CEfxMgr::~CEfxMgr() {
    // Memory only: the texture manager releases its own slots at its end
    // (it may be gone already at exit).
    for (int i = 0; i < kMaxInstances; ++i) {
        EfxInstance& n = records_[i];
        if (n.nodeModel && cache_.Return(n.nodeModel) == 0) FreeEfxModelCopy(n.nodeModel);
        n.nodeModel = nullptr;
    }
    for (LocusTrail*& t : trails_) LocusTrail::Destroy(t);
    for (int i = 0; i < kMaxDefinitions; ++i) {
        EfxDef& d = defs_[i];
        if (!d.head) continue;
        if (d.model) FreeEfxModelCopy(d.model);
        // Cleared beforehand so that FreeDefinition finds neither a model to free a second time
        // nor a texture slot to hand to a manager that may be gone.
        d.model = nullptr;
        d.texSlot = -1;
        FreeDefinition(i, 0);
    }
    cache_.FreeAll();
}

// Overwrites the records without giving their node models back, so ClearInstances must have run
// first, as in Init; in the constructor there are none yet.
void CEfxMgr::ResetTables() {
    for (int i = 0; i < kMaxInstances; ++i) {
        EfxInstance& n = records_[i];
        n = EfxInstance{};
        n.handle = -1;
        n.serial = -1;
        n.trailSlot = -1;
        n.groundByte = 255;
        n.parentSlot = -1;
        n.slot = i;
        slots_[i] = EfxSlot{-1, -1, -1, -1, &n};
    }
    for (int l = 0; l < kLayers; ++l) layerHead_[l] = layerTail_[l] = -1;
    allHead_ = allTail_ = -1;
    for (LocusTrail*& t : trails_) LocusTrail::Destroy(t);
    // Handles start over, but nextSerial_ is left alone and keeps counting.
    nextHandle_ = 0;
    identity_.Identity();
    view_.Identity();
    billboard_.Identity();
    upright_.Identity();
    ground_.Identity();
    billboard_.m[12] = upright_.m[12] = ground_.m[12] = kUnplaced;
    forward_ = Vector4(0, 1, 0, kUnplaced);
    pendingLoads_.clear();
    pendingSteps_.clear();
    pendingWork_ = false;
}

int CEfxMgr::Init(C3DKV2* k, int keep) {
    EfxSemaLock lock(sema);
    if (keep == 0) Release();
    // Instances go before the definitions because their records point at them through def.
    ClearInstances();
    for (int i = 0; i < kMaxDefinitions; ++i)
        if (defs_[i].head) FreeDefinition(i, 0);
    // FreeDefinition was called with resort 0 for each entry, so the index is sorted once here
    // instead of after every one.
    SortDefinitions();
    kernel = k;
    if (k) roots = &k->roots;
    kernelSink_.SetKernel(k);
    // Must follow ClearInstances, which still returns node models to this cache.
    cache_.FreeAll();
    ResetTables();
    LoadEffectModels(0, 0);
    headHeap_.Init(sizeof(EfxDefHead));
    vectorHeap_.Init(sizeof(EfxVectorBlock));
    nameHeap_.Init(kEfxNameSize);
    containers = 0;
    initialised = true;
    return 0;
}

int CEfxMgr::Release() {
    EfxSemaLock lock(sema);
    ClearInstances();
    for (int i = 0; i < kMaxDefinitions; ++i)
        if (defs_[i].head) FreeDefinition(i, 0);
    SortDefinitions();
    headHeap_.Free();
    vectorHeap_.Free();
    nameHeap_.Free();
    cache_.FreeAll();
    containers = 0;
    initialised = false;
    return 0;
}

void CEfxMgr::ClearHooks() {
    for (EfxHook& h : hooks) h = nullptr;
}

// The record goes back to free; its node model to the cache or, a private
// copy, freed.
void CEfxMgr::FreeRecord(int s) {
    EfxInstance& n = records_[s];
    if (n.nodeModel && cache_.Return(n.nodeModel) == 0) FreeEfxModelCopy(n.nodeModel);
    if (n.trailSlot >= 0 && n.trailSlot < kMaxTrails) LocusTrail::Destroy(trails_[n.trailSlot]);
    // Assigning through the base resets only that part; whatever EfxInstance declares itself keeps
    // its value. The fields below then need -1 or 255, not the base's defaults.
    static_cast<EfxInstanceState&>(n) = EfxInstanceState{};
    n.handle = -1;
    n.serial = -1;
    n.trailSlot = -1;
    n.groundByte = 255;
    n.parentSlot = -1;
}

int CEfxMgr::ClearInstances() {
    EfxSemaLock lock(sema);
    for (int i = 0; i < kMaxInstances; ++i) {
        FreeRecord(i);
        // No Unlink per slot is needed, since every link and every list head is dropped in this
        // same call.
        slots_[i] = EfxSlot{-1, -1, -1, -1, &records_[i]};
    }
    for (int l = 0; l < kLayers; ++l) layerHead_[l] = layerTail_[l] = -1;
    allHead_ = allTail_ = -1;
    for (LocusTrail*& t : trails_) LocusTrail::Destroy(t);
    // Queued steps name slots that are now empty. pendingLoads_ stays, as it names definitions; if
    // pendingWork_ is still set, the next run just finds no steps.
    pendingSteps_.clear();
    return 0;
}

// == Slots and lists ==

int CEfxMgr::AllocInstanceSlot() {
    EfxSemaLock lock(sema);
    const int start = nextSlot_ >= 0 && nextSlot_ < kMaxInstances ? nextSlot_ : 0;
    int i = start;
    do {
        i = (i + 1) % kMaxInstances;
        if (records_[i].handle == -1 || !slots_[i].instance) {
            nextSlot_ = i;
            slots_[i] = EfxSlot{-1, -1, -1, -1, &records_[i]};
            FreeRecord(i);
            // -2 means reserved: the search above takes only -1 as free, and the queries take only
            // handles from 0 up as live, so the slot is neither until the start fills it in.
            records_[i].handle = -2;
            return i;
        }
    } while (i != start);
    return -1;
}

// Takes the slot out of both lists. The layer comes from the record's def, so this has to run
// before the record is reset; without a def only the all-instances list is mended. Heads and tails
// move only if they name this slot, so unlinking an unlisted slot changes nothing.
void CEfxMgr::Unlink(int s) {
    EfxSlot& e = slots_[s];
    const EfxDef* def = records_[s].def;
    const int layer = def && def->layer < kLayers ? def->layer : -1;
    if (layer >= 0) {
        if (e.layerPrev >= 0) slots_[e.layerPrev].layerNext = e.layerNext;
        else if (layerHead_[layer] == s) layerHead_[layer] = e.layerNext;
        if (e.layerNext >= 0) slots_[e.layerNext].layerPrev = e.layerPrev;
        else if (layerTail_[layer] == s) layerTail_[layer] = e.layerPrev;
    }
    if (e.allPrev >= 0) slots_[e.allPrev].allNext = e.allNext;
    else if (allHead_ == s) allHead_ = e.allNext;
    if (e.allNext >= 0) slots_[e.allNext].allPrev = e.allPrev;
    else if (allTail_ == s) allTail_ = e.allPrev;
    e.layerNext = e.layerPrev = e.allNext = e.allPrev = -1;
}

EfxInstance* CEfxMgr::InstanceAt(int s) {
    EfxSemaLock lock(sema);
    if (s < 0 || s >= kMaxInstances || records_[s].handle < 0) return nullptr;
    return &records_[s];
}

// Unlike InstanceAt, this checks only the range and also returns slots whose record is not live.
EfxSlot* CEfxMgr::SlotAt(int s) {
    if (s < 0 || s >= kMaxInstances) return nullptr;
    return &slots_[s];
}

int CEfxMgr::SlotIndexOf(const EfxInstance* instance) const {
    if (!instance) return -1;
    const EfxInstance* first = records_.get();
    if (instance < first || instance >= first + kMaxInstances) return -1;
    return static_cast<int>(instance - first);
}

LocusTrail* CEfxMgr::TrailAt(int index) const {
    return index >= 0 && index < kMaxTrails ? trails_[index] : nullptr;
}

// == Trails ==

int CEfxMgr::AcquireLocus(const EfxDef& def) {
    EfxSemaLock lock(sema);
    int free = -1;
    for (int i = 0; i < kMaxTrails && free < 0; ++i)
        if (!trails_[i]) free = i;
    if (free < 0) {
        plat::Alert("Mirevo Work Tarin\n");
        return -1;
    }
    // Computed in 64 bits so that the range test below sees the true product before it is cast to
    // 32. A trailLength of 10 with 2 columns gives (20 + 6) * 2 = 52; columns of 0 count as 1,
    // giving 26.
    const int64_t sub = def.columns < 1 ? 1 : def.columns;
    const int64_t capacity = (static_cast<int64_t>(def.trailLength) * 2 + 6) * sub;
    if (capacity < 2 || capacity > 0x7FFFFFFF ||
        !LocusTrail::Create(trails_[free], static_cast<int32_t>(capacity), def.trailLength, def.trailFadeStart,
                            static_cast<int32_t>(sub))) {
        plat::Alert("locus mem tarin\n");
        return -1;
    }
    return free;
}

int CEfxMgr::CountLiveTrails() const {
    int n = 0;
    for (LocusTrail* t : trails_) n += t != nullptr;
    return n;
}

// == Ending ==

void CEfxMgr::EndStart(EfxInstance& n, bool natural, bool propagate) {
    const float t = n.def ? static_cast<float>(n.def->EndChildTime()) : 0.0f;
    n.endCountdown = t + (natural ? 0.000001f : 1.0f);
    n.timeSinceEnd = 0.0f;
    if (propagate && n.def) PropagateEnd(*n.def, n);
}

void CEfxMgr::PropagateEnd(const EfxDef& def, EfxInstance& n) {
    if (!(def.behaviourFlags & (kEfxEndParent | kEfxEndSiblings))) return;
    if (n.parentSlot < 0 || n.parentSlot >= kMaxInstances) return;
    // Kept in a local because n.parentSlot is overwritten next and the sibling search still
    // compares against the old value.
    const int parent = n.parentSlot;
    n.parentSlot = kEfxParentEnded;  // before the parent's own end, which may come back here
    if (def.behaviourFlags & kEfxEndParent) {
        EfxInstance& p = records_[parent];
        // Only a parent still within its length and not yet ending is started, since a second
        // start would reset its countdown. It propagates in turn by its own flags, so an end can
        // climb several generations.
        if (p.handle >= 0 && p.def && p.time < static_cast<float>(p.def->length) && !p.Ending())
            EndStart(p, false, true);
    }
    if (def.behaviourFlags & kEfxEndSiblings) {
        EfxSemaLock lock(sema);
        for (int i = allHead_; i >= 0; i = slots_[i].allNext) {
            EfxInstance& o = records_[i];
            if (&o == &n || o.parentSlot != parent || !o.def) continue;
            // Siblings start without propagation, so the end does not spread on from them.
            if (o.time < static_cast<float>(o.def->length) && !o.Ending()) EndStart(o, false, false);
        }
    }
}

// == Stopping ==

void CEfxMgr::TellToFinish(EfxInstance& n, int abort) {
    n.startDelay = 0.0f;
    n.time = n.def ? static_cast<float>(n.def->length) : n.time;
    if (abort) {
        n.endCountdown = 0.0f;
        n.timeSinceEnd = 99999.9f;
    }
}

// Returns 1 once the instance is gone, 0 if it outlived all the steps. The serial is compared
// before every step because a step can free the record, and the slot may by then hold another
// instance.
int CEfxMgr::ForceSteps(int s, int serial, int steps) {
    for (int k = 0; k < steps; ++k) {
        if (records_[s].handle < 0 || records_[s].serial != serial) return 1;
        if (UpdateInstance(s, 100.0f, &identity_, &identity_)) return 1;
    }
    return 0;
}

// Until the core is set up, every caller counts as the main thread.
bool CEfxMgr::OffMainThread() const { return CoreIsSetUp() && !IsMainThread(); }

int CEfxMgr::StopById(int id, int abort, int steps) {
    EfxSemaLock lock(sema);
    const EfxDef* def = FindDefinition(id);
    if (!def) return 0;
    // Slots are gathered first and stepped after the walk, because a forced step can unlink
    // records and start children while the list is being followed. A slot is listed once at most,
    // so kMaxInstances entries are enough.
    int told[kMaxInstances];
    int n = 0;
    for (int i = allHead_; i >= 0; i = slots_[i].allNext) {
        EfxInstance& e = records_[i];
        if (e.def != def || e.handle < 0) continue;
        TellToFinish(e, abort);
        told[n++] = i;
    }
    if (steps > 0) {
        // The forced steps run hooks and free records: a worker's ask waits
        // for the main thread's next update, and so does the main thread's
        // while it steps characters of the passes (the hit hooks change
        // characters that other workers step).
        const bool off = OffMainThread() || InCharacterPass();
        for (int k = 0; k < n; ++k) {
            const int s = told[k];
            // The serial travels with the slot, so the queued steps are dropped if the slot has
            // changed hands before they run.
            if (off) pendingSteps_.push_back({s, records_[s].serial, steps});
            else ForceSteps(s, records_[s].serial, steps);
        }
        if (off && n > 0) pendingWork_ = true;
    }
    return n;
}

// A null owner matches the instances that have no owner. The count includes instances that were
// already finishing.
int CEfxMgr::StopByOwner(void* owner, int abort, int ownerBoundOnly) {
    EfxSemaLock lock(sema);
    int n = 0;
    for (int i = allHead_; i >= 0; i = slots_[i].allNext) {
        EfxInstance& e = records_[i];
        if (e.handle < 0 || static_cast<void*>(e.owner) != owner) continue;
        if (ownerBoundOnly && !(e.def && (e.def->behaviourFlags & kEfxOwnerBound))) continue;
        TellToFinish(e, abort);
        ++n;
    }
    return n;
}

// Goes on after the first match, since several instances may carry one handle. A negative handle
// matches nothing.
int CEfxMgr::StopByHandle(int handle, int abort) {
    EfxSemaLock lock(sema);
    int n = 0;
    for (int i = allHead_; i >= 0; i = slots_[i].allNext) {
        EfxInstance& e = records_[i];
        if (e.handle < 0 || e.handle != handle) continue;
        TellToFinish(e, abort);
        ++n;
    }
    return n;
}

// The predicate runs under the lock in the middle of the walk, so it must not remove instances
// from the list.
int CEfxMgr::StopIf(int (*predicate)(const EfxSlot& slot, void* context), void* context, int abort) {
    if (!predicate) return 0;
    EfxSemaLock lock(sema);
    int n = 0;
    for (int i = allHead_; i >= 0; i = slots_[i].allNext) {
        EfxInstance& e = records_[i];
        if (e.handle < 0 || !predicate(slots_[i], context)) continue;
        TellToFinish(e, abort);
        ++n;
    }
    return n;
}

int CEfxMgr::DetachOwner(void* object, size_t span) {
    if (!object) return 0;
    EfxSemaLock lock(sema);
    const auto* lo = static_cast<const uint8_t*>(object);
    const auto* hi = lo + span;
    // With span 0 only the exact address matches, as the range is empty. With span 256 a pointer
    // 64 bytes in matches, and one 256 bytes in does not. The owner is compared by exact address
    // only.
    auto is = [&](const void* p) {
        const auto* q = static_cast<const uint8_t*>(p);
        return p && (p == object || (q >= lo && q < hi));
    };
    for (int l = 0; l < kLayers; ++l)
        for (int i = layerHead_[l]; i >= 0; i = slots_[i].layerNext) {
            EfxInstance& e = records_[i];
            if (is(e.follow)) e.follow = nullptr;
            if (is(e.mapHitFollow)) e.mapHitFollow = nullptr;
            if (is(e.attackHitFollow)) e.attackHitFollow = nullptr;
            if (is(e.linkA)) e.linkA = nullptr;
            if (is(e.linkB)) e.linkB = nullptr;
            if (e.owner && static_cast<void*>(e.owner) == object) {
                e.owner = nullptr;
                // An instance already ending keeps its countdown: a second
                // start would fire its end children again.
                if (e.def && (e.def->behaviourFlags & kEfxOwnerBound) && !e.Ending()) EndStart(e, false, true);
            }
        }
    if (Hook(kEfxHookOwnerRemoved))
        for (int i = allHead_; i >= 0; i = slots_[i].allNext)
            CallHook(kEfxHookOwnerRemoved, &records_[i], reinterpret_cast<intptr_t>(object));
    return 1;
}

EfxInstance* CEfxMgr::StartAt(int id, const Vector4& position, void* owner) {
    // The owner is cast without a check, so callers must pass a CCharMgr pointer or null.
    const int s = StartInstance(id, &position, nullptr, nullptr, nullptr, 0.0f, nullptr, 0, -1, 0, nullptr,
                                static_cast<CCharMgr*>(owner), -1, 1.0f);
    return s >= 0 ? &records_[s] : nullptr;
}

// == Running ==

uint32_t CEfxMgr::FrameCounter() const { return kernel ? kernel->frameSerial : ownFrames_; }

// A null view keeps the previous one, but the derived matrices are marked stale either way. Each
// is then rebuilt at its first use, so a pass pays only for those it needs.
void CEfxMgr::SetView(const Matrix4* view) {
    if (view) view_ = *view;
    billboard_.m[12] = upright_.m[12] = ground_.m[12] = kUnplaced;
    forward_.w = kUnplaced;
}

const Matrix4& CEfxMgr::Billboard() {
    if (billboard_.m[12] == kUnplaced) {
        // Identity also clears the not-built mark in element 12, which the rotation copy alone
        // would leave standing. The transposed rotation undoes the view's turn, so a quad faces
        // the camera.
        billboard_.Identity();
        billboard_.CopyRotationTransposed(view_);
    }
    return billboard_;
}

const Matrix4& CEfxMgr::UprightBillboard() {
    if (upright_.m[12] == kUnplaced) {
        Matrix4 scaling, turn;
        MatrixExtractScaling(scaling, view_);
        // Only the camera's turn about z is taken, so the quad does not lean when the camera
        // pitches.
        MatrixRotationZ(turn, AngleOf(view_.m[2], view_.m[6]));
        MatrixMultiply(upright_, scaling, turn);
    }
    return upright_;
}

const Matrix4& CEfxMgr::GroundBillboard() {
    if (ground_.m[12] == kUnplaced) {
        Matrix4 tilt;
        // A quarter turn about x, 1.5708 being half of pi, applied ahead of the billboard, which
        // Billboard() builds first if it is stale.
        MatrixRotationX(tilt, 1.5708f);
        MatrixMultiply(ground_, tilt, Billboard());
        ground_.ScaleRows(1.0f, -1.0f, 1.0f);
    }
    return ground_;
}

const Vector4& CEfxMgr::CameraForward() {
    if (forward_.w == kUnplaced) {
        TransformNormal(forward_, Vector4(0, 1, 0, 0), GroundBillboard());
        // w doubles as the not-built mark, so it must be overwritten or the vector would be
        // recomputed on every call.
        forward_.w = 0.0f;
    }
    return forward_;
}

void CEfxMgr::RunMainThreadWork() {
    // Read without the lock, so an update with nothing queued does not wait for it here.
    if (!pendingWork_.load()) return;
    EfxSemaLock lock(sema);
    std::vector<int32_t> loads;
    std::vector<ForcedSteps> steps;
    // Both queues are emptied into locals because the work below can queue more, which would
    // otherwise grow a vector while it is being walked. Clearing the flag before the work lets
    // such additions set it again for the next update.
    loads.swap(pendingLoads_);
    steps.swap(pendingSteps_);
    pendingWork_ = false;
    for (int32_t d : loads)
        if (d >= 0 && d < kMaxDefinitions && defs_[d].head) LoadMissingAssets(defs_[d], 0, false);
    for (const ForcedSteps& f : steps) ForceSteps(f.slot, f.serial, f.steps);
}

int CEfxMgr::UpdateAll(float step, const Matrix4* view, const Matrix4* projection) {
    RunMainThreadWork();
    EfxSemaLock lock(sema);
    if (!kernel) ++ownFrames_;
    SetView(view);
    // Taken before the walk, so the result is 1 even if this pass removes the last instance.
    const bool any = allHead_ >= 0;
    for (int i = allHead_; i >= 0;) {
        // Saved before the step because Unlink sets a removed slot's links to -1, which would end
        // the walk early. If the instance survives, the link is read again: when the tail starts a
        // child, the saved -1 would miss it.
        int next = slots_[i].allNext;
        // A child started by this update joins the list behind it.
        if (!UpdateInstance(i, step, view, projection)) next = slots_[i].allNext;
        i = next;
    }
    return any ? 1 : 0;
}

// == Queries ==

EfxSlot* CEfxMgr::FindRunningInstance(int serial) {
    EfxSemaLock lock(sema);
    for (int l = 0; l < kLayers; ++l)
        for (int i = layerHead_[l]; i >= 0; i = slots_[i].layerNext) {
            const EfxInstance& e = records_[i];
            if (e.handle >= 0 && e.serial == serial && e.time >= 0.0f && e.startDelay <= 0.0f &&
                e.endCountdown <= 0.0f)
                return &slots_[i];
        }
    return nullptr;
}

// The count covers every listed instance, not just matches, so a caller resumes from *outIndex +
// 1. If only entries 1 and 3 of five match, position 0 gives 1, position 2 gives 3 and position 4
// gives null. The positions hold only while the lists stay unchanged between calls.
EfxSlot* CEfxMgr::NextAreaInstance(int position, int* outIndex) {
    EfxSemaLock lock(sema);
    int count = 0;
    for (int l = 0; l < kLayers; ++l)
        for (int i = layerHead_[l]; i >= 0; i = slots_[i].layerNext, ++count) {
            const EfxInstance& e = records_[i];
            if (count >= position && e.shown && e.collision[0] > 0.0f) {
                if (outIndex) *outIndex = count;
                return &slots_[i];
            }
        }
    if (outIndex) *outIndex = -1;
    return nullptr;
}

int CEfxMgr::CountLiveInstances() const {
    // Entering the semaphore changes it, hence the cast in these const queries.
    EfxSemaLock lock(const_cast<CSema&>(sema));
    int n = 0;
    for (int i = allHead_; i >= 0; i = slots_[i].allNext) n += records_[i].handle >= 0;
    return n;
}

// With firstOnly the walk stops at the first match, so the result is 0 or 1.
int CEfxMgr::CountInstancesOf(int id, int firstOnly) const {
    EfxSemaLock lock(const_cast<CSema&>(sema));
    int n = 0;
    for (int i = allHead_; i >= 0; i = slots_[i].allNext) {
        const EfxInstance& e = records_[i];
        if (e.handle < 0 || !e.def || e.def->Id() != id) continue;
        if (firstOnly) return 1;
        ++n;
    }
    return n;
}

int CEfxMgr::IsHandleLive(int handle) const {
    EfxSemaLock lock(const_cast<CSema&>(sema));
    for (int i = allHead_; i >= 0; i = slots_[i].allNext)
        if (records_[i].handle >= 0 && records_[i].handle == handle) return 1;
    return 0;
}
