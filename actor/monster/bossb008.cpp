// The duelling boss: move chains from its transition tables, the guard and
// counter window, side-steps, the pressure meter, the grab pull, the dash
// with after-images and its camera director.
#include "actor/monster/bossb008.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/efxinstance.h"
#include "effect/efxmgr.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "platform/random.h"

namespace {

constexpr float kPiB008 = 3.14159274f;
constexpr float kDegB008 = 0.0174533f;

int32_t Rand() { return static_cast<int32_t>(plat::Rand()); }

// The rows of a table as pointers to their heads.
int32_t TableRows(const int8_t* table, const int8_t** rows, int32_t room) {
    // Rows sit back to back, each closed by a 0, and a 0 where a head should stand ends the table.
    // Kept rows stop at room, so a longer table is cut short instead of overrunning the caller's
    // array. kTableB gives three rows with the heads 12, 14 and 15.
    int32_t n = 0;
    for (const int8_t* p = table; *p != 0 && n < room; ++n) {
        rows[n] = p;
        while (*p != 0) ++p;
        ++p;
    }
    return n;
}

// Finds a row by its head alone, so a head id has to be unique in its table: the first match wins.
// Null means the id has no row, which ends a chain in BuildMoveChain.
const int8_t* FindRow(const int8_t* table, int32_t head) {
    for (const int8_t* p = table; *p != 0;) {
        if (*p == head) return p;
        while (*p != 0) ++p;
        ++p;
    }
    return nullptr;
}

}  // namespace

// A row is a move id followed by the moves that may come after it, so 12, 7, 5, 0 lets 12 lead to
// 7 or 5. A move that may follow itself has to stand last in its row, as 8 and 5 do here, because
// BuildMoveChain avoids a third repeat by leaving the last entry out of the draw.
const int8_t CMonsB008::kTableA[] = {8, 5, 7, 12, 6, 8, 0, 12, 7, 5, 0, 5, 7, 8, 12, 6, 5, 0, 7, 8, 12, 6, 0, 6, 12, 0, 0};
const int8_t CMonsB008::kTableB[] = {12, 14, 15, 0, 14, 12, 0, 15, 12, 0, 0};
const int8_t CMonsB008::kTableC[] = {12, 10, 0, 13, 10, 0, 5, 10, 0, 7, 10, 0, 6, 10, 0, 0};
const int8_t CMonsB008::kTableD[] = {8, 5, 7, 12, 6, 0, 12, 8, 5, 0, 5, 7, 8, 12, 6, 0, 0};

CCharMgr* CMonsB008::Leader() {
    GameMain* gm = ArrangeGameMain();
    return gm ? gm->GetLeader() : nullptr;
}

// == Set-up ==

void CMonsB008::OnInit() {
    CBossSAI_C::OnInit();
    camera.SetDefaults();
    CGame* game = ArrangeGame();
    // The game object may be absent, and then the gauge setting is skipped while the rest of the
    // set-up goes on.
    if (game) game->bossGaugeLayers = 1;
    turnRSpd = 1.0f;
    planState = 1;
    cameraPreset = 0;
    prevState = 0;
    nextState = 2;
    moveWait = -1;
    std::fill(std::begin(chain), std::end(chain), 0);
    turnEnd = 0;
    turnPending = 0;
    turnReturn = 2;
    chanceA = chanceB = 0;
    pressure = 0;
    ailmentImmune = ~0x80u;
    SetIntVar(-1, 0);
    SetFloatVar(-1, 0.0f);
    lastPartHits = 0;
    ResetPartDamageStats(0);
    speedFactor = 1.0f;
    // Act recomputes maxSpeed from this on each call, so a speed change written straight to
    // maxSpeed afterwards is overwritten.
    baseSpeed = maxSpeed;
    guardState = 0;
    atk4Variant = 0;
    hitCallback = &CMonsB008::OnAttackHit;
    if (stunGuard != 1) SetStunGuard(true);
    zanzo.Init(this);
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    if (gm && leader) {
        const int32_t leaderLevel = static_cast<int32_t>(leader->GetStatus(0));
        // A leader below the boss's level brings the boss's stats down to the leader's level. This
        // has to come before the HP scaling below, which takes maxHp as its starting value.
        if (leaderLevel < level) gm->RefreshCharacterStats(this, leaderLevel);
    }
    // Scaled from the table's value: a maximum that is still the one this
    // boss made stands for the same table value, not a new one.
    if (!(scaledMaxHp > 0.0f && maxHp == scaledMaxHp)) tableMaxHp = maxHp;
    // A party count of 0 is treated as 1, so the maximum can't become zero here. With a table
    // value of 1000 and three slots the boss gets 3000; if set-up runs again with maxHp still
    // 3000, tableMaxHp stays 1000 and the result is 3000 again, not 9000.
    const int32_t n = std::max(CountPartySlots(), 1);
    maxHp = tableMaxHp * static_cast<float>(n);
    scaledMaxHp = maxHp;
    hp = maxHp;
    lastHP = hp;
    waitAnim = waitAnime;
    static const char* const kNames[kAnims] = {"ANI_ATK1",   "ANI_ATK2",   "ANI_ATK3",   "ANI_ATK4",  "ANI_STEP_F",
                                               "ANI_STEP_B", "ANI_STEP_R", "ANI_STEP_L", "ANI_GUARD", "ANI_GUARDFIN",
                                               "ANI_GUARD_END", "ANI_ATK10", "ANI_ATK11"};
    // Runs parallel to kNames, and both follow the order of the kAni indices. QueueStep adds a
    // direction to kAniStepF, so the four step entries must stay together in the order F, B, R, L.
    static const int32_t kActions[kAnims] = {1, 2, 3, 4, 39, 38, 40, 41, 42, 42, 42, 10, 11};
    for (int i = 0; i < kAnims; ++i) moveAnims[i].Set(this, kNames[i], kActions[i]);
    static const MoveRange kRanges[9] = {{5, 0, 35, 0, 0},  {6, 0, 35, 0, 0},    {7, 0, 35, 0, 0},
                                         {8, 0, 15, 0, 0},  {9, 0, 105, 120, 0}, {12, 15, 40, 80, 130},
                                         {13, 0, 30, 0, 0}, {14, 0, 30, 0, 0},   {15, 0, 30, 0, 0}};
    std::copy(std::begin(kRanges), std::end(kRanges), std::begin(moveRanges));
    lookIndex = lookCount = 0;
    camera.limitMode = 1;
    yawLimit = CameraChannel{};
    yawLimit.speed = 0.0f;
    // cameraPreset was zeroed above, so this call gets past the early return in SetCameraPreset.
    // Snapping comes after the goals are set, so the channels start on them, and the 60 blend
    // frames are set last.
    SetCameraPreset(1, 0, 1);
    camera.SnapChannels();
    camera.state = CBossC_Camera::kEntering;
    camera.blendFrames = 60;
}

