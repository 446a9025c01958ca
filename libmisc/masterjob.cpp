// The master jobs of the field mode's per-step actor passes.
#include "field/gamemain.h"

// Each job takes the GameMain from its record, starts one pass on it and then blocks in Wait(-1)
// on argCalcUlt, so it returns 0 only after the jobs it found in that pool are done.
int32_t MasterJobArgBaseVecCalc(void* record) {
    GameMain* game = static_cast<MasterJobRecord*>(record)->gameMain;
    game->SubmitArgBaseVecCalc();
    game->argCalcUlt.Wait(-1, nullptr);
    return 0;
}

int32_t MasterJobArgBaseCalc(void* record) {
    const MasterJobRecord* r = static_cast<MasterJobRecord*>(record);
    r->gameMain->SubmitArgBaseCalc(r->word, r->zero);
    r->gameMain->argCalcUlt.Wait(-1, nullptr);
    return 0;
}

int32_t MasterJobArgBasePreCalc(void* record) {
    GameMain* game = static_cast<MasterJobRecord*>(record)->gameMain;
    game->SubmitArgBasePreCalc();
    game->argCalcUlt.Wait(-1, nullptr);
    return 0;
}
