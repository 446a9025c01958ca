/*
 * Checks collision queries on model nodes against small scenes with answers worked out by hand,
 * running each of those cases on both the tree form and the block form of the triangle data. Model
 * hangs one node per triangle set under a root and relinks the list after each addition, and the
 * queries then go through that root. Other tests damage serialized trees to see the validator
 * refuse them, compare both forms on 20,000 terrain triangles, and repeat queries from four
 * threads against answers computed beforehand on one thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "fixtures/collision_writer.h"
#include "model/meshcollision.h"
#include "model/obj.h"

using fixtures::Triangle;

namespace {

Triangle Tri(Vector4 a, Vector4 b, Vector4 c) { return Triangle{{a, b, c}}; }

// Large floor at z = 0 (normal up), as two triangles.
std::vector<Triangle> Floor(float z = 0, float s = 50) {
    // Clockwise seen from above: the plane normal points up.
    return {Tri({-s, -s, z}, {s, s, z}, {s, -s, z}), Tri({-s, -s, z}, {-s, s, z}, {s, s, z})};
}

// Owns the tree through root, which the destructor deletes. The nodes list only borrows its
// pointers and keeps them in the order of adding, which the tie test depends on.
struct Model {
    CObj* root = NewObj("root");
    std::vector<CObj*> nodes;
    // Builds the tree form when tree is true, otherwise the block form. Key 0 leaves the node
    // ungrouped. Linking is repeated with the whole list, so a query right after any Add sees all
    // the nodes added so far.
    CObj* Add(const std::vector<Triangle>& tris, bool tree, uint32_t key = 0) {
        CObj* n = root->AddChild("col", -1);
        fixtures::MakeCollisionNode(n, tris, tree, key);
        nodes.push_back(n);
        fixtures::LinkCollisionNodes(root, nodes);
        return n;
    }
    ~Model() { DeleteObj(root); }
};

// The parameter picks the form: true for tree, false for block.
class BothForms : public ::testing::TestWithParam<bool> {};

TEST_P(BothForms, SegmentEndingOnPlaneHitsAndShortOneMisses) {
    Model m;
    m.Add(Floor(), GetParam());
    CollisionHit hit{};
    // An end point lying exactly on the plane counts as a hit. The distance is 0 although the
    // start is 10 units up, so it is measured from the segment's end, not from its start.
    EXPECT_EQ(m.root->HitSegment(4, Vector4(1, 2, 10), Vector4(1, 2, 0), &hit, 0, 0), 1);
    EXPECT_NEAR(hit.point.z, 0.0f, 1e-5f);
    EXPECT_NEAR(hit.normal.z, 1.0f, 1e-5f);
    EXPECT_NEAR(hit.distance, 0.0f, 1e-5f);
    EXPECT_EQ(m.root->HitSegment(4, Vector4(1, 2, 10), Vector4(1, 2, 0.01f), nullptr, 0, 0), 0);
    // Mask without a shared bit and an unlinked root answer nothing.
    EXPECT_EQ(m.root->HitSegment(8, Vector4(1, 2, 10), Vector4(1, 2, -1), nullptr, 0, 0), 0);
    m.root->m_linked = 0;
    EXPECT_EQ(m.root->HitSegment(4, Vector4(1, 2, 10), Vector4(1, 2, -1), nullptr, 0, 0), 0);
    m.root->m_linked = 1;
}

TEST_P(BothForms, NodeTranslationMovesTheTriangles) {
    Model m;
    CObj* n = m.Add(Floor(), GetParam());
    // Element 14 is the z translation, so the floor built at z = 0 is met at z = 5.
    n->m_world.m[14] = 5;
    CollisionHit hit{};
    ASSERT_EQ(m.root->HitSegment(4, Vector4(0, 0, 20), Vector4(0, 0, -20), &hit, 0, 1), 1);
    EXPECT_NEAR(hit.point.z, 5.0f, 1e-4f);
    EXPECT_EQ(hit.node, n);
}

TEST_P(BothForms, GroupedSegmentReturnsKeyOfLastCountingHit) {
    Model m;
    m.Add(Floor(5), GetParam(), 7);
    m.Add(Floor(2), GetParam(), 9);
    m.Add(Floor(8), GetParam(), 0);
    // Ungrouped nodes only with grouped 0.
    CollisionHit hit{};
    // Floors at 5 and 2 lie nearer to the segment's end, but they carry keys 7 and 9 and do not
    // count here. That leaves the ungrouped one at 8.
    ASSERT_EQ(m.root->HitSegment(4, Vector4(0, 0, 10), Vector4(0, 0, 0), &hit, 0, 0), 1);
    EXPECT_NEAR(hit.point.z, 8.0f, 1e-4f);
    // With grouped nodes admitted and no record, the result is a node key instead of a plain 1:
    // the floors with keys 7 and 9 are both crossed and 9 comes back. Setting the last argument,
    // or passing a record, turns the result into 1 again.
    EXPECT_EQ(m.root->HitSegment(4, Vector4(0, 0, 10), Vector4(0, 0, 0), nullptr, 1, 0), 9);
    EXPECT_EQ(m.root->HitSegment(4, Vector4(0, 0, 10), Vector4(0, 0, 0), nullptr, 1, 1), 1);
    ASSERT_EQ(m.root->HitSegment(4, Vector4(0, 0, 10), Vector4(0, 0, 0), &hit, 1, 0), 1);
    EXPECT_NEAR(hit.point.z, 2.0f, 1e-4f);  // nearest to Q
}

TEST_P(BothForms, TiesKeepFirstForSegmentsAndLaterForSpheres) {
    Model m;
    CObj* a = m.Add(Floor(), GetParam());
    CObj* b = m.Add(Floor(), GetParam());
    CollisionHit hit{};
    // Both floors are identical, so only the handling of equal distances decides. A segment keeps
    // a, the node added first; a sphere lets the equal later contact replace it and reports b.
    ASSERT_EQ(m.root->HitSegment(4, Vector4(1, 1, 10), Vector4(1, 1, -1), &hit, 0, 0), 1);
    EXPECT_EQ(hit.node, a);
    ASSERT_EQ(m.root->HitSphere(4, Vector4(1, 1, 0.5f), 1.0f, &hit, nullptr, 0, 0, 0, 0), 1);
    EXPECT_EQ(hit.node, b);
    EXPECT_NEAR(hit.distance, 0.5f, 1e-5f);
    EXPECT_NEAR(hit.point.z, 0.0f, 1e-5f);
}

TEST_P(BothForms, SphereAtExactlyRadiusDoesNotTouch) {
    Model m;
    m.Add(Floor(), GetParam());
    // The comparison is strict: a plane at distance 1 does not touch a sphere of radius 1, while
    // one at 0.999 does.
    EXPECT_EQ(m.root->HitSphere(4, Vector4(0, 0, 1), 1.0f, nullptr, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(m.root->HitSphere(4, Vector4(0, 0, 0.999f), 1.0f, nullptr, nullptr, 0, 0, 0, 0), 1);
    EXPECT_EQ(m.root->NearestSphereHit(4, Vector4(0, 0, 1), 1.0f, 0, nullptr, nullptr, 0), 0);
}

TEST_P(BothForms, KeyListsNameEachKeyOnceAndEndWithZero) {
    Model m;
    m.Add(Floor(), GetParam(), 3);
    m.Add(Floor(), GetParam(), 3);
    m.Add(Floor(), GetParam(), 5);
    m.Add(Floor(), GetParam(), 0);
    int32_t slots[4] = {-1, -1, -1, -1};
    // The query writes through an array of pointers, one per slot. The slots start at -1 so that
    // an untouched slot can be told from a written 0.
    int32_t* keys[4] = {&slots[0], &slots[1], &slots[2], &slots[3]};
    // The touched nodes carry keys 3, 3, 5 and 0. The repeated 3 is listed once, giving 3, 5, 0.
    EXPECT_EQ(m.root->HitSphere(4, Vector4(0, 0, 0.5f), 1, nullptr, keys, 3, 0, 0, 0), 1);
    EXPECT_EQ(slots[0], 3);
    EXPECT_EQ(slots[1], 5);
    EXPECT_EQ(slots[2], 0);
    // A count of one stops at the first key.
    slots[1] = -1;
    EXPECT_EQ(m.root->HitSphere(4, Vector4(0, 0, 0.5f), 1, nullptr, keys, 1, 0, 0, 0), 1);
    EXPECT_EQ(slots[0], 3);
    EXPECT_EQ(slots[1], -1);
    // Without a list: grouped nodes only with include-grouped; the nearest query takes key 0 only.
    Model g;
    g.Add(Floor(), GetParam(), 3);
    EXPECT_EQ(g.root->HitSphere(4, Vector4(0, 0, 0.5f), 1, nullptr, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(g.root->HitSphere(4, Vector4(0, 0, 0.5f), 1, nullptr, nullptr, 0, 1, 0, 0), 1);
    EXPECT_EQ(g.root->NearestSphereHit(4, Vector4(0, 0, 0.5f), 1, 0, nullptr, nullptr, 0), 0);
}

TEST_P(BothForms, NearestSphereHitSkipsSteepWallsOnlyWithARecord) {
    Model m;
    // A wall through the origin whose unit normal has z = 0.2.
    const float nz = 0.2f, ny = std::sqrt(1 - nz * nz);
    // The corners run along x and along the slope (0, 0.2, 0.98), which is at right angles to the
    // normal (0, -0.98, 0.2). Both triangles therefore share one plane through the origin.
    Vector4 a(-10, -10 * nz, -10 * ny), b(10, -10 * nz, -10 * ny), c2(10, 10 * nz, 10 * ny), d(-10, 10 * nz, 10 * ny);
    Plane pl;
    PlaneFromPoints(pl, a, b, c2);
    std::vector<Triangle> wall = {Tri(a, b, c2), Tri(a, c2, d)};
    // Reversing the winding flips the normal. This keeps its z at +0.2 whichever way
    // PlaneFromPoints orients the first attempt, and the plane is then computed again from the
    // final order.
    if (pl.c < 0) wall = {Tri(a, c2, b), Tri(a, d, c2)};
    PlaneFromPoints(pl, wall[0].v[0], wall[0].v[1], wall[0].v[2]);
    Vector4 unit(pl.a, pl.b, pl.c);
    unit.Normalize3();
    ASSERT_NEAR(unit.z, nz, 1e-4f);
    m.Add(wall, GetParam());
    CollisionHit hit{};
    // Half a unit off the wall along its normal, so a sphere of radius 1 touches it in all three
    // queries. Only the limit and the record differ: normal z 0.2 fails 0.45 but passes 0.1.
    const Vector4 c = unit.Scale(0.5f);
    EXPECT_EQ(m.root->NearestSphereHit(4, c, 1.0f, 0.45f, &hit, nullptr, 0), 0);
    EXPECT_EQ(m.root->NearestSphereHit(4, c, 1.0f, 0.45f, nullptr, nullptr, 0), 1);
    EXPECT_EQ(m.root->NearestSphereHit(4, c, 1.0f, 0.1f, &hit, nullptr, 0), 1);
}

TEST_P(BothForms, SweptSphereStartTouchingReportsStart) {
    Model m;
    m.Add(Floor(), GetParam());
    Vector4 p;
    float d = -1;
    // At height 0.5 a sphere of radius 1 already touches. The distance is exactly 0 and the point
    // is the start itself, z = 0.5, not the contact on the floor.
    EXPECT_EQ(m.root->NearestSweptSphereHit(4, Vector4(1, 1, 0.5f), Vector4(1, 1, 5), 1, &p, &d), 1);
    EXPECT_EQ(d, 0.0f);
    EXPECT_FLOAT_EQ(p.z, 0.5f);
    // Falling through the floor: first contact where the path meets the plane.
    EXPECT_EQ(m.root->NearestSweptSphereHit(4, Vector4(1, 1, 10), Vector4(1, 1, -10), 1, &p, &d), 1);
    EXPECT_NEAR(d, 10.0f, 1e-4f);
    EXPECT_NEAR(p.z, 0.0f, 1e-4f);
    EXPECT_EQ(m.root->NearestSweptSphereHit(4, Vector4(1, 1, 10), Vector4(1, 1, 5), 1, &p, &d), 0);
    CollisionHit hit{};
    EXPECT_EQ(m.root->HitSweptSphere(4, Vector4(1, 1, 10), Vector4(1, 1, -10), 1, 0, &hit), 1);
    EXPECT_NEAR(hit.normal.z, 1.0f, 1e-5f);
    EXPECT_NEAR(hit.point.z, 0.0f, 1e-4f);
    // Walls-only skips the floor.
    EXPECT_EQ(m.root->HitSweptSphere(4, Vector4(1, 1, 10), Vector4(1, 1, -10), 1, 1, nullptr), 0);
}

TEST_P(BothForms, RestingPointLiftsByTheSphereShape) {
    // Contact 6 units away horizontally from a sphere of radius 10: 8 above the contact.
    Model m;
    // Edge 0-1 (x = 1) is the first within the radius; the plane faces down, so any normal is taken.
    m.Add({Tri({1, -5, 0}, {1, 5, 0}, {-20, 0, 0})}, GetParam());
    CollisionHit hit{};
    // A limit of -1 admits even a normal pointing straight down. The recorded point is the resting
    // centre: it keeps the sphere's x of 7 and is lifted by sqrt(10 * 10 - 6 * 6) = 8 when the
    // contact is the edge at x = 1.
    ASSERT_EQ(m.root->NearestSphereHit(4, Vector4(7, 0, 1), 10, -1, &hit, nullptr, 0), 1);
    if (GetParam())
        EXPECT_NEAR(hit.point.z, 8.0f, 1e-4f);
    else
        EXPECT_NEAR(hit.point.z, 10.0f, 1e-4f);  // the block's contact is the projection: lift = radius
    EXPECT_FLOAT_EQ(hit.point.x, 7);
}

TEST_P(BothForms, DegenerateTrianglesAreHarmless) {
    Model m;
    // The first triangle has three corners on one line, the second has all its corners in one
    // point, so neither defines a plane.
    m.Add({Tri({0, 0, 0}, {1, 0, 0}, {2, 0, 0}), Tri({3, 3, 3}, {3, 3, 3}, {3, 3, 3})}, GetParam());
    CollisionHit hit{};
    EXPECT_EQ(m.root->HitSegment(4, Vector4(0.5f, 0, 5), Vector4(0.5f, 0, -5), &hit, 0, 0), 0);
    EXPECT_EQ(m.root->HitSphere(4, Vector4(0.5f, 5, 0), 1, nullptr, nullptr, 0, 0, 0, 0), 0);
    // With a record, a triangle without a plane is never the best contact.
    EXPECT_EQ(m.root->HitSphere(4, Vector4(0.5f, 0.5f, 0), 1, &hit, nullptr, 0, 0, 0, 0), 0);
}

// The name generator makes the cases end in Block or Tree instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(MeshCollision, BothForms, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tree" : "Block"; });

TEST(MeshCollision, TreeValidationRefusesBadLinksAndDeepTrees) {
    fixtures::TreeBytes good = fixtures::BuildTreeBytes(fixtures::Terrain(8, 100, 1));
    {
        VPackTree* t = fixtures::MakeTree(good);
        EXPECT_TRUE(ValidateCollisionTree(*t));
        // The block is a separate array, so it is freed before the struct that holds its pointer.
        delete[] t->block;
        delete t;
    }
    // Each edit works on a fresh copy of the valid bytes, so a refusal can only come from that one
    // edit. The result is the validator's verdict: false means refused.
    auto broken = [&](auto edit) {
        fixtures::TreeBytes b = good;
        edit(b);
        VPackTree* t = fixtures::MakeTree(b);
        const bool ok = ValidateCollisionTree(*t);
        delete[] t->block;
        delete t;
        return ok;
    };
    // Nodes are 32 bytes each, with child A at offset 24 and child B at 26. A zero child A marks a
    // leaf.
    EXPECT_FALSE(broken([](fixtures::TreeBytes& b) { WriteU16LE(b.nodes.data() + 26, 60000); }));  // child out of range
    EXPECT_FALSE(broken([](fixtures::TreeBytes& b) { WriteU16LE(b.nodes.data() + 26, 0); }));      // child B 0
    EXPECT_FALSE(broken([](fixtures::TreeBytes& b) {  // a leaf whose run passes the index list
        WriteU16LE(b.nodes.data() + 24, 0);
        WriteU16LE(b.nodes.data() + 28, 5000);
    }));
    EXPECT_FALSE(broken([](fixtures::TreeBytes& b) { b.indices[0] = 0xFF; b.indices[1] = 0xFF; }));  // index past the triangles
    EXPECT_FALSE(broken([](fixtures::TreeBytes& b) {  // a cycle back to the root
        // The root's child A becomes both of its own children, so a walk following the links would
        // never end.
        const uint16_t a = ReadU16LE(b.nodes.data() + 24);
        WriteU16LE(b.nodes.data() + 32u * a + 24, a);
        WriteU16LE(b.nodes.data() + 32u * a + 26, a);
    }));
    // A chain of 70 levels: deeper than the walk stack.
    fixtures::TreeBytes deep;
    deep.triangleCount = 1;
    deep.triangles = good.triangles;
    deep.triangles.resize(76);
    const int levels = 70;
    deep.nodeCount = 2 * levels + 1;
    deep.nodes.assign(32u * deep.nodeCount, 0);
    // Node 2i gets the leaf 2i + 1 and the next inner node 2i + 2: 0 leads to 1 and 2, and 138
    // leads to 139 and 140. Leaves stay all zero, and the total is 2 * 70 + 1 = 141 nodes.
    for (int i = 0; i < levels; ++i) {
        WriteU16LE(deep.nodes.data() + 32u * (2 * i) + 24, static_cast<uint16_t>(2 * i + 1));
        WriteU16LE(deep.nodes.data() + 32u * (2 * i) + 26, static_cast<uint16_t>(2 * i + 2));
    }
    VPackTree* t = fixtures::MakeTree(deep);
    EXPECT_FALSE(ValidateCollisionTree(*t));
    delete[] t->block;
    delete t;
}

// Tree and block forms of the same 20,000 triangles answer alike.
struct BigMap {
    std::vector<Triangle> tris = fixtures::Terrain(100, 1000, 7);
    Model tree, block;
    BigMap() {
        tree.Add(tris, true);
        block.Add(tris, false);
    }
};

TEST(MeshCollision, TwentyThousandTrianglesTreeAgreesWithBlock) {
    BigMap map;
    ASSERT_EQ(map.tris.size(), 20000u);
    ASSERT_EQ(TreeTriangleCount(*map.tree.nodes[0]->m_vptree), 20000u);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> xy(-20, 1020), z(-5, 15);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        const Vector4 c(xy(rng), xy(rng), z(rng));
        CollisionHit a{}, b{};
        // The segment runs upwards and the hit nearest its end wins, so the topmost surface in the
        // column is reported.
        const int ra = map.tree.root->HitSegment(4, Vector4(c.x, c.y, -300000), Vector4(c.x, c.y, 30000), &a, 0, 0);
        const int rb = map.block.root->HitSegment(4, Vector4(c.x, c.y, -300000), Vector4(c.x, c.y, 30000), &b, 0, 0);
        ASSERT_EQ(ra, rb) << i;
        if (ra) {
            EXPECT_NEAR(a.point.z, b.point.z, 0.1f);  // float steps along a 330,000-unit segment
            ++hits;
        }
        // Without a record only the yes or no answers are compared, not the contact points.
        EXPECT_EQ(map.tree.root->HitSphere(4, c, 3, nullptr, nullptr, 0, 0, 0, 0),
                  map.block.root->HitSphere(4, c, 3, nullptr, nullptr, 0, 0, 0, 0));
        EXPECT_EQ(map.tree.root->HitSweptSphere(4, c, c.Add(Vector4(30, -20, -8)), 2, 0, nullptr),
                  map.block.root->HitSweptSphere(4, c, c.Add(Vector4(30, -20, -8)), 2, 0, nullptr));
    }
    // Guards against empty agreement: two forms that both missed everywhere would pass the
    // comparisons above.
    EXPECT_GT(hits, 300);
}

TEST(MeshCollisionThreads, ConcurrentQueriesOnOneModel) {
    BigMap map;
    std::vector<Vector4> points;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> xy(0, 1000);
    for (int i = 0; i < 200; ++i) points.emplace_back(xy(rng), xy(rng), 5.0f);
    std::vector<float> expected;
    for (const Vector4& p : points) {
        CollisionHit h{};
        // Expected heights are taken before any thread starts.
        map.tree.root->HitSegment(4, Vector4(p.x, p.y, -300000), Vector4(p.x, p.y, 30000), &h, 0, 1);
        expected.push_back(h.point.z);
    }
    // One counter per thread, so no two threads write the same element and no lock is needed.
    std::vector<int> bad(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int rep = 0; rep < 5; ++rep)
                for (size_t i = 0; i < points.size(); ++i) {
                    CollisionHit h{};
                    const Vector4& p = points[i];
                    map.tree.root->HitSegment(4, Vector4(p.x, p.y, -300000), Vector4(p.x, p.y, 30000), &h, 0, 1);
                    Vector4 out;
                    float d;
                    map.tree.root->NearestSweptSphereHit(4, p, p.Add(Vector4(0, 0, -20)), 1, &out, &d);
                    // Exact comparison is intended: the same query on unchanged data must give the
                    // same float. The swept query only adds load of another kind; its result is
                    // not compared.
                    if (h.point.z != expected[i]) ++bad[t];
                }
        });
    // The threads hold references to locals of this test, so they must be joined before those go
    // away and before the counters are read.
    for (auto& th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
