// mtdtool: compiles motion scripts into their twins, lists their sets,
// disassembles order streams, draws a set's model at a clip frame, and
// steps one character's animation through the motion-order runner.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "actor/charmgr.h"
#include "actor/motion/motionorder.h"
#include "actor/motion/motionscr.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "core/filesystem.h"
#include "core/path.h"
#include "field/gameservices.h"
#include "fixtures/model_render.h"
#include "fixtures/mtd_writer.h"
#include "fixtures/scp_writer.h"
#include "gfx/kernel.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "platform/fs.h"
#include "platform/random.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"

#include "toolargs.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: mtdtool [--root DIR] COMMAND ...\n"
                 "  compile SCRIPT [OUT]   compile a text motion script into its twin (default OUT: SCRIPT\n"
                 "                         with its last letter replaced by \"b\")\n"
                 "  list SCRIPT            the sets of a script (text or compiled) and their tables\n"
                 "  dis SCRIPT SET [ANIME] disassemble the order streams of a set (one animation, or all)\n"
                 "  render SCRIPT SET CLIP FRAME OUT.png\n"
                 "                         build the set and draw its model at frame FRAME of the clip\n"
                 "                         CLIP (a SET name), headless, into a 480 x 270 PNG\n"
                 "  step SCRIPT SET ANIME STEPS [OUTDIR]\n"
                 "                         play the animation ANIME of a character of the set through the\n"
                 "                         motion-order runner for STEPS logic steps, one line per step\n"
                 "                         (animation, clip and frame of both layers); with OUTDIR the\n"
                 "                         set's model is drawn headless every --every steps into\n"
                 "                         OUTDIR/step_NNNN.png\n"
                 "    --upper ANIME        start the upper layer (layer 1) on another animation\n"
                 "    --every N            draw every N-th step (default 10)\n"
                 "    --hit STEP           the character is hit at that step (change trigger 14)\n"
                 "    --target             the character has a target (the chance triggers fire)\n"
                 "    --work N=V           character variable N is V (CHRWORK[N])\n"
                 "    --seed N             the generator of the chance triggers (default 1)\n"
                 "  sample DIR             write the sample character families (scripts, twins, models,\n"
                 "                         motions, pictures) under the data root DIR\n"
                 "  --root DIR             data root of the include files, \"inc/mtdpunc.txt\" (the\n"
                 "                         project's own set when absent), models, motions, pictures\n"
                 "                         (default: .)\n"
                 "  --help                 this text\n"
                 "The twin is written with version 2.0: its two header words hold the byte size and\n"
                 "the FNV-1a hash of the script text; the game takes the twin only while both match\n"
                 "the text beside it.\n");
}

// Fails only when the file cannot be opened. An empty file succeeds and leaves out empty; earlier
// contents of out are replaced.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// The script of the file as it is (text or compiled, by its magic).
bool LoadScript(CMotionScr& script, const std::string& path, std::vector<uint8_t>& bytes) {
    // The raw bytes stay with the caller, since compile needs them again to stamp the twin with
    // the text's size and hash.
    if (!ReadFile(path, bytes)) {
        std::fprintf(stderr, "mtdtool: cannot read %s\n", path.c_str());
        return false;
    }
    // The size test comes first so that memcmp never reads past a file shorter than the eight
    // bytes of the magic.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "ZUK_MTD", 8) == 0) {
        char title[260];
        GetFileTitle(title, path.c_str(), sizeof title);
        // Anything but kMotionScrBinary counts as damage: a file with the magic is not tried again
        // as text.
        if (script.ReadScriptImage(title, bytes.data(), bytes.size()) != kMotionScrBinary) {
            std::fprintf(stderr, "mtdtool: %s is damaged\n", path.c_str());
            return false;
        }
        return true;
    }
    if (script.ReadScriptText(path.c_str(), reinterpret_cast<const char*>(bytes.data()), bytes.size()) <= 0) {
        std::fprintf(stderr, "mtdtool: %s cannot be read as a script\n", path.c_str());
        return false;
    }
    return true;
}

