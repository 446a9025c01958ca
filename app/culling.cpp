/*
 * Tests a sphere in view space, after the draw mode and camera have had their chance to pass it
 * untested; the hook form supplies no camera.
 */
#include "app/culling.h"

#include <cmath>

#include "gfx/kernel.h"

int CullSphere(const Vector4& sphere, const CullCamera* camera, const ViewVolume& volume) {
    const int32_t cameraMode = camera ? camera->mode : 0;
    if (volume.drawMode == 1 && cameraMode == 0) return 1;
    if (volume.drawMode == 2 && cameraMode == 1) return 1;
    if (volume.drawMode == 3) return 1;
    if (cameraMode == 1 && camera && camera->linkedFlag && *camera->linkedFlag) return 1;
    if (!volume.viewRef) return 1;
    Vector4 c;
    TransformCoord(c, Vector4(sphere.x, sphere.y, sphere.z, 1.0f), *volume.viewRef);
    // A w near zero would blow up the division, so the centre stays undivided.
    if (std::fabs(c.w) >= 0.0001f) {
        c.x /= c.w;
        c.y /= c.w;
        c.z /= c.w;
    }
    const float r = sphere.w;
    // Near 1, radius 2 and centre depth -0.5 give 1.5, so a straddling sphere stays.
    if (volume.nearDistance > c.z + r || volume.farDistance < c.z - r) return 0;
    // Planes 0 and 1 face along the depth, which the range above tests.
    for (int i = 2; i < 6; ++i)
        if (Dot3(volume.planes[i], c) + r < 0.0f) return 0;
    return 1;
}

int CullSphereHook(const Vector4& sphere, CObj*, const Matrix4&, const Matrix4&, const Matrix4&, void* arg) {
    if (!arg) return 1;
    return CullSphere(sphere, nullptr, *static_cast<const ViewVolume*>(arg));
}

void SetCullingHook(C3DKV2& kernel, VisibilityHook hook, void* arg) {
    kernel.modelDraw.visibility = hook;
    kernel.modelDraw.visibilityArg = arg;
}
