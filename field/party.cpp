// The party: active slots, states, stored status, joins, separations, the
// leader switch, the order list, the ability, effect files, voices and tactics.
#include <cstring>

#include "actor/charmgr.h"
#include "app/game.h"
#include "field/fieldlater.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"

void CompactPartySlots(int32_t slots[4]) {
    bool moved = true;
    while (moved) {
        moved = false;
        for (int i = 0; i < 2; ++i)
            if (slots[i] < 0) {
                if (slots[i + 1] >= 0) moved = true;
                slots[i] = slots[i + 1];
                slots[i + 1] = -1;
            }
    }
}

int PartyAbilityOf(const int32_t* attributes, int count) {
    if (count < 3) return 0;
    const int32_t a = attributes[0], b = attributes[1], c = attributes[2];
    return a == b || b == c || a == c ? 2 : 1;
}

CCharMgr* GameMain::GetPartyActor(int character) const {
    const CGame* game = owner ? owner : CurrentGame();
    return game && IsPartyCharacter(character) ? game->tables.party[character].actor : nullptr;
}

CCharMgr* GameMain::GetLeader() {
    const CGame* game = CurrentGame();
    return game ? game->leader : nullptr;
}

int GameMain::GetActivePartySlot(const CCharMgr* actor) const {
    if (!actor) return -1;
    for (int s = 0; s < kActiveSlots; ++s)
        if (IsPartyCharacter(activeSlots[s]) && GetPartyActor(activeSlots[s]) == actor) return s;
    return -1;
}

void GameMain::StoreStatusOf(int character) {
    CCharMgr* a = GetPartyActor(character);
    if (!a) return;
    static_assert(offsetof(CharStatusBlock, levelBonus) == sizeof(StatusBlock), "status block head");
    std::memcpy(static_cast<void*>(&storedStatus[character]), static_cast<const CharStatusBlock*>(a), sizeof(StatusBlock));
    StatusBonusBlock& b = storedBonus[character];
    b.levelBonus = static_cast<int16_t>(a->levelBonus);
    b.maxHpBonus = a->maxHpBonus;
    b.hpBonus = a->hpBonus;
    b.strBonus = a->attackBonus;
    b.defBonus = a->defenseBonus;
    b.strRate = a->attackRate;
    b.defRate = a->defenseRate;
    b.equipAttackRate = a->equipAttackRate;
    b.equipDefenceRate = a->equipDefenceRate;
}

void GameMain::StorePartyStatus() {
    for (int i = 0; i < kPartySlots; ++i) StoreStatusOf(i);
}

void GameMain::RestorePartyStatus(int) {}

int GameMain::JoinParty(int character, int makeLeader) {
    if (!IsPartyCharacter(character)) return 0;
    for (int32_t s : activeSlots)
        if (s == character) return 1;
    for (int32_t& s : activeSlots)
        if (s < 0) {
            s = character;
            break;
        }
    if (makeLeader) ChangeLeader(character);
    return 1;
}

int GameMain::JoinGuest(int) { return 0; }

int GameMain::SeparateParty(int character) {
    int found = 0;
    for (int32_t& s : activeSlots)
        if (s == character) s = -1, found = 1;
    return found;
}

void GameMain::SetPartyMembers(const int32_t members[3], int) {
    for (int s = 0; s < 3; ++s) activeSlots[s] = members[s];
}

int GameMain::SpawnPartyMember(int, int) { return 1; }

int GameMain::ChangeLeader(int which, int, int) {
    if (!owner || !IsPartyCharacter(which)) return 0;
    CCharMgr* actor = owner->tables.party[which].actor;
    if (!actor || actor == owner->leader) return 0;
    owner->leader = actor;
    return 1;
}

void GameMain::UpdatePartyOrder() {}
void GameMain::SwapPartyOrder(int, int) {}
void GameMain::UpdatePartyAbility() {}
void GameMain::DropAbsentPartyEffects() {}
void GameMain::LoadPartyEffects() {}
void GameMain::LoadMonsterEffects() {}
void GameMain::PlayPartyVoice(int, int) {}
void GameMain::SetPartyTactics() {}

void ClearPartyConditionTimers(int character) {
    if (GameMain* gm = FindCurrentGameMain(); gm && IsPartyCharacter(character))
        for (float& t : gm->charData[character].conditionTimers) t = 0.0f;
}

int PartySlots::SpawnMember(int target, int mode) { return CurrentGameMain().SpawnPartyMember(target, mode); }
void PartySlots::PlaceAroundLeader(int) {}
int PartySlots::PlaceMember(int, CCharMgr*, int, const Vector4&, const Vector4&, Vector4*) { return 1; }
