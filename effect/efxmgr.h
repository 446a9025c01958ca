#pragma once
// The effect manager: the definitions read from effect containers, a pool of
// 320 live instances in five draw-layer lists and one all-instances list,
// the 128 trail buffers, the model cache and the 11 hooks through which the
// game answers what effects ask while they run. Instances are updated and
// drawn on the main thread; workers start, stop and query them, and every
// operation on the lists takes "EfxSema". The entry points the game and the
// tests override are virtual.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/mathlib.h"
#include "effect/efxdata.h"
#include "effect/efxdef.h"
#include "effect/efxinstance.h"
#include "effect/efxsink.h"
#include "libmisc/libcpu.h"

class C3DKV2;
class RootPaths;
struct LocusTrail;

// A definition made in memory (tests, tools): what the common cases need.
struct EfxDefinition {
    int32_t id = 0;
    uint8_t kind = kEfxKindNone;
    uint8_t layer = 0;
    int32_t length = 8;
    // Collision radius for the whole life (0: no collision track); the
    // collision flags (the field's hit-kind word) and third word (its hit
    // interval in frames).
    float radius = 1.0f;
    uint32_t collisionFlags = kEfxCollideActors;
    int32_t hitInterval = 60;
    uint32_t attackFlags = 0;
    int32_t defaultAilment = 0;
    uint32_t drawFlags = 0;
    uint32_t behaviourFlags = 0;
    EfxChildEntry children[4];
};

class CEfxMgr {
public:
    static constexpr int kMaxDefinitions = 2400;
    static constexpr int kMaxInstances = 320;
    static constexpr int kMaxTrails = 128;
    static constexpr int kLayers = 5;
    static constexpr int kHookCount = 11;
    static constexpr float kUnplaced = -200000.0f;

    CEfxMgr();
    virtual ~CEfxMgr();
    CEfxMgr(const CEfxMgr&) = delete;
    CEfxMgr& operator=(const CEfxMgr&) = delete;

    // == Lifecycle ==
    // keep = 0 releases everything first. The kernel may be null (no frame
    // counter: each UpdateAll counts as a frame; no drawing through it).
    virtual int Init(C3DKV2* kernel, int keep);
    virtual int Release();
    virtual void ClearHooks();
    // Frees every live instance (no end event, no hook) and every trail.
    virtual int ClearInstances();

    // == Containers and definitions ==
    // 1 when the file opened and is a container (records that failed to load
    // make it 0, the definitions parsed before stay), else 0.
    virtual int LoadEfxFile(const char* path);
    // The same on a container already in memory, under a group title.
    int LoadEfxImage(const uint8_t* data, size_t size, const char* title);
    // One decompressed record: 1 built, 2 its id was loaded already, 0 failed.
    int ParseIte(const uint8_t* record, size_t length, const uint8_t* header, const char* group);
    virtual int LoadEffectModels(int skipRelease, int keepLevel);
    // Stops every instance (all groups), then frees the definitions of the
    // file with that whole title.
    virtual int UnloadGroup(const char* name);
    virtual int KeepTextures(int level);
    virtual int UnkeepTextures(int level);
    const EfxDef* FindDefinition(int id) const;
    bool HasDefinition(int id) const { return FindDefinition(id) != nullptr; }
    int AllocDefinition();
    int FreeDefinition(int index, int resort);
    void SortDefinitions();
    // Puts one new definition into the sorted index (the loader, so that a
    // later record of the same file finds it).
    void IndexDefinition(EfxDef* def);
    int ReleaseModels();
    CObj* FindModelByName(const char* name) const;
    int CountDefinitions() const;
    EfxDef& DefinitionAt(int index) { return defs_[static_cast<size_t>(index)]; }
    // A definition made in memory; an earlier one of the id is replaced.
    // Null when no slot or memory is left.
    EfxDef* DefineEffect(const EfxDefinition& asked);

    // == Starting and stopping ==
    // The game's start; null when nothing was started.
    virtual EfxInstance* StartInstance(const EfxStart& s);
    // The full start: slot index, or -1 (unknown or unusable id, no slot).
    int StartInstance(int id, const Vector4* position, const Matrix4* linkA, const Matrix4* linkB,
                      const Matrix4* matrix, float delay, const void* params, uint32_t paramBytes, int parentSlot,
                      uint8_t scaledFlag, const float* follow, CCharMgr* owner, int handle, float scale);
    // A child of an existing instance (a new handle, the parent's scale).
    int StartAt(int id, const Vector4* position, const Matrix4* linkA, const Matrix4* linkB, const Matrix4* matrix,
                float delay, const void* params, uint32_t paramBytes, const EfxInstance* parent, uint8_t scaledFlag,
                const float* follow, CCharMgr* owner);
    // The field's form: an effect at a point for an owner.
    virtual EfxInstance* StartAt(int id, const Vector4& position, void* owner);
    // Tells instances to finish (abort: no end events); returns how many.
    virtual int StopById(int id, int abort, int steps);
    virtual int StopByOwner(void* owner, int abort, int ownerBoundOnly);
    int StopByHandle(int handle, int abort);
    int StopIf(int (*predicate)(const EfxSlot& slot, void* context), void* context, int abort);
    // Forgets the object in every instance (links equal to it, and follow
    // links that point into its first span bytes); owner-bound instances of
    // it start to end; then the detach hook for every instance.
    virtual int DetachOwner(void* object, size_t span = 0);

