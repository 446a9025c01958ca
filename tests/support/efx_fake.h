#pragma once
// A recording effect manager for tests: definitions made in memory (flag
// words, collision flags and hit intervals, child entries) and instances
// started from them, and a log of starts, stops and hook calls. Starts keep
// real instances through the base manager, so hooks can be run on what an
// attack started.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "effect/efxmgr.h"

class FakeEfxMgr : public CEfxMgr {
public:
    // One start as asked (the block copied).
    struct Start {
        EfxStart args;
        AttackBlock block;
        bool hadBlock = false;
        Matrix4 matrix;
        Vector4 vector;
        int32_t slot = -1;  // -1: refused
    };
    struct HookCall {
        int slot = 0;
        EfxInstance* instance = nullptr;
        intptr_t a = 0, b = 0, c = 0;
        int result = 0;
    };
    struct Stop {
        std::string what;  // "owner", "id", "detach"
        void* owner = nullptr;
        int32_t id = 0;
    };

    // Refuse every start from now on (a full manager).
    bool refuseStarts = false;
    // An id nobody defined gets Define's definition at its first start (the
    // field's tests start ids no container defines).
    bool defineUnknown = true;

    EfxInstance* StartInstance(const EfxStart& s) override;
    int StopByOwner(void* owner, int fade, int unused) override;
    int StopById(int id, int a, int b) override;
    int DetachOwner(void* owner, size_t span) override;
    int SpawnHitChildren(EfxInstance* instance, const Vector4& point) override;

    // A definition with the fields tests set most (an attack sphere of radius
    // 1 for 8 steps, the hit-kind word as its collision flags with the actor
    // hook's bit); its fields may be set afterwards.
    EfxDef& Define(int id, uint32_t hitKind = 0, int32_t hitInterval = 0, uint32_t attackFlags = 0);
    // A live instance of a defined id (defined with defaults when unknown)
    // at a point, with an owner; its fields may be set afterwards.
    EfxInstance& Make(int id, const Vector4& position = Vector4(), CCharMgr* owner = nullptr);
    // Calls the installed hook of a slot, as the manager does, and logs it.
    int Call(int slot, EfxInstance& instance, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0);
    // The hit hooks with a sphere (slot 1 or 2) and a point out.
    int CallHit(int slot, EfxInstance& instance, const Vector4& centre, float radius, Vector4* point = nullptr);

    // Copies of what was logged (any thread may start).
    std::vector<Start> Starts() const;
    std::vector<HookCall> HookCalls() const;
    std::vector<Stop> Stops() const;
    size_t StartCount(int id) const;
    std::vector<Vector4> hitChildren;

private:
    mutable std::mutex logLock_;
    std::vector<Start> starts_;
    std::vector<HookCall> hookCalls_;
    std::vector<Stop> stops_;
};
