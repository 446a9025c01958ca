/*
 * Turns SDL events and pad readings into the keyboard, mouse, pointer and joystick states that the
 * rest of the program polls. Keyboard and mouse data arrive through an event watch that updates
 * shared state under a mutex as events are queued, and the read methods copy that state out, some
 * of them clearing what they report. Pad data is instead fetched from SDL when asked for. Start
 * must succeed before a pad can be opened or the input reads report success. The free functions at
 * the end go through a replaceable current source, or feed made-up events and a virtual pad into
 * SDL.
 */
#include "platform/input.h"

#include <SDL2/SDL.h>

#include <array>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

// One row of the key map: an SDL scancode and the one-byte key code that the state arrays are
// indexed by.
struct ScanPair {
    SDL_Scancode sdl;
    uint8_t code;
};

// Every key the pad's key tests and maps can name, plus the other keys of a
// standard keyboard so the state is complete.
constexpr ScanPair kScanPairs[] = {
    {SDL_SCANCODE_ESCAPE, scan::Escape},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, scan::D0},
    {SDL_SCANCODE_MINUS, scan::Minus}, {SDL_SCANCODE_EQUALS, scan::Equals},
    {SDL_SCANCODE_BACKSPACE, scan::Back}, {SDL_SCANCODE_TAB, scan::Tab},
    {SDL_SCANCODE_Q, scan::Q}, {SDL_SCANCODE_W, scan::W}, {SDL_SCANCODE_E, scan::E}, {SDL_SCANCODE_R, scan::R},
    {SDL_SCANCODE_T, scan::T}, {SDL_SCANCODE_Y, scan::Y}, {SDL_SCANCODE_U, scan::U}, {SDL_SCANCODE_I, scan::I},
    {SDL_SCANCODE_O, scan::O}, {SDL_SCANCODE_P, scan::P},
    {SDL_SCANCODE_LEFTBRACKET, scan::LBracket}, {SDL_SCANCODE_RIGHTBRACKET, scan::RBracket},
    {SDL_SCANCODE_RETURN, scan::Return}, {SDL_SCANCODE_LCTRL, scan::LControl},
    {SDL_SCANCODE_A, scan::A}, {SDL_SCANCODE_S, scan::S}, {SDL_SCANCODE_D, scan::D}, {SDL_SCANCODE_F, scan::F},
    {SDL_SCANCODE_G, scan::G}, {SDL_SCANCODE_H, scan::H}, {SDL_SCANCODE_J, scan::J}, {SDL_SCANCODE_K, scan::K},
    {SDL_SCANCODE_L, scan::L}, {SDL_SCANCODE_SEMICOLON, scan::Semicolon},
    {SDL_SCANCODE_APOSTROPHE, scan::Apostrophe}, {SDL_SCANCODE_GRAVE, scan::Grave},
    {SDL_SCANCODE_LSHIFT, scan::LShift}, {SDL_SCANCODE_BACKSLASH, scan::Backslash},
    {SDL_SCANCODE_NONUSHASH, scan::Backslash},
    {SDL_SCANCODE_Z, scan::Z}, {SDL_SCANCODE_X, scan::X}, {SDL_SCANCODE_C, scan::C}, {SDL_SCANCODE_V, scan::V},
    {SDL_SCANCODE_B, scan::B}, {SDL_SCANCODE_N, scan::N}, {SDL_SCANCODE_M, scan::M},
    {SDL_SCANCODE_COMMA, scan::Comma}, {SDL_SCANCODE_PERIOD, scan::Period}, {SDL_SCANCODE_SLASH, scan::Slash},
    {SDL_SCANCODE_RSHIFT, scan::RShift}, {SDL_SCANCODE_KP_MULTIPLY, scan::Multiply},
    {SDL_SCANCODE_LALT, scan::LAlt}, {SDL_SCANCODE_SPACE, scan::Space}, {SDL_SCANCODE_CAPSLOCK, scan::Capital},
    {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, scan::F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, scan::NumLock}, {SDL_SCANCODE_SCROLLLOCK, scan::ScrollLock},
    {SDL_SCANCODE_KP_7, scan::Numpad7}, {SDL_SCANCODE_KP_8, scan::Numpad8}, {SDL_SCANCODE_KP_9, scan::Numpad9},
    {SDL_SCANCODE_KP_MINUS, scan::Subtract},
    {SDL_SCANCODE_KP_4, scan::Numpad4}, {SDL_SCANCODE_KP_5, scan::Numpad5}, {SDL_SCANCODE_KP_6, scan::Numpad6},
    {SDL_SCANCODE_KP_PLUS, scan::Add},
    {SDL_SCANCODE_KP_1, scan::Numpad1}, {SDL_SCANCODE_KP_2, scan::Numpad2}, {SDL_SCANCODE_KP_3, scan::Numpad3},
    {SDL_SCANCODE_KP_0, scan::Numpad0}, {SDL_SCANCODE_KP_PERIOD, scan::Decimal},
    {SDL_SCANCODE_NONUSBACKSLASH, scan::OEM102},
    {SDL_SCANCODE_F11, scan::F11}, {SDL_SCANCODE_F12, scan::F12},
    {SDL_SCANCODE_KP_ENTER, scan::NumpadEnter}, {SDL_SCANCODE_RCTRL, scan::RControl},
    {SDL_SCANCODE_KP_DIVIDE, scan::Divide}, {SDL_SCANCODE_PRINTSCREEN, scan::SysRq},
    {SDL_SCANCODE_RALT, scan::RAlt}, {SDL_SCANCODE_PAUSE, scan::Pause},
    {SDL_SCANCODE_HOME, scan::Home}, {SDL_SCANCODE_UP, scan::Up}, {SDL_SCANCODE_PAGEUP, scan::Prior},
    {SDL_SCANCODE_LEFT, scan::Left}, {SDL_SCANCODE_RIGHT, scan::Right}, {SDL_SCANCODE_END, scan::End},
    {SDL_SCANCODE_DOWN, scan::Down}, {SDL_SCANCODE_PAGEDOWN, scan::Next},
    {SDL_SCANCODE_INSERT, scan::Insert}, {SDL_SCANCODE_DELETE, scan::Delete},
    {SDL_SCANCODE_LGUI, scan::LWin}, {SDL_SCANCODE_RGUI, scan::RWin}, {SDL_SCANCODE_APPLICATION, scan::Apps},
};

