// Frame begin and end, pacing, loading frames, fades, the freeze effect,
// the screen capture and the camera.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math_view.h"
#include "gfx/kernel.h"
#include "gfx/window.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "platform/window.h"

using namespace plat::gpu;

namespace {

// The blit vertex of flexible format 0x4C4: position with reciprocal w,
// diffuse, specular, four texture-coordinate pairs (56 bytes).
constexpr uint32_t kFvfBlit = FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR | 0x400;
struct BlitVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float uv[4][2];
};
// 16 bytes of position, 8 of colours and 32 of coordinates. The size is passed as the stride of
// the draw, so a new field without a matching change to kFvfBlit would shift every vertex after
// the first.
static_assert(sizeof(BlitVertex) == 56, "blit vertex layout");

// The off-screen picture's quad: position and one texture set.
constexpr uint32_t kFvfPicture = FVF_XYZRHW | FVF_TEX1;
struct PictureVertex {
    float x, y, z, rhw;
    float u, v;
};

// The signed difference survives the wrap of the millisecond counter: with now at 0xFFFFFFF0 and
// the deadline at 5 the difference is -21, still before. It holds while the two lie less than 2^31
// ms apart, about 24 days.
bool Before(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) < 0; }

// Waits until the deadline: sleeps while more than a millisecond is left,
// then yields, so that a frame does not burn a core.
bool WaitUntil(uint32_t deadline) {
    bool waited = false;
    for (uint32_t now = plat::WallMs(); Before(now, deadline); now = plat::WallMs()) {
        waited = true;
        plat::SleepMs(static_cast<int32_t>(deadline - now) > 1 ? 1 : 0);
    }
    // False means that the deadline had already passed on entry, which is how EndFrame recognises
    // a late frame.
    return waited;
}

}  // namespace

// The blits at the end of a frame switch the depth test off, so this runs after them as well as at
// a frame's start. Writing with keep set also brings the shadow up to date for later cached
// settings.
void C3DKV2::ApplyFrameStartStates() {
    SetRenderStateNow(RS_ZENABLE, 1, 1);
    SetRenderStateNow(RS_ZWRITEENABLE, 1, 1);
    SetRenderStateNow(RS_CULLMODE, CULL_CCW, 1);
}

// A quit request is latched in endRequest and not cleared here, so once it is set every later call
// returns false and the frame functions return 0.
bool C3DKV2::PumpMessages() {
    if (cwindow_) cwindow_->Pump();
    if (window_ && window_->QuitRequested()) endRequest = 1;
    return endRequest == 0;
}

// Returns 1 when drawing may go on and 0 when the program is ending. A second call inside an open
// frame warns and returns 1 without touching the frame.
int C3DKV2::BeginFrame() {
    if (frameOpen) {
        plat::Alert("Warning: Lock shisugi!!");
        return 1;
    }
    if (endRequest) return 0;
    // The frame end's blit and any reset changed the stage bindings.
    stageTexture[0] = stageTexture[1] = nullptr;
    renderCommandList.Flush(0);
    renderCommandList.Flush(1);
    for (;;) {
        if (!PumpMessages()) return 0;
        // An inactive window holds the frame here. Going back through PumpMessages on each round
        // lets the message that reactivates or closes the window arrive.
        if (!IsAppActive()) {
            plat::SleepMs(1);
            continue;
        }
        if (!RecoverDevice(true)) continue;
        break;
    }
    renderCommandList.stageEmpty[0].store(0);
    // frameOpen has already caught a repeated BeginFrame. This lock also catches a loading frame
    // that was begun and not ended, because BeginLoadingFrame sets the lock but not frameOpen.
    if (frameLock) plat::Alert("lock sisugi");
    frameLock = 1;
    ApplyFrameStartStates();
    frameOpen = 1;
    return 1;
}

