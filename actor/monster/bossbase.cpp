// The boss bases: the action and defeat steps every boss shares, the
// countdown timers and stun guard of CBossSAI_C with its library, and the
// angle helpers and stun immunity of CBossKUtils.
#include "actor/monster/bossbase.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>

#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/attacks.h"
#include "field/camera.h"
#include "field/fieldframe.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {

// Holds what the bosses share, in three layers. CBossSAI gates the action step and handles defeat,
// including the release of the boss camera. CBossSAI_C adds a per-update clock that runs down its
// timers, reports animation changes and applies the stun guard, plus helpers for turning, script
// variables, attacks, party lookup and minion revival. CBossKUtils adds angle arithmetic and a
// stun immunity that swaps the threshold. Work on other characters is either deferred or done
// through shared copies, since they step on their own workers.
constexpr float kBossDegree = 0.0174533f;
constexpr float kPiF = 3.14159274f;
// The single-precision 2 pi the angle helpers wrap with.
const float kTwoPiF = 2.0f * kPiF;
// Field flags of the stops during which the defeat fade may release the boss.
constexpr uint32_t kDefeatStopFlags = 0x137;

// Despite its name this is a cap: it keeps stun one below the threshold. With a threshold of 100,
// 120 becomes 99 and 80 stays 80.
int32_t StunFloor(int32_t value, int32_t threshold) {
    return value >= threshold ? threshold - 1 : value;
}

}  // namespace

// A smooth step with zero slope at both ends: 0.25 gives about 0.156, 0.5 gives 0.5.
float BossEase(float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    return 3.0f * t * t - 2.0f * t * t * t;
}

// A missing owner or library gives animation -1, while the action code is stored regardless.
void BossAnimRef::Set(CCharMgr* owner, const char* name, int32_t actionType) {
    anime = owner && owner->ObjSets() ? owner->ObjSets()->FindAnime(owner->objSetId, name) : -1;
    action = actionType;
}

bool AnimeNameHas(CCharMgr* c, const char* text) {
    const SAnimeSet* a = c ? c->SharedAnimeData() : nullptr;  // the leader sets its own on its worker
    // This is a substring match, so "ANI_ATK1" would also match a name such as "ANI_ATK10".
    return a && std::strstr(a->name, text);
}

void AddStunSaturating(CCharMgr* c, int64_t amount) {
    if (!c) return;
    // The room left up to the largest 32-bit value, worked out in 64 bits so that neither a huge
    // amount nor the sum can overflow. A stunValue of 2147483000 leaves room for 647.
    const int64_t room = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) - std::max(c->stunValue, 0);
    c->AddStun(static_cast<int>(std::clamp<int64_t>(amount, std::numeric_limits<int32_t>::min(), room)), 1);
}

// == CBossSAI ==

int CBossSAI::ActionAs(int32_t isBoss) {
    // The steps run in this order, and a zero from initialisation or thinking ends the action
    // before the base step.
    if (!InitOnce(isBoss)) return 0;
    if (!Think()) return 0;
    if (AIOff()) {
        // With AIOff() true, a combo in progress (state 5) is still stepped; other states are
        // forced to 4.
        if (aiState == 5) {
            if (!StepCombo()) return 0;
        } else {
            aiState = 4;
        }
    }
    return CMonster::Action();
}

void CBossSAI::ReleaseAtDefeatFade() {
    CGame* game = ArrangeGame();
    if (game && game->currentBoss) {
        const ScreenFade& fade = game->screenFade;
        // The boss is let go only when the defeat has run 20 or more on its timer, a stop flag is
        // set and the fade is fully shown, so the change happens behind the fade.
        if (defeatTimer >= 20.0f && (game->fieldFlags & kDefeatStopFlags) && !fade.IsActive() && fade.IsShown())
            game->currentBoss = nullptr;
    }
    // Also reached on later defeat steps and for bosses that were not registered as current;
    // PresetActive keeps the preset from being released twice.
    if (game && !game->currentBoss) {
        GameMain* gm = ArrangeGameMain();
        if (gm && gm->camera) {
            std::lock_guard<std::mutex> lock(GameCameraLock());
            if (gm->camera->PresetActive()) gm->camera->ReleasePreset();
        }
    }
}