// Lookup arrays for both directions of kScanPairs. Entries without a pair stay 0, which callers
// treat as no such key.
struct ScanTables {
    std::array<uint8_t, SDL_NUM_SCANCODES> toCode{};
    std::array<uint16_t, 256> toSdl{};
    ScanTables() {
        for (const ScanPair& p : kScanPairs) {
            toCode[p.sdl] = p.code;
            // The first pair listed for a code wins. Both SDL_SCANCODE_BACKSLASH and
            // SDL_SCANCODE_NONUSHASH give scan::Backslash, and the way back gives
            // SDL_SCANCODE_BACKSLASH.
            if (toSdl[p.code] == 0) toSdl[p.code] = static_cast<uint16_t>(p.sdl);
        }
    }
};

const ScanTables& Tables() {
    // Built on first use; C++ makes this initialisation thread-safe, which matters because the
    // event watch may get here from another thread.
    static const ScanTables t;
    return t;
}

// SDL axis -32768..32767 onto 0..65535 with 0 on the centre 32767.
int32_t AxisToRange(int v) {
    // The two halves differ in length by one, so each has its own scale: -32768 gives 32767 -
    // 32767 = 0, and 32767 gives 32767 + 32768 = 65535. The products stay within 32 bits.
    if (v <= 0) return 32767 + (v * 32767) / 32768;
    return 32767 + (v * 32768) / 32767;
}

