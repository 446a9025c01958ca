// Operations of skills, companions and the leader camera that player control
// calls. Until those land each does nothing: no skill starts, no charge
// effect shows, the camera stays where it is.
#include "actor/player.h"

int CPlayer::TrySkillInput() { return 0; }
void CPlayer::ResetCharge() {}
void CPlayer::ChargeEffectEvery5() {}
void CPlayer::ChargeEffectEvery25() {}
void CPlayer::ChargeFullEffect() {}
void CPlayer::UpdateCameraFollow(int) {}
