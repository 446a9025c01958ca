/*
 * Brings the program up, runs its frame loop and takes it down again. Init makes the device and
 * the game object. Run then calls StartUp, repeats Frame and ends in ShutDown, which passes on to
 * ReleaseSound and ReleaseGame. A frame either shows the running movie or draws first and then
 * runs the game's update once per time step, with input stepped before each update. The game
 * reaches the sound players only through callbacks that InitSound binds and ReleaseSound clears
 * again. The counter framesShown is shared by scripted input, requested pictures and the close
 * request; FinishFrame advances it.
 */
#include "app/global.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/texdraw.h"
#include "app/movie.h"
#include "app/scriptedkeys.h"
#include "app/startcheck.h"
#include "app/title.h"
#include "core/async.h"
#include "core/config.h"
#include "core/filecache.h"
#include "core/filesystem.h"
#include "core/module.h"
#include "core/pack.h"
#include "core/path.h"
#include "core/safefile.h"
#include "effect/efxmgr.h"
#include "effect/gaugeorb.h"
#include "effect/ripple.h"
#include "effect/weather.h"
#include "field/fieldmode.h"
#include "field/gamemain.h"
#include "field/ui/yesno.h"
#include "image/font_cfm2.h"
#include "image/font_mgr.h"
#include "image/font_texsink.h"
#include "image/scratch.h"
#include "image/texmgr.h"
#include "menu/savemenu.h"
#include "menu/saveutil.h"
#include "model/obj.h"
#include "field/gameservices.h"
#include "field/playrecords.h"
#include "platform/alert.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/png_writer.h"
#include "platform/random.h"
#include "platform/video.h"
#include "platform/window.h"
#include "scr/scroperator.h"
#include "sound/bgmplayer.h"
#include "sound/csound.h"
#include "sound/envse.h"
#include "sound/seplayer.h"
#include "sound/sequeue.h"
#include "sound/soundhost.h"
#include "sound/soundtables.h"

CGlobal* g_global = nullptr;

// The position in this table is the index into systemTextures, so entries must keep their places.
// StartUp hands slots 0 to 3 to the font manager by number.
const char* const kSystemTextureNames[18] = {
    "system/sfont.itp",    "system/runefont.itp", "system/facename.itp", "system/pspbtn.itp",
    "system/itmicon1.itp", "system/itmicon1.itp", "system/ascii2l.itp",  "system/sklicon2.itp",
    "system/if_btl.itp",   "system/menucom.itp",  "system/menu_mt1.itp", "system/menu_mt2.itp",
    "system/if_mesen.itp", "efx/tex/ef_kona1.itp", "system/kumo01.itp",  "system/ef_00_18.itp",
    "efx/tex/awa001.itp",  "system/map_icon.itp",
};

// Fast forward multiplies the frame's step count while all three bits of 0x31 are set; if one is
// missing the counter restarts. The counter is only read and reset here. With n = 2, a counter of
// 44 gives 2 steps, 45 gives 4 and 90 gives 8, because both doublings then apply.
int FastForwardSteps(int n, uint32_t fieldFlags, int8_t& counter) {
    if ((fieldFlags & 0x31u) != 0x31u) {
        counter = 0;
        return n;
    }
    if (counter >= 45) n *= 2;
    if (counter >= 90) n *= 2;
    return n;
}

CGlobal::CGlobal() {
    // An id of -1 stands for no texture; ReleaseGame puts the same value back.
    for (int32_t& id : systemTextures) id = -1;
}

CGlobal::~CGlobal() = default;

namespace {

// One scripted press: logical button held from a frame to a frame (inclusive).
struct ScriptedPress {
    uint32_t frame;
    uint32_t last;
    int button;
};

// Scripted "buttons" 19..22: the right stick left, right, up, down.
constexpr int kScriptedStickFirst = kLogicalButtonCount, kScriptedStickLast = kLogicalButtonCount + 3;

// Reads entries of the form frame:button or first-last:button, separated by commas.
// "10:3,20-25:19" gives button 3 on frame 10 and the right stick pushed left on frames 20 to 25.
// Parsing stops at the first malformed entry and keeps those before it, unlike ParseFramePictures,
// which drops the whole list.
std::vector<ScriptedPress> ParseScript(const std::string& text) {
    std::vector<ScriptedPress> out;
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        const unsigned long frame = std::strtoul(p, &end, 10);
        if (end == p) break;
        unsigned long last = frame;
        if (*end == '-') {
            const char* q = end + 1;
            last = std::strtoul(q, &end, 10);
            if (end == q || last < frame) break;
        }
        if (*end != ':') break;
        p = end + 1;
        const long button = std::strtol(p, &end, 10);
        if (end == p || button < 0 || button > kScriptedStickLast) break;
        out.push_back({static_cast<uint32_t>(frame), static_cast<uint32_t>(last), static_cast<int>(button)});
        p = *end == ',' ? end + 1 : end;
    }
    return out;
}

std::vector<ScriptedPress> g_script;
// The raw buttons of the scripted presses held this frame (the slot screen reads them too).
bool g_scriptedHeld = false;
// ApplyScriptedInput rewrites both values on every input step, so they describe the latest step
// only.
uint32_t g_scriptedBits = 0;

// The result says whether a scripted press is held, not whether a button bit is set: with only the
// stick pushed it returns true and a mask of 0. On false the mask is left untouched.
bool ScriptedSlotScreenInput(uint32_t* mask) {
    if (!g_scriptedHeld) return false;
    *mask = g_scriptedBits;
    return true;
}

}  // namespace

