// IK solvers and spring chains: end, aim, two-bone, spring and look-at
// joints rewrite the node's local matrix before its world matrix is formed.
#include <cmath>
#include <cstring>

#include "model/animate.h"
#include "model/obj.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kStiffLimit = 0.1121997f;  // pi / 28
constexpr float kLookStep = 0.1256637f;    // pi / 25

IkBlock* IkOfIk(const CObj* n) { return n ? reinterpret_cast<IkBlock*>(n->m_ik) : nullptr; }

// Brings an angle difference into -pi..pi by whole turns: 4.0 becomes 4.0 - 6.283 = -2.283.
// Infinity has to be caught first, since taking 2 pi from it changes nothing and the loop would
// not end.
float Wrap(float d) {
    if (!std::isfinite(d)) return 0.0f;
    while (d > kPi) d -= 2.0f * kPi;
    while (d < -kPi) d += 2.0f * kPi;
    return d;
}

// The lower bound is applied first, so the upper one wins if the two are crossed. fmax and fmin
// pass over a NaN, so a NaN angle comes out as a limit instead of spreading into the matrix.
float ClampPair(const IkBlock& b, int pair, float x) {
    const float lo = b.lower[pair], hi = b.upper[pair];
    return std::fmin(hi, std::fmax(lo, x));
}

Vector4 Tr(const Matrix4& m) { return m.CopyTranslation(); }

Vector4 IntoFrame(const Vector4& v, const Matrix4& inv) {
    Vector4 out;
    TransformNormal(out, v, inv);
    out.w = 0.0f;
    return out;
}

// Puts the captured local back and returns the block to state 0, so the node's next solve captures
// again. The aim and two-bone solvers do this to a child before they take it over.
void Restore(CObj* n) {
    IkBlock* b = IkOfIk(n);
    if (b && b->state != 0) {
        n->m_matrix = b->saved;
        b->state = 0;
    }
}

// The saved local of a node whose block may not be set up yet.
const Matrix4& SavedOrLocal(const CObj* n) {
    const IkBlock* b = IkOfIk(n);
    return (b && b->state != 0) ? b->saved : n->m_matrix;
}

// Yaw and roll that turn child (as placed by childLocal) from the node towards
// target; writes local := RotZ(roll) x RotY(yaw) x saved.
void TurnTowards(CObj* n, const IkBlock& b, const Matrix4& PW, const Matrix4& childLocal, const Vector4& target) {
    Matrix4 S, C, inv;
    // Row-vector order: local times parent gives world. S is the node as captured, without any
    // earlier solver turn, and C is the child placed under it.
    MatrixMultiply(S, b.saved, PW);
    MatrixMultiply(C, childLocal, S);
    MatrixInverseAffine(inv, S);
    Vector4 p = IntoFrame(Tr(C).Sub(Tr(S)), inv), q = IntoFrame(target.Sub(Tr(S)), inv);
    // Yaw is limited by pair 1 and roll by pair 0; a caller that fills the limits must keep to
    // that order.
    const float yaw = ClampPair(b, 1, Wrap(AngleOf(p.x, p.z) - AngleOf(q.x, q.z)));
    Matrix4 ry;
    MatrixRotationY(ry, yaw);
    MatrixMultiply(n->m_matrix, ry, b.saved);
    // The frame is formed again with the yaw in it, because the roll is measured in the node's
    // turned axes. Reusing the first p and q would leave an error whenever the yaw is not zero.
    MatrixMultiply(S, n->m_matrix, PW);
    MatrixMultiply(C, childLocal, S);
    MatrixInverseAffine(inv, S);
    p = IntoFrame(Tr(C).Sub(Tr(S)), inv);
    q = IntoFrame(target.Sub(Tr(S)), inv);
    const float roll = ClampPair(b, 0, Wrap(AngleOf(-p.x, p.y) - AngleOf(-q.x, q.y)));
    Matrix4 rz;
    MatrixRotationZ(rz, roll);
    // The destination is also an operand here, so MatrixMultiply has to accept overlapping
    // arguments.
    MatrixMultiply(n->m_matrix, rz, n->m_matrix);
}

// Starts the chased point b at the node's world position, with no velocity in a and no kept
// angles. SpringStep moves that point later and SolveSpring turns towards it.
void CaptureSpring(CObj* n, IkBlock& b, const Matrix4& PW) {
    Matrix4 F;
    MatrixMultiply(F, n->m_matrix, PW);
    b.b = Tr(F);
    b.a.x = b.a.y = b.a.z = 0.0f;
    b.value[0] = b.value[1] = b.value[2] = 0.0f;
}

