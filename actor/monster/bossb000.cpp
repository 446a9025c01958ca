// The arena boss's plan, charge, swoon, hearts and camera.
#include "actor/monster/bossb000.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "actor/charatari.h"
#include "actor/monster/bosscomp.h"
#include "actor/monster/devkeys.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "field/slowmotion.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {

// Three entry points share the cooldowns array, the character variables and maxSpeed. PlanCombo()
// picks one plan number from a single roll, the leader's range and bearing, and stores its
// cooldown negated. Act() counts down only positive entries, so a cooldown starts to run at the
// next plan, which flips the signs. Update() reads the playing clip to set the speed of a charge
// and the length of a swoon, and refreshes camera, hearts and wall effects. OnInit() has to run
// first because it stores baseSpeed, from which the later speeds are computed.
constexpr float kPiB000 = 3.14159298f;
constexpr float kQuarter = kPiB000 / 4.0f, kThreeQuarters = 3.0f * kPiB000 / 4.0f;
constexpr float kDegB000 = 0.0174533f;
constexpr int kNothing = 12, kUndecided = -1;

// Takes off or adds whole turns until the angle lies within half a turn of zero; both ends stay as
// they are. An input of 4.0 comes back as about -2.283.
float WrapB000(float a) {
    while (a > kPiB000) a -= 2.0f * kPiB000;
    while (a < -kPiB000) a += 2.0f * kPiB000;
    return a;
}

}  // namespace

const Vector4 CMonsB000::kCentre(162.42f, 400.405f, -28.14f);

void CMonsB000::SetVar(int n, int32_t value) {
    ScrValue v;
    v.SetInt(value);
    SetChrVar(v, n);
}

// The variable may hold a float or an integer, so a float is rounded and callers such as Hearts()
// can simply test for zero.
int32_t CMonsB000::Var(int n) {
    ScrValue v;
    GetChrVar(v, n);
    return v.IsFloat() ? RoundToInt(v.f) : v.i;
}

void CMonsB000::OnInit() {
    thinkDelay = 90;
    defaultMoveOrder = 3;
    noRecoil = 1;
    for (int p : {0, 2, 5}) SetPartNoRecoil(p, 1);
    scaleXY = scaleZ = 1.0f;
    // SetSpeed() overwrites maxSpeed, so the starting value is kept here and later speeds are
    // worked out from it rather than from the last speed set.
    baseSpeed = maxSpeed;
    ailmentImmune = 0xFFFFFFFFu;
    const ObjSetLibrary* lib = ObjSets();
    atk1Anime = lib ? lib->FindAnime(objSetId, "ANI_ATK1") : -1;
    atk1bAnime = lib ? lib->FindAnime(objSetId, "ANI_ATK1B") : -1;
    std::fill(std::begin(cooldowns), std::end(cooldowns), 0);
    comboStreak = 0;
    // -1 is neither open nor closed, so the first Hearts() call acts whichever state variable 34
    // holds and brings the defense of part 0 into line.
    heartsOpen = -1;
    const char* hearts[3] = {"Bone_chest_center", "Bone_heart", "Bone_heart02"};
    const char* nulls[4] = {"Null_EF_LBarm01", "Null_EF_LCarm01", "Null_EF_RBarm01", "Null_EF_RCarm01"};
    for (int i = 0; i < 3; ++i) heartNodes[i] = heartNodes2[i] = modelRoot ? modelRoot->FindNode(hearts[i]) : nullptr;
    for (int i = 0; i < 4; ++i) effectNulls[i] = modelRoot ? modelRoot->FindNode(nulls[i]) : nullptr;
    std::fill(std::begin(nullTouching), std::end(nullTouching), 0);
    // Mark for measuring damage: PlanCombo() uses the drop since this value to allow a charge,
    // Update() to shorten a swoon. The swoon clips move the mark.
    hpAtMark = GetStatus(2);
    if (CGame* game = ArrangeGame()) {
        game->currentBoss = this;
        game->bossGaugeLayers = 1;
    }
}

int CMonsB000::Action() {
    // Development key: right Ctrl + P halves the HP.
    if (devkeys::Down(devkeys::kRightCtrl) && devkeys::Pressed(devkeys::kP)) hp = maxHp * 0.5f - 1.0f;
    return CBossSAI::Action();
}

// The a >= 0 test keeps a negative clip id from matching an aniSwoonS that was never found.
int CMonsB000::IsExtraMoveAnime() {
    const int a = GetAnime(-1);
    return a >= 0 && a == aniSwoonS;
}

