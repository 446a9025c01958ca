#include "field/map/evnode.h"

#include <atomic>

#include "field/gamemain.h"
#include "field/map/argobj_pending.h"
#include "field/map/fieldobj.h"
#include "model/obj.h"

namespace {

// The update pass writes while the leader's trigger check on another
// worker may read the box: word-sized relaxed stores, no lock.
void MoveBoxToNode(EvBoxRecord* box, const CObj* node) {
    const Vector4& t = node->m_world.TranslationRow();
    std::atomic_ref<float>(box->pos[0]).store(t.x, std::memory_order_relaxed);
    std::atomic_ref<float>(box->pos[1]).store(t.y, std::memory_order_relaxed);
    std::atomic_ref<float>(box->pos[2]).store(t.z, std::memory_order_relaxed);
}

}  // namespace

int CEvNode::Update(int, int, int) {
    if (modelNode && eventBox) MoveBoxToNode(eventBox, modelNode);
    return 0;
}

int CEvNode::AttachToModelNode(const char* nodeName, const char* boxName) {
    modelNode = nullptr;
    eventBox = nullptr;
    const MapScene* scene = ArrangeGameMain()->mapScene;
    if (!scene) return 0;
    CObj* model = scene->models && scene->modelCount > 0 ? scene->models[0] : nullptr;
    modelNode = model && nodeName ? model->FindNode(nodeName) : nullptr;
    eventBox = ArgObjFindEventBox(boxName);
    if (!modelNode || !eventBox) return 0;
    MoveBoxToNode(eventBox, modelNode);
    return 1;
}

CEvNode* CreateEvNode(const char* nodeName, const char* boxName) {
    auto* node = new CEvNode;
    if (node) node->AttachToModelNode(nodeName, boxName);
    return node;
}
