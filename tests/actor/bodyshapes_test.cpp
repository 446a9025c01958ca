// Body volume geometry: the shape-pair table with its separations, the
// stand-on test, the attack volumes (turned boxes, squared comparisons) and
// the clamps.
#include <cmath>

#include "actor/bodyshapes.h"
#include "actor/charatari.h"
#include "actor_support.h"
#include "model/obj.h"

namespace {

using namespace actortest;

CObj* Node(uint32_t shape, float x, float y, float z) {
    CObj* n = NewObj("shape");
    n->m_flags = shape;
    n->m_world.m[12] = x, n->m_world.m[13] = y, n->m_world.m[14] = z;
    return n;
}
// Unit box standing on its node: x, y in -0.5..0.5, z in 0..1.
CObj* Box(float x, float y = 0, float z = 0) {
    CObj* n = Node(0x200, x, y, z);
    n->m_bbox.min = Vector4(-0.5f, -0.5f, 0.0f);
    n->m_bbox.max = Vector4(0.5f, 0.5f, 1.0f);
    return n;
}
CObj* Sphere(float x, float y, float z, float r) {
    CObj* n = Node(0x400, x, y, z);
    n->m_bsphere.w = r / 0.578f;
    return n;
}
// Upright cylinder through the node, radius r (m.w), heights z0..z1 above it.
CObj* Cylinder(float x, float y, float z, float r, float z0 = 0, float z1 = 1) {
    CObj* n = Node(0x800, x, y, z);
    n->m_bbox.min = Vector4(-r, -r, z0, r);
    n->m_bbox.max = Vector4(r, r, z1, 0.0f);
    return n;
}
int Index(const CObj* n) { return static_cast<int>((n->m_flags >> 10) & 3); }

class BodyShapes : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        FillShapeContactTable();
    }
    void TearDown() override {
        for (CObj* n : nodes_) DeleteObj(n);
        ActorTest::TearDown();
    }
    CObj* Keep(CObj* n) {
        nodes_.push_back(n);
        return n;
    }
    int Contact(CObj* self, CObj* other, Vector4* a, Vector4* b, float ss = 1, float os = 1, int mode = 0) {
        return ShapeContactTable()[Index(self) * 3 + Index(other)](mode, Keep(self), Keep(other), a, b, ss, os,
                                                                   self->m_world.CopyTranslation(),
                                                                   other->m_world.CopyTranslation());
    }
    std::vector<CObj*> nodes_;
};

struct PairCase {
    const char* name;
    CObj* (*self)();
    CObj* (*other)();
    int contact;
    bool checkA;
    float ax, ay;
    float selfScale = 1.0f;
};

TEST_F(BodyShapes, PairTestsTouchAndSeparate) {
    const PairCase cases[] = {
        {"unit boxes 0.8 apart", [] { return Box(0); }, [] { return Box(0.8f); }, 1, true, -0.2f, 0.0f},
        {"boxes sharing a face", [] { return Box(0); }, [] { return Box(1.0f); }, 0, false, 0, 0},
        {"scaled box clears", [] { return Box(0); }, [] { return Box(0.8f); }, 0, false, 0, 0, 0.5f},
        {"spheres 0.9 apart", [] { return Sphere(0, 0, 1, 0.5f); }, [] { return Sphere(0.9f, 0, 1, 0.5f); }, 1, true,
         -0.1f, 0.0f},
        {"spheres 1.0 apart", [] { return Sphere(0, 0, 1, 0.5f); }, [] { return Sphere(1.0f, 0, 1, 0.5f); }, 0, false,
         0, 0},
        {"sphere above a box", [] { return Box(0); }, [] { return Sphere(0, 0, 1.5f, 0.3f); }, 0, false, 0, 0},
        {"cylinder beside a face", [] { return Box(0); }, [] { return Cylinder(0.8f, 0.3f, 0, 0.5f); }, 1, true,
         -0.2f, -0.075f},
        {"cylinder beside a face, exchanged", [] { return Cylinder(0.8f, 0.3f, 0, 0.5f); }, [] { return Box(0); }, 1,
         true, 0.2f, 0.075f},
        {"sphere beyond a corner", [] { return Box(0); }, [] { return Sphere(0.9f, 0.9f, 0.5f, 0.5f); }, 0, false, 0,
         0},
        {"sphere within reach of a corner", [] { return Box(0); }, [] { return Sphere(0.8f, 0.8f, 0.5f, 0.5f); }, 1,
         true, -0.0536f, -0.0536f},
        {"sphere in the corner band", [] { return Box(0); }, [] { return Sphere(0.95f, 0.8f, 0.5f, 0.5f); }, 1, false,
         0, 0},
        {"cylinders over each other", [] { return Cylinder(0, 0, 0, 0.5f); }, [] { return Cylinder(0.5f, 0, 2, 0.5f); },
         0, false, 0, 0},
        {"sphere and cylinder", [] { return Sphere(0, 0, 0.5f, 0.5f); }, [] { return Cylinder(0.6f, 0, 0, 0.5f); }, 1,
         true, -0.4f, 0.0f},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        Vector4 a(9, 9, 9), b(9, 9, 9);
        ASSERT_EQ(Contact(c.self(), c.other(), &a, &b, c.selfScale), c.contact);
        if (!c.checkA) continue;
        EXPECT_NEAR(a.x, c.ax, 1e-3f);
        EXPECT_NEAR(a.y, c.ay, 1e-3f);
        EXPECT_EQ(a.z, 0.0f);
        EXPECT_FLOAT_EQ(b.x, -a.x);
        EXPECT_FLOAT_EQ(b.y, -a.y);
    }
}

