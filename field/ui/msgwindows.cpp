/*
 * Runs the field's message windows and the face picture beside the talk window. ShowMessage and
 * ShowTalk copy a text in and mark the window open; UpdateMessage, run once per step, then types
 * the text, fades the window, reads the input and, once the window is gone, takes the next stocked
 * message. Drawing changes no window state: Layout works out the box from the text and placement
 * fields, and DrawWith and MessageFace::Draw both use it, so frame and face stay aligned. The face
 * is one shared record, filled by #F codes while a mode 0 window types and released when that
 * window has faded out.
 */
#include "field/ui/msgwindows.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/global.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "core/math_view.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "image/texmgr.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "platform/alert.h"

namespace {

// While this is null, ReadMessageInput falls back to GameMessageInput.
MessageInputFn g_messageInput = nullptr;

// Without a game or pad state the button fields keep their zero defaults, so nothing counts as
// pressed. Touch is read separately and still works then.
MessageInput GameMessageInput() {
    MessageInput in;
    const CGame* g = CurrentGame();
    if (g && g->buttonMap.padState) {
        in.confirm = g->buttonMap.IsPressed(kBtnConfirm, 0);
        in.cancel = g->buttonMap.IsPressed(kBtnCancel, 0);
        in.button0 = g->buttonMap.IsPressed(0, 1);
        in.held4 = g->buttonMap.IsHeld(4, 1) != 0;
        in.held5 = g->buttonMap.IsHeld(5, 1) != 0;
    }
    if (const TouchInput* t = MenuTouch()) in.tapped = t->IsTapped();
    return in;
}

// Limits the copy to size bytes including the ending zero, and turns a null source into an empty
// string.
void CopyCut(char* dst, size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src ? src : "");
}

// A byte in this range starts a two-byte character. The text scanners step over both bytes, so the
// second is not tested as a '#' or a line break.
bool IsLeadByte(uint8_t c) { return c >= 0x81 && c <= 0xFE; }

void PlayWindowSound(int id) {
    if (GameFlagRead(529)) return;
    if (CGame* g = CurrentGame(); g && g->sound.playSe) g->sound.playSe(id, 100);
}

void PlayTypingSound() {
    if (CGame* g = CurrentGame(); g && g->sound.playSe) g->sound.playSe(3, 100);
}

// The talk window's line height at character size 28 (the message
// renderer's size plus its ruby room).
constexpr int kLineHeight = 28 + 18 - 2;

}  // namespace

const char* SpeakerDisplayName(CArrangeBase* speaker) {
    if (!speaker) return "";
    if (auto* chr = dynamic_cast<CCharMgr*>(speaker); chr && chr->displayName[0]) return chr->displayName;
    return speaker->name;
}

void SetMessageInput(MessageInputFn fn) { g_messageInput = fn; }
MessageInput ReadMessageInput() { return g_messageInput ? g_messageInput() : GameMessageInput(); }

// Walks the text code by code, skipping the codes with other letters. In "#5W#2M" a search for 'M'
// passes "#5W" and gives 2; a code without digits, such as "#f", gives 0. When nothing matches,
// *value is left untouched, so the caller must preset it.
bool FindPlacementCode(const char* text, char letter, int* value) {
    if (!text) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        if (*p == '#') {
            const uint8_t* body = p + 1;
            const uint8_t* q = body;
            while ((*q >= '0' && *q <= '9') || *q == '-') ++q;
            // The text ended inside a code. Leaving here also keeps the q + 1 below from stepping
            // past the ending zero.
            if (!*q) return false;
            if (*q == static_cast<uint8_t>(letter)) {
                char digits[16] = {};
                // Copies at most 15 characters; the zeroed array supplies the terminator that
                // strtol needs.
                std::memcpy(digits, body, std::min<size_t>(static_cast<size_t>(q - body), sizeof digits - 1));
                if (value) *value = int(std::clamp<long>(std::strtol(digits, nullptr, 10), INT_MIN, INT_MAX));
                return true;
            }
            p = q + 1;
            continue;
        }
        // The p[1] test keeps a lead byte at the very end from carrying p over the ending zero.
        p += IsLeadByte(*p) && p[1] ? 2 : 1;
    }
    return false;
}

