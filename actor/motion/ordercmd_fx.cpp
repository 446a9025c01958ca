// Motion-order commands that reach outside the character: attacks and
// effects (through the attack descriptor), sounds, the camera and the
// screen, emotion icons, faces, tints, node visibility and clips, inverse
// kinematics and the character's lights. Every one finishes at once.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "actor/charlight.h"
#include "actor/motion/objset.h"
#include "actor/motion/orderrunner.h"
#include "actor/player.h"
#include "app/game.h"
#include "effect/effectseams.h"
#include "effect/efxmgr.h"
#include "field/attacks.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/ui/worldpopups.h"
#include "model/obj.h"
#include "platform/random.h"
#include "sound/sequeue.h"

namespace {

// Turns orders into calls on the game's other systems, most after a check of the filter, party or
// mute flag. For an effect, Descriptor fills the common fields, PositionForm or NodeForm adds the
// arguments and Submit hands the result to GameMain. NodeHide and NodeAnime note a node's earlier
// state in slots on the character, from which RestoreHiddenNodes and ResetNodeAnime put it back.
// The footstep window and the camera are shared between characters and used under a lock.
// AddOutwardOrders enters the handlers in the runner's table by order number.
constexpr float kDegToRad = 0.0174533f;
constexpr int kMuteFlag = 550;  // game flag: the character sounds are silent
constexpr uint32_t kHidden = 0x20;
// Belongs to the node's second flag word, set through SetFlags2Recursive; kHidden is a bit of
// m_flags.
constexpr uint32_t kIkOff = 0x1000;

bool OutOfParty(CCharMgr& c) {
    CPlayer* p = (c.kind & 1) ? dynamic_cast<CPlayer*>(&c) : nullptr;
    return p && p->IsOutOfParty();
}

// An empty or unknown name falls back to the root, so the result is null only for a character
// without a model.
CObj* NodeOrRoot(CCharMgr& model, const char* name) {
    if (!model.modelRoot) return nullptr;
    CObj* n = name && name[0] ? model.modelRoot->FindNode(name) : nullptr;
    return n ? n : model.modelRoot;
}

const Matrix4* MatrixOf(CObj* node) { return node ? &node->m_world : nullptr; }

// The descriptor's fields that come from the running order: owner, team,
// the layer's hit-stop and hit-slow times and the owner's float power.
AttackDesc Descriptor(CCharMgr& runner, const OrderContext& x, CCharMgr& owner, int effectId) {
    AttackDesc d;
    d.attacker = &owner;
    d.effectId = effectId;
    // The side is taken from the character running the order, not from the owner: ChrEffect with
    // another owner still aims by the runner's kind.
    d.targetMask = (runner.kind & 0x3) ? 12 : 3;
    const LayerRecord& l = runner.layers[x.layer];
    d.countA = static_cast<int16_t>(l.hitStopTime);
    d.countB = static_cast<int16_t>(l.hitSlowTime);
    d.extraFactor = owner.GetHitFloatPow();
    return d;
}

// Takes the descriptor by value and points effectVector into this copy. The builders cannot set
// that pointer themselves, as it would refer to their own local after they return; it holds good
// only until Submit returns. Without a GameMain the attack is dropped.
int Submit(AttackDesc d, const float* speedLink = nullptr) {
    // On a followed node the offset rides along as the effect's vector.
    if (d.sourceMatrix) d.effectVector = &d.offset;
    if (GameMain* gm = ArrangeGameMain()) gm->AddAttack(&d, speedLink);
    return kOrderNext;
}

// The position forms ("Effect", "EffectX", "ChrEffect", "SystemEffect"):
// arguments from first on are x, y, z, [tilt,] degrees, orientation, attack
// flags, attack options, scale, value and extra flags (extra: -1 none).
AttackDesc PositionForm(CCharMgr& runner, const OrderContext& x, CCharMgr& owner, int effectId, int first,
                              bool tilt, int extraSlot) {
    AttackDesc d = Descriptor(runner, x, owner, effectId);
    d.offset = Vector4(ArgFloat(x, first), ArgFloat(x, first + 1), ArgFloat(x, first + 2));
    // The running index lets the tilt shift the later arguments by one. Effect starts at 1 and
    // reads degrees from slot 4 up to the value in 9, extra flags in 10; EffectX has tilt in 4,
    // degrees in 5 and extra flags in 11.
    int n = first + 3;
    if (tilt) d.pitch = ArgFloat(x, n++) * kDegToRad;
    d.yawOffset = ArgFloat(x, n++) * kDegToRad;
    d.facingMode = ArgInt(x, n++);
    d.hitKindFlags = static_cast<uint32_t>(ArgInt(x, n++));
    d.extraBits = static_cast<uint32_t>(ArgInt(x, n++));
    d.hpFraction = ArgFloat(x, n++);
    d.hpAmount = ArgFloat(x, n++);
    d.attackFlags = extraSlot >= 0 ? ArgInt(x, extraSlot) : 0;
    return d;
}

// The node forms ("Effect2", "ChrEffect2", "SystemEffect2"): arguments from
// first on are node, second node, degrees, attack flags, attack options,
// scale, value and extra flags; the nodes of model, its root when absent.
AttackDesc NodeForm(CCharMgr& runner, const OrderContext& x, CCharMgr& owner, CCharMgr& model, int effectId,
                          int first, int extraSlot) {
    AttackDesc d = Descriptor(runner, x, owner, effectId);
    // A pointer into the live node, not a copy, so the node must outlast its use. It is null when
    // model has no root, and Submit then leaves effectVector unset.
    d.sourceMatrix = MatrixOf(NodeOrRoot(model, ArgText(x, first)));
    d.startArgument = NodeOrRoot(model, ArgText(x, first + 1));
    d.yawOffset = ArgFloat(x, first + 2) * kDegToRad;
    d.hitKindFlags = static_cast<uint32_t>(ArgInt(x, first + 3));
    d.extraBits = static_cast<uint32_t>(ArgInt(x, first + 4));
    d.hpFraction = ArgFloat(x, first + 5);
    d.hpAmount = ArgFloat(x, first + 6);
    d.attackFlags = extraSlot >= 0 ? ArgInt(x, extraSlot) : 0;
    d.facingMode = 1;
    d.userA = d.userB = &owner;
    return d;
}

// Null when there is no GameMain, no name or no such object; the callers then skip the order.
CCharMgr* NamedOwner(CCharMgr& c, const char* name) {
    GameMain* gm = ArrangeGameMain();
    return gm && name ? ToCharMgr(gm->FindObjectByName(name, &c)) : nullptr;
}

int Effect(CCharMgr& c, OrderContext& x) {
    if (OutOfParty(c)) return kOrderNext;
    return Submit(PositionForm(c, x, c, ArgInt(x, 0), 1, false, 10));
}

int EffectX(CCharMgr& c, OrderContext& x) {
    if (OutOfParty(c)) return kOrderNext;
    return Submit(PositionForm(c, x, c, ArgInt(x, 0), 1, true, 11));
}

int ChrEffect(CCharMgr& c, OrderContext& x) {
    CCharMgr* owner = NamedOwner(c, ArgText(x, 0));
    if (!owner) return kOrderNext;
    return Submit(PositionForm(c, x, *owner, ArgInt(x, 1), 2, false, 11));
}

int Effect2(CCharMgr& c, OrderContext& x) {
    if (OutOfParty(c)) return kOrderNext;
    return Submit(NodeForm(c, x, c, c, ArgInt(x, 0), 1, 8));
}

int ChrEffect2(CCharMgr& c, OrderContext& x) {
    CCharMgr* owner = NamedOwner(c, ArgText(x, 0));
    if (!owner) return kOrderNext;
    AttackDesc d = NodeForm(c, x, *owner, *owner, ArgInt(x, 1), 2, 9);
    // A named object without a model: the running character's root.
    if (!owner->modelRoot) {
        d.sourceMatrix = MatrixOf(c.modelRoot);
        d.startArgument = c.modelRoot;
    }
    return Submit(d);
}

int Effect3(CCharMgr& c, OrderContext& x) {
    if (OutOfParty(c)) return kOrderNext;
    AttackDesc d = Descriptor(c, x, c, ArgInt(x, 0));
    CObj* node = NodeOrRoot(c, ArgText(x, 1));
    const Vector4 local(ArgFloat(x, 2), ArgFloat(x, 3), ArgFloat(x, 4));
    d.yawOffset = ArgFloat(x, 5) * kDegToRad;
    // Attached form: the offset stays in the arguments' own values and the effect is given the
    // node's matrix.
    if (ArgInt(x, 6) && node) {
        d.sourceMatrix = &node->m_world;
        d.offset = local;
    } else {
        // Detached form: the node's place is turned into an offset from the character, with the
        // arguments added along the world axes. A node at x 5, a character at x 3 and an argument
        // of 1 give 3. With no node the base cancels out and the arguments remain.
        const Vector4 base = node ? node->m_world.TranslationRow() : *c.GetPos();
        const Vector4 p = *c.GetPos();
        d.offset = Vector4(base.x + local.x - p.x, base.y + local.y - p.y, base.z + local.z - p.z);
    }
    d.hitKindFlags = static_cast<uint32_t>(ArgInt(x, 7));
    d.extraBits = static_cast<uint32_t>(ArgInt(x, 8));
    d.hpFraction = ArgFloat(x, 9);
    d.hpAmount = ArgFloat(x, 10);
    d.attackFlags = ArgInt(x, 11);
    d.facingMode = 3;
    return Submit(d);
}

// The system forms carry no extra flags: they are 0, never the slot's
// leftover from the order before.
int SystemEffect(CCharMgr& c, OrderContext& x) {
    // The scale pointer goes along as speedLink, which the non-system forms leave null.
    return Submit(PositionForm(c, x, c, ArgInt(x, 0), 1, false, -1), SystemEffectScale());
}

int SystemEffect2(CCharMgr& c, OrderContext& x) {
    return Submit(NodeForm(c, x, c, c, ArgInt(x, 0), 1, -1), SystemEffectScale());
}

int EffectContinue(CCharMgr& c, OrderContext& x) {
    if (!OutOfParty(c))
        AddEffectContinue(&c, ArgInt(x, 0), ArgInt(x, 1), ArgInt(x, 2), ArgInt(x, 3), ArgInt(x, 4), ArgFloat(x, 5));
    return kOrderNext;
}

int StopEffectId(CCharMgr&, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    if (CGame* game = ArrangeGame(); game && game->efx) game->efx->StopById(ArgInt(x, 1), 0, 0);
    return kOrderNext;
}

int PlaySE(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0)) || OutOfParty(c) || GameFlagRead(kMuteFlag)) return kOrderNext;
    // The offset is given relative to the character, so it is turned by the facing before the
    // position is added.
    Vector4 at(ArgFloat(x, 2), ArgFloat(x, 3), ArgFloat(x, 4));
    at.RotateZ(-c.facing);
    const Vector4 p = *c.GetPos();
    PlaySE3DAt(ArgInt(x, 1), Vector4(p.x + at.x, p.y + at.y, p.z + at.z), ArgInt(x, 5), ArgInt(x, 6), 0, 0, 1.0f, 0);
    return kOrderNext;
}

