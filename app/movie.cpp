/*
 * Runs movie playback as a mode of the game loop. StartMovie opens the file and puts an SAviMgr
 * record in CGlobal::movie; while it is there, MovieInput passes pad presses and the finished
 * state to MovieStep, UpdateMovie decodes and moves the state from playing to ending, and
 * DrawMovie shows the centred picture. The decoder reaches the texture manager through the one
 * TexMovieHost object, which creates the texture, copies frames into it and draws its rectangles.
 * StopMovie frees the record, so a pointer to it must not be kept across UpdateMovie or
 * StartMovie.
 */
#include "app/movie.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "app/global.h"
#include "app/texdraw.h"
#include "effect/screenfade.h"
#include "gfx/texentry.h"
#include "gfx/vramcache.h"
#include "image/texmgr.h"
#include "gfx/kernel.h"
#include "platform/fs.h"
#include "platform/gpu_device.h"

namespace {

constexpr int kSkipFadeFrames = 30;

class TexMovieHost : public MovieTextureHost {
public:
    int CreateTexture(const char* name, int width, int height, MovieTexelLayout* layout) override {
        const size_t n = size_t(width) * size_t(height) * 3;
        // Opaque black. Both planes are one fresh zeroed block that is only
        // read, so its pages stay shared zero pages; the texels are made
        // opaque in place below instead of from a full plane of 0xFF, which
        // would add its size to the start-up's peak.
        const std::unique_ptr<uint8_t, void (*)(void*)> zero(static_cast<uint8_t*>(std::calloc(n, 1)), std::free);
        if (!zero) return -1;
        // Described as opaque 32-bit, so that the manager does not read the
        // whole picture back to find out.
        DecodedImage opaque;
        opaque.bitsPerPixel = 32;
        opaque.format.ResetForRead();
        opaque.format.baseFormat = 5;
        opaque.format.pixelBitFormat = 5;
        opaque.format.useAlpha = 0;
        const int slot = TexMgr().CreateTexture32(name, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                  zero.get(), zero.get(), 0, &opaque);
        // A slot without a texture is given back before failing, so that -1 leaves the caller
        // nothing to release.
        const TexEntry* e = TexMgr().Entry(slot);
        if (!e || !e->texture) {
            if (slot >= 0) TexMgr().ReleaseTexture(slot, 1);
            return -1;
        }
        // The zeroed source leaves alpha at 0 in this format, which would be transparent. The OR
        // sets the alpha byte and keeps the colour bits: 0x00000000 becomes 0xFF000000. X8R8G8B8
        // and R5G6B5 have no alpha to set.
        if (e->SurfaceFormat() == plat::gpu::FMT_A8R8G8B8) {
            plat::gpu::LockedRect lr;
            if (plat::gpu::Failed(e->texture->LockRect(0, &lr, nullptr, 0))) {
                TexMgr().ReleaseTexture(slot, 1);
                return -1;
            }
            for (int y = 0; y < e->height; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch));
                for (int x = 0; x < e->width; ++x) row[x] |= 0xFF000000u;
            }
            e->texture->UnlockRect(0);
        }
        // Frames are converted into whatever the texture was made with.
        switch (e->SurfaceFormat()) {
            case plat::gpu::FMT_X8R8G8B8: *layout = MovieTexelLayout::kXrgb32; break;
            case plat::gpu::FMT_R5G6B5: *layout = MovieTexelLayout::kRgb565; break;
            default: *layout = MovieTexelLayout::kArgb32; break;
        }
        return slot;
    }
    // The rows must already be in the layout CreateTexture reported, as the bytes are copied
    // without conversion. If the slot has no texture or the lock fails, the frame is dropped and
    // the old texels stay.
    void Upload(int slot, const uint8_t* rows, int width, int height, int pitch) override {
        TexEntry* e = TexMgr().Entry(slot);
        if (!e || !e->texture) return;
        // The render thread replays the previous frame's list, which may bind
        // this texture: let it finish before the texels change.
        WaitDrawIdle();
        plat::gpu::LockedRect lr;
        if (plat::gpu::Failed(e->texture->LockRect(0, &lr, nullptr, 0))) return;
        const int texelBytes = e->SurfaceFormat() == plat::gpu::FMT_R5G6B5 ? 2 : 4;
        // The smaller value keeps the copy inside one source row: 640 texels of 4 bytes need 2560,
        // but a pitch of 2048 limits the copy to 2048.
        const int rowBytes = std::min(width * texelBytes, pitch);
        for (int y = 0; y < height && y < e->height; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch), rows + size_t(y) * size_t(pitch),
                        size_t(rowBytes));
        e->texture->UnlockRect(0);
        // The device copy is filled again from the changed texels.
        if (g_vramTexturePool) g_vramTexturePool->MarkChanged(e->vramSlot);
    }
    void DrawRects(int slot, const MovieRect* rects, int count) override {
        // Rectangles are in render pixels.
        const float fx = ManagerUnitsPerLogical(TexMgr().Kernel(), false) / g_scaleX,
                    fy = ManagerUnitsPerLogical(TexMgr().Kernel(), true) / g_scaleY;
        for (int i = 0; i < count; ++i) {
            const MovieRect& r = rects[i];
            // The top colour byte becomes the alpha and the low 24 bits the colour: 0x80FFFFFF
            // gives 128 / 255, about 0.5, and 0xFFFFFF.
            TexMgr().DrawRect(slot, r.x0 * fx, r.y0 * fy, r.x1 * fx, r.y1 * fy, r.u0, r.v0, r.u1, r.v1, 0.5f,
                              static_cast<float>(r.colour >> 24) / 255.0f, 0, r.colour & 0xFFFFFF);
        }
    }
    void ReleaseTexture(int slot) override {
        if (slot >= 0 && TexMgr().IsUsed(slot)) TexMgr().ReleaseTexture(slot, 1);
    }
    uint32_t FrameSerial() const override { return g_global ? g_global->kernel.frameSerial : 0; }
    void WaitDrawIdle() override { ::WaitDrawIdle(); }
};

