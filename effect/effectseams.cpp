/*
 * Gives the rest of the game one place to ask for popups, continues, notices and gauge orbs. The
 * free functions forward to the object Effects() returns, which is the one installed through
 * SetEffectServices or else a built-in default. The EffectServices methods here pass each request
 * on to the system that carries it out. Orbs are the exception in timing: asked for off the main
 * thread, they wait in a locked queue until SpawnQueuedGaugeOrbs runs.
 */
#include "effect/effectseams.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "actor/charmgr.h"
#include "app/game.h"
#include "effect/continues.h"
#include "effect/gaugeorb.h"
#include "effect/notices.h"
#include "field/gamemain.h"
#include "libmisc/libcpu.h"

EffectServices::~EffectServices() = default;

namespace {
GameMain* RunningField() {
    CGame* game = CurrentGame();
    return game ? game->gameMain : nullptr;
}
}  // namespace

// The popup follows its anchor, apart from the two words, which the hit
// resolution places at the world point of the hit.
void EffectServices::AddDamagePopup(int kind, int value, float x, float y, float z, float size, CCharMgr* anchor,
                                    float red, float green, float blue) {
    GameMain* gm = RunningField();
    if (!gm) return;
    // Without an anchor x, y, z are taken as a world point, and the popup has no owner for
    // UnbindFollowPoints to find.
    if (kind == 20 || kind == 21) anchor = nullptr;
    // The table keeps the address of the actor's position, not a copy, which is what makes the
    // popup follow and why it must be unbound before the actor goes.
    gm->damagePopups.Add(kind, value, x, y, z, size, anchor ? &anchor->Position() : nullptr, anchor, red, green,
                         blue);
}
int EffectServices::AddEffectContinue(CCharMgr* chr, int effect, int duration, int interval, int timeSource,
                                      int attach, float minDistance) {
    return StartEffectContinue(chr, effect, static_cast<float>(duration), static_cast<float>(interval), timeSource,
                               attach, minDistance);
}
// The unnamed int before the fades is accepted and ignored.
int EffectServices::AddSEContinue(CCharMgr* chr, int sound, float x, float y, float z, int duration, int interval,
                                  int follow, int bind, int layer, int, float fadeIn, float fadeOut) {
    return StartSEContinue(chr, sound, x, y, z, static_cast<float>(duration), static_cast<float>(interval), follow,
                           bind, layer, fadeIn, fadeOut);
}
void EffectServices::PushNotice(int kind, int partyIndex, int slot, int grade) {
    QueueNotice(kind, partyIndex, slot, grade);
}
void EffectServices::PushTextNotice(int type, const char* text) { QueueTextNotice(type, text); }
namespace {
// Orbs asked for on the pass workers (condition upkeep, hit rewards): the
// orb list is the main thread's, so they wait for its next orb update.
struct QueuedOrb {
    int kind;
    Vector4 point;
    float angle;
};
std::mutex g_orbQueueLock;
std::vector<QueuedOrb> g_orbQueue;
}  // namespace

void EffectServices::SpawnGaugeOrb(int kind, const Vector4& point, float angle) {
    // The main thread spawns at once; other threads leave a copy of the request, so the orb list
    // itself is not touched from them.
    if (!IsMainThread()) {
        std::lock_guard<std::mutex> hold(g_orbQueueLock);
        g_orbQueue.push_back({kind, point, angle});
        return;
    }
    SpawnGaugeOrbAt(kind, point, angle);
}

// Has to run on the main thread, as it spawns directly. Orbs appear in the order they were queued.
void SpawnQueuedGaugeOrbs() {
    std::vector<QueuedOrb> due;
    {
        std::lock_guard<std::mutex> hold(g_orbQueueLock);
        // Taking the whole queue in one swap keeps the lock short: workers can go on queueing
        // while the orbs are spawned, and what they add then waits for the next call.
        due.swap(g_orbQueue);
    }
    for (const QueuedOrb& o : due) SpawnGaugeOrbAt(o.kind, o.point, o.angle);
}
void EffectServices::UnbindFollowPoints(CCharMgr* chr) {
    if (GameMain* gm = RunningField()) gm->damagePopups.UnbindFollowPoints(chr);
}
void EffectServices::RemoveEffectContinues(CCharMgr* chr) { StopEffectContinuesOf(chr); }
void EffectServices::RemoveSEContinues(CCharMgr* chr) { StopSEContinuesOf(chr); }

namespace {
EffectServices g_default;
// Null means the default object serves.
std::atomic<EffectServices*> g_current{nullptr};
}  // namespace

// The acquire load pairs with the release store in SetEffectServices, so a thread that sees a new
// object also sees it fully set up.
EffectServices& Effects() {
    EffectServices* s = g_current.load(std::memory_order_acquire);
    return s ? *s : g_default;
}
// The pointer is not owned: the object must outlive its use here, and null brings the default
// back.
void SetEffectServices(EffectServices* services) { g_current.store(services, std::memory_order_release); }

void AddDamagePopup(int kind, int value, float x, float y, float z, float size, CCharMgr* anchor, float red,
                    float green, float blue) {
    Effects().AddDamagePopup(kind, value, x, y, z, size, anchor, red, green, blue);
}
// a to e are effect, duration, interval, time source and attach; value is the minimum distance.
int AddEffectContinue(CCharMgr* chr, int a, int b, int c, int d, int e, float value) {
    return Effects().AddEffectContinue(chr, a, b, c, d, e, value);
}
// a to e are duration, interval, follow, bind and animation layer; f0 and f1 are the fade-in and
// fade-out times.
int AddSEContinue(CCharMgr* chr, int sound, float x, float y, float z, int a, int b, int c, int d, int e,
                  int ownerValue, float f0, float f1) {
    return Effects().AddSEContinue(chr, sound, x, y, z, a, b, c, d, e, ownerValue, f0, f1);
}
void PushNotice(int kind, int partyIndex, int slot, int grade) { Effects().PushNotice(kind, partyIndex, slot, grade); }
void PushTextNotice(int type, const char* text) { Effects().PushTextNotice(type, text); }
void SpawnGaugeOrb(int kind, const Vector4& point, float angle) { Effects().SpawnGaugeOrb(kind, point, angle); }
// An actor about to be freed needs this and both Remove calls below, since popups and continues
// each keep pointers into it.
void UnbindFollowPoints(CCharMgr* chr) { Effects().UnbindFollowPoints(chr); }
void RemoveEffectContinues(CCharMgr* chr) { Effects().RemoveEffectContinues(chr); }
void RemoveSEContinues(CCharMgr* chr) { Effects().RemoveSEContinues(chr); }
