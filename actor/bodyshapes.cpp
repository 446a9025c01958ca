// Geometry of the body volumes: boxes (world-axis, except in the attack
// tests and the ray test, which turn into the node's heading), spheres and
// upright cylinders. Every test reads node data only; the pair tests take
// the volumes' places from the caller.
#include "actor/bodyshapes.h"

#include <algorithm>
#include <cmath>

#include "actor/arrangebase.h"
#include "actor/charatari.h"
#include "model/obj.h"

namespace {

// Ratio given to an axis that cannot be divided by, large enough that the comparison with the
// other axis normally goes the other way.
constexpr float kNoSeparation = 999999.0f;

// One body placed and scaled for a pair test, built by MakeShape. The place comes from the caller,
// so a body can be tried somewhere other than where its node stands. For boxes radius stays 0.
struct Shape {
    int kind;          // 0 box, 1 sphere, 2 cylinder
    Vector4 t;         // node translation
    Vector4 lo, hi;    // world box (box: scaled corners; curved: bounding box)
    float radius;      // curved bodies
};

Vector4 NodeT(const CObj* n) { return Vector4(n->m_world.m[12], n->m_world.m[13], n->m_world.m[14]); }
// Bits 0x400 and 0x800 become 1 and 2; a node with neither, such as one with only 0x200, reads as
// a box. The contact table is laid out by these values.
int ShapeOf(const CObj* n) { return static_cast<int>((n->m_flags >> 10) & 3); }
float SphereRadius(const CObj* n) { return n->m_bsphere.w * 0.578f; }
float CylinderRadius(const CObj* n) {
    const Vector4& m = n->m_bbox.min;
    const Vector4& M = n->m_bbox.max;
    // A non-zero max.w means the radius is worked out from the box's planar diagonal: a 2 by 2 box
    // gives 2.828 * 0.3536, about 1. With max.w at zero, min.w holds the radius itself.
    if (M.w != 0.0f) return std::sqrt((M.x - m.x) * (M.x - m.x) + (M.y - m.y) * (M.y - m.y)) * 0.3536f;
    return m.w;
}

// Scaling works about the node's origin, not the box centre, so a box lying off its origin also
// shifts with s. The node's heading is not applied.
Shape MakeShape(const CObj* n, float s, const Vector4& at) {
    Shape sh{};
    sh.kind = ShapeOf(n);
    sh.t = Vector4(at.x, at.y, at.z);
    const Vector4& m = n->m_bbox.min;
    const Vector4& M = n->m_bbox.max;
    if (sh.kind == 1) {
        sh.radius = SphereRadius(n) * s;
        sh.lo = Vector4(sh.t.x - sh.radius, sh.t.y - sh.radius, sh.t.z - sh.radius);
        sh.hi = Vector4(sh.t.x + sh.radius, sh.t.y + sh.radius, sh.t.z + sh.radius);
    } else {
        sh.lo = Vector4(sh.t.x + s * m.x, sh.t.y + s * m.y, sh.t.z + s * m.z);
        sh.hi = Vector4(sh.t.x + s * M.x, sh.t.y + s * M.y, sh.t.z + s * M.z);
        // A cylinder keeps the scaled box's height span but swaps its x and y limits for axis plus
        // or minus radius, so the quick overlap test fits the curved body.
        if (sh.kind == 2) {
            sh.radius = CylinderRadius(n) * s;
            // The curved body's box: around its axis, over its span.
            sh.lo.x = sh.t.x - sh.radius;
            sh.lo.y = sh.t.y - sh.radius;
            sh.hi.x = sh.t.x + sh.radius;
            sh.hi.y = sh.t.y + sh.radius;
        }
    }
    return sh;
}

// Strict on every side: boxes that share only a face, such as 0 to 1 and 1 to 2, do not overlap.
bool OverlapStrict(const Vector4& alo, const Vector4& ahi, const Vector4& blo, const Vector4& bhi) {
    return bhi.x > alo.x && blo.x < ahi.x && bhi.y > alo.y && blo.y < ahi.y && bhi.z > alo.z && blo.z < ahi.z;
}

// Separation is horizontal only, with b the exact opposite of a. Either pointer may be null when
// the caller wants just one side.
void WriteSeparation(Vector4* a, Vector4* b, float x, float y) {
    if (a) *a = Vector4(x, y, 0.0f);
    if (b) *b = Vector4(-x, -y, 0.0f);
}

// ---------------------------------------------------------------------------
// Pair tests

int BoxBox(int mode, CObj* self, CObj* other, Vector4* a, Vector4* b, float ss, float os, const Vector4& sa,
           const Vector4& oa) {
    // Pushes along the line between the centres by the smaller of the two axis ratios, enough to
    // clear one axis. A spanning 0 to 2 in x and y against B at 1 to 3 and 0.5 to 2.5 gives kx 1
    // and ky 3, so a is (-1, -0.5) and A ends at x -1 to 1, just touching B.
    const Shape A = MakeShape(self, ss, sa), B = MakeShape(other, os, oa);
    if (!OverlapStrict(A.lo, A.hi, B.lo, B.hi)) return 0;
    if (mode != 0) return 1;
    const float dx = (A.lo.x + A.hi.x) * 0.5f - (B.lo.x + B.hi.x) * 0.5f;
    const float dy = (A.lo.y + A.hi.y) * 0.5f - (B.lo.y + B.hi.y) * 0.5f;
    const float ex = dx < 0.0f ? B.lo.x - A.hi.x : B.hi.x - A.lo.x;
    const float ey = dy < 0.0f ? B.lo.y - A.hi.y : B.hi.y - A.lo.y;
    // An axis on which the centres almost agree would divide by about zero, so it is kept from
    // being chosen as long as the other axis has a usable ratio.
    const float kx = std::fabs(dx) < 0.001f ? kNoSeparation : std::fabs(ex / dx);
    const float ky = std::fabs(dy) < 0.001f ? kNoSeparation : std::fabs(ey / dy);
    const float k = std::min(kx, ky);
    WriteSeparation(a, b, k * dx, k * dy);
    return 1;
}

// Box A against the curved body C (sphere or cylinder).
int BoxCurved(int mode, const Shape& A, const Shape& C, Vector4* a, Vector4* b) {
    if (!OverlapStrict(A.lo, A.hi, C.lo, C.hi)) return 0;
    const float rho = C.radius;
    const Vector4 c = C.t;
    const float minx = A.lo.x, maxx = A.hi.x, miny = A.lo.y, maxy = A.hi.y;
    const float r7 = rho * 0.7071f;
    // When the box misses the narrowed band on both axes, only its nearest corner can touch the
    // circle. With rho 1 and that corner 0.8 away on each axis, 1.28 exceeds 1: no contact,
    // although the bounding boxes overlap.
    const bool inBandX = minx <= c.x + r7 && c.x - r7 <= maxx;
    const bool inBandY = miny <= c.y + r7 && c.y - r7 <= maxy;
    // These pick the corner nearest to a point outside the span on that axis. For a point inside
    // it they would give the upper limit, so they are called only after the point is known to lie
    // outside.
    auto cornerX = [&](float x) { return x < minx ? minx : maxx; };
    auto cornerY = [&](float y) { return y < miny ? miny : maxy; };
    if (!inBandX && !inBandY) {
        const float kx = cornerX(c.x) - c.x, ky = cornerY(c.y) - c.y;
        if (kx * kx + ky * ky > rho * rho) return 0;
    }
    if (mode != 0) return 1;

    const float hx = (maxx - minx) * 0.5f, hy = (maxy - miny) * 0.5f;
    const float cax = minx + hx, cay = miny + hy;
    // Centre level with one of the box's sides: push off that side. Otherwise a corner is the
    // nearest part and the else branch handles it.
    const bool sideCase = (minx <= c.x && c.x <= maxx) || (miny <= c.y && c.y <= maxy);
    float ax = 0.0f, ay = 0.0f;
    if (sideCase) {
        const float dx = cax - c.x, dy = cay - c.y;
        // Centre distances are measured in half-widths, so a long thin box is pushed off the side
        // the curved body is really at. A box with no width must not divide by zero.
        const float tx = hx > 0.0f ? std::fabs(dx / hx) : kNoSeparation;
        const float ty = hy > 0.0f ? std::fabs(dy / hy) : kNoSeparation;
        bool fixed = false;
        if (ty < tx) {
            // S is the centre distance at which the bodies just touch in x. Stretching the centre
            // line to it leaves (k - 1) times the line as the push: hx 2, rho 1, dx 2.5 and dy 0.5
            // give k 1.2 and a push of (0.5, 0.1).
            const float S = hx + rho;
            if (std::fabs(dx) < 0.001f) {
                ax = dx > 0.0f ? S : -S;
                fixed = true;
            } else {
                const float k = std::fabs(S / dx);
                ax = (k - 1.0f) * dx;
                ay = (k - 1.0f) * dy;
            }
        } else {
            const float S = hy + rho;
            // Equal centres end up here, since tx and ty are both 0, and the box is then pushed by
            // the full S towards negative y.
            if (std::fabs(dy) < 0.001f) {
                ay = dy > 0.0f ? S : -S;
                fixed = true;
            } else {
                const float k = std::fabs(S / dy);
                ax = (k - 1.0f) * dx;
                ay = (k - 1.0f) * dy;
            }
        }
        if (!fixed) {
            const float Dx = c.x + ax, Dy = c.y + ay;
            if ((Dx < minx || Dx > maxx) && (Dy < miny || Dy > maxy)) {
                const float Kx = cornerX(Dx), Ky = cornerY(Dy);
                const float vx = Dx - Kx, vy = Dy - Ky;
                const float len = std::sqrt(vx * vx + vy * vy);
                if (len > 0.0f) {
                    ax += Kx + rho * vx / len - Dx;
                    ay += Ky + rho * vy / len - Dy;
                }
            }
        }
    } else {
        const float vx = cornerX(c.x) - c.x, vy = cornerY(c.y) - c.y;
        const float len = std::sqrt(vx * vx + vy * vy);
        // With the centre on the corner there is no direction between them, so the push goes
        // towards the box centre with length rho.
        if (len < 0.001f) {
            const float ux = cax - c.x, uy = cay - c.y;
            const float ul = std::sqrt(ux * ux + uy * uy);
            if (ul > 0.0f) {
                ax = rho * ux / ul;
                ay = rho * uy / ul;
            }
        } else {
            // Lengthens the centre-to-corner vector to rho: (0.3, 0.4) with rho 1 gives a push of
            // (0.3, 0.4), which puts the corner at (0.6, 0.8), exactly on the circle.
            ax = (rho / len - 1.0f) * vx;
            ay = (rho / len - 1.0f) * vy;
        }
    }
    WriteSeparation(a, b, ax, ay);
    return 1;
}

int BoxSphere(int mode, CObj* self, CObj* other, Vector4* a, Vector4* b, float ss, float os, const Vector4& sa,
              const Vector4& oa) {
    // Sphere and cylinder share BoxCurved because MakeShape has already put the differences into
    // radius, lo and hi.
    return BoxCurved(mode, MakeShape(self, ss, sa), MakeShape(other, os, oa), a, b);
}
int BoxCylinder(int mode, CObj* self, CObj* other, Vector4* a, Vector4* b, float ss, float os, const Vector4& sa,
                const Vector4& oa) {
    return BoxCurved(mode, MakeShape(self, ss, sa), MakeShape(other, os, oa), a, b);
}

// Each pairing has its own height check first; after that the planar distance against the summed
// radii decides for all of them, and the push is planar too.
int CurvedCurved(int mode, CObj* self, CObj* other, Vector4* a, Vector4* b, float ss, float os, const Vector4& sa,
                 const Vector4& oa) {
    const Shape A = MakeShape(self, ss, sa), B = MakeShape(other, os, oa);
    const float rs = A.radius + B.radius;
    const float dx = A.t.x - B.t.x, dy = A.t.y - B.t.y;
    // Height is compared as a plain difference against rs, so two spheres one above the other are
    // judged like upright bodies, not by their distance in space.
    if (A.kind == 1 && B.kind == 1) {
        if (!(std::fabs(dx) < rs && std::fabs(dy) < rs && std::fabs(A.t.z - B.t.z) < rs)) return 0;
    } else if (A.kind == 2 && B.kind == 2) {
        if (!(std::fabs(dx) < rs && std::fabs(dy) < rs)) return 0;
        if (A.lo.z >= B.hi.z || B.lo.z >= A.hi.z) return 0;
    } else {
        // Sphere and cylinder: the cylinder's scaled corner box.
        const Shape& cyl = A.kind == 2 ? A : B;
        // MakeShape has replaced the cylinder's x and y limits by its radius, so the corner box
        // has to be rebuilt from the node with the cylinder's own scale.
        const CObj* cn = A.kind == 2 ? self : other;
        const float cs = A.kind == 2 ? ss : os;
        const Vector4 clo(cyl.t.x + cs * cn->m_bbox.min.x, cyl.t.y + cs * cn->m_bbox.min.y, cyl.lo.z);
        const Vector4 chi(cyl.t.x + cs * cn->m_bbox.max.x, cyl.t.y + cs * cn->m_bbox.max.y, cyl.hi.z);
        const Shape& sph = A.kind == 2 ? B : A;
        if (!OverlapStrict(sph.lo, sph.hi, clo, chi)) return 0;
    }
    const float d2 = dx * dx + dy * dy;
    if (!(d2 < rs * rs)) return 0;
    if (mode != 0) return 1;
    const float d = std::sqrt(d2);
    // Only mode 0 gets this far; a query has already returned 1 above, for coincident cylinders
    // too. Leaving here also avoids dividing by zero below.
    if (d <= 0.0f) {
        // Coincident axes: spheres touch without a way apart; cylinders
        // answer no contact.
        if (A.kind == 2 && B.kind == 2) return 0;
        WriteSeparation(a, b, 0.0f, 0.0f);
        return 1;
    }
    // Extends the centre line by the missing distance: radii summing to 3 at distance 2 give k
    // 0.5, so a dx of 2 yields a push of 1.
    const float k = (rs - d) / d;
    WriteSeparation(a, b, dx * k, dy * k);
    return 1;
}

// The exchanged entries: the partner runs with the bodies swapped.
int SphereBox(int mode, CObj* self, CObj* other, Vector4* a, Vector4* b, float ss, float os, const Vector4& sa,
              const Vector4& oa) {
    // Outputs, scales and places are exchanged along with the bodies; if one pair were left in
    // order, a would no longer be the push for self.
    return BoxSphere(mode, other, self, b, a, os, ss, oa, sa);
}
int CylinderBox(int mode, CObj* self, CObj* other, Vector4* a, Vector4* b, float ss, float os, const Vector4& sa,
                const Vector4& oa) {
    return BoxCylinder(mode, other, self, b, a, os, ss, oa, sa);
}
int CylinderSphere(int mode, CObj* self, CObj* other, Vector4* a, Vector4* b, float ss, float os,
                   const Vector4& sa, const Vector4& oa) {
    return CurvedCurved(mode, other, self, b, a, os, ss, oa, sa);
}

// Holds null handlers until FillShapeContactTable has run, which must come before any contact is
// looked up here.
CharContactHandler g_contact[kCharContactHandlers] = {};

// ---------------------------------------------------------------------------
// Stand-on helpers

// Box-and-curved horizontal rule of the stand-on test.
bool CurvedOnRect(float cx, float cy, float rho, float minx, float miny, float maxx, float maxy) {
    // Three stages from cheap to exact: outside the rectangle widened by rho is a miss, within
    // 0.7071 rho on both axes is a hit, since even a corner is then no farther than about rho, and
    // only what remains needs an edge distance.
    if (!(minx - rho <= cx && cx <= maxx + rho && miny - rho <= cy && cy <= maxy + rho)) return false;
    const float r7 = rho * 0.7071f;
    if (minx - r7 <= cx && cx <= maxx + r7 && miny - r7 <= cy && cy <= maxy + r7) return true;
    const Vector2 c(cx, cy);
    float d2;
    // The point is outside the rectangle by now, so its nearest edge is on the side it left. For
    // rho 1 and a corner at (0, 0), a centre at (-0.9, -0.3) gives 0.9 and touches, one at (-0.8,
    // -0.8) gives 1.28 and does not.
    if (cx < minx || cx > maxx) {
        const float ex = cx < minx ? minx : maxx;
        d2 = c.SegmentDistanceSq2(Vector2(ex, miny), Vector2(ex, maxy));
    } else {
        const float ey = cy < miny ? miny : maxy;
        d2 = c.SegmentDistanceSq2(Vector2(minx, ey), Vector2(maxx, ey));
    }
    return d2 < rho * rho;
}

// Meant for curved volumes only: a box would be answered with a cylinder radius, so callers check
// the kind first.
float VolumeRadius(const CObj* n) { return ShapeOf(n) == 1 ? SphereRadius(n) : CylinderRadius(n); }

}  // namespace

