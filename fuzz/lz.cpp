// The LZ reader on arbitrary streams: it must never read or write out of
// bounds, whatever it accepts must fill exactly the declared size, and it
// must give the token-at-a-time reference reader's result and bytes. The
// same bytes as plain data must survive a trip through the writer.
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/lz.h"
#include "fixtures/lz_reference.h"

namespace {
// Bounds that keep each run short (hundreds a second). Streams declaring more
// than three blocks are read into one byte, which refuses them at once; three
// blocks (a first, a middle and a last) still cover every way blocks follow
// each other.
constexpr uint32_t kCapacity = 3 * kLzBlockSize;
constexpr size_t kMaxInput = 64u << 10;
// The writer's work is per byte and slow under the sanitizers: round trips of
// short data cover its paths (chains past the level threshold included).
constexpr size_t kMaxWriterInput = 1u << 10;

// A buffer of n bytes at the start of a block kept for the whole run, the
// bytes after it poisoned (exactly: a granule's tail can be, its head cannot):
// a stray access on either side is caught as on an exact-size allocation,
// without the fresh pages (and their faults) that a new allocation per input
// costs under the sanitizer's quarantine.
class Arena {
public:
    explicit Arena(size_t capacity) : mem_(new uint8_t[capacity]), capacity_(capacity) {}
    uint8_t* Take(size_t n) {
        ASAN_UNPOISON_MEMORY_REGION(mem_.get(), capacity_);
        ASAN_POISON_MEMORY_REGION(mem_.get() + n, capacity_ - n);
        return mem_.get();
    }

private:
    std::unique_ptr<uint8_t[]> mem_;
    size_t capacity_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static Arena blockArena(4 + kMaxInput), outArena(kCapacity), refArena(kCapacity);
    static Arena packedArena(LzCompressBound(kMaxWriterInput)), backArena(kMaxWriterInput);

    // The compressed block form: the length word, then the stream, ending
    // exactly where the input does (overreads are caught). Its reader takes
    // the stream reader's path behind the length check.
    uint8_t* const block = blockArena.Take(4 + size);
    for (int i = 0; i < 4; ++i) block[i] = uint8_t(size >> (8 * i));
    if (size) std::memcpy(block + 4, data, size);
    const uint8_t* const in = block + 4;
    const uint32_t declared = LzStreamUnpackedSize(in, size);
    const uint32_t capacity = declared && declared <= kCapacity ? declared : 1;
    uint8_t* const out = outArena.Take(capacity);
    size_t consumed = 0;
    const uint32_t r = LzReadBlock(block, 4 + size, out, capacity, &consumed);
    if (r != 0 && (r != declared || consumed != 4 + size)) __builtin_trap();
    uint8_t* const ref = refArena.Take(capacity);
    const uint32_t rr = fixtures::LzDecompressReference(in, ref, uint32_t(size), capacity);
    if (rr != r || (r != 0 && std::memcmp(ref, out, capacity) != 0)) __builtin_trap();

    // The writer on the same bytes: within its bound, and read back exactly.
    // One input in eight (by its first byte) takes the trip.
    if (size > 0 && size <= kMaxWriterInput && (data[0] & 7) == 0) {
        const uint32_t bound = LzCompressBound(uint32_t(size));
        uint8_t* const packed = packedArena.Take(bound);
        const uint32_t L = LzCompress(data, packed, uint32_t(size));
        if (L > bound) __builtin_trap();
        uint8_t* const back = backArena.Take(size);
        if (LzDecompress(packed, back, L, uint32_t(size)) != size) __builtin_trap();
        if (std::memcmp(back, data, size) != 0) __builtin_trap();
    }
    return 0;
}
