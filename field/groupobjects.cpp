/*
 * Runs groups of breakable or harmful scenery, split into cells whose units share a rectangle, hit
 * points, drops and a flag. Setup goes in order: AddGroupObject, CreateGroupObject, SetCell, then
 * SetUnit. Updating fades cells by their distance from the camera target and animates one model
 * per variant, which drawing then moves from unit to unit. Touch, attacks and area destruction
 * test the cell's bounds before its units, and all of them break a unit by swapping its atomic
 * active flag to zero, so two callers cannot both claim it.
 */
#include "field/groupobjects.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "actor/charmgr.h"
#include "actor/crosschange.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/pools.h"
#include "core/math_util.h"
#include "core/path.h"
#include "effect/effectseams.h"
#include "effect/efxinstance.h"
#include "effect/efxmgr.h"
#include "field/attacks.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/random.h"

namespace groupobjects {

constexpr int kReleaseKind = 25;
// Counted in calls of UpdateGroupObjects, and set by a hit that leaves the cell standing.
constexpr int16_t kBreakCooldown = 20;
constexpr int32_t kTouchCooldown = 10;
constexpr int kDeflectSound = 22;
constexpr uint32_t kNoRecoilFlag = 0x200;
constexpr uint32_t kMattockFlags = 0x20000000;
constexpr int kSpawnTouched = 0x40000;
constexpr int kSpawnStruck = 0x10000;

// Units sit in zeroed raw memory with a plain int16 flag, so every access to it must go through
// here to be atomic.
std::atomic_ref<int16_t> Active(GroupUnit& u) { return std::atomic_ref<int16_t>(u.active); }
int16_t IsActive(GroupUnit& u) { return Active(u).load(std::memory_order_relaxed); }

int TransformCode(GameMain* gm) { return gm ? gm->fieldState.transformCode : -1; }

bool InRect(const GroupCell& c, float x, float y, float grow) {
    return x >= c.min.x - grow && x <= c.max.x + grow && y >= c.min.y - grow && y <= c.max.y + grow;
}

// Saturates where a plain cast would wrap: 40000 becomes 32767, not a negative number.
int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// A unit count of zero is what marks a cell as free, for FreeCell and for the loops that skip
// empty cells.
void FreeUnits(GroupCell& c) {
    if (c.units) CoreFree(c.units);
    c.units = nullptr;
    c.unitCount = 0;
}

// Drops, flag, effect, sound and bonus of a unit this caller claimed; false
// when another breaker had it first.
bool BreakUnit(GameMain* gm, GroupObject& g, GroupCell& c, GroupUnit& u, int spawnFlags) {
    // The exchange lets one caller see the old nonzero value. The others leave here, so drops and
    // bonus are not given twice.
    if (Active(u).exchange(0, std::memory_order_acq_rel) == 0) return false;
    if (!gm) return true;
    const Vector4 at = u.position;
    // One broken unit sets the flag for its whole cell, and SetUnit then refuses to place units
    // there again. Index 0 means no flag.
    if (c.flagIndex > 0) gm->SetFlag(c.flagIndex, 1);
    if (g.breakEffect >= 0) gm->SpawnEffect(g.breakEffect, at, Vector4(), nullptr, nullptr, nullptr, 0);
    if (g.breakSound >= 0) gm->PlaySE3DAt(g.breakSound, at);
    // The upper bound is exclusive: 1 and 4 give one to three rolls. Equal bounds skip the modulo,
    // which would otherwise divide by zero.
    const int drops = c.maxDrops > c.minDrops ? c.minDrops + plat::Rand() % (c.maxDrops - c.minDrops) : c.minDrops;
    for (int d = 0; d < drops; ++d) {
        // Chances are per thousand, and the normal item is rolled when the rare one fails. With
        // rare 100 and normal 500, a roll yields the rare item in 10 percent of cases and the
        // normal one in 45.
        if (c.rareItem >= 0 && plat::Rand() % 1000 < c.rareChance)
            gm->RequestSpawn(c.rareItem, at, spawnFlags, 1.0f);
        else if (c.normalItem >= 0 && plat::Rand() % 1000 < c.normalChance)
            gm->RequestSpawn(c.normalItem, at, spawnFlags, 1.0f);
    }
    if (g.bonus) {
        // The gauges and their records are added to without a lock: members
        // breaking units on two workers would lose gains. Credited after the
        // pass, on one thread.
        ChangeAfterPass(nullptr, [gm] {
            // The leader is looked up when the deferred call runs, not when the unit broke. The
            // null giver sends both gains past the orb accumulators and their scaling.
            CCharMgr* leader = gm->GetLeader();
            gm->AddSP(500, nullptr, leader, 0, 0);
            gm->AddEX(750, nullptr, leader, 0, 0);
        });
    }
    return true;
}

// The attacker bounces off a unit its attack may not break.
void Deflect(GameMain* gm, EfxInstance& n, CCharMgr* attacker, const GroupUnit& u, uint32_t flags,
             const Vector4& at) {
    // An attacker already in the recoil animation is not thrown again, but the hit effect and the
    // sound below still play.
    if (attacker->HasAnime("ANI_HAJIKARE") && !attacker->IsAnimeName(-1, "ANI_HAJIKARE") &&
        !(attacker->condFlags & 0x2000u) && !(flags & kNoRecoilFlag)) {
        const Vector4& from = attacker->Position();
        // Facing and push share this heading, the direction to the unit turned by half a circle,
        // so the two must change together.
        const float heading = WrapPi(AngleOf(u.position.x - from.x, u.position.y - from.y) + 3.14159265f);
        attacker->facing = heading;
        Vector4 push(0.0f, 0.2f, 0.0f, 0.0f);
        push.RotateZ(-heading);
        attacker->forceVec = push;
        attacker->SetAnimeByName("ANI_HAJIKARE", -1, 1);
    }
    CGame* game = CurrentGame();
    if (game && game->efx) game->efx->SpawnHitChildren(&n, at);
    if (gm) gm->PlaySE3DAt(kDeflectSound, at);
}

// The caller owns the returned model. Null is an acceptable result, as updating and drawing skip
// variants without a model.
CObj* LoadVariant(const char* name) {
    CObj* model = NewObj();
    if (!model) return nullptr;
    if (!model->Load(name, 0, 0, 0, 0, 0, 1, 0)) {
        DeleteObj(model);
        return nullptr;
    }
    model->SetupBones();
    model->BuildMeshes(1, 0, 0);
    model->LinkChildren();
    return model;
}

}  // namespace groupobjects

