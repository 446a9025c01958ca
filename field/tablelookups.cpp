// The field's look-ups into the game tables CGame keeps.
#include "app/game.h"
#include "field/gamemain.h"
#include "field/gametables.h"

namespace {
// Looks the tables up anew through the current game on each call, so no pointer is kept past a
// change of game. The look-ups below turn its null into their own fallback value.
const GameTables* TablesTablelookups() {
    const CGame* game = CurrentGame();
    return game ? &game->tables : nullptr;
}
}  // namespace

const char* GameMain::GetMapName(int32_t id) {
    const GameTables* t = TablesTablelookups();
    return t ? t->GetMapName(id) : nullptr;
}

const char* GameMain::GetMapText(int32_t id) {
    const GameTables* t = TablesTablelookups();
    return t ? t->GetMapText(id) : nullptr;
}

const ItemPointRow* GameMain::GetItemPoint(uint32_t n) {
    const GameTables* t = TablesTablelookups();
    return t ? t->GetItemPoint(n) : nullptr;
}

const Map3DConRow* GameMain::FindMap3DCon(int32_t id) {
    const GameTables* t = TablesTablelookups();
    return t ? t->FindMap3DCon(id) : nullptr;
}

// The fallback is the number 0 here, because the result is no pointer.
int32_t GameMain::GetMap3DConObject(int32_t id) {
    const GameTables* t = TablesTablelookups();
    return t ? t->GetMap3DConObject(id) : 0;
}

// Without a game the answer is an empty string, unlike the null of GetMapName, so a null test does
// not detect that case.
const char* GameMain::GetListNameByKey(int32_t key) {
    const GameTables* t = TablesTablelookups();
    return t ? GameTables::TextByKey(t->listNames, key) : "";
}

const char* GameMain::GetEntryTextByKey(int32_t key) {
    const GameTables* t = TablesTablelookups();
    return t ? GameTables::TextByKey(t->entryTexts, key) : "";
}

// Searches through the game itself instead of its tables; start is passed on unchanged.
CArrangeBase* GameMain::FindObjectByName(const char* name, CArrangeBase* start) {
    const CGame* game = CurrentGame();
    return game ? game->FindObjectByName(name, start, 0) : nullptr;
}
