// The swallowing boss: its plan states, the swallow, hold and spit, the
// minion eating and respawns, and its camera director.
#include "actor/monster/bossb052.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {

constexpr float kPiB52 = 3.14159274f;
constexpr float kDegB52 = 0.0174533f;
constexpr float kNoMinion = 3.4028235e38f;

bool AnimeNameIsB52(CCharMgr* c, const char* text) {
    const SAnimeSet* a = c ? c->GetAnimeData(-1) : nullptr;
    return a && std::strcmp(a->name, text) == 0;
}

// Does nothing for anyone but a CPlayer. The carrier is cleared together with the state, so a free
// member never keeps one.
void SetHeld(CCharMgr* c, float value, CCharMgr* by) {
    if (auto* p = dynamic_cast<CPlayer*>(c)) {
        p->carriedState = value;
        p->carrier = value != 0.0f ? by : nullptr;
    }
}

// Zero means free; characters that are not a CPlayer read as free too.
float HeldOf(CCharMgr* c) {
    auto* p = dynamic_cast<CPlayer*>(c);
    return p ? p->carriedState : 0.0f;
}

// Squared, so limits are squared as well: 100 stands for 10 units.
float Dist3Sq(const Vector4& a, const Vector4& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

// Points into the live node, so later reads follow the animation; it is good only while the model
// exists. Null when the model or node is missing.
const Matrix4* NodeMatrix(CCharMgr* c, const char* name) {
    CObj* n = c->modelRoot ? c->modelRoot->FindNode(name) : nullptr;
    return n ? &n->m_world : nullptr;
}

// Shared by all bosses of this class: exchange lets only the first caller print.
std::atomic<bool> g_noJawWarned{false}, g_noFootWarned{false};

}  // namespace

// == Set-up ==

void CMonsB052::OnInit() {
    isMain = typeCode == kMainType ? 1 : 0;
    // Kept across the base set-up, which may change them; a boss that is not the main one gets its
    // own values back.
    const uint32_t immune = ailmentImmune;
    const float sxy = scaleXY, sz = scaleZ;
    CBossSAI_C::OnInit();
    if (!isMain) {
        ailmentImmune = immune;
        scaleXY = sxy, scaleZ = sz;
    } else {
        camera.SetDefaults();
        if (CGame* game = ArrangeGame()) game->bossGaugeLayers = 0;
    }
    turnRSpd = 1.0f;
    // Preset 0 is never asked for, so the SetCameraPreset call below cannot take its early return.
    cameraPreset = 0;
    planState = 1;
    nextState = 2;
    seqMoves[0] = seqMoves[1] = 0;
    moveWait = -1;
    turnPending = 0;
    turnEnd = 0;
    turnReturn = 2;
    SetIntVar(-1, 0);
    SetFloatVar(-1, 0.0f);
    waitAnim = waitAnime;
    // The order is fixed: the code picks these by number, 0 the swallow, 1 the hold, 2 the spit, 3
    // to 5 the queued attacks and 6 the minion eating.
    const char* names[7] = {"ANI_ATK1", "ANI_ATK1B", "ANI_UNI1", "ANI_ATK2", "ANI_ATK3", "ANI_ATK4", "ANI_ATK5"};
    const int32_t actions[7] = {1, 1, 25, 2, 3, 4, 5};
    for (int i = 0; i < 7; ++i) moveAnims[i].Set(this, names[i], actions[i]);
    swoonAnim = ObjSets() ? ObjSets()->FindAnime(objSetId, "ANI_SWOON") : -1;
    hitCallback = &CMonsB052::OnAttackHit;
    swallowState = swallowWait = 0;
    biteKind = 2;
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    if (isMain) {
        lookCount = lookIndex = 0;
        camera.limitMode = 1;
        yawLimit = CameraChannel{};
        yawLimit.speed = 0.0f;
        SetCameraPreset(1, 0, 1);
        // Puts the channels straight on the goals just set, so this call must follow
        // SetCameraPreset.
        camera.SnapChannels();
        camera.state = CBossC_Camera::kEntering;
        camera.blendFrames = 60;
        groundPoint = leader ? leader->groundPoint : Position();
        summons.Setup(this, kMinionType, kSlots, -1, -1, 0.0f);
        for (int i = 0; i < kSlots; ++i) minionAnims[i] = MinionAnimSet{};
        for (int i = 0; i < summons.count && i < kSlots; ++i)
            if (CCharMgr* m = summons.GetActor(i)) {
                const ObjSetLibrary* lib = m->ObjSets();
                minionAnims[i] = {m, lib ? lib->FindAnime(m->objSetId, "ANI_UNI3") : -1,
                                  lib ? lib->FindAnime(m->objSetId, "ANI_UNI3_2") : -1,
                                  lib ? lib->FindAnime(m->objSetId, "ANI_UNI3_3") : -1};
            }
    }
    std::fill(std::begin(swallowed), std::end(swallowed), nullptr);
    swallowCount = 0;
    // The party as last seen; Hold compares against it to tell who has newly joined.
    CollectPartyActors(partyActors);
    jawMatrix = NodeMatrix(this, "Bone_ago");
    jawNode = modelRoot ? modelRoot->FindNode("Bone_agofukuro") : nullptr;
    footMatrix = isMain ? NodeMatrix(this, "Bone_Rfoot2") : nullptr;
    // Without the nodes the hold and the minion pull have no point: skipped.
    if (!jawMatrix && !g_noJawWarned.exchange(true))
        std::fprintf(stderr, "b052: no node Bone_ago; swallowed members are not carried\n");
    if (isMain && !footMatrix && !g_noFootWarned.exchange(true))
        std::fprintf(stderr, "b052: no node Bone_Rfoot2; no minion is eaten\n");
}