// Splits "5:a.png,12:b.png" into frame and path pairs. The first colon ends the number, so a path
// may hold further colons but no comma. It is all or nothing: one bad item empties the list and
// returns false. An empty text also returns false, while a single trailing comma is accepted.
bool ParseFramePictures(const std::string& text, std::vector<FramePicture>* out) {
    out->clear();
    size_t at = 0;
    while (at < text.size()) {
        size_t next = text.find(',', at);
        if (next == std::string::npos) next = text.size();
        const std::string item = text.substr(at, next - at);
        const size_t colon = item.find(':');
        char* end = nullptr;
        const long frame = colon == std::string::npos ? 0 : std::strtol(item.c_str(), &end, 10);
        // The number must run right up to the colon, so "5x:a.png" is refused, as are frame 0 and
        // an item with nothing after its colon. The upper bound keeps the value within an int for
        // the cast below.
        if (colon == std::string::npos || end != item.c_str() + colon || frame <= 0 || frame > 100000000 ||
            colon + 1 >= item.size()) {
            out->clear();
            return false;
        }
        out->push_back({static_cast<int>(frame), item.substr(colon + 1)});
        at = next + 1;
    }
    return !out->empty();
}

// Returns 1 when the device and the game object exist, and 0 when either cannot be made. Run
// relies on this having succeeded, since StartUp and Frame use game without testing it.
int CGlobal::Init(const ShellOptions& opts) {
    plat::SetHeapLimits();
    // The TrueType font is found and opened while the window and the device come up.
    CFontMgr_V::StartOpeningFont();
    options = opts;
    g_script = ParseScript(options.script);
    kernel.ResetState();
    int width = ConfigRenderWidth();
    int height = ConfigRenderHeight();
    // The forced 16:9 shape keeps the width and derives the height: 1280 wide becomes 720 high.
    if (kernel.forced169 == 1) height = static_cast<int>(static_cast<float>(width) * 9.0f / 16.0f);
    // Scale from the 960 by 544 layout to the configured picture; a width of 1920 gives 2.0. These
    // are first values, in place while the device is being made, and are worked out again from its
    // real render size.
    g_scaleX = static_cast<float>(width) / 960.0f;
    g_scaleY = static_cast<float>(height) / 544.0f;
    kernel.immediatePresent = 1;
    kernel.pacingPeriods = 2;
    kernel.pacingOff = options.noPace ? 1 : 0;
    kernel.SetOneStep(options.oneStep, options.frameSteps);
    kernel.SetStepPattern(options.frameStepPattern);
    kernel.hardwareVertexPermitted = 1;
    kernel.noCopySwitch = 1;

    // Data root: the chosen folder or the executable's.
    if (!options.dataRoot.empty()) {
        std::snprintf(dataRoot, sizeof dataRoot, "%s", options.dataRoot.c_str());
    } else {
        GetExeDirectory(dataRoot, sizeof dataRoot);
    }
    const size_t rootLength = std::strlen(dataRoot);
    // Trailing slashes go because paths are built by appending "/system/..." to the root.
    // "/data//" becomes "/data", while a lone "/" stays, since the loop stops at one character.
    while (std::strlen(dataRoot) > 1 && (dataRoot[std::strlen(dataRoot) - 1] == '/'))
        dataRoot[std::strlen(dataRoot) - 1] = 0;
    (void)rootLength;

    // The file layer's writer thread writes through the save data's writer.
    SetSaveFileWriter(&SaveFileWrite);

    // The preload module serves the start-up files before the pack and the disk.
    char path[600];
    std::snprintf(path, sizeof path, "%s/system/1stload.dat", dataRoot);
    preload = LoadCCLmImage(path, 1);
    if (preload) SetCCLm(preload, 0);

    // The hooks let atode wait for drawing, release textures and purge sprites without knowing the
    // managers behind those calls. It is set up before the device and made reachable globally at
    // once.
    AtodeHooks hooks;
    hooks.waitDrawIdle = [] { WaitDrawIdle(); };
    hooks.releaseTexture = [](int32_t id) { TexMgr().ReleaseTexture(id, 0); };
    hooks.purgeSprites = [] {
        PurgeRipples();
        PurgeGaugeOrbs();
    };
    atode.Init(&kernel.frameSerial, hooks);
    SetGlobalAtode(&atode);

    if (!kernel.CreateDevice(nullptr, 1)) return 0;
    kernel.defaultAlphaRef = 15;
    kernel.nodeAlphaRef = 240;
    FollowPictureRect(kernel);
    // The render size can differ from the configured one once the device exists and the picture
    // rectangle is followed, so both scales are taken again from the kernel. The inverse scales
    // lead from render pixels back to the 960 by 544 layout.
    width = kernel.renderWidth;
    height = kernel.renderHeight;
    g_scaleX = static_cast<float>(width) / 960.0f;
    g_scaleY = static_cast<float>(height) / 544.0f;
    kernel.invScaleX = 960.0f / static_cast<float>(width);
    kernel.invScaleY = 544.0f / static_cast<float>(height);
    renderPassFlag = 0;
    remainingSteps = 0;
    // The manager installs its device-loss hooks and the render thread's texture fetch.
    TexMgr().Init(&kernel);
    draw = std::make_unique<TexShellDraw>(TexMgr());
    SetShellDraw(draw.get());

    // The game object is built by placement new in a CoreMalloc block, so plain delete must not be
    // used on it. ReleaseGame undoes this with an explicit destructor call and CoreFree.
    void* block = CoreMalloc(sizeof(CGame), "CGame");
    if (!block) return 0;
    game = new (block) CGame;
    game->Init(this);
    CAsyncMgr::CreatePool(64);
    // These hooks capture this and look up game at each call rather than keeping the pointer.
    // ReleaseGame clears the two device hooks before it destroys the game.
    kernel.Hooks().onDeviceLost = [this] {
        if (game) game->OnDeviceLost();
    };
    kernel.Hooks().onDeviceReset = [this] {
        if (game) game->OnDeviceReset();
    };
    // This hook and the next stay installed through ReleaseGame, so a write that fails while the
    // kernel closes can still change the exit code.
    kernel.Hooks().saveSystemMemory = [this] {
        if (!SaveSystemMemory()) CloseWriteFailed(SaveUtil_SystemMemoryPath().c_str());
    };
    kernel.Hooks().closeWriteFailed = [this](const char* path) { CloseWriteFailed(path); };
    return 1;
}

