/*
 * Wraps one SDL window kept in an opaque handle, and turns SDL's event queue into the WindowEvent
 * values the program reads. Create brings up SDL video through StartVideo before it makes the
 * window; most other methods do nothing, or give empty results, while the handle is null.
 * PumpEvents drains the queue, and InjectEvent feeds the same queue, so injected input takes the
 * same path as real input. Both the geometry calls and the events keep the remembered normal
 * rectangle up to date, so the placement survives minimizing, maximizing and full screen.
 */
#include "platform/window.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/alert.h"

namespace plat {

namespace {
SDL_Window* Sdl(void* h) { return static_cast<SDL_Window*>(h); }

// Normal means that none of the three flags is set. Desktop full screen counts as full screen too,
// because its SDL flag contains the SDL_WINDOW_FULLSCREEN bit.
bool IsNormal(SDL_Window* w) {
    return !(SDL_GetWindowFlags(w) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN));
}

// Window-size command of an Alt+key chord, or 0.
int SizeMenuId(int scancode) {
    // SDL numbers the scancodes of 1 to 9 consecutively with 0 after 9, so key 1 gives offset 0
    // and key 9 gives offset 8, while 0 needs its own case to give offset 9. Scancodes name key
    // positions, so the chords do not depend on the keyboard layout.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return kSizeMenuFirstId + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return kSizeMenuFirstId + 9;
    if (scancode == SDL_SCANCODE_MINUS) return kSizeMenuFirstId + 10;
    if (scancode == SDL_SCANCODE_EQUALS) return kSizeMenuFirstId + 11;
    return 0;
}
}  // namespace

Window::~Window() { Destroy(); }

// Only remembered here: Create reads it, so a window that is already open does not move. It stays
// in force for every later Create.
void Window::SetStartPosition(int x, int y) {
    hasStart_ = true;
    startX_ = x;
    startY_ = y;
}

// An existing window is destroyed first, even if the new one then fails, so after a false result
// there is no window. The error pointer may be null.
bool Window::Create(const std::string& title, int clientWidth, int clientHeight, bool fullScreen, bool visible,
                    std::string* error) {
    Destroy();
    if (clientWidth <= 0 || clientHeight <= 0) {
        if (error) *error = "bad window size";
        return false;
    }
    std::string driver;
    if (!StartVideo(&driver, error)) return false;
    // The device draws into its own targets and copies to the window, so the
    // window needs no depth buffer of its own.
    SDL_GL_ResetAttributes();
    // GL attributes are read when the window is created, so they have to be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    if (fullScreen) flags |= SDL_WINDOW_FULLSCREEN;
    const int x = hasStart_ ? startX_ : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const int y = hasStart_ ? startY_ : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    SDL_Window* w = SDL_CreateWindow(title.c_str(), x, y, clientWidth, clientHeight, flags);
    if (!w) {
        if (error) *error = SDL_GetError();
        return false;
    }
    handle_ = w;
    // The quit question and the alerts open on this window, not under it.
    if (visible) SetMessageBoxParent(w);
    fullScreen_ = fullScreen;
    quit_ = false;
    // Focus is assumed until SDL reports a loss through PumpEvents.
    focus_ = true;
    mouseX_ = mouseY_ = 0;
    // The position is read back because a centred window only has real coordinates once it exists.
    // The size is the requested one, so a full-screen start still has a normal size to report.
    SDL_GetWindowPosition(w, &normal_.x, &normal_.y);
    normal_.width = clientWidth;
    normal_.height = clientHeight;
    return true;
}

// Repeated calls do nothing. The message box parent is dropped while the window still exists, so
// that no alert is attached to a destroyed one.
void Window::Destroy() {
    if (!handle_) return;
    ForgetMessageBoxParent(handle_);
    SDL_DestroyWindow(Sdl(handle_));
    handle_ = nullptr;
}

