// The field log and the event-attack gauge.
#include "field/ui/fieldlog.h"

#include <algorithm>
#include <cstring>

#include "app/game.h"
#include "app/global.h"
#include "field/gamemain.h"
#include "field/numbers.h"
#include "field/ui/hud.h"
#include "field/ui/worldpopups.h"
#include "gfx/kernel.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"

namespace fieldlog_detail {

// Both the pitch between log rows and the size handed to MeasureMessage and DrawMessage, so
// changing it moves the rows and scales the text together.
constexpr int kLineStep = 18;
constexpr int kLogIcon = 683;  // the item whose ownership shows the log's icon
constexpr int kFlagLogIcon = 525;

// The second modulo brings negative differences back into 0..99: with write at 2 and firstShown at
// 98, -96 becomes 4.
int Ring(int n) { return ((n % FieldLog::kLines) + FieldLog::kLines) % FieldLog::kLines; }

uint32_t Modulate(uint32_t c, uint32_t tint) {
    ModulateColor(&c, tint);
    return c;
}

}  // namespace fieldlog_detail

// ---- field log ----

void FieldLog::AddLine(int skip, const char* text, int colour) {
    FieldUi().FieldLogAddLine(skip, text, colour);
}

// Equal indices mean an empty log, so setting the three of them to 0 is enough to show nothing.
void FieldLog::Init(GameMain* o) {
    std::lock_guard<std::mutex> guard(lock);
    owner = o;
    std::memset(lines, 0, sizeof lines);
    std::memset(colours, 0, sizeof colours);
    std::memset(marks, 0, sizeof marks);
    oldest = write = firstShown = hold = step = 0;
}

// Appends under the lock and touches only the ring. Update decides when a line leaves and Arrange
// where it stands, so a caller on another thread needs no drawing state.
void FieldLog::Add(int skip, const char* text, uint32_t colour) {
    if (skip || !text) return;
    std::lock_guard<std::mutex> guard(lock);
    colours[write] = colour;
    marks[write] = 0;
    std::strncpy(lines[write], text, kLineBytes - 1);
    // strncpy writes no terminator when the text fills the 95 bytes it may copy, so the last byte
    // is set by hand; longer text is cut.
    lines[write][kLineBytes - 1] = 0;
    write = fieldlog_detail::Ring(write + 1);
    // Equality has to keep meaning empty, so a full ring gives up its oldest line and holds 99.
    // With oldest 0 and write going from 99 to 0, oldest becomes 1, and a firstShown still at 0
    // moves with it, or the whole log would look empty.
    if (write == oldest) {
        // Full: the oldest line is overwritten next.
        if (firstShown == oldest) firstShown = fieldlog_detail::Ring(firstShown + 1);
        oldest = fieldlog_detail::Ring(oldest + 1);
    }
}

// Takes no lock: Update and Arrange call it with the mutex already held, and locking it again in
// the same thread is not allowed.
int FieldLog::Pending() const { return fieldlog_detail::Ring(write - firstShown); }

void FieldLog::Update() {
    std::lock_guard<std::mutex> guard(lock);
    // A scroll runs to its end before the hold is looked at. The first line leaves the ring's
    // visible part only when step reaches 0, so Arrange can fade it until then.
    if (step > 0) {
        if (--step == 0 && firstShown != write) firstShown = fieldlog_detail::Ring(firstShown + 1);
        return;
    }
    if (firstShown == write) {
        hold = 0;
        return;
    }
    // With 10 or fewer lines, the 91st call starts the scroll and 5 more finish it, 96 in all. A
    // longer queue jumps past the hold at once, which makes it 6.
    if (Pending() > kShown)
        hold = kHoldFrames + 1;
    else
        ++hold;
    if (hold > kHoldFrames) {
        step = kScrollFrames;
        hold = 0;
    }
}

// Stacks the lines upward from baseY, the oldest at the bottom. While scrolling, t falls from 1 to
// 0.2: up to 10 lines slide down as the oldest fades, but with an eleventh the stack stays put
// while the bottom line fades out and the top one fades in.
FieldLog::Layout FieldLog::Arrange(float level, int occupied) const {
    Layout out;
    out.baseY = 457 - 30 * occupied;
    const int n = std::min(Pending(), kShown + (step > 0 ? 1 : 0));
    if (n == 0) return out;
    const int m = std::min(n, kShown);
    const float t = static_cast<float>(step) / static_cast<float>(kScrollFrames);
    const bool scrolling = step > 0;
    // At step 1, t is 0.2 and the shift is 14 of the 18 units; the next Update drops the line and
    // the shift together.
    const int shift = scrolling && n <= kShown ? static_cast<int>((1.0f - t) * fieldlog_detail::kLineStep) : 0;
    out.count = m;
    const float firstFactor = scrolling ? t : level;
    out.boxY0 = static_cast<float>(out.baseY - fieldlog_detail::kLineStep * m - 10 + shift);
    out.boxY1 = static_cast<float>(out.baseY + 10 + shift);
    out.boxAlpha = 0.5f * level * (n == 1 ? firstFactor : 1.0f);
    for (int i = 0; i < n; ++i) {
        const int at = fieldlog_detail::Ring(firstShown + i);
        float a = level;
        if (scrolling && i == 0) a = level * t;
        if (scrolling && i == kShown) a = level * (1.0f - t);
        // The text pointer refers into the ring itself, so a Layout is valid only while the lock
        // is held.
        out.lines.push_back({out.baseY - fieldlog_detail::kLineStep * (i + 1) + shift, a, colours[at], lines[at]});
    }
    return out;
}

