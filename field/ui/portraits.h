#pragma once
// Event presentation: the 2D portraits of scripted events, the comic panels
// they can be drawn inside (masked to the panel's shape through the depth
// buffer), and the area-name banner. Main thread only.
#include <cstdint>

class MenuCanvas;
class C3DKV2;

struct PortraitSlot {
    int32_t picture = -1, previous = -1;
    int32_t active = 0;
    int32_t panel = 0;  // 0 behind the panels, 999 in front, 1..20 inside that panel
    float x = 0, y = 0;
    float scaleX = 1, scaleY = 1;
    float src[4] = {};  // x0, y0, x1, y1 in picture pixels
    int8_t ampX = 0, ampY = 0, stepX = 0, stepY = 0;
    int8_t offX = 0, offY = 0;  // tenths of a unit
    uint8_t dirX = 0, dirY = 0;
    int32_t shakeSteps = 0;
    int32_t changeCounter = 0, changeLength = 0;
    uint32_t colour = 0xFFFFFFFFu;
    uint32_t added = 0;
};

struct PortraitAnime {
    int32_t kind = 0, index = 0, elapsed = 0, duration = 0;
    float target[4] = {}, start[4] = {};
};

// The shake both portraits and panels use: offsets bounce between the
// amplitudes while steps are left, then return to rest by their steps.
struct ShakeState {
    int8_t* amp[2];
    int8_t* step[2];
    int8_t* off[2];
    uint8_t* dir[2];
    int32_t* steps;
};
void StepShake(const ShakeState& s);

// The eased fraction of the portrait and panel moves: kind 6 a power curve,
// kind 7 a sine ease (exponent e), other kinds linear.
float EasePortrait(int kind, float t, float e);
// The unit step of direction n (0 up, clockwise by 45 degrees); none above 7.
void PortraitDirection(int n, float* dx, float* dy);

struct EventPortraits {
    static constexpr int kSlots = 32, kAnimes = 64;
    PortraitSlot slots[kSlots];
    PortraitAnime animes[kAnimes];

    void Init();
    void Load(int index, const char* path);
    void Change(int index, const char* path, int steps);
    void Unload(int index);
    void Create(int index, float x, float y, float x0, float y0, float x1, float y1, uint32_t colour,
                uint32_t added);
    void Close(int index);
    void SetAnime(int index, int kind, float a, float b, float c, float d, int steps);
    void Vibrate(int index, int selector, int ampX, int ampY, int speedX, int speedY, int randomAmp, int randomSpeed,
                 int steps);
    // Portrait_SetKoma: the panel a portrait is drawn in.
    void SetPanel(int index, int panel);
    void Update();
    void ReleaseAll();
    bool AnyShown() const;
    // The slots of one panel (0 behind, 999 in front, 1..20 masked).
    void DrawPanel(MenuCanvas& canvas, C3DKV2* kernel, int panel) const;
};
EventPortraits& ThePortraits();

struct KomaPanel {
    float cx[4] = {}, cy[4] = {};
    float frameX[4] = {}, frameY[4] = {};
    float fillX[4] = {}, fillY[4] = {};
    float bandX[10] = {}, bandY[10] = {};
    uint32_t frameColour = 0xFF000000u, fillColour = 0xFFFFFFFFu;
    int32_t info = 7;
    int8_t ampX = 0, ampY = 0, stepX = 0, stepY = 0, offX = 0, offY = 0;
    uint8_t dirX = 0, dirY = 0;
    int32_t shakeSteps = 0;
    float frameDistance = 0, fillDistance = 0;
    int32_t closing = 0;
    uint8_t frameDir = 0, fillDir = 0;
    int32_t length = 0, progress = 0;
};

struct KomaMove {
    int32_t kind = 0, panel = 0, elapsed = 0, duration = 0;
    float exponent = 1;
    float targetX[4] = {}, targetY[4] = {}, startX[4] = {}, startY[4] = {};
};

struct CKomaWindow {
    static constexpr int kPanels = 20, kMoves = 8;
    KomaPanel panels[kPanels];
    KomaMove moves[kMoves];
    EventPortraits* portraits = nullptr;

    void Init(EventPortraits* table);
    void Create(int panel, const float x[4], const float y[4], int firstDir, int secondDir, float firstDist,
                float secondDist, int steps);
    void SetInfo(int panel, int frame, int fillMode);
    void SetBackColor(int panel, int fr, int fg, int fb, int r, int g, int b);
    void Close(int panel, int firstDir, int secondDir, float firstDist, float secondDist, int steps);
    void Move(int panel, int kind, const float x[4], const float y[4], float exponent, int steps);
    void MoveRelative(int panel, int kind, float dx, float dy, float exponent, int steps);
    void Vibrate(int panel, int ampX, int ampY, int speedX, int speedY, int randomAmp, int randomSpeed, int steps);
    bool Exists(int panel) const { return panel >= 1 && panel <= kPanels && panels[panel - 1].length > 0; }
    void Update();
    void Draw();
    void DrawWith(MenuCanvas& canvas, C3DKV2* kernel);
};

// Adds the channels of addend to colour, each capped at 255.
uint32_t AddColorSaturated(uint32_t colour, uint32_t addend);

struct BannerLayer {
    int16_t direction = 0;  // 0 from the right, 1 from the left, 2 still
    float base = 5, x = 5, y = 0, width = 512, height = 0;
    float tex[4] = {};  // left, top, right, bottom
    float alpha = 0.001f, entry = 0, exit = 12.5f;
};

struct VisualNameBanner {
    uint32_t colour = 0xFFFFFFFFu, added = 0;
    int32_t mode = 0;
    int32_t picture = -1;
    float glow = 0, angle = 0;
    int32_t timer = 0;
    int32_t active = 0;
    BannerLayer layers[3];
    float heightScale = 1.0f;  // window height / 544

    // Loads the picture (relative to the data root) and starts the 200 steps.
    void Load(const char* path, int mode);
    // Lays the layers out for a mode and starts the 200 steps.
    void Start(int mode);
    void Release();
    void Update();
    void DrawWith(MenuCanvas& canvas);
};
VisualNameBanner& TheBanner();
