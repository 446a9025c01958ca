#pragma once
// Bytes the process has allocated and not freed, for tests that a loop runs
// in bounded memory: the sanitizer's count in sanitized builds, the C
// library's otherwise.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SOUNDTEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SOUNDTEST_SANITIZER_HEAP 1
#endif
#endif

#ifdef SOUNDTEST_SANITIZER_HEAP
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace soundtest {

inline size_t HeapInUse() {
#ifdef SOUNDTEST_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

}  // namespace soundtest
