/*
 * Turns platform window events into the game's input state and handles closing, resizing and the
 * saved placement. Pump feeds each event to WndProc, which updates the mouse globals, button
 * capture, focus and wheel total, or starts the closing sequence. Mouse positions and the reported
 * picture rectangle both derive from the kernel's letterbox, scaled to the current client area, so
 * the two calculations must stay in step. Closing goes through a confirmation, or straight on in
 * full screen, and saves the placement before asking the platform to quit.
 */
#include "gfx/window.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/config.h"
#include "core/safefile.h"
#include "gfx/kernel.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/window.h"

// Render pixels of the picture, not clamped: over a letterbox bar or outside the window they can
// be negative or beyond the render size.
int g_mouseX = 0, g_mouseY = 0;
uint8_t g_leftDown = 0, g_rightDown = 0;

namespace {
// SDL scan codes of the two timing keys.
[[maybe_unused]] constexpr int kScancodeLeftControl = 0x1D;  // keyboard scan codes of the input layer
[[maybe_unused]] constexpr int kScancodeLeftShift = 0x2A;
}  // namespace

// The window may be null and is checked at each use; the kernel is used unchecked by the other
// methods.
CWindow::CWindow(C3DKV2* kernel, plat::Window* window) : kernel_(kernel), window_(window) {
    std::snprintf(title, sizeof title, "%s", "Kernel Class");
    std::snprintf(className, sizeof className, "%s", "Kernel Class");
    if (window_) window_->StopTextInput();
}

CWindow::~CWindow() {
    if (window_) {
        // The handler captured this object, so it must be removed before the object goes.
        window_->SetSizeMenuHandler(nullptr);
        if (captureButtons) window_->SetMouseCapture(false);
    }
}

void CWindow::AddSizeMenu() {
    if (window_) window_->SetSizeMenuHandler([this](int id) { ApplySizeCommand(id); });
}

void CWindow::Show() {}

void CWindow::Pump() {
    if (!window_) return;
    window_->PumpEvents([this](const plat::WindowEvent& e) { WndProc(e); });
    // The signed difference stays right when a 32-bit clock wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. Once the time is over the original title returns and the next close asks afresh.
    if (closeWaiting_ && static_cast<int32_t>(plat::NowMs() - closeAskedAt_) > static_cast<int32_t>(kCloseAgainMs)) {
        closeWaiting_ = false;
        window_->SetTitle(shownTitle_);
    }
}

// SaveWindowInfo also returns 0 when saving is switched off, so the setting is checked before a
// write failure is reported. A failed save does not stop the quit.
void CWindow::ConfirmedClose() {
    closeWaiting_ = false;
    if (!kernel_->SaveWindowInfo() && kernel_->savePlacement && kernel_->Hooks().closeWriteFailed)
        kernel_->Hooks().closeWriteFailed(kernel_->MakePath("windowinfo.ini"));
    if (kernel_->Hooks().saveSystemMemory) kernel_->Hooks().saveSystemMemory();
    if (window_) window_->RequestQuit();
}

void CWindow::AskToClose() {
    if (kernel_->fullScreen) return ConfirmedClose();
    // The second close of the game's own confirmation.
    if (closeWaiting_ && static_cast<int32_t>(plat::NowMs() - closeAskedAt_) <= static_cast<int32_t>(kCloseAgainMs))
        return ConfirmedClose();
    switch (plat::AskYesNo("是否想退出游戏？", "退出确认")) {
        case plat::BoxAnswer::Yes: ConfirmedClose(); break;
        case plat::BoxAnswer::No: break;
        case plat::BoxAnswer::NotShown:
            // Quitting unasked would lose the player's game: ask through the title bar.
            closeWaiting_ = true;
            closeAskedAt_ = plat::NowMs();
            if (window_) {
                shownTitle_ = window_->GetTitle();
                window_->SetTitle(shownTitle_ + " - close again to quit");
            }
            std::fprintf(stderr, "game: close the window again within %u s to quit\n", kCloseAgainMs / 1000);
            break;
    }
}

