/*
 * Keeps an array of animation keys in ascending frame order and evaluates it at a given time as a
 * vector or a rotation. Keys from a KA3 block, a packed key list or a direct caller go through
 * SetKey, and InsertKeyAt keeps the order that the search relies on. Evaluation wraps the frame by
 * the track's flags, finds the segment, then picks a vector, Euler or quaternion evaluator by the
 * track's kind. The interpolation mode of a segment is read from the key that ends it. The track
 * owns its key array, and growing replaces it, so pointers to keys don't outlast an insertion.
 */
#include "model/animtrack.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/bytes.h"
#include "model/keycurve.h"

// Indexed by the five-bit fields of a TCB code. Entries 1 to 25 rise from -1 to 1, and the zeros
// after them pad the table so that every five-bit index stays in range.
const float TcbValueTable[32] = {0.0f,  -1.0f, -0.9f, -0.8f, -0.75f, -0.7f, -0.6f, -0.5f, -0.4f, -0.3f, -0.25f,
                                 -0.2f, -0.1f, 0.0f,  0.1f,  0.2f,   0.25f, 0.3f,  0.4f,  0.5f,  0.6f,  0.7f,
                                 0.75f, 0.8f,  0.9f,  1.0f,  0.0f,   0.0f,  0.0f,  0.0f,  0.0f,  0.0f};

AnimKeyDesc::AnimKeyDesc() {
    std::memset(this, 0, sizeof(*this));
    flags = kKeyLinear;
}
void AnimKeyDesc::SetValue(float x, float y, float z, float w) {
    value[0] = x; value[1] = y; value[2] = z; value[3] = w;
}
void AnimKeyDesc::SetInTangent(float x, float y, float z, float w) {
    inTangent[0] = x; inTangent[1] = y; inTangent[2] = z; inTangent[3] = w;
}
void AnimKeyDesc::SetOutTangent(float x, float y, float z, float w) {
    outTangent[0] = x; outTangent[1] = y; outTangent[2] = z; outTangent[3] = w;
}
void AnimKeyDesc::SetTcb(float t, float c, float b) {
    tension = t; continuity = c; bias = b;
}

// Drops the pointer without deleting it, so a track that still owns keys must go through Free
// instead.
void AnimTrack::Init() {
    keys = nullptr;
    count = capacity = kind = 0;
    flags = 0;
}

void AnimTrack::Free() {
    delete[] keys;
    Init();
}

// Rounds the capacity up to a multiple of eight, with eight as the minimum: 9 gives 16, 0 gives 8.
// The new array is allocated before the old one is released, so a failed allocation leaves the
// track as it was.
bool AnimTrack::Reserve(int n) {
    int cap = ((n + 7) / 8) * 8;
    if (cap < 8) cap = 8;
    AnimKey* fresh = new (std::nothrow) AnimKey[static_cast<size_t>(cap)];
    if (!fresh) return false;
    std::memset(fresh, 0, sizeof(AnimKey) * static_cast<size_t>(cap));
    // A request below the current count cuts off the last keys.
    if (count > cap) count = cap;
    if (count > 0) std::memcpy(fresh, keys, sizeof(AnimKey) * static_cast<size_t>(count));
    delete[] keys;
    keys = fresh;
    capacity = cap;
    return true;
}

// The pointer leads into the key array and is valid only until the array is replaced or freed.
const float* AnimTrack::GetKey(int i) const {
    if (!keys || i < 0 || i >= count) return nullptr;
    return keys[i].value;
}

const int32_t* AnimTrack::GetKeyFrame(int i) const {
    if (!keys || i < 0 || i >= count) return nullptr;
    return &keys[i].frame;
}

// Returns the key's frame, or -1 with out left untouched when the index is out of range.
int AnimTrack::GetKeyDesc(int i, AnimKeyDesc* out) const {
    if (!keys || i < 0 || i >= count) return -1;
    const AnimKey& k = keys[i];
    std::memcpy(out->value, k.value, 16);
    std::memcpy(out->inTangent, k.inTangent, 16);
    std::memcpy(out->outTangent, k.outTangent, 16);
    out->tension = k.tension;
    out->continuity = k.continuity;
    out->bias = k.bias;
    out->flags = k.flags;
    return k.frame;
}

