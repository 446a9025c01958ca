// Plays one effect of an effect container headless and writes pictures of
// it: the effect stands before the camera, a swinging stick gives trails
// and riding effects their two links.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/startcheck.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "effect/efxmgr.h"
#include "fixtures/demo_kernel.h"
#include "gfx/kernel.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "tools/toolargs.h"

namespace {

// Loads one effect definition, steps it frame by frame with two moving link matrices, and saves
// chosen frames of the back buffer. main first settles where the container comes from, a pack, a
// data folder or a plain path, and derives the texture and model folders from it. The kernel must
// be running with its roots set before the effect manager loads anything. Each pass of the loop
// then moves the links, updates the effect and its models, draws, and perhaps writes a picture.
// Failures inside the loop only set the result, so the clean-up at the end still runs.
void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: efxview [--out PREFIX] [--frames N] [--every K] [--textures DIR] [--models DIR]\n"
                 "               [--data DIR] <container> <effect id>\n"
                 "Plays the effect of that id from the effect container (a .ite file) in a 960 x 544\n"
                 "frame and writes PREFIX_NNN.png every K frames (default: prefix efx, 40 frames,\n"
                 "every 10). Textures and models are read from DIR, by default the folders tex/ and\n"
                 "obj/ beside the container. With --data the container is a name in the data folder DIR,\n"
                 "read from its pack (data.lst/data.psa) or its files (efx/common.ite of the sample).\n");
}

