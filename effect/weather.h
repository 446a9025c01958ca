#pragma once
// Weather particles (rain, snow, spores): the pictures of the three kinds.
#include <cstdint>

// "system/sy_rain.itp", "system/sy_snow.itp", "system/sy_spore.itp" for
// kinds 1 to 3 (index kind - 1); -1 when the file is missing, and then that
// kind is not drawn.
extern int32_t g_weatherTextures[3];

// Loads the three pictures below the data root, once at start-up.
void LoadWeatherTextures();
