#pragma once
// The key configuration: six field actions on six pad buttons. The
// configuration menu lists the actions with their buttons; a row opens the
// key menu, whose pick swaps two actions' buttons in the game's button map
// and in the key bytes of the game object (which the save image keeps).
#include <cstdint>

#include "menu/menuwindows.h"

class CGame;
class CZumoItemCaption;

// Physical buttons: 0 circle, 1 triangle, 2 square, 3 cross, 4 L, 5 R.
// Actions (logical buttons): 0 attack, 1 guard, 2 change, 3 step, 4 extra, 5 skill.
constexpr int kConfigActions = 6;
constexpr int kConfigKeyByte = 7;  // the key bytes of CGame::option, in action order
extern const int kFactoryButtons[kConfigActions];

// Which physical buttons the key menu offers for a row (an action) whose
// current button is current, with the skill on skillButton.
void AllowedConfigButtons(int action, int current, int skillButton, bool allowed[6]);
// The two actions on buttons b and c trade them (button map and key bytes).
void SwapConfigButtons(CGame& game, int b, int c);
// The factory assignment into the button map and the key bytes.
void SetFactoryButtons(CGame& game);
// The message glyph table from the button map (nothing without fonts).
void RebuildButtonGlyphs(CGame& game);

class CZumoConfigBtn : public CZumoWindowBase {
public:
    void BindChildren() override;
    void Setup() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;
    void SetButton(int number, int flashIt);

    int32_t button = 0;
    int32_t flashCounter = -1;
    int32_t texture3 = -1;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t compact = 0;
    CZumoWindowBase* nameChild = nullptr;  // "CONFIGBTNNAME"
    CZumoWindowBase* back = nullptr;       // "CONFIGBTNBACK"
};
CZumoWindowBase* NewConfigBtn(int compact);

struct ConfigPending {
    int32_t id = -1;
    int32_t event = 0;
    CZumoWindowBase* window = nullptr;
};

class CZumoConfigMenu : public CZumoWindowBase {
public:
    void BindChildren() override;
    void Setup() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;

    void OnExit(int event);
    void OnDefault(int event);
    void OpenKeySelect(int event, int rowId, CZumoWindowBase* row);
    // The row of an element id 123..128, or null.
    CZumoConfigBtn* RowOf(int id) const;

    CZumoConfigBtn* rows[kConfigActions] = {};  // in the order of the ids 123..128
    CZumoItemCaption* caption = nullptr;
    int32_t captionId = -1;
    ConfigPending pending;
    CZumoConfigBtn* openedRow = nullptr;
};

class CZumoConfigKeyMenu : public CZumoWindowBase {
public:
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;

    void OnExit(int event);
    void OnPick(int id, int event);
    void SetRow(CZumoConfigBtn* row);
    void DisableKeys(const bool allowed[6]);

    CZumoConfigBtn* buttons[6] = {};  // by physical number
    CZumoConfigBtn* now = nullptr;    // "NOWBTN"
    CZumoConfigBtn* row = nullptr;
    ConfigPending pending;
};
