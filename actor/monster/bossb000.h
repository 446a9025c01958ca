#pragma once
// The charging boss of the arena: charges (crushing when blocked), backs off
// at the arena's edge, picks single attacks and three-hit combos by the
// leader's bearing and distance with cooldowns, opens and closes its hearts,
// and frames the fight with its own camera.
#include "actor/monster/bossbase.h"

struct CObj;

class CMonsB000 : public CBossSAI {
public:
    static constexpr int kCooldowns = 12;
    static constexpr int kComboCooldown = 7, kRecovery = 8;
    // The arena's centre.
    static const Vector4 kCentre;

    int Update(int argument, int phase, int fieldObject) override;
    int Action() override;
    int IsExtraMoveAnime() override;
    int OnDefeat(int argument) override;
    int RunOrders(float step0, float step1, int layer) override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;
    void TurnAround(bool back);

    Vector4 spareVec0;
    float baseSpeed = 0.0f;
    float chargeFactor = 0.0f;
    int32_t atk1Anime = -1, atk1bAnime = -1;
    int32_t cooldowns[kCooldowns] = {};
    int32_t comboStreak = 0;
    float hpAtMark = 0.0f;
    int32_t heartsOpen = -1;
    CObj* heartNodes[3] = {};
    CObj* heartNodes2[3] = {};
    CObj* effectNulls[4] = {};
    int32_t nullTouching[4] = {};
    // What the last plan chose (12 nothing), for the tools.
    int32_t lastPlan = 12;
    // The point the camera follows: the boss's position of this frame.
    Vector4 cameraFocus;

private:
    void SetVar(int n, int32_t value);
    int32_t Var(int n);
    void SetSpeed(float s) { maxSpeed = s; }
    void RunAttack(int k);
    void Camera();
    void Hearts();
    void EffectNulls();
};