// The button maps are filled from the configuration before the pad starts, and the touch panels
// are laid out before touch is given them.
void CGlobal::InitInput() {
    pad.SetupMaps(g_config.KeyboardMap, g_config.GamePadMap);
    pad.Init(&kernel);
    SetupTouchPanels(panels);
    touch.Init(&panels);
    // Region events reach the title, the yes/no box, an open field screen or the field.
    touch.SetHandler(FieldTouchCallback);
}

// Runs one complete frame outside the main loop. It passes through FinishFrame and so raises
// framesShown, which is why StartUp sets that counter to zero afterwards.
void CGlobal::WarmUpFrame(bool digits) {
    if (!kernel.BeginFrame()) return;
    kernel.FlushAndResetTarget();
    kernel.SetDrawState(24);
    if (digits) kernel.SetDrawState(23, 0, 0);
    kernel.SetDrawState(21, 0, 0);
    // The digit glyphs are made once, before the game needs them.
    if (digits && fontMgr)
        for (int i = 0; i < 72; ++i) {
            char text[8];
            // Prints "000" to "071", a run that contains each digit from 0 to 9.
            std::snprintf(text, sizeof text, "%03d", i);
            fontMgr->Print(0, 0, text, 0, 0, 256, 256, 0, 0.0f, 1.0f, 1.0f, 1.0f, 0);
        }
    kernel.SetDrawState(29);
    kernel.SetDrawState(33);
    FinishFrame();
}

// The exit code is kExitUndrawnFrame when a needed frame had been skipped, otherwise 1 if a
// picture or a closing write failed, and 0 if all went well.
int CGlobal::Run() {
    StartUp();
    pictures = ParseFramePictures(options.pngAt);
    for (;;) {
        // Frame may return before it finishes a frame, for example when BeginFrame fails.
        // Comparing the count before and after keeps AfterFrameShown from treating the previous
        // frame as a new one.
        const uint32_t shown = framesShown;
        plat::gpu::Device* device = options.skipUnwritten ? kernel.Device() : nullptr;
        // The frame about to run has the number shown + 1, because the counter only moves in
        // FinishFrame. The decision to skip must reach the device before Frame issues its draws.
        if (device) device->SkipDraws(!DrawsFrame(shown + 1), shown + 1);
        frameLog.Begin();
        const int more = Frame();
        if (framesShown != shown) AfterFrameShown();
        // (a menu's capture of the frame before, a save's picture)
        if (device)
            if (const uint32_t f = device->TakeBlindRead()) NoteUndrawn(f, "a picture read back");
        if (undrawnFrame) break;
        if (!more) break;
        if (FrameLimitReached()) break;
    }
    // ShutDown must run before undrawnFrame is read for the result, since writing the closing
    // pictures can itself discover an undrawn frame.
    const int rc = ShutDown() | (pictureFailed ? 1 : 0);
    return undrawnFrame ? kExitUndrawnFrame : rc;
}

// Tells whether a frame's picture will be needed. With 600 frames, a closing screenshot and a
// picture asked for at 300, only 300, 600 and the frames listed in drawAt are drawn.
bool CGlobal::DrawsFrame(uint32_t frame) const {
    if (!options.skipUnwritten) return true;
    const bool last = !options.screenshot.empty() || !options.saveIcon.empty();
    // A closing picture shows the last frame. Without a frame limit that frame cannot be known
    // beforehand, so then every frame is drawn.
    if (last && (options.frames <= 0 || frame == static_cast<uint32_t>(options.frames))) return true;
    for (const FramePicture& p : pictures)
        if (static_cast<uint32_t>(p.frame) == frame) return true;
    return std::find(options.drawAt.begin(), options.drawAt.end(), static_cast<int>(frame)) != options.drawAt.end();
}

// Frame 0 means nothing is missing and gives false. Each undrawn frame is reported, but only the
// first is kept in undrawnFrame, and that one ends the loop in Run.
bool CGlobal::NoteUndrawn(uint32_t frame, const char* what) {
    if (!frame) return false;
    std::fprintf(stderr, "game: %s needs frame %u, which was not drawn: run again with --draw-at %u\n", what, frame,
                 frame);
    if (!undrawnFrame) undrawnFrame = frame;
    return true;
}

// Asks the device whether its current picture is stale. When frames are not being skipped the
// device is not asked and the answer is false.
bool CGlobal::ShowsUndrawn(const char* what) {
    plat::gpu::Device* device = options.skipUnwritten ? kernel.Device() : nullptr;
    return device && NoteUndrawn(device->StaleFrame(nullptr), what);
}

