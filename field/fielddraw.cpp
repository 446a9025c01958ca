// The field's scene draw and overlay: the 3D passes of the map, the
// characters and the effects, then the 2D layers over them. Both only record
// render commands; the render thread replays them.
#include "field/fielddraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "app/global.h"
#include "app/touchinput.h"
#include "platform/clock.h"
#include "effect/damagepopup.h"
#include "effect/efxmgr.h"
#include "effect/fieldeffects.h"
#include "effect/ripple.h"
#include "field/fieldstep.h"
#include "field/gamemain.h"
#include "field/puzzleplayer.h"
#include "field/hudpanels.h"
#include "field/numbers.h"
#include "field/playrecords.h"
#include "field/stepservices.h"
#include "field/ui/asciitext.h"
#include "field/ui/automap.h"
#include "field/ui/hud.h"
#include "field/ui/msgwindows.h"
#include "field/ui/worldpopups.h"
#include "gfx/kernel.h"
#include "gfx/rendertarget.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"
#include "menu/menuwindows.h"
#include "model/draw.h"
#include "model/obj.h"

using namespace FieldStep;

namespace {

// Draw-state codes of the kernel.
enum : int {
    kBlend = 0,
    kAddressing = 1,
    kAlphaTest = 2,
    kDepthWrite = 5,
    kCulling = 6,
    kDepthTest = 7,
    kDepthFunc = 8,
    kClear = 21,
};

constexpr uint32_t kBlack = 0x000000;
// The overlay colour while menu windows are up: the field behind them dims.

void ResetScreenStates(C3DKV2* k, int depth) {
    // Test and write switch together: 1 prepares for the 3D passes, 0 for flat screens.
    k->SetDrawState(kDepthTest, depth);
    k->SetDrawState(kDepthWrite, depth);
    k->SetDrawState(kDepthFunc, 0);
    k->SetDrawState(kCulling, 0);
    k->SetDrawState(kBlend, 0);
}

using FullLayout = FullLayoutScope;

// The 2D set-up: depth off and the clip transform over the window; both
// restored when it ends.
class Setup2D {
public:
    explicit Setup2D(C3DKV2* k) : k_(k), clip_(k->clipMatrix) {
        k->SetDrawState(kDepthTest, 0);
        k->SetDrawState(kDepthWrite, 0);
        // Layout space is 960 x 544. A window of 1920 x 1088 gives scales of 2 and offsets of 1
        // and -1, so clip x -1 and clip y 1, the top left corner, stay where they are.
        const float sx = static_cast<float>(k->windowWidth) / 960.0f, sy = static_cast<float>(k->windowHeight) / 544.0f;
        SetClipTransform(k, sx, sy, 1.0f, sx - 1.0f, 1.0f - sy, 0.0f);
    }
    // Only the clip matrix is put back. Depth test and write stay off, so code after the scope
    // that needs depth has to turn it on.
    ~Setup2D() { k_->clipMatrix = clip_; }
    Setup2D(const Setup2D&) = delete;
    Setup2D& operator=(const Setup2D&) = delete;

private:
    C3DKV2* k_;
    Matrix4 clip_;
};

bool MapViewOpen(GameMain& gm) { return gm.GetFlag(kFlagMapView) == 1; }

// Gold cap, the richest record and its trophy: the draws run before the
// frame's steps, so a value scripts raised last frame is capped here too.
void CapGold(GameMain& gm) {
    gm.fieldState.gold = std::min(gm.fieldState.gold, kGoldMax);
    PlayRecords::UpdateMaxMoney(static_cast<int>(gm.fieldState.gold));
}

// The key separates two draws of pass 0. Passes 0 to 3 belong to DrawFieldPasses; pass 4 is drawn
// by the overlay, after the screen fade.
void DrawEffects(CGame& game, int pass, int key) {
    GameMain& gm = *game.gameMain;
    game.efx->Draw(pass, &gm.GetViewBlockA(), &gm.GetViewBlockB(), key);
}

void DrawQueued(GameMain& gm, int group) {
    DrawQueuedModels(gm.GetViewBlockA(), gm.GetViewBlockB(), nullptr, group);
}

// Step 4: the field's 3D passes in their order and states.
void DrawFieldPasses(CGame& game, GameMain& gm) {
    C3DKV2* k = game.kernel;
    gm.DrawTwinViews();
    gm.scenePassWord = 1;
    k->SetDrawState(kClear, kBlack);
    ResetScreenStates(k, 1);
    DrawEffects(game, 1, 0);
    // The third argument is the alpha reference. Each later stage sets its own before it draws, so
    // a draw moved elsewhere in this list would be cut off at its new neighbour's threshold.
    k->SetDrawState(kAlphaTest, 1, 63);
    k->SetDrawState(kBlend, 0);
    gm.DrawMapScene(-1);
    gm.DrawActors();
    k->SetDrawState(kBlend, 0);
    // The sights are tested against the scene's depth but leave none of their own, so they cannot
    // hide what is drawn after them.
    k->SetDrawState(kDepthWrite, 0);
    DrawTargetSights(0);
    k->SetDrawState(kDepthWrite, 1);
    k->SetDrawState(kAlphaTest, 1, 31);
    DrawQueued(gm, 0);
    // The word is 0 just for the shadows and goes back to 1 for the effects and models that
    // follow.
    gm.scenePassWord = 0;
    k->SetDrawState(kBlend, 0);
    // Shadows need the depth of the map and the actors, so they come after both.
    gm.DrawActorShadows();
    gm.scenePassWord = 1;
    k->SetDrawState(kAlphaTest, 1, 7);
    DrawEffects(game, 0, 0);
    k->SetDrawState(kAlphaTest, 1, 15);
    DrawQueued(gm, 1);
    k->SetDrawState(kAlphaTest, 1, 7);
    DrawEffects(game, 0, 1);
    k->SetDrawState(kAlphaTest, 1, 1);
    DrawQueued(gm, 2);
    k->SetDrawState(kBlend, 0);
    DrawRipples(gm.GetViewBlockA(), gm.GetViewBlockB(), gm.billboard);
    DrawWeatherParticles(gm.GetViewBlockA(), gm.GetViewBlockB());
    gm.weatherOverlay.Draw();
    DrawEffects(game, 2, 0);
    gm.scenePassWord = 1;
    k->SetDrawState(kAlphaTest, 1, 15);
    DrawQueued(gm, 4);
    gm.scenePassWord = 0;
    k->SetDrawState(kAlphaTest, 0);
    // From here depth is ignored: model group 3 and effect pass 3 land on top of the scene
    // whatever their distance.
    k->SetDrawState(kDepthTest, 0);
    k->SetDrawState(kDepthWrite, 0);
    k->SetDrawState(kBlend, 0);
    k->SetDrawState(kAlphaTest, 1, 15);
    DrawQueued(gm, 3);
    DrawEffects(game, 3, 0);
    gm.scenePassWord = 0;
}

constexpr int kFlagNoExploringDraw = 531;

// The minimap texture over the map view: its window (centred on the view's
// target, 2 x halves a side) projected with the top-down camera, so
// unexplored ground is dark exactly where the map shows it.
void DrawMinimapOverView(GameMain& gm) {
    const MinimapImage& mm = gm.minimap;
    const int slot = mm.textures[mm.current];
    // No texture yet, or no used part of it, means there is nothing to lay over the map.
    if (slot < 0 || mm.count <= 0) return;
    const GameCamera& cam = *gm.camera;
    const Vector4 t = cam.viewTarget;
    // The window reaches twice the stored size to either side: a width of 100 covers x from target
    // - 200 to target + 200.
    const float hx = 2.0f * static_cast<float>(mm.width), hy = 2.0f * static_cast<float>(mm.height);
    Matrix4 viewProj;
    MatrixMultiply(viewProj, cam.overheadView, cam.overheadProj);
    float sx[2], sy[2];
    const float wx[2] = {t.x - hx, t.x + hx}, wy[2] = {t.y - hy, t.y + hy};
    for (int i = 0; i < 2; ++i) {
        Vector4 p;
        TransformCoord(p, Vector4(wx[i], wy[i], t.z, 1.0f), viewProj);
        // A corner behind the camera has no valid screen position and dividing by its w would
        // mirror it, so the whole draw is dropped.
        if (!(p.w > 0.0f)) return;
        // Projected -1..1 becomes the 480 x 272 layout with y turned over: 0.5 gives x 360 and y
        // 68.
        sx[i] = (p.x / p.w * 0.5f + 0.5f) * 480.0f;
        sy[i] = (0.5f - p.y / p.w * 0.5f) * 272.0f;
    }
    // Raster row 0 is the window's south edge: v runs up the screen.
    const float side = static_cast<float>(MinimapImage::kSide), used = static_cast<float>(mm.count) / side;
    // Higher world y is higher on the screen, so sy[1] is the top edge. Only the first count
    // texels of each side hold the map, hence the used share.
    TexMgr().DrawRect(slot, sx[0], sy[1], sx[1], sy[0], 0.0f, used, used, 0.0f, 0.0f, 1.0f);
}

// The minimap texture into the map image (alpha test 15).
void DrawMinimapIntoImage(C3DKV2* k, GameMain& gm) {
    const MinimapImage& mm = gm.minimap;
    const int slot = mm.textures[mm.current];
    if (slot < 0 || mm.count <= 0) return;
    const int oldRef = k->SetDrawState(kAlphaTest, 1, 15);
    // Only the used corner of the texture is stretched over the full image, with v running upwards
    // as in DrawMinimapOverView.
    const float used = static_cast<float>(mm.count) / static_cast<float>(MinimapImage::kSide);
    TexMgr().DrawRect(slot, 0.0f, 0.0f, 480.0f, 272.0f, 0.0f, used, used, 0.0f, 0.0f, 1.0f);
    // SetDrawState returned the earlier reference; a reference of 0 is put back as the test being
    // off.
    k->SetDrawState(kAlphaTest, oldRef ? 1 : 0, oldRef);
}

// Step 5: the map-view model into the map image, or onto the screen while
// the map view is open.
void DrawMapImage(CGame& game, GameMain& gm) {
    C3DKV2* k = game.kernel;
    MapScene* s = gm.mapScene;
    // Returning here also leaves the minimap mode and its frame count below untouched.
    if ((game.fieldFlags & 0x010) || !s || !s->mapViewModel || gm.timeMode != 0 || gm.GetFlag(kFlagMemoryMode))
        return;
    const bool mapView = MapViewOpen(gm);
    RenderTarget* image = game.fieldTargets[4];
    // The open map view goes straight to the screen and needs no image; otherwise a missing target
    // leaves nothing to draw into.
    if (!mapView && !image) return;
    if (!mapView) UseRenderTarget(k, image);
    k->SetDrawState(kClear, mapView ? 0x000010 : 0);
    k->SetDrawState(kDepthTest, 1);
    k->SetDrawState(kDepthWrite, 1);
    // The flag is off only for the draw below and set again after it, so a return added in between
    // would leave the model changed.
    s->mapViewModel->ClearFlagsRecursive(0x20);
    Vector4 colour(1.0f, 1.0f, 1.0f, mapView ? 0.6f : 1.0f);
    k->SetDrawState(kBlend, 0);
    gm.mapShaderWord = 1;
    const int oldRef = k->SetDrawState(kAlphaTest, 1, 1);
    Matrix4 world;
    world.Identity();
    GameCamera& cam = *gm.camera;
    if (mapView) {
        world.m[12] = static_cast<float>(gm.GetFlag(kFlagMinimapOffsetX));
        world.m[13] = static_cast<float>(gm.GetFlag(kFlagMinimapOffsetY));
        // The map view looks straight down on the panned target.
        cam.UpdateOverheadView();
        // The view volume follows the overhead camera for this one draw and is switched back right
        // after it.
        cam.UpdateViewVolume(1);
    }
    s->mapViewModel->Draw(&world, mapView ? cam.overheadView : gm.GetViewBlockA(),
                          mapView ? cam.overheadProj : gm.GetViewBlockB(), nullptr, 0xFFFFFFFFu, &colour, nullptr, 0,
                          0, nullptr);
    if (mapView) cam.UpdateViewVolume(0);
    k->SetDrawState(kAlphaTest, oldRef ? 1 : 0, oldRef);
    gm.mapShaderWord = 0;
    k->SetDrawState(kBlend, 0);
    // The minimap mode follows flag 434 once it has differed two frames running.
    const int wanted = gm.GetFlag(kFlagMapView) + 1;
    // With mode 1 and the flag newly at 1, wanted is 2: the first frame counts to 1, the second
    // reaches 2 and switches. A single frame in agreement clears the count, so a brief flicker of
    // the flag changes nothing.
    if (game.minimapMode != wanted) {
        if (++gm.picture.minimapModeCount >= 2) {
            game.minimapMode = wanted;
            gm.picture.minimapModeCount = 0;
        }
    } else {
        gm.picture.minimapModeCount = 0;
    }
    s->mapViewModel->SetFlagsRecursive(0x20);
    if (!gm.GetFlag(kFlagNoExploringDraw)) {
        if (mapView)
            DrawMinimapOverView(gm);
        else
            DrawMinimapIntoImage(k, gm);
    }
    if (mapView && gm.placeName[0]) {
        // The map's name in a dark blue box with a white frame.
        CTexMgr& t = TexMgr();
        char text[80];
        // A long name is cut to fit the buffer, ending included.
        std::snprintf(text, sizeof text, "#i%s", gm.placeName);
        int w = 0, h = 0;
        const float width = game.FontManager() ? game.FontManager()->GetTextWidth(text, 14.0f / 16.0f, &w, &h, 1.0f)
                                               : 0.0f;
        // The frame is the white box showing one unit past the blue one on each side. The text
        // width sizes both; without a font they shrink to an empty tag.
        t.FillRect(2.0f, 2.0f, width + 6.0f, 20.0f, 0xFFFFFF, 0.0f, 1.0f);
        t.FillRect(3.0f, 3.0f, width + 5.0f, 19.0f, 0x00003F, 0.0f, 1.0f);
        if (game.FontManager())
            game.FontManager()->Print(4, 4, text, 0, 0, 256, 256, 0xFFFFFFFFu, 0.0f, 1.0f, 14.0f / 16.0f, 1.0f, 0);
    }
    // The passes after this expect the screen as their target again.
    if (!mapView) UseRenderTarget(k, nullptr);
}

// Overlay movies: both slots, slot 1 first when the both-slots byte is set.
void DrawOverlayMovies(CGame& game, GameMain& gm) {
    C3DKV2* k = game.kernel;
    const OverlayMovies& om = gm.overlayMovies;
    // The later slot covers the earlier: slot 1 is on top normally, slot 0 when the byte is set.
    const int order[2] = {om.both ? 1 : 0, om.both ? 0 : 1};
    for (int slot : order) {
        const int tex = om.textureSlot[slot];
        if (!om.movie[slot] || tex < 0) continue;
        k->SetDrawState(kBlend, slot == 1 ? 1 : 0);
        Setup2D setup(k);
        CTexMgr& t = TexMgr();
        // A size of at least 1 keeps the texture coordinates below from dividing by zero.
        const float tw = static_cast<float>(std::max(1, t.GetWidth(tex))), th = static_cast<float>(std::max(1, t.GetHeight(tex)));
        float x0 = 0.0f, y0 = 0.0f, texelsPerBand = 64.0f;
        // Layout 0 draws at half size with the right edge at 402: a texture 256 wide runs from 274
        // to 402. Layout 1 is full size, centred on 240; other layouts start at the top left
        // corner.
        if (om.layout == 0) x0 = 402.0f - tw / 2.0f, y0 = 8.0f, texelsPerBand = 128.0f;
        else if (om.layout == 1) x0 = 240.0f - tw / 2.0f, y0 = 8.0f;
        const float scale = 64.0f / texelsPerBand;
        const float width = tw * scale, height = th * scale;
        // The picture is drawn in strips 64 units wide and the last takes the rest: a width of 480
        // gives seven full strips and one of 32.
        for (float bx = 0.0f; bx < width; bx += 64.0f) {
            const float bw = std::min(64.0f, width - bx);
            // Dividing by the scale turns screen units back into texels: at half size, bx 64
            // starts at texel 128.
            t.DrawRect(tex, x0 + bx, y0, x0 + bx + bw, y0 + height, bx / scale / tw, 0.0f, (bx + bw) / scale / tw, 1.0f,
                       0.0f, 1.0f);
        }
    }
    // Slot 1 may have left blending on.
    k->SetDrawState(kBlend, 0);
}

}  // namespace

