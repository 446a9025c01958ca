#include "field/objects/objtbox.h"

#include <atomic>

namespace objtbox {
std::atomic<int> g_chests{0};
}  // namespace objtbox

int CObjTBox::IsEmpty(CCharMgr* box) {
    auto* b = dynamic_cast<CObjTBox*>(box);
    return !b || b->opened || b->content == -1 ? 1 : 0;
}

int CObjTBox::GetContent(CCharMgr* box) {
    auto* b = dynamic_cast<CObjTBox*>(box);
    if (!b) return -1;
    return b->opened ? -1 : b->content;
}

void CObjTBox::Setup(CCharMgr* box, int content, int, int, int, int) {
    if (auto* b = dynamic_cast<CObjTBox*>(box)) b->content = content;
}

void OpenTreasureChest(CCharMgr* box) {
    if (box) ++objtbox::g_chests;
}

int TreasureChestsOpened() { return objtbox::g_chests.load(); }
