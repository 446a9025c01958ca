// Stand-ins for services of later Parts that the registry and the records read.
#include "field/registry.h"

// No tracked-actor table yet: the lock-on's nearest-target search finds none.
int TrackedActors::Count() { return 0; }
CCharMgr* TrackedActors::At(int) { return nullptr; }

// No map markers yet.
int AutoMap::CountMarkersOfKinds(int, int) { return 0; }
