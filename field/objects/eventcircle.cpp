/*
 * Tests a sphere against an upright cylinder, with the height band and the radius both widened by
 * the sphere's radius.
 */
#include "field/objects/eventcircle.h"

int CEventCircle::Init() {
    CEventChrMgr::Init();
    centre = Vector4();
    radius = height = 0.0f;
    return 1;
}

void CEventCircle::SetPos(float x, float y, float z) { centre = Vector4(x, y, z); }

void CEventCircle::SetShape(float a, float b, float c, float d, float e, float, float, float, float) {
    centre = Vector4(a, b, c);
    radius = d;
    height = e;
}

int EventVolumeInCylinder(const Vector4& centre, float radius, float height, const Vector4& p, float r) {
    if (p.z < centre.z - r || p.z > centre.z + height + r) return 0;
    const float dx = p.x - centre.x, dy = p.y - centre.y;
    // Comparing squares avoids a root. With radius 2 and r 1, a distance of 3 gives 9 < 9, so a
    // sphere just touching the side is outside.
    return dx * dx + dy * dy < (radius + r) * (radius + r) ? 1 : 0;
}

int CEventCircle::Test(const Vector4& p, float r, int) { return EventVolumeInCylinder(centre, radius, height, p, r); }
