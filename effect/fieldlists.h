#pragma once
// The field's lists of small effects: seven owned-pointer arrays whose
// records come from the back of the heap. The game object creates them once
// at set-up and releases them with itself; each list's own clear operation
// empties it. Records that other code may still name are removed through
// deferred tasks of the list's kind, carried out by the field's task handler.
#include <cstdint>

#include "libmisc/libcpu.h"

struct CTargetSight;
struct CRipple;
struct HudNotice;
struct CPSystem;
struct OrbSprite;
struct CEfxCont;
struct CPSECont;

// Deferred-task kinds that remove a record of one list.
enum : int32_t {
    kAtodeTargetSight = 22,
    kAtodeRipple = 23,
    kAtodeGaugeOrb = 26,
    kAtodeHudNotice = 30,
    kAtodeEfxCont = 43,
    kAtodeSECont = 44,
};

extern PtrArray<CTargetSight> g_targetSights;  // "CTargetSight", 32
extern PtrArray<CRipple> g_ripples;            // "CRipple", 64
extern PtrArray<HudNotice> g_hudNotices;       // "CPSprite", 128
extern PtrArray<CPSystem> g_weatherParticles;  // "CPSystem", 512
extern PtrArray<OrbSprite> g_gaugeOrbs;        // "CPSprite" (a second list), 128
extern PtrArray<CEfxCont> g_efxConts;          // "CEfxCont", 8
extern PtrArray<CPSECont> g_seConts;           // "CPSECont", 16

// Creates the seven lists (tags and capacities above, records from the back
// of the heap). A second call raises the list's "OKASHI" alert and starts it
// empty again.
void InitFieldEffectLists();
// Frees every record and the item arrays.
void ReleaseFieldEffectLists();

// The global add and remove entries of each list. Add returns a zeroed
// record of size bytes, or null when the list is full (alert
// "yabeeeeeeeeee") or the heap has no room. Remove takes a record out by
// pointer: 1 when found.
CTargetSight* AddTargetSightRecord(uint32_t size);
int RemoveTargetSightRecord(CTargetSight* record);
CRipple* AddRippleRecord(uint32_t size);
int RemoveRippleRecord(CRipple* record);
HudNotice* AddHudNoticeRecord(uint32_t size);
int RemoveHudNoticeRecord(HudNotice* record);
CPSystem* AddWeatherParticleRecord(uint32_t size);
int RemoveWeatherParticleRecord(CPSystem* record);
OrbSprite* AddGaugeOrbRecord(uint32_t size);
int RemoveGaugeOrbRecord(OrbSprite* record);
CEfxCont* AddEfxContRecord(uint32_t size);
int RemoveEfxContRecord(CEfxCont* record);
CPSECont* AddSEContRecord(uint32_t size);
int RemoveSEContRecord(CPSECont* record);

