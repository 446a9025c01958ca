#pragma once
// The chase boss on the rail: it keeps level with the leader's progress
// along a rail of the map, a camera on a second path frames the chase, and
// key tracks on a map node cue its aimed shot, its strike pair and the drop
// of its minions. It is no current boss; its own defeat handling removes
// nothing, but a placement that gives it a defeat event (a boss challenge)
// sees it fall: it stops on the rail and the event runs once.
//
// The rail node's position path is track 0 of its key matrix; of the rail
// position node, track 0 is the position and tracks 3 and 4 are the two
// command tracks; of the camera direction node, tracks 0 and 1 are the two
// tracks the camera reads.
#include "actor/monster/bossbase.h"

struct CObj;

class CMonsB0032 : public CBossSAI {
public:
    static constexpr int32_t kMinionType = 0x1000A0;
    enum AttackState { kIdle, kAimRequested, kAiming, kStrikeRequested, kStriking, kFollowUp, kDropRequested, kDropping };

    int Update(int argument, int phase, int fieldObject) override;
    int OnDefeat(int argument) override;
    void OnInit() override;

    void FollowRail(Vector4* out);
    void Steer(const Vector4& p);
    void RunAttack();
    // The drop point of a hand: the node moved by a small random offset,
    // pulled back to the map along the line toward the boss.
    Vector4 DropPoint(CObj* node);

    Matrix4 armMatrix;
    Vector4 velocity, cameraTarget, lastLeaderPos, leaderVelocity, aimPoint;
    float heading = 0.0f;
    float camDistance = 0.0f, camZoom = 0.0f, camPitch = 0.0f, camYaw = 0.0f;
    CObj* railNode = nullptr;
    CObj* railPosNode = nullptr;
    CObj* camPathNode = nullptr;
    CObj* camDirNode = nullptr;
    CObj* armRootR = nullptr;
    CObj* handR = nullptr;
    CObj* armRootL = nullptr;
    CObj* handL = nullptr;
    float armAngle = 0.0f;
    CObj* wingNodes[6] = {};
    float wingTimer = 0.0f;
    int32_t attackState = kIdle;
    int32_t faceLeader = 0;
    float railFrame = -1.0f;
    int32_t camBlend = 0;
    float savedDistance = 0.0f, savedPitch = 0.0f, savedYaw = 0.0f;
    Vector4 savedTarget;
    int32_t atk1Anime = -1, atk2Anime = -1, atk3Anime = -1;

private:
    void Camera(const Vector4& leader);
    void SetAttackAnime(int32_t id, const char* name);
    void ItsLeaderWentBack();
    Vector4 lastPos;
    // Minions dropped, counted for the trace.
    int32_t drops = 0;
};
