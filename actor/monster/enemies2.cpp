// The hooks of the further enemy classes. As in enemies.cpp, other monsters
// are read through their published positions and HP and changed only after
// the pass (ChangeAfterPass) or under their own lock (ChangeCharacter).
#include "actor/monster/enemies2.h"

#include <cmath>

#include "actor/crosschange.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "field/registry.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {

// Parking puts a monster at x = -100000, so an x below this threshold marks one that is off the
// field.
constexpr float kParkedEnemies2 = -50000.0f;
constexpr float kPiEnemies2 = 3.1415927f;

// Answers -1 without an object set library; callers test for a negative id before they compare or
// play the motion.
int32_t AnimeIdEnemies2(CCharMgr* c, const char* name) {
    const ObjSetLibrary* lib = c->ObjSets();
    return lib ? lib->FindAnime(c->objSetId, name) : -1;
}

// The order is temporary: its timers are set to 10, so a caller repeats it on every step that it
// still wants the walk.
void WalkToEnemies2(CCharMgr* c, const Vector4& at) {
    c->moveOrder = 7;
    c->aiTimer = c->aimTimer = 10;
    c->aimMode = 0;
    c->moveGoal = at;
}

// Squared and without height, so limits are compared squared: 25 stands for a distance of 5.
float FlatDistSqEnemies2(const Vector4& a, const Vector4& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

bool EventHoldsFieldEnemies2() {
    const CGame* game = ArrangeGame();
    return game && (game->fieldFlags & 0x1);
}

}  // namespace

void RegisterEventAttackPrompt(CCharMgr* monster, CObj* node) {
    GameMain* gm = ArrangeGameMain();
    if (!gm) return;
    if (!node) node = monster->modelRoot;
    // The prompt's place comes from the node, else from the model root, and from the monster's own
    // position only when it has no model.
    const Vector4 at = node ? node->m_world.CopyTranslation() : monster->Position();
    // Type 1 is the event attack's; only character 1 may take it.
    gm->AddCustomPrompt(1, at, monster->name, "PA_EvAtk", monster, "", node, 1, 2.5f, gm->GetLeader());
}

// == E0208: a low spot ==

void CMonsE0208::OnInit() {
    goalPoint = Vector4(-100000.0f, 0.0f, 0.0f);
    searchRadius = searchAngle = 0.0f;
    // Gives 2 or 3: the random low bit is added to a fixed 2.
    varThreshold = static_cast<int32_t>((plat::Rand() & 1) | 2);
    origin = Position();
}

// A probe is low when a ray down from it meets something at least 0.125 below the reported ground
// height, and nothing blocks the line from 1 above the monster to the probe. With ground at 2.0, a
// contact at 1.5 passes and one at 1.9 fails.
bool CMonsE0208::ProbeIsLow(const Vector4& probe) {
    GameMain* gm = ArrangeGameMain();
    if (!gm) return false;
    const float ground = gm->GetGroundHeight(probe);
    if (ground <= -99999.0f) return false;
    Vector4 contact;
    if (!gm->HitCheck(probe, Vector4(0.0f, 0.0f, -10.0f), &contact, nullptr, 1, nullptr)) return false;
    if (contact.z > ground - 0.125f) return false;
    Vector4 eye = Position();
    eye.z += 1.0f;
    const Vector4 d(probe.x - eye.x, probe.y - eye.y, probe.z - eye.z);
    return gm->HitCheck(eye, d, nullptr, nullptr, 1, nullptr) == 0;
}

