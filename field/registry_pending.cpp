// Stand-ins for services of later Parts that the registry and the records read.
#include "field/registry.h"

// No map markers yet.
int AutoMap::CountMarkersOfKinds(int, int) { return 0; }
