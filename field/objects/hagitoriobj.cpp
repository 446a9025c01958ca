// Harvest points: struck by the party, each hit takes one use and drops one
// item. The uses live in a game flag word when the point has one (bits 0-7
// uses left, bits 8 and up the regain countdown), else in the object.
#include "field/objects/hagitoriobj.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/game.h"
#include "effect/efxmgr.h"
#include "field/gamemain.h"
#include "field/objects/objcharmgr.h"
#include "field/partydata.h"
#include "field/gameservices.h"
#include "model/obj.h"
#include "field/gametables.h"
#include "field/ui/automap.h"
#include "platform/alert.h"
#include "platform/random.h"

namespace harvestpoint {

uint32_t Frame() {
    const CGame* game = ArrangeGame();
    return game ? game->stepCounter : 0;
}

uint32_t FieldFlagWord() {
    const CGame* game = ArrangeGame();
    return game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
}

// The camera reads are shared with the other workers' behaviour scripts.
Vector4 CameraTargetOf(GameMain& gm) {
    std::lock_guard<std::mutex> lock(GameCameraLock());
    return *gm.camera->TargetRef();
}

bool OnScreen(GameMain& gm, const Vector4& at) {
    std::lock_guard<std::mutex> lock(GameCameraLock());
    Vector4 p;
    gm.camera->ProjectPoint(p, at);
    return std::fabs(p.x) < 1.2f && std::fabs(p.y) < 1.2f && p.z >= -0.1f && p.z <= 1.1f;
}

}  // namespace harvestpoint

// Integer arithmetic throughout. Both raises are capped by what is left up to 100 and by the
// chance itself, so a rate of 0 stays 0 whatever the bonus and a rate of 100 stays 100.
int HarvestRareChance(int rate, int bonus, int partyAbility) {
    if (rate > 100) {
        plat::Alert("剥ぎ取りポイントのレア確率数値が変だ。１００％超えてる。");
        rate = 100;
    }
    int chance = rate;
    // Rate 20 and bonus 50: min(80 * 50 / 100, 20 * 50 / 50) = min(40, 20), so the chance becomes
    // 40. With the party ability the next line adds min(80, 30) and gives 70.
    if (rate != 0) chance += std::min((100 - rate) * bonus / 100, rate * bonus / 50);
    if (partyAbility == 1) chance += std::min(2 * chance, (100 - chance) / 2);
    return chance;
}

// Leaves the row values alone; the first Update reads them. With no uses and no countdown, a point
// without a flag is filled in that same Update.
int CHagitoriObj_BreakVer::Init() {
    const int r = CCharMgr::Init();
    started = deadPose = markerAdded = 0;
    showCounter = 10;
    uses = fullUses = 0;
    regainCountdown = 0;
    return r;
}

int CHagitoriObj_BreakVer::UsesLeft() {
    // Companions ask from their own pass workers.
    ArrangeChangeLock lock(*this);
    if (flagIndex < 0) return uses;
    return ArrangeGameMain()->GetFlag(flagIndex) & 0xFF;
}

// Draws a new number of uses and brings the point back to life. Clearing defeatTimer is what lets
// OnDefeat start its death sequence again the next time.
void CHagitoriObj_BreakVer::Fill() {
    // Uses from 2 to 4 give a span of 3 and counts 2, 3 or 4. A maximum below the minimum gives a
    // span of 1, so the count is the minimum and the modulo never divides by zero.
    const int span = maxUses >= minUses ? maxUses - minUses + 1 : 1;
    const int count = minUses + plat::Rand() % span;
    uses = fullUses = static_cast<uint8_t>(count);
    SetAnimeByName("ANI_RESURRECT", -1, 1);
    hp = maxHp = static_cast<float>(std::max(count, 1));
    defeatTimer = 0.0f;
    deathTime = 0.0f;
    // The regain time is stored along with the count, ready for when the uses run out: 3 uses and
    // 600 steps make 3 + 153600 = 153603.
    if (flagIndex >= 0) ArrangeGameMain()->SetFlag(flagIndex, count + (regainTime << 8));
}

