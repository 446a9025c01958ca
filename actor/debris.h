#pragma once
// Dropped items: coins and items thrown into the field by defeats, hits and
// harvests. Each flies out, falls, bounces, rests as a camera-facing icon
// with a blob shadow, drifts toward a nearby party member and is collected,
// or fades when its lifetime runs out or the camera leaves it behind.
//
// Threads: CheckPickup, Update and PreCalc run on the workers and touch only
// the item. The party they test against is a snapshot taken on the main
// thread before the update pass (PrepareDebrisStep); what a collection does
// to the inventory, the field log and the level-up task is queued and carried
// out on the main thread after the pass (ApplyQueuedPickups).
#include <cstdint>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"

class CPlayer;

class CDebris : public CArrangeBase, public CCalc {
public:
    virtual int GetItemCode() { return 0; }
    virtual int IsExpired() { return 0; }
    virtual float GetAge() { return 0.0f; }
    virtual int GetBounceState() { return 0; }
    virtual int HasIcon() { return 0; }
    virtual int ExtraQuery() { return 0; }

protected:
    CDebris() = default;
};

class CDebris2D : public CDebris {
public:
    static constexpr int32_t kKindCollectable = 0x10000;
    static constexpr int32_t kKindFlat = 0x20000;
    static constexpr int32_t kKindBurst = 0x40000;

    CDebris2D();
    ~CDebris2D() override;

    int PreCalc(int phase) override;
    int Release() override { return 1; }
    int Update(int argument, int phase, int fieldObject) override;
    int Draw(void* renderer, void* device, int pass) override;
    void DrawShadow(const Matrix4* world, const Matrix4* view, const Matrix4* projection, float alphaScale) override;
    Vector4* GetPos() override { return &position; }
    void SetPos(float x, float y, float z) override { position = Vector4(x, y, z, 1.0f); }
    void SetPosVec(const Vector4& v) override { position = Vector4(v.x, v.y, v.z, 1.0f); }
    int GetItemCode() override { return itemCode; }
    int IsExpired() override { return lifetime < age ? 1 : 0; }
    float GetAge() override { return age; }
    int GetBounceState() override { return bounceState; }
    int HasIcon() override { return iconId >= 0 ? 1 : 0; }
    int ExtraQuery() override { return 0; }
    virtual void Launch(int item, const Vector4& start, int launchKind, float speed);

    // Drift toward the nearest member and collection; before every Update.
    void CheckPickup();

    int32_t removePending = 0;
    Vector4 position, shadowPoint, velocity;
    float drawAlpha = 0.0f;
    float verticalSpeed = 0.0f, groundHeight = 0.0f;
    float age = 0.0f, fadeTime = 0.0f, lifetime = 0.0f, fadeAlpha = 0.0f;
    int32_t bounceState = 0;  // 0 flying, 1 settling, 2 bouncing, 3 resting
    int32_t itemCode = 0;
    int32_t iconId = -1;
    int32_t drawable = 0;

private:
    void RequestRemoval();
    void ExpiryCheck();
};

// A spawn request: the payload of deferred task 39.
struct DebrisSpawnRequest {
    int32_t item;
    Vector4 position;
    int32_t kind;
    float speed;
};

enum : int32_t {
    kTaskSpawnDebris = 39,  // data: a DebrisSpawnRequest from the core heap
    kTaskLevelUpItem = 42,  // data: the amount, by value
};

// Queues task 39 for an item and counts it live: 0 when 128 dropped items
// are pending or alive or the arrange pool is full.
int QueueDebrisSpawn(int item, const Vector4& position, int kind, float speed);
// Task 39 on the main thread: the item is made and launched (the request is freed).
CDebris2D* SpawnDebrisFromRequest(uintptr_t request);
// Main thread, before the update pass: the leader's reach and the active
// members' positions that the workers' pick-up tests read.
void PrepareDebrisStep();
// Main thread, after the update pass: the collections the workers queued.
void ApplyQueuedPickups();
// Forgets queued collections (a map change, a test's set-up).
void ClearQueuedPickups();