// Dereferences the set without a check, so id must come from a CreateSets call that did not return
// a negative number.
void ListSet(ObjSetLibrary& library, int id, const std::string& name) {
    const ObjectSet& s = *library.GetSet(id);
    std::printf("set \"%s\": %zu clips, %zu animations (%zu order bytes), %zu faces, %zu timers, %zu sub-hit boxes, "
                "%zu lights\n",
                name.c_str(), s.motions.size(), s.animes.size(), s.orderBlock.size(), s.faces.size(),
                s.timers.size(), s.subAtari.size(), s.lights.size());
    for (const SMotionSet& m : s.motions) std::printf("  clip %-20s %5d .. %d\n", m.name, m.start, m.end);
    for (const SAnimeSet& a : s.animes)
        std::printf("  animation %-20s priority %d, %d bytes\n", a.name, a.priority, a.ordersSize);
    for (size_t i = 0; i < s.subAtari.size(); ++i)
        std::printf("  sub-hit %zu: kind %d on \"%s\", HP %d\n", i, s.subAtari[i].kind, s.subAtari[i].nodeName,
                    s.subAtari[i].hp);
    for (const SLightSet& l : s.lights)
        std::printf("  light %d on \"%s\": radius %g, colour %d %d %d\n", l.key, l.nodeName,
                    static_cast<double>(l.radius), l.color[0], l.color[1], l.color[2]);
}

// Records what the builders would load (list and dis read no models).
class Silent : public ObjSetResourceRecorder {
public:
    // The empty bodies drop each request. main installs this recorder for compile, list and dis,
    // before any set is created, so those commands work on the tables alone.
    void Object(int, const char*) override {}
    void AddObject(int, const char*, const char*) override {}
    void LayerMotion(int, int, const char*, const char*) override {}
    void Face(int, int, const char*) override {}
    void GlobalTimer(int, const char*) override {}
};

}  // namespace

// Options of the step command.
struct StepOptions {
    // Empty means that no separate animation is started on the upper layer.
    std::string upper;
    int every = 10;
    // Steps count from 0, so -1 matches none and the character is not hit.
    int hitStep = -1;
    bool target = false;
    // Pairs of variable number and value, applied in command-line order before the first animation
    // starts.
    std::vector<std::pair<int, int>> work;
    uint32_t seed = 1;
};

// Accepts only a whole decimal number from -1000000000 to 1000000000, so the cast to int cannot
// overflow. "12x" fails because strtol stops at the x, and an empty text needs its own test
// because its end is already the terminator. A number too big for long comes back clamped and
// fails the range test. On failure out keeps its value.
bool ParseInt(const std::string& text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < -1000000000L || v > 1000000000L) return false;
    out = static_cast<int>(v);
    return true;
}

// Gives "-" for a negative id or one the library does not know, so a layer without an animation
// still prints.
const char* AnimeName(ObjSetLibrary& library, int set, int id) {
    const SAnimeSet* a = id >= 0 ? library.GetAnime(set, id) : nullptr;
    return a ? a->name : "-";
}
// Gives "-" for an unknown set or a clip index outside the set's list.
const char* ClipName(ObjSetLibrary& library, int set, int clip) {
    const ObjectSet* s = library.GetSet(set);
    return s && clip >= 0 && clip < static_cast<int>(s->motions.size()) ? s->motions[static_cast<size_t>(clip)].name
                                                                       : "-";
}

