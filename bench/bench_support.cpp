/*
 * Shared ground for the benchmark programs: it gathers their timings, builds the worlds they step,
 * boots the shell for whole-frame runs and reads the process's memory use. A run's figures pass
 * through ReportRuns into named entries, which the summary callback then queries by name prefix as
 * medians. A character world is prepared, filled with placed actors, given a floor and stepped
 * through either of two GameMain objects that share one game, until Release takes it down in
 * dependent order. The frame helpers start and end the global shell around single timed frames.
 * The game and the current GameMain are process-wide pointers, so one world or pool set is meant
 * to be live at a time.
 */
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sstream>
#include <new>

#include <unistd.h>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/chartemplate.h"
#include "actor/motion/motionscr.h"
#include "app/game.h"
#include "app/global.h"
#include "core/config.h"
#include "app/pools.h"
#include "core/filesystem.h"
#include "field/actorpasses.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "fixtures/map_model.h"
#include "fixtures/mtd_writer.h"
#include "fixtures/scp_writer.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"

namespace benchsupport {

namespace fs = std::filesystem;

// Colours only on a terminal, as the default report does.
Runs::Runs() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

// Keeps one entry per benchmark name, with one value for each repetition, and then passes the runs
// on so the console table still appears. Failed runs and aggregates other than the median leave no
// trace in the entries.
void Runs::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& r : runs) {
        if (r.error_occurred) continue;
        const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
        if (r.run_type != Run::RT_Iteration && !median) continue;
        const std::string name = r.run_name.str();
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == name; });
        if (it == entries_.end()) {
            entries_.emplace_back(name, Entry{});
            it = entries_.end() - 1;
        }
        Entry& e = it->second;
        // The median aggregate stands in only when no repetition came by itself.
        if (median && !e.seconds.empty() && !e.fromAggregate) continue;
        // A single repetition outranks an aggregate: when one arrives after a median was stored,
        // the entry starts afresh so the two are never mixed.
        if (!median && e.fromAggregate) e = Entry{};
        e.fromAggregate = median;
        // The adjusted time is per iteration in the run's own unit, and the multiplier is units
        // per second, so 5 ms becomes 5 / 1000 = 0.005 s.
        e.seconds.push_back(r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit));
        e.cpuSeconds.push_back(r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit));
        for (const auto& [key, c] : r.counters) e.counters[key].push_back(c.value);
    }
    ConsoleReporter::ReportRuns(runs);
}

// Matches by prefix, because reported names carry suffixes for arguments and options. The first
// entry in report order wins, so a name ending in "/1" also finds "/16" if that ran earlier.
const Runs::Entry* Runs::Find(const std::string& name) const {
    for (const auto& [n, e] : entries_)
        if (n.compare(0, name.size(), name) == 0) return &e;
    return nullptr;
}

// A result of 0.0 means that no such benchmark ran, for example because a filter left it out, so
// callers should test for it before dividing.
double Runs::Seconds(const std::string& name) const {
    const Entry* e = Find(name);
    return e ? Median(e->seconds) : 0.0;
}

double Runs::CpuSeconds(const std::string& name) const {
    const Entry* e = Find(name);
    return e ? Median(e->cpuSeconds) : 0.0;
}

double Runs::Counter(const std::string& name, const std::string& counter) const {
    const Entry* e = Find(name);
    if (!e) return 0.0;
    const auto it = e->counters.find(counter);
    return it == e->counters.end() ? 0.0 : Median(it->second);
}

// Takes "--busy=N" out of the argument list, so this must be constructed before RunBenchmarks,
// which refuses options it doesn't know. If the option is repeated the last one counts, and text
// that isn't a number gives 0 threads.
BusyThreads::BusyThreads(int* argc, char** argv) {
    int busy = 0;
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp(argv[i], "--busy=", 7) == 0) {
            busy = std::atoi(argv[i] + 7);
            // Moves the later arguments down by one, including the null pointer at argv[argc]. The
            // index then steps back so that the argument now in this slot is looked at too.
            for (int k = i; k < *argc; ++k) argv[k] = argv[k + 1];
            --*argc, --i;
        }
    for (int i = 0; i < busy; ++i)
        threads_.emplace_back([this] {
            // Being volatile, x forces the multiplications to be carried out, which keeps the core
            // loaded. The stop flag is read only between batches of 10000.
            volatile uint64_t x = 1;
            while (!stop_.load(std::memory_order_relaxed))
                for (int k = 0; k < 10000; ++k) x = x * 6364136223846793005ull + 1;
        });
}

