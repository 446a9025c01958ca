// The rooted boss's plan, arms, floor, circle and camera.
#include "actor/monster/bossb050.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "actor/motion/objset.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {
constexpr float kPiB050 = 3.1415927f;
constexpr float kToDeg = 57.29578f;

float WrapB050(float a) {
    while (a > kPiB050) a -= 2.0f * kPiB050;
    while (a < -kPiB050) a += 2.0f * kPiB050;
    return a;
}

// An animation that find() could not resolve has id -1; the sign test keeps it from ever counting
// as playing.
bool PlaysB050(CCharMgr* c, int id) { return id >= 0 && c->GetAnime(-1) == id; }
}  // namespace

const Vector4 CMonsB050::kRoot(20.9f, 109.21f, -19.45f);

// F is the signed step from b to a. The angle is moved when it lies inside the arc, or when one
// more step of the same size would carry it in from outside; it then goes to the edge on b's side
// of the arc's middle. Narrow arc, a = 0.1, b = 0.5: 0.1 is inside and 0.5 is above the middle
// -0.209, so the result is 0.19199. With a equal to b the step is zero and only the inside test
// counts.
float CMonsB050::ClampTurn(float a, float b, bool wide) {
    const float A = WrapB050(a), B = WrapB050(b), F = WrapB050(a - b);
    const float lo = wide ? kWideLo : kNarrowLo, hi = wide ? kWideHi : kNarrowHi;
    if ((A <= lo && A + F > lo) || (A >= hi && A + F < hi) || (lo < A && A < hi))
        return B - (lo + hi) / 2.0f < 0.0f ? lo : hi;
    return A;
}

// Angle 0 points along -y from the root, and the height stays the root's: t = 0 gives (20.9,
// 94.71, -19.45).
Vector4 CMonsB050::CirclePoint(float t) {
    Vector4 o(0.0f, -kRadius, 0.0f);
    o.RotateZ(t);
    return Vector4(kRoot.x + o.x, kRoot.y + o.y, kRoot.z + o.z);
}

void CMonsB050::OnInit() {
    thinkDelay = thinkDelayReload = 90;
    defaultMoveOrder = 2;
    noRecoil = 1;
    SetPartNoRecoil(-1, 1);
    SetPartHitEnabled(12, 0);
    SetPartHitEnabled(13, 0);
    moveGoal = Position();
    int arms = 0;
    // Takes the first eight matching parts; slots left over keep -1 and null, which BreakArms and
    // the effect loop below test for.
    for (int n = 0; n < partCount && arms < 8; ++n) {
        CSubAtari* p = GetPart(n);
        // A part's kind is the HP mode word its set entry leaves in it (a
        // type-0 entry makes no part, so the shape type cannot be it).
        if (!p || p->hpMode != 0) continue;
        armNodes[arms] = p->ownerNode;
        armParts[arms] = n;
        p->SetMode(1);  // kind 1: its blows go on to the boss, whose HP breaks the arms
        ++arms;
    }
    scaleXY = scaleZ = 1.0f;
    ailmentImmune = 0xFFFFFFFFu;
    lastOption = -1;
    const ObjSetLibrary* lib = ObjSets();
    auto find = [&](const char* n) { return lib ? lib->FindAnime(objSetId, n) : -1; };
    atk2Anime = find("ANI_ATK2"), atk3Anime = find("ANI_ATK3"), atk4Anime = find("ANI_ATK4"), uni1Anime = find("ANI_UNI1");
    for (int i = 0; i < 8; ++i)
        if (CSubAtari* arm = armParts[i] >= 0 ? GetPart(armParts[i]) : nullptr)
            arm->deadEffect = arm->weakEffect = 2050050;
    // The node keeps a pointer to this member, so the matrix must live as long as the node uses
    // it. It is made identity before the pitch is read, because AnimatedHeadPitch inverts it; the
    // smoothed value then starts at the current pitch and the head does not jump.
    if (nodeHead) {
        headMatrix.Identity();
        nodeHead->m_extramat = &headMatrix;
        headLiftSmooth = headLiftPitch = AnimatedHeadPitch();
    }
    if (CGame* game = ArrangeGame()) {
        game->currentBoss = this;
        game->bossGaugeLayers = 0;
    }
}

// Needs nodeHead; both callers test it first.
float CMonsB050::AnimatedHeadPitch() {
    // The node's world holds last frame's lift: taken back out first.
    Vector4 local(0.0f, -1.0f, 0.0f, 0.0f), f;
    if (nodeHead->m_extramat == &headMatrix) {
        Matrix4 undo;
        MatrixInverseAffine(undo, headMatrix);
        TransformNormal(local, Vector4(0.0f, -1.0f, 0.0f, 0.0f), undo);
    }
    TransformNormal(f, local, nodeHead->m_world);
    return AngleOf(f.z, std::sqrt(f.x * f.x + f.y * f.y));
}

