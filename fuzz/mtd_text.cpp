// The text motion-script loader and the order compiler on arbitrary text:
// every set found is built (models, motions and pictures recorded, not
// read), and every compiled order stream must read back whole.
#include <cstdint>
#include <string>

#include "actor/motion/motionorder.h"
#include "actor/motion/motionscr.h"
#include "actor/motion/objset.h"
#include "core/filesystem.h"
#include "field/gameservices.h"
#include "fixtures/mtd_writer.h"
#include "fixtures/scp_writer.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

namespace {

class Recorder : public ObjSetResourceRecorder {
public:
    void Object(int, const char*) override {}
    void AddObject(int, const char*, const char*) override {}
    void LayerMotion(int, int, const char*, const char*) override {}
    void Face(int, int, const char*) override {}
    void GlobalTimer(int, const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ObjSetLibrary library;
    static Recorder recorder;
    static const bool ready = [] {
        plat::SetAlertHandler([](const std::string&) { return true; });
        // Include files are looked for (and not found) through the file layer.
        CoreSystemInit();
        FileSystemInit();
        Game().SetDataRoot("/nonexistent-motion-fuzz");
        fixtures::SetUpScriptEngine();
        fixtures::LoadMtdPunct();
        library.Init(nullptr, &ScrText());
        library.SetRecorder(&recorder);
        return true;
    }();
    (void)ready;
    if (size > 4096) return 0;
    CMotionScr script{};
    script.Init(nullptr, &ScrText(), &library);
    if (script.ReadScriptText("fuzz.mtd", reinterpret_cast<const char*>(data), size) > 0) {
        int built = 0;
        for (const std::string& name : script.ListSets()) {
            if (++built > 4) break;
            const int id = script.CreateSets(name.c_str());
            if (id < 0) continue;
            std::string listing;
            for (const SAnimeSet& a : library.GetSet(id)->animes)
                if (a.orders && !DisassembleOrders(a.orders, static_cast<size_t>(a.ordersSize), listing))
                    __builtin_trap();
            library.ReleaseSet(id);
        }
    }
    script.ReleaseSource();
    library.ReleaseAll();
    return 0;
}
