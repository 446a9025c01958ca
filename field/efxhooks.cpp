/*
 * Steers, moves, sounds and depth-sorts running effect instances on behalf of the field mode. The
 * effect manager calls the free hook functions at the bottom; they look up the current GameMain
 * through Field(), answer 0 when there is none, and pass the work to GameMain's members, which
 * turn away instances without a definition. Those members lean on the helpers at the top for
 * aiming, steering and the event kinds. What must last between updates sits in the instance
 * itself: nextSteer paces steering, while its attack block holds the homing target, the hook state
 * and the companion's work values. InstallFieldEffectHooks has to run before the manager can reach
 * these hooks.
 */
#include "field/efxhooks.h"

#include <cmath>
#include <cstdio>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/gamesetup.h"
#include "effect/efxmgr.h"
#include "field/attacks.h"
#include "field/gamemain.h"
#include "field/homing.h"
#include "scr/scroperator.h"
#include "sound/sequeue.h"

namespace {

constexpr float kPiEfxhooks = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;
constexpr int kCompanionShotEffect = 115219;

GameMain* Field() {
    CGame* game = CurrentGame();
    return game ? game->gameMain : nullptr;
}

Vector4 Translation(const Matrix4& m) { return Vector4(m.m[12], m.m[13], m.m[14], 0.0f); }

// The steering parameters are the definition's child entries of kind 8
// {kind, time (sub), argument 1, argument 2}.
homing::SteerParams SteerParamsOf(const EfxInstance& inst, float defaultInterval) {
    // Zeroed, so an instance without a definition hands four kind 0 records to the reader instead
    // of stack garbage.
    int32_t records[4][4] = {};
    if (inst.def)
        for (int i = 0; i < 4; ++i) {
            const EfxChildEntry& r = inst.def->children[i];
            records[i][0] = r.kind, records[i][1] = r.time, records[i][2] = r.arg1, records[i][3] = r.arg2;
        }
    return homing::ReadSteerParams(records, 4, defaultInterval);
}

// Steering works on this copy. Nothing reaches the instance until Store writes the same fields
// back, so each steer call needs the pair around it.
homing::SteerBody BodyOf(const EfxInstance& e) {
    homing::SteerBody b;
    b.velocity = e.velocity;
    b.acceleration = e.acceleration;
    b.rotX = e.rotation.x, b.rotY = e.rotation.y, b.rotZ = e.rotation.z;
    return b;
}

void Store(EfxInstance& e, const homing::SteerBody& b) {
    e.velocity = b.velocity;
    e.acceleration = b.acceleration;
    e.rotation.x = b.rotX, e.rotation.y = b.rotY, e.rotation.z = b.rotZ;
}

// The direction toward a point in the ground plane, seen from the instance
// (its velocity is in the frame of its base matrix).
Vector4 PlanarAim(const EfxInstance& e, const Vector4& goal) {
    // The height difference is left out on purpose: planar steering only turns in the ground
    // plane, and a caller that also wants to climb, such as ReturnToOwner, moves z itself.
    Vector4 d(goal.x - e.worldPosition.x, goal.y - e.worldPosition.y, 0.0f, 0.0f);
    d.Normalize3();
    return homing::AimInOwnFrame(e.base, d, false);
}

// Brings an angle into [-pi, pi).
float WrapAngle(float a) {
    // Infinity would keep the subtraction loop running forever, and NaN would fail both
    // comparisons and come out unchanged. For ordinary input, 4.0 becomes 4.0 - 6.2832 = -2.2832.
    if (!std::isfinite(a)) return 0.0f;
    while (a >= kPiEfxhooks) a -= kTwoPi;
    while (a < -kPiEfxhooks) a += kTwoPi;
    return a;
}

// (x, y, z) turned about the vertical by angle, then moved to origin.
Vector4 TurnedAt(float x, float y, float z, float angle, const Vector4& origin) {
    Vector4 v(x, y, z, 0.0f);
    v.RotateZ(angle);
    return Vector4(v.x + origin.x, v.y + origin.y, v.z + origin.z, 0.0f);
}

// The translation goes in after the rotation, so that building the rotation cannot wipe it.
void SetBase(Matrix4& base, float yaw, const Vector4& point) {
    MatrixRotationZ(base, yaw);
    base.m[12] = point.x, base.m[13] = point.y, base.m[14] = point.z;
}

// The test is symmetric: one side must be exactly kind 1 and the other must carry bit 0x4. Two
// actors of kind 1 are never opponents.
bool Opponents(const CCharMgr& a, const CCharMgr& b) {
    return (a.kind == 1 && (b.kind & 0x4)) || ((a.kind & 0x4) && b.kind == 1);
}

// Kind 1: actors of the target mask's kinds inside the box are pulled toward
// the element (pushed away for a negative strength).
void AreaPull(const EfxInstance& inst, const Vector4& centre, int a, int b) {
    // a is the radius in world units and b the strength in hundredths. Together with the 0.05
    // below, b = 100 moves an actor 0.05 units per call, whatever its distance from the centre.
    const float c = static_cast<float>(a), strength = static_cast<float>(b) * 0.01f;
    const uint8_t mask = inst.block.targetMask;
    const int count = ArrangePool::Count();
    for (int i = 0; i < count; ++i) {
        CCharMgr* actor = ToCharMgr(ArrangePool::At(i));
        if (!actor) continue;
        const int kind = actor->kind;
        if (!((mask & 0x1) && kind == 1) && !((mask & 0x4) && kind == 4) && !((mask & 0x2) && kind == 2)) continue;
        if (actor->GetStatus(2) < 1.0f || actor->weight >= 499.0f) continue;
        const Vector4 p = actor->Position();
        // The box is a cheap rejection before the squared distance narrows the area to a sphere of
        // radius c. With c = 10, an actor offset by (8, 8, 0) passes the box, but 64 + 64 = 128 is
        // not below 100, so it is not pulled.
        if (std::fabs(p.x - centre.x) > c || std::fabs(p.y - centre.y) > c || std::fabs(p.z - centre.z) > c) continue;
        if (kind == 1 && actor->holdCount != 0) continue;
        if (p.DistanceSq3(centre) >= c * c) continue;
        // Points from the actor to the centre; a negative strength turns the displacement round
        // without a separate case.
        Vector4 d(centre.x - p.x, centre.y - p.y, centre.z - p.z, 0.0f);
        d.Normalize3();
        const float k = strength * 0.05f;
        // The passes may be moving this actor now: its spin word guards the push.
        actor->AddExternalDisplacement(Vector4(d.x * k, d.y * k, d.z * k, 0.0f));
    }
}

// Kind 9: the instance flies back to its attach point or owner and ends there.
void ReturnToOwner(EfxInstance& inst, int a, int b) {
    EfxInstance& e = inst;
    homing::SteerParams p = SteerParamsOf(inst, 0.0f);
    // b is in hundredths and a in tenths: b = 10 closes a tenth of the remaining height at each
    // steer, and a = 15 gives a catch radius of 1.5 units.
    const float climb = static_cast<float>(b) * 0.01f;
    const float reach = static_cast<float>(a) * 0.1f;
    const float t = e.time;
    if (!(t >= p.start)) return;
    e.nextSteer = t - 10000.0f;
    Vector4 goal;
    // The attach matrix wins over the owner's position. With neither there is no goal, and the
    // call leaves without steering or ending the instance.
    if (inst.linkA)
        goal = Translation(*inst.linkA);
    else if (inst.owner)
        goal = inst.owner->Position();
    else
        return;
    // The turn rate grows with the time since the start, rounded to whole units and capped. With
    // start 10, t = 14.6, gainCap 3 and gain 0.5, the 4.6 rounds to 5, is capped at 3 and adds
    // 1.5. p is read afresh on each call, so the growth does not pile up.
    if (p.gainCap > 0.0f) p.rate += std::fmin(static_cast<float>(static_cast<int>(t - p.start + 0.5f)), p.gainCap) * p.gain;
    if (t < p.end && t > e.nextSteer) {
        e.nextSteer = t + p.interval;
        homing::SteerBody body = BodyOf(e);
        homing::SteerPlanar(body, PlanarAim(e, goal), p.rate, true);
        Store(e, body);
        // The climb rides on the integrated position, which the manager adds
        // to the instance's translation.
        e.position.z += (goal.z - e.worldPosition.z) * climb;
    }
    // A reach of zero turns catching off; the instance then ends only when its own time runs out.
    if (!(reach * reach > 0.0f)) return;
    bool caught = e.worldPosition.DistanceSq3(goal) < reach * reach;
    // A fast instance can step right over the catch sphere between two updates. If it is not
    // higher than reach above the goal, its ground offsets before and after are compared: (3, 0)
    // and then (-2, 0) point opposite ways, their dot product is negative, and it counts as
    // caught.
    if (!caught && reach > e.worldPosition.z - goal.z) {
        Vector4 now(e.worldPosition.x - goal.x, e.worldPosition.y - goal.y, 0.0f, 0.0f);
        Vector4 before(e.previousWorldPosition.x - goal.x, e.previousWorldPosition.y - goal.y, 0.0f, 0.0f);
        now.Normalize3();
        before.Normalize3();
        caught = Dot3(now, before) < 0.0f;  // it passed the goal this update
    }
    // Caught: no delay left and the time at the length, so that it ends.
    if (caught) {
        e.startDelay = 0.0f;
        e.time = inst.def ? static_cast<float>(inst.def->length) : e.time;
    }
}

// Kind 5: a companion that hovers beside its owner and flies out to shoot
// when the owner asks for it.
void Companion(CGame& game, EfxInstance& inst, int a) {
    EfxInstance& e = inst;
    CPlayer* owner = dynamic_cast<CPlayer*>(inst.owner);
    if (!owner || owner->typeCode != 5) return;
    AttackBlock& block = inst.block;
    // The share of the remaining gap closed per update: 0.3, scaled by the followed speed when
    // there is one. Movement, turning and flight all use it, so they slow down and speed up
    // together.
    const float f = (inst.follow ? *inst.follow : 1.0f) * 0.3f;
    const Vector4 ownerPos = owner->Position();
    const float ownerYaw = owner->facing;
    const float sideX = a == 0 ? 1.0f : -1.0f;
    const Vector4 side = TurnedAt(sideX, 0.0f, 2.0f, -ownerYaw, ownerPos);
    const Vector4 current = Translation(e.base);
    // A reference into the attack block, so the angle carries over to the next update.
    float& yaw = block.work[0];
    auto turnAndPlace = [&](float goalYaw, const Vector4& point) {
        // The inner wrap picks the short way round. From 3.0 to -3.0 the raw difference is -6.0,
        // which wraps to 0.2832; with f = 0.3 the yaw moves on by about 0.085 instead of swinging
        // back through zero.
        yaw = WrapAngle(yaw + WrapAngle(goalYaw - yaw) * f);
        SetBase(e.base, yaw, point);
    };
    switch (block.hookState) {
    case 1: {
        Vector4 hover = a == 0 ? Vector4(1, 0, 2) : a == 1 ? Vector4(-1, 0, 2) : Vector4(0, 0, 2.5f);
        hover = TurnedAt(hover.x, hover.y, hover.z, -ownerYaw, ownerPos);
        // Blends toward the hover point, so the companion trails a moving owner: at f = 0.3 a gap
        // of 10 shrinks to 7, then to 4.9.
        const Vector4 next(current.x * (1.0f - f) + hover.x * f, current.y * (1.0f - f) + hover.y * f,
                           current.z * (1.0f - f) + hover.z * f, 0.0f);
        CCharMgr* target = owner->lockTarget;
        const float goalYaw = target && Opponents(*owner, *target)
                                  ? AngleOf(target->Position().x - next.x, target->Position().y - next.y) + kPiEfxhooks
                                  : ownerYaw;
        turnAndPlace(goalYaw, next);
        if (owner->companionWords[0] == 0 && owner->companionWords[1] > 0 && e.time > 15.0f) {
            Vector4 shot;
            if (target && target->Position().DistanceSq2(next) < 100.0f)
                shot = Vector4(target->Position().x, target->Position().y, ownerPos.z + 1.0f);
            else
                shot = TurnedAt(0.0f, -10.0f, 1.0f, -ownerYaw, ownerPos);
            // The shot point is fixed at launch and kept in the block, since the owner and the
            // target may both move while state 2 is flying there.
            block.work[3] = shot.x, block.work[4] = shot.y, block.work[5] = shot.z;
            block.hookState = 2;
            // Clearing word 1 and raising word 0 uses the request up, so another companion of the
            // same owner that runs afterwards does not launch on it too.
            owner->companionWords[1] = 0;
            owner->companionWords[0] = 2;
        }
        break;
    }
    case 2:
    case 3: {
        const bool out = block.hookState == 2;
        const Vector4 goal = out ? Vector4(block.work[3], block.work[4], block.work[5]) : side;
        Vector4 dir(goal.x - current.x, goal.y - current.y, goal.z - current.z, 0.0f);
        dir.Normalize3();
        // Flight covers a fixed 2 * f units per update, 0.6 at normal speed, rather than a share
        // of the gap as hovering does.
        const Vector4 next(current.x + dir.x * 2.0f * f, current.y + dir.y * 2.0f * f,
                           current.z + dir.z * 2.0f * f, 0.0f);
        turnAndPlace(AngleOf(dir.x, dir.y) + kPiEfxhooks, next);
        // Shots leave only on the way out. The time line decides when, so their spacing does not
        // depend on the distance flown.
        if (out && efxhooks::CompanionShotDue(e.previousTime, e.time)) {
            EfxStart s;
            s.id = kCompanionShotEffect;
            s.source = inst.linkA;
            s.linkB = inst.linkB;
            s.block = &block;
            s.owner = inst.owner;
            s.speedLink = inst.follow;
            s.parent = inst.slot;
            s.option = inst.matrixScaled;
            StartEffect(game, s);
        }
        const Vector4 left(goal.x - next.x, goal.y - next.y, goal.z - next.z, 0.0f);
        // Arrival means passing the goal, not being near it. With 0.4 units to go and a step of
        // 0.6, the rest points backwards, the dot product is negative and the state moves on.
        if (Dot3(left, dir) < 0.0f) block.hookState = out ? 3 : 4;
        break;
    }
    default:
        if (inst.parentSlot == kEfxParentEnded) block.hookState = 1;
        SetBase(e.base, ownerYaw, side);
        // Keeps the stored yaw equal to the owner's while parked, so that hovering starts turning
        // from the direction being shown.
        yaw = ownerYaw;
        break;
    }
}

// The first steer of a homing effect picks its target: the leader for an
// effect that hits the party, else a monster in the cone ahead of its flight;
// that call also gains the rate boost.
void AcquireHomingTarget(GameMain& gm, EfxInstance& e, AttackBlock& block, homing::SteerParams* p, float range,
                         float narrow, float wide) {
    // Puts nextSteer far in the past, so that the caller's interval test passes in this same call
    // once a target is found.
    e.nextSteer = e.time - 10000.0f;
    const Vector4& at = e.worldPosition;
    const Vector4& before = e.previousWorldPosition;
    if (block.targetMask & 0x1) {
        block.homingTarget = gm.GetLeader();
    } else if ((block.targetMask & 0x4) && at.x > -100000.0f && before.x > -100000.0f) {
        const float heading = AngleOf(at.x - before.x, at.y - before.y) + kPiEfxhooks;
        block.homingTarget = gm.FindTargetInConeAt(at, heading, range, narrow, wide, 4, 0, 1);
    }
    // p is the caller's own copy for this call, so the full boost applies to a single steer:
    // gainCap 10 and gain 0.2 add 2 to the rate once.
    if (p->gainCap > 0.0f) p->rate += p->gainCap * p->gain;
}

}  // namespace

