/*
 * Holds an upright cylinder and, while the tested sphere is in it, hands a prompt for the leader
 * to the game on each check. SetShape fills the cylinder and the prompt's data. Test leaves its
 * outcome in the latch, since its return value is 0 on every path.
 */
#include "field/objects/eventpacircle.h"

#include <cmath>
#include <cstdio>

#include "field/gamemain.h"
#include "field/objects/eventcircle.h"

int CEventPACircle::Init() {
    CEventChrMgr::Init();
    centre = promptPos = Vector4();
    promptKind = 0;
    radius = height = 0.0f;
    return 1;
}

void CEventPACircle::SetPos(float x, float y, float z) { centre = Vector4(x, y, z); }

void CEventPACircle::SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    centre = Vector4(a, b, c);
    radius = d;
    height = e;
    // The kind arrives as a float and is rounded, not cut, so 1.9999 gives 2.
    promptKind = static_cast<int32_t>(std::lround(f));
    promptPos = Vector4(g, h, i);
}

int CEventPACircle::Test(const Vector4& p, float r, int act) {
    latch.store(0, std::memory_order_relaxed);
    if (!act || !EventVolumeInCylinder(centre, radius, height, p, r)) return 0;
    GameMain* gm = ArrangeGameMain();
    if (!gm) return 0;
    char key[48];
    std::snprintf(key, sizeof key, "PA_%s", placeName);
    gm->AddObjectPrompt(promptKind, promptPos, placeName, key, this, gm->GetLeader());
    latch.store(1, std::memory_order_relaxed);
    return 0;
}
