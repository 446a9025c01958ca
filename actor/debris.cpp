/*
 * Carries a dropped item from spawn request to collection. QueueDebrisSpawn reserves a place in
 * the live counter before anything is built, SpawnDebrisFromRequest turns the request into an
 * item, and the item's destructor gives the place back. In between, CheckPickup and Update move
 * and age the item, PreCalc finds its shadow point, and Draw and DrawShadow show it. The party
 * snapshot must be filled before the pick-up tests and the collection queue emptied after them.
 */
#include "actor/debris.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "actor/actorgfx.h"
#include "actor/player.h"
#include "app/atode.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/deferredtask.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/ui/worldpopups.h"
#include "libmisc/libcpu.h"
#include "platform/random.h"

namespace {

constexpr float kPiDebris = 3.14159265f;
constexpr int kSoundPickup = 10;
constexpr float kDefaultReach = 2.2f;

// What the workers' pick-up tests read: filled on the main thread before
// the update pass, read-only during it.
struct PickupParty {
    int count = 0;
    CCharMgr* member[4] = {};
    Vector4 pos[4];
    float reach[4] = {};
    float leaderReach = kDefaultReach;
    int mapNo = 0;
};
PickupParty g_party;

struct PickupRecord {
    int32_t item;
    CCharMgr* member;
    Vector4 position;
};
std::mutex g_pickupMutex;
std::vector<PickupRecord> g_pickups;

float ReachOf(CCharMgr* c) {
    const auto* p = dynamic_cast<const CPlayer*>(c);
    return p ? p->pickupReach : kDefaultReach;
}

// The field's live-item counter, never below 0.
void DecrementLive(std::atomic<int32_t>& counter) {
    int32_t n = counter.load(std::memory_order_relaxed);
    // A failed exchange reloads n, so the test against 0 is repeated on the fresh value before
    // each new try.
    while (n > 0 && !counter.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
    }
}

}  // namespace

CDebris2D::CDebris2D() {
    std::snprintf(placeName, sizeof placeName, "deb2d");
    std::snprintf(name, sizeof name, "deb2d");
    scriptLabel[0] = talkLabel[0] = eventLabel[0] = 0;
    kind = kKindFlat;
    const GameMain* gm = ArrangeGameMain();
    // The counter already includes this item, reserved when it was queued. Update uses the low
    // three bits of the id to spread the resting items' ground tests over the frames.
    arrangeId = 500 + (gm ? gm->liveDroppedItems.load(std::memory_order_relaxed) : 0);
}

CDebris2D::~CDebris2D() {
    if (GameMain* gm = ArrangeGameMain()) DecrementLive(gm->liveDroppedItems);
    ForgetRefsToAll(this);
}

void CDebris2D::Launch(int item, const Vector4& start, int launchKind, float speed) {
    itemCode = item;
    kind = launchKind;
    SetPosVec(start);
    const float s = speed * (0.075f + 0.1f * RandomFloat());
    const float a = kPiDebris - static_cast<float>(plat::Rand() % 360) * 0.0174533f;
    // Sine and cosine of one angle keep the horizontal speed at s whatever direction was drawn.
    velocity = Vector4(-s * std::sin(a), s * std::cos(a), 0.0f, 0.0f);
    verticalSpeed = 0.4f + 0.2f * RandomFloat();
    lifetime = 300.0f;
    GameMain* gm = ArrangeGameMain();
    const auto* rec = gm ? static_cast<const ItemData*>(gm->GetItemData(item)) : nullptr;
    if (rec) {
        iconId = rec->icon;
        // The kinds are compared whole here, while CheckPickup tests a single bit: a kind with
        // further bits set keeps the lifetime of 300.
        if (launchKind == kKindCollectable || launchKind == kKindBurst) lifetime = 1800.0f;
    } else {
        // Without a data record there is no icon, and an item without an icon is removed by
        // PreCalc or, if young and collectable, by CheckPickup.
        iconId = -1;
    }
}

// Removal always goes through the deferred release; one request is enough.
void CDebris2D::RequestRemoval() {
    if (removePending) return;
    removePending = 1;
    SetAtode(kTaskDeleteObject, reinterpret_cast<uintptr_t>(this), 1);
}

// The fade in Update can request the removal too. Whichever comes first wins, since RequestRemoval
// ignores repeats.
void CDebris2D::ExpiryCheck() {
    if (IsExpired()) RequestRemoval();
}

