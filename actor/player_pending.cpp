// Operations of companions that player control calls. Until those land each
// does nothing.
#include "actor/player.h"

void CPlayer::StartBasicAttack() { RequestAnimeByName("ANI_ATK0", -1, 0); }
void CPlayer::UpdateRegen() {}