// == Small pieces the tests check ==

int GameOverStripAlpha(int phase, int timer) {
    timer = std::clamp(timer, 0, 15);
    // Before phase 5 the strip darkens to 175 as the timer rises (timer 7 gives 81). From phase 5
    // on a falling timer takes it from 175 at 15 to 255 at 0, so the two halves join without a
    // jump.
    if (phase < 5) return timer * 175 / 15;
    return 175 + (15 - timer) * 80 / 15;
}

float GameOverPictureAlpha(int timer) { return std::min(1.0f, static_cast<float>(timer) / 15.0f); }

float PauseTextAlpha(uint32_t frame) {
    // Each step is 6 degrees and the sign is dropped, so the text pulses twice in 60 steps: full
    // at 15 and 45, gone at 0 and 30.
    return std::fabs(std::sin(6.0f * static_cast<float>(frame % 60) * 3.14159265f / 180.0f));
}

float ZoomSliderAlpha(uint32_t elapsed) {
    // This test comes first so that the unsigned subtraction below cannot wrap.
    if (elapsed >= 3000) return 0.0f;
    if (elapsed <= 2500) return 1.0f;
    // The last 500 ms fade out evenly: 2750 gives 250 * 0.002 = 0.5.
    return static_cast<float>(3000 - elapsed) * 0.002f;
}

