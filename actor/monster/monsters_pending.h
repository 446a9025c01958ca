#pragma once
// The monster and boss bases of the monster runtime, as far as the
// characters rely on them: each is a monster; the two event-attack targets
// answer 1 to IsEventAttackTarget.
#include "actor/monster/monster.h"

class CMonsSAI : public CMonster {};
class CBossSAI : public CMonster {};
class CMonsE5610 : public CMonsSAI {
public:
    int IsEventAttackTarget() override { return 1; }
};
class CMonsE5851 : public CMonsSAI {
public:
    int IsEventAttackTarget() override { return 1; }
};
