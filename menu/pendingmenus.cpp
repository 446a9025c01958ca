/*
 * Gives menus without behaviour of their own a way out through the cancel button, and tells which
 * class ids count as such by ruling out the ids other menu groups claim.
 */
#include "menu/pendingmenus.h"

#include <initializer_list>

#include "app/padstate.h"
#include "menu/boardmenu.h"
#include "menu/campmenu.h"
#include "menu/diarymenu.h"
#include "menu/itemmenu.h"
#include "menu/mapmenu.h"
#include "menu/memorymenu.h"
#include "menu/menugame.h"
#include "menu/shopmenu.h"
#include "menu/systemmenu.h"

int CZumoPendingMenu::Update(float x, float y, CZumoWindowBase* parentArg, float clipLeft, float clipTop,
                             float clipRight, float clipBottom, int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, clipLeft, clipTop, clipRight, clipBottom, ignored);
    if (r) return r;
    if (hasCursor) TickChildTimers(0);
    // Only a window without a parent answers cancel, so a nested one cannot close by itself.
    // Testing closeRequested keeps the sound and the request from repeating while the close is
    // under way.
    if (!parent && !closeRequested && CanInput() && MenuPressed(kBtnCancel)) {
        MenuPlaySE(1);
        RequestClose();
    }
    return 0;
}

bool IsPendingMenuClass(int classId) {
    // Ids outside 2 to 85 are never pending.
    if (classId < 2 || classId > 85 || IsCampMenuClass(classId) || IsDiaryMenuClass(classId) ||
        IsItemMenuClass(classId) || IsShopMenuClass(classId) || IsMapMenuClass(classId) || IsSystemMenuClass(classId) ||
        IsBoardMenuClass(classId) || IsMemoryMenuClass(classId))
        return false;
    // Ids whose windows are plain windows by design.
    for (int plain : {9, 11, 47, 49, 51, 52, 78})
        if (classId == plain) return false;
    return true;
}