// Gives 20 to 27 at level 1 and 0 to 7 at level 3.
int32_t CMonsB052::DefaultWait() { return (plat::Rand() & 7) + 10 * (3 - difficultyLevel); }

// == Moves ==

void CMonsB052::QueueMove(const BossAnimRef& a, int32_t wait) {
    PushCombo(static_cast<int8_t>(a.action), 0, 0, 0, 0, 0, 0, 0);
    thinkDelayReload = wait;
}

// Starts the animation directly instead of queueing a command, and does nothing while a swallow is
// under way. The wait is stored because UpdateSwallow sets it again when the hold begins.
void CMonsB052::StartSwallow(int32_t wait) {
    if (swallowState != 0) return;
    if (wait < 0) wait = (plat::Rand() & 7) - 10 * difficultyLevel + 30;
    swallowWait = wait;
    SetAnime(moveAnims[0].anime, -1, 1);
    thinkDelay = static_cast<int16_t>(swallowWait);
    swallowState = 1;
    TraceBoss("swallow %d", ++swallows);
}

// Kind 0 takes ANI_ATK2 and kind 1 ANI_ATK3; kind 2 chooses by distance, ANI_ATK2 beyond 17
// squared, about 4.1 units, and ANI_ATK3 within.
void CMonsB052::QueueBite(int32_t kind, int32_t wait) {
    const BossAnimRef& atk2 = moveAnims[3];
    const BossAnimRef& atk3 = moveAnims[4];
    const BossAnimRef& a = kind == 0 ? atk2 : (kind == 2 ? (leaderDistSq2 > 17.0f ? atk2 : atk3) : atk3);
    QueueMove(a, wait < 0 ? DefaultWait() : wait);
}

void CMonsB052::QueueAtk4(int32_t wait) { QueueMove(moveAnims[5], wait < 0 ? DefaultWait() : wait); }

// A subStep of 10 or more means the meal is already running. From here StepMinionEat, called by
// Act while planState is 9, does the work.
void CMonsB052::StartMinionEat(int32_t wait) {
    if (subStep >= 10) return;
    eatWait = wait < 0 ? DefaultWait() : wait;
    subStep = 10;
}

// With no live minion the result is the largest float, so every distance limit fails without a
// separate test.
float CMonsB052::NearestMinionDistSq() {
    if (!isMain) return kNoMinion;
    float best = kNoMinion;
    for (int i = 0; i < summons.count; ++i) {
        CCharMgr* m = summons.GetActor(i);
        if (m && m->hp >= 2.0f) best = std::min(best, Dist3Sq(Position(), m->SharedPosition()));
    }
    return best;
}

// Counts active, present members who have HP and are not held; Decide lets everyone out when this
// reaches zero.
int32_t CMonsB052::CountFreeParty() {
    GameMain* gm = ArrangeGameMain();
    CGame* game = ArrangeGame();
    if (!gm || !game) return 0;
    int32_t n = 0;
    for (int32_t member : gm->activeSlots) {
        if (member < 0 || !IsPartyMemberPresent(member)) continue;
        if (member >= static_cast<int32_t>(std::size(game->tables.party))) continue;
        CCharMgr* c = game->tables.party[member].actor;
        if (c && c->GetStatus(2) >= 1.0f && HeldOf(c) == 0.0f) ++n;
    }
    return n;
}