    // == Running ==
    // One step of every instance (main thread). 1 when any was live.
    virtual int UpdateAll(float step = 1.0f, const Matrix4* view = nullptr, const Matrix4* projection = nullptr);
    // One step of one instance; 1 when it was removed.
    int UpdateInstance(int slot, float step, const Matrix4* view, const Matrix4* projection);
    virtual int SpawnHitChildren(EfxInstance* instance, const Vector4& point);
    int AnimateInstanceModels(const Matrix4* view, const Matrix4* projection);
    // Draws one layer's instances of that ground key. 1 when drawn.
    virtual int Draw(int layer, const Matrix4* view, const Matrix4* projection, int groundKey);
    int AcquireLocus(const EfxDef& def);

    // == Queries ==
    EfxSlot* FindRunningInstance(int serial);
    // The next shown instance with a collision radius from position on (the
    // count of the walk of layers 0..4); its count in *outIndex, -1 at the end.
    EfxSlot* NextAreaInstance(int position, int* outIndex);
    int CountLiveInstances() const;
    int CountInstancesOf(int id, int firstOnly) const;
    int IsHandleLive(int handle) const;
    int CountLiveTrails() const;
    int LiveCount() const { return CountLiveInstances(); }
    // The record of a live slot (null otherwise).
    EfxInstance* InstanceAt(int slot);
    EfxSlot* SlotAt(int slot);
    int SlotIndexOf(const EfxInstance* instance) const;
    LocusTrail* TrailAt(int index) const;
    EfxModelCache& ModelCache() { return cache_; }
    // Heads of the lists (-1 empty), for tests and tools.
    int LayerHead(int layer) const { return layerHead_[layer]; }
    int AllHead() const { return allHead_; }

    // == Hooks ==
    void SetHook(int slot, EfxHook hook) {
        if (slot >= 1 && slot <= kHookCount) hooks[slot - 1] = hook;
    }
    EfxHook Hook(int slot) const { return slot >= 1 && slot <= kHookCount ? hooks[slot - 1] : nullptr; }
    int CallHook(int slot, EfxInstance* instance, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0) const {
        const EfxHook h = Hook(slot);
        return h ? h(instance, a, b, c) : 0;
    }

    // The sink drawing records into (the kernel's by default).
    void SetDrawSink(EfxDrawSink* sink) { sink_ = sink ? sink : &kernelSink_; }
    EfxDrawSink& Sink() { return *sink_; }

    EfxHook hooks[kHookCount] = {};
    C3DKV2* kernel = nullptr;
    // Where a relative container path is found (its data root, root 4);
    // null: paths are opened as given.
    RootPaths* roots = nullptr;
    int32_t containers = 0;  // containers loaded since Init
    bool initialised = false;
    CSema sema;  // "EfxSema"

private:
    friend struct EfxUpdate;
    friend struct EfxStarter;
    friend struct EfxDrawer;
    friend struct EfxLoader;

    void ResetTables();
    void FreeRecord(int slot);
    void Unlink(int slot);
    int AllocInstanceSlot();
    void EndStart(EfxInstance& inst, bool natural, bool propagate);
    void PropagateEnd(const EfxDef& def, EfxInstance& inst);
    int SpawnChildren(EfxInstance& inst, int slot, int count, int id, const Matrix4* matrix, const float* follow);
    void TellToFinish(EfxInstance& inst, int abort);
    int ForceSteps(int slot, int serial, int steps);
    void RunMainThreadWork();
    void LoadMissingAssets(EfxDef& def, int keepLevel, bool shareModels);
    void ReleaseAssets(EfxDef& def);
    uint32_t FrameCounter() const;
    const Matrix4& Billboard();
    const Matrix4& UprightBillboard();
    const Matrix4& GroundBillboard();
    const Vector4& CameraForward();
    void SetView(const Matrix4* view);
    void AddLocusSegment(LocusTrail& trail, EfxInstance& inst, float width, bool swapUV);
    bool OffMainThread() const;

    // Tables (on the heap: the manager lives inside CGame).
    std::unique_ptr<EfxDef[]> defs_;
    std::unique_ptr<EfxDef*[]> sorted_;
    std::unique_ptr<EfxSlot[]> slots_;
    std::unique_ptr<EfxInstance[]> records_;
    LocusTrail* trails_[kMaxTrails] = {};
    EfxDataHeap headHeap_, vectorHeap_, nameHeap_;
    EfxModelCache cache_;
    int32_t layerHead_[kLayers], layerTail_[kLayers];
    int32_t allHead_ = -1, allTail_ = -1;
    int32_t nextSlot_ = 0;
    int32_t nextDefinition_ = 0;
    int32_t sortedCount_ = 0;  // loaded definitions at the front of the index
    int32_t nextHandle_ = 0;
    int32_t nextSerial_ = 0;
    uint32_t ownFrames_ = 0;

    // Camera matrices of the step or pass (element 12 / w: -200000 = not built).
    Matrix4 view_, billboard_, upright_, ground_;
    Vector4 forward_;
    Matrix4 identity_;

    KernelEfxSink kernelSink_;
    EfxDrawSink* sink_ = &kernelSink_;

    // Work a worker asked for that runs on the main thread: asset loads of
    // definitions and forced steps of stopped instances {slot, serial, steps}.
    std::vector<int32_t> pendingLoads_;
    struct ForcedSteps {
        int32_t slot, serial, steps;
    };
    std::vector<ForcedSteps> pendingSteps_;
    std::atomic<bool> pendingWork_{false};
};

// Writes the CC module of one ite file with the model and texture files its
// definitions name (roots 2 and 1 of the roots give their folders), and the
// list of the stored files. 1 when written.
int ExportItePack(const char* itePath, const char* packPath, const char* listPath, RootPaths& roots,
                  int includeIte);