void C3DKV2::MeasureFrame(uint32_t now) {
    if (++fpsCount >= 30) {
        fpsCount = 0;
        // The rate is averaged over 30 calls: 30 frames in 500 ms give 16.67 ms each and 60 frames
        // per second. If no millisecond has passed, the rate is reported as 0 instead of dividing
        // by zero.
        const float per = static_cast<float>(now - fpsStart) / 30.0f;
        framesPerSecond = per > 0 ? 1000.0f / per : 0.0f;
        fpsStart = now;
    }
    // The factor counts in units of 33.333 ms, so a 50 ms frame gives 1.5. The limits keep a stall
    // of several seconds from counting as more than two units, and GetFrameSteps relies on that
    // range.
    float f = static_cast<float>(now - lastFrameTime) / 33.333f;
    if (f < 0.5f) f = 0.5f;
    if (f > 2.0f) f = 2.0f;
    frameTimeFactor = f;
    lastFrameTime = now;
}

// Stage 0 multiplies texture by diffuse and the specular colour is added on top, so a caller
// darkens with diffuse and brightens with specular. Every setting goes straight to the device and
// into the shadows. Callers bind the texture themselves.
void C3DKV2::SetBlitStates(bool linear) {
    SetRenderStateNow(RS_COLORVERTEX, 1, 1);
    SetRenderStateNow(RS_DIFFUSEMATERIALSOURCE, 1, 1);
    SetRenderStateNow(RS_ALPHABLENDENABLE, 1, 1);
    SetRenderStateNow(RS_BLENDOP, BLENDOP_ADD, 1);
    SetRenderStateNow(RS_SRCBLEND, BLEND_SRCALPHA, 1);
    SetRenderStateNow(RS_DESTBLEND, BLEND_INVSRCALPHA, 1);
    SetRenderStateNow(RS_SPECULARENABLE, 1, 1);
    SetRenderStateNow(RS_ALPHATESTENABLE, 0, 1);
    SetRenderStateNow(RS_FOGENABLE, 0, 1);
    SetTextureStageStateNow(0, TSS_COLOROP, TOP_MODULATE);
    SetTextureStageStateNow(0, TSS_COLORARG1, TA_TEXTURE);
    SetTextureStageStateNow(0, TSS_COLORARG2, TA_DIFFUSE);
    SetTextureStageStateNow(0, TSS_ALPHAOP, TOP_MODULATE);
    SetTextureStageStateNow(0, TSS_ALPHAARG1, TA_TEXTURE);
    SetTextureStageStateNow(0, TSS_ALPHAARG2, TA_DIFFUSE);
    SetTextureStageStateNow(1, TSS_COLOROP, TOP_DISABLE);
    SetTextureStageStateNow(1, TSS_ALPHAOP, TOP_DISABLE);
    const uint32_t f = linear ? TEXF_LINEAR : TEXF_POINT;
    SetSamplerStateNow(0, SAMP_MAGFILTER, f);
    SetSamplerStateNow(0, SAMP_MINFILTER, f);
    SetSamplerStateNow(0, SAMP_MIPFILTER, TEXF_NONE);
    // Clamping stops the linear filter from mixing in texels of the opposite edge at the border.
    SetSamplerStateNow(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    SetSamplerStateNow(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    if (renderDevice_) {
        // With no shaders bound, the fixed stages set above do the work, and the XYZRHW positions
        // are taken as screen pixels.
        renderDevice_->SetPixelShader(nullptr);
        renderDevice_->SetFVF(kFvfBlit);
        renderDevice_->SetVertexShader(nullptr);
    }
}

// Needs SetBlitStates first and the picture bound to stage 0. It opens and closes its own scene,
// so it must be called outside one, unlike DrawBlitQuad, which leaves the scene to its caller.
void C3DKV2::DrawPictureQuad(float y0, float y1, float u0, float u1, float v0, float v1) {
    if (!renderDevice_) return;
    // The picture is opaque and its quad white with a black specular colour:
    // blending, the colour modulate and the specular add change no texel.
    // Drawn without them and with one texture set, the quad costs the
    // software renderer far less per pixel; the blit states come back after.
    SetRenderStateNow(RS_ALPHABLENDENABLE, 0, 1);
    SetRenderStateNow(RS_SPECULARENABLE, 0, 1);
    SetTextureStageStateNow(0, TSS_COLOROP, TOP_SELECTARG1);
    SetTextureStageStateNow(0, TSS_ALPHAOP, TOP_SELECTARG1);
    renderDevice_->SetFVF(kFvfPicture);
    const float x1 = static_cast<float>(renderWidth);
    // Strip order: top left, top right, bottom left, bottom right. The first three corners make
    // one triangle and the last three the other.
    const PictureVertex q[4] = {{0, y0, 0, 1, u0, v0}, {x1, y0, 0, 1, u1, v0}, {0, y1, 0, 1, u0, v1}, {x1, y1, 0, 1, u1, v1}};
    renderDevice_->BeginScene();
    renderDevice_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(PictureVertex));
    renderDevice_->EndScene();
    renderDevice_->SetFVF(kFvfBlit);
    SetTextureStageStateNow(0, TSS_COLOROP, TOP_MODULATE);
    SetTextureStageStateNow(0, TSS_ALPHAOP, TOP_MODULATE);
    SetRenderStateNow(RS_ALPHABLENDENABLE, 1, 1);
    SetRenderStateNow(RS_SPECULARENABLE, 1, 1);
}

// Splits the surroundings of the picture into four bands: full-width ones above and below, and
// left and right ones only as high as the picture, so no pixel is cleared twice. Needs a device,
// and leaves the viewport on the last band cleared, so the caller must set its own again.
void C3DKV2::ClearOutside(const Rect& inside, uint32_t argb) {
    const int32_t w = windowWidth, h = windowHeight;
    const Rect parts[4] = {{0, 0, w, inside.top},
                           {0, inside.bottom, w, h},
                           {0, inside.top, inside.left, inside.bottom},
                           {inside.right, inside.top, w, inside.bottom}};
    for (const Rect& r : parts) {
        const int32_t x0 = std::max(r.left, 0), y0 = std::max(r.top, 0);
        const int32_t x1 = std::min(r.right, w), y1 = std::min(r.bottom, h);
        // Empty bands are left out before the unsigned casts below, where a negative width would
        // turn into a huge one.
        if (x1 <= x0 || y1 <= y0) continue;
        Viewport vp;
        vp.x = static_cast<uint32_t>(x0);
        vp.y = static_cast<uint32_t>(y0);
        vp.width = static_cast<uint32_t>(x1 - x0);
        vp.height = static_cast<uint32_t>(y1 - y0);
        renderDevice_->SetViewport(vp);
        renderDevice_->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, argb, 1.0f, 0);
    }
}

