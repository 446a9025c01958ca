#pragma once
// The companions' target search over a list of candidates: what
// GameMain::FindPartyTarget runs over the tracked actors' table.
#include <cstdint>

class CCharMgr;
class GameMain;

CCharMgr* FindPartyTargetAmong(GameMain& gm, CCharMgr* member, float range, uint32_t kindMask,
                               CCharMgr* const* candidates, int count);
