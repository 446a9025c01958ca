// One step of an effect instance: its clock, motion, tracks, matrices,
// hits through the game's hooks, model pose, trail, children and events,
// and the ground test; the hit children; the per-frame model poses.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect/efxlocal.h"
#include "effect/efxmgr.h"
#include "effect/locus.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {

constexpr float kDegToRadUpdate = 0.01745329f;
constexpr float kRadToDeg = 57.29578f;

Vector4 Eval(const EfxTrack& t, float time) { return EvaluateTrackValue(t.track, time, false, false); }

// The rotation of angles built as the product of the axis rotations in the
// order Y, X, Z, leaving out angles of magnitude 0.00001 or less. False when
// every angle was left out.
bool AxisRotation(const Vector4& angles, Matrix4& out) {
    // Angles are in radians. When it returns false, out has not been written, so the caller must
    // supply its own matrix.
    Quaternion q(0, 0, 0, 1);
    bool any = false;
    const float a[3] = {angles.y, angles.x, angles.z};
    const Vector4 axes[3] = {Vector4(0, 1, 0), Vector4(1, 0, 0), Vector4(0, 0, 1)};
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(a[k]) <= 0.00001f) continue;
        Vector4 axis = axes[k];
        Quaternion r;
        QuaternionRotationAxis(r, axis, a[k]);
        if (any) QuaternionMultiply(q, q, r);
        else q = r;
        any = true;
    }
    if (any) MatrixRotationQuaternion(out, q);
    return any;
}

// Integer period of a time: floor(t) / T, a negative quotient counting as 0.
int Period(float t, int T) {
    // Example with T = 10: 29.9 gives 2 and 30.0 gives 3, so comparing the periods of the old and
    // new time shows that a multiple of T was passed. T must not be 0; the callers test for that
    // first.
    const int q = static_cast<int>(std::floor(t)) / T;
    return q < 0 ? 0 : q;
}

Matrix4 RotationWithTranslationOf(const Matrix4& m) {
    Matrix4 r;
    MatrixExtractRotation(r, m);
    r.m[12] = m.m[12], r.m[13] = m.m[13], r.m[14] = m.m[14], r.m[15] = 1.0f;
    return r;
}

}  // namespace

// Starts up to count children in slot s's name and returns how many began. Each takes over the
// parent's links, parameters, owner, scale and scaled flag, but asks for a handle of its own. A
// failed start does not stop the loop.
int CEfxMgr::SpawnChildren(EfxInstance& n, int s, int count, int id, const Matrix4* matrix, const float* follow) {
    int started = 0;
    // The count comes from the file: more children than the pool holds
    // cannot start, and a huge count would spin here for minutes.
    count = std::min(count, kMaxInstances);
    for (int k = 0; k < count; ++k) {
        // The parent's record may be removed by what its children do.
        if (records_[s].handle < 0) break;
        // The child is given a copy, so its start does not read from the pool it is writing to.
        const AttackBlock params = n.block;
        if (StartInstance(id, nullptr, n.linkA, n.linkB, matrix, 0.0f, &params, kEfxParamBytes, s, n.matrixScaled,
                          follow, n.owner, -1, n.scale) >= 0)
            ++started;
    }
    return started;
}

// Starts the kind 4 children at a point. Setting hitChildren keeps the running UpdateInstance from
// starting them again in its own kind 4 case; the mark is cleared at the beginning of the next
// update.
int CEfxMgr::SpawnHitChildren(EfxInstance* inst, const Vector4& point) {
    const int s = SlotIndexOf(inst);
    if (s < 0 || !inst->def) return 0;
    EfxSemaLock lock(sema);
    const EfxDef& def = *inst->def;
    const float* follow = inst->attackHitFollow ? inst->attackHitFollow : inst->follow;
    Matrix4 at = inst->world;
    at.m[12] = point.x, at.m[13] = point.y, at.m[14] = point.z;
    // Without the flag the matrix is null, and each child is then placed by its own attach mode. A
    // given matrix would make it an own matrix and switch that off.
    const Matrix4* matrix = (def.behaviourFlags & kEfxHitMatrix) ? &at : nullptr;
    int started = 0;
    for (const EfxChildEntry& c : def.children)
        if (c.kind == 4) started += SpawnChildren(*inst, s, c.arg2, c.arg1, matrix, follow);
    inst->hitChildren = 1;
    return started;
}

