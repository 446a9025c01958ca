// The duelling boss's plan, steps and empowered state.
#include "actor/monster/bossb901.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "actor/monster/devkeys.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/camera.h"
#include "field/fieldframe.h"
#include "field/gamemain.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {
// Runs a mobile boss whose PlanCombo sets movement by distance, may break into a dodge step, and
// otherwise draws a weighted attack option. Character variable 34 switches it to an empowered
// state with other weights and stun limits, which Act applies on each call. A dodge planned while
// empowered stores its push in stepImpulse, and RunOrders adds it once the step animation asks for
// it. OnInit must run first, since it looks up the step animations and keeps the normal stun
// threshold that Act restores.
constexpr float kPiB901 = 3.1415927f;
constexpr float kTwoPiB901 = 6.2831855f;

// A negative id means the animation was not found, so it must not match a layer that has none.
bool PlaysB901(CCharMgr* c, int id) { return id >= 0 && c->GetAnime(-1) == id; }
}  // namespace

// The variable can hold a float or an integer; a float is rounded, so 0.4 counts as not empowered.
int32_t CMonsB901::Empowered() {
    ScrValue v;
    GetChrVar(v, 34);
    return v.IsFloat() ? RoundToInt(v.f) : v.i;
}

void CMonsB901::OnInit() {
    thinkDelay = thinkDelayReload = 90;
    defaultMoveOrder = 3;
    constexpr float kDeg = 0.0174533f;
    SetBossCamera(12.75f, 40.0f * kDeg, 10.3f * kDeg, 2.15f, 0.0f, 1, 1, 1.25f, 10, &Position(), 1, 2.0f, 300.0f,
                  0, 1, 0, 0, 0, 0.0f, 0.0f, 30.0f, 1.5f);
    ailmentImmune = 0xFFFFFFFFu;
    // Kept because Act overwrites stunPiyoReg while the boss is empowered and needs the value to
    // put back.
    normalStunThreshold = stunPiyoReg;
    const ObjSetLibrary* lib = ObjSets();
    auto find = [&](const char* n) { return lib ? lib->FindAnime(objSetId, n) : -1; };
    stepFAnime = find("ANI_STEP_F");
    stepBAnime = find("ANI_STEP_B");
    stepLAnime = find("ANI_STEP_L");
    stepRAnime = find("ANI_STEP_R");
    scaleXY = scaleZ = 1.0f;
    if (CGame* game = ArrangeGame()) game->currentBoss = this;
}

int CMonsB901::Action() {
    // With a maximum of 1000 this leaves 499 HP, just under half.
    if (devkeys::Down(devkeys::kRightCtrl) && devkeys::Pressed(devkeys::kP)) hp = maxHp * 0.5f - 1.0f;
    return CBossSAI::Action();
}

int CMonsB901::OnDefeat(int argument) { return DefeatWithoutHits(argument); }

int CMonsB901::RunOrders(float step0, float step1, int layer) {
    const int r = CCharMgr::RunOrders(step0, step1, layer);
    // Changing processValue from 1 to 2 makes the push happen once per step; left at 1, it would
    // be added again on the next call.
    if (layers[0].processValue == 1 && (PlaysB901(this, stepFAnime) || PlaysB901(this, stepBAnime) ||
                                        PlaysB901(this, stepLAnime) || PlaysB901(this, stepRAnime))) {
        layers[0].processValue = 2;
        forceVec = Vector4(forceVec.x + stepImpulse.x, forceVec.y + stepImpulse.y, forceVec.z + stepImpulse.z);
    }
    return r;
}

int CMonsB901::Act() {
    // While circling (order 11), more than two blocked moves trigger act 52, with 30 to 89 as its
    // second argument.
    if (defaultMoveOrder == 11 && blockedCount > 2)
        ExecAct(52, static_cast<int16_t>(plat::Rand() % 60 + 30), 5.0f, RandomFloat() * 200.0f - 100.0f, 0, 0, 0);
    // Both branches write stunPiyoReg on each call, so a lasting change to the normal threshold
    // has to go through normalStunThreshold.
    if (Empowered()) {
        stunValue = 0;
        stunPiyoReg = 9999999;
        piyoSubNorm = 99999;
    } else {
        piyoSubNorm = 0;
        stunPiyoReg = normalStunThreshold;
    }
    return 1;
}

