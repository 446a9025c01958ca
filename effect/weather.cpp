#include "effect/weather.h"

#include "gfx/kernel.h"
#include "image/texmgr.h"

int32_t g_weatherTextures[3] = {-1, -1, -1};

void LoadWeatherTextures() {
    static const char* const kNames[3] = {"system/sy_rain.itp", "system/sy_snow.itp", "system/sy_spore.itp"};
    for (int i = 0; i < 3; ++i)
        g_weatherTextures[i] = TexMgr().LoadTexture(g_kernel ? g_kernel->MakeRootPath(kNames[i]) : kNames[i]);
}
