#pragma once
// Deferred release ("Atode"): work queued by kind and carried out on the main
// thread at the end of a frame, three frame numbers after it was queued, so
// the render thread has finished every list that could still name the object.
// Also hands out frame temporaries from five pools that are reset together
// with their queue.
//
// Queues 0-3 are frame queues (tagged with the frame number that first used
// them), queue 4 is the immediate queue served by every run. Each queue holds
// 513 entries: 0-255 are filled between runs, 256 separates the halves, 257-512
// take what is queued while a run is in progress (served by a nested run, a
// full flush). What is still waiting there when a run ends is carried into the
// first half of a queue, so nothing queued by a handler is lost.
#include <cstdint>
#include <functional>

#include "libmisc/libcpu.h"

// Built-in kinds; every other kind goes to the task handler.
enum : int32_t {
    kAtodeEnd = 0,
    kAtodeVoid = -1,
    kAtodeFlush = 1,
    kAtodeNothing = 2,
    kAtodeReleaseTexture = 3,  // data is the texture id (by value)
    kAtodeFree = 4,            // data is a core-heap block
};

using AtodeTaskHandler = void (*)(int32_t kind, uintptr_t data);

struct AtodeHooks {
    std::function<void()> waitDrawIdle;             // waits for the render thread; advances the frame number
    std::function<void(int32_t id)> releaseTexture;  // CTexMgr::ReleaseTexture(id, 0)
    std::function<void()> purgeTextures;             // CTexMgr_V::Purge(1)
    std::function<void()> purgeSprites;              // PurgeRipples, PurgeGaugeOrbs
};

class Atode {
public:
    static constexpr int kQueues = 5;
    static constexpr int kEntries = 513;
    static constexpr int kHalf = 256;
    static constexpr int kImmediate = 4;

    Atode() = default;
    ~Atode();
    Atode(const Atode&) = delete;
    Atode& operator=(const Atode&) = delete;

    // Creates the temporary pools (4 x 20,480 and 307,200 bytes) and clears the tags.
    int Init(const uint32_t* frameNumber, AtodeHooks hooks = {});
    void Release();
    void SetTaskHandler(AtodeTaskHandler handler) { handler_ = handler; }
    AtodeTaskHandler TaskHandler() const { return handler_; }

    void Set(int32_t kind, uintptr_t data, int mode);
    void Calc(int nestedAllowed, int force);
    void* TempAlloc(uint32_t size, int perFrame);
    // Voids every entry of this kind and data in all five queues.
    void Cancel(int32_t kind, uintptr_t data);

    // Inspection (tests, debug views).
    uint32_t Tag(int q) const { return tags_[q]; }
    int32_t KindAt(int q, int i) const { return kinds_[q][i]; }
    uint8_t RunState() const { return running_; }
    int Pending() const;  // live entries in all queues

private:
    int ChooseFrameQueue(bool forTemp);
    bool Due(int q, int force) const;
    void Empty(int q);
    void Execute(int32_t kind, uintptr_t data, int nestedAllowed, int force);
    bool PutFirstHalf(int q, int32_t kind, uintptr_t data);
    void CarryLeftovers(const bool emptied[kQueues]);

    int32_t kinds_[kQueues][kEntries] = {};
    uintptr_t data_[kQueues][kEntries] = {};
    uint32_t tags_[kQueues] = {};
    uint8_t running_ = 0;
    uint8_t waitRequest_ = 0;
    uint32_t currentTag_ = 0;
    int currentQueue_ = kImmediate;
    MallocVHeap pools_[kQueues];
    CSema sema_;
    const uint32_t* frame_ = nullptr;
    uint32_t ownFrame_ = 10;
    AtodeHooks hooks_;
    AtodeTaskHandler handler_ = nullptr;
};

// The game's queues (set up with CGlobal; tests install their own).
Atode* GlobalAtode();
void SetGlobalAtode(Atode* atode);
void SetAtode(int32_t kind, uintptr_t data, int mode);
void CalcAtode(int nestedAllowed, int force);
void* AtodeTempAlloc(uint32_t size, int perFrame);
void CancelAtode(int32_t kind, uintptr_t data);
