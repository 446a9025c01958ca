// The two-armed core boss: its choices, broken and regrown arms, the core
// phase with its hop pattern and HP restore, and its camera.
#include "actor/monster/bossb0033.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "actor/monster/devkeys.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "effect/efxmgr.h"
#include "field/attacks.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"
#include "sound/sequeue.h"

namespace {

constexpr float kPiB33 = 3.14159274f;
constexpr float kDegB33 = 0.0174533f;
// Set in OnInit and cleared again in Act, once the core phase has refilled the HP.
constexpr uint32_t kNoDeathB33 = 0x40000;

// Indexed by state: OnInit looks up one animation per entry and Request uses the state itself as
// the index, so this order must match the state enum.
const char* const kB33Animes[CMonsB0033::kStates] = {
    "ANI_WAIT",  "ANI_WALK",  "ANI_RUN",   "ANI_ATK1_R", "ANI_ATK1_L",   "ANI_ATK2_R", "ANI_ATK2_L",
    "ANI_ATK2",  "ANI_ATK3",  "ANI_ATK4",  "ANI_ATK5",   "ANI_ATK6",     "ANI_DISTANCE", "ANI_DEAD",
    "ANI_UNI1",  "ANI_UNI2",  "ANI_UNI3",  "ANI_UNI4",   "ANI_C_ATK1",   "ANI_C_ATK2", "ANI_C_ATK3"};

// A part's kind is the HP mode word its set entry leaves in it: 0 a part
// with HP of its own (an arm), 1 one sized in absolute HP (the cores). The
// entry's shape type cannot be it: a type-0 entry makes no part at all.
int32_t PartKindB33(const CSubAtari* p) { return p->hpMode; }

// Scales a random draw to a percentage: 32767 gives 100, and 8192 gives about 25.
float RollB33() { return static_cast<float>(plat::Rand()) * (1.0f / 32767.0f) * 100.0f; }

void SetVarB33(CCharMgr* c, int n, int32_t value) {
    ScrValue v;
    v.SetInt(value);
    c->SetChrVar(v, n);
}

// Resets a part from its entry in the object set library, and does nothing if the part, the
// library or the entry is missing. Part() returns null for a negative index, so an unfilled slot
// never reaches the lookup.
void RestorePart(CCharMgr* boss, CSubAtari* part, int32_t index) {
    const ObjSetLibrary* lib = boss->ObjSets();
    const SSubAtariSet* entry = nullptr;
    if (part && lib && lib->GetSubAtari(boss->objSetId, index, &entry) && entry) boss->ResetSubAtari(part, entry);
}

}  // namespace

// Modes outside 1 to 4 take the nearest row: 0 reads the first and 7 the last.
CMonsB0033::Row CMonsB0033::RowOf(int32_t mode) {
    static const Row rows[4] = {{35.0f, 290.0f, {1.5f, 2.5f, 12.0f}, 3},
                                {30.0f, 320.0f, {2.0f, 3.5f, 15.0f}, 4},
                                {28.0f, 350.0f, {3.0f, 4.5f, 18.0f}, 5},
                                {25.0f, 410.0f, {4.0f, 5.0f, 20.0f}, 6}};
    return rows[std::clamp(mode, 1, 4) - 1];
}

// Tests the point d units from p along heading h, where heading 0 is +y, against a circle of
// radius 28 (28 * 28 = 784) around the origin. From (0, 20) with h = 0 and d = 10 the point is (0,
// 30), and 900 fails.
bool CMonsB0033::InArena(const Vector4& p, float h, float d) {
    const float x = p.x + d * std::sin(h), y = p.y + d * std::cos(h);
    return x * x + y * y < 784.0f;
}

// Recurses through the whole subtree, so tinting an arm node also colours everything hanging from
// it. Null nodes and null child entries are skipped.
void CMonsB0033::SetNodeTint(CObj* node, const Vector4& colour) {
    if (!node) return;
    node->m_coladd = colour;
    for (int i = 0; i < node->m_numchild; ++i) SetNodeTint(node->m_child ? node->m_child[i] : nullptr, colour);
}

// Returns null for an index outside the part list, so callers must check the result.
CSubAtari* CMonsB0033::Part(int32_t slot) const {
    const int32_t i = slots[slot].partIndex;
    return i >= 0 && i < partCount && partList ? partList[i] : nullptr;
}

