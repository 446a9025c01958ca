#include "field/seams_pending.h"

// No overlay is shown yet: nothing to step.
void WeatherOverlay::Update(float) {}