// Negative slots are ignored, so callers may pass -1 for "no texture". The report does not stop
// the release, and without a GlobalAtode the texture is released at once instead of being queued.
void DeferTextureRelease(int slot) {
    if (slot < 0) return;
    CTexMgr& tex = TexMgr();
    if (tex.ProtectMark(slot) && tex.RefCount(slot) <= 1) {
        char text[64];
        std::snprintf(text, sizeof text, "tex_ProtectErr33!! %d", slot);
        plat::Alert(text);
    }
    if (GlobalAtode())
        SetAtode(kAtodeReleaseTexture, static_cast<uintptr_t>(static_cast<uint32_t>(slot)), 1);
    else
        tex.ReleaseTexture(slot, 0);
}

// ---------------------------------------------------------------------------
// The window

void FieldMessageWindows::Init(int m) {
    animation = 0;
    hideLevel = 0;
    mode = static_cast<uint8_t>(m);
    // Stays -1 when there is no path to load from; DrawWith then leaves out the continue mark.
    texture = -1;
    char path[300];
    if (CurrentGame() && CurrentGame()->global)
        if (const char* p = Game().MakeRootPath("system/message.itp", path, sizeof path))
            texture = static_cast<int16_t>(TexMgr().LoadTexture(p));
    text[0] = name[0] = overrideName[0] = 0;
    stockCount = stockHead = 0;
    keepDuck = 0;
    faceRight = placement = speakerFlag = 0;
    speaker = nullptr;
    prompt = 0;
    inputDelay = 0;
    voice = -1;
    open = 0;
    cursor = tick = 0;
    charDelay = 0;
    frameless = 0;
    // -1 in both means automatic placement: Layout uses the fixed talk box in mode 0 and centres
    // the box in mode 2.
    x = y = -1;
}

namespace {
// text, then text2 and text3 each after a line break; a missing one gives
// a bare line break when fill is set.
void JoinText(char* out, size_t size, const char* text, const char* text2, const char* text3, bool fill) {
    // With fill set, "A" alone becomes "A\n\n", so a short text still has three lines. The pieces
    // are joined at full length first and cut to the buffer only at the end.
    std::string s = text ? text : "";
    for (const char* extra : {text2, text3}) {
        if (extra) {
            s += '\n';
            s += extra;
        } else if (fill) {
            s += '\n';
        }
    }
    CopyCut(out, size, s.c_str());
}
}  // namespace

// Leaves prompt, charDelay and animation as they are, so a window still on screen does not fade in
// again. The position is reset here, so SetPosition must come after this call.
void FieldMessageWindows::ShowMessage(const char* n, const char* t, const char* t2, const char* t3, int noFill) {
    CopyCut(name, sizeof name, n);
    JoinText(text, sizeof text, t, t2, t3, mode == 0 && noFill == 0);
    cursor = tick = 0;
    faceRight = placement = speakerFlag = 0;
    speaker = nullptr;
    x = y = -1;
    inputDelay = 0;
    keepDuck = 0;
    voice = -1;
    frameless = 0;
    open = 1;
    ++shownTotal;
}

