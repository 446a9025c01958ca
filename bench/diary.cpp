// The diary's costs on the main thread, without a device:
// - reading the seven diary tables of 1,000 rows each, against opening the
//   same seven files without building their records (goal under 20 ms);
// - one frame of a diary list of 1,000 rows and 32 pinned headings while it
//   scrolls, against a plain window with as many children (goal under 0.2 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/pools.h"
#include "bench_support.h"
#include "core/filesystem.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/sample_diary.h"
#include "libmisc/libcpu.h"
#include "menu/diarylist.h"
#include "menu/diarytables.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

namespace fs = std::filesystem;

namespace {

// Order matters: WriteTables' grids and BM_OpenDiaryFiles' buffers are indexed by the same i, so a
// new or moved table has to change in all three lists.
constexpr const char* kTables[7] = {"text/diary.csv",  "text/quest.csv",  "text/monslib.csv", "text/matlib.csv",
                                    "text/manual.csv", "text/record.csv", "text/memory.csv"};

// The scene shared by the diary benchmarks. rows holds C string pointers into labels, so labels
// must not change once rows is filled. field and tables are kept beside the game they work with.
struct DiaryWorld {
    CGame game;
    std::unique_ptr<GameMain> field;
    GameTables tables;
    fs::path root;
    std::vector<DiaryListRow> rows;
    std::vector<std::string> labels;
    // Stays false if core setup fails and the constructor returns early, or if the layout has no
    // DIARYLIST record.
    bool ok = false;
    DiaryWorld() {
        if (!CoreIsSetUp() && CoreSystemInit() != 1) return;
        FileSystemInit();
        FileSysBuffersInit();
        ScrText().InitNormalPunct();
        plat::SetAlertHandler([](const std::string&) { return true; });
        if (!g_menuWindows.items) g_menuWindows.Init(4096, "ZuCW", 1);
        SetCurrentGame(&game);
        SetMenuGame(&game);
        field = std::make_unique<GameMain>();
        SetCurrentGameMain(field.get());
        // The process id keeps two runs at the same time from writing into, or removing, each
        // other's tables.
        root = fs::temp_directory_path() / ("bench_diary_" + std::to_string(::getpid()));
        fs::create_directories(root);
        WriteTables();
        Game().SetDataRoot(root.string().c_str());
        // The layout of the diary's windows.
        fixtures::MenuDef d;
        d.textures = {{"menucom", "system/menucom.itp"}};
        fixtures::AddSampleDiaryBlocks(d, 0xC0284878u);
        const std::vector<uint8_t> bytes = d.Bytes();
        // A stub that answers 1 for every texture name, so loading the layout needs no image file
        // on disk.
        game.menuLayout.loadTexture = [](const char*) { return 1; };
        LoadMenuLayoutFromMemory(game.menuLayout, bytes.data(), bytes.size());
        // All labels are made before the first row takes a pointer. Filling both in one loop would
        // let the vector grow and move its strings, leaving earlier rows with dangling pointers.
        for (int i = 0; i < CZumoDiaryListMenu::kMaxRows; ++i) labels.push_back("row " + std::to_string(i));
        for (int i = 0; i < CZumoDiaryListMenu::kMaxRows; ++i)
            rows.push_back({i, labels[size_t(i)].c_str(), i % 31 == 0 ? 1 : 0, 0, 0});
        ok = FindMenuWindowRecord(game.menuLayout, "DIARYLIST") != nullptr;
    }
    // Removal takes an error_code, so a failed cleanup does not throw out of a destructor at
    // program exit.
    ~DiaryWorld() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void WriteTables() {
        using Grid = std::vector<std::vector<std::string>>;
        const std::string r = root.string();
        Grid story, quest, monsters, materials, manual, record, memory;
        // One pass fills all seven grids. A story spans ten values of i: 0 adds the opening row
        // before its line, 9 adds the closing row after it, so ten lines make twelve rows. A quest
        // spans five: 0 opens it, 1 to 3 are brief lines, 4 closes it, which gives 200 quests.
        for (int i = 0; i < 1000; ++i) {
            const std::string n = std::to_string(i);
            if (i % 10 == 0) story.push_back({"[STORY]", n, "Story " + n, "Title " + n});
            story.push_back({std::to_string(600 + i % 50), "A line of story " + n});
            if (i % 10 == 9) story.push_back({"[STORYEND]"});
            if (i % 5 == 0) {
                std::vector<std::string> q = {"[QUEST]", std::to_string(700 + i), std::to_string(1 + i % 7), "Client",
                                              "Reward", "Quest " + n, "Quest " + n};
                // The seven cells given above are padded with thirteen "0" cells to a row of 20.
                q.resize(20, "0");
                quest.push_back(q);
            } else if (i % 5 == 4) {
                quest.push_back({"[QUESTEND]"});
            } else {
                quest.push_back({"Brief line " + n});
            }
            // Every twentieth row is a heading, here and in the materials: 50 headings and 950
            // entries in each table.
            monsters.push_back(i % 20 == 0 ? std::vector<std::string>{"AREA", "Area " + n}
                                           : std::vector<std::string>{"CHR_M" + n, "Monster " + n, "1", "Text"});
            // The ids wrap at 700, so the table holds duplicates: row 701 has id 1 again, like row
            // 1.
            materials.push_back(i % 20 == 0 ? std::vector<std::string>{"GROUP", "Group " + n}
                                            : std::vector<std::string>{std::to_string(i % 700), "Text"});
            manual.push_back({"man" + n, std::to_string(i), "Topic " + n});
            record.push_back({"0", std::to_string(i % 48), "40", "Record " + n, "300", "%d"});
            memory.push_back({"Memory " + n, std::to_string(i), "ev", "Text", "1", "0", "0"});
        }
        const Grid* grids[7] = {&story, &quest, &monsters, &materials, &manual, &record, &memory};
        for (int i = 0; i < 7; ++i) fixtures::WriteTableGrid(r, kTables[i], *grids[i]);
    }
};

// Built on the first call and kept until exit. The benchmarks call it before their timed loop, so
// writing the tables and loading the layout is not measured.
DiaryWorld& World() {
    static DiaryWorld w;
    return w;
}

// The baseline for BM_LoadDiaryTables. Setting up and releasing the tables is inside the loop in
// both, so the ratio of the two shows the cost of building the records.
void BM_OpenDiaryFiles(benchmark::State& state) {
    // Called for its side effect: the data root must be set and the files written before
    // MakeRootPath can lead to them.
    DiaryWorld& w = World();
    for (auto _ : state) {
        DiaryTables d;
        InitDiaryTables(d);
        CSVBuffer* buffers[7] = {&d.story, &d.quest, &d.monsters, &d.materials, &d.manual, &d.record, &d.memory};
        for (int i = 0; i < 7; ++i) {
            char path[600];
            if (const char* p = Game().MakeRootPath(kTables[i], path, sizeof path)) OpenDiaryTable(*buffers[i], p);
        }
        benchmark::DoNotOptimize(d.story.rows);
        ReleaseDiaryTables(d);
    }
    (void)w;
}

void BM_LoadDiaryTables(benchmark::State& state) {
    DiaryWorld& w = World();
    size_t records = 0;
    for (auto _ : state) {
        DiaryTables d;
        InitDiaryTables(d);
        LoadDiaryTables(d, w.tables);
        // Each iteration reads the same files, so the count of the last one stands for all of
        // them.
        records = d.stories.size() + d.quests.size() + d.monsterLib.size() + d.materialLib.size() + d.manuals.size() +
                  d.records.size() + d.memories.size();
        benchmark::DoNotOptimize(records);
        ReleaseDiaryTables(d);
    }
    state.counters["records"] = static_cast<double>(records);
}

// A frame of the list while it glides: the speed is kicked every frame.
void BM_DiaryListFrame(benchmark::State& state) {
    DiaryWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("no DIARYLIST in the layout");
        return;
    }
    auto* list =
        dynamic_cast<CZumoDiaryListMenu*>(CreateMenuWindow(w.game.menuLayout, "DIARYLIST", 0, 0, nullptr, nullptr));
    // The rows and their labels belong to the static World, so they outlive the window made here.
    list->SetRows(w.rows.data(), static_cast<int>(w.rows.size()));
    OpenMenuTree(list);
    float direction = -40.0f;
    for (auto _ : state) {
        ClearMenuUpdatedFlags();
        // Turns the list round near both ends: below -47,520 (48 x 990) it goes back at +40, above
        // -48 it goes on at -40, and in between it keeps its direction. From a scroll of 0 the
        // first frame therefore moves with -40.
        if (list->scroll < -48.0f * 990) direction = 40.0f;
        if (list->scroll > -48.0f) direction = -40.0f;
        list->speed = direction;
        list->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
    }
    // Read before the windows are destroyed, as list is not valid after that.
    state.counters["children"] = list->GetChildCount();
    DestroyAllMenuWindows();
}

