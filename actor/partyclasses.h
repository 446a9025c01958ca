#pragma once
// The party character classes: each keeps the player's behaviour and brings
// its attack band, basic attack and special skill; CPelru aims its upper
// body, COvimara opens a reflect window, CVosk heals instead of attacking.
#include "actor/player.h"

class CTumo : public CPlayer {
public:
    CTumo();
    int StartSkill(const SkillRecord* record) override;
    void EndFinishedSkill(int flag) override;
    void CheckDisengage() override { StandardDisengage(); }
    int TryClassAction() override { return attackFlag ? 1 : 0; }
    void StartBasicAttack() override;
    float aimYaw = 0.0f, aimPitch = 0.0f;
};

class CWurl : public CPlayer {
public:
    CWurl();
    int StartSkill(const SkillRecord* record) override;
    void EndFinishedSkill(int flag) override;
    void CheckDisengage() override { StandardDisengage(); }
    int TryClassAction() override { return attackFlag ? 1 : 0; }
    void StartBasicAttack() override;
    int OnCleared(int) override { return 0; }
    float aimYaw = 0.0f, aimPitch = 0.0f;
};

class CPelru : public CPlayer {
public:
    CPelru();
    int StartSkill(const SkillRecord* record) override;
    void EndFinishedSkill(int flag) override;
    void CheckDisengage() override { StandardDisengage(); }
    int TryClassAction() override { return attackFlag ? 1 : 0; }
    void StartBasicAttack() override;
    int OnCleared(int) override { return 0; }
    // The upper-body aim, then the player's action step.
    int Action() override;
    int OnDefeat(int argument) override;
    void ForgetRefsTo(CArrangeBase* object) override;
    // Variables 37 and 38: the aim yaw and pitch in degrees.
    int GetChrVar(ScrValue& out, int n) override;
    int SetChrVar(ScrValue value, int n) override;
    void UpdateAim();

    CCharMgr* aimTarget = nullptr;
    float aimYaw = 0.0f, aimPitch = 0.0f;  // radians, relative to the facing
};

class CLorv : public CPlayer {
public:
    CLorv();
    int StartSkill(const SkillRecord* record) override;
    void EndFinishedSkill(int flag) override;
    void CheckDisengage() override { StandardDisengage(); }
    int TryClassAction() override { return attackFlag ? 1 : 0; }
    void StartBasicAttack() override;
};

class COvimara : public CPlayer {
public:
    static constexpr int kReflectSteps = 15;
    COvimara();
    int StartSkill(const SkillRecord* record) override;
    void EndFinishedSkill(int flag) override;
    void CheckDisengage() override { StandardDisengage(); }
    int TryClassAction() override { return attackFlag ? 1 : 0; }
    void StartBasicAttack() override;
    void DashAttackHook() override;
    int Control(int argument) override;
    int Update(int argument, int phase, int fieldObject) override;
    // Steps the reflect window by one (the part of Update before the frame step).
    void StepReflectWindow();

    int32_t reflected = 0;      // 2 when the field turned a projectile back
    int32_t reflectWindow = 0;  // steps left
};

class CTalvene : public CPlayer {
public:
    CTalvene();
    int StartSkill(const SkillRecord* record) override;
    void EndFinishedSkill(int flag) override;
    void CheckDisengage() override { StandardDisengage(); }
    int TryClassAction() override { return attackFlag ? 1 : 0; }
    void StartBasicAttack() override;
};

class CVosk : public CPlayer {
public:
    CVosk();
    int StartSkill(const SkillRecord*) override { return 0; }
    void CheckDisengage() override { StandardDisengage(); }
    // The heal decision: 1 while it attacks or starts a heal.
    int TryClassAction() override;
    void StartBasicAttack() override {}
    // The heal step, then the player's action step.
    int Action() override;
    void HealStep();

    int8_t healMotion = -1;  // "ANI_ATK0" of its set, looked up on first use
    int32_t healCooldown = 0;
};

// A party character without a type code of its own.
class CSib : public CPlayer {};