int PlaySE2(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0)) || OutOfParty(c) || GameFlagRead(kMuteFlag)) return kOrderNext;
    CGame* game = ArrangeGame();
    if (!game) return kOrderNext;
    // The three-argument hook is preferred; the fallback plays the sound without the last
    // argument.
    if (game->sound.playSeWith)
        game->sound.playSeWith(ArgInt(x, 1), ArgInt(x, 2), ArgInt(x, 3));
    else if (game->sound.playSe)
        game->sound.playSe(ArgInt(x, 1), ArgInt(x, 2));
    return kOrderNext;
}

int PlaySEContinueAny(CCharMgr& c, OrderContext& x, bool floats) {
    if (GameFlagRead(kMuteFlag)) return kOrderNext;
    // Slots 10 and 11 are read only for the EX form; the plain form passes -1 for both. The filter
    // in slot 0 is passed on, not tested here.
    const float f0 = floats ? static_cast<float>(ArgInt(x, 10)) : -1.0f;
    const float f1 = floats ? static_cast<float>(ArgInt(x, 11)) : -1.0f;
    AddSEContinue(&c, ArgInt(x, 1), ArgFloat(x, 2), ArgFloat(x, 3), ArgFloat(x, 4), ArgInt(x, 5), ArgInt(x, 6),
                  ArgInt(x, 7), ArgInt(x, 8), ArgInt(x, 9), ArgInt(x, 0), f0, f1);
    return kOrderNext;
}
int PlaySEContinue(CCharMgr& c, OrderContext& x) { return PlaySEContinueAny(c, x, false); }
int PlaySEContinueEX(CCharMgr& c, OrderContext& x) { return PlaySEContinueAny(c, x, true); }

