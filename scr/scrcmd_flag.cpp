// Flag, work, party and recovery commands: the stop flags with the talk stop
// and the event-end reset, character info flags, game flags, character and
// game work values, joining and separating party members, and healing.
#include <cstring>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/crosschange.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "effect/effectseams.h"
#include "field/frameservices.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/playrecords.h"
#include "field/ui/worldpopups.h"
#include "model/obj.h"
#include "scr/calctext.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

namespace {

// Carries out script commands that change the field's stop flags, its characters and its party.
// The stop flags live in two words, the current game's and the script engine's, and every write
// here goes to both. Setting them can also reset skills, still the active members, heal the party
// and start a talk, and releasing them ends the looking and turns the talk partner back. A
// character is changed inside ChangeCharacter with an ArrangeChangeLock held, while a party member
// without an actor is reached through the stored status or record in GameMain.
constexpr uint32_t kStopEvent = 0x001;
constexpr uint32_t kStopTalk = 0x040;
constexpr uint32_t kStopKeepMotion = 0x080;
constexpr uint32_t kStopProtect = 0x400;
// Whole values with extra work: 0x137 ends an event, 0x87 and 0x197 leave
// the party's motions and condition timers alone.
constexpr uint32_t kStopEnd = 0x137;
constexpr uint32_t kStopSoft = 0x087;
constexpr uint32_t kStopSoftEnd = 0x197;
constexpr uint32_t kStopReset = 0x053;
// Info flags a party actor keeps when the stop flags are released.
constexpr uint32_t kKeptInfoFlags = 0x80000 | 0x2000000 | 0x4000000 | 0x8000000;
constexpr uint32_t kInfoKeepsFacing = 0x8000;
constexpr uint32_t kInfoKeepsMotion = 0x20000;
constexpr uint32_t kInfoSwimming = 0x80000;
constexpr int kFlagDifficulty = 404;
constexpr int kFlagMusicBlocked = 451;
constexpr int kSpecialItemKind = 127;
constexpr int kSpecialItemParam = 45;
// HP_Heal asks for a number only above this amount, so a heal of 1 can show one while 0 changes
// hit points without it.
constexpr float kPopupMinimum = 0.99998f;

// The whole argument is compared, not its bits: 0x177 holds every bit of 0x137 and is still not
// special. Of the four values only 0x053 contains the talk bit 0x040, so it both resets the field
// and starts a talk; 0x137 lacks that bit and therefore has its own test in SetStopFlag.
bool IsSpecial(uint32_t bits) {
    return bits == kStopEnd || bits == kStopSoft || bits == kStopSoftEnd || bits == kStopReset;
}

// The game's word is the one read while a game exists; the engine's copy answers only without one.
// Since the two writers below always update the engine's copy, a caller gets a usable answer in
// both cases.
uint32_t StopFlags() {
    const CGame* game = CurrentGame();
    return game ? game->fieldFlags.load(std::memory_order_relaxed) : GameFieldFlags().load(std::memory_order_relaxed);
}

// The field's word and the script engine's copy move together.
void OrStopFlags(uint32_t bits) {
    if (CGame* game = CurrentGame()) game->fieldFlags |= bits;
    GameFieldFlags().fetch_or(bits, std::memory_order_relaxed);
}

// Bits outside the mask survive in both words: releasing 0x001 from 0x401 leaves 0x400, so a
// protecting flag outlasts the end of an event.
void ClearStopFlags(uint32_t bits) {
    if (CGame* game = CurrentGame()) game->fieldFlags &= ~bits;
    GameFieldFlags().fetch_and(~bits, std::memory_order_relaxed);
}

// Gives null for a missing game, an index outside the party and a member who has no actor, so
// callers need to test only the result. StillActiveParty and StartTalk rely on the range check,
// because they pass the active slots' values in unchecked.
CCharMgr* PartyActor(const CGame* game, int member) {
    return game && member >= 0 && member < kPartyCount ? game->tables.party[member].actor : nullptr;
}

CCharMgr* LeaderOf(const CGame* game) { return game ? game->leader : nullptr; }

bool IsSwimmingParty(const CCharMgr* chr) { return chr->kind == 1 && (chr->condFlags & kInfoSwimming); }

// Keeps a pointer into the target's root matrix instead of a copied position, so the target needs
// a modelRoot, which both calls in StartTalk test first. The pointers stay in place until
// StopLooking clears them, and they must not outlive the target's model.
void LookAt(CCharMgr* chr, CCharMgr* target) {
    ChangeCharacter(*chr, [chr, target] {
        ArrangeChangeLock lock(*chr);
        chr->lookAtPoint = &target->modelRoot->m_world.TranslationRow();  // followed live
        chr->lookAtTarget = target;
    });
}

void StopLooking(CCharMgr* chr) {
    ChangeCharacter(*chr, [chr] {
        ArrangeChangeLock lock(*chr);
        chr->lookAtPoint = nullptr;
        chr->lookAtTarget = nullptr;
    });
}

// The party actor's running skill ends: key, phase and timer.
void CancelSkill(CCharMgr* chr) {
    if (CPlayer* p = dynamic_cast<CPlayer*>(chr)) {
        p->specialKind = -1;
        p->specialState = 0;
        p->skillTimer = 0.0f;
    }
}

// The lock-on, the combat record and the first zoom follower.
void ClearCombatFocus(CGame* game, GameMain* gm) {
    if (game) game->leaderFoe = nullptr;
    if (!gm) return;
    gm->stopCombat.value = -1.0f;
    for (int32_t& c : gm->stopCombat.counters) c = 0;
    if (gm->camera) gm->camera->followFactors[0] = 1.0f;
}

// The active members stop where they are, lose their tints and idle.
void StillActiveParty(CGame* game, GameMain* gm) {
    // The caller must supply gm. Only members in the active slots are touched; others in the party
    // keep their motion and tints.
    for (int slot = 0; slot < GameMain::kActiveSlots; ++slot) {
        CCharMgr* a = PartyActor(game, gm->activeSlots[slot]);
        if (!a) continue;
        ChangeCharacter(*a, [a] {
            ArrangeChangeLock lock(*a);
            a->ResetMoveVec(0);
            a->tint = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
            a->tintState[3].SetNeutral(1);
            a->thirdColor = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
            for (int i = 0; i < 3; ++i) a->tintState[i].SetNeutral(0);
            // Swimming is tested before the weapon, so a member in the water gets the swimming
            // motion even with a weapon drawn. On land a drawn weapon leads to ANI_DISARM, and
            // otherwise the member goes straight to ANI_WAIT.
            const char* anime = IsSwimmingParty(a) ? "ANI_SWIM_S" : a->weaponDrawn ? "ANI_DISARM" : "ANI_WAIT";
            a->SetAnimeByName(anime, -1, 1);
            if (a->kind == 1)
                if (CPlayer* p = dynamic_cast<CPlayer*>(a)) p->specialState = 0;
        });
    }
    gm->skillByte = 0;
}

// Emotions, balloons, field and skill state end; the party's skills stop,
// and unless soft its members idle and their stored conditions clear.
void ResetForSpecial(CGame* game, GameMain* gm, uint32_t bits) {
    EmotionMgr::Stop(0);
    WorldPopups::EndByKey(0, nullptr);
    gm->stateWord = 0;
    gm->skillByte = 0;
    // Of the four special values, 0x087 and 0x197 are soft: skills still end for them, but
    // ResetToWait and the condition timers are skipped. 0x137 and 0x053 get the full reset.
    const bool soft = bits == kStopSoft || bits == kStopSoftEnd;
    for (int m = 0; m < kPartyCount; ++m) {
        if (CCharMgr* a = PartyActor(game, m))
            ChangeCharacter(*a, [a, soft] {
                ArrangeChangeLock lock(*a);
                CancelSkill(a);
                if (!soft) a->ResetToWait();
            });
        // Works by party index and stands outside the actor test, so timers also clear for members
        // who are not on the field.
        if (!soft) ClearPartyConditionTimers(m);
    }
}

// The event is over: everyone stands up at full health, the temporary save is due.
void RecoverAfterEvent(CGame* game, GameMain* gm) {
    if (game) game->tempSaveRequest = 1;
    for (int m = 0; m < kPartyCount; ++m) {
        if (CCharMgr* a = PartyActor(game, m)) {
            ChangeCharacter(*a, [a] {
                ArrangeChangeLock lock(*a);
                // A status below 1 is what HP_Heal treats as knocked out. Such a member is given
                // one point first, and the large heal follows for everybody, before ResetToWait
                // picks the motion.
                if (a->GetStatus(2) < 1.0f) a->ChangeHP(1.0f, 1, nullptr);
                a->ChangeHP(9999.0f, 1, nullptr);
                a->ResetToWait();
            });
        } else {
            // Without an actor there is nothing to heal on the field, so the stored hit points are
            // set to the value HealStored uses as its cap. A stored value of 0 is raised as well.
            gm->storedStatus[m].hp = gm->GetPartyStatus(m, 1);
        }
    }
}

// The leader and its talk partner turn to each other; the active members
// face the partner.
void StartTalk(CGame* game, GameMain* gm, CCharMgr* self) {
    CCharMgr* leader = LeaderOf(game);
    // The leader's own talk target comes first, and the character running the script stands in
    // only when there is none. With neither, nobody turns.
    CCharMgr* talkTarget = leader ? leader->talkTarget : nullptr;
    CCharMgr* partner = talkTarget ? talkTarget : self;
    if (!partner) return;
    // A partner equal to talkTarget can only have come from the leader, so this test also proves
    // that leader is not null for the code inside.
    if (partner == talkTarget && (partner->kind & 2)) {
        ChangeCharacter(*partner, [partner, leader] {
            ArrangeChangeLock lock(*partner);
            // Saved before the turn below, and also when the partner keeps its facing, so
            // ResetStopFlag has a value to put back once the talk bit drops.
            partner->talkSavedFacing = partner->targetFacing;
            const uint32_t info = partner->condFlags;
            if (!(info & kInfoKeepsFacing)) {
                const Vector4& a = partner->Position();
                const Vector4& b = leader->Position();
                // The angle runs from the partner to the leader, and half a turn is added to it.
                // The members' turn further down uses the same form, so both must follow one
                // facing convention.
                partner->targetFacing = AngleOf(b.x - a.x, b.y - a.y) + kPi;
            }
            partner->pushVec = partner->forceVec = partner->walkVec = Vector4();
            partner->speed = 0.0f;
            if (!(info & kInfoKeepsMotion)) partner->SetAnimeByName(ScrPickIdleAnime(partner), -1, 1);
        });
        if (leader->modelRoot && !(partner->condFlags & kInfoKeepsFacing)) LookAt(partner, leader);
    }
    // A partner other than self must be the leader's talk target, as self is the only fallback.
    // The members' gaze therefore follows a talk target without kind bit 2, and never the script's
    // own character.
    const bool watched = partner->modelRoot && !(partner->kind & 2) && partner != self;
    for (int slot = 0; slot < GameMain::kActiveSlots; ++slot) {
        CCharMgr* m = PartyActor(game, gm->activeSlots[slot]);
        if (!m) continue;
        ChangeCharacter(*m, [m, partner] {
            ArrangeChangeLock lock(*m);
            const Vector4& a = m->Position();
            const Vector4& b = partner->Position();
            m->targetFacing = AngleOf(b.x - a.x, b.y - a.y) + kPi;
            m->speed = 0.0f;
        });
        if (watched) LookAt(m, partner);
    }
}

// A healing number over a character unless events hold the field or its
// party data asks for none.
void HealPopup(GameMain& gm, CCharMgr* chr, float amount) {
    // The flags are read at the moment of healing, so a heal inside an event changes hit points
    // but shows no number.
    if (StopFlags() & kStopEvent) return;
    if (chr->kind & 1) {
        const int member = gm.GetPartyIndexOfActor(chr);
        // A missing record does not suppress the popup; only a record that has hideGauges set
        // does.
        if (const PartyRecord* record = gm.GetPartyRecord(member); record && record->hideGauges) return;
    }
    AddDamagePopup(8, RoundToInt(amount), 0.0f, 0.0f, 0.5f, 1.143f, chr);
}

// The script's own character gets no event for its own healing, and kind must be exactly 1, which
// is stricter than the bit test in HealPopup.
void NotifyHealed(CCharMgr* chr, CCharMgr* self) {
    if (chr == self || chr->kind != 1) return;
    if (CPlayer* p = dynamic_cast<CPlayer*>(chr)) p->NotifyEvent(3);
}

// Stored hit points of an off-field member: raised, never past its maximum.
void HealStored(GameMain& gm, int member, float amount) {
    // With 80 stored, a cap of 100 and an amount of 50, the sum of 130 is cut back to 100. The
    // index is not checked here, so it must come from a loop over the party.
    float& hp = gm.storedStatus[member].hp;
    const float cap = gm.GetPartyStatus(member, 1);
    hp += amount;
    if (hp > cap) hp = cap;
}

// Comparing at most the size of the name field keeps the read inside a name that fills it without
// a terminator. The game must exist and the index must be in range.
bool PartyNameIs(const CGame* game, int member, const char* text) {
    const char* name = game->tables.party[member].name;
    return std::strncmp(name, text, sizeof game->tables.party[member].name) == 0;
}

}  // namespace

