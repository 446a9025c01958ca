// The script-AI cue runtime: the cue tests of a fighting monster (distance,
// angles, chance, conditions, AI variables, cooldowns), the act commands the
// cues and the combo queue run, and the death attacks. Runs in the monster's
// own action step on a pass worker; the global AI variables (game flags 300
// to 307) are shared and change in atomic steps.
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "actor/crosschange.h"
#include "actor/monster/monster.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/fieldframe.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "platform/alert.h"
#include "platform/random.h"
#include "scr/calctext.h"
#include "scr/scrvalue.h"

namespace {

constexpr float kCueDegree = 0.0174533f;
constexpr float kPiCue = 3.1415929794311523f;
// Records 0 to 7 of the cue block are the entry cues, so follow-up index 9 is record 17;
// followCooldowns uses the index without this base.
constexpr int kFollowBase = 8;  // the follow-up cues follow the eight entry cues
constexpr int kStopCode = 255;

// Into [-pi, pi) by whole turns.
float WrapCue(float a) {
    // Infinity would never leave the loops below, since subtracting a turn does not change it, and
    // NaN would pass through unwrapped.
    if (!std::isfinite(a)) return 0.0f;
    while (a >= kPiCue) a -= 2.0f * kPiCue;
    while (a < -kPiCue) a += 2.0f * kPiCue;
    return a;
}

// Into [-pi, pi].
float WrapClosed(float a) {
    // The same guard as in WrapCue. The two differ only at exactly +pi, which stays here and
    // becomes -pi there.
    if (!std::isfinite(a)) return 0.0f;
    while (a > kPiCue) a -= 2.0f * kPiCue;
    while (a < -kPiCue) a += 2.0f * kPiCue;
    return a;
}

// Commands after which the runtime goes on testing in the same step.
bool LightCommand(int c) { return c == 0 || (c >= 56 && c <= 72) || c == 77 || c == 78; }

GameMain* FieldOfCues() { return ArrangeGameMain(); }

CCharMgr* LeaderOfCues() {
    GameMain* gm = FieldOfCues();
    return gm ? gm->GetLeader() : nullptr;
}

// Null without a game, for a slot outside the table, or when the slot holds no actor; callers must
// expect all three.
CCharMgr* PartyActorAt(int slot) {
    const CGame* game = ArrangeGame();
    if (!game || slot < 0 || slot >= static_cast<int>(std::size(game->tables.party))) return nullptr;
    return game->tables.party[slot].actor;
}

// (0, distance, 0) turned about z by the angle, from the point.
Vector4 Around(const Vector4& from, float distance, float angle) {
    // The height offset is zero, so the result keeps the z of the start point; callers subtract a
    // facing from the angle to make it relative to that character.
    Vector4 v(0.0f, distance, 0.0f, 0.0f);
    v.RotateZ(angle);
    return Vector4(from.x + v.x, from.y + v.y, from.z + v.z, 0.0f);
}

}  // namespace

void CMonster::TraceDeathAttack(const char* what, int n) {
    if (!CurrentFieldTrace()) return;
    // The text is built now and captured by value, so the queued trace shows the names as they
    // were at this moment. An empty placeName falls back to name.
    const std::string line = std::string(placeName[0] ? placeName : name) + " " + what + " death attack " +
                             std::to_string(n);
    ChangeAfterPass(nullptr, [line] { FieldTracef("monster", "%s", line.c_str()); });
}

float CMonster::CueParameter(const AIActCue& cue, int n) {
    // The size limit keeps an expression without an end mark from running on into the next
    // parameter. An integer result is converted, so callers get a float either way.
    const ScrValue v = CalcTextWithin(cue.expr[n], this, CCharMgr::ResolveCueName, this, sizeof cue.expr[n]);
    return v.isFloat ? v.f : static_cast<float>(v.i);
}

// == Variables and conditions ==

int CMonster::TestAIVar(int32_t op, int32_t value) {
    // Operations 17 to 24 compare the monster's own variables 0 to 7, and 25 to 32 the shared
    // flags: 27 reads flag 302. Any other number passes, so a cue whose varOp is a change is not
    // held back by it.
    if (op >= 17 && op <= 24) return aiVars[op - 17] == value;
    if (op >= 25 && op <= 32) return GameFlagRead(kGlobalAIVarFlag + op - 25) == value;
    return 1;
}

