#pragma once
// A treasure chest: what it holds and whether it was opened live in its game
// flag word, so the state outlives the map.
//   bits 0-9 item id (660..667 gold), 10-19 count (above 1,000: one generated
//   item with count - 1,000 bonus points), 20 taken, 21 tried, 30 written.
#include <cstddef>
#include <cstdint>

#include "actor/charmgr.h"

struct CObj;

class CObjTBox : public CCharMgr {
public:
    int Init() override;
    int Action() override;
    int IsMarkerPending() override { return markerAdded ? 0 : 1; }
    void AddMapMarker() override;
    int IsTreasureBox() override { return 1; }
    // Open (state 3) or without count.
    static int IsEmpty(CCharMgr* box);
    // Content code; a -2 chest that is open or empty reports -1.
    static int GetContent(CCharMgr* box);
    // The unlock prompt's action: -2 becomes -1.
    static void ResetPressContent(CCharMgr* box);
    // Set-up from the arrangement line. An item id or count that does not
    // fit the word's ten bits alerts and sets the chest up empty.
    static void Setup(CCharMgr* box, int item, int count, int flag, int size, int content);

    int32_t ReadWord() const;
    void WriteWord(int32_t word);
    // Takes what fits of the item and writes the message; the word records the rest.
    void TakeItem(int item, int count, char* text, size_t size);

    int32_t content = -1;  // -1 free, -2 locked until the unlock action, else the key item
    int16_t flagIndex = -1;  // below 0: the word is kept in ownWord
    uint8_t chestSize = 0;   // 0 small, 1 and 2 large
    int32_t markerAdded = 0;  // cleared on every change: the map marker is renewed
    int32_t state = 0;        // 0 placed closed, 1 closed, 2 placed open, 3 open, 4 opening, 6 closing
    int32_t closeCountdown = 0;  // steps
    int32_t ownWord = 0;
    CObj* treNode = nullptr;  // "Null_tre" of its model

private:
    int CurrentFrame() const;
};

// The player investigates the chest (talk label "TBOX"): the content, the
// message and the sounds. Main thread.
void OpenTreasureChest(CCharMgr* box);
// How often it was asked (tests and the debug views).
int TreasureChestsOpened();
