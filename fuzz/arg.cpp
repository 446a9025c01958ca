// The arrangement loader on arbitrary text: every section and line kind is
// read, objects are placed into the arrange pool and released again.
#include <cstdint>

#include "actor/arrangebase.h"
#include "app/game.h"
#include "app/pools.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/map/argloader.h"
#include "fixtures/arg_writer.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "sound/envse.h"

namespace {
constexpr size_t kMaxText = 8192;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int ready = CoreSystemInit();
    static CGame* game = nullptr;
    static GameMain* gm = nullptr;
    static EnvSEManager* emitters = nullptr;
    static plat::AlertSink* alerts = nullptr;
    (void)ready;
    if (!game) {
        InitGamePools();
        game = new CGame();
        gm = new GameMain();
        emitters = new EnvSEManager();
        alerts = new plat::AlertSink();
        SetCurrentGame(game);
        SetCurrentGameMain(gm);
        game->argPunct = fixtures::LoadArgPunct();
        gm->argLoader.envSe = emitters;
    }
    // Longer texts only place more of the same objects (the seeds hold a
    // few kilobytes).
    if (size > kMaxText) return 0;
    alerts->Clear();
    gm->argLoader.ParseArgMemory("fz.arg", reinterpret_cast<const char*>(data), size, game);
    gm->argLoader.UnloadArg();
    DeleteAllArranges();
    emitters->ResetEnvSE();
    gm->timeLights.Clear();
    GameFlagsClear();
    return 0;
}
