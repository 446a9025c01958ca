#pragma once
// Placed objects: the base class of everything that stands on a field map
// and the arrange pool that both allocates them and lists the live ones.
// The field mode's worker passes, the draw passes and every query over all
// objects walk the pool's item array; deleting an object removes it from the
// pool, so the array never holds a dead pointer.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/mathlib.h"

class CGame;
class GameMain;
class TouchInput;
class CCharMgr;

// A pass byte that list jobs on other workers read: release stores,
// acquire loads, so a done byte also publishes what its object's pass wrote.
class PassByte {
public:
    PassByte(uint8_t v = 0) noexcept : v_(v) {}
    PassByte(const PassByte&) = delete;
    PassByte& operator=(const PassByte&) = delete;
    PassByte& operator=(uint8_t v) noexcept {
        store(v);
        return *this;
    }
    operator uint8_t() const noexcept { return load(); }
    uint8_t load() const noexcept { return v_.load(std::memory_order_acquire); }
    void store(uint8_t v) noexcept { v_.store(v, std::memory_order_release); }

private:
    std::atomic<uint8_t> v_;
};

// A point one thread publishes while others read it without waiting: a
// sequence word, odd while a write is in progress, around atomic coordinates.
// A reader retries while it saw a write; writers take turns through the word.
class SharedVector {
public:
    // A reader that loads a coordinate of a write in progress (acquire on
    // release) also sees that write's odd sequence word when it checks it.
    void Publish(const Vector4& v) noexcept {
        uint32_t s = seq_.load(std::memory_order_relaxed);
        while ((s & 1u) || !seq_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            s = seq_.load(std::memory_order_relaxed);
        x_.store(v.x, std::memory_order_release);
        y_.store(v.y, std::memory_order_release);
        z_.store(v.z, std::memory_order_release);
        seq_.store(s + 2, std::memory_order_release);
    }
    Vector4 Read() const noexcept {
        for (;;) {
            const uint32_t s = seq_.load(std::memory_order_acquire);
            const Vector4 v(x_.load(std::memory_order_acquire), y_.load(std::memory_order_acquire),
                            z_.load(std::memory_order_acquire), 1.0f);
            if (!(s & 1u) && seq_.load(std::memory_order_relaxed) == s) return v;
        }
    }

private:
    std::atomic<uint32_t> seq_{0};
    std::atomic<float> x_{0.0f}, y_{0.0f}, z_{0.0f};
};

class CArrangeBase {
public:
    static constexpr int kNameSize = 32;
    static constexpr int32_t kNoArrangeId = -99999;
    static constexpr int kTouchPoints = 8;
    static constexpr int32_t kTouchRegionBase = 2000;

    CArrangeBase();
    CArrangeBase(const CArrangeBase&) = delete;
    CArrangeBase& operator=(const CArrangeBase&) = delete;

    // Class-level allocation from the arrange pool: null (nothing constructed)
    // when the pool is full; delete and a throwing constructor give the
    // memory back to the pool.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p) noexcept;
    // Objects made elsewhere (on the stack, as members) are not pool items.
    static void* operator new(std::size_t, void* where) noexcept { return where; }

    // Virtual operations, in slot order.
    virtual ~CArrangeBase();  // DeletingDtor
    virtual int Init();
    virtual int Clear();
    virtual int PreCalc(int phase);
    virtual int Release();
    virtual int Update(int argument, int phase, int fieldObject);
    virtual int Draw(void* renderer, void* device, int pass);
    // The three matrices go to the primitive draw; alphaScale scales the shadow.
    virtual void DrawShadow(const Matrix4* world, const Matrix4* view, const Matrix4* projection, float alphaScale);
    virtual void ClearDrawFlags();
    virtual Vector4* GetPos();
    virtual void SetPos(float x, float y, float z);
    virtual void SetPosVec(const Vector4& v);

    // Runs the destructor; with bit 0 of flags also removes the object from
    // the arrange pool (which frees it). Only pool items may be freed.
    void DeletingDtor(int flags);

    // Projects the eight touch points to the 480 x 272 panel and sets the
    // object's touch region (id arrangeId + 2000) to their rectangle.
    void UpdateTouchRegion();