TexMovieHost g_host;

// The decoder reads the file itself, so the movie must be on the disk.
bool ExistsUnderRoot(const char* relative, void*) {
    return g_global && plat::FileExists(g_global->MakeRootPath(relative));
}

// Collects the new presses by physical button number, the form MovieStep takes. Physical button 6
// gives 0x40, the bit tested in skip mode 0; a button whose bit index is out of range stays 0.
uint32_t PressedPhysical(const PadState& pad) {
    uint32_t mask = 0;
    for (int b = 0; b < 8; ++b) {
        const int index = PadState::BitIndex(PhysicalButtonBit(b));
        if (index >= 0 && index < 18 && pad.pressed[index]) mask |= 1u << b;
    }
    return mask;
}

}  // namespace

MovieTextureHost* ShellMovieHost() { return &g_host; }

// "Movie\OP.DAT" is cut to "OP.DAT", then "OP", then lower-cased, giving "debug/movie/op.avi" if
// that exists and "debug/movie/op.mpg" otherwise. The .mpg path is returned unchecked, so the
// caller has to test it. A null name counts as empty.
std::string MoviePathOf(const char* name, bool (*exists)(const char*, void*), void* context) {
    std::string base = name ? name : "";
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base = base.substr(0, dot);
    for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string avi = "debug/movie/" + base + ".avi";
    if (exists && exists(avi.c_str(), context)) return avi;
    return "debug/movie/" + base + ".mpg";
}

// Returns 0 on success and failure alike; whether a movie is running shows in the movie member.
int CGlobal::StartMovie(const char* name, int skipMode, int flags) {
    StopMovie(*this);
    void* block = CoreMalloc(sizeof(SAviMgr), "SAviMgr");
    if (!block) return 0;
    // Built in place in a CoreMalloc block, so it must be ended by an explicit destructor call and
    // CoreFree, not by delete.
    SAviMgr* m = new (block) SAviMgr;
    m->path = MoviePathOf(name, ExistsUnderRoot, nullptr);
    // A missing movie is no error: the game goes on without it.
    if (!ExistsUnderRoot(m->path.c_str(), nullptr) || !m->texture.Open(MakeRootPath(m->path.c_str()), &g_host)) {
        m->~SAviMgr();
        CoreFree(block);
        return 0;
    }
    // Set only once the file is open, so a failed start leaves the member null, as StopMovie set
    // it.
    movie = m;
    m->skipLock = 30;
    m->skipMode = static_cast<uint8_t>(skipMode);
    m->flags = static_cast<uint8_t>(flags);
    m->shown = 0;
    if (!m->texture.IsFinished()) {
        m->texture.Update();
        m->width = m->height = 0;
        // The whole .mpg path is compared, so op.avi, which MoviePathOf prefers, starts no track
        // here.
        const int bgm = m->path == "debug/movie/op.mpg" ? 2 : m->path == "debug/movie/ed.mpg" ? 4 : -1;
        if (bgm >= 0 && game && game->sound.playBgm) game->sound.playBgm(bgm, 0, 1, 0);
    }
    if (game) game->screenFade.FadeIn(m->flags & 1, 1);
    return 0;
}

