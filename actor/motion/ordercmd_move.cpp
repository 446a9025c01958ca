// Motion-order commands that move and turn the character, give it jumps and
// pushes, and set the per-layer and per-character state that movement, hit
// resolution and the attack descriptors read. Every one finishes at once.
#include <algorithm>
#include <cmath>

#include "actor/motion/orderrunner.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/padstate.h"
#include "core/math_util.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "model/obj.h"

namespace {

constexpr float kPiOrdercmdMove = 3.141593f;
constexpr float kDegToRadOrdercmdMove = 0.0174533f;
// Compared with the sum of the raw axis values, before they are divided by 127, so a deflection of
// one raw unit already counts as steering.
constexpr float kStickDeadZone = 0.00001f;

// The vector of that length along heading h.
Vector4 Forward(float h, float length) { return Vector4(0.0f, -length, 0.0f).RotateZ(-h); }

LayerRecord& Running(CCharMgr& c, const OrderContext& x) { return c.layers[x.layer]; }

// The kind bit is tested before the cast. The result is null for everyone else, so each caller
// needs its own null check.
CPlayer* Party(CCharMgr& c) { return (c.kind & 1) ? dynamic_cast<CPlayer*>(&c) : nullptr; }

// Without a game the word reads as 0, so callers see every field flag as clear.
uint32_t FieldFlagsOrdercmdMove() {
    const CGame* game = ArrangeGame();
    return game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
}

// The leader's move stick turned by the camera; false while it rests.
bool StickDirection(Vector4& out) {
    CGame* game = ArrangeGame();
    GameMain* gm = ArrangeGameMain();
    // On both false returns out is left unwritten, so callers read it only after a true result.
    if (!game || !game->buttonMap.padState) return false;
    const float sx = static_cast<float>(game->buttonMap.GetMoveX());
    const float sy = static_cast<float>(game->buttonMap.GetMoveY());
    if (std::fabs(sx) + std::fabs(sy) <= kStickDeadZone) return false;
    float x = sx / 127.0f, y = -sy / 127.0f;
    std::lock_guard<std::mutex> lock(GameCameraLock());  // script commands turn it from other workers
    // KeepStickHeading gets pointers and may change x and y itself; when it returns true the
    // camera yaw is not applied.
    if (gm && gm->camera && !gm->camera->KeepStickHeading(&x, &y)) {
        const float yaw = gm->camera->GetYaw();
        const float c = std::cos(yaw), s = std::sin(yaw);
        // Both results are computed before either is stored, as each needs the old x and y. With a
        // yaw of a quarter turn, (1, 0) becomes (0, 1).
        const float rx = x * c - y * s, ry = x * s + y * c;
        x = rx, y = ry;
    }
    out = Vector4(x, y, 0.0f);
    return true;
}

// The half turn fits the convention of Forward, where heading 0 points along -y. The sum is not
// wrapped, so take differences of headings through WrapPi.
float HeadingOf(const Vector4& v) { return AngleOf(v.x, v.y) + kPiOrdercmdMove; }

uint32_t NearMask(const CCharMgr& c) { return (c.kind & 4) ? 1u : 4u; }

// Adds in place, so pushes that several orders put on the same vector sum up instead of replacing
// each other.
void Add(Vector4& to, const Vector4& v) { to.x += v.x, to.y += v.y, to.z += v.z; }

// "Dash" and "ForceDash": turn toward the target, then dash along the new heading.
int DashTurn(CCharMgr& c, OrderContext& x, bool force) {
    // The filter gates only the push: when it refuses, speed is 0 but the turn below still takes
    // place.
    const float speed = FilterAllows(x, ArgInt(x, 0)) ? ArgFloat(x, 1) : 0.0f;
    const bool leader = c.IsLeader();
    // Dash turns any character, ForceDash only the leader. Anyone else keeps the present
    // targetFacing and is pushed along it.
    if (!force || leader) {
        c.targetFacing = c.facing;
        CCharMgr* target = nullptr;
        // With either bit of 0x401 set no target is looked up, and the dash goes straight along
        // facing. Otherwise the lock target comes first, and only a leader without one searches
        // within 5.0.
        if (!(FieldFlagsOrdercmdMove() & 0x401)) {
            target = c.lockTarget;
            if (!target && leader)
                if (GameMain* gm = ArrangeGameMain()) target = gm->FindNearestActor(&c, 5.0f, NearMask(c), 0);
        }
        if (target && target->kind != 0) {
            const Vector4 to = target->GetPos()->Sub(*c.GetPos());
            float d = WrapPi(AngleOf(to.x, to.y) + kPiOrdercmdMove - c.targetFacing);
            Vector4 stick;
            if (leader && StickDirection(stick)) {
                Vector4 a(stick.x, stick.y, 0.0f), b(to.x, to.y, 0.0f);
                a.Normalize3();
                b.Normalize3();
                const float dot = a.x * b.x + a.y * b.y;
                // A held stick weakens the turn to half of d, scaled by how well stick and target
                // agree. For d = 0.8 and a stick 60 degrees off the target, dot is 0.5 and the
                // turn 0.2; a stick pointing away gives none.
                d = dot < 0.0f ? 0.0f : d * 0.5f * dot;
            }
            // Both headings are set, so the turn is complete at once and the push below already
            // uses it.
            c.targetFacing = c.facing = c.targetFacing + d;
        }
    }
    Add(force ? c.forceVec : c.motionVec5, Forward(c.targetFacing, speed));
    return kOrderNext;
}

int Dash(CCharMgr& c, OrderContext& x) { return DashTurn(c, x, false); }
int ForceDash(CCharMgr& c, OrderContext& x) { return DashTurn(c, x, true); }

// Pushes at a fixed angle from the aim heading, or from facing while no aim is active, and leaves
// the headings alone. The angle enters with the opposite sign to -h, so it is subtracted from the
// heading: 90 degrees at heading 0 equals Forward at -90, while DashKey adds its angle.
int DashAngle(CCharMgr& c, OrderContext& x, bool force) {
    const float speed = FilterAllows(x, ArgInt(x, 0)) ? ArgFloat(x, 1) : 0.0f;
    const float h = c.aimActive ? c.aimFacing : c.facing;
    Add(force ? c.forceVec : c.motionVec5, Vector4(0.0f, -speed, 0.0f).RotateZ(ArgFloat(x, 2) * kDegToRadOrdercmdMove - h));
    return kOrderNext;
}
int Dash2(CCharMgr& c, OrderContext& x) { return DashAngle(c, x, false); }
int ForceDash2(CCharMgr& c, OrderContext& x) { return DashAngle(c, x, true); }

// A party member is pushed along steerHeading, which SetObjR2 stores; any other character goes
// along targetFacing.
int ForceDash3(CCharMgr& c, OrderContext& x) {
    const float speed = FilterAllows(x, ArgInt(x, 0)) ? ArgFloat(x, 1) : 0.0f;
    const CPlayer* p = Party(c);
    Add(c.forceVec, Forward(p ? p->steerHeading : c.targetFacing, speed));
    return kOrderNext;
}

// The DashKey forms: the stick's direction, else the target heading turned by the angle.
int DashKey(CCharMgr& c, OrderContext& x, bool force, bool turn, bool anyMember) {
    const float speed = FilterAllows(x, ArgInt(x, 0)) ? ArgFloat(x, 1) : 0.0f;
    float h = c.targetFacing + ArgFloat(x, 2) * kDegToRadOrdercmdMove;
    Vector4 stick;
    // The stick replaces the whole heading, including the angle argument. With anyMember a party
    // member who does not lead follows the same stick as the leader.
    if ((c.IsLeader() || (anyMember && (c.kind & 1))) && StickDirection(stick)) h = HeadingOf(stick);
    // Runs even when the filter refused the push. Only targetFacing changes here; facing is left
    // as it was.
    if (turn) c.targetFacing = h;
    Add(force ? c.forceVec : c.motionVec5, Forward(h, speed));
    return kOrderNext;
}
// The three flags of these wrappers are, in order: push on forceVec instead of motionVec5, keep
// the heading in targetFacing, and let non-leading party members use the stick.
int DashKeyCmd(CCharMgr& c, OrderContext& x) { return DashKey(c, x, false, false, false); }
int DashKey2(CCharMgr& c, OrderContext& x) { return DashKey(c, x, false, true, false); }
int ForceDashKey(CCharMgr& c, OrderContext& x) { return DashKey(c, x, true, false, false); }
int ForceDashKey2(CCharMgr& c, OrderContext& x) { return DashKey(c, x, true, true, false); }
int ForceDashKeyAll(CCharMgr& c, OrderContext& x) { return DashKey(c, x, true, false, true); }

int LookNearChar(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    const uint32_t flags = FieldFlagsOrdercmdMove();
    Vector4 stick;
    // Bit 0x1 stops the order for everyone, bit 0x400 only for a leader whose stick is moved. The
    // stick is tested last, so the camera lock is taken only when it matters.
    if ((flags & 0x1) || (c.IsLeader() && (flags & 0x400) && StickDirection(stick))) return kOrderNext;
    GameMain* gm = ArrangeGameMain();
    CCharMgr* near = gm ? gm->FindNearestActor(&c, ArgFloat(x, 1), NearMask(c), 0) : nullptr;
    if (!near) return kOrderNext;
    const Vector4 to = near->GetPos()->Sub(*c.GetPos());
    // The largest turn of one call. It must not be negative, as std::clamp needs its lower bound
    // at or below the upper. With rSpd 0.01 and turnFactor 1 the limit is 0.1, so a target 0.5
    // away is approached by 0.1.
    const float limit = c.rSpd * c.turnFactor * 10.0f;
    c.targetFacing += std::clamp(WrapPi(AngleOf(to.x, to.y) + kPiOrdercmdMove - c.targetFacing), -limit, limit);
    return kOrderNext;
}

int ForceTurn(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    c.facing = WrapPi(c.facing + ArgFloat(x, 1) * kDegToRadOrdercmdMove);
    // Copying the new facing drops any turn still pending, which would otherwise pull the
    // character away from it.
    c.targetFacing = c.facing;
    return kOrderNext;
}

int SetObjR2(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    // The angle is relative to facing at this moment, but the stored heading is absolute: a later
    // turn does not move it. ForceDash3 reads it.
    if (CPlayer* p = Party(c); p && (FieldFlagsOrdercmdMove() & 0x401)) p->steerHeading = ArgFloat(x, 1) * kDegToRadOrdercmdMove + c.facing;
    return kOrderNext;
}

int EnableTurnAny(CCharMgr& c, OrderContext& x, bool settle) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    // The argument says whether turning is allowed, the field whether it is locked, hence the
    // inversion.
    Running(c, x).turnLock = ArgInt(x, 1) ? 0 : 1;
    if (settle) c.targetFacing = c.facing;
    // Recomputed after the layer is written, so the rest of this step sees the new lock; RunOrders
    // refreshes it only at its start.
    c.turnLocked = static_cast<uint8_t>(c.IsTurnLocked());
    return kOrderNext;
}
int EnableTurn(CCharMgr& c, OrderContext& x) { return EnableTurnAny(c, x, true); }
int EnableTurn2(CCharMgr& c, OrderContext& x) { return EnableTurnAny(c, x, false); }