// Writes the pictures requested for the frame just finished; several requests may name the same
// frame. A failed write is remembered for the exit code and does not stop the remaining ones.
void CGlobal::AfterFrameShown() {
    frameLog.End(kernel.pacingWaitUs);
    for (const FramePicture& p : pictures)
        if (static_cast<uint32_t>(p.frame) == framesShown) {
            // Drawing has to be finished before the target is read back, otherwise the file could
            // miss part of the frame.
            WaitDrawIdle();
            if (ShowsUndrawn(p.path.c_str())) continue;
            std::string error;
            if (!WriteScreenshot(p.path, &error)) {
                std::fprintf(stderr, "game: cannot write %s: %s\n", p.path.c_str(), error.c_str());
                pictureFailed = true;
            } else {
                std::printf("game: frame %d written to %s\n", p.frame, p.path.c_str());
            }
        }
}

// The order matters: root paths come before the pack archive and the file loads, textures before
// the font manager that takes their ids, and fonts before the save utility. Sound precedes the
// game's Setup, and the preload module is dropped only after Setup has loaded its files.
void CGlobal::StartUp() {
    kernel.roots.SetRoot1(dataRoot);
    kernel.roots.SetRoot2(dataRoot);
    kernel.roots.SetRoot3(dataRoot);
    kernel.roots.SetRoot4(dataRoot);
    OpenPackArchive(kernel.MakePath("data.lst"), kernel.MakePath("data.psa"));
    kernel.SetRootPath(dataRoot);
    // The logo movie closes the set-up: its decoder libraries load meanwhile
    // (the path needs the root just set).
    if (plat::FileExists(MakeRootPath("debug/movie/logo.avi"))) plat::PreloadMovieLibraries();
    Game().SetDataRoot(dataRoot);

    InitInput();

    // System pictures (if_mesen right after if_btl); the twice-named sheet shares its texture.
    static const int kLoadOrder[18] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 9, 10, 11, 13, 14, 15, 16, 17};
    // The order of loading differs from the order of the table, but each id is stored under its
    // table index, so users of systemTextures are unaffected.
    for (int i : kLoadOrder) systemTextures[i] = draw->LoadTexture(MakeRootPath(kSystemTextureNames[i]));

    // Message font, then the font manager over the system sheets.
    fontSink = std::make_unique<TexFontSink>(TexMgr());
    messageFont = std::make_unique<FontCfm2>();
    {
        const std::string utf8sjis = MakeRootPath("system/fontdat/utf8sjis.dat");
        const std::string sjisutf8 = MakeRootPath("system/fontdat/sjisutf8.dat");
        const std::string itf = MakeRootPath("system/fontdat/font.itf");
        messageFont->Load(fontSink.get(), 72, itf.c_str(), sjisutf8.c_str(), utf8sjis.c_str());
        messageFont->SetSizePercent(0);
    }
    fontMgr = std::make_unique<CFontMgr_V>();
    fontMgr->Init(fontSink.get(), MakeRootPath("system/pspfont.dat"), systemTextures[0], systemTextures[2],
                  systemTextures[1], systemTextures[3], messageFont.get());
    fontMgr->SetIconCallback([this](int code, int x, int y, float alpha, int size, int, int) {
        if (game) DrawFieldIcon(*game, code, x, y, alpha, size);
    });
    fontMgr->SetFixedPitch(16);
    BuildButtonGlyphTable(*game, fontMgr->ButtonGlyphTable());
    draw->SetFont(fontMgr.get());

    // Save utility (the two code-table paths are handed on, never opened),
    // then the capture buffer the save thumbnail is made from.
    SaveUtil_Setup(&kernel, fontMgr.get(), kGameTitle, 0, kernel.MakePath("system/utf2jis.bin"));
    SaveMenu_SetInputOverride(ScriptedSlotScreenInput);
    SaveUtil_SetRoot(kernel.MakePath(""));
    // Both capture sizes are filled in by this call. CGame::MakeSaveIcon passes them on together
    // with the buffer, so the three belong together and ReleaseGame clears them as one.
    captureBuffer = kernel.AllocCaptureBuffer(-1, -1, &captureWidth, &captureHeight);

    if (screenshot.Init() == 0) screenshot.SetOverlayImage(MakeRootPath("system/sslogo.png"), 480, 480);
    blackTexture = draw->LoadTexture(MakeRootPath("system/black.itp"));
    whiteTexture = draw->LoadTexture(MakeRootPath("system/white.itp"));
    LoadRippleTextures();
    LoadWeatherTextures();
    kernel.ShowMainWindow();

    InitSound();

    // The one-entry model cache starts empty; root 2 back at the data root.
    ClearModelCache();
    kernel.SetRoot2(dataRoot);

    // Title id: the file's first nine bytes, whatever it holds.
    ReadTitleId(titleId, MakeRootPath("savefile/titleid.txt"));

    WarmUpFrame(true);
    WarmUpFrame(false);

    game->BeginLoading(64, 1);
    game->Setup();
    std::printf("game: data %s, %d resident scripts, font metrics %s, logo movie %s, sound %s\n", dataRoot,
                game->residentScripts, fontMgr && fontMgr->IsLoaded() ? "loaded" : "missing",
                plat::FileExists(MakeRootPath("debug/movie/logo.avi")) ? "found" : "missing",
                !sound ? "off" : sound->ServerAnswered() ? "connected" : "not connected");
    // Set-up done: the preload module is no longer needed.
    if (preload) {
        // The module is taken out of use before it is deleted, so that no later file request is
        // directed to freed memory.
        SetCCLm(nullptr, 0);
        DeleteCCLm(preload);
        preload = nullptr;
    }
    game->EndLoading();
    framesShown = 0;  // --frames and scripted presses count the loop's frames
    StartMovie("logo", 1, 2);
    if (game->sound.playBgm) game->sound.playBgm(5, 0, 1, 0);
    if (!options.frameTimes.empty() && !frameLog.Open(options.frameTimes))
        std::fprintf(stderr, "game: cannot write %s\n", options.frameTimes.c_str());
}

