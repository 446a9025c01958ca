// Drives the game headless on a data folder: boot, the title (choosing "New
// game" and the default difficulty by injected buttons), then the field for
// a number of frames, printing per frame the field's steps and results, the
// events, deferred tasks, flag changes and trophies the field reports, and
// after each map change what was loaded; then it leaves through the exit
// request and reports the return to the title.
//   fieldrun DATA_DIR [--frames N] [--press FIRST[-LAST]:BUTTON,...] [--dump-save FILE] [--restore FILE]
//            [--preset MODE] [--sketch-at FRAME:FILE,...] [--weather KIND] [--map-at FRAME:FILE,...]
//            [--place FRAME:X,Y,Z,YAW;...] [--hurt FRAME:HP;...] [--flag N=V] [--eye-walls] [--view-turns]
//            [--keep-party]
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startcheck.h"
#include "tools/fieldrun_levers.h"
#include "tools/fieldrun_preset.h"
#include "tools/toolargs.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/padstate.h"
#include "app/title.h"
#include "actor/actorgfx.h"
#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/monster/monster.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "field/deferredtask.h"
#include "field/fieldframe.h"
#include "field/gamemain.h"
#include "field/ui/msgwindows.h"
#include "field/gametables.h"
#include "field/objects/objdoor.h"
#include "field/gameservices.h"
#include "actor/player.h"
#include "actor/monster/bossb000.h"
#include "actor/monster/bossb006.h"
#include "actor/monster/bossb900.h"
#include "actor/monster/bossb001.h"
#include "actor/monster/bossb007.h"
#include "actor/monster/bossb008.h"
#include "actor/monster/bossb055.h"
#include "actor/monster/bossb050.h"
#include "actor/monster/bossb901.h"
#include "field/restore.h"
#include "field/actorpasses.h"
#include "platform/random.h"
#include "field/saveimage.h"
#include "field/ui/automap.h"
#include "fixtures/headless_game.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/png_writer.h"
#include "platform/text.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: fieldrun DATA_DIR [--frames N] [--press FIRST[-LAST]:BUTTON,...] [--dump-save FILE]\n"
                 "                [--restore FILE] [--preset MODE] [--sketch-at FRAME:FILE,...] [--weather KIND]\n"
                 "                [--map-at FRAME:FILE,...] [--place FRAME:X,Y,Z,YAW;...] [--hurt FRAME:HP;...]\n"
                 "                [--boss-hp PERCENT] [--serial] [--eye-walls] [--view-turns] [--keep-party]\n"
                 "                [--flag N=V]\n"
                 "  Plays DATA_DIR (a sample set made by makesample, or your data) without a window:\n"
                 "  boot, the title's \"New game\", then N field frames (default 60), printing per frame\n"
                 "  the steps and their results, events, deferred tasks, changed flags and trophies,\n"
                 "  where the leader moved to and the way it faces, the boss that takes a fight and\n"
                 "  where it stands, the party's HP as it changes, and after each map change\n"
                 "  the scene, tables and objects it loaded, each monster's alert state, last cue and\n"
                 "  act command, death-attack charge, a boss's plan and HP as they change; then asks\n"
                 "  the field to return to the title and reports when it has.\n"
                 "  --press F-L:B     holds logical button B over field frames F to L (counted from 0,\n"
                 "                    the first field frame; 8 left, 9 right, 10 up, 11 down)\n"
                 "  --dump-save FILE  writes the first checkpoint image (382,016 bytes) to FILE\n"
                 "                    (one is made after the last frame when none was)\n"
                 "  --restore FILE    after the frames, restores the image in FILE as a load\n"
                 "                    (game flag 405) and prints the party; a damaged image is refused\n"
                 "  --preset MODE     runs the boss camera on the map: mode 1 looks at the leader, 2 at\n"
                 "                    the target, 3 between them; the target is the nearest monster, else\n"
                 "                    a point ahead of the leader; prints the camera each frame\n"
                 "  --sketch-at F:FILE  writes a wireframe of the camera's view at field frame F as a PNG\n"
                 "  --weather KIND    shows the weather overlay (0 blizzard, 1 snow light, 2 cloud) on every\n"
                 "                    map, fading in over 30 steps, and prints its fade\n"
                 "  --map-at F:FILE   writes the minimap of field frame F as a PNG, north up: explored\n"
                 "                    ground green, unexplored dark, the outline and the 100-unit grid;\n"
                 "                    with the map view open (button 15) the view's whole window\n"
                 "  --place F:X,Y,Z,YAW  puts the leader at (X, Y, Z) facing YAW degrees (0 faces -y)\n"
                 "                    before field frame F; several are separated by ';'\n"
                 "  --eye-walls       prints each frame whose camera eye lies behind a map wall (the\n"
                 "                    line from the point the camera follows to the eye meets the\n"
                 "                    walls' collision) or behind a party member (the line passes\n"
                 "                    through its body), each frame whose wall hides the leader's\n"
                 "                    lower part (the eye's line to a third of a figure up meets it),\n"
                 "                    each party member drawn under a panel of\n"
                 "                    the HUD (a member with its companion mode and its distance from\n"
                 "                    the leader), and each frame whose map camera (a camera box's\n"
                 "                    view) has its eye beyond a wall\n"
                 "  --keep-party      fills the active members' HP before every field frame (a survey of\n"
                 "                    the maps that a fight would otherwise end)\n"
                 "  --view-turns      prints the view's yaw (degrees, 0 looks north) on each map's first\n"
                 "                    frame and whenever it has turned 10 degrees or more since last printed,\n"
                 "                    its pitch (degrees down to the point it looks at) when that has changed\n"
                 "                    5 degrees or more, and each hold of the picture over a cut\n"
                 "  --serial          steps the actors on one thread with fixed random seeds, so a run\n"
                 "                    repeats itself draw for draw\n"
                 "  --boss-hp P       a boss that takes the fight keeps P percent (1..100) of its HP\n"
                 "  --hurt F:HP       takes HP (leaving 1) from each party member on the field before\n"
                 "                    field frame F; several are separated by ';'; F:all fells them all\n"
                 "                    (the game over's phases are printed as they change)\n"
                 "  --flag N=V        the new game starts with game flag N (0..4999) set to V; may be\n"
                 "                    repeated (--flag 1222=1: the sample's green takes a party that\n"
                 "                    stands still at the start on to the clearing)\n"
                 "  Levers that flip, push boxes that slide, warp points that heal or are discovered\n"
                 "  and memory points that light or flash a picture are printed as they do.\n");
}