// Builds one cross-section of the trail: two points at plus and minus width, turned by the
// direction of travel as seen in the view, then faced to the camera and moved to the world
// position.
void CEfxMgr::AddLocusSegment(LocusTrail& trail, EfxInstance& n, float width, bool swapUV) {
    Vector4 q(width, 0, 0, 0), r(-width, 0, 0, 0);
    Vector4 d = n.worldPosition.Sub(n.previousWorldPosition);
    // An instance that has not moved has no direction, and normalising a zero vector would divide
    // by zero. The section then keeps its unturned position.
    if (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f) {
        d.Normalize3();
        Vector4 turned;
        TransformNormal(turned, d, view_);
        const float a = AngleOf(turned.x, turned.z);
        q.RotateZ(-a);
        r.RotateZ(-a);
    }
    Matrix4 turn = Billboard();
    // The scale is applied before the billboard turn, so it acts on the width and not on world
    // axes.
    if (n.matrixScaled) {
        Matrix4 sc;
        MatrixExtractScaling(sc, n.world);
        MatrixMultiply(turn, sc, Billboard());
    }
    Vector4 a, b;
    TransformNormal(a, q, turn);
    TransformNormal(b, r, turn);
    a = a.Add(n.worldPosition);
    b = b.Add(n.worldPosition);
    trail.AddSegment(a, b, swapUV);
}

