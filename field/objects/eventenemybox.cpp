#include "field/objects/eventenemybox.h"

#include <cmath>
#include <cstring>

#include "actor/charmgr.h"
#include "actor/crosschange.h"
#include "field/gamemain.h"
#include "field/objects/eventbox2.h"

namespace eventenemybox {
void CopyName(char (&out)[32], const char* text) {
    std::memset(out, 0, sizeof out);
    if (text) std::strncpy(out, text, sizeof out - 1);
}
}  // namespace eventenemybox

int CEventEnemyBox::Init() {
    CEventChrMgr::Init();
    centre = appearPos = Vector4();
    halfX = halfY = height = angle = boundRadius = 0.0f;
    monster[0] = motion[0] = 0;
    circleMode = 0;
    firing.store(0, std::memory_order_relaxed);
    return 1;
}

void CEventEnemyBox::SetPos(float x, float y, float z) {
    centre = Vector4(x, y, z);
    if (!circleMode) boundRadius = std::sqrt(halfX * halfX + halfY * halfY);
}

void CEventEnemyBox::SetShape(float a, float b, float c, float d, float e, float f, float g, float, float) {
    if (circleMode) {
        boundRadius = d;
        height = e;
    } else {
        halfX = d;
        halfY = e;
        height = f;
        angle = EventVolumeAngle(g);
    }
    SetPos(a, b, c);
}

void CEventEnemyBox::SetCircleMode(CEventChrMgr* volume, int mode) {
    if (auto* v = dynamic_cast<CEventEnemyBox*>(volume)) v->circleMode = mode;
}

void CEventEnemyBox::SetMonster(CEventChrMgr* volume, const char* monsterName, const Vector4& position,
                                const char* motionName) {
    auto* v = dynamic_cast<CEventEnemyBox*>(volume);
    if (!v) return;
    eventenemybox::CopyName(v->monster, monsterName);
    eventenemybox::CopyName(v->motion, motionName);
    v->appearPos = position;
}

int CEventEnemyBox::Test(const Vector4& p, float r, int act) {
    if (!act || firing.load(std::memory_order_acquire)) return 0;
    const Vector4 d(p.x - centre.x, p.y - centre.y, p.z - centre.z);
    if (!EventVolumeBound(d, r, boundRadius, height)) return 0;
    if (!circleMode && !EventVolumeTurnedBox(d, r, halfX, halfY, height, angle)) return 0;
    // The first to claim it fires the box. The test may run on the worker of
    // a downed leader (its entry-area query) while the monster's own worker
    // steps it, and other workers read the box: the monster's step and the
    // parking wait for the end of the pass.
    if (firing.exchange(1, std::memory_order_acq_rel)) return 0;
    ChangeAfterPass(this, [this] {
        if (GameMain* gm = ArrangeGameMain())
            if (CCharMgr* chr = ToCharMgr(gm->FindObjectByName(monster, this))) {
                chr->SetPosVec(appearPos);
                chr->Update(0, 1, 0);
                chr->SetAnimeByName(motion, -1, 1);
            }
        // Out of reach: the box fires once.
        SetPos(-100000.0f, 0.0f, 0.0f);
        firing.store(0, std::memory_order_release);
    });
    return 0;
}
