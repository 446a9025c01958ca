// Placing a boss's sub-hit part at a world point.
#include "actor/monster/bossparts.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

#include "actor/crosschange.h"
#include "actor/monster/bossbase.h"
#include "app/game.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "model/obj.h"

// The owner's facing and position are read now, but the offset is stored only once the part's lock
// is held, so the lambda carries the finished value. Without an owner node, the offset is measured
// from the owner's position.
void PlacePartAtWorld(CCharMgr& owner, CSubAtari& part, const Vector4& world) {
    const Vector4 base = part.ownerNode ? part.ownerNode->m_world.CopyTranslation() : owner.Position();
    const float wx = world.x - base.x, wy = world.y - base.y, wz = world.z - base.z;
    // The inverse of the part's turn by -facing.
    const float c = std::cos(owner.facing), s = std::sin(owner.facing);
    // With facing at 90 degrees, a point one unit along x gives offset (0, 1), which the part's
    // turn by -90 degrees brings back to (1, 0).
    const Vector4 local(wx * c - wy * s, wx * s + wy * c, wz);
    CSubAtari* p = &part;
    ChangeCharacter(part, [p, local] { p->offset = local; });
}

void PushPresentMembersIf(bool (*test)(const Vector4& member, const void* context), const void* context,
                          const Vector4& d) {
    GameMain* gm = ArrangeGameMain();
    CGame* game = ArrangeGame();
    if (!gm || !game) return;
    for (int32_t member : gm->activeSlots) {
        if (!CBossSAI_C::IsPartyMemberPresent(member) ||
            member >= static_cast<int32_t>(std::size(game->tables.party)))
            continue;
        CCharMgr* c = game->tables.party[member].actor;
        if (c && test(c->SharedPosition(), context)) c->AddExternalDisplacement(d);
    }
}

// Slots fill from 0, so the first count entries are the valid ones even before the ring is full; x
// values 0 then 4 give 0, then 2. Once four are stored, index points at the oldest.
Vector4 FocusRing::Push(const Vector4& p) {
    points[index] = p;
    count = std::min(count + 1, 4);
    index = (index + 1) & 3;
    Vector4 sum;
    for (int i = 0; i < count; ++i) sum = Vector4(sum.x + points[i].x, sum.y + points[i].y, sum.z + points[i].z);
    const float inv = 1.0f / static_cast<float>(count);
    return Vector4(sum.x * inv, sum.y * inv, sum.z * inv);
}

Vector4 PullWithin(const Vector4& p, const Vector4& centre, float r) {
    const float dx = p.x - centre.x, dy = p.y - centre.y, d = std::sqrt(dx * dx + dy * dy);
    if (d <= r) return p;
    // Centre (0, 0), p (6, 8) and r 5 give distance 10 and k 0.5, so (3, 4); the height stays p's.
    const float k = r / std::max(d, 0.01f);
    return Vector4(centre.x + dx * k, centre.y + dy * k, p.z);
}

bool ReadCameraView(CameraView& out) {
    out = CameraView{};
    GameMain* gm = ArrangeGameMain();
    if (!gm || !gm->camera) return false;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    out.eye = gm->camera->GetEye();
    out.target = gm->camera->GetTarget();
    out.yaw = gm->camera->GetYaw();
    return true;
}

void BossBlend::Retarget(float g) {
    // Callers may pass the same goal repeatedly; without this test t would keep falling back to 0.
    if (g == goal) return;
    from = current;
    goal = g;
    t = 0.0f;
}

void BossBlend::Step() {
    t = std::clamp(t + speed, 0.0f, 1.0f);
    current = from + (goal - from) * BossEase(t);
}
