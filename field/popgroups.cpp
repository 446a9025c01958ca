/*
 * Keeps pools of ready-made monsters parked far outside the map and moves them into play near the
 * leader as the hour's limits allow. CreateGroup builds a pool's actors and arrays once; members
 * are then reused, travelling between the parking spot and the field. Update first books absences
 * and deaths, then on every thirtieth step picks a candidate per group and hands it to
 * GameMain::PlacePopMember, which searches for a spot. The mark per member joins the two halves:
 * placement sets it to -1, and a death is counted only from that value. AllocGroups has to run
 * before CreateGroup, which only fills existing records.
 */
#include "field/popgroups.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/monster/monster.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/fieldseams.h"
#include "field/fieldstep.h"
#include "field/gamemain.h"
#include "field/map/argobject.h"
#include "field/mapscene.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {

constexpr float kTwoPiPopgroups = 6.2831855f;
constexpr float kPiPopgroups = 3.1415927f;
constexpr float kParkXPopgroups = -999999.0f;
constexpr float kInFieldX = -20000.0f;
constexpr int kFlagNoPop = 517;
constexpr uint32_t kHoldBits = 0x401;
constexpr uint32_t kMeshMaskPopgroups = 0x4;
constexpr int kPlaceTries = 10;
constexpr int kWaterCategory = 11;

uint8_t OnScreen(const CCharMgr* c) {
    const auto* m = dynamic_cast<const CMonster*>(c);
    return m ? m->onScreen : 0;
}

void SetOnScreen(CCharMgr* c, uint8_t value) {
    if (auto* m = dynamic_cast<CMonster*>(c)) m->onScreen = value;
}

// Parked members stand at x = -999,999, far below this bound, so x alone tells parked from placed.
bool InField(CCharMgr* c) { return c->Position().x >= kInFieldX; }

template <typename T>
T* ZeroedArray(int32_t n, const char* tag) {
    // A count below 1 and an exhausted heap both give null. The zeros matter: Update skips a null
    // member, and a mark of 0 means free to be placed.
    if (n <= 0) return nullptr;
    const uint32_t bytes = static_cast<uint32_t>(n) * static_cast<uint32_t>(sizeof(T));
    auto* p = static_cast<T*>(CoreMalloc(bytes, tag));
    if (p) std::memset(static_cast<void*>(p), 0, bytes);
    return p;
}

void FreeArray(void* p) {
    if (p) CoreFree(p);
}

bool Holding(const CGame* game) { return game && (game->fieldFlags & kHoldBits); }

// Out of sight at (-999,999, 0, 0), facing anywhere.
void ParkNew(CCharMgr* c) {
    c->SetPos(kParkXPopgroups, 0.0f, 0.0f);
    c->homePos = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    c->facing = c->targetFacing = RandomFloat() * kTwoPiPopgroups;
}

// The set-up of one member after the pool made it.
void SetupMember(CCharMgr* c, const char* className, const char* flagLetters, const char* motionSet, GameMain& gm) {
    c->SetName(className);
    c->BindMotionSet(motionSet, 1);
    ParkNew(c);
    c->ParseFlagLetters(flagLetters);
    c->SetScriptLabel("-");
    c->SetEventLabel("-");
    c->SetTalkLabel("-");
    c->SetAnimeByName("ANI_WAIT", -1, 1);
    if (c->IsMonster()) c->savedShadowSize = c->shadowSize;
    // Update takes hp below 1 for dead, so the scaled maximum is held at 1 or more.
    c->maxHp = std::max(c->maxHp * GetModeMonsterHPScale(), 1.0f);
    c->hp = c->maxHp;
    if (c->sizeClass < 2) c->scaleXY = c->scaleZ = 0.75f + RandomFloat() * 0.5f + gm.NightSizeBonus();
    c->FillMotionCache();
    c->kind = kArgKindMonster;
    gm.RefreshCharacterStats(c);
    // The attributes are read as six pairs of id and value; the value of the first id 23 is kept
    // and later ones are ignored.
    for (int i = 0; i < 6; ++i)
        if (c->attributes[2 * i] == 23) {
            c->attr23Value = c->attributes[2 * i + 1];
            break;
        }
    c->tintBase = c->tint = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    c->thirdColor = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    c->ClearHitList();
    c->BuildHitList(0x11);
    SetArgHitGroups(c, kArgKindMonster);
    if (auto* m = dynamic_cast<CMonster*>(c)) m->popMember = 1;
}

