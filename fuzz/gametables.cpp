// The game table readers on arbitrary bytes: the first byte picks the reader
// (equipment, skills, party, shops, the item table, the status table, the
// text shop table), the rest is the file. Whatever a reader accepts must answer its look-ups.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/csvbuffer.h"
#include "core/filesystem.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The symbol sources the readers ask for are looked up (and not found)
    // through a started file layer.
    static const int ready = [] {
        // Done once per process and in this order, with the file layer up before the data root is
        // set and the text operator used.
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
    // Remainders 0 to 4 and 6 have their own case; 5 falls to the default, the status table.
    const uint8_t kind = data[0] % 7;
    ++data;
    --size;
    GameTables t;
    switch (kind) {
    case 0:
        // A refused table isn't checked. An accepted one must have a count from 0 to
        // kEquipRecordMax.
        if (t.ReadEquipTable(data, size) && (t.equipCount < 0 || t.equipCount > kEquipRecordMax)) __builtin_trap();
        break;
    case 1:
        // Acceptance means a full table: exactly kSkillCount entries, not merely at most that
        // many.
        if (t.ReadSkills(data, size) && t.skills.size() != size_t(kSkillCount)) __builtin_trap();
        break;
    case 2:
        if (t.ReadPartyTable(data, size)) {
            for (const PartyEntry& e : t.party) {
                // The strlen calls walk each text to its terminator, and volatile keeps them from
                // being optimised away.
                volatile size_t n = std::strlen(e.name) + std::strlen(e.motionSet);
                (void)n;
            }
        }
        break;
    case 3:
        if (t.ReadShopBinary(data, size)) {
            for (const ShopRecord& s : t.shops) {
                volatile size_t n = std::strlen(s.name) + s.items.size() + s.recipes.size();
                (void)n;
            }
        }
        break;
    case 4:
        if (t.itemTable.LoadBinaryFromMemory(data, size) == 1) {
            t.BuildItems();
            for (const ItemData& r : t.items) {
                for (const char* text : {r.name, r.comment, r.effectComment, r.script}) {
                    // Item texts may be null, so only those present are read; the party, shop and
                    // status names are read without such a test.
                    if (text) {
                        volatile size_t n = std::strlen(text);
                        (void)n;
                    }
                }
            }
            // Runs after BuildItems because it works on the rows built there, and so also meets
            // rows made from damaged input.
            t.RelinkGeneratedItems();
        }
        break;
    case 6: {
        ScrOperatorBase& ops = ScrText();
        // Stays -1 if the set isn't found, and then the release at the end of this case is
        // skipped.
        int set = -1;
        ops.FindPunctSet("NORMAL", &set);
        const int32_t id =
            ops.LoadSourceFromMemory("text/shop.tbl", reinterpret_cast<const char*>(data), size, set);
        if (id > 0) {
            if (t.ReadShopText(id)) {
                // An accepted text may give a shop at most kShopWorkEntries items and as many
                // recipes; exactly that many still passes.
                for (const ShopRecord& s : t.shops)
                    if (s.items.size() > size_t(kShopWorkEntries) || s.recipes.size() > size_t(kShopWorkEntries))
                        __builtin_trap();
            }
            // The source is given back whether or not its text was accepted, and before the
            // punctuation set it was loaded with.
            ops.Release(id, 0);
        }
        if (set >= 0) ops.ReleasePunctSet(set);
        break;
    }
    default: {
        CSVBuffer b;
        if (b.LoadBinaryFromMemory(data, size) == 1) {
            t.BuildStatus(b);
            for (const StatusRow& s : t.status) {
                volatile size_t n = std::strlen(s.name) + std::strlen(s.sai) + std::strlen(s.chrIdText);
                (void)n;
            }
            // Released only after the status rows have been read, so texts that point into the
            // buffer would still be valid in the loop.
            b.Release();
        }
        break;
    }
    }
    t.Release();
    return 0;
}