// A party figure whose picture (the upright box of its collision radius and a
// figure's height, as the step's view shows it, in the HUD's 960 x 544
// layout) meets a panel of the step's HUD (its draw lists: the party rows,
// the leader's panel, the action block, the skill diamond, the boss gauge)
// stands under the HUD, hidden from the player. A member's line gives its
// companion mode and its distance from the leader.
void PrintUnderHud(CGame& game, float figureHeight) {
    GameMain* gm = game.gameMain;
    if (!gm || !gm->camera || !gm->hud.lists.ready) return;
    struct Box {
        float x0, y0, x1, y1;
    };
    std::vector<Box> panels;
    auto pairs = [&panels](const TexVertex2D* v, int count) {
        for (int i = 0; i + 1 < count; i += 2) panels.push_back({v[i].x, v[i].y, v[i + 1].x, v[i + 1].y});
    };
    const HudLists& l = gm->hud.lists;
    pairs(l.plates.v, l.plates.count);
    pairs(l.atlas.v, l.atlas.count);
    pairs(l.skills.v, l.skills.count);
    pairs(l.backdrops.v, l.backdrops.count);
    if (l.spPie.count > 0) {
        Box b{1e9f, 1e9f, -1e9f, -1e9f};
        for (int i = 0; i < l.spPie.count; ++i)
            b = {std::min(b.x0, l.spPie.v[i].x), std::min(b.y0, l.spPie.v[i].y), std::max(b.x1, l.spPie.v[i].x),
                 std::max(b.y1, l.spPie.v[i].y)};
        panels.push_back(b);
    }
    GameCamera& c = *gm->camera;
    for (int s = 0; s < GameMain::kActiveSlots; ++s) {
        CCharMgr* m = gm->activeSlots[s] >= 0 ? gm->GetPartyActor(gm->activeSlots[s]) : nullptr;
        if (!m || m->hp < 1.0f || m->Position().x < -50000.0f) continue;
        const Vector4 p = m->Position();
        Box f{1e9f, 1e9f, -1e9f, -1e9f};
        bool seen = false;
        for (int k = 0; k < 8; ++k) {
            const Vector4 corner(p.x + ((k & 1) ? m->collR : -m->collR), p.y + ((k & 2) ? m->collR : -m->collR),
                                 p.z + ((k & 4) ? figureHeight : 0.0f), 1.0f);
            Vector4 q;
            c.ProjectPoint(q, corner);
            if (q.w <= 0.001f) continue;
            const float x = (q.x + 1.0f) * 480.0f, y = (1.0f - q.y) * 272.0f;
            f = {std::min(f.x0, x), std::min(f.y0, y), std::max(f.x1, x), std::max(f.y1, y)};
            seen = true;
        }
        if (!seen) continue;
        for (const Box& b : panels) {
            const float bx0 = std::min(b.x0, b.x1), bx1 = std::max(b.x0, b.x1);
            const float by0 = std::min(b.y0, b.y1), by1 = std::max(b.y0, b.y1);
            if (f.x1 > bx0 && f.x0 < bx1 && f.y1 > by0 && f.y0 < by1) {
                std::printf("  camera: %s under the HUD at (%.0f..%.0f, %.0f..%.0f), its panel (%.0f..%.0f, %.0f..%.0f)",
                            m->displayName, f.x0, f.x1, f.y0, f.y1, bx0, bx1, by0, by1);
                // A member: its companion mode (0 follows the leader, 2 fights) and how far it stands from the leader.
                auto* member = dynamic_cast<CPlayer*>(m);
                if (member && m != game.leader && game.leader) {
                    const Vector4 q = game.leader->Position();
                    std::printf(", companion mode %d, %.2f from the leader", member->aiMode, std::hypot(p.x - q.x, p.y - q.y));
                }
                std::printf("\n");
                break;
            }
        }
    }
}

// The frame's view when a wall stands between the point the camera follows
// (the leader's, at the follow height) and its eye: the player would see the
// wall's back face, or the inside of it, instead of the party.
void PrintEyeInWall(CGame& game) {
    GameMain* gm = game.gameMain;
    if (!gm || !gm->camera || !gm->camera->followTarget) return;
    Vector4 look = *gm->camera->followTarget;
    look.z += 1.0f;
    const Vector4 eye = gm->camera->viewEye;
    Vector4 hit;
    const GameCamera& c = *gm->camera;
    // The walls and the keyed walls that stand for the party as it is.
    if (gm->HitCheck(look, eye.Sub(look), &hit, nullptr, 0x1 | 0x10, nullptr))
        std::printf("  camera: eye behind a wall at (%.2f, %.2f, %.2f): look (%.2f, %.2f, %.2f) eye (%.2f, %.2f, %.2f), "
                    "mode %d, yaw %.2f, pitch %.2f, lift %.2f\n",
                    hit.x, hit.y, hit.z, look.x, look.y, look.z, eye.x, eye.y, eye.z, c.mode, c.cur.yaw, c.cur.pitch,
                    c.heightShift);
    // A wall the eye looks over may still hide the leader's lower part, as
    // a rim does a party pressed against it while the eye stands low beyond
    // it: the line from the eye to a point a third of a figure up meets it.
    constexpr float kLowerPart = 0.55f;
    const Vector4 lower(look.x, look.y, look.z - 1.0f + kLowerPart, look.w);
    if (gm->HitCheck(lower, eye.Sub(lower), &hit, nullptr, 0x1 | 0x10, nullptr))
        std::printf("  camera: wall before the leader's lower part at (%.2f, %.2f, %.2f): eye (%.2f, %.2f, %.2f), "
                    "lift %.2f\n",
                    hit.x, hit.y, hit.z, eye.x, eye.y, eye.z, c.heightShift);
    // A map camera's view (a camera box's) is meant to look from inside the
    // map: its eye beyond the walls and their solid band, seen from above.
    const Vector4 level(eye.x, eye.y, look.z, eye.w);
    if (c.cur.cameraNode && gm->HitCheck(look, level.Sub(look), &hit, nullptr, 0x1 | 0x2, nullptr))
        std::printf("  camera: map camera's eye beyond a wall at (%.2f, %.2f): look (%.2f, %.2f) eye (%.2f, %.2f)\n",
                    hit.x, hit.y, look.x, look.y, eye.x, eye.y);
    // A party member standing in that line hides the leader as a wall would:
    // its body an upright cylinder of its collision radius, as tall as a
    // figure, the line taken to the leader's middle. One whose middle lies
    // within the leader's own body stands beside it (the two bodies
    // overlap), not before it.
    constexpr float kFigureHeight = 1.6f;
    const Vector4 d = eye.Sub(look);
    const float flat = d.x * d.x + d.y * d.y;
    const float leaderR = game.leader ? game.leader->collR : 0.0f;
    for (int s = 0; s < GameMain::kActiveSlots; ++s) {
        CCharMgr* m = gm->activeSlots[s] >= 0 ? gm->GetPartyActor(gm->activeSlots[s]) : nullptr;
        if (!m || m == game.leader || m->hp < 1.0f) continue;
        const Vector4 p = m->Position();
        const float t = flat > 0.0f ? std::clamp(((p.x - look.x) * d.x + (p.y - look.y) * d.y) / flat, 0.0f, 1.0f) : 0.0f;
        const float x = look.x + t * d.x - p.x, y = look.y + t * d.y - p.y, z = look.z + t * d.z;
        if (t * std::sqrt(flat) > leaderR && x * x + y * y < m->collR * m->collR && z > p.z && z < p.z + kFigureHeight)
            std::printf("  camera: %s between the eye and the leader at (%.2f, %.2f, %.2f), %.2f along the line\n",
                        m->displayName, p.x, p.y, p.z, t * std::sqrt(flat + d.z * d.z));
    }
    PrintUnderHud(game, kFigureHeight);
}

