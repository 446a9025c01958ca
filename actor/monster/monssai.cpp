/*
 * Runs the cue runtime before the base action, first taking revived monsters out of their defeat
 * motion.
 */
#include "actor/monster/monssai.h"

int CMonsSAI::Action() {
    initDone = 1;
    if (hp >= 1.0f && aniDead >= 0 && GetAnime(-1) == aniDead) SetAnimeByName("ANI_WAIT", -1, 1);
    if (!AIOff()) RunScriptAI(0);
    return CMonster::Action();
}
