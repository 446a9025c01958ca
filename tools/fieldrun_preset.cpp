#include "tools/fieldrun_preset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/mapscene.h"
#include "model/obj.h"
#include "platform/png_writer.h"

namespace {

constexpr int kWidth = 480, kHeight = 272;
constexpr uint32_t kMonsterKind = 0x04, kPartyKind = 0x01;

struct Canvas {
    std::vector<uint32_t> px = std::vector<uint32_t>(kWidth * kHeight, 0xFF182028u);

    void Plot(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) px[static_cast<size_t>(y * kWidth + x)] = c;
    }
    void Line(float x0, float y0, float x1, float y1, uint32_t c) {
        const float span = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
        if (!(span < 4.0f * (kWidth + kHeight))) return;  // far off the picture
        const int steps = static_cast<int>(span) + 1;
        for (int i = 0; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            Plot(static_cast<int>(std::lround(x0 + (x1 - x0) * t)), static_cast<int>(std::lround(y0 + (y1 - y0) * t)),
                 c);
        }
    }
};

// A world point on the picture through the camera's last view; false
// behind the eye.
bool ToPicture(const GameCamera& cam, const Vector4& p, float& sx, float& sy) {
    const float* m = cam.viewProj.m;
    const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    if (w < 0.1f) return false;
    sx = (x / w + 1.0f) * 0.5f * kWidth;
    sy = (1.0f - y / w) * 0.5f * kHeight;
    return true;
}

void WorldLine(Canvas& c, const GameCamera& cam, const Vector4& a, const Vector4& b, uint32_t colour) {
    float x0, y0, x1, y1;
    if (ToPicture(cam, a, x0, y0) && ToPicture(cam, b, x1, y1)) c.Line(x0, y0, x1, y1, colour);
}

void WorldBox(Canvas& c, const GameCamera& cam, const Vector4& lo, const Vector4& hi, uint32_t colour) {
    Vector4 k[8];
    for (int i = 0; i < 8; ++i)
        k[i] = Vector4(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z, 1.0f);
    static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                     {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : edges) WorldLine(c, cam, k[e[0]], k[e[1]], colour);
}

// A standing figure: a box 0.8 wide and 1.8 high at p.
void Figure(Canvas& c, const GameCamera& cam, const Vector4& p, uint32_t colour) {
    WorldBox(c, cam, Vector4(p.x - 0.4f, p.y - 0.4f, p.z, 1.0f), Vector4(p.x + 0.4f, p.y + 0.4f, p.z + 1.8f, 1.0f),
             colour);
}

CCharMgr* NearestMonster(const Vector4& from) {
    CCharMgr* best = nullptr;
    float bestD = 0.0f;
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o || (o->kind & 0xFF) != kMonsterKind) continue;
        auto* m = static_cast<CCharMgr*>(o);
        const Vector4 p = m->Position();
        if (p.x < -50000.0f) continue;  // parked
        const float d = p.DistanceSq2(from);
        if (!best || d < bestD) best = m, bestD = d;
    }
    return best;
}

}  // namespace

bool ParsePresetMode(const std::string& text, int* mode) {
    if (text != "1" && text != "2" && text != "3") return false;
    *mode = text[0] - '0';
    return true;
}

bool ParseSketches(const std::string& text, std::vector<PresetRun::Sketch>* out) {
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const size_t colon = item.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 >= item.size()) return false;
        char* end = nullptr;
        const long f = std::strtol(item.c_str(), &end, 10);
        if (end != item.c_str() + colon || f < 0 || f > 1000000) return false;
        out->push_back({static_cast<int>(f), item.substr(colon + 1)});
        at = comma + 1;
    }
    return !out->empty();
}

