#pragma once
// The global object: owns the engine services (graphics kernel, deferred
// releases, input, screenshot parameters, sound client) and the game object,
// runs start-up, the frame loop and shutdown.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/atode.h"
#include "app/frametimes.h"
#include "app/game.h"
#include "app/pad.h"
#include "app/padstate.h"
#include "app/screenshot.h"
#include "app/touchinput.h"
#include "app/touchpanels.h"
#include "gfx/kernel.h"

class CSound;
class BGMPlayer;
class SEPlayer;
class SEPlayerSink;
class EnvSEManager;
struct SoundHost;
struct CCLmModule;
class TexShellDraw;
class TexFontSink;
class FontCfm2;
class CFontMgr_V;
struct SAviMgr;

// How the process was started (command line).
struct ShellOptions {
    std::string dataRoot;        // empty: the executable's folder
    int frames = 0;              // > 0: stop after this many frames
    int closeAt = 0;             // > 0: the window is asked to close on this frame
    std::string screenshot;      // PNG written after the last frame
    // PNGs written after chosen frames: "frame:file,...".
    std::string pngAt;
    bool trace = false;          // the field's steps (map changes, events) printed as they happen
    uint32_t fieldAutoReturn = 0;
    // Logical buttons pressed on given frames (unattended runs): "frame:button,...".
    std::string script;
    bool noSound = false;
    std::string saveIcon;  // PNG: the save thumbnail made after the last frame
    bool noPace = false;     // frames follow each other without waiting (timing runs)
    bool oneStep = false;    // one logic step a frame, whatever the frame's time (repeatable runs)
    int frameSteps = 1;      // with oneStep: logic steps a frame (2: every frame as slow as on a loaded machine)
    std::vector<int> frameStepPattern;  // with oneStep: the steps of each frame in turn, repeated (empty: frameSteps)
    std::string frameTimes;  // file of the work time of each frame, one line each (ms)
    // Only the frames a picture is kept of are drawn (and drawAt): a picture or
    // a read-back that needs another ends the run, naming it.
    bool skipUnwritten = false;
    std::vector<int> drawAt;
};

// The exit status of a run that skipped a frame it needed (--skip-unwritten).
constexpr int kExitUndrawnFrame = 3;

// A picture asked for after a given frame (--png-at).
struct FramePicture {
    int frame;
    std::string path;
};
// "frame:file,..." (frames above 0) into out; false when the text is not of that form.
bool ParseFramePictures(const std::string& text, std::vector<FramePicture>* out);
inline std::vector<FramePicture> ParseFramePictures(const std::string& text) {
    std::vector<FramePicture> out;
    ParseFramePictures(text, &out);
    return out;
}

// Steps of one frame after fast-forward: counter c (held steps of the
// fast-forward button) doubles n from 45 and quadruples it from 90 while the
// three field bits 0x31 are set; otherwise the counter is cleared.
int FastForwardSteps(int n, uint32_t fieldFlags, int8_t& counter);

class CGlobal {
public:
    CGlobal();
    ~CGlobal();
    CGlobal(const CGlobal&) = delete;
    CGlobal& operator=(const CGlobal&) = delete;

    int Init(const ShellOptions& options);
    // StartUp, the frame loop until the end or the frame count, ShutDown:
    // its exit status.
    int Run();
    // Everything before the first frame of the loop: data, fonts, sound,
    // warm-up frames, the game's set-up and the logo movie.
    void StartUp();
    // Writes what the options ask for after the last frame, then releases
    // everything. 1 when an output or a file of the close could not be
    // written, else 0.
    int ShutDown();
    int Frame();
    int FinishFrame();
    // After a frame was shown: its work time and the pictures asked for it.
    void AfterFrameShown();
    // The run's frame count (--frames) has been shown.
    bool FrameLimitReached() const {
        return options.frames > 0 && framesShown >= static_cast<uint32_t>(options.frames);
    }
    // One logic step's input: the frame counter, the pad (or the scripted
    // presses), the touch layer and its ripples.
    void StepInput();
    int ReleaseGame();
    const char* MakeRootPath(const char* relative) { return kernel.MakeRootPath(relative); }
    int IsMovieIdle() const { return movie == nullptr ? 1 : 0; }
    int StartMovie(const char* name, int a, int b);

    // Frames shown so far and the picture of the last one (headless runs).
    uint32_t framesShown = 0;
    bool WriteScreenshot(const std::string& path, std::string* error = nullptr);

    C3DKV2 kernel;
    Atode atode;
    CPad pad;
    PadState padState;
    TouchPanels panels;
    TouchInput touch;
    CScreenShotCtrl screenshot;
    std::unique_ptr<CSound> sound;
    std::unique_ptr<SoundHost> soundHost;
    uint8_t bgmChannel = 0;  // the BGM channel byte, toggled by each new tune
    std::unique_ptr<BGMPlayer> bgm;
    std::unique_ptr<SEPlayer> se;
    std::unique_ptr<SEPlayerSink> seSink;  // the characters' positional sounds, flushed once a frame
    std::unique_ptr<EnvSEManager> envSe;  // environment sounds
    std::unique_ptr<TexShellDraw> draw;
    std::unique_ptr<TexFontSink> fontSink;
    std::unique_ptr<FontCfm2> messageFont;
    std::unique_ptr<CFontMgr_V> fontMgr;
    uint32_t rawPadMask = 0;
    int32_t renderPassFlag = 0;
    SAviMgr* movie = nullptr;
    CGame* game = nullptr;
    CCLmModule* preload = nullptr;
    int32_t blackTexture = -1, whiteTexture = -1;
    int32_t systemTextures[18];
    uint8_t highClock = 0;
    char dataRoot[260] = {};
    char titleId[10] = {};
    uint8_t drawRequest = 0;
    uint8_t remainingSteps = 0;
    ShellOptions options;
    FrameTimeLog frameLog;
    // Save services: the thumbnail block "icon0" of the last save, and the
    // kernel's capture buffer the thumbnail is made from.
    uint8_t* saveIcon = nullptr;
    uint16_t* captureBuffer = nullptr;
    int captureWidth = 0, captureHeight = 0;
    // Captures the last frame and writes the save thumbnail (--save-icon).
    bool WriteSaveIcon(const std::string& path);
    // A file the close could not write: said to the player (alert and
    // standard error); the process then ends with a failure status.
    void CloseWriteFailed(const char* path);
    bool closeWriteFailed = false;
    // Pictures of --png-at, and whether one could not be written.
    std::vector<FramePicture> pictures;
    bool pictureFailed = false;
    // Set when a picture or a read-back met what a skipped frame left undrawn:
    // that frame, and the run ends with kExitUndrawnFrame.
    uint32_t undrawnFrame = 0;
    bool DrawsFrame(uint32_t frame) const;
    bool NoteUndrawn(uint32_t frame, const char* what);
    // With --skip-unwritten: whether the shown picture holds what an undrawn
    // frame left (that frame is then named for what).
    bool ShowsUndrawn(const char* what);

private:
    void InitInput();
    void ApplyScriptedInput();
    void WarmUpFrame(bool digits);
    void InitSound();
    void ReleaseSound();
};

extern CGlobal* g_global;

// The eighteen system textures, in the order other code reads their ids.
extern const char* const kSystemTextureNames[18];
