// The four-legged furnace's plan, feet, lid, chimneys, leaps and camera.
#include "actor/monster/bossb002.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actor/actorgfx.h"
#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {
constexpr float kDegB002 = 0.0174533f;
// The value is compared before any scaling, so it must stay outside every real distance and angle
// in degrees.
constexpr float kKeepB002 = -12345.0f;  // a table cell that keeps the old value

// One camera setup, with angles in degrees. The floats use kKeepB002 to leave a goal alone, while
// the integer fields use -1, because 0 is a real value for them.
struct B002Setup {
    float distance, perspective, height, yaw, pitch, speed;
    int32_t style, state, blendFrames, limitsOn, clampOn;  // -1 keeps
};
// Setup 2's distance and height depend on the phase; setup 8's yaw on the
// bearing (both filled in when written).
constexpr B002Setup kB002Setups[12] = {
    {16, 36, 4, 0, 8, 1.0f / 30, 1, 0, -1, 1, 1},
    {12, 36, 2.25f, 0, 2, 1.0f / 45, 1, 0, -1, 1, 1},
    {16, 36, 4, 0, 6, 1.0f / 15, 1, 0, -1, 1, 1},
    {18, 36, 4, 0, 6, 1.0f / 15, 1, 0, -1, 1, 1},
    {18, 38, 4, 0, 8, 1.0f / 30, 1, 0, -1, 1, 1},
    {18, 36, 4, 0, 4, 1.0f, 2, 0, 30, 1, 0},
    {16, 36, 4, 0, 2, 1.0f, 1, 0, 60, 1, 1},
    {16, 36, 6.5f, 0, 0, 1.0f, 2, 0, 0, 0, 0},
    {kKeepB002, 31, 6, kKeepB002, kKeepB002, 1.0f / 90, -1, -1, 0, -1, -1},
    {22, 36, 6, 0, 8, 1.0f, 1, 0, 56, 1, 0},
    {12, 36, 2.5f, 0, 10, 1.0f / 45, 1, 0, -1, 1, 1},
    {16, 28, 3, 0, 4, 1.0f, 1, 2, 20, 1, 0},
};

int32_t Roll100B002() { return static_cast<int32_t>(plat::Rand() % 100); }

// A null animation set gives false. Only the prefix is compared, so a longer name that begins with
// it also matches.
bool NameStartsB002(const SAnimeSet* a, const char* prefix) {
    return a && std::strncmp(a->name, prefix, std::strlen(prefix)) == 0;
}
}  // namespace

// Upper limit for a leap's push. Multiplying the level by its own absolute value keeps the sign:
// level 0 gives 5.5, 1 gives 10, 2 gives 23.5, -1 gives 1, and -2 would give -12.5 but is held at
// 0.
float CMonsB002::LeapCap(int32_t level) {
    return std::max(4.5f * static_cast<float>(level) * static_cast<float>(std::abs(level)) + 5.5f, 0.0f);
}

// The sign test keeps an entry whose animation was not found (-1) from matching a current
// animation of -1.
bool CMonsB002::Plays(int32_t entry) {
    const int32_t a = attackTable[entry].anime;
    return a >= 0 && GetAnime(-1) == a;
}

// Takes an index into attackTable, not an action number. The two differ: entry 4 carries action 14
// and entry 9 carries action 4. The action has to fit in an int8_t.
void CMonsB002::Queue(int32_t entry) { PushCombo(static_cast<int8_t>(attackTable[entry].action), 0, 0, 0, 0, 0, 0, 0); }

// Tells whether the model has the lid part and prints the warning only once per boss, since
// UpdateLid asks on each Act.
bool CMonsB002::HasLidPart() {
    if (GetPart(kLidPart)) return true;
    if (!lidMissingSaid) {
        lidMissingSaid = 1;
        std::fprintf(stderr, "boss %s: no sub-hit part %d, the lid does nothing\n", placeName, kLidPart);
    }
    return false;
}

