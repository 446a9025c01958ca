#include "effect/efxmgr.h"

CEfxMgr::~CEfxMgr() = default;

void CEfxMgr::ClearHooks() {
    for (EfxHook& h : hooks) h = nullptr;
}

int CEfxMgr::Init(C3DKV2* k, int) {
    kernel = k;
    containers = 0;
    initialised = true;
    return 1;
}

// No container reader yet: nothing is loaded.
int CEfxMgr::LoadEfxFile(const char*) { return 0; }
int CEfxMgr::LoadEffectModels(int, int) { return 0; }

void* CEfxMgr::StartInstance(int, const Vector4*, const Vector4*, const void*, const Matrix4*, void*, int, int, void*,
                             const float*, void*) {
    return nullptr;
}

int CEfxMgr::DetachOwner(void*) { return 0; }
// No instance runs yet: nothing to stop, start or find.
int CEfxMgr::StopByOwner(void*, int, int) { return 0; }
int CEfxMgr::StopById(int, int, int) { return 0; }
void* CEfxMgr::StartAt(int, const Vector4&, void*) { return nullptr; }
void* CEfxMgr::FindRunningInstance(int) { return nullptr; }
void* CEfxMgr::NextAreaInstance(int*) { return nullptr; }
int CEfxMgr::UnkeepTextures(int) { return 0; }
// With no instance alive there is nothing to step, draw, clear or spawn from,
// and no definition to free.
void CEfxMgr::UpdateAll(void*) {}
void CEfxMgr::Draw(int, const Matrix4*, const Matrix4*, int) {}
int CEfxMgr::ClearInstances() { return 0; }
int CEfxMgr::SpawnHitChildren(void*, const Vector4&) { return 0; }
int CEfxMgr::UnloadGroup(const char*) { return 0; }
int CEfxMgr::KeepTextures(int) { return 0; }

int CEfxMgr::Release() {
    ClearHooks();
    kernel = nullptr;
    containers = 0;
    initialised = false;
    return 1;
}
