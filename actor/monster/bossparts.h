#pragma once
// Placing a boss's sub-hit part at a world point. A part follows its owner
// by an offset turned with the owner's facing in its own update (after the
// owner's), so the point is stored as that offset; the change waits for the
// part's lock like any change to another character.
#include "core/math_vector.h"

class CCharMgr;
class CSubAtari;

void PlacePartAtWorld(CCharMgr& owner, CSubAtari& part, const Vector4& world);

class CBossSAI_C;

// Adds d to the accumulated displacement of every present party member
// whose position satisfies the test, each under its own spin lock.
template <class Test>
void PushPresentMembers(Test&& test, const Vector4& d);
void PushPresentMembersIf(bool (*test)(const Vector4& member, const void* context), const void* context,
                          const Vector4& d);
template <class Test>
void PushPresentMembers(Test&& test, const Vector4& d) {
    PushPresentMembersIf([](const Vector4& m, const void* c) { return (*static_cast<const Test*>(c))(m); },
                         &test, d);
}