void CMonsB002::OnInit() {
    CBossSAI_C::OnInit();
    SetDefaults();
    if (CGame* game = ArrangeGame()) game->bossGaugeLayers = 1;
    waitTurnSpeed = 1.0f;
    // Zero matches no setup, so the SetCameraSetup(1) further down is not skipped as already
    // active.
    cameraSetup = 0;
    planState = 1;
    phaseWord = 0;
    // PlanCombo lets the low-HP finisher through only while this is 0, so it is used once per
    // initialisation.
    finisherUsed = 0;
    pendingWait = 0;
    waitDeadline = 0;
    nextState = 2;
    leapVec = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    SetIntVar(-1, 0);
    SetStunGuard(true);
    // The order here fixes the entry numbers used throughout: name i lands in attackTable[i + 1],
    // behind the wait animation at 0. ANI_MODECHANGE is therefore entry 15 and ANI_SWOON_S entry
    // 16. kActions must stay in the same order.
    static const char* const kNames[16] = {"ANI_ATK1",  "ANI_ATK2",  "ANI_ATK3", "ANI_ATK14", "ANI_ATK11", "ANI_ATK13",
                                           "ANI_ATK10", "ANI_ATK12", "ANI_ATK4", "ANI_ATK5",  "ANI_ATK6",  "ANI_ATK7",
                                           "ANI_ATK8",  "ANI_ATK9",  "ANI_MODECHANGE", "ANI_SWOON_S"};
    static const int32_t kActions[16] = {1, 2, 3, 14, 11, 13, 10, 12, 4, 5, 6, 7, 8, 9, 44, 44};
    attackTable[0] = waitAnime;
    for (int i = 0; i < 16; ++i) attackTable[i + 1].Set(this, kNames[i], kActions[i]);
    swoonContinueAnime = ObjSets() ? ObjSets()->FindAnime(objSetId, "ANI_SWOON_CONTINUE") : -1;
    upperBody.Bind(this, "Bone_upperbody01");
    static const char* const kChimneys[6] = {"Null_tg_LFchim", "Null_tg_LBchim", "Null_tg_RFchim",
                                             "Null_tg_RBchim", "Null_tg_LTchim", "Null_tg_RTchim"};
    static const char* const kFootsp[4] = {"LF_footsp:", "LB_footsp:", "RF_footsp:", "RB_footsp:"};
    // Start values 20/6 apart spread the six puffs evenly over the interval of 20 in
    // UpdateChimneys. This runs before the feet are set up, because each foot borrows one of the
    // first four chimney nodes.
    for (int i = 0; i < 6; ++i)
        chimneys[i] = {modelRoot ? modelRoot->FindNode(kChimneys[i]) : nullptr, 0.0f, static_cast<float>(i) * 20.0f / 6.0f};
    for (int i = 0; i < 4; ++i) {
        Foot& f = feet[i];
        f = Foot{};
        f.footsp = modelRoot ? modelRoot->FindNode(kFootsp[i]) : nullptr;
        // Feet 0 to 3 are sub-hit parts 5 to 8.
        f.partIndex = 5 + i;
        f.chimney = chimneys[i].node;
        f.phaseOffset = static_cast<float>(i) * 10.0f / 4.0f;
    }
    for (int n : {5, 6, 7, 8, 4}) SetPartNoRecoil(n, 1);
    lidOpen = 0;
    lidNode = modelRoot ? modelRoot->FindNode("L_lid:") : nullptr;
    // Forced, so the part's guard is written to match the clip even though lidOpen already says
    // closed. The lid node must have been looked up first.
    UpdateLid(1);
    if (cameraSetup != 1) SetCameraSetup(1);
    SnapChannels();
    // Set after SetCameraSetup(1), whose table row writes state 0. Done earlier, the entering
    // state would be lost.
    state = kEntering;
    blendFrames = 60;
}

int CMonsB002::Update(int argument, int phase, int fieldObject) {
    if (initDone) {
        ArrangePassLock lock(*this);
        UpdateCamera();
        Apply(this, 1.5f, 0.0f, 2.0f * kPi, 20.0f, 3.0f);
        // While entry 10 plays in state 11, Act aims the upper body. At other times it is eased
        // back to straight ahead, which also undoes the last aim once Act returns the plan to
        // state 2.
        if (!(planState == 11 && Plays(10))) {
            upperBody.y.speed = 0.05f;
            BoneTurner::SetTarget(upperBody.y, 0.0f);
        }
        upperBody.Update();
    }
    return CBossSAI_C::Update(argument, phase, fieldObject);
}