int CMonsE0208::Act() {
    if (!initDone) return 1;
    // One probe per call spreads the cost of the search. The centre comes first, then rings 0.5
    // apart walked in eighth turns, until a goal is found or the radius passes 10.
    if (!HasGoal() && searchRadius <= 10.0f) {
        const Vector4 probe(origin.x + std::cos(searchAngle) * searchRadius,
                            origin.y + std::sin(searchAngle) * searchRadius, origin.z + 1.0f);
        if (ProbeIsLow(probe)) {
            // Takes back the 1 by which the probe was raised, so the goal lies at the height of
            // the origin, not of the contact.
            goalPoint = Vector4(probe.x, probe.y, probe.z - 1.0f);
        } else if (searchRadius == 0.0f || searchAngle >= 6.2831855f) {
            searchAngle = 0.0f;
            searchRadius += 0.5f;
        } else {
            searchAngle += 0.78539824f;
        }
        return 1;
    }
    // The search is over: the monster's own spot may be the low one.
    if (GameMain* gm = ArrangeGameMain()) {
        Vector4 p = Position();
        const float own = p.z;
        p.z += 1.0f;
        const float ground = gm->GetGroundHeight(p);
        // Ground reported at least 0.125 above its feet means it already stands low. This replaces
        // even a goal the search found, so the wait hook sees no distance left to walk.
        if (ground > -99999.0f && ground >= own + 0.125f) goalPoint = Position();
    }
    return 1;
}

int CMonsE0208::CustomAICond1() {
    ScrValue v;
    GetChrVar(v, 33);
    const int32_t value = v.IsFloat() ? RoundToInt(v.f) : v.i;
    // Variable 33 must reach the threshold. Success draws a new threshold and gives the walk 300
    // on the local clock.
    if (value < varThreshold) return 0;
    varThreshold = static_cast<int32_t>((plat::Rand() & 1) | 2);
    deadline = globalTimer + 300.0f;
    return 1;
}

int CMonsE0208::AIWaitHook1() {
    // Answers 1 while it still walks. Without a goal, or past the deadline, it skips the crouch
    // and goes straight to clearing the variable.
    if (HasGoal() && globalTimer <= deadline) {
        const Vector4& p = Position();
        const float dx = goalPoint.x - p.x, dy = goalPoint.y - p.y, dz = goalPoint.z - p.z;
        if (dx * dx + dy * dy + dz * dz > 1.0f) {
            WalkToEnemies2(this, goalPoint);
            return 1;
        }
        ExecAct(25, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);  // "ANI_UNI1"
    }
    ScrValue zero;
    zero.SetInt(0);
    // Back to zero, so the condition stays false until the variable has reached the new threshold.
    SetChrVar(zero, 33);
    return 0;
}

// == E5300: barrel pitch ==

void CMonsE5300::OnInit() {
    turner.Bind(this, typeCode == 0x100051 ? "e5300:Layer5" : "e5952:Layer5");
    // The pitch runs from -30 degrees to level, at 2 degrees per turner update.
    BoneTurner::SetLimits(turner.x, -0.5235988f, 0.0f);
    BoneTurner::SetSpeed(turner.x, 0.03490659f);
    atk3Anime = AnimeIdEnemies2(this, "ANI_ATK3");
}

int CMonsE5300::Act() {
    if (atk3Anime >= 0 && GetAnime(-1) == atk3Anime) {
        Vector4 muzzle(0.0f, -0.28f, 0.0f);
        muzzle.RotateZ(kPiEnemies2 - facing);
        muzzle = Position().Add(muzzle);
        GameMain* gm = ArrangeGameMain();
        CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
        // The aim is refreshed only while the process value is 1; at other times in the attack the
        // turner keeps its last target.
        if (leader && layers[0].processValue == 1) {
            Vector4 L = leader->SharedPosition();
            if (muzzle.y < L.y) L.y = muzzle.y;
            const float flat = std::sqrt(FlatDistSqEnemies2(muzzle, L));
            BoneTurner::SetTarget(turner.x, AngleOf(flat, 2.6f * scaleZ) - kPiEnemies2 * 0.5f);
        }
    } else {
        // Outside the attack the barrel returns to level at the turner's speed, since the update
        // below runs in either case.
        BoneTurner::SetTarget(turner.x, 0.0f);
    }
    turner.Update();
    return 1;
}

// == E5306: calm pose ==

void CMonsE5306::CalmPose() {
    if (aiState == 1 || aiState == 3) standStill = 1;
    // The name test keeps the pose from being restarted on every step. State 3 only stands still.
    if (aiState == 1 && !IsAnimeName(-1, "ANI_UNI3")) SetAnimeByName("ANI_UNI3", -1, 1);
}