// == The group ==

GroupObject::GroupObject() {
    cells = nullptr;
    touchDamage = 0.0f;
    cellCount = 0;
    unitSizeX = unitSizeY = 0.0f;
    requiredFlags = 0;
    // In these fields -1 means none: no effect, no sound, no transform filter.
    breakEffect = hitEffect = -1;
    bonus = 0;
    filter = -1;
    breakSound = hitSound = -1;
    kind = 0;
    solid = 0;
    viewMargin = 15;
    for (int v = 0; v < kGroupVariants; ++v) {
        models[v] = nullptr;
        // Random start times keep groups that use the same model from moving in step.
        phases[v] = static_cast<float>(plat::Rand() % 1000);
    }
    name[0] = '\0';
}

// Refilling a cell discards its old units first, so if the allocation fails the cell is left empty
// and free. A unit count of zero is accepted and also leaves it free. Bad indices return 0 before
// anything changes.
int GroupObject::SetCell(int cell, const Vector4& min, const Vector4& max, int unitCount, int flagIndex, int minDrops,
                         int maxDrops, int normalItem, int normalChance, int rareItem, int rareChance,
                         int requiredSwitch, int hp) {
    if (!cells || cell < 0 || cell >= cellCount || unitCount < 0) return 0;
    GroupCell& c = cells[cell];
    groupobjects::FreeUnits(c);
    if (unitCount > 0) {
        const size_t bytes = static_cast<size_t>(unitCount) * sizeof(GroupUnit);
        if (bytes > 0x7FFFFFFFu) return 0;
        c.units = static_cast<GroupUnit*>(CoreMalloc(static_cast<uint32_t>(bytes), "grpobjun"));
        if (!c.units) return 0;
        // Zeroed units are inactive, so a slot that SetUnit never fills is neither drawn nor hit.
        std::memset(static_cast<void*>(c.units), 0, bytes);
    }
    c.min = min;
    c.max = max;
    c.unitCount = unitCount;
    c.flagIndex = flagIndex;
    c.minDrops = groupobjects::Clamp16(minDrops);
    c.maxDrops = groupobjects::Clamp16(maxDrops);
    c.normalItem = groupobjects::Clamp16(normalItem);
    c.normalChance = groupobjects::Clamp16(normalChance);
    c.rareItem = groupobjects::Clamp16(rareItem);
    c.rareChance = groupobjects::Clamp16(rareChance);
    c.hp = groupobjects::Clamp16(hp);
    c.hitCooldown = 0;
    // The requirement lands on the group, not the cell: one cell with the switch makes every cell
    // need the flag, and a later cell without it does not clear it.
    if (requiredSwitch) requiredFlags = static_cast<int32_t>(groupobjects::kMattockFlags);
    return 1;
}

