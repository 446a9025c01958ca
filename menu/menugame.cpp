#include "menu/menugame.h"

namespace {
CGame* g_menuGame = nullptr;
}  // namespace

void SetMenuGame(CGame* game) { g_menuGame = game; }
CGame* MenuGame() { return g_menuGame; }
