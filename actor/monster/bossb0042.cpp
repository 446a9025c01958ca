// The stationary duellist's plan, pull, riding parts, voices and camera.
#include "actor/monster/bossb0042.h"

#include <algorithm>
#include <cmath>

#include "actor/motion/objset.h"
#include "actor/monster/bossparts.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/global.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "platform/random.h"
#include "sound/seplayer.h"

namespace {
constexpr float kDegB0042 = 0.0174533f;

struct B0042Setup {
    float distance, perspective, pitch, height, speed;
    int32_t style, clamp, state, frames;  // frames -1: kept
    float farDistance, farPitch, farHeight;  // the far variant (setup 4: none)
};
// Rows follow setup ids 1 to 4, so WriteSetup reads row id - 1 and turns the degrees held here
// into radians. Rows 2 and 3 hold equal numbers, yet a switch between their ids still counts as a
// change in SetCameraSetup and retargets the channels.
constexpr B0042Setup kB0042Setups[4] = {
    {16.5f, 46, 2, 3.75f, 1.0f / 50, 2, 0, 0, -1, 18, 13, 3.5f},
    {20, 46, 18, 2.5f, 1.0f / 50, 2, 0, 0, -1, 22, 25, 2.0f},
    {20, 46, 18, 2.5f, 1.0f / 50, 2, 0, 0, -1, 22, 25, 2.0f},
    {14, 42, 4, 2.25f, 1.0f, 3, 1, 2, 90, 14, 4, 2.25f},
};

// Sound label 8 (the boss voices) is silent.
bool VoiceQuietB0042() {
    // With no game or no sound player this answers quiet, so UpdateVoices still sets its once-only
    // flags instead of trying again on each update.
    CGame* game = ArrangeGame();
    SEPlayer* se = game && game->global ? game->global->se.get() : nullptr;
    return !se || !se->IsSELabelPlaying(0x10000008);
}
}  // namespace

void CMonsB0042::OnInit() {
    CBossSAI_C::OnInit();
    SetDefaults();
    if (CGame* game = ArrangeGame()) game->bossGaugeLayers = 1;
    waitTurnSpeed = 1.0f;
    planState = 1;
    cameraSetup = 0;
    returnState = 2;
    atk11Select = 0;
    pairWait = -1;
    pendingWait = 0;
    waitDeadline = 0;
    nextState = 2;
    SetIntVar(-1, 0);
    SetFloatVar(-1, 0.0f);
    pairFirst = pairSecond = 2;
    SetStunGuard(true);
    // The boss comes up to the strongest present member's level.
    int32_t highest = 0;
    CGame* game = ArrangeGame();
    if (GameMain* gm = ArrangeGameMain(); gm && game) {
        for (int32_t member : gm->activeSlots) {
            if (!IsPartyMemberPresent(member) || member >= static_cast<int32_t>(std::size(game->tables.party))) continue;
            if (CCharMgr* c = game->tables.party[member].actor)
                highest = std::max(highest, static_cast<int32_t>(c->GetStatus(0)));
        }
        // The level is only raised, not lowered: a level 40 boss facing members of 35 and 52 goes
        // to 52, while one facing 35 and 38 stays at 40.
        if (highest > static_cast<int32_t>(GetStatus(0))) gm->RefreshCharacterStats(this, highest);
    }
    voiceFlags = 0;
    // Taken after the level raise, so the first drop UpdateVoices measures starts from the HP the
    // fight starts with.
    lastHp = hp;
    skillFrames = 0;
    hurtVoiceCount = 0;
    ResetPartDamageStats(0);
    ResetPartDamageStats(1);
    // Entry 0 is the wait animation and entries 1 to 5 are ANI_ATK10 to ANI_ATK14 with action
    // codes 10 to 14. The queue methods, Act and UpdateCamera address the table by these fixed
    // positions.
    attackTable[0] = waitAnime;
    const char* names[5] = {"ANI_ATK10", "ANI_ATK11", "ANI_ATK12", "ANI_ATK13", "ANI_ATK14"};
    for (int i = 0; i < 5; ++i) attackTable[i + 1].Set(this, names[i], 10 + i);
    focusRing.Clear();
    limitMode = 1;
    yawChannel = CameraChannel{};
    yawChannel.speed = 0.0f;
    WriteSetup(1, 0);
    Retarget();
    cameraSetup = 1, cameraFlag = 1, cameraFar = 0;
    SnapChannels();
    // Must come after WriteSetup, which writes state 0 for setup 1 and would wipe the entering
    // state.
    state = kEntering;
    blendFrames = 60;
}

