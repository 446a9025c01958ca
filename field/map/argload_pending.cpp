// Stand-ins (see argload_pending.h): no table is loaded, no box is found.
#include "field/map/argload_pending.h"

namespace argload_pending {
int EntBaseLoad(GameMain&, const char*) { return 0; }
int EvBoxLoad(GameMain&, const char*) { return 0; }
int EvBoxIndexOfName(GameMain&, const char*) { return -1; }
}  // namespace argload_pending
