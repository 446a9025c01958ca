/*
 * Builds view and projection matrices and carries points through them to viewport coordinates.
 * Matrices are laid out for row vectors: a point is multiplied from the left, translation sits in
 * elements 12 to 14, and products run world, view, projection. The screen functions derive a
 * rectangle from the frame settings and pass it to the viewport function. One cached matrix is
 * shared between calls that ask for it, keyed by a frame counter alone.
 */
#include "core/math_view.h"

#include <cmath>

#include "libmisc/frameinfo.h"

Matrix4& MatrixLookAt(Matrix4& out, Vector4 eye, Vector4 target, const Vector4& up, float roll) {
    // Without a direction there is no basis to build, so the result is the identity and roll is
    // ignored.
    if (eye.x == target.x && eye.y == target.y && eye.z == target.z) return MatrixIdentity(out);
    // The world is z-up; the view space is y-up.
    Vector4 e(eye.x, eye.z, eye.y, 0.0f);
    // Only eye and target have y and z exchanged; up is used as given and must already be in y-up
    // order, (0, 1, 0) for an upright view.
    Vector4 t(target.x, target.z, target.y, 0.0f);
    Vector4 f, r, u;
    Vector4 toward(t.x - e.x, t.y - e.y, t.z - e.z, 0.0f);
    Normalize3Copy(f, toward);
    // If up is parallel to the view direction, both cross products are zero and so are the r and u
    // columns.
    Cross3(r, up, f);
    Cross3(u, f, r);
    Normalize3Copy(r, r);
    Normalize3Copy(u, u);
    Matrix4 v;
    v.m[0] = r.x; v.m[1] = u.x; v.m[2] = f.x; v.m[3] = 0.0f;
    v.m[4] = r.y; v.m[5] = u.y; v.m[6] = f.y; v.m[7] = 0.0f;
    v.m[8] = r.z; v.m[9] = u.z; v.m[10] = f.z; v.m[11] = 0.0f;
    // These dot products move the eye to the origin of view space.
    v.m[12] = -Dot3(r, e); v.m[13] = -Dot3(u, e); v.m[14] = -Dot3(f, e); v.m[15] = 1.0f;
    Matrix4 swap;
    MatrixZero(swap);
    // Exchanges y and z of incoming world points before v applies. Looking from the origin along
    // +y with up (0, 1, 0) makes v the identity, so world y becomes view depth.
    swap.m[0] = swap.m[6] = swap.m[9] = swap.m[15] = 1.0f;
    MatrixMultiply(out, swap, v);
    if (roll != 0.0f) {
        Matrix4 z;
        // Roll comes last, so it turns the picture about the view direction.
        MatrixRotationZ(z, -roll);
        MatrixMultiply(out, out, z);
    }
    return out;
}

Matrix4& MatrixPerspectiveFov(Matrix4& out, float fov, float aspect, float nearZ, float farZ) {
    float t = std::tan(fov * 0.5f);
    // An opening angle near zero would make the quotient explode, so the scale falls back to 1.
    float s = std::fabs(t) < 0.00001f ? 1.0f : 1.333333f / t;
    MatrixZero(out);
    out.m[0] = s / aspect;
    out.m[5] = s;
    out.m[10] = farZ / (farZ - nearZ);
    // Copies view depth into w, so the later division by w gives perspective. With nearZ = 1 and
    // farZ = 101, elements 10 and 14 are 1.01 and -1.01: depth 1 maps to 0 / 1 = 0 and depth 101
    // to 101 / 101 = 1.
    out.m[11] = 1.0f;
    out.m[14] = -nearZ * farZ / (farZ - nearZ);
    return out;
}

Matrix4& MatrixPerspective(Matrix4& out, float nearZ, float farZ, float fov) {
    // There is no guard for a zero angle here, and x and y get the same scale, so any aspect
    // correction is up to the caller.
    float s = 1.0f / std::tan(fov * 0.5f);
    float g = farZ / (farZ - nearZ);
    MatrixZero(out);
    out.m[0] = out.m[5] = s;
    out.m[10] = g;
    out.m[14] = -nearZ * g;
    out.m[11] = 1.0f;
    return out;
}

Matrix4& MatrixOrthographic(Matrix4& out, float width, float height, float nearZ, float farZ) {
    MatrixZero(out);
    out.m[0] = 2.0f / width;
    out.m[5] = 2.0f / height;
    out.m[10] = 1.0f / (farZ - nearZ);
    out.m[14] = (farZ + nearZ) * 0.5f / (farZ - nearZ);
    // w stays 1, so size does not depend on depth; x = width / 2 lands on 1.
    out.m[15] = 1.0f;
    return out;
}