int CMonsE5306::Update(int argument, int phase, int fieldObject) {
    {
        // The lock covers only this block, because CMonster::Update takes it again for its own
        // part.
        ArrangePassLock lock(*this);
        CalmPose();
    }
    return CMonster::Update(argument, phase, fieldObject);
}

// == E5453: slope test ==

int CMonsE5453::Act() {
    // Movement mode 4 arms the condition; a failed slope test disarms it until that mode is seen
    // again.
    if (initDone && moveOrder == 4) armed = 1;
    return 1;
}

int CMonsE5453::CustomAICond1() {
    if (!armed) return 0;
    // Between tests the last positive answer stands, for 30 to 37 on the local clock.
    if (globalTimer < nextCheck) return 1;
    if (leaderOffset.z < -2.0f) {
        Vector4 dir(leaderOffset.x, leaderOffset.y, 0.0f);
        const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
        // With the leader straight below, the direction stays zero and the slope test cannot
        // refuse.
        if (len > 0.0f) dir = Vector4(dir.x / len, dir.y / len, 0.0f);
        const Vector4& p = Position();
        const Vector4 from(p.x + 3.0f * dir.x, p.y + 3.0f * dir.y, p.z + 1.0f);
        Vector4 contact, normal;
        GameMain* gm = ArrangeGameMain();
        // Looks at the ground 3 ahead toward the leader. A normal leaning that way means the
        // ground falls toward it; for a unit normal, 0.25 is a slope of about 14.5 degrees.
        if (gm && gm->HitCheck(from, Vector4(0.0f, 0.0f, -100.0f), &contact, &normal, 3, nullptr) &&
            normal.x * dir.x + normal.y * dir.y + normal.z * dir.z > 0.25f) {
            armed = 0;
            return 0;
        }
    }
    nextCheck = globalTimer + 30.0f + static_cast<float>(plat::Rand() & 7);
    return 1;
}

// == E5600: fusion ==

void CMonsE5600::OnInit() {
    // Claims left from an earlier life are given back first, so that the other monsters do not
    // stay bound to this one.
    ReleaseClaims();
    fuseState = 0;
    atk2Anime = AnimeIdEnemies2(this, "ANI_ATK2");
}

void CMonsE5600::ReleaseClaims() {
    if (partner) partner->Unclaim(this);
    if (fuseTarget) fuseTarget->Unclaim(this);
    partner = fuseTarget = nullptr;
}

int CMonsE5600::CustomAICond1() {
    // States from 100 up are a pause counted in calls of this condition: 102 answers 0 for three
    // calls, and the third resets the state to 0.
    if (fuseState >= 100) {
        if (--fuseState < 100) fuseState = 0;
        return 0;
    }
    if (partner && fuseTarget) return 1;
    for (int i = 0, n = ArrangePool::Count(); i < n && !fuseTarget; ++i) {
        auto* c = dynamic_cast<CMonster*>(ArrangePool::At(i));
        if (!c || c->typeCode != kFusedType) continue;
        const bool parked = c->SharedPosition().x < kParkedEnemies2;
        // The fused body must be out of use: defeated and nearly faded out, or parked.
        if (!((c->hp < 1.0f && c->deathHold < 0.1f) || parked)) continue;
        if (c->Claim(this)) fuseTarget = c;
        break;
    }
    const Vector4 me = Position();
    for (int i = 0, n = ArrangePool::Count(); i < n && !partner; ++i) {
        auto* c = dynamic_cast<CMonster*>(ArrangePool::At(i));
        // The partner must be alive, on the field and within 5. A claim that fails moves the
        // search on to the next candidate.
        if (!c || c == this || c->typeCode != kPartnerType || c->hp < 1.0f) continue;
        const Vector4 p = c->SharedPosition();
        if (p.x < kParkedEnemies2 || FlatDistSqEnemies2(p, me) > 25.0f) continue;
        if (c->Claim(this)) partner = c;
    }
    if (partner) return 1;
    // Without a partner the fused body is given back too, then a pause of 100 to 103 begins.
    ReleaseClaims();
    fuseState = static_cast<int32_t>((plat::Rand() & 3) | 100);
    return 0;
}

