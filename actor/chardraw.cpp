// Character presentation: the model with its final colour, the blob shadow,
// the per-step draw flags, the head turn toward a look-at point with nods
// and shakes, and the character's entry in the time-of-day light table.
#include <algorithm>
#include <cmath>

#include "actor/actorgfx.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "model/obj.h"

namespace {

// Turns a character's state into what is drawn for it. Draw combines base colour, lights,
// condition colours and fades into tint and a separate glow, then submits the after-images and the
// model. DrawShadow scales its alpha by the one kept in tint, so it counts on Draw having run
// first. ClearDrawFlags zeroes animState, and both draw methods then return early until it is set
// again. UpdateHeadLook works apart from them and hands its turn to the head node through
// headMatrix, while UpdateLightAnchor moves the character's light entry.
constexpr float kPiChardraw = 3.14159265f;

// The factors multiply the model colour and the glow is added, so a row of 1.0 factors changes
// just the glow. The critical state row changes neither, yet while active it still hides the rows
// below it.
struct ConditionColour {
    int timer;  // condition timer index
    float c[3];  // colour factors
    float o[3];  // glow added to the offset
};
// The first active condition in this order colours the model.
constexpr ConditionColour kConditionColours[] = {
    {3, {1.0f, 0.5f, 0.5f}, {0.05f, 0.0f, 0.0f}},        // FLAME
    {4, {0.6f, 0.6f, 1.0f}, {0.04f, 0.04f, 0.08f}},      // FREEZE
    {6, {0.4f, 0.8f, 0.4f}, {0.0f, 0.05f, 0.0f}},        // CURSE
    {5, {0.4f, 0.4f, 0.8f}, {0.0f, 0.0f, 0.05f}},        // MISFORTUNE
    {1, {1.0f, 1.0f, 0.5f}, {0.05f, 0.05f, 0.0125f}},    // PARALYZE
    {2, {0.6f, 0.5f, 0.1f}, {0.05f, 0.05f, 0.0f}},       // HEAVY
    {0, {1.0f, 0.5f, 1.0f}, {0.05f, 0.0f, 0.05f}},       // POISON
    {11, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},        // critical state
    {9, {1.0f, 1.0f, 1.0f}, {0.0f, 0.05f, 0.0f}},        // regeneration
    {10, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.05f}},       // skill-point gain
    {7, {1.0f, 1.0f, 1.0f}, {0.05f, 0.05f, 0.0f}},       // defence up
    {8, {1.0f, 1.0f, 1.0f}, {0.05f, 0.0f, 0.0f}},        // strength up
};

uint32_t FieldFlags() {
    const CGame* game = ArrangeGame();
    return game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
}

CPlayer* AsPlayer(CCharMgr* c) { return (c->kind & 1) ? dynamic_cast<CPlayer*>(c) : nullptr; }

bool AnyActivePartySlot(const GameMain& gm) {
    const CGame* game = ArrangeGame();
    if (!game) return false;
    // Slot numbers are range-checked before they index the party table; one outside it counts as
    // empty.
    for (int32_t slot : gm.activeSlots)
        if (slot >= 0 && slot < GameMain::kPartySlots && game->tables.party[slot].actor) return true;
    return false;
}

Quaternion AxisRotation(Vector4 axis, float angle) {
    Quaternion q;
    QuaternionRotationAxis(q, axis, angle);
    return q;
}

}  // namespace

