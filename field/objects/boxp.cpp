// The push box: the leader shoves it one unit at a time along the grid.
// The box moves the leader with it while it slides. The leader steps on
// another pass worker, where the party reads its place: the box reads the
// leader's published place and move, and tests and moves the leader once the
// pass is over.
#include "field/objects/boxp.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "actor/charatari.h"
#include "actor/crosschange.h"
#include "app/game.h"
#include "field/gamemain.h"

namespace pushboxobj {

constexpr int kPushSteps = 30;     // a push starts on the 31st step of contact
constexpr int kSlideSteps = 20;    // 20 x 0.05 = one unit
constexpr float kSlideStep = 0.05f;
constexpr float kHalfTurn = 3.14159265f;

bool NoTwoSided(CCharMgr& c) { return (c.condFlags & 0x1000) || (c.GetLayerFlags() & 0x800000); }

// A sphere of radius r swept one unit along step from p raised by r + 0.1
// (the end 0.3 higher): 1 when it meets the map.
int SweepHitsMap(GameMain& gm, CCharMgr& c, const Vector4& p, const Vector4& step, float r, uint32_t cats) {
    const Vector4 start(p.x, p.y, p.z + r + 0.1f);
    const Vector4 end(start.x + step.x, start.y + step.y, start.z + 0.3f);
    return gm.HitCheckMovingSphere(start, end, r, &c, cats, nullptr, nullptr, nullptr, 0) != 0;
}

}  // namespace pushboxobj

namespace boxp {

namespace {

// -1 or less, 0, 1 or more of round(2 v): 0, 1, 2.
int UpperIndex(float v) {
    const int r = RoundToInt(2.0f * v);
    return r <= -1 ? 0 : r == 0 ? 1 : 2;
}

bool Has(uint32_t cells, int n) { return (cells >> n) & 1u; }

bool HasAll(uint32_t cells, std::initializer_list<int> list) {
    for (int n : list)
        if (!Has(cells, n)) return false;
    return true;
}

}  // namespace

int NeighbourCell(float dx, float dy, float dz) {
    if (std::fabs(dx) < 2.5f && std::fabs(dy) < 2.5f && dz < 0.5f) {
        const int ix = std::clamp(RoundToInt(dx) + 2, 0, 4);
        const int iy = RoundToInt(dy) + 2;
        if (iy <= 0) return ix;
        if (iy >= 4) return ix + 11;
        return 3 + 2 * iy + (ix == 4 ? 1 : 0);
    }
    if (std::fabs(dx) < 1.5f && std::fabs(dy) < 1.5f && dz > 0.5f && dz < 2.5f)
        return 16 + UpperIndex(dx) + 3 * UpperIndex(dy);
    return -1;
}

int PushRefused(uint32_t c) {
    // One corner of a square of four boxes.
    if (HasAll(c, {0, 2, 7}) || HasAll(c, {2, 4, 8}) || HasAll(c, {7, 11, 13}) || HasAll(c, {8, 13, 15})) return 1;
    // A box centred on top.
    if (Has(c, 20)) return 1;
    // A box half on this one keeps its support only over a level neighbour.
    // The +y corners mirror the -y ones (22 on the -x side, 24 on the +x side).
    struct Support {
        int cell;
        int count;
        int any[5];
    };
    static const Support rules[] = {
        {17, 3, {1, 2, 3}},         {19, 3, {5, 7, 9}},         {21, 3, {6, 8, 10}},
        {23, 3, {12, 13, 14}},      {16, 5, {0, 1, 2, 5, 7}},   {18, 5, {2, 3, 4, 6, 8}},
        {22, 5, {7, 9, 11, 12, 13}}, {24, 5, {8, 10, 13, 14, 15}},
    };
    for (const Support& r : rules) {
        if (!Has(c, r.cell)) continue;
        bool held = false;
        for (int i = 0; i < r.count; ++i) held = held || Has(c, r.any[i]);
        if (!held) return 1;
    }
    return 0;
}

int PushDirection(const Vector4& leader, const Vector4& box) {
    if (std::fabs(leader.x - box.x) < 1.0f) return leader.y <= box.y ? 1 : 0;
    if (std::fabs(leader.y - box.y) < 1.0f) return leader.x <= box.x ? 3 : 2;
    return -1;
}

Vector4 DirectionStep(int direction) {
    switch (direction) {
    case 0: return Vector4(0.0f, -1.0f, 0.0f, 0.0f);
    case 1: return Vector4(0.0f, 1.0f, 0.0f, 0.0f);
    case 2: return Vector4(-1.0f, 0.0f, 0.0f, 0.0f);
    case 3: return Vector4(1.0f, 0.0f, 0.0f, 0.0f);
    default: return Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    }
}

}  // namespace boxp

