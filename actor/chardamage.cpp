// Hit points and the physical answer to a hit: ChangeHP, full recovery, the
// generic damage of traps and scripts, the base defeat handler, the critical
// test, the no-damage handling, impulses, reactions and the small bounce.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "actor/charmgr.h"
#include "actor/crosschange.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/effectseams.h"
#include "effect/efxmgr.h"
#include "field/attacks.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/playrecords.h"
#include "field/ui/worldpopups.h"
#include "platform/random.h"
#include "sound/sequeue.h"

namespace {

// Hits change two separate things here: hit points, through ChangeHP, and motion, through
// vertSpeed, forceVec, pushVec and the layer flags. ApplyDamage joins both, first taking the hit
// points, then choosing a side and calling ReactToHit, and last starting the death motion if
// nothing is left. ResolveNoDamageHit uses the milder ApplyHitImpulse, throws the attacker back
// and may start a ChainEffect. OnDefeat is a stepped state machine on defeatTimer, where 0 means
// not yet begun, and it must be called repeatedly to finish. Throughout, fewer than 1 hit point
// counts as defeated, not exactly 0.
constexpr float kPiChardamage = 3.14159265f;
constexpr int kKillCounterFlagChardamage = 528;

void StopOwnEffects(CCharMgr* c) {
    if (CGame* game = ArrangeGame())
        if (game->efx) game->efx->StopByOwner(c, 1, 0);
}

// Reaction pair index by the angle of a hit direction against the facing:
// 0 front, 1 right, 2 left, 3 back (the order of the bound motion ids).
int ReactionIndex(float v) {
    // Expects an angle already wrapped to -pi..pi. For example 0.5 gives 0, 1.0 gives 1, -1.0
    // gives 2 and 3.0 gives 3. Lower bounds are inclusive, so exactly 0.7854 is right, not front.
    if (v >= -0.7854f && v < 0.7854f) return 0;
    if (v >= -2.35619f && v < -0.7854f) return 2;
    if (v >= 0.7854f && v < 2.35619f) return 1;
    return 3;
}

// A motion the set lacks is stored as -1; the sign test keeps it from matching a layer that also
// reports -1.
bool Plays(CCharMgr* c, int id) { return id >= 0 && c->GetAnime(0) == id; }

bool PlaysKnockOrSwoon(CCharMgr* c) {
    for (int id : c->aniKnockdown)
        if (Plays(c, id)) return true;
    return Plays(c, c->aniSwoonS) || Plays(c, c->aniSwoon) || Plays(c, c->aniSwoonE);
}

// The untyped pointer must really be an AttackParams; null means a neutral factor of 1.
float KnockFactor(const void* hitParams) {
    return hitParams ? static_cast<const AttackParams*>(hitParams)->knockFactor : 1.0f;
}

}  // namespace

const CharCombatRecord* CombatRecordOf(const CCharMgr* chr) {
    if (!chr || !(chr->kind & 1)) return nullptr;
    const CPlayer* p = dynamic_cast<const CPlayer*>(chr);
    return p ? &p->combatRecord : nullptr;
}

CharCombatRecord* CombatRecordOf(CCharMgr* chr) {
    return const_cast<CharCombatRecord*>(CombatRecordOf(static_cast<const CCharMgr*>(chr)));
}

// For party members the bonus cannot lift the sum past 9999: 9990 with a bonus of 50 reads as
// 9999.
float CCharMgr::EffectiveHP() const {
    const float e = hp + hpBonus;
    return (kind & 1) ? std::min(e, 9999.0f) : e;
}

bool CCharMgr::InDefeatAnime() {
    return Plays(this, aniDead) || Plays(this, aniDead2) || Plays(this, aniDeadWeak) || Plays(this, aniDeadKnock);
}

