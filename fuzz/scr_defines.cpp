// Definition files read through their includes, from files on disk: the
// input, split at NUL bytes, is up to four files "script/d0.scp" ..
// "script/d3.scp" below a data root of this process. They may include each
// other and themselves. A text that includes the first two is loaded, its
// names are looked up, and it is released: every table goes with it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "field/gameservices.h"
#include "fixtures/scp_writer.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

namespace {

constexpr int kFiles = 4;
constexpr size_t kMaxInput = 16384;

// Kept to the end of the process, when it is removed.
const std::filesystem::path& Root() {
    static const std::filesystem::path* root = [] {
        auto* dir = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                              ("fuzz_defines_" + std::to_string(::getpid())));
        std::filesystem::create_directories(*dir / "script");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*root, ec);
        });
        return dir;
    }();
    return *root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int baseSlots = [] {
        plat::SetAlertHandler([](const std::string&) { return true; });
        fixtures::SetUpScriptEngine();
        Game().SetDataRoot(Root().c_str());
        return ScrText().LiveSlotCount();
    }();
    if (size > kMaxInput) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    size_t from = 0;
    for (int i = 0; i < kFiles; ++i) {
        const auto path = Root() / "script" / ("d" + std::to_string(i) + ".scp");
        if (from > size) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            continue;
        }
        size_t to = from;
        while (to < size && text[to] != '\0') ++to;
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(text + from, std::streamsize(to - from));
        from = to + 1;
    }
    ScrOperatorBase& ops = ScrText();
    const std::string top = "#include \"script/d0.scp\"\r\n#include \"script/d1.scp\"\r\nA, B\r\n";
    const int32_t id = ops.LoadSourceFromMemory("fztop.txt", top.data(), top.size(), ops.NormalSet());
    if (id > 0) {
        ops.DefinedSymbolCount(id);
        ops.CutDefinition(id);
        for (const char* name : {"A", "B", "C", "D", "E0", "E1", "X"}) {
            ops.GetInt(id, name, nullptr);
            ops.GetFloat(id, name, nullptr);
        }
        ops.Release(id, 0);
    }
    // The last holder gone, no table or source of the files may be left.
    if (ops.SymbolTableCount() != 0 || ops.LiveSlotCount() != baseSlots) __builtin_trap();
    return 0;
}