float CMonsB052::Bearing() { return leaderBearing; }

// == Hits, swallow, hold and spit ==

void CMonsB052::OnAttackHit(CCharMgr* attacker, CCharMgr* victim) {
    auto* b = dynamic_cast<CMonsB052*>(attacker);
    if (!b || !victim) return;
    // While eating, a hit on a live minion starts its animation and nobody is swallowed. The DEAD
    // and SWOON tests sit inside the change, so they see the minion as it is when the change runs.
    if (b->isMain && b->planState == 9) {
        if (!(victim->kind & 4) || victim->typeCode != kMinionType || victim->hp < 1.0f) return;
        ChangeCharacter(*victim, [victim] {
            if (!AnimeNameHas(victim, "DEAD") && !AnimeNameHas(victim, "SWOON")) victim->SetAnimeByName("ANI_UNI1", -1, 1);
        });
        return;
    }
    // A catch counts only in the bite animation's phase 1, for a victim with HP and while one of
    // the four places is free.
    if (b->swallowState != 1 || b->layers[0].processValue != 1) return;
    if (victim->GetStatus(2) < 1.0f || b->swallowCount >= 4) return;
    for (int i = 0; i < b->swallowCount; ++i)
        if (b->swallowed[i] == victim) return;  // struck twice in one bite: one place
    // The place is taken at once, outside the victim's change, so a second hit in the same bite
    // finds it.
    b->swallowed[b->swallowCount++] = victim;
    ChangeCharacter(*victim, [victim, b] {
        victim->ResetMoveVec(1);
        SetHeld(victim, 3.0f, b);
    });
}

// Brings each swallowed member to the jaw again on every call. Someone swapped out of the party is
// let go, and the slot passes to a member who is in the party now, was not at the last update and
// is not already swallowed.
void CMonsB052::Hold() {
    static const Vector4 offsets[4] = {Vector4(-0.5f, 0.0f, 0.0f), Vector4(0.5f, 0.0f, 0.2f), Vector4(0.0f, 0.0f, -0.2f),
                                       Vector4(0.0f, 0.0f, 0.0f)};
    CCharMgr* now[4];
    CollectPartyActors(now);
    auto among = [](CCharMgr* c, CCharMgr* const* list, int n) { return std::find(list, list + n, c) != list + n; };
    for (int i = 0; i < swallowCount; ++i) {
        CCharMgr*& v = swallowed[i];
        if (!v) continue;
        if (!among(v, now, 4)) {
            // Left the party: parked until a new member takes its place.
            CCharMgr* gone = v;
            ChangeCharacter(*gone, [gone] {
                SetHeld(gone, 0.0f, nullptr);
                Vector4 p = gone->Position();
                p.x = -100000.0f;
                gone->SetPosVec(p);
            });
            // With no newcomer in this pass the slot stays empty; the loops here and in Spit skip
            // it, and swallowCount does not shrink.
            v = nullptr;
            for (CCharMgr* c : now)
                if (c && !among(c, partyActors, 4) && !among(c, swallowed, 4)) {
                    v = c;
                    break;
                }
            if (!v) continue;
        }
        if (!jawMatrix) continue;
        // The offset goes by slot and along world axes, so the members do not sit on one spot and
        // do not turn with the boss.
        const Vector4 at = jawMatrix->TranslationRow().Add(offsets[i]);
        CCharMgr* c = v;
        ChangeCharacter(*c, [c, at, this] {
            Vector4 p = at;
            // Only the place comes from the jaw; w stays the member's own.
            p.w = c->Position().w;
            c->SetPosVec(p);
            SetHeld(c, 3.0f, this);
        });
    }
}

