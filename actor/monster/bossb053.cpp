// The flying raptor's pairs, steps, dive, hover, summon, grab, air rain and
// camera.
#include "actor/monster/bossb053.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "actor/carrypoint.h"
#include "actor/crosschange.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/global.h"
#include "core/math_util.h"
#include "effect/efxmgr.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "model/obj.h"
#include "platform/random.h"
#include "sound/seplayer.h"
#include "sound/sequeue.h"

namespace {
constexpr float kPiB053 = 3.1415927f;
constexpr float kDegB053 = 0.0174533f;

// The result runs from 0 to 99, so a test such as "< 33" passes for 33 of the 100 values.
int32_t Roll100B053() { return static_cast<int32_t>(plat::Rand() % 100); }

// The boss steps on a worker: the stop waits in the sound queue for the
// main thread, as the plays do.
void StopSEB053(int32_t id) { StopQueuedSE(id, 1, 0); }

void StopEffectB053(int32_t id, int32_t fade, int32_t steps) {
    CGame* game = ArrangeGame();
    if (game && game->efx) game->efx->StopById(id, fade, steps);
}

// The camera is shared with code outside this boss's step, so the quake starts under the camera
// lock. Without a game or a camera nothing happens.
void QuakeB053(float v, float h, int frames) {
    GameMain* gm = ArrangeGameMain();
    if (!gm || !gm->camera) return;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    gm->camera->StartQuake(v, h, frames);
}

// Gives null for a slot outside the party table, for an empty slot and for an actor that is not a
// CPlayer, so callers test the result before they use it.
CPlayer* MemberB053(CGame* game, int32_t member) {
    if (!game || member < 0 || member >= static_cast<int32_t>(std::size(game->tables.party))) return nullptr;
    return dynamic_cast<CPlayer*>(game->tables.party[member].actor);
}
}  // namespace

// An entry whose motion was not found holds a negative id and must not count as playing, even if
// GetAnime itself gives a negative number.
bool CMonsB053::Plays(int32_t entry) {
    const int32_t a = attackTable[entry].anime;
    return a >= 0 && GetAnime(-1) == a;
}

// Both timers are set to 1, so the order has to be given again on each step it should last.
// UpdateGrab does that while the boss climbs and again in the opening of the swoop.
void CMonsB053::Hold() {
    moveOrder = 3;
    aiTimer = aimTimer = 1;
    aimMode = 0;
}

void CMonsB053::SetPart0Guard(float guard) {
    if (CSubAtari* p = GetPart(0)) p->defense = guard;
}

void CMonsB053::OnInit() {
    CBossSAI_C::OnInit();
    SetDefaults();
    if (CGame* game = ArrangeGame()) game->bossGaugeLayers = 1;
    waitTurnSpeed = 1.0f;
    planState = 1;
    ailmentImmune = ~0x80u;
    // No setup has the number 0, so the SetCameraSetup(1, 0, 1) call below cannot be dropped by
    // its "nothing changed" test.
    cameraSetup = 0;
    returnState = pairSecond = pairFirst = 2;
    pairWait = -1;
    pendingWait = 0;
    waitDeadline = 0;
    nextState = 2;
    airRainCount = 0;
    SetIntVar(-1, 0);
    SetFloatVar(-1, 0.0f);
    ResetPartDamageStats(0);
    // Starts level with hp, so the first UpdateHurtVoice does not take the starting value for a
    // wound.
    lastHp = hp;
    SetStunGuard(true);
    CBossC_Flying::Init(this);
    CBossC_Zanzo::Init(this);
    // Name i goes to entry i + 1, as entry 0 is the wait motion. Plays(8) therefore tests ANI_ATK6
    // and Plays(13) tests ANI_ATK7. Entries 5 to 7 share action 5: they are the swoop, carry and
    // release motions of one grab, and UpdateGrab switches between them itself. Inserting a name
    // shifts the entry numbers used throughout the code.
    static const char* const kNames[13] = {"ANI_ATK1",   "ANI_ATK2",   "ANI_ATK3",   "ANI_ATK4",   "ANI_ATK5",
                                           "ANI_ATK5B",  "ANI_ATK5C",  "ANI_ATK6",   "ANI_STEP_F", "ANI_STEP_B",
                                           "ANI_STEP_R", "ANI_STEP_L", "ANI_ATK7"};
    static const int32_t kActions[13] = {1, 2, 3, 4, 5, 5, 5, 6, 39, 38, 40, 41, 7};
    attackTable[0] = waitAnime;
    for (int i = 0; i < 13; ++i) attackTable[i + 1].Set(this, kNames[i], kActions[i]);
    swoonAnime = ObjSets() ? ObjSets()->FindAnime(objSetId, "ANI_SWOON") : -1;
    focusRing.Clear();
    limitMode = 1;
    yawChannel = CameraChannel{};
    yawChannel.speed = 0.0f;
    SetCameraSetup(1, 0, 1);
    SnapChannels();
    blendFrames = 60;
    state = kEntering;
    summon.Setup(this, kMinionType, 5, 2053360, 318, 30.0f);
    // The normal speed. The swoop of a grab raises maxSpeed to a multiple of it, and the grab's
    // end puts it back.
    savedSpeedFactor = maxSpeed;
    CObj* l = modelRoot ? modelRoot->FindNode("Mesh_Lfoot") : nullptr;
    CObj* r = modelRoot ? modelRoot->FindNode("Mesh_Rfoot") : nullptr;
    // Points into the node's own matrix, so a later read gives the foot's current place. It stays
    // null when the model has no such node.
    leftFootMatrix = l ? &l->m_world : nullptr;
    rightFootMatrix = r ? &r->m_world : nullptr;
    grabAttackIds[0] = grabAttackIds[1] = -1;
    // Part 2 starts switched off. UpdateGrab turns it on when a member is seized, and off at the
    // drop and again at the grab's end.
    SetPartHitEnabled(2, 0);
    rainCount = 0;
    // The normal defence of part 0, which the air rain doubles and later restores. The boss's own
    // defence stands in when there is no part 0.
    part0Guard = GetPart(0) ? GetPart(0)->defense : defense;
}