// The way the view looks, as the movement buttons follow it: printed when
// the map changes and when it has turned 10 degrees or more since; how
// steeply it looks down (the sight line's angle below the level), when it
// has changed 5 degrees or more; and each time the picture is held over a
// cut, which shows the held picture fading over the new one.
struct ViewTurns : ActorGraphics {
    bool any = false;
    uint32_t changes = 0;
    float shown = 0.0f, shownPitch = 0.0f;
    std::atomic<int> held{0};  // the frames of the last hold asked for (the leader's step may ask on a worker)
    void FreezeScreen(int frames) override {
        ActorGraphics::FreezeScreen(frames);
        if (frames > 0) held = frames;
    }
    void Frame(CGame& game) {
        if (const int frames = held.exchange(0)) std::printf("  camera: picture held %d frames\n", frames);
        GameMain* gm = game.gameMain;
        if (!gm || !gm->camera || !gm->mapScene) return;
        GameCamera& c = *gm->camera;
        const float yaw = c.GetYaw() * 57.29578f;
        const Vector4 d = c.viewEye.Sub(c.viewTarget);
        const float pitch = std::atan2(d.z, std::hypot(d.x, d.y)) * 57.29578f;
        float turn = std::fmod(yaw - shown, 360.0f);
        if (turn > 180.0f) turn -= 360.0f;
        if (turn <= -180.0f) turn += 360.0f;
        const bool newMap = !any || gm->mapChange.changes != changes;
        any = true;
        changes = gm->mapChange.changes;
        if (newMap || std::fabs(turn) >= 10.0f) {
            shown = yaw;
            float w = std::fmod(yaw, 360.0f);
            if (w > 180.0f) w -= 360.0f;
            if (w <= -180.0f) w += 360.0f;
            std::printf("  camera: view yaw %.0f\n", static_cast<double>(w));
        }
        if (newMap || std::fabs(pitch - shownPitch) >= 5.0f) {
            shownPitch = pitch;
            std::printf("  camera: view pitch %.0f\n", static_cast<double>(pitch));
        }
    }
};

// == Save images: the checkpoint dump and the restore of a file ==

// The party as the field holds it: slots, each character on the field or
// stored, and the owned items.
void PrintParty(CGame& game) {
    GameMain* gm = game.gameMain;
    if (!gm) return;
    std::printf("  party: slots %d %d %d %d, saved %d %d %d\n", gm->activeSlots[0], gm->activeSlots[1],
                gm->activeSlots[2], gm->activeSlots[3], gm->savedMembers[0], gm->savedMembers[1],
                gm->savedMembers[2]);
    for (int c = 0; c < GameMain::kPartySlots; ++c) {
        CCharMgr* a = game.tables.party[c].actor;
        const StatusBlock& s = gm->storedStatus[c];
        if (gm->partyState[c] == 0 && !a) continue;
        const int16_t* e = gm->charData[c].equipped;
        std::printf("  party: character %d state %d level %d hp %.1f/%.1f equipped %d %d %d %d", c,
                    gm->partyState[c], a ? a->level : s.level, a ? a->hp.load() : s.hp, a ? a->maxHp : s.maxHp, e[0], e[1],
                    e[2], e[3]);
        if (a) std::printf(" at (%.2f, %.2f, %.2f)", a->Position().x, a->Position().y, a->Position().z);
        std::printf("\n");
    }
    std::printf("  party: gold %u, map file %s, items", gm->fieldState.gold, gm->fieldState.pendingMapFile);
    int listed = 0;
    for (int id = 0; id < 2016; ++id)
        if (gm->inventory.counts[id] > 0) std::printf(" %d x%d", id, gm->inventory.counts[id]), ++listed;
    std::printf("%s\n", listed ? "" : " none");
}

bool WriteImageFile(const std::string& path, const uint8_t* image) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(image, 1, SaveLayout::kImageSize, f) == SaveLayout::kImageSize;
    const int why = errno;
    ok = f && std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "fieldrun: cannot write %s: %s\n", path.c_str(), std::strerror(why ? why : errno));
    return ok;
}

// A file of one image or of a whole slot buffer, as the save utility loads it.
bool ReadImageFile(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->assign(kSaveImageSize, 0);
    const size_t n = std::fread(out->data(), 1, out->size(), f);
    std::fclose(f);
    return n > 0;
}

void PrintTrace(const char* kind, const char* text) { std::printf("  %s: %s\n", kind, text); }

