// The culling hook: the camera-mode shortcuts, the near and far depths, each
// side plane, the division by w, and the hook as model drawing calls it.
#include <gtest/gtest.h>

#include <memory>

#include "app/culling.h"
#include "app/game.h"
#include "app/global.h"
#include "gfx/kernel.h"

namespace {

// A view volume looking down +z from the origin: near 1, far 100, side planes
// x = +-z and y = +-z (normals pointing inside).
Matrix4 identityView = MatrixTranslation(0, 0, 0);
ViewVolume Volume(int mode = 0, const Matrix4* view = &identityView) {
    ViewVolume f;
    f.drawMode = mode;
    f.viewRef = view;
    const float s = 0.70710678f;
    f.planes[0] = Vector4(0, 0, 1);
    f.planes[1] = Vector4(0, 0, -1);
    f.planes[2] = Vector4(s, 0, s);
    f.planes[3] = Vector4(-s, 0, s);
    f.planes[4] = Vector4(0, s, s);
    f.planes[5] = Vector4(0, -s, s);
    f.nearDistance = 1.0f;
    f.farDistance = 100.0f;
    return f;
}

TEST(Culling, SpheresAgainstTheVolume) {
    const uint8_t set = 1, clear = 0;
    const CullCamera scene{0, nullptr}, other{1, &clear}, linked{1, &set}, second{2, nullptr};
    const struct {
        const char* what;
        int mode;
        const CullCamera* camera;
        Vector4 sphere;
        int visible;
    } cases[] = {
        {"inside", 0, &scene, {0, 0, 50, 1}, 1},
        {"before near", 0, &scene, {0, 0, 0.5f, 0.4f}, 0},
        {"touching near", 0, &scene, {0, 0, 0.5f, 0.5f}, 1},
        {"past far", 0, &scene, {0, 0, 102, 1.5f}, 0},
        {"reaching back from past far", 0, &scene, {0, 0, 102, 2.5f}, 1},
        {"left of plane 0", 0, &scene, {-30, 0, 10, 1}, 0},
        {"right of plane 1", 0, &scene, {30, 0, 10, 1}, 0},
        {"below plane 2", 0, &scene, {0, -30, 10, 1}, 0},
        {"above plane 3", 0, &scene, {0, 30, 10, 1}, 0},
        {"overlapping plane 1", 0, &scene, {11, 0, 10, 1}, 1},
        {"null camera is the scene's", 0, nullptr, {30, 0, 10, 1}, 0},
        // Shortcuts: everything passes.
        {"mode 1, scene camera", 1, &scene, {0, 0, -500, 1}, 1},
        {"mode 1, null camera", 1, nullptr, {0, 0, -500, 1}, 1},
        {"mode 1, camera mode 1 is tested", 1, &other, {0, 0, -500, 1}, 0},
        {"mode 2, camera mode 1", 2, &other, {0, 0, -500, 1}, 1},
        {"mode 2, scene camera is tested", 2, &scene, {0, 0, -500, 1}, 0},
        {"mode 3", 3, &second, {0, 0, -500, 1}, 1},
        {"linked object flagged", 0, &linked, {0, 0, -500, 1}, 1},
        {"linked object clear", 0, &other, {0, 0, -500, 1}, 0},
        {"camera mode 2 is tested", 0, &second, {0, 0, -500, 1}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CullSphere(c.sphere, c.camera, Volume(c.mode)), c.visible) << c.what;
}

TEST(Culling, CentreIsDividedByWUnlessWIsTiny) {
    Matrix4 view = identityView;
    ViewVolume f = Volume(0, &view);
    f.nearDistance = 2.5f;
    // w' = 2: the centre (0, 0, 4) becomes (0, 0, 2), before the near depth; (0, 0, 6) becomes z 3.
    view.m[15] = 2.0f;
    EXPECT_EQ(CullSphere(Vector4(0, 0, 4, 0.1f), nullptr, f), 0);
    EXPECT_EQ(CullSphere(Vector4(0, 0, 6, 0.1f), nullptr, f), 1);
    // |w| below 0.0001: the centre stays as it is (z 4 lies past near).
    view.m[15] = 0.00002f;
    EXPECT_EQ(CullSphere(Vector4(0, 0, 4, 0.1f), nullptr, f), 1);
    view.m[15] = -0.00002f;
    EXPECT_EQ(CullSphere(Vector4(0, 0, 4, 0.1f), nullptr, f), 1);
    // A volume without a view (before any camera ran) lets everything through.
    EXPECT_EQ(CullSphere(Vector4(5, -7, 9, 1), nullptr, ViewVolume{}), 1);
}

TEST(Culling, GameInstallsTheHookWithItsVolume) {
    auto global = std::make_unique<CGlobal>();
    CGame game;
    game.Init(global.get());
    ModelDrawWords& w = global->kernel.modelDraw;
    EXPECT_EQ(w.visibility, &CullSphereHook);
    EXPECT_EQ(w.visibilityArg, &game.frustum);
    game.frustum = Volume();
    const Matrix4 any{};
    EXPECT_EQ(w.visibility(Vector4(0, 0, 50, 1), nullptr, any, any, any, w.visibilityArg), 1);
    EXPECT_EQ(w.visibility(Vector4(0, 0, -50, 1), nullptr, any, any, any, w.visibilityArg), 0);
    SetCullingHook(global->kernel, nullptr, nullptr);
    EXPECT_EQ(w.visibility, nullptr);
    game.Release();
}

}  // namespace