// Returns 1 when a lift was set, 0 when there is no head or this is not the ready, current boss.
// The pitch must be measured before headMatrix is rewritten, since the node's world still holds
// the lift that the old matrix describes.
int CMonsB050::UpdateHeadLook() {
    CGame* game = ArrangeGame();
    if (!nodeHead) return 0;
    if (!initDone || !game || game->currentBoss != this) {
        headMatrix.Identity();
        return 0;
    }
    nodeHead->m_extramat = &headMatrix;
    headLiftPitch = AnimatedHeadPitch();
    ScrValue v;
    GetChrVar(v, 35);
    const int32_t lift = v.IsFloat() ? RoundToInt(v.f) : v.i;
    float goal = headLiftPitch;
    // With variable 35 at zero, or nobody to look at, the goal stays the animated pitch and the
    // lift eases out.
    if (lift) {
        GameMain* gm = ArrangeGameMain();
        CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
        CCharMgr* t = lockTarget && lockTarget != leader ? lockTarget : leader;
        if (t) {
            const Vector4 head = nodeHead->m_world.CopyTranslation(), at = t->SharedPosition();
            Vector4 g(at.x - head.x, at.y - head.y, at.z - head.z);
            const float u = std::sqrt(g.x * g.x + g.y * g.y);
            // Mode 2 aims below the target, more so with distance up to 10 units and with a higher
            // last arm index: arm 7 at 10 units or more gives 4 units, at 5 units 2, and arm 0 at
            // 10 units gives 3.
            if (lift == 2)
                g.z -= (static_cast<float>(lastIntactArm) / 7.0f * 0.25f + 0.75f) * (std::min(u, 10.0f) / 10.0f) * 4.0f;
            goal = WrapB050(AngleOf(g.z, u));
        }
    }
    // Half the gap closes at each call, whatever timeStep is: from 0 toward 0.8 it goes 0.4, 0.6,
    // 0.7.
    headLiftSmooth = (goal + headLiftSmooth) / 2.0f;
    // Only the difference is applied, because the animation already carries headLiftPitch.
    MatrixRotationZ(headMatrix, -(headLiftSmooth - headLiftPitch));
    return 1;
}

// Once command 50 has put the boss at its new circle point, it faces the root at once; setting
// targetFacing too leaves no turn to finish.
void CMonsB050::OnComboStep() {
    if (comboCursor > 0 && comboQueue[comboCursor - 1].head.actionType == 50) {
        const Vector4& p = Position();
        facing = targetFacing = -(kPiB050 - AngleOf(kRoot.x - p.x, kRoot.y - p.y));
    }
}

// One arm at most goes per call, so a heavy blow breaks several over successive updates. With 8
// arms and 900 maximum HP, 800 HP gives 799/900 = 0.888, below 8/9, and an arm breaks; the next
// waits for 7/9. intactArms keeps the count from before the break.
int CMonsB050::BreakArms() {
    intactArms = 0;
    int intact[8];
    // Node flag 0x20 is the only record of a broken arm. lastIntactArm ends as the highest intact
    // index and keeps its value when none is left.
    for (int i = 0; i < 8; ++i)
        if (armParts[i] >= 0 && armNodes[i] && !(armNodes[i]->m_flags & 0x20)) intact[intactArms++] = i, lastIntactArm = i;
    const float share = (GetStatus(2) - 1.0f) / std::max(GetStatus(1), 1.0f);
    if (intactArms <= 0 || static_cast<float>(intactArms) / 9.0f <= share) return -1;
    const int arm = intact[plat::Rand() % intactArms];
    armNodes[arm]->SetFlagsRecursive(0x20);
    const Vector4 at = armNodes[arm]->m_world.CopyTranslation();
    if (GameMain* gm = ArrangeGameMain()) {
        gm->SpawnEffect(2050050, at, Vector4(), nullptr, this, nullptr, 0);
        gm->PlaySE3DAt(441, at);
    }
    return arm;
}

