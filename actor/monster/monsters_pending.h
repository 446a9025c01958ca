#pragma once
// The monster and boss classes of the monster runtime, as far as the
// characters rely on them: each is a monster made by the factory from its
// type code; the two event-attack targets answer 1 to IsEventAttackTarget.
#include "actor/monster/bossb000.h"
#include "actor/monster/bossb001.h"
#include "actor/monster/bossb002.h"
#include "actor/monster/bossb003.h"
#include "actor/monster/bossb0032.h"
#include "actor/monster/bossb0033.h"
#include "actor/monster/bossb004.h"
#include "actor/monster/bossb0042.h"
#include "actor/monster/bossb005.h"
#include "actor/monster/bossb006.h"
#include "actor/monster/bossb007.h"
#include "actor/monster/bossb008.h"
#include "actor/monster/bossb050.h"
#include "actor/monster/bossb052.h"
#include "actor/monster/bossb053.h"
#include "actor/monster/bossb054.h"
#include "actor/monster/bossb055.h"
#include "actor/monster/bossb900.h"
#include "actor/monster/bossb901.h"
#include "actor/monster/bossbase.h"
#include "actor/monster/enemies.h"
#include "actor/monster/enemies2.h"
#include "actor/monster/monssai.h"