int CMonsB002::Draw(void* renderer, void* device, int pass) {
    if (initDone && animState != 0 && !(condFlags & 0x4))
        for (Foot& f : feet)
            if (f.rapid && f.footsp) f.footsp->m_coladd.x = std::max(f.footsp->m_coladd.x, 0.6f);
    return CCharMgr::Draw(renderer, device, pass);
}

int CMonsB002::OnDefeat(int argument) {
    if (defeatTimer == 0.0f && cameraSetup != 12) SetCameraSetup(12);
    return CBossSAI::OnDefeat(argument);
}

void CMonsB002::OnAnimeChanged(int32_t newAnime, int32_t oldAnime) {
    const int32_t change = attackTable[15].anime;
    CGame* game = ArrangeGame();
    // Without the sign test, a missing mode-change animation (-1) would match an animation index
    // of -1 and toggle the field flag.
    if (change < 0 || !game) return;
    if (newAnime == change) {
        // The flag is held for as long as the mode-change animation is current. It is cleared in
        // the other branch, when that animation is the one being replaced.
        game->fieldFlags |= 0x400;
        GameMain* gm = ArrangeGameMain();
        if (!gm) return;
        for (int32_t member : gm->activeSlots) {
            if (!IsPartyMemberPresent(member) || member >= static_cast<int32_t>(std::size(game->tables.party))) continue;
            CCharMgr* c = game->tables.party[member].actor;
            if (!c) continue;
            // The members step on other workers.
            ChangeCharacter(*c, [c] {
                // Only members who run or walk are put into the wait animation; other animations
                // are left to play on.
                const SAnimeSet* a = c->GetAnimeData(-1);
                if (NameStartsB002(a, "ANI_RUN") || NameStartsB002(a, "ANI_WALK")) c->SetAnimeByName("ANI_WAIT", -1, 1);
            });
        }
    } else if (oldAnime == change) {
        game->fieldFlags &= ~0x400u;
    }
}

// == Feet, lid and chimneys ==

void CMonsB002::Guard(CSubAtari* part, bool exposed, int32_t defensePercent) {
    // Switches a part between open to damage and shut. Both states set the same three things: flag
    // 0x2000, the defence and flag 0x1000 on its hit entries. When exposed, the part takes the
    // boss's defence scaled by the percentage, so 50 halves it, and 0 means unscaled.
    if (!part) return;
    HitListReadGuard lock;
    if (exposed) {
        part->stateFlags &= ~0x2000u;
        part->defense = defense * (defensePercent != 0 ? static_cast<float>(defensePercent) / 100.0f : 1.0f);
        ClearHitEntryFlags(part, 0x1000);
    } else {
        part->stateFlags |= 0x2000u;
        part->defense = 9999.0f;
        SetHitEntryFlags(part, 0x1000);
    }
}

// Restores one foot, or all four when foot is 4, from the object set's entry. HP is refilled and
// the guard comes last, so it has the final word on flags and defence. Foot::broken is left alone;
// UpdateFeet decides that.
void CMonsB002::ResetFeet(int32_t foot, bool exposed) {
    const ObjSetLibrary* lib = ObjSets();
    for (int i = 0; i < 4; ++i) {
        if (foot != 4 && foot != i) continue;
        CSubAtari* part = GetPart(feet[i].partIndex);
        const SSubAtariSet* entry = nullptr;
        if (!part || !lib || !lib->GetSubAtari(objSetId, feet[i].partIndex, &entry) || !entry) continue;
        ResetSubAtari(part, entry);
        part->hp = part->maxHp;
        Guard(part, exposed, entry->paramA[1]);
    }
}

void CMonsB002::UpdateLid(int32_t force) {
    if (!HasLidPart()) return;
    const char* clip = "close";
    if (lidNode) GetNodeClip(lidNode, &clip);
    // The lid follows the node's current clip, so the animation drives when the part can be hurt.
    // Without a lid node the clip stays at "close".
    if (clip && std::strncmp(clip, "open", 4) == 0) {
        // Already open and not forced, so the guard is not rewritten and the opening is not
        // counted twice.
        if (force == 0 && lidOpen == 1) return;
        SetPartNoRecoil(kLidPart, 1);
        Guard(GetPart(kLidPart), true, 0);
        lidOpen = 1;
        TraceBoss("lid %d", ++lidOpenings);
    } else if (force != 0 || lidOpen == 1) {
        SetPartNoRecoil(kLidPart, 0);
        Guard(GetPart(kLidPart), false, 0);
        lidOpen = 0;
    }
}

