#pragma once
// The three arena bosses of one design: they fight inside the circle of
// radius 10 about the map origin, queue one short combo a plan (an attack, a
// charge at the target or a walk to a random point of the arena), and zoom
// their camera in while they go unhurt. CBossArenaK holds the design; the
// three classes differ in their attack codes and their choice.
#include <cstdint>

#include "actor/monster/bossbase.h"

class CBossArenaK : public CBossKUtils {
public:
    enum Variant : int32_t { kB055 = 55, kB056 = 56, kB057 = 57 };
    static constexpr float kArenaRadius = 10.0f;

    explicit CBossArenaK(Variant v) : variant(v) {}

    int Update(int argument, int phase, int fieldObject) override;
    void OnComboFinished() override {}
    void OnComboStep() override {}
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;

    // The combo codes of this class (lastCombo, lastAttack, attackList).
    int32_t ChargeCode() const { return variant == kB056 ? 2 : 1; }
    int32_t WalkCode() const { return variant == kB056 ? 3 : 2; }
    // The code of the attack of act command n (1..4).
    int32_t AttackCode(int32_t n) const { return n + (variant == kB056 ? 3 : 2); }
    // 30 + trunc(10c), c = the distance beyond 6 units clamped to 0..6.
    static int16_t ChargeFrames(float d2);
    // A point of the arena's rim more than 8 units from (x, y).
    static Vector4 RandomRimPoint(float x, float y);

    void Charge(int16_t frames);
    void WalkToRandomPoint();
    void Attack(int32_t n);
    void SetupCamera(bool snap);
    void ShuffleAttacks();
    // The stun tracking of the update: the hit entries' stunned values.
    void TrackStun();

    const Variant variant;
    int32_t cameraMode = 0;
    int32_t lastCombo = 0;
    int32_t animIds[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    Vector4 focus;
    int32_t lastAttack = 0;
    int32_t attackList[5] = {};
    float lastHp = 0.0f;
    float damageSincePlan = 0.0f;
    float calm = 0.0f;
    float zoom = 0.0f;
    int32_t wasStunned = 0;
    uint8_t stunnedFlag = 0;
    float leaderStill = 0.0f;
    Vector4 leaderPos;
    int32_t attacksMade[5] = {};  // attacks queued, by motion number (the trace counts them)
    int32_t backAttacks = 0;

private:
    static float Roll();
    void ZoomStep();
    void KeyOverride();
    void ChooseB055(int32_t prev, float d2, float diff);
    void ChooseB056(int32_t prev, float d2);
    void ChooseB057(int32_t prev, float d2, float diff);
    int32_t TakeFromList(int32_t n, int32_t* index);
    static void SwapEntries(int32_t* list, int32_t n);
};

class CMonsB055 : public CBossArenaK {
public:
    CMonsB055() : CBossArenaK(kB055) {}
};
class CMonsB056 : public CBossArenaK {
public:
    CMonsB056() : CBossArenaK(kB056) {}
};
class CMonsB057 : public CBossArenaK {
public:
    CMonsB057() : CBossArenaK(kB057) {}
};
