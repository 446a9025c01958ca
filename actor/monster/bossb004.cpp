// The core bearer's planner, cores, down stages, core break, charge,
// relocation, pull and camera.
#include "actor/monster/bossb004.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "actor/charatari.h"
#include "actor/charlight.h"
#include "actor/motion/objset.h"
#include "actor/monster/bossparts.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/efxmgr.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {
constexpr float kPiB004 = 3.1415927f;
constexpr float kDegB004 = 0.0174533f;
// Marks a variant field as "no override". WritePreset compares it with != and no arithmetic in
// between, so exact float equality holds.
constexpr float kKeepB004 = -12345.0f;

struct B004Preset {
    int32_t style;
    float goals[5];  // distance, perspective (deg), height, yaw (deg), pitch (deg)
    float speed;
    uint8_t yaw, clamp;
    int32_t state, frames;
};
// A variant-1 row: distance, height and pitch (kKeepB004 keeps the base row's).
struct B004Variant {
    // A field left at kKeepB004 keeps what the base row wrote: v7b changes the distance to 14.5
    // and the pitch to 14 degrees but leaves the height of k7b, 1, as it is.
    float distance, height, pitch;
};

// Picks the base row by camera type and, for types 2, 3, 5 and 7, by kind. variantRow receives the
// overrides for variant 1, or null where the row has none; a type outside 1 to 8 returns null and
// WritePreset then changes nothing.
const B004Preset* PresetRowB004(int32_t type, int32_t kind, const B004Variant** variantRow) {
    static const B004Preset k1 = {2, {16.5f, 46, 3.5f, 0, 2}, 1.0f / 50, 1, 0, 0, -1};
    static const B004Preset k2a = {2, {16.5f, 46, 3.5f, 0, 2}, 1.0f / 40, 1, 0, 0, -1};
    static const B004Preset k2b = {2, {16.5f, 46, 4.25f, 0, -4}, 1.0f / 40, 1, 0, 0, -1};
    static const B004Preset k3a = {2, {23, 46, 3.5f, 0, 20}, 1.0f / 60, 1, 0, 0, -1};
    static const B004Preset k3b = {2, {18, 46, 1.5f, 0, 28}, 1.0f / 18, 1, 0, 0, -1};
    static const B004Preset k46 = {2, {20, 46, 2.5f, 0, 18}, 1.0f / 50, 1, 0, 0, -1};
    static const B004Preset k5a = {2, {11.5f, 41, 3, 0, 0}, 1.0f / 100, 1, 0, 0, -1};
    static const B004Preset k5b = {2, {16.5f, 53, 3, 0, 10}, 1.0f / 15, 1, 0, 0, -1};
    static const B004Preset k5c = {2, {16.5f, 46, 3.5f, 0, 2}, 1.0f / 50, 1, 0, 0, -1};
    static const B004Preset k5d = {2, {16.5f, 46, 3, 0, 8}, 1.0f / 30, 1, 0, 0, -1};
    static const B004Preset k5e = {2, {16.5f, 46, 3, 0, 8}, 1.0f / 50, 1, 0, 0, -1};
    static const B004Preset k7a = {2, {16, 44, 2.5f, 0, 4}, 1.0f / 40, 1, 0, 0, -1};
    static const B004Preset k7b = {2, {13, 44, 1, 0, 19}, 1.0f / 40, 1, 0, 0, -1};
    static const B004Preset k7c = {2, {16, 44, 4.25f, 0, -4}, 1.0f / 40, 1, 0, 0, -1};
    static const B004Preset k8 = {3, {14, 44, 2.5f, 0, 1}, 1.0f, 1, 1, 2, 50};
    static const B004Variant v1 = {18, 3.25f, 13}, v2b = {18, 4, 7}, v46 = {22, 2, 25}, v7a = {17.5f, 2.25f, 2},
                             v7b = {14.5f, kKeepB004, 14}, v7c = {17.5f, 4, 7};
    *variantRow = nullptr;
    switch (type) {
    case 1: *variantRow = &v1; return &k1;
    case 2:
        // The assignment binds tighter than the comma, so this stores the variant pointer and
        // returns the base row after it.
        if (kind == 0) return *variantRow = &v1, &k2a;
        return *variantRow = &v2b, &k2b;
    case 3: return kind == 0 ? &k3a : &k3b;
    case 4:
    case 6: *variantRow = &v46; return &k46;
    case 5:
        if (kind == 1 || kind == 2) return &k5a;
        if (kind == 3) return &k5b;
        if (kind == 10) return *variantRow = &v1, &k5c;
        return kind == 11 ? &k5d : &k5e;
    case 7:
        if (kind == 2) return *variantRow = &v7b, &k7b;
        if (kind == 3) return *variantRow = &v7c, &k7c;
        return *variantRow = &v7a, &k7a;
    case 8: return &k8;
    default: return nullptr;
    }
}

bool NameHasB004(const SAnimeSet* a, const char* text) { return a && std::strstr(a->name, text); }
}  // namespace

// A negative anime is rejected before the comparison, so a table entry without an animation does
// not count as playing. The steps that wait for an animation to end therefore move on instead of
// hanging.
bool CMonsB004::Plays(int32_t entry) {
    const int32_t a = attackTable[entry].anime;
    return a >= 0 && GetAnime(-1) == a;
}

