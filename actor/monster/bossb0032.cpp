// The rail chase: the boss's place on the rail, its camera, the attacks the
// key tracks cue and the minion drop.
#include "actor/monster/bossb0032.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "actor/crosschange.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/mapscene.h"
#include "field/registry.h"
#include "model/animtrack.h"
#include "model/keymatrix.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {
// Moves a boss along a rail in the map by the leader's progress and drives the chase camera. Each
// Update first finds the rail frame nearest the leader and reads the key tracks passed on the way,
// which set attack requests. It then steers toward the rail point, and last turns requests into
// animations, aiming or minion drops. The attack state links these steps, so their order decides
// when a request takes effect. Without the rail node or a leader the boss steers toward its own
// position; the camera also needs its two path nodes.
constexpr float kPiB0032 = 3.1415927f;
constexpr float kTwoPiB0032 = 6.2831855f;
constexpr uint32_t kDropMask = 1119;

// Into (-pi, pi].
float WrapB0032(float a) {
    while (a > kPiB0032) a -= kTwoPiB0032;
    while (a <= -kPiB0032) a += kTwoPiB0032;
    return a;
}

// Null for a missing node, missing keys or an empty track, so callers test one pointer;
// TrackAtB0032 turns that null into a zero vector.
const AnimTrack* TrackB0032(CObj* n, int k) {
    return n && n->m_keymat && n->m_keymat->track[k].count > 0 ? &n->m_keymat->track[k] : nullptr;
}

Vector4 TrackAtB0032(CObj* n, int k, float frame) {
    const AnimTrack* t = TrackB0032(n, k);
    return t ? EvaluateTrackValue(*t, frame, false, false) : Vector4();
}

Vector4 NodePosB0032(CObj* n) { return n->m_world.CopyTranslation(); }

}  // namespace

void CMonsB0032::OnInit() {
    GameMain* gm = ArrangeGameMain();
    CObj* map = gm && gm->mapScene && gm->mapScene->modelCount > 0 ? gm->mapScene->models[0] : nullptr;
    railNode = map ? map->FindNode("Null_bossrail") : nullptr;
    railPosNode = map ? map->FindNode("Null_bosspos") : nullptr;
    camPathNode = map ? map->FindNode("@CameraY.") : nullptr;
    camDirNode = map ? map->FindNode("CameraY") : nullptr;
    // Lies before frame 0, so the first walk in FollowRail also reads a key on frame 0.
    railFrame = -1.0f;
    attackState = kIdle;
    faceLeader = 0;
    camDistance = camZoom = camPitch = camYaw = 0.0f;
    camBlend = 0;
    heading = 0.0f;
    velocity = cameraTarget = lastLeaderPos = leaderVelocity = aimPoint = Vector4();
    if (CGame* game = ArrangeGame()) game->currentBoss = nullptr;
    if (gm && gm->camera) {
        // The view at the start of the chase, read under the camera's lock; Camera blends away
        // from it over its first 30 calls.
        std::lock_guard<std::mutex> lock(GameCameraLock());
        savedDistance = gm->camera->GetDistance();
        savedPitch = gm->camera->GetPitch();
        savedYaw = gm->camera->GetYaw();
        savedTarget = gm->camera->GetTarget();
    }
    // The drawn nodes lose their private-mesh mark; the collision nodes are
    // not among them, so the party keeps its floor.
    if (map && map->m_meshnodes)
        for (int i = 0; i < map->m_nmeshnode; ++i)
            if (CObj* n = map->m_meshnodes[i]) n->ClearFlagsRecursive(0x4);
    armMatrix.Identity();
    auto node = [&](const char* n) { return modelRoot ? modelRoot->FindNode(n) : nullptr; };
    armRootR = node("Null_Rarm_root"), handR = node("Null_tg_Rhand");
    armRootL = node("Null_Larm_root"), handL = node("Null_tg_Lhand");
    // The node keeps a pointer to this member, so Steer poses the arm just by rewriting the
    // matrix. The member has to outlive the model's use of it.
    if (armRootR && handR) armRootR->m_extramat = &armMatrix;
    if (armRootL && handL) armRootL->m_extramat = &armMatrix;
    const char* wings[6] = {"L_wing01:", "L_wing02:", "L_wing03:", "R_wing01:", "R_wing02:", "R_wing03:"};
    for (int i = 0; i < 6; ++i) wingNodes[i] = node(wings[i]);
    wingTimer = 0.0f;
    const ObjSetLibrary* lib = ObjSets();
    // An id of -1 is allowed: SetAttackAnime then goes by name.
    auto find = [&](const char* n) { return lib ? lib->FindAnime(objSetId, n) : -1; };
    atk1Anime = find("ANI_ATK1"), atk2Anime = find("ANI_ATK2"), atk3Anime = find("ANI_ATK3");
    lastPos = Position();
}

