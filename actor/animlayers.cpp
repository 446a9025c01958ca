// The two animation layers of a character: requesting and setting
// animations, the layer flag words and the queries expressions and orders
// ask about the layers, the input and the movement.
#include <cmath>
#include <cstring>

#include "actor/charmgr.h"
#include "actor/motion/motionscr.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/padstate.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scroperator.h"

namespace {

constexpr uint32_t kAnimeChanged = 0x800;
// Bits 0, 11 and 31 of layerFlags survive an animation set; of layerFlags2, bits 4 to 10 do.
constexpr uint32_t kFlagsKeptOnSet = ~0x7FFFF7FEu;
constexpr uint32_t kFlags2KeptOnSet = ~0xFFFFF80Fu;

// The record a read of layer n means: -1 the active layer, 1 while layer 1
// is inactive layer 0.
int ReadLayer(const CCharMgr& c, int layer) {
    // Every value but 0 takes the same path, so the result is a valid index into layers whatever
    // number the caller passes.
    if (layer == 0) return 0;
    return c.layerNode[1] ? 1 : 0;
}

// One static object, so the pointer handed out when an animation is not found stays valid and
// callers need no null test.
const SAnimeSet& EmptyAnime() {
    static const SAnimeSet empty{};
    return empty;
}

// Puts one layer's record back to the start of animation id. The frame position is not touched
// here. Without replace, curAnime and prevAnime stay as they were and only lastSetAnime names the
// new animation.
void InstallAnime(CCharMgr& c, CPlayer* player, int n, int id, const SAnimeSet& a, int replace) {
    LayerRecord& l = c.layers[n];
    l.orderStream = a.orders;
    l.orderPtr = a.orders;
    l.orderStreamSize = a.orders ? a.ordersSize : 0;
    l.orderTime = 0.0f;
    l.processValue = l.catchUpProcess = l.synchroAnime = -1;
    l.catchUpPos = nullptr;
    l.hold = 0;
    l.turnLock = 0;
    if (replace) {
        l.prevAnime = l.curAnime;
        l.curAnime = id;
    }
    l.lastSetAnime = id;
    l.reqAnime = -1;
    l.blockDepth = 0;
    l.attackFlag = 0;
    if (l.pushEndsWithAnime) l.pushDuration = 0;
    l.layerFlags = (l.layerFlags & kFlagsKeptOnSet) | kAnimeChanged;
    l.layerFlags2 &= kFlags2KeptOnSet;
    l.priority = a.priority;
    l.turnSpeedScale = 1.0f;
    l.speedMul = 1.0f;
    l.speedGainLimit = 99999.0f;
    l.hitStopTime = 2;
    l.hitSlowTime = 0;
    l.hitFloatPow = 1.0f;
    l.inputWindow = 0;
    // -1 means nothing is pending. The word belongs to the whole character, so when both layers
    // are set in one call and both have a value waiting, layer 1's is the one that stays.
    if (l.pendingAttrFlags != -1) {
        c.condFlags = static_cast<uint32_t>(l.pendingAttrFlags);
        l.pendingAttrFlags = -1;
    }
    for (int k = 0; k < 4; ++k) {
        l.eventChangeKinds[k] = 0;
        l.eventChangeOptions[k] = 0;
        // -1 marks an empty slot, since 0 is a valid animation id.
        l.eventChangeAnimes[k] = -1;
    }
    if (player) player->stunMul[n] = 1.0f;
    l.ordersHeld = 0;
}

}  // namespace

bool CCharMgr::IsLeader() const {
    const CGame* game = ArrangeGame();
    return game && game->leader == this;
}

int CCharMgr::RequestAnime(int id, int layer, int check) {
    if (layer < -1 || layer > 1) return 0;
    const ObjSetLibrary* lib = ObjSets();
    const SAnimeSet* a = lib ? lib->GetAnime(objSetId, id) : nullptr;
    if (!a) return 0;
    // The check refuses an animation that already runs or that ranks below the running one; equal
    // priority passes. For layer -1 one refusing layer stops both. A refused id stays in reqAnime,
    // while a successful set puts that back to -1.
    if (check) {
        if (layer == -1) {
            layers[0].reqAnime = layers[1].reqAnime = id;
            for (const LayerRecord& l : layers)
                if (l.countedAnime == id || l.priority > a->priority) return 0;
        } else {
            LayerRecord& l = layers[layer];
            if (l.countedAnime == id || l.priority > a->priority) {
                l.reqAnime = id;
                return 0;
            }
        }
    }
    if (layer >= 0) {
        LayerRecord& l = layers[layer];
        l.reqAnime = id;
        // Tested even without check: a held layer, or one already counting this animation, only
        // remembers the request.
        if (l.hold || l.countedAnime == id) return 0;
        return SetAnime(id, layer, check);
    }
    int result = 0;
    for (int n = 0; n < 2; ++n) {
        LayerRecord& l = layers[n];
        l.reqAnime = id;
        // While layer 1 is inactive, setting layer 0 copies its record over layer 1. The second
        // turn then finds countedAnime equal to id and skips, so a player's combo count moves
        // once, unless SetAnime exchanged the id for the stagger animation.
        if (!l.hold && l.countedAnime != id) result = SetAnime(id, n, 1);
    }
    return result;
}