    // True for the characters: a non-zero low byte of kind.
    bool IsCharacterKind() const { return (kind & 0xFF) != 0; }
    // Whether Init and the destructor own a touch region of this object.
    bool OwnsTouchRegion() const { return arrangeId != kNoArrangeId && IsCharacterKind(); }

    // == Position seen from other workers ==
    // The position as another object's pass reads it: the live one outside
    // the passes and while this thread holds the object, else the one last
    // published (by the passes, SetPos), never half written.
    Vector4 SharedPosition();
    // Publishes the live position (and a character's facing, ground, animation
    // and step) for the readers on other workers.
    void PublishPosition();

    // == Spin lock ==
    // Frame passes (PreCalc, Update) hold the lock for their whole run and
    // record their thread as owner.
    void LockForPass();
    void UnlockPass();
    // Other code that changes the object: takes the lock unless the calling
    // thread is the owner (the pass itself); true when it took it.
    bool LockIfNotOwner();
    void UnlockNotOwner();

    Vector4 arrangePos;           // position of a plain object (characters keep theirs in the world matrix)
    char placeName[kNameSize];    // the name it was placed under (CGame::FindObjectByName)
    char name[kNameSize];         // second name, the type name (CGame::FindObjectByTypeName)
    int32_t kind = 0;             // kind bits; a non-zero low byte marks a character
    int32_t reserved88 = 0;
    char scriptLabel[kNameSize];  // "script:function"
    char talkLabel[kNameSize];
    char eventLabel[kNameSize];
    float timeStep = 1.0f;
    int32_t holdCount = 0;
    int32_t arrangeId = kNoArrangeId;
    Vector4 touchPoints[kTouchPoints];  // x below -99999: not used
    // Calc done, calc list (1..6), pre-calc list (1..6, 0xFF far away), pre-calc done.
    PassByte passFlags[4];
    std::atomic<int32_t> lockWord{0};   // 0 free, 1 taken
    std::atomic<int32_t> lockOwner{-1};  // thread of the pass holding lockWord, -1 none
    SharedVector sharedPos;              // the published position (SharedPosition)
    // This object as a character, set while the character's own constructor
    // and destructor bodies are in reach (what a dynamic cast finds), else
    // null: ToCharMgr is asked for every object several times a step.
    CCharMgr* asCharMgr = nullptr;
    // Set by the arrangement reader once the object is registered in the
    // field; CGame::FindObjectByName finds only registered objects.
    uint8_t registered = 0;
    // The arrangement line's value for the object (field 3 of character lines).
    int32_t arrangeValue = 0;
};

// RAII forms of the lock protocol.
class ArrangePassLock {
public:
    explicit ArrangePassLock(CArrangeBase& o) : o_(o) { o_.LockForPass(); }
    ~ArrangePassLock() { o_.UnlockPass(); }
    ArrangePassLock(const ArrangePassLock&) = delete;
    ArrangePassLock& operator=(const ArrangePassLock&) = delete;

private:
    CArrangeBase& o_;
};

class ArrangeChangeLock {
public:
    explicit ArrangeChangeLock(CArrangeBase& o) : o_(o), took_(o.LockIfNotOwner()) {}
    ~ArrangeChangeLock() {
        if (took_) o_.UnlockNotOwner();
    }
    ArrangeChangeLock(const ArrangeChangeLock&) = delete;
    ArrangeChangeLock& operator=(const ArrangeChangeLock&) = delete;

private:
    CArrangeBase& o_;
    bool took_;
};

// The calling thread's id for lockOwner: positive, never -1.
int32_t ArrangeThreadId();
// Pass locks the calling thread holds (LockForPass without UnlockPass yet).
int ArrangePassDepth();

// A change lock that never waits: held() is false while another thread
// holds the object (a worker stepping it); the caller tries again later.
class ArrangeTryChangeLock {
public:
    explicit ArrangeTryChangeLock(CArrangeBase& o) : o_(o) {
        int32_t expected = 0;
        if (o.lockOwner.load(std::memory_order_relaxed) == ArrangeThreadId())
            held_ = true;
        else
            held_ = took_ = o.lockWord.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                                std::memory_order_relaxed);
        // Owned while held, as LockIfNotOwner: a change nested in it (an
        // animation set) does not wait on itself.
        if (took_) o.lockOwner.store(ArrangeThreadId(), std::memory_order_relaxed);
    }
    ~ArrangeTryChangeLock() {
        if (took_) o_.UnlockNotOwner();
    }
    ArrangeTryChangeLock(const ArrangeTryChangeLock&) = delete;
    ArrangeTryChangeLock& operator=(const ArrangeTryChangeLock&) = delete;
    bool held() const { return held_; }

private:
    CArrangeBase& o_;
    bool held_ = false, took_ = false;
};