// Negative amounts hurt and positive ones heal. Returns 0 when the change is refused by a pause or
// freeze and 1 otherwise, even if hp ends up the same. With revive at 0, healing does nothing to a
// character below 1 hp.
int CCharMgr::ChangeHP(float amount, int revive, CCharMgr* source) {
    GameMain* gm = ArrangeGameMain();
    if (gm && gm->eventPause) return 0;
    if (gm && gm->partyFreeze && amount < 0.0f) return 0;
    if (condFlags & 0x40000) {
        // Such a character cannot be brought below 1: with hp 50 and amount -80 the amount becomes
        // about -49, leaving 1.00001. The small excess keeps rounding from landing under 1.
        if (hp + amount < 1.0f) amount = -(hp - 1.00001f);
    } else if (EffectiveHP() < 1.0f && amount > 0.0f && revive) {
        // The first call may revive by itself. If not, the timer is raised past 899 so that the
        // second call does, and hp starts from 1 before the healing is added below.
        OnDefeat(0);
        if (EffectiveHP() < 1.0f) {
            downTimer = 900;
            OnDefeat(0);
            hp = 1.0f;
        }
    }
    lastHpSource = source;
    // Only the step from at least 1 to below 1 counts, so hitting a monster that is already down
    // records no second kill.
    if ((kind & 4) && hp >= 1.0f && hp + amount < 1.0f && gm) gm->RecordMonsterKill(typeCode);
    const bool party = (kind & 1) != 0;
    const float cap = party ? std::min(GetStatus(1), 9999.0f) : GetStatus(1);
    if (party) {
        if (amount < 0.0f && gm && gm->conditionPause) return 0;
        const CharCombatRecord* rec = CombatRecordOf(this);
        // The lethal hit is swallowed: hp is filled to the cap and the amount set to 0, so the
        // final clamp leaves it full. The kind must be exactly 1, not merely have the party bit.
        if (hp >= 1.0f && hp + amount < 1.0f && kind == 1 && rec && rec->autoRevive) {
            hp = cap;
            const Vector4 at = Position();
            if (gm) gm->SpawnEffect(100420, at, Vector4(), nullptr, this, &timeStep, 0);
            PlaySE3DAt(553, at, 100, 0, 0, 0, 1.0f, 0);
            AddDamagePopup(8, static_cast<int>(std::lround(cap)), 0.0f, 0.0f, 0.5f, IsLeader() ? 1.143f : 0.5715f,
                           this);
            // The items that grant the revival are used up by it.
            if (const CPlayer* p = dynamic_cast<const CPlayer*>(this)) {
                const int member = gm ? gm->GetPartyIndexOfActor(this) : -1;
                for (int slot = 0; slot < 4; ++slot) {
                    // The id is taken before the slot is emptied, because it is still needed to
                    // consume the item. Slot 0 is the weapon, 1 the second slot, and 2 and 3 map
                    // to extra slots 0 and 1.
                    const int item = p->equipItems[slot];
                    if (item < 0 || !gm || !gm->ItemHasEffectCode(item, 61)) continue;
                    if (slot == 0)
                        gm->EquipWeapon(member, -1);
                    else if (slot == 1)
                        gm->EquipSecondSlot(member, -1);
                    else
                        gm->EquipExtraSlot(member, -1, slot - 2);
                    gm->ConsumeItem(item, 1);
                }
            }
            amount = 0.0f;
        }
    }
    // The upper bound is kept at 0 or more because std::clamp needs its bounds in order.
    if (revive || hp >= 1.0f || amount < 0.0f) hp = std::clamp(hp + amount, 0.0f, std::max(cap, 0.0f));
    if ((condFlags & 0x40000) && hp < 1.0f) hp = 1.0f;
    return 1;
}

// A party member who is down gets no hp here. A timer above 1 is pushed past 899 instead, for
// example from 2 to 1802, which makes the next defeat step revive; a timer of 1 or less is left
// alone.
void CCharMgr::RecoverFullHP() {
    if (!(kind & 1)) return;
    if (hp < 1.0f) {
        if (downTimer > 1) downTimer += 1800;
        return;
    }
    hp = GetStatus(1);
    if (kind == 1) hp = std::min(hp.load(), 9999.0f);
}