// Gives the direction in hundredths of a degree, clockwise from up, and 0xFFFF when centred.
// Opposite directions cancel first, so up, down and right together give 9000.
uint32_t HatAngle(bool up, bool right, bool down, bool left) {
    if (up && down) up = down = false;
    if (left && right) left = right = false;
    if (up) return right ? 4500 : left ? 31500 : 0;
    if (down) return right ? 13500 : left ? 22500 : 18000;
    if (right) return 9000;
    if (left) return 27000;
    return 0xFFFF;
}

// Controller buttons in the pad's button numbering: 0 north, 1 east, 2 south,
// 3 west, 4/5 shoulders, 6/7 triggers, 8 back, 9 start, 10/11 stick clicks,
// 12 guide, then the extra buttons.
constexpr int kControllerButtonOf[] = {
    SDL_CONTROLLER_BUTTON_Y,           SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_X,           SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    -1,                                -1,                               SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,       SDL_CONTROLLER_BUTTON_LEFTSTICK,  SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE,       SDL_CONTROLLER_BUTTON_MISC1,      SDL_CONTROLLER_BUTTON_PADDLE1,
    SDL_CONTROLLER_BUTTON_PADDLE2,     SDL_CONTROLLER_BUTTON_PADDLE3,    SDL_CONTROLLER_BUTTON_PADDLE4,
    SDL_CONTROLLER_BUTTON_TOUCHPAD,
};

// The input source backed by SDL. The mutex covers the keyboard, mouse and pointer state that the
// watch writes; the pad handles and their user count are used without it.
class SdlSource final : public InputSource {
public:
    bool Start() override {
        // A second Start must not add the watch again, or every motion and key-down would be
        // counted twice.
        if (started_) return true;
        // Pads keep working while another window has the focus; the keyboard
        // is cleared when the focus goes.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // On failure started_ stays false, so a later call tries again.
        if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return false;
        SDL_AddEventWatch(&SdlSource::Watch, this);
        started_ = true;
        return true;
    }

    // An event as the watch sees it, while the source is started.
    void Deliver(SDL_Event& e) {
        if (started_) Handle(e);
    }

