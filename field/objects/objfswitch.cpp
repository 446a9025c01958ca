// Pressure plates: the plate is the switch's first hit volume; mode 0 waits
// for the leader, mode 1 for three members of the active party.
#include "field/objects/objfswitch.h"

#include <cmath>

#include "actor/charatari.h"
#include "app/game.h"
#include "model/obj.h"

namespace objfswitch {

// An event label names something to run: not empty, not "-...".
bool LabelSet(const char* label) { return label && label[0] && label[0] != '-'; }

void RunLabel(const char* label, void* owner) {
    CGame* game = ArrangeGame();
    if (game && LabelSet(label)) game->RunEventByLabel(label, owner);
}

}  // namespace objfswitch

int CObjFSwitch::Init() {
    CCharMgr::Init();
    switchState = 0;
    return 1;
}

int CObjFSwitch::Action() {
    switch (switchState) {
    case 0:
        SetAnimeByName("ANI_STOP1", -1, 1);
        switchState = 1;
        return 1;
    case 2:
        if (BaseMotionIs("ANI_STOP2")) {
            objfswitch::RunLabel(eventLabel, this);
            switchState = 3;
        }
        return 1;
    case 1: break;
    default: return 1;
    }
    Vector4 lo, hi;
    {
        HitListReadGuard lock;
        if (ataCount <= 0 || !ataList[0] || !ataList[0]->node) return 1;
        const CObj* n = ataList[0]->node;
        const Vector4& m = n->m_bbox.min;
        const Vector4& M = n->m_bbox.max;
        const Vector4 at = Position();
        const float hx = (M.x - m.x) * 0.5f, hy = (M.y - m.y) * 0.5f;
        lo = Vector4(at.x - hx, at.y - hy, 0.0f);
        hi = Vector4(at.x + hx, at.y + hy, n->m_world.m[14] + M.z);
    }
    auto onPlate = [&](CCharMgr* c) {
        if (!c) return false;
        const Vector4 p = c->SharedPosition();  // the party moves on its own workers
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && std::fabs(p.z - hi.z) <= 0.5f;
    };
    bool down = false;
    const CGame* game = ArrangeGame();
    if (arrangeValue == 0) {
        down = game && onPlate(game->leader);
    } else if (arrangeValue == 1 && game) {
        int on = 0;
        for (CArrangeBase* member : game->activeParty) on += onPlate(ToCharMgr(member)) ? 1 : 0;
        down = on >= 3;
    }
    if (down) {
        SetAnimeByName("ANI_PATA1", -1, 1);
        switchState = 2;
    }
    return 1;
}