// Parks the planner in state 3, which goes on to state next. With frames 0 the deadline from the
// previous wait stays in place, so once that has passed the wait costs a single turning pass.
void CMonsB004::EnterWait(int32_t frames, float scale, int32_t next) {
    waitFrames = frames, waitTurnScale = scale, waitReturn = next, planState = 3;
}

int32_t CMonsB004::CountUnbroken() const {
    return static_cast<int32_t>(std::count_if(std::begin(cores), std::end(cores), [](const Core& c) { return !c.broken; }));
}

void CMonsB004::OnInit() {
    CBossSAI_C::OnInit();
    SetDefaults();
    if (CGame* game = ArrangeGame()) game->bossGaugeLayers = 1;
    waitTurnScale = 1.0f;
    // No preset row has type 0, so the SetCameraPreset(1, ...) call further down cannot take its
    // early return and does write its row.
    cameraPreset = 0;
    planState = 1;
    pattern = 2;
    pairFirst = pairSecond = 2;
    lastChoice = 0;
    stepWait = -1;
    sideCode = 2;
    waitFrames = 0, waitUntil = 0, waitReturn = 2;
    SetIntVar(-1, 0);
    SetFloatVar(-1, 0.0f);
    for (int n = 0; n < kCores; ++n) ResetPartDamageStats(n);
    SetStunGuard(true);
    attackTable[0] = waitAnime;
    // Name i goes to table entry i + 1, since entry 0 is the wait animation. Other methods use the
    // bare entry numbers: 5 is ANI_ATK5, 8 and 9 are ANI_ATK6 and its failed form, 12 to 15 the
    // down animations. Reordering this list breaks QueueEntry, the Act steps and UpdateDown.
    static const char* const kNames[16] = {"ANI_ATK1", "ANI_ATK2", "ANI_ATK3",        "ANI_ATK4", "ANI_ATK5",  "ANI_ATK14",
                                           "ANI_ATK13", "ANI_ATK6", "ANI_ATK6_FAILED", "ANI_UNI1", "ANI_UNI2",  "ANI_UNI3",
                                           "ANI_UNI3C", "ANI_UNI4", "ANI_UNI4C",       "ANI_STEP_B"};
    static const int32_t kActions[16] = {1, 2, 3, 4, 5, 14, 13, 6, 6, 25, 26, 27, 27, 28, 28, 38};
    for (int i = 0; i < 16; ++i) attackTable[i + 1].Set(this, kNames[i], kActions[i]);
    static const char* const kNodes[kCores] = {"Bone_Lfoot_core", "Bone_Rfoot_core", "Bone_Lhand_core", "Bone_Rhand_core",
                                               "Bone_head_core"};
    for (int i = 0; i < kCores; ++i) {
        Core& c = cores[i];
        c = Core{};
        c.state = 1;
        c.index = i;
        c.part = GetPart(i);  // keeps the blows it takes by its set entry (HP mode 0)
        c.lightId = i;
        c.node = modelRoot ? modelRoot->FindNode(kNodes[i], 0) : nullptr;
        c.phase = 2.0f * static_cast<float>(i);
        c.period = 10.0f;
        // CoreEffect ignores negative ids, so the fifth core has no opening or breaking effect and
        // shows just its periodic one.
        c.openEffect = i == 4 ? -1 : 2004030;
        c.brokenEffect = i == 4 ? -1 : 2004050;
        c.periodicEffect = i == 4 ? 2004045 : 2004055;
        ResetCore(c, false);
    }
    downStage = 0;
    arenaPoints[0] = Vector4(0.0f, 7.0f, 6.0f, 0.0f);
    arenaPoints[1] = Vector4(-10.0f, 7.5f, 6.0f, 0.0f);
    arenaPoints[2] = Vector4(10.0f, 7.5f, 6.0f, 0.0f);
    // Kept because RunRelocate doubles maxSpeed for the flight and needs the original value to put
    // back.
    baseRunSpeed = maxSpeed;
    relocationPoint = arenaPoints[0];
    relocationWait = 0;
    focusRing.Clear();
    limitMode = 1;
    roll = BossBlend{};
    SetCameraPreset(1, 0, 1);
    SnapChannels();
    state = kEntering;
    blendFrames = 60;
}

int CMonsB004::Update(int argument, int phase, int fieldObject) {
    if (initDone) {
        // The lock's scope ends with this block, before the base Update runs. The camera goes
        // ahead of the cores, so a down stage begun in UpdateCores reaches the camera on the
        // following call.
        ArrangePassLock lock(*this);
        UpdateCamera();
        UpdateCameraRoll();
        UpdateCores();
    }
    return CBossSAI_C::Update(argument, phase, fieldObject);
}

int CMonsB004::OnDefeat(int argument) {
    // The defeat preset is requested while the timer still reads 0; cameraVariant is passed
    // through so that the framing side does not change with it.
    if (defeatTimer == 0.0f) SetCameraPreset(8, cameraVariant, 0);
    return CBossSAI::OnDefeat(argument);
}

// Runs the three planner states that last over many passes. For these PlanCombo just sets
// repeatCount to 10 and returns; the Run methods step that counter and set planState back to
// pattern when they finish.
int CMonsB004::Act() {
    switch (planState) {
    case 10: RunCoreBreak(); break;
    case 9: RunCharge(); break;
    case 11: RunRelocate(); break;
    default: break;
    }
    if (Plays(7)) PullParty();
    spareFlag = stunTime != 0.0f ? 1 : 0;
    return 1;
}

// == Queueing ==

