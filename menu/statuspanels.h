#pragma once
// The panels beside the equipment, skill and shop lists: one party member's
// name, level, attack, defence and HP, with how an item under consideration
// would change them; and one item's name, base values and material values.
#include <cstdint>

#include "menu/menuwindows.h"

class GameMain;

// The HP gauge of the status panel: fill width (0..85) and number colour
// (before the window colour is applied).
struct HpGaugeLook {
    int width;
    uint32_t colour;
};
HpGaugeLook StatusHpGauge(float hp, float maxHp);
// The colour of a stat change: green above 0, the window colour at 0, red below.
uint32_t StatChangeColour(int change, uint32_t windowColour);

// Where the panel's numbers go (the number sprites of the field by default;
// tests record them).
using PanelNumberSink = void (*)(int style, float x, float y, const char* text, float alpha, uint32_t colour);
void SetPanelNumberSink(PanelNumberSink sink);

class CZumoCharaStatus : public CZumoWindowBase {
public:
    CZumoCharaStatus();
    void Draw(MenuCanvas& canvas) override;
    // Member 0..9 with no item; others are ignored.
    void SetChara(int member);
    void SetItem(int item, int kind, int accessory);
    int IsOk() const { return ok; }

    GameMain* field;
    int32_t member = 0;
    int32_t item = -1;
    int32_t kind = 0;  // 0 none, 1 weapon, 2 armour, 4 accessory, 8 usable-item check
    int32_t accessory = 0;
    int32_t ok = 0;
    int32_t strBase = 0, defBase = 0;
    int32_t attackChange = 0, defenceChange = 0, maxHpChange = 0;

private:
    void ClearResult();
    void DrawPlain(MenuCanvas& canvas, float x, float y, uint32_t c);
    void DrawComparison(MenuCanvas& canvas, float x, float y, uint32_t c);
};

class CZumoItemInfo : public CZumoWindowBase {
public:
    static constexpr int kMaterials = 8;
    void BindChildren() override;
    void Draw(MenuCanvas& canvas) override;
    void Show(int item, int compareItem);

    int32_t item = -1;
    int32_t unused = 0;
    CZumoWindowBase* name = nullptr;
    CZumoWindowBase* strLabel = nullptr;
    CZumoWindowBase* defLabel = nullptr;
    CZumoWindowBase* strValue = nullptr;
    CZumoWindowBase* defValue = nullptr;
    CZumoWindowBase* labels[kMaterials] = {};
    CZumoWindowBase* values[kMaterials] = {};
};
