// The arena bosses' plan, stun reply, calm and zoom camera.
#include "actor/monster/bossb055.h"

#include <algorithm>
#include <cmath>

#include "actor/monster/devkeys.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {

constexpr float kPiArena = 3.14159274f;
constexpr float kDegArena = 0.0174533f;
// 7.5, 13.5, 6 and 10.3 units squared.
constexpr float kNearSq = 56.25f, kStunNearSq = 182.25f, kChargeSq = 36.0f, kFarSq = 106.09f;
// Cap on calm. Act raises calm by the time step and PlanCombo by 60 at once, so two plans without
// damage are enough to fill it from zero.
constexpr float kMaxCalm = 120.0f;

const char* const kArenaAnimes[8] = {"ANI_WAIT", "ANI_WALK", "ANI_RUN",  "ANI_ATK1",
                                     "ANI_ATK2", "ANI_ATK3", "ANI_ATK4", "ANI_DEAD"};

}  // namespace

// Scales a draw to a percentage, so for draws of 0 to 32767 a test such as Roll() < 66.0f passes
// about 66 times in 100.
float CBossArenaK::Roll() { return static_cast<float>(plat::Rand()) * (1.0f / 32767.0f) * 100.0f; }

// Takes a squared distance. The part beyond 6 units, held to 0..6, adds 10 frames per unit to a
// base of 30: d2 = 100 gives 30 + 10 * 4 = 70, and from 12 units on the result stays at 90.
int16_t CBossArenaK::ChargeFrames(float d2) {
    const float c = std::clamp(std::sqrt(d2) - 6.0f, 0.0f, 6.0f);
    return static_cast<int16_t>(30 + static_cast<int>(10.0f * c));
}

Vector4 CBossArenaK::RandomRimPoint(float x, float y) {
    // More than half of the rim lies beyond 8 units of any point, so a few
    // draws do; the bound only keeps a broken generator from hanging.
    Vector4 p;
    for (int tries = 0; tries < 1000; ++tries) {
        const float a = static_cast<float>(plat::Rand()) * (1.0f / 32767.0f) * 2.0f * kPiArena;
        p = Vector4(kArenaRadius * std::sin(a), kArenaRadius * std::cos(a), 0.0f);
        if ((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) > 64.0f) break;
    }
    return p;
}

// Sets the starting state the planner and camera read. lastHp starts at the current hp so that the
// first Act sees no damage.
void CBossArenaK::OnInit() {
    lastCombo = 0;
    thinkDelay = 90;
    ailmentImmune = 0xFFFFFFFFu;
    if (CGame* game = ArrangeGame()) game->currentBoss = this;
    const ObjSetLibrary* lib = ObjSets();
    // CMonsB056 alone looks up "ANI_ATK4"; the others keep its slot unset.
    for (int i = 0; i < 8; ++i)
        animIds[i] = lib && (i != 6 || variant == kB056) ? lib->FindAnime(objSetId, kArenaAnimes[i]) : -1;
    focus = Position();
    lastHp = hp;
    damageSincePlan = calm = zoom = 0.0f;
    wasStunned = cameraMode = 0;
    lastAttack = 0;
    leaderStill = 0.0f;
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    leaderPos = leader ? leader->Position() : Position();
    stunnedFlag = 0;
    SetAnimeByName("ANI_WAIT", -1, 1);
    // Must follow the reset of lastAttack, which the kB056 shuffle compares against.
    if (variant != kB055) ShuffleAttacks();
    SetupCamera(true);
}

// The lock covers the stun check alone; its block ends before the base update runs.
int CBossArenaK::Update(int argument, int phase, int fieldObject) {
    {
        ArrangePassLock lock(*this);
        TrackStun();
    }
    return CMonster::Update(argument, phase, fieldObject);
}

// Acts only on the edges of the stun: wasStunned keeps the values from being written again on each
// update while the state lasts.
void CBossArenaK::TrackStun() {
    const int32_t s = stunTime > 0.0f ? 1 : 0;
    // Hit entries take the stunned values (words 1..7) while it lasts.
    if (s && !wasStunned) {
        for (int k = 1; k <= 7; ++k) SetAtaListValue(-1, k, 3.0f);
        // Left set until the next plan, where ChooseB055 answers the stun with an attack and
        // clears it.
        if (variant == kB055) stunnedFlag = 1;
    } else if (!s && wasStunned) {
        for (int k = 1; k <= 7; ++k) SetAtaListValue(-1, k, 1.0f);
    }
    wasStunned = s;
}

