/*
 * Owns the seven global arrays that hold the field's small effect records, and gives each an add
 * and a remove entry. InitFieldEffectLists has to run before records are added, and
 * ReleaseFieldEffectLists ends their use. Adding goes through one helper that zeroes the record.
 */
#include "effect/fieldlists.h"

#include <cstring>

PtrArray<CTargetSight> g_targetSights;
PtrArray<CRipple> g_ripples;
PtrArray<HudNotice> g_hudNotices;
PtrArray<CPSystem> g_weatherParticles;
PtrArray<OrbSprite> g_gaugeOrbs;
PtrArray<CEfxCont> g_efxConts;
PtrArray<CPSECont> g_seConts;

namespace {

// The record types are only declared here, not defined, so the caller must pass the full sizeof.
// Callers rely on the zeroing: SetTargetSight, for one, knows a new record by its empty name. A
// null from Add is passed on.
template <class T>
T* AddCleared(PtrArray<T>& list, uint32_t size) {
    T* record = list.Add(size);
    if (record) std::memset(static_cast<void*>(record), 0, size);
    return record;
}

}  // namespace

void InitFieldEffectLists() {
    // DrawTargetSights has room for this many quads.
    g_targetSights.Init(32, "CTargetSight", 1);
    g_ripples.Init(64, "CRipple", 1);
    g_hudNotices.Init(128, "CPSprite", 1);
    g_weatherParticles.Init(512, "CPSystem", 1);
    // kOrbSprites in effect/gaugeorb.cpp repeats this capacity; the spawn limits and the draw
    // buffer depend on it.
    g_gaugeOrbs.Init(128, "CPSprite", 1);
    g_efxConts.Init(8, "CEfxCont", 1);
    g_seConts.Init(16, "CPSECont", 1);
}

void ReleaseFieldEffectLists() {
    g_targetSights.Release();
    g_ripples.Release();
    g_hudNotices.Release();
    g_weatherParticles.Release();
    g_gaugeOrbs.Release();
    g_efxConts.Release();
    g_seConts.Release();
}

CTargetSight* AddTargetSightRecord(uint32_t size) { return AddCleared(g_targetSights, size); }
int RemoveTargetSightRecord(CTargetSight* record) { return g_targetSights.Remove(record); }
CRipple* AddRippleRecord(uint32_t size) { return AddCleared(g_ripples, size); }
int RemoveRippleRecord(CRipple* record) { return g_ripples.Remove(record); }
HudNotice* AddHudNoticeRecord(uint32_t size) { return AddCleared(g_hudNotices, size); }
int RemoveHudNoticeRecord(HudNotice* record) { return g_hudNotices.Remove(record); }
CPSystem* AddWeatherParticleRecord(uint32_t size) { return AddCleared(g_weatherParticles, size); }
int RemoveWeatherParticleRecord(CPSystem* record) { return g_weatherParticles.Remove(record); }
OrbSprite* AddGaugeOrbRecord(uint32_t size) { return AddCleared(g_gaugeOrbs, size); }
int RemoveGaugeOrbRecord(OrbSprite* record) { return g_gaugeOrbs.Remove(record); }
CEfxCont* AddEfxContRecord(uint32_t size) { return AddCleared(g_efxConts, size); }
int RemoveEfxContRecord(CEfxCont* record) { return g_efxConts.Remove(record); }
CPSECont* AddSEContRecord(uint32_t size) { return AddCleared(g_seConts, size); }
int RemoveSEContRecord(CPSECont* record) { return g_seConts.Remove(record); }