// Facing angles here are those of the vector pointing backward, hence the added half turn; the
// extra eighth centres each quarter on its direction. If v's angle is yaw plus pi, h is pi/4 and
// the step is F; if it equals yaw, h is 5 pi/4 and the step is B.
const char* CMonsB901::StepAnime(float yaw, const Vector4& v) {
    float h = yaw - AngleOf(v.x, v.y) + kPiB901 + kPiB901 / 4.0f;
    while (h < 0.0f) h += kTwoPiB901;
    while (h >= kTwoPiB901) h -= kTwoPiB901;
    if (h < kPiB901 / 2.0f) return "ANI_STEP_F";
    if (h < kPiB901) return "ANI_STEP_L";
    if (h < 3.0f * kPiB901 / 2.0f) return "ANI_STEP_B";
    return "ANI_STEP_R";
}

void CMonsB901::ReviveMinions() {
    // Taken by value now, so the later callback uses the place where the boss stood at the time of
    // the call.
    const Vector4 above(Position().x, Position().y, Position().z + 15.0f);
    // The minions step on other workers: they come back after the pass.
    ChangeAfterPass(nullptr, [this, above] {
        int brought = 0;
        for (int i = 0, n = ArrangePool::Count(); i < n && brought < 2; ++i) {
            auto* m = dynamic_cast<CMonster*>(ArrangePool::At(i));
            if (!m || !(m->kind & 0x4) || m->typeCode != kMinionType) continue;
            // Candidates are defeated minions and those parked far off the map; living ones in the
            // field are left alone.
            if (!(m->hp < 1.0f || m->Position().x < -100000.0f)) continue;
            // Strips the rewards, so a minion brought back gives none when it is defeated again.
            CBossSAI_C::ResetMinionAI(m);
            m->hp = m->maxHp;
            m->SetPosVec(above);
            m->ResetToWait();
            m->SetAnimeByName("ANI_RESURRECT", -1, 1);
            m->defeatTimer = 0.0f;
            {
                HitListReadGuard lock;
                SetHitEntryFlags(m, 1);
            }
            // A summoned minion has no home to walk back to: out of view it
            // is parked; it fights at once.
            m->homePos = Vector4(-999999.0f, 0.0f, 0.0f);
            // homePos lies past the -100000 limit tested above, so a minion parked there can be
            // picked again by a later revival.
            m->aiState = 4;
            ++brought;
        }
        if (brought > 0) {
            ++revivals;
            if (CurrentFieldTrace()) FieldTracef("boss", "%s revive %d", placeName[0] ? placeName : name, revivals);
        }
    });
}

