// Shows the input state live: the 19 logical buttons (held and pressed),
// both sticks and the combined directions, the raw button mask, the wheel,
// and the touch panels (front finger, drag, tap, hold, pinch, rear finger).
// With a display it opens a window and follows keyboard, mouse and pad until
// the window closes; headless (SDL_VIDEODRIVER=offscreen or dummy) it plays
// a short scripted input through SDL itself (a virtual pad, pushed keys and
// mouse) and writes the state as a PNG.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "app/dotfont.h"
#include "app/pad.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "app/touchpanels.h"
#include "core/config.h"
#include "platform/clock.h"
#include "platform/gpu_device.h"
#include "platform/input.h"
#include "platform/png_writer.h"
#include "platform/window.h"

namespace {

// The texture, the window, the back buffer and the PNG all take this size, and the coordinates in
// Draw are absolute, so changing it means laying the picture out again. The touch panel is drawn
// at 480 x 272, exactly half of it.
constexpr int kW = 960, kH = 544;

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: padview [--out FILE.png] [--frames N] [--live] [--help]\n"
                 "  Shows the pad, keyboard and mouse as the game reads them.\n"
                 "  With a display: a live window (close it, or --frames N, to end).\n"
                 "  Headless (SDL_VIDEODRIVER=offscreen or dummy): plays scripted input\n"
                 "  through SDL and writes the state to FILE.png (default padview.png).\n"
                 "  --live shows the live view even without a display (offscreen window);\n"
                 "  with --frames N and --out it saves the last frame shown.\n");
}


// A software picture of 32-bit 0xAARRGGBB pixels stored row by row from the top left. The shapes
// and the text end in Put, which clips, so callers may pass coordinates that run off the picture.
class Canvas {
public:
    Canvas() : px(static_cast<size_t>(kW) * kH, 0xFF202428u) {}
    void Fill(uint32_t c) { std::fill(px.begin(), px.end(), c); }
    void Put(int x, int y, uint32_t c) {
        // Points outside are dropped here, since a stick knob or finger mark may reach past an
        // edge. Pixel (10, 2) lands at index 2 * 960 + 10 = 1930.
        if (x >= 0 && y >= 0 && x < kW && y < kH) px[static_cast<size_t>(y) * kW + x] = c;
    }
    void Rect(int x0, int y0, int w, int h, uint32_t c) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) Put(x, y, c);
    }
    void Frame(int x0, int y0, int w, int h, uint32_t c) {
        Rect(x0, y0, w, 1, c);
        Rect(x0, y0 + h - 1, w, 1, c);
        Rect(x0, y0, 1, h, c);
        Rect(x0 + w - 1, y0, 1, h, c);
    }
    void Disc(int cx, int cy, int r, uint32_t c) {
        // Both ends are included, so a disc is 2r + 1 pixels wide: radius 8 gives 17.
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                if (x * x + y * y <= r * r) Put(cx + x, cy + y, c);
    }
    void Ring(int cx, int cy, int r, uint32_t c) {
        // One point per degree. At the largest radius used, 60, neighbouring points lie about 1.05
        // pixels apart, so the outline looks closed; a much larger ring would break up into dots.
        for (int a = 0; a < 360; ++a) {
            const double t = a * 3.14159265 / 180;
            Put(cx + static_cast<int>(std::lround(r * std::cos(t))), cy + static_cast<int>(std::lround(r * std::sin(t))), c);
        }
    }
    void Line(int x0, int y0, int x1, int y1, uint32_t c) {
        // Steps once per pixel along the longer axis, which leaves no gaps. From (0,0) to (4,2), n
        // is 4 and y goes 0, 0, 1, 1, 2. When both ends are the same point n is 0, and the tests
        // below avoid dividing by it and draw that one point.
        const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= n; ++i)
            Put(x0 + (n ? (x1 - x0) * i / n : 0), y0 + (n ? (y1 - y0) * i / n : 0), c);
    }
    void Text(int x, int y, const std::string& s, uint32_t c, int scale = 2) {
        for (char ch : s) {
            // A glyph is seven rows of five bits with 0x10 as the leftmost column. A character
            // without a glyph draws nothing but still advances x, so the text after it stays
            // aligned. The advance of six columns leaves a one-column gap: 12 pixels at scale 2.
            if (const uint8_t* rows = DotGlyphRows(ch))
                for (int row = 0; row < 7; ++row)
                    for (int col = 0; col < 5; ++col)
                        if (rows[row] & (0x10 >> col)) Rect(x + col * scale, y + row * scale, scale, scale, c);
            x += 6 * scale;
        }
    }
    std::vector<uint32_t> px;
};

