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

int LoadMapScene(GameMain& gm, const Vector4&, const char* model, const char*) {
    char title[kPathMax];
    GetFileTitle(title, model ? model : "", sizeof title);
    CopyText(gm.sceneRecord.name, title, sizeof gm.sceneRecord.name);
    return 1;
}

void ResetFogBlock(GameMain&) {}
void ApplyMapFogSet(GameMain&) {}
int EntBaseLoad(GameMain&, const char*) { return 0; }
int EvBoxLoad(GameMain&, const char*) { return 0; }
int EvBoxIndexOfName(GameMain&, const char*) { return -1; }

}  // namespace argload_pending
