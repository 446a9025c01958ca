// The motion-order runner on raw order streams, as compiled scripts carry
// them: the stream becomes an animation of a small set and a character runs
// it (decoder, control flow, waits, switches, change triggers) for a few
// steps. The first byte chooses the set-up: bit 0 an upper layer, bit 1 the
// character is in the air, bits 2-3 a work value the conditions read.
#include <cstdint>
#include <string>
#include <vector>

#include "actor/charmgr.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "app/pools.h"
#include "fixtures/mtd_writer.h"
#include "fixtures/scp_writer.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CGame* game = nullptr;
    static int set = -1;
    static const std::vector<uint8_t> other = [] {
        fixtures::OrderBytes b;
        b.Op(0xC001).Int(2).Op(0xC00B).Str("A").End();
        return b.bytes;
    }();
    if (!game) {
        plat::SetAlertHandler([](const std::string&) { return true; });
        CoreSystemInit();
        InitGamePools();
        fixtures::SetUpScriptEngine();
        game = new CGame;
        SetCurrentGame(game);
        game->objSets.Init(game, &ScrText());
        set = game->objSets.CreateObjectSet("fuzz", "orders");
        game->objSets.CreateMotionSet(set, 2);
        game->objSets.AddMotion(set, "a", 0, 12);
        game->objSets.AddMotion(set, "b", 5, 5);
    }
    if (size < 1 || size > 4096) return 0;
    const uint8_t setup = data[0];
    ObjSetLibrary& lib = game->objSets;
    lib.CreateAnimationSet(set, 2);
    lib.SetAnimeCompiled(set, 0, "A", MotionNameSum("A"), 0, data + 1, static_cast<int>(size - 1));
    lib.SetAnimeCompiled(set, 1, "B", MotionNameSum("B"), 1, other.data(), static_cast<int>(other.size()));
    lib.PackAnimeOrders(set);
    {
        CCharMgr c;
        c.kind = 4;
        c.objSetId = set;
        c.modelRoot = NewObj("root");
        c.layerNode[0] = c.modelRoot;
        if (setup & 1) c.layerNode[1] = c.modelRoot->AddChild("upper", -1);
        c.onGround = (setup & 2) ? 0 : 1;
        c.lockTarget = &c;
        c.SetChrVar(ScrValue::Int((setup >> 2) & 3), 25);
        c.SetAnime(0, -1, 1);
        for (uint32_t step = 0; step < 12; ++step) {
            game->stepCounter = step;
            c.hitReceived = step == 5;
            c.RunOrders(1.0f, 1.0f, -1);
            c.RunChangedOrders();
        }
        c.lockTarget = nullptr;
    }
    return 0;
}
