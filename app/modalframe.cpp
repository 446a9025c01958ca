// The global object's frames as a modal loop drives them: each frame draws
// the active mode and the modal on top, steps the input and the mode, and
// presents, as CGlobal::Frame does.
#include "app/modalframe.h"

#include "app/game.h"
#include "app/global.h"
#include "app/startcheck.h"
#include "effect/ripple.h"
#include "gfx/kernel.h"

namespace {

// Keeps only a reference to the global object, which must outlive it. Draw and Present pass state
// through renderPassFlag: Draw sets it, and Present reads and clears it.
class GlobalModalHost : public ModalFrameHost {
public:
    explicit GlobalModalHost(CGlobal& g) : g_(g) {}

    int BeginFrame() override {
        // The end request and the frame limit are tested first, so a run that is over opens no
        // further frame. A close due on this frame is requested just before the kernel begins it.
        if (g_.kernel.endRequest || g_.FrameLimitReached()) return 0;
        if (g_.options.closeAt > 0 && g_.framesShown == static_cast<uint32_t>(g_.options.closeAt))
            RequestWindowClose(g_.kernel);
        g_.frameLog.Begin();
        return g_.kernel.BeginFrame();
    }
    int FrameSteps() override { return g_.kernel.GetFrameSteps(); }
    bool FrameOpen() override { return g_.kernel.frameOpen != 0; }
    void PresentCallerFrame() override { Present(); }
    void ReopenCallerFrame() override {
        // The window is closing: the caller's frame end presents nothing.
        g_.kernel.frameLock = 1;
        g_.kernel.frameOpen = 1;
        // With the flag at 0, Present skips its SetDrawState(33) until something has been drawn
        // again.
        g_.renderPassFlag = 0;
    }
    void Draw(const std::function<void()>& extra) override {
        CGame& game = *g_.game;
        C3DKV2& k = g_.kernel;
        k.SetDrawState(24);
        if (game.callbacks.preDraw) game.callbacks.preDraw(game, 0, 0);
        k.SetDrawState(2, 1, 15);
        if (game.callbacks.overlay) game.callbacks.overlay(game, 0, 0);
        DrawTouchRipples();
        // The modal's drawing comes after the mode, its overlay and the ripples. An empty function
        // is allowed and draws nothing.
        if (extra) extra();
        k.SetDrawState(2, 1, 15);
        k.SetDrawState(29);
        g_.renderPassFlag = 1;
    }
    void StepInput() override {
        if (g_.game->sound.updateSe) g_.game->sound.updateSe();
        g_.StepInput();
    }
    int UpdateMode(int isLast, int isFirst) override {
        CGame& game = *g_.game;
        // A mode without an update callback counts as 1, so the steps go on. The ripples advance
        // even when the mode returns 0.
        const int r = game.callbacks.update ? game.callbacks.update(game, isLast, isFirst) : 1;
        UpdateRipples(1);
        return r;
    }
    void ProcessLoads() override { g_.game->ProcessDeferredLoads(); }
    int PresentFrame() override {
        Present();
        return g_.kernel.endRequest || g_.FrameLimitReached() ? 0 : 1;
    }
    CTouchList* TouchLists() override { return &g_.panels.touchList; }
    void EndOfFrame() override {
        if (g_.game->callbacks.post) g_.game->callbacks.post(*g_.game, 1, 0);
        g_.atode.Calc(0, 0);
    }

private:
    void Present() {
        // Done once for each Draw; clearing the flag keeps a second Present from repeating it.
        if (g_.renderPassFlag) g_.kernel.SetDrawState(33);
        g_.renderPassFlag = 0;
        // Keeps bit 2 and drops the rest: 7 becomes 4, 3 becomes 0.
        g_listState &= 4;
        g_.FinishFrame();
        g_.AfterFrameShown();
    }
    CGlobal& g_;
};

ModalFrameHost* g_hostOverride = nullptr;

}  // namespace

ModalFrameHost* GameModalFrameHost() {
    // A host that was set wins even when no game is running.
    if (g_hostOverride) return g_hostOverride;
    CGame* game = CurrentGame();
    CGlobal* g = game ? game->global : nullptr;
    if (!g || !g->kernel.Device()) return nullptr;
    static CGlobal* bound = nullptr;
    static GlobalModalHost* host = nullptr;
    // One host is kept and reused until a different global object turns up; the old one is then
    // deleted, so callers should ask again instead of keeping the pointer.
    if (bound != g) {
        delete host;
        host = new GlobalModalHost(*g);
        bound = g;
    }
    return host;
}

// Does not take ownership; null brings back the game's own host.
void SetModalFrameHost(ModalFrameHost* host) { g_hostOverride = host; }
