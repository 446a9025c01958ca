/*
 * Keeps a fixed table of the monsters near the party, with the state that animates an HP gauge for
 * each, and handles touches on field objects and buttons. Update drives the table: on a scan step
 * it hands near monsters from the arrange pool to Add, then it advances the highlight and the used
 * entries until Free releases them. The rows of used entries stay consecutive from 0, since Add
 * appends at the bottom and a released or replaced entry pulls up those below. The TrackedActors
 * wrappers forward to the running field's table, while SelectTouchTarget works on GameMain itself.
 */
#include "field/tracked.h"

#include <algorithm>
#include <cmath>

#include "actor/arrangebase.h"
#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/touchinput.h"
#include "field/frameservices.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/hudpanels.h"
#include "field/map/fieldobj.h"
#include "field/registry.h"

namespace {

constexpr float kNearLimit = 144.0f, kBossLimit = 10000.0f;  // squared 12 and 100 units

// A part whose gauge counts on its owner has part mode 1 (the HP mode of its set entry).
int PartMode(CCharMgr* c) {
    // Null and characters that are no part count as mode 0, so callers can test the mode without
    // checking the type first.
    if (!c || !c->IsSubAtari()) return 0;
    const CSubAtari* part = dynamic_cast<const CSubAtari*>(c);
    return part ? part->hpMode : 0;
}

// One entry with 0x1 and 0x200 and without 0x1000, the hit-enabled byte set.
bool HittableLoose(const CCharMgr* c) {
    // The guard is held over the whole walk, so the list is read under one lock. Both wanted bits
    // must sit on the same entry; two entries with one bit each do not count.
    HitListReadGuard lock;
    if (!c->hitEnabled) return false;
    for (int i = 0; i < c->ataCount; ++i) {
        const CharAtari* e = c->ataList ? c->ataList[i] : nullptr;
        if (!e) continue;
        const uint32_t f = e->Flags();
        if ((f & (ATA_ON | ATA_TARGET)) == (ATA_ON | ATA_TARGET) && !(f & ATA_NOTARGET)) return true;
    }
    return false;
}

// 1 present and hittable, 2 gone or not hittable (the entry's leave rule).
int AliveFlag(const CCharMgr* c) {
    if (!c) return 2;
    HitListReadGuard lock;
    if (!c->hitEnabled) return 2;
    for (int i = 0; i < c->ataCount; ++i) {
        const CharAtari* e = c->ataList ? c->ataList[i] : nullptr;
        if (!e) continue;
        const uint32_t f = e->Flags();
        // Looser than HittableLoose: an active entry counts even without the target bit, and fails
        // only when target and no-target are both set. An entry already in the table is therefore
        // kept under conditions that would not let it in.
        if ((f & ATA_ON) && (f & (ATA_TARGET | ATA_NOTARGET)) != (ATA_TARGET | ATA_NOTARGET)) return 1;
    }
    return 2;
}

bool HasObjectSet(CCharMgr* c) {
    // The id is checked against the range before the library sees it, and a set with an empty name
    // counts as none.
    if (c->objSetId < 0 || c->objSetId >= kObjectSetCount) return false;
    ObjSetLibrary* lib = c->ObjSets();
    const ObjectSet* set = lib ? lib->GetSet(c->objSetId) : nullptr;
    return set && set->setName[0];
}

bool InBoxInclusive(const Vector4& p, const Vector4& centre, float half) {
    // This is a cube, so a corner passes here that lies beyond the squared limit: offsets of 12,
    // 12 and 12 give 432, which Update then rejects against 144.
    return std::fabs(p.x - centre.x) <= half && std::fabs(p.y - centre.y) <= half &&
           std::fabs(p.z - centre.z) <= half;
}

CGame* GameOf(GameMain& gm) { return gm.owner ? gm.owner : CurrentGame(); }

}  // namespace

