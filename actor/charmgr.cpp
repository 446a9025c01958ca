// The character object: construction, reset, clear, release, destruction and
// the operations whose whole behaviour belongs to the object itself.
#include "actor/charmgr.h"

#include <algorithm>
#include <cstring>

#include "actor/player.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "libmisc/libcpu.h"
#include "model/lighttable.h"
#include "model/obj.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"

namespace {

// The library of object sets the characters bind to: the running game's.
void* GameObjSetLibrary() {
    // Without a running game the library pointer is null.
    CGame* game = CurrentGame();
    return game ? &game->objSets : nullptr;
}
void* GameScriptEngine() { return &ScrText(); }

void ResetLayer(LayerRecord& l) {
    l.clip = l.lastSetAnime = l.curAnime = l.prevAnime = l.reqAnime = l.countedAnime = -1;
    l.pendingAttrFlags = -1;
    l.inputWindow = 0;
    l.turnSpeedScale = 1.0f;
    l.speedMul = 1.0f;
    // GetSpdGain takes the smaller limit of both layers, so this large value means no limit from
    // this one.
    l.speedGainLimit = 99999.0f;
}

}  // namespace

// The virtual OnCleared that ClearValues calls reaches only the CCharMgr version here, since no
// derived part exists yet.
CCharMgr::CCharMgr()
    : CArrangeBase(), CCalc(), CharScratchBlock(), CharBodyBlock(), CharStatusBlock(), CharBehaviourBlock(),
      CharOrderBlock(), CharCombatBlock() {
    asCharMgr = this;
    // The groups were just value-initialised: set again they would only be
    // copied over themselves (a spawn from a template is mostly this). The
    // identity matrix and the object-set library are set by the clear.
    ClearValues(true);
}

// A byte copy leaves asCharMgr pointing at the object it was copied from, so it has to be set to
// this one.
void CCharMgr::RebindCopy() {
    asCharMgr = this;
    objSetLib = GameObjSetLibrary();
    scriptEngine = GameScriptEngine();
}

CCharMgr::~CCharMgr() {
    DetachFromWorld();
    // The time light must go before Release: the Clear at its end sets lightIndex to 255, and the
    // entry could no longer be found.
    if (lightIndex != 255) {
        ArrangeGameMain()->timeLights.Remove(lightIndex);
        lightIndex = 255;
    }
    // In the destructor Release and the Clear it ends with are this class's own.
    CCharMgr::Release();
    asCharMgr = nullptr;
}

// Pointer and count are reset together, so a second call does nothing and loops over the lights
// see none.
void CCharMgr::FreeLights() {
    if (lights) CoreFree(lights);
    lights = nullptr;
    lightCount = 0;
}

// With freeMemory false the script key is still released but ownScriptMem is left alone; Reset
// deals with that memory itself beforehand. The state, key and position are reset even when no
// script was held.
void CCharMgr::ReleaseOwnScript(bool freeMemory) {
    if (ownScriptKey >= 0) {
        if (freeMemory && ownScriptMem) ScrMemFree(ownScriptMem);
        if (freeMemory) ownScriptMem = nullptr;
        ReleaseScript(ownScriptKey, -1);
    }
    ownScript = ScrCmdState{};
    ownScriptKey = -1;
    ownScriptPos = -1;
}

// Callers that are not fresh zero the body block first, because the non-zero defaults set here
// would otherwise be wiped.
void CCharMgr::ResetCommonValues(bool fresh) {
    scaleXY = scaleZ = 1.0f;
    preDispWord = -1;
    // Forces the spin word open, so no other thread may be inside AddExternalDisplacement at this
    // moment.
    dispLock.store(0, std::memory_order_relaxed);
    if (!fresh) {
        static_cast<CCalc&>(*this) = CCalc{};
        static_cast<CharCombatBlock&>(*this) = CharCombatBlock{};
        static_cast<CharBehaviourBlock&>(*this) = CharBehaviourBlock{};
        // The zeroing has to precede ResetLayer below, which puts in the -1 and 1.0 values.
        for (LayerRecord& l : layers) l = LayerRecord{};
        std::fill(std::begin(rehit), std::end(rehit), RehitEntry{});
    }
    if (!fresh) ClearOrderBlock();
    clearedWord = 0;
    worldMatrix.Identity();
    tintBase = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    tint = tintBase;
    alpha = alphaTarget = 1.0f;
    damageTakenMul = 1.0f;
    lightIndex = 255;
    activeCount = 10;
    for (LayerRecord& l : layers) ResetLayer(l);
    collR = 0.5f;
    shadowSize = 0.65f;
    rSpdScale = 1.0f;
    objSetLib = GameObjSetLibrary();
    scriptEngine = GameScriptEngine();
    wordBeforeOrderLayer = 0;
    // The first three tints are added to the colour and the fourth multiplies it, hence the
    // different neutral modes.
    for (int i = 0; i < 3; ++i) tintState[i].SetNeutral(0);
    tintState[3].SetNeutral(1);
    if (!fresh) ForgetModelNodes();
    areaShockCount = 0;
    savedShadowSize = 0.0f;
}

