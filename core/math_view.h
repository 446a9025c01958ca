#pragma once
// View and projection matrices and screen projection. The view matrix turns
// the z-up world into the y-up, left-handed view space; projections look
// down +z.
#include "core/math_matrix.h"

struct FrameInfo;

// {left, top, right, bottom} in screen units.
struct ViewportRect {
    float left, top, right, bottom;
};

// Identity when eye and target coincide in x, y, z. up is used as given (its
// y and z are not exchanged); roll in radians.
Matrix4& MatrixLookAt(Matrix4& out, Vector4 eye, Vector4 target, const Vector4& up, float roll);
Matrix4& MatrixPerspectiveFov(Matrix4& out, float fov, float aspect, float nearZ, float farZ);
Matrix4& MatrixPerspective(Matrix4& out, float nearZ, float farZ, float fov);
Matrix4& MatrixOrthographic(Matrix4& out, float width, float height, float nearZ, float farZ);
// Rotation part only, with the fixed up axis +z.
Matrix4& MatrixLookAtRotation(Matrix4& out, const Vector4& eye, const Vector4& target);

// Screen position of point through world, view and proj (each may be null).
// With cacheFlag set the combined matrix is computed once per displayed
// frame and reused whatever matrices later calls of that frame pass.
Vector4& ProjectToViewport(Vector4& out, const Vector4& point, const ViewportRect& rect, const Matrix4* proj,
                           const Matrix4* view, const Matrix4* world, int cacheFlag);
// The same with the kernel's values given.
Vector4& ProjectToViewport(Vector4& out, const Vector4& point, const ViewportRect& rect, const Matrix4* proj,
                           const Matrix4* view, const Matrix4* world, int cacheFlag, const FrameInfo& frame);
// Into the 960 x 544 logical screen.
Vector4& ProjectToScreen(const Vector4& point, Vector4& out, const Matrix4* proj, const Matrix4* view);
Vector4& ProjectToScreen(const Vector4& point, Vector4& out, const Matrix4* proj, const Matrix4* view,
                         const FrameInfo& frame);
// Forgets the per-frame matrix of the cached projection.
void ResetProjectionCache();
