// The runner on the worker threads: characters stepped by three workers at
// once (each under its own spin lock, expressions through the one
// expression context, chance triggers drawing from each worker's own
// generator) while another thread sets their animations.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "actor/motion/motionscr.h"
#include "core/math_util.h"
#include "runner_support.h"

namespace motiontest {
namespace {

// Runs the order loop, the pass lock and the expression code from several threads at once and
// checks that no layer, result or lock is left in a wrong state. Each character belongs to one
// worker by its index, so the pass lock only has to keep that worker apart from a thread calling
// SetAnime. Failures inside the threads are counted in atomics, or show in the layers, and are
// judged after the joins; teardown must wait for those joins too.
class RunnerThreads : public RunnerTest {};

// The wait lasts 2 to 6, as variable 26 runs from 0 to 4. This script ends by handing over to B
// and the other by changing back to A, so neither runs into its end tag and no alert is expected.
const char* const kWalk =
    "Animation(\"a\", \"\", 1.0, 4) if (CHRWORK[25] == 1) { Process(1) } else { Process(2) } "
    "Wait((CHRWORK[26] + 2)) SetEventChangeAnime(-1, 3, \"B\") InputStart(-1) WaitAnimation() Next(\"B\")";
const char* const kTurn =
    "Animation(\"b\", \"reverse\", 2.0, 2) Synchro(1, \"B\") switch (CHRWORK[25]) { case 1: Wait(3) break "
    "default: Wait(1) } Process(B) Wait2(3) Change(\"A\")";

TEST_F(RunnerThreads, ThreeWorkersStepCharactersWhileAnotherThreadSetsTheirAnimations) {
    const int set = BuildSet({{"a", 0, 12}, {"b", 20, 30}}, {{"A", kWalk}, {"B", kTurn}});
    constexpr int kCharacters = 200, kWorkers = 3, kSteps = 60;
    std::vector<CCharMgr*> chars;
    for (int i = 0; i < kCharacters; ++i) {
        CCharMgr* c = Character(set, i % 2 == 0);
        // The remainder by 3 is also the number of the worker that steps the character, so worker
        // 1 takes the branches for the value 1 and the others take the else and default ones.
        c->SetChrVar(ScrValue::Int(i % 3), 25);
        c->SetChrVar(ScrValue::Int(i % 5), 26);
        chars.push_back(c);
    }
    for (int i = 0; i < kCharacters; ++i) {
        // The targets form a ring, with 199 pointing to 0, so each character's target is stepped
        // by a different worker.
        chars[i]->lockTarget = chars[(i + 1) % kCharacters];
        chars[i]->SetAnime(i % 2, -1, 1);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> sets{0};
    std::thread setter([&] {
        std::mt19937 pick(11);
        while (!stop.load()) {
            CCharMgr* c = chars[pick() % kCharacters];
            // About one set in three passes 0 as the second argument and the rest pass -1, so both
            // forms meet the running workers.
            if (c->SetAnime(static_cast<int>(pick() % 2), pick() % 3 == 0 ? 0 : -1, 1) == 1) sets.fetch_add(1);
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            // The seed has to be set inside the thread, because it reaches only the calling
            // thread's generator.
            plat::SeedRand(static_cast<uint32_t>(w + 1));
            // Step on until the setter has had its turns too: on a loaded
            // machine it may not run at all within the first steps.
            for (int s = 0; s < kSteps || sets.load() < 50; ++s)
                for (int i = w; i < kCharacters; i += kWorkers) {
                    // One lock spans both calls, so the setter cannot change the animation between
                    // the order run and the re-run of changed layers.
                    ArrangePassLock lock(*chars[i]);
                    chars[i]->RunOrders(1.0f, 1.0f, -1);
                    chars[i]->RunChangedOrders();
                }
        });
    // The workers are joined before the setter is stopped, because they loop until it has made 50
    // sets; stopping it first could leave them waiting forever.
    for (std::thread& t : workers) t.join();
    stop.store(true);
    setter.join();
    EXPECT_GT(sets.load(), 0);
    for (CCharMgr* c : chars) {
        for (const LayerRecord& l : c->layers) {
            EXPECT_TRUE(l.curAnime == 0 || l.curAnime == 1);
            EXPECT_EQ(l.ordersHeld, 0);
            EXPECT_GE(l.blockDepth, 0);
            EXPECT_LE(l.blockDepth, 4);
        }
        // A value other than 0 would mean that a lock was taken and not given back.
        EXPECT_EQ(c->lockWord.load(), 0);
    }
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(RunnerThreads, SetAnimeTakesTheLockOnlyOffTheOwnerThread) {
    const int set = BuildSet({}, {{"A", "Wait(1000)"}, {"B", "Wait(1000)"}});
    CCharMgr* c = Character(set);
    c->LockForPass();
    EXPECT_EQ(c->SetAnime(0, -1, 1), 1);  // the pass's own thread: no wait
    std::atomic<bool> done{false};
    std::thread other([&] {
        c->SetAnime(1, -1, 1);
        done.store(true);
    });
    // The pause gives the other thread time to reach the lock. If it starts late the check still
    // passes, so a slow machine causes no false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    // The lock must be released before the join, or both threads would wait on each other.
    c->UnlockPass();
    other.join();
    EXPECT_EQ(c->GetAnime(0), 1);
    EXPECT_EQ(c->lockWord.load(), 0);
}

// Run-time names through the motion script and the parse-failure
// indicator: each thread sees its own.
TEST_F(RunnerThreads, ExpressionsAndTheParseIndicatorAreOwnedByEachThread) {
    CMotionScr* script = AddMotionScript(&game);
    ASSERT_NE(script, nullptr);
    const char text[] = "[MOTIONSET]\r\n[MOTIONSET_END]\r\n";
    script->punctuation = fixtures::LoadMtdPunct();
    // The length leaves out the terminating zero of the array.
    ASSERT_GT(script->ReadScriptText("motion/t.mtd", text, sizeof text - 1), 0);
    const int set = BuildSet({{"a", 0, 12}}, {{"A", "Wait(1)"}, {"B", "Wait(1)"}});
    // B is animation 1 and a is clip 0, so thread w gets 1000 + 0 + w + 17, which is 1017 + w. A
    // mix-up of characters between threads shows in the last digit.
    const std::vector<uint8_t> code = Code("B * 1000 + a * 100 + CHRWORK[25] + 17");
    std::vector<CCharMgr*> chars;
    for (int w = 0; w < 3; ++w) {
        CCharMgr* c = Character(set);
        c->motionScriptId = 0;
        c->SetChrVar(ScrValue::Int(w), 25);
        chars.push_back(c);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 2000; ++i) {
                const ScrValue v = CalcText(code.data(), chars[w], CCharMgr::ResolveOrderName, chars[w],
                                            static_cast<int>(code.size()));
                if (v.GetInt() != 1017 + w) wrong.fetch_add(1);
                ScrValue named;
                CCharMgr::ResolveOrderName("42", &named, chars[w], 2);
                if (named.GetInt() != 42) wrong.fetch_add(1);
                // One thread parses good numbers, the others bad ones.
                ParseInteger(w == 0 ? "123" : "x12");
                // Thread 0 expects 0 and the others -1, so an indicator shared between threads
                // would soon show the wrong one.
                if (ParseErrorFlag != (w == 0 ? 0 : -1)) wrong.fetch_add(1);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    DeleteAllArranges();
    ReleaseAllMotionScripts();
}

}  // namespace
}  // namespace motiontest
