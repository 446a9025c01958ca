// Field services the frame calls: the twin views, overlay movies, the fog,
// the presentation lists and the effect groups.
#include "field/fieldlater.h"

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
#include "image/mmv3.h"
#include "model/draw.h"
#include "model/obj.h"

// == Map scene draw: the twin views' target, shadow cascades and actors ==
// No twin-view target yet: the views would draw into the scene target, which
// the passes clear next, so they are left out.
bool BeginTwinViews(GameMain&) { return false; }
void SetTwinView(GameMain&, int) {}
void DrawTwinViewActors(GameMain&, int) {}
void EndTwinViews(GameMain&) {}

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

