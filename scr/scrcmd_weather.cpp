// Weather, fog and screen commands: the 3D weather particles, the weather
// overlay, the four fog settings by period of the day, the fade colour, the
// camera shake and the shadow bounds.
#include <cmath>
#include <mutex>

#include "app/game.h"
#include "effect/weather.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

namespace {

// The four vectors of the block from twelve slots: (a, b, c, 0) each.
void PutVectors(WeatherParams& p, const ScrArgSlot* args) {
    for (int v = 0; v < 4; ++v) {
        for (int k = 0; k < 3; ++k) p.v[3 + v * 4 + k] = Float(args[v * 3 + k]);
        p.v[3 + v * 4 + 3] = 0.0f;
    }
}

// The block a change works on: the pending target, else the current one.
WeatherParams PendingWeather() {
    WeatherParams current{}, target{};
    GetWeatherParams(&current, &target);
    return target;
}

}  // namespace

// (kind, twelve vector numbers, spin range, spin speed); kind 0 stops.
SCR_HANDLER(Set3DParticle) {
    (void)func, (void)self;
    const int kind = Int(args[0]);
    static const float kBase[3][3] = {{0.3f, 0.02f, 75.0f}, {2.0f, 0.1f, 1.0f}, {1.0f, 0.1f, 1.0f}};
    if (kind == 0) {
        ClearWeather();
    } else if (kind >= 1 && kind <= 3) {
        // Other kinds have no sizes or life: refused.
        WeatherParams p{};
        for (int i = 0; i < 3; ++i) p.v[i] = kBase[kind - 1][i];
        PutVectors(p, args + 1);
        p.v[19] = Float(args[13]);
        p.v[20] = Float(args[14]);
        SetWeather(kind, p);
    }
    return Finish(done, state, next);
}

// (frames, interval, size, stretch, spin range, spin speed).
SCR_HANDLER(Change3DParticleParam) {
    (void)func, (void)self;
    WeatherParams p = PendingWeather();
    for (int i = 0; i < 3; ++i) p.v[i] = Float(args[1 + i]);
    p.v[19] = Float(args[4]);
    p.v[20] = Float(args[5]);
    ChangeWeatherParams(Int(args[0]), p);
    return Finish(done, state, next);
}

// (frames, twelve vector numbers).
SCR_HANDLER(Change3DParticleVec) {
    (void)func, (void)self;
    WeatherParams p = PendingWeather();
    PutVectors(p, args + 1);
    ChangeWeatherParams(Int(args[0]), p);
    return Finish(done, state, next);
}

SCR_HANDLER(Stop3DParticle) {
    (void)func, (void)self;
    StopWeather(Int(args[0]));
    return Finish(done, state, next);
}

SCR_HANDLER(SetOverlay) {
    (void)func, (void)self;
    if (GameMain* gm = FindCurrentGameMain())
        gm->weatherOverlay.Set(Int(args[0]), Int(args[1]), Int(args[2]), Float(args[3]), Float(args[4]),
                               Int(args[5]), Int(args[6]), Int(args[7]));
    return Finish(done, state, next);
}

SCR_HANDLER(StopOverlay) {
    (void)func, (void)self;
    if (GameMain* gm = FindCurrentGameMain()) gm->weatherOverlay.Stop(Int(args[0]));
    return Finish(done, state, next);
}

// (c0..c3 as 0xRRGGBB, near and far of each, frames): the scene's four
// settings, eased into from the fog on screen.
SCR_HANDLER(SetFog) {
    (void)func, (void)self;
    GameMain* gm = FindCurrentGameMain();
    MapScene* s = gm ? gm->mapScene : nullptr;
    if (!s) return Finish(done, state, next);
    for (int i = 0; i < 4; ++i) {
        const uint32_t c = static_cast<uint32_t>(Int(args[i])) | 0xFF000000u;
        s->fogColors[i] = Vector4(static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                                  static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f,
                                  static_cast<float>(c >> 24) / 255.0f);
        s->fogNears[i] = Float(args[4 + i * 2]);
        s->fogFars[i] = Float(args[5 + i * 2]);
    }
    MapScene::FogTransition& t = s->fogTransition;
    t.active = 1;
    t.frames = t.framesLeft = std::max(Int(args[12]), 1);
    for (int k = 0; k < 3; ++k) t.colour[k] = static_cast<uint8_t>(s->fogColour[k] * 255.0f);
    if (s->mainModel) {
        t.nearZ = s->fogNear;
        t.farZ = s->fogFar;
        s->fogSet = 2;
    }
    return Finish(done, state, next);
}

SCR_HANDLER(SetFadeColor) {
    (void)func, (void)self;
    if (CGame* game = CurrentGame()) {
        for (int k = 0; k < 3; ++k) game->screenFade.colour[k] = static_cast<uint8_t>(Int(args[k]));
    }
    return Finish(done, state, next);
}

// (vertical, horizontal, frames).
SCR_HANDLER(EarthQuake) {
    (void)func, (void)self;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    if (GameMain* gm = FindCurrentGameMain(); gm && gm->camera)
        gm->camera->StartQuake(Float(args[0]), Float(args[1]), Int(args[2]));
    return Finish(done, state, next);
}

SCR_HANDLER(SetShadowBound) {
    (void)func, (void)self;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    if (GameMain* gm = FindCurrentGameMain(); gm && gm->camera) {
        gm->camera->shadowNear = Float(args[0]);
        gm->camera->shadowFar = Float(args[1]);
        gm->camera->shadowScale = std::sqrt(gm->camera->shadowFar / 96.0f);
    }
    return Finish(done, state, next);
}

// Back to the map's own pair.
SCR_HANDLER(ResetShadowBound) {
    (void)func, (void)args, (void)self;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    if (GameMain* gm = FindCurrentGameMain(); gm && gm->camera) {
        const float* range = gm->mapScene ? gm->mapScene->shadowRange : gm->sceneRecord.shadowRange;
        gm->camera->shadowNear = range[0];
        gm->camera->shadowFar = range[1];
        gm->camera->shadowScale = std::sqrt(range[1] / 96.0f);
    }
    return Finish(done, state, next);
}