void CCharMgr::ApplyDamage(const Vector4& sourcePos, const Vector4& soundPos, float amount, int knockType,
                           int scaleMode) {
    const CGame* game = ArrangeGame();
    GameMain* gm = ArrangeGameMain();
    if ((game && ((game->fieldFlags & 1) || game->eventRunState)) || (gm && (gm->partyFreeze || gm->eventPause)))
        return;
    float size = 1.143f;
    if ((kind & 1) && !IsLeader()) size *= 0.65f;
    // Scale modes other than 0 and 1 leave the amount as given. The minimum of 1 comes after
    // scaling, so a party member loses at least a point even from an amount of 0, while others
    // lose nothing but can still react.
    if (kind & 1) {
        if (scaleMode == 0) amount *= GetModeDamageScale();
        if (scaleMode == 1) amount *= GetModeDamageScale2();
        amount = std::max(amount, 1.0f);
    }
    Vector4 dir(Position().x - sourcePos.x, Position().y - sourcePos.y, 0.0f);
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    // A source at the very same spot gives a zero direction, which is kept instead of dividing by
    // zero.
    if (len > 0.0f) dir.x /= len, dir.y /= len;
    // The stronger grade is tested first, so it wins when both bits are set. The first value
    // resists being moved, the second resists the motion change.
    float resistA = (stateFlags & 0x8000000) ? 2.0f : (stateFlags & 0x1000000) ? 1.0f : 0.0f;
    float resistB = (stateFlags & 0x4000000) ? 2.0f : (stateFlags & 0x2000000) ? 1.0f : 0.0f;

    if (amount > 0.0f) {
        AddDamagePopup(2, std::max(1, static_cast<int>(std::lround(amount))), 0.0f, 0.0f, 0.5f, size, this);
        ChangeHP(-amount, 1, nullptr);
    }
    PlaySE3DAt(20, soundPos, 100, 0, 0, 0, 1.0f, 0);

    uint32_t flags = 0;
    int level = 0;
    bool react = true;
    // Type 3 sets no knock flag but launches through level 2; types outside 0..3 and 5 give no
    // reaction at all.
    switch (knockType) {
    case 0: break;
    case 1: flags = kKnockFlinch; break;
    case 2:
    case 5: flags = kKnockBack; break;
    case 3: level = 2; break;
    default: react = false; break;
    }
    if (weight >= 500.0f || (condFlags & 1)) react = false, resistA = resistB = 1.0f;
    if (react) {
        // The side the source stands on, as the attack-hit resolution reads it.
        const int i = ReactionIndex(WrapPi(AngleOf(-dir.x, -dir.y) + kPiChardamage - facing));
        // One index picks both the damage and the knockdown motion. With neither attacker nor
        // parameters, the strength in ReactToHit stays 1.
        ReactToHit(nullptr, aniDamage[i], aniKnockdown[i], flags, &dir, level, resistA, resistB, 0, nullptr);
    }
    if (EffectiveHP() < 1.0f) {
        StopOwnEffects(this);
        // A death motion that already plays is not restarted by further damage.
        if (!InDefeatAnime()) {
            RemoveTextPopupsOf(this);
            SetAnimeByName("ANI_DEAD", -1, 1);
        }
        if (kind & 1) ResetMoveVec(0);
    }
    tintState[0].Start(0, 0, 0, 0.75f, 0.25f, 0, 0, 0, 8);
}

