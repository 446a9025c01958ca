#pragma once
// The map scene record: the map's main and second model, the main model's
// nodes sorted by name prefix into the category lists the map tests, the
// camera and the characters walk, and the map-wide settings the arrangement
// loader writes into it.
#include <cstdint>
#include <string>

#include "core/mathlib.h"

struct CObj;

// The category lists, in the order they are built.
enum MapCategory : int {
    kCatShade,  // "@SHADE_": every match, hidden while the main model draws
    kCatCL,     // camera look-point surfaces
    kCatCA,     // solid (collision flag 0x1)
    kCatCM,     // solid (0x8)
    kCatCT,     // solid (0x2)
    kCatCH,     // camera zone: a height
    kCatCHS,    // camera zone: a yaw in degrees
    kCatCE,     // keyed walls (0x10)
    kCatDM,     // damage zones
    kCatFA,     // floor materials
    kCatCI,     // slide surfaces
    kCatWL,     // water surfaces
    kCatCC,     // solid (0x800, segment test only)
    kCatCD,     // carrying surfaces (0x80, code 3)
    kCatLA,     // solid (0x400) unless the party is transformed 736
    kCatMNA,    // solid (0x1)
    kCatMSA,    // solid (0x1)
    kCatMC,     // the map view's camera surfaces
    kMapCategoryCount
};
extern const char* const kMapCategoryPattern[kMapCategoryCount];

// A damaging mesh of the map: its node, its damage and its rate of the
// maximum HP (the smaller one hurts).
struct DamageFloorMesh {
    CObj* node = nullptr;
    int32_t damage = 0;
    uint32_t rate = 0;
};

// The [NODESET] table: count node slots and four parallel byte arrays of
// count entries in one block (array k at bytes + k * count). The count is an
// int: tables above 255 entries stay whole.
struct MapNodeSet {
    CObj** nodes = nullptr;  // "nodeset"
    uint8_t* bytes = nullptr;  // "ndsetmd"
    int32_t count = 0;
    uint8_t* Bytes(int k) const { return bytes + static_cast<size_t>(k) * static_cast<size_t>(count); }
};
// Frees a table's blocks and empties it; allocates a zeroed one of n entries
// (n <= 0 leaves it empty).
void FreeMapNodeSet(MapNodeSet& set);
void AllocMapNodeSet(MapNodeSet& set, int n);

struct MapScene {
    // The scene's models in order (main, second) for the code that looks a
    // node up by name or walks every model; LoadMapScene points it at
    // modelSlots.
    CObj** models = nullptr;
    int32_t modelCount = 0;
    DamageFloorMesh* damageFloors = nullptr;
    int32_t damageFloorCount = 0;

    Vector4 position;  // of the [MAP] section, w 0
    Matrix4 matrix;    // the field matrix, copied when the scene is finished

    // == Written by the arrangement loader ==
    Vector4 baseColor{1, 1, 1, 1};
    Vector4 dayColors[4];
    Vector4 portalPoint{-999999.0f, 0, 0, 0}, portalDirection{-999999.0f, 0, 0, 0};
    float shadowRange[2] = {32.0f, 96.0f};
    uint8_t fogSet = 0;
    Vector4 fogColors[4];
    float fogNears[4] = {}, fogFars[4] = {};
    // A script's fog (set 2) eases from where the fog was over its frames.
    struct FogTransition {
        uint8_t active = 0;
        uint8_t colour[3] = {};
        float nearZ = 0.0f, farZ = 0.0f;
        int32_t framesLeft = 0, frames = 0;
    } fogTransition;
    MapNodeSet nodeSet;
    int32_t worldMapArea = -1;
    int32_t mapSetValue = 0;
    // The explored-area field: width, height, origin x, origin y.
    int32_t exploredField[4] = {};
    // The explored extent measured from the "MAP" node: min x, min y, max x, max y.
    float extent[4] = {};
    int32_t viewHeightLow = 0, viewHeightHigh = 0;  // floor of min z, ceiling of max z

    // == The models and their lists ==
    CObj* mainModel = nullptr;    // "MAP0"; null: no scene loaded
    CObj* secondModel = nullptr;  // "MAP1"
    CObj* modelSlots[2] = {};
    CObj* mapNode = nullptr;      // the main model's "MAP" node, drawn in its own pass
    CObj* mapViewModel = nullptr; // what the map view shows (the "MAP" node)
    CObj** lists[kMapCategoryCount] = {};
    int32_t counts[kMapCategoryCount] = {};  // ints: no category wraps
    // Base names of the model files, whole; fixed fields take the first 15.
    std::string sceneName, secondName;
    uint32_t nameKey[2] = {};  // the first eight characters of the scene name

    // == The main model's fog as the light blend moves it ==
    uint8_t fogChanged = 0;  // 2 after a blend step
    float fogColour[3] = {};
    float fogNear = 0.0f, fogFar = 0.0f;

    CObj* const* List(MapCategory c) const { return lists[c]; }
    int Count(MapCategory c) const { return counts[c]; }
};

// The category lists of a model already loaded and finished (tools and
// tests that build a scene from a model of their own): lists 1 to 18 as the
// load builds them, each listed node's children linked. Freed by
// FreeMapSceneLists (or the scene's release).
void BuildMapSceneLists(MapScene& s, CObj* model);
// Appends one node to a category list (a tool's or test's own collision
// model, whose flat lists already hold its meshes).
void AddToMapSceneList(MapScene& s, MapCategory c, CObj* node);
void FreeMapSceneLists(MapScene& s);

// The scene name cut to a fixed 16-byte field (15 characters and the terminator).
void CopySceneName(char (&field)[16], const std::string& name);
// Base name of a model path: no directory, no extension.
std::string SceneBaseName(const char* path);