int CMonsB0042::Update(int argument, int phase, int fieldObject) {
    if (initDone) {
        // The lock covers the camera, part and voice work but is released before the base update.
        // These steps therefore see HP and the animation stage as they stand when the call begins.
        ArrangePassLock lock(*this);
        UpdateCamera();
        ApplyCamera();
        PlaceSubParts();
        UpdateVoices();
    }
    return CBossSAI_C::Update(argument, phase, fieldObject);
}

int CMonsB0042::OnDefeat(int argument) {
    // Switches to the defeat setup once, at the start of the defeat. UpdateCamera may already have
    // chosen setup 4 with flag 1, so the flag is tested too; once it is 0, UpdateCamera passes it
    // back unchanged.
    if (defeatTimer == 0.0f && !(cameraSetup == 4 && cameraFlag == 0)) {
        WriteSetup(4, cameraFar);
        Retarget();
        cameraSetup = 4;
        cameraFlag = 0;
    }
    return CBossSAI::OnDefeat(argument);
}

int CMonsB0042::Act() {
    const int32_t a = GetAnime(-1);
    // The a >= 0 test keeps "no animation" from matching a table entry whose own id is negative.
    if (a >= 0 && a == attackTable[3].anime) AimAtk12();
    if (a >= 0 && a == attackTable[4].anime) PullParty();
    spareFlag = stunTime != 0.0f ? 1 : 0;
    return 1;
}

// == Queueing ==

