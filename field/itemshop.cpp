// The item and shop look-ups of the script commands, answered from the
// game's tables.
#include "app/game.h"
#include "field/gamemain.h"
#include "field/gametables.h"

// Answers look-ups with pointers into the current game's tables or a copied attribute value. An
// unknown shop id selects the first shop; the selection is null only without a game or shops.
void GameMain::SelectShop(int id) {
    CGame* game = CurrentGame();
    selectedShop = nullptr;
    if (!game) return;
    selectedShop = game->tables.FindShop(id);
    if (!selectedShop && !game->tables.shops.empty()) selectedShop = &game->tables.shops.front();
}

const ItemIndexEntry* GameMain::GetSortedItemEntry(int n) {
    CGame* game = CurrentGame();
    if (!game || n < 0 || static_cast<size_t>(n) >= game->tables.itemIndex.size()) return nullptr;
    return &game->tables.itemIndex[static_cast<size_t>(n)];
}

int GameMain::FindItemParam(int id, int key, int* out) {
    if (id < 0 || id >= kAuthoredItemCount) return 0;
    const auto* row = static_cast<const ItemData*>(GetItemData(id));
    if (!row) return 0;
    // The first attribute of that type decides. Pass a null out to learn only whether it exists.
    for (const ItemAttr& a : row->attrs)
        if (a.type == key) {
            if (out) *out = a.value;
            return 1;
        }
    return 0;
}