CharContactHandler* ShapeContactTable() { return g_contact; }

// The index is three times self's kind plus other's kind: a cylinder (2) against a box (0) is
// entry 6. Entries 5 and 7 are the same pairing seen from either side. The order must follow
// ShapeOf.
void FillShapeContactTable() {
    g_contact[0] = BoxBox;
    g_contact[1] = BoxSphere;
    g_contact[2] = BoxCylinder;
    g_contact[3] = SphereBox;
    g_contact[4] = CurvedCurved;
    g_contact[5] = CurvedCurved;
    g_contact[6] = CylinderBox;
    g_contact[7] = CylinderSphere;
    g_contact[8] = CurvedCurved;
}

// Tells whether self, moved by offset, would come down on other within the drop dz. Height is
// settled first, then the outlines are compared in plan, unscaled and unturned. top is written
// only on success and may be null.
int StandOnTest(const CharAtari* self, const Vector4& offset, const CObj* other, float dz, float* top) {
    if (!self || !self->node || !other) return 0;
    const CObj* an = self->node;
    const int ak = ShapeOf(an), bk = ShapeOf(other);
    const Vector4 ta = NodeT(an).Add(offset), tb = NodeT(other);
    const Vector4 alo = ta.Add(an->m_bbox.min), ahi = ta.Add(an->m_bbox.max);
    const Vector4 blo = tb.Add(other->m_bbox.min), bhi = tb.Add(other->m_bbox.max);
    const float bottom = ak == 1 ? ta.z - SphereRadius(an) : alo.z;
    const float btop = bk == 1 ? tb.z + SphereRadius(other) : bhi.z;
    // dz is negative for a drop. With bottom 10 and dz -3, tops above 7 and up to and including 10
    // count; with dz zero or more nothing can pass.
    if (!(btop <= bottom && btop > bottom + dz)) return 0;
    bool touch;
    if (ak == 0 && bk == 0) {
        touch = bhi.x > alo.x && blo.x < ahi.x && bhi.y > alo.y && blo.y < ahi.y;
    } else if (ak != 0 && bk != 0) {
        const float rs = VolumeRadius(an) + VolumeRadius(other);
        touch = ta.DistanceSq2(tb) < rs * rs;
    } else if (ak == 0) {
        // CurvedOnRect takes the curved body's centre and the box's rectangle, so the two mixed
        // cases differ only in which body gives which.
        touch = CurvedOnRect(tb.x, tb.y, VolumeRadius(other), alo.x, alo.y, ahi.x, ahi.y);
    } else {
        touch = CurvedOnRect(ta.x, ta.y, VolumeRadius(an), blo.x, blo.y, bhi.x, bhi.y);
    }
    if (!touch) return 0;
    if (top) *top = btop;
    return 1;
}

