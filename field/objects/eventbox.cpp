#include "field/objects/eventbox.h"

#include <algorithm>

int CEventBox::Init() {
    CEventChrMgr::Init();
    minCorner = maxCorner = Vector4();
    return 1;
}

// The reference point is min + half of max, not the midpoint: kept as the
// map data was made against it.
void CEventBox::SetPos(float x, float y, float z) {
    const Vector4 d(x - (minCorner.x + 0.5f * maxCorner.x), y - (minCorner.y + 0.5f * maxCorner.y),
                    z - (minCorner.z + 0.5f * maxCorner.z));
    minCorner.AddAssign(d);
    maxCorner.AddAssign(d);
}

int CEventBox::Test(const Vector4& p, float r, int) { return EventVolumeSphereInBox(minCorner, maxCorner, p, r); }

void CEventBox::SetShape(float a, float b, float c, float d, float e, float f, float, float, float) {
    minCorner = Vector4(std::min(a, d), std::min(b, e), std::min(c, f));
    maxCorner = Vector4(std::max(a, d), std::max(b, e), std::max(c, f));
}
