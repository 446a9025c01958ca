#pragma once
// The monster base: a character with the monster fields and fifteen more
// virtual operations through which the monster and boss classes plug their
// own behaviour in. The script AI, the combo queue and the monsters' life
// cycle belong to the monster runtime; this class carries their defaults.
#include <cstdint>

#include "actor/charmgr.h"

class CMonster : public CCharMgr {
public:
    CMonster();

    // == Overrides ==
    int Update(int argument, int phase, int fieldObject) override;
    int IsMonster() override { return 1; }
    // A spawn-group member is parked at the end of its defeat instead of
    // deleted: its group places it again later.
    int OnDefeat(int argument) override;

    // == Added operations, in slot order ==
    virtual int SelectTarget(int32_t argument);
    virtual int UpdateReturnTimer(int32_t argument);
    virtual int OnDeathAttack1();
    virtual int OnDeathAttack2();
    virtual int OnDeathAttack3();
    virtual int OnDeathAttack4();
    virtual int OnDeathAttack5();
    virtual int OnDeathAttack6();
    virtual int OnDeathAttack7();
    virtual int OnDeathAttack8();
    virtual void OnComboFinished();
    virtual void OnComboStep();
    virtual void OnInit();
    virtual void PlanCombo();
    virtual int Act();

    // Whether the day clock lies in the appearance window: from acStartTime
    // up to (not including) acEndTime, across midnight when the end is
    // earlier; a window whose start equals its end never holds the hour.
    bool InAppearanceWindow(float hour) const;

    // Revival: clears the combo queue, the target and the AI state.
    void ResetAIState();

    // Fields the hit resolution and the rewards read.
    int32_t dropsLeft = 0;
    int32_t coinHits = 0;
    int32_t hitsTaken = 0;
    int32_t hitsAlive = 0;
    uint32_t lastHitTime = 0;
    int32_t lastHitClass = 0;
    int32_t airCombo = 0;
    float slowTimer = 0.0f;
    uint8_t firstUpdateDone = 0;
    // Set by the monster update while the monster is on the map (spawn groups read it).
    uint8_t onScreen = 0;
    uint8_t popMember = 0;  // made by a spawn group
};