void FieldMessageWindows::ShowTalk(CArrangeBase* who, const char* t, const char* t2, const char* t3, int noFill) {
    CopyCut(name, sizeof name, SpeakerDisplayName(who));
    speaker = who;
    JoinText(text, sizeof text, t, t2, t3, mode == 0 && noFill == 0);
    tick = 0;
    charDelay = 0;
    cursor = 0;
    open = 1;
    // A window still on screen keeps its place, so the next line of a talk does not make the box
    // jump.
    if (animation == 0) x = y = -1;
    frameless = 0;
    keepDuck = 0;
    faceRight = 0;
    placement = 0;
    speakerFlag = who ? 1 : 0;
    voice = -1;
    prompt = 0;
    ++shownTotal;
    int v = 0;
    // The codes are looked up in the joined text, so they may stand in any of the three pieces. M
    // wins over p, and both win over the speaker's position.
    if (FindPlacementCode(text, 'f', nullptr)) faceRight = 1;
    if (FindPlacementCode(text, 'M', &v)) {
        // The box is 180 high, so a top of 364 puts its lower edge at 544, the bottom of the
        // screen.
        y = 364;
        // The places follow from the smallest talk width of 676: 960 - 676 = 284 touches the right
        // edge and 142 is the middle. Value 3 starts at 0 because placement 1 takes the full 960.
        x = v == 0 ? 0 : v == 1 ? 284 : v == 3 ? 0 : 142;
        if (v == 3) placement = 1;
    } else if (FindPlacementCode(text, 'p', &v)) {
        x = static_cast<int16_t>(v);
        y = 364;
        placement = 2;
    } else if (who && animation == 0) {
        if (GameMain* gm = FindCurrentGameMain()) {
            Vector4 out;
            ProjectToScreen(*who->GetPos(), out, &gm->GetViewBlockB(), &gm->GetViewBlockA());
            // Doubles the projected x to reach the 960-wide layout and takes off 338, half of 676,
            // to centre the box on the speaker. An out.x of 240 gives 142, the middle; the clamp
            // keeps the box on the screen.
            const float px = std::round(2.0f * out.x - 338.0f);
            x = static_cast<int16_t>(std::clamp(static_cast<int>(px), 0, 284));
            y = 364;
        }
    }
}

// Opening or closing a message does not clear the override, so it also names later messages until
// it is set again or Init runs.
void FieldMessageWindows::SetSpeakerName(const char* n, int) { CopyCut(overrideName, sizeof overrideName, n); }

void FieldMessageWindows::PushStock(const char* t) {
    if (stockCount >= kStockCount) {
        plat::Alert("SetStockMessage : stock over!\n");
        return;
    }
    // The stock is a ring: with stockHead 14 and stockCount 3 the new text goes to (14 + 3) % 16 =
    // 1. When the ring is full, the new message is dropped and the waiting ones stay.
    CopyCut(stock[(stockHead + stockCount) % kStockCount], kStockBytes, t);
    ++stockCount;
}

// Only marks the window closed. UpdateMessage then runs the animation down and clears the text, so
// the window stays visible for some steps.
bool FieldMessageWindows::Close() {
    if (!open) return false;
    open = 0;
    return true;
}

// The cursor is a byte offset into the text, mark-up included, so an empty text is complete at
// once.
bool FieldMessageWindows::Complete() const { return static_cast<size_t>(cursor) >= std::strlen(text); }