// The field's one footstep window: 30 steps in which only the leader and
// characters of the type that opened it start the footstep effect.
struct FootstepWindow {
    // Guards the fields below, which characters share through the one static instance in
    // Footsteps.
    std::mutex lock;
    uint32_t openedAt = 0;
    bool open = false;
    int32_t typeCode = -1;
    int32_t variant = 0;
};
FootstepWindow& Footsteps() {
    static FootstepWindow w;
    return w;
}

int FootSE(CCharMgr& c, OrderContext& x) {
    if (!(c.onGround || (c.condFlags & 0x80000)) || OutOfParty(c) || !FilterAllows(x, ArgInt(x, 0)))
        return kOrderNext;
    GameMain* gm = ArrangeGameMain();
    const CGame* game = ArrangeGame();
    const uint32_t frame = game ? game->stepCounter : 0;
    bool start = false;
    {
        FootstepWindow& w = Footsteps();
        std::lock_guard<std::mutex> g(w.lock);
        // The unsigned difference stays right when the step counter wraps: opened at 0xFFFFFFF0
        // and asked at 4, it gives 20, so the window still runs.
        const bool running = w.open && frame - w.openedAt < 30;
        // Every accepted step reopens the window for another 30, so it slides along while matching
        // steps keep coming. The leader takes it over for its own type, and a change of type draws
        // a new variant modulo 3.
        if (!running || c.IsLeader() || c.typeCode == w.typeCode) {
            if (c.typeCode != w.typeCode) w.variant = static_cast<int32_t>(plat::Rand() % 3);
            w.open = true;
            w.openedAt = frame;
            w.typeCode = c.typeCode;
            start = true;
        }
    }
    // The effects are started after the lock is released. Call 1 is made for each step that gets
    // here, call 0 only for an accepted one.
    if (gm) {
        if (start) gm->PlayGroundEffect(&c, 0);
        gm->PlayGroundEffect(&c, 1);
    }
    return kOrderNext;
}