// Needs SetCell first, which allocates the slot. Returns 0 for a cell whose flag is already set,
// so scenery broken earlier does not come back.
int GroupObject::SetUnit(int cell, int unit, const Vector4& position, int variant) {
    if (!cells || cell < 0 || cell >= cellCount) return 0;
    GroupCell& c = cells[cell];
    if (!c.units || unit < 0 || unit >= c.unitCount) return 0;
    if (c.flagIndex > 0) {
        GameMain* gm = FindCurrentGameMain();
        if (gm && gm->GetFlag(c.flagIndex) != 0) return 0;
    }
    GroupUnit& u = c.units[unit];
    u.position = position;
    // Drawing indexes the models by this value unchecked, so anything out of range must become 0
    // here.
    u.variant = static_cast<int16_t>(variant < 0 || variant >= kGroupVariants ? 0 : variant);
    groupobjects::Active(u).store(1, std::memory_order_relaxed);
    return 1;
}

// The argument is how many cells to add, not the new total. Existing indices stay valid, but
// pointers to cells do not, since the array moves. A failure leaves the old array untouched, and
// the new cells are zeroed and therefore free.
int GroupObject::GrowCells(int n) {
    if (n < 1) return 0;
    const int64_t total = static_cast<int64_t>(cellCount) + n;
    const uint64_t bytes = static_cast<uint64_t>(total) * sizeof(GroupCell);
    if (bytes > 0x7FFFFFFFu) return 0;
    auto* grown = static_cast<GroupCell*>(CoreMalloc(static_cast<uint32_t>(bytes), "grpobjsub"));
    if (!grown) return 0;
    std::memset(static_cast<void*>(grown), 0, static_cast<size_t>(bytes));
    if (cells) {
        // The byte copy carries the unit pointers over to the new array, so just the old cell
        // array is freed and not the units.
        std::memcpy(static_cast<void*>(grown), cells, static_cast<size_t>(cellCount) * sizeof(GroupCell));
        CoreFree(cells);
    }
    cells = grown;
    cellCount = static_cast<int32_t>(total);
    return 1;
}

int GroupObject::FreeCell() const {
    for (int i = 0; i < cellCount; ++i)
        if (cells[i].unitCount == 0) return i;
    return -1;
}

// Frees units before the cells that point to them, then the models. The group's own memory stays
// with the pool.
void GroupObject::Release() {
    if (cells) {
        for (int i = 0; i < cellCount; ++i) groupobjects::FreeUnits(cells[i]);
        CoreFree(cells);
    }
    for (CObj*& m : models)
        if (m) {
            DeleteObj(m);
            m = nullptr;
        }
    // Rebuilding in place resets every field, including the cell pointer just freed, so a second
    // Release finds nothing to free.
    this->~GroupObject();
    new (this) GroupObject();
}