void CMonsB901::PlanCombo() {
    // The distance is squared: the limits 100, 49, 16 and 9 stand for 10, 7, 4 and 3 units.
    const float s = leaderDistSq2;
    const bool e = Empowered() != 0;
    const SAnimeSet* anime = GetAnimeData(-1);
    const bool attacking = anime && std::strncmp(anime->name, "ANI_ATK", 7) == 0;
    if (s > 100.0f) {
        defaultMoveOrder = 1;
        maxSpeed = baseMaxSpeed * (e ? 2.0f : 1.0f);
    } else if (s > 49.0f) {
        defaultMoveOrder = 3;
    } else if (s > 16.0f && e) {
        defaultMoveOrder = 3;
    } else {
        orderParam[0] = 10.0f, orderParam[1] = 2.0f, orderParam[2] = 0.1f, orderParam[3] = 0.1f;
        defaultMoveOrder = 11;
        // Between 4 and 7 units this circles at a tenth of the base speed; within 4 units at ten
        // times it.
        maxSpeed = baseMaxSpeed * (s > 16.0f ? 0.1f : 10.0f);
    }
    lastOption = -1;
    // An 8% chance per plan, on the ground and outside an attack. A dodge ends the plan, so no
    // option is drawn with it.
    if (onGround && !attacking && plat::Rand() % 1000 < 80) {
        thinkDelay = 10;
        Vector4 v;
        if (s > 49.0f) {
            v = Vector4(0.0f, -3.0f, 0.0f);
            defaultMoveOrder = 1;
            maxSpeed = baseMaxSpeed * 5.0f;
        } else {
            v = Vector4(0.0f, 5.0f, 0.0f);
            defaultMoveOrder = 11;
            orderParam[0] = 30.0f, orderParam[1] = 5.0f, orderParam[2] = 5.0f, orderParam[3] = 0.1f;
        }
        // Turns the step from the boss's own axes into the world, with a small random spread
        // around that direction.
        v.RotateZ(RandomFloat() * 0.5f - facing - 0.25f);
        // Empowered, the push waits for RunOrders to apply it during the animation; otherwise it
        // acts at once.
        if (e)
            stepImpulse = v;
        else
            forceVec = Vector4(forceVec.x + v.x, forceVec.y + v.y, forceVec.z + v.z);
        SetAnimeByName(StepAnime(facing, v), -1, 1);
        aimMode = 2;
        aimTimer = std::max(aiTimer, 10u);
        return;
    }
    aimMode = 2;
    aimTimer = std::max(aiTimer, 1u);
    int32_t w[8] = {};
    if (e) {
        if (s > 49.0f && s <= 100.0f) w[0] = w[1] = 1000;
        if (s > 9.0f && s <= 49.0f) w[0] = 500, w[2] = 1000;
        // Option 7 outweighs the rest once its timer is 0: at 8 units it holds 10000 of 12000,
        // about 83%.
        if (bossTimers[7] == 0) w[7] = 10000;
    } else {
        if (s > 100.0f) {
            w[6] = 1000;
        } else {
            if (s > 49.0f)
                w[3] = 1000;
            else
                w[4] = 1500, w[5] = 750;
            w[6] = 500;
        }
        // Rewritten on each plan that gets here without empowerment, so option 7 stays closed for
        // a while after the state begins.
        bossTimers[7] = 900;
    }
    int32_t sum = 0;
    for (int32_t x : w) sum += x;
    bool ran = false;
    // Empowered and beyond 10 units, with timer 7 running, all weights are 0; the test on sum then
    // avoids a division by zero.
    if (sum > 0 && thinkDelay < 1) {
        const int32_t pick = plat::Rand() % sum;
        int option = 0;
        // Walks the running total until it passes pick, so zero weights cannot win. Close in
        // without empowerment the sum is 2750: 0 to 1499 gives option 4, up to 2249 option 5, the
        // rest option 6.
        for (int32_t run = 0; option < 8; ++option)
            if ((run += w[option]) > pick) break;
        // An option still cooling down is dropped without a second draw, and the plan runs none.
        if (option < 8 && bossTimers[option] < 1) {
            int32_t cooldown = 0;
            switch (option) {
            case 0: ExecAct(1, 0, 0, 0, 0, 0, 0), cooldown = plat::Rand() % 60 + 45; break;
            case 1: ExecAct(2, 0, 0, 0, 0, 0, 0), cooldown = plat::Rand() % 30 + 15; break;
            case 2: ExecAct(6, 0, 0, 0, 0, 0, 0), cooldown = plat::Rand() % 15 + 5; break;
            case 3: ExecAct(2, 0, 0, 0, 0, 0, 0), cooldown = plat::Rand() % 60 + 30; break;
            case 4: ExecAct(3, 0, 0, 0, 0, 0, 0), cooldown = plat::Rand() % 30 + 10; break;
            case 5: ExecAct(4, 0, 0, 0, 0, 0, 0), cooldown = plat::Rand() % 90 + 60; break;
            case 6: {
                ExecAct(5, 0, 0, 0, 0, 0, 0);
                const SAnimeSet* now = GetAnimeData(-1);
                // The minions return only if the attack animation is really playing after ExecAct.
                if (now && std::strcmp(now->name, "ANI_ATK5") == 0) ReviveMinions();
                cooldown = plat::Rand() % 90 + 150;
                break;
            }
            default:
                ClearCombo();
                PushCombo(16, 0, 0, 0, 0, 0, 0, 2);
                PushCombo(4, 0, 0, 0, 0, 0, 0, 2);
                thinkDelayReload = plat::Rand() % 30 + 30;
                break;
            }
            // Holds the current heading for the attack, and aimMode 0 below replaces the aiming
            // set earlier in this plan.
            targetFacing = facing;
            Vector4 mv(0.0f, -0.1f, 0.0f);
            mv.RotateZ(-facing);
            SetMoveVec(mv.x, mv.y, mv.z);
            bossTimers[option] = cooldown;
            thinkDelay = 10;
            defaultMoveOrder = 3;
            aimMode = 0;
            lastOption = option;
            ran = true;
        }
    }
    // An attack still playing from an earlier plan also keeps its order and aim fixed.
    if (!ran && attacking) {
        defaultMoveOrder = 3;
        aimMode = 0;
    }
}