bool WriteViewSketch(CGame& game, const Vector4* target, const std::string& path) {
    GameMain* gm = game.gameMain;
    if (!gm || !gm->camera) return false;
    const GameCamera& cam = *gm->camera;
    Canvas c;
    // A ground grid around the look point, then the map's boxes.
    const Vector4 at = cam.viewTarget;
    const float gz = game.leader ? game.leader->Position().z : at.z;
    for (int i = -20; i <= 20; i += 2) {
        const float fx = std::floor(at.x / 2.0f) * 2.0f, fy = std::floor(at.y / 2.0f) * 2.0f;
        const float o = static_cast<float>(i);
        WorldLine(c, cam, Vector4(fx + o, fy - 20.0f, gz, 1.0f), Vector4(fx + o, fy + 20.0f, gz, 1.0f), 0xFF304038u);
        WorldLine(c, cam, Vector4(fx - 20.0f, fy + o, gz, 1.0f), Vector4(fx + 20.0f, fy + o, gz, 1.0f), 0xFF304038u);
    }
    if (const MapScene* s = gm->mapScene)
        for (int cat = kCatCL; cat < kMapCategoryCount; ++cat)
            for (int i = 0; i < s->counts[cat]; ++i) {
                const CObj* n = s->lists[cat][i];
                if (!n) continue;
                const Vector4& t = n->m_world.TranslationRow();
                WorldBox(c, cam, Vector4(t.x + n->m_bbox.min.x, t.y + n->m_bbox.min.y, t.z + n->m_bbox.min.z, 1.0f),
                         Vector4(t.x + n->m_bbox.max.x, t.y + n->m_bbox.max.y, t.z + n->m_bbox.max.z, 1.0f),
                         0xFF8090A0u);
            }
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o || !(o->kind & 0xFF)) continue;
        const Vector4 p = static_cast<CCharMgr*>(o)->Position();
        if (p.x < -50000.0f) continue;
        const uint32_t colour = static_cast<CCharMgr*>(o) == game.leader ? 0xFFFFFFFFu
                                : (o->kind & 0xFF) == kPartyKind  ? 0xFF40E040u
                                : (o->kind & 0xFF) == kMonsterKind ? 0xFFFF4040u
                                                                   : 0xFFC0C040u;
        Figure(c, cam, p, colour);
    }
    if (target) {
        // The boss's point: a cross.
        const Vector4& t = *target;
        WorldLine(c, cam, Vector4(t.x - 1, t.y, t.z, 1), Vector4(t.x + 1, t.y, t.z, 1), 0xFFFFD000u);
        WorldLine(c, cam, Vector4(t.x, t.y - 1, t.z, 1), Vector4(t.x, t.y + 1, t.z, 1), 0xFFFFD000u);
        WorldLine(c, cam, Vector4(t.x, t.y, t.z, 1), Vector4(t.x, t.y, t.z + 3, 1), 0xFFFFD000u);
    }
    std::string error;
    if (!plat::WritePng(path, kWidth, kHeight, c.px.data(), false, &error)) {
        std::fprintf(stderr, "fieldrun: cannot write %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool PresetRun::Frame(CGame& game, int frame) {
    GameMain* gm = game.gameMain;
    if (!gm || !gm->camera || !game.leader) return true;
    GameCamera& cam = *gm->camera;
    if (mode != 0) Steer(game, cam);
    if (mode != 0 && cam.PresetActive())
        std::printf("  camera: preset eye (%.2f, %.2f, %.2f) look (%.2f, %.2f, %.2f) blend %.2f ease %d\n", cam.eye.x,
                    cam.eye.y, cam.eye.z, cam.lookAt.x, cam.lookAt.y, cam.lookAt.z, cam.presetBlend,
                    cam.presetSnapshot->framesLeft);
    bool ok = true;
    for (const Sketch& s : sketches)
        if (s.frame == frame) {
            if (WriteViewSketch(game, mode ? &target : nullptr, s.path))
                std::printf("  camera: sketch of frame %d written to %s\n", frame, s.path.c_str());
            else
                ok = false;
        }
    return ok;
}

void PresetRun::Steer(CGame& game, GameCamera& cam) {
    const Vector4 leader = game.leader->Position();
    const bool restart = mapChanges != game.gameMain->mapChange.changes || !cam.PresetActive();
    if (CCharMgr* m = NearestMonster(leader)) {
        target = m->Position();
        onMonster = true;
    } else if (restart || onMonster) {
        // Ahead of the leader as the camera looks.
        const float yaw = cam.GetYaw();
        target = Vector4(leader.x - 8.0f * std::sin(yaw), leader.y + 8.0f * std::cos(yaw), leader.z, 0.0f);
        onMonster = false;
    }
    if (!restart) return;
    // A map change drops the preset camera: it starts again on the new map.
    mapChanges = game.gameMain->mapChange.changes;
    PresetCameraParams p;
    p.distance = 12.0f;
    p.perspective = 0.7f;
    p.pitch = 0.45f;
    p.lookHeight = 1.0f;
    p.faceFromOther = 1;
    p.keepOtherInView = 1;
    p.maxBlend = 2.0f;
    p.easeFrames = 30;
    p.keepTargetInView = mode != 1;
    p.otherPoint = &target;
    cam.SavePreset(mode, 0, 0);
    cam.SetBossCameraParams(p);
    std::printf("  camera: preset mode %d started, target %s at (%.2f, %.2f, %.2f)\n", mode,
                onMonster ? "the nearest monster" : "a fixed point", target.x, target.y, target.z);
}
