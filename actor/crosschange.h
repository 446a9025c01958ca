#pragma once
// Changes a behaviour script makes to another character. The scripts run on
// the workers under their own character's pass lock: taking another
// character's lock there waits for ever when that character's script, on
// another worker, changes the first one. So a change to another character
// made inside a pass waits in a queue, and ApplyQueuedCharChanges runs the
// queue after the update pass, on one thread, when no character is stepped.
#include <functional>

class CArrangeBase;

// Runs change at once when the calling thread steps no character or holds
// target's own lock; else queues it for target. The change takes target's
// lock itself.
void ChangeCharacter(CArrangeBase& target, std::function<void()> change);
// Work that reaches state other characters share (the party's experience,
// the field's lists): at once outside a pass, else queued like a change
// and run after the pass whatever became of the character that asked.
void RunAfterCharacterPass(std::function<void()> work);
// True while the calling thread holds some character's pass lock.
bool InCharacterPass();
// The queued changes in the order they came, each only while its target is
// still placed; changes they queue themselves wait for the next call.
void ApplyQueuedCharChanges();
