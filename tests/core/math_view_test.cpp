/*
 * Checks the path from world coordinates to screen pixels, then the vertex initialisers and a
 * sphere strip. View matrices are mostly judged by where they send a chosen point. The viewport
 * tests share a projection cache that outlives a call and is tied to a frame counter, so their
 * fixture empties it before and after each test. The record tests fill memory with a marker byte
 * first, and the sphere test needs the core set up before it builds a buffer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/math_vertex.h"
#include "core/math_view.h"
#include "libmisc/frameinfo.h"
#include "libmisc/libcpu.h"

namespace {

constexpr float kViewHalfPi = 1.5707964f;

void ExpectViewNear(const Vector4& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

Vector4 Apply(const Matrix4& m, const Vector4& p) {
    Vector4 r;
    return TransformCoord(r, p, m);
}

TEST(LookAt, ExchangesYAndZIntoALeftHandedViewSpace) {
    const Vector4 up(0, 1, 0);
    Matrix4 v;
    MatrixLookAt(v, Vector4(0, 0, 0), Vector4(0, 10, 0), up, 0.0f);
    ExpectViewNear(Apply(v, Vector4(0, 10, 0)), 0, 0, 10);

    MatrixLookAt(v, Vector4(0, 0, 0), Vector4(10, 0, 0), up, 0.0f);
    ExpectViewNear(Apply(v, Vector4(10, 0, 0)), 0, 0, 10);
    ExpectViewNear(Apply(v, Vector4(0, 0, 1)), 0, 1, 0);   // world up is view up
    ExpectViewNear(Apply(v, Vector4(0, 1, 0)), -1, 0, 0);  // world left stays left

    // An eye away from the origin: the eye maps to the view origin.
    MatrixLookAt(v, Vector4(3, -2, 5), Vector4(3, 8, 5), up, 0.0f);
    ExpectViewNear(Apply(v, Vector4(3, -2, 5)), 0, 0, 0);
    ExpectViewNear(Apply(v, Vector4(3, 8, 6)), 0, 1, 10);
}

TEST(LookAt, RollAndCoincidentPoints) {
    const Vector4 up(0, 1, 0);
    Matrix4 v;
    // Only x, y and z decide whether the points coincide; w = 9 makes no difference. With no
    // direction to look in, the result is exactly the identity and the roll of 0.7 is dropped.
    MatrixLookAt(v, Vector4(1, 2, 3), Vector4(1, 2, 3, 9), up, 0.7f);
    Matrix4 id;
    MatrixIdentity(id);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(v.m[i], id.m[i]);

    Matrix4 plain, rolled;
    MatrixLookAt(plain, Vector4(0, 0, 0), Vector4(4, 7, 1), up, 0.0f);
    MatrixLookAt(rolled, Vector4(0, 0, 0), Vector4(4, 7, 1), up, kViewHalfPi);
    const Matrix4 expected = MatrixMultiply(plain, MatrixRotationZ(-kViewHalfPi));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(rolled.m[i], expected.m[i], 1e-6f);

    Matrix4 rot;
    MatrixLookAtRotation(rot, Vector4(0, 0, 0), Vector4(10, 0, 0));
    ExpectViewNear(Apply(rot, Vector4(1, 0, 0)), 0, 0, 1);
    ExpectViewNear(Apply(rot, Vector4(0, 0, 1)), 0, 1, 0);
}

TEST(Projection, PerspectiveAndOrthographic) {
    Matrix4 p;
    // A zero field of view gives a scale of 1 and not a division by zero; x then gets 1 / 2 for
    // the aspect of 2. m[11] = 1 with m[15] = 0 takes w from the view depth.
    MatrixPerspectiveFov(p, 0.0f, 2.0f, 1.0f, 101.0f);
    EXPECT_EQ(p.m[5], 1.0f);
    EXPECT_EQ(p.m[0], 0.5f);
    EXPECT_EQ(p.m[11], 1.0f);
    EXPECT_EQ(p.m[15], 0.0f);
    MatrixPerspectiveFov(p, kViewHalfPi, 4.0f / 3.0f, 1.0f, 101.0f);
    EXPECT_NEAR(p.m[5], 1.333333f, 1e-6f);  // the float 1.333333, not 4/3
    EXPECT_NEAR(p.m[0], 1.0f, 1e-6f);
    Vector4 r;
    TransformCoordProject(r, Vector4(0, 0, 1), p);
    EXPECT_NEAR(r.z, 0.0f, 1e-6f);
    TransformCoordProject(r, Vector4(0, 0, 101), p);
    EXPECT_NEAR(r.z, 1.0f, 1e-6f);

    // This form takes the planes before the angle. m[14] is -near * far / (far - near) = -101 /
    // 100.
    MatrixPerspective(p, 1.0f, 101.0f, kViewHalfPi);
    EXPECT_NEAR(p.m[0], 1.0f, 1e-6f);
    EXPECT_NEAR(p.m[14], -1.01f, 1e-6f);

    MatrixOrthographic(p, 4.0f, 2.0f, 1.0f, 3.0f);
    EXPECT_EQ(p.m[0], 0.5f);
    EXPECT_EQ(p.m[5], 1.0f);
    EXPECT_EQ(p.m[10], 0.5f);
    EXPECT_EQ(p.m[14], 1.0f);
}

class ProjectToViewportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProjectionCache();
        MatrixLookAt(viewA, Vector4(0, 0, 0), Vector4(0, 10, 0), Vector4(0, 1, 0), 0.0f);
        // The second view looks 45 degrees to the side, so the same point lands elsewhere and
        // shows which matrices were used.
        MatrixLookAt(viewB, Vector4(0, 0, 0), Vector4(10, 10, 0), Vector4(0, 1, 0), 0.0f);
        MatrixPerspectiveFov(proj, 1.0f, 960.0f / 544.0f, 1.0f, 1000.0f);
        frame.countsFrames = true;
        frame.fadeStepCounter = 5;
        frame.unscaledCoords = 1;
    }
    void TearDown() override { ResetProjectionCache(); }

    Vector4 Project(const Matrix4& view, int cached, const Matrix4* world = nullptr) {
        Vector4 out;
        return ProjectToViewport(out, Vector4(0, 10, 0), rect, &proj, &view, world, cached, frame);
    }

    Matrix4 viewA, viewB, proj;
    ViewportRect rect{0, 0, 960, 544};
    FrameInfo frame;
};

TEST_F(ProjectToViewportTest, CentreAndHalfScale) {
    // The point lies straight ahead, so it lands at half of 960 x 544. z is compared with itself,
    // which leaves only x and y tested.
    ExpectViewNear(Project(viewA, 0), 480, 272, Project(viewA, 0).z);
    const Matrix4 world = MatrixTranslation(0, 10, 0);  // applied before the view
    Vector4 moved = Project(viewA, 0, &world);
    EXPECT_NEAR(moved.y, 272.0f, 1e-3f);
    EXPECT_GT(std::fabs(moved.w - Project(viewA, 0).w), 1.0f);

    frame.unscaledCoords = 0;
    ExpectViewNear(Project(viewA, 0), 240, 136, Project(viewA, 0).z);

    // Off-centre rectangle.
    rect = ViewportRect{100, 50, 300, 250};
    frame.unscaledCoords = 1;
    // The rectangle holds edges, not a size: (100 + 300) / 2 = 200 and (50 + 250) / 2 = 150.
    ExpectViewNear(Project(viewA, 0), 200, 150, Project(viewA, 0).z);
}

TEST_F(ProjectToViewportTest, CachedMatrixLastsOneFrame) {
    const Vector4 a = Project(viewA, 0), b = Project(viewB, 0);
    // Without a clear gap between the two views, the checks below could not tell which matrices a
    // call used.
    ASSERT_GT(std::fabs(a.x - b.x), 10.0f);

    ExpectViewNear(Project(viewA, 1), a.x, a.y, a.z);
    ExpectViewNear(Project(viewB, 1), a.x, a.y, a.z);  // same frame: first call's matrices
    ExpectViewNear(Project(viewB, 0), b.x, b.y, b.z);  // uncached calls are unaffected
    // A new counter value retires the matrices kept under 5, so the next cached call takes viewB.
    frame.fadeStepCounter = 6;
    ExpectViewNear(Project(viewB, 1), b.x, b.y, b.z);

    // Without a counting kernel the cache is never trusted.
    frame.countsFrames = false;
    ExpectViewNear(Project(viewA, 1), a.x, a.y, a.z);
    ExpectViewNear(Project(viewB, 1), b.x, b.y, b.z);
}

TEST_F(ProjectToViewportTest, ScreenUsesTheLogicalSize) {
    frame.renderWidth = 1280;
    frame.renderHeight = 720;
    // 1280 * 0.75 = 960, and likewise 720 comes back to 544, so the centre is 480, 272 in spite of
    // the larger render size.
    frame.invScaleX = 960.0f / 1280.0f;
    frame.invScaleY = 544.0f / 720.0f;
    Vector4 out;
    ProjectToScreen(Vector4(0, 10, 0), out, &proj, &viewA, frame);
    ExpectViewNear(out, 480, 272, out.z, 1e-3f);

    // Without a kernel's frame values, the defaults: 960 x 544, coordinates halved.
    ProjectToScreen(Vector4(0, 10, 0), out, &proj, &viewA);
    ExpectViewNear(out, 240, 136, out.z, 1e-3f);
}

template <typename Record>
void Poison(Record& r) {
    // Any byte an initialiser skips keeps 0xCD, which is how the tests see that spare bytes are
    // not written.
    std::memset(&r, 0xCD, sizeof r);
}

TEST(VertexRecords, FieldsAndUntouchedBytes) {
    VertexUV uv;
    Poison(uv);
    // Depth is stored as 65535 minus the argument. 70000 - 65536 = 4464 is what 16 bits keep of y.
    InitVertexUV(&uv, -1, 70000, 0, 1, 2, 3, 4, 0.5f, 0.25f);
    EXPECT_EQ(uv.x, -1.0f);
    EXPECT_EQ(uv.y, 4464.0f);  // low 16 bits of 70000
    EXPECT_EQ(uv.depth, 65535);
    EXPECT_EQ(uv.c[0], 1);
    EXPECT_EQ(uv.c[3], 4);
    EXPECT_EQ(uv.v, 0.25f);
    EXPECT_EQ(uv.spare[0], 0xCD);
    EXPECT_EQ(uv.spare[1], 0xCD);
    InitVertexUV(&uv, 0, 0, 65535, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(uv.depth, 0);

    VertexColor col;
    Poison(col);
    InitVertexColor(&col, -1, 5, 65536, 9, 8, 7, 6);
    EXPECT_EQ(col.x, -1.0f);
    EXPECT_EQ(col.depth, 65535);  // 65535 - 65536 kept to 16 bits
    EXPECT_EQ(col.spare[0], 0xCD);

    SpriteCorner sprite[2];
    std::memset(sprite, 0xCD, sizeof sprite);
    InitVertexTex(sprite, 1, 2, 30, 40, 100, 255, 128, 64, 32, 0, 0, 1, 1);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(sprite);
    EXPECT_EQ(sizeof sprite, 40u);
    // Two records of 20 bytes: these offsets are the last two bytes of each, left unwritten.
    for (int i : {18, 19, 38, 39}) EXPECT_EQ(bytes[i], 0xCD) << i;
    EXPECT_EQ(sprite[1].x, 30);
    EXPECT_EQ(sprite[1].depth, 65435);
    EXPECT_EQ(sprite[1].c[1], 128);
    EXPECT_EQ(sprite[1].u, 1.0f);

    VertexUV3DEx ex;
    Poison(ex);
    InitVertexUV3DEx(&ex, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0.5f, 0.5f);
    EXPECT_EQ(ex.extra[2], 10);
    EXPECT_EQ(ex.spare, 0xCD);
    EXPECT_EQ(ex.z, 3.0f);

    VertexUV3D quad[6];
    const Vector4 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const float texels[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    EXPECT_EQ(InitQuadUV3D(quad, corners, texels, 1, 2, 3, 4), 65535);
    EXPECT_EQ(quad[3].x, 0.0f);  // second triangle starts at corner 0
    EXPECT_EQ(quad[5].y, 1.0f);
    EXPECT_EQ(quad[5].u, 0.0f);
}

class SphereStripTest : public ::testing::Test {
protected:
    // Another suite in the same process may have set the core up already, so that counts as
    // success too.
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
};

TEST_F(SphereStripTest, RingsFromPoleToPole) {
    VertexUV3D* buf = nullptr;
    const Vector4 centre(10, 20, 30);
    // Each stack is a ring of 4 + 1 vertex pairs, the first repeated to close it: 2 * 5 * 2 = 20.
    // Even indices run along the upper edge, odd ones along the lower.
    ASSERT_EQ(BuildSphereStrip(buf, 4, 2, centre, 2.0f), 20);
    ASSERT_NE(buf, nullptr);
    EXPECT_NEAR(buf[0].x, 10.0f, 1e-6f);
    EXPECT_NEAR(buf[0].y, 20.0f, 1e-6f);
    EXPECT_NEAR(buf[0].z, 32.0f, 1e-6f);
    for (int stack = 0; stack < 2; ++stack) {
        const VertexUV3D* ring = buf + stack * 10;
        // The ring closes exactly.
        EXPECT_EQ(ring[0].x, ring[8].x);
        EXPECT_EQ(ring[0].y, ring[8].y);
        EXPECT_EQ(ring[1].x, ring[9].x);
    }
    const VertexUV3D* last = buf + 10;
    for (int i = 1; i < 10; i += 2) {
        EXPECT_EQ(last[i].x, 10.0f);
        EXPECT_EQ(last[i].y, 20.0f);
        EXPECT_NEAR(last[i].z, 28.0f, 1e-5f);
    }
    EXPECT_NEAR(buf[1].x, 12.0f, 1e-5f);  // equator, first slice along +x
    EXPECT_NEAR(buf[3].y, 22.0f, 1e-5f);  // a quarter turn on: +y
    EXPECT_EQ(buf[5].c[0], 255);
    EXPECT_EQ(buf[5].u, 0.0f);
    CoreFree(buf);

    VertexUV3D* untouched = reinterpret_cast<VertexUV3D*>(0x1);
    // The return value is 2 * stacks * (slices + 1) even when nothing is built: 0 for no stacks,
    // -10 for -1. The pointer 0x1 is only a marker and has to come back unchanged.
    EXPECT_EQ(BuildSphereStrip(untouched, 4, 0, centre, 1.0f), 0);
    EXPECT_EQ(BuildSphereStrip(untouched, 4, -1, centre, 1.0f), -10);
    EXPECT_EQ(untouched, reinterpret_cast<VertexUV3D*>(0x1));

    ASSERT_EQ(BuildSphereStrip(buf, 12, 12, centre, 1.0f), 312);
    CoreFree(buf);
}

}  // namespace