// Writes the closing pictures while device, game and capture buffer still exist, then releases in
// dependency order. The font manager uses the message font and the font sink, so it goes first and
// the sink last; sound goes before the game because its callbacks live in the game object.
int CGlobal::ShutDown() {
    int rc = 0;
    if (!frameLog.Close()) {
        std::fprintf(stderr, "game: cannot write %s\n", options.frameTimes.c_str());
        rc = 1;
    }
    std::string error;
    // A run that met an undrawn frame writes nothing more: what it kept is
    // not what the frames show.
    if (!undrawnFrame && !options.screenshot.empty() && !ShowsUndrawn(options.screenshot.c_str()) &&
        !WriteScreenshot(options.screenshot, &error)) {
        std::fprintf(stderr, "game: cannot write %s: %s\n", options.screenshot.c_str(), error.c_str());
        rc = 1;
    }
    if (!undrawnFrame && !options.saveIcon.empty() && !WriteSaveIcon(options.saveIcon)) {
        std::fprintf(stderr, "game: cannot write %s\n", options.saveIcon.c_str());
        rc = 1;
    }
    // A skipped frame found here still sets undrawnFrame, which Run reads after this method
    // returns.
    if (options.skipUnwritten && kernel.Device())
        if (const uint32_t f = kernel.Device()->TakeBlindRead()) NoteUndrawn(f, "the save picture");

    // Shutdown.
    WaitDrawIdle();
    if (draw) draw->SetFont(nullptr);
    if (fontMgr) fontMgr->Release();
    fontMgr.reset();
    if (messageFont) messageFont->Release(true);
    messageFont.reset();
    fontSink.reset();
    ReleaseSound();
    ReleaseGame();
    return closeWriteFailed ? 1 : rc;
}

// The flag outlives the teardown: ShutDown reads it after ReleaseGame, so a failure during release
// still yields exit code 1.
void CGlobal::CloseWriteFailed(const char* path) {
    closeWriteFailed = true;
    std::fprintf(stderr, "game: cannot write %s\n", path ? path : "");
    plat::AlertFile("cannot write the file at close\n", path);
}

