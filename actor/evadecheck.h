#pragma once
// A character that may evade a hit outright: hit resolution asks every
// target outside the party that has this face.
class CCharMgr;

class EvadeCheck {
public:
    // 1 when the attacked character evades the attacker's hit.
    virtual int CheckEvade(CCharMgr* attacked, CCharMgr* attacker) = 0;

protected:
    ~EvadeCheck() = default;
};