// A speed setting of the running layer; -1 on layer 0 also sets an inactive layer 1.
int SetLayerValue(CCharMgr& c, OrderContext& x, float LayerRecord::*field) {
    const int32_t filter = ArgInt(x, 0);
    if (!FilterAllows(x, filter)) return kOrderNext;
    const float v = ArgFloat(x, 1);
    Running(c, x).*field = v;
    // RunOrders copies layer 0 over a layer 1 without a node, but only when it reaches layer 1.
    // Writing the value here keeps both equal until then.
    if (filter == -1 && x.layer == 0 && !c.layerNode[1]) c.layers[1].*field = v;
    return kOrderNext;
}
int SetRSpd(CCharMgr& c, OrderContext& x) {
    SetLayerValue(c, x, &LayerRecord::turnSpeedScale);
    // Derived from the layer records, so it has to follow the write. If the filter refused, it is
    // merely recomputed from unchanged settings.
    c.rSpd = c.GetRSpd();
    return kOrderNext;
}
int SetSpdMul(CCharMgr& c, OrderContext& x) { return SetLayerValue(c, x, &LayerRecord::speedMul); }
int SetSpdGain(CCharMgr& c, OrderContext& x) { return SetLayerValue(c, x, &LayerRecord::speedGainLimit); }

int Jump(CCharMgr& c, OrderContext& x) {
    if (FilterAllows(x, ArgInt(x, 0))) c.Bounce(ArgFloat(x, 1));
    return kOrderNext;
}