// The whole input chain, shared by the live and the scripted run. Start hands map and touch the
// addresses of the members state and panels, and later calls don't pass them again, so a View must
// not be copied or moved once started.
struct View {
    CPad pad;
    PadState state;
    ButtonMap map;
    TouchPanels panels;
    TouchInput touch;
    uint32_t rawMask = 0;
    // Starts above the limit of 10 that Draw tests, so nothing flashes before the first tap. A tap
    // then shows for ten steps, about a third of a second at 33 ms.
    int lastTap = 100;  // steps since the last tap, for a flash
    float tapPos[2] = {};
    // Reads the key and pad maps from g_config, so main fills those and starts the SDL input
    // before calling this.
    void Start() {
        pad.SetupMaps(g_config.KeyboardMap, g_config.GamePadMap);
        pad.Init();
        map.SetDefaults(&state);
        SetupTouchPanels(panels);
        touch.Init(&panels);
    }
    void Step() {
        // The pad state has to be refreshed before touch.Update, which takes it as its input;
        // swapped, touch would run one step behind.
        state.Update(nullptr, pad, &rawMask);
        touch.Update(state);
        if (touch.IsTapped()) {
            lastTap = 0;
            touch.GetTouchPos(&tapPos[0], &tapPos[1]);
        } else {
            ++lastTap;
        }
    }
};

// Indexed by logical button number, as is kHints below; the two tables and the loop over 19 in
// Draw must keep the same length and order.
const char* const kNames[19] = {"ATTACK", "GUARD", "CHANGE", "STEP", "EXTRA", "SKILL", "CAMP", "MAP", "LEFT", "RIGHT",
                                "UP", "DOWN", "CONFIRM", "CANCEL", "ITEM", "FREE VIEW", "LOCK", "CAMERA", "MENU 2"};
// Fixed text that isn't read from the maps in g_config, so a change to the default maps has to be
// repeated here by hand.
const char* const kHints[19] = {"X  B1", "Z  B0", "S  B3", "C  B2", "V  B5", "B  B4", "NUM8 B9", "NUM2 B8",
                                "ENTER HAT", "SPACE HAT", "NUM4 HAT", "NUM6 HAT", "X  B1", "C  B2", "A  B6",
                                "D  B7", "T  B10", "-", "NUM9"};

std::string Hex(uint32_t v) {
    char b[16];
    // Pads to five digits, so 0x41 shows as 00041. A larger value prints in full, and eight digits
    // still fit the buffer.
    std::snprintf(b, sizeof b, "%05X", v);
    return b;
}

std::string Num(int v) { return std::to_string(v); }

