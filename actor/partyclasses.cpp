// The seven party classes: attack bands, basic attacks and special skills,
// CPelru's upper-body aim, COvimara's reflect window and CVosk's healing.
#include "actor/partyclasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "actor/charatari.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "app/padstate.h"
#include "core/math_util.h"
#include "effect/effectseams.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace {

constexpr float kPiPartyclasses = 3.14159265f;
constexpr float kDegrees = 57.29578f;

// Adds half a turn to the raw angle and wraps it, so that the result can be compared with facing,
// whose zero points along negative y (see the forward vector in UpdateAim).
float HeadingOfPartyclasses(float x, float y) { return WrapPi(AngleOf(x, y) + kPiPartyclasses); }
bool IsMonsterCharPartyclasses(const CCharMgr* c) { return c && c->kind == 4; }
bool BossFightPartyclasses() {
    const CGame* g = ArrangeGame();
    return g && g->currentBoss;
}

bool Swimming(const CCharMgr& c) { return (c.condFlags & 0x80000u) != 0; }

// The standard class attack: the swimming or the plain first attack.
void StandardAttack(CPlayer& p) { p.RequestAnimeByName(Swimming(p) ? "ANI_SWIMATK" : "ANI_ATK0", -1, 1); }

// StartSkill of a class with its special skill id.
int ClassStartSkill(CPlayer& p, const SkillRecord* record, int special) {
    if (!record) return 0;
    // The length is bounded by the size of the array, so a name that fills it without a terminator
    // is still read correctly.
    const std::string name(record->name, strnlen(record->name, sizeof record->name));
    if (!name.empty()) p.SetAnimeByName(name.c_str(), -1, 1);
    // The special reports 1 even when its record has no motion name, while another skill counts as
    // started only if it named a motion to play.
    if (record->id == special) {
        p.specialKind = special;
        p.specialState = 1;
        return 1;
    }
    return name.empty() ? 0 : 1;
}

// The class's special ends once no finishing motion plays.
void ClassEndSkill(CPlayer& p, int special) {
    // A special of another kind, or none at all, is left alone, so this can run on every call
    // without disturbing other state.
    if (p.specialKind != special) return;
    const int cur = p.layers[0].curAnime;
    // The special stays active while layer 0 plays one of the three aniParty motions. Negative
    // entries are skipped, since they could otherwise match a negative curAnime and keep the
    // special from ending.
    for (int k = 0; k < 3; ++k)
        if (p.aniParty[k] >= 0 && cur == p.aniParty[k]) return;
    p.specialKind = -1;
    p.specialState = 0;
}

// Both limits are squared distances, to be compared without a square root: CPelru's 16 to 49 means
// 4 to 7 units.
void SetBand(CPlayer& p, float nearSq, float farSq) {
    p.attackRangeNear = nearSq;
    p.attackRangeFar = farSq;
}

}  // namespace

// == Constructors ==
CTumo::CTumo() { SetBand(*this, 0.0f, 9.0f); }
CWurl::CWurl() { SetBand(*this, 0.0f, 6.25f); }
CPelru::CPelru() { SetBand(*this, 16.0f, 49.0f); }
CLorv::CLorv() { SetBand(*this, 0.25f, 16.0f); }
COvimara::COvimara() { SetBand(*this, 0.0f, 12.25f); }
CTalvene::CTalvene() { SetBand(*this, 12.25f, 64.0f); }
CVosk::CVosk() { SetBand(*this, 0.25f, 36.0f); }

// == Special skills ==
int CTumo::StartSkill(const SkillRecord* r) { return ClassStartSkill(*this, r, 37); }
int CWurl::StartSkill(const SkillRecord* r) { return ClassStartSkill(*this, r, 69); }
int CLorv::StartSkill(const SkillRecord* r) { return ClassStartSkill(*this, r, 133); }
int COvimara::StartSkill(const SkillRecord* r) { return ClassStartSkill(*this, r, 165); }
int CTalvene::StartSkill(const SkillRecord* r) { return ClassStartSkill(*this, r, 197); }
int CPelru::StartSkill(const SkillRecord* r) {
    // Other skills and a null record take the shared path. The special is handled below because it
    // enters state 2 directly instead of 1, and also resets the charge and raises event 6.
    if (!r || r->id != 101) return ClassStartSkill(*this, r, 101);
    if (r->name[0]) SetAnimeByName(std::string(r->name, strnlen(r->name, sizeof r->name)).c_str(), -1, 1);
    ResetCharge();
    specialKind = 101;
    specialState = 2;
    NotifyEvent(6);
    return 1;
}