    // Several pad objects may use the one pad (the game's and the save
    // screen's): an open, attached pad is shared and closed with its last user.
    bool OpenJoystick(bool rumbleOnly) override {
        if (!started_) return false;
        if (joystick_ && SDL_JoystickGetAttached(joystick_)) {
            // A shared pad without rumble is refused here without looking for another one, and the
            // user count stays as it was.
            if (rumbleOnly && !SDL_JoystickHasRumble(joystick_)) return false;
            ++users_;
            return true;
        }
        // Getting here with a handle means its pad was unplugged; it is released, and the count
        // reset, before the search for a new one.
        Close();
        SDL_JoystickUpdate();
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) {
            SDL_GameController* gc = nullptr;
            SDL_Joystick* js = nullptr;
            // The controller interface is preferred because it gives a known button and axis
            // layout. If it cannot be opened, the device is still tried as a plain joystick.
            if (SDL_IsGameController(i)) {
                gc = SDL_GameControllerOpen(i);
                if (gc) js = SDL_GameControllerGetJoystick(gc);
            }
            if (!js) js = SDL_JoystickOpen(i);
            if (!js) continue;
            if (rumbleOnly && !SDL_JoystickHasRumble(js)) {
                // The device is closed through the interface that opened it, and the search goes
                // on to the next one.
                if (gc) SDL_GameControllerClose(gc);
                else SDL_JoystickClose(js);
                continue;
            }
            controller_ = gc;
            joystick_ = js;
            users_ = 1;
            return true;
        }
        return false;
    }

    // Stays true for an unplugged pad until it is closed; PollJoystick is what reports the loss.
    bool HasJoystick() const override { return joystick_ != nullptr; }

    void CloseJoystick() override {
        if (users_ > 0) --users_;
        // An unplugged pad is closed at once, even when other users remain.
        if (users_ == 0 || (joystick_ && !SDL_JoystickGetAttached(joystick_))) Close();
    }

    JoyResult PollJoystick() override {
        if (!joystick_) return JoyResult::Gone;
        // Refreshes SDL's pad values and its view of what is attached. ReadJoystick does no update
        // of its own, so poll before reading to get current values.
        SDL_JoystickUpdate();
        return SDL_JoystickGetAttached(joystick_) ? JoyResult::Ok : JoyResult::Gone;
    }

    // SDL needs no separate acquire step, so this just reports whether the pad is still there.
    JoyResult AcquireJoystick() override { return PollJoystick(); }

    bool ReadJoystick(JoystickState* out) override {
        *out = JoystickState{};
        if (!joystick_ || !SDL_JoystickGetAttached(joystick_)) return false;
        if (controller_) {
            auto axis = [&](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(controller_, a); };
            out->x = AxisToRange(axis(SDL_CONTROLLER_AXIS_LEFTX));
            out->y = AxisToRange(axis(SDL_CONTROLLER_AXIS_LEFTY));
            // The right stick goes to z and rz, which leaves rx and ry for the triggers.
            out->z = AxisToRange(axis(SDL_CONTROLLER_AXIS_RIGHTX));
            out->rz = AxisToRange(axis(SDL_CONTROLLER_AXIS_RIGHTY));
            // Triggers rest on the centre and run to the top of the range.
            const int lt = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT), rt = axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
            // A trigger at rest gives 32767 and a full pull 32767 + 32767 = 65534. Negative
            // readings count as rest.
            out->rx = 32767 + (lt > 0 ? lt : 0);
            out->ry = 32767 + (rt > 0 ? rt : 0);
            for (int b = 0; b < static_cast<int>(std::size(kControllerButtonOf)); ++b) {
                const int c = kControllerButtonOf[b];
                bool down = false;
                // The two -1 entries, at 6 and 7, have no SDL button: they read as pressed once
                // their trigger passes 16384, about half its travel.
                if (c >= 0) down = SDL_GameControllerGetButton(controller_, static_cast<SDL_GameControllerButton>(c));
                else down = (b == 6 ? lt : rt) > 16384;
                out->buttons[b] = down ? 0x80 : 0;
            }
            auto btn = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(controller_, b) != 0; };
            // The controller's direction pad comes as four buttons and is folded into the first
            // hat.
            out->pov[0] = HatAngle(btn(SDL_CONTROLLER_BUTTON_DPAD_UP), btn(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                                   btn(SDL_CONTROLLER_BUTTON_DPAD_DOWN), btn(SDL_CONTROLLER_BUTTON_DPAD_LEFT));
            return true;
        }
        // A plain joystick: X, Y, Z, Rz for two sticks, Rx and Ry when six axes exist.
        const int axes = SDL_JoystickNumAxes(joystick_);
        int32_t* order4[] = {&out->x, &out->y, &out->z, &out->rz, &out->rx, &out->ry};
        int32_t* order6[] = {&out->x, &out->y, &out->z, &out->rx, &out->ry, &out->rz};
        // With fewer than six axes the fourth goes to rz, with six or more it goes to rx and the
        // sixth to rz. Axes beyond the sixth are ignored.
        for (int a = 0; a < axes && a < 6; ++a) *(axes >= 6 ? order6 : order4)[a] = AxisToRange(SDL_JoystickGetAxis(joystick_, a));
        const int buttons = SDL_JoystickNumButtons(joystick_);
        for (int b = 0; b < buttons && b < 32; ++b) out->buttons[b] = SDL_JoystickGetButton(joystick_, b) ? 0x80 : 0;
        const int hats = SDL_JoystickNumHats(joystick_);
        for (int h = 0; h < hats && h < 4; ++h) {
            const Uint8 v = SDL_JoystickGetHat(joystick_, h);
            // A diagonal sets two bits, so right and down together give 13500.
            out->pov[h] = HatAngle(v & SDL_HAT_UP, v & SDL_HAT_RIGHT, v & SDL_HAT_DOWN, v & SDL_HAT_LEFT);
        }
        return true;
    }

    bool JoystickCanRumble() override { return joystick_ && SDL_JoystickHasRumble(joystick_); }

    bool Rumble(uint16_t strength, uint32_t ms) override {
        // Both motors get the same strength, and SDL stops them after ms milliseconds.
        return joystick_ && SDL_JoystickRumble(joystick_, strength, strength, ms) == 0;
    }

    // Reports and clears the press in one step under the lock, so a tap already released is still
    // seen, and seen once. Code 0 is refused because it marks unmapped keys.
    bool TakeKeyPress(int code) override {
        if (code <= 0 || code > 255) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        const bool was = pressed_[code] != 0;
        pressed_[code] = 0;
        return was;
    }

    bool ReadKeyboard(uint8_t keys[256]) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Held keys are 0x80 and others 0. The copy is made even before Start, when the result is
        // false.
        std::memcpy(keys, keys_.data(), 256);
        return started_;
    }

    bool ReadKeyboardLatched(uint8_t keys[256]) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A key tapped and released between two latched reads still shows as down in the next one.
        for (int i = 0; i < 256; ++i) keys[i] = static_cast<uint8_t>(keys_[i] | (tapped_[i] ? 0x80 : 0));
        // The latch is shared: one caller's read clears the taps for all callers.
        tapped_.fill(0);
        return started_;
    }

    bool ReadKeyboardCounts(uint8_t keys[256], uint32_t* downs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::memcpy(keys, keys_.data(), 256);
        // The caller's downs array needs room for 256 counters.
        std::memcpy(downs, downs_.data(), sizeof downs_);
        return started_;
    }

    // index numbers the downs of one key from 0, and the result is that down's place among all
    // keys' downs. Places start at 1, so 0 can mean unknown: not yet happened, or pushed out by
    // newer ones.
    uint32_t KeyDownOrder(int code, uint32_t index) override {
        if (code <= 0 || code > 255) return 0;
        std::lock_guard<std::mutex> lock(mutex_);
        // After 10 downs with 8 kept, indexes 2 to 9 can be answered: index 1 fails as 10 - 1 = 9
        // exceeds 8, and index 9 is found in slot 1.
        if (index >= downs_[code] || downs_[code] - index > kOrderKept) return 0;
        return downOrder_[code][index % kOrderKept];
    }

    bool ReadMouse(MouseState* out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) return false;
        *out = mouse_;
        // Movement and wheel are totals since the last successful read, so they restart at 0; the
        // button states carry on.
        mouse_.dx = mouse_.dy = mouse_.dz = 0;
        return true;
    }

    bool ReadPointer(PointerState* out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        *out = pointer_;
        // A click that went down and up since the last read is still seen
        // down once, so the next read sees it lifted.
        out->left = out->left || clicked_[0];
        out->right = out->right || clicked_[1];
        clicked_[0] = clicked_[1] = false;
        return started_;
    }