// What a boss's planner chose last (its own numbering), -1 for other monsters.
int BossPlan(const CMonster* m) {
    if (auto* b = dynamic_cast<const CMonsB000*>(m)) return b->lastPlan;
    if (auto* b = dynamic_cast<const CMonsB001*>(m)) return b->lastOption;
    if (auto* b = dynamic_cast<const CMonsB050*>(m)) return b->lastOption;
    if (auto* b = dynamic_cast<const CMonsB901*>(m)) return b->lastOption;
    // The ring bosses and the summoner: the combo they chose last; the duellist its plan state.
    if (auto* b = dynamic_cast<const CBossArenaK*>(m)) return b->lastCombo;
    if (auto* b = dynamic_cast<const CMonsB007*>(m)) return b->lastCombo;
    if (auto* b = dynamic_cast<const CMonsB008*>(m)) return b->planState;
    if (auto* b = dynamic_cast<const CMonsB900*>(m)) return b->planState;
    if (auto* b = dynamic_cast<const CMonsB006*>(m)) return b->planState;
    return -1;
}

// What a planner boss shows beside its plan: its camera, and the rooted
// giant's scatter volumes or the orb keeper's orbs and phase changes.
std::string BossDetail(const CMonster* m) {
    char text[96] = "";
    if (auto* b = dynamic_cast<const CMonsB900*>(m))
        std::snprintf(text, sizeof text, ", camera %d, scatter %d", b->cameraMode, b->scatterSpawns);
    else if (auto* k = dynamic_cast<const CMonsB006*>(m))
        std::snprintf(text, sizeof text, ", camera %d, orbs %d, phase changes %d", k->cameraPreset,
                      CMonsB006::kOrbs - k->CountFreeOrbSlots(), k->phaseChanges);
    return text;
}

// A logical button held over field frames first..last.
struct HeldButton {
    int first, last, button;
};

// "F[-L]:B,..." with B a logical button (0-18); false when malformed.
bool ParseHeld(const std::string& text, std::vector<HeldButton>* out) {
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        const long first = std::strtol(p, &end, 10);
        if (end == p || first < 0) return false;
        long last = first;
        if (*end == '-') {
            const char* q = end + 1;
            last = std::strtol(q, &end, 10);
            if (end == q || last < first) return false;
        }
        if (*end != ':') return false;
        p = end + 1;
        const long button = std::strtol(p, &end, 10);
        if (end == p || button < 0 || button > 18 || (*end != ',' && *end != 0) || (*end == ',' && !end[1]))
            return false;
        out->push_back({static_cast<int>(first), static_cast<int>(last), static_cast<int>(button)});
        p = *end == ',' ? end + 1 : end;
    }
    return !out->empty();
}

class Driver {
public:
    explicit Driver(CGame& g) : game(g) { flags.assign(kGameFlagCount, 0); }

    // One frame: the mode's update with the buttons held for this step
    // (-1 none), the end of the frame, the deferred tasks.
    int Frame(int button, uint32_t held = 0) {
        const int axes[4] = {0, 0, 0, 0};
        game.padState->Step((button >= 0 ? game.buttonMap.GetButtonBit(button, 1) : 0) | held, axes, 0);
        ++game.stepCounter;
        int result = -1;
        const bool field = game.gameMain != nullptr;
        if (game.callbacks.update) result = game.callbacks.update(game, 1, 1);
        if (field) std::printf("  step 1 -> %d\n", result);
        if (game.callbacks.post) game.callbacks.post(game, 1, 0);
        CalcAtode(0, 0);
        PrintEventChange();
        PrintMapChange();
        return result;
    }

    // What a map change loaded: the scene, its category nodes, the tables,
    // the placed objects and where the leader stands.
    void PrintMapChange() {
        GameMain* gm = game.gameMain;
        if (!gm || gm->mapChange.changes == changes) return;
        changes = gm->mapChange.changes;
        const MapScene& s = gm->sceneRecord;
        int listed = 0;
        for (int c = 0; c < kMapCategoryCount; ++c) listed += s.Count(static_cast<MapCategory>(c));
        std::printf("  map: scene %s%s, %d category nodes, %d entry areas, %d event boxes, %d placed objects\n",
                    s.mainModel ? s.sceneName.c_str() : "(none)", s.secondModel ? " with a second model" : "",
                    listed, gm->entBase.Count(), gm->evBox.Count(), ArrangePool::Count());
        if (CCharMgr* leader = game.leader) {
            const Vector4 p = leader->Position();
            std::printf("  map: leader %s at (%.2f, %.2f, %.2f)\n", leader->placeName, p.x, p.y, p.z);
        }
        PrintParty();
    }

    // The party after a map change: each active slot's character with its
    // state, level, HP, equipment and place beside the leader; then the
    // items owned.
    void PrintParty() {
        GameMain* gm = game.gameMain;
        if (!gm) return;
        CCharMgr* leader = game.leader;
        for (int s = 0; s < GameMain::kActiveSlots; ++s) {
            const int c = gm->activeSlots[s];
            if (c < 0 || c >= GameMain::kPartySlots) continue;
            CCharMgr* a = gm->GetPartyActor(c);
            const PartyRecord* r = gm->GetPartyRecord(c);
            const int level = a ? a->level : gm->storedStatus[c].level;
            std::printf("  party: slot %d character %d state %d level %d", s, c, gm->partyState[c], level);
            if (a) std::printf(" HP %.0f/%.0f", a->hp.load(), a->maxHp);
            if (r) std::printf(" equipped %d %d %d %d", r->equipped[0], r->equipped[1], r->equipped[2], r->equipped[3]);
            if (a) {
                const Vector4 p = a->Position();
                std::printf(" at (%.2f, %.2f, %.2f)", p.x, p.y, p.z);
                if (leader && a != leader) {
                    const Vector4 q = leader->Position();
                    std::printf(" %.2f from the leader", std::hypot(p.x - q.x, p.y - q.y));
                }
            }
            std::printf("\n");
        }
        std::string owned;
        for (int id = 0; id < kItemRowCount; ++id)
            if (gm->inventory.counts[id] > 0) owned += " " + std::to_string(id) + "x" + std::to_string(gm->inventory.counts[id]);
        std::printf("  party: items%s\n", owned.empty() ? " none" : owned.c_str());
    }

    // The leader's place and the way it faces (degrees, 0 faces -y, as
    // --place takes it) when it moved by more than a hundredth or turned by
    // a degree or more since the last print.
    void PrintLeaderMove() {
        CCharMgr* leader = game.gameMain ? game.leader : nullptr;
        if (!leader) return;
        const Vector4 p = leader->Position();
        float facing = std::remainder(leader->facing * 57.29578f, 360.0f);
        if (facing <= -180.0f) facing += 360.0f;
        if (std::fabs(p.x - lastLeader.x) + std::fabs(p.y - lastLeader.y) + std::fabs(p.z - lastLeader.z) <= 0.01f &&
            std::fabs(std::remainder(facing - lastFacing, 360.0f)) < 1.0f)
            return;
        lastLeader = p;
        lastFacing = facing;
        std::printf("  leader at (%.2f, %.2f, %.2f) facing %.0f\n", p.x, p.y, p.z, static_cast<double>(facing));
    }

