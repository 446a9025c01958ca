#pragma once
// The bookkeeping of a play-through: play time, the completion rates of the
// record screens, the play records (game flags 4951..4988, saved with the
// flags) and the 52 trophies with their pending queue.
#include <cstdint>

struct FieldState;
class CGame;

namespace PlayRecords {

// Game flags this bookkeeping reads and writes.
enum : int {
    kFlagTimeAtkTimer = 447,
    kFlagTimeAtkBattle = 448,  // 1..20
    kFlagTimeAtkRestore = 521,
    kFlagDefeated = 528,
    kFlagTimeAtkSeries = 544,
    kFlagTimeAtkTotal = 545,
    kFlagTimeAtkBest = 4951,  // 20 words, battles 1..20
    kFlagTimeAtkBestTotal = 4971,
    kFlagRetryRecord = 4973,
    kFlagNewRecordBits = 4974,
    kFlagMaxMoney = 4975,
    kFlagWalkDistance = 4976,
    kFlagFlashGuardCount = 4977,
    kFlagFlashMoveCount = 4978,
    kFlagAerialComboCount = 4979,
    kFlagSkillFinishCount = 4980,
    kFlagExcellentKillCount = 4981,
    kFlagLeaderTime = 4982,  // 6 words, characters 1..6
    kFlagNoDamageMark = 4988,
};

constexpr int kTrophies = 52;
constexpr int kPendingSlots = 64;
constexpr uint32_t kTimeCap = 32399999;

// The field play time (30 ticks a second) as hours, minutes and seconds.
void SplitPlayTime(const FieldState& field, int* hours, int* minutes, int* seconds);

// count x 1,000 / total, truncated, within 0..1,000.
int PerMille(int count, int total);
int GetWorkRate36();
int GetChestRate();
int GetMarkerRate();
int GetItemListRate();
int GetMonsterRecordRate();
int GetMaxed38Rate();
// The item collection list of the inventory and record menus: per group the
// items it lists and those obtained, the groups shown, the ids in list order
// (-1 for one not obtained). The arrays hold one entry per inventory group
// and one more; ids holds *idCount entries and gets the count written.
int GetListRate(int* totals, int* obtained, int* shownGroups, int* ids, int* idCount);

// Queues trophy n (0..51) once; nothing for an unlocked one or a full queue.
void UnlockTrophy(CGame& game, int n);
// Reports the queued trophies and marks them unlocked; held while the field
// is held by an event (field flags 0x001, 0x400).
void FlushTrophies(CGame& game);
bool IsTrophyUnlocked(const CGame& game, int n);
// Called with each trophy the flush reports (tools print them); null none.
void SetFlushObserver(void (*observer)(int trophy));

// Checks (each does nothing once its trophy is unlocked) and counters.
void CheckLeaderTimeTrophy1(FieldState& field);
void CheckLeaderTimeTrophy2(FieldState& field);
void CheckLeaderTimeTrophy3(FieldState& field);
void CheckLeaderTimeTrophy4(FieldState& field);
void CheckLeaderTimeTrophy5(FieldState& field);
void CheckLeaderTimeTrophy6(FieldState& field);
void CheckMapTrophy(FieldState& field);
void CheckTrophy2();
void CheckTrophy3();
void CheckMarkerTrophy();
void CheckTrophy5();  // every listed item obtained once
void CheckTrophy6();
void CheckTrophy7();
void CheckSkillMasterTrophy();
void QueueTrophy12();
void UpdateMaxMoney(int money);
void CheckWalkTrophy();
void CheckDefeatTrophy();
void CountFlashGuard();
void CountFlashMove();
void CountAerialCombo();
void CountSkillFinish();
void CountExcellentKill();
void CheckTrophy48();
void CheckTrophy49();
void CheckTrophy50();
void CheckTrophy51();

// The script command's end of a time-attack battle.
void EndTimeAtk();

}  // namespace PlayRecords
