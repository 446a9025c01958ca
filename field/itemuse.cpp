// Using an item: script items through the item cue queue or at once, and
// transformation items.
#include <cstring>

#include "actor/charmgr.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/items.h"
#include "scr/scrvm.h"

namespace {

// Uses an item in one of two ways, chosen by its kind: running its script or switching the
// transformation. UseItem settles the target and refuses a fallen one unless the item revives,
// then runs or queues the script label, or changes transformCode. Both paths record the item as
// the special item once they go through. The script path returns 1 on success, while the
// transformation path returns 0 even after a switch.
constexpr int kTransformSmall = 736;
constexpr int kRevivalItems[] = {678, 679};
// "空间太小，无法恢复原大小！" in the game's code page.
constexpr const char* kNoRoomToGrow =
    "\xbf\xd5\xbc\xe4\xcc\xab\xd0\xa1\xa3\xac\xce\xde\xb7\xa8\xbb\xd6\xb8\xb4\xd4\xad\xb4\xf3\xd0\xa1\xa3\xa1";

// Leaves out 127 and 133, which UseItem handles by conditions of their own.
bool IsScriptKind(int kind) {
    return (kind >= 124 && kind <= 126) || (kind >= 128 && kind <= 132) || kind == kItemKindOnceAtOnce;
}
bool RunsAtOnce(int kind) { return kind == kItemKindScriptAtOnce || kind == kItemKindOnceAtOnce; }
bool ConsumedOnUse(int kind) { return kind == 124 || kind == 126 || (kind >= 129 && kind <= 132); }

// Any member of the active slots inside an event box of kind 12 (too low a
// ceiling to grow back).
bool PartyInLowBox(GameMain& gm) {
    CGame* game = CurrentGame();
    if (!game) return false;
    for (int s = 0; s < GameMain::kActiveSlots; ++s) {
        const int c = gm.activeSlots[s];
        if (c < 0 || c >= kPartyCount) continue;
        CCharMgr* m = game->tables.party[c].actor;
        if (m && gm.evBox.FindAt(m->Position(), 0.0f, 12, 0) >= 0) return true;
    }
    return false;
}

// The item put to use becomes the special-item code the field keeps (a
// duelling boss reads it).
void UseAsSpecialItem(GameMain& gm, int id) {
    gm.specialItem = static_cast<int16_t>(id);
    gm.specialItemMismatch = 0;
}

}  // namespace

int GameMain::UseItem(int id, CCharMgr* target) {
    const ItemData* row = static_cast<const ItemData*>(GetItemData(id));
    if (!row) return 0;
    if (!target) target = GetLeader();
    const int kind = row->kind;
    const bool revives = kind == kItemKindUseOnGet || id == kRevivalItems[0] || id == kRevivalItems[1];
    if (!revives && target && target->hp < 1.0f) return 0;

    // An item used on getting is never stored, so its count is not asked for; the other script
    // kinds must be owned.
    if (kind == kItemKindUseOnGet || (IsScriptKind(kind) && GetItemCount(id) >= 1)) {
        char label[64];
        ItemScriptLabel(*row, id, label, sizeof label);
        // Checked before anything is consumed, so an item whose label fails the check is not lost.
        if (!CheckScriptLabel(label)) {
            if (kind != kItemKindUseOnGet) inventory.useBits |= 1u;
            return 0;
        }
        if (RunsAtOnce(kind)) {
            if (CGame* game = CurrentGame()) game->RunEventByLabel(label, target);
        } else {
            itemCues.Push(label, target);
        }
        // Comes after the label was built and handed on, because consuming the last piece of a
        // generated row clears that row.
        if (ConsumedOnUse(kind)) ConsumeItem(id, 1);
        UseAsSpecialItem(*this, id);
        return 1;
    }

    if (kind == kItemKindTransform && GetItemCount(id) >= 1) {
        int code = 0;
        for (const ItemAttr& a : row->attrs)
            if (a.type == kItemAttrTransform) {
                code = a.value;
                break;
            }
        if (fieldState.transformCode == kTransformSmall && PartyInLowBox(*this)) {
            if (CGame* game = CurrentGame(); game && game->sound.playSe) game->sound.playSe(6, 100);
            OpenYesNo(kNoRoomToGrow, nullptr, nullptr, 0, 5, 1, 0, 5, 0, 0);
            return 0;
        }
        UseAsSpecialItem(*this, id);
        // Using an item with the current code turns the transformation off (-1). Otherwise its
        // code takes over, and the source is 1 if the item's id differs from the code.
        if (code == fieldState.transformCode) {
            fieldState.transformCode = -1;
            inventory.transformSource = 0;
        } else {
            fieldState.transformCode = static_cast<int16_t>(code);
            inventory.transformSource = id != code ? 1 : 0;
        }
        return 0;
    }
    return 0;
}