void CMonsB002::UpdateChimneys() {
    GameMain* gm = ArrangeGameMain();
    const bool smoke = GetIntVar(0) != 0;
    for (Chimney& c : chimneys) {
        const float t = c.phaseOffset + globalTimer;
        if (t - c.lastEmit < 20.0f) continue;
        // The time moves on even when no smoke is spawned, so the chimneys keep their stagger when
        // smoke is switched on again.
        c.lastEmit = t;
        if (smoke && hp >= 1.0f && c.node && gm)
            gm->SpawnEffect(2002015, c.node->m_world.CopyTranslation(), Vector4(), nullptr, this, nullptr, 0);
    }
}

// Tracks broken feet and runs the swoon through int var 1: 0 is none, 1 is swooning on timers[0],
// 2 is set here when that time is up, and 3 is handled here by restoring the feet and going back
// to 0.
void CMonsB002::UpdateFeet() {
    const int32_t h = GetHPPercent();
    const int32_t L = difficultyLevel;
    GameMain* gm = ArrangeGameMain();
    int counted = 0;
    for (int i = 0; i < 4; ++i) {
        Foot& f = feet[i];
        CSubAtari* part = GetPart(f.partIndex);
        // A foot that breaks is refilled but guarded at once. The refilled HP does not count as
        // repaired, because the test below also wants flag 0x2000 clear, so the foot stays broken
        // until the swoon is over.
        if (part && part->hp < 1.0f && !f.broken) {
            f.broken = 1;
            ResetFeet(i, false);
            if (!f.rapid) {
                f.rapid = 1;
                if (f.footsp) QueueNodeClip(f.footsp, "rapid", 0);
            }
        }
        if (f.rapid && GetIntVar(1) != 0) f.rapid = 0;
        if (part && part->hp >= 1.0f && !(part->stateFlags & 0x2000u) && f.broken) f.broken = 0, f.rapid = 0;
        if (f.broken) ++counted;
        const float t = f.phaseOffset + globalTimer;
        if (t - f.lastEmit >= 10.0f) {
            f.lastEmit = t;
            if (hp >= 1.0f && f.chimney && f.rapid && gm)
                gm->SpawnEffect(2002205, f.chimney->m_world.CopyTranslation(), Vector4(), nullptr, this, nullptr, 0);
        }
    }
    const int32_t swoon = GetIntVar(1);
    // All four feet must be broken at the same time. The swoon lasts 30 * (20 - L), so 600 at
    // level 0 and 510 at level 3. The return leaves the new swoon to the next pass.
    if (counted == 4 && swoon == 0) {
        timers[0] = 30.0f * static_cast<float>(20 - L);
        SetIntVar(1, 1);
        SetAnime(attackTable[16].anime, -1, 1);
        thinkDelay = static_cast<int16_t>((plat::Rand() & 31) - 16 * L + 40);
        planState = 2;
        return;
    }
    // HP at or below 5 * L + 35 percent, such as 45 at level 2, cuts the swoon short: the timer is
    // zeroed in one pass, and the next pass ends the swoon and moves phaseWord from 0 to 1.
    if (swoon == 1) {
        if (timers[0] == 0.0f) {
            SetIntVar(1, 2);
            if (h <= 5 * L + 35 && phaseWord == 0) phaseWord = 1;
        } else if (h <= 5 * L + 35) {
            timers[0] = 0.0f;
        }
    } else if (swoon == 3) {
        SetIntVar(1, 0);
        // In phase 0 the feet come back exposed, and the next pass clears their broken marks. In
        // later phases they come back guarded.
        ResetFeet(4, phaseWord == 0);
        thinkDelay = 60;
        if (phaseWord == 1) {
            SetAnime(attackTable[15].anime, -1, 1);
            phaseWord = 2;
            // Guarded feet fail the repair test above, so their marks are cleared by hand here.
            // Otherwise four broken feet would start another swoon straight away.
            for (Foot& f : feet) f.broken = f.rapid = 0;
        }
    }
}