int BtlVoice(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0)) || OutOfParty(c) || c.boundTime() > 0.0f) return kOrderNext;
    // Either a status value of at least 1 or a positive activeCount is enough to let the voice
    // through.
    if (c.GetStatus(2) < 1.0f && c.activeCount <= 0) return kOrderNext;
    if (GameMain* gm = ArrangeGameMain()) gm->PlayBattleVoice(&c, ArgInt(x, 1), ArgInt(x, 2), ArgInt(x, 3), 0);
    return kOrderNext;
}

// The callers take GameCameraLock before this and hold it while they use the pointer.
GameCamera* Camera() {
    GameMain* gm = ArrangeGameMain();
    return gm ? gm->camera : nullptr;
}

int EarthQuake(CCharMgr&, OrderContext& x) {
    std::lock_guard<std::mutex> lock(GameCameraLock());
    if (GameCamera* cam = Camera()) cam->StartQuake(ArgFloat(x, 0), ArgFloat(x, 1), ArgInt(x, 2));
    return kOrderNext;
}

int ZoomFOV(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    if (GameCamera* cam = Camera()) cam->StartZoomFOV(&c, ArgInt(x, 2), ArgFloat(x, 1), ArgFloat(x, 3));
    return kOrderNext;
}

int Blur(CCharMgr&, OrderContext& x) {
    if (FilterAllows(x, ArgInt(x, 0))) ScreenBlur::Start(ArgInt(x, 1), ArgFloat(x, 2), ArgInt(x, 3));
    return kOrderNext;
}

int Emotion(CCharMgr& c, OrderContext& x) {
    // A sub-atari character with an owner shows the icon on that owner instead of itself.
    CCharMgr* owner = c.IsSubAtari() && c.ownerChar ? c.ownerChar : &c;
    EmotionMgr::Add(owner, mathdetail::TruncToInt(ArgFloat(x, 0)), mathdetail::TruncToInt(ArgFloat(x, 1)),
                    static_cast<uint8_t>(ArgInt(x, 2)), static_cast<uint8_t>(ArgInt(x, 3)), ArgInt(x, 4),
                    static_cast<uint8_t>(ArgInt(x, 5)), 0, ArgFloat(x, 6), 1, 0);
    return kOrderNext;
}

