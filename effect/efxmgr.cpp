// The effect manager's least body: no container is read, so a start keeps
// the instance's attack block and its definition's spheres for the
// definition's steps, and the update offers those spheres to the hit hooks.
#include "effect/efxmgr.h"

CEfxMgr::CEfxMgr() : slots_(kMaxInstances), used_(kMaxInstances, 0) {
    defaultDefinition_.attackRadius = 1.0f;
    defaultDefinition_.lifeSteps = 8;
    // One hit per target for the instance's whole life.
    defaultDefinition_.hitInterval = 60;
}

CEfxMgr::~CEfxMgr() = default;

void CEfxMgr::ClearHooks() {
    for (EfxHook& h : hooks) h = nullptr;
}

int CEfxMgr::Init(C3DKV2* k, int) {
    kernel = k;
    containers = 0;
    initialised = true;
    return 1;
}

// No container reader yet: nothing is loaded.
int CEfxMgr::LoadEfxFile(const char*) { return 0; }
int CEfxMgr::LoadEffectModels(int, int) { return 0; }

void CEfxMgr::DefineEffect(const EfxDefinition& def) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    definitions_[def.id] = def;
}

const EfxDefinition& CEfxMgr::Definition(int id) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const auto it = definitions_.find(id);
    return it != definitions_.end() ? it->second : defaultDefinition_;
}

bool CEfxMgr::HasDefinition(int id) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return definitions_.count(id) != 0;
}

EfxInstance* CEfxMgr::StartInstance(const EfxStart& s) {
    const EfxDefinition& def = Definition(s.id);
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (int i = 0; i < kMaxInstances; ++i) {
        if (used_[static_cast<size_t>(i)]) continue;
        EfxInstance& n = slots_[static_cast<size_t>(i)];
        n = EfxInstance{};
        n.id = nextId_++;
        if (nextId_ <= 0) nextId_ = 1;
        n.slot = i;
        n.def = &def;
        n.owner = s.owner;
        n.attach = s.source;
        n.startArgument = s.startArgument;
        n.parentLink = s.parent;
        n.speedLink = s.speedLink;
        n.speedFactor = s.speedFactor;
        n.option = s.option;
        if (s.vector) n.vector = *s.vector;
        if (s.matrix) n.startMatrix = *s.matrix;
        else n.startMatrix.Identity();
        if (s.block) n.block = *s.block;
        n.element.position = n.startMatrix.TranslationRow();
        n.element.position.w = 1.0f;
        if (s.source) {
            const Vector4 at = s.source->TranslationRow();
            n.element.position = Vector4(at.x + n.vector.x, at.y + n.vector.y, at.z + n.vector.z, 1.0f);
        }
        n.element.previous = n.element.position;
        n.element.orientation = n.startMatrix;
        n.element.base = n.startMatrix;
        n.element.time = 0.0f;
        n.element.previousTime = -1.0f;
        n.element.attackRadius = def.attackRadius * s.speedFactor;
        n.element.mapRadius = def.mapRadius * s.speedFactor;
        n.extentA = n.extentB = def.attackRadius * s.speedFactor;
        n.stepsLeft = def.lifeSteps;
        used_[static_cast<size_t>(i)] = 1;
        return &n;
    }
    return nullptr;
}

int CEfxMgr::DetachOwner(void* owner) {
    if (!owner) return 0;
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (int i = 0; i < kMaxInstances; ++i) {
        if (!used_[static_cast<size_t>(i)]) continue;
        EfxInstance& n = slots_[static_cast<size_t>(i)];
        CallHook(kEfxHookOwnerRemoved, &n, reinterpret_cast<intptr_t>(owner));
        // Without the field's hook the manager still lets go of the object
        // (and of the node matrix of its model that the instance follows).
        if (n.owner == owner || n.block.attacker == owner) n.attach = nullptr;
        if (n.owner == owner) n.owner = nullptr;
        if (n.parentObject == owner) n.parentObject = nullptr;
        if (n.block.attacker == owner) n.block.attacker = nullptr;
        if (n.block.homingTarget == owner) n.block.homingTarget = nullptr;
    }
    return 0;
}

