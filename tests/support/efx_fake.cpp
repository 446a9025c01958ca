/*
 * Logs what tests ask of the effect manager while CEfxMgr does the real work. Stops are logged
 * before the base call, but starts and hook calls after it, since their records hold the outcome.
 * One mutex guards the logs and is not held while the base class or a hook runs, so code reached
 * from there may log again without deadlock.
 */
#include "support/efx_fake.h"

EfxInstance* FakeEfxMgr::StartInstance(const EfxStart& s) {
    Start rec;
    // The copied args still hold the caller's pointers, which may dangle later; read block, matrix
    // and vector from the record instead.
    rec.args = s;
    rec.hadBlock = s.block != nullptr;
    if (s.block) rec.block = *s.block;
    if (s.matrix) rec.matrix = *s.matrix;
    else rec.matrix.Identity();
    if (s.vector) rec.vector = *s.vector;
    // A refused start defines nothing, so HasDefinition stays false for that id.
    if (defineUnknown && !refuseStarts && !HasDefinition(s.id)) Define(s.id);
    EfxInstance* n = refuseStarts ? nullptr : CEfxMgr::StartInstance(s);
    rec.slot = n ? n->slot : -1;
    std::lock_guard<std::mutex> g(logLock_);
    starts_.push_back(rec);
    return n;
}

int FakeEfxMgr::StopByOwner(void* owner, int fade, int unused) {
    {
        std::lock_guard<std::mutex> g(logLock_);
        stops_.push_back({"owner", owner, 0});
    }
    return CEfxMgr::StopByOwner(owner, fade, unused);
}

int FakeEfxMgr::StopById(int id, int a, int b) {
    {
        std::lock_guard<std::mutex> g(logLock_);
        stops_.push_back({"id", nullptr, id});
    }
    return CEfxMgr::StopById(id, a, b);
}

int FakeEfxMgr::DetachOwner(void* owner, size_t span) {
    {
        std::lock_guard<std::mutex> g(logLock_);
        stops_.push_back({"detach", owner, 0});
    }
    return CEfxMgr::DetachOwner(owner, span);
}

// Only the point is logged; the base is not called, so no child starts.
int FakeEfxMgr::SpawnHitChildren(EfxInstance*, const Vector4& point) {
    std::lock_guard<std::mutex> g(logLock_);
    hitChildren.push_back(point);
    return 0;
}

EfxDef& FakeEfxMgr::Define(int id, uint32_t hitKind, int32_t hitInterval, uint32_t attackFlags) {
    EfxDefinition d;
    d.id = id;
    d.collisionFlags = hitKind | kEfxCollideActors;
    d.hitInterval = hitInterval;
    d.attackFlags = attackFlags;
    d.radius = 1.0f;
    d.length = 8;
    // Stands in when DefineEffect gives null; fields set on it reach no definition.
    static EfxDef none{};
    EfxDef* def = DefineEffect(d);
    return def ? *def : none;
}

EfxInstance& FakeEfxMgr::Make(int id, const Vector4& position, CCharMgr* owner) {
    if (!HasDefinition(id)) Define(id);
    Matrix4 m;
    m.Identity();
    m.SetTranslation(Vector4(position.x, position.y, position.z, 1.0f));
    EfxStart s;
    s.id = id;
    s.matrix = &m;
    s.owner = owner;
    // The qualified call skips the override: this start is not logged and refuseStarts does not
    // stop it.
    EfxInstance* n = CEfxMgr::StartInstance(s);
    static EfxInstance none;
    // Blanked on each failure, so fields set after an earlier one do not carry over.
    if (!n) return none = EfxInstance{};
    n->block.attacker = owner;
    return *n;
}

int FakeEfxMgr::Call(int slot, EfxInstance& instance, intptr_t a, intptr_t b, intptr_t c) {
    const int r = CallHook(slot, &instance, a, b, c);
    std::lock_guard<std::mutex> g(logLock_);
    hookCalls_.push_back({slot, &instance, a, b, c, r});
    return r;
}

int FakeEfxMgr::CallHit(int slot, EfxInstance& instance, const Vector4& centre, float radius, Vector4* point) {
    EfxSphere s{centre, radius};
    Vector4 scratch;
    // The logged a, and b when point is null, address locals that are gone after the return.
    return Call(slot, instance, reinterpret_cast<intptr_t>(&s), reinterpret_cast<intptr_t>(point ? point : &scratch));
}

std::vector<FakeEfxMgr::Start> FakeEfxMgr::Starts() const {
    std::lock_guard<std::mutex> g(logLock_);
    return starts_;
}

std::vector<FakeEfxMgr::HookCall> FakeEfxMgr::HookCalls() const {
    std::lock_guard<std::mutex> g(logLock_);
    return hookCalls_;
}

std::vector<FakeEfxMgr::Stop> FakeEfxMgr::Stops() const {
    std::lock_guard<std::mutex> g(logLock_);
    return stops_;
}

// Refused starts count too, as they are logged with slot -1.
size_t FakeEfxMgr::StartCount(int id) const {
    std::lock_guard<std::mutex> g(logLock_);
    size_t n = 0;
    for (const Start& s : starts_) n += s.args.id == id;
    return n;
}
