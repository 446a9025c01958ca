// Commands on the current map as a whole: leaving it through an entry area,
// switching entry areas, placing the party at an exit, check points, the
// ambient colour, node flags of the map model, the map screen's markers and
// the leader's trail, and the warp marker.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actor/charmgr.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/ui/automap.h"
#include "field/ui/worldpopups.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

namespace {

constexpr int kFlagTransition = 406;

// Copies text into a fixed field, cut to fit, always terminated.
void CopyField(char* field, size_t width, const char* text) {
    // The whole field is cleared first, so the byte after the copied text is already the
    // terminator and no old characters stay behind it. A null text leaves the field empty.
    std::memset(field, 0, width);
    // At most width - 1 bytes are taken: a 20-character name in a 16-byte field keeps its first
    // 15.
    if (text && width) std::memcpy(field, text, strnlen(text, width - 1));
}

// Every node of the current map model with that name (match 0, 1, 2, ...).
template <class Fn>
void ForEachMapNode(const char* name, Fn fn) {
    const MapScene* scene = CurrentGameMain().mapScene;
    // Only the first model of the scene is searched, so a node that exists in another model is not
    // found and fn never runs.
    if (!scene || !scene->models || scene->modelCount < 1 || !scene->models[0]) return;
    CObj* model = scene->models[0];
    // The match counter is capped: a model cannot hold more nodes than this.
    for (int n = 0; n < 65536; ++n) {
        // Each pass asks for match number n from the start again. fn must therefore leave node
        // names and tree order alone, or the next lookup could skip or repeat a node.
        CObj* node = model->FindNode(name, n);
        if (!node) break;
        fn(node);
    }
}

}  // namespace

SCR_HANDLER(Entry) {
    (void)func;
    (void)self;
    GameMain& gm = CurrentGameMain();
    gm.entryNumber = Int(args[0]);
    gm.SetFlag(kFlagTransition, 1);
    // The exit delay has passed already: the change starts at the next update.
    if (CGame* game = CurrentGame()) {
        // With the step counter at 500 the start is recorded as 488, so 12 steps count as elapsed
        // at once. Without a game object the number and flag are still set, but the start frame
        // keeps its old value.
        gm.entryStartFrame = game->stepCounter - 12;
        game->DropPendingLabels();
    }
    return Finish(done, state, next);
}

SCR_HANDLER(EntryOn) {
    (void)func;
    (void)self;
    CurrentGameMain().entBase.SetActive(Int(args[0]), Int(args[1]));
    return Finish(done, state, next);
}

SCR_HANDLER(SetCheckPoint) {
    (void)func;
    (void)self;
    CurrentGameMain().SetBit(Int(args[0]));
    return Finish(done, state, next);
}

SCR_HANDLER(GetCheckPoint) {
    (void)func;
    (void)self;
    // The answer reaches the script through a game flag: the first argument names the flag that
    // receives 0 or 1, the second the bit that SetCheckPoint sets.
    SetGameFlag(Int(args[0]), CurrentGameMain().TestBit(Int(args[1])) ? 1 : 0);
    return Finish(done, state, next);
}

SCR_HANDLER(MapColor) {
    (void)func;
    (void)self;
    uint8_t* c = CurrentGameMain().objectAmbient;  // B, G, R, A
    // The script gives red, green, blue, and the bytes are stored in reverse: (255, 128, 0)
    // becomes 0, 128, 255. Values outside a byte wrap, so 256 counts as 0.
    c[0] = static_cast<uint8_t>(Int(args[2]) & 0xFF);
    c[1] = static_cast<uint8_t>(Int(args[1]) & 0xFF);
    c[2] = static_cast<uint8_t>(Int(args[0]) & 0xFF);
    c[3] = 255;
    return Finish(done, state, next);
}

SCR_HANDLER(MapDelProp) {
    (void)func;
    (void)self;
    const uint32_t bits = static_cast<uint32_t>(Int(args[1]));
    ForEachMapNode(args[0].text, [bits](CObj* node) { node->ClearFlagsRecursive(bits); });
    return Finish(done, state, next);
}

SCR_HANDLER(MapSetProp) {
    (void)func;
    (void)self;
    const uint32_t bits = static_cast<uint32_t>(Int(args[1]));
    ForEachMapNode(args[0].text, [bits](CObj* node) { node->SetFlagsRecursive(bits); });
    return Finish(done, state, next);
}

