/*
 * Runs the event whenever the game's step counter divides by 30, so these props share the same
 * steps; defeat only refills hp.
 */
#include "field/objects/eventcheckobj.h"

#include "app/game.h"

int CEventCheckObj::Action() {
    CGame* game = ArrangeGame();
    if (game && game->stepCounter % 30 == 0) game->RunEventByLabel(eventLabel, this);
    return 0;
}

int CEventCheckObj::OnDefeat(int) {
    if (defeatTimer == 0.0f) hp = maxHp;
    return 0;
}
