// The round-floor arena boss: its moves, the grab, the minions, the hurt
// voices and the camera.
#include "actor/monster/bossb054.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "actor/monster/devkeys.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/efxmgr.h"
#include "field/attacks.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"
#include "sound/sequeue.h"

namespace {

// Angles in this file are radians; this is half a turn, and kDegB54 below converts limits written
// in degrees.
constexpr float kPiB54 = 3.14159298f;
constexpr float kDegB54 = 0.0174533f;
// The arena is a circle about this point. ClampToArena, the step probe and the relocation point
// measure from it, so moving the arena means changing it here.
const Vector4 kCentreB54(0.0f, 192.0f, 0.0f);

// OnInit stores the id of entry i in anims[i], and Playing looks animations up by that index, so
// the order here must stay in step with the index constants.
const char* const kB54Animes[CMonsB054::kAnimes] = {
    "ANI_WAIT",    "ANI_RUN",   "ANI_ATK1",    "ANI_ATK2", "ANI_ATK3", "ANI_ATK4",   "ANI_ATK5",
    "ANI_ATK6",    "ANI_ATK7",  "ANI_ATK7_1",  "ANI_UNI1", "ANI_ATK8", "ANI_SWOON_S", "ANI_SWOON",
    "ANI_SWOON_E", "ANI_DEAD",  "ANI_STEP_B",  "ANI_STEP_F", "ANI_STEP_R", "ANI_STEP_L"};

// Offsets of the four steps from the facing (command 38 + index).
const float kStepOffsets[4] = {kPiB54, 0.0f, -kPiB54 * 0.5f, 0.5f * kPiB54};

// Atomic because its exchange lets one caller through, which limits the warning about missing
// minions to one line per run.
std::atomic<bool> g_noMinionWarned{false};

void StopEffect(int id, int steps) {
    if (CGame* game = ArrangeGame(); game && game->efx) game->efx->StopById(id, 0, steps);
}

}  // namespace

// == Helpers ==

Vector4 CMonsB054::ClampToArena(const Vector4& p, float r) {
    // Pulls a point outside the circle back along its ray from the centre; z and w pass through.
    // With r = 10, the point (0, 212) has dy = 20 and len = 20, so y becomes 192 + 20 * 10 / 20 =
    // 202. The zero test keeps the division valid at the centre itself.
    const float dx = p.x - kCentreB54.x, dy = p.y - kCentreB54.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len <= r || len == 0.0f) return p;
    return Vector4(kCentreB54.x + dx * r / len, kCentreB54.y + dy * r / len, p.z, p.w);
}

// Modes outside 1 to 4 are clamped, so mode 0 gives 2. The result is never below 2, which
// UpdateSummon needs because it divides by the count less one.
int32_t CMonsB054::MinionCount(int32_t mode) {
    static const int32_t counts[4] = {2, 2, 3, 4};
    return counts[std::clamp(mode, 1, 4) - 1];
}

// A percentage draw from 0 to 100 with both ends possible; "Roll() < 33" therefore passes about
// one time in three.
float CMonsB054::Roll() { return static_cast<float>(plat::Rand()) * (1.0f / 32767.0f) * 100.0f; }

// The whole-number form of Roll, rounded down: a draw of 16383 gives 49. The value 100 comes up
// only for the top draw, 32767.
uint32_t CMonsB054::RollQ() { return static_cast<uint32_t>(plat::Rand()) * 100u / 32767u; }

// An animation missing from the library is stored as -1 and counts as not playing. Moves that wait
// for their animation to stop then end instead of hanging.
bool CMonsB054::Playing(int32_t which) { return anims[which] >= 0 && GetAnime(-1) == anims[which]; }

// A locked target wins over the party leader. The result is null when there is neither a lock nor
// a leader.
CCharMgr* CMonsB054::Target() {
    if (lockTarget) return lockTarget;
    GameMain* gm = ArrangeGameMain();
    return gm ? gm->GetLeader() : nullptr;
}

// == Set-up ==

