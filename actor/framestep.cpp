// The two character operations the field's worker passes call every logic
// step: PreCalc (level of detail, world matrix, model animation, anchors,
// touch corners, lights) and Update (activity, timers, motion orders,
// behaviour, defeat, movement, tints, animation triggers). Each holds the
// object's spin lock from entry to every return.
#include <cmath>
#include <cstdlib>

#include "actor/actorgfx.h"
#include "actor/charlight.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/atode.h"
#include "app/game.h"
#include "field/deferredtask.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/ui/worldpopups.h"
#include "model/obj.h"
#include "scr/scrvalue.h"

namespace {

// Runs a character's logic step in two operations that share the object's state. Update decides
// whether the character is active around the camera target and records it in outOfRange, which
// PreCalc reads to skip model animation. Update also runs motion orders, behaviour, movement and
// gravity, while PreCalc turns position and heading into the world matrix, poses the model and
// derives anchors, touch corners and lights. Both compare the step counter with arrangeId so that
// periodic work falls on different steps for different characters. Without a game object, the
// counter and the field flags read as 0.
CPlayer* AsPlayerFramestep(CCharMgr* c) { return (c->kind & 1) ? dynamic_cast<CPlayer*>(c) : nullptr; }

uint32_t FrameCounter() {
    const CGame* game = ArrangeGame();
    return game ? game->stepCounter : 0;
}

uint32_t FieldFlagsFramestep() {
    const CGame* game = ArrangeGame();
    return game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
}

bool InPartyTable(const CCharMgr* c) {
    const CGame* game = ArrangeGame();
    if (!game) return false;
    for (const PartyEntry& e : game->tables.party)
        if (e.actor && e.actor == c) return true;
    return false;
}

// Whether a character stands in one of the field's four active party slots.
bool AnyActivePartySlotFramestep(const GameMain& gm) {
    const CGame* game = ArrangeGame();
    if (!game) return false;
    for (int32_t slot : gm.activeSlots)
        if (slot >= 0 && slot < GameMain::kPartySlots && game->tables.party[slot].actor) return true;
    return false;
}

// In the update pass behaviour scripts on other workers move the camera:
// it is read under its lock there.
Vector4 CameraTarget(GameMain& gm) {
    std::lock_guard<std::mutex> lock(GameCameraLock());
    return *gm.camera->TargetRef();
}

Vector4 ProjectOnCamera(GameMain& gm, const Vector4& pos) {
    std::lock_guard<std::mutex> lock(GameCameraLock());
    Vector4 p;
    gm.camera->ProjectPoint(p, pos);
    return p;
}

// Bits 16 to 23 of sabWord1: 0x00020000 gives 2.
uint8_t WaterMode(const CCharMgr& c) { return static_cast<uint8_t>((c.sabWord1 >> 16) & 0xFF); }

// The jitter of a shaking model: n = the global timer's whole steps.
void ShakeOffsets(float globalTimer, int* j1, int* j2) {
    // For n = 0 to 3, j1 runs 1, 0, -1, 0. For n = 0 to 7, j2 runs 1, 1, 0, 0, -1, -1, 0, 0, so it
    // swings at half the speed and the pair repeats after 8 steps.
    const int n = static_cast<int>(globalTimer);
    *j1 = std::abs((n & 3) - 2) - 1;
    *j2 = std::abs(((n & 7) - 4) >> 1) - 1;
}

}  // namespace