// Acts once: the local is saved and its rotation cleared, and later calls return at once until
// Restore puts state back to 0.
void SolveEnd(CObj* n, IkBlock& b) {
    if (b.state != 0) return;
    b.saved = n->m_matrix;
    b.state = 1;
    n->m_matrix.SetRotationIdentity();
}

// The first call only captures and makes the child an end joint with a block of its own; turning
// starts with the second. The target is point a of the parent's block, which is where SolveTwoBone
// also reads its target.
void SolveAim(CObj* n, IkBlock& b, const Matrix4& PW) {
    CObj* c = n->m_child[0];
    if (!c) return;
    if (b.state == 0) {
        b.saved = n->m_matrix;
        b.state = 1;
        if (c->m_flags & NF_IK_END) Restore(c);
        c->m_flags |= NF_IK_END;
        c->EnsureIkBlock();
        return;
    }
    const IkBlock* pb = IkOfIk(n->m_parent);
    if (!pb) return;
    TurnTowards(n, b, PW, c->m_matrix, pb->a);
}

// Needs a child and a grandchild. The first call captures, makes the child an aim joint and
// measures both bones from the local offsets; later calls find where the middle joint belongs and
// turn this node towards it.
void SolveTwoBone(CObj* n, IkBlock& b, const Matrix4& PW) {
    CObj* c = n->m_child[0];
    if (!c || c->m_numchild == 0 || !c->m_child[0]) return;
    if (b.state == 0) {
        b.saved = n->m_matrix;
        b.state = 1;
        if (c->m_flags & NF_IK_AIM) Restore(c);
        c->EnsureIkBlock();
        c->m_flags |= NF_IK_AIM;
        b.value[0] = c->m_matrix.CopyTranslation().Length3();
        b.value[1] = c->m_child[0]->m_matrix.CopyTranslation().Length3();
        // Target used until another one is written into a.
        b.a = Vector4(100, 100, 100, 0);
        return;
    }
    const Vector4 T = b.a;
    const float L1 = b.value[0], L2 = b.value[1];
    Matrix4 S;
    MatrixMultiply(S, b.saved, PW);
    const Vector4 H = Tr(S);
    Vector4 K = T;  // beyond reach: the limb points straight at the target
    if (L1 + L2 > H.Distance3(T)) {
        float pts[4];
        // The middle joint lies L1 from H and L2 from T. Example in the XY plane: H (0,0), T (8,0)
        // and two bones of 5 give the points (4,3) and (4,-3).
        const int found = IntersectCircles2D(H.x, H.y, L1, T.x, T.y, L2, pts);
        auto lift = [&](float x, float y, float& r) {
            // r is what x and y leave over of L1 squared. Rounding can put it slightly to either
            // side of 0, so amounts under 0.01 count as 0 before the root is taken.
            r = L1 * L1 - (x - H.x) * (x - H.x) - (y - H.y) * (y - H.y);
            if (std::fabs(r) < 0.01f) r = 0.0f;
            return Vector4(x, y, H.z + (r >= 0.0f ? std::sqrt(r) : 0.0f), 0);
        };
        // Circles apart or nested: aim at the target; touching: the single point.
        if (found == 1) {
            float r;
            K = lift(pts[0], pts[1], r);
        } else if (found == 2) {
            float r1, r2;
            const Vector4 k1 = lift(pts[0], pts[1], r1), k2 = lift(pts[2], pts[3], r2);
            const Vector4 cw = Tr(c->m_world);
            // Of two usable points the one nearer to the child's present world position wins,
            // which keeps the joint from flipping to the other side between calls. A tie goes to
            // k1.
            K = (r1 < 0.0f || (r2 >= 0.0f && k2.DistanceSq3(cw) < k1.DistanceSq3(cw))) ? k2 : k1;
        }
    }
    // The child's saved local is used because its own aim solver rewrites m_matrix.
    TurnTowards(n, b, PW, SavedOrLocal(c), K);
}

