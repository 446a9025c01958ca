// The steer of homing effects: parameters from the definition records, the
// turn limit (straight on when close, a fixed turn when the aim lies behind,
// about x for a vertical flight) and the aim seen from the element's frame.
#include <gtest/gtest.h>

#include <cmath>

#include "field/homing.h"

namespace {

constexpr float kHomingTurn = homing::kTurnUnit;

float AngleBetween(const Vector4& a, const Vector4& b) {
    const float c = Dot3(a, b) / (a.Length3() * b.Length3());
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, c)));
}

TEST(HomingParams, RecordsOfTypeEightOverrideTheDefaults) {
    const int32_t none[4][4] = {};
    homing::SteerParams p = homing::ReadSteerParams(none, 4, 1.0f);
    EXPECT_FLOAT_EQ(p.rate, 1.0f);
    EXPECT_FLOAT_EQ(p.start, 10.0f);
    EXPECT_FLOAT_EQ(p.interval, 1.0f);
    EXPECT_FLOAT_EQ(p.end, 9999.0f);
    EXPECT_FLOAT_EQ(p.gainCap, 0.0f);
    EXPECT_FLOAT_EQ(homing::ReadSteerParams(none, 4, 0.0f).interval, 0.0f);

    const int32_t set[4][4] = {{8, 3, 250, 4}, {7, 4, 9, 9}, {8, 10, 50, 6}, {8, 4, 3, 120}};
    p = homing::ReadSteerParams(set, 4, 1.0f);
    EXPECT_FLOAT_EQ(p.rate, 2.5f);
    EXPECT_FLOAT_EQ(p.start, 4.0f);
    EXPECT_FLOAT_EQ(p.interval, 3.0f);
    EXPECT_FLOAT_EQ(p.end, 120.0f);
    EXPECT_FLOAT_EQ(p.gain, 0.5f);
    EXPECT_FLOAT_EQ(p.gainCap, 6.0f);
}

TEST(HomingSteer3D, TurnsByTheLimitOrStraightOn) {
    struct Case {
        const char* what;
        Vector4 velocity, aim;
        float rate;
        float turned;  // angle between old and new velocity
        Vector4 expected;  // unit direction, when checked exactly
        bool exact;
    };
    const float s = std::sin(kHomingTurn), c = std::cos(kHomingTurn);
    const Case cases[] = {
        {"aim within the limit", {0, 2, 0}, {std::sin(0.2f), std::cos(0.2f), 0}, 1.0f, 0.2f,
         {std::sin(0.2f), std::cos(0.2f), 0}, true},
        {"aim straight ahead", {0, 2, 0}, {0, 1, 0}, 1.0f, 0.0f, {0, 1, 0}, true},
        // Behind: turned about the vertical by the limit (right-hand rule).
        {"aim backward", {0, 2, 0}, {0, -1, 0}, 1.0f, kHomingTurn, {-s, c, 0}, true},
        // A vertical flight turns about x instead.
        {"aim backward, vertical", {0, 0, 3}, {0, 0, -1}, 1.0f, kHomingTurn, {0, s, c}, true},
        // A limit beyond pi turns by pi.
        {"aim backward, large rate", {2, 0, 0}, {-1, 0, 0}, 20.0f, 3.14159265f, {-1, 0, 0}, true},
        // Across: the slerp parameter is the chord fraction of the limit, so
        // the arc turned (u x theta) runs a little past the limit.
        {"aim across", {1, 0, 0}, {0, 1, 0}, 1.0f, 0.419f, {}, false},
        {"aim across, half rate", {1, 0, 0}, {0, 0, 1}, 0.5f, 0.235f, {}, false},
        // More than a right angle off, the turn still goes toward the aim
        // (the wider the angle, the further the arc runs past the limit).
        {"aim 120 degrees off", {1, 0, 0}, {-0.5f, 0.8660254f, 0}, 1.0f, 0.540f, {}, false},
        {"aim 170 degrees off", {0, 1, 0}, {0.1736482f, -0.9848078f, 0}, 1.0f, 1.205f, {}, false},
    };
    for (const Case& k : cases) {
        homing::SteerBody body;
        body.velocity = k.velocity;
        body.acceleration = Vector4(0, 0, -0.5f);
        homing::Steer3D(body, k.aim, k.rate);
        EXPECT_NEAR(body.velocity.Length3(), k.velocity.Length3(), 1e-4f) << k.what;
        EXPECT_NEAR(body.acceleration.Length3(), 0.5f, 1e-4f) << k.what;
        EXPECT_NEAR(AngleBetween(body.velocity, k.velocity), k.turned, 0.02f) << k.what;
        // The new direction leans toward the aim, in the plane of both.
        Vector4 n = body.velocity;
        n.Normalize3();
        if (k.exact) {
            EXPECT_NEAR(n.x, k.expected.x, 1e-4f) << k.what;
            EXPECT_NEAR(n.y, k.expected.y, 1e-4f) << k.what;
            EXPECT_NEAR(n.z, k.expected.z, 1e-4f) << k.what;
        } else {
            EXPECT_LT(AngleBetween(n, k.aim), AngleBetween(k.velocity, k.aim)) << k.what;
        }
        Vector4 a = body.acceleration;
        a.Normalize3();
        EXPECT_NEAR(Dot3(a, n), 1.0f, 1e-4f) << k.what << ": acceleration follows";
    }
}

