#pragma once
// A treasure chest: its content lives in a game flag word.
#include <cstdint>

#include "actor/charmgr.h"

struct CObj;

class CObjTBox : public CCharMgr {
public:
    int IsTreasureBox() override { return 1; }
    // Already opened or without content.
    static int IsEmpty(CCharMgr* box);
    // Content code; -2 a press-action chest (an empty one reports -1).
    static int GetContent(CCharMgr* box);
    // Set-up from the arrangement line: content code, parameters 2..5
    // (parameter 3 the game flag keeping its state).
    static void Setup(CCharMgr* box, int content, int p2, int p3, int p4, int p5);

    int32_t content = -1;  // -1 free, -2 locked until the unlock action, else the key item
    int32_t opened = 0;
    int16_t flagIndex = -1;
    uint8_t chestSize = 0;  // 0 small, 1 and 2 large
    uint8_t markerAdded = 0;
    int32_t state = 0;
    int32_t closeCountdown = 0;  // steps
    CObj* treNode = nullptr;     // "Null_tre" of its model
};

// Opens a treasure box (contents, message, effects). Counted here only.
void OpenTreasureChest(CCharMgr* box);
// How often it was asked (tests and the debug views).
int TreasureChestsOpened();