int CMonsB000::OnDefeat(int argument) { return DefeatWithoutHits(argument); }

int CMonsB000::RunOrders(float step0, float step1, int layer) { return CCharMgr::RunOrders(step0, step1, layer); }

// Going back flips facing and targetFacing together, so no turn is left between them. The angle is
// not wrapped here; PlanCombo() wraps the difference when it measures the leader's bearing.
void CMonsB000::TurnAround(bool back) {
    aiTimer = 10;
    if (back) {
        defaultMoveOrder = 4;
        facing = targetFacing = facing + kPiB000;
    } else {
        defaultMoveOrder = 1;
        targetFacing = facing;
    }
}

// Plans count from 0 and acts from 1, so plan 3 runs act 4.
void CMonsB000::RunAttack(int k) {
    ExecAct(static_cast<int8_t>(k + 1), 30, 0, 0, 0, 0, 0);
    TraceBoss("%s %d", k == 0 ? "charge" : k >= 7 && k <= 11 ? "combo" : "attack", k);
}

int CMonsB000::Act() {
    if (devkeys::Pressed(devkeys::kP))
        SetAnimeByName("ANI_ATK1", -1, 1);
    else if (devkeys::Pressed(devkeys::kO))
        SetAnimeByName("ANI_WAIT", -1, 1);
    else if (devkeys::Pressed(devkeys::kI))
        moveOrder = 1, aiTimer = 90;
    // Negative entries are left alone: they belong to the plan now running and wait for
    // PlanCombo() to turn them positive.
    for (int32_t& c : cooldowns)
        if (c > 0) --c;
    if (AnimeNameHas(this, "ANI_ATK")) {
        if (AnimeNameHas(this, "ANI_ATK4")) {
            float f = 1.0f;
            // In the air the boss slows as it nears the leader within 4 units: at 2 units the
            // squared distance is 4, giving a quarter of baseSpeed. On the ground f is not used.
            if (defaultMoveOrder != 4 && defaultMoveOrder != 12 && leaderDistSq2 < 16.0f) f = leaderDistSq2 / 16.0f;
            SetSpeed(onGround ? baseSpeed : baseSpeed * f);
        } else if (cooldowns[kComboCooldown] >= 0) {
            // A running combo keeps its cooldown negative, so the 1 that PlanCombo() put in
            // variable 35 lasts through its attacks; for a single attack it is cleared here.
            SetVar(35, 0);
        }
    }
    return 1;
}

