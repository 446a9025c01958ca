/*
 * Common part of the trigger volumes, plus the geometry their shapes share. The base Test finds
 * nothing and the base SetShape ignores its values, so a shape class supplies both. CheckTrigger
 * turns the answer of Test into one event per entry by means of the latch.
 */
#include "field/objects/eventchrmgr.h"

#include <cmath>

#include "app/game.h"
#include "field/gamemain.h"

std::atomic<int32_t> CEventChrMgr::itemInBox_{0};

int CEventChrMgr::Init() {
    CArrangeBase::Init();
    latch.store(0, std::memory_order_relaxed);
    disabled.store(0, std::memory_order_relaxed);
    eventValue = 0;
    return 1;
}

int CEventChrMgr::Test(const Vector4&, float, int) { return 0; }
void CEventChrMgr::SetShape(float, float, float, float, float, float, float, float, float) {}
void CEventChrMgr::SetEventValue(int32_t value) { eventValue = value; }

int CEventChrMgr::CheckTrigger(CEventChrMgr* volume, const Vector4& position, float radius, int peek, int isLeader) {
    if (!volume) return 0;
    // Dropping the latch here, even on a peek, makes a leader still inside count as a new entry
    // once the volume is enabled again.
    if (volume->disabled.load(std::memory_order_relaxed)) {
        volume->latch.store(0, std::memory_order_relaxed);
        return 0;
    }
    const int result = volume->Test(position, radius, isLeader);
    if (peek) return result;
    if (result == 1) {
        // The exchange returns the former latch, so only the step from outside to inside runs the
        // event; later steps inside find 1.
        if (volume->latch.exchange(1, std::memory_order_relaxed) == 0)
            if (CGame* game = ArrangeGame()) game->RunEventByLabel(volume->talkLabel, nullptr);
        return 1;
    }
    volume->latch.store(0, std::memory_order_relaxed);
    return result;
}

int CEventChrMgr::ItemInBox() { return itemInBox_.load(std::memory_order_relaxed); }

void CEventChrMgr::ClearStepWords() {
    if (GameMain* gm = ArrangeGameMain()) gm->inventory.useBits &= ~1u;
    itemInBox_.store(0, std::memory_order_relaxed);
}

float EventVolumeAngle(float degrees) {
    constexpr float kPi = 3.14159265f;
    float a = degrees * 0.0174533f;
    // Steps of 2 pi keep the angle's own rounding (450 gives pi/2, -180 pi).
    while (a > kPi) a -= 2.0f * kPi;
    while (a <= -kPi) a += 2.0f * kPi;
    return a;
}

namespace eventchrmgr {

// Squared distance from (u, v) to the segment (a, b)-(c, d).
float SegmentDistSq(float u, float v, float a, float b, float c, float d) {
    const float ex = c - a, ey = d - b;
    const float len = ex * ex + ey * ey;
    // A segment of zero length keeps t at 0 and is measured from its first end, which avoids a
    // division by zero.
    float t = len > 0.0f ? ((u - a) * ex + (v - b) * ey) / len : 0.0f;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    const float dx = u - (a + t * ex), dy = v - (b + t * ey);
    return dx * dx + dy * dy;
}

// True when every edge of the rectangle lies at r^2 or farther from (u, v).
bool AllEdgesFar(float u, float v, float u0, float v0, float u1, float v1, float r2) {
    return SegmentDistSq(u, v, u0, v0, u1, v0) >= r2 && SegmentDistSq(u, v, u1, v0, u1, v1) >= r2 &&
           SegmentDistSq(u, v, u1, v1, u0, v1) >= r2 && SegmentDistSq(u, v, u0, v1, u0, v0) >= r2;
}

}  // namespace eventchrmgr

int EventVolumeSphereInBox(const Vector4& mn, const Vector4& mx, const Vector4& p, float r) {
    if (mn.x > p.x + r || mx.x < p.x - r || mn.y > p.y + r || mx.y < p.y - r || mn.z > p.z + r || mx.z < p.z - r)
        return 0;
    // This must come before the edge tests: a sphere of radius 1 in the middle of a 10-unit cube
    // is 5 from every edge and would be refused by them.
    if (p.x >= mn.x && p.x <= mx.x && p.y >= mn.y && p.y <= mx.y && p.z >= mn.z && p.z <= mx.z) return 1;
    // A sphere touching a face far from every edge is not taken.
    const float r2 = r * r;
    using eventchrmgr::AllEdgesFar;
    if (AllEdgesFar(p.x, p.y, mn.x, mn.y, mx.x, mx.y, r2)) return 0;
    if (AllEdgesFar(p.x, p.z, mn.x, mn.z, mx.x, mx.z, r2)) return 0;
    // With a cube from 0 to 10 and radius 2, a centre at (11, 5, 5) is refused here, since (5, 5)
    // is 5 from each edge; (11, 1, 5) passes, being 1 from the edge y = 0.
    if (AllEdgesFar(p.y, p.z, mn.y, mn.z, mx.y, mx.z, r2)) return 0;
    return 1;
}
