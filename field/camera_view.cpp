// The camera's final view: the projection and view matrices from the eye
// and look point with the ZoomFOV focus, the look point kept off the camera
// walls and the shake; the top-down view, the view volume that model
// drawing culls against, and the two shadow cascades.
#include <algorithm>
#include <cmath>

#include "actor/actorgfx.h"
#include "actor/charmgr.h"
#include "app/culling.h"
#include "app/game.h"
#include "core/math_util.h"
#include "core/math_view.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/mapscene.h"
#include "gfx/kernel.h"
#include "model/meshcollision.h"
#include "model/obj.h"

namespace {

constexpr float kMinPerspective = 0.01745f;
constexpr uint32_t kMeshMask = 0x4;
// The wall slide stops after this many rounds; a point caught between walls
// could otherwise bounce for ever.
constexpr int kSlideRounds = 16;
constexpr int kOverheadFlag = 434;

const MapScene* SceneOf(const GameMain* gm) { return gm ? gm->mapScene : nullptr; }

// The two searches below index the list without checking it, so callers test this count first; a
// missing list counts as 0.
int FloorCount(const MapScene* s) { return s && s->List(kCatCL) ? s->Count(kCatCL) : 0; }

// Whether the vertical from p down by depth meets a camera floor.
bool FloorBelow(const MapScene& s, const Vector4& p, float depth) {
    const Vector4 top(p.x, p.y, p.z, 0.0f), bottom(p.x, p.y, p.z - depth, 0.0f);
    for (int i = 0; i < s.Count(kCatCL); ++i) {
        const CObj* n = s.List(kCatCL)[i];
        if (n && n->HitSegment(kMeshMask, bottom, top, nullptr, 0, 1)) return true;
    }
    return false;
}

// Nearest camera-floor hit of the segment from a to b (distances from a).
bool NearestWallHit(const MapScene& s, const Vector4& a, const Vector4& b, CollisionHit& best) {
    bool found = false;
    for (int i = 0; i < s.Count(kCatCL); ++i) {
        const CObj* n = s.List(kCatCL)[i];
        CollisionHit hit{};
        // The far point first: the distance is measured from the second.
        if (!n || !n->HitSegment(kMeshMask, b, a, &hit, 0, 0)) continue;
        if (!found || hit.distance < best.distance) {
            best = hit;
            found = true;
        }
    }
    return found;
}

CGame* GameOfCameraView(const GameMain* gm) {
    if (gm && gm->owner) return gm->owner;
    return CurrentGame();
}

int OverheadWide(GameMain* gm) { return gm && gm->GetFlag(kOverheadFlag) == 1; }

Vector4 Lerp4(const Vector4& a, const Vector4& b, float t) {
    return Vector4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

}  // namespace

// The order matters: the zoom moves the look point, the collision corrects it, viewTarget and
// viewEye are stored, and the shake comes last so that it does not feed back into the next frame's
// follow.
void GameCamera::ApplyView(const Vector4& eyeIn, const Vector4& look, float perspective, int snap) {
    // 1-2.
    eye = eyeIn;
    Vector4 L = look;
    perspective = std::max(perspective, kMinPerspective);
    MatrixPerspectiveFov(proj, perspective, aspect, cur.nearClip, cur.farClip);
    // 3. The ZoomFOV focus moves the look point (and the eye with it) to the actor.
    Vector4 E = eye;
    if (zoomLength > 0) {
        ++zoomFrame;
        CCharMgr* actor = zoomActor;
        const bool gone = actor && actor->Position().x < -20000.0f;
        if (zoomFrame >= zoomLength) {
            zoomPoint = L;
            zoomLength = zoomFrame = 0;
            zoomActor = nullptr;
            zoomFactor = 1.0f;
        } else if (zoomFrame < zoomLength - 10 && !gone) {
            // zoomFrame has been counted up already, so the old factor's weight t falls from 0.9
            // on the first step to 0 on the tenth.
            const float t = snap ? 0.0f : (10.0f - static_cast<float>(std::min(zoomFrame, 10))) / 10.0f;
            Vector4 P = actor ? actor->Position() : L;
            const float s = owner ? owner->partyScale : 1.0f;
            if (actor && actor->kind == 1) {
                P.z += zoomHeight * s;
                const float q = 1.0f - s;
                // For kind 1 a party scale away from 1 weakens the zoom: goal 0.6 at scale 0.5
                // gives 1 - 0.4 * 0.75 = 0.7.
                zoomFactor = t * zoomFactor + (1.0f - t) * (1.0f - (1.0f - zoomGoal) * (1.0f - q * q));
            } else {
                P.z += zoomHeight;
                zoomFactor = t * zoomFactor + (1.0f - t) * zoomGoal;
            }
            if (GetPitch() < 0.0f) P.z = std::max(P.z, L.z);
            zoomPoint = snap ? P : Lerp4(P, zoomPoint, 0.3f);
        } else {
            // An actor that is gone starts the last ten frames early: length 60 jumps to frame 50,
            // where u is 1 and nothing moves yet. Point and factor then ease back to the plain
            // view.
            if (gone && zoomFrame < zoomLength - 10) zoomFrame = zoomLength - 10;
            zoomActor = nullptr;
            const float u = snap ? 0.0f : static_cast<float>(zoomLength - zoomFrame) / 10.0f;
            zoomPoint = Lerp4(L, zoomPoint, u);
            zoomFactor = u * zoomFactor + (1.0f - u);
        }
        E = E.Sub(L).Add(zoomPoint);
        L = zoomPoint;
    } else {
        // Tracking the look point while no zoom runs lets the next one ease out from the current
        // view.
        zoomPoint = L;
    }
    // 4-5.
    CollideLookPoint(E, L);
    viewTarget = L;
    viewEye = E;
    // 6. Only the look point shakes; the view target stays.
    if (quakeFrames > 0.0f) {
        const float scale = owner ? owner->timeScale : 1.0f;
        // The countdown follows the time scale: at scale 2, a shake of 30 frames lasts 15 calls.
        quakeFrames = std::max(quakeFrames - scale, 0.0f);
        const float H = quakeHorizontal, V = quakeVertical;
        L.x += RandomFloat() * H - 0.5f * H;
        L.y += RandomFloat() * H - 0.5f * H;
        L.z += RandomFloat() * V - 0.5f * V;
    }
    // 7-8.
    MatrixLookAt(view, E, L, Vector4(0.0f, 1.0f, 0.0f, 0.0f), roll);
    if (CGame* game = GameOfCameraView(owner); game && game->kernel) {
        game->kernel->cameraEye = E;
        game->kernel->cameraTarget = L;
    }
    UpdateOverheadView();
    MatrixMultiply(viewProj, view, proj);
}

// The look point goes where the walls allow, and the eye is carried along at an unchanged offset.
// P is raised for the searches alone; just its x and y go back to the look point.
void GameCamera::CollideLookPoint(Vector4& eyeIo, Vector4& lookIo) {
    // 1.
    const Vector4 o = eyeIo.Sub(lookIo);
    Vector4 P = lookIo;
    // 2. A look point above a camera floor stays; else it slides along the walls.
    const MapScene* s = SceneOf(owner);
    if (FloorCount(s) > 0) {
        P.z += 1.0f;
        if (!FloorBelow(*s, P, 1000.0f)) {
            // The sweep starts from lastLook, the place taken last time, so a wall between it and
            // the new point is met.
            Vector4 S = lastLook;
            for (int round = 0;; ++round) {
                CollisionHit hit{};
                if (!NearestWallHit(*s, S, P, hit)) break;
                if (round == kSlideRounds) {
                    // Still caught: keep the last point known to be free.
                    P.x = S.x;
                    P.y = S.y;
                    break;
                }
                Vector4 n(hit.normal.x, hit.normal.y, 0.0f, 0.0f);
                // A hit on a level face has no sideways normal to slide along.
                if (std::fabs(n.x) <= 0.0001f && std::fabs(n.y) <= 0.0001f) break;
                n.Normalize3();
                // Walls are met from either face: push back toward where the segment began.
                if (n.x * (S.x - hit.point.x) + n.y * (S.y - hit.point.y) < 0.0f) n = n.Scale(-1.0f);
                const Vector4 t(-n.y, n.x, 0.0f, 0.0f);
                // What is left of the move is projected on the wall and set 0.01 off it, so that
                // the next sweep does not start on that wall. With a wall at x = 5, hit at (5, 2)
                // from smaller x, a goal of (8, 4) becomes (4.99, 4).
                const float j = t.x * (P.x - hit.point.x) + t.y * (P.y - hit.point.y);
                P.x = hit.point.x + t.x * j + 0.01f * n.x;
                P.y = hit.point.y + t.y * j + 0.01f * n.y;
                S.x = hit.point.x + 0.01f * n.x;
                S.y = hit.point.y + 0.01f * n.y;
            }
        }
    }
    // 3. A long jump is taken at once behind a short frozen picture; a short
    // one is halved.
    const float dx = P.x - lastLook.x, dy = P.y - lastLook.y;
    // The limit of 10 units is compared squared. A gap of 8 is cut to 4, then 2, while a gap of 12
    // is crossed in one go.
    if (dx * dx + dy * dy > 100.0f) {
        lookIo.x = P.x;
        lookIo.y = P.y;
        CurrentActorGraphics().FreezeScreen(5);
    } else {
        lookIo.x = 0.5f * lastLook.x + 0.5f * P.x;
        lookIo.y = 0.5f * lastLook.y + 0.5f * P.y;
    }
    lookIo.w = 0.0f;
    // 4.
    lastLook = lookIo;
    eyeIo = lookIo.Add(o);
}

// If no camera floor lies below lookAt, up to 40 steps of 1 unit are tried in a direction turned
// by the focus actor's facing, and the first with a floor is taken. If none has one, lookAt stays
// as it was.
void GameCamera::FindFloorForLook() {
    const MapScene* s = SceneOf(owner);
    if (!focusActor || FloorCount(s) == 0) return;
    if (FloorBelow(*s, lookAt, 9999.0f)) return;
    Vector4 d(0.0f, -1.0f, 0.0f, 0.0f);
    d.RotateZ(-focusActor->facing);
    for (int step = 1; step <= 40; ++step) {
        const float k = static_cast<float>(step);
        const Vector4 p(lookAt.x + d.x * k, lookAt.y + d.y * k, lookAt.z, lookAt.w);
        if (FloorBelow(*s, p, 9999.0f)) {
            lookAt = p;
            followPoint = p;
            return;
        }
    }
}

void GameCamera::StartQuake(float vertical, float horizontal, int frames) {
    quakeVertical = vertical;
    quakeHorizontal = horizontal;
    quakeFrames = static_cast<float>(frames);
}

void GameCamera::StartZoomFOV(CCharMgr* actor, int frames, float goal, float height) {
    zoomActor = actor;
    zoomFrame = 0;
    // ApplyView spends ten frames easing in and ten easing out, so a zoom needs at least 20. It
    // reads the actor's position until the ease out, so the actor must stay alive till then.
    zoomLength = std::max(frames, 20);
    zoomGoal = goal;
    zoomHeight = height;
}

void GameCamera::ResetZoomFOV() {
    zoomGoal = 1.0f;
    zoomActor = nullptr;
    zoomFactor = 1.0f;
    zoomFrame = zoomLength = 0;
    zoomHeight = 0.0f;
}

void GameCamera::UpdateOverheadView() {
    const bool wide = OverheadWide(owner);
    const float Z = wide ? 10309.1f : 6872.7f;
    // A view of one degree from far above is nearly parallel: from 6872.7 units up it covers a
    // height of about 120 units, from 10309.1 about 180.
    MatrixPerspectiveFov(overheadProj, kMinPerspective, wide ? 1.76471f : 1.0f, 1.0f, wide ? 15000.0f : 13000.0f);
    const Vector4 above(viewTarget.x, viewTarget.y, viewTarget.z + Z, viewTarget.w);
    MatrixLookAt(overheadView, above, viewTarget, Vector4(0.0f, 0.0f, 1.0f, 0.0f), 0.0f);
}

// The game's single view volume is filled for the overhead view (1), the light's view (2) or the
// camera (other kinds), so a call replaces what the last one set.
void GameCamera::UpdateViewVolume(int kind) {
    CGame* game = GameOfCameraView(owner);
    if (!game) return;
    float a, b, nearD, farD;
    const Matrix4* v;
    switch (kind) {
    case 1: {
        const bool wide = OverheadWide(owner);
        a = (wide ? 0.75f : 1.0f) / std::tan(kMinPerspective * 0.5f);
        b = wide ? 1.76471f * 1.33333f : 1.33333f;
        nearD = 1.0f;
        farD = 15000.0f;
        v = &overheadView;
        break;
    }
    case 2:
        a = 1.0f / std::tan(0.34907f * 0.5f);
        b = 1.33333f;
        // These match the near and far distances of the light's projection in
        // UpdateShadowCascades, so both have to change together.
        nearD = shadowScale * 10.0f;
        farD = shadowScale * 480.0f;
        v = owner ? &owner->shadowBlock.view : &view;
        break;
    default:
        // No narrower than the projection (a perspective of 0 would give no planes).
        a = 1.0f / std::tan(0.65f * std::max(GetEffectivePerspective(), kMinPerspective));
        b = aspect * 1.33333f;
        // The margins keep models close to the clip planes: a range of 2 to 1000 is culled as 1 to
        // 1100.
        nearD = cur.nearClip * 0.5f;
        farD = cur.farClip * 1.1f;
        v = &view;
        break;
    }
    ViewVolume& vol = game->frustum;
    // The volume keeps pointers, so it follows later changes of the matrix, such as a newly
    // published cascade for kind 2, and must not be used after the camera is gone.
    vol.eyeRef = &eye;
    vol.viewRef = v;
    const Vector4 planes[6] = {Vector4(0, 0, 1), Vector4(0, 0, -1), Vector4(a, 0, 1),
                               Vector4(-a, 0, 1), Vector4(0, a, b), Vector4(0, -a, b)};
    for (int i = 0; i < 6; ++i) {
        vol.planes[i] = planes[i];
        vol.planes[i].Normalize3();
    }
    vol.nearDistance = nearD;
    vol.farDistance = farD;
    vol.drawMode = 0;
}

void GameCamera::UpdateShadowCascades(int count) {
    count = std::clamp(count, 1, 2);
    // 1.
    cascadeNear = std::max(0.75f * cur.nearClip, 1.0f);
    cascadeSplits[0] = shadowNear;
    cascadeSplits[1] = 1.003f * shadowNear;
    // With a count of 1 this overwrites the split just stored, so the single cascade reaches
    // shadowFar; with 2 it fills the third entry.
    cascadeSplits[count] = shadowFar;
    // 2. The camera's frame.
    Vector4 dir = viewTarget.Sub(viewEye);
    dir.w = 0.0f;
    dir.Normalize3();
    Vector4 right, up;
    Cross3(right, Vector4(0, 0, 1), dir);
    right.Normalize3();
    Cross3(up, right, dir);
    up.Normalize3();
    const float k = std::tan(cur.perspective * 0.5f);
    // 3. The light.
    const Vector4 sun = owner ? owner->sunDirection : Vector4(0, 0, -1);
    // The light looks at the view target from 400 scaled units away, inside its range of 10 to
    // 480, which leaves 80 behind the target.
    const Vector4 lightEye = viewTarget.Sub(sun.Scale(400.0f * shadowScale));
    Matrix4 B;
    MatrixPerspectiveFov(B, 0.0f, 1.0f, 10.0f * shadowScale, 480.0f * shadowScale);
    for (int i = 0; i < count; ++i) {
        // 4.
        const Vector4 toEye = lightEye.Sub(viewTarget);
        const Vector4 ref = std::fabs(toEye.x) + std::fabs(toEye.y) < 0.001f ? Vector4(0, 0, 1) : Vector4(0, 1, 0);
        MatrixLookAt(shadowView[i], lightEye, viewTarget, ref, 0.0f);
        Matrix4 C;
        MatrixMultiply(C, shadowView[i], B);
        // 5. The view slice's corners in the light's clip space.
        float lo[3] = {999999.0f, 999999.0f, 999999.0f}, hi[3] = {-999999.0f, -999999.0f, -999999.0f};
        // Both cascades start at cascadeNear, so cascade 1 covers the near slice as well and not
        // just what lies past the split.
        const float depths[2] = {cascadeNear, cascadeSplits[i + 1]};
        for (float n : depths) {
            const Vector4 centre = viewEye.Add(dir.Scale(n));
            const Vector4 rx = right.Scale(aspect * k * n), uy = up.Scale(k * n);
            for (int c = 0; c < 4; ++c) {
                Vector4 p = centre.Add(rx.Scale(c & 1 ? 1.0f : -1.0f)).Add(uy.Scale(c & 2 ? 1.0f : -1.0f));
                p.w = 1.0f;
                Vector4 q;
                TransformCoordProject(q, p, C);
                const float v[3] = {q.x, q.y, q.z};
                for (int j = 0; j < 3; ++j) lo[j] = std::min(lo[j], v[j]), hi[j] = std::max(hi[j], v[j]);
            }
        }
        lo[2] -= 0.02f;
        float ext[3];
        // A flat extent counts as 1 to avoid dividing by zero.
        for (int j = 0; j < 3; ++j) ext[j] = hi[j] - lo[j] == 0.0f ? 1.0f : hi[j] - lo[j];
        // 6.
        Matrix4 crop;
        crop.Identity();
        // The crop stretches the slice's box to -1..1 in x and y and to 0..1 in depth: for -0.2 to
        // 0.6 the scale is 2.5 and the shift -0.5, so the ends land on -1 and 1.
        crop.m[0] = 2.0f / ext[0];
        crop.m[12] = -(hi[0] + lo[0]) / ext[0];
        crop.m[5] = 2.0f / ext[1];
        crop.m[13] = -(hi[1] + lo[1]) / ext[1];
        crop.m[10] = 1.0f / ext[2];
        crop.m[14] = -lo[2] / ext[2];
        MatrixMultiply(shadowProj[i], B, crop);
        // 7. Cascade 0 fills the left half of the shadow texture, 1 the right.
        Matrix4 T = MatrixScaling(0.5f, -0.5f, 1.0f);
        T.m[12] += 0.5f;
        T.m[13] += 0.5f;
        // This comes after the shift, so clip x from -1 to 1 ends as 0 to 0.5, and as 0.5 to 1 for
        // cascade 1.
        T = MatrixMultiply(T, MatrixScaling(0.5f, 1.0f, 1.0f));
        if (i & 1) T.m[12] += 0.5f;
        shadowTex[i] = MatrixMultiply(MatrixMultiply(shadowView[i], shadowProj[i]), T);
    }
}

void GameCamera::PublishShadowCascade(int i) {
    if (!owner || i < 0 || i > 1) return;
    // The shared block holds one cascade at a time, so publishing one replaces the other.
    // UpdateShadowCascades must have filled it first.
    owner->shadowBlock.view = shadowView[i];
    owner->shadowBlock.proj = shadowProj[i];
    owner->shadowBlock.tex = shadowTex[i];
}
