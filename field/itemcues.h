#pragma once
// The item cue queue: the short scripts that go with using an item, queued
// by item use and played one at a time from the end of each field frame.
// Pushes may come from any thread; "itemcuesema" guards the ring and the
// running cue.
#include <cstdint>

#include "libmisc/libcpu.h"
#include "scr/scrvm.h"

class CCharMgr;

struct ItemCueQueue {
    static constexpr int kEntries = 128;
    static constexpr int kNameSize = 32;  // 31 characters and the terminator

    struct Entry {
        char name[kNameSize] = {};  // "script:function"
        CCharMgr* object = nullptr;
    };

    int32_t scriptId = -1;  // the running cue's script, -1 when none
    int32_t functionIndex = 0;
    ScrFuncContext* func = nullptr;   // working block (the function's start record)
    const uint8_t* state = nullptr;   // the cue's position; null = not running
    CCharMgr* object = nullptr;       // whom the cue runs for
    ScrCmdState context;              // goOn is the continue flag
    Entry ring[kEntries];
    int32_t readIndex = 0;   // equal indexes: empty
    int32_t writeIndex = 0;
    CSema sema;

    ItemCueQueue() = default;
    ItemCueQueue(const ItemCueQueue&) = delete;
    ItemCueQueue& operator=(const ItemCueQueue&) = delete;
    ~ItemCueQueue();

    // Empties the queue and makes the semaphore "itemcuesema".
    void Init();
    // Stops the running cue, drops the waiting ones and destroys the
    // semaphore (made again on its next use).
    void Clear();
    // Queues a cue (the name cut to 31 characters). 1, or 0 when the ring
    // is full or the name is null: the cue is then dropped.
    int Push(const char* name, CCharMgr* object);
    // Loads "script:function" as the running cue. 1 started, 0 not.
    int StartCue(const char* name, CCharMgr* object);
    // Once per frame: starts waiting cues and steps the running one. Nothing
    // starts while fieldFlags bit 0x008 (a talk window) is set.
    void Update(uint32_t fieldFlags);
    // Cues waiting in the ring (not counting the running one).
    int Waiting();
    // A cue is running.
    bool Running() const { return scriptId >= 0 && state != nullptr; }

private:
    void ReleaseRunning();
};

class GameMain;
// The frame's entry points (the game's field flags are read here).
void UpdateItemCues(GameMain& gm);
void ClearItemCues(GameMain& gm);
