#pragma once
// Spawn groups: pools of identical monsters the field keeps parked and
// places near the leader by the hour of the clock, a cap on living members,
// chances per mille and respawn delays. The arrangement loader fills them
// from its "[RANDOM_SET]" and "[RANDOM_POP]" lines; the field step runs
// Update once per logic step, on the main thread.
#include <cstdint>

class CCharMgr;
class GameMain;

// One "[RANDOM_POP]" line: its members and their bookkeeping.
struct SRandPop {
    CCharMgr** members = nullptr;    // "RPlplpchr"; a member the pool could not make stays null
    int32_t* awayCounters = nullptr;  // "RPlpclct"
    int32_t* respawnMarks = nullptr;  // "RPlprstm": 0 free, -1 placed, > 0 steps until free
    int32_t memberCount = 0;
    int32_t alive = 0;
    CCharMgr* candidate = nullptr;
    int32_t candidateIndex = 0;
    int32_t category = 0;  // <= 0 any floor, 11 under water, else the "@FA_" tag to stand on
    int32_t spare = 0;
    int32_t respawnDelay = 0;
    int32_t groupMax[4] = {};
    int32_t chance[4] = {};  // per mille
};

// Hour slots of the clock: 0 for 4..8, 1 for 8..16, 2 for 16..20, 3 the night.
int PopHourSlot(float hour);

struct PopGroups {
    static constexpr int32_t kDefaultMaxAlive = 4, kDefaultBudget = 8, kDefaultCooldown = 1800;
    static constexpr int32_t kStartCooldown = 60;
    static constexpr int32_t kMaxMembers = 512;
    static constexpr int32_t kAwayLimit = 150;
    static constexpr int32_t kEvaluationPeriod = 30;

    explicit PopGroups(GameMain* ownerField = nullptr) : owner(ownerField) { ResetParams(); }
    ~PopGroups() { FreeGroups(); }
    PopGroups(const PopGroups&) = delete;
    PopGroups& operator=(const PopGroups&) = delete;

    // The "[RANDOM_SET]" values: slot k takes (max alive, budget, cooldown)
    // from values 3k, 3k + 1, 3k + 2.
    void SetMapParams(const int32_t values[12]);
    // What a map change restores: 4 alive, a budget of 8, 1,800-step
    // cooldowns, and a 60-step cooldown running.
    void ResetParams();
    // n zeroed records; 0 when n < 1 or the heap is out.
    int AllocGroups(int n);
    // Fills the first unused record from a "[RANDOM_POP]" line (values F3..F13)
    // and makes its members; 0 when every record is in use.
    int CreateGroup(const char* className, const char* flagLetters, const char* motionSet, const int32_t values[11],
                    int byClass);
    // Frees the records and their arrays; the member actors stay (the
    // arrangement unload deletes them).
    void FreeGroups();
    void Update();

    GameMain* owner = nullptr;
    int32_t maxAlive[4] = {};
    int32_t respawnBudget[4] = {};
    int32_t cooldown[4] = {};
    SRandPop* groups = nullptr;
    int32_t count = 0;
    int32_t frameCounter = 0;
    int32_t respawnCounter = 0;
    int32_t cooldownTimer = 0;
};