int CCharMgr::Draw(void*, void*, int) {
    GameMain& gm = *ArrangeGameMain();
    const uint32_t fieldFlags = FieldFlags();
    CPlayer* player = AsPlayer(this);
    // An out-of-range character is still drawn if one of these bits forces it; field flag 0x400
    // does so for players only. The return value is 1 on every path, so it does not tell whether
    // anything was drawn.
    if (outOfRange && !(fieldFlags & 0x1) && !(condFlags & 0x400) && !(player && (fieldFlags & 0x400))) return 1;
    if (animState == 0 || (condFlags & 0x4)) return 1;

    Vector4 c = tintBase, o = thirdColor;
    const Vector4& light = tintState[3].current;
    c.x *= light.x, c.y *= light.y, c.z *= light.z, c.w *= light.w;
    // Kinds with none of these bits take the byte ambient, where red is amb[2]: 128 gives a factor
    // of about 0.5. The others take the character light, already in floats.
    if (!(kind & 0xF0007)) {
        const uint8_t* amb = gm.objectAmbient;  // B, G, R, A
        c.x *= amb[2] / 255.0f, c.y *= amb[1] / 255.0f, c.z *= amb[0] / 255.0f, c.w *= amb[3] / 255.0f;
    } else {
        const Vector4& l = gm.charLightColor;
        c.x *= l.x, c.y *= l.y, c.z *= l.z, c.w *= l.w;
    }
    c.x *= gm.globalCharColor.x, c.y *= gm.globalCharColor.y, c.z *= gm.globalCharColor.z;
    if (gm.secondColorSwitch) c.x *= gm.secondColor.x, c.y *= gm.secondColor.y, c.z *= gm.secondColor.z;
    for (int i = 0; i < 3; ++i) {
        const Vector4& f = tintState[i].current;
        o.x += f.x, o.y += f.y, o.z += f.z, o.w += f.w;
    }
    for (const ConditionColour& cc : kConditionColours) {
        if (conditionTimers[cc.timer] <= 0.0f) continue;
        c.x *= cc.c[0], c.y *= cc.c[1], c.z *= cc.c[2];
        o.x += cc.o[0], o.y += cc.o[1], o.z += cc.o[2];
        break;
    }
    const int8_t blink = static_cast<int8_t>(gm.leaderBlink);
    // Each run of 16 counter values is 8 plain and 8 lit: 20 & 15 is 4 and stays plain, 24 & 15 is
    // 8 and glows.
    if (IsLeader() && blink > 0 && (blink & 15) > 7) o.x += 0.3f, o.y += 0.3f, o.z += 0.3f;
    o.x = std::min(o.x, 1.0f), o.y = std::min(o.y, 1.0f), o.z = std::min(o.z, 1.0f);
    if (stunTime > 0.0f && aniSwoon >= 0 && GetAnime(-1) == aniSwoon) {
        c.x *= 0.8f, c.y *= 0.8f, c.z *= 0.4f;
        o.x = std::min(1.0f, o.x + 0.15f), o.y = std::min(1.0f, o.y + 0.15f);
    }
    if (defeatTimer != 0.0f && deathTime == 0.0f) c.w *= deathHold;
    // activeCount fades in tenths: 5 with alpha 1 and c.w 1 gives an alpha of 0.5.
    tint = Vector4(c.x, c.y, c.z, static_cast<float>(activeCount) * 0.1f * alpha * c.w);

    ActorGraphics& gfx = CurrentActorGraphics();
    if (player && !gm.specialDrawPass) {
        // With afterNext 1 the copies go out in the order 0, 2, 1. Alpha is the share of life
        // left, so 3 of 12 draws at 0.25, and the zero test on the start value guards that
        // division.
        for (int k = 2; k >= 0; --k) {
            const int i = (player->afterNext + k) % 3;  // the copy before the next one first
            const int n = player->afterLife[i], t = player->afterStart[i];
            if (n > 0 && t != 0)
                gfx.DrawAfterImage(player->afterImages[i],
                                   Vector4(0.5f, 0.5f, 1.0f, static_cast<float>(n) / static_cast<float>(t)));
        }
    }
    if (tint.w > 0.01f && modelRoot)
        gfx.DrawModel(modelRoot, worldMatrix, tint, o, gm.specialDrawPass ? 0x40000000u : 0xFFFFFFFFu);
    return 1;
}

void CCharMgr::DrawShadow(const Matrix4* world, const Matrix4* view, const Matrix4* projection, float alphaScale) {
    const float a = tint.w * alphaScale;
    // The form !(a > 0) also rejects a NaN alpha. Draw's out-of-range exceptions do not apply
    // here, so a model forced through by them has no shadow.
    if (outOfRange || animState == 0 || !(a > 0.0f) || (stateFlags & 0x400000) || (condFlags & 0x24)) return;
    GameMain& gm = *ArrangeGameMain();
    const Vector4 pos = Position();
    const float h = std::max(0.0f, pos.z - groundPoint.z);
    const float k = std::max(0.0f, 6.0f - h);
    // The blob widens with height: at ground level k is 6 and the radius is shadowSize, at height
    // 3 it is 1.25 times that, and from 6 up it stays at 1.5 times.
    float r = ((1.0f - (k / 6.0f) * 0.5f) + 0.5f) * shadowSize;
    if (AsPlayer(this) && AnyActivePartySlot(gm)) r *= gm.partyModelScale;
    DrawBlobShadow(groundPoint, r, ShadowAlphaByte(h, a), world, view, projection);
}

void CCharMgr::ClearDrawFlags() {
    animState = 0;
    distanceBits.store(0, std::memory_order_relaxed);
    CArrangeBase::ClearDrawFlags();
}