// == Attacks ==

int CMonsB002::StartSwoonAttack() {
    const int32_t L = difficultyLevel;
    // Entry 14 is rolled first with 5 * L + 10, which is 20 at level 2. What remains is split
    // evenly between entries 13 and 12.
    int32_t entry = 12;
    if (RollChance(5 * L + 10))
        entry = 14;
    else if (Roll100B002() < 50)
        entry = 13;
    SetAnime(attackTable[entry].anime, -1, 1);
    ++attackCount;
    thinkDelay = static_cast<int16_t>((plat::Rand() & 15) - 12 * L + 30);
    return 1;
}

int CMonsB002::QueueComboAttack(int32_t mode, int32_t wait) {
    const int32_t L = difficultyLevel;
    // A negative wait asks for a random one that shrinks with the level: 16 to 31 at level 1, and
    // half as much again in mode 3. Zero or more is used as given.
    if (wait < 0) {
        wait = static_cast<int32_t>(plat::Rand() & 15) + (3 - L) * 8;
        if (mode == 3) wait += wait >> 1;
    }
    const float d = leaderDistSq2, b = std::fabs(leaderBearing);
    switch (mode) {
    case 0: {
        int32_t entry;
        // The first two rolls pick an entry regardless of position: 10 percent entry 2, then 9
        // percent entry 1. The remaining 81 percent go by squared distance (35 to 200 is about 5.9
        // to 14.1 units) and, after phase 0, by bearing.
        if (Roll100B002() < 10)
            entry = 2;
        else if (Roll100B002() < 10)
            entry = 1;
        else if (d > 35.0f && d < 200.0f)
            entry = 2;
        else if (phaseWord != 0 && b >= 0.125f * kPi)
            entry = 2;
        else
            entry = 1;
        Queue(entry);
        if (phaseWord == 2 && entry == 2 && Roll100B002() < 33) Queue((plat::Rand() & 1) ? 1 : 2);
        break;
    }
    case 1: Queue(1); break;
    case 2: Queue(2); break;
    case 3: Queue(2), Queue(2); break;
    default: break;
    }
    thinkDelayReload = wait;
    return 1;
}

int CMonsB002::QueueQuadrantAttack(int32_t index, int32_t wait) {
    if (wait < 0) wait = static_cast<int32_t>(plat::Rand() & 7) + (4 - difficultyLevel) * 4;
    if (index != 0) {
        Queue(index);
    } else if (phaseWord != 0 && leaderDistSq2 < 40.0f && Roll100B002() < 35) {
        Queue(9);
    } else {
        // Index 0 picks the attack by the quarter the leader stands in. A bearing of 2.0 is past a
        // quarter turn on the positive side and queues entry 8; -2.0 queues entry 6.
        const float x = WrapAnglePi(leaderBearing);
        if (x >= 0.0f && x <= 0.5f * kPi)
            Queue(7);
        else if (x > 0.5f * kPi)
            Queue(8);
        else if (x >= -0.5f * kPi)
            Queue(5);
        else
            Queue(6);
    }
    thinkDelayReload = wait;
    return 1;
}

