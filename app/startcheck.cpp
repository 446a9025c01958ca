/*
 * Start-up checks that return an empty string when all is well and otherwise one line to print,
 * plus two small helpers that act on the kernel's window. The file checks use error codes, so a
 * path that can't be examined gives a message or a pass rather than an exception.
 */
#include "app/startcheck.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/touchpanels.h"
#include "core/path.h"
#include "gfx/kernel.h"
#include "gfx/window.h"
#include "platform/fs.h"
#include "platform/window.h"

namespace fs = std::filesystem;

namespace {

// Read by the start-up before anything else could show: without them the
// game is a black screen of missing glyphs behind alerts.
constexpr const char* kStartupFiles[] = {"system/pspfont.dat", "system/sfont.itp", "inc/opepunc.txt"};

const char kHowToGetData[] =
    "make the sample with `build/makesample DIR` (bash scripts/run-game.sh does it), "
    "or point at your data with --data DIR";

// Makes a relative root absolute for the message, so that the reader sees which folder was really
// searched; the text as given serves when that fails.
std::string Shown(const std::string& root) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(root, ec);
    return ec ? root : absolute.lexically_normal().string();
}

bool Exists(const std::string& root, const char* name) { return plat::FileExists(root + "/" + name); }

}  // namespace

std::string ChosenDataRoot(const std::string& given) {
    if (!given.empty()) return given;
    char exe[260];
    GetExeDirectory(exe, sizeof exe);
    return exe;
}

std::string DataFolderProblem(const std::string& root, const std::string& program) {
    const std::string shown = Shown(root);
    std::error_code ec;
    const fs::file_status st = fs::status(root, ec);
    if (!fs::exists(st)) return program + ": no data folder " + shown + " (it does not exist): " + kHowToGetData;
    if (!fs::is_directory(st)) return program + ": " + shown + " is not a folder: " + kHowToGetData;
    // The two pack files count only as a pair. Both present is enough without looking for loose
    // files; just one is an error even if the start-up files lie on the disk.
    const bool lst = Exists(root, "data.lst"), psa = Exists(root, "data.psa");
    if (lst && psa) return "";
    if (lst != psa)
        return program + ": the pack in " + shown + " is incomplete (missing " + (lst ? "data.psa" : "data.lst") + "): " +
               kHowToGetData;
    // Without a pack each of the start-up files must exist. The absent ones are joined by commas,
    // for example "system/sfont.itp, inc/opepunc.txt".
    std::string missing;
    for (const char* name : kStartupFiles)
        if (!Exists(root, name)) missing += std::string(missing.empty() ? "" : ", ") + name;
    if (missing.empty()) return "";
    return program + ": " + shown + " holds no game data (missing data.lst and data.psa, or " + missing + "): " +
           kHowToGetData;
}

std::string DisplayProblem() {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    // A driver named by the caller is accepted without trying it. An empty variable counts as
    // unset, here and for the two display variables below.
    if (chosen && *chosen) return "";
    const char* kLine = "no display: set DISPLAY, or SDL_VIDEODRIVER=offscreen for a headless run";
    // Nothing to reach: asking SDL would only add the display libraries' own complaints.
    const char *x = std::getenv("DISPLAY"), *wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wayland || !*wayland)) return kLine;
    std::string driver, error;
    if (plat::StartVideo(&driver, &error) && !plat::IsHeadlessVideoDriver(driver)) return "";
    return kLine;
}

std::string ScreenshotPathProblem(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return "game: cannot write the screenshot " + path + ": it is a folder";
    const fs::path folder = fs::path(path).parent_path();
    // A bare name such as "shot.png" has no parent path and passes; "out/shot.png" needs the
    // folder "out" to exist.
    if (!folder.empty() && !fs::is_directory(folder, ec))
        return "game: cannot write the screenshot " + path + ": no folder " + folder.string();
    return "";
}

void FollowPictureRect(C3DKV2& kernel) {
    // Nothing is registered while there is no main window, so call this after the window has been
    // created.
    if (CWindow* w = kernel.MainWindow()) w->SetPictureRectHandler(TouchPanels::SetPictureRect);
}

void RequestWindowClose(C3DKV2& kernel) {
    plat::WindowEvent e;
    e.type = plat::WindowEvent::CloseRequested;
    if (plat::Window* w = kernel.Window()) w->InjectEvent(e);
}