TEST(HomingSteer3D, AnglesFollowTheHeading) {
    homing::SteerBody body;
    body.velocity = Vector4(0, 1, 0);
    homing::Steer3D(body, Vector4(1, 0, 0), 10.0f);  // within the limit: straight at x
    EXPECT_NEAR(body.rotZ, 1.5707963f - 3.14159265f, 1e-4f);
    EXPECT_FLOAT_EQ(body.rotY, 0.0f);
    homing::SteerBody up;
    up.velocity = Vector4(0, 0, 1);
    homing::Steer3D(up, Vector4(0, 0, 1), 1.0f);
    EXPECT_FLOAT_EQ(up.rotZ, 0.0f);
    EXPECT_NEAR(up.rotX, -(1.5707963f + 3.14159265f), 1e-4f);
}

TEST(HomingSteerPlanar, StaysInTheGroundPlane) {
    homing::SteerBody body;
    body.velocity = Vector4(0, 3, 4);  // full length 5
    body.acceleration = Vector4(0, 0, 1);
    homing::SteerPlanar(body, Vector4(0, -1, 0), 1.0f);
    EXPECT_FLOAT_EQ(body.velocity.z, 0.0f);
    EXPECT_FLOAT_EQ(body.acceleration.z, 0.0f);
    EXPECT_NEAR(body.velocity.Length3(), 5.0f, 1e-4f);
    EXPECT_NEAR(body.velocity.x, -5.0f * std::sin(kHomingTurn), 1e-4f);
    EXPECT_NEAR(body.velocity.y, 5.0f * std::cos(kHomingTurn), 1e-4f);

    homing::SteerBody flat;
    flat.velocity = Vector4(0, 3, 4);
    homing::SteerPlanar(flat, Vector4(1, 0, 0), 10.0f, true);  // horizontal speed only
    EXPECT_NEAR(flat.velocity.x, 3.0f, 1e-4f);
    EXPECT_NEAR(flat.rotZ, 1.5707965f, 1e-4f);
}

TEST(HomingSteer, NoVelocityLeavesTheBodyAlone) {
    homing::SteerBody body;
    body.velocity = Vector4(0, 0, 0);
    body.rotZ = 0.7f;
    homing::Steer3D(body, Vector4(1, 0, 0), 1.0f);
    homing::SteerPlanar(body, Vector4(1, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(body.rotZ, 0.7f);
    EXPECT_FALSE(std::isnan(body.velocity.x));
}

TEST(HomingAim, SeenFromTheElementsFrame) {
    Matrix4 yaw;
    MatrixIdentity(yaw);
    // Row vectors: the element's x axis points along world y, its y along -x.
    yaw.m[0] = 0.0f, yaw.m[1] = 1.0f, yaw.m[4] = -1.0f, yaw.m[5] = 0.0f;
    yaw.m[12] = 50.0f;                 // translation plays no part
    const Vector4 local = homing::AimInOwnFrame(yaw, Vector4(0, 1, 0), true);
    EXPECT_NEAR(local.x, 1.0f, 1e-5f);
    EXPECT_NEAR(local.y, 0.0f, 1e-5f);
    Matrix4 scaled = yaw;
    scaled.ScaleRows(3.0f, 3.0f, 3.0f);
    const Vector4 rescaled = homing::AimInOwnFrame(scaled, Vector4(0, 1, 0), true);
    EXPECT_NEAR(rescaled.x, 1.0f, 1e-5f);
    Matrix4 id;
    MatrixIdentity(id);
    const Vector4 same = homing::AimInOwnFrame(id, Vector4(0.6f, 0, 0.8f), false);
    EXPECT_NEAR(same.x, 0.6f, 1e-6f);
    EXPECT_NEAR(same.z, 0.8f, 1e-6f);
}

}  // namespace