void CMonsB054::OnInit() {
    // Sets every bit but bit 7, so that one ailment bit stays open.
    ailmentImmune = ~(1u << 7);
    actState = subState = stepChoice = 0;
    thinkDelay = 90;
    defaultMoveOrder = 3;
    CGame* game = ArrangeGame();
    if (game) {
        game->currentBoss = this;
        game->bossGaugeLayers = 1;
    }
    const ObjSetLibrary* lib = ObjSets();
    for (int i = 0; i < kAnimes; ++i) anims[i] = lib ? lib->FindAnime(objSetId, kB54Animes[i]) : -1;
    farFlag = 0;
    SetupCamera(true);
    // The starting reference for the loss that Act works out on each call; without it the first
    // call would see a false change of hp.
    lastHP = hp;
    damageTaken = 0.0f;
    headHook.Bind(this, "Bone_head");
    // Stun immunity is the normal state; UpdateCrush lifts it for a part of the crush and puts it
    // back on each way out.
    SetStunImmune(true);
    crushOnce = 0;
    slamCamTimer = leapCamTimer = grabCamTimer = 0.0f;
    for (int i = 0; i < 4; ++i) {
        char name[16];
        // The four slots are looked up whatever the mode, by the names e7001_1 to e7001_4. A
        // missing object or one of another type leaves a null actor, which the summon code passes
        // over.
        std::snprintf(name, sizeof name, "e7001_%d", i + 1);
        minions[i] = MinionSlot{};
        minions[i].actor = game ? dynamic_cast<CCharMgr*>(game->FindObjectByTypeName(name)) : nullptr;
    }
    // A map without its minion objects: no summon from their slots.
    const int32_t n = MinionCount(GetModeIndex());
    // Checks just the slots this mode uses. The actor test comes first so that the flag is not
    // spent on a slot that is filled.
    for (int i = 0; i < n; ++i)
        if (!minions[i].actor && !g_noMinionWarned.exchange(true))
            std::fprintf(stderr, "b054: no object e7001_%d; its summon slot stays empty\n", i + 1);
    grabbed = nullptr;
    // Points into the model's own node, so it follows the hand as the node moves and is valid only
    // while that model exists. Without the bone it is null and the grab attack gets no source
    // matrix.
    CObj* hand = modelRoot ? modelRoot->FindNode("Bone_hand") : nullptr;
    handMatrix = hand ? &hand->m_world : nullptr;
    leapFrom[0] = leapFrom[1] = leapTo[0] = leapTo[1] = voiceCooldown = 0.0f;
    std::fill(std::begin(voiceBag), std::end(voiceBag), 0);
    grabFxOn = 0;
    hitCallback = &CMonsB054::OnAttackHit;
    // Four means the voice bag is used up, so the first hurt voice fills and shuffles it.
    voiceIndex = 4;
}

// == Per frame ==

void CMonsB054::HurtVoice(float lost) {
    // Plays one voice for a loss of at least 1 hp, then stays quiet until 25 units of timeStep
    // have run off. Healing makes the loss negative and gives no voice.
    if (lost >= 1.0f && voiceCooldown == 0.0f) {
        // The four voices are dealt like cards: each is played once before the bag is refilled and
        // mixed by four random swaps. The last voice of one bag can still be the first of the
        // next.
        if (voiceIndex >= 4) {
            voiceBag[0] = 672, voiceBag[1] = 673, voiceBag[2] = 674, voiceBag[3] = 675;
            voiceIndex = 0;
            // Over 32768, not 32767: the draw 32767 would give index 4.
            for (int k = 0; k < 4; ++k) {
                const uint32_t i = static_cast<uint32_t>(plat::Rand()) * 4u / 32768u;
                const uint32_t j = static_cast<uint32_t>(plat::Rand()) * 4u / 32768u;
                std::swap(voiceBag[i], voiceBag[j]);
            }
        }
        if (GameMain* gm = ArrangeGameMain()) gm->PlayBattleVoice(this, voiceBag[voiceIndex], -1, -1, 100);
        ++voiceIndex;
        voiceCooldown = 25.0f;
    }
    if (voiceCooldown > 0.0f) voiceCooldown = std::max(voiceCooldown - timeStep, 0.0f);
}