// == Moves ==

void CMonsB008::QueueMove(const BossAnimRef& a, int32_t wait) {
    // The move is pushed by its action number, not its animation id. The wait goes into
    // thinkDelayReload, while the guard, which pushes no combo, writes thinkDelay directly.
    PushCombo(static_cast<int8_t>(a.action), 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = wait;
    lastAction = a.action;
}

void CMonsB008::QueueAtk1(int32_t wait) {
    // A negative wait asks for the default, which shrinks with difficulty: 15 to 18 at level 0, 8
    // to 11 at level 1. A wait of 0 is a real value and is kept, which is how a chain runs without
    // pauses.
    if (wait < 0) wait = (Rand() & 3) - 7 * difficultyLevel + 15;
    QueueMove(moveAnims[kAniAtk1], wait);
}

void CMonsB008::QueueAtk2(int32_t wait) {
    if (wait < 0) wait = (Rand() & 3) - 7 * difficultyLevel + 15;
    QueueMove(moveAnims[kAniAtk2], wait);
}

void CMonsB008::QueueAtk3(int32_t wait) {
    if (wait < 0) wait = (Rand() & 3) - 7 * difficultyLevel + 15;
    QueueMove(moveAnims[kAniAtk3], wait);
}

void CMonsB008::QueueAtk4(int32_t variant, int32_t wait) {
    if (wait < 0) wait = (Rand() & 3) - 7 * difficultyLevel + 15;
    if (variant != 1 && variant != 2) variant = 0;
    // Int variable 0 carries the variant to StepAtk4, which settles variant 2 by distance once the
    // animation is running. Anything other than 1 or 2 was folded to 0 above.
    SetIntVar(0, variant);
    QueueMove(moveAnims[kAniAtk4], wait);
}

void CMonsB008::QueueGrab(int32_t wait) {
    if (wait < 0) wait = (Rand() & 3) - 7 * difficultyLevel + 20;
    QueueMove(moveAnims[kAniAtk10], wait);
}

// Kinds 0 to 3 name a direction outright (forward, back, right, left), with no check for
// obstacles. Kinds 4 and 5 search for a free way, 4 trying back first and 5 trying right first,
// both leaving forward for last. Any other kind steps forward.
void CMonsB008::QueueStep(int32_t kind, int32_t wait) {
    if (wait < 0) wait = (Rand() & 3) - 5 * difficultyLevel + 11;
    static const Vector4 kDirs[4] = {Vector4(0.0f, 6.0f, 0.0f), Vector4(0.0f, -6.0f, 0.0f), Vector4(6.0f, 0.0f, 0.0f),
                                     Vector4(-6.0f, 0.0f, 0.0f)};
    static const int32_t kBackFirst[4] = {1, 3, 2, 0}, kRightFirst[4] = {2, 3, 1, 0};
    int32_t dir = 0;
    if (kind >= 0 && kind <= 3) {
        dir = kind;
    } else if (kind == 4 || kind == 5) {
        const int32_t* order = kind == 4 ? kBackFirst : kRightFirst;
        GameMain* gm = ArrangeGameMain();
        dir = -1;
        for (int i = 0; i < 4 && dir < 0; ++i) {
            Vector4 v = kDirs[order[i]];
            // The offsets are in the boss's own frame, so they are turned by its facing before the
            // hit check. The first direction whose 6-unit path reports no hit is taken; without a
            // GameMain the first in the order is accepted unchecked.
            v.RotateZ(kPiB008 - facing);
            Vector4 contact;
            if (!gm || gm->HitCheck(Position(), v, &contact, nullptr, 3, nullptr) == 0) dir = order[i];
        }
        // Every way blocked: one of them all the same.
        if (dir < 0) dir = order[Rand() & 3];
    }
    QueueMove(moveAnims[kAniStepF + dir], wait);
}

// == Decisions ==

bool CMonsB008::CanCounter() {
    // timers[4] is set by Update when the part hit count changes, so a boss that was just hit
    // can't answer with a guard until it runs out.
    if (timers[4] > 0.0f) return false;
    CCharMgr* leader = Leader();
    // 77 is a squared distance, about 8.8 units. A leader in an SP_C3 animation qualifies from
    // farther away.
    if (!(leaderDistSq2 <= 77.0f || AnimeNameHas(leader, "SP_C3"))) return false;
    static const char* const kHelpless[] = {"DAMAGE", "KNOCKDOWN", "HAJIKARE", "DEAD", "STAGGER", "FEAR", "SWOON"};
    for (const char* s : kHelpless)
        if (AnimeNameHas(leader, s)) return false;
    return true;
}

// r2 is a squared radius, measured on the horizontal plane. Effects the boss owns, or whose
// attacker is the boss, are skipped, so its own attacks don't make it guard or evade.
bool CMonsB008::IsForeignEffectNear(float r2) {
    CGame* game = ArrangeGame();
    CEfxMgr* efx = game ? game->efx : nullptr;
    if (!efx) return false;
    const Vector4 me = Position();
    int at = 0;
    while (const EfxSlot* slot = efx->NextAreaInstance(at, &at)) {
        // The search hands back its position through at, and stepping past it makes the next
        // search start after the slot just tested.
        ++at;
        const EfxInstance& e = *slot->instance;
        if (e.owner == this || e.block.attacker == this) continue;
        const float dx = e.worldPosition.x - me.x, dy = e.worldPosition.y - me.y;
        if (dx * dx + dy * dy <= r2) return true;
    }
    return false;
}

void CMonsB008::UpdatePressure() {
    CCharMgr* leader = Leader();
    if (!leader) return;
    auto* lp = dynamic_cast<CPlayer*>(leader);
    // The leader moves and sets its animation on its own worker.
    const SAnimeSet* a = leader->SharedAnimeData();
    const char* s = a ? a->name : "";
    auto has = [s](const char* t) { return std::strstr(s, t) != nullptr; };
    const Vector4 b = Position(), p = leader->SharedPosition(), m = leader->SharedStepDelta();
    const float dot = m.x * (b.x - p.x) + m.y * (b.y - p.y) + m.z * (b.z - p.z);
    // The sign of the leader's step along the line to the boss: 1 when closing in, -1 when backing
    // off, 0 when standing or moving sideways.
    const int32_t g = dot > 0.0f ? 1 : (dot < 0.0f ? -1 : 0);
    GameMain* gm = ArrangeGameMain();
    // Stays -1 when the leader is no CPlayer, which shuts off the item branch below.
    const int32_t stepF = lp ? lp->aniParty[5] : -1;
    const CCharMgr::GuardTimers guard = leader->SharedGuard();  // the leader guards on its own worker
    const int32_t guardTimer = guard.count, guardRequest = guard.justGuard;
    // The first matching branch decides and the rest are skipped, so the order matters: a GUARD
    // animation with its timer running adds 20, and one with neither timer nor request falls
    // through to lose 3. The amounts are added per Update, so a steady attack animation gains 10
    // each time.
    if (gm && gm->specialItem == kPressureItem && stepF >= 0 && leader->SharedAnime() == stepF) {
        pressure += leaderDistSq2 < 40.0f ? 1 : -1;
    } else if (leader->stateFlags & 0x100u) {
        pressure += g > 0 ? 2 : (g < 0 ? -2 : 0);
    } else if (guardTimer > 0 && has("GUARD")) {
        pressure += 20;
    } else if (has("ATK") || has("SP_") || has("BOM")) {
        pressure += 10;
    } else if (has("STEP") || has("WALK") || has("RUN")) {
        pressure += g > 0 ? 2 : (g < 0 ? -3 : 0);
    } else if (has("WAIT")) {
        pressure -= 2;
    } else if (guardRequest == 0 && has("GUARD")) {
        pressure -= 3;
    } else if (leader->hp < 1.0f) {
        pressure = 0;
    }
    pressure = std::clamp(pressure, 0, kPressureMax);
}

// Null means the move has no distance entry. FilterMovesByRange then lists it as reachable but not
// as in range, and the grab openers accept it at any distance.
const CMonsB008::MoveRange* CMonsB008::FindMoveRange(int32_t id) const {
    for (const MoveRange& r : moveRanges)
        if (r.id == id) return &r;
    return nullptr;
}

// Adds to both lists and counts without clearing them, so the caller zeroes the counts and gives
// each list room for n ids. The two tests are separate, so one id can land in both lists.
void CMonsB008::FilterMovesByRange(int32_t* inRange, int32_t* inCount, int32_t* reachable, int32_t* reachCount,
                                   const int32_t* ids, int32_t n, bool allowAtk4) const {
    const float d2 = leaderDistSq2;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = ids[i];
        if (id == kAtk4 && !allowAtk4) continue;
        const MoveRange* r = FindMoveRange(id);
        if (!r) {
            reachable[(*reachCount)++] = id;
            continue;
        }
        if (r->InRange(d2)) inRange[(*inCount)++] = id;
        if (r->InReach(d2)) reachable[(*reachCount)++] = id;
    }
}

