/*
 * Publishes one process-wide slots pointer through release stores and acquire loads, without
 * owning it.
 */
#include "gfx/texslots.h"

#include <atomic>

namespace {
std::atomic<TextureSlots*> g_textureSlots{nullptr};
}  // namespace

TextureSlots* GetTextureSlots() { return g_textureSlots.load(std::memory_order_acquire); }

void SetTextureSlots(TextureSlots* slots) { g_textureSlots.store(slots, std::memory_order_release); }
