/*
 * Draws an animated text over the loading picture while a load runs. CGame::BeginLoading stores a
 * start counter and hands the kernel a callback; each call of it tries the shared lock, asks the
 * kernel for a frame, steps the counter, lays the letters out for the new value and draws them.
 * CGame::EndLoading takes the callback away again. The game's loadingCounter carries the animation
 * from call to call, and the lock guards it together with the callback's removal.
 */
#include "app/loading.h"

#include <cmath>
#include <cstdlib>

#include "app/game.h"
#include "app/global.h"
#include "field/ui/asciitext.h"
#include "gfx/kernel.h"
#include "image/scratch.h"

const char kNowLoadingText[] = "NowLoading...";

std::recursive_mutex& LoadingCallbackLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Works from the counter alone, so the same value gives the same picture. Alpha is 0 below 144,
// climbs from there (160 gives 16 * 255 / 32 = 127, 175 gives 247) and is 255 from 176 on.
void LayoutNowLoading(int counter, NowLoadingLetters& out) {
    uint8_t alpha = 255;
    if (counter < 144) alpha = 0;
    else if (counter < 176) alpha = static_cast<uint8_t>((counter - 144) * 255 / 32);
    for (int i = 0; i < kNowLoadingLetters; ++i) {
        out.x[i] = -2 * i;
        out.alpha[i] = alpha;
        // Letter i peaks at counter 184 + 2 * i and moves for 7 counts either side: letter 0
        // during 177..191, letter 12 during 201..215. At the peak g is 1, so y is -6 and growth
        // 0.4; at n = 7 they are -1 and about 0.005.
        const int n = counter - 184 - 2 * i;
        if (n >= -7 && n <= 7) {
            const float e = static_cast<float>(8 - std::abs(n)) / 8.0f;
            const float g = std::pow(e, 0.75f);
            out.y[i] = -static_cast<int32_t>(6.0f * g + 0.5f);
            out.growth[i] = 0.5f * g - 0.1f;
        } else {
            out.y[i] = 0;
            out.growth[i] = -0.1f;
        }
    }
}

int16_t NextLoadingCount(int16_t counter) {
    const int next = counter + 1;
    // 239 goes to 176, not 240. At both values the alpha is full and no letter is moving, so the
    // jump back does not show.
    return static_cast<int16_t>(next > 239 ? 176 : next);
}

int DrawNowLoading(CGame* game, C3DKV2* kernel, int mode) {
    if (kernel && kernel->endRequest) return 0;
    // Tried, not waited for: a loader's progress call gives up with 0 while another thread holds
    // the lock. The mutex is recursive, so a thread that already holds it gets through.
    std::unique_lock<std::recursive_mutex> lock(LoadingCallbackLock(), std::try_to_lock);
    if (!lock.owns_lock()) return 0;
    if (!game || !kernel) return 1;
    if (!kernel->BeginLoadingFrame(game->loadingCounter < 15 ? 3 : 2, mode)) return 1;
    // Stepped only after a frame has opened, so the counter counts drawn frames, not calls.
    if (!kernel->endRequest) game->loadingCounter = NextLoadingCount(game->loadingCounter);
    kernel->SetDrawState(24);
    kernel->SetDrawState(5, 0);
    // The loading blit left its depth behind; the text lies on top whatever its depth.
    kernel->SetDrawState(7, 0);
    NowLoadingLetters letters;
    LayoutNowLoading(game->loadingCounter, letters);
    kernel->SetDrawState(0, 0, 0);
    DrawAsciiText(*game, 340, 240, 1.0f, 0xFFCFCFFFu, kNowLoadingText, letters.x, letters.y, letters.growth,
                  letters.alpha);
    kernel->SetDrawState(7, 1);
    kernel->SetDrawState(5, 1);
    kernel->SetDrawState(29);
    kernel->SetDrawState(33);
    kernel->EndLoadingFrame();
    return 1;
}

int DrawNowLoading(int, int, int mode) {
    CGame* game = g_global ? g_global->game : nullptr;
    return DrawNowLoading(game, game ? game->kernel : g_kernel, mode);
}

int CloseLoadingFrame(CGame* game, C3DKV2* kernel) {
    std::lock_guard<std::recursive_mutex> lock(LoadingCallbackLock());
    if (!game || !kernel) return 0;
    kernel->SetDrawState(24);
    kernel->SetDrawState(5, 0);
    kernel->SetDrawState(5, 1);
    kernel->SetDrawState(29);
    kernel->SetDrawState(33);
    return kernel->EndLoadingFrame();
}

void CGame::BeginLoading(int count, int mode) {
    WaitDrawIdle();
    std::lock_guard<std::recursive_mutex> lock(LoadingCallbackLock());
    loadingCounter = static_cast<int16_t>(count);
    if (!kernel) return;
    CGame* self = this;
    C3DKV2* k = kernel;
    // The callback keeps bare pointers to the game and the kernel, so EndLoading has to run before
    // either goes away.
    kernel->SetLoadingCallback(mode, [self, k, mode] { return DrawNowLoading(self, k, mode); }, 1);
}

void CGame::EndLoading() {
    {
        // Taking the lock waits out a callback drawing on another thread. The inner block lets go
        // of it again before WaitDrawIdle.
        std::lock_guard<std::recursive_mutex> lock(LoadingCallbackLock());
        if (kernel) kernel->loadingCallback = nullptr;
    }
    WaitDrawIdle();
    // The load's pictures are read: their kept buffers go.
    ReleaseScratchBytes();
}

void CGame::SetLoadingCounter(int16_t count) {
    std::lock_guard<std::recursive_mutex> lock(LoadingCallbackLock());
    loadingCounter = count;
}