// With sound off the players stay null and the callbacks in game->sound stay empty, which is why
// the code in Frame tests a callback before calling it. The game object must already exist, since
// its options are read and its callbacks are set here.
void CGlobal::InitSound() {
    if (options.noSound) return;
    sound = std::make_unique<CSound>();
    char exe[260];
    GetExeDirectory(exe, sizeof exe);
    // The server program lives beside the game, not in the data; it reads
    // sound files from the data folder only.
    sound->SetDataFolder(dataRoot);
    sound->Connect(1, exe);
    FileSysSetSoundLink(sound.get());
    FileSysSetSoundFileNotice(&CSound::FileReadNotice);
    soundHost = std::make_unique<SoundHost>();
    soundHost->root = std::string(dataRoot) + "/";
    soundHost->channelOwner = &bgmChannel;
    soundHost->frameOwner = &kernel.frameSerial;
    soundHost->fieldOwner = [this] { return game && game->gameMain; };
    bgm = std::make_unique<BGMPlayer>();
    bgm->InitBGM(soundHost.get(), sound.get());
    // Switching music off is expressed as volume 0; the player is still created and its callbacks
    // are bound.
    bgm->SetBGMVolume(g_config.BgmOff ? 0 : ConfigVolumeLevel(g_config.BgmVolume));
    se = std::make_unique<SEPlayer>();
    {
        // The voice table's symbolic cells need the definition files; the
        // game's own set-up makes the "NORMAL" set again later.
        ScrOperatorBase& ops = ScrText();
        if (ops.NormalSet() < 0) ops.InitNormalPunct();
        VoiceTableSymbols symbols(ops);
        se->InitSoundTables(soundHost.get(), sound.get(), 10.0f, symbols.Evaluator());
    }
    se->SetSEVolume(g_config.SeOff ? 0 : ConfigVolumeLevel(g_config.SeVolume));
    se->SetVoiceVolume(ConfigVolumeLevel(g_config.VoiceVolume));
    // Characters step on workers; their positional sounds wait for the
    // main thread's flush at the end of each frame.
    seSink = std::make_unique<SEPlayerSink>(se.get());
    SetSE3DSink(seSink.get());
    envSe = std::make_unique<EnvSEManager>();
    envSe->InitEnvSE(se.get(), soundHost.get());
    envSe->SetEnvSEVolume(game->option[6]);
    // Box emitters stand in the current field's event boxes; a cylinder's
    // radius is kept squared there.
    envSe->getBox = [](int32_t index, EnvSEBox& box) {
        // The field is looked up on each call, because the current one can change or be absent.
        // Without a field or a matching box the emitter gets false and box is left untouched.
        GameMain* gm = FindCurrentGameMain();
        EvBoxRecord r;
        if (!gm || !gm->evBox.CopyBox(index, &r)) return false;
        box.shape = r.shape;
        for (int k = 0; k < 3; ++k) box.base[k] = r.pos[k];
        // For shape 1 the stored size is a square: 25 gives a width of 5. fabs keeps a negative
        // size from turning into NaN; other shapes use the size as it is.
        box.width = r.shape == 1 ? std::sqrt(std::fabs(r.size1)) : r.size1;
        box.halfDepth = r.size2;
        box.height = r.height;
        box.rotation = r.angle;
        return true;
    };
    // Most of these lambdas use bgm or se without testing them. They are valid only while the
    // players live, so ReleaseSound must empty the whole set before it destroys a player.
    GameSound& gs = game->sound;
    gs.playBgm = [this](int id, int start, int flag, int fade) { bgm->PlayBGM(id, start, flag, fade); };
    gs.stopBgm = [this](int frames) { bgm->StopBGM(frames); };
    gs.currentBgm = [this] { return static_cast<int>(bgm->GetCurrentBGM()); };
    gs.queryBgm = [this] { return bgm->QueryBGM(); };
    gs.updateBgm = [this] { bgm->UpdateBGM(); };
    gs.updateSe = [this] { se->UpdateSE(); };
    gs.stopAllSe = [this] { se->StopAllSE(); };
    gs.playSe = [this](int id, int volume) { se->PlaySE(id, volume, 0, 0, 0); };
    gs.playSeWith = [this](int id, int volume, int c) { se->PlaySE(id, volume, c, 0, 0); };
    gs.playVoice = [this](int id, int volume) { se->PlaySE(id, volume, 0, 0, 1); };
    gs.stopVoice = [this](int id) { se->StopVoiceLabel(id); };
    gs.playSe3D = [this](int id, float x, float y, float z, int volume, int c) {
        se->PlaySE3D(id, x, y, z, volume, c, 0, 0, 1.0f, 0);
    };
    gs.stopSe = [this](int id) { se->StopSE(id, 32, 0); };
    gs.setEnvSeState = [this](int key, int state) {
        if (envSe) envSe->SetEnvSEPlayState(key, state);
    };
    gs.playSeFull = [this](int id, int volume, int mode, int label, int voice) {
        se->PlaySE(id, volume, mode, label, voice);
    };
    gs.playSe3DFull = [this](int id, float x, float y, float z, int volume, int mode, int label, int voice) {
        se->PlaySE3D(id, x, y, z, volume, mode, label, 0, 1.0f, voice);
    };
    gs.stopSeLabel = [this](int label) { se->StopSELabel(label); };
    // The label's fade values go to the front end unchanged.
    gs.fadeSeLabel = [this](int label, int a, int b, int c, int frames) { se->FadeSELabel(label, a, b, c, frames); };
    gs.fadeBgm = [this](int percent, int frames) { bgm->FadeBGM(percent, frames); };
    gs.loadSe = [this](int id, int flag) { se->LoadSE(id, flag); };
    gs.isLoadedSe = [this](int id) { return se->IsLoadedSE(id); };
    gs.stopSeWith = [this](int id, int a, int b) { se->StopSE(id, a, b); };
    gs.bgmVolume = [this] { return static_cast<int>(bgm->GetBGMVolume()); };
    gs.seVolume = [this] { return static_cast<int>(se->GetSEVolume()); };
    gs.voiceVolume = [this] { return static_cast<int>(se->GetVoiceVolume()); };
    gs.setBgmVolume = [this](int level) { bgm->SetBGMVolume(level); };
    // The effect volume also drives the environment sounds, so changing one setting keeps both at
    // the same level.
    gs.setSeVolume = [this](int level) {
        se->SetSEVolume(level);
        if (envSe) envSe->SetEnvSEVolume(level);
    };
    gs.setVoiceVolume = [this](int level) { se->SetVoiceVolume(level); };
}

// The callbacks go first, so the game can no longer call a player that is being destroyed. The
// environment sounds and the 3D sink were both built on the effect player and are therefore reset
// before it. The CSound object is only disconnected here and is destroyed in ReleaseGame.
void CGlobal::ReleaseSound() {
    if (game) game->sound = GameSound{};
    if (bgm) bgm->StopBGM(0);
    if (se) se->StopAllSE();
    if (envSe) envSe->StopAllEnvSE();
    envSe.reset();
    bgm.reset();
    SetSE3DSink(nullptr);
    seSink.reset();
    se.reset();
    soundHost.reset();
    if (sound) {
        // The file system held a raw pointer to the sound object, which must be withdrawn before
        // the connection closes.
        FileSysSetSoundLink(nullptr);
        sound->Disconnect();
    }
}