// Whether the segment crosses an "@FA_" node of that tag.
bool OnFloorTag(const MapScene* scene, int tag, const Vector4& top, const Vector4& bottom) {
    if (!scene) return false;
    for (int i = 0; i < scene->Count(kCatFA); ++i) {
        const CObj* n = scene->List(kCatFA)[i];
        if (!n || static_cast<int32_t>(n->m_attr) != tag) continue;
        if (n->HitSegment(kMeshMaskPopgroups, bottom, top, nullptr, 1, 1) || n->HitSegment(kMeshMaskPopgroups, bottom, top, nullptr, 0, 1))
            return true;
    }
    return false;
}

}  // namespace

// A slot includes its lower bound and excludes its upper one: 8.0 gives 1, 7.99 gives 0. Hours
// from 20 on and those before 4 fall through to 3.
int PopHourSlot(float hour) {
    if (hour >= 4.0f && hour < 8.0f) return 0;
    if (hour >= 8.0f && hour < 16.0f) return 1;
    if (hour >= 16.0f && hour < 20.0f) return 2;
    return 3;
}

void PopGroups::SetMapParams(const int32_t values[12]) {
    for (int k = 0; k < 4; ++k) {
        maxAlive[k] = values[3 * k];
        respawnBudget[k] = values[3 * k + 1];
        cooldown[k] = values[3 * k + 2];
    }
}

void PopGroups::ResetParams() {
    for (int k = 0; k < 4; ++k) {
        maxAlive[k] = kDefaultMaxAlive;
        respawnBudget[k] = kDefaultBudget;
        cooldown[k] = kDefaultCooldown;
    }
    cooldownTimer = kStartCooldown;
}

int PopGroups::AllocGroups(int n) {
    // Earlier records are released first, so a second call leaks nothing; it also means that n < 1
    // leaves no groups at all.
    FreeGroups();
    if (n < 1) return 0;
    groups = static_cast<SRandPop*>(CoreMalloc(static_cast<uint32_t>(n) * sizeof(SRandPop), "SRandPop"));
    if (!groups) return 0;
    for (int i = 0; i < n; ++i) new (&groups[i]) SRandPop();
    count = n;
    return 1;
}

// The pool is as large as the greatest of the four hourly limits: limits of 3, 5, 2 and 4 make
// five members, enough for the busiest slot.
int PopGroups::CreateGroup(const char* className, const char* flagLetters, const char* motionSet,
                           const int32_t values[11], int byClass) {
    SRandPop* g = nullptr;
    for (int i = 0; i < count && !g; ++i)
        if (groups[i].memberCount == 0) g = &groups[i];
    if (!g || !values) return 0;
    // values[k] is field F(3 + k).
    int32_t n = std::max(std::max(values[2], values[4]), std::max(values[6], values[8]));
    // A file's member count is not trusted: the arrays and the pool bound it.
    n = std::clamp(n, 0, kMaxMembers);
    g->category = values[0];
    g->spare = values[1];
    g->respawnDelay = values[10];
    for (int k = 0; k < 4; ++k) {
        g->groupMax[k] = values[2 + 2 * k];
        g->chance[k] = values[3 + 2 * k];
    }
    // A record counts as unused while memberCount is 0, so a line without members succeeds yet
    // leaves its record to the next call.
    if (n == 0) return 1;
    g->members = ZeroedArray<CCharMgr*>(n, "RPlplpchr");
    g->awayCounters = ZeroedArray<int32_t>(n, "RPlpclct");
    g->respawnMarks = ZeroedArray<int32_t>(n, "RPlprstm");
    // The three arrays stand or fall together. After a failure the pointers go back to null, so
    // FreeGroups does not free them twice.
    if (!g->members || !g->awayCounters || !g->respawnMarks) {
        FreeArray(g->members);
        FreeArray(g->awayCounters);
        FreeArray(g->respawnMarks);
        g->members = nullptr;
        g->awayCounters = g->respawnMarks = nullptr;
        return 0;
    }
    // Set only once the arrays exist, because Update indexes all three up to this count.
    g->memberCount = n;
    // Creating by arrangement id and template is never asked for.
    if (!byClass || !owner) return 1;
    GameMain& gm = *owner;
    for (int j = 0; j < n; ++j) {
        // An unknown class or a full pool leaves the member out.
        CCharMgr* c = MakeArgObject(className);
        if (!c) continue;
        SetupMember(c, className, flagLetters, motionSet, gm);
        AssignArgTouchRegion(c, gm.touchRegionCounter);
        g->members[j] = c;
    }
    return 1;
}

void PopGroups::FreeGroups() {
    for (int i = 0; i < count && groups; ++i) {
        FreeArray(groups[i].members);
        FreeArray(groups[i].awayCounters);
        FreeArray(groups[i].respawnMarks);
    }
    FreeArray(groups);
    groups = nullptr;
    count = 0;
}