// Must come before SetCell, because it overwrites the required flags that a cell's switch may set.
// A cell count below 1 leaves the cells to a later GrowCells. When cells already exist, the
// settings and models have been replaced by the time 0 is returned.
int CreateGroupObject(GroupObject* group, const GroupSetup& s, int bonus) {
    if (!group) return 0;
    GroupObject& g = *group;
    g.unitSizeX = s.unitWidth;
    g.unitSizeY = s.unitDepth;
    g.kind = groupobjects::Clamp16(s.kind);
    g.filter = groupobjects::Clamp16(s.p[0]);
    g.requiredFlags = s.p[1];
    g.breakEffect = s.p[2];
    g.breakSound = groupobjects::Clamp16(s.p[3]);
    g.hitEffect = s.p[4];
    g.hitSound = groupobjects::Clamp16(s.p[5]);
    g.touchDamage = s.p7;
    g.solid = groupobjects::Clamp16(s.q);
    g.bonus = static_cast<int16_t>(bonus);
    g.viewMargin = 15;
    // The first model's name doubles as the group's name, which FindGroupObject searches for.
    CopyText(g.name, s.models[0], sizeof g.name);
    for (int v = 0; v < kGroupVariants; ++v) {
        if (g.models[v]) DeleteObj(g.models[v]);
        g.models[v] = s.models[v][0] ? groupobjects::LoadVariant(s.models[v]) : nullptr;
    }
    if (s.cellCount >= 1) {
        if (g.cells) return 0;  // set up once
        return g.GrowCells(s.cellCount);
    }
    return 1;
}

GroupObject* AddGroupObject() {
    void* block = g_groupObj.Add(sizeof(GroupObject));
    // The constructor has to run on the pool's block, because CreateGroupObject tests the model
    // and cell pointers before setting them.
    return block ? new (block) GroupObject() : nullptr;
}

// With several groups of one name the first in the pool wins, and unnamed groups are passed over.
GroupObject* FindGroupObject(const char* name) {
    if (!name) return nullptr;
    for (int i = 0; i < g_groupObj.Count(); ++i) {
        auto* g = static_cast<GroupObject*>(g_groupObj[i]);
        if (g && g->name[0] && std::strcmp(g->name, name) == 0) return g;
    }
    return nullptr;
}

int GroupObjectCount() { return g_groupObj.Count(); }
GroupObject* GroupObjectAt(int index) {
    return index >= 0 && index < g_groupObj.Count() ? static_cast<GroupObject*>(g_groupObj[index]) : nullptr;
}

// Each group is handed to SetAtode with the release kind; the loop itself frees nothing.
void ReleaseGroupObjects(GameMain&) {
    for (int i = g_groupObj.Count() - 1; i >= 0; --i)
        SetAtode(groupobjects::kReleaseKind, reinterpret_cast<uintptr_t>(g_groupObj[i]), 2);
}

void ReleaseGroupObjectNow(GroupObject* group) {
    if (!group) return;
    // The pointer is looked up in the pool before it is used, so a group no longer listed there is
    // ignored.
    for (int i = 0; i < g_groupObj.Count(); ++i)
        if (g_groupObj[i] == group) {
            // Release must come before RemoveAt, while the pool still holds the block it works on.
            group->Release();
            g_groupObj.RemoveAt(i);
            return;
        }
}

// == Step and draw ==

void UpdateGroupObjects(float timeScale) {
    GameMain* gm = FindCurrentGameMain();
    GameCamera* camera = gm ? gm->camera : nullptr;
    const Vector4 target = camera ? camera->GetTarget() : Vector4();
    for (int i = 0; i < g_groupObj.Count(); ++i) {
        auto* g = static_cast<GroupObject*>(g_groupObj[i]);
        if (!g || !g->cells) continue;
        bool shown = false;
        for (int k = 0; k < g->cellCount; ++k) {
            GroupCell& c = g->cells[k];
            if (c.unitCount == 0) continue;
            if (camera && groupobjects::InRect(c, target.x, target.y, g->viewMargin))
                c.fade = std::min(1.0f, c.fade + 0.1f);
            else
                c.fade = std::max(0.0f, c.fade - 0.1f);
            // Counts down in hidden cells too, so a cell out of view becomes hittable again.
            if (c.hitCooldown > 0) --c.hitCooldown;
            if (c.fade > 0.0f) shown = true;
        }
        // With no visible cell the group's animation time stands still and resumes from there.
        if (!shown) continue;
        Matrix4 identity;
        identity.Identity();
        for (int v = 0; v < kGroupVariants; ++v) {
            if (!g->models[v]) continue;
            g->phases[v] += timeScale;
            // One pose per variant serves all of its units, so units of the same variant move
            // together.
            g->models[v]->Animate(&identity, camera ? &camera->view : nullptr, nullptr, g->phases[v]);
        }
    }
}

