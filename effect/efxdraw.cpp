// Drawing one layer of effect instances: the pass's draw-state cache (a
// state is sent only when it changes, and restored at the end), grids that
// face the camera or lie in the instance's matrix, rings and domes, the
// 480 x 272 screen path, models and trails.
#include <cmath>
#include <cstring>

#include "effect/efxlocal.h"
#include "effect/efxmgr.h"
#include "effect/locus.h"

namespace {

constexpr float kTwoPiDraw = 6.283185f;

// The angle tables of rings and domes: 512 steps a turn.
struct AngleTables {
    float sine[512], cosine[512];
    AngleTables() {
        for (int i = 0; i < 512; ++i) {
            const double a = static_cast<double>(i) * 6.283185307179586 / 512.0;
            sine[i] = static_cast<float>(std::sin(a));
            cosine[i] = static_cast<float>(std::cos(a));
        }
    }
};
// Built on the first call; later calls share the one table.
const AngleTables& Angles() {
    static const AngleTables t;
    return t;
}
// Rounds to the nearest step and wraps into 0..511; the second modulo handles negative angles. An
// angle of -pi/2 gives -128 and so 384, and a full turn gives 512 and so 0, which makes a ring's
// last column land exactly on its first.
int AngleIndex(float angle) {
    const int i = static_cast<int>(std::lround(static_cast<double>(angle) * 512.0 / 6.283185307179586));
    return ((i % 512) + 512) % 512;
}

// Indexed by the definition's blend selector, so selector 3 sends 14. ApplyStates uses 0 for
// selectors past the table.
constexpr int kBlendValues[5] = {0, 1, 2, 14, 15};

// One pass's cached draw states (types 0, 7, 5, 9, 8, 3, 11, 6, 1, the
// alpha reference and the fog flag).
struct DrawStates {
    // These defaults are what a definition without draw flags gets, and also the baseline that
    // Draw sends before the first instance.
    int blend = 0, depthA = 0, depthWrite = 0, depthB = 0, depthFunc = 0, filter = 1, type11 = 1, cull = 0,
        address = 0, alphaRef = 0, fog = 0;
};

// Sends nine states without comparing, for moments when the sink's real state is unknown. The
// alpha reference and the fog flag are not among them and must be handled by the caller.
void SendAll(EfxDrawSink& sink, const DrawStates& s) {
    sink.SetDrawState(0, s.blend, 0);
    sink.SetDrawState(7, s.depthA, 0);
    sink.SetDrawState(5, s.depthWrite, 0);
    sink.SetDrawState(9, s.depthB, 0);
    sink.SetDrawState(8, s.depthFunc, 0);
    sink.SetDrawState(3, s.filter, 0);
    sink.SetDrawState(11, s.type11, 0);
    sink.SetDrawState(6, s.cull, 0);
    sink.SetDrawState(1, s.address, 0);
}

// The vertex colour stays white, since the instance's two colours travel with the draw call; only
// alpha varies, for soft edges.
void SetVertex(EfxVertex& v, float x, float y, float z, float u, float tv, uint8_t alpha) {
    v.u = u, v.v = tv;
    v.r = v.g = v.b = 255;
    v.a = alpha;
    v.x = x, v.y = y, v.z = z;
}

}  // namespace

// Drawing the instances of one layer; a friend of the manager.
struct EfxDrawer {
    CEfxMgr& m;
    EfxDrawSink& sink;
    const Matrix4& view;
    const Matrix4& projection;
    // Mirrors what the sink was last sent. A state changed behind its back would make Set skip a
    // change that is needed.
    DrawStates cache;

    void Set(int type, int& cached, int value) {
        if (cached == value) return;
        cached = value;
        sink.SetDrawState(type, value, 0);
    }