// Answers 1 once the fade is over. While the character is the current boss the answer stays 0;
// after the boss wait ends, later calls take the other branch and run the ordinary fade.
int CCharMgr::OnDefeat(int) {
    CGame* game = ArrangeGame();
    GameMain* gm = ArrangeGameMain();
    int answer = 0;
    // Arrangement lines write "--------" for no event: any label beginning
    // with "-" names none.
    const bool labelled = eventLabel[0] && eventLabel[0] != '-';
    if (game && game->currentBoss == this) {
        if (defeatTimer == 0.0f) {
            // The timer stays 0 here, so the defeat proper begins on a later call, once the pause
            // is over.
            if (gm && gm->conditionPause) {
                ClearSlowMotion();
            } else {
                RemoveTextPopupsOf(this);
                SetAnimeByName("ANI_DEAD", -1, 1);
                deathHold = 1.0f;
                aimActive = 0;
                if (labelled) game->RunEventByLabel(eventLabel, this);
                // The party steps on other workers: its experience is granted after the pass.
                const CharStatusBlock status = *GetStatusBlock();
                // The status is captured by value, so the delayed job does not touch this
                // character. It is copied again inside because the captured one is const and
                // LevelUp takes a changeable pointer.
                ChangeAfterPass(nullptr, [status] {
                    CharStatusBlock copy = status;
                    if (GameMain* field = ArrangeGameMain()) field->LevelUp(&copy, 1, -1);
                });
                GameFlagAdd(kKillCounterFlagChardamage, 1);
                PlayRecords::CheckDefeatTrophy();
                defeatTimer = 1.0f;
            }
        } else if (defeatTimer > 360.0f) {
            // The timer restarts at 1, not 0, so the ordinary branch goes straight to its fade
            // without running the event a second time.
            defeatTimer = 1.0f;
            game->currentBoss = nullptr;
        } else {
            defeatTimer += baseTimeStep;
        }
    } else {
        if (defeatTimer == 0.0f) {
            StopOwnEffects(this);
            if (!InDefeatAnime()) {
                RemoveTextPopupsOf(this);
                SetAnimeByName("ANI_DEAD", -1, 1);
            }
            defeatTimer = 1.0f;
            aimActive = 0;
            if (labelled && game) game->RunEventByLabel(eventLabel, this);
        }
        // Tested before the clock moves, so the call that reaches 20 still answers 0 and the next
        // one answers 1.
        if (defeatTimer >= 20.0f) answer = 1;
        // The fade's clock stops at its end: a monster's own defeat runs the
        // clock on from there.
        if (defeatTimer < 20.0f && !Plays(this, aniDead) && !Plays(this, aniDeadWeak)) defeatTimer += baseTimeStep;
        // Full up to 10, then falling in a line to 0 at 20; a timer of 15 gives 0.5.
        deathHold = 1.0f - std::clamp((defeatTimer - 10.0f) / 10.0f, 0.0f, 1.0f);
    }
    ResetToWait();
    return answer;
}

// The certain cases come first and return before any random number is drawn. Without a target the
// answer is 0.
int CCharMgr::CheckCritical(CCharMgr* attacker, CCharMgr* target) {
    if (!target) return 0;
    if (target->conditionTimers[6] > 0.0f) return 1;
    if (target->GetLayerFlags2() & 0x1000) return 1;
    if (target->conditionTimers[11] != 0.0f || (attacker && attacker->conditionTimers[11] != 0.0f)) return 1;
    const CharCombatRecord* rec = CombatRecordOf(attacker);
    // The rate is in percent and the roll in thousandths, so 5 means 50 in 1000. The weapon roll
    // below is separate: 5 percent plus 30 in 1000 gives about 7.9 percent together.
    if (rec && rec->critRate > 0 && plat::Rand() % 1000 < 10 * rec->critRate) return 1;
    if (rec) {
        GameMain* gm = ArrangeGameMain();
        const CPlayer* p = dynamic_cast<const CPlayer*>(attacker);
        if (gm && p && plat::Rand() % 1000 < gm->GetMatCriChance(p->equipItems[0])) return 1;
    }
    return 0;
}