void CTumo::EndFinishedSkill(int flag) {
    // The special is cleared first, so the base step already runs with specialKind at -1. The
    // other classes keep the same order.
    ClassEndSkill(*this, 37);
    CPlayer::EndFinishedSkill(flag);
}
void CWurl::EndFinishedSkill(int flag) {
    ClassEndSkill(*this, 69);
    CPlayer::EndFinishedSkill(flag);
}
void CPelru::EndFinishedSkill(int flag) {
    ClassEndSkill(*this, 101);
    CPlayer::EndFinishedSkill(flag);
}
void CLorv::EndFinishedSkill(int flag) {
    ClassEndSkill(*this, 133);
    CPlayer::EndFinishedSkill(flag);
}
void COvimara::EndFinishedSkill(int flag) {
    ClassEndSkill(*this, 165);
    CPlayer::EndFinishedSkill(flag);
}
void CTalvene::EndFinishedSkill(int flag) {
    ClassEndSkill(*this, 197);
    CPlayer::EndFinishedSkill(flag);
}

// == Basic attacks ==
void CTumo::StartBasicAttack() {
    StandardAttack(*this);
    CPlayer::StartBasicAttack();
}
void CWurl::StartBasicAttack() {
    StandardAttack(*this);
    CPlayer::StartBasicAttack();
}
void CLorv::StartBasicAttack() {
    StandardAttack(*this);
    CPlayer::StartBasicAttack();
}
void COvimara::StartBasicAttack() {
    StandardAttack(*this);
    CPlayer::StartBasicAttack();
    // Set after the base call, so each basic attack leaves the window at its full length, whatever
    // remained of an earlier one.
    reflectWindow = kReflectSteps;
}
void CPelru::StartBasicAttack() {
    if (Swimming(*this))
        RequestAnimeByName("ANI_SWIMATK", -1, 1);
    else if (IsLeader())
        RequestAnimeByName("ANI_ATK0", 1, 1);
    else
        RequestAnimeByName("ANI_ATK0_1", -1, 1);
    CPlayer::StartBasicAttack();
}
void CTalvene::StartBasicAttack() {
    if (Swimming(*this))
        RequestAnimeByName("ANI_SWIMATK", -1, 1);
    else
        RequestAnimeByName("ANI_ATK0", 1, 1);
    CPlayer::StartBasicAttack();
}

// == CPelru: upper-body aim ==
void CPelru::UpdateAim() {
    Vector4 forward(0.0f, -1.0f, 0.0f, 0.0f);
    forward.RotateZ(-facing);
    const Vector4 P = Position();
    const bool boss = BossFightPartyclasses();
    // R is a squared range: 196 is 14 units, and a boss fight widens it so far that distance
    // hardly limits the search.
    float R = boss ? 9999.0f : 196.0f;
    // The targets move on their own workers.
    auto flatDot = [&](CCharMgr* t) {
        // With the height removed and the offset normalised, the result is the cosine of the angle
        // off the facing; the 0.8 used below is about 37 degrees to either side.
        Vector4 d = t->SharedPosition().Sub(P);
        d.z = 0.0f;
        d.w = 0.0f;
        d.Normalize3();
        return d.x * forward.x + d.y * forward.y;
    };
    // During a special, or with a lock target under orderFlag, no search runs. The merge further
    // down then fills aimTarget from lockTarget, if there is one.
    if (specialKind != -1 || (lockTarget && orderFlag)) {
        aimTarget = nullptr;
    } else {
        if (aimTarget) {
            bool drop = aimTarget->GetStatus(2) < 1.0f || flatDot(aimTarget) < 0.8f;
            if (!drop) {
                if (!boss) {
                    // A kept target shrinks R to its own squared distance, so only a candidate at
                    // least as near can replace it. At 6 units on level ground R becomes 36; from
                    // 100 on, the target is dropped and the full 196 applies again.
                    R = P.DistanceSqScaledZ(aimTarget->SharedPosition(), 0.25f);
                    if (R >= 100.0f) {
                        drop = true;
                        R = 196.0f;
                    }
                } else {
                    // In a boss fight a kept target sets R to 0, so practically nothing can
                    // displace it until it is dropped.
                    R = 0.0f;
                }
            }
            if (drop) aimTarget = nullptr;
        }
        const CGame* game = ArrangeGame();
        const int first = static_cast<int>((game ? game->stepCounter : 0) % 5);
        CCharMgr* c = CurrentGameMain().FindTargetInCone(this, R, 0.7f, 0.5f, 4, first, 5);
        // The search result must also pass the cone and range tests against the shared position;
        // if it fails, a target kept above stays in place.
        if (c && flatDot(c) >= 0.8f && P.DistanceSqScaledZ(c->SharedPosition(), 0.25f) <= R) aimTarget = c;
    }
    // Afterwards both pointers are equal: whichever was set fills the other, and when both were
    // set the aim target wins.
    if (!lockTarget)
        lockTarget = aimTarget;
    else if (!aimTarget)
        aimTarget = lockTarget;
    else
        lockTarget = aimTarget;

    // Without a target of kind 4 the angles ease back to zero, 1.0 going to 0.7 and then 0.49.
    // Only aimTarget is cleared; lockTarget keeps its value.
    if (!IsMonsterCharPartyclasses(aimTarget)) {
        aimTarget = nullptr;
        aimYaw *= 0.7f;
        aimPitch *= 0.7f;
        return;
    }
    const Vector4 T = aimTarget->SharedPosition();
    float yaw = WrapPi(HeadingOfPartyclasses(T.x - P.x, T.y - P.y) - facing);
    // Beyond about 70 degrees off the facing the target is given up, and a yaw of zero lets the
    // blend below turn the body back gradually.
    if (std::fabs(yaw) > 1.22173f) {
        aimTarget = nullptr;
        yaw = 0.0f;
    }
    yaw = std::clamp(yaw, -0.6435f, 0.6435f);
    // Each step moves 30 percent of the way to the clamped yaw. A target at 1.0 radian clamps to
    // 0.6435, so from rest aimYaw becomes 0.193, then 0.328.
    aimYaw = WrapPi(0.3f * yaw + 0.7f * aimYaw);
    bool pitched = false;
    if (aimTarget) {
        // The guard must outlive every use of the entry and its node, so the pitch is worked out
        // inside this block.
        HitListReadGuard g;
        const CharAtari* e = aimTarget->ataCount > 0 && aimTarget->ataList ? aimTarget->ataList[0] : nullptr;
        if (e && e->node) {
            const CObj* n = e->node;
            const Vector4 box(n->m_world.m[12], n->m_world.m[13], n->m_world.m[14], 0.0f);
            const float pitch =
                std::clamp(AngleOf(box.z - P.z - 0.5f, std::sqrt(P.DistanceSq2(box))), -1.0472f, 1.0472f);
            aimPitch = WrapPi(0.7f * aimPitch + 0.3f * pitch);
            pitched = true;
        }
    }
    // Reached with a dropped target or one without a usable hit entry; the pitch then fades
    // instead of freezing at its last value.
    if (!pitched) aimPitch *= 0.7f;
}