// A spin word without owner (dispLock): compare-exchange 0 -> 1, a short
// sleep between tries once a spin bound has passed; released by a store of 0.
void SpinLock(std::atomic<int32_t>& word);
void SpinUnlock(std::atomic<int32_t>& word);
// The reading side of a word that readers share (poseLock): each reader adds
// 2 while bit 0 (a SpinLock holder) is clear, so readers never wait for each
// other and a reader that loses its core holds back only the word's owner,
// not every other reader.
void SpinReadLock(std::atomic<int32_t>& word);
void SpinReadUnlock(std::atomic<int32_t>& word);
// Nanoseconds the calling thread has slept in the spin words' waits (their
// holder had no core), over its life.
uint64_t SpinWaitNs();

class SpinGuard {
public:
    explicit SpinGuard(std::atomic<int32_t>& w) : w_(w) { SpinLock(w_); }
    ~SpinGuard() { SpinUnlock(w_); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic<int32_t>& w_;
};

class SpinReadGuard {
public:
    explicit SpinReadGuard(std::atomic<int32_t>& w) : w_(w) { SpinReadLock(w_); }
    ~SpinReadGuard() { SpinReadUnlock(w_); }
    SpinReadGuard(const SpinReadGuard&) = delete;
    SpinReadGuard& operator=(const SpinReadGuard&) = delete;

private:
    std::atomic<int32_t>& w_;
};

// The game and field-mode objects of the subsystem: the current ones.
CGame* ArrangeGame();
GameMain* ArrangeGameMain();
// The touch input the regions go to: the running shell's, else the one set
// here (tools and tests; null restores the shell's).
TouchInput* ArrangeTouch();
void SetArrangeTouch(TouchInput* touch);

// The character behind a placed object: null unless the kind marks a
// character and the object really is one.
CCharMgr* ToCharMgr(CArrangeBase* o);

// The arrange pool: the game's "CArgBsMgr" pool (512 items).
namespace ArrangePool {
// size bytes for a new object, stored in the next item slot; null (after the
// alert "yabeeeeeeeeee") when the pool is full or not set up.
void* Alloc(std::size_t size);
// 1 when the object was in the pool: freed, later items moved down.
int Remove(const void* object);
int Count();
CArrangeBase* At(int i);
int IndexOf(const CArrangeBase* o);
}  // namespace ArrangePool

// Sweeps over the pool (main thread, between passes).
int DeleteAllArranges();
int DeleteNonPartyArranges();
int DetachActorsForMapChange();
// The first object with that arrangement id, re-initialised; null when none.
CArrangeBase* FindArrangeById(int32_t id);
// Every character forgets its references to the object.
void ForgetRefsToAll(CArrangeBase* object);

// The nine shape-pair contact tests of body volumes, indexed by self shape
// x 3 + other shape (0 box, 1 sphere, 2 cylinder). Each takes (mode, self
// node, other node, a out, b out, self scale, other scale, self place, other
// place) and answers 1 for contact; with mode 0 it also writes the separation
// vectors a (self moves) and b = -a. The places stand for the nodes'
// translations (moved by a probe or a predicted step), so that a test never
// moves a node another worker may read.
struct CObj;
using CharContactHandler = int (*)(int mode, CObj* self, CObj* other, Vector4* a, Vector4* b, float selfScale,
                                   float otherScale, const Vector4& selfAt, const Vector4& otherAt);
constexpr int kCharContactHandlers = 9;
CharContactHandler* ShapeContactTable();
// Fills the table with the shape-pair tests (done once by the game's set-up).
void FillShapeContactTable();
