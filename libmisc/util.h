// Small services of the core library: the program's formatted print, the
// processor-clock calls (fixed answers), the core mode word, a memory copy
// and the debug print entry point.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats like the C library's sprintf into destination and returns the
// number of characters written. The size prefixes of the original platform
// are accepted: I64 (8-byte integer), I32 (4-byte) and I (pointer-sized);
// as there, l is 4 bytes (%ld, %lu, %lx take 32-bit values) and only ll and
// I64 take 8-byte integers.
// destination must hold the result; FormatTextN bounds it to capacity bytes
// (and returns the full length, as snprintf does).
int FormatText(char* destination, const char* format, ...) __attribute__((format(printf, 2, 3)));
int FormatTextN(char* destination, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
int FormatTextV(char* destination, size_t capacity, const char* format, va_list args);

// 0, no effect.
int SetCpuClock(int megahertz);
// 222 always.
int GetCpuClock();
// Stores mode when it is 0..2 and returns it; larger values return the stored mode.
int SetCoreMode(int mode);
int GetCoreMode();
// Copies count bytes; overlapping ranges behave like memmove.
void CoreMemCopy(void* destination, const void* source, size_t count);
// Debug output is compiled out.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
