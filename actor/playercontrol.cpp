// The leader's pad control: buttons and stick become motion requests, a
// walk vector, a lock-on target and requests to the field mode. Runs on the
// main thread before the worker passes of the same step.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "core/math_util.h"
#include "core/math_view.h"
#include "effect/effectseams.h"
#include "field/deferredtask.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/objects/subatari.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace {

constexpr float kPiPlayercontrol = 3.14159265f;

// A heading lies half a turn from what AngleOf returns for the same direction. Directions stored
// in facing or targetFacing must pass through here, or the character would look the opposite way.
float HeadingOfPlayercontrol(float x, float y) { return WrapPi(AngleOf(x, y) + kPiPlayercontrol); }

// Rotates a stick direction by the camera yaw (camera-relative walking).
void RotateByYaw(float yaw, float& x, float& y) {
    // Both results are computed before either is stored, because x and y are also the inputs. A
    // yaw of a quarter turn takes (1, 0) to (0, 1).
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float rx = x * c - y * s, ry = x * s + y * c;
    x = rx;
    y = ry;
}

// Queues the field mode's pass-the-lead task unless one is already waiting:
// an unable leader asks every step, and each queued task would pass the lead
// again.
void RequestPassLead(GameMain& gm, int argument) {
    if (gm.passLeadPending) return;
    gm.passLeadPending = 1;
    SetAtode(kTaskPassLead, static_cast<uintptr_t>(argument), 1);
}

// The w of the difference is 0, so the result is a direction and not a point.
Vector4 Sub(const Vector4& a, const Vector4& b) { return Vector4(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f); }
// The weights need not sum to 1. Position smoothing uses 0.2 and 0.8, which keeps a w of 1 intact,
// while the dash end adds 1.2 times the velocity to the full force.
Vector4 MixPlayercontrol(const Vector4& a, float ka, const Vector4& b, float kb) {
    return Vector4(a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb);
}

