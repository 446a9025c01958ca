/*
 * Keeps one set of hook slots, created on first call.
 */
#include "core/enginehooks.h"

EngineHookSlots& EngineHooks() {
    static EngineHookSlots slots;
    return slots;
}