void CMonsB004::QueueEntry(int32_t entry, int32_t wait) {
    PushCombo(static_cast<int8_t>(attackTable[entry].action), 0, 0, 0, 0, 0, 0, 0);
    // A negative wait asks for a rolled pause that shrinks as the difficulty level rises. Entry 3
    // gives 25 to 32 at level 0 and 5 to 12 at level 2; entry 4 gives 16 to 19 and 0 to 3.
    if (wait < 0) {
        const int32_t r = static_cast<int32_t>(plat::Rand()), L = difficultyLevel;
        switch (entry) {
        case 3: wait = (r & 7) - 10 * L + 25; break;
        case 4: wait = (r & 3) + 8 * (2 - L); break;
        case 7: wait = (r & 3) - 4 * L + 10; break;   // ANI_ATK13
        case 6: wait = (r & 3) - 9 * L + 20; break;   // ANI_ATK14
        case 16: wait = (r & 3) - 4 * L + 10; break;  // ANI_STEP_B
        default: wait = (r & 3) - 8 * L + 20; break;  // ANI_ATK1 or 2
        }
    }
    thinkDelayReload = static_cast<int16_t>(wait);
}

void CMonsB004::QueueAtk1Or2(int32_t side, int32_t wait) {
    // Side 2 picks by the leader's bearing: above 0 gives entry 1, while 0 or below gives entry 2.
    // Otherwise side 0 forces entry 1 and other values entry 2.
    const int32_t entry = side == 2 ? (leaderBearing > 0.0f ? 1 : 2) : side == 0 ? 1 : 2;
    QueueEntry(entry, wait);
}

void CMonsB004::BeginCoreBreak(int32_t wait) {
    // planState stays 10 while the attack runs, so the planner may call this again. Without the
    // guard repeatCount would drop back to 10 and RunCoreBreak would restart the animation.
    if (repeatCount >= 10) return;
    coreBreakWait = static_cast<int16_t>(wait >= 0 ? wait : (plat::Rand() & 7) - 10 * difficultyLevel + 30);
    repeatCount = 10;
}

// == Planner ==

