#pragma once
// Field objects: the interactive objects of a map built on the character
// class (levers, switches, chests, doors, warp and memory points, trigger
// objects, lights, sub-hit parts), and the map services the characters use
// (trigger volumes, group objects, keyed doors).
// The map arrangement is not built: each class has what the characters rely
// on and each service its least body.
#include <cstdint>

#include "actor/charmgr.h"
#include "field/map/placement.h"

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
    // The warp number of a check point (field/map/fieldobj_setup.cpp).
    static void SetWarpNumber(CCharMgr* point, int number);
};

class CMemoryPt : public CObjCharMgr {
public:
    int IsMemoryPt() override { return 1; }
    // Set-up from the arrangement line (field/map/fieldobj_setup.cpp).
    static void SetNumber(CCharMgr* point, int number);
    static void SetParam(CCharMgr* point, float param);
    static void LoadPictures(CCharMgr* point, const char* name);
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
    // Set-up from the arrangement line: content code, parameters 2..5
    // (parameter 3 the game flag keeping its state).
    static void Setup(CCharMgr* box, int content, int p2, int p3, int p4, int p5);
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
    // Set-up from the arrangement line: door type, parameters 2..5
    // (parameter 3 its game flag, 4 not 0 starts it open).
    static void Setup(CCharMgr* door, int type, int p2, int p3, int p4, int p5);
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
    int32_t partKind = 0;  // of its set entry (kind 1: no condition icons or HP bar of its own)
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
    // The volume's nine shape values (box, circle or cylinder by class).
    void SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i);
    float shape[9] = {};
    // Clears the two per-step trigger words the volumes share.
    static void ClearStepWords();
    int32_t eventValue = 0;  // 0 for volumes that only block
};

// The trigger volume that raises a monster (its arrangement set-up).
class CEventEnemyBox : public CEventChrMgr {
public:
    static void SetCircleMode(CEventChrMgr* volume, int mode);
    static void SetMonster(CEventChrMgr* volume, const char* monster, const Vector4& position, const char* motion);
};

// Uses left of a field object that companions may approach: its own count,
// or the low byte of its game flag.
int FieldObjectRemaining(CCharMgr* object);
// Opens a door with its key item or shows its locked message.
void UseKeyOnDoor(CCharMgr* door, int forced);

// The map's trigger volumes behind the calls above (the entry areas and
// event boxes are GameMain's tables). The trigger classes are not built: the
// default object has none; tests install their own (not owned; nullptr
// restores the default).
class MapEventServices {
public:
    virtual ~MapEventServices();
    virtual int CheckTrigger(CEventChrMgr* volume, const Vector4& position, float radius, int peek, int isLeader);
    virtual void ClearStepWords();
};
void SetMapEventServices(MapEventServices* services);
