/*
 * Keeps file-read requests in one shared pool and hands their buffers to AsyncRead. CreatePool has
 * to run before AddRequest can give a request; that request then takes memory in AllocBuffer, is
 * filled by Start and ends with Delete.
 */
#include "core/async.h"

#include <cstring>
#include <new>

#include "core/filecache.h"
#include "core/path.h"
#include "libmisc/libcpu.h"

namespace {
PtrArray<AsyncRequest>& Pool() {
    static PtrArray<AsyncRequest> pool;
    return pool;
}
}  // namespace

AsyncRequest::AsyncRequest() : buffer(nullptr), state(0), spare(0), capacity(0), userValue(0) { title[0] = 0; }

void* AsyncRequest::AllocBuffer(uint32_t size) {
    if (buffer) Clear();
    uint32_t bytes = size < 16 ? 16 : size;
    buffer = static_cast<uint8_t*>(CoreMallocBack(bytes));
    capacity = buffer ? static_cast<int32_t>(bytes) : 0;
    state = kIdle;
    return buffer;
}

int AsyncRequest::Start(const char* path, int32_t value) {
    if (!buffer) return 0;
    // Set before the call because AsyncRead gets the address of state; set afterwards, this would
    // overwrite what it reports there.
    state = kReading;
    userValue = value;
    GetFileTitle(title, path, sizeof(title));
    AsyncRead(path, buffer, capacity, &state, nullptr, 0);
    return 1;
}

void AsyncRequest::Clear() {
    if (buffer) CoreFree(buffer);
    buffer = nullptr;
    title[0] = 0;
    state = kIdle;
    capacity = 0;
}

void AsyncRequest::Release() {
    if (buffer) Clear();
}

void AsyncRequest::Delete() {
    // The buffer goes first: removal ends the request's own memory, so no member may be touched
    // after it.
    Release();
    Pool().Remove(this);
}

int CAsyncMgr::CreatePool(int capacity) { return Pool().Init(capacity, "CAsyncMgr", 1); }

int CAsyncMgr::ReleasePool() {
    PtrArray<AsyncRequest>& pool = Pool();
    for (int i = 0; i < pool.count; ++i)
        if (pool.items[i]) pool.items[i]->Release();
    return pool.Release();
}

AsyncRequest* CAsyncMgr::AddRequest() {
    PtrArray<AsyncRequest>& pool = Pool();
    if (!pool.items) return nullptr;
    void* mem = pool.Add(sizeof(AsyncRequest));
    // Add yields raw memory, so the constructor is run in place.
    return mem ? new (mem) AsyncRequest() : nullptr;
}

int CAsyncMgr::Count() { return Pool().count; }

AsyncRequest* CAsyncMgr::At(int index) {
    PtrArray<AsyncRequest>& pool = Pool();
    return (index >= 0 && index < pool.count) ? pool.items[index] : nullptr;
}
