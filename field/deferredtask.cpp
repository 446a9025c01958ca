/*
 * Carries out one queued field task at a time: HandleDeferredTask picks the action by kind, and
 * the data word is a pointer, an index or a plain number depending on that kind. Party tasks go
 * through a lookup that yields null for a missing game or actor, and placed objects and read
 * requests are looked up in their pool or manager before deletion. Many removals also cancel
 * queued entries with the same kind and word, so a repeat does not reach a released pointer. Where
 * models are rebound in place, the party status is stored first.
 */
#include "field/deferredtask.h"

#include <cstddef>
#include <cstring>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/debris.h"
#include "actor/player.h"
#include "app/atode.h"
#include "app/game.h"
#include "core/async.h"
#include "effect/continues.h"
#include "effect/efxmgr.h"
#include "effect/fieldlists.h"
#include "field/fieldframe.h"
#include "field/frameservices.h"
#include "field/gamemain.h"
#include "field/ui/worldpopups.h"
#include "field/gameservices.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "model/obj.h"
#include "scr/scroperator.h"

namespace {

// The status block is the head of the character's status fields, the bonus
// block the fields after it.
static_assert(offsetof(CharStatusBlock, levelBonus) == kStatusBlockBytes, "status block is 40 bytes");
constexpr size_t kBonusBytes = sizeof(CharStatusBlock) - kStatusBlockBytes;
// ReadStatusBlocks and ApplyStatRecord copy kBonusBytes to and from a 40-byte array, so a larger
// bonus block would run past its end.
static_assert(kBonusBytes <= kStatusBlockBytes, "bonus block fits 40 bytes");

CGame* Owner() { return CurrentGame(); }

// The field mode while it runs (null outside the field).
GameMain* RunningGameMain() {
    CGame* game = Owner();
    return game ? game->gameMain : nullptr;
}

// Null stands for no game, an index out of range or a character without an actor, so callers test
// the result instead of checking the index themselves.
CCharMgr* PartyActor(int character) {
    CGame* game = Owner();
    if (!game || character < 0 || character >= kPartyCount) return nullptr;
    return game->tables.party[character].actor;
}

// Deletes a pool object through its deleting destructor; an object no longer
// in the pool (deleted by an earlier entry) is left alone.
void DeleteObject(int32_t kind, uintptr_t data, bool cancel) {
    auto* object = reinterpret_cast<CArrangeBase*>(data);
    if (!object || ArrangePool::IndexOf(object) < 0) return;
    // Done before the destructor, while the address still belongs to this object. A leftover entry
    // could otherwise match a later object placed at the same address, which the pool check cannot
    // tell apart.
    if (cancel) CancelAtode(kind, data);
    object->DeletingDtor(1);
}

void ReleaseAsyncRequest(uintptr_t data) {
    // Only a request still in the manager is deleted: a request queued
    // twice, or already gone with the pool, is left alone.
    auto* request = reinterpret_cast<AsyncRequest*>(data);
    // The pointer is compared and not dereferenced until a match is found, so a stale one does no
    // harm. The loop ends right after the delete, since the list may have changed.
    for (int i = 0; i < CAsyncMgr::Count(); ++i)
        if (CAsyncMgr::At(i) == request) {
            request->Delete();
            return;
        }
}

void ApplyStatRecord(const FieldStatRecord& r) {
    CCharMgr* actor = PartyActor(r.character);
    // Written as a negated >= so that a NaN value is rejected along with those below 1.
    if (!actor || r.count <= 0 || !(r.value >= 1.0f)) return;
    // The cast to the base finds where the status block lies inside the actor; the raw byte copies
    // below count from there.
    CharStatusBlock* block = static_cast<CharStatusBlock*>(actor);
    std::memcpy(reinterpret_cast<uint8_t*>(block), r.blockA, kStatusBlockBytes);
    std::memcpy(reinterpret_cast<uint8_t*>(block) + kStatusBlockBytes, r.blockB, kBonusBytes);
    // Tested after both copies, so the motion depends on the actor's state once the snapshot is in
    // place. Below 1 HP counts as down.
    if (r.flag && actor->hp < 1.0f) {
        actor->SetAnimeByName("ANI_DEAD2", -1, 1);
        actor->hitEnabled = 0;
    }
}

void RedrawMinimap(GameMain& gm) {
    // Needs a live camera: the pointer is not tested here.
    const Vector4 t = gm.camera->viewTarget;
    const int32_t view = gm.GetFlag(434);
    gm.minimap.RenderAround(t, gm.GetFlag(532), gm.GetFlag(533), view == 1);
    if (gm.owner) gm.owner->minimapMode = view + 1;
    // Drawing has to finish before the uploads read what RenderAround produced.
    WaitDrawIdle();
    for (int i = 0; i < 3; ++i) gm.minimap.Upload();
}

}  // namespace

