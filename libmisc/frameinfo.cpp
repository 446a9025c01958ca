/*
 * Keeps the registered source in one atomic pointer, which each read calls afresh.
 */
#include "libmisc/frameinfo.h"

#include <atomic>

namespace {
std::atomic<FrameInfoSource> g_frameInfoSource{nullptr};
}  // namespace

FrameInfo GetFrameInfo() {
    // One load serves both test and call, so a concurrent removal cannot cause a null call.
    const FrameInfoSource source = g_frameInfoSource.load(std::memory_order_acquire);
    return source ? source() : FrameInfo();
}

FrameInfoSource SetFrameInfoSource(FrameInfoSource source) {
    return g_frameInfoSource.exchange(source, std::memory_order_acq_rel);
}