int CCharMgr::PreCalc(int phase) {
    ArrangePassLock lock(*this);
    GameMain& gm = *ArrangeGameMain();
    // A character attached to a node of another one is judged by its owner's position and flags,
    // so both get the same level of detail.
    CCharMgr* subject = ownerChar && ownerNode ? ownerChar : this;
    const Vector4 pos = *subject->GetPos();
    const Vector4 target = *gm.camera->TargetRef();
    const uint32_t frame = FrameCounter();

    int level = 0;
    bool animate = true;
    if ((subject->condFlags & 0x400) || InPartyTable(subject)) {
        // Level is the number of steps between two animations: 1, 2 or 4.
        level = 1;
    } else if ((subject->kind & 0x78) && !(phase == 0 && (subject->aiState & 0x9) == 0x9)) {
        // With bit 0x4 set, this pass also sets 0x8, so the next phase 0 call finds 0x9 complete
        // and goes on to the range tests below. Without 0x4 or an earlier 0x8, the object stays at
        // level 1.
        subject->aiState |= 0x1;
        if (subject->aiState & 0x4) subject->aiState |= 0x8;
        level = 1;
        subject->activeCount = 10;
    } else if (subject->outOfRange) {
        animate = false;
    } else {
        const float d = std::fabs(pos.x - target.x) + std::fabs(pos.y - target.y);
        level = d < 34.0f ? 1 : d < 50.0f ? 2 : 4;
    }
    if (!modelRoot) animate = false;

    if (!animate) {
        if ((kind & 0x78) && modelRoot) {
            // A field object whose model already stands at its x position counts as posed.
            // Otherwise activeCount is cleared.
            if (modelRoot->m_world.m[12] == Position().x)
                animState = 1;
            else
                activeCount = 0;
            return 1;
        }
        return 0;
    }

    const float heading = aimActive ? aimFacing : facing;
    CPlayer* player = AsPlayerFramestep(this);
    Matrix4 world;
    if (ownerChar && ownerNode) {
        world = ownerNode->m_world;
    } else if (player) {
        // Halves the remaining turn at each call: 40 degrees from the goal becomes 20, then 10.
        QuaternionSlerp(player->bodyQuat, player->bodyQuat, player->bodyQuatGoal, 0.5f);
        Matrix4 q;
        MatrixRotationQuaternion(q, player->bodyQuat);
        world = MatrixMultiply(MatrixRotationZ(heading), q);
        if (AnyActivePartySlotFramestep(gm))
            world = MatrixMultiply(MatrixScaling(gm.partyScale, gm.partyScale, gm.partyScale), world);
        // The translation is set last, so neither the party scale nor the body rotation shifts the
        // position.
        world.SetTranslation(pos);
    } else {
        world = MatrixMultiply(MatrixRotationZ(heading), MatrixTranslation(pos.x, pos.y, pos.z));
        // The scale stands on the left, which applies it before rotation and translation.
        if (scaleXY != 1.0f || scaleZ != 1.0f) world = MatrixMultiply(MatrixScaling(scaleXY, scaleXY, scaleZ), world);
    }
    {
        // Other characters' head look reads the matrix (their pre-draw pass
        // runs beside this one) under the pose lock.
        SpinGuard pose(poseLock);
        worldMatrix = world;
    }

    // Level 2 gives mask 1 and level 4 gives mask 3. At level 4 a character with arrangeId 6
    // animates when frame & 3 is 2, so on steps 2, 6, 10. On the other steps worldMatrix is
    // already new, but drawMatrix and the anchors keep their last values.
    const uint32_t mask = static_cast<uint32_t>(level - 1);
    if ((level == 2 || level == 4) && (frame & mask) != (static_cast<uint32_t>(arrangeId) & mask)) {
        animState = 2;
    } else {
        // The shake goes into a copy, so worldMatrix and drawMatrix hold the steady position and
        // the jitter of up to 0.02 does not build up.
        Matrix4 posed = worldMatrix;
        if (shakeTime > 0.0f) {
            int j1, j2;
            ShakeOffsets(globalTimer, &j1, &j2);
            posed.m[12] += 0.02f * static_cast<float>(j1);
            posed.m[13] += 0.02f * static_cast<float>(j2);
        }
        {
            SpinGuard pose(poseLock);
            modelRoot->Animate(&posed, &gm.camera->view, nullptr, layers[0].frame);
        }
        drawMatrix = worldMatrix;
        animState = 1;
        feetAnchor = MatrixScaling(2.0f * shadowSize, 2.0f * shadowSize, 2.0f * shadowSize);
        upperBodyAnchor = feetAnchor;
        headAnchor = nodePiyo ? nodePiyo->m_world : nodeHead ? nodeHead->m_world : worldMatrix;
        const Vector4 upper = (nodeUpperBody ? nodeUpperBody->m_world : worldMatrix).CopyTranslation();
        upperBodyAnchor.Translate(upper.x, upper.y, upper.z);
        const Vector4 feet = worldMatrix.CopyTranslation();
        feetAnchor.Translate(feet.x, feet.y, feet.z);
    }

    if (player) {
        for (uint8_t& life : player->afterLife)
            if (life > 0) --life;
        // Every fourth step the next of three slots takes a copy of the pose. With the default
        // life of 10, a slot filled at step 0 has run out by step 10, before its turn comes again
        // at step 12.
        if ((player->afterRequest > 0 || (IsLeader() && gm.afterImageCount > 0)) && (frame & 3) == 0) {
            const uint8_t n = player->afterNext % 3;
            player->afterImages[n].CopyMatrices();
            player->afterLife[n] = player->afterStart[n] = player->afterRequest ? player->afterRequest : 10;
            player->afterNext = static_cast<uint8_t>((n + 1) % 3);
        }
    }

    if (typeCode != 0x117 && boundsNode) {
        const BoundingBox& b = boundsNode->m_bbox;
        for (int i = 0; i < kTouchPoints; ++i) {
            // The bits of i choose the corner: from 4 up max x, bit 0 min y, bit 1 min z. For
            // example, i = 5 gives max x, min y, max z.
            const Vector4 corner(i >= 4 ? b.max.x : b.min.x, (i & 1) ? b.min.y : b.max.y, (i & 2) ? b.min.z : b.max.z);
            TransformCoord(touchPoints[i], corner, boundsNode->m_world);
            touchPoints[i].w = 0.0f;
        }
    }

    for (int i = 0; i < lightCount; ++i) lights[i].Update(timeStep, gm);
    return 1;
}