int CMonsB0042::Queue(int32_t entry, int32_t wait) {
    // Only the first combo slot is filled, so each call queues a single action. The wait is kept
    // as the reload value of the think delay, cut to 16 bits.
    PushCombo(static_cast<int8_t>(attackTable[entry].action), 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = static_cast<int16_t>(wait);
    return 1;
}

int CMonsB0042::QueueAtk10Or11(int32_t select, int32_t wait) {
    // A negative wait asks for a random one that shrinks with difficulty: at level 1 it is 15 to
    // 18. A wait of 0 or more is taken as given.
    if (wait < 0) wait = (plat::Rand() & 3) - 10 * difficultyLevel + 25;
    return Queue(select == 0 ? 1 : 2, wait);
}

int CMonsB0042::QueueAtk12(int32_t wait) {
    if (wait < 0) wait = (plat::Rand() & 3) - 8 * difficultyLevel + 25;
    return Queue(3, wait);
}

int CMonsB0042::QueueAtk13(int32_t wait) {
    if (wait < 0) wait = (plat::Rand() & 3) - 4 * difficultyLevel + 10;
    return Queue(4, wait);
}

int CMonsB0042::QueueAtk14(int32_t wait) {
    if (wait < 0) wait = (plat::Rand() & 3) - 8 * difficultyLevel + 25;
    return Queue(5, wait);
}

// == Planner ==

void CMonsB0042::PlanCombo() {
    // A small state machine: "continue" moves to the next state within the same call, "return"
    // ends the call until the planner is next asked. State 2 chooses, 9 plays a pair, 5 to 8 queue
    // one attack each, and 3 waits while turning.
    for (;;) {
        if (planState != 3) rSpdScale = 1.0f;
        const int32_t s = planState;
        switch (s) {
        case 0:
        case 4: planState = 2; return;
        case 1:
            pendingWait = 90, waitTurnSpeed = 1.0f, nextState = 2, planState = 3;
            return;
        case 3:
            // The deadline is set on the first pass only and pendingWait is then cleared, so later
            // passes don't push it back. With aiTick 500 and a wait of 90 the state ends at 590;
            // with no pending wait an already passed deadline ends it after one pass.
            if (pendingWait != 0) {
                waitDeadline = static_cast<uint32_t>(aiTick) + static_cast<uint32_t>(pendingWait);
                pendingWait = 0;
            }
            rSpdScale = waitTurnSpeed;
            TurnToTarget(-45.0f, 45.0f, (plat::Rand() & 7) + 10);
            if (static_cast<uint32_t>(aiTick) >= waitDeadline) planState = nextState;
            return;
        case 5:
        case 6:
        case 7:
        case 8:
            // The first visit to an attack detours through the wait state for one turning pass and
            // comes back with repeatCount 1; the second visit queues the attack. Whoever selects
            // an attack state must therefore zero repeatCount.
            if (repeatCount == 0) {
                if (s == 6 || s == 8)
                    if (GameMain* gm = ArrangeGameMain()) lockTarget = gm->GetLeader();
                waitTurnSpeed = s == 6 ? 1.5f : 1.0f;
                pendingWait = 0;
                nextState = s;
                repeatCount = 1;
                planState = 3;
                return;
            }
            switch (s) {
            case 5: QueueAtk10Or11(atk11Select, pairWait); break;
            case 6: QueueAtk12(pairWait); break;
            case 7:
                QueueAtk13(pairWait);
                // Clearing both counters restarts the damage count; otherwise state 2 would find
                // the threshold still met and force this attack again and again.
                ResetPartDamageStats(0);
                ResetPartDamageStats(1);
                TraceBoss("push %d", ++pushes);
                break;
            default: QueueAtk14(pairWait); break;
            }
            defaultMoveOrder = 3;
            planState = returnState;
            pairWait = -1;
            ++attackCount;
            return;
        case 9:
            // Setting returnState here brings each attack back to this state, where subStep picks
            // the second of the pair and then the end. For the pair {8, 5}, attack 8 is queued
            // with wait 0 and attack 5 with a random wait, because queueing resets pairWait to -1.
            returnState = 9;
            if (subStep == 0) {
                planState = pairFirst, pairWait = 0, subStep = 1, repeatCount = 0;
            } else if (subStep == 1) {
                planState = pairSecond, subStep = 2, repeatCount = 0;
            } else {
                planState = 0, ++subStep, repeatCount = 0;
            }
            continue;
        case 2: {
            ClearCombo();
            nextState = 2, returnState = 2, planState = 0, repeatCount = 0, subStep = 0, pairWait = -1;
            SetIntVar(-1, 0);
            SetFloatVar(-1, 0.0f);
            const int32_t h = GetHPPercent();
            // Damage on parts 0 and 1 together goes before the distance choice. With maxHp 100000
            // the limit is 7500; returnState is still 2, so a new choice follows this single
            // attack.
            if (SumPartDamage(0, 1) >= maxHp * 0.075f) {
                planState = 7;
                lastHPPercent = h;
                continue;
            }
            static const int32_t kNear[5][2] = {{6, 5}, {6, 7}, {5, 5}, {5, 7}, {5, 6}};
            static const int32_t kMiddle[5][2] = {{6, 5}, {5, 5}, {5, 6}, {8, 5}, {8, 6}};
            static const int32_t kFar[4][2] = {{5, 5}, {5, 6}, {8, 5}, {8, 6}};
            // A squared distance, so the limits 52 and 300 lie at about 7.2 and 17.3 units. State
            // 7 can be drawn only in the near table and state 8 only in the two farther ones.
            const float d = leaderDistSq2;
            const int32_t* pair;
            if (d < 52.0f)
                pair = kNear[plat::Rand() % 5];
            else if (d < 300.0f)
                pair = kMiddle[plat::Rand() % 5];
            else
                pair = kFar[plat::Rand() % 4];
            pairFirst = pair[0], pairSecond = pair[1];
            planState = 9;
            lastHPPercent = h;
            continue;
        }
        default:
            pendingWait = 0, waitTurnSpeed = 1.0f, nextState = 2, planState = 3;
            return;
        }
    }
}

// == Attacks' extras ==

int CMonsB0042::AimAtk12() {
    Vector4 o(0.0f, 2.0f, 0.0f);
    o.RotateZ(3.14159298f - facing);
    const Vector4& me = Position();
    o = Vector4(me.x + o.x, me.y + o.y, me.z + o.z);
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    if (!leader) return 1;
    Vector4 p = leader->SharedPosition();
    // The leader's y is capped at the origin's, so a leader beyond that line is aimed at as if
    // level with it. Height plays no part: only the flat distance enters the angle.
    if (o.y < p.y) p.y = o.y;
    const float vx = p.x - o.x, vy = p.y - o.y;
    const float n = std::sqrt(vx * vx + vy * vy);
    SetFloatVar(0, AngleOf(n, 9.0f) * 57.2957802f - 90.0f);
    return 1;
}

int CMonsB0042::PullParty() {
    // The pull acts during stage 1 of the animation alone, on members whose y is greater than the
    // boss's; the negative y push then draws them back towards it.
    if (layers[0].processValue != 1) return 1;
    const float y = Position().y;
    PushPresentMembers([y](const Vector4& m) { return y < m.y; }, Vector4(0.0f, -0.5f, 0.0f));
    return 1;
}

void CMonsB0042::PlaceSubParts() {
    const ObjSetLibrary* lib = ObjSets();
    for (int n : {5, 6}) {
        CSubAtari* part = GetPart(n);
        const SSubAtariSet* entry = nullptr;
        // A part is skipped when it or its entry in the object set is missing, because the entry's
        // size supplies the height offset used below.
        if (!part || !lib || !lib->GetSubAtari(objSetId, n, &entry) || !entry) continue;
        SetPartValue(n, 1);
        const Vector4& me = Position();
        PlacePartAtWorld(*this, *part, Vector4(me.x, me.y + (n == 5 ? 2.0f : 7.0f), me.z + entry->size[1]));
    }
}

// == Voices ==

void CMonsB0042::UpdateVoices() {
    CGame* game = ArrangeGame();
    // Leaving here keeps lastHp as it was, so HP lost while the field flags are set counts as one
    // drop on the next full pass.
    if ((game && (game->fieldFlags & 0x3)) || hp < 1.0f) return;
    const int32_t p = GetHPPercent();
    bool seen = false;
    if (GameMain* gm = ArrangeGameMain(); gm && game) {
        for (int32_t member : gm->activeSlots) {
            if (!IsPartyMemberPresent(member) || member >= static_cast<int32_t>(std::size(game->tables.party))) continue;
            auto* pc = dynamic_cast<CPlayer*>(game->tables.party[member].actor);
            if (pc && pc->specialState != 0) {
                seen = true;
                break;
            }
        }
    }
    if (seen) {
        ++skillFrames;
    } else {
        // Bit 8 is cleared once no member is in a special state, so that voice can play again for
        // the next one. Bits 2 and 16 stay set until OnInit.
        voiceFlags &= ~8;
        skillFrames = 0;
    }
    GameMain* gm = ArrangeGameMain();
    auto voice = [&](int id) {
        if (gm) gm->PlayBattleVoice(this, id, -1, -1, 100);
    };
    // The share of HP that must go in one update grows by a tenth with each hurt voice: first 10%,
    // then 20%. A fall from 1000 to 890 is 11% and triggers the first one, provided lastHp was
    // also above 10% of maxHp.
    const float t = 0.1f * static_cast<float>(hurtVoiceCount) + 0.1f;
    // At most one voice starts per update, in this order of priority. The hurt voice at the end is
    // the one that doesn't wait for the voice label to fall silent.
    if (p < 50 && !(voiceFlags & 2) && VoiceQuietB0042()) {
        voice(616), voiceFlags |= 2;
    } else if (p < 30 && !(voiceFlags & 16) && VoiceQuietB0042()) {
        voice(619), voiceFlags |= 16;
    } else if (seen && skillFrames >= 30 && !(voiceFlags & 8) && VoiceQuietB0042()) {
        voice(618), voiceFlags |= 8;
    } else if (lastHp > t * maxHp && (lastHp - hp) / lastHp >= t) {
        voice(617), ++hurtVoiceCount;
    }
    lastHp = hp;
}

// == Camera ==

void CMonsB0042::WriteSetup(int32_t id, int32_t far) {
    // An id outside 1 to 4 leaves the goals as they are and keeps the table index in range.
    if (id < 1 || id > 4) return;
    const B0042Setup& s = kB0042Setups[id - 1];
    const bool useFar = far == 1 && id != 4;
    goals[kDistance] = useFar ? s.farDistance : s.distance;
    goals[kPerspective] = s.perspective * kDegB0042;
    goals[kPitch] = (useFar ? s.farPitch : s.pitch) * kDegB0042;
    goals[kHeight] = useFar ? s.farHeight : s.height;
    goals[kYaw] = 0.0f;
    CBossC_Camera::speed = s.speed;
    style = s.style;
    clampOn = static_cast<uint8_t>(s.clamp);
    limitsOn = 0;
    state = s.state;
    if (s.frames >= 0) blendFrames = s.frames;
}

void CMonsB0042::SetCameraSetup(int32_t id, int32_t far, int32_t flag) {
    // Retargeting only on a real change lets the channels go on with their running blend;
    // UpdateCamera calls this on each pass.
    if (id == cameraSetup && far == cameraFar && flag == cameraFlag) return;
    WriteSetup(id, far);
    Retarget();
    cameraSetup = id, cameraFar = far, cameraFlag = flag;
}

void CMonsB0042::UpdateCamera() {
    const int32_t a = GetAnime(-1), w = layers[0].processValue;
    int32_t s;
    if (hp < 1.0f) {
        s = 4;
    } else if (a >= 0 && a == attackTable[3].anime && w == 1) {
        s = 2;
    } else if (a >= 0 && a == attackTable[5].anime && w == 1) {
        s = 3;
        // Holds setup 3 until this timer runs out, so the view doesn't jump back the moment the
        // attack's stage 1 ends.
        timers[0] = 10.0f;
    } else {
        s = timers[0] > 0.0f ? 3 : 1;
    }
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    int32_t f = std::clamp(cameraFar, 0, 1);
    const Vector4& me = Position();
    if (leader) {
        Vector4 q = leader->SharedPosition();
        const float y = me.y - q.y;
        // Two limits keep the variant from flickering: the far one starts above 9.5 units of y
        // distance and is left only below 6.5, so at 8 the current one stays.
        if (f == 0 && y > 9.5f)
            f = 1;
        else if (f == 1 && y < 6.5f)
            f = 0;
        // Keeps the framed point at least 1.5 below the boss in y, even when the leader stands
        // beside or behind it.
        if (q.y > me.y - 1.5f) q.y = me.y - 1.5f;
        Vector4 m((me.x + q.x) * 0.5f, (me.y + q.y) * 0.5f, me.z);
        m.z = std::min(m.z, leader->SharedGroundZ() + 2.0f);  // the leader lands on its own worker
        focus = focusRing.Push(PullWithin(m, q, s == 4 ? 8.0f : 3.0f));
    }
    SetCameraSetup(s, f, cameraFlag);
    StepChannels();
}

void CMonsB0042::ApplyCamera() {
    // The limits are on just for this Apply call, since WriteSetup leaves them off. One channel,
    // eased towards 0 at the current setup's speed, supplies both bounds as equal and opposite
    // values.
    limitsOn = 1;
    yawChannel.speed = CBossC_Camera::speed;
    yawChannel.SetTarget(0.0f);
    yawChannel.Step();
    Apply(this, 1.5f, -yawChannel.current, yawChannel.current, 20.0f, 3.0f);
    limitsOn = 0;
}