// The flag has to be set before the joins, since the threads loop until they see it.
BusyThreads::~BusyThreads() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
}

// Returns false without running anything when an argument is left unrecognized. The summary is
// optional, and the Runs it receives lives only until this function returns.
bool RunBenchmarks(int* argc, char** argv, const std::function<void(const Runs&)>& summary) {
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return false;
    Runs runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();
    if (summary) summary(runs);
    return true;
}

// Takes its own copy because nth_element reorders the values. An even count gives the upper of the
// two middle values, not their mean: {1, 2, 3, 4} yields 3.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// == The game pools ==

GamePools::GamePools(CGame& game, GameMain& gm) : game_(game), gm_(gm) {
    // On failure ready_ is not set here, and the destructor undoes the set-up only when it is set.
    if (!CoreIsSetUp() && CoreSystemInit() != 1) return;
    InitGamePools();
    gm.owner = &game;
    game.gameMain = &gm;
    SetCurrentGame(&game);
    SetCurrentGameMain(&gm);
    ready_ = true;
}

GamePools::~GamePools() {
    if (!ready_) return;
    // Arranged objects go first, while the game, the current pointers and the pools they live in
    // still exist. The leader is cleared next because it may point at one of them.
    DeleteAllArranges();
    game_.leader = nullptr;
    game_.gameMain = nullptr;
    gm_.owner = nullptr;
    SetCurrentGameMain(nullptr);
    SetCurrentGame(nullptr);
    ReleaseGamePools();
}

// == The character world ==

namespace {
// These live outside the class because the alert handler captures nothing. No world resets them,
// so the counts add up over all worlds of the process.
int gHitPoolFull = 0, gAlerts = 0;
}  // namespace

int CharacterWorld::HitPoolFull() { return gHitPoolFull; }
int CharacterWorld::Alerts() { return gAlerts; }

// Sets up everything the characters depend on, with the alert handler first so that alerts raised
// during set-up are counted as well. After a false return the world may be half built; Release
// checks for null objects and an empty root.
bool CharacterWorld::Prepare(const char* tag) {
    plat::SetAlertHandler([](const std::string& m) {
        const bool full = m.rfind("AtariMaxOver", 0) == 0;
        ++(full ? gHitPoolFull : gAlerts);
        // Only the first alert of the other kind is printed, so a repeated one can't flood the
        // output; the later ones are just counted.
        if (!full && gAlerts == 1) std::fprintf(stderr, "alert: %s\n", m.c_str());
        return true;
    });
    CoreSystemInit();
    FileSystemInit();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const char* base = std::getenv("TMPDIR");
    // The clock stamp gives each run its own folder, and an empty TMPDIR is treated like an unset
    // one.
    root = fs::path(base && *base ? base : "/tmp") / (std::string(tag) + "_" + std::to_string(stamp));
    if (!fixtures::WriteMotionSampleData(root.string())) {
        std::fprintf(stderr, "cannot write the sample motion scripts to %s\n", root.c_str());
        return false;
    }
    InitGamePools();
    game = new CGame;
    first = new GameMain;
    second = new GameMain;
    SetCurrentGame(game);
    SetCurrentGameMain(first);
    InitSinCosTables();
    Game().SetDataRoot(root.c_str());
    SetModelRoot(root.c_str());
    fixtures::SetUpScriptEngine();
    game->objSets.Init(game, &ScrText(), &MotionScriptPool());
    if (LoadMotionScript(game, "motion/pc01.mtd") < 0 || LoadMotionScript(game, "motion/mon01.mtd") < 0) {
        std::fprintf(stderr, "the sample motion scripts do not load\n");
        return false;
    }
    return true;
}

