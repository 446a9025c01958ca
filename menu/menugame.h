#pragma once
// The game object the menu code works on, and what the menus read of it:
// the field flags, the pad through the game's button map, the touch input
// and the menu sound effects.
#include <cstdint>

class CGame;
class TouchInput;

void SetMenuGame(CGame* game);
CGame* MenuGame();

// The CGame field flags (0 without a game): 0x8 blocks menu input, 0x200
// freezes every menu window.
uint32_t MenuFieldFlags();
// Pressed (first tick or auto-repeat) through the game's button map; 0
// without a game or a pad.
int MenuPressed(int logical);
int MenuPressedWithStick(int logical);
// The touch input of the running game, or the one a test set.
TouchInput* MenuTouch();
void SetMenuTouch(TouchInput* touch);
// Non-zero while the touch panel is driven by the pointer: the menus then
// select by pointer and show no pad cursor.
int MenuPointerMode();
// A menu sound effect at volume 100.
void MenuPlaySE(int id);
// The convention of the menu hit tests: a hit acts only when the call's
// value is 0 and the key is the region that took this frame's gesture.
int MenuHitFollowsConvention(int key, int value);
