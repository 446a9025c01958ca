// The summoner boss: its two phases, choices, turns, camera and summons, and
// its signal and ring minions.
#include "actor/monster/bossb007.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "actor/monster/devkeys.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "core/math_matrix.h"
#include "core/math_util.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {

constexpr float kPiB007 = 3.14159274f;
constexpr float kDegB007 = 0.0174533f;
constexpr float kFiftyDeg = 50.0f * kDegB007;
// Below 1 HP the boss's first phase never takes it.
constexpr uint32_t kNoDeathFlag = 0x40000;
constexpr uint32_t kHiddenFlag = 0x4;

const char* const kB007Animes[CMonsB007::kAnimes] = {"ANI_WAIT", "ANI_ATK1", "ANI_ATK2", "ANI_ATK3",
                                                      "ANI_ATK4", "ANI_ATK5", "ANI_ATK6", "ANI_ATK7",
                                                      "ANI_DEAD", "ANI_UNI",  "ANI_UNI2"};
const char* const kE7009Animes[CMonsE7009::kAnimes] = {"ANI_WAIT", "ANI_WALK", "ANI_RUN",  "ANI_DEAD", "ANI_UNI1",
                                                       "ANI_UNI2", "ANI_ATK1", "ANI_ATK2", "ANI_ATK3"};

// Entry i of out belongs to names[i], and callers look ids up with constants such as kWait and
// kDead, so the order of a name table must match those constants. Without an object set library
// the ids become -1.
template <size_t N>
void FindAnimes(CCharMgr* c, const char* const (&names)[N], int32_t* out) {
    const ObjSetLibrary* lib = c->ObjSets();
    for (size_t i = 0; i < N; ++i) out[i] = lib ? lib->FindAnime(c->objSetId, names[i]) : -1;
}

void SetIntVarB007(CCharMgr* c, int n, int32_t value) {
    ScrValue v;
    v.SetInt(value);
    c->SetChrVar(v, n);
}

// Variables 33..36 to integer 0 and 29..32 to float 0.
void ClearPlanVars(CCharMgr* c) {
    for (int k = 33; k <= 36; ++k) SetIntVarB007(c, k, 0);
    ScrValue v;
    v.SetFloat(0.0f);
    for (int k = 29; k <= 32; ++k) c->SetChrVar(v, k);
}

// A mode outside 0..4 takes the nearest end of the row: mode 7 reads entry 4 and mode -1 reads
// entry 0.
int32_t ModeRow(const int32_t (&row)[5], int32_t mode) { return row[std::clamp(mode, 0, 4)]; }

// Null while there is no game main or no leader, so callers need a position to fall back on.
CCharMgr* LeaderB007() {
    GameMain* gm = ArrangeGameMain();
    return gm ? gm->GetLeader() : nullptr;
}

// A minion that cannot reach its boss says so once and stays on its own.
void WarnMinion(uint8_t& warned, const char* kind, const char* typeName, const char* why) {
    if (warned) return;
    warned = 1;
    std::fprintf(stderr, "%s %s: %s; not linked to the boss\n", kind, typeName, why);
}

uint8_t g_noLayerWarned = 0;

}  // namespace

// The cast yields null when the object found under that type name is of another class, so callers
// have one null case for both "absent" and "wrong class".
CMonsB007* FindB007() {
    CGame* game = ArrangeGame();
    return game ? dynamic_cast<CMonsB007*>(game->FindObjectByTypeName(CMonsB007::kTypeName)) : nullptr;
}

// == Rows and helpers ==

int32_t CMonsB007::ChoiceDelayRow(int32_t mode) { return ModeRow({20, 20, 15, 10, 5}, mode); }
// This is the phase B limit before the low-HP bonus: Act adds one at 34 % HP or less, so mode 4
// can reach three ring minions and the other modes two.
int32_t CMonsB007::SummonLimitRow(int32_t mode) { return ModeRow({1, 1, 1, 1, 2}, mode); }
int32_t CMonsB007::RingAttackDelayRow(int32_t mode) { return ModeRow({45, 30, 15, 10, 0}, mode); }