// A missing part counts as an unbroken arm.
bool CMonsB0033::IsArmBroken(int32_t slot) {
    CSubAtari* p = Part(slot);
    return p && p->GetStatus(2) < 2.0f;
}

// Stays 0 until StepArm has started the break. The cast drops the fraction, so 100.9 counts as 100
// when PlanCombo compares it with the regrow limit.
int32_t CMonsB0033::BrokenTime(int32_t slot) {
    return IsArmBroken(slot) && slots[slot].breakTimer >= 0.0f ? static_cast<int32_t>(slots[slot].brokenTime) : 0;
}

void CMonsB0033::SetupCamera() {
    if (hp < 1.0f || cameraOff != 0) return;
    SetBossCamera(15.0f, 0.6981317f, 0.08726646f, 3.5f, 0.0f, 1, 1, 1.25f, 2, &Position(), 1, 1.0f, 1600.0f, 0, 1, 0,
                  0, 0, 0.0f, 0.0f, 10.0f, 1.5f);
}

void CMonsB0033::OnInit() {
    condFlags |= kNoDeathB33;
    fastTurn = regrowDone = atk6Used = corePhase = restoreStarted = revived = 0;
    hpToRestore = pauseTimer = 0.0f;
    state = coreStep = lastAttack = cameraOff = 0;
    thinkDelay = 90;
    defaultMoveOrder = 3;
    SetupCamera();
    ailmentImmune = 0xFFFFFFFFu;
    if (CGame* game = ArrangeGame()) {
        game->currentBoss = this;
        game->bossGaugeLayers = 1;
    }
    const ObjSetLibrary* lib = ObjSets();
    for (int k = 0; k < kStates; ++k) animIds[k] = lib ? lib->FindAnime(objSetId, kB33Animes[k]) : -1;
    // The slots must be cleared before the scan below, which fills only those it finds a part for.
    for (ArmSlot& s : slots) s = ArmSlot{};
    const char* names[2][4] = {{"R_arm01:", "R_arm02:", "R_hand:", "Null_Rarm02"},
                               {"L_arm01:", "L_arm02:", "L_hand:", "Null_Larm02"}};
    int arms = 0;
    for (int j = 0; j < partCount && partList; ++j) {
        CSubAtari* p = partList[j];
        if (!p) continue;
        // The first two parts of kind 0 become slots 0 and 1 and take the right and left node
        // names in that order, so the order of the part list decides which arm is which.
        if (PartKindB33(p) == 0 && arms < 2) {
            ArmSlot& s = slots[arms];
            s.partNode = p->ownerNode;
            auto find = [&](const char* n) { return modelRoot ? modelRoot->FindNode(n) : nullptr; };
            s.arm01Node = find(names[arms][0]);
            s.arm02Node = find(names[arms][1]);
            s.handNode = find(names[arms][2]);
            s.nullNode = find(names[arms][3]);
            s.partIndex = j;  // an arm of kind 0 keeps its blows until it breaks
            ++arms;
        } else if (PartKindB33(p) == 1 && (j == 0 || j == 3)) {
            // List entry 0 goes to slot 3 and entry 3 to slot 2. Slot 2 is the core whose HP the
            // core phase refills; slot 3 is the one EnterCorePhase sets to 1 HP.
            ArmSlot& s = slots[j == 0 ? 3 : 2];
            s.partNode = p->ownerNode;
            s.partIndex = j;
        }
    }
    armHooks[0].Bind(this, "Null_Rarm02");
    armHooks[1].Bind(this, "Null_Larm02");
}

void CMonsB0033::Request(int32_t s) {
    state = s;
    RequestAnime(animIds[s], -1, 1);
}

// Adds to the force already there rather than replacing it, so several pushes before the force is
// used up combine.
void CMonsB0033::Push(float length, float angle) {
    Vector4 v(0.0f, length, 0.0f);
    v.RotateZ(angle);
    forceVec = Vector4(forceVec.x + v.x, forceVec.y + v.y, forceVec.z + v.z);
}

bool CMonsB0033::Playing(const char* name) {
    const SAnimeSet* a = GetAnimeData(-1);
    return a && std::strcmp(a->name, name) == 0;
}

