// The map tests the characters use, answered from the collision nodes of
// the current scene's models. A category is a bit of a collision node's flag
// word; a node with 0x80 is a slide surface (result 3), a keyed node
// (category 0x10, or 0x40) gives result 2, anything else is solid (1).
// Group objects answer none of these.
#include <algorithm>
#include <cmath>

#include "actor/charmgr.h"
#include "field/gamemain.h"
#include "model/meshcollision.h"
#include "model/obj.h"

namespace {

int ResultOf(const CObj* node) {
    if (!node) return 1;
    if (node->m_flags & 0x80) return 3;
    if (node->m_flags & 0x50) return 2;
    return 1;
}

template <typename Query>
int Nearest(const MapScene* scene, CollisionHit& best, Query&& query) {
    if (!scene || !scene->models) return 0;
    int found = 0;
    for (int i = 0; i < scene->modelCount; ++i) {
        const CObj* model = scene->models[i];
        if (!model) continue;
        CollisionHit hit{};
        if (!query(*model, hit)) continue;
        if (!found || hit.distance < best.distance) best = hit;
        found = 1;
    }
    return found;
}

void Answer(const CollisionHit& hit, Vector4* contact, Vector4* normal, void* record) {
    if (contact) *contact = hit.point;
    if (normal) *normal = hit.normal;
    if (record && ResultOf(hit.node) == 2) {
        auto* r = static_cast<MapNodeRecord*>(record);
        r->found = 1;
    }
}

}  // namespace

int GameMain::HitCheck(const Vector4& start, const Vector4& direction, Vector4* contact, Vector4* normal,
                       uint32_t categories, void* record) {
    const Vector4 end = start.Add(direction);
    CollisionHit best{};
    if (!Nearest(mapScene, best, [&](const CObj& m, CollisionHit& h) {
            // The distance is measured from the end: the nearest to the start is the farthest from it.
            if (!m.HitSegment(categories, start, end, &h, 0, 0)) return false;
            h.distance = h.point.DistanceSq3(start);
            return true;
        }))
        return 0;
    Answer(best, contact, normal, record);
    return ResultOf(best.node);
}

int GameMain::HitTestMap(const Vector4& centre, float radius, Vector4* contact, uint32_t categories, void* record,
                         Vector4* normal) {
    CollisionHit best{};
    if (!Nearest(mapScene, best, [&](const CObj& m, CollisionHit& h) {
            return m.HitSphere(categories, centre, radius, &h, nullptr, 0, 1, 0, 0) != 0;
        }))
        return 0;
    Answer(best, contact, normal, record);
    return ResultOf(best.node);
}

int GameMain::HitCheckMovingSphere(const Vector4& start, const Vector4& end, float radius, CCharMgr* chr,
                                   uint32_t categories, void* record, Vector4* contact, Vector4* normal,
                                   int wallOnly) {
    CollisionHit best{};
    if (Nearest(mapScene, best, [&](const CObj& m, CollisionHit& h) {
            return m.HitSweptSphere(categories, start, end, radius, wallOnly, &h) != 0;
        })) {
        Answer(best, contact, normal, record);
        return ResultOf(best.node);
    }
    if (chr && chr->modelRoot) {
        const Vector4 offset = end.Sub(chr->modelRoot->m_world.CopyTranslation());
        if (chr->CollideBodies(0x20, 1, &offset, 15, 0, 0, 0)) return 1;
    }
    return chr && !chr->CheckEntryAreasAt(end) ? 1 : 0;
}

int GameMain::HitSceneModels(uint32_t categories, const Vector4& start, const Vector4& end, Vector4* normal) const {
    if (!SceneHasModels()) return 0;
    for (int i = 0; i < mapScene->modelCount; ++i) {
        const CObj* m = mapScene->models[i];
        CollisionHit hit{};
        if (!m || !m->HitSegment(categories, start, end, &hit, 0, 1)) continue;
        if (normal) *normal = hit.normal;
        return 1;
    }
    return 0;
}

float GameMain::GetGroundHeight(const Vector4& point) {
    // The vertical from 30,000 down to -300,000, cut to the heights the
    // collision nodes span: a crossing 300,000 units down the segment is
    // not found to the precision of a float.
    float lo = 30000.0f, hi = -300000.0f;
    if (mapScene && mapScene->models)
        for (int i = 0; i < mapScene->modelCount; ++i) {
            const CObj* m = mapScene->models[i];
            if (!m || !m->m_colnodes) continue;
            for (int k = 0; k < m->m_ncolnode; ++k) {
                const CObj* n = m->m_colnodes[k];
                if (!n) continue;
                lo = std::min(lo, n->m_world.m[14] + n->m_bbox.min.z);
                hi = std::max(hi, n->m_world.m[14] + n->m_bbox.max.z);
            }
        }
    const float top = std::min(30000.0f, hi + 1.0f), bottom = std::max(-300000.0f, lo - 1.0f);
    Vector4 contact;
    if (top <= bottom ||
        !HitCheck(Vector4(point.x, point.y, top), Vector4(0, 0, bottom - top), &contact, nullptr, 0x4, nullptr))
        return -100000.0f;
    return contact.z;
}