// == View blocks ==

const Matrix4& GameMain::GetViewBlockA() const { return twinViewActive ? shadowBlock.view : camera->view; }
// The three getters switch on the same flag, so a pass that takes its matrices from them gets a
// matching set, either the twin view's or the camera's.
const Matrix4& GameMain::GetViewBlockB() const { return twinViewActive ? shadowBlock.proj : camera->proj; }
const Matrix4& GameMain::GetViewBlockC() const { return twinViewActive ? shadowBlock.tex : camera->viewProj; }

// == Actor draw passes ==

void GameMain::DrawActors() {
    picture.actorDraw = 1;
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o) continue;
        // Characters are skipped when parked far out at x below -50000; other objects draw only
        // with one of the 0xF0000 kind bits set.
        if (o->IsCharacterKind() ? o->GetPos()->x < -50000.0f : !(o->kind & 0xF0000)) continue;
        o->Draw(nullptr, nullptr, 0);
    }
    // An object's draw may change blending, so the next pass gets it back at 0.
    if (owner && owner->kernel) owner->kernel->SetDrawState(kBlend, 0);
    picture.actorDraw = 0;
}

void GameMain::DrawActorShadows() {
    C3DKV2* k = owner ? owner->kernel : nullptr;
    int oldRef = 0;
    if (k) {
        // Shadows are tested against the ground but write no depth, so overlapping ones do not cut
        // each other out.
        k->SetDrawState(kDepthWrite, 0);
        oldRef = k->SetDrawState(kAlphaTest, 1, 7);
    }
    Matrix4 temp;
    temp.Identity();
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        // Unlike DrawActors, this asks nothing of the kind bits of objects that are not
        // characters; their own DrawShadow decides.
        if (!o || (o->IsCharacterKind() && o->GetPos()->x < -50000.0f)) continue;
        o->DrawShadow(&temp, &GetViewBlockA(), &GetViewBlockB(), 1.0f);
    }
    if (k) {
        k->SetDrawState(kAlphaTest, oldRef ? 1 : 0, oldRef);
        // Depth write is set to 1, not to its earlier value; DrawFieldPasses has it on when it
        // calls this.
        k->SetDrawState(kDepthWrite, 1);
    }
}

