// Condition upkeep runs inside each character's update on the workers: each
// worker changes only its own characters, and the positional sounds of the
// step wait for the main thread.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "actor/monster/monster.h"
#include "effect/effectseams.h"
#include "effect/gaugeorb.h"
#include "field/gamemain.h"
#include "combat_support.h"

using namespace actortest;

namespace {

class ConditionsThreads : public CombatTest {};

TEST_F(ConditionsThreads, ThreeWorkersUpkeepTheirOwnCharacters) {
    constexpr int kChars = 64, kSteps = 240;
    std::vector<std::unique_ptr<CCharMgr>> chars;
    for (int i = 0; i < kChars; ++i) {
        std::unique_ptr<CCharMgr> c = (i % 4 == 0) ? std::unique_ptr<CCharMgr>(new CombatPlayer(1))
                                                   : std::unique_ptr<CCharMgr>(new CombatCharT<CMonster>(4));
        c->maxHp = c->hp = 1000;
        c->level = 50;
        c->conditionTimers[0] = 10000;  // poison
        c->conditionTimers[3] = 10000;  // flame
        c->conditionTimers[9] = 10000;  // regeneration
        chars.push_back(std::move(c));
    }
    game.stepCounter = 1;
    for (int step = 0; step < kSteps; ++step) {
        std::vector<std::thread> workers;
        for (int w = 0; w < 3; ++w)
            workers.emplace_back([&, w] {
                for (int i = w; i < kChars; i += 3) {
                    chars[i]->UpdateConditions();
                    PlaySE3DAt(20, chars[i]->Position());
                }
            });
        for (std::thread& t : workers) t.join();
        EXPECT_EQ(FlushQueuedSE3D(), kChars);
        ++game.stepCounter;
    }
    for (const auto& c : chars) {
        EXPECT_LT(c->hp, 1000.0f);
        EXPECT_GE(c->hp, 1.0f);
        EXPECT_NEAR(c->conditionTimers[0], 10000 - kSteps, 1e-2);
    }
    EXPECT_EQ(sound.Count(20), kChars * kSteps);
}

// Regeneration of SP (condition 10) gains on the workers through the field's
// own AddSP: the orbs they ask for wait for the main thread's orb update,
// and no gain is lost between workers.
class SPConditionThreads : public CombatTestT<GameMain> {};

TEST_F(SPConditionThreads, WorkersGainSPAndTheOrbsComeAfterThePass) {
    constexpr int kChars = 6, kSteps = 61;
    game.gameMain = &gm;
    SetEffectServices(nullptr);  // the game's own orbs
    auto run = [&](int chars, bool threaded) {
        std::vector<std::unique_ptr<CCharMgr>> members;
        for (int i = 0; i < chars; ++i) {
            auto c = std::make_unique<CombatPlayer>(1);
            c->maxHp = c->hp = 1000;
            c->conditionTimers[10] = 10000;
            members.push_back(std::move(c));
        }
        game.stepCounter = 1;
        for (int step = 0; step < kSteps; ++step) {
            if (threaded) {
                std::vector<std::thread> workers;
                for (int w = 0; w < 3; ++w)
                    workers.emplace_back([&, w] {
                        for (int i = w; i < chars; i += 3) members[size_t(i)]->UpdateConditions();
                    });
                for (std::thread& t : workers) t.join();
            } else {
                for (auto& m : members) m->UpdateConditions();
            }
            UpdateGaugeOrbs();  // the field's orb update, after the pass
            ++game.stepCounter;
        }
        // Without a camera every orb credits its gauge at once.
        const float gained = static_cast<float>(gm.spPool.load()) + gm.spOrbAccum;
        gm.spPool.store(0);
        gm.spOrbAccum = 0.0f;
        return gained;
    };
    const float one = run(1, false);
    ASSERT_GT(one, 0.0f);
    EXPECT_FLOAT_EQ(run(kChars, true), kChars * one);
    game.gameMain = nullptr;
}

}  // namespace
