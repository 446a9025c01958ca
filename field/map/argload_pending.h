#pragma once
// Stand-ins for names other shares of the map work are building (the
// factories, the map scene and the placement tables); each goes when the
// real one is merged.
#include <cstdint>

#include "core/mathlib.h"

class CArrangeBase;
class CCharMgr;
class CEventChrMgr;
class GameMain;
struct CObj;

namespace argload_pending {
CCharMgr* MakeArgObject(char* name);
CEventChrMgr* CreateEventArea(int code);
void CharacterLineSetup(CCharMgr* chr, int isMonster);
void CommonSetup(CCharMgr* chr, int storedKind);
void SetArrangeValue(CArrangeBase* object, int32_t value);
void SetNodeEffect(CObj* node, int32_t value, int32_t effectId, uint8_t interval);
void RegisterTouchRegion(CArrangeBase* object);
CArrangeBase* CreateEvNode(const char* nodeName, const char* boxName);
int LoadMapScene(GameMain& gm, const Vector4& position, const char* model, const char* second);
void ResetFogBlock(GameMain& gm);
void ApplyMapFogSet(GameMain& gm);
int EntBaseLoad(GameMain& gm, const char* path);
int EvBoxLoad(GameMain& gm, const char* path);
int EvBoxIndexOfName(GameMain& gm, const char* name);
}  // namespace argload_pending