int CBossSAI::OnDefeat(int argument) {
    ReleaseAtDefeatFade();
    // The character's defeat alone: a boss drops nothing.
    CCharMgr::OnDefeat(argument);
    return 0;
}

int CBossSAI::DefeatWithoutHits(int argument) {
    ReleaseAtDefeatFade();
    return DefeatHitsOff(argument);
}

int CBossSAI::DefeatHitsOff(int argument) {
    // Done on the first defeat step only. Hit entry flag 1, cleared here, is the one ReviveMinion
    // sets again.
    if (defeatTimer == 0.0f) {
        SetPartHitEnabled(-1, 0);
        HitListReadGuard lock;
        ClearHitEntryFlags(this, 1);
    }
    CCharMgr::OnDefeat(argument);
    return 0;
}

// == CBossSAI_C ==

int CBossSAI_C::Update(int argument, int phase, int fieldObject) {
    if (initDone) {
        ArrangePassLock lock(*this);
        // The clamp stops a clock that has gone backward from lengthening the timers.
        elapsed = std::max(globalTimer - lastClock, 0.0f);
        for (float& t : timers) t = elapsed < t ? t - elapsed : 0.0f;
        lastClock = globalTimer;
        const int32_t a = GetAnime(-1);
        // The hook runs before lastLayerAnime is updated, and a change is reported once.
        if (a != lastLayerAnime) OnAnimeChanged(a, lastLayerAnime);
        lastLayerAnime = a;
        // The guard caps stun below the threshold, then drains 1/32 of the threshold per update.
        // With a threshold of 3200, a stunValue of 5000 becomes 3199 and then 3099.
        if (stunGuard) {
            stunValue = std::max(StunFloor(stunValue, stunPiyoReg) - (stunPiyoReg >> 5), 0);
            SetLayerFlags2(-1, 0x1);
        } else {
            ClearLayerFlags2(-1, 0x1);
        }
    }
    return CMonster::Update(argument, phase, fieldObject);
}

void CBossSAI_C::OnAnimeChanged(int32_t, int32_t) {}

void CBossSAI_C::OnInit() {
    waitAnime.Set(this, "ANI_WAIT", kWaitAction);
    // Modes 1, 2, 3 and 4 give levels -1, 0, 1 and 2; the clamp holds other modes inside that
    // range, on which the wait and chance formulas rely.
    difficultyLevel = std::clamp(GetModeIndex() - 2, -1, 2);
    scaleXY = scaleZ = 1.0f;
    ailmentImmune = 0xFFFFFFFFu;
    subStep = repeatCount = attackCount = spareFlag = 0;
    lastHPPercent = GetHPPercent();
    // Starting from the current time keeps the first update from counting everything before it as
    // elapsed.
    lastClock = globalTimer;
    elapsed = 0.0f;
    std::fill(std::begin(timers), std::end(timers), 0.0f);
    // With -1, the first update reports the animation already playing as a change.
    lastLayerAnime = -1;
    stunGuard = 0;
}

void CBossSAI_C::TurnToTarget(float minDeg, float maxDeg, int32_t frames) {
    // At zero distance there is no direction to turn to.
    if (leaderDistSq == 0.0f) return;
    if (maxDeg < minDeg) std::swap(minDeg, maxDeg);
    minDeg = std::max(minDeg, -180.0f);
    maxDeg = std::min(maxDeg, 180.0f);
    // The limits bound the final facing, not the size of the turn: a target at 170 degrees with
    // limits of -45 and 45 gives 45.
    const float a = std::clamp(AngleOf(-leaderOffset.x, -leaderOffset.y), minDeg * kBossDegree, maxDeg * kBossDegree);
    orderFacing = a;
    moveOrder = 9;
    aiTimer = static_cast<uint32_t>(frames);
    aimMode = 0;
    aimTimer = static_cast<uint32_t>(frames);
    // Once the boss faces the goal it goes to the wait animation, requested only if another is
    // playing so that it does not restart.
    if (std::fabs(a - facing) < 0.001f && GetAnime(-1) != waitAnime.anime) RequestAnime(waitAnime.anime, -1, 1);
}