int CMonsB002::QueueLeap(int32_t type, int32_t wait) {
    if (wait < 0) wait = static_cast<int32_t>(plat::Rand() & 15) + (5 - difficultyLevel) * 8;
    // Type 0 aims at the leader, type 1 hops backwards, and type 2 aims ten units past the leader.
    // The push grows with the square of the distance: 20 units need 40 * (20/40)^2 = 10. The
    // result only waits in leapVec until Act applies it at take-off.
    const float cap = LeapCap(difficultyLevel);
    const Vector4 dir(std::sin(facing + kPi), std::cos(facing + kPi), 0.0f);
    const float root = std::sqrt(leaderDistSq2);
    float s;
    switch (type) {
    case 0: s = 40.0f * (root / 40.0f) * (root / 40.0f); break;
    case 1: s = -3.5f; break;
    case 2: s = 40.0f * ((root + 10.0f) / 40.0f) * ((root + 10.0f) / 40.0f); break;
    default: s = 1.0f; break;
    }
    // Only the upper end is limited, so the -3.5 of the backward hop passes through. At level 0
    // the cap of 5.5 limits a leap along one axis to about 14.8 units.
    s = std::min(s, cap);
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    leapVec = len > 0.0f ? Vector4(dir.x / len * s, dir.y / len * s, 0.0f, 0.0f) : Vector4();
    // Inverse of the push formula, per axis and keeping the sign: a push of 10 reaches 20 units.
    auto reach = [](float v) { return std::copysign(40.0f * std::sqrt(std::fabs(v) / 40.0f), v); };
    const Vector4& me = Position();
    const Vector4 landing(me.x + reach(leapVec.x), me.y + reach(leapVec.y), me.z + leapVec.z);
    const float restX = me.x + leaderOffset.x - landing.x, restY = me.y + leaderOffset.y - landing.y;
    // Dot product of the way to the leader now and the way left after landing. Landing short gives
    // a positive value and entry 3. With the leader 20 units ahead and a landing at 30, it is 20 *
    // -10 = -200, so entry 4.
    const float k = leaderOffset.x * restX + leaderOffset.y * restY;
    Queue(k > 0.0f ? 3 : 4);
    thinkDelayReload = wait;
    return 1;
}

// State 4 makes the next turn of the PlanCombo loop return with state 2, so a fresh decision is
// made on the following call. The range is a squared distance.
int CMonsB002::StartApproach(int32_t frames, float rangeSq) {
    planState = 4;
    ApproachOrTurn(frames, rangeSq);
    return 1;
}

// == Planner ==

