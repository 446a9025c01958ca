#pragma once
// Records that the field mode object embeds for services built later (the
// arrangement loader, message windows, spawn groups, the item cue queue ...).
// Each holds what the field frame itself reads and writes; the owning
// service grows it when it is built.
#include <cstdint>

#include "core/mathlib.h"
#include "field/itemcues.h"
#include "field/map/argloader.h"
#include "field/ui/msgwindows.h"
#include "field/ui/worldpopups.h"

class CSema;
class CCharMgr;
class Mmv3Movie;


// The field interface's talk windows, field log and emotion table.
using MessageWindowRecord = FieldMessageWindows;
using FieldLogRecord = FieldLog;
using EmotionTable = EmotionMgr;

// The minimap raster and its three textures (uploaded in turn).
struct MinimapImage {
    uint8_t* raster = nullptr;
    int32_t textures[3] = {-1, -1, -1};
    int32_t nextTexture = 0;
    int32_t uploads = 0;
    int32_t centreX = 0, centreY = 0;  // last rendered area
    int32_t width = 0, height = 0;

    // Allocates the raster and its three textures.
    int Init(int setting);
    // Renders the explored area around the centre into the raster.
    void Render(const Vector4& centre, int width, int height);
    // Copies the raster into the next of the three textures.
    void Upload();
};

struct DamagePopupTable {
    int32_t count = 0;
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

struct CKomaWindow {
    const void* portraitData = nullptr;
    int32_t initialised = 0;
    // Clears the 20 comic panels.
    void Init(const void* portraitData);
};

struct EventAttackGauge {
    int32_t values[4] = {};
    // Starts the button-mash gauge; the least body keeps the request only.
    void Start(int mode, int frames, int workSlot, int maximum, int decayPerMille);
    void Update();
    void Draw();
    int32_t mode = 0, frames = 0, workSlot = 0, maximum = 0, decayPerMille = 0;
    int32_t started = 0;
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
// image and a whole save image.
struct FieldImages {
    uint8_t explored[262144];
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
