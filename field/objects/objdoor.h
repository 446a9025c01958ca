#pragma once
// A door: opened by touch, key or script; its state may live in a game flag.
#include <cstdint>

#include "actor/charmgr.h"

class CObjDoor : public CCharMgr {
public:
    int IsDoor() override { return 1; }
    // 1 in the initial state, or closed and showing "ANI_STOP1".
    static int IsClosed(CCharMgr* door);
    // Opens or closes a door (the shell's "DOOR" label). Counted here only.
    static void Toggle(CCharMgr* door);
    // Opens a closed door (mode 0: at once). Counted here only.
    static void Open(CCharMgr* door, int mode);
    // Set-up from the arrangement line: door type, parameters 2..5
    // (parameter 3 its game flag, 4 not 0 starts it open).
    static void Setup(CCharMgr* door, int type, int p2, int p3, int p4, int p5);

    int16_t openingMode = 0;  // from the map data; 0 lets a party touch try the door
    uint8_t opened = 0;       // set by Open
    Vector4 leaderMemory{-100000.0f, 0.0f, 0.0f, 0.0f};  // remembered leader position; x -100000 none
    int32_t flagIndex = -1;
    int32_t keyItem = -1;  // -1 no key needed
    int16_t state = 0;
    int16_t sound = -1;  // open/close sound effect; below 0 silent
    int16_t lock = 0;    // non-zero: opening and closing do nothing
};

// Opens a door with its key item or shows its locked message.
void UseKeyOnDoor(CCharMgr* door, int forced);
// How often each was asked (tests and the debug views).
int DoorsToggled();
int DoorsOpened();
