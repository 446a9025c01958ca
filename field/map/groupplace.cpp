#include "field/map/groupplace.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/math_util.h"
#include "core/path.h"
#include "field/gamemain.h"
#include "field/groupobjects.h"
#include "field/map/argread.h"
#include "field/mapscene.h"
#include "model/meshcollision.h"
#include "model/obj.h"
#include "platform/random.h"

namespace groupplace {

constexpr int kBreakObjFields = 9;
constexpr int kBreakObjCells = 8;
constexpr int kCodeGroupBlock = 0x200000;
constexpr int kCodeMattock = 0xA00000;
// A grid beyond this many cells is a damaged line, not a map.
constexpr int64_t kMaxGridCells = 1 << 20;

std::atomic<uint64_t> g_rays{0};

struct GridCell {
    Vector4 min, max;
    int hits = 0;
};

// The vertical rays of one cell in sampling order; visit(hit point) for each
// ray that meets the mesh. The number of hits.
template <class Visit>
int SampleCell(const CObj* node, const GridCell& cell, const GroupGridLine& line, Visit&& visit) {
    int hits = 0;
    int a = 0;
    for (float x = cell.min.x; x < cell.max.x; x += line.unitWidth, ++a) {
        int b = 0;
        for (float y = cell.min.y; y < cell.max.y; y += line.unitDepth, ++b) {
            float sx = x, sy = y;
            if (line.stagger == 1 && (b & 1)) sx += line.unitWidth * 0.5f;
            if (line.stagger == 2 && (a & 1)) sy += line.unitDepth * 0.5f;
            CollisionHit hit{};
            g_rays.fetch_add(1, std::memory_order_relaxed);
            if (node->HitSegment(4, Vector4(sx, sy, 5000.0f, 0.0f), Vector4(sx, sy, -5000.0f, 0.0f), &hit, 0, 0)) {
                visit(hits, hit.point);
                ++hits;
            }
            // A step too small to move y on would never end the row.
            if (y + line.unitDepth == y) break;
        }
        if (x + line.unitWidth == x) break;
    }
    return hits;
}

bool Positive(float v) { return std::isfinite(v) && v > 0.0f; }

// The node's subtree posed and linked, so that its box and matrix are current.
void RefreshNode(CObj* node) {
    node->LinkChildren();
    Matrix4 parent;
    if (node->m_parent)
        parent = node->m_parent->m_world;
    else
        parent.Identity();
    node->Animate(&parent, nullptr, nullptr, node->m_frame);
}

}  // namespace groupplace

uint64_t GroupPlacementRayCount() { return groupplace::g_rays.load(std::memory_order_relaxed); }
void ResetGroupPlacementRayCount() { groupplace::g_rays.store(0, std::memory_order_relaxed); }

void PlaceBreakObjSection(ArgLoadContext& ctx, const char* pos, int fieldCount) {
    const ArgReader& r = ctx.reader;
    ArgFields& f = ctx.fields;
    // Entries are counted by fields while lines may carry nine, and read
    // line by line: a count above the body's lines reads on into what
    // follows, header lines included (a header line is an entry naming a
    // model of that name). The walk ends at the end of the text.
    const int entries = fieldCount / 7;
    int made = 0;
    while (made < entries && pos && pos < r.end) {
        for (int i = 0; i < groupplace::kBreakObjFields; ++i) CopyText(f.text[i], "0", kArgFieldSize);
        pos = r.LineRead(pos, f.text[0], kArgFieldSize, groupplace::kBreakObjFields, "");
        const char* first = f.text[0];
        if (!first[0] || first[0] == '\r' || first[0] == '\n') continue;
        for (int i = 1; i < groupplace::kBreakObjFields; ++i)
            if (!f.text[i][0]) CopyText(f.text[i], "0", kArgFieldSize);
        ++made;
        GroupObject* g = AddGroupObject();
        if (!g) continue;
        GroupSetup s;
        CopyText(s.models[0], first, sizeof s.models[0]);
        s.unitWidth = r.Float(f.text[1]);
        s.unitDepth = r.Float(f.text[2]);
        s.kind = 1;
        for (int i = 0; i < 6; ++i) s.p[i] = r.Int(f.text[3 + i]);
        s.p7 = -1.0f;
        s.q = 1;
        s.cellCount = groupplace::kBreakObjCells;
        CreateGroupObject(g, s, 0);
        g->viewMargin = 60;
    }
}