private:
    void Close() {
        // Closing a controller also closes the joystick beneath it, so closing joystick_ as well
        // would release it twice.
        if (controller_) SDL_GameControllerClose(controller_);
        else if (joystick_) SDL_JoystickClose(joystick_);
        controller_ = nullptr;
        joystick_ = nullptr;
        users_ = 0;
    }

    // SDL calls this as an event is queued, so the state is up to date before the program polls
    // that event. SDL ignores a watch's return value.
    static int SDLCALL Watch(void* self, SDL_Event* e) {
        static_cast<SdlSource*>(self)->Handle(*e);
        return 0;
    }

    // Called with mutex_ held, as it writes pointer_. An unknown window leaves the last known size
    // in place.
    void ClientSize(uint32_t windowId) {
        if (SDL_Window* w = SDL_GetWindowFromID(windowId)) SDL_GetWindowSize(w, &pointer_.clientWidth, &pointer_.clientHeight);
    }

    void Handle(const SDL_Event& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const int sc = e.key.keysym.scancode;
                if (sc >= 0 && sc < SDL_NUM_SCANCODES) {
                    const uint8_t code = Tables().toCode[sc];
                    if (code) keys_[code] = e.type == SDL_KEYDOWN ? 0x80 : 0;
                    // Auto-repeat sets this too, so a held key can report a press again after
                    // TakeKeyPress has cleared it.
                    if (code && e.type == SDL_KEYDOWN) pressed_[code] = 1;
                    // Repeats are left out here, so one physical press counts as one down however
                    // long the key is held.
                    if (code && e.type == SDL_KEYDOWN && !e.key.repeat) {
                        tapped_[code] = 1;
                        // The slot comes from the count before it grows, matching the index
                        // KeyDownOrder takes: a key's first down goes in slot 0.
                        downOrder_[code][downs_[code] % kOrderKept] = ++lastDown_;
                        ++downs_[code];
                    }
                }
                break;
            }
            case SDL_MOUSEMOTION:
                // SDL also reports touches as mouse motion under this id; they move neither the
                // mouse nor the pointer.
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                mouse_.dx += e.motion.xrel;
                mouse_.dy += e.motion.yrel;
                pointer_.x = e.motion.x;
                pointer_.y = e.motion.y;
                ClientSize(e.motion.windowID);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                // With focus gained at 1000, a press stamped 1010 counts as activating and one
                // stamped 1016 does not. A press stamped before the focus wraps to a huge unsigned
                // difference and counts as normal. Releases are not filtered, so the pointer
                // cannot stay stuck down.
                const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                // The click that activates the window is no touch.
                const bool activating = down && focusTime_ != 0 && e.button.timestamp - focusTime_ < 16;
                int index = -1;
                switch (e.button.button) {
                    case SDL_BUTTON_LEFT: index = 0; if (!activating) pointer_.left = down; break;
                    case SDL_BUTTON_RIGHT: index = 1; if (!activating) pointer_.right = down; break;
                    case SDL_BUTTON_MIDDLE: index = 2; break;
                    case SDL_BUTTON_X1: index = 3; break;
                    default: break;
                }
                // The mouse state takes the activating click as well; the filter applies to the
                // pointer alone.
                if (index >= 0) mouse_.buttons[index] = down ? 0x80 : 0;
                if ((index == 0 || index == 1) && down && !activating) clicked_[index] = true;
                pointer_.x = e.button.x;
                pointer_.y = e.button.y;
                ClientSize(e.button.windowID);
                break;
            }
            case SDL_MOUSEWHEEL: {
                // A flipped wheel reports the opposite sign, so it is turned back to give the same
                // direction on either setting.
                const int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
                mouse_.dz += y * 120;
                break;
            }
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // The key-ups may go to another window, which would leave keys held here.
                    // Recorded presses and down counts are kept.
                    keys_.fill(0);
                    tapped_.fill(0);
                }
                // Zero in focusTime_ means no activation yet, so a focus event stamped 0 is stored
                // as 1.
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focusTime_ = e.window.timestamp ? e.window.timestamp : 1;
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) ClientSize(e.window.windowID);
                break;
            default: break;
        }
    }

    bool started_ = false;
    // Null when the open pad is a plain joystick. When set, it owns joystick_, which then is just
    // its inner handle.
    SDL_GameController* controller_ = nullptr;
    SDL_Joystick* joystick_ = nullptr;
    // Successful opens not yet matched by a close; at 0 the pad is released.
    int users_ = 0;
    // Written by the event watch, which SDL may call from any thread that queues events.
    std::mutex mutex_;
    std::array<uint8_t, 256> keys_{};
    std::array<uint8_t, 256> pressed_{};  // a key-down came since the key's last TakeKeyPress
    std::array<uint8_t, 256> tapped_{};   // a key-down came since the last latched keyboard read
    std::array<uint32_t, 256> downs_{};   // key-downs so far (the readers' own latches count against it)
    // The place of each key's last kOrderKept downs among all keys' downs (KeyDownOrder).
    static constexpr uint32_t kOrderKept = 8;
    std::array<std::array<uint32_t, kOrderKept>, 256> downOrder_{};
    // Counts downs over all keys and is raised before it is stored, so the first place is 1.
    uint32_t lastDown_ = 0;
    // Holds relative movement that adds up between reads, while pointer_ holds the window position
    // and client size.
    MouseState mouse_;
    PointerState pointer_;
    bool clicked_[2] = {};  // left, right went down since the last pointer read
    uint32_t focusTime_ = 0;  // SDL time of the last activation
};