int CDebris2D::Update(int, int, int) {
    GameMain& gm = CurrentGameMain();
    const float t = timeStep;
    const bool burst = kind == kKindBurst;
    age += t;
    // The fade begins 30 before the lifetime ends: with a lifetime of 300 it starts once age
    // passes 270. A burst item needs only 10 of fading, so it goes earlier, with the pick-up
    // sound.
    if (lifetime - 30.0f < age) {
        fadeTime += t;
        if (fadeTime > (burst ? 10.0f : 30.0f) && !removePending) {
            if (burst) gm.PlaySE3DAt(kSoundPickup, position);
            RequestRemoval();
        }
    }
    fadeAlpha = 1.0f - std::min(fadeTime / (burst ? 10.0f : 30.0f), 1.0f);

    bool stay = false;
    switch (bounceState) {
    case 0: {
        verticalSpeed = std::max(verticalSpeed - 0.0588f * t, -3.0f);
        Vector4 contact;
        // A wall turns both horizontal components round, so the item flies back the way it came
        // whatever the wall's angle.
        if (gm.HitCheck(position, Vector4(velocity.x, velocity.y, 0.0f), &contact, nullptr, 3, nullptr)) {
            velocity.x = -velocity.x;
            velocity.y = -velocity.y;
        }
        const Vector4 v(0.0f, 0.0f, t * verticalSpeed);
        groundHeight = gm.GetGroundHeight(position);
        // Ground at least 0.25 below means the item is still in flight and may strike a surface.
        // Nearer or higher ground stops it sideways and hands over to state 1.
        if (groundHeight <= position.z - 0.25f) {
            if (gm.HitCheck(position, v, &contact, nullptr, 3, nullptr)) {
                position.z = contact.z;
                velocity.x *= 0.4f;
                velocity.y *= 0.4f;
                // The sign test makes the result upward either way: -0.5 becomes 0.3 and bounces
                // again, while -0.1 becomes 0.06, under the 0.1 limit, and goes on to state 2.
                verticalSpeed *= verticalSpeed < 0.0f ? -0.6f : 0.6f;
                stay = true;
                if (verticalSpeed < 0.1f) bounceState = 2;
            }
        } else {
            velocity.x = velocity.y = 0.0f;
            verticalSpeed = verticalSpeed <= 0.0f ? verticalSpeed * 0.5f : 0.0f;
            bounceState = 1;
        }
        break;
    }
    case 1:
        // On this map a settling item hangs at its present height and no ground is looked up.
        if (gm.mapNo == 738) {
            stay = true;
            verticalSpeed = 0.0f;
            break;
        }
        groundHeight = gm.GetGroundHeight(position);
        // Repeated steps pull the speed toward 0.1 upward, which lifts an item sunk in the ground
        // until it is within 0.3 of the surface. Between there and 0.5 above, it stops; higher up
        // it returns to flight.
        verticalSpeed = 0.01f + 0.9f * verticalSpeed;
        if (position.z <= groundHeight + 0.5f) {
            if (position.z > groundHeight - 0.3f) {
                stay = true;
                verticalSpeed = 0.0f;
            }
        } else {
            bounceState = 0;
        }
        break;
    case 2:
        if (verticalSpeed < 0.0f) {
            velocity.x *= 0.4f;
            velocity.y *= 0.4f;
            verticalSpeed *= -0.6f;
        }
        if (verticalSpeed < 0.1f) {
            velocity = Vector4();
            verticalSpeed = 0.0f;
            bounceState = 3;
            // This makes the next Update start the fade, so a burst item vanishes about 10 after
            // coming to rest.
            if (burst) lifetime = age + 30.0f;
        } else {
            bounceState = 0;
        }
        break;
    default: {
        velocity = Vector4();
        verticalSpeed = 0.0f;
        const CGame* game = ArrangeGame();
        const uint32_t frame = game ? game->stepCounter : 0;
        // Each resting item looks up the ground on one step in eight: id 503 ends in binary 111,
        // so it does so when the counter's low bits are 111. Ground more than 0.35 above the item
        // sends it back to state 1 to rise.
        if (((frame ^ static_cast<uint32_t>(arrangeId)) & 7) == 0) {
            groundHeight = gm.GetGroundHeight(position);
            if (position.z < groundHeight - 0.35f) bounceState = 1;
        }
        break;
    }
    }
    position.x += velocity.x * t;
    position.y += velocity.y * t;
    // Set when a state has already fixed the height for this step; adding the speed would move the
    // item off it.
    if (!stay) position.z += t * verticalSpeed;
    return 1;
}

