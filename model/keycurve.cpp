/*
 * Stores animation keys in single blocks split into parallel arrays, evaluates a curve of two
 * keys, and edits and plays a clip list held in raw bytes. Both key containers grow by filling a
 * larger zeroed block and then releasing the old one, so pointers into them go stale on growth.
 * The clip functions keep no state of their own: AddClip records a named frame range in the
 * caller's block, QueueClip puts it into the play order by name, and MapFrame turns a running
 * frame into a frame of the queued clip.
 */
#include "model/keycurve.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/bytes.h"
#include "core/mathlib.h"
#include "platform/alert.h"

// ---------------------------------------------------------------------------
// CKeyAnime2s

void CKeyAnime2s::Clear() {
    // Forgets the block without freeing it. The frames pointer and count stay as they were, so
    // Free resets those two itself.
    capacity = 0;
    owned = 0;
    values = nullptr;
    modes = nullptr;
    codes = nullptr;
}

void CKeyAnime2s::Free() {
    // The block begins at values, so that is the pointer to delete. A block lying in a caller's
    // buffer has owned 0 and is left to the caller.
    if (capacity != 0 && owned) delete[] reinterpret_cast<uint8_t*>(values);
    Clear();
    frames = nullptr;
    count = 0;
}

// Moves the set into a block of 21 bytes a key, in the caller's buffer if it fits, else on the
// heap. For 16 keys that is 336 bytes, with frames at 256, codes at 288 and modes at 320. The
// result is where the caller may go on in its buffer: past the block, rounded up to 16 bytes (17
// keys need 357, so 368), or the unchanged buffer when it was too short. A failed allocation
// leaves the old keys in place.
bool CKeyAnime2s::Relayout(int newCapacity, uint8_t* buffer, size_t length, uint8_t** result) {
    const size_t needed = static_cast<size_t>(newCapacity) * 21u;
    uint8_t* block = nullptr;
    bool own = true;
    *result = nullptr;
    if (buffer) {
        if (length >= needed) {
            block = buffer;
            own = false;
            *result = buffer + ((needed + 15) & ~size_t(15));
        } else {
            *result = buffer;
        }
    }
    if (own) {
        block = new (std::nothrow) uint8_t[needed];
        if (!block) return false;
    }
    // This clears the new block before the old keys are copied, so a caller's buffer must not
    // overlap the current block.
    std::memset(block, 0, needed);
    const size_t c = static_cast<size_t>(newCapacity);
    auto* nv = reinterpret_cast<float(*)[4]>(block);
    auto* nf = reinterpret_cast<int16_t*>(block + 16 * c);
    auto* nc = reinterpret_cast<uint16_t*>(block + 18 * c);
    auto* nm = block + 20 * c;
    if (count > 0 && values) {
        std::memcpy(nv, values, 16u * static_cast<size_t>(count));
        std::memcpy(nf, frames, 2u * static_cast<size_t>(count));
        std::memcpy(nc, codes, 2u * static_cast<size_t>(count));
        std::memcpy(nm, modes, static_cast<size_t>(count));
    }
    // Here capacity still describes the old block; the callers store the new one only after this
    // method succeeds.
    if (capacity != 0 && owned) delete[] reinterpret_cast<uint8_t*>(values);
    values = nv;
    frames = nf;
    codes = nc;
    modes = nm;
    owned = own ? 1 : 0;
    return true;
}

uint8_t* CKeyAnime2s::Kakuho(int n, uint8_t* buffer, size_t length) {
    uint8_t* result = nullptr;
    // The capacity is kept in 16 bits, so growth past 32767 keys is refused and the set stays as
    // it is.
    if (capacity + n > 0x7FFF) return buffer;
    if (Relayout(capacity + n, buffer, length, &result)) capacity = static_cast<int16_t>(capacity + n);
    return result;
}

uint8_t* CKeyAnime2s::ReserveTo(int n, uint8_t* buffer, size_t length) {
    // Unlike Kakuho, n is the whole capacity, not an addition. An n equal to the capacity still
    // lays the block out again, which can move the keys into the given buffer.
    if (n < capacity) return buffer;
    if (n > 0x7FFF) return buffer;
    uint8_t* result = nullptr;
    if (Relayout(n, buffer, length, &result)) capacity = static_cast<int16_t>(n);
    return result;
}

