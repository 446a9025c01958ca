#pragma once
// The ordinary enemy classes: generic scripted monsters with a species'
// own additions through the runtime's hooks (custom conditions, the wait
// hook, the monster's init and act steps, the update and defeat steps).
//
// Names of the character record these classes use: the local clock is
// globalTimer, the fade alpha, the death clock defeatTimer, the alert state
// aiState, the temporary movement mode moveOrder with its duration aiTimer,
// the look mode aimMode with aimTimer, the destination moveGoal; the first
// three down motions are the defeat motions aniDead, aniDead2, aniDeadWeak.
#include <functional>

#include "actor/monster/bosscomp.h"
#include "actor/monster/monssai.h"

// Action patterns: init first, init gate, init and think.
class CMonsInitFirst : public CMonsSAI {
public:
    int Action() override;
};
class CMonsInitGate : public CMonsSAI {
public:
    int Action() override;
};
class CMonsInitThink : public CMonsSAI {
public:
    int Action() override;
};

// Summons its minions in up to four waves as it loses HP.
class CMonsE0114 : public CMonsInitFirst {
public:
    static constexpr int32_t kMinionType = 0x10000F;
    int CustomAICond1() override;
    int AIWaitHook1() override;
    void OnInit() override { waves = 0; }
    // The waves its HP allows: ceil((1 - HP / max) x 3 + 0.05).
    int32_t AllowedWaves() const;
    int32_t hookFrame = 0, hookAnime = 0, nearMinions = 0, waves = 0, waveAtStart = 0;
};

// Alerts wandering kin nearby; the condition itself answers false.
class CMonsE0103 : public CMonsSAI {
public:
    int CustomAICond1() override;
};
class CMonsE5100 : public CMonsE0103 {};

// Blows itself up near its target: no rewards.
class CMonsE0205 : public CMonsInitGate {
public:
    int OnDefeat(int argument) override;
    int AIWaitHook1() override;
    void OnInit() override;
    void SelfDestruct();
};

// Burns a fuse while it chases, then blows up as E0205.
class CMonsE0303 : public CMonsE0205 {
public:
    int OnDefeat(int argument) override;
    int AIWaitHook1() override;
    void OnInit() override;
    float fuseEnd = -1.0f, nextFlash = 0.0f;
};

// Splits into two smaller monsters when it dies (once).
class CMonsE5202 : public CMonsInitGate {
public:
    int OnDefeat(int argument) override;
    void OnInit() override;
    int32_t splitDone = 0;
    int32_t splitType = 0x10004E;
};
class CMonsE5250 : public CMonsE5202 {
public:
    void OnInit() override;
};

// A periodic effect at a model node.
class CMonsPeriodicEffect : public CMonsInitThink {
public:
    CMonsPeriodicEffect(const char* node, int32_t effect) : nodeName_(node), effectId_(effect) {}
    void OnInit() override;
    int Act() override;
    const Matrix4* effectNode = nullptr;
    float nextEffect = 0.0f;

private:
    const char* nodeName_;
    int32_t effectId_;
    bool warned_ = false;
};
class CMonsE0950 : public CMonsPeriodicEffect {
public:
    CMonsE0950() : CMonsPeriodicEffect("@Bone_head", 1095010) {}
};
class CMonsE0960 : public CMonsPeriodicEffect {
public:
    CMonsE0960() : CMonsPeriodicEffect("@Null_center", 1096000) {}
};

// Does not strike a target that is reeling.
class CMonsE0403 : public CMonsSAI {
public:
    int CustomAICond1() override;
};

// A warp is heard.
class CMonsE5302 : public CMonsInitThink {
public:
    void OnInit() override { lastMoveMode = moveOrder; }
    int Act() override;
    int32_t lastMoveMode = 0;
};

// Stays dead: never reaches its resurrection.
class CMonsB051 : public CMonsSAI {
public:
    int OnDefeat(int argument) override;
};

// At most a few of the family strike the leader at once.
class CMonsB099Base : public CMonsSAI {
public:
    int CustomAICond1() override;
};
class CMonsB099 : public CMonsB099Base {};
class CMonsE7007 : public CMonsB099Base {};

// Revives a defeated monster of the type at the point on the main thread
// (at once outside the actor pass, else after it), then calls then with it
// (null when none could be revived).
void ReviveMinion(int32_t type, const Vector4& at, int32_t flag, std::function<void(CCharMgr*)> then);

// Merges a group of its kind into a bigger monster: it claims a defeated
// one of the bigger type and up to four of its kind nearby, gathers them
// and revives the bigger one where they meet.
class CMonsE5650 : public CMonsInitThink {
public:
    static constexpr int32_t kMergedType = 0x100066;
    static constexpr int kMembers = 4;
    int CustomAICond1() override;
    int CustomAICond2() override { return claimOwner.load() != nullptr; }
    int AIWaitHook1() override;
    void OnInit() override;
    int Act() override;
    // Gives back every claim this monster holds.
    void ReleaseGroup();

    CMonster* members[kMembers] = {};
    CMonster* fuseTarget = nullptr;
    int32_t groupState = 0;
    std::atomic<int32_t> grouped{0};
    Vector4 gatherPoint{-100000.0f, 0.0f, 0.0f};

private:
    bool FindGatherPoint();
    int LiveMembers() const;
};

// Summons its kind while it performs its first special motion.
class CMonsE0601 : public CMonsInitThink {
public:
    static constexpr int32_t kMinionType = 0x10002E;
    void OnInit() override;
    int Act() override;
    int32_t uni1Anime = -1, summoned = 0;
    float nextSummon = -1.0f;
};

// Goes back to the last point it marked (while its state bit is set).
class CMonsE0152 : public CMonsInitThink {
public:
    void OnInit() override;
    int Act() override;
    int CustomAICond1() override;
    int AIWaitHook1() override;
    Vector4 savedPoint{-100000.0f, 0.0f, 0.0f};
    float returnTime = 0.0f;
};

// Turns its upper body toward the target while its second attack plays.
class CMonsE0209 : public CMonsInitThink {
public:
    int Update(int argument, int phase, int fieldObject) override;
    int OnDefeat(int argument) override;
    void OnInit() override;
    int Act() override { return 1; }
    BoneTurner turner;
    int32_t atk2Anime = -1;
};