void CMonsB004::PlanCombo() {
    // A pass ends at a return, with planState kept for the next one. The two continue statements
    // let a newly chosen state run in the same pass, so S and the leader values are read afresh at
    // the top.
    for (;;) {
        const int32_t S = planState;
        const float D = leaderDistSq2, A = leaderBearing;
        if (S == 0 || S == 4) {
            planState = 2;
            return;
        }
        if (S == 1) {
            EnterWait(90, 1.0f, 2);
            return;
        }
        if (S < 0 || S > 15) {
            EnterWait(0, 1.0f, 2);
            return;
        }
        if (S == 3) {
            // Turns the frame count into a deadline once and clears it; otherwise the deadline
            // would move on with each pass and the wait would not end. At aiTick 500 with 90
            // frames the planner leaves at 590.
            if (waitFrames != 0) {
                waitUntil = static_cast<uint32_t>(aiTick) + static_cast<uint32_t>(waitFrames);
                waitFrames = 0;
            }
            rSpdScale = waitTurnScale;
            TurnToTarget(-180.0f, 180.0f, (plat::Rand() & 7) + 10);
            if (static_cast<uint32_t>(aiTick) >= waitUntil) planState = waitReturn;
            return;
        }
        // State 5 belongs to the down stages. The planner stays idle here until UpdateDown moves
        // planState to 2 or 11.
        if (S == 5) return;
        // The first time these states are reached with repeatCount 0 they go through a zero-frame
        // wait, which turns the boss towards its target. The counter is then 1, so the detour is
        // not repeated, and being below 10 it still lets BeginCoreBreak start.
        if ((S == 6 || S == 10 || S == 12) && repeatCount == 0) {
            repeatCount = 1;
            EnterWait(0, 1.0f, S);
            return;
        }
        switch (S) {
        case 2: {
            ClearCombo();
            rSpdScale = 1.0f;
            // repeatCount must be 0 before a choice: a value of 10 or more left by the last action
            // would keep states 9, 10 and 11 from starting anew. pattern 2 sends a finished single
            // step back to this choice.
            waitReturn = 2, pattern = 2, planState = 0, repeatCount = 0, subStep = 0, stepWait = -1;
            SetIntVar(2, 0);
            SetIntVar(3, 0);
            SetFloatVar(2, 0.0f);
            SetFloatVar(3, 0.0f);
            const int32_t P = GetHPPercent();
            // After a core break attack the next one is held off by 30 times 30 to 49, so 900 to
            // 1470 on the timer. The choice of state 10 below requires this timer to be at 0.
            if (lastChoice == 10) timers[2] = 30.0f * static_cast<float>(plat::Rand() % 20 + 30);
            const Vector4& me = Position();
            int32_t next = 0;
            // At y of 5 or less the boss favours getting away. D is a squared distance, so 150 is
            // about 12.2 units: inside it state 7 has a 50% chance and state 8 a quarter of the
            // rest, 12.5%. With nothing chosen the fallback is relocation, state 11.
            if (me.y <= 5.0f) {
                if (lastChoice != 7 && lastChoice != 8) {
                    if (D < 150.0f && plat::Rand() % 100 < 50)
                        next = 7;
                    else if (plat::Rand() % 100 < 25)
                        next = 8;
                }
                if (lastChoice != 13) {
                    Vector4 seg(0.0f, 100.0f, 0.0f);
                    seg.RotateZ(-facing);
                    GameMain* gm = ArrangeGameMain();
                    // The probe is 100 long and opposite to the push in RunCharge. The step is
                    // taken if the probe hits and the spot 12 units along it (0.12 of 100) lies
                    // beyond y = collR + 5. It replaces a 7 or 8 chosen above.
                    if (gm && gm->HitCheck(me, seg, nullptr, nullptr, 3, nullptr) && me.y + 0.12f * seg.y > collR + 5.0f)
                        next = 13;
                }
                if (next == 0) next = 11;
            } else {
                GameMain* gm = ArrangeGameMain();
                CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
                if (P <= 50 && timers[2] == 0.0f) {
                    // With the leader closer than about 3.2 units, over 90 degrees off, or at a
                    // larger y than the boss, state 14 is put before the core break attack. It
                    // plays entry 7, during which PullParty pushes members with a larger y back
                    // towards lower y.
                    if (D < 10.0f || std::fabs(A) > 90.0f * kDegB004 || (leader && me.y < leader->SharedPosition().y))
                        pairFirst = 14, pairSecond = 10, next = 15;
                    else
                        next = 10;
                } else if (std::fabs(A) > 90.0f * kDegB004 && lastChoice != 11 && lastChoice != 14 &&
                           plat::Rand() % 100 < 25) {
                    next = 14;
                } else if (D < 10.0f && lastChoice != 14) {
                    next = 14;
                } else {
                    // The numbers are planner states, not table entries. Close up no pair opens
                    // with 12; from D = 150 on, state 7 drops out, which leaves eight of the ten
                    // middle pairs, so r & 7 covers that table exactly.
                    static const int32_t kNear[5][2] = {{6, 7}, {6, 6}, {6, 8}, {6, 9}, {9, 9}};
                    static const int32_t kMid[10][2] = {{6, 7},  {6, 6},  {6, 8},   {6, 9},  {9, 9},
                                                        {12, 7}, {12, 6}, {12, 12}, {12, 8}, {12, 9}};
                    static const int32_t kFar[8][2] = {{6, 6},  {6, 8},   {6, 9},  {9, 9},
                                                       {12, 6}, {12, 12}, {12, 8}, {12, 9}};
                    const uint32_t r = plat::Rand();
                    const int32_t* pair = D < 10.0f ? kNear[r % 5] : D < 150.0f ? kMid[r % 10] : kFar[r & 7];
                    pairFirst = pair[0], pairSecond = pair[1], next = 15;
                }
            }
            planState = next;
            lastHPPercent = P;
            continue;
        }
        // States that break have queued a combo entry and are finished by the shared code after
        // the switch. States 9, 10 and 11 return instead, since their Run methods do that
        // bookkeeping when the action ends.
        case 6: QueueAtk1Or2(sideCode, stepWait); break;
        case 7: QueueEntry(3, stepWait); break;
        case 8: QueueEntry(4, stepWait); break;
        case 12: QueueEntry(6, stepWait); break;
        case 13: QueueEntry(16, stepWait); break;
        case 14: QueueEntry(7, stepWait); break;
        case 9:
            // Sets up the charge once: RunCharge waits for the value 10, and later passes find a
            // higher counter and leave it alone. At level 1 the rolled pause is 15 to 22.
            if (repeatCount < 10) {
                chargeWait = static_cast<int16_t>(stepWait >= 0 ? stepWait : (plat::Rand() & 7) - 10 * difficultyLevel + 25);
                repeatCount = 10;
            }
            lastChoice = 9;
            return;
        case 10:
            BeginCoreBreak(stepWait);
            lastChoice = 10;
            return;
        case 11:
            if (repeatCount < 10) {
                relocationWait = static_cast<int16_t>(stepWait >= 0 ? stepWait : (plat::Rand() & 3) - 4 * difficultyLevel + 10);
                repeatCount = 10;
            }
            lastChoice = 11;
            return;
        case 15:
            // With pattern at 15 a finished step comes back here for the next half of the pair.
            // StepPair has to change planState, because the continue below would otherwise loop on
            // this case.
            pattern = 15;
            StepPair(planState, pairFirst, pairSecond, stepWait);
            continue;
        default: return;
        }
        // After an attack step.
        rSpdScale = 1.0f;
        ++attackCount;
        lastChoice = S;
        stepWait = -1;
        planState = pattern;
        return;
    }
}

// == Actions from Act ==

void CMonsB004::RunCharge() {
    // repeatCount serves as the step counter: 10 is ready to start, 20 is running, 21 means the
    // ground attack has been placed. Below 10 the planner has not set the charge up yet, and the
    // method returns.
    int32_t& F = repeatCount;
    const int32_t s = layers[0].processValue;
    const int32_t L = difficultyLevel;
    if (F == 10) {
        SetAnime(attackTable[5].anime, -1, 1);
        F = 20;
        rSpdScale = 0.5f * static_cast<float>(L) + 2.0f;
    }
    if (F != 20 && F != 21) return;
    if (s == 1) {
        if (GameMain* gm = ArrangeGameMain()) lockTarget = gm->GetLeader();
        // D is squared, so at level 1 the limit of 20 means about 4.5 units. Nearer than that the
        // boss gets no more push and does not run on through the leader.
        if (leaderDistSq2 > 30.0f - 10.0f * static_cast<float>(L)) {
            Vector4 add(0.0f, 0.25f, 0.0f);
            add.RotateZ(kPiB004 - facing);
            // Compares squared speed with 0.75 squared, so the 0.25 push is added while the boss
            // is slower than 0.75.
            if (walkVec.x * walkVec.x + walkVec.y * walkVec.y + walkVec.z * walkVec.z < 0.5625f)
                SetMoveVec(walkVec.x + add.x, walkVec.y + add.y, walkVec.z + add.z);
        }
    } else if (s == 2 && F == 20) {
        // The offset cancels the boss's height above the ground, so the attack appears at ground
        // level even if the boss is in the air.
        const Vector4 off(0.0f, 0.0f, groundPoint.z - Position().z);
        AddAttackAtOffset(2004020, 36, 0x40000, 1.3f, 0, &off);
        // UpdateCamera reads the 3 and switches camera type 3 to its second row. F = 21 keeps the
        // attack from being placed twice.
        layers[0].processValue = 3;
        F = 21;
    }
    // The pass that starts the animation gets here as well, so SetAnime must take effect at once
    // or the charge would end on its first pass.
    if (!Plays(5)) {
        rSpdScale = 1.0f;
        planState = pattern;
        ++attackCount;
        thinkDelay = chargeWait;
        stepWait = -1;
    }
}

