#include "platform/window.h"

#include <SDL2/SDL.h>

namespace plat {

namespace {
SDL_Window* Sdl(void* h) { return static_cast<SDL_Window*>(h); }
}  // namespace

Window::~Window() { Destroy(); }

bool Window::Create(const std::string& title, int clientWidth, int clientHeight, bool fullScreen, bool visible,
                    std::string* error) {
    Destroy();
    if (clientWidth <= 0 || clientHeight <= 0) {
        if (error) *error = "bad window size";
        return false;
    }
    // The video subsystem is started once and stays up for the life of the
    // process: shutting it down unloads the GL driver, which leaves its own
    // allocations behind.
    static const int videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO);
    if (videoUp != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    // The device draws into its own targets and copies to the window, so the
    // window needs no depth buffer of its own.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    if (fullScreen) flags |= SDL_WINDOW_FULLSCREEN;
    SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, clientWidth,
                                     clientHeight, flags);
    if (!w) {
        if (error) *error = SDL_GetError();
        return false;
    }
    handle_ = w;
    fullScreen_ = fullScreen;
    quit_ = false;
    focus_ = true;
    return true;
}

void Window::Destroy() {
    if (!handle_) return;
    SDL_DestroyWindow(Sdl(handle_));
    handle_ = nullptr;
}

void Window::SetClientSize(int width, int height) {
    if (handle_ && width > 0 && height > 0) SDL_SetWindowSize(Sdl(handle_), width, height);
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

bool Window::PumpEvents(const std::function<void(const WindowEvent&)>& sink) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (rawHook_) rawHook_(&e);
        WindowEvent out;
        switch (e.type) {
            case SDL_QUIT:
                quit_ = true;
                out.type = WindowEvent::Quit;
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED: focus_ = true; out.type = WindowEvent::FocusGained; break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: focus_ = false; out.type = WindowEvent::FocusLost; break;
                    case SDL_WINDOWEVENT_MINIMIZED: out.type = WindowEvent::Minimized; break;
                    case SDL_WINDOWEVENT_RESTORED: out.type = WindowEvent::Restored; break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        out.type = WindowEvent::Resized;
                        out.a = e.window.data1;
                        out.b = e.window.data2;
                        break;
                    case SDL_WINDOWEVENT_CLOSE: quit_ = true; out.type = WindowEvent::Quit; break;
                    default: break;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                out.type = e.type == SDL_KEYDOWN ? WindowEvent::KeyDown : WindowEvent::KeyUp;
                out.a = e.key.keysym.scancode;
                out.b = e.key.keysym.sym;
                break;
            default: break;
        }
        if (out.type != WindowEvent::None && sink) sink(out);
    }
    return !quit_;
}

}  // namespace plat
