#pragma once
// Program-wide slow motion: five slots, each asking for a slow-down factor
// for a number of logic steps. The strongest request in force wins. Any
// thread may add a request (hit resolution runs on the pass workers); the
// field timers step the slots once per logic step on the main thread.

inline constexpr int kSlowMotionSlotCount = 5;

// Every slot's steps and factor become 0.
void ClearSlowMotion();
// Takes the first free slot (steps left below 1), else the busy slot with the
// fewest steps left among those with fewer than `steps` (lower index on a
// tie); returns the slot index, or -1 when the request is dropped.
int AddSlowMotion(float factor, int steps);
// The smallest factor below 1 of the slots with steps left, else 1.
float GetSlowMotionScale();
// Subtracts 1 from every slot with steps left above 0: the field timers call
// it once per logic step, before reading GetSlowMotionScale.
void StepSlowMotionSlots();

struct SlowMotionSlot {
    int stepsLeft = 0;  // 0 or below: free
    float factor = 0.0f;
};
// A copy of one slot (0..4); a slot out of range reads as free.
SlowMotionSlot GetSlowMotionSlot(int slot);
