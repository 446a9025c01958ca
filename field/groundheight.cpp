#include "field/groundheight.h"

// No map collision is loaded yet: there is never ground.
float FieldGroundHeight(const Vector4&) { return kNoGroundHeight; }