// Writes a chain of move ids to out and returns its length. The opening move is a row head,
// preferably one in range, otherwise a reachable one; later moves come from the previous move's
// row with no distance or allowAtk4 test. A return of 0 leaves out untouched, so Decide can try
// one table after another on the same array.
int32_t CMonsB008::BuildMoveChain(int32_t* out, int32_t maxLen, const int8_t* table, bool endWithGrab,
                                  bool allowAtk4) {
    constexpr int32_t kMaxRows = 16;
    const int8_t* rows[kMaxRows];
    const int32_t rowCount = TableRows(table, rows, kMaxRows);
    if (rowCount < 2 || maxLen < 1) return 0;
    int32_t heads[kMaxRows], inRange[kMaxRows], reachable[kMaxRows];
    for (int32_t i = 0; i < rowCount; ++i) heads[i] = rows[i][0];
    int32_t inCount = 0, reachCount = 0;
    FilterMovesByRange(inRange, &inCount, reachable, &reachCount, heads, rowCount, allowAtk4);
    int32_t len = 0;
    if (inCount > 0)
        out[len++] = inRange[Rand() % inCount];
    else if (reachCount > 0)
        out[len++] = reachable[Rand() % reachCount];
    else
        return 0;
    while (len < maxLen) {
        // A move that heads no row ends the chain early, so the length can be below maxLen.
        const int8_t* row = FindRow(table, out[len - 1]);
        if (!row) break;
        int32_t count = 0;
        while (row[1 + count] != 0) ++count;
        if (count == 0) break;
        int32_t pick = row[1 + Rand() % count];
        // Two equal moves in a row are allowed, three are not. After 8, 8 in kTableA a drawn 8 is
        // redrawn from the first four followers 5, 7, 12 and 6, since the repeat is the last
        // entry. A row whose one follower is the repeat ends the chain.
        if (len >= 2 && out[len - 1] == out[len - 2] && pick == out[len - 1]) {
            if (count == 1) break;
            pick = row[1 + Rand() % (count - 1)];
        }
        out[len++] = pick;
    }
    if (!endWithGrab) return len;
    // Leaves room for the grab: a full chain of two gives e = 1, so the grab replaces the second
    // move. The e <= 0 test comes first so that out[e - 1] isn't read before the array when maxLen
    // is 1.
    const int32_t e = std::min(len, maxLen - 1);
    if (e <= 0 || out[e - 1] == kAtk4 || out[e - 1] == kStepF || out[e - 1] == kAtk1) {
        out[e] = kGrab;
        return e + 1;
    }
    // The move before the grab isn't one of its three lead-ins, so the chain is rebuilt as one
    // lead-in that reaches the leader plus the grab. If none reaches, the grab stands alone.
    int32_t openers[3], found = 0;
    const float d2 = leaderDistSq2;
    for (int32_t id : {static_cast<int32_t>(kAtk4), static_cast<int32_t>(kStepF), static_cast<int32_t>(kAtk1)}) {
        if (id == kAtk4 && !allowAtk4) continue;
        const MoveRange* r = FindMoveRange(id);
        if (!r || r->InReach(d2)) openers[found++] = id;
    }
    if (maxLen > 1 && found > 0) {
        out[0] = openers[Rand() % found];
        out[1] = kGrab;
        return 2;
    }
    out[0] = kGrab;
    return 1;
}

