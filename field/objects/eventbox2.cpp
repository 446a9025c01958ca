/*
 * Tests a sphere against an upright box turned about z. Test takes the offset from the base
 * centre, rejects it cheaply by the bounding radius and height, then runs the exact turned test.
 */
#include "field/objects/eventbox2.h"

#include <cmath>

int CEventBox2::Init() {
    CEventChrMgr::Init();
    centre = Vector4();
    halfX = halfY = height = angle = boundRadius = 0.0f;
    return 1;
}

void CEventBox2::SetPos(float x, float y, float z) {
    centre = Vector4(x, y, z);
    // Half sizes must be set before this call: 3 and 4 give 5, which covers the corners at any
    // angle.
    boundRadius = std::sqrt(halfX * halfX + halfY * halfY);
}

void CEventBox2::SetShape(float a, float b, float c, float d, float e, float f, float g, float, float) {
    halfX = d;
    halfY = e;
    height = f;
    angle = EventVolumeAngle(g);
    SetPos(a, b, c);
}

int EventVolumeBound(const Vector4& d, float r, float boundRadius, float height) {
    if (std::fabs(d.x) > boundRadius + r || std::fabs(d.y) > boundRadius + r) return 0;
    return d.z >= 0.0f && d.z <= height ? 1 : 0;
}

int EventVolumeTurnedBox(const Vector4& d, float r, float halfX, float halfY, float height, float angle) {
    // Turns the offset back into the box's own axes: with angle pi/2, (0, 2) becomes (2, 0) and is
    // held against halfX.
    const float c = std::cos(-angle), s = std::sin(-angle);
    const float x = d.x * c - d.y * s, y = d.x * s + d.y * c;
    return std::fabs(x) <= halfX + r && std::fabs(y) <= halfY + r && d.z >= -r && d.z <= height + r ? 1 : 0;
}

int CEventBox2::Test(const Vector4& p, float r, int) {
    const Vector4 d(p.x - centre.x, p.y - centre.y, p.z - centre.z);
    if (!EventVolumeBound(d, r, boundRadius, height)) return 0;
    return EventVolumeTurnedBox(d, r, halfX, halfY, height, angle);
}
