// Changes of the camera's setup: at once, over a timed transition, or along
// a rail authored in the map model; saved views for scripts and the save
// image; and the reset around the leader after map changes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "actor/actorgfx.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/mapscene.h"
#include "gfx/kernel.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"

namespace {

constexpr float kPiCameraSetup = 3.14159265f;
constexpr float kDegree = 0.0174533f;
constexpr float kBasePitch = GameCamera::kBaseElevation;
constexpr uint32_t kFrozenFlag = 0x004;

// The node's position key track, or null.
const AnimTrack* PositionKeys(const CObj* n) {
    // Null means the node has no keyed path. TrackValue then uses its local position, and
    // FindRailTime answers time 0.
    return n && n->m_keymat && n->m_keymat->track[0].count > 0 ? &n->m_keymat->track[0] : nullptr;
}

// The node's value on its key track at t, else its local position.
Vector4 TrackValue(const CObj* n, float t) {
    if (const AnimTrack* k = PositionKeys(n)) {
        Vector4 v = EvaluateTrackValue(*k, t, false, false);
        v.w = 0.0f;
        return v;
    }
    Vector4 v = n->m_matrix.CopyTranslation();
    v.w = 0.0f;
    return v;
}

// The rail's height curve at t (the camera node's second track), else 1.
float HeightCurve(const CObj* n, float t) {
    if (!n || !n->m_keymat || n->m_keymat->track[1].count <= 0) return 1.0f;
    return EvaluateTrackValue(n->m_keymat->track[1], t, false, false).x;
}

Vector4 KeyPoint(const AnimTrack& k, int i) {
    const float* v = k.GetKey(i);
    return Vector4(v[0], v[1], v[2], 0.0f);
}

int TypeFromFlags(uint8_t flags) {
    // The lowest of these bits wins: flags 0x18 give 4, since 0x8 is tested before 0x10. With none
    // of them set the type is 1.
    if (flags & 0x4) return 2;
    if (flags & 0x8) return 4;
    if (flags & 0x10) return 3;
    return 1;
}

float ClipOr(float v, float fallback) { return v < 1.0f ? fallback : v; }

CGame* GameOf(const GameMain* gm) { return gm && gm->owner ? gm->owner : CurrentGame(); }



void PutF32(uint8_t* p, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// A stored float; one that is not finite reads as the fallback.
float GetF32(const uint8_t* p, float fallback = 0.0f) {
    const uint32_t u = GetU32(p);
    float v;
    std::memcpy(&v, &u, 4);
    return std::isfinite(v) ? v : fallback;
}
void PutName(uint8_t* p, const CObj* n) {
    // The field is 64 bytes, cleared first, and at most 63 are copied, so a terminating zero
    // remains. A null node leaves it all zero, which NodeNamed reads as no node.
    std::memset(p, 0, 64);
    if (n) std::memcpy(p, n->m_name, strnlen(n->m_name, std::min<size_t>(sizeof n->m_name, 63)));
}

// The node of that stored name in the map's main model; the field is cut to
// 63 characters whatever it holds, and an empty or unknown name is none.
CObj* NodeNamed(const GameMain* gm, const uint8_t* field) {
    char name[64];
    std::memcpy(name, field, 63);
    name[63] = '\0';
    if (!name[0] || !gm || !gm->mapScene || !gm->mapScene->mainModel) return nullptr;
    return gm->mapScene->mainModel->FindNode(name);
}

// The leader stood on the ground with its camera follow caught up.
CCharMgr* GroundLeader(bool gravity) {
    CGame* game = CurrentGame();
    CCharMgr* leader = game ? game->leader : nullptr;
    if (!leader) return nullptr;
    if (gravity) leader->ApplyGravity();
    leader->onGround = 1;
    leader->StickToGround(1);
    if (CPlayer* p = dynamic_cast<CPlayer*>(leader)) p->UpdateCameraFollow(1);
    return leader;
}

// The setup re-derived from its rail nodes, then the camera and the leader
// stepped together until the view has settled.
void SettleOnLeader(GameCamera& c) {
    // The negative values lie below MoveTo's limits, so distance, yaw, pitch and perspective are
    // worked out again from the nodes. Type 0 and 0 frames are not negative and stay, which leads
    // to a change at once.
    if (c.cur.cameraNode && c.cur.targetNode)
        c.MoveTo(0, -1.0f, -10001.0f, -10001.0f, -1.0f, 0, c.cur.cameraNode, c.cur.targetNode);
    for (int pass = 0; pass < 3; ++pass) {
        c.Update(0, 1);
        // The shifts jump to their goals instead of easing there, and the leader's new position is
        // handed over after the update, so the next pass starts from both.
        c.heightShift = c.heightShiftGoal;
        c.yawShift = c.yawShiftGoal;
        if (CCharMgr* leader = GroundLeader(true)) c.SetFollowTarget(leader->GetPos(), leader);
    }
    for (int i = 0; i < 5; ++i) c.Update(0, 1);
}

}  // namespace

// Values are resolved first, then mode is chosen from the camera node's flags, and then type picks
// the path. Type -1 returns to the default follow view, types 1 to 3 with frames above 0 start a
// transition and leave cur to the step functions, and the rest, type 4 among them, is applied at
// once. With both nodes given a negative type is replaced from the flags, so the default path
// needs a missing node.
void GameCamera::MoveTo(int type, float distance, float yaw, float pitch, float perspective, int frames,
                        CObj* cameraNode, CObj* targetNode) {
    // 1. Values out of range come from the nodes.
    if (cameraNode && targetNode) {
        const Vector4 v = cameraNode->m_world.CopyTranslation().Sub(targetNode->m_world.CopyTranslation());
        if (distance < 0.0f) distance = v.Length3();
        if (perspective < 0.0f) perspective = static_cast<float>(cameraNode->m_camera[1]) * kDegree;
        if (pitch < 0.0f) pitch = AngleOf(v.z, v.Length2());
        // A real yaw can be negative, so its limit lies far below any angle, while the other
        // values count as unset from below 0.
        if (yaw < -10000.0f) yaw = kPiCameraSetup - AngleOf(v.x, v.y);
        if (frames < 0) frames = cameraNode->m_camera[2];
        if (type < 0) type = TypeFromFlags(cameraNode->m_camera[0]);
    }
    // 2-3.
    styleWord = 255;
    if (cameraNode) {
        const uint8_t flags = cameraNode->m_camera[0];
        if (flags & 0x1) {
            mode = 2;
        } else if (flags & 0x2) {
            mode = 3;
            // mode is already 3 here because FindRailTime reads it: a leftover 2 would search from
            // the follow target instead of the view target. The rail's yaw replaces the one passed
            // in.
            const Vector4 P = TrackValue(cameraNode, FindRailTime(cameraNode, targetNode));
            yaw = WrapPi(kPiCameraSetup - AngleOf(P.x, P.y));
        } else if (mode > 1) {
            mode = 0;
        }
    } else {
        mode = 0;
    }
    // 4. A cut: the picture holds while the stick keeps its heading.
    if (type == 4) {
        // This branch has no return: after the freeze the new setup is applied at once further
        // down, behind the held picture.
        CurrentActorGraphics().FreezeScreen(frames);
        CGame* game = GameOf(owner);
        const ButtonMap* keys = game ? &game->buttonMap : nullptr;
        const float mx = keys && keys->padState ? static_cast<float>(keys->GetMoveX()) : 0.0f;
        const float my = keys && keys->padState ? static_cast<float>(keys->GetMoveY()) : 0.0f;
        ArmStickHeading(15, mx / 127.0f, -my / 127.0f);
    } else if (type == -1) {
        // 5. Back to the default follow camera.
        if (frames == 0) {
            cur.distance = GameCamera::kDefaultDistance;
            cur.yaw = yaw;
            cur.pitch = pitch;
            cur.perspective = GameCamera::kDefaultPerspective;
            cur.nearClip = defaultNear;
            cur.farClip = defaultFar;
            cur.cameraNode = cur.targetNode = nullptr;
            transType = 0;
            return;
        }
        from = cur;
        // The offset is stored scaled because Blend divides by the same product when the start has
        // no camera node. With leverFovScale 0.5 and a party scale of 1, an offset of 4 is kept as
        // 1 and read back as 4.
        from.heightOffset = leverFovScale * leverFovScale * PartyScale() * from.heightOffset;
        // Wrapping the difference makes the turn go the short way round. From 3.0 to -3.0 the
        // difference of -6.0 becomes about 0.283 and the goal 3.283; Blend wraps its result back
        // into range.
        const float s = WrapPi(yaw - from.yaw);
        from.yaw = WrapPi(from.yaw);
        to = CameraSetup{};
        to.distance = GameCamera::kDefaultDistance;
        to.yaw = from.yaw + s;
        to.pitch = pitch;
        to.perspective = GameCamera::kDefaultPerspective;
        to.nearClip = defaultNear;
        to.farClip = defaultFar;
        to.nodeHeight = 1.0f;
        transFrame = 0;
        transLength = frames;
        transType = 1;
        return;
    } else if (type >= 1 && type <= 3 && frames > 0) {
        // 6. A timed transition from the view as it is now.
        CameraSetup start{};
        start.distance = GetDistance();
        start.pitch = GetPitch();
        start.perspective = GetPerspective();
        start.yaw = GetYaw();
        start.nearClip = cur.nearClip;
        start.farClip = cur.farClip;
        // On a node view the offset is measured from the picture: the view target's height above
        // the follow target, less the usual 1 unit. A view target at 7.5 over a follow target at 5
        // gives 1.5. Below -1000 the follow target's height is not used and followPoint's is.
        if (!PresetActive() && cur.cameraNode && cur.targetNode) {
            if (!followTarget)
                start.heightOffset = 0.0f;
            else if (followTarget->z < -1000.0f)
                start.heightOffset = viewTarget.z - followPoint.z;
            else
                start.heightOffset = viewTarget.z - followTarget->z - 1.0f;
        } else if (presetMode == 0) {
            start.heightOffset =
                transType != 0 ? leverFovScale * leverFovScale * PartyScale() * cur.heightOffset : 0.0f;
        } else {
            start.heightOffset = presetParams.lookHeight;
        }
        start.nodeHeight = start.heightOffset + 1.0f;
        from = start;
        const float s = WrapPi(yaw - from.yaw);
        from.yaw = WrapPi(from.yaw);
        to = CameraSetup{};
        to.distance = distance;
        to.yaw = from.yaw + s;
        to.pitch = pitch;
        to.perspective = perspective;
        to.nearClip = ClipOr(cameraNode ? cameraNode->m_camnear : cur.nearClip, defaultNear);
        to.farClip = ClipOr(cameraNode ? cameraNode->m_camfar : cur.farClip, defaultFar);
        to.cameraNode = cameraNode;
        to.targetNode = targetNode;
        to.nodeHeight = cameraNode ? cameraNode->m_camheight : 1.0f;
        transFrame = 0;
        transLength = frames;
        transType = type;
        return;
    }
    // 7. At once.
    if (transType != 0) cur = to;
    // A running transition has just been cut short to its goal, so fields not written below, such
    // as the height offset, come from there and not from a half-blended step.
    cur.distance = distance;
    cur.yaw = WrapPi(yaw);
    cur.pitch = pitch;
    cur.perspective = perspective;
    cur.cameraNode = cameraNode;
    cur.targetNode = targetNode;
    if (cameraNode) {
        cur.nearClip = cameraNode->m_camnear;
        cur.farClip = cameraNode->m_camfar;
    }
    cur.nearClip = ClipOr(cur.nearClip, defaultNear);
    cur.farClip = ClipOr(cur.farClip, defaultFar);
    transType = 0;
    if (mode >= 1 && mode <= 3) {
        // The lead belongs to the old view, and FindRailTime adds leadOffset to its search point,
        // so it is cleared before the rail lookup.
        leadOffset = Vector4();
        leadVelocity = Vector4();
    }
    if ((mode == 2 || mode == 3) && cameraNode) {
        // FindRailTime can turn mode 2 into 3 when nothing is followed, so mode is tested after
        // it.
        const float t = FindRailTime(cameraNode, targetNode);
        const Vector4 C = TrackValue(cameraNode, t);
        if (mode == 3) {
            // In mode 3 the camera node's track holds the offset from the look point, so its
            // length is the distance. The values passed in are overwritten.
            cur.distance = C.Length3();
            cur.perspective = static_cast<float>(cameraNode->m_camera[1]) * kDegree;
            cur.pitch = AngleOf(C.z, C.Length2());
            cur.yaw = WrapPi(kPiCameraSetup - AngleOf(C.x, C.y));
        } else if (targetNode) {
            const Vector4 T = TrackValue(targetNode, t);
            followPoint = Vector4(T.x, T.y, T.z, 0.0f);
        }
    }
}

namespace {

// A running transition ends on its last step.
void EndAtLength(GameCamera& c) {
    // The goal replaces the blended values exactly, and its nodes reach cur here, since Blend does
    // not copy them.
    if (c.transFrame < c.transLength) return;
    c.cur = c.to;
    c.transType = 0;
}

// Linear and smooth steps at weight a of the goal; the height offset of the step.
float Blend(GameCamera& c, float a) {
    CameraSetup& cur = c.cur;
    const CameraSetup &from = c.from, &to = c.to;
    const float b = 1.0f - a;
    cur.distance = a * to.distance + b * from.distance;
    cur.pitch = a * to.pitch + b * from.pitch;
    cur.perspective = a * to.perspective + b * from.perspective;
    cur.nearClip = a * to.nearClip + b * from.nearClip;
    cur.farClip = a * to.farClip + b * from.farClip;
    cur.yaw = WrapPi(from.yaw + a * WrapPi(to.yaw - from.yaw));
    const float h1 = to.cameraNode ? to.cameraNode->m_camheight - 1.0f : 0.0f;
    // The start's offset was scaled by the lever and party scale; undone here
    // (a zero scale, at start-up, leaves nothing to undo).
    const float undo = c.PartyScale() * c.leverFovScale * c.leverFovScale;
    // A start with a camera node gives its offset as nodeHeight less 1. Without one the scaled
    // offset is divided again: 0.5 by a product of 0.25 gives 2.
    const float h0 = from.cameraNode ? from.nodeHeight - 1.0f : undo != 0.0f ? from.heightOffset / undo : 0.0f;
    const float H = b * h0 + a * h1;
    cur.heightOffset = H;
    cur.nodeHeight = H + 1.0f;
    EndAtLength(c);
    return H;
}

}  // namespace

float GameCamera::StepTransitionLinear() {
    // Counting comes first, so step 1 of 30 already has weight 1/30 and step 30 the full weight.
    // The lower limit of 1 prevents a division by zero.
    ++transFrame;
    return Blend(*this, static_cast<float>(transFrame) / static_cast<float>(std::max(transLength, 1)));
}

float GameCamera::StepTransitionSmooth() {
    ++transFrame;
    const float r = static_cast<float>(transFrame) / static_cast<float>(std::max(transLength, 1));
    // The cosine gives a slow start and end: a quarter of the way has weight 0.146, half has 0.5
    // and the end 1.
    return Blend(*this, (1.0f - std::cos(kPiCameraSetup * r)) * 0.5f);
}

float GameCamera::StepTransitionCut() {
    ++transFrame;
    // The half is a whole number: with length 10, steps 1 to 4 show the start and 5 to 10 the
    // goal.
    const CameraSetup& src = transFrame < transLength / 2 ? from : to;
    cur = src;
    const float H = cur.cameraNode ? cur.cameraNode->m_camheight : 0.0f;
    cur.heightOffset = H;
    cur.nodeHeight = cur.cameraNode ? cur.cameraNode->m_camheight : 1.0f;
    EndAtLength(*this);
    return H;
}

// The result is the key frame time at the place on the target's path nearest to the search point.
// If the track has at least two keys, mode also becomes 3 unless it is 2 with something followed,
// so callers test mode after the call.
float GameCamera::FindRailTime(CObj* cameraNode, CObj* targetNode) {
    (void)cameraNode;
    // The rail's path is the target's key track, in world positions.
    const AnimTrack* k = PositionKeys(targetNode);
    if (!k || k->count < 2) return 0.0f;
    Vector4 Q = viewTarget;
    if (mode == 2 && followTarget) {
        Q = *followTarget;
        Q.z += 1.0f;
    } else {
        mode = 3;
    }
    Q = Q.Add(rideOffset).Add(leadOffset);
    Q.w = 0.0f;
    float best = 9999999.0f;
    int c = 0;
    for (int j = 0; j + 1 < k->count; ++j) {
        const float d = Q.SegmentDistanceSq(KeyPoint(*k, j), KeyPoint(*k, j + 1));
        if (d < best) {
            best = d;
            c = j;
        }
    }
    const Vector4 a = KeyPoint(*k, c), seg = KeyPoint(*k, c + 1).Sub(a), rel = Q.Sub(a);
    const float f0 = static_cast<float>(*k->GetKeyFrame(c)), f1 = static_cast<float>(*k->GetKeyFrame(c + 1));
    const float len2 = seg.LengthSq3();
    // Two keys in nearly the same place give no direction to project on and a divisor close to
    // zero.
    if (std::sqrt(len2) <= 0.001f) return f0;
    // u is the place along the segment: between keys at frames 10 and 20, 0.3 gives 13. Past
    // either end the time is held at that key.
    const float u = (rel.x * seg.x + rel.y * seg.y + rel.z * seg.z) / len2;
    if (u <= 0.0f) return f0;
    if (u >= 1.0f) return f1;
    return f0 + (f1 - f0) * u;
}

float GameCamera::StepRail(int snap) {
    // 1.
    const bool moving = transType != 0;
    // While a transition runs, the rail moves its goal and the step functions do the blending;
    // otherwise cur itself is eased.
    CameraSetup& s = moving ? to : cur;
    CObj* camNode = s.cameraNode;
    CObj* tgtNode = s.targetNode;
    if (!camNode || !tgtNode) {
        MoveTo(-1, 0.0f, 0.0f, kBasePitch, 0.0f, 0, nullptr, nullptr);
        return cur.heightOffset;
    }
    float offset = s.heightOffset;
    if (moving) {
        offset = camNode->m_camheight - 1.0f;
        to.nodeHeight = camNode->m_camheight;
    }
    // 2.
    const float t = FindRailTime(camNode, tgtNode);
    // Hw is the weight of the old value: mode 3 closes a tenth of a wide gap per step, other modes
    // six tenths, and snap all of it. It is set after FindRailTime, which may have changed mode.
    const float Hw = snap ? 0.0f : mode == 3 ? 0.9f : 0.4f;
    const float I = 1.0f - Hw;
    // 3. The height eases toward the curve.
    const Vector4 C = TrackValue(camNode, t);
    const float B = HeightCurve(camNode, t);
    // Near the curve the gap itself becomes the old value's weight, so the end is reached faster.
    // At weight 0.4 and curve 2, an offset of 3 goes to 2.4, while 2.1 goes to 2.01.
    const float Z = std::fabs(offset - B);
    const float h = Hw > Z ? B * (1.0f - Z) + Z * offset : B * I + Hw * offset;
    // The height is kept on the node between steps: a running transition starts from it next time,
    // and Blend and the cut read it too.
    camNode->m_camheight = h;
    s.heightOffset = h;
    s.nodeHeight = h;
    // 4. The follow point eases toward the target on the rail.
    const Vector4 T = TrackValue(tgtNode, t);
    float f[3] = {followPoint.x, followPoint.y, followPoint.z};
    const float tv[3] = {T.x, T.y, T.z};
    for (int i = 0; i < 3; ++i) {
        const float d = std::fabs(f[i] - tv[i]);
        f[i] = d < Hw ? tv[i] * (1.0f - d) + d * f[i] : tv[i] * I + Hw * f[i];
    }
    followPoint.x = f[0];
    followPoint.y = f[1];
    followPoint.z = f[2];
    // 5. The setup from the camera's offset on the rail.
    const float dist = C.Length3();
    const float persp = static_cast<float>(camNode->m_camera[1]) * kDegree;
    const float pitch = AngleOf(C.z, C.Length2());
    const float yaw = kPiCameraSetup - AngleOf(C.x, C.y);
    if (moving) {
        to.distance = dist;
        to.perspective = persp;
        to.pitch = pitch;
        to.yaw = yaw;
        return h;
    }
    cur.distance = Hw * cur.distance + I * dist;
    cur.pitch = Hw * cur.pitch + I * pitch;
    cur.perspective = Hw * cur.perspective + I * persp;
    // Wrapping makes the yaw turn the short way: in mode 3, from 3.1 toward -3.1 the step is a
    // tenth of 0.083, not of -6.2. The result can pass pi and is wrapped on the next step.
    const float old = WrapPi(cur.yaw);
    cur.yaw = old + I * WrapPi(WrapPi(yaw) - old);
    return h;
}

// Unlike the save record, this keeps cur as it stands even during a transition. It holds plain
// node pointers, so it must not be restored once those nodes are gone.
void GameCamera::SaveState(SavedCameraSetup& out) {
    out.setup = cur;
    out.eye = viewEye;
    out.viewTarget = viewTarget;
}

void GameCamera::RestoreState(int type, int frames, const SavedCameraSetup& in) {
    const CameraSetup& s = in.setup;
    MoveTo(type, s.distance, s.yaw, s.pitch, s.perspective, frames, s.cameraNode, s.targetNode);
    eye = Vector4(in.eye.x, in.eye.y, in.eye.z, 0.0f);
    SetTargetPoint(in.viewTarget);
    cur.nearClip = std::max(s.nearClip, 1.0f);
    cur.farClip = s.farClip;
}

void GameCamera::SetTargetPoint(const Vector4& p) {
    // The points are set together because a lastLook left behind would make CollideLookPoint halve
    // the move or freeze the screen.
    followPoint = lastLook = viewTarget = Vector4(p.x, p.y, p.z, 0.0f);
}

void GameCamera::WriteSaveRecord(uint8_t* out) {
    // The layout must agree with RestoreSaveRecord: points at 0, mode at 32, six floats at 36,
    // heightShift at 64, style at 68 and two 64-byte names from 72, ending at 200.
    std::memset(out, 0, kSaveRecordSize);
    const float point[8] = {viewTarget.x, viewTarget.y, viewTarget.z, viewTarget.w,
                            fixedPoint.x, fixedPoint.y, fixedPoint.z, fixedPoint.w};
    for (int i = 0; i < 8; ++i) PutF32(out + 4 * i, point[i]);
    const uint32_t m = static_cast<uint32_t>(mode);
    for (int i = 0; i < 4; ++i) out[32 + i] = static_cast<uint8_t>(m >> (8 * i));
    // A running transition is saved as where it goes.
    const CameraSetup& s = transType != 0 ? to : cur;
    const float words[6] = {s.distance, s.yaw, s.pitch, s.perspective, s.nearClip, s.farClip};
    for (int i = 0; i < 6; ++i) PutF32(out + 36 + 4 * i, words[i]);
    PutF32(out + 60, 1.0f);
    PutF32(out + 64, heightShift);
    // The low byte is sign-extended, so 255 is stored as -1; reading back the first byte alone
    // gives 255 again.
    const uint32_t style = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(styleWord)));
    for (int i = 0; i < 4; ++i) out[68 + i] = static_cast<uint8_t>(style >> (8 * i));
    PutName(out + 72, s.cameraNode);
    PutName(out + 136, s.targetNode);
}

