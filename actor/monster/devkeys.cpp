/*
 * Maps the planners' virtual keys to scan codes and reads the keyboard only while one atomic
 * switch, preset by the build, is on.
 */
#include "actor/monster/devkeys.h"

#include <atomic>

#include "platform/input.h"

namespace devkeys {
namespace {
#ifdef ENGINE_DEV_KEYS
std::atomic<bool> enabled{true};
#else
std::atomic<bool> enabled{false};
#endif
}  // namespace

bool Enabled() { return enabled.load(std::memory_order_relaxed); }
void SetEnabled(bool on) { enabled.store(on, std::memory_order_relaxed); }

int ScanOf(int virtualKey) {
    switch (virtualKey) {
    case kRightCtrl: return plat::scan::RControl;
    case kP: return plat::scan::P;
    case kO: return plat::scan::O;
    case kI: return plat::scan::I;
    case kU: return plat::scan::U;
    default: return -1;
    }
}

bool Down(int virtualKey) {
    const int code = ScanOf(virtualKey);
    return Enabled() && code >= 0 && plat::IsKeyDown(code);
}

bool Pressed(int virtualKey) {
    const int code = ScanOf(virtualKey);
    // While the switch is off or the key is unknown, the latch is not read, so this call does not
    // consume the press.
    return Enabled() && code >= 0 && plat::WasKeyPressed(code);
}

}  // namespace devkeys