// Keeps the keys in ascending frame order with one key per frame. With keys at 0, 10 and 20, a new
// key at 15 stops the search at index 2, moves the key of 20 to index 3 and returns 2.
int CKeyAnime2s::SetKey(int16_t frame, float x, float y, float z, float w, uint16_t code, uint8_t mode) {
    if (capacity == 0) {
        Kakuho(16);
        if (capacity == 0) return -1;
    }
    int i = 0;
    while (i < count && frames[i] < frame) ++i;
    if (i < count && frames[i] == frame) {
        values[i][0] = x; values[i][1] = y; values[i][2] = z; values[i][3] = w;
        modes[i] = mode;
        codes[i] = code;
        return 1;
    }
    // Tested after the search, so a key already present can still be replaced in a full set.
    if (count >= capacity) return -1;
    const size_t m = static_cast<size_t>(count - i);
    std::memmove(&values[i + 1], &values[i], 16 * m);
    std::memmove(&frames[i + 1], &frames[i], 2 * m);
    std::memmove(&codes[i + 1], &codes[i], 2 * m);
    std::memmove(&modes[i + 1], &modes[i], m);
    values[i][0] = x; values[i][1] = y; values[i][2] = z; values[i][3] = w;
    frames[i] = frame;
    modes[i] = mode;
    codes[i] = code;
    ++count;
    // Grows ahead of need to keep one slot free for the next insertion: the 16th key of 16 raises
    // the capacity to 32. No buffer is passed, so the keys move to a heap block. If growth fails,
    // this key is kept and the next new frame gets -1.
    if (capacity < count + 1) Kakuho(16);
    return i;
}

// ---------------------------------------------------------------------------
// KeyList

bool KeyList::ReserveTo(int n) {
    if (n < 0 || n > 0x7FFF) return false;
    if (n <= capacity && frames) return true;
    const size_t c = static_cast<size_t>(n);
    // The block starts with frames, unlike that of CKeyAnime2s. For 16 keys, values lie at 64,
    // codes at 320 and modes at 352.
    uint8_t* block = new (std::nothrow) uint8_t[23 * c + 1];
    if (!block) return false;
    std::memset(block, 0, 23 * c + 1);
    auto* nf = reinterpret_cast<int32_t*>(block);
    auto* nv = reinterpret_cast<float(*)[4]>(block + 4 * c);
    auto* nc = reinterpret_cast<uint16_t*>(block + 20 * c);
    auto* nm = block + 22 * c;
    if (count > 0 && frames) {
        std::memcpy(nf, frames, 4u * static_cast<size_t>(count));
        std::memcpy(nv, values, 16u * static_cast<size_t>(count));
        std::memcpy(nc, codes, 2u * static_cast<size_t>(count));
        std::memcpy(nm, modes, static_cast<size_t>(count));
    }
    delete[] reinterpret_cast<uint8_t*>(frames);
    frames = nf;
    values = nv;
    codes = nc;
    modes = nm;
    capacity = n;
    return true;
}

void KeyList::Free() {
    // A capacity of 0 keeps the block from being deleted, so after ClearCapacity this only drops
    // the pointers.
    if (capacity != 0) delete[] reinterpret_cast<uint8_t*>(frames);
    capacity = 0;
    frames = nullptr;
    values = nullptr;
    modes = nullptr;
    codes = nullptr;
    count = 0;
}

// ---------------------------------------------------------------------------
// KeyCurve2

void KeyCurve2::InsertKey(int frame, float x, float y, float z, float w) { AppendKey(frame, x, y, z, w, 0); }

// Keys are stored in call order without sorting, so the earlier frame must come first. A third key
// is silently ignored.
void KeyCurve2::AppendKey(int frame, float x, float y, float z, float w, uint8_t mode) {
    if (count < 0 || count >= 2) return;
    frames[count] = frame;
    values[count][0] = x; values[count][1] = y; values[count][2] = z; values[count][3] = w;
    modes[count] = mode;
    ++count;
}