// The counterpart of ApplyStatRecord: it fills the two arrays that the record's blockA and blockB
// hold.
void ReadStatusBlocks(const CCharMgr& actor, uint8_t a[kStatusBlockBytes], uint8_t b[kStatusBlockBytes]) {
    const auto* block = reinterpret_cast<const uint8_t*>(static_cast<const CharStatusBlock*>(&actor));
    std::memcpy(a, block, kStatusBlockBytes);
    // Clears the tail too, since the bonus copy may be shorter than the 40 bytes and the rest
    // would stay undefined.
    std::memset(b, 0, kStatusBlockBytes);
    std::memcpy(b, block + kStatusBlockBytes, kBonusBytes);
}

void GameMain::RebindPartyModel(int character) {
    CCharMgr* c = PartyActor(character);
    if (!c) return;
    // Noted before the rebind and put back at the end, so the camera keeps following this actor
    // whatever the steps between do to its focus.
    const bool followed = camera->focusActor == c;
    c->RebindModel();
    c->PreCalc(1);
    c->StickToGround(1);
    c->Move(1, 0);
    if (followed) camera->focusActor = c;
}

// The change button (or a script) hands control to the next able member of
// active slots 0..2, else to the one before the leader.
void GameMain::SwitchLeader(int mode) {
    CGame* game = Owner();
    if (!game) return;
    const bool silent = mode == 2;
    // Starts true for modes other than 0 and 2. It lets a member with boundTime2 running take
    // over, but the loop below withdraws it if any active member, the leader included, has at
    // least 1 HP and no such time left.
    bool permission = mode != 0 && !silent;
    // The slots are packed without gaps, and place is the leader's index in the packed list, not
    // the slot number.
    int slots[3], n = 0, place = -1;
    for (int s = 0; s < 3; ++s) {
        const int chr = activeSlots[s];
        if (chr < 0 || chr >= kPartySlots) continue;
        CCharMgr* a = PartyActor(chr);
        if (a && a == game->leader) place = n;
        slots[n++] = chr;
    }
    // Nothing to switch to with fewer than two members, or when the leader is not in an active
    // slot.
    if (n < 2 || place < 0) return;
    for (int i = 0; i < n; ++i)
        if (CCharMgr* a = PartyActor(slots[i]); a && a->boundTime2() <= 0.0f && a->hp >= 1.0f) permission = false;
    const int leaderChr = slots[place];
    // Taken from the old leader before the change, and used afterwards to hold back the effect and
    // camera settling.
    const bool busy = charData[leaderChr].hideGauges || (game->fieldFlags & 0x001);
    // Hidden gauges, a running boundTime or HP below 1 rule a member out in any mode; permission
    // waives just the boundTime2 test.
    auto able = [&](int chr) {
        CCharMgr* a = PartyActor(chr);
        if (!a || charData[chr].hideGauges || a->boundTime() > 0.0f || a->hp < 1.0f) return false;
        return permission || a->boundTime2() <= 0.0f;
    };
    // Wraps round the packed list: with three members and the leader at 2, index 0 is tried first,
    // then 1. Adding n in the fallback keeps the index from going negative when place is 0.
    int candidate = slots[(place + 1) % n];
    if (!able(candidate)) {
        candidate = slots[(place + n - 1) % n];
        if (!able(candidate)) return;
    }
    CCharMgr* old = game->leader;
    ChangeLeader(candidate);
    // ChangeLeader may leave the leader as it was, and then nothing below should run.
    if (game->leader == old) return;
    // The new leader takes over the old one's surroundings.
    const auto* from = dynamic_cast<const CPlayer*>(old);
    if (auto* to = dynamic_cast<CPlayer*>(game->leader); from && to) {
        to->envMode = from->envMode;
        to->envKind = from->envKind;
    }
    FieldTracef("task", "leader switch to character %d", candidate);
    if (!silent && !busy) {
        CCharMgr* now = game->leader;
        if (game->efx) {
            // Stopped first so that quick switches do not leave the effect running on the previous
            // leader.
            game->efx->StopById(110240, 0, 0);
            game->efx->StartAt(110240, *now->GetPos(), now);
        }
        leaderSwitchCountdown = 14;
        camera->RaiseSettleFrames(5);
    }
    // Runs for silent and busy switches as well, so the new leader is set on the ground in each
    // case.
    if (CCharMgr* now = game->leader) {
        now->StickToGround(1);
        now->Move(1, 0);
    }
}

