#pragma once
// Group objects: the mass props of a map (grass, rocks, crates, breakable
// walls). A group holds up to three shared model variants and cells of
// units; a unit is one placed instance. Units block characters, break on
// touch or by attacks, drop items, set a game flag so that they stay broken
// and fade with the camera. The arrangement creates them
// (field/map/groupplace.cpp).
//
// Threads: groups and cells are created, stepped, drawn and struck on the
// main thread; the characters' movement touches and tests units from the pass
// workers. A unit's active word is the only thing both sides write: a breaker
// claims the unit by exchanging it to 0, so exactly one breaker drops the
// items and sets the flag.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;
class GameMain;
struct CObj;
struct EfxInstance;

constexpr int kGroupModelNameSize = 256;
constexpr int kGroupVariants = 3;

// The set-up record of CreateGroupObject.
struct GroupSetup {
    char models[kGroupVariants][kGroupModelNameSize] = {};
    float unitWidth = 0.0f, unitDepth = 0.0f;
    int32_t kind = 0;
    // p1 transformation filter, p2 required attack flags, p3 break effect,
    // p4 break sound, p5 hit effect, p6 hit sound.
    int32_t p[6] = {};
    float p7 = 0.0f;  // touch damage, percent of the toucher's maximum HP
    int32_t q = 0;    // solid flag
    int32_t cellCount = 0;
};

struct GroupUnit {
    Vector4 position;
    int16_t variant;
    int16_t active;  // 0 broken or off; read and claimed through std::atomic_ref
    int32_t pad;
};

struct GroupCell {
    Vector4 min, max;
    float fade;
    GroupUnit* units;  // "grpobjun"
    int32_t unitCount;  // 0: a free cell
    int32_t flagIndex;  // game flag set when a unit breaks (used above 0)
    int16_t minDrops, maxDrops;
    int16_t hp;           // attack hits still needed, shared by the cell's units
    int16_t hitCooldown;  // steps during which attacks are ignored
    int16_t normalItem, normalChance, rareItem, rareChance;
};

class GroupObject {
public:
    GroupObject();
    GroupObject(const GroupObject&) = delete;
    GroupObject& operator=(const GroupObject&) = delete;

    // Room for unitCount zero-filled units; requiredSwitch sets the group's
    // required attack flags to 0x20000000 (the mattock). 0 when the cell is
    // out of range or the units cannot be allocated.
    int SetCell(int cell, const Vector4& min, const Vector4& max, int unitCount, int flagIndex, int minDrops,
                int maxDrops, int normalItem, int normalChance, int rareItem, int rareChance, int requiredSwitch,
                int hp);
    // Refused (0) when the cell's flag says its units stay broken.
    int SetUnit(int cell, int unit, const Vector4& position, int variant);
    // Adds n zero-filled cells; 0 when they cannot be allocated.
    int GrowCells(int n);
    // The first cell without units, or -1.
    int FreeCell() const;
    // Frees the units, the cells and the models, and resets the group.
    void Release();
    bool IsBreakableOnTouch(int transformCode) const {
        return (kind == 0 || kind == 2) && (filter == -1 || filter == transformCode);
    }

    GroupCell* cells;  // "grpobjsub"
    float touchDamage;
    int32_t cellCount;
    float unitSizeX, unitSizeY;
    int32_t requiredFlags;
    int32_t breakEffect, hitEffect;
    int16_t bonus;
    int16_t filter;  // transformation code under which units break; -1 any
    int16_t breakSound, hitSound;
    int16_t kind;  // 0 breaks on touch, 1 solid and breaks by attacks, 2 both
    int16_t solid;
    int16_t viewMargin;
    CObj* models[kGroupVariants];
    float phases[kGroupVariants];
    char name[kGroupModelNameSize];  // the first variant's model name
};

// Copies the set-up record into the group, loads the variants whose name is
// not empty and allocates the cells. 1, or 0 when the cells cannot be had.
int CreateGroupObject(GroupObject* group, const GroupSetup& setup, int bonus);
// A new group in the "GroupObj" pool, constructed; null when the pool is full.
GroupObject* AddGroupObject();
// The group whose first variant carries the model name; null when none does.
GroupObject* FindGroupObject(const char* name);
int GroupObjectCount();
GroupObject* GroupObjectAt(int index);

// Queues every group, last to first, for the deferred release of kind 25.
void ReleaseGroupObjects(GameMain& gm);
// The deferred release's handler: releases the group and drops it from the pool.
void ReleaseGroupObjectNow(GroupObject* group);

// One step: cell fades follow the camera target, hit cooldowns fall and
// visible groups animate their variants.
void UpdateGroupObjects(float timeScale);
void DrawGroupObjects(GameMain& gm);

// 1 when a character standing at the position meets a solid unit (any thread).
int HitTestGroupObjects(CCharMgr* chr, const Vector4& position);
// The moving character's touch (any thread): breaks touch-breakable units
// and takes touch damage; 1 when it touched a unit.
int CollideGroupObjects(CCharMgr* chr);
// The effect instance's attack sphere against the units (main thread); 1
// when a unit was struck.
int HitGroupObjectsByAttack(EfxInstance* instance);
// Switches off the units near the point (main thread): with boxTest inside
// the unit's box widened by the radius, else within the radius; solidOnly
// limits it to solid groups of kind 1. No flag is set and nothing drops.
// The number of units switched off.
int DestroyGroupObjectUnits(const Vector4& point, float radius, int effects, int solidOnly, int boxTest);