// The caller opens the scene, binds the texture and sets the states. z counts only while the depth
// test is on.
void C3DKV2::DrawBlitQuad(float y0, float y1, float u0, float u1, float v0, float v1, uint32_t diffuse,
                          uint32_t specular, float z) {
    if (!renderDevice_) return;
    const float x1 = static_cast<float>(renderWidth);
    BlitVertex q[4] = {};
    const float xs[4] = {0, x1, 0, x1}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
        q[i].x = xs[i];
        q[i].y = ys[i];
        q[i].z = z;
        q[i].rhw = 1.0f;
        q[i].diffuse = diffuse;
        q[i].specular = specular;
        // The vertex format carries four coordinate sets, so all are filled alike, although the
        // blit states leave only stage 0 enabled.
        for (auto& uv : q[i].uv) {
            uv[0] = us[i];
            uv[1] = vs[i];
        }
    }
    renderDevice_->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(BlitVertex));
}

int C3DKV2::EndFrame(int) {
    if (!frameLock) plat::Alert("lock nasi");
    ++frameSerial;
    frameLock = 0;
    frameOpen = 0;
    // On the way out the lock and the open flag are already cleared, but nothing more is flushed,
    // paced or presented.
    if (endRequest) return 0;
    renderCommandList.Flush(0);
    renderCommandList.Flush(1);

    // One-step frames move the stepped game clock by the frame's paced time,
    // however long the frame took.
    if (oneStepFrames) {
        // (The frame serial moved on above: the pattern's entry of this frame.)
        const int steps = OneStepsOfFrame(frameSerial - 1);
        uint32_t ms = 0;
        // Three periods of 16, 17 and 17 ms make exactly 50 ms. Two steps per frame with one
        // pacing period therefore give 33, 33 and 34 ms, together 100 ms for six periods. The
        // counter runs on across frames so that the rounding does not drift.
        for (int p = 0; p < std::max(pacingPeriods, 1) * steps; ++p) ms += (steppedPeriods++ % 3 == 0) ? 16 : 17;
        plat::StepClock(ms);
    }

    // Pacing: two periods of 16/17/17 ms per frame; a late frame restarts the
    // schedule instead of catching up. The timing keys exist in debug builds only.
    const bool noPacing = pacingOff || (cwindow_ && cwindow_->DebugKeyHeld(CWindow::kDebugNoPacing));
    const uint64_t waitStart = plat::NowUs();
    if (!noPacing) {
        // Without pacing periods there is no wait and no fade step. The deadline is still kept
        // ahead, because BeginLoadingFrame tests it.
        if (pacingPeriods < 1) {
            pacingDeadline = plat::WallMs() + 16;
        } else {
            bool waited = false;
            for (int p = 0; p < pacingPeriods; ++p) {
                waited |= WaitUntil(pacingDeadline);
                // The next deadline follows from the previous one and not from the present time,
                // so oversleeping by a millisecond does not add up over the frames.
                pacingDeadline += (pacingPeriodCounter % 3 == 0) ? 16 : 17;
                ++pacingPeriodCounter;
                // Every second period is a fade step, about 30 a second however many periods a
                // frame has. fadeStepCounter also gives GetFrameSteps its alternation.
                if ((pacingPeriodCounter & 1) == 0) {
                    StepFades();
                    ++fadeStepCounter;
                }
            }
            // If no period had to wait, the frame came in late. Starting again from now avoids a
            // burst of short frames that would make up for the lost time.
            if (!waited) pacingDeadline = plat::WallMs() + 16;
        }
    }
    if (cwindow_ && cwindow_->DebugKeyHeld(CWindow::kDebugSlowFrames)) {
        plat::SleepMs(300);
        pacingDeadline = plat::WallMs() + 16;
        // Moving the start of the measurement hides the 300 ms from the frame time factor, which
        // falls to its lower limit of 0.5. The averaged frame rate still shows the delay.
        lastFrameTime = plat::WallMs();
    }
    pacingWaitUs = plat::NowUs() - waitStart;
    MeasureFrame(plat::WallMs());

    renderCommandList.stageEmpty[0].store(0);
    renderCommandList.stageEmpty[1].store(0);
    gfx::RenderDevice* d = renderDevice_;
    if (d) {
        const float S = offscreenSizeF;
        const float top = static_cast<float>(letterboxTop), bottom = static_cast<float>(letterboxBottom);
        // The half texel aims each pixel at a texel centre: with a 1024 texel texture, pixel
        // column 10 reads (10 + 0.5) / 1024. The texture is as high as it is wide, so u0 serves as
        // the top coordinate too.
        const float u0 = 0.5f / S, u1 = (renderWidth + 0.5f) / S, v1 = (renderHeight + 0.5f) / S;
        // The target may change only after the two flushes above, or drawing still queued for the
        // off-screen picture would land in the back buffer.
        d->SetRenderTarget(backBuffer);
        d->SetDepthStencilSurface(autoDepth);
        // The opaque picture covers its rows: only what lies outside (the
        // letterbox bars) is cleared.
        const Rect picture{0, letterboxTop, renderWidth, letterboxBottom};
        // (the bars and the picture cover it whole)
        if (device_) device_->Redraws(backBuffer);
        ClearOutside(picture, 0xFF000000u);
        Viewport full;
        full.width = static_cast<uint32_t>(windowWidth);
        full.height = static_cast<uint32_t>(windowHeight);
        // ClearOutside left the viewport on one of the bars, which would clip the picture.
        d->SetViewport(full);
        clipMatrix.Identity();
        d->SetTexture(0, offscreenTex[offscreenIndex & 1]);
        d->SetTexture(1, nullptr);
        SetBlitStates(true);
        SetRenderStateNow(RS_ZENABLE, 0, 1);
        // Texel for pixel, the quad draws an exact copy of the picture: the
        // device copies it instead where it can.
        const Rect source{0, 0, renderWidth, renderHeight};
        // The heights differ when the window leaves fewer than 16 spare rows: a 1280 x 730 window
        // shows the 720 picture rows stretched over 730, which a plain copy cannot do.
        const bool copied = letterboxBottom - letterboxTop == renderHeight &&
                            d->CopyRect(offscreenSurf[offscreenIndex & 1], source, backBuffer, picture);
        if (!copied) DrawPictureQuad(top, bottom, u0, u1, u0, v1);
        // The capture is taken before the overlay below is blended in, so a freeze asked for
        // during an earlier freeze holds only the new picture.
        if (freezeCaptureRequest) {
            freezeCaptureRequest = 0;
            d->SetRenderTarget(freezeSurf);
            d->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
            DrawPictureQuad(top, bottom, u0, u1, u0, v1);
            d->SetRenderTarget(backBuffer);
        }
        if (freezeCount != 0) {
            // In the first frame the capture equals the picture on screen, so no overlay is
            // needed. Then the old picture fades out over the running one: a freeze of 10 gives
            // alpha 229 at count 9 and 25 at count 1.
            if (freezeCount != freezeLength && freezeLength > 0) {
                const uint32_t alpha = static_cast<uint32_t>(freezeCount * 255 / freezeLength) & 0xFF;
                d->SetTexture(0, freezeTex);
                SetBlitStates(false);
                d->BeginScene();
                DrawBlitQuad(top, bottom, u0, u1, u0, v1, 0x00FFFFFFu | (alpha << 24), 0xFF000000u, 0.0f);
                d->EndScene();
            }
            --freezeCount;
        }
        // The next frame draws into the other picture. The one just shown stays intact as the
        // previous picture, which loading frames use as background and CaptureScreen16 reads when
        // current is 0.
        ++offscreenIndex;
        offscreenIndex &= 1;
        // Each frame draws its own picture whole.
        if (device_) device_->Redraws(offscreenSurf[offscreenIndex]);
        SetSamplerStateNow(0, SAMP_MAGFILTER, TEXF_LINEAR);
        SetSamplerStateNow(0, SAMP_MINFILTER, TEXF_LINEAR);
        if (device_) device_->Present();
        ApplyFrameStartStates();
        // Binds the picture chosen by the new offscreenIndex as the target, so it has to follow
        // the switch above.
        FlushAndResetTarget();
    }
    return 1;
}