void CMonsB004::RunCoreBreak() {
    int32_t& F = repeatCount;
    const int32_t s = layers[0].processValue;
    if (F == 10) {
        // A snapshot to compare against: a later count below it means that a core was broken
        // during the attack.
        coresLeft = CountUnbroken();
        SetAnime(attackTable[8].anime, -1, 1);
        F = 20;
    } else if (F == 20) {
        if (Plays(8)) {
            // Breaking a core stops the attack while the stage value is below 10. From 10 on a
            // break no longer interrupts it and the animation runs to its end.
            if (s < 10 && CountUnbroken() < coresLeft) {
                StopCoreEffects();
                SetAnime(attackTable[9].anime, -1, 1);
                ++coreBreakFailures;
                F = 50;
            }
        } else {
            F = 90;
        }
    } else if (F == 50) {
        if (!Plays(9)) F = 90;
    }
    // Tested apart from the chain above, so a step that sets 90 finishes in the same pass.
    if (F == 90) {
        rSpdScale = 1.0f;
        ++attackCount;
        thinkDelay = coreBreakWait;
        stepWait = -1;
        planState = pattern;
    }
}

void CMonsB004::RunRelocate() {
    int32_t& F = repeatCount;
    if (F == 10) {
        if (GetIntVar(0) == 0) SetAnime(attackTable[10].anime, -1, 1);
        const Vector4& me = Position();
        // Taken before relocationPoint is overwritten, from squared distances. If the last goal
        // was point 1 or 2, the smallest is 100.25 and T about 75.2, which rules out points within
        // about 8.7 units of the boss. If it was point 0, T is 0 and all three qualify.
        const float T = 0.75f * std::min({1e8f, arenaPoints[0].DistanceSq3(relocationPoint),
                                          arenaPoints[1].DistanceSq3(arenaPoints[0])});
        int32_t candidates[3], n = 0;
        for (int i = 0; i < 3; ++i)
            if (arenaPoints[i].DistanceSq3(me) >= T) candidates[n++] = i;
        const uint32_t r = plat::Rand();
        relocationPoint = n > 0 ? arenaPoints[candidates[r % static_cast<uint32_t>(n)]] : arenaPoints[r % 3];
        F = 20;
    } else if (F == 20) {
        // If the start animation was skipped because integer variable 0 was not 0, this test
        // passes right away and the flight begins without it.
        if (!Plays(10)) {
            orderParam[0] = 1.0f;
            moveGoal = relocationPoint;
            aiTimer = aimTimer = 90;
            maxSpeed = baseRunSpeed * 2.0f;
            moveOrder = 7;
            aimMode = 0;
            F = 30;
        }
    } else if (F == 30) {
        // The order number changing away from 7 is the sign that the flight is over; the follow-up
        // order 3 is awaited in the same way before the speed is put back.
        if (moveOrder != 7) {
            aiTimer = aimTimer = 45;
            moveOrder = 3;
            aimMode = 0;
            F = 31;
        }
    } else if (F == 31) {
        if (moveOrder != 3) {
            maxSpeed = baseRunSpeed;
            SetAnime(attackTable[11].anime, -1, 1);
            F = 40;
        }
    } else if (F == 40) {
        if (!Plays(11)) F = 90;
    }
    if (F == 90) {
        rSpdScale = 1.0f;
        planState = pattern;
        ++attackCount;
        thinkDelay = relocationWait;
        stepWait = -1;
    }
}

void CMonsB004::PullParty() {
    if (layers[0].processValue != 1) return;
    const float y = Position().y;
    // y is captured by value, so the test on each member uses the boss position read above.
    PushPresentMembers([y](const Vector4& m) { return m.y > y; }, Vector4(0.0f, -0.5f, 0.0f));
}

// == Cores ==

void CMonsB004::Armour(Core& c) {
    if (!c.part) return;
    SetPartNoRecoil(c.index, 1);
    // Overwrites the live defense but not savedGuard, from which SetCoreOpen restores the value
    // when the core opens.
    c.part->defense = 9999.0f;
    c.part->stateFlags |= 0x2000u;
    HitListReadGuard lock;
    SetHitEntryFlags(c.part, 4096);
}