    // Starts from the defaults, not from the previous instance, so no flag leaks from one to the
    // next. The order of the tests settles conflicts: depth off beats depth on for type 9, and
    // cull 1 beats cull 2.
    void ApplyStates(const EfxDef& def, const EfxInstance& n, int defaultRef) {
        const uint32_t f = def.drawFlags;
        DrawStates w;
        w.blend = def.blend < 5 ? kBlendValues[def.blend] : 0;
        if (f & kEfxDrawDepthOn) w.depthA = w.depthB = 1;
        if (f & kEfxDrawDepthOff) w.depthB = 0;
        if (f & kEfxDrawPoint) w.filter = 0;
        if (f & kEfxDrawState11Off) w.type11 = 0;
        if (f & kEfxDrawDepthFunc2) w.depthFunc = 2;
        if (f & kEfxDrawCull2) w.cull = 2;
        if (f & kEfxDrawCull1) w.cull = 1;
        if (f & kEfxDrawClamp) w.address = 1;
        if (f & kEfxDrawFog) w.fog = 1;
        w.depthWrite = (f & kEfxDrawDepthOn) && !(f & kEfxDrawNoDepthWrite) ? 1 : 0;
        // Compares with the previous instance, so it has to run before Set updates cache.depthB.
        // The value 4 goes out only with the switch of type 9 from 1 to 0; a following instance
        // that also has 0 gets its own function again.
        if (w.depthB == 0 && cache.depthB != 0) w.depthFunc = 4;
        Set(0, cache.blend, w.blend);
        Set(7, cache.depthA, w.depthA);
        Set(5, cache.depthWrite, w.depthWrite);
        Set(9, cache.depthB, w.depthB);
        Set(8, cache.depthFunc, w.depthFunc);
        Set(3, cache.filter, w.filter);
        Set(11, cache.type11, w.type11);
        Set(6, cache.cull, w.cull);
        Set(1, cache.address, w.address);
        if (w.fog != cache.fog) {
            cache.fog = w.fog;
            sink.SetFogFlag(w.fog);
            if (w.fog == 0) sink.SetDrawState(23, 0, 0);
        }
        // A negative reference on the instance means that the value found at the start of the pass
        // applies.
        const int ref = n.alphaRef >= 0 ? n.alphaRef : defaultRef;
        if (ref != cache.alphaRef) {
            cache.alphaRef = ref;
            sink.SetDrawState(2, 1, ref);
        }
    }

    // The memory comes from the sink's frame allocator and is not freed here. The shapes draw
    // nothing when it returns null.
    EfxVertex* Alloc(int count) {
        return static_cast<EfxVertex*>(sink.FrameAlloc(static_cast<uint32_t>(count) * sizeof(EfxVertex)));
    }

    // Passes the cached fog flag, so ApplyStates must have run for this instance first.
    void Prims(const EfxDef& def, const EfxInstance& n, const Matrix4& world, const Matrix4& v, const Matrix4& p,
               const EfxVertex* vertices, int count) {
        sink.DrawPrims(def.texSlot, world, v, p, vertices, count, 1, n.colour, n.colour2, cache.fog);
    }

    // The screen's scale with the gravity drop: positions of a 480 x 272
    // screen centred at the origin.
    float Drop(const EfxDef& def, const EfxInstance& n) const { return def.gravity * n.time * n.time * 0.005f; }

    // An axis with a size under 0.001 gets 0, which avoids dividing by nearly nothing when an
    // effect shrinks away.
    Vector4 PivotOverSize(const EfxInstance& n) const {
        auto over = [](float p, float s) { return std::fabs(s) < 0.001f ? 0.0f : p / s; };
        return Vector4(over(n.pivot.x, n.size.x), over(n.pivot.y, n.size.y), over(n.pivot.z, n.size.z));
    }

    // Rotation about z by degrees, about a point.
    static Matrix4 TurnAbout(float degrees, const Vector4& p) {
        // The left factor acts first: the pivot moves to the origin, the turn happens there, and
        // the pivot moves back, so the point p itself stays in place.
        Matrix4 t1, t2, r;
        MatrixRotationZ(r, degrees * 0.01745329f);
        MatrixMultiply(t1, MatrixTranslation(-p.x, -p.y, -p.z), r);
        MatrixMultiply(t2, t1, MatrixTranslation(p.x, p.y, p.z));
        return t2;
    }

