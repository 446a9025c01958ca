#pragma once
// Title mode: the title model, a two-item menu (new game, load), a four-item
// difficulty choice, and the hand-over to the field mode. Its state is the
// game's mode word: 0 menu, 100 fade out, 102 start the field, 200/201 load
// screen, 300-302 difficulty choice.
#include <cstdint>

class CGame;

struct CObj;

struct CTitle {
    int32_t cursor = 1;  // 0 new game, 1 load
    int32_t decideFlash = 0;
    int32_t difficulty = 1;
    int32_t modelLoaded = 0;
    int32_t fade = 10;  // 0 bright, 10 black
    int32_t frame = 0;
    int32_t iconTexture = -1;
    int32_t slide = 5;
    // Back from play: steps with nothing down the menu still waits for
    // before it takes a press (0: it takes them from the sixth frame).
    int32_t quietWanted = 0;
    CObj* model = nullptr;  // "system/title.it3" with its first motion
};

// Releases the title model (after the render thread is idle).
void ReleaseTitleModel(CTitle& title);

enum : int16_t {
    kTitleMenu = 0,
    kTitleFadeOut = 100,
    kTitleStartField = 102,
    kTitleLoadOpen = 200,
    kTitleLoadWait = 201,
    kTitleDifficultyShow = 300,
    kTitleDifficulty = 301,
    kTitleDifficultyBack = 302,
};

// The title draws with the 2D primitives' scaled coordinates: half the
// logical screen (480 x 272), the touch input's own units. One of its units
// is this many logical-screen units.
constexpr float kTitleToScreen = 2.0f;

// Touch regions of the title: id and rectangle (left, top, right, bottom) in
// the title's units, as the items are drawn.
struct TitleRegion {
    int id;
    float rect[4];
};
extern const TitleRegion kTitleRegions[6];

void InitTitleScreen(CTitle& title, CGame& game);
// Allocates the title object, initialises it and registers the title callbacks.
// Back from play (`afterPlay`), the menu takes a press only once nothing has
// been down for half a second: keys mashed or held on through the way here
// were meant for the play, not for the title.
void EnterTitle(CGame& game, bool afterPlay = false);
int UpdateTitleScreen(CGame& game, int last, int first);
int DrawTitleScreen(CGame& game, int, int);
// End of frame: at mode 102 releases the title and starts the field mode.
int StartGameMain(CGame& game, int, int);
// Title region events (ids 6000-6007) from the touch handler: any event on an
// item moves its cursor there; a tap, or a press lifted on the item, confirms.
void TitleTouch(CGame& game, int id, int kind, int state);

// The rectangles of one menu item: bar and label, as drawn.
struct TitleItemRects {
    float bar[4], label[4];
    float barUv[4], labelUv[4];
};
TitleItemRects TitleMenuItem(int item, bool selected, int slide);
TitleItemRects TitleDifficultyItem(int item, bool selected, int slide);
