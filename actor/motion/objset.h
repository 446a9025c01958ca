#pragma once
// The object-set library: 128 sets, each what a character family needs to be
// drawn, animated and hit (a model, the layer motions, named clips, named
// animations with their compiled orders, faces, global-timer nodes, sub-hit
// boxes and lights), built from one section of a motion script and shared by
// reference.
//
// Threads: sets are built and released on the main thread between frame
// passes; the queries only read and run on the workers without a lock.
#include <cstdint>
#include <string>
#include <vector>

#include "core/mathlib.h"
#include "libmisc/libcpu.h"

class CGame;
class ScrOperatorBase;
struct CObj;
struct CMotionScr;

// Motion clip; the same 38 bytes as the SET entries of a compiled script.
struct SMotionSet {
    char name[32];
    uint8_t nameSum;
    uint8_t reserved;
    int16_t start;
    int16_t end;
};
static_assert(sizeof(SMotionSet) == 38);

struct SAnimeSet {
    char name[32];  // empty: free entry
    uint8_t nameSum;
    int32_t priority;
    const uint8_t* orders;  // compiled order stream (inside the set's order block)
    int32_t ordersSize;
};

struct SFaceSet {
    int32_t key;      // -1: free entry
    int32_t texture;  // -1: none
};

// Sub-hit box definition; the same 232 bytes as the SUBATARI entries of a
// compiled script.
struct SSubAtariSet {
    int32_t kind;
    int32_t flags;
    int32_t option;
    float size[3];
    char nodeName[64];
    float position[3];
    int32_t hpMode;
    int32_t hp;
    uint8_t attributes[68];
    int32_t paramA[7];
    int32_t paramB[7];
};
static_assert(sizeof(SSubAtariSet) == 232);

struct SLightSet {
    int32_t key;
    char nodeName[40];  // the last byte is always 0
    int32_t state;
    float radius, attenuation, brightness;
    uint8_t color[3];
    Vector4 colorVec;
    int32_t alwaysLit;
    float amplitude[3];  // radius, attenuation, brightness
    float frequency[3];
};

constexpr int kObjectSetCount = 128;
constexpr int kSubAtariAttributes = 68;
constexpr int kSubAtariParams = 7;
// Entry numbers of SUBATARI blocks: 0 .. kMaxSubAtariEntries - 1.
constexpr int kMaxSubAtariEntries = 256;

struct ObjectSet {
    char scriptName[16];  // file title of the script that built it
    char setName[32];     // empty: free
    CObj* model = nullptr;
    CObj* layerNode[2] = {nullptr, nullptr};
    std::vector<SMotionSet> motions;
    std::vector<SAnimeSet> animes;
    std::vector<uint8_t> orderBlock;  // every compiled stream, in entry order
    std::vector<SFaceSet> faces;
    std::vector<SSubAtariSet> subAtari;
    std::vector<CObj*> timers;
    std::vector<SLightSet> lights;
    int32_t portraitTexture = -1;
    int32_t references = 0;
};

// Receives the resource requests of the builders instead of loading them
// (the compiled-script writer records them; nothing is read).
class ObjSetResourceRecorder {
public:
    virtual ~ObjSetResourceRecorder() = default;
    virtual void Object(int set, const char* path) = 0;
    virtual void AddObject(int set, const char* node, const char* path) = 0;
    virtual void LayerMotion(int set, int layer, const char* node, const char* path) = 0;
    virtual void Face(int set, int key, const char* path) = 0;
    virtual void GlobalTimer(int set, const char* node) = 0;
};

class ObjSetLibrary {
public:
    ObjSetLibrary();
    // Frees nothing: ReleaseAll does, while the services it calls still run.
    ~ObjSetLibrary();
    ObjSetLibrary(const ObjSetLibrary&) = delete;
    ObjSetLibrary& operator=(const ObjSetLibrary&) = delete;

    // Binds the library to the game, its text service and the motion-script
    // pool (either may be null in tests) and empties every set. 1.
    int Init(CGame* game, ScrOperatorBase* engine, PtrArray<CMotionScr>* scripts = nullptr);
    void SetRecorder(ObjSetResourceRecorder* recorder) { recorder_ = recorder; }
    bool Recording() const { return recorder_ != nullptr; }
    ScrOperatorBase* Engine() const { return engine_; }
    PtrArray<CMotionScr>* Scripts() const { return scripts_; }