void CBossArenaK::Charge(int16_t frames) {
    // Taken from baseMaxSpeed rather than the current maxSpeed, so repeated charges don't compound
    // the factor.
    maxSpeed = baseMaxSpeed * 1.5f;
    ClearCombo();
    PushCombo(43, frames, 0, 0, 0, 0, 0, 1);
    thinkDelayReload = 0;
    // The next PlanCombo receives this code as prev, which is how a move influences the one after
    // it.
    lastCombo = ChargeCode();
}

void CBossArenaK::WalkToRandomPoint() {
    // The target is drawn against the present position, so the walk normally covers more than 8
    // units.
    const Vector4 p = RandomRimPoint(Position().x, Position().y);
    maxSpeed = baseMaxSpeed * 1.5f;
    ClearCombo();
    PushCombo(53, 300, p.x, p.y, 1.0f, 2.5f, 0.8f, 1);
    thinkDelayReload = 0;
    aimMode = 2;
    aimTimer = 90;
    lastCombo = WalkCode();
}

void CBossArenaK::Attack(int32_t n) {
    ClearCombo();
    PushCombo(static_cast<int8_t>(n), 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = 0;
    lastCombo = AttackCode(n);
    // kB057 leaves lastAttack at 0; its chooser works from prev and its shuffled list instead.
    if (variant != kB057) lastAttack = lastCombo;
    if (n >= 1 && n <= 4) TraceBoss("ANI_ATK%d %d", n, ++attacksMade[n]);
}

// One draw supplies both indices, from bits 1..6 and bits 7..12. With n = 3, r = 386 gives 1 and 3
// % 3 = 0, so entries 1 and 0 trade places. Equal indices leave the list as it was.
void CBossArenaK::SwapEntries(int32_t* list, int32_t n) {
    const int32_t r = plat::Rand();
    std::swap(list[((r >> 1) & 63) % n], list[((r >> 7) & 63) % n]);
}

void CBossArenaK::ShuffleAttacks() {
    if (variant == kB056) {
        attackList[0] = 4, attackList[1] = 5, attackList[2] = 7;
        // Up to four rounds of three swaps, ending as soon as the first entry differs from the
        // attack made last. If the fourth round still matches, the repeat is accepted.
        for (int shuffles = 0; shuffles < 4; ++shuffles) {
            for (int k = 0; k < 3; ++k) SwapEntries(attackList, 3);
            if (attackList[0] != lastAttack) break;
        }
    } else if (variant == kB057) {
        const int32_t fresh[5] = {3, 4, 5, 3, 3};
        std::copy(std::begin(fresh), std::end(fresh), attackList);
        // Entry 0 is kept out of the swaps, so each round of five opens with code 3 and only the
        // other four change order.
        for (int k = 0; k < 16; ++k) SwapEntries(attackList + 1, 4);
    }
}

// Hands out the first entry not yet used and marks it used with 0. When nothing is left it returns
// 0 and doesn't touch index, which is why the callers preset it to -1.
int32_t CBossArenaK::TakeFromList(int32_t n, int32_t* index) {
    for (int32_t i = 0; i < n; ++i)
        if (attackList[i] != 0) {
            const int32_t code = attackList[i];
            attackList[i] = 0;
            *index = i;
            return code;
        }
    return 0;
}

void CBossArenaK::KeyOverride() {
    const int keys[4] = {devkeys::kP, devkeys::kO, devkeys::kI, devkeys::kU};
    const char* const plain[4] = {"ANI_ATK1", "ANI_ATK2", "ANI_ATK3", "ANI_WAIT"};
    const char* const b056[4] = {"ANI_ATK3", "ANI_ATK2", "ANI_ATK4", "ANI_WAIT"};
    // Keys are tried in array order and the first one pressed wins.
    for (int k = 0; k < 4; ++k) {
        if (!devkeys::Pressed(keys[k])) continue;
        const char* name = variant == kB056 ? b056[k] : plain[k];
        SetAnimeByName(name, -1, 1);
        const ObjSetLibrary* lib = ObjSets();
        RequestAnime(lib ? lib->FindAnime(objSetId, name) : -1, -1, 1);
        return;
    }
}

void CBossArenaK::PlanCombo() {
    KeyOverride();
    // Saved before the reset, because the choosers need the previous move; a chooser that queues
    // nothing leaves lastCombo at 0.
    const int32_t prev = lastCombo;
    lastCombo = 0;
    ScrValue zero;
    zero.SetInt(0);
    for (int k = 33; k <= 36; ++k) SetChrVar(zero, k);
    zero.SetFloat(0.0f);
    for (int k = 29; k <= 32; ++k) SetChrVar(zero, k);
    // damageSincePlan is the sum Act has gathered since the last plan, so this bonus needs a whole
    // interval without damage.
    if (damageSincePlan == 0.0f) calm = std::min(calm + 60.0f, kMaxCalm);
    damageSincePlan = 0.0f;
    const float d2 = leaderDistSq2;
    const float diff = std::fabs(AngleDelta(facing, HeadingToTarget()));
    switch (variant) {
    case kB055: ChooseB055(prev, d2, diff); break;
    case kB056: ChooseB056(prev, d2); break;
    case kB057: ChooseB057(prev, d2, diff); break;
    }
}

// Tests run in order and each draws its own roll, so later odds apply only to what earlier ones
// let through. Close to a moving leader it faces, attack 1 has 45 % and attack 2 has 45 % of the
// remaining 55, about 25 %.
void CBossArenaK::ChooseB055(int32_t prev, float d2, float diff) {
    if (stunnedFlag) {
        stunnedFlag = 0;
        Attack(d2 <= kStunNearSq ? 1 : 2);
        return;
    }
    if (prev == AttackCode(1)) {
        if (d2 > kChargeSq && Roll() < 66.0f)
            Charge(ChargeFrames(d2));
        else
            WalkToRandomPoint();
        return;
    }
    // A leader who stays put lowers the odds of attack 2 from 45 to 10 and raises those of a
    // charge from 66 to 88.
    const bool still = leaderStill > 90.0f;
    if (d2 < kNearSq && Roll() < 45.0f) {
        Attack(1);
    } else if (diff < kPiArena / 8.0f && Roll() < (still ? 10.0f : 45.0f)) {
        Attack(2);
    } else if (d2 >= kNearSq && diff < kPiArena / 12.0f && Roll() < 45.0f) {
        Attack(3);
    } else if (d2 >= kStunNearSq && diff < kPiArena / 3.0f && Roll() < 35.0f) {
        // One of the two attacks other than the last, by bit 14 of a draw;
        // before any attack nothing is queued and the next step plans again.
        if (lastAttack == 0) return;
        const bool bit = (plat::Rand() & 0x4000) != 0;
        // Turns the stored code back into an attack number to pick a row; after attack 2, a set
        // bit gives 1 and a clear bit gives 3. Row 0 is only padding.
        const int32_t last = lastAttack - AttackCode(0);  // 1..3
        const int32_t other[4][2] = {{0, 0}, {2, 3}, {1, 3}, {1, 2}};
        if (last >= 1 && last <= 3) Attack(bit ? other[last][0] : other[last][1]);
    } else if (d2 > kChargeSq && Roll() < (still ? 88.0f : 66.0f)) {
        Charge(ChargeFrames(d2));
    } else {
        WalkToRandomPoint();
    }
}

// Alternates: after a listed attack it charges or walks, otherwise it takes the next attack from
// the list.
void CBossArenaK::ChooseB056(int32_t prev, float d2) {
    if (prev == 4 || prev == 5 || prev == 7) {
        if (d2 > kChargeSq && Roll() < 33.0f)
            Charge(ChargeFrames(d2));
        else
            WalkToRandomPoint();
        return;
    }
    int32_t index = -1;
    switch (TakeFromList(3, &index)) {
    case 4: Attack(1); break;
    case 5: Attack(2); break;
    case 7: Attack(4); break;
    default: break;
    }
    // Slot 2 is the last one, so the list is refilled once used up. Attack has already updated
    // lastAttack, so the new order is checked against the attack just chosen.
    if (index == 2) ShuffleAttacks();
}

void CBossArenaK::ChooseB057(int32_t prev, float d2, float diff) {
    // Leader within 8 units and more than 135 degrees off the facing: half the time it answers
    // with attack 2, without using up a list entry.
    if ((prev == 1 || prev == 2 || prev == 4 || prev == 5) && d2 < 64.0f && diff > 3.0f * kPiArena / 4.0f &&
        Roll() < 50.0f) {
        TraceBoss("back attack %d", ++backAttacks);
        Attack(2);
        return;
    }
    if (d2 > kFarSq) {
        // The second roll is made only if the first fails, so the shares are about 33 % attack 3,
        // 44 % charge and 23 % walk.
        if (Roll() < 33.0f)
            Attack(3);
        else if (Roll() < 66.0f)
            Charge(ChargeFrames(d2));
        else
            WalkToRandomPoint();
        return;
    }
    if (prev == 3 || prev == 4 || prev == 5) {
        if (d2 > kChargeSq && Roll() < 66.0f)
            Charge(ChargeFrames(d2));
        else
            WalkToRandomPoint();
        return;
    }
    int32_t index = -1;
    switch (TakeFromList(5, &index)) {
    case 3: Attack(1); break;
    case 4: Attack(2); break;
    // Code 5 is settled by distance when it is drawn: attack 1 inside 6 units, otherwise attack 3.
    case 5: Attack(d2 < kChargeSq ? 1 : 3); break;
    default: break;
    }
    if (index == 4) ShuffleAttacks();
}

void CBossArenaK::ZoomStep() {
    // For kB057 calm alone isn't enough; the current move must also have code 4.
    const bool closer = calm > 45.0f && (variant != kB057 || lastCombo == 4);
    zoom = closer ? std::min(zoom + 0.025f * timeStep, 1.0f) : std::max(zoom - 0.03f * timeStep, 0.0f);
}

int CBossArenaK::Act() {
    const float dmg = lastHp - hp;
    damageSincePlan += dmg;
    lastHp = hp;
    // Any change of hp drains calm by 30 per unit of time. From 120 at a time step of 1, three
    // such steps leave 30, below the 45 that ZoomStep asks for.
    calm = dmg == 0.0f ? std::min(calm + timeStep, kMaxCalm) : std::max(calm - 30.0f * timeStep, 0.0f);
    if (variant == kB055) {
        GameMain* gm = ArrangeGameMain();
        if (CCharMgr* leader = gm ? gm->GetLeader() : nullptr) {
            const Vector4 p = leader->SharedPosition();
            if (std::fabs(p.x - leaderPos.x) < 0.1f && std::fabs(p.y - leaderPos.y) < 0.1f)
                leaderStill += timeStep;
            else
                leaderStill = 0.0f;
            // Replaced on each pass, so the 0.1 limit applies to movement per step, and a slower
            // drift still counts as standing still.
            leaderPos = p;
        }
    }
    ZoomStep();
    cameraMode = leaderDistSq2 > kFarSq ? 1 : 0;
    SetupCamera(false);
    // A second step for kB056 doubles its zoom rate, taking 20 units of time instead of 40 from 0
    // to 1; this half reaches the camera on the next Act.
    if (variant == kB056) ZoomStep();
    return 1;
}

void CBossArenaK::SetupCamera(bool snap) {
    // Below 1 hp the camera is no longer updated from here.
    if (hp < 1.0f) return;
    const int32_t frames = snap ? 2 : 10;
    focus = Position();
    const float z = zoom > 0.0f ? zoom : 0.0f;
    const bool b055 = variant == kB055;
    if (cameraMode == 0) {
        // At full zoom the first argument grows from 11 to 13 and the third from -1.5 degrees to
        // 21.5, or 19.5 for kB055.
        const float g = (b055 ? 21.0f : 23.0f) * z, f = 2.0f * z;
        SetBossCamera(11.0f + f, 39.0f * kDegArena, (g - 1.5f) * kDegArena, 2.5f, 0.0f, 1, 1, 1.25f, frames, &focus, 1,
                      1.0f, 1600.0f, 0, 1, 0, 0, 0, 0.0f, 0.0f, 30.0f, 1.5f);
    } else if (cameraMode == 1) {
        const float g = (b055 ? 15.0f : 17.0f) * z, f = z;
        SetBossCamera(12.0f + f, 38.0f * kDegArena, (g + 8.0f) * kDegArena, 2.5f, 0.0f, 1, 1, 1.25f, frames, &focus, 1,
                      1.0f, 1600.0f, 0, 1, 0, 0, 0, 0.0f, 0.0f, 30.0f, 1.5f);
    }
}
