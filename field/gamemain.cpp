#include "field/gamemain.h"

// No actors exist until the field mode is built: nothing to submit.
int GameMain::SubmitArgBaseVecCalc() { return 1; }
int GameMain::SubmitArgBaseCalc(int32_t, int32_t) { return 1; }
int GameMain::SubmitArgBasePreCalc() { return 1; }
