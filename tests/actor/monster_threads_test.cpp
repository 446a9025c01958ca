// Monsters on several pass workers at once: the kill counter, the defeat
// trophy, the global AI variables, the weapon's kill task and the current
// boss are shared; the experience and the death attacks' sights wait for
// the main thread after the pass.
#include <thread>
#include <vector>

#include "actor/crosschange.h"
#include "field/playrecords.h"
#include "monster_support.h"

namespace actortest {
namespace {

class MonsterThreads : public MonsterTest {};

TEST_F(MonsterThreads, SharedCountersVariablesAndSights) {
    constexpr int kWorkers = 4, kRounds = 40;
    TestMonster monsters[kWorkers];
    GameFlagWrite(528, 2000 - kWorkers * kRounds + 5);  // the trophy's threshold is crossed in the pass
    gm.charData[0].equipped[0] = 45;                     // the leader wears the task's weapon
    const int kills = kWorkers * kRounds * 2;            // each round: a defeat and a direct count
    gm.SetWeaponKillTask(45, 0x100001, kills + 1, "ev:task");
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            TestMonster& m = monsters[w];
            for (int r = 0; r < kRounds; ++r) {
                ArrangePassLock pass(m);  // as the update pass holds it
                m.hp = 0;
                m.defeatTimer = 0;
                m.OnDefeat(0);
                gm.CountKillTask(0x100001, nullptr);
                m.SetAIVar(9, 127);
                m.SetAIVar(10, -128);
                m.ExecAct(30, 60, -1.0f, 1000.0f, 9.0f, 0, 0);
                m.StartDeathAttack(nullptr);
            }
            // Then every monster claims the boss slot, again and again.
            for (int r = 0; r < kRounds; ++r) {
                m.InitOnce(1);
                m.initDone = 0;
            }
        });
    // The main thread reads the boss while the workers claim the slot.
    for (int i = 0; i < 1000; ++i) {
        CCharMgr* boss = game.currentBoss;
        (void)boss;
    }
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(GameFlagRead(528), 2005);
    EXPECT_EQ(GameFlagRead(300), kWorkers * kRounds);
    EXPECT_EQ(GameFlagRead(301), -kWorkers * kRounds);
    // Nothing reached the party or the sights inside the pass.
    EXPECT_EQ(gm.log.Count("LevelUp"), 0u);
    EXPECT_EQ(g_targetSights.Count(), 0);
    ApplyQueuedCharChanges();
    EXPECT_EQ(gm.log.Count("LevelUp 1 -1"), static_cast<size_t>(kWorkers * kRounds));
    EXPECT_EQ(gm.inventory.killTask.remaining, 1);
    EXPECT_EQ(g_targetSights.Count(), kWorkers);  // one "beathatk" sight per monster
    bool known = false;
    for (TestMonster& m : monsters) known = known || game.currentBoss == &m;
    EXPECT_TRUE(known);
    PlayRecords::FlushTrophies(game);
    EXPECT_TRUE(PlayRecords::IsTrophyUnlocked(game, 19));
}

}  // namespace
}  // namespace actortest
