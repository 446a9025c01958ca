#pragma once
// The arrangement file of a map ("map/<name>/<name>.arg"): a text read
// through the text-data service with the punctuation set "ARG_PUNC". Its
// sections set up the map scene, the fog and day-light colours, node sets,
// spawn groups and motion scripts; its [ARRANGEMENT] lines place the map's
// objects (field/map/arglines.cpp). Main thread only, inside the map change.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/mathlib.h"

class CGame;
class GameMain;
class EnvSEManager;
class ScrOperatorBase;
struct CMotionScr;
struct CObj;
struct ArgParseCache;

// What a "CESET" / "CENSET" line gives a map node besides its key (the
// key goes to the node's attribute word, which the keyed-wall test reads).
struct MapNodeEffect {
    const CObj* node = nullptr;
    int32_t effectId = -1;
    uint8_t interval = 1;
};

// The defaults of the four day-light colours ([MAP_SET] absent or partial).
Vector4 DefaultDayColour(int i);

class ArgLoader {
public:
    static constexpr int kNameSize = 32;

    ArgLoader();
    ArgLoader(const ArgLoader&) = delete;
    ArgLoader& operator=(const ArgLoader&) = delete;
    ~ArgLoader();

    // Empty loader: no source slot, no motion scripts. 1.
    int Init();
    // Loads the arrangement at the path (rooted): 1, or 0 when the file
    // cannot be loaded (nothing changed then; the map change alerts).
    int LoadArgFile(const char* path, CGame* game);
    int ParseArgText(const char* path, CGame* game);
    // The same over a text in memory; path names it (its title is the map).
    int ParseArgMemory(const char* path, const char* text, size_t size, CGame* game);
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
    // The field mode the last load wrote to (UnloadArg frees its node sets).
    GameMain* owner = nullptr;
    // Node effects of the loaded scene ("CESET" / "CENSET"); emptied when
    // the scene is loaded anew.
    std::vector<MapNodeEffect> nodeEffects;
    const MapNodeEffect* FindNodeEffect(const CObj* node) const;

private:
    int ParseSlot(int32_t slot, const char* path, CGame* game, GameMain* gm, const ArgParseCache* reuse,
                  ArgParseCache* fill);
    // The arrangement last read from a file, kept for a re-entry while the
    // file and the punctuation stay as they were.
    std::unique_ptr<ArgParseCache> parsed_;
};

// The field mode the loader writes into: the game's, else the current one.
GameMain* ArgGameMain(CGame* game);