// Follows the guard that PlanCombo starts: state 1 is the guard itself, state 2 its tail, and 0 is
// idle. It runs before the base Update and tells a broken-off guard by the current animation no
// longer being one of the two guard animations.
void CMonsB008::UpdateGuard() {
    const int32_t cur = GetAnime(-1);
    const bool guardAnime = cur >= 0 && (cur == moveAnims[kAniGuard].anime || cur == moveAnims[kAniGuardEnd].anime);
    switch (guardState) {
    case 0: {
        auto* lp = dynamic_cast<CPlayer*>(Leader());
        // A leader with guardLock set cuts timers[2] short, which takes the 0x8 state flag off at
        // the bottom of this method.
        if (lp && lp->guardLock != 0) timers[2] = 0.0f;
        break;
    }
    case 1: {
        const uint32_t f = GetLayerFlags();
        bool settled = false;
        if ((f & kLayerGuard) == static_cast<uint32_t>(kLayerGuard)) {
            if (!(kind & 0x3)) moveOrder = 3, aiTimer = 1, aimMode = 2, aimTimer = 1;
            if (f & 0x1u) {
                // A blocked hit: the counter window opens.
                guardState = 0;
                SetAnime(moveAnims[kAniGuardFin].anime, -1, 1);
                // Opens the counter window. While timers[3] is above zero Decide picks its counter
                // moves, CheckEvade answers the leader's attacks and Act gives the boss
                // after-images. The shorter timers[2] holds state flag 0x8.
                timers[3] = 50.0f;
                timers[2] = 20.0f;
                ClearLayerFlags(-1, kLayerGuard | 0x1);
                settled = true;
            }
        }
        // The blocked hit has just ended the guard. Without leaving here, the tests below still
        // see the guard animation read at the top and would raise the guard flag again or move on
        // to state 2.
        if (settled) break;
        if (!guardAnime) {
            ClearLayerFlags2(0, 0x1000);
            ClearLayerFlags(-1, kLayerGuard | 0x1);
            guardState = 0;
        } else if (timers[1] > 0.0f) {
            SetLayerFlags(-1, kLayerGuard);
            ClearLayerFlags(-1, 0x1);
        } else {
            ClearLayerFlags(-1, kLayerGuard | 0x1);
            // The 7-frame guard ran out without a hit. Flag 0x1000 stays up until the guard
            // animations are over, and then guardWait becomes the pause before the next decision.
            guardState = 2;
            SetLayerFlags2(0, 0x1000);
        }
        break;
    }
    case 2:
        if (guardAnime) {
            SetLayerFlags2(0, 0x1000);
        } else {
            guardState = 0;
            ClearLayerFlags2(0, 0x1000);
            thinkDelay = static_cast<int16_t>(guardWait);
        }
        break;
    default: break;
    }
    // Only the boss's own flags: another current boss steps on its own worker.
    CGame* game = ArrangeGame();
    if (game && game->currentBoss == this) {
        if (timers[2] > 0.0f)
            stateFlags |= 0x8u;
        else
            stateFlags &= ~0x8u;
    }
}

// == Act steps ==

void CMonsB008::StepLeap() {
    int32_t& phase = layers[0].processValue;
    if (phase == 2) {
        // The push grows with the square of the distance: at 10 units k is 0.5 and the push 10.75,
        // at 20 units it is 40.75. It is added once to the present force, as phase moves to 3, and
        // landing clears the force.
        const float k = std::sqrt(leaderDistSq2) / 20.0f;
        Vector4 v(0.0f, k * k * 40.0f + 0.75f, 0.0f);
        v.RotateZ(kPiB008 - facing);
        SetForceVec(forceVec.x + v.x, forceVec.y + v.y, forceVec.z + v.z);
        phase = 3;
    } else if (phase == 3 && onGround) {
        SetForceVec(0.0f, 0.0f, 0.0f);
        phase = 4;
    }
}