// Deaths are booked before the marks count down and before the budget test reads respawnCounter.
// While the field is held nothing advances, not even the cooldown.
void PopGroups::Update() {
    CGame* game = ArrangeGame();
    if (Holding(game)) return;
    // Away and death bookkeeping.
    for (int i = 0; i < count; ++i) {
        SRandPop& g = groups[i];
        for (int j = 0; j < g.memberCount; ++j) {
            CCharMgr* c = g.members[j];
            if (!c) continue;
            // Counts the steps a living, placed member spends with hitEnabled off. The count adds
            // up over separate spells, as only a new placement clears it; the 151st such step
            // parks the member.
            if (InField(c) && OnScreen(c) && c->hp >= 1.0f && !c->hitEnabled) {
                if (++g.awayCounters[j] > kAwayLimit) {
                    c->SetPos(kParkXPopgroups, 0.0f, 0.0f);
                    c->spawnVec = Vector4(kParkXPopgroups, 0.0f, 0.0f, 0.0f);
                    SetOnScreen(c, 0);
                    // A parked member is free at once: it waits out no respawn delay and costs
                    // nothing from the budget.
                    g.respawnMarks[j] = 0;
                }
            } else if (c->hp < 1.0f && OnScreen(c) && c->defeatTimer < 20.0f) {
                // The test for -1 makes a death count once, since the mark leaves that value here
                // while the body may still lie there for many steps.
                if (g.respawnMarks[j] == -1) {
                    g.respawnMarks[j] = g.respawnDelay;
                    ++respawnCounter;
                }
            }
        }
    }
    ++frameCounter;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < groups[i].memberCount; ++j)
            if (groups[i].respawnMarks[j] > 0) --groups[i].respawnMarks[j];
    if (cooldownTimer > 0) {
        // Deaths during a cooldown are forgotten, so the budget starts from zero when it ends.
        respawnCounter = 0;
        --cooldownTimer;
    }
    if (!owner) return;
    GameMain& gm = *owner;
    // These flags stop new placements only; the bookkeeping above has already run for this step.
    if (gm.GetFlag(kFlagNoPop) != 0 || gm.GetFlag(FieldStep::kFlagTransition) != 0 || Holding(game)) return;
    if (frameCounter % kEvaluationPeriod != 0) return;

    const int k = PopHourSlot(gm.GetClockHour());
    // With a budget of 8 and a cooldown of 1,800, the eighth counted death stops placements for
    // 1,800 steps. A budget of 0 is met at every evaluation, so such a slot places nothing.
    if (respawnCounter >= respawnBudget[k]) {
        cooldownTimer = cooldown[k];
        respawnCounter = 0;
        return;
    }
    if (cooldownTimer != 0) return;
    // One roll serves all groups, so their chances are not independent: whenever a chance of 200
    // passes, one of 300 passes too.
    const int r = plat::Rand() % 1000;

    int32_t total = 0;
    for (int i = 0; i < count; ++i) {
        SRandPop& g = groups[i];
        g.alive = 0;
        g.candidate = nullptr;
        for (int j = 0; j < g.memberCount; ++j) {
            CCharMgr* c = g.members[j];
            if (!c) continue;
            // A dead member still counts while its alpha is above 0, so its place is not refilled
            // before it has faded. One just placed counts only after hitEnabled or onScreen is
            // set; until then its mark of -1 keeps it from being chosen again.
            const bool counts = InField(c) && (c->hitEnabled || OnScreen(c)) && (c->hp >= 1.0f || c->alpha > 0.0f);
            if (counts) {
                ++g.alive;
            } else if (!g.candidate && g.respawnMarks[j] == 0) {
                g.candidate = c;
                g.candidateIndex = j;
            }
        }
        total += g.alive;
    }
    if (total >= maxAlive[k]) return;

    for (int i = 0; i < count; ++i) {
        SRandPop& g = groups[i];
        if (!g.candidate || r >= g.chance[k] || g.alive >= g.groupMax[k]) continue;
        // When no spot is found the mark stays 0, so the member can be a candidate again at the
        // next evaluation.
        if (!gm.PlacePopMember(g.candidate, g.category, gm.mapScene, nullptr)) continue;
        g.respawnMarks[g.candidateIndex] = -1;
        // A member once parked for staying away starts counting afresh.
        g.awayCounters[g.candidateIndex] = 0;
    }
}