// Speeds are added to, not replaced, so several impulses pile up. An immune target skips the
// movement but still has its layer flags set.
void CCharMgr::ApplyHitImpulse(void* hitParams, uint32_t, const Vector4* direction, int level, CCharMgr* attacker) {
    if (!IsKnockbackImmune() && !(condFlags & 1) && !(stateFlags & 0x9000000)) {
        float m = 1.0f;
        // Weights 100 against 400 give a factor of 0.5, and a heavy attacker gains no more than
        // 1.1. The factor scales the vertical part only; the direction is added unscaled.
        if (attacker && weight > 0.0f) m = std::clamp(std::sqrt(attacker->weight / weight), 0.25f, 1.1f);
        m *= KnockFactor(hitParams);
        Vector4 d = direction ? *direction : Vector4();
        switch (level) {
        case 1: airborne = 1, vertSpeed += 0.1375f * m; break;
        case 2: airborne = 1, vertSpeed += 0.2f * m; break;
        case 3: airborne = 1, vertSpeed -= 0.1375f * m; break;
        case 5:
            d.x *= 0.01f, d.y *= 0.01f, d.z *= 0.01f;
            vertSpeed += 0.275f * m;
            if (!(condFlags & 3)) {
                airborne = 1;
                Position().z += 0.2f;
            }
            break;
        case 0: break;
        default: vertSpeed *= 0.5f; break;
        }
        pushVec.x += d.x, pushVec.y += d.y, pushVec.z += d.z;
    }
    SetLayerFlags(0, 1);
    SetLayerFlags(1, 1);
}

