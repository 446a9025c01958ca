#include "field/map/groupplace.h"

#include "field/map/argread.h"

void PlaceBreakObjSection(ArgLoadContext&, const char*, int) {}

void PlaceGroupObjectLine(ArgLoadContext&, int) {}
