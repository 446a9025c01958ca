// Field services the frame calls: the twin views, overlay movies, the fog,
// the presentation lists and the effect groups.
#include "field/frameservices.h"

#include <cstring>

#include "actor/charmgr.h"
#include "app/game.h"
#include "app/shelldraw.h"
#include "effect/efxmgr.h"
#include "field/camera.h"
#include "field/fieldframe.h"
#include "field/gamemain.h"
#include "field/mapchange.h"
#include "gfx/kernel.h"
#include "gfx/rendertarget.h"
#include "image/mmv3.h"
#include "model/draw.h"
#include "model/obj.h"

// == Map scene draw: the twin views ==
// Both views go into the 1024 x 512 twin-view target, view v in its half at
// x = 512 v, seen by shadow cascade v; the scene target the passes clear next
// is not touched, so the views outlive that clear.
namespace {
enum : int {
    kBlend = 0,
    kAlphaTest = 2,
    kDepthWrite = 5,
    kDepthTest = 7,
    kDepthFunc = 8,
    kDepthTest2 = 9,
    kNothing = 11,
    kClear = 21,
};

C3DKV2* TwinKernel(GameMain& gm) {
    CGame* game = gm.owner ? gm.owner : CurrentGame();
    return game ? game->kernel : nullptr;
}
}  // namespace

bool BeginTwinViews(GameMain& gm) {
    CGame* game = gm.owner ? gm.owner : CurrentGame();
    C3DKV2* k = TwinKernel(gm);
    // Without the target (no device could make it) or a camera there is
    // nowhere and nothing to see from: the views are left out.
    if (!game || !k || !game->captureTarget || !gm.camera) return false;
    UseRenderTarget(k, game->captureTarget);
    k->SetDrawState(kClear, 0);
    return true;
}

void SetTwinView(GameMain& gm, int view) {
    C3DKV2* k = TwinKernel(gm);
    if (!k || view < 0 || view > 1) return;
    // The halves are given in pixels of the target.
    const int32_t unscaled = k->unscaledCoords;
    k->unscaledCoords = 1;
    SetViewport(k, 512.0f * view, 0.0f, 512.0f + 512.0f * view, 512.0f);
    k->unscaledCoords = unscaled;
    gm.camera->PublishShadowCascade(view);
    gm.camera->UpdateViewVolume(2);
    k->SetDrawState(kDepthTest2, 1);
    k->SetDrawState(kDepthTest, 1);
    k->SetDrawState(kDepthWrite, 1);
    k->SetDrawState(kDepthFunc, 0);
    k->SetDrawState(kAlphaTest, 1, 0x3F);
    k->SetDrawState(kNothing, 1);
    // The kernel's pass word of the views is named by nothing the renderer
    // reads, so the model renderer's pass byte is left as it is.
}

void DrawTwinViewActors(GameMain& gm, int) {
    C3DKV2* k = TwinKernel(gm);
    if (!k) return;
    gm.DrawActors();
    k->SetDrawState(kBlend, 0);
    const Matrix4& view = gm.GetViewBlockA();
    const Matrix4& projection = gm.GetViewBlockB();
    const int refs[3] = {0x1F, 0xF, 1};
    for (int group = 0; group < 3; ++group) {
        k->SetDrawState(kAlphaTest, 1, refs[group]);
        DrawQueuedModels(view, projection, nullptr, group);
    }
    ResetModelDrawQueue();
}

void EndTwinViews(GameMain& gm) {
    CGame* game = gm.owner ? gm.owner : CurrentGame();
    C3DKV2* k = TwinKernel(gm);
    // The game camera's own matrices were never changed: only its view
    // volume goes back (no view slot of it is named to load).
    if (gm.camera) gm.camera->UpdateViewVolume(0);
    // Back to the scene target, or to the screen when there is none (the
    // passes then draw there).
    if (k && game) UseRenderTarget(k, game->fieldTargets[0]);
}

// == Overlay movies ==
// The movie's current frame into its texture slot.
void GameMain::UploadOverlayMovie(int index) {
    if (index < 0 || index > 1) return;
    Mmv3Movie* movie = overlayMovies.movie[index];
    if (movie && overlayMovies.textureSlot[index] >= 0) movie->UploadFrame(overlayMovies.textureSlot[index]);
}

// == Fog ==
FogState GameMain::GetSceneFog() const {
    FogState f{};
    if (mapScene) {
        std::memcpy(f.colour, mapScene->fogColour, sizeof f.colour);
        f.nearZ = mapScene->fogNear;
        f.farZ = mapScene->fogFar;
    }
    return f;
}

void GameMain::ApplySceneFog(const FogState& fog) {
    if (mapScene) {
        std::memcpy(mapScene->fogColour, fog.colour, sizeof fog.colour);
        mapScene->fogNear = fog.nearZ;
        mapScene->fogFar = fog.farZ;
    }
    // The model drawing fogs by distance from the eye: clear up to near, the
    // fog colour whole at far. A range that is not one (an unset scene) fogs nothing.
    if (fog.farZ > fog.nearZ)
        SetFogParams(Vector4(fog.colour[0], fog.colour[1], fog.colour[2], 1.0f), fog.nearZ, fog.farZ, 1.0f);
    else
        SetFogParams(Vector4(fog.colour[0], fog.colour[1], fog.colour[2], 1.0f), 0.0f, 100000.0f, 1.0f);
}

bool GameMain::SceneIsFogset() const {
    return mapScene && mapScene->mainModel && std::strcmp(mapScene->mainModel->m_name, "fogset") == 0;
}

// == Weather, item cues, presentation lists ==
void ClearFieldPresentation(GameMain& gm) {
    gm.actionPrompt = {};
    gm.prompts.Clear();
    gm.damagePopups.Clear();
}

void UnloadFieldEffectGroups(GameMain& gm) {
    CGame* game = gm.owner ? gm.owner : CurrentGame();
    CEfxMgr* efx = game ? game->efx : nullptr;
    UnloadMonsterEffectGroups(gm.mapChange, efx);
    UnloadEventEffectGroups(gm.mapChange, efx);
    if (efx) efx->UnkeepTextures(1);
    for (int i = 0; i < gm.partyEffectCount && i < GameMain::kPartyEffectFiles; ++i) {
        if (efx && gm.partyEffects[i].group[0]) efx->UnloadGroup(gm.partyEffects[i].group);
        gm.partyEffects[i] = PartyEffectFile{};
    }
    gm.partyEffectCount = 0;
    if (efx) efx->KeepTextures(1);
}