void CMonsB008::StepAtk4() {
    int32_t& phase = layers[0].processValue;
    if (phase != 1) return;
    // Variant 2 is left open until the animation reaches phase 1: it becomes 1 at a squared
    // distance of 10 to 30 and 0 otherwise. Moving phase to 2 makes this a single choice per
    // attack.
    if (GetIntVar(0) == 2) SetIntVar(0, leaderDistSq2 >= 10.0f && leaderDistSq2 <= 30.0f ? 1 : 0);
    phase = 2;
}

void CMonsB008::StepGrab() {
    const int32_t n = GetIntVar(2);
    if (n > 0) {
        // A positive int variable 2 is a request for that many counts of pull. It is zeroed once
        // taken, so the timer isn't reloaded on each call.
        timers[6] = static_cast<float>(n);
        SetIntVar(2, 0);
    }
    if (timers[6] > 0.0f)
        if (CCharMgr* leader = Leader()) {
            const Vector4 b = Position(), p = leader->SharedPosition();
            const Vector4 d(b.x - p.x, b.y - p.y, b.z - p.z);
            const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
            // The pull works between 1.4 and 10 units, and the lower bound also keeps the division
            // away from zero. It moves the leader 0.1 unit per call: for an offset of (3, 4, 0), k
            // is 0.02 and the shift (0.06, 0.08, 0).
            if (l2 >= 1.96f && l2 <= 100.0f) {
                const float k = 0.1f / std::sqrt(l2);
                // Under the leader's spin lock: it steps on another worker.
                leader->AddExternalDisplacement(Vector4(d.x * k, d.y * k, d.z * k));
            }
        }
    int32_t& phase = layers[0].processValue;
    if (phase == 10) {
        // OnAttackHit sets this mark for other attacks too, so an old one is dropped before the
        // wait in phase 11. A hit from then on starts the follow-up animation.
        grabFollowUp = 0;
        phase = 11;
    } else if (phase == 11 && grabFollowUp) {
        SetAnime(moveAnims[kAniAtk11].anime, -1, 1);
        phase = 12;
    }
}

int CMonsB008::Act() {
    ++aiFrame;
    const int32_t cur = GetAnime(-1);
    if (cur >= 0) {
        if (cur == moveAnims[kAniAtk3].anime)
            StepLeap();
        else if (cur == moveAnims[kAniAtk4].anime)
            StepAtk4();
        else if (cur == moveAnims[kAniAtk10].anime || cur == moveAnims[kAniAtk11].anime)
            StepGrab();
    }
    // The boss triples its speed once the leader is about 22 units away and keeps it while the run
    // animation lasts, even when it gets close again. The else keeps a factor raised on this call
    // from being dropped before the run has begun.
    if (speedFactor == 1.0f && leaderDistSq2 >= 500.0f)
        speedFactor = 3.0f;
    else if (speedFactor > 1.0f && GetAnime(-1) != aniRun)
        speedFactor = 1.0f;
    maxSpeed = baseSpeed * speedFactor;
    SetFloatVar(0, std::sqrt(speedFactor));
    bool f = GetIntVar(1) != 0;
    // In the counter window the after-images show in any animation but the wait one.
    if (timers[3] > 0.0f && GetAnime(-1) != waitAnim.anime) f = true;
    zanzo.SetLifetime(speedFactor > 1.0f || f ? 10 : 0);
    spareFlag = gaugeValue != 0 ? 1 : 0;
    return 1;
}

void CMonsB008::OnAnimeChanged(int32_t newAnime, int32_t oldAnime) {
    const int32_t g0 = moveAnims[kAniAtk10].anime, g1 = moveAnims[kAniAtk11].anime;
    const bool wasGrab = oldAnime >= 0 && (oldAnime == g0 || oldAnime == g1);
    const bool isGrab = newAnime >= 0 && (newAnime == g0 || newAnime == g1);
    if (wasGrab && !isGrab)
        timers[5] = static_cast<float>(30 * (Rand() % 5 + (GetHPPercent() - 100) / 20 - 3 * difficultyLevel + 25));
}

// == Plans ==

void CMonsB008::FinishMove() {
    // Hands control to nextState, which is kRunChain inside a chain and otherwise 2 for a new
    // decision. prevState keeps the finished move so that Decide doesn't guard twice running by
    // its two guard rules.
    prevState = planState;
    planState = nextState;
    moveWait = -1;
    ++attackCount;
}

