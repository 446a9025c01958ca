#pragma once
// The effect layer as the characters call it: damage popups, effect and
// sound continuations, HUD notices, gauge orbs and follow points. The free
// functions go to the installed services; the default object has the least
// bodies (nothing is shown, nothing is started). Tests install recording
// services the same way; any thread may call.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;

class EffectServices {
public:
    virtual ~EffectServices();
    virtual void AddDamagePopup(int kind, int value, float x, float y, float z, float size, CCharMgr* anchor,
                                float red, float green, float blue);
    // 1 when started (at most 8; "tarin EffectContinue" when full).
    virtual int AddEffectContinue(CCharMgr* chr, int a, int b, int c, int d, int e, float value);
    virtual int AddSEContinue(CCharMgr* chr, int sound, float x, float y, float z, int a, int b, int c, int d, int e,
                              int ownerValue, float f0, float f1);
    virtual void PushNotice(int kind, int partyIndex, int slot, int grade);
    virtual void PushTextNotice(int type, const char* text);
    virtual void SpawnGaugeOrb(int kind, const Vector4& point, float angle);
    virtual void UnbindFollowPoints(CCharMgr* chr);
    virtual void RemoveEffectContinues(CCharMgr* chr);
    virtual void RemoveSEContinues(CCharMgr* chr);
};

EffectServices& Effects();
// Installs services (not owned); nullptr restores the default object.
void SetEffectServices(EffectServices* services);

// Floating number or marker over an anchor character (kinds: 2-6 damage and
// criticals, 8 heal, 9 flame, 10 poison, 20 no damage, 21 resist). Kinds
// 4-6, 16, 20 and 21 show in the colour given; the others have their own.
void AddDamagePopup(int kind, int value, float x, float y, float z, float size, CCharMgr* anchor, float red = 1.0f,
                    float green = 1.0f, float blue = 1.0f);
int AddEffectContinue(CCharMgr* chr, int a, int b, int c, int d, int e, float value);
int AddSEContinue(CCharMgr* chr, int sound, float x, float y, float z, int a, int b, int c, int d, int e,
                  int ownerValue, float f0, float f1);
// Keyed HUD notice (kind, party index, slot, grade) and text notice.
void PushNotice(int kind, int partyIndex, int slot, int grade);
void PushTextNotice(int type, const char* text);
// kind 0 SP, 2 EX: an orb from the point's screen position to its gauge.
// Off the main thread it is queued for SpawnQueuedGaugeOrbs.
void SpawnGaugeOrb(int kind, const Vector4& point, float angle);
// The orbs the workers queued, on the main thread (the field's orb update).
void SpawnQueuedGaugeOrbs();
void UnbindFollowPoints(CCharMgr* chr);
void RemoveEffectContinues(CCharMgr* chr);
void RemoveSEContinues(CCharMgr* chr);
