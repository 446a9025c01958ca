// The horizontal movement step of every character: the motion vectors
// composed into one displacement, conditions and special maps applied, the
// body sphere swept through the map (side directions when blocked), the
// vectors decayed and the facing turned toward the wanted heading.
#include <algorithm>
#include <cmath>

#include "actor/carrypoint.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/efxmgr.h"
#include "field/gamemain.h"
#include "field/groupobjects.h"
#include "field/map/fieldobj.h"
#include "model/obj.h"

// Move gathers a character's motion vectors into two displacements: P from pushVec, V from
// everything else. It sweeps P first, then V from wherever P left the body. SlideSurfaces runs
// before that and shares slideVel, sliding and walkVec with it, while SlideStep and SweepState
// carry findings from early stages to later ones. Vectors outlive the call in decayed form, so
// stage order matters: stepVelocity and velocityVec feed the next step, and walkVec must be
// supplied anew because it is cleared near the end. CompanionStuckCheck is called after each swept
// part for living party members other than the leader.
void CompanionStuckCheck(CPlayer& p, bool allowStepBack);

namespace {

constexpr float kPiMovement = 3.1415930f;

// The sum is not wrapped here. Move wraps the stored angles before its sweep and wraps the goal's
// difference from facing when it turns.
float Heading(float x, float y) { return AngleOf(x, y) + kPiMovement; }
float L1(const Vector4& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }
// A linear factor, floored at zero so that a long step cannot reverse a vector. With a rate of
// 0.3, a time step of 1 keeps 0.7, and a time step of 4 gives 1 - 1.2 and so 0.
float Decay(float timeStep, bool ground, float onGround, float inAir) {
    return std::max(0.0f, 1.0f - timeStep * (ground ? onGround : inAir));
}
// Keeps the direction and leaves z alone. With a cap of 0.5, (3, 4) has a squared length of 25, so
// k is 0.1 and the result is (0.3, 0.4).
void CapLength2(Vector4& v, float cap) {
    const float sq = v.x * v.x + v.y * v.y;
    if (sq > cap * cap) {
        const float k = cap / std::sqrt(sq);
        v.x *= k, v.y *= k;
    }
}

// Collected over both parts of the sweep and read in stage 10. lastRecord means something only
// while lastFound is true, and slideSet records that an accepted move ran along a surface, which
// keeps the body tilt from being reset.
struct SweepState {
    bool anyCarrying = false;
    bool slideSet = false;
    bool lastFound = false;
    MapNodeRecord lastRecord;
};

// What the slide-surface stage leaves for the rest of the step.
struct SlideStep {
    bool wasOn = false;        // on a slide surface when the step began
    bool active = false;       // the velocity blends with the glide
    bool accelerated = false;  // a slide surface is under the feet this step
    bool blended = false;      // the landing mixed the step's velocity in
};

// Zero counts as positive. The slope pull needs this because pow with the exponent 2.5 has no real
// result for a negative base, so the sign is taken off first and put back afterwards.
float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// Slide surfaces (the scene's "@CI_" nodes) under a party member:
// the glide velocity, the sliding state and the stick turned to steer.
void SlideSurfaces(CCharMgr& c, SlideStep& slide, bool special, uint32_t fieldFlags) {
    GameMain& gm = CurrentGameMain();
    constexpr uint32_t kOnSlide = 0x10000000u;
    // Either condition ends the glide at once, dropping both the persistent bit and the velocity.
    if ((c.condFlags & 0x6000000) || !gm.SceneHasModels()) {
        CCharMgr::SetCondBits(c.condFlags, kOnSlide, false);
        c.slideVel = Vector4();
    } else {
        // The bit still holds the previous step's result here, so it has to be read before the
        // branches below change it.
        if (c.condFlags & kOnSlide) {
            slide.wasOn = true;
            CapLength2(c.slideVel, 0.75f);
        }
        Vector4 n;
        bool hit = false;
        // When one of these conditions bars the probe, the code goes on as if no slide surface
        // were there, so an existing glide fades or ends through the later branches instead of
        // being cut here.
        if (!special && !(gm.mapNo == 740 && gm.dashMeter >= 150.0f) && !(fieldFlags & 0x1)) {
            const Vector4& g = c.groundPoint;
            hit = gm.HitSceneModels(0x4, Vector4(g.x, g.y, g.z - 2.0f), Vector4(g.x, g.y, g.z + 2.0f), &n) != 0;
        }
        if (hit) {
            CCharMgr::SetCondBits(c.condFlags, kOnSlide, true);
            n.w = 0.0f;
            n.Normalize3();
            // The horizontal part of an upward normal points downhill, so a normal that came back
            // facing down has x and y turned round. Its z stays negative, and both tests on n.z
            // below then leave c.sliding as it was.
            if (n.z < 0.0f) n.x = -n.x, n.y = -n.y;
            // The pull grows faster than the slope: n.x = 0.5 gives 0.22 * 0.177, about 0.039,
            // while n.x = -0.5 gives the same amount the other way.
            const Vector4 a(0.22f * std::pow(std::fabs(n.x), 2.5f) * Sign(n.x),
                            0.22f * std::pow(std::fabs(n.y), 2.5f) * Sign(n.y), 0.0f);
            Vector4 d(c.stepVelocity.x, c.stepVelocity.y, 0.0f);
            d.Normalize3();
            const float dn = d.x * n.x + d.y * n.y;
            // Sliding has two thresholds. It stops on a nearly level surface (normal within about
            // 13 degrees of vertical) once the glide is slower than about 0.45, and starts when
            // the last velocity ran downhill. Between the two the state is kept, so it does not
            // flicker.
            if (n.z > 0.975f && c.slideVel.x * c.slideVel.x + c.slideVel.y * c.slideVel.y < 0.2f) {
                c.sliding = 0;
            } else if (n.z > 0.0f && dn > 0.1f) {
                // Facing snaps downhill only as sliding begins; after that the turning stage
                // follows the direction of travel.
                if (!c.sliding) c.facing = c.targetFacing = Heading(a.x, a.y);
                c.sliding = 1;
            }
            if (c.onGround) {
                c.slideVel = Vector4(c.slideVel.x + a.x, c.slideVel.y + a.y, 0.0f);
                // wasOnGround still dates from the previous Move, because this function runs
                // before stage 3 refreshes it. Calling it later would hide the landing.
                if (!c.wasOnGround) {
                    // Landing: the fall's velocity carries into the glide.
                    const float t = std::min(dn + 1.0f, 1.0f) * std::min(dn + 1.0f, 1.0f);
                    // t tells how much of the fall is kept. Moving downhill or across (dn of 0 or
                    // more) gives 1, dn = -0.5 gives 0.25, and straight against the slope at dn =
                    // -1 gives 0.
                    const Vector4& v = c.stepVelocity;
                    if (c.sliding)
                        c.slideVel = Vector4(0.9f * c.slideVel.x + 0.5f * t * v.x, 0.9f * c.slideVel.y + 0.5f * t * v.y,
                                             0.0f);
                    else
                        c.slideVel = Vector4(t * v.x, t * v.y, 0.0f);
                    slide.blended = true;
                }
            } else {
                c.slideVel.ScaleAssign(c.sliding ? 0.995f : 0.975f);
            }
            slide.accelerated = true;
            slide.active = true;
        } else if (!c.onGround) {
            c.slideVel.ScaleAssign(0.975f);
            // In the air the on-slide bit is left set, so a hop between two slide surfaces
            // continues the same glide.
            slide.active = slide.wasOn;
        } else if (slide.wasOn) {
            // Off the slide surface: glide on until there is floor underfoot.
            const Vector4& p = c.Position();
            Vector4 contact;
            if (gm.HitCheck(Vector4(p.x, p.y, p.z + 0.5f), Vector4(0.0f, 0.0f, -1.0f), &contact, nullptr, 3,
                            nullptr)) {
                CCharMgr::SetCondBits(c.condFlags, kOnSlide, false);
                c.slideVel = Vector4();
            } else {
                slide.active = true;
                c.slideVel.ScaleAssign(0.975f);
            }
        } else {
            CCharMgr::SetCondBits(c.condFlags, kOnSlide, false);
            c.slideVel = Vector4();
        }
    }
    if (!(c.condFlags & kOnSlide)) c.sliding = 0;
    if (c.sliding) {
        // The stick only steers across the glide.
        if (std::fabs(c.walkVec.x) + std::fabs(c.walkVec.y) > 0.001f) {
            // Only the part of the stick at right angles to the glide survives. With a glide along
            // x, a stick of (0.6, 0.8) becomes (0, 0.8), so pushing forward or back neither speeds
            // up nor brakes.
            Vector4 p(c.slideVel.x, c.slideVel.y, 0.0f);
            p.Normalize3();
            p.RotateZ(kPiMovement * 0.5f);
            const float k = p.x * c.walkVec.x + p.y * c.walkVec.y;
            c.walkVec = Vector4(p.x * k, p.y * k, 0.0f);
        } else {
            // velocityVec must go too, since stage 5 copies it into an empty walkVec and the old
            // walking direction would return.
            c.walkVec = c.velocityVec = Vector4();
        }
    }
}

}  // namespace

