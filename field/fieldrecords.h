#pragma once
// Records that the field mode object embeds for its services (the
// arrangement loader, message windows, spawn groups, the item cue queue ...):
// what the field frame itself reads and writes of each.
#include <cstdint>
#include <vector>

#include "core/mathlib.h"
#include "effect/damagepopup.h"
#include "field/itemcues.h"
#include "field/map/argloader.h"
#include "field/ui/msgwindows.h"
#include "field/ui/portraits.h"
#include "field/ui/fieldlog.h"
#include "field/ui/hud.h"
#include "field/ui/worldpopups.h"

class CSema;
class CCharMgr;
class Mmv3Movie;


// The field interface's talk windows, field log and emotion table.
using MessageWindowRecord = FieldMessageWindows;
using FieldLogRecord = FieldLog;
using EmotionTable = EmotionMgr;

// The minimap: the explored area around the camera as an 8-bit raster
// (512 x 512, stride 512, row 0 the window's south edge) and three palette
// textures "_mmptex0".."_mmptex2" uploaded in turn, so the one the render
// thread may still draw from is never written.
struct MinimapImage {
    static constexpr int kSide = 512;
    static constexpr int kSmallCount = 128, kLargeCount = 512;
    // Raster values: the palette's entries.
    enum : uint8_t { kUnexplored = 0, kExplored = 1, kOutline = 2, kGridDark = 3, kGridExplored = 4, kGridOutline = 5 };

    uint8_t* raster = nullptr;  // "mmpBuf"
    int32_t textures[3] = {-1, -1, -1};
    int32_t current = 0;        // uploaded last: the one drawn
    int32_t nextTexture = 0;
    int32_t uploads = 0;        // uploads asked for
    int32_t count = kSmallCount;  // the drawn count x count square
    int32_t centreX = 0, centreY = 0;  // last rendered window
    int32_t width = 0, height = 0;     // its halves
    uint8_t palette[1024] = {};  // 256 entries, bytes R, G, B, A

    // Builds the palette, allocates and clears the raster and makes the
    // three textures (none without a texture device).
    int Init(int setting);
    // Renders the window [centre - 2 x half, centre + 2 x half] of the
    // current area; 512 pixels a side in the large map view, else 128.
    void Render(const Vector4& centre, int halfX, int halfY);
    // The field's render around the camera target: the map shift (game
    // flags 532, 533) is taken off the target once, so with Render's own
    // double count the window stands at the target plus the shift once, the
    // frame the explored bits, the markers and the HUD share. large: the
    // map view's 120 x 130 halves, else 45 x 45.
    void RenderAround(const Vector4& target, int shiftX, int shiftY, bool large);
    // Copies the raster into the next texture.
    void Upload();
    // Zeroes the drawn square.
    void Clear();
    // Releases the textures and frees the raster.
    void Release();
    // The colour of a raster value (ARGB): unexplored is opaque dark blue.
    static uint32_t Colour(uint8_t value);
    // The drawn square as opaque ARGB pixels, north up, each raster colour
    // laid over the ground colour as the map view lays it over the map.
    void Picture(uint32_t ground, std::vector<uint32_t>* argb) const;
};


// The screen blur: eased and held for a renderer to use (nothing draws it),
// and the screen capture buffer (16-bit pixels).
struct ScreenBlurRecord {
    float current = 0.0f, target = 0.0f;
    int32_t stepsLeft = 0;  // -1: held until cleared (kind 6)
    int32_t totalSteps = 0;
    int32_t kind = 0;  // 0..7
    int32_t on = 0;
    uint16_t* capture = nullptr;
    int32_t width = 0, height = 0;
};


// The fog block's blend toward a target colour and range.
struct LightBlend {
    uint8_t active = 0;
    uint8_t target[3] = {};  // R, G, B
    float targetNear = 0.0f, targetFar = 0.0f;
    int32_t stepsLeft = 0;
    float current[3] = {};
};

// Movies shown over the field.
struct OverlayMovies {
    Mmv3Movie* movie[2] = {};
    int32_t textureSlot[2] = {-1, -1};
    int16_t halfRate[2] = {};
    uint8_t layout = 0;
    uint8_t both = 0;
};

// The part of the field state the save image records; zeroed as a whole at
// the field's start.
struct FieldStateBlock {
    static constexpr int32_t kVersion = 2304;
    int32_t version = 0;
    uint32_t gold = 0;  // capped at 9,999,999 every step
    int16_t transformCode = -1;
    int32_t waveStrength = 0;  // 0..100
    char pendingMapFile[64] = {};
};

// The large images of the field: the explored-area bitmap, the checkpoint
// image and a whole save image. The bitmap is kept in 32-bit words so its
// bits can be set atomically (bit n in word n / 32 at n mod 32, which is
// byte n / 8 of the save image once written little-endian).
struct FieldImages {
    uint32_t explored[262144 / 4];
    uint8_t checkpoint[409600];
    uint8_t memory[819200];
};

// The warp marker the player may set where the party stands: empty while
// its map name is.
struct WarpMarker {
    char mapName[16] = {};
    char placeName[32] = {};
    Vector4 position;
    int32_t words[2] = {};  // the map screen's two words at the time
};
