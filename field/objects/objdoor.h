#pragma once
// A door: opened when the leader runs into it or investigates it, by its
// key, and by scripts; its open state may live in a game flag word (bit 0
// open, bit 1 recorded). The leader's body collision reaches a door from its
// own pass worker while the door steps on another: every operation changes
// the door under the door's spin lock.
#include <cstdint>

#include "actor/charmgr.h"

class CObjDoor : public CCharMgr {
public:
    int Init() override;
    int Action() override;
    int IsDoor() override { return 1; }
    // 1 when placed closed, or closed and showing "ANI_STOP1".
    static int IsClosed(CCharMgr* door);
    // The "DOOR" talk label: opens a closed door, closes an open one.
    static void Toggle(CCharMgr* door);
    // Opens at once; force needs no key and runs no label.
    static void Open(CCharMgr* door, int force);
    static void Close(CCharMgr* door, int silent);
    static void CloseAtOnce(CCharMgr* door, int silent);
    // Set-up from the arrangement line.
    static void Setup(CCharMgr* door, int manual, int key, int flag, int open, int sound);

    int16_t openingMode = 0;  // manual: not opened by touch, never closes by itself
    Vector4 leaderMemory{-100000.0f, 0.0f, 0.0f, 0.0f};  // remembered leader position; x -100000 none
    int32_t flagIndex = -1;
    int32_t keyItem = -1;  // -1 no key needed
    int16_t state = 0;     // 0 placed closed, 1 closed, 2 placed open, 3 open, 4 opening, 6 closing
    int16_t sound = -1;    // open/close sound effect; below 0 silent
    int16_t lock = 0;      // non-zero: opening and closing do nothing

    // Door internals (under the door's lock).
    void SetFlagBits(int32_t set, int32_t clear);
    bool LeaderNearMemory();
    void RememberLeader();
    bool KeyAllows(int force);
};

// Opens a door with its key item or shows its locked message; force opens
// without key, message or label.
void UseKeyOnDoor(CCharMgr* door, int force);
// How often each was asked (tests and the debug views).
int DoorsToggled();
int DoorsOpened();