void HandleDeferredTask(int32_t kind, uintptr_t data) {
    if (FieldTrace* trace = CurrentFieldTrace(); trace && trace->line && kind >= 10 && kind <= 45)
        FieldTracef("task", "kind %d", kind);
    GameMain& gm = CurrentGameMain();
    switch (kind) {
        case 10:
        case 28: DeleteObject(kind, data, true); return;
        case 11: ReleaseAsyncRequest(data); return;
        case 12:
            if (GameMain* running = RunningGameMain(); running && data) {
                char path[600];
                const char* name = reinterpret_cast<const char*>(data);
                const char* p = Game().MakeRootPath(name, path, sizeof path);
                // Uses the raw name if no root path could be made. The queued name must still be
                // alive here, so cancelling comes after the change.
                running->ChangeMap(p ? p : name, 0);
                CancelAtode(kind, data);
            }
            return;
        case 14:
            if (data) DeleteObj(reinterpret_cast<CObj*>(data));
            return;
        case 15:
            if (GameMain* running = RunningGameMain()) running->SeparateParty(static_cast<int>(data));
            return;
        case 16:
            if (GameMain* running = RunningGameMain(); running && data) {
                const auto* r = reinterpret_cast<const int32_t*>(data);
                running->JoinParty(r[0], r[1]);
            }
            return;
        case 17:
            if (GameMain* running = RunningGameMain()) running->SpawnPartyMember(-1, static_cast<int>(data));
            return;
        case 21:
            // The skill goes to character 0, whoever leads.
            if (CCharMgr* c = PartyActor(0)) gm.LearnSkill(c, static_cast<int>(data));
            return;
        case 22:
            RemoveTargetSightRecord(reinterpret_cast<CTargetSight*>(data));
            CancelAtode(kind, data);
            return;
        case 23:
            RemoveRippleRecord(reinterpret_cast<CRipple*>(data));
            CancelAtode(kind, data);
            return;
        case 25:
            ReleaseGroupObjectNow(reinterpret_cast<GroupObject*>(data));
            CancelAtode(kind, data);
            return;
        case 24:
            WorldPopups::ReleaseBalloon(reinterpret_cast<CBattlePopup*>(data));
            CancelAtode(kind, data);
            return;
        case 29:
            ReleaseTextPopup(reinterpret_cast<CStrPopup*>(data));
            CancelAtode(kind, data);
            return;
        case 26:
            RemoveGaugeOrbRecord(reinterpret_cast<OrbSprite*>(data));
            CancelAtode(kind, data);
            return;
        case 18:
            // A shared definition table of the object sets: one reference less.
            ScrText().ReleaseSymbolTable(reinterpret_cast<ScrSymbolTable*>(data));
            return;
        case 27: CoreFree(reinterpret_cast<void*>(data)); return;
        case 30:
            RemoveHudNoticeRecord(reinterpret_cast<HudNotice*>(data));
            CancelAtode(kind, data);
            return;
        case 31: {
            // Read as signed, since a negative word asks for the whole party to be created again
            // instead of one model rebound.
            const int n = static_cast<int>(static_cast<intptr_t>(data));
            if (n < 0) {
                gm.SpawnPartyMember(-1, 0);
                return;
            }
            // Saved before the rebind, so the stored status is the one the actor had with its old
            // model.
            gm.StorePartyStatus();
            gm.RebindPartyModel(n);
            return;
        }
        case 33:
            // The next pass-the-lead request may be queued.
            gm.passLeadPending = 0;
            // The pending mark is cleared before the call because SwitchLeader has several early
            // returns; a refused switch must not block later requests.
            gm.SwitchLeader(static_cast<int>(data));
            return;
        case 34:
            if (data) ApplyStatRecord(*reinterpret_cast<const FieldStatRecord*>(data));
            return;
        case 35:
            if (data) {
                const auto* r = reinterpret_cast<const FieldPlaceRecord*>(data);
                if (CCharMgr* c = PartyActor(r->character)) {
                    c->SetPosVec(r->position);
                    CGame* game = Owner();
                    // The view is reset just for the leader; moving another member leaves the
                    // camera alone.
                    if (game && c == game->leader) gm.camera->ResetObserver(0);
                }
            }
            return;
        case 36: CoreFree(reinterpret_cast<void*>(data)); return;
        case 37:
            // The word is the texture's number itself, not a pointer.
            TexMgr().ReleaseTexture(static_cast<int>(static_cast<intptr_t>(data)), 0);
            return;
        // No cancelling here: a repeated entry is stopped by the pool check in DeleteObject.
        case 38: DeleteObject(kind, data, false); return;
        case 39: SpawnDebrisFromRequest(data); return;
        case 40:
            if (data) {
                const auto* r = reinterpret_cast<const FieldModelRecord*>(data);
                if (r->model) DeleteObj(r->model);
            }
            return;
        case 41: {
            gm.StorePartyStatus();
            // One store covers the whole loop, and characters without an actor are skipped inside
            // RebindPartyModel.
            for (int i = 0; i < kPartyCount; ++i) gm.RebindPartyModel(i);
            // Flag 564 suppresses the motions but not the rebinds above.
            if (gm.GetFlag(564)) return;
            // Empty slots and members below 1 HP play no motion; PartyActor turns a negative slot
            // value into null.
            for (int32_t chr : gm.activeSlots)
                if (CCharMgr* c = PartyActor(chr); c && c->hp >= 1.0f)
                    c->SetAnimeByName(gm.transform735State ? "ANI_ROUX_START" : "ANI_ROUX_END", -1, 1);
            return;
        }
        case 42: {
            CGame* game = Owner();
            const CCharMgr* leader = game ? game->leader : nullptr;
            // LevelUp reads a status block: the level and the experience to award.
            CharStatusBlock r{};
            // Without a leader the level is 0, and the award is still passed on.
            r.level = leader ? leader->level : 0;
            // The word is the amount itself, read as signed: 500 becomes 500.0.
            r.experience = static_cast<float>(static_cast<intptr_t>(data));
            gm.LevelUp(&r, 1, -1);
            return;
        }
        case 43:
            ReleaseEffectContinue(reinterpret_cast<CEfxCont*>(data));
            return;
        case 44:
            ReleaseSEContinue(reinterpret_cast<CPSECont*>(data));
            return;
        case 32:
            if (CGame* game = Owner(); game && game->efx) game->efx->ClearInstances();
            return;
        case 45: RedrawMinimap(gm); return;
        default:
            // 13, 19, 20 and every kind outside 10..45 do nothing.
            return;
    }
}
