#pragma once
// The development keys some boss planners poll (halve HP, add stun, play a
// fixed motion). Shipping play never sees them: every read answers false
// unless the build defines ENGINE_DEV_KEYS or a setting turned them on.
namespace devkeys {

// The virtual-key numbers the planners name.
enum : int { kRightCtrl = 163, kP = 80, kO = 79, kI = 73, kU = 85 };

bool Enabled();
void SetEnabled(bool on);
// The keyboard scan code of a virtual key the planners use; -1 for others.
int ScanOf(int virtualKey);
// Held now (gated).
bool Down(int virtualKey);
// Went down since the last read of it (gated; the read clears the latch,
// so one press answers true once).
bool Pressed(int virtualKey);

}  // namespace devkeys