// Creates one actor and binds its motion set. An actor that fails to bind is not added to bound
// but stays in the pool, where DeleteAllArranges removes it.
CCharMgr* CharacterWorld::Place(int i, bool monster, int32_t typeCode, float x, float y) {
    CCharMgr* c = CreateCharObject(typeCode);
    if (!c) return nullptr;
    c->typeCode = typeCode;
    c->kind = monster ? 4 : 1;
    c->inTimeWindow = 1;
    c->acEndTime = 24.0f;
    c->arrangeId = i;
    c->condFlags |= 0x400;  // kept updated whatever the camera
    c->SetPos(x, y, 0.0f);
    c->groundPoint = Vector4(x, y, 0.02f);
    c->facing = 0.1f * float(i);
    if (c->BindMotionSet(monster ? "mon01:mon01" : "pc01:pc01", 1) != 1 || !c->modelRoot) {
        std::fprintf(stderr, "character %d does not bind\n", i);
        return nullptr;
    }
    c->lookAtPoint = &lookPoint;
    // Sound HP, so no step plays the defeat.
    c->maxHp = c->hp = 1000.0f;
    // Only actors with a bound motion set get here, so Frames can read layer 0 of each entry.
    bound.push_back(c);
    return c;
}

// Lays the characters out in rows of 16, 1.5 apart, with every seventh a monster. Character 20 is
// one, as 20 % 7 is 6, and stands at x = 4 * 1.5 - 12 = -6 and y = 1 * 1.5 - 12 = -10.5. At least
// one character is needed, since the first becomes the leader.
bool CharacterWorld::Build(const char* tag) {
    if (!Prepare(tag)) return false;
    for (int i = 0; i < characters; ++i) {
        const bool monster = i % 7 == 6;
        CCharMgr* c = Place(i, monster, monster ? 0x100010 : 1 + 2 * (i % 4), float(i % 16) * 1.5f - 12.0f,
                            float(i / 16) * 1.5f - 12.0f);
        if (!c) return false;
        // Party members are created with the codes 1, 3, 5 and 7 in turn, and from here on they
        // all carry code 1.
        c->typeCode = monster ? 0x100010 : 1;
        if (!monster && i % 3 == 0) {
            // Walk, then run by the switch on CHRWORK[25]; the upper body
            // waves until Synchro joins it to the run.
            c->SetChrVar(ScrValue::Int(1), 25);
            c->SetAnimeByName("ANI_WALK", -1, 1);
            c->SetAnimeByName("ANI_WAVE", 1, 1);
            walkers.push_back(c);
        } else {
            c->SetAnimeByName("ANI_WAIT", -1, 1);
        }
    }
    game->leader = bound.front();
    if (!LoadFloor()) return false;
    // The pool total is checked only for a crowd of exactly kMembers + kMonsters; other sizes have
    // no expected number to compare with.
    if (characters == kMembers + kMonsters && ArrangePool::Count() != kObjects) {
        std::fprintf(stderr, "%d placed objects, not %d\n", ArrangePool::Count(), kObjects);
        return false;
    }
    return true;
}

bool CharacterWorld::BuildFight(const char* tag, int monsters, const void* cues) {
    if (!Prepare(tag)) return false;
    CCharMgr* leader = Place(0, false, 1, 0.0f, 0.0f);
    if (!leader) return false;
    leader->SetAnimeByName("ANI_WAIT", -1, 1);
    game->leader = leader;
    game->tables.party[0].actor = leader;
    for (int i = 0; i < monsters; ++i) {
        // Rings of 24 around the leader, 2.5 apart.
        const float r = 2.5f * float(1 + i / 24), a = 6.2831853f * float(i % 24) / 24.0f;
        // Monster 30 is in the second ring, so r = 2.5 * 2 = 5, and its angle is 6/24 of a turn,
        // which puts it at (5, 0). Index 0 belongs to the leader, hence i + 1.
        CCharMgr* c = Place(i + 1, true, 0x100001, r * std::sin(a), r * std::cos(a));
        if (!c) return false;
        // Just the pointer is stored, so the caller's cue data must outlive the monsters.
        c->cueBlock = const_cast<void*>(cues);
        c->leashRange = 1000.0f;
        // Place has already set the position, so each monster's home is its own spot in the ring.
        c->homePos = c->Position();
        c->aiState = 5;  // fighting
        c->lockTarget = leader;
        c->SetAnimeByName("ANI_WAIT", -1, 1);
    }
    return LoadFloor();
}