// Tries its rules from most to least pressing; the first to set state wins, since the later ones
// require state < 0. The chain is cleared first because PlanCombo takes a 0 in it as the end.
void CMonsB008::Decide() {
    ClearCombo();
    turnReturn = 2, nextState = 2, planState = 0, subStep = 0, repeatCount = 0, moveWait = -1;
    std::fill(std::begin(chain), std::end(chain), 0);
    SetIntVar(-1, 0);
    SetFloatVar(1, 0.0f), SetFloatVar(2, 0.0f), SetFloatVar(3, 0.0f);
    const int32_t h = GetHPPercent();
    const int32_t L = difficultyLevel;
    const float d2 = leaderDistSq2;
    int32_t state = -1;
    bool ruleA = false, ruleB = false;
    if (timers[3] > 0.0f) {
        if (L >= 0) {
            if (BuildMoveChain(chain, 2, kTableD, false, true) > 0) state = kRunChain;
        } else {
            state = Rand() % 100 < 50 ? kStepF : kAtk2;
        }
    }
    // Answers built-up damage: a tenth of maximum HP on part 0, with a foreign effect close by.
    // The radius squared is 27, or 47 at triple speed. Resetting the damage stats makes the next
    // guard by this rule need a fresh tenth.
    if (state < 0 && prevState != kGuard && std::max(GetPartTotalDamage(0), 0.0f) >= maxHp * 0.1f && CanCounter() &&
        IsForeignEffectNear((speedFactor - 1.0f) * 10.0f + 27.0f)) {
        state = kGuard;
        lastPartHits = 0;
        ResetPartDamageStats(0);
    }
    if (state < 0 && h <= 50 && timers[5] == 0.0f && BuildMoveChain(chain, 2, kTableA, true, false) > 0)
        state = kRunChain;
    if (state < 0 && GetPressureLevel() >= 2 && prevState != kGuard && RollChance((100 - h) / 3 + 50) &&
        d2 <= 27.0f && CanCounter())
        state = kGuard;
    if (state < 0) {
        // Evade chance in percent. At 60% HP and level 1 it is 20 + 10 + 10 = 40, and half as much
        // again, 60, for a distant leader. Even a passed roll needs a foreign effect near.
        int32_t c = (100 - h) / 2 + 10 * L + 10;
        const float t = (speedFactor - 1.0f) * 10.0f + 40.0f;
        if (d2 >= t) c += c / 2;
        if (c >= 1 && (c > 99 || Rand() % 100 < c) && IsForeignEffectNear(d2 * speedFactor * 0.5f + 15.0f)) {
            state = kEvade;
            evadeKind = d2 >= t ? 5 : (Rand() % 100 < 50 ? 5 : 4);
        }
    }
    // chanceA is a percentage that builds up over decisions and is paid down when the rule fires:
    // 60 drops to 25 at pressure level 0, to 40 otherwise. The roll comes before the chain is
    // built, so a failed roll leaves the chain empty for the next rule.
    if (state < 0 && chanceA >= 1 && (chanceA > 99 || Rand() % 100 < chanceA) &&
        BuildMoveChain(chain, 3, kTableB, false, false) > 0) {
        state = kRunChain;
        chanceA -= GetPressureLevel() == 0 ? 35 : 20;
        ruleA = true;
    }
    if (state < 0 && chanceB >= 1 && (chanceB > 99 || Rand() % 100 < chanceB) &&
        BuildMoveChain(chain, 3, kTableC, false, false) > 0) {
        state = kRunChain;
        ruleB = true;
    }
    if (state < 0 && BuildMoveChain(chain, 3, kTableA, false, false) > 0) state = kRunChain;
    if (state < 0) {
        // Nothing fits: close in, or turn on the spot within about 3.2 units. PlanCombo sends
        // state 4 back to 2, so the next call decides again.
        state = 4;
        if (d2 > 10.0f)
            moveOrder = 1, aiTimer = 1, aimMode = 0, aimTimer = 1;
        else
            TurnToTarget(-180.0f, 180.0f, 1);
    }
    if (!ruleA) chanceA += state == 4 ? 1 : 5;
    chanceA = std::clamp(chanceA, 0, 60);
    if (ruleB)
        chanceB -= GetPressureLevel() == 0 ? 30 : 5;
    else
        chanceB += state == 4 ? 1 : 5;
    // The ceiling rises as HP falls: 30 at full HP, 40 at half. The clamp runs on each decision,
    // so a chance built up earlier also obeys it.
    chanceB = std::clamp(chanceB, 0, (100 - h) / 5 + 30);
    lastHPPercent = h;
    planState = state;
}

// Runs the plan as a state machine in which break continues with the new planState in the same
// call and return waits for the next one. A decision thus reaches its first move at once, while
// moves and turns are spread over calls.
void CMonsB008::PlanCombo() {
    if (planState != tracedState) {
        tracedState = planState;
        TraceBoss("plan %d at HP %d%%", planState, GetHPPercent());
    }
    if (planState != 3) rSpdScale = 1.0f;
    const float bearing = std::fabs(leaderBearing);
    // A state may hand over to another at once; the bound only guards a loop.
    for (int run = 0; run < 8; ++run) {
        const int32_t s = planState;
        switch (s) {
        case 0:
        case 4: planState = 2; return;
        case 1:
            if (subStep == 0) subStep = 1, timers[7] = 50.0f;
            if (timers[7] > 0.0f) {
                moveOrder = 9, orderFacing = facing, aiTimer = 1, aimMode = 0, aimTimer = 1;
            } else {
                planState = 2;
                moveOrder = 1;
                defaultMoveOrder = 1;
            }
            return;
        case 3:
            // turnPending is a length in AI frames, turned into an end frame once. At 0 the old
            // turnEnd stands, and the state hands back as soon as aiFrame has reached it.
            if (turnPending != 0) turnEnd = aiFrame + static_cast<uint32_t>(turnPending), turnPending = 0;
            rSpdScale = turnRSpd;
            TurnToTarget(-180.0f, 180.0f, (Rand() & 3) + 10);
            if (aiFrame >= turnEnd) planState = turnReturn;
            return;
        case kAtk1: case kAtk2: case kLeap: case kAtk4: case kGrab:
        case kEvade: case kStepF: case kStepSearch: case kStepR: case kStepL:
            if (subStep == 0) {
                // If the leader is 15 degrees or more off the front, the boss turns first and
                // comes back to this same move through turnReturn. subStep is already 1 by then,
                // so the move is queued without another check of the angle.
                if (bearing >= 15.0f * kDegB008) turnReturn = s, turnRSpd = 1.0f, turnPending = 0, planState = 3;
                subStep = 1;
                return;
            }
            switch (s) {
            case kAtk1: QueueAtk1(moveWait); break;
            case kAtk2: QueueAtk2(moveWait); break;
            case kLeap: QueueAtk3(moveWait); break;
            case kAtk4: QueueAtk4(atk4Variant, moveWait); break;
            case kGrab: QueueGrab(moveWait); break;
            case kStepF: QueueStep(0, moveWait); break;
            case kStepSearch: QueueStep(4, moveWait); break;
            case kStepR: QueueStep(2, moveWait); break;
            case kStepL: QueueStep(3, moveWait); break;
            default: QueueStep(evadeKind, moveWait); break;
            }
            FinishMove();
            return;
        case kGuard: {
            const int32_t w = moveWait >= 0 ? moveWait : (Rand() & 3) - 7 * difficultyLevel + 15;
            guardWait = w;
            // Decide checked this too, but a call or more may have passed since. If the chance is
            // gone the boss just waits, and the move still counts as finished.
            if (CanCounter()) {
                SetAnime(moveAnims[kAniGuard].anime, -1, 1);
                timers[1] = 7.0f;
                guardState = 1;
                SetLayerFlags(-1, kLayerGuard);
                ClearLayerFlags(-1, 0x1);
            } else {
                thinkDelay = static_cast<int16_t>(w);
            }
            FinishMove();
            return;
        }
        case kRunChain: {
            nextState = kRunChain;
            const int32_t i = repeatCount;
            // The ids in the chain are plan states themselves. For {12, 7, 0} the first pass runs
            // 12 with no pause, the second runs 7 with its default wait, and the third finds the 0
            // and returns to deciding. The i < 3 and i < 2 tests keep the reads inside the three
            // slots.
            if (i < 3 && chain[i] != 0) {
                planState = chain[i];
                atk4Variant = 0;
                if (i < 2 && chain[i + 1] != 0)
                    moveWait = 0;  // no pause inside a chain
                else if (chain[i] == kAtk4 && difficultyLevel >= 0)
                    atk4Variant = 2;
            } else {
                planState = 0;
            }
            repeatCount = i + 1;
            subStep = 0;
            break;
        }
        case 2: Decide(); break;
        default:
            if (bearing >= 15.0f * kDegB008) turnReturn = 2, turnRSpd = 1.0f, turnPending = 0, planState = 3;
            return;
        }
    }
}