// Returns 1 when the record was removed or taken over during the call, so the caller must not go
// on using it, and 0 otherwise, also for a slot that is not in use. Hooks and child starts can
// change the pool, which is why the record is tested again after them. view and projection may be
// null; the model pose is then skipped.
int CEfxMgr::UpdateInstance(int s, float step, const Matrix4* view, const Matrix4* projection) {
    if (s < 0 || s >= kMaxInstances) return 0;
    EfxSemaLock lock(sema);
    EfxInstance& n = records_[s];
    if (n.handle < 0 || !n.def) return 0;
    const EfxDef& def = *n.def;
    const float length = static_cast<float>(def.length);

    // 1. Old values, the follow object's pace.
    const float oldTime = n.time, oldSinceEnd = n.timeSinceEnd;
    // The pointer is read afresh in each step and must stay valid as long as the instance. A value
    // of 0.5 runs clock, motion and trail at half speed; 0 stops them.
    if (n.follow) step *= *n.follow;
    n.hitChildren = 0;

    // 2. Clock.
    bool running = false, first = false;
    if (n.time < 0.0f) {
        // The first step only places the instance: with step 0 nothing moves, but matrices and
        // tracks are worked out for time 0.
        n.time = 0.0f;
        step = 0.0f;
        first = running = true;
    } else if (n.startDelay > 0.0f) {
        // What is left of the step is not carried over. A delay of 0.5 and a step of 1 end the
        // delay now, and time begins to run with the next update.
        n.startDelay -= step;
        if (n.startDelay < 0.0f) n.startDelay = 0.0f;
    } else if (n.endCountdown <= 0.0f && n.timeSinceEnd <= 0.0f) {
        n.time += step;
        running = true;
    } else {
        n.endCountdown -= step;
        n.timeSinceEnd += step;
        if (n.endCountdown < 0.0f) {
            if (n.trailSlot >= 0) {
                n.endCountdown = 0.00001f;  // stays while the trail fades
            } else {
                n.endCountdown = 0.0f;
                // The end clock is held while removal waits, so end events are not passed again
                // and again.
                n.timeSinceEnd = oldSinceEnd;
                // Removal waits while children have counted themselves since this instance's last
                // update, and while it is still stamped as run in this frame.
                if (n.frameStamp != FrameCounter() && n.childCount == 0) {
                    PropagateEnd(def, n);
                    Unlink(s);
                    FreeRecord(s);
                    return 1;
                }
                // With both values at 0 the next update would take the running branch and bring
                // the effect back to life. A tiny countdown keeps it in the ending branch.
                if (n.endCountdown == 0.0f && n.timeSinceEnd == 0.0f) n.endCountdown = 0.00001f;
            }
        }
        PropagateEnd(def, n);
    }
    if (running && length <= n.time) {
        // Time is held at the length, so tracks are not read beyond it, while an event set exactly
        // at the length still fires through T <= newTime.
        n.time = length;
        if (!n.Ending()) EndStart(n, true, true);
    }

    // 3.
    n.childCount = 0;
    bool hitA = false, hitB = false;
    Vector4 posA, posB;
    // A delayed or ending instance skips everything up to step 20 and keeps its last matrices.
    // Trail, children and ground test still run for it.
    if (!running) {
        n.shown = 0;
    } else {
        // 4.
        n.frameStamp = FrameCounter();
        n.previousTime = oldTime;

        // 5. Motion.
        n.velocity = n.velocity.Add(n.acceleration.Scale(step));
        if (def.behaviourFlags & kEfxLimitVelocity) {
            float* v[3] = {&n.velocity.x, &n.velocity.y, &n.velocity.z};
            const float a[3] = {n.acceleration.x, n.acceleration.y, n.acceleration.z};
            const float lim[3] = {n.velocityLimit.x, n.velocityLimit.y, n.velocityLimit.z};
            for (int k = 0; k < 3; ++k) {
                // The sign of the acceleration picks the side of the limit. With acceleration -1
                // and limit -5, a velocity of -5.5 becomes -5. Zero acceleration treats the limit
                // as an upper bound.
                if (a[k] >= 0.0f) *v[k] = std::fmin(*v[k], lim[k]);
                else *v[k] = std::fmax(*v[k], lim[k]);
            }
        }
        if (def.rotation) {
            // The base holds degrees per unit of time. The range was used only for the start
            // angle.
            const float* b = def.rotation->base;
            n.rotation = n.rotation.Add(Vector4(b[0], b[1], b[2]).Scale(step * kDegToRadUpdate));
        }
        if (def.revolution) {
            const float* b = def.revolution->base;
            n.revolution = n.revolution.Add(Vector4(b[0], b[1], b[2]).Scale(step * kDegToRadUpdate));
        }
        n.position = n.position.Add(n.velocity.Scale(step));

        // 6. Tracks of the motion.
        const float t = n.time;
        auto present = [&](EfxTrackIndex i) { return def.tracks[i].Present(); };
        n.rotationTrack = present(kEfxRotation) ? Eval(def.tracks[kEfxRotation], t).Scale(kDegToRadUpdate) : Vector4();
        n.revolutionTrack =
            present(kEfxRevolution) ? Eval(def.tracks[kEfxRevolution], t).Scale(kDegToRadUpdate) : Vector4();
        n.positionOffset = present(kEfxPositionOffset) ? Eval(def.tracks[kEfxPositionOffset], t) : Vector4();
        n.pivot = present(kEfxPivot) ? Eval(def.tracks[kEfxPivot], t) : Vector4();
        n.cameraShift = present(kEfxCameraShift) ? Eval(def.tracks[kEfxCameraShift], t).x : 0.0f;

        // 7. The local matrix.
        const Vector4 at = n.position.Add(n.positionOffset);
        Matrix4 L;
        // Sprites skip the turn in space; their Z angle is added to the screen rotation in step
        // 12. For other kinds AxisRotation fills L as a side effect of this test, and without any
        // angle L is a plain translation.
        if (def.kind == kEfxKindSprite || !AxisRotation(n.rotation.Add(n.rotationTrack), L)) {
            L = MatrixTranslation(at.x, at.y, at.z);
        } else {
            if (present(kEfxPivot)) {
                Vector4 p = n.pivot;
                // A model's size is applied later, in the pose, so the pivot is divided by it
                // here: pivot 2 at size 4 becomes 0.5. n.size still holds the value of the step
                // before, because step 12 sets it later. Sizes near 0 give pivot 0 instead of a
                // division by zero.
                if (def.kind == kEfxKindModel) {
                    p.x = std::fabs(n.size.x) < 0.001f ? 0.0f : p.x / n.size.x;
                    p.y = std::fabs(n.size.y) < 0.001f ? 0.0f : p.y / n.size.y;
                    p.z = std::fabs(n.size.z) < 0.001f ? 0.0f : p.z / n.size.z;
                }
                Matrix4 t1, t2;
                // Moving by -p, turning and moving back by p turns the instance about the pivot
                // instead of its origin.
                MatrixMultiply(t1, MatrixTranslation(-p.x, -p.y, -p.z), L);
                MatrixMultiply(t2, t1, MatrixTranslation(p.x, p.y, p.z));
                L = t2;
            }
            L.Translate(at.x, at.y, at.z);
        }
        Matrix4 rev;
        // This turn comes after the translation, so it swings the whole position around the origin
        // of the base, where the rotation above turned the instance in place.
        if (AxisRotation(n.revolution.Add(n.revolutionTrack), rev)) {
            Matrix4 t1;
            MatrixMultiply(t1, L, rev);
            L = t1;
        }
        // 8.
        MatrixMultiply(n.placed, L, n.base);

        // 9. The world matrix.
        Matrix4 W;
        // Link A wins when both flags and links are set, and a link comes before any parent. The
        // link matrices are read in each running step and must stay valid.
        if ((def.behaviourFlags & kEfxRideA) && n.linkA) {
            MatrixMultiply(W, n.placed, *n.linkA);
        } else if ((def.behaviourFlags & kEfxRideB) && n.linkB) {
            MatrixMultiply(W, n.placed, *n.linkB);
        } else if (n.parentSlot < 0 || n.ownMatrix) {
            W = n.placed;
        } else {
            const bool gone = n.parentSlot == kEfxParentEnded;
            const EfxInstance* parent = gone ? nullptr : &records_[n.parentSlot];
            // The parent's matrix is copied while it lives. Once it has ended, the last copy stays
            // in use, so the child does not jump and no reused record is read.
            if (parent) n.parentMatrix = parent->world;
            const Matrix4& P = n.parentMatrix;
            switch (def.attachMode) {
            case 2:
                if ((def.drawFlags & kEfxDrawScreen) && parent && parent->def && parent->def->kind == kEfxKindModel)
                    MatrixMultiply(W, n.placed, RotationWithTranslationOf(P));
                else
                    MatrixMultiply(W, n.placed, P);
                break;
            // Follows the parent's position only, not its rotation or scale.
            case 4: MatrixMultiply(W, n.placed, MatrixTranslation(P.m[12], P.m[13], P.m[14])); break;
            case 6: {
                Matrix4 turn;
                MatrixRotationZ(turn, P.AxisYAngleXY());
                turn.SetTranslation(Vector4(P.m[12], P.m[13], P.m[14]));
                MatrixMultiply(W, n.placed, turn);
                break;
            }
            // The remaining modes were settled in StartInstance, so the placed matrix is already
            // complete.
            default: W = n.placed; break;
            }
        }
        // 10. Gravity.
        if (def.gravity > 0.0f) {
            // The drop is worked out from the time and not summed up, so it does not depend on the
            // step size. Gravity 2 at time 10 gives 2 x 100 x 0.005 = 1. It is taken from the
            // finished matrix, so it acts along a world axis; an axis number above 2 counts as Z.
            const float g = def.gravity * t * t * 0.005f;
            W.m[12 + (def.gravityAxis < 3 ? def.gravityAxis : 2)] -= g;
        }
        // 11. The parent.
        if (n.parentSlot >= 0 && n.parentSlot != kEfxParentEnded) {
            EfxInstance& p = records_[n.parentSlot];
            // The child counts itself even in the step in which it lets go of the parent, which
            // holds back the parent's removal until the parent has been updated once more.
            ++p.childCount;
            if (p.Ending() || !p.def || p.handle < 0 || p.time >= static_cast<float>(p.def->length)) {
                n.parentSlot = kEfxParentEnded;
                if ((def.behaviourFlags & kEfxEndWithParent) && !n.Ending()) EndStart(n, false, true);
            }
        }
        // 12. Property tracks.
        auto keyed = [&](EfxTrackIndex i) { return def.tracks[i].HasKeys(); };
        // Properties without keys fall back to neutral values: size 1, white, the full texture
        // rectangle. The random factors from the start apply in both cases.
        n.size = keyed(kEfxSize) ? Eval(def.tracks[kEfxSize], t) : Vector4(1, 1, 1, 1);
        n.size.x *= n.randomScale[0], n.size.y *= n.randomScale[1], n.size.z *= n.randomScale[2];
        n.screenRotation = keyed(kEfxScreenRotation) ? Eval(def.tracks[kEfxScreenRotation], t) : Vector4();
        // n.rotation is in radians while the screen rotation is in degrees.
        if (def.kind == kEfxKindSprite) n.screenRotation.x += n.rotation.z * kRadToDeg;
        if (keyed(kEfxColour)) {
            const Vector4 c = Eval(def.tracks[kEfxColour], t);
            // Negative track values are cut to 0. Values above 1 are kept.
            n.colour = Vector4(std::fmax(c.x, 0.0f), std::fmax(c.y, 0.0f), std::fmax(c.z, 0.0f), std::fmax(c.w, 0.0f));
        } else {
            n.colour = Vector4(1, 1, 1, 1);
        }
        if (keyed(kEfxColour2)) {
            const Vector4 c = Eval(def.tracks[kEfxColour2], t);
            n.colour2 = Vector4(std::fmax(c.x, 0.0f), std::fmax(c.y, 0.0f), std::fmax(c.z, 0.0f), std::fmax(c.w, 0.0f));
        } else {
            n.colour2 = Vector4();
        }
        n.texRect = keyed(kEfxTexRect) ? Eval(def.tracks[kEfxTexRect], t) : Vector4(0, 0, 1, 1);
        if (def.texSlot >= 0) {
            const int w = sink_->TextureWidth(def.texSlot), h = sink_->TextureHeight(def.texSlot);
            // Draws the rectangle in by half a texel on each side so that filtering does not pick
            // up neighbouring texels. For a width of 256 this is about 0.00195, and 0..1 becomes
            // 0.00195..0.99805.
            const float hu = 0.5f / (w > 1 ? static_cast<float>(w) : 1.0f);
            const float hv = 0.5f / (h > 1 ? static_cast<float>(h) : 1.0f);
            n.texRect.x += hu, n.texRect.y += hv, n.texRect.z -= hu, n.texRect.w -= hv;
        }
        n.scroll = keyed(kEfxScroll) ? Eval(def.tracks[kEfxScroll], t) : Vector4();
        n.glow = present(kEfxGlow) ? std::fmax(Eval(def.tracks[kEfxGlow], t).x, 0.0f) : 0.0f;
        if (keyed(kEfxAlphaRef)) {
            const int v = static_cast<int>(Eval(def.tracks[kEfxAlphaRef], t).x);
            // Held to 0..255. Without keys the value is -1, which stays distinct from a real
            // reference of 0.
            n.alphaRef = v < 1 ? 0 : (v > 254 ? 255 : v);
        } else {
            n.alphaRef = -1;
        }
        if (def.Collides()) {
            const Vector4 c = EvaluateTrackValue(def.collisionTrack, t, false, false);
            n.collision[0] = c.x, n.collision[1] = c.y, n.collision[2] = c.z;
        } else {
            n.collision[0] = n.collision[1] = n.collision[2] = 0.0f;
        }
        // 13. Area passes.
        if (!(def.drawFlags & kEfxDrawScreen)) {
            // These hooks run while n.world still holds the previous step. W is already worked
            // out, so a change they make to the motion shows from the next step on.
            if (def.behaviourFlags & kEfxAreaA) CallHook(kEfxHookHoming, &n);
            if (def.behaviourFlags & kEfxAreaB) CallHook(kEfxHookPlanarHoming, &n);
        }
        // 14. The world matrix and positions.
        const bool placedBefore = n.world.m[12] >= -100000.0f;
        n.world = W;
        const Vector4 now(W.m[12], W.m[13], W.m[14], 0.0f);
        n.previousWorldPosition = placedBefore ? n.worldPosition : now;
        n.worldPosition = now;
        // 15. Hits (not in the first step).
        if (def.Collides() && !first) {
            const EfxSphere sphere{n.worldPosition, n.collision[0]};
            if ((def.collisionFlags & kEfxCollideActors) && Hook(kEfxHookAttackHit)) {
                // Preset to the centre, so a hook that reports a hit without writing a point gives
                // the instance's own position. The sphere lives on the stack and is valid only
                // during the call.
                posA = n.worldPosition;
                hitA = CallHook(kEfxHookAttackHit, &n, reinterpret_cast<intptr_t>(&sphere),
                                reinterpret_cast<intptr_t>(&posA)) != 0;
            }
            // The handle is tested again because the attack hook may have removed the record.
            if ((def.collisionFlags & kEfxCollideMap) && Hook(kEfxHookMapHit) && records_[s].handle >= 0) {
                posB = n.worldPosition;
                hitB = CallHook(kEfxHookMapHit, &n, reinterpret_cast<intptr_t>(&sphere),
                                reinterpret_cast<intptr_t>(&posB)) != 0;
            }
        }
        // What a hook did may have removed the record.
        if (records_[s].handle < 0 || records_[s].def != &def) return 1;
        // 16.
        if ((((def.behaviourFlags & kEfxEndOnAttackHit) && hitA) || ((def.behaviourFlags & kEfxEndOnMapHit) && hitB)) &&
            !n.Ending())
            EndStart(n, false, true);
        // 17. Model pose.
        if (def.kind == kEfxKindModel && n.nodeModel && view) {
            Matrix4 S = n.world;
            if (present(kEfxPivot)) {
                Matrix4 t1, t2, t3;
                // Scales about the pivot: move it to the origin, scale, move back, and only then
                // apply the world matrix.
                MatrixMultiply(t1, MatrixTranslation(-n.pivot.x, -n.pivot.y, -n.pivot.z),
                               MatrixScaling(n.size.x, n.size.y, n.size.z));
                MatrixMultiply(t2, t1, MatrixTranslation(n.pivot.x, n.pivot.y, n.pivot.z));
                MatrixMultiply(t3, t2, n.world);
                S = t3;
            } else {
                S.ScaleRows(n.size.x, n.size.y, n.size.z);
            }
            // For models the X value of the screen rotation serves as an offset in animation time,
            // held at 0 or above.
            const float animTime = std::fmax(n.screenRotation.x + t, 0.0f);
            Matrix4 M = S;
            const Matrix4* v = view;
            const Matrix4* pr = projection;
            if (def.drawFlags & kEfxDrawFaceCamera) {
                MatrixMultiply(M, S, (def.drawFlags & kEfxDrawUpright) ? UprightBillboard() : GroundBillboard());
                // The facing matrix also turns the translation, so the position has to be put back
                // afterwards.
                if (def.drawFlags & kEfxDrawKeepPosition) M.SetTranslation(n.worldPosition);
            }
            if (def.drawFlags & kEfxDrawScreen) {
                // Replaces the matrix built above: only the world rotation is kept, and an
                // identity view takes the camera out.
                MatrixExtractRotation(M, n.world);
                v = pr = &identity_;
            }
            n.nodeModel->Animate(&M, v, nullptr, animTime);
            (void)pr;
        }
        // 18. Trail feeding, once per whole frame.
        if (n.trailSlot >= 0 && trails_[n.trailSlot] && t >= 1.0f && std::floor(oldTime) < std::floor(t)) {
            LocusTrail& trail = *trails_[n.trailSlot];
            const bool swap = (def.drawFlags & kEfxDrawSwapUV) != 0;
            const bool bothLinks = n.linkA && n.linkB;
            if (def.kind == kEfxKindMotionTrail) {
                AddLocusSegment(trail, n, n.scale * n.size.x, swap);
            } else if (!bothLinks && !n.linkA && !n.linkB) {
                AddLocusSegment(trail, n, n.scale * (n.size.x + n.size.y), swap);
            } else {
                // A missing link is replaced by the instance's own position, so one link is enough
                // to span a trail.
                const Vector4 A = n.linkA ? n.linkA->CopyTranslation() : n.worldPosition;
                const Vector4 B = n.linkB ? n.linkB->CopyTranslation() : n.worldPosition;
                if (keyed(kEfxSize)) {
                    const Vector4 d = B.Sub(A);
                    // Size tells how far each end reaches along the line: Y from A towards B, X
                    // from B towards A. With scale 1, both at 1 cover the whole line like the
                    // unkeyed case, and both at 0.75 leave the middle half.
                    const Vector4 a2 = A.Add(d.Scale(n.size.y * n.scale));
                    const Vector4 b2 = B.Sub(d.Scale(n.size.x * n.scale));
                    trail.AddSegment(b2, a2, swap);
                } else {
                    trail.AddSegment(A, B, swap);
                }
            }
        }
        // 19.
        n.shown = 1;
    }

    // 20. Trail ageing.
    if (n.trailSlot >= 0) {
        LocusTrail* trail = trails_[n.trailSlot];
        n.shown = 1;
        if (!trail) {
            n.trailSlot = -1;
        } else {
            // The clock step keeps the countdown above 0 while a trail exists, so this stays set
            // until the trail has faded. When Advance then returns false, the trail is destroyed,
            // and without a trail slot the countdown can run out and the record be removed.
            if (n.endCountdown != 0.0f) trail->finished = 1;
            if (!trail->Advance(step, (def.drawFlags & kEfxDrawSwapUV) != 0)) {
                LocusTrail::Destroy(trails_[n.trailSlot]);
                n.trailSlot = -1;
                n.shown = 0;
            }
        }
    }

    // 21. Children and events.
    const float newTime = n.time, newSinceEnd = n.timeSinceEnd;
    // Hit children: with behaviour flag 0x200 at a copy of the world matrix
    // moved to the hit; the hit's follow object when the game set one.
    auto spawnAtHit = [&](const EfxChildEntry& e, const Vector4& at, const float* hitFollow) {
        Matrix4 m = n.world;
        m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z;
        SpawnChildren(n, s, e.arg2, e.arg1, (def.behaviourFlags & kEfxHitMatrix) ? &m : nullptr,
                      hitFollow ? hitFollow : n.follow);
    };
    // One-time entries fire for old < T <= new, so a large step skips none and no time fires
    // twice. T and the times are in the same units as the clock.
    for (int c = 0; c < 4; ++c) {
        const EfxChildEntry& e = def.children[c];
        const float T = static_cast<float>(e.time);
        switch (e.kind) {
        case 1:
            if (running && oldTime < T && T <= newTime) SpawnChildren(n, s, e.arg2, e.arg1, nullptr, n.follow);
            break;
        // Measured on the clock since the end. Until the ending moves it, old and new are equal
        // and nothing fires.
        case 2:
            if (oldSinceEnd < T && T <= newSinceEnd) SpawnChildren(n, s, e.arg2, e.arg1, nullptr, n.follow);
            break;
        case 3:
            // With a time of 10, fires when 10, 20, 30 and so on are passed. A step across several
            // multiples still starts one batch.
            if (running && e.time > 0 && Period(oldTime, e.time) < Period(newTime, e.time))
                SpawnChildren(n, s, e.arg2, e.arg1, nullptr, n.follow);
            break;
        case 4:
            // Skipped when the attack hook has already started these children through
            // SpawnHitChildren.
            if (hitA && !n.hitChildren) spawnAtHit(e, posA, n.attackHitFollow);
            break;
        case 5:
            if (hitB) spawnAtHit(e, posB, n.mapHitFollow);
            break;
        case 6:
            if (running && oldTime < T && T <= newTime) CallHook(kEfxHookSoundKey, &n, 0, e.arg1, e.arg2);
            break;
        case 7:
            if (oldSinceEnd < T && T <= newSinceEnd) CallHook(kEfxHookSoundKey2, &n, 0, e.arg1, e.arg2);
            break;
        case 8:
            if (running) CallHook(kEfxHookEvent, &n, e.time, e.arg1, e.arg2);
            break;
        case 9:
            if (running) CallHook(kEfxHookEvent2, &n, e.time, e.arg1, e.arg2);
            break;
        case 10:
            if (running && e.time > 0) {
                const int now = Period(newTime, e.time);
                // One child per period, and arg2 is the last period that counts: time 10 and arg2
                // 3 start children at 10, 20 and 30, and none at 40.
                if (Period(oldTime, e.time) < now && e.arg2 >= now) SpawnChildren(n, s, 1, e.arg1, nullptr, n.follow);
            }
            break;
        case 11:
            if (running && e.time >= 1) {
                const int before = oldTime < 0.0f ? 0 : Period(oldTime, e.time);
                // arg2 is a chance in percent, rolled once when a period is passed: 25 lets draws
                // below 2500 of 10000 through.
                if (before < Period(newTime, e.time) && plat::Rand() % 10000 < e.arg2 * 100)
                    SpawnChildren(n, s, 1, e.arg1, nullptr, n.follow);
            }
            break;
        case 12:
            // Starts a single child at a random time between e.time and arg2. randomTime is 0
            // before the draw, 1 to 10000 after it, and -1 once the child was started.
            if (running && n.randomTime[c] != -1) {
                int now = static_cast<int>(std::floor(newTime));
                if (now < 0) now = 0;
                // The upper bound forces the start, even if no draw was made or its time was not
                // reached.
                if (now >= e.arg2) {
                    n.randomTime[c] = -1;
                    SpawnChildren(n, s, 1, e.arg1, nullptr, n.follow);
                } else if (n.randomTime[c] == 0) {
                    n.randomTime[c] = plat::Rand() % 10000 + 1;
                } else if (static_cast<int64_t>(now) >= e.time + static_cast<int64_t>(n.randomTime[c]) *
                                                                    (static_cast<int64_t>(e.arg2) - e.time) / 10000) {
                    // Marked before the start, because the record may belong to another instance
                    // once SpawnChildren returns.
                    n.randomTime[c] = -1;
                    SpawnChildren(n, s, 1, e.arg1, nullptr, n.follow);
                }
            }
            break;
        default: break;
        }
        // Tested after each entry, since a child or hook may have removed this instance; the
        // remaining entries must not run on a record that is now free or reused.
        if (records_[s].handle < 0 || records_[s].def != &def) return 1;
    }

    // 22. Ground.
    if (n.groundByte == 255) {
        if (Hook(kEfxHookWaterUndecided)) CallHook(kEfxHookWaterUndecided, &n);
        else n.groundByte = 0;
    } else {
        CallHook(kEfxHookWater, &n, 1);
    }
    return 0;
}

