#pragma once
// The main window: an SDL window of a given client size, windowed or full
// screen, able to carry a GL 3.3 core context. Headless with
// SDL_VIDEODRIVER=offscreen (no display needed).
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

struct WindowEvent {
    enum Type { None, Quit, FocusGained, FocusLost, Minimized, Restored, Resized, KeyDown, KeyUp };
    Type type = None;
    int a = 0, b = 0;  // Resized: width, height; keys: scan code, key code
};

class Window {
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates the window (hidden when `visible` is false). False and a reason on failure.
    bool Create(const std::string& title, int clientWidth, int clientHeight, bool fullScreen, bool visible = true,
                std::string* error = nullptr);
    void Destroy();
    bool IsOpen() const { return handle_ != nullptr; }

    void SetClientSize(int width, int height);
    void GetClientSize(int* width, int* height) const;
    bool IsFullScreen() const { return fullScreen_; }
    void SetTitle(const std::string& title);

    // Drains pending events; calls `sink` for each (may be empty). Every raw
    // SDL event also goes to the raw hook when one is set (the input layer).
    // Returns false once a quit was requested.
    bool PumpEvents(const std::function<void(const WindowEvent&)>& sink = {});
    using RawEventHook = std::function<void(const void* sdlEvent)>;
    void SetRawEventHook(RawEventHook hook) { rawHook_ = std::move(hook); }
    bool QuitRequested() const { return quit_; }
    bool HasFocus() const { return focus_; }

    void* NativeHandle() const { return handle_; }  // SDL_Window*

private:
    void* handle_ = nullptr;
    bool fullScreen_ = false;
    bool quit_ = false;
    bool focus_ = true;
    RawEventHook rawHook_;
};

}  // namespace plat