// The order matters: typing comes before the completeness test, that test before the input, and
// the stock last, when the animation value of this step is known.
void FieldMessageWindows::UpdateMessage() {
    CGame* game = CurrentGame();
    GameMain* gm = FindCurrentGameMain();
    int anim = animation;
    // 1. Typing.
    if (open) {
        ++anim;
        ++tick;
        bool instant = false;
        const int len = static_cast<int>(std::strlen(text));
        // Delay 0 types a character on each step and delay 3 on every fourth, when tick reaches 4.
        // Codes and line breaks go round the loop again without using up the step.
        while (tick > charDelay) {
            if (cursor >= len) {
                tick = 0;
                break;
            }
            const auto c = static_cast<uint8_t>(text[cursor]);
            if (c == '#') {
                int p = cursor + 1, value = 0;
                // A number from data saturates as the mark-up reader's does.
                while (p < len && text[p] >= '0' && text[p] <= '9')
                    value = int(std::min<int64_t>(int64_t(value) * 10 + (text[p++] - '0'), INT_MAX));
                // A code cut off by the end of the text is swallowed, which also completes the
                // typing.
                if (p >= len) {
                    cursor = len;
                    continue;
                }
                const char letter = text[p];
                cursor = p + 1;
                if (letter == 'W') {
                    // Only the low 8 bits are kept, and the new delay already counts at the next
                    // test of the loop.
                    charDelay = static_cast<uint8_t>(value);
                } else if (letter == 'R') {
                    // Text between two #R codes appears within one step: while instant is set, a
                    // character neither clears tick nor leaves the loop.
                    instant = !instant;
                } else if (letter == 'F') {
                    // Other modes step over the code without touching the shared face.
                    if (mode == 0) MessageFace::Load(value);
                } else if (letter == 'V') {
                    voice = value;
                    if (game && game->sound.playVoice) game->sound.playVoice(value, 100);
                }
                continue;
            }
            if (c == '\n') {
                ++cursor;
                continue;
            }
            cursor += IsLeadByte(c) && cursor + 1 < len ? 2 : 1;
            if (instant) continue;
            // A voice replaces the typing sound until voice returns to -1.
            if ((mode == 0 || mode == 2) && voice < 0) PlayTypingSound();
            tick = 0;
            break;
        }
    } else {
        // 2. Closing. Only the step that brings the animation down to 0 ends
        // the message: an idle window must not clear flag 8 that a chest or
        // a door has just set for its own message in another window.
        const bool wasShown = anim > 0;
        --anim;
        if (wasShown && anim <= 0) {
            text[0] = name[0] = 0;
            prompt = 0;
            charDelay = 0;
            // Flag 0x10 holds flag 8 in place even though this message has ended.
            if (game && (game->fieldFlags & 0x8u) && !(game->fieldFlags & 0x10u)) game->fieldFlags &= ~0x8u;
            if (mode == 1 && gm && gm->bgmDuck == 1 && !keepDuck) gm->bgmDuck = 0;
            if (mode == 0) {
                voice = -1;
                MessageFace::Release();
            }
        }
    }
    // 3.
    animation = static_cast<uint8_t>(std::clamp(anim, 0, 9));
    // 4.
    const bool complete = Complete();
    // Completeness was taken before this read, so one press either reveals the rest of the text or
    // closes the window, not both.
    const MessageInput in = ReadMessageInput();
    // 5.
    if (mode == 0 && open && !frameless && prompt && complete && (in.held4 || in.held5))
        hideLevel = static_cast<uint8_t>(std::min(hideLevel + 1, 7));
    else if (hideLevel > 0)
        --hideLevel;
    // 6.
    if (inputDelay != 0) {
        --inputDelay;
    } else if (hideLevel == 0) {
        // Reached only with inputDelay at 0 and the window not hidden. Holding button 4 or 5 on a
        // finished prompt fades the talk window out, and presses are ignored until it has faded
        // back in.
        const uint32_t flags = game ? game->fieldFlags.load() : 0u;
        if (complete) {
            // In mode 0 a cancel on auto-repeat counts too, so holding it runs through the talk.
            if (in.tapped || in.confirm == 1 || in.button0 == 1 || in.cancel == 1 || (mode == 0 && in.cancel)) {
                // Field flag 1 keeps a finished window open against presses unless prompt is set.
                // The voice below is stopped either way.
                if ((!(flags & 0x1u) || prompt) && open) {
                    open = 0;
                    prompt = 0;
                    PlayWindowSound(4);
                }
                if (voice >= 0 && game && game->sound.stopVoice) game->sound.stopVoice(voice);
                voice = -1;
            }
        } else if (prompt && (in.tapped || in.cancel == 1 || (mode == 0 && in.cancel)) && charDelay <= 1) {
            // Jumps to the end of the text, so #F, #V and #W codes in the skipped part are not
            // carried out.
            cursor = static_cast<int32_t>(std::strlen(text));
        }
    }
    // 7.
    if (animation == 0 && stockCount > 0) {
        // Set before the stocked message opens; the closing step above clears it again.
        if (game) game->fieldFlags |= 0x8u;
        ShowMessage("", stock[stockHead], nullptr, nullptr, 0);
        --stockCount;
        stockHead = static_cast<uint8_t>((stockHead + 1) % kStockCount);
    }
}

