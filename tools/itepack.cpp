// Packs one effect container with the model and texture files its effects
// name into one CC module, and lists the stored files.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/filesystem.h"
#include "core/path.h"
#include "effect/efxmgr.h"
#include "libmisc/libcpu.h"
#include "tools/toolargs.h"

namespace {

// Turns a command line into one ExportItePack call. main sorts the arguments into a flag, two
// folder overrides and three paths, and rejects bad input before any engine setup, so those early
// returns need no cleanup. It then starts the core and the file system, hands both folders over as
// search roots, and shuts the two down in reverse order. The exit code is 2 for a bad command
// line, 1 for an unreadable container or a failed export, and 0 on success.
void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: itepack [--no-ite] [--textures DIR] [--models DIR] <container> <pack> <list>\n"
                 "Writes the CC module <pack> holding the effect container (a .ite file, unless\n"
                 "--no-ite), every model file and every texture (NAME.itp) its effects name, each\n"
                 "once, and the list file <list> of the stored model and texture paths. Textures and\n"
                 "models are read from DIR, by default the folders tex/ and obj/ beside the container.\n");
}

}  // namespace

int main(int argc, char** argv) {
    bool includeIte = true;
    std::string textures, models;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--no-ite") {
            includeIte = false;
        } else if (a == "--textures" && i + 1 < argc) {
            // The value is taken as it stands, even if it begins with a dash. A trailing
            // --textures with no value fails the test above and ends in the error branch.
            textures = argv[++i];
        } else if (a == "--models" && i + 1 < argc) {
            models = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            rest.push_back(a);
        } else {
            BadArgument("itepack", a);
            Usage(stderr);
            return 2;
        }
    }
    if (rest.size() != 3) {
        Usage(stderr);
        return 2;
    }
    std::error_code ec;
    // With the error_code overload a missing path or a folder gives false instead of an exception.
    if (!std::filesystem::is_regular_file(rest[0], ec)) {
        std::fprintf(stderr, "itepack: cannot read %s\n", rest[0].c_str());
        return 1;
    }
    // Made absolute first because a bare name such as fx.ite has an empty parent path; from /data
    // it gives /data, hence /data/tex and /data/obj.
    const std::filesystem::path folder = std::filesystem::absolute(rest[0], ec).parent_path();
    if (textures.empty()) textures = (folder / "tex").string();
    if (models.empty()) models = (folder / "obj").string();
    CoreSystemInit();
    FileSystemInit();
    RootPaths roots;
    roots.SetRoot1(textures.c_str());
    roots.SetRoot2(models.c_str());
    const int ok = ExportItePack(rest[0].c_str(), rest[1].c_str(), rest[2].c_str(), roots, includeIte ? 1 : 0);
    if (ok) std::printf("itepack: %s -> %s (list %s)\n", rest[0].c_str(), rest[1].c_str(), rest[2].c_str());
    else std::fprintf(stderr, "itepack: nothing written to %s\n", rest[1].c_str());
    FileSystemEnd();
    CoreSystemEnd();
    return ok ? 0 : 1;
}
