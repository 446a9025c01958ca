#pragma once
// The field mode's side of the effect manager: the hooks it installs in
// the manager's slots (the hit hooks are field/attacks.h's).
class CEfxMgr;

// Installs the field mode's effect hooks in the manager's hook slots.
void InstallFieldEffectHooks(CEfxMgr& efx);