void GameMain::ClearActorDrawFlags() {
    for (int i = 0; i < ArrangePool::Count(); ++i)
        if (CArrangeBase* o = ArrangePool::At(i)) o->ClearDrawFlags();
}

// == Scene draw ==

int CGame::DrawFieldScene() {
    GameMain* gmp = gameMain;
    if (!gmp) return 0;
    GameMain& gm = *gmp;
    // The cap comes before the checks below, so it holds even on frames that draw nothing.
    CapGold(gm);
    if (!leader || !kernel) return 0;
    C3DKV2* k = kernel;
    const bool mapView = MapViewOpen(gm);
    if (fieldFlags & 0x1000) {
        // A held screen: black, and no menu window.
        k->SetDrawState(kClear, kBlack);
        ResetScreenStates(k, 1);
    } else {
        if (gm.screenKind) {
            k->SetDrawState(kClear, kBlack);
            ResetScreenStates(k, 0);
            k->SetDrawState(kAlphaTest, 1, 15);
            if (gm.screenKind == 1) {
                AutoMap::DrawMapScreen();
            } else if (gm.screenKind == 2 && capturedScreen >= 0 && gm.screenObject) {
                // The captured field behind the menu, darkened by the overlay colour.
                CTexMgr& t = TexMgr();
                // The captured field may fill only part of its texture: 960 texels of a 1024 wide
                // one give u up to 0.9375. The limit of 1 covers textures smaller than the screen.
                const float w = 960.0f * k->invScaleX, h = 544.0f * k->invScaleY;
                const float tw = static_cast<float>(std::max(1, t.GetWidth(capturedScreen)));
                const float th = static_cast<float>(std::max(1, t.GetHeight(capturedScreen)));
                FullLayout layout(k);
                const uint8_t* c = gm.screenFx.OverlayColor;
                // The colour bytes are packed as 0xRRGGBB and tint the picture, which is what
                // darkens it.
                const uint32_t backdrop = (uint32_t(c[kColR]) << 16) | (uint32_t(c[kColG]) << 8) | c[kColB];
                t.DrawRect(capturedScreen, 0.0f, 0.0f, 960.0f, 544.0f, 0.0f, 0.0f, std::min(1.0f, w / tw),
                           std::min(1.0f, h / th), 0.0f, 1.0f, 0.0f, backdrop);
            }
            if (gm.screenKind == 3) DrawPuzzle(puzzlePlayer);
        } else {
            // The passes render into the scene target; the screen gets it
            // back as the scene image (the wave grid reads it too).
            // Without a scene target (none could be made) they draw on the screen.
            RenderTarget* scene = fieldTargets[0];
            const bool passes = !gm.picture.sceneOff;
            if (passes) {
                // Target changes come in pairs. The scene target is released before DrawMapImage,
                // which may select its own.
                if (scene) UseRenderTarget(k, scene);
                DrawFieldPasses(*this, gm);
                if (scene) UseRenderTarget(k, nullptr);
                DrawMapImage(*this, gm);
            }
            // With the map view open DrawMapImage has already filled the screen, and the scene
            // image would cover it.
            if (!mapView) {
                k->SetDrawState(kDepthTest, 1);
                k->SetDrawState(kDepthWrite, 1);
                k->SetDrawState(kDepthFunc, 4);
                k->SetDrawState(kDepthTest, 0);
                k->SetDrawState(kDepthWrite, 1);
                {
                    FullLayout layout(k);
                    // Without passes the target holds no new scene, so the screen is just cleared.
                    // Otherwise DrawZapScene gets the first try and the plain image is drawn only
                    // when it returns 0.
                    if (!passes) k->SetDrawState(kClear, kBlack);
                    else if (scene && !gm.DrawZapScene(scene->slot)) gm.DrawSceneImage(scene->slot);
                }
                k->SetDrawState(kDepthFunc, 0);
                k->SetDrawState(kDepthTest, 0);
                k->SetDrawState(kDepthWrite, 0);
                k->SetDrawState(kBlend, 0);
                k->SetDrawState(kAlphaTest, 1, 15);
                const int32_t v = gm.fieldState.waveStrength;
                float depth = 0.0f;
                int kind = 0;
                LeaderEnvironment(leader, &depth, &kind);
                // Strength is capped at 100 and scales the first three wave values: 50 gives 1.25,
                // 0.75 and 1.0. Kinds 3 and 4 get no waves.
                if (v > 0 && kind != 3 && kind != 4) {
                    FullLayout layout(k);
                    const float f = static_cast<float>(std::min(v, 100)) / 100.0f;
                    gm.DrawWaveGrid(kind, 5, 5, f * 2.5f, f * 1.5f, f * 2.0f, 3.0f, 0.65f);
                }
                k->SetDrawState(kDepthTest, 1);
                k->SetDrawState(kDepthWrite, 1);
            }
        }
        // Menu windows come last so that they lie over the field or whichever screen is up.
        DrawAllMenuWindows();
    }
    // The draw flags outlive a frame spent in the map view or on the captured screen.
    if (!mapView && gm.screenKind != 2) gm.ClearActorDrawFlags();
    // Models queued by this frame's passes have been drawn by now; left in place they would show
    // again next frame.
    ResetModelDrawQueue();
    return 0;
}

