// The effect list on arbitrary text: every line either loads a container or
// is skipped, the roots always come back to the data root, and the source
// is always given back.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/game.h"
#include "fixtures/scp_writer.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

namespace {

class CountingEfx : public CEfxMgr {
public:
    int LoadEfxFile(const char* path) override {
        if (!path) __builtin_trap();
        ++loads;
        return 1;
    }
    int loads = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CGame* game = [] {
        plat::SetAlertHandler([](const std::string&) { return true; });
        fixtures::SetUpScriptEngine();
        auto* g = new CGame;
        g->Init(nullptr);
        g->Roots().SetRoot4("/data");
        return g;
    }();
    static CountingEfx efx;
    game->efx = &efx;
    if (size > (1u << 16)) return 0;
    ScrOperatorBase& ops = ScrText();
    const int32_t source =
        ops.LoadSourceFromMemory("efx/efxlist.txt", reinterpret_cast<const char*>(data), size, ops.NormalSet());
    if (source < 0) return 0;
    game->ReadEfxList(source);
    if (std::strcmp(game->Roots().Root(1), "/data") != 0 || std::strcmp(game->Roots().Root(2), "/data") != 0)
        __builtin_trap();
    if (ops.SlotText(source)) __builtin_trap();
    return 0;
}