// Sets index to a key and tells how f relates to it: no keys, exact hit, outside the range, or
// between two keys. Between keys, floorSwitch picks the earlier one; without it the nearer one
// wins. With keys at 0 and 10 and f = 7, the index is 0 with the switch and 1 without. The keys
// must be in ascending order.
int AnimTrack::FindKey(float f, int* index, bool floorSwitch) const {
    const int n = count;
    if (n < 1) {
        *index = 0;
        return kKeyNone;
    }
    const float first = static_cast<float>(keys[0].frame);
    const float last = static_cast<float>(keys[n - 1].frame);
    if (f == first) {
        *index = 0;
        return kKeyExact;
    }
    if (f == last) {
        *index = n - 1;
        return kKeyExact;
    }
    if (f < first) {
        *index = 0;
        return kKeyOutside;
    }
    if (n == 1 || f > last) {
        *index = n - 1;
        return kKeyOutside;
    }
    // Binary search over segments rather than keys: mid stands for the pair mid and mid + 1, which
    // is why the loop needs mid < hi. The tests above have already ruled out frames at or beyond
    // the two ends.
    int lo = 0, hi = n - 1, mid = (n - 1) >> 1;
    int found = mid;
    while (mid < hi) {
        const float a = static_cast<float>(keys[mid].frame);
        const float b = static_cast<float>(keys[mid + 1].frame);
        if (a <= f && f <= b) {
            if (f == b)
                found = mid + 1;
            else if (f == a)
                found = mid;
            else {
                const float t = (f - a) / (b - a);
                found = (t < 0.5f || floorSwitch) ? mid : mid + 1;
            }
            break;
        }
        if (f > b) {
            lo = mid + 1;
            mid = lo + ((hi - lo) >> 1);
        } else {
            hi = mid;
            mid = lo + ((mid - lo) >> 1);
        }
        found = mid;
        if (mid < lo) break;
    }
    if (found < 0) found = 0;
    if (found > n - 1) found = n - 1;
    *index = found;
    return static_cast<float>(keys[found].frame) == f ? kKeyExact : kKeyBetween;
}

bool AnimTrack::HasKeyAtFrame(int frame) const {
    int i;
    return FindKey(static_cast<float>(frame), &i, true) == kKeyExact;
}

// Returns the slot for the frame, or -1 if the array can't grow. An existing key at that frame is
// cleared and reused, which keeps frames unique. In a newly opened slot only the frame is set, so
// the caller must fill in every other field, as SetKey does.
int AnimTrack::InsertKeyAt(int frame) {
    int i = 0;
    const int code = FindKey(static_cast<float>(frame), &i, true);
    if (code == kKeyExact) {
        std::memset(&keys[i], 0, sizeof(AnimKey));
        keys[i].frame = frame;
        return i;
    }
    int pos;
    // The search ran with the floor switch on, so i is the key before the frame and the new one
    // belongs right after it. Otherwise the frame lies before the first key or after the last, or
    // the track is empty.
    if (code == kKeyBetween)
        pos = i + 1;
    else
        pos = (count > 0 && frame < keys[0].frame) ? 0 : count;
    if (count == capacity && !Reserve(capacity + 8)) return -1;
    if (count > pos) std::memmove(&keys[pos + 1], &keys[pos], sizeof(AnimKey) * static_cast<size_t>(count - pos));
    ++count;
    keys[pos].frame = frame;
    return pos;
}

bool AnimTrack::SetKey(int frame, const AnimKeyDesc& d) {
    const int i = InsertKeyAt(frame);
    if (i < 0) return false;
    AnimKey& k = keys[i];
    std::memcpy(k.value, d.value, 16);
    std::memcpy(k.inTangent, d.inTangent, 16);
    std::memcpy(k.outTangent, d.outTangent, 16);
    k.tension = d.tension;
    k.continuity = d.continuity;
    k.bias = d.bias;
    k.reserved = 0.0f;
    k.flags = d.flags;
    return true;
}

// Closes the gap and zeroes the vacated last slot. The capacity stays as it is.
bool AnimTrack::RemoveKey(int i) {
    if (!keys || i < 0 || i >= count) return false;
    if (i < count - 1) std::memmove(&keys[i], &keys[i + 1], sizeof(AnimKey) * static_cast<size_t>(count - 1 - i));
    std::memset(&keys[count - 1], 0, sizeof(AnimKey));
    --count;
    return true;
}

