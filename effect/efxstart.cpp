// Starting an effect instance: a free slot in round-robin order, the lists,
// the placement (base matrix, attachment to the parent, uniform scale), the
// random start values, handle and serial, the trail, and the first update.
#include <algorithm>
#include <cstring>

#include "effect/efxlocal.h"
#include "effect/efxmgr.h"
#include "effect/locus.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {

constexpr float kDegToRadStart = 0.01745329f;

// The draw of one random value 0..32767.
int R() { return plat::Rand(); }

// The rotation part of m with m's translation.
Matrix4 RotationWithTranslation(const Matrix4& m) {
    Matrix4 r;
    MatrixExtractRotation(r, m);
    r.m[3] = r.m[7] = r.m[11] = 0.0f;
    // The translation is written after the extraction, and the fourth column is forced to 0, 0, 0,
    // 1 so that the result is a plain affine matrix.
    r.m[12] = m.m[12], r.m[13] = m.m[13], r.m[14] = m.m[14], r.m[15] = 1.0f;
    return r;
}

// base x (1 + (r mod 10000) x range x 0.0001) per axis, w the base's.
Vector4 ScaledRange(const EfxRange* r) {
    if (!r) return Vector4();
    Vector4 v;
    float* out[3] = {&v.x, &v.y, &v.z};
    // Example: base 10, range 0.5 and a draw of 5000 give 10 x 1.25 = 12.5. A base of 0 stays 0
    // whatever the range.
    for (int k = 0; k < 3; ++k)
        *out[k] = r->base[k] * (1.0f + static_cast<float>(R() % 10000) * r->range[k] * 0.0001f);
    v.w = r->base[3];
    return v;
}

// Start angles of a rotation or revolution range.
Vector4 StartAngles(const EfxRange* r, bool signedAngles) {
    // Signed factors run from -1 to 0.9999, unsigned ones from 0 to 0.9999. With a range of 90
    // degrees and a draw of 5000, signed gives -45 degrees and unsigned gives 45, both returned in
    // radians. A draw is taken for each axis even when its range is 0.
    if (!r) return Vector4();
    Vector4 v;
    float* out[3] = {&v.x, &v.y, &v.z};
    for (int k = 0; k < 3; ++k) {
        const int x = R();
        const float f = signedAngles ? static_cast<float>(x % 20000) * 0.0001f - 1.0f
                                     : static_cast<float>(x % 10000) * 0.0001f;
        *out[k] = f * r->range[k] * kDegToRadStart;
    }
    return v;
}

}  // namespace