float TrackedActors::HpFraction(CCharMgr* actor) {
    if (!actor) return 0.0f;
    // A mode 1 part shows its owner's HP; without an owner it falls back to its own.
    CCharMgr* source = PartMode(actor) == 1 && actor->ownerChar ? actor->ownerChar : actor;
    const float hp = source->GetStatus(2);
    // Less than one point counts as empty, so 0.5 of 100 gives 0 and not 0.005.
    if (hp < 1.0f) return 0.0f;
    const float maxHp = source->GetStatus(1);
    return maxHp > 0.0f ? hp / maxHp : 0.0f;
}

void TrackedActorTable::Forget(const CCharMgr* actor) {
    if (!actor) return;
    // The entry stays in use and keeps its row. Update then finds a null actor, lets the gauge
    // drain and leave, and frees the entry at the end.
    for (TrackedEntry& e : entries)
        if (e.actor == actor) e.actor = nullptr;
}

TrackedEntry* TrackedActorTable::NextEntry(const TrackedEntry* entry) {
    // The walk goes by row and not by table index. It relies on rows without gaps, because a
    // missing row would end it early.
    const int row = entry ? entry->row + 1 : 0;
    for (TrackedEntry& e : entries)
        if (e.state == 1 && e.row == row) return &e;
    return nullptr;
}

TrackedEntry* TrackedActorTable::FindNth(const CCharMgr* actor, int n, int mainPartsOnly) {
    for (TrackedEntry& e : entries) {
        CCharMgr* a = e.actor;
        if (!a) continue;
        bool match;
        if (a->IsSubAtari()) {
            if (mainPartsOnly && PartMode(a) != 1) continue;
            // A part is matched through its owner, never by its own pointer.
            match = a->ownerChar == actor;
        } else {
            match = a == actor;
        }
        // n is counted down on matches only, so 0 gives the first match.
        if (match && n-- == 0) return &e;
    }
    return nullptr;
}

void TrackedActorTable::Highlight(const CCharMgr* actor, const CCharMgr* boss) {
    for (int i = 0; i < kEntries; ++i) {
        TrackedEntry& e = entries[i];
        if (e.state != 1 || e.actor != actor) continue;
        highlight = i;
        highlightTimer = kHighlightSteps;
        // The null test keeps a forgotten entry from being marked as boss when there is no boss.
        if (actor && actor == boss) e.boss = 1;
        return;
    }
}

int TrackedActorTable::Add(CCharMgr* actor, float distanceSq, const CCharMgr* boss) {
    if (!actor || !HasObjectSet(actor)) return -1;
    int freeIndex = -1, farthest = -1;
    // Starting from the newcomer's own distance means only a farther entry can be replaced. With a
    // newcomer at 50 and entries at 60 and 90, the one at 90 is chosen.
    float farDistance = distanceSq;
    for (int i = 0; i < kEntries; ++i) {
        const TrackedEntry& e = entries[i];
        if (e.state == 1 && e.actor == actor) return -1;
        // Once a free entry is found the search for a victim stops, but the loop runs on because
        // the actor may still be listed further down.
        if (freeIndex >= 0) continue;
        if (e.state == -1) {
            freeIndex = i;
        } else if (e.distance > farDistance) {
            farthest = i;
            farDistance = e.distance;
        }
    }
    int index = freeIndex;
    if (index < 0) {
        if (farthest < 0) return -1;
        index = farthest;
        // The index is about to mean another actor, so a highlight on it must go.
        if (highlight == index) highlight = -1;
        for (int i = 0; i < kEntries; ++i)
            if (i != index && entries[i].state == 1 && entries[i].row > entries[index].row) {
                // Rows below the replaced one move up. The offset of -17 lets Update animate the
                // move: -13, -9, -5, -1, then 0.
                --entries[i].row;
                entries[i].rowOffset += kRowShift;
            }
    }
    int row = 0;
    // The reused entry is left out, since it still carries its old row and may still be marked in
    // use.
    for (int i = 0; i < kEntries; ++i)
        if (i != index && entries[i].state == 1) row = std::max(row, entries[i].row + 1);
    TrackedEntry& e = entries[index];
    e.actor = actor;
    e.distance = distanceSq;
    e.displayTimer = e.away = e.rowOffset = 0;
    e.slide = 5;
    e.row = row;
    // The gauge starts at the real fraction, so a monster that is already hurt does not drain from
    // full when it appears.
    e.shown = TrackedActors::HpFraction(actor);
    e.state = 1;
    e.boss = actor == boss ? 1 : 0;
    return index;
}