// Eases from a to b the short way round. The start is rewritten as b - d, the same direction as a
// but without a jump at the wrap: from 3.0 to -3.0 the wrapped difference is about 0.283, so the
// value runs from -3.283 to -3.0 instead of sweeping back through zero.
float CMonsB007::EaseAngle(float a, float b, float t) {
    const float d = AngleDelta(a, b);
    const float s = b - d;
    if (t <= 0.0f) return s;
    if (t >= 1.0f) return b;
    return s + d * Ease(t);
}

// Keeps the direction of p from the origin and limits its distance to kRingInner..kRingOuter; z
// passes through. Headings count from the +y axis, hence sine for x and cosine for y. The heading
// output may be null.
Vector4 CMonsB007::OnRing(const Vector4& p, float* heading) {
    const float t = AngleOf(p.x, p.y);
    const float r = std::clamp(std::sqrt(p.x * p.x + p.y * p.y), kRingInner, kRingOuter);
    if (heading) *heading = t;
    return Vector4(r * std::sin(t), r * std::cos(t), p.z);
}

// == The boss ==

void CMonsB007::OnInit() {
    lastCombo = prevCombo = pendingAttack = 0;
    thinkDelay = 90;
    ailmentImmune = 0xFFFFFFFFu;
    if (CGame* game = ArrangeGame()) {
        game->currentBoss = this;
        game->bossGaugeLayers = 2;
    }
    FindAnimes(this, kB007Animes, animIds);
    SetupCamera(true);
    condFlags |= kNoDeathFlag;
    for (int k = 33; k <= 36; ++k) SetIntVarB007(this, k, 0);
    choiceDelay = 0.0f;
    minionBits = 0;
    turnTries = 0;
    // A turnT of 1 means that no turn is under way. PlanCombo starts one by setting it to 0 and
    // Act advances it back to 1.
    turnT = 1.0f;
    turnFrom = turnTo = facing;
    minionCount = 0;
    ShuffleAttacks();
    weakPointOpen = 0;
    // The hit flag stays off outside attack 7; Act raises it when that attack's process value is
    // 1.
    ClearAtaListFlags(1);
    if (!layerHook.Bind(this, "b007:Layer3") || !layerHook.GetNode()) {
        if (!g_noLayerWarned) std::fprintf(stderr, "b007: no node b007:Layer3; the upper body does not turn\n");
        g_noLayerWarned = 1;
    }
    layerAngle = summonTimer = summonCharge = 0.0f;
    SetIntVarB007(this, 36, 0);
    choicesMade = downCount = announced = 0;
    std::fill(std::begin(downList), std::end(downList), 0);
    phaseCamera = 0;
    // This wipes the links that ring minions store in their own OnInit, so a link has to be
    // written after this line has run.
    std::fill(std::begin(e7009), std::end(e7009), nullptr);
}

