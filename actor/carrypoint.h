#pragma once
// Where a carrier holds the party member it has seized. The carrier's own
// step publishes the point of its grab node; the member's movement step, on
// another worker, reads it and follows it, and lets go once the carrier has
// withdrawn it (a stun, the defeat, the slam).
#include "core/math_vector.h"

class CCharMgr;

// The carrier holds: the member hangs at this point.
void PublishCarryPoint(const CCharMgr* carrier, const Vector4& at);
// The carrier has let go.
void WithdrawCarryPoint(const CCharMgr* carrier);
// 1 with the point while the carrier holds, -1 once it has let go, 0 when it
// has published nothing (the member waits where it is).
int CarryPointOf(const CCharMgr* carrier, Vector4* at);
// The carrier is gone, or no longer holds the member up but keeps it (the
// member moves and falls by its own step until the carrier lets go): its
// entry is dropped.
void ForgetCarryPoint(const CCharMgr* carrier);
