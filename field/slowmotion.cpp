/*
 * Keeps timed slow-down requests in one fixed array and folds those still running into a single
 * factor; each function takes the same lock before touching the array, so no request is seen half
 * written.
 */
#include "field/slowmotion.h"

#include <mutex>

namespace {
// Requests arrive from the pass workers while the main thread steps them.
std::mutex g_slotLock;
SlowMotionSlot g_slots[kSlowMotionSlotCount];
}  // namespace

void ClearSlowMotion() {
    std::lock_guard<std::mutex> hold(g_slotLock);
    for (auto& s : g_slots) s = {};
}

int AddSlowMotion(float factor, int steps) {
    std::lock_guard<std::mutex> hold(g_slotLock);
    for (int i = 0; i < kSlowMotionSlotCount; ++i) {
        if (g_slots[i].stepsLeft < 1) {
            g_slots[i] = {steps, factor};
            return i;
        }
    }
    int best = -1;
    for (int i = 0; i < kSlowMotionSlotCount; ++i) {
        // Only a request that ends sooner may be replaced. With 5, 3, 9, 3 and 7 steps left, a
        // request for 4 takes index 1, while one for 3 is dropped.
        if (g_slots[i].stepsLeft >= steps) continue;
        if (best < 0 || g_slots[i].stepsLeft < g_slots[best].stepsLeft) best = i;
    }
    if (best >= 0) g_slots[best] = {steps, factor};
    return best;
}

float GetSlowMotionScale() {
    std::lock_guard<std::mutex> hold(g_slotLock);
    // Starting at 1 means a factor of 1 or more has no effect.
    float r = 1.0f;
    for (const auto& s : g_slots)
        if (s.stepsLeft > 0 && s.factor < r) r = s.factor;
    return r;
}

void StepSlowMotionSlots() {
    std::lock_guard<std::mutex> hold(g_slotLock);
    for (auto& s : g_slots)
        if (s.stepsLeft > 0) --s.stepsLeft;
}

SlowMotionSlot GetSlowMotionSlot(int slot) {
    if (slot < 0 || slot >= kSlowMotionSlotCount) return {};
    std::lock_guard<std::mutex> hold(g_slotLock);
    return g_slots[slot];
}
