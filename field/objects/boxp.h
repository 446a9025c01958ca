#pragma once
// A push box that moves one grid unit when the leader pushes it long enough.
#include <cstdint>

#include "field/objects/objcharmgr.h"

class CBoxP : public CObjCharMgr {
public:
    int Init() override;
    int Action() override;
    int OnDefeat(int argument) override;  // nothing, 0

    int32_t pushState = 0;  // 0 resting, 1 moving
    int32_t direction = 0;  // 0 -y, 1 +y, 2 -x, 3 +x
    int32_t moveSteps = 0;
    int32_t pushCount = 0;
    int32_t contactGrace = 0;
    int32_t chainTime = 0;
    Vector4 leaderPos;  // the leader's position while pushing

private:
    // Bit n set: another push box occupies neighbour cell n.
    uint32_t NeighbourCells();
    // 1 when box and leader can both move one unit along step.
    int ClearToMove(CCharMgr& leader, const Vector4& step);
    void TryStartPush(CCharMgr& leader);
    void Slide(CCharMgr& leader);
};

// The push box's rules that need no world.
namespace boxp {
// The cell (0..24) of another box at offset (dx, dy, dz) from this one, or
// -1 when it is not a neighbour: level cells 0..15 around the box, upper
// cells 16..24 the 3 x 3 places on top of it.
int NeighbourCell(float dx, float dy, float dz);
// 1 when the occupied cells (bit n for cell n) refuse a push: the box is a
// corner of a square of four, or a box resting on it would lose its support.
int PushRefused(uint32_t cells);
// 0 -y, 1 +y, 2 -x, 3 +x away from the leader; -1 when the leader stands
// off both axes.
int PushDirection(const Vector4& leader, const Vector4& box);
// The unit step of a direction.
Vector4 DirectionStep(int direction);
}  // namespace boxp
