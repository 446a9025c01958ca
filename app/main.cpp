// Process entry: the engine core and the file layer, the global object from
// the core heap, its start-up, frame loop and shutdown.
//   game [--data DIR] [--frames N] [--screenshot FILE.png] [--png-at FRAME:FILE.png,...]
//        [--field-return N] [--press FRAME[-LAST]:BUTTON,...] [--close FRAME] [--no-sound] [--weather KIND]
//        [--save-icon FILE.png] [--no-pace] [--one-step] [--serial] [--frame-times FILE] [--trace] [--flag N=V]
//        [--version]
// Exit status 0; 1 when the game could not start, a file it was asked to
// write could not be written, or the close could not write its files; 2 for
// bad arguments.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/global.h"
#include "app/scriptedkeys.h"
#include "app/startcheck.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "field/actorpasses.h"
#include "field/fieldframe.h"
#include "field/fieldmode.h"
#include "field/weather.h"
#include "libmisc/libcpu.h"
#include "menu/saveutil.h"
#include "platform/random.h"

#ifndef ENGINE_VERSION
// Used when the build defines no version of its own; --version prints it.
#define ENGINE_VERSION "0"
#endif

namespace {

// The caller picks the stream: stdout when help was asked for, stderr after a bad command line, so
// the text does not mix with a run's normal output.
void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: game [--data DIR] [--frames N] [--screenshot FILE.png] [--png-at FRAME:FILE.png,...]\n"
                 "            [--field-return N] [--press FRAME[-LAST]:BUTTON,...] [--close FRAME] [--no-sound]\n"
                 "            [--save-icon FILE.png] [--no-pace] [--one-step] [--serial] [--frame-times FILE]\n"
                 "            [--frame-steps N[,N...]] [--trace] [--weather KIND] [--flag N=V] [--keys FRAME[-LAST]:KEY,...]\n"
                 "            [--skip-unwritten] [--draw-at FRAME,...] [--version]\n"
                 "  --data DIR          data root (default: the folder of the program)\n"
                 "  --frames N          stop after N frames (unattended runs)\n"
                 "  --screenshot FILE   write the last frame as a PNG\n"
                 "  --png-at F:FILE,... write the picture of frame F as a PNG, for each pair\n"
                 "  --field-return N    the field returns to the title after N frames\n"
                 "  --press F:B,...     press logical button B on frame F (12 confirm, 13 cancel,\n"
                 "                      8 left, 9 right, 10 up, 11 down; 19 to 22 push the right stick\n"
                 "                      left, right, up, down); F-L:B holds it from F to L\n"
                 "  --keys F:K,...      tap key K (A..Z, 0..9, Left, Return, Num2, 0xNN, ...) during frame F\n"
                 "                      as the keyboard does, down and up within the frame; F-L:K holds it\n"
                 "  --close FRAME       on that frame, ask to close the window as its close button does\n"
                 "  --no-sound          do not start the sound server\n"
                 "  --save-icon FILE    after the last frame, write the save thumbnail of the\n"
                 "                      screen (160 x 90 PNG with the logo) and print the description\n"
                 "  --no-pace           draw each frame as soon as the last one is done\n"
                 "  --one-step          one logic step each frame, however long it took, and the\n"
                 "                      game's clock moves by one frame's time (33 ms) a frame (runs\n"
                 "                      that must play the same way every time)\n"
                 "  --frame-steps N     as --one-step, with N (1 or 2) logic steps each frame, as on a\n"
                 "                      machine whose every frame takes N frames' time; N,N,... (1s\n"
                 "                      and 2s) takes each frame's steps from the list in turn, over\n"
                 "                      and over, as a loaded machine's frames vary\n"
                 "  --serial            the same arguments play the same run and pictures: the field's\n"
                 "                      objects are stepped on the main thread in a fixed order, every\n"
                 "                      random draw starts from seed 1, saves are dated 2000-01-01 00:00;\n"
                 "                      implies --one-step and --no-sound (add --no-pace for speed)\n"
                 "  --frame-times FILE  write the work time of each frame (ms), one line each\n"
                 "  --trace             print what the field does (map changes, events) as it happens\n"
                 "  --weather KIND      the field shows the weather overlay on every map (0 blizzard,\n"
                 "                      1 snow light, 2 cloud)\n"
                 "  --flag N=V          a new game starts with game flag N (0..4999) set to V; may be\n"
                 "                      repeated (the sample's green takes a party that stands still at\n"
                 "                      the start on to the clearing with --flag 1222=1)\n"
                 "  --skip-unwritten    draw only the frames a picture is written of (--png-at, the\n"
                 "                      last one for --screenshot and --save-icon) and those of --draw-at:\n"
                 "                      unattended runs go faster; a picture or a read-back of the\n"
                 "                      screen that needs an undrawn frame ends the run with status 3\n"
                 "                      and names the frame\n"
                 "  --draw-at F,...     with --skip-unwritten, draw these frames too\n"
                 "  --version           print the program and its version\n"
                 "exit status: 0; 1 when the game cannot start, an output cannot be written or the\n"
                 "close cannot write its files; 2 for bad arguments; 3 when --skip-unwritten met a\n"
                 "frame it had not drawn\n"
                 "Headless: SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy game --data DIR --frames 100\n");
}