int CCharMgr::RequestAnimeByName(const char* name, int layer, int check) {
    const ObjSetLibrary* lib = ObjSets();
    return RequestAnime(lib ? lib->FindAnime(objSetId, name) : -1, layer, check);
}

// Answers 1 when set, 0 for a bad layer or unknown animation, and -1 when IsSubAtari holds. Layer
// -1 sets both records.
int CCharMgr::SetAnime(int id, int layer, int replace) {
    if (IsSubAtari()) return -1;
    if (layer < -1 || layer > 1) return 0;
    // The passes hold the lock for the character they step; anyone else
    // (scripts, hit resolution, another character's orders) takes it.
    ArrangeChangeLock guard(*this);
    CPlayer* player = (kind & 1) ? dynamic_cast<CPlayer*>(this) : nullptr;
    if (player) {
        // While bound time runs and effectHold is clear, the stagger animation replaces whatever
        // was asked for.
        if (boundTime2() > 0.0f && !effectHold) id = player->aniParty[CPlayer::kAniStagger];
        int8_t& count = player->comboCount;
        int8_t& step = player->comboStep;
        // attackFlag still has its value from before this change; it is refreshed only at the end.
        // With it set, count 3 and step 0 become step 1 and count 4. With it clear and step 0 the
        // count falls to 0, and a step above 1 restarts it at 1.
        if (attackFlag && count >= 1 && count <= 15 && step < 1) step = 1;
        count = static_cast<int8_t>(step == 1 ? count + 1 : step > 1 ? 1 : 0);
        player->animScriptByte = 0;
    }
    const ObjSetLibrary* lib = ObjSets();
    const SAnimeSet* a = lib ? lib->GetAnime(objSetId, id) : nullptr;
    if (!a) return 0;
    const int first = layer < 0 ? 0 : layer, last = layer < 0 ? 1 : layer;
    // Layer 0's animation puts back the nodes NodeHide changed.
    if (first == 0) RestoreHiddenNodes();
    // Setting the same animation again keeps its step count. This runs before the copy to layer 1
    // below, so the copy carries the new values too.
    if (replace)
        for (int n = first; n <= last; ++n) {
            LayerRecord& l = layers[n];
            if (l.countedAnime != id) {
                l.stepsInAnime = 0;
                l.countedAnime = id;
            }
        }
    for (int n = first; n <= last; ++n) InstallAnime(*this, player, n, id, *a, replace);
    // An inactive layer 1 mirrors layer 0, so code that reads layers[1] directly finds the same
    // animation. The copy must follow InstallAnime, and it needs LayerRecord to stay plain data.
    if (first == 0 && !layerNode[1]) std::memcpy(&layers[1], &layers[0], sizeof(LayerRecord));
    // The character-wide copies are taken last, once both layer records are final.
    turnLocked = static_cast<uint8_t>(IsTurnLocked());
    attackFlag = static_cast<uint8_t>(GetAttackFlag());
    stateFlags = GetLayerFlags();
    rSpd = GetRSpd();
    animeWork = 0;
    return 1;
}

int CCharMgr::SetAnimeByName(const char* name, int layer, int replace) {
    const ObjSetLibrary* lib = ObjSets();
    return SetAnime(lib ? lib->FindAnime(objSetId, name) : -1, layer, replace);
}

int CCharMgr::GetAnime(int layer) { return layers[ReadLayer(*this, layer)].curAnime; }
// Differs from GetAnime after a set without replace.
int CCharMgr::GetLastSetAnime(int layer) { return layers[ReadLayer(*this, layer)].lastSetAnime; }