// Walks a pattern of eight steps: odd steps 1, 3 and 5 attack with kCAtk1, even steps hop while
// waiting, and step 7 closes with a bigger attack. Act reads fastTurn and state afterwards to set
// the turning rate.
void CMonsB0033::PlanCore(const Row& row) {
    defaultMoveOrder = 3;
    speed = baseMaxSpeed * 2.0f;
    turnFactor = baseTurnFactor * 3.0f;
    const float h = HeadingToTarget();
    targetFacing = h;
    fastTurn = 0;
    const int32_t k = coreStep % 8;
    ++coreStep;
    int32_t next = kWait;
    switch (k) {
    case 0:
    case 6:
        fastTurn = 1;
        Push(16.0f, h + kPiB33 + 0.2f * RandomFloat() - 0.1f);
        turnFactor = baseTurnFactor * 6.0f;
        break;
    case 2:
    case 4: {
        fastTurn = 1;
        // Hops away from the target but 0.33 * pi, about 59 degrees, to one side, chosen by one
        // random bit.
        const float s = (plat::Rand() & 0x4000) ? -0.33f : 0.33f;
        Push(21.0f, h + kPiB33 + s * kPiB33);
        turnFactor = baseTurnFactor * 9.0f;
        break;
    }
    case 7:
        // coreStep is already incremented here. The first pass arrives with 8 and picks kCAtk3;
        // the second arrives with 16, picks kCAtk2 and resets the count, so the full cycle is 16
        // steps long.
        if (coreStep > 15) {
            coreStep = 0;
            next = kCAtk2;
            Push(10.0f, h + kPiB33);
        } else {
            next = kCAtk3;
            SetVarB33(this, 34, row.repeats - 1);
            Push(10.0f, h);
        }
        break;
    default: next = kCAtk1; break;
    }
    Request(next);
}

// Makes one random draw of the next action from the broken arms (r, l), the squared distance and
// the angle to the target. Attacks are tried first; toD leads to the attacks that need no
// particular side, and toE to the moves. It changes no state, so PlanCombo can call it repeatedly.
int32_t CMonsB0033::ChooseOnce(bool r, bool l, float d2, float diff, int32_t hpPercent) {
    // Squared distance: near means within 7 units.
    const bool near = d2 <= 49.0f;
    int32_t s = kWait;
    float x = 0.0f;
    bool toD = false, toE = false;
    if (r && l) {
        x = RandFloat(100.0f);
        // With both arms broken the first choice is certain to be kAtk6; after it has been used,
        // about two draws in three pick it again.
        if (!atk6Used || x < 66.0f) return kAtk6;
        toE = true;
    } else {
        x = RollB33();
        if (x >= 25.0f) {
            toD = true;
        } else if (!near && !r && !l && std::fabs(diff) < 0.0872665f) {
            return kAtk2;
        } else {
            bool right;
            // Within one degree of straight ahead the side is a coin toss; otherwise the sign of
            // diff picks the arm.
            if (std::fabs(diff) < 0.0174533f)
                right = (plat::Rand() & 0x4000) != 0;
            else
                right = diff >= 0.0f;
            // If the chosen arm is broken, x is still below 25, so a near target then gets kAtk4
            // for certain.
            if (right ? r : l)
                toD = true;
            else
                return right ? (near ? kAtk1R : kAtk2R) : (near ? kAtk1L : kAtk2L);
        }
    }
    if (toD) {
        // x is the earlier roll, not a new one. When it reached here by being 25 or more, only 25
        // to 45 passes, a chance of about 20 percent.
        if (near && x < 45.0f) return kAtk4;
        if (!near && !r && !l && x < 45.0f) return kAtk3;
        toE = true;
    }
    if (toE) {
        const Vector4& p = Position();
        if (InArena(p, facing + kPiB33, 13.0f) && !near && RollB33() < 25.0f) return kAtk5;
        const float z = RollB33();
        if (z >= 30.0f) return kWait;
        // At 50 percent HP or less the limit of 35 lies above the 30 tested before, so only the
        // arena check can still refuse kDistance to a near boss.
        if (near && z < (hpPercent > 50 ? 20.0f : 35.0f) && InArena(p, facing, 10.0f)) return kDistance;
        if (InArena(p, facing + kPiB33, 8.0f)) return hpPercent > 50 ? kWalk : kRun;
    }
    return s;
}