void GameCamera::RestoreSaveRecord(const uint8_t* r) {
    // As a fresh camera: default setup, nothing moving, nothing followed.
    cur = CameraSetup{};
    cur.distance = GameCamera::kDefaultDistance;
    cur.pitch = kBasePitch;
    cur.perspective = GameCamera::kDefaultPerspective;
    cur.nearClip = kDefaultNear;
    cur.farClip = kDefaultFar;
    from = to = CameraSetup{};
    transFrame = transLength = transType = 0;
    eye = Vector4();
    leadOffset = rideOffset = leadVelocity = Vector4();
    for (Vector4& v : rideSamples) v = Vector4();
    rideWrite = 59;
    rideRead = 0;
    mode = 0;
    followTarget = nullptr;
    if (CGame* game = GameOf(owner); game && game->kernel && game->kernel->windowHeight > 0)
        aspect = static_cast<float>(game->kernel->windowWidth) / static_cast<float>(game->kernel->windowHeight);
    // The stored view.
    followPoint = Vector4(GetF32(r), GetF32(r + 4), GetF32(r + 8), GetF32(r + 12));
    fixedPoint = Vector4(GetF32(r + 16), GetF32(r + 20), GetF32(r + 24), GetF32(r + 28));
    mode = static_cast<int32_t>(GetU32(r + 32));
    cur.distance = GetF32(r + 36, GameCamera::kDefaultDistance);
    cur.yaw = GetF32(r + 40);
    cur.pitch = GetF32(r + 44, kBasePitch);
    cur.perspective = GetF32(r + 48, GameCamera::kDefaultPerspective);
    // Names are looked up in the current main model, so the map has to be loaded first. If either
    // is unknown, SettleOnLeader skips its MoveTo and the stored distance and angles are what it
    // starts from.
    cur.cameraNode = NodeNamed(owner, r + 72);
    cur.targetNode = NodeNamed(owner, r + 136);
    cur.nearClip = GetF32(r + 52, kDefaultNear);
    cur.farClip = GetF32(r + 56, kDefaultFar);
    heightShift = GetF32(r + 64);
    styleWord = r[68];
    SettleOnLeader(*this);
    lookAt = viewTarget;
    followPoint = viewTarget;
    lastLook = viewTarget;
}

