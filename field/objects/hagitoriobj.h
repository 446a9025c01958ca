#pragma once
// A harvest point: struck by the party, each hit takes one use and drops one
// item, normal or rare; emptied, it shows its dead pose and regrows after
// the regain time. The uses live in a game flag word when the row names one
// (bits 0-7 uses left, bits 8 and up the regain countdown; 0 never filled).
#include <cstdint>

#include "actor/charmgr.h"

class CHagitoriObj_BreakVer : public CCharMgr {
public:
    int Init() override;
    int PreCalc(int phase) override;
    int Update(int argument, int phase, int fieldObject) override;
    int Action() override { return 1; }
    int OnDefeat(int argument) override;
    int IsMarkerPending() override { return markerAdded ? 0 : 1; }
    void AddMapMarker() override;
    int IsTargetableObject() override { return 1; }
    // The harvest: a hit takes exactly one HP; a party member's hit takes a use and drops an item.
    int ChangeHP(float amount, int force, CCharMgr* attacker) override;

    // Uses left: the flag word's low byte, or the point's own count.
    int UsesLeft();

    uint8_t started = 0;
    uint8_t showCounter = 10;  // 0..10: steps it stays animated once out of the camera's reach
    uint8_t deadPose = 0;      // the last pose drawn was the dead motion
    int32_t markerAdded = 0;
    uint8_t uses = 0;  // own uses (points without a flag)
    uint8_t fullUses = 0;
    int32_t regainCountdown = 0;  // own countdown, steps
    // From the item-point row of the arrangement number.
    int32_t flagIndex = -1;
    int32_t regainTime = 0;  // steps
    int16_t normalItem = -1;
    int16_t rareItem = -1;
    uint8_t minUses = 0;
    uint8_t maxUses = 0;
    uint8_t rareRate = 0;  // percent

private:
    void Fill();
    void Drop(int item, bool rare);
};

// The rare-item chance in percent for a row's rate, the striker's rare-item
// bonus and the party ability (1: rare items more frequent). A rate above
// 100 alerts and counts as 100.
int HarvestRareChance(int rate, int bonus, int partyAbility);
