#pragma once
// The field log (the stack of pick-up lines over the party rows) and the
// event-attack gauge (the button-mash bar an event script starts).
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class GameMain;

// A ring of 100 lines; at most 10 show, the oldest leaving every 96 frames
// (every 6 while more than 10 wait). Lines arrive from the pass workers'
// pick-ups while the main thread steps and draws: one mutex guards the ring.
class FieldLog {
public:
    static constexpr int kLines = 100;
    static constexpr int kLineBytes = 96;
    static constexpr int kShown = 10;
    static constexpr int kHoldFrames = 90, kScrollFrames = 5;

    // The seam the characters call: appends unless skip is non-zero.
    static void AddLine(int skip, const char* text, int colour);

    // Clears every line and index.
    void Init(GameMain* owner);
    void Add(int skip, const char* text, uint32_t colour);
    void Update();
    // Draws with the HUD level as alpha.
    void Draw(float level);

    // One line as the draw places it.
    struct Shown {
        int y;        // top of the text (the stack's scroll shift included)
        float alpha;  // 0..1
        uint32_t colour;
        const char* text;
    };
    struct Layout {
        int count = 0;       // lines shown (m, at most 10)
        float boxY0 = 0, boxY1 = 0, boxAlpha = 0;  // the backdrop (x 8..173)
        int baseY = 457;
        std::vector<Shown> lines;
    };
    // What a draw shows at HUD level L with `occupied` of party slots 1 and
    // 2 in use (0..2). Call under the lock (Draw does).
    Layout Arrange(float level, int occupied) const;
    // The horizontal factor of a line measuring width at size 18.
    static float Squeeze(int width) { return width >= 141 ? 141.0f / static_cast<float>(width) : 1.0f; }

    // Number of lines from first shown to write (ring order).
    int Pending() const;

    GameMain* owner = nullptr;
    char lines[kLines][kLineBytes] = {};
    uint32_t colours[kLines] = {};
    int32_t marks[kLines] = {};
    int32_t oldest = 0, write = 0, firstShown = 0;
    int32_t hold = 0, step = 0;
    mutable std::mutex lock;
};

// The button-mash gauge: fills by one per new press of the action button,
// drains or decays by its mode, and reports value / maximum in per mille to
// a game work value. Main thread.
struct EventAttackGauge {
    int32_t frames = 0;  // 0: inactive
    int32_t mode = 0;    // 0 decays and never completes, 1 completes full, 2 completes full or empty
    int32_t workSlot = 0;
    int32_t maximum = 0;
    int32_t decayPerMille = 0;  // of the maximum per frame (mode 0: of the value)
    int32_t elapsed = 0;
    float value = 0.0f;  // what the fill and readers see: thousandths / 1000
    // The value in thousandths: presses and the per-mille drain are whole
    // numbers there, so full and empty are met exactly, whatever the maximum.
    double thousandths = 0.0;

    void Start(int mode, int frames, int workSlot, int maximum, int decayPerMille);
    // pressed: a new press of logical button 0 this frame.
    void Step(bool pressed, GameMain& gm);
    void Update();
    void Draw();
    // The fill's right edge for the value (x 244..716).
    int FillRight() const;
};
