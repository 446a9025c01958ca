#pragma once
// Windows of the menu classes whose behaviour is not built yet: plain
// windows, driven only by their elements, that a player can still leave. A
// top window of such a class asks to close on the cancel button, so a menu
// opened from the field always returns to it.
#include "menu/menuwindows.h"

class CZumoPendingMenu : public CZumoWindowBase {
public:
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
};

// Whether a class id of the class table has a class that is not built yet.
bool IsPendingMenuClass(int classId);
