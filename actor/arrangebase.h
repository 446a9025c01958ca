#pragma once
// Placed objects as the game object looks them up: every item of the arrange
// pool carries an arrangement name, a type name (a character code such as
// "b003") and a registration flag, and may own a field object (a character,
// a treasure box, a door). The characters and the map arrangement are not
// built: the classes hold only what the shell reads.
#include <cstdint>

class CCharMgr {
public:
    virtual ~CCharMgr();
    // Type tests: 1 only in the treasure-box and door classes.
    virtual int IsTreasureBox() const;
    virtual int IsDoor() const;
};

struct CArrangeBase {
    static constexpr int kNameSize = 32;
    static constexpr int kTypeNameSize = 8;

    char name[kNameSize];          // arrangement name, at most 31 characters
    char typeName[kTypeNameSize];  // character code
    uint8_t registered;            // set once the object is registered in the field
    CCharMgr* fieldObject;         // null when the object has none
};

// The characters' contact handlers, called by index by the collision code.
using CharContactHandler = int (*)(void* self, void* other, void* hit);
constexpr int kCharContactHandlers = 9;
CharContactHandler* CharContactTable();
// Fills the table with the character contact handlers.
void FillCharContactTable();