void CMonsB004::SetCoreOpen(Core& c, bool open) {
    if (!c.part) return;
    SetPartNoRecoil(c.index, 1);
    if (!open) {
        Armour(c);
        return;
    }
    c.part->defense = c.savedGuard;
    c.part->stateFlags &= ~0x2000u;
    c.part->deadEffect = c.part->weakEffect = c.brokenEffect;
    HitListReadGuard lock;
    // An opened core with less than 1 HP keeps the hit entry flag, so opening alone does not lift
    // it from an empty core.
    if (c.part->hp >= 1.0f)
        ClearHitEntryFlags(c.part, 4096);
    else
        SetHitEntryFlags(c.part, 4096);
}

// Refills a core from its set entry. It leaves the state and the broken flag alone: UpdateCore
// sees the HP back at 1 or more on its next pass and takes the core from broken to closing.
void CMonsB004::ResetCore(Core& c, bool open) {
    const ObjSetLibrary* lib = ObjSets();
    const SSubAtariSet* entry = nullptr;
    if (!c.part || !lib || !lib->GetSubAtari(objSetId, c.index, &entry) || !entry) return;
    ResetSubAtari(c.part, entry);
    c.part->hp = c.part->maxHp;
    const int32_t percent = entry->paramA[1];
    // The percentage scales the boss's own defense, so 50 gives half of it; 0 means no scaling and
    // gives the full value.
    c.part->defense = percent != 0 ? defense * static_cast<float>(percent) * 0.01f : defense;
    // Must be saved before SetCoreOpen, which may call Armour and replace the defense with 9999.
    c.savedGuard = c.part->defense;
    SetCoreOpen(c, open);
}

void CMonsB004::SetCoreLight(Core& c, int32_t mode) {
    CharLight* light = FindCharLight(c.lightId);
    if (!light) return;
    switch (mode) {
    case 0: light->SetBrightness(0.0f, 0.0f, 0.0f); break;
    case 1:
        light->SetColor(255, 64, 0);
        light->SetBrightness(0.5f, 0.1f, 0.25f);
        light->SetRadius(1.25f, 0.25f, 0.25f);
        break;
    case 2:
        light->SetColor(150, 175, 0);
        light->SetBrightness(0.2f, 0.35f, 0.5f);
        light->SetRadius(2.0f, 0.1f, 0.1f);
        break;
    default: break;
    }
}

void CMonsB004::CoreEffect(Core& c, int32_t id) {
    if (id < 0 || !c.node) return;
    if (GameMain* gm = ArrangeGameMain()) gm->SpawnEffect(id, c.node->m_world.CopyTranslation(), Vector4(), nullptr, this, nullptr, 0);
}

void CMonsB004::NodeClips(Core& c, const char* clip, const char* keep) {
    if (!c.node) return;
    const char* name = nullptr;
    // A substring test, so "open" matches "open_keep" too: a node already in the wanted pose or on
    // its way there does not restart the clip.
    if (GetNodeClip(c.node, &name) && name && std::strstr(name, clip)) return;
    QueueNodeClip(c.node, clip, 0);
    QueueNodeClip(c.node, keep, 1);
}

// States run 0 closing, 1 closed, 2 opening, 3 open, 4 breaking, 5 broken. The first switch
// advances timers, the HP test may overrule its result, and the second switch does the entry work
// once, when the state differs from the one at the start.
void CMonsB004::UpdateCore(Core& c, float footRequest, float handRequest) {
    if (c.index == 4) {
        if (downStage == 2 && layers[0].processValue == 1) {
            // For the fifth core broken doubles as a latch, so the guard is lifted once on
            // entering the window and Armour runs once on leaving it. Being marked broken also
            // turns on its periodic effect and keeps its gaugeCount at 0.
            if (!c.broken) SetCoreOpen(c, true);
            c.broken = c.open = 1;
        } else {
            if (c.broken && c.part) Armour(c);
            c.broken = c.open = 0;
        }
        return;
    }
    const float request = c.index < 2 ? footRequest : handRequest;
    const float E = elapsed;
    const int32_t before = c.state;
    switch (c.state) {
    case 0:
        c.delay -= E;
        if (c.delay > 0.0f) break;
        c.delay = 0.0f;
        SetCoreLight(c, 0);
        c.state = 1;
        [[fallthrough]];
    case 1:
        if (request > 0.0f) c.openTimer = request, c.state = 2;
        break;
    case 2:
        c.delay -= E;
        if (c.delay > 0.0f) break;
        c.delay = 0.0f;
        SetCoreLight(c, 1);
        c.state = 3;
        [[fallthrough]];
    case 3:
        if (request != 0.0f) c.openTimer = request;
        // A timer of 1000 or more does not run down, so the core stays open until a new request
        // replaces it. A negative request closes it in the same pass.
        if (c.openTimer < 1000.0f) c.openTimer -= E;
        if (c.openTimer <= 0.0f) c.state = 0;
        break;
    case 4:
        SetCoreLight(c, 2);
        c.state = 5;
        break;
    default: break;
    }
    if (c.part) {
        // HP has the last word over the timers: a refilled core leaves the broken states, and one
        // below 1 HP breaks from whichever other state it is in.
        if ((c.state == 4 || c.state == 5) && c.part->hp >= 1.0f)
            c.state = 0;
        else if (c.state != 4 && c.state != 5 && c.part->hp < 1.0f)
            c.state = 4;
    }
    if (c.state == before) return;
    switch (c.state) {
    case 2:
        CoreEffect(c, c.openEffect);
        NodeClips(c, "open", "open_keep");
        c.delay = 5.0f;
        c.broken = 0, c.open = 1;
        SetCoreOpen(c, true);
        TraceBoss("open %d core %d", ++coreOpenings, c.index);
        break;
    case 0:
        CoreEffect(c, c.openEffect);
        NodeClips(c, "close", "close_keep");
        c.delay = 5.0f;
        c.broken = c.open = 0;
        if (c.part) Armour(c);
        break;
    case 4:
        CoreEffect(c, c.brokenEffect);
        NodeClips(c, "close", "close_keep");
        if (GameMain* gm = ArrangeGameMain(); gm && gm->camera) {
            // The camera is shared, so the quake is started under its lock.
            std::lock_guard<std::mutex> lock(GameCameraLock());
            gm->camera->StartQuake(0.5f, 0.05f, 5);
        }
        c.broken = 1, c.open = 0;
        SetCoreOpen(c, false);
        TraceBoss("break %d core %d", ++coreBreaks, c.index);
        break;
    default: break;
    }
}