// The flags go up before any other work, so code called from here already sees the new state, and
// again at the end, so they hold even if a step in between dropped them. Without a GameMain only
// the flags change.
SCR_HANDLER(SetStopFlag) {
    (void)func;
    const uint32_t bits = static_cast<uint32_t>(Int(args[0]));
    CGame* game = CurrentGame();
    GameMain* gm = FindCurrentGameMain();
    OrStopFlags(bits);
    if (gm) {
        if (gm->gameOverPhase) gm->gameOverPhase = 0;
        if (bits & (kStopEvent | kStopProtect)) {
            gm->dashMeter = 0.0f;
            gm->dashSpeedFactors[0] = gm->dashSpeedFactors[1] = 1.0f;
        }
        if (IsSpecial(bits)) ResetForSpecial(game, gm, bits);
        // For 0x137 the members are stilled, the combat focus cleared and the party healed, with
        // no talk. For 0x053 they are stilled and a talk starts, with no healing. For 0x0C0 the
        // talk starts while the motions carry on, because 0x080 is set.
        if (bits == kStopEnd || (bits & kStopTalk)) {
            if (!(bits & kStopKeepMotion)) StillActiveParty(game, gm);
            ClearCombatFocus(game, gm);
            if (bits == kStopEnd) RecoverAfterEvent(game, gm);
        }
        if (bits & kStopTalk) {
            StartTalk(game, gm, self);
            ClearCombatFocus(game, gm);
        }
    }
    OrStopFlags(bits);
    return Finish(done, state, next);
}

