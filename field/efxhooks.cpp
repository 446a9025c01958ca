#include "field/efxhooks.h"

#include "effect/efxmgr.h"
#include "field/attacks.h"

namespace {
int NoHook(EfxInstance*, intptr_t, intptr_t, intptr_t) { return 0; }
}  // namespace

void InstallFieldEffectHooks(CEfxMgr& efx) {
    efx.SetHook(kEfxHookAttackHit, EfxAttackHitHook);
    efx.SetHook(kEfxHookMapHit, EfxMapHitHook);
    for (int slot = kEfxHookSoundKey; slot <= kEfxHookWater; ++slot) efx.SetHook(slot, NoHook);
}