// Only the pointers are dropped; hiddenBits and clipNames keep their old contents.
void CCharMgr::ForgetModelNodes() {
    std::fill(std::begin(hiddenNodes), std::end(hiddenNodes), nullptr);
    std::fill(std::begin(clipNodes), std::end(clipNodes), nullptr);
}

int CCharMgr::Init() { return Reset(); }

int CCharMgr::Reset() {
    CArrangeBase::Init();
    // Own script: the memory goes only with a running position, as the
    // thread owns it then; the pointer never outlives the block.
    if (ownScriptKey >= 0 && ownScriptPos >= 0 && ownScriptMem) {
        ScrMemFree(ownScriptMem);
        ownScriptMem = nullptr;
    }
    ReleaseOwnScript(false);
    // The lights pointer lies in the body block zeroed below, so the array has to be freed while
    // it is still known.
    FreeLights();

    // These fields share the body block with values that must be zeroed, so they are carried over
    // it in locals. Losing modelRoot or partList here would leak what they own. The status block
    // is not touched, which is how HP survives.
    CObj* keptRoot = modelRoot;
    CObj* keptLayers[2] = {layerNode[0], layerNode[1]};
    CObj* keptBounds = boundsNode;
    const int32_t keptSet = objSetId, keptScript = motionScriptId;
    CCharMgr* keptOwner = ownerChar;
    CSubAtari** keptParts = partList;
    const int16_t keptPartCount = partCount;
    // The named node pointers go with the scratch block even though the model itself stays.
    static_cast<CharScratchBlock&>(*this) = CharScratchBlock{};
    static_cast<CharBodyBlock&>(*this) = CharBodyBlock{};
    modelRoot = keptRoot;
    layerNode[0] = keptLayers[0], layerNode[1] = keptLayers[1];
    boundsNode = keptBounds;
    objSetId = keptSet, motionScriptId = keptScript;
    ownerChar = keptOwner;
    partList = keptParts;
    partCount = keptPartCount;

    ResetCommonValues();
    return 1;
}

int CCharMgr::Clear() { return ClearValues(false); }

// Drops the model and returns the object to its empty state. It does not free partList or lights,
// whose pointers vanish with the body block, so Release frees both before it gets here.
int CCharMgr::ClearValues(bool fresh) {
    if (modelRoot) {
        modelRoot->LowerTextureKeepLevel(1);
        modelRoot->Release(true);
        delete modelRoot;
        modelRoot = nullptr;
        // While the CCharMgr destructor runs, this cast yields null because the CPlayer part is
        // already gone, so the after-images are not touched then.
        if (kind == 1)
            if (auto* p = dynamic_cast<CPlayer*>(this))
                for (ModelInst& m : p->afterImages) m.Release();
    }
    // Fresh, the groups and the script state are as just constructed (the
    // constructor's identity matrix differs from the group's zeroes, but
    // ResetCommonValues sets the identity over either).
    if (!fresh) {
        static_cast<CharStatusBlock&>(*this) = CharStatusBlock{};
        static_cast<CharBodyBlock&>(*this) = CharBodyBlock{};
        ownScript = ScrCmdState{};
    }
    // Follows the zeroing of the status block, which would otherwise leave HP and its maximum at
    // 0.
    maxHp = hp = 1.0f;
    ownScriptPos = motionScriptId = ownScriptKey = typeCode = -1;
    ResetCommonValues(fresh);
    modelKey[0] = 0;
    ataList = nullptr;
    ataCount = 0;
    byteBeforeTypeCode = 255;
    // Called last, so an override finds the object already cleared and can set its own values over
    // the defaults.
    OnCleared(0);
    return 1;
}

// Frees what the character owns, then clears it. The order matters: Clear resets the set ids,
// script key, hit list and array pointers that these steps need.
int CCharMgr::Release() {
    // Frees the pointer array only; the parts it lists are not deleted here.
    if (partList) CoreFree(partList);
    partList = nullptr;
    partCount = 0;
    FreeLights();
    ClearHitList();
    if (CGame* game = ArrangeGame(); game && motionScriptId >= 0) game->ReleaseObjectSet(motionScriptId, objSetId);
    ReleaseOwnScript(true);
    return Clear();
}