void CMonsB002::PlanCombo() {
    const int32_t L = difficultyLevel;
    // Each state either returns or, in state 2, decides and loops so that the chosen state's
    // attack is queued within the same call.
    for (;;) {
        switch (planState) {
        case 0:
        case 4: planState = 2; return;
        case 1: pendingWait = 90, nextState = 2, waitTurnSpeed = 1.0f, planState = 3; return;
        case 3:
            // The wait is turned into a deadline once and then zeroed, so later calls in this
            // state do not push the deadline back. Until then the boss keeps turning to its
            // target.
            if (pendingWait > 0) {
                waitDeadline = static_cast<uint32_t>(aiTick) + static_cast<uint32_t>(pendingWait);
                pendingWait = 0;
            }
            rSpdScale = waitTurnSpeed;
            TurnToTarget(-180.0f, 180.0f, (plat::Rand() & 7) + 10);
            if (static_cast<uint32_t>(aiTick) >= waitDeadline) planState = nextState;
            return;
        case 5: QueueComboAttack(0, -1), planState = 2, ++attackCount; return;
        case 6: QueueQuadrantAttack(0, -1), planState = 2, ++attackCount; return;
        case 7:
            Queue(11);
            thinkDelayReload = static_cast<int32_t>(plat::Rand() & 15) + (5 - L) * 8;
            planState = 2;
            ++attackCount;
            return;
        case 8:
        case 9:
        // States 8, 9 and 10 map to leap types 0, 1 and 2. The state is kept on purpose: Act needs
        // it to recognise the take-off and then returns the plan to state 2.
        case 10: QueueLeap(planState - 8, -1), ++subStep; return;
        case 11:
            Queue(10);
            ++subStep;
            thinkDelayReload = static_cast<int32_t>(plat::Rand() & 15) - 8 * L + 30;
            return;
        case 2: break;
        default: pendingWait = 0, nextState = 2, waitTurnSpeed = 1.0f, planState = 3; return;
        }
        // Decide.
        ClearCombo();
        planState = 0, repeatCount = 0, subStep = 0, nextState = 2;
        SetIntVar(2, 0);
        SetIntVar(3, 0);
        const int32_t h = GetHPPercent();
        const int32_t swoon = GetIntVar(1);
        const float d = leaderDistSq2, b = std::fabs(leaderBearing);
        int32_t next = 0;
        // A swoon attack is started only with more than 5 left on the timer.
        if (swoon == 1 && timers[0] > 5.0f) {
            StartSwoonAttack();
        } else if (swoon > 1) {
            thinkDelay = 10;
        } else if (b >= 0.5f * kPi) {
            // The leader is behind. Beyond about 6.7 units, the backward hop of state 9 leads
            // towards the leader, and its roll rises as HP falls: 60 at 70 percent HP, 100 at
            // half.
            if (d > 45.0f) {
                if (RollChance(2 * (100 - h)))
                    next = 9;
                else
                    StartApproach(30, 384.0f);
            } else if (phaseWord != 0) {
                next = Roll100B002() < 50 ? 6 : Roll100B002() < 50 ? 11 : 8;
            } else {
                next = Roll100B002() < 70 ? 6 : 8;
            }
        } else if (finisherUsed == 0 && h <= 5 * L + 25 && d < 384.0f) {
            // Reached only with the leader in front, within about 19.6 units, and HP at or below 5
            // * L + 25 percent, such as 30 at level 1.
            finisherUsed = 1;
            next = 7;
        } else if (d < 20.0f && phaseWord != 0) {
            // Each roll happens only if the ones before failed, so reordering them changes the
            // odds. With the leader straight ahead: state 6 40 percent, 11 24, 8 about 12, 7 about
            // 10, and 10 the remaining 14.
            if (Roll100B002() < 40)
                next = 6;
            else if (Roll100B002() < 40 && b < 0.333f * kPi)
                next = 11;
            else if (Roll100B002() < 33)
                next = 8;
            else if (Roll100B002() < 40 && b < 0.25f * kPi)
                next = 7;
            else
                next = 10;
        } else if (d < 20.0f) {
            if (Roll100B002() < 50)
                next = 6;
            else if (Roll100B002() < 50 && b < 0.333f * kPi)
                next = 7;
            else if (Roll100B002() < 25)
                next = 8;
            else
                next = Roll100B002() < 25 ? 10 : 9;
        } else if (d < 45.0f) {
            if (Roll100B002() < 40)
                next = 11;
            else if (Roll100B002() < 40 && b < 0.333f * kPi)
                next = 7;
            else if (Roll100B002() < 40)
                next = 5;
            else if (Roll100B002() < 33)
                next = 6;
            else
                next = Roll100B002() < 25 ? 8 : 10;
        } else if (d < 384.0f) {
            if (Roll100B002() < 60)
                next = 5;
            else if (Roll100B002() < 50)
                next = 11;
            else if (Roll100B002() < 40)
                next = 7;
            else
                next = Roll100B002() < 25 ? 8 : 10;
        } else {
            // Beyond about 19.6 units: 20 percent leap at the leader, 16 percent leap past, and 64
            // percent walk in. StartApproach leaves state 4 behind, so the fallback below does not
            // replace its orders.
            if (Roll100B002() < 20)
                next = 8;
            else if (Roll100B002() < 20)
                next = 10;
            else
                StartApproach(60, 70.0f);
        }
        if (next != 0) planState = next;
        if (planState == 0) {
            // Nothing chosen: close in or face the target, then decide again.
            planState = 4;
            if (d > 70.0f) {
                moveOrder = 1, aiTimer = 60, aimMode = 0, aimTimer = 60;
            } else {
                TurnToTarget(-180.0f, 180.0f, 60);
            }
        }
        lastHPPercent = h;
    }
}

int CMonsB002::Act() {
    const int32_t s33 = GetIntVar(0);
    for (Foot& f : feet)
        if (CSubAtari* part = GetPart(f.partIndex))
            part->countdownWord = (s33 == 0 && part->hp >= 1.0f && !f.broken) ? 300 : 0;
    // The three updates come before the attack checks because UpdateFeet can start a swoon, which
    // must keep a pending leap or aim from being handled in the same pass.
    UpdateChimneys();
    UpdateFeet();
    UpdateLid(0);
    if (GetIntVar(1) == 0) {
        // The animation signals take-off through processValue 1. It is reset so the push is given
        // once, and state 2 frees the planner.
        if (planState >= 8 && planState <= 10 && layers[0].processValue == 1) {
            SetForceVec(leapVec.x, leapVec.y, leapVec.z);
            layers[0].processValue = 0;
            ++attackCount;
            ++leaps;
            TraceBoss("leap %d from state %d", leaps, planState);
            planState = 2;
        } else if (planState == 11) {
            if (layers[0].processValue == 1) {
                // While the value is 1, the target is set again on each pass, so the upper body
                // follows the leader up to a quarter turn either way, at 3 degrees per step at
                // level 1. Value 2 ends the aiming.
                BoneTurner::SetLimits(upperBody.y, -0.5f * kPi, 0.5f * kPi);
                upperBody.y.speed = std::fabs(static_cast<float>(difficultyLevel + 2) * kDegB002);
                BoneTurner::SetTarget(upperBody.y, leaderBearing);
            } else if (layers[0].processValue == 2) {
                ++attackCount;
                planState = 2;
            }
        }
    }
    return 1;
}