void TrackedActorTable::Free(int index) {
    TrackedEntry& e = entries[index];
    e.state = -1;
    if (highlight == index) highlight = -1;
    // Closes the gap in the rows in the same way as the replacement in Add; NextEntry depends on
    // it.
    for (TrackedEntry& o : entries)
        if (o.state == 1 && o.row > e.row) {
            --o.row;
            o.rowOffset += kRowShift;
        }
}

void TrackedActorTable::Update(GameMain& gm, int scan) {
    CGame* game = GameOf(gm);
    const CCharMgr* boss = game ? game->currentBoss : nullptr;
    const uint32_t frame = game ? game->stepCounter : 0;
    const float limit = boss ? kBossLimit : kNearLimit;

    // 1. The members whose boxes catch monsters: three at most.
    CCharMgr* members[GameMain::kActiveSlots] = {};
    int memberCount = 0;
    // Empty slots are skipped and do not count towards the three.
    for (int s = 0; s < GameMain::kActiveSlots && memberCount < 3; ++s)
        if (CCharMgr* m = gm.GetPartyActor(gm.activeSlots[s])) members[memberCount++] = m;
    const float half = boss ? 100.0f : 12.0f;

    // 2. One actor in seven per step.
    if (scan) {
        const int count = ArrangePool::Count();
        // Step 9 looks at actors 2, 9, 16 and so on; seven consecutive steps cover the pool.
        for (int i = static_cast<int>(frame % 7); i < count; i += 7) {
            CCharMgr* c = ToCharMgr(ArrangePool::At(i));
            if (!c || c->kind != 4 || PartMode(c) != 0 || c->hp < 1.0f) continue;
            // A character with parts is accepted without its own hit test, since only those
            // without parts must pass HittableLoose.
            if (c->partCount < 1 && !HittableLoose(c)) continue;
            const Vector4 p = c->Position();
            // The start value lies above both limits, so a monster in no member's box is not
            // added.
            float best = 999999.0f;
            for (int m = 0; m < memberCount; ++m)
                if (InBoxInclusive(p, members[m]->Position(), half)) best = std::min(best, p.DistanceSq3(members[m]->Position()));
            // The limit itself is excluded: a monster exactly 12 units away passes the box, but
            // its 144 is not below 144.
            if (best < limit) Add(c, best, boss);
        }
    }

    // 3.
    if (highlightTimer > 0 && --highlightTimer == 0) highlight = -1;

    // 4.
    for (int i = 0; i < kEntries; ++i) {
        TrackedEntry& e = entries[i];
        if (e.state != 1) continue;
        CCharMgr* a = e.actor;
        const float r = TrackedActors::HpFraction(a);
        int w = AliveFlag(a);
        if (r < e.shown) {
            e.displayTimer = kDisplaySteps;
            // The gauge follows a loss by 0.02 per step, and the next test corrects an overshoot:
            // from 1.0 towards 0.97 it goes to 0.98, then 0.96, which is raised to 0.97. Healing
            // takes the same path and shows at once.
            e.shown -= 0.02f;
        }
        if (e.shown < r) {
            e.shown = r;
            e.displayTimer = kDisplaySteps;
        }
        if (r != e.last) {
            e.last = r;
            if (highlight == i) highlightTimer = kHighlightSteps;
        }
        // A boss with HP left stays listed even while it cannot be hit.
        if (a && a == boss && r > 0.0f) w = 0;
        // Steps without actor updates cancel a departure, so gauges do not run out while the
        // actors stand still.
        if (!scan || w == 0) {
            e.displayTimer = kDisplaySteps;
            e.away = 0;
        }
        if (e.displayTimer > 0) {
            --e.displayTimer;
            if (e.slide > kSlideIn) e.slide = std::max(e.slide - 4, kSlideIn);
        } else if (e.slide < 0) {
            e.slide = std::min(e.slide + 4, 0);
        } else {
            // A fresh entry normally comes here first, as Add left the timer at 0 and the slide at
            // 5. While the monster is present the timer is refilled below, and the slide reaches
            // -54 after 15 updates.
            e.slide = std::max(e.slide - 4, kSlideIn);
        }
        if (e.away > 0) {
            e.displayTimer = kDisplaySteps;
            if (e.away > 120) {
                Free(i);
                // The entry is free now; the code below must not touch it.
                continue;
            }
            // Replaces the slide computed above. It runs from -52 at count 91 to 21 at count 120,
            // and the entry is freed at 121.
            if (e.away > 90) e.slide = (e.away - 90) * 75 / 30 + kSlideIn;
            ++e.away;
        } else if (!a || e.shown <= 0.0f || a->GetStatus(2) < 1.0f || w == 2) {
            // In a boss fight the count starts at 75, so the gauge waits 16 counts instead of 90
            // before it slides out.
            e.away = boss && w == 2 ? 75 : 1;
        } else {
            e.displayTimer = kDisplaySteps;
        }
        if (e.rowOffset > 0)
            e.rowOffset = std::max(e.rowOffset - 4, 0);
        else if (e.rowOffset < 0)
            e.rowOffset = std::min(e.rowOffset + 4, 0);
        // Each entry refreshes its distance every 32 steps, entry 5 on steps 5 and 37. The mask
        // matches the 32 entries; a larger table would need a wider one.
        if (a && (frame & 31u) == static_cast<uint32_t>(i)) {
            float d = 9999999.0f;
            for (int s = 0; s < GameMain::kActiveSlots; ++s)
                if (CCharMgr* m = gm.GetPartyActor(gm.activeSlots[s])) d = std::min(d, a->Position().DistanceSq3(m->Position()));
            e.distance = d;
            // Distance alone starts a departure only without a boss. A living monster back inside
            // the limit cancels it, but not before its next refresh.
            if (e.away < 1 && !boss && d > kNearLimit)
                e.away = 1;
            else if (w != 2 && e.away > 0 && a->GetStatus(2) >= 1.0f && d < limit)
                e.away = 0;
        }
    }
}