// Lets everyone go along the boss's heading with force s, then returns the swallow to idle. The
// changes capture values and not the slot, because the slot is emptied right after.
void CMonsB052::Spit(float s) {
    Vector4 v(0.0f, s, 0.0f);
    v.RotateZ(kPiB52 - facing);
    GameMain* gm = ArrangeGameMain();
    for (int i = 0; i < swallowCount; ++i) {
        CCharMgr* c = swallowed[i];
        if (!c) continue;
        // The draw is the boss's, taken here; the change waits for the member's lock.
        const int32_t draw = plat::Rand() % 900 + 1800;
        const auto* p = dynamic_cast<const CPlayer*>(c);
        const float resist = gm ? gm->GetMatPoisonResist(p ? p->equipItems[1] : -1) : 1.0f;
        ChangeCharacter(*c, [c, v, draw, resist] {
            SetHeld(c, 0.0f, nullptr);
            // The draw of 1800 to 2699 is scaled by the resistance: 2000 at 0.5 sets 1000.
            // Immunity bit 0x10 leaves the timer alone.
            if (!(c->ailmentImmune & 0x10)) c->conditionTimers[0] = static_cast<float>(draw) * resist;
            c->SetForceVec(v.x, v.y, v.z);
            c->SetAnime(c->aniKnockdown[0], -1, 1);
        });
        swallowed[i] = nullptr;
    }
    swallowState = 0;
    timers[2] = 0.0f;
    swallowCount = 0;
}

// swallowState runs 0 idle, 1 bite, 2 hold, 3 spit. StartSwallow enters 1; this method goes to 2
// when the bite reaches phase 2 with someone caught, or back to 0 when its animation gives way.
// PlanCombo's state 6 enters 3, and Spit returns to 0.
void CMonsB052::UpdateSwallow() {
    // A fall or swoon forces state 3. Its animation is not the spit's, so the same call reaches
    // the weak Spit(1.25f) below and nobody stays inside.
    if ((swallowState == 1 || swallowState == 2) &&
        (AnimeNameHas(this, "DEAD") || AnimeNameHas(this, "KNOCKDOWN") || AnimeNameHas(this, "SWOON"))) {
        swallowWait = 0;
        thinkDelay = 0;
        swallowState = 3;
    }
    const int32_t phase = layers[0].processValue;
    bool hold = false;
    switch (swallowState) {
    case 1:
        if (GetAnime(-1) != moveAnims[0].anime) {
            swallowState = 0;
            break;
        }
        if (phase == 2 && swallowCount > 0) {
            SetAnime(moveAnims[1].anime, -1, 1);
            thinkDelay = static_cast<int16_t>(swallowWait);
            swallowState = 2;
            // Decide releases the members once totalDamage reaches this value, 750 to 813 at level
            // 1. The damage total is cleared next so that only harm done during the hold counts.
            timers[2] = static_cast<float>((plat::Rand() & 63) + 150 * (difficultyLevel + 4));
            ClearDamageStats();
            TraceBoss("hold %d of %d", ++holds, swallowCount);
            hold = true;
        }
        break;
    case 2: {
        GameMain* gm = ArrangeGameMain();
        CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
        // A swallowed lock target is swapped for the leader.
        if (lockTarget && lockTarget != leader)
            for (int i = 0; i < swallowCount; ++i)
                if (swallowed[i] == lockTarget) lockTarget = leader;
        hold = true;
        break;
    }
    case 3:
        // In the spit animation the members are carried until phase 1 and then thrown hard; in any
        // other animation they drop out at once.
        if (GetAnime(-1) == moveAnims[2].anime) {
            if (phase == 1)
                Spit(3.0f);
            else
                hold = true;
        } else {
            if (hp >= 1.0f) {
                QueueNodeClip(jawNode, "eat_e", 0);
                QueueNodeClip(jawNode, "default", 1);
            } else {
                QueueNodeClip(jawNode, "stop", 0);
            }
            Spit(1.25f);
        }
        break;
    default: break;
    }
    // Runs after the switch, so members just spat out are not pulled back to the jaw.
    if (hold) Hold();
    // Must come after Hold: refreshed earlier, it would already contain the newcomers and Hold
    // could not recognise them.
    CollectPartyActors(partyActors);
}

// == Minion eating ==