// Full at animation 7 of 9, so a closing window stays solid for two steps before it fades.
// Animation 3 gives 3/7; in mode 0, hideLevel 7 brings the result to 0 whatever the animation.
float FieldMessageWindows::Alpha() const {
    float a = static_cast<float>(std::min<int>(animation, 7)) / 7.0f;
    if (mode == 0) a *= static_cast<float>(7 - std::min<int>(hideLevel, 7)) / 7.0f;
    return a;
}

// Builds the box in three stages: size and place by mode, then room for the face, then a push back
// onto the screen. Without a canvas the text counts as one line of width 0.
MessageLayout FieldMessageWindows::Layout(MenuCanvas* canvas) const {
    int W = 0, n = 1;
    if (canvas) canvas->MeasureText(text, 28, 1.0f, &W, &n);
    const int L = kLineHeight;
    const bool face = mode == 0 && MessageFace::Texture() >= 0;
    MessageLayout r;
    if (mode == 1) {
        r.width = W + 144;
        r.left = 480 - (r.width >> 1);
        r.textX = r.left + 68;
        r.height = 180;
        r.top = 150;
        // Centres one or two lines by eye: n = 1 gives 90 - 22 + 8 + 134 = 210 and n = 2 gives
        // 188. From three lines on, the text starts 24 below the top.
        r.textY = n < 3 ? 180 / (n + 1) - L / 2 + 8 * n + 134 : 174;
    } else if (mode == 0 && x == -1 && y == -1) {
        r = {16, 364, 908, 180, 88, 388};
    } else {
        if (speakerFlag) {
            // The face needs 168 units in all. This adds 84 of them (228 - 144), and the face
            // block below adds the other 84, except at full width.
            r.width = placement == 1 ? 960 : std::max(676, W + (face ? 228 : 144));
            r.height = 180;
        } else {
            r.height = n * L - 16;
            r.width = W;
            if (!frameless) {
                r.height = std::max(r.height + 56, 180);
                r.width = W + 144;
            }
        }
        // Mode 2 ignores x and y and centres on (480, 256).
        r.left = x >= 0 && mode != 2 ? x : 480 - r.width / 2;
        r.top = y >= 0 && mode != 2 ? y : 256 - r.height / 2;
        if (frameless) {
            r.textX = r.left;
            r.textY = r.top;
        } else {
            r.textX = r.left + 72;
            r.textY = r.top + 24;
            if (!speakerFlag && n < 3) r.textY = r.top + r.height / (n + 1) + 8 * n - 16 - L / 2;
        }
    }
    if (!frameless) {
        r.width = std::max(r.width, 256);
        r.height = std::max(r.height, 144);
    }
    if (face) {
        if (speakerFlag && placement == 0) {
            // Widening by 84 and moving left by 42 keeps the box centred where it was. With
            // placement 2 the left edge was given explicitly, so that case only grows to the
            // right.
            r.width += 84;
            r.left -= 42;
            r.textX -= 42;
        } else if (speakerFlag && placement == 2) {
            r.width += 84;
        }
        // Moves the text clear of a face on the left; a face on the right needs no shift.
        if (!faceRight) r.textX += 168;
    }
    // The right edge is corrected before the left, so a box wider than the screen ends at left 0.
    // A talk box at 242 with width 760 reaches 1002 and moves back by 42 to 200.
    if (r.left + r.width > 960) {
        const int d = r.left + r.width - 960;
        r.left -= d;
        r.textX -= d;
    }
    if (r.left < 0) {
        // r.left is negative here, so this moves the text right by the same distance as the box;
        // it must run before left is set to 0.
        r.textX -= r.left;
        r.left = 0;
    }
    return r;
}

void FieldMessageWindows::Draw() {
    if (animation == 0) return;
    CGame* game = CurrentGame();
    MenuCanvas* canvas = GameMenuCanvas();
    if (!game || !canvas) return;
    const int token = canvas->SaveTransform();
    canvas->SetScreenTransform();
    DrawWith(*canvas, game->setupTextures[5], game->stepCounter, game->fieldFlags.load());
    canvas->RestoreTransform(token);
}

