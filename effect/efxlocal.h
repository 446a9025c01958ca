#pragma once
// Pieces the effect manager's sources share.
#include "libmisc/libcpu.h"

// Holds "EfxSema" for a scope (the lock is recursive).
class EfxSemaLock {
public:
    explicit EfxSemaLock(CSema& s) : s_(s) { s_.Enter(); }
    ~EfxSemaLock() { s_.Leave(); }
    EfxSemaLock(const EfxSemaLock&) = delete;
    EfxSemaLock& operator=(const EfxSemaLock&) = delete;

private:
    CSema& s_;
};