// Repaints the whole canvas from the view without changing the view, so it can be called at any
// point between steps.
void Draw(const View& v, Canvas& c) {
    c.Fill(0xFF202428u);
    c.Text(16, 12, "PADVIEW", 0xFFFFFFFFu, 3);
    c.Text(200, 18, std::string("MASK ") + Hex(v.rawMask) + "  WHEEL " + Num(v.state.axis[5]) +
                        "  PAD " + (v.pad.joystick ? "YES" : "NO") + "  TOUCH MODE " + Num(v.touch.touchActive),
           0xFFB0C4DEu);

    // Logical buttons: filled while held, bright edge on a press (yellow on a repeat pulse).
    for (int l = 0; l < 19; ++l) {
        // Ten buttons to a column. Button 13 is column 1, row 3, so its box starts at x = 12 + 232
        // = 244 and y = 52 + 120 = 172.
        const int col = l / 10, row = l % 10;
        const int x = 12 + col * 232, y = 52 + row * 40;
        // This range test relies on the four direction constants being consecutive, with kBtnLeft
        // first and kBtnDown last.
        const bool directions = l >= kBtnLeft && l <= kBtnDown;
        const int held = directions ? v.map.IsHeldWithStick(l) : v.map.IsHeld(l, 1);
        const int pressed = directions ? v.map.IsPressedWithStick(l) : v.map.IsPressed(l, 1);
        c.Rect(x, y, 224, 34, held ? 0xFF2E8B57u : 0xFF343A40u);
        // The value 3 must be tested before plain non-zero, or a repeat pulse would get the white
        // edge of a first press.
        c.Frame(x, y, 224, 34, pressed == 3 ? 0xFFFFD700u : pressed ? 0xFFFFFFFFu : 0xFF5A6270u);
        c.Text(x + 6, y + 4, Num(l) + " " + kNames[l], 0xFFFFFFFFu);
        c.Text(x + 6, y + 21, kHints[l], 0xFF9AA5B1u, 1);
    }

    // Sticks.
    auto stick = [&](int cx, int cy, int ax, int ay, const char* label) {
        c.Ring(cx, cy, 60, 0xFF8090A0u);
        c.Rect(cx - 60, cy, 121, 1, 0xFF404850u);
        c.Rect(cx, cy - 60, 1, 121, 0xFF404850u);
        // Scales an axis value to the ring's radius: 127 moves the knob 59 pixels and -128 moves
        // it 60, so its centre stays on or inside the ring.
        c.Disc(cx + ax * 60 / 128, cy + ay * 60 / 128, 8, 0xFFFF8C00u);
        // The label sits 86 pixels down to clear the lower direction dot, which ends 80 below the
        // left stick's centre.
        c.Text(cx - 60, cy + 86, std::string(label) + " " + Num(ax) + "," + Num(ay), 0xFFFFFFFFu);
    };
    stick(570, 130, v.state.axis[0], v.state.axis[1], "L");
    stick(780, 130, v.state.axis[2], v.state.axis[3], "R");
    // Combined directions (right, left, up, down) around the left stick.
    const int dx[4] = {74, -74, 0, 0}, dy[4] = {0, 0, -74, 74};
    for (int d = 0; d < 4; ++d)
        c.Disc(570 + dx[d], 130 + dy[d], 6, v.state.stickHeld[d] ? 0xFF7CFC00u : 0xFF404850u);

    // Front panel at half scale (the touch object's own 480 x 272 units), rear finger in red.
    const int px = 480, py = 262;
    c.Rect(px, py, 480, 272, 0xFF101418u);
    c.Frame(px, py, 480, 272, 0xFF8090A0u);
    c.Text(px + 6, py + 6, "TOUCH", 0xFF9AA5B1u);
    const TouchPanel& front = v.panels.panels[0];
    if (front.touching) {
        const TouchReport& r = v.panels.RecentReport(0, 0);
        // Panel reports are in units twice as fine as this drawing, so they are halved: a report
        // of (600, 400) is drawn 300 right and 200 down from the panel's corner. The positions
        // from v.touch below are used unscaled.
        c.Disc(px + r.x / 2, py + r.y / 2, 7, 0xFF00BFFFu);
    }
    if (v.touch.GetDragState() == 1 || v.touch.GetDragState() == 2) {
        float sx, sy, ex, ey;
        v.touch.GetDragStart(&sx, &sy);
        v.touch.GetDragPos(&ex, &ey);
        c.Line(px + static_cast<int>(sx), py + static_cast<int>(sy), px + static_cast<int>(ex), py + static_cast<int>(ey),
               0xFF00BFFFu);
    }
    if (v.touch.GetHoldState() == 1 || v.touch.GetHoldState() == 2) {
        float hx, hy;
        v.touch.GetTouchPos(&hx, &hy);
        c.Ring(px + static_cast<int>(hx), py + static_cast<int>(hy), 16, 0xFFFFD700u);
    }
    // Uses the position View::Step saved at the tap, so the flash stays in place when the finger
    // moves on.
    if (v.lastTap < 10) c.Ring(px + static_cast<int>(v.tapPos[0]), py + static_cast<int>(v.tapPos[1]), 12, 0xFFFFFFFFu);
    if (v.touch.GetPinchState() == 1 || v.touch.GetPinchState() == 2) {
        const PinchPoints& p = v.touch.GetPinchNow();
        c.Disc(px + static_cast<int>(p.x1), py + static_cast<int>(p.y1), 5, 0xFFDA70D6u);
        c.Disc(px + static_cast<int>(p.x2), py + static_cast<int>(p.y2), 5, 0xFFDA70D6u);
    }
    const TouchPanel& rear = v.panels.panels[1];
    if (rear.touching) {
        const TouchReport& r = v.panels.RecentReport(1, 0);
        c.Ring(px + r.x / 2, py + r.y / 2, 9, 0xFFFF4040u);
    }
    char line[128];
    std::snprintf(line, sizeof line, "TAP %d  HOLD %d  DRAG %d  PINCH %d (%.2f)", v.touch.GetTapCount(),
                  v.touch.GetHoldState(), v.touch.GetDragState(), v.touch.GetPinchState(),
                  static_cast<double>(v.touch.GetPinchScale()));
    c.Text(px + 6, py + 256, line, 0xFFB0C4DEu, 1);
}

