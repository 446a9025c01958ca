#pragma once
// Keyboard, mouse and game pad. The pad code reads three raw records that keep
// the layouts it was written for: the 80-byte joystick state (axes 0..65535
// centred on 32767, hat in hundredths of a degree, 32 buttons), the 256-byte
// keyboard state indexed by scan code (0x80 = down) and the 16-byte mouse
// state (movement, wheel in units of 120 per notch, four buttons). An
// InputSource fills them; the SDL2 one is the default and tests install their
// own that fills the records directly.
#include <cstdint>

namespace plat {

struct JoystickState {
    int32_t x = 32767, y = 32767, z = 32767;
    int32_t rx = 32767, ry = 32767, rz = 32767;
    int32_t slider[2] = {32767, 32767};
    uint32_t pov[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};  // 0xFFFF = centred
    uint8_t buttons[32] = {};                             // nonzero = down
};
static_assert(sizeof(JoystickState) == 80);

struct MouseState {
    int32_t dx = 0, dy = 0, dz = 0;  // movement and wheel since the last read
    uint8_t buttons[4] = {};          // left, right, middle, fourth: 0x80 = down
};
static_assert(sizeof(MouseState) == 16);

// The mouse in window (client) coordinates with the left and right buttons,
// for the touch emulation. A button pressed and released again since the
// last read reads as down once.
struct PointerState {
    int32_t x = 0, y = 0;
    bool left = false, right = false;
    int32_t clientWidth = 0, clientHeight = 0;  // size of the window the position is in (0 = unknown)
};

enum class JoyResult {
    Ok,
    NotAcquired,  // acquire and poll again
    Busy,         // another program holds the device
    Gone          // unplugged
};

class InputSource {
public:
    virtual ~InputSource() = default;
    // Brings the input services up; false when they cannot be (try again later).
    virtual bool Start() = 0;
    // Opens the first attached pad (only one that can rumble when
    // rumbleOnly); false when there is none.
    virtual bool OpenJoystick(bool rumbleOnly) = 0;
    virtual bool HasJoystick() const = 0;
    virtual void CloseJoystick() = 0;
    virtual JoyResult PollJoystick() = 0;
    virtual JoyResult AcquireJoystick() = 0;
    virtual bool ReadJoystick(JoystickState* out) = 0;
    virtual bool JoystickCanRumble() = 0;
    // strength 0..65535 for ms milliseconds.
    virtual bool Rumble(uint16_t strength, uint32_t ms) = 0;
    virtual bool ReadKeyboard(uint8_t keys[256]) = 0;
    // As ReadKeyboard, but a key that went down since the last such read
    // reads down once even when it is up again (a tap shorter than a step);
    // the call clears those latches. Sources without them read as they are.
    virtual bool ReadKeyboardLatched(uint8_t keys[256]) { return ReadKeyboard(keys); }
    // The keyboard as it is now, and for each key the number of times it has
    // gone down so far (auto-repeat not counted): a reader that keeps the
    // counts it has seen finds every press, however short, in its own
    // latches, so several readers (the game's pad, the slot screen's) each
    // see it. Sources without counts leave downs as they are.
    virtual bool ReadKeyboardCounts(uint8_t keys[256], uint32_t* /*downs*/) { return ReadKeyboard(keys); }
    // Where a key's down number `index` (0 its first, as the counts above
    // count) stands among the downs of all keys, in the order they came:
    // 1 and up, 0 when unknown (long past, or a source that keeps no order).
    // Readers that see several keys go down between two reads take them in
    // this order, as they were typed.
    virtual uint32_t KeyDownOrder(int /*scanCode*/, uint32_t /*index*/) { return 0; }
    virtual bool ReadMouse(MouseState* out) = 0;
    virtual bool ReadPointer(PointerState* out) = 0;
    // Whether the key (scan code 1..255) went down since the last call for
    // it; the call clears the latch. Sources without one answer false.
    virtual bool TakeKeyPress(int scanCode);
};

// The SDL2 source: game controller or joystick (hot-plug), keyboard and mouse
// from the SDL events as they are queued, so any code that pumps events feeds it.
InputSource& SdlInput();
// The source the pad and touch code read; SetInputSource(nullptr) restores SDL.
InputSource& CurrentInput();
void SetInputSource(InputSource* source);

// Current state of one key by scan code (the asynchronous key-state query).
bool IsKeyDown(int scanCode);
// Whether the key went down since the last read of it (a press and release
// between two reads still counts once); the read clears the latch.
bool WasKeyPressed(int scanCode);

// Scan codes of the 256-byte keyboard state.
namespace scan {
enum : uint8_t {
    Escape = 0x01, D1 = 0x02, D0 = 0x0B, Minus = 0x0C, Equals = 0x0D, Back = 0x0E, Tab = 0x0F,
    Q = 0x10, W = 0x11, E = 0x12, R = 0x13, T = 0x14, Y = 0x15, U = 0x16, I = 0x17, O = 0x18, P = 0x19,
    LBracket = 0x1A, RBracket = 0x1B, Return = 0x1C, LControl = 0x1D,
    A = 0x1E, S = 0x1F, D = 0x20, F = 0x21, G = 0x22, H = 0x23, J = 0x24, K = 0x25, L = 0x26,
    Semicolon = 0x27, Apostrophe = 0x28, Grave = 0x29, LShift = 0x2A, Backslash = 0x2B,
    Z = 0x2C, X = 0x2D, C = 0x2E, V = 0x2F, B = 0x30, N = 0x31, M = 0x32,
    Comma = 0x33, Period = 0x34, Slash = 0x35, RShift = 0x36, Multiply = 0x37, LAlt = 0x38, Space = 0x39,
    Capital = 0x3A, F1 = 0x3B, F10 = 0x44, NumLock = 0x45, ScrollLock = 0x46,
    Numpad7 = 0x47, Numpad8 = 0x48, Numpad9 = 0x49, Subtract = 0x4A, Numpad4 = 0x4B, Numpad5 = 0x4C,
    Numpad6 = 0x4D, Add = 0x4E, Numpad1 = 0x4F, Numpad2 = 0x50, Numpad3 = 0x51, Numpad0 = 0x52,
    Decimal = 0x53, OEM102 = 0x56, F11 = 0x57, F12 = 0x58, At = 0x91, NumpadEnter = 0x9C, RControl = 0x9D,
    Divide = 0xB5, SysRq = 0xB7, RAlt = 0xB8, Pause = 0xC5, Home = 0xC7, Up = 0xC8, Prior = 0xC9,
    Left = 0xCB, Right = 0xCD, End = 0xCF, Down = 0xD0, Next = 0xD1, Insert = 0xD2, Delete = 0xD3,
    LWin = 0xDB, RWin = 0xDC, Apps = 0xDD,
};
}  // namespace scan

// Scan code of an SDL scancode (0 = none) and back (0 = SDL_SCANCODE_UNKNOWN).
int ScanCodeFromSdl(int sdlScancode);
int SdlFromScanCode(int scanCode);

// Scripted input through SDL itself, for the end-to-end test and the demo:
// a virtual pad (SDL's own virtual joystick, game-controller type, 6 axes,
// 15 buttons in the controller order, 0 hats) and pushed keyboard and mouse
// events. AttachVirtualPad returns false when SDL cannot make one.
bool AttachVirtualPad();
// A plain virtual joystick instead (no controller mapping): 6 axes, 16 buttons, 1 hat.
bool AttachVirtualJoystick();
// Raw controls of a plain virtual joystick (hat: SDL's bits 1 up, 2 right, 4 down, 8 left).
void SetVirtualJoystickHat(uint8_t bits);
void DetachVirtualPad();
// Controller axes: 0 left x, 1 left y, 2 right x, 3 right y, 4 left trigger, 5 right trigger.
void SetVirtualPadAxis(int axis, int16_t value);
// Controller buttons: 0 south, 1 east, 2 west, 3 north, 4 back, 5 guide, 6 start,
// 7 left stick, 8 right stick, 9 left shoulder, 10 right shoulder, 11..14 up, down, left, right.
void SetVirtualPadButton(int button, bool down);
bool PushKeyEvent(int scanCode, bool down);
bool PushMouseMotion(int x, int y);
// sdlMs: the event's time on SDL's clock (0: the time it is pushed).
bool PushMouseButton(int button, bool down, int x, int y, uint32_t sdlMs = 0);  // 0 left, 1 right, 2 middle
bool PushMouseWheel(int notches);
// A window focus change of the first window.
bool PushFocusEvent(bool gained, uint32_t sdlMs = 0);
// Drains the SDL event queue (for programs without a window pump).
void DrainEvents();

}  // namespace plat