SCR_HANDLER(ResetStopFlag) {
    (void)func;
    const uint32_t bits = static_cast<uint32_t>(Int(args[0]));
    CGame* game = CurrentGame();
    GameMain* gm = FindCurrentGameMain();
    const uint32_t before = StopFlags();
    ClearStopFlags(bits);
    const uint32_t after = StopFlags();
    // True only when this call took the talk bit away; releasing a bit that was not set leaves the
    // partner's facing and the camera alone.
    const bool talkEnded = (before & kStopTalk) && !(after & kStopTalk);
    // Three cases lead to the cleanup. With 0x137 set, releasing 0x001 leaves 0x136, which counts
    // as the end of the event; the same release from 0x537 does not, as the earlier value must
    // match exactly. A finished talk or a special argument is enough by itself.
    if ((before == kStopEnd && !(after & kStopEvent)) || talkEnded || IsSpecial(bits)) {
        CCharMgr* leader = LeaderOf(game);
        CCharMgr* partner = leader && leader->talkTarget ? leader->talkTarget : self;
        if (partner) StopLooking(partner);
        for (int m = 0; m < kPartyCount; ++m) {
            CCharMgr* a = PartyActor(game, m);
            if (!a) continue;
            ChangeCharacter(*a, [a] {
                ArrangeChangeLock lock(*a);
                // Everything outside the kept mask is dropped: the swimming bit 0x80000 survives,
                // while 0x8000 and 0x20000 go, which gives back normal facing and motion.
                a->condFlags &= kKeptInfoFlags;
            });
            StopLooking(a);
        }
        if (talkEnded) {
            // StartTalk saves a facing only for partners with this kind bit, so others have
            // nothing to return to.
            if (partner && (partner->kind & 2))
                ChangeCharacter(*partner, [partner] {
                    ArrangeChangeLock lock(*partner);
                    partner->targetFacing = partner->talkSavedFacing;
                });
            if (gm && gm->camera) gm->camera->followFactors[1] = 1.0f;
        }
    }
    // Only the pause value 3 is lifted, and only once neither 0x001 nor 0x400 is left. Other
    // values set through SetWork stay.
    if (gm && !(after & (kStopEvent | kStopProtect)) && gm->eventPause == 3) gm->eventPause = 0;
    return Finish(done, state, next);
}

