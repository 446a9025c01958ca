#pragma once
// The field mode's side of the effect manager: the hooks it installs in the
// manager's slots. The hit hooks (slots 1 and 2) are field/attacks.h's; the
// others play sound keys, decide the water side an instance is drawn on,
// steer homing instances, run event keys and forget removed objects. They
// run on the main thread inside the manager's update.
#include <cstdint>

class CEfxMgr;
struct EfxInstance;

// Installs the field mode's effect hooks in the manager's hook slots.
void InstallFieldEffectHooks(CEfxMgr& efx);

// Slots 3 and 4: (instance, 0, key type, key number).
int EfxSoundKeyHook(EfxInstance* instance, intptr_t, intptr_t type, intptr_t number);
// Slot 5: (instance, event kind, a, b).
int EfxEventHook(EfxInstance* instance, intptr_t kind, intptr_t a, intptr_t b);
// Slots 7 and 8.
int EfxHomingHook(EfxInstance* instance, intptr_t, intptr_t, intptr_t);
int EfxPlanarHomingHook(EfxInstance* instance, intptr_t, intptr_t, intptr_t);
// Slots 9 (a = 1) and 10 (a = 0).
int EfxWaterHook(EfxInstance* instance, intptr_t a, intptr_t, intptr_t);
// Slot 11: (instance, the removed object).
int EfxOwnerRemovedHook(EfxInstance* instance, intptr_t object, intptr_t, intptr_t);

namespace efxhooks {

// The kernel's second mask word as kernel start sets it; its two low bits
// would let slot 9 keep a decided water side.
constexpr uint32_t kKernelSecondMask = 240;

// The water side of an instance: 0 drawn with the first half of effects pass
// 0 (below the surface, and every draw-first instance), 1 with the second.
// fromSlot9 is the hook's a == 1; waterHeight -100,000 without water.
uint8_t DecideWaterSide(bool drawFirst, bool fromSlot9, uint32_t kernelMask, uint8_t current, float waterHeight,
                        float elementHeight);

// The companion's shot is due: the time line crossed a multiple of 5.
bool CompanionShotDue(float previousTime, float time);

}  // namespace efxhooks
