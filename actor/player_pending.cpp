// Operations of companions and the leader camera that player control calls.
// Until those land each does nothing: the camera stays where it is.
#include "actor/player.h"

void CPlayer::StartBasicAttack() { RequestAnimeByName("ANI_ATK0", -1, 0); }
void CPlayer::UpdateRegen() {}
void CPlayer::UpdateCameraFollow(int) {}
