#pragma once
// The field mode's side of the effect manager: the hooks it installs (hits
// on characters and on the map, and the others) and the default parameter
// block of effects started without one.
class CEfxMgr;
class CGame;

// Installs the field mode's effect hooks in the manager's hook words.
void InstallFieldEffectHooks(CEfxMgr& efx);
int EfxAttackHitHook(void* node, void* arg);
int EfxMapHitHook(void* node, void* arg);

// GameMain's default effect parameter block; null outside the field.
const void* DefaultEffectParams(CGame& game);
