// The sweeps that delete or detach placed objects when the field is left or
// the map changes, and the look-ups over the whole pool. All run on the main
// thread between the frame passes and take no lock.
#include <cstdint>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/atode.h"
#include "app/game.h"
#include "field/deferredtask.h"
#include "field/gamemain.h"
#include "field/map/fieldobj.h"

namespace {

// Deletes a pool item; its queued deletions are voided first so none of them
// meets the freed object.
void DeleteArrange(CArrangeBase* o) {
    CancelAtode(kTaskDeleteObject, reinterpret_cast<uintptr_t>(o));
    o->DeletingDtor(1);
}

// The party-slot walk of a party member: a slot leaving the party (state 4)
// is marked as left and puts the object examined back into a resting
// motion; the first other slot whose entry holds the object keeps it.
bool KeptByPartySlot(CArrangeBase* o) {
    CGame* game = ArrangeGame();
    GameMain* gm = ArrangeGameMain();
    for (int i = 0; i < GameMain::kPartySlots; ++i) {
        if (gm->partyState[i] == 4) {
            gm->partyState[i] = 5;
            if (CCharMgr* c = ToCharMgr(o)) {
                c->SetAnimeByName(c->hp < 1.0f ? "ANI_DEAD2" : "ANI_WAIT", -1, 1);
                if (auto* p = dynamic_cast<CPlayer*>(c)) p->specialState = 0;
            }
            continue;
        }
        if (game && game->tables.party[i].actor && game->tables.party[i].actor == ToCharMgr(o)) return true;
    }
    return false;
}

}  // namespace

int DeleteAllArranges() {
    for (int i = ArrangePool::Count() - 1; i >= 0; --i)
        if (CArrangeBase* o = ArrangePool::At(i)) DeleteArrange(o);
    if (CGame* game = ArrangeGame())
        for (PartyEntry& e : game->tables.party) e.actor = nullptr;
    return 1;
}

int DeleteNonPartyArranges() {
    for (int i = ArrangePool::Count() - 1; i >= 0; --i) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o) continue;
        if (o->kind == 1 && KeptByPartySlot(o)) continue;
        DeleteArrange(o);
    }
    return 1;
}

int DetachActorsForMapChange() {
    for (int i = ArrangePool::Count() - 1; i >= 0; --i) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o || !o->IsCharacterKind()) continue;
        if (o->kind == 1 && KeptByPartySlot(o)) continue;
        ForgetRefsToAll(o);
    }
    return 1;
}

CArrangeBase* FindArrangeById(int32_t id) {
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o || o->arrangeId != id) continue;
        o->Init();
        if (CCharMgr* c = ToCharMgr(o); c && c->partList)
            for (int k = 0; k < c->partCount; ++k)
                if (CSubAtari* part = c->partList[k]) part->ownerChar = c;
        return o;
    }
    return nullptr;
}

void ForgetRefsToAll(CArrangeBase* object) {
    for (int i = 0; i < ArrangePool::Count(); ++i)
        if (CCharMgr* c = ToCharMgr(ArrangePool::At(i))) c->ForgetRefsTo(object);
}