bool Number(const std::string& s, int lo, int hi, int* out) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // An empty string needs its own test, because strtol leaves end on the terminator there too.
    // 40x fails on the leftover x. On failure *out is untouched, so the caller's default survives.
    if (s.empty() || *end || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// A stick swinging round the effect's place: link A at its grip, B at its tip.
void Swing(int frame, Matrix4& a, Matrix4& b) {
    // 0.15 radians a frame makes a full turn in about 42 frames, so the default 40 stop just short
    // of one. At frame 10 the angle is 1.5 and the tip is near (0.13, 1.80, 1.3).
    const float t = 0.15f * static_cast<float>(frame);
    a.Identity();
    b.Identity();
    a.SetTranslation(Vector4(0.4f * std::cos(t), 0.4f * std::sin(t), 1.0f));
    b.SetTranslation(Vector4(1.8f * std::cos(t), 1.8f * std::sin(t), 1.3f));
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = "efx", textures, models, data;
    int frames = 40, every = 10;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--out" && value) {
            out = argv[++i];
        } else if (a == "--frames" && value && Number(argv[i + 1], 1, 100000, &frames)) {
            ++i;
        } else if (a == "--every" && value && Number(argv[i + 1], 1, 100000, &every)) {
            ++i;
        } else if (a == "--textures" && value) {
            textures = argv[++i];
        } else if (a == "--models" && value) {
            models = argv[++i];
        } else if (a == "--data" && value) {
            data = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            rest.push_back(a);
        } else {
            BadArgument("efxview", a);
            Usage(stderr);
            return 2;
        }
    }
    int id = 0;
    if (rest.size() != 2 || !Number(rest[1], -2147483647, 2147483647, &id)) {
        Usage(stderr);
        return 2;
    }
    std::string container = rest[0];
    std::error_code ec;
    bool packed = false;
    if (!data.empty()) {
        if (const std::string problem = DataFolderProblem(data, "efxview"); !problem.empty()) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return 1;
        }
        if (!CoreIsSetUp()) CoreSystemInit();
        FileSystemInit();
        FileSysBuffersInit();
        const std::string list = data + "/data.lst", pack = data + "/data.psa";
        // Without data.lst, or when the archive does not open, packed stays false and the
        // container is looked for as a plain file under the same path.
        packed = std::filesystem::exists(list, ec) && OpenPackArchive(list.c_str(), pack.c_str()) == 1;
        container = data + "/" + container;
    }
    // Skipped for a pack, whose entries need not exist as files on disk.
    if (!packed && !std::filesystem::is_regular_file(container, ec)) {
        std::fprintf(stderr, "efxview: cannot read %s\n", container.c_str());
        return 1;
    }
    // Made absolute first, so that a bare file name also has a parent folder. The container
    // d/efx/common.ite gives d/efx/tex and d/efx/obj, unless the options named other folders.
    const std::filesystem::path folder = std::filesystem::absolute(container, ec).parent_path();
    if (textures.empty()) textures = (folder / "tex").string();
    if (models.empty()) models = (folder / "obj").string();

    C3DKV2* kernel = fixtures::StartDemoKernel("efxview");
    if (!kernel) return 1;
    kernel->SetRoot1(textures.c_str());
    kernel->SetRoot2(models.c_str());
    SetModelRoot(models.c_str());
    int result = 0;
    {
        // Lives in its own block, so it is released and destroyed before EndDemoKernel ends the
        // kernel it was initialised with.
        CEfxMgr efx;
        efx.Init(kernel, 1);
        efx.roots = nullptr;  // the container as the command line names it
        // Null both when the container does not load and when it lacks the id; the two cases share
        // one message.
        const EfxDef* def = efx.LoadEfxFile(container.c_str()) ? efx.FindDefinition(id) : nullptr;
        if (!def) {
            std::fprintf(stderr, "efxview: no effect %d in %s\n", id, container.c_str());
            result = 1;
        } else {
            efx.LoadEffectModels(1, 0);
            Matrix4 view, proj, a, b;
            kernel->SetupCamera(Vector4(0.0f, -7.0f, 3.0f), Vector4(0.0f, 0.0f, 1.0f), view, proj, 0.0f, 0.1f,
                                200.0f);
            // Puts the links in their frame 0 pose before their addresses are handed to
            // StartInstance; the loop then rewrites the same two matrices.
            Swing(0, a, b);
            const Vector4 at(0.0f, 0.0f, 1.0f);
            efx.StartInstance(id, &at, &a, &b, nullptr, 0.0f, nullptr, 0, -1, 0, nullptr, nullptr, -1, 1.0f);
            for (int f = 1; f <= frames && result == 0; ++f) {
                Swing(f, a, b);
                efx.UpdateAll(1.0f, &view, &proj);
                efx.AnimateInstanceModels(&view, &proj);
                kernel->BeginFrame();
                kernel->SetDrawState(24);
                kernel->SetDrawState(21, 0x182430);
                kernel->SetDrawState(2, 1, 15);
                efx.Draw(1, &view, &proj, 0);
                efx.Draw(0, &view, &proj, 0);
                efx.Draw(0, &view, &proj, 1);
                efx.Draw(2, &view, &proj, 0);
                efx.Draw(3, &view, &proj, 0);
                efx.Draw(4, &view, &proj, 0);
                kernel->SetDrawState(29);
                kernel->SetDrawState(33);
                kernel->EndFrame();
                // Only the writing is skipped: each frame is still stepped and drawn, so --every
                // does not alter the effect's course. The last frame is written regardless: 25
                // frames with every 10 give 10, 20 and 25.
                if (f % every != 0 && f != frames) continue;
                char name[512];
                // Pads to three digits, so frame 10 becomes efx_010.png; from frame 1000 the
                // number simply grows wider.
                std::snprintf(name, sizeof name, "%s_%03d.png", out.c_str(), f);
                std::string error;
                if (!fixtures::WriteBackBufferPng(kernel, name, &error)) {
                    std::fprintf(stderr, "efxview: %s: %s\n", name, error.c_str());
                    result = 1;
                    break;
                }
                std::printf("efxview: frame %d: %d instances -> %s\n", f, efx.CountLiveInstances(), name);
            }
        }
        efx.Release();
    }
    if (packed) ClosePackArchive();
    fixtures::EndDemoKernel(kernel);
    return result;
}
