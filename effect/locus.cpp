/*
 * Keeps a ribbon of vertex pairs in a ring and fades it with age. AddSegment writes a new pair at
 * tail and, with a subdivision above 1, has Interpolate fill the gap back to the previous pair.
 * Advance ages the entries from head on, moves head past expired ones and reports when a finished
 * trail has emptied; Draw emits the live range as strips. Pairs start at even entries, and head
 * equal to tail means empty.
 */
#include "effect/locus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {

// Header rounded up so that the vertex array starts 16-byte aligned.
constexpr size_t kLocusHeader = (sizeof(LocusTrail) + 15) & ~size_t(15);

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

Vector4 PositionOf(const EfxVertex& v) { return Vector4(v.x, v.y, v.z, 0.0f); }

}  // namespace

// The 4 + 4 + 1 bytes are an entry's age, length and base alpha. 64-bit arithmetic lets Create
// test a huge capacity before narrowing it.
uint64_t LocusTrail::BlockBytes(int64_t capacity) {
    return kLocusHeader + static_cast<uint64_t>(capacity) * (sizeof(EfxVertex) + 4 + 4 + 1);
}

int LocusTrail::Create(LocusTrail*& trail, int32_t capacity, float life, float fadeStart, int32_t subdivision) {
    Destroy(trail);
    if (capacity < 2 || (capacity & 1)) return 0;
    const uint64_t bytes = BlockBytes(capacity);
    if (bytes > kCoreMallocMax) return 0;
    auto* block = static_cast<uint8_t*>(CoreMallocBack(static_cast<uint32_t>(bytes)));
    if (!block) return 0;
    std::memset(block, 0, static_cast<size_t>(bytes));
    auto* t = reinterpret_cast<LocusTrail*>(block);
    t->capacity = capacity;
    t->head = t->tail = 0;
    t->life = life;
    t->fadeStart = fadeStart;
    t->finished = 0;
    t->ageAccumulator = -0.1f;
    t->subdivision = subdivision < 1 ? 1 : subdivision;
    // The arrays run from the widest alignment to the narrowest, vertices, floats, then bytes, so
    // no padding is needed between them.
    uint8_t* p = block + kLocusHeader;
    t->vertices = reinterpret_cast<EfxVertex*>(p);
    p += static_cast<size_t>(capacity) * sizeof(EfxVertex);
    t->ages = reinterpret_cast<float*>(p);
    p += static_cast<size_t>(capacity) * 4;
    t->lengths = reinterpret_cast<float*>(p);
    p += static_cast<size_t>(capacity) * 4;
    t->baseAlphas = p;
    for (int32_t i = 0; i < capacity; ++i) t->vertices[i].r = t->vertices[i].g = t->vertices[i].b = 255;
    trail = t;
    return 1;
}

void LocusTrail::Destroy(LocusTrail*& trail) {
    if (trail) CoreFree(trail);
    trail = nullptr;
}

// lengths[i] is the distance from entry i to the next added pair on its rail. A tangent is the sum
// of two neighbouring chords scaled by the middle segment's share of their length: d01 = 1 and d12
// = 3 give 0.75. With p0 equal to p1 the first tangent becomes the plain chord.
void LocusTrail::Interpolate(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t target, float t) {
    const Vector4 P0 = PositionOf(vertices[p0]), P1 = PositionOf(vertices[p1]), P2 = PositionOf(vertices[p2]),
                  P3 = PositionOf(vertices[p3]);
    const float d01 = p0 == p1 ? 0.0f : lengths[p0], d12 = lengths[p1], d23 = lengths[p2];
    const Vector4 T1 = P2.Sub(P1);
    Vector4 m1 = P1.Sub(P0).Add(T1), m2 = T1.Add(P3.Sub(P2));
    if (d01 + d12 >= 0.001f) m1 = m1.Scale(d12 / (d01 + d12));
    if (d12 + d23 >= 0.001f) m2 = m2.Scale(d12 / (d12 + d23));
    const float t2 = t * t, t3 = t2 * t;
    const Vector4 at = P1.Add(T1.Scale(3.0f * t2 - 2.0f * t3)).Add(m1.Scale(t3 - 2.0f * t2 + t)).Add(m2.Scale(t3 - t2));
    EfxVertex& v = vertices[target];
    const EfxVertex& a = vertices[p1];
    const EfxVertex& b = vertices[p2];
    v.x = at.x, v.y = at.y, v.z = at.z;
    // Copied, not blended: one coordinate is constant along a rail and Advance rewrites the other
    // from the age.
    v.u = a.u, v.v = a.v;
    auto mix = [t](uint8_t x, uint8_t y) {
        return static_cast<uint8_t>(static_cast<int>((1.0f - t) * static_cast<float>(x) + t * static_cast<float>(y)));
    };
    v.a = mix(a.a, b.a);
    v.r = mix(a.r, b.r);
    v.g = mix(a.g, b.g);
    v.b = mix(a.b, b.b);
}

