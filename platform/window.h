#pragma once
// The main window: an SDL window of a given client size, windowed or full
// screen, able to carry a GL 3.3 core context. Headless with
// SDL_VIDEODRIVER=offscreen (no display needed).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace plat {

struct WindowEvent {
    enum Type {
        None,
        CloseRequested,  // the user asked to close; nothing quits until RequestQuit
        Terminate,       // a signal (SIGINT, SIGTERM) asked the process to end: no question
        FocusGained,
        FocusLost,
        Minimized,
        Restored,
        Resized,  // a, b: new client width, height
        Moved,    // a, b: new client position on the desktop
        KeyDown,  // a: scan code (SDL numbering), b: key code
        KeyUp,
        MouseMove,   // a, b: client pixels
        MouseDown,   // a, b: client pixels; button
        MouseUp,
        MouseWheel,  // a, b: cursor in client pixels; delta
    };
    enum Button { ButtonLeft = 1, ButtonMiddle = 2, ButtonRight = 3 };
    Type type = None;
    int a = 0, b = 0;
    int button = 0;     // MouseDown / MouseUp
    int delta = 0;      // MouseWheel: 120 per notch, positive away from the user
    uint32_t time = 0;  // milliseconds on the SDL tick clock when the event happened
};

// A rectangle of the desktop: the client area's position and size.
struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The twelve window-size commands (ids 1000..1011) come from Alt+1 .. Alt+9,
// Alt+0, Alt+Minus and Alt+Equals.
constexpr int kSizeMenuFirstId = 1000;
constexpr int kSizeMenuCount = 12;

class Window {
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Where the next Create puts the window (centred when never set).
    void SetStartPosition(int x, int y);
    // Creates the window (hidden when `visible` is false). False and a reason on failure.
    bool Create(const std::string& title, int clientWidth, int clientHeight, bool fullScreen, bool visible = true,
                std::string* error = nullptr);
    void Destroy();
    bool IsOpen() const { return handle_ != nullptr; }

    void SetClientSize(int width, int height);
    void GetClientSize(int* width, int* height) const;
    bool IsFullScreen() const { return fullScreen_; }
    void SetTitle(const std::string& title);
    std::string GetTitle() const;
    // Leaves the minimised or maximised state.
    void Restore();

    // The restored (normal) client rectangle, also while minimised: what the
    // window comes back to. False when there is no window.
    bool GetPlacement(WindowRect* rect) const;
    // Restores the window and gives it this client rectangle.
    void SetPlacement(const WindowRect& rect);

    // Drains pending events; calls `sink` for each (may be empty). Every raw
    // SDL event also goes to the raw hook when one is set (the input layer).
    // Returns false once RequestQuit was called.
    bool PumpEvents(const std::function<void(const WindowEvent&)>& sink = {});
    using RawEventHook = std::function<void(const void* sdlEvent)>;
    void SetRawEventHook(RawEventHook hook) { rawHook_ = std::move(hook); }
    // The game's answer to CloseRequested (or its own decision to end).
    void RequestQuit() { quit_ = true; }
    bool QuitRequested() const { return quit_; }
    bool HasFocus() const { return focus_; }

    // Called with the id (1000..1011) of a window-size command.
    void SetSizeMenuHandler(std::function<void(int id)> handler) { sizeMenu_ = std::move(handler); }

    // Cursor shown or hidden over the client area.
    void ShowCursor(bool show);
    // Last known cursor position in client pixels.
    void GetCursorClientPos(int* x, int* y) const;
    // Keeps mouse events coming while the cursor is outside the window.
    void SetMouseCapture(bool capture);
    // Text input (and the input-method editor) off.
    void StopTextInput();

    // Tests: queues an event as the system would deliver it to this window;
    // the next PumpEvents translates it like a real one. Keys carry the scan
    // code in `a` and the modifier mask (SDL numbering) in `b`. A time other
    // than 0 is kept as the event's time; 0 takes SDL's time of the push.
    void InjectEvent(const WindowEvent& event);

    void* NativeHandle() const { return handle_; }  // SDL_Window*

private:
    bool TranslateKey(const void* sdlEvent);
    void NoteNormalRect();

    void* handle_ = nullptr;
    bool fullScreen_ = false;
    bool quit_ = false;
    bool focus_ = true;
    bool hasStart_ = false;
    int startX_ = 0, startY_ = 0;
    int mouseX_ = 0, mouseY_ = 0;
    WindowRect normal_;
    RawEventHook rawHook_;
    std::function<void(int)> sizeMenu_;
};

// False when windows cannot be seen: no display in the environment, the
// off-screen or dummy video driver asked for, or (once a window was made)
// SDL running on such a driver because the display could not be reached.
// Tools then work headless.
bool DisplayAvailable();

// The file mappings before the video system loaded the graphics driver
// (set by the first StartVideo).
std::vector<MappedRange>& MappingsBeforeVideo();
// Starts the video subsystem (once for the process; windows need it) and
// names the driver SDL settled on in `driver`. False and a reason when no
// driver starts at all.
bool StartVideo(std::string* driver, std::string* error = nullptr);
// True for the drivers that show nothing ("offscreen", "dummy").
bool IsHeadlessVideoDriver(const std::string& driver);

}  // namespace plat