// Resistance A decides whether the character is moved and B whether its motion changes. The launch
// is worked out first because it can add the flinch flag, which then selects the motion branch.
// Forces are blended and vertSpeed is set last.
void CCharMgr::ReactToHit(void* hitParams, int damageAnime, int knockdownAnime, uint32_t flags,
                          const Vector4* direction, int level, float resistA, float resistB, int down,
                          CCharMgr* attacker) {
    const float k = KnockFactor(hitParams);
    float M = k;
    // Weights 100 against 400 give about 0.41 before the knock factor; a target weight of 0 skips
    // the division.
    if (attacker && weight > 0.0f) M = k * std::clamp(std::pow(attacker->weight / weight, 0.65f), 0.25f, 1.1f);
    float v = 0.0f;
    Vector4 dir = direction ? *direction : Vector4();
    const bool dying = InDefeatAnime();
    int A = static_cast<int>(resistA), B = static_cast<int>(resistB);
    // Someone already knocked down or dying in the air loses resistance A, so follow-up hits can
    // keep juggling him.
    if (airborne && !(condFlags & 0x80) && (dying || PlaysKnockOrSwoon(this))) A = 0;
    // Full resistance A holds only with B at 2, or with B at 1 and no knock flag; in the other
    // cases it drops to none.
    if (A == 2 && (((flags & 3) && B != 2) || B == 0)) A = 0;
    bool started = false;
    auto lift = [&] {
        airborne = 1;
        if (!(condFlags & 3)) Position().z += 0.2f;
    };
    // The launch of a level: level 0 juggles an airborne character.
    auto juggle = [&] {
        if (airborne && !(condFlags & 0x80) && !(condFlags & 0x80000)) {
            // A character rising faster than the juggle speed keeps its own speed, so a weak hit
            // cannot slow the climb.
            v = std::max(vertSpeed, 0.4125f * M);
            lift();
            flags |= kKnockFlinch;
        }
    };
    auto launchDown = [&] {
        v = 0.0f;
        switch (level) {
        case 2: dir.x *= 0.1f, dir.y *= 0.1f, dir.z *= 0.1f, v = 1.1f * M, lift(); break;
        case 5: dir.x *= 0.01f, dir.y *= 0.01f, dir.z *= 0.01f, v = 1.375f * M, lift(); break;
        case 1: v = 0.65f * M, lift(); break;
        case 3: v = -1.1f * M; break;
        case 0: juggle(); break;
        default: v = 0.3f * M; break;
        }
    };
    // A level 1 hit without flags at M = 1 gets v = 0.55 and the flinch flag, so it plays the
    // knockdown motion below rather than the damage one.
    if (A == 0 && !(flags & kKnockBack)) {
        switch (level) {
        case 1: v = 0.55f * M, lift(), flags |= kKnockFlinch; break;
        case 2: v = 0.8f * M, lift(), flags |= kKnockFlinch; break;
        case 3: v = -0.8f * M, airborne = 1, flags |= kKnockFlinch; break;
        case 0: juggle(); break;
        default: v = 0.3f * M; break;
        }
    }
    // With down set, only layer flags and launch change; no motion starts, so the orders at the
    // end are not run either.
    if (down) {
        SetLayerFlags(-1, 6);
        if (flags & kKnockBack) {
            if (B != 2) SetLayerFlags(-1, 14);
            if (A == 0) launchDown();
        }
    } else if (flags & kKnockBack) {
        if (B != 2) {
            motionVec5 = Vector4();
            if (!dying) started = SetAnime(knockdownAnime, -1, 1) != 0;
        }
        if (A == 0) {
            airborne = 1;
            if (B != 2) SetLayerFlags(-1, 14);
            launchDown();
        }
    } else if (flags & kKnockFlinch) {
        if (B != 2) {
            motionVec5 = Vector4();
            if (!dying) started = SetAnime(knockdownAnime, -1, 1) != 0;
        }
        SetLayerFlags(-1, 6);
    } else {
        if (B == 0) {
            motionVec5 = Vector4();
            if (!dying) {
                bool damagePlays = false;
                for (int id : aniDamage) damagePlays |= id >= 0 && GetAnime(0) == id;
                started = (damagePlays ? SetAnime(damageAnime, -1, 1) : RequestAnime(damageAnime, -1, 1)) != 0;
            }
        }
        SetLayerFlags(-1, 2);
    }
    // This comes on top of the scaling in launchDown: a knock-back of level 2 ends with 0.1 * 0.75
    // = 0.075 of its push.
    if (A == 0 && (level == 2 || level == 3)) {
        dir.x *= 0.75f, dir.y *= 0.75f, dir.z *= 0.75f;
        airborne = 1;
    }
    if (!(condFlags & 1) && A == 0) {
        // The new force takes the mean direction but the length of the stronger one. Force (3, 0)
        // and hit (0, 4) average to (1.5, 2), and scaling by 1.6 gives (2.4, 3.2), of length 4.
        const float s = std::max(forceVec.x * forceVec.x + forceVec.y * forceVec.y, dir.x * dir.x + dir.y * dir.y);
        forceVec.x = (forceVec.x + dir.x) * 0.5f;
        forceVec.y = (forceVec.y + dir.y) * 0.5f;
        const float len = std::sqrt(forceVec.x * forceVec.x + forceVec.y * forceVec.y);
        // Nearly opposite forces cancel out; without this test the division would blow up a tiny
        // remainder.
        if (len >= 0.01f) {
            const float r = std::sqrt(s) / len;
            forceVec.x *= r, forceVec.y *= r;
        } else {
            forceVec.x = forceVec.y = 0.0f;
        }
    }
    // A downward v replaces the speed, as does a faster upward one. A slower one adds a hundredth:
    // speed 0.5 and v 0.3 give 0.503. Zero changes nothing.
    if (v < 0.0f)
        vertSpeed = v;
    else if (v > vertSpeed)
        vertSpeed = v;
    else if (v > 0.0f)
        vertSpeed += 0.01f * v;
    // Orders are run only if a motion really started, so a refused motion does not trigger them.
    if ((kind & 4) && started) RunOrders(0.0f, 0.0f, -1);
}