// Moves an attack on to its next stage. FollowRail calls it when the leader falls back and also at
// a key that sets none of its three flags. A strike goes to its follow-up, while a pending aim or
// drop counts as begun without RunAttack starting its animation.
void CMonsB0032::ItsLeaderWentBack() {
    if (attackState == kAimRequested)
        attackState = kAiming;
    else if (attackState == kStrikeRequested || attackState == kStriking)
        attackState = kFollowUp;
    else if (attackState == kDropRequested)
        attackState = kDropping;
}

void CMonsB0032::Camera(const Vector4& leader) {
    // Smoothed movement per step, one tenth new. The w component is not a velocity: it carries the
    // camera's lift from one step to the next.
    leaderVelocity = Vector4(0.9f * leaderVelocity.x + 0.1f * (leader.x - lastLeaderPos.x),
                             0.9f * leaderVelocity.y + 0.1f * (leader.y - lastLeaderPos.y),
                             0.9f * leaderVelocity.z + 0.1f * (leader.z - lastLeaderPos.z), leaderVelocity.w);
    lastLeaderPos = leader;
    const Vector4 predicted(leader.x + 5.0f * leaderVelocity.x, leader.y + 5.0f * leaderVelocity.y,
                            leader.z + 5.0f * leaderVelocity.z);
    const float s = leaderVelocity.x * leaderVelocity.x + leaderVelocity.y * leaderVelocity.y +
                    leaderVelocity.z * leaderVelocity.z;
    // The path frame nearest the leader selects the authored view: track 0 gives the camera
    // offset, whose length and angles become the goals, and w of track 1 the height of the look-at
    // point.
    const float k = camPathNode->NearestFrameOnPath(leader, nullptr, nullptr, nullptr);
    const Vector4 d = TrackAtB0032(camDirNode, 0, k), e = TrackAtB0032(camDirNode, 1, k);
    const float flat = std::sqrt(d.x * d.x + d.y * d.y);
    const float goalDistance = std::sqrt(flat * flat + d.z * d.z);
    const float goalPitch = AngleOf(d.z, flat), goalYaw = kPiB0032 - AngleOf(d.x, d.y);
    // Distance 0 marks the first call, which takes the goals at once. The velocity is cleared
    // because it was measured from the zero position set in OnInit.
    if (camDistance == 0.0f) {
        camDistance = goalDistance, camPitch = goalPitch, camYaw = goalYaw;
        leaderVelocity = Vector4();
        camZoom = 0.0f;
    } else {
        camDistance = 0.9f * camDistance + 0.1f * goalDistance;
        camPitch = 0.1f * goalPitch + 0.9f * camPitch;
        // Smooths the wrapped difference, not the angles: from 3.1 toward -3.1 the yaw moves on by
        // about 0.008 across the seam instead of swinging back through 0.
        camYaw = WrapB0032(camYaw + 0.1f * WrapB0032(goalYaw - camYaw));
    }
    cameraTarget = Vector4(leader.x, leader.y, leader.z + e.w);
    Vector4 eye(0.0f, -camDistance, 0.0f);
    // Pitch has to come before yaw, while the offset still lies along the Y axis.
    eye.RotateX(camPitch);
    eye.RotateZ(camYaw);
    eye = cameraTarget.Add(eye);
    const float m = std::sqrt((eye.x - predicted.x) * (eye.x - predicted.x) + (eye.y - predicted.y) * (eye.y - predicted.y) +
                              (eye.z - predicted.z) * (eye.z - predicted.z));
    float lift = leaderVelocity.w;
    // s is a squared speed, so the limit is half a unit per step. Above it, the zoom grows when
    // the predicted leader comes nearer to the eye than the camera distance; a steady gap of 2
    // settles at a zoom of 6.
    if (s > 0.25f) {
        camZoom = camDistance > m ? 0.9f * camZoom + 0.3f * (camDistance - m) : 0.9f * camZoom;
        lift = 0.8f * lift;
    } else {
        // For a slow or standing leader the zoom settles at 7, since 0.9 * 7 + 0.7 = 7. The lift
        // then settles at 1.12 and lowers the look-at point by that much.
        camZoom = 0.9f * camZoom + 0.7f;
        camPitch = 0.9f * camPitch + 0.05236f;
        lift = camZoom * 0.16f * 0.2f + 0.8f * lift;
    }
    leaderVelocity.w = lift;
    cameraTarget.z -= lift;
    float distance = camDistance + camZoom;
    if (camBlend < 30) {
        const float r = static_cast<float>(camBlend) / 30.0f;
        distance = (1.0f - r) * savedDistance + r * distance;
        // The blended values are written back, so the smoothing of the next step goes on from the
        // view just shown and nothing jumps when the blend ends.
        camZoom = distance - camDistance;
        camPitch = (1.0f - r) * savedPitch + r * camPitch;
        camYaw = savedYaw + r * WrapB0032(camYaw - savedYaw);
        cameraTarget = Vector4((1.0f - r) * savedTarget.x + r * cameraTarget.x,
                               (1.0f - r) * savedTarget.y + r * cameraTarget.y,
                               (1.0f - r) * savedTarget.z + r * cameraTarget.z);
        ++camBlend;
    }
    SetBossCamera(distance, 0.7853985f, camPitch, 0.0f, camYaw, 0, 0, 0.0f, 3, &cameraTarget, 2, 1.0f, 1600.0f, 0, 0,
                  0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f);
}