void CMonsB052::StepMinionEat() {
    float pull = 0.0f;
    // The meal goes 10 choose a minion, 20 close in, 30 eat, 90 hand back to the plan. One step
    // runs per call.
    switch (subStep) {
    case 10: {
        eatTarget = nullptr;
        float best = kNoMinion;
        if (isMain && footMatrix) {
            const Vector4 foot = footMatrix->TranslationRow();
            for (int i = 0; i < summons.count; ++i) {
                CCharMgr* m = summons.GetActor(i);
                if (!m || !(m->hp >= 2.0f || m->gaugeValue != 0)) continue;
                const float d = Dist3Sq(foot, m->SharedPosition());
                if (d < best) best = d, eatTarget = m;
            }
        }
        // The minion must be within 150 squared, about 12.2 units. Otherwise the meal ends with no
        // wait, so the boss can decide again soon.
        if (eatTarget && best <= 150.0f) {
            timers[1] = 30.0f;
            subStep = 20;
        } else {
            eatTarget = nullptr;
            eatWait = 0;
            subStep = 90;
        }
        break;
    }
    case 20: {
        pull = 0.05f;
        const Vector4 foot = footMatrix ? footMatrix->TranslationRow() : Position();
        // Eating starts when the minion is close, about 1.66 units, and also when it is gone or
        // the time has run out.
        if (!eatTarget || Dist3Sq(foot, eatTarget->SharedPosition()) <= 2.75f || timers[1] == 0.0f) {
            if (CCharMgr* m = eatTarget) {
                const float f = facing;
                ChangeCharacter(*m, [m, f] { m->facing = m->targetFacing = f; });
            }
            SetAnime(moveAnims[6].anime, -1, 1);
            subStep = 30;
        } else {
            // These orders last a single count and are given again on each pass until the step
            // ends.
            moveOrder = 3, aiTimer = 1, aimMode = 2, aimTimer = 1;
        }
        break;
    }
    case 30:
        // Leaving the animation ends the meal, whether it finished or was cut off.
        if (GetAnime(-1) != moveAnims[6].anime) subStep = 90;
        if (layers[0].processValue < 1) pull = 0.025f;
        break;
    case 90:
        ++attackCount;
        thinkDelay = static_cast<int16_t>(eatWait);
        moveWait = -1;
        // nextState is 2 for a single meal and 10 inside the meal chain, which then goes on.
        planState = nextState;
        break;
    default: break;
    }
    if (pull > 0.0f && eatTarget && footMatrix) {
        const Vector4 foot = footMatrix->TranslationRow(), at = eatTarget->SharedPosition();
        // Aims 1.75 units from the foot along the heading in which Spit throws. The pull has a
        // fixed length per call, and a length of zero is skipped to avoid dividing by it.
        Vector4 d(foot.x - at.x + std::sin(facing + kPiB52) * 1.75f, foot.y - at.y + std::cos(facing + kPiB52) * 1.75f,
                  0.0f);
        const float len = std::sqrt(d.x * d.x + d.y * d.y);
        if (len > 0.0f) eatTarget->AddExternalDisplacement(Vector4(d.x / len * pull, d.y / len * pull, 0.0f));
    }
}

// == Summons ==

Vector4 CMonsB052::SpawnPoint(int32_t i) {
    // i must be 0 to 5. Places 4 and 5 repeat 2 and 1.
    static const float points[6][2] = {{13, 4}, {10, 20}, {-9, 19}, {-12, 4}, {-9, 19}, {10, 20}};
    return Vector4(points[i][0], points[i][1], 0.0f);
}

void CMonsB052::UpdateSummons() {
    // Run first: the slots are then cleared of lost actors and the revived one recorded before a
    // new request looks for a free slot.
    const int32_t revived = summons.Update();
    for (int i = 0; i < kSlots; ++i)
        if (i >= summons.count || !summons.GetActor(i)) minionAnims[i] = MinionAnimSet{};
    if (revived >= 0 && revived < kSlots)
        if (CCharMgr* m = summons.GetActor(revived)) {
            const ObjSetLibrary* lib = m->ObjSets();
            MinionAnimSet& r = minionAnims[revived];
            r = {m, lib ? lib->FindAnime(m->objSetId, "ANI_UNI3") : -1, lib ? lib->FindAnime(m->objSetId, "ANI_UNI3_2") : -1,
                 lib ? lib->FindAnime(m->objSetId, "ANI_UNI3_3") : -1};
            const int32_t rise = r.uni3;
            ChangeCharacter(*m, [m, rise] {
                const Vector4 p = m->Position();
                // Turns the minion toward the point (0, 10).
                m->facing = m->targetFacing = AngleOf(-(0.0f - p.x), -(10.0f - p.y));
                m->SetAnime(rise, -1, 1);
            });
        }
    if (timers[0] == 0.0f && hp >= 1.0f) {
        // Slots 0 to level + 3 may be used, five at level 1, within kSlots. One request at most is
        // made per timer run, and the timer restarts even when no slot was free.
        for (int i = 0; i <= difficultyLevel + 3 && i < kSlots; ++i)
            if (!minionAnims[i].actor && !summons.GetActor(i)) {
                summons.Request(SpawnPoint(i));
                break;
            }
        timers[0] = static_cast<float>((plat::Rand() & 15) + 30 * (4 - difficultyLevel));
    }
}

// == Camera ==