// Scripted input for the headless picture, through SDL's own queue and a
// virtual pad: Attack held, the left stick up-right, the d-pad's up, the
// key C (Step), and a left-button drag on the front panel with the right
// button on the rear.
void ScriptStep(int step) {
    using namespace plat;
    // The presses go out once and have no matching release, so the buttons, keys and both mouse
    // buttons are still down when the picture is drawn.
    if (step == 0) {
        // Without a virtual pad the script carries on, and the keys and the mouse still show in
        // the picture.
        if (AttachVirtualPad()) {
            SetVirtualPadButton(1, true);  // east: pad button 1, Attack
            SetVirtualPadAxis(2, 20000);   // right stick
            SetVirtualPadAxis(3, -26000);
        }
        PushKeyEvent(scan::C, true);
        PushKeyEvent(scan::Space, true);  // left stick right from the keyboard
        PushMouseMotion(300, 200);
        PushMouseButton(0, true, 300, 200);
        PushMouseButton(1, true, 300, 200);
    }
    // One move per step, so the touch code sees a drag that grows gradually instead of a jump. It
    // ends at (600, 320) in step 12.
    if (step > 0 && step <= 12) PushMouseMotion(300 + step * 25, 200 + step * 10);
    DrainEvents();
}

bool Headless() {
    // An unset variable gives null and counts as having a display. The names are compared exactly,
    // so another driver name or spelling also selects the live window.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// This is the vertex layout handed to DrawPrimitiveUP: 32 bytes, with field order and size that
// must agree with the format set through kFvfTmpVtex.
struct V2 {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

// A negative frame count runs until the window is closed, while 0 sets everything up and returns
// without showing a frame. An empty shot means no picture is saved.
int RunWindow(View& view, int frames, const std::string& shot) {
    using namespace plat::gpu;
    plat::Window window;
    std::string err;
    if (!window.Create("padview", kW, kH, false, true, &err)) {
        std::fprintf(stderr, "padview: %s\n", err.c_str());
        return 1;
    }
    PresentParams pp;
    pp.backBufferWidth = kW;
    pp.backBufferHeight = kH;
    auto dev = Device::Create(window, pp, &err);
    if (!dev) {
        std::fprintf(stderr, "padview: %s\n", err.c_str());
        return 1;
    }
    Texture* tex = nullptr;
    // Larger than the canvas in both directions; the picture fills just the top left corner, and
    // the quad's u and v limit drawing to that part.
    if (Failed(dev->CreateTexture(1024, 1024, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &tex))) {
        std::fprintf(stderr, "padview: no texture\n");
        return 1;
    }
    TouchPanels::SetPictureRect(0, 0, kW, kH);
    Canvas canvas;
    uint32_t next = plat::NowMs();
    for (int f = 0; frames < 0 || f < frames; ++f) {
        // Events are pumped before the step so that it reads this frame's input. Closing the
        // window ends the loop even when frames remain.
        if (!window.PumpEvents()) break;
        view.Step();
        Draw(view, canvas);
        LockedRect lr;
        if (!Failed(tex->LockRect(0, &lr, nullptr, 0))) {
            // Copied row by row because the texture's pitch is set by the device and need not
            // equal the canvas row of 960 * 4 = 3840 bytes. If the lock fails, the texture keeps
            // its earlier contents for this frame.
            for (int y = 0; y < kH; ++y)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &canvas.px[static_cast<size_t>(y) * kW],
                            kW * 4);
            tex->UnlockRect(0);
        }
        dev->BeginScene();
        dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        dev->SetRenderState(RS_ZENABLE, 0);
        dev->SetRenderState(RS_ALPHABLENDENABLE, 0);
        dev->SetRenderState(RS_CULLMODE, CULL_NONE);
        dev->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
        dev->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
        dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
        dev->SetTexture(0, tex);
        dev->SetFVF(kFvfTmpVtex);
        // The used share of the texture: 960 / 1024 = 0.9375 across and 544 / 1024 = 0.53125 down.
        const float u = kW / 1024.0f, v = kH / 1024.0f;
        // Strip order: top left, top right, bottom left, bottom right. With rhw at 1 the positions
        // are already screen pixels and go through no transform.
        const V2 q[4] = {{0, 0, 0, 1, ~0u, 0, 0, 0},
                         {kW, 0, 0, 1, ~0u, 0, u, 0},
                         {0, kH, 0, 1, ~0u, 0, 0, v},
                         {kW, kH, 0, 1, ~0u, 0, u, v}};
        dev->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(V2));
        dev->SetTexture(0, nullptr);
        dev->EndScene();
        // Read back before Present, since the back buffer's contents can't be relied on
        // afterwards. Without a frame limit no frame is known to be the last, so nothing is saved;
        // the same holds when the window closes early.
        if (!shot.empty() && frames >= 0 && f == frames - 1) {
            // The last frame as the window shows it.
            Surface* bb = nullptr;
            std::vector<uint32_t> px;
            dev->GetRenderTarget(0, &bb);
            dev->ReadRenderTarget(bb, &px);
            bb->Release();
            if (px.size() >= static_cast<size_t>(kW) * kH && plat::WritePng(shot, kW, kH, px.data(), false, &err))
                std::printf("wrote %s\n", shot.c_str());
            else
                std::fprintf(stderr, "padview: cannot write %s: %s\n", shot.c_str(), err.c_str());
        }
        dev->Present();
        window.SetTitle("padview  mask " + Hex(view.rawMask));
        // One logic step per 33 ms.
        next += 33;
        const uint32_t now = plat::NowMs();
        // The signed difference keeps working when the millisecond counter wraps: next = 5 and now
        // = 0xFFFFFFF0 give 21 ms to sleep. A late frame moves next up to now, so a stall isn't
        // followed by a burst of fast steps.
        if (static_cast<int32_t>(next - now) > 0) plat::SleepMs(next - now);
        else next = now;
    }
    // Released by hand while dev, which created it, is still alive.
    tex->Release();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    int frames = -1;
    bool live = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Usage(stdout);
            return 0;
        }
        // An option that needs a value but comes last fails this test and falls through to the
        // bad-argument branch, which exits with 2.
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--live") == 0) {
            live = true;
        } else {
            BadArgument("padview", argv[i]);
            Usage(stderr);
            return 2;
        }
    }
    // Default maps, as config.ini without a "Keyboard" or "GamePad" key gives.
    std::memcpy(g_config.KeyboardMap, kConfigDefaultKeyboard, sizeof g_config.KeyboardMap);
    std::memcpy(g_config.GamePadMap, kConfigDefaultGamePad, sizeof g_config.GamePadMap);
    if (!plat::SdlInput().Start()) {
        std::fprintf(stderr, "padview: input could not start\n");
        return 1;
    }
    View view;
    view.Start();
    if (live || !Headless()) return RunWindow(view, frames, out);
    // The default name is given only on this path, because RunWindow takes an empty name as a
    // request for no picture.
    if (out.empty()) out = "padview.png";

    // Headless: scripted steps on a clock of 33 ms per step.
    uint32_t now = 100000;
    // The lambda holds now by reference, so the clock has to be reset before main returns; that
    // happens below. Stepping time by hand makes timed gestures independent of how fast the
    // machine runs.
    plat::SetClock([&now] { return now; });
    // The drag stops moving at step 12; the other 23 steps hold the input still. In total 36 * 33
    // = 1188 ms pass on the scripted clock.
    for (int step = 0; step < 36; ++step) {
        ScriptStep(step);
        plat::DrainEvents();
        view.Step();
        now += 33;
    }
    Canvas canvas;
    Draw(view, canvas);
    // Comes after Draw, which reads pad.joystick for the PAD field, and before the virtual pad is
    // detached.
    view.pad.Release();
    plat::DetachVirtualPad();
    plat::SetClock(nullptr);
    std::string err;
    if (!plat::WritePng(out, kW, kH, canvas.px.data(), false, &err)) {
        std::fprintf(stderr, "padview: cannot write %s: %s\n", out.c_str(), err.c_str());
        return 1;
    }
    std::printf("wrote %s (mask %s)\n", out.c_str(), Hex(view.rawMask).c_str());
    return 0;
}