// rangeSq is a squared distance. Returns true while still approaching, false once in range and
// turning.
bool CBossSAI_C::ApproachOrTurn(int32_t frames, float rangeSq) {
    if (leaderDistSq2 > rangeSq) {
        moveOrder = 1;
        aiTimer = aimTimer = static_cast<uint32_t>(frames);
        aimMode = 0;
        return true;
    }
    TurnToTarget(-180.0f, 180.0f, frames);
    return false;
}

// The percentage is cut down, not rounded: 499 of 1000 is 49, already below half, and 5 of 1000 is
// 0 with the boss alive.
int32_t CBossSAI_C::GetHPPercent() const {
    if (maxHp < 1.0f) return 0;
    return std::clamp(static_cast<int32_t>(hp * 100.0f / maxHp), 0, 100);
}

bool CBossSAI_C::RollChance(int32_t percent) {
    // 0 or less and 100 or more are settled without a random draw, so computed chances may leave
    // the range.
    if (percent < 1) return false;
    if (percent > 99) return true;
    return plat::Rand() % 100 < percent;
}

// The integer variables start at character variable 33 and the float ones at 29, four each. A
// float found in an integer slot is rounded.
int32_t CBossSAI_C::GetIntVar(int32_t n) {
    ScrValue v;
    GetChrVar(v, 33 + n);
    return v.IsFloat() ? RoundToInt(v.f) : v.i;
}

void CBossSAI_C::StoreVars(uint32_t n, int first, const ScrValue& v) {
    // An index outside 0 to 3 writes all four variables. A negative index does so too, because the
    // callers cast it to unsigned.
    if (n <= 3) {
        SetChrVar(v, first + static_cast<int>(n));
    } else {
        for (int k = first; k < first + 4; ++k) SetChrVar(v, k);
    }
}

int32_t CBossSAI_C::SetIntVar(int32_t n, int32_t value) {
    ScrValue v;
    v.SetInt(value);
    StoreVars(static_cast<uint32_t>(n), 33, v);
    return value;
}

float CBossSAI_C::GetFloatVar(int32_t n) {
    ScrValue v;
    GetChrVar(v, 29 + n);
    return v.IsFloat() ? v.f : static_cast<float>(v.i);
}

float CBossSAI_C::SetFloatVar(int32_t n, float value) {
    ScrValue v;
    v.SetFloat(value);
    StoreVars(static_cast<uint32_t>(n), 29, v);
    return value;
}

// Fills in what both attack helpers share and hands the description over. The id is returned even
// when there is no game main to take the attack.
int32_t CBossSAI_C::RegisterAttack(AttackDesc& d) {
    d.attacker = this;
    d.targetMask = (kind & 0x3) ? 12 : 3;
    d.facingMode = 2;
    d.countA = static_cast<int16_t>(layers[0].hitStopTime);
    d.countB = static_cast<int16_t>(layers[0].hitSlowTime);
    // The attack's speed, which the hit reads as its knock factor: the
    // boss's animation speed (its time step).
    d.extraFactor = timeStep;
    if (GameMain* gm = ArrangeGameMain()) gm->AddAttack(&d, nullptr);
    return d.effectId;
}

int32_t CBossSAI_C::AddAttackOnNode(int32_t attackId, int32_t attrA, int32_t attrB, float damageScale,
                                    int32_t extraFlags, const Matrix4* nodeMatrix, float yawOffset) {
    AttackDesc d;
    d.effectId = attackId;
    d.yawOffset = yawOffset;
    d.hitKindFlags = static_cast<uint32_t>(attrA);
    d.extraBits = static_cast<uint32_t>(attrB);
    d.hpFraction = damageScale;  // the hit's damage factor
    d.attackFlags = static_cast<uint32_t>(extraFlags);
    if (nodeMatrix) {
        d.sourceMatrix = nodeMatrix;
        // Points into d itself, so d must be passed on by reference and not copied before it is
        // registered.
        d.effectVector = &d.offset;
    }
    return RegisterAttack(d);
}

