#pragma once
// The task handler of the deferred-release queues for the kinds above the
// built-in ones (deleting objects, spawn requests, levers, debris, ...).
#include <cstdint>

enum : int32_t {
    kTaskDeleteObject = 10,         // data: a placed object, deleted through its deleting destructor
    kTaskReleaseAsyncRequest = 11,  // data: an AsyncRequest of the read manager
    kTaskPassLead = 33,             // data: 1 after a defeat, 0 when bound or unable
};

void HandleDeferredTask(int32_t kind, uintptr_t data);
