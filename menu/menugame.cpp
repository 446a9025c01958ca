/*
 * Holds the game pointer the menus share and wraps reads through it, so that menu code gets 0,
 * null or no sound while no game is set.
 */
#include "menu/menugame.h"

#include "app/game.h"
#include "app/global.h"
#include "app/touchinput.h"

namespace {
CGame* g_menuGame = nullptr;
TouchInput* g_menuTouch = nullptr;
}  // namespace

void SetMenuGame(CGame* game) { g_menuGame = game; }
CGame* MenuGame() { return g_menuGame; }

// The relaxed load gives the flags alone and orders no other memory access.
uint32_t MenuFieldFlags() { return g_menuGame ? g_menuGame->fieldFlags.load(std::memory_order_relaxed) : 0u; }

int MenuPressed(int logical) {
    const CGame* g = g_menuGame;
    return g && g->buttonMap.padState ? g->buttonMap.IsPressed(logical, 0) : 0;
}

int MenuPressedWithStick(int logical) {
    const CGame* g = g_menuGame;
    return g && g->buttonMap.padState ? g->buttonMap.IsPressedWithStick(logical) : 0;
}

TouchInput* MenuTouch() {
    // A touch input that was set wins over the game's own; setting null brings the game's back.
    if (g_menuTouch) return g_menuTouch;
    return g_menuGame && g_menuGame->global ? &g_menuGame->global->touch : nullptr;
}

void SetMenuTouch(TouchInput* touch) { g_menuTouch = touch; }

int MenuPointerMode() {
    const TouchInput* t = MenuTouch();
    return t ? t->touchActive : 0;
}

void MenuPlaySE(int id) {
    if (g_menuGame && g_menuGame->sound.playSe) g_menuGame->sound.playSe(id, 100);
}

int MenuHitFollowsConvention(int key, int value) {
    const TouchInput* t = MenuTouch();
    return value == 0 && t && t->GetHitRegion() == key;
}
