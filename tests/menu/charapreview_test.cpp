// The character preview: zoom and pitch held within their limits under
// the pad and pinches while yaw turns freely, the blink within five waits
// of the seeded generator, and the settling after a forced change.
#include <vector>

#include "menu/charapreview.h"
#include "menu_support.h"
#include "platform/random.h"

namespace menutest {
namespace {

class Preview : public MenuTest {
protected:
    CZumoCharaPreview* Make() {
        auto* p = NewMenuWindow<CZumoCharaPreview>();
        MenuCreateInfo in;
        ResetCreateInfo(&in);
        in.width = 400, in.height = 300;
        in.hitRight = 400, in.hitBottom = 300;
        p->Create(in);
        FullyOpen(p);
        return p;
    }
    void Frame(CZumoCharaPreview* p) {
        p->updated = 0;
        p->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
    }
};

TEST_F(Preview, ZoomAndPitchStayWithinTheirLimitsAndYawTurnsFreely) {
    CZumoCharaPreview* p = Make();
    EXPECT_FLOAT_EQ(p->zoom, 1.5f);
    const int button1 = PadState::BitIndex(PhysicalButtonBit(1));
    struct Case {
        int a, c, held;  // axes 1 and 3, button 1
        float zoom, pitch;
    };
    const Case cases[] = {
        {-127, 0, 1, 3.0f, 0.12217f},   // zoom in under button 1, up to 3
        {127, 0, 1, 0.75f, 0.12217f},   // and out, down to 0.75
        {0, -127, 0, 0.75f, 0.75f},     // tilt up to 0.75
        {0, 127, 0, 0.75f, -0.3f},      // and down to -0.3
    };
    for (const Case& c : cases) {
        pad.axis[1] = c.a, pad.axis[3] = c.c, pad.axis[2] = 100;
        pad.held[button1] = static_cast<uint8_t>(c.held);
        for (int s = 0; s < 400; ++s) Frame(p);
        EXPECT_FLOAT_EQ(p->zoom, c.zoom) << c.a << " " << c.c;
        EXPECT_NEAR(p->pitch, c.pitch, 1e-5f) << c.a << " " << c.c;
    }
    EXPECT_GT(p->yaw, 100.0f) << "no limit on the turn";
    // A pinch inside the window zooms within the same limits.
    pad = PadState();
    touch.touchActive = 1;
    touch.pinchState = 2;
    touch.pinchFirst = {100, 140, 100, 100};
    touch.pinchNow = {0, 400, 100, 100};
    for (int s = 0; s < 200; ++s) Frame(p);
    EXPECT_FLOAT_EQ(p->zoom, 3.0f);
}

TEST_F(Preview, ABlinkComesWithinFiveWaits) {
    for (uint32_t seed : {1u, 7u, 12345u}) {
        plat::SeedRand(seed);
        CZumoCharaPreview* p = Make();
        int steps = 0;
        while (p->faceState == 0 && steps < 1000) p->StepFace(), ++steps;
        EXPECT_LE(steps, 5 * 21) << seed;
        EXPECT_EQ(p->faceKey, 6) << "half shut first";
        std::vector<int> keys;
        for (int s = 0; s < 10; ++s) {
            p->StepFace();
            if (keys.empty() || keys.back() != p->faceKey) keys.push_back(p->faceKey);
        }
        EXPECT_EQ(keys, (std::vector<int>{6, 8, 6, 5}));
    }
}

TEST_F(Preview, AForcedOrChangedMemberResetsTheFaceAndSettlesAgain) {
    CZumoCharaPreview* p = Make();
    p->SetChara(0, 0);
    p->settle = 0;
    p->faceState = 2;
    p->SetChara(0, 0);
    EXPECT_EQ(p->settle, 0) << "the same member unforced: nothing";
    EXPECT_EQ(p->faceState, 2);
    p->SetChara(0, 1);
    EXPECT_EQ(p->settle, 1);
    EXPECT_EQ(p->faceState, 0);
    EXPECT_EQ(p->faceKey, 5);
    p->settle = 0;
    p->SetChara(3, 0);
    EXPECT_EQ(p->settle, 1);
    EXPECT_EQ(p->member, 3);
}

}  // namespace
}  // namespace menutest
