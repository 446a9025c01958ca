// The object-set library does not hand its sets to the characters yet: a
// character has no set unless a source is installed (tools, tests).
#include <atomic>

#include "actor/charset.h"

namespace {
std::atomic<CharSetSource> g_source{nullptr};
}  // namespace

bool GetCharObjectSet(const CCharMgr& chr, CharSetView* out) {
    const CharSetSource source = g_source.load(std::memory_order_acquire);
    return source && out && source(chr, out);
}

void SetCharSetSource(CharSetSource source) { g_source.store(source, std::memory_order_release); }