GroupObject* PlaceGroupGrid(CObj* node, const GroupGridLine& line) {
    using groupplace::GridCell;
    if (!node) return nullptr;
    // A zero or broken size would divide by zero or never end a row.
    if (!groupplace::Positive(line.cellWidth) || !groupplace::Positive(line.cellDepth) ||
        !groupplace::Positive(line.unitWidth) || !groupplace::Positive(line.unitDepth))
        return nullptr;
    groupplace::RefreshNode(node);
    GroupGridLine l = line;
    int createFlag = 0;
    if (l.stagger >= 3) {
        l.stagger -= 3;
        createFlag = 1;
    }
    const float h = l.jitter * 0.5f;
    const Vector4 B0 = node->m_bbox.min, B1 = node->m_bbox.max;
    const Vector4 T = node->m_world.CopyTranslation();
    const double fx = std::ceil((B1.x - B0.x) / l.cellWidth), fy = std::ceil((B1.y - B0.y) / l.cellDepth);
    if (!(fx >= 1.0 && fy >= 1.0) || fx * fy > static_cast<double>(groupplace::kMaxGridCells)) return nullptr;
    const int nx = static_cast<int>(fx), ny = static_cast<int>(fy);
    // Every sample point may become a unit (and costs two rays): a unit
    // size that tiny is refused, as no map holds that many. The line's
    // fields are valid text (the arrangement reports nothing of its
    // content): one line names it.
    const double units = fx * fy * std::ceil(l.cellWidth / l.unitWidth) * std::ceil(l.cellDepth / l.unitDepth);
    if (units > static_cast<double>(kMaxGroupGridUnits)) {
        std::fprintf(stderr, "%s %s : unit size %g x %g makes %.0f units (at most %lld); the line is passed over\n",
                     l.label ? l.label : "", node->m_name, l.unitWidth, l.unitDepth, units,
                     static_cast<long long>(kMaxGroupGridUnits));
        return nullptr;
    }
    GroupObject* g = AddGroupObject();
    if (!g) return nullptr;
    std::vector<GridCell> table(static_cast<size_t>(nx) * static_cast<size_t>(ny));
    int occupied = 0;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            GridCell& c = table[static_cast<size_t>(i) * ny + j];
            const float x0 = std::trunc((B0.x + T.x + i * l.cellWidth) * 100.0f) / 100.0f;
            const float y0 = std::trunc((B0.y + T.y + j * l.cellDepth) * 100.0f) / 100.0f;
            c.min = Vector4(x0, y0, T.z + B0.z - 1.0f, 0.0f);
            c.max = Vector4(x0 + l.cellWidth, y0 + l.cellDepth, T.z + B0.z + (B1.z - B0.z) + 1.0f, 0.0f);
            c.hits = groupplace::SampleCell(node, c, l, [](int, const Vector4&) {});
            if (c.hits > 0) ++occupied;
        }
    GroupSetup s;
    for (int v = 0; v < 3; ++v) CopyText(s.models[v], l.models[v] ? l.models[v] : "", sizeof s.models[v]);
    s.unitWidth = l.unitWidth;
    s.unitDepth = l.unitDepth;
    s.kind = l.kind;
    for (int k = 0; k < 4; ++k) s.p[k] = l.p[k];
    // The lines give no hit effect or sound: none of either.
    s.p[4] = -1;
    s.p[5] = 0;
    s.p7 = l.p7;
    s.q = l.solid;
    s.cellCount = occupied;
    CreateGroupObject(g, s, createFlag);
    int k = 0;
    for (const GridCell& c : table) {
        if (c.hits == 0) continue;
        const float wx = l.unitWidth * (0.5f + h), wy = l.unitDepth * (0.5f + h);
        const Vector4 lo(c.min.x - wx, c.min.y - wy, c.min.z, 0.0f), hi(c.max.x + wx, c.max.y + wy, c.max.z, 0.0f);
        if (g->SetCell(k, lo, hi, c.hits, 0, 0, 0, -1, 0, -1, 0, 0, 1)) {
            groupplace::SampleCell(node, c, l, [&](int u, const Vector4& H) {
                if (u >= c.hits) return;  // the mesh cannot change between the passes
                const float r1 = RandomFloat(), r2 = RandomFloat();
                const Vector4 at(H.x + r1 * l.unitWidth * l.jitter - l.unitWidth * h,
                                 H.y + r2 * l.unitDepth * l.jitter - l.unitDepth * h, H.z, H.w);
                const int variant = ((plat::Rand() % 1000) >> 5) % 3;
                g->SetUnit(k, u, at, variant);
            });
        }
        ++k;
    }
    return g;
}

void PlaceGroupObjectLine(ArgLoadContext& ctx, int code) {
    const ArgReader& r = ctx.reader;
    const ArgFields& f = ctx.fields;
    auto I = [&](int i) { return r.Int(f.text[i]); };
    auto F = [&](int i) { return r.Float(f.text[i]); };
    if (code == 0x300000 || code == groupplace::kCodeMattock) {
        GroupObject* g = FindGroupObject(f.text[0]);
        if (!g) return;
        int cell = g->FreeCell();
        if (cell < 0) {
            g->GrowCells(8);
            cell = g->FreeCell();
        }
        if (cell < 0) return;
        const float x = F(1), y = F(2), z = F(3);
        const Vector4 lo(x - g->unitSizeX, y - g->unitSizeY, -5.0f, 0.0f);
        const Vector4 hi(x + g->unitSizeX, y + g->unitSizeY, 10.0f, 0.0f);
        if (!g->SetCell(cell, lo, hi, 1, I(5), I(6), I(7), I(8), I(9), I(10), I(11), code == groupplace::kCodeMattock,
                        I(4)))
            return;
        g->SetUnit(cell, 0, Vector4(x, y, z, 0.0f), 0);
        return;
    }
    GameMain* gm = ctx.gm;
    CObj* model = gm ? gm->sceneRecord.mainModel : nullptr;
    CObj* node = model && f.text[0][0] ? model->FindNode(f.text[0]) : nullptr;
    if (!node) return;
    GroupGridLine line;
    for (int v = 0; v < 3; ++v) line.models[v] = f.text[1 + v];
    line.unitWidth = F(4);
    line.unitDepth = F(5);
    line.stagger = I(6);
    line.cellWidth = F(7);
    line.cellDepth = F(8);
    if (code == groupplace::kCodeGroupBlock) {
        line.label = "GROUPBLOCK";
        line.kind = 1;
        for (int k = 0; k < 4; ++k) line.p[k] = I(9 + k);
        line.jitter = F(13);
        line.p7 = -1.0f;
        line.solid = 1;
    } else {
        line.kind = I(9);
        for (int k = 0; k < 4; ++k) line.p[k] = I(10 + k);
        line.p7 = F(14);
        line.jitter = F(15);
        line.solid = line.kind == -1 || line.kind == 1 ? 0 : 1;
    }
    PlaceGroupGrid(node, line);
}
