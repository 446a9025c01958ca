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
// aside; --track writes the three positions per step.
//   actorsim [--data DIR] [--out PREFIX] [--frames N] [--every K] [--workers 1|3] [--pad FILE]
//            [--track FILE]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <filesystem>

#include "actor/charmgr.h"
#include "actor/chartemplate.h"
#include "actor/motion/motionscr.h"
#include "app/game.h"
#include "app/padstate.h"
#include "app/pools.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "field/actorpasses.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "fixtures/character_model.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/mtd_writer.h"
#include "fixtures/scene_map.h"
#include "fixtures/scp_writer.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/png_writer.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"
#include "sound/seplayer.h"
#include "sound/sequeue.h"
#include "sound/soundhost.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: actorsim [--data DIR] [--out PREFIX] [--frames N] [--every K] [--workers 1|3]\n"
                 "                [--pad FILE] [--track FILE]\n"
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
                 "  after the step).\n");
}

struct Options {
    std::string data, out = "actorsim", pad, track;
    int frames = 48, every = 8, workers = 3;
};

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
    std::vector<uint8_t> rgb(size_t(w) * h * 3), alpha(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint32_t c = argb[i];
        rgb[i * 3] = uint8_t(c), rgb[i * 3 + 1] = uint8_t(c >> 8), rgb[i * 3 + 2] = uint8_t(c >> 16);
        alpha[i * 3] = alpha[i * 3 + 1] = alpha[i * 3 + 2] = uint8_t(c >> 24);
    }
    return TexMgr().CreateTexture32(name, uint32_t(w), uint32_t(h), rgb.data(), alpha.data(), 0, nullptr);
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
// rows by type code, as the spawner (not built yet) copies them.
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

}  // namespace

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
        } else if (a == "--workers" && more && ParseInt(argv[i + 1], 1, 3, &o.workers) && o.workers != 2) {
            ++i;
        } else {
            std::fprintf(stderr, "actorsim: bad option or value: %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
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
    if (!o.data.empty() && !std::filesystem::is_directory(o.data)) {
        std::fprintf(stderr, "actorsim: no data folder %s\n", o.data.c_str());
        return 1;
    }

    C3DKV2* kernel = fixtures::StartDemoKernel("actorsim");
    if (!kernel) return 1;
    const int W = kernel->windowWidth, H = kernel->windowHeight;
    InitGamePools();
    auto* game = new CGame;
    game->kernel = kernel;
    auto* gm = new GameMain;
    SetCurrentGame(game);
    SetCurrentGameMain(gm);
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
    Matrix4& view = gm->camera->matrices[1];
    Matrix4& projection = gm->camera->matrices[0];
    if (padScene)  // along the leader's way from the ledge to the heavy monster
        MatrixLookAt(view, Vector4(-3.0f, -14.0f, 9.0f), Vector4(-3.0f, 0.0f, 0.5f), Vector4(0.0f, 0.0f, 1.0f), 0.0f);
    else
        MatrixLookAt(view, Vector4(0.0f, -13.0f, 9.0f), Vector4(0.0f, 0.0f, 1.0f), Vector4(0.0f, 0.0f, 1.0f), 0.0f);
    MatrixPerspectiveFov(projection, 0.8f, float(W) / float(H), 0.5f, 200.0f);
    gm->camera->target = Vector4();
    if (padScene) {  // the stick walks relative to this view
        gm->camera->eye = Vector4(-3.0f, -14.0f, 9.0f);
        gm->camera->target = Vector4(-3.0f, 0.0f, 0.5f);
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
    Matrix4 identity;
    identity.Identity();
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

        kernel->renderCommandList.WaitAndRelease(0);
        if (kernel->BeginFrame() != 1) {
            ok = false;
            break;
        }
        kernel->SetDrawState(24);
        kernel->clipMatrix.Identity();
        kernel->settings.fogEnabled = 0;
        kernel->SetDrawState(21, 0x28303C);
        kernel->SetDrawState(7, 1);
        kernel->SetDrawState(5, 1);
        kernel->SetDrawState(6, 1);
        kernel->SetDrawState(3, 1);
        kernel->SetDrawState(0, 0);
        if (floor) {
            floor->Animate(&identity, &view, nullptr, 0.0f);
            floor->Draw(&identity, view, projection, nullptr, 0xFFFFFFFFu, nullptr, nullptr, -1, -1, nullptr);
        }
        for (int i = 0; i < ArrangePool::Count(); ++i) ArrangePool::At(i)->Draw(nullptr, nullptr, 0);
        kernel->SetDrawState(5, 0);
        for (int i = 0; i < ArrangePool::Count(); ++i) ArrangePool::At(i)->DrawShadow(nullptr, &view, &projection, 1.0f);
        kernel->SetDrawState(5, 1);
        for (int i = 0; i < ArrangePool::Count(); ++i) ArrangePool::At(i)->ClearDrawFlags();
        kernel->SetDrawState(29);
        kernel->SetDrawState(33);
        if (kernel->EndFrame() != 1) {
            ok = false;
            break;
        }
        if ((f + 1) % o.every != 0 && f + 1 != o.frames) continue;
        std::vector<uint32_t> px;
        if (kernel->Device()->ReadRenderTarget(kernel->backBuffer, &px) != plat::gpu::OK ||
            px.size() != size_t(W) * size_t(H)) {
            ok = false;
            break;
        }
        char name[512];
        std::snprintf(name, sizeof name, "%s_%03d.png", o.out.c_str(), f + 1);
        std::string error;
        if (!plat::WritePng(name, uint32_t(W), uint32_t(H), px.data(), false, &error)) {
            std::fprintf(stderr, "actorsim: %s: %s\n", name, error.c_str());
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
    DeleteObj(floor);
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