void FieldLog::Draw(float level) {
    GameMain* gm = owner ? owner : FindCurrentGameMain();
    if (!gm || !gm->owner) return;
    CGame& game = *gm->owner;
    int occupied = 0;
    // Counting stops at the first empty slot, so slot 2 adds nothing when slot 1 is empty.
    for (int s = 1; s <= 2 && gm->activeSlots[s] >= 0; ++s) ++occupied;
    // Held through the drawing as well, because the layout's text pointers would otherwise change
    // under an Add.
    std::lock_guard<std::mutex> guard(lock);
    const Layout l = Arrange(level, occupied);
    CTexMgr& t = TexMgr();
    const uint32_t tint = OverlayTint(*gm);
    if (l.count > 0) {
        t.FillRect(8.0f, l.boxY0, 173.0f, l.boxY1, 0x000000, 0.0f, l.boxAlpha);
        if (CFontMgr_V* font = game.FontManager())
            for (const Shown& s : l.lines) {
                const int width = MeasureMessage(*font, s.text, fieldlog_detail::kLineStep, 1.0f, nullptr, nullptr, nullptr);
                DrawMessage(*font, 18, s.y, s.text, fieldlog_detail::kLineStep, s.alpha, Squeeze(width),
                            static_cast<int>(std::strlen(s.text)), 0, fieldlog_detail::Modulate(s.colour, tint), 0);
            }
    }
    const int slot = game.global ? game.global->systemTextures[8] : -1;
    if (slot >= 0 && gm->GetItemCount(fieldlog_detail::kLogIcon) > 0 && gm->GetFlag(fieldlog_detail::kFlagLogIcon)) {
        const float w = static_cast<float>(t.GetWidth(slot)), h = static_cast<float>(t.GetHeight(slot));
        if (w > 0 && h > 0)
            t.DrawRect(slot, 4.0f, static_cast<float>(l.baseY), 52.0f, static_cast<float>(l.baseY + 48), 128.0f / w,
                       128.0f / h, 176.0f / w, 176.0f / h, 0.0f, level,
                       0.0f, tint & 0xFFFFFFu);
    }
}

// ---- event-attack gauge ----

void EventAttackGauge::Start(int m, int f, int slot, int most, int perMille) {
    *this = EventAttackGauge{};
    mode = m;
    // At least 1, since frames below 1 marks the gauge as inactive.
    frames = std::max(f, 1);
    workSlot = slot;
    maximum = most;
    decayPerMille = perMille;
    // Mode 2 can end at either side, so it starts halfway: a maximum of 20 gives 10000
    // thousandths, a value of 10.
    thousandths = mode == 2 ? 500.0 * maximum : 0.0;
    value = static_cast<float>(thousandths / 1000.0);
}

void EventAttackGauge::Step(bool pressed, GameMain& gm) {
    if (frames < 1) return;
    if (pressed) thousandths += 1000.0;
    const double full = 1000.0 * maximum;
    bool complete = false;
    if (mode == 0) {
        // Mode 0 loses a share of what it holds: 10000 thousandths at 100 per mille become 9000.
        thousandths = std::min(thousandths, full) * (1000.0 - decayPerMille) / 1000.0;
    } else {
        // The other modes lose a share of the maximum: 5 per mille of 20 is 100 thousandths, a
        // tenth of a press.
        thousandths -= static_cast<double>(decayPerMille) * maximum;
        if (thousandths >= full) {
            thousandths = full;
            complete = true;
        } else if (mode == 2 && thousandths <= 0.0) {
            thousandths = 0.0;
            complete = true;
        }
    }
    value = static_cast<float>(thousandths / 1000.0);
    ++elapsed;
    // A maximum of 0 reports 0 per mille (no NaN cast to an integer).
    if (workSlot >= 0 && workSlot < 5000)
        gm.SetFlag(workSlot, maximum > 0 ? static_cast<int32_t>(thousandths / maximum + 0.001) : 0);
    // The reset comes after the report, since it clears the slot and the value; the game work
    // value keeps the last result.
    if (elapsed >= frames || complete) *this = EventAttackGauge{};
}

void EventAttackGauge::Update() {
    GameMain* gm = FindCurrentGameMain();
    if (!gm || frames < 1) return;
    const CGame* game = gm->owner ? gm->owner : CurrentGame();
    const bool pressed = game && game->buttonMap.padState && game->buttonMap.IsPressed(0, 0) == 1;
    Step(pressed, *gm);
}

// Maps the value onto the 472 units between 244 and 716: 5 of 20 gives 244 + 118 = 362.
int EventAttackGauge::FillRight() const {
    if (maximum <= 0) return 244;  // no fill without a maximum
    const float f = std::clamp(value / static_cast<float>(maximum), 0.0f, 1.0f);
    return 244 + static_cast<int>(std::lround(f * 472.0f));
}

void EventAttackGauge::Draw() {
    if (frames < 1) return;
    CTexMgr& t = TexMgr();
    t.FillRect(240.0f, 376.0f, 720.0f, 440.0f, 0xFFFFFF, 0.0f, 1.0f);
    t.FillRect(244.0f, 380.0f, 716.0f, 436.0f, 0x000000, 0.0f, 1.0f);
    t.FillRect(244.0f, 380.0f, static_cast<float>(FillRight()), 436.0f, 0xFFFF00, 0.0f, 1.0f);
    GameMain* gm = FindCurrentGameMain();
    if (!gm) return;
    const CGame* game = gm->owner;
    const uint32_t frame = game && game->kernel ? game->kernel->frameSerial : 0;
    gm->DrawSmallGlyph(0, 448.0f, 176.0f, 1.0f, 1.0f, frame % 8 == 0 ? 0u : 0xFF7F7F0Fu);
}