// ---------------------------------------------------------------------------
// Attack volumes

namespace {

// The full test of a sphere at q (relative to the box's origin) against a box
// turned about z; kept out of line so the quick rejects before it stay cheap.
[[gnu::noinline]] int SphereTouchesTurnedBox(const CObj* n, Vector4 q, float e) {
    const Vector4& m = n->m_bbox.min;
    const Vector4& M = n->m_bbox.max;
    // Turning the point instead of the box lets the rest compare against the plain, unturned
    // corners.
    q.RotateZ(n->m_world.AxisYAngleXY());
    if (!OverlapStrict(Vector4(q.x - e, q.y - e, q.z - e), Vector4(q.x + e, q.y + e, q.z + e), m, M)) return 0;
    // Projections xy, xz, yz: outside a rectangle, an edge must be within e.
    const float coords[3][2] = {{q.x, q.y}, {q.x, q.z}, {q.y, q.z}};
    const float lows[3][2] = {{m.x, m.y}, {m.x, m.z}, {m.y, m.z}};
    const float highs[3][2] = {{M.x, M.y}, {M.x, M.z}, {M.y, M.z}};
    // All three projections must pass. With e 1 and a gap of 0.8 in both x and y, the xy view
    // gives 1.28 and is a miss even though the boxes overlap.
    for (int k = 0; k < 3; ++k) {
        const float u = coords[k][0], v = coords[k][1];
        const float u0 = lows[k][0], v0 = lows[k][1], u1 = highs[k][0], v1 = highs[k][1];
        // A point inside the rectangle may be farther than e from every edge, so it has to pass
        // before the edge distances are taken.
        if (u0 <= u && u <= u1 && v0 <= v && v <= v1) continue;
        const Vector2 c(u, v);
        const float d = std::min(std::min(c.SegmentDistanceSq2(Vector2(u0, v0), Vector2(u1, v0)),
                                          c.SegmentDistanceSq2(Vector2(u1, v0), Vector2(u1, v1))),
                                 std::min(c.SegmentDistanceSq2(Vector2(u1, v1), Vector2(u0, v1)),
                                          c.SegmentDistanceSq2(Vector2(u0, v1), Vector2(u0, v0))));
        if (!(d < e * e)) return 0;
    }
    return 1;
}

}  // namespace