    // The boss that took the fight, when it changed: its name and where it
    // stood as it did.
    void PrintNewBoss() {
        CCharMgr* boss = game.gameMain ? game.currentBoss : nullptr;
        if (boss == shownBoss) return;
        shownBoss = boss;
        if (!boss) return;
        const Vector4 p = boss->Position();
        std::printf("  map: boss %s at (%.2f, %.2f, %.2f)\n", boss->placeName, p.x, p.y, p.z);
    }

    // The leader's talk target when it changed: the object the attack
    // button investigates or talks to.
    void PrintTalkTarget() {
        CCharMgr* leader = game.gameMain ? game.leader : nullptr;
        CCharMgr* target = leader ? leader->talkTarget : nullptr;
        if (target == shownTalk) return;
        shownTalk = target;
        if (target)
            std::printf("  talk: target %s, label %s\n", target->placeName, target->talkLabel);
        else
            std::printf("  talk: no target\n");
    }

    // Gold and item counts that changed since the last call.
    void PrintPurseChanges() {
        GameMain* gm = game.gameMain;
        if (!gm) return;
        if (purseSeen && gm->fieldState.gold != gold)
            std::printf("  gold: %u -> %u\n", gold, gm->fieldState.gold);
        gold = gm->fieldState.gold;
        itemCounts.resize(kItemRowCount, 0);
        for (int id = 0; id < kItemRowCount; ++id) {
            const int n = gm->inventory.counts[id];
            if (purseSeen && n != itemCounts[id]) std::printf("  item %d: %d -> %d\n", id, itemCounts[id], n);
            itemCounts[id] = n;
        }
        purseSeen = true;
    }

    // The action prompt the leader may act on when it changed, and the field
    // log's lines added since the last call.
    void PrintPromptAndLog() {
        GameMain* gm = game.gameMain;
        if (!gm) return;
        CArrangeBase* target = gm->gimmick.target;
        if (target != shownPrompt) {
            if (target)
                std::printf("  prompt: %s (kind %d, event %s)\n", target->placeName, gm->gimmick.kind, gm->gimmick.label);
            else
                std::printf("  prompt: none\n");
            shownPrompt = target;
        }
        const FieldLog& log = gm->fieldLog;
        for (; logShown != log.write; logShown = (logShown + 1) % FieldLog::kLines)
            std::printf("  log: %s\n", plat::DisplayText(log.lines[logShown]).c_str());
    }

    // Each message opened in a window since the last call, as UTF-8.
    void PrintMessages() {
        GameMain* gm = game.gameMain;
        if (!gm) return;
        for (int i = 0; i < 3; ++i) {
            const FieldMessageWindows& w = gm->messageWindows[i];
            if (w.shownTotal != messagesShown[i])
                std::printf("  message: %s\n", plat::DisplayText(w.text).c_str());
            else if (messageOpen[i] && !w.IsMessageOpen())
                std::printf("  message closes\n");
            messagesShown[i] = w.shownTotal;
            messageOpen[i] = w.IsMessageOpen();
        }
    }

    // Doors whose state changed since the last call (0 and 1 shut, 2 and 3
    // open, 4 opening, 6 closing); a map's new doors start unprinted.
    void PrintDoorChanges() {
        std::vector<std::pair<CObjDoor*, int>> now;
        for (int i = 0; game.gameMain && i < ArrangePool::Count(); ++i)
            if (auto* door = dynamic_cast<CObjDoor*>(ToCharMgr(ArrangePool::At(i)))) now.push_back({door, door->state});
        for (const auto& [door, state] : now)
            for (const auto& [was, before] : doorStates)
                if (was == door && before != state)
                    std::printf("  door %s: state %d -> %d\n", door->placeName, before, state);
        doorStates = std::move(now);
    }

    // The buttons held on field frame i.
    uint32_t Held(int i) const {
        uint32_t bits = 0;
        for (const HeldButton& h : held)
            if (h.first <= i && i <= h.last) bits |= game.buttonMap.GetButtonBit(h.button, 1);
        return bits;
    }

    // The main event as the runner left it this frame.
    void PrintEventChange() {
        const bool running = game.eventScript >= 0 && game.eventCode;
        const int32_t function = running ? game.eventFunction : -1;
        if (running && (!eventRunning || function != eventFunction))
            std::printf("  event: started (script %d, function %d)\n", game.eventScript, function);
        else if (!running && eventRunning)
            std::printf("  event: ended\n");
        eventRunning = running;
        eventFunction = function;
    }

    // Spawn-group members that came onto the map or left it since the last
    // call; a map change's new groups start a new list (the old members are gone).
    void PrintPopChanges() {
        const PopGroups* pop = game.gameMain ? &game.gameMain->popGroups : nullptr;
        const SRandPop* groups = pop ? pop->groups : nullptr;
        if (groups != shownGroups) shownPop.clear();
        shownGroups = groups;
        std::vector<std::pair<CCharMgr*, std::string>> now;
        for (int i = 0; groups && i < pop->count; ++i)
            for (int j = 0; j < groups[i].memberCount; ++j)
                if (CCharMgr* c = groups[i].members[j]; c && c->Position().x >= -20000.0f) now.push_back({c, c->name});
        auto has = [](const auto& list, CCharMgr* c) {
            return std::any_of(list.begin(), list.end(), [c](const auto& e) { return e.first == c; });
        };
        for (const auto& [c, name] : now)
            if (!has(shownPop, c)) {
                const Vector4 p = c->Position();
                std::printf("  pop: %s placed at (%.2f, %.2f, %.2f)", name.c_str(), p.x, p.y, p.z);
                if (game.leader) {
                    const Vector4 q = game.leader->Position();
                    std::printf(", the leader %.2f away", std::hypot(p.x - q.x, p.y - q.y));
                }
                std::printf("\n");
            }
        for (const auto& [c, name] : shownPop)
            if (!has(now, c)) std::printf("  pop: %s parked\n", name.c_str());
        shownPop = std::move(now);
    }

