#pragma once
// The pieces of attack-hit resolution that conditions and rewards share.
#include "actor/charcombat.h"

class CCharMgr;
class CMonster;

// What one hit has decided so far, handed to the rewards.
struct HitRewardState {
    float damage = 0.0f;
    bool down = false;    // the target is stunned (or became so)
    bool lethal = false;  // brought the enemy from 1 HP or more below 1
    bool kill = false;    // lethal and counted for the attacker
    bool excellent = false;
    Vector4 contact;
};

// The enemy that counts a hit: a sub-hit part's owner; null when no monster.
CMonster* RewardOwner(CCharMgr* c);
// Reward class: 0 leader, 1 leader's skill, 2 companion, 3 companion's skill.
int HitClass(CCharMgr* attacker, const AttackParams& p);
// Coins and items knocked loose by an attack's drop flags.
void DropOnHit(CCharMgr* attacker, CCharMgr* target, const AttackParams& p);
// Per-hit bookkeeping, skill points, extra gauge, stun and kill bonus of a
// party hit on an enemy.
void GrantHitRewards(HitRewardState& s, CCharMgr* attacker, CCharMgr* target, AttackParams& p);
// A defeated enemy struck again: a drop and a few coins.
void ShakeDefeatedEnemy(CMonster* m, CCharMgr* attacker);
void ShakeLooseCoins(CMonster* m, CCharMgr* attacker, float height, int pieceLimit);
// The drops after an excellent kill.
void ExcellentKillDrops(CMonster* m, CCharMgr* attacker);

// Ailment infliction of a hit (resistance: the 68-entry table of the hit).
void InflictAilments(CCharMgr* attacker, CCharMgr* target, const AttackParams& p, const int8_t* resist);
// Coins a party member with misfortune loses to a hit.
void MisfortuneCoinLoss(CCharMgr* target, float damage);
