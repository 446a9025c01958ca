// Hit entries: building and clearing a character's entries in the game's
// "CharAtari" pool, the flag and multiplier setters, the body-contact and
// support queries, the attack-volume dispatchers, the sub-hit part accessors
// and the attack-target test.
#include "actor/charatari.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "actor/bodyshapes.h"
#include "actor/charlight.h"
#include "actor/charmgr.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "app/pools.h"
#include "field/gamemain.h"
#include "field/map/fieldobj.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"

namespace {

// Bits 0x200, 0x400 and 0x800 of a node's flag word: a node with at least one of them is a
// collision shape and gets an entry.
constexpr uint32_t kShapeBits = 0xE00;

// Maps the shape bit to 0, 1 or 2: 0x200 gives 0, 0x400 gives 1, 0x800 gives 2. The contact table
// is three wide, so 0x400 and 0x800 must not be set together.
int ShapeIndex(const CObj* n) { return static_cast<int>((n->m_flags >> 10) & 3); }

float BodyScale(const CCharMgr* owner) { return owner->kind == 1 ? ArrangeGameMain()->partyScale : 1.0f; }

// The character's entries leave the pool, the last first. Write lock held.
void RemoveEntriesOf(const CCharMgr* owner) {
    // Walking down keeps the indices still to be visited below the gap that a removal closes.
    for (int i = g_charAtari.count - 1; i >= 0; --i)
        if (g_charAtari.items[i]->owner == owner) g_charAtari.RemoveAt(i);
}

// One node's entry; false (after "AtariMaxOver") when the pool is full.
bool RegisterNode(CCharMgr* owner, CObj* node, uint32_t flags) {
    if (g_charAtari.count >= g_charAtari.capacity) {
        CoreAlert("AtariMaxOver");
        return false;
    }
    void* memory = g_charAtari.Add(sizeof(CharAtari));
    if (!memory) return false;
    // The bit values differ between the two words: node bit 0x80 becomes ATA_BODY (0x100), while
    // node bit 0x100 becomes ATA_TARGET (0x200). They are copied here once, so a later change of
    // the node needs a rebuild to reach the entry.
    if (node->m_flags & 0x80) flags |= ATA_BODY;
    if (node->m_flags & 0x100) flags |= ATA_TARGET;
    // Keeps the rule of OrFlags: a static entry is solid and not movable. The plain store below
    // bypasses OrFlags, so the rule is applied by hand.
    if (node->m_flags2 & 0x100) flags = (flags & ~ATA_MOVABLE) | ATA_STATIC | ATA_SOLID;
    CharAtari* e = new (memory) CharAtari;
    e->flags.store(flags, std::memory_order_relaxed);
    e->owner = owner;
    e->node = node;
    return true;
}

// Depth first, parent before children. RegisterNode changes its own copy of flags, so one node's
// bits do not leak to its children. Its result is ignored: with a full pool the walk goes on and
// the tree stays partly registered.
void RegisterTree(CCharMgr* owner, CObj* node, uint32_t flags) {
    if (!node) return;
    if (node->m_flags & kShapeBits) RegisterNode(owner, node, flags);
    for (int i = 0; i < node->m_numchild; ++i) RegisterTree(owner, node->m_child[i], flags);
}

// The candidate rules shared by body contact and support. The other node's
// flag word changes on its owner's worker: its bit is tested under the
// owner's pose lock (EntryCollides).
bool PairAllowed(const CharAtari& self, const CharAtari& e, uint32_t mask) {
    // One common bit is enough here, unlike Has, which wants all the bits asked for.
    if (!(e.Flags() & mask)) return false;
    // One-way test: the other's group against this node's mask. A may therefore meet B while B
    // does not meet A.
    if (!(e.node->m_hitgroup & self.node->m_hitmask)) return false;
    if (e.owner == self.owner || e.owner->activeCount <= 0) return false;
    if (!(self.node->m_flags2 & 1)) return false;
    if ((self.owner->condFlags & 0x10040) || (e.owner->condFlags & 0x10040)) return false;
    return !MaskedForThisThread(e);
}

// The other node's collision bit; under its owner's pose lock.
bool EntryCollides(const CharAtari& e) { return (e.node->m_flags2 & 1) != 0; }

// The innermost mask scope of this thread; the scopes live on its stack.
thread_local const HitMaskScope* t_maskScopes = nullptr;

}  // namespace

