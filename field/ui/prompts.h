#pragma once
// The action prompts: ten slots that objects register into every step while
// the leader is in reach (press-action volumes, locked chests, boss parts
// that can be finished off). Registrations come from the pass workers while
// the main thread selects and runs the action: one lock guards the table.
#include <cstdint>
#include <mutex>

#include "core/mathlib.h"

class CArrangeBase;
class CCharMgr;
struct CObj;

struct PromptRecord {
    char label[32];  // the target sight's name ("PA_%s", "PA_EvAtk")
    char name[32];   // the object's display name
    char text[64];   // custom prompts only
    CObj* node;      // when set, the position is its world translation
    Vector4 position;
    int32_t filter;  // -1 any leader, else a character number
    int32_t kind;    // 0 press-action, 1 unlock, 2 and up custom (type + 2; 3 the event attack)
    float radius;    // custom: selectable only closer than this when above 0.1
    CCharMgr* key;   // the actor it is offered to
    CArrangeBase* owner;
};

struct PromptTable {
    static constexpr int kSlots = 10;
    static constexpr int kNewLife = 6, kRefreshLife = 5;

    int32_t life[kSlots] = {};  // below 1: free
    PromptRecord records[kSlots] = {};
    std::mutex lock;
    int32_t touchConfirmed = 0;
    int32_t actionWait = 0;
    int32_t actionStep = 0;  // the leader's: 100 when an action starts, 50 at its effect point
    float leaderBlockTime = 0.0f;  // while positive no prompt is chosen
    void* effect = nullptr;        // character 5's effect of the running action
    CArrangeBase* lastTarget = nullptr;  // the target owner of the previous frame
    const char* targetText = nullptr;    // the event attack's text

    // Registers or refreshes (same owner and key); the new prompt takes the
    // highest free slot. 1 when held, 0 dropped (every slot in use).
    int Register(const PromptRecord& r, bool custom);
    void Clear();
    // Listed prompts (life above 0).
    int Listed();
};
