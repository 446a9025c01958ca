#pragma once
// The effect manager as the game object drives it: set-up, the effect
// containers named by the effect list, instance starts and owner detaching,
// the per-step update that calls the field's hooks, and shutdown. The effect
// system itself is not built: no container is read, and a started instance
// is kept only with its attack block and spheres for its definition's steps
// (see PENDING.md). The calls are virtual so tests can record them.
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/mathlib.h"
#include "effect/efxinstance.h"

class C3DKV2;

// An effect instance with an area, as NextAreaInstance hands it out.
struct EfxAreaInstance {
    Vector4 centre;
    float radius = 0.0f;
};

class CEfxMgr {
public:
    static constexpr int kHookCount = 11;
    static constexpr int kMaxInstances = 512;

    CEfxMgr();
    virtual ~CEfxMgr();

    virtual void ClearHooks();
    // Creates "EfxSema" and the node pool in the real manager.
    virtual int Init(C3DKV2* kernel, int mode);
    // Loads one effect container (path as given; textures through root 1,
    // models through root 2). 1 when loaded.
    virtual int LoadEfxFile(const char* path);
    virtual int LoadEffectModels(int a, int b);
    // Starts an instance of s.id (any thread): the block is copied into it.
    // Null when none was started (no free slot).
    virtual EfxInstance* StartInstance(const EfxStart& s);
    // Removes the object from every live instance (calling hook slot 11 for
    // each) so none refers to it afterwards.
    virtual int DetachOwner(void* owner);
    // Fades out (fade 1) or stops every instance of the owner / of a definition.
    virtual int StopByOwner(void* owner, int fade, int unused);
    virtual int StopById(int id, int a, int b);
    // Starts effect id at a position for an owner (on-hit effects); null when none started.
    virtual void* StartAt(int id, const Vector4& position, void* owner);
    // The started, shown instance of that serial; null when none.
    virtual void* FindRunningInstance(int serial);
    // The next area instance (position and radius) shown this frame from
    // *position on; null at the end.
    virtual void* NextAreaInstance(int* position);
    virtual int UnkeepTextures(int flag);
    virtual int Release();

    // The field's use of the manager: the per-step update (on the main
    // thread, calling the field's hooks), the draw of one pass (0..4; 4 is
    // the 2D pass; key: the water side drawn), clearing every instance,
    // the hit children of an instance at a point, freeing the definitions
    // of a group (8 characters) and the textures' keep marks.
    virtual void UpdateAll(void* camera);
    virtual void Draw(int pass, const Matrix4* view, const Matrix4* projection, int key);
    virtual int ClearInstances();
    virtual int SpawnHitChildren(EfxInstance* instance, const Vector4& point);
    virtual int UnloadGroup(const char* group);
    virtual int KeepTextures(int flag);

    // Hook slots 1..11 (EfxHookSlot); others are ignored.
    void SetHook(int slot, EfxHook hook) {
        if (slot >= 1 && slot <= kHookCount) hooks[slot - 1] = hook;
    }
    EfxHook Hook(int slot) const { return slot >= 1 && slot <= kHookCount ? hooks[slot - 1] : nullptr; }
    // Calls the hook of a slot; 0 when the slot is empty.
    int CallHook(int slot, EfxInstance* instance, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0) const {
        const EfxHook h = Hook(slot);
        return h ? h(instance, a, b, c) : 0;
    }

    // Definitions: what a start of that id reads. An id never defined gets
    // the default definition (an attack sphere of radius 1 for 8 steps, a
    // hit interval that outlives it).
    void DefineEffect(const EfxDefinition& def);
    const EfxDefinition& Definition(int id) const;
    bool HasDefinition(int id) const;

    // Live instances (main thread, between updates).
    int LiveCount() const;
    EfxInstance* InstanceAt(int slot);

    EfxHook hooks[kHookCount] = {};
    C3DKV2* kernel = nullptr;
    int32_t containers = 0;  // containers loaded since Init
    bool initialised = false;

protected:
    // Starts serialise on this (workers start attacks); the update runs on
    // the main thread and takes it around its walk.
    mutable std::recursive_mutex lock_;
    std::vector<EfxInstance> slots_;
    std::vector<uint8_t> used_;
    int32_t nextId_ = 1;
    std::unordered_map<int32_t, EfxDefinition> definitions_;
    EfxDefinition defaultDefinition_;
};
