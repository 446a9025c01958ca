#pragma once
// The game object the menu code works on.
class CGame;

void SetMenuGame(CGame* game);
CGame* MenuGame();
