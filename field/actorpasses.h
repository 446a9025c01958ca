#pragma once
// The field's per-step passes over the placed objects, in their least form:
// the displacement pass, the update pass and the pre-calculation pass (with
// head look and touch region), each cut into up to six lists that the
// "ArgCalcULT" workers run in parallel. An object and everything attached to
// it (ownerChar chains) share a list, owners first, so an attached object
// reads its owner's finished matrices. Parked objects are skipped.
#include <cstdint>
#include <vector>

class CArrangeBase;
class GameMain;

struct ActorPassEntry {
    CArrangeBase* object;
    int32_t poolIndex;
};

struct ActorPassJob {
    GameMain* gameMain;
    int32_t list;
    int32_t word;  // the update pass argument
};

struct ActorPassLists {
    static constexpr int kLists = 6;
    std::vector<ActorPassEntry> lists[kLists];
    ActorPassJob jobs[kLists];
    int32_t listCount = 0;
};

// Creates the "ArgCalcULT" pool of the field with 1 or 3 workers (1,024
// jobs); 0, or -1 when it could not be made. One worker runs the lists in
// order (number-exact runs).
int StartActorPasses(GameMain& gameMain, int workers);
// One logic step of the passes, in order; the pool is started with three
// workers when it is not running.
int StepFieldActors(GameMain& gameMain, int32_t passWord);