void CMonsB004::UpdateCores() {
    if (hp < 1.0f) return;
    float a = GetFloatVar(0), b = GetFloatVar(1);
    // Short requests are raised to 5, the same length as the opening delay. Zero and negative
    // requests pass unchanged, as they mean "none" and "close now".
    if (a > 0.0f && a < 5.0f) a = 5.0f;
    if (b > 0.0f && b < 5.0f) b = 5.0f;
    for (Core& c : cores) {
        UpdateCore(c, a, b);
        if (c.part) c.part->gaugeCount = (c.open && !c.broken) ? 300 : 0;
    }
    // Requests last one pass. They are cleared before UpdateDown because its recovery step writes
    // new ones for the next pass, and clearing afterwards would lose them.
    SetFloatVar(0, 0.0f);
    SetFloatVar(1, 0.0f);
    EmitCoreEffects();
    UpdateDown();
}

void CMonsB004::EmitCoreEffects() {
    for (Core& c : cores) {
        const float now = c.phase + globalTimer;
        if (now - c.lastEmission < c.period) continue;
        // The clock advances even if nothing is shown, so a core that has just broken waits for
        // its next beat instead of emitting at once.
        c.lastEmission = now;
        if (hp >= 1.0f && c.broken) CoreEffect(c, c.periodicEffect);
    }
}

void CMonsB004::StopCoreEffects() {
    CGame* game = ArrangeGame();
    CEfxMgr* efx = game ? game->efx : nullptr;
    if (!efx) return;
    efx->StopById(2004320, 0, 0);
    efx->StopById(2004340, 0, 1);
    efx->StopById(2004370, 0, 0);
}

void CMonsB004::UpdateDown() {
    const int32_t s = layers[0].processValue;
    const int32_t L = difficultyLevel;
    auto ending = [&] {
        stateFlags &= ~0x40000u;
        downStage = 0;
        planState = 2;
        // downStage is already 0 here, yet the stage does not start again: UpdateCores runs
        // UpdateCore first on the next pass, and the refilled HP clears the broken flags before
        // they are tested.
        for (Core& c : cores) ResetCore(c, false);
    };
    auto recovery = [&] {
        stateFlags |= 0x40000u;
        // UpdateCores raises the 1 to 5, so a core still open gets a timer of 5 and closes soon,
        // even if it was being held open.
        SetFloatVar(0, 1.0f);
        SetFloatVar(1, 1.0f);
        downStage = 3;
    };
    switch (downStage) {
    case 0:
        if (cores[0].broken && cores[1].broken) {
            SetAnime(attackTable[12].anime, -1, 1);
            // Cleared so that the damage sums in stages 1 and 2 count from the start of the down.
            for (int n = 0; n < kCores; ++n) ResetPartDamageStats(n);
            StopCoreEffects();
            rSpdScale = 1.0f;
            timers[0] = 900.0f;
            downStage = 1;
            // Takes the planner out of whatever it was doing; Act has no step for state 5 either,
            // so a running charge or relocation stops.
            planState = 5;
            TraceBoss("down 1");
        }
        break;
    case 1:
        if (!Plays(12) && !Plays(14)) {
            ending();
        } else if (s == 1 && cores[2].broken && cores[3].broken) {
            SetAnime(attackTable[14].anime, -1, 1);
            timers[0] = 900.0f;
            downStage = 2;
            planState = 5;
            TraceBoss("down 2");
        } else if (timers[0] == 0.0f) {
            SetAnime(attackTable[13].anime, -1, 1);
            ResetCore(cores[0], false);
            ResetCore(cores[1], false);
            recovery();
        } else {
            float hands = 0.0f;
            for (int n : {2, 3})
                if (cores[n].part) hands += cores[n].part->maxHp;
            // Enough damage cuts the remaining down time to 150 - 30 * L, 120 at level 1. The min
            // keeps later passes from raising the timer again.
            if (SumPartDamage(0, 4) >= 0.5f * hands) timers[0] = std::min(timers[0], 150.0f - 30.0f * static_cast<float>(L));
        }
        break;
    case 2:
        if (!Plays(14)) {
            ending();
        } else if (timers[0] == 0.0f) {
            SetAnime(attackTable[15].anime, -1, 1);
            for (int n = 0; n < 4; ++n) ResetCore(cores[n], false);
            recovery();
        } else if (SumPartDamage(4, 4) >= 0.2f * maxHp) {
            timers[0] = std::min(timers[0], 180.0f - 30.0f * static_cast<float>(L));
        }
        break;
    case 3:
        if (Plays(13) || Plays(15)) break;
        planState = 11;
        relocationPoint = arenaPoints[plat::Rand() % 3];
        stateFlags &= ~0x40000u;
        // The planner sets up relocation just when the counter is below 10, and an action cut off
        // by the down may have left it higher.
        repeatCount = 0;
        downStage = 0;
        break;
    default: break;
    }
}