int32_t CBossSAI_C::AddAttackAtOffset(int32_t attackId, int32_t attrA, int32_t attrB, float damageScale,
                                      int32_t extraFlags, const Vector4* offset) {
    AttackDesc d;
    d.effectId = attackId;
    d.hitKindFlags = static_cast<uint32_t>(attrA);
    d.extraBits = static_cast<uint32_t>(attrB);
    d.hpFraction = damageScale;  // the hit's damage factor
    d.attackFlags = static_cast<uint32_t>(extraFlags);
    // Only the pointer is stored, so the caller's offset has to live through the call.
    d.localOffset = offset;
    return RegisterAttack(d);
}

// Successive calls give first, second, then 0. wait is cleared only on the first of them.
void CBossSAI_C::StepPair(int32_t& state, int32_t first, int32_t second, int32_t& wait) {
    if (subStep == 0)
        state = first, wait = 0, subStep = 1;
    else if (subStep == 1)
        state = second, subStep = 2;
    else
        state = 0, ++subStep;
    repeatCount = 0;
}

bool CBossSAI_C::RepeatRound(int32_t level, int32_t lastWaitStep, float* speed, int32_t* wait) {
    // On false, speed and wait are left unset. The count is not lowered here; the caller does that
    // after queuing.
    if (repeatCount <= 0) return false;
    *speed = 1.0f;
    *wait = 0;
    // Rounds before the last turn faster, 1.25 at level -1 and 2.75 at level 2, with no wait. The
    // last turns at 1 and waits: at level 2 with a step of 4, 8 to 15 frames.
    if (repeatCount > 1)
        *speed = static_cast<float>(level) * 0.5f + 1.75f;
    else
        *wait = static_cast<int32_t>(plat::Rand() & 7) + (4 - level) * lastWaitStep;
    return true;
}

void CBossSAI::TraceBoss(const char* format, ...) {
    if (!CurrentFieldTrace()) return;
    char text[200];
    const int n = std::snprintf(text, sizeof text, "%s ", placeName[0] ? placeName : name);
    va_list args;
    va_start(args, format);
    // Text that does not fit the 200-byte buffer is cut off.
    if (n > 0 && n < static_cast<int>(sizeof text)) std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format, args);
    va_end(args);
    // The deferred callback needs its own copy, since the buffer is gone by the time it runs.
    const std::string line(text);
    ChangeAfterPass(nullptr, [line] { FieldTracef("boss", "%s", line.c_str()); });
}

void CBossSAI_C::SetAllAtaValues(float value) {
    for (int k = 1; k <= 7; ++k) SetAtaListValue(-1, k, value);
}

int32_t CBossSAI_C::QueueNodeClip(CObj* node, const char* clip, int32_t position) {
    if (!node) return 0;
    // The frame pointer, when set, takes precedence over the node's own frame.
    const float frame = node->m_frameptr ? *node->m_frameptr : node->m_frame;
    return node->QueueAnimClip(clip, static_cast<int>(frame), position);
}

void CBossSAI_C::SetStunGuard(bool on) {
    if (static_cast<bool>(stunGuard) == on) return;
    stunGuard = on ? 1 : 0;
    if (on) {
        // Capping at once, without waiting for the next update, keeps stun already built up from
        // reaching the threshold.
        stunValue = StunFloor(stunValue, stunPiyoReg);
        SetLayerFlags2(-1, 0x1);
    } else {
        ClearLayerFlags2(-1, 0x1);
    }
}

