// The character preview: zoom and pitch held within their limits under
// the pad and pinches while yaw turns freely, the blink within five waits
// of the seeded generator, the face pictures it puts on the member's eye
// and mouth, and the settling after a forced change.
#include <string>
#include <vector>

#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/pools.h"
#include "field/gameservices.h"
#include "fixtures/character_model.h"
#include "fixtures/file_layer.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/image_writer.h"
#include "fixtures/menu_canvas.h"
#include "gfx/rendermesh.h"
#include "image/texmgr.h"
#include "menu/charapreview.h"
#include "menu_support.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scroperator.h"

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

// A party member whose object set has face pictures for the keys 5, 6, 8
// (eyes open, half shut, shut) and 15 (the mouth), on a head with "eye"
// and "mouth" sub-meshes, shown as the equipment menu shows it.
class PreviewFace : public Preview {
protected:
    void SetUp() override {
        Preview::SetUp();
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        Game().SetDataRoot(dir.c_str());
        library.Init(nullptr, &ScrText());
        set = library.CreateObjectSet("pc01", "a");
        library.CreateFaceSet(set, 4);
        for (int key : {5, 6, 8, 15}) {
            fixtures::ItpDesc d;
            d.width = d.height = 8;
            d.base = 5;
            d.bitFormat = 5;
            d.levels = {std::vector<uint8_t>(8 * 8 * 4, static_cast<uint8_t>(key * 10))};
            const std::string name = "chr/face" + std::to_string(key) + ".itp";
            ASSERT_TRUE(fixtures::WriteFileBytes(dir, name, fixtures::WriteItp(d)));
            ASSERT_EQ(library.AddFace(set, key, name.c_str()), 1);
            ASSERT_GE(library.FindFace(set, key), 0) << key;
        }
        InitGamePools();
        member = new CPlayer;
        member->kind = 1;
        member->modelRoot = fixtures::ReadIt3Memory(fixtures::FaceModelIt3(), "pc01");
        ASSERT_NE(member->modelRoot, nullptr);
        member->objSetLib = &library;
        member->objSetId = set;
        game.tables.party[0].actor = member;
        SetCurrentGame(&game);
    }
    void TearDown() override {
        SetCurrentGame(nullptr);
        game.tables.party[0].actor = nullptr;
        DeleteAllArranges();
        library.ReleaseAll();
        Game().SetDataRoot(".");
        filetest::RemoveFolder(dir);
        Preview::TearDown();
    }
    // The picture on the sub-mesh's material.
    int Shown(const char* subMesh) const {
        const CObj* node = member->modelRoot->FindNode(subMesh);
        return node && node->m_mesh && node->m_mesh->partCount > 0 ? node->m_mesh->parts[0].mat.GetStageTexture(0) : -2;
    }
    std::string dir;
    ObjSetLibrary library;
    int set = -1;
    CPlayer* member = nullptr;
};

TEST_F(PreviewFace, TheBlinkShowsOnTheMembersEyeAndMouth) {
    plat::SeedRand(7);
    CZumoCharaPreview* p = Make();
    // The equipment menu hands the preview the selector's member every frame.
    p->SetChara(0, 0);
    EXPECT_EQ(Shown("eye"), library.FindFace(set, 5)) << "eyes open";
    EXPECT_EQ(Shown("mouth"), library.FindFace(set, 15));
    std::vector<int> eyes{Shown("eye")};
    for (int frame = 0; frame < 5 * 21 + 10 && eyes.size() < 5; ++frame) {
        p->SetChara(0, 0);
        Frame(p);
        if (Shown("eye") != eyes.back()) eyes.push_back(Shown("eye"));
    }
    EXPECT_EQ(eyes, (std::vector<int>{library.FindFace(set, 5), library.FindFace(set, 6), library.FindFace(set, 8),
                                      library.FindFace(set, 6), library.FindFace(set, 5)}));
    EXPECT_EQ(Shown("mouth"), library.FindFace(set, 15));
    EXPECT_NE(Shown("head"), library.FindFace(set, 5)) << "only the face sub-meshes change";
}

// The field hides a member's hands while it carries no weapon; the
// preview shows them and drops the cached choice for the field to make again.
TEST_F(PreviewFace, TheDrawShowsTheHandsTheFieldHid) {
    member->weaponShown = 0;
    member->BindHandNodes();
    CObj* hand = member->modelRoot->FindNode("Null_tg_Rhand");
    ASSERT_NE(hand, nullptr);
    ASSERT_EQ(member->handNodes[0], hand);
    ASSERT_NE(member->modelRoot->FindNode("blade")->m_flags & NF_HIDDEN, 0u);
    CZumoCharaPreview* p = Make();
    p->SetChara(0, 0);
    Frame(p);
    fixtures::RecordingCanvas canvas;
    p->Draw(canvas);
    EXPECT_EQ(member->weaponShown, -1);
    EXPECT_EQ(hand->m_flags & NF_HIDDEN, 0u);
    EXPECT_EQ(member->modelRoot->FindNode("blade")->m_flags & NF_HIDDEN, 0u);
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