// Turns the node so that its child follows the chased point b, and returns 1 if a collider pushed
// that point. The first call only captures.
int SolveSpring(CObj* n, IkBlock& b, const Matrix4& PW) {
    CObj* c = n->m_child[0];
    if (!c) return 0;
    if (b.state == 0) {
        b.saved = n->m_matrix;
        b.state = 1;
        CaptureSpring(n, b, PW);
        return 0;
    }
    const float lim = (n->m_flags & NF_SPRING_STIFF) ? kStiffLimit : b.step;
    // Half of each kept angle carries over, and the limited new error is added to it below. This
    // is done once per call, not once per collider pass.
    for (float& v : b.value) v *= 0.5f;
    Matrix4 F, R, inv;
    MatrixMultiply(F, n->m_matrix, PW);
    MatrixMultiply(R, b.saved, PW);
    MatrixInverseAffine(inv, R);
    int result = 0, pushes = 0;
    for (;;) {
        Matrix4 C;
        MatrixMultiply(C, c->m_matrix, F);
        Vector4 p = IntoFrame(Tr(C).Sub(Tr(F)), inv), q = IntoFrame(b.b.Sub(Tr(F)), inv);
        const float a1 = AngleOf(-p.x, p.y), a2 = AngleOf(-q.x, q.y);
        // Each direction is rolled back by its own Z angle, so what still separates them is a turn
        // about X, measured by e.
        p.RotateZ(-a1);
        q.RotateZ(-a2);
        const float az = ClampPair(b, 0, std::fmin(lim, std::fmax(-lim, a1 - a2)) + b.value[0]);
        const float e = AngleOf(p.y, p.z) - AngleOf(q.y, q.z);
        const float ax = ClampPair(b, 1, -std::fmin(lim, std::fmax(-lim, e)) + b.value[1]);
        Matrix4 rx, rz;
        MatrixRotationX(rx, ax);
        MatrixRotationZ(rz, az);
        MatrixMultiply(n->m_matrix, rx, rz);
        MatrixMultiply(n->m_matrix, n->m_matrix, b.saved);
        // The range test is also false for NaN, so a bad angle is not kept for the next call.
        if (az > -10000.0f && az < 10000.0f) b.value[0] = az;
        if (ax > -10000.0f && ax < 10000.0f) b.value[1] = ax;
        if (b.colliderCount <= 0) return result;
        MatrixMultiply(F, n->m_matrix, PW);
        MatrixMultiply(C, c->m_matrix, F);
        const Vector4 P = Tr(C);
        bool again = false;
        const int count = b.colliderCount < kIkColliders ? b.colliderCount : kIkColliders;
        for (int i = 0; i < count; ++i) {
            const CObj* k = b.colliders[i];
            const IkBlock* kb = IkOfIk(k);
            // A collider without a block, or one not posed yet, has no valid centre in a and is
            // passed over.
            if (!kb || kb->state == 0) continue;
            if (kb->a.Distance3(P) < 0.5f * k->m_bsphere.w) {
                Vector4 nrm = P.Sub(kb->a);
                nrm.Normalize3();
                const Vector4 motion(kb->value[0], kb->value[1], kb->value[2], 0);
                // Moves the chased point 2 units outwards from the child's position and adds half
                // of the collider's motion; the angles are then solved again.
                b.b = P.Add(nrm.Scale(2.0f)).Add(motion.Scale(0.5f));
                b.b.w = 0.0f;
                result = 1;
                // Only the first four pushes ask for another pass, so the loop ends after five
                // passes at most, even between overlapping colliders.
                if (++pushes < 5) again = true;
            }
        }
        if (!again) return result;
    }
}