SCR_HANDLER(SetChrInfoFlag) {
    (void)func;
    const uint32_t bits = static_cast<uint32_t>(Int(args[1]));
    if (CCharMgr* chr = Chr(args[0], self))
        ChangeCharacter(*chr, [chr, bits] {
            ArrangeChangeLock lock(*chr);
            chr->condFlags |= bits;
        });
    return Finish(done, state, next);
}

SCR_HANDLER(ResetChrInfoFlag) {
    (void)func;
    const uint32_t bits = static_cast<uint32_t>(Int(args[1]));
    if (CCharMgr* chr = Chr(args[0], self))
        ChangeCharacter(*chr, [chr, bits] {
            ArrangeChangeLock lock(*chr);
            chr->condFlags &= ~bits;
        });
    return Finish(done, state, next);
}

SCR_HANDLER(SetFlag) {
    (void)func, (void)self;
    ScrOpePunc().CSOC_SetFlag(Int(args[0]), Int(args[1]));
    PlayRecords::CheckTrophy2();
    return Finish(done, state, next);
}

SCR_HANDLER(SetChrWork) {
    (void)func;
    const int index = Int(args[1]);
    const ScrValue value = args[2].value;
    if (CCharMgr* chr = Chr(args[0], self)) {
        ChangeCharacter(*chr, [chr, value, index] {
            ArrangeChangeLock lock(*chr);
            chr->SetChrVar(value, index);
        });
        return Finish(done, state, next);
    }
    // A member off the field keeps variable 9 in its party record's spare word, 0-based.
    const CGame* game = CurrentGame();
    GameMain* gm = FindCurrentGameMain();
    // Only variable 9 is kept for an absent character, so a script value of 3 is stored as 2;
    // writes to other variables are dropped.
    if (index == 9 && game && gm)
        for (int m = 0; m < kPartyCount; ++m)
            if (PartyNameIs(game, m, args[0].text)) gm->GetPartyRecord(m)->unusedWord = value.GetInt() - 1;
    return Finish(done, state, next);
}

