/*
 * Keeps an axis-aligned box and checks a sphere against it on behalf of the event system. SetShape
 * sorts the two given corners into a low and a high one and may shift both by a map node, so it
 * has to run before Test means anything. Test then reports an item use inside the box, or at most
 * puts a prompt mark over the leader.
 */
#include "field/objects/eventitembox.h"

#include <algorithm>

#include "actor/charmgr.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/ui/worldpopups.h"
#include "model/obj.h"

int CEventItemBox::Init() {
    CEventChrMgr::Init();
    minCorner = maxCorner = Vector4();
    markFlag = 0;
    eventValue = 1;
    return 1;
}

void CEventItemBox::SetPos(float x, float y, float z) {
    const Vector4 d(x - (minCorner.x + 0.5f * maxCorner.x), y - (minCorner.y + 0.5f * maxCorner.y),
                    z - (minCorner.z + 0.5f * maxCorner.z));
    minCorner.AddAssign(d);
    maxCorner.AddAssign(d);
}

void CEventItemBox::SetShape(float a, float b, float c, float d, float e, float f, float, float, float) {
    // Sorting per axis lets the caller give two opposite corners in either order: x values 5 and 2
    // become 2 and 5.
    minCorner = Vector4(std::min(a, d), std::min(b, e), std::min(c, f));
    maxCorner = Vector4(std::max(a, d), std::max(b, e), std::max(c, f));
    GameMain* gm = ArrangeGameMain();
    CObj* model = gm ? gm->sceneRecord.mainModel : nullptr;
    CObj* node = model && name[0] ? model->FindNode(name) : nullptr;
    if (!node) return;
    const Vector4 t = node->m_world.TranslationRow();
    const Vector4 shift(t.x, t.y, t.z);
    minCorner.AddAssign(shift);
    maxCorner.AddAssign(shift);
}

void CEventItemBox::SetEventValue(int32_t value) { markFlag = value; }

int CEventItemBox::Test(const Vector4& p, float r, int act) {
    // A zero act asks for nothing, so neither the item state nor the prompt is touched.
    if (!act) return 0;
    if (!EventVolumeSphereInBox(minCorner, maxCorner, p, r)) return 0;
    GameMain* gm = ArrangeGameMain();
    if (gm && (gm->inventory.useBits & 1u)) {
        itemInBox_.store(1, std::memory_order_relaxed);
        return 1;
    }
    if (!markFlag) return 0;
    CGame* game = ArrangeGame();
    if (!game || (game->fieldFlags & 0x1) || !gm) return 0;
    CCharMgr* leader = gm->GetLeader();
    if (leader && !leader->talkTarget) EmotionMgr::SetPromptMarks(leader, nullptr, 0, 1, 5, 0, 1.0f, 0);
    return 0;
}
