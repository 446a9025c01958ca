// The pool of file-read requests: menus, scripts and deferred texture loads
// read whole files into a buffer and pick them up later.
#pragma once

#include <cstdint>

class AsyncRequest {
public:
    enum : int32_t { kIdle = -2, kFailed = -1, kReading = 0, kDone = 1 };

    AsyncRequest();

    // Frees a held buffer (the request goes idle), then takes max(size, 16)
    // bytes from the back of the heap. Returns the buffer.
    void* AllocBuffer(uint32_t size);
    // Reads the whole file (at most the capacity) at once: 1 when started
    // (state 1 read, -1 not read), 0 when there is no buffer.
    int Start(const char* path, int32_t userValue);
    // Frees the buffer when held; empty title, idle, capacity 0.
    void Clear();
    // As Clear, but nothing happens when no buffer is held.
    void Release();
    // The request's own release: Release, then removal from the pool (which frees it).
    void Delete();

    char title[12];  // file title of the last request (at most 11 characters)
    uint8_t* buffer;
    int32_t state;
    int32_t spare;
    int32_t capacity;
    int32_t userValue;
};

class CAsyncMgr {
public:
    // The pool "CAsyncMgr" of capacity requests, element memory from the back of the heap.
    static int CreatePool(int capacity);
    static int ReleasePool();
    // A new idle request in the pool; null when the pool is full (alert
    // "yabeeeeeeeeee\n") or not created.
    static AsyncRequest* AddRequest();
    static int Count();
    static AsyncRequest* At(int index);
};