void C3DKV2::SetOneStep(bool on, int steps) {
    oneStepFrames = on ? std::clamp(steps, 1, 2) : 0;
    // The stepped clock is switched off only if this kernel switched it on, so a call with on
    // false leaves a clock set by other code alone.
    if (on || ownsSteppedClock) plat::SetSteppedClock(on);
    ownsSteppedClock = on;
    steppedPeriods = 0;
}

void C3DKV2::SetStepPattern(const std::vector<int>& steps) {
    stepPattern.clear();
    // The first entry belongs to the frame whose serial is current now. An empty list removes the
    // pattern, and the step count of SetOneStep applies again.
    stepPatternStart = frameSerial;
    for (int n : steps) stepPattern.push_back(std::clamp(n, 1, 2));
}

// Looks the count up by serial instead of keeping a position, so GetFrameSteps during a frame and
// EndFrame after it agree. With the pattern 1, 2 started at serial 10, serial 13 takes entry 3 % 2
// = 1, two steps.
int C3DKV2::OneStepsOfFrame(uint32_t serial) const {
    return stepPattern.empty() ? oneStepFrames : stepPattern[(serial - stepPatternStart) % stepPattern.size()];
}

int C3DKV2::GetFrameSteps() const {
    if (oneStepFrames) return OneStepsOfFrame(frameSerial);
    // The truncation sorts frame times into classes: 33 ms gives 2 and one step, 50 ms gives 3 and
    // alternates between one and two steps by the fade counter, and from about 58 ms on it gives 4
    // and two steps.
    const int n = static_cast<int>((frameTimeFactor + 0.25f) * 2.0f);
    if (n == 3) return (fadeStepCounter & 1) ? 2 : 1;
    if (n == 4) return 2;
    return 1;
}