int ForceJump(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    // The ground state is set before Bounce, so the jump starts from a character marked as
    // standing even in mid-air.
    c.onGround = 1;
    c.airHitCount = 0;
    c.Bounce(ArgFloat(x, 1));
    return kOrderNext;
}

int AddJump(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    const float speed = ArgFloat(x, 1);
    // Stays 0 for a character on the ground without bit 0x8000000, and then vertSpeed is not
    // touched.
    float a = 0.0f;
    if (!c.onGround) {
        const GameMain* gm = ArrangeGameMain();
        // Map 738 is exempt from the reduction in the air. Where it applies, bit 0x4000000 (75%)
        // takes precedence over 0x2000000 (90%).
        const bool damped = !gm || gm->mapNo != 738;
        a = speed;
        if (damped && (c.condFlags & 0x4000000)) a = speed * 0.75f;
        else if (damped && (c.condFlags & 0x2000000)) a = speed * 0.9f;
    } else if (c.condFlags & 0x8000000) {
        a = speed;
    }
    float& v = c.vertSpeed;
    if (a < 0.0f) {
        v += a;
    } else if (a > 0.0f) {
        // A rising character gains less the faster it already is: for a = 0.4, v = 0.2 becomes 0.5
        // and v = 0.8 becomes 0.9. A falling one loses part of its fall first: for a = 1, v = -0.5
        // becomes 0.75 and v = -4 becomes -1.
        if (v > 0.0f) v = v < a ? a + 0.5f * v : v + 0.25f * a;
        else v = -v < 1.0f ? a + 0.5f * v : a + v + std::sqrt(-v);
    }
    return kOrderNext;
}