// One character of the set plays the animation: the runner steps it, one
// line per step, and draws the set's model every few steps when asked.
int StepCommand(ObjSetLibrary& library, CMotionScr& script, const std::vector<std::string>& args,
                const StepOptions& o, C3DKV2* kernel) {
    const int set = script.CreateSets(args[2].c_str());
    if (set < 0) {
        std::fprintf(stderr, "mtdtool: no set %s\n", args[2].c_str());
        return 1;
    }
    int steps = 0;
    // main has already checked this argument as a number that is not negative, so the result is
    // not tested again.
    ParseInt(args[4], steps);
    const std::string outDir = args.size() > 5 ? args[5] : "";
    ObjectSet& s = *library.GetSet(set);
    CGame game;
    // The game must be current while the character lives. The inner block ends the character
    // first, and only then is the pointer cleared and the local game destroyed.
    SetCurrentGame(&game);
    int result = 0;
    {
        CCharMgr c;
        c.kind = 4;
        c.objSetLib = &library;
        c.objSetId = set;
        // The set's own model stands for the character's (not owned here).
        c.layerNode[0] = s.model;
        // When the set names the same node for both layers there is no separate upper layer; null
        // then keeps layer 1 from redirecting the frame pointer of layer 0's node.
        c.layerNode[1] = s.layerNode[1] != s.model ? s.layerNode[1] : nullptr;
        // Ties each node to the frame counter of its layer, so the model follows what the runner
        // does. These pointers lead into the local character and must be cleared before it is
        // gone.
        for (int n = 0; n < 2; ++n)
            if (c.layerNode[n]) c.layerNode[n]->m_frameptr = &c.layers[n].frame;
        // The character serves as its own target, as the pointer only has to be set.
        if (o.target) c.lockTarget = &c;  // a target for the chance triggers
        c.onGround = 1;
        for (const auto& [n, v] : o.work) c.SetChrVar(ScrValue::Int(v), n);
        // Seeded before the first animation is set, so that runs with the same seed and options
        // draw the same chances.
        plat::SeedRand(o.seed);
        // The main animation is set with layer argument -1, the optional upper one with 1
        // afterwards, so --upper replaces what the first call may have put on that layer.
        if (c.SetAnimeByName(args[3].c_str(), -1, 1) != 1) {
            std::fprintf(stderr, "mtdtool: set %s has no animation %s\n", args[2].c_str(), args[3].c_str());
            result = 1;
        }
        if (result == 0 && !o.upper.empty() && c.SetAnimeByName(o.upper.c_str(), 1, 1) != 1) {
            std::fprintf(stderr, "mtdtool: no upper layer or no animation %s\n", o.upper.c_str());
            result = 1;
        }
        // result is part of the condition, so a failed start skips the loop and a failed picture
        // ends it after that step.
        for (int step = 0; result == 0 && step < steps; ++step) {
            game.stepCounter = static_cast<uint32_t>(step);
            // Assigned anew at each step, so the hit lasts for one step: with --hit 3 it is true
            // at step 3 and false again at step 4.
            c.hitReceived = step == o.hitStep;
            // Orders run first, then the orders of a changed animation; the line printed below
            // shows the state after both.
            c.RunOrders(1.0f, 1.0f, -1);
            c.RunChangedOrders();
            std::printf("step %4d", step);
            for (int n = 0; n < 2; ++n) {
                const LayerRecord& l = c.layers[n];
                std::printf("  L%d %-14s %-8s frame %6.2f%s", n, AnimeName(library, set, l.lastSetAnime),
                            ClipName(library, set, l.clip), static_cast<double>(c.GetAnimeFrame(n)),
                            l.blendRemaining != 0.0f ? " blend" : "");
                // Without an upper layer the line ends after L0.
                if (!c.layerNode[1]) break;
            }
            std::printf("\n");
            // Draws every N-th step and also the last one: 25 steps with --every 10 give pictures
            // for steps 0, 10, 20 and 24. main keeps every above zero, which the remainder relies
            // on.
            if (!outDir.empty() && kernel && s.model && (step % o.every == 0 || step == steps - 1)) {
                char name[32];
                std::snprintf(name, sizeof name, "/step_%04d.png", step);
                // Static nodes keep the matrix of the last picture's fit otherwise.
                s.model->SetFlags2Recursive(NF2_STATIC_DONE, false);
                if (!fixtures::RenderModelPng(kernel, s.model, c.layers[0].frame, outDir + name, "mtdtool"))
                    result = 1;
            }
        }
        // The nodes belong to the set and outlive this character, so their pointers into its
        // layers are cleared here. The character's own links are dropped as well before it is
        // destroyed.
        for (CObj* node : c.layerNode)
            if (node) node->m_frameptr = nullptr;
        c.layerNode[0] = c.layerNode[1] = nullptr;
        c.lockTarget = nullptr;
    }
    SetCurrentGame(nullptr);
    return result;
}