// == The running field's table ==

namespace {
TrackedActorTable* Table() {
    // Null when no field is running, which the wrappers below turn into no action, null or -1.
    GameMain* gm = FindCurrentGameMain();
    return gm ? &gm->trackedActors : nullptr;
}
const CCharMgr* Boss() {
    const CGame* game = CurrentGame();
    return game ? game->currentBoss : nullptr;
}
}  // namespace

void TrackedActors::Reset() {
    if (TrackedActorTable* t = Table()) t->Reset();
}
void TrackedActors::Forget(CCharMgr* actor) {
    if (TrackedActorTable* t = Table()) t->Forget(actor);
}
void TrackedActors::Highlight(CCharMgr* actor) {
    if (TrackedActorTable* t = Table()) t->Highlight(actor, Boss());
}
TrackedEntry* TrackedActors::NextEntry(const TrackedEntry* entry) {
    TrackedActorTable* t = Table();
    return t ? t->NextEntry(entry) : nullptr;
}
TrackedEntry* TrackedActors::FindNth(const CCharMgr* actor, int n, int mainPartsOnly) {
    TrackedActorTable* t = Table();
    return t ? t->FindNth(actor, n, mainPartsOnly) : nullptr;
}
int TrackedActors::Add(CCharMgr* actor, float distanceSq) {
    TrackedActorTable* t = Table();
    return t ? t->Add(actor, distanceSq, Boss()) : -1;
}
void TrackedActors::Update(int scan) {
    if (GameMain* gm = FindCurrentGameMain()) gm->trackedActors.Update(*gm, scan);
}
// This is the table size and not the number in use, so a loop over At must expect null.
int TrackedActors::Count() { return Table() ? TrackedActorTable::kEntries : 0; }
CCharMgr* TrackedActors::At(int i) {
    TrackedActorTable* t = Table();
    if (!t || i < 0 || i >= TrackedActorTable::kEntries || t->entries[i].state != 1) return nullptr;
    return t->entries[i].actor;
}

