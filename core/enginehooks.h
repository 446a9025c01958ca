#pragma once
// Four process-wide hook slots the engine offers the game built on it. The
// game installs its own and keeps what was there before; which engine events
// call them is the engine's business.
#include <cstdint>

using EngineForwardHook = intptr_t (*)(intptr_t arg);
using EngineNodeHook = void (*)(void* nodeRecord);

struct EngineHookSlots {
    EngineForwardHook forwardA = nullptr;
    EngineNodeHook copyMatrices = nullptr;
    EngineNodeHook copyCameraMatrices = nullptr;
    EngineForwardHook forwardD = nullptr;
};

// Set up and torn down on the main thread, before and after the workers run.
EngineHookSlots& EngineHooks();