int CBoxP::Init() {
    CCharMgr::Reset();
    started = 0;
    pushState = 0;
    direction = 0;
    moveSteps = 0;
    pushCount = 0;
    contactGrace = 0;
    chainTime = 0;
    leaderPos = Vector4();
    return 1;
}

int CBoxP::OnDefeat(int) { return 0; }

uint32_t CBoxP::NeighbourCells() {
    uint32_t cells = 0;
    const Vector4 at = Position();
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CCharMgr* other = ToCharMgr(ArrangePool::At(i));
        if (!other || other == this || other->typeCode != 0x104) continue;
        const Vector4 p = other->SharedPosition();  // a box moves in its own step
        const int cell = boxp::NeighbourCell(p.x - at.x, p.y - at.y, p.z - at.z);
        if (cell >= 0) cells |= 1u << cell;
    }
    return cells;
}

int CBoxP::ClearToMove(CCharMgr& leader, const Vector4& step) {
    GameMain& gm = CurrentGameMain();
    // The leader's entries (then the box's) are left out of the other's body
    // test, for this thread only.
    {
        HitMaskScope maskLeader(leader);
        if (CollideBodies(0x101, 1, &step, 15, 0, 0, 0)) return 0;
    }
    const uint32_t boxCats = pushboxobj::NoTwoSided(*this) ? 1117 : 1119;
    if (pushboxobj::SweepHitsMap(gm, *this, Position(), step, collR - 0.01f, boxCats)) return 0;
    {
        HitMaskScope maskBox(*this);
        if (leader.CollideBodies(0x101, 1, &step, 15, 0, 0, 0)) return 0;
    }
    uint32_t leaderCats = pushboxobj::NoTwoSided(leader) ? 1109 : 1111;
    if (leader.sizeClass < 0 || ((leader.kind & 1) && gm.smallPartyState == 1)) leaderCats &= ~0x400u;
    if (pushboxobj::SweepHitsMap(gm, leader, leader.Position(), step, leader.collR, leaderCats)) return 0;
    return 1;
}

int CBoxP::Action() {
    const CGame* game = ArrangeGame();
    CCharMgr* leader = game ? game->leader : nullptr;
    if (pushState == 0 && leader) {
        CCharMgr* touched[8] = {};
        const int n = CollideBodiesList(0x101, 1, nullptr, 15, 0, touched, 8);
        bool touching = false;
        for (int i = 0; i < n && i < 8; ++i) touching = touching || touched[i] == leader;
        if (n && touching) {
            // The leader moves on its own worker: its published place and move.
            leaderPos = leader->SharedPosition();
            const Vector4 at = Position();
            if (leader->SharedSpeed() > 0.0f && std::fabs(leaderPos.z - at.z) < 1.0f) {
                ++pushCount;
                contactGrace = 2;
                if (pushCount > pushboxobj::kPushSteps || chainTime > 0) TryStartPush(*leader);
            }
        }
    } else if (pushState == 1 && leader) {
        Slide(*leader);
    }
    if (contactGrace > 0) --contactGrace;
    if (contactGrace == 0) pushCount = 0;
    if (chainTime > 0) --chainTime;
    return 1;
}

void CBoxP::TryStartPush(CCharMgr& leader) {
    if (boxp::PushRefused(NeighbourCells())) return;
    const int d = boxp::PushDirection(leaderPos, Position());
    if (d < 0) return;
    // The clearance tests the leader's bodies, place and flags as its step
    // left them; the slide begins with the next step either way.
    CCharMgr* pusher = &leader;
    ChangeAfterPass(this, [this, pusher, d] {
        const CGame* game = ArrangeGame();
        if (!game || game->leader != pusher || !ClearToMove(*pusher, boxp::DirectionStep(d))) return;
        direction = d;
        pushState = 1;
        moveSteps = 0;
        pushCount = 0;
    });
}

void CBoxP::Slide(CCharMgr& leader) {
    const Vector4 unit = boxp::DirectionStep(direction);
    const Vector4 step(unit.x * pushboxobj::kSlideStep, unit.y * pushboxobj::kSlideStep, 0.0f, 0.0f);
    Vector4 at = Position();
    at.x += step.x, at.y += step.y;
    leaderPos.x += step.x, leaderPos.y += step.y;
    const float heading = WrapPi(AngleOf(unit.x, unit.y) + pushboxobj::kHalfTurn);
    ChangeAfterPass(&leader, [pusher = &leader, kept = leaderPos, heading] {
        ArrangeChangeLock lock(*pusher);
        pusher->facing = pusher->targetFacing = heading;
        pusher->SetPosVec(kept);
    });
    if (++moveSteps >= pushboxobj::kSlideSteps) {
        pushState = 0;
        moveSteps = pushCount = contactGrace = 0;
        chainTime = 2;
        at.x = std::floor(at.x + 0.5f);
        at.y = std::floor(at.y + 0.5f);
    }
    SetPosVec(at);
}