void CMonsB052::SetCameraPreset(int32_t preset, int32_t far, int32_t variant) {
    // The director calls this on every update; without the early return the camera would re-enter
    // its blend each time.
    if (preset == cameraPreset && far == cameraFar && variant == cameraVariant) return;
    CBossC_Camera& c = camera;
    float distance = 14.0f, perspective = 45.0f, height = 0.75f, pitch = 16.0f, speed = 1.0f / 40.0f;
    c.style = 2, c.limitsOn = 1, c.clampOn = 0, c.state = CBossC_Camera::kEntering;
    switch (preset) {
    case 2:
        speed = 1.0f / 30.0f;
        if (far) pitch = 26.0f, distance = 17.0f, height = -0.25f;
        // Applied on top of the far values: far with a variant keeps distance 17 but gets pitch 24
        // and height 0.25.
        if (variant != 0) {
            speed = 1.0f / 15.0f;
            if (far)
                pitch = 24.0f, height = 0.25f;
            else
                pitch = 12.0f, height = 1.25f;
        }
        break;
    case 3:
        distance = 11.0f, height = 1.0f, pitch = 13.0f, speed = 1.0f / 45.0f;
        if (far) pitch = 17.0f, distance = 14.0f;
        break;
    case 4:
        c.style = 3, c.limitsOn = 0, c.clampOn = 1, c.state = CBossC_Camera::kLeaving, c.blendFrames = 60;
        distance = 11.0f, height = 1.0f, pitch = 13.0f, speed = 1.0f;
        break;
    default:
        if (far) pitch = 26.0f, distance = 17.0f, height = -0.25f;
        break;
    }
    c.SetGoals(distance, perspective, height, pitch, speed);
    cameraPreset = preset, cameraFar = far, cameraVariant = variant;
}

void CMonsB052::UpdateCameraDirector() {
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    if (!leader) return;
    int32_t preset = 1, variant = 0;
    const int32_t phase = layers[0].processValue;
    // The first match wins: defeat, then swoon, then the two attacks, whose phase 1 selects the
    // variant.
    if (hp < 1.0f)
        preset = 4;
    else if (swoonAnim >= 0 && GetAnime(-1) == swoonAnim)
        preset = 3;
    else if (AnimeNameIsB52(this, "ANI_ATK2") || AnimeNameIsB52(this, "ANI_ATK3"))
        preset = 2, variant = phase == 1 ? 1 : 0;
    const Vector4 p = leader->SharedPosition(), b = Position();
    Vector4 v(b.x - p.x, b.y - p.y, 0.0f);
    float yaw = 0.0f;
    if (gm->camera) {
        std::lock_guard<std::mutex> lock(GameCameraLock());
        yaw = gm->camera->GetYaw();
    }
    // Turns the leader-to-boss offset into the camera's frame, so that v.y tells which side of the
    // leader the boss is on as seen by the camera.
    v.RotateZ(-yaw);
    int32_t far = cameraFar;
    // Two limits keep the view from flickering: far starts below -3 and ends above 1. A boss going
    // from -3.5 to -1 stays far.
    if (far <= 0 && v.y < -3.0f)
        far = 1;
    else if (far >= 1 && v.y > 1.0f)
        far = 0;
    // The ground under the leader, unless it fell far below the last one.
    const Vector4 ground = leader->groundPoint;
    if (!(ground.z - groundPoint.z < -100.0f)) groundPoint = ground;
    // A leader knocked into the air lifts the focus, by 2 units over the ground at most.
    float z = AnimeNameHas(leader, "KNOCKDOWN") && p.z > groundPoint.z ? p.z : groundPoint.z;
    z = std::min(z, groundPoint.z + 2.0f);
    Vector4 m((b.x + p.x) * 0.5f, (b.y + p.y) * 0.5f, z);
    const float r = preset == 4 ? 8.5f : 3.5f;
    const float dx = m.x - p.x, dy = m.y - p.y, d = std::max(std::sqrt(dx * dx + dy * dy), 0.01f);
    // Keeps the midpoint near the leader: with the boss 20 units off it is 10 away and is drawn in
    // to 3.5, or to 8.5 in preset 4.
    if (d > r) m.x = p.x + dx / d * r, m.y = p.y + dy / d * r;
    lookPoints[lookIndex] = m;
    lookIndex = (lookIndex + 1) % 4;
    lookCount = std::min(lookCount + 1, 4);
    Vector4 sum;
    for (int i = 0; i < lookCount; ++i) sum = sum.Add(lookPoints[i]);
    // Averages up to the last four points to smooth the focus; lookCount is at least 1 here.
    camera.focus = Vector4(sum.x / lookCount, sum.y / lookCount, sum.z / lookCount);
    // Set before the channels step, so new goals already count in this pass.
    SetCameraPreset(preset, far, variant);
    camera.StepChannels();
}