// == Per frame ==

int CMonsB008::Update(int argument, int phase, int fieldObject) {
    int32_t hits = 0;
    if (initDone) {
        ArrangePassLock lock(*this);
        UpdateCameraDirector();
        ApplyCamera();
        if (timers[0] == 0.0f) {
            timers[0] = 15.0f;
            if (GameMain* gm = ArrangeGameMain()) gm->SpawnEffect(2008000, Position(), Vector4(), nullptr, this, nullptr, 0);
        }
        UpdateGuard();
        hits = std::max(GetPartHitCount(0), 0);
        // The count is sampled again after the base Update, so a hit registers here when it
        // arrived between that point and now. The block on guarding is 10 at level 0 and 4 at
        // level 2.
        if (hits != lastPartHits) timers[4] = static_cast<float>(10 - 3 * difficultyLevel);
        UpdatePressure();
        PlayHurtVoice();
    }
    const int r = CBossSAI_C::Update(argument, phase, fieldObject);
    if (initDone) {
        ArrangePassLock lock(*this);
        zanzo.Update();
        lastPartHits = std::max(GetPartHitCount(0), 0);
    }
    return r;
}

int CMonsB008::Draw(void* renderer, void* device, int pass) {
    if (initDone && animState != 0 && !(condFlags & 0x4)) zanzo.Draw();
    return CCharMgr::Draw(renderer, device, pass);
}

int CMonsB008::OnDefeat(int argument) {
    // Acts while the defeat timer still stands at zero: it moves the camera to the closing preset
    // and ends the after-images. The base handler runs on every call.
    if (defeatTimer == 0.0f) {
        if (!(cameraPreset == 4 && cameraVariant == 0)) SetCameraPreset(4, cameraFar, 0);
        zanzo.SetLifetime(0);
    }
    return CBossSAI::OnDefeat(argument);
}

int CMonsB008::CheckEvade(CCharMgr* attacked, CCharMgr* attacker) {
    return timers[3] > 0.0f && attacked == this && attacker && attacker == Leader() ? 1 : 0;
}

void CMonsB008::OnAttackHit(CCharMgr* attacker, CCharMgr* victim) {
    auto* b = dynamic_cast<CMonsB008*>(attacker);
    if (!b || !victim) return;
    const ObjSetLibrary* lib = victim->ObjSets();
    // A victim whose last set animation is its own ANI_GUARDFIN blocked the hit, so the grab gets
    // no follow-up. A victim without that animation can't have blocked this way and counts as hit.
    const int32_t fin = lib ? lib->FindAnime(victim->objSetId, "ANI_GUARDFIN") : -1;
    const int32_t last = victim->GetLastSetAnime(-1);
    if (fin < 0 || last != fin) b->grabFollowUp = 1;
}

void CMonsB008::PlayHurtVoice() {
    CGame* game = ArrangeGame();
    // Returning here leaves lastHP as it was, so damage taken while the field flag is set still
    // counts as a drop on the first call after it clears.
    if ((game && (game->fieldFlags & 0x1)) || hp < 1.0f) return;
    if (hp < lastHP && RollChance(15))
        if (GameMain* gm = ArrangeGameMain()) gm->PlayBattleVoice(this, 871, 872, 873, 100);
    lastHP = hp;
}

// == Camera ==

