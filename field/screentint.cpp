// The screen tint, the scene image and zap passes, the zap layers with their
// ramp, the tone block and the screen blur.
#include "field/screentint.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "field/frameservices.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "gfx/kernel.h"
#include "platform/gpu_device.h"
#include "image/texmgr.h"

namespace {

// Memory points start zap layers and motion orders start the blur from the
// pass workers while the main thread steps and draws them.
std::mutex g_fxLock;

// Written as a negated comparison so that NaN also gives 0, as converting it to an integer would
// be undefined. Fractions are cut, not rounded: 254.9 becomes 254.
uint8_t ToByte(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// A lifetime of 0 means off and -1 endless, which the counter can never match. With lifetime 2 the
// first step only counts and the second switches the layer off. The counter stops at INT_MAX, so
// an endless layer cannot overflow it.
void StepLayer(ZapLayer& l, bool dropsImage) {
    if (l.lifetime == 0 || l.lifetime < -1) return;
    if (l.counter < INT_MAX) ++l.counter;
    if (l.counter == l.lifetime) {
        l.lifetime = 0;
        l.strength = 0.0f;
        if (dropsImage) l.flashImage = -1;
    }
}

// Draws one planned quad with the kernel in pixel coordinates.
void DrawQuad(C3DKV2& k, const ScenePassQuad& q) {
    // Both kernel settings are saved and put back, so the caller's coordinate mode survives the
    // draw.
    const int32_t unscaled = k.unscaledCoords, force = k.forceScale;
    k.unscaledCoords = 1;
    k.forceScale = 0;
    TexMgr().DrawRect(q.slot, q.x0, q.y0, q.x1, q.y1, q.u0, q.v0, q.u1, q.v1, 0.0f, q.alpha, 0.0f, q.rgb);
    k.unscaledCoords = unscaled;
    k.forceScale = force;
}

C3DKV2* DrawKernel(const GameMain& gm) {
    C3DKV2* k = gm.owner ? gm.owner->kernel : nullptr;
    return k && k->RenderDev() ? k : nullptr;
}

}  // namespace

// Clamping at the target prevents overshoot and wrap-around: with step 10, 250 goes to 255 and not
// past it, and a channel already there stays.
void StepColorToward(uint8_t current[4], const uint8_t target[4], int step) {
    for (int i = 0; i < 4; ++i) {
        const int c = current[i], t = target[i];
        current[i] = static_cast<uint8_t>(c < t ? std::min(t, c + step) : std::max(t, c - step));
    }
}

// == Screen tint ==

TintInputs GameMain::ScreenTintInputs() const {
    TintInputs in;
    const uint32_t ff = owner ? owner->fieldFlags.load(std::memory_order_relaxed) : 0;
    in.tick = owner ? owner->stepCounter : 0;
    in.pulseAllowed = !(ff & (0x001 | 0x008 | 0x200)) && pauseBits == 0 && menuWord == 0 && screenKind != 2;
    // While a map change loads, the leader word can still name an object
    // the change has already taken out of the arrange pool.
    CCharMgr* leader = owner ? owner->leader : nullptr;
    if (leader && ArrangePool::IndexOf(leader) >= 0) {
        if (const CharStatusBlock* s = leader->GetStatusBlock()) {
            in.leaderHp = s->hp;
            in.leaderMaxHp = s->maxHp;
        }
    }
    in.skillHighlight = skillHighlight;
    in.menuWindows = screenKind == 2;
    in.ambient = ambientFactor;
    return in;
}

void UpdateScreenTintFrom(ScreenEffects& fx, const TintInputs& in) {
    float tr = 1.0f, tg = 1.0f, tb = 1.0f;
    // The limit is a quarter of the maximum in whole numbers: a maximum of 103 gives 25, so 24.9
    // hp pulses and 25 does not. A maximum of 0, as without a leader, never pulses.
    if (in.pulseAllowed && in.leaderMaxHp > 0.0f &&
        in.leaderHp < static_cast<float>(static_cast<int32_t>(in.leaderMaxHp) >> 2)) {
        // The phase runs from -15 to 16 over 32 ticks and is folded by its absolute value. At tick
        // 15 p is 0.2, at tick 31 it is 1.0, so red swings between 0.99 and 0.95, and green and
        // blue between 0.98 and 0.9.
        const int phase = static_cast<int>(in.tick & 31u) - 15;
        const float p = static_cast<float>(phase < 0 ? -phase : phase) / 16.0f * 0.8f + 0.2f;
        tr = 1.0f - p * 0.05f;
        tg = tb = 1.0f - p * 0.1f;
    }
    // The skill highlight dims the scene and leaves blue the strongest channel, but gives way
    // while a flash is at 0.01 or more.
    const bool skill = in.skillHighlight > 0 && fx.flashLevel < 0.01f;
    const float kr = skill ? 0x3F : 0xFF, kg = skill ? 0x3F : 0xFF, kb = skill ? 0x7F : 0xFF;
    uint8_t target[4];
    target[kColA] = ToByte(255.0f * in.ambient.w);
    target[kColR] = ToByte(in.ambient.x * kr * tr);
    target[kColG] = ToByte(in.ambient.y * kg * tg);
    target[kColB] = ToByte(in.ambient.z * kb * tb);
    StepColorToward(fx.SceneColor, target, 10);

    const uint8_t grey = in.menuWindows ? 0x3F : 0xFF;
    // The alpha target is the current alpha, so the step leaves it alone. The line after it raises
    // alpha by 10 a call regardless of the menu; from 0 it is full after 26 calls.
    const uint8_t overlayTarget[4] = {grey, grey, grey, fx.OverlayColor[kColA]};
    StepColorToward(fx.OverlayColor, overlayTarget, 10);
    fx.OverlayColor[kColA] = static_cast<uint8_t>(std::min(255, fx.OverlayColor[kColA] + 10));
}

void GameMain::UpdateScreenTint() {
    UpdateScreenTintFrom(screenFx, ScreenTintInputs());
    // Character drawing multiplies the scene colour in through the global
    // character colour.
    globalCharColor = Vector4(screenFx.SceneColor[kColR] / 255.0f, screenFx.SceneColor[kColG] / 255.0f,
                              screenFx.SceneColor[kColB] / 255.0f, 1.0f);
}

// == Scene image and zap passes ==

ScenePassQuad SceneImageQuad(int slot, int textureWidth, int textureHeight, int renderWidth, int renderHeight,
                             float scaleX, float scaleY, const uint8_t overlay[4]) {
    ScenePassQuad q;
    q.slot = slot;
    q.x1 = 960.0f * scaleX;
    // The texture's far edge is the share of it that was rendered: 960 pixels in a texture 1024
    // wide give u1 = 0.9375. An unknown size of 0 gives 1, which also avoids dividing by it.
    q.y1 = 544.0f * scaleY;
    // A texture smaller than the picture is stretched, not sampled past its edge.
    q.u1 = textureWidth > 0 ? std::min(1.0f, static_cast<float>(renderWidth) / static_cast<float>(textureWidth)) : 1.0f;
    q.v1 = textureHeight > 0 ? std::min(1.0f, static_cast<float>(renderHeight) / static_cast<float>(textureHeight))
                             : 1.0f;
    q.rgb = (uint32_t{overlay[kColR]} << 16) | (uint32_t{overlay[kColG]} << 8) | overlay[kColB];
    q.alpha = overlay[kColA] / 255.0f;
    return q;
}

// Timed layers fade evenly to zero: strength 1 at counter 5 of 10 gives 0.75 * 0.5 = 0.375. An
// endless layer stays at three quarters of its strength.
float ZapFlashStrength(const ZapLayer& layer2) {
    const float s = layer2.strength * 0.75f;
    if (layer2.lifetime == -1) return s;
    if (layer2.lifetime <= 0) return 0.0f;
    return s * (1.0f - static_cast<float>(layer2.counter) / static_cast<float>(layer2.lifetime));
}

// The quad reaches past the window on all sides and shrinks back as the flash fades. With s =
// 0.75, a is 1 - 0.0625 = 0.9375, so a 960 wide window is covered from -450 to 1410. An endless
// layer gets no quad, because its lifetime of -1 is refused here.
bool ZapFlashQuad(const ZapLayer& layer2, float windowWidth, float windowHeight, ScenePassQuad& out) {
    if (layer2.lifetime <= 0 || layer2.flashImage < 0) return false;
    const float s = ZapFlashStrength(layer2);
    const float w = windowWidth * 0.5f, h = windowHeight * 0.5f;
    const float a = 1.0f - (1.0f - s) * (1.0f - s);
    out = {};
    out.slot = layer2.flashImage;
    out.x0 = -w * a;
    out.y0 = -h * a;
    out.x1 = 2.0f * w + w * a;
    out.y1 = 2.0f * h + h * a;
    out.alpha = s * 0.5f;
    out.rgb = 0xFFFFFF;
    return true;
}

void GameMain::DrawSceneImage(int slot) {
    C3DKV2* k = DrawKernel(*this);
    if (!k || !TexMgr().IsUsed(slot)) return;
    CTexMgr& tm = TexMgr();
    const ScenePassQuad q = SceneImageQuad(slot, tm.GetWidth(slot), tm.GetHeight(slot), k->renderWidth,
                                           k->renderHeight, g_scaleX, g_scaleY, screenFx.OverlayColor);
    // SetDrawState hands back the earlier value, which is restored after the quad is drawn.
    const int blend = k->SetDrawState(0, 0);
    k->SetDrawState(3, 1);
    DrawQuad(*k, q);
    k->SetDrawState(0, blend);
}

// Returns 0 when both layers are over and nothing was drawn here, and 1 otherwise, even if there
// was no kernel to draw with.
int GameMain::DrawZapScene(int slot) {
    ZapLayer l1, l2;
    {
        // The layers are copied under the lock, so the drawing below works on one consistent state
        // without holding up the threads that start effects.
        std::lock_guard<std::mutex> hold(g_fxLock);
        l1 = screenFx.zap.layer1;
        l2 = screenFx.zap.layer2;
    }
    if (l1.Over() && l2.Over()) return 0;
    C3DKV2* k = DrawKernel(*this);
    if (!k) return 1;
    NullDrawHook1();
    NullDrawHook2();
    k->SetDrawState(3, 1);
    DrawSceneImage(slot);
    k->SetDrawState(3, 1);
    ScenePassQuad flash;
    if (ZapFlashQuad(l2, 960.0f * g_scaleX, 544.0f * g_scaleY, flash) && TexMgr().IsUsed(flash.slot)) {
        const int blend = k->SetDrawState(0, 0);
        const bool depthWas = k->rsShadow[plat::gpu::RS_ZENABLE] != 0;
        k->SetDrawState(9, 0);
        DrawQuad(*k, flash);
        k->SetDrawState(9, depthWas ? 1 : 0);
        k->SetDrawState(0, blend);
    }
    return 1;
}

// == Zapping ==

void GameMain::StartZapLayer1(float strength, int lifetime) {
    std::lock_guard<std::mutex> hold(g_fxLock);
    ZapLayer& l = screenFx.zap.layer1;
    l.strength = strength;
    l.lifetime = lifetime;
    l.counter = 0;
}

void GameMain::StartZapLayer2(float strength, int lifetime, int flashImage) {
    std::lock_guard<std::mutex> hold(g_fxLock);
    ZapLayer& l = screenFx.zap.layer2;
    l.strength = strength;
    l.lifetime = lifetime;
    l.counter = 0;
    l.flashImage = flashImage;
}

// The ramp restarts at 0, climbs by one per UpdateZapping and then holds at its full length until
// StopZapping is called.
void GameMain::StartZapping(int rampLength, float target) {
    std::lock_guard<std::mutex> hold(g_fxLock);
    ZapState& z = screenFx.zap;
    z.rampOn = 1;
    z.rampPosition = 0;
    z.rampLength = rampLength;
    z.rampTarget = target;
}

// The position jumps to the full new length and counts down from there, so a ramp stopped halfway
// up first goes to its whole target. A length of 0 ends the ramp at once.
void GameMain::StopZapping(int rampLength) {
    std::lock_guard<std::mutex> hold(g_fxLock);
    ZapState& z = screenFx.zap;
    z.rampOn = 0;
    z.rampLength = z.rampPosition = rampLength;
}

int GameMain::IsZapping() {
    std::lock_guard<std::mutex> hold(g_fxLock);
    return screenFx.zap.rampOn != 0;
}

void StepZapState(ZapState& z) {
    if (z.rampOn) {
        if (z.rampPosition < z.rampLength) ++z.rampPosition;
    } else if (z.rampPosition > 0) {
        if (--z.rampPosition == 0) {
            z.rampLength = 0;
            z.rampTarget = 0.0f;
        }
    }
    // While the ramp is above zero, both layers are rewritten on each step, replacing whatever
    // StartZapLayer1 or StartZapLayer2 had set. At position 5 of 10 with target 0.8, layer 2 gets
    // 0.4 and layer 1 its square, 0.16.
    if (z.rampPosition > 0 && z.rampLength > 0) {
        const float d = static_cast<float>(z.rampPosition) / static_cast<float>(z.rampLength) * z.rampTarget;
        z.layer2 = {d, 0, 2, -1};
        z.layer1 = {d * d, 0, 10, z.layer1.flashImage};
    }
    StepLayer(z.layer1, false);
    StepLayer(z.layer2, true);
}

void GameMain::UpdateZapping() {
    std::lock_guard<std::mutex> hold(g_fxLock);
    StepZapState(screenFx.zap);
}

void GameMain::ClearScreenEffects() {
    {
        std::lock_guard<std::mutex> hold(g_fxLock);
        screenFx.zap = {};
    }
    // Stays outside the block above because Clear takes g_fxLock itself; locking this mutex twice
    // on one thread would hang.
    ScreenBlur::Clear(screenBlur);
}

// == Tone ==

void GameMain::ResetToneParams(int full) {
    ToneParams& t = screenFx.tone;
    const ToneParams defaults;
    if (full) {
        t = defaults;
        return;
    }
    // The partial reset ends running transitions and restores the five values, while other members
    // of the tone block are kept.
    for (ToneTransition& tr : t.transitions) tr = {};
    t.valueA = defaults.valueA;
    t.valueB = defaults.valueB;
    t.valueC = defaults.valueC;
    t.valueD = defaults.valueD;
    t.valueE = defaults.valueE;
}

// Values 0 to 2 move one parameter to target; 3 moves all three to the fixed values in kAll and
// ignores target. Each starts from its present value, so a new transition can take over from a
// running one without a jump.
void GameMain::StartToneTransition(int which, int curve, float target, int steps) {
    ToneParams& t = screenFx.tone;
    if (which < 0 || which > 3) return;
    const int n = steps < 1 ? 1 : steps;
    float* values[3] = {&t.valueA, &t.valueB, &t.valueC};
    static constexpr float kAll[3] = {0.3f, 0.1f, 15.0f};
    for (int i = 0; i < 3; ++i) {
        if (which != 3 && which != i) continue;
        ToneTransition& tr = t.transitions[i];
        tr.stepsLeft = tr.totalSteps = n;
        tr.curve = curve;
        tr.start = *values[i];
        tr.target = which == 3 ? kAll[i] : target;
    }
}

// == Screen blur ==

namespace ScreenBlur {

// Zero steps count as one. A negative number becomes 0, which Update does not count down, so that
// blur holds until another Start or Clear. The current strength is not touched here; Update eases
// it over.
void Start(ScreenBlurRecord& b, int kind, float strength, int steps) {
    std::lock_guard<std::mutex> hold(g_fxLock);
    b.stepsLeft = steps == 0 ? 1 : steps < 0 ? 0 : steps;
    b.totalSteps = b.stepsLeft;
    b.target = strength;
    b.kind = kind;
}

void Update(ScreenBlurRecord& b) {
    std::lock_guard<std::mutex> hold(g_fxLock);
    // Rises faster than it falls: towards 1 from 0 it gives 0.25, then 0.4375, while falling from
    // 1 to 0 gives 0.85, then 0.7225. Easing alone would never reach zero, hence the cut below
    // 0.01.
    if (b.target > b.current) {
        b.current = b.target * 0.25f + b.current * 0.75f;
    } else if (b.target < b.current) {
        b.current = b.target * 0.15f + b.current * 0.85f;
        if (b.current < 0.01f) b.current = 0.0f;
    }
    if (b.stepsLeft > 0 && --b.stepsLeft == 0) {
        // When the steps run out, kind 6 keeps its target and is marked -1 so that it is not
        // counted again; other kinds start to fade out.
        if (b.kind == 6)
            b.stepsLeft = -1;
        else
            b.target = 0.0f;
    }
}

void Clear(ScreenBlurRecord& b) {
    std::lock_guard<std::mutex> hold(g_fxLock);
    b.current = b.target = 0.0f;
    b.stepsLeft = 0;
    b.kind = 0;
    b.on = 0;
}

void Start(int kind, float strength, int steps) { Start(CurrentGameMain().screenBlur, kind, strength, steps); }
void Update() { Update(CurrentGameMain().screenBlur); }

}  // namespace ScreenBlur
