#pragma once
// The main window's procedure: close confirmation, placement file, resizing
// from the size commands, mouse position and buttons for the touch
// emulation, the wheel, activation, and text input off.
#include <cstdint>
#include <functional>
#include <string>

namespace plat {
class Window;
struct WindowEvent;
}  // namespace plat
class C3DKV2;

// Shared with the touch emulation: mouse position in render pixels, buttons.
extern int g_mouseX, g_mouseY;
extern uint8_t g_leftDown, g_rightDown;

class CWindow {
public:
    CWindow(C3DKV2* kernel, plat::Window* window);
    ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // Installs the twelve window-size commands (ids 1000..1011).
    void AddSizeMenu();
    void Show();
    // Pumps the window's events through WndProc.
    void Pump();
    // The window procedure for one event.
    void WndProc(const plat::WindowEvent& event);
    // Applies size command id 1000..1011 (client size from the table).
    void ApplySizeCommand(int id);
    // Client size of a size command for a configured window size.
    static void SizeOfCommand(int id, int configuredW, int configuredH, int* w, int* h);

    // Where the picture (the letterboxed render area) lies in the client
    // area, in client pixels. The handler gets it at once and again whenever
    // the client size changes.
    using PictureRectHandler = std::function<void(int x, int y, int width, int height)>;
    void SetPictureRectHandler(PictureRectHandler handler);
    void GetPictureRect(int* x, int* y, int* width, int* height) const;

    // When the system box cannot be shown, a second close within this time
    // confirms (the window title asks for it).
    static constexpr uint32_t kCloseAgainMs = 5000;

    bool CursorInClient(int* x, int* y);
    void SetCursorVisible(bool visible);
    int GetWheelTotal() const { return wheelTotal; }

    // Timing keys of debug builds (left Shift: no pacing, left Control: 300 ms frames).
    enum DebugKey { kDebugNoPacing, kDebugSlowFrames };
    bool DebugKeyHeld(DebugKey key) const;

    int active = 1;
    uint32_t clickActivateTime = 0;
    int imeResultSeen = 0, imeCompositionSeen = 0;
    char title[100] = {};
    char className[100] = {};
    int wheelTotal = 0;
    int captureButtons = 0;  // bit 1 left, bit 2 right

private:
    void AskToClose();
    // A close the player confirmed (or a signal): placement, system memory, quit.
    void ConfirmedClose();
    void NotePictureRect();

    C3DKV2* kernel_;
    plat::Window* window_;
    bool cursorHidden_ = false;
    PictureRectHandler pictureRect_;
    bool closeWaiting_ = false;  // a close waits for its second
    uint32_t closeAskedAt_ = 0;
    std::string shownTitle_;
};
