/*
 * Computes completion rates and play records from game flags and the diary lists, and awards
 * trophies when they reach their thresholds. The checks go through Done and Unlock, which only
 * queue a trophy number in the pending bytes behind the unlocked bytes of the game's trophy state.
 * FlushTrophies later reports the queued numbers to the platform and marks them unlocked, so a
 * check can succeed repeatedly before that and the duplicates are dropped. EndTimeAtk closes a
 * time attack battle, stores new bests and starts the next battle of a series.
 */
#include "field/playrecords.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "app/game.h"
#include "core/console.h"
#include "field/fieldframe.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/registry.h"

namespace PlayRecords {

namespace {

// Null means no observer. It is atomic so that it can be exchanged while another thread flushes.
std::atomic<void (*)(int)> g_flushObserver{nullptr};

uint8_t* Unlocked(CGame& game) { return game.trophyState; }
// The pending list starts right after the kTrophies unlocked bytes. Its entries are signed because
// -1 marks a free slot.
int8_t* Pending(CGame& game) { return reinterpret_cast<int8_t*>(game.trophyState + kTrophies); }

void Unlock(int n) {
    if (CGame* game = CurrentGame()) UnlockTrophy(*game, n);
}
// Without a game this answers true, which makes the checks stop early. A trophy that is only
// pending is not done yet.
bool Done(int n) {
    const CGame* game = CurrentGame();
    return !game || IsTrophyUnlocked(*game, n);
}

int Flag(int n) { return GameFlagRead(n); }

// Two bits per item, four items to a byte; only the lower bit is read here. Item 10 is in byte 2,
// shifted by 4.
bool ItemSeen(const GameMain& gm, int id) {
    return id >= 0 && id < 1000 && ((gm.itemSeen[id / 4] >> ((id % 4) * 2)) & 1);
}

// Both ends of the flag range are included.
int CountFlags(int first, int last, bool (*counts)(int32_t)) {
    int n = 0;
    for (int f = first; f <= last; ++f) n += counts(Flag(f)) ? 1 : 0;
    return n;
}

// Adds one to a record, then runs its check at the threshold.
void Count(int flag, int trophy, int threshold) {
    // The count goes on after the trophy is unlocked, since it is also a record.
    GameFlagWrite(flag, Flag(flag) + 1);
    if (!Done(trophy) && Flag(flag) >= threshold) Unlock(trophy);
}

// Runs on one step in 32. Characters 1..6 map to trophies 27..32 and to consecutive flags starting
// at kFlagLeaderTime.
void CheckLeaderTime(int character) {
    const CGame* game = CurrentGame();
    if (!game || game->stepCounter % 32 != 7 || Done(26 + character)) return;
    if (Flag(kFlagLeaderTime + character - 1) >= 540000) Unlock(26 + character);
}

}  // namespace

// Play time runs at 30 ticks per second: 200000 ticks give 1 hour, 51 minutes and 6 seconds. Null
// outputs are skipped, and the hours are not wrapped.
void SplitPlayTime(const FieldState& field, int* hours, int* minutes, int* seconds) {
    const uint32_t t = field.playTime;
    if (hours) *hours = static_cast<int>(t / 108000);
    if (minutes) *minutes = static_cast<int>(t / 1800 % 60);
    if (seconds) *seconds = static_cast<int>(t / 30 % 60);
}

// Rounds down, so with a positive total 1000 is reached only when nothing is left: 223 of 224
// gives 995. An empty total counts as complete.
int PerMille(int count, int total) {
    if (total <= 0) return 1000;
    const int r = static_cast<int>(static_cast<double>(count) * 1000.0 / static_cast<double>(total));
    return std::clamp(r, 0, 1000);
}

int GetWorkRate36() { return PerMille(CountFlags(1301, 1336, [](int32_t v) { return v != 0; }), 36); }

// The total must match the length of the flag range, here 3001..3224 inclusive.
int GetChestRate() { return PerMille(CountFlags(3001, 3224, [](int32_t v) { return (v & 0x200000) != 0; }), 224); }

int GetMarkerRate() { return PerMille(AutoMap::CountMarkersOfKinds(2, 3), 286); }

// Entries with a negative id are left out of both count and total.
int GetItemListRate() {
    const CGame* game = CurrentGame();
    if (!game) return 1000;
    const GameMain& gm = CurrentGameMain();
    int count = 0, total = 0;
    for (const MaterialLibEntry& e : game->diary.materialLib) {
        if (e.id < 0) continue;
        ++total;
        count += ItemSeen(gm, e.id) ? 1 : 0;
    }
    return total ? PerMille(count, total) : 1000;
}

// One defeat is enough for an entry. Its id minus 0x100000 is the index into the defeat table, so
// 0x100005 reads entry 5.
int GetMonsterRecordRate() {
    const CGame* game = CurrentGame();
    if (!game) return 1000;
    const GameMain& gm = CurrentGameMain();
    int count = 0, total = 0;
    for (const MonsterLibEntry& e : game->diary.monsterLib) {
        if (e.id < 0x100000) continue;
        ++total;
        const int i = e.id - 0x100000;
        count += i < GameMain::kMonsterKinds && gm.monsterDefeats[i] > 0 ? 1 : 0;
    }
    return total ? PerMille(count, total) : 1000;
}

int GetMaxed38Rate() { return PerMille(CountFlags(4002, 4039, [](int32_t v) { return v == 99; }), 38); }

// Fills counts per group and returns a summed size, not a rate. Both arrays need one element more
// than there are groups; the last gathers kinds that no group lists. Ids are appended from
// *idCount on, with -1 for unseen items, and the caller must provide the room. An item whose kind
// is in several groups is counted in each.
int GetListRate(int* totals, int* obtained, int* shownGroups, int* ids, int* idCount) {
    const CGame* game = CurrentGame();
    if (!game || !totals || !obtained) return 0;
    const GameMain& gm = CurrentGameMain();
    const auto& groups = game->tables.invLists;
    const int n = static_cast<int>(groups.size());
    const auto lists = [&](size_t g, int kind) {
        const auto& kinds = groups[g].items;
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    for (int g = 0; g <= n; ++g) totals[g] = obtained[g] = 0;
    int written = idCount ? *idCount : 0;
    const auto take = [&](int g, int id) {
        ++totals[g];
        const bool seen = ItemSeen(gm, id);
        obtained[g] += seen ? 1 : 0;
        // The position advances even when ids is null, so such a call still yields the number of
        // entries.
        if (ids) ids[written] = seen ? id : -1;
        ++written;
    };
    const auto& items = game->tables.itemIndex;
    for (int g = 0; g <= n; ++g)
        for (const ItemIndexEntry& e : items) {
            const int kind = e.row ? e.row->kind : 0;
            if (kind == 0 || e.id >= 900) continue;
            if (g < n) {
                if (lists(static_cast<size_t>(g), kind)) take(g, e.id);
                continue;
            }
            // Starting as listed keeps kind 133 out of the last group.
            bool listed = kind == 133;
            for (size_t k = 0; k < groups.size() && !listed; ++k) listed = lists(k, kind);
            if (!listed) take(g, e.id);
        }
    if (idCount) *idCount = written;
    int shown = 0, result = 0;
    for (int g = 0; g <= n; ++g) {
        // A group with nothing obtained adds no size, but the last group is always included.
        if (g != n && obtained[g] == 0) continue;
        ++shown;
        // Rounds the total up to full tens and adds ten more: 23 items give 40.
        result += 10 * ((totals[g] + 9) / 10) + 10;
    }
    if (shownGroups) *shownGroups = shown;
    return result;
}

// == Trophies ==

bool IsTrophyUnlocked(const CGame& game, int n) {
    return n >= 0 && n < kTrophies && game.trophyState[n] != 0;
}

// Only queues the number. The list fills from the front, so reaching -1 proves that the number is
// not queued further on. When all slots are taken the request is dropped, and a later check has to
// ask again.
void UnlockTrophy(CGame& game, int n) {
    // Monsters' defeats check their trophy from the pass workers.
    static std::mutex pendingLock;
    std::lock_guard<std::mutex> guard(pendingLock);
    if (n < 0 || n >= kTrophies || Unlocked(game)[n]) return;
    int8_t* pending = Pending(game);
    for (int i = 0; i < kPendingSlots; ++i) {
        if (pending[i] == n) return;
        if (pending[i] == -1) {
            pending[i] = static_cast<int8_t>(n);
            return;
        }
    }
}

void FlushTrophies(CGame& game) {
    // While a field is running, either of these flag bits holds the queue back; the entries stay
    // for a later call.
    if (game.gameMain && (game.fieldFlags & 0x401)) return;
    int8_t* pending = Pending(game);
    for (int i = 0; i < kPendingSlots && pending[i] != -1; ++i) {
        const int n = pending[i];
        if (n >= 0 && n < kTrophies && !Unlocked(game)[n]) {
            // The unlocked byte is set before the observer runs, so the observer already sees the
            // trophy as unlocked.
            PlatformUnlockTrophy(n);
            Unlocked(game)[n] = 1;
            if (auto* observe = g_flushObserver.load(std::memory_order_acquire)) observe(n);
        }
        pending[i] = -1;
    }
}

void SetFlushObserver(void (*observer)(int trophy)) { g_flushObserver.store(observer, std::memory_order_release); }

// == Checks ==

void CheckLeaderTimeTrophy1(FieldState&) { CheckLeaderTime(1); }
void CheckLeaderTimeTrophy2(FieldState&) { CheckLeaderTime(2); }
void CheckLeaderTimeTrophy3(FieldState&) { CheckLeaderTime(3); }
void CheckLeaderTimeTrophy4(FieldState&) { CheckLeaderTime(4); }
void CheckLeaderTimeTrophy5(FieldState&) { CheckLeaderTime(5); }
void CheckLeaderTimeTrophy6(FieldState&) { CheckLeaderTime(6); }

void CheckMapTrophy(FieldState& field) {
    const CGame* game = CurrentGame();
    // Remainder 29 of 64 never falls on the same step as the leader-time checks, which use
    // remainder 7 of 32.
    if (!game || game->stepCounter % 64 != 29 || Done(1)) return;
    if (field.completionPerMille >= 1000) Unlock(1);
}

void CheckTrophy2() {
    if (!Done(2) && CountFlags(1301, 1336, [](int32_t v) { return v != 0; }) == 36) Unlock(2);
}
void CheckTrophy3() {
    if (!Done(3) && GetChestRate() >= 1000) Unlock(3);
}
void CheckMarkerTrophy() {
    if (!Done(4) && GetMarkerRate() >= 1000) Unlock(4);
}

// Stops at the first unseen item. Ids without a usable row, and kinds 0 and 133, are not required.
void CheckTrophy5() {
    CGame* game = CurrentGame();
    if (!game || Done(5)) return;
    const GameMain& gm = CurrentGameMain();
    for (int id = 0; id < 900; ++id) {
        const ItemData* row = game->tables.GetItemData(id);
        if (!row || row->id < 0 || row->kind == 0 || row->kind == 133) continue;
        if (!ItemSeen(gm, id)) return;
    }
    Unlock(5);
}
void CheckTrophy6() {
    if (!Done(6) && GetMonsterRecordRate() >= 1000) Unlock(6);
}
void CheckTrophy7() {
    if (!Done(7) && GetItemListRate() >= 1000) Unlock(7);
}

// Empty slots are ignored; every filled slot of characters 0..5 must be at level 3 or higher.
void CheckSkillMasterTrophy() {
    if (Done(11)) return;
    const GameMain& gm = CurrentGameMain();
    for (int c = 0; c < 6; ++c)
        for (const SkillSlotRecord& s : gm.charData[c].skillSlots)
            if (s.key >= 0 && s.level < 3) return;
    Unlock(11);
}

void QueueTrophy12() { Unlock(12); }

// The trophy looks at the stored maximum, so money spent later does not matter.
void UpdateMaxMoney(int money) {
    if (money > Flag(kFlagMaxMoney)) GameFlagWrite(kFlagMaxMoney, money);
    if (!Done(13) && Flag(kFlagMaxMoney) >= 1000000) Unlock(13);
}

void CheckWalkTrophy() {
    if (!Done(18) && Flag(kFlagWalkDistance) >= 20000000) Unlock(18);
}
void CheckDefeatTrophy() {
    if (!Done(19) && Flag(kFlagDefeated) >= 2000) Unlock(19);
}

void CountFlashGuard() { Count(kFlagFlashGuardCount, 20, 50); }
void CountFlashMove() { Count(kFlagFlashMoveCount, 21, 50); }
void CountAerialCombo() { Count(kFlagAerialComboCount, 22, 1000); }
void CountSkillFinish() { Count(kFlagSkillFinishCount, 23, 500); }
void CountExcellentKill() { Count(kFlagExcellentKillCount, 24, 500); }

void CheckTrophy48() {
    // The timer counts frames; at 30 per second the limit is 30 seconds.
    if (!Done(48) && Flag(kFlagTimeAtkTimer) <= 900) Unlock(48);
}
void CheckTrophy49() {
    if (!Done(49) && Flag(kFlagNoDamageMark) != 0) Unlock(49);
}
void CheckTrophy50() {
    if (!Done(50) && Flag(kFlagTimeAtkBestTotal) != 0) Unlock(50);
}
void CheckTrophy51() {
    if (!Done(51) && Flag(kFlagRetryRecord) == 0) Unlock(51);
}

// The two battle trophies are tested first, then the battle's best time is updated. In a series
// the next battle is started, or after the last one the total is settled.
void EndTimeAtk() {
    CheckTrophy49();
    CheckTrophy48();
    const int battle = Flag(kFlagTimeAtkBattle);
    const auto setBit = [](int bit) {
        GameFlagWrite(kFlagNewRecordBits, static_cast<int32_t>(static_cast<uint32_t>(Flag(kFlagNewRecordBits)) |
                                                                (1u << bit)));
    };
    // The battle number comes from a script: only battles 1..20 have a record.
    const bool known = battle >= 1 && battle <= 20;
    if (known) {
        // Battle 1 uses the first best-time flag and new-record bit 0, battle 20 the flag 19
        // further on and bit 19.
        const int best = kFlagTimeAtkBest + battle - 1;
        const int32_t time = Flag(kFlagTimeAtkTimer);
        // Zero means no time is stored yet. An equal time is not a new best.
        const bool record = Flag(best) == 0 || Flag(best) > time;
        if (record) {
            GameFlagWrite(best, time);
            setBit(battle - 1);
        }
        FieldTracef("records", "time attack: battle %d in %d frames%s", battle, time, record ? ", a new best" : "");
    }
    // Must come after CheckTrophy49, which would otherwise always find the mark set.
    GameFlagWrite(kFlagNoDamageMark, 1);
    if (Flag(kFlagTimeAtkSeries)) {
        // Battle 7 starts the event "memory:BTL_08". The early return leaves the series total and
        // the final flag write to the last battle.
        if (battle + 1 < 21) {
            if (CGame* game = CurrentGame()) {
                char label[32];
                std::snprintf(label, sizeof label, "memory:BTL_%02d", battle + 1);
                game->RunEventByLabel(label, nullptr);
            }
            return;
        }
        const int32_t total = Flag(kFlagTimeAtkTotal);
        if (Flag(kFlagTimeAtkBestTotal) == 0 || Flag(kFlagTimeAtkBestTotal) > total) {
            GameFlagWrite(kFlagTimeAtkBestTotal, total);
            // A known battle can only be 20 here, so this is bit 20, just above the bits of the
            // single battles.
            if (known) setBit(battle);
        }
        // Needs the best total written above, since it tests that flag for a nonzero value.
        CheckTrophy50();
        CheckTrophy51();
    }
    if (Flag(kFlagTimeAtkRestore)) GameFlagWrite(405, 300);
}

}  // namespace PlayRecords

// The monster defeat table: kinds 0..191 count their defeats up to 100 and
// learn everything of the kind; then the monster record trophy is checked.
void GameMain::RecordMonsterKill(int typeCode) {
    const int i = typeCode - 0x100000;
    if (i < 0 || i >= 192) return;
    if (monsterDefeats[i] < 100) {
        ++monsterDefeats[i];
        bestiary[i] = 0xFFFF;
    }
    // Also runs when the count already stands at 100, so a trophy that could not be queued earlier
    // gets another try.
    PlayRecords::CheckTrophy6();
}
