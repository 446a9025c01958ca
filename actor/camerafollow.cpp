// The leader's camera follow: the follow height every member keeps, and
// for the leader the zoom, move blend and pitch offset of the field's camera
// from where the leader and its lock target appear on the screen.
#include <algorithm>
#include <cmath>

#include "actor/player.h"
#include "app/game.h"
#include "core/math_view.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "model/obj.h"

namespace {

// The 480 x 272 screen whose centre is (240, 128).
constexpr ViewportRect kFollowScreen{0.0f, 0.0f, 480.0f, 272.0f};
constexpr float kCentreX = 240.0f, kCentreY = 128.0f;

Vector4 ModelPos(CCharMgr& c) { return c.modelRoot ? c.modelRoot->m_world.CopyTranslation() : *c.GetPos(); }

Vector4 OnScreen(GameCamera& cam, const Vector4& p, const Matrix4& view) {
    Vector4 out;
    ProjectToViewport(out, p, kFollowScreen, &cam.proj, &view, nullptr, 0);
    return out;
}

float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

}  // namespace

// Each character passing here gets its follow height updated; past the leader test the one shared
// camera is changed. The snap case jumps straight to z, so no old speed carries over.
void CPlayer::UpdateCameraFollow(int snap) {
    cameraFollow = &follow;
    GameMain& gm = CurrentGameMain();
    GameCamera& cam = *gm.camera;
    const Vector4 s = OnScreen(cam, ModelPos(*this), cam.view);
    const float z = Position().z;
    float& h = follow.height;
    float& v = follow.speed;
    if (snap) {
        h = z;
        v = 0.0f;
    } else if (!onGround && !(condFlags & 0x80000)) {
        // In the air the height picks up speed once the character is more than 64 pixels from the
        // centre line: at dy = 164 it moves by v * 1.0, inside the band by just v * 0.01. The 0.9
        // lets old speed fade.
        const float dy = std::fabs(s.y - kCentreY);
        if (dy > 64.0f) v = ((z - h) + v) * 0.5f;
        h += v * Clamp(dy - 64.0f, 1.0f, 480.0f) * 0.01f;
        v *= 0.9f;
    } else {
        h = z * 0.2f + h * 0.8f;
        v = 0.0f;
    }
    if (!IsLeader()) return;

    const int style = GetCameraStyle();
    const float Z = cam.zoomBase;
    if (style != -1 && style != 2) {
        cam.zoom = std::min(1.0f, std::max(cam.zoom, Clamp(Z * 1.5f, Z + 0.05f, Z + 0.2f)));
        cam.SetMoveBlend(0.0f);
        return;
    }
    const CGame* game = ArrangeGame();
    const bool boss = game && game->currentBoss;
    const bool fastDash = gm.mapNo == 740 && gm.dashMeter > 75.0f;
    bool zoomIn = false, blendStep = true;
    // Dropping the lock here leaves zoomIn false, so this call changes the blend at most; zoom and
    // pitch wait for the next one.
    if (lockTarget && (lockTarget->kind & 0xFF) == 0) {
        lockTarget = nullptr;
    } else if (lockTarget) {
        const Vector4 t = OnScreen(cam, ModelPos(*lockTarget), cam.view);
        const float dx = std::max(std::fabs(s.x - kCentreX), std::fabs(t.x - kCentreX));
        const float dy = std::max(std::fabs(s.y - kCentreY), std::fabs(t.y - kCentreY));
        if (style == -1) {
            if (dx > 120.0f || dy > 64.0f) {
                float w = std::max(std::min(Z * 0.75f, Z - 0.075f), Z * 0.75f - 0.3f);
                // The minimum with cam.zoom stops the zoom from growing, but the floor comes last
                // and wins: Z = 1 at zoom 1 gives 0.75, raised to 0.78 without a boss.
                w = std::max(std::min(w, cam.zoom), boss ? 0.5f : 0.78f);
                if (!(lockTarget->kind & 1) && aiMode != 14) {
                    const Vector4 a = ModelPos(*this), b = ModelPos(*lockTarget);
                    Matrix4 view;
                    // A trial view at the midpoint with the floor zoom: if the leader falls
                    // outside the box even there, zooming cannot keep the pair in view, so the
                    // lock is given up.
                    cam.MakeViewMatrixAt(view, Vector4((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f),
                                         boss ? 0.5f : 0.78f);
                    const Vector4 p = OnScreen(cam, a, view);
                    const bool inside = boss ? (p.x >= 48.0f && p.x <= 440.0f && p.y >= 24.0f && p.y <= 192.0f)
                                             : (p.x >= 96.0f && p.x <= 384.0f && p.y >= 48.0f && p.y <= 168.0f);
                    if (!inside) lockTarget = nullptr;
                }
                cam.zoom = w;
            } else if (dx <= 80.0f && dy <= 48.0f) {
                // Between the two bands, say dx = 100 and dy = 40, neither branch runs and the
                // zoom holds, which keeps it from swinging back and forth.
                zoomIn = true;
            }
        } else {
            const float b = cam.moveBlend;
            float next = b * 0.9f;
            if (dx > 200.0f || dy > 96.0f)
                next = b * 0.9f + 0.1f;
            else if (dx > 168.0f || dy > 72.0f)
                next = b;
            cam.SetMoveBlend(next);
            zoomIn = true;
        }
    } else if (style == -1) {
        zoomIn = true;
        blendStep = false;
    } else {
        const float b = cam.moveBlend;
        // The values these settle at are 0.8 in a fast dash (0.8 * 0.9 + 0.08), 0.4 while moving
        // and 0 at rest.
        cam.SetMoveBlend(fastDash ? b * 0.9f + 0.08f : IsMoving() ? b * 0.9f + 0.04f : b * 0.9f);
        zoomIn = true;
        blendStep = false;
    }

    if (blendStep) {
        const float b = cam.moveBlend;
        if (fastDash)
            cam.SetMoveBlend(b * 0.9f + (b + (1.0f - b) * 0.8f) * 0.1f);
        else if (IsMoving())
            cam.SetMoveBlend(b * 0.9f + (b + (1.0f - b) * 0.4f) * 0.1f);
        if (!zoomIn) return;
    }
    if (style == -1) {
        // Z = 0.5 gives 0.625, inside 0.52 to 0.65; a larger current zoom is kept, up to 1.
        cam.zoom = std::min(1.0f, std::max(cam.zoom, Clamp(Z * 1.25f, Z + 0.02f, Z + 0.15f)));
        return;
    }
    const float b = Clamp(cam.moveBlend, 0.0f, 1.0f);
    cam.pitchOffset = (b * 0.10472f - 0.03491f) * 0.05f + cam.pitchOffset * 0.95f;
    const float q = cam.secondOffset, next = q * 0.95f;
    // The decay stops once its step would be under 0.0025, that is below |q| = 0.05, and the
    // remainder stays.
    if (std::fabs(q - next) >= 0.0025f) cam.secondOffset = next;
}