namespace efxhooks {

// The order of the tests matters: draw-first beats everything, then slot 9 may keep its earlier
// side, and only then do the heights count. An element exactly at the surface counts as above it:
// water at 2.0 gives 1 for an element at 2.0 and 0 for one at 1.5.
uint8_t DecideWaterSide(bool drawFirst, bool fromSlot9, uint32_t kernelMask, uint8_t current, float waterHeight,
                        float elementHeight) {
    if (drawFirst) return 0;
    if (fromSlot9 && (kernelMask & 0x3)) return current;
    return waterHeight <= elementHeight ? 1 : 0;
}

bool CompanionShotDue(float previousTime, float time) {
    // Numbers the stretches of five: 4.8 to 5.2 goes from 0 to 1 and is due, 5.2 to 5.9 stays at 1
    // and is not. Negative times are held at 0, which is why crossing zero needs its own test
    // below.
    auto fifth = [](float t) {
        const int q = static_cast<int>(std::floor(t)) / 5;
        return q < 0 ? 0 : q;
    };
    // Casting a non-finite float to int is undefined, so such times never fire.
    if (!std::isfinite(previousTime) || !std::isfinite(time)) return false;
    return fifth(previousTime) < fifth(time) || (previousTime < 0.0f && time >= 0.0f);
}

}  // namespace efxhooks