void DrawGroupObjects(GameMain& gm) {
    if (!gm.camera) return;
    const uint32_t mask = gm.twinViewActive ? 0x40000000u : 0xFFFFFFFFu;
    // The ambient bytes are read from index 2 down to 0 and brought from 0..255 to 0..1. The
    // fourth component is replaced by each cell's fade.
    const Vector4 base(gm.objectAmbient[2] / 255.0f, gm.objectAmbient[1] / 255.0f, gm.objectAmbient[0] / 255.0f, 1.0f);
    for (int i = 0; i < g_groupObj.Count(); ++i) {
        auto* g = static_cast<GroupObject*>(g_groupObj[i]);
        if (!g || !g->cells) continue;
        for (int k = 0; k < g->cellCount; ++k) {
            GroupCell& c = g->cells[k];
            if (c.unitCount == 0 || c.fade <= 0.0f) continue;
            Vector4 colour = base;
            colour.w = c.fade;
            for (int u = 0; u < c.unitCount; ++u) {
                GroupUnit& unit = c.units[u];
                CObj* model = g->models[unit.variant];
                if (!model || !groupobjects::IsActive(unit)) continue;
                // The model is shared by all units of the variant, so it has to be moved right
                // before each draw.
                model->ShiftTranslation(unit.position.x, unit.position.y, unit.position.z);
                // The twin views' camera while they draw, else the game camera.
                model->Draw(nullptr, gm.GetViewBlockA(), gm.GetViewBlockB(), nullptr, mask, &colour, nullptr, 0, 0,
                            nullptr);
            }
        }
    }
}

// == Characters and attacks ==

int HitTestGroupObjects(CCharMgr* chr, const Vector4& position) {
    if (!chr) return 0;
    const int transform = groupobjects::TransformCode(FindCurrentGameMain());
    const float c = chr->collR * 0.5f;
    for (int i = 0; i < g_groupObj.Count(); ++i) {
        auto* g = static_cast<GroupObject*>(g_groupObj[i]);
        if (!g || !g->cells || !g->solid || g->IsBreakableOnTouch(transform)) continue;
        // Half extents of unit and character are added up. With a collision radius of 2 and a unit
        // 4 wide, hx is 1 + 2 = 3, and kinds 0 and 2 take off 0.3 to give 2.7.
        float hx = c + g->unitSizeX * 0.5f, hy = c + g->unitSizeY * 0.5f;
        if (g->kind == 0 || g->kind == 2) {
            // Both sides narrow by the x size.
            hx -= 0.075f * g->unitSizeX;
            hy -= 0.075f * g->unitSizeX;
        }
        // The height window reaches further down than up: for c = 1, from 8 below the position to
        // 3 above.
        const float zLow = position.z - 3.0f * c - 5.0f, zHigh = position.z + 3.0f * c;
        for (int k = 0; k < g->cellCount; ++k) {
            GroupCell& cell = g->cells[k];
            if (cell.unitCount == 0 || !groupobjects::InRect(cell, position.x, position.y, c)) continue;
            for (int u = 0; u < cell.unitCount; ++u) {
                GroupUnit& unit = cell.units[u];
                const Vector4& p = unit.position;
                if (std::fabs(p.x - position.x) <= hx && std::fabs(p.y - position.y) <= hy && p.z >= zLow &&
                    p.z <= zHigh && groupobjects::IsActive(unit))
                    return 1;
            }
        }
    }
    return 0;
}