// == Camera ==

float CMonsB004::CameraU() {
    // Returns the boss's offset from the leader along the view's y direction, negative on the
    // other side. Without a leader or a view it gives 0, which callers treat as close.
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    CameraView view;
    if (!leader || !ReadCameraView(view)) return 0.0f;
    const Vector4 l = leader->SharedPosition();
    Vector4 d(Position().x - l.x, Position().y - l.y, 0.0f);
    d.RotateZ(-view.yaw);
    return d.y;
}

void CMonsB004::WritePreset(int32_t type, int32_t variant, int32_t kind) {
    const B004Variant* v = nullptr;
    const B004Preset* p = PresetRowB004(type, kind, &v);
    if (!p) return;
    WriteRow(p->style, p->goals, p->speed, p->yaw, p->clamp, p->state, p->frames);
    if (variant == 1 && v) {
        if (v->distance != kKeepB004) goals[kDistance] = v->distance;
        if (v->height != kKeepB004) goals[kHeight] = v->height;
        if (v->pitch != kKeepB004) goals[kPitch] = v->pitch * kDegB004;
    }
}

void CMonsB004::SetCameraPreset(int32_t type, int32_t variant, int32_t kind) {
    // UpdateCamera calls this on each pass, so without the early return the channels would be
    // retargeted constantly.
    if (type == cameraPreset && variant == cameraVariant && kind == cameraKind) return;
    WritePreset(type, variant, kind);
    Retarget();
    cameraPreset = type, cameraVariant = variant, cameraKind = kind;
}

void CMonsB004::UpdateCamera() {
    const int32_t s = layers[0].processValue;
    int32_t type, kind = cameraKind;
    // The order is the priority: defeat, then the down, then the planner's long actions, then
    // single animations. kind keeps its old value where a branch sets none, so it causes no
    // needless preset change.
    if (hp < 1.0f) {
        type = 8;
    } else if (planState == 5) {
        type = 7, kind = downStage;
    } else if (planState == 10) {
        type = 5, kind = s;
    } else if (planState == 11) {
        type = 2, kind = GetIntVar(0);
    } else if (planState == 9) {
        type = 3, kind = s == 3 ? 1 : 0;
    } else if (Plays(3)) {
        type = 4;
    } else if (Plays(6) && s == 1) {
        type = 6;
        // Holds type 6 for a short while after the stage value leaves 1, so the view does not jump
        // straight back to type 1.
        timers[1] = 10.0f;
    } else {
        type = timers[1] > 0.0f ? 6 : 1;
    }
    const float u = CameraU();
    int32_t variant = std::clamp(cameraVariant, 0, 1);
    // Two limits stop the variant from flickering: it turns on above 10.5 and off below 7.5, and
    // at 9 it stays as it was.
    if (variant == 0 && u > 10.5f)
        variant = 1;
    else if (variant == 1 && u < 7.5f)
        variant = 0;
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    CameraView view;
    if (leader && ReadCameraView(view)) {
        Vector4 base = leader->SharedPosition();
        if (u < 1.5f) {
            // Moves the base back so that the boss counts as at least 1.5 ahead of it: at u = 0.5
            // the shift is -1, and 0.5 + 1 = 1.5.
            Vector4 shift(0.0f, u - 1.5f, 0.0f);
            shift.RotateZ(view.yaw);
            base = Vector4(base.x + shift.x, base.y + shift.y, base.z);
        }
        const Vector4& me = Position();
        Vector4 m((me.x + base.x) * 0.5f, (me.y + base.y) * 0.5f, 0.0f);
        const float floor = leader->SharedGroundZ();  // the leader lands on its own worker
        // The leader's real height is used during a knockdown and the ground height otherwise, so
        // a jump does not lift the view. The cap of 2 above the floor limits a high launch.
        const float h = NameHasB004(leader->SharedAnimeData(), "KNOCKDOWN") ? leader->SharedPosition().z : floor;
        m.z = std::min(h, floor + 2.0f);
        focus = focusRing.Push(PullWithin(m, base, type == 8 ? 8.0f : 3.0f));
    }
    SetCameraPreset(type, variant, kind);
    StepChannels();
}

void CMonsB004::UpdateCameraRoll() {
    // Presets without the yaw limits roll back to 0, yet the frame still
    // applies its limits.
    const bool wasOff = !limitsOn;
    const float goal = wasOff ? 0.0f : 45.0f * kDegB004;
    // Forced on for the Apply call and put back at the end. If it stayed on, the next pass would
    // read wasOff as false and open the roll to 45 degrees.
    limitsOn = 1;
    roll.speed = CBossC_Camera::speed;
    roll.Retarget(goal);
    roll.Step();
    const float u = CameraU();
    // Widens the limit as the boss comes close or passes the leader: 12 from u = 1.5 up, 15 at u =
    // 0.5, with no jump at the border.
    const float G = u < 1.5f ? (1.5f - u) * 3.0f + 12.0f : 12.0f;
    Apply(this, 1.5f, -roll.current, roll.current, G, 3.0f);
    if (wasOff) limitsOn = 0;
}