bool CharacterWorld::LoadFloor() {
    // A floor under the grid: without one the party falls out of the world
    // and dies, and the monsters with nothing below them are parked.
    const fs::path floor = root / "benchfloor.it3";
    {
        // The inner scope ends the stream before the scene is loaded; otherwise part of the file
        // could still sit in its buffer. The square reaches 40 each way, which covers the grid and
        // the first fifteen fight rings (r = 37.5).
        fixtures::MapModelNode node("CA_floor");
        node.tris = fixtures::FlatSquare(-40.0f, -40.0f, 40.0f, 40.0f, 0.0f);
        const std::vector<uint8_t> bytes = fixtures::MapModelIt3({node});
        std::ofstream f(floor, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Both GameMain objects load the floor, so the same characters can be stepped through either
    // one.
    for (GameMain* gm : {first, second}) {
        gm->owner = game;
        if (gm->LoadMapScene(Vector4(), floor.filename().c_str(), nullptr) != 1) {
            std::fprintf(stderr, "the floor does not load\n");
            return false;
        }
        gm->ApplyMapFogSet();
    }
    return true;
}

// Gives first one worker and second three, then checks the real worker counts, because a
// comparison between the two means nothing if fewer threads started.
bool CharacterWorld::StartOneAndThreeWorkers() {
    return StartActorPasses(*first, 1) == 0 && StartActorPasses(*second, 3) == 0 && first->argCalcUlt.Workers() == 1 &&
           second->argCalcUlt.Workers() == 3;
}

// The counter belongs to the world and not to a GameMain, so it runs on without gaps when rounds
// alternate between the two.
void CharacterWorld::Step(GameMain& gm) {
    game->stepCounter = step++;
    StepFieldActors(gm, 0);
}

// The worker objects are destroyed first so that nothing still runs on the data freed below.
// Actors go before the templates and motion scripts they were built from, and the pools go after
// the game objects.
void CharacterWorld::Release() {
    for (GameMain* gm : {first, second}) {
        if (!gm) continue;
        gm->masterUlt.Destroy();
        gm->argCalcUlt.Destroy();
        gm->ReleaseMapScene();
    }
    DeleteAllArranges();
    ReleaseAllCharTemplates();
    ReleaseAllMotionScripts();
    if (game) game->objSets.ReleaseAll();
    fixtures::TearDownScriptEngine();
    SetCurrentGameMain(nullptr);
    SetCurrentGame(nullptr);
    delete second;
    delete first;
    delete game;
    second = first = nullptr;
    game = nullptr;
    ReleaseGamePools();
    std::error_code ec;
    // With an error code remove_all reports failure instead of throwing, so a leftover folder
    // can't break the clean-up.
    if (!root.empty()) fs::remove_all(root, ec);
}

// Returns milliseconds per step, so steps must be above 0. The animation frames are copied before
// its own clock starts and compared after it stops, with the benchmark's timer paused for the
// comparison.
double CharacterWorld::TimedRound(benchmark::State& state, GameMain& gm, int steps, bool* advanced) {
    const std::vector<float> before = Frames();
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < steps; ++k) Step(gm);
    const auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    *advanced = FramesAdvanced(before);
    state.ResumeTiming();
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / steps;
}

// The comparison is exact, so one actor whose frame is unchanged makes the round fail, even if its
// motion looped back to the same value. An empty list counts as advanced.
bool CharacterWorld::FramesAdvanced(const std::vector<float>& before) const {
    for (size_t i = 0; i < bound.size() && i < before.size(); ++i)
        if (bound[i]->layers[0].frame == before[i]) return false;
    return true;
}

std::vector<float> CharacterWorld::Frames() const {
    std::vector<float> f;
    for (const CCharMgr* c : bound) f.push_back(c->layers[0].frame);
    return f;
}

// == The whole-frame benchmarks ==

void SetHeadlessDefaults() {
    // The final 0 keeps a value already present in the environment, so a user can still choose a
    // real driver. SDL reads its variables when it initializes, so this has to be called earlier.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LP_NUM_THREADS", "4", 0);
}

namespace {

void FrameUsage(FILE* to, const char* program, const char* timed) {
    std::fprintf(to,
                 "usage: %s [--size WxH] [--data DIR] [--frames N] [benchmark options]\n"
                 "  --size WxH   window size (default 960x544)\n"
                 "  --data DIR   data folder (default: the sample set, made in a temporary folder)\n"
                 "  --frames N   %s timed with and without the 3D scene (default 600)\n",
                 program, timed);
}

}  // namespace

// Returns -1 to carry on, or else the exit code: 0 after help, 2 after a bad argument. Unknown
// options count as bad, so the benchmark library must have removed its own from argv before.
int ParseFrameArgs(int argc, char** argv, const char* program, const char* timed, FrameArgs* args) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            FrameUsage(stdout, program, timed);
            // The size is written to args before the range test, so "300x200" ends in the usage
            // text with args already changed; they are of use only after -1.
            return 0;
        } else if (a == "--size" && hasValue && std::sscanf(argv[i + 1], "%dx%d", &args->width, &args->height) == 2 &&
                   args->width >= 320 && args->height >= 180 && args->width <= 4096 && args->height <= 4096) {
            ++i;
        } else if (a == "--data" && hasValue) {
            args->data = argv[++i];
        } else if (a == "--frames" && hasValue && std::atoi(argv[i + 1]) > 0) {
            args->frames = std::atoi(argv[++i]);
        } else {
            FrameUsage(stderr, program, timed);
            return 2;
        }
    }
    return -1;
}