// The source must be another track, because this one is freed before anything is read. An empty
// source gives an empty track with room reserved, and its flags and kind are not taken over.
bool AnimTrack::CopyFrom(const AnimTrack& other) {
    Free();
    if (other.count < 1) return Reserve(1);
    if (!Reserve(other.count)) return false;
    flags |= other.flags;
    kind = other.kind;
    std::memcpy(keys, other.keys, sizeof(AnimKey) * static_cast<size_t>(other.count));
    count = other.count;
    return true;
}

// Expects the magic, a version whose upper 16 bits are 1, the count at byte 12, flags at 16 and
// kind at 20, followed by 72-byte keys. The track is emptied first, so a rejected block leaves it
// without keys, while a failure during insertion leaves the keys added so far.
bool AnimTrack::LoadKA3(const uint8_t* block, size_t size) {
    Free();
    if (!block || size < kKa3HeaderSize) return false;
    if (ReadU32LE(block) != kKa3Magic || (ReadU32LE(block + 4) >> 16) != 1) return false;
    // Dividing the remaining size, instead of multiplying the count, keeps a huge count from
    // overflowing the check.
    const uint32_t n = ReadU32LE(block + 12);
    // The count comes from the file: its keys must lie inside the block.
    if (n > (size - kKa3HeaderSize) / 72) return false;
    if (!Reserve(static_cast<int>(n))) return false;
    flags |= ReadU32LE(block + 16);
    kind = ReadI32LE(block + 20);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = block + kKa3HeaderSize + 72u * i;
        AnimKeyDesc d;
        float f[15];
        for (int j = 0; j < 15; ++j) {
            uint32_t u = ReadU32LE(p + 4 * j);
            std::memcpy(&f[j], &u, 4);
        }
        std::memcpy(d.value, f, 16);
        std::memcpy(d.inTangent, f + 4, 16);
        std::memcpy(d.outTangent, f + 8, 16);
        d.tension = f[12];
        d.continuity = f[13];
        d.bias = f[14];
        d.flags = ReadU32LE(p + 68);
        // Going through SetKey sorts keys that are out of order in the block, and a repeated frame
        // replaces the earlier key, so the final count can be smaller than n.
        if (!SetKey(ReadI32LE(p + 64), d)) return false;
    }
    return true;
}

// Writes the layout that LoadKA3 reads. The caller must provide kKa3HeaderSize plus 72 bytes per
// key; nothing here checks the size of out.
void WriteKA3(const AnimTrack& track, uint8_t* out) {
    std::memset(out, 0, kKa3HeaderSize);
    WriteU32LE(out, kKa3Magic);
    WriteU32LE(out + 4, 0x00010000u);
    WriteU32LE(out + 12, static_cast<uint32_t>(track.count));
    WriteU32LE(out + 16, track.flags);
    WriteI32LE(out + 20, track.kind);
    for (int i = 0; i < track.count; ++i) {
        uint8_t* p = out + kKa3HeaderSize + 72u * static_cast<size_t>(i);
        const AnimKey& k = track.keys[i];
        const float* f[15] = {&k.value[0],      &k.value[1],      &k.value[2],      &k.value[3],
                              &k.inTangent[0],  &k.inTangent[1],  &k.inTangent[2],  &k.inTangent[3],
                              &k.outTangent[0], &k.outTangent[1], &k.outTangent[2], &k.outTangent[3],
                              &k.tension,       &k.continuity,    &k.bias};
        for (int j = 0; j < 15; ++j) {
            uint32_t u;
            std::memcpy(&u, f[j], 4);
            WriteU32LE(p + 4 * j, u);
        }
        WriteU32LE(p + 60, 0);
        WriteI32LE(p + 64, k.frame);
        WriteU32LE(p + 68, k.flags);
    }
}

namespace {

// Shared by both packed sources, which have the same member names. An empty source succeeds and
// leaves an empty track with flags and kind at zero.
template <typename Source>
bool BuildFrom(AnimTrack& t, const Source& s, int n, bool rotation) {
    t.Free();
    if (n < 1) return t.Reserve(1);
    if (!t.Reserve(n)) return false;
    // Bits 6 and 7 of the first source key's mode apply to the whole track; bits 2, 4 and 5 of
    // each mode stay with its own key.
    t.flags = s.modes[0] & 0xC0u;
    t.kind = rotation ? 7 : 0;
    for (int i = 0; i < n; ++i) {
        AnimKeyDesc d;
        std::memcpy(d.value, s.values[i], 16);
        std::memset(d.inTangent, 0, 16);
        std::memset(d.outTangent, 0, 16);
        DecodeTcbCode(s.codes[i], &d.tension, &d.continuity, &d.bias);
        d.flags = s.modes[i] & 0x34u;
        if (!t.SetKey(s.frames[i], d)) return false;
    }
    return true;
}

}  // namespace

