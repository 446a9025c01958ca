#pragma once
// Event nodes: an event box of the map that follows a node of the scene's
// first model (a lift, a door leaf). The box takes the node's world
// translation every step; the node's rotation does not turn it.
#include "actor/arrangebase.h"

struct CObj;
struct EvBoxRecord;

class CEvNode : public CArrangeBase {
public:
    // Slot 5: the box to the node's translation. Runs on the pass workers.
    int Update(int argument, int phase, int fieldObject) override;
    // Finds the node in the scene's first model and the box by name; when
    // both are found the box moves there at once. 1 when both were found.
    virtual int AttachToModelNode(const char* nodeName, const char* boxName);

    CObj* modelNode = nullptr;
    EvBoxRecord* eventBox = nullptr;
    int32_t boxIndex = -1;  // the box's place in GameMain's table: moved under its lock
};

// An event node from an "EVNODE" line's node and box names, in the arrange
// pool; null when the pool is full. The line's common end follows.
CEvNode* CreateEvNode(const char* nodeName, const char* boxName);