// A fade starts from the colour shown at the moment, so a new request in the middle of a running
// fade does not jump. Lengths count fade steps, and a length of 1 or less sets the colour at once.
// Channels other than 0 and 1 are ignored.
void C3DKV2::SetFadeColor(const FadeRequest& r) {
    if (r.channel < 0 || r.channel > 1) return;
    FadeChannel& c = fades[r.channel];
    const Vector4 col(r.red, r.green, r.blue, r.alpha);
    if (r.frames <= 1) {
        c.color = col;
        c.target = col;
        c.framesLeft = 0;
    } else {
        c.target = col;
        // Going from 0 to 1 in 4 frames adds 0.25 per step: 0.25, 0.5, 0.75, and then the target
        // itself.
        const float k = 1.0f / static_cast<float>(r.frames);
        c.step = Vector4((col.x - c.color.x) * k, (col.y - c.color.y) * k, (col.z - c.color.z) * k,
                         (col.w - c.color.w) * k);
        c.framesLeft = r.frames;
    }
}

void C3DKV2::StepFades() {
    for (FadeChannel& c : fades) {
        if (c.framesLeft <= 0) continue;
        if (--c.framesLeft == 0) {
            // The last step takes the target directly, so the rounding errors of the additions do
            // not remain in the colour.
            c.color = c.target;
        } else {
            c.color = Vector4(c.color.x + c.step.x, c.color.y + c.step.y, c.color.z + c.step.z, c.color.w + c.step.w);
        }
    }
}

