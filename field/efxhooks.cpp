#include "field/efxhooks.h"

#include "app/game.h"
#include "effect/efxmgr.h"

// No effect node ever hits anything until the field mode is built.
int EfxAttackHitHook(void*, void*) { return 0; }
int EfxMapHitHook(void*, void*) { return 0; }

namespace {
int NoHook(void*, void*) { return 0; }
}  // namespace

void InstallFieldEffectHooks(CEfxMgr& efx) {
    efx.SetHook(0, EfxAttackHitHook);
    efx.SetHook(1, EfxMapHitHook);
    for (int i = 2; i < 9; ++i) efx.SetHook(i, NoHook);
}

const void* DefaultEffectParams(CGame&) { return nullptr; }