void Window::SetClientSize(int width, int height) {
    if (handle_ && width > 0 && height > 0) {
        SDL_SetWindowSize(Sdl(handle_), width, height);
        NoteNormalRect();
    }
}

void Window::GetClientSize(int* width, int* height) const {
    int w = 0, h = 0;
    if (handle_) SDL_GetWindowSize(Sdl(handle_), &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

void Window::SetTitle(const std::string& title) {
    if (handle_) SDL_SetWindowTitle(Sdl(handle_), title.c_str());
}

std::string Window::GetTitle() const {
    const char* t = handle_ ? SDL_GetWindowTitle(Sdl(handle_)) : nullptr;
    return t ? t : "";
}

void Window::Restore() {
    if (handle_) SDL_RestoreWindow(Sdl(handle_));
}

// Leaves the last rectangle alone unless the window is normal. If an 800x600 window is flagged as
// maximized when its new size is reported, normal_ still says 800x600.
void Window::NoteNormalRect() {
    if (!handle_ || !IsNormal(Sdl(handle_))) return;
    SDL_GetWindowPosition(Sdl(handle_), &normal_.x, &normal_.y);
    SDL_GetWindowSize(Sdl(handle_), &normal_.width, &normal_.height);
}

// Reads the live geometry of a normal window, otherwise falls back to the remembered one. On
// false, rect is left untouched.
bool Window::GetPlacement(WindowRect* rect) const {
    if (!handle_ || !rect) return false;
    WindowRect r = normal_;
    if (IsNormal(Sdl(handle_))) {
        SDL_GetWindowPosition(Sdl(handle_), &r.x, &r.y);
        SDL_GetWindowSize(Sdl(handle_), &r.width, &r.height);
    }
    *rect = r;
    return true;
}

// Restoring comes first so that the rectangle applies to the normal window and not to a maximized
// or minimized one. normal_ takes the requested values directly instead of reading them back.
void Window::SetPlacement(const WindowRect& rect) {
    if (!handle_ || rect.width <= 0 || rect.height <= 0) return;
    SDL_RestoreWindow(Sdl(handle_));
    SDL_SetWindowPosition(Sdl(handle_), rect.x, rect.y);
    SDL_SetWindowSize(Sdl(handle_), rect.width, rect.height);
    normal_ = rect;
}

void Window::ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

// While the pointer is over this window SDL is asked directly; otherwise the result is the last
// position PumpEvents saw in a motion or button event, or 0,0 if there was none since Create.
void Window::GetCursorClientPos(int* x, int* y) const {
    int cx = mouseX_, cy = mouseY_;
    if (handle_ && SDL_GetMouseFocus() == Sdl(handle_)) SDL_GetMouseState(&cx, &cy);
    if (x) *x = cx;
    if (y) *y = cy;
}

void Window::SetMouseCapture(bool capture) {
    if (handle_) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

void Window::StopTextInput() { SDL_StopTextInput(); }

// Builds the SDL event that PumpEvents would translate back and queues it; the sink sees it at the
// next pump. For keys, in.a is a scancode and in.b a modifier mask, whereas PumpEvents delivers
// the key code in b.
void Window::InjectEvent(const WindowEvent& in) {
    if (!handle_) return;
    const Uint32 id = SDL_GetWindowID(Sdl(handle_));
    SDL_Event e{};
    // The window id matters: PumpEvents drops window events that carry another id.
    auto windowEvent = [&](Uint8 kind, int d1 = 0, int d2 = 0) {
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = kind;
        e.window.data1 = d1;
        e.window.data2 = d2;
    };
    switch (in.type) {
        case WindowEvent::None: return;
        case WindowEvent::CloseRequested: windowEvent(SDL_WINDOWEVENT_CLOSE); break;
        case WindowEvent::Terminate: e.type = SDL_QUIT; break;
        case WindowEvent::FocusGained: windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); break;
        case WindowEvent::FocusLost: windowEvent(SDL_WINDOWEVENT_FOCUS_LOST); break;
        case WindowEvent::Minimized: windowEvent(SDL_WINDOWEVENT_MINIMIZED); break;
        case WindowEvent::Restored: windowEvent(SDL_WINDOWEVENT_RESTORED); break;
        // SIZE_CHANGED is the kind PumpEvents translates. Injecting it reports a size without
        // resizing the window, and NoteNormalRect still reads the real one.
        case WindowEvent::Resized: windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, in.a, in.b); break;
        case WindowEvent::Moved: windowEvent(SDL_WINDOWEVENT_MOVED, in.a, in.b); break;
        case WindowEvent::KeyDown:
        case WindowEvent::KeyUp:
            e.type = in.type == WindowEvent::KeyDown ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = id;
            e.key.state = in.type == WindowEvent::KeyDown ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = static_cast<SDL_Scancode>(in.a);
            e.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(in.a));
            e.key.keysym.mod = static_cast<Uint16>(in.b);
            break;
        case WindowEvent::MouseMove:
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = id;
            e.motion.x = in.a;
            e.motion.y = in.b;
            break;
        case WindowEvent::MouseDown:
        case WindowEvent::MouseUp:
            e.type = in.type == WindowEvent::MouseDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = id;
            e.button.button = static_cast<Uint8>(in.button);
            e.button.state = in.type == WindowEvent::MouseDown ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = in.a;
            e.button.y = in.b;
            break;
        case WindowEvent::MouseWheel:
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = id;
            // One notch is 120 units. A delta of 60 gives y = 0 by integer division, but preciseY
            // = 0.5, which PumpEvents prefers and turns back into 60.
            e.wheel.y = in.delta / 120;
            e.wheel.preciseY = static_cast<float>(in.delta) / 120.0f;
            e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            break;
    }
    if (in.time != 0) {
        // SDL would stamp it with its own clock as it is pushed: an event of a
        // set time is queued as it is (past the input's event watch).
        e.common.timestamp = in.time;
        SDL_PeepEvents(&e, 1, SDL_ADDEVENT, 0, 0);
        return;
    }
    SDL_PushEvent(&e);
}