int CMonsB050::Update(int argument, int phase, int fieldObject) {
    if (!initDone || hp < 1.0f) {
        intactArms = 8;
        return CMonster::Update(argument, phase, fieldObject);
    }
    {
        // The lock covers this block only and is released before the base update runs.
        ArrangePassLock lock(*this);
        GameMain* gm = ArrangeGameMain();
        CGame* game = ArrangeGame();
        CCharMgr* leader = gm ? gm->GetLeader() : nullptr;
        if (gm && gm->camera && leader && !(game && (game->fieldFlags & 0x4))) {
            const Vector4 l = leader->SharedPosition();
            Vector4 f(Position().x - l.x, Position().y - l.y, 0.0f);
            // Only the x offset sets the limit, and y shrinks in the same ratio: (25, -30) becomes
            // (10, -12).
            if (std::fabs(f.x) > 10.0f) {
                const float k = 10.0f / std::fabs(f.x);
                f.x *= k, f.y *= k;
            }
            cameraFocus = Vector4(f.x + l.x, std::min(f.y + l.y, l.y), l.z + 1.0f);
            PresetCameraParams c;
            c.distance = 12.0f;
            c.perspective = 0.87266f;
            c.pitch = 0.17453f;
            c.lookHeight = 1.0f;
            c.maxBlend = 1.5f;
            c.easeFrames = 3;
            // A pointer is handed over, so the focus is a member and not a local of this call.
            c.otherPoint = &cameraFocus;
            // Taken while the pass lock is held: keep this order, pass lock first and camera lock
            // second.
            std::lock_guard<std::mutex> camLock(GameCameraLock());
            gm->camera->SavePreset(3, 0, 0);
            gm->camera->SetBossCameraParams(c);
        }
        if (BreakArms() >= 0) TraceBoss("arm break %d", 8 - intactArms + 1);
        Vector4& p = Position();
        if (gm) {
            const float f = gm->GetGroundHeight(p) - 0.5f;
            floorTarget = f - 0.62f;
            // Closes 5% of the gap to floorTarget per unit of timeStep, once below f. Over ground
            // 0, f is -0.5 and the target -1.12; from -0.6 the first step is -0.026.
            if (p.z < f) p.z += timeStep * (0.95f * p.z + 0.05f * floorTarget - p.z);
        }
        // Moving the mark from 1 to 2 counts each strike once in variable 34, which PlanCombo
        // clears before action 4.
        if (PlaysB050(this, atk4Anime) && layers[0].processValue == 1) {
            ScrValue v;
            GetChrVar(v, 34);
            v.SetInt(v.GetInt() + 1);
            SetChrVar(v, 34);
            layers[0].processValue = 2;
        }
        // In these animations the boss drifts 2.5% of the way per unit of timeStep to the circle
        // point lying in moveGoal's direction from the root; in others its place is left alone.
        if (PlaysB050(this, aniWait) || PlaysB050(this, aniRotateL) || PlaysB050(this, aniRotateR) ||
            PlaysB050(this, atk2Anime) || PlaysB050(this, atk3Anime) || PlaysB050(this, atk4Anime)) {
            const Vector4 c = CirclePoint(kPiB050 - AngleOf(moveGoal.x - kRoot.x, moveGoal.y - kRoot.y));
            SetPos(p.x + timeStep * (0.025f * c.x - 0.025f * p.x), p.y + timeStep * (0.025f * c.y - 0.025f * p.y), p.z);
        }
    }
    return CMonster::Update(argument, phase, fieldObject);
}