// Cubic Hermite curve from p1 at t = 0 to p2 at t = 1. Each tangent is half the step before its
// point plus the whole step after it, and a repeated neighbour makes its step zero. The points 0,
// 0, 1, 1 give tangents 1 and 0.5, and 0.5625 at t = 0.5.
float SplineValue(float t, float p0, float p1, float p2, float p3) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float m1 = 0.5f * (p1 - p0) + (p2 - p1);
    const float m2 = 0.5f * (p2 - p1) + (p3 - p2);
    return p1 * (2 * t3 - 3 * t2 + 1) + m1 * (t3 - 2 * t2 + t) + m2 * (t3 - t2) + p2 * (3 * t2 - 2 * t3);
}

int KeyCurve2::Evaluate(int frame, float* x, float* y, float* z, float* w, bool rotation) const {
    return EvaluateAt(static_cast<float>(frame), x, y, z, w, rotation);
}

int KeyCurve2::EvaluateAt(float f, float* x, float* y, float* z, float* w, bool rotation) const {
    float out[4] = {0, 0, 0, 0};
    int result = 1;
    // Each output pointer may be null, for a caller that wants only some components.
    auto emit = [&](const float v[4]) {
        if (x) *x = v[0];
        if (y) *y = v[1];
        if (z) *z = v[2];
        if (w) *w = v[3];
    };
    if (count < 1) {
        emit(out);
        return 1;
    }
    const int n = count;
    // The last key is tested before the first, so when both lie on the same frame the later one
    // wins from that frame on.
    if (f >= static_cast<float>(frames[n - 1])) {
        emit(values[n - 1]);
        return 1;
    }
    if (f <= static_cast<float>(frames[0])) {
        emit(values[0]);
        return 1;
    }
    for (int i = 0; i < n; ++i)
        if (static_cast<float>(frames[i]) == f) {
            emit(values[i]);
            return 2;
        }
    int h = 1;
    while (h < n && !(f < static_cast<float>(frames[h]))) ++h;
    // Each f that is a number has found its span or returned by now. A NaN fails all the
    // comparisons, runs h up to n and gets the first key here.
    if (h <= 0 || h >= n) {
        plat::Alert("f == 0");
        emit(values[0]);
        return 1;
    }
    const int span = frames[h] - frames[h - 1];
    if (span == 0) {
        emit(values[h - 1]);
        return 1;
    }
    const float t = (f - static_cast<float>(frames[h - 1])) / static_cast<float>(span);
    // Rotations are slerped whatever the modes say. Otherwise the mode of the key that ends the
    // span decides: 0x10 holds the earlier value, 0x04 blends linearly, and the rest follow the
    // spline.
    if (rotation) {
        Quaternion q0(values[h - 1][0], values[h - 1][1], values[h - 1][2], values[h - 1][3]);
        Quaternion q1(values[h][0], values[h][1], values[h][2], values[h][3]);
        Quaternion r;
        QuaternionSlerp(r, q0, q1, t);
        out[0] = r.x; out[1] = r.y; out[2] = r.z; out[3] = r.w;
    } else if (modes[h] & 0x10) {
        for (int c = 0; c < 4; ++c) out[c] = values[h - 1][c];
    } else if (modes[h] & 0x04) {
        for (int c = 0; c < 4; ++c) out[c] = values[h - 1][c] + t * (values[h][c] - values[h - 1][c]);
    } else {
        // Neighbours beyond the ends are replaced by the nearest key. A neighbouring span that is
        // held (0x10) is left out in the same way, so its jump does not bend the curve here.
        const int i1 = h - 1 > 0 ? h - 1 : 0;
        const int i2 = h < n - 1 ? h : n - 1;
        const int i0 = (modes[i1] & 0x10) ? i1 : (h - 2 > 0 ? h - 2 : 0);
        int i3 = h + 1 < n - 1 ? h + 1 : n - 1;
        if (modes[i3] & 0x10) i3 = i2;
        for (int c = 0; c < 4; ++c) out[c] = SplineValue(t, values[i0][c], values[i1][c], values[i2][c], values[i3][c]);
    }
    emit(out);
    return result;
}

// ---------------------------------------------------------------------------
// Clip list