int CMonsB054::Act() {
    // Positive for a loss and negative for healing, so healing also lowers damageTaken, the sum
    // UpdateGrab compares with its break limit.
    const float d = lastHP - hp;
    damageTaken += d;
    lastHP = hp;
    const float h = HeadingToTarget();
    const float d2 = leaderDistSq2;
    HurtVoice(d);
    // Beyond 10.3 units the wide camera set-up applies. The flag is set before SetupCamera because
    // that call reads it.
    farFlag = static_cast<double>(d2) > static_cast<double>(10.3f) * static_cast<double>(10.3f) ? 1 : 0;
    SetupCamera(false);
    bool skip = false;
    // A chase can be cut short here instead of running out its command. Within 7 units the boss
    // tries a melee attack, then an arc step if timer 10 is clear, and otherwise drops the order.
    // "skip" keeps the state handlers below from running in the same call in which the move was
    // chosen.
    if (actState == kChase && (Playing(aRun) || Playing(aWait))) {
        if (d2 < 49.0f) {
            if (!TryMeleeAttack(h)) {
                if (bossTimers[10] == 0) {
                    StartArcStep();
                    skip = true;
                } else {
                    moveOrder = 0;
                }
            } else {
                skip = true;
            }
        } else if (Roll() < 6.0f && d2 < 144.0f && std::fabs(AngleDelta(facing, h)) < 15.0f * kDegB54) {
            skip = TryMeleeAttack(h);
        }
    }
    if (!skip) {
        // The handlers return true once their move is over, and clearing moveOrder then ends the
        // order. PlanCombo calls the crush and leap handlers too, so their steps must stand being
        // driven from both places.
        switch (actState) {
        case kCrush:
            if (UpdateCrush()) moveOrder = 0;
            break;
        case kSummon:
            if (UpdateSummon()) moveOrder = 0;
            break;
        case kGrab:
            if (UpdateGrab()) moveOrder = 0;
            break;
        case kSlam:
            // Refilled on each call of the slam, so the slam camera lingers for 25 units of
            // timeStep after the move.
            slamCamTimer = 25.0f;
            // The first call only moves on to 10. The end test waits for the next call, since the
            // queued command may not have started its animation yet.
            if (subState == 1) {
                subState = 10;
                leapCamTimer = grabCamTimer = 0.0f;
            } else if (subState == 10 && !Playing(aAtk4)) {
                moveOrder = 0;
            }
            break;
        case kLeap:
            if (UpdateLeap())
                moveOrder = 0;
            else if (layers[0].processValue == 1)
                leapClock += timeStep;
            break;
        default: break;
        }
        // The height cap is lifted for a leap until its process value reaches 2; capping earlier
        // would flatten the jump.
        if (!(actState == kLeap && layers[0].processValue < 2) && Position().z > kHeightCap) {
            Vector4 p = Position();
            p.z = kHeightCap;
            SetPosVec(p);
        }
        GameMain* gm = ArrangeGameMain();
        CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
        // Rounded down, and 0 when maxHp is 0. At 50.9 percent this is 50, which fails the "> 50"
        // test below.
        const int32_t hpPercent = maxHp > 0.0f ? static_cast<int32_t>(hp * 100.0f / maxHp) : 0;
        if ((actState == kNone || actState == kFace || actState == kChase) && (Playing(aRun) || Playing(aWait)) &&
            d2 < 64.0f && hpPercent > 50 && leader && (leader->stateFlags & 0x80000) &&
            std::fabs(AngleDelta(facing, h)) < 60.0f * kDegB54) {
            // Unlike Decide, this does not wait for timer 4 to reach 0: StartLeap sets 390, and
            // anything under 292 will do. A reaction leap can therefore come sooner than a planned
            // one.
            if (bossTimers[4] < 292 && RollQ() < 66) {
                StartLeap();
            } else if (bossTimers[10] == 0) {
                // Set before the call because StartArcStep leaves the timer alone when it finds no
                // room. This way a failed try also has to wait.
                bossTimers[10] = 60;
                StartArcStep();
            }
        }
    }
    UpdateMinions();
    // Counted down after the handlers and the camera have used them, so a timer refilled in this
    // call has already lost one timeStep by the next.
    for (float* t : {&slamCamTimer, &leapCamTimer, &grabCamTimer})
        if (*t > 0.0f) *t = std::max(*t - timeStep, 0.0f);
    return 1;
}

// == Plan ==

void CMonsB054::PlanCombo() {
    stepChoice = 0;
    const int keys[4] = {devkeys::kP, devkeys::kO, devkeys::kI, devkeys::kU};
    const char* const names[4] = {"ANI_ATK7", "ANI_ATK8", "ANI_ATK2", "ANI_WAIT"};
    // At most one key is taken per call, in the order listed. The animation is started directly,
    // and the planning below still runs.
    for (int k = 0; k < 4; ++k)
        if (devkeys::Pressed(keys[k])) {
            SetAnimeByName(names[k], -1, 1);
            break;
        }
    switch (actState) {
    case kArcStep:
        // Undoes the aim mode StartArcStep set and turns the body to the aimed heading first,
        // because Decide and the attacks it starts measure angles from facing.
        aimMode = 0;
        aimTimer = 999999;
        facing = targetFacing = aimFacing;
        Decide();
        break;
    case kCrush:
        // An unfinished crush or leap keeps its state. Calling Decide at once, as the other states
        // do, would reset actState and subState in the middle of the move.
        if (UpdateCrush()) Decide();
        break;
    case kLeap:
        if (UpdateLeap()) Decide();
        break;
    default: Decide(); break;
    }
}

// Picks the next move by falling through a list of chances: the crush at low hp, then the summon,
// leap and slam behind a one-in-three gate, then a choice by distance. Starting a move returns at
// once, so the order of the tests sets their priority.
void CMonsB054::Decide() {
    actState = kNone;
    subState = 0;
    ScrValue v;
    v.SetInt(0);
    for (int k = 33; k <= 36; ++k) SetChrVar(v, k);
    v.SetFloat(0.0f);
    for (int k = 29; k <= 32; ++k) SetChrVar(v, k);
    const int32_t hpPercent = maxHp > 0.0f ? static_cast<int32_t>(hp * 100.0f / maxHp) : 0;
    // The first time hp is under 55 percent with timer 7 clear, the crush is certain. After that
    // its chance is 50 less the hp percentage: 30 percent at 20 hp percent, and none from 50 up.
    if (hpPercent < 55 && bossTimers[7] == 0) {
        if (!crushOnce) {
            crushOnce = 1;
            StartCrush();
            return;
        }
        if (Roll() < static_cast<float>(50 - hpPercent)) {
            StartCrush();
            return;
        }
    }
    if (RollQ() < 33) {
        const int32_t n = MinionCount(GetModeIndex());
        int32_t free = 0;
        for (int i = 0; i < n; ++i) free += minions[i].state == 0 && minions[i].actor;
        // The chance grows with the number of free slots, in whole numbers: two free of three
        // gives 70 / 3 = 23 percent, and all free gives 35.
        if (free > 0 && bossTimers[5] == 0 && Roll() < static_cast<float>(free * 35 / n)) {
            StartSummon();
            return;
        }
        if (bossTimers[4] == 0 && Roll() < 33.0f) {
            StartLeap();
            return;
        }
        if (bossTimers[3] == 0 && Roll() < 33.0f) {
            StartSlam();
            return;
        }
    }
    const float d2 = leaderDistSq2;
    // One draw splits the rest: 0 to 7 relocates, and higher values choose by distance, with the
    // border at 5.5 units.
    const uint32_t l = RollQ();
    if (l >= 8) {
        if (d2 >= 30.25f) {
            if (bossTimers[4] == 0 && Roll() < 15.0f) {
                StartLeap();
            } else if (!TryMeleeAttack(HeadingToTarget())) {
                // The step runs in place of the face command when one is allowed.
                if (bossTimers[10] != 0 || !StartArcStep()) StartFaceOrStand(true, 30);
            }
        } else if (RollQ() < 33 && IsMemberInFront() && bossTimers[6] == 0) {
            StartGrab();
        } else {
            // The close-range fallback when no grab starts: a chase at one and a half times the
            // base speed. Act watches this state to break it off into an attack or a step.
            maxSpeed = 1.5f * baseMaxSpeed;
            ClearCombo();
            PushCombo(43, 120, 0, 0, 0, 0, 0, 1);
            actState = kChase;
            stepChoice = 1;
            thinkDelayReload = 0;
        }
    } else if (l < 30) {
        StartRelocate();
    }
}