int PushContinue(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    LayerRecord& l = Running(c, x);
    l.pushSpeed = ArgFloat(x, 1);
    l.pushAngle = ArgFloat(x, 2);
    l.pushDuration = ArgInt(x, 3);
    l.pushEndsWithAnime = ArgInt(x, 4);
    l.pushRampIn = ArgInt(x, 5);
    l.pushRampOut = ArgInt(x, 6);
    // The order only stores the push; resetting the time makes it start from its beginning even if
    // another was under way.
    l.pushTime = 0.0f;
    return kOrderNext;
}

int SetMutekiTime(CCharMgr& c, OrderContext& x) {
    // RunOrders takes 1 off per run of the layer, before the orders, so the count first drops on
    // the next run. Only positive values count down; a negative one stays until it is replaced.
    Running(c, x).invincibility = ArgInt(x, 0);
    return kOrderNext;
}

int AttackFlag(CCharMgr& c, OrderContext& x) {
    Running(c, x).attackFlag = ArgInt(x, 0);
    c.attackFlag = static_cast<uint8_t>(c.GetAttackFlag());
    return kOrderNext;
}

// The first argument serves both as the filter and as the layer handed to Op, so -1 reaches Op as
// -1 and not as the running layer.
template <uint32_t (CCharMgr::*Op)(int, uint32_t)>
int LayerFlagsOrder(CCharMgr& c, OrderContext& x) {
    const int32_t layer = ArgInt(x, 0);
    if (FilterAllows(x, layer)) (c.*Op)(layer, static_cast<uint32_t>(ArgInt(x, 1)));
    return kOrderNext;
}

