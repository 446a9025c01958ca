#pragma once
// Gauge orbs: the SP and EX orbs that fly to their gauges.

// Removes the finished orb sprites and voids their own deferred entries
// (called with the deferred releases at the end of each frame).
void PurgeGaugeOrbs();