    void Grid(const EfxDef& def, const EfxInstance& n) {
        const bool soft = (def.drawFlags & kEfxDrawSoftEdge) != 0;
        int C = def.columns < 1 ? 1 : def.columns, R = def.rows < 1 ? 1 : def.rows;
        // A soft grid needs at least 2 x 2 cells. With a single cell each vertex would lie on the
        // border and get alpha 0, leaving nothing visible.
        if (soft) C = C < 2 ? 2 : C, R = R < 2 ? 2 : R;
        // Each row takes 2 * (C + 1) vertices and each join between rows 2 more. For C = 2 and R =
        // 2 that is 12 + 2 = 14, or 21 with the soft edge. Fill must write exactly this many.
        const int count = 2 * (C + 2) * R - 2 + (soft ? 7 : 0);
        EfxVertex* v = Alloc(count);
        if (!v) return;
        const Vector4& s = n.size;
        const bool pivot = def.tracks[kEfxPivot].Present();
        float x0 = -s.x / 2, y0 = -s.y / 2;
        // Keeps the pivot point fixed while the size changes. With pivot x 0.5 and size 3, x0 is
        // -1.5 - 1 = -2.5 and the right edge stays at 0.5, where it is at size 1.
        if (pivot) x0 -= (s.x - 1.0f) * n.pivot.x, y0 -= (s.y - 1.0f) * n.pivot.y;
        const float dx = s.x / static_cast<float>(C), dy = s.y / static_cast<float>(R);
        const Vector4& r = n.texRect;
        // dv is negated because rows are built from the bottom up, starting at the rectangle's w
        // and ending at its y.
        const float du = (r.z - r.x) / static_cast<float>(C), dv = -(r.w - r.y) / static_cast<float>(R);
        Fill(v, C, R, x0, y0, dx, dy, du, dv, r, n, soft, count);
        // Runs after Fill has added the scroll, so the two scroll directions are exchanged as
        // well.
        if (def.drawFlags & kEfxDrawSwapUV)
            for (int i = 0; i < count; ++i) std::swap(v[i].u, v[i].v);
        Matrix4 M;
        const Matrix4* vw = &view;
        const Matrix4* pr = &projection;
        if (def.drawFlags & kEfxDrawScreen) {
            vw = pr = &m.identity_;
            // Maps x of -240..240 and y of -136..136 to -1..1. For planes the tiny z factor
            // flattens whatever depth the world matrix gives them.
            const Matrix4 toScreen = MatrixScaling(1.0f / 240.0f, 1.0f / 136.0f, def.kind == kEfxKindSprite ? 1.0f
                                                                                                            : 0.00001f);
            if (def.kind == kEfxKindSprite) {
                M = toScreen;
                if (n.screenRotation.x != 0.0f) MatrixMultiply(M, TurnAbout(n.screenRotation.x, PivotOverSize(n)), toScreen);
                // A screen sprite takes only its position from the world matrix: x 120 becomes
                // 0.5. The drop is subtracted after scaling, so gravity 2 at time 10 gives 2 * 100
                // * 0.005 = 1, half the screen's height.
                M.m[12] = n.world.m[12] / 240.0f;
                M.m[13] = n.world.m[13] / 136.0f - Drop(def, n);
                M.m[14] = 0.0f;
            } else {
                Matrix4 W = n.world;
                if (pivot) MatrixMultiply(W, TurnAbout(n.screenRotation.x, PivotOverSize(n)), n.world);
                MatrixMultiply(M, W, toScreen);
                M.m[13] -= Drop(def, n);
            }
        } else if (def.kind == kEfxKindPlane) {
            if (def.drawFlags & kEfxDrawFaceCamera) {
                // Multiplying by the billboard after the world matrix also turns the translation;
                // the keep-position flag then restores worldPosition.
                MatrixMultiply(M, n.world, (def.drawFlags & kEfxDrawUpright) ? m.UprightBillboard() : m.Billboard());
                if (def.drawFlags & kEfxDrawKeepPosition) M.SetTranslation(n.worldPosition);
            } else {
                M = n.world;
            }
        } else {
            Matrix4 B = m.Billboard();
            if (n.screenRotation.x != 0.0f) {
                Matrix4 t;
                // The turn comes before the billboard, so the sprite rolls in its own plane and
                // still faces the camera.
                MatrixMultiply(t, pivot ? TurnAbout(n.screenRotation.x, n.pivot) : TurnAbout(n.screenRotation.x, Vector4()),
                               B);
                B = t;
            }
            Matrix4 S;
            // A scale held in the world matrix is pulled out of it, as its rotation must not reach
            // a sprite that faces the camera. Otherwise the instance's uniform scale is used.
            if (n.matrixScaled) MatrixExtractScaling(S, n.world);
            else S = MatrixScaling(n.scale, n.scale, n.scale);
            MatrixMultiply(M, S, B);
            M.SetTranslation(n.worldPosition);
        }
        // Slides the grid along the camera's forward vector without turning it. Screen grids are
        // left out, as they are not drawn through the camera.
        if (def.tracks[kEfxCameraShift].Present() && !(def.drawFlags & kEfxDrawScreen)) {
            const Vector4& f = m.CameraForward();
            M.Translate(f.x * n.cameraShift, f.y * n.cameraShift, f.z * n.cameraShift);
        }
        Prims(def, n, M, *vw, *pr, v, count);
    }

