// The party: active slots, states, stored status, joins, separations, the
// leader switch, the order list, the ability, effect files, voices and tactics.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "actor/charmgr.h"
#include "actor/followtrail.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/atode.h"
#include "app/game.h"
#include "core/path.h"
#include "effect/efxmgr.h"
#include "field/fieldframe.h"
#include "field/frameservices.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/growth.h"
#include "field/map/argobject.h"
#include "gfx/kernel.h"
#include "platform/alert.h"
#include "platform/random.h"
#include "sound/sequeue.h"

namespace {

// Actors off the field are parked at this x instead of being deleted. Other code recognises them
// by a very low x, such as below -50000, so no real place may lie there.
constexpr float kParkX = -100000.0f;

CGame* GameOf(const GameMain& gm) { return gm.owner ? gm.owner : CurrentGame(); }

// Null counts as not alive, and so does any HP below 1, such as 0.5.
bool Alive(CCharMgr* a) { return a && a->GetStatus(2) >= 1.0f; }

CPlayer* AsPlayerParty(CCharMgr* a) { return dynamic_cast<CPlayer*>(a); }

// The object-set name effect groups are named after.
const char* ObjectSetName(CCharMgr* a) {
    // The set's name wins. The model key serves when there is no library, no valid set id or an
    // empty name.
    if (ObjSetLibrary* lib = a->ObjSets(); lib && a->objSetId >= 0)
        if (ObjectSet* set = lib->GetSet(a->objSetId); set && set->setName[0]) return set->setName;
    return a->modelKey;
}


// Voice table: per character 0..5 and situation 0..11 up to three voices.
struct VoiceRow {
    // Only the first count entries are voices; the rest are -1 and must not be picked.
    int8_t count;
    int16_t voices[3];
};

// Chances out of 1000, indexed by situation; 1000 always passes the roll in PlayPartyVoice.
constexpr int kVoiceChance[12] = {1000, 500, 400, 400, 650, 1000, 1000, 1000, 200, 1000, 1000, 1000};
// Steps put into the character's cooldown for that situation when a voice plays; 0 leaves it free
// for the next call.
constexpr int kVoiceCooldown[12] = {30, 30, 1800, 1800, 300, 0, 0, 0, 300, 450, 0, 0};
// Steps a party voice is taken to last: the character speaks no other party
// voice meanwhile (the voices run one to two seconds).
constexpr int32_t kVoiceSpeakSteps = 45;

// Character 0's numbers are the table's; the others follow its pattern
// with their own ranges (20 voices apart for situations 0..8, three apart
// for situation 9, four apart from 1010 for the tactics pair).
VoiceRow VoiceOf(int m, int k) {
    // Character 1 in situation 2 gets 58 + 20 + 4 = 82, and 83 as the second voice.
    if (k <= 8) {
        const int16_t v = static_cast<int16_t>(58 + 20 * m + 2 * k);
        return {2, {v, static_cast<int16_t>(v + 1), -1}};
    }
    // Character 0 has an irregular triple. Character 2 gets 26 + 3 = 29, so 29, 30 and 31.
    if (k == 9) {
        if (m == 0) return {3, {14, 15, 25}};
        const int16_t v = static_cast<int16_t>(26 + 3 * (m - 1));
        return {3, {v, static_cast<int16_t>(v + 1), static_cast<int16_t>(v + 2)}};
    }
    // Character 0 has 1006 and 1007 for situation 10, 1008 and 1009 for 11. Character 2 starts at
    // 1014, so situation 11 gives 1016 and 1017.
    const int16_t base = m == 0 ? 1006 : static_cast<int16_t>(1010 + 4 * (m - 1));
    const int16_t v = static_cast<int16_t>(base + 2 * (k - 10));
    return {2, {v, static_cast<int16_t>(v + 1), -1}};
}

// What the shell's name look-ups ("PLAYER1".."PLAYER4") see.
void PublishActiveParty(GameMain& gm, CGame* game) {
    // Plain pointers are copied, so this must run again after any change of slots or actors, or
    // the table would keep a deleted actor. An empty slot publishes null.
    if (!game) return;
    for (int s = 0; s < GameMain::kActiveSlots; ++s) game->activeParty[s] = gm.GetPartyActor(gm.activeSlots[s]);
}

}  // namespace

// The roots are shared by the whole game. Whoever switches them to the effect folders must switch
// them back with false when done, or later look-ups would go on searching there.
void SetEffectRoots(CGame* game, bool effects) {
    RootPaths& roots = game->Roots();
    if (effects) {
        roots.SetRoot1(roots.MakePath("efx/tex"));
        roots.SetRoot2(roots.MakePath("efx/obj"));
    } else {
        const char* dataRoot = roots.Root(4);
        roots.SetRoot2(dataRoot);
        roots.SetRoot1(dataRoot);
    }
}

// Closes gaps in the first three slots and keeps their order; the guest in slot 3 never moves.
// With -1, -1, 4 the first pass gives -1, 4, -1 and the second 4, -1, -1.
void CompactPartySlots(int32_t slots[4]) {
    bool moved = true;
    while (moved) {
        moved = false;
        for (int i = 0; i < 2; ++i)
            if (slots[i] < 0) {
                // Only moving a real character asks for another pass. Shifting one empty slot into
                // another must not, or an empty party would loop forever.
                if (slots[i + 1] >= 0) moved = true;
                slots[i] = slots[i + 1];
                slots[i + 1] = -1;
            }
    }
}

