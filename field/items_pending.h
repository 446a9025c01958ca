#pragma once
// Stand-ins for services of the party and the item cue queue that the item
// rules call before those land (field/items_pending.cpp).
class GameMain;
class CCharMgr;

// The item id in equipment slot 0..3 of party character 0..9, -1 empty.
int ItemWornInSlot(GameMain& gm, int character, int slot);
// The item whose HP material a character data record regenerates by; -1 none.
int CharacterRegenItem(GameMain& gm, const void* characterData);
// Queues an item cue ("script:function") for the target; 1 queued.
int PushItemCue(GameMain& gm, const char* label, CCharMgr* target);