// Returns 1 on contact with any live unit, whether it broke, hurt or did neither.
int CollideGroupObjects(CCharMgr* chr) {
    if (!chr) return 0;
    GameMain* gm = FindCurrentGameMain();
    const int transform = groupobjects::TransformCode(gm);
    const Vector4 position = chr->Position();
    const float r = chr->collR * 0.55f;
    // Another party member than the leader takes no touch damage.
    const bool reads = !(chr->kind & 1) || (gm && gm->GetLeader() == chr);
    const float maxHp = reads ? chr->GetStatus(1) : 0.0f;
    // Characters not read here keep zero HP, which fails the damage test below while still letting
    // them break units.
    float hp = reads ? chr->GetStatus(2) : 0.0f;
    if (hp < 1.0f) hp = 0.0f;
    int result = 0;
    for (int i = 0; i < g_groupObj.Count(); ++i) {
        auto* g = static_cast<GroupObject*>(g_groupObj[i]);
        // Kind -1 with negative touch damage takes no part in touch at all, not even in the
        // result.
        if (!g || !g->cells || (g->kind == -1 && g->touchDamage < 0.0f)) continue;
        const bool breaks = g->IsBreakableOnTouch(transform);
        const float hx = r + g->unitSizeX * 0.5f, hy = r + g->unitSizeY * 0.5f;
        const float zLow = position.z - 3.0f * r - 5.0f, zHigh = position.z + 3.0f * r;
        for (int k = 0; k < g->cellCount; ++k) {
            GroupCell& cell = g->cells[k];
            if (cell.unitCount == 0 || !groupobjects::InRect(cell, position.x, position.y, r)) continue;
            for (int u = 0; u < cell.unitCount; ++u) {
                GroupUnit& unit = cell.units[u];
                const Vector4& p = unit.position;
                if (std::fabs(p.x - position.x) > hx || std::fabs(p.y - position.y) > hy || p.z < zLow ||
                    p.z > zHigh || !groupobjects::IsActive(unit))
                    continue;
                result = 1;
                // Breaking takes the place of damage, and the loop goes on, so one step can break
                // several units.
                if (breaks) {
                    groupobjects::BreakUnit(gm, *g, cell, unit, groupobjects::kSpawnTouched);
                    continue;
                }
                // Touch damage is a percentage of maximum HP: 5 against 1200 gives 60. A negative
                // value means contact without harm.
                const float damage = g->touchDamage * maxHp * 0.01f;
                if (damage >= 0.0f && hp >= 1.0f && chr->trapLock == 0) {
                    // Set before the damage so that further units touched in this same call fail
                    // the test above and do not hurt again.
                    chr->trapLock = groupobjects::kTouchCooldown;
                    chr->ApplyDamage(p, p, damage, 0, 0);
                }
            }
        }
    }
    return result;
}

// Applies one update of an attack to groups of kind 1 and 2. The required flags are tested first,
// then the transform filter, then the cell's hit points. Returns 1 if a unit took a hit; a
// deflected or filtered attack does not count.
int HitGroupObjectsByAttack(EfxInstance* instance) {
    // The collision radius of this update is the attack sphere.
    if (!instance || !instance->def || instance->collision[0] <= 0.0f) return 0;
    GameMain* gm = FindCurrentGameMain();
    const int transform = groupobjects::TransformCode(gm);
    const uint32_t flags = instance->block.baseAttackFlags | instance->def->AttackFlags();
    CCharMgr* attacker = instance->block.attacker;
    const bool partyAttack = attacker && (attacker->kind & 1);
    const float a = instance->collision[0] * 0.75f;
    const Vector4 p = instance->worldPosition;
    int struck = 0;
    for (int i = 0; i < g_groupObj.Count(); ++i) {
        auto* g = static_cast<GroupObject*>(g_groupObj[i]);
        if (!g || !g->cells || (g->kind != 1 && g->kind != 2)) continue;
        // One shared bit is enough to satisfy the requirement. An attack that lacks them all is
        // deflected if it comes from the party and otherwise ignored.
        const bool deflect = g->requiredFlags != 0 && !(flags & static_cast<uint32_t>(g->requiredFlags));
        if (deflect && !partyAttack) continue;
        // With a collision radius of 4, a is 3; a unit of 2 by 3 adds 0.45 * 3 = 1.35, for a reach
        // of 4.35. The height limit is 3 * a, here 9.
        const float reach = std::max(g->unitSizeX, g->unitSizeY) * 0.45f + a;
        bool groupDone = false;
        for (int k = 0; k < g->cellCount && !groupDone; ++k) {
            GroupCell& cell = g->cells[k];
            if (cell.unitCount == 0 || cell.hitCooldown >= 1 || !groupobjects::InRect(cell, p.x, p.y, a)) continue;
            for (int u = 0; u < cell.unitCount; ++u) {
                GroupUnit& unit = cell.units[u];
                const Vector4& at = unit.position;
                const float dx = at.x - p.x, dy = at.y - p.y;
                if (!(std::fabs(at.z - p.z) < 3.0f * a) || !(dx * dx + dy * dy < reach * reach) ||
                    !groupobjects::IsActive(unit))
                    continue;
                if (deflect) {
                    groupobjects::Deflect(gm, *instance, attacker, unit, flags, p);
                    // One bounce per group is enough; going on would repeat the recoil and the
                    // sound for each unit in reach.
                    groupDone = true;
                    break;
                }
                if (g->filter != -1 && g->filter != transform) {
                    groupDone = true;
                    break;
                }
                struck = 1;
                // Hit points belong to the cell. With 3, two hits lower it to 1 and each starts
                // the cooldown; the third reaches 0 and breaks the unit. From then on the value
                // stays 0, so every further unit in reach breaks at once. A start value of 0 or 1
                // breaks on the first hit.
                cell.hp = static_cast<int16_t>(cell.hp > 0 ? cell.hp - 1 : 0);
                if (cell.hp > 0) {
                    cell.hitCooldown = groupobjects::kBreakCooldown;
                    if (gm && g->hitEffect > 0) gm->SpawnEffect(g->hitEffect, at, Vector4(), nullptr, nullptr, nullptr, 0);
                    if (gm && g->hitSound > 0) gm->PlaySE3DAt(g->hitSound, at);
                    break;  // this cell takes no more hits from the attack
                }
                // The orb is rolled, at 30 percent, by the caller that claimed the unit, on top of
                // the cell's drops.
                if (groupobjects::BreakUnit(gm, *g, cell, unit, groupobjects::kSpawnStruck) && plat::Rand() % 1000 < 300)
                    SpawnGaugeOrb(0, at, RandomFloat() * 6.2831853f);
            }
        }
    }
    return struck;
}