void SolveLook(CObj* n, IkBlock& b, const Matrix4& PW, float f) {
    if (b.state == 0) {
        b.saved = n->m_matrix;
        b.state = 1;
        CaptureSpring(n, b, PW);
    }
    // The turn is put on a freshly sampled animation pose, not on the already turned m_matrix, so
    // it does not pile up from call to call.
    Matrix4 local = b.saved;
    if (f < 0.0f) {
        // A negative f selects a transition step: -1 gives step 0, -3 gives step 2. History steps
        // are held to the last stored pose.
        const int s = -static_cast<int>(f) - 1;
        if ((n->m_flags & NF_KEY_ANIM) && n->m_keymat && (n->m_blendsteps & 31))
            n->m_keymat->EvaluateTransition(local, n->m_blendto, static_cast<float>(s), n->m_blendsteps & 31,
                                            n->m_blendpose);
        else if (n->m_posehist)
            local = n->m_posehist[s < kPoseHistory - 1 ? s : kPoseHistory - 1];
    } else if ((n->m_flags & NF_KEY_ANIM) && n->m_keymat) {
        n->m_keymat->Evaluate(local, f);
    } else if (n->m_animat && n->m_numframe > 0) {
        const int i = static_cast<int>(f);
        local = n->m_animat[i < n->m_numframe ? i : n->m_numframe - 1];
    }
    float up = 0.0f, side = 0.0f;
    // State 1 follows the target. State 2 leaves both goals at 0, so the head eases back; other
    // states show the plain animation.
    if (b.state == 1) {
        Matrix4 M, inv, moved;
        MatrixMultiply(M, local, PW);
        const Vector4 target = n->m_iktarget ? *n->m_iktarget : Vector4();
        const float D = Tr(M).Distance3(target);
        // A point D units along the node's own Y axis stands for where it looks now, at the same
        // distance as the target.
        MatrixMultiply(moved, MatrixTranslation(0, D, 0), M);
        Vector4 U = Tr(moved).Sub(Tr(M)), V = target.Sub(Tr(M));
        U.Normalize3();
        V.Normalize3();
        MatrixInverseAffine(inv, M);
        U = IntoFrame(U, inv);
        V = IntoFrame(V, inv);
        up = Wrap(AngleOf(U.z, U.y) - AngleOf(V.z, V.y));
        side = Wrap(AngleOf(-U.x, U.y) - AngleOf(-V.x, V.y));
    } else if (b.state != 2) {
        n->m_matrix = local;
        return;
    }
    // The two speeds live in value[2] and a.y, which CaptureSpring clears. A look-at node's a is
    // therefore not free for other use.
    float& upSpeed = b.value[2];
    float& downSpeed = b.a.y;
    if (up > b.value[1]) {
        downSpeed = 0.0f;
        // The speed grows by 0.15 a call up to about 3, so steps go from 0.15 x 0.1257 = 0.019 to
        // about 0.38 radians. fmin stops the angle at its goal.
        if (upSpeed < 3.0f) upSpeed += 0.15f;
        b.value[1] = std::fmin(b.value[1] + upSpeed * kLookStep, up);
    } else if (up < b.value[1]) {
        upSpeed = 0.0f;
        if (downSpeed < 3.0f) downSpeed += 0.15f;
        b.value[1] = std::fmax(b.value[1] - downSpeed * kLookStep, up);
    } else {
        upSpeed = downSpeed = 0.0f;
    }
    const float ds = side - b.value[0];
    const float stepZ = std::fmin(0.03f, std::fabs(ds));
    b.value[0] += ds >= 0.0f ? stepZ : -stepZ;
    // Only the applied angles are limited; value keeps the unlimited ones. Pair 0 limits the up
    // angle, which is kept in value[1], and pair 1 the side angle, kept in value[0].
    const float ax = ClampPair(b, 0, b.value[1]), az = ClampPair(b, 1, b.value[0]);
    Matrix4 rx, rz;
    MatrixRotationX(rx, ax);
    MatrixRotationZ(rz, az);
    MatrixMultiply(n->m_matrix, local, rx);
    MatrixMultiply(n->m_matrix, n->m_matrix, rz);
}

}  // namespace

void InitIkBlock(IkBlock& b) {
    b = IkBlock{};
    for (int i = 0; i < 3; ++i) {
        b.lower[i] = -0.7853982f;
        b.upper[i] = 0.7853982f;
    }
    b.follow = 0.65f;
    b.push = 0.65f;
    b.damping = 0.9f;
    // Has two uses on springs that are not stiff: the largest angle error taken per solve (15
    // degrees) and the drop per SpringStep.
    b.step = 0.2617994f;
    b.spare = 0.08f;
}

// Returns 2 with two points in out, 1 with the touching point, or -1 when the circles are apart,
// nested or share a centre; out is then untouched.
int IntersectCircles2D(float x1, float y1, float r1, float x2, float y2, float r2, float out[4]) {
    const double e = x2 - x1, g = y2 - y1, d2 = e * e + g * g;
    if (d2 < 1e-15) return -1;
    const double s1 = static_cast<double>(r1) * r1, s2 = static_cast<double>(r2) * r2;
    // Sixteen times the squared area of the triangle with sides r1, r2 and the centre distance. It
    // is negative when no such triangle exists and 0 when the circles touch.
    const double k = 2.0 * d2 * (s1 + s2) - d2 * d2 - (s2 - s1) * (s2 - s1);
    if (k < -1e-15) return -1;
    const double t = 0.5 - (s2 - s1) / (2.0 * d2);
    const double mx = x1 + e * t, my = y1 + g * t;
    if (k < 1e-15) {
        out[0] = static_cast<float>(mx);
        out[1] = static_cast<float>(my);
        return 1;
    }
    const double h = std::sqrt(k) / (2.0 * d2);
    out[0] = static_cast<float>(mx - g * h);
    out[1] = static_cast<float>(my + e * h);
    out[2] = static_cast<float>(mx + g * h);
    out[3] = static_cast<float>(my - e * h);
    return 2;
}

