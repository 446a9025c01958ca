// The game's entries in the engine's four hook slots: two pass their
// argument on to what the slot held before, two take a node record and keep
// nothing.
#include "app/game.h"

namespace {

// The game whose saved slots the forwarding hooks read.
std::atomic<CGame*> g_hookGame{nullptr};

}  // namespace

intptr_t CGame::HookForwardA(intptr_t arg) {
    CGame* g = g_hookGame.load(std::memory_order_acquire);
    return g && g->savedEngineHooks.forwardA ? g->savedEngineHooks.forwardA(arg) : 0;
}

intptr_t CGame::HookForwardD(intptr_t arg) {
    CGame* g = g_hookGame.load(std::memory_order_acquire);
    return g && g->savedEngineHooks.forwardD ? g->savedEngineHooks.forwardD(arg) : 0;
}

void CGame::HookCopyMatrices(void*) {}
void CGame::HookCopyCameraMatrices(void*) {}

void CGame::InstallEngineHooks() {
    EngineHookSlots& slots = EngineHooks();
    // A second Init must not keep its own hooks as the previous ones: the
    // forwarding hooks would call themselves without end.
    if (slots.forwardA != HookForwardA) {
        savedEngineHooks = slots;
    }
    slots.forwardA = HookForwardA;
    slots.copyMatrices = HookCopyMatrices;
    slots.copyCameraMatrices = HookCopyCameraMatrices;
    slots.forwardD = HookForwardD;
    g_hookGame.store(this, std::memory_order_release);
}

void CGame::RemoveEngineHooks() {
    if (g_hookGame.load(std::memory_order_acquire) != this) return;
    EngineHooks() = savedEngineHooks;
    savedEngineHooks = {};
    g_hookGame.store(nullptr, std::memory_order_release);
}
