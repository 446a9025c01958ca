/*
 * Defines global object pools and drives all 22 of them, whatever they hold, through one table of
 * function pointers. kPoolInfo gives the settings and kPools the operations for the same index,
 * and set-up, release and state queries go through that index.
 */
#include "app/pools.h"

#include "actor/arrangebase.h"
#include "actor/charatari.h"
#include "actor/chartemplate.h"
#include "actor/motion/motionscr.h"
#include "effect/fieldlists.h"

PtrArray<CArrangeBase> g_argBsMgr;
PtrArray<CMotionScr> g_motScrMgr;
PtrArray<void> g_socDef;
PtrArray<void> g_socDefSub;
PtrArray<CharAtari> g_charAtari;
PtrArray<CharTemplate> g_statusMgr;
PtrArray<void> g_groupObj;
PtrArray<void> g_scriptPool;
PtrArray<void> g_battlePopup;
PtrArray<void> g_mapPopup;
PtrArray<void> g_aniWin;
PtrArray<void> g_strPopup;
PtrArray<void> g_argMark;
PtrArray<void> g_timeShift;
PtrArray<void> g_menuWindows;

namespace {

// Must stay in step with kPools, entry by entry. A tag does not identify a pool: "CPSprite" names
// both 10 and 12.
constexpr GamePoolInfo kPoolInfo[kGamePoolCount] = {
    {"CArgBsMgr", 512, 1},   {"CMotScrMgr", 128, 2},   {"CSOC_Def", 128, 2},  {"CSOC_DefSub", 64, 1},
    {"CharAtari", 256, 1},   {"StatusMgr", 128, 1},    {"GroupObj", 64, 1},   {"CScript", 32, 1},
    {"CTargetSight", 32, 1}, {"CRipple", 64, 1},       {"CPSprite", 128, 1},  {"CPSystem", 512, 1},
    {"CPSprite", 128, 1},    {"CBattlePopup", 64, 1},  {"MMapPopup", 32, 1},  {"CCAniWin", 32, 1},
    {"CStrPopup", 8, 1},     {"CEfxCont", 8, 1},       {"CPSECont", 16, 1},   {"ArgMark", 16, 1},
    {"EvTimeShift", 8, 1},   {"ZuCW", 4096, 1},
};

// One pool seen through its common fields, whatever it holds.
struct PoolRef {
    int (*init)(int capacity, const char* tag, int mode);
    int (*release)();
    GamePoolState (*state)();
};

// The pool is a template argument, so the lambdas capture nothing and convert to plain function
// pointers despite the differing element types.
template <auto& Pool>
constexpr PoolRef Ref() {
    return {[](int capacity, const char* tag, int mode) { return Pool.Init(capacity, tag, mode); },
            [] { return Pool.Release(); },
            [] { return GamePoolState{Pool.capacity, Pool.count, Pool.mode, Pool.items != nullptr}; }};
}

// A new pool needs an entry at the same position in both tables and a higher kGamePoolCount. A
// table left short still compiles, with null function pointers at its end.
constexpr PoolRef kPools[kGamePoolCount] = {
    Ref<g_argBsMgr>(),   Ref<g_motScrMgr>(),   Ref<g_socDef>(),       Ref<g_socDefSub>(), Ref<g_charAtari>(),
    Ref<g_statusMgr>(),  Ref<g_groupObj>(),    Ref<g_scriptPool>(),   Ref<g_targetSights>(), Ref<g_ripples>(),
    Ref<g_hudNotices>(), Ref<g_weatherParticles>(), Ref<g_gaugeOrbs>(), Ref<g_battlePopup>(), Ref<g_mapPopup>(),
    Ref<g_aniWin>(),     Ref<g_strPopup>(),    Ref<g_efxConts>(),      Ref<g_seConts>(),     Ref<g_argMark>(),
    Ref<g_timeShift>(),  Ref<g_menuWindows>(),
};

}  // namespace

// A bad index falls back to entry 0 so the reference is valid, whereas GamePoolStateAt answers it
// with zeros and created false.
const GamePoolInfo& GamePoolInfoAt(int index) { return kPoolInfo[index < 0 || index >= kGamePoolCount ? 0 : index]; }

GamePoolState GamePoolStateAt(int index) {
    if (index < 0 || index >= kGamePoolCount) return {};
    return kPools[index].state();
}

void InitGamePools() {
    for (int i = 0; i < kGamePoolCount; ++i) kPools[i].init(kPoolInfo[i].capacity, kPoolInfo[i].tag, kPoolInfo[i].mode);
}

// Runs in set-up order, not in reverse.
void ReleaseGamePools() {
    for (const PoolRef& p : kPools) p.release();
}