// == GameMain's side ==

// An instance without a definition has no element data: nothing to do.
int GameMain::PlaySE(EfxInstance* instance, int, int type, int number) {
    const EfxInstance* e = instance && instance->def ? instance : nullptr;
    if (!e) return 0;
    CGame* game = CurrentGame();
    char name[24];
    // The key number becomes a name such as SE_007, which the definition source maps to the sound
    // id. Even the longest int fits into the 24 bytes.
    std::snprintf(name, sizeof name, "SE_%03d", number);
    const int id = game ? ScrText().GetInt(game->definitionSource, name, nullptr) : 0;
    // Type 1 sounds from the instance's place, type 2 without a position. Other types play
    // nothing, yet the call still returns 1.
    if (type == 1)
        PlaySE3DAt(id, e->worldPosition);
    else if (type == 2 && game && game->sound.playSe)
        game->sound.playSe(id, 100);
    return 1;
}

int GameMain::UpdateEffectWaterFlag(EfxInstance* instance) {
    EfxInstance* e = instance && instance->def ? instance : nullptr;
    if (!e) return 0;
    const bool drawFirst = e->def->DrawFirst();
    const float h = drawFirst ? 0.0f : GetWaterHeight(e->worldPosition);
    // Passes false for fromSlot9, so the side is decided anew on each call; whether slot 9 may
    // keep its old side has already been settled in EfxWaterHook.
    e->groundByte = efxhooks::DecideWaterSide(drawFirst, false, 0, e->groundByte, h, e->worldPosition.z);
    return 0;
}

