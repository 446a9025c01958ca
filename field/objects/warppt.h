#pragma once
// A warp point: heals the party, registers itself and requests a checkpoint.
#include <cstdint>

#include "field/objects/objcharmgr.h"

class GameMain;

class CWarpPt : public CObjCharMgr {
public:
    int Init() override;
    int Update(int argument, int phase, int fieldObject) override;
    int Action() override;
    int IsMarkerPending() override;
    void AddMapMarker() override;
    int IsWarpPt() override { return 1; }
    // The warp number of a check point (arrangement set-up).
    static void SetWarpNumber(CCharMgr* point, int number);
    // Heals and registers while the leader stands in it; force (after a
    // warp) skips the box, the field hold and the cooldown.
    void Activate(int force);

    int32_t updated = 0;
    int32_t markerAdded = 0;
    int32_t firstStep = 1;
    int32_t healCooldown = 0;
    int32_t warpNumber = -1;  // 0..61 index the discovered set
    Vector4 boxMin{-2.5f, -2.5f, -2.5f, 0.0f};  // activation box, absolute after the first update
    Vector4 boxMax{2.5f, 2.5f, 2.5f, 0.0f};

private:
    bool LeaderInside() const;
    static bool PartyHurt(GameMain& gm);
    void HealParty(GameMain& gm);
};
