#pragma once
// The effect manager as the game object drives it: set-up, the effect
// containers named by the effect list, instance starts and owner detaching,
// and shutdown. The effect system itself is not built: these bodies keep
// their callers correct and count what they were asked (see PENDING.md).
// The calls are virtual so tests can record them.
#include <cstdint>

class C3DKV2;
struct Vector4;
struct Matrix4;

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
    virtual int UnkeepTextures(int flag);
    virtual int Release();

    void SetHook(int index, EfxHook hook) {
        if (index >= 0 && index < kHookCount) hooks[index] = hook;
    }

    EfxHook hooks[kHookCount] = {};
    C3DKV2* kernel = nullptr;
    int32_t containers = 0;  // containers loaded since Init
    bool initialised = false;
};