// Returns the slot index, or -1 when the definition is unknown or unusable or no slot is free. The
// record is filled in stages, and the closing UpdateInstance call relies on all of them:
// placement, random values, handle and trail must be set before it. That update can already end
// the instance, so a valid index is no promise that it still lives.
int CEfxMgr::StartInstance(int id, const Vector4* position, const Matrix4* linkA, const Matrix4* linkB,
                           const Matrix4* matrix, float delay, const void* params, uint32_t paramBytes,
                           int parentSlot, uint8_t scaledFlag, const float* follow, CCharMgr* owner, int handle,
                           float scale) {
    EfxSemaLock lock(sema);
    const EfxDef* cdef = FindDefinition(id);
    // These checks come before a slot is taken, so a refused start leaves the lists and counters
    // as they were.
    if (!cdef || cdef->Id() < 0 || cdef->layer >= kLayers) return -1;
    EfxDef& def = defs_[cdef - defs_.get()];
    // A parent outside the table is no parent.
    if (parentSlot >= kMaxInstances || parentSlot < -1) parentSlot = -1;
    const int s = AllocInstanceSlot();
    if (s < 0) return -1;
    EfxInstance& n = records_[s];

    // Lists: the tail of its layer and of all instances.
    EfxSlot& e = slots_[s];
    // The instance is appended, so a walk from layerHead_ meets instances in the order they
    // started.
    const int layer = def.layer;
    e.layerPrev = layerTail_[layer];
    e.layerNext = -1;
    if (layerTail_[layer] >= 0) slots_[layerTail_[layer]].layerNext = s;
    else layerHead_[layer] = s;
    layerTail_[layer] = s;
    e.allPrev = allTail_;
    e.allNext = -1;
    if (allTail_ >= 0) slots_[allTail_].allNext = s;
    else allHead_ = s;
    allTail_ = s;

    // Assets not loaded yet: loaded here on the main thread; a worker's
    // start runs without them and asks the main thread for them.
    if ((def.TexName() && def.texSlot == -1) || (def.ModelName() && !def.model)) {
        if (OffMainThread()) {
            // The index of the definition is queued, not the instance, so the request stays valid
            // if this instance ends before the main thread gets to it.
            pendingLoads_.push_back(static_cast<int32_t>(&def - defs_.get()));
            pendingWork_ = true;
        } else {
            LoadMissingAssets(def, 0, false);
        }
    }

    n.placed.Identity();
    // A negative time marks an instance that has not been updated. The first update moves it to 0,
    // and because events fire for old < T <= new, starting at -0.5 lets an event at time 0 fire.
    n.time = -0.5f;
    n.timeSinceEnd = -0.5f;
    n.startDelay = delay;
    n.parentSlot = parentSlot;
    n.linkA = linkA;
    n.linkB = linkB;
    n.follow = follow;
    n.owner = owner;
    n.def = &def;
    n.ownMatrix = 0;
    n.scale = scale;

    if (matrix) {
        n.base = *matrix;
        // An own matrix under a parent turns off attachment, both below and in each later update.
        // The parent then still matters for the child count and for ending.
        if (parentSlot >= 0) n.ownMatrix = 1;
    } else {
        n.base.Identity();
    }
    if (position) n.base.Translate(position->x, position->y, position->z);

    // Attachment at the start.
    bool noScale = false;
    // The modes handled here take the parent's matrix once, at the start. Modes 2, 4 and 6 follow
    // the parent instead: UpdateInstance applies its current matrix in every running step.
    if (parentSlot >= 0 && !n.ownMatrix) {
        const EfxInstance& parent = records_[parentSlot];
        const Matrix4& P = parent.world;
        const bool screen = (def.drawFlags & kEfxDrawScreen) != 0;
        Matrix4 t;
        switch (def.attachMode) {
        case 0:
            if (screen) {
                // Screen drawing in mode 0 drops the base altogether, the position argument
                // included.
                n.base.Identity();
                noScale = true;
            }
            break;
        case 1: {
            const bool modelParent = parent.def && parent.def->kind == kEfxKindModel;
            const Matrix4 p = screen && modelParent ? RotationWithTranslation(P) : P;
            MatrixMultiply(t, p, n.base);
            n.base = t;
            noScale = true;
            break;
        }
        case 2: noScale = true; break;
        case 3: {
            // Only the parent's position is taken, so its rotation and scale do not reach the
            // child, and the uniform scale below still applies.
            const Matrix4 move = MatrixTranslation(P.m[12], P.m[13], P.m[14]);
            Matrix4 out;
            t.MultiplyAffine(out, n.base, move);
            n.base = out;
            break;
        }
        case 5: {
            Matrix4 turn;
            // The parent's turn is reduced to one angle about Z, read from the direction of its Y
            // axis in the XY plane. Its tilt and scale are left out.
            MatrixRotationZ(turn, P.AxisYAngleXY());
            turn.SetTranslation(Vector4(P.m[12], P.m[13], P.m[14]));
            MatrixMultiply(t, turn, n.base);
            n.base = t;
            break;
        }
        default: break;
        }
    }
    // Uniform scale, unless the instance rides on a link or its own matrix places it.
    const bool rides = ((def.behaviourFlags & kEfxRideA) && linkA) || ((def.behaviourFlags & kEfxRideB) && linkB);
    // In modes 1 and 2 the parent's matrix can already carry the scale, and a second factor would
    // apply it twice.
    if (!noScale && !rides && !(parentSlot >= 0 && n.ownMatrix)) {
        Matrix4 t;
        // The scale is the left factor, so it sizes the axes of the base and leaves its
        // translation alone.
        MatrixMultiply(t, MatrixScaling(scale, scale, scale), n.base);
        n.base = t;
    }

    // Copies at most kEfxParamBytes. A shorter block leaves the rest of n.block unchanged.
    if (params) std::memcpy(&n.block, params, std::min(paramBytes, kEfxParamBytes));

    // Random start values, in this order.
    n.randomScale[0] = 1.0f + static_cast<float>(R() % 10000) * def.scaleRange[0] * 0.0001f;
    if (def.behaviourFlags & kEfxUniformScale) {
        n.randomScale[1] = n.randomScale[2] = n.randomScale[0];
    } else {
        n.randomScale[1] = 1.0f + static_cast<float>(R() % 10000) * def.scaleRange[1] * 0.0001f;
        n.randomScale[2] = 1.0f + static_cast<float>(R() % 10000) * def.scaleRange[2] * 0.0001f;
    }
    if (const EfxVectorBlock* v = def.vectors) {
        const EfxRange& p = v->position;
        float* out[3] = {&n.startPosition.x, &n.startPosition.y, &n.startPosition.z};
        // Here the range is an absolute distance to both sides, not a share of the base. Base 10,
        // range 4 and a draw of 15000 give 10 + 0.5 x 4 = 12.
        for (int k = 0; k < 3; ++k)
            *out[k] = p.base[k] + static_cast<float>(R() % 20000 - 10000) * 0.0001f * p.range[k];
        n.startPosition.w = p.base[3];
    } else {
        n.startPosition = Vector4();
    }
    n.position = n.startPosition;
    const bool signedAngles = (def.behaviourFlags & kEfxSignedAngles) != 0;
    n.revolution = StartAngles(def.revolution, signedAngles);
    n.rotation = StartAngles(def.rotation, signedAngles);
    // UpdateInstance reads this element to tell whether an earlier world position exists, so it
    // must be set before the first update.
    n.world.m[12] = kUnplaced;

    if (parentSlot >= 0 && (def.collisionFlags & kEfxShareHandle)) {
        n.handle = records_[parentSlot].handle;
    } else if (handle == -1) {
        // Handles count up to 0x3FFFFFFE and then begin again at 0, so they never turn negative.
        n.handle = nextHandle_++;
        if (nextHandle_ > 0x3FFFFFFE) nextHandle_ = 0;
    } else {
        n.handle = handle;
    }
    // A record with a negative handle counts as free.
    if (n.handle < 0) n.handle = 0;
    n.serial = nextSerial_++;
    if (nextSerial_ > 0x3FFFFFFE) nextSerial_ = 0;

    n.velocity = ScaledRange(def.velocity);
    n.acceleration = ScaledRange(def.acceleration);
    n.velocityLimit = ScaledRange(def.limit);

    // The caller's flag wins. Riding on a link counts as scaled without a look at the link's
    // matrix, and a given matrix counts as scaled unless its three factors are exactly 1.
    // AddLocusSegment uses the result to decide whether trail width takes the matrix scale.
    if (scaledFlag) {
        n.matrixScaled = scaledFlag;
    } else if ((def.behaviourFlags & (kEfxRideA | kEfxRideB)) && (linkA || linkB)) {
        n.matrixScaled = 1;
    } else if (matrix) {
        Matrix4 sc;
        MatrixExtractScaling(sc, *matrix);
        n.matrixScaled = (sc.m[0] == 1.0f && sc.m[5] == 1.0f && sc.m[10] == 1.0f) ? 0 : 1;
    } else {
        n.matrixScaled = 0;
    }

    n.trailSlot = -1;
    if (def.kind == kEfxKindMotionTrail || def.kind == kEfxKindLinkTrail) n.trailSlot = AcquireLocus(def);

    // The first update runs with a zero step, whatever is passed here: it places the instance
    // without moving it. With no view given, the model pose is left for a later step.
    UpdateInstance(s, 1.0f, nullptr, nullptr);
    // The first update may have ended it already (a zero step never removes).
    if (n.handle >= 0 && n.trailSlot >= 0 && trails_[n.trailSlot])
        trails_[n.trailSlot]->Advance(0.0f, (def.drawFlags & kEfxDrawSwapUV) != 0);
    return s;
}