const SAnimeSet* CCharMgr::GetAnimeData(int layer) {
    const ObjSetLibrary* lib = ObjSets();
    const SAnimeSet* a = lib ? lib->GetAnime(objSetId, GetAnime(layer)) : nullptr;
    return a ? a : &EmptyAnime();
}

// Another worker's reader gets the animation as published with the position:
// the owner sets its layers on its own worker.
static bool ReadsLive(CCharMgr& c) {
    // Outside a pass the live layers are read. The relaxed load is enough, because a thread can
    // find its own id here only if it stored it itself.
    return ArrangePassDepth() == 0 || c.lockOwner.load(std::memory_order_relaxed) == ArrangeThreadId();
}

int CCharMgr::SharedAnime() { return ReadsLive(*this) ? GetAnime(-1) : sharedAnime.load(std::memory_order_acquire); }

const SAnimeSet* CCharMgr::SharedAnimeData() {
    if (ReadsLive(*this)) return GetAnimeData(-1);
    const ObjSetLibrary* lib = ObjSets();
    const SAnimeSet* a = lib ? lib->GetAnime(objSetId, sharedAnime.load(std::memory_order_acquire)) : nullptr;
    return a ? a : &EmptyAnime();
}

int CCharMgr::IsAnimeName(int layer, const char* name) {
    if (!name) return 0;
    const ObjSetLibrary* lib = ObjSets();
    auto named = [&](int n) {
        const SAnimeSet* a = lib ? lib->GetAnime(objSetId, layers[n].curAnime) : nullptr;
        return a && std::strncmp(a->name, name, sizeof a->name) == 0;
    };
    if (layer >= 0) return named(ReadLayer(*this, layer)) ? 1 : 0;
    const bool first = named(0), active = named(ReadLayer(*this, -1));
    // Layer -1 asks that both layers play the name, anything lower that either does. With "a" on
    // layer 0 and "b" on an active layer 1, asking for "a" gives 0 for -1 and 1 for -2.
    return (layer == -1 ? first && active : first || active) ? 1 : 0;
}

int CCharMgr::HasAnime(const char* name) {
    const ObjSetLibrary* lib = ObjSets();
    return lib && lib->FindAnime(objSetId, name) >= 0 ? 1 : 0;
}

float CCharMgr::GetHitFloatPow() {
    const float a = layers[0].hitFloatPow, b = layers[1].hitFloatPow;
    // 1.0 counts as not set, so a layer with another value wins even when it is smaller: 1.0 and
    // 0.5 give 0.5. When both are set the larger wins.
    return a == 1.0f || (b != 1.0f && b > a) ? b : a;
}

namespace {

// Layer -1: setting touches the active layers and returns the OR of their
// old words; clearing touches both and returns 0.
uint32_t ChangeFlags(CCharMgr& c, uint32_t LayerRecord::*word, int layer, uint32_t bits, bool set) {
    auto active = [&](int n) { return n == 0 || c.layerNode[1] != nullptr; };
    if (layer == -1) {
        uint32_t old = 0;
        for (int n = 0; n < 2; ++n) {
            if (set && !active(n)) continue;
            uint32_t& w = c.layers[n].*word;
            old |= w;
            w = set ? w | bits : w & ~bits;
        }
        return set ? old : 0;
    }
    // A single inactive layer refuses a set but still accepts a clear. Here a clear returns the
    // old word as well, unlike layer -1.
    if (layer < 0 || layer > 1 || (set && !active(layer))) return 0;
    uint32_t& w = c.layers[layer].*word;
    const uint32_t old = w;
    w = set ? w | bits : w & ~bits;
    return old;
}

}  // namespace

uint32_t CCharMgr::SetLayerFlags(int layer, uint32_t bits) {
    const uint32_t old = ChangeFlags(*this, &LayerRecord::layerFlags, layer, bits, true);
    // stateFlags caches the combined layer flags, so it is refreshed after every change made here.
    stateFlags = GetLayerFlags();
    return old;
}
uint32_t CCharMgr::ClearLayerFlags(int layer, uint32_t bits) {
    const uint32_t old = ChangeFlags(*this, &LayerRecord::layerFlags, layer, bits, false);
    stateFlags = GetLayerFlags();
    return old;
}
uint32_t CCharMgr::SetLayerFlags2(int layer, uint32_t bits) {
    const uint32_t old = ChangeFlags(*this, &LayerRecord::layerFlags2, layer, bits, true);
    stateFlags2 = GetLayerFlags2();
    return old;
}
uint32_t CCharMgr::ClearLayerFlags2(int layer, uint32_t bits) {
    const uint32_t old = ChangeFlags(*this, &LayerRecord::layerFlags2, layer, bits, false);
    stateFlags2 = GetLayerFlags2();
    return old;
}