void CMonsB052::ApplyCamera() {
    float w = 20.0f * kDegB52;
    const bool wasOff = !camera.limitsOn;
    // With limits off, they are put on for this call with a goal of 0, so the yaw limit eases down
    // instead of jumping; the flag is put back below.
    if (wasOff) camera.limitsOn = 1, w = 0.0f;
    yawLimit.speed = camera.speed;
    // Set only on a change, so that the easing is not restarted on each update.
    if (w != yawLimit.to) yawLimit.SetTarget(w);
    yawLimit.Step();
    camera.Apply(this, 1.5f, -yawLimit.current, yawLimit.current * 0.5f, 12.0f, 3.0f);
    if (wasOff) camera.limitsOn = 0;
}

// == Steps ==

int CMonsB052::Update(int argument, int phase, int fieldObject) {
    if (initDone) {
        // Released at the end of this block, before the base update. The director sets the focus
        // and goals that ApplyCamera uses, so it goes first.
        ArrangePassLock lock(*this);
        if (isMain) {
            UpdateCameraDirector();
            ApplyCamera();
            UpdateSummons();
        }
        UpdateSwallow();
    }
    return CBossSAI_C::Update(argument, phase, fieldObject);
}

int CMonsB052::OnDefeat(int argument) {
    if (isMain && defeatTimer == 0.0f && !(cameraPreset == 4 && cameraVariant == 0)) SetCameraPreset(4, 0, 0);
    return CBossSAI::OnDefeat(argument);
}

int CMonsB052::Act() {
    // The clock that PlanCombo's turning state measures its end by.
    ++aiFrame;
    if (planState == 9) StepMinionEat();
    spareFlag = gaugeValue != 0 ? 1 : 0;
    return 1;
}

// Tries bands of distance and bearing in turn; the first to set a state wins, and each roll is
// drawn anew. 17 and 260 are squared distances, about 4.1 and 16.1 units.
void CMonsB052::Decide() {
    ClearCombo();
    turnReturn = 2, nextState = 2, planState = 0, subStep = 0, repeatCount = 0, moveWait = -1;
    SetIntVar(-1, 0);
    SetFloatVar(-1, 0.0f);
    const int32_t h = GetHPPercent();
    const float x = totalDamage;
    // With nobody left free the limit drops to zero, so the hold ends below even if no damage was
    // done.
    if (timers[2] > 0.0f && CountFreeParty() == 0) timers[2] = 0.0f;
    const float d2 = leaderDistSq2, bearing = std::fabs(Bearing());
    auto roll = [](int32_t below) { return plat::Rand() % 100 < below; };
    int32_t state = -1;
    if (swallowState == 2 && x >= timers[2]) {
        timers[2] = 0.0f;
        state = 6;
    }
    if (state < 0 && h <= 50 && d2 <= 260.0f && bearing < 90.0f * kDegB52) {
        // With a minion within 10 units this gives 50% for state 10, 10% for state 11 and 40% to
        // go on.
        if (roll(50) && NearestMinionDistSq() <= 100.0f) {
            state = 10;
        } else if (roll(20)) {
            state = 11;
            seqMoves[0] = seqMoves[1] = 8;
        }
    }
    if (state < 0 && d2 <= 17.0f) {
        // Gives 25% for state 8 and 20% of the rest, 15%, for state 7; 60% go on to the next band.
        if (roll(25))
            state = 8;
        else if (roll(20))
            state = 7, biteKind = 1;
    }
    if (state < 0 && d2 <= 260.0f) {
        if (bearing < 90.0f * kDegB52) {
            // With no minion within about 7 units and no swallow under way, the odds come to 50%
            // for state 5, 25% for state 8 and 25% for state 7.
            if (roll(50) && NearestMinionDistSq() <= 50.0f)
                state = 9;
            else if (roll(50) && swallowState == 0)
                state = 5;
            else if (roll(50))
                state = 8;
            else
                state = 7, biteKind = 2;
        } else if (d2 <= 17.0f && roll(50)) {
            state = 7, biteKind = 1;
        } else if (roll(50)) {
            state = 8;
        }
    }
    if (state < 0 && d2 > 260.0f && bearing < 45.0f * kDegB52) {
        if (roll(50) && NearestMinionDistSq() <= 50.0f)
            state = 9;
        else if (roll(30))
            state = 7, biteKind = 0;
        else if (roll(30))
            state = 8;
    }
    if (state < 0) {
        // No attack was chosen: the boss closes in, or only turns when already near. PlanCombo
        // sends state 4 back to 2 for a new decision.
        state = 4;
        if (d2 > 17.0f)
            moveOrder = 1, aiTimer = 30, aimMode = 0, aimTimer = 30;
        else
            TurnToTarget(-180.0f, 180.0f, 30);
    }
    lastHPPercent = h;
    planState = state;
}

