#include "actor/arrangebase.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "actor/charmgr.h"
#include "app/global.h"
#include "app/pools.h"
#include "app/touchinput.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "libmisc/libcpu.h"
#include "platform/clock.h"

namespace {

std::atomic<TouchInput*> g_touchOverride{nullptr};

// The panel the regions live on: half the 960 x 544 logical screen.
constexpr float kTouchWidth = 480.0f;
constexpr float kTouchHeight = 272.0f;
constexpr float kTouchMinSize = 40.0f;

void ParkTouchPoints(Vector4* points) {
    for (int i = 0; i < CArrangeBase::kTouchPoints; ++i) points[i] = Vector4(-100000.0f, 0.0f, 0.0f, 0.0f);
}

void RemoveTouchRegion(const CArrangeBase& o) {
    if (!o.OwnsTouchRegion()) return;
    if (TouchInput* t = ArrangeTouch()) t->RemoveRegion(o.arrangeId + CArrangeBase::kTouchRegionBase);
}

}  // namespace

// ---------------------------------------------------------------------------
// Subsystem state

// The current objects are read at each use: a copy taken by Init would
// outlive the field object it points to.
CGame* ArrangeGame() { return CurrentGame(); }
GameMain* ArrangeGameMain() { return &CurrentGameMain(); }

TouchInput* ArrangeTouch() {
    if (TouchInput* t = g_touchOverride.load(std::memory_order_acquire)) return t;
    CGame* game = ArrangeGame();
    return game && game->global ? &game->global->touch : nullptr;
}
void SetArrangeTouch(TouchInput* touch) { g_touchOverride.store(touch, std::memory_order_release); }

CCharMgr* ToCharMgr(CArrangeBase* o) { return o && o->IsCharacterKind() ? o->asCharMgr : nullptr; }

int32_t ArrangeThreadId() {
    // The platform hands out ids from 1 upwards.
    return plat::CurrentThreadId();
}

