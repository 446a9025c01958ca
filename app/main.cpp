// Process entry: the engine core and the file layer, the global object from
// the core heap, its start-up, frame loop and shutdown.
//   game [--data DIR] [--frames N] [--screenshot FILE.png] [--field-return N]
//        [--press FRAME:BUTTON,...] [--no-sound] [--save-icon FILE.png]
//        [--no-pace] [--frame-times FILE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/global.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "field/fieldmode.h"
#include "libmisc/libcpu.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: game [--data DIR] [--frames N] [--screenshot FILE.png] [--field-return N]\n"
                 "            [--press FRAME:BUTTON,...] [--no-sound] [--save-icon FILE.png]\n"
                 "            [--no-pace] [--frame-times FILE]\n"
                 "  --data DIR          data root (default: the folder of the program)\n"
                 "  --frames N          stop after N frames (unattended runs)\n"
                 "  --screenshot FILE   write the last frame as a PNG\n"
                 "  --field-return N    the field placeholder returns to the title after N steps\n"
                 "  --press F:B,...     press logical button B on frame F (12 confirm, 13 cancel,\n"
                 "                      10 up, 11 down)\n"
                 "  --no-sound          do not start the sound server\n"
                 "  --save-icon FILE    after the last frame, write the save thumbnail of the\n"
                 "                      screen (160 x 90 PNG with the logo) and print the description\n"
                 "  --no-pace           draw each frame as soon as the last one is done\n"
                 "  --frame-times FILE  write the work time of each frame (ms), one line each\n");
}

bool ParseInt(const char* text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 0 || v > 100000000) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        int value = 0;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--data" && hasValue) {
            options.dataRoot = argv[++i];
        } else if (a == "--frames" && hasValue && ParseInt(argv[i + 1], &value) && value > 0) {
            options.frames = value;
            ++i;
        } else if (a == "--screenshot" && hasValue) {
            options.screenshot = argv[++i];
        } else if (a == "--field-return" && hasValue && ParseInt(argv[i + 1], &value)) {
            options.fieldAutoReturn = static_cast<uint32_t>(value);
            ++i;
        } else if (a == "--press" && hasValue) {
            options.script = argv[++i];
        } else if (a == "--save-icon" && hasValue) {
            options.saveIcon = argv[++i];
        } else if (a == "--no-sound") {
            options.noSound = true;
        } else if (a == "--no-pace") {
            options.noPace = true;
        } else if (a == "--frame-times" && hasValue) {
            options.frameTimes = argv[++i];
        } else {
            Usage(stderr);
            return 2;
        }
    }
    CoreSystemInit();
    FileSystemInit();
    // The settings of the chosen data folder replace those beside the program.
    if (!options.dataRoot.empty()) ReadConfig((options.dataRoot + "/config.ini").c_str());
    SetFieldAutoReturn(options.fieldAutoReturn);

    int rc = 1;
    void* block = CoreMalloc(sizeof(CGlobal), "CGLOBAL");
    if (block) {
        g_global = new (block) CGlobal;
        if (g_global->Init(options)) {
            rc = g_global->Run();
        } else {
            std::fprintf(stderr, "game: no graphics device\n");
            g_global->ReleaseGame();
        }
        g_global->~CGlobal();
        CoreFree(block);
        g_global = nullptr;
    }
    FileSystemEnd();
    CoreSystemEnd();
    return rc;
}
