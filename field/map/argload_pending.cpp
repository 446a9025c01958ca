// Stand-ins (see argload_pending.h), forwarding to the placement tables.
#include "field/map/argload_pending.h"

#include "field/gamemain.h"

namespace argload_pending {
int EntBaseLoad(GameMain& gm, const char* path) { return gm.entBase.Load(path); }
int EvBoxLoad(GameMain& gm, const char* path) { return gm.evBox.Load(path); }
int EvBoxIndexOfName(GameMain& gm, const char* name) { return gm.evBox.IndexOfName(name); }
}  // namespace argload_pending