int CMonsE5600::AIWaitHook1() {
    // Two calls take the state from 0 to 2, where Act begins the approach. The wait lasts until
    // Act sets 99.
    if (fuseState < 2) ++fuseState;
    return fuseState < 99 ? 1 : 0;
}

int CMonsE5600::Act() {
    if (!initDone) return 1;
    // A partner that dies midway ends the attempt: claims, fusion motion and condition flags are
    // all undone.
    if (fuseState > 0 && fuseState < 99 && partner && partner->hp < 1.0f) {
        ReleaseClaims();
        if (atk2Anime >= 0 && GetAnime(-1) == atk2Anime) SetAnime(aniWait, -1, 1);
        condFlags &= ~0x4040u;
        fuseState = 99;
        return 1;
    }
    if (!partner) return 1;
    const Vector4 me = Position(), there = partner->SharedPosition();
    const float d2 = FlatDistSqEnemies2(me, there);
    if (fuseState == 2) {
        // Walks up while farther than 2, then starts the fusion beside it:
        // the glide of state 3 covers at most 0.25 a step, so it only ever
        // closes the last gap.
        if (d2 > 4.0f) {
            WalkToEnemies2(this, there);
        } else {
            fuseState = 3;
            if (atk2Anime >= 0) SetAnime(atk2Anime, -1, 1);
        }
    } else if (fuseState == 3) {
        condFlags |= 0x4040u;
        const float d = std::sqrt(d2);
        if (d > 0.0f) {
            // A quarter of the gap, capped at 0.25 and divided by the distance to scale the
            // offset: a gap of 2 moves 0.25, a gap of 0.4 moves 0.1.
            const float step = std::min(d * 0.25f, 0.25f) / d;
            AddExternalDisplacement(Vector4((there.x - me.x) * step, (there.y - me.y) * step, 0.0f));
        }
        if (layers[0].processValue == 1) {
            // Copied to locals because ReleaseClaims below clears both members before the queued
            // change runs.
            CMonster* fused = fuseTarget;
            CMonster* other = partner;
            ChangeAfterPass(nullptr, [fused, other, there, this] {
                if (CCharMgr* m = ReviveActor(kFusedType, there, fused, 0)) {
                    m->SetAnimeByName("ANI_UNI1", -1, 1);
                    m->moveGoal = there;
                }
                // Both halves are parked and their positions published, so monsters reading shared
                // positions see them as gone.
                other->SetPos(-100000.0f, 0.0f, 0.0f);
                other->PublishPosition();
                SetPos(-100000.0f, 0.0f, 0.0f);
                PublishPosition();
            });
            ReleaseClaims();
            fuseState = 99;
        }
    }
    return 1;
}

// == E5603: event target that turns its body ==

void CMonsE5603::OnInit() {
    turner->Bind(this, "Bone_tukene_1");
    // Turns up to 40 degrees to either side, at 4 degrees per turner update.
    BoneTurner::SetLimits(turner->x, -0.6981317f, 0.6981317f);
    BoneTurner::SetSpeed(turner->x, 0.06981317f);
}

void CMonsE5603::RegisterEvAtkPrompt() {
    RegisterEventAttackPrompt(this, modelRoot ? modelRoot->FindNode("e5603:Layer4") : nullptr);
}

void CMonsE5603::TurnBody() {
    if (aiState == 1 || aiState == 3) standStill = 1;
    // The turner is bound in OnInit, so the body may not turn before that.
    if (!initDone) return;
    const bool event = EventHoldsFieldEnemies2();
    const int32_t pv = layers[0].processValue;
    float goal = leaderBearing;
    // The order matters: an event or process value 1 faces the body forward even when the monster
    // is stunned or defeated.
    if (event || pv == 1)
        goal = 0.0f;
    else if (stunTime > 0.0f || hp < 1.0f || pv == 2)
        goal = turner->x.angle;  // holds where it is
    BoneTurner::SetTarget(turner->x, goal);
    turner->Update();
    // During an event the condition timers are held at zero.
    if (event)
        for (float& t : conditionTimers) t = 0.0f;
}

int CMonsE5603::Update(int argument, int phase, int fieldObject) {
    {
        ArrangePassLock lock(*this);
        TurnBody();
    }
    return CMonster::Update(argument, phase, fieldObject);
}