Percentiles PercentilesOf(std::vector<double> ms) {
    Percentiles p;
    if (ms.empty()) return p;
    std::sort(ms.begin(), ms.end());
    // Picks a real sample without interpolating: of 600 sorted times the median is index 300, p95
    // index 570 and p99 index 594. The min keeps the index inside the list.
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))]; };
    p.median = at(0.5);
    p.p95 = at(0.95);
    p.p99 = at(0.99);
    return p;
}

bool BootShell(const FrameArgs& args, const char* script, bool oneStep) {
    CoreSystemInit();
    FileSystemInit();
    ReadConfig((args.data + "/config.ini").c_str());
    // Set after the configuration is read, so the requested size wins over the one in config.ini.
    g_config.WindowWidth = args.width;
    g_config.WindowHeight = args.height;
    ShellOptions options;
    options.dataRoot = args.data;
    options.noSound = true;
    options.noPace = true;
    options.oneStep = oneStep;
    if (script) options.script = script;
    void* block = CoreMalloc(sizeof(CGlobal), "CGLOBAL");
    if (!block) return false;
    // The object is built in core memory, so it must be ended by an explicit destructor call and
    // CoreFree, as EndShell does, and not by delete. If Init fails the pointer stays set, which
    // lets EndShell clean up.
    g_global = new (block) CGlobal;
    if (!g_global->Init(options)) return false;
    g_global->StartUp();
    return true;
}

void EndShell() {
    if (!g_global) return;
    g_global->ShutDown();
    g_global->~CGlobal();
    CoreFree(g_global);
    g_global = nullptr;
    FileSystemEnd();
}

// Call this after EndShell, which still needs the core's allocator. temp is empty when the user
// named a data folder, so that folder is never deleted.
void FinishFrameBench(const fs::path& temp) {
    CoreSystemEnd();
    if (!temp.empty()) {
        std::error_code ec;
        fs::remove_all(temp, ec);
    }
}

double TimedFrame() {
    const uint64_t t0 = plat::NowUs();
    g_global->Frame();
    return static_cast<double>(plat::NowUs() - t0) / 1000.0;
}