// A bad command line: what is wrong, then the usage.
int BadArguments(const std::string& what) {
    // Returns the exit status, so main can leave with the call itself as its return value.
    std::fprintf(stderr, "game: %s\n", what.c_str());
    Usage(stderr);
    return 2;
}

// "N=V": a game flag and its value.
bool ParseFlag(const std::string& text, int* flag, int* value) {
    const size_t eq = text.find('=');
    // Both sides of the first '=' must have text: "=5" and "12=" are refused. For "1222=1" the
    // flag is 1222 and the value 1.
    if (eq == std::string::npos || eq == 0 || eq + 1 >= text.size()) return false;
    char* end = nullptr;
    const std::string n = text.substr(0, eq), v = text.substr(eq + 1);
    const long f = std::strtol(n.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so anything left at end means the text
    // was not a plain number: "12a=1" fails here, and "1=2=3" fails on the value below. The
    // outputs are written only once both numbers have passed.
    if (!end || *end || f < 0 || f >= 5000) return false;
    const long x = std::strtol(v.c_str(), &end, 10);
    if (!end || *end || x < -2147483647L || x > 2147483647L) return false;
    *flag = static_cast<int>(f);
    *value = static_cast<int>(x);
    return true;
}

// Reads a whole decimal number from 0 to 100000000, which fits an int; a sign below zero, trailing
// characters or a larger number give false and leave out untouched. An empty text reads as 0 and
// succeeds, so callers that need a positive number must test the range themselves.
bool ParseInt(const char* text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 0 || v > 100000000) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Progress lines reach a log file as they happen.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ShellOptions options;
    // -1 stands for no --weather option. The command line cannot give it, because ParseInt refuses
    // negative numbers.
    int weather = -1;
    // Options are taken from left to right and the first bad one ends the program. --help and
    // --version also leave on the spot, so they win only over what follows them.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("game (Varnok engine) %s\n", ENGINE_VERSION);
            return 0;
        }
        if (a == "--serial") {
            // What a run reads of the clock, the workers' timing or the sound
            // server's answers is fixed or left out.
            options.oneStep = options.noSound = true;
            // This and the next two calls set state in other modules at once instead of going
            // through options, so they hold before the engine core is started further down.
            SetSerialActorPasses(true);
            plat::SetFixedRandomSeeds(true);
            SaveUtil_SetDateSource([] { return SaveDate{2000, 1, 1, 0, 0}; });
            continue;
        }
        if (a == "--skip-unwritten") {
            options.skipUnwritten = true;
            continue;
        }
        // The conditional chain below picks the option field itself, and the one assignment sets
        // it. Its last branch is oneStep, so a switch added to this test also needs a branch of
        // its own, or it would turn on single stepping.
        if (a == "--no-sound" || a == "--no-pace" || a == "--trace" || a == "--one-step") {
            (a == "--no-sound"  ? options.noSound
             : a == "--no-pace" ? options.noPace
             : a == "--trace"   ? options.trace
                                : options.oneStep) = true;
            continue;
        }
        // The list has to match the chain of branches below. A name missing here is reported as
        // unknown; a name listed here without a branch would end up in the last else and be taken
        // as the --save-icon path.
        const bool takesValue = a == "--data" || a == "--frames" || a == "--screenshot" || a == "--field-return" ||
                                a == "--press" || a == "--save-icon" || a == "--close" || a == "--frame-times" ||
                                a == "--png-at" || a == "--weather" || a == "--flag" || a == "--keys" ||
                                a == "--draw-at" || a == "--frame-steps";
        if (!takesValue) return BadArguments("unknown option " + a);
        // Tested before argv[++i] reads on. The next argument is taken as the value whatever it
        // looks like, so "--data --trace" names a folder called "--trace".
        if (i + 1 >= argc) return BadArguments(a + " needs a value");
        const std::string v = argv[++i];
        int value = 0;
        // Tried on every value, but a failure matters only in the branches that look at number;
        // paths and lists ignore it.
        const bool number = ParseInt(v.c_str(), &value);
        if (a == "--data") {
            options.dataRoot = v;
        } else if (a == "--frames" || a == "--close") {
            // 0 is refused because closeAt uses it to mean that no close was asked for.
            if (!number || value <= 0) return BadArguments(a + " needs a frame count above 0, not '" + v + "'");
            (a == "--frames" ? options.frames : options.closeAt) = value;
        } else if (a == "--frame-steps") {
            // N, or a pattern of 1s and 2s: "1,2,2" plays frames of 1, 2, 2, 1, 2, 2, ... steps.
            std::vector<int> pattern;
            // Splits at the commas: for "1,2" the items start at 0 and 2, then at becomes 4, past
            // the size of 3, and the loop ends. The test is <= so that an empty last item, as in
            // "1,", is still visited and refused as 0.
            for (size_t at = 0; at <= v.size();) {
                const size_t end = std::min(v.find(',', at), v.size());
                int n = 0;
                // The size is tested before the push, so 64 items are accepted and the 65th is
                // refused.
                if (!ParseInt(v.substr(at, end - at).c_str(), &n) || n < 1 || n > 2 || pattern.size() >= 64)
                    return BadArguments(a + " needs 1 or 2, or up to 64 of them separated by commas, not '" + v + "'");
                pattern.push_back(n);
                at = end + 1;
            }
            // front() has an element here, since the loop runs at least once and an empty item is
            // refused. A single number sets just frameSteps; the pattern is filled for two or
            // more.
            options.frameSteps = pattern.front();
            if (pattern.size() > 1) options.frameStepPattern = pattern;
            options.oneStep = true;
        } else if (a == "--field-return") {
            if (!number) return BadArguments(a + " needs a frame count, not '" + v + "'");
            options.fieldAutoReturn = static_cast<uint32_t>(value);
        } else if (a == "--flag") {
            int flag = 0, flagValue = 0;
            // AddFieldStartFlag runs only after the text has parsed, and it can refuse too, so one
            // message covers a malformed pair and a flag that could not be added.
            if (!ParseFlag(v, &flag, &flagValue) || !AddFieldStartFlag(flag, flagValue))
                return BadArguments(a + " needs N=V with a flag 0..4999 (at most 16 of them), not '" + v + "'");
        } else if (a == "--weather") {
            if (!number || value < 0 || value > 2) return BadArguments(a + " needs a kind 0, 1 or 2, not '" + v + "'");
            weather = value;
        } else if (a == "--screenshot") {
            options.screenshot = v;
        } else if (a == "--png-at") {
            // Parsed here only to report bad pairs as an argument error. The text is what is kept,
            // and it is parsed again for the path checks below.
            std::vector<FramePicture> pictures;
            if (!ParseFramePictures(v, &pictures))
                return BadArguments(a + " needs FRAME:FILE.png pairs (frames above 0), not '" + v + "'");
            options.pngAt = v;
        } else if (a == "--draw-at") {
            // Splits as --frame-steps does. Frames are appended, so a repeated --draw-at adds to
            // the earlier list, in the order given and with duplicates kept.
            size_t at = 0;
            while (at <= v.size()) {
                const size_t end = std::min(v.find(',', at), v.size());
                int frame = 0;
                if (!ParseInt(v.substr(at, end - at).c_str(), &frame) || frame <= 0)
                    return BadArguments(a + " needs frames above 0, separated by commas, not '" + v + "'");
                options.drawAt.push_back(frame);
                at = end + 1;
            }
        } else if (a == "--press") {
            options.script = v;
        } else if (a == "--keys") {
            // The keys are handed straight to the scripted key module; nothing of them is stored
            // in options.
            if (!SetScriptedKeys(v))
                return BadArguments(a + " needs FRAME[-LAST]:KEY items (frames above 0), not '" + v + "'");
        } else if (a == "--frame-times") {
            options.frameTimes = v;
        } else {
            // Reached only by --save-icon, the one name in takesValue without a branch above.
            options.saveIcon = v;
        }
    }
    // Checked before anything starts or is written into the data folder.
    std::string problem = DataFolderProblem(ChosenDataRoot(options.dataRoot));
    // Each check runs only while problem is still empty, so the first trouble found is the one
    // reported and later checks do not overwrite it.
    for (const std::string* out : {&options.screenshot, &options.saveIcon})
        if (problem.empty() && !out->empty()) problem = ScreenshotPathProblem(*out);
    for (const FramePicture& p : ParseFramePictures(options.pngAt))
        if (problem.empty()) problem = ScreenshotPathProblem(p.path);
    if (problem.empty()) problem = DisplayProblem();
    // Leaves before CoreSystemInit, so there is nothing to shut down on this path.
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    // The core comes up first and goes down last: the file system ends before it, and the global
    // object's block is returned to its heap before either ends.
    CoreSystemInit();
    FileSystemInit();
    // The settings of the chosen data folder replace those beside the program.
    if (!options.dataRoot.empty()) ReadConfig((options.dataRoot + "/config.ini").c_str());
    SetFieldAutoReturn(options.fieldAutoReturn);
    SetFieldWeather(weather);
    FieldTrace trace;
    // A trace line can come while there is no global object; it is then printed as frame 0.
    trace.line = [](const char* kind, const char* text) {
        std::printf("frame %u: %s: %s\n", g_global ? g_global->framesShown : 0u, kind, text);
    };
    if (options.trace) SetFieldTrace(&trace);

    // Stays 1 unless Run is reached, so a failed allocation and a failed Init both give exit
    // status 1.
    int rc = 1;
    void* block = CoreMalloc(sizeof(CGlobal), "CGLOBAL");
    if (block) {
        // Built in place inside the core heap block. g_global is assigned before Init is called,
        // so code that Init runs can already find the object through it.
        g_global = new (block) CGlobal;
        if (g_global->Init(options)) {
            rc = g_global->Run();
        } else {
            std::fprintf(stderr, "game: no graphics device\n");
            // Init may have stopped part of the way, so the game is released here before the
            // destructor runs.
            g_global->ReleaseGame();
        }
        // Placement new has no matching delete: the destructor is called by hand and CoreFree then
        // returns the bare memory. g_global is cleared last, so it still points at the object
        // while the destructor runs.
        g_global->~CGlobal();
        CoreFree(block);
        g_global = nullptr;
    }
    // trace is a local of main, so the field must let go of its address before main returns.
    // Without --trace there is none set and the call changes nothing.
    SetFieldTrace(nullptr);
    FileSystemEnd();
    CoreSystemEnd();
    return rc;
}
