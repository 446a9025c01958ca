/*
 * Runs the event on defeat and refills hp, leaving defeatTimer untouched.
 */
#include "field/objects/eventatariobj.h"

#include "app/game.h"

int CEventAtariObj::OnDefeat(int) {
    if (defeatTimer == 0.0f) {
        if (CGame* game = ArrangeGame()) game->RunEventByLabel(eventLabel, this);
        hp = maxHp;
    }
    return 0;
}
