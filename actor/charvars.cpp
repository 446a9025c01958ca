// The numbered character variables that scripts and motion orders read
// and write (CHRWORK[n], SetChrWork).
#include <atomic>
#include <cmath>

#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "scr/scrvalue.h"

namespace {

// While this game flag is nonzero, variable 1 reads as 0 and a write to it stores 0, whatever the
// value given.
constexpr int kWeaponsAwayFlag = 409;
// Stands in for the distance when there is no leader, lock target or camera, so a script's test
// for nearness fails without a separate check.
constexpr float kNoDistance = 999999.0f;

// The kind bit is tested first, so other characters skip the cast. The result can still be null,
// and the callers test for that.
CPlayer* PartyOf(CCharMgr& c) { return (c.kind & 1) ? dynamic_cast<CPlayer*>(&c) : nullptr; }

// The party record of a member (null for others and before the party binds it).
CharDataValues* RecordOf(CPlayer* p) { return p ? p->charData : nullptr; }

// The skill of shortcut k as the field resolves its form; -1 when empty.
int ShortcutSkill(CPlayer& p, int k) {
    // The record is read without a null test, so the caller must have checked RecordOf first, as
    // GetChrVar does.
    const int s = p.charData->shortcuts[k];
    GameMain* gm = ArrangeGameMain();
    if (s < 0 || !gm) return -1;
    // The record's offset in the charData array is the party index: a member bound to the third
    // record passes 2.
    return gm->GetPartySkillForm(static_cast<int>(p.charData - gm->charData), s);
}

float Distance(const Vector4& a, const Vector4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Variables 53..55: computed once per step (the bits are cleared with the
// draw flags). Other characters' expressions may ask at the same time, so
// the cache is atomic; two threads computing it both get the same value.
float CachedDistance(CCharMgr& c, int n) {
    const uint8_t bit = static_cast<uint8_t>(1u << n);
    // The acquire pairs with the release at the end: a thread that sees the bit also sees the
    // distance stored before it.
    if (c.distanceBits.load(std::memory_order_acquire) & bit)
        return c.distances[n].load(std::memory_order_relaxed);
    float d = kNoDistance;
    const Vector4& at = c.Position();
    if (n == 0) {
        const CGame* game = ArrangeGame();
        CCharMgr* leader = game ? game->leader : nullptr;
        // The leader measures 0 to itself.
        d = leader == &c ? 0.0f : leader ? Distance(at, leader->Position()) : kNoDistance;
    } else if (n == 1) {
        d = c.lockTarget ? Distance(at, c.lockTarget->Position()) : kNoDistance;
    } else {
        GameMain* gm = ArrangeGameMain();
        Vector4 target;
        if (gm && gm->camera) {
            // The camera's target is copied under its lock; the distance is worked out from the
            // copy after the lock is dropped.
            std::lock_guard<std::mutex> lock(GameCameraLock());
            target = gm->camera->GetTarget();
        }
        d = gm && gm->camera ? Distance(at, target) : kNoDistance;
    }
    // The value must be stored before its bit is raised, or another thread could take a stale
    // distance as this step's.
    c.distances[n].store(d, std::memory_order_relaxed);
    c.distanceBits.fetch_or(bit, std::memory_order_release);
    return d;
}

// The work values are plain fields, and these four helpers make each access atomic. Relaxed order
// keeps a single value whole but says nothing about the order of two different ones.
int32_t LoadInt(const int32_t& v) { return std::atomic_ref<const int32_t>(v).load(std::memory_order_relaxed); }
float LoadFloat(const float& v) { return std::atomic_ref<const float>(v).load(std::memory_order_relaxed); }
void StoreInt(int32_t& v, int32_t x) { std::atomic_ref<int32_t>(v).store(x, std::memory_order_relaxed); }
void StoreFloat(float& v, float x) { std::atomic_ref<float>(v).store(x, std::memory_order_relaxed); }

// Monster attribute pairs 24..26 as the bits 1, 2, 4.
int32_t SpecialAttributes(const CCharMgr& c) {
    // Attributes lie in pairs, the type at the even index and its amount after it. A monster with
    // types 24 and 26 gives 1 + 4 = 5.
    int32_t bits = 0;
    for (int i = 0; i < 12; i += 2)
        if (c.attributes[i] >= 24 && c.attributes[i] <= 26) bits |= 1 << (c.attributes[i] - 24);
    return bits;
}

void SetSpecialAttributes(CCharMgr& c, int32_t bits) {
    // The old pairs are emptied first, so their places can be reused below and a bit that is no
    // longer set drops its attribute.
    for (int i = 0; i < 12; i += 2)
        if (c.attributes[i] >= 24 && c.attributes[i] <= 26) c.attributes[i] = c.attributes[i + 1] = 0;
    for (int k = 0; k < 3; ++k) {
        // Each set bit takes the first empty pair with amount 100, so an earlier amount is not
        // kept. With no empty pair left, the bit is dropped silently.
        if (!(bits & (1 << k))) continue;
        for (int i = 0; i < 12; i += 2)
            if (c.attributes[i] == 0) {
                c.attributes[i] = static_cast<uint8_t>(24 + k);
                c.attributes[i + 1] = 100;
                break;
            }
    }
}

}  // namespace

void CharOrderBlock::ClearOrderBlock() {
    hitReceived = weaponDrawn = effectHold = arrangeMark = 0;
    standStill = animeWork = killerType = 0;
    stateFlags2 = 0;
    for (int i = 0; i < kWorkValues; ++i) {
        workInt[i] = workInt2[i] = 0;
        workFloat[i] = 0.0f;
    }
    // With the bits cleared, the next read of variables 53 to 55 computes the distance anew
    // instead of reporting the zeros stored here.
    distanceBits.store(0, std::memory_order_relaxed);
    for (std::atomic<float>& d : distances) d.store(0.0f, std::memory_order_relaxed);
    changeDepth = 0;
}

// Returns 1 with out filled, or 0 with out untouched for a number it does not know, such as 37 to
// 40. A character without the party data asked for still returns 1, with 0 or -1 as the value.
int CCharMgr::GetChrVar(ScrValue& out, int n) {
    CPlayer* player = PartyOf(*this);
    const bool party = (kind & 1) != 0, monster = (kind & 4) != 0;
    auto timer = [&](int t) { return conditionTimers[t] > 0.0f ? 1 : 0; };
    switch (n) {
    // 0, 9..12 and 15..22 are the party record's.
    case 0: out.SetInt(player ? player->IsOutOfParty() : 0); return 1;
    case 8: case 13: case 14: out.SetInt(0); return 1;
    // The word is stored one lower than scripts see it: writing 5 stores 4 and reads back 5. A
    // missing record reads like a stored -1.
    case 9: out.SetInt(RecordOf(player) ? player->charData->unusedWord + 1 : 0); return 1;
    case 10: case 11: case 12: out.SetFloat(RecordOf(player) ? player->charData->charValues[n - 10] : 0.0f); return 1;
    case 15: case 16: case 17: case 18: out.SetInt(RecordOf(player) ? player->charData->equipped[n - 15] : -1); return 1;
    case 19: case 20: case 21: case 22: out.SetInt(RecordOf(player) ? ShortcutSkill(*player, n - 19) : -1); return 1;
    case 1:
        if (party) {
            // Reading has a side effect here: with the flag set, the drawn weapon is put away in
            // the character itself, not just in the answer.
            if (GameFlagRead(kWeaponsAwayFlag) != 0) weaponDrawn = 0;
            out.SetInt(weaponDrawn);
        } else {
            // Monsters have no weapon state of their own here; AI states 4 to 8 count as drawn.
            out.SetInt(monster && aiState >= 4 && aiState <= 8 ? 1 : 0);
        }
        return 1;
    case 2: out.SetInt(standStill); return 1;
    case 3: out.SetInt(animeWork); return 1;
    case 4: out.SetInt((condFlags & 0x80) ? 1 : 0); return 1;
    case 5: out.SetFloat(GetStatus(0)); return 1;
    // Variables 6 and 7 cross over: status 2 is the current HP and status 1 the maximum.
    case 6: out.SetFloat(GetStatus(2)); return 1;
    case 7: out.SetFloat(GetStatus(1)); return 1;
    case 23: out.SetInt(GetMutekiTime()); return 1;
    case 24: {
        GameMain* gm = ArrangeGameMain();
        out.SetInt(gm ? gm->sharedCharByte.load(std::memory_order_relaxed) : 0);
        return 1;
    }
    case 25: case 26: case 27: case 28: out.SetInt(LoadInt(workInt[n - 25])); return 1;
    case 29: case 30: case 31: case 32: out.SetFloat(LoadFloat(workFloat[n - 29])); return 1;
    case 33: case 34: case 35: case 36: out.SetInt(LoadInt(workInt2[n - 33])); return 1;
    case 41: out.SetFloat(homePos.x); return 1;
    case 42: out.SetFloat(homePos.y); return 1;
    case 43: out.SetFloat(homePos.z); return 1;
    // Variables 44 and 45 split the time off the ground into rising and falling. A set airborne
    // counts as falling whatever the speed, and a speed of exactly 0 off the ground does too.
    case 44: out.SetInt(!airborne && !onGround && vertSpeed > 0.0f ? 1 : 0); return 1;
    case 45: out.SetInt(airborne || (!onGround && vertSpeed <= 0.0f) ? 1 : 0); return 1;
    case 46: out.SetInt(arrangeMark ? 1 : 0); return 1;
    case 47: out.SetInt(player ? player->guardLock : 0); return 1;
    case 48: out.SetInt(player ? player->stepChain : 0); return 1;
    case 49: out.SetInt(onGround); return 1;
    case 50: out.SetFloat(vertSpeed); return 1;
    case 51: out.SetInt(static_cast<int32_t>(condFlags)); return 1;
    case 52: out.SetInt(monster ? SpecialAttributes(*this) : 0); return 1;
    case 53: case 54: case 55: out.SetFloat(CachedDistance(*this, n - 53)); return 1;
    case 56: out.SetInt(player ? player->animScriptByte : 0); return 1;
    // A zero order means none is set, so the default is reported.
    case 57: out.SetInt(moveOrder ? moveOrder : defaultMoveOrder); return 1;
    case 58: out.SetInt(aimMode); return 1;
    case 59: out.SetInt(killerType); return 1;
    case 60: out.SetInt(effectHold ? 1 : 0); return 1;
    case 61: {
        GameMain* gm = ArrangeGameMain();
        out.SetInt(gm ? gm->GetGroundMaterial(this) : 0);
        return 1;
    }
    // Poison, paralysis, misfortune, curse, heaviness, freezing, burning.
    case 62: out.SetInt(timer(0)); return 1;
    case 63: out.SetInt(timer(1)); return 1;
    // The timer indices do not run in step with the variable numbers: 64 reads timer 5, while 66
    // reads timer 2.
    case 64: out.SetInt(timer(5)); return 1;
    case 65: out.SetInt(timer(6)); return 1;
    case 66: out.SetInt(timer(2)); return 1;
    case 67: out.SetInt(timer(4)); return 1;
    case 68: out.SetInt(timer(3)); return 1;
    default: return 0;
    }
}

// Returns 1 when the write is taken and 0 when the number is not writable or the character lacks
// the data. Many numbers that GetChrVar reads, such as the HP and the distances, are refused here.
int CCharMgr::SetChrVar(ScrValue value, int n) {
    CPlayer* player = PartyOf(*this);
    // The float variables fetch the value again with GetFloat, since this integer would lose the
    // fraction.
    const int32_t v = value.GetInt();
    switch (n) {
    case 1: weaponDrawn = GameFlagRead(kWeaponsAwayFlag) != 0 ? 0 : static_cast<uint8_t>(v); return 1;
    case 9:
        if (!RecordOf(player)) return 0;
        player->charData->unusedWord = v - 1;
        return 1;
    case 10: case 11: case 12:
        if (!RecordOf(player)) return 0;
        player->charData->charValues[n - 10] = value.GetFloat();
        return 1;
    case 2: standStill = v; return 1;
    case 3: animeWork = v; return 1;
    case 4:
        condFlags = v ? condFlags | 0x80u : condFlags & ~0x80u;
        return 1;
    case 23:
        // A write can lengthen the invincibility but not shorten it: 10 written over 30 leaves 30.
        if (layers[0].invincibility < v) layers[0].invincibility = v;
        return 1;
    case 24:
        // The byte belongs to GameMain, so a value written through one character is read through
        // every other.
        if (GameMain* gm = ArrangeGameMain()) gm->sharedCharByte.store(static_cast<int8_t>(v), std::memory_order_relaxed);
        return 1;
    case 25: case 26: case 27: case 28: StoreInt(workInt[n - 25], v); return 1;
    case 29: case 30: case 31: case 32: StoreFloat(workFloat[n - 29], value.GetFloat()); return 1;
    case 33: case 34: case 35: case 36: StoreInt(workInt2[n - 33], v); return 1;
    case 41: homePos.x = value.GetFloat(); return 1;
    case 42: homePos.y = value.GetFloat(); return 1;
    case 43: homePos.z = value.GetFloat(); return 1;
    case 52:
        if (!(kind & 4)) return 0;
        SetSpecialAttributes(*this, v);
        return 1;
    case 56:
        if (!player) return 0;
        player->animScriptByte = static_cast<uint8_t>(v);
        return 1;
    default: return 0;
    }
}
