#include "effect/fieldeffects.h"

#include "effect/fieldlists.h"

namespace {

template <typename T>
void EmptyList(PtrArray<T>& list) {
    while (list.Count() > 0) list.RemoveAt(list.Count() - 1);
}

}  // namespace

void UpdateGaugeOrbs() {}
void UpdateEffectContinues() {}
void UpdateSEContinues() {}
void UpdateNotices() {}
void UpdateDamagePopups() {}
void UpdateWeather() {}
void PurgeWeatherParticles() {}
void BuildWeatherVertices() {}

void DrawGaugeOrbs() {}
void DrawNotices() {}
void DrawDamagePopups() {}
void DrawWeatherParticles() {}

void ClearGaugeOrbs() { EmptyList(g_gaugeOrbs); }
void ClearEffectContinues() { EmptyList(g_efxConts); }
void ClearSEContinues() { EmptyList(g_seConts); }
void ClearNotices() { EmptyList(g_hudNotices); }

void StopWeather(int frames) {
    if (frames <= 0) EmptyList(g_weatherParticles);
}

CTargetSight* SetTargetSight(const char*, const Vector4&, float) { return nullptr; }
void FadeTargetSights() {}
void DrawTargetSights(int) {}