// The first argument selects the target, and a number without a case changes nothing but still
// finishes. A current GameMain must exist, since it is taken by reference.
SCR_HANDLER(SetWork) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    const ScrValue& value = args[1].value;
    switch (Int(args[0])) {
    case 0:
        gm.fieldState.gold = static_cast<uint32_t>(value.GetInt());
        break;
    case 1:
        if (gm.GetFlag(kFlagMusicBlocked) == 0)
            if (CGame* game = CurrentGame()) game->pendingBgm = static_cast<int16_t>(value.GetInt());
        break;
    case 3: {
        const int id = value.GetInt();
        const auto* row = static_cast<const ItemData*>(gm.GetItemData(id));
        if (row && row->kind == kSpecialItemKind) {
            int p = -1;
            if (!gm.FindItemParam(id, kSpecialItemParam, &p)) p = -1;
            gm.specialItem = static_cast<int16_t>(p);
            // The parameter is compared with the item's own id: item 300 with parameter 300 gives
            // no mismatch, with parameter 120 it stores 120 and sets the mark. A missing parameter
            // stores -1 and leaves the mark at 0.
            gm.specialItemMismatch = p >= 0 && p != id ? 1 : 0;
        } else {
            gm.specialItem = -1;
        }
        break;
    }
    case 10: {
        // Compared exactly: 2.5 is none of the named choices.
        const float v = value.GetFloat();
        if (v == 0.0f) break;
        // 1 stores 4, 2 stores 0, 3 stores 1, and anything else, 2.5 included, stores 2. Zero has
        // already left the case with the flag untouched.
        gm.SetFlag(kFlagDifficulty, v == 1.0f ? 4 : v == 2.0f ? 0 : v == 3.0f ? 1 : 2);
        break;
    }
    case 11:
        gm.eventPause = static_cast<uint8_t>(value.GetInt());
        break;
    case 15:
        gm.SetClockHour(value.GetFloat());
        break;
    default:
        break;
    }
    return Finish(done, state, next);
}