int C3DKV2::FreezeScreen(int frames) {
    // Only a request is made here; the next EndFrame that reaches its drawing takes the picture. A
    // count of zero or less leaves a running freeze as it is.
    if (frames > 0) {
        freezeCaptureRequest = 1;
        freezeCount = frames;
        freezeLength = frames;
    }
    return 0;
}

// Does not wait: before the deadline it returns 0 and the caller goes on loading. After a 1 the
// lock is held, so EndLoadingFrame must follow, even when there is no device.
int C3DKV2::BeginLoadingFrame(int, int) {
    const uint32_t now = plat::WallMs();
    if (Before(now, pacingDeadline)) return 0;
    // Counted from now, since a load may block for many periods and the missed ones are dropped.
    pacingDeadline = now + ((pacingPeriodCounter % 3 == 0) ? 16 : 17);
    ++pacingPeriodCounter;
    // How many loading frames a load shows follows the wall clock: one-step
    // runs leave the fades to the frames, so that they end alike every time.
    if ((pacingPeriodCounter & 1) == 0 && !oneStepFrames) {
        StepFades();
        ++fadeStepCounter;
    }
    if (endRequest) return 0;
    renderCommandList.Flush(0);
    renderCommandList.Flush(1);
    // Stops at 15 because 17 * 15 = 255 ends the fade; a higher count would make the unsigned
    // subtraction for mode 1 wrap.
    if (loadingFadeCounter < 15) ++loadingFadeCounter;
    for (;;) {
        if (!PumpMessages()) return 0;
        if (!IsAppActive()) continue;
        if (!RecoverDevice(false)) continue;
        break;
    }
    renderCommandList.stageEmpty[0].store(0);
    if (frameLock) plat::Alert("lock sisugi");
    frameLock = 1;
    // Done once per SetLoadingCallback: the picture in use at that time becomes the background,
    // and the loading frames draw into the other one. EndLoadingFrame does not switch pictures, so
    // the background stays the same for the whole load.
    if (offscreenAdvance) {
        offscreenIndex = (offscreenIndex + 1) & 1;
        offscreenAdvance = 0;
        if (device_) device_->Redraws(offscreenSurf[offscreenIndex]);
    }
    FlushAndResetTarget();
    gfx::RenderDevice* d = renderDevice_;
    if (!d) return 1;
    // Bound only after the target reset, which takes the textures off the stages.
    d->SetTexture(0, offscreenTex[(offscreenIndex + 1) & 1]);
    const uint32_t c = loadingFadeCounter;
    uint32_t diffuse = 0xFFFFFFFFu, specular = 0xFF000000u;
    // Mode 1 fades the background to black through the diffuse colour, from 238 in the first frame
    // to 0 in the fifteenth. Mode 2 fades it to white by adding specular from 17 up to 255. Other
    // modes show it unchanged.
    if (loadingMode == 1) {
        const uint32_t g = 255 - 17 * c;
        diffuse = 0xFF000000u | (g << 16) | (g << 8) | g;
    } else if (loadingMode == 2) {
        const uint32_t g = 17 * c;
        specular = 0xFF000000u | (g << 16) | (g << 8) | g;
    }
    SetBlitStates(true);
    // The quad has to cover the target whatever depths are left in the buffer; the usual
    // comparison returns after the draw.
    SetRenderStateNow(RS_ZFUNC, CMP_ALWAYS, 1);
    const float S = offscreenSizeF;
    d->BeginScene();
    DrawBlitQuad(0, static_cast<float>(renderHeight), 0, renderWidth / S, 0, renderHeight / S, diffuse, specular,
                 0.9f);
    d->EndScene();
    SetRenderStateNow(RS_ZFUNC, CMP_LESSEQUAL, 1);
    ApplyFrameStartStates();
    // The blits bound the off-screen pictures behind the stage cache's back.
    stageTexture[0] = stageTexture[1] = nullptr;
    return 1;
}