// Makes up to ten random tries, dropping a spot at the first test it fails, and returns 1 once the
// actor stands in the field. A null origin means the leader's position; with neither there is
// nothing to search around.
int GameMain::PlacePopMember(CCharMgr* actor, int category, MapScene* scene, const Vector4* origin) {
    if (!actor) return 0;
    CCharMgr* leader = GetLeader();
    if (!origin && !leader) return 0;
    const Vector4 from = origin ? *origin : leader->Position();
    const float yaw = leader ? leader->facing : 0.0f;
    const Vector4 facing(-std::sin(yaw), -std::cos(yaw), 0.0f, 0.0f);
    const float radius = actor->collR;
    // The scene is swapped only for the search. The loop has no return inside, so the restore
    // below is reached whether or not a spot was found.
    MapScene* const saved = mapScene;
    if (scene) mapScene = scene;
    int placed = 0;
    for (int attempt = 0; attempt < kPlaceTries && !placed; ++attempt) {
        // 1. A point 7..17 ahead, turned between -pi/4 and 3pi/4.
        const float reach = 7.0f + RandomFloat() * 10.0f;
        const float turn = RandomFloat() * kPiPopgroups - kPiPopgroups / 4.0f;
        const float ox = facing.x * reach, oy = facing.y * reach;
        Vector4 spot(from.x + ox * std::cos(turn) - oy * std::sin(turn), from.y + ox * std::sin(turn) + oy * std::cos(turn),
                     from.z, 0.0f);
        // 2.-3.
        const Vector4 top(spot.x, spot.y, spot.z + 10.0f, 0.0f), bottom(spot.x, spot.y, spot.z - 20.0f, 0.0f);
        float water = -100000.0f;
        if (category == kWaterCategory)
            water = GetWaterHeight(spot);
        else if (category > 0 && !OnFloorTag(mapScene, category, top, bottom))
            continue;
        // 4.
        Vector4 hit, normal;
        // The ray drops 30 from 10 above the origin's height, ending 20 below it like the segment
        // of the tag test. A spot without ground in that span is given up.
        if (!HitCheck(top, Vector4(0.0f, 0.0f, -30.0f, 0.0f), &hit, &normal, 3, nullptr)) continue;
        // 5.
        if (category == kWaterCategory) {
            // The bed must lie more than 1 below the surface.
            if (!(hit.z < water - 1.0f)) continue;
            spot = hit.Add(normal.Scale(radius + 0.1f));
            // Picks a depth at least 1 from bed and surface: a bed at 0 under water at 10 gives a
            // height from 1 to 9. Water no deeper than 2 has no such band, and the spot stays just
            // above the bed.
            if (hit.z + 1.0f < water - 1.0f) spot.z = hit.z + 1.0f + RandomFloat() * (water - 1.0f - (hit.z + 1.0f));
        } else {
            // For a unit normal this turns down ground steeper than about 75 degrees.
            if (normal.z < 0.25f) continue;
            // The lift of radius + 0.1 leaves 0.09 to spare on flat ground for the free-space test
            // below, which uses radius + 0.01.
            spot = hit.Add(normal.Scale(radius + 0.1f));
        }
        spot.w = 0.0f;
        // 6. Free.
        if (HitTestMap(spot, radius + 0.01f, nullptr, 0x44B, nullptr, nullptr)) continue;
        // 7. In sight of the origin.
        const Vector4 eye(from.x, from.y, from.z + 0.25f, 0.0f);
        if (HitCheck(spot, eye.Sub(spot), nullptr, nullptr, 0x803, nullptr)) continue;
        // 8. Not in an exit area.
        const Vector4 before = actor->Position();
        // The trigger test takes no position, so the actor is moved there first and put back if
        // the spot fails. The spot is the centre of the body, the actor's position one radius
        // lower.
        actor->SetPos(spot.x, spot.y, spot.z - radius);
        if (actor->CheckMapTriggers(1, 0, nullptr, 0)) {
            actor->SetPos(before.x, before.y, before.z);
            continue;
        }
        placed = 1;
    }
    mapScene = saved;
    if (!placed) return 0;
    // 9. A fresh life where it stands.
    if (auto* m = dynamic_cast<CMonster*>(actor)) {
        m->ResetAIState();
        m->onScreen = 0;
    }
    actor->aiState = 0;  // the update-count word
    const Vector4 at = actor->Position();
    actor->homePos = at;
    actor->spawnVec = at;
    actor->hitEnabled = 0;
    // A member that died before comes back whole; its pool keeps it through
    // the defeat (CMonster::OnDefeat) for this.
    if (actor->hp < 1.0f) {
        actor->hp = actor->maxHp;
        actor->defeatTimer = 0.0f;
        actor->deathTime = 0.0f;
        actor->deathHold = 0.0f;
        actor->alpha = actor->alphaTarget = 1.0f;
    }
    return 1;
}
