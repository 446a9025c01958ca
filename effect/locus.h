#pragma once
// Trails: a ring of vertex pairs in world space (even entries the A rail,
// odd the B rail), one pair added per whole frame of the instance's time,
// smoothed by interpolated pairs, aged every update and drawn as strips.
#include <cstdint>

#include "core/mathlib.h"
#include "effect/efxsink.h"

struct LocusTrail {
    int32_t capacity;  // entries, an even number
    int32_t head;      // oldest live entry
    int32_t tail;      // where the next pair goes
    float life;
    float fadeStart;
    int32_t finished;  // the instance is ending: only ageing from now on
    float ageAccumulator;
    int32_t subdivision;
    EfxVertex* vertices;
    uint8_t* baseAlphas;
    float* ages;
    float* lengths;

    // A new trail in one block (the header, then vertices, ages, lengths and
    // base alphas); an existing trail is freed first. 1, or 0 (trail null)
    // when the block cannot be had.
    static int Create(LocusTrail*& trail, int32_t capacity, float life, float fadeStart, int32_t subdivision);
    static void Destroy(LocusTrail*& trail);
    // Bytes of a trail block of that many entries.
    static uint64_t BlockBytes(int64_t capacity);

    bool Empty() const { return head == tail; }
    int32_t LiveEntries() const { return (tail - head + capacity) % capacity; }
    void AddSegment(const Vector4& a, const Vector4& b, bool swapUV);
    // 0 when the trail is empty and finished (the caller frees it), else 1.
    int Advance(float step, bool swapUV);
    void Draw(int slot, EfxDrawSink& sink, const Matrix4& view, const Matrix4& projection, const Vector4& colour,
              const Vector4& colour2) const;
    // One smoothing entry on the cubic Hermite curve from p1 to p2.
    void Interpolate(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t target, float t);

private:
    int32_t Wrap(int32_t i) const { return ((i % capacity) + capacity) % capacity; }
};
