#pragma once
// The tracked actors: the monsters near the party with the state of their
// enemy HP gauges (shown ratio, timers, slide and rows), which are also the
// candidates of the lock-on's target search; and the touches on field
// objects and on the field's fixed touch buttons.
// Threads: main thread only (field step, touch dispatcher, HUD); hit entries
// are read under the shared side of the hit-list lock.
#include <cstdint>

class CArrangeBase;
class CCharMgr;
class CGame;
class GameMain;

struct TrackedEntry {
    CCharMgr* actor = nullptr;  // null once the actor is deleted
    int32_t state = -1;         // -1 free, 1 in use
    float shown = 0.0f;         // HP fraction the gauge shows
    float last = 0.0f;          // real fraction at the last update
    int32_t displayTimer = 0;   // steps the gauge stays fully shown
    int32_t away = 0;           // 0 present; counts up while the gauge leaves
    int32_t slide = 0;          // -54 fully slid in
    int32_t rowOffset = 0;      // row animation, decays 4 per step towards 0
    int32_t row = 0;
    int32_t boss = 0;
    float distance = 0.0f;      // smallest squared distance to the party
};

struct TrackedActorTable {
    static constexpr int kEntries = 32;
    static constexpr int kHighlightSteps = 300;
    static constexpr int kDisplaySteps = 120;
    static constexpr int kSlideIn = -54;
    static constexpr int kRowShift = -17;

    TrackedEntry entries[kEntries];
    int32_t highlight = -1;  // entry index, -1 none
    int32_t highlightTimer = 0;

    void Reset() { *this = TrackedActorTable{}; }
    void Forget(const CCharMgr* actor);
    // The in-use entry one row below the given one (row 0 for null); null at the end.
    TrackedEntry* NextEntry(const TrackedEntry* entry);
    // The n-th entry (table order) that refers to the actor or, for a part, to its owner.
    TrackedEntry* FindNth(const CCharMgr* actor, int n, int mainPartsOnly);
    void Highlight(const CCharMgr* actor, const CCharMgr* boss);
    // Index of the entry used, or -1.
    int Add(CCharMgr* actor, float distanceSq, const CCharMgr* boss);
    // scan 1 on normal steps (every 7th actor is looked at), 0 on steps without actor updates.
    void Update(GameMain& gm, int scan);

private:
    void Free(int index);
};

namespace TrackedActors {
// The HP fraction a gauge shows: of the owner for a main part, else of the actor.
float HpFraction(CCharMgr* actor);
// The running field's table (calls outside the field do nothing).
void Reset();
TrackedEntry* NextEntry(const TrackedEntry* entry);
TrackedEntry* FindNth(const CCharMgr* actor, int n, int mainPartsOnly);
int Add(CCharMgr* actor, float distanceSq);
// Count, At, Forget, Highlight and Update are declared with their callers
// (field/registry.h, field/fieldseams.h, field/frameservices.h).
}  // namespace TrackedActors

// Zoom lever value of the zoom slider at logical x (twice the drag x).
float ZoomSliderValue(float x);
// The object that placed touch region 2000..2499, or null.
CArrangeBase* TouchRegionObject(int regionId);