Matrix4& MatrixLookAtRotation(Matrix4& out, const Vector4& eye, const Vector4& target) {
    Vector4 f(target.x - eye.x, target.y - eye.y, target.z - eye.z, 0.0f);
    f.Normalize3();
    const Vector4 upZ(0.0f, 0.0f, 1.0f, 0.0f);
    Vector4 r, u;
    Cross3(r, upZ, f).Normalize3();
    Cross3(u, f, r).Normalize3();
    // The identity supplies the zero translation and the last column; only the 3x3 part is
    // replaced. Axes stay z-up, and a direction along z leaves r and u zero.
    MatrixIdentity(out);
    out.m[0] = r.x; out.m[1] = u.x; out.m[2] = f.x;
    out.m[4] = r.y; out.m[5] = u.y; out.m[6] = f.y;
    out.m[8] = r.z; out.m[9] = u.z; out.m[10] = f.z;
    return out;
}

namespace {

// The combined matrix of the first cached projection of a displayed frame.
// Main thread only, like its callers.
struct ProjectionCache {
    Matrix4 combined;
    uint32_t stamp = 0;
    bool valid = false;
};
ProjectionCache g_projectionCache;

}  // namespace

// Needed when the matrices change within a frame, because the cache does not compare them.
void ResetProjectionCache() { g_projectionCache.valid = false; }

Vector4& ProjectToViewport(Vector4& out, const Vector4& point, const ViewportRect& rect, const Matrix4* proj,
                           const Matrix4* view, const Matrix4* world, int cacheFlag, const FrameInfo& frame) {
    float halfW = (rect.right - rect.left) * 0.5f;
    float halfH = (rect.bottom - rect.top) * 0.5f;

    Matrix4 combined;
    // A counter that does not advance per frame cannot date the cache.
    bool cached = cacheFlag && frame.countsFrames;
    // On a hit proj, view and world are ignored, so all cached calls of one frame must mean the
    // same matrices.
    if (cached && g_projectionCache.valid && g_projectionCache.stamp == frame.fadeStepCounter) {
        combined = g_projectionCache.combined;
    } else {
        // A null matrix is skipped and acts as the identity.
        MatrixIdentity(combined);
        if (world) MatrixMultiply(combined, combined, *world);
        if (view) MatrixMultiply(combined, combined, *view);
        if (proj) MatrixMultiply(combined, combined, *proj);
        if (cached) {
            g_projectionCache.combined = combined;
            g_projectionCache.stamp = frame.fadeStepCounter;
            g_projectionCache.valid = true;
        }
    }

    const float* m = combined.m;
    float x = point.x * m[0] + point.y * m[4] + point.z * m[8] + m[12];
    float y = point.x * m[1] + point.y * m[5] + point.z * m[9] + m[13];
    float z = point.x * m[2] + point.y * m[6] + point.z * m[10] + m[14];
    float w = point.x * m[3] + point.y * m[7] + point.z * m[11] + m[15];
    // Only x and y are divided; z and w are returned undivided, and a zero w leaves x and y as
    // they are.
    if (w != 0.0f) {
        float k = 1.0f / w;
        x *= k;
        y *= k;
    }
    // Maps -1..1 onto the rectangle with y turned downward. In a 640 by 480 rectangle at the
    // origin, (0.5, 0.5) gives (480, 120), halved to (240, 60) when unscaledCoords is 0.
    out.x = (x + 1.0f) * halfW + rect.left;
    out.y = (1.0f - y) * halfH + rect.top;
    out.z = z;
    out.w = w;
    if (frame.unscaledCoords == 0) {
        out.x *= 0.5f;
        out.y *= 0.5f;
    }
    return out;
}

Vector4& ProjectToViewport(Vector4& out, const Vector4& point, const ViewportRect& rect, const Matrix4* proj,
                           const Matrix4* view, const Matrix4* world, int cacheFlag) {
    return ProjectToViewport(out, point, rect, proj, view, world, cacheFlag, GetFrameInfo());
}

Vector4& ProjectToScreen(const Vector4& point, Vector4& out, const Matrix4* proj, const Matrix4* view,
                         const FrameInfo& frame) {
    ViewportRect rect{0.0f, 0.0f, static_cast<float>(frame.renderWidth) * frame.invScaleX,
                      static_cast<float>(frame.renderHeight) * frame.invScaleY};
    // Cache flag 0 keeps this call from reading or replacing the cached matrix. The point is taken
    // as world space, since no world matrix is passed.
    return ProjectToViewport(out, point, rect, proj, view, nullptr, 0, frame);
}

Vector4& ProjectToScreen(const Vector4& point, Vector4& out, const Matrix4* proj, const Matrix4* view) {
    return ProjectToScreen(point, out, proj, view, GetFrameInfo());
}
