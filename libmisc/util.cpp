/*
 * Rewrites the size prefixes in printf-style formats before the C library sees them, and keeps one
 * shared mode number beside a few fixed or empty service calls. FormatText and FormatTextN only
 * collect their arguments; FormatTextV gets the translated format and prints through vsnprintf.
 * The mode is the only state kept between calls, and it is atomic.
 */
#include "libmisc/util.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::atomic<int> g_coreMode{0};

// strchr also finds the terminator, so a zero byte counts as a letter here; callers test for the
// end of the string first.
bool IsConversionLetter(char c) { return std::strchr("aAeEfFgGcCdinopsSuxX", c) != nullptr; }

// The format with the original platform's size prefixes turned into the C
// library's: I64 -> ll, I32 -> (none), I -> z, and a single l before an
// integer conversion -> (none), since long is 32 bits there and callers pass
// 32-bit values. Empty when nothing changes.
std::string TranslateSizePrefixes(const char* format) {
    if (!std::strchr(format, 'I') && !std::strchr(format, 'l')) return std::string();
    std::string out;
    bool changed = false;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        out.push_back(*p++);
        if (*p == '%') {
            out.push_back(*p++);
            continue;
        }
        // Walks flags, width, precision and prefixes up to the conversion letter. %-8I64d comes
        // out as %-8lld, and %Iu as %zu.
        while (*p && !IsConversionLetter(*p)) {
            if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
                out += "ll";
                p += 3;
                changed = true;
            } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
                p += 3;
                changed = true;
            } else if (p[0] == 'I') {
                out.push_back('z');
                ++p;
                changed = true;
            } else if (p[0] == 'l' && p[1] == 'l') {
                out += "ll";
                p += 2;
            } else if (p[0] == 'l') {
                // A single l is judged by the conversion that ends it: %lu becomes %u, while %ls
                // and %lf keep theirs.
                const char* letter = p + 1;
                while (*letter && !IsConversionLetter(*letter)) ++letter;
                if (*letter && std::strchr("diouxX", *letter)) {
                    changed = true;
                } else {
                    out.push_back('l');
                }
                ++p;
            } else {
                out.push_back(*p++);
            }
        }
        if (*p) out.push_back(*p++);
    }
    return changed ? out : std::string();
}

}  // namespace

int FormatTextV(char* destination, size_t capacity, const char* format, va_list args) {
    if (!format) {
        if (destination && capacity) destination[0] = 0;
        return 0;
    }
    std::string translated = TranslateSizePrefixes(format);
    // An empty translation selects the caller's own format. translated has to outlive the print,
    // because used may point into it.
    const char* used = translated.empty() ? format : translated.c_str();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(destination, destination ? capacity : 0, used, args);
#pragma GCC diagnostic pop
    // A failed print leaves an empty string and returns 0, so callers never get a negative length.
    if (n < 0) {
        if (destination && capacity) destination[0] = 0;
        return 0;
    }
    return n;
}

int FormatText(char* destination, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The caller's buffer holds the result, as with sprintf.
    int n = FormatTextV(destination, destination ? static_cast<size_t>(INT_MAX) : 0, format, args);
    va_end(args);
    return n;
}

int FormatTextN(char* destination, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatTextV(destination, capacity, format, args);
    va_end(args);
    return n;
}

int SetCpuClock(int) { return 0; }
int GetCpuClock() { return 222; }

int SetCoreMode(int mode) {
    if (mode >= 0 && mode <= 2) {
        g_coreMode.store(mode);
        return mode;
    }
    // A rejected mode, negative ones included, changes nothing: after SetCoreMode(2),
    // SetCoreMode(5) returns 2.
    return g_coreMode.load();
}

int GetCoreMode() { return g_coreMode.load(); }

void CoreMemCopy(void* destination, const void* source, size_t count) {
    if (count && destination && source) std::memmove(destination, source, count);
}

void DebugPrint(const char*, ...) {}
