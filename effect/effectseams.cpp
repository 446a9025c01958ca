#include "effect/effectseams.h"

#include <atomic>

EffectServices::~EffectServices() = default;

// The effect layer is not built: nothing is shown or started.
void EffectServices::AddDamagePopup(int, int, float, float, float, float, CCharMgr*) {}
int EffectServices::AddEffectContinue(CCharMgr*, int, int, int, int, int, float) { return 0; }
int EffectServices::AddSEContinue(CCharMgr*, int, float, float, float, int, int, int, int, int, int, float, float) {
    return 0;
}
void EffectServices::PushNotice(int, int, int, int) {}
void EffectServices::PushTextNotice(int, const char*) {}
void EffectServices::SpawnGaugeOrb(int, const Vector4&, float) {}
void EffectServices::UnbindFollowPoints(CCharMgr*) {}
void EffectServices::RemoveEffectContinues(CCharMgr*) {}
void EffectServices::RemoveSEContinues(CCharMgr*) {}

namespace {
EffectServices g_default;
std::atomic<EffectServices*> g_current{nullptr};
}  // namespace

EffectServices& Effects() {
    EffectServices* s = g_current.load(std::memory_order_acquire);
    return s ? *s : g_default;
}
void SetEffectServices(EffectServices* services) { g_current.store(services, std::memory_order_release); }

void AddDamagePopup(int kind, int value, float x, float y, float z, float size, CCharMgr* anchor) {
    Effects().AddDamagePopup(kind, value, x, y, z, size, anchor);
}
int AddEffectContinue(CCharMgr* chr, int a, int b, int c, int d, int e, float value) {
    return Effects().AddEffectContinue(chr, a, b, c, d, e, value);
}
int AddSEContinue(CCharMgr* chr, int sound, float x, float y, float z, int a, int b, int c, int d, int e,
                  int ownerValue, float f0, float f1) {
    return Effects().AddSEContinue(chr, sound, x, y, z, a, b, c, d, e, ownerValue, f0, f1);
}
void PushNotice(int kind, int partyIndex, int slot, int grade) { Effects().PushNotice(kind, partyIndex, slot, grade); }
void PushTextNotice(int type, const char* text) { Effects().PushTextNotice(type, text); }
void SpawnGaugeOrb(int kind, const Vector4& point, float angle) { Effects().SpawnGaugeOrb(kind, point, angle); }
void UnbindFollowPoints(CCharMgr* chr) { Effects().UnbindFollowPoints(chr); }
void RemoveEffectContinues(CCharMgr* chr) { Effects().RemoveEffectContinues(chr); }
void RemoveSEContinues(CCharMgr* chr) { Effects().RemoveSEContinues(chr); }