// Needs no wait, since BeginLoadingFrame already limits how often a loading frame starts.
int C3DKV2::EndLoadingFrame() {
    if (!frameLock) plat::Alert("locksiteta nasi");
    frameLock = 0;
    if (endRequest) return 0;
    renderCommandList.Flush(0);
    renderCommandList.Flush(1);
    MeasureFrame(plat::WallMs());
    gfx::RenderDevice* d = renderDevice_;
    if (!d) return 1;
    if (device_) device_->Redraws(backBuffer);
    d->SetRenderTarget(backBuffer);
    d->SetDepthStencilSurface(autoDepth);
    Viewport full;
    full.width = static_cast<uint32_t>(windowWidth);
    full.height = static_cast<uint32_t>(windowHeight);
    d->SetViewport(full);
    clipMatrix.Identity();
    d->SetTexture(0, offscreenTex[offscreenIndex & 1]);
    SetBlitStates(true);
    SetRenderStateNow(RS_ZENABLE, 0, 1);
    // The coordinates run from the centre of the first texel to the centre of the last, 0.5 / 1024
    // to 959.5 / 1024 for a width of 960, so a stretched picture does not filter in texels from
    // beyond its edge.
    const float S = offscreenSizeF, h = 0.5f / S;
    DrawPictureQuad(static_cast<float>(letterboxTop), static_cast<float>(letterboxBottom), h, renderWidth / S - h, h,
                    renderHeight / S - h);
    if (device_) device_->Present();
    ApplyFrameStartStates();
    FlushAndResetTarget();
    return 1;
}