// The block is a plain byte array because the model reader copies chunk bytes straight into it. An
// existing block is kept as it is.
int CObj::EnsureIkBlock() {
    if (!m_ik) {
        m_ik = new uint8_t[kIkBlockBytes];
        InitIkBlock(*reinterpret_cast<IkBlock*>(m_ik));
    }
    return 1;
}

CObj* CObj::GetSpringChainTop() {
    CObj* n = this;
    while (n->m_parent && (n->m_parent->m_flags & NF_SPRING)) n = n->m_parent;
    return n;
}

// Clears motion and angles through the whole subtree, but leaves state and saved alone, so
// captured locals stay valid.
int CObj::ResetIkState() {
    if (IkBlock* b = IkOfIk(this)) {
        b->a = Vector4();
        b->b = Vector4(m_world.m[12], m_world.m[13], m_world.m[14], 0);
        for (float& v : b->value) v = 0.0f;
    }
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->ResetIkState();
    return 1;
}

// Needs the node's animated local in m_matrix and the parent's world matrix in PW. Apart from
// look-at nodes, a node without a block is left alone. The result is 1 only when a spring was
// pushed by a collider.
int CObj::SolveIk(const Matrix4& PW, float f) {
    if (!m_ik && (m_flags & NF_IK_LOOK)) EnsureIkBlock();  // the look-at makes its own block
    IkBlock* b = IkOfIk(this);
    if (!b) return 0;
    int result = 0;
    const bool kids = m_numchild > 0 && m_child[0];
    if (m_flags & NF_IK_END) SolveEnd(this, *b);
    if ((m_flags & NF_IK_AIM) && kids) SolveAim(this, *b, PW);
    if ((m_flags & NF_IK_TWO_BONE) && kids) SolveTwoBone(this, *b, PW);
    if ((m_flags & NF_SPRING) && kids) result = SolveSpring(this, *b, PW);
    if (m_flags & NF_IK_LOOK) SolveLook(this, *b, PW, f);
    // A plain collider keeps its centre in its block so that the spring
    // links can test it: it is active from its first pose on.
    if ((m_flags & NF_SPRING_COLLIDER) && !(m_flags & (NF_SPRING | NF_IK_LOOK))) {
        Matrix4 W;
        MatrixMultiply(W, m_matrix, PW);
        b->a = Tr(W);
        b->value[0] = b->value[1] = b->value[2] = 0.0f;
        b->state = 1;
    }
    return result;
}

// Moves the chased point for the next SolveSpring, using the child's world position, so world
// matrices must be formed first.
void CObj::SpringStep() {
    IkBlock* b = IkOfIk(this);
    if (!b || m_numchild == 0 || !m_child[0]) return;
    const bool stiff = (m_flags & NF_SPRING_STIFF) != 0;
    const Vector4 C = Tr(m_child[0]->m_world);
    const Vector4 gap = C.Sub(b->b);
    if (gap.LengthSq3() > 0.0f) {
        const float follow = stiff ? 0.75f : b->follow, push = stiff ? 0.9f : b->push;
        // With a gap of 10 and the default 0.65, the point moves 6.5 and 0.65 of the remaining
        // 3.5, about 2.3, goes into the velocity.
        b->b = b->b.Add(gap.Scale(follow));
        b->a = b->a.Add(C.Sub(b->b).Scale(push));
    }
    // Velocities shorter than about 1.41 units are not applied, which lets the chain come to rest.
    if (b->a.LengthSq3() > 2.0f) b->b = b->b.Add(b->a);
    if (stiff) {
        b->a = b->a.Scale(0.95f);
        if (!(m_flags & NF_SPRING_NO_GRAVITY)) b->b.z -= 0.025f;
    } else {
        b->a = b->a.Scale(b->damping);
        if (!(m_flags & NF_SPRING_NO_GRAVITY)) b->b.z -= b->step;
    }
}