void CMonsB000::PlanCombo() {
    const int r = plat::Rand() % 10000;
    const Vector4& me = Position();
    const float ax = me.x - kCentre.x, ay = me.y - kCentre.y;
    const float a = ax * ax + ay * ay;
    GameMain* gm = ArrangeGameMain();
    CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
    const Vector4 lp = leader ? leader->SharedPosition() : me;  // the leader moves on its own worker
    Vector4 out(me.x - kCentre.x, me.y - kCentre.y, me.z - kCentre.z);
    Vector4 to(lp.x - me.x, lp.y - me.y, lp.z - me.z);
    auto unit = [](Vector4& v) {
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (l > 0.0f) v = Vector4(v.x / l, v.y / l, v.z / l);
    };
    unit(out);
    unit(to);
    // Cosine between the outward direction and the direction to the leader: zero or more means the
    // leader is on the outer side. A zero-length vector stays zero and gives 0.
    const float u = out.x * to.x + out.y * to.y + out.z * to.z;
    // Angle between facing and the leader's bearing, folded to 0 up to half a turn; the branches
    // below split it at an eighth and three eighths of a turn.
    const float b = std::fabs(WrapB000(facing - (AngleOf(lp.x - me.x, lp.y - me.y) + kPiB000)));
    SetSpeed(baseSpeed);
    // Starts the cooldowns of the previous plan. This must come before the tests below, which look
    // for zero; a recovery stored as -60 becomes 60 and then takes 60 Act() calls to run out.
    for (int32_t& c : cooldowns)
        if (c < 0) c = -c;
    // While recovery runs, k is kNothing rather than kUndecided, which shuts out the edge attack
    // and the single attacks chosen further down.
    int k = cooldowns[kRecovery] != 0 ? kNothing : kUndecided;
    int chosenCooldown = 0;
    aimMode = 2;
    aimTimer = 999999;
    defaultMoveOrder = 3;
    auto faceAway = [&](bool back) {
        defaultMoveOrder = back ? 4 : 1;
        aiTimer = 10;
        if (back) facing += kPiB000;
        targetFacing = facing;
    };
    auto turnAttack = [&] {
        k = 3;
        chosenCooldown = 570;
    };
    lastPlan = kNothing;
    // The arena's edge.
    if (a >= 64.0f) {
        // From 8 units off the centre the movement is set even when no attack is taken. The roll
        // is split at 5000, so either side gets half of it, and attack 3 must have cooled down.
        const bool outward = u >= 0.0f;
        const bool take = k == kUndecided && (outward ? cooldowns[3] <= 0 && r >= 5000 : cooldowns[3] == 0 && r < 5000);
        if (take) SetVar(35, 0), aimMode = 1;
        faceAway(outward);
        if (take) {
            turnAttack();
            goto single;
        }
    }
    if (k != kNothing && k != kUndecided) return;
    {
        const float s = leaderDistSq2;
        // The heavy charge.
        if (cooldowns[kComboCooldown] == 0 && r < 2500) {
            // Share of status 1 lost since the mark, with the divisor held at 1 or more. A charge
            // needs a loss of 0.2 or two combos in a row since the last charge.
            const float lost = (hpAtMark - GetStatus(2)) / std::max(GetStatus(1), 1.0f);
            if (comboStreak >= 2 || lost >= 0.2f) {
                SetVar(33, hp < maxHp * 0.5f ? 1 : 0);
                defaultMoveOrder = 1;
                comboStreak = 0;
                SetSpeed(baseSpeed * 2.0f);
                if (gm && gm->camera) {
                    std::lock_guard<std::mutex> lock(GameCameraLock());  // other workers zoom it too
                    gm->camera->StartZoomFOV(this, 90, 1.65f, 3.0f);
                }
                AddSlowMotion(0.75f, 90);
                k = 0;
                // The charge has no cooldown of its own and leaves the combo cooldown at zero;
                // clearing comboStreak above is what spaces charges out.
                chosenCooldown = 0;
                goto single;
            }
            // Bands end at 6, 12 and 18 units, compared as squares: with the leader ahead at 10
            // units, s is 100 and plan 7 is chosen.
            if (b < kQuarter)
                k = s < 36.0f ? 8 : s < 144.0f ? 7 : s < 324.0f ? 9 : 10;
            else if (b < kThreeQuarters && s >= 144.0f && s < 324.0f)
                k = 11;
            // The upper bound keeps kNothing, which is 12, from counting as a combo.
            if (k >= 7 && k <= 11) ++comboStreak, chosenCooldown = 300;
        }
        if (k == kUndecided) {
            auto ready = [&](int n) { return cooldowns[n] == 0; };
            // The roll is not drawn again, so a band whose attack is still cooling gives no attack
            // instead of passing to the next one. With limits 3500, 8000 and 9500, a roll of 6000
            // can only start attack 6.
            auto farBand = [&](int lo, int mid, int hi) {
                if (ready(4) && r < lo) {
                    k = 4, chosenCooldown = 240;
                } else if (r >= lo && r < mid && ready(6)) {
                    k = 6, chosenCooldown = 600;
                } else if (r >= mid && r < hi && ready(3)) {
                    SetVar(35, 1);
                    turnAttack();
                    defaultMoveOrder = 1;
                    targetFacing = facing;
                    aiTimer = 10;
                } else {
                    aiTimer = 10;
                    if (defaultMoveOrder == 3) defaultMoveOrder = 1, aiTimer = 30, targetFacing = facing;
                }
            };
            if (b < kQuarter) {
                if (s < 36.0f) {
                    if (ready(2) && r < 3500) {
                        k = 2, chosenCooldown = 300;
                    } else if (r >= 3500 && r < 5000 && ready(3)) {
                        SetVar(35, 1);
                        turnAttack();
                        TurnAround(plat::Rand() & 1);
                    } else {
                        aiTimer = 10;
                        // Order 3 is the value set at the top of the plan, so this backs off only
                        // if the arena's edge has not already chosen a direction.
                        if (defaultMoveOrder == 3) {
                            defaultMoveOrder = 4, aiTimer = 30;
                            facing += kPiB000;
                            targetFacing = facing;
                        }
                        return;
                    }
                } else if (s < 144.0f) {
                    if (ready(1) && r < 6000) {
                        k = 1, chosenCooldown = 180;
                    } else if (r >= 6000 && r < 9000 && ready(2)) {
                        k = 2, chosenCooldown = 300;
                    } else if (r >= 9000 && r < 9200 && ready(3)) {
                        turnAttack();
                    } else {
                        aiTimer = 10;
                        return;
                    }
                } else if (s < 324.0f) {
                    farBand(3500, 8000, 9500);
                    if (k == kUndecided) return;
                } else {
                    farBand(3000, 5000, 7000);
                    if (k == kUndecided) return;
                }
            } else if (b < kThreeQuarters) {
                if (s < 144.0f) {
                    if (ready(3)) {
                        turnAttack();
                    } else {
                        aiTimer = 10;
                        return;
                    }
                } else if (ready(5) && r < 5000) {
                    k = 5, chosenCooldown = 450;
                } else if (ready(3) && r >= 5000 && r < (s < 324.0f ? 7000 : 9000)) {
                    SetVar(35, 1);
                    turnAttack();
                    defaultMoveOrder = 1;
                    targetFacing = facing;
                    aiTimer = 10;
                } else {
                    aiTimer = 10;
                }
            } else {
                if (ready(3) && r < 1000) {
                    SetVar(35, 1);
                    turnAttack();
                    if (s > 324.0f) {
                        defaultMoveOrder = 1;
                        targetFacing = facing;
                        aiTimer = 10;
                    } else {
                        TurnAround(u >= 0.0f);
                    }
                } else {
                    aiTimer = 10;
                    return;
                }
            }
        }
    }
    // Both kUndecided and kNothing end here, leaving the cooldowns and lastPlan untouched.
    if (k < 0 || k > 11) return;
    if (k >= 7) {
        if (k == kNothing) return;
        // Row k - 7 is queued in order and followed by 4: plan 9 queues 7, 5, 7, 4.
        static const int8_t kCombos[5][3] = {{2, 3, 7}, {3, 3, 6}, {7, 5, 7}, {5, 5, 6}, {6, 6, 7}};
        // All five combos share one cooldown slot, apart from those of the single attacks, which
        // use their plan number as index.
        cooldowns[kComboCooldown] = -chosenCooldown;
        cooldowns[kRecovery] = -90;
        ClearCombo();
        for (int8_t t : kCombos[k - 7]) PushCombo(t, 0, 0, 0, 0, 0, 0, 3);
        PushCombo(4, 0, 0, 0, 0, 0, 0, 1);
        SetVar(35, 1);
        lastPlan = k;
        return;
    }
single:
    RunAttack(k);
    cooldowns[k] = -chosenCooldown;
    cooldowns[kRecovery] = -60;
    lastPlan = k;
}

