#pragma once
// The duelling boss: closes in, hovers or circles, dodges with steps that
// carry an impulse, and picks one of eight weighted options with random
// cooldowns (bossTimers); character variable 34 empowers it, and then its
// fifth attack brings two defeated minions back above it.
#include "actor/monster/bossbase.h"

class CMonsB901 : public CBossSAI {
public:
    static constexpr int32_t kMinionType = 0x10000C;
    int Action() override;
    int OnDefeat(int argument) override;
    int RunOrders(float step0, float step1, int layer) override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;
    // The step animation of a dodge along v for a body facing yaw.
    static const char* StepAnime(float yaw, const Vector4& v);
    // Brings up to two defeated minions back above the boss (after the pass).
    void ReviveMinions();

    int32_t normalStunThreshold = 0;
    int32_t stepFAnime = -1, stepBAnime = -1, stepLAnime = -1, stepRAnime = -1;
    Vector4 stepImpulse;
    int32_t lastOption = -1;  // the option the last plan ran, for the tools
    int32_t revivals = 0;     // revivals that brought a minion back (the trace counts them)

private:
    int32_t Empowered();
};
