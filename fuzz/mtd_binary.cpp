// The compiled motion-script loader on arbitrary bytes: every set of an
// image it accepts is built (models, motions and pictures recorded, not
// read), and every order stream the build keeps must end with its end tag.
#include <cstdint>
#include <string>

#include "actor/motion/motionorder.h"
#include "actor/motion/motionscr.h"
#include "actor/motion/objset.h"
#include "core/bytes.h"
#include "fixtures/mtd_writer.h"
#include "fixtures/scp_writer.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

namespace {

// The script loader parses an image, CreateSets builds its sets in the shared library, and the
// finished order streams are checked there. The library and this recorder, whose callbacks do
// nothing, live across inputs, so each run ends by releasing the script source and all sets.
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
        fixtures::SetUpScriptEngine();
        fixtures::LoadMtdPunct();
        library.Init(nullptr, &ScrText());
        library.SetRecorder(&recorder);
        return true;
    }();
    (void)ready;
    // Inputs above 64 KB are skipped.
    if (size > (1u << 16)) return 0;
    CMotionScr script{};
    script.Init(nullptr, &ScrText(), &library);
    if (script.ReadScriptImage("fuzz", data, size) == kMotionScrBinary) {
        int built = 0;
        for (const std::string& name : script.ListSets()) {
            // At most eight sets are tried per input, and names that fail to build count too.
            if (++built > 8) break;
            const int id = script.CreateSets(name.c_str());
            if (id < 0) continue;
            for (const SAnimeSet& a : library.GetSet(id)->animes) {
                if (!a.orders) continue;
                // The size test comes first because the tag is read from the last two bytes: a
                // 6-byte stream is read at offset 4, while a 1-byte one would be read before its
                // start.
                if (a.ordersSize < 2 || ReadU16LE(a.orders + a.ordersSize - 2) != motionorder::kTagEnd)
                    __builtin_trap();
            }
            // The set's animes are not used past this point, and it is released before the next
            // one is built.
            library.ReleaseSet(id);
        }
    }
    script.ReleaseSource();
    library.ReleaseAll();
    return 0;
}