// Null selects the SDL source. The pointer is borrowed and not deleted here.
InputSource* g_source = nullptr;
// Device index of the attached virtual pad, or -1 for none. It also serves as the attached flag,
// since the index can go stale when devices change.
int g_virtualPad = -1;
SDL_Joystick* g_virtualHandle = nullptr;

// SDL returns 1 for a queued event, 0 for a filtered one and a negative number on error, so a
// filtered event counts as failure.
bool PushEvent(SDL_Event& e) { return SDL_PushEvent(&e) == 1; }

// Falls back from keyboard focus to mouse focus to window id 1, the first window SDL creates. May
// return null, in which case the pushed events keep window id 0.
SDL_Window* AnyWindow() {
    SDL_Window* w = SDL_GetKeyboardFocus();
    if (!w) w = SDL_GetMouseFocus();
    if (!w) w = SDL_GetWindowFromID(1);
    return w;
}

}  // namespace

InputSource& SdlInput() {
    // Never destroyed: SDL may still call the event watch while the process
    // shuts down.
    static SdlSource* const source = new SdlSource();
    return *source;
}

InputSource& CurrentInput() { return g_source ? *g_source : SdlInput(); }

namespace {

// SDL stamps a pushed event with its own clock as it is pushed: an event
// that must carry a set time is handed to the input's watch and queued as
// SDL's push would, with that time.
bool PushEventAt(SDL_Event& e, uint32_t sdlMs) {
    // Zero asks for SDL's own time stamp and takes the normal path.
    if (sdlMs == 0) return PushEvent(e);
    e.common.timestamp = sdlMs;
    // Adding through SDL_PeepEvents does not run event watches, so without this call the input
    // state would miss the event.
    static_cast<SdlSource&>(SdlInput()).Deliver(e);
    return SDL_PeepEvents(&e, 1, SDL_ADDEVENT, 0, 0) == 1;
}

}  // namespace