void LocusTrail::AddSegment(const Vector4& a, const Vector4& b, bool swapUV) {
    const int32_t s = subdivision;
    bool empty = Empty();
    const int32_t needed = (s > 1 && !empty) ? 2 * s : 2;
    const int32_t room = empty ? capacity : capacity - LiveEntries();
    // The >= keeps a pair free, since a full ring would have head equal to tail and read as empty.
    // With capacity 8 and no smoothing, six live entries already force the restart.
    if (needed >= room) {
        // The ring has run round: it starts over from the new pair.
        plat::Alert("locus time tarin\n");
        head = tail;
        empty = true;
    }
    // Leaves room for the smoothing pairs: with subdivision 4 tail moves on by 6, three pairs
    // filled below at t = 0.25, 0.5 and 0.75.
    if (s > 1 && !empty) tail = Wrap(tail + 2 * s - 2);
    EfxVertex& va = vertices[tail];
    va.x = a.x, va.y = a.y, va.z = a.z;
    va.a = 255;
    baseAlphas[tail] = 255;
    ages[tail] = 0.0f;
    if (swapUV) va.u = 1.0f, va.v = 0.0f;
    else va.u = 0.0f, va.v = -1.0f;
    const int32_t tb = Wrap(tail + 1);
    EfxVertex& vb = vertices[tb];
    vb.x = b.x, vb.y = b.y, vb.z = b.z;
    vb.r = va.r, vb.g = va.g, vb.b = va.b, vb.a = va.a;
    baseAlphas[tb] = va.a;
    ages[tb] = 0.0f;
    vb.u = 0.0f, vb.v = 0.0f;
    if (s > 1) {
        // Interpolate reads the new pair's length as d23; a stale value from an earlier lap would
        // skew the end tangent.
        lengths[tail] = lengths[tb] = 0.0f;
        if (!empty) {
            const int32_t e = Wrap(tail - 2 * s);
            // The pair before the previous one, when it is still live; else
            // the previous pair stands in (no tangent from a dead entry).
            const bool before = Wrap(e - head) >= 2 * s;
            const int32_t e0 = before ? Wrap(e - 2 * s) : e;
            for (int rail = 0; rail < 2; ++rail) {
                const int32_t p1 = Wrap(e + rail), p2 = Wrap(tail + rail), p0 = Wrap(e0 + rail);
                lengths[p1] = PositionOf(vertices[p2]).Sub(PositionOf(vertices[p1])).Length3();
                for (int32_t j = 2; j <= 2 * s - 2; j += 2) {
                    const int32_t target = Wrap(e + j + rail);
                    Interpolate(p0, p1, p2, p2, target, static_cast<float>(j) / static_cast<float>(2 * s));
                    // Taking the older pair's age keeps ages from rising between head and tail,
                    // which Advance needs to drop entries from the head.
                    ages[target] = ages[p1];
                    baseAlphas[target] = baseAlphas[p1];
                }
            }
        }
    }
    tail = Wrap(tail + 2);
}

int LocusTrail::Advance(float step, bool swapUV) {
    const float L = life < 1.0f ? 1.0f : life;
    // Tested before ageing, so the call that expires the last entry still returns 1 and the next
    // returns 0.
    if (head == tail && finished) return 0;
    ageAccumulator += step;
    for (int32_t i = head; i != tail; i = Wrap(i + 1)) {
        float& age = ages[i];
        age += step;
        EfxVertex& v = vertices[i];
        if (age > life) {
            v.a = 0;
            // Both entries of a pair share an age and expire in the same pass, which keeps head
            // even.
            if (i == head) head = Wrap(head + 1);
        } else if (age > fadeStart) {
            // With life 20 and fadeStart 10, age 15 turns a base alpha of 255 into 127. A span
            // below 1 drops straight to 0.
            const float span = life - fadeStart;
            v.a = span < 1.0f ? 0
                              : static_cast<uint8_t>(
                                    static_cast<int>((1.0f - Clamp01((age - fadeStart) / span)) * baseAlphas[i]));
        }
        const float c = Clamp01(age / L);
        if (swapUV) v.v = -c;
        else v.u = c;
    }
    return 1;
}

void LocusTrail::Draw(int slot, EfxDrawSink& sink, const Matrix4& view, const Matrix4& projection,
                      const Vector4& colour, const Vector4& colour2) const {
    if (head == tail) return;
    Matrix4 world;
    world.Identity();
    const int fog = sink.FogFlag();
    auto run = [&](int32_t first, int32_t end) {
        const int32_t n = end - first;
        // A lone pair makes no quad, so one left just before the wrap shows through the join
        // alone.
        if (n > 2) sink.DrawPrims(slot, world, view, projection, vertices + first, n, 1, colour, colour2, fog);
    };
    if (head < tail) {
        run(head, tail);
        return;
    }
    run(head, capacity);
    // With tail at 0 the live entries end exactly at capacity and entry 0 is not live, so there is
    // nothing to join.
    if (tail == 0) return;
    // The ring wraps: a strip of the last two entries and the first two joins the runs.
    if (capacity - head >= 2 && tail >= 2) {
        auto* join = static_cast<EfxVertex*>(sink.FrameAlloc(4 * sizeof(EfxVertex)));
        if (join) {
            join[0] = vertices[capacity - 2];
            join[1] = vertices[capacity - 1];
            join[2] = vertices[0];
            join[3] = vertices[1];
            sink.DrawPrims(slot, world, view, projection, join, 4, 1, colour, colour2, fog);
        }
    }
    run(0, tail);
}