// The lock is read before it is lowered: from 30, calls 1 to 30 still see it non-zero and call 31
// is the first that accepts a skip. Finishing is not held back by the lock and wins over a button
// press.
int MovieStep(SAviMgr& m, uint32_t pressedMask, bool finished, ScreenFade* fade) {
    // The lock counts the steps already played: the 30 first never skip.
    const bool unlocked = m.skipLock == 0;
    if (m.skipLock > 0) --m.skipLock;
    if (m.state != 0) return 0;
    int reason = 0;
    if (finished) {
        reason = 2;
    } else if (unlocked) {
        if ((m.skipMode == 0 && (pressedMask & 0x40u)) || (m.skipMode == 1 && (pressedMask & 0xFFu))) reason = 1;
    }
    if (reason) {
        // Leaving state 0 makes later calls return 0 above, so the fade starts and the reason is
        // reported once per movie.
        m.state = 1;
        if (fade) fade->FadeOut(m.flags & 1, reason == 2 ? 0 : kSkipFadeFrames);
    }
    return reason;
}

void DrawMovie(CGlobal& g, int) {
    C3DKV2& k = g.kernel;
    k.SetDrawState(21, 0);
    SAviMgr* m = g.movie;
    // UpdateMovie raises this count, so nothing of the movie is drawn before its fifth update.
    if (!m || m->shown < 5) return;
    k.SetDrawState(7, 0);
    k.SetDrawState(9, 0);
    k.SetDrawState(5, 1);
    k.SetDrawState(0, 0);
    k.SetDrawState(6, 0);
    k.SetDrawState(1, 1);
    k.SetDrawState(3, 1);
    k.SetDrawState(2, 1, 15);
    if (m->width > 0 && !m->texture.IsFinished()) {
        const float w = static_cast<float>(m->width) * g_scaleX, h = static_cast<float>(m->height) * g_scaleY;
        // The scaled size is in render pixels, the unit DrawRects expects. The inner cast drops
        // the fraction so that the picture starts on a whole pixel: (1280 - 961) / 2 = 159.5
        // becomes 159.
        const float x = static_cast<float>(static_cast<int>((static_cast<float>(k.renderWidth) - w) / 2));
        const float y = static_cast<float>(static_cast<int>((static_cast<float>(k.renderHeight) - h) / 2));
        m->texture.Draw(x, y, x + w, y + h, 0xFFFFFFFFu);
    }
}

int MovieInput(CGlobal& g, int steps) {
    g.padState.Update(&g.kernel, g.pad, &g.rawPadMask);
    g.touch.Update(g.padState);
    SAviMgr* m = g.movie;
    if (!m) return 1;
    // Taken once per call: the steps of the loop share these presses, while the skip lock and the
    // step counter advance with each one.
    const uint32_t pressed = PressedPhysical(g.padState);
    for (int i = 0; i < steps; ++i) {
        if (g.game) ++g.game->stepCounter;
        if (MovieStep(*m, pressed, m->texture.IsFinished(), g.game ? &g.game->screenFade : nullptr) != 0 &&
            (m->flags & 2) && g.game &&
            g.game->sound.stopBgm)
            g.game->sound.stopBgm(30);
    }
    return 1;
}

void UpdateMovie(CGlobal& g, int) {
    SAviMgr* m = g.movie;
    if (!m) return;
    if (!m->texture.IsFinished()) {
        m->texture.Update();
        m->width = static_cast<int16_t>(m->texture.GetFrameWidth());
        m->height = static_cast<int16_t>(m->texture.GetFrameHeight());
    }
    // State 1 waits for the fade-out before stopping the decoder, so the picture stays under the
    // fade. State 2 frees the record once the texture reports that it is finished.
    switch (m->state) {
        case 0:
            if (m->shown < 5) ++m->shown;
            if (m->texture.IsFinished()) m->state = 2;
            break;
        case 1:
            if (!g.game || !g.game->screenFade.IsActive()) {
                m->texture.Stop();
                m->state = 2;
            }
            break;
        default:
            if (m->texture.IsFinished()) {
                // This frees m, so nothing after it may use the record.
                StopMovie(g);
            } else if (m->shown < 5) {
                ++m->shown;
            }
            break;
    }
}

// Does nothing without a movie, which lets StartMovie call it unconditionally. The global pointer
// is cleared first, so it does not refer to a half-destroyed record during the teardown.
void StopMovie(CGlobal& g) {
    SAviMgr* m = g.movie;
    if (!m) return;
    g.movie = nullptr;
    std::free(m->extra);
    m->texture.Close();
    m->~SAviMgr();
    CoreFree(m);
}
