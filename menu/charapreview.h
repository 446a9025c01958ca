#pragma once
// The equipment menu's view of a party member: the member's own field model
// with its current equipment, playing its equipment pose and blinking,
// turned, tilted and zoomed by the pad or by touch within set limits.
#include <cstdint>

#include "menu/menuwindows.h"

class CCharMgr;

class CZumoCharaPreview : public CZumoWindowBase {
public:
    static constexpr float kMinZoom = 0.75f, kMaxZoom = 3.0f;
    static constexpr float kMinPitch = -0.3f, kMaxPitch = 0.75f;

    CZumoCharaPreview();
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;
    void SetChara(int member, int force);
    // One step of the blink cycle.
    void StepFace();
    void ApplyFace();
    // The face key of the state: 6 half shut, 8 shut, 5 open; the mouth's is 15.
    static int FaceKey(int state);
    static constexpr int kMouthFaceKey = 15;

    int32_t member = -1;
    int32_t settle = 1;
    float turnVelocity = 0, tiltVelocity = 0;
    float yaw = -0.5236f;
    float pitch = 0.12217f;
    float zoom = 1.5f;
    int32_t faceState = 0, faceCounter = 0, blinkWaits = 0;
    // The face key last applied to the eyes.
    int32_t faceKey = 5;

private:
    CCharMgr* Actor() const;
    void DrawModel(CCharMgr& actor);
};
