// The map tests over the collision nodes of the scene's models: ground
// below, nearest contact, slide surfaces and keyed nodes, walls that stop a
// sweep while floors do not, and the ground height.
#include "actor_support.h"
#include "field/gamemain.h"
#include "fixtures/collision_writer.h"
#include "model/obj.h"

namespace {

using namespace actortest;
using fixtures::Triangle;

// Two triangles of a square from (x0, y0) to (x1, y1) at height z.
std::vector<Triangle> Flat(float x0, float y0, float x1, float y1, float z) {
    // Clockwise seen from above: the normal points up.
    return {{{Vector4(x0, y0, z), Vector4(x1, y1, z), Vector4(x1, y0, z)}},
            {{Vector4(x0, y0, z), Vector4(x0, y1, z), Vector4(x1, y1, z)}}};
}
// An upright square at x from y0 to y1, heights z0 to z1.
std::vector<Triangle> Wall(float x, float y0, float y1, float z0, float z1) {
    return {{{Vector4(x, y0, z0), Vector4(x, y1, z0), Vector4(x, y1, z1)}},
            {{Vector4(x, y0, z0), Vector4(x, y1, z1), Vector4(x, y0, z1)}}};
}

class MapQueries : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        root = NewObj("map");
        CObj* floor = Node(Flat(-10, -10, 10, 10, 0.0f), 0x1 | 0x4);
        CObj* wall = Node(Wall(3.0f, -10, 10, -1, 5), 0x1);
        CObj* slide = Node(Flat(-10, 20, 10, 30, 1.0f), 0x80);
        CObj* keyed = Node(Flat(-10, 40, 10, 50, 2.0f), 0x10);
        fixtures::LinkCollisionNodes(root, {floor, wall, slide, keyed});
        root->m_linked = 1;
        models[0] = root;
        scene.models = models;
        scene.modelCount = 1;
        plain.mapScene = &scene;
    }
    void TearDown() override {
        plain.mapScene = nullptr;
        DeleteObj(root);
        ActorTest::TearDown();
    }
    CObj* Node(const std::vector<Triangle>& tris, uint32_t flags) {
        CObj* n = root->AddChild("col", -1);
        fixtures::MakeCollisionNode(n, tris, false);
        n->m_flags = flags;
        return n;
    }
    GameMain plain;  // the field's own map tests, not the recording ones
    CObj* root = nullptr;
    CObj* models[1] = {};
    MapScene scene;
};

TEST_F(MapQueries, AnswerFromTheSceneModels) {
    Vector4 contact, normal;
    EXPECT_EQ(plain.HitCheck(Vector4(1, 1, 5), Vector4(0, 0, -10), &contact, &normal, 0x45F, nullptr), 1);
    EXPECT_NEAR(contact.z, 0.0f, 1e-5f);
    EXPECT_EQ(plain.HitCheck(Vector4(1, 1, 5), Vector4(0, 0, -10), &contact, &normal, 0x2, nullptr), 0);
    EXPECT_EQ(plain.HitTestMap(Vector4(2.7f, 0, 2), 0.5f, &contact, 0x1, nullptr, nullptr), 1);
    EXPECT_NEAR(contact.x, 3.0f, 1e-4f);
    EXPECT_EQ(plain.HitTestMap(Vector4(0, 25, 1.3f), 0.5f, &contact, 0x80, nullptr, &normal), 3);
    MapNodeRecord rec;
    EXPECT_EQ(plain.HitTestMap(Vector4(0, 45, 2.3f), 0.5f, &contact, 0x10, &rec, nullptr), 2);
    EXPECT_EQ(rec.found, 1);
    EXPECT_NEAR(plain.GetGroundHeight(Vector4(1, 1, 0)), 0.0f, 1e-4f);
    EXPECT_EQ(plain.GetGroundHeight(Vector4(100, 100, 0)), -100000.0f);
}

TEST_F(MapQueries, SweepIsStoppedByWallsNotFloors) {
    Vector4 contact, normal;
    // Low over the floor, along it: only a floor below.
    EXPECT_EQ(plain.HitCheckMovingSphere(Vector4(0, 0, 0.3f), Vector4(2, 0, 0.3f), 0.5f, nullptr, 0x1, nullptr, &contact,
                                      &normal, 1),
              0);
    EXPECT_NE(plain.HitCheckMovingSphere(Vector4(0, 0, 0.3f), Vector4(2, 0, 0.3f), 0.5f, nullptr, 0x1, nullptr, &contact,
                                      &normal, 0),
              0);
    EXPECT_EQ(plain.HitCheckMovingSphere(Vector4(2, 0, 1.0f), Vector4(2.8f, 0, 1.0f), 0.5f, nullptr, 0x1, nullptr,
                                      &contact, &normal, 1),
              1);
}

}  // namespace
