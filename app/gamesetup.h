#pragma once
// What the game object's set-up and look-ups share with the rest of the
// program: the frustum record of the culling hook and its test, effect
// starts, and the script-function test.
#include <cstdint>

#include "core/math_matrix.h"
#include "core/math_vector.h"
#include "core/math_vertex.h"
#include "core/path.h"
#include "effect/efxmgr.h"

class CGame;
struct CArrangeBase;
struct CMotionScr;
struct ScrFuncContext;

// The camera's frustum as the culling hook sees it. mode: 1 and 2 let the
// matching camera mode through at once, 3 everything.
struct FrustumRecord {
    int32_t mode = 0;
    Matrix4 view = {};
    Vector4 planes[4];  // four side planes, normals pointing inwards
    float nearZ = 0, farZ = 0;
};

// 1 when the sphere (centre x, y, z, radius w) may be visible. cameraMode is
// the drawn object's camera mode, linkedFlag the flag byte of its linked object.
int SphereInFrustum(const Vector4& sphere, int cameraMode, int linkedFlag, const FrustumRecord& frustum);

// Starts an effect instance; without a parameter block the field mode's
// default block is used while the field runs. The instance or null.
void* StartEffect(CGame& game, int id, const Vector4* position, const Vector4* rotation, const void* params,
                  const Matrix4* matrix, void* owner, int a, int b, void* extra, const float* timeStep,
                  void* extra2);

// 1 when "script:function" names a function of a script that loads.
int ScriptFunctionExists(const char* label);

// The seven system pictures that CGame::Setup loads.
extern const char* const kSetupTextureNames[7];

// Routes the script engine's game services (WORK entries, event labels, data
// paths) to this game object; the running shell installs them in CGame::Init.
void InstallShellServices(CGame& game);
void RemoveShellServices();