// Decides the next state in strict order: the core pattern, a forced wait, regrowing arms, the
// pause, then a weighted choice. Each earlier case returns, so a later one sees only what the
// earlier ones let through.
void CMonsB0033::PlanCombo() {
    const Row row = RowOf(GetModeIndex());
    const int keys[4] = {devkeys::kP, devkeys::kO, devkeys::kI, devkeys::kU};
    const char* const names[4] = {"ANI_C_ATK1", "ANI_C_ATK2", "ANI_C_ATK3", "ANI_WAIT"};
    const int32_t states[4] = {kCAtk1, kCAtk2, kCAtk3, kWait};
    for (int k = 0; k < 4; ++k)
        if (devkeys::Pressed(keys[k])) {
            SetAnimeByName(names[k], -1, 1);
            if (k == 2) SetVarB33(this, 34, row.repeats - 1);
            state = states[k];
            break;
        }
    if (state == kUni4) fastTurn = 1;
    if (corePhase) {
        PlanCore(row);
        return;
    }
    const bool r = IsArmBroken(0), l = IsArmBroken(1);
    // A bit mask for the script: 1 for slot 0 broken, 2 for slot 1, 3 for both.
    SetVarB33(this, 33, (r ? 1 : 0) + (l ? 2 : 0));
    // Every action is followed by a wait and a pause. A newly broken arm also forces the wait,
    // because StepArm starts the break only while state is kWait.
    if ((r && slots[0].breakTimer < 0.0f) || (l && slots[1].breakTimer < 0.0f) || state != kWait) {
        pauseTimer = row.pause;
        Request(kWait);
        return;
    }
    const int32_t v = BrokenTime(0), w = BrokenTime(1);
    if (v > row.regrowAfter || w > row.regrowAfter) {
        const bool both = v > row.regrowAfter && w > row.regrowAfter;
        regrowDone = 0;
        // Both arms regrow together if both are past the limit or their times differ by less than
        // 75. Against a limit of 290, times of 300 and 230 give kUni3, while 300 and 200 give
        // kUni1.
        Request(both || std::abs(v - w) < 75 ? kUni3 : (v > row.regrowAfter ? kUni1 : kUni2));
        return;
    }
    // The exact comparison works because Act clamps the timer to 0.
    if (pauseTimer != 0.0f) return;
    CCharMgr* t = lockTarget;
    if (!t)
        if (GameMain* gm = ArrangeGameMain()) t = gm->GetLeader();
    float d2 = 0.0f;
    if (t) {
        const Vector4 a = Position(), b = t->Position();
        d2 = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
    }
    const float diff = AngleDelta(facing, HeadingToTarget());
    // Truncated, so 50.9 percent becomes 50 and already counts as the lower half in ChooseOnce.
    const int32_t hpPercent = maxHp > 0.0f ? static_cast<int32_t>(100.0f * hp / maxHp) : 0;
    // d2 above 225 is the far band, above 49 the middle one: both act alike here.
    int32_t choice = kWait;
    // Up to three draws. A repeat of the last attack is turned into a wait and drawn again, but
    // the third draw stands even if it repeats.
    for (int made = 0; made < 3 && choice == kWait; ++made) {
        choice = ChooseOnce(r, l, d2, diff, hpPercent);
        if (choice >= kAtk1R && choice <= kAtk6 && choice == lastAttack && made < 2) choice = kWait;
    }
    if (choice == kAtk6) atk6Used = 1;
    if (choice >= kAtk1R && choice <= kAtk6) lastAttack = choice;
    switch (choice) {
    case kWalk:
        defaultMoveOrder = 1;
        maxSpeed = baseMaxSpeed * 0.5f;
        speed = baseMaxSpeed;
        break;
    case kRun:
        defaultMoveOrder = 1;
        maxSpeed = speed = baseMaxSpeed;
        break;
    case kAtk5:
        defaultMoveOrder = 1;
        speed = baseMaxSpeed;
        break;
    case kDistance:
        speed = 0.0f;
        defaultMoveOrder = 3;
        Push(18.0f, 0.4f * RandomFloat() - aimFacing - 0.2f);
        break;
    default:
        defaultMoveOrder = 3;
        speed = 0.0f;
        break;
    }
    Request(choice);
}