// Takes the picture, counter and flags as arguments, so it needs no running game.
void FieldMessageWindows::DrawWith(MenuCanvas& canvas, int framePicture, uint32_t frameCounter,
                                   uint32_t fieldFlags) const {
    if (animation == 0) return;
    const float a = Alpha();
    const MessageLayout r = Layout(&canvas);
    const bool face = mode == 0 && MessageFace::Texture() >= 0;
    const int nameX = r.left + 72 + (face && !faceRight ? 168 : 0);
    const int nameY = r.textY - 28;
    const float fa = std::clamp(a, 0.0f, 1.0f);
    // 2. The frame.
    if (!frameless && framePicture >= 0) {
        SliceRecord frame;
        const float x0 = static_cast<float>(r.left), x3 = static_cast<float>(r.left + r.width);
        const float y0 = static_cast<float>(r.top), y3 = static_cast<float>(r.top + r.height);
        // The outer 80 units at the sides, 88 at the top and 68 at the bottom keep their size; the
        // middle stretches with the box.
        SetSpriteCell(&frame, x0, x0 + 80, x3 - 80, x3, y0, y0 + 88, y3 - 68, y3, 0, 0, 256, 160);
        canvas.SpriteCell(framePicture, frame, fa, 0xFFFFFFFFu);
    }
    // 3. The name plate and the name.
    const char* shown = CurrentName();
    if (shown[0]) {
        // A name that starts with a space, or is just this two-byte character, gets no plate, but
        // its text is still drawn.
        const bool plate = !frameless && shown[0] != ' ' && std::strcmp(shown, "\xa1\xa1") != 0;
        if (plate && framePicture >= 0) {
            SliceRecord p;
            InitThreeSliceH(&p, static_cast<float>(nameX - 24), static_cast<float>(nameX + 32),
                            static_cast<float>(nameX + 200), static_cast<float>(nameX + 232),
                            static_cast<float>(nameY - 18), static_cast<float>(nameY + 46), 0, 160, 256, 224);
            canvas.SpriteCell(framePicture, p, fa, 0xFFFFFFFFu);
        }
        int w = 0;
        canvas.MeasureText(shown, 28, 1.0f, &w, nullptr);
        // Shrinks long names to 208 units: a width of 416 is drawn at scale 0.5.
        const float scale = w > 208 ? 208.0f / static_cast<float>(w) : 1.0f;
        canvas.Text(nameX, nameY, shown, 28, a, scale, 0xFFFFFFAAu, 0);
    }
    // 4. The revealed part of the text.
    char shownText[kTextBytes];
    // Typing moves the cursor past whole codes and whole two-byte characters, so the cut does not
    // split one. n is at most the text length, which leaves room for the ending zero.
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(cursor, 0)), std::strlen(text));
    std::memcpy(shownText, text, n);
    shownText[n] = 0;
    canvas.Text(r.textX, r.textY, shownText, 28, a, 1.0f, 0xFFFFFFFFu, 0);
    // 5. The continue mark.
    if (inputDelay == 0 && Complete() && open && (!(fieldFlags & 0x1u) || prompt) && texture >= 0) {
        // One full sine wave in 32 counts, which makes the added grey below swing between about 0
        // and 128.
        const float s = std::sin(2.0f * 3.14159265f * static_cast<float>(frameCounter % 32) / 31.0f);
        const auto g = static_cast<uint32_t>(static_cast<int>(64.0f * s + 64.0f)) & 255u;
        const uint32_t added = 0xFF000000u | g << 16 | g << 8 | g;
        float x0, y0;
        if (frameless) {
            x0 = static_cast<float>(r.textX + r.width + 8);
            y0 = static_cast<float>(r.textY + r.height - 16);
        } else {
            // With the face on the right, the mark moves 200 further left to stay clear of it.
            x0 = static_cast<float>(r.left + r.width - 48 - (faceRight ? 200 : 0));
            y0 = static_cast<float>(r.top + r.height - 52);
        }
        canvas.SpriteQuad(texture, x0, y0, x0 + 32, y0 + 32, 0.875f, 0.875f, 1.0f, 1.0f, a, 0, 0xFFFFFFFFu, added);
    }
}