// On failure temp stays filled in, so the caller can still hand it to FinishFrameBench to remove
// whatever was written.
bool MakeSampleData(const char* program, const char* makesample, FrameArgs* args, fs::path* temp) {
    temp->clear();
    if (!args->data.empty()) return true;
    *temp = fs::temp_directory_path() / (std::string(program) + "_" + std::to_string(plat::NowUs()));
    args->data = (*temp / "data").string();
    const std::string cmd = std::string(makesample) + " " + args->data + " > /dev/null";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot make the sample data (%s)\n", program, makesample);
        return false;
    }
    return true;
}

namespace {

// The colon must follow the name directly, so a longer field with the same beginning doesn't
// match. atol skips the blanks before the number, and a missing field gives 0.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return 0;
}

double Mb(long kb) { return static_cast<double>(kb) / 1024.0; }

}  // namespace

// Walks the mappings in order: a header line sets the current name, and the Rss line that follows
// is charged to it.
MemoryReport ReadMemoryReport() {
    MemoryReport m;
    m.hwmKb = StatusKb("VmHWM");
    m.rssKb = StatusKb("VmRSS");
    std::map<std::string, long> files;
    std::vector<std::pair<long, std::string>> anonymous;
    std::ifstream in("/proc/self/smaps");
    std::string line, name, range;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // Attribute lines such as "Anonymous:" also begin with a hex digit, so the dash before the
        // first space is what marks an address range.
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            // "start-end perms offset dev inode [name]": the name is the sixth field.
            std::istringstream fields(line);
            fields >> range;
            std::string skip;
            for (int i = 0; i < 4; ++i) fields >> skip;
            // An anonymous mapping has no sixth field, so the name must be cleared or it would
            // keep the previous mapping's.
            name.clear();
            fields >> name;
            continue;
        }
        if (line.compare(0, 4, "Rss:") != 0) continue;
        const long kb = std::atol(line.c_str() + 4);
        if (kb == 0) continue;
        if (name.empty() || name[0] == '[') {
            m.dataKb += kb;
            anonymous.push_back({kb, name == "[heap]" ? "the main heap" : "an anonymous mapping"});
            continue;
        }
        if (name.find("libLLVM") != std::string::npos || name.find("/dri/") != std::string::npos)
            m.rendererCodeKb += kb;
        else
            m.otherCodeKb += kb;
        // A library is mapped in several pieces, which are summed here under its file name.
        // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
        files[name.substr(name.rfind('/') + 1)] += kb;
    }
    // Anonymous mappings are listed one by one, so the same label can appear more than once among
    // the eight largest.
    m.largest = anonymous;
    for (const auto& [file, kb] : files) m.largest.push_back({kb, file});
    std::sort(m.largest.begin(), m.largest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (m.largest.size() > 8) m.largest.resize(8);
    const struct mallinfo2 mi = mallinfo2();
    m.heapUsedKb = static_cast<long>(mi.uordblks / 1024);
    m.heapFreeKb = static_cast<long>(mi.fordblks / 1024);
    m.heapMappedKb = static_cast<long>(mi.hblkhd / 1024);
    return m;
}

// The goal is only printed, never compared. The C library's heap figures are a closer look at the
// anonymous memory above them and must not be added to it.
void PrintMemoryReport(const char* where, const MemoryReport& m, const char* goal) {
    std::printf("memory %s: peak (VmHWM) %.1f MB, present (VmRSS) %.1f MB (goal: %s)\n", where, Mb(m.hwmKb),
                Mb(m.rssKb), goal);
    std::printf("  held by: the renderer's compiler and driver code %.1f MB, other libraries, the program and the font "
                "%.1f MB, heaps and anonymous memory (game data, textures, the renderer's targets) %.1f MB\n",
                Mb(m.rendererCodeKb), Mb(m.otherCodeKb), Mb(m.dataKb));
    std::printf("  of which the C library's heaps: in use %.1f MB, free but kept %.1f MB (not all of it resident),"
                " blocks mapped on their own %.1f MB\n",
                Mb(m.heapUsedKb), Mb(m.heapFreeKb), Mb(m.heapMappedKb));
    std::printf("  the largest holders:");
    for (size_t i = 0; i < m.largest.size(); ++i)
        std::printf("%s %s %.1f MB", i ? "," : "", m.largest[i].second.c_str(), Mb(m.largest[i].first));
    std::printf("\n");
}

}  // namespace benchsupport