// The source must stay alive while it is set; null brings back the SDL source.
void SetInputSource(InputSource* source) { g_source = source; }

bool IsKeyDown(int scanCode) {
    if (scanCode <= 0 || scanCode > 255) return false;
    uint8_t keys[256];
    // A source that cannot deliver its keyboard makes every key read as up.
    if (!CurrentInput().ReadKeyboard(keys)) return false;
    return (keys[scanCode] & 0x80) != 0;
}

// Default for sources that keep no record of presses.
bool InputSource::TakeKeyPress(int) { return false; }

// Consumes the press: a second call returns false until another key-down arrives.
bool WasKeyPressed(int scanCode) {
    if (scanCode <= 0 || scanCode > 255) return false;
    return CurrentInput().TakeKeyPress(scanCode);
}

int ScanCodeFromSdl(int sdlScancode) {
    if (sdlScancode <= 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    return Tables().toCode[sdlScancode];
}

int SdlFromScanCode(int scanCode) {
    if (scanCode <= 0 || scanCode > 255) return 0;
    return Tables().toSdl[scanCode];
}

namespace {

bool AttachVirtual(bool controller) {
    // One virtual device exists at a time. If one is attached, the call succeeds without checking
    // that it is of the requested kind.
    if (g_virtualPad >= 0) return true;
    if (!SdlInput().Start()) return false;
    // The controller form has no hat, as its direction pad consists of buttons; the plain form has
    // six axes, 16 buttons and one hat.
    const int index = controller ? SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                             SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1, 0)
                                 : SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 16, 1);
    if (index < 0) return false;
    // The setters below need an open handle. If opening fails, the device is detached again so
    // that no half-made pad remains.
    g_virtualHandle = SDL_JoystickOpen(index);
    if (!g_virtualHandle) {
        SDL_JoystickDetachVirtual(index);
        return false;
    }
    g_virtualPad = index;
    return true;
}

}  // namespace

