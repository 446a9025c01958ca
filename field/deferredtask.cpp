#include "field/deferredtask.h"

#include "libmisc/async.h"

void HandleDeferredTask(int32_t kind, uintptr_t data) {
    if (kind == kTaskReleaseAsyncRequest) {
        // Only a request still in the manager is deleted: a request queued
        // twice, or already gone with the pool, is left alone.
        auto* request = reinterpret_cast<AsyncRequest*>(data);
        for (int i = 0; i < CAsyncMgr::Count(); ++i)
            if (CAsyncMgr::At(i) == request) {
                request->Delete();
                return;
            }
    }
    // The field mode's other kinds have nothing to act on yet.
}
