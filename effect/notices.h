#pragma once
// HUD notices: a member's level-up panel, skill notices and two rows of hint
// banners that stay while their text is pushed. At most 8 queued, in the
// first "CPSprite" list; removed through deferred task 30. Main thread.
#include <cstdint>

struct HudNotice {
    int32_t type;    // 0 level-up, 1 skill, 2 level-up style with its own text, 3 upper banner, 4 lower banner
    int32_t phase;   // banners: 0 idle, 1-6 fading in, 7 held, 8-16 fading out
    int32_t timer;   // steps advanced
    int32_t hold;    // steps in the current banner phase
    int32_t member;  // party slot
    int32_t skillSlot;  // type 1, else -1
    int32_t detail;     // type 1: 1 learned, 2 level up, 3 mastered
    float alpha;        // banners
    char text[128];     // types 2 to 4
    uint8_t removalQueued;
};

constexpr int kQueuedNotices = 8;

// 1 when queued: not with 8 queued, nor when a notice younger than two
// steps says the same.
int QueueNotice(int type, int member, int skillSlot, int detail);
// 1 when queued; a banner already queued with that text is re-armed instead.
int QueueTextNotice(int type, const char* text);
// One step; held: the field is covered (the level-up and skill panels wait
// and fade with the visibility level, the banners go on).
void UpdateNotices(bool held);
// The running field's step: held while a menu, a message or an event covers it.
void UpdateNotices();
// The visibility level 0..7.
int NoticeVisibility();
// The opacity of the first visible notice, 0 without one.
float NoticeOpacity();
// Removes every notice, voiding its queued removal.
void ClearNotices();