// Picks the test by the node's shape bits: box, then sphere, then cylinder. An entry without a
// node, or a node with none of these bits, is never hit.
int TestNodeVolumeSphere(const CharAtari* entry, const Vector4& p, float e) {
    if (!entry || !entry->node) return 0;
    const CObj* n = entry->node;
    const Vector4& m = n->m_bbox.min;
    const Vector4& M = n->m_bbox.max;
    // The box test, which nearly every entry of a crowd meets, first and
    // with only what it reads: the pass runs it for every entry.
    if ((n->m_flags & 0x600) == 0x200) {
        const Vector4 q = p.Sub(NodeT(n));
        // Most attacks are far from most boxes: reject on height and on the
        // planar distance before paying for the turn into the box's frame.
        // The turn about z keeps q.z and the planar length; the slack covers
        // its rounding, so only certain misses leave here.
        if (!(M.z > q.z - e && m.z < q.z + e)) return 0;
        // The farthest the box widened by e can reach on each axis; together they bound it at any
        // heading. A box from -1 to 1 with e 1 gives 2 and 2, so a squared planar distance above
        // about 8 is a miss.
        const float ax = std::max(std::fabs(m.x - e), std::fabs(M.x + e));
        const float ay = std::max(std::fabs(m.y - e), std::fabs(M.y + e));
        if (q.x * q.x + q.y * q.y > (ax * ax + ay * ay) * 1.001f + 1e-6f) return 0;
        return SphereTouchesTurnedBox(n, q, e);
    }
    const Vector4 t = NodeT(n);
    const Vector4 plo(p.x - e, p.y - e, p.z - e), phi(p.x + e, p.y + e, p.z + e);
    if (n->m_flags & 0x400) {
        const float R = SphereRadius(n);
        if (!OverlapStrict(plo, phi, Vector4(t.x - R, t.y - R, t.z - R), Vector4(t.x + R, t.y + R, t.z + R)))
            return 0;
        return p.DistanceSq3(t) < (e + R) * (e + R) ? 1 : 0;
    }
    if (n->m_flags & 0x800) {
        if (!OverlapStrict(plo, phi, t.Add(m), t.Add(M))) return 0;
        const float rc = CylinderRadius(n);
        const float d2h = p.DistanceSq2(t);
        if (!((e + rc) * (e + rc) > d2h)) return 0;
        const float zlo = t.z + m.z, zhi = t.z + M.z;
        // Level with the cylinder's side, the planar test above has already proved contact.
        if (zlo <= p.z && p.z <= zhi) return 1;
        // A squared distance is compared with a squared radius.
        if (e * e >= d2h && zlo - e <= p.z && p.z <= zhi + e) return 1;
        // Above or below the span, v is the height to the nearer end and h the planar distance to
        // the wall. With e 5, v 3 and h 3, 18 is below 25 and it is a hit.
        const float v = std::min(std::fabs(p.z - zlo), std::fabs(p.z - zhi));
        const float h = std::sqrt(d2h) - rc;
        return e * e > v * v + h * h ? 1 : 0;
    }
    return 0;
}

