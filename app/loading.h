#pragma once
// The loading screen: "NowLoading..." in the ASCII font over the last picture,
// drawn by the kernel's loading callback whenever a loader reports progress
// between CGame::BeginLoading and CGame::EndLoading. The text stays hidden
// for the first 80 calls, fades in over 32 and then a wave runs through its
// letters once every 64 calls.
#include <cstdint>
#include <mutex>

class CGame;
class C3DKV2;

constexpr int kNowLoadingLetters = 13;  // "NowLoading..."
extern const char kNowLoadingText[];

// Per-letter arrays of the text for one counter value.
struct NowLoadingLetters {
    int32_t x[kNowLoadingLetters];
    int32_t y[kNowLoadingLetters];
    float growth[kNowLoadingLetters];
    uint8_t alpha[kNowLoadingLetters];
};
void LayoutNowLoading(int counter, NowLoadingLetters& out);

// The counter after one drawn frame: + 1, and past 239 back to 176 (64 frames a cycle).
int16_t NextLoadingCount(int16_t counter);

// "loadCBsema": Begin/EndLoading hold it; the callback only tries it.
std::recursive_mutex& LoadingCallbackLock();

// The callback: 0 when the program is ending or the lock is held on another
// thread, else 1 (a frame is drawn when the kernel's pacing opens one).
int DrawNowLoading(CGame* game, C3DKV2* kernel, int mode);
// The same for the global game object (the loaders' entry).
int DrawNowLoading(int a, int b, int mode);
// The callback's twin that only closes an open loading frame.
int CloseLoadingFrame(CGame* game, C3DKV2* kernel);
