#include "app/culling.h"

#include <cmath>

#include "gfx/kernel.h"

int CullSphere(const Vector4& sphere, const CullCamera* camera, const CullFrustum& frustum) {
    const int32_t cameraMode = camera ? camera->mode : 0;
    if (frustum.mode == 1 && cameraMode == 0) return 1;
    if (frustum.mode == 2 && cameraMode == 1) return 1;
    if (frustum.mode == 3) return 1;
    if (cameraMode == 1 && camera && camera->linkedFlag && *camera->linkedFlag) return 1;
    Vector4 c;
    TransformCoord(c, Vector4(sphere.x, sphere.y, sphere.z, 1.0f), frustum.view);
    if (std::fabs(c.w) >= 0.0001f) {
        c.x /= c.w;
        c.y /= c.w;
        c.z /= c.w;
    }
    const float r = sphere.w;
    if (frustum.nearDepth > c.z + r || frustum.farDepth < c.z - r) return 0;
    for (const Vector4& plane : frustum.planes)
        if (Dot3(plane, c) + r < 0.0f) return 0;
    return 1;
}

int CullSphereHook(const Vector4& sphere, CObj*, const Matrix4&, const Matrix4&, const Matrix4&, void* arg) {
    if (!arg) return 1;
    return CullSphere(sphere, nullptr, *static_cast<const CullFrustum*>(arg));
}

void SetCullingHook(C3DKV2& kernel, VisibilityHook hook, void* arg) {
    kernel.modelDraw.visibility = hook;
    kernel.modelDraw.visibilityArg = arg;
}