// A source without capacity counts as empty, whatever its count says, so its arrays are not read.
bool AnimTrack::BuildFromKeys(const CKeyAnime2s& k, bool rotation) {
    return BuildFrom(*this, k, k.capacity > 0 ? k.count : 0, rotation);
}

bool AnimTrack::BuildFromKeyList(const KeyList& l, bool rotation) {
    return BuildFrom(*this, l, l.capacity > 0 ? l.count : 0, rotation);
}

namespace {
// Frames between two keys: the frames of a damaged track may lie so far apart
// that their difference leaves int.
float FrameSpan(int from, int to) { return static_cast<float>(int64_t(to) - from); }
}  // namespace

// Maps a frame into the key range when the loop flag is set; ping-pong has an effect only together
// with it. With keys from 10 to 30, frame 35 loops to 15 and ping-pongs to 25. A single key has no
// span, so the frame passes through unchanged.
float AnimTrack::WrapFrame(float f) const {
    if (flags == 0 || count < 1) return f;
    const float first = static_cast<float>(keys[0].frame);
    const float last = static_cast<float>(keys[count - 1].frame);
    const float span = last - first;
    if (!(span > 0.0f) || !(flags & kKeyLoop)) return f;
    if (flags & kKeyPingPong) {
        // The motion there and back repeats every two spans and is symmetric about the first key,
        // so the absolute value handles frames before it: frame 5 in the 10 to 30 range gives 15.
        float t = std::fabs(std::fmod(f - first, 2.0f * span));
        if (t > span) t = 2.0f * span - t;
        return first + t;
    }
    const float t = std::fmod(f - first, span);
    // fmod keeps the sign of its first argument, so frames before the first key count back from
    // the last: 5 gives 30 - 5 = 25. The last frame itself wraps to the first.
    return t >= 0.0f ? first + t : last + t;
}

// Position of f within the segment starting at key i, from 0 to 1 when f lies inside it. Without a
// following key it is 0, which also avoids reading past the array.
float AnimTrack::SegmentFraction(float f, int i) const {
    if (i < 0 || i + 1 >= count) return 0.0f;
    return (f - static_cast<float>(keys[i].frame)) /
           FrameSpan(keys[i].frame, keys[i + 1].frame);
}

