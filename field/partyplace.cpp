// Placing the party around the leader: a free spot along a direction from
// the leader's raised point, dropped to the ground.
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/groupobjects.h"
#include "field/map/fieldobj.h"

namespace {

// About pi/4 radians, or 45 degrees: slots 1 and 2 are turned by this much to either side of the
// common direction.
constexpr float kQuarterTurn = 0.7854f;

// The map categories a member may not stand in.
uint32_t PlacementMask(const GameMain& gm, CCharMgr* a) {
    // 0xC55 is 0xC57 without bit 0x2, so either flag below lifts that category. The 0x400 bit has
    // to be cleared last, because the assignments before it replace the whole mask.
    uint32_t mask = 0xC57;
    if (a->GetLayerFlags() & 0x800000u) mask = 0xC55;
    if (a->condFlags & 0x1000u) mask = 0xC55;
    const bool party = (a->kind & 0xFF) == 1;
    if (a->sizeClass < 0 || (party && gm.fieldState.transformCode == 736)) mask &= ~0x400u;
    return mask;
}

}  // namespace

// Tests points ever closer to base, takes the first free one, drops it to the ground and moves the
// actor there. The slot number is not used. With no actor, outPosition is left unwritten.
int PartySlots::PlaceMember(int getUp, CCharMgr* actor, int, const Vector4& base, const Vector4& direction,
                            Vector4* outPosition) {
    GameMain& gm = CurrentGameMain();
    CGame* game = gm.owner ? gm.owner : CurrentGame();
    CCharMgr* leader = game ? game->leader : nullptr;
    float heading = leader ? leader->facing : 0.0f;
    if (actor) {
        heading = leader ? leader->facing : actor->facing;
        actor->ResetFollowPoint();
        actor->walkVec = actor->velocityVec = actor->pushVec = actor->forceVec = actor->motionVec5 =
            actor->externalVec = Vector4(0, 0, 0, 0);
    }
    // The leader's follow point and motion vectors have already been cleared here; only the move
    // is skipped.
    if (!actor || actor == leader) {
        if (outPosition && actor) *outPosition = actor->Position();
        return 1;
    }
    const uint32_t mask = PlacementMask(gm, actor);
    const Vector4 here = actor->Position();
    // True at the first obstacle. The way must be open both from base and from where the actor
    // stands now, the latter against its own mask 0x840, and then the spot itself is tested.
    auto fails = [&](const Vector4& c) {
        Vector4 hit;
        if (gm.HitCheck(base, c.Sub(base), &hit, nullptr, mask, nullptr)) return true;
        if (gm.HitCheck(here, c.Sub(here), &hit, nullptr, 0x840, nullptr)) return true;
        if (gm.HitTestMap(c, actor->collR, nullptr, mask, nullptr, nullptr)) return true;
        const Vector4 offset = c.Sub(here);
        if (actor->CollideBodies(0x30, 1, &offset, 14, 0, 0, 0)) return true;
        {
            // The inner braces end the query object before the group objects are tested.
            EntryAreaQuery query(*actor);
            if (actor->CheckEntryAreasAt(c) != 0) return true;
        }
        return HitTestGroupObjects(actor, c) != 0;
    };
    // Stays at base when every try fails; base itself is not tested.
    Vector4 candidate = base;
    // Eight tries: 1.5, 0.75, 0.375 and so on down to about 0.0117.
    for (float d = 1.5f; d >= 0.01f; d *= 0.5f) {
        const Vector4 c = base.Add(direction.Scale(d));
        if (!fails(c)) {
            candidate = c;
            break;
        }
    }
    candidate.w = 1.0f;
    Vector4 hit;
    // Searches 1000 units straight down. Without a hit the actor stays at the raised candidate.
    if (gm.HitCheck(candidate, Vector4(0.0f, 0.0f, -1000.0f, 0.0f), &hit, nullptr, mask, nullptr)) {
        const float ground = gm.GetGroundHeight(hit);
        const float leaderZ = leader ? leader->Position().z : hit.z;
        // With the hit at 2.0 and ground at 1.5, a leader at 1.8 gives 1.5, and a leader at 1.0
        // gives 1.0. A hit at 1.5 with the leader at 1.8 takes the last branch.
        if (hit.z > ground && leaderZ >= ground)
            candidate = Vector4(hit.x, hit.y, ground, 1.0f);
        else if (leaderZ < ground)
            candidate = Vector4(hit.x, hit.y, leaderZ, 1.0f);
        else {
            candidate.z += 0.1f;
            actor->onGround = 0;  // falls onto the ground in its next steps
        }
    }
    actor->SetPosVec(candidate);
    actor->ForgetEntryAreas();
    actor->facing = actor->targetFacing = heading;
    if (getUp) actor->SetAnimeByName("ANI_OKIAGARI", -1, 1);
    if (outPosition) *outPosition = candidate;
    return 1;
}

// Without a leader nothing happens, not even the reset at the end.
void PartySlots::PlaceAroundLeader(int skipBusy) {
    GameMain& gm = CurrentGameMain();
    CGame* game = gm.owner ? gm.owner : CurrentGame();
    CCharMgr* leader = game ? game->leader : nullptr;
    if (!leader) return;
    const Vector4 l = leader->Position();
    // The direction rises as much as it goes outward, so the first try lies 1.5 units out and 2.5
    // above the leader's position.
    const Vector4 base(l.x, l.y, l.z + 1.0f, 1.0f);
    Vector4 direction(0.0f, 1.0f, 1.0f, 0.0f);
    direction.RotateZ(-leader->facing);
    for (int s = 0; s < GameMain::kActiveSlots; ++s) {
        CCharMgr* a = gm.GetPartyActor(gm.activeSlots[s]);
        if (!a || (skipBusy && (a->GetLayerFlags() & 0x20u))) continue;
        Vector4 d = direction;
        if (s == 1) d.RotateZ(kQuarterTurn);
        if (s == 2) d.RotateZ(-kQuarterTurn);
        PlaceMember(0, a, s, base, d, nullptr);
    }
    // Covers the whole party, including actors skipped above; the cast passes over empty entries
    // and actors that are not players.
    for (int c = 0; c < GameMain::kPartySlots; ++c)
        if (auto* p = dynamic_cast<CPlayer*>(gm.GetPartyActor(c))) p->companionWords[0] = p->companionWords[1] = 0;
}
