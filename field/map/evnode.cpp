/*
 * Keeps an event box at the translation of a scene node: AttachToModelNode looks both up once by
 * name, and each Update then copies the node's position to the box by its table index.
 */
#include "field/map/evnode.h"

#include "field/gamemain.h"
#include "field/map/placement.h"
#include "model/obj.h"

namespace {

// Through the table: the leader's trigger check on another worker may be
// reading the boxes.
void MoveBoxToNode(int32_t index, const CObj* node) {
    const Vector4& t = node->m_world.TranslationRow();
    ArrangeGameMain()->evBox.SetPosition(index, t.x, t.y, t.z);
}

}  // namespace

int CEvNode::Update(int, int, int) {
    if (modelNode && eventBox) MoveBoxToNode(boxIndex, modelNode);
    return 0;
}

int CEvNode::AttachToModelNode(const char* nodeName, const char* boxName) {
    // Cleared first, so a failed attach leaves nothing of an earlier one.
    modelNode = nullptr;
    eventBox = nullptr;
    boxIndex = -1;
    GameMain& gm = *ArrangeGameMain();
    const MapScene* scene = gm.mapScene;
    if (!scene) return 0;
    CObj* model = scene->models && scene->modelCount > 0 ? scene->models[0] : nullptr;
    modelNode = model && nodeName ? model->FindNode(nodeName) : nullptr;
    eventBox = gm.evBox.FindByName(boxName);
    if (eventBox) boxIndex = gm.evBox.IndexOfName(boxName);
    // One of the two may stay set here; Update tests both and moves nothing.
    if (!modelNode || !eventBox) return 0;
    MoveBoxToNode(boxIndex, modelNode);
    return 1;
}

CEvNode* CreateEvNode(const char* nodeName, const char* boxName) {
    auto* node = new CEvNode;
    // The result is dropped: a node whose names were not found is still returned.
    if (node) node->AttachToModelNode(nodeName, boxName);
    return node;
}
