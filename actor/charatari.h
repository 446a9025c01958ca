#pragma once
// A hit entry: one collision-shape node of a character, in the game's
// "CharAtari" pool of 256. The pool is guarded by the hit-list lock (the
// first of CGame's reader/writer locks): building and clearing take it for
// writing, the queries (body, landing and ray tests among them) for reading.
// The flag word is changed only by atomic or/and, because scripts and
// several workers set bits of the same words. The entries a test must not
// meet (a character's own sub-hit parts, a part's owner) are masked per
// thread (HitMaskScope), never in the shared words, so that the body tests of
// all workers run side by side.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "core/mathlib.h"
#include "model/obj.h"

class CCharMgr;
class CRWLock;

enum : uint32_t {
    ATA_ON = 0x0001,
    ATA_MOVABLE = 0x0010,
    ATA_STATIC = 0x0020,
    ATA_BODY = 0x0100,
    ATA_TARGET = 0x0200,
    ATA_MASKED = 0x0400,
    ATA_SUBPART = 0x0800,
    ATA_NOTARGET = 0x1000,
    ATA_SOLID = 0x2000,
};

// The attack definition flag that selects the cylinder form of the volume tests.
constexpr uint32_t kAttackCylinder = 0x10;

struct CharAtari {
    static constexpr int kPoolCapacity = 256;

    std::atomic<uint32_t> flags{0};
    CCharMgr* owner = nullptr;  // the registering character (a sub-hit part for its entries)
    CObj* node = nullptr;       // the collision shape
    float multipliers[8] = {1, 1, 1, 1, 1, 1, 1, 1};  // damage multiplier by attacking party type

    uint32_t Flags() const { return flags.load(std::memory_order_relaxed); }
    bool Has(uint32_t bits) const { return (Flags() & bits) == bits; }
    // ORs bits in; an ATA_STATIC entry then loses ATA_MOVABLE and gains
    // ATA_SOLID. Returns the new word.
    uint32_t OrFlags(uint32_t bits);
    uint32_t ClearFlags(uint32_t bits) { return flags.fetch_and(~bits, std::memory_order_relaxed) & ~bits; }

    // Body contact: scans the pool from *resumeIndex for an entry this one
    // touches. 1 on contact (*outEntry set; with mode 0 *resumeIndex moves
    // past it and a, b receive the separation), 0 at the end of the pool.
    int QueryBodyContact(uint32_t mask, int mode, Vector4* a, Vector4* b, CharAtari** outEntry, int* resumeIndex,
                         uint32_t groupMask, int predictMove);
    // The same with this volume placed at selfAt (a probe), not at its node.
    // No node is moved: other workers read the same nodes meanwhile.
    int QueryBodyContactAt(const Vector4& selfAt, uint32_t mask, int mode, Vector4* a, Vector4* b,
                           CharAtari** outEntry, int* resumeIndex, uint32_t groupMask, int predictMove);
    // Support: 1 when this volume lands on a static entry; *inOut becomes
    // max(*inOut, floor, -99999).
    int FindSupportHeight(uint32_t mask, const Vector4& point, float height, float floor, float* inOut);
};

// The hit-list lock (the game's first reader/writer lock).
CRWLock& HitListLock();
// The lock held for a scope.
class HitListReadGuard {
public:
    HitListReadGuard();
    ~HitListReadGuard();
    HitListReadGuard(const HitListReadGuard&) = delete;
    HitListReadGuard& operator=(const HitListReadGuard&) = delete;
};
class HitListWriteGuard {
public:
    HitListWriteGuard();
    ~HitListWriteGuard();
    HitListWriteGuard(const HitListWriteGuard&) = delete;
    HitListWriteGuard& operator=(const HitListWriteGuard&) = delete;
};