// A pendingAttrFlags of -1 means nothing is kept yet. Both layers get the same copy, so later
// changes from either keep the first one: from 0x10, setting 0x2 and then 0x4 gives 0x16 while
// 0x10 stays stored.
int SetInfoFlag(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    // The first change since the last animation keeps the word to put back.
    if (c.layers[0].pendingAttrFlags == -1 && c.layers[1].pendingAttrFlags == -1)
        c.layers[0].pendingAttrFlags = c.layers[1].pendingAttrFlags = static_cast<int32_t>(c.condFlags);
    const uint32_t bits = static_cast<uint32_t>(ArgInt(x, 2));
    // Other characters read the word: it is written only when it changes.
    const uint32_t now = ArgInt(x, 1) ? c.condFlags | bits : c.condFlags & ~bits;
    if (now != c.condFlags) c.condFlags = now;
    return kOrderNext;
}

// The three results together make up the mask 0xE00 that AtariFlag clears; any shape other than 1
// or 2 falls to 0x400.
uint32_t ShapeBit(int shape) { return shape == 1 ? 0x200u : shape == 2 ? 0x800u : 0x400u; }

// Setting replaces whichever shape bit a node had, so it holds exactly one; clearing removes only
// the named bit and leaves the other two.
template <bool Set>
int AtariFlag(CCharMgr& c, OrderContext& x) {
    const char* name = ArgText(x, 0);
    if (!c.modelRoot || !name) return kOrderNext;
    const uint32_t bit = ShapeBit(ArgInt(x, 1));
    // Several nodes may share a name: n asks for the next match until none is left, so all of them
    // are changed.
    for (int n = 0;; ++n) {
        CObj* node = c.modelRoot->FindNode(name, n);
        if (!node) break;
        if (Set)
            node->m_flags = (node->m_flags & ~0xE00u) | bit;
        else
            node->m_flags &= ~bit;
    }
    return kOrderNext;
}

int SetHitStopTime(CCharMgr& c, OrderContext& x) {
    if (FilterAllows(x, ArgInt(x, 0))) Running(c, x).hitStopTime = ArgInt(x, 1);
    return kOrderNext;
}
int SetHitSlowTime(CCharMgr& c, OrderContext& x) {
    // Negative times become 0 here, while SetHitStopTime stores its argument as given.
    if (FilterAllows(x, ArgInt(x, 0))) Running(c, x).hitSlowTime = std::max(ArgInt(x, 1), 0);
    return kOrderNext;
}
int SetHitFloatPow(CCharMgr& c, OrderContext& x) {
    if (FilterAllows(x, ArgInt(x, 0))) Running(c, x).hitFloatPow = ArgFloat(x, 1);
    return kOrderNext;
}

int SetStunMul(CCharMgr& c, OrderContext& x) {
    const int32_t filter = ArgInt(x, 0);
    CPlayer* p = Party(c);
    if (!p || !FilterAllows(x, filter)) return kOrderNext;
    const float v = std::max(ArgFloat(x, 1), 0.0f);
    // stunMul belongs to the player and not to the layer record, so the copy of layer 0 to layer 1
    // in RunOrders does not carry it; filter -1 therefore writes both entries.
    if (filter == -1)
        p->stunMul[0] = p->stunMul[1] = v;
    else
        p->stunMul[x.layer] = v;
    return kOrderNext;
}

int SetChrWork(CCharMgr& c, OrderContext& x) {
    // The value is passed on as decoded, not through ArgInt or ArgFloat, which would force one
    // number type on it.
    if (FilterAllows(x, ArgInt(x, 0))) c.SetChrVar(x.args[2].value, ArgInt(x, 1));
    return kOrderNext;
}

