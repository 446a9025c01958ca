// The LZ reader on arbitrary streams: it must never read or write out of
// bounds, whatever it accepts must fill exactly the declared size, and it
// must give the token-at-a-time reference reader's result and bytes. The
// same bytes as plain data must survive a trip through the writer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/lz.h"
#include "fixtures/lz_reference.h"

namespace {
// Bounds that keep each run short (hundreds a second). Streams declaring more
// than three blocks are read into one byte, which refuses them at once; three
// blocks (a first, a middle and a last) still cover every way blocks follow
// each other.
constexpr uint32_t kCapacity = 3 * kLzBlockSize;
constexpr size_t kMaxInput = 64u << 10;
// The writer's tables are set up per call whatever the length: round trips
// of short data cover its paths.
constexpr size_t kMaxWriterInput = 4u << 10;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    std::vector<uint8_t> in(data, data + size);  // exact-size copy: overreads are caught
    const uint32_t declared = LzStreamUnpackedSize(in.data(), in.size());
    std::vector<uint8_t> out(declared && declared <= kCapacity ? declared : 1);
    const uint32_t r = LzDecompress(in.data(), out.data(), uint32_t(in.size()), uint32_t(out.size()));
    if (r != 0 && r != declared) __builtin_trap();
    std::vector<uint8_t> ref(out.size());
    const uint32_t rr = fixtures::LzDecompressReference(in.data(), ref.data(), uint32_t(in.size()), uint32_t(ref.size()));
    if (rr != r || (r != 0 && ref != out)) __builtin_trap();
    // The compressed block form takes the same path behind a length word.
    std::vector<uint8_t> block(4 + size);
    for (int i = 0; i < 4; ++i) block[size_t(i)] = uint8_t(size >> (8 * i));
    if (size) std::memcpy(block.data() + 4, data, size);
    LzReadBlock(block.data(), block.size(), out.data(), uint32_t(out.size()));

    // The writer on the same bytes: within its bound, and read back exactly.
    // Its set-up (a 256 KB position table) outweighs the reading, so one
    // input in eight (by its first byte) takes the trip.
    if (size > 0 && size <= kMaxWriterInput && (data[0] & 7) == 0) {
        std::vector<uint8_t> packed(LzCompressBound(uint32_t(size)));
        const uint32_t L = LzCompress(data, packed.data(), uint32_t(size));
        if (L > packed.size()) __builtin_trap();
        packed.resize(L);
        std::vector<uint8_t> back(size);
        if (LzDecompress(packed.data(), back.data(), L, uint32_t(size)) != size) __builtin_trap();
        if (std::memcmp(back.data(), data, size) != 0) __builtin_trap();
    }
    return 0;
}
