#pragma once
// The 66 vertex programs and 8 pixel programs (vs.1.1 / ps.1.1 assembly)
// that the device set-up assembles into the kernel's shader tables. Vertex
// programs read the seven-register vertex as v0..v6.
#include <string>

// Text of vertex program `slot` (bank 0), or null for an empty slot
// (11, 64..73, 77..80).
const char* VertexProgramText(int slot);
// Text of pixel program 0..7, or null.
const char* PixelProgramText(int slot);
// The filled vertex slots in set-up order.
constexpr int kVertexProgramCount = 66;
constexpr int kPixelProgramCount = 8;
extern const int kVertexProgramSlots[kVertexProgramCount];
