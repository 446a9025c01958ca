#pragma once
// The party menu: every joined character as a portrait over a large status
// window; picking one place and then another trades them in the party
// order, the first three places being the battle party and the first the
// leader. An order in which no battle member can fight is refused.
#include <cstdint>

#include "menu/menuwindows.h"

class CZumoPartyMenu : public CZumoWindowBase {
public:
    void Setup() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void OnExitBtn(int event);
    void SelectMember(int elementId);

    int32_t pendingId = -1;
    int32_t pendingEvent = 0;
    CZumoWindowBase* picked = nullptr;
};

// The status of one place: attribute and condition icons, HP and experience
// gauges, level, name and the extra skill.
class CZumoLargeCharaStatusWnd : public CZumoWindowBase {
public:
    void Draw(MenuCanvas& canvas) override;
    void SetChara(int c) { character = c; }
    int32_t character = -1;
};

// 1 when, after characters a and b trade places, one of the first three
// places of the order holds a character (hp by character) who can fight.
int CanTradeBattlePlaces(const int32_t order[6], int a, int b, const float hp[10]);