// The carry point is filed under this boss's address, so it must go before that address stops
// being valid.
CMonsB053::~CMonsB053() { ForgetCarryPoint(this); }

// Decides what a carried member can follow. The foot's position is published during the carry
// stage, and already while a seizure waits in seizedPending for UpdateGrab to take it over. A
// stunned or beaten boss publishes nothing, even if the grab's stage still says that it is
// carrying.
void CMonsB053::PublishCarry() {
    const bool holding = planState == 17 && ((grabbed && repeatCount == 3) || seizedPending);
    if (planState == 17 && grabbed && repeatCount == 4)
        ForgetCarryPoint(this);  // the hold has ended: the slam waits for the member to land
    else if (holding && rightFootMatrix && hp >= 1.0f && stunTime <= 0.0f)
        PublishCarryPoint(this, rightFootMatrix->CopyTranslation());
    else
        WithdrawCarryPoint(this);
}

int CMonsB053::Update(int argument, int phase, int fieldObject) {
    if (initDone) {
        ArrangePassLock lock(*this);
        UpdateCamera();
        ApplyCamera();
        summon.Update();
        UpdateHurtVoice();
    }
    // The pass lock is taken once before and once after this call, not held across it by this
    // function. initDone is read again afterwards, so if the base's step sets it, the flight part
    // already runs in the same step.
    const int r = CBossSAI_C::Update(argument, phase, fieldObject);
    if (initDone) {
        ArrangePassLock lock(*this);
        const Vector4 pos = CBossC_Flying::Update();
        (void)pos;
        CBossC_Zanzo::Update();
    }
    // Comes last, so that it judges the grab's stage, hp and stun as this step leaves them.
    PublishCarry();
    return r;
}

int CMonsB053::Draw(void* renderer, void* device, int pass) {
    if (initDone && animState != 0 && !(condFlags & 0x4)) CBossC_Zanzo::Draw();
    return CCharMgr::Draw(renderer, device, pass);
}

int CMonsB053::OnDefeat(int argument) {
    // The clean-up below runs while the timer is still 0. The base's OnDefeat is called each time.
    if (defeatTimer == 0.0f) {
        if (!(cameraSetup == 7 && cameraKind == 0)) {
            SetCameraSetup(7, cameraSide, 0);
            cameraKind = 0;
        }
        if (CBossC_Flying::height <= 0.25f)
            MoveTo(3, 0.0f, 0.25f, 0.01f);
        else
            MoveTo(3, 0.0f, 0.4f, 0.05f);
        StopEffectB053(2053230, 0, 0);
        StopEffectB053(2053421, 0, 0);
        StopSEB053(230);
        StopSEB053(379);
        if (grabbed) {
            CPlayer* g = grabbed;
            ChangeCharacter(*g, [g] { g->carrier = nullptr; });
        }
        StopGrabEffects(0);
        SetLifetime(0);
    }
    return CBossSAI::OnDefeat(argument);
}

// Dive, hover, summon and steps are found by the motion that plays. The grab and the air rain go
// by planState, because their first stages run before their own motions start and because they
// must notice when a motion is broken off.
int CMonsB053::Act() {
    if (Plays(3))
        UpdateDive();
    else if (Plays(4))
        UpdateHover();
    else if (Plays(8))
        UpdateSummon();
    else if (Plays(9) || Plays(10) || Plays(11) || Plays(12))
        UpdateStepPush();
    else if (planState == 17)
        UpdateGrab();
    else if (planState == 18)
        UpdateAirRain();
    spareFlag = stunTime != 0.0f ? 1 : 0;
    return 1;
}

// == Queueing ==

int32_t CMonsB053::ResolveStepCode(int32_t code) {
    // Code 5 asks for a step with room: each direction is probed 8 units out, and the first
    // without a hit wins, in the order of codes 2, 3, 4, 0. When all four are blocked, one is
    // drawn at random.
    if (code == 5) {
        static const float kTests[4][2] = {{0, -8}, {8, 0}, {-8, 0}, {0, 8}};
        static const int32_t kCodes[4] = {2, 3, 4, 0};
        GameMain* gm = ArrangeGameMain();
        for (int i = 0; i < 4; ++i) {
            Vector4 v(kTests[i][0], kTests[i][1], 0.0f);
            v.RotateZ(kPiB053 - facing);
            if (!gm || !gm->HitCheck(Position(), v, nullptr, nullptr, 3, nullptr)) return kCodes[i];
        }
        return kCodes[plat::Rand() & 3];
    }
    // Code 6 picks the step that leads nearest to the arena's +y, whichever way the boss faces. At
    // facing 0 it gives code 2, at 90 degrees code 3, at -90 code 4 and at 180 code 0; in
    // QueueStep each of these works out to the direction (0, 1). The tests expect facing to lie
    // within half a turn of 0.
    if (code == 6) {
        const float f = facing / kDegB053;
        if (std::fabs(f) >= 135.0f) return 0;
        if (f >= 45.0f && f < 135.0f) return 3;
        if (f >= -135.0f && f < -45.0f) return 4;
        return 2;
    }
    return code;
}