void CMonsB008::SetCameraPreset(int32_t preset, int32_t far, int32_t variant) {
    // The camera director calls this on each update with its current choice. Without the early
    // return the camera state would be put back to entering every time.
    if (preset == cameraPreset && far == cameraFar && variant == cameraVariant) return;
    CBossC_Camera& c = camera;
    float distance = 12.0f, perspective = 38.0f, height = 1.5f, pitch = 5.0f, speed = 1.0f / 40.0f;
    c.style = 2, c.limitsOn = 1, c.clampOn = 0, c.state = CBossC_Camera::kEntering;
    switch (preset) {
    case 2:
        speed = 1.0f / 30.0f;
        if (far) pitch = 10.0f, distance = 16.0f, height = 1.0f;
        if (variant != 0) {
            speed = 1.0f / 15.0f;
            if (far)
                pitch = 8.0f, height = 1.5f;
            else
                pitch = -1.0f, height = 2.5f;
        }
        break;
    case 3:
        switch (variant) {
        case 0:
        case 1:
            distance = 10.0f, pitch = 2.0f;
            if (far) pitch = 5.0f, distance = 12.0f, height = 1.0f;
            break;
        case 2: distance = 9.0f, pitch = 2.0f, speed = 0.05f; break;
        case 3: distance = 9.5f, height = 2.0f, pitch = 8.0f; break;
        case 4: distance = 9.0f, height = 1.0f, pitch = 7.0f; break;
        case 5: speed = 1.0f / 60.0f; break;
        default: break;
        }
        break;
    case 4:
        c.style = 3, c.limitsOn = 1, c.clampOn = 1, c.state = CBossC_Camera::kLeaving, c.blendFrames = 50;
        distance = 7.0f, perspective = 33.0f, height = 1.5f, pitch = 5.0f, speed = 1.0f;
        break;
    default:
        if (far) pitch = 10.0f, distance = 16.0f, height = 1.0f;
        break;
    }
    c.SetGoals(distance, perspective, height, pitch, speed);
    if (preset != cameraPreset || far != cameraFar) TraceBoss("camera %d%s", preset, far ? " far" : "");
    cameraPreset = preset, cameraFar = far, cameraVariant = variant;
}

void CMonsB008::UpdateCameraDirector() {
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    if (!leader) return;
    const int32_t cur = GetAnime(-1);
    const int32_t phase = layers[0].processValue;
    int32_t preset = 1, variant = cameraVariant;
    if (hp < 1.0f) {
        preset = 4;
    } else if (cur >= 0 && cur == moveAnims[kAniAtk3].anime) {
        // The variant defaults to the present one, so a preset without variants of its own doesn't
        // restart the camera. The grab takes its variant from the tens of the phase: 10 to 12 give
        // variant 1.
        preset = 2, variant = phase == 1 ? 1 : 0;
    } else if (cur >= 0 && (cur == moveAnims[kAniAtk10].anime || cur == moveAnims[kAniAtk11].anime)) {
        preset = 3;
        if (phase >= 0) variant = phase / 10;
    }
    const Vector4 p = leader->SharedPosition(), b = Position();
    Vector4 v(b.x - p.x, b.y - p.y, 0.0f);
    float yaw = 0.0f;
    if (gm->camera) {
        std::lock_guard<std::mutex> lock(GameCameraLock());
        yaw = gm->camera->GetYaw();
    }
    v.RotateZ(-yaw);
    const float q = DistSqToLeader();
    int32_t far = cameraFar;
    if (far <= 0) {
        // Far and near use different limits so that the view doesn't flicker at the border. It
        // goes far from 8 units and back below about 7.1; at 7.5 units, squared 56.25, it keeps
        // what it had, if the offset along the view agrees.
        far = v.y < -8.0f || q >= 64.0f ? 1 : 0;
    } else {
        far = v.y > -5.0f && q < 50.0f ? 0 : 1;
    }
    const float ground = leader->SharedGroundZ();  // the leader lands on its own worker
    float z = AnimeNameHas(leader, "KNOCKDOWN") ? p.z : ground;
    // The cap matters when the leader is knocked into the air: the focus follows up to 2 units
    // above the ground, or 0.5 during the grab.
    z = std::min(z, ground + (preset == 3 ? 0.5f : 2.0f));
    Vector4 m((b.x + p.x) * 0.5f, (b.y + p.y) * 0.5f, z);
    const float r = preset == 4 ? 8.0f : 3.0f;
    // Keeps the focus near the leader: with the boss 10 units away the midpoint lies at 5 and is
    // drawn in to 3. The 0.01 floor avoids a division by zero when both stand on the same spot.
    const float dx = m.x - p.x, dy = m.y - p.y, d = std::max(std::sqrt(dx * dx + dy * dy), 0.01f);
    if (d > r) m.x = p.x + dx / d * r, m.y = p.y + dy / d * r;
    lookPoints[lookIndex] = m;
    lookIndex = (lookIndex + 1) % 4;
    // Averages the last four points to smooth the focus. Until four exist it uses those filled so
    // far, which start at index 0 because OnInit clears both counters.
    lookCount = std::min(lookCount + 1, 4);
    Vector4 sum;
    for (int i = 0; i < lookCount; ++i) sum = sum.Add(lookPoints[i]);
    camera.focus = Vector4(sum.x / lookCount, sum.y / lookCount, sum.z / lookCount);
    SetCameraPreset(preset, far, variant);
    camera.StepChannels();
}

void CMonsB008::ApplyCamera() {
    float w = (cameraFar ? 60.0f : 30.0f) * kDegB008;
    const bool wasOff = !camera.limitsOn;
    // With limits off, the half-angle heads for zero and limits are switched on just for the Apply
    // call, then put back.
    if (wasOff) camera.limitsOn = 1, w = 0.0f;
    yawLimit.speed = camera.speed;
    // The target is set on a change alone, so a transition between 30 and 60 degrees isn't begun
    // anew on each update.
    if (w != yawLimit.to) yawLimit.SetTarget(w);
    yawLimit.Step();
    camera.Apply(this, 1.5f, -yawLimit.current, yawLimit.current, 12.0f, 2.0f);
    if (wasOff) camera.limitsOn = 0;
}