void CMonster::SetAIVar(int32_t op, int32_t value) {
    // 127 and -128 mean one up and one down, so neither can be stored as a plain value. Test
    // operations 17 to 32 match no branch below and change nothing.
    auto change = [value](int32_t& v) { v = value == 127 ? v + 1 : value == -128 ? v - 1 : value; };
    if (op >= 1 && op <= 8) {
        change(aiVars[op - 1]);
    } else if (op >= 9 && op <= 16) {
        // Other monsters change them in the same pass: one atomic step each.
        const int flag = kGlobalAIVarFlag + op - 9;
        // Counting must be a single add: a read followed by a write could lose the change of
        // another monster stepping on a different worker.
        if (value == 127 || value == -128)
            GameFlagAdd(flag, value == 127 ? 1 : -1);
        else
            GameFlagWrite(flag, value);
    } else if (op >= 33 && op <= 35) {
        // 33 clears both sets, 34 only the monster's own variables, 35 only the shared flags.
        if (op != 35)
            for (int32_t& v : aiVars) v = 0;
        if (op != 34)
            for (int i = 0; i < kAIVars; ++i) GameFlagWrite(kGlobalAIVarFlag + i, 0);
    }
}

int CMonster::TestAICondition(int32_t type, CCharMgr* who) {
    // Without a character the monster itself is tested; a target condition therefore reads the
    // monster's own state while lockTarget is null.
    CCharMgr* s = who ? who : this;
    // A character without maximum health counts as ratio 0, so conditions 2 to 4 hold for it and 5
    // to 7 fail.
    const float ratio = s->maxHp > 0.0f ? s->hp / s->maxHp : 0.0f;
    GameMain* gm = FieldOfCues();
    switch (type) {
    case 0: return 1;
    case 1: return s->hp == s->maxHp;
    case 2: return ratio <= 0.75f;
    case 3: return ratio <= 0.5f;
    case 4: return ratio <= 0.25f;
    case 5: return ratio >= 0.75f;
    case 6: return ratio >= 0.5f;
    case 7: return ratio >= 0.25f;
    case 8:
        // The test itself uses up the flag, which belongs to this monster even when another
        // character is tested. It holds once, then fails until an AI reset clears the block.
        if (onceFlag) return 0;
        onceFlag = 1;
        return 1;
    case 9: return (s->stateFlags & (1u << 17)) != 0;
    case 10: return (s->stateFlags & (1u << 19)) != 0;
    case 11: return gm && gm->EnemyTimeStop();
    case 12: return (s->stateFlags & (1u << 18)) != 0;
    case 13: return gm && gm->mapNo == 739;
    case 14: return s->kind == 1 && gm && gm->SharedDashMeter() >= 75.0f;  // run by the leader's worker
    case 15:
        if (onceFlag2) return 0;
        onceFlag2 = 1;
        return 1;
    case 16: return (s->condFlags & 0x4000000u) != 0;
    // With 0x4000000 set, 16 holds and 17 fails whatever the other bit says; 17 needs 0x2000000
    // alone, and 18 needs 0x2000000 clear.
    case 17: return (s->condFlags & 0x2000000u) && !(s->condFlags & 0x4000000u);
    case 18: return !(s->condFlags & 0x2000000u);
    case 19: return s->CustomAICond1() != 0;
    case 20: return s->CustomAICond2() != 0;
    case 21: return s->CustomAICond3() != 0;
    case 22: return s->CustomAICond4() != 0;
    default: return 0;
    }
}

void CMonster::SelectCue(int32_t code) {
    const AIActCue* cues = Cues();
    // Without a cue block the present selection stays untouched; with one, a code that names no
    // cue, such as 0, leads back to the entry cues.
    if (!cues) return;
    currentCue = nullptr;
    currentCueIndex = -1;
    if (code == kStopCode) {
        // Only the low byte changes, which makes AIOff() true. The top byte must survive because
        // RunScriptAI reads the first entry cue from it.
        sabWord1 = (sabWord1 & ~0xFFu) | 1u;
    } else if (code >= 1 && code <= 64) {
        // The low bits of code - 1 choose the row of eight, the high bits the place in it.
        const int i = ((code - 1) % 8) * 8 + (code - 1) / 8;
        currentCue = &cues[kFollowBase + i];
        currentCueIndex = i;
    }
}