// The attack is an upright cylinder of radius g whose base lies h2 from p.z and whose height is
// h1: p.z 10, h2 -1 and h1 4 cover 9 to 13.
int TestNodeVolumeCylinder(const CharAtari* entry, const Vector4& p, float g, float h1, float h2) {
    if (!entry || !entry->node) return 0;
    const CObj* n = entry->node;
    const Vector4 t = NodeT(n);
    const Vector4& m = n->m_bbox.min;
    const Vector4& M = n->m_bbox.max;
    const float lo = p.z + h2, hi = lo + h1;
    const Vector4 alo(p.x - g, p.y - g, lo), ahi(p.x + g, p.y + g, hi);
    if (n->m_flags & 0x400) {
        const float R = SphereRadius(n);
        if (!OverlapStrict(Vector4(t.x - R, t.y - R, t.z - R), Vector4(t.x + R, t.y + R, t.z + R), alo, ahi))
            return 0;
        const float d2h = p.DistanceSq2(t);
        if (!((g + R) * (g + R) > d2h)) return 0;
        if (lo <= t.z && t.z <= hi) return 1;
        // A squared distance is compared with a squared radius.
        if (R * R >= d2h && lo - R <= t.z && t.z <= hi + R) return 1;
        const float v = std::min(std::fabs(t.z - lo), std::fabs(t.z - hi));
        const float h = std::sqrt(d2h) - R;
        return g * g > v * v + h * h ? 1 : 0;
    }
    if (n->m_flags & 0x200) {
        Vector4 q = p.Sub(t);
        // As in the sphere test, the attack's centre is turned into the box's frame; turning about
        // z leaves the height range valid.
        q.RotateZ(n->m_world.AxisYAngleXY());
        if (!OverlapStrict(Vector4(q.x - g, q.y - g, q.z + h2), Vector4(q.x + g, q.y + g, q.z + h2 + h1), m, M))
            return 0;
        if (m.x <= q.x && q.x <= M.x && m.y <= q.y && q.y <= M.y && m.z <= q.z + g && M.z >= q.z - g) return 1;
        const float kx = (q.x < m.x ? m.x : M.x) - q.x, ky = (q.y < m.y ? m.y : M.y) - q.y;
        return kx * kx + ky * ky <= g * g ? 1 : 0;
    }
    if (n->m_flags & 0x800) {
        // Both bodies are upright, so the box test settles the height and the planar distance is
        // all that remains.
        if (!OverlapStrict(alo, ahi, t.Add(m), t.Add(M))) return 0;
        const float rc = CylinderRadius(n);
        return p.DistanceSq2(t) < (g + rc) * (g + rc) ? 1 : 0;
    }
    return 0;
}

