#include "field/deferredtask.h"

#include "actor/arrangebase.h"
#include "actor/debris.h"
#include "app/atode.h"
#include "field/gamemain.h"
#include "libmisc/async.h"

void HandleDeferredTask(int32_t kind, uintptr_t data) {
    if (kind == kTaskDeleteObject) {
        // Only an object still in the arrange pool is deleted; later requests
        // for it are voided so none of them meets the freed object.
        auto* object = reinterpret_cast<CArrangeBase*>(data);
        if (ArrangePool::IndexOf(object) < 0) return;
        CancelAtode(kTaskDeleteObject, data);
        object->DeletingDtor(1);
        return;
    }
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
    if (kind == kTaskPassLead) {
        // The lead passes in the field mode; the next request may be queued.
        CurrentGameMain().passLeadPending = 0;
        return;
    }
    if (kind == kTaskSpawnDebris) {
        SpawnDebrisFromRequest(data);
        return;
    }
    // The field mode's other kinds have nothing to act on yet.
}