void CMonsB053::QueueStep(int32_t code, int32_t wait) {
    code = ResolveStepCode(code);
    // The model's front points along facing + pi, with x from the sine and y from the cosine.
    // leaderDistSq2 is a squared distance, hence the root.
    const float b = facing + kPiB053, root = std::sqrt(leaderDistSq2);
    int32_t entry = 9;
    float speedValue = 1.0f, angle = b;
    switch (code) {
    // The speed grows with the square of the distance to the leader. At 20 units it is 40 * 0.5 *
    // 0.5 = 10, and the 0.75 below makes it 7.5. From a little over 25 units the clamp holds it at
    // 16.
    case 0: speedValue = 40.0f * (root / 40.0f) * (root / 40.0f); break;
    case 1: speedValue = 10.0f * (root / 40.0f) * (root / 40.0f); break;
    case 2: entry = 10, speedValue = 2.0f, angle = b + kPiB053; break;
    case 3: entry = 11, speedValue = 1.5f, angle = b + 0.5f * kPiB053; break;
    case 4: entry = 12, speedValue = 1.5f, angle = b - 0.5f * kPiB053; break;
    default: break;
    }
    speedValue = std::clamp(speedValue, 1.0f, 16.0f);
    stepVec = Vector4(std::sin(angle) * speedValue * 0.75f, std::cos(angle) * speedValue * 0.75f, 0.0f);
    stepScale = 1.0f;
    // A negative wait means "draw one". At difficulty 0 this gives 10 to 13, at difficulty 2 it
    // gives 0 to 3. The other queueing methods follow the same rule with their own numbers.
    if (wait < 0) wait = static_cast<int32_t>(plat::Rand() & 3) + (2 - difficultyLevel) * 5;
    PushCombo(static_cast<int8_t>(attackTable[entry].action), 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = wait;
}

void CMonsB053::QueueAtk(int32_t entry, int32_t wait) {
    // At difficulty 1 the drawn wait is 8 to 15.
    if (wait < 0) wait = static_cast<int32_t>(plat::Rand() & 7) - 7 * difficultyLevel + 15;
    PushCombo(static_cast<int8_t>(attackTable[entry].action), 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = wait;
}

void CMonsB053::QueueDive(int32_t modeValue, int32_t wait) {
    if (wait < 0) wait = static_cast<int32_t>(plat::Rand() & 7) - 8 * difficultyLevel + 20;
    diveMode = modeValue;
    float push;
    // Mode 1 starts from high up with a weak push and goes below the ground. The other mode starts
    // low and is driven forward hard. UpdateDive reads diveMode again for the later stages.
    if (modeValue == 1) {
        diveHeight = 12.0f, push = 1.7f;
        SetIntVar(2, 1);
    } else {
        diveHeight = 3.5f, push = 10.0f;
        SetIntVar(2, 0);
    }
    diveVec = Vector4(0.0f, push, 0.0f, 0.0f);
    // Turns the push to the boss's front as it faces now. The direction is fixed when the dive is
    // queued, so turning before the plunge does not change it.
    diveVec.RotateZ(kPiB053 - facing);
    // The dive does not start lower than the height the flight is already heading for, so the
    // opening climb never becomes a descent.
    diveHeight = std::max(diveHeight, targetHeight);
    PushCombo(static_cast<int8_t>(attackTable[3].action), 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = wait;
}

void CMonsB053::QueueHover(float h, int32_t wait) {
    if (wait < 0) wait = static_cast<int32_t>(plat::Rand() & 7) - 8 * difficultyLevel + 20;
    hoverHeight = std::max(h, targetHeight);
    PushCombo(static_cast<int8_t>(attackTable[4].action), 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = wait;
}

void CMonsB053::QueueSummon(int32_t count, int32_t wait) {
    if (wait < 0) wait = static_cast<int32_t>(plat::Rand() & 3) - 5 * difficultyLevel + 10;
    // The request is cut to the summon places still free. With none free no move is queued, and
    // the planner goes on as if the move had been made.
    count = std::min(count, summon.CountFree());
    if (count <= 0) return;
    // Lets the first minion appear at once. UpdateSummon sets this timer again between one minion
    // and the next.
    timers[0] = 0.0f;
    summonsPending = count;
    PushCombo(static_cast<int8_t>(attackTable[8].action), 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = wait;
}

void CMonsB053::StartGrab(int32_t hitDelay, int32_t missDelay) {
    // The planner comes here on each plan while state 17 lasts. A stage other than 0 means the
    // grab is under way, so its delays must not be drawn again.
    if (repeatCount != 0) return;
    // With no delays given, difficulty 1 draws 45 to 52 after a hit and 10 to 17 after a miss.
    // UpdateGrab uses one of the two when the grab ends.
    grabHitDelay = hitDelay >= 0 ? hitDelay : static_cast<int32_t>(plat::Rand() & 7) - 15 * difficultyLevel + 60;
    grabMissDelay = missDelay >= 0 ? missDelay : static_cast<int32_t>(plat::Rand() & 7) - 10 * difficultyLevel + 20;
    if (grabbed) {
        // The lambda gets its own copy of the pointer, because the change may be queued and run
        // after grabbed has been cleared below.
        CPlayer* g = grabbed;
        ChangeCharacter(*g, [g] { g->carrier = nullptr; });
    }
    grabbed = nullptr;
}

// == Planner ==

void CMonsB053::PlanCombo() {
    // The loop runs until a state returns; "continue" enters a newly chosen state within the same
    // plan. State 2 chooses, 3 waits, 6 to 16 queue one move each, and 19 works through a pair of
    // moves. States 17 and 18 leave planState alone: UpdateGrab and UpdateAirRain put it back to
    // returnState when they are done.
    for (;;) {
        const int32_t s = planState;
        switch (s) {
        case 0:
        case 4: planState = 2; return;
        case 1: pendingWait = 50, nextState = 2, waitTurnSpeed = 1.0f, planState = 3; return;
        case 3:
            // The wait becomes a deadline once. Clearing it keeps later visits from pushing the
            // deadline further off.
            if (pendingWait != 0) {
                waitDeadline = static_cast<uint32_t>(aiTick) + static_cast<uint32_t>(pendingWait);
                pendingWait = 0;
            }
            rSpdScale = waitTurnSpeed;
            TurnToTarget(-180.0f, 180.0f, (plat::Rand() & 7) + 10);
            if (static_cast<uint32_t>(aiTick) >= waitDeadline) planState = nextState;
            return;
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 14:
        case 15:
        case 16:
            switch (s) {
            case 6: QueueStep(0, pairWait); break;
            case 7: QueueStep(5, pairWait); break;
            case 8: QueueStep(3, pairWait); break;
            case 9: QueueStep(4, pairWait); break;
            case 10: QueueAtk(1, pairWait); break;
            case 11: QueueAtk(2, pairWait); break;
            case 14: QueueDive(1, pairWait); break;
            case 15: QueueHover(5.5f, pairWait); break;
            default: QueueSummon(3, pairWait); break;
            }
            // The next state is set as soon as the move is queued. pairWait goes back to -1, so a
            // wait given for one move is not used for the next.
            planState = returnState;
            ++attackCount;
            pairWait = -1;
            return;
        case 17:
            StartGrab(pairWait, -1);
            pairWait = -1;
            return;
        case 18:
            // Stage 0 means the rain has not begun, so its wait and drop count are set here once
            // and not on later plans.
            if (repeatCount == 0) {
                airRainWait = pairWait >= 0 ? pairWait : static_cast<int32_t>(plat::Rand() & 7) + (3 - difficultyLevel) * 10;
                rainCount = 0;
            }
            pairWait = -1;
            return;
        case 19:
            // A move queued while this is 19 leads the planner back to the pair rather than to the
            // choice in state 2.
            returnState = 19;
            StepPair(planState, pairFirst, pairSecond, pairWait);
            continue;
        case 2: break;
        default: pendingWait = 0, nextState = 2, waitTurnSpeed = 1.0f, planState = 3; return;
        }
        ClearCombo();
        // repeatCount is the stage of the grab and of the rain and also the minion index of the
        // summon, so a value left by one would start the next in the middle.
        nextState = 2, returnState = 2, planState = 0, repeatCount = 0, subStep = 0, pairWait = -1;
        SetIntVar(2, 0);
        SetIntVar(3, 0);
        SetFloatVar(-1, 0.0f);
        const int32_t h = GetHPPercent();
        // At most twice: the HP bound alone would let a third start at 0 %.
        if (timers[4] == 0.0f && airRainCount < 2 && h <= 30 * (2 - airRainCount)) {
            // The first rain opens at 60 % HP or less, the second at 30 % or less. It is counted
            // when chosen, so a rain that is broken off is spent too.
            ++airRainCount;
            planState = 18;
            lastHPPercent = h;
            continue;
        }
        if (GetPartHitCount(0) >= 64) {
            // After 64 hits on part 0 the boss steps to where there is room and then summons.
            // Clearing the counts means that another 64 are needed for the next time.
            pairFirst = 7, pairSecond = 16, planState = 19;
            ResetPartDamageStats(0);
            lastHPPercent = h;
            continue;
        }
        GameMain* gm = ArrangeGameMain();
        CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
        if (leader) {
            const Vector4 l = leader->SharedPosition();
            const Vector4& me = Position();
            // The leader's bearing from the boss's front: 0 is straight ahead, and 90 degrees or
            // more means the leader stands in the rear half.
            const float a = std::fabs(WrapAnglePi(AngleOf(l.x - me.x, l.y - me.y) + kPiB053 - facing));
            if (a >= 0.5f * kPiB053) {
                // Each roll is made only if the ones before it failed. The real odds are 33 % for
                // a side step, about 22 % for the lock, 9 % for the dive and 7 % for the grab. The
                // lock and the remaining 29 % leave planState at 0 and go on to the pairs below.
                if (Roll100B053() < 33)
                    planState = (plat::Rand() & 1) ? 8 : 9;
                else if (Roll100B053() < 33)
                    lockTarget = leader;
                else if (Roll100B053() < 20)
                    planState = 14;
                else if (Roll100B053() < 20)
                    planState = 17;
            }
        }
        if (planState != 0) {
            lastHPPercent = h;
            continue;
        }
        // The numbers are planner states, first and second move of a pair: {14, 17} is a high dive
        // and then a grab. The random index below is written as a plain number, so it must change
        // together with the row count.
        static const int32_t kNear[20][2] = {{10, 10}, {10, 14}, {14, 10}, {14, 11}, {14, 14}, {14, 17}, {15, 10},
                                             {15, 11}, {15, 14}, {15, 17}, {8, 10},  {9, 10},  {8, 15},  {9, 15},
                                             {10, 11}, {10, 17}, {6, 10},  {6, 14},  {6, 15},  {7, 11}};
        static const int32_t kMiddle[9][2] = {{10, 11}, {10, 17}, {6, 10}, {6, 14}, {6, 15},
                                              {7, 11},  {11, 10}, {11, 17}, {11, 11}};
        // {0, 0} is no pair but an order to move, drawn one time in three.
        static const int32_t kFar[3][2] = {{11, 11}, {0, 0}, {6, 6}};
        const float d = leaderDistSq2;
        // The distance is squared: the bands end at about 7.1 and 14.1 units.
        const int32_t* pair = d < 50.0f ? kNear[plat::Rand() % 20] : d < 200.0f ? kMiddle[plat::Rand() % 9] : kFar[plat::Rand() % 3];
        pairFirst = pair[0], pairSecond = pair[1];
        if (pairFirst != 0) {
            planState = 19;
        } else {
            // The next round of the loop turns state 4 into 2 and returns, so the order below
            // stands until the following plan chooses anew.
            planState = 4;
            if (d > 10.0f)
                moveOrder = 1, aiTimer = 10, aimMode = 0, aimTimer = 10;
            else
                TurnToTarget(-180.0f, 180.0f, 10);
        }
        lastHPPercent = h;
    }
}

// == Moves from Act ==

void CMonsB053::UpdateStepPush() {
    if (layers[0].processValue != 10) return;
    // The push is applied before it is weakened, so the first step gets it in full. It fades to
    // nothing after about 14.3 units of elapsed time.
    SetForceVec(stepVec.x * stepScale, stepVec.y * stepScale, stepVec.z * stepScale);
    stepScale = std::max(0.0f, stepScale - elapsed * 0.07f);
}

void CMonsB053::UpdateDive() {
    // A reference to the motion's process value. The values 10 and 20 arrive from outside this
    // method; writing 11 or 21 over them makes each start happen once.
    int32_t& w = layers[0].processValue;
    if (w == 10) {
        MoveTo(2, diveHeight, 0.7f, 0.05f);
        w = 11;
    } else if (w == 11 && CBossC_Flying::mode == 0) {
        w = 19;
    } else if (w == 20) {
        // In mode 1 the target lies 2.5 below the ground. From a height of 12 the third argument
        // is 12 / 14, about 0.86, and the impact follows once the height is down to about -1.64.
        MoveTo(4, diveMode == 1 ? -2.5f : 0.0f, diveHeight / 14.0f, 0.005f);
        SetForceVec(diveVec.x, diveVec.y, diveVec.z);
        w = 21;
        TraceBoss("dive %d", ++dives);
    } else if (diveMode == 1 && w == 21 && CBossC_Flying::height <= diveHeight / 14.0f - 2.5f) {
        w = 22;
        // The boss is below ground by now, so the offset lifts the blow back to ground height.
        const Vector4 off(0.0f, 0.0f, groundPoint.z - Position().z);
        AddAttackAtOffset(2053250, 4, 0x10000, 1.0f, 0, &off);
        if (GameMain* gm = ArrangeGameMain()) gm->PlaySE3DAt(316, Position());
        QuakeB053(0.4f, 0.1f, 10);
        // Drops the speed of the plunge before the boss is sent up again. Once it is above the
        // ground, the next branch lets it settle at height 0.
        CBossC_Flying::speed = 0.0f;
        MoveTo(4, 2.0f, 0.22f, 0.005f);
    } else if (diveMode == 1 && w == 22 && CBossC_Flying::height > 0.0f) {
        MoveTo(1, 0.0f, 0.2f, 0.01f);
        w = 23;
    }
}

void CMonsB053::UpdateHover() {
    int32_t& w = layers[0].processValue;
    if (w == 10) {
        MoveTo(2, hoverHeight, hoverHeight * 0.1f, 0.05f);
        w = 11;
    } else if (w == 20) {
        // Caps the speed left from the climb, so the descent begins gently.
        CBossC_Flying::speed = std::min(CBossC_Flying::speed, 0.05f);
        MoveTo(1, 0.0f, hoverHeight / 20.0f, 0.0075f);
        w = 21;
    }
}

void CMonsB053::UpdateSummon() {
    int32_t& w = layers[0].processValue;
    if (w != 10) return;
    if (summonsPending < 1) {
        w = 11;
    } else if (timers[0] <= 0.0f) {
        // The minions fan out at -30, 30 and 90 degrees from the boss's front for repeatCount 0, 1
        // and 2, each 2 units away and 2 units up.
        const float a = (static_cast<float>(repeatCount) * 60.0f - 30.0f) * kDegB053 + facing + kPiB053;
        const Vector4& me = Position();
        summon.Request(Vector4(me.x + 2.0f * std::sin(a), me.y + 2.0f * std::cos(a), me.z + 2.0f));
        --summonsPending;
        ++repeatCount;
        timers[0] = 5.0f;
    }
}

void CMonsB053::StopGrabEffects(int32_t fade) {
    for (int32_t& id : grabAttackIds) {
        if (id >= 0) StopEffectB053(id, fade, 10);
        // With the id forgotten, a second call does nothing for this effect, so the grab's stages
        // may call this freely.
        id = -1;
    }
}

void CMonsB053::ReleaseGrabbed(const char* why) {
    TraceBoss("grab %d lets go (%s)", grabs, why);
    StopGrabEffects(1);
    if (CPlayer* g = grabbed) ChangeCharacter(*g, [g] { g->ReleaseFromCarrier(); });
    SetAnime(attackTable[7].anime, -1, 1);
    SetFlightBits(240, 0);
    grabbed = nullptr;
    // Marks the grab as missed. The callers are inside UpdateGrab, whose last block then ends the
    // grab in the same call.
    repeatCount = 998;
}

// repeatCount is the stage: 0 orders the climb, 1 waits for it, 2 swoops, 3 carries the member up,
// 4 lets it fall. 998 (missed or let go) and 999 (finished) both end in the last block. Changes to
// a member go through ChangeCharacter, as members step on other workers.
void CMonsB053::UpdateGrab() {
    int32_t& S = repeatCount;
    int32_t& w = layers[0].processValue;
    GameMain* gm = ArrangeGameMain();
    CGame* game = ArrangeGame();
    const int32_t L = difficultyLevel;
    switch (S) {
    case 0:
        StopGrabEffects(0);
        MoveTo(1, 5.0f, 0.25f, 0.0075f);
        if (CPlayer* g = grabbed) ChangeCharacter(*g, [g] { g->carrier = nullptr; });
        grabbed = nullptr;
        seizedPending = nullptr;
        if (gm) gm->PlaySE3DAt(380, Position());
        ++grabs;
        TraceBoss("grab %d", grabs);
        S = 1;
        break;
    case 1:
        if (CBossC_Flying::mode != 0) {
            Hold();
            break;
        }
        SetAnime(attackTable[5].anime, -1, 1);
        // Clears marks left from before, so that only a touch during this swoop can count as a
        // catch.
        if (gm)
            for (int32_t member : gm->activeSlots)
                if (IsPartyMemberPresent(member))
                    if (CPlayer* p = MemberB053(game, member)) ChangeCharacter(*p, [p] { p->grabFlags = 0; });
        S = 2;
        break;
    case 2: {
        if (w < 10) Hold();
        if (w == 10) {
            MoveTo(1, 0.5f, 0.25f, 0.03f);
            w = 11;
            SetLifetime(10);
            // The swoop is faster than normal flight: at difficulty 2 by 0.25 * 2 + 1.5 = 2 times.
            maxSpeed = (0.25f * static_cast<float>(L) + 1.5f) * savedSpeedFactor;
        } else if (w == 20) {
            grabAttackIds[0] = AddAttackOnNode(2053380, 256, 0x40000, 1.0f, 0x8000100, rightFootMatrix);
            w = 21;
        }
        // Tested before the motion, so a seizure made on the swoop's last step still counts
        // although Plays(5) may be false by now.
        if (seizedPending) {
            // The seizure was made in the member's own step.
            grabbed = seizedPending;
            seizedPending = nullptr;
            TraceBoss("grab %d seized", grabs);
            if (gm) gm->PlaySE3DAt(249, Position());
            StopGrabEffects(0);
            SetLifetime(0);
            grabAttackIds[0] = AddAttackOnNode(2053370, 16, 0x10000, 1.0f, 256, rightFootMatrix);
            SetFlightBits(240, 0);
            SetAnime(attackTable[6].anime, -1, 1);
            if (gm && rightFootMatrix)
                gm->SpawnEffect(2053410, rightFootMatrix->CopyTranslation(), Vector4(), nullptr, this, nullptr, 0);
            SetPartHitEnabled(2, 1);
            S = 3;
            break;
        }
        if (Plays(5)) {
            if (!gm) break;
            CMonsB053* self = this;
            for (int32_t member : gm->activeSlots) {
                if (!IsPartyMemberPresent(member)) continue;
                CPlayer* p = MemberB053(game, member);
                if (!p) continue;
                // The member's flags belong to its own step: tested and spent there.
                ChangeCharacter(*p, [p, self] {
                    // All the bits of the mask must be set; some of them are not enough.
                    if ((p->grabFlags & CPlayer::kGrabBits) != CPlayer::kGrabBits) return;
                    // seizedPending keeps the catch to one member: a second one touched in the
                    // same swoop has its marks spent without being seized.
                    if (p->grabProof != 0 || p->grabState < 0 || self->seizedPending) {
                        p->grabFlags &= ~CPlayer::kGrabBits;
                        return;
                    }
                    p->SeizeBy(self, 3.0f);
                    self->seizedPending = p;
                    // Held from its next step on, whichever steps first.
                    if (self->rightFootMatrix) PublishCarryPoint(self, self->rightFootMatrix->CopyTranslation());
                });
            }
        } else {
            // The swoop's motion is over, or was broken off, with nobody caught, so the grab ends
            // as a miss.
            StopGrabEffects(0);
            SetLifetime(0);
            S = 998;
        }
        break;
    }
    case 3: {
        CPlayer* g = grabbed;
        if (!g) {
            S = 998;
            break;
        }
        // Copied by value, because the lambda may run later, when the boss's own facing may have
        // changed.
        const float f = facing;
        ChangeCharacter(*g, [g, f] {
            g->vertSpeed = std::min(g->vertSpeed, 0.0f);
            // Lines the member up with the boss, the same way or opposite, whichever is the
            // smaller turn. With the boss at 0, a member at 60 degrees goes to 0 and one at 120
            // goes to 180.
            g->facing = std::cos(g->facing - f) < 0.0f ? f + kPiB053 : f;
            g->carriedState = 3.0f;
            // The motion is set only if another one plays; setting it on each step would start it
            // over and over.
            if (g->holdAnime >= 0 && g->GetAnime(-1) != g->holdAnime) g->SetAnime(g->holdAnime, -1, 1);
        });
        if (gm)
            for (int32_t member : gm->activeSlots) {
                if (!IsPartyMemberPresent(member)) continue;
                CPlayer* p = MemberB053(game, member);
                if (!p || p == g) continue;
                ChangeCharacter(*p, [p] {
                    if (p->grabState < 0) return;
                    p->grabState = -1;
                    p->SetPos(p->savedPos.x, p->savedPos.y, p->savedPos.z);
                });
            }
        // Enough damage since the climb began frees the member: 250 at difficulty 2. The bits read
        // 16 from the step that stores carryStartHp until the climb ends, so no old value is
        // compared, and damage at the top no longer frees anyone.
        if (GetFlightBits(240) == 16 && carryStartHp - hp >= 150.0f + 50.0f * static_cast<float>(L)) {
            if (gm) gm->PlayBattleVoice(this, 721, -1, -1, 100);
            ReleaseGrabbed("hurt");
            break;
        }
        if (g->grabState < 0) {
            ReleaseGrabbed("lost");
            break;
        }
        // The carry's motion broken off (a blow to the carrier): its slam
        // stage will not come, and past the climb nothing else ends the
        // carry, so the member is let go.
        if (!Plays(6)) {
            ReleaseGrabbed("broken off");
            break;
        }
        if (w == 10) {
            SetFlightBits(240, 16);
            MoveTo(1, 6.0f, 0.075f, 0.001f);
            w = 11;
            carryStartHp = hp;
        } else if (w == 11 && CBossC_Flying::mode == 0) {
            SetFlightBits(240, 32);
            w = 18;
        } else if (w == 18) {
            SetFlightBits(240, 32);
            w = 19;
        } else if (w == 20) {
            // The hold ends: how high the member hangs over its floor.
            TraceBoss("grab %d drops the member from %.1f", grabs,
                      static_cast<double>(g->SharedPosition().z - g->SharedGroundZ()));
            SetPartHitEnabled(2, 0);
            StopGrabEffects(1);
            AddAttackOnNode(2053390, 68, 0x10000, 0.75f, 0, rightFootMatrix);
            S = 4;
        }
        break;
    }
    case 4: {
        CPlayer* g = grabbed;
        if (!g) {
            S = 999;
            break;
        }
        // The member falls by its own step on another worker.
        const Vector4 p = g->SharedPosition();
        const float ground = g->SharedGroundZ();
        // The slam waits until the member is within 1.5 of the ground, and the offset puts the
        // blow on the ground below the member, not below the boss.
        if (p.z - ground <= 1.5f) {
            StopGrabEffects(1);
            const Vector4& me = Position();
            const Vector4 off(p.x - me.x, p.y - me.y, ground - me.z);
            AddAttackAtOffset(2053400, 68, 0x10000, 1.5f, 0x18000000, &off);
            QuakeB053(0.4f, 0.1f, 10);
            ChangeCharacter(*g, [g] { g->ReleaseFromCarrier(); });
            grabbed = nullptr;
            TraceBoss("grab %d slams", grabs);
            S = 999;
        }
        break;
    }
    default: break;
    }
    // The common end of a grab. It undoes what the stages changed, namely the swoop's speed and
    // part 2. The stage must return to 0, or StartGrab would refuse the next grab.
    if (S == 998 || S == 999) {
        thinkDelay = S == 998 ? grabMissDelay : grabHitDelay;
        MoveTo(1, 0.0f, S == 998 ? 0.1f : 0.2f, 0.005f);
        maxSpeed = savedSpeedFactor;
        SetPartHitEnabled(2, 0);
        ++attackCount;
        planState = returnState;
        S = 0;
    }
}

void CMonsB053::UpdateAirRain() {
    int32_t& S = repeatCount;
    const int32_t w = layers[0].processValue;
    const int32_t L = difficultyLevel;
    // A stun breaks the rain at any stage. Stage 100 keeps this block from running again while the
    // stun lasts.
    if (stunTime != 0.0f && S < 100) {
        StopEffectB053(2053230, 0, 0);
        StopSEB053(230);
        SetPart0Guard(part0Guard);
        S = 100;
    }
    if (S == 0) {
        // A boss that is in the air, or heading there, comes down first; the rain's motion starts
        // once the flight has come to rest.
        if (targetHeight > 0.0f) MoveTo(1, 0.0f, 0.25f, 0.005f);
        S = 1;
    }
    if ((S == 0 || S == 1) && CBossC_Flying::mode == 0) {
        SetPart0Guard(2.0f * part0Guard);
        SetAnime(attackTable[13].anime, -1, 1);
        S = 2;
    } else if (S == 2) {
        if (!Plays(13)) {
            // Broken off before the rain began (a blow in the unguarded
            // opening): the rain ends here, else the plan would wait on a
            // motion that no longer plays.
            SetStunGuard(true);
            SetPart0Guard(part0Guard);
            S = 4;
            thinkDelay = airRainWait;
            planState = returnState;
        } else {
            // Between process values 1 and 9 the stun guard is off while part 0 has double
            // defence. From 10 on both are back to normal and the rain begins.
            if (w > 0) SetStunGuard(false);
            if (w > 9) {
                SetStunGuard(true);
                SetPart0Guard(part0Guard);
                S = 3;
            }
        }
    } else if (S == 3) {
        GameMain* gm = ArrangeGameMain();
        if (Plays(13)) {
            if (w < 20 && timers[1] == 0.0f) {
                timers[1] = L < 0 ? 4.0f : 2.0f;
                const int32_t p = L < 0 ? 6 : 3;
                const int32_t slots = std::max(CountPartySlots(), 1);
                // Each member is the target for p drops in a row. With four slots and p = 3, drops
                // 0 to 2 go to slot 0, drops 3 to 5 to slot 1, and drop 12 is back at slot 0. The
                // minimum of one slot avoids a division by zero.
                CCharMgr* victim = GetPartyActor(static_cast<uint32_t>((rainCount / p) % slots));
                const Vector4& me = Position();
                Vector4 offset = leaderOffset;
                if (victim) {
                    const Vector4 v = victim->SharedPosition();
                    offset = Vector4(v.x - me.x, v.y - me.y, v.z - me.z);
                }
                // The first drop of each run falls within half a unit of the target. The others
                // scatter from 0.75 to nearly 16 units away.
                const float R = rainCount % p != 0 ? 0.75f + 15.25f * static_cast<float>(Roll100B053()) / 100.0f
                                                   : 0.125f + 0.375f * static_cast<float>(Roll100B053()) / 100.0f;
                const float a0 = 2.0f * kPiB053 * static_cast<float>(Roll100B053()) / 100.0f;
                // Used when all eight directions are blocked: the drop then falls on the target
                // itself.
                Vector4 point = offset;
                const Vector4 from(me.x, me.y, me.z + 1.0f);
                for (int k = 0; k < 8; ++k) {
                    const float a = a0 + static_cast<float>(k) * 45.0f * kDegB053;
                    const Vector4 cand(offset.x + R * std::cos(a), offset.y + R * std::sin(a), offset.z);
                    // The probe starts 1 unit above the boss, so its length is lowered by 1 to end
                    // exactly at the candidate point.
                    const Vector4 seg(cand.x, cand.y, cand.z - 1.0f);
                    if (!gm || !gm->HitCheck(from, seg, nullptr, nullptr, 3, nullptr)) {
                        point = cand;
                        break;
                    }
                }
                AddAttackAtOffset(2053220, 4, 0x10000, 1.1f, 0, &point);
                if (rainCount == 0) {
                    timers[2] = 20.0f;
                    CGame* game = ArrangeGame();
                    if (game && game->global && game->global->se) game->global->se->PlaySE(379, 100, 0, 0, 0);
                } else {
                    timers[3] = 20.0f;
                }
                ++rainCount;
            }
            // The shaking starts when the 20 set by the first drop have run out. Each later drop
            // renews timers[3], so it goes on for a while after the last one.
            if (timers[2] == 0.0f && timers[3] > 0.0f) QuakeB053(0.2f, 0.05f, 10);
        } else {
            S = 4;
            thinkDelay = airRainWait;
            planState = returnState;
        }
    } else if (S == 100) {
        if (stunTime == 0.0f) {
            SetStunGuard(true);
            planState = returnState;
            SetPart0Guard(part0Guard);
            // Holds back the next rain: state 2 starts one only when this timer is at 0.
            timers[4] = 300.0f;
        }
    }
}

void CMonsB053::UpdateHurtVoice() {
    CGame* game = ArrangeGame();
    // Leaves before lastHp is updated, so damage taken while the flag is set shows up afterwards
    // as one drop.
    if ((game && (game->fieldFlags & 0x1)) || hp < 1.0f) return;
    if (hp < lastHp) {
        const bool swoon = swoonAnime >= 0 && GetAnime(-1) == swoonAnime;
        if (RollChance(swoon ? 15 : 10))
            if (GameMain* gm = ArrangeGameMain()) gm->PlayBattleVoice(this, 719, 720, -1, 100);
    }
    lastHp = hp;
}

// == Camera ==

float CMonsB053::CameraY() {
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    CameraView view;
    if (!leader || !ReadCameraView(view)) return 0.0f;
    const Vector4 l = leader->SharedPosition();
    Vector4 d(l.x - Position().x, l.y - Position().y, 0.0f);
    // Turns the offset from boss to leader into the camera's axes. UpdateCamera and ApplyCamera
    // compare its y with their limits; 0 stands for no leader or no view.
    d.RotateZ(-view.yaw);
    return d.y;
}

void CMonsB053::SetCameraSetup(int32_t id, int32_t side, int32_t kind) {
    // UpdateCamera calls this on each step, so an unchanged choice must not restart the camera's
    // move.
    if (id == cameraSetup && side == cameraSide && kind == cameraKind) return;
    float distance = 14, persp = 38, pitch = 10, h = 1.5f, sp = 1.0f / 40;
    style = 2, limitsOn = 1, clampOn = 0, state = kEntering;
    bool known = true;
    switch (id) {
    case 1:
    case 4:
        if (side == 1) pitch = 14, distance = 18, h = 1.0f;
        if (id == 4 && kind == 1) pitch -= 4, distance += 4, h += 0.5f, sp = 0.05f;
        if (id == 4 && kind == 2) sp = 1.0f / 60;
        break;
    case 2:
        distance = 18, pitch = 6, h = 2.5f, sp = 1.0f / 60;
        if (kind == -1) sp = 1.0f / 7;
        // kind is ten times the flying height, so the view follows the carry upwards. At height 6
        // it is 60, which gives a pitch of 6 - 7.5 = -1.5 degrees and a height of 3.1.
        if (kind >= 1) pitch = 6 - static_cast<float>(kind) * 0.125f, h = 2.5f + static_cast<float>(kind) * 0.01f, sp = 0.1f;
        break;
    case 3: distance = 18, pitch = 6, h = 2.5f, sp = 1.0f / 45; break;
    case 5:
        persp = 32, pitch = 8;
        if (side == 1) pitch = 13, distance = 18, h = 1.0f;
        if (kind == 1) distance += 3, persp = 38, pitch += 12, h += 1.0f, sp = 0.05f;
        break;
    case 6:
        distance = 10, pitch = 10, h = 1.1f, sp = 1.0f / 45;
        if (side == 1) pitch = 14, distance = 13;
        break;
    case 7:
        distance = 14, persp = 34, pitch = 20, h = 0.0f, sp = 1.0f;
        style = 3, clampOn = 1, state = kLeaving, blendFrames = 60;
        break;
    default: known = false; break;
    }
    if (known) {
        goals[kDistance] = distance;
        goals[kPerspective] = persp * kDegB053;
        goals[kPitch] = pitch * kDegB053;
        goals[kHeight] = h;
        goals[kYaw] = 0.0f;
        CBossC_Camera::speed = sp;
    }
    Retarget();
    cameraSetup = id, cameraSide = side, cameraKind = kind;
}

void CMonsB053::UpdateCamera() {
    const int32_t w = layers[0].processValue;
    int32_t id = 1, kind = 0;
    // The order is the priority: defeat comes before the swoon, the swoon before the motions, and
    // these before the planner's states.
    if (hp < 1.0f) {
        id = 7;
    } else if (swoonAnime >= 0 && GetAnime(-1) == swoonAnime) {
        id = 6;
    } else if (Plays(3)) {
        id = 3;
    } else if (Plays(4)) {
        // Goes by tens: UpdateHover's own marks 11 and 21 still count as climb and descent.
        id = 4, kind = w / 10 == 1 ? 1 : w / 10 == 2 ? 2 : 0;
    } else if (planState == 17) {
        id = 2, kind = repeatCount == 3 ? static_cast<int32_t>(CBossC_Flying::height * 10.0f) : repeatCount == 4 ? -1 : 0;
    } else if (planState == 18) {
        id = 5, kind = repeatCount == 3 ? 1 : 0;
    }
    const float y = CameraY();
    int32_t side = cameraSide;
    // The two limits differ on purpose: between -3 and 1 the side stays as it is, so a leader
    // moving around one limit does not make the camera flip back and forth.
    if (side == 1 && y > 1.0f)
        side = 0;
    else if (side == 0 && y < -3.0f)
        side = 1;
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    CameraView view;
    if (leader && ReadCameraView(view)) {
        Vector4 q = leader->SharedPosition();
        // A leader further than 12.5 off counts as standing at 12.5. At y = -20 the point is moved
        // back by 7.5 before the midpoint is taken.
        if (y < -12.5f) {
            Vector4 pull(0.0f, y + 12.5f, 0.0f);
            pull.RotateZ(view.yaw);
            q = Vector4(q.x - pull.x, q.y - pull.y, q.z);
        }
        const Vector4& me = Position();
        Vector4 m((me.x + q.x) * 0.5f, (me.y + q.y) * 0.5f, 0.0f);
        const float floor = leader->SharedGroundZ();  // the leader lands on its own worker
        const SAnimeSet* a = leader->SharedAnimeData();  // set on the leader's worker
        // Normally the leader's floor, so jumps do not rock the view. In a knockdown motion the
        // real height counts, up to 2 above the floor.
        m.z = std::min(a && std::strstr(a->name, "KNOCKDOWN") ? leader->SharedPosition().z : floor, floor + 2.0f);
        const Vector4 l = leader->SharedPosition();
        focus = focusRing.Push(PullWithin(m, l, hp < 1.0f ? 8.0f : 3.0f));
    }
    SetCameraSetup(id, side, kind);
    StepChannels();
}

void CMonsB053::ApplyCamera() {
    const float y = CameraY();
    // Beyond 12.5 the reach grows by 4 for each unit: at y = -15 it is 2.5 * 4 + 12 = 22.
    const float reach = y < -12.5f ? (-12.5f - y) * 4.0f + 12.0f : 12.0f;
    float g;
    if (limitsOn) {
        // Radians: 45 degrees to either side, narrowed to 11.25 when the leader is far off.
        g = y < -12.5f ? 0.19635f : 0.785398f;
    } else {
        g = 0.0f;
        // Limits that are off are run as limits closing to 0. The flag is on just for the Apply
        // call, and the last line clears it again.
        limitsOn = 1;
    }
    yawChannel.speed = CBossC_Camera::speed;
    yawChannel.SetTarget(g);
    yawChannel.Step();
    Apply(this, 1.5f, -yawChannel.current, yawChannel.current, reach, 3.0f);
    if (g == 0.0f) limitsOn = 0;
}
