#pragma once
// What the scenes of actorsim share: the options, the pictures and models
// made or loaded for a scene, the status rows, the sound counter, the
// figures' dress, one drawn frame and its PNG.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "actor/charmgr.h"
#include "field/gametables.h"
#include "gfx/kernel.h"
#include "model/obj.h"
#include "sound/seplayer.h"
#include "sound/sequeue.h"

class CGame;
class GameMain;

namespace actorsim {

struct Options {
    std::string data, out = "actorsim", pad, track, event, party;
    int frames = 48, every = 8, workers = 3;
};

constexpr float kDegree = 0.017453292f;

void Usage(FILE* to);
bool ParseInt(const char* s, int lo, int hi, int* out);
int MakeTexture(const char* name, int w, int h, const std::vector<uint32_t>& argb);
// A soft round blob in the lower-left quarter of a 64 x 64 sheet.
int MakeShadowSheet();
void UseUnlitAdditiveType(CObj* root);
// The scene map: from the sample set, else made here with its pictures.
CObj* LoadSceneMap(const std::string& data);
void ApplyStatusRows(const GameTables& tables, const std::vector<CCharMgr*>& chars);
void DressEventFigure(CCharMgr* c, const char* set, CObj* figure, const Vector4& colour);
// The data set's effects, as the game has them once the scene's actors are
// placed: the effect list's containers, the monsters' and the party's sets.
void LoadSceneEffects(CGame* game, GameMain* gm);
float Heading(const Vector4& d);
float FlatDistance(const Vector4& a, const Vector4& b);
// shown: the frame is written; the others are drawn with every call the
// game makes but shade no pixel (the software renderer's shading is most of
// a run's time and nobody looks at them).
bool DrawSceneFrame(C3DKV2* kernel, const Matrix4& view, const Matrix4& projection, std::initializer_list<CObj*> ground,
                    bool shown = true);
bool WriteFramePng(C3DKV2* kernel, const std::string& prefix, int frame);

// The characters' positional sounds go to the sound front end (without a
// sound client here: nothing is heard) and are counted for the summary.
class CountingSink : public SE3DSink {
public:
    explicit CountingSink(SEPlayer* player) : forward(player) {}
    void Play(int32_t id, const Vector4& at, int32_t volume, float pitch) override {
        ++played;
        forward.Play(id, at, volume, pitch);
    }
    SEPlayerSink forward;
    int played = 0;
};

// The world of a scene on a data folder: the device, the game with the given
// field (made current), the pools, the pack, the data root and the shadow
// sheet. Null when the device does not start.
C3DKV2* OpenDataScene(const Options& o, GameMain* gm, CGame** game);
// Stops the passes and deletes the characters and their queued pick-ups.
void ReleaseSceneActors(GameMain* gm);
// The field frame's continues after the actor passes: each runs out after its
// length, and the scenes, which run no deferred tasks, release the finished
// ones at once (a hurt motion's embers would otherwise fill the table).
void StepSceneContinues();
// Releases the scripts, object sets and models, the game, its field and the
// device that OpenDataScene made.
void CloseDataScene(C3DKV2* kernel, CGame* game, GameMain* gm, std::initializer_list<CObj*> models);

// What the hand-planning bosses of a scene do, step by step: the combos
// they queue, when their camera holds, and the summoner's phases and
// minions (actorsim_bosses.cpp). Prints nothing for another monster.
class BossWatch {
public:
    explicit BossWatch(CCharMgr* monster);
    void Step(int frame, bool presetHeld);
    void Report(const char* name, bool current) const;

private:
    CCharMgr* boss_ = nullptr;
    int lastCombo_ = 0, combos_ = 0, preset_ = -1;
    std::string kinds_;
    int phaseB_ = -1, downed_ = 0, mostMinions_ = 0, summons_ = 0, lastCount_ = 0;
};

int RunEventScene(const Options& o);
int RunPartyScene(const Options& o);

}  // namespace actorsim
