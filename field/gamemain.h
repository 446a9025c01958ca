#pragma once
// The field-mode object, as far as the engine core uses it: the two thread
// pools of the per-step actor passes and the three pass submitters that the
// master jobs call. The field mode fills in the rest.
#include <cstdint>

#include "libmisc/libcpu.h"

class GameMain {
public:
    // Split the live actors into lists and submit each to "ArgCalcULT" as
    // "ArgBaseVecCalc", "ArgBaseCalc" and "ArgBasePreCalc" jobs.
    int SubmitArgBaseVecCalc();
    int SubmitArgBaseCalc(int32_t word, int32_t zero);
    int SubmitArgBasePreCalc();

    CUserLevelThread masterUlt;   // "MasterULT": 64 jobs, 1 worker
    CUserLevelThread argCalcUlt;  // "ArgCalcULT": 1,024 jobs, 3 workers
};

// Argument record of a master job, taken from the field mode's frame pool.
struct MasterJobRecord {
    GameMain* gameMain;
    int32_t word;
    int32_t zero;
};

// The master jobs submitted to "MasterULT" ("MArgBaseVecCalc", "MArgBaseCalc",
// "MArgBasePreCalc"): each fans its pass out on "ArgCalcULT" and waits for it,
// so the three passes run in order on the master worker.
int32_t MasterJobArgBaseVecCalc(void* record);
int32_t MasterJobArgBaseCalc(void* record);
int32_t MasterJobArgBasePreCalc(void* record);