// Without a look-at point the goal angles stay 0, so the head eases back to rest over several
// calls instead of snapping.
int CCharMgr::UpdateHeadLook() {
    if (!nodeHead) return 0;
    // A bone turner of a boss holds the head node's override: the look keeps off it.
    if (nodeHead->m_extramat && nodeHead->m_extramat != &headMatrix) return 0;
    float pitch = 0.0f, yaw = 0.0f;
    bool settled = false;
    if (lookAtPoint) {
        const Vector4 head = nodeHead->m_world.CopyTranslation();
        // A point of another character's model: its own worker poses it under its pose lock.
        Vector4 at;
        if (lookAtTarget && lookAtTarget != this) {
            SpinReadGuard pose(lookAtTarget->poseLock);
            at = *lookAtPoint;
        } else {
            at = *lookAtPoint;
        }
        Vector4 d(at.x - head.x, at.y - head.y, at.z - head.z);
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (len > 0.0f) d = Vector4(d.x / len, d.y / len, d.z / len);
        pitch = WrapPi(AngleOf(d.z, std::sqrt(d.x * d.x + d.y * d.y)));
        yaw = WrapPi(AngleOf(d.x, d.y) + kPiChardraw - (aimActive ? aimFacing : facing));
        pitch = std::clamp(pitch, -0.34907f, 0.87266f);
        yaw = std::clamp(yaw, -0.87266f, 0.87266f);
        // Pulled back onto an ellipse of 35 degrees around 15 degrees down.
        float vx = pitch - 0.261795f, vy = yaw * 0.7f;
        // Scaling yaw by 0.7 lets the ellipse be tested as a circle; 0.373156 is 0.610865 squared.
        // Pitch and yaw both at 50 degrees come out at about 39.7 and 35.4.
        const float l2 = vx * vx + vy * vy;
        if (l2 > 0.373156f) {
            const float s = 0.610865f / std::sqrt(l2);
            vx *= s, vy *= s;
            pitch = vx + 0.261795f;
            yaw = vy / 0.7f;
        }
        if (lookAtTarget) {
            const Vector4& v = lookAtTarget->velocityVec;
            // With the target still and the angles nearly reached, headQuat is held further down,
            // so tiny shifts of the point no longer move the head.
            settled = std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z) < 0.001f &&
                      std::fabs(pitch - headPitch) + std::fabs(yaw - headYaw) < 0.01f;
        }
    }
    // Each call covers a fifth of the remaining way: from 0 toward 0.5 it gives 0.1, then 0.18.
    headPitch = pitch * 0.2f + headPitch * 0.8f;
    headYaw = headYaw * 0.8f + yaw * 0.2f;
    // The gesture is added to these copies, which keeps it out of the next call's blend.
    float p = headPitch, y = headYaw;

    // A repeat count of 3 plays three rounds (3 to 2, 2 to 1, then the end); 0 and 1 both play
    // one.
    if (gestureStep < gestureLength) {
        if (++gestureStep == gestureLength) {
            gestureStep = 0;
            if (gestureRepeats < 2)
                gestureRepeats = gestureLength = 0;
            else
                --gestureRepeats;
        }
    }
    if (gestureLength != 0) {
        const float t = static_cast<float>(gestureStep) / static_cast<float>(gestureLength);
        if (gestureKind == 0) {
            p -= (0.5f - std::fabs(0.5f - t)) * 0.34907f * 2.0f;
        } else {
            // A shake swings to both sides: y shifts by about -0.349 at t 0.25, by 0 at 0.5 and by
            // +0.349 at 0.75.
            const float u = 2.0f * t - 1.0f;
            const float add = (0.5f - std::fabs(std::fabs(u) - 0.5f)) * 0.69813f;
            y += u < 0.0f ? -add : add;
        }
    }

    // Taken once an earlier call has snapped headQuat to identity below, so a resting head skips
    // the matrix work.
    if (!lookAtPoint && gestureLength == 0 && headQuat.x == 0.0f && headQuat.y == 0.0f && headQuat.z == 0.0f) {
        headQuat.w = 1.0f;
        nodeHead->m_extramat = nullptr;
        return 0;
    }
    const Quaternion nod = AxisRotation(Vector4(1.0f, 0.0f, 0.0f), p);
    Matrix4 turn;
    MatrixRotationQuaternion(turn, nod);
    Vector4 up;
    TransformNormal(up, Vector4(0.0f, 1.0f, 0.0f), turn);
    Quaternion q;
    // The yaw axis is the up vector already tilted by the nod, so the head turns about its own up
    // axis.
    QuaternionMultiply(q, nod, AxisRotation(up, y));
    if (!settled || gestureLength != 0) headQuat = q;
    headMatrix.Identity();
    headMatrix.SetRotationQuaternion(headQuat);
    // The node keeps a pointer into this character, so headMatrix must outlive the override.
    nodeHead->m_extramat = &headMatrix;
    if (std::fabs(headQuat.x) + std::fabs(headQuat.y) + std::fabs(headQuat.z) < 0.001f) {
        headQuat = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
        nodeHead->m_extramat = nullptr;
    }
    return 0;
}

void CCharMgr::UpdateLightAnchor() {
    GameMain& gm = *ArrangeGameMain();
    float raise = 0.75f;
    if (AsPlayer(this)) raise *= gm.partyModelScale;
    const Vector4 p = Position();
    if (lightIndex <= 63) gm.timeLights.SetPosition(lightIndex, Vector4(p.x, p.y, p.z + raise));
}