void CMonsB0032::FollowRail(Vector4* out) {
    *out = Position();
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    if (!railNode || !leader) return;
    const Vector4 l = leader->SharedPosition();
    // Only whole frames are compared below, so movement within one frame counts as standing still.
    const float nearest = railNode->NearestFrameOnPath(l, nullptr, nullptr, nullptr);
    const int N = static_cast<int>(nearest), O = static_cast<int>(railFrame);
    if (camPathNode && camDirNode) Camera(l);
    if (TrackB0032(railPosNode, 0)) {
        // While the leader goes back no keys are read and the frame closes nine tenths of the gap:
        // from 40 toward 30 it becomes 31, then 30.1, and the next step takes the forward branch
        // again.
        if (N < O) {
            ItsLeaderWentBack();
            faceLeader = 1;
            railFrame = 0.1f * railFrame + 0.9f * nearest;
        } else {
            const AnimTrack* first = TrackB0032(railPosNode, 3);
            const AnimTrack* second = TrackB0032(railPosNode, 4);
            // From the frame reached last: a key under a leader who stands
            // on it fires on every step (the strike key's timer spaces it).
            for (int f = O; f <= N; ++f) {
                float x = 0, y = 0, z = 0, w = 0;
                if (first && first->HasKeyAtFrame(f)) {
                    EvaluateTrackIntFrame(*first, f, &x, &y, &z, &w, false, false);
                    // One request per key, in the order drop, strike, aim. A later key of the same
                    // walk overwrites an earlier one, so after a long step the last key reached
                    // decides.
                    if (x > 0.1f) {
                        attackState = kDropRequested;
                    } else if (y > 0.1f) {
                        if (bossTimers[1] < 1) {
                            bossTimers[1] = 90;
                            attackState = kStrikeRequested;
                        }
                    } else if (z > 0.1f) {
                        // An aim under way is not requested again, which would set its aim point
                        // back onto the leader.
                        if (attackState != kAimRequested && attackState != kAiming) attackState = kAimRequested;
                    } else {
                        ItsLeaderWentBack();
                    }
                }
                if (second && second->HasKeyAtFrame(f)) {
                    EvaluateTrackIntFrame(*second, f, &x, &y, &z, &w, false, false);
                    faceLeader = x > 1.1f ? 1 : 0;
                }
            }
            railFrame = nearest;
        }
        *out = TrackAtB0032(railPosNode, 0, railFrame);
    }
    // O is still the frame from before this step. Each frame gained restarts the delay, as does
    // any place outside frames 16 to 97, so this extra aim comes only when the leader lingers or
    // retreats in between.
    if (N > O || N < 16 || N > 97) {
        thinkDelay = 150;
    } else if (thinkDelay <= 0 && (attackState == kIdle || attackState == kFollowUp || attackState == kDropping) &&
               !attackFlag) {
        attackState = kAimRequested;
        thinkDelay = 150;
    }
}