// A picture from 60 to 660 in a window height of 720, shown in a client area 1080 high, gives y =
// 60 * 1080 / 720 = 90 and height 900. Without any usable height the whole client area is
// returned.
void CWindow::GetPictureRect(int* x, int* y, int* width, int* height) const {
    int cw = 0, ch = 0;
    if (window_) window_->GetClientSize(&cw, &ch);
    const C3DKV2& k = *kernel_;
    const int wh = k.windowHeight > 0 ? k.windowHeight : ch;
    // The back buffer (window size, bars included) is stretched over the client area.
    *x = 0;
    *width = cw;
    *y = wh > 0 ? static_cast<int>(static_cast<int64_t>(k.letterboxTop) * ch / wh) : 0;
    *height = wh > 0 ? static_cast<int>(static_cast<int64_t>(k.letterboxBottom - k.letterboxTop) * ch / wh) : ch;
}

// The handler is told the current rectangle at once, so it need not wait for a resize. An empty
// one stops the reports.
void CWindow::SetPictureRectHandler(PictureRectHandler handler) {
    pictureRect_ = std::move(handler);
    NotePictureRect();
}

void CWindow::NotePictureRect() {
    if (!pictureRect_) return;
    int x, y, w, h;
    GetPictureRect(&x, &y, &w, &h);
    pictureRect_(x, y, w, h);
}

void CWindow::WndProc(const plat::WindowEvent& e) {
    using E = plat::WindowEvent;
    switch (e.type) {
        case E::CloseRequested: AskToClose(); break;
        case E::Terminate:
            std::fprintf(stderr, "game: ended by a signal: closing as confirmed\n");
            ConfirmedClose();
            break;
        case E::Resized: NotePictureRect(); break;
        case E::FocusGained:
            active = 1;
            clickActivateTime = e.time;
            break;
        case E::FocusLost: active = 0; break;
        case E::MouseMove: {
            // Positions in render pixels of the picture: the letterbox bars are
            // taken off and the picture's own height is the scale.
            int cw = 1, ch = 1;
            if (window_) window_->GetClientSize(&cw, &ch);
            // At least 1 each way, as both sizes can end up as divisors below.
            if (cw < 1) cw = 1;
            if (ch < 1) ch = 1;
            const C3DKV2& k = *kernel_;
            const int wh = k.windowHeight > 0 ? k.windowHeight : ch;
            const int64_t top = static_cast<int64_t>(k.letterboxTop) * ch / wh;
            int64_t pic = static_cast<int64_t>(k.letterboxBottom - k.letterboxTop) * ch / wh;
            if (pic < 1) pic = 1;
            // The 16-bit cast restores the sign of positions left of or above the client area,
            // which capture can deliver: 65535 becomes -1.
            g_mouseX = static_cast<int>(static_cast<int64_t>(static_cast<int16_t>(e.a)) * k.renderWidth / cw);
            // With a top of 90, a picture height of 900 and a render height of 272, a client y of
            // 540 becomes (540 - 90) * 272 / 900 = 136.
            g_mouseY = static_cast<int>((static_cast<int16_t>(e.b) - top) * k.renderHeight / pic);
            break;
        }
        case E::MouseDown: {
            const int bit = e.button == E::ButtonLeft ? 1 : e.button == E::ButtonRight ? 2 : 0;
            if (!bit) break;
            // The click that activated the window is no touch.
            if (e.time - clickActivateTime < 16) break;
            // Capture begins with the first button and ends with the last, so a drag leaving the
            // window still delivers its release. With both held the mask is 3; releasing the left
            // leaves 2 and keeps the capture.
            if (!captureButtons && window_) window_->SetMouseCapture(true);
            captureButtons |= bit;
            (bit == 1 ? g_leftDown : g_rightDown) = 1;
            break;
        }
        case E::MouseUp: {
            const int bit = e.button == E::ButtonLeft ? 1 : e.button == E::ButtonRight ? 2 : 0;
            if (!bit) break;
            captureButtons &= ~bit;
            if (!captureButtons && window_) window_->SetMouseCapture(false);
            (bit == 1 ? g_leftDown : g_rightDown) = 0;
            break;
        }
        case E::MouseWheel: wheelTotal += e.delta; break;
        default: break;
    }
}