// One step of the point: set-up on the first call, then the regain countdown, the animation and
// the show counter. The pass lock is held throughout, and UsesLeft takes the change lock because
// other workers call it.
int CHagitoriObj_BreakVer::Update(int, int, int) {
    ArrangePassLock lock(*this);
    GameMain& gm = *ArrangeGameMain();
    CGame* game = ArrangeGame();
    const uint32_t frame = harvestpoint::Frame();
    const uint32_t spread = frame ^ static_cast<uint32_t>(arrangeId);

    // The arrangement number staggers this check, so each point does it once in 64 steps and
    // different points on different steps. The distance is squared: 64 means 8 units.
    if (hp >= 1.0f && (spread & 63) == 0 && game && game->leader) {
        // The leader moves on its own worker.
        leaderDistSq = Position().DistanceSq3(game->leader->SharedPosition());
        if (leaderDistSq < 64.0f) tintState[0].Start(0, 0, 0, 0.25f, 0.25f, 0.25f, 12, 8, 12);
    }

    if (!started) {
        started = 1;
        if (GetAnime(0) < 0) SetAnimeByName("ANI_STOP1", -1, 1);
        SnapFieldObjectToGround(this);
        condFlags |= 0x1803u;
        condFlags &= ~0x400u;
        SetAnimeByName("ANI_WAIT", -1, 1);
        showCounter = 10;
        StickToGround(0);
        // Without a row the members keep their values, and a flagIndex still at -1 makes the point
        // count its uses in the object.
        if (const ItemPointRow* row = gm.GetItemPoint(static_cast<uint32_t>(arrangeValue))) {
            flagIndex = row->value4;
            regainTime = row->value5;
            normalItem = row->value1;
            rareItem = row->value6;
            minUses = row->value2;
            maxUses = row->value3;
            rareRate = row->value7;
        }
        if (flagIndex >= 0) {
            const int32_t word = gm.GetFlag(flagIndex);
            // A word with uses left carries on from the earlier visit: a low byte of 4 gives 4 HP.
            // The object's own uses stay untouched, as a flagged point is counted by its word
            // alone.
            if (word & 0xFF) {
                fullUses = static_cast<uint8_t>(word & 0xFF);
                hp = maxHp = static_cast<float>(std::max(word & 0xFF, 1));
            } else if (word >= 256) {
                // Emptied on an earlier visit: dead until the word's countdown runs out.
                hp = 0.0f;
                SetAnimeByName("ANI_DEAD2", -1, 1);
                defeatTimer = deathTime = 1.0f;
            } else {
                Fill();
            }
        }
    } else if (flagIndex >= 0) {
        // The word's countdown runs here as the own one does, or a flagged
        // point emptied once would stay dead for good.
        int32_t word = gm.GetFlag(flagIndex);
        if ((word & 0xFF) == 0) {
            // Subtracting 256 takes one step off the countdown and leaves the low byte alone. A
            // word of 768 goes to 512, 256 and 0, and the point is refilled on that third step.
            if (word >= 256) gm.SetFlag(flagIndex, word -= 256);
            if (word < 256) Fill();
        }
    }
    if (flagIndex < 0 && uses == 0) {
        if (regainCountdown > 0) --regainCountdown;
        if (regainCountdown <= 0) {
            // The countdown is reloaded at the refill, not when the point is emptied, so it
            // already holds the full time when the last use goes. A regain time of 3 then refills
            // on the third step after that.
            regainCountdown = regainTime;
            Fill();
        }
    }

    const bool paused = game && (game->fieldFlags & 0x1);
    if (paused) timeStep = 1.0f;
    const bool dead = IsAnimeName(0, "ANI_DEAD") || IsAnimeName(0, "ANI_DEAD2");
    // A living point animates whenever the field isn't paused. A dead one needs deathTime, which
    // OnDefeat sets, and stops once the show counter has run down; otherwise just the hit
    // cooldowns advance.
    if (!paused && (showCounter > 0 || !dead) && (hp >= 1.0f || deathTime != 0.0f))
        RunOrders(timeStep, timeStep, -1);
    else
        TickHitCooldowns();
    // 7. Drawn a little above its model's node.
    if (modelRoot) {
        const Vector4 at = modelRoot->m_world.CopyTranslation();
        drawMatrix.SetTranslation(Vector4(at.x, at.y, at.z + 0.05f, 1.0f));
    }

    // Only a dead point counts down, one per step while the camera target is over 15 units away in
    // x or y or over 8 in z. From 10 it takes ten steps to reach 0, where PreCalc skips the base
    // work; coming near counts it up again.
    if (dead) {
        const Vector4 target = harvestpoint::CameraTargetOf(gm);
        const Vector4 p = Position();
        const bool far = std::fabs(p.x - target.x) > 15.0f || std::fabs(p.y - target.y) > 15.0f ||
                         std::fabs(p.z - target.z) > 8.0f;
        if (far) {
            if (showCounter > 0) --showCounter;
        } else if (showCounter < 10) {
            ++showCounter;
        }
    }
    return 1;
}