EfxInstance* CEfxMgr::StartInstance(const EfxStart& st) {
    const Matrix4* linkB = st.linkB;
    // A start argument is read as a CObj, and the address of its world matrix becomes link B. That
    // address is kept and read in later steps, so the object must outlive the instance.
    if (!linkB && st.startArgument) linkB = &static_cast<const CObj*>(st.startArgument)->m_world;
    const int s = StartInstance(st.id, st.vector, st.source, linkB, st.matrix, st.delay, st.block,
                                st.block ? st.paramBytes : 0, st.parent, st.option, st.speedLink, st.owner,
                                st.handle, st.speedFactor);
    return s >= 0 ? &records_[s] : nullptr;
}

// Starts with a new handle (-1) and takes over the parent's scale, or 1 without a parent.
int CEfxMgr::StartAt(int id, const Vector4* position, const Matrix4* linkA, const Matrix4* linkB,
                     const Matrix4* matrix, float delay, const void* params, uint32_t paramBytes,
                     const EfxInstance* parent, uint8_t scaledFlag, const float* follow, CCharMgr* owner) {
    const int p = SlotIndexOf(parent);
    return StartInstance(id, position, linkA, linkB, matrix, delay, params, paramBytes, p, scaledFlag, follow,
                         owner, -1, parent ? parent->scale : 1.0f);
}