// Act calls this once, when HP falls below 2 outside the core phase. It turns off the boss's hits,
// starts ANI_UNI4 and leaves the restore to Act.
void CMonsB0033::EnterCorePhase() {
    condFlags |= 8;
    corePhase = 1;
    moveOrder = 2;
    defaultMoveOrder = 2;
    SetPartHitEnabled(-1, 0);
    {
        HitListReadGuard lock;
        ClearHitEntryFlags(this, 1);
    }
    state = kUni4;
    SetAnime(animIds[kUni4], -1, 1);
    KillMinions();
    // Drops the phase left by the previous animation, so Act cannot take an old 2 for the end
    // phase of ANI_UNI4.
    layers[0].processValue = -1;
    for (int s : {0, 1})
        if (CSubAtari* p = Part(s)) p->hp = p->maxHp = 0.0f;
    if (CSubAtari* p = Part(3)) p->hp = p->maxHp = 1.0f;
    if (CGame* game = ArrangeGame())
        for (int id : {2003550, 2003570, 2003580, 2003590, 2003610, 2003620, 2003680, 2003685, 2003660, 2003655,
                       2003700, 2003710, 2003680, 2003730})
            game->efx->StopById(id, 0, 10);
}

// Runs the arms, then the core phase in stages: entry, the ANI_UNI4 cue that sets restoreStarted,
// the HP refill, and the revival that makes the boss hittable again. The revival test stands above
// the refill, so it fires at the earliest on the call after the refill ends.
int CMonsB0033::Act() {
    stunValue = 0;
    if (pauseTimer > 0.0f) pauseTimer = std::max(pauseTimer - timeStep, 0.0f);
    if (!corePhase) {
        StepArm(0);
        StepArm(1);
        if (hp < 2.0f) EnterCorePhase();
    }
    const int32_t anime = GetAnime(-1);
    if (corePhase && !revived && restoreStarted && hpToRestore == 0.0f && anime != animIds[kUni4]) {
        // Removes kNoDeathB33 and the 8 set by EnterCorePhase, along with bit 2.
        condFlags &= ~0x4000Au;
        revived = 1;
        moveOrder = 3;
        defaultMoveOrder = 1;
        std::fill(std::begin(bossTimers), std::end(bossTimers), 0);
        RestorePart(this, Part(2), slots[2].partIndex);
        SetPartHitEnabled(slots[2].partIndex, 1);
        HitListReadGuard lock;
        SetHitEntryFlags(this, 1);
    }
    const int32_t phase = layers[0].processValue;
    if (corePhase && revived) {
        int digit = 0;
        if (phase == 1)
            for (const char* n : {"ANI_C_ATK1", "ANI_C_ATK2", "ANI_C_ATK3", "ANI_C_ATK3B"})
                if (Playing(n)) digit = n[9] - '0';
        if (fastTurn || digit) {
            const Row row = RowOf(GetModeIndex());
            // Degrees per unit of timeStep: a waiting hop at 22.5 with a timeStep of 0.5 allows
            // 11.25 degrees.
            const float deg = fastTurn ? (state == kWait ? 22.5f : 9.0f) : row.turn[digit - 1];
            facing = targetFacing = KeepAngleNear(deg * kDegB33 * timeStep, facing, HeadingToTarget());
        }
    }
    // regrowDone limits this to one regrowth per animation; PlanCombo clears it when it requests
    // the next. kUni1 restores slot 0, kUni2 slot 1 and kUni3 both.
    if (phase == 1 && !regrowDone && (Playing("ANI_UNI1") || Playing("ANI_UNI2") || Playing("ANI_UNI3"))) {
        regrowDone = 1;
        if (state != kUni2) RegrowArm(0);
        if (state != kUni1) RegrowArm(1);
    }
    if (phase == 2 && Playing("ANI_UNI4")) {
        // Overwrites the phase so that this branch does not restart the refill on the next call.
        layers[0].processValue = -1;
        restoreStarted = 1;
        CSubAtari* core = Part(2);
        maxHp = core ? core->maxHp : maxHp;
        hpToRestore = maxHp;
    }
    if (hpToRestore > 0.0f) {
        // With a maximum of 1000, the first step sets hp to 20 and leaves 980; at a timeStep of 1
        // each later step adds 20. Starting from 0 makes the steps add up to the full maximum.
        float a = std::min(hpToRestore, 20.0f);
        // From below 20 the first step starts at 0, unscaled.
        if (hp < 20.0f)
            hp = 0.0f;
        else
            a *= timeStep;
        hp = hp + a;
        if (CSubAtari* core = Part(2)) core->hp = hp.load();
        hpToRestore -= a;
        if (hpToRestore <= 0.0001f) hpToRestore = 0.0f;
    }
    return 1;
}

