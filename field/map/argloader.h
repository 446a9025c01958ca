#pragma once
// The arrangement file of a map ("map/<name>/<name>.arg"): a text read
// through the text-data service with the punctuation set "ARG_PUNC". Its
// sections set up the map scene, the fog and day-light colours, node sets,
// spawn groups and motion scripts; its [ARRANGEMENT] lines place the map's
// objects (field/map/arglines.cpp). Main thread only, inside the map change.
#include <cstdint>

#include "core/mathlib.h"

class CGame;
class GameMain;
class EnvSEManager;
class ScrOperatorBase;
struct CMotionScr;
struct CObj;

// The scene record's fields that the arrangement fills (embedded in MapScene).
struct ArgSceneFields {
    Vector4 baseColour{1, 1, 1, 1};
    Vector4 dayColours[4];
    Vector4 portalPoint{-999999.0f, 0, 0, 0};
    Vector4 portalDirection{-999999.0f, 0, 0, 0};
    float shadowRange[2] = {32.0f, 96.0f};
    uint8_t fogSet = 0;
    Vector4 fogColours[4];
    float fogNear[4] = {};
    float fogFar[4] = {};
    // [NODESET]: n node pointers and four parallel byte arrays of n entries.
    // The count is an int: the lists hold any number of entries.
    CObj** nodeSetNodes = nullptr;
    uint8_t* nodeSetModes[4] = {};
    int32_t nodeSetCount = 0;
    int32_t worldMapArea = -1;
    int32_t mapSetValue = 0;
    // Explored-area field: width, height, origin x, origin y.
    int32_t exploredField[4] = {};
    // Set when the last arrangement loaded this scene (ENVSE lines need it).
    uint8_t reloadedByArg = 0;

    // Frees the node-set arrays (the scene's release and UnloadArg).
    void FreeNodeSets();
};

// The defaults of the four day-light colours ([MAP_SET] absent or partial).
Vector4 DefaultDayColour(int i);

class ArgLoader {
public:
    static constexpr int kNameSize = 32;

    ArgLoader() = default;
    ArgLoader(const ArgLoader&) = delete;
    ArgLoader& operator=(const ArgLoader&) = delete;
    ~ArgLoader();

    // Empty loader: no source slot, no motion scripts. 1.
    int Init();
    // Loads the arrangement at the path (rooted): 1, or 0 when the file
    // cannot be loaded (nothing changed then; the map change alerts).
    int LoadArgFile(const char* path, CGame* game);
    int ParseArgText(const char* path, CGame* game);
    // Releases the include names, the motion scripts and the node sets. 1.
    int UnloadArg();
    // Whether an arrangement has been loaded since the last Init.
    bool IsLoaded() const { return sourceSlot >= 0; }

    char (*scriptIncludes)[kNameSize] = nullptr;  // "scrPath"
    int32_t scriptIncludeCount = 0;
    char (*motionIncludes)[kNameSize] = nullptr;  // "mtdPath"
    int32_t motionScriptCount = 0;
    CMotionScr** motionScripts = nullptr;  // "ARG_MTSCR"
    // The text-data slot of the last load; released after the load, but its
    // number stays as the mark that an arrangement is loaded.
    int32_t sourceSlot = -1;
    ScrOperatorBase* textService = nullptr;
    // The emitters ENVSE lines add to; null takes the game's own.
    EnvSEManager* envSe = nullptr;
    // The scene record the load wrote to (UnloadArg frees its node sets).
    ArgSceneFields* scene = nullptr;
};

// The field mode the loader writes into: the game's, else the current one.
GameMain* ArgGameMain(CGame* game);