int CPelru::Action() {
    // Aiming comes first because it may change lockTarget, which the base step should find up to
    // date.
    UpdateAim();
    return CPlayer::Action();
}

int CPelru::OnDefeat(int argument) {
    aimTarget = nullptr;
    aimYaw = aimPitch = 0.0f;
    return CPlayer::OnDefeat(argument);
}

void CPelru::ForgetRefsTo(CArrangeBase* object) {
    // aimTarget is a plain pointer added by this class, so it has to be cleared here before the
    // object goes away.
    if (aimTarget == object) aimTarget = nullptr;
    CPlayer::ForgetRefsTo(object);
}

int CPelru::GetChrVar(ScrValue& out, int n) {
    if (n != 37 && n != 38) return CPlayer::GetChrVar(out, n);
    const ActionPrompt& prompt = CurrentGameMain().actionPrompt;
    // A prompt for this party type takes precedence over the aim. Its angles are computed
    // directly, without the smoothing and clamping of UpdateAim.
    if (prompt.object && prompt.partyType == typeCode) {
        const Vector4 P = Position(), T = *prompt.object->GetPos();
        if (n == 37)
            out.SetFloat(WrapPi(HeadingOfPartyclasses(T.x - P.x, T.y - P.y) - facing) * kDegrees);
        else
            out.SetFloat(AngleOf(T.z - P.z - 0.5f, std::sqrt(P.DistanceSq2(T))) * kDegrees);
    } else if (aimTarget) {
        out.SetFloat((n == 37 ? aimYaw : aimPitch) * kDegrees);
    } else {
        out.SetInt(0);
    }
    return 1;
}

int CPelru::SetChrVar(ScrValue value, int n) {
    if (n == 37) {
        // Degrees are stored as radians, and the value is only a starting point: without a target
        // the next UpdateAim shrinks 20 degrees to 14.
        aimYaw = value.GetFloat() * 0.0174533f;
        return 1;
    }
    if (n == 38) {
        aimPitch = value.GetFloat() * 0.0174533f;
        return 1;
    }
    return CPlayer::SetChrVar(value, n);
}

// == COvimara: reflect window ==
void COvimara::DashAttackHook() {
    reflectWindow = kReflectSteps;
    CPlayer::DashAttackHook();
}

int COvimara::Control(int argument) {
    CGame* game = ArrangeGame();
    // padState is tested before the button is queried, and a set inputBlock[0] keeps the press
    // from opening the window.
    if (game && game->buttonMap.padState && game->buttonMap.IsPressed(0, 1) == 1 &&
        CurrentGameMain().inputBlock[0] == 0)
        reflectWindow = kReflectSteps;
    return CPlayer::Control(argument);
}