// Clears units without drops, bonus or hit points, and returns how many it removed. The cell's
// flag is not set either, so units cleared here can be placed again with SetUnit.
int DestroyGroupObjectUnits(const Vector4& point, float radius, int effects, int solidOnly, int boxTest) {
    GameMain* gm = FindCurrentGameMain();
    int count = 0;
    for (int i = 0; i < g_groupObj.Count(); ++i) {
        auto* g = static_cast<GroupObject*>(g_groupObj[i]);
        if (!g || !g->cells) continue;
        if (solidOnly && !(g->kind == 1 && g->solid)) continue;
        // For the box test the radius is cut to 0.7071 of its length and halved with the unit
        // size: a unit 2 wide and a radius of 10 give hx = 4.54.
        const float hx = (g->unitSizeX + radius * 0.7071f) * 0.5f, hy = (g->unitSizeY + radius * 0.7071f) * 0.5f;
        for (int k = 0; k < g->cellCount; ++k) {
            GroupCell& cell = g->cells[k];
            if (cell.unitCount == 0) continue;
            // Height counts here, unlike in InRect, so the cell's z bounds must enclose its units
            // or they are missed.
            if (point.x < cell.min.x - radius || point.x > cell.max.x + radius || point.y < cell.min.y - radius ||
                point.y > cell.max.y + radius || point.z < cell.min.z - radius || point.z > cell.max.z + radius)
                continue;
            for (int u = 0; u < cell.unitCount; ++u) {
                GroupUnit& unit = cell.units[u];
                const Vector4& at = unit.position;
                bool inside;
                if (boxTest) {
                    // The box test compares the point's height with the cell's range and ignores
                    // the unit's own z.
                    inside = std::fabs(point.x - at.x) <= hx && std::fabs(point.y - at.y) <= hy &&
                             point.z >= cell.min.z && point.z <= cell.max.z;
                } else {
                    const float dx = at.x - point.x, dy = at.y - point.y, dz = at.z - point.z;
                    inside = dx * dx + dy * dy + dz * dz < radius * radius;
                }
                // The order matters: the exchange clears the flag as it reads it, so it must not
                // run for a unit outside the area.
                if (!inside || groupobjects::Active(unit).exchange(0, std::memory_order_acq_rel) == 0) continue;
                ++count;
                if (effects && gm) {
                    if (g->breakEffect >= 0) gm->SpawnEffect(g->breakEffect, at, Vector4(), nullptr, nullptr, nullptr, 0);
                    if (g->breakSound >= 0) gm->PlaySE3DAt(g->breakSound, at);
                }
            }
        }
    }
    return count;
}
