// Pieces the benchmark programs share: running the registered benchmarks,
// medians, a full arrange pool of the sample character families, and the
// command line and sample data of the whole-frame benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/mathlib.h"

class CCharMgr;
class CGame;
class GameMain;

namespace benchsupport {

double Median(std::vector<double> v);

// A figure a benchmark measures once in each repetition: every repetition's
// value is kept, and the summary prints their median (with
// --benchmark_repetitions the last repetition alone says little).
class Figure {
public:
    void Add(double v) { all_.push_back(v); }
    double Median() const { return benchsupport::Median(all_); }
    // This repetition's value (for its counters).
    double Last() const { return all_.empty() ? 0.0 : all_.back(); }
    size_t Count() const { return all_.size(); }
    bool Empty() const { return all_.empty(); }

private:
    std::vector<double> all_;
};

// The console report, and beside it what every run reported: per benchmark
// (its name without an aggregate's suffix), the real time per iteration and
// each counter of every repetition. Figures formed from their medians are
// the same with or without --benchmark_repetitions, and whether or not only
// aggregates are reported.
class Runs : public benchmark::ConsoleReporter {
public:
    Runs();
    void ReportRuns(const std::vector<Run>& runs) override;
    // Median over the repetitions of the first benchmark whose name starts
    // with `name`: its real time per iteration in seconds, or a counter's
    // value; 0 when no such benchmark ran.
    double Seconds(const std::string& name) const;
    // The same of its CPU time per iteration (the benchmark's own threads).
    double CpuSeconds(const std::string& name) const;
    double Counter(const std::string& name, const std::string& counter) const;
    // True when a benchmark whose name starts with `name` ran without error.
    bool Ran(const std::string& name) const { return Find(name) != nullptr; }

private:
    struct Entry {
        std::vector<double> seconds, cpuSeconds;
        std::map<std::string, std::vector<double>> counters;
        bool fromAggregate = false;  // only the reported median came
    };
    const Entry* Find(const std::string& name) const;
    std::vector<std::pair<std::string, Entry>> entries_;
};

// Initialises Google Benchmark with the command line and runs what is
// registered, then `summary` (when given) with what ran; false (after its
// message) when an argument is not its own.
bool RunBenchmarks(int* argc, char** argv, const std::function<void(const Runs&)>& summary = nullptr);

// --busy=N: N threads spinning beside the benchmarks, so a figure can be
// taken with the cores contended. Takes the argument out of the command
// line; the threads stop when it goes.
class BusyThreads {
public:
    BusyThreads(int* argc, char** argv);
    ~BusyThreads();
    int Count() const { return static_cast<int>(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The set-up of a benchmark over placed objects: the core heap (started
// once), the game pools, and the game and field mode current and linked as
// while the field runs. Declared after the game and the field mode, so it
// ends first: the placed objects are deleted, the links and current
// pointers cleared, the pools released; the two are destroyed after.
class GamePools {
public:
    GamePools(CGame& game, GameMain& gm);
    ~GamePools();
    GamePools(const GamePools&) = delete;
    GamePools& operator=(const GamePools&) = delete;
    // False when the core heap could not start (nothing else was set up).
    bool Ready() const { return ready_; }

private:
    CGame& game_;
    GameMain& gm_;
    bool ready_ = false;
};

// 512 placed objects: 192 party members bound to "pc01" and 32 monsters
// bound to "mon01" (six members to a monster, on a grid of 1.5 units), with
// the sub-hit parts their sets attach; a third of the members walk, then run
// by the switch on CHRWORK[25]. Two field modes step the same characters;
// the first is the current one. Alerts are counted, the hit-entry pool's
// "AtariMaxOver" apart: the pool (256) cannot hold the body shapes of all
// 512 objects, and the ones past it go without, as in the game.
struct CharacterWorld {
    static constexpr int kObjects = 512;
    static constexpr int kMembers = 192, kMonsters = 32;
    // Characters placed (every seventh a monster); with fewer than all
    // kMembers + kMonsters the world holds fewer objects than kObjects.
    int characters = kMembers + kMonsters;

    std::filesystem::path root;
    CGame* game = nullptr;
    GameMain* first = nullptr;
    GameMain* second = nullptr;
    std::vector<CCharMgr*> bound;    // the characters bound to a set
    std::vector<CCharMgr*> walkers;  // members told to walk, then run
    Vector4 lookPoint{0.0f, 0.0f, 1.5f, 1.0f};
    uint32_t step = 0;

    // Writes the sample motion scripts to a folder named after the tag under
    // TMPDIR and places the characters; false (after a message) on failure.
    bool Build(const char* tag);
    // In place of the families: a leader and that many generic scripted
    // monsters bound to "mon01" in rings around it, fighting it with the cue
    // block given (72 cues of a behaviour file; not owned).
    bool BuildFight(const char* tag, int monsters, const void* cues);
    // The first field mode's actor passes on an "ArgCalcULT" pool of one
    // worker, the second's on one of three; false when they do not start.
    bool StartOneAndThreeWorkers();
    // Stops both field modes' pools, deletes everything and the folder.
    void Release();

    // The pieces of the builds.
    bool Prepare(const char* tag);
    CCharMgr* Place(int index, bool monster, int32_t typeCode, float x, float y);
    bool LoadFloor();

    static int HitPoolFull();
    static int Alerts();

    virtual ~CharacterWorld() = default;
    // One logic step of the characters on the field mode (the field's actor
    // step unless a benchmark runs its own passes).
    virtual void Step(GameMain& gm);
    // ms per step over a round of steps; `advanced` (untimed) tells whether
    // every bound character's body animation moved on in the round.
    double TimedRound(benchmark::State& state, GameMain& gm, int steps, bool* advanced);
    bool FramesAdvanced(const std::vector<float>& before) const;
    std::vector<float> Frames() const;
};

// The whole-frame benchmarks' command line:
//   PROGRAM [--size WxH] [--data DIR] [--frames N] [benchmark options]
struct FrameArgs {
    int width = 960, height = 544, frames = 600;
    std::string data;
};

// Headless, and the software renderer with four threads unless told otherwise.
void SetHeadlessDefaults();
// Reads the options after benchmark::Initialize has taken its own. Returns
// -1 to go on, else the exit code (0 after --help, 2 after the usage for a
// bad argument). `timed` names what the frames time ("title frames").
int ParseFrameArgs(int argc, char** argv, const char* program, const char* timed, FrameArgs* args);
// Median, 95th and 99th percentile of frame times.
struct Percentiles {
    double median = 0, p95 = 0, p99 = 0;
};
Percentiles PercentilesOf(std::vector<double> ms);

// Boots the game shell (g_global) on the data at the size, headless and
// unpaced, with the injected button script (may be null) and, with oneStep,
// one logic step a frame whatever its time; false when it
// does not start. EndShell shuts it down; FinishFrameBench ends the core
// and removes the temporary data folder.
bool BootShell(const FrameArgs& args, const char* script, bool oneStep = false);
void EndShell();
void FinishFrameBench(const std::filesystem::path& temp);
// One frame of the loop: its work time in milliseconds (pacing is off).
double TimedFrame();

// Without --data: the sample set, made by the sample maker in a temporary
// folder that `temp` names (remove it after). False after a message.
bool MakeSampleData(const char* program, const char* makesample, FrameArgs* args, std::filesystem::path* temp);

// The process's memory: the peak and the present (/proc/self/status) and
// what holds the present (/proc/self/smaps and the C library's heaps), kB.
struct MemoryReport {
    long hwmKb = 0, rssKb = 0;
    long rendererCodeKb = 0;  // the renderer's compiler and driver libraries
    long otherCodeKb = 0;     // every other file mapping (libraries, the program, the font)
    long dataKb = 0;          // heaps and anonymous mappings
    long heapUsedKb = 0, heapFreeKb = 0, heapMappedKb = 0;
    // The largest holders, largest first: a file (all its mappings) or one
    // anonymous mapping, with its resident kB.
    std::vector<std::pair<long, std::string>> largest;
};
MemoryReport ReadMemoryReport();
// "memory WHERE: peak ... (goal ...)" and three lines of what holds it.
void PrintMemoryReport(const char* where, const MemoryReport& m, const char* goal);

}  // namespace benchsupport
