// The map tests over the scene's category lists: segments, moving and
// resting spheres, the water and ground heights and the camera zones. They
// only read the scene and its models, so the pass workers call them too;
// the scene changes only between frames.
#include <algorithm>
#include <cmath>
#include <vector>

#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/mapcollide.h"
#include "field/objects/subatari.h"
#include "field/registry.h"
#include "model/meshcollision.h"
#include "model/obj.h"

namespace {

constexpr uint32_t kMeshMaskMapcollide = 0x4;
constexpr float kNoHeight = -100000.0f;

// The rows of the collision flag word, in test order.
struct Row {
    uint32_t bit;
    MapCategory lists[3];
    int listCount;
    int code;
};
constexpr Row kRows[] = {
    {0x80, {kCatCD}, 1, 3},  {0x001, {kCatCA, kCatMNA, kCatMSA}, 3, 1}, {0x400, {kCatLA}, 1, 1},
    {0x002, {kCatCT}, 1, 1}, {0x008, {kCatCM}, 1, 1},                   {0x010, {kCatCE}, 1, 2},
    {0x800, {kCatCC}, 1, 1},
};

int TransformCode(const GameMain& gm) { return gm.fieldState.transformCode; }

// The rows a query walks: "@LA_" is gone while the party is transformed 736.
bool RowActive(const Row& row, uint32_t flags, int transform, bool segment) {
    if (!(flags & row.bit)) return false;
    if (row.bit == 0x400 && transform == 736) return false;
    if (row.bit == 0x800 && !segment) return false;
    return true;
}

// A keyed wall blocks by its key: 0 never, k > 0 only while the party is
// transformed k, k < 0 unless it is transformed -k.
bool KeyAllows(const CObj* node, int transform) {
    const int32_t key = static_cast<int32_t>(node->m_attr);
    if (key == 0) return false;
    return key > 0 ? transform == key : transform != -key;
}

template <typename Visit>
void ForEachListed(const MapScene* s, const Row& row, int transform, Visit&& visit) {
    for (int l = 0; l < row.listCount; ++l) {
        const MapCategory c = row.lists[l];
        for (int i = 0; i < s->counts[c]; ++i) {
            CObj* n = s->lists[c][i];
            if (!n || (c == kCatCE && !KeyAllows(n, transform))) continue;
            if (visit(n)) return;
        }
    }
}

// The node met and the footstep effect the arrangement set on it.
void WriteNode(const GameMain& gm, void* record, CObj* node) {
    if (!record) return;
    auto* r = static_cast<MapNodeRecord*>(record);
    r->found = 1;
    r->node = node;
    if (const MapNodeEffect* e = gm.argLoader.FindNodeEffect(node)) {
        r->effectId = e->effectId;
        r->interval = e->interval;
    }
}

// The heights the collision meshes under a node span, widened by one unit
// and cut to [bottom, top]: a crossing far down a long vertical is not found
// to float precision, so the vertical is shortened to the surfaces.
bool ClipVertical(const CObj* root, float& top, float& bottom) {
    float lo = top, hi = bottom;
    for (int k = 0; k < root->m_ncolnode; ++k)
        if (const CObj* n = root->m_colnodes ? root->m_colnodes[k] : nullptr) {
            lo = std::min(lo, n->m_world.m[14] + n->m_bbox.min.z);
            hi = std::max(hi, n->m_world.m[14] + n->m_bbox.max.z);
        }
    top = std::min(top, hi + 1.0f);
    bottom = std::max(bottom, lo - 1.0f);
    return top > bottom;
}

// The z of the highest crossing of the vertical through (x, y), or none.
bool VerticalHit(const CObj* root, float x, float y, float& z) {
    float top = 30000.0f, bottom = -300000.0f;
    if (!root->m_linked || !ClipVertical(root, top, bottom)) return false;
    CollisionHit hit{};
    // The top is the origin: the nearest crossing is the highest.
    if (!root->HitSegment(kMeshMaskMapcollide, Vector4(x, y, bottom), Vector4(x, y, top), &hit, 0, 0)) return false;
    z = hit.point.z;
    return true;
}

int CameraZone(const GameMain& gm, MapCategory c, const Vector4& a, const Vector4& b, CObj** node) {
    const CGame* game = CurrentGame();
    if (game && (game->fieldFlags & 0x004)) return 0;
    const MapScene* s = gm.mapScene;
    if (!s) return 0;
    for (int i = 0; i < s->counts[c]; ++i) {
        const CObj* n = s->lists[c][i];
        CollisionHit hit{};
        if (!n || !n->HitSegment(kMeshMaskMapcollide, b, a, &hit, 1, 1)) continue;
        if (node) *node = const_cast<CObj*>(hit.node);
        return 1;
    }
    return 0;
}

}  // namespace