    // The grid's vertices: each row one strip of C + 1 pairs (lower edge,
    // upper edge) from the bottom, rows joined by repeating the last vertex
    // of a row and the first of the next; the soft edge's extra vertices
    // close the strip on the last one.
    static void Fill(EfxVertex* v, int C, int R, float x0, float y0, float dx, float dy, float du, float dv,
                     const Vector4& r, const EfxInstance& n, bool soft, int count) {
        int k = 0;
        for (int row = 0; row < R; ++row) {
            for (int col = 0; col <= C; ++col) {
                const float x = x0 + dx * static_cast<float>(col);
                const float u = r.x + n.scroll.x + du * static_cast<float>(col);
                for (int edge = 0; edge < 2; ++edge) {
                    const int line = row + edge;
                    const bool border = col == 0 || col == C || line == 0 || line == R;
                    SetVertex(v[k++], x, y0 + dy * static_cast<float>(line), 0.0f, u,
                              r.w + n.scroll.y + dv * static_cast<float>(line), soft && border ? 0 : 255);
                }
            }
            if (row + 1 < R) {
                // The repeated vertices form triangles without area, which hide the jump between
                // rows. With C = 1 and R = 2, vertices 0-3 are the first row, 4 copies 3, 5 equals
                // 6, and 6-9 are the second row.
                v[k] = v[k - 1];
                ++k;
                // The next row's first vertex, written again as its row begins.
                const float u = r.x + n.scroll.x;
                SetVertex(v[k++], x0, y0 + dy * static_cast<float>(row + 1), 0.0f, u,
                          r.w + n.scroll.y + dv * static_cast<float>(row + 1), soft ? 0 : 255);
            }
        }
        // Runs only for the soft edge's 7 extra vertices. They must be written because the whole
        // count is drawn.
        while (k < count) {
            v[k] = v[k - 1];
            ++k;
        }
    }

    void Ring(const EfxDef& def, const EfxInstance& n) {
        const bool half = def.kind == kEfxKindHalfRing;
        // Three segments are the fewest that enclose an area; a half ring manages with two.
        const int A = def.columns < (half ? 2 : 3) ? (half ? 2 : 3) : def.columns;
        const int B = def.rows < 2 ? 2 : def.rows;
        const int count = 2 * B * (A + 2) - 2;
        EfxVertex* v = Alloc(count);
        if (!v) return;
        const float sweep = half ? 3.14159f : kTwoPiDraw;
        const Vector4& s = n.size;
        const Vector4& r = n.texRect;
        const bool polar = (def.drawFlags & kEfxDrawPolarUV) != 0;
        const bool soft = (def.drawFlags & kEfxDrawSoftEdge) != 0;
        const AngleTables& t = Angles();
        auto vertex = [&](EfxVertex& out, int edge, int j) {
            // The last column shares its position with the first on a full ring but has its own u,
            // so the texture can end there instead of running backwards.
            const float theta = sweep * static_cast<float>(j) / static_cast<float>(A);
            const int ai = AngleIndex(theta);
            // size.w is the ratio of the last edge's radius to the first's: with w = 2 and B = 2
            // the edges grow by 1, 1.5 and 2. The height rises in the same even steps up to
            // size.z.
            const float grow = 1.0f + static_cast<float>(edge) * (s.w - 1.0f) / static_cast<float>(B);
            const float a = s.x / 2 * grow, b = s.y / 2 * grow;
            const float h = static_cast<float>(edge) * s.z / static_cast<float>(B);
            float u, tv;
            if (polar) {
                // Polar mapping lays the ring on a disc around the texture's centre. Here scroll x
                // turns it, 1 being a full turn, and scroll y shifts the radius. A rectangle with
                // x 0 and z 1 covers radii 0 to 0.5.
                const int pi = AngleIndex(theta + n.scroll.x * kTwoPiDraw);
                const float rad = r.x / 2 + static_cast<float>(edge) * (r.z - r.x) / (2.0f * static_cast<float>(B)) +
                                  n.scroll.y;
                u = 0.5f + rad * t.cosine[pi];
                tv = 0.5f - rad * t.sine[pi];
            } else {
                u = r.x + (r.z - r.x) * static_cast<float>(j) / static_cast<float>(A) + n.scroll.x;
                tv = r.w + (r.y - r.w) * static_cast<float>(edge) / static_cast<float>(B) + n.scroll.y;
            }
            const bool border = edge == 0 || edge == B;
            SetVertex(out, a * t.cosine[ai], b * t.sine[ai], h, u, tv, soft && border ? 0 : 255);
        };
        int k = 0;
        for (int band = 0; band < B; ++band) {
            // Together with the repeat at the end of the previous band, this makes the two joining
            // vertices counted above: A = 3 and B = 2 give 8 + 2 + 8 = 18.
            if (band > 0) vertex(v[k++], band, 0);
            for (int j = 0; j <= A; ++j) {
                vertex(v[k++], band, j);
                vertex(v[k++], band + 1, j);
            }
            if (band + 1 < B) v[k] = v[k - 1], ++k;
        }
        Shaped(def, n, v, count);
    }