TEST_F(BodyShapes, CoincidentCentresGiveNoNaN) {
    Vector4 a(9, 9, 9), b(9, 9, 9);
    EXPECT_EQ(Contact(Sphere(1, 1, 1, 0.5f), Sphere(1, 1, 1, 0.5f), &a, &b), 1);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(b.x, 0.0f);
    EXPECT_EQ(Contact(Cylinder(1, 1, 0, 0.5f), Cylinder(1, 1, 0, 0.5f), &a, &b), 0);
    // The query form still sees the overlap.
    EXPECT_EQ(Contact(Cylinder(1, 1, 0, 0.5f), Cylinder(1, 1, 0, 0.5f), nullptr, nullptr, 1, 1, 1), 1);
    // A box over a curved body's centre is pushed a fixed way, not by 0/0.
    EXPECT_EQ(Contact(Box(0), Sphere(0, 0, 0.5f, 0.3f), &a, &b), 1);
    EXPECT_FALSE(std::isnan(a.x) || std::isnan(a.y));
    EXPECT_NEAR(std::fabs(a.x) + std::fabs(a.y), 0.8f, 1e-4f);
}

TEST_F(BodyShapes, StandOnNeedsTheTopWithinTheDrop) {
    CharAtari self;
    self.node = Keep(Box(0.3f, 0, 1.2f));
    CObj* below = Keep(Box(0));
    float top = -1;
    EXPECT_EQ(StandOnTest(&self, Vector4(), below, -0.5f, &top), 1);
    EXPECT_FLOAT_EQ(top, 1.0f);
    EXPECT_EQ(StandOnTest(&self, Vector4(), below, -0.1f, &top), 0);           // still above the top
    EXPECT_EQ(StandOnTest(&self, Vector4(1.0f, 0, 0), below, -0.5f, &top), 0);  // beside it
    CObj* ball = Keep(Sphere(0.7f, 0, 0.5f, 0.5f));                              // top at 1.0
    EXPECT_EQ(StandOnTest(&self, Vector4(), ball, -0.5f, &top), 1);
}

TEST_F(BodyShapes, AttackSphereMeetsATurnedBoxInItsOwnFrame) {
    // A long thin box turned a quarter: in the world it lies along y.
    CObj* n = Keep(Node(0x200, 0, 0, 0));
    n->m_bbox.min = Vector4(-1.0f, -0.1f, 0.0f);
    n->m_bbox.max = Vector4(1.0f, 0.1f, 1.0f);
    n->m_world.m[4] = 1.0f, n->m_world.m[5] = 0.0f;  // second row: heading a quarter turn
    CharAtari e;
    e.node = n;
    EXPECT_EQ(TestNodeVolumeSphere(&e, Vector4(0, 0.9f, 0.5f), 0.2f), 1);
    EXPECT_EQ(TestNodeVolumeSphere(&e, Vector4(0.9f, 0, 0.5f), 0.2f), 0);
    EXPECT_EQ(TestNodeVolumeCylinder(&e, Vector4(0, 0.9f, 0.0f), 0.2f, 1.0f, 0.0f), 1);
    EXPECT_EQ(TestNodeVolumeCylinder(&e, Vector4(0.9f, 0, 0.0f), 0.2f, 1.0f, 0.0f), 0);
    // The clamps never turn the point.
    Vector4 p(0, 0.9f, 0.5f);
    ClampToNodeVolumeSphere(&e, p);
    EXPECT_FLOAT_EQ(p.y, 0.1f);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
}