int CHagitoriObj_BreakVer::ChangeHP(float amount, int force, CCharMgr* attacker) {
    GameMain& gm = *ArrangeGameMain();
    if (gm.gameOverPhase) return 0;
    const bool hit = amount < 0.0f;
    if (hit) {
        gm.PlaySE3DAt(20, Position());
        showCounter = 10;
        // A hit's own strength is dropped. HP 3 goes to 2, while anything below 2 lands on 0.5,
        // which is under the 1.0 that counts as alive.
        amount = hp - 1.0f < 1.0f ? 0.5f - hp : -1.0f;
    }
    // Healing a point below 1 HP needs force; a hit is applied in either case.
    if (force || hp >= 1.0f || hit) hp = std::clamp(hp + amount, 0.0f, maxHp);
    lastHpSource = attacker;
    if (attacker && attacker->kind == 1) {
        const int member = gm.GetPartyIndexOfActor(attacker);
        // An attacker outside the party slots gets no bonus, which also keeps the charData index
        // in range.
        const int bonus = member >= 0 && member < GameMain::kPartySlots
                              ? gm.charData[member].params.Get(kParamRareItem)
                              : 0;
        const int chance = HarvestRareChance(rareRate, bonus, gm.partyAbility);
        // The roll is 0 to 99, so a chance of 0 never gives the rare item and 100 always does.
        const bool rare = plat::Rand() % 100 < chance;
        const int item = rare ? rareItem : normalItem;
        if (flagIndex >= 0) {
            const int32_t word = gm.GetFlag(flagIndex);
            if (word & 0xFF) {
                // The low byte is not 0 here, so taking 1 can't borrow from the countdown above
                // it: 769 becomes 768, which is no uses and 3 steps to wait.
                gm.SetFlag(flagIndex, word - 1);
                Drop(item, rare);
            }
        } else if (uses > 0) {
            --uses;
            Drop(item, rare);
        }
    }
    if (hit) SetAnimeByName(hp < 1.0f ? "ANI_DEAD" : "ANI_DAMAGE", -1, 1);
    return 1;
}

void CHagitoriObj_BreakVer::Drop(int item, bool rare) {
    GameMain& gm = *ArrangeGameMain();
    gm.RecordItemFoundPlace(item);
    gm.RequestSpawn(item, Position(), 0x10000, 1.0f);
    AutoMap::SetMarkerFlags(arrangeValue, rare ? 0 : 1, rare ? 1 : 0);
}

// A defeatTimer of 0 marks the first call after a fill, which stops the point's effects and starts
// the dead motion once. Later calls add time, but not while an event runs. Returning 0 is the same
// for both.
int CHagitoriObj_BreakVer::OnDefeat(int) {
    CGame* game = ArrangeGame();
    if (defeatTimer == 0.0f) {
        if (game && game->efx) game->efx->StopByOwner(this, 0, 0);
        SetAnimeByName("ANI_DEAD", -1, 1);
        defeatTimer = deathTime = 1.0f;
    } else if (game && game->eventRunState == 0 && (IsAnimeName(0, "ANI_DEAD") || IsAnimeName(0, "ANI_DEAD2"))) {
        defeatTimer += timeStep;
        deathTime = 1.0f;
    }
    TickHitCooldowns();
    return 0;
}

int CHagitoriObj_BreakVer::PreCalc(int phase) {
    GameMain& gm = *ArrangeGameMain();
    // The projection takes the camera lock, so a point tries it on one step in eight, staggered by
    // arrangement number, and not at all once its marker is settled.
    if (((harvestpoint::Frame() ^ static_cast<uint32_t>(arrangeId)) & 7) == 0 && IsMarkerPending() &&
        harvestpoint::OnScreen(gm, Position()))
        AddMapMarker();
    if (showCounter == 0) {
        animState = 1;
        return 1;
    }
    const bool dead = IsAnimeName(0, "ANI_DEAD") || IsAnimeName(0, "ANI_DEAD2");
    // A point already drawn dead keeps its pose while the dead motion plays.
    if (deadPose && dead) {
        animState = 1;
        return 1;
    }
    // Set after the test above, so the first dead step still goes through the base PreCalc and
    // later ones reuse its result. Any other motion clears it.
    deadPose = dead ? 1 : 0;
    return CCharMgr::PreCalc(phase);
}

void CHagitoriObj_BreakVer::AddMapMarker() {
    const ItemData* row = normalItem >= 0 ? ArrangeGameMain()->GetItemRow(normalItem) : nullptr;
    if (!row || row->kind < 135 || row->kind > 140) {
        markerAdded = 1;  // only harvest materials are marked
        return;
    }
    // Kinds 139 and 140 get marker 3, kinds 135 to 138 marker 2. The helper sets markerAdded only
    // when it places the marker, so a failed try is repeated.
    AddFieldObjectMarker(this, row->kind >= 139 ? 3 : 2, arrangeValue, markerAdded);
}
