#pragma once
// Field objects: the interactive objects of a map built on the character
// class (levers, switches, chests, doors, warp and memory points, trigger
// objects, lights, sub-hit parts), and the map services the characters use
// (event boxes, entry areas, trigger volumes, group objects, keyed doors).
// The map arrangement is not built: each class has what the characters rely
// on and each service its least body.
#include <cstdint>

#include "actor/charmgr.h"

// == Classes made by the character factory ==

// Field objects that start with the object behaviour state 6.
class CObjCharMgr : public CCharMgr {
public:
    CObjCharMgr() { aiState = 6; }
};

class CLever : public CCharMgr {
public:
    CLever() { aiState = 6; }
    int Init() override;  // Reset, then its own two words cleared
    int32_t leverWords[2] = {};
};

class CLeverD : public CCharMgr {};
class CSwitchS : public CCharMgr {};
class CBoxP : public CObjCharMgr {};

class CBasicObj : public CCharMgr {
public:
    CBasicObj() { aiState = 6; }
};

class CHagitoriObj_BreakVer : public CCharMgr {};

class CBreakObj : public CCharMgr {
public:
    CBreakObj() { aiState = 6; }
};

class CWarpPt : public CObjCharMgr {
public:
    int IsWarpPt() override { return 1; }
};

class CMemoryPt : public CObjCharMgr {
public:
    int IsMemoryPt() override { return 1; }
};

class CObjFSwitch : public CCharMgr {
public:
    int32_t switchState = 0;  // 3 once pressed by a script
};

class CObjTBox : public CCharMgr {
public:
    int IsTreasureBox() override { return 1; }
    // Already opened or without content.
    static int IsEmpty(CCharMgr* box);
    // Content code; -2 a press-action chest (an empty one reports -1).
    static int GetContent(CCharMgr* box);
    int32_t content = -1;
    int32_t opened = 0;
};

class CObjDoor : public CCharMgr {
public:
    int IsDoor() override { return 1; }
    // 1 in the initial state, or closed and showing "ANI_STOP1".
    static int IsClosed(CCharMgr* door);
    // Opens or closes a door (the shell's "DOOR" label). Counted here only.
    static void Toggle(CCharMgr* door);
    // Opens a closed door (mode 0: at once). Counted here only.
    static void Open(CCharMgr* door, int mode);
    int16_t openingMode = 0;  // from the map data; 0 lets a party touch try the door
    uint8_t opened = 0;       // set by Open
};

class CEventAtariObj : public CCharMgr {};
class CEventCheckObj : public CCharMgr {};
class CLightObj : public CCharMgr {};

// A separately damageable piece of a large enemy: a character of its own
// whose hits count on its owner where the hit rules say so.
class CSubAtari : public CCharMgr {
public:
    CSubAtari() = default;
    int IsSubAtari() override { return 1; }
    // Copies the owner's layer flags, state words and motion vectors.
    void SyncFromOwner() override;
    void ApplyHitImpulse(void* hitParams, uint32_t flags, const Vector4* direction, int level,
                         CCharMgr* attacker) override;
    void ReactToHit(void* hitParams, int damageAnime, int knockdownAnime, uint32_t flags, const Vector4* direction,
                    int level, float resistA, float resistB, int down, CCharMgr* attacker) override;

    Vector4 offset;              // from the owner's position
    int32_t partValues[5] = {};  // free values of enemy scripts
    int32_t partValue = 0;
    int32_t hpMode = 0;  // of its set entry: non-zero absolute HP, 0 per mille of the owner's
};

// Opens a treasure box (contents, message, effects). Counted here only.
void OpenTreasureChest(CCharMgr* box);
// How often each was asked (tests and the debug views).
int TreasureChestsOpened();
int DoorsToggled();
int DoorsOpened();

// == Map services ==

// A trigger volume: an invisible placed object (not a character).
class CEventChrMgr : public CArrangeBase {
public:
    // Test result for a character at the position; a disabled volume
    // answers 0. Outside peek mode the first step inside runs its label.
    static int CheckTrigger(CEventChrMgr* volume, const Vector4& position, float radius, int peek, int isLeader);
    void SetEventValue(int32_t value) { eventValue = value; }
    // Clears the two per-step trigger words the volumes share.
    static void ClearStepWords();
    int32_t eventValue = 0;  // 0 for volumes that only block
};

// Uses left of a field object that companions may approach: its own count,
// or the low byte of its game flag.
int FieldObjectRemaining(CCharMgr* object);
// Pushes the character out of the map's moving group objects.
void CollideGroupObjects(CCharMgr* chr);
// 1 when a character of chr's radius at the position overlaps a group object.
int HitTestGroupObjects(CCharMgr* chr, const Vector4& position);
// Opens a door with its key item or shows its locked message.
void UseKeyOnDoor(CCharMgr* door, int forced);

// An entry area of the map's entry table (only what the characters read).
struct EntEntry {
    int32_t destination = -1;  // -1: the area leads nowhere
    // The walk out of the map: the facing of the area, the map it leads to
    // and the entry's text ("#M" makes the walk a standing one).
    float angle = 0.0f;
    char destinationMap[32] = {};
    char text[64] = {};
};

// The 108-byte record of the event-box file.
struct EvBoxRecord {
    char label[32];
    char param[32];
    int32_t kind;  // camera boxes: 0 camera node, 1 camera angle
    uint8_t reserved[12];
    float centre[3];
    float size[2];
    float height;
    int32_t latch;  // set while a character stays inside
};
static_assert(sizeof(EvBoxRecord) == 108, "an event-box record is 108 bytes");

namespace EntBase {
// Index of the first active entry area from start that contains the point
// within the margin; -1 none.
int FindAt(float x, float y, float z, float margin, int start);
// The entry record, null out of range.
const EntEntry* GetEntry(int index);
}  // namespace EntBase

namespace EvBox {
// Index of the first enabled event box of the kind (-1 any) at or after
// first that contains the point within the margin; -1 none.
int FindAt(const void* table, const Vector4& point, float margin, int kind, int first);
// Index of the first enabled box the point has just entered; -1 none.
int FindEntered(float x, float y, float z, float radius, int start, int peek);
// The 108-byte record of the event-box file; null out of range.
EvBoxRecord* GetBox(int index);
}  // namespace EvBox

// The map's trigger volumes, entry areas and event boxes behind the calls
// above. The map arrangement is not built: the default object has none;
// tests install their own (not owned; nullptr restores the default).
class MapEventServices {
public:
    virtual ~MapEventServices();
    virtual int CheckTrigger(CEventChrMgr* volume, const Vector4& position, float radius, int peek, int isLeader);
    virtual void ClearStepWords();
    virtual int EntFindAt(float x, float y, float z, float margin, int start);
    virtual const EntEntry* EntGetEntry(int index);
    virtual int EvBoxFindAt(const void* table, const Vector4& point, float margin, int kind, int first);
    virtual int EvBoxFindEntered(float x, float y, float z, float radius, int start, int peek);
    virtual EvBoxRecord* EvBoxGetBox(int index);
};
void SetMapEventServices(MapEventServices* services);
