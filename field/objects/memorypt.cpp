// Memory points: dark until the leader comes near, then lit for good; while
// the leader is inside the radius the screen zaps with one of its pictures.
#include "field/objects/memorypt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/mapscene.h"
#include "field/ui/automap.h"
#include "image/texmgr.h"
#include "platform/random.h"

namespace memorypt {

// The minimap pixel of a point and the marker's fixed-place flag, as the
// shared marker helper finds them; 0 when the point is off the minimap.
int MarkerCell(const Vector4& p, float* mapX, float* mapY, int* fixed) {
    if (!WorldToMinimap(p.x, p.y, mapX, mapY, 1)) return 0;
    const GameMain* gm = ArrangeGameMain();
    const MapScene* scene = gm ? gm->mapScene : nullptr;
    *fixed = scene && scene->worldMapArea != 0 && scene->worldMapArea != -1 ? 1 : 0;
    return 1;
}

}  // namespace memorypt

int CMemoryPt::Init() {
    CCharMgr::Reset();
    started = 0;
    inside = 0;
    markerAdded = 0;
    return 1;
}

// Like the other set-up calls, this does nothing for a null pointer or another type of character.
void CMemoryPt::SetNumber(CCharMgr* point, int number) {
    if (auto* m = dynamic_cast<CMemoryPt*>(point)) m->memoryNumber = number;
}

void CMemoryPt::SetParam(CCharMgr* point, float radiusValue) {
    if (auto* m = dynamic_cast<CMemoryPt*>(point)) m->radius = radiusValue;
}

void CMemoryPt::LoadPictures(CCharMgr* point, const char* fileName) {
    auto* m = dynamic_cast<CMemoryPt*>(point);
    if (!m) return;
    for (int32_t& id : m->pictures) id = -1;
    m->pictureCount = 0;
    if (!fileName) return;
    // The line names the first picture under the data root; the digit
    // before the extension counts the pictures.
    char path[600];
    if (!Game().MakeRootPath(fileName, path, sizeof path)) return;
    char* dot = std::strrchr(path, '.');
    // The last dot has to belong to the file name and have a character before it to replace; a dot
    // followed by a path separator sits in a directory name.
    if (!dot || dot == path || std::strchr(dot, '/') || std::strchr(dot, '\\')) return;
    for (int i = 0; i < kPictures; ++i) {
        dot[-1] = static_cast<char>('0' + i);
        const int id = TexMgr().LoadTexture(path);
        // Stopping at the first failure keeps the loaded ids together at the front, so Update can
        // pick any index below pictureCount.
        if (id < 0) break;
        m->pictures[m->pictureCount++] = id;
    }
}

// Update works out the target and step again from discovered, so that flag is what makes the light
// last.
void CMemoryPt::SetDiscovered() {
    ArrangeChangeLock lock(*this);
    discovered = 1;
    brightnessTarget = 1.0f;
    brightnessStep = 0.1f;
}

int CMemoryPt::DiscoverByName(const char* name) {
    int n = 0;
    for (int i = 0; name && i < ArrangePool::Count(); ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        CCharMgr* c = ToCharMgr(o);
        if (!c || !c->IsMemoryPt() || std::strcmp(o->placeName, name) != 0) continue;
        if (auto* m = dynamic_cast<CMemoryPt*>(c)) m->SetDiscovered(), ++n;
    }
    return n;
}

int CMemoryPt::Update(int argument, int phase, int fieldObject) {
    const int result = CObjCharMgr::Update(argument, phase, fieldObject);
    ArrangePassLock lock(*this);
    GameMain& gm = CurrentGameMain();
    const CGame* game = ArrangeGame();
    CCharMgr* leader = game ? game->leader : nullptr;
    const Vector4 p = Position();
    // A squared distance. With no leader it stays huge, so the point counts as out of reach.
    float d = 1e30f;
    if (leader) {
        const Vector4 q = leader->SharedPosition();  // the leader moves on its own worker
        d = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z);
    }
    // Discovery needs the leader within 5 units, or within the radius if that is smaller: a radius
    // of 12 gives 5, a radius of 3 gives 3.
    const float near = std::min(radius, 5.0f);
    if (d < near * near) discovered = 1;
    brightnessTarget = discovered ? 1.0f : 0.0f;
    brightnessStep = 0.1f;
    if (brightness < brightnessTarget)
        brightness = std::min(brightness + brightnessStep, brightnessTarget);
    else if (brightness > brightnessTarget)
        brightness = std::max(brightness - brightnessStep, brightnessTarget);
    ShowBrightness();
    if (pictureTimer > 0) --pictureTimer;
    if (noiseTimer > 0) --noiseTimer;
    // The timers have already moved on by now, but inside keeps its last value while a zap is
    // running.
    if (gm.IsZapping()) return result;
    // A radius of 0 ends here as well, so the division by radius below isn't reached with 0.
    if (!(d < radius * radius)) {
        inside = 0;
        return result;
    }
    // The strength grows towards the centre: radius 10 and distance 4 give 0.6 plus a small
    // jitter. The clamp keeps a trace of 0.01 at the rim.
    float v = 1.0f - std::sqrt(d) / radius + (RandomFloat() * 0.05f - 0.025f);
    v = std::clamp(v, 0.01f, 1.0f);
    if (pictureTimer == 0) {
        const int picture = pictureCount > 0 ? pictures[plat::Rand() % pictureCount] : -1;
        // Entering starts a full-strength zap with a random picture and holds the next for 10
        // steps. After that the layer is renewed without a picture at the strength for the
        // distance; a timer of 1 runs out on the next step.
        if (inside) {
            gm.StartZapLayer2(v, 2, -1);
            pictureTimer = 1;
        } else {
            gm.StartZapLayer2(1.0f, 10, picture);
            pictureTimer = 10;
        }
    }
    if (noiseTimer == 0) {
        // Squaring makes this layer fade faster with distance: 0.5 gives 0.25.
        gm.StartZapLayer1(v * v, 10);
        noiseTimer = 1;
    }
    inside = 1;
    return result;
}

void CMemoryPt::ShowBrightness() {
    // Going from 0.2 to 0.3 adds a tenth of kGlow, 0.03 on x; falling brightness takes the same
    // amounts off again.
    const float change = brightness - glowShown;
    if (change == 0.0f) return;
    thirdColor.x += kGlow[0] * change;
    thirdColor.y += kGlow[1] * change;
    thirdColor.z += kGlow[2] * change;
    glowShown = brightness;
}

void CMemoryPt::SetPos(float x, float y, float z) {
    // The removal is keyed on the old position, so it has to come before the base call moves the
    // point. Clearing markerAdded lets AddMapMarker place a new one.
    if (markerAdded) {
        float mx, my;
        int fixed;
        if (memorypt::MarkerCell(Position(), &mx, &my, &fixed)) {
            AutoMap::RemoveMarker(MarkerKind(), fixed, -1, static_cast<int>(mx), static_cast<int>(my));
            markerAdded = 0;
        }
    }
    CObjCharMgr::SetPos(x, y, z);
}

void CMemoryPt::SetPosVec(const Vector4& v) { SetPos(v.x, v.y, v.z); }

int CMemoryPt::IsMarkerPending() { return markerAdded ? 0 : 1; }

void CMemoryPt::AddMapMarker() {
    // Asks for both the leader inside and a nearly full glow, so a point just discovered gets its
    // marker some steps later.
    if (inside && brightness > 0.8f) AddFieldObjectMarker(this, MarkerKind(), -1, markerAdded);
}