void COvimara::StepReflectWindow() {
    if (reflectWindow > 0) --reflectWindow;
    // A reflection uses up the rest of the window and clears its own flag, so it is handled once.
    if (reflected) reflected = reflectWindow = 0;
    // A companion in mode 2 with a lock target reopens a closed window with a 10 percent chance
    // per step. The random number is drawn last, so none is consumed when the other conditions
    // fail.
    if (!IsLeader() && reflectWindow == 0 && aiMode == 2 && lockTarget && plat::Rand() % 1000 < 100)
        reflectWindow = kReflectSteps;
}

int COvimara::Update(int argument, int phase, int fieldObject) {
    StepReflectWindow();
    return CPlayer::Update(argument, phase, fieldObject);
}

// == CVosk: healing ==
namespace {

// A member's HP and HP ratio: its own values for the caller itself, else
// what the member published in its own step (never its live fields, which
// its worker may be changing).
bool MemberHp(CVosk& self, CArrangeBase* slot, CPlayer** out, float* ratio) {
    // The cast also filters out empty slots and party entries that are not players.
    CPlayer* m = dynamic_cast<CPlayer*>(slot);
    if (!m) return false;
    float cur, r;
    if (m == &self) {
        cur = self.EffectiveHP();
        const float max = self.GetStatus(1);
        r = max > 0.0f ? cur / max : 0.0f;
    } else {
        cur = m->SharedHp();
        r = m->SharedHpRatio();
    }
    // Members below 1 HP are passed over, so no heal goes to them. On false, out and ratio stay
    // unset, and callers must test the result before reading them.
    if (cur < 1.0f) return false;
    *out = m;
    *ratio = r;
    return true;
}

}  // namespace

int CVosk::TryClassAction() {
    if (attackFlag) return 1;
    CGame* game = ArrangeGame();
    if (!game || CurrentGameMain().GetFlag(452) || healCooldown != 0 || leaderDistSq > attackRangeFar) return 0;
    for (CArrangeBase* slot : game->activeParty) {
        CPlayer* m;
        float r;
        if (!MemberHp(*this, slot, &m, &r) || r >= 0.75f) continue;
        // The chance grows with the square of the missing share: at half HP it is 500 in 10000, or
        // 5 percent, and at a tenth it is 1620, or 16.2 percent.
        const int p = static_cast<int>((1.0f - r) * (1.0f - r) * 2000.0f);
        if (plat::Rand() % 10000 < p) {
            RequestAnimeByName("ANI_ATK0", -1, 1);
            // This only starts the motion; HealStep counts the cooldown down and picks the
            // recipient later, who may be a different member from the one that won the roll.
            healCooldown = 150;
            attackFlag = 1;
            return 1;
        }
    }
    return 0;
}

void CVosk::HealStep() {
    ailmentImmune = 0xFFFFFFFFu;
    // A failed lookup leaves the value negative, so it is tried again on the next step.
    if (healMotion < 0 && ObjSets()) healMotion = static_cast<int8_t>(ObjSets()->FindAnime(objSetId, "ANI_ATK0"));
    CGame* game = ArrangeGame();
    if (healMotion >= 0 && layers[0].curAnime == healMotion && layers[0].processValue == 2) {
        CPlayer* best = nullptr;
        float bestRatio = 1.0f;
        if (game)
            for (CArrangeBase* slot : game->activeParty) {
                CPlayer* m;
                float r;
                // The strict comparison from 1.0 leaves out members at full HP, and on a tie the
                // earlier party slot wins.
                if (MemberHp(*this, slot, &m, &r) && r < bestRatio) best = m, bestRatio = r;
            }
        // The heal lands in the member's own step: this worker does not
        // write another member.
        if (best) best->QueueHeal(500);
        // Moving on from 2 makes the heal happen once per motion, even if nobody needed it.
        layers[0].processValue = 3;
    }
    // The same motion on layer 1 is advanced as well, but without queueing a second heal.
    if (healMotion >= 0 && layers[1].curAnime == healMotion && layers[1].processValue == 2) layers[1].processValue = 3;
    if (healCooldown > 0) --healCooldown;
    const uint32_t frame = game ? game->stepCounter : 0;
    // Every 32nd step, while below maximum, he restores 100 HP to himself, independent of the heal
    // motion and its cooldown.
    if ((frame & 31) == 0 && EffectiveHP() < GetStatus(1)) {
        const Vector4 at = Position();
        AddDamagePopup(8, 100, 0.0f, 0.0f, 0.5f, 1.143f, this);
        CurrentGameMain().SpawnEffect(100200, at, Vector4(), nullptr, this, &timeStep, 0);
        ChangeHP(100.0f, 1, nullptr);
        CurrentGameMain().PlaySE3DAt(7, at);
    }
}

int CVosk::Action() {
    HealStep();
    return CPlayer::Action();
}