Vector4* CCharMgr::GetPos() { return &worldMatrix.TranslationRow(); }

// Outside the passes, or on the thread holding this character, the live field can be read
// directly. Any other thread might meet it half-way through an update, so it gets the published
// copy.
float CCharMgr::SharedFacing() {
    if (ArrangePassDepth() == 0 || lockOwner.load(std::memory_order_relaxed) == ArrangeThreadId()) return facing;
    return sharedFacing.load(std::memory_order_acquire);
}

Vector4 CCharMgr::SharedGround() {
    if (ArrangePassDepth() == 0 || lockOwner.load(std::memory_order_relaxed) == ArrangeThreadId()) return groundPoint;
    Vector4 g = sharedGround.Read();
    // The published path returns w as 0 while the live path returns groundPoint unchanged, so
    // callers should not depend on w.
    g.w = 0.0f;
    return g;
}

CCharMgr::GuardTimers CCharMgr::SharedGuard() {
    const CPlayer* p = (kind & 1) ? dynamic_cast<const CPlayer*>(this) : nullptr;
    if (!p) return {};
    if (ArrangePassDepth() == 0 || lockOwner.load(std::memory_order_relaxed) == ArrangeThreadId())
        return {p->guardCount, p->justGuardTimer};
    // The casts to int8_t restore the sign: 0xFF03 unpacks to count 3 and just-guard -1.
    const int32_t w = sharedGuard.load(std::memory_order_acquire);
    return {static_cast<int8_t>(w & 0xFF), static_cast<int8_t>((w >> 8) & 0xFF)};
}

void CCharMgr::PublishGuard() {
    const CPlayer* p = (kind & 1) ? dynamic_cast<const CPlayer*>(this) : nullptr;
    if (!p) return;
    // Both timers travel in one word, so a reader cannot pair a new count with an old timer. The
    // casts to uint8_t stop a negative count from filling the upper bits: 3 and -1 pack to 0xFF03.
    const int32_t w = static_cast<uint8_t>(p->guardCount) | static_cast<uint8_t>(p->justGuardTimer) << 8;
    sharedGuard.store(w, std::memory_order_release);
}

Vector4 CCharMgr::SharedStepDelta() {
    if (ArrangePassDepth() == 0 || lockOwner.load(std::memory_order_relaxed) == ArrangeThreadId()) return stepDelta;
    Vector4 d = sharedStepDelta.Read();
    d.w = 0.0f;
    return d;
}

Vector4 CCharMgr::SharedVelocity() {
    if (ArrangePassDepth() == 0 || lockOwner.load(std::memory_order_relaxed) == ArrangeThreadId()) return velocityVec;
    Vector4 v = sharedVelocity.Read();
    v.w = 0.0f;
    return v;
}

float CCharMgr::SharedSpeed() {
    if (ArrangePassDepth() == 0 || lockOwner.load(std::memory_order_relaxed) == ArrangeThreadId()) return speed;
    return sharedSpeed.load(std::memory_order_acquire);
}

void CCharMgr::PublishMotion() {
    sharedVelocity.Publish(velocityVec);
    // The release store pairs with the acquire load in SharedSpeed. Velocity and speed are
    // published separately, so a reader may catch one before the other.
    sharedSpeed.store(speed, std::memory_order_release);
    if (IsLeader())
        if (GameMain* gm = ArrangeGameMain()) gm->sharedDashMeter.store(gm->dashMeter, std::memory_order_release);
}
// Goes through the virtual SetPos, so a derived class that overrides it also handles this form; w
// is ignored.
void CCharMgr::SetPosVec(const Vector4& v) { SetPos(v.x, v.y, v.z); }

CharStatusBlock* CCharMgr::GetStatusBlock() { return this; }

// The last argument tells SetParam which of the two values counts; the unused one is passed as 0.
int CCharMgr::SetParamInt(int type, int value) { return SetParam(type, 0.0f, value, 0); }
int CCharMgr::SetParamFloat(int type, float value) { return SetParam(type, value, 0, 1); }

// Each of these three setters replaces the old vector rather than adding to it.
void CCharMgr::SetMoveVec(float x, float y, float z) { walkVec = Vector4(x, y, z, 0.0f); }
void CCharMgr::SetPushVec(float x, float y, float z) { pushVec = Vector4(x, y, z, 0.0f); }
void CCharMgr::SetForceVec(float x, float y, float z) { forceVec = Vector4(x, y, z, 0.0f); }

