#pragma once
// The effect manager as the game object drives it: set-up, the effect
// containers named by the effect list, instance starts and owner detaching,
// and shutdown. The effect system itself is not built: these bodies keep
// their callers correct and count what they were asked (see PENDING.md).
// The calls are virtual so tests can record them.
#include <cstdint>

#include "core/mathlib.h"

class C3DKV2;

// An effect instance with an area, as NextAreaInstance hands it out.
struct EfxAreaInstance {
    Vector4 centre;
    float radius = 0.0f;
};

// One hook of the effect manager (hit tests against characters and the map
// and the other field callbacks); the field mode installs them.
using EfxHook = int (*)(void* node, void* arg);

class CEfxMgr {
public:
    static constexpr int kHookCount = 11;

    virtual ~CEfxMgr();

    virtual void ClearHooks();
    // Creates "EfxSema" and the node pool in the real manager.
    virtual int Init(C3DKV2* kernel, int mode);
    // Loads one effect container (path as given; textures through root 1,
    // models through root 2). 1 when loaded.
    virtual int LoadEfxFile(const char* path);
    virtual int LoadEffectModels(int a, int b);
    // Starts an instance; null when none was started.
    virtual void* StartInstance(int id, const Vector4* position, const Vector4* rotation, const void* params,
                                const Matrix4* matrix, void* owner, int a, int b, void* extra, const float* timeStep,
                                void* extra2);
    // Detaches every live instance from owner.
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
    virtual int SpawnHitChildren(void* instance, const Vector4& point);
    virtual int UnloadGroup(const char* group);
    virtual int KeepTextures(int flag);

    void SetHook(int index, EfxHook hook) {
        if (index >= 0 && index < kHookCount) hooks[index] = hook;
    }

    EfxHook hooks[kHookCount] = {};
    C3DKV2* kernel = nullptr;
    int32_t containers = 0;  // containers loaded since Init
    bool initialised = false;
};