void BM_PlainWindowFrame(benchmark::State& state) {
    CZumoWindowBase* w = NewMenuWindow<CZumoWindowBase>();
    MenuCreateInfo in;
    ResetCreateInfo(&in);
    w->Create(in);
    // The number of slots is set first, since SetChild below puts each child in by index.
    w->SetChildCount(42);
    for (int i = 0; i < 42; ++i) {
        CZumoWindowBase* c = NewMenuWindow<CZumoWindowBase>();
        c->Create(in);
        w->SetChild(i, c);
    }
    OpenMenuTree(w);
    for (auto _ : state) {
        ClearMenuUpdatedFlags();
        w->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
    }
    DestroyAllMenuWindows();
}

BENCHMARK(BM_OpenDiaryFiles)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_LoadDiaryTables)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PlainWindowFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_DiaryListFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::SetHeadlessDefaults();
    return benchsupport::RunBenchmarks(&argc, argv, [](const benchsupport::Runs& runs) {
        // The names must match the benchmark functions exactly, as the results are looked up by
        // these strings.
        const double open = runs.Seconds("BM_OpenDiaryFiles"), load = runs.Seconds("BM_LoadDiaryTables");
        const double plain = runs.Seconds("BM_PlainWindowFrame"), list = runs.Seconds("BM_DiaryListFrame");
        // Both times are needed: open is the divisor. Seconds become milliseconds by 1e3, so 0.005
        // s prints as 5.00 ms.
        if (open > 0 && load > 0)
            std::printf("seven diary tables of 1,000 rows: %.2f ms (goal under 20), %.2f x opening the files\n",
                        load * 1e3, load / open);
        if (plain > 0 && list > 0)
            std::printf("a diary list frame, 1,000 rows and 32 headings scrolling: %.1f us (goal under 200), "
                        "%.2f x a plain window of as many children\n",
                        list * 1e6, list / plain);
    }) ? 0 : 1;
}