// == Overlay ==

void GameMain::DrawPauseScreen() {
    TexMgr().FillRect(0.0f, 0.0f, 480.0f, 272.0f, kBlack, 0.0f, 127.0f / 255.0f);
    CFontMgr_V* font = owner ? owner->FontManager() : nullptr;
    if (!font) return;
    // The pulse runs on the step counter, so its speed follows the game's steps.
    const float a = PauseTextAlpha(owner->stepCounter);
    font->PrintShadow(210, 130, "\xA3\xD0\xA3\xC1\xA3\xD5\xA3\xD3\xA3\xC5", 0, 0, 256, 256, 0xFFFFFFFFu, 0.0f, a, 0.75f,
                      1.0f, 0);
}

namespace {

// The HUD panels' draws onto the device, the touch regions they own.
class DeviceHudSink : public HudSink {
public:
    DeviceHudSink(GameMain& gm, CGame& game) : gm_(gm), game_(game) {}
    void Fill(float x0, float y0, float x1, float y1, uint32_t rgb, float alpha) override {
        TexMgr().FillRect(x0, y0, x1, y1, rgb, 0.0f, alpha);
    }
    void Atlas(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float alpha) override {
        // The sheet's slot is looked up for each draw, and Cell skips the draw while it is
        // negative.
        Cell(HudTexturesOf(game_).atlas, x0, y0, x1, y1, u0, v0, u1, v1, alpha);
    }
    int Text(int x, int y, float scale, uint32_t colour, const char* text) override {
        return DrawAsciiText(game_, x, y, scale, colour, text);
    }
    void Message(int x, int y, float scale, uint32_t colour, float alpha, const char* text) override {
        if (CFontMgr_V* font = game_.FontManager())
            font->PrintShadow(x, y, text, 0, 0, 256, 256, colour, 0.0f, alpha, scale, 1.0f, 0);
    }
    void Icon(int icon, float x, float y, float alpha, float scale) override {
        gm_.DrawIcon(icon, x, y, alpha, scale);
    }
    void Region(int id, float x0, float y0, float x1, float y1, int active) override {
        TouchInput* touch = ArrangeTouch();
        if (!touch) return;
        // The first call for an id registers it for drags; later calls only move it and set
        // whether it is active.
        if (!touch->FindRegion(id)) {
            touch->AddRegion(id);
            touch->SetRegionGestures(id, kTouchDrag);
        }
        touch->SetRegionArea(id, x0, y0, x1, y1);
        touch->SetRegionFlag(id, active, 0);
    }

private:
    // Texel corners of a 512 x 512 sheet.
    static void Cell(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                     float alpha) {
        if (slot < 0) return;
        // Texel 128 of the 512 wide sheet becomes 0.25.
        TexMgr().DrawRect(slot, x0, y0, x1, y1, u0 / 512.0f, v0 / 512.0f, u1 / 512.0f, v1 / 512.0f, 0.0f, alpha);
    }

