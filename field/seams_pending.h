#pragma once
// Stand-ins for operations of later field Parts that the field interface
// calls; each has the least body (see PENDING.md).

namespace WeatherOverlay {
// One logic step of the weather overlay with the field time scale.
void Update(float timeScale);
}  // namespace WeatherOverlay