    void Dome(const EfxDef& def, const EfxInstance& n) {
        const bool shallow = def.kind == kEfxKindShallowDome;
        const int A = def.columns < 4 ? 3 : def.columns;
        const int R = def.rows < (shallow ? 1 : 2) ? (shallow ? 1 : 2) : def.rows;
        const int count = 2 * R * (A + 1);
        EfxVertex* v = Alloc(count);
        if (!v) return;
        // The angle from the pole: a full dome goes down 90 degrees, a shallow one 45, so its rim
        // lies at about 0.707 of both the half width and the half height.
        const float maxPolar = shallow ? 0.7854f : 1.5708f;
        const Vector4& s = n.size;
        const Vector4& r = n.texRect;
        const bool polar = (def.drawFlags & kEfxDrawPolarUV) != 0;
        const AngleTables& t = Angles();
        auto vertex = [&](EfxVertex& out, int ring, int j) {
            const float phi = maxPolar * static_cast<float>(ring) / static_cast<float>(R);
            float sp = std::sin(phi), cp = std::cos(phi);
            if (!shallow && ring == R) sp = 0.0f, cp = 0.0f;  // closes at the base's centre
            const float theta = kTwoPiDraw * static_cast<float>(j) / static_cast<float>(A);
            const int ai = AngleIndex(theta);
            float u, tv;
            if (polar) {
                const float rad = 0.5f * static_cast<float>(ring) / static_cast<float>(R);
                const int pi = AngleIndex(theta + n.scroll.x * kTwoPiDraw);
                u = 0.5f + rad * t.cosine[pi];
                tv = 0.5f - rad * t.sine[pi];
            } else {
                u = r.x + (r.z - r.x) * static_cast<float>(j) / static_cast<float>(A) + n.scroll.x;
                // Both forms run from cos(45 degrees), about 0.707, at the top to 1 at the last
                // ring, so the rows use only the part of the rectangle nearest to w.
                const float c = shallow ? std::cos((1.5708f - 2.0f * phi) / 2.0f) : std::cos((1.5708f - phi) / 2.0f);
                tv = r.y + n.scroll.y + (r.w - r.y) * c;
            }
            SetVertex(out, s.x / 2 * sp * t.cosine[ai], s.y / 2 * sp * t.sine[ai], s.z / 2 * cp, u, tv, 255);
        };
        // Strips between rings k and k + 1 run back and forth, so that they
        // join without extra vertices.
        int k = 0;
        for (int ring = 0; ring < R; ++ring) {
            for (int step = 0; step <= A; ++step) {
                // Ring 0 ends on column A of ring 1, and the next strip, running backwards, starts
                // on that same vertex.
                const int j = ring % 2 == 0 ? step : A - step;
                vertex(v[k++], ring, j);
                vertex(v[k++], ring + 1, j);
            }
        }
        Shaped(def, n, v, count);
    }

    // Rings and domes lie in the instance's matrix.
    void Shaped(const EfxDef& def, const EfxInstance& n, const EfxVertex* v, int count) {
        if (def.drawFlags & kEfxDrawScreen) {
            Matrix4 M;
            MatrixMultiply(M, n.world, MatrixScaling(1.0f / 240.0f, 1.0f / 136.0f, 0.00001f));
            M.m[13] -= Drop(def, n);
            Prims(def, n, M, v, count, m.identity_, m.identity_);
            return;
        }
        Prims(def, n, n.world, view, projection, v, count);
    }
    void Prims(const EfxDef& def, const EfxInstance& n, const Matrix4& world, const EfxVertex* v, int count,
               const Matrix4& vw, const Matrix4& pr) {
        Prims(def, n, world, vw, pr, v, count);
    }