// Accepts Alt, with or without Shift, but not with Ctrl or the GUI key. True means the key press
// is swallowed, which also holds for auto-repeats, though these do not run the command again. The
// matching key release is still delivered.
bool Window::TranslateKey(const void* raw) {
    const auto& e = *static_cast<const SDL_Event*>(raw);
    if (e.type != SDL_KEYDOWN || !(e.key.keysym.mod & KMOD_ALT) || (e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)))
        return false;
    const int id = SizeMenuId(e.key.keysym.scancode);
    if (!id) return false;
    if (sizeMenu_ && !e.key.repeat) sizeMenu_(id);
    return true;
}

// Empties the queue, calling the sink synchronously for each translated event. With no window,
// ours is 0 and the window id checks are off. A Terminate is only passed on; the result depends on
// quit_ alone.
bool Window::PumpEvents(const std::function<void(const WindowEvent&)>& sink) {
    const Uint32 ours = handle_ ? SDL_GetWindowID(Sdl(handle_)) : 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // The hook runs before any filtering, so it also sees other windows' events and swallowed
        // chords.
        if (rawHook_) rawHook_(&e);
        WindowEvent out;
        out.time = e.common.timestamp;
        switch (e.type) {
            case SDL_QUIT:  // SIGINT or SIGTERM (a closed last window is no quit, see StartVideo)
                out.type = WindowEvent::Terminate;
                break;
            case SDL_WINDOWEVENT:
                if (ours && e.window.windowID != ours) break;
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED: focus_ = true; out.type = WindowEvent::FocusGained; break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: focus_ = false; out.type = WindowEvent::FocusLost; break;
                    case SDL_WINDOWEVENT_MINIMIZED: out.type = WindowEvent::Minimized; break;
                    case SDL_WINDOWEVENT_RESTORED: out.type = WindowEvent::Restored; break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        out.type = WindowEvent::Resized;
                        out.a = e.window.data1;
                        out.b = e.window.data2;
                        NoteNormalRect();
                        break;
                    case SDL_WINDOWEVENT_MOVED:
                        out.type = WindowEvent::Moved;
                        out.a = e.window.data1;
                        out.b = e.window.data2;
                        NoteNormalRect();
                        break;
                    case SDL_WINDOWEVENT_CLOSE: out.type = WindowEvent::CloseRequested; break;
                    default: break;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (TranslateKey(&e)) break;
                out.type = e.type == SDL_KEYDOWN ? WindowEvent::KeyDown : WindowEvent::KeyUp;
                out.a = e.key.keysym.scancode;
                out.b = e.key.keysym.sym;
                break;
            case SDL_MOUSEMOTION:
                if (ours && e.motion.windowID != ours) break;
                out.type = WindowEvent::MouseMove;
                // The stored position also serves wheel events, which take their coordinates from
                // it.
                out.a = mouseX_ = e.motion.x;
                out.b = mouseY_ = e.motion.y;
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (ours && e.button.windowID != ours) break;
                out.type = e.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::MouseDown : WindowEvent::MouseUp;
                out.a = mouseX_ = e.button.x;
                out.b = mouseY_ = e.button.y;
                out.button = e.button.button;
                break;
            case SDL_MOUSEWHEEL: {
                if (ours && e.wheel.windowID != ours) break;
                // A flipped wheel reports reversed signs, so they are turned back to give one
                // direction for both settings.
                const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                const float notches = e.wheel.preciseY != 0.0f ? e.wheel.preciseY : static_cast<float>(e.wheel.y);
                out.type = WindowEvent::MouseWheel;
                out.a = mouseX_;
                out.b = mouseY_;
                // Adding half a unit away from zero makes the truncating cast round: 0.33 notches
                // is 39.6, then 40.1, giving 40 instead of 39.
                out.delta = static_cast<int>(notches * flip * 120.0f + (notches * flip >= 0 ? 0.5f : -0.5f));
                break;
            }
            default: break;
        }
        // Events that were filtered out or have no translation still have type None here and stop
        // at this point.
        if (out.type != WindowEvent::None && sink) sink(out);
    }
    return !quit_;
}