// Pushes this scope on the thread's list, and the destructor puts the outer one back. Scopes must
// therefore end on the thread that made them, in reverse order of creation.
HitMaskScope::HitMaskScope(const CCharMgr& c, Kind kind) : c_(c), kind_(kind), outer_(t_maskScopes) {
    t_maskScopes = this;
}

HitMaskScope::~HitMaskScope() { t_maskScopes = outer_; }

bool HitMaskScope::Covers(const CCharMgr* owner) const {
    // Owner compares the character itself. Parts looks through its part list, where slots may be
    // null; without a list nothing is covered.
    if (kind_ == Owner) return owner == &c_;
    if (!c_.partList) return false;
    for (int i = 0; i < c_.partCount; ++i)
        if (c_.partList[i] && c_.partList[i] == owner) return true;
    return false;
}

bool MaskedForThisThread(const CharAtari& e) {
    if (e.Flags() & ATA_MASKED) return true;
    for (const HitMaskScope* s = t_maskScopes; s; s = s->outer_)
        if (s->Covers(e.owner)) return true;
    return false;
}

// A compare-and-swap loop rather than a plain atomic or, because the static rule must take effect
// in the same step as the new bits. A failed exchange reloads old and the word is worked out
// again.
uint32_t CharAtari::OrFlags(uint32_t bits) {
    uint32_t old = flags.load(std::memory_order_relaxed), now;
    do {
        now = old | bits;
        // Example: 0x0011 with 0x0020 added is 0x0031; ATA_MOVABLE goes and ATA_SOLID comes,
        // giving 0x2021.
        if (now & ATA_STATIC) now = (now & ~ATA_MOVABLE) | ATA_SOLID;
    } while (!flags.compare_exchange_weak(old, now, std::memory_order_relaxed));
    return now;
}

CRWLock& HitListLock() {
    static CRWLock spare;  // tools and tests without a game object
    CGame* game = ArrangeGame();
    return game ? game->seLocks[0] : spare;
}

// Constructor and destructor each look the lock up anew, so the game object must not appear or go
// away while a guard is alive, or the unlock would reach a different lock.
HitListReadGuard::HitListReadGuard() { HitListLock().ReadLock(); }
HitListReadGuard::~HitListReadGuard() { HitListLock().ReadUnlock(); }
HitListWriteGuard::HitListWriteGuard() { HitListLock().WriteLock(); }
HitListWriteGuard::~HitListWriteGuard() { HitListLock().WriteUnlock(); }

int HitEntryCount() { return g_charAtari.count; }
CharAtari* HitEntryAt(int i) { return i >= 0 && i < g_charAtari.count ? g_charAtari.items[i] : nullptr; }

// ---------------------------------------------------------------------------
// A character's entries

void CCharMgr::BuildHitList(uint32_t flags) {
    // InitSubAtari and ResetSubAtari call this with the write lock already held, so the lock has
    // to allow nesting on one thread.
    HitListWriteGuard lock;
    // The character's old entries go first: the list below holds exactly its
    // entries in the pool, never more than it was made for.
    RemoveEntriesOf(this);
    if (ataList) FreeRegistered(ataList);
    ataList = nullptr;
    ataCount = 0;
    RegisterTree(this, modelRoot, flags);
    int owned = 0;
    // Counts what really reached the pool, since a full pool may have taken fewer nodes than the
    // tree has.
    for (int i = 0; i < g_charAtari.count; ++i) owned += g_charAtari.items[i]->owner == this;
    if (owned == 0) return;
    // If this allocation fails the entries stay in the pool with ataCount 0: pool scans still meet
    // them, but the ataList setters reach none.
    if (!New2(&ataList, static_cast<uint32_t>(owned) * sizeof(CharAtari*), "atalist")) return;
    for (int i = 0; i < g_charAtari.count && ataCount < owned; ++i)
        if (g_charAtari.items[i]->owner == this) ataList[ataCount++] = g_charAtari.items[i];
}

