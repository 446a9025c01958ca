#include "gfx/frameinfo.h"

// Until the kernel exists: the 960 x 544 logical screen at scale 1, with no
// frame counting (so per-frame caches are never trusted).
FrameInfo GetFrameInfo() { return FrameInfo{}; }