float CBossSAI_C::DistSqToLeader() {
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    // 0 also stands for having no leader, so a caller cannot take it as proof that the leader is
    // close. Height is ignored.
    if (!leader) return 0.0f;
    const Vector4 a = leader->SharedPosition();  // the leader moves on its own worker
    const Vector4& b = Position();
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

void CBossSAI_C::PlayVoice(int32_t a, int32_t b, int32_t c) {
    if (GameMain* gm = ArrangeGameMain()) gm->PlayBattleVoice(this, a, b, c, 100);
}

bool CBossSAI_C::IsPartyMemberPresent(int32_t member) {
    GameMain* gm = ArrangeGameMain();
    // The range is checked before member is used as an index; states 1 and 2 both count as
    // present.
    if (member < 0 || !gm || member >= GameMain::kPartySlots) return false;
    return gm->partyState[member] == 1 || gm->partyState[member] == 2;
}

int32_t CBossSAI_C::CountPartySlots() {
    GameMain* gm = ArrangeGameMain();
    if (!gm) return 0;
    return static_cast<int32_t>(std::count_if(std::begin(gm->activeSlots), std::end(gm->activeSlots),
                                              [](int32_t s) { return s >= 0; }));
}

namespace {
CCharMgr* MemberActor(int32_t member) {
    CGame* game = ArrangeGame();
    // An index outside the party table gives null, and a valid entry may hold a null actor, so
    // callers have to test the result.
    if (!game || member < 0 || member >= static_cast<int32_t>(std::size(game->tables.party))) return nullptr;
    return game->tables.party[member].actor;
}
}  // namespace

// The member in state 2 goes to out[0] and the others fill 1 to 3 in slot order. The return value
// counts the occupied slots, including those whose actor is null or that found no room.
int32_t CBossSAI_C::CollectPartyActors(CCharMgr* out[4]) {
    std::fill(out, out + 4, nullptr);
    GameMain* gm = ArrangeGameMain();
    if (!gm) return 0;
    int32_t found = 0, next = 1;
    for (int32_t member : gm->activeSlots) {
        if (member < 0) continue;
        ++found;
        if (member < GameMain::kPartySlots && gm->partyState[member] == 2)
            out[0] = MemberActor(member);
        else if (next < 4)
            out[next++] = MemberActor(member);
    }
    return found;
}

CCharMgr* CBossSAI_C::GetPartyActor(uint32_t index) {
    if (index > 3) return nullptr;
    CCharMgr* all[4];
    CollectPartyActors(all);
    return all[index];
}

void CBossSAI_C::SetPartyLayerFlag(bool on) {
    GameMain* gm = ArrangeGameMain();
    if (!gm) return;
    for (int32_t member : gm->activeSlots) {
        if (!IsPartyMemberPresent(member)) continue;
        CCharMgr* c = MemberActor(member);
        if (!c) continue;
        // The members step on other workers.
        ChangeCharacter(*c, [c, on] { on ? c->SetLayerFlags(-1, 0x400) : c->ClearLayerFlags(-1, 0x400); });
    }
}

void CBossSAI_C::ResetPartStats(int32_t first, int32_t last) {
    // A negative last means the single part first; otherwise both ends are included. The two sums
    // below use the same rule.
    if (last < 0) last = first;
    for (int32_t n = first; n <= last; ++n) ResetPartDamageStats(n);
}

float CBossSAI_C::SumPartDamage(int32_t first, int32_t last) {
    if (last < 0) last = first;
    float sum = 0.0f;
    // Negative totals count as 0, so one part cannot lower the sum of the others.
    for (int32_t n = first; n <= last; ++n) sum += std::max(GetPartTotalDamage(n), 0.0f);
    return sum;
}

int32_t CBossSAI_C::SumPartHits(int32_t first, int32_t last) {
    if (last < 0) last = first;
    int32_t sum = 0;
    for (int32_t n = first; n <= last; ++n) sum += std::max(GetPartHitCount(n), 0);
    return sum;
}

// Assigns only the CCalc base part of the object; the rest of the boss keeps its values.
void CBossSAI_C::ClearDamageStats() { static_cast<CCalc&>(*this) = CCalc{}; }

// Clears rewards and drops only; it does not touch the AI state.
CMonster* CBossSAI_C::ResetMinionAI(CMonster* m) {
    if (!m) return m;
    for (DefeatDrop& d : m->defeatDrops) d.item = -1, d.maximum = d.minimum = 0;
    // The corpse's item rows and hit range of the status row.
    std::fill(std::begin(m->dropTable), std::end(m->dropTable), 0);
    // Has to follow the fill, which would otherwise set these three entries back to 0.
    m->dropTable[0] = m->dropTable[4] = m->dropTable[8] = -1;
    m->experience = 0.0f;
    m->gold = 0.0f;
    m->dropsLeft = 0;
    return m;
}

void CBossSAI_C::ReviveMinion(CCharMgr* m, int32_t level) {
    if (!m) return;
    if (auto* mon = dynamic_cast<CMonster*>(m)) ResetMinionAI(mon);
    // The stats are refreshed before HP is filled, so a maxHp changed by the new level is the one
    // used.
    if (GameMain* gm = ArrangeGameMain()) gm->RefreshCharacterStats(m, level);
    m->hp = m->maxHp;
    m->ResetToWait();
    m->defeatTimer = 0.0f;
    m->deathHold = 1.0f;
    HitListReadGuard lock;
    SetHitEntryFlags(m, 1);
}

float CBossSAI_C::WrapAnglePi(float angle) {
    while (angle > 3.141593f) angle -= 6.2831855f;
    while (angle < -3.141593f) angle += 6.2831855f;
    return angle;
}

// == CBossKUtils ==

float CBossKUtils::RandFloat(float x) { return static_cast<float>(plat::Rand()) * (1.0f / 32767.0f) * x; }

// Brings the angle into 0 to 2 pi with both ends allowed, so a full turn is not folded to 0.
float CBossKUtils::WrapAngle2Pi(float a) {
    while (a < 0.0f) a += kTwoPiF;
    while (a > kTwoPiF) a -= kTwoPiF;
    return a;
}

// The signed shorter way from a to b. From 6.0 to 0.2 the plain difference is -5.8, which becomes
// about 0.48.
float CBossKUtils::AngleDelta(float a, float b) {
    const float d = WrapAngle2Pi(b) - WrapAngle2Pi(a);
    if (d < -kPiF) return d + kTwoPiF;
    if (d > kPiF) return d - kTwoPiF;
    return d;
}

float CBossKUtils::KeepAngleNear(float h, float c, float a) {
    if (a == c) return WrapAngle2Pi(a);
    if (h > 0.0f) {
        if (h >= kPiF) return WrapAngle2Pi(c);
    } else if (h == 0.0f) {
        return WrapAngle2Pi(c);
    } else {
        a += kPiF;
        if (h < -kPiF) return WrapAngle2Pi(a);
    }
    const float g = std::fabs(AngleDelta(a, c + h)), k = std::fabs(AngleDelta(a, c - h));
    if (k > g) return h < g ? WrapAngle2Pi(c + h) : WrapAngle2Pi(a);
    return h < k ? WrapAngle2Pi(c - h) : WrapAngle2Pi(a);
}

// downStep is added as it is, so a step down is passed as a negative number. The result is limited
// by lower and upper, not by target.
void CBossKUtils::StepToward(float* value, float target, float lower, float upper, float downStep, float upStep) {
    if (*value == target) return;
    if (target > *value)
        *value = std::min(*value + upStep, upper);
    else
        *value = std::max(*value + downStep, lower);
}

float CBossKUtils::Ease(float t) {
    if (t < 1.1920929e-7f) return 0.0f;
    if (t > 0.9999999f) return 1.0f;
    return 3.0f * t * t - 2.0f * t * t * t;
}

float CBossKUtils::HeadingToTarget() {
    CCharMgr* t = lockTarget;
    if (!t)
        if (GameMain* gm = ArrangeGameMain()) t = gm->GetLeader();
    // With neither a lock target nor a leader, the current facing is returned, which means no
    // turn.
    if (!t) return facing;
    const Vector4& me = Position();
    const Vector4 there = t->SharedPosition();  // moved by its own worker
    // The angle is taken from the target back to the boss, the same convention TurnToTarget uses
    // with its negated offset.
    return AngleOf(me.x - there.x, me.y - there.y);
}

void CBossKUtils::SetStunImmune(bool on) {
    // Matters beyond saving work: a second switch-on would store 999999 as the normal threshold,
    // and switching off could not restore the real one.
    if (static_cast<bool>(stunImmune) == on) return;
    stunImmune = on ? 1 : 0;
    // Stun is cleared both ways, so nothing built up under one threshold is measured against the
    // other.
    stunValue = 0;
    if (on) {
        savedStunThreshold = stunPiyoReg;
        stunPiyoReg = 999999;
        SetLayerFlags2(-1, 0x1);
    } else {
        stunPiyoReg = savedStunThreshold;
        ClearLayerFlags2(-1, 0x1);
    }
}
