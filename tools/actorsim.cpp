// Characters alive on a floor: sample characters made by type code through
// the factory and bound to the object sets of the sample motion scripts
// (party members to "pc01", monsters to "mon01") stand on a tiled floor; the
// field's actor passes step them (displacement, update with the motion
// orders, pre-calculation with head look and lights) and every character is
// drawn with its colour, tints and blob shadow, headless through the real
// device, into PNG frames. The leader walks a circle and runs, its upper body
// waving until Synchro joins it to the run; the others turn their heads after
// it, a monster flashes and plays its hurt animation, one burns, one is
// poisoned, one fades out and back; the leader's scripted hits show damage
// reactions, a guard, a knock-down and a defeat with its fade. With a pad
// script the leader plays on the scene map instead: it walks, runs, drops
// off a ledge, steps and dashes, pushes a light monster aside and is stopped
// by a heavy one (both stand still until pushed), guards and steps back and
// aside; --track writes the three positions per step. The event scene plays
// the sample event; the party scene (actorsim_party.cpp) walks, fights and
// moves the sample party.
//   actorsim [--data DIR] [--out PREFIX] [--frames N] [--every K] [--workers 1|3] [--pad FILE]
//            [--track FILE] [--event FILE] [--party FILE]
#include <algorithm>
#include <functional>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <filesystem>

#include "app/startcheck.h"
#include "actor/charmgr.h"
#include "actor/chartemplate.h"
#include "actor/debris.h"
#include "actor/monster/bossb000.h"
#include "actor/monster/bossb002.h"
#include "actor/monster/bossb004.h"
#include "actor/monster/bossb0042.h"
#include "actor/monster/bossb005.h"
#include "actor/monster/bossb006.h"
#include "actor/monster/bossb053.h"
#include "actor/monster/bossb900.h"
#include "actor/monsterspawn.h"
#include "actor/player.h"
#include "actor/motion/motionscr.h"
#include "app/game.h"
#include "app/padstate.h"
#include "app/pools.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "field/actorpasses.h"
#include "field/efxhooks.h"
#include "effect/continues.h"
#include "effect/efxmgr.h"
#include "effect/fieldlists.h"
#include "actor/motion/objset.h"
#include "actor/arrangebase.h"
#include "core/path.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "fixtures/character_model.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/mtd_writer.h"
#include "fixtures/scene_map.h"
#include "fixtures/scp_writer.h"
#include "gfx/kernel.h"
#include "platform/gpu_device.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"
#include "scr/scrvm.h"
#include "sound/seplayer.h"
#include "sound/sequeue.h"
#include "sound/soundhost.h"
#include "tools/actorsim.h"

namespace actorsim {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: actorsim [--data DIR] [--out PREFIX] [--frames N] [--every K] [--workers 1|3]\n"
                 "                [--pad FILE] [--track FILE] [--event FILE] [--party FILE]\n"
                 "  Places sample characters by type code on a floor, steps them through the field's\n"
                 "  actor passes and writes every K-th of N frames (default 48 and 8) as PREFIX_NNN.png\n"
                 "  (default actorsim_NNN.png): animations, colours, shadows, a tint flash and head look.\n"
                 "  With DIR (a sample set made by makesample) the floor, the shadow sheet and the motion\n"
                 "  scripts come from it; without, the sample motion scripts are written to a temporary\n"
                 "  folder.\n"
                 "  With --pad the leader is played from a scripted pad instead of walking its circle:\n"
                 "  FILE has one line per held state, \"STEPS BUTTONS X Y\" (BUTTONS of A attack,\n"
                 "  G guard, S step, C change, K skill, E extra, or - for none; X and Y the stick,\n"
                 "  -127..127, Y down); # starts a comment. N becomes the script's length. The leader\n"
                 "  then plays on the scene map (chr/scene.it3 of DIR, or made here), a dash course:\n"
                 "  pressing S steps, holding it dashes once the step has played. A light and a heavy\n"
                 "  monster (weights from the status table) stand in its way and move only when\n"
                 "  pushed; makesample writes such a script as DIR/actorsim.pad. --track writes, per\n"
                 "  step, \"STEP X Y Z\" of the leader, the light and the heavy monster (nine numbers\n"
                 "  after the step).\n"
                 "  With --event (and --data) the sample event plays instead: FILE describes the scene\n"
                 "  (makesample writes DIR/actorsim.evt); the event script cuts to the map camera and\n"
                 "  walks, nods and turns the NPC; a monster spawned by name pursues the leader, who\n"
                 "  strikes it. Its length is the file's; \"event ...\" lines report what happened.\n"
                 "  With --party (and --data) the sample party plays instead: FILE describes the scene\n"
                 "  (makesample writes DIR/actorsim.pty); the leader walks round the ledge's corner with\n"
                 "  two companions on its trail (one left far behind is warped back), they fight the\n"
                 "  monster while the healer mends the leader, its items are collected, the camera\n"
                 "  follows, and the party event script moves them; \"party ...\" lines report it.\n"
                 "  --track writes, per step, \"STEP X Y Z\" of the three members and the monster.\n");
}


// One line of a pad script: the pad held so for a number of steps.
struct PadLine {
    int steps;
    uint32_t mask;
    int x, y;
};

// Reads a pad script; false (with the line number) on a malformed line.
bool ReadPadScript(const std::string& path, std::vector<PadLine>& out, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    char line[256];
    int number = 0;
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, f)) {
        ++number;
        if (char* hash = std::strchr(line, '#')) *hash = 0;
        char buttons[32];
        PadLine p{};
        char extra;
        const int n = std::sscanf(line, "%d %31s %d %d %c", &p.steps, buttons, &p.x, &p.y, &extra);
        if (n <= 0) continue;  // blank or comment
        ok = n == 4 && p.steps >= 1 && p.steps <= 10000 && p.x >= -127 && p.x <= 127 && p.y >= -127 && p.y <= 127;
        for (const char* b = buttons; ok && *b && std::strcmp(buttons, "-") != 0; ++b) {
            const char* const letters = "AGCSEK";  // in logical order: attack, guard, change, step, extra, skill
            const char* at = std::strchr(letters, *b);
            ok = at != nullptr;
            if (ok) p.mask |= PhysicalButtonBit(static_cast<int>(at - letters));
        }
        if (ok) out.push_back(p);
        else error = path + ": bad line " + std::to_string(number);
    }
    std::fclose(f);
    if (ok && out.empty()) {
        error = path + ": no pad lines";
        ok = false;
    }
    return ok;
}