SCR_HANDLER(JoinParty) {
    (void)func, (void)self;
    CurrentGameMain().JoinParty(Int(args[0]), 0);
    return Finish(done, state, next);
}

SCR_HANDLER(JoinGuest) {
    (void)func, (void)self;
    CurrentGameMain().JoinGuest(Int(args[0]));
    return Finish(done, state, next);
}

SCR_HANDLER(SeparateParty) {
    (void)func, (void)state, (void)self;
    CurrentGameMain().SeparateParty(Int(args[0]));
    *done = 1;
    return next;  // the frame's stepping ends here
}

SCR_HANDLER(HP_Heal) {
    (void)func;
    const float amount = Float(args[1]);
    GameMain& gm = CurrentGameMain();
    if (CCharMgr* chr = Chr(args[0], self)) {
        ChangeCharacter(*chr, [chr, amount, self, &gm] {
            ArrangeChangeLock lock(*chr);
            // A knocked-out character is not healed.
            if (chr->GetStatus(2) < 1.0f) return;
            chr->ChangeHP(amount, 0, nullptr);
            if (amount > kPopupMinimum) HealPopup(gm, chr, amount);
            NotifyHealed(chr, self);
        });
        return Finish(done, state, next);
    }
    const CGame* game = CurrentGame();
    if (!game || !FindCurrentGameMain()) return Finish(done, state, next);
    // Stored members below 1 hit point are passed over, the same rule the lambda above applies to
    // a knocked-out actor.
    for (int m = 0; m < kPartyCount; ++m)
        if (PartyNameIs(game, m, args[0].text) && gm.storedStatus[m].hp >= 1.0f) HealStored(gm, m, amount);
    return Finish(done, state, next);
}

// Unlike HP_Heal this covers the whole party, has no knocked-out test and sets no minimum for the
// popup.
SCR_HANDLER(HP_Recover) {
    (void)func;
    const float amount = Float(args[0]);
    GameMain* gm = FindCurrentGameMain();
    if (!gm) return Finish(done, state, next);
    const CGame* game = CurrentGame();
    for (int m = 0; m < kPartyCount; ++m) {
        if (CCharMgr* a = PartyActor(game, m))
            ChangeCharacter(*a, [a, amount, self, gm] {
                ArrangeChangeLock lock(*a);
                a->ChangeHP(amount, 1, nullptr);
                HealPopup(*gm, a, amount);
                if (a != self)
                    if (CPlayer* p = dynamic_cast<CPlayer*>(a)) p->NotifyEvent(3);
            });
        // Outside the actor test, so the stored value rises for members on the field too.
        HealStored(*gm, m, amount);
    }
    return Finish(done, state, next);
}

SCR_HANDLER(HPMax_Recover) {
    (void)func, (void)args, (void)self;
    if (!FindCurrentGameMain()) return Finish(done, state, next);
    const CGame* game = CurrentGame();
    for (int m = 0; m < kPartyCount; ++m)
        if (CCharMgr* a = PartyActor(game, m))
            ChangeCharacter(*a, [a] {
                ArrangeChangeLock lock(*a);
                a->RecoverFullHP();
            });
    return Finish(done, state, next);
}

SCR_HANDLER(SP_Recover) {
    (void)func, (void)self;
    // The script's number is scaled by 100, so 5 reaches AddSP as 500.
    if (GameMain* gm = FindCurrentGameMain()) gm->AddSP(Int(args[0]) * 100, nullptr, nullptr, 1, 0);
    return Finish(done, state, next);
}

SCR_HANDLER(SPMax_Recover) {
    (void)func, (void)args, (void)self;
    return Finish(done, state, next);
}

SCR_HANDLER(RepairSkillCount) {
    (void)func, (void)args, (void)self;
    return Finish(done, state, next);
}
