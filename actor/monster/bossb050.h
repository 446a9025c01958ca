#pragma once
// The rooted boss: kept on a circle round a fixed point, it sinks toward
// the floor, loses an arm at every ninth of its HP, and plans circle steps,
// strikes, a heavy attack, long waits and a move round the point.
#include "actor/monster/bossbase.h"

struct CObj;

class CMonsB050 : public CBossSAI {
public:
    static const Vector4 kRoot;
    static constexpr float kRadius = 14.5f;
    static constexpr float kNarrowLo = -0.61087f, kNarrowHi = 0.19199f;
    static constexpr float kWideLo = -0.95993f, kWideHi = 0.54105f;

    int Update(int argument, int phase, int fieldObject) override;
    int IsExtraMoveAnime() override { return 1; }
    int OnDefeat(int argument) override { return DefeatWithoutHits(argument); }
    void OnComboStep() override;
    // Lifts the head toward the target (variable 35) from its animated pitch.
    int UpdateHeadLook() override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override { return 1; }
    // A heading kept out of the arc [lower, upper] (wide or narrow).
    static float ClampTurn(float a, float b, bool wide);
    // The point of the circle at angle t.
    static Vector4 CirclePoint(float t);
    // Breaks one arm when the HP share has fallen past the next ninth; the
    // arm broken, or -1.
    int BreakArms();

    Vector4 cameraFocus;
    float floorTarget = 0.0f;
    int32_t lastOption = -1;
    int32_t atk2Anime = -1, atk3Anime = -1, atk4Anime = -1, uni1Anime = -1;
    CObj* armNodes[8] = {};
    int32_t armParts[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t intactArms = 0, lastIntactArm = -1;
    float headLiftPitch = 0.0f;   // the head's animated elevation
    float headLiftSmooth = 0.0f;  // the lifted elevation, eased

private:
    // The elevation of the head's forward vector without the lift.
    float AnimatedHeadPitch();
};