void CMonsB0032::Steer(const Vector4& p) {
    const Vector4 me = Position();
    // From rest, a gap of 10 closes by 9 in one step; the tenth of the old velocity softens
    // changes of direction.
    velocity = Vector4(0.9f * (p.x - me.x) + 0.1f * velocity.x, 0.9f * (p.y - me.y) + 0.1f * velocity.y,
                       0.9f * (p.z - me.z) + 0.1f * velocity.z);
    SetPosVec(me.Add(velocity));
    const Vector4 here = Position();
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    const Vector4 l = leader ? leader->SharedPosition() : here;
    Vector4 dir = velocity;
    if (faceLeader == 1) dir = l.Sub(here);
    // Placed last so that aiming overrides facing the leader, which in turn overrides the
    // direction of travel.
    if (attackState == kAiming) dir = aimPoint.Sub(here);
    // Half a turn is added because a character faces down -(sin, cos) of its angle.
    const float goal = AngleOf(dir.x, dir.y) + kPiB0032;
    heading = WrapB0032(heading + WrapB0032(goal - heading) * (attackState == kAiming ? 0.75f : 0.15f));
    // The heading keeps following in the other states, but the body holds its facing through a
    // strike or a drop.
    if (attackState == kIdle || attackState == kAiming) facing = aimFacing = targetFacing = heading;
    if (armRootR && handR && armRootL && handL) {
        const int32_t pv = layers[0].processValue;
        float goalArm;
        if (attackState == kAiming && (pv == 2 || pv == 3)) {
            const Vector4 root = NodePosB0032(armRootR), hand = NodePosB0032(handR);
            auto elevation = [](const Vector4& v) { return AngleOf(v.z, std::sqrt(v.x * v.x + v.y * v.y)); };
            // This is an error, not a target angle: how far the hand's elevation misses the
            // leader's. A fifth of it is added each step, so the arm homes in as the hand's world
            // position follows.
            goalArm = elevation(l.Sub(root)) - elevation(hand.Sub(root));
        } else {
            // Draws the angle back to minus a quarter turn. The matrix below adds a quarter turn,
            // so at rest it applies no rotation.
            goalArm = -armAngle - kPiB0032 / 2.0f;
        }
        armAngle += 0.2f * goalArm;
        if (std::fabs(armAngle) < 0.001f) armAngle = 0.0f;
        MatrixRotationX(armMatrix, armAngle + kPiB0032 / 2.0f);
    }
}

void CMonsB0032::SetAttackAnime(int32_t id, const char* name) {
    if (id >= 0) {
        // An attack animation already playing runs on instead of starting over.
        if (GetAnime(-1) != id) SetAnime(id, -1, 1);
    } else {
        SetAnimeByName(name, -1, 1);
    }
}

Vector4 CMonsB0032::DropPoint(CObj* node) {
    Vector4 at = node ? NodePosB0032(node) : Position();
    // A small scatter (the unit's rand() - 0.5 would throw the point
    // thousands of units away).
    at.x += RandomFloat() - 0.5f;
    at.y += RandomFloat() - 0.5f;
    if (GameMain* gm = ArrangeGameMain()) {
        Vector4 hit;
        // Probes from the scattered point back toward the boss. If map geometry lies between them,
        // the minion comes down on the near face, not behind it.
        const Vector4 toBoss = Position().Sub(at);
        if (gm->HitCheck(at, toBoss, &hit, nullptr, kDropMask, nullptr)) at = hit;
    }
    return at;
}