// Both ways out return 1. The order matters: activity is settled first, as it decides which of
// orders, behaviour and movement run for this character.
int CCharMgr::Update(int argument, int phase, int fieldObject) {
    ArrangePassLock lock(*this);
    GameMain& gm = *ArrangeGameMain();
    const CGame* game = ArrangeGame();
    const uint32_t frame = FrameCounter();
    const uint32_t fieldFlags = FieldFlagsFramestep();
    const Vector4 target = CameraTarget(gm);
    const bool leader = IsLeader();
    CPlayer* player = AsPlayerFramestep(this);

    // Flag 0x100 speeds up the leader's orders below, so a member who is no longer leader loses it
    // here.
    if (!leader) condFlags &= ~0x100u;

    const bool work406 = GameFlagRead(406) != 0;
    const bool frozen = work406 || (fieldFlags & 0x1) || (player && (fieldFlags & 0x400));
    if (frozen) {
        timeStep = 1.0f;
        holdCount = 0;
        SetChrVar(ScrValue::Int(0), 3);
        if (player) {
            player->specialKind = -1;
            fearTime() = 0.0f;
            player->companionWords[0] = player->companionWords[1] = 0;
            // Needs field flag 0x1 or 0x400; a freeze through game flag 406 alone leaves these
            // words as they are.
            if (leader && (fieldFlags & 0x401)) gm.leaderFreezeWords[0] = gm.leaderFreezeWords[1] = 0;
        }
    }

    int notFocus = 1;
    if (gm.focusedEntry >= 0 && gm.focusedEntry < GameMain::kPartySlots) {
        const CCharMgr* focused = game ? game->tables.party[gm.focusedEntry].actor : nullptr;
        if (leader || focused == this) notFocus = 0;
    }
    if (player) {
        ++player->stepCount;
        // Stays at 30 while the field's hold lasts, then counts down to 0 over the next 30 steps.
        holdCount = gm.holdCount > 0 ? 30 : holdCount > 0 ? holdCount - 1 : 0;
        ScrValue v;
        GetChrVar(v, 1);
        const int shown = v.IsFloat() ? RoundToInt(v.f) : v.i;
        // The flags are written through the hand nodes' subtrees only when the value changes.
        if (shown != player->weaponShown) {
            player->weaponShown = shown;
            for (CObj* hand : player->handNodes)
                if (hand) shown ? hand->ClearFlagsRecursive(0x20) : hand->SetFlagsRecursive(0x20);
        }
        const int cur = GetAnime(-1);
        // Fear time and fear animation are kept in step: an animation whose time has run out goes
        // to its end animation, and time left without the animation is cleared. The test for cur
        // >= 0 keeps a missing animation from matching an unset id.
        const bool fear = cur >= 0 && (cur == player->aniParty[CPlayer::kAniFear] || cur == player->aniParty[CPlayer::kAniFearS]);
        if (fear && fearTime() <= 0.0f)
            SetAnimeByName("ANI_FEAR_E", -1, 1);
        else if (!fear && fearTime() > 0.0f)
            fearTime() = 0.0f;
    }

    // Timers.
    sinceLastDamage += timeStep;
    globalTimer += timeStep;
    for (LayerRecord& l : layers) {
        if (l.pushDuration <= 0) continue;
        l.pushTime += timeStep;
        if (l.pushTime >= static_cast<float>(l.pushDuration)) l.pushDuration = 0;
    }

    // Activity range.
    float range = 30.0f, range2 = 900.0f;
    // range limits the sum of the x and y distances, and range2 is its square, for the squared
    // distance test: 17.5 goes with 306.25. Change the two together.
    if (fieldFlags == 0) {
        if (kind == 4) {
            const char* map = gm.currentMap.mapName;
            // Matches names such as "m18". map[1] is tested before map[2] so that a one-letter
            // name is not read past its end.
            const bool special = map[0] == 'm' && map[1] && map[2] == '8';
            if (!special || GetAttackFlag() != 0) {
                if (sizeClass == 1)
                    range = 22.0f, range2 = 484.0f;
                else if (sizeClass == 2)
                    range = 30.0f, range2 = 900.0f;
                else
                    range = 15.0f, range2 = 225.0f;
            }
        } else if (kind == 2) {
            range = 17.5f, range2 = 306.25f;
        }
    }

    // Activity.
    const Vector4 pos = Position();
    const float d = std::fabs(pos.x - target.x) + std::fabs(pos.y - target.y);
    const bool marks = GameFlagRead(531) == 0;
    bool active = false, projected = false, inView = false;
    if (kind & 0x1) {
        active = !(player && player->IsOutOfParty());
        if (!active) activeCount = 0;
    } else if ((kind & 0x4) && !inTimeWindow) {
        active = false;
    } else if (((condFlags & 0x400) && pos.x > -20000.0f) || fieldObject) {
        // Characters taken out of play are parked at x = -100000, so the limit of -20000 keeps
        // flag 0x400 from reviving them.
        active = true;
    } else if (d < range && pos.DistanceSqScaledZ(target, 0.75f) < range2 && std::fabs(pos.z - target.z) < 15.0f) {
        // Beyond the near range, the camera projection decides. A character with activeCount at 0
        // is projected on one step in eight, and one still counting is projected at each step, so
        // it does not drop out between tests.
        active = inView = true;
    } else if (d < (fieldFlags ? 100.0f : 50.0f) && (activeCount > 0 || ((frame ^ static_cast<uint32_t>(arrangeId)) & 7) == 0)) {
        const Vector4 p = ProjectOnCamera(gm, pos);
        if (std::fabs(p.x) < 1.2f && p.y > -5.2f && p.y < 1.2f && p.z >= -0.2f && p.z <= 1.1f) {
            active = projected = inView = true;
            if (marks) AddMapMarker();
        }
    }
    if (active) {
        // The projection branch above has already added its marker, so this covers characters that
        // became active in another way.
        if (!projected && marks && IsMarkerPending()) {
            const Vector4 p = ProjectOnCamera(gm, pos);
            if (std::fabs(p.x) < 1.2f && std::fabs(p.y) < 1.2f && p.z >= -0.1f && p.z <= 1.1f) AddMapMarker();
        }
        // A party member with less than 1 hit point, bonus included, does not build up
        // activeCount. For all others the value is 1, which passes.
        const float effective = player ? std::min(hp + hpBonus, 9999.0f) : 1.0f;
        if (activeCount < 10 && effective >= 1.0f) activeCount = static_cast<int8_t>(activeCount + 1);
    } else if (activeCount > 0 && !(kind & 0x78)) {
        // A full count of 10 keeps a character active for ten more steps after its tests fail,
        // which stops flicker at the edge of the range. Members out of the party had their count
        // cleared above and stop at once.
        activeCount = static_cast<int8_t>(activeCount - 1);
        active = inView = true;  // present while the count runs down
    }
    // Out of sight with the fade run down: a monster's AI counts on from 1.
    if (inView)
        outOfViewCount = 0;
    else if (outOfViewCount == 0 && activeCount == 0)
        outOfViewCount = 1;

    if (boundTime() > 0.0f) {
        if (GetAnime(-1) != aniWait) SetAnimeByName("ANI_WAIT", -1, 1);
        activeCount = 0;
        active = false;
    }
    outOfRange = active ? 0 : 1;

    // Motion orders.
    if (player || (active && (hp >= 1.0f || deathTime != 0.0f || deathHold > 0.0f))) {
        float step = timeStep;
        if (player && (stateFlags & 0x100000)) {
            // With timeStep 1 and a bonus of 2, the leader's orders advance by 3 and another
            // member's by 2 * 0.5 + 1.5 + 1 = 3.5. The dash factor then multiplies the leader's
            // total.
            if (leader)
                step += gm.struggleBonus;
            else if (boundTime2() <= 0.0f)
                step += gm.struggleBonus * 0.5f + 1.5f;
        }
        if (leader && (condFlags & 0x100)) step *= gm.dashFactor;
        RunOrders(step, step, -1);
    }

    const bool turn16 = ((frame ^ static_cast<uint32_t>(arrangeId)) & 15) == 0;
    if (active) {
        if (!frozen) {
            if (aiTimer) --aiTimer;
            if (detourTimer) --detourTimer;
            ++aiTick;
        }
        StickToGround(0);
        UpdateConditions();
        const Vector4 p = Position();
        // Far below the map and more than 1500 above its ground point, the character is parked.
        // The new x fails the -20000 test, so this does not repeat.
        if (kind == 4 && !onGround && p.x >= -20000.0f && p.z < -1000.0f && p.z - groundPoint.z > 1500.0f && turn16)
            Position().x = -100000.0f;
    } else {
        if (boundTime() <= 0.0f && boundTime2() <= 0.0f) {
            // An unbound inactive character drops back to waiting, while a bound one keeps its
            // conditions running and a living party member still acts.
            ResetToWait();
        } else {
            UpdateConditions();
            if (player && hp >= 1.0f) Action();
        }
        // A character that goes inactive while dying skips to the final death pose; the test for
        // aniDead2 makes this happen once.
        if (deathHold > 0.0f && deathTime != 0.0f && GetAnime(-1) != aniDead2) {
            WorldPopups::EndByKey(0, this);
            SetAnimeByName("ANI_DEAD2", -1, 1);
            deathTime = 1200.0f;
        }
        const Vector4 p = Position();
        if (kind == 4 && p.x >= -20000.0f && turn16) {
            const Vector4 start(p.x, p.y, p.z + collR);
            // No map within 10000 below means there is nothing to stand on, so the character is
            // parked. The long ray is cast on one step in sixteen.
            if (!gm.HitCheck(start, Vector4(0.0f, 0.0f, -10000.0f), nullptr, nullptr, 1119, nullptr))
                Position().x = -100000.0f;
        }
    }

    // Defeat and behaviour.
    if (hp < 1.0f) {
        // The rest of this method still uses the object, so its deletion is queued as a task
        // instead of being done here.
        if (OnDefeat(argument)) SetAtode(kTaskDeleteObject, reinterpret_cast<uintptr_t>(this), 1);
    } else {
        // A field object keeps acting through a freeze of the field flag 0x1 alone.
        const bool frozenHere = work406 || ((fieldFlags & 0x1) && !fieldObject) || (player && (fieldFlags & 0x400));
        if (!frozenHere) {
            if (active && !(stateFlags & 0xE))
                Action();
            else if (player)
                UpdateSurroundings(1);
            if (player || kind == 2) CheckDamageFloors();
        } else {
            // Doors, treasure boxes and field objects act even through a freeze, while party
            // members only refresh their surroundings.
            if (IsDoor() || IsTreasureBox() || (kind & 0x78)) Action();
            if (player) UpdateSurroundings(0);
        }
    }

    // The leader's view state.
    if (player && leader) {
        int32_t special;
        {
            // The inner block releases the camera lock before the screen freeze is requested.
            std::lock_guard<std::mutex> lock(GameCameraLock());
            special = gm.camera->specialView;
        }
        const int16_t state = special ? (gm.mapNo == 738 ? 3 : 4) : 0;
        const bool was = player->viewState == 3 || player->viewState == 4;
        const bool is = state == 3 || state == 4;
        ActorGraphics& gfx = CurrentActorGraphics();
        // Entering a special view freezes the screen if no freeze is running; leaving one does so
        // regardless. A change between states 3 and 4 does neither.
        if ((is && !was && gfx.FreezeCount() <= 0) || (was && !is)) gfx.FreezeScreen(5);
        player->prevViewState = player->viewState;
        player->viewState = state;
    }

    // outOfRange was 0 for an active character, so a 1 here was set by something that ran since
    // then, and it ends the step early.
    if (active && outOfRange) active = false;

    // Fade.
    if (alpha != alphaTarget) {
        // The sign of alphaStep is ignored, as the target gives the direction. A step of almost 0
        // jumps straight to the target, and others are clamped: 0.95 plus 0.1 toward 1 gives 1.
        const float s = std::fabs(alphaStep);
        if (s < 0.00001f)
            alpha = alphaTarget;
        else if (alpha < alphaTarget)
            alpha = std::min(alpha + s, alphaTarget);
        else
            alpha = std::max(alpha - s, alphaTarget);
    }

    // Off the ground with vertSpeed at 0 or above, the old value stays, so a rise does not yet
    // count as airborne.
    auto setAirborne = [this] {
        if (onGround)
            airborne = 0;
        else if (vertSpeed < 0.0f)
            airborne = 1;
    };
    if (!active) {
        setAirborne();
        return 1;
    }

    if (hp >= 1.0f || leader) CollideBodies(48, 0, nullptr, 15, 0, 0, 0);
    // Taken after the body test and before Move, so stepDelta covers movement and gravity only.
    // The follow trail also restarts from prevPos.
    prevPos = Position();
    Move(notFocus, phase);
    ApplyGravity();
    const Vector4 now = Position();
    stepDelta = Vector4(now.x - prevPos.x, now.y - prevPos.y, now.z - prevPos.z, 0.0f);
    tintState[3].Update(1.0f);
    tintState[0].Update(1.0f);
    tintState[1].Update(1.0f);
    tintState[2].Update(1.0f);

    RunChangedOrders();

    // Read as a signed byte, so 0xFF is -1 and means no light anchor.
    if (static_cast<int8_t>(lightIndex) >= 0) UpdateLightAnchor();
    setAirborne();

    // Animation triggers.
    for (LayerRecord& l : layers) {
        for (int k = 0; k < 4; ++k) {
            const int code = l.eventChangeKinds[k];
            // Code 9 waits for ground contact, or for water mode 1 or 2 on kind 4. Code 12 waits
            // for condition flag 0x2000000.
            const bool fires = (code == 9 && (onGround || (kind == 4 && (WaterMode(*this) == 1 || WaterMode(*this) == 2)))) ||
                               (code == 12 && (condFlags & 0x2000000));
            if (!fires) continue;
            const int id = l.eventChangeAnimes[k];
            const int force = l.eventChangeOptions[k] == 0 ? 1 : 0;
            // One set serves both layers, as with the orders' change
            // triggers: a second would make the new animation its own
            // previous one.
            layers[0].reqAnime = layers[1].reqAnime = id;
            SetAnime(id, -1, force);
            // All layers go back to the start of their order streams, so no layer carries on from
            // the old position. The break then ends the search in this layer, but the next layer
            // is still examined.
            for (LayerRecord& m : layers) {
                m.orderTime = 0.0f;
                m.orderPtr = m.orderStream;
            }
            break;
        }
    }
    return 1;
}