// Empty until the first StartVideo fills it through this reference.
std::vector<MappedRange>& MappingsBeforeVideo() {
    static std::vector<MappedRange> before;
    return before;
}

bool StartVideo(std::string* driver, std::string* error) {
    // A close is a request the game answers; SDL must not turn it into a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The video subsystem is started once and stays up for the life of the
    // process: shutting it down unloads the GL driver, which leaves its own
    // allocations behind.
    static const int videoUp = [] {
        // Taken before SDL starts, so that files mapped by the video start itself are not in the
        // list.
        MappingsBeforeVideo() = FileMappingsNow();
        return SDL_InitSubSystem(SDL_INIT_VIDEO);
    }();
    // Kept from the first call because later SDL calls can overwrite the error text. A failed
    // start is not retried: each later call returns false with this same reason.
    static const std::string failure = videoUp != 0 ? SDL_GetError() : "";
    if (videoUp != 0) {
        if (error) *error = failure;
        return false;
    }
    const char* current = SDL_GetCurrentVideoDriver();
    if (driver) *driver = current ? current : "";
    return true;
}

bool IsHeadlessVideoDriver(const std::string& driver) { return driver == "offscreen" || driver == "dummy"; }

// Does not start video itself. Before StartVideo the answer rests on the environment alone, so it
// can change from true to false once SDL has picked a driver.
bool DisplayAvailable() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return false;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
    // Once video is up, the driver SDL settled on decides: with a display
    // that cannot be reached it falls back to one that shows nothing.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        const char* current = SDL_GetCurrentVideoDriver();
        return current && !IsHeadlessVideoDriver(current);
    }
    return true;
}

}  // namespace plat
