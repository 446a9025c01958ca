#pragma once
// A scriptable map for the movement, gravity and body tests: axis-aligned
// boxes, each with its collision category, a keyed-node record and a slide
// normal, answering the field mode's three map tests; and slide surfaces,
// real collision planes of a scene model that the segment test of the
// scene's models meets.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "actor_support.h"
#include "field/gamemain.h"
#include "fixtures/collision_writer.h"
#include "model/obj.h"

namespace actortest {

struct WorldBox {
    Vector4 lo, hi;
    uint32_t category = 0x1;
    MapNodeRecord record;    // found = 1 makes it a keyed node
    Vector4 slideNormal;     // for category 0x80
};

class FakeWorld : public RecordingGameMain {
public:
    ~FakeWorld() override {
        mapScene = nullptr;
        FreeMapSceneLists(scene);
        if (sceneRoot) DeleteObj(sceneRoot);
    }
    // A slide surface (a "@CI_" node of the scene's model): the plane through
    // the origin with this upward normal, over x0..x1, y0..y1.
    void AddSlideSurface(const Vector4& normal, float x0, float y0, float x1, float y1) {
        auto z = [&](float x, float y) { return -(normal.x * x + normal.y * y) / normal.z; };
        auto at = [&](float x, float y) { return Vector4(x, y, z(x, y)); };
        // Clockwise seen from above: the triangle normals point up.
        const std::vector<fixtures::Triangle> tris{{{at(x0, y0), at(x1, y1), at(x1, y0)}},
                                                   {{at(x0, y0), at(x0, y1), at(x1, y1)}}};
        if (!sceneRoot) sceneRoot = NewObj("scene");
        CObj* n = sceneRoot->AddChild("CI_slide", -1);
        fixtures::MakeCollisionNode(n, tris, false);
        n->m_flags = 0x4;
        fixtures::LinkCollisionNodes(n, {n});
        slideNodes.push_back(n);
        fixtures::LinkCollisionNodes(sceneRoot, slideNodes);
        sceneRoot->m_linked = 1;
        sceneModels[0] = sceneRoot;
        scene.models = sceneModels;
        scene.modelCount = 1;
        FreeMapSceneLists(scene);
        scene.lists[kCatCI] = new CObj*[slideNodes.size()];
        std::copy(slideNodes.begin(), slideNodes.end(), scene.lists[kCatCI]);
        scene.counts[kCatCI] = static_cast<int32_t>(slideNodes.size());
        mapScene = &scene;
    }
    WorldBox& AddBox(const Vector4& lo, const Vector4& hi, uint32_t category = 0x1) {
        boxes.push_back({lo, hi, category, {}, {}});
        return boxes.back();
    }
    // A floor slab whose top is at height z.
    WorldBox& AddFloor(float z, float half = 1000.0f) {
        return AddBox(Vector4(-half, -half, z - 1.0f), Vector4(half, half, z));
    }

    int HitCheck(const Vector4& s, const Vector4& d, Vector4* contact, Vector4* normal, uint32_t cats,
                 void* record) override {
        hitChecks.fetch_add(1, std::memory_order_relaxed);
        float best = 2.0f;
        const WorldBox* hit = nullptr;
        Vector4 n;
        for (const WorldBox& b : boxes) {
            if (!(b.category & cats)) continue;
            float t;
            Vector4 bn;
            if (SegmentBox(s, d, b, &t, &bn) && t < best) best = t, hit = &b, n = bn;
        }
        if (!hit) return 0;
        if (contact) *contact = Vector4(s.x + d.x * best, s.y + d.y * best, s.z + d.z * best);
        if (normal) *normal = n;
        return Answer(*hit, record);
    }

    int HitTestMap(const Vector4& c, float r, Vector4* contact, uint32_t cats, void* record,
                   Vector4* normal) override {
        float best = r * r;
        const WorldBox* hit = nullptr;
        Vector4 point;
        for (const WorldBox& b : boxes) {
            if (!(b.category & cats)) continue;
            const Vector4 q = Closest(c, b);
            const float d2 = q.DistanceSq3(c);
            if (d2 < best || (d2 == 0.0f && !hit)) best = d2, hit = &b, point = q;
        }
        if (!hit) return 0;
        if (contact) *contact = point;
        if (normal) *normal = hit->category == 0x80 ? hit->slideNormal : Vector4(0, 0, 1);
        return Answer(*hit, record);
    }

    // Sampled sweep: the sphere along start..end; with wallOnly, contacts on
    // a box's top face (a floor) do not block.
    int HitCheckMovingSphere(const Vector4& s, const Vector4& e, float r, CCharMgr*, uint32_t cats, void* record,
                             Vector4* contact, Vector4* normal, int wallOnly) override {
        sweeps.fetch_add(1, std::memory_order_relaxed);
        if (logSweeps) sweepLog.push_back({s, e});
        const int steps = 16;
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / steps;
            const Vector4 c(s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t, s.z + (e.z - s.z) * t);
            for (const WorldBox& b : boxes) {
                if (!(b.category & cats)) continue;
                const Vector4 q = Closest(c, b);
                if (q.DistanceSq3(c) >= r * r) continue;
                if (wallOnly && b.category != 0x80 && q.z >= b.hi.z - 1e-4f && c.z > b.hi.z) continue;
                if (contact) *contact = q;
                if (normal) *normal = b.category == 0x80 ? b.slideNormal : Vector4(0, 0, 1);
                return b.category == 0x80 ? 3 : (b.record.found ? Answer(b, record) : 1);
            }
        }
        return 0;
    }

    std::vector<WorldBox> boxes;
    CObj* sceneRoot = nullptr;
    CObj* sceneModels[1] = {};
    std::vector<CObj*> slideNodes;
    MapScene scene;
    std::atomic<int> hitChecks{0}, sweeps{0};
    bool logSweeps = true;  // off when several workers sweep
    std::vector<std::pair<Vector4, Vector4>> sweepLog;  // start, end of every sweep

private:
    static int Answer(const WorldBox& b, void* record) {
        if (b.category == 0x80) return 3;
        if (b.record.found) {
            if (record) *static_cast<MapNodeRecord*>(record) = b.record;
            return 2;
        }
        return 1;
    }
    static Vector4 Closest(const Vector4& c, const WorldBox& b) {
        return Vector4(std::clamp(c.x, b.lo.x, b.hi.x), std::clamp(c.y, b.lo.y, b.hi.y),
                       std::clamp(c.z, b.lo.z, b.hi.z));
    }
    static bool SegmentBox(const Vector4& s, const Vector4& d, const WorldBox& b, float* tOut, Vector4* n) {
        float t0 = 0.0f, t1 = 1.0f;
        int axis = -1;
        float sign = 0;
        const float so[3] = {s.x, s.y, s.z}, dd[3] = {d.x, d.y, d.z};
        const float lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(dd[k]) < 1e-9f) {
                if (so[k] < lo[k] || so[k] > hi[k]) return false;
                continue;
            }
            float a = (lo[k] - so[k]) / dd[k], c = (hi[k] - so[k]) / dd[k];
            float sg = -1.0f;
            if (a > c) std::swap(a, c), sg = 1.0f;
            if (a > t0) t0 = a, axis = k, sign = sg;
            t1 = std::min(t1, c);
            if (t0 > t1) return false;
        }
        *tOut = t0;
        *n = Vector4(axis == 0 ? sign : 0, axis == 1 ? sign : 0, axis == 2 ? sign : (axis < 0 ? 1.0f : 0));
        return true;
    }
};

}  // namespace actortest