void CDebris2D::CheckPickup() {
    if (removePending) return;
    const bool collectable = (kind & kKindCollectable) != 0;
    const bool young = age <= 10.0f;
    if (collectable && young && iconId < 0) {
        RequestRemoval();
        return;
    }
    if (!collectable || young) {
        ExpiryCheck();
        return;
    }
    const PickupParty& party = g_party;
    // The leader's reach decides for every member whether the item is drawn at all; the member's
    // own reach only sets the pull speed below.
    const float r = party.mapNo == 744 ? 12.0f : party.leaderReach;
    const Vector4 start = position;
    int best = -1;
    float bestSq = 0.0f;
    for (int i = 0; i < party.count; ++i) {
        const Vector4& m = party.pos[i];
        // The reach is a box tested on each axis, but the nearest member is chosen by horizontal
        // distance alone. On a tie the earlier party slot keeps the item.
        if (std::fabs(m.x - start.x) > r || std::fabs(m.y - start.y) > r || std::fabs(m.z - start.z) > r) continue;
        const float dx = m.x - start.x, dy = m.y - start.y;
        const float sq = dx * dx + dy * dy;
        if (best < 0 || sq < bestSq) best = i, bestSq = sq;
    }
    if (best < 0) {
        ExpiryCheck();
        return;
    }
    const Vector4& m = party.pos[best];
    const Vector4 d(m.x - start.x, m.y - start.y, m.z - start.z);
    // The pull weakens beyond a horizontal distance of 4: at 8 the divisor is 2. With a reach of
    // 2.2 the step at close range is about 0.73; on map 744 it comes to the cap of 1 anywhere in
    // the box.
    const float f = std::max(1.0f, std::sqrt(d.x * d.x + d.y * d.y) * 0.25f);
    float s = std::min((party.mapNo == 744 ? 8.00004f : party.reach[best] * 0.33333f) / f, 1.0f);
    // An item still flying or bouncing is pulled at a tenth, so its own motion prevails until it
    // settles.
    if (bounceState != 1 && bounceState != 3) s *= 0.1f;
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (len > 0.0f) {
        // Capping each axis at the remaining distance keeps the item from overshooting: 0.2 away
        // with a step of 0.5, it moves 0.2.
        auto limit = [](float move, float most) { return std::clamp(move, -std::fabs(most), std::fabs(most)); };
        position.x += limit(d.x / len * s, d.x);
        position.y += limit(d.y / len * s, d.y);
        position.z += limit(d.z / len * s, d.z);
    }
    // Measured from where the item stood before the drift, with more room below it than above
    // because a member's position may lie well under the item.
    const bool inside = m.x >= start.x - 0.5f && m.x <= start.x + 0.5f && m.y >= start.y - 0.5f &&
                        m.y <= start.y + 0.5f && m.z >= start.z - 1.5f && m.z <= start.z + 0.5f;
    if (!inside) {
        ExpiryCheck();
        return;
    }
    // Marking the item first makes later CheckPickup calls return at once, so it is queued for
    // collection a single time.
    RequestRemoval();
    std::lock_guard<std::mutex> g(g_pickupMutex);
    g_pickups.push_back({itemCode, party.member[best], position});
}

int CDebris2D::PreCalc(int) {
    GameMain& gm = CurrentGameMain();
    const Vector4 target = gm.camera->GetTarget();
    // The two offsets are summed, so 20 and 12 are already too far. Written as a negated
    // less-than, the test also removes an item whose position is not a number.
    if (!(std::fabs(position.x - target.x) + std::fabs(position.y - target.y) < 30.0f) || iconId < 0) {
        RequestRemoval();
        return 1;
    }
    // In this state the item has just touched a surface, so its own height serves and the long
    // sweep is spared.
    if (bounceState == 2) {
        shadowPoint = Vector4(position.x, position.y, position.z + 0.05f, 1.0f);
    } else {
        const Vector4 from(position.x, position.y, position.z + 0.25f);
        Vector4 contact;
        if (gm.HitCheck(from, Vector4(0.0f, 0.0f, -2000.0f), &contact, nullptr, 3, nullptr))
            shadowPoint = Vector4(contact.x, contact.y, contact.z + 0.05f, 1.0f);
        else
            shadowPoint = Vector4(from.x, from.y, from.z - 2000.0f, 1.0f);
    }
    drawable = 1;
    return 1;
}

int CDebris2D::Draw(void*, void*, int) {
    GameMain& gm = CurrentGameMain();
    if (!drawable || iconId < 0 || gm.specialDrawPass) return 0;
    const float a = fadeTime > 0.0f ? fadeAlpha : 1.0f;
    // Kept for DrawShadow, so the shadow fades together with the icon.
    drawAlpha = a;
    gm.DrawIconBillboard(iconId, position, a, 1.0f);
    return 1;
}

