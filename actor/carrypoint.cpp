/*
 * Keeps a fixed table with the latest hold point and a holding mark per carrier, written by
 * publish and withdraw and read by query, each under one mutex so that workers never see a
 * half-written entry.
 */
#include "actor/carrypoint.h"

#include <mutex>

namespace {

struct CarryEntry {
    const CCharMgr* carrier = nullptr;
    Vector4 at;
    bool holding = false;
};

// A few bosses carry at a time; a withdrawn entry is reused before a held one.
constexpr int kEntries = 16;
std::mutex carryMutex;
CarryEntry entries[kEntries];

CarryEntry* Find(const CCharMgr* carrier) {
    for (CarryEntry& e : entries)
        if (e.carrier == carrier) return &e;
    return nullptr;
}

}  // namespace

void PublishCarryPoint(const CCharMgr* carrier, const Vector4& at) {
    if (!carrier) return;
    std::lock_guard<std::mutex> lock(carryMutex);
    CarryEntry* e = Find(carrier);
    for (int i = 0; i < kEntries && !e; ++i)
        if (!entries[i].carrier) e = &entries[i];
    // With no unused slot left, a released entry is overwritten, and its old carrier then reads as
    // 0 instead of -1. If all 16 are holding, the new point is dropped.
    for (int i = 0; i < kEntries && !e; ++i)
        if (!entries[i].holding) e = &entries[i];
    if (!e) return;
    e->carrier = carrier;
    e->at = at;
    e->holding = true;
}

void WithdrawCarryPoint(const CCharMgr* carrier) {
    std::lock_guard<std::mutex> lock(carryMutex);
    if (CarryEntry* e = Find(carrier)) e->holding = false;
}

int CarryPointOf(const CCharMgr* carrier, Vector4* at) {
    std::lock_guard<std::mutex> lock(carryMutex);
    const CarryEntry* e = Find(carrier);
    if (!e) return 0;
    if (!e->holding) return -1;
    if (at) *at = e->at;
    return 1;
}

void ForgetCarryPoint(const CCharMgr* carrier) {
    std::lock_guard<std::mutex> lock(carryMutex);
    if (CarryEntry* e = Find(carrier)) *e = CarryEntry{};
}