int GameMain::SteerEffectHoming(EfxInstance* instance) {
    EfxInstance* e = instance && instance->def ? instance : nullptr;
    if (!e) return 0;
    homing::SteerParams p = SteerParamsOf(*instance, 1.0f);
    AttackBlock& block = instance->block;
    const float t = e->time;
    if (!block.homingTarget && t >= p.start) AcquireHomingTarget(*this, *e, block, &p, 90.0f, -30.0f, -90.0f);
    CCharMgr* target = block.homingTarget;
    // Written as negated comparisons so that a NaN time also stops here.
    if (!target || !(t < p.end) || !(t > e->nextSteer)) return 0;
    // With an interval of 1, a steer at t = 10 is followed by the next one once t is past 11.
    e->nextSteer = t + p.interval;
    const Vector4& tp = target->Position();
    const Vector4& at = e->worldPosition;
    // Aims one unit above the target's position, unlike the planar version, which ignores height.
    Vector4 d(tp.x - at.x, tp.y - at.y, tp.z + 1.0f - at.z, 0.0f);
    d.Normalize3();
    homing::SteerBody body = BodyOf(*e);
    homing::Steer3D(body, homing::AimInOwnFrame(e->base, d, true), p.rate);
    Store(*e, body);
    return 0;
}

int GameMain::SteerEffectPlanar(EfxInstance* instance) {
    EfxInstance* e = instance && instance->def ? instance : nullptr;
    if (!e) return 0;
    // The default interval of 0 steers on each update in which time moves forward, while
    // SteerEffectHoming falls back to an interval of 1.
    homing::SteerParams p = SteerParamsOf(*instance, 0.0f);
    AttackBlock& block = instance->block;
    const float t = e->time;
    if (!block.homingTarget && t >= p.start) AcquireHomingTarget(*this, *e, block, &p, 30.0f, 0.0f, 1.0f);
    CCharMgr* target = block.homingTarget;
    if (!target || !(t < p.end) || !(t > e->nextSteer)) return 0;
    e->nextSteer = t + p.interval;
    homing::SteerBody body = BodyOf(*e);
    homing::SteerPlanar(body, PlanarAim(*e, target->Position()), p.rate);
    Store(*e, body);
    return 0;
}

