#pragma once
// Motion scripts: the data files that describe the object sets of a
// character family, in text form ([MOTIONSET] ... [MOTIONSET_END] sections
// read with the punctuation set "MTD_PUNC") or as their compiled twin (.mtb,
// magic "ZUK_MTD"; the text name with its last letter replaced by "b").
// A loaded script builds an object set from one of its sections on request.
//
// Compiled form, little-endian: "ZUK_MTD\0", version (top byte the major
// version); major 2 or more adds two words, the byte size and the FNV-1a
// hash of the text the twin was compiled from (the twin is taken only while
// both match the text); the section count N; N directory entries {name
// char[16], offset, size} of record streams. A record is a 16-bit tag (the
// code of its text keyword) and its body.
//
// Threads: loaded, used and released on the main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libmisc/libcpu.h"

class CGame;
class GameMain;
class ObjSetLibrary;
class ScrOperatorBase;

constexpr int32_t kMotionScrBinary = -99999;  // source of a loaded compiled script
constexpr uint32_t kMtbVersion = 0x02000000;  // what the project's writer makes
constexpr int kMtbDirectoryEntry = 24;
constexpr int kMtbMotionEntry = 38;
constexpr int kMtbSubAtariEntry = 232;
constexpr int kMtbLightRecord = 112;
constexpr int kMtbFacePathMax = 399;
// More entries than this in one table is a damaged file.
constexpr int kMtbMaxTableEntries = 65536;

// Keyword codes of a section; the compiled records are tagged with them.
enum MotionScrKeyword : int {
    kMtdBracket = 257,
    kMtdSet = 258,
    kMtdName = 259,
    kMtdObject = 260,
    kMtdAddObject = 261,
    kMtdMotion = 263,
    kMtdAnimation = 264,
    kMtdFaceSet = 265,
    kMtdGlobalTimer = 266,
    kMtdSubAtari = 267,
    kMtdFaceName = 268,
    kMtdLightSet = 269,
    kMtdLightShake = 270,
};

// The two header words of a compiled twin of major version 2 or more.
struct MtbTextStamp {
    uint32_t size = 0;
    uint32_t hash = 0;
};
MtbTextStamp MakeMtbTextStamp(const uint8_t* text, size_t size);

struct CMotionScr {
    CGame* game;
    GameMain* gameMain;
    ScrOperatorBase* engine;
    ObjSetLibrary* objSets;
    char name[16];              // file title; empty: nothing loaded
    const char* sectionStart;   // body of the section found last
    int32_t sectionLength;
    uint8_t* binaryImage;       // the whole compiled twin
    int32_t binarySize;
    int32_t source;             // kMotionScrBinary, -1 none or failed, else the text slot
    int32_t punctuation;        // "MTD_PUNC"
    char file[260];             // the file read (text or compiled twin), named by its alerts

    // Fills the links from the game, empties the name, source 0, and loads
    // "MTD_PUNC" from "inc/mtdpunc.txt" of the data root. 1.
    int Init(CGame* game);
    // The same with the services given (tests, tools).
    int Init(CGame* game, ScrOperatorBase* engine, ObjSetLibrary* library);
    int32_t ReadScript(const char* path);
    // The compiled form from bytes in memory (copied); the name is given.
    int32_t ReadScriptImage(const char* title, const uint8_t* data, size_t size);
    // The text form from bytes in memory (key: the name given).
    int32_t ReadScriptText(const char* path, const char* text, size_t size);
    int CreateSets(const char* setName);
    int FindMotionSet(const char* setName);
    int FindMotionSetBin(const char* setName);
    int GetObjectSetIDBin(int setId);
    static int GetKeyword(const char* token);
    int ReleaseSource();
    void Clear();
    // Names of every section, in file order (tools).
    std::vector<std::string> ListSets();
    bool IsBinary() const { return source == kMotionScrBinary && binarySize > 0; }

private:
    int BuildTextSet(int setId);
    int ScanSection(int setId, bool build);
    void DropLoad();
    // The loaded text opens with its sets (after its #include lines) and
    // closes each one it opens: false for a cut or damaged text.
    bool TextSetsWhole();
};

// The game's motion-script pool ("CMotScrMgr").
PtrArray<CMotionScr>& MotionScriptPool();
// A new initialised element of the pool; null when it is full.
CMotionScr* AddMotionScript(CGame* game);
// Loads the script of a data path into the pool unless one of that base name
// is loaded: its pool index, or -1.
int LoadMotionScript(CGame* game, const char* dataPath);
// The names of the scripts in the pool become the system motion names.
void RecordSystemMotionNames();
const std::vector<std::string>& SystemMotionNames();
// Unloads and removes every script not named in the system motion names.
void ReleaseMapMotionScripts();
// Unloads every script of the pool (the game's release, before the pools go).
void ReleaseAllMotionScripts();

// Field values of an argument item: a parenthesised list gives its contents.
// Reads at most count fields of fieldSize bytes; returns how many are set.
int SplitItemFields(ScrOperatorBase& engine, int punct, const char* text, int length, char* fields, int fieldSize,
                    int count);
