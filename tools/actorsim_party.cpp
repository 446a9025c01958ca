// The party scene of actorsim: three members of the sample party table on
// the scene map. The leader walks its waypoints round the ledge's corner, the
// companions follow its trail and the one left behind is warped back; they
// fight the monster spawned by name with their class attacks while the
// healer mends the leader; the defeated monster's items fly, bounce and are
// collected; the camera follows the leader; then the event script moves the
// party. "party ..." lines report what happened.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "actor/charmgr.h"
#include "actor/chartemplate.h"
#include "actor/debris.h"
#include "actor/monsterspawn.h"
#include "actor/motion/motionscr.h"
#include "actor/partyclasses.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/pools.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "field/actorpasses.h"
#include "field/deferredtask.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "fixtures/character_model.h"
#include "fixtures/collision_writer.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/scene_map.h"
#include "fixtures/scp_writer.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "scr/scroperator.h"
#include "scr/scrvm.h"
#include "sound/soundhost.h"
#include "tools/actorsim.h"

namespace actorsim {
namespace {

struct PartyMemberLine {
    int type = 0;
    Vector4 at;
};
struct PartyScene {
    int steps = 900;
    std::string map, script, function, monster;
    Vector4 leaderAt, monsterAt;
    float leaderYaw = 0.0f, monsterYaw = 0.0f;
    std::vector<Vector4> waypoints;
    std::vector<PartyMemberLine> members;
};

// Reads a party scene description; false (with the line number) on a malformed line.
bool ReadPartyScene(const std::string& path, PartyScene& out, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    char line[512];
    int number = 0;
    bool ok = true, leader = false;
    while (ok && std::fgets(line, sizeof line, f)) {
        ++number;
        if (char* hash = std::strchr(line, '#')) *hash = 0;
        char key[32] = "", a[128] = "", b[128] = "";
        int used = 0;
        if (std::sscanf(line, "%31s%n", key, &used) != 1) continue;  // blank or comment
        const char* rest = line + used;
        float x, y, z, yaw;
        int type;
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
        } else if (k == "waypoint") {
            ok = std::sscanf(rest, "%f %f %c", &x, &y, &extra) == 2;
            out.waypoints.push_back(Vector4(x, y, 0.0f));
        } else if (k == "member") {
            ok = std::sscanf(rest, "%d %f %f %f %c", &type, &x, &y, &z, &extra) == 4 && type >= 1 && type <= 7 &&
                 out.members.size() < 3;
            out.members.push_back({type, Vector4(x, y, z)});
        } else if (k == "monster") {
            ok = std::sscanf(rest, "%127s %f %f %f %f %c", a, &x, &y, &z, &yaw, &extra) == 5;
            out.monster = a, out.monsterAt = Vector4(x, y, z), out.monsterYaw = yaw * kDegree;
        } else {
            ok = false;
        }
        if (!ok) error = path + ": bad line " + std::to_string(number);
    }
    std::fclose(f);
    if (ok && (out.map.empty() || out.script.empty() || !leader || out.waypoints.empty() || out.members.empty())) {
        error = path + ": needs a map, a script, the leader, waypoints and members";
        ok = false;
    }
    return ok;
}

// The field's searches and inventory as far as the scene needs them: the
// nearest standing monster for the companions, and collected items counted.
bool IsLevelCoin(int item) { return item >= 660 && item <= 667; }

class PartyField : public GameMain {
public:
    CCharMgr* FindPartyTarget(CCharMgr* self, float range, uint32_t, int, int) override { return Nearest(self, range); }
    CCharMgr* FindNearestTarget(CCharMgr* self, float range, uint32_t) override { return Nearest(self, range); }
    int AddItem(int) override { return ++collected, 1; }  // on the main thread (the pick-up queue)
    // Every hit of a party member on a monster pays SP or EX to its giver:
    // the companions' hits are counted there (the hit pass may run on workers).
    int AddSP(int amount, CCharMgr* giver, CCharMgr* target, int noRecord, int noBonus) override {
        CountHit(giver, target);
        return GameMain::AddSP(amount, giver, target, noRecord, noBonus);
    }
    int AddEX(int amount, CCharMgr* giver, CCharMgr* target, int noRecord, int noBonus) override {
        CountHit(giver, target);
        return GameMain::AddEX(amount, giver, target, noRecord, noBonus);
    }
    CCharMgr* companions[2] = {};
    std::atomic<int> companionHits[2] = {};
    // Drops come from the workers' hit rewards too: counted as they are accepted.
    // Level coins (660-667) never reach the inventory, so only the others count.
    int RequestSpawn(int item, const Vector4& at, int flags, float scale) override {
        const int made = GameMain::RequestSpawn(item, at, flags, scale);
        if (made == 1 && !IsLevelCoin(item)) spawned.fetch_add(1, std::memory_order_relaxed);
        return made;
    }
    // Taken on the main thread before each step: the workers read only this.
    void Snapshot(CCharMgr* m) {
        monster = m && m->hp >= 1.0f ? m : nullptr;
        monsterAt = m ? m->Position() : Vector4();
    }
    int collected = 0;
    std::atomic<int> spawned{0};

private:
    void CountHit(const CCharMgr* giver, const CCharMgr* target) {
        if (!giver || !target || !(target->kind & 4)) return;
        for (int k = 0; k < 2; ++k)
            if (giver == companions[k]) companionHits[k].fetch_add(1, std::memory_order_relaxed);
    }
    CCharMgr* Nearest(CCharMgr* self, float range) {
        return self && monster && FlatDistance(self->Position(), monsterAt) <= range ? monster : nullptr;
    }
    CCharMgr* monster = nullptr;
    Vector4 monsterAt;
};

// The party table index of each type code the sample party uses.
int PartyIndexOfType(int type) { return type - 1; }

const char* MotionSetOf(int type) {
    switch (type) {
        case 1: return "pc01:pc01";
        case 2: return "pc02:pc02";
        case 7: return "pc07:pc07";
        default: return nullptr;
    }
}

bool Finite(const Vector4& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A fence round the scene map, collision only and tall: a knocked monster or
// a bouncing item cannot leave the floor (the map's walls are low and two of
// its edges open), so every fight ends and every drop stays in reach.
CObj* MakeFence(float half, float height) {
    CObj* root = NewObj("fence");
    std::vector<CObj*> nodes;
    const Vector4 corners[4] = {Vector4(-half, -half, -1), Vector4(half, -half, -1), Vector4(half, half, -1),
                                Vector4(-half, half, -1)};
    for (int k = 0; k < 4; ++k) {
        const Vector4 a = corners[k], b = corners[(k + 1) % 4];
        const Vector4 at(a.x, a.y, height), bt(b.x, b.y, height);
        CObj* n = root->AddChild("col_fence", -1);
        // Both windings: the walls stop what meets them from either side.
        fixtures::MakeCollisionNode(n, {{{a, b, bt}}, {{a, bt, at}}, {{a, bt, b}}, {{a, at, bt}}}, false);
        n->m_flags |= 0x1;
        nodes.push_back(n);
    }
    fixtures::LinkCollisionNodes(root, nodes);
    root->m_linked = 1;
    return root;
}

}  // namespace

int RunPartyScene(const Options& o) {
    PartyScene sc;
    std::string error;
    if (o.data.empty()) {
        std::fprintf(stderr, "actorsim: --party needs --data DIR (the party tables, map and script)\n");
        return 2;
    }
    if (!ReadPartyScene(o.party, sc, error)) {
        std::fprintf(stderr, "actorsim: %s\n", error.c_str());
        return 2;
    }
    if (!std::filesystem::is_directory(o.data)) {
        std::fprintf(stderr, "actorsim: no data folder %s\n", o.data.c_str());
        return 1;
    }
    auto* gm = new PartyField;
    CGame* game = nullptr;
    C3DKV2* kernel = OpenDataScene(o, gm, &game);
    if (!kernel) return 1;
    const int W = kernel->windowWidth, H = kernel->windowHeight;
    CObj* map = LoadSceneMap(o.data);
    MapScene scene;
    CObj* fence = MakeFence(fixtures::SceneMapLayout::kHalf, 12.0f);
    CObj* sceneModels[2] = {map, fence};
    if (map) {
        scene.models = sceneModels;
        scene.modelCount = 2;
        BuildMapSceneLists(scene, map);
        AddToMapSceneList(scene, kCatCA, fence);
        gm->mapScene = &scene;
    }
    SetModelRoot(o.data.c_str());
    fixtures::SetUpScriptEngine();
    game->objSets.Init(game, &ScrText(), &MotionScriptPool());
    bool scripts = LoadMotionScript(game, "motion/mon01.mtd") >= 0;
    for (const char* m : {"motion/pc01.mtd", "motion/pc02.mtd", "motion/pc07.mtd"})
        scripts = LoadMotionScript(game, m) >= 0 && scripts;
    game->tables.LoadStatus();
    const bool tables = game->tables.LoadPartyTable() && game->tables.LoadEquipTable("text/equip.tbl");
    game->tables.LoadSkills();
    game->tables.LoadItems();
    MakeTexture("chrwhite", 4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    MakeTexture("chrhead", 4, 4, std::vector<uint32_t>(16, 0xFF90786Au));
    CObj* figure = fixtures::ReadIt3Memory(fixtures::CharacterModelIt3("chrwhite", "chrhead"), "figure.it3");
    const int32_t scriptId = LoadScript(sc.script.c_str());
    if (!map || !scripts || !tables || scriptId < 0)
        std::fprintf(stderr, "actorsim: %s lacks the%s%s%s%s\n", o.data.c_str(), map ? "" : " scene map",
                     scripts ? "" : " motion scripts", tables ? "" : " party tables", scriptId >= 0 ? "" : " party script");

    // Deferred tasks (the dropped items' spawns and removals) run after each step.
    Atode atode;
    atode.Init(&game->stepCounter);
    atode.SetTaskHandler(HandleDeferredTask);
    SetGlobalAtode(&atode);
    ClearQueuedPickups();

    // The party: the leader (type 1) and the members of the file, seated in
    // the party table and the active slots, named as the table names them so
    // the equipment rows dress them.
    std::vector<PartyMemberLine> lineup{{1, sc.leaderAt}};
    lineup.insert(lineup.end(), sc.members.begin(), sc.members.end());
    const Vector4 colours[3] = {Vector4(0.95f, 0.85f, 0.6f, 1), Vector4(0.6f, 0.8f, 1.0f, 1), Vector4(0.9f, 0.6f, 0.9f, 1)};
    std::vector<CPlayer*> party;
    for (size_t k = 0; k < lineup.size(); ++k) {
        const int type = lineup[k].type;
        auto* p = dynamic_cast<CPlayer*>(CreateCharObject(type));
        if (!p) continue;
        const int index = PartyIndexOfType(type);
        p->typeCode = type;
        p->kind = 1;
        std::snprintf(p->placeName, sizeof p->placeName, "%s", game->tables.party[index].name);
        game->tables.party[index].actor = p;
        // The leader is led, not under the companion logic (slot states 1 and 3).
        gm->partyState[index] = party.empty() ? 2 : 1;
        gm->activeSlots[party.size()] = index;
        game->activeParty[party.size()] = p;
        DressEventFigure(p, scripts ? MotionSetOf(type) : nullptr, figure, colours[party.size()]);
        p->condFlags &= ~0x2u;  // they stand on the map
        ApplyStatusRows(game->tables, {p});
        p->maxHp = p->hp = 300.0f;  // the tool's own figures: no party record gives them HP
        p->SetPos(lineup[k].at.x, lineup[k].at.y, lineup[k].at.z);
        p->prevPos = p->Position();
        p->trail.point = p->Position();
        party.push_back(p);
    }
    CPlayer* leader = party.empty() ? nullptr : party[0];
    if (!leader) {
        std::fprintf(stderr, "actorsim: the party could not be made\n");
        return 1;
    }
    game->leader = leader;
    leader->facing = leader->targetFacing = sc.leaderYaw;
    for (CPlayer* p : party)
        if (p != leader) p->followTarget = leader;
    for (size_t k = 1; k < party.size() && k < 3; ++k) gm->companions[k - 1] = party[k];
    const bool addon = leader->modelRoot && leader->modelRoot->FindNode("#ADDON");
    CPlayer* behind = party.size() > 2 ? party[2] : nullptr;  // the file's second member starts far away

    CCharMgr* monster = sc.monster.empty() ? nullptr : SpawnMonsterByName(sc.monster.c_str());
    if (!sc.monster.empty() && !monster) std::fprintf(stderr, "actorsim: no monster %s\n", sc.monster.c_str());
    if (monster) {
        monster->kind = 4;
        DressEventFigure(monster, scripts ? "mon01:mon01" : nullptr, figure, Vector4(0.5f, 0.9f, 0.5f, 1));
        monster->condFlags &= ~0x2u;
        monster->SetName(sc.monster.c_str());
        monster->registered = 1;
        monster->SetPos(sc.monsterAt.x, sc.monsterAt.y, sc.monsterAt.z);
        monster->facing = monster->targetFacing = sc.monsterYaw;
    }
    LoadSceneEffects(game, gm);

    // The camera starts behind the leader and follows it.
    GameCamera& cam = *gm->camera;
    cam.SetTargetPoint(Vector4(sc.leaderAt.x, sc.leaderAt.y, sc.leaderAt.z + 1.0f));
    cam.MoveTo(0, 16.0f, 0.0f, 0.7f, 0.8f, 0, nullptr, nullptr);
    cam.Rebuild();
    leader->UpdateCameraFollow(1);
    const Vector4 eyeStart = cam.GetEye();
    float camTravel = 0.0f;
    Vector4 lastEye = eyeStart;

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
        const int fi = FindScriptFunction(scriptId, sc.function.c_str());
        func = fi >= 0 ? GetScriptFunc(scriptId, fi) : nullptr;
        if (!func) std::fprintf(stderr, "actorsim: no function %s in %s\n", sc.function.c_str(), sc.script.c_str());
    }

    // What happened, for the lines at the end.
    size_t waypoint = 0;
    int cornerStep = -1, warpStep = -1, fightStep = -1, struckCount = 0, firstStrike = -1, defeated = -1;
    int scriptStart = -1, scriptEnd = -1, heals = 0, swings = 0, nextSwing = 0, afterShown = 0;
    float cornerDist[2] = {-1.0f, -1.0f}, warpBefore = -1.0f, warpAfter = -1.0f, hpBefore = 0.0f, hpLow = 0.0f;
    float monsterHp = monster ? monster->hp.load() : 0.0f, lastMonsterHp = monsterHp;
    float nearCorner[2] = {1e9f, 1e9f};
    bool finite = true;
    int companionSwings[2] = {};
    uint8_t lastAttack[2] = {};
    const Vector4 corner = sc.waypoints.size() > 1 ? sc.waypoints[sc.waypoints.size() / 2] : sc.waypoints[0];
    Vector4 scriptFrom, scriptAt, scriptLast;
    float scriptTravel = 0.0f;
    bool ok = true;
    int written = 0;
    FILE* track = nullptr;
    bool trackFailed = false;
    if (!o.track.empty() && !(track = std::fopen(o.track.c_str(), "w"))) {
        std::fprintf(stderr, "actorsim: cannot write %s\n", o.track.c_str());
        ok = false, trackFailed = true;
    }
    for (int f = 0; f < sc.steps && ok; ++f) {
        game->stepCounter = static_cast<uint32_t>(f);
        const Vector4 L = leader->Position();
        const bool monsterUp = monster && monster->hp >= 1.0f;
        if (waypoint < sc.waypoints.size()) {
            // The walk: toward the next waypoint, the next one once within reach.
            const Vector4 d = sc.waypoints[waypoint].Sub(L);
            const float dist = std::sqrt(d.x * d.x + d.y * d.y);
            if (dist < 0.4f) {
                if (waypoint == sc.waypoints.size() / 2) cornerStep = f;
                ++waypoint;
            } else {
                leader->SetMoveVec(d.x / dist, d.y / dist, 0.0f);
                leader->maxSpeed = leader->baseMaxSpeed * 0.6f;
                leader->facing = leader->targetFacing = Heading(d);
                leader->RequestAnimeByName("ANI_WALK", -1, 1);
            }
        } else if (monsterUp && scriptStart < 0) {
            // The fight: the leader's HP lowered at its start gives the healer cause.
            if (fightStep < 0) {
                fightStep = f;
                hpBefore = leader->hp;
                leader->ChangeHP(-leader->hp * 0.6f, 1, nullptr);
                hpLow = leader->hp;
            }
            gm->leaderAttackTimer = 60;  // the companions join the leader's fight
            const Vector4 d = monster->Position().Sub(L);
            const float dist = FlatDistance(monster->Position(), L);
            // The first swing opens the fight from where the leader stands:
            // the companions may finish the monster before it is in reach.
            if (f >= nextSwing && (dist < 2.0f || swings == 0)) {
                leader->SetMoveVec(0.0f, 0.0f, 0.0f);
                leader->facing = leader->targetFacing = Heading(d);
                leader->SetAnimeByName("ANI_ATK0", -1, 1);
                leader->PushAfterImage(12);  // the swing's trail
                nextSwing = f + 30;
                ++swings;
            } else if (f >= nextSwing) {
                leader->SetMoveVec(d.x / dist, d.y / dist, 0.0f);
                leader->maxSpeed = leader->baseMaxSpeed * 0.5f;
                leader->facing = leader->targetFacing = Heading(d);
                leader->RequestAnimeByName("ANI_WALK", -1, 1);
            }
        } else if (scriptStart < 0 && (leader->walkVec.x != 0.0f || leader->walkVec.y != 0.0f)) {
            leader->SetMoveVec(0.0f, 0.0f, 0.0f);
            leader->RequestAnimeByName("ANI_WAIT", -1, 1);
        }
        // The event script after the fight (or near the end when it drags on), a frame at a time.
        if (scriptStart < 0 && func && ((defeated >= 0 && f >= defeated + 90) || f >= sc.steps - 360)) {
            scriptStart = f;
            scriptFrom = leader->Position();
            pos = func->code;
        }
        if (pos) {
            do pos = StepScript(pos, func, &state, nullptr, 0);
            while (pos && state.goOn);
            if (!pos) scriptEnd = f, scriptAt = leader->Position();
        }
        RunScriptThreads(ScrThreads(), 0);
        for (int i = 0; i < ArrangePool::Count(); ++i)
            if (auto* c = dynamic_cast<CCharMgr*>(ArrangePool::At(i))) {
                const Vector4& p = c->Position();
                c->groundPoint = Vector4(p.x, p.y, std::max(gm->GetGroundHeight(p), -1.0f) + 0.02f);
            }

        gm->Snapshot(monster);
        const float behindBefore = behind ? FlatDistance(behind->Position(), L) : 0.0f;
        StepFieldActors(*gm, 0);
        FlushQueuedSE3D();
        if (monster) {
            if (monster->hp < lastMonsterHp) {
                ++struckCount;
                if (firstStrike < 0) firstStrike = f;
            }
            lastMonsterHp = monster->hp;
            if (defeated < 0 && monster->hp < 1.0f) {
                defeated = f;
                // The sample monster carries no drops of its own: the defeat point gets
                // pickups through the field's drop code.
                gm->DropPickups(40, 5, monster->Position(), 0, 1.0f);
            }
        }

        atode.Calc(0, 1);
        // The defeated monster is deleted by its deferred task.
        if (monster && ArrangePool::IndexOf(monster) < 0) monster = nullptr;
        // The leader's own regeneration lands the healer's queued heals (its control step does this in play).
        const bool healQueued = leader->PendingHeal() > 0;
        const float hp = leader->hp;
        leader->UpdateRegen();
        if (healQueued && leader->hp > hp) ++heals;
        leader->UpdateCameraFollow(0);
        cam.SetTargetPoint(Vector4(leader->Position().x, leader->Position().y, leader->follow.height + 1.0f));
        cam.Rebuild();

        const Vector4 eye = cam.GetEye();
        camTravel += FlatDistance(eye, lastEye);
        lastEye = eye;
        if (track) {
            std::fprintf(track, "%d", f);
            for (size_t k = 0; k < 3; ++k) {
                const Vector4 p = k < party.size() ? party[k]->Position() : Vector4();
                std::fprintf(track, " %.4f %.4f %.4f", p.x, p.y, p.z);
            }
            const Vector4 m = monster ? monster->Position() : Vector4();
            std::fprintf(track, " %.4f %.4f %.4f\n", m.x, m.y, m.z);
        }
        // The script's walk is measured along the way: the fight may end where the script leads.
        if (scriptStart >= 0 && (scriptEnd < 0 || scriptEnd == f))
            scriptTravel += FlatDistance(leader->Position(), scriptLast);
        scriptLast = leader->Position();
        for (uint8_t life : leader->afterLife) afterShown += life > 0;
        for (CPlayer* p : party) finite = finite && Finite(p->Position());
        if (behind && warpStep < 0 && behindBefore > 20.0f && FlatDistance(behind->Position(), leader->Position()) < 5.0f)
            warpStep = f, warpBefore = behindBefore, warpAfter = FlatDistance(behind->Position(), leader->Position());
        for (size_t k = 1; k < party.size() && k < 3; ++k) {
            nearCorner[k - 1] = std::min(nearCorner[k - 1], FlatDistance(party[k]->Position(), corner));
            if (party[k]->attackFlag && !lastAttack[k - 1]) ++companionSwings[k - 1];
            lastAttack[k - 1] = party[k]->attackFlag;
        }
        if (cornerStep >= 0 && f == cornerStep + 90)
            for (size_t k = 1; k < party.size() && k < 3; ++k)
                cornerDist[k - 1] = FlatDistance(party[k]->Position(), leader->Position());
        const Vector4 at = cam.GetViewTarget();
        Matrix4 view, projection;
        MatrixLookAt(view, eye, at, Vector4(0.0f, 0.0f, 1.0f), 0.0f);
        MatrixPerspectiveFov(projection, cam.GetPerspective() > 0.0f ? cam.GetPerspective() : 0.8f, float(W) / float(H),
                             0.5f, 200.0f);
        const bool shown = (f + 1) % o.every == 0 || f + 1 == sc.steps;
        if (!DrawSceneFrame(kernel, view, projection, {map}, shown)) {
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

    if (track && std::fclose(track) != 0) {
        std::fprintf(stderr, "actorsim: cannot write %s\n", o.track.c_str());
        ok = false, trackFailed = true;
    }

    // What the party did, one fact a line (the end-to-end test reads them).
    int lying = 0;
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        auto* d = dynamic_cast<CDebris2D*>(ArrangePool::At(i));
        lying += d && !IsLevelCoin(d->itemCode);
    }
    const Vector4 eyeEnd = cam.GetEye();
    std::printf("party members %zu types", party.size());
    for (CPlayer* p : party) std::printf(" %d", p->typeCode);
    std::printf(" finite %d\n", finite ? 1 : 0);
    std::printf("party corner %d distances %.3f %.3f passed %.3f %.3f\n", cornerStep, cornerDist[0], cornerDist[1],
                nearCorner[0], nearCorner[1]);
    std::printf("party warp %d before %.3f after %.3f\n", warpStep, warpBefore, warpAfter);
    if (!sc.monster.empty())
        std::printf("party monster %s fight %d swings %d companion-swings %d %d companion-hits %d %d strikes %d first %d "
                    "hp %.1f to %.1f defeated %d\n",
                    sc.monster.c_str(), fightStep, swings, companionSwings[0], companionSwings[1],
                    gm->companionHits[0].load(), gm->companionHits[1].load(), struckCount, firstStrike, monsterHp,
                    std::floor(lastMonsterHp * 10.0f) / 10.0f, defeated);  // cut, not rounded: 0.96 is no 1.0
    std::printf("party heals %d hp %.1f low %.1f to %.1f\n", heals, hpBefore, hpLow, leader->hp.load());
    std::printf("party items spawned %d collected %d lying %d\n", gm->spawned.load(), gm->collected, lying);
    std::printf("party camera travel %.3f from %.3f %.3f to %.3f %.3f\n", camTravel, eyeStart.x, eyeStart.y, eyeEnd.x,
                eyeEnd.y);
    std::printf("party script start %d end %d leader %.3f %.3f to %.3f %.3f travel %.3f\n", scriptStart, scriptEnd,
                scriptFrom.x, scriptFrom.y, scriptAt.x, scriptAt.y, scriptTravel);
    std::printf("party looks after-images %d addon %d\n", afterShown, addon ? 1 : 0);

    ScrMemFree(func);
    ReleaseSceneActors(gm);
    SetGlobalAtode(nullptr);
    atode.Release();
    FreeMapSceneLists(scene);
    CloseDataScene(kernel, game, gm, {figure, map, fence});
    if (!ok) {
        if (!trackFailed) std::fprintf(stderr, "actorsim: drawing failed\n");
        return 1;
    }
    std::printf("actorsim: the party of %s, %d steps, %d pictures (%s_NNN.png), %d positional sounds\n",
                o.party.c_str(), sc.steps, written, o.out.c_str(), sounds.played);
    return 0;
}

}  // namespace actorsim