int SetAIMoveMode(CCharMgr& c, OrderContext& x) {
    if (c.kind & 4) {
        // The mode takes bits 16 to 23 and is cut to a byte first, so it cannot spill into the
        // neighbouring bits: 0x103 is stored as 0x03.
        const uint32_t mode = static_cast<uint8_t>(ArgInt(x, 0));
        c.sabWord1 = (c.sabWord1 & ~0xFF0000u) | (mode << 16);
    }
    return kOrderNext;
}

int ChaoticAura(CCharMgr& c, OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    GameMain* gm = ArrangeGameMain();
    // Replaces the timer rather than adding to it: level 2 gives 600, and level 0 or no GameMain
    // sets it to 0.
    c.conditionTimers[11] = 300.0f * static_cast<float>(gm ? gm->GetPartySkillLevel(1, 3) : 0);
    return kOrderNext;
}

int ShadowPush(CCharMgr& c, OrderContext&) {
    if (c.IsMonster()) {
        c.savedShadowSize = c.shadowSize;
        c.shadowSize = 0.0f;
    }
    return kOrderNext;
}

int ShadowPop(CCharMgr& c, OrderContext&) {
    // A saved size of 0 means there is nothing to restore, so a pop without a push leaves the
    // shadow as it is.
    if (c.IsMonster() && c.savedShadowSize > 0.0f) {
        c.shadowSize = c.savedShadowSize;
        c.savedShadowSize = 0.0f;
    }
    return kOrderNext;
}

int Slow(CCharMgr&, OrderContext& x) {
    if (FilterAllows(x, ArgInt(x, 0))) AddSlowMotion(ArgFloat(x, 1), ArgInt(x, 2));
    return kOrderNext;
}

}  // namespace

namespace ordercmd {

// The indexes count from the first opcode. The table must already be allocated with room beyond
// 0x74, the highest index used here; entries not listed keep their handler.
void AddMovementOrders(OrderHandler* table) {
    const std::pair<int, OrderHandler> own[] = {
        {0x0F, SetMutekiTime}, {0x10, Dash},           {0x11, Dash2},          {0x12, DashKeyCmd},
        {0x13, DashKey2},      {0x14, ForceDash},      {0x15, ForceDash2},     {0x16, ForceDash3},
        {0x17, ForceDashKey},  {0x18, ForceDashKey2},  {0x19, ForceDashKeyAll}, {0x1A, LookNearChar},
        {0x1B, SetRSpd},       {0x1C, SetSpdMul},      {0x1D, SetSpdGain},     {0x1E, ShadowPush},
        {0x1F, ShadowPop},     {0x20, Jump},           {0x21, ForceJump},      {0x24, EnableTurn},
        {0x25, EnableTurn2},   {0x30, ForceTurn},      {0x31, Slow},           {0x32, SetHitStopTime},
        {0x35, SetObjR2},      {0x3D, AttackFlag},
        {0x3E, LayerFlagsOrder<&CCharMgr::SetLayerFlags>},
        {0x3F, LayerFlagsOrder<&CCharMgr::ClearLayerFlags>},
        {0x40, LayerFlagsOrder<&CCharMgr::SetLayerFlags2>},
        {0x41, LayerFlagsOrder<&CCharMgr::ClearLayerFlags2>},
        {0x42, AtariFlag<true>}, {0x43, AtariFlag<false>}, {0x4B, SetChrWork},  {0x52, SetStunMul},
        {0x60, AddJump},       {0x62, SetInfoFlag},    {0x68, SetHitSlowTime}, {0x69, SetHitFloatPow},
        {0x6D, SetAIMoveMode}, {0x73, PushContinue},   {0x74, ChaoticAura},
    };
    for (const auto& [i, h] : own) table[i] = h;
}

}  // namespace ordercmd