// == Camera ==

void CMonsB002::SetCameraSetup(int32_t id) {
    // An unchanged id returns early, so values worked out on entry, such as setup 8's yaw, stay
    // fixed while the setup lasts.
    if (id == cameraSetup) return;
    if (id >= 1 && id <= 12) {
        B002Setup s = kB002Setups[id - 1];
        if (id == 2 && phaseWord != 0) s.distance = 14.0f, s.height = 3.0f;
        // Worked out in degrees because put converts back. The bearing counts for at most 22.5
        // degrees: facing 0 and a bearing of 0.2 give a yaw of about -11.5.
        if (id == 8) s.yaw = (-facing - std::clamp(leaderBearing, -22.5f * kDegB002, 22.5f * kDegB002)) / kDegB002;
        auto put = [](float& to, float v, float scale) {
            if (v != kKeepB002) to = v * scale;
        };
        put(goals[kDistance], s.distance, 1.0f);
        put(goals[kPerspective], s.perspective, kDegB002);
        put(goals[kHeight], s.height, 1.0f);
        put(goals[kYaw], s.yaw, kDegB002);
        put(goals[kPitch], s.pitch, kDegB002);
        CBossC_Camera::speed = s.speed;
        if (s.style >= 0) style = s.style;
        if (s.state >= 0) state = s.state;
        if (s.blendFrames >= 0) blendFrames = s.blendFrames;
        if (s.limitsOn >= 0) limitsOn = static_cast<uint8_t>(s.limitsOn);
        if (s.clampOn >= 0) clampOn = static_cast<uint8_t>(s.clampOn);
        if (id == 8) CurrentActorGraphics().FreezeScreen(20);
    }
    Retarget();
    cameraSetup = id;
}

void CMonsB002::UpdateCamera() {
    const int32_t a = GetAnime(-1), w = layers[0].processValue;
    const float q = DistSqToLeader();
    auto is = [&](int32_t entry) { return attackTable[entry].anime >= 0 && a == attackTable[entry].anime; };
    int32_t id;
    // The first match wins, so the order is the priority: defeat, swoon attacks, swoon, mode
    // change, rising leap, attacks, and last the plain distance choice.
    if (hp < 1.0f) {
        id = 12;
    } else if ((swoonContinueAnime >= 0 && a == swoonContinueAnime) || is(12) || is(13) || is(14)) {
        id = 11;
    } else if (GetIntVar(1) == 1) {
        id = 5;
    } else if (is(15) && w >= 1) {
        id = w == 1 ? 8 : w == 2 ? 9 : 10;
    } else if ((is(3) || is(4)) && !onGround && vertSpeed >= 0.0f) {
        id = q < 55.0f ? 4 : 3;
    } else if (is(10)) {
        id = 5;
    } else if (is(11) && w >= 1) {
        id = (w == 1 && phaseWord != 0) ? 6 : (w == 2 && phaseWord != 0) ? 7 : 5;
    } else if (cameraSetup != 2 && q < 55.0f) {
        id = 2;
    } else if (cameraSetup != 1 && q > 70.0f) {
        id = 1;
    } else {
        id = (cameraSetup == 1 || cameraSetup == 2) ? cameraSetup : 1;
    }
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    const Vector4& me = Position();
    // The height comes from the leader, so the boss's own leaps do not lift the view. Without a
    // leader, the boss's height is used.
    focus = Vector4(me.x, me.y, leader ? leader->SharedPosition().z : me.z);
    // The setup is chosen before the channels step, so new goals already count in this pass.
    SetCameraSetup(id);
    StepChannels();
}
