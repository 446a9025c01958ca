// The field's hit hooks: an instance's attack sphere against the hit list,
// its map sphere against the map's collision categories.
#include "app/game.h"
#include "field/attacks.h"

int EfxAttackHitHook(EfxInstance*, intptr_t, intptr_t, intptr_t) { return 0; }
int EfxMapHitHook(EfxInstance*, intptr_t, intptr_t, intptr_t) { return 0; }
int HitGroupObjectsByAttack(EfxInstance*) { return 0; }

const AttackBlock* DefaultEffectParams(CGame& game) {
    static const AttackBlock block{};
    return game.gameMain ? &block : nullptr;
}