namespace AnimClipQueue {
namespace {
// The parts lie back to back: 127 queue entries of 4 bytes from 16 end at 524, 64 names of 32
// bytes from 532 end at 2580, and the three arrays of 64 words after them end at 3348. A change to
// either capacity moves all that follows.
constexpr size_t kFlags = 8, kLength = 12, kQueue = 16, kBase = 524, kCount = 528, kNames = 532, kFirst = 2580,
                 kEnd = 2836, kClipFlags = 3092, kUsed = 3348;
int32_t Get(const uint8_t* b, size_t off) { return ReadI32LE(b + off); }
void Put(uint8_t* b, size_t off, int32_t v) { WriteI32LE(b + off, v); }
}  // namespace

void Init(uint8_t* b, size_t size) {
    if (!b || size < kUsed) return;
    std::memset(b, 0, size);
    WriteU32LE(b, static_cast<uint32_t>(size));
    std::memcpy(b + 4, "ANMM", 4);
    // Bit 0 makes MapFrame follow the queue, which is still empty here, so it yields 0 until a
    // clip is queued.
    Put(b, kFlags, 3);
    Put(b, kCount, 1);
    std::memcpy(b + kNames, "NoName", 7);
    Put(b, kFirst, 0);
    Put(b, kEnd, 60);
}

bool Validate(const uint8_t* b, size_t size) {
    if (!b || size < kUsed) return false;
    // These checks keep each offset computed from the length, the count or a queue entry inside
    // the block. Clip frames are not checked, so MapFrame has to cope with any range.
    const int32_t len = Get(b, kLength), clips = Get(b, kCount);
    if (len < 0 || len > kQueueCapacity || clips < 0 || clips > kClipCapacity) return false;
    for (int i = 0; i < len; ++i) {
        const int32_t c = Get(b, kQueue + 4u * static_cast<size_t>(i));
        if (c < 0 || c >= clips) return false;
    }
    return true;
}

void ClearQueue(uint8_t* b, size_t size) {
    if (!b || size < kUsed) return;
    // Only the length is reset; the clips and the base frame stay.
    Put(b, kLength, 0);
}

int QueueLength(const uint8_t* b, size_t size) { return (b && size >= kUsed) ? Get(b, kLength) : 0; }

const char* QueuedClipName(const uint8_t* b, size_t size, int position) {
    if (!Validate(b, size) || position < 0 || position >= Get(b, kLength)) return nullptr;
    return ClipName(b, size, Get(b, kQueue + 4u * static_cast<size_t>(position)));
}

const char* ClipName(const uint8_t* b, size_t size, int clip) {
    if (!Validate(b, size) || clip < 0 || clip >= Get(b, kCount)) return nullptr;
    // The pointer leads into the block itself and is good only as long as the block is.
    return reinterpret_cast<const char*>(b + kNames + 32u * static_cast<size_t>(clip));
}

uint32_t ListFlags(const uint8_t* b, size_t size) {
    return (b && size >= kUsed) ? static_cast<uint32_t>(Get(b, kFlags)) : 0u;
}

int AddClip(uint8_t* b, size_t size, const char* name, int first, int end, int flags) {
    if (!b || size < kUsed) return -1;
    const int32_t n = Get(b, kCount);
    if (n < 0 || n >= kClipCapacity) return -1;
    uint8_t* slot = b + kNames + 32u * static_cast<size_t>(n);
    std::memset(slot, 0, 32);
    // Copying at most 31 characters into a zeroed slot leaves a closing zero. Names are not
    // checked for duplicates, and QueueClip takes the first match.
    std::strncpy(reinterpret_cast<char*>(slot), name, 31);
    Put(b, kFirst + 4u * static_cast<size_t>(n), first);
    Put(b, kEnd + 4u * static_cast<size_t>(n), end);
    Put(b, kClipFlags + 4u * static_cast<size_t>(n), flags);
    Put(b, kCount, n + 1);
    return n;
}

int QueueClip(uint8_t* b, size_t size, int position, const char* name, int baseFrame) {
    if (!Validate(b, size) || !name) return 0;
    const int32_t clips = Get(b, kCount);
    int clip = -1;
    for (int i = 0; i < clips; ++i) {
        const char* n = reinterpret_cast<const char*>(b + kNames + 32u * static_cast<size_t>(i));
        if (std::strncmp(n, name, 32) == 0) {
            clip = i;
            break;
        }
    }
    if (clip < 0) return 0;
    // Only an explicit position 0 sets the base frame; appending with -1 leaves it alone, even on
    // an empty queue.
    if (position == 0) Put(b, kBase, baseFrame);
    const int32_t len = Get(b, kLength);
    // The queue holds 127 entries; a 128th would land on the base frame.
    if (len >= kQueueCapacity || position > len || position < -1) return 0;
    const int at = position == -1 ? len : position;
    // Shifts from the back so that no entry is overwritten before it is moved: 7 put at position 1
    // of 2, 5 gives 2, 7, 5.
    for (int i = len; i > at; --i) Put(b, kQueue + 4u * i, Get(b, kQueue + 4u * (i - 1)));
    Put(b, kQueue + 4u * static_cast<size_t>(at), clip);
    Put(b, kLength, len + 1);
    return 1;
}

// With clips 0..60 and 100..120 queued and base 0, frame 70 lies 10 into the second clip and gives
// 110. The position and clip outputs are written only when a clip is found, so callers should
// preset them.
float MapFrame(const uint8_t* b, size_t size, float x, int* position, int* clipOut) {
    if (!Validate(b, size)) return 0.0f;
    const float r = x - static_cast<float>(Get(b, kBase));
    if (!(Get(b, kFlags) & 1)) return r > 0.0f ? r : 0.0f;
    const int32_t len = Get(b, kLength);
    if (len <= 0) return 0.0f;
    // Frame sums in 64 bits: a damaged list's clip ends may lie a whole int apart.
    int64_t acc = 0;
    int last = 0;
    for (int i = 0; i < len; ++i) {
        const int c = Get(b, kQueue + 4u * static_cast<size_t>(i));
        last = c;
        const int64_t first = Get(b, kFirst + 4u * c);
        const int64_t clen = Get(b, kEnd + 4u * c) - first;
        if (r < static_cast<float>(acc + clen)) {
            if (position) *position = i;
            if (clipOut) *clipOut = c;
            const float local = r - static_cast<float>(acc);
            // Bit 0 of the clip flags plays the clip backwards, counting down from its end.
            float v = (Get(b, kClipFlags + 4u * c) & 1) ? static_cast<float>(first) + (static_cast<float>(clen) - local)
                                                         : static_cast<float>(first) + local;
            return v > 0.0f ? v : 0.0f;
        }
        acc += clen;
    }
    const int64_t first = Get(b, kFirst + 4u * last);
    const int64_t clen = Get(b, kEnd + 4u * last) - first;
    // Past the queue the last clip goes on alone; an empty or inverted range would make the modulo
    // below divide by zero or run backwards.
    if (clen <= 0) return 0.0f;
    if (position) *position = len - 1;
    if (clipOut) *clipOut = last;
    // The whole frames of r (cut toward zero); a frame past any list is held far out.
    const int64_t e = r != r ? 0 : static_cast<int64_t>(std::clamp(static_cast<double>(r), -1e15, 1e15));
    const float frac = r - static_cast<float>(e);
    // Frames into the current repeat. In the example above, frame 85 is 5 past the queue's 80
    // frames, so the looping clip gives 105, or 114 when reversed.
    const int64_t k = (e - acc) % clen;
    const int cf = Get(b, kClipFlags + 4u * last);
    float v;
    if (cf & 1) {
        if (cf & 2)
            v = static_cast<float>(first < 1 ? 0 : first);
        else
            v = static_cast<float>(first + (clen - k)) - frac - 1.0f;
    } else {
        if (cf & 2) {
            // Bit 1 holds the clip instead of looping it. The end frame is exclusive, so 100..120
            // rests on 119.
            const int64_t h = first + clen - 1;
            v = static_cast<float>(h < 1 ? 0 : h);
        } else {
            v = static_cast<float>(first) + frac + static_cast<float>(k);
        }
    }
    return v > 0.0f ? v : 0.0f;
}

}  // namespace AnimClipQueue
