#include "gfx/window.h"

#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "gfx/kernel.h"
#include "platform/clock.h"
#include "platform/window.h"

int g_mouseX = 0, g_mouseY = 0;
uint8_t g_leftDown = 0, g_rightDown = 0;

CWindow::CWindow(C3DKV2* kernel, plat::Window* window) : kernel_(kernel), window_(window) {
    std::snprintf(title, sizeof title, "%s", "Kernel Class");
    std::snprintf(className, sizeof className, "%s", "Kernel Class");
}

CWindow::~CWindow() = default;

void CWindow::AddSizeMenu() {}
void CWindow::Show() {}

void CWindow::Pump() {
    if (!window_) return;
    window_->PumpEvents([this](const plat::WindowEvent& e) { WndProc(e); });
}

void CWindow::WndProc(const plat::WindowEvent& e) {
    switch (e.type) {
        case plat::WindowEvent::FocusGained: active = 1; break;
        case plat::WindowEvent::FocusLost: active = 0; break;
        default: break;
    }
}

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

void CWindow::ApplySizeCommand(int id) {
    int w = 0, h = 0;
    SizeOfCommand(id, g_config.WindowWidth, g_config.WindowHeight, &w, &h);
    if (window_ && w > 0 && h > 0) window_->SetClientSize(w, h);
}

bool CWindow::CursorInClient(int*, int*) { return false; }
void CWindow::SetCursorVisible(bool visible) { cursorHidden_ = !visible; }
bool CWindow::DebugKeyHeld(DebugKey) const { return false; }

void C3DKV2::ShowResetFailure() { std::fprintf(stderr, "err: リストア失敗\n"); }

int C3DKV2::SaveWindowInfo() { return 0; }