void CMonsB000::Camera() {
    GameMain* gm = ArrangeGameMain();
    if (!gm || !gm->camera) return;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    Vector4 p(0.0f, -8.0f, 0.0f);
    p.RotateZ(gm->camera->GetYaw());
    const Vector4 target = gm->camera->GetTarget();
    p = Vector4(p.x + target.x, p.y + target.y, p.z + target.z);
    const float q = (p.x - kCentre.x) * (p.x - kCentre.x) + (p.y - kCentre.y) * (p.y - kCentre.y);
    float distance = 9.0f, pitch = 8.0f;
    if (q > 324.0f) {
        // The camera pulls back when a point 8 units from its target leaves an 18-unit circle, and
        // reaches its limit at 25. At 21.5 units t is 0.5, so distance is 14 and pitch 25 degrees.
        const float t = (std::sqrt(q) - 18.0f) / 7.0f;
        distance = std::min(9.0f + 10.0f * t, 19.0f);
        pitch = std::min(8.0f + 34.0f * t, 42.0f);
    }
    cameraFocus = Position();
    PresetCameraParams c;
    c.distance = distance;
    c.perspective = 50.0f * kDegB000;
    c.pitch = pitch * kDegB000;
    c.lookHeight = 2.0f;
    c.maxBlend = 2.0f;
    c.faceFromOther = 1;
    c.nearRange = 10.0f;
    c.nearExponent = 1.5f;
    c.easeFrames = 3;
    // The parameters carry a pointer, so it goes to a member, which outlives this call, and not to
    // a local.
    c.otherPoint = &cameraFocus;
    gm->camera->SavePreset(1, 0, 0);
    gm->camera->SetBossCameraParams(c);
}