void CDebris2D::DrawShadow(const Matrix4* world, const Matrix4* view, const Matrix4* projection, float alphaScale) {
    const float a = drawAlpha * alphaScale;
    if (drawable && a > 0.0f) {
        // Draw state 5 off for the quad, on again after it.
        ActorGraphics& gfx = CurrentActorGraphics();
        gfx.SetDrawState(5, 0);
        DrawBlobShadow(shadowPoint, 0.325f, ShadowAlphaByte(position.z - shadowPoint.z, a), world, view, projection);
        gfx.SetDrawState(5, 1);
    }
    // Cleared even when nothing was drawn: the item needs a new PreCalc before it shows again.
    drawable = 0;
}

// ---------------------------------------------------------------------------
// Spawning and the main thread's share of the pick-ups

int QueueDebrisSpawn(int item, const Vector4& position, int kind, float speed) {
    GameMain* gm = ArrangeGameMain();
    if (!gm || ArrangePool::Count() >= 512) return 0;
    int32_t n = gm->liveDroppedItems.load(std::memory_order_relaxed);
    do {
        // Tested again on each retry, as a failed exchange reloads n; workers spawning together
        // cannot pass the limit.
        if (n >= GameMain::kMaxDroppedItems) return 0;
    } while (!gm->liveDroppedItems.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel));
    auto* request = static_cast<DebrisSpawnRequest*>(CoreMalloc(sizeof(DebrisSpawnRequest)));
    if (!request) {
        DecrementLive(gm->liveDroppedItems);
        return 0;
    }
    *request = {item, position, kind, speed};
    SetAtode(kTaskSpawnDebris, reinterpret_cast<uintptr_t>(request), 1);
    return 1;
}

CDebris2D* SpawnDebrisFromRequest(uintptr_t data) {
    auto* request = reinterpret_cast<DebrisSpawnRequest*>(data);
    if (!request) return nullptr;
    // The request is copied and freed first, so no later return has to release it.
    const DebrisSpawnRequest r = *request;
    CoreFree(request);
    auto* item = new CDebris2D();
    if (!item) {
        // Not made: the request no longer counts.
        if (GameMain* gm = ArrangeGameMain()) DecrementLive(gm->liveDroppedItems);
        return nullptr;
    }
    item->Launch(r.item, r.position, r.kind, r.speed);
    return item;
}

void PrepareDebrisStep() {
    // Built aside and copied whole, so members from the step before do not linger. Without a
    // leader the default reach stands.
    PickupParty p;
    const CGame* game = ArrangeGame();
    const GameMain* gm = ArrangeGameMain();
    p.mapNo = gm ? gm->mapNo : 0;
    if (game) {
        if (game->leader) p.leaderReach = ReachOf(game->leader);
        for (CArrangeBase* a : game->activeParty) {
            CCharMgr* c = ToCharMgr(a);
            if (!c || !(c->kind & 1)) continue;
            p.member[p.count] = c;
            p.pos[p.count] = c->Position();
            p.reach[p.count] = ReachOf(c);
            ++p.count;
        }
    }
    g_party = p;
}

void ApplyQueuedPickups() {
    std::vector<PickupRecord> list;
    {
        std::lock_guard<std::mutex> g(g_pickupMutex);
        list.swap(g_pickups);
    }
    GameMain* gm = ArrangeGameMain();
    // The list has been taken already, so collections made without a field are dropped rather than
    // kept for the next one.
    if (!gm) return;
    for (const PickupRecord& p : list) {
        if (p.item >= 660 && p.item <= 667) {
            const int member = gm->GetPartyIndexOfActor(p.member);
            if (member >= 0 && gm->charData[member].levelItemByte > 0) {
                // Items 660 to 667 give n from 1 to 8 and pass on its cube: 660 gives 1, 662 gives
                // 27, 667 gives 512. They never enter the inventory.
                const int n = p.item - 659;
                SetAtode(kTaskLevelUpItem, static_cast<uintptr_t>(n * n * n), 1);
            }
        } else if (gm->AddItem(p.item)) {
            if (const auto* rec = static_cast<const ItemData*>(gm->GetItemData(p.item))) {
                const char* itemName = rec->name;
                char line[96];
                std::snprintf(line, sizeof line, "Get!#%dI%s", rec->icon, itemName ? itemName : "");
                FieldLog::AddLine(0, line, static_cast<int>(0xFFFFFFFFu));
            }
        }
        // Played even when AddItem refused the item or the member could not use it.
        gm->PlaySE3DAt(kSoundPickup, p.position);
    }
}

void ClearQueuedPickups() {
    std::lock_guard<std::mutex> g(g_pickupMutex);
    g_pickups.clear();
}