// ---------------------------------------------------------------------------
// The face picture

namespace {
struct FaceRecord {
    int32_t texture = -1;
    int32_t width = 0, height = 0;
    uint32_t colour = 0xFFFFFFFFu, added = 0;
    char file[64] = {};
};
FaceRecord g_face;

// Takes the later of the last '/' and the last '\\', so either separator works; a path with
// neither is returned whole.
const char* FileNameOf(const char* path) {
    const char* s = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    if (b && (!s || b > s)) s = b;
    return s ? s + 1 : path;
}
}  // namespace

// Only resets the record. A texture still held is given back by Release, so that has to run first.
void MessageFace::Init() { g_face = FaceRecord(); }
void MessageFace::Update() {}
int MessageFace::Texture() { return g_face.texture; }
int MessageFace::Width() { return g_face.width; }
int MessageFace::Height() { return g_face.height; }

void MessageFace::Load(int number) {
    char relative[64], path[300];
    std::snprintf(relative, sizeof relative, "visual/f_%05d.itp", number);
    // Number 12 gives "f_00012.itp". If that picture is already loaded it is kept, so repeated #F
    // codes cost no reload.
    if (g_face.texture >= 0 && std::strcmp(g_face.file, FileNameOf(relative)) == 0) return;
    // The old face goes before the new one is loaded, so a failed load leaves no face at all.
    Release();
    const char* p = Game().MakeRootPath(relative, path, sizeof path);
    const int slot = p ? TexMgr().LoadTexture(p) : -1;
    if (slot < 0) return;
    g_face.texture = slot;
    g_face.width = TexMgr().GetWidth(slot);
    g_face.height = TexMgr().GetHeight(slot);
    g_face.colour = 0xFFFFFFFFu;
    g_face.added = 0;
    CopyCut(g_face.file, sizeof g_face.file, FileNameOf(relative));
}

// Setting the slot to -1 makes a second call do nothing, so the texture is given up only once.
void MessageFace::Release() {
    if (g_face.texture < 0) return;
    DeferTextureRelease(g_face.texture);
    g_face.texture = -1;
    g_face.file[0] = 0;
}

void MessageFace::Draw() {
    GameMain* gm = FindCurrentGameMain();
    CGame* game = CurrentGame();
    MenuCanvas* canvas = GameMenuCanvas();
    if (g_face.texture < 0 || !gm || !game || !canvas) return;
    const FieldMessageWindows& w = gm->messageWindows[0];
    if (w.animation == 0) return;
    const int token = canvas->SaveTransform();
    canvas->SetScreenTransform();
    const MessageLayout r = w.Layout(canvas);
    // The face has a 256-wide area that sticks out 19 units past the frame on its side. Its lower
    // edge is fixed at 168 below the box's top, so taller pictures reach higher.
    const int boxLeft = w.faceRight ? r.left + r.width + 19 - 256 : r.left - 19;
    const int boxRight = boxLeft + 256;
    const int bottom = r.top + 168;
    const int x0 = (boxLeft + boxRight - g_face.width) >> 1;
    C3DKV2* k = game->kernel;
    // State 11 is 0 only for this quad and is set to 1 again after it.
    if (k) k->SetDrawState(11, 0);
    canvas->SpriteQuad(g_face.texture, static_cast<float>(x0), static_cast<float>(bottom - g_face.height),
                       static_cast<float>(boxRight), static_cast<float>(bottom), 0, 0, 1, 1, w.Alpha(), 0,
                       g_face.colour, g_face.added);
    if (k) k->SetDrawState(11, 1);
    canvas->RestoreTransform(token);
}