// Works for every kind of character; player is null for those that are not a CPlayer and is tested
// before use. The second parameter is ignored and the result is 1 on every path.
int CCharMgr::Move(int allowStepBack, int) {
    GameMain& gm = CurrentGameMain();
    CGame* game = ArrangeGame();
    auto* player = dynamic_cast<CPlayer*>(this);
    const bool party = kind == 1;
    const uint32_t fieldFlags = game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
    const bool special = party && player && player->specialState != 0;
    const bool heavy = conditionTimers[2] > 0.0f && !special;
    const bool swimmingMember = party && (condFlags & 0x80000);
    const bool leader = IsLeader();
    const float dt = timeStep;

    // 1. Slide surfaces.
    SlideStep slide;
    if (party) SlideSurfaces(*this, slide, special, fieldFlags);

    // 2. Current fields.
    if (party && gm.mapNo == 737) {
        const Vector4 at(Position().x, Position().y, Position().z + 1.0f);
        Vector4 c;
        // Category 0x100 moves the character against m and category 0x200 along it. The strength
        // falls with squared distance: 2 at the contact, 1.5 at 5 units (q = 25) and 0 at 10
        // units.
        for (uint32_t cat : {0x100u, 0x200u}) {
            Vector4 contact, m;
            if (!gm.HitTestMap(at, 10.0f, &contact, cat, nullptr, &m)) continue;
            const float q = contact.DistanceSq3(at);
            m.Normalize3();
            const float k = (cat == 0x100 ? -2.0f : 2.0f) * (100.0f - q) / 100.0f;
            c.x += m.x * k, c.y += m.y * k, c.z += m.z * k;
        }
        externalVec.x += c.x, externalVec.y += c.y, externalVec.z += c.z;
        vertSpeed = std::min(vertSpeed + dt * c.z * 0.1f, 5.0f);
        // Clearing onGround before stage 3 makes the rest of the step, wasOnGround included, treat
        // the character as airborne.
        if (vertSpeed > dt * 0.098f) onGround = 0;
    }

    // 3. Conditions.
    wasOnGround = onGround;
    // slideVel and stepVelocity are not among the six, so a caller that must also stop a glide
    // clears slideVel itself.
    auto zeroSix = [&] {
        walkVec = velocityVec = pushVec = externalVec = motionVec5 = forceVec = Vector4();
    };
    const bool held = boundTime() > 0.0f || boundTime2() > 0.0f;
    // This timer stops walking but leaves outside pushes working, whereas a bound character loses
    // all six vectors. Both cases also block turning in stage 13.
    if (conditionTimers[4] > 0.0f) {
        walkVec = velocityVec = Vector4();
    } else if (held) {
        zeroSix();
    }
    if (gm.mapChangePending || (hp < 1.0f && !(GetLayerFlags2() & 0x800))) {
        zeroSix();
        if (party) slideVel = Vector4();
    }

    Vector4 V, P;
    float s = 0.0f;
    // With this bit set, stages 5 to 7 are skipped and V, P and s stay zero. The character can
    // then be displaced only by the carriers of stage 8.
    if (condFlags & 0x1) {
        // 4. Frozen objects.
        forceVec = motionVec5 = pushVec = walkVec = Vector4();
    } else {
        // 5. Walk speed.
        const float k = party ? 1.0f : (running ? runMul : walkMul);
        if ((stateFlags & 0x1E) || ((kind & 4) && stunTime > 0.0f)) walkVec = Vector4();
        float t = 0.0f;
        if (L1(walkVec) >= 0.0001f) {
            t = maxSpeed * k;
        } else if (!swimmingMember) {
            // With no stick input the decayed direction of the last step takes over while the
            // target speed t is 0, so the character coasts as speed runs down by decel. Swimming
            // members do not coast this way.
            walkVec = velocityVec;
        }
        // The min and max stop the ramp exactly at the target: speed 0.9 with accel 0.3 and target
        // 1.0 gives 1.0, not 1.2.
        if (speed < t)
            speed = std::min(speed + accel, t);
        else if (speed > t)
            speed = std::max(speed - decel, t);
        speed = std::min(speed, GetSpdGain());
        s = speed * GetSpdMul();
        // This field flag discards the ramp and the multipliers above: full maxSpeed at once, or a
        // dead stop.
        if (fieldFlags & 0x1) s = t > 0.0f ? maxSpeed : 0.0f;
        if (party && !(fieldFlags & 0x401)) {
            const float f = gm.GetMatSPFactor(player ? player->equipItems[0] : -1);
            if (f > 1.0f) s *= f;
            if (gm.specialArea) s *= gm.charmCounter > 0 ? 1.1f : 0.75f;
        }
        if (leader && (condFlags & 0x100)) {
            s *= gm.dashSpeedFactors[1];  // 1 + m^2 of the dash meter, from control
            // During a dash the stick is replaced by the current facing, so the leader runs
            // straight ahead.
            walkVec = Vector4(0.0f, -1.0f, 0.0f);
            walkVec.RotateZ(-facing);
            targetFacing = facing;
        }
        // A copy, because stages 11 and 12 still need the unscaled walkVec for the heading and for
        // inertia.
        Vector4 w = walkVec;
        if (heavy) w.x *= 0.45f, w.y *= 0.45f, w.z *= 0.45f;
        if (swimmingMember) {
            // A raised maxSpeed helps a swimmer in proportion, a lowered one does not slow it
            // below r = 1, and the test on baseMaxSpeed keeps the division away from zero.
            float r = baseMaxSpeed > 0.1f ? std::max(maxSpeed / baseMaxSpeed, 1.0f) : 1.0f;
            float q = 0.5f * r + ((condFlags & 0x4000000) ? 0.125f * r : 0.0f);
            w.x *= 0.1f * q, w.y *= 0.1f * q, w.z *= 0.1f * q;
        }

        // 6. Composition.
        const bool ground = onGround != 0;
        // A small share of the last step's velocity is carried over, more in the air, where there
        // is no footing to stop it.
        const float carry = ground ? 0.015f : 0.05f;
        V = Vector4(w.x * 0.15f * s + stepVelocity.x * carry, w.y * 0.15f * s + stepVelocity.y * carry,
                    w.z * 0.15f * s + stepVelocity.z * carry);
        Vector4 F(forceVec.x * 0.65f, forceVec.y * 0.65f, 0.0f);
        if (heavy)
            F.x *= 0.45f, F.y *= 0.45f;
        else if (swimmingMember)
            F.x *= 0.75f, F.y *= 0.75f;
        CapLength2(F, 0.85f);
        V.x += F.x, V.y += F.y;
        // The vector is added first and decayed afterwards, so a fresh impulse acts at full
        // strength on its first step. The cap applies to the copy D, not to the stored vector.
        if (L1(motionVec5) > 0.0f) {
            Vector4 D(motionVec5.x, motionVec5.y, 0.0f);
            if (heavy) D.x *= 0.45f, D.y *= 0.45f;
            CapLength2(D, swimmingMember ? 0.25f : 0.5f);
            V.x += D.x, V.y += D.y;
            motionVec5.ScaleAssign(swimmingMember ? 0.9f : Decay(dt, ground, 0.3f, 0.15f));
            if (L1(motionVec5) < 0.001f) motionVec5 = Vector4();
        }
        forceVec.ScaleAssign(swimmingMember ? 0.925f : Decay(dt, ground, 0.3f, 0.15f));
        if (L1(forceVec) < 0.001f) forceVec = Vector4();
        externalVec.x *= Decay(dt, true, 0.15f, 0.15f);
        externalVec.y *= Decay(dt, true, 0.15f, 0.15f);
        if (std::fabs(externalVec.x) + std::fabs(externalVec.y) + std::fabs(externalVec.z) < 0.001f) {
            externalVec = Vector4();
        } else {
            CapLength2(externalVec, 2.0f);
            if (!heavy) {
                float share = 1.0f;
                if (kind & 4) {
                    // Scaling V by a time step of zero in stage 8 would wipe this push out. The
                    // share is therefore zero here and added again after the scaling, and a fixed
                    // 0.85 replaces Decay, which would return 1 and never wear the push down.
                    if (dt == 0.0f) {
                        share = 0.0f;
                        externalVec.x *= 0.85f, externalVec.y *= 0.85f;
                    } else {
                        share = sizeClass == -1 ? 1.75f : sizeClass == 0 ? 1.0f : sizeClass == 1 ? 0.3f : 0.0f;
                    }
                }
                V.x += externalVec.x * share, V.y += externalVec.y * share;
            }
        }
        for (const LayerRecord& l : layers) {
            // The push speed rises, holds and falls. With duration 20, ramp-in 4, ramp-out 5 and
            // speed 0.2, time 2 gives 0.1, time 10 gives 0.2 and time 18 gives 0.2 * 2 / 5 = 0.08.
            if (l.pushDuration <= 0) continue;
            float p = l.pushSpeed;
            const float e = l.pushTime;
            if (e < static_cast<float>(l.pushRampIn))
                p *= e / static_cast<float>(l.pushRampIn);
            else if (l.pushRampOut > 0 && e > static_cast<float>(l.pushDuration - l.pushRampOut))
                p *= std::max(0.0f, (static_cast<float>(l.pushDuration) - e) / static_cast<float>(l.pushRampOut));
            Vector4 push(0.0f, -p, 0.0f);
            push.RotateZ(l.pushAngle - facing);
            V.x += push.x, V.y += push.y;
        }
        P = Vector4(pushVec.x * 0.65f, pushVec.y * 0.65f, pushVec.z * 0.65f);
        if (heavy) P.x *= 0.45f, P.y *= 0.45f;
        // Pushes die quickly: at a time step of 1 only a tenth is left for the next step.
        pushVec.ScaleAssign(std::min(1.0f, std::max(0.0f, 1.0f - dt * 0.9f)));
        if (pushVec.LengthSq3() < 0.001f) pushVec = Vector4();

        // 7. Slide blending: the glide keeps most of its own velocity.
        if (slide.active) {
            if (!onGround && std::fabs(slideVel.x) + std::fabs(slideVel.y) < 0.001f && !slide.accelerated) {
                const float k = std::min((slideVel.x * slideVel.x + slideVel.y * slideVel.y) / 0.5625f, 1.0f);
                V.x = (1.0f - k) * V.x + k * slideVel.x + 0.2f * P.x;
                V.y = (1.0f - k) * V.y + k * slideVel.y + 0.2f * P.y;
            } else if (!slide.blended && !slide.wasOn) {
                // On the first step of a glide that did not begin with a landing, the present
                // motion becomes the glide velocity and V itself is unchanged.
                slideVel = Vector4(V.x + P.x, V.y + P.y, 0.0f);
            } else {
                // Later steps change the glide slowly. A glide of 0.4 with V at 0.2 and no push
                // gives 0.007 + 0.39 = 0.397, which then replaces V.
                slideVel = Vector4(0.035f * V.x + 0.975f * slideVel.x + 0.2f * P.x,
                                   0.035f * V.y + 0.975f * slideVel.y + 0.2f * P.y, 0.0f);
                V.x = slideVel.x, V.y = slideVel.y;
            }
        }
    }

    // 8. Time step and carried characters.
    stepVelocity = V;
    // stepVelocity was stored before this scaling, so the share carried into the next step does
    // not depend on the time step, and the carrier offsets below do not enter it.
    if (dt != 1.0f) {
        V.ScaleAssign(dt), P.ScaleAssign(dt);
        if ((kind & 4) && dt == 0.0f && !(condFlags & 0x1)) {
            const float share = sizeClass == -1 ? 1.75f : sizeClass == 0 ? 1.0f : sizeClass == 1 ? 0.3f : 0.0f;
            V.x += externalVec.x * share, V.y += externalVec.y * share;
        }
    }
    bool carried = false;
    if (grabEffect >= 0) {
        CEfxMgr* efx = game ? game->efx : nullptr;
        const EfxSlot* carrier = efx ? efx->FindRunningInstance(grabEffect) : nullptr;
        if (!carrier) {
            grabEffect = -1;
        } else {
            // The character follows the instance, hanging one unit below it.
            carried = true;
            const Vector4 at = carrier->instance->worldPosition, me = Position();
            P = Vector4();
            // Set after the time scaling because this is a distance to cover, not a velocity.
            V = Vector4(at.x - me.x, at.y - me.y, at.z - me.z - 1.0f);
        }
    }
    if (party) {
        bool anySlot = false;
        for (int slot : gm.activeSlots) anySlot |= slot >= 0;
        if (anySlot) {
            const float f = gm.partyScale;
            // Eases the slowdown: a partyScale of 0.5 gives (0.75 + 0.5) / 2 = 0.625, while 0 and
            // 1 stay 0 and 1.
            const float k = ((1.0f - (1.0f - f) * (1.0f - f)) + f) * 0.5f;
            V.ScaleAssign(k), P.ScaleAssign(k);
        }
    }
    // A member seized by a carrier hangs at its grab node, through whatever
    // lies between; when the carrier lets go it is released on this step.
    bool hanging = false;
    if (player && player->carrier) {
        Vector4 at;
        // A negative result releases the member, zero leaves the composed movement in force, and a
        // positive one replaces it. This held hides the outer one, which stage 13 still uses.
        const int held = CarryPointOf(player->carrier, &at);
        if (held < 0) {
            player->ReleaseFromCarrier();
        } else if (held > 0) {
            hanging = true;
            const Vector4 me = Position();
            P = Vector4();
            V = Vector4(at.x - me.x, at.y - me.y, at.z - me.z);
        }
    }
    facing = WrapPi(facing), aimFacing = WrapPi(aimFacing), targetFacing = WrapPi(targetFacing);
    if (condFlags & 0x8000000 && !hanging) V.ScaleAssign(0.7f), P.ScaleAssign(0.7f);

    // A node record's footstep effect, every interval-th step of a party member.
    auto footstep = [&](const MapNodeRecord& rec) {
        const int steps = player ? player->stepCount : 0;
        // The interval test has to come before the remainder, or an interval of 0 would divide by
        // zero. A character without a step count uses 0, which passes for every positive interval.
        if (hp < 1.0f || rec.effectId == -1 || rec.interval <= 0 || steps % rec.interval != 0) return;
        const Vector4& pos = Position();
        gm.SpawnEffect(rec.effectId, Vector4(pos.x, pos.y, pos.z + 0.05f), Vector4(0, 0, facing), nullptr, this,
                       &timeStep, 0);
    };

    // 9. The sweep: the push part, then the velocity part.
    SweepState st;
    const bool companion = party && !leader && hp >= 1.0f;
    const Vector4* parts[2] = {&P, &V};
    for (int partIndex = 0; partIndex < 2; ++partIndex) {
        const Vector4& part = *parts[partIndex];
        if (L1(part) <= 0.0001f) continue;
        // Read afresh for each part, so the velocity part starts where the push part ended.
        const Vector4 start = Position();
        if ((condFlags & 0x4040) || hanging) {
            SetPosVec(start.Add(part));
            continue;
        }
        const float len = part.Length3();
        const float r = collR;
        const float h0 = (condFlags & 0x8000000) ? 0.07f : 0.4f;
        // Attempts run from 1 to n - 1, so a leader gets 7 directions at 22.5 degree spacing,
        // others 5 at 45 degrees, state 0x8000 gives 11 at 15 degrees, and a carried character may
        // only go straight.
        int n = leader ? 8 : 6;
        float spacing = leader ? 0.3927f : 0.7854f;
        if (carried || (stateFlags & 0x4000))
            n = 2;
        else if (stateFlags & 0x8000)
            n = 12, spacing = 0.2618f;
        bool accepted = false;
        int acceptedAttempt = 0;
        Vector4 target;
        MapNodeRecord blocking;
        bool blockingFound = false;
        // The far end of the sweep is raised by this much so that low steps do not block it; long
        // steps may climb more.
        const float climb = std::max(0.35f, len * h0);
        // A body can come to rest with its sweep sphere already touching a
        // wall (the floor probe or a landing beside a slope's side): every
        // sweep from there is blocked, whichever way it turns. Once blocked
        // that long, the sweep starts from the spot pushed clear of the
        // contact; only an accepted attempt moves the body.
        Vector4 from = start;
        bool pushed = false;
        for (int k = 0; k < 2 && blockedCount >= 5 && !carried; ++k) {
            Vector4 s0 = from, contact;
            s0.z += r + 0.1f;
            if (!gm.HitCheckMovingSphere(s0, s0, r, nullptr, MapMask(), nullptr, nullptr, nullptr, 1)) break;
            if (!gm.HitTestMap(s0, r, &contact, MapMask(), nullptr, nullptr)) break;
            const float dx = s0.x - contact.x, dy = s0.y - contact.y, dz = s0.z - contact.z;
            // clear is the squared horizontal distance at which the sphere just misses the
            // contact. With r = 0.5 and dz = 0.3 it is 0.2704 - 0.09 = 0.1804, so the body must
            // stand about 0.425 away. A contact straight above or below gives no direction to push
            // in and ends the loop.
            const float h = std::sqrt(dx * dx + dy * dy), clear = (r + 0.02f) * (r + 0.02f) - dz * dz;
            if (h < 0.0001f || clear <= h * h) break;
            const float k2 = std::sqrt(clear) / h;
            from.x = contact.x + dx * k2, from.y = contact.y + dy * k2;
            pushed = true;
        }
        for (int j = 1; j < n && !accepted; ++j) {
            if (companion && j > 1 && player) player->stuckPush += 3;
            // Directions fan out from straight ahead, alternating sides: for a leader 0, -22.5,
            // +22.5, -45, +45 degrees and so on. The smallest detour that fits wins.
            const float angle = static_cast<float>(j / 2) * spacing * ((j % 2 == 0) ? -1.0f : 1.0f);
            Vector4 turned = part;
            turned.RotateZ(angle);
            Vector4 S = from, T = from.Add(turned);
            if (party && HitTestGroupObjects(this, T)) continue;
            S.z += r + 0.1f;
            T.z += r + 0.1f;
            T.z += climb;
            MapNodeRecord rec;
            Vector4 contact, normal;
            const int hit = gm.HitCheckMovingSphere(S, T, r, this, MapMask(), &rec, &contact, &normal, carried ? 0 : 1);
            if (hit == 0) {
                S = T;
                // Brings the end point back from the raised sphere centre to foot height. On the
                // ground it then reaches h0 lower, so a floor that drops by up to that much is
                // followed downhill.
                T.z -= climb + 0.1f + r;
                if (onGround) {
                    T.z -= h0;
                    Vector4 a = S, b = T;
                    MapNodeRecord floorRec;
                    int q = SnapToFloor(a, b, &floorRec);
                    const bool keepHeight = (condFlags & 0x82) || (GetLayerFlags() & 0x200000);
                    if (q == 0) {
                        T.z = keepHeight ? start.z : start.z + turned.z;
                    } else {
                        // Codes of 5 and above are the plain code with 5 added to mark a carrying
                        // surface; the mark is taken off so that the test for 3 below works for
                        // both.
                        if (q >= 5) q -= 5, st.anyCarrying = true;
                        T = b;
                        if (keepHeight) T.z = start.z;
                        Vector4 c2;
                        MapNodeRecord near;
                        const int m = gm.HitTestMap(T, r, &c2, MapMask(), &near, nullptr);
                        if (m) {
                            if (m == 3) st.anyCarrying = true;
                            // Lifts the feet just above what the sphere touches, so the next step
                            // does not begin in contact.
                            if (!(q == 3 && T.z > c2.z)) T.z = c2.z + 0.035f;
                            st.lastFound = near.found != 0;
                            st.lastRecord = near;
                        }
                        if (party) {
                            uint32_t headMask = ((condFlags & 0x1000) || (GetLayerFlags() & 0x800000)) ? 0x455u : 0x457u;
                            if (sizeClass < 0 || gm.mapNo == 736) headMask &= ~0x400u;
                            Vector4 c3;
                            // A second sphere above the feet checks headroom. On contact the old
                            // height is kept if it was greater than the new one.
                            if (gm.HitTestMap(Vector4(T.x, T.y, T.z + r + 0.1f), r, &c3, headMask, nullptr, nullptr))
                                T.z = start.z > T.z ? start.z : c3.z + 0.035f;
                        }
                    }
                }
                if (modelRoot) {
                    // The body test needs the offset from where the model stands now, since
                    // nothing has been moved yet. A collision only rejects this direction and the
                    // loop tries the next.
                    const Vector4 offset = T.Sub(modelRoot->m_world.CopyTranslation());
                    if (CollideBodies(partIndex == 0 ? 0x20 : 0x60, 1, &offset, 15, 0, 0, 0)) continue;
                }
                accepted = true;
                acceptedAttempt = j;
                target = T;
            } else if (hit == 3) {
                // Slide along the surface.
                T.z -= climb;
                // Without the climb, T - S is the turned part, so dividing by len makes a unit
                // vector. C is then the centre's place beside the contact, held off the surface by
                // the radius and a small gap, and rem is the distance still to spend along the
                // surface.
                Vector4 dir = T.Sub(S).Scale(1.0f / len);
                Vector4 C = S.Add(dir.Scale(Dot3(dir, contact.Sub(S)))).Add(normal.Scale(r + 0.01f));
                const float rem = len - C.Sub(S).Length3();
                if (rem > 0.0f) {
                    const float cs = dir.x * normal.x + dir.y * normal.y;
                    const float sn = dir.x * normal.y - dir.y * normal.x;
                    float alpha = std::acos(std::clamp(cs, -1.0f, 1.0f));
                    Vector4 axis;
                    if (std::fabs(sn) < 0.001f) {
                        axis = Vector4(-dir.y, dir.x, 0.0f);
                    } else {
                        // acos returns only 0 to pi, so the sign of the cross term supplies the
                        // side on which the normal lies.
                        if (sn < 0.0f) alpha = -alpha;
                        Cross3(axis, Vector4(0, 0, 1), normal);
                        axis.RotateZ(alpha);
                    }
                    axis.Normalize3();
                    Vector4 side = dir;
                    side.RotateAboutAxis(axis, kPiMovement * 0.5f);
                    C = C.Add(side.Scale(rem));
                }
                T = C.Add(normal.Scale(climb));
                S = S.Add(normal.Scale(r + 0.01f));
                Vector4 c4, n4;
                // The redirected path gets its own sweep and then a test at its end, because
                // sliding off one surface may lead into another.
                if (gm.HitCheckMovingSphere(S, T, r, this, MapMask(), nullptr, &c4, &n4, carried ? 0 : 1)) continue;
                if (gm.HitTestMap(T, r, &c4, MapMask(), nullptr, nullptr)) continue;
                T = T.Sub(normal.Scale(climb));
                T.z -= (r + 0.01f) * normal.z;
                if (player) {
                    Vector4 axis;
                    Cross3(axis, Vector4(0, 0, 1), normal);
                    // On level ground the up vector and the normal are parallel and the axis has
                    // no length to normalise, so the goal is the upright pose.
                    if (std::fabs(axis.x) < 0.001f && std::fabs(axis.y) < 0.001f && std::fabs(axis.z) < 0.001f) {
                        player->bodyQuatGoal = Quaternion{0, 0, 0, 1};
                    } else {
                        axis.Normalize3();
                        // The quaternion takes half the tilt: a normal with z = 0.866 leans 30
                        // degrees, so w is cos 15, about 0.966.
                        const float ang = -std::acos(std::clamp(normal.z, -1.0f, 1.0f));
                        const float sh = std::sin(ang * 0.5f);
                        player->bodyQuatGoal = Quaternion{axis.x * sh, axis.y * sh, axis.z * sh, std::cos(ang * 0.5f)};
                    }
                }
                st.slideSet = true;
                accepted = true;
                acceptedAttempt = j;
                target = T;
            } else if (rec.found) {
                // Later directions overwrite earlier ones, so the footstep effect uses the last
                // obstacle found.
                blocking = rec;
                blockingFound = true;
            }
        }
        // Getting through by a side direction still counts as blocked, so a body scraping along a
        // wall also reaches the 5 that enables the push-clear above. The count stops at 120.
        if (acceptedAttempt == 1 && !pushed)  // a pushed start keeps the count: the next step tests again
            blockedCount = 0;
        else if (blockedCount < 120)
            ++blockedCount;
        // A glide wedged against something would stop for good: nudge it on.
        if (blockedCount >= 5 && party && sliding && Position().DistanceSq3(prevPos) < 0.0001f) {
            Vector4 dir(slideVel.x, slideVel.y, 0.0f);
            dir.Normalize3();
            SetPosVec(Position().Add(dir.Scale(0.001f)));
        }
        if (accepted) {
            bool refuse = false;
            if (carried) {
                Vector4 c5, n5;
                const Vector4 lift(0, 0, r + 0.01f);
                // The accepted target may have been reached by sliding or from another height, so
                // a carried character is swept once more straight to it and stays put if that
                // fails.
                refuse = gm.HitCheckMovingSphere(start.Add(lift), target.Add(lift), r, this, MapMask(), nullptr, &c5,
                                                 &n5, 0) != 0;
            }
            if (!refuse) SetPosVec(Vector4(target.x, target.y, target.z));
        } else {
            if (companion && player) player->stuckPush += 5;
            if (blockingFound) {
                // For a party member stage 10 writes this bit again from lastFound, so the value
                // set here outlasts the step only for other characters.
                SetCondBits(condFlags, 0x1000000u, true);
                footstep(blocking);
            } else {
                SetCondBits(condFlags, 0x1000000u, false);
            }
        }
        if (companion && player) CompanionStuckCheck(*player, allowStepBack != 0);
    }

    // 10. After both parts.
    if (party) {
        if (st.anyCarrying)
            onGround = 1, platformStand = 1;
        else
            platformStand = sliding && onGround ? 1 : 0;
        if (player && !st.slideSet) player->bodyQuatGoal = Quaternion{0, 0, 0, 1};
        if (st.lastFound) {
            SetCondBits(condFlags, 0x1000000u, true);
            footstep(st.lastRecord);
        } else {
            SetCondBits(condFlags, 0x1000000u, false);
        }
    }

    // 11. Wanted heading.
    if (!turnLocked) {
        const float w2 = walkVec.x * walkVec.x + walkVec.y * walkVec.y;
        // Compares squared lengths: the motion vector decides the heading once it is longer than
        // about 0.707 times the walk speed.
        if (L1(motionVec5) > 0.001f && motionVec5.x * motionVec5.x + motionVec5.y * motionVec5.y > s * s * w2 * 0.5f)
            targetFacing = Heading(motionVec5.x, motionVec5.y);
        else if (s > 0.0001f && L1(walkVec) > 0.001f)
            targetFacing = Heading(walkVec.x, walkVec.y);
    }

    // 12. Inertia.
    velocityVec = walkVec.Scale(Decay(dt, onGround != 0, 0.15f, 0.01f));
    walkVec = Vector4();
    if (stateFlags & 0xE) targetFacing = facing;

    // 13. Turning.
    if (conditionTimers[4] <= 0.0f && !held) {
        float goal = targetFacing;
        float limit;
        if (party && sliding) {
            goal = Heading(V.x, V.y);
            limit = rSpd * turnFactor * dt;
        } else if (fieldFlags & 0x40) {
            limit = 0.2618f;
        } else {
            limit = rSpd * turnFactor * dt;
            // The fuller the meter, the wider the turns: at 75 the limit is 0.525 of normal, at
            // 150 it is 0.05.
            if (leader && (condFlags & 0x100)) limit *= 1.0f - (gm.dashMeter / 150.0f) * 0.95f;
        }
        // Wrapping the difference picks the shorter way round: from 3.0 to -3.0 is a turn of about
        // +0.28, not -6. The clamp needs a limit that is not negative.
        const float d = std::clamp(WrapPi(goal - facing), -limit, limit);
        facing = WrapPi(facing + d);
    }
    return 1;
}