void CCharMgr::ClearHitList() {
    HitListWriteGuard lock;
    RemoveEntriesOf(this);
    if (ataList) FreeRegistered(ataList);
    ataList = nullptr;
    ataCount = 0;
}

// Takes no lock: the words change atomically, but the caller must make sure the list is not
// rebuilt or freed meanwhile.
int CCharMgr::SetAtaListFlags(uint32_t bits) {
    for (int i = 0; i < ataCount; ++i) ataList[i]->OrFlags(bits);
    return ataCount;
}

int CCharMgr::ClearAtaListFlags(uint32_t bits) {
    for (int i = 0; i < ataCount; ++i) ataList[i]->ClearFlags(bits);
    return ataCount;
}

// Row -1 writes to all the character's entries; any other row outside the list, or k outside 0 to
// 7, does nothing. The multipliers are plain floats, without the atomic protection of the flag
// word.
void CCharMgr::SetAtaListValue(int row, int k, float value) {
    if (k < 0 || k > 7) return;
    if (row == -1) {
        for (int i = 0; i < ataCount; ++i) ataList[i]->multipliers[k] = value;
    } else if (row >= 0 && row < ataCount) {
        ataList[row]->multipliers[k] = value;
    }
}

// The read lock is enough, since the pool's membership stays as it is and the words change
// atomically. The scan goes by owner, so it works even when the character has no ataList.
void SetHitEntryFlags(CCharMgr* owner, uint32_t bits) {
    HitListReadGuard lock;
    for (int i = 0; i < g_charAtari.count; ++i)
        if (g_charAtari.items[i]->owner == owner) g_charAtari.items[i]->OrFlags(bits);
}

void ClearHitEntryFlags(CCharMgr* owner, uint32_t bits) {
    HitListReadGuard lock;
    for (int i = 0; i < g_charAtari.count; ++i)
        if (g_charAtari.items[i]->owner == owner) g_charAtari.items[i]->ClearFlags(bits);
}

// ---------------------------------------------------------------------------
// Queries

int CharAtari::QueryBodyContact(uint32_t mask, int mode, Vector4* a, Vector4* b, CharAtari** outEntry,
                                int* resumeIndex, uint32_t groupMask, int predictMove) {
    return QueryBodyContactAt(node->m_world.CopyTranslation(), mask, mode, a, b, outEntry, resumeIndex, groupMask,
                              predictMove);
}

int CharAtari::QueryBodyContactAt(const Vector4& selfAt, uint32_t mask, int mode, Vector4* a, Vector4* b,
                                  CharAtari** outEntry, int* resumeIndex, uint32_t groupMask, int predictMove) {
    HitListReadGuard lock;
    // State bit 0x2000 lets a character pass through others. If this owner has it, just solid
    // entries stop it; if the other owner has it, contact needs a static other entry or a solid
    // one here.
    const bool selfPasses = (owner->stateFlags & 0x2000) != 0;
    for (int i = resumeIndex ? *resumeIndex : 0; i < g_charAtari.count; ++i) {
        CharAtari& e = *g_charAtari.items[i];
        if (!e.Has(ATA_ON | ATA_BODY) || !PairAllowed(*this, e, mask)) continue;
        if (selfPasses && !(e.Flags() & ATA_SOLID)) continue;
        if ((e.owner->stateFlags & 0x2000) && !(e.Flags() & ATA_STATIC) && !(Flags() & ATA_SOLID)) continue;
        if (!(e.node->m_hitgroup & groupMask)) continue;

        // This node's shape picks the row, the other's the column: 0x400 against 0x800 gives 1 * 3
        // + 2 = 5.
        const CharContactHandler test = ShapeContactTable()[ShapeIndex(node) * 3 + ShapeIndex(e.node)];
        int contact;
        {
            // The collision bit, the position and the contact test share one hold of the pose
            // lock, so they see the same pose. The lock is released before the owner checks
            // further down.
            SpinReadGuard pose(e.owner->poseLock);
            if (!EntryCollides(e)) continue;
            Vector4 otherAt = e.node->m_world.CopyTranslation();
            // Tests against where the other will be after one step of its velocity. This volume is
            // not advanced; a caller that wants that passes a moved selfAt.
            if (predictMove) {
                const Vector4& v = e.owner->velocityVec;
                otherAt = Vector4(otherAt.x + v.x, otherAt.y + v.y, otherAt.z + v.z, 0.0f);
            }
            contact = test ? test(mode, node, e.node, a, b, BodyScale(owner), BodyScale(e.owner), selfAt, otherAt) : 0;
        }
        if (!contact) continue;
        // Written before the knockback rule below may still pass the entry over, so *outEntry
        // counts just when the result is 1.
        if (outEntry) *outEntry = &e;
        // With mask bit 0x40, touching a movable entry is no contact unless its owner is immune to
        // knockback.
        if ((mask & 0x40) && (e.Flags() & ATA_MOVABLE) && !e.owner->IsKnockbackImmune()) continue;
        // A contact at index 12 stores 13, so the next call goes on behind it. The lock is dropped
        // between calls, so the index holds as long as the pool has not been rebuilt. Other modes
        // leave it alone.
        if (mode == 0 && resumeIndex) *resumeIndex = i + 1;
        return 1;
    }
    return 0;
}