// A box far off its node, turned to several headings: a sphere grazing its
// farthest corner or its top edge from outside still touches, one a little
// further out does not. The corner is where a distance-based early reject
// that dropped the reach of the sphere or the box's offset would go wrong.
TEST_F(BodyShapes, AttackSphereGrazesTheFarCornerOfAnOffsetTurnedBox) {
    CObj* n = Keep(Node(0x200, 3.0f, -2.0f, 1.0f));
    n->m_bbox.min = Vector4(1.5f, 0.5f, 0.0f);
    n->m_bbox.max = Vector4(2.5f, 1.2f, 0.4f);
    CharAtari e;
    e.node = n;
    const float r = 0.3f;
    const float d = 0.7071f;
    for (float heading : {0.0f, 0.6f, 1.5708f, 2.5f, -2.0f}) {
        n->m_world.m[4] = std::sin(heading), n->m_world.m[5] = std::cos(heading);
        const float turn = n->m_world.AxisYAngleXY();
        // Sphere centres in the box's own frame, then into the world.
        struct Case {
            float x, y, z;
            int touch;
        } cases[] = {
            {2.5f + 0.9f * r * d, 1.2f + 0.9f * r * d, 0.2f, 1},  // beside the far corner
            {2.5f + 1.1f * r * d, 1.2f + 1.1f * r * d, 0.2f, 0},
            {2.0f, 1.2f + 0.9f * r, 0.4f + 0.1f * r, 1},  // over the far long edge
            {2.0f, 1.2f + 0.9f * r, 0.4f + 0.5f * r, 0},
            {2.0f, 0.8f, 0.4f + 0.9f * r, 1},  // above the top
            {2.0f, 0.8f, 0.4f + 1.1f * r, 0},
            {1.5f - 0.9f * r, 0.5f - 0.1f * r, 0.2f, 1},  // beside the near corner
        };
        for (const Case& c : cases) {
            Vector4 w(c.x, c.y, c.z);
            w.RotateZ(-turn);
            const Vector4 at(3.0f + w.x, -2.0f + w.y, 1.0f + w.z);
            EXPECT_EQ(TestNodeVolumeSphere(&e, at, r), c.touch)
                << "heading " << heading << " at (" << c.x << ", " << c.y << ", " << c.z << ")";
        }
    }
}

// The same scene in any unit of length gives the same answer.
TEST_F(BodyShapes, AttackTestsDoNotDependOnTheUnit) {
    for (float k : {0.1f, 1.0f, 10.0f}) {
        SCOPED_TRACE(k);
        // Cylinder of radius 1, height 2; the attack sphere 0.3 beyond its
        // rim and 0.3 above its top, radius 0.4: 0.42 away, no contact.
        CharAtari cyl;
        cyl.node = Keep(Cylinder(0, 0, 0, 1.0f * k, 0, 2.0f * k));
        EXPECT_EQ(TestNodeVolumeSphere(&cyl, Vector4(1.3f * k, 0, 2.3f * k), 0.4f * k), 0);
        EXPECT_EQ(TestNodeVolumeSphere(&cyl, Vector4(1.2f * k, 0, 2.1f * k), 0.4f * k), 1);
        // Sphere volume of radius 1 below an attack cylinder of radius 0.4
        // whose base is 0.3 above the centre, 1.3 away sideways.
        CharAtari ball;
        ball.node = Keep(Sphere(0, 0, 0, 1.0f * k));
        EXPECT_EQ(TestNodeVolumeCylinder(&ball, Vector4(1.3f * k, 0, 0), 0.4f * k, 1.0f * k, 0.3f * k), 0);
        EXPECT_EQ(TestNodeVolumeCylinder(&ball, Vector4(1.2f * k, 0, 0), 0.4f * k, 1.0f * k, 0.0f), 1);
    }
}

TEST_F(BodyShapes, ClampsBringThePointOntoTheVolume) {
    CharAtari cyl;
    cyl.node = Keep(Cylinder(0, 0, 0, 1.0f, 0, 2.0f));
    Vector4 p(3, 0, 5);
    ClampToNodeVolumeSphere(&cyl, p);
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(p.z, 2.0f);
    // Attack cylinder spanning 3..4 above a cylinder volume 0..2: the
    // middle between the volume's top and the attack's base.
    Vector4 q(0.5f, 0, 3.0f);
    ClampToNodeVolumeCylinder(&cyl, q, 0.5f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(q.z, 2.5f);
    CharAtari ball;
    ball.node = Keep(Sphere(0, 0, 0, 1.0f));
    Vector4 s(0, 3, 4);
    ClampToNodeVolumeSphere(&ball, s);
    EXPECT_NEAR(s.Length3(), 1.0f, 1e-5f);
}

}  // namespace