// == One AI step ==

int CMonster::RunScriptAI(int32_t) {
    // Target and return timer are brought up to date in every AI state, before the test for
    // fighting below.
    SelectTarget(0);
    UpdateReturnTimer(0);
    // Read as a signed byte, so a stored value of 128 or more counts as negative and does not send
    // the monster home.
    if (static_cast<int8_t>(outOfViewCount) > 30) {
        SetPosVec(homePos);
        return 1;
    }
    // Outside the fighting state, cooldowns, actWait and charging death attacks all stand still.
    if (aiState != 5) return 0;
    // A death attack that fires takes the whole step: no cooldown is lowered and no cue is tested.
    if (StartDeathAttack(nullptr)) return 0;
    for (int32_t& c : entryCooldowns)
        if (c > 0) --c;
    for (int32_t& c : followCooldowns)
        if (c > 0) --c;
    if (actWait > 0) --actWait;

    const CGame* game = ArrangeGame();
    // A pass runs one follow-up cue or scans the entry cues. The limit of four ends the step even
    // when light or failing follow-up cues lead to each other in a circle.
    for (int pass = 0; pass < 4; ++pass) {
        // Checked again in each pass, because a light command of the pass before may have set
        // waitHook or, through its cue's waitTime, actWait.
        if (moveOrder || attackFlag || waitHook || actWait > 0) return 0;
        // Leash: too far from home, the monster turns back.
        const bool boss = game && game->currentBoss != nullptr;
        const bool eventHolds = game && (game->fieldFlags & 0x1);
        const Vector4 pos = Position();
        // Both sides are squared, which spares the root. A current boss or bit 0 of the field
        // flags suspends the leash.
        if (!boss && !eventHolds && pos.DistanceSq2(homePos) > leashRange * leashRange) {
            // A nonzero moveOrder also keeps the cue tests above from running until the movement
            // has ended.
            moveOrder = 5;
            aiTimer = 15;
            moveGoal = Vector4(pos.x, pos.y, pos.z, 0.0f);
            return 0;
        }
        const AIActCue* cues = Cues();
        if (!cues) return 0;
        CCharMgr* target = lockTarget ? lockTarget : LeaderOfCues();
        float rel = 0.0f;
        if (target) {
            // The target moves on its own worker: where it stood as the pass began.
            const Vector4 t = target->SharedPosition();
            // The monster's direction as seen from the target, relative to the target's facing.
            // Without a target it stays 0 and meets any positive maxRelAngle.
            rel = WrapCue(AngleOf(pos.x - t.x, pos.y - t.y) + kPiCue - target->SharedFacing());
        }
        // The order matters: a once-condition is used up and a random number drawn even if a later
        // test, such as the cooldown at the end, rejects the cue.
        auto passes = [&](const AIActCue& c, int32_t cooldown) {
            if (!TestAICondition(c.condSelf, nullptr)) return false;
            if (!TestAICondition(c.condTarget, lockTarget)) return false;
            // The remainder is below 1000, so a chance of 1000 passes every time.
            if (!(plat::Rand() % 1000 < c.chance)) return false;
            // Written as a negated comparison so that a NaN distance rejects the cue; the chance,
            // distance and angle tests around it share the form.
            if (!(c.minDist * c.minDist <= leaderDistSq2)) return false;
            if (!(c.maxDist * c.maxDist >= leaderDistSq2)) return false;
            if (!(std::fabs(leaderBearing) < c.maxFacingAngle * kCueDegree)) return false;
            // Strictly less: a limit of 0 never passes, while 180 gives about 3.141594, just above
            // kPiCue, and admits every wrapped angle.
            if (!(std::fabs(rel) < c.maxRelAngle * kCueDegree)) return false;
            if (!TestAIVar(c.varOp, c.varValue)) return false;
            return cooldown == 0;
        };
        // The command runs before SetAIVar, so parameter expressions that read AI variables see
        // the values from before this cue's change.
        auto run = [&](const AIActCue& c, int32_t& cooldown, int record) {
            lastCue = record;
            lastCommand = c.actionType;
            ExecActCommand(&c, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            cooldown = c.cooldown;
            SelectCue(c.successCode);
            SetAIVar(c.varOp, c.varValue);
        };
        if (currentCue) {
            // The follow-up path: one cue per pass.
            const AIActCue& c = *currentCue;
            // Both references are bound before SelectCue replaces currentCue and currentCueIndex,
            // so the cooldown and the variable change still belong to the cue that was tested.
            int32_t& cooldown = followCooldowns[currentCueIndex];
            if (passes(c, cooldown)) {
                run(c, cooldown, kFollowBase + currentCueIndex);
                if (!LightCommand(c.actionType)) return 0;
            } else {
                // A failed follow-up cue still changes its variable. A failure code of 0 drops the
                // selection, so the next pass scans the entry cues.
                SelectCue(c.failureCode);
                SetAIVar(c.varOp, c.varValue);
            }
            continue;
        }
        // The top byte of the word gives the first entry cue to test; 8 or more skips the scan
        // altogether.
        const int first = static_cast<int>((sabWord1 >> 24) & 0xFF);
        for (int i = first; i < kEntryCues; ++i) {
            const AIActCue& c = cues[i];
            if (passes(c, entryCooldowns[i])) {
                run(c, entryCooldowns[i], i);
                if (!LightCommand(c.actionType)) return 0;
                // The selected follow-up cue is tested in the next pass of the same step; without
                // one the scan goes on with the next entry cue.
                if (currentCue) break;
            } else if (c.failureCode) {
                SelectCue(c.failureCode);
                SetAIVar(c.varOp, c.varValue);
            }
        }
    }
    return 0;
}

// == Act commands ==

bool CMonster::WarpPathBlocked(const Vector4& point, bool sphere) {
    GameMain* gm = FieldOfCues();
    // Without a field nothing can be tested, so the path counts as blocked and the caller does not
    // warp.
    if (!gm) return true;
    // With either flag set, bit 0x2 is left out of the collision mask.
    const uint32_t flags = ((condFlags & 0x1000) || (GetLayerFlags() & 0x800000)) ? 0x45D : 0x45F;
    const Vector4 from = Position();
    const float radius = collR * scaleXY;
    if (sphere) return gm->HitCheckMovingSphere(from, point, radius + 0.1f, this, flags, nullptr, nullptr, nullptr, 0) != 0;
    // The move lengthened by two body radii.
    Vector4 d(point.x - from.x, point.y - from.y, point.z - from.z, 0.0f);
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A move of 10 with a body radius of 1 is tested over 12, so the body does not end up against
    // a wall just behind the goal. A zero move skips the division.
    if (len > 0.0f) d = d.Scale((len + 2.0f * radius) / len);
    return gm->HitCheck(from, d, nullptr, nullptr, flags, nullptr) != 0;
}

void CMonster::Warp(const Vector4& point, int duration) {
    moveGoal = point;
    aiTimer = static_cast<uint32_t>(duration);
    moveOrder = 8;
    // Out and in again: the movement code moves the monster once it is faded.
    alpha = 1.0f;
    alphaTarget = 0.0f;
    // The fade out takes half the duration: 20 steps give 0.1 per step, ten to vanish and ten to
    // return. A duration of 0 fades in one step and avoids the division.
    alphaStep = duration > 0 ? 2.0f / static_cast<float>(duration) : 1.0f;
}

void CMonster::ExecActCommand(const AIActCue* cue, int32_t comboStyle, float a1, float a2, float a3, float a4,
                              float a5) {
    if (!cue) return;
    // Taken before the command is looked at, so the wait applies even when a warp is blocked or
    // the number is unknown.
    actWait = cue->waitTime;
    const int command = cue->actionType;
    const int D = cue->duration;
    CCharMgr* target = lockTarget ? lockTarget : LeaderOfCues();
    float P[3] = {a1, a2, a3}, Sm = 0.0f, St = 0.0f;
    // The combo queue passes its parameters ready made. A cue evaluates its expressions instead
    // and leaves Sm and St at 0, so scaleSpeeds changes nothing for it.
    if (comboStyle) {
        Sm = a4;
        St = a5;
    } else {
        for (int n = 0; n < 3; ++n) P[n] = CueParameter(*cue, n);
    }
    const Vector4 pos = Position();
    const Vector4 targetPos = target ? target->SharedPosition() : pos;  // moved by its own worker
    const float targetFacing_ = target ? target->SharedFacing() : facing;
    auto mode = [&](int n) {
        moveOrder = n;
        aiTimer = static_cast<uint32_t>(D);
    };
    auto scaleSpeeds = [&] {
        // Zero keeps the speed. Other factors multiply the present value, not the base value, so
        // they add to whatever scaling is already in force.
        if (Sm != 0.0f) maxSpeed *= Sm;
        if (St != 0.0f) turnFactor *= St;
    };
    auto runBit = [&] {
        // walkOnly wins over any run request; commands 77 and 78 switch it.
        if (walkOnly == 0)
            moveRequest |= 0x1u;
        else
            moveRequest &= ~0x1u;
    };
    auto anime = [&](const char* format, int n) {
        char name[32];
        std::snprintf(name, sizeof name, format, n);
        RequestAnimeByName(name, -1, 1);
    };
    // A parameter of 90 is exactly 90 degrees; -90 is 90 degrees scaled by RandomFloat.
    auto randomAngle = [](float p) { return p >= 0.0f ? p * kCueDegree : RandomFloat() * -p * kCueDegree; };
    auto hold = [&](CCharMgr* c) {
        // An empty party slot falls back to the leader, so the hold is set even when the wanted
        // member is absent.
        lockTarget = c ? c : LeaderOfCues();
        targetHold = D;
    };

    if (command >= 1 && command <= 24) {
        anime("ANI_ATK%d", command);
    } else if (command >= 25 && command <= 29) {
        anime("ANI_UNI%d", command - 24);
    } else if (command >= 30 && command <= 37) {
        // Command 32 charges death attack 3 in slot 2; StartDeathAttack finds the same number
        // again from the slot's place.
        const int n = command - 29;
        anime("ANI_DEATHATK%d_S", n);
        DeathAttackSlot& s = deathAttacks[n - 1];
        // With a duration of 0 the next StartDeathAttack fires the attack at once, without testing
        // whether it was broken.
        s.countdown = s.initialCountdown = static_cast<float>(D);
        s.part = static_cast<int8_t>(std::trunc(P[0]));
        s.damageThreshold = static_cast<int32_t>(std::trunc(P[1]));
        s.hitThreshold = static_cast<int16_t>(std::trunc(P[2]));
        s.active = 1;
        // Needs s.part set above. Clearing the statistics makes only damage and hits taken from
        // now on count towards breaking the charge.
        ResetDamageStats(s.part);
        activeDeathAttack = &s;
        TraceDeathAttack("charges", n);
    } else {
        switch (command) {
        case 0:
        case 66:
        case 67: break;
        case 38: RequestAnimeByName("ANI_STEP_B", -1, 1); break;
        case 39: RequestAnimeByName("ANI_STEP_F", -1, 1); break;
        case 40: RequestAnimeByName("ANI_STEP_R", -1, 1); break;
        case 41: RequestAnimeByName("ANI_STEP_L", -1, 1); break;
        case 42: RequestAnimeByName("ANI_GUARD", -1, 1); break;
        case 43:
            mode(1);
            moveRequest |= 0x2u;
            runBit();
            for (int n = 0; n < 3; ++n) orderParam[n] = P[n];
            scaleSpeeds();
            break;
        case 44:
            moveRequest &= ~0x7u;
            orderFacing = P[0];
            mode(2);
            break;
        case 45:
            moveRequest = (moveRequest & ~0x1u) | 0x4u;
            mode(3);
            break;
        case 46:
            mode(4);
            orderParam[0] = P[0];
            break;
        case 47:
            orderFacing = WrapClosed(P[0] * kCueDegree);
            mode(9);
            break;
        case 48:
            // Relative to the present facing, where command 47 takes an absolute angle: 90 degrees
            // at facing 1.0 gives about 2.57.
            orderFacing = WrapClosed(P[0] * kCueDegree + facing);
            mode(9);
            break;
        case 49: {
            // The angle counts from the target's facing, so the monster can appear at a chosen
            // side of it. A blocked path drops the warp and leaves the movement mode as it was.
            const Vector4 point = Around(targetPos, P[0], randomAngle(P[1]) - targetFacing_);
            if (!WarpPathBlocked(point, true)) Warp(point, D);
            break;
        }
        case 50: {
            const Vector4 point(P[0], P[1], P[2], 0.0f);
            // Either of these two flags lets the monster warp without a path test.
            if ((condFlags & 0x40) || (condFlags & 0x4000) || !WarpPathBlocked(point, false)) {
                Warp(point, D);
                orderParam[0] = Sm;
                if (St != 0.0f) SetAnimeByName("ANI_WARP", -1, 1);
            }
            break;
        }
        case 51: {
            const Vector4 point = Around(pos, P[0], randomAngle(P[1]) - facing);
            if (!WarpPathBlocked(point, false)) Warp(point, D);
            break;
        }
        case 52:
            // The walks to a point around a character take a negative angle literally, unlike the
            // warps, and make no path test here.
            moveGoal = Around(targetPos, P[0], P[1] * kCueDegree - targetFacing_);
            scaleSpeeds();
            mode(7);
            break;
        case 53:
            moveGoal = Vector4(P[0], P[1], 0.0f, 0.0f);
            // Zero leaves orderParam[0] as an earlier command set it.
            if (P[2] != 0.0f) orderParam[0] = P[2];
            scaleSpeeds();
            mode(7);
            break;
        case 54:
            moveGoal = Around(pos, P[0], P[1] * kCueDegree - facing);
            scaleSpeeds();
            mode(7);
            break;
        case 55:
            // The offset runs along the world axes and is not turned by the facing, unlike command
            // 54.
            moveGoal = Vector4(pos.x + P[0], pos.y + P[1], pos.z + P[2], 0.0f);
            scaleSpeeds();
            mode(7);
            break;
        case 56: case 57: case 58: case 59: case 60: case 61: case 62: hold(PartyActorAt(command - 56)); break;
        case 64: hold(PartyActorAt(8)); break;
        case 68: hold(LeaderOfCues()); break;
        case 69:
        case 70: {
            CCharMgr* best = nullptr;
            // The start values make the first suitable member win: 69 looks for the lowest health,
            // 70 for the highest above 0. Equal health keeps the lower slot, and no match makes
            // hold take the leader.
            float bestHp = command == 69 ? 999999.0f : 0.0f;
            for (int slot = 0; slot < GameMain::kPartySlots; ++slot) {
                CCharMgr* a = PartyActorAt(slot);
                if (a && (command == 69 ? a->hp < bestHp : a->hp > bestHp)) best = a, bestHp = a->hp;
            }
            hold(best);
            break;
        }
        case 71:
            aimMode = 1;
            aimTimer = D ? static_cast<uint32_t>(D) : 999999u;
            break;
        case 72:
            aimMode = 0;
            aimTimer = 30;
            // The body takes over the look direction. Setting targetFacing as well keeps it from
            // turning back to the old goal.
            facing = targetFacing = aimFacing;
            break;
        case 73:
            // The record keeps no chanted skill: the chant state itself ends.
            if (lockTarget && aiState == 7) aiState = 8;
            break;
        case 74: SetPos(P[0], P[1], P[2]); break;
        case 75:
            moveRequest |= 0x2u;
            runBit();
            mode(10);
            orderParam[0] = -(AngleOf(targetPos.x - pos.x, targetPos.y - pos.y) + kPiCue);
            orderParam[1] = 0.0f;
            // The sign of P[0] picks the side, and 0 leaves it to chance.
            orderParam[2] = P[0] > 0.0f ? 1.0f : P[0] < 0.0f ? -1.0f : (plat::Rand() & 1) ? -1.0f : 1.0f;
            if (P[1] != 0.0f) maxSpeed *= P[1];
            if (P[2] != 0.0f) turnFactor *= P[2];
            aimMode = 2;
            aimTimer = static_cast<uint32_t>(D);
            break;
        case 76:
            moveRequest |= 0x3u;
            mode(11);
            // A P[0] of 0 keeps the distance the monster has from its target right now.
            orderParam[0] = P[0] != 0.0f ? P[0] : pos.Distance3(targetPos);
            orderParam[1] = P[1] != 0.0f ? P[1] : 0.5f;
            // Starting from the base values keeps repeated uses from piling up their factors; the
            // results are then handed to the mode in orderParam.
            maxSpeed = baseMaxSpeed;
            turnFactor = baseTurnFactor;
            if (P[2] != 0.0f) maxSpeed *= P[2];
            if (St != 0.0f) turnFactor *= St;
            orderParam[2] = maxSpeed;
            orderParam[3] = turnFactor;
            aimMode = 2;
            // One step longer than the movement mode, so the look mode does not run out before it.
            aimTimer = static_cast<uint32_t>(D + 1);
            break;
        case 77: walkOnly = 1; break;
        case 78: walkOnly = 0; break;
        // Gives 1 to 4. While waitHook is nonzero, RunScriptAI tests no cues.
        case 79: case 80: case 81: case 82: waitHook = command - 78; break;
        case 83:
            mode(12);
            if (P[0] != 0.0f) maxSpeed *= P[0], turnFactor *= P[0];
            break;
        // Numbers without a case, such as 63 or 65, end here.
        default: plat::Alert("Error!! act_command miss\n"); break;
        }
    }
}

// == Death attacks ==

int CMonster::StartDeathAttack(const char* breakAnime) {
    GameMain* gm = FieldOfCues();
    const bool timeStop = gm && gm->EnemyTimeStop();
    for (int n = 0; n < kDeathAttacks; ++n) {
        DeathAttackSlot& s = deathAttacks[n];
        if (!s.active) continue;
        // Copied because the slot is cleared below while the part is still needed.
        const int part = s.part;
        if (s.countdown > 0.0f) {
            // An enemy time stop holds only the countdown; damage and hits can still break the
            // attack.
            if (!timeStop) s.countdown -= baseTimeStep;
            const float damage = part >= 0 ? GetPartTotalDamage(part) : totalDamage;
            const int hitCount = part >= 0 ? GetPartHitCount(part) : hits;
            const int32_t threshold = s.damageThreshold;
            // A stun breaks the charge whatever the damage. Otherwise both limits must be met, the
            // damage strictly: with limits 500 and 3, 501 damage in 3 hits breaks it and 500 does
            // not.
            const bool broken = stunTime > 0.0f || (damage > static_cast<float>(threshold) && hitCount >= s.hitThreshold);
            if (broken) {
                if (part < 0)
                    partTimerA = 90, partTimerB = partTimerC = 0;
                else
                    StartPartTimerA(part);
                // Clearing the slot also clears active, so an attack broken in the very step its
                // countdown runs out does not fire below.
                s = DeathAttackSlot{};
                activeDeathAttack = nullptr;
                TraceDeathAttack("is broken in", n + 1);
                if (breakAnime)
                    SetAnimeByName(breakAnime, -1, 1);
                else
                    AddStun(stunPiyoReg, 1);  // a full stun
            } else {
                // May be negative: 620 damage against a threshold of 500 with too few hits leaves
                // -120 while the charge goes on.
                const int left = threshold - static_cast<int>(std::trunc(damage));
                const int count = static_cast<int>(std::trunc(s.countdown));
                if (part < 0) {
                    gaugeValue = left, gaugeMax = threshold, gaugeCount = count;
                    partTimerB = 90;
                } else {
                    StartPartTimerB(part, left, threshold, count);
                }
            }
            RefreshDeathAttackSight(part >= 0 ? GetPartPos(part) : Position());
        }
        // A broken attack is gone; one whose countdown ran out fires.
        if (s.active && s.countdown <= 0.0f) {
            if (part < 0)
                partTimerC = 90, partTimerA = partTimerB = 0;
            else
                StartPartTimerC(part);
            // Cleared before the hook runs, so a charge the hook starts in this slot is not wiped
            // afterwards.
            s = DeathAttackSlot{};
            activeDeathAttack = nullptr;
            // Stops at 255 because the byte would otherwise wrap to 0.
            if (deathAttackCount < 255) ++deathAttackCount;
            TraceDeathAttack("fires", n + 1);
            char name[24];
            std::snprintf(name, sizeof name, "ANI_DEATHATK%d", n + 1);
            RequestAnimeByName(name, -1, 1);
            switch (n) {
            case 0: OnDeathAttack1(); break;
            case 1: OnDeathAttack2(); break;
            case 2: OnDeathAttack3(); break;
            case 3: OnDeathAttack4(); break;
            case 4: OnDeathAttack5(); break;
            case 5: OnDeathAttack6(); break;
            case 6: OnDeathAttack7(); break;
            default: OnDeathAttack8(); break;
            }
            // At most one attack fires per step; the slots after this one are neither lowered nor
            // tested until the next.
            return 1;
        }
    }
    return 0;
}