int main(int argc, char** argv) {
    std::string root = ".";
    std::vector<std::string> args;
    StepOptions step;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        }
        // An option with a missing or unusable value matches none of the branches below and ends
        // in the one for a leading dash, which reports it.
        const bool hasValue = i + 1 < argc;
        int value = 0;
        if (a == "--root" && hasValue) {
            root = argv[++i];
        } else if (a == "--upper" && hasValue) {
            step.upper = argv[++i];
        } else if (a == "--every" && hasValue && ParseInt(argv[i + 1], value) && value > 0) {
            step.every = value;
            ++i;
        } else if (a == "--hit" && hasValue && ParseInt(argv[i + 1], value)) {
            step.hitStep = value;
            ++i;
        } else if (a == "--seed" && hasValue && ParseInt(argv[i + 1], value) && value >= 0) {
            step.seed = static_cast<uint32_t>(value);
            ++i;
        } else if (a == "--target") {
            step.target = true;
        } else if (a == "--work" && hasValue) {
            const std::string w = argv[++i];
            // Splits at the first equals sign: "3=7" sets variable 3 to 7. Both sides must be
            // whole numbers, so "3=" or "=7" ends with the usage text.
            const size_t eq = w.find('=');
            int n = 0, v = 0;
            if (eq == std::string::npos || !ParseInt(w.substr(0, eq), n) || !ParseInt(w.substr(eq + 1), v)) {
                Usage(stderr);
                return 2;
            }
            step.work.emplace_back(n, v);
        } else if (!a.empty() && a[0] == '-') {
            // Any other argument with a leading dash lands here, negative numbers too, so a
            // positional value such as FRAME cannot be below zero.
            BadArgument("mtdtool", a);
            Usage(stderr);
            return 2;
        } else {
            args.push_back(a);
        }
    }
    const std::string command = args.empty() ? "" : args[0];
    // Needs neither script nor engine, so it is finished before any of the set-up below.
    if (command == "sample" && args.size() == 2) {
        if (!fixtures::WriteMotionSampleData(args[1])) {
            std::fprintf(stderr, "mtdtool: cannot write the sample under %s\n", args[1].c_str());
            return 1;
        }
        std::printf("wrote the sample character family under %s\n", args[1].c_str());
        return 0;
    }
    // The least number of arguments, with the command's own name counted: render plus SCRIPT, SET,
    // CLIP, FRAME and OUT.png makes 6. Zero marks an unknown command.
    const size_t want = command == "compile" ? 2
                        : command == "list"  ? 2
                        : command == "dis"   ? 3
                        : command == "render" ? 6
                        : command == "step"  ? 5
                                             : 0;
    // These commands take one more argument at the end: OUT, ANIME or OUTDIR.
    const bool optional = command == "compile" || command == "dis" || command == "step";
    int stepCount = 0;
    // For example, step takes 5 arguments or 6 with OUTDIR; a seventh is refused. Because the
    // count is tested first, args[4] exists when it is parsed.
    if (want == 0 || args.size() < want || args.size() > (optional ? want + 1 : want) ||
        (command == "step" && (!ParseInt(args[4], stepCount) || stepCount < 0))) {
        Usage(stderr);
        return 2;
    }
    // The step command draws only with an output folder; it reads the
    // models either way (the upper layer is a node of the model).
    const bool draws = command == "render" || (command == "step" && args.size() > want);
    const bool models = draws || command == "step";
    const std::string path = args[1];

    std::vector<std::string> alerts;
    // Alerts are held back and printed after the command's own output. The handler refers to this
    // local vector and is taken out before main returns.
    plat::SetAlertHandler([&alerts](const std::string& m) {
        alerts.push_back(m);
        return true;
    });
    CoreSystemInit();
    FileSystemInit();
    C3DKV2* kernel = nullptr;
    // Only the drawing commands start the graphics kernel; for the others it stays null, which
    // StepCommand and the clean-up allow for.
    if (draws && !(kernel = fixtures::StartModelRenderKernel("mtdtool"))) return 1;
    Game().SetDataRoot(root.c_str());
    SetModelRoot(root.c_str());
    // Material pictures are found by name below root 1.
    if (kernel) kernel->SetRoot1(root.c_str());
    // The script engine is set up before the library and the script, which both receive its
    // ScrText.
    fixtures::SetUpScriptEngine();
    // The built-in punctuation set is loaded only when the data root has no file of its own.
    if (!plat::FileExists(root + "/inc/mtdpunc.txt")) fixtures::LoadMtdPunct();
    ObjSetLibrary library;
    library.Init(nullptr, &ScrText());
    CMotionScr script{};
    script.Init(nullptr, &ScrText(), &library);
    Silent silent;
    // Must be in place before the first CreateSets. The step command keeps the normal loading even
    // without pictures, since its layers are nodes of the model.
    if (!models) library.SetRecorder(&silent);

    int result = 0;
    std::vector<uint8_t> bytes;
    if (!LoadScript(script, path, bytes)) {
        result = 1;
    } else if (command == "compile") {
        std::string out = args.size() > 2 ? args[2] : path;
        // Changes the last letter only, so "hero.mtd" becomes "hero.mtb". An OUT given by the user
        // is taken as it is.
        if (args.size() <= 2 && !out.empty()) out.back() = 'b';
        std::vector<uint8_t> twin;
        std::string error;
        // The stamp is made from the text's bytes, so a file that is compiled already is refused:
        // its bytes are not the text.
        if (script.IsBinary()) {
            std::fprintf(stderr, "mtdtool: %s is compiled already\n", path.c_str());
            result = 1;
        } else if (!fixtures::CompileMotionScript(script, MakeMtbTextStamp(bytes.data(), bytes.size()), twin, error)) {
            std::fprintf(stderr, "mtdtool: %s: %s\n", path.c_str(), error.c_str());
            result = 1;
        } else {
            // Opened only after the compilation succeeded, so a script with errors leaves an
            // existing twin untouched.
            std::ofstream f(out, std::ios::binary);
            f.write(reinterpret_cast<const char*>(twin.data()), static_cast<std::streamsize>(twin.size()));
            if (!f) {
                std::fprintf(stderr, "mtdtool: cannot write %s\n", out.c_str());
                result = 1;
            } else {
                std::printf("%s: %zu sets, %zu bytes into %s\n", path.c_str(), script.ListSets().size(), twin.size(),
                            out.c_str());
            }
        }
    } else if (command == "list") {
        const std::vector<std::string> sets = script.ListSets();
        std::printf("%s: %s, %zu sets\n", path.c_str(), script.IsBinary() ? "compiled" : "text", sets.size());
        for (const std::string& name : sets) {
            const int id = script.CreateSets(name.c_str());
            // A set that cannot be created is left out of the listing without changing the exit
            // code.
            if (id >= 0) ListSet(library, id, name);
        }
    } else if (command == "dis") {
        const int id = script.CreateSets(args[2].c_str());
        // Null means that all animations of the set are shown.
        const char* only = args.size() > 3 ? args[3].c_str() : nullptr;
        if (id < 0) {
            result = 1;
        } else {
            int shown = 0;
            for (const SAnimeSet& a : library.GetSet(id)->animes) {
                if (only && std::strcmp(a.name, only) != 0) continue;
                std::string listing;
                // A damaged stream is still printed as far as the listing got and marked; the loop
                // goes on to the other animations and the exit code becomes 1.
                const bool ok = DisassembleOrders(a.orders, static_cast<size_t>(a.ordersSize), listing);
                std::printf("%s (priority %d, %d bytes)%s\n%s", a.name, a.priority, a.ordersSize,
                            ok ? "" : " DAMAGED", listing.c_str());
                ++shown;
                if (!ok) result = 1;
            }
            // Only a name given by the user can be missing; a set without animations prints
            // nothing and counts as success.
            if (only && shown == 0) {
                std::fprintf(stderr, "mtdtool: no animation %s\n", only);
                result = 1;
            }
        }
    } else if (command == "step") {
        // The folder is created up front, parents included, because pictures are written into it
        // during the steps.
        if (args.size() > want) std::filesystem::create_directories(args[5]);
        result = StepCommand(library, script, args, step, kernel);
    } else {
        const int id = script.CreateSets(args[2].c_str());
        // A set that could not be created leaves clip at -1 and model null, so the first test
        // below reports both an unknown set and one without a model.
        const int clip = id >= 0 ? library.FindMotion(id, args[3].c_str()) : -1;
        int start = 0, end = 0;
        CObj* model = id >= 0 ? library.GetSet(id)->model : nullptr;
        if (!model) {
            std::fprintf(stderr, "mtdtool: set %s has no model\n", args[2].c_str());
            result = 1;
        } else if (clip < 0 || !library.GetMotionRange(id, clip, &start, &end)) {
            std::fprintf(stderr, "mtdtool: set %s has no clip %s\n", args[2].c_str(), args[3].c_str());
            result = 1;
        } else {
            // FRAME counts from the start of the clip and is held at its end. For a clip of 100 ..
            // 130, FRAME 12 draws frame 112 and FRAME 50 draws 130. Text that is no number counts
            // as 0 and draws the clip's first frame.
            float frame = static_cast<float>(start) + std::strtof(args[4].c_str(), nullptr);
            if (frame > static_cast<float>(end)) frame = static_cast<float>(end);
            if (!fixtures::RenderModelPng(kernel, model, frame, args[5], "mtdtool")) result = 1;
        }
    }
    // Printed after failures too, as the alerts often hold the reason.
    for (const std::string& a : alerts) std::printf("alert: %s\n", a.c_str());
    // The library is cut loose from the local recorder before its sets are released. The script's
    // source follows, then the engine both were initialised with, and last the graphics kernel the
    // models were drawn with.
    library.SetRecorder(nullptr);
    library.ReleaseAll();
    script.ReleaseSource();
    fixtures::TearDownScriptEngine();
    fixtures::EndModelRenderKernel(kernel);
    plat::SetAlertHandler(nullptr);
    return result;
}

// The software GL driver's worker threads still hold memory at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