bool AttachVirtualPad() { return AttachVirtual(true); }

bool AttachVirtualJoystick() { return AttachVirtual(false); }

void SetVirtualJoystickHat(uint8_t bits) {
    // bits is a mask of SDL_HAT values for hat 0. Without an attached device the call does
    // nothing.
    if (g_virtualHandle) SDL_JoystickSetVirtualHat(g_virtualHandle, 0, bits);
}

void DetachVirtualPad() {
    if (g_virtualPad < 0) return;
    // The instance id must be read before the handle closes. Device indexes shift as pads come and
    // go, so the loop finds the current index by this id.
    const SDL_JoystickID id = SDL_JoystickInstanceID(g_virtualHandle);
    SDL_JoystickClose(g_virtualHandle);
    g_virtualHandle = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    g_virtualPad = -1;
    // Lets SDL process the removal now, so a pad still open on the device is seen as detached.
    SDL_JoystickUpdate();
}

void SetVirtualPadAxis(int axis, int16_t value) {
    // SDL stores the value and applies it at its next joystick update, so poll before reading it
    // back.
    if (g_virtualHandle) SDL_JoystickSetVirtualAxis(g_virtualHandle, axis, value);
}

void SetVirtualPadButton(int button, bool down) {
    if (g_virtualHandle) SDL_JoystickSetVirtualButton(g_virtualHandle, button, down ? 1 : 0);
}

bool PushKeyEvent(int scanCode, bool down) {
    const int sdl = SdlFromScanCode(scanCode);
    // Codes without a key in the table are refused before anything is queued.
    if (!sdl) return false;
    // Zeroing leaves the repeat flag clear, so each down pushed here counts as a fresh press.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(sdl);
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    if (SDL_Window* w = AnyWindow()) e.key.windowID = SDL_GetWindowID(w);
    return PushEvent(e);
}

bool PushMouseMotion(int x, int y) {
    // The relative movement stays 0, so this places the pointer without adding to the mouse
    // deltas.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    if (SDL_Window* w = AnyWindow()) e.motion.windowID = SDL_GetWindowID(w);
    return PushEvent(e);
}

bool PushMouseButton(int button, bool down, int x, int y, uint32_t sdlMs) {
    static constexpr Uint8 kButtons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
    if (button < 0 || button > 2) return false;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = kButtons[button];
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    if (SDL_Window* w = AnyWindow()) e.button.windowID = SDL_GetWindowID(w);
    // A chosen time lets a click be set at an exact distance from a focus event, for the 16 ms
    // activation test in Handle.
    return PushEventAt(e, sdlMs);
}

bool PushMouseWheel(int notches) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    // Positive notches scroll away from the user; 2 notches add 240 to the wheel total.
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    if (SDL_Window* w = AnyWindow()) e.wheel.windowID = SDL_GetWindowID(w);
    return PushEvent(e);
}

bool PushFocusEvent(bool gained, uint32_t sdlMs) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    if (SDL_Window* w = AnyWindow()) e.window.windowID = SDL_GetWindowID(w);
    // Losing focus clears the held keys, and gaining it starts the activation window for clicks.
    return PushEventAt(e, sdlMs);
}

void DrainEvents() {
    SDL_Event e;
    // Discarding events loses no input state, because the watch has already taken it in as they
    // were queued. Polling also pumps waiting system events.
    while (SDL_PollEvent(&e)) {
    }
}

}  // namespace plat
