// Game flags as the field reads and writes them, the 62-member set inside
// two of them and the countdown flags. Objects stepped on the pass workers
// read and write flags too: every access is a relaxed atomic.
#include <cstdint>

#include "field/gamemain.h"
#include "field/gameservices.h"
#include "libmisc/libcpu.h"

namespace {
constexpr int kSetLow = 401, kSetHigh = 402;
constexpr int kTimedFirst = 3500, kTimedLast = 3789;
}  // namespace

int32_t GameMain::GetFlag(int flag) {
    if (static_cast<uint32_t>(flag) >= static_cast<uint32_t>(kGameFlagCount)) {
        CoreAlert("GetFlag flag_no over");
        return 0;
    }
    return GameFlagRead(flag);
}

void GameMain::SetFlag(int flag, int32_t value) {
    if (static_cast<uint32_t>(flag) >= static_cast<uint32_t>(kGameFlagCount)) {
        CoreAlert("SetFlag flag_no over");
        return;
    }
    GameFlagWrite(flag, value);
}

int GameMain::TestBit(int n) {
    if (static_cast<uint32_t>(n) > 61) return 0;
    const int flag = n < 31 ? kSetLow : kSetHigh;
    return (static_cast<uint32_t>(GameFlagRead(flag)) >> (n % 31)) & 1u;
}

void GameMain::SetBit(int n) {
    if (static_cast<uint32_t>(n) > 61) return;
    const int flag = n < 31 ? kSetLow : kSetHigh;
    GameFlagWrite(flag, static_cast<int32_t>(static_cast<uint32_t>(GameFlagRead(flag)) | (1u << (n % 31))));
}

void GameMain::TickTimedFlags() {
    for (int n = kTimedFirst; n <= kTimedLast; ++n) {
        const int32_t w = GameFlagRead(n);
        if ((w & 0xFF) != 0) continue;
        const int32_t counter = w >> 8;
        if (counter == 0) continue;
        // A negative counter keeps counting down; the shift is done unsigned.
        GameFlagWrite(n, static_cast<int32_t>(static_cast<uint32_t>(counter - 1) << 8));
    }
}