int GameMain::HitCheck(const Vector4& start, const Vector4& delta, Vector4* point, Vector4* normal, uint32_t flags,
                       void* node) {
    const MapScene* s = mapScene;
    if (!s || !flags) return 0;
    const Vector4 end = start.Add(delta);
    const int transform = TransformCode(*this);
    float best = 999999.0f;
    int code = 0;
    Vector4 bestPoint, bestNormal;
    for (const Row& row : kRows) {
        if (!RowActive(row, flags, transform, true)) continue;
        const bool keyed = row.bit == 0x10;
        bool stop = false;
        ForEachListed(s, row, transform, [&](CObj* n) {
            if (!point) {
                // The far point first, the origin second: distances are from the origin.
                if (!n->HitSegment(kMeshMaskMapcollide, end, start, nullptr, keyed || row.bit == 0x80, 1)) return false;
                if (keyed) WriteNode(*this, node, n);
                code = row.code;
                return stop = true;
            }
            CollisionHit hit{};
            if (!n->HitSegment(kMeshMaskMapcollide, end, start, &hit, keyed, 0)) return false;
            if (hit.distance < best) {
                best = hit.distance;
                bestPoint = hit.point;
                bestNormal = hit.normal;
            }
            // The code is the last row with a hit, the point the nearest hit.
            code = row.code;
            if (keyed) WriteNode(*this, node, n);
            return false;
        });
        if (stop) return code;
    }
    if (code && point) {
        *point = bestPoint;
        if (normal) *normal = bestNormal;
    }
    return code;
}

int GameMain::HitCheckMovingSphere(const Vector4& from, const Vector4& to, float radius, CCharMgr* actor,
                                   uint32_t flags, void* node, Vector4* point, Vector4* normal, int wallsOnly) {
    if (const MapScene* s = mapScene) {
        const int transform = TransformCode(*this);
        for (const Row& row : kRows) {
            if (!RowActive(row, flags, transform, false)) continue;
            int code = 0;
            ForEachListed(s, row, transform, [&](CObj* n) {
                if (row.bit == 0x80) {
                    CollisionHit hit{};
                    if (!n->HitSweptSphere(kMeshMaskMapcollide, from, to, radius, 0, &hit)) return false;
                    if (point) *point = hit.point;
                    if (normal) *normal = hit.normal;
                } else if (!n->HitSweptSphere(kMeshMaskMapcollide, from, to, radius, wallsOnly, nullptr)) {
                    return false;
                }
                if (row.bit == 0x10) WriteNode(*this, node, n);
                code = row.code;
                return true;
            });
            if (code) return code;
        }
    }
    if (!actor) return 0;
    if (actor->modelRoot) {
        const Vector4 offset = to.Sub(actor->modelRoot->m_world.CopyTranslation());
        if (actor->CollideBodies(0x20, 1, &offset, 15, 0, 0, 0)) return 1;
    }
    // A refused entry area answers with the refusal.
    const int refused = actor->CheckEntryAreasAt(to);
    return refused > 0 ? refused : 0;
}

namespace {

// The resting-sphere test has rows of its own: "@CC_" counts here (code 2,
// with "@CE_" tested as grouped nodes), and "@MNA_" / "@MSA_" alone.
constexpr Row kSphereRows[] = {
    {0x80, {kCatCD}, 1, 3},  {0x001, {kCatCA, kCatMNA, kCatMSA}, 3, 1}, {0x400, {kCatLA}, 1, 1},
    {0x002, {kCatCT}, 1, 1}, {0x008, {kCatCM}, 1, 1},                   {0x010, {kCatCE}, 1, 2},
    {0x040, {kCatCC}, 1, 2}, {0x100, {kCatMNA}, 1, 1},                  {0x200, {kCatMSA}, 1, 1},
};

}  // namespace