bool ParseInt(const char* s, int lo, int hi, int* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!s[0] || *end || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

int MakeTexture(const char* name, int w, int h, const std::vector<uint32_t>& argb) {
    return fixtures::MakeTexture32(name, w, h, argb);
}

// A soft round blob in the lower-left quarter of a 64 x 64 sheet.
int MakeShadowSheet() {
    std::vector<uint32_t> px(64 * 64, 0);
    for (int y = 48; y < 64; ++y)
        for (int x = 0; x < 16; ++x) {
            const float dx = (x + 0.5f - 8.0f) / 8.0f, dy = (y + 0.5f - 56.0f) / 8.0f;
            const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            px[size_t(y) * 64 + x] = uint32_t(a * 255.0f) << 24;
        }
    return MakeTexture("actorsim_shadow", 64, 64, px);
}

// Drawn without a light block here, the figures take the unlit render type
// whose picture adds the model's additive colour (the tint flashes).
void UseUnlitAdditiveType(CObj* root) {
    std::vector<CObj*> nodes{root};
    while (!nodes.empty()) {
        CObj* n = nodes.back();
        nodes.pop_back();
        if (!n) continue;
        if (n->m_mesh) n->m_rtype = 1;
        for (int i = 0; i < n->m_numchild; ++i) nodes.push_back(n->m_child[i]);
    }
}

struct Cast {
    int32_t code;
    int32_t kind;
    Vector4 colour;
    float angle;  // place on the ring
};

// == The pad scene ==
// The leader on the scene map, the light and the heavy monster in its way.

// The scene map: from the sample set, else made here with its pictures.
CObj* LoadSceneMap(const std::string& data) {
    CObj* map = nullptr;
    char path[300];
    if (!data.empty() && Game().MakeRootPath("chr/scene.it3", path, sizeof path)) {
        map = NewObj();
        if (!map->Load(path)) DeleteObj(map), map = nullptr;
    }
    if (!map) {
        std::vector<uint32_t> tile(16 * 16), stone(16 * 16), wall(16 * 16), slide(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                tile[size_t(y) * 16 + x] = (x < 8) != (y < 8) ? 0xFF6A7A5Au : 0xFF586848u;
                stone[size_t(y) * 16 + x] = (x < 8) != (y < 8) ? 0xFF8A7E6Cu : 0xFF7A6E5Cu;
                wall[size_t(y) * 16 + x] = y % 4 ? 0xFF6E6A66u : 0xFF4A4642u;
                slide[size_t(y) * 16 + x] = x == y ? 0xFFB8D8F0u : 0xFF7FA8C8u;
            }
        MakeTexture("chrtile", 16, 16, tile);
        MakeTexture("scnstone", 16, 16, stone);
        MakeTexture("scnwall", 16, 16, wall);
        MakeTexture("scnslide", 16, 16, slide);
        map = fixtures::ReadIt3Memory(fixtures::SceneMapIt3("chrtile", "scnstone", "scnwall", "scnslide"), "scene.it3");
    }
    if (map) {
        map->SetupBones();
        map->BuildMeshes(1, 0, 0);
        map->LinkChildren();
        Matrix4 identity;
        identity.Identity();
        map->Animate(&identity, nullptr, nullptr, 0.0f);  // world matrices of the collision nodes
    }
    return map;
}

// The movement columns, body weights and starting HP of the status table
// rows by type code, for the characters the tool places itself (the game's
// spawner copies its rows when it makes a monster).
void ApplyStatusRows(const GameTables& tables, const std::vector<CCharMgr*>& chars) {
    for (CCharMgr* c : chars)
        if (const StatusRow* row = tables.FindStatusRow(c->typeCode)) {
            c->accel = row->accel;
            c->decel = row->decel;
            c->maxSpeed = c->baseMaxSpeed = row->maxSpeed;
            c->turnFactor = c->baseTurnFactor = row->turnFactor;
            c->walkMul = row->walkMul;
            c->runMul = row->runMul;
            c->collR = row->collisionRadius;
            c->weight = row->weight;
            if (c->maxHp < 1.0f) c->maxHp = c->hp = row->hpMin;
        }
}

// The leader on the ledge looking along +x, the light monster a little off
// its path below, the heavy one after it, the rest of the cast on a ring out
// of the way.
void PlacePadScene(const std::vector<CCharMgr*>& chars, CCharMgr* light, CCharMgr* heavy) {
    using L = fixtures::SceneMapLayout;
    for (size_t i = 0; i < chars.size(); ++i) {
        CCharMgr* c = chars[i];
        c->condFlags &= ~0x2u;  // they stand on the map
        if (c == light || c == heavy) {
            // The heavy one stands on the line the leader takes after
            // shouldering the light one aside, so it meets it head-on.
            c->SetPos(c == light ? -2.5f : 2.0f, c == light ? 0.35f : -0.05f, 0.0f);
            c->standStill = 1;  // no wandering: only a push moves them
        } else if (i == 0) {
            c->SetPos(-10.0f, 0.0f, L::kLedgeTop);
            c->facing = c->targetFacing = -1.5707964f;
            continue;
        } else {
            const float a = 0.9f * static_cast<float>(i);
            c->SetPos(3.0f + std::sin(a) * 3.5f, 6.0f - std::cos(a) * 3.5f, 0.0f);
        }
        c->facing = c->targetFacing = 3.1415927f;
    }
}

void TrackPadScene(FILE* track, int step, CCharMgr* leader, CCharMgr* light, CCharMgr* heavy) {
    if (!track) return;
    std::fprintf(track, "%d", step);
    for (CCharMgr* c : {leader, light, heavy}) {
        const Vector4 p = c ? c->Position() : Vector4();
        std::fprintf(track, " %.4f %.4f %.4f", p.x, p.y, p.z);
    }
    std::fprintf(track, "\n");
}



// == The event scene ==
// The sample event played headless: the event script runs a frame at a time
// beside the actor passes on the event map; a monster spawned by name
// wanders, notices and pursues the leader, who strikes it with its attack
// animation whenever it stands close in front.

// The scene description (makesample writes DIR/actorsim.evt).
// The plan states, camera setups and attacks of a planner boss, a line a
// change ("boss state S camera C step F"), the furnace's leaps ("boss leap
// N step F"), the raptor's grab steps ("boss grab sub-state S step F", "boss
// slam N step F") and its pairs, dives, hovers and air rains, and a summary
// at the end.
class PlannerTrace {
public:
    explicit PlannerTrace(CCharMgr* monster)
        : b900_(dynamic_cast<CMonsB900*>(monster)), b006_(dynamic_cast<CMonsB006*>(monster)),
          b002_(dynamic_cast<CMonsB002*>(monster)), b053_(dynamic_cast<CMonsB053*>(monster)) {
        if (b900_) read_ = [this] { return std::pair{b900_->planState, b900_->cameraMode}; };
        if (b006_) read_ = [this] { return std::pair{b006_->planState, b006_->cameraPreset}; };
        if (auto* b = dynamic_cast<CMonsB002*>(monster)) read_ = [b] { return std::pair{b->planState, b->cameraSetup}; };
        if (auto* b = dynamic_cast<CMonsB004*>(monster)) read_ = [b] { return std::pair{b->planState, b->cameraPreset}; };
        if (auto* b = dynamic_cast<CMonsB0042*>(monster)) read_ = [b] { return std::pair{b->planState, b->cameraSetup}; };
        if (auto* b = dynamic_cast<CMonsB005*>(monster)) read_ = [b] { return std::pair{b->planState, b->cameraPreset}; };
        if (auto* b = dynamic_cast<CMonsB053*>(monster)) read_ = [b] { return std::pair{b->planState, b->cameraSetup}; };
    }
    void Step(int f, GameCamera* camera) {
        if (!read_) return;
        const auto [state, cameraSetup] = read_();
        if (state != lastState_ || cameraSetup != lastCamera_) {
            if (lines_++ < 200) std::printf("boss state %d camera %d step %d\n", state, cameraSetup, f);
            if (states_.find(" " + std::to_string(state) + " ") == std::string::npos)
                states_ += " " + std::to_string(state) + " ";
            if (cameras_.find(" " + std::to_string(cameraSetup) + " ") == std::string::npos)
                cameras_ += " " + std::to_string(cameraSetup) + " ";
        }
        lastState_ = state, lastCamera_ = cameraSetup;
        if (preset_ < 0 && camera && camera->presetMode != 0) preset_ = f;
        if (b006_) orbs_ = std::max(orbs_, CMonsB006::kOrbs - b006_->CountFreeOrbSlots());
        if (b002_ && b002_->leaps != leaps_) {
            leaps_ = b002_->leaps;
            std::printf("boss leap %d step %d\n", leaps_, f);
        }
        // The grab runs its sub-states while the plan state is 17.
        const int grabStep = b053_ && b053_->planState == 17 ? b053_->repeatCount : -1;
        if (grabStep != lastGrabStep_ && grabStep >= 0) {
            std::printf("boss grab sub-state %d step %d\n", grabStep, f);
            if (grabStep == 3) ++carries_;
        }
        // Sub-state 4 waits for the carried member to be near its floor,
        // then slams it and leaves the grab.
        if (lastGrabStep_ == 4 && grabStep != 4) std::printf("boss slam %d step %d\n", ++slams_, f);
        lastGrabStep_ = grabStep;
        if (b053_) StepRaptor(f);
    }
    void Report(const char* name, bool current) const {
        if (!read_) return;
        std::printf("event planner %s current %d states%s cameras%s preset %d scatter %d phase-changes %d orbs %d "
                    "leaps %d grabs %d carries %d slams %d pairs %d dives %d hovers %d rains %d highest %.1f\n",
                    name, current ? 1 : 0, states_.c_str(), cameras_.c_str(), preset_, b900_ ? b900_->scatterSpawns : 0,
                    b006_ ? b006_->phaseChanges : 0, orbs_, leaps_, b053_ ? b053_->grabs : 0, carries_, slams_, pairs_,
                    dives_, hovers_, b053_ ? b053_->airRainCount : 0, highest_);
    }

private:
    // The raptor's pairs as it draws them ("boss pair A B distance D step F",
    // D its squared distance to the leader), its dives and hovers as their
    // motions start, its air rains, and the height it flies to.
    void StepRaptor(int f) {
        CMonsB053& b = *b053_;
        if (b.planState == 19 && b.subStep == 1 && lastSubStep_ != 1) {
            ++pairs_;
            if (pairs_ <= 60)
                std::printf("boss pair %d %d distance %.1f step %d\n", b.pairFirst, b.pairSecond, b.leaderDistSq2, f);
        }
        lastSubStep_ = b.planState == 19 ? b.subStep : -1;
        const int32_t anime = b.GetAnime(-1);
        if (anime != lastAnime_) {
            if (anime >= 0 && anime == b.attackTable[3].anime) std::printf("boss dive %d step %d\n", ++dives_, f);
            if (anime >= 0 && anime == b.attackTable[4].anime) std::printf("boss hover %d step %d\n", ++hovers_, f);
        }
        lastAnime_ = anime;
        if (b.airRainCount != rains_) {
            rains_ = b.airRainCount;
            std::printf("boss air rain %d step %d hp %.0f%%\n", rains_, f, 100.0f * b.hp.load() / std::max(b.maxHp, 1.0f));
        }
        highest_ = std::max(highest_, b.CBossC_Flying::height);
    }

    CMonsB900* b900_;
    CMonsB006* b006_;
    CMonsB002* b002_;
    CMonsB053* b053_;
    std::function<std::pair<int32_t, int32_t>()> read_;
    int lastState_ = -1, lastCamera_ = -1, preset_ = -1, lines_ = 0, orbs_ = 0;
    int leaps_ = 0, lastGrabStep_ = -1, carries_ = 0, slams_ = 0;
    int pairs_ = 0, lastSubStep_ = -1, lastAnime_ = -1, dives_ = 0, hovers_ = 0, rains_ = 0;
    float highest_ = 0.0f;
    std::string states_, cameras_;
};

struct EventNpc {
    std::string name, letters, labels[3];
    Vector4 at;
    float yaw = 0.0f;
    std::vector<CharMarkRecord> marks;
};
// A boss's minion: placed under its type name, struck down at a step (-1 never).
struct EventMinion {
    std::string status, type;
    Vector4 at;
    float yaw = 0.0f;
    int fall = -1;
};
struct EventScene {
    int steps = 360;
    std::string map, script, function;
    Vector4 leaderAt, monsterAt;
    float leaderYaw = 0.0f, monsterYaw = 0.0f;
    std::string monster, monsterType;
    float monsterHpPercent = -1.0f;  // -1: the status row's
    float monsterMaxHp = -1.0f;      // -1: the spawner's
    float leaderHp = -1.0f;          // -1: the status row's (a party record gives a member its HP in the game)
    int leaderSwingEvery = 30;       // steps from one of the leader's swings to the next
    std::string monsterSet = "mon01:mon01";  // "SCRIPT:SET" the monster is dressed in
    bool leaderMember = false;               // the leader stands as the party's first member
    std::vector<EventNpc> npcs;
    std::vector<EventMinion> minions;
};

// Reads a scene description; false (with the line number) on a malformed line.
bool ReadEventScene(const std::string& path, EventScene& out, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    char line[512];
    int number = 0;
    bool ok = true;
    bool leader = false;
    while (ok && std::fgets(line, sizeof line, f)) {
        ++number;
        if (char* hash = std::strchr(line, '#')) *hash = 0;
        char key[32] = "", a[128] = "", b[128] = "", c[128] = "", d[128] = "", e[128] = "";
        int used = 0;
        if (std::sscanf(line, "%31s%n", key, &used) != 1) continue;  // blank or comment
        const char* rest = line + used;
        float x, y, z, yaw;
        int n = 0;
        char extra;
        const std::string k = key;
        if (k == "steps") {
            ok = std::sscanf(rest, "%d %c", &out.steps, &extra) == 1 && out.steps >= 1 && out.steps <= 100000;
        } else if (k == "map") {
            ok = std::sscanf(rest, "%127s %c", a, &extra) == 1;
            out.map = a;
        } else if (k == "script") {
            ok = std::sscanf(rest, "%127s %127s %c", a, b, &extra) == 2;
            out.script = a, out.function = b;
        } else if (k == "leader") {
            ok = std::sscanf(rest, "%f %f %f %f %c", &x, &y, &z, &yaw, &extra) == 4;
            out.leaderAt = Vector4(x, y, z), out.leaderYaw = yaw * kDegree;
            leader = ok;
        } else if (k == "monster") {
            const int got = std::sscanf(rest, "%127s %f %f %f %f %127s %c", a, &x, &y, &z, &yaw, b, &extra);
            ok = got == 5 || got == 6;
            out.monster = a, out.monsterAt = Vector4(x, y, z), out.monsterYaw = yaw * kDegree;
            out.monsterType = got == 6 ? b : a;
        } else if (k == "minion") {
            EventMinion m;
            const int got = std::sscanf(rest, "%127s %f %f %f %f %127s %d %c", a, &x, &y, &z, &yaw, b, &m.fall, &extra);
            ok = got == 6 || got == 7;
            m.status = a, m.type = b, m.at = Vector4(x, y, z), m.yaw = yaw * kDegree;
            if (ok) out.minions.push_back(m);
        } else if (k == "monster-set") {
            ok = std::sscanf(rest, "%127s %c", a, &extra) == 1 && std::strchr(a, ':') != nullptr;
            out.monsterSet = a;
        } else if (k == "leader-member") {
            ok = std::sscanf(rest, " %c", &extra) != 1;
            out.leaderMember = ok;
        } else if (k == "monster-hp") {
            // The percent alone, or the percent and the maximum HP.
            const bool percentOnly = std::sscanf(rest, "%f %c", &out.monsterHpPercent, &extra) == 1;
            const bool withMaximum = std::sscanf(rest, "%f %f %c", &out.monsterHpPercent, &out.monsterMaxHp, &extra) == 2;
            if (percentOnly) out.monsterMaxHp = -1.0f;
            ok = (percentOnly || (withMaximum && out.monsterMaxHp >= 1.0f && out.monsterMaxHp <= 1e6f)) &&
                 out.monsterHpPercent >= 0.0f && out.monsterHpPercent <= 100.0f;
        } else if (k == "leader-swing") {
            ok = std::sscanf(rest, "%d %c", &out.leaderSwingEvery, &extra) == 1 && out.leaderSwingEvery >= 1 &&
                 out.leaderSwingEvery <= 100000;
        } else if (k == "leader-hp") {
            ok = std::sscanf(rest, "%f %c", &out.leaderHp, &extra) == 1 && out.leaderHp >= 1.0f && out.leaderHp <= 1e6f;
        } else if (k == "npc") {
            EventNpc npc;
            ok = std::sscanf(rest, "%127s %f %f %f %f %127s %127s %127s %127s%n", a, &x, &y, &z, &yaw, b, c, d, e, &n) == 9;
            npc.name = a, npc.at = Vector4(x, y, z), npc.yaw = yaw * kDegree, npc.letters = b;
            npc.labels[0] = c, npc.labels[1] = d, npc.labels[2] = e;
            for (const char* p = rest + (ok ? n : 0); ok;) {
                CharMarkRecord m{};
                int took = 0;
                if (std::sscanf(p, " %d/%d/%d%n", &m.showFlag, &m.hideFlag, &m.markKind, &took) != 3) {
                    char tail[8];
                    ok = std::sscanf(p, " %7s", tail) != 1;  // only blanks after the marks
                    break;
                }
                ok = m.showFlag != 0 && npc.marks.size() < std::size(CCharMgr{}.markRecords) - 1;
                npc.marks.push_back(m);
                p += took;
            }
            if (ok) out.npcs.push_back(npc);
        } else {
            ok = false;
        }
        if (!ok) error = path + ": bad line " + std::to_string(number);
    }
    std::fclose(f);
    if (ok && (out.map.empty() || out.script.empty() || !leader)) {
        error = path + ": needs a map, a script and the leader";
        ok = false;
    }
    return ok;
}

// A character drawn with the sample family of its object set, stood up at
// the figure's height, or with the plain figure.
void DressEventFigure(CCharMgr* c, const char* set, CObj* figure, const Vector4& colour) {
    if (set && c->BindMotionSet(set, 1) == 1 && c->modelRoot) {
        Matrix4 scale, up;
        MatrixScaling(scale, 0.06f, 0.06f, 0.06f);
        MatrixRotationX(up, -1.5707964f);
        CObj* top = c->modelRoot->FindNode("root");
        if (!top) top = c->modelRoot;
        MatrixMultiply(top->m_matrix, scale, up);
        top->m_flags2 &= ~NF2_IDENTITY_LOCAL;
        c->SetAnimeByName("ANI_WAIT", -1, 1);
    } else {
        c->SetupModelFrames(figure);
    }
    UseUnlitAdditiveType(c->modelRoot);
    c->tintBase = colour;
    c->condFlags |= 0x400 | 0x2;  // updated whatever the camera; no map ground: stands where placed
    c->inTimeWindow = 1;
    c->BuildKindHitList();
}

float Heading(const Vector4& d) { return AngleOf(d.x, d.y) + 3.1415927f; }

float FlatDistance(const Vector4& a, const Vector4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// One frame of the scene: the ground models, the characters and their
// shadows. False when the kernel could not begin or end the frame.
bool DrawSceneFrame(C3DKV2* kernel, const Matrix4& view, const Matrix4& projection,
                    std::initializer_list<CObj*> ground, bool shown) {
    Matrix4 identity;
    identity.Identity();
    kernel->renderCommandList.WaitAndRelease(0);
    // The last frame's list has run: the device is this thread's until the frame begins.
    if (plat::gpu::Device* device = kernel->Device()) {
        const plat::gpu::Rect pixel{0, 0, 1, 1};
        device->SetScissorRect(&pixel);
        device->SetRenderState(plat::gpu::RS_SCISSORTESTENABLE, shown ? 0u : 1u);
    }
    if (kernel->BeginFrame() != 1) return false;
    kernel->SetDrawState(24);
    kernel->clipMatrix.Identity();
    kernel->settings.fogEnabled = 0;
    kernel->SetDrawState(21, 0x28303C);
    kernel->SetDrawState(7, 1);
    kernel->SetDrawState(5, 1);
    kernel->SetDrawState(6, 1);
    kernel->SetDrawState(3, 1);
    kernel->SetDrawState(0, 0);
    for (CObj* m : ground)
        if (m) {
            m->Animate(&identity, &view, nullptr, 0.0f);
            m->Draw(&identity, view, projection, nullptr, 0xFFFFFFFFu, nullptr, nullptr, -1, -1, nullptr);
        }
    for (int i = 0; i < ArrangePool::Count(); ++i) ArrangePool::At(i)->Draw(nullptr, nullptr, 0);
    kernel->SetDrawState(5, 0);
    for (int i = 0; i < ArrangePool::Count(); ++i) ArrangePool::At(i)->DrawShadow(nullptr, &view, &projection, 1.0f);
    kernel->SetDrawState(5, 1);
    for (int i = 0; i < ArrangePool::Count(); ++i) ArrangePool::At(i)->ClearDrawFlags();
    kernel->SetDrawState(29);
    kernel->SetDrawState(33);
    return kernel->EndFrame() == 1;
}

// The last frame as PREFIX_NNN.png; false (said on stderr for a write) when
// it could not be read back or written.
bool WriteFramePng(C3DKV2* kernel, const std::string& prefix, int frame) {
    char name[512];
    std::snprintf(name, sizeof name, "%s_%03d.png", prefix.c_str(), frame);
    std::string error;
    if (!fixtures::WriteBackBufferPng(kernel, name, &error)) {
        std::fprintf(stderr, "actorsim: %s: %s\n", name, error.c_str());
        return false;
    }
    return true;
}

// The kernel seeds this thread's generator from the clock, as the game's
// start does; a scene plays the same way every run (on one worker).
C3DKV2* StartKernel() {
    C3DKV2* kernel = fixtures::StartDemoKernel("actorsim");
    if (kernel) plat::SeedRand(1);
    return kernel;
}

C3DKV2* OpenDataScene(const Options& o, GameMain* gm, CGame** game) {
    C3DKV2* kernel = StartKernel();
    if (!kernel) {
        delete gm;
        return nullptr;
    }
    InitGamePools();
    *game = new CGame;
    (*game)->kernel = kernel;
    SetCurrentGame(*game);
    SetCurrentGameMain(gm);
    // Attacks land through the effects' hit hooks, as in the game.
    (*game)->gameMain = gm;
    InstallFieldEffectHooks(*(*game)->efx);
    InitSinCosTables();
    FillShapeContactTable();
    OpenPackArchive((o.data + "/data.lst").c_str(), (o.data + "/data.psa").c_str());
    Game().SetDataRoot(o.data.c_str());
    kernel->SetRoot1(o.data.c_str());
    kernel->SetRoot4(o.data.c_str());
    char path[300];
    int shadow = -1;
    if (Game().MakeRootPath("system/system01.itp", path, sizeof path)) shadow = TexMgr().LoadTexture(path);
    (*game)->shadowTexture = shadow >= 0 ? shadow : MakeShadowSheet();
    return kernel;
}

void LoadSceneEffects(CGame* game, GameMain* gm) {
    CEfxMgr& efx = *game->efx;
    efx.roots = &game->Roots();
    game->LoadEfxList();
    gm->LoadMonsterEffects();
    gm->LoadPartyEffects();
    // Party characters the scene placed outside the party's slots bring
    // their sets' containers too (a container loaded twice adds nothing).
    RootPaths& roots = game->Roots();
    const std::string data = roots.Root(4);
    roots.SetRoot1(roots.MakePath("efx/tex"));
    roots.SetRoot2(roots.MakePath("efx/obj"));
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CCharMgr* c = ToCharMgr(ArrangePool::At(i));
        if (!c || !(c->kind & 1)) continue;
        const ObjectSet* set = c->ObjSets() && c->objSetId >= 0 ? c->ObjSets()->GetSet(c->objSetId) : nullptr;
        char path[64];
        std::snprintf(path, sizeof path, "efx/efx_%.4s.ite", set && set->setName[0] ? set->setName : c->modelKey);
        efx.LoadEfxFile(path);
    }
    efx.LoadEffectModels(1, 0);
    roots.SetRoot1(data.c_str());
    roots.SetRoot2(data.c_str());
}

void ReleaseSceneActors(GameMain* gm) {
    gm->argCalcUlt.Destroy();
    DeleteAllArranges();
    ClearQueuedPickups();
}

void StepSceneContinues() {
    UpdateEffectContinues();
    UpdateSEContinues();
    std::vector<CEfxCont*> effects;
    std::vector<CPSECont*> sounds;
    for (int i = 0; i < g_efxConts.Count(); ++i)
        if (g_efxConts.items[i]->remaining < 0.0f) effects.push_back(g_efxConts.items[i]);
    for (int i = 0; i < g_seConts.Count(); ++i)
        if (g_seConts.items[i]->remaining < 0.0f) sounds.push_back(g_seConts.items[i]);
    for (CEfxCont* c : effects) ReleaseEffectContinue(c);
    for (CPSECont* c : sounds) ReleaseSEContinue(c);
}

void CloseDataScene(C3DKV2* kernel, CGame* game, GameMain* gm, std::initializer_list<CObj*> models) {
    ReleaseAllCharTemplates();
    ReleaseAllScripts();
    ReleaseAllMotionScripts();
    game->objSets.ReleaseAll();
    fixtures::TearDownScriptEngine();
    for (CObj* m : models) DeleteObj(m);
    game->efx->ClearInstances();
    game->gameMain = nullptr;
    SetCurrentGameMain(nullptr);
    SetCurrentGame(nullptr);
    delete gm;
    SetSE3DSink(nullptr);
    delete game;
    ReleaseGamePools();
    kernel->renderCommandList.WaitAndRelease(0);
    fixtures::EndDemoKernel(kernel);
}

int RunEventScene(const Options& o) {
    EventScene ev;
    std::string error;
    if (o.data.empty()) {
        std::fprintf(stderr, "actorsim: --event needs --data DIR (the event map, script and tables)\n");
        return 2;
    }
    if (!ReadEventScene(o.event, ev, error)) {
        std::fprintf(stderr, "actorsim: %s\n", error.c_str());
        return 2;
    }
    if (!std::filesystem::is_directory(o.data)) {
        std::fprintf(stderr, "actorsim: no data folder %s\n", o.data.c_str());
        return 1;
    }
    auto* gm = new GameMain;
    CGame* game = nullptr;
    C3DKV2* kernel = OpenDataScene(o, gm, &game);
    if (!kernel) return 1;
    const int W = kernel->windowWidth, H = kernel->windowHeight;
    char path[300];
    auto loadModel = [&](const std::string& name) {
        CObj* m = nullptr;
        if (Game().MakeRootPath(name.c_str(), path, sizeof path)) {
            m = NewObj();
            if (!m->Load(path)) DeleteObj(m), m = nullptr;
        }
        if (m) {
            m->SetupBones();
            m->BuildMeshes(1, 0, 0);
            m->LinkChildren();
            Matrix4 identity;
            identity.Identity();
            m->Animate(&identity, nullptr, nullptr, 0.0f);
        }
        return m;
    };
    CObj* floor = loadModel("chr/floor.it3");
    CObj* map = loadModel(ev.map);
    MapScene scene;
    CObj* sceneModels[1] = {map};
    if (map) {
        scene.models = sceneModels;
        scene.modelCount = 1;
        BuildMapSceneLists(scene, scene.models[0]);
        gm->mapScene = &scene;
    }
    // Models of the data root are loaded before the model root is set (the
    // object sets' models are found under it).
    SetModelRoot(o.data.c_str());
    fixtures::SetUpScriptEngine();
    game->objSets.Init(game, &ScrText(), &MotionScriptPool());
    const bool scripts = LoadMotionScript(game, "motion/pc01.mtd") >= 0 && LoadMotionScript(game, "motion/mon01.mtd") >= 0;
    // A monster dressed in a set of its own brings that set's script.
    const std::string monsterScript = ev.monsterSet.substr(0, ev.monsterSet.find(':'));
    const bool monsterScripts =
        scripts && (monsterScript == "mon01" || LoadMotionScript(game, ("motion/" + monsterScript + ".mtd").c_str()) >= 0);
    if (!monsterScripts) std::fprintf(stderr, "actorsim: no motion script motion/%s.mtd\n", monsterScript.c_str());
    game->tables.LoadStatus();
    MakeTexture("chrwhite", 4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    MakeTexture("chrhead", 4, 4, std::vector<uint32_t>(16, 0xFF90786Au));
    CObj* figure = fixtures::ReadIt3Memory(fixtures::CharacterModelIt3("chrwhite", "chrhead"), "figure.it3");
    const int32_t scriptId = LoadScript(ev.script.c_str());
    if (!floor || !map || !scripts || scriptId < 0)
        std::fprintf(stderr, "actorsim: %s lacks the%s%s%s%s\n", o.data.c_str(), floor ? "" : " floor", map ? "" : " event map",
                     scripts ? "" : " motion scripts", scriptId >= 0 ? "" : " event script");

    // The cast: the leader (the party's first member), the NPCs with their
    // names, labels, letters and marks, and the monster by its status name.
    CCharMgr* leader = CreateCharObject(1);
    leader->typeCode = 1;
    leader->kind = 1;
    DressEventFigure(leader, scripts ? "pc01:pc01" : nullptr, figure, Vector4(0.95f, 0.85f, 0.6f, 1));
    leader->SetPos(ev.leaderAt.x, ev.leaderAt.y, ev.leaderAt.z);
    leader->facing = leader->targetFacing = ev.leaderYaw;
    ApplyStatusRows(game->tables, {leader});
    if (ev.leaderHp >= 1.0f) leader->maxHp = leader->hp = ev.leaderHp;
    game->leader = leader;
    game->activeParty[0] = leader;
    if (ev.leaderMember) {
        // Boss moves aimed at the party's members (a grab, a rain round
        // each member) reach the leader as member 0.
        game->tables.party[0].actor = leader;
        gm->partyState[0] = 2;  // led, not under the companion logic
        gm->activeSlots[0] = 0;
    }
    std::vector<CCharMgr*> npcs;
    for (const EventNpc& e : ev.npcs) {
        CCharMgr* c = CreateCharObject(0x200);
        c->kind = 2;
        DressEventFigure(c, scripts ? "pc01:pc01" : nullptr, figure, Vector4(0.6f, 0.8f, 1.0f, 1));
        // Placed under the event's name (what its script finds it by), the second name alike.
        std::snprintf(c->placeName, sizeof c->placeName, "%s", e.name.c_str());
        c->SetName(e.name.c_str());
        const std::string none = "-";
        c->SetScriptLabel(e.labels[0] == none ? "" : e.labels[0].c_str());
        c->SetTalkLabel(e.labels[1] == none ? "" : e.labels[1].c_str());
        c->SetEventLabel(e.labels[2] == none ? "" : e.labels[2].c_str());
        c->ParseFlagLetters(e.letters.c_str());
        c->condFlags |= 0x400 | 0x2;
        for (size_t i = 0; i < std::size(c->markRecords); ++i)
            c->markRecords[i] = i < e.marks.size() ? e.marks[i] : CharMarkRecord{};
        c->registered = 1;  // found by name, as the arrangement reader leaves it
        c->maxHp = c->hp = 100.0f;
        // Walks with the first member's movement columns (the NPC has no row).
        c->typeCode = 1;
        ApplyStatusRows(game->tables, {c});
        c->typeCode = 0x200;
        c->SetPos(e.at.x, e.at.y, e.at.z);
        c->facing = c->targetFacing = e.yaw;
        npcs.push_back(c);
    }
    // Monsters by status name, placed under their type names (the boss's
    // minions find it by its type name).
    auto spawn = [&](const std::string& status, const std::string& type, const Vector4& at, float yaw,
                     const Vector4& tint, const char* set) -> CCharMgr* {
        CCharMgr* m = SpawnMonsterByName(status.c_str());
        if (!m) {
            std::fprintf(stderr, "actorsim: no monster %s\n", status.c_str());
            return nullptr;
        }
        m->kind = 4;
        DressEventFigure(m, set, figure, tint);
        // A flier is held as the engine holds a lifted character: it keeps
        // the height its flight gives it, and its floor is probed, not read
        // from its own height (a floor that rose with it would lift it away).
        if (dynamic_cast<CBossC_Flying*>(m)) m->condFlags = (m->condFlags & ~0x2u) | 0x80u;
        std::snprintf(m->placeName, sizeof m->placeName, "%s", status.c_str());
        m->SetName(type.c_str());
        m->registered = 1;
        m->SetPos(at.x, at.y, at.z);
        m->facing = m->targetFacing = yaw;
        return m;
    };
    CCharMgr* monster = ev.monster.empty() ? nullptr
                                           : spawn(ev.monster, ev.monsterType, ev.monsterAt, ev.monsterYaw,
                                                   Vector4(0.5f, 0.9f, 0.5f, 1), monsterScripts ? ev.monsterSet.c_str() : nullptr);
    std::vector<CCharMgr*> minions;
    for (const EventMinion& m : ev.minions)
        minions.push_back(spawn(m.status, m.type, m.at, m.yaw, Vector4(0.9f, 0.6f, 0.9f, 1), scripts ? "mon01:mon01" : nullptr));
    if (monster && ev.monsterMaxHp >= 1.0f) {
        monster->maxHp = monster->hp = ev.monsterMaxHp;
        monster->SetParamFloat(1, monster->maxHp);
    }
    if (monster && ev.monsterHpPercent >= 0.0f) monster->hp = monster->maxHp * ev.monsterHpPercent / 100.0f;
    LoadSceneEffects(game, gm);

    // The view starts behind the leader; the script cuts to the map camera.
    GameCamera& cam = *gm->camera;
    cam.SetTargetPoint(Vector4(ev.leaderAt.x, ev.leaderAt.y, ev.leaderAt.z + 1.0f));
    cam.MoveTo(0, 14.0f, 0.0f, 0.6f, 0.8f, 0, nullptr, nullptr);
    cam.Rebuild();
    SoundHost soundHost;
    soundHost.root = o.data + "/";
    SEPlayer sePlayer;
    sePlayer.InitSoundTables(&soundHost, nullptr, 10.0f);
    CountingSink sounds(&sePlayer);
    SetSE3DSink(&sounds);
    StartActorPasses(*gm, o.workers);

    ScrFuncContext* func = nullptr;
    const uint8_t* pos = nullptr;
    ScrCmdState state;
    if (scriptId >= 0) {
        const int fi = FindScriptFunction(scriptId, ev.function.c_str());
        func = fi >= 0 ? GetScriptFunc(scriptId, fi) : nullptr;
        pos = func ? func->code : nullptr;
        if (!pos) std::fprintf(stderr, "actorsim: no function %s in %s\n", ev.function.c_str(), ev.script.c_str());
    }

    const Vector4 npcStart = npcs.empty() ? Vector4() : npcs[0]->Position();
    const float startHp = monster ? monster->hp.load() : 0.0f;
    const float startDistance = monster ? FlatDistance(monster->Position(), leader->Position()) : 0.0f;
    float nearest = startDistance;
    bool walking = false;
    Vector4 arrivedAt;
    int arrived = -1, nodded = -1, looked = -1, noticed = -1, pursued = -1, struck = -1, defeated = -1, scriptEnd = -1, swings = 0, nextSwing = 0;
    float lastHp = startHp, minFade = 1.0f;
    // A boss of the scene: the plans it makes and whether it holds the camera.
    auto* boss = dynamic_cast<CMonsB000*>(monster);
    int bossPlans = 0, bossPreset = -1, lastPlan = 12;
    std::string planKinds;
    BossWatch watch(monster);
    // A planner boss of the scene: the plan states it passes through.
    PlannerTrace planner(monster);
    bool ok = true;
    int written = 0;
    for (int f = 0; f < ev.steps && ok; ++f) {
        game->stepCounter = static_cast<uint32_t>(f);
        // The event script a frame: its commands until one waits, then the
        // script threads.
        if (pos) {
            do {
                pos = StepScript(pos, func, &state, nullptr, 0);
                // The walk ends where the command lets the NPC go on.
                CCharMgr* moved = ScrGetMovedChr(state);
                if (walking && !moved && !npcs.empty()) arrivedAt = npcs[0]->Position(), arrived = f;
                walking = moved != nullptr;
            } while (pos && state.goOn);
            if (!pos) scriptEnd = f;
        }
        RunScriptThreads(ScrThreads(), 0);
        // Once the monster pursues it, the leader steps up to it and swings
        // whenever it stands close: turned to it, its attack animation's
        // order keeps an attack volume in front.
        const bool monsterUp = monster && monster->hp >= 1.0f;
        // A leader a monster has seized and carries neither walks nor swings.
        const auto* member = dynamic_cast<const CPlayer*>(leader);
        const bool carried = member && member->carrier;
        if (carried) {
            // Held: the carrier keeps it in its hold motion.
        } else if (monsterUp && pursued >= 0) {
            const Vector4 d = monster->Position().Sub(leader->Position());
            const float distance = FlatDistance(monster->Position(), leader->Position());
            if (f >= nextSwing && distance < 2.0f) {
                leader->SetMoveVec(0.0f, 0.0f, 0.0f);
                leader->facing = leader->targetFacing = Heading(d);
                leader->SetAnimeByName("ANI_ATK0", -1, 1);
                nextSwing = f + ev.leaderSwingEvery;
                ++swings;
            } else if (f >= nextSwing && distance >= 2.0f) {
                leader->SetMoveVec(d.x / distance, d.y / distance, 0.0f);
                leader->maxSpeed = leader->baseMaxSpeed * 0.5f;
                leader->facing = leader->targetFacing = Heading(d);
                leader->RequestAnimeByName("ANI_WALK", -1, 1);
            }
        } else if (leader->walkVec.x != 0.0f || leader->walkVec.y != 0.0f) {
            leader->SetMoveVec(0.0f, 0.0f, 0.0f);
            leader->RequestAnimeByName("ANI_WAIT", -1, 1);
        }
        for (int i = 0; i < ArrangePool::Count(); ++i)
            if (auto* c = dynamic_cast<CCharMgr*>(ArrangePool::At(i))) {
                const Vector4& p = c->Position();
                c->groundPoint = Vector4(p.x, p.y, 0.02f);
            }
        for (size_t i = 0; i < minions.size(); ++i)
            if (minions[i] && ev.minions[i].fall == f && minions[i]->hp >= 1.0f) minions[i]->hp = 0.0f;
        StepFieldActors(*gm, 0);
        StepSceneContinues();
        FlushQueuedSE3D();
        watch.Step(f, gm->camera && gm->camera->presetMode != 0);
        if (monster) {
            nearest = std::min(nearest, FlatDistance(monster->Position(), leader->Position()));
            if (noticed < 0 && monster->aiState >= 4) noticed = f;
            if (pursued < 0 && monster->aiState == 5) pursued = f;
            if (struck < 0 && monster->hp < lastHp) struck = f;
            if (defeated < 0 && monster->hp < 1.0f) defeated = f;
            lastHp = monster->hp;
            minFade = std::min(minFade, monster->deathHold > 0.0f ? monster->deathHold : 1.0f);
        }
        if (boss) {
            if (boss->lastPlan != lastPlan && boss->lastPlan != 12) {
                ++bossPlans;
                if (planKinds.find(" " + std::to_string(boss->lastPlan) + " ") == std::string::npos)
                    planKinds += " " + std::to_string(boss->lastPlan) + " ";
                std::printf("boss plan %d step %d\n", boss->lastPlan, f);
            }
            lastPlan = boss->lastPlan;
            if (bossPreset < 0 && gm->camera && gm->camera->presetMode != 0) bossPreset = f;
        }
        planner.Step(f, gm->camera);
        if (!npcs.empty()) {
            if (nodded < 0 && npcs[0]->gestureLength > 0) nodded = f;
            if (looked < 0 && npcs[0]->lookAtTarget == leader) looked = f;
        }

        // The view: the camera's eye and target (the map camera after the cut).
        const Vector4 eye = cam.GetEye(), at = cam.GetViewTarget();
        Matrix4 view, projection;
        MatrixLookAt(view, eye, at, Vector4(0.0f, 0.0f, 1.0f), 0.0f);
        MatrixPerspectiveFov(projection, cam.GetPerspective() > 0.0f ? cam.GetPerspective() : 0.8f, float(W) / float(H),
                             0.5f, 200.0f);
        const bool shown = (f + 1) % o.every == 0 || f + 1 == ev.steps;
        if (!DrawSceneFrame(kernel, view, projection, {floor, map}, shown)) {
            ok = false;
            break;
        }
        if (!shown) continue;
        if (!WriteFramePng(kernel, o.out, f + 1)) {
            ok = false;
            break;
        }
        ++written;
    }

    // What the event did, one fact a line (the end-to-end test reads them).
    const CObj* camNode = cam.cur.cameraNode;
    const Vector4 eyeAt = cam.GetEye(), lookAt = cam.GetViewTarget();
    std::printf("event camera %s eye %.3f %.3f %.3f target %.3f %.3f %.3f\n", camNode ? camNode->m_name : "-", eyeAt.x,
                eyeAt.y, eyeAt.z, lookAt.x, lookAt.y, lookAt.z);
    std::printf("event script-end %d\n", scriptEnd);
    if (!npcs.empty()) {
        const Vector4 p = npcs[0]->Position();
        std::printf("event npc %s from %.3f %.3f arrived %d at %.3f %.3f nodded %d looked %d ended at %.3f %.3f\n",
                    ev.npcs[0].name.c_str(), npcStart.x, npcStart.y, arrived, arrivedAt.x, arrivedAt.y, nodded, looked,
                    p.x, p.y);
    }
    if (monster)
        std::printf("event monster %s distance %.3f nearest %.3f noticed %d pursued %d swings %d struck %d hp %.1f "
                    "to %.1f defeated %d fade %.3f\n",
                    ev.monster.c_str(), startDistance, nearest, noticed, pursued, swings, struck, startHp, monster->hp.load(),
                    defeated, minFade);

    if (boss)
        std::printf("event boss %s current %d plans %d kinds%s preset %d\n", ev.monster.c_str(),
                    game->currentBoss == boss ? 1 : 0, bossPlans, planKinds.c_str(), bossPreset);
    watch.Report(ev.monster.c_str(), game->currentBoss == monster && monster);
    planner.Report(ev.monster.c_str(), game->currentBoss == monster);

    ScrMemFree(func);
    ReleaseSceneActors(gm);
    FreeMapSceneLists(scene);
    CloseDataScene(kernel, game, gm, {figure, floor, map});
    if (!ok) {
        std::fprintf(stderr, "actorsim: drawing failed\n");
        return 1;
    }
    std::printf("actorsim: the event of %s, %d steps, %d pictures (%s_NNN.png), %d positional sounds\n",
                o.event.c_str(), ev.steps, written, o.out.c_str(), sounds.played);
    return 0;
}

}  // namespace actorsim

using namespace actorsim;

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--data" && more) {
            o.data = argv[++i];
        } else if (a == "--out" && more) {
            o.out = argv[++i];
        } else if (a == "--frames" && more && ParseInt(argv[i + 1], 1, 10000, &o.frames)) {
            ++i;
        } else if (a == "--every" && more && ParseInt(argv[i + 1], 1, 10000, &o.every)) {
            ++i;
        } else if (a == "--pad" && more) {
            o.pad = argv[++i];
        } else if (a == "--track" && more) {
            o.track = argv[++i];
        } else if (a == "--event" && more) {
            o.event = argv[++i];
        } else if (a == "--party" && more) {
            o.party = argv[++i];
        } else if (a == "--workers" && more && ParseInt(argv[i + 1], 1, 3, &o.workers) && o.workers != 2) {
            ++i;
        } else {
            std::fprintf(stderr, "actorsim: bad option or value: %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (!o.event.empty()) return RunEventScene(o);
    if (!o.party.empty()) return RunPartyScene(o);
    std::vector<PadLine> padScript;
    if (!o.pad.empty()) {
        std::string error;
        if (!ReadPadScript(o.pad, padScript, error)) {
            std::fprintf(stderr, "actorsim: %s\n", error.c_str());
            return 2;
        }
        o.frames = 0;
        for (const PadLine& p : padScript) o.frames += p.steps;
    }
    if (const std::string problem = o.data.empty() ? "" : DataFolderProblem(o.data, "actorsim"); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }

    C3DKV2* kernel = StartKernel();
    if (!kernel) return 1;
    const int W = kernel->windowWidth, H = kernel->windowHeight;
    InitGamePools();
    auto* game = new CGame;
    game->kernel = kernel;
    auto* gm = new GameMain;
    SetCurrentGame(game);
    SetCurrentGameMain(gm);
    game->gameMain = gm;
    InstallFieldEffectHooks(*game->efx);
    InitSinCosTables();
    FillShapeContactTable();  // the game's set-up does this; the bodies meet through it

    // The floor and the shadow sheet: from the sample set when there is one.
    int shadow = -1;
    CObj* floor = nullptr;
    if (!o.data.empty()) {
        OpenPackArchive((o.data + "/data.lst").c_str(), (o.data + "/data.psa").c_str());
        Game().SetDataRoot(o.data.c_str());
        kernel->SetRoot1(o.data.c_str());
        char path[300];
        if (Game().MakeRootPath("system/system01.itp", path, sizeof path)) shadow = TexMgr().LoadTexture(path);
        if (Game().MakeRootPath("chr/floor.it3", path, sizeof path)) {
            floor = NewObj();
            if (!floor->Load(path)) DeleteObj(floor), floor = nullptr;
        }
        if (shadow < 0 || !floor) std::fprintf(stderr, "actorsim: %s lacks the floor or the shadow sheet; made here\n", o.data.c_str());
    }
    if (shadow < 0) shadow = MakeShadowSheet();

    // The motion scripts of the sample families: from the sample set, or
    // written to a temporary folder that becomes the data root.
    std::string root = o.data;
    std::filesystem::path temp;
    if (root.empty()) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        temp = std::filesystem::temp_directory_path() / ("actorsim_" + std::to_string(stamp));
        if (!fixtures::WriteMotionSampleData(temp.string()) || !fixtures::WriteGameTableSampleData(temp.string())) {
            std::fprintf(stderr, "actorsim: cannot write the sample motion scripts to %s\n", temp.c_str());
            std::error_code ec;
            std::filesystem::remove_all(temp, ec);
            return 1;
        }
        root = temp.string();
        Game().SetDataRoot(root.c_str());
        kernel->SetRoot1(root.c_str());
    }
    SetModelRoot(root.c_str());
    fixtures::SetUpScriptEngine();
    game->objSets.Init(game, &ScrText(), &MotionScriptPool());
    const bool scripts = LoadMotionScript(game, "motion/pc01.mtd") >= 0 && LoadMotionScript(game, "motion/mon01.mtd") >= 0;
    const bool padScene = !padScript.empty();
    MapScene scene;
    CObj* sceneModels[1] = {};
    if (padScene) {
        CObj* map = LoadSceneMap(o.data);
        if (map) {
            if (floor) DeleteObj(floor);
            floor = map;  // drawn in the floor's place
            sceneModels[0] = map;
            scene.models = sceneModels;
            scene.modelCount = 1;
            BuildMapSceneLists(scene, scene.models[0]);
            gm->mapScene = &scene;
            gm->mapNo = 740;  // the dash course: a held step dashes
        }
        game->tables.LoadStatus();
    }
    if (!scripts) std::fprintf(stderr, "actorsim: %s lacks the sample motion scripts; figures stand still\n", root.c_str());
    if (!floor) {
        std::vector<uint32_t> tile(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) tile[size_t(y) * 16 + x] = (x < 8) != (y < 8) ? 0xFF6A7A5Au : 0xFF586848u;
        MakeTexture("chrtile", 16, 16, tile);
        floor = fixtures::ReadIt3Memory(fixtures::FloorModelIt3(24.0f, 12, "chrtile"), "floor.it3");
    }
    game->shadowTexture = shadow;
    MakeTexture("chrwhite", 4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    MakeTexture("chrhead", 4, 4, std::vector<uint32_t>(16, 0xFF90786Au));
    CObj* figure = fixtures::ReadIt3Memory(fixtures::CharacterModelIt3("chrwhite", "chrhead"), "figure.it3");
    if (floor && floor != sceneModels[0]) {
        floor->SetupBones();
        floor->BuildMeshes(1, 0, 0);
        floor->LinkChildren();
    }

    // The cast, by type code: a party member (the leader), two more members,
    // monsters (a generic scripted one, one of its own class, a boss) and a door.
    const Cast cast[] = {
        {1, 1, Vector4(0.95f, 0.85f, 0.6f, 1), 0.0f},     {3, 1, Vector4(0.6f, 0.8f, 1.0f, 1), 0.9f},
        {7, 1, Vector4(0.9f, 0.6f, 0.9f, 1), 1.8f},       {0x100010, 4, Vector4(0.5f, 0.9f, 0.5f, 1), 2.7f},
        {0x1000BF, 4, Vector4(0.9f, 0.5f, 0.4f, 1), 3.6f}, {0x100081, 4, Vector4(0.7f, 0.7f, 0.9f, 1), 4.5f},
        {0x10E, 8, Vector4(0.8f, 0.7f, 0.5f, 1), 5.4f},
    };
    std::vector<Cast> castList(std::begin(cast), std::end(cast));
    // The pad scene's light and heavy monsters (their weights are the status table's).
    constexpr int32_t kLightCode = 0x100001, kHeavyCode = 0x100003;
    if (padScene) {
        castList.push_back({kLightCode, 4, Vector4(1.0f, 0.9f, 0.45f, 1), 0.0f});
        castList.push_back({kHeavyCode, 4, Vector4(0.45f, 0.45f, 0.5f, 1), 0.0f});
    }
    std::vector<CCharMgr*> chars;
    int bound = 0;
    for (const Cast& c : castList) {
        CCharMgr* chr = CreateCharObject(c.code);
        if (!chr) continue;
        chr->typeCode = c.code;
        chr->kind = c.kind;
        chr->inTimeWindow = 1;
        chr->acEndTime = 24.0f;  // monsters: out all day
        chr->arrangeId = static_cast<int32_t>(chars.size());
        chr->condFlags |= 0x400;  // kept updated whatever the camera
        chr->condFlags |= 0x2;    // no map under the ring: they stand where placed
        const char* set = c.kind == 1 ? "pc01:pc01" : c.kind == 4 ? "mon01:mon01" : nullptr;
        if (scripts && set && chr->BindMotionSet(set, 1) == 1 && chr->modelRoot) {
            // The family stands along y, thirty units tall: stood up along z
            // at the figure's height.
            Matrix4 scale, up;
            MatrixScaling(scale, 0.06f, 0.06f, 0.06f);
            MatrixRotationX(up, -1.5707964f);
            CObj* top = chr->modelRoot->FindNode("root");
            if (!top) top = chr->modelRoot;
            MatrixMultiply(top->m_matrix, scale, up);
            top->m_flags2 &= ~NF2_IDENTITY_LOCAL;
            chr->SetAnimeByName("ANI_WAIT", -1, 1);
            ++bound;
        } else {
            chr->SetupModelFrames(figure);
        }
        UseUnlitAdditiveType(chr->modelRoot);
        chr->tintBase = c.colour;
        chr->shadowSize = c.code == 0x100081 ? 1.0f : 0.65f;
        if (c.code == 0x100081) chr->scaleXY = chr->scaleZ = 1.6f;
        if (c.code == kHeavyCode) chr->scaleXY = chr->scaleZ = 1.3f, chr->shadowSize = 0.85f;
        const float r = 5.0f;
        chr->SetPos(std::sin(c.angle) * r, -std::cos(c.angle) * r, 0.0f);
        chr->facing = c.angle + 3.1415927f;  // toward the middle
        chr->BuildHitList(0x11);
        chars.push_back(chr);
    }
    CCharMgr* leader = chars.empty() ? nullptr : chars[0];
    game->leader = leader;
    bool ok = true, trackFailed = false;
    CCharMgr *light = nullptr, *heavy = nullptr;
    FILE* track = nullptr;
    if (padScene) {
        for (CCharMgr* c : chars) {
            if (c->typeCode == kLightCode) light = c;
            if (c->typeCode == kHeavyCode) heavy = c;
        }
        ApplyStatusRows(game->tables, chars);
        PlacePadScene(chars, light, heavy);
        if (!o.track.empty() && !(track = std::fopen(o.track.c_str(), "w"))) {
            std::fprintf(stderr, "actorsim: cannot write %s\n", o.track.c_str());
            ok = false, trackFailed = true;
        }
    }
    // The leader walks, then runs (its orders read CHRWORK[25]); its upper
    // body waves first and is joined to the run by Synchro.
    PadState pad;
    game->buttonMap.SetDefaults(&pad);
    size_t padLine = 0;
    int padLeft = padScript.empty() ? 0 : padScript[0].steps;
    if (leader && leader->objSetId >= 0 && padScript.empty()) {
        leader->SetChrVar(ScrValue::Int(1), 25);
        leader->SetAnimeByName("ANI_WALK", -1, 1);
        leader->SetAnimeByName("ANI_WAVE", 1, 1);
    }
    for (CCharMgr* c : chars)
        if (c != leader && leader) c->lookAtPoint = &leader->Position(), c->lookAtTarget = leader;
    for (size_t i = 3; i < 5 && i < chars.size(); ++i) chars[i]->maxHp = chars[i]->hp = 400.0f;  // struck below
    if (chars.size() > 4) chars[4]->conditionTimers[3] = 1e9f;  // burning
    if (chars.size() > 5) chars[5]->conditionTimers[0] = 1e9f;  // poisoned

    // The view: a camera above and behind the ring looking at its middle.
    Matrix4& view = gm->camera->view;
    Matrix4& projection = gm->camera->proj;
    if (padScene)  // along the leader's way from the ledge to the heavy monster
        MatrixLookAt(view, Vector4(-3.0f, -14.0f, 9.0f), Vector4(-3.0f, 0.0f, 0.5f), Vector4(0.0f, 0.0f, 1.0f), 0.0f);
    else
        MatrixLookAt(view, Vector4(0.0f, -13.0f, 9.0f), Vector4(0.0f, 0.0f, 1.0f), Vector4(0.0f, 0.0f, 1.0f), 0.0f);
    MatrixPerspectiveFov(projection, 0.8f, float(W) / float(H), 0.5f, 200.0f);
    gm->camera->viewTarget = Vector4();
    if (padScene) {  // the stick walks relative to this view
        gm->camera->eye = Vector4(-3.0f, -14.0f, 9.0f);
        gm->camera->viewTarget = Vector4(-3.0f, 0.0f, 0.5f);
    }
    // Positional sounds: requests made on the workers are played at the
    // flush after each step.
    SoundHost soundHost;
    soundHost.root = root + "/";
    SEPlayer sePlayer;
    sePlayer.InitSoundTables(&soundHost, nullptr, 10.0f);
    CountingSink sounds(&sePlayer);
    SetSE3DSink(&sounds);
    StartActorPasses(*gm, o.workers);

    int written = 0;
    for (int f = 0; f < o.frames && ok; ++f) {
        game->stepCounter = static_cast<uint32_t>(f);
        // The leader plays the pad script, or walks its circle; the others
        // keep their places.
        if (leader && !padScript.empty()) {
            if (padLeft == 0 && padLine + 1 < padScript.size()) padLeft = padScript[++padLine].steps;
            --padLeft;
            const PadLine& p = padScript[padLine];
            const int axes[4] = {p.x, p.y, 0, 0};
            pad.Step(p.mask, axes, 0);
            leader->Control(0);
        } else if (leader) {
            const float t = f * 0.08f;
            leader->SetPos(std::sin(t) * 2.5f, -std::cos(t) * 2.5f, 0.0f);
            leader->facing = t + 1.5707964f + 3.1415927f;
        }
        for (CCharMgr* c : chars) {
            const Vector4& p = c->Position();
            const float ground = padScene ? std::max(gm->GetGroundHeight(p), -1.0f) : 0.0f;
            c->groundPoint = Vector4(p.x, p.y, ground + 0.02f);
        }
        if (f % 24 == 6 && chars.size() > 3) {
            chars[3]->tintState[0].Start(0, 0, 0, 1.0f, 0.9f, 0.3f, 0, 2, 10);
            chars[3]->hitReceived = 1;  // its change trigger plays the hurt animation
        }
        if (chars.size() > 6) {
            CCharMgr* door = chars[6];
            door->alphaTarget = (f / 16) % 2 ? 0.2f : 1.0f;
            door->alphaStep = 0.05f;
        }
        StepFieldActors(*gm, 0);
        StepSceneContinues();
        FlushQueuedSE3D();
        TrackPadScene(track, f, leader, light, heavy);
        // Scripted hits after the step, where the effect-hit pass strikes: the
        // leader hits a monster (damage reaction and red flash), a guarding
        // one absorbs (blue flash), a strong hit knocks down, and from the
        // sixth round a lethal hit defeats it (the body fades out). In the pad
        // scene the second member strikes: a guard's recoil would push the
        // pad's leader.
        CCharMgr* striker = padScene && chars.size() > 1 ? chars[1] : leader;
        if (striker && chars.size() > 4 && f % 24 == 12) {
            const int round = f / 24;
            CCharMgr* target = chars[round % 2 ? 4 : 3];
            AttackParams p;
            p.base = 5.0f, p.power = 10.0f;
            if (round % 4 == 1)
                target->stateFlags |= 0x380u | 0x40000000u;
            else
                target->stateFlags &= ~(0x380u | 0x40000000u);
            if (round % 4 == 2) p.knockKind = 0xFF;
            if (round >= 5) p.base = 1e6f;
            const Vector4 at = target->Position();
            const Vector4 from = striker->Position();
            const Vector4 contact(at.x, at.y, at.z + 1.0f);
            if (target->hp >= 1.0f)
                CCharMgr::ResolveAttackHit(striker, target, nullptr, 0, &p, nullptr, from, at, 1.0f, contact);
        }

        const bool shown = (f + 1) % o.every == 0 || f + 1 == o.frames;
        if (!DrawSceneFrame(kernel, view, projection, {floor}, shown)) {
            ok = false;
            break;
        }
        if (!shown) continue;
        if (!WriteFramePng(kernel, o.out, f + 1)) {
            ok = false;
            break;
        }
        ++written;
    }

    gm->argCalcUlt.Destroy();
    DeleteAllArranges();
    ReleaseAllCharTemplates();
    ReleaseAllMotionScripts();
    game->objSets.ReleaseAll();
    fixtures::TearDownScriptEngine();
    DeleteObj(figure);
    FreeMapSceneLists(scene);
    DeleteObj(floor);
    game->efx->ClearInstances();
    game->gameMain = nullptr;
    SetCurrentGameMain(nullptr);
    SetCurrentGame(nullptr);
    delete gm;
    SetSE3DSink(nullptr);
    if (track && std::fclose(track) != 0) {
        std::fprintf(stderr, "actorsim: cannot write %s\n", o.track.c_str());
        ok = false, trackFailed = true;
    }
    delete game;
    ReleaseGamePools();
    kernel->renderCommandList.WaitAndRelease(0);
    fixtures::EndDemoKernel(kernel);
    if (!temp.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(temp, ec);
    }
    if (!ok) {
        if (!trackFailed) std::fprintf(stderr, "actorsim: drawing failed\n");
        return 1;
    }
    std::printf("actorsim: %zu characters (%d bound to an object set), %d frames, %d pictures (%s_NNN.png), "
                "%d positional sounds\n",
                chars.size(), bound, o.frames, written, o.out.c_str(), sounds.played);
    return 0;
}

// The software GL driver's worker threads still hold memory at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