// Starts one of three attacks if the target is within 36 degrees, and returns false with nothing
// changed otherwise, so callers can try something else.
bool CMonsB054::TryMeleeAttack(float h) {
    const float e = std::fabs(AngleDelta(facing, h));
    if (e >= 36.0f * kDegB54) return false;
    int8_t command = 0;
    int32_t state = 0, timer = 0, cooldown = 0;
    // Each test draws afresh, so later attacks get their chance only after earlier ones fail:
    // about 37 percent, then 25, then 37. The first also needs 18 degrees and at least 7 units, so
    // the close-range call in Act cannot pick it.
    if (e < 18.0f * kDegB54 && Roll() > 63.0f && bossTimers[2] == 0 && leaderDistSq2 >= 49.0f)
        command = 3, state = kAtk3, timer = 2, cooldown = 150;
    else if (Roll() > 75.0f && bossTimers[1] == 0)
        command = 2, state = kAtk2, timer = 1, cooldown = 120;
    else if (Roll() > 63.0f && bossTimers[0] == 0)
        command = 1, state = kAtk1, timer = 0, cooldown = 120;
    else
        return false;
    moveOrder = 0;
    ClearCombo();
    PushCombo(command, 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = 0;
    actState = state;
    bossTimers[timer] = cooldown;
    return true;
}

bool CMonsB054::StartArcStep() {
    const float h = HeadingToTarget();
    std::vector<int32_t> all, away;
    const Vector4& me = Position();
    // Probes a point 4 units out in each direction and drops those within 1 unit of the rim or
    // past it. Heading 0 points along +y, hence sin for x and cos for y. Steps within 36 degrees
    // of the target are kept only as a reserve: facing the target squarely, the offset-0 step is
    // used only if the other three have no room.
    for (int32_t k = 0; k < 4; ++k) {
        const float g = facing + kStepOffsets[k];
        const bool toward = std::fabs(AngleDelta(g, h)) < 36.0f * kDegB54;
        const float x = me.x + 4.0f * std::sin(g) - kCentreB54.x, y = me.y + 4.0f * std::cos(g) - kCentreB54.y;
        if (x * x + y * y >= (kRadius - 1.0f) * (kRadius - 1.0f)) continue;
        all.push_back(k);
        if (!toward) away.push_back(k);
    }
    const std::vector<int32_t>& pick = !away.empty() ? away : all;
    // Nothing has been changed yet, so the caller can fall back on another move.
    if (pick.empty()) return false;
    // Over 32768, not 32767: the draw 32767 would index past the list.
    const int32_t k = pick[static_cast<uint32_t>(plat::Rand()) * static_cast<uint32_t>(pick.size()) / 32768u];
    stepChoice = 16 + k;
    ClearCombo();
    // The command and stepChoice both carry the direction index, so kStepOffsets must keep the
    // order of commands 38 to 41.
    PushCombo(static_cast<int8_t>(38 + k), 0, 0, 0, 0, 0, 0, 3);
    PushCombo(44, 30, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = 0;
    actState = kArcStep;
    aimMode = 2;
    aimTimer = 999999;
    bossTimers[10] = 60;
    return true;
}

// Queues command 45 to face or 44 to stand. The duration is narrowed to 16 bits and must fit them.
void CMonsB054::StartFaceOrStand(bool face, int32_t duration) {
    ClearCombo();
    PushCombo(face ? 45 : 44, static_cast<int16_t>(duration), 0, 0, 0, 0, 0, 0);
    thinkDelayReload = 0;
    actState = kFace;
    stepChoice = 0;
}

void CMonsB054::StartRelocate() {
    const float r = 0.8f * kRadius;
    Vector4 p;
    // Draws points on a circle at 80 percent of the arena radius until one is more than 8 units
    // away. The cap ends the search in any case, and the last point drawn is then used.
    for (int tries = 0; tries < 1000; ++tries) {
        const float t = static_cast<float>(static_cast<double>(plat::Rand()) * (1.0 / 32767.0) * (2.0f * kPiB54));
        // x has no centre term because the arena centre lies at x = 0.
        p = Vector4(r * std::cos(t), kCentreB54.y + r * std::sin(t), 0.0f);
        const float dx = p.x - Position().x, dy = p.y - Position().y;
        if (dx * dx + dy * dy > 64.0f) break;
    }
    maxSpeed = 1.5f * baseMaxSpeed;
    ClearCombo();
    PushCombo(53, 300, p.x, p.y, 1.0f, 2.5f, 0.8f, 1);
    thinkDelayReload = 0;
    actState = kRelocate;
    stepChoice = 1;
}

// == Crush ==

void CMonsB054::StartCrush() {
    // No cooldown is set at the start (timer -1), as its length depends on how the crush ends;
    // UpdateCrush sets timer 7.
    Begin(8, kCrush, -1, 0);
    PushCombo(45, 999, 0, 0, 0, 0, 0, 0);
}

bool CMonsB054::UpdateCrush() {
    // A stun breaks the crush: its effect and queued sound are stopped and the state jumps to 100.
    // The "< 100" test makes this happen once per stun.
    if (stunTime > 0.0f && subState < 100) {
        StopEffect(2053230, 0);
        StopQueuedSE(230, 1, 0);
        subState = 100;
        facing = targetFacing = aimFacing;
    }
    const int32_t pv = layers[0].processValue;
    switch (subState) {
    case 1:
        // The boss can be stunned only from process value 1 up to 10, where immunity returns and
        // the facing is fixed.
        if (pv >= 1 && stunImmune) SetStunImmune(false);
        if (pv >= 10) {
            SetStunImmune(true);
            subState = 2;
            aimMode = 0;
            aimTimer = 999999;
            facing = targetFacing = aimFacing;
        }
        return false;
    case 2:
        if (Playing(aAtk8)) return false;
        thinkDelay = 60;
        bossTimers[7] = 750;
        SetStunImmune(true);
        return true;
    case 100:
        // The boss sits out the stun before it plans again, and the timer is then 562 instead of
        // the 750 of a completed crush.
        if (stunTime > 0.0f) return false;
        bossTimers[7] = 562;
        SetStunImmune(true);
        return true;
    default: return false;
    }
}

// == Summon ==

void CMonsB054::StartSummon() {
    if (bossTimers[10] == 0) StartArcStep();
    // Pushed without ClearCombo, so that an arc step queued just above runs before the summon.
    // actState is set afterwards because StartArcStep writes its own.
    PushCombo(6, 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = 0;
    subState = 1;
    actState = kSummon;
    bossTimers[5] = 540;
}

// Slot states run 0 free, 1 taken, 2 placed, 3 sent to attack; UpdateMinions puts a slot back to 0
// after the minion's defeat. Taking marks the slot at once, so the next call gives a different
// one. Null means none is free.
CMonsB054::MinionSlot* CMonsB054::TakeMinionSlot() {
    const int32_t n = MinionCount(GetModeIndex());
    for (int i = 0; i < n; ++i)
        if (minions[i].state == 0 && minions[i].actor) {
            minions[i].state = 1;
            return &minions[i];
        }
    return nullptr;
}

bool CMonsB054::UpdateSummon() {
    const int32_t pv = layers[0].processValue;
    const int32_t n = MinionCount(GetModeIndex());
    if (subState == 1) {
        subState = 10;
        return false;
    }
    // The first cue of the animation places the minions and the second, below, sends them to
    // attack; the substate makes each happen once.
    if (subState == 10 && pv >= 1) {
        int32_t j = 0;
        const int level = RoundToInt(GetStatus(0));
        for (int i = 0; i < n; ++i) {
            MinionSlot* slot = TakeMinionSlot();
            if (!slot) break;
            CCharMgr* m = slot->actor;
            const Vector4 before = slot->point;
            // Spreads the minions from 60 to 300 degrees off the facing. j grows by 240 per
            // minion, so a count of 3 gives 60, 180 and 300, and a count of 2 gives 60 and 300.
            // Minions placed are counted, not slots, so a single free one stands at 60.
            const float u = static_cast<float>(j / (n - 1) + 60) * kDegB54 + facing;
            j += 240;
            const Vector4& me = Position();
            slot->point = ClampToArena(Vector4(me.x + 3.5f * std::sin(u), me.y + 3.5f * std::cos(u) + 5.0f, me.z),
                                       kRadius - 1.5f);
            const Vector4 at = slot->point;
            // Copied here because the change runs after the pass, when the boss's own facing may
            // have moved on.
            const float f = facing;
            // The minion steps on another worker: it is placed after the pass.
            ChangeAfterPass(m, [m, before, at, f, level] {
                CBossSAI_C::ReviveMinion(m, level);
                m->moveGoal = before;
                m->scaleXY = m->scaleZ = 1.0f;
                m->homePos = at;
                m->SetPosVec(at);
                m->facing = m->aimFacing = m->targetFacing = f;
                m->aiState = 8;
                m->SetAnimeByName("ANI_UNI2", -1, 1);
                m->thirdColor = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
            });
            // Marked now although the minion is placed later, so the second cue finds it by this
            // state.
            slot->state = 2;
        }
        ++subState;
        return false;
    }
    if (subState == 11 && pv >= 2) {
        const float f = facing;
        for (int i = 0; i < n; ++i) {
            if (minions[i].state != 2) continue;
            minions[i].state = 3;
            CCharMgr* m = minions[i].actor;
            ChangeAfterPass(m, [m, f] {
                m->aiState = 8;
                m->SetAnimeByName("ANI_ATK3", -1, 1);
                m->targetFacing = f;
            });
        }
        return true;
    }
    return false;
}

void CMonsB054::UpdateMinions() {
    bool any = false;
    for (const MinionSlot& s : minions) any = any || (s.state != 0 && s.actor);
    // With no slot in use nothing is posted for after the pass.
    if (!any) return;
    // The minions' fade and defeat clocks are theirs: read after the pass.
    ChangeAfterPass(this, [this] {
        for (MinionSlot& s : minions) {
            CCharMgr* m = s.actor;
            if (s.state == 0 || !m) continue;
            // When the boss is dead its living minions are brought down with it.
            if (hp < 1.0f && m->hp >= 1.0f) {
                const Vector4 at = m->Position();
                m->ApplyDamage(at, at, m->GetStatus(1), 1, 0);
            }
            // The slot is freed only once the dead animation plays, the hold has run out and the
            // defeat timer is going. Freeing it sooner would let the next summon revive a minion
            // still in its defeat.
            if (m->hp < 1.0f && m->deathHold < 0.1f && m->defeatTimer > 0.0f && m->GetAnime(-1) == m->aniDead)
                s.state = 0;
        }
    });
}

// == Slam and leap ==

void CMonsB054::Begin(int8_t command, int32_t state, int32_t timer, int32_t cooldown) {
    ClearCombo();
    PushCombo(command, 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = 0;
    actState = state;
    subState = 1;
    // A negative timer index means the move sets its cooldown elsewhere.
    if (timer >= 0) bossTimers[timer] = cooldown;
}

void CMonsB054::StartSlam() { Begin(4, kSlam, 3, 420); }

void CMonsB054::StartLeap() {
    subState = 0;
    ClearCombo();
    ClearCombo();
    // The facing command runs for 30 before the leap itself; this lead-in is why Begin is not used
    // here.
    PushCombo(45, 30, 0, 0, 0, 0, 0, 0);
    PushCombo(5, 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = 0;
    leapClock = 0.0f;
    actState = kLeap;
    subState = 1;
    bossTimers[4] = 390;
}

bool CMonsB054::UpdateLeap() {
    const int32_t pv = layers[0].processValue;
    switch (subState) {
    case 1:
        subState = 10;
        slamCamTimer = grabCamTimer = 0.0f;
        leapClock = 0.0f;
        return false;
    case 10:
        leapCamTimer = 10.0f;
        if (pv >= 1) {
            leapFrom[0] = Position().x, leapFrom[1] = Position().y;
            GameMain* gm = ArrangeGameMain();
            CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
            // The landing point is fixed once, at take-off, so a leader who moves afterwards is
            // not followed. It is kept 3 units inside the rim, and without a leader the boss comes
            // down where it stood.
            const Vector4 to = ClampToArena(leader ? leader->SharedPosition() : Position(), kRadius - 3.0f);
            leapTo[0] = to.x, leapTo[1] = to.y;
            subState = 20;
            TraceBoss("leap %d", ++leaps);
        }
        return false;
    case 20: {
        if (pv > 1) {
            subState = 30;
            leapCamTimer = 0.0f;
            return false;
        }
        // Progress over 25 units of the flight clock: 12.5 gives Ease(0.5), and past 25 it stays
        // at the end point. Only x and y are written, so the height is left to the rest of the
        // movement code.
        const float e = Ease(std::clamp(leapClock / 25.0f, 0.0f, 1.0f));
        Vector4 p = Position();
        p.x = leapFrom[0] + (leapTo[0] - leapFrom[0]) * e;
        p.y = leapFrom[1] + (leapTo[1] - leapFrom[1]) * e;
        SetPosVec(p);
        return false;
    }
    case 30: return !Playing(aAtk5);
    default: return false;
    }
}

// == Grab ==

void CMonsB054::StartGrab() {
    Begin(7, kGrab, 6, 240);
    damageTaken = 0.0f;
    TraceBoss("grab %d", ++grabs);
}

bool CMonsB054::IsMemberInFront() {
    const Vector4& me = Position();
    // The test circle has radius 2.55 and lies 4.5 units from the boss, half a turn from facing:
    // at facing 0 its centre is 4.5 units towards -y.
    const double cx = me.x + 4.5f * std::sin(facing + kPiB54), cy = me.y + 4.5f * std::cos(facing + kPiB54);
    GameMain* gm = ArrangeGameMain();
    CGame* game = ArrangeGame();
    if (!gm || !game) return false;
    for (int32_t member : gm->activeSlots) {
        // Slots can be negative or point past the party table, so both are ruled out before the
        // index is used.
        if (member < 0 || !CBossSAI_C::IsPartyMemberPresent(member)) continue;
        if (member >= static_cast<int32_t>(std::size(game->tables.party))) continue;
        CCharMgr* c = game->tables.party[member].actor;
        if (!c) continue;
        const Vector4 p = c->SharedPosition();
        const double dx = p.x - cx, dy = p.y - cy;
        if (dx * dx + dy * dy < static_cast<double>(2.55f) * static_cast<double>(2.55f)) return true;
    }
    return false;
}

void CMonsB054::OnAttackHit(CCharMgr* attacker, CCharMgr* victim) {
    auto* b = dynamic_cast<CMonsB054*>(attacker);
    auto* p = dynamic_cast<CPlayer*>(victim);
    if (!b || !p || !b->Playing(aAtk7) || !(victim->kind & 0x3)) return;
    // The first player hit becomes the victim. The boss records it at once, while the player's own
    // fields go through ChangeCharacter. A player who already has a carrier is left as is;
    // UpdateGrab sorts that out when it seizes.
    if (!b->grabbed) {
        b->grabbed = victim;
        ChangeCharacter(*p, [p, b] {
            if (p->carrier) return;
            p->grabFlags = 0;
            p->onGround = 0;
            p->carrier = b;
            p->SetAnimeByName("ANI_JUMP_1", -1, 1);
            p->carriedState = 999.0f;
        });
    } else if (b->grabbed != victim) {
        // A second player caught by the same attack is let go and put back at the saved position,
        // since one victim is held at a time.
        ChangeCharacter(*p, [p] {
            if (p->grabState < 0) return;
            p->grabState = -1;
            p->SetPosVec(p->savedPos);
        });
    }
}

void CMonsB054::ReleaseGrabbed(bool knockDown) {
    // After a slam the main effect fades over 10 steps; otherwise both effects are cut at once.
    // The flag keeps a later release from stopping them again.
    if (grabFxOn) {
        if (knockDown) {
            StopEffect(2054070, 10);
        } else {
            StopEffect(2054075, 0);
            StopEffect(2054070, 0);
        }
        grabFxOn = 0;
    }
    if (!grabbed) return;
    // The pointer is cleared before the change is handed on, so a second release finds nobody; the
    // change works on its own copy.
    CCharMgr* c = grabbed;
    grabbed = nullptr;
    ChangeCharacter(*c, [c, knockDown] {
        // The hand can carry the victim past the rim, so the victim is set down inside the arena
        // with its leftover motion cleared.
        c->SetPosVec(ClampToArena(c->Position(), kRadius));
        c->forceVec = c->motionVec5 = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        c->ResetMoveVec(0);
        if (auto* p = dynamic_cast<CPlayer*>(c)) {
            p->releaseCountdown = CPlayer::kReleaseFrames;
            p->carriedState = 0.0f;
            p->carrier = nullptr;
        }
        if (knockDown) c->SetAnimeByName("ANI_KNOCKDOWN", -1, 1);
    });
}

bool CMonsB054::UpdateGrab() {
    const int32_t pv = layers[0].processValue;
    // The animation as the step began: what this step sets counts next time.
    const bool atk7 = Playing(aAtk7);
    switch (subState) {
    case 1:
        slamCamTimer = leapCamTimer = 0.0f;
        subState = 10;
        // A victim left over from an earlier grab is dropped, or OnAttackHit would take the new
        // one for a second catch.
        if (CCharMgr* c = grabbed) {
            ChangeCharacter(*c, [c] {
                if (auto* p = dynamic_cast<CPlayer*>(c)) p->carrier = nullptr;
            });
            grabbed = nullptr;
        }
        return false;
    case 10:
        // The grab attack is sent once, at the first cue; the substate then waits for OnAttackHit
        // to fill in the victim.
        if (pv >= 1) {
            grabFxOn = 1;
            AttackDesc d;
            d.attacker = this;
            d.effectId = 2054070;
            d.targetMask = 3;
            d.hitKindFlags = 0;
            d.extraBits = 0x40000;
            d.hpFraction = 1.0f;  // the damage scale
            d.attackFlags = 0x8000300;
            d.extraFactor = timeStep;  // its animation speed
            d.facingMode = 2;
            d.countA = static_cast<int16_t>(layers[0].hitStopTime);
            d.countB = static_cast<int16_t>(layers[0].hitSlowTime);
            if (handMatrix) {
                d.sourceMatrix = handMatrix;
                d.effectVector = &d.offset;
            }
            if (GameMain* gm = ArrangeGameMain()) gm->AddAttack(&d, nullptr);
            subState = 20;
        }
        return false;
    case 20: {
        auto* p = dynamic_cast<CPlayer*>(grabbed);
        if (atk7) {
            // The grab is decided at process value 71. Before that a catch only waits, and if the
            // animation ends without a seizure the code below treats it as a miss.
            if (!grabbed || pv != 71) return false;
            if (!p || p->grabState >= 0) {
                if (p)
                    ChangeCharacter(*p, [p, this] {
                        if (!p->carrier) {
                            p->carrier = this;
                            p->grabFlags = 0;
                            p->onGround = 0;
                            p->SetAnimeByName("ANI_JUMP_1", -1, 1);
                        }
                        p->carriedState = 3.0f;
                    });
                subState = 30;
                // Counted afresh from the seizure, so damage dealt before it does not help to free
                // the victim.
                damageTaken = 0.0f;
                grabCamTimer = 10.0f;
                TraceBoss("grab %d seized", grabs);
                return false;
            }
        }
        // The miss: nobody seized, or the victim slipped out.
        ReleaseGrabbed(false);
        SetAnimeByName("ANI_WAIT", -1, 1);
        ClearCombo();
        PushCombo(45, 0, 0, 0, 0, 0, 0, 0);
        thinkDelayReload = 0;
        stepChoice = 0;
        actState = kFace;
        return true;
    }
    case 30: {
        grabCamTimer = 10.0f;
        if (auto* p = dynamic_cast<CPlayer*>(grabbed)) {
            const float f = facing + kPiB54;
            ChangeCharacter(*p, [p, f] {
                p->carriedState = 3.0f;
                // Applied on each held step: the hold animation is restored if something else
                // replaced it, and upward speed is removed while falling speed stays.
                if (p->GetAnime(-1) != p->holdAnime) {
                    p->onGround = 0;
                    p->vertSpeed = std::min(p->vertSpeed, 0.0f);
                    p->SetAnime(p->holdAnime, -1, 1);
                }
                p->facing = f;
            });
        }
        if (pv >= 73) {
            subState = 40;
            ReleaseGrabbed(true);
            return true;
        }
        // More than 450 damage since the seizure frees the victim without a knockdown. The return
        // below uses the animation sampled on entry, so the recovery set here does not end the
        // move in this same call.
        if (damageTaken > 450.0f) {
            damageTaken = 0.0f;
            ReleaseGrabbed(false);
            SetAnime(anims[aUni1], -1, 1);
            subState = 50;
        }
        grabCamTimer = 5.0f;
        return !atk7;
    }
    case 40:
        grabCamTimer = 5.0f;
        return !atk7;
    case 50: return !Playing(aUni1);
    default: return false;
    }
}

// == Camera and defeat ==

void CMonsB054::SetupCamera(bool init) {
    // Once the boss is dead the last camera set-up stays.
    if (hp < 1.0f) return;
    camFocus = Position();
    float a = 0.0f, b = 0.0f, c = 0.0f;
    int32_t s = init ? 2 : 10;
    // The three timers add their offsets on top of each other, which is why the moves clear one
    // another's timers when they begin. The slam alone also shifts the focus, by 7 units.
    if (slamCamTimer > 0.0f) {
        camFocus.x += 7.0f * std::sin(facing + kPiB54);
        camFocus.y += 7.0f * std::cos(facing + kPiB54);
        b = farFlag ? -12.0f : -8.0f;
        c = 2.0f;
    }
    if (leapCamTimer > 0.0f) {
        s = 15;
        if (farFlag) {
            b -= 19.0f, a = 0.0f;
        } else {
            b -= 11.0f, a = 0.5f;
        }
        c -= 3.0f;
    }
    if (grabCamTimer > 0.0f) {
        a += 0.5f;
        c += 1.0f;
        b -= farFlag ? 13.0f : 11.0f;
    }
    // Near and far differ in base distance (10 against 12) and tilt. In a near grab b is -11, so
    // the angle is -11 + 8.5 = -2.5 degrees, and the distance is 1 + 10 = 11.
    if (!farFlag)
        SetBossCamera(c + 10.0f, 0.68067867f, (b + 8.5f) * kDegB54, a + 2.5f, 0.0f, 1, 1, 1.25f, s, &camFocus, 1, 1.0f,
                      1600.0f, 0, 1, 0, 0, 0, 0.0f, 0.0f, 30.0f, 1.5f);
    else
        SetBossCamera(c + 12.0f, 0.6632254f, (b + 18.0f) * kDegB54, a + 2.5f, 0.0f, 1, 1, 1.25f, s, &camFocus, 1, 1.0f,
                      1600.0f, 0, 1, 0, 0, 0, 0.0f, 0.0f, 30.0f, 1.5f);
}

int CMonsB054::OnDefeat(int argument) {
    // The clean-up runs only while the defeat timer has not started; the base handler runs on
    // every call. Releasing here keeps a held player from staying bound to a dead boss.
    if (defeatTimer == 0.0f) {
        ReleaseGrabbed(false);
        for (const MinionSlot& s : minions) {
            CCharMgr* m = s.actor;
            if (!m) continue;
            // Minions are changed after the pass, and the hp test is made then, so one that died
            // in the meantime is not hit again.
            ChangeAfterPass(m, [m] {
                if (m->hp < 1.0f) return;
                const Vector4 at = m->Position();
                m->ApplyDamage(at, at, m->GetStatus(2), 256, 0);
            });
        }
        // Stops effects 2054010 to 2054050 in steps of 10; the list below covers those outside
        // that pattern.
        for (int i = 0; i < 5; ++i) StopEffect(2054010 + 10 * i, 10);
        for (int id : {2054053, 2054060, 2054070, 2054075, 2054090, 2054110}) StopEffect(id, 10);
    }
    return CBossSAI::OnDefeat(argument);
}