// Squared and without height, so limits must be squared too: 144 stands for 12 units and 196 for
// 14.
float GroundDistSqPlayercontrol(const Vector4& a, const Vector4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Screen point (480 x 272 viewport) of a point seen from a camera looking at
// the midpoint of two characters.
Vector4 ProjectFromMidpoint(GameCamera& cam, const Vector4& a, const Vector4& b, float factor, const Vector4& point) {
    // The view is built around this midpoint into a local matrix and combined with the camera's
    // own projection. The result tells where a point would land if both characters were framed
    // together, not where it is on screen now.
    const Vector4 mid((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f);
    Matrix4 view;
    cam.MakeViewMatrixAt(view, mid, factor);
    const ViewportRect rect{0.0f, 0.0f, 480.0f, 272.0f};
    Vector4 out;
    ProjectToViewport(out, point, rect, &cam.proj, &view, nullptr, 0);
    return out;
}

Vector4 ModelPos(CCharMgr* c) { return c->Position(); }

// Height of the model's head node above its root; 1.5 without a model or a head.
float ModelHeight(const CCharMgr& c) {
    // A head that is the root itself would give a height of 0, so it takes the default as well.
    // Element 14 is the z translation of the world matrix, and z is up here.
    if (!c.modelRoot || !c.nodeHead || c.nodeHead == c.modelRoot) return 1.5f;
    return c.nodeHead->m_world.m[14] - c.modelRoot->m_world.m[14];
}

// A negative id means the character has no such motion. Without the test, a missing id could equal
// a negative current motion and count as playing.
bool IsMotion(int cur, int id) { return id >= 0 && cur == id; }

// The field screen's own touch regions, registered again every step.
void RegisterFieldTouchRegions(GameMain& gm, CGame& game) {
    TouchInput* touch = ArrangeTouch();
    if (!touch) return;
    for (int id = 6501; id <= 6507; ++id) {
        // A region that already exists keeps its record, so the defaults below are written once.
        // If adding fails, the next step tries again.
        if (touch->FindRegion(id)) continue;
        if (!touch->AddRegion(id)) continue;
        TouchRegion record;
        record.shape = 0;
        record.gestures = 8;
        // The region starts off screen until an area is set. Of these ids, 6507 gets no area below
        // and stays there.
        for (float& g : record.geometry) g = -100.0f;
        // Ids 6501, 6502 and 6503 carry the values 19, 20 and 21, and the others carry 0.
        record.value = id <= 6503 ? 19 + (id - 6501) : 0;
        touch->SetRegionRect(id, record);
    }
    touch->SetRegionArea(6501, 179.0f, 235.0f, 220.0f, 272.0f);
    touch->SetRegionFlag(6501, 1, 0);
    touch->SetRegionArea(6502, 448.0f, 200.0f, 480.0f, 235.0f);
    touch->SetRegionFlag(6502, 1, 0);
    touch->SetRegionArea(6503, 428.0f, 223.0f, 480.0f, 272.0f);
    touch->SetRegionFlag(6503, 1, 0);
    const bool minimap = gm.currentMap.minimapFlag && !gm.minimapSuppressed && !gm.GetFlag(446) &&
                         !game.currentBoss && gm.stateWord != 2 && gm.stateWord != 4 && !(game.fieldFlags & 0x10);
    touch->SetRegionCircle(6504, 438.0f, 41.0f, 45.0f);
    touch->SetRegionFlag(6504, minimap ? 1 : 0, 0);
    // The two drag regions respond for 2.5 seconds after the last pinch and are then switched off
    // again.
    const bool pinched = plat::NowMs() - touch->GetLastPinchTime() < 2500;
    touch->SetRegionArea(6505, 136.0f, 216.0f, 174.0f, 244.0f);
    touch->SetRegionDragGroup(6505, 24);
    touch->SetRegionFlag(6505, pinched ? 1 : 0, 0);
    touch->SetRegionArea(6506, 180.0f, 216.0f, 344.0f, 244.0f);
    touch->SetRegionDragGroup(6506, 25);
    touch->SetRegionFlag(6506, pinched ? 1 : 0, 0);
}

}  // namespace

// A gimmick or a talk target takes the Attack press: 1 when one started.
int CPlayer::TryInteract(GameMain& gm, bool attackPressed) {
    // Control calls this on steps without a press too, because a pending gimmick request starts by
    // itself. The return value tells Control whether the press is used up: 1 blocks the attack and
    // the step, 0 lets them go on.
    GimmickRequest& g = gm.gimmick;
    CGame* game = CurrentGame();
    if ((attackPressed || g.pending) && !g.running && g.target) {
        // The party is brought to a halt before the owner is compared, so this also happens when
        // the gimmick belongs to another member. Characters at x of -50000 or below are left
        // alone.
        for (CArrangeBase* a : game->activeParty)
            if (auto* c = ToCharMgr(a))
                if (c->Position().x > -50000.0f) {
                    c->ChangeToIdleAnime(0);
                    c->ResetMoveVec(0);
                }
        g.pending = 0;
        // This gimmick belongs to the leader's own type, so the leader plays the motion, and
        // running keeps a second start out until it is cleared.
        if (g.ownerType == typeCode) {
            if (game->buttonMap.padState) game->buttonMap.padState->ResetRepeat(nullptr);
            gm.SetFlag(538, g.kind == 3 ? 1 : 0);
            SetAnimeByName("ANI_GIMMICK", -1, 1);
            Vector4 at;
            // The point to face comes from the placement if there is one. Without it, kinds 1 to 3
            // use the target's position, and other kinds use a character's home position, which
            // does not shift when that character walks about.
            if (g.placement)
                at = g.placement->TranslationRow();
            else if (g.kind >= 1 && g.kind <= 3)
                at = *g.target->GetPos();
            else if (CCharMgr* c = ToCharMgr(g.target))
                at = c->homePos;
            else
                at = *g.target->GetPos();
            // Both angles are set, so the leader faces the gimmick at once and has no turn left to
            // make during the motion.
            facing = targetFacing = HeadingOfPlayercontrol(at.x - Position().x, at.y - Position().y);
            g.running = 1;
            g.second = 0;
            gm.prompts.actionStep = 100;  // the prompt step times the action from here
            game->fieldFlags |= 0x400;
            return 1;
        }
        // An owner of -1 accepts any leader and runs the labelled event directly. No gimmick
        // motion is played and running stays clear.
        if (g.ownerType == -1) {
            if (game->buttonMap.padState) game->buttonMap.padState->ResetRepeat(nullptr);
            gm.SetButtonFeedback(4, 10, 20.0f);
            Game().RunEventByLabel(g.label, this);
            return 1;
        }
        return 0;  // another member's gimmick: the press attacks
    }
    // An empty label, or one that begins with '-', means that there is nothing to say, and the
    // press falls through to the attack.
    if (attackPressed && talkTarget && talkEnabled && talkTarget->talkLabel[0] &&
        talkTarget->talkLabel[0] != '-') {
        if (game->buttonMap.padState) game->buttonMap.padState->ResetRepeat(nullptr);
        gm.SetButtonFeedback(4, 10, 20.0f);
        // While aniHagihagi plays, the event is held back but the press still counts as used, so
        // the leader does not swing at the talk target.
        if (!IsMotion(GetAnime(-1), aniHagihagi)) Game().RunEventByLabel(talkTarget->talkLabel, this);
        return 1;
    }
    return 0;
}

// A fired step: toward the stick (camera-relative), or toward a near lock
// target, chained within the step window.
void CPlayer::FireStep(GameMain& gm) {
    // Control calls this once a latched Step press has run out with nothing in its way. The order
    // matters: the heading is settled first, then the chain and the dodge, then the motion, and
    // last the old movement is wiped.
    CGame* game = CurrentGame();
    gm.SetButtonFeedback(7, 10, 20.0f);
    // The timer is raised to at least 150 but a longer one is not cut short. Control takes one off
    // per step.
    gm.combatTimer1 = std::max(gm.combatTimer1, 150);
    const ButtonMap& keys = game->buttonMap;
    float x = keys.padState ? static_cast<float>(keys.GetMoveX()) : 0.0f;
    float y = keys.padState ? -static_cast<float>(keys.GetMoveY()) : 0.0f;
    // With a neutral stick and no near lock target, the step goes where the leader is already
    // turning.
    float heading = targetFacing;
    if (x == 0.0f && y == 0.0f) {
        // Within 12 units the leader snaps to face the target. Facing then equals the heading, so
        // the angle test further down picks the forward step.
        if (lockTarget && lockTarget->kind == 4 && GroundDistSqPlayercontrol(Position(), lockTarget->Position()) < 144.0f) {
            const Vector4 d = Sub(lockTarget->Position(), Position());
            heading = facing = targetFacing = HeadingOfPlayercontrol(d.x, d.y);
        }
    } else {
        GameCamera& cam = *gm.camera;
        // KeepStickHeading may replace the direction itself. The yaw is applied only when it
        // returns false, otherwise the camera would be counted twice.
        if (!cam.KeepStickHeading(&x, &y)) RotateByYaw(cam.GetYaw(), x, y);
        heading = HeadingOfPlayercontrol(x, y);
    }
    // The swimming step has one motion for all directions and leaves before the chain, the dodge
    // and the movement reset.
    if (condFlags & 0x80000) {
        SetAnimeByName("ANI_SWIM_STEP", -1, 1);
        facing = targetFacing = heading;
        return;
    }
    // Read before the increment, since the first step of a chain opens a 10 unit window and a
    // dodge, while later ones reset the count to 2 and open 7 units.
    const bool first = stepChain == 0;
    if (stepChain < 3) ++stepChain;
    if (first) {
        stepChainTimer = 10.0f;
        // The dodge needs a guard state of 0, so it replaces neither a guard (negative) nor a
        // dodge still running (positive).
        if (guardState == 0 && !gm.GetFlag(409)) {
            // The body's round shapes (sphere or capsule nodes) give the
            // volume that an attack must miss for the step to count as a dodge.
            bool found = false;
            // The hit shape list is walked under the shared read lock. The loop has no early exit,
            // so if several nodes qualify, the last one sets the radius.
            CRWLock& lock = HitListLock();
            lock.ReadLock();
            for (int i = 0; i < ataCount; ++i) {
                const CharAtari* e = ataList ? ataList[i] : nullptr;
                const CObj* node = e ? e->node : nullptr;
                if (!node || !(node->m_flags & 0x80) || !(node->m_flags & 0xC00)) continue;
                evadeOrigin = Position();
                evadeHeight = ModelHeight(*this);
                evadeRadius = node->m_bsphere.w * 0.578f;
                found = true;
            }
            lock.ReadUnlock();
            // A body without a round shape gets no dodge. The value 4 drops by one in each Control
            // pass, which makes the dodge last a few steps.
            if (found) guardState = 4;
        }
    } else {
        stepChain = 2;
        stepChainTimer = 7.0f;
    }
    const float d = WrapPi(heading - facing);
    // Beyond 135 degrees the leader hops backward instead of turning round. With facing 0 and
    // heading 3.0, the test is 3.0 > 2.356, and the new facing is 3.0 + pi wrapped, about -0.14,
    // so the body barely turns.
    if (std::fabs(d) > 2.3561947f) {
        SetAnime(aniParty[6], -1, 1);
        facing = targetFacing = WrapPi(heading + kPiPlayercontrol);
    } else {
        SetAnime(aniParty[5], -1, 1);
        facing = targetFacing = heading;
    }
    gm.PlaySE3DAt(gm.actionLock ? 704 : 23, Position());
    // Leftover walking speed is cleared, so that it does not add to the step.
    velocityVec = walkVec = motionVec5 = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    // Turning is locked on the character and on both layers, so the stick cannot bend the step
    // once it has begun.
    turnLocked = 1;
    layers[0].turnLock = layers[1].turnLock = 1;
    if (kind & 1) steerHeading = facing;
}

// The charge of the charged attack grows while nothing is released; a
// released attack with a charge becomes the charged attack.
void CPlayer::UpdateCharge(GameMain& gm, bool released) {
    // Runs on each step of an able leader, after the buttons. The reset comes before the release
    // test, so flag 409 or a blocking motion of the leader interrupts the charge even on the step
    // of the release.
    CCharMgr* leader = gm.GetLeader();
    const int cur = GetAnime(-1);
    bool reset = gm.GetFlag(409) != 0;
    if (leader) {
        reset = reset || (leader->GetLayerFlags() & 0xA0000);
        if (auto* lp = dynamic_cast<CPlayer*>(leader))
            reset = reset || IsMotion(cur, lp->aniParty[0]) || IsMotion(cur, lp->aniParty[1]) ||
                    IsMotion(cur, lp->aniParty[2]);
    }
    if (reset) {
        ResetCharge();
    } else {
        ++gm.chargeCounter;
        if (gm.chargeLevel == 0) {
            // Starting from 0, the counter passes 24 on the 25th step and the level becomes 1. The
            // small effect runs from the 8th step on, and since the counter returns to 0 here, it
            // does not run on the step that completes the charge.
            if (gm.chargeCounter > 24) {
                gm.chargeLevel = 1;
                gm.chargeCounter = 0;
                ChargeFullEffect();
                gm.PlaySE3DAt(19, Position());
            }
            if (gm.chargeCounter > 7) ChargeEffectEvery5();
        } else {
            ChargeEffectEvery25();
        }
    }
    if (!released) return;
    const uint32_t lf = GetLayerFlags();
    const bool swimming = (condFlags & 0x80000) != 0;
    // Layer flag 0x20 blocks the charged attack unless 0x40000 is also set or the leader swims.
    // When blocked, the charge is kept for a later release.
    if ((!(lf & 0x20) || (lf & 0x40000) || swimming) && gm.chargeLevel > 0) {
        chargeAttackScale = 1.0f;
        weaponDrawn = 1;
        RequestAnimeByName(swimming ? "ANI_SWIMTAMEATK" : "ANI_TAMEATK1", -1, 0);
        // The charge is spent whatever the request returned, so one charge asks for one attack.
        gm.chargeCounter = gm.chargeLevel = 0;
    }
}

// A motion that layer 0 holds as requested (refused while the running one
// kept priority or held changes) is asked for again once the running motion
// is past its first step and lets attacks chain, or is an attack pose over
// the idle motion.
void CPlayer::RequestFollowUp() {
    const LayerRecord& l = layers[0];
    // The motion needs more than one step behind it, so a motion that has just begun is not
    // replaced at once. A negative id means nothing is waiting.
    if (l.stepsInAnime <= 1 || l.reqAnime < 0) return;
    if (attackFlag > 1 || (attackFlag && IsMotion(l.curAnime, aniWait))) RequestAnime(l.reqAnime, 0, 0);
}

// Used at a fresh guard press and when the guard lock runs out. Entries stay in the list and only
// their waiting time is dropped.
void CPlayer::ClearRehitCooldowns() {
    for (RehitEntry& e : rehit) e.cooldown = 0;
}

// One control step, with countdowns first, then aim and walking, then buttons, then shared timers.
// An unable leader skips the aim, walking and action buttons but can still ask for a party change.
// The order of the numbered stages matters, since later ones read what earlier ones set. The
// return value is 1 on all paths.
int CPlayer::Control(int) {
    CGame* game = CurrentGame();
    GameMain& gm = CurrentGameMain();
    if (!game) return 1;
    const ButtonMap& keys = game->buttonMap;
    // Without a pad the two helpers below report 0 and the stick reads as centred, so the rest
    // needs no null test of its own.
    const bool hasPad = keys.padState != nullptr;
    auto pressed = [&](int action) { return hasPad ? keys.IsPressed(action, 1) : 0; };
    auto held = [&](int action) { return hasPad ? keys.IsHeld(action, 1) : 0; };
    const uint32_t frame = game->stepCounter;
    const bool boss = game->currentBoss != nullptr;
    const int aniGuard = aniParty[8];
    const int aniDashS = aniParty[9], aniDashL = aniParty[10], aniDashE = aniParty[11];
    const int aniSwimS = aniParty[12], aniSwimL = aniParty[13], aniSwimStep = aniParty[14];
    const int aniSwimAtk = aniParty[15], aniSwimTameAtk = aniParty[16];

    // 1. Able test.
    float curHp = std::min(hp + hpBonus, 9999.0f);
    // Health below 1 counts as none, so 0.5 makes the leader unable, and so does either bound time
    // while it runs.
    const bool able = curHp >= 1.0f && boundTime() <= 0.0f && boundTime2() <= 0.0f;

    // 2. Respawn record.
    if (gm.GetFlag(409) && gm.currentMap.position.w > 0.5f) {
        // Position and map name are stored together, so the record cannot pair a point with the
        // wrong map. A map position with w of 0 leaves the earlier record in place.
        gm.respawn.position = gm.currentMap.position;
        std::copy(std::begin(gm.currentMap.mapName), std::end(gm.currentMap.mapName), gm.respawn.mapName);
    }
    // 3.
    AutoMap::ExploreAroundLeader();
    // 4.
    if (lockTarget && (lockTarget->kind & 0xFF) == 0) lockTarget = nullptr;
    recentEnemy = nullptr;
    recentEnemyTimer = 0.0f;
    hitReactTimer = 0;
    // 5. Countdowns.
    if (justGuardTimer > 0) --justGuardTimer;
    if (guardCount > 0) --guardCount;
    if (comboStep > 0) --comboStep;
    // The state moves one toward 0 from either side: a guard at -30 needs 30 steps and a dodge at
    // 4 needs 4.
    if (guardState > 0) --guardState;
    else if (guardState < 0) ++guardState;
    // The lock counts only while animeWork is 0. The cooldowns are cleared on the one step where
    // the count goes from 1 to 0.
    if (animeWork == 0 && guardLock > 0 && --guardLock == 0) ClearRehitCooldowns();

    // 6. Stick.
    float sx = hasPad ? static_cast<float>(keys.GetMoveX()) : 0.0f;
    float sy = hasPad ? -static_cast<float>(keys.GetMoveY()) : 0.0f;
    // The scaled stick also feeds the walk or run choice. A full push gives 0.75, squared 0.5625,
    // which is still above the 0.5 needed to run.
    if (gm.GetFlag(519)) {
        sx *= 0.75f;
        sy *= 0.75f;
    }
    float dx = sx / 127.0f, dy = sy / 127.0f;
    // Copied now because sx and sy are zeroed below when the leader may only turn.
    const float rawX = sx, rawY = sy;  // the struggle reads the stick even when it only turns
    bool attackReleased = false;
    bool handled = false;

    if (!able) {
        // 7. An unable leader: no direction, no target; the lead passes on.
        dx = dy = 0.0f;
        lockTarget = nullptr;
        const int cur = GetAnime(-1);
        // The order of the tests decides the argument: 1 for aniDead2, 0 while bound. The empty
        // branch for aniDead keeps the lead where it is while that motion plays.
        if (IsMotion(cur, aniDead2))
            RequestPassLead(gm, 1);
        else if (boundTime() > 0.0f || boundTime2() > 0.0f)
            RequestPassLead(gm, 0);
        else if (IsMotion(cur, aniDead)) {
        } else if (deathHold == 0.0f && activeCount == 0)
            RequestPassLead(gm, 0);
    } else {
        // 8. Camera-relative direction.
        GameCamera& cam = *gm.camera;
        if (!cam.KeepStickHeading(&dx, &dy)) RotateByYaw(cam.GetYaw(), dx, dy);
        const float len = std::sqrt(dx * dx + dy * dy);
        // Only directions longer than 1 are shortened, so a diagonal is no faster than a straight
        // push while a light push keeps its strength. (1, 1) becomes about (0.71, 0.71).
        if (len > 1.0f) {
            dx /= len;
            dy /= len;
        }
        // 9. Item rain.
        if (gm.mapNo == 744 && frame % 32 == 0 && gm.stageCounter > 0 && plat::Rand() % 1000 < 850) {
            int item = 660;
            // Once a drop is granted, half are 660. The other half splits one to four, which makes
            // 10 percent 662 and 40 percent 661.
            if (plat::Rand() % 1000 < 500) item = plat::Rand() % 1000 < 200 ? 662 : 661;
            gm.RequestSpawn(item, Position(), 0x10000, 1.0f);
        }
        // 10. Dash course.
        {
            const int cur = GetAnime(-1);
            const bool moving = sx != 0.0f || sy != 0.0f;
            bool dashHeld = false;
            if (gm.mapNo == 740 && held(kBtnStep)) {
                // Pressing on out of the end motion restarts the dash with a full meter, so the
                // run-up is not needed again.
                if (IsMotion(cur, aniDashE) && moving && !(GetLayerFlags() & 0x40)) {
                    dashHeld = true;
                    SetAnime(aniDashS, -1, 1);
                    gm.dashMeter = 150.0f;
                    facing = targetFacing = HeadingOfPlayercontrol(dx, dy);
                } else if ((IsMotion(cur, aniRun) || IsMotion(cur, aniWait) || IsMotion(cur, aniDashS) ||
                            IsMotion(cur, aniDashL)) &&
                           moving) {
                    dashHeld = true;
                    condFlags |= 0x100;
                    // The meter starts at 45 and gains 2 per step at a time step of 1, so it
                    // reaches the 150 cap on the 53rd step.
                    if (gm.dashMeter < 1.0f) gm.dashMeter = 45.0f;
                    gm.dashMeter += 2.0f * timeStep;
                    if (gm.dashMeter >= 150.0f) {
                        gm.dashMeter = 150.0f;
                        ScreenBlur::Start(0, 0.5f, 3);
                        const Vector4 rot(0.0f, 0.0f, facing, 0.0f);
                        if (frame % 8 == 0) gm.SpawnEffect(100060, Position(), rot, nullptr, this, &timeStep, 0);
                        if (frame % 4 == 0) gm.SpawnEffect(100065, Position(), rot, nullptr, this, &timeStep, 0);
                    }
                    // The start motion is requested only from outside the dash, so holding the
                    // button does not begin it again.
                    if (!IsMotion(cur, aniDashS) && !IsMotion(cur, aniDashL)) {
                        RequestAnime(aniDashS, 0, 1);
                        RequestAnime(aniDashS, 1, 1);
                    }
                }
            }
            if (!dashHeld) {
                // Letting go at 120 or more, 80 percent of full, plays the end motion and turns
                // the current velocity into a push. Below that the dash just stops.
                if ((IsMotion(cur, aniDashL) || IsMotion(cur, aniDashS)) && gm.dashMeter >= 150.0f * 0.8f) {
                    RequestAnime(aniDashE, 0, 1);
                    RequestAnime(aniDashE, 1, 1);
                    forceVec = MixPlayercontrol(forceVec, 1.0f, velocityVec, 1.2f);
                }
                gm.dashMeter = 0.0f;
                // While this bit is set, the locomotion stage requests no ground motion. It must
                // be cleared here, or walking would not come back after the dash.
                condFlags &= ~0x100u;
            }
            float m = gm.dashMeter / 150.0f;
            if (gm.mapNo != 740) m *= 0.75f;
            // The gain is quadratic, so most of the speed comes late. A meter of 75 on map 740
            // gives m = 0.5 and factors of 1.15 and 1.25, and a full one gives 1.6 and 2.0.
            gm.dashSpeedFactors[0] = 1.0f + 0.6f * m * m;
            gm.dashSpeedFactors[1] = 1.0f + m * m;
        }
        // 11. Extra gauge.
        if (gm.GetFlag(440)) {
            gm.AddEX(4, nullptr, nullptr, 1, 0);
            if (gm.mapNo == 743) gm.AddEX(gm.stageCounter > 0 ? 24 : 10, nullptr, nullptr, 1, 0);
        }
        // 12. Lock-on search.
        if (frame % 5 == 0) {
            // A squared distance in which height counts half, since the 0.25 is applied after
            // squaring. Targets above or below are therefore preferred over equally distant ones
            // on the ground.
            auto rangeTo = [&](CCharMgr* t) {
                const Vector4 d = Sub(t->Position(), Position());
                return d.x * d.x + d.y * d.y + d.z * d.z * 0.25f;
            };
            const float range = lockTarget ? rangeTo(lockTarget) : boss ? 9999.0f : 196.0f;
            // An existing lock changes only if the squared distances differ by more than 4, which
            // stops it from flickering between two close targets. With the lock at 100, a hit at
            // 97 is ignored and one at 95 takes over.
            if (CCharMgr* hit = gm.FindTargetInCone(this, range, 0.7f, 2.0f, 4, 0, 1))
                if (!lockTarget || std::fabs(rangeTo(hit) - rangeTo(lockTarget)) > 4.0f) lockTarget = hit;
        }
        // 13. Lock-on validity.
        if (lockTarget && aiMode != 14) {
            CCharMgr* t = lockTarget;
            // The health test goes through the holder that HpHolderOf returns, because a target's
            // health may be kept by another character.
            bool keep = t->kind == 4 && !(t->condFlags & 0x2000) && CSubAtari::HpHolderOf(t)->GetStatus(2) >= 1.0f;
            if (keep && t->ataCount > 0) {
                CRWLock& lock = HitListLock();
                lock.ReadLock();
                // A single unfit shape is enough to drop the lock. Null entries are skipped, and a
                // target without shapes passes this part.
                for (int i = 0; i < t->ataCount && keep; ++i) {
                    const CharAtari* e = t->ataList[i];
                    if (!e) continue;
                    const uint32_t f = e->Flags();
                    if (!(f & 0x1) || !(f & 0x200) || (f & 0x1000) || t->activeCount == 0) keep = false;
                }
                lock.ReadUnlock();
            }
            // Up to 14 units away, or in a boss fight, the screen is not checked. Farther targets
            // must stay in view when both are framed, with a 10 pixel margin at the left, right
            // and top.
            if (keep && !boss && GroundDistSqPlayercontrol(Position(), t->Position()) > 196.0f) {
                const Vector4 s = ProjectFromMidpoint(cam, Position(), t->Position(), 0.78f, ModelPos(t));
                if (s.x < -10.0f || s.x > 490.0f || s.y < -10.0f || s.y > 256.0f) keep = false;
            }
            if (!keep) lockTarget = nullptr;
        }
        // 14. Nearest target.
        if (!lockTarget && frame % 3 == 0) {
            lockTarget = gm.FindNearestTarget(this, boss ? 999.0f : 10.0f, 4);
            if (lockTarget && !(lockTarget->kind & 0x1)) {
                // The point tested here is the leader, not the target. If framing the pair would
                // push the leader out of the central window, the target is too far off to lock. A
                // boss fight uses a wider window.
                const Vector4 s =
                    ProjectFromMidpoint(cam, Position(), lockTarget->Position(), boss ? 0.5f : 0.78f, ModelPos(this));
                const bool inside = boss ? s.x >= 48.0f && s.x <= 440.0f && s.y >= 24.0f && s.y <= 192.0f
                                         : s.x >= 96.0f && s.x <= 384.0f && s.y >= 48.0f && s.y <= 168.0f;
                if (!inside) lockTarget = nullptr;
            }
        }
        // 15. Walk vector.
        if (!(stateFlags & 0x10)) {
            SetMoveVec(dx, dy, 0.0f);
        } else {
            // In this state the leader can turn but not walk. Zeroing the stick makes the later
            // stages see it as neutral, so they ask for the idle motion.
            if (!IsTurnLocked() && std::fabs(dx) + std::fabs(dy) > 0.0001f) targetFacing = HeadingOfPlayercontrol(dx, dy);
            sx = sy = 0.0f;
        }
        // 16. Stick classes.
        const float ux = sx / 127.0f, uy = sy / 127.0f;
        const bool neutral = std::fabs(ux) + std::fabs(uy) < 0.00001f;
        // Running starts at about 71 percent of a full push. On one axis, 90 gives 0.502 and runs,
        // while 89 gives 0.491 and walks.
        running = !neutral && ux * ux + uy * uy >= 0.5f;
        // 17. Locomotion.
        const int cur = GetAnime(-1);
        if (condFlags & 0x80000) {
            if (gm.mapNo == 738) {
                char text[64];
                std::snprintf(text, sizeof text, "#%dP：潜水", ActionButtonGlyph(3));
                PushTextNotice(4, text);
                std::snprintf(text, sizeof text, "#%dP：浮上", ActionButtonGlyph(1));
                PushTextNotice(3, text);
            }
            if (!IsMotion(cur, aniSwimStep) && !IsMotion(cur, aniSwimAtk) && !IsMotion(cur, aniSwimTameAtk)) {
                const int want = neutral ? aniSwimS : aniSwimL;
                // SetAnime starts the motion without a check, so calling it for the motion already
                // playing would restart it each step.
                if (want != cur) SetAnime(want, -1, 1);
            }
        } else if (IsMotion(cur, aniSwimS) || IsMotion(cur, aniSwimL) || IsMotion(cur, aniSwimStep)) {
            SetAnimeByName("ANI_SWIM_E", -1, 1);
        } else if (condFlags & 0x100) {
        } else if (sliding && onGround) {
            // The glide leans toward the side the stick asks for.
            const float heading = neutral ? facing : HeadingOfPlayercontrol(walkVec.x, walkVec.y);
            const float d = WrapPi(heading - facing);
            // The glide leans once the asked direction is more than 20 degrees off the facing. A
            // neutral stick gives a difference of 0 and the straight glide.
            const int want = d > 0.34907f ? aniParty[21] : d < -0.34907f ? aniParty[20] : aniParty[19];
            RequestAnime(want, 0, 1);
            RequestAnime(want, 1, 1);
        } else {
            const int aniSlide = aniParty[19], aniSlideL = aniParty[20], aniSlideR = aniParty[21];
            if (!IsMotion(cur, aniWait) &&
                (IsMotion(cur, aniSlide) || IsMotion(cur, aniSlideL) || IsMotion(cur, aniSlideR))) {
                // Any turn still under way is cancelled, so the end of the slide plays in the
                // direction of travel.
                targetFacing = facing;
                SetAnimeByName("ANI_SLIDE_END", -1, 1);
            }
            const int ground = neutral ? aniWait : running ? aniRun : aniWalk;
            // Checked requests: a granted one becomes the layer's current
            // motion (an unchecked one would restart it every step), and a
            // motion of higher priority (a step, an attack) plays out.
            auto serve = [&](int layer) {
                // In the air the jump motion is enough if it is granted or already playing. If it
                // is refused, the ground motion is requested instead.
                if (!onGround) {
                    if (RequestAnime(aniJump, layer, 1) || GetAnime(layer) == aniJump) return;
                }
                RequestAnime(ground, layer, 1);
            };
            // During an attack layer 1 is left to the attack, while layer 0 still gets its
            // locomotion request.
            if (!GetAttackFlag()) serve(1);
            serve(0);
        }

        // 18. Buttons.
        const bool skillHeld = held(kBtnSkill) != 0;
        // This pulse while the guard motion plays renews the guard state to -30. It also drops
        // waiting attack and step presses, so they do not fire when the guard ends.
        if (pressed(kBtnGuard) == 3 && !gm.actionLock && !skillHeld && IsMotion(GetAnime(-1), aniGuard)) {
            guardState = -30;
            attackLatch = stepLatch = 0;
            handled = true;
        }
        if (!handled && TrySkillInput() == 1) handled = true;
        bool stepFires = false;
        bool testGuard = skillHeld;
        if (!handled && !skillHeld) {
            // The repeat pulses of a held Step count as presses; motions
            // that must not be cut by a step (the dash) hold layer flag 0x40.
            if (pressed(kBtnStep)) stepLatch = 1;
            // Dropping the latch here discards the press, so a step does not follow by itself once
            // the blocking state ends.
            if (stateFlags & (0x40 | 0x100000)) stepLatch = 0;
            const bool inputFree =
                !gm.inputBlock[0] && !gm.inputBlock[1] && !gm.inputBlock[2] && !gm.inputBlock[3];
            if (hp >= 1.0f && inputFree && TryInteract(gm, pressed(kBtnAttack) != 0)) handled = true;
            if (hp >= 1.0f && !gm.actionLock && !skillHeld && pressed(kBtnAttack)) attackLatch = 1;
            // The latch set above runs out in the same step. If an interaction took the press, the
            // latch is still used up, so no attack follows later.
            if (attackLatch > 0 && --attackLatch == 0 && !handled) {
                attackReleased = true;
                handled = true;
                if (!gm.GetFlag(409)) {
                    gm.SetButtonFeedback(4, 10, 20.0f);
                    const int cur2 = GetAnime(-1);
                    // Without a charge the basic attack starts here. With one, a dashing leader
                    // gets the dash attack, and otherwise attackReleased stays true and
                    // UpdateCharge starts the charged attack.
                    if (layers[1].attackFlag == 0 && gm.chargeLevel == 0) {
                        gm.combatTimer1 = std::max(gm.combatTimer1, 150);
                        StartBasicAttack();
                        if (kind & 1) DashAttackHook();
                        stepLatch = 0;
                    } else if (gm.chargeLevel > 0 &&
                               (IsMotion(cur2, aniDashS) || IsMotion(cur2, aniDashL) || IsMotion(cur2, aniDashE))) {
                        SetAnimeByName("ANI_DASH_ATK", -1, 1);
                        ResetCharge();
                        stepLatch = 0;
                        // The dash attack has already spent the charge, so UpdateCharge must not
                        // see a release as well.
                        attackReleased = false;
                        gm.combatTimer1 = std::max(gm.combatTimer1, 150);
                        if (kind & 1) DashAttackHook();
                    }
                }
            }
            if (stepLatch > 0) {
                // The latch counts down even when a step is not allowed, so a press made at a bad
                // moment is lost and not saved up.
                --stepLatch;
                const bool free =
                    conditionTimers[4] <= 0.0f && boundTime() <= 0.0f && boundTime2() <= 0.0f;
                if (free && !handled && stepLatch == 0) stepFires = true;
            }
            // The guard comes last: a press already handled, or a step about to fire, keeps it
            // from being read in this step.
            if (!stepFires && !handled) testGuard = true;
        }
        // 18.4 Guard press.
        if (testGuard && !(stateFlags & (0x10000000 | 0x100000)) && !gm.GetFlag(409) && !gm.actionLock &&
            !skillHeld) {
            const int g = pressed(kBtnGuard);
            if (g) {
                if (g == 1) gm.SetButtonFeedback(5, 10, 20.0f);
                if (guardLock > 0) {
                    ClearSlowMotion();
                    AddSlowMotion(0.05f, 1);
                }
                // The 7 step just-guard window is given from rest, or during an earlier guard
                // while the guard lock still runs. A second press 10 steps after the first finds
                // -20 and no lock, so it guards without the window, and hammering the button gains
                // nothing.
                if (guardState == 0 || (guardState < 0 && guardLock > 0)) {
                    justGuardTimer = 7;
                    ClearRehitCooldowns();
                } else {
                    justGuardTimer = 0;
                }
                // Cleared only after both tests above have read it.
                guardLock = 0;
                attackLatch = stepLatch = 0;
                guardState = -30;
                if (aniGuard >= 0) SetAnimeByName("ANI_GUARD", -1, 1);
            }
        }
        // 19. Step.
        if (stepFires) FireStep(gm);
        // 20. Charge.
        UpdateCharge(gm, attackReleased);
        // 21. Struggle.
        const bool mash = pressed(kBtnExtra) || pressed(kBtnAttack) || pressed(kBtnStep) || pressed(kBtnChange) ||
                          pressed(kBtnGuard);
        if ((stateFlags & 0x100000) && boundTime2() <= 0.0f) {
            const float ddx = rawX - gm.struggle.prevStick.x, ddy = rawY - gm.struggle.prevStick.y;
            // A stick change above 127 over both axes counts like a button. Moving from centre to
            // one full side is exactly 127 and does not, while swinging from side to side is 254
            // and does.
            if (std::fabs(ddx) + std::fabs(ddy) > 127.0f || mash)
                gm.struggle.mashLevel += 3.0f;
            else
                gm.struggle.mashLevel *= 0.5f;
            gm.struggle.prevStick = Vector4(rawX, rawY, 0.0f, 0.0f);
            // The level builds up, so steady mashing speeds things up: from 0, three steps take
            // off 3, 6 and 9. A pause halves 9 to 4.5, which still counts, and then to 2.25, which
            // does not.
            if (fearTime() > 0.0f && gm.struggle.mashLevel >= 3.0f) fearTime() -= gm.struggle.mashLevel;
        } else {
            // The stick is followed outside the struggle too, so that its first step does not
            // compare against an old position and count a false swing.
            gm.struggle.prevStick = Vector4(rawX, rawY, 0.0f, 0.0f);
            gm.struggle.mashLevel = 0.0f;
        }
    }

    if (able) {
        // 22. Companion modes.
        for (int slot : gm.activeSlots) {
            if (slot < 0 || slot >= GameMain::kPartySlots) continue;
            auto* p = dynamic_cast<CPlayer*>(game->tables.party[slot].actor);
            if (!p) continue;
            // The leader's own mode becomes 0. Companions keep modes 2, 11, 12 and 14, and other
            // modes fall back to 0.
            if (p == this || (p->aiMode != 2 && p->aiMode != 11 && p->aiMode != 12 && p->aiMode != 14)) p->aiMode = 0;
        }
        // 23.
        UpdateRegen();
        // 24. Stuck detection.
        if (std::fabs(walkVec.x) + std::fabs(walkVec.y) > 0.1f &&
            std::fabs(velocityVec.x) + std::fabs(velocityVec.y) > 0.1f) {
            // The smoothed position trails a steady walk by five steps' distance, so the limit of
            // about 0.032 units is met below roughly 0.006 per step. The count rises by one to at
            // most 127, which fits the int8_t, and halves when the leader gets moving.
            const Vector4 d = Sub(Position(), smoothedPos);
            if (d.x * d.x + d.y * d.y + d.z * d.z < 0.001f)
                stuckCount = static_cast<int8_t>(std::min(stuckCount + 1, 127));
            else
                stuckCount = static_cast<int8_t>(stuckCount / 2);
            smoothedPos = MixPlayercontrol(Position(), 0.2f, smoothedPos, 0.8f);
        } else {
            stuckCount = static_cast<int8_t>(stuckCount / 2);
        }
        // 25.
        RequestFollowUp();
        // 26. Sparkle.
        if ((comboStep > 0 || comboCount != 0) && (frame & 1)) {
            // Holds four nodes, so sparkleNodes must not have more entries than that. Null nodes
            // are left out to keep the cycle free of gaps.
            CObj* nodes[4];
            int n = 0;
            for (CObj* node : sparkleNodes)
                if (node) nodes[n++] = node;
            if (n > 0) {
                // Sparkles come on odd frames, so half the frame number grows by one each time and
                // the nodes take turns: with two nodes, frames 1, 3 and 5 give 0, 1 and 0.
                CObj* node = nodes[(frame / 2) % static_cast<uint32_t>(n)];
                gm.SpawnEffect(110570, node->m_world.TranslationRow(), Vector4(0, 0, facing, 0), nullptr, this,
                               &timeStep, 0);
            }
        }
        // 27.
        RegisterFieldTouchRegions(gm, *game);
    }

    // 28. Party change.
    if (!held(kBtnSkill) && !held(kBtnExtra) && pressed(kBtnChange) &&
        ((!gm.GetFlag(521) && !gm.GetFlag(522)) || gm.GetFlag(446))) {
        gm.SetButtonFeedback(6, 10, 20.0f);
        gm.partyChangeRequest = 1;
    }
    // 29, 30. Camera follow.
    if (IsLeader()) {
        // The camera's path is changed under the camera lock, because the camera is shared.
        std::lock_guard<std::mutex> lock(GameCameraLock());
        gm.camera->SetPath(cameraFollow, this);
    }
    UpdateCameraFollow(0);
    // 31.
    if (gm.combatTimer1 > 0) --gm.combatTimer1;
    // The timer is atomic, and a plain decrement could push it below 0 if another thread changed
    // it after the test. A failed exchange reloads t and the loop tests it again, so it ends after
    // one successful decrement or at 0. Relaxed order is enough, as no other data depends on the
    // count.
    for (int32_t t = gm.leaderAttackTimer.load(std::memory_order_relaxed);
         t > 0 && !gm.leaderAttackTimer.compare_exchange_weak(t, t - 1, std::memory_order_relaxed);) {
    }
    gm.SetPartyTactics();
    return 1;
}
