/*
 * Decides on each step whether a light is worth animating, with the cheap distance tests first and
 * the camera projection last. The result feeds a show counter, and only a visible light runs its
 * orders, copies its matrix and advances its tints. The alpha fade goes on even while it is
 * hidden.
 */
#include "field/objects/lightobj.h"

#include <cmath>
#include <mutex>

#include "app/game.h"
#include "field/camera.h"
#include "field/gamemain.h"

int CLightObj::OnDefeat(int argument) {
    // The base call comes first, so that whatever alpha it leaves is overwritten with full
    // opacity.
    const int result = CCharMgr::OnDefeat(argument);
    alpha = 1.0f;
    return result;
}

int CLightObj::Update(int, int, int fieldObject) {
    ArrangePassLock lock(*this);
    GameMain* gm = ArrangeGameMain();
    const CGame* game = ArrangeGame();
    const uint32_t frame = game ? game->stepCounter : 0;
    const Vector4 pos = Position();
    Vector4 target = pos;
    if (gm && gm->camera) {
        std::lock_guard<std::mutex> g(GameCameraLock());
        target = *gm->camera->TargetRef();
    }
    const float d = std::fabs(pos.x - target.x) + std::fabs(pos.y - target.y);
    bool visible = false;
    if (((condFlags & 0x400u) && pos.x > -20000.0f) || fieldObject) {
        visible = true;
    } else if (d < 30.0f && pos.DistanceSqScaledZ(target, 0.75f) < 900.0f && std::fabs(pos.z - target.z) < 15.0f) {
        visible = true;
    } else if (d < 100.0f && gm && gm->camera &&
               (activeCount > 0 || ((frame ^ static_cast<uint32_t>(arrangeId)) & 7u) == 0)) {
        Vector4 p;
        {
            std::lock_guard<std::mutex> g(GameCameraLock());
            gm->camera->ProjectPoint(p, pos);
        }
        visible = std::fabs(p.x) < 1.2f && std::fabs(p.y) < 1.2f && p.z >= -0.1f && p.z <= 1.1f;
    }
    // The show counter holds a light a few steps after it leaves the view.
    if (visible) {
        // The counter gains one per step in view, up to 10, so a light seen for 3 steps is held
        // for 3 more.
        if (activeCount < 10) activeCount = static_cast<int8_t>(activeCount + 1);
    } else if (activeCount > 0) {
        activeCount = static_cast<int8_t>(activeCount - 1);
        visible = true;
    }

    if (alpha != alphaTarget) {
        const float s = std::fabs(alphaStep);
        // A step this small would never arrive, so alpha jumps to its target; larger steps are
        // clamped to it and can't overshoot.
        if (s < 0.00001f)
            alpha = alphaTarget;
        else if (alpha < alphaTarget)
            alpha = std::fmin(alpha + s, alphaTarget);
        else
            alpha = std::fmax(alpha - s, alphaTarget);
    }
    if (visible) {
        RunOrders(timeStep, timeStep, -1);
        drawMatrix = worldMatrix;
        for (TintState& t : tintState) t.Update(1.0f);
    }
    shown = visible ? 1 : 0;
    return 1;
}
