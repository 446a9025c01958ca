#pragma once
// The field's per-step work on its small effect lists: the updates, draws and
// clears the field frame calls, the weather particles and the target sights.
// The lists themselves are in effect/fieldlists.h. Nothing adds orbs,
// notices, continues, popups, weather particles or sights yet, so the steps
// and draws have nothing to do; the clears empty their lists for real.
#include <cstdint>

#include "core/mathlib.h"

struct CTargetSight;

void UpdateGaugeOrbs();
void UpdateEffectContinues();
void UpdateSEContinues();
void UpdateNotices();
void UpdateDamagePopups();
void UpdateWeather();
// Drops the weather particles that have ended.
void PurgeWeatherParticles();
// Builds the vertex lists the weather draw reads.
void BuildWeatherVertices();

void DrawGaugeOrbs();
void DrawNotices();
void DrawDamagePopups();
void DrawWeatherParticles();

// Frees every record of the list; deferred removals still queued for one
// find nothing and do nothing.
void ClearGaugeOrbs();
void ClearEffectContinues();
void ClearSEContinues();
void ClearNotices();

// Stops the weather particles over that many frames, at once for 0.
void StopWeather(int frames);

// Finds or creates the named sight in the 32-entry list and refreshes it;
// null when none could be made.
CTargetSight* SetTargetSight(const char* name, const Vector4& position, float size);
// Fades and deletes the sights that were not refreshed since the last call.
void FadeTargetSights();
// kind 0: the sights flat on the ground; -1: all.
void DrawTargetSights(int kind);
