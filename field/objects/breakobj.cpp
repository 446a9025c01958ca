/*
 * Defeat is stepped through defeatTimer: 0 starts it, 1 waits for the death motion, 10 to 20
 * fades, 20 asks for removal.
 */
#include "field/objects/breakobj.h"

#include <algorithm>

#include "actor/charatari.h"
#include "app/game.h"
#include "effect/efxmgr.h"

namespace breakobj {
bool HasLabel(const char* label) { return label[0] && label[0] != '-'; }
}  // namespace breakobj

int CBreakObj::Action() {
    if (!(condFlags & 0x3u)) SnapFieldObjectToGround(this);
    return CCharMgr::Action();
}

int CBreakObj::OnDefeat(int) {
    CGame* game = ArrangeGame();
    if (defeatTimer == 0.0f) {
        if (game && game->efx) game->efx->StopByOwner(this, 1, 0);
        SetAnimeByName("ANI_DEAD", -1, 1);
        if (game && breakobj::HasLabel(eventLabel)) game->RunEventByLabel(eventLabel, this);
        defeatTimer = 1.0f;
        alpha = 1.0f;
        ClearHitEntryFlags(this, 1);
        return 0;
    }
    // A negative aniDead skips this wait and goes straight to the fade.
    if (aniDead >= 0 && GetAnime(-1) == aniDead) return 0;
    if (defeatTimer >= 20.0f) return 1;
    // The timer jumps from 1 to 10 while still opaque; at 15 alpha is 0.5.
    if (defeatTimer < 10.0f)
        defeatTimer = 10.0f;
    else
        defeatTimer += timeStep;
    alpha = 1.0f - std::clamp((defeatTimer - 10.0f) / 10.0f, 0.0f, 1.0f);
    return 0;
}
