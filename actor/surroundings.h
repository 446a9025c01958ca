#pragma once
// The surroundings' share of the step that must wait for the update pass:
// lightning striking the party and the ripples and bubbles the members made.

// Main thread, after the update pass (no worker is stepping a character).
void ApplyQueuedSurroundings();
// Forgets what was queued (a map change, a test's set-up).
void ClearQueuedSurroundings();