int Face(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    const ObjSetLibrary* lib = c.ObjSets();
    const int texture = lib ? lib->FindFace(c.objSetId, ArgInt(x, 3)) : -1;
    const int stage = ArgInt(x, 4);
    // Stages 2 and 3 set the texture on the named node's material, and do nothing if that node is
    // missing. Other stages go through SetNodeTexture.
    if (stage == 2 || stage == 3) {
        CObj* node = c.modelRoot && ArgText(x, 1) ? c.modelRoot->FindNode(ArgText(x, 1)) : nullptr;
        if (node) node->SetMaterialTexture(ArgText(x, 2), texture, stage);
    } else {
        c.SetNodeTexture(texture, ArgText(x, 1), ArgText(x, 2), 0);
    }
    return kOrderNext;
}

int Specular(CCharMgr& c, OrderContext& x) {
    float v[9];
    // There is no filter argument here: slot 0 is already the first tint value.
    for (int i = 0; i < 9; ++i) v[i] = ArgFloat(x, i);
    c.tintState[2].Start(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    return kOrderNext;
}

int Color(CCharMgr& c, OrderContext& x) {
    float v[11];
    for (int i = 0; i < 11; ++i) v[i] = ArgFloat(x, i);
    c.tintState[3].StartRGBA(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
    return kOrderNext;
}

// Works on the node and its whole subtree, so children lose any hidden state of their own.
void ShowNode(CObj* node, bool hide) {
    if (hide)
        node->SetFlagsRecursive(kHidden);
    else
        node->ClearFlagsRecursive(kHidden);
}

int NodeHide(CCharMgr& c, OrderContext& x) {
    CObj* node = x.layer == 0 && c.modelRoot && ArgText(x, 0) ? c.modelRoot->FindNode(ArgText(x, 0)) : nullptr;
    if (!node) return kOrderNext;
    const int hide = ArgInt(x, 1);
    int slot = -1, free = -1;
    for (int i = 0; i < CCharMgr::kNodeMemory; ++i) {
        if (c.hiddenNodes[i] == node) slot = i;
        if (!c.hiddenNodes[i]) free = i;
    }
    // The slot holds the state from before the first change. Asking for that state again means
    // nothing is left to restore: a visible node is stored as 0, and a later order with 0 frees
    // its slot.
    if (slot >= 0) {
        if (hide == c.hiddenBits[slot]) c.hiddenNodes[slot] = nullptr;
    } else if (free >= 0) {
        // Must be noted before ShowNode changes the flag, or the new state would be remembered.
        // With no free slot the node still changes, but RestoreHiddenNodes will not know of it.
        c.hiddenNodes[free] = node;
        c.hiddenBits[free] = (node->m_flags & kHidden) ? 1 : 0;
    }
    ShowNode(node, hide != 0);
    return kOrderNext;
}

int NodeAnime(CCharMgr& c, OrderContext& x) {
    CObj* node = x.layer == 0 && c.modelRoot && ArgText(x, 0) ? c.modelRoot->FindNode(ArgText(x, 0)) : nullptr;
    if (!node) return kOrderNext;
    const char* clip = ArgText(x, 1);
    const int position = ArgInt(x, 2);
    int slot = -1, free = -1;
    for (int i = 0; i < CCharMgr::kNodeMemory; ++i) {
        if (c.clipNodes[i] == node) slot = i;
        if (!c.clipNodes[i] && free < 0) free = i;
    }
    if (slot >= 0) {
        // Going back to the remembered clip at position 0 or -1 ends the override, so the slot is
        // freed. Names are compared over at most 32 characters.
        if ((position == 0 || position == -1) && std::strncmp(clip, c.clipNames[slot], 32) == 0)
            c.clipNodes[slot] = nullptr;
    } else if (free >= 0) {
        // The current clip is read before the new one is queued below, and a node without a clip
        // is remembered with an empty name.
        const char* current = nullptr;
        c.GetNodeClip(node, &current);
        c.clipNodes[free] = node;
        std::snprintf(c.clipNames[free], sizeof c.clipNames[free], "%s", current ? current : "");
    }
    node->QueueAnimClip(clip, static_cast<int>(node->m_frame), position);
    return kOrderNext;
}

int ResetNodeAnime(CCharMgr& c, OrderContext& x) {
    CObj* node = x.layer == 0 && c.modelRoot && ArgText(x, 0) ? c.modelRoot->FindNode(ArgText(x, 0)) : nullptr;
    if (!node) return kOrderNext;
    for (int i = 0; i < CCharMgr::kNodeMemory; ++i) {
        // A node that NodeAnime has not remembered matches no slot and keeps its clip.
        if (c.clipNodes[i] != node) continue;
        node->QueueAnimClip(c.clipNames[i], static_cast<int>(node->m_frame), 0);
        c.clipNodes[i] = nullptr;
    }
    return kOrderNext;
}

int IKOn(CCharMgr& c, OrderContext& x) {
    const char* name = ArgText(x, 1);
    if (!FilterAllows(x, ArgInt(x, 0)) || !c.modelRoot || !name) return kOrderNext;
    const bool on = ArgInt(x, 2) != 0;
    // Several nodes may share the name, so the index counts up until FindNode returns null. The
    // flag means off, hence on clears it.
    for (int n = 0;; ++n) {
        CObj* node = c.modelRoot->FindNode(name, n);
        if (!node) break;
        if (on)
            node->ClearFlags2Recursive(kIkOff);
        else
            node->SetFlags2Recursive(kIkOff);
    }
    return kOrderNext;
}

// The setter is a template argument, so one body serves radius, attenuation and brightness, and
// each instance is a plain function that fits the order table. An unknown light is skipped.
template <void (CharLight::*Set)(float, float, float)>
int LightWave(CCharMgr& c, OrderContext& x) {
    if (CharLight* l = c.FindCharLight(ArgInt(x, 0))) (l->*Set)(ArgFloat(x, 1), ArgFloat(x, 2), ArgFloat(x, 3));
    return kOrderNext;
}

int LightSetState(CCharMgr& c, OrderContext& x) {
    if (CharLight* l = c.FindCharLight(ArgInt(x, 0))) l->SetState(ArgInt(x, 1), ArgInt(x, 2));
    return kOrderNext;
}

int LightSetColor(CCharMgr& c, OrderContext& x) {
    if (CharLight* l = c.FindCharLight(ArgInt(x, 0))) l->SetColor(ArgInt(x, 1), ArgInt(x, 2), ArgInt(x, 3));
    return kOrderNext;
}

// These pass the whole context to the character's own method, and the code returned to the runner
// is that method's.
int Roar(CCharMgr& c, OrderContext& x) { return c.OrderRoar(x); }
int Blast(CCharMgr& c, OrderContext& x) { return c.OrderBlast(x); }
int Blast2(CCharMgr& c, OrderContext& x) { return c.OrderBlast2(x); }
int BlastPos(CCharMgr& c, OrderContext& x) { return c.OrderBlastPos(x); }

}  // namespace

// Puts back the visibility NodeHide noted and empties the slots, so a second call does nothing.
// The slots hold plain pointers, so it must run while the nodes still exist.
void CCharMgr::RestoreHiddenNodes() {
    for (int i = 0; i < kNodeMemory; ++i) {
        if (!hiddenNodes[i]) continue;
        ShowNode(hiddenNodes[i], hiddenBits[i] != 0);
        hiddenNodes[i] = nullptr;
    }
}

namespace ordercmd {

// Writes only the indices listed and leaves the others as they were. The table must reach at least
// index 0x75, since no size is passed or tested.
void AddOutwardOrders(OrderHandler* table) {
    const std::pair<int, OrderHandler> own[] = {
        {0x22, Specular},       {0x29, PlaySE},         {0x2A, PlaySE2},          {0x2B, Face},
        {0x2E, EarthQuake},     {0x2F, Emotion},        {0x33, ZoomFOV},          {0x34, Blur},
        {0x44, ChrEffect},      {0x45, ChrEffect2},     {0x46, Effect},           {0x47, Effect2},
        {0x48, Effect3},        {0x49, SystemEffect},   {0x4A, SystemEffect2},    {0x4C, FootSE},
        {0x4D, BtlVoice},       {0x50, Roar},           {0x53, NodeHide},         {0x54, NodeAnime},
        {0x5B, EffectContinue}, {0x5C, PlaySEContinue}, {0x5D, PlaySEContinueEX}, {0x64, EffectX},
        {0x65, Blast},          {0x66, Blast2},         {0x67, BlastPos},         {0x6A, ResetNodeAnime},
        {0x6B, IKOn},           {0x6C, Color},          {0x6E, LightSetState},
        {0x6F, LightWave<&CharLight::SetRadius>},       {0x70, LightSetColor},
        {0x71, LightWave<&CharLight::SetAttenuate>},    {0x72, LightWave<&CharLight::SetBrightness>},
        {0x75, StopEffectId},
    };
    for (const auto& [i, h] : own) table[i] = h;
}

}  // namespace ordercmd
