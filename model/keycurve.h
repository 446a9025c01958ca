#pragma once
// Key containers filled while files are read and turned into tracks, the
// two-key curve of pose blends, and the clip play queue of a model's plug data.
#include <cstddef>
#include <cstdint>

// Key set with 16-bit frames; one block of 21 bytes a key:
// values (16c) at 0, frames (2c) at 16c, codes (2c) at 18c, modes (c) at 20c.
class CKeyAnime2s {
public:
    int16_t* frames;
    float (*values)[4];
    uint8_t* modes;
    uint16_t* codes;
    int16_t capacity;
    int16_t count;
    int16_t owned;  // 1: the block is ours and freed with the set

    CKeyAnime2s() { Clear(); count = 0; frames = nullptr; }
    ~CKeyAnime2s() { Free(); }
    CKeyAnime2s(const CKeyAnime2s&) = delete;
    CKeyAnime2s& operator=(const CKeyAnime2s&) = delete;

    void Clear();
    void Free();
    void Reset() { Free(); }
    // n more keys; a buffer of at least the needed bytes holds the block.
    // Result: where the caller may continue in its buffer (see the source).
    uint8_t* Kakuho(int n, uint8_t* buffer = nullptr, size_t length = 0);
    uint8_t* ReserveTo(int n, uint8_t* buffer = nullptr, size_t length = 0);
    // 1 when a key at that frame was replaced, else the insertion index; -1 when full.
    int SetKey(int16_t frame, float x, float y, float z, float w, uint16_t code, uint8_t mode);

private:
    bool Relayout(int newCapacity, uint8_t* buffer, size_t length, uint8_t** result);
};

// Key list with 32-bit frames; block for capacity c: frames (4c) at 0,
// values (16c) at 4c, codes (2c) at 20c, modes (c) at 22c.
struct KeyList {
    int32_t capacity = 0;
    int32_t* frames = nullptr;
    float (*values)[4] = nullptr;
    uint8_t* modes = nullptr;
    uint16_t* codes = nullptr;
    int16_t count = 0;
    int16_t cacheSlot = -1;

    KeyList() = default;
    ~KeyList() { Free(); }
    KeyList(const KeyList&) = delete;
    KeyList& operator=(const KeyList&) = delete;

    // Absolute capacity; new code words start at 0 (no tension, continuity or bias).
    bool ReserveTo(int n);
    void Free();
    void ClearCapacity() { capacity = 0; }
};

// Two keys, evaluated directly by pose blending.
struct KeyCurve2 {
    int32_t frames[2];
    float values[2][4];
    uint8_t modes[2];
    int16_t count;

    void Clear() { count = 0; }
    void InsertKey(int frame, float x, float y, float z, float w);
    void AppendKey(int frame, float x, float y, float z, float w, uint8_t mode);
    int Evaluate(int frame, float* x, float* y, float* z, float* w, bool rotation) const;
    int EvaluateAt(float frame, float* x, float* y, float* z, float* w, bool rotation) const;
};

float SplineValue(float t, float p0, float p1, float p2, float p3);

// Clip list: plug data of value 323123 (layout offsets from the block start).
namespace AnimClipQueue {
constexpr uint32_t kPlugValue = 323123;
constexpr size_t kBlockSize = 3356;
constexpr int kQueueCapacity = 127;
constexpr int kClipCapacity = 64;
// New clip list: size word, "ANMM", flags 3, clip 0 "NoName" 0..60.
void Init(uint8_t* block, size_t size);
// True when the block can be used as a clip list (sizes, counts and indices in range).
bool Validate(const uint8_t* block, size_t size);
void ClearQueue(uint8_t* block, size_t size);
int QueueClip(uint8_t* block, size_t size, int position, const char* name, int baseFrame);
float MapFrame(const uint8_t* block, size_t size, float frame, int* position = nullptr, int* clip = nullptr);
// Test and writer helpers.
int AddClip(uint8_t* block, size_t size, const char* name, int first, int end, int flags);
int QueueLength(const uint8_t* block, size_t size);
// Name of the clip queued at position (0 first), null beyond the queue.
const char* QueuedClipName(const uint8_t* block, size_t size, int position);
// Name of clip index i (32 bytes), null when out of range; the list's flag word.
const char* ClipName(const uint8_t* block, size_t size, int clip);
uint32_t ListFlags(const uint8_t* block, size_t size);
}  // namespace AnimClipQueue
