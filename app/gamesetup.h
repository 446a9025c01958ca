#pragma once
// What the game object's set-up and look-ups share with the rest of the
// program: effect starts, the script-function test and the set-up pictures.
#include <cstdint>

#include "core/math_matrix.h"
#include "core/math_vector.h"
#include "core/math_vertex.h"
#include "core/path.h"
#include "effect/efxmgr.h"

class CGame;
class CArrangeBase;
struct CMotionScr;
struct ScrFuncContext;

// Starts an effect instance; without a parameter block the field mode's
// default block is used while the field runs. The instance or null.
EfxInstance* StartEffect(CGame& game, const EfxStart& s);

// 1 when "script:function" names a function of a script that loads.
int ScriptFunctionExists(const char* label);

// The seven system pictures that CGame::Setup loads.
extern const char* const kSetupTextureNames[7];

// Routes the script engine's game services (WORK entries, event labels, data
// paths) to this game object; the running shell installs them in CGame::Init.
void InstallShellServices(CGame& game);
// With an owner, only when the services are that game's.
void RemoveShellServices(const CGame* owner = nullptr);