void CMonsB000::Hearts() {
    const int32_t open = Var(34);
    CSubAtari* part = GetPart(0);
    // Acts only on a change of state, so the clips are queued once and not on each update.
    if (open && heartsOpen != 1) {
        heartsOpen = 1;
        for (CObj* n : heartNodes) CBossSAI_C::QueueNodeClip(n, "open", 0);
        if (part) part->defense = defense;
    } else if (!open && heartsOpen != 0) {
        heartsOpen = 0;
        for (CObj* n : heartNodes) {
            CBossSAI_C::QueueNodeClip(n, "close", 0);
            CBossSAI_C::QueueNodeClip(n, "close_fix", 1);
        }
        if (part) part->defense = defense * 9999.99f;
    }
}

void CMonsB000::EffectNulls() {
    GameMain* gm = ArrangeGameMain();
    if (!gm) return;
    for (int i = 0; i < 4; ++i) {
        if (!effectNulls[i]) continue;
        const Vector4 at = effectNulls[i]->m_world.CopyTranslation();
        const bool touches = gm->HitTestMap(at, (i & 1) ? 0.95f : 0.75f, nullptr, 3, nullptr, nullptr) != 0;
        // The flag holds until the null leaves the map geometry, so a lasting contact spawns one
        // effect and a fresh contact another.
        if (touches && !nullTouching[i]) {
            nullTouching[i] = 1;
            gm->SpawnEffect(100101, at, Vector4(), nullptr, this, nullptr, 0);
        } else if (!touches) {
            nullTouching[i] = 0;
        }
    }
}

int CMonsB000::Update(int argument, int phase, int fieldObject) {
    if (initDone) {
        ArrangePassLock lock(*this);
        const int a = GetAnime(-1);
        Camera();
        const int32_t T = stunPiyoReg;
        if (a >= 0 && (a == atk1Anime || a == atk1bAnime)) {
            piyoSubNorm = 0;
            if (onGround) {
                // Speed builds by 0.05 of baseSpeed per grounded update, about 40 updates from
                // rest to double speed. Leaving the ground starts it again from zero.
                if (chargeFactor < 2.0f) chargeFactor += 0.05f;
                SetSpeed(baseSpeed * chargeFactor);
            } else {
                chargeFactor = 0.0f;
                SetSpeed(0.0f);
            }
            // The charge itself adds stun only below five sixths of T; being blocked asks for the
            // last sixth. With T at 6000 that is 2 per update up to 5000, then 1000 on the crush.
            if (stunValue < T - T / 6) AddStun(T >> 11, 1);
            if (blockedCount > 2) {
                const ObjSetLibrary* lib = ObjSets();
                const char* crush = a == atk1bAnime ? "ANI_ATK1B_CRUSH" : "ANI_ATK1_CRUSH";
                const int id = lib ? lib->FindAnime(objSetId, crush) : -1;
                if (id >= 0) SetAnime(id, -1, 0);
                AddStun(T / 6, 1);
            }
        } else if (a >= 0 && a == aniSwoonS) {
            moveOrder = 7;
            moveGoal = kCentre;
            aiTimer = aimTimer = 10;
            aimMode = 0;
            stunTime = 0.0f;
            SetSpeed(baseSpeed * 2.0f);
            // Until the clip reaches this stage stunTime is held at zero; then the gathered stun
            // becomes the swoon's time and damage is counted afresh.
            if (layers[0].processValue == 100) stunTime = static_cast<float>(stunValue), hpAtMark = GetStatus(2);
        } else if (a >= 0 && a == aniSwoon) {
            // Damage during the swoon shortens it: losing 10 percent of status 1 gives t = 0.32,
            // so stunTime is cut to at most 68 percent of T. A loss of 31.25 percent brings the
            // limit to zero.
            const float t = (hpAtMark - GetStatus(2)) / std::max(GetStatus(1), 1.0f) * 3.2f;
            if (T > 0 && stunTime / static_cast<float>(T) > 1.0f - t)
                stunTime = static_cast<float>(RoundToInt((1.0f - t) * static_cast<float>(T)));
            SetSpeed(baseSpeed);
        } else if (a >= 0 && a == aniSwoonE) {
            // Moves the mark past the damage taken in the swoon, so it does not count towards the
            // next charge.
            hpAtMark = GetStatus(2);
        } else {
            piyoSubNorm = 999999;
        }
        Hearts();
        EffectNulls();
    }
    // Runs after the scope above has ended, so the pass lock is no longer held.
    return CMonster::Update(argument, phase, fieldObject);
}