void CMonsB0032::RunAttack() {
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    const Vector4 l = leader ? leader->SharedPosition() : Position();
    // A reference, so the drop case can change the layer's process value itself.
    int32_t& pv = layers[0].processValue;
    bool idle = false;
    auto var33 = [this](int32_t n) {
        ScrValue v;
        v.SetInt(n);
        SetChrVar(v, 33);
    };
    switch (attackState) {
    case kAimRequested:
        SetAttackAnime(atk2Anime, "ANI_ATK2");
        aimPoint = Vector4(l.x, l.y, l.z + 1.0f);
        attackState = kAiming;
        break;
    case kAiming:
        // The aim point trails the leader by a tenth of the gap per step and freezes at process
        // value 3, which leaves the leader room to dodge.
        if (pv < 3)
            aimPoint = Vector4(0.9f * aimPoint.x + 0.1f * l.x, 0.9f * aimPoint.y + 0.1f * l.y,
                               0.9f * aimPoint.z + 0.1f * (l.z + 1.0f));
        idle = true;
        break;
    case kStrikeRequested:
        SetAttackAnime(atk1Anime, "ANI_ATK1");
        var33(0);
        attackState = kStriking;
        break;
    case kFollowUp:
        SetAnimeByName("ANI_ATK1_C", -1, 1);
        // The follow-up lasts a single step: it starts its animation, sets the variable that the
        // strike cleared and returns to idle.
        var33(1);
        attackState = kIdle;
        break;
    case kDropRequested:
        SetAttackAnime(atk3Anime, "ANI_ATK3");
        attackState = kDropping;
        break;
    case kDropping: {
        CObj* from = pv == 2 ? handR : pv == 4 ? armRootL : nullptr;
        if (from) {
            const Vector4 at = DropPoint(from);
            // Changing the value at once keeps the next step from finding 2 or 4 again and
            // dropping a second minion for the same cue.
            pv = 3;
            TraceBoss("drop %d", ++drops);
            // The minion steps on another worker: it comes after the pass.
            ChangeAfterPass(nullptr, [at] {
                CCharMgr* m = ReviveActor(kMinionType, at, nullptr, 1);
                GameMain* g = ArrangeGameMain();
                if (!m || !g) return;
                const float r = m->collR + 0.1f;
                Vector4 contact, normal;
                if (g->HitTestMap(m->Position(), r, &contact, kDropMask, nullptr, &normal)) {
                    const Vector4 p = m->Position();
                    const float overlap = r - std::sqrt((p.x - contact.x) * (p.x - contact.x) +
                                                        (p.y - contact.y) * (p.y - contact.y) +
                                                        (p.z - contact.z) * (p.z - contact.z));
                    const float push = m->collR + 0.01f - overlap;
                    m->SetPosVec(Vector4(p.x + normal.x * push, p.y + normal.y * push, p.z + normal.z * push));
                }
            });
        } else {
            idle = true;
        }
        break;
    }
    default: idle = true; break;
    }
    const Vector4 me = Position();
    // Squared distance since the last step: 1 is one unit, 0.1 about a third of a unit. Steer has
    // already moved the boss, so this step's movement is included.
    const float step = (me.x - lastPos.x) * (me.x - lastPos.x) + (me.y - lastPos.y) * (me.y - lastPos.y) +
                       (me.z - lastPos.z) * (me.z - lastPos.z);
    lastPos = me;
    // A state that was only just started, or an attack still flagged as running, keeps its
    // animation; otherwise the boss returns to idle and moves by its speed.
    if (!idle || attackFlag) return;
    attackState = kIdle;
    const char* walk = step >= 1.0f ? "ANI_RUN" : step >= 0.1f ? "ANI_WALK" : "ANI_WAIT";
    if (!IsAnimeName(-1, walk)) SetAnimeByName(walk, -1, 1);
}

// Never removed; but a chase whose placement names a defeat event (a boss
// challenge fights it to its fall) would otherwise fly on at 0 HP with the
// challenge never ended: the fall plays and the event runs as any monster's.
int CMonsB0032::OnDefeat(int argument) {
    // An empty label or one starting with a dash means no event, and then nothing of the usual
    // defeat runs.
    if (eventLabel[0] && eventLabel[0] != '-') {
        ReleaseAtDefeatFade();
        CCharMgr::OnDefeat(argument);
    }
    return 0;
}

int CMonsB0032::Update(int argument, int phase, int fieldObject) {
    // A fallen chase stays where it fell.
    if (initDone && hp >= 1.0f) {
        // Held for the whole chase step and released at the end of this block, before the base
        // update.
        ArrangePassLock lock(*this);
        Vector4 p;
        FollowRail(&p);
        // Steer runs before RunAttack, so a new aim request turns the body only from the next
        // step, when its aim point is set.
        Steer(p);
        RunAttack();
        wingTimer += timeStep;
        while (wingTimer >= 8.0f) {
            if (GameMain* gm = ArrangeGameMain())
                for (CObj* w : wingNodes)
                    if (w) gm->SpawnEffect(2003380, NodePosB0032(w), Vector4(), w, this, nullptr, 0);
            // Subtracting instead of clearing keeps the remainder: at 9.5 the wings emit once and
            // 1.5 carries over, so the rate does not depend on the step length.
            wingTimer -= 8.0f;
        }
    }
    return CMonster::Update(argument, phase, fieldObject);
}