// Takes an attack number 1..7 and remembers it as a choice code, which is two higher: Attack(4)
// stores 6. ChoosePhaseA and ShuffleAttacks compare against these codes to avoid repeats. Attack 7
// also resets variable 35, which Act sets once the target is out of the front arc.
void CMonsB007::Attack(int32_t n) {
    ClearCombo();
    PushCombo(static_cast<int8_t>(n), 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = 0;
    lastCombo = lastAttack = n + 2;
    if (n == 7) SetIntVarB007(this, 35, 0);
}

// Refills the phase B list with the codes 6..9 and mixes it. One draw gives both swap positions:
// 386 has 1 in bits 1..2 and 3 in bits 7..8, so entries 1 and 3 change places. Equal positions
// swap nothing. Mixing stops as soon as the first entry differs from the last attack, or after
// four passes, when a repeat is accepted.
void CMonsB007::ShuffleAttacks() {
    const int32_t fresh[4] = {7, 8, 9, 6};
    std::copy(std::begin(fresh), std::end(fresh), attackList);
    for (int pass = 0; pass < 4; ++pass) {
        for (int k = 0; k < 4; ++k) {
            const int32_t r = plat::Rand();
            std::swap(attackList[(r >> 1) & 3], attackList[(r >> 7) & 3]);
        }
        if (attackList[0] != lastAttack) break;
    }
}

void CMonsB007::MarkMinionDown(int32_t n) {
    // The bit for n makes a second report of the same minion a no-op, which keeps downCount at
    // three or less and variable 33 equal to the number of minions down.
    if (n < 0 || n > 2 || (minionBits & (1u << n))) return;
    minionBits |= 1u << n;
    TraceBoss("minion %d down", n);
    ScrValue v;
    GetChrVar(v, 33);
    v.AddAssignInt(1);
    SetChrVar(v, 33);
    downList[downCount++] = n;
}

void CMonsB007::PlanCombo() {
    if (CGame* game = ArrangeGame()) game->currentBoss = this;
    const int keys[4] = {devkeys::kP, devkeys::kO, devkeys::kI, devkeys::kU};
    const char* const names[4] = {"ANI_ATK1", "ANI_ATK2", "ANI_ATK3", "ANI_WAIT"};
    for (int k = 0; k < 4; ++k)
        if (devkeys::Pressed(keys[k])) {
            SetAnimeByName(names[k], -1, 1);
            break;
        }
    // Counts calls of PlanCombo, not timeStep, so the delay rows are measured in planning steps.
    if (choiceDelay != 0.0f) choiceDelay = std::max(choiceDelay - 1.0f, 0.0f);
    // Announces one loss per call and returns, so two minions lost together are shown one after
    // the other. Act compares the same two counters and holds phase B back until they are equal.
    if (announced < downCount) {
        const int32_t n = downList[announced++];
        SetIntVarB007(this, 34, n);
        SetAnimeByName("ANI_UNI2", -1, 1);
        if ((minionBits & 7) == 7) phaseCamera = 1;
        return;
    }
    bool ranPending = false;
    // An attack chosen by ChoosePhaseA starts here once its delay has run out, 15 calls later.
    // Codes 3..9 become attacks 1..7; any other code is dropped without an attack.
    if (choiceDelay == 0.0f && pendingAttack != 0) {
        if (pendingAttack >= 3 && pendingAttack <= 9) Attack(pendingAttack - 2);
        pendingAttack = 0;
        ranPending = true;
    }
    if (turnT != 1.0f) return;
    const float h = HeadingToTarget();
    // The threshold is 2 degrees. The first two tries start a turn and return, so the boss faces
    // its target before it chooses. A third try in a row starts the turn but goes on to choose, so
    // a target that keeps circling cannot hold off the attacks for ever.
    if (std::fabs(AngleDelta(facing, h)) > 0.0349066f) {
        turnT = 0.0f;
        turnFrom = facing;
        turnTo = h;
        if (turnTries++ < 2) return;
    }
    turnTries = 0;
    // After a pending attack has just been started, choosing again in the same call would replace
    // its combo in phase B.
    if (ranPending || choiceDelay != 0.0f) return;
    // Saves the older of the two remembered choices before the shift overwrites it; ChoosePhaseA
    // uses it to avoid alternating between two attacks.
    const int32_t p2 = prevCombo;
    prevCombo = lastCombo;
    weakPointOpen = 0;
    if (PhaseB())
        ChoosePhaseB();
    else
        ChoosePhaseA(p2);
}

void CMonsB007::ChoosePhaseA(int32_t p2) {
    choiceDelay = 15.0f;
    int32_t choice = 2;
    // Bit n is set when signal minion n is down, and code n + 3 belongs to that minion. With
    // minion 0 down the mask is 1 and the choice is between 4 and 5. With all three down, choice
    // stays 2, which PlanCombo later drops.
    const uint32_t down = minionBits & 7;
    auto half = [](int32_t a, int32_t b) {
        return static_cast<float>(plat::Rand()) * (1.0f / 32767.0f) * 100.0f < 50.0f ? a : b;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        switch (down) {
        case 0: {
            // 0 only when the draw is 32767: the fourth entry is there for it.
            const int32_t codes[4] = {3, 4, 5, 0};
            choice = codes[(3 * plat::Rand()) / 32767];
            break;
        }
        case 1: choice = half(4, 5); break;
        case 2: choice = half(3, 5); break;
        case 4: choice = half(3, 4); break;
        case 3: choice = 5; break;
        case 5: choice = 4; break;
        case 6: choice = 3; break;
        default: break;
        }
        // The first attempt refuses both of the last two choices, later ones refuse just the
        // latest. With a single minion left the code cannot change, so after three attempts the
        // repeat is taken.
        if (!((attempt == 0 && choice == p2) || choice == lastCombo)) break;
    }
    // A 0 here means nothing is pending, so PlanCombo simply chooses again when the delay ends.
    pendingAttack = choice;
    if (choice >= 3 && choice <= 5)
        if (CMonsE700X* m = e700x[choice - 3]) {
            // The minion steps on another worker: its signal waits for the pass's end.
            ChangeAfterPass(m, [m] {
                if (m->hp >= 1.0f) m->SetAnimeByName("ANI_UNI1", -1, 1);
            });
        }
    ++choicesMade;
}

void CMonsB007::ChoosePhaseB() {
    ++choicesMade;
    choiceDelay = static_cast<float>(ChoiceDelayRow(GetModeIndex()));
    int32_t taken = -1, code = 0;
    // Used entries are zeroed, so the four attacks each come up once before the list is refilled.
    for (int32_t i = 0; i < 4; ++i)
        if (attackList[i] != 0) {
            code = attackList[i], attackList[i] = 0, taken = i;
            break;
        }
    if (code) TraceBoss("phase B attack %d", code);
    switch (code) {
    case 6: Attack(4); break;
    case 7: Attack(5); break;
    case 8: Attack(6); break;
    // Attack 7 needs the target within 50 degrees of the front. Otherwise attack 4 takes its place
    // and lastAttack records 6, not 9.
    case 9: Attack(std::fabs(AngleDelta(HeadingToTarget(), facing)) <= kFiftyDeg ? 7 : 4); break;
    default: break;
    }
    // Runs after Attack, so the shuffle sees the attack just started and tries not to open the new
    // list with it.
    if (taken == 3) ShuffleAttacks();
}

int CMonsB007::Act() {
    stunValue = 0;
    if (GameMain* gm = ArrangeGameMain()) {
        // The two lines are independent: one blow that takes HP from above a third to below a
        // fifth plays both in the same step.
        if (!voice1Done && hp < maxHp / 3.0f) voice1Done = 1, gm->PlayBattleVoice(this, 843, -1, -1, 100);
        if (!voice2Done && hp < maxHp * 0.2f) voice2Done = 1, gm->PlayBattleVoice(this, 843, -1, -1, 100);
    }
    // Phase B begins from the wait animation, after the third loss has been announced. Raising
    // minionBits from 7 to 15 keeps this block from running again.
    if (AnimeIs(kWait) && minionBits == 7 && announced == downCount) {
        condFlags &= ~kNoDeathFlag;
        minionBits = 15;
        // The no-death flag has just been removed, so HP is brought up to at least 1 for the new
        // phase to start alive.
        hp = std::max(hp.load(), 1.0f);
        SetAnimeByName("ANI_UNI", -1, 1);
        summonTimer = std::min(summonTimer, 60.0f);
        TraceBoss("phase B");
    }
    const bool b = PhaseB();
    if (turnT != 1.0f) {
        // At a timeStep of 1 a turn takes 25 steps in phase A and 34 in phase B.
        turnT = std::min(turnT + (b ? 0.03f : 0.04f) * timeStep, 1.0f);
        facing = targetFacing = EaseAngle(turnFrom, turnTo, turnT);
    }
    SetupCamera(false);
    const float a = HeadingToTarget();
    const float diff = std::fabs(AngleDelta(a, facing));
    int32_t limit = b ? SummonLimitRow(GetModeIndex()) : 1;
    // The percentage is truncated, so the extra minion is allowed from just under 35 %: 3490 of
    // 10000 HP counts as 34.
    if (maxHp > 0.0f && static_cast<int32_t>(100.0f * hp / maxHp) <= 34) ++limit;
    const bool atk7 = AnimeIs(kAtk7);
    // A target that leaves the front arc during attack 7 cancels the wait, and charging for a
    // summon starts at once.
    if (atk7 && diff > kFiftyDeg) summonTimer = 0.0f;
    if (minionCount < limit && choicesMade >= 1) {
        if (summonTimer != 0.0f) {
            summonTimer = std::max(summonTimer - timeStep, 0.0f);
        } else {
            // The charge must reach 30, and a target further from the front fills it faster. At a
            // timeStep of 1 phase A needs 150 steps in front, 105 beyond a third of a right angle
            // and a bit (33.3 degrees), and 30 beyond 50 degrees; phase B needs 75 in front and 15
            // beyond 50 degrees.
            float rate;
            if (diff > kFiftyDeg)
                rate = b ? 2.0f : 1.0f;
            else if (b)
                rate = 0.4f;
            else
                rate = diff > kFiftyDeg * 2.0f / 3.0f ? 1.0f / 3.5f : 0.2f;
            summonCharge += rate * timeStep;
            // While summons are blocked the full charge is kept, so the minion comes in the first
            // step after the block ends.
            if (summonCharge >= 30.0f && !summonBlocked.load(std::memory_order_relaxed)) {
                summonCharge = 0.0f;
                SummonMinion();
                summonTimer += b ? 60.0f : 150.0f;
            }
        }
    }
    if (atk7) {
        if (layers[0].processValue == 1) {
            if (diff > kFiftyDeg) SetIntVarB007(this, 35, 1);
            if (!weakPointOpen) SetAtaListFlags(1), weakPointOpen = 1;
        } else if (weakPointOpen) {
            ClearAtaListFlags(1), weakPointOpen = 0;
        }
    }
    TurnUpperBody(GetAnime(-1), a);
    ScrValue v;
    // Variable 29 may hold a float or an integer; a value other than zero blocks summons and sends
    // the ring minions away. The flag is atomic because those minions read it from other workers.
    GetChrVar(v, 29);
    const float v29 = v.IsFloat() ? v.f : static_cast<float>(v.i);
    const bool blocked = std::fabs(v29) >= 1.1920929e-7f;
    summonBlocked.store(blocked ? 1 : 0, std::memory_order_relaxed);
    if (blocked) {
        // The ring minions step on other workers: they vanish after the pass.
        ChangeAfterPass(this, [this] {
            // Takes living minions that are in the arena, have finished appearing and are in state
            // 0. StartVanish moves them to state 3, so posting this again in the following steps
            // does not restart the vanish.
            for (CMonsE7009* m : e7009)
                if (m && m->hp >= 1.0f && m->Position().x > -50000.0f && m->state == 0 && m->ready) m->StartVanish();
        });
    }
    return 1;
}

void CMonsB007::TurnUpperBody(int32_t anime, float heading) {
    float g = 0.0f;
    const bool still = anime >= 0 && (anime == animIds[kWait] || anime == animIds[kUni] || anime == animIds[kDead]);
    if (!still) {
        // The goal returns to the middle once both the present angle and the wanted one are within
        // 15 degrees. A target at 20 degrees is followed, in about 14 steps of 1.5 degrees; if it
        // then moves to 10, the body follows it down to 15 and from there swings back to 0.
        const float k = KeepAngleNear(26.0f * kDegB007, facing, heading);
        const float d = AngleDelta(facing, k);
        if (std::fabs(layerAngle) > 15.0f * kDegB007 || std::fabs(d) > 15.0f * kDegB007) g = d;
    }
    const float step = 1.5f * kDegB007 * timeStep;
    const float before = layerAngle;
    StepToward(&layerAngle, g, -26.0f * kDegB007, 26.0f * kDegB007, -step, step);
    // A step that passes the goal stops on it: else the body swings a step
    // either side of its goal every frame.
    if ((before - g) * (layerAngle - g) < 0.0f) layerAngle = g;
    MatrixRotationZ(layerHook.matrix, layerAngle);
}

void CMonsB007::SetupCamera(bool snap) {
    if (hp < 1.0f) return;
    const int32_t frames = snap ? 2 : 10;
    focus = Position();
    // PlanCombo turns this closer view on at the third loss, and it lasts until the ANI_UNI
    // animation reaches process value 13.
    if (AnimeIs(kUni) && layers[0].processValue == 13) phaseCamera = 0;
    if (phaseCamera) {
        focus.z += 12.0f;
        SetBossCamera(10.0f, 44.5f * kDegB007, -17.5f * kDegB007, 4.25f, 0.0f, 1, 1, 1.25f, 10, &focus, 1, 1.0f,
                      1600.0f, 0, 1, 0, 0, 0, 0.0f, 0.0f, 30.0f, 1.5f);
    } else if (PhaseB()) {
        SetBossCamera(11.5f, 40.0f * kDegB007, -2.0f * kDegB007, 2.5f, 0.0f, 1, 1, 1.25f, frames, &focus, 1, 1.0f,
                      1600.0f, 0, 1, 0, 0, 0, 0.0f, 0.0f, 30.0f, 1.5f);
    } else {
        SetBossCamera(12.0f, 44.5f * kDegB007, -2.0f * kDegB007, 2.5f, 0.0f, 1, 1, 1.25f, frames, &focus, 1, 1.0f,
                      1600.0f, 0, 1, 0, 0, 0, 0.0f, 0.0f, 30.0f, 1.5f);
    }
}

void CMonsB007::SummonMinion() {
    // The phase is read now and captured, so the placement matches the moment of the summon even
    // though the rest runs later.
    const bool second = PhaseB();
    // The pool and the minion belong to other workers: the revival runs
    // after the pass, when nothing steps.
    ChangeAfterPass(this, [this, second] {
        CMonster* found = nullptr;
        for (int i = 0, n = ArrangePool::Count(); i < n && !found; ++i) {
            auto* m = dynamic_cast<CMonster*>(ArrangePool::At(i));
            if (!m || !(m->kind & 0x4) || m->typeCode != kRingType) continue;
            // A ring minion can be reused when it is dead and its death hold has run out, or when
            // it is parked far outside the arena. If none qualifies, nothing appears and
            // minionCount stays as it is, though Act has already spent the charge.
            if ((m->hp < 1.0f && m->deathHold < 0.1f) || m->Position().x <= -50000.0f) found = m;
        }
        auto* m = dynamic_cast<CMonsE7009*>(found);
        if (!m) return;
        CBossSAI_C::ReviveMinion(m, RoundToInt(GetStatus(0)));
        CCharMgr* leader = LeaderB007();
        const Vector4 lp = leader ? leader->SharedPosition() : Position();  // the leader moves on its own worker
        const float r = std::clamp(std::sqrt(lp.x * lp.x + lp.y * lp.y), kRingInner, kRingOuter);
        // A provisional spot: PlaceOnRing replaces x and y below but keeps z, so the leader's
        // height is what survives from here.
        const Vector4 at(0.0f, -r, lp.z);
        m->homePos = at;
        m->SetPosVec(at);
        m->targetFacing = kPiB007;
        m->aiState = 4;
        m->Activate();
        m->PlaceOnRing(second);
        // Its walk goal is where it now stands, not a height copied into x and y.
        m->moveGoal = m->Position();
        // Counted after a successful revival; the minion's OnDefeat takes it off again.
        ++minionCount;
        TraceBoss("summons %s", m->name);
    });
}

// == The signal minion ==

int32_t CMonsE700X::NumberOf(const char* typeName) {
    const char c = typeName ? typeName[0] : '\0';
    return c >= '0' && c <= '2' ? c - '0' : -1;
}

void CMonsE700X::OnInit() {
    static uint8_t warned = 0;
    ailmentImmune = 0xFFFFFFFFu;
    defeatHandled = 0;
    boss = FindB007();
    number = NumberOf(name);
    if (!boss) {
        WarnMinion(warned, "e700x", name, "no boss of type name b007");
        return;
    }
    if (number < 0) {
        WarnMinion(warned, "e700x", name, "its number is not 0..2");
        // Without a valid number there is no slot to link, and a null boss makes OnDefeat skip the
        // damage and the report.
        boss = nullptr;
        return;
    }
    CMonsB007* b = boss;
    const int32_t n = number;
    ChangeAfterPass(b, [b, n, self = this] { b->e700x[n] = self; });
}

int CMonsE700X::OnDefeat(int argument) {
    // OnDefeat runs repeatedly while the minion is down; this guard keeps the boss from being hurt
    // more than once for it.
    if (!defeatHandled) {
        defeatHandled = 1;
        // Its parts keep HP of their own: left on, they would hold the
        // leader's lock (and its blows) on a minion that is down.
        SetPartHitEnabled(-1, 0);
        {
            HitListReadGuard lock;
            ClearHitEntryFlags(this, 1);
        }
        if (CMonsB007* b = boss) {
            const int32_t n = number;
            // The boss steps on another worker: its loss waits for the pass's end.
            ChangeAfterPass(b, [b, n] {
                const Vector4 at = b->Position();
                // Each signal minion costs the boss a ninth of its status 1, a third for all
                // three. The loss is reported after the damage, and not at all if the boss is
                // below 1 HP by then.
                b->ApplyDamage(at, at, b->GetStatus(1) / 9.0f, 0x100, 0);
                if (b->hp >= 1.0f) b->MarkMinionDown(n);
            });
        }
    }
    // Once the death hold is over the body is moved far outside the arena.
    if (deathHold < 0.1f && defeatTimer > 0.0f) {
        Vector4 p = Position();
        p.x = -100000.0f;
        SetPosVec(p);
    }
    return CMonster::OnDefeat(argument);
}

// == The ring minion ==

int32_t CMonsE7009::NumberOf(const char* typeName) {
    // The number is the second character, 1..3, stored as 0..2. The first character is tested
    // beforehand so that an empty name is not read past its end.
    const char c = typeName && typeName[0] ? typeName[1] : '\0';
    return c >= '1' && c <= '3' ? c - '1' : -1;
}

int CMonsE7009::Action() { return ActionAs(0); }

void CMonsE7009::OnInit() {
    static uint8_t warned = 0;
    ailmentImmune = 0xFFFFFFFFu;
    boss = FindB007();
    aiState = 5;
    number = NumberOf(name);
    if (!boss) {
        WarnMinion(warned, "e7009", name, "no boss of type name b007");
        return;
    }
    if (number < 0) {
        WarnMinion(warned, "e7009", name, "its number is not 1..3");
        boss = nullptr;
        return;
    }
    CMonsB007* b = boss;
    const int32_t n = number;
    ChangeAfterPass(b, [b, n, self = this] { b->e7009[n] = self; });
}

void CMonsE7009::Activate() {
    // SummonMinion calls this for each revival, so it resets what the previous life left behind;
    // with defeatHandled still set, the next defeat would not lower the boss's minionCount.
    defeatHandled = 0;
    FindAnimes(this, kE7009Animes, animIds);
    delay = 15.0f;
    ready = 0;
    state = 0;
    std::fill(std::begin(attackCodes), std::end(attackCodes), 2);
    cursor = 0;
    SetPartHitEnabled(-1, 1);
    {
        HitListReadGuard lock;
        SetHitEntryFlags(this, 1);
    }
    SetAnimeByName("ANI_UNI1", -1, 1);
    tint = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    thirdColor = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    condFlags |= kHiddenFlag;
}

void CMonsE7009::StartVanish() {
    ClearCombo();
    PushCombo(26, 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = 0;
    // State 3 stops PlanCombo from attacking. Act moves on to state 4 when the vanish animation
    // plays, and hides the minion after that.
    state = 3;
    ready = 1;
}

void CMonsE7009::PlaceOnRing(bool second) {
    ClearPlanVars(this);
    CCharMgr* leader = LeaderB007();
    const Vector4 lp = leader ? leader->SharedPosition() : Position();  // the leader moves on its own worker
    float t = 0.0f;
    Vector4 p = CMonsB007::OnRing(Vector4(lp.x, lp.y, 0.0f), &t);
    if (second) {
        const float f = leader ? leader->SharedFacing() : 0.0f;
        // The phase B summon aims 7.5 units behind the leader: with the leader at (0, 20) and
        // heading 0 the point is (0, 12.5). If that is off the ring, it is averaged with a point
        // 6.5 units to the leader's side, and OnRing then pulls the result back into range.
        const Vector4 q(lp.x + 7.5f * std::sin(f + kPiB007), lp.y + 7.5f * std::cos(f + kPiB007), 0.0f);
        const float qr = std::sqrt(q.x * q.x + q.y * q.y);
        if (qr >= CMonsB007::kRingInner && qr <= CMonsB007::kRingOuter) {
            p = q;
        } else {
            const Vector4 c1(lp.x + 6.5f * std::sin(t + kPiB007 / 2.0f), lp.y + 6.5f * std::cos(t + kPiB007 / 2.0f), 0.0f);
            const Vector4 c2(lp.x + 6.5f * std::sin(t - kPiB007 / 2.0f), lp.y + 6.5f * std::cos(t - kPiB007 / 2.0f), 0.0f);
            auto sq = [&](const Vector4& c) { return (c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y); };
            const Vector4& c = sq(c1) < sq(c2) ? c1 : c2;
            p = Vector4((q.x + c.x) * 0.5f, (q.y + c.y) * 0.5f, 0.0f);
        }
        p = CMonsB007::OnRing(p, &t);
    }
    homePos.x = p.x, homePos.y = p.y;
    Vector4 at = Position();
    at.x = p.x, at.y = p.y;
    SetPosVec(at);
    // The heading is that of the spot seen from the origin, so the minion starts facing outward.
    facing = targetFacing = t;
}

void CMonsE7009::PlanCombo() {
    if (delay > 0.0f) delay = std::max(delay - 1.0f, 0.0f);
    if (delay != 0.0f || !ready || hp < 1.0f) return;
    // A new order is drawn when the cursor is back at 0, so each round plays the three attacks
    // once, in mixed order.
    if (cursor == 0) {
        attackCodes[0] = 2, attackCodes[1] = 3, attackCodes[2] = 4;
        for (int k = 0; k < 4; ++k) {
            // Over 32768, not 32767: the draw 32767 would index a fourth entry.
            const int32_t i = (3 * plat::Rand()) / 32768;
            const int32_t j = (3 * plat::Rand()) / 32768;
            std::swap(attackCodes[i], attackCodes[j]);
        }
    }
    if (state != 0) return;
    const int32_t code = attackCodes[cursor];
    cursor = (cursor + 1) % 3;
    if (code >= 2 && code <= 4) {
        ClearCombo();
        PushCombo(static_cast<int8_t>(code - 1), 0, 0, 0, 0, 0, 0, 0);
        thinkDelayReload = 0;
    }
    delay += static_cast<float>(CMonsB007::RingAttackDelayRow(GetModeIndex()));
}

int CMonsE7009::Act() {
    if (hp < 1.0f) return 1;
    if (state == 0) {
        condFlags &= ~kHiddenFlag;
        // Attacks wait for this: PlanCombo does nothing until the appearing animation has given
        // way and ready is set.
        if (Moving()) ready = 1;
    } else if (state == 3) {
        if (AnimeIs(kUni2)) state = 4;
    } else if (state == 4 && Moving()) {
        condFlags |= kHiddenFlag;
        SetPartHitEnabled(-1, 0);
        {
            HitListReadGuard lock;
            ClearHitEntryFlags(this, 1);
        }
        // While the boss blocks summons the minion stays hidden with its hits off. When the block
        // ends it returns at the ring point nearest the leader, with a delay of 5 instead of the
        // 15 of a fresh summon.
        if (boss && !boss->summonBlocked.load(std::memory_order_relaxed)) {
            condFlags &= ~kHiddenFlag;
            SetPartHitEnabled(-1, 1);
            {
                HitListReadGuard lock;
                SetHitEntryFlags(this, 1);
            }
            delay = 5.0f;
            ready = 0;
            state = 0;
            PlaceOnRing(false);
            SetAnimeByName("ANI_UNI1", -1, 1);
        }
    }
    return 1;
}

int CMonsE7009::OnDefeat(int argument) {
    if (deathHold < 0.1f && defeatTimer > 0.0f && !defeatHandled) {
        defeatHandled = 1;
        SetPartHitEnabled(-1, 0);
        {
            HitListReadGuard lock;
            ClearHitEntryFlags(this, 1);
        }
        if (CMonsB007* b = boss)
            ChangeAfterPass(b, [b] {
                // The count and the timer matter only to a living boss. The added 360 holds back
                // the next charge, and Act counts it down just while there is room for another
                // minion.
                if (b->hp < 1.0f) return;
                b->minionCount = std::max(b->minionCount - 1, 0);
                b->summonTimer += 360.0f;
            });
    }
    CCharMgr::OnDefeat(argument);
    return 0;
}
