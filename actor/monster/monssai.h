#pragma once
// The generic scripted monster: a monster whose whole behaviour comes from
// its behaviour file through the cue runtime. The factory makes it for every
// monster type code without a class of its own; the enemy classes derive
// from it.
#include "actor/monster/monster.h"

class CMonsSAI : public CMonster {
public:
    // Initialised without OnInit, back to its idle motion when revived, the
    // cue runtime unless the file stops it, then the monster's action.
    int Action() override;
};