// The target is pushed first, then the attacker recoils, then the definition's entries are
// handled. Without a definition the physical part still takes place.
void CCharMgr::ResolveNoDamageHit(CCharMgr* attacker, CCharMgr* target, CObj* node, const AttackParams* params,
                                  const EffectDefinitionHits* def, const Vector4& direction, const Vector4& recoil,
                                  const Vector4& contact, uint32_t knockFlags, int knockLevel) {
    if (!target) return;
    target->ApplyHitImpulse(const_cast<AttackParams*>(params), knockFlags, &direction, knockLevel, attacker);
    if (attacker) {
        attacker->SetLayerFlags(0, 1);
        attacker->SetLayerFlags(1, 1);
        const bool noRecoil = (attacker->stateFlags & 0x1000) || (params && (params->hitFlags & 0x200)) ||
                              target->noRecoil || attacker->IsKnockbackImmune();
        if (!noRecoil) {
            // The recoil replaces the attacker's force instead of blending with it as ReactToHit
            // does.
            attacker->forceVec = recoil;
            if ((attacker->kind & 1) && attacker->HasAnime("ANI_HAJIKARE"))
                attacker->SetAnimeByName("ANI_HAJIKARE", -1, 1);
        }
    }
    if (!def) return;
    GameMain* gm = ArrangeGameMain();
    const CPlayer* p = (target->kind & 1) ? dynamic_cast<const CPlayer*>(target) : nullptr;
    const bool flashGuard = p && p->guardLock == 20;
    for (const OnHitEntry& e : def->onHit) {
        if (e.kind != 8 || !gm) continue;
        // A Flash Guard answers to sub-kind 11 only and also blocks the chain of sub-kind 14; an
        // ordinary no-damage hit uses 2 and 14.
        const bool start = flashGuard ? e.subKind == 11 : e.subKind == 2;
        if (start) {
            Vector4 at = contact;
            if ((def->flags & 0x200) && node) at = target->Position();
            gm->SpawnEffect(e.value, at, Vector4(), nullptr, attacker, nullptr, 0);
        }
        if (!flashGuard && e.subKind == 14) ChainEffect(attacker, target, params, e.value, contact);
    }
}

// Works only from the ground and clears onGround, so a second call in the air returns 0 and cannot
// stack height.
int CCharMgr::Bounce(float speed) {
    if (!onGround) return 0;
    airborne = 1;
    onGround = 0;
    vertSpeed = speed;
    Position().z += 0.2f;
    return 1;
}

void ChainEffect(CCharMgr* attacker, CCharMgr* target, const AttackParams* params, int effect,
                 const Vector4& hitPoint) {
    GameMain* gm = ArrangeGameMain();
    if (!gm || !target) return;
    // Level 0 gives one jump, level 3 gives seven.
    const int jumps = 2 * gm->GetPartySkillLevel(4, 5) + 1;
    const uint32_t groups = params ? params->groupMask : 0;
    // Each jump carries the attack on at half the factor of the one before.
    AttackParams chained = params ? *params : AttackParams{};
    if (!chained.owner) chained.owner = attacker;
    CCharMgr* from = target;
    Vector4 start = hitPoint;
    // Each jump's effect is as large as the party is.
    const Vector4 scale(gm->partyScale, gm->partyScale, gm->partyScale, 0.0f);
    for (int n = 0; n < jumps; ++n) {
        // Alternate the search's first index so that two chains do not pick
        // the same neighbours.
        CCharMgr* next = gm->FindNearestActor(from, 20.0f, groups, n & 1);
        if (!next || next == from) break;
        const Vector4 to = next->Position();
        const Vector4 aim(to.x - start.x, to.y - start.y, to.z - start.z);
        // The copy is halved before use: a factor of 1 becomes 0.5 on the first jump, then 0.25.
        // The caller's parameters stay untouched.
        chained.factor *= 0.5f;
        chained.chainCount = static_cast<uint8_t>(chained.chainCount + 1);
        EffectSpawn e;
        e.id = effect;
        e.position = start;
        e.angles = &aim;
        e.scale = &scale;
        e.owner = attacker;
        // Without parameters the jump is only shown, and no attack values are stored in it.
        if (EfxInstance* jump = gm->StartFieldEffect(e))
            if (params) StoreAttackParams(jump->block, chained);
        // The next jump leaves from the actor just reached; only the first one starts at the hit
        // point.
        start = to;
        from = next;
    }
}