// Without a contact output the first hit answers; with one, every selected
// node is tested, the nearest hit fills the outputs and the answer is the
// code of the last row that hit anything.
int GameMain::HitTestMap(const Vector4& centre, float radius, Vector4* contact, uint32_t flags, void* node,
                         Vector4* normal) {
    const MapScene* s = mapScene;
    if (!s || !flags) return 0;
    const int transform = TransformCode(*this);
    const bool wantPoint = contact || normal;
    float best = 999999.0f;
    int code = 0;
    CollisionHit answer{};
    for (const Row& row : kSphereRows) {
        if (!RowActive(row, flags, transform, false)) continue;
        if (row.bit == 0x200 && (flags & 0x100)) continue;
        const bool keyed = row.bit == 0x10;
        const int grouped = (row.bit == 0x10 || row.bit == 0x40) ? 1 : 0;
        bool stop = false;
        ForEachListed(s, row, transform, [&](CObj* n) {
            CollisionHit hit{};
            if (!n->HitSphere(kMeshMaskMapcollide, centre, radius, wantPoint ? &hit : nullptr, nullptr, 0, grouped, 0, 0))
                return false;
            code = row.code;
            if (!wantPoint) {
                if (keyed) WriteNode(*this, node, n);
                return stop = true;
            }
            if (hit.distance < best) {
                best = hit.distance;
                answer = hit;
                if (keyed) WriteNode(*this, node, n);
            }
            return false;
        });
        if (stop) return code;
    }
    if (code) {
        if (contact) *contact = answer.point;
        if (normal) *normal = answer.normal;
    }
    return code;
}

int GameMain::HitSceneModels(uint32_t categories, const Vector4& start, const Vector4& end, Vector4* normal) const {
    if (!SceneHasModels()) return 0;
    for (int i = 0; i < mapScene->Count(kCatCI); ++i) {
        const CObj* m = mapScene->List(kCatCI)[i];
        CollisionHit hit{};
        if (!m || !m->HitSegment(categories, start, end, &hit, 0, 1)) continue;
        if (normal) *normal = hit.normal;
        return 1;
    }
    return 0;
}

float GameMain::GetGroundHeight(const Vector4& p) {
    if (!mapScene || !mapScene->models) return kNoHeight;
    for (int i = 0; i < mapScene->modelCount; ++i) {
        float z;
        if (const CObj* m = mapScene->models[i]; m && VerticalHit(m, p.x, p.y, z)) return z;
    }
    return kNoHeight;
}

float GameMain::GetWaterHeight(const Vector4& p) {
    const MapScene* s = mapScene;
    if (!s) return kNoHeight;
    // The first listed surface hit wins, even below a later one.
    for (int i = 0; i < s->counts[kCatWL]; ++i) {
        float z;
        if (const CObj* n = s->lists[kCatWL][i]; n && VerticalHit(n, p.x, p.y, z)) return z;
    }
    return kNoHeight;
}

int GameMain::HitCameraZone(const Vector4& a, const Vector4& b, CObj** node) {
    return CameraZone(*this, kCatCH, a, b, node);
}

int GameMain::HitCameraZoneS(const Vector4& a, const Vector4& b, CObj** node) {
    return CameraZone(*this, kCatCHS, a, b, node);
}

// == The companions' target search ==

namespace {

// A remembered target: a placed character, monster or field object (a low
// kind byte); anything else counts as none.
CCharMgr* Remembered(CCharMgr* target) { return target && (target->kind & 0xFF) != 0 ? target : nullptr; }

// The candidate's attribute bits come from its attribute cells (the
// attribute bytes of `attributes`: 24, 25, 26 add 1, 2, 4; 60 all three)
// once its attribute level is 1.0 or more. No character keeps an attribute
// level (nothing gives it a value), so the bits are 0.
int AttributeBits(CCharMgr*) { return 0; }

// A part may be struck while it is hit-enabled, its own shape takes part as
// an attack target, it still has HP, the attribute flags it copies from its
// owner do not hide it (0x2010), its state flags do not absorb blows (bit 30)
// and its defence is below 9,999.
bool PartOpenToAttack(CSubAtari& p) {
    if (p.hitEnabled != 1 || !(p.hp > 0.0f)) return false;
    if ((p.condFlags & 0x2010u) || (p.stateFlags & 0x40000000u)) return false;
    if (!(p.GetStatus(8) < 9999.0f)) return false;
    for (int i = 0; i < p.ataCount; ++i) {
        const uint32_t f = p.ataList[i]->Flags();
        if ((f & (ATA_ON | ATA_TARGET)) == (ATA_ON | ATA_TARGET) && !(f & ATA_NOTARGET)) return true;
    }
    return false;
}

// A candidate the member may not attack as a whole: its first part that may
// be struck, or null (a part itself, or a body without parts, has none).
CCharMgr* StrikablePart(CCharMgr& c) {
    if (c.IsSubAtari() || !c.partList || c.partCount <= 0) return nullptr;
    HitListReadGuard lock;
    for (int i = 0; i < c.partCount; ++i)
        if (CSubAtari* p = c.GetPart(i); p && PartOpenToAttack(*p)) return p;
    return nullptr;
}

}  // namespace