namespace {
inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

thread_local uint64_t t_spinWaitNs = 0;

// The owner lost its core: sleep rather than yield (a thread that yields on
// a loaded machine may not run again for 100 ms).
void SpinSleep() {
    const auto start = std::chrono::steady_clock::now();
    plat::SleepUs(50);
    t_spinWaitNs += static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

uint64_t SpinWaitNs() { return t_spinWaitNs; }

void SpinLock(std::atomic<int32_t>& word) {
    // Owners hold a word for short spans (a pose, a list push): watch it with
    // plain reads for a while before giving the processor away.
    for (int tries = 0;; ++tries) {
        int32_t expected = 0;
        if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
        if (tries < 64) {
            for (int i = 0; i < 64 && word.load(std::memory_order_relaxed) != 0; ++i) CpuPause();
        } else {
            SpinSleep();
        }
    }
}

void SpinReadLock(std::atomic<int32_t>& word) {
    for (int tries = 0;;) {
        int32_t v = word.load(std::memory_order_relaxed);
        if (!(v & 1)) {
            // A failure here is another reader coming or going: no wait.
            if (word.compare_exchange_weak(v, v + 2, std::memory_order_acquire, std::memory_order_relaxed)) return;
            continue;
        }
        if (tries++ < 64) {
            for (int i = 0; i < 64 && (word.load(std::memory_order_relaxed) & 1); ++i) CpuPause();
        } else {
            SpinSleep();
        }
    }
}

void SpinReadUnlock(std::atomic<int32_t>& word) { word.fetch_sub(2, std::memory_order_release); }

// A release store, not an exchange: no fence that waits for the stores made
// while the word was held.
void SpinUnlock(std::atomic<int32_t>& word) { word.store(0, std::memory_order_release); }

// ---------------------------------------------------------------------------
// CArrangeBase

void* CArrangeBase::operator new(std::size_t size) noexcept { return ArrangePool::Alloc(size); }
void CArrangeBase::operator delete(void* p) noexcept { ArrangePool::Remove(p); }

CArrangeBase::CArrangeBase() {
    placeName[0] = name[0] = scriptLabel[0] = talkLabel[0] = eventLabel[0] = 0;
    kind = 0;
    arrangeId = kNoArrangeId;
    CArrangeBase::Init();
}

CArrangeBase::~CArrangeBase() { RemoveTouchRegion(*this); }

int CArrangeBase::Init() {
    arrangePos = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    timeStep = 1.0f;
    holdCount = 0;
    reserved88 = 0;
    for (PassByte& b : passFlags) b = 0;
    ParkTouchPoints(touchPoints);
    lockWord.store(0, std::memory_order_release);
    lockOwner.store(-1, std::memory_order_release);
    RemoveTouchRegion(*this);
    return 1;
}

int CArrangeBase::Clear() { return 1; }
int CArrangeBase::PreCalc(int) { return 1; }
int CArrangeBase::Release() { return 1; }
int CArrangeBase::Update(int, int, int) { return 1; }
int CArrangeBase::Draw(void*, void*, int) { return 1; }
void CArrangeBase::DrawShadow(const Matrix4*, const Matrix4*, const Matrix4*, float) {}
void CArrangeBase::ClearDrawFlags() {
    for (PassByte& b : passFlags) b = 0;
}
Vector4* CArrangeBase::GetPos() { return &arrangePos; }
void CArrangeBase::SetPos(float, float, float) {}
void CArrangeBase::SetPosVec(const Vector4&) {}

void CArrangeBase::DeletingDtor(int flags) {
    if (flags & 1)
        delete this;
    else
        this->~CArrangeBase();
}

namespace {
thread_local int t_passDepth = 0;
}

int ArrangePassDepth() { return t_passDepth; }

void CArrangeBase::LockForPass() {
    SpinLock(lockWord);
    lockOwner.store(ArrangeThreadId(), std::memory_order_relaxed);
    ++t_passDepth;
}

void CArrangeBase::UnlockPass() {
    // The owner goes first: another thread never sees itself as owner of a free lock.
    --t_passDepth;
    lockOwner.store(-1, std::memory_order_relaxed);
    SpinUnlock(lockWord);
}

Vector4 CArrangeBase::SharedPosition() {
    if (ArrangePassDepth() == 0 || lockOwner.load(std::memory_order_relaxed) == ArrangeThreadId()) return *GetPos();
    return sharedPos.Read();
}

void CArrangeBase::PublishPosition() {
    sharedPos.Publish(*GetPos());
    if (CCharMgr* c = ToCharMgr(this)) {
        c->sharedFacing.store(c->facing, std::memory_order_release);
        c->sharedGround.Publish(c->groundPoint);
        c->sharedAnime.store(c->GetAnime(-1), std::memory_order_release);
        c->sharedStepDelta.Publish(c->stepDelta);
        c->PublishGuard();
    }
}

bool CArrangeBase::LockIfNotOwner() {
    if (lockOwner.load(std::memory_order_relaxed) == ArrangeThreadId()) return false;
    SpinLock(lockWord);
    // Owned while held: a change nested in it (a script command's animation set) does not wait on itself.
    lockOwner.store(ArrangeThreadId(), std::memory_order_relaxed);
    return true;
}

void CArrangeBase::UnlockNotOwner() {
    lockOwner.store(-1, std::memory_order_relaxed);
    SpinUnlock(lockWord);
}

void CArrangeBase::UpdateTouchRegion() {
    if (arrangeId == kNoArrangeId) return;
    GameMain* gm = ArrangeGameMain();
    if (GameFlagRead(406) != 0) return;
    if (CGame* game = ArrangeGame(); game && (game->fieldFlags & 0x401) != 0) return;
    for (int32_t s : gm->touchSuspend)
        if (s != 0) return;
    TouchInput* touch = ArrangeTouch();
    if (!touch) return;

    const GameCamera& cam = *gm->camera;
    Matrix4 viewProj;
    MatrixMultiply(viewProj, cam.view, cam.proj);

    float x0 = 99999.0f, y0 = 99999.0f, x1 = -99999.0f, y1 = -99999.0f;
    int counted = 0;
    for (const Vector4& p : touchPoints) {
        if (p.x < -99999.0f) continue;
        Vector4 c;
        TransformCoord(c, p, viewProj);
        if (c.w < 1.0f) continue;
        const float z = c.z / c.w;
        if (z < -0.35f || z > 1.0f) continue;
        const float sx = (c.x / c.w * 0.5f + 0.5f) * kTouchWidth;
        const float sy = (0.5f - c.y / c.w * 0.5f) * kTouchHeight;
        x0 = std::min(x0, sx), x1 = std::max(x1, sx);
        y0 = std::min(y0, sy), y1 = std::max(y1, sy);
        ++counted;
    }
    const int id = arrangeId + kTouchRegionBase;
    if (counted < 2) {
        touch->SetRegionArea(id, -100.0f, -100.0f, -100.0f, -100.0f);
        touch->SetRegionFlag(id, 0, 0);
        return;
    }
    if (x1 - x0 < kTouchMinSize) {
        const float c = (x0 + x1) * 0.5f;
        x0 = c - kTouchMinSize / 2, x1 = c + kTouchMinSize / 2;
    }
    if (y1 - y0 < kTouchMinSize) {
        const float c = (y0 + y1) * 0.5f;
        y0 = c - kTouchMinSize / 2, y1 = c + kTouchMinSize / 2;
    }
    touch->SetRegionArea(id, x0, y0, x1, y1);
    touch->SetRegionFlag(id, 1, 0);
}

// ---------------------------------------------------------------------------
// The pool

void* ArrangePool::Alloc(std::size_t size) {
    if (size > kCoreMallocMax) return nullptr;
    // A pool that is not set up has no room either: the same alert.
    return g_argBsMgr.Add(static_cast<uint32_t>(size));
}

int ArrangePool::Remove(const void* object) {
    if (!object) return 0;
    return g_argBsMgr.Remove(static_cast<const CArrangeBase*>(object));
}

int ArrangePool::Count() { return g_argBsMgr.count; }

CArrangeBase* ArrangePool::At(int i) {
    return i >= 0 && i < g_argBsMgr.count ? g_argBsMgr.items[i] : nullptr;
}

int ArrangePool::IndexOf(const CArrangeBase* o) {
    for (int i = 0; i < g_argBsMgr.count; ++i)
        if (g_argBsMgr.items[i] == o) return i;
    return -1;
}