    // The set, or null with the alert "GetObjSet id hen" for an id outside 0..127.
    ObjectSet* GetSet(int id);
    int FindSet(const char* scriptName, const char* setName);
    int CreateObjectSet(const char* scriptName, const char* setName);

    // Builders: 1 when done, 0 when nothing was done.
    int LoadObject(int set, const char* path);
    int AddObject(int set, const char* nodeName, const char* path);
    int LoadLayerMotion(int set, int layer, const char* nodeName, const char* path);
    int CreateMotionSet(int set, int n);
    int AddMotion(int set, const char* name, int start, int end);
    int CreateAnimationSet(int set, int n);
    // Compiles the order text (length counts its NUL) with the script's symbols.
    int AddAnime(CMotionScr* script, int punct, int set, const char* name, int priority, const char* orderText,
                 int length);
    // Entry index of a compiled script: an already compiled stream, read
    // from the caller's bytes until PackAnimeOrders.
    int SetAnimeCompiled(int set, int index, const char* name, uint8_t nameSum, int priority, const uint8_t* stream,
                         int size);
    // Moves the streams of the entries into the set's one order block.
    void PackAnimeOrders(int set);
    int CreateFaceSet(int set, int n);
    int AddFace(int set, int key, const char* path);
    int CreateGlobalTimerSet(int set, int n);
    int AddGlobalTimer(int set, const char* nodeName);
    int CreateSubAtariSet(int set, int n);
    // Fills entry n from the "SUBATARI_" lines of a block (symbols of source).
    int SetSubAtariSet(int punct, int32_t source, int set, int n, const char* text, int length);
    int CreateLightSet(int set, int n);
    int AddLight(int set, int key, const char* nodeName, float radius, float attenuation, float brightness, int red,
                 int green, int blue, int alwaysLit);
    int SetLightShake(int set, int key, float radiusAmp, float radiusFreq, float attenuationAmp,
                      float attenuationFreq, float brightnessAmp, float brightnessFreq);

    // Queries.
    int FindMotion(int set, const char* name) const;
    int GetMotionRange(int set, int index, int* start, int* end) const;
    int FindAnime(int set, const char* name) const;
    const SAnimeSet* GetAnime(int set, int index) const;
    int FindFace(int set, int key) const;
    int GetGlobalTimer(int set, int n, CObj** node) const;
    int GetSubAtari(int set, int n, const SSubAtariSet** entry) const;
    void KeepFaceTextures(int set);

    // 0 no references, 1 references remain, 2 the set was freed.
    int ReleaseSet(int id);
    // Frees every set with a name, whatever its references. 1.
    int ReleaseAll();

    // The compiler of AddAnime, as the design names it.
    static int CompileAnimeOrders(CMotionScr* script, int punct, std::vector<uint8_t>& out, const char* text,
                                  int length);

private:
    const ObjectSet* Valid(int id) const { return id >= 0 && id < kObjectSetCount ? &sets_[id] : nullptr; }
    ObjectSet* Set(int id) { return id >= 0 && id < kObjectSetCount ? &sets_[id] : nullptr; }
    void FreeModel(ObjectSet& s, bool withTextures);
    void FreeFaces(ObjectSet& s, bool deferred);
    void FreeSet(ObjectSet& s, bool deferredTextures);
    void SetupModel(CObj* model, bool withStub);

    CGame* game_ = nullptr;
    ScrOperatorBase* engine_ = nullptr;
    PtrArray<CMotionScr>* scripts_ = nullptr;
    ObjSetResourceRecorder* recorder_ = nullptr;
    ObjectSet sets_[kObjectSetCount];
    // Streams compiled by AddAnime until PackAnimeOrders moves them (per set).
    std::vector<std::vector<uint8_t>> pending_[kObjectSetCount];
};

// 8-bit wrapping sum of the name's bytes.
uint8_t MotionNameSum(const char* name);