int CGlobal::ReleaseGame() {
    WaitDrawIdle();
    StopMovie(*this);
    CAsyncMgr::ReleasePool();
    if (game) {
        game->efx->UnkeepTextures(1);
        game->efx->Release();
    }
    atode.Calc(0, 1);
    // A device event during the teardown must not reach a game that is partly released.
    kernel.Hooks().onDeviceLost = nullptr;
    kernel.Hooks().onDeviceReset = nullptr;
    if (game) {
        game->Release();
        // This is the counterpart of the placement new in Init: destructor first, then the block.
        // Clearing the pointer makes the later tests of game hold.
        game->~CGame();
        CoreFree(game);
        game = nullptr;
    }
    atode.Calc(0, 1);
    // The save icon belongs to this object whenever the game has a global, because
    // CGame::SaveIconSlot then refers to this field. It is freed after the game, which writes to
    // it.
    CoreFree(saveIcon);
    saveIcon = nullptr;
    kernel.FreeCaptureBuffer(captureBuffer);
    captureBuffer = nullptr;
    captureWidth = captureHeight = 0;
    for (int32_t& t : systemTextures) t = -1;
    blackTexture = whiteTexture = -1;
    SetShellDraw(nullptr);
    // The shell draw object was built over the texture manager, so it is unhooked and destroyed
    // before the textures are released.
    draw.reset();
    ResetLoadCC();
    WaitDrawIdle();
    TexMgr().ReleaseAll();
    TexMgr().Init(nullptr);
    kernel.SetDrawState(24);
    kernel.SetDrawState(33);
    kernel.Release();
    sound.reset();
    SetGlobalAtode(nullptr);
    atode.Release();
    return 1;
}

// Ends a frame for the main path, the movie path and the warm-up alike. One random number is drawn
// per frame, which moves the random sequence on at a steady rate. The counter is raised before the
// scripted keys are pushed, so they see the new frame number.
int CGlobal::FinishFrame() {
    const int r = kernel.EndFrame(0);
    plat::Rand();
    ++framesShown;
    PushScriptedKeys(framesShown);
    return r;
}

void CGlobal::ApplyScriptedInput() {
    // Scripted presses replace the pad read while any of them is held.
    uint32_t bits = 0;
    // A flag of its own is needed because bits stays 0 when only the stick is scripted.
    bool scripted = false;
    int axes[4] = {0, 0, 0, 0};
    // framesShown still counts finished frames here, so "60:3" is held during the frame that
    // follows the 60th, on each of its steps. Buttons of several active entries are combined,
    // while for one stick axis the last entry wins. The stick's codes 19 and 20 set axis 2 to -128
    // and 127, and 21 and 22 do the same on axis 3.
    for (const ScriptedPress& p : g_script)
        if (p.frame <= framesShown && framesShown <= p.last) {
            // Past the logical buttons: the right stick pushed left, right, up or down.
            if (p.button > kScriptedStickFirst - 1)
                axes[(p.button - kScriptedStickFirst) < 2 ? 2 : 3] = (p.button - kScriptedStickFirst) % 2 ? 127 : -128;
            else
                bits |= game->buttonMap.GetButtonBit(p.button, 1);
            scripted = true;
        }
    g_scriptedHeld = scripted;
    g_scriptedBits = bits;
    if (scripted) {
        padState.Step(padState.PastSlotScreen(bits), axes, 0);
        rawPadMask = bits;
        return;
    }
    padState.Update(&kernel, pad, &rawPadMask);
}

// Runs once per time step, not once per frame. Touch reads the pad state refreshed just before it,
// and the ripples read the touch state, so these calls must stay in this order.
void CGlobal::StepInput() {
    ++game->stepCounter;
    ApplyScriptedInput();
    touch.Update(padState);
    UpdateTouchRipples(touch);
}