// Scans the whole pool instead of stopping at the first support, handing *inOut on from one entry
// to the next. With *inOut 3 after a landing and floor 5 it becomes 5; without a landing the floor
// is not applied.
int CharAtari::FindSupportHeight(uint32_t mask, const Vector4& point, float height, float floor, float* inOut) {
    HitListReadGuard lock;
    int result = 0;
    for (int i = 0; i < g_charAtari.count; ++i) {
        CharAtari& e = *g_charAtari.items[i];
        if (!e.Has(ATA_ON | ATA_STATIC) || !PairAllowed(*this, e, mask)) continue;
        if (!(e.node->m_flags & 0x4)) continue;
        int on;
        {
            SpinReadGuard pose(e.owner->poseLock);
            on = EntryCollides(e) && StandOnTest(this, point, e.node, height, inOut);
        }
        if (!on) continue;
        *inOut = std::max(std::max(*inOut, floor), -99999.0f);
        result = 1;
    }
    return result;
}

// For callers that do not hold the pose lock; entry and its owner must exist, as they are used
// before any null check. The tests run from cheap to dear: seen from above, then the two balls,
// then the exact test.
int TestHitNodeVolume(const CharAtari* entry, const Vector4& point, float radius, uint32_t attackFlags,
                      float height1, float height2) {
    SpinReadGuard pose(entry->owner->poseLock);
    return TestHitNodeVolumePoseHeld(entry, point, radius, attackFlags, height1, height2);
}

int TestHitNodeVolumeExact(const CharAtari* entry, const Vector4& point, float radius, uint32_t attackFlags,
                           float height1, float height2) {
    if (attackFlags & kAttackCylinder) return TestNodeVolumeCylinder(entry, point, radius, height1, height2);
    return TestNodeVolumeSphere(entry, point, radius);
}

namespace {

// The balls around the two volumes do not meet: a certain miss. Every form
// of the exact tests but sphere on sphere starts by overlapping the
// attack's box with the volume's box (the attack cylinder's box spans its
// heights), and sphere on sphere is the distance of the centres. A sphere
// within e of a box in all three projections is within sqrt(1.5) * e of it.
bool BallsApart(const CObj* n, const Vector4& point, float radius, uint32_t attackFlags, float height1,
                float height2) {
    const bool cylinder = attackFlags & kAttackCylinder;
    const float e = std::fabs(radius), half = 0.5f * height1;
    const float dx = point.x - n->m_world.m[12], dy = point.y - n->m_world.m[13];
    // The attack cylinder starts height2 above the point and is height1 tall, so its centre is
    // half of height1 higher: z 10, height2 -1 and height1 4 give 11.
    const float dz = (cylinder ? point.z + height2 + half : point.z) - n->m_world.m[14];
    // Distance from the centre to a corner of the cylinder's box, whose half sides are e, e and
    // half: radius 2 and height1 2 give sqrt(8 + 1) = 3.
    const float cylinderReach = std::sqrt(2.0f * e * e + half * half);
    float reach;
    if (n->m_flags & 0x400) {
        // The factor is just over 1 / sqrt(3), so a cube of half side r has its corners just over
        // |w| from the centre. With w 10 and a sphere attack of radius 2, reach is 5.78 + 2 =
        // 7.78.
        const float r = 0.578f * std::fabs(n->m_bsphere.w);
        reach = cylinder ? cylinderReach + 1.7321f * r : e + r;
    } else {
        const Vector4& m = n->m_bbox.min;
        const Vector4& M = n->m_bbox.max;
        // The box need not be centred on its node, so each axis takes the further of its two ends:
        // -1 to 3 counts as 3. The root is the distance to the furthest possible corner, which
        // turning the node does not change.
        reach = (cylinder ? cylinderReach : (n->m_flags & 0x200) ? 1.2248f * e : 1.7321f * e) +
                std::sqrt(std::max(m.x * m.x, M.x * M.x) + std::max(m.y * m.y, M.y * M.y) +
                          std::max(m.z * m.z, M.z * M.z));
    }
    // The slack covers the exact tests' own rounding; a NaN goes on to them.
    return dx * dx + dy * dy + dz * dz > reach * reach * 1.001f + 1e-6f;
}

}  // namespace