// The layers are merged so that either one is enough: the larger value wins here, and the flag
// words below are ORed.
int CCharMgr::GetAttackFlag() { return std::max(layers[0].attackFlag, layers[1].attackFlag); }
int CCharMgr::IsTurnLocked() { return std::max(layers[0].turnLock, layers[1].turnLock); }
uint32_t CCharMgr::GetLayerFlags() { return layers[0].layerFlags | layers[1].layerFlags; }
uint32_t CCharMgr::GetLayerFlags2() { return layers[0].layerFlags2 | layers[1].layerFlags2; }
// Returns the masked bits, not 1: condFlags 0x800 gives 2048, so test the result for non-zero.
int CCharMgr::IsKnockbackImmune() { return static_cast<int>(condFlags & 0x801); }

float CCharMgr::GetRSpd() {
    // The second layer counts only while it has a node. With scales 0.5 and 0.5 and rSpdScale 1,
    // the result is 0.25, or 0.5 without that node.
    const float second = layerNode[1] ? layers[1].turnSpeedScale : 1.0f;
    return layers[0].turnSpeedScale * rSpdScale * second;
}
// The slower layer decides: 0.5 and 1.0 give 0.5. A layer left at its reset value of 1.0 therefore
// also caps the result at 1.0.
float CCharMgr::GetSpdMul() { return std::min(layers[0].speedMul, layers[1].speedMul); }
float CCharMgr::GetSpdGain() { return std::min(layers[0].speedGainLimit, layers[1].speedGainLimit); }

void CCharMgr::SetRSpdScale(float scale) {
    rSpdScale = scale;
    // rSpd caches the combined product, so it is refreshed after the new scale is stored.
    rSpd = GetRSpd();
}

int CCharMgr::GetMutekiTime() { return std::max(layers[0].invincibility, layers[1].invincibility); }

// From here on come the defaults for derived classes: a plain character answers 0 to the queries
// and does nothing in the hooks.
int CCharMgr::IsMonster() { return 0; }
int CCharMgr::OnCleared(int) { return 0; }
int CCharMgr::IsExtraMoveAnime() { return 0; }
void CCharMgr::NoOpHookA(int) {}
void CCharMgr::NoOpHookB(int) {}
// Unlike its neighbours this defaults to 1, so hits are accepted from any attacker unless an
// override refuses.
int CCharMgr::CanReceiveHit(CCharMgr*) { return 1; }
int CCharMgr::IsMarkerPending() { return 0; }
void CCharMgr::AddMapMarker() {}
void CCharMgr::SyncFromOwner() {}
int CCharMgr::IsTargetableObject() { return 0; }
int CCharMgr::IsSubAtari() { return 0; }
int CCharMgr::IsWarpPt() { return 0; }
int CCharMgr::IsTreasureBox() { return 0; }
int CCharMgr::IsDoor() { return 0; }
int CCharMgr::IsMemoryPt() { return 0; }
int CCharMgr::IsEventAttackTarget() { return 0; }
int CCharMgr::CustomAICond1() { return 0; }
int CCharMgr::CustomAICond2() { return 0; }
int CCharMgr::CustomAICond3() { return 0; }
int CCharMgr::CustomAICond4() { return 0; }
int CCharMgr::AIWaitHook1() { return 0; }
int CCharMgr::AIWaitHook2() { return 0; }
int CCharMgr::AIWaitHook3() { return 0; }
int CCharMgr::AIWaitHook4() { return 0; }
void CCharMgr::RegisterEvAtkPrompt() {}
int CCharMgr::GetAttackAttribute() { return 0; }

void CCharMgr::TickHitCooldowns() {
    const CGame* game = ArrangeGame();
    const uint32_t frame = game ? game->stepCounter : 0;
    // Several calls within one step count down once. The test is for inequality, so a wrapped
    // counter still works, and a gap of several steps lowers each cooldown by just 1. Without a
    // game the frame is 0, which matches the value after a reset, so nothing happens.
    if (frame == lastCooldownFrame) return;
    lastCooldownFrame = frame;
    for (RehitEntry& e : rehit)
        if (e.cooldown > 0) --e.cooldown;
}

void CCharMgr::AddExternalDisplacement(const Vector4& d) {
    // The three additions are read-modify-write, so without the lock two threads pushing at once
    // could lose one displacement.
    SpinGuard g(dispLock);
    externalPending.x += d.x, externalPending.y += d.y, externalPending.z += d.z;
}

int CCharMgr::GetAnimeOrder(int32_t punctSet, const OrderCursor& cursor, const uint8_t** newPos, char* fields,
                            int stride) {
    // Starts as null, so newPos receives null if the reader sets no position. A caller that does
    // not need the position may pass a null newPos.
    const char* next = nullptr;
    const int op = ReadAnimeOrderText(punctSet, &cursor, &next, fields, stride);
    if (newPos) *newPos = reinterpret_cast<const uint8_t*>(next);
    return op;
}