// Returns 0 to end the loop and 1 to go on. Drawing comes before the updates, so a frame shows the
// state left by the steps of the frame before.
int CGlobal::Frame() {
    if (kernel.endRequest) return 0;
    // Picture buffers kept by the loads of the last frame (or the start-up) go.
    ReleaseScratchBytes();
    if (options.closeAt > 0 && framesShown == static_cast<uint32_t>(options.closeAt)) RequestWindowClose(kernel);
    if (!kernel.BeginFrame()) return 0;
    int n = kernel.GetFrameSteps();
    if (game->gameMain) {
        // The field step counts the held fast-forward button into the field's
        // counter; a movie or an open map or menu screen starts it over.
        if (movie || game->gameMain->screenObject) game->gameMain->fastForward = 0;
        n = FastForwardSteps(n, game->fieldFlags, game->gameMain->fastForward);
    }
    // Kept for code that wants to know how many steps of this frame are left; the update loop
    // counts it down, and it is set back to n after the frame.
    remainingSteps = static_cast<uint8_t>(n);
    const FrameCallbacks& cb = game->callbacks;

    // While a movie runs the game's update, overlay and post callbacks are not called, nor is the
    // play time advanced. Sound, the screen fade and deferred loads go on, and UpdateMovie is
    // called after the frame has ended.
    if (movie) {
        kernel.SetDrawState(24);
        kernel.SetDrawState(2, 1, 15);
        DrawMovie(*this, n);
        game->screenFade.Draw();
        DrawTouchRipples();
        if (renderPassFlag) {
            kernel.SetDrawState(33);
            kernel.SetDrawState(24);
        }
        kernel.SetDrawState(29);
        renderPassFlag = 1;
        MovieInput(*this, n);
        if (game->sound.updateBgm) game->sound.updateBgm();
        game->screenFade.Step();
        if (game->sound.updateSe) game->sound.updateSe();
        game->ProcessDeferredLoads();
        if (renderPassFlag) kernel.SetDrawState(33);
        renderPassFlag = 0;
        FinishFrame();
        UpdateMovie(*this, n);
        return kernel.endRequest ? 0 : 1;
    }

    kernel.SetDrawState(24);
    // Model effects: each live instance gets its own posed node, once a frame.
    if (game->gameMain && game->efx)
        game->efx->AnimateInstanceModels(&game->gameMain->GetViewBlockA(), &game->gameMain->GetViewBlockB());
    // drawRequest still holds the answer of the last update in the previous frame; when that was 0
    // the pre-draw callback and the open render pass are skipped.
    if (drawRequest && cb.preDraw) game->callbacks.preDraw(*game, 0, 0);
    kernel.SetDrawState(2, 1, 15);
    if (game->callbacks.overlay) game->callbacks.overlay(*game, 0, 0);
    DrawTouchRipples();
    kernel.SetDrawState(2, 1, 15);
    if (renderPassFlag) {
        kernel.SetDrawState(33);
        kernel.SetDrawState(24);
    }
    kernel.SetDrawState(29);
    if (drawRequest) {
        renderPassFlag = 1;
    } else {
        kernel.SetDrawState(33);
        renderPassFlag = 0;
    }

    PlayRecords::FlushTrophies(*game);
    for (int i = 0; i < n; ++i) {
        StepInput();
        // While the field is ending (its exit request set) no press reaches a
        // menu: a second decision there would ask its question again. (During
        // a save the field keeps them for the menu that started it.)
        if ((game->gameMain && game->gameMain->exitRequest) || game->loadRestore || game->inputBlock > 0) {
            padState.Clear(&rawPadMask);
            padState.ResetRepeat(&rawPadMask);
        }
        // A positive value blocks input on this step and then falls by one, cut down to 3 if it is
        // still higher. Left alone, 10 runs 3, 2, 1, 0 and so blocks four steps, while 2 blocks
        // two. A negative value blocks nothing and returns to 0.
        if (game->inputBlock > 0) {
            if (--game->inputBlock > 3) game->inputBlock = 3;
        } else if (game->inputBlock < 0) {
            game->inputBlock = 0;
        }
        drawRequest = 0;
        if (game->sound.updateBgm) game->sound.updateBgm();
        if (game->sound.updateSe) game->sound.updateSe();
        // The update is told whether this is the last and the first step of the frame; with a
        // single step both are true. A result of 0 ends the steps early and also turns off the
        // drawing at the start of the next frame.
        if (game->callbacks.update) drawRequest = static_cast<uint8_t>(game->callbacks.update(*game, i == n - 1, i == 0) != 0);
        UpdateRipples(1);
        if (!drawRequest) break;
        --remainingSteps;
    }
    // Positional sounds queued during the steps are played here, on the main thread and after the
    // last step.
    FlushQueuedSE3D();
    game->ProcessDeferredLoads();
    if (renderPassFlag) kernel.SetDrawState(33);
    renderPassFlag = 0;
    g_listState &= 4;
    // Receives the full step count, fast forward included, even when the loop above stopped early.
    // The same call polls the save utility and frees the save buffers once it is idle.
    game->TickPlayTime(n);
    FinishFrame();
    if (kernel.endRequest) return 0;
    remainingSteps = static_cast<uint8_t>(n);
    // A value of -1 means no music is waiting. The request is used up even when sound is off, so
    // it cannot come back later.
    if (game->pendingBgm >= 0) {
        if (game->sound.playBgm) game->sound.playBgm(game->pendingBgm, 0, 0, 0);
        game->pendingBgm = -1;
    }
    if (game->callbacks.post) game->callbacks.post(*game, 1, 0);
    atode.Calc(0, 0);
    return 1;
}

// The conditions run from left to right and stop at the first failure. The pixel count is checked
// before writing, since WritePng is told the window's width and height and not the length of the
// data. The caller may pass null for error.
bool CGlobal::WriteScreenshot(const std::string& path, std::string* error) {
    std::string reason = "no picture to read back";
    std::vector<uint32_t> px;
    plat::gpu::Device* device = kernel.Device();
    const uint32_t w = static_cast<uint32_t>(kernel.windowWidth), h = static_cast<uint32_t>(kernel.windowHeight);
    const bool ok = device && kernel.backBuffer && !plat::gpu::Failed(device->ReadRenderTarget(kernel.backBuffer, &px)) &&
                    px.size() >= size_t(w) * h && plat::WritePng(path, w, h, px.data(), false, &reason);
    if (!ok && error) *error = reason;
    return ok;
}

// Makes the same thumbnail and texts as a real save, without starting one. It returns false when
// there is no picture, as for a cleared game, or when the file cannot be written in full.
bool CGlobal::WriteSaveIcon(const std::string& path) {
    if (!game || !captureBuffer) return false;
    // What the field's menu does before a save: the shown frame into the capture buffer.
    WaitDrawIdle();
    kernel.CaptureScreen16(captureBuffer, -1, -1, captureWidth, captureHeight, 0);
    game->MakeSaveDescription();
    if (game->saveDescription) {
        // The buffer holds the title in its second half. The first half starts with the title
        // line, and the detail follows that line's terminating zero because MakeSaveDescription
        // cut the text at its first line break.
        const char* d = reinterpret_cast<const char*>(game->saveDescription);
        std::printf("save: %s | %s\n%s", d + kSaveDescriptionSize / 2, d, d + std::strlen(d) + 1);
    }
    const uint8_t* png = saveIcon;
    const int size = png ? game->saveIconSize : 0;
    bool ok = false;
    if (size > 0) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            ok = std::fwrite(png, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
            // fclose stands on the left so that the file is closed even after a short write, and a
            // failure to flush on closing also counts.
            ok = std::fclose(f) == 0 && ok;
        }
    }
    // Frees the icon that png points to, so this must come after the file is written. It is
    // reached on success and failure alike.
    game->FreeSaveBuffers();
    return ok;
}