    // Each monster's alert state, the cue and act command it ran last, a
    // death attack it charges, its HP, and whether it is out (its hours),
    // when any of them changed since the last print.
    void PrintMonsters() {
        std::vector<std::pair<const CMonster*, std::string>> now;
        for (int i = 0; i < ArrangePool::Count(); ++i) {
            auto* m = dynamic_cast<CMonster*>(ArrangePool::At(i));
            if (!m || !(m->kind & 0x4) || m->IsSubAtari()) continue;
            char line[200];
            int n = std::snprintf(line, sizeof line, "alert %d, cue %d, command %d", m->aiState, m->lastCue,
                                  m->lastCommand);
            if (const int plan = BossPlan(m); plan >= 0)
                n += std::snprintf(line + n, sizeof line - size_t(n), ", boss plan %d%s", plan, BossDetail(m).c_str());
            if (auto* b = dynamic_cast<const CMonsB007*>(m))
                n += std::snprintf(line + n, sizeof line - size_t(n), ", phase %s, minions down %d",
                                   b->PhaseB() ? "B" : "A", std::popcount(b->minionBits & 7u));
            if (m->activeDeathAttack)
                n += std::snprintf(line + n, sizeof line - size_t(n), ", charging death attack %d",
                                   static_cast<int>(m->activeDeathAttack - m->deathAttacks) + 1);
            // A monster coming in (at its hour or after a respawn) runs the
            // death clock's fade-in stage at HP 0 and gets its HP when the
            // fade ends: it is not a monster at 0 HP.
            if (m->hp < 1.0f && m->defeatTimer > 4050.0f)
                std::snprintf(line + n, sizeof line - size_t(n), ", fading in to HP %.0f%s",
                              static_cast<double>(m->maxHp), m->inTimeWindow ? "" : ", absent");
            else
                std::snprintf(line + n, sizeof line - size_t(n), ", HP %.0f/%.0f%s%s", static_cast<double>(m->hp),
                              static_cast<double>(m->maxHp), m->Position().x < -50000.0f ? ", parked" : "",
                              m->inTimeWindow ? "" : ", absent");
            now.push_back({m, line});
        }
        for (const auto& [m, line] : now) {
            const auto old = std::find_if(shownMonsters.begin(), shownMonsters.end(),
                                          [m = m](const auto& e) { return e.first == m; });
            if (old != shownMonsters.end() && old->second == line) continue;
            std::printf("  monster %s: %s\n", m->placeName[0] ? m->placeName : m->name, line.c_str());
        }
        shownMonsters = std::move(now);
    }

    // The preset camera's mode when it changes: a boss hands the camera its
    // arena view and takes it back when it falls.
    void PrintCameraPreset() {
        const GameMain* gm = game.gameMain;
        const int mode = gm && gm->camera && gm->camera->PresetActive() ? gm->camera->presetMode : 0;
        if (mode == presetShown) return;
        presetShown = mode;
        if (mode)
            std::printf("  camera: preset camera in mode %d\n", mode);
        else
            std::printf("  camera: preset camera off\n");
    }

    // Flags that changed since the last call.
    void PrintFlagChanges() {
        for (int n = 0; n < kGameFlagCount; ++n) {
            const int32_t v = GameFlagRead(n);
            if (v != flags[n]) std::printf("  flag %d: %d -> %d\n", n, flags[n], v);
            flags[n] = v;
        }
    }

    // The title's button for this frame: down to "New game", confirm it and
    // the difficulty; every other frame nothing, so each press is new.
    int TitleButton() {
        if (!game.title || (frame++ & 1)) return -1;
        if (game.mode == kTitleMenu && game.title->fade == 0)
            return game.title->cursor != 0 ? kBtnDown : kBtnConfirm;
        if (game.mode == kTitleDifficulty) return kBtnConfirm;
        return -1;
    }

    CGame& game;
    std::vector<HeldButton> held;
    Vector4 lastLeader{-1e9f, -1e9f, -1e9f};
    float lastFacing = 0.0f;
    const CCharMgr* shownBoss = nullptr;  // compared only, never followed
    std::vector<std::pair<CCharMgr*, std::string>> shownPop;  // members on the map at the last print
    std::vector<std::pair<const CMonster*, std::string>> shownMonsters;
    const SRandPop* shownGroups = nullptr;
    CCharMgr* shownTalk = nullptr;
    CArrangeBase* shownPrompt = nullptr;
    int32_t logShown = 0;
    std::vector<std::pair<CObjDoor*, int>> doorStates;
    std::vector<int> itemCounts;
    uint32_t gold = 0;
    bool purseSeen = false;
    uint32_t messagesShown[3] = {};
    bool messageOpen[3] = {};
    std::vector<int32_t> flags;
    int frame = 0;
    uint32_t changes = 0;
    bool eventRunning = false;
    int32_t eventFunction = -1;
    int presetShown = 0;
};

// The leader set down at a point before a field frame.
struct Placement {
    int frame = 0;
    float x = 0, y = 0, z = 0, yaw = 0;
};

bool ParsePlacements(const std::string& text, std::vector<Placement>* out) {
    return EachListItem(text, [out](const std::string& one) {
        Placement p;
        char tail = 0;
        if (std::sscanf(one.c_str(), "%d:%f,%f,%f,%f%c", &p.frame, &p.x, &p.y, &p.z, &p.yaw, &tail) != 5 ||
            p.frame < 0 || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.yaw))
            return false;
        out->push_back(p);
        return true;
    });
}

