// Combo bookkeeping, the ground under a character (footsteps and ground
// effects) and the battle voices.
#include <algorithm>
#include <atomic>

#include "actor/charmgr.h"
#include "app/game.h"
#include "app/global.h"
#include "field/gamemain.h"
#include "field/mapscene.h"
#include "libmisc/libcpu.h"
#include "model/meshcollision.h"
#include "model/obj.h"
#include "platform/random.h"
#include "sound/seplayer.h"
#include "sound/sequeue.h"

namespace combo_detail {

// The window is counted in steps of the game's stepCounter. It serves both the end of a combo and
// the expiry of the three gain records.
constexpr int kComboWindow = 60;
constexpr uint32_t kMeshGround = 0x4;
constexpr int kWater = 8;
constexpr int kAltSound = 704;

// Sound base and ground effect of materials 0..18 (-1 none).
struct GroundRow {
    // The sound is the first of four consecutive ids: a row with 110 plays 110 to 113, picked by
    // footstepVariant.
    int sound, effect;
};
constexpr GroundRow kGround[19] = {
    {-1, -1},     {110, 103000}, {114, 103005}, {118, 103010}, {122, 103015}, {126, 103020}, {130, 103025},
    {134, 103030}, {138, 103035}, {142, 103040}, {110, -1},     {-1, -1},      {150, 103045}, {118, 103050},
    {146, 103055}, {118, 103060}, {110, 103065}, {114, 103020}, {114, 103075},
};

// A material outside the table gives the same row as material 0, with neither sound nor effect, so
// callers can pass on unchecked node attributes.
GroundRow GroundOf(int material) { return material >= 0 && material < 19 ? kGround[material] : GroundRow{-1, -1}; }

}  // namespace combo_detail

using namespace combo_detail;

void GameMain::UpdateComboDisplay() {
    const CGame* game = owner ? owner : CurrentGame();
    const uint32_t now = game ? game->stepCounter : 0;
    // A combo ends 61 frames after its last hit: the display takes a copy.
    if (battle.hits > 0 && static_cast<int32_t>(now - battle.lastHitFrame) > kComboWindow && comboPhase == 0) {
        // The copy must be taken before battle is reset, or the finished combo's figures would be
        // lost.
        comboShown = battle;
        comboPhase = comboTimer = 0;
        battle = BattleStats{};
    }
    // A frame of 0 marks an empty record. One stamped at step 100 is still there at step 159 and
    // is cleared at step 160.
    for (FieldGainRecord* r : {&stunRecord, &spRecord, &exRecord})
        if (r->frame > 0 && now - r->frame >= static_cast<uint32_t>(kComboWindow)) *r = FieldGainRecord{};
    if (comboPhase == 0) return;
    ++comboTimer;
    // The timer has to pass the limit, so phases 1 and 2 each take 61 calls and phase 3 takes 31
    // before the display goes idle.
    const int limit = comboPhase == 3 ? 30 : 60;
    if (comboPhase >= 1 && comboPhase <= 3) {
        if (comboTimer > limit) {
            comboPhase = comboPhase == 3 ? 0 : comboPhase + 1;
            comboTimer = 0;
        }
    } else {
        comboShown = BattleStats{};
        comboPhase = comboTimer = 0;
    }
}

// Condition flags are tested before the map, so a flagged character gets its material without a
// geometry search. With no flag set and no node crossed, the result is footstepSound.
int GameMain::GetGroundMaterial(CCharMgr* chr) {
    if (!chr) return 0;
    const uint32_t f = chr->condFlags;
    if (f & 0x4000000u) return 0;
    if (f & (0x80000u | 0x2000000u)) return kWater;
    if (f & 0x8000000u) return 14;
    const Vector4 p = chr->Position();
    // The probe runs from one unit above the position to one below, so the floor is still met when
    // the character stands slightly over or under it.
    const Vector4 top(p.x, p.y, p.z + 1.0f, 0.0f), bottom(p.x, p.y, p.z - 1.0f, 0.0f);
    // The floor-material nodes in order: the first one crossed names the material.
    if (const MapScene* s = mapScene)
        for (int i = 0; i < s->Count(kCatFA); ++i) {
            const CObj* n = s->List(kCatFA)[i];
            if (!n) continue;
            if (n->HitSegment(kMeshGround, top, bottom, nullptr, 1, 1) ||
                n->HitSegment(kMeshGround, top, bottom, nullptr, 0, 1))
                return static_cast<int>(n->m_attr);
        }
    return footstepSound;
}

// A nonzero effect argument spawns only the visual effect, and zero plays only the footstep sound.
void GameMain::PlayGroundEffect(CCharMgr* chr, int effect) {
    if (!chr) return;
    const int m = GetGroundMaterial(chr);
    GroundRow row = GroundOf(m);
    // Alternate mode replaces sounds that exist. Silent materials stay silent and water keeps its
    // own sound.
    if (alternateMode && m != kWater && row.sound >= 0) row.sound = kAltSound;
    const Vector4 p = chr->Position();
    if (effect) {
        // A swimmer leaves no splash of its own.
        if (m == kWater && (chr->condFlags & 0x80000u)) return;
        if (row.effect >= 0) SpawnEffect(row.effect, p, Vector4(0.0f, 0.0f, chr->facing, 0.0f), nullptr, chr, nullptr, 0);
        return;
    }
    if (row.sound < 0) return;
    // Characters step on the pass workers: the variant is taken in one step.
    std::atomic_ref<int32_t> counter(footstepVariant);
    int32_t v = counter.load(std::memory_order_relaxed);
    // A failed exchange reloads v, so the next value is worked out again from the fresh count. On
    // success v is the old value, which makes it this step's variant from 0 to 3; after 3 comes 0.
    while (!counter.compare_exchange_weak(v, (v + 1) % 4, std::memory_order_relaxed)) {
    }
    if (!footstepMute) ::PlaySE3DAt(row.sound + v, p);
}

// Stops whichever candidate voices are already sounding, then plays one of them at random.
// Negative ids are left out: with -1, 50 and -1 the choice is always 50.
void GameMain::PlayBattleVoice(CCharMgr* chr, int a, int b, int c, int) {
    if (!chr || ((chr->kind & 0xFF) == 1 && alternateMode)) return;
    const int voices[3] = {a, b, c};
    SEPlayer* se = owner && owner->global ? owner->global->se.get() : nullptr;
    int ids[3], n = 0;
    for (int id : voices) {
        if (id < 0) continue;
        ids[n++] = id;
        // An id beyond the table skips only the check for a playing voice; it remains a candidate
        // for the draw.
        if (!se || id >= kSETableSize) continue;
        se->LockSE();
        const int playing = se->CheckPlaySE(id);
        se->UnlockSE();
        if (playing) se->StopSE(id, 0, 0);
    }
    // This return also protects the modulo below from a division by zero.
    if (n == 0) return;
    ::PlaySE3DAt(ids[plat::Rand() % static_cast<uint32_t>(n)], chr->Position(), 100, 0, 0, 0, 1.0f, 1);
}
