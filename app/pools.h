#pragma once
// The game's object pools: fixed-capacity owned-pointer arrays created by
// CGame::Setup and released by CGame::Release. Their item lists are the
// live-object lists of the other subsystems (the arrange pool holds every
// placed object, the motion-script pool every loaded motion script).
#include "libmisc/libcpu.h"

class CArrangeBase;
struct CMotionScr;
struct CharAtari;
struct CharTemplate;

extern PtrArray<CArrangeBase> g_argBsMgr;  // "CArgBsMgr": placed objects
extern PtrArray<CMotionScr> g_motScrMgr;   // "CMotScrMgr": motion scripts
extern PtrArray<void> g_socDef;            // "CSOC_Def"
extern PtrArray<void> g_socDefSub;         // "CSOC_DefSub"
extern PtrArray<CharAtari> g_charAtari;    // "CharAtari": hit entries
extern PtrArray<CharTemplate> g_statusMgr; // "StatusMgr": character templates
extern PtrArray<void> g_groupObj;          // "GroupObj"
extern PtrArray<void> g_scriptPool;        // "CScript"
extern PtrArray<void> g_battlePopup;       // "CBattlePopup"
extern PtrArray<void> g_mapPopup;          // "MMapPopup"
extern PtrArray<void> g_aniWin;            // "CCAniWin"
extern PtrArray<void> g_strPopup;          // "CStrPopup"
extern PtrArray<void> g_argMark;           // "ArgMark"
extern PtrArray<void> g_timeShift;         // "EvTimeShift"
// The seven field effect lists (effect/fieldlists.h) are pools 9-13, 18 and 19.
extern PtrArray<void> g_menuWindows;       // "ZuCW"

constexpr int kGamePoolCount = 22;

// What a pool is, in set-up order.
struct GamePoolInfo {
    const char* tag;
    int capacity;
    int mode;  // element memory: 1 back of the heap, 2 front
};
const GamePoolInfo& GamePoolInfoAt(int index);

// The live state of pool index (capacity 0 before set-up).
struct GamePoolState {
    int capacity;
    int count;
    int mode;
    bool created;
};
GamePoolState GamePoolStateAt(int index);

// Creates every pool in order; a pool that already exists raises "OKASHI".
void InitGamePools();
// Releases every pool and the elements it still holds.
void ReleaseGamePools();