    GameMain& gm_;
    CGame& game_;
};

uint32_t SinceLastZoom() {
    const TouchInput* touch = ArrangeTouch();
    // No touch input, or no pinch yet, counts as the longest possible time, which ZoomSliderAlpha
    // turns into 0.
    if (!touch || !touch->GetLastPinchTime()) return 0xFFFFFFFFu;
    return plat::NowMs() - touch->GetLastPinchTime();
}

}  // namespace

int GameMain::DrawHudPanels(int) {
    CGame* game = owner;
    if (!game || !game->kernel) return 1;
    C3DKV2* k = game->kernel;
    CTexMgr& t = TexMgr();
    DeviceHudSink sink(*this, *game);
    // This scope lasts for the whole method, so each return below puts the clip matrix back.
    Setup2D setup(k);
    k->SetDrawState(kAddressing, 0);
    // The same field flag that stops DrawMapImage also hides the gauges and the damage numbers.
    if (!(game->fieldFlags & 0x010)) {
        {
            FullLayout layout(k);
            DrawFieldGauges();
        }
        k->SetDrawState(kAddressing, 2);
        DrawDamagePopups();
    }
    const bool memory = GetFlag(kFlagMemoryMode) != 0;
    // Memory mode shows the system buttons whatever the two menu flags say; otherwise either flag
    // hides them.
    const bool systemButtons = memory || (!GetFlag(kFlagSystemMenu1) && !GetFlag(kFlagSystemMenu2));
    const float fade = interfaceFade[0];
    {
        FullLayout layout(k);
        k->SetDrawState(kDepthTest, 0);
        // The lists PrepareHud filled, in their order.
        DeviceHudCanvas canvas(*game);
        DrawHudLists(hud.lists, canvas, HudTexturesOf(*game), OverlayTint(*this));
        if (systemButtons) hud::DrawTransformButton(*this, sink, fade);
        k->SetDrawState(kAddressing, 2);
        hud::DrawTacticsDisplay(*this, sink, game->partyTactics);
        if (systemButtons) hud::DrawMenuButtons(*this, sink, fade);
        hud::DrawZoomSlider(*this, sink, SinceLastZoom());
        // The HUD's own lists.
        game->DrawHud();
        // The lock-on target panel.
        if (CCharMgr* target = lockOnTarget) {
            DrawWindowFrame(0, 16.0f, 48.0f, 256.0f, 136.0f, fade, 0xFFFFFFFFu);
            sink.Message(36, 60, 1.0f, 0xFFFFFF7Fu, fade, hud::LockOnName(target));
            char level[16];
            std::snprintf(level, sizeof level, "LV%2d", static_cast<int>(target->GetStatus(0)));
            DrawAsciiText(192, 64, 1.0f, 0xFFFFFFFFu, level);
            // The HP bar: a dark track and the share of HP left.
            const float maxHp = target->GetStatus(1), hp = target->GetStatus(2);
            // A target without maximum HP shows an empty bar instead of dividing by zero. 150 of
            // 600 HP gives 0.25, a bar from 36 to 86.
            const float share = maxHp > 0.0f ? std::clamp(hp / maxHp, 0.0f, 1.0f) : 0.0f;
            t.FillRect(36.0f, 80.0f, 236.0f, 86.0f, 0x202020, 0.0f, fade);
            t.FillRect(36.0f, 80.0f, 36.0f + 200.0f * share, 86.0f, 0x40E060, 0.0f, fade);
            hud::DrawWeakAttributes(target, sink);
            hud::DrawLockOnMark(sink, fade);
        }
    }
    // Letterbox and the fast-forward arrow.
    const float a = interfaceFade[1];
    // The second fade drives the bars. The arrow sits inside this block, so it shows only together
    // with them.
    if (a > 0.0f) {
        t.FillRect(0.0f, 0.0f, 480.0f, 16.0f, kBlack, 0.0f, a);
        t.FillRect(0.0f, 256.0f, 480.0f, 272.0f, kBlack, 0.0f, a);
        if (fastForward >= 45) {
            // One arrow head, two once the fast-forward runs at four times.
            const uint8_t alpha = static_cast<uint8_t>(std::clamp(static_cast<int>(a * 255.0f), 0, 255));
            std::vector<Vertex2D> v;
            // The heads are 8 units wide and 8 apart, so the second starts at 12, where the first
            // one's tip ends.
            for (int i = 0; i < (fastForward >= 90 ? 2 : 1); ++i) {
                const float x = 4.0f + 8.0f * static_cast<float>(i);
                v.push_back({255, 255, 255, alpha, x, 3.0f, 0, 0});
                v.push_back({255, 255, 255, alpha, x + 8.0f, 8.0f, 0, 0});
                v.push_back({255, 255, 255, alpha, x, 13.0f, 0, 0});
            }
            // Three corners make a triangle, so the count passed is a third of the vertices.
            t.DrawColoredPrim16(v.data(), static_cast<int>(v.size() / 3), 0, 0, 0xFFFFFFFFu);
        }
    }
    // Timers, right-aligned at x = 476.
    if (timeMode == 1 || memory) {
        hud::DrawMemoryTimers(*this, sink);
    } else if (timeMode == 2) {
        char text[32];
        FormatCountDown(text, sizeof text, GetFlag(kFlagFightTimer));
        DrawAsciiText(387, 1, 0.9f, 0xFFFFFFFFu, text);
    }
    return 1;
}