int CCharMgr::GetNodeClip(CObj* node, const char** clipName) {
    if (!node) return 0;
    float frame = layers[0].frame;
    // The frame comes from layer 0, then from the root's own frame pointer if it has one, and last
    // from globalTimer if the node is driven by a global timer.
    if (const CObj* root = node->GetRoot(); root && root->m_frameptr) frame = *root->m_frameptr;
    const ObjSetLibrary* lib = ObjSets();
    const int timers = lib ? lib->GetGlobalTimer(objSetId, -1, nullptr) : 0;
    for (int n = 0; n < timers; ++n) {
        CObj* t = nullptr;
        lib->GetGlobalTimer(objSetId, n, &t);
        // The timer's node is matched by name within this character's model, then compared by
        // pointer with the node asked about.
        if (t && modelRoot && modelRoot->FindNode(t->m_name) == node) frame = globalTimer;
    }
    // The clip's queue position, 0 for the one at the front; -1 for none.
    const char* name = nullptr;
    if (node->GetClipAtFrame(frame, &name) < 0 || !name) return 0;
    if (clipName) *clipName = name;
    return 1;
}

float CCharMgr::GetAnimeFrame(int layer) {
    // Layer numbers come from data: only the two records answer.
    if (layer < 0 || layer > 1) return 0.0f;
    const LayerRecord& l = layers[layer];
    // While a blend is under way the layer reports the blend's frame.
    return l.blendRemaining != 0.0f ? l.blendFrame : l.frame;
}

// The leader answers from accepted input, and a player's accepted key also runs DashAttackHook, so
// asking has a side effect. Other characters need a lock target and roll anew at each call: 65 %
// yes, or 32.5 % with condFlags bit 0x80000.
int CCharMgr::IsKey(int layer) {
    if (IsLeader()) {
        const int32_t v = layers[ReadLayer(*this, layer)].keyAccepted;
        if (v && (kind & 1))
            if (auto* p = dynamic_cast<CPlayer*>(this)) p->DashAttackHook();
        return v;
    }
    if (!lockTarget) return 0;
    const int chance = (condFlags & 0x80000) ? 325 : 650;
    return plat::Rand() % 1000 < chance ? 1 : 0;
}

namespace {

// On false x and y are left untouched, so callers start them at 0.
bool StickOf(int* x, int* y) {
    const CGame* game = ArrangeGame();
    if (!game || !game->padState) return false;
    *x = game->buttonMap.GetStickX();
    *y = game->buttonMap.GetStickY();
    return true;
}

}  // namespace

int CCharMgr::IsMoving() {
    if (IsLeader()) {
        int x = 0, y = 0;
        return StickOf(&x, &y) && (x != 0 || y != 0) ? 1 : 0;
    }
    return (std::fabs(velocityVec.x) > 0.1f || std::fabs(velocityVec.y) > 0.1f) && speed > 0.1f ? 1 : 0;
}

int CCharMgr::IsWalking() {
    // Standing still counts as walking.
    if (!IsMoving()) return 1;
    if (IsLeader()) {
        int x = 0, y = 0;
        StickOf(&x, &y);
        const float fx = static_cast<float>(x) / 127.0f, fy = static_cast<float>(y) / 127.0f;
        // The squared length is compared, so the limit is about 0.71 of full deflection: x = 80
        // gives 0.40 and walks, x = 100 gives 0.62 and does not.
        return fx * fx + fy * fy < 0.5f ? 1 : 0;
    }
    return maxSpeed < baseMaxSpeed * 0.5f ? 1 : 0;
}

namespace {

CMotionScr* MotionScriptOf(int32_t id) {
    PtrArray<CMotionScr>& pool = MotionScriptPool();
    return id >= 0 && id < pool.count ? pool.items[id] : nullptr;
}

}  // namespace

int32_t CCharMgr::GetMotionScriptInt(const char* text) {
    // A missing script or engine gives 0, which the caller cannot tell from an expression whose
    // value is 0.
    const CMotionScr* s = MotionScriptOf(motionScriptId);
    return s && s->engine ? s->engine->GetInt(s->source, text, this) : 0;
}

float CCharMgr::GetMotionScriptFloat(const char* text) {
    const CMotionScr* s = MotionScriptOf(motionScriptId);
    return s && s->engine ? s->engine->GetFloat(s->source, text, this) : 0.0f;
}
