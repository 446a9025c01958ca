// Segment and sphere queries over a model's collision nodes. Points are
// moved into a node's frame by its world translation only.
#include "model/meshcollision.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "model/obj.h"

namespace {

// Common form of a triangle, filled from a tree record or a collision block, so the queries need
// not know the source. The plane is kept as stored and may not have unit length.
struct Tri {
    Plane plane;
    Vector4 v[3];
    float nz;  // z of the unit normal
};

// Bounds are inclusive, so boxes that only touch overlap. The flat box of an axis-parallel segment
// depends on this.
struct Box {
    Vector4 lo, hi;
    bool Overlaps(const float* mn, const float* mx) const {
        return lo.x <= mx[0] && mn[0] <= hi.x && lo.y <= mx[1] && mn[1] <= hi.y && lo.z <= mx[2] && mn[2] <= hi.z;
    }
    bool Overlaps(const Vector4& mn, const Vector4& mx) const {
        const float a[3] = {mn.x, mn.y, mn.z}, b[3] = {mx.x, mx.y, mx.z};
        return Overlaps(a, b);
    }
};

// Box around the segment a-b, grown by r on each side. From (0,0,0) to (4,-2,0) with r = 1 it runs
// from (-1,-3,-1) to (5,1,1).
Box PointsBox(const Vector4& a, const Vector4& b, float r) {
    Box q;
    q.lo = Vector4(std::fmin(a.x, b.x) - r, std::fmin(a.y, b.y) - r, std::fmin(a.z, b.z) - r, 0);
    q.hi = Vector4(std::fmax(a.x, b.x) + r, std::fmax(a.y, b.y) + r, std::fmax(a.z, b.z) + r, 0);
    return q;
}

float UnitZ(const Plane& p) {
    const float len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    // A plane with a zero normal gives 0 instead of a division by zero.
    return len > 0.0f ? p.c / len : 0.0f;
}

// Copied bytewise because the records are plain byte arrays with no promise of float alignment.
float F32(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// A triangle record takes 76 bytes: the plane at 0, three corners of 12 bytes from 16, and the box
// from 52. Record 2 therefore starts at byte 152.
Tri TreeTri(const VPackTree& t, uint32_t i) {
    const uint8_t* p = t.nodes + static_cast<size_t>(i) * 76;
    Tri r;
    r.plane = Plane(F32(p), F32(p + 4), F32(p + 8), F32(p + 12));
    for (int k = 0; k < 3; ++k) r.v[k] = Vector4(F32(p + 16 + 12 * k), F32(p + 20 + 12 * k), F32(p + 24 + 12 * k), 0);
    r.nz = UnitZ(r.plane);
    return r;
}

// Reads only the box from the record, so most of the decoding in TreeTri is saved for triangles
// that miss.
bool TreeTriBoxOverlaps(const VPackTree& t, uint32_t i, const Box& q) {
    const uint8_t* p = t.nodes + static_cast<size_t>(i) * 76;
    const float mn[3] = {F32(p + 52), F32(p + 56), F32(p + 60)}, mx[3] = {F32(p + 64), F32(p + 68), F32(p + 72)};
    return q.Overlaps(mn, mx);
}

Tri BlockTri(const CollisionTriangle& c) {
    Tri r;
    r.plane = c.plane;
    for (int k = 0; k < 3; ++k) r.v[k] = c.corner[k];
    r.nz = UnitZ(r.plane);
    return r;
}

bool BlockTriBoxOverlaps(const CollisionTriangle& c, const Box& q) {
    const float mn[3] = {static_cast<float>(c.min[0]), static_cast<float>(c.min[1]), static_cast<float>(c.min[2])};
    const float mx[3] = {static_cast<float>(c.max[0]), static_cast<float>(c.max[1]), static_cast<float>(c.max[2])};
    return q.Overlaps(mn, mx);
}

Vector4 Normal(const Plane& p) { return Vector4(p.a, p.b, p.c, 0); }

// Visits the triangles of node n whose boxes overlap q; visit(tri, fromTree)
// returns true to stop. Returns true when stopped.
template <typename Visit>
bool ForEachTriangle(const CObj* n, const Box& q, Visit&& visit) {
    // q must already be in the node's frame, as the node box and all triangles are compared with
    // it directly.
    if (!q.Overlaps(n->m_bbox.min, n->m_bbox.max)) return false;
    // The tree takes precedence: when a node has one, its collision block is not consulted, even
    // if the tree is empty.
    if (const VPackTree* t = n->m_vptree) {
        const uint32_t tris = TreeTriangleCount(*t), nodes = TreeNodeCount(*t);
        if (tris == 0 || nodes == 0) return false;
        // One bit per triangle, since several leaves may list the same triangle and visit should
        // see it once. 33 triangles need (33 + 31) / 32 = 2 words.
        const uint32_t words = (tris + 31) / 32;
        uint32_t local[512];  // 2048 bytes: 16384 triangles
        std::vector<uint32_t> heap;
        uint32_t* seen = local;
        if (words > 512) {
            heap.assign(words, 0);
            seen = heap.data();
        } else {
            std::memset(local, 0, words * 4);
        }
        // state 0 is a node not yet looked at, 1 means child A is next, 2 child B, and 3 that both
        // are done.
        struct Entry {
            uint16_t node;
            uint8_t state;
        } stack[kTreeWalkDepth];
        int top = 0;
        stack[top++] = {0, 0};
        while (top > 0) {
            Entry& e = stack[top - 1];
            const TreeNodeView tn = ReadTreeNode(*t, e.node);
            if (e.state == 0) {
                // A zero childA marks a leaf. Node 0 is the root, so it is never needed as a child
                // link.
                if (tn.childA == 0) {
                    --top;
                    for (int k = 0; k < tn.triangleCount; ++k) {
                        // Neither index is range-checked here; ValidateCollisionTree tests these
                        // same ranges.
                        const uint32_t idx = t->indices[tn.firstIndex + k];
                        if (seen[idx >> 5] & (1u << (idx & 31))) continue;
                        // Triangle 37 is bit 5 of word 1. It is marked before the box test, so a
                        // triangle that misses is not tested again either.
                        seen[idx >> 5] |= 1u << (idx & 31);
                        if (!TreeTriBoxOverlaps(*t, idx, q)) continue;
                        if (visit(TreeTri(*t, idx), true)) return true;
                    }
                    continue;
                }
                e.state = 1;
            }
            if (e.state == 3) {
                --top;
                continue;
            }
            const uint16_t child = e.state == 1 ? tn.childA : tn.childB;
            // Advanced before the push, so when the child has been popped the walk resumes with
            // the next one.
            ++e.state;
            const TreeNodeView cn = ReadTreeNode(*t, child);
            // A child whose box misses q is dropped with its whole subtree. The depth test keeps
            // the push inside the array; ValidateCollisionTree refuses trees that would need more.
            if (q.Overlaps(cn.min, cn.max) && top < kTreeWalkDepth) stack[top++] = {child, 0};
        }
        return false;
    }
    // Without a tree the triangles are filtered in two steps, by the box of the part and then by
    // their own.
    const CollisionBlock* b = n->m_vpackindexsp;
    if (!b || !b->parts) return false;
    for (int p = 0; p < b->partCount; ++p) {
        const CollisionPart& part = b->parts[p];
        if (!part.triangles || !q.Overlaps(part.min, part.max)) continue;
        for (int i = 0; i < part.triangleCount; ++i) {
            const CollisionTriangle& c = part.triangles[i];
            if (!BlockTriBoxOverlaps(c, q)) continue;
            if (visit(BlockTri(c), false)) return true;
        }
    }
    return false;
}

// A node needs geometry and at least one flag in common with mask, so a mask of 0 selects nothing.
bool Usable(const CObj* n, uint32_t mask) {
    return n && (n->m_vptree || (n->m_vpackindexsp && n->m_vpackindexsp->parts)) && (n->m_flags & mask);
}

// Calls body for the usable collision nodes in list order until it returns true. In the bodies
// below, returning false therefore means going on to the next node.
template <typename Body>
void ForEachNode(const CObj* root, uint32_t mask, Body&& body) {
    if (!root->m_linked || root->m_ncolnode == 0 || !root->m_colnodes) return;
    for (int i = 0; i < root->m_ncolnode; ++i) {
        const CObj* n = root->m_colnodes[i];
        if (!Usable(n, mask)) continue;
        if (body(n)) return;
    }
}

// Point in the triangle or within r of one of its edges 0-1, 0-2, 2-1.
bool Touches(const Vector4& x, const Tri& t, float r) {
    // Distances are compared squared and strictly, so an edge exactly r away does not count.
    // Callers first check that the point is near the triangle's plane or lies on it.
    const float r2 = r * r;
    return x.InTriangle(t.v[0], t.v[1], t.v[2]) || x.SegmentDistanceSq(t.v[0], t.v[1]) < r2 ||
           x.SegmentDistanceSq(t.v[0], t.v[2]) < r2 || x.SegmentDistanceSq(t.v[2], t.v[1]) < r2;
}

// Closest point of the first edge (0-1, 0-2, 2-1) within r; false when none.
bool EdgeContact(const Vector4& x, const Tri& t, float r, Vector4& contact, float& d2) {
    const int edges[3][2] = {{0, 1}, {0, 2}, {2, 1}};
    for (const auto& e : edges) {
        Vector4 c;
        const float d = x.SegmentDistance(t.v[e[0]], t.v[e[1]], c);
        // The search ends at the first edge in range, not the nearest: with r = 0.5 and distances
        // 0.4 and 0.1 it reports 0.4. contact and d2 are written only on success.
        if (d < r) {
            contact = c;
            d2 = d * d;
            return true;
        }
    }
    return false;
}

// Drops x onto the plane along the plane's own normal. out starts as x, so it holds a defined
// point before the intersection call.
Vector4 Project(const Tri& t, const Vector4& x) {
    Vector4 out = x;
    PlaneIntersectLine(t.plane, out, x, Normal(t.plane));
    out.w = 0.0f;
    return out;
}

// Queries keep the squared distance and the raw plane normal while they search, and convert the
// winner once here. A second call would take the root twice.
void Finish(CollisionHit* hit, bool squareRoot) {
    if (squareRoot) hit->distance = std::sqrt(hit->distance);
    hit->normal.Normalize3();
}

bool KeyListed(int32_t** keys, int listed, int32_t key) {
    // Looks only at the slots filled so far; the rest may hold whatever the caller left there.
    for (int i = 0; i < listed; ++i)
        if (*keys[i] == key) return true;
    return false;
}

}  // namespace

// The field names do not match their use here: leafCount counts the 32-byte tree nodes in leaves,
// and nodeCount counts the 76-byte triangles in nodes. Code should go through these two functions.
uint32_t TreeNodeCount(const VPackTree& t) { return t.leafCount; }
uint32_t TreeTriangleCount(const VPackTree& t) { return t.nodeCount; }

// A tree node takes 32 bytes: box minimum at 0, maximum at 12, then four 16-bit values from 24. i
// is not checked.
TreeNodeView ReadTreeNode(const VPackTree& t, uint32_t i) {
    const uint8_t* p = t.leaves + static_cast<size_t>(i) * 32;
    TreeNodeView v;
    for (int k = 0; k < 3; ++k) {
        v.min[k] = F32(p + 4 * k);
        v.max[k] = F32(p + 12 + 4 * k);
    }
    v.childA = ReadU16LE(p + 24);
    v.childB = ReadU16LE(p + 26);
    // Read as signed, so 0xFFFF becomes -1, which ValidateCollisionTree refuses.
    v.triangleCount = static_cast<int16_t>(ReadU16LE(p + 28));
    v.firstIndex = ReadU16LE(p + 30);
    return v;
}

// Checks every node's links and index range first, including nodes the root does not reach, and
// only then walks the tree, because the walk follows those links.
bool ValidateCollisionTree(const VPackTree& t) {
    const uint32_t nodes = TreeNodeCount(t), tris = TreeTriangleCount(t);
    if (nodes == 0) return true;  // an empty tree is skipped by the queries
    // Child links have 16 bits and cannot name a node beyond 65535.
    if (nodes > 65536) return false;
    for (uint32_t i = 0; i < nodes; ++i) {
        const TreeNodeView v = ReadTreeNode(t, i);
        // An inner node needs two children, and neither may be the root: a zero childA means a
        // leaf, and a zero childB is refused.
        if (v.childA == 0) {
            if (v.triangleCount < 0) return false;
            if (static_cast<uint32_t>(v.firstIndex) + static_cast<uint32_t>(v.triangleCount) > t.indexCount)
                return false;
            for (int k = 0; k < v.triangleCount; ++k)
                if (t.indices[v.firstIndex + k] >= tris) return false;
        } else if (v.childA >= nodes || v.childB == 0 || v.childB >= nodes) {
            return false;
        }
    }
    // Depth-first over the links: a path deeper than the walk stack, or a
    // cycle (an endless path), is refused; shared subtrees are bounded by a
    // visit budget.
    struct Entry {
        uint16_t node;
        uint8_t state;
    } stack[kTreeWalkDepth];
    int top = 0;
    // In a plain tree an inner node takes three turns of the loop and a leaf one, so eight per
    // node leaves ample room. Ten nodes get 1104 turns.
    uint64_t budget = static_cast<uint64_t>(nodes) * 8 + 1024;
    stack[top++] = {0, 0};
    while (top > 0) {
        if (budget-- == 0) return false;
        Entry& e = stack[top - 1];
        const TreeNodeView v = ReadTreeNode(t, e.node);
        if (v.childA == 0 || e.state == 2) {
            --top;
            continue;
        }
        const uint16_t child = e.state == 0 ? v.childA : v.childB;
        ++e.state;
        // A cycle keeps pushing without popping, so it ends here as well.
        if (top >= kTreeWalkDepth) return false;
        stack[top++] = {child, 0};
    }
    return true;
}

// Finds the hit nearest to Q, the end of the segment, not to P. grouped selects nodes with a
// non-zero m_attr, otherwise those with zero. The result is 1 for a hit, except that a grouped
// query without hit and firstOnly returns the m_attr of the node hit nearest to Q.
int CObj::HitSegment(uint32_t mask, const Vector4& P, const Vector4& Q, CollisionHit* hit, int grouped,
                     int firstOnly) const {
    int result = 0;
    // A squared distance, so hits 100000 units or more from Q are not recorded.
    float best = 1e10f;
    bool done = false;
    ForEachNode(this, mask, [&](const CObj* n) {
        if (grouped ? n->m_attr == 0 : n->m_attr != 0) return false;
        const Vector4 T = n->m_world.CopyTranslation();
        const Vector4 p = P.Sub(T), q = Q.Sub(T);
        const Box box = PointsBox(p, q, 0.0f);
        return ForEachTriangle(n, box, [&](const Tri& t, bool) {
            Vector4 x;
            if (!PlaneIntersectSegment(t.plane, x, p, q.Sub(p))) return false;
            x.w = 0.0f;
            if (!x.InTriangle(t.v[0], t.v[1], t.v[2])) return false;
            const float d = x.DistanceSq3(q);
            // Written as a negation so that a NaN distance is rejected too; of two equal hits the
            // first stays.
            if (!(d < best)) return false;
            best = d;
            if (!hit) {
                if (!grouped || firstOnly) {
                    result = 1;
                    // Returning true ends this node's triangles, and done then ends the walk over
                    // the nodes.
                    return done = true;
                }
                result = static_cast<int>(n->m_attr);
                return false;
            }
            hit->distance = d;
            hit->point = x.Add(T);
            hit->node = n;
            hit->normal = Normal(t.plane);
            result = 1;
            if (firstOnly) return done = true;
            return false;
        }) || done;
    });
    if (result && hit) Finish(hit, true);
    return result;
}

namespace {

// Centre of a sphere query in the node frame, with the optional turn and tilt.
Vector4 SphereCentre(const CObj* n, const Vector4& centre, int turn, int tilt) {
    Vector4 c = centre.Sub(n->m_world.CopyTranslation());
    c.w = 0.0f;
    if (turn) {
        // The turn is the heading of the node's X axis less a quarter turn. tilt counts only
        // together with turn, because it is measured on the matrix after that heading has been
        // taken out.
        const float a = n->m_world.AxisXAngleXY() - 1.570796f;
        c.RotateZ(a);
        if (tilt) {
            Matrix4 m;
            MatrixMultiply(m, n->m_world, MatrixRotationZ(-a));
            c.RotateX(-m.AxisYAngleYZ());
        }
    }
    return c;
}

struct KeyList {
    int32_t** keys;
    int count;
    int listed = 0;
};

// Shared body of the two sphere queries. nearest: the NearestSphereHit rules.
int SphereQuery(const CObj* root, uint32_t mask, const Vector4& centre, float r, CollisionHit* hit, int32_t** keys,
                int keyCount, bool nearest, float minNz, bool includeGrouped, int turn, int tilt) {
    // There are three modes. With keys, the m_attr values of touched nodes are collected and hit
    // is ignored; without keys or hit, the first touch answers; with hit alone, the closest
    // contact is searched for.
    const bool keyMode = keys && keyCount > 0;
    KeyList kl{keys, keyCount};
    int result = 0;
    float best = 9999999.0f;
    const float r2 = r * r;
    ForEachNode(root, mask, [&](const CObj* n) {
        const int32_t key = static_cast<int32_t>(n->m_attr);
        if (keyMode) {
            if (key == 0 || KeyListed(keys, kl.listed, key)) return false;
        } else if (nearest ? key != 0 : (key != 0 && !includeGrouped)) {
            // The nearest query skips nodes with a key altogether; the plain one takes them only
            // when includeGrouped is set.
            return false;
        }
        const Vector4 T = n->m_world.CopyTranslation();
        const Vector4 c = SphereCentre(n, centre, nearest ? 0 : turn, nearest ? 0 : tilt);
        Box box;
        box.lo = Vector4(c.x - r, c.y - r, c.z - r, 0);
        box.hi = Vector4(c.x + r, c.y + r, c.z + r, 0);
        bool stop = false;
        // The return value is ignored on purpose: in key mode a visit returns true to leave just
        // this node, and only stop ends the whole query.
        ForEachTriangle(n, box, [&](const Tri& t, bool fromTree) {
            const float pd = PlaneDistance(t.plane, c);
            if (!(pd < r)) return false;
            if (keyMode) {
                if (!Touches(c, t, r)) return false;
                *keys[kl.listed++] = key;
                if (kl.listed >= keyCount) {
                    result = 1;
                    stop = true;
                }
                return true;  // each key once: the node is finished
            }
            if (!hit) {
                if (!Touches(c, t, r)) return false;
                result = 1;
                return stop = true;
            }
            const float pd2 = pd * pd;
            // The contact cannot be closer than the plane, so this triangle cannot win. The
            // shortcut is wrong for nearest, where d2 may be measured from the projected centre:
            // 0.5 above the plane and 0.1 outside an edge gives d2 = 0.01 but pd2 = 0.25.
            if (!nearest && pd2 > best) return false;
            Vector4 contact;
            float d2;
            const bool inside = c.InTriangle(t.v[0], t.v[1], t.v[2]);
            if (nearest && !fromTree) {
                // For block triangles the contact stays the projected centre even outside the
                // triangle; the edge loop only supplies d2 and refuses projections with no edge
                // within r.
                contact = Project(t, c);
                if (inside) {
                    d2 = pd2;
                } else {
                    const int edges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
                    bool found = false;
                    for (const auto& e : edges) {
                        const float ed = contact.SegmentDistanceSq(t.v[e[0]], t.v[e[1]]);
                        if (ed < r2) {
                            d2 = ed;
                            found = true;
                            break;
                        }
                    }
                    if (!found) return false;
                }
            } else if (inside) {
                contact = Project(t, c);
                d2 = pd2;
            } else if (!EdgeContact(c, t, r, contact, d2)) {
                return false;
            }
            // Triangles too steep for the caller are dropped before best changes, so they cannot
            // hide an acceptable one farther away.
            if (nearest && t.nz < minNz) return false;
            if (d2 > best) return false;  // a later equal hit wins
            best = d2;
            hit->distance = d2;
            hit->node = n;
            hit->normal = Normal(t.plane);
            if (nearest) {
                const float dx = c.x - contact.x, dy = c.y - contact.y;
                const float h = std::sqrt(dx * dx + dy * dy) / r;
                // Height of the centre above the contact when the sphere rests on it: sin(pi/2 -
                // asin(h)) equals sqrt(1 - h*h). With r = 2 and a horizontal offset of 1.2, h is
                // 0.6 and lift 1.6. Above 1 asin has no value, so r is used.
                const float lift = h > 1.0f ? r : r * std::sin(1.570796f - std::asin(h));
                hit->point = Vector4(centre.x, centre.y, contact.z + lift + T.z, 0);
            } else {
                hit->point = contact.Add(T);
            }
            result = 1;
            return false;
        });
        return stop;
    });
    if (keyMode) {
        // A zero ends a partly filled list. A full list has no terminator, so the caller must also
        // stop at keyCount.
        if (kl.listed < keyCount) *keys[kl.listed] = 0;
        return kl.listed > 0 ? 1 : 0;
    }
    if (result && hit) Finish(hit, true);
    return result;
}

}  // namespace

int CObj::HitSphere(uint32_t mask, const Vector4& centre, float radius, CollisionHit* hit, int32_t** keys,
                    int keyCount, int includeGrouped, int turn, int tilt) const {
    return SphereQuery(this, mask, centre, radius, hit, keys, keyCount, false, 0.0f, includeGrouped != 0, turn, tilt);
}

// If keys are passed this acts as the key collection of HitSphere without turn and tilt, and
// neither minNormalZ nor hit is used.
int CObj::NearestSphereHit(uint32_t mask, const Vector4& centre, float radius, float minNormalZ, CollisionHit* hit,
                           int32_t** keys, int keyCount) const {
    return SphereQuery(this, mask, centre, radius, hit, keys, keyCount, true, minNormalZ, false, 0, 0);
}

// Stops at the first touching triangle, which need not be the earliest along the path;
// NearestSweptSphereHit compares distances. Nodes are taken whatever their m_attr.
int CObj::HitSweptSphere(uint32_t mask, const Vector4& A, const Vector4& B, float r, int wallsOnly,
                         CollisionHit* hit) const {
    int result = 0;
    ForEachNode(this, mask, [&](const CObj* n) {
        const Vector4 T = n->m_world.CopyTranslation();
        Vector4 a = A.Sub(T), b = B.Sub(T);
        a.w = b.w = 0.0f;
        return ForEachTriangle(n, PointsBox(a, b, r), [&](const Tri& t, bool) {
            // Drops faces whose normal lies within 60 degrees of +z. Downward faces have a
            // negative nz and stay in.
            if (wallsOnly && t.nz >= 0.5f) return false;
            const float da = PlaneSignedDistance(t.plane, a), db = PlaneSignedDistance(t.plane, b);
            Vector4 tested;
            bool touch = false;
            // The end position is tried before the start, so when both touch, the contact is
            // worked out from B.
            if (std::fabs(db) < r && Touches(b, t, r)) {
                tested = b;
                touch = true;
            } else if (std::fabs(da) < r && Touches(a, t, r)) {
                tested = a;
                touch = true;
            } else if (da * db <= 0.0f) {
                Vector4 x;
                // The ends lie on different sides of the plane, or one lies on it. The comma
                // expression clears x.w before Touches sees the point, and only if an intersection
                // was found.
                if (PlaneIntersectLine(t.plane, x, a, b.Sub(a)) && (x.w = 0.0f, Touches(x, t, r))) {
                    tested = x;
                    touch = true;
                }
            }
            if (!touch) return false;
            result = 1;
            if (hit) {
                // The first touching triangle in test order is the one reported.
                Vector4 contact;
                float d2;
                // d2 is needed only to call EdgeContact. The projection serves points inside the
                // triangle and those for which no edge is found.
                if (tested.InTriangle(t.v[0], t.v[1], t.v[2]) || !EdgeContact(tested, t, r, contact, d2))
                    contact = Project(t, tested);
                hit->point = contact.Add(T);
                hit->node = n;
                hit->normal = Normal(t.plane);
                hit->normal.Normalize3();
                // Measured from the start of the sweep to the contact, both in the node's frame.
                // It is already a plain length, so Finish must not be applied.
                hit->distance = contact.Distance3(a);
            }
            return true;
        });
    });
    return result;
}

// With point set, finds the touching centre position least far from A; without it, any touch
// returns 1 at once and distance is not written.
int CObj::NearestSweptSphereHit(uint32_t mask, const Vector4& A, const Vector4& B, float r, Vector4* point,
                                float* distance) const {
    float best = 9999999.0f;
    int result = 0;
    bool stop = false;
    ForEachNode(this, mask, [&](const CObj* n) {
        const Vector4 T = n->m_world.CopyTranslation();
        Vector4 a = A.Sub(T), b = B.Sub(T);
        a.w = b.w = 0.0f;
        const float move = b.Distance3(a);
        ForEachTriangle(n, PointsBox(a, b, r), [&](const Tri& t, bool) {
            const float da = PlaneSignedDistance(t.plane, a), db = PlaneSignedDistance(t.plane, b);
            if (std::fabs(da) < r && Touches(a, t, r)) {
                result = 1;
                if (point) {
                    *point = A;
                    // Nothing can be nearer than the start itself, so the whole query ends here.
                    best = 0.0f;
                    if (distance) *distance = 0.0f;
                }
                return stop = true;
            }
            // A touch at the end costs the full length of the move. The code then goes on to the
            // crossing test, which may find a nearer position on the same triangle.
            if (std::fabs(db) < r && (!point || move < best) && Touches(b, t, r)) {
                if (!point) {
                    result = 1;
                    return stop = true;
                }
                *point = b.Add(T);
                best = move;
            }
            if (da * db <= 0.0f) {
                Vector4 x;
                if (PlaneIntersectLine(t.plane, x, a, b.Sub(a))) {
                    x.w = 0.0f;
                    const float dx2 = x.DistanceSq3(a);
                    // best is a plain length here, unlike in SphereQuery, so it is squared to
                    // compare: with best = 3, a crossing at dx2 = 4 still wins.
                    if (point && !(dx2 < best * best)) return false;
                    if (Touches(x, t, r)) {
                        if (!point) {
                            result = 1;
                            return stop = true;
                        }
                        *point = x.Add(T);
                        best = std::sqrt(dx2);
                    }
                }
            }
            return false;
        });
        return stop;
    });
    if (stop) return result;
    // best keeps its starting value of 9999999 when nothing was found, and the slightly lower
    // limit tells that apart from a hit. distance is left unwritten on a miss.
    if (point && best < 9999990.0f) {
        if (distance) *distance = best;
        return 1;
    }
    return 0;
}