// breakTimer holds the stage: negative means the break has not started, 0 to 21 is the break
// itself, and at 21 brokenTime begins to count toward the regrowth.
void CMonsB0033::StepArm(int32_t i) {
    if (!IsArmBroken(i)) return;
    ArmSlot& s = slots[i];
    if (s.breakTimer < 0.0f) {
        if (state != kWait) return;
        s.breakTimer = 0.0f;
        ArmBreakAttack(i);
        CBossSAI_C::QueueNodeClip(s.arm02Node, "dead", 0);
        CBossSAI_C::QueueNodeClip(s.handNode, "dead", 0);
        PlaySE3DAt(346, Position(), 100, 0, 0, 0, 1.0f, 0);
        TraceBoss("arm break %d", ++armBreaks);
    } else if (s.breakTimer < 21.0f) {
        s.breakTimer += timeStep;
        if (s.breakTimer >= 21.0f) {
            s.breakTimer = 21.0f;
            if (s.arm02Node) s.arm02Node->ClearFlags(0x20);
            if (s.handNode) s.handNode->ClearFlags(0x20);
        }
    } else {
        s.brokenTime += timeStep;
    }
}

void CMonsB0033::ArmBreakAttack(int32_t i) {
    AttackDesc d;
    d.attacker = this;
    d.effectId = 2003810;
    d.targetMask = 12;
    d.hpFraction = 1.0f;  // the damage scale; its speed (knock factor) 1.0
    const CObj* n = slots[i].nullNode;
    // The offset is kept in a member per arm because the attack is given a pointer to it; a local
    // would be gone after the return.
    breakOffset[i] = n ? n->m_world.TranslationRow().Sub(Position()) : Vector4();
    d.localOffset = &breakOffset[i];
    if (GameMain* gm = ArrangeGameMain()) gm->AddAttack(&d, &timeStep);
}

// Returns the slot to its unbroken stage, so that the arm can break and be timed again from zero.
void CMonsB0033::RegrowArm(int32_t i) {
    ArmSlot& s = slots[i];
    s.brokenTime = 0.0f;
    s.breakTimer = -1.0f;
    CSubAtari* p = Part(i);
    if (p) p->hp = p->maxHp;
    for (CObj* n : {s.arm02Node, s.handNode}) {
        if (!n) continue;
        n->ClearFlags(0x20);
        CBossSAI_C::QueueNodeClip(n, "default", 0);
    }
    RestorePart(this, p, s.partIndex);
}

void CMonsB0033::KillMinions() {
    CGame* game = ArrangeGame();
    if (!game) return;
    for (const char* name : {"e5300_1", "e5300_2"}) {
        auto* m = dynamic_cast<CCharMgr*>(game->FindObjectByTypeName(name));
        if (!m) continue;
        // The minions step on other workers: they fall after the pass.
        ChangeAfterPass(m, [m] {
            // Checked inside the deferred call, so a minion that has fallen in the meantime is not
            // hit again.
            if (m->hp < 1.0f) return;
            const Vector4 at = m->Position();
            m->ApplyDamage(at, at, m->GetStatus(2), 0x100, 0);
        });
    }
}

int CMonsB0033::Draw(void* renderer, void* device, int pass) {
    if (initDone)
        for (int i = 0; i < 2; ++i) {
            const ArmSlot& s = slots[i];
            if (s.breakTimer < 0.0f) continue;
            // Full tint up to 6, half at 13.5 and none at 21. An arm that is not broken gets 0,
            // which clears the colour.
            const float f = IsArmBroken(i) ? std::clamp((21.0f - s.breakTimer) / 15.0f, 0.0f, 1.0f) : 0.0f;
            SetNodeTint(s.arm02Node, Vector4(f, f, 0.5f * f, 0.0f));
            SetNodeTint(s.handNode, Vector4(f, f, 0.5f * f, 0.0f));
        }
    return CCharMgr::Draw(renderer, device, pass);
}

int CMonsB0033::OnDefeat(int argument) {
    // The cleanup runs only while the defeat timer is still 0; the base class is called every
    // time.
    if (defeatTimer == 0.0f) {
        SetPartHitEnabled(-1, 0);
        {
            HitListReadGuard lock;
            ClearHitEntryFlags(this, 1);
        }
        KillMinions();
        if (CGame* game = ArrangeGame())
            for (int id : {2003850, 2003880, 2003900, 2003910, 2003920}) game->efx->StopById(id, 0, 10);
    }
    return CBossSAI::OnDefeat(argument);
}