void GameCamera::ResetPresetState() {
    ReleasePreset();
    if (followTarget) {
        followPoint = *followTarget;
        lookAt = *followTarget;
    }
    rideOffset = leadOffset = leadVelocity = Vector4();
    for (Vector4& v : rideSamples) v = Vector4();
    rideWrite = 59;
    rideRead = 0;
    // The floor search starts from lookAt, so lookAt is set before it and lastLook copied after
    // it.
    FindFloorForLook();
    lastLook = lookAt;
}

void GameCamera::ResetObserver(int keepLook) {
    // 1.
    ResetPresetState();
    CGame* game = GameOf(owner);
    // Just this bit is saved and cleared, and it is set again at the end without undoing other
    // flags changed meanwhile. A return in between would lose it.
    const uint32_t frozen = game ? game->fieldFlags & kFrozenFlag : 0;
    if (game) game->fieldFlags &= ~kFrozenFlag;
    // 2.
    if (CCharMgr* leader = GroundLeader(false)) SetFollowTarget(leader->GetPos(), leader);
    // 3.
    if (!keepLook && followTarget) {
        const Vector4 P = *followTarget;
        // The look point normally sits 1 above the target, at 6 for a target at 5; a target below
        // -1000 leaves the height of followPoint.
        const float z = P.z < -1000.0f ? followPoint.z : P.z + 1.0f;
        followPoint = lookAt = viewTarget = Vector4(P.x, P.y, z, P.w);
    }
    // 4.
    rideOffset = leadOffset = leadVelocity = Vector4();
    for (Vector4& v : rideSamples) v = Vector4();
    rideWrite = 59;
    rideRead = 0;
    // 5.
    if (!keepLook) {
        FindFloorForLook();
        SettleOnLeader(*this);
    }
    // 6.
    FindFloorForLook();
    lastLook = lookAt;
    if (game) game->fieldFlags |= frozen;
}
