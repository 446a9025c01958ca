#include "effect/gaugeorb.h"

// No orb is ever made yet: nothing to remove.
void PurgeGaugeOrbs() {}