// Gives a model node to each listed instance that has none yet but whose definition has a loaded
// model, and poses it at once so it can be drawn before its next update. Instances that already
// have a node are skipped; step 17 of UpdateInstance poses those.
int CEfxMgr::AnimateInstanceModels(const Matrix4* view, const Matrix4* projection) {
    EfxSemaLock lock(sema);
    for (int l = 0; l < kLayers; ++l)
        for (int i = layerHead_[l]; i >= 0; i = slots_[i].layerNext) {
            EfxInstance& n = records_[i];
            if (n.nodeModel || !n.def || !n.def->model) continue;
            const EfxDef& def = *n.def;
            const char* name = def.ModelName();
            CObj* node = cache_.Acquire(name);
            // A node is taken from the cache first. If there is none, the model is added and asked
            // for again, and if that fails too, a separate copy is made.
            if (!node && cache_.Add(def.model, name)) node = cache_.Acquire(name);
            if (node) node->ClearFlags2Recursive(1);
            else node = MakeEfxModelCopy(def.model);
            // A null result is stored as well, so the next call tries again.
            n.nodeModel = node;
            // Camera-facing models need the billboard matrices that UpdateInstance applies, so
            // their pose is left to it.
            if (!node || (def.drawFlags & kEfxDrawFaceCamera) || !n.shown) continue;
            const float t = std::fmax(n.screenRotation.x + n.time, 0.0f);
            if (def.drawFlags & kEfxDrawScreen) {
                Matrix4 M;
                MatrixExtractRotation(M, n.world);
                node->Animate(&M, &identity_, nullptr, t);
            } else {
                Matrix4 t1, M;
                MatrixMultiply(t1, MatrixTranslation(-n.pivot.x, -n.pivot.y, -n.pivot.z), n.world);
                MatrixMultiply(M, t1, MatrixTranslation(n.pivot.x, n.pivot.y, n.pivot.z));
                node->Animate(&M, view, nullptr, t);
            }
            (void)projection;
        }
    return 1;
}