// Ids 1000 to 1004 scale the given size by percent, and 1005 to 1011 choose a fixed width at
// 480:272, so 1006 gives 720 x 408. Other ids return the size unchanged.
void CWindow::SizeOfCommand(int id, int cw, int ch, int* w, int* h) {
    static const int percent[5] = {50, 100, 200, 300, 400};
    static const int widths[7] = {480, 720, 960, 1200, 1440, 1680, 1920};
    const int k = id - 1000;
    if (k >= 0 && k < 5) {
        *w = cw * percent[k] / 100;
        *h = ch * percent[k] / 100;
    } else if (k >= 5 && k < 12) {
        *w = widths[k - 5];
        *h = *w * 272 / 480;
    } else {
        *w = cw;
        *h = ch;
    }
}

// Percentages apply to the kernel's window size, not the current client area. The window is
// restored before it is resized.
void CWindow::ApplySizeCommand(int id) {
    int w = 0, h = 0;
    SizeOfCommand(id, kernel_->windowWidth, kernel_->windowHeight, &w, &h);
    if (!window_ || w <= 0 || h <= 0) return;
    window_->Restore();
    window_->SetClientSize(w, h);
    NotePictureRect();
}

// The outputs are written only when the result is true.
bool CWindow::CursorInClient(int* x, int* y) {
    if (!window_) return false;
    int cx = 0, cy = 0, cw = 0, ch = 0;
    window_->GetCursorClientPos(&cx, &cy);
    window_->GetClientSize(&cw, &ch);
    if (cx < 0 || cy < 0 || cx > cw || cy > ch) return false;  // edges belong to the client area
    plat::WindowRect r;
    window_->GetPlacement(&r);
    *x = r.x + cx;
    *y = r.y + cy;
    return true;
}

void CWindow::SetCursorVisible(bool visible) {
    // The flag holds the opposite of visibility, so equality means the state really changes;
    // repeated requests do not reach the platform.
    if (window_ && cursorHidden_ == visible) window_->ShowCursor(visible);
    cursorHidden_ = !visible;
}

// Any key other than kDebugNoPacing reads the left Control key. Builds with NDEBUG always answer
// false.
bool CWindow::DebugKeyHeld(DebugKey key) const {
#ifndef NDEBUG
    return plat::IsKeyDown(key == kDebugNoPacing ? kScancodeLeftShift : kScancodeLeftControl);
#else
    (void)key;
    return false;
#endif
}

void C3DKV2::ShowResetFailure() { plat::MessageBoxOk("リストア失敗", "err"); }

// A window at 100, 50 of 960 x 544 is stored as 100, 50, 1060, 594 in four little-endian 32-bit
// values. The result is 1 only when all 16 bytes were written and the file closed properly.
int C3DKV2::SaveWindowInfo() {
    if (!savePlacement || !window_) return 0;
    plat::WindowRect r;
    if (!window_->GetPlacement(&r)) return 0;
    // Left, top, right, bottom of the restored rectangle.
    uint8_t bytes[16];
    WriteI32LE(bytes, r.x);
    WriteI32LE(bytes + 4, r.y);
    WriteI32LE(bytes + 8, r.x + r.width);
    WriteI32LE(bytes + 12, r.y + r.height);
    CSafeFile f;
    if (!f.Open(MakePath("windowinfo.ini"), "wb")) return 0;
    const int n = f.Write(bytes, 1, 16);
    // A full disk may show only when the file is closed.
    const bool closed = f.Close();
    return n == 16 && closed ? 1 : 0;
}
