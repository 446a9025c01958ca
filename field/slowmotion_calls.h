#pragma once
// What the field timers call of the slow-motion slots until their own header
// is in: the per-step countdown of the slots and the factor in force.
void StepSlowMotionSlots();
float GetSlowMotionScale();