// 0 with fewer than three members, 2 when at least two of the first three attributes are equal, 1
// when all differ. So 1, 1, 3 gives 2 and 1, 2, 3 gives 1.
int PartyAbilityOf(const int32_t* attributes, int count) {
    if (count < 3) return 0;
    const int32_t a = attributes[0], b = attributes[1], c = attributes[2];
    return a == b || b == c || a == c ? 2 : 1;
}

// == Queries ==
CCharMgr* GameMain::GetPartyActor(int character) const {
    // Null without a game, for a number that is no party character and for a member without an
    // actor. Callers can therefore pass an empty slot's -1 directly.
    const CGame* game = GameOf(*this);
    return game && IsPartyCharacter(character) ? game->tables.party[character].actor : nullptr;
}

CCharMgr* GameMain::GetLeader() {
    const CGame* game = GameOf(*this);
    return game ? game->leader : nullptr;
}

float GameMain::SharedDashMeter() {
    const CCharMgr* l = GetLeader();
    // The live value may be read outside a pass or by the thread that holds the leader's lock. Any
    // other worker gets the published atomic copy, since the live one may be changing.
    if (ArrangePassDepth() == 0 || (l && l->lockOwner.load(std::memory_order_relaxed) == ArrangeThreadId()))
        return dashMeter;
    return sharedDashMeter.load(std::memory_order_acquire);
}

int GameMain::GetActivePartySlot(const CCharMgr* actor) const {
    // Without this test a null actor would match a slot whose member has no actor.
    if (!actor) return -1;
    for (int s = 0; s < kActiveSlots; ++s)
        if (IsPartyCharacter(activeSlots[s]) && GetPartyActor(activeSlots[s]) == actor) return s;
    return -1;
}

// An actor out of the slots is looked up in the party table before its type
// code is used: types 7 and 8 are characters 7 and 8, not 6 and 7.
int GameMain::GetPartyIndexOfActor(CCharMgr* actor) {
    if (!actor) return -1;
    const int slot = GetActivePartySlot(actor);
    if (slot >= 0) return activeSlots[slot];
    for (int c = 0; c < kPartySlots; ++c)
        if (GetPartyActor(c) == actor) return c;
    // Last resort for a player-kind actor that is in no table entry: type code 3 means character
    // 2.
    if ((actor->kind & 0xFF) == 1 && IsPartyCharacter(actor->typeCode - 1)) return actor->typeCode - 1;
    return -1;
}