namespace {

// Moves p horizontally toward t until it is within r of t's axis.
void ClampHorizontal(Vector4& p, const Vector4& t, float r) {
    const float dx = p.x - t.x, dy = p.y - t.y;
    const float dh = std::sqrt(dx * dx + dy * dy);
    // Points already within r stay put, and z is never touched. From (6, 8) about an axis at the
    // origin with r 5, k is 0.5 and the result (3, 4).
    if (dh > r && dh > 0.0f) {
        const float k = r / dh;
        p.x = t.x + dx * k;
        p.y = t.y + dy * k;
    }
}

void ClampIntoBox(Vector4& p, const Vector4& t, const CObj* n) {
    // std::clamp requires its lower bound not to exceed the upper one. Raising the upper bound to
    // at least min keeps that true for an inverted box, which then collapses to its min side.
    p.x = t.x + std::clamp(p.x - t.x, n->m_bbox.min.x, std::max(n->m_bbox.min.x, n->m_bbox.max.x));
    p.y = t.y + std::clamp(p.y - t.y, n->m_bbox.min.y, std::max(n->m_bbox.min.y, n->m_bbox.max.y));
    p.z = t.z + std::clamp(p.z - t.z, n->m_bbox.min.z, std::max(n->m_bbox.min.z, n->m_bbox.max.z));
}

}  // namespace