namespace {

void CopyValue(float out[4], const float in[4]) { std::memcpy(out, in, 16); }

// Holds the end values outside the key range. Inside, the flags of key b are tested in a fixed
// order, so linear wins over step, step over TCB and TCB over Hermite; a key with none of them
// gets tangents from its neighbours.
void VectorEval(const AnimTrack& t, float f, int i, float out[4]) {
    const AnimKey* k = t.keys;
    const int n = t.count;
    if (f <= static_cast<float>(k[0].frame)) return CopyValue(out, k[0].value);
    if (f >= static_cast<float>(k[n - 1].frame) || i + 1 >= n) return CopyValue(out, k[n - 1].value);
    const AnimKey& a = k[i];
    const AnimKey& b = k[i + 1];
    const float s = t.SegmentFraction(f, i);
    if (b.flags & kKeyLinear) {
        for (int c = 0; c < 4; ++c) out[c] = (1.0f - s) * a.value[c] + s * b.value[c];
        return;
    }
    if (b.flags & kKeyStep) return CopyValue(out, a.value);
    const float t2 = s * s;
    const float t3 = t2 * s;
    // Cubic Hermite weights. h1 and h2 always add up to 1; at s = 0.5 they are both 0.5, while h3
    // and h4 are 0.125 and -0.125.
    const float h1 = 2 * t3 - 3 * t2 + 1, h2 = 3 * t2 - 2 * t3, h3 = t3 - 2 * t2 + s, h4 = t3 - t2;
    float m0[4], m1[4];
    const float N = FrameSpan(a.frame, b.frame);
    if (b.flags & kKeyTcb) {
        {
            const float T = a.tension, C = a.continuity, B = a.bias;
            const float ca = (1 - T) * (1 - C) * (1 - B), cb = (1 - T) * (1 + C) * (1 + B);
            for (int c = 0; c < 4; ++c) {
                const float D = b.value[c] - a.value[c];
                if (i > 0) {
                    // Corrects the tangent for uneven spacing by the segment's share of the
                    // two-segment span. For frames 0, 10, 40 with values 0, 10, 40 and zero TCB,
                    // the tangent at 10 is 30 / 40 * (30 + 10) = 30. The first key has no
                    // predecessor and uses only its own segment.
                    const float scale = N / FrameSpan(k[i - 1].frame, b.frame);
                    m0[c] = scale * (ca * D + cb * (a.value[c] - k[i - 1].value[c]));
                } else {
                    m0[c] = ca * D;
                }
            }
        }
        {
            // The arriving tangent at b swaps the signs of bias compared with the leaving tangent
            // at a, and looks at the key after b for its second difference.
            const float T = b.tension, C = b.continuity, B = b.bias;
            const float ca = (1 - T) * (1 - C) * (1 + B), cb = (1 - T) * (1 + C) * (1 - B);
            for (int c = 0; c < 4; ++c) {
                const float D = b.value[c] - a.value[c];
                if (i + 2 < n) {
                    const float scale = N / FrameSpan(a.frame, k[i + 2].frame);
                    m1[c] = scale * (ca * D + cb * (k[i + 2].value[c] - b.value[c]));
                } else {
                    m1[c] = ca * D;
                }
            }
        }
    } else if (b.flags & kKeyHermite) {
        for (int c = 0; c < 4; ++c) {
            // Stored tangents are slopes per frame, so they are scaled by the segment length to
            // fit weights that run over 0 to 1.
            m0[c] = N * a.outTangent[c];
            m1[c] = N * b.inTangent[c];
        }
    } else {
        // At either end of the track the missing neighbour is replaced by the segment's own key,
        // which makes that difference zero.
        const AnimKey& p0 = k[i > 0 ? i - 1 : i];
        const AnimKey& p3 = k[i + 2 < n ? i + 2 : i + 1];
        for (int c = 0; c < 4; ++c) {
            m0[c] = 0.5f * (a.value[c] - p0.value[c]) + (b.value[c] - a.value[c]);
            m1[c] = 0.5f * (b.value[c] - a.value[c]) + (p3.value[c] - b.value[c]);
        }
    }
    for (int c = 0; c < 4; ++c) out[c] = h1 * a.value[c] + h2 * b.value[c] + h3 * m0[c] + h4 * m1[c];
}

// Of the key flags only step matters here; every other segment is blended by slerp, or per
// component when linear is set. The linear result is not normalized.
void QuatEval(const AnimTrack& t, float f, int i, bool alignSign, bool linear, float out[4]) {
    const AnimKey* k = t.keys;
    const int n = t.count;
    if (f <= static_cast<float>(k[0].frame)) return CopyValue(out, k[0].value);
    if (f >= static_cast<float>(k[n - 1].frame) || i + 1 >= n) return CopyValue(out, k[n - 1].value);
    if (k[i + 1].flags & kKeyStep) return CopyValue(out, k[i].value);
    Quaternion q0(k[i].value[0], k[i].value[1], k[i].value[2], k[i].value[3]);
    Quaternion q1(k[i + 1].value[0], k[i + 1].value[1], k[i + 1].value[2], k[i + 1].value[3]);
    // The output is also an input here, which works because QuaternionAlignSign copies both
    // operands before it writes.
    if (alignSign) QuaternionAlignSign(q1, q0, q1);
    const float s = t.SegmentFraction(f, i);
    Quaternion r;
    if (linear) {
        r = Quaternion(q0.x * (1 - s) + q1.x * s, q0.y * (1 - s) + q1.y * s, q0.z * (1 - s) + q1.z * s,
                       q0.w * (1 - s) + q1.w * s);
    } else {
        QuaternionSlerp(r, q0, q1, s);
    }
    out[0] = r.x; out[1] = r.y; out[2] = r.z; out[3] = r.w;
}

// Interpolates the three angles, in degrees, as a plain vector and only then turns them into a
// quaternion. The kind must be 1 to 6, since it indexes the table of rotation orders: 1 multiplies
// X, Y, Z and 6 multiplies Z, Y, X.
void EulerEval(const AnimTrack& t, float f, int i, float out[4]) {
    float a[4];
    VectorEval(t, f, i, a);
    const float k = 3.1415927f / 180.0f;
    Matrix4 rx, ry, rz, m;
    MatrixRotationX(rx, a[0] * k);
    MatrixRotationY(ry, a[1] * k);
    MatrixRotationZ(rz, a[2] * k);
    const Matrix4* order[6][3] = {{&rx, &ry, &rz}, {&rx, &rz, &ry}, {&ry, &rx, &rz},
                                  {&ry, &rz, &rx}, {&rz, &rx, &ry}, {&rz, &ry, &rx}};
    const auto& o = order[t.kind - 1];
    MatrixMultiply(m, *o[0], *o[1]);
    MatrixMultiply(m, m, *o[2]);
    Quaternion q;
    QuaternionRotationMatrix(q, m);
    out[0] = q.x; out[1] = q.y; out[2] = q.z; out[3] = q.w;
}

}  // namespace