int GameMain::HandleEffectEvent(EfxInstance* instance, int kind, int a, int b) {
    EfxInstance* e = instance && instance->def ? instance : nullptr;
    CGame* game = CurrentGame();
    if (!e || !game) return 0;
    switch (kind) {
    case 1: AreaPull(*instance, e->worldPosition, a, b); break;
    case 5: Companion(*game, *instance, a); break;
    case 8:
        // The state is set before the distance is tested, so the sound gets one chance per
        // instance: a leader out of range at the first event will not hear it later.
        if (instance->block.hookState == 0) {
            instance->block.hookState = 1;
            CCharMgr* leader = GetLeader();
            const float r = static_cast<float>(a);
            if (leader && leader->Position().DistanceSq3(e->worldPosition) < r * r) PlaySE3DAt(b, e->worldPosition);
        }
        break;
    case 9: ReturnToOwner(*instance, a, b); break;
    default: break;
    }
    return 0;
}

// == The hooks ==

int EfxSoundKeyHook(EfxInstance* instance, intptr_t, intptr_t type, intptr_t number) {
    GameMain* gm = Field();
    return gm ? gm->PlaySE(instance, 0, static_cast<int>(type), static_cast<int>(number)) : 0;
}

int EfxEventHook(EfxInstance* instance, intptr_t kind, intptr_t a, intptr_t b) {
    GameMain* gm = Field();
    return gm ? gm->HandleEffectEvent(instance, static_cast<int>(kind), static_cast<int>(a), static_cast<int>(b)) : 0;
}