// Moves p to the volume, leaving a point already inside unchanged. The final branch treats the
// node as a sphere, also when it has none of the shape bits.
void ClampToNodeVolumeSphere(const CharAtari* entry, Vector4& p) {
    if (!entry || !entry->node) return;
    const CObj* n = entry->node;
    const Vector4 t = NodeT(n);
    if (n->m_flags & 0x800) {
        p.z = std::clamp(p.z, t.z + n->m_bbox.min.z, std::max(t.z + n->m_bbox.min.z, t.z + n->m_bbox.max.z));
        ClampHorizontal(p, t, CylinderRadius(n));
    } else if (n->m_flags & 0x200) {
        ClampIntoBox(p, t, n);
    } else {
        const float R = SphereRadius(n);
        const float d = p.Distance3(t);
        if (d > R && d > 0.0f) {
            // Pulls the point straight towards the centre: with R 2 and distance 8, k is 0.25 and
            // p ends on the surface.
            const float k = R / d;
            p.x = t.x + (p.x - t.x) * k;
            p.y = t.y + (p.y - t.y) * k;
            p.z = t.z + (p.z - t.z) * k;
        }
    }
}

// The attack radius is not used; only the height range matters besides p. For a box p itself is
// clamped and h1 and h2 play no part.
void ClampToNodeVolumeCylinder(const CharAtari* entry, Vector4& p, float, float h1, float h2) {
    if (!entry || !entry->node) return;
    const CObj* n = entry->node;
    const Vector4 t = NodeT(n);
    const float lo = p.z + h2, hi = lo + h1, mid = (lo + hi) * 0.5f;
    if (n->m_flags & 0x800) {
        const float bottom = t.z + n->m_bbox.min.z, top = t.z + n->m_bbox.max.z;
        // Takes the middle of the height shared with the attack: a range of 0 to 10 against a
        // volume from 4 to 12 gives (4 + 10) / 2 = 7. When the volume covers the whole range, its
        // own middle is kept.
        p.z = bottom > lo ? (bottom + hi) * 0.5f : top < hi ? (top + lo) * 0.5f : mid;
        ClampHorizontal(p, t, CylinderRadius(n));
    } else if (n->m_flags & 0x200) {
        ClampIntoBox(p, t, n);
    } else {
        const float R = SphereRadius(n);
        // Only the planar offset is limited to R here; the height follows the cylinder rule, with
        // the sphere's lowest and highest points as its ends.
        ClampHorizontal(p, t, R);
        p.z = t.z - R > lo ? (t.z - R + hi) * 0.5f : t.z + R < hi ? (t.z + R + lo) * 0.5f : mid;
    }
}
