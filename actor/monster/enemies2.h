#pragma once
// More enemy classes: the low-spot seeker, the gunner that pitches its
// barrel, the calm poser, the slope tester, the fusing pair and the three
// monsters an event attack finishes (one of them turns its body).
//
// Names as in enemies.h; besides: the character's noWander byte is
// standStill, its frameMove the displacement queued under dispLock
// (AddExternalDisplacement), its targetVec leaderOffset and its
// targetFacingAngle leaderBearing.
#include <memory>

#include "actor/monster/enemies.h"

// Registers the "PA_EvAtk" press prompt of an event-attack target at node
// (the model root when null).
void RegisterEventAttackPrompt(CCharMgr* monster, CObj* node);

// Looks for a low spot near where it began and crouches there when its
// variable 33 asks for it.
class CMonsE0208 : public CMonsInitThink {
public:
    void OnInit() override;
    int Act() override;
    int CustomAICond1() override;
    int AIWaitHook1() override;
    bool HasGoal() const { return goalPoint.x > -50000.0f; }

    Vector4 origin;
    Vector4 goalPoint{-100000.0f, 0.0f, 0.0f};
    int32_t varThreshold = 2;
    float deadline = 0.0f;
    float searchRadius = 0.0f, searchAngle = 0.0f;

private:
    bool ProbeIsLow(const Vector4& probe);
};

// Pitches its barrel down toward the leader while its third attack plays.
class CMonsE5300 : public CMonsInitThink {
public:
    void OnInit() override;
    int Act() override;
    BoneTurner turner;
    int32_t atk3Anime = -1;
};

// Keeps still and shows its calm pose while calm.
class CMonsE5306 : public CMonsSAI {
public:
    int Update(int argument, int phase, int fieldObject) override;
    void CalmPose();
};

// Strikes from a slope only where the ground toward the target allows it.
class CMonsE5453 : public CMonsInitThink {
public:
    void OnInit() override { armed = 0, nextCheck = 0.0f; }
    int Act() override;
    int CustomAICond1() override;
    int32_t armed = 0;
    float nextCheck = 0.0f;
};

// Fuses with a partner of the next kind into a defeated monster of a third.
class CMonsE5600 : public CMonsInitThink {
public:
    static constexpr int32_t kFusedType = 0x100069, kPartnerType = 0x100068;
    void OnInit() override;
    int Act() override;
    int CustomAICond1() override;
    int AIWaitHook1() override;
    void ReleaseClaims();

    CMonster* partner = nullptr;
    CMonster* fuseTarget = nullptr;
    int32_t fuseState = 0;
    int32_t atk2Anime = -1;
};

// An event attack finishes it; it turns its body toward its target.
class CMonsE5603 : public CMonsInitThink {
public:
    CMonsE5603() : turner(std::make_unique<BoneTurner>()) {}
    int Update(int argument, int phase, int fieldObject) override;
    int IsEventAttackTarget() override { return 1; }
    void RegisterEvAtkPrompt() override;
    void OnInit() override;
    int Act() override { return 1; }
    // The update's own part: the body turn and the calm stand.
    void TurnBody();
    std::unique_ptr<BoneTurner> turner;
};

class CMonsE5610 : public CMonsSAI {
public:
    int IsEventAttackTarget() override { return 1; }
    void RegisterEvAtkPrompt() override { RegisterEventAttackPrompt(this, nodeUpperBody); }
};
class CMonsE5851 : public CMonsE5610 {};
