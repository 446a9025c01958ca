// The seven diary table readers on arbitrary bytes: the first byte picks the
// reader (story, quest, monster and material libraries, manual, record,
// memory), the rest is the compiled table. Whatever a reader keeps must be
// readable text.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/filesystem.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "libmisc/libcpu.h"
#include "menu/diarytables.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

namespace {

// Traps on null, then reads up to the terminator, so text that runs past its buffer shows up as an
// overread under a sanitizer. The volatile result keeps the compiler from dropping the strlen.
void Touch(const char* text) {
    if (!text) __builtin_trap();
    volatile size_t n = std::strlen(text);
    (void)n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs once per process, so later inputs reuse the started systems. The
    // data root names a missing directory to keep real game files out of the run.
    static const int ready = [] {
        CoreSystemInit();
        FileSystemInit();
        FileSysBuffersInit();
        Game().SetDataRoot("/nonexistent-fuzz-root");
        ScrText().InitNormalPunct();
        plat::SetAlertHandler([](const std::string&) { return true; });
        return 1;
    }();
    (void)ready;
    if (size < 1) return 0;
    // Seven readers share the byte by remainder, so 7 picks the story table again and 13 the
    // memory table.
    const uint8_t kind = data[0] % 7;
    DiaryTables d;
    InitDiaryTables(d);
    GameTables tables;
    CSVBuffer* buffers[7] = {&d.story, &d.quest, &d.monsters, &d.materials, &d.manual, &d.record, &d.memory};
    // A one-byte input hands the loader an empty table. A build runs only after the load has
    // returned 1.
    if (buffers[kind]->LoadBinaryFromMemory(data + 1, size - 1) == 1) {
        switch (kind) {
        case 0: BuildStoryTable(d); break;
        case 1: BuildQuestTable(d); break;
        case 2: BuildMonsterLibTable(d, tables); break;
        case 3: BuildMaterialLibTable(d, tables); break;
        case 4: BuildManualTable(d); break;
        case 5: BuildRecordTable(d); break;
        default: BuildMemoryTable(d); break;
        }
    }
    // Every list is walked whichever reader ran, and after a refused load too, so whatever
    // InitDiaryTables leaves in them must also pass Touch.
    for (const StoryEntry& s : d.stories) {
        Touch(s.name);
        Touch(s.title);
        for (const StoryMessage& m : s.messages) Touch(m.text);
    }
    for (const QuestEntry& q : d.quests) {
        for (const char* t : {q.client, q.reward, q.name, q.title}) Touch(t);
        for (const char* b : q.brief) Touch(b);
        for (const QuestMessage& m : q.messages) Touch(m.text);
    }
    for (const MonsterLibEntry& m : d.monsterLib)
        for (const char* t : {m.name, m.title, m.description}) Touch(t);
    for (const MaterialLibEntry& m : d.materialLib)
        for (const char* t : {m.name, m.name2, m.description}) Touch(t);
    for (const ManualEntry& m : d.manuals) Touch(m.title), Touch(m.picture);
    for (const RecordEntry& r : d.records) Touch(r.label), Touch(r.format);
    for (const MemoryEntry& m : d.memories)
        for (const char* t : {m.name, m.text2, m.text3}) Touch(t);
    // Comes after the walks, because the texts must still be readable while Touch goes through
    // them.
    ReleaseDiaryTables(d);
    tables.Release();
    return 0;
}
