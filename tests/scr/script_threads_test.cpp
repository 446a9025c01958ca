// Behaviour steps run on worker threads: they load and release scripts,
// start and stop script threads, evaluate expressions and read text slots
// while the main thread runs the thread table and writes flags.
#include <atomic>
#include <thread>

#include "scr_support.h"

namespace scrtest {
namespace {

// Three workers each step their own function context and command state, while the main thread
// alone calls RunScriptThreads. What they share is the script registered as "shared", the thread
// table, the flags and one text slot. Shutdown has a fixed order: stop the workers, join them,
// drain the thread table, then check the counts.
class ScrEngineThreads : public ScrTest {};

TEST_F(ScrEngineThreads, WorkersStepLoadStartAndStopWhileMainRuns) {
    SetGameServices(nullptr);  // the default services: nothing but flags
    const char* source =
        "function behave\n"
        " if {FLAG[10] % 2 == 0}, @odd\n"
        " ExecuteFunc 0, \"shared:tick\"\n"
        "@odd:\n"
        " ExecuteFunc 77, \"shared:tick\"\n"
        " StopThread 77\n"
        " Wait {1 + FLAG[11]}\n"
        " End\n"
        "function tick\n Wait 1\n End\n";
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(fixtures::AssembleScp(source, file, error)) << error;
    const std::string table = "name 1\r\nother 2\r\n";
    int32_t slot = ScrText().LoadSourceFromMemory("shared.tbl", table.data(), table.size(), Normal());
    ASSERT_GT(slot, 0);

    std::atomic<bool> stop{false};
    std::atomic<int> steps{0};
    auto worker = [&](int n) {
        while (!stop.load()) {
            int32_t id = LoadScriptFromMemory("shared", file.data(), file.size());
            ASSERT_GT(id, 0);
            int fi = FindScriptFunction(id, "behave");
            ScrFuncContext* f = GetScriptFunc(id, fi);
            // The state is new for each load and outlives the four frames, so a Wait that spans
            // frames keeps its count.
            ScrCmdState s;
            const uint8_t* pos = f->code;
            for (int frame = 0; frame < 4 && pos; ++frame) {
                do pos = StepScript(pos, f, &s, nullptr, 0);
                while (pos && s.goOn);
                steps.fetch_add(1);
            }
            char line[32];
            ScrText().ReadLine(slot, line, n % 2, sizeof line, 1, 0, nullptr, 0);
            EXPECT_EQ(ScrText().GetInt(slot, "12", nullptr), 12);
            ScrMemFree(f);
            ReleaseScript(id);
        }
    };
    std::vector<std::thread> workers;
    for (int n = 0; n < 3; ++n) workers.emplace_back(worker, n);
    // Runs at least 300 frames, then goes on until the workers have stepped 300 between them; the
    // 1000000 cap ends the loop if they stall.
    for (int frame = 0; frame < 300 || (steps.load() < 300 && frame < 1000000); ++frame) {
        GameFlagWrite(10, frame);
        GameFlagWrite(11, frame % 3);
        RunScriptThreads(ScrThreads(), frame % 2);
        std::this_thread::yield();
    }
    stop.store(true);
    // Joining comes before the drain because a running worker could still start another tick
    // thread.
    for (auto& t : workers) t.join();
    while (LiveThreadCount(ScrThreads()) > 0) RunScriptThreads(ScrThreads(), 0);
    EXPECT_GT(steps.load(), 0);
    EXPECT_EQ(LoadedScriptCount(), 0);
    // 2 means the last reference went, so no worker left one behind on the text slot.
    EXPECT_EQ(ScrText().Release(slot, 0), 2);
}

}  // namespace
}  // namespace scrtest