// The minimap as the field last rendered it, with the explored share of the
// picture and of the map.
bool WriteMinimapPicture(GameMain& gm, const std::string& path, int f) {
    std::vector<uint32_t> argb;
    gm.minimap.Picture(0x3f8f3fu, &argb);
    const int n = static_cast<int>(std::sqrt(static_cast<double>(argb.size())));
    int explored = 0;
    const uint8_t* r = gm.minimap.raster;
    for (int i = 0; r && i < n; ++i)
        for (int j = 0; j < n; ++j) explored += r[i * MinimapImage::kSide + j] == MinimapImage::kExplored ||
                                                r[i * MinimapImage::kSide + j] == MinimapImage::kGridExplored;
    std::string error;
    if (n == 0 || !plat::WritePng(path, static_cast<uint32_t>(n), static_cast<uint32_t>(n), argb.data(), false, &error)) {
        std::fprintf(stderr, "fieldrun: minimap of frame %d not written to %s: %s\n", f, path.c_str(),
                     n == 0 ? "no minimap raster" : error.c_str());
        return false;
    }
    int32_t b[4];
    AutoMap::GetExploredBounds(b);
    std::printf("frame %d: minimap %dx%d around (%d, %d) written to %s: %d of %d pixels explored; map %d per mille "
                "explored, view bounds %d %d %d %d\n",
                f, n, n, gm.minimap.centreX, gm.minimap.centreY, path.c_str(), explored, n * n,
                AutoMap::GetCompletionPerMille(), b[0], b[1], b[2], b[3]);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data, dumpPath, restorePath;
    std::vector<HeldButton> held;
    int frames = 60;
    PresetRun preset;
    std::vector<PresetRun::Sketch> mapShots;
    std::vector<Placement> places;
    std::vector<PartyHurt> hurts;
    int bossHp = -1;  // --boss-hp: the share of its HP a boss keeps once it is the current boss
    CCharMgr* bossHurt = nullptr;
    int weather = -1;
    bool eyeWalls = false;
    bool viewTurns = false;
    bool keepParty = false;
    ViewTurns turns;
    // The message windows read a confirm press every step, so chest, door
    // and talk messages close as soon as they are typed out.
    SetMessageInput([] {
        MessageInput in;
        in.confirm = 1;
        return in;
    });
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--eye-walls") {
            eyeWalls = true;
        } else if (a == "--view-turns") {
            viewTurns = true;
        } else if (a == "--keep-party") {
            keepParty = true;
        } else if (a == "--serial") {
            SetSerialActorPasses(true);
            plat::SetFixedRandomSeeds(true);
        } else if (a == "--frames" && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end || v <= 0 || v > 1000000) {
                BadArgument("fieldrun", a + " " + argv[i]);
                Usage(stderr);
                return 2;
            }
            frames = static_cast<int>(v);
        } else if (a == "--press" && i + 1 < argc) {
            if (!ParseHeld(argv[++i], &held)) {
                BadArgument("fieldrun", a + " " + argv[i]);
                Usage(stderr);
                return 2;
            }
        } else if (a == "--weather" && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end || v < 0 || v > 2) {
                BadArgument("fieldrun", a + " " + argv[i]);
                Usage(stderr);
                return 2;
            }
            weather = static_cast<int>(v);
        } else if ((a == "--dump-save" || a == "--restore") && i + 1 < argc && argv[i + 1][0] != '-') {
            (a == "--dump-save" ? dumpPath : restorePath) = argv[++i];
        } else if (a == "--flag" && i + 1 < argc) {
            const std::string text = argv[++i];
            const size_t eq = text.find('=');
            const std::string number = eq == std::string::npos ? std::string() : text.substr(0, eq);
            char* end = nullptr;
            const long f = eq == std::string::npos ? -1 : std::strtol(number.c_str(), &end, 10);
            const bool flagOk = eq != std::string::npos && eq > 0 && end && !*end && f >= 0 && f < 5000;
            const long v = flagOk && eq + 1 < text.size() ? std::strtol(text.c_str() + eq + 1, &end, 10) : 0;
            if (!flagOk || eq + 1 >= text.size() || !end || *end || v < -2147483647L || v > 2147483647L ||
                !AddFieldStartFlag(static_cast<int>(f), static_cast<int32_t>(v))) {
                BadArgument("fieldrun", a + " " + text);
                Usage(stderr);
                return 2;
            }
        } else if (a == "--preset" && i + 1 < argc) {
            if (!ParsePresetMode(argv[++i], &preset.mode)) {
                BadArgument("fieldrun", a + " " + argv[i]);
                Usage(stderr);
                return 2;
            }
        } else if (a == "--map-at" && i + 1 < argc) {
            if (!ParseSketches(argv[++i], &mapShots)) {
                BadArgument("fieldrun", a + " " + argv[i]);
                Usage(stderr);
                return 2;
            }
        } else if (a == "--place" && i + 1 < argc) {
            if (!ParsePlacements(argv[++i], &places)) {
                BadArgument("fieldrun", a + " " + argv[i]);
                Usage(stderr);
                return 2;
            }
        } else if (a == "--hurt" && i + 1 < argc) {
            if (!ParsePartyHurts(argv[++i], &hurts)) {
                BadArgument("fieldrun", a + " " + argv[i]);
                Usage(stderr);
                return 2;
            }
        } else if (a == "--boss-hp" && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end || v < 1 || v > 100) {
                BadArgument("fieldrun", a + " " + argv[i]);
                Usage(stderr);
                return 2;
            }
            bossHp = static_cast<int>(v);
        } else if (a == "--sketch-at" && i + 1 < argc) {
            if (!ParseSketches(argv[++i], &preset.sketches)) {
                BadArgument("fieldrun", a + " " + argv[i]);
                Usage(stderr);
                return 2;
            }
        } else if (data.empty() && !a.empty() && a[0] != '-') {
            data = a;
        } else {
            BadArgument("fieldrun", a);
            Usage(stderr);
            return 2;
        }
    }
    if (data.empty()) {
        Usage(stderr);
        return 2;
    }
    // An empty or wrong folder ends here, not in alerts from the start-up.
    if (const std::string problem = DataFolderProblem(data, "fieldrun"); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    while (data.size() > 1 && data.back() == '/') data.pop_back();

    SetFieldWeather(weather);
    Atode atode;
    CGame* game = fixtures::StartHeadlessGame(data, atode);
    if (viewTurns) SetActorGraphics(&turns);
    FieldTrace trace;
    trace.line = PrintTrace;
    SetFieldTrace(&trace);

    Driver d(*game);
    d.held = held;
    MechanismWatch mechanisms;
    int rc = 0;
    // Boot and title: at most 600 frames to reach the field.
    int f = 0;
    for (; f < 600 && !game->gameMain; ++f) {
        const int mode = game->mode;
        d.Frame(d.TitleButton());
        if (game->mode != mode && !game->gameMain)
            std::printf("frame %d: %s mode %d\n", f, game->title ? "title" : "boot", game->mode);
        d.PrintFlagChanges();
    }
    if (!game->gameMain) {
        std::printf("the field was not reached\n");
        rc = 1;
    } else {
        std::printf("frame %d: field entered (difficulty flag %d)\n", f, game->gameMain->GetFlag(404));
        float weatherShown = 0.0f;
        bool dumped = false;
        int gameOverShown = 0;
        std::string partyHpShown;
        for (int i = 0; i < frames && game->gameMain; ++i, ++f) {
            std::printf("frame %d:\n", f);
            for (const Placement& p : places)
                if (p.frame == i && game->leader) {
                    CCharMgr* leader = game->leader;
                    leader->SetPos(p.x, p.y, p.z);
                    leader->prevPos = leader->Position();
                    leader->facing = leader->targetFacing = p.yaw * 3.14159265f / 180.0f;
                    std::printf("  leader placed at (%.2f, %.2f, %.2f)\n", p.x, p.y, p.z);
                }
            for (const PartyHurt& h : hurts)
                if (h.frame == i) HurtParty(*game, h.amount);
            if (keepParty) FillPartyHp(*game);
            // A boss taking the fight starts it with the share of its HP asked for.
            if (bossHp > 0 && game->currentBoss && game->currentBoss != bossHurt) {
                bossHurt = game->currentBoss;
                bossHurt->hp = std::max(1.0f, bossHurt->maxHp * static_cast<float>(bossHp) / 100.0f);
                std::printf("  boss %s: HP set to %.0f/%.0f\n", bossHurt->placeName, static_cast<double>(bossHurt->hp.load()),
                            static_cast<double>(bossHurt->maxHp));
            }
            d.Frame(-1, d.Held(i));
            d.PrintFlagChanges();
            mechanisms.Frame(*game);
            d.PrintLeaderMove();
            d.PrintNewBoss();
            if (eyeWalls) PrintEyeInWall(*game);
            if (viewTurns) turns.Frame(*game);
            if (game->gameMain && game->gameMain->gameOverPhase != gameOverShown) {
                gameOverShown = game->gameMain->gameOverPhase;
                std::printf("  game over: phase %d\n", gameOverShown);
            }
            // The active members' HP, when any of it changed.
            if (GameMain* gm = game->gameMain) {
                std::string hp;
                for (int s = 0; s < GameMain::kActiveSlots; ++s)
                    if (CCharMgr* a = gm->activeSlots[s] >= 0 ? gm->GetPartyActor(gm->activeSlots[s]) : nullptr)
                        hp += " " + std::string(a->displayName) + " " + std::to_string(static_cast<int>(a->hp)) + "/" +
                              std::to_string(static_cast<int>(a->maxHp));
                if (!hp.empty() && hp != partyHpShown) std::printf("  party HP:%s\n", hp.c_str());
                partyHpShown = hp;
            }
            d.PrintTalkTarget();
            d.PrintPurseChanges();
            d.PrintDoorChanges();
            d.PrintMessages();
            d.PrintPromptAndLog();
            if (!preset.Frame(*game, i)) rc = 1;
            for (const PresetRun::Sketch& shot : mapShots)
                if (shot.frame == i && game->gameMain && !WriteMinimapPicture(*game->gameMain, shot.path, f)) rc = 1;
            d.PrintPopChanges();
            d.PrintMonsters();
            d.PrintCameraPreset();
            if (weather >= 0 && game->gameMain && game->gameMain->weatherOverlay.ratio != weatherShown) {
                const WeatherOverlay& w = game->gameMain->weatherOverlay;
                // The map change stops it at once; the field starts it again in the same step.
                if (w.ratio < weatherShown || weatherShown == 0.0f) std::printf("frame %d: weather overlay %d started\n", f, w.kind);
                weatherShown = w.ratio;
                std::printf("frame %d: weather ratio %.3f, strip of %d vertices, scroll %.3f %.3f\n", f, w.ratio,
                            w.vertexCount, w.uScroll, w.vScroll);
            }
            // The step that makes a checkpoint raises its notice to 80.
            GameMain* gm = game->gameMain;
            if (!dumpPath.empty() && !dumped && gm && gm->images && gm->checkpointNotice == 80) {
                dumped = true;
                if (!WriteImageFile(dumpPath, gm->images->checkpoint)) rc = 1;
                std::printf("frame %d: checkpoint image written to %s\n", f, dumpPath.c_str());
            }
        }
        if (!dumpPath.empty() && !dumped && game->gameMain && game->gameMain->images) {
            game->gameMain->BuildSaveData(1);
            if (!WriteImageFile(dumpPath, game->gameMain->images->checkpoint)) rc = 1;
            std::printf("frame %d: checkpoint made and written to %s\n", f, dumpPath.c_str());
            PrintParty(*game);
        }
        if (!restorePath.empty() && game->gameMain) {
            std::vector<uint8_t> bytes;
            if (!ReadImageFile(restorePath, &bytes)) {
                std::fprintf(stderr, "fieldrun: cannot read %s\n", restorePath.c_str());
                rc = 1;
            } else {
                // As a load from a slot: the image in CGame, then the request.
                CoreFree(game->saveImage);
                game->saveImage = static_cast<uint8_t*>(CoreMalloc(kSaveImageSize, "fieldrun"));
                std::memcpy(game->saveImage, bytes.data(), kSaveImageSize);
                const uint32_t before = game->gameMain->mapChange.changes;
                game->gameMain->SetFlag(405, 1);
                std::printf("frame %d: restore of %s requested\n", f, restorePath.c_str());
                for (int i = 0; i < 3 && game->gameMain; ++i, ++f) {
                    std::printf("frame %d:\n", f);
                    d.Frame(-1);
                }
                if (game->gameMain && game->gameMain->mapChange.changes != before) {
                    std::printf("frame %d: restored\n", f);
                    PrintParty(*game);
                } else {
                    std::printf("frame %d: restore refused\n", f);
                    rc = 1;
                }
            }
        }
        if (game->gameMain) {
            // Where the party stands when the run ends.
            std::printf("frame %d: the party\n", f);
            d.PrintParty();
            game->gameMain->exitRequest = 1;
            std::printf("frame %d: exit requested\n", f);
        }
        for (int i = 0; i < 200 && game->gameMain; ++i, ++f) {
            std::printf("frame %d:\n", f);
            d.Frame(-1);
            d.PrintFlagChanges();
        }
        if (game->gameMain) {
            std::printf("the field did not return to the title\n");
            rc = 1;
        } else {
            std::printf("frame %d: back at the title (mode %d)\n", f, game->mode);
        }
    }
    SetFieldTrace(nullptr);
    game->Release();
    SetActorGraphics(nullptr);
    SetCurrentGame(nullptr);
    CalcAtode(0, 1);
    SetGlobalAtode(nullptr);
    atode.Release();
    delete game;
    return rc;
}