SCR_HANDLER(SetPartyPosEntryOut) {
    (void)func;
    (void)args;
    (void)self;
    GameMain& gm = CurrentGameMain();
    CGame* game = CurrentGame();
    CCharMgr* leader = gm.GetLeader();
    if (!leader || !game) return Finish(done, state, next);
    const Vector4 at = leader->Position();
    const float r = leader->collR;
    // The search starts from where the leader stands and widens with his collision radius, so he
    // must already be at the entry area when the command runs.
    const EntRecord* e = gm.entBase.GetEntry(gm.entBase.FindAt2D(at.x, at.y, at.z, r + 0.1f, 3.0f * r, 0));
    if (!e) {
        plat::Alert("not found Entry\n");
        return Finish(done, state, next);
    }
    // The exit point lies the area's depth in front of it.
    const float turn = scrcmd::kPi - e->angle;
    const float c = std::cos(turn), s = std::sin(turn);
    // For an area with angle 0 and halfY 4, turn is pi and the offset comes out as (0, -4).
    const Vector4 offset(-s * e->halfY, c * e->halfY, 0.0f, 0.0f);
    Vector4 exit(e->pos[0] + offset.x, e->pos[1] + offset.y, e->pos[2] + 1.0f, 0.0f);
    const float len = std::sqrt(offset.x * offset.x + offset.y * offset.y);
    // An area with halfY 0 gives a zero offset. The test avoids dividing by zero, and the members
    // then share one spot.
    const Vector4 dir = len > 0.0f ? Vector4(offset.x / len, offset.y / len, 0.0f, 0.0f) : Vector4(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        const int member = gm.activeSlots[i];
        if (member < 0 || member >= GameMain::kPartySlots) continue;
        CCharMgr* actor = game->tables.party[member].actor;
        if (!actor || actor->Position().x < -50000.0f) continue;
        // The slots stand 2.0, 1.5 and 1.0 beyond the exit point. The distance depends on the slot
        // number, so a skipped slot leaves its gap open.
        const float ahead = 2.0f - 0.5f * static_cast<float>(i);
        Vector4 spot(exit.x + dir.x * ahead, exit.y + dir.y * ahead, exit.z + 5.0f, 0.0f);
        Vector4 hit;
        // The probe starts 6 above the area's own height and reaches 2 below it. If it hits
        // nothing, the member stays at the upper starting height.
        if (gm.HitCheck(spot, Vector4(0.0f, 0.0f, -8.0f, 0.0f), &hit, nullptr, 3, nullptr))
            spot = Vector4(hit.x, hit.y, hit.z, 0.0f);
        actor->SetPosVec(spot);
        actor->homePos = Vector4(spot.x, spot.y, spot.z, 0.0f);
        actor->facing = actor->targetFacing = actor->aimFacing = e->angle;
        // Movement left over from before the jump is cleared so that it cannot carry the member
        // off the new spot.
        actor->walkVec = actor->velocityVec = actor->pushVec = actor->forceVec = actor->motionVec5 =
            Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        if (actor->kind == 1) actor->ResetFollowPoint();
        actor->ForgetEntryAreas();
    }
    // The position is read again because the leader may have been moved in the loop, while the
    // earlier copy still holds his old place.
    if (gm.camera) gm.camera->SetTargetPoint(leader->Position());
    return Finish(done, state, next);
}

SCR_HANDLER(SetMapMarker) {
    (void)func;
    (void)self;
    AutoMap::AddMarker(Int(args[0]), Int(args[1]), Int(args[2]), Int(args[3]), Int(args[4]),
                       static_cast<float>(Int(args[5])), static_cast<float>(Int(args[6])), Int(args[7]), 1);
    return Finish(done, state, next);
}

SCR_HANDLER(DelMapMarker) {
    (void)func;
    (void)self;
    // The marker is identified by the same five leading arguments that SetMapMarker passes.
    AutoMap::RemoveMarker(Int(args[0]), Int(args[1]), Int(args[2]), Int(args[3]), Int(args[4]));
    return Finish(done, state, next);
}

SCR_HANDLER(DeleteArgMarker) {
    (void)func;
    (void)self;
    RemoveArgMark(Int(args[0]));
    return Finish(done, state, next);
}

SCR_HANDLER(SetPortal) {
    (void)func;
    (void)self;
    GameMain& gm = CurrentGameMain();
    // A filled map name is the sign that a marker exists already. Only then, and only with a first
    // argument of 0, is the player asked; a refusal returns before anything is written, so the old
    // marker survives whole.
    WarpMarker& m = gm.warpMarker;
    // Game text, in the engine's code page.
    if (Int(args[0]) == 0 && m.mapName[0] &&
        !gm.OpenYesNo("\xBD\xAB\xBB\xE1\xB8\xB2\xB8\xC7\xB4\xAB\xCB\xCD\xD3\xC3\xB1\xEA\xBC\xC7\xA1\xA3\n"
                      "\xBF\xC9\xD2\xD4\xC2\xF0\xA3\xBF",
                      nullptr, nullptr, 0, 5, 0, 0, 10, 0, 0))
        return Finish(done, state, next);
    // Names of up to 63 characters go into fields of 16 and 32 bytes.
    CopyField(m.mapName, sizeof m.mapName, gm.currentMap.mapName);
    CopyField(m.placeName, sizeof m.placeName, gm.placeName);
    if (CCharMgr* leader = gm.GetLeader()) {
        const Vector4 p = leader->Position();
        // Without a leader the names still change but the position keeps its previous value.
        m.position = Vector4(p.x, p.y, p.z + 0.1f, p.w);
    }
    m.words[0] = gm.mapScreenWords[0];
    m.words[1] = gm.mapScreenWords[1];
    if (CGame* game = CurrentGame())
        if (game->sound.playSe) game->sound.playSe(16, 100);
    // The answer to this second box is ignored, since the marker is already stored.
    gm.OpenYesNo("\xD4\xDA\xCB\xF9\xD4\xDA\xB5\xD8\xC9\xE8\xD6\xC3\xC1\xCB\xB4\xAB\xCB\xCD\xB1\xEA\xBC\xC7\xA1\xA3", nullptr, nullptr, 1, 0, 1, 0, 10, 0, 0);
    return Finish(done, state, next);
}

SCR_HANDLER(ResetTracks) {
    (void)func;
    (void)args;
    (void)self;
    // The points are overwritten in place with 0x8000 in both fields, not zeroed, so code that
    // reads the trail has to know this value.
    for (auto& point : CurrentGameMain().mapMarkers) point[0] = point[1] = 0x8000;
    return Finish(done, state, next);
}
