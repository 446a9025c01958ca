/*
 * Runs timed repeats for an actor: effects spawned at spots of its model, and sounds replayed with
 * a fading volume. The Start functions add a record under a write lock, the updates count it down
 * under a read lock and hand each due start to a ContinueHost, and a record that runs out is
 * queued for a deferred task. The matching Release function takes the write lock itself, so it
 * must not be called from inside an update walk. A record whose remaining time is below 0 counts
 * as already queued. An actor's continues must be stopped before the actor is freed.
 */
#include "effect/continues.h"

#include <cmath>

#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/fieldlists.h"
#include "field/attacks.h"
#include "field/gamemain.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "platform/random.h"
#include "sound/sequeue.h"

namespace {

// The game's second and third reader/writer locks; tools and tests without
// a game object share spares.
CRWLock& ContLock(int which) {
    static CRWLock spare[2];
    CGame* game = CurrentGame();
    // The game's array is indexed by which itself (1 or 2), the two spares from 0.
    return game ? game->seLocks[which] : spare[which - 1];
}
CRWLock& EfxLock() { return ContLock(1); }
CRWLock& SELock() { return ContLock(2); }

struct ReadHold {
    explicit ReadHold(CRWLock& l) : lock(l) { lock.ReadLock(); }
    ~ReadHold() { lock.ReadUnlock(); }
    CRWLock& lock;
};
// Unlocks when the scope ends, so the early returns of the Start and Stop functions cannot leave
// the lock held.
struct WriteHold {
    explicit WriteHold(CRWLock& l) : lock(l) { lock.WriteLock(); }
    ~WriteHold() { lock.WriteUnlock(); }
    CRWLock& lock;
};

bool Shown(const CObj* node) { return !(node->m_flags & NF_HIDDEN); }

// Walks depth first. n goes on counting past max and without an array, so one walk serves both
// counting and filling. A shown node with three leaf children is entered three times, which makes
// it three times as likely to be drawn as a node entered once.
void FillParts(CObj* node, CObj** out, int max, int& n) {
    for (int i = 0; i < node->m_numchild; ++i) {
        CObj* child = node->m_child[i];
        if (!child) continue;
        if (child->m_numchild > 0) {
            FillParts(child, out, max, n);
            if (out && n < max) out[n] = node;
            ++n;
        } else if (Shown(node)) {
            if (out && n < max) out[n] = node;
            ++n;
        }
    }
}

Vector4 NodePoint(const CObj* node) { return node->m_world.CopyTranslation(); }

// Squared distance, to be compared with a squared limit; w takes no part.
float Dist2(const Vector4& a, const Vector4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Clearing the pointer and the count lets a second call do nothing: a stopped continue comes
// through here again when its record is released.
void FreeParts(CEfxCont* c) {
    if (c->parts) CoreFree(c->parts);
    c->parts = nullptr;
    c->partCount = 0;
}

// Owner's offset turned about z by minus its facing, from its position.
Vector4 OwnerPoint(CCharMgr* owner, const float* offset) {
    Vector4 d(offset[0], offset[1], offset[2], 0.0f);
    d.RotateZ(-owner->facing);
    const Vector4& p = owner->Position();
    return Vector4(p.x + d.x, p.y + d.y, p.z + d.z, 0.0f);
}

class FieldContinueHost final : public ContinueHost {
public:
    // gm may be null when no field runs; effect spawns are then dropped while the continues still
    // run down.
    explicit FieldContinueHost(GameMain* gm) : gm_(gm) {}
    void SpawnAt(int effect, const Vector4& at, float facing, const float* timeStep) override {
        if (gm_) gm_->SpawnEffect(effect, at, Vector4(0.0f, 0.0f, facing, 0.0f), nullptr, nullptr, timeStep, 0);
    }
    void SpawnBound(int effect, CObj* node, CCharMgr* owner, const float* timeStep) override {
        if (gm_)
            gm_->SpawnEffect(effect, NodePoint(node), Vector4(), &node->m_world, owner, timeStep, 0);
    }
    void PlaySE(int sound, int volume) override {
        CGame* game = CurrentGame();
        if (game && game->sound.playSe) game->sound.playSe(sound, volume);
    }
    void PlaySE3D(int sound, const Vector4& at, int volume) override { PlaySE3DAt(sound, at, volume); }

private:
    GameMain* gm_;
};

GameMain* FieldOfContinues() {
    CGame* game = CurrentGame();
    return game ? game->gameMain : nullptr;
}

}  // namespace

int CountContinueParts(const CObj* root) {
    int n = 0;
    if (root) FillParts(const_cast<CObj*>(root), nullptr, 0, n);
    return n;
}

int CollectContinueParts(CObj* root, CObj** out, int max) {
    int n = 0;
    if (root) FillParts(root, out, max, n);
    // n is what the model has, which can exceed max; the result is the number of entries really
    // filled.
    return n < max ? n : max;
}

int StartEffectContinue(CCharMgr* owner, int effect, float duration, float interval, int timeSource, int attach,
                        float minDistance) {
    if (!owner || !g_efxConts.items) return 0;
    // Taken before the count is read, or two threads could both see 7 records and both add one,
    // giving 9.
    WriteHold hold(EfxLock());
    if (g_efxConts.Count() >= kEfxContinues) {
        plat::Alert("tarin EffectContinue");
        return 0;
    }
    CEfxCont* c = AddEfxContRecord(sizeof(CEfxCont));
    if (!c) return 0;
    c->lastPosition = Vector4(-100000.0f, 0.0f, 0.0f, 0.0f);
    // Means no spawn yet: the update then skips the distance test, so the far-off lastPosition is
    // not measured against.
    c->lastPart = -1;
    // partCount is an int16_t, so the count is capped at 32767.
    const int n = std::min(CountContinueParts(owner->modelRoot), 0x7FFF);
    if (n > 0) c->parts = static_cast<CObj**>(CoreMalloc(static_cast<uint32_t>(n) * sizeof(CObj*), "ECtemp", kMallocBack));
    // Covers an owner without parts as well as a failed allocation. The record is already in the
    // list and has to come out again.
    if (!c->parts) {
        RemoveEfxContRecord(c);
        return 0;
    }
    c->partCount = static_cast<int16_t>(CollectContinueParts(owner->modelRoot, c->parts, n));
    c->owner = owner;
    c->effect = effect;
    // Both start at the duration, so the first update with a positive step already spawns. With
    // duration 60, interval 20 and step 1, spawns come at remaining 59, 40, 20 and 0, and the
    // record ends at -1.
    c->remaining = c->nextSpawn = duration;
    c->interval = interval;
    // The owner keeps one step value: both of its sources read it.
    c->timeSource = timeSource == 2 ? SystemEffectScale() : &owner->timeStep;
    c->attach = attach;
    c->minDistance = minDistance;
    return 1;
}

int StartSEContinue(CCharMgr* owner, int sound, float x, float y, float z, float duration, float interval,
                    int follow, int bind, int animeLayer, float fadeIn, float fadeOut) {
    if (!g_seConts.items) return 0;
    WriteHold hold(SELock());
    CPSECont* c = AddSEContRecord(sizeof(CPSECont));
    if (!c) return 0;
    c->volume = 100;
    c->sound = -1;
    if (!owner) {
        RemoveSEContRecord(c);
        return 0;
    }
    c->owner = owner;
    c->sound = sound;
    c->duration = duration;
    c->remaining = c->nextPlay = duration;
    c->interval = interval;
    c->follow = follow;
    c->fadeIn = fadeIn;
    c->fadeOut = fadeOut;
    const float offset[3] = {x, y, z};
    // A fixed point is worked out once, from where the owner stands now; a following sound keeps
    // the raw offset, which the update turns anew for each play. An x below -20000 is stored
    // unturned, since turning it could lose its meaning of no position.
    if (!follow && x >= -20000.0f) {
        const Vector4 at = OwnerPoint(owner, offset);
        c->position[0] = at.x, c->position[1] = at.y, c->position[2] = at.z;
    } else {
        c->position[0] = x, c->position[1] = y, c->position[2] = z;
    }
    c->animeLayer = bind ? animeLayer : -1;
    // Remembers what the layer plays now; the update ends the continue once the layer plays
    // something else.
    c->anime = bind ? owner->GetAnime(animeLayer) : -1;
    return 1;
}

// The walk holds the read lock throughout: a worker that releases an actor
// waits for it, so nothing of the actor is read after its release.
void UpdateEffectContinues(ContinueHost& host) {
    ReadHold hold(EfxLock());
    for (int i = g_efxConts.Count() - 1; i >= 0; --i) {
        CEfxCont& c = *g_efxConts.items[i];
        if (c.remaining < 0.0f || !c.owner || !c.timeSource || c.partCount <= 0) continue;
        c.remaining -= *c.timeSource;
        // At most one spawn per update: after a long step the overdue ones follow one at a time
        // while the record still runs.
        if (c.nextSpawn >= c.remaining) {
            c.nextSpawn -= c.interval;
            int d = plat::Rand() % c.partCount;
            if (c.lastPart >= 0) {
                // A bound effect was given its node's matrix, so the distance is taken from where
                // that part is now; an unbound one is measured from where it was put.
                const Vector4 base = c.attach ? NodePoint(c.parts[c.lastPart]) : c.lastPosition;
                const float min2 = c.minDistance * c.minDistance;
                // A first pick that is far enough stands. A distance exactly equal to the minimum
                // counts as too near.
                if (!(Dist2(base, NodePoint(c.parts[d])) > min2)) {
                    int farther = 0, farthest = 0;
                    float best = -1.0f;
                    for (int k = 0; k < c.partCount; ++k) {
                        const float r = Dist2(base, NodePoint(c.parts[k]));
                        farther += r > min2;
                        if (r > best) best = r, farthest = k;
                    }
                    if (farther > 0) {
                        // Draws evenly among the parts that are far enough. With squared distances
                        // 0, 4, 25 and 100 and a minimum of 3 (limit 9), two qualify: pick 0 gives
                        // part 2, pick 1 gives part 3.
                        int pick = plat::Rand() % farther;
                        for (int k = 0; k < c.partCount; ++k)
                            if (Dist2(base, NodePoint(c.parts[k])) > min2 && pick-- == 0) {
                                d = k;
                                break;
                            }
                    } else {
                        // No part is far enough, so the farthest one serves, the first of equals,
                        // and the spawn still happens.
                        d = farthest;
                    }
                }
            }
            CObj* node = c.parts[d];
            if (c.attach)
                host.SpawnBound(c.effect, node, c.owner, c.timeSource);
            else
                host.SpawnAt(c.effect, NodePoint(node), c.owner->facing, c.timeSource);
            c.lastPart = static_cast<int16_t>(d);
            c.lastPosition = NodePoint(node);
        }
        // The record cannot be removed here, as that needs the write lock while this walk holds
        // the read lock. Later updates skip it, so it is queued once.
        if (c.remaining < 0.0f) SetAtode(kAtodeEfxCont, reinterpret_cast<uintptr_t>(&c), 1);
    }
}

void UpdateSEContinues(ContinueHost& host) {
    ReadHold hold(SELock());
    const float step = *SystemEffectScale();
    for (int i = g_seConts.Count() - 1; i >= 0; --i) {
        CPSECont& c = *g_seConts.items[i];
        if (c.remaining < 0.0f || !c.owner) continue;
        c.remaining -= step;
        if (c.nextPlay >= c.remaining) {
            c.nextPlay -= c.interval;
            const float elapsed = c.duration - c.remaining;
            int volume = 100;
            // With duration 60, fadeIn 10 and fadeOut 20, a play 5 after the start has volume 50
            // and one with 5 remaining has 25. Where the fades overlap, the fade-in wins.
            if (elapsed < c.fadeIn)
                volume = RoundToInt(elapsed * 100.0f / c.fadeIn);
            else if (c.remaining < c.fadeOut)
                volume = RoundToInt(c.remaining * 100.0f / c.fadeOut);
            // The last play can come with remaining already below 0: -1 with fadeOut 20 gives -5,
            // which becomes 0.
            volume = std::clamp(volume, 0, 100);
            if (c.position[0] < -20000.0f)
                host.PlaySE(c.sound, volume);
            else if (c.follow)
                host.PlaySE3D(c.sound, OwnerPoint(c.owner, c.position), volume);
            else
                host.PlaySE3D(c.sound, Vector4(c.position[0], c.position[1], c.position[2], 0.0f), volume);
        }
        // Tested after the play, so a sound due in the same update as the animation change is
        // still started.
        if (c.anime >= 0 && c.owner->GetAnime(c.animeLayer) != c.anime) c.remaining = -1.0f;
        if (c.remaining < 0.0f) SetAtode(kAtodeSECont, reinterpret_cast<uintptr_t>(&c), 1);
    }
}

void UpdateEffectContinues() {
    if (g_efxConts.Count() == 0) return;
    FieldContinueHost host(FieldOfContinues());
    UpdateEffectContinues(host);
}

void UpdateSEContinues() {
    if (g_seConts.Count() == 0) return;
    FieldContinueHost host(FieldOfContinues());
    UpdateSEContinues(host);
}

void StopEffectContinuesOf(const CCharMgr* actor) {
    if (!actor) return;
    WriteHold hold(EfxLock());
    for (int i = 0; i < g_efxConts.Count(); ++i) {
        CEfxCont* c = g_efxConts.items[i];
        if (c->owner != actor) continue;
        // Read before remaining is overwritten: a record that had already run out has its task,
        // and a second one must not be queued. The record itself stays in the list, without owner,
        // until that task runs.
        const bool queued = c->remaining < 0.0f;
        c->remaining = -1.0f;
        c->owner = nullptr;
        c->timeSource = nullptr;
        FreeParts(c);
        if (!queued) SetAtode(kAtodeEfxCont, reinterpret_cast<uintptr_t>(c), 1);
    }
}

void StopSEContinuesOf(const CCharMgr* actor) {
    if (!actor) return;
    WriteHold hold(SELock());
    for (int i = 0; i < g_seConts.Count(); ++i) {
        CPSECont* c = g_seConts.items[i];
        if (c->owner != actor) continue;
        const bool queued = c->remaining < 0.0f;
        c->remaining = -1.0f;
        c->owner = nullptr;
        if (!queued) SetAtode(kAtodeSECont, reinterpret_cast<uintptr_t>(c), 1);
    }
}

void ReleaseEffectContinue(CEfxCont* record) {
    WriteHold hold(EfxLock());
    // The address is looked up before the record is touched, so a task for a record that
    // ClearEffectContinues has already removed finds nothing and does nothing.
    for (int i = 0; i < g_efxConts.Count(); ++i)
        if (g_efxConts.items[i] == record) {
            FreeParts(record);
            g_efxConts.RemoveAt(i);
            return;
        }
}

void ReleaseSEContinue(CPSECont* record) {
    WriteHold hold(SELock());
    RemoveSEContRecord(record);
}

void ClearEffectContinues() {
    WriteHold hold(EfxLock());
    while (g_efxConts.Count() > 0) {
        // The parts go first, while the record that points to them still exists.
        FreeParts(g_efxConts.items[g_efxConts.Count() - 1]);
        g_efxConts.RemoveAt(g_efxConts.Count() - 1);
    }
}

void ClearSEContinues() {
    WriteHold hold(SELock());
    while (g_seConts.Count() > 0) g_seConts.RemoveAt(g_seConts.Count() - 1);
}