void CMonsB052::PlanCombo() {
    if (planState != 3) rSpdScale = 1.0f;
    // A state may hand over to another at once; the bound only guards a loop.
    for (int run = 0; run < 8; ++run) {
        const int32_t s = planState;
        switch (s) {
        case 0:
        case 4: planState = 2; return;
        // The opening: 90 counts of turning for the main boss, 30 for others, before the first
        // decision.
        case 1:
            turnPending = isMain ? 90 : 30, turnRSpd = 1.0f, turnReturn = 2, planState = 3;
            return;
        case 3:
            // turnPending is turned into an end time once and cleared, so later passes do not push
            // the end back.
            if (turnPending != 0) turnEnd = aiFrame + static_cast<uint32_t>(turnPending), turnPending = 0;
            rSpdScale = turnRSpd;
            TurnToTarget(-180.0f, 180.0f, (plat::Rand() & 7) + 45);
            if (aiFrame >= turnEnd) planState = turnReturn;
            return;
        case 5:
        case 7:
        case 8:
        case 9:
            // The first pass goes through the turning state and comes back with subStep 1; only
            // then does the move start.
            if (subStep == 0) {
                turnRSpd = 1.0f, turnPending = 0, turnReturn = s, subStep = 1, planState = 3;
                return;
            }
            // Returns ahead of the shared ending, because StepMinionEat counts the attack and
            // leaves the state itself when the meal is over.
            if (s == 9) {
                StartMinionEat(moveWait);
                return;
            }
            if (s == 5) StartSwallow(moveWait);
            if (s == 7) QueueBite(biteKind, moveWait);
            if (s == 8) QueueAtk4(moveWait);
            ++attackCount, moveWait = -1, planState = nextState;
            return;
        // Only starts the animation; UpdateSwallow throws the members out when it reaches phase 1.
        // The default wait is 10 to 13 at level 1.
        case 6: {
            const int32_t w = moveWait >= 0 ? moveWait : (plat::Rand() & 3) + 5 * (3 - difficultyLevel);
            swallowWait = w;
            SetAnime(moveAnims[2].anime, -1, 1);
            thinkDelay = static_cast<int16_t>(swallowWait);
            swallowState = 3;
            ++attackCount, moveWait = -1, planState = nextState;
            return;
        }
        case 10:
            // Makes each meal return here. While minions are near the chain runs 9, 9, then 5 or,
            // with a swallow under way, 7, and ends by setting nextState to 2.
            nextState = 10;
            if (repeatCount < 2 && NearestMinionDistSq() <= 100.0f) {
                ++repeatCount, planState = 9, moveWait = 0;
            } else {
                planState = swallowState == 0 ? 5 : 7;
                if (planState == 7) biteKind = 2;
                nextState = 2;
                ++repeatCount;
            }
            subStep = 0;
            break;
        case 11:
            nextState = 11;
            // Runs seqMoves[0] without a wait, then seqMoves[1] with the default one, since
            // moveWait is back at -1, and then leaves through state 0.
            if (repeatCount == 0)
                planState = seqMoves[0], moveWait = 0, repeatCount = 1;
            else if (repeatCount == 1)
                planState = seqMoves[1], repeatCount = 2;
            else
                planState = 0, ++repeatCount;
            subStep = 0;
            break;
        // Leaves the switch but not the loop, so the chosen state begins in the same call.
        case 2: Decide(); break;
        default:
            turnPending = 0, turnRSpd = 1.0f, turnReturn = 2, planState = 3;
            return;
        }
    }
}

// == The ordinary enemy ==

int CMonsE0211::Action() { return ActionAs(0); }

// Runs CMonster's defeat step but always reports 0, whatever that step returned.
int CMonsE0211::OnDefeat(int argument) {
    CMonster::OnDefeat(argument);
    return 0;
}
