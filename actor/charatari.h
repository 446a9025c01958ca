#pragma once
// A hit entry: one collision-shape node of a character, in the game's
// "CharAtari" pool of 256. The pool and every entry's flags are guarded by
// the hit-list lock (the first of CGame's reader/writer locks).
#include <cstdint>

class CCharMgr;
struct CObj;

enum : uint32_t {
    ATA_ON = 0x0001,
    ATA_MOVABLE = 0x0010,
    ATA_STATIC = 0x0020,
    ATA_BODY = 0x0100,
    ATA_TARGET = 0x0200,
    ATA_MASKED = 0x0400,
    ATA_SUBPART = 0x0800,
    ATA_NOTARGET = 0x1000,
    ATA_SOLID = 0x2000,
};

struct CharAtari {
    uint32_t flags;
    CCharMgr* owner;        // the registering character (a sub-hit part for its entries)
    CObj* node;             // the collision shape
    float multipliers[8];   // damage multiplier by attacking party type
};