CCharMgr* FindPartyTargetAmong(GameMain& gm, CCharMgr* member, float range, uint32_t kindMask,
                               CCharMgr* const* candidates, int count) {
    // 1, 2.
    if (!member || !(kindMask & 0x5)) return nullptr;
    CGame* game = CurrentGame();
    CCharMgr* leader = gm.GetLeader();
    CCharMgr* L = leader ? Remembered(leader->lockTarget) : nullptr;
    CCharMgr* O = nullptr;
    if (game)
        for (CArrangeBase* slot : game->activeParty) {
            CCharMgr* c = ToCharMgr(slot);
            if (!c || c == member || c == leader) continue;
            O = Remembered(c->lockTarget);
            break;
        }
    const bool tactics = game && game->partyTactics != 0;
    // 3.
    float bound = range * range, gate = 999999.0f, specialDistance = 999999.0f;
    CCharMgr* special = nullptr;
    CCharMgr* result = nullptr;
    int matchState = 0;
    const Vector4 self = member->Position();
    // 4.
    for (int i = 0; i < count; ++i) {
        CCharMgr* c = candidates[i];
        if (!c) continue;
        if (!member->IsValidAttackTarget(c) && !(c = StrikablePart(*c))) continue;
        const Vector4 at = c->SharedPosition();  // moved by its own worker
        if (!(std::fabs(at.x - self.x) < range && std::fabs(at.y - self.y) < range && std::fabs(at.z - self.z) < range))
            continue;
        int m = 2;
        if (AttributeBits(c) == member->GetAttackAttribute())
            m = 1;
        else if (matchState == 1)
            continue;
        if (!(gate > 0.0f)) continue;
        const float d = self.DistanceSqScaledZ(at, 0.5f);
        if (!(d < bound)) continue;
        CCharMgr* before = result;
        if (!tactics) {
            matchState = m;
            gate = d;
            result = c;
            if (m == 1 && c == L) gate = 0.0f;
        } else if (c == O) {
            if (d < specialDistance) specialDistance = d, special = O;
            continue;
        } else if (c == L) {
            if (d < specialDistance) specialDistance = d, special = L;
            continue;
        } else {
            bound = d;
            result = c;
        }
        // 7. Line of sight at body height.
        const Vector4 eye(self.x, self.y, self.z + 5.0f, 0.0f), to(at.x, at.y, self.z + 5.0f, 0.0f);
        if (gm.HitCheck(eye, to.Sub(eye), nullptr, nullptr, 3, nullptr)) {
            gate = 1.0f;
            result = before;
        }
    }
    // 5.
    if (result) return result;
    CCharMgr* S = special == L && L ? L : O;
    if (S && specialDistance < bound && (!O || O->SharedPosition().x >= -50000.0f)) return S;
    // 6.
    CCharMgr* current = leader ? leader->lockTarget : nullptr;
    return current && current->kind == 4 ? current : nullptr;
}

CCharMgr* GameMain::FindPartyTarget(CCharMgr* member, float range, uint32_t kindMask, int, int) {
    std::vector<CCharMgr*> tracked;
    for (int i = 0; i < TrackedActors::Count(); ++i)
        if (CCharMgr* c = TrackedActors::At(i)) tracked.push_back(c);
    return FindPartyTargetAmong(*this, member, range, kindMask, tracked.data(), static_cast<int>(tracked.size()));
}
