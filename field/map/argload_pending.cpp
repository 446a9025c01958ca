// Stand-ins (see argload_pending.h).
#include "field/map/argload_pending.h"

#include "actor/charmgr.h"
#include "core/path.h"
#include "field/gamemain.h"
#include "field/map/fieldobj.h"

namespace argload_pending {

CCharMgr* MakeArgObject(char*) { return new CCharMgr(); }

CEventChrMgr* CreateEventArea(int) { return new CEventChrMgr(); }

void CharacterLineSetup(CCharMgr*, int) {}

void CommonSetup(CCharMgr* chr, int storedKind) {
    if (chr) chr->kind = storedKind;
}

void RegisterTouchRegion(CArrangeBase*) {}
void SetArrangeValue(CArrangeBase*, int32_t) {}
void SetNodeEffect(CObj*, int32_t, int32_t, uint8_t) {}

CArrangeBase* CreateEvNode(const char*, const char*) { return new CArrangeBase(); }

int LoadMapScene(GameMain& gm, const Vector4& position, const char* model, const char* second) {
    return gm.LoadMapScene(position, model, second);
}

void ResetFogBlock(GameMain& gm) { gm.ResetFogBlock(); }
void ApplyMapFogSet(GameMain& gm) { gm.ApplyMapFogSet(); }
int EntBaseLoad(GameMain& gm, const char* path) { return gm.entBase.Load(path); }
int EvBoxLoad(GameMain& gm, const char* path) { return gm.evBox.Load(path); }
int EvBoxIndexOfName(GameMain& gm, const char* name) { return gm.evBox.IndexOfName(name); }

}  // namespace argload_pending