void FormatCountDown(char* out, int size, int steps) {
    steps = std::max(0, steps);
    // There are 30 steps to a second and 1800 to a minute: 2000 steps print 01:06:660. The last
    // field goes up to 957 in steps of 33, negative input prints zeros, and past 99 minutes only
    // the minutes stop.
    std::snprintf(out, static_cast<size_t>(size), "%02d:%02d:%03d", std::min(99, steps / 1800), steps / 30 % 60,
                  steps % 30 * 33);
}

int CGame::DrawFieldOverlay() {
    GameMain* gmp = gameMain;
    if (!gmp) return 0;
    GameMain& gm = *gmp;
    CapGold(gm);
    // When the global object asks for no drawing the overlay is skipped, but gold has already been
    // capped.
    if (!leader || !kernel || (global && !global->drawRequest)) return 0;
    C3DKV2* k = kernel;
    k->SetDrawState(kDepthTest, 0);
    k->SetDrawState(kDepthWrite, 0);
    k->SetDrawState(kDepthFunc, 0);
    k->SetDrawState(kCulling, 0);
    k->SetDrawState(kBlend, 0);
    k->SetDrawState(kAlphaTest, 1, 15);
    const bool mapView = MapViewOpen(gm);
    // Suspension or an open screen hides only this block; the portraits, notices, fade and message
    // windows below still draw.
    if (!gm.GetFlag(kFlagSuspended) && !gm.screenKind) {
        if (mapView) {
            DrawHud();
        } else {
            DrawTargetSights(-1);
            gm.emotions.Draw();
            k->SetDrawState(kAddressing, 2);
            // Movies use a lower alpha reference, which keeps their faint pixels; the HUD's 15 is
            // set again after them.
            k->SetDrawState(kAlphaTest, 1, 3);
            DrawOverlayMovies(*this, gm);
            k->SetDrawState(kAlphaTest, 1, 15);
            {
                FullLayout layout(k);
                CVisualName::Draw();
            }
            WorldPopups::DrawBalloons(gm.dropLabelCountdown);
            if (gm.hudReady) gm.DrawHudPanels(0);
            {
                FullLayout layout(k);
                gm.fieldLog.Draw(gm.interfaceFade[0]);
            }
            DrawGaugeOrbs();
            DrawTextPopups();
            // The countdown falls once per overlay drawn here, after the balloons have used it,
            // and stands still while the map view or a screen is open.
            if (gm.dropLabelCountdown > 0) --gm.dropLabelCountdown;
            {
                FullLayout layout(k);
                gm.eventAttackGauge.Draw();
            }
        }
    }
    DrawPortraits();
    // The notices go under the fade: a fade to black hides a level-up panel.
    {
        Setup2D setup(k);
        DrawNotices();
    }
    // The fade covers everything drawn so far. What comes after it stays visible on a black
    // screen, above all the message windows.
    screenFade.Draw();
    if (!gm.screenKind && !mapView) DrawEffects(*this, 4, 0);
    {
        Setup2D setup(k);
        for (MessageWindowRecord& w : gm.messageWindows) w.Draw();
        MessageFace::Draw();
    }
    if (gm.pauseBits & 0x8) gm.DrawPauseScreen();
    if (gm.gameOverPhase) {
        CTexMgr& t = TexMgr();
        // Despite its 0..255 scale the strip's alpha is handed over as a share of 1, and the box
        // covers the whole layout.
        t.FillRect(0.0f, 0.0f, 480.0f, 272.0f, kBlack, 0.0f,
                   static_cast<float>(GameOverStripAlpha(gm.gameOverPhase, gm.gameOverTimer)) / 255.0f);
        if (gm.gameOverTexture >= 0)
            t.DrawRect(gm.gameOverTexture, 120.0f, 0.0f, 368.0f, 136.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                       GameOverPictureAlpha(gm.gameOverTimer));
    }
    {
        Setup2D setup(k);
        // The selection comes last so that it stays readable over the pause and game over screens.
        FieldMessageWindows::DrawSelectMenu();
    }
    return 0;
}

// The earlier values are kept rather than assumed, so scopes may be nested and each hands back
// what it found.
FullLayoutScope::FullLayoutScope(C3DKV2* k, bool full)
    : k_(k), unscaled_(k->unscaledCoords), force_(k->forceScale) {
    k->unscaledCoords = full ? 1 : 0;
    k->forceScale = full ? 1 : 0;
}

FullLayoutScope::~FullLayoutScope() {
    k_->unscaledCoords = unscaled_;
    k_->forceScale = force_;
}