// Leaves entries out of the calling thread's body, landing and ray tests
// while the scope lasts (scopes nest): every entry of one character, or with
// Parts every entry of the character's sub-hit parts. The other threads'
// tests still meet them.
class HitMaskScope {
public:
    enum Kind { Owner, Parts };
    explicit HitMaskScope(const CCharMgr& c, Kind kind = Owner);
    ~HitMaskScope();
    HitMaskScope(const HitMaskScope&) = delete;
    HitMaskScope& operator=(const HitMaskScope&) = delete;

    bool Covers(const CCharMgr* owner) const;

private:
    friend bool MaskedForThisThread(const CharAtari& e);
    const CCharMgr& c_;
    Kind kind_;
    const HitMaskScope* outer_;
};
// 1 when the entry is left out of this thread's tests: its ATA_MASKED bit, or
// a mask scope of this thread.
bool MaskedForThisThread(const CharAtari& e);

// The pool (take the lock for reading): every entry of the owner.
void SetHitEntryFlags(CCharMgr* owner, uint32_t bits);
void ClearHitEntryFlags(CCharMgr* owner, uint32_t bits);
// Attack volume against an entry's volume: the cylinder form when the attack
// definition's flag word has kAttackCylinder, else the sphere form.
int TestHitNodeVolume(const CharAtari* entry, const Vector4& point, float radius, uint32_t attackFlags,
                      float height1, float height2);
// The exact tests alone, with the owner's pose lock already held.
int TestHitNodeVolumeExact(const CharAtari* entry, const Vector4& point, float radius, uint32_t attackFlags,
                           float height1, float height2);
// The same after a check of two balls, around the attack's box and around
// the volume's, whose centres lie further apart than the two reaches on a
// certain miss (see the definition).
int TestHitNodeVolumeNear(const CharAtari* entry, const Vector4& point, float radius, uint32_t attackFlags,
                          float height1, float height2);
// 1 when, seen from above, the attack certainly misses the node's box or
// cylinder (pose lock held): every form of the exact tests against them
// starts by overlapping the attack's box with the volume's box, whose
// corners lie within the reach of the box's x and y from the node (turned
// or not), and a sphere against a turned box must come within e of its
// rectangle. Inline: a walk asks it of every entry, nearly all of them far
// off; it reads the node's translation, flags and box without the far end
// in z, which sits on the next cache line.
[[gnu::always_inline]] inline bool AttackMissesFromAbove(const CObj* n, const Vector4& point, float radius,
                                                         uint32_t attackFlags) {
    const uint32_t shape = n->m_flags;
    if (shape & 0x400) return false;
    const Vector4& m = n->m_bbox.min;
    const Vector4& M = n->m_bbox.max;
    const float e = std::fabs(radius);
    const float dx = point.x - n->m_world.m[12], dy = point.y - n->m_world.m[13];
    const float reach = (!(attackFlags & kAttackCylinder) && (shape & 0x200) ? e : 1.4143f * e) +
                        std::sqrt(std::max(m.x * m.x, M.x * M.x) + std::max(m.y * m.y, M.y * M.y));
    // The slack covers the exact tests' own rounding; a NaN goes on to them.
    return dx * dx + dy * dy > reach * reach * 1.001f + 1e-6f;
}
// The same as TestHitNodeVolume with the owner's pose lock already held by
// the caller (a walk that tests several entries of one owner in a row takes
// it once).
[[gnu::always_inline]] inline int TestHitNodeVolumePoseHeld(const CharAtari* entry, const Vector4& point,
                                                             float radius, uint32_t attackFlags, float height1,
                                                             float height2) {
    if (entry && entry->node && AttackMissesFromAbove(entry->node, point, radius, attackFlags)) return 0;
    return TestHitNodeVolumeNear(entry, point, radius, attackFlags, height1, height2);
}
void ClampToHitNodeVolume(const CharAtari* entry, Vector4* out, const Vector4& point, float radius,
                          uint32_t attackFlags, float height1, float height2);
// Number of pool entries (tests and tools).
int HitEntryCount();
CharAtari* HitEntryAt(int i);