int CEfxMgr::StopByOwner(void* owner, int, int) {
    if (!owner) return 0;
    std::lock_guard<std::recursive_mutex> g(lock_);
    int n = 0;
    for (int i = 0; i < kMaxInstances; ++i)
        if (used_[static_cast<size_t>(i)] && slots_[static_cast<size_t>(i)].owner == owner) {
            used_[static_cast<size_t>(i)] = 0;
            ++n;
        }
    return n;
}

int CEfxMgr::StopById(int id, int, int) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    int n = 0;
    for (int i = 0; i < kMaxInstances; ++i)
        if (used_[static_cast<size_t>(i)] && slots_[static_cast<size_t>(i)].def &&
            slots_[static_cast<size_t>(i)].def->id == id) {
            used_[static_cast<size_t>(i)] = 0;
            ++n;
        }
    return n;
}

void* CEfxMgr::StartAt(int id, const Vector4& position, void* owner) {
    Matrix4 m;
    m.Identity();
    m.SetTranslation(position);
    EfxStart s;
    s.id = id;
    s.matrix = &m;
    s.owner = static_cast<CCharMgr*>(owner);
    return StartInstance(s);
}

void* CEfxMgr::FindRunningInstance(int serial) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (int i = 0; i < kMaxInstances; ++i)
        if (used_[static_cast<size_t>(i)] && slots_[static_cast<size_t>(i)].id == serial)
            return &slots_[static_cast<size_t>(i)];
    return nullptr;
}

// Nothing is shown: no instance has an area.
void* CEfxMgr::NextAreaInstance(int*) { return nullptr; }
int CEfxMgr::UnkeepTextures(int) { return 0; }

void CEfxMgr::UpdateAll(void*) {
    // The hooks run without the lock (they start effects and take the hit
    // list's lock); starts from workers only take free slots, and only this
    // update and the clears free one.
    int live[kMaxInstances];
    int count = 0;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (int i = 0; i < kMaxInstances; ++i)
            if (used_[static_cast<size_t>(i)]) live[count++] = i;
    }
    for (int k = 0; k < count; ++k) {
        EfxInstance& n = slots_[static_cast<size_t>(live[k])];
        EfxElement& e = n.element;
        e.previousTime = e.time;
        e.previous = e.position;
        if (n.attach) {
            const Vector4 at = n.attach->TranslationRow();
            e.position = Vector4(at.x + n.vector.x, at.y + n.vector.y, at.z + n.vector.z, 1.0f);
        }
        Vector4 point;
        if (e.attackRadius > 0.0f) {
            EfxSphere s{e.position, e.attackRadius};
            CallHook(kEfxHookAttackHit, &n, reinterpret_cast<intptr_t>(&s), reinterpret_cast<intptr_t>(&point));
        }
        if (e.mapRadius > 0.0f) {
            EfxSphere s{e.position, e.mapRadius};
            CallHook(kEfxHookMapHit, &n, reinterpret_cast<intptr_t>(&s), reinterpret_cast<intptr_t>(&point));
        }
        e.time += n.speedLink ? *n.speedLink : 1.0f;
    }
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (int k = 0; k < count; ++k) {
        EfxInstance& n = slots_[static_cast<size_t>(live[k])];
        if (!used_[static_cast<size_t>(live[k])]) continue;
        if (--n.stepsLeft <= 0) used_[static_cast<size_t>(live[k])] = 0;
    }
}

void CEfxMgr::Draw(int, const Matrix4*, const Matrix4*, int) {}

int CEfxMgr::ClearInstances() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (uint8_t& u : used_) u = 0;
    return 0;
}

// Definitions have no hit children yet.
int CEfxMgr::SpawnHitChildren(EfxInstance*, const Vector4&) { return 0; }
int CEfxMgr::UnloadGroup(const char*) { return 0; }
int CEfxMgr::KeepTextures(int) { return 0; }

int CEfxMgr::LiveCount() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    int n = 0;
    for (uint8_t u : used_) n += u;
    return n;
}

EfxInstance* CEfxMgr::InstanceAt(int slot) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (slot < 0 || slot >= kMaxInstances || !used_[static_cast<size_t>(slot)]) return nullptr;
    return &slots_[static_cast<size_t>(slot)];
}

int CEfxMgr::Release() {
    ClearHooks();
    ClearInstances();
    kernel = nullptr;
    containers = 0;
    initialised = false;
    return 1;
}