// == Touches ==

float ZoomSliderValue(float x) {
    // The slider has two scales that meet at 592: 480 gives 0.5, 592 gives 1, 632 gives 1.5 and
    // 672 gives 2.
    float zoom = (x - 368.0f) / 224.0f;
    if (zoom > 1.0f) zoom = (x - 592.0f) / 80.0f + 1.0f;
    return std::clamp(zoom, 0.0f, 2.0f);
}

CArrangeBase* TouchRegionObject(int regionId) {
    if (regionId < CArrangeBase::kTouchRegionBase || regionId > 2499) return nullptr;
    const int count = ArrangePool::Count();
    for (int i = 0; i < count; ++i)
        if (CArrangeBase* o = ArrangePool::At(i); o && o->arrangeId + CArrangeBase::kTouchRegionBase == regionId)
            return o;
    return nullptr;
}

namespace {
constexpr int kTouchRelease = 3;

void StampPinchTime() {
    if (TouchInput* t = ArrangeTouch()) t->SetLastPinchTimeNow();
}
}  // namespace

void GameMain::SelectTouchTarget(int id, CArrangeBase* object, int, int eventKind, int value) {
    CGame* game = owner ? owner : CurrentGame();
    // One of these bits is enough to drop the event, releases included.
    if (game && (game->fieldFlags & 0x409)) return;
    const bool release = eventKind == kTouchRelease;
    if (id >= 2000 && id <= 2499) {
        if (!object) return;
        if (object->kind & 0xFF) {
            CCharMgr* c = ToCharMgr(object);
            // Only a living, hittable character without a lock guard becomes the target; otherwise
            // the current target stays.
            if (c && (c->kind & 0x04) && c->hp >= 1.0f && c->hitEnabled > 0 && !c->lockGuard) {
                lockOnTarget = c;
                hud::TraceLockOnPanel(c);
            }
            return;
        }
        if (!(object->kind & 0x10000)) return;
        CCharMgr* leader = game ? game->leader : nullptr;
        // The other members go and collect it.
        for (int n = 0; n < 4; ++n) {
            CPlayer* p = dynamic_cast<CPlayer*>(GetPartyActor(n));
            if (!p || p == leader) continue;
            // The lock target is cleared together with setting the pickup, so a member does not
            // hold both.
            p->lockTarget = nullptr;
            p->pickupTarget = object;
            p->aiMode = 11;
            p->engageCount = 1;
        }
        return;
    }
    // Buttons 6501 and 6503 never mark themselves touched.
    auto button = [&](int k, int request, int downValue) {
        // A nonzero value ends the touch without a request; only a release with value 0 raises
        // one.
        if (release || value) {
            menuTouchDown[k] = 0;
            if (!value) touchRequests[request] = 1;
        } else {
            menuTouchDown[k] = downValue;
        }
    };
    switch (id) {
    case 6501: button(0, 2, 0); break;
    // The touch slot and the request have different numbers: a press sets menuTouchDown[1], the
    // release clears it and raises touchRequests[0].
    case 6502: button(1, 0, 1); break;
    case 6503: button(2, 3, 0); break;
    case 6504:
        if (release) touchRequests[1] = 1;
        break;
    case 6505:
        if (camera) camera->ResetZoomLever();
        StampPinchTime();
        break;
    case 6506: {
        float x = 0.0f, y = 0.0f;
        if (TouchInput* t = ArrangeTouch()) t->GetDragPos(&x, &y);
        // Drag positions are half the slider's units: a drag x of 240 becomes 480 and gives 0.5.
        if (camera) camera->SetZoomLever(ZoomSliderValue(2.0f * x));
        StampPinchTime();
        break;
    }
    case 6507:
        if (release) lockOnTarget = nullptr;
        break;
    default: break;
    }
}
