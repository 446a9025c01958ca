#pragma once
// Keyed animation tracks: a frame-sorted array of 72-byte keys that yields a
// four-component value for any fractional frame, plus the "KA3_" block that
// stores one track and the quantised tension/continuity/bias code.
#include <cstddef>
#include <cstdint>

#include "core/mathlib.h"

struct AnimKey {
    float value[4];
    float inTangent[4];
    float outTangent[4];
    float tension;
    float continuity;
    float bias;
    float reserved;  // always 0
    int32_t frame;
    uint32_t flags;  // shape of the segment that ends at this key
};
static_assert(sizeof(AnimKey) == 72, "AnimKey is the 72-byte stored key");

// Interpolation flags of a key (and mode bytes of the key containers).
enum : uint32_t {
    kKeyLinear = 0x04,
    kKeyHermite = 0x08,
    kKeyStep = 0x10,
    kKeyTcb = 0x20,
    kKeyPingPong = 0x40,
    kKeyLoop = 0x80,
};

struct AnimKeyDesc {
    float value[4];
    float inTangent[4];
    float outTangent[4];
    float tension, continuity, bias;
    uint32_t flags;

    AnimKeyDesc();  // all zero, flags linear
    void SetValue(float x, float y, float z, float w);
    void SetInTangent(float x, float y, float z, float w);
    void SetOutTangent(float x, float y, float z, float w);
    void SetTcb(float t, float c, float b);
    void SetFlags(uint32_t f) { flags = f; }
};

// Search codes of FindKey and EvaluateTrack.
enum : int { kKeyNone = 0, kKeyBetween = 1, kKeyExact = 2, kKeyOutside = 3 };

// "KA3_" block: 64-byte header then n x 72-byte keys.
constexpr uint32_t kKa3Magic = 0x5F33414Bu;
constexpr size_t kKa3HeaderSize = 64;

class CKeyAnime2s;
struct KeyList;

struct AnimTrack {
    AnimKey* keys;
    int32_t count;
    int32_t capacity;
    int32_t kind;    // rotation reading: 0/7/other slerp, 1..6 Euler orders, 8 linear quaternion
    uint32_t flags;  // 0x80 loop, 0x40 ping-pong (with 0x80)

    void Init();
    void Free();
    bool Reserve(int n);
    int GetKeyCount() const { return count; }
    int GetCapacity() const { return capacity; }
    int GetLastIndex() const { return count - 1; }
    const float* GetKey(int i) const;
    const int32_t* GetKeyFrame(int i) const;
    int GetLastFrame() const { return count > 0 ? keys[count - 1].frame : 0; }
    int GetKeyDesc(int i, AnimKeyDesc* out) const;
    int FindKey(float frame, int* index, bool floorSwitch) const;
    bool HasKeyAtFrame(int frame) const;
    int InsertKeyAt(int frame);  // -1 when the array cannot grow
    bool SetKey(int frame, const AnimKeyDesc& desc);
    bool RemoveKey(int i);
    bool CopyFrom(const AnimTrack& other);
    bool BuildFromKeys(const CKeyAnime2s& keys, bool rotation);
    bool BuildFromKeyList(const KeyList& list, bool rotation);
    // block of size bytes; refuses a block whose key count runs past size.
    bool LoadKA3(const uint8_t* block, size_t size);
    float WrapFrame(float f) const;
    float SegmentFraction(float f, int i) const;
};

int EvaluateTrack(const AnimTrack& track, float frame, float* x, float* y, float* z, float* w, bool rotation,
                  bool alignSign);
// EvaluateTrack's value as a whole: the pose path reads it at once, which
// four separate stores would stall.
Vector4 EvaluateTrackValue(const AnimTrack& track, float frame, bool rotation, bool alignSign);
int EvaluateTrackIntFrame(const AnimTrack& track, int frame, float* x, float* y, float* z, float* w, bool rotation,
                          bool alignSign);

extern const float TcbValueTable[32];
uint16_t EncodeTcbCode(float tension, float continuity, float bias);
void DecodeTcbCode(uint16_t code, float* tension, float* continuity, float* bias);

Quaternion& QuaternionAlignSign(Quaternion& out, const Quaternion& reference, const Quaternion& q);

// Writes a "KA3_" block of the track (header and keys) into out; the writer
// of the test tree and the model tools use it.
void WriteKA3(const AnimTrack& track, uint8_t* out);
inline size_t KA3Size(const AnimTrack& track) { return kKa3HeaderSize + 72u * static_cast<size_t>(track.count); }