// Fills dst with width * height pixels in 5-6-5 format, scaled from an area of srcW by srcH. A
// size of -1 picks the same default as in AllocCaptureBuffer. A nonzero current takes the picture
// being drawn, 0 the previous one.
int C3DKV2::CaptureScreen16(uint16_t* dst, int srcW, int srcH, int width, int height, int current, int) {
    const int offW = 1 << BitLength(static_cast<uint32_t>(renderWidth));
    const int rh = static_cast<int>(g_scaleY * 544.0f);
    if (srcW == -1) srcW = offW;
    if (width == -1) width = offW;
    if (srcH == -1) srcH = rh;
    if (height == -1) height = rh;

    RenderCommandList& L = renderCommandList;
    const uint32_t saved = g_listState;
    const int savedCurrent = L.Current();
    // Drawing still held in the lists would be missing from the capture: open lists are submitted
    // first, then each is waited for and released.
    if ((saved & 1) && !L.IsSubmitted(0)) SetDrawState(29);
    if ((saved & 2) && !L.IsSubmitted(1)) SetDrawState(26);
    if (L.IsSubmitted(0) || L.NeedsRelease(0)) SetDrawState(27);
    if (L.IsSubmitted(1) || L.NeedsRelease(1)) SetDrawState(28);
    SetDrawState(24);

    auto restore = [&] {
        if (!(saved & (1 | 8))) SetDrawState(27);
        // The list that was current on entry is opened last, so the final BeginRecording is the
        // one for that list. Lists that had been submitted are then submitted again, which brings
        // g_listState back to its bits on entry.
        const int order[2] = {savedCurrent ^ 1, savedCurrent};
        for (int i : order) {
            if (saved & (i == 0 ? 1 : 2)) SetDrawState(i == 0 ? 24 : 25);
        }
        if (saved & 8) SetDrawState(29);
        if (saved & 0x10) SetDrawState(26);
    };

    plat::gpu::Device* dev = device_.get();
    Surface* src = offscreenSurf[current ? (offscreenIndex & 1) : ((offscreenIndex + 1) & 1)];
    // Tested only after the lists were changed, so this exit and the later ones have to call
    // restore before they return.
    if (!dev || !src || !dst || width <= 0 || height <= 0 || srcW <= 0 || srcH <= 0) {
        restore();
        return 0;
    }
    SurfaceDesc desc;
    src->GetDesc(&desc);
    Surface* tmp = nullptr;
    // Reading a render target back needs a system-memory surface of the same size and format.
    if (Failed(dev->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, POOL_SYSTEMMEM, &tmp)) ||
        Failed(dev->GetRenderTargetData(src, tmp))) {
        if (tmp) tmp->Release();
        restore();
        return 0;
    }
    LockedRect lr;
    if (Failed(tmp->LockRect(&lr, nullptr, LOCK_READONLY))) {
        tmp->Release();
        restore();
        return 0;
    }
    const bool is16 = desc.format == FMT_R5G6B5;
    const bool is32 = desc.format == FMT_X8R8G8B8 || desc.format == FMT_A8R8G8B8;
    auto texel = [&](int x, int y) -> uint16_t {
        const uint8_t* row = static_cast<const uint8_t*>(lr.bits) + static_cast<size_t>(y) * lr.pitch;
        if (is16) {
            uint16_t v;
            std::memcpy(&v, row + 2 * x, 2);
            return v;
        }
        uint32_t p;
        std::memcpy(&p, row + 4 * x, 4);
        // Keeps the top 5, 6 and 5 bits of red, green and blue: 0x00FF8040 becomes 0xF800 + 0x0400
        // + 0x0008 = 0xFC08.
        return static_cast<uint16_t>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
    };
    // Reads stay inside the surface whatever sizes the caller asks for.
    const int maxW = static_cast<int>(desc.width), maxH = static_cast<int>(desc.height);
    if (is16 || is32) {
        if (width == offW && srcW == offW && height == rh && srcH == rh) {
            for (int y = 0; y < rh && y < maxH; ++y)
                for (int x = 0; x < offW && x < maxW; ++x) dst[static_cast<size_t>(y) * width + x] = texel(x, y);
        } else {
            for (int i = 0; i < height; ++i) {
                const int sy = static_cast<int>(static_cast<float>(i) / height * srcH);
                for (int j = 0; j < width; ++j) {
                    // Takes the nearest source column without filtering: from 1024 to 256 columns,
                    // column 10 reads column 40. The 64-bit product cannot overflow.
                    const int sx = static_cast<int>(static_cast<int64_t>(srcW) * j / width);
                    // Pixels that fall outside the surface keep what dst held, which is black in a
                    // buffer from AllocCaptureBuffer.
                    if (sy < maxH && sx < maxW) dst[static_cast<size_t>(i) * width + j] = texel(sx, sy);
                }
            }
        }
    }
    tmp->UnlockRect();
    tmp->Release();
    restore();
    return 1;
}

int C3DKV2::SetupCamera(const Vector4& eye, const Vector4& target, Matrix4& view, Matrix4& projection, float roll,
                        float nearZ, float farZ) {
    // A distance of 0 selects the default, 20 for the near plane and 10000 for the far one. The
    // angle is a quarter of pi, 45 degrees.
    MatrixPerspective(projection, nearZ != 0 ? nearZ : 20.0f, farZ != 0 ? farZ : 10000.0f, 0.785398f);
    // The projection is built from one angle without an aspect ratio. Scaling y by width over
    // height, about 1.76 at 960 x 544, keeps shapes from looking squashed in a wide picture.
    projection.ScaleColumns(1.0f, static_cast<float>(renderWidth) / static_cast<float>(renderHeight), 1.0f);
    MatrixLookAt(view, eye, target, Vector4(0, 1, 0, 0), roll);
    cameraEye = eye;
    cameraTarget = target;
    settings.eyePosition = eye;
    return 1;
}
