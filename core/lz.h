// LZ compression of the data files and the compressed block that carries it.
//
// Compressed block (inside files, little-endian):
//   u32 packed length L, then L bytes of LZ stream.
// LZ stream:
//   u32 unpacked size U (1 .. kLzMaxUnpacked), u32 block count N, N blocks;
//   block = u16 length B (itself plus token data), token data, continuation byte.
//
// Each call keeps its own state (the reader on the stack, the writer in match
// tables of its thread, allocated on the thread's first call and kept), so
// calls may run on several threads at once. The
// progress hooks are process-wide settings (nothing in the game sets them).
#pragma once

#include <cstddef>
#include <cstdint>

// Input bytes of one block.
constexpr uint32_t kLzBlockSize = 32752;
// Largest declared unpacked size the reader accepts.
constexpr uint32_t kLzMaxUnpacked = 4120832;
// Most bytes one block may produce when read.
constexpr uint32_t kLzMaxBlockOutput = 262128;
// Bytes of an LZ stream header (U and N).
constexpr uint32_t kLzStreamHeader = 8;

// Progress callback: (user value, bytes of the block just done, percent).
// A non-zero result stops the job after that block: LzDecompress then returns
// U with the rest of the destination unwritten, and LzAborted() reports it.
using LzProgressFn = int (*)(void* user, uint32_t bytes, int percent);

// Install the writer's and the reader's progress function (null = none) and
// the user value passed to both.
void LzSetProgress(LzProgressFn compressProgress, LzProgressFn decompressProgress, void* user);
// Weight the percentage of a job made of several parts (part counted from 0).
// Both 0 (the default) mean a single job.
void LzSetProgressParts(int part, int parts);
// Non-zero when the last call was stopped by a progress function.
int LzAborted();

// Decode an LZ stream of L bytes into destination.
// Returns U on success (also when the stream ends early by its own block
// lengths or continuation byte: callers compare what they needed), 0 on a
// bad declared size, a malformed or truncated token stream, or a back-reference
// outside the output. destination must hold U bytes.
uint32_t LzDecompress(const void* stream, void* destination, uint32_t L);
// As above, but also refuses (0) a stream whose declared size exceeds capacity.
uint32_t LzDecompress(const void* stream, void* destination, uint32_t L, uint32_t capacity);

// Encode U bytes of source. Returns the bytes written to destination (the LZ
// stream without the packed-length word). destination must hold
// LzCompressBound(U) bytes.
uint32_t LzCompress(const void* source, void* destination, uint32_t U);
// Worst case of LzCompress for U input bytes (every byte a literal).
uint32_t LzCompressBound(uint32_t U);

// Unpacked size U declared by the LZ stream at stream (available bytes given),
// 0 when fewer than 8 bytes are there.
uint32_t LzStreamUnpackedSize(const void* stream, size_t available);

// Compressed block helpers: u32 L then the stream.
// Write a compressed block of source into destination (which must hold
// 4 + LzCompressBound(U)); returns the bytes written (4 + L).
uint32_t LzWriteBlock(const void* source, uint32_t U, void* destination);
// Read the compressed block at block (available bytes given) into destination
// of capacity bytes. Returns U, or 0 when L runs past the bytes available or
// decoding fails. *consumed (optional) receives 4 + L.
uint32_t LzReadBlock(const void* block, size_t available, void* destination, uint32_t capacity,
                     size_t* consumed = nullptr);