namespace {

// An empty track yields zeros, or the identity quaternion for a rotation. The returned code
// describes the wrapped frame, not the one passed in.
inline int EvaluateInto(const AnimTrack& t, float frame, bool rotation, bool alignSign, float out[4]) {
    if (t.count < 1 || !t.keys) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = rotation ? 1.0f : 0.0f;
        return kKeyNone;
    }
    const float f = t.WrapFrame(frame);
    int i = 0;
    // The floor switch is needed because the evaluators take i as the key that starts the segment.
    int code = t.FindKey(f, &i, true);
    if (!rotation)
        VectorEval(t, f, i, out);
    else if (t.kind >= 1 && t.kind <= 6)
        EulerEval(t, f, i, out);
    else
        QuatEval(t, f, i, alignSign, t.kind == 8, out);
    if (code == kKeyBetween && i + 1 < t.count && static_cast<float>(t.keys[i + 1].frame) == f) code = kKeyExact;
    return code;
}

}  // namespace

// Null output pointers are skipped, so a caller can ask for single components.
int EvaluateTrack(const AnimTrack& t, float frame, float* x, float* y, float* z, float* w, bool rotation,
                  bool alignSign) {
    float out[4];
    const int code = EvaluateInto(t, frame, rotation, alignSign, out);
    if (x) *x = out[0];
    if (y) *y = out[1];
    if (z) *z = out[2];
    if (w) *w = out[3];
    return code;
}

Vector4 EvaluateTrackValue(const AnimTrack& t, float frame, bool rotation, bool alignSign) {
    float out[4];
    EvaluateInto(t, frame, rotation, alignSign, out);
    return Vector4(out[0], out[1], out[2], out[3]);
}

int EvaluateTrackIntFrame(const AnimTrack& t, int frame, float* x, float* y, float* z, float* w, bool rotation,
                          bool alignSign) {
    return EvaluateTrack(t, static_cast<float>(frame), x, y, z, w, rotation, alignSign);
}

// Packs three table indices of five bits each, tension lowest, leaving bit 15 clear. Values 0.5, 0
// and -1 give 19 | 0 | 1 << 10 = 1043. Values not in the table are rounded to the nearest entry,
// so 3.0 is stored as 1.0.
uint16_t EncodeTcbCode(float tension, float continuity, float bias) {
    auto index = [](float v) -> uint16_t {
        if (v == 0.0f) return 0;
        int best = 1;
        float bestD = std::fabs(TcbValueTable[1] - v);
        for (int i = 2; i <= 25; ++i) {
            const float d = std::fabs(TcbValueTable[i] - v);
            // On an equal distance the later, larger entry wins.
            if (d <= bestD) {
                bestD = d;
                best = i;
            }
        }
        return static_cast<uint16_t>(best);
    };
    return static_cast<uint16_t>(index(tension) | (index(continuity) << 5) | (index(bias) << 10));
}

// Reverses EncodeTcbCode up to its rounding; bit 15 is ignored.
void DecodeTcbCode(uint16_t code, float* tension, float* continuity, float* bias) {
    *tension = TcbValueTable[code & 31];
    *continuity = TcbValueTable[(code >> 5) & 31];
    *bias = TcbValueTable[(code >> 10) & 31];
}

Quaternion& QuaternionAlignSign(Quaternion& out, const Quaternion& r, const Quaternion& q) {
    const float a[4] = {r.x, r.y, r.z, r.w};
    const float b[4] = {q.x, q.y, q.z, q.w};
    int n = 0;
    for (int i = 0; i < 4; ++i)
        if ((a[i] < -0.025f && b[i] > 0.025f) || (a[i] > 0.025f && b[i] < -0.025f)) ++n;
    if (n >= 3)
        out = Quaternion(-b[0], -b[1], -b[2], -b[3]);
    else
        out = Quaternion(b[0], b[1], b[2], b[3]);
    return out;
}