int TestHitNodeVolumeNear(const CharAtari* entry, const Vector4& point, float radius, uint32_t attackFlags,
                          float height1, float height2) {
    // A null entry or node skips the shortcut and is left to the exact test.
    if (entry && entry->node && BallsApart(entry->node, point, radius, attackFlags, height1, height2)) return 0;
    return TestHitNodeVolumeExact(entry, point, radius, attackFlags, height1, height2);
}

void ClampToHitNodeVolume(const CharAtari* entry, Vector4* out, const Vector4& point, float radius,
                          uint32_t attackFlags, float height1, float height2) {
    // The point is copied first and the clamp then works on *out in place. The radius and heights
    // matter just to the cylinder form.
    if (!out) return;
    *out = point;
    SpinReadGuard pose(entry->owner->poseLock);
    if (attackFlags & kAttackCylinder)
        ClampToNodeVolumeCylinder(entry, *out, radius, height1, height2);
    else
        ClampToNodeVolumeSphere(entry, *out);
}

// The cheap checks on both characters come first, and the lock is taken just for the entries. The
// attacker needs at least 2 hp, the target at least 1. Kind bit 4 is required, which InitSubAtari
// gives to sub-hit parts.
int CCharMgr::IsValidAttackTarget(CCharMgr* other) {
    if (hp < 2.0f || !other || !(other->kind & 4)) return 0;
    if (other->hp < 1.0f || other->SharedPosition().x < -50000.0f) return 0;  // moved by its own worker
    if ((other->condFlags & 0x2000) || other->activeCount == 0) return 0;
    if (other->GetStatus(8) >= 9999.0f) return 0;
    if ((other->condFlags & 0x2010) || (other->stateFlags & 0x40000000u)) return 0;
    // Rebuilding frees other's ataList under the write lock, so the read lock keeps the list alive
    // during the walk.
    HitListReadGuard lock;
    for (int i = 0; i < other->ataCount; ++i) {
        const CharAtari& e = *other->ataList[i];
        if (!e.Has(ATA_ON | ATA_TARGET) || (e.Flags() & ATA_NOTARGET)) continue;
        // Asks the node again, because ATA_TARGET was copied at registration and the node's bit
        // may have changed since. One fitting entry is enough.
        if ((e.node->m_flags & 0x100) && (e.node->m_flags & kShapeBits)) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Sub-hit parts

CSubAtari* CCharMgr::GetPart(int n) const {
    // Null without a list, for n out of range, or for an empty slot; the part accessors below rely
    // on this to ignore bad numbers.
    return partList && n >= 0 && n < partCount ? partList[n] : nullptr;
}

namespace {
template <class F>
void ForParts(const CCharMgr& c, int n, F f) {
    // -1 means each existing part; other numbers without a part do nothing.
    if (n == -1) {
        for (int i = 0; i < c.partCount; ++i)
            if (CSubAtari* p = c.GetPart(i)) f(*p);
    } else if (CSubAtari* p = c.GetPart(n)) {
        f(*p);
    }
}
}  // namespace

void CCharMgr::SetPartHitEnabled(int n, int on) {
    // The entries stay in the pool; without ATA_ON the contact, support and target queries here
    // pass over them.
    ForParts(*this, n, [on](CSubAtari& p) { on ? p.SetAtaListFlags(ATA_ON) : p.ClearAtaListFlags(ATA_ON); });
}
void CCharMgr::StartPartTimerA(int n) {
    // Timers A and C exclude each other: starting one zeroes the other. Timer B leaves both as
    // they are, while C also stops B.
    ForParts(*this, n, [](CSubAtari& p) { p.partTimerA = 90, p.partTimerC = 0; });
}
void CCharMgr::StartPartTimerB(int n, int value, int max, int count) {
    ForParts(*this, n, [=](CSubAtari& p) {
        p.gaugeValue = value, p.gaugeMax = max, p.gaugeCount = count;
        p.partTimerB = 90;
    });
}
void CCharMgr::StartPartTimerC(int n) {
    ForParts(*this, n, [](CSubAtari& p) { p.partTimerC = 90, p.partTimerA = p.partTimerB = 0; });
}
void CCharMgr::SetPartNoRecoil(int n, int flag) {
    ForParts(*this, n, [flag](CSubAtari& p) { p.noRecoil = static_cast<uint8_t>(flag); });
}
void CCharMgr::SetPartValue(int n, int value) {
    ForParts(*this, n, [value](CSubAtari& p) { p.partValue = value; });
}
void CCharMgr::SetPartAtaValue(int n, int k, float value) {
    ForParts(*this, n, [=](CSubAtari& p) { p.SetAtaListValue(-1, k, value); });
}

void CCharMgr::ResetPartDamageStats(int n) {
    // Assigns through the CCalc base, so the damage statistics are reset and the rest of the part
    // is kept. Here -1 does not mean all parts; it does nothing.
    if (CSubAtari* p = GetPart(n)) static_cast<CCalc&>(*p) = CCalc{};
}
float CCharMgr::GetPartTotalDamage(int n) const {
    const CSubAtari* p = GetPart(n);
    // -1 tells a missing part from one that has taken no damage, which gives 0.
    return p ? p->totalDamage : -1.0f;
}
int CCharMgr::GetPartHitCount(int n) const {
    const CSubAtari* p = GetPart(n);
    return p ? p->hits : -1;
}
Vector4 CCharMgr::GetPartPos(int n) {
    if (CSubAtari* p = GetPart(n)) return *p->GetPos();
    return *GetPos();
}

CharLight* CCharMgr::FindCharLight(int id) const {
    // The first light with this key wins. The pointer leads into the lights array itself, so it is
    // good just as long as that array.
    for (int i = 0; i < lightCount; ++i)
        if (lights[i].def.key == id) return &lights[i];
    return nullptr;
}

namespace {

uint32_t PartHitFlags(const SSubAtariSet& e) {
    // 0x811 is ATA_ON, ATA_MOVABLE and ATA_SUBPART.
    uint32_t f = 0x811;
    if (e.flags & 0x8) f |= ATA_NOTARGET;
    if (e.flags & 0x10) f |= ATA_SOLID;
    return f;
}

void SetPartHp(CSubAtari& part, const SSubAtariSet& e, const CCharMgr& owner) {
    // With hpMode 0 the value is thousandths of the owner's maximum: 250 of 8000 gives 2000.
    // Otherwise it is the hp itself. Either way the part starts full.
    part.maxHp = part.hp =
        e.hpMode != 0 ? static_cast<float>(e.hp) : static_cast<float>(e.hp) * owner.maxHp * 0.001f;
    part.SetMode(e.hpMode);
}

}  // namespace

// The part first takes over the owner's level and stats, then the set's own values are laid on
// top, and last its hit entries are made or refreshed. A set of kind 0 leaves the part untouched.
void CCharMgr::InitSubAtari(CSubAtari* part, const SSubAtariSet* e, int rebuild) {
    if (!part || !e || e->kind == 0) return;
    part->ownerChar = this;
    part->ownerNode = modelRoot ? modelRoot->FindNode(e->nodeName) : nullptr;
    part->kind = 4;
    part->level = level, part->sizeClass = sizeClass;
    part->maxHp = maxHp, part->hp = hp;
    part->attack = attack, part->defense = defense, part->experience = experience, part->gold = gold;
    part->typeCode = typeCode;
    // Comes after the copied stats and before the set's hp and stat changes, so those changes have
    // the last word.
    ArrangeGameMain()->RefreshCharacterStats(part);

    for (int i = 0; i < 68; ++i) {
        if (!e->attributes[i]) continue;
        // Each nonzero attribute goes into the first of six byte pairs (index, value) whose value
        // is 0. With the first pair free, attribute 5 of value 20 is stored there as 5, 20. Once
        // the six are taken, further ones are dropped.
        for (int s = 0; s < 6; ++s) {
            uint8_t* pair = &part->attributes[s * 2];
            if (pair[1] != 0) continue;
            pair[0] = static_cast<uint8_t>(i), pair[1] = e->attributes[i];
            break;
        }
    }
    SetPartHp(*part, *e, *this);
    float* stats[3] = {&part->attack, &part->defense, &part->experience};
    for (int k = 0; k < 3; ++k) {
        // Percent first, then the fixed amount: attack 200 with paramA 150 and paramB 10 becomes
        // 310. A zero means no change, not a factor of zero.
        if (e->paramA[k]) *stats[k] *= static_cast<float>(e->paramA[k]) * 0.01f;
        if (e->paramB[k]) *stats[k] += static_cast<float>(e->paramB[k]);
    }

    const uint32_t f = PartHitFlags(*e);
    HitListWriteGuard lock;
    if (rebuild == 0) {
        for (int i = 0; i < part->ataCount; ++i) {
            // Drops ATA_ON, ATA_MOVABLE, ATA_SUBPART and ATA_NOTARGET before setting them afresh.
            // The bits taken from the node at registration stay, and OrFlags takes ATA_MOVABLE
            // away again from static entries.
            part->ataList[i]->ClearFlags(0x1811);
            part->ataList[i]->OrFlags(f);
        }
    } else {
        part->ClearHitList();
        part->BuildHitList(f);
    }
}

void CCharMgr::ResetAllSubAtari() {
    ObjSetLibrary* lib = ObjSets();
    if (!lib || !partList) return;
    for (int i = 0; i < partCount; ++i) {
        // Reset for each part, so a lookup that finds nothing leaves null and the part is skipped.
        const SSubAtariSet* e = nullptr;
        lib->GetSubAtari(objSetId, i, &e);
        if (partList[i] && e) ResetSubAtari(partList[i], e);
    }
}

void CCharMgr::TakePartHpFromMaximum() {
    ObjSetLibrary* lib = ObjSets();
    if (!lib || !partList) return;
    for (int i = 0; i < partCount; ++i) {
        const SSubAtariSet* e = nullptr;
        lib->GetSubAtari(objSetId, i, &e);
        // Parts with hpMode 0 depend on the owner's maxHp, so they are worked out again from its
        // present value, which also refills them. Parts with fixed hp keep what they have.
        if (partList[i] && e && e->hpMode == 0) SetPartHp(*partList[i], *e, *this);
    }
}

void CCharMgr::ResetSubAtari(CSubAtari* part, const SSubAtariSet* e) {
    if (!part || !e) return;
    SetPartHp(*part, *e, *this);
    // Other characters' body and hit tests read the nodes' hit bytes and
    // flags under the list's read lock, on their own workers.
    HitListWriteGuard lock;
    if (CObj* m = part->modelRoot) {
        // Set bits 1 and 2 become the root node's body and target bits, and option its static bit.
        // This has to precede BuildHitList, which copies them into the entries.
        m->m_flags = (m->m_flags & ~0x180u) | ((e->flags & 1) ? 0x80u : 0u) | ((e->flags & 2) ? 0x100u : 0u);
        m->m_flags2 = (m->m_flags2 & ~0x100u) | (e->option ? 0x100u : 0u);
        m->SetHitGroup(4, 0xFFFFFFFFu);
        m->SetHitTargetMask(15, 0xFFFFFFFFu);
    }
    part->ClearHitList();
    part->BuildHitList(PartHitFlags(*e));
}
