#pragma once
// The field's services over the live placed objects: coin and pickup drops,
// reviving, home resets and the target searches. The searches and the drop
// requests run on the pass workers too: they read the arrange pool without a
// lock (the passes neither add nor remove objects) and test hit entries under
// the hit-list read lock, one candidate at a time.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;
class CArrangeBase;

namespace registry {

// Coin denominations (item codes 660 + index) and the ratio of each to the
// next smaller one.
constexpr int kCoinCount = 8;
constexpr int kCoinValues[kCoinCount] = {1, 5, 10, 50, 100, 500, 1000, 5000};

// Pieces per denomination (smallest first) for an amount split into at most
// about limit pieces: greedy, then large pieces broken up while the limit
// allows. values holds count denominations, smallest first.
void SplitAmount(int amount, int limit, const int* values, int count, int* pieces);

// A parked object stands out of the field.
inline bool IsParked(const Vector4& p) { return p.x < -50000.0f; }
// Every hit entry on, target and not excluded, and the hit-enabled byte set
// (read under the hit-list read lock); withNodeFlag also wants each entry's
// node to carry 0x100.
bool IsHitReady(const CCharMgr* c, bool withNodeFlag);

// The nearest-target rule of the tracked table, over any list of actors
// (null entries skipped); ties keep the earlier entry.
CCharMgr* NearestInList(CCharMgr* const* actors, int count, CCharMgr* self, float range, uint32_t kindMask);

// The cone search from a point and a facing yaw; self (may be null) is
// skipped together with held candidates, and then the node flag is wanted.
// Dropped items (0x10000) are found too; the field's operations answer
// characters only.
CArrangeBase* FindInCone(const Vector4& origin, float yaw, CCharMgr* self, float range, float narrow, float wide,
                         uint32_t kindMask, int startIndex, int step);

// The score of a candidate at squared distance d and cosine c off the facing.
float ConeScore(float d, float c, float narrow, float wide);

}  // namespace registry

// Revives the first actor (the given one, or a monster) of the type code that
// is the given one, dead and faded, or parked; null when none qualifies.
CCharMgr* ReviveActor(int typeCode, const Vector4& position, CCharMgr* actor, int resetCombat);

// The tracked-actor table of the lock-on, in table order.
namespace TrackedActors {
int Count();
CCharMgr* At(int i);
}  // namespace TrackedActors

// Map markers of either kind among the 600 marker records (read under
// "rwlockMapMarker").
namespace AutoMap {
int CountMarkersOfKinds(int kindA, int kindB);
}
