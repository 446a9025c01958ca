// Light commands: the lights a character carries and the named lights of
// the field that follow the hour of the day.
#include <cstring>
#include <mutex>

#include "actor/charlight.h"
#include "actor/charmgr.h"
#include "actor/crosschange.h"
#include "field/gamemain.h"
#include "model/lighttable.h"
#include "model/obj.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

namespace {

// Behaviour scripts on the pass workers may reach the named lights too.
std::mutex g_namedLightLock;

// Runs change on light n of the character in the slot, when it has one.
template <class F>
void WithCharLight(const ScrArgSlot& who, CCharMgr* self, int n, F change) {
    // The result can be null, and a negative index is turned away here because it needs no lock.
    // The upper bound has to wait for the closure, where the count is read under the character's
    // lock.
    CCharMgr* chr = Chr(who, self);
    if (!chr || n < 0) return;
    // The captures are copies, so the closure refers to no local of this call.
    ChangeCharacter(*chr, [chr, n, change] {
        ArrangeChangeLock lock(*chr);
        // Both tests run under the lock, right before the use. With lightCount 2, indices 0 and 1
        // pass and 2 does nothing.
        if (chr->lights && n < chr->lightCount) change(chr->lights[n]);
    });
}

// A sine swinging from centre - width / 2 to twice the centre, one cycle
// per 30 units of phase.
TimeLightWave Wave(float centre, float width, float phase) {
    // Centre 10 and width 4 pass 8 and 12; their sum, 20, is the "twice the centre" above.
    return TimeLightWave{1, centre - width * 0.5f, centre + width * 0.5f, phase, 1.0f};
}

// The lock covers both the lookup and the change, so the index found still belongs to the name
// when change uses it. change must not take g_namedLightLock again, as std::mutex is not
// recursive. An unknown name does nothing.
template <class F>
void WithNamedLight(const char* name, F change) {
    TimeLightTable& table = CurrentGameMain().timeLights;
    std::lock_guard<std::mutex> lock(g_namedLightLock);
    const int i = table.Find(name);
    if (i >= 0) change(table, i);
}

}  // namespace

SCR_HANDLER(ChrLightState) {
    (void)func;
    const int lightState = Int(args[2]), value = Int(args[3]);
    WithCharLight(args[0], self, Int(args[1]), [lightState, value](CharLight& l) { l.SetState(lightState, value); });
    return Finish(done, state, next);
}

SCR_HANDLER(ChrLightRadius) {
    (void)func;
    const float r[3] = {Float(args[2]), Float(args[3]), Float(args[4])};
    const float a[3] = {Float(args[5]), Float(args[6]), Float(args[7])};
    WithCharLight(args[0], self, Int(args[1]), [r, a](CharLight& l) {
        l.SetRadius(r[0], r[1], r[2]);
        l.SetAttenuate(a[0], a[1], a[2]);
    });
    return Finish(done, state, next);
}

SCR_HANDLER(ChrLightColor) {
    (void)func;
    const uint32_t rgb = static_cast<uint32_t>(Int(args[2]));
    const float b[3] = {Float(args[3]), Float(args[4]), Float(args[5])};
    WithCharLight(args[0], self, Int(args[1]), [rgb, b](CharLight& l) {
        // The colour is packed as 0xRRGGBB: 0xFF8040 gives 255, 128 and 64. Bits above the low 24
        // are dropped.
        l.SetColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                   static_cast<int>(rgb & 0xFF));
        l.SetBrightness(b[0], b[1], b[2]);
    });
    return Finish(done, state, next);
}

SCR_HANDLER(CreateLight) {
    (void)func;
    GameMain& gm = CurrentGameMain();
    CCharMgr* owner = Chr(args[0], self);
    // The map's main model serves only when no character is found. A character without a model
    // yields null and does not fall back to the map.
    CObj* model = owner ? owner->modelRoot : (gm.mapScene ? gm.mapScene->mainModel : nullptr);
    CObj* node = model ? model->FindNode(args[2].text) : nullptr;
    // The node is resolved before the table is touched, so a wrong node name adds no entry.
    if (!node) return Finish(done, state, next);
    std::lock_guard<std::mutex> lock(g_namedLightLock);
    const int i = gm.timeLights.Add(args[1].text);
    if (i >= 0) {
        gm.timeLights.SetNode(i, node);
        gm.timeLights.SetRange(i, Float(args[3]));
    }
    return Finish(done, state, next);
}

SCR_HANDLER(SetLightState) {
    (void)func, (void)self;
    const char* periods = args[1].text;
    // The letters may stand in any order but must be capitals. "MN" gives 1, 0, 0, 1: all four
    // states are written on each call, so a letter left out switches its state to 0.
    auto has = [periods](char c) { return std::strchr(periods, c) != nullptr ? 1 : 0; };
    WithNamedLight(args[0].text, [&](TimeLightTable& t, int i) {
        t.SetPeriodStates(i, has('M'), has('D'), has('E'), has('N'));
    });
    return Finish(done, state, next);
}

SCR_HANDLER(SetLightRadius) {
    (void)func, (void)self;
    // One phase feeds both waves, which keeps them in step. args[3] and args[6] are not read.
    const float phase = Float(args[7]);
    const TimeLightWave b = Wave(Float(args[1]), Float(args[2]), phase);
    const TimeLightWave a = Wave(Float(args[4]), Float(args[5]), phase);
    WithNamedLight(args[0].text, [&](TimeLightTable& t, int i) {
        t.SetRadiusWaveB(i, b);
        t.SetRadiusWaveA(i, a);
    });
    return Finish(done, state, next);
}

SCR_HANDLER(SetLightColor) {
    (void)func, (void)self;
    const uint32_t rgb = static_cast<uint32_t>(Int(args[1]));
    const TimeLightWave w = Wave(Float(args[2]), Float(args[3]), Float(args[5]));
    // Each channel is scaled from 0..255 to 0..1, so 0xFF becomes 1.0 and 0x80 about 0.502; the
    // fourth component stays 1.
    const Vector4 colour(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                         static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
    WithNamedLight(args[0].text, [&](TimeLightTable& t, int i) {
        t.SetIntensityWave(i, w);
        t.SetColor(i, colour);
    });
    return Finish(done, state, next);
}