    void Model(const EfxDef& def, const EfxInstance& n) {
        if (!n.nodeModel) return;
        if (def.drawFlags & kEfxDrawScreen) {
            Matrix4 S, R, M;
            // Flattens the model's y and scales its z by the height, because the quarter turn
            // about x then brings z onto the screen's vertical.
            MatrixScaling(S, n.size.x / 240.0f, 0.00001f, n.size.y / 136.0f);
            MatrixRotationX(R, 1.5707965f);
            MatrixMultiply(M, S, R);
            M.SetTranslation(Vector4(n.world.m[12] / 240.0f, n.world.m[13] / 136.0f - Drop(def, n), 0.0f));
            // The whole placement goes in the projection's position, with identity for world and
            // view.
            sink.DrawModel(n.nodeModel, m.identity_, m.identity_, M, n.colour, n.colour2, -1, -1);
        } else {
            // A cached blend or cull of 0 is handed over as -1; other values pass unchanged.
            sink.DrawModel(n.nodeModel, n.world, view, projection, n.colour, n.colour2,
                           cache.blend ? cache.blend : -1, cache.cull ? cache.cull : -1);
        }
        // The model may have changed any state.
        SendAll(sink, cache);
        // SendAll leaves the alpha reference out, so it is sent again separately.
        sink.SetDrawState(2, 1, cache.alphaRef);
    }
};

// Returns 0 for a layer out of range or empty, and 1 after a pass, even if no instance matched.
// The lock is held throughout, so the list and the records stay put while they are read.
int CEfxMgr::Draw(int layer, const Matrix4* view, const Matrix4* projection, int groundKey) {
    if (layer < 0 || layer >= kLayers) return 0;
    EfxSemaLock lock(sema);
    if (layerHead_[layer] < 0) return 0;
    const int last = layerTail_[layer];
    const Matrix4& v = view ? *view : identity_;
    const Matrix4& p = projection ? *projection : identity_;
    view_ = v;
    billboard_.Identity();
    billboard_.CopyRotationTransposed(v);
    upright_.m[12] = ground_.m[12] = kUnplaced;
    forward_ = Vector4(0, 1, 0, kUnplaced);

    EfxDrawSink& sink = *sink_;
    EfxDrawer d{*this, sink, v, p, DrawStates{}};
    // Both values are read before anything changes, to seed the cache with the sink's real state
    // and to put them back after the loop.
    const int defaultRef = sink.AlphaRef();
    const int fog = sink.FogFlag();
    d.cache.alphaRef = defaultRef;
    d.cache.fog = fog;
    SendAll(sink, d.cache);

    for (int i = layerHead_[layer]; i >= 0; i = slots_[i].layerNext) {
        const EfxInstance& n = records_[i];
        // Only instances with the caller's ground key are drawn, so a layer with several keys
        // takes one call for each.
        if (n.handle >= 0 && n.def && n.shown && n.groundByte == groundKey) {
            const EfxDef& def = *n.def;
            d.ApplyStates(def, n, defaultRef);
            switch (def.kind) {
            case kEfxKindSprite:
            case kEfxKindPlane:
                // No texture: nothing to draw (the texture manager would alert every frame).
                if (def.texSlot >= 0) d.Grid(def, n);
                break;
            case kEfxKindRing:
            case kEfxKindHalfRing:
                if (def.texSlot >= 0) d.Ring(def, n);
                break;
            case kEfxKindDome:
            case kEfxKindShallowDome:
                if (def.texSlot >= 0) d.Dome(def, n);
                break;
            case kEfxKindModel: d.Model(def, n); break;
            case kEfxKindMotionTrail:
            case kEfxKindLinkTrail:
                // A trail draws its own geometry, but with the states just applied for this
                // definition.
                if (n.trailSlot >= 0 && trails_[n.trailSlot] && def.texSlot >= 0)
                    trails_[n.trailSlot]->Draw(def.texSlot, sink, v, p, n.colour, n.colour2);
                break;
            default: break;
            }
        }
        if (i == last) break;
    }

    if (d.cache.fog != fog) {
        sink.SetFogFlag(fog);
        if (d.cache.fog) sink.SetDrawState(23, 0, 0);
    }
    if (d.cache.alphaRef != defaultRef) sink.SetDrawState(2, 1, defaultRef);
    // The closing states differ from the opening ones: types 7, 5 and 9 are left at 1 for whatever
    // is drawn next.
    DrawStates end;
    end.depthA = end.depthWrite = end.depthB = 1;
    SendAll(sink, end);
    return 1;
}
