#pragma once
// Large byte buffers of the picture readers, kept between pictures. A fresh
// page costs a fault dearer than the bytes written into it, and a start-up
// reads its pictures one after another: a buffer given back serves the next
// picture of its size or smaller. Any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

// n zero bytes, in a kept buffer when one is large enough.
std::vector<uint8_t> TakeScratchBytes(size_t n);
// Keeps v's buffer for a later TakeScratchBytes and leaves v empty; small
// buffers, and those past the kept total, are freed.
void GiveScratchBytes(std::vector<uint8_t>& v);
// Frees every kept buffer (the pictures of a load are read).
void ReleaseScratchBytes();
// Bytes kept now.
size_t KeptScratchBytes();