void CMonsB050::PlanCombo() {
    (void)plat::Rand();
    aimMode = 0;
    aimTimer = 999999;
    aiTimer = 5;
    struct Option {
        int32_t weight, action;
    };
    const Option options[6] = {{0, 1}, {100, 2}, {100, 3}, {200, 4}, {100, 44}, {100, 27}};
    const int32_t cooldowns[6] = {0, 90, 90, 90, 600, (plat::Rand() & 1) ? 600 : 0};
    const bool calm = PlaysB050(this, aniWait) || PlaysB050(this, aniRotateL) || PlaysB050(this, aniRotateR);
    int32_t w[6], total = 0;
    for (int i = 0; i < 6; ++i) {
        w[i] = options[i].weight;
        // An option is closed if it was the last one drawn, its timer runs, or the boss is not in
        // a wait or turn animation; index 4, the wait, is exempt from the last test. Option 0 has
        // no weight, so it is never drawn, only fallen back on.
        if ((lastOption >= 1 && i == lastOption) || bossTimers[i] > 0 || (i != 4 && !calm)) w[i] = 0;
        total += w[i];
    }
    // With no weight left, pick is -1 and the first running sum, 0, already exceeds it: option 0.
    // With all open, total is 600 and pick 150 passes sums 0 and 100 and stops at 200, index 2.
    const int32_t pick = total > 0 ? plat::Rand() % total : -1;
    int chosen = 0;
    for (int32_t run = 0; chosen < 6; ++chosen)
        if ((run += w[chosen]) > pick) break;
    if (chosen >= 6) chosen = 0;
    lastOption = chosen;
    bossTimers[chosen] = cooldowns[chosen];
    const int action = options[chosen].action;
    // The wait runs directly and returns before ClearCombo, so the queue and thinkDelayReload stay
    // as they were.
    if (action == 44) {
        ExecAct(44, static_cast<int16_t>(150 + plat::Rand() % 90), 0, 0, 0, 0, 0);
        return;
    }
    const Vector4& me = Position();
    if (action == 4) {
        ScrValue v;
        v.SetInt(0);
        SetChrVar(v, 34);
    }
    ClearCombo();
    switch (action) {
    case 1: {
        CCharMgr* t = lockTarget;
        if (!t)
            if (GameMain* gm = ArrangeGameMain()) t = gm->GetLeader();
        const Vector4 tp = t ? t->SharedPosition() : me;
        const float a = kPiB050 - AngleOf(tp.x - me.x, tp.y - me.y);
        const float b = kPiB050 - AngleOf(kRoot.x - me.x, kRoot.y - me.y);
        const float d = std::clamp(WrapB050(a - b), -0.5236f, 0.5236f);
        // A line leaving a circle point at d from the centre's direction meets the far side at 2d
        // round the centre, so d = 0.3 gives b + 0.6. The clamp on d keeps the first aim within 30
        // degrees of the root.
        const float t1 = ClampTurn(b + 2.0f * d, b + 2.0f * d, false);
        const Vector4 c1 = CirclePoint(t1);
        const float e = WrapB050(kPiB050 - AngleOf(c1.x - me.x, c1.y - me.y));
        float s = 0.5236f + RandomFloat() * 0.17453f;
        if (!((plat::Rand() & 0x7FF) <= 1023)) s = -s;
        const float t2p = t1 + s;
        const float t2 = ClampTurn(t2p, t1, true);
        float t3 = t2;
        // When the clamp changed the angle, the point goes another 30 to 40 degrees beyond. From
        // t1 = 0.3 with s = -0.6, -0.3 falls in the wide arc, is set to 0.54105, and s2 = 0.55
        // makes it 1.09.
        if (t2 != t2p) {
            const float s2 = 0.5236f + RandomFloat() * 0.17453f;
            t3 = t2 <= kWideLo ? std::min(t2, t2p) - s2 : std::max(t2, t2p) + s2;
        }
        const Vector4 c = CirclePoint(t3);
        Vector4 o(0.0f, -kRadius, 0.0f);
        o.RotateZ(t3);
        // c1 serves only for this first heading; the place that command 53 carries is c.
        PushCombo(47, 999, -e * kToDeg, 0, 0, 0, 0, 0);
        PushCombo(1, 999, 0, 0, 0, 0, 0, 1);
        PushCombo(53, 180, c.x, c.y, 7.5f, 0, 0, 0);
        PushCombo(47, 60, AngleOf(o.x, o.y) * kToDeg, 0, 0, 0, 0, 0);
        PushCombo(44, 60, 0, 0, 0, 0, 0, 0);
        break;
    }
    case 2:
        PushCombo(47, 999, -(kPiB050 - AngleOf(leaderOffset.x, leaderOffset.y)) * kToDeg, 0, 0, 0, 0, 0);
        PushCombo(2, 0, 0, 0, 0, 0, 0, 0);
        break;
    case 3:
        PushCombo(47, 999, -(kPiB050 - AngleOf(kRoot.x - me.x, kRoot.y - me.y)) * kToDeg, 0, 0, 0, 0, 0);
        PushCombo(3, 0, 0, 0, 0, 0, 0, 0);
        break;
    case 4: PushCombo(4, 999, 0, 0, 0, 0, 0, 3); break;
    default: {
        // The range ends at -0.95993, kWideLo, and starts at kWideHi less a full turn, so the draw
        // covers the whole circle outside the wide arc.
        const float t = -5.742135f + RandomFloat() * 4.782205f;
        const Vector4 c = CirclePoint(t);
        PushCombo(27, 0, 0, 0, 0, 0, 0, 0);
        PushCombo(50, 0, c.x, c.y, c.z, 0, 0, 0);
        PushCombo(28, 0, 0, 0, 0, 0, 0, 0);
        PushCombo(47, 999, (kPiB050 - t) * kToDeg, 0, 0, 0, 0, 0);
        break;
    }
    }
    thinkDelayReload = 0;
}