int EfxHomingHook(EfxInstance* instance, intptr_t, intptr_t, intptr_t) {
    GameMain* gm = Field();
    return gm ? gm->SteerEffectHoming(instance) : 0;
}

int EfxPlanarHomingHook(EfxInstance* instance, intptr_t, intptr_t, intptr_t) {
    GameMain* gm = Field();
    return gm ? gm->SteerEffectPlanar(instance) : 0;
}

int EfxWaterHook(EfxInstance* instance, intptr_t a, intptr_t, intptr_t) {
    if (!instance) return 0;
    // Draw-first instances need no field to decide.
    if (instance->def && instance->def->DrawFirst()) {
        instance->groundByte = 0;
        return 0;
    }
    // The mask is 240, whose two low bits are clear, so slot 9 falls through here and decides the
    // side again.
    if (a == 1 && (efxhooks::kKernelSecondMask & 0x3)) return 0;
    GameMain* gm = Field();
    return gm ? gm->UpdateEffectWaterFlag(instance) : 0;
}

// Drops pointers to an object that is going away, before a later update follows them. The object
// is compared by address and never read. Once the homing target is cleared, the next steering call
// looks for a new one.
int EfxOwnerRemovedHook(EfxInstance* instance, intptr_t object, intptr_t, intptr_t) {
    if (!instance || !object) return 0;
    const void* removed = reinterpret_cast<const void*>(object);
    AttackBlock& block = instance->block;
    if (block.attacker && static_cast<const void*>(block.attacker) == removed) {
        block.attacker = nullptr;
        instance->linkB = nullptr;
        instance->linkA = nullptr;
    }
    if (block.homingTarget && static_cast<const void*>(block.homingTarget) == removed) block.homingTarget = nullptr;
    return 0;
}

void InstallFieldEffectHooks(CEfxMgr& efx) {
    efx.SetHook(kEfxHookAttackHit, EfxAttackHitHook);
    efx.SetHook(kEfxHookMapHit, EfxMapHitHook);
    efx.SetHook(kEfxHookSoundKey, EfxSoundKeyHook);
    efx.SetHook(kEfxHookSoundKey2, EfxSoundKeyHook);
    efx.SetHook(kEfxHookEvent, EfxEventHook);
    // Overwrites whatever this slot held with no hook at all.
    efx.SetHook(kEfxHookEvent2, nullptr);
    efx.SetHook(kEfxHookHoming, EfxHomingHook);
    efx.SetHook(kEfxHookPlanarHoming, EfxPlanarHomingHook);
    efx.SetHook(kEfxHookWater, EfxWaterHook);
    efx.SetHook(kEfxHookWaterUndecided, EfxWaterHook);
    efx.SetHook(kEfxHookOwnerRemoved, EfxOwnerRemovedHook);
}
