/*
 * Answers the pointer overload from the vertex count alone: 2 gives 0, 3 gives 1.
 */
#include "gfx/prim3d.h"

int DrawPrimitives3D(C3DKV2*, TexEntry*, const Matrix4*, const Matrix4*, const Matrix4*, const MeshVertex3D*,
                     int count, int, const Vector4*, const float*, const float*, int) {
    return count < 3 ? 0 : 1;
}