// == Status copies ==
void GameMain::StoreStatusOf(int character) {
    CCharMgr* a = GetPartyActor(character);
    if (!a) return;
    // The copy below takes the head of the actor's status block as raw bytes. This holds only
    // while the first field after that head is levelBonus, so a field added to one block alone
    // must fail the build.
    static_assert(offsetof(CharStatusBlock, levelBonus) == sizeof(StatusBlock), "status block head");
    std::memcpy(static_cast<void*>(&storedStatus[character]), static_cast<const CharStatusBlock*>(a),
                sizeof(StatusBlock));
    // The bonuses lie outside the copied head and go over one by one. A field added here needs its
    // line in LoadStatusInto too, or it is lost when the actor is made again.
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

// The stored blocks into the actor (the counterpart of StoreStatusOf).
static void LoadStatusInto(const GameMain& gm, int character, CCharMgr* a) {
    // The cast to the status base comes first so that the copy lands on that part of the actor and
    // not on the start of the whole object.
    std::memcpy(static_cast<void*>(static_cast<CharStatusBlock*>(a)), static_cast<const void*>(&gm.storedStatus[character]),
                sizeof(StatusBlock));
    const StatusBonusBlock& b = gm.storedBonus[character];
    a->levelBonus = b.levelBonus;
    a->maxHpBonus = b.maxHpBonus;
    a->hpBonus = b.hpBonus;
    a->attackBonus = b.strBonus;
    a->defenseBonus = b.defBonus;
    a->attackRate = b.strRate;
    a->defenseRate = b.defRate;
    a->equipAttackRate = b.equipAttackRate;
    a->equipDefenceRate = b.equipDefenceRate;
}

// Status blocks into the stored status, and the condition timers and the
// two counters into the party records.
void GameMain::StorePartyStatus() {
    for (int i = 0; i < kPartySlots; ++i) {
        CCharMgr* a = GetPartyActor(i);
        // A member without an actor keeps what was stored last.
        if (!a) continue;
        StoreStatusOf(i);
        PartyRecord& r = charData[i];
        std::memcpy(r.conditionTimers, a->conditionTimers, sizeof r.conditionTimers);
        // The record holds 16-bit counters, so larger gauge values would be cut.
        r.counters[0] = static_cast<int16_t>(a->gaugeValue);
        r.counters[1] = static_cast<int16_t>(a->gaugeCount);
    }
}

// Brings back only the condition timers and, with withWords, the two counters. HP and the other
// status values return through LoadStatusInto when an actor is made.
void GameMain::RestorePartyStatus(int withWords) {
    for (int i = 0; i < kPartySlots; ++i) {
        CCharMgr* a = GetPartyActor(i);
        if (!a) continue;
        const PartyRecord& r = charData[i];
        std::memcpy(a->conditionTimers, r.conditionTimers, sizeof r.conditionTimers);
        if (withWords) {
            a->gaugeValue = r.counters[0];
            a->gaugeCount = r.counters[1];
        }
    }
}

void ClearPartyConditionTimers(int character) {
    // Clears the record only. An actor on the field keeps its own timers, and the next
    // StorePartyStatus writes those back over the record.
    if (GameMain* gm = FindCurrentGameMain(); gm && IsPartyCharacter(character))
        for (float& t : gm->charData[character].conditionTimers) t = 0.0f;
}

// == Joins and separations ==
int GameMain::JoinParty(int character, int makeLeader) {
    if (!IsPartyCharacter(character)) return 0;
    // Closing the gaps first makes the free slot found below the one right behind the last member.
    CompactPartySlots(activeSlots);
    int present = -1, free = -1;
    for (int s = 0; s < kActiveSlots; ++s) {
        if (activeSlots[s] == character) {
            present = s;
            break;
        }
        if (free < 0 && activeSlots[s] < 0) free = s;
    }
    if (present < 0) {
        if (free < 0) return 0;
        activeSlots[free] = character;
        // An actor left over from earlier is separated first, which saves its status before it is
        // made anew. SeparateParty works only on a character in a slot, hence the entry above, and
        // it empties that slot, hence the second one.
        if (GetPartyActor(character)) {
            SeparateParty(character);
            activeSlots[free] = character;
        }
        // The state must be set before the spawn, which reads it: as kPartyOut the actor would be
        // parked, as kPartyAbsent none would be made.
        partyState[character] = kPartyMember;
        SpawnPartyMember(character, 0);
    }
    if (CCharMgr* a = GetPartyActor(character)) {
        // A character whose status value 0 or 1 is below one has not been set up yet and gets
        // level 1. This comes before the healing, so that there is a maximum to fill.
        if (a->GetStatus(0) < 1.0f || a->GetStatus(1) < 1.0f) SetCharacterLevel(character, 1);
        a->ChangeHP(9999.0f, 1, nullptr);
        if (CCharMgr* leader = GetLeader(); leader && leader != a) a->SetPosVec(leader->Position());
        a->SetAnimeByName("ANI_WAIT", -1, 1);
    }
    // After the spawn, because ChangeLeader stores the new leader's actor pointer.
    if (makeLeader) ChangeLeader(character);
    UpdatePartyOrder();
    return 1;
}

int GameMain::JoinGuest(int character) {
    if (!IsPartyCharacter(character) || activeSlots[3] == character) return 0;
    // The former guest leaves through SeparateParty, so its status is saved and its actor parked
    // before the slot is taken over.
    if (activeSlots[3] >= 0 && GetPartyActor(activeSlots[3])) SeparateParty(activeSlots[3]);
    activeSlots[3] = character;
    partyState[character] = kPartyGuest;
    SpawnPartyMember(character, 0);
    CCharMgr* a = GetPartyActor(character);
    if (!a) return 0;
    if (a->GetStatus(0) < 1.0f || a->GetStatus(1) < 1.0f) SetCharacterLevel(character, 1);
    a->ChangeHP(9999.0f, 1, nullptr);
    if (CCharMgr* leader = GetLeader(); leader && leader != a) a->SetPosVec(leader->Position());
    a->SetAnimeByName("ANI_WAIT", -1, 1);
    // Notes where the guest joined. The name is cleared first, so it is empty without a map scene,
    // and a longer scene name is cut to fit.
    GuestPlace& g = mapChange.guest;
    std::memset(g.mapName, 0, sizeof g.mapName);
    if (mapScene) std::snprintf(g.mapName, sizeof g.mapName, "%s", mapScene->sceneName.c_str());
    g.position = a->Position();
    return 1;
}

int GameMain::SeparateParty(int character) {
    if (!IsPartyCharacter(character)) return 0;
    // A look-up to be repeated, since ChangeLeader rotates the slots: with 2, 4, 5 and leader 2
    // leaving, they become 4, 5, 2 and the leaver is now in slot 2.
    auto find = [&] {
        for (int s = 0; s < kActiveSlots; ++s)
            if (activeSlots[s] == character) return s;
        return -1;
    };
    int slot = find();
    if (slot >= 0 && partyState[character] == kPartyLeader) {
        // Members that are down cannot take the lead: the leader stays.
        ChangeLeader(-1, 0, 0);
        slot = find();
        // No one else could take over, so the separation is refused and nothing has changed.
        if (slot >= 0 && partyState[character] == kPartyLeader) return 0;
    }
    if (slot < 0) return 0;
    // Set before DropAbsentPartyEffects below, which unloads the effect files of characters in
    // this state.
    partyState[character] = kPartyOut;
    if (CCharMgr* a = GetPartyActor(character)) {
        a->SetAnimeByName(a->GetStatus(2) < 1.0f ? "ANI_DEAD2" : "ANI_WAIT", -1, 1);
        if (CPlayer* p = AsPlayerParty(a)) p->specialState = 0;
        // The actor is parked, not deleted, but its status is stored now so that the record is
        // right as soon as it is out.
        StoreStatusOf(character);
        if (CGame* game = GameOf(*this); game && game->efx) game->efx->StopByOwner(a, 1, 0);
        a->SetPos(kParkX, 0.0f, 0.0f);
    }
    // The slot is emptied before the ability, the order list and the published table are worked
    // out, as all three read the slots.
    activeSlots[slot] = -1;
    CompactPartySlots(activeSlots);
    DropAbsentPartyEffects();
    UpdatePartyAbility();
    UpdatePartyOrder();
    PublishActiveParty(*this, GameOf(*this));
    hudReady = 0;
    return 1;
}

// Replaces the three main slots in one go and leaves the guest. With reset every actor is made
// anew and placed around the leader; without it, members in both the old and new party keep their
// actors and places.
void GameMain::SetPartyMembers(const int32_t members[3], int reset) {
    CGame* game = GameOf(*this);
    int32_t old[3];
    std::memcpy(old, activeSlots, sizeof old);
    CCharMgr* oldLeader = GetLeader();
    // Taken by value, because the spawn with reset deletes the old leader.
    Vector4 leaderPos = oldLeader ? oldLeader->Position() : Vector4(0, 0, 0, 1);
    for (int s = 0; s < 3; ++s) activeSlots[s] = IsPartyCharacter(members[s]) ? members[s] : -1;
    // Everyone starts as out and is then raised by slot, so no state of the former party survives.
    // The guest is raised again from slot 3.
    for (int32_t& st : partyState) st = kPartyOut;
    if (IsPartyCharacter(activeSlots[0])) partyState[activeSlots[0]] = kPartyLeader;
    for (int s = 1; s < 3; ++s)
        if (IsPartyCharacter(activeSlots[s])) partyState[activeSlots[s]] = kPartyMember;
    if (IsPartyCharacter(activeSlots[3])) partyState[activeSlots[3]] = kPartyGuest;

    Vector4 keptPos[3];
    bool kept[3] = {};
    for (int s = 0; s < 3; ++s) {
        // Remembers where each staying member stands, under its new slot, since the steps below
        // can move it.
        const int c = activeSlots[s];
        if (c < 0) continue;
        for (int o : old)
            if (o == c)
                if (CCharMgr* a = GetPartyActor(c)) {
                    keptPos[s] = a->Position();
                    kept[s] = true;
                }
    }
    // Null when the new leader has no actor yet; the place then reaches it through leaderPos after
    // the spawn.
    CCharMgr* newLeader = GetPartyActor(activeSlots[0]);
    for (int o : old) {
        if (o < 0 || partyState[o] != kPartyOut) continue;
        CCharMgr* a = GetPartyActor(o);
        if (!a) continue;
        // A leaving leader hands over its place and heading, so that the new one stands exactly
        // where the player was.
        if (a == oldLeader && newLeader) {
            newLeader->SetPosVec(a->Position());
            newLeader->facing = a->facing;
            newLeader->targetFacing = a->targetFacing;
            newLeader->SetAnimeByName(newLeader->GetStatus(2) < 1.0f ? "ANI_DEAD2" : "ANI_WAIT", -1, 1);
        }
        a->SetPos(kParkX, 0.0f, 0.0f);
    }
    // Mode 0 deletes and remakes all the actors, so no actor pointer fetched above may be used
    // after this call.
    SpawnPartyMember(-1, reset ? 0 : 2);
    CCharMgr* leader = GetLeader();
    if (leader) leader->SetPosVec(leaderPos);
    if (game)
        for (int c = 0; c < kPartySlots; ++c) {
            CCharMgr* a = GetPartyActor(c);
            if (!a || a->Position().x < -50000.0f) continue;
            // Keep mode: the members that keep their place are left as they stand.
            if (!reset) {
                const int s = GetActivePartySlot(a);
                if (s < 0 || (s < 3 && kept[s] && s != 0)) continue;
            }
            // Clearing the ground flag makes gravity and ground contact work out afresh for the
            // new place, instead of trusting contact from the old one.
            a->onGround = 0;
            a->ApplyGravity();
            a->StickToGround(1);
            a->Move(1, 0);
            const CPlayer* p = AsPlayerParty(a);
            a->SetAnimeByName(p && (p->condFlags & 0x80000u) ? "ANI_SWIM_S" : "ANI_WAIT", -1, 1);
        }
    PublishActiveParty(*this, game);
    if (reset) {
        PartySlots::PlaceAroundLeader(0);
        return;
    }
    if (!leader) return;
    for (int s = 1; s < 3; ++s) {
        CCharMgr* a = GetPartyActor(activeSlots[s]);
        if (!a) continue;
        // Members that stayed go back to the noted place, whatever the spawn did with them.
        if (kept[s]) {
            a->SetPosVec(keptPos[s]);
            continue;
        }
        const float r = static_cast<float>(plat::Rand() % 1000) / 1000.0f;
        // A newcomer's direction from the leader, its second component varying from 0.9 to about
        // 1.1. It is turned by the leader's heading and then by 0.7854, an eighth of a full turn,
        // to one side for slot 1 and to the other for slot 2.
        Vector4 d(0.0f, 0.9f + 0.2f * r, 1.0f, 0.0f);
        d.RotateZ(-leader->facing);
        d.RotateZ(s == 1 ? 0.7854f : -0.7854f);
        PartySlots::PlaceMember(0, a, s, leader->Position(), d, nullptr);
    }
}

// == Spawn ==
int GameMain::SpawnPartyMember(int target, int mode) {
    // A negative target means the whole party. Mode 0 deletes and remakes the actors, mode 2 keeps
    // them but stops the effects of those out of the slots, and mode 1 keeps them and leaves slots
    // and effect files alone.
    CGame* game = GameOf(*this);
    if (!game) return 1;
    if (target >= kPartySlots) return 1;
    // For comparing at the end only; in mode 0 the actor behind it may be deleted by then.
    CCharMgr* oldLeader = game->leader;
    // Actors are deleted below, and drawing still under way could be using them.
    WaitDrawIdle();
    // Stores all members, also those that are not the target, so that the timers restored at the
    // end are current for everyone.
    StorePartyStatus();
    const int first = target < 0 ? 0 : target, last = target < 0 ? kPartySlots - 1 : target;
    if (mode == 0) {
        for (int c = first; c <= last; ++c) {
            CCharMgr* a = GetPartyActor(c);
            if (!a) continue;
            StoreStatusOf(c);
            a->ClearHitList();
            if (game->efx) game->efx->StopByOwner(a, 1, 0);
            // Calls queued under this actor's address must go before it is freed, or they would
            // run on a deleted object. The leader pointer and the table entry are cleared first
            // for the same reason.
            CancelAtode(10, reinterpret_cast<uintptr_t>(a));
            if (game->leader == a) game->leader = nullptr;
            game->tables.party[c].actor = nullptr;
            a->DeletingDtor(1);
        }
    } else if (mode == 2) {
        for (int c = 0; c < kPartySlots; ++c) {
            CCharMgr* a = GetPartyActor(c);
            if (!a || GetActivePartySlot(a) >= 0) continue;
            StoreStatusOf(c);
            if (game->efx) game->efx->StopByOwner(a, 1, 0);
        }
    }
    if (mode != 1) CompactPartySlots(activeSlots);

    for (int c = first; c <= last; ++c) {
        PartyEntry& entry = game->tables.party[c];
        const int state = partyState[c];
        // In modes 1 and 2 an existing actor stays as it is, and only the leader pointer is
        // brought up to date.
        if (entry.actor && mode != 0) {
            if (state == kPartyLeader) game->leader = entry.actor;
            continue;
        }
        if (entry.actor || state == kPartyAbsent || state < 0 || state > kPartyOut) continue;
        // The stored blocks are set aside and put back, so that nothing written to them while
        // placing the member can replace the status loaded below.
        const StatusBlock keptStatus = storedStatus[c];
        const StatusBonusBlock keptBonus = storedBonus[c];
        CCharMgr* a = PlacePartyMember(&entry, 0);
        storedStatus[c] = keptStatus;
        storedBonus[c] = keptBonus;
        if (!a) continue;
        if (state == kPartyEvent || state == kPartyOut)
            a->SetPos(kParkX, 0.0f, 0.0f);
        else
            a->SetPos(0.0f, 0.0f, 0.0f);
        // Pointer and table entry are set before the status work, because StoreStatusOf finds the
        // actor through the table and would do nothing without it.
        if (state == kPartyLeader) game->leader = a;
        entry.actor = a;
        a->PreCalc(1);
        a->StickToGround(1);
        a->Move(1, 0);
        if (CPlayer* p = AsPlayerParty(a)) p->charData = &charData[c];
        // Without a stored status the actor keeps the values it was placed with, and these are
        // stored below.
        if (storedStatus[c].Stored()) {
            LoadStatusInto(*this, c, a);
            // At least the experience of reaching its level (gaining none by
            // it), then the level follows the experience it holds.
            const int32_t reached = GetExpForLevel(a->level - 1, a);
            // A loaded level may be higher than its experience allows. Raising the experience
            // first keeps the LevelUp call below, which adds nothing, from working with too
            // little.
            if (reached < kNoExpLevel && a->experience < static_cast<float>(reached))
                a->experience = static_cast<float>(reached);
            CharStatusBlock nothing{};
            LevelUp(&nothing, 0, c);
        }
        StoreStatusOf(c);
        // A member made again without HP lies down and is not revived by
        // its next defeat step (the revive word, downTimer, cleared).
        if (a->GetStatus(2) < 1.0f) {
            a->SetAnimeByName("ANI_DEAD2", -1, 1);
            a->downTimer = 0;
        }
    }

    CCharMgr* leader = GetPartyActor(activeSlots[0]);
    for (int s = 1; s < kActiveSlots; ++s)
        if (CPlayer* p = AsPlayerParty(GetPartyActor(activeSlots[s]))) p->followTarget = leader;
    // Dropping comes before loading, so that members who left free their places in the limited
    // list for the new ones.
    if (mode != 1) DropAbsentPartyEffects();
    UpdatePartyAbility();
    if (mode != 1) LoadPartyEffects();
    // Timers only; the zero leaves the two gauge words of the actors alone.
    RestorePartyStatus(0);
    // Compares addresses, so a leader made anew at another address resets the camera too, even if
    // it is the same character.
    if (game->leader != oldLeader) camera->ResetObserver(0);
    PublishActiveParty(*this, game);
    UpdatePartyOrder();
    return 1;
}

// == Leader switch ==
void GameMain::SwapTrailsWithPlaces(const int32_t before[3]) {
    // holder[k]: the character now holding the trail slot k had before.
    int32_t holder[3] = {before[0], before[1], before[2]};
    // Null for anyone who is not a living player-kind actor; such a pair trades nothing and holder
    // stays as it was.
    auto trailOf = [&](int c) -> CPlayer* {
        CCharMgr* a = GetPartyActor(c);
        return a && (a->kind & 0xFF) == 1 && Alive(a) ? AsPlayerParty(a) : nullptr;
    };
    // With 1, 2, 3 before and 2, 3, 1 now, the first round swaps the trails of 2 and 1, the second
    // those of 3 and 1. Each character then has the trail of its new place, and the third round
    // finds nothing to do.
    for (int k = 0; k < 3; ++k) {
        const int32_t now = activeSlots[k];
        if (now == holder[k]) continue;
        CPlayer* a = trailOf(now);
        CPlayer* b = trailOf(holder[k]);
        if (!a || !b) continue;
        SwapFollowPoints(&a->trail, &b->trail);
        // The displaced character now holds the trail that the newcomer gave away, so its entry
        // must follow, or later rounds would swap the wrong pair.
        for (int j = 0; j < 3; ++j)
            if (holder[j] == now) holder[j] = holder[k];
        holder[k] = now;
    }
}

// -1 hands the lead to the next member, -2 to the last living one, and any other value names the
// character. Returns 1 only when the lead was given to a new character; 0 can still mean that the
// leader pointer was refreshed.
int GameMain::ChangeLeader(int which, int ignoreHP, int silent) {
    CGame* game = GameOf(*this);
    if (!game) return 0;
    if (game->fieldFlags & 0x001) silent = 1;
    // Used by the -1 case only; a character named directly may take the lead without HP.
    auto able = [&](int c) { return IsPartyCharacter(c) && (ignoreHP || Alive(GetPartyActor(c))); };
    int32_t before[3];
    std::memcpy(before, activeSlots, sizeof before);
    const int oldChr = before[0];
    int newChr = -1;
    if (which == -1) {
        int lastMoved = -1;
        // Stops at the first member unable to lead, so lastMoved stays -1 exactly when slot 1 is.
        // Then -2 looks further, as slot 2 may still be alive.
        for (int s = 1; s < 3 && able(activeSlots[s]); ++s) lastMoved = s;
        if (lastMoved < 0) return ChangeLeader(-2, 0, 0);
        newChr = activeSlots[1];
    } else if (which == -2) {
        int lastAlive = -1;
        // The highest living slot wins: with slot 0 down and 1 and 2 alive, slot 2 leads. If only
        // slot 0 lives, nothing moves.
        for (int s = 0; s < 3; ++s)
            if (IsPartyCharacter(activeSlots[s]) && Alive(GetPartyActor(activeSlots[s]))) lastAlive = s;
        if (lastAlive < 0) return 0;
        if (lastAlive == 0) {
            game->leader = GetPartyActor(activeSlots[0]);
            return 0;
        }
        newChr = activeSlots[lastAlive];
    } else {
        if (!IsPartyCharacter(which)) return 0;
        if (activeSlots[0] == which) {
            game->leader = GetPartyActor(which);
            return 0;
        }
        // The guest in slot 3 and characters outside the party cannot be made leader.
        if (activeSlots[1] != which && activeSlots[2] != which) return 0;
        newChr = which;
    }

    // The three keep their cyclic order with the new leader first.
    int at = 0;
    while (at < 3 && before[at] != newChr) ++at;
    // From 0, 3, 5 with 5 as the new leader, at is 2 and the result is 5, 0, 3. An empty slot may
    // land in the middle, as 0, 3, -1 with leader 3 gives 3, -1, 0, so the gap is closed next.
    for (int k = 0; k < 3; ++k) activeSlots[k] = before[(at + k) % 3];
    CompactPartySlots(activeSlots);

    if (IsPartyCharacter(oldChr)) partyState[oldChr] = kPartyMember;
    partyState[newChr] = kPartyLeader;
    CCharMgr* oldLeader = GetPartyActor(oldChr);
    CCharMgr* leader = GetPartyActor(newChr);
    game->leader = leader;
    // Drops a turn left over from following, so that the new leader does not swing round when
    // taking over.
    if (leader) leader->targetFacing = leader->facing;
    // Each place keeps its follow trail: the living party characters that
    // changed places trade trails; the camera takes the new leader's path.
    SwapTrailsWithPlaces(before);
    // After the trail swap, so that the camera picks up the path belonging to the leader's place.
    // It is left alone when either of the two is down or missing.
    if (Alive(oldLeader) && Alive(leader) && oldLeader != leader) camera->SetFollowTarget(leader->GetPos(), leader);
    const bool menuOpen = menuWord != 0 || screenObject != nullptr;
    if (!silent && !menuOpen && leader != oldLeader && game->sound.playSe) game->sound.playSe(9, 100);
    for (int s = 1; s < 3; ++s)
        if (CPlayer* p = AsPlayerParty(GetPartyActor(activeSlots[s]))) p->followTarget = leader;
    for (int c = 0; c < kPartySlots; ++c)
        if (CPlayer* p = AsPlayerParty(GetPartyActor(c))) p->companionWords[0] = p->companionWords[1] = 0;
    PublishActiveParty(*this, game);
    return 1;
}

// == Order list and ability ==
void GameMain::SwapPartyOrder(int a, int b) {
    // Puts b where a stands. If b is already listed the two trade places, so no entry appears
    // twice: 1, 2, 3 with a 2 and b 3 becomes 1, 3, 2. An a below 1 means the first empty entry;
    // an a not found changes nothing.
    int p = -1, q = -1;
    for (int i = 0; i < 6 && p < 0; ++i)
        if (a < 1 ? partyOrder[i] < 1 : partyOrder[i] == a) p = i;
    if (b >= 1)
        for (int i = 0; i < 6 && q < 0; ++i)
            if (partyOrder[i] == b) q = i;
    if (p < 0) return;
    if (q < 0)
        partyOrder[p] = b;
    else
        std::swap(partyOrder[p], partyOrder[q]);
}

void GameMain::UpdatePartyOrder() {
    // Entries are character numbers plus one, 0 being empty. With slots 2, 0 and an order of 1, 2,
    // 3, the first swap gives 3, 2, 1 and the second 3, 1, 2.
    for (int s = 0; s < 3; ++s) {
        const int c = activeSlots[s];
        if (c < 0 || c > 5) continue;  // only the six main characters are listed
        if (partyOrder[s] != c + 1) SwapPartyOrder(partyOrder[s], c + 1);
    }
    for (int n = 1; n <= 6; ++n) {
        // Flags 413 to 418 say who has joined. A listed character without its flag is removed, and
        // a flagged one that is missing goes into the first empty entry.
        const bool joined = GetFlag(412 + n) != 0;
        int at = -1;
        for (int i = 0; i < 6 && at < 0; ++i)
            if (partyOrder[i] == n) at = i;
        if (!joined && at >= 0) partyOrder[at] = 0;
        if (joined && at < 0)
            for (int i = 0; i < 6; ++i)
                if (partyOrder[i] < 1) {
                    partyOrder[i] = n;
                    break;
                }
    }
    // Moves the entries together in place and fills the rest with 0, as the removals above can
    // leave holes.
    int out = 0;
    for (int i = 0; i < 6; ++i)
        if (partyOrder[i] > 0) partyOrder[out++] = partyOrder[i];
    while (out < 6) partyOrder[out++] = 0;
    StorePartyStatus();
}

void GameMain::UpdatePartyAbility() {
    int32_t attributes[kActiveSlots];
    int n = 0;
    for (int32_t c : activeSlots) {
        // The guest does not count, nor does a member without an actor. Either way fewer than
        // three attributes come together, and the ability is then 0.
        if (!IsPartyCharacter(c) || (partyState[c] != kPartyMember && partyState[c] != kPartyLeader)) continue;
        if (CCharMgr* a = GetPartyActor(c)) attributes[n++] = a->GetAttackAttribute();
    }
    partyAbility = static_cast<int16_t>(PartyAbilityOf(attributes, n));
}

// == Effect files ==
void GameMain::LoadPartyEffects() {
    CGame* game = GameOf(*this);
    if (!game || !game->efx) return;
    CEfxMgr& efx = *game->efx;
    efx.UnkeepTextures(1);
    bool loaded = false, rootsSet = false;
    for (int c = 0; c < kPartySlots; ++c) {
        CCharMgr* a = GetPartyActor(c);
        // Characters out of the party or in an event get no effect file, the same two states that
        // DropAbsentPartyEffects unloads.
        if (!a || partyState[c] == kPartyEvent || partyState[c] == kPartyOut) continue;
        bool listed = false;
        for (int i = 0; i < partyEffectCount; ++i) listed |= partyEffects[i].owner == c;
        if (listed) continue;
        if (partyEffectCount >= kPartyEffectFiles) {
            plat::Alert("PLAYER EFXFile OVER");
            break;
        }
        PartyEffectFile& e = partyEffects[partyEffectCount];
        e.owner = c;
        // Only the first four characters of the name count, so a set named abcdef uses the group
        // efx_abcd.
        std::snprintf(e.group, sizeof e.group, "efx_%.4s", ObjectSetName(a));
        // The roots are switched only when there is a file to load, and rootsSet records that they
        // must be switched back.
        if (!rootsSet) SetEffectRoots(game, rootsSet = true);
        char path[64];
        std::snprintf(path, sizeof path, "efx/%s.ite", e.group);
        // The count grows only on success. After a failure the entry is overwritten by the next
        // member, and a later call tries this file again.
        if (efx.LoadEfxFile(path) > 0) {
            ++partyEffectCount;
            loaded = true;
        }
    }
    // Only the new groups' assets: the effects loaded before the field keep
    // theirs (and their keep level), which the field's end must not purge.
    if (loaded) efx.LoadEffectModels(1, 0);
    if (rootsSet) SetEffectRoots(game, false);
    efx.KeepTextures(1);
}

void GameMain::DropAbsentPartyEffects() {
    CGame* game = GameOf(*this);
    CEfxMgr* efx = game ? game->efx : nullptr;
    if (efx) efx->UnkeepTextures(1);
    int out = 0;
    for (int i = 0; i < partyEffectCount; ++i) {
        const PartyEffectFile& e = partyEffects[i];
        const int st = IsPartyCharacter(e.owner) ? partyState[e.owner] : kPartyAbsent;
        // Also covers an owner that is no valid character, as it has no actor.
        if (!GetPartyActor(e.owner) || st == kPartyEvent || st == kPartyOut) {
            if (efx) efx->UnloadGroup(e.group);
            continue;
        }
        // Survivors move forward in the same array and keep their order; out never passes i, so no
        // unread entry is overwritten.
        partyEffects[out++] = e;
    }
    // Clears the vacated tail, so that no old owner or group name remains beyond the count.
    for (int i = out; i < partyEffectCount; ++i) partyEffects[i] = PartyEffectFile{};
    partyEffectCount = static_cast<int8_t>(out);
    if (efx) efx->KeepTextures(1);
}

void GameMain::LoadMonsterEffects() {
    CGame* game = GameOf(*this);
    if (!game || !game->efx) return;
    MapChangeState& s = mapChange;
    bool loaded = false, rootsSet = false;
    for (int i = 0; i < ArrangePool::Count() && s.monsterGroupCount < kMonsterEffectFiles; ++i) {
        CCharMgr* c = ToCharMgr(ArrangePool::At(i));
        if (!c || (c->kind & 0xFF) == 0) continue;
        const int32_t type = c->typeCode;
        // Only types 0x100001 to 0x1000BF have effect groups here; both limits are excluded.
        if (type <= 0x100000 || type >= 0x1000C0) continue;
        bool listed = false;
        // One file per type, however many monsters of it are placed. Only entries below the count
        // are compared, so a type whose file failed is tried again with its next monster.
        for (int k = 0; k < s.monsterGroupCount; ++k) listed |= monsterEffectTypes[k] == type;
        if (listed) continue;
        const int n = s.monsterGroupCount;
        monsterEffectTypes[n] = type;
        char* group = s.monsterGroups[n];
        std::snprintf(group, sizeof s.monsterGroups[n], "%.5s", ObjectSetName(c));
        if (!rootsSet) SetEffectRoots(game, rootsSet = true);
        char path[64];
        std::snprintf(path, sizeof path, "efx/%s.ite", group);
        if (game->efx->LoadEfxFile(path) > 0) {
            ++s.monsterGroupCount;
            loaded = true;
        } else {
            // The count did not grow, so this entry is reused, and the name of a group that was
            // not loaded must not stay in it.
            group[0] = '\0';
        }
    }
    if (loaded) {
        game->efx->LoadEffectModels(1, 0);
        game->efx->KeepTextures(1);
    }
    // Back to the data root even when no file loaded.
    if (rootsSet) SetEffectRoots(game, false);
}

// == Voices and tactics ==
void GameMain::PlayPartyVoice(int m, int k) {
    // Keeps the tables in range and also turns away the -1 that SetPartyTactics passes when there
    // is no leader index.
    if (m < 0 || m >= 6 || k < 0 || k >= 12) return;
    CGame* game = GameOf(*this);
    CCharMgr* a = GetPartyActor(m);
    // Parked characters and those without HP do not speak.
    if (!game || !a || a->Position().x < -20000.0f || a->GetStatus(2) < 1.0f) return;
    if ((game->fieldFlags & 0x001) && (k == 2 || k == 3)) return;
    const VoiceRow row = VoiceOf(m, k);
    if (row.count <= 0) return;
    // A cheap early exit; the exchange below is what really decides between two workers.
    if (a->voiceTimer.load(std::memory_order_relaxed) > 0) return;  // already speaking
    if (plat::Rand() % 1000 > kVoiceChance[k]) return;
    // Hit resolution calls this from the pass workers: the speaking time and
    // the cooldown are each taken in one step so two workers cannot both play.
    int32_t quiet = 0;
    if (!a->voiceTimer.compare_exchange_strong(quiet, kVoiceSpeakSteps)) return;
    std::atomic_ref<int32_t> cooldown(voiceCooldowns[m * 12 + k]);
    int32_t idle = 0;
    // The exchange succeeds only from 0. If this situation is still cooling down, the speaking
    // time just taken is given back, or the character would be silent for 45 steps without having
    // spoken.
    if (!cooldown.compare_exchange_strong(idle, kVoiceCooldown[k])) {
        a->voiceTimer.store(0, std::memory_order_relaxed);
        return;
    }
    const int voice = row.voices[plat::Rand() % row.count];
    // A voice, not a sound effect: voice numbers run past the effect table.
    ::PlaySE3DAt(voice, a->Position(), 100, 0, 0, 0, 1.0f, 1);
}

void GameMain::SetPartyTactics() {
    CGame* game = GameOf(*this);
    if (!game) return;
    // Later sources override earlier ones: touch, then the right stick, then the toggle. Request 1
    // stands for partyTactics 1 and request 2 for partyTactics 0.
    int request = tacticsTouch;
    if (const ButtonMap& keys = game->buttonMap; keys.padState) {
        const int y = keys.GetStick2Y();
        // Values from -64 to 64 are a dead zone and leave the touch request in force.
        if (y < -64) request = 2;
        if (y > 64) request = 1;
    }
    // Both requests are used up in this call, so that one press cannot switch the tactics again in
    // the next step.
    if (tacticsToggle) {
        tacticsToggle = 0;
        request = game->partyTactics == 1 ? 2 : 1;
    }
    tacticsTouch = 0;
    const int leader = GetPartyIndexOfActor(GetLeader());
    // Acts only on a real change; holding the stick does not repeat the voice or the display.
    if (request == 1 && game->partyTactics != 1) {
        game->partyTactics = 1;
        PlayPartyVoice(leader, 11);
        tacticsDisplay = 1;
        FieldTracef("party", "tactics: evade first");
    } else if (request == 2 && game->partyTactics != 0) {
        game->partyTactics = 0;
        PlayPartyVoice(leader, 10);
        tacticsDisplay = 1;
        FieldTracef("party", "tactics: attack first");
    }
}

int PartySlots::SpawnMember(int target, int mode) { return CurrentGameMain().SpawnPartyMember(target, mode); }
